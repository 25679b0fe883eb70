// libFuzzer target for the text checks: arbitrary UTF-16 through the name validators of
// every kind and mode, the comparison form of names, the e-mail check, the chat text
// check of every language group and the chat filter at every level. None may read or
// write outside its buffers or trip an assertion.
//
// Input: byte 0 the display buffer's size less 2 (so at least 2), byte 1 the options
// (language group, e-mail flags); the rest is the text.
#include "FuzzText.h"
#include "Net/Const/ConstFilterChat.h"
#include "Net/GameLib/GmChatText.h"
#include "Net/GameLib/GmName.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const uint32_t dstChars = data[0] + 2u;
    const uint8_t options = data[1];
    std::vector<char16_t> text = FuzzWideText(data + 2, size - 2);
    std::vector<char16_t> dst(dstChars);
    using Validator = void (*)(char16_t*, const char16_t*, uint32_t, uint32_t, uint32_t*, int32_t*);
    for (Validator validate : {GmNameValidate, GmNameValidateGuild, GmNameValidateTag}) {
        for (uint32_t mode = 0; mode < NAME_MODES; ++mode) {
            uint32_t failed;
            int32_t vacant;
            validate(dst.data(), text.data(), dstChars, mode, &failed, &vacant);
        }
    }
    GmNameValidateEmail(dst.data(), text.data(), dstChars, options & 3);
    uint32_t failed;
    GmChatTextCheck(dst.data(), text.data(), dstChars, options >> 4, options & 8, &failed);
    for (uint32_t level = 0; level <= FILTER_LEVELS + 1; ++level) {
        std::vector<char16_t> copy = text;
        ConstFilterChat(copy.data(), level);
    }
    std::vector<char16_t> name = text;
    GmNameCanonicalize(name.data());
    return 0;
}

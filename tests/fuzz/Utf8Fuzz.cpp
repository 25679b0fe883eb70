// libFuzzer target for UTF-8 <-> UTF-16: decoding any bytes, encoding the result and
// decoding again gives the same text; encoding any UTF-16 text and decoding it gives
// it back unit for unit (surrogates travel as 3-byte sequences).
#include "Base/Rtl/Str.h"
#include "FuzzText.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char16_t> decoded(size + 1);
    uint32_t units = StrFromUtf8Len(decoded.data(), reinterpret_cast<const char*>(data),
                                    static_cast<uint32_t>(decoded.size()), static_cast<uint32_t>(size));
    decoded[units] = 0;
    uint32_t units0 = StrLen(decoded.data());

    std::vector<char16_t> wide = FuzzWideText(data, size);
    for (const std::vector<char16_t>* text : {&decoded, &wide}) {
        uint32_t length = StrLen(text->data());
        uint32_t bytes = StrUtf8Bytes(text->data(), length);
        std::vector<char> encoded(bytes);
        uint32_t written = StrToUtf8(encoded.data(), text->data(), bytes);
        if (written + 1 != bytes)
            std::abort();
        std::vector<char16_t> again(length + 2);
        uint32_t back = StrFromUtf8(again.data(), encoded.data(), static_cast<uint32_t>(again.size()));
        if (back != length || std::memcmp(again.data(), text->data(), length * sizeof(char16_t)))
            std::abort();
    }
    (void)units0;
    return 0;
}

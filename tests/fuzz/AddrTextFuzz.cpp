// libFuzzer target for small text services: address text, Base64 and GUID text from
// arbitrary input. Nothing may read or write out of bounds or trip an assertion, and
// what parses must print and parse back the same.
//
// Input: byte 0 picks the service; the rest is the text (UTF-16 for address and GUID
// text, bytes for Base64).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base/Compress/CmpApi.h"
#include "Base/Os/Exe/ExeAddr.h"
#include "Base/Services/Base64.h"

namespace {

std::vector<char16_t> Wide(const uint8_t* data, size_t size) {
    std::vector<char16_t> text(size / 2 + 1, 0);
    memcpy(text.data(), data, size / 2 * 2);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > 4096)
        return 0;
    const uint8_t mode = data[0] % 3;
    ++data;
    --size;
    if (mode == 0) {
        std::vector<char16_t> text = Wide(data, size);
        NetAddress addr;
        if (ExeAddrFromString(&addr, text.data(), 21)) {
            char16_t printed[32];
            ExeAddrToString(&addr, printed, 32, EXE_ADDR_FORMAT_WITH_PORT);
            NetAddress again;
            if (!ExeAddrFromString(&again, printed, 0) || ExeAddrCompare(&addr, &again))
                abort();
        }
    } else if (mode == 1) {
        const uint32_t chars = static_cast<uint32_t>(size);
        std::vector<uint8_t> bytes(Base64DecodeSize(chars));
        const uint32_t n = Base64Decode(chars, reinterpret_cast<const char*>(data), static_cast<uint32_t>(bytes.size()),
                                        bytes.data());
        std::vector<char> text(Base64EncodeSize(n));
        Base64Encode(n, bytes.data(), static_cast<uint32_t>(text.size()), text.data());
        std::vector<uint8_t> back(Base64DecodeSize(static_cast<uint32_t>(strlen(text.data()))));
        const uint32_t m = Base64Decode(static_cast<uint32_t>(strlen(text.data())), text.data(),
                                        static_cast<uint32_t>(back.size()), back.data());
        if (m != n || memcmp(back.data(), bytes.data(), n))
            abort();
    } else {
        std::vector<char16_t> text = Wide(data, size);
        Guid guid;
        if (GuidFromString(&guid, text.data())) {
            char16_t printed[40];
            GuidToString(guid, 40, printed);
            Guid again;
            if (!GuidFromString(&again, printed) || memcmp(&guid, &again, sizeof(guid)))
                abort();
        }
    }
    return 0;
}

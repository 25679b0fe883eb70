// libFuzzer target for the protocol match of accepted connections: the first bytes a
// peer sends, of any length, are read as a one-byte protocol or a 12-byte header whose
// stated length may claim anything. Nothing may read past the bytes, trip an assertion,
// or report more bytes used than were given; an unmatched start zeroes every output.
#include "Base/Os/Exe/ExeIo.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so that a read past the peer's bytes is caught.
    std::vector<uint8_t> bytes(data, data + size);
    for (size_t held = 0; held <= bytes.size() && held <= 64; held += held < 16 ? 1 : 8) {
        uint32_t used = 99, type = 99, value = 99;
        uint8_t protocol = 99;
        IoProtocolNotifyProc proc = IoSocketMatchProtocol(held ? bytes.data() + bytes.size() - held : nullptr,
                                                          static_cast<uint32_t>(held), &used, &protocol, &type, &value);
        if (used > held || (!proc && used + protocol + type + value != 0))
            std::abort();
    }
    return 0;
}

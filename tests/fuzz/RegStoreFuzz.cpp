// libFuzzer target for the registry stand-in's store files: arbitrary bytes parsed as a
// store. Nothing may read out of bounds, trip an assertion or leak; a refused store
// reports no keys.
#include "Base/Os/OsReg.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16)
        return 0;
    uint32_t keys = 0xFFFFFFFF;
    if (!OsRegParseStore(data, static_cast<uint32_t>(size), &keys) && keys != 0)
        abort();
    return 0;
}

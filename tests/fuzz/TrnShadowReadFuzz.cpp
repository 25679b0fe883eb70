// libFuzzer target for the terrain's shadow record (map data from outside): the input read as
// the record of a chunk grid taken from its first byte is stored only when every entry fits,
// without a read past the input; a stored record writes back as it was read.
#include "Engine/Map/Terrain/TrnMap.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    CTrnShadowStore store;
    TrnShadowStoreCreate(&store, {1u + (data[0] & 3), 1u + (data[0] >> 2 & 3)});
    const uint8_t* position = data + 1;
    const uint8_t* end = data + size;
    if (TrnShadowRead(&store, &position, end)) {
        TArray<uint8_t> written;
        TrnShadowWrite(&store, &written);
        if (written.Count() != uint32_t(position - (data + 1)) || std::memcmp(written.Ptr(), data + 1, written.Count()))
            abort();
        uint8_t bitmap[TRN_SHADOW_BYTES];
        TrnShadowDecompressChunk(&store, {0, 0}, bitmap);
    } else if (position != data + 1 || store.m_shadowData.Count()) {
        abort();
    }
    TrnShadowStoreDestroy(&store);
    return 0;
}

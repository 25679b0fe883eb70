// libFuzzer target for terrain shadow runs (map data from outside): arbitrary run bytes
// decompress into a chunk bitmap without a write outside it; a bitmap taken from the input
// compresses and decompresses back unchanged.
#include "Engine/Map/Terrain/TrnCodec.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bitmap(TRN_SHADOW_BYTES);
    TrnShadowDecompress(uint32_t(size), data, bitmap.data(), TRN_SHADOW_BITS, TRN_SHADOW_STRIDE, TRN_SHADOW_BITS);

    std::vector<uint8_t> source(TRN_SHADOW_BYTES, 0);
    std::memcpy(source.data(), data, size < source.size() ? size : source.size());
    std::vector<uint8_t> runs(TRN_SHADOW_BYTES * 2);
    uint32_t n = TrnShadowCompress(source.data(), TRN_SHADOW_BITS, TRN_SHADOW_STRIDE, TRN_SHADOW_BITS,
                                   uint32_t(runs.size()), runs.data());
    std::vector<uint8_t> back(TRN_SHADOW_BYTES, 0);
    if (!TrnShadowDecompress(n, runs.data(), back.data(), TRN_SHADOW_BITS, TRN_SHADOW_STRIDE, TRN_SHADOW_BITS) ||
        back != source)
        abort();
    return 0;
}

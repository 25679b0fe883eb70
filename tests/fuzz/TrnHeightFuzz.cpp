// libFuzzer target for the terrain's height stream (map data from outside): the input, or a
// writer-made stream with bytes of the input laid over it, decodes for a one- or two-chunk
// terrain without a read outside the stream, a fatal assertion or a leak; a failed decode
// leaves the output as it was.
#include "Engine/Map/Terrain/TrnCodec.h"
#include "MapWriter/TrnWriter.h"

#include <cstdlib>
#include <vector>

namespace {

const std::vector<uint8_t>& Seed() {
    static const std::vector<uint8_t> seed = [] {
        std::vector<float> heights(2048);
        for (size_t i = 0; i < heights.size(); ++i)
            heights[i] = float(int32_t((i * 2654435761u) >> 20) % 900) - (i % 7 == 0 ? 4000.0f : 0.0f);
        return TrnWriterEncodeHeights(2, heights.data(), nullptr);
    }();
    return seed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    std::vector<uint8_t> stream;
    if (data[0] & 1) {
        stream = Seed();
        // Pairs of (offset, byte) edit the seed.
        for (size_t i = 1; i + 2 < size; i += 3) {
            size_t at = (size_t(data[i]) << 8 | data[i + 1]) % stream.size();
            stream[at] = data[i + 2];
        }
    } else {
        stream.assign(data + 1, data + size);
    }
    Coord2u dims = (data[0] & 2) ? Coord2u{64, 32} : Coord2u{32, 32};
    TArray<uint8_t> out;
    out.Append(0x77);
    const uint8_t* position = stream.data();
    const uint8_t* end = stream.data() + stream.size();
    if (TrnHeightDecode(dims, &position, end, &out)) {
        if (out.Count() != 1 + dims.x * dims.y * 4 || position > end)
            abort();
    } else if (out.Count() != 1 || position != stream.data()) {
        abort();
    }
    return 0;
}

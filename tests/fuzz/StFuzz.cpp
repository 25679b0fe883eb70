// libFuzzer target for the sight chunk (downloaded map data): a writer-made chunk edited by
// the input, or the input itself, is imported; an imported one then answers segment
// queries, with and without a radius, under masks and placement states taken from the
// input, without a crash, a read outside the chunk, a fatal assertion or an endless walk.
#include "Engine/Map/Sight/StApi.h"
#include "MapWriter/SightWriter.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

const std::vector<uint8_t>& Seed(uint32_t which) {
    static const std::vector<uint8_t> seeds[2] = {
        SightWriterBloat(SightWriterScatter(40, 2000.0f, 20.0f, 7, nullptr)),
        SightWriterBloat(SightWriterScatter(3, 500.0f, 50.0f, 3, nullptr)),
    };
    return seeds[which % 2];
}

struct Lcg {
    uint32_t state;
    uint32_t Next() {
        state = uint32_t((uint64_t(state) * 48271u) % 2147483647u);
        return state;
    }
    float Coord() { return float(Next() % 2400) - 1200.0f; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    std::vector<uint8_t> chunk;
    if (data[0] & 0x80) {
        chunk.assign(data + 2, data + size);
    } else {
        chunk = Seed(data[0]);
        const size_t at = (data[1] * 13u) % chunk.size();
        for (size_t i = 2; i < size && at + i - 2 < chunk.size(); ++i)
            chunk[at + i - 2] ^= data[i];
    }
    const uint32_t words[4] = {};
    const float rect[4] = {-3072, -3072, 3072, 3072};
    CSight* sight = StImport(words, rect, uint32_t(chunk.size()), chunk.empty() ? nullptr : chunk.data());
    if (!sight)
        return 0;
    Lcg lcg{uint32_t(size) * 2654435761u % 2147483646u + 1};
    for (int q = 0; q < 32; ++q) {
        if (q % 8 == 0)
            StSetPlacementState(sight, lcg.Next() % 64, lcg.Next() % 3);
        const Coord3f from{lcg.Coord(), lcg.Coord(), -float(lcg.Next() % 100)};
        const Coord3f to{lcg.Coord(), lcg.Coord(), -float(lcg.Next() % 100)};
        float fraction = 2.0f;
        const float radius = q % 2 ? float(lcg.Next() % 50) : 0.0f;
        const uint32_t blocked = StQuery(sight, from, to, lcg.Next() % 16, &fraction, radius);
        if (blocked && !(fraction < 1.0f))
            __builtin_trap();
    }
    StDestroy(sight);
    return 0;
}

// libFuzzer target for the terrain chunk's Bloated stage (stored map data): writer-made chunks
// edited by the input, or the input itself, import without a read outside the data, a fatal
// assertion or a leak; an imported terrain answers altitude, ground and segment queries.
#include "Engine/Map/MapParams.h"
#include "Engine/Map/Services/MsProgress.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "MapWriter/TrnWriter.h"

#include <vector>

namespace {

const std::vector<uint8_t>& Seed() {
    static const std::vector<uint8_t> seed = [] {
        TrnWriterTerrain t = TrnWriterMakeTerrain(64, 32, true);
        t.shadow = true;
        t.shadowRuns = {{1, 2, 3}, {}};
        t.shadowSummaries = {std::vector<uint8_t>(128, 1), std::vector<uint8_t>(128, 2)};
        t.shine = true;
        return TrnWriterBloated(t);
    }();
    return seed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    std::vector<uint8_t> stream;
    if (data[0] & 2) {
        stream = Seed();
        for (size_t i = 1; i + 2 < size; i += 3)
            stream[(size_t(data[i]) << 8 | data[i + 1]) % stream.size()] = data[i + 2];
    } else {
        stream.assign(data + 1, data + size);
    }
    if (stream.empty())
        return 0;
    MapParams params{};
    params.rect[2] = 6144.0f;
    params.rect[3] = 3072.0f;
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    CTerrain* terrain = TrnImport(&params, data[0] >> 2, uint32_t(stream.size()), stream.data(), u"\0", &progress);
    if (terrain) {
        float altitude, t;
        Coord3f normal;
        TrnQueryAltitude(terrain, {6000.0f, 100.0f, 300.0f}, &altitude, &normal);
        TrnQueryGround(terrain, {3000.0f, 1500.0f, 400.0f}, &normal);
        TrnQuerySegment(terrain, {10.0f, 10.0f, -5000.0f}, {6100.0f, 3000.0f, 5000.0f}, &t);
        TrnDestroy(terrain);
    }
    return 0;
}

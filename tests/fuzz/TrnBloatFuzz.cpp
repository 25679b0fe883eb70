// libFuzzer target for the terrain chunk's Stripped stage (downloaded map data): writer-made
// chunks edited by the input, or the input itself, expand and, when they do, import; neither
// reads outside its data, stops on a fatal assertion or leaks, and every imported terrain
// answers an altitude query.
#include "Engine/Map/MapParams.h"
#include "Engine/Map/Services/MsProgress.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/TrnCodec.h"
#include "Engine/Map/Terrain/TrnData.h"
#include "MapWriter/TrnWriter.h"

#include <vector>

namespace {

std::vector<uint8_t> Build(bool shadow, bool shine) {
    TrnWriterTerrain t = TrnWriterMakeTerrain(64, 32, true);
    t.shadow = shadow;
    for (uint32_t i = 0; shadow && i < 2; ++i) {
        t.shadowRuns.push_back(std::vector<uint8_t>(TRN_SHADOW_BITS, uint8_t(1 + i)));
        t.shadowSummaries.push_back(std::vector<uint8_t>(128, uint8_t(i)));
    }
    t.shine = shine;
    return TrnWriterStripped(t);
}

const std::vector<uint8_t>& Seed(uint32_t which) {
    static const std::vector<uint8_t> seeds[2] = {Build(false, false), Build(true, true)};
    return seeds[which & 1];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    std::vector<uint8_t> stream;
    if (data[0] & 2) {
        stream = Seed(data[0]);
        for (size_t i = 1; i + 2 < size; i += 3)
            stream[(size_t(data[i]) << 8 | data[i + 1]) % stream.size()] = data[i + 2];
    } else {
        stream.assign(data + 1, data + size);
    }
    MapParams params{};
    params.rect[2] = 6144.0f;
    params.rect[3] = 3072.0f;
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    TArray<uint8_t> bloated;
    if (!TrnDataBloat(params.rect, uint32_t(stream.size()), stream.data(), &progress, &bloated))
        return 0;
    CTerrain* terrain = TrnImport(&params, data[0] >> 2, bloated.Count(), bloated.Ptr(), u"a\0b\0", &progress);
    if (terrain) {
        float altitude;
        Coord3f normal;
        TrnQueryAltitude(terrain, {1000.0f, 1000.0f, 200.0f}, &altitude, &normal);
        TrnDestroy(terrain);
    }
    return 0;
}

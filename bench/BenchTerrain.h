// The benches' imported terrain: the writer's hills over chunks × chunks terrain chunks.
#pragma once

#include <cstdint>
#include <vector>

#include "BenchRatio.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/Services/MsProgress.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "MapWriter/TrnWriter.h"

// Writes the generated ground into a byte buffer and imports that buffer as a map, so both sides
// must agree on the size: 32 ground units per chunk.
inline CTerrain* BenchImportHills(uint32_t chunks) {
    TrnWriterTerrain ground = TrnWriterMakeTerrain(32 * chunks, 32 * chunks, true);
    std::vector<uint8_t> bloated = TrnWriterBloated(ground);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    MapParams params{};
    // The other rect entries stay zero from params{}; with chunks = 2, entries 2 and 3 are twice
    // TRN_CHUNK_DIST, beside a 64 x 64 ground.
    params.rect[2] = params.rect[3] = TRN_CHUNK_DIST * float(chunks);
    CTerrain* terrain = TrnImport(&params, 0, uint32_t(bloated.size()), bloated.data(), u"\0", &progress);
    BenchCheck(terrain != nullptr, "import of the writer's hills");
    return terrain;
}

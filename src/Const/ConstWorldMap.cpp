// The world-map image files: for worlds 0..6 one file per chunk of the chunk, parchment
// and satellite grids, row by row. The file ids are our own content (a running range per
// world and grid); worlds 7 and 8 have no map images.
#include "Const/ConstApi.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"

#include <array>

using namespace IConst;

namespace {

constexpr uint32_t MAP_WORLDS = 7;
constexpr uint32_t GRIDS = 3;  // chunk, parchment, satellite
constexpr uint32_t GRID_MAX = 512;
constexpr uint32_t FIRST_FILE_ID = 400000;
// The grid sizes' words in the world record: (columns, rows).
constexpr uint32_t s_gridWords[GRIDS][2] = {{1, 2}, {3, 4}, {6, 7}};

struct WorldMapFiles {
    char16_t path[MAP_WORLDS][GRIDS][GRID_MAX][FILE_ID_PATH_CHARS];
};

const WorldMapFiles& Files() {
    static const WorldMapFiles* files = [] {
        auto* f = new WorldMapFiles{};
        uint32_t fileId = FIRST_FILE_ID;
        for (uint32_t w = 0; w < MAP_WORLDS; ++w)
            for (uint32_t g = 0; g < GRIDS; ++g) {
                uint32_t count = s_worldData[w].word[s_gridWords[g][0]] * s_worldData[w].word[s_gridWords[g][1]];
                ASSERT(count <= GRID_MAX);
                for (uint32_t i = 0; i < count; ++i)
                    FileMakeIdPath(fileId++, f->path[w][g][i]);
            }
        return f;
    }();
    return *files;
}

}  // namespace

#define CONST_WORLD_MAP_GET(name, grid, xText, yText)                                  \
    const char16_t* name(uint32_t world, uint32_t x, uint32_t y) {                     \
        ASSERTMSG(world < WORLDS, "world < WORLDS");                                   \
        if (world >= MAP_WORLDS)                                                       \
            return nullptr;                                                            \
        const ConstWorldRec& data = s_worldData[world];                                \
        uint32_t cx = data.word[s_gridWords[grid][0]];                                 \
        ASSERTMSG(x < cx, xText);                                                      \
        ASSERTMSG(y < data.word[s_gridWords[grid][1]], yText);                         \
        uint32_t offset = cx * y + x;                                                  \
        ASSERTMSG(offset < GRID_MAX, "offset < files.count");                          \
        return Files().path[world][grid][offset];                                      \
    }

CONST_WORLD_MAP_GET(ConstWorldMapGetChunkFile, 0, "chunk.x < worldData.chunkCX", "chunk.y < worldData.chunkCY")
CONST_WORLD_MAP_GET(ConstWorldMapGetParchmentFile, 1, "chunk.x < worldData.parchmentCX",
                    "chunk.y < worldData.parchmentCY")
CONST_WORLD_MAP_GET(ConstWorldMapGetSatelliteFile, 2, "chunk.x < worldData.satelliteCX",
                    "chunk.y < worldData.satelliteCY")

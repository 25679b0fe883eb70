// libFuzzer target for the VisData chunk (downloaded map data): the import and the
// application of every chunk's record to a slot must neither crash nor read outside the
// chunk, whatever the offsets and run codes say.
#include "Engine/Map/MapVisData.h"

#include <cstddef>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const float rect[4] = {0, 0, 3 * 3072.0f, 2 * 3072.0f};
    CMapVisData* visData = MapVisDataImport(rect, uint32_t(size), size ? data : nullptr);
    if (visData) {
        MapVisBlock blocks[MAP_VIS_BLOCKS_PER_CHUNK] = {};
        for (uint32_t cy = 0; cy < 3; ++cy)
            for (uint32_t cx = 0; cx < 4; ++cx)
                MapVisDataApply(visData, cx, cy, blocks);
    }
    MapVisDataFree(visData);
    return 0;
}

// The map's stored visibility heights: for each map chunk the top of what stands on every
// 192-unit block, run-coded, and one height margin for the whole map. The visibility
// module lays them over the terrain heights of a chunk slot when it fills one.
// Policies:
// - The chunk is outside input: one that does not parse yields no object (terrain heights
//   only); a chunk record that points outside the blob, runs past its end or does not
//   code exactly 256 blocks is skipped, and its chunk keeps the terrain heights.
#pragma once

#include <cstdint>

struct CMapVisData;

// The top (min) and lowest point (max) of a block, as z values (z points down).
struct MapVisBlock {
    float min;
    float max;
};

inline constexpr uint32_t MAP_VISDATA_MAGIC = 0x44534956;  // "VISD"
inline constexpr uint32_t MAP_VISDATA_VERSION = 0;
inline constexpr uint32_t MAP_VISDATA_NONE = 0xFFFFFFFF;    // a chunk without a record
inline constexpr uint32_t MAP_VIS_BLOCKS_PER_CHUNK = 256;  // 16 x 16, row by row

// The data of a VisData chunk over the map rectangle, or null when it does not parse;
// on success the visibility margin becomes the chunk's.
CMapVisData* MapVisDataImport(const float rect[4], uint32_t bytes, const void* data);
// Raises the tops of a chunk slot's 256 blocks to the chunk's stored heights where those
// are higher; the lowest points stay.
void MapVisDataApply(const CMapVisData* visData, uint32_t cx, uint32_t cy, MapVisBlock* blocks);
// Frees the data (null accepted).
void MapVisDataFree(CMapVisData* visData);

// Spatial partition of a map rectangle into square cells of tagged objects: an object links
// its tag into every cell its footprint covers, and a query collects the non-empty cells of a
// cell rectangle so that callers test only the objects near a point. Each query increments
// the partition's stamp; a caller marks each object it has seen with the stamp to meet it
// once although it sits in several cells.
#pragma once

#include <cstdint>
#include <vector>

// One map unit tile side; cells are a whole number of tiles.
inline constexpr float PARTITION_TILE_UNITS = 96.0f;

struct PartitionRect {
    float x0, y0, x1, y1;
};
// Inclusive range of cell columns and rows.
struct PartitionCellRect {
    int32_t x0, y0, x1, y1;
};

// Carried by every object the partition holds.
struct CPartitionTag {
    void* object = nullptr;
    std::vector<uint32_t> cells;  // the cells it is linked into
    uint32_t queryStamp = 0;      // the caller's mark, see above
};

struct CPartition {
    PartitionRect rect{};
    float cellUnits = 0.0f;
    int32_t columns = 0, rows = 0;
    std::vector<std::vector<CPartitionTag*>> cells;
    std::vector<uint32_t> result;  // cell indices of the last query
    uint32_t queryStamp = 0;
    bool created = false;
};

// Empty, not created.
void PartitionInit(CPartition* partition);
// Cells of chunkTiles x 96 units over the rectangle.
void PartitionCreate(CPartition* partition, const PartitionRect& rect, uint32_t chunkTiles);
// Unlinks every tag, then frees the cells; the partition is empty and not created again.
void PartitionDestroy(CPartition* partition);
// Unlinks every tag from all cells.
void PartitionClear(CPartition* partition);
// Links the tag into every cell the square around the circle covers (moved when linked).
void PartitionUpdateCircle(CPartition* partition, CPartitionTag* tag, float x, float y, float radius);
// Unlinks the tag; nothing when it is not linked.
void PartitionRemove(CPartition* partition, CPartitionTag* tag);
// The cells covering a world rectangle, clamped to the grid.
PartitionCellRect PartitionGetCellRect(const CPartition* partition, const PartitionRect& rect);
// Collects the non-empty cells of the cell rectangle into the result and increments the stamp.
void PartitionQueryCells(CPartition* partition, const PartitionCellRect& cells);

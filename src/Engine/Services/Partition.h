// Spatial partition of a map rectangle into square cells: every stored object links one tag
// into each cell its bounding rectangle touches, so that callers test only the objects near a
// region. Shared by the renderer's light zones, the environment's zones, the props and the
// agent view.
// Policies: cells are at most 255 x 255, so an object's cell rectangle packs into 4 bytes;
// tags come from the partition's pool and are never allocated one by one; an update whose
// rectangle did not change touches nothing, a move changes only the cells it must. Every
// stored object embeds a CPartitionLink at the partition's link offset. Single-threaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Base/Rtl/List.h"
#include "Base/Rtl/SparePool.h"

// One map unit tile side; cells are a whole number of tiles.
inline constexpr float PARTITION_TILE_UNITS = 96.0f;

struct PartitionRect {
    float x0, y0, x1, y1;
};
// Cell columns x0..x1 and rows y0..y1, end exclusive; row 0 is the top edge (largest y).
struct PartitionCellRect {
    uint32_t x0, y0, x1, y1;
};

namespace IPartition {
// Links one object into one cell.
struct Tag {
    void* object;
    uint8_t column, row;
    TLink objectLink;
    TLink cellLink;
};
}  // namespace IPartition

// Embedded in every stored object at the partition's link offset.
struct CPartitionLink {
    CPartitionLink() : m_tags(offsetof(IPartition::Tag, objectLink)) {}
    TList<IPartition::Tag> m_tags;
    uint8_t m_rect[4] = {};           // x0, y0, x1, y1 in cells; all 0 when not linked
    int32_t m_extra[2] = {-1, -1};    // the user's words, reset to -1 whenever left without tags
};

struct CPartitionCell {
    CPartitionCell() : m_tags(offsetof(IPartition::Tag, cellLink)) {}
    TList<IPartition::Tag> m_tags;
    float m_rect[4] = {};  // x0, y0, x1, y1 in world units
};

struct CPartition {
    uint32_t m_created = 0;
    uint32_t m_dims[2] = {};
    float m_inverse = 0.0f;  // 1 / cell size
    PartitionCellRect m_fullRect{};
    PartitionRect m_rect{};
    CSparePool m_pool;  // before the cells: the cells' lists let go of their tags first
    std::unique_ptr<CPartitionCell[]> m_cells;
    uint32_t m_linkOffset = 0;           // set by the user before the first update
    std::vector<CPartitionCell*> m_results;  // the last query's non-empty cells
    uint32_t m_queryCount = 0;           // raised by every query; users stamp visited objects with it
    void* m_userValue = nullptr;
    uint32_t m_viewRadius = 0;           // visibility queries reach this many cells around the eye's
    uint32_t m_visLevel = 0;             // the level of the visibility maps the queries read
    std::vector<uint8_t> m_resultFlags;  // per result of a visibility query: 1 normal view, 2 reflection
};

// Packs a cell rectangle into the 4-byte form PartitionUpdate returns (x0 in the low byte).
inline uint32_t PartitionPackRect(const uint8_t rect[4]) {
    return rect[0] | rect[1] << 8 | rect[2] << 16 | static_cast<uint32_t>(rect[3]) << 24;
}

// Not created, empty; the user then sets the link offset and the user value.
void PartitionInit(CPartition* partition);
// Cells of chunkTilesXy x 96 units over the rectangle (a created partition is cleared first).
void PartitionCreate(CPartition* partition, const PartitionRect& rect, uint32_t chunkTilesXy);
// Unlinks every object (nothing when never created).
void PartitionClear(CPartition* partition);
// Unlinks every object, frees the cells, results and tags; the partition is not created again.
void PartitionDestroy(CPartition* partition);
// Links the object into the cells of the rectangle; the packed cell rectangle (0 when outside).
uint32_t PartitionUpdate(CPartition* partition, void* object, const PartitionRect& rect);
// PartitionUpdate for the square around a circle.
uint32_t PartitionUpdateCircle(CPartition* partition, void* object, float x, float y, float radius);
// Unlinks the object from every cell.
void PartitionRemove(CPartition* partition, void* object);
// The cells a world rectangle covers, after clipping it to the partition; (0, 0, 0, 0) when none.
PartitionCellRect* PartitionGetCellRect(const CPartition* partition, PartitionCellRect* out, const PartitionRect& rect);
// Fills the results with the non-empty cells of the (clamped) rectangle, row by row.
void PartitionQueryCells(CPartition* partition, const PartitionCellRect& rect);
// The non-empty cells within the view radius of the eye's cell that are visible in either
// visibility map, each flagged 1 (normal), 2 (reflection) or 3. The maps are those of the
// window around the eye's chunk at the partition's visibility level, so the partition must
// cover the map's rectangle with cells of that level; a caller without a normal map sees
// every cell in range, one without a reflection map none.
void PartitionQueryVisible(CPartition* partition, const float eye[3], const uint32_t* normalBits,
                           const uint32_t* reflectBits);
// The object's embedded link.
CPartitionLink* PartitionGetLink(const CPartition* partition, void* object);
// A rectangle of visibility cells in the coordinates of the visibility window around chunk origin.
PartitionCellRect* PartitionRectToVisWindow(const PartitionCellRect& rect, int32_t originX, int32_t originY,
                                            uint32_t level, PartitionCellRect* out);

// Calls visit(object) for each tag of a result cell; objects spanning several cells come once per cell.
template <class Visit>
void PartitionForEachResult(const CPartition* partition, Visit visit) {
    for (CPartitionCell* cell : partition->m_results)
        for (IPartition::Tag* tag = cell->m_tags.Head(); tag; tag = cell->m_tags.Next(tag))
            visit(tag->object);
}

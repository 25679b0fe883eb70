/*
 * Keeps one tag per pair of object and covered cell, linked into two lists at once: the object's
 * own and the cell's. An update turns a world rectangle into a cell rectangle held in bytes, then
 * adds and frees tags until they match it. Queries walk a range of cells and collect those whose
 * tag list is not empty, replacing the results of the query before. The partition must be created
 * before updates and queries, and the link offset must be right whenever an object is touched,
 * because every path from an object to its tags goes through it.
 */
#include "Engine/Services/Partition.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/RtlMath.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Visibility cells: 2 tiles per bit, 5 mip levels.
constexpr uint32_t MAP_VIS_TILES_PER_BIT_XY = 2;
constexpr uint32_t MAP_VIS_TILES_PER_BIT_XY_LOG2 = 1;
constexpr uint32_t MAP_VIS_MIP_LEVELS = 5;

constexpr const char* TAG_TYPE = "IPartition::Tag";

// The visibility window: 400 level-0 cells a side, 25 chunks of 32 tiles, the eye's chunk
// being its 13th.
constexpr uint32_t PARTITION_VIS_WINDOW_CELLS = 400;
constexpr uint32_t PARTITION_VIS_CHUNK_TILES = 32;
constexpr int32_t PARTITION_VIS_EYE_CHUNK = 12;

// A map cell of a level (2^(level + 1) tiles) as a cell of the visibility window around the
// eye's chunk; negative before the window.
int32_t VisWindowCell(int32_t cell, int32_t eyeChunk, uint32_t level) {
    // A chunk holds 1 << k cells a side, 16 at level 0 and 1 at level 4. The low bits keep the
    // place within the chunk, and the chunk is moved so that the eye's becomes window chunk 12: at
    // level 0, cell 37 with the eye in chunk 2 gives 5 + 12 * 16 = 197.
    const int32_t k = 4 - static_cast<int32_t>(level);
    return (cell & ((1 << k) - 1)) + (((cell >> k) - eyeChunk + PARTITION_VIS_EYE_CHUNK) * (1 << k));
}

bool Contains(const uint8_t outer[4], const uint8_t inner[4]) {
    return outer[0] <= inner[0] && outer[1] <= inner[1] && inner[2] <= outer[2] && inner[3] <= outer[3];
}

bool Overlap(const uint8_t a[4], const uint8_t b[4]) {
    return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
}

bool Inside(const uint8_t rect[4], uint32_t column, uint32_t row) {
    return rect[0] <= column && column < rect[2] && rect[1] <= row && row < rect[3];
}

void FreeTag(CPartition* partition, IPartition::Tag* tag) {
    tag->~Tag();  // the links unlink themselves
    SparePoolFree(&partition->m_pool, tag);
}

void AddTag(CPartition* partition, CPartitionLink* link, void* object, uint32_t column, uint32_t row) {
    auto* tag = new (SparePoolAlloc(&partition->m_pool, sizeof(IPartition::Tag), TAG_TYPE)) IPartition::Tag;
    tag->object = object;
    tag->column = static_cast<uint8_t>(column);
    tag->row = static_cast<uint8_t>(row);
    link->m_tags.LinkTail(tag);
    partition->m_cells[row * partition->m_dims[0] + column].m_tags.LinkTail(tag);
}

void Unlink(CPartition* partition, CPartitionLink* link) {
    // Each freed tag leaves the list through its destructor, so the head moves on until none is
    // left.
    while (IPartition::Tag* tag = link->m_tags.Head())
        FreeTag(partition, tag);
    link->m_rect[0] = link->m_rect[1] = link->m_rect[2] = link->m_rect[3] = 0;
    link->m_extra[0] = link->m_extra[1] = -1;
}

}  // namespace

CPartitionLink* PartitionGetLink(const CPartition* partition, void* object) {
    return reinterpret_cast<CPartitionLink*>(static_cast<char*>(object) + partition->m_linkOffset);
}

void PartitionInit(CPartition* partition) {
    partition->m_created = 0;
    partition->m_dims[0] = partition->m_dims[1] = 0;
    partition->m_inverse = 0.0f;
    partition->m_fullRect = {};
    partition->m_rect = {};
    // The cells' lists must go while the memory of their tags still exists, so the pool is freed
    // after them.
    partition->m_cells.reset();
    SparePoolFreeAll(&partition->m_pool);
    partition->m_results.clear();
    partition->m_results.reserve(64);
    partition->m_queryCount = 0;
}

void PartitionCreate(CPartition* partition, const PartitionRect& rect, uint32_t chunkTilesXy) {
    ASSERTMSG(MathIsPow2(chunkTilesXy), "MathIsPow2(chunkTilesXy)");
    ASSERTMSG(chunkTilesXy >= MAP_VIS_TILES_PER_BIT_XY, "chunkTilesXy >= MAP_VIS_TILES_PER_BIT_XY");
    ASSERTMSG(chunkTilesXy < (1u << (MAP_VIS_TILES_PER_BIT_XY_LOG2 + MAP_VIS_MIP_LEVELS)),
              "chunkTilesXy < (1 << (MAP_VIS_TILES_PER_BIT_XY_LOG2 + MAP_VIS_MIP_LEVELS))");
    // Clearing walks the old cells with the old dimensions, so it has to come before either is
    // replaced.
    if (partition->m_created)
        PartitionClear(partition);
    else
        partition->m_created = 1;
    partition->m_rect = rect;
    float size = static_cast<float>(chunkTilesXy) * PARTITION_TILE_UNITS;
    partition->m_inverse = 1.0f / size;
    // Rounding absorbs float error: a rectangle 6144 units wide with 32-tile cells of 3072 units
    // gives 2 columns. The limit of 255 lets an exclusive end still fit the bytes of a link's
    // rectangle.
    float dx = std::round((rect.x1 - rect.x0) * partition->m_inverse);
    float dy = std::round((rect.y1 - rect.y0) * partition->m_inverse);
    ASSERTMSG(dx >= 0.0f && dx < 256.0f, "m_dims.x < 256");
    ASSERTMSG(dy >= 0.0f && dy < 256.0f, "m_dims.y < 256");
    partition->m_dims[0] = static_cast<uint32_t>(dx);
    partition->m_dims[1] = static_cast<uint32_t>(dy);
    partition->m_fullRect = {0, 0, partition->m_dims[0], partition->m_dims[1]};
    partition->m_cells = std::make_unique<CPartitionCell[]>(static_cast<size_t>(partition->m_dims[0]) * partition->m_dims[1]);
    for (uint32_t row = 0; row < partition->m_dims[1]; ++row)
        for (uint32_t column = 0; column < partition->m_dims[0]; ++column) {
            float* cell = partition->m_cells[row * partition->m_dims[0] + column].m_rect;
            cell[0] = rect.x0 + static_cast<float>(column) * size;
            // Rows count down from the top edge, so the lower y uses row + 1: with y1 = 6144 and a
            // size of 3072, row 0 spans 3072 to 6144.
            cell[1] = rect.y1 - static_cast<float>(row + 1) * size;
            cell[2] = rect.x0 + static_cast<float>(column + 1) * size;
            cell[3] = rect.y1 - static_cast<float>(row) * size;
        }
}

void PartitionClear(CPartition* partition) {
    if (!partition->m_created)
        return;
    uint32_t count = partition->m_dims[0] * partition->m_dims[1];
    for (uint32_t i = 0; i < count; ++i) {
        // An object is unlinked as a whole, so its tags in other cells go too. The head is read
        // afresh each time because the tag just seen no longer exists.
        TList<IPartition::Tag>& tags = partition->m_cells[i].m_tags;
        while (IPartition::Tag* tag = tags.Head())
            Unlink(partition, PartitionGetLink(partition, tag->object));
    }
}

void PartitionDestroy(CPartition* partition) {
    // Clearing needs the cells and tags that PartitionInit then drops; without it the objects'
    // links would still point at freed tags.
    PartitionClear(partition);
    PartitionInit(partition);
    partition->m_results.shrink_to_fit();
}

PartitionCellRect* PartitionGetCellRect(const CPartition* partition, PartitionCellRect* out, const PartitionRect& rect) {
    const PartitionRect& p = partition->m_rect;
    float ix0 = std::max(rect.x0, p.x0), iy0 = std::max(rect.y0, p.y0);
    float ix1 = std::min(rect.x1, p.x1), iy1 = std::min(rect.y1, p.y1);
    // The negated comparisons also send a NaN bound to the empty rectangle. A rectangle without
    // width or height covers no cell.
    if (!(ix1 > ix0) || !(iy1 > iy0)) {
        *out = {};
        return out;
    }
    float inverse = partition->m_inverse;
    // Starts round down and ends round up, so partly covered cells count: with 3072-unit cells, x
    // from 3000 to 3100 past the left edge gives columns 0..2, that is 0 and 1. Rows are measured
    // down from the top, so the larger y gives the first row.
    out->x0 = static_cast<uint32_t>(std::floor((ix0 - p.x0) * inverse));
    out->y0 = static_cast<uint32_t>(std::floor((p.y1 - iy1) * inverse));
    out->x1 = static_cast<uint32_t>(std::ceil((ix1 - p.x0) * inverse));
    out->y1 = static_cast<uint32_t>(std::ceil((p.y1 - iy0) * inverse));
    return out;
}

uint32_t PartitionUpdate(CPartition* partition, void* object, const PartitionRect& rect) {
    ASSERTMSG(partition->m_created, "m_created");
    PartitionCellRect cells;
    PartitionGetCellRect(partition, &cells, rect);
    // A world rectangle slightly wider than the partition's can round one past the last cell.
    cells.x1 = std::min(cells.x1, partition->m_dims[0]);
    cells.y1 = std::min(cells.y1, partition->m_dims[1]);
    CPartitionLink* link = PartitionGetLink(partition, object);
    if (cells.x1 <= cells.x0 || cells.y1 <= cells.y0) {
        // An object outside the partition loses its tags. The 0 returned cannot be mistaken for a
        // packed rectangle, whose ends are at least 1.
        Unlink(partition, link);
        return 0;
    }
    const uint8_t next[4] = {static_cast<uint8_t>(cells.x0), static_cast<uint8_t>(cells.y0),
                             static_cast<uint8_t>(cells.x1), static_cast<uint8_t>(cells.y1)};
    uint8_t* old = link->m_rect;
    bool linked = link->m_tags.Head() != nullptr;
    if (linked && std::equal(next, next + 4, old))
        return PartitionPackRect(old);
    // A partial overlap or a shrink keeps the common tags and m_extra: old columns 2..4 becoming
    // 3..5 frees column 2, keeps 3 and adds 4. A disjoint rectangle, or a larger one that covers
    // the old, goes through a full unlink, which resets m_extra to -1.
    if (linked && Overlap(old, next) && !Contains(next, old)) {
        for (IPartition::Tag* tag = link->m_tags.Head(); tag;) {
            // Taken before the tag may be freed, because freeing destroys its links.
            IPartition::Tag* following = link->m_tags.Next(tag);
            if (!Inside(next, tag->column, tag->row))
                FreeTag(partition, tag);
            tag = following;
        }
        // The old rectangle is still needed here to tell new cells from kept ones, so it is
        // overwritten only at the end.
        for (uint32_t row = next[1]; row < next[3]; ++row)
            for (uint32_t column = next[0]; column < next[2]; ++column)
                if (!Inside(old, column, row))
                    AddTag(partition, link, object, column, row);
    } else {
        if (linked)
            Unlink(partition, link);
        for (uint32_t row = next[1]; row < next[3]; ++row)
            for (uint32_t column = next[0]; column < next[2]; ++column)
                AddTag(partition, link, object, column, row);
    }
    std::copy(next, next + 4, old);
    return PartitionPackRect(old);
}

uint32_t PartitionUpdateCircle(CPartition* partition, void* object, float x, float y, float radius) {
    // The square's corners may reach cells the circle misses. A radius of 0 gives an empty
    // rectangle, which unlinks the object.
    return PartitionUpdate(partition, object, {x - radius, y - radius, x + radius, y + radius});
}

void PartitionRemove(CPartition* partition, void* object) {
    ASSERTMSG(partition->m_created, "m_created");
    Unlink(partition, PartitionGetLink(partition, object));
}

void PartitionQueryCells(CPartition* partition, const PartitionCellRect& rect) {
    ASSERTMSG(partition->m_created, "m_created");
    uint32_t x1 = std::min(rect.x1, partition->m_fullRect.x1), y1 = std::min(rect.y1, partition->m_fullRect.y1);
    // The cell list is replaced but m_resultFlags is not: the flags match the results only after
    // PartitionQueryVisible.
    partition->m_results.clear();
    ++partition->m_queryCount;
    for (uint32_t row = rect.y0; row < y1; ++row)
        for (uint32_t column = rect.x0; column < x1; ++column) {
            CPartitionCell* cell = &partition->m_cells[row * partition->m_dims[0] + column];
            if (cell->m_tags.Head()) {
                if (partition->m_results.size() == partition->m_results.capacity())
                    partition->m_results.reserve(partition->m_results.size() + 64);
                partition->m_results.push_back(cell);
            }
        }
}

void PartitionQueryVisible(CPartition* partition, const float eye[3], const uint32_t* normalBits,
                           const uint32_t* reflectBits) {
    ASSERTMSG(partition->m_created, "this->IsCreated()");
    partition->m_results.clear();
    partition->m_resultFlags.clear();
    ++partition->m_queryCount;
    if (!partition->m_dims[0] || !partition->m_dims[1])
        return;
    const PartitionRect& r = partition->m_rect;
    // An eye outside the map is treated as standing at its nearest edge, which also keeps the tile
    // numbers from going negative. The height in eye[2] is not read.
    const float x = std::min(std::max(eye[0], r.x0), r.x1), y = std::min(std::max(eye[1], r.y0), r.y1);
    // Tiles count from the minimum x and the maximum y; a cell is 2^(level + 1) tiles.
    const uint32_t level = partition->m_visLevel;
    ASSERTMSG(level < MAP_VIS_MIP_LEVELS, "m_visLevel < MAP_VIS_MIP_LEVELS");
    const uint32_t shift = level + 1;
    const int64_t tileX = int64_t((x - r.x0) / PARTITION_TILE_UNITS), tileY = int64_t((r.y1 - y) / PARTITION_TILE_UNITS);
    const int64_t column = tileX >> shift, row = tileY >> shift;
    // The visibility maps cover the window around the eye's chunk, as the map derives it.
    const int32_t chunkX = int32_t(tileX / PARTITION_VIS_CHUNK_TILES), chunkY = int32_t(tileY / PARTITION_VIS_CHUNK_TILES);
    const int32_t windowCells = int32_t(PARTITION_VIS_WINDOW_CELLS >> level);
    // Map rows are padded to whole 32-bit words: at level 2 the window is 100 cells wide, so a row
    // takes 4 words, and cell 49 is bit 17 of word 1.
    const uint32_t rowWords = uint32_t(windowCells + 31) / 32;
    auto bit = [&](const uint32_t* bits, int32_t wx, int32_t wy) -> bool {
        if (!bits)
            return false;
        return bits[size_t(wy) * rowWords + uint32_t(wx) / 32] >> (uint32_t(wx) % 32) & 1;
    };
    const int64_t radius = partition->m_viewRadius;
    const int64_t x0 = std::max<int64_t>(0, column - radius), x1 = std::min<int64_t>(partition->m_dims[0], column + radius);
    const int64_t y0 = std::max<int64_t>(0, row - radius), y1 = std::min<int64_t>(partition->m_dims[1], row + radius);
    for (int64_t cy = y0; cy < y1; ++cy) {
        const int32_t wy = VisWindowCell(int32_t(cy), chunkY, level);
        for (int64_t cx = x0; cx < x1; ++cx) {
            CPartitionCell* cell = &partition->m_cells[size_t(cy) * partition->m_dims[0] + size_t(cx)];
            if (!cell->m_tags.Head())
                continue;
            const int32_t wx = VisWindowCell(int32_t(cx), chunkX, level);
            const bool inside = wx >= 0 && wx < windowCells && wy >= 0 && wy < windowCells;
            // Without a normal map even cells outside the window count as visible; with one they
            // do not. The inside test must come before the lookup, because the lookup does not
            // check its coordinates.
            const bool normal = !normalBits || (inside && bit(normalBits, wx, wy));
            const bool reflect = inside && bit(reflectBits, wx, wy);
            const uint8_t flags = uint8_t(normal | reflect << 1);
            if (!flags)
                continue;
            partition->m_results.push_back(cell);
            partition->m_resultFlags.push_back(flags);
        }
    }
}

PartitionCellRect* PartitionRectToVisWindow(const PartitionCellRect& rect, int32_t originX, int32_t originY,
                                            uint32_t level, PartitionCellRect* out) {
    int32_t x0 = std::max(0, VisWindowCell(int32_t(rect.x0), originX, level));
    int32_t y0 = std::max(0, VisWindowCell(int32_t(rect.y0), originY, level));
    out->x0 = static_cast<uint32_t>(x0);
    out->y0 = static_cast<uint32_t>(y0);
    // The size is carried over from the mapped start: at level 0 with origin chunk 2, columns
    // 37..40 become 197..200. rect.x0 is read after out->x0 is written, so out must not be rect
    // itself.
    out->x1 = rect.x1 + out->x0 - rect.x0;
    out->y1 = rect.y1 + out->y0 - rect.y0;
    return out;
}

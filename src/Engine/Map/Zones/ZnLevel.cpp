// The five level windows around the camera. Each keeps one word per cell in a ring buffer,
// so a scroll touches only the strips that enter or leave; a cell's placements live in a
// run of one of five slabs (runs of 1..5 records) with per-size free lists, so release and
// populate reuse memory. Levels always scroll coarse to fine, since population of a cell
// reads the placements of the coarser cells over it.
#include <algorithm>
#include <cmath>

#include "Base/Os/Assert.h"
#include "Engine/Map/Zones/ZnInternal.h"

namespace {

// Moves the level windows with the camera and owns the storage of their cells. ZnLevelUpdate finds
// the levels whose camera cell changed; ZnLevelScroll releases what leaves, shifts the ring and
// populates what enters, and ZnPopulateCell hands its records back through ZnLevelStoreCell.
// ZnLevelGetPlacements borrows the same windows to walk the whole map and then restores them. A
// camera move, an import or a collection sets m_propsInvalid, which makes ZnLevelUpdate gather the
// visible lists again.
constexpr float kCell = 96.0f;

struct Rect {
    int32_t x0, y0, x1, y1;
};

Rect ToRect(const int32_t r[4]) {
    return {r[0], r[1], r[2], r[3]};
}

void FromRect(int32_t r[4], const Rect& rect) {
    r[0] = rect.x0, r[1] = rect.y0, r[2] = rect.x1, r[3] = rect.y1;
}

bool Empty(const Rect& r) {
    return r.x0 >= r.x1 || r.y0 >= r.y1;
}

bool Inside(const Rect& r, int32_t x, int32_t y) {
    return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
}

Rect Clip(const Rect& r, const int32_t map[4]) {
    return {std::max(r.x0, map[0]), std::max(r.y0, map[1]), std::min(r.x1, map[2]), std::min(r.y1, map[3])};
}

// The cell must lie in the window, so one subtraction is enough to wrap: with dimX 8 and ringX 6,
// a cell 3 columns past the origin gives 9, hence column 1. The word holds a run index in bits 0
// to 23, the slot mask in bits 24 to 28 and the record count above them.
uint32_t& CellWordAt(IZones::Level& level, int32_t x, int32_t y) {
    uint32_t i = uint32_t(x - level.originX) + level.ringX;
    uint32_t j = uint32_t(y - level.originY) + level.ringY;
    if (i >= level.dimX)
        i -= level.dimX;
    if (j >= level.dimY)
        j -= level.dimY;
    return level.grid[size_t(j) * level.dimX + i];
}

void ReleaseCell(CZones* zones, uint32_t L, int32_t x, int32_t y) {
    IZones::CLevelGrid& grid = zones->grid;
    uint32_t& word = CellWordAt(grid.m_levels[L], x, y);
    if (L == 0)
        ZnClusterRelease(zones, x, y);
    uint32_t n = word >> 29;
    if (!n)
        return;
    uint32_t index = word & 0xFFFFFF;
    std::vector<IZones::Prop>& slab = grid.m_slabs[n - 1];
    for (uint32_t k = 0; k < n; ++k) {
        IZones::Prop& prop = slab[index + k];
        // Level 0 keeps a texture slot in handle, so just the coarser levels have a model to
        // close.
        if (prop.mipLevel && prop.handle)
            ZnGetOps()->modelClose(reinterpret_cast<HandleRec*>(prop.handle));
        prop.handle = 0;
    }
    // The first record of a free run stores the previous head, and a negative head survives the
    // trip through uint32_t. Clearing the word below makes a second release of the cell stop at
    // the count test.
    slab[index].handle = uintptr_t(uint32_t(grid.m_freeHeads[n - 1]));
    grid.m_freeHeads[n - 1] = int32_t(index);
    word = 0;
}

// Releases the cells of r outside keep (an empty keep: all of r).
void ReleaseRect(CZones* zones, uint32_t L, const Rect& r, const Rect& keep) {
    for (int32_t y = r.y0; y < r.y1; ++y)
        for (int32_t x = r.x0; x < r.x1; ++x)
            if (!Inside(keep, x, y))
                ReleaseCell(zones, L, x, y);
}

void PopulateRect(CZones* zones, uint32_t L, const Rect& r, const Rect& skip) {
    for (int32_t y = r.y0; y < r.y1; ++y)
        for (int32_t x = r.x0; x < r.x1; ++x)
            if (!Inside(skip, x, y))
                ZnPopulateCell(zones, L, x, y);
    // Sprite clusters are drawn, never collected.
    if (L != 0 || zones->zones.m_target || Empty(r))
        return;
    // Rounds down to a block of 4 by 4 cells, for negative cells too: -5 becomes -8. The blocks
    // cover r without regard to skip.
    for (int32_t y = r.y0 & ~3; y < r.y1; y += 4)
        for (int32_t x = r.x0 & ~3; x < r.x1; x += 4)
            ZnClusterBuild(zones, x, y);
}

// Points the ring at a window whose corner is the origin.
void SetWindow(IZones::Level& level, const Rect& r) {
    ASSERTMSG(Empty(r) || (uint32_t(r.x1 - r.x0) <= level.dimX && uint32_t(r.y1 - r.y0) <= level.dimY),
              "window fits the grid");
    // The words are not cleared here, so callers release the old window first; otherwise its runs
    // would show up under new cells.
    level.originX = r.x0;
    level.originY = r.y0;
    level.ringX = level.ringY = 0;
    FromRect(level.window, r);
}

void ZnLevelScroll(CZones* zones, uint32_t L, int32_t cx, int32_t cy) {
    IZones::Level& level = zones->grid.m_levels[L];
    int32_t h = int32_t(level.half);
    Rect next = Clip({cx - h, cy - h, cx + h, cy + h}, level.mapRect);
    // Windows that miss the map become the same zero rectangle, so a camera moving about outside
    // it compares equal and stops below.
    if (Empty(next))
        next = {0, 0, 0, 0};
    Rect old = ToRect(level.active);
    if (next.x0 == old.x0 && next.y0 == old.y0 && next.x1 == old.x1 && next.y1 == old.y1)
        return;
    bool overlap = !Empty(old) && !Empty(next) && next.x0 < old.x1 && old.x0 < next.x1 && next.y0 < old.y1 &&
                   old.y0 < next.y1;
    if (overlap) {
        // The leaving cells go while origin and ring still describe the old window, since
        // ReleaseCell finds their words through them.
        ReleaseRect(zones, L, old, next);
        int32_t sx = next.x0 - old.x0, sy = next.y0 - old.y0;
        // Origin and ring move by the same amount, so a cell that stays keeps its word. With
        // dimension 8, ring 6 and a shift of 3, the cell 5 past the origin had column 11 - 8 = 3;
        // now it is 2 past the origin, the ring is 1, and the column is again 3.
        level.originX += sx;
        level.originY += sy;
        int32_t rx = (int32_t(level.ringX) + sx) % int32_t(level.dimX);
        int32_t ry = (int32_t(level.ringY) + sy) % int32_t(level.dimY);
        level.ringX = uint32_t(rx < 0 ? rx + int32_t(level.dimX) : rx);
        level.ringY = uint32_t(ry < 0 ? ry + int32_t(level.dimY) : ry);
        FromRect(level.window, next);
        FromRect(level.active, next);
        PopulateRect(zones, L, next, old);
    } else {
        ReleaseRect(zones, L, old, {0, 0, 0, 0});
        SetWindow(level, next);
        FromRect(level.active, next);
        PopulateRect(zones, L, next, {0, 0, 0, 0});
    }
}

// The camera's cell, held far inside the integers so that windows around it never overflow.
int32_t CameraCell(float coordinate) {
    return std::clamp(MathFloorToInt(coordinate / kCell), -(1 << 24), 1 << 24);
}

// A run of n records: the head of slab n's free runs, or n records appended.
uint32_t ZnSlabAlloc(IZones::CLevelGrid& grid, uint32_t n) {
    std::vector<IZones::Prop>& slab = grid.m_slabs[n - 1];
    if (grid.m_freeHeads[n - 1] >= 0) {
        uint32_t index = uint32_t(grid.m_freeHeads[n - 1]);
        grid.m_freeHeads[n - 1] = int32_t(uint32_t(slab[index].handle));
        return index;
    }
    uint32_t index = uint32_t(slab.size());
    // The cell word has 24 bits for the index. Growing the slab can move it, so a pointer from
    // ZnLevelGetCell must not be kept across an allocation from the same slab.
    ASSERTMSG(index + n <= 0x1000000, "index < 2^24");
    slab.resize(slab.size() + n);
    return index;
}

void ComputeView(IZones::CLevelGrid& grid) {
    Coord3f d = MathVec3Sub(grid.m_target, grid.m_camera);
    float length = std::sqrt(MathVec3Dot(d, d));
    grid.m_viewDistance = length;
    grid.m_viewDir = length > 0.0f ? MathVec3Scale(d, 1.0f / length) : Coord3f{0.0f, 0.0f, 0.0f};
}

}  // namespace

// The reach that a window centred on the camera's own cell has before clipping. With half 4 and
// the camera 0.9 into its cell, 3.1 cells remain on the short side, so half - 1 = 3 is covered.
float ZnLevelRadius(const CZones* zones, uint32_t L) {
    return float((zones->grid.m_levels[L].half - 1) * IZones::CELL_SIZE[L]);
}

void ZnLevelGridCreate(CZones* zones, const float rect[4], uint32_t flags, bool created) {
    IZones::CLevelGrid& grid = zones->grid;
    for (int i = 0; i < 4; ++i)
        grid.m_mapRect[i] = rect[i];
    grid.m_flags = flags;
    grid.m_detail = ZnGetDetailLevel();
    grid.m_created = created;
    if (!created)
        return;
    for (uint32_t L = 0; L < ZONE_LEVEL_COUNT; ++L) {
        IZones::Level& level = grid.m_levels[L];
        level.half = IZones::LevelHalf(L, grid.m_detail);
        level.dimX = level.dimY = 2 * level.half;
        level.grid.assign(size_t(level.dimX) * level.dimY, 0);
        float size = float(IZones::CELL_SIZE[L]);
        for (int i = 0; i < 4; ++i)
            level.mapRect[i] = MathRoundToInt(rect[i] / size);
        FromRect(level.active, {0, 0, 0, 0});
        FromRect(level.window, {0, 0, 0, 0});
    }
    const IZones::Level& ground = grid.m_levels[0];
    grid.m_clusters.assign(size_t(ground.dimX / 4) * (ground.dimY / 4), IZones::Cluster{});
    for (std::vector<IZones::Prop>& slab : grid.m_slabs)
        slab.reserve(64);
    // The camera starts one map size outside the map, so the first update with a camera on the map
    // sees a move: a map from 0 to 960 gives (-960, 1920).
    grid.m_camera = {2.0f * rect[0] - rect[2], 2.0f * rect[3] - rect[1], 0.0f};
    grid.m_target = {0.0f, 0.0f, 0.0f};
    ComputeView(grid);
    grid.m_propsInvalid = true;
}

void ZnLevelGridDestroy(CZones* zones) {
    IZones::CLevelGrid& grid = zones->grid;
    // Models are closed through handles kept in the slabs, so the cells are released before the
    // slabs are emptied.
    if (grid.m_created)
        for (uint32_t L = 0; L < ZONE_LEVEL_COUNT; ++L)
            ReleaseRect(zones, L, ToRect(grid.m_levels[L].window), {0, 0, 0, 0});
    ZnClusterReleaseAll(zones);
    for (std::vector<IZones::Prop>& slab : grid.m_slabs)
        slab.clear();
    grid.m_visibleProps[0].clear();
    grid.m_visibleProps[1].clear();
}

// Rebuilds the current windows once the atlas is set up. A level is finished before the next finer
// one starts, so finer cells test against fresh coarser placements.
void ZnLevelFinishImport(CZones* zones) {
    ZnClusterSetupAtlas(zones);
    for (uint32_t L = ZONE_LEVEL_COUNT; L-- > 0;) {
        Rect active = ToRect(zones->grid.m_levels[L].active);
        ReleaseRect(zones, L, active, {0, 0, 0, 0});
        PopulateRect(zones, L, active, {0, 0, 0, 0});
    }
    zones->grid.m_propsInvalid = true;
}

// The cell must be empty beforehand: its word is overwritten, and a run it still named would be
// lost. The count picks the slab, so 3 records go to m_slabs[2].
void ZnLevelStoreCell(CZones* zones, uint32_t L, int32_t x, int32_t y, uint32_t count, uint32_t mask,
                      const IZones::Prop* records) {
    ASSERTMSG(count, "propCount");
    ASSERTMSG(count <= IZones::SLOTS_PER_CHUNK, "propCount <= SLOTS_PER_CHUNK");
    IZones::CLevelGrid& grid = zones->grid;
    uint32_t index = ZnSlabAlloc(grid, count);
    std::copy(records, records + count, grid.m_slabs[count - 1].begin() + index);
    CellWordAt(grid.m_levels[L], x, y) = IZones::CellWord(index, mask, count);
}

// A cell outside the window gives null with zero count and mask, just like an empty one, so
// callers need no range check.
IZones::Prop* ZnLevelGetCell(CZones* zones, uint32_t L, int32_t x, int32_t y, uint32_t* count, uint32_t* mask) {
    IZones::Level& level = zones->grid.m_levels[L];
    *count = 0;
    *mask = 0;
    if (!Inside(ToRect(level.window), x, y))
        return nullptr;
    uint32_t word = CellWordAt(level, x, y);
    *count = word >> 29;
    ASSERTMSG(*count <= IZones::SLOTS_PER_CHUNK, "*propCount <= SLOTS_PER_CHUNK");
    *mask = word >> 24 & 31;
    return *count ? &zones->grid.m_slabs[*count - 1][word & 0xFFFFFF] : nullptr;
}

void ZnLevelUpdate(CZones* zones, const Coord3f& camera, const Coord3f& target) {
    IZones::CLevelGrid& grid = zones->grid;
    if (camera.x == grid.m_camera.x && camera.y == grid.m_camera.y) {
        if (target.x != grid.m_target.x || target.y != grid.m_target.y || target.z != grid.m_target.z) {
            grid.m_target = target;
            grid.m_propsInvalid = true;
        }
    } else {
        int32_t ox = CameraCell(grid.m_camera.x), oy = CameraCell(grid.m_camera.y);
        int32_t nx = CameraCell(camera.x), ny = CameraCell(camera.y);
        grid.m_camera = camera;
        grid.m_target = target;
        grid.m_propsInvalid = true;
        if (ox != nx || oy != ny) {
            bool near = std::abs(int64_t(nx) - ox) <= 32 && std::abs(int64_t(ny) - oy) <= 32;
            // For a near move, a level scrolls when the camera's cell at that level changes: from
            // cell 15 to 16 levels 1 to 4 scroll, from 16 to 17 none of them do.
            for (uint32_t L = ZONE_LEVEL_COUNT - 1; L >= 1; --L)
                if (!near || (ox >> L) != (nx >> L) || (oy >> L) != (ny >> L))
                    ZnLevelScroll(zones, L, nx >> L, ny >> L);
            // Level 0 moves in steps of 4 cells, the side of a cluster block, and comes last
            // because it reads the coarser levels.
            if (!near)
                ZnLevelScroll(zones, 0, nx & ~3, ny & ~3);
            else if (ox / 4 != nx / 4 || oy / 4 != ny / 4)
                ZnLevelScroll(zones, 0, nx / 4 * 4, ny / 4 * 4);
        }
    }
    if (grid.m_propsInvalid) {
        ComputeView(grid);
        const float* m = grid.m_mapRect;
        // Clamping keeps a camera outside the map in a border block. Blocks are 32 cells wide,
        // counted from the left and top edges: with the left edge at 0, x 4000 is cell 41 and
        // block 1.
        float cx = MathMin(MathMax(grid.m_camera.x, m[0]), m[2]);
        float cy = MathMin(MathMax(grid.m_camera.y, m[1]), m[3]);
        grid.m_cameraBlock[0] = MathFloorToInt((cx - m[0]) / kCell) >> 5;
        grid.m_cameraBlock[1] = MathFloorToInt((m[3] - cy) / kCell) >> 5;
        grid.m_visibleProps[0].clear();
        grid.m_visibleProps[1].clear();
        for (uint32_t L = 1; L < ZONE_LEVEL_COUNT; ++L)
            ZnCollectVisibleProps(zones, L);
        grid.m_visibleClusters[0].clear();
        grid.m_visibleClusters[1].clear();
        ZnCollectVisibleClusters(zones);
        grid.m_propsInvalid = false;
    }
}

void ZnLevelGetPlacements(CZones* zones, uint32_t m, bool skipZero, TArray<ZnPlacement>* array) {
    IZones::CLevelGrid& grid = zones->grid;
    IZones::CZoneSet& set = zones->zones;
    set.m_target = array;
    set.m_skipZero = skipZero;
    // Coarser windows of neighbouring tiles overlap, and this set keeps a cell's placements from
    // being reported twice.
    set.m_seenCells.clear();
    Rect saved[ZONE_LEVEL_COUNT];
    for (uint32_t L = ZONE_LEVEL_COUNT; L-- > m;) {
        saved[L] = ToRect(grid.m_levels[L].active);
        ReleaseRect(zones, L, ToRect(grid.m_levels[L].window), {0, 0, 0, 0});
    }
    const IZones::Level& base = grid.m_levels[m];
    Rect windows[ZONE_LEVEL_COUNT];
    for (int32_t ty = base.mapRect[1]; ty < base.mapRect[3]; ty += int32_t(base.dimY))
        for (int32_t tx = base.mapRect[0]; tx < base.mapRect[2]; tx += int32_t(base.dimX)) {
            windows[m] = Clip({tx, ty, tx + int32_t(base.dimX), ty + int32_t(base.dimY)}, base.mapRect);
            for (uint32_t L = m + 1; L < ZONE_LEVEL_COUNT; ++L) {
                const Rect& f = windows[L - 1];
                // Halves the finer window, rounding outwards, and adds a cell at the low edges
                // because OverlapsCoarser also looks at x - 1 and y - 1. A finer range of 10 to 20
                // becomes 4 to 10.
                windows[L] = Clip({(f.x0 >> 1) - 1, (f.y0 >> 1) - 1, (f.x1 + 1) >> 1, (f.y1 + 1) >> 1},
                                  grid.m_levels[L].mapRect);
            }
            for (uint32_t L = ZONE_LEVEL_COUNT; L-- > m;) {
                SetWindow(grid.m_levels[L], windows[L]);
                PopulateRect(zones, L, windows[L], {0, 0, 0, 0});
            }
            for (uint32_t L = ZONE_LEVEL_COUNT; L-- > m;)
                ReleaseRect(zones, L, windows[L], {0, 0, 0, 0});
        }
    // With the target cleared before the restore, the cells create models again and report
    // nothing.
    set.m_target = nullptr;
    set.m_seenCells.clear();
    for (uint32_t L = ZONE_LEVEL_COUNT; L-- > m;) {
        SetWindow(grid.m_levels[L], saved[L]);
        PopulateRect(zones, L, saved[L], {0, 0, 0, 0});
    }
    grid.m_propsInvalid = true;
}

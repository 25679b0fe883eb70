/*
 * Works out which ground blocks the terrain leaves visible from the camera, as bit grids for the
 * direct view and for the reflection. An update places a chunk-aligned window round the camera,
 * fills a height grid from cached chunks, casts rays towards the window's border, masks the result
 * with the view's row spans and halves it into coarser levels. Heights and ray results persist
 * until their inputs change; masking and halving run on each update. Smaller z is higher
 * throughout. The debug view draws this same state, so an update has to come first.
 */
#include "Engine/Map/MapVis.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>
#include <limits>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrCull.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapVisData.h"

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr int32_t MAP_CHUNK_SIZE = 32;  // tiles per chunk side
constexpr int32_t BLOCKS_PER_CHUNK_X = 16;
constexpr int32_t BLOCKS_PER_CHUNK_Y = 16;
constexpr int32_t kChunkVertices = MAP_CHUNK_SIZE + 1;
constexpr float kTileUnits = 96.0f;
constexpr float kBlockUnits = 192.0f;
constexpr int32_t kWindowTiles = 800;
constexpr int32_t kGridStride = 416;  // entries per row of the height grid
// One more than the 25 chunks (800 / 32) a window spans per side, so two chunks of one window
// cannot claim the same slot.
constexpr uint32_t kCacheSide = 26;
constexpr float kEyeLift = 50.0f;
constexpr uint32_t kNearSteps = 10;  // a hidden block this near doubles the rays
constexpr int32_t kEmpty = -1;

// Heights of one chunk, looked up by chunk position alone. After a change of map or terrain the
// slots stay stale until MapVisReset clears valid.
struct ChunkSlot {
    MapVisBlock blocks[BLOCKS_PER_CHUNK_Y * BLOCKS_PER_CHUNK_X];
    float chunkMin;
    uint32_t valid;
    uint32_t cx, cy;
};

struct Rect {
    int32_t x0, y0, x1, y1;
};

// The grids handed out by MapGetVisBits: level 0 is the ray result cut to the view, and each
// further level halves the one before.
TArray<uint32_t> s_level[MAP_VIS_TYPES][MAP_VIS_MIP_LEVELS];
// One entry per block of 2 x 2 tiles, row 0 at the top of the window. min is the highest point and
// max the lowest, because z falls with height.
MapVisBlock s_heights[MAP_CY][kGridStride];
ChunkSlot s_cache[kCacheSide * kCacheSide];
// Ray result before the view is applied, so turning the camera on the spot needs no new sweep.
uint32_t s_horizon[MAP_VIS_TYPES][MAP_CY * MAP_CX_DWORDS];
GrGridSpan s_spans[MAP_CY];
uint16_t s_pairTable[65536];

Rect s_intersection;
Coord2i s_origin = {INT32_MIN, INT32_MIN};
Coord2f s_windowPos;
int32_t s_gridLeft, s_gridRight;
Coord2i s_cameraBlock = {kEmpty, kEmpty};
// Z the last sweep was cast from. Infinity counts as out of date, since any finite eye height
// compares below it.
float s_eyeZ = kInfinity;
// NaN equals nothing, so the first update is sure to sweep.
float s_reflectZ = std::numeric_limits<float>::quiet_NaN();
// Highest block z in the window; infinity marks the height grid as out of date.
float s_globalMin = kInfinity;
float s_stopZ = kInfinity;
float s_margin = MAP_VIS_DEFAULT_MARGIN;
bool s_useVisData = true;

uint32_t LevelCells(uint32_t level) {
    return MAP_CX >> level;
}

// Rows are padded to whole words: 400 cells take 13 words, 50 cells take 2.
uint32_t LevelWords(uint32_t level) {
    return (LevelCells(level) + 31) / 32;
}

// ---- Height grid ----

void FillSlot(ChunkSlot* slot, const CMap* map, uint32_t cx, uint32_t cy) {
    slot->valid = 1;
    slot->cx = cx;
    slot->cy = cy;
    float heights[kChunkVertices * kChunkVertices];
    // A chunk of 32 tiles has 33 vertices per side, the last shared with its neighbour. Without
    // that row and column the outermost blocks would miss their far edge.
    const uint32_t rect[4] = {32 * cx, 32 * cy, 32 * cx + kChunkVertices, 32 * cy + kChunkVertices};
    MapGetWorldOps()->trnReadHeights(map->terrain, rect, heights);
    for (float& h : heights)
        h = std::min(h, 0.0f);  // nothing counts as lower than z 0
    float chunkMin = kInfinity;
    for (int32_t i = 0; i < BLOCKS_PER_CHUNK_Y; ++i)
        for (int32_t j = 0; j < BLOCKS_PER_CHUNK_X; ++j) {
            float lo = kInfinity, hi = -kInfinity;
            // A block's 2 tiles span 3 vertices, both ends included: block 15 reads rows 30, 31
            // and 32.
            for (int32_t r = 2 * i; r <= 2 * i + 2; ++r)
                for (int32_t c = 2 * j; c <= 2 * j + 2; ++c) {
                    float h = heights[r * kChunkVertices + c];
                    lo = std::min(lo, h);
                    hi = std::max(hi, h);
                }
            MapVisBlock& block = slot->blocks[i * BLOCKS_PER_CHUNK_X + j];
            // The margin raises the highest point, so a block is called hidden only when it lies
            // that much further under the sight line. The lowest point stays exact because it does
            // the occluding.
            block = {lo - s_margin, hi};
            chunkMin = std::min(chunkMin, block.min);
        }
    slot->chunkMin = chunkMin;
}

// Ranges are half-open, and an empty or reversed one writes nothing. BuildHeights relies on this
// when the map reaches the window's edge.
void FillBlocks(int32_t row0, int32_t row1, int32_t col0, int32_t col1, float value) {
    for (int32_t r = row0; r < row1; ++r)
        for (int32_t c = col0; c < col1; ++c)
            s_heights[r][c] = {value, value};
}

// Fills the grid in three layers that must keep this order: chunks of the map, then the area
// outside the map, then the window's border over both. The intersection has to be set and
// chunk-aligned beforehand.
void BuildHeights(const CMap* map) {
    const Rect& in = s_intersection;
    ASSERTMSG(!(in.x0 % MAP_CHUNK_SIZE), "!(s_intersection.x0 % MAP_CHUNK_SIZE)");
    ASSERTMSG(!(in.y0 % MAP_CHUNK_SIZE), "!(s_intersection.y0 % MAP_CHUNK_SIZE)");
    ASSERTMSG(!(in.x1 % MAP_CHUNK_SIZE), "!(s_intersection.x1 % MAP_CHUNK_SIZE)");
    ASSERTMSG(!(in.y1 % MAP_CHUNK_SIZE), "!(s_intersection.y1 % MAP_CHUNK_SIZE)");
    ASSERTMSG(!((in.x1 - in.x0) % MAP_CHUNK_SIZE), "!((s_intersection.x1 - s_intersection.x0) % MAP_CHUNK_SIZE)");
    ASSERTMSG(!((in.y1 - in.y0) % MAP_CHUNK_SIZE), "!((s_intersection.y1 - s_intersection.y0) % MAP_CHUNK_SIZE)");
    s_globalMin = kInfinity;
    const bool visData = map->visData && s_useVisData;
    for (int32_t cy = in.y0 / MAP_CHUNK_SIZE; cy < in.y1 / MAP_CHUNK_SIZE; ++cy)
        for (int32_t cx = in.x0 / MAP_CHUNK_SIZE; cx < in.x1 / MAP_CHUNK_SIZE; ++cx) {
            ChunkSlot& slot = s_cache[(cy % kCacheSide) * kCacheSide + cx % kCacheSide];
            // The slot may hold another chunk 26 columns or rows away, so the position is compared
            // as well as the valid flag.
            if (!slot.valid || slot.cx != uint32_t(cx) || slot.cy != uint32_t(cy)) {
                FillSlot(&slot, map, uint32_t(cx), uint32_t(cy));
                // Applied once when the slot is filled, so the cached blocks already contain it.
                // That is why switching it on or off has to empty the cache.
                if (visData)
                    MapVisDataApply(map->visData, uint32_t(cx), uint32_t(cy), slot.blocks);
            }
            // Chunk position to window blocks: with the origin at tile -64, chunk 3 starts at
            // column (96 + 64) / 2 = 80.
            int32_t row = (MAP_CHUNK_SIZE * cy - s_origin.y) / 2, col = (MAP_CHUNK_SIZE * cx - s_origin.x) / 2;
            for (int32_t i = 0; i < BLOCKS_PER_CHUNK_Y; ++i)
                std::copy_n(slot.blocks + i * BLOCKS_PER_CHUNK_X, BLOCKS_PER_CHUNK_X, &s_heights[row + i][col]);
            s_globalMin = std::min(s_globalMin, slot.chunkMin);
        }
    const int32_t y0 = (in.y0 - s_origin.y) / 2, y1 = (in.y1 - s_origin.y) / 2;
    const int32_t x0 = (in.x0 - s_origin.x) / 2, x1 = (in.x1 - s_origin.x) / 2;
    const int32_t last = MAP_CX - 1;
    // Above, left, right and below the map. -FLT_MAX stands higher than any terrain and ends a
    // ray, yet differs from the border's -infinity so that CastRay can tell the two apart.
    FillBlocks(1, y0, 1, last, -FLT_MAX);
    FillBlocks(std::max(y0, 1), std::min(y1, last), 1, x0, -FLT_MAX);
    FillBlocks(std::max(y0, 1), std::min(y1, last), std::max(x1, 1), last, -FLT_MAX);
    FillBlocks(std::max(y1, 1), last, 1, last, -FLT_MAX);
    // The border ring comes last because map chunks may have been copied over it. Its -infinity
    // ends whatever ray reaches it, which is what bounds the loop in CastRay.
    FillBlocks(0, 1, 0, MAP_CX, -kInfinity);
    FillBlocks(last, MAP_CY, 0, MAP_CX, -kInfinity);
    FillBlocks(1, last, 0, 1, -kInfinity);
    FillBlocks(1, last, last, MAP_CX, -kInfinity);
}

// ---- Ray sweep ----

void Mark(uint32_t visType, uint32_t x, uint32_t y) {
    s_horizon[visType][y * MAP_CX_DWORDS + x / 32] |= 1u << (x % 32);
}

struct Ray {
    int32_t x, y;         // lattice point
    int32_t sx, sy;       // step signs
    uint32_t adx, ady;    // |dx|, |dy|
    bool xMajor;
    int32_t a, b, c, d;   // cell offsets after a major and a minor step
};

// Prepares a line walk between lattice points, which are block corners: block (c, r) has its
// top-left corner at point (c, r). Start and end must differ, as a zero-length ray fits no
// quadrant and fails the asserts below.
Ray SetUpRay(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    Ray ray;
    const int32_t dx = x1 - x0, dy = y1 - y0;
    ray.x = x0;
    ray.y = y0;
    ray.sx = (dx > 0) - (dx < 0);
    ray.sy = (dy > 0) - (dy < 0);
    ray.adx = uint32_t(std::abs(dx));
    ray.ady = uint32_t(std::abs(dy));
    ray.xMajor = ray.adx >= ray.ady;
    // Added to the lattice point after a step to find the block to test. Heading right and down
    // with x major, the step from (5, 5) to (6, 5) tests block (6 - 1, 5), the one just crossed.
    struct Offsets {
        int32_t a, b, c, d;
    };
    // Per direction quadrant, x-major then y-major.
    static constexpr Offsets kOffsets[4][2] = {
        {{-1, 0, -1, 0}, {0, -1, -1, 0}},
        {{0, 0, -1, -1}, {-1, -1, -1, -1}},
        {{0, -1, 0, -1}, {-1, 0, 0, -1}},
        {{-1, -1, 0, 0}, {0, 0, 0, 0}},
    };
    int quadrant;
    if (dx > 0 && dy >= 0) {
        quadrant = 0;
    } else if (dx <= 0 && dy > 0) {
        quadrant = 1;
    } else if (dx < 0 && dy <= 0) {
        quadrant = 2;
    } else {
        ASSERTMSG(ray.sy < 0, "dirSign.y < 0");
        ASSERTMSG(ray.sx >= 0, "dirSign.x >= 0");
        quadrant = 3;
    }
    const Offsets& o = kOffsets[quadrant][ray.xMajor ? 0 : 1];
    ray.a = o.a, ray.b = o.b, ray.c = o.c, ray.d = o.d;
    return ray;
}

// State of one ray. h is the z of the sight line grazing the ground met so far, and slope is its
// change per major step. The infinite first slope puts h below all ground at step 1, so the first
// block is seen and sets a real slope.
struct Trace {
    float eyeZ = 0, stopZ = 0, reflectZ = 0;
    float slope = kInfinity, h = 0;
    float slopeBefore = kInfinity;  // the slope before the last drop of the horizon
    uint32_t dist = 0;
    bool reflect = false;
    uint32_t nearest = UINT32_MAX;
    uint32_t lastX = 0, lastY = 0;
};

// Tests one cell; false when the ray finishes.
bool TestCell(Trace* t, int32_t cx, int32_t cy) {
    // A negative index turns into a huge unsigned one, so anything off the grid lands in the last
    // row or column. That is border, and it ends the ray.
    uint32_t x = uint32_t(cx) >= MAP_CX ? MAP_CX - 1 : uint32_t(cx);
    uint32_t y = uint32_t(cy) >= MAP_CY ? MAP_CY - 1 : uint32_t(cy);
    const MapVisBlock& cell = s_heights[y][x];
    t->lastX = x, t->lastY = y;
    // Hidden when even the highest point is at or under the sight line. With the eye at -100 and h
    // raised to -160 at step 2, the slope is -30; at step 3 h is -190, which hides a block with
    // min -150. The ray goes on, since a higher block may follow.
    if (t->h <= cell.min) {
        t->nearest = std::min(t->nearest, t->dist);
        return true;
    }
    // The sight line is raised to the block's lowest ground, not to its peak, so a block hides no
    // more than its whole area can cover.
    if (cell.max < t->h) {
        ASSERTMSG(t->dist, "steps");
        t->slopeBefore = t->slope;
        t->h = cell.max;
        // A border or outside block puts h far above the terrain. The ray ends before that block
        // is marked and before slope is touched.
        if (t->h <= t->stopZ)
            return false;
        t->slope = (t->h - t->eyeZ) / float(t->dist);
    }
    // The flag is not cleared again: from the block where the sight line gets down to the plane,
    // the seen blocks further out count for the reflection too.
    if (t->h >= t->reflectZ)
        t->reflect = true;
    Mark(MAP_VIS_TYPE_NORMAL, x, y);
    if (t->reflect)
        Mark(MAP_VIS_TYPE_REFLECTION, x, y);
    return true;
}

// Walks a ray from its start past its end until it drops under the stop height or meets
// a border or outside block; the nearest hidden block's distance in steps.
uint32_t CastRay(int32_t x0, int32_t y0, int32_t x1, int32_t y1, float reflectZ) {
    Ray ray = SetUpRay(x0, y0, x1, y1);
    Trace t;
    t.eyeZ = s_eyeZ;
    t.stopZ = s_stopZ;
    t.reflectZ = reflectZ;
    t.h = s_eyeZ;
    // Error term of the line walk. With major 5 and minor 2 it runs 2, 4, 6 - 5 = 1, 3, 5 - 5 = 0,
    // so minor steps fall on steps 3 and 5; the pattern then repeats beyond the end point.
    uint32_t err = 0;
    const uint32_t major = ray.xMajor ? ray.adx : ray.ady, minor = ray.xMajor ? ray.ady : ray.adx;
    for (;;) {
        if (ray.xMajor)
            ray.x += ray.sx;
        else
            ray.y += ray.sy;
        // h and dist advance per major step only. The block tested after a minor step is judged
        // with the same two values.
        t.h += t.slope;
        ++t.dist;
        if (t.h <= t.stopZ || !TestCell(&t, ray.x + ray.a, ray.y + ray.b))
            break;
        err += minor;
        if (err >= major) {
            err -= major;
            if (ray.xMajor)
                ray.y += ray.sy;
            else
                ray.x += ray.sx;
            if (!TestCell(&t, ray.x + ray.c, ray.y + ray.d))
                break;
        }
    }
    // A ray looking down onto the outside of the map still sees it mirrored.
    if (t.h == -FLT_MAX && t.slopeBefore > 0.0f)
        Mark(MAP_VIS_TYPE_REFLECTION, t.lastX, t.lastY);
    return t.nearest;
}

constexpr uint32_t kPerimeter = 4 * (MAP_CX - 1);

// Border block k counted clockwise from the top-left corner.
Coord2i PerimeterBlock(uint32_t k) {
    // Each side holds its starting corner and leaves its end corner to the next side, so no corner
    // is counted twice: k = 399 gives (399, 0).
    const int32_t side = int32_t(MAP_CX) - 1, i = int32_t(k % (MAP_CX - 1));
    switch (k / (MAP_CX - 1)) {
        case 0:
            return {i, 0};
        case 1:
            return {side, i};
        case 2:
            return {side - i, side};
        default:
            return {0, side - i};
    }
}

// Casts one or two rays per border block and collects the marks in s_horizon. Needs the height
// grid, s_cameraBlock and s_eyeZ to be up to date.
void Sweep(float reflectZ) {
    std::fill(&s_horizon[0][0], &s_horizon[0][0] + sizeof s_horizon / sizeof(uint32_t), 0u);
    // Once h is above all ground and no lower than the eye, the slope is zero or negative, so the
    // sight line cannot come down to the terrain again and the ray may stop.
    s_stopZ = std::min(s_globalMin - 1.0f, s_eyeZ);
    const int32_t cx = s_cameraBlock.x, cy = s_cameraBlock.y;
    bool previousNear = false;
    // Clockwise once round the border from (399, camera y): down the right edge, left along
    // the bottom, up the left edge, right along the top and down the right edge again.
    const uint32_t first = kPerimeter / 4 + uint32_t(cy);
    for (uint32_t i = 0; i < kPerimeter; ++i) {
        const Coord2i p = PerimeterBlock((first + i) % kPerimeter);
        const int32_t x = p.x, y = p.y;
        // These pick which corners to join, by the border block's direction from the camera. Each
        // ray runs from a corner of the camera's block to the opposite corner of the border block:
        // camera (200, 200) and border (399, 200) give (201, 200) to (399, 201).
        const int32_t sideX = (y < cy || (y == cy && x < cx)) ? 1 : 0;
        const int32_t sideY = (x > cx || (x == cx && y < cy)) ? 1 : 0;
        uint32_t nearest = CastRay(cx + 1 - sideX, cy + 1 - sideY, x + sideX, y + sideY, reflectZ);
        const bool isNear = nearest < kNearSteps;
        // The second ray uses the other pair of corners. It is cast when the first met a hidden
        // block within 9 steps, and also for the border block that follows such a one.
        if (isNear || previousNear)
            CastRay(cx + sideX, cy + sideY, x + 1 - sideX, y + 1 - sideY, reflectZ);
        previousNear = isNear;
    }
}

// ---- Levels ----

void BuildLevel0(uint32_t visType) {
    uint32_t* dest = s_level[visType][0].Ptr();
    for (uint32_t r = 0; r < MAP_CY; ++r) {
        ASSERTMSG(uint32_t(dest - s_level[visType][0].Ptr()) == r * MAP_CX_DWORDS,
                  "(unsigned)(dest - s_level[visType][0].Ptr()) == y * MAP_CX_DWORDS");
        const GrGridSpan& span = s_spans[r];
        // Spans count columns in world blocks; a and b are bit positions in the row, cut to its
        // ends. An empty or fully outside span leaves the row clear.
        const int32_t a = span.first < s_gridLeft ? 0 : span.first - s_gridLeft;
        const int32_t b = span.end > s_gridRight ? 416 : span.end - s_gridLeft;
        const uint32_t* src = &s_horizon[visType][r * MAP_CX_DWORDS];
        for (int32_t w = 0; w < int32_t(MAP_CX_DWORDS); ++w) {
            uint32_t word = 0;
            if (a < b) {
                const int32_t lo = std::max(a - 32 * w, 0), hi = std::min(b - 32 * w, 32);
                if (lo < hi) {
                    // Keeps bits lo to hi - 1. For a = 40 and b = 70, word 1 gets 0xFFFFFF00 and
                    // word 2 gets 0x3F. A shift by 32 would be undefined, hence the separate case
                    // for a full word.
                    const uint32_t mask = (hi == 32 ? ~0u : (1u << hi) - 1) & ~((1u << lo) - 1);
                    word = src[w] & mask;
                }
            }
            *dest++ = word;
        }
    }
    ASSERTMSG(dest == s_level[visType][0].end(), "target == (word *)s_level[visType][level].Term()");
}

// Merges a word with the one below it into 16 bits; a result bit is set when at least one of its 2
// x 2 source bits is set.
uint32_t Halve(uint32_t t, uint32_t u) {
    return uint32_t(s_pairTable[t >> 16] | s_pairTable[u >> 16]) << 8 | s_pairTable[t & 0xFFFF] |
           s_pairTable[u & 0xFFFF];
}

// Reads the level before it, so levels must be built in rising order.
void BuildMip(uint32_t visType, uint32_t level) {
    const uint32_t srcWords = LevelWords(level - 1);
    const uint32_t* src = s_level[visType][level - 1].Ptr();
    uint32_t* dest = s_level[visType][level].Ptr();
    for (uint32_t row = 0; row < LevelCells(level); ++row) {
        const uint32_t* top = src + 2 * row * srcWords;
        const uint32_t* bottom = top + srcWords;
        for (uint32_t j = 0; j < srcWords; j += 2) {
            uint32_t word = Halve(top[j], bottom[j]);
            // With an odd word count the last source word has no partner, and the upper half stays
            // clear: 13 words become 7.
            if (j + 1 < srcWords)
                word |= Halve(top[j + 1], bottom[j + 1]) << 16;
            *dest++ = word;
        }
    }
    ASSERTMSG(dest == s_level[visType][level].end(), "target == (word *)s_level[visType][level].Term()");
}

// Sizes the levels and fills the pair table during static initialisation. It has to stand after
// s_level, because objects in one source file are constructed in order of definition.
struct Init {
    Init() { MapVisInit(); }
} s_init;

// ---- Debug view ----

constexpr uint16_t kWaterPixel = 0x3391;
constexpr uint32_t kDebugColours = 4;
// The index is the colour number chosen in DebugLines: 0 seen, 1 hidden, 2 the camera's block, 3
// the marked block.
constexpr uint32_t kDebugColour[kDebugColours] = {MAP_VIS_DEBUG_SEEN, MAP_VIS_DEBUG_HIDDEN, MAP_VIS_DEBUG_CAMERA,
                                                  MAP_VIS_DEBUG_MARKED};
constexpr Coord2i kMarkedBlock = {136, 129};
constexpr int32_t kDebugReach = 16;  // blocks around the camera's that get a box
constexpr uint32_t kDebugSort = 14;  // the last of the opaque sort orders

// The image and vertex lists are refilled by each MapVisDebugUpdate. The three handles are owned
// here and closed by MapVisFree.
struct DebugView {
    uint16_t image[DEBUG_CX * DEBUG_CY];
    TArray<MapVisDebugVertex> vertices[kDebugColours];
    HGrTexture texture = nullptr;
    HGrModel overlay = nullptr;
    HGrModel lines = nullptr;
};
DebugView s_debug;
uint16_t s_dimTable[65536];
bool s_dimTableBuilt = false;

// Hidden blocks show at half brightness.
void BuildDimTable() {
    // Halves the three RGB565 fields at once. The masks drop the bit each field would shift into
    // its neighbour: 0xFFFF becomes 0x7BEF.
    for (uint32_t c = 0; c < 65536; ++c)
        s_dimTable[c] = uint16_t(((c >> 1) & 0x7800) | ((c >> 1) & 0x03E0) | ((c >> 1) & 0x000F));
    s_dimTableBuilt = true;
}

// Column and row count cells of the given level, so a level 4 caller passes block positions
// shifted right by 4.
bool LevelBit(uint32_t visType, uint32_t level, uint32_t col, uint32_t row) {
    return s_level[visType][level][row * LevelWords(level) + col / 32] >> (col % 32) & 1;
}

// One pixel per block of the window's first 512 x 512 map tiles: the tile's texture colour,
// or water where the ground lies at or under the reflection plane; blocks clear at level 0
// and again those clear at level 4 are dimmed.
void DebugImage(const CMap* map) {
    if (!s_dimTableBuilt)
        BuildDimTable();
    std::fill(std::begin(s_debug.image), std::end(s_debug.image), uint16_t(0));
    const Rect& in = s_intersection;
    const uint32_t cols = uint32_t(std::min(in.x1 - in.x0, int32_t(2 * DEBUG_CX)));
    const uint32_t rows = uint32_t(std::min(in.y1 - in.y0, int32_t(2 * DEBUG_CY)));
    if (in.x1 <= in.x0 || in.y1 <= in.y0)
        return;
    const uint32_t rect[4] = {uint32_t(in.x0), uint32_t(in.y0), uint32_t(in.x0) + cols, uint32_t(in.y0) + rows};
    std::vector<uint8_t> tiles(size_t{cols} * rows);
    std::vector<float> heights(size_t{cols} * rows);
    const MapWorldOps* w = MapGetWorldOps();
    w->trnReadTiles(map->terrain, rect, tiles.data());
    w->trnReadHeights(map->terrain, rect, heights.data());
    uint32_t colourCount = 0;
    const uint16_t* colours = w->trnGetTexData(map->terrain, &colourCount);
    // Steps by a whole block, so the block's top-left tile and vertex stand for all of it.
    for (uint32_t r = 0; r < rows; r += 2)
        for (uint32_t c = 0; c < cols; c += 2) {
            const uint32_t px = c / 2, py = r / 2;
            ASSERTMSG(px < DEBUG_CX && py < DEBUG_CY, "x >= 0 && x < DEBUG_CX && y >= 0 && y < DEBUG_CY");
            const size_t at = size_t{r} * cols + c;
            uint16_t pixel = 0;
            if (heights[at] >= s_reflectZ)
                pixel = kWaterPixel;
            else if (tiles[at] < colourCount)
                pixel = colours[tiles[at]];
            // From a tile of the intersection to a block of the window, which may begin left of
            // the map: x0 = 0, origin -64 and c = 10 give column 37.
            const uint32_t col = uint32_t(in.x0 + int32_t(c) - s_origin.x) / 2;
            const uint32_t row = uint32_t(in.y0 + int32_t(r) - s_origin.y) / 2;
            if (!LevelBit(MAP_VIS_TYPE_NORMAL, 0, col, row))
                pixel = s_dimTable[pixel];
            // A cell clear here is clear at level 0 too, so its blocks end up at a quarter
            // brightness, against half for a hidden block in a partly seen cell.
            if (!LevelBit(MAP_VIS_TYPE_NORMAL, MAP_VIS_MIP_LEVELS - 1, col >> 4, row >> 4))
                pixel = s_dimTable[pixel];
            s_debug.image[py * DEBUG_CX + px] = pixel;
        }
}

// The twelve edges of a box, each as a degenerate triangle (a, b, b).
void AddBox(TArray<MapVisDebugVertex>* out, const Coord3f& lo, const Coord3f& hi, uint32_t colour) {
    // Bit 0 of the corner number picks x, bit 1 y and bit 2 z, so the two ends of an edge differ
    // in exactly one bit.
    auto corner = [&](uint32_t k) {
        return Coord3f{k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z};
    };
    static constexpr uint8_t kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                              {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& e : kEdges) {
        const Coord3f a = corner(e[0]), b = corner(e[1]);
        out->Append({a, colour});
        out->Append({b, colour});
        out->Append({b, colour});
    }
}

void DebugLines() {
    for (TArray<MapVisDebugVertex>& lines : s_debug.vertices)
        lines.SetCount(lines.Alloc(), 0);
    const int32_t cx = s_cameraBlock.x, cy = s_cameraBlock.y;
    // No sweep has run yet, so there is no camera block to draw around.
    if (cx == kEmpty)
        return;
    for (int32_t by = std::max(cy - kDebugReach, 0); by <= std::min(cy + kDebugReach, int32_t(MAP_CY) - 1); ++by)
        for (int32_t bx = std::max(cx - kDebugReach, 0); bx <= std::min(cx + kDebugReach, int32_t(MAP_CX) - 1);
             ++bx) {
            const MapVisBlock& block = s_heights[by][bx];
            // Border blocks fail the finite test, but -FLT_MAX is finite and needs its own
            // comparison.
            if (!std::isfinite(block.min) || !std::isfinite(block.max) || block.min == -FLT_MAX)
                continue;  // outside the map
            // Taken from the ray result before the view cut, so the colour shows hiding by terrain
            // and not what lies off screen.
            uint32_t colour = s_horizon[MAP_VIS_TYPE_NORMAL][by * MAP_CX_DWORDS + bx / 32] >> (bx % 32) & 1 ? 0 : 1;
            if (bx == cx && by == cy)
                colour = 2;
            else if (bx == kMarkedBlock.x && by == kMarkedBlock.y)
                colour = 3;
            // Rows run down from the window's top-left corner while world y runs up, so y1 is the
            // block's upper edge.
            const float x0 = s_windowPos.x + kBlockUnits * float(bx), y1 = s_windowPos.y - kBlockUnits * float(by);
            AddBox(&s_debug.vertices[colour], {x0, y1 - kBlockUnits, block.min}, {x0 + kBlockUnits, y1, block.max},
                   kDebugColour[colour]);
        }
}

}  // namespace

// Must run before the first update: the level builders write through the arrays sized here without
// growing them.
void MapVisInit() {
    for (uint32_t type = 0; type < MAP_VIS_TYPES; ++type)
        for (uint32_t level = 0; level < MAP_VIS_MIP_LEVELS; ++level) {
            uint32_t words = LevelCells(level) * LevelWords(level);
            s_level[type][level].SetCount(words, words);
        }
    // Bit k of an entry is set when bit 2k or 2k + 1 of the index is: 0x24 has bits 2 and 5, which
    // gives 0x06.
    for (uint32_t j = 0; j < 65536; ++j) {
        uint16_t v = 0;
        for (uint32_t k = 0; k < 8; ++k)
            if (j >> (2 * k) & 3)
                v |= uint16_t(1u << k);
        s_pairTable[j] = v;
    }
}

// Drops the cached chunks and marks both heights and sweep as out of date, so the next update
// rebuilds everything. The margin returns to its default as well.
void MapVisReset() {
    for (ChunkSlot& slot : s_cache)
        slot.valid = 0;
    s_eyeZ = kInfinity;
    s_globalMin = kInfinity;
    s_margin = MAP_VIS_DEFAULT_MARGIN;
}

// Reaches a chunk only when its slot is next filled. Because MapVisReset restores the default, a
// new margin has to be set after the reset and before the next update.
void MapVisSetMargin(float margin) {
    s_margin = margin;
}

// The reset is needed because cached blocks may already contain the vis data. It also undoes a
// margin set earlier.
void MapVisToggleVisData() {
    s_useVisData = !s_useVisData;
    MapVisReset();
}

// In map tiles, and negative when the window reaches past the map's left or top edge. Holds
// INT32_MIN until the first update.
Coord2i MapVisGetOrigin() {
    return s_origin;
}

// Returns true when the window moved or a sweep ran. The levels are rebuilt even when it returns
// false, because the view may have turned. reflection tells whether the reflection grid has a
// block in view.
bool MapVisUpdate(const Coord3f& eye, float reflectZ, bool* reflection) {
    const CMap* map = MapGet();
    ASSERTMSG(map, "map");
    const float* rect = map->parameters.rect;
    const float x = std::clamp(eye.x, rect[0], rect[2]);
    const float y = std::clamp(eye.y, rect[1], rect[3]);
    const int32_t tileCol = MathFloorToInt((x - rect[0]) / kTileUnits);
    const int32_t tileRow = MathFloorToInt((rect[3] - y) / kTileUnits);
    // The origin moves in whole chunks, so walking inside a chunk keeps the height grid: tile
    // columns 64 to 95 all give the same x.
    const Coord2i origin = {(tileCol / MAP_CHUNK_SIZE - int32_t(CAMERA_CHUNK_X)) * MAP_CHUNK_SIZE,
                            (tileRow / MAP_CHUNK_SIZE - int32_t(CAMERA_CHUNK_Y)) * MAP_CHUNK_SIZE};
    // A map is whole chunks; an extent that is not is cut to its whole chunks.
    const int32_t mapCols = MathRoundToInt((rect[2] - rect[0]) / kTileUnits) / MAP_CHUNK_SIZE * MAP_CHUNK_SIZE;
    const int32_t mapRows = MathRoundToInt((rect[3] - rect[1]) / kTileUnits) / MAP_CHUNK_SIZE * MAP_CHUNK_SIZE;
    // Half-open tile range shared by window and map, which BuildHeights fills with real terrain.
    s_intersection = {std::max(origin.x, 0), std::max(origin.y, 0), std::min(mapCols, origin.x + kWindowTiles),
                      std::min(mapRows, origin.y + kWindowTiles)};
    s_windowPos = {rect[0] + kTileUnits * float(origin.x), rect[3] - kTileUnits * float(origin.y)};
    s_gridLeft = MathRoundToInt(s_windowPos.x / kBlockUnits);
    s_gridRight = s_gridLeft + int32_t(MAP_CX);

    bool changed = false;
    if (origin.x != s_origin.x || origin.y != s_origin.y || s_globalMin == kInfinity) {
        s_origin = origin;
        changed = true;
        BuildHeights(map);
        // The old marks belong to the previous window position, so a sweep is forced below.
        s_eyeZ = kInfinity;
    }
    // Kept off the border ring, whose blocks would end each ray at its start.
    const Coord2i block = {std::clamp((tileCol - origin.x) / 2, 1, int32_t(MAP_CX) - 2),
                           std::clamp((tileRow - origin.y) / 2, 1, int32_t(MAP_CY) - 2)};
    ASSERTMSG(block.x >= int32_t(CAMERA_CHUNK_X) * BLOCKS_PER_CHUNK_X, "cameraBlock.x >= CAMERA_CHUNK_X * BLOCKS_PER_CHUNK_X");
    ASSERTMSG(block.x < int32_t(CAMERA_CHUNK_X + 1) * BLOCKS_PER_CHUNK_X,
              "cameraBlock.x < (CAMERA_CHUNK_X + 1) * BLOCKS_PER_CHUNK_X");
    ASSERTMSG(block.y >= int32_t(CAMERA_CHUNK_Y) * BLOCKS_PER_CHUNK_Y, "cameraBlock.y >= CAMERA_CHUNK_Y * BLOCKS_PER_CHUNK_Y");
    ASSERTMSG(block.y < int32_t(CAMERA_CHUNK_Y + 1) * BLOCKS_PER_CHUNK_Y,
              "cameraBlock.y < (CAMERA_CHUNK_Y + 1) * BLOCKS_PER_CHUNK_Y");
    // The sweep is cast from 50 units above the eye, so small climbs need no new one: an eye at
    // -300 stores -350, and climbing to -349 keeps the result while -351 sweeps again. Sinking
    // keeps it too. Written as a negated equality so that NaN counts as changed.
    if (block.x != s_cameraBlock.x || block.y != s_cameraBlock.y || eye.z < s_eyeZ || !(reflectZ == s_reflectZ)) {
        s_cameraBlock = block;
        s_reflectZ = reflectZ;
        s_eyeZ = eye.z - kEyeLift;
        changed = true;
        Sweep(reflectZ);
    }

    const int32_t top = MathRoundToInt(s_windowPos.y / kBlockUnits);
    GrGridSpan reply[MAP_CY];
    MapGetWorldOps()->cullRows(kBlockUnits, top - int32_t(MAP_CY), top, reply);
    // The query numbers rows upwards from the window's bottom, the grid downwards from its top, so
    // the order is reversed.
    for (uint32_t r = 0; r < MAP_CY; ++r)
        s_spans[r] = reply[MAP_CY - 1 - r];
    for (uint32_t type = 0; type < MAP_VIS_TYPES; ++type) {
        BuildLevel0(type);
        for (uint32_t level = 1; level < MAP_VIS_MIP_LEVELS; ++level)
            BuildMip(type, level);
    }
    // The coarsest level has a bit set whenever some block below it is set, so scanning its few
    // words is enough.
    const TArray<uint32_t>& last = s_level[MAP_VIS_TYPE_REFLECTION][MAP_VIS_MIP_LEVELS - 1];
    *reflection = std::any_of(last.begin(), last.end(), [](uint32_t word) { return word != 0; });
    return changed;
}

// Lasts until the next MapVisUpdate, which rewrites all levels. The padding bits at the row ends
// are set too.
void MapVisSetAllVisible() {
    for (auto& levels : s_level)
        for (TArray<uint32_t>& level : levels)
            std::fill(level.begin(), level.end(), ~0u);
}

// Rows follow one another, each padded to whole words, with the lowest bit as the leftmost cell.
// The pointer looks into the live grid, so the next update changes what it shows.
const uint32_t* MapGetVisBits(uint32_t visType, uint32_t level, const uint32_t** end) {
    ASSERTMSG(visType < MAP_VIS_TYPES, "visType < MAP_VIS_TYPES");
    ASSERTMSG(level < MAP_VIS_MIP_LEVELS, "level < MAP_VIS_MIP_LEVELS");
    const TArray<uint32_t>& bits = s_level[visType][level];
    if (end)
        *end = bits.end();
    return bits.Ptr();
}

// Clearing the handles lets a later MapVisDebugUpdate create them again and keeps the two add
// functions from listing closed models.
void MapVisFree() {
    HandleCloseSafe(s_debug.texture);
    HandleCloseSafe(s_debug.overlay);
    HandleCloseSafe(s_debug.lines);
    s_debug.texture = s_debug.overlay = s_debug.lines = nullptr;
}

// Places a cursor on an entry of a grid stored as tiles of 32 x 32, along with the run of entries
// that can be read in that row before the tile or the grid ends.
void MapVisIterSet(CMapVisIter* cursor, const CMapVisTileGrid* grid, uint32_t x, uint32_t y) {
    // Widened to 64 bits so that the product cannot wrap and pass the range check.
    uint64_t index = uint64_t(y / 32) * grid->tilesPerRow + x / 32;
    if (index >= grid->tileCount)
        x = 0, y = 0, index = 0;
    *cursor = CMapVisIter{};
    cursor->x = x, cursor->y = y;
    // An empty grid leaves no run rather than pointing into nothing.
    if (!grid->tileCount)
        return;
    cursor->tile = &grid->tiles[index];
    // Entry within the tile: x = 37, y = 2 gives 2 * 32 + 5 = 69.
    cursor->at = *cursor->tile + (y % 32) * 32 + x % 32;
    // The nearer of tile edge and grid edge: at x = 37 in a grid 40 wide, 27 entries remain in the
    // tile but 3 in the grid, so left is 3. Past the width it is 0.
    cursor->left = x < grid->width ? std::min(32 - x % 32, grid->width - x) : 0;
    cursor->last = cursor->left ? cursor->at + cursor->left - 1 : cursor->at;
}

// Redraws the debug image and boxes from the last MapVisUpdate. The texture is created once and
// then overwritten, so the overlay model can stay; the line model is built anew each time.
void MapVisDebugUpdate() {
    const CMap* map = MapGet();
    ASSERTMSG(map, "map");
    DebugImage(map);
    DebugLines();
    if (!s_debug.texture) {
        void** bits = GrImageAlloc(GR_FORMAT_RGB565, {DEBUG_CX, DEBUG_CY}, 1, nullptr);
        ASSERTMSG(bits, "bits");
        std::memcpy(bits[0], s_debug.image, sizeof s_debug.image);
        s_debug.texture = GrTextureCreate(bits, GR_FORMAT_RGB565, {DEBUG_CX, DEBUG_CY}, 1, 0);
        GrImageFree(bits);
        const uint32_t op = GR_TEXOP_LOAD;
        HGrMaterial material = GrMaterialCreate(1, &s_debug.texture, &op, nullptr, nullptr, nullptr,
                                                GR_MATERIAL_DISABLE_CULLING, kDebugSort);
        const float rect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        s_debug.overlay = GrBuildModelRect(rect, 0.0f, 1, material);
        HandleClose(material);
    } else {
        CIGrTexture* texture = IGrTextureFromHandle(s_debug.texture);
        void* bits = nullptr;
        uint32_t format;
        Coord2u dims;
        IGrTextureGetLevel(texture, 0, &bits, &format, &dims);
        ASSERTMSG(bits && format == GR_FORMAT_RGB565 && dims.x == DEBUG_CX && dims.y == DEBUG_CY, "bits");
        // One copy for the whole level, which relies on its rows being packed without padding.
        std::memcpy(bits, s_debug.image, sizeof s_debug.image);
        const uint32_t whole[4] = {0, 0, DEBUG_CX, DEBUG_CY};
        IGrTextureAddDirtyRect(texture, whole);
    }
    // One submodel per line colour: each draws its boxes' edges in wireframe.
    std::vector<HGrGeoset> geosets;
    std::vector<HGrMaterial> materials;
    for (uint32_t c = 0; c < kDebugColours; ++c) {
        // Colours without boxes are skipped in both lists together, so geosets and materials keep
        // matching by index.
        const TArray<MapVisDebugVertex>& lines = s_debug.vertices[c];
        if (!lines.Count())
            continue;
        std::vector<uint16_t> indices(lines.Count());
        // 16-bit indices suffice: at most 33 x 33 boxes of 36 vertices make 39204. A kDebugReach
        // above 20 could pass 65536.
        for (uint32_t i = 0; i < lines.Count(); ++i)
            indices[i] = uint16_t(i);
        geosets.push_back(GrGeosetCreate(lines.Count(), GR_FVF_POSITION | GR_FVF_DIFFUSE, lines.Ptr(),
                                         uint32_t(indices.size()), indices.data(), 0));
        HGrTexture solid = GrTextureCreateSolid(kDebugColour[c]);
        const uint32_t op = GR_TEXOP_LOAD, flags = GR_TEXFLAG_NEW_PASS;  // the pass draws in wireframe
        materials.push_back(GrMaterialCreate(1, &solid, &op, &flags, nullptr, nullptr, GR_MATERIAL_DISABLE_CULLING,
                                             GR_SORT_DEFAULT));
        HandleClose(solid);
    }
    // The old model goes even when no lines are left; the null handle then tells
    // MapVisAddDebugModel to add nothing.
    HandleCloseSafe(s_debug.lines);
    s_debug.lines = nullptr;
    if (!geosets.empty()) {
        s_debug.lines = GrModelCreate(uint32_t(geosets.size()), geosets.data(), materials.data(), nullptr, nullptr);
        GrTransPush(GR_TRANSFORM_WORLD);
        // The vertices are already in world coordinates, so the model gets an identity transform;
        // push and pop leave the caller's transform as it was.
        GrTransIdentity(GR_TRANSFORM_WORLD);
        GrModelSetWorldTransform(s_debug.lines, 0);
        GrTransPop(GR_TRANSFORM_WORLD, 1);
    }
    for (HGrGeoset geoset : geosets)
        HandleClose(geoset);
    for (HGrMaterial material : materials)
        HandleClose(material);
}

void MapVisAddDebugModel(MapModelList* models) {
    if (s_debug.lines)
        models->Append(s_debug.lines);
}

void MapVisAddDebugTexture(MapModelList* models) {
    if (!s_debug.overlay)
        return;
    // The square's unit corners go to the top-left corner of the view, just past the near
    // plane: (0, 0) top left, x to the right, y down.
    float origin[3], right[3], down[3], farOrigin[3], farRight[3], farDown[3];
    // The square covers screen x from -1 to -0.5 and y from 1 down to 0.5.
    const float x0 = -1.0f, y0 = 1.0f, side = 0.5f;
    GrTransScreenToWorld(origin, x0, y0, 0.0f);
    GrTransScreenToWorld(farOrigin, x0, y0, 1.0f);
    GrTransScreenToWorld(right, x0 + side, y0, 0.0f);
    GrTransScreenToWorld(farRight, x0 + side, y0, 1.0f);
    GrTransScreenToWorld(down, x0, y0 - side, 0.0f);
    GrTransScreenToWorld(farDown, x0, y0 - side, 1.0f);
    constexpr float kAhead = 0.001f;
    float o[3], ax[3], ay[3];
    for (int i = 0; i < 3; ++i) {
        // Each corner is moved a thousandth of the way from its near point to its far point. The
        // axes are then taken relative to the moved origin.
        o[i] = origin[i] + (farOrigin[i] - origin[i]) * kAhead;
        ax[i] = right[i] + (farRight[i] - right[i]) * kAhead - o[i];
        ay[i] = down[i] + (farDown[i] - down[i]) * kAhead - o[i];
    }
    // Maps a model point (u, v) to o + u * ax + v * ay, so (1, 0) lands on the right corner. The z
    // column may be zero because the rectangle is flat.
    const float row0[4] = {ax[0], ay[0], 0.0f, o[0]}, row1[4] = {ax[1], ay[1], 0.0f, o[1]},
                row2[4] = {ax[2], ay[2], 0.0f, o[2]};
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrTransMultiply(GR_TRANSFORM_WORLD, row0, row1, row2);
    GrModelSetWorldTransform(s_debug.overlay, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
    // Listed after the scene's models took their frustum: this one takes the current camera's.
    GrModelCaptureFrustum(s_debug.overlay);
    models->Append(s_debug.overlay);
}

// DEBUG_CX x DEBUG_CY pixels in RGB565, top row first, as left by the last MapVisDebugUpdate.
const uint16_t* MapVisGetDebugImage() {
    return s_debug.image;
}

// Three vertices per edge and 36 per box. The next MapVisDebugUpdate refills the list, so the
// pointer should not be kept across it.
const MapVisDebugVertex* MapVisGetDebugLines(uint32_t colour, uint32_t* count) {
    ASSERTMSG(colour < kDebugColours, "colour < kDebugColours");
    *count = s_debug.vertices[colour].Count();
    return s_debug.vertices[colour].Ptr();
}

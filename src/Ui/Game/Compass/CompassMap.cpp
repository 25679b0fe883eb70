/*
 * Draws the ground under the compass as a textured disc whose picture is a square DXT1 buffer used
 * as a ring in both directions. CompassMapUpdate works out the window of map texels around the
 * centre and, when that leaves the filled window, fills only the missing strips and makes a new
 * texture. FillRect picks the source of a strip (the map's own minimap picture, chunks of the
 * world map, or the fallback picture) and Copy moves whole blocks into the ring. The texture
 * transform then moves and turns the picture on the disc, so the disc itself stays put.
 */
#include "Ui/Game/Compass/CompassMap.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstApi.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Game/Compass/CompassInt.h"
#include "Ui/Game/Map/GmMapWorld.h"
#include "Ui/UiArt.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A DXT1 block packs 4 x 4 texels into 8 bytes. Copying goes by whole blocks, so rectangle edges
// and source offsets have to be multiples of 4.
constexpr uint32_t BLOCK_BYTES = 8, N_BLOCKS = COMPASS_MAP_N / 4;
constexpr uint32_t DISC_LAYER = 4, DISC_SEGMENTS = 16, DISC_COLOR = 0xFF000000;
constexpr uint32_t MAP_OP = 0, MAP_LAYER_FLAGS = GR_TEXFLAG_TRANSFORM, MAP_MATERIAL_FLAGS = 0x20003E0;
constexpr int32_t MAP_TEX_TRANSFORM = 0;
// Texel coordinates are held well inside 64 bits whatever the centre (a far centre only
// means ground outside the map).
constexpr double TEXEL_LIMIT = 1 << 24;

bool IsPowerOfTwo(uint32_t v) {
    return v && !(v & (v - 1));
}

void DefaultMapRect(float rect[4]) {
    CompassGetMapRect(rect);
}
const CompassMapOps DEFAULT_OPS = {DefaultMapRect,        CompassGetMapRecord, MissionCliGetMap, MissionCliGetMapRegion,
                                   ConstWorldMapGetChunkFile, GrImageReadFile};
// Never null, as CompassMapSetOps turns null into the defaults.
const CompassMapOps* s_ops = &DEFAULT_OPS;

// A DXT1 picture addressed by texel: blocks of a source of w x h texels.
struct Source {
    const uint8_t* blocks;
    uint32_t w, h;  // texels
    // Coordinates wrap, negative ones too: with w = 256, x = -4 becomes 252 and so column 63. The
    // lower limit of 1 and the last modulo keep pictures narrower than a block, or not a multiple
    // of 4 wide, within their blocks.
    const uint8_t* Block(int64_t x, int64_t y) const {
        const uint32_t bw = std::max(1u, w / 4), bh = std::max(1u, h / 4);
        const auto sx = static_cast<uint32_t>(((x % w) + w) % w) / 4 % bw;
        const auto sy = static_cast<uint32_t>(((y % h) + h) % h) / 4 % bh;
        return blocks + (static_cast<size_t>(sy) * bw + sx) * BLOCK_BYTES;
    }
};

// Half open, in map texels: x counts from the map's x0 edge, y from its y1 edge downwards.
struct Rect {
    int64_t x0, y0, x1, y1;
    bool Empty() const { return x0 >= x1 || y0 >= y1; }
};

// One cached piece of the world map. The index -1 marks an unused slot; a valid index with null
// bits records a chunk that could not be loaded.
struct Chunk {
    void** bits = nullptr;
    int64_t cx = -1, cy = -1;
    uint32_t stamp = 0;
};

// Integer division truncates towards zero, so negative values need their own branch: FloorTo(-5,
// 4) is -8, where plain division would give -4.
int64_t FloorTo(int64_t v, int64_t step) {
    return v >= 0 ? v / step * step : -((-v + step - 1) / step) * step;
}
int64_t CeilTo(int64_t v, int64_t step) {
    return -FloorTo(-v, step);
}
// Callers round, floor or ceil first, so the truncation loses nothing.
int64_t Texel(double v) {
    return MathTruncSaturate<int64_t>(std::clamp(v, -TEXEL_LIMIT, TEXEL_LIMIT));
}

}  // namespace

struct CompassMap {
    // Null until the first update with a finite centre.
    void** buffer = nullptr;
    Chunk cache[COMPASS_MAP_CACHE];
    void** minimap = nullptr;
    // Set before the read, so a picture that fails to load is not tried again at each fill.
    bool minimapRead = false;
    Coord2u minimapDims{};
    Coord2u imageDims{COMPASS_MAP_CHUNK, COMPASS_MAP_CHUNK};
    float mapRect[4] = {};
    int64_t bounds[2] = {};  // W, H in map texels
    // The window whose texels the buffer holds; empty at first, which makes the first update fill
    // everything it needs.
    Rect filled{0, 0, 0, 0};
    uint32_t fills = 0, blocksCopied = 0, chunkLoads = 0;
    uint32_t world = 0;
    void** fallback = nullptr;
    uint8_t fallbackBlock[BLOCK_BYTES];
    Coord2u fallbackDims{1, 1};
    HGrModel disc = nullptr;
    HGrTexture texture = nullptr;
    FrameRect rect{};
};

const CompassMapOps* CompassMapDefaultOps() {
    return &DEFAULT_OPS;
}

void CompassMapSetOps(const CompassMapOps* ops) {
    s_ops = ops ? ops : &DEFAULT_OPS;
}

// On success the caller owns *bits and frees it with GrImageFree. On failure *bits is left alone,
// though dims may have been written.
bool CompassMapReadDxt1(const char16_t* path, void*** bits, Coord2u* dims) {
    void** read = nullptr;
    uint32_t* palette = nullptr;
    uint32_t format = 0, levels = 0;
    if (!path || !s_ops->readImage(path, &read, &palette, &format, dims, &levels))
        return false;
    if (format == GR_FORMAT_DXT1) {
        *bits = read;
        return true;
    }
    // The conversion yields whole blocks, so a side of 130 (remainder 2) is refused. Pictures
    // already in DXT1 returned above without this test.
    if (dims->x % 4 || dims->y % 4 || !dims->x || !dims->y) {
        GrImageFree(read);
        return false;
    }
    LogMsgAnsi(LOG_TYPE_PERF, "Converting world minimap texture to DXT1.\n");
    *bits = GrImageAlloc(GR_FORMAT_DXT1, *dims, 1, nullptr);
    GrImageBltAll(*bits, nullptr, GR_FORMAT_DXT1, read, palette, format, *dims, 1, 0);
    GrImageFree(read);
    return true;
}

namespace {

// Texels COMPASS_MAP_N apart share a block, which lets the window move without shifting what is
// already there.
uint8_t* BufferBlock(CompassMap* m, int64_t x, int64_t y) {
    const auto bx = static_cast<uint32_t>(((x % COMPASS_MAP_N) + COMPASS_MAP_N) % COMPASS_MAP_N) / 4;
    const auto by = static_cast<uint32_t>(((y % COMPASS_MAP_N) + COMPASS_MAP_N) % COMPASS_MAP_N) / 4;
    return static_cast<uint8_t*>(m->buffer[0]) + (static_cast<size_t>(by) * N_BLOCKS + bx) * BLOCK_BYTES;
}

// Copies the blocks of rect (map texels) from the source, read at (x + dx, y + dy). Along a
// row both sides' texel columns wrap as x steps by 4, so they are stepped instead of taken
// modulo per block (the divisions were most of a move's time).
void Copy(CompassMap* m, const Rect& r, const Source& source, int64_t dx, int64_t dy) {
    // An empty height needs no test, as the row loop then does not run; a reversed width would
    // still change blocksCopied once per row.
    if (r.x0 >= r.x1)
        return;
    const uint32_t w = source.w, bw = std::max(1u, w / 4);
    const int64_t n = COMPASS_MAP_N;
    for (int64_t y = r.y0; y < r.y1; y += 4) {
        uint8_t* row = BufferBlock(m, 0, y);
        const uint8_t* from = source.Block(0, y + dy);  // the row's first block
        auto to = static_cast<uint32_t>(((r.x0 % n) + n) % n);
        auto at = static_cast<uint32_t>((((r.x0 + dx) % w) + w) % w);
        for (int64_t x = r.x0; x < r.x1; x += 4) {
            uint32_t column = at / 4;
            // Happens when w is not a multiple of 4: for w = 6 there is one block, and at = 4
            // gives column 1, which wraps to 0.
            if (column >= bw)
                column %= bw;
            memcpy(row + static_cast<size_t>(to / 4) * BLOCK_BYTES, from + static_cast<size_t>(column) * BLOCK_BYTES,
                   BLOCK_BYTES);
            to = (to + 4) % COMPASS_MAP_N;
            at += 4;
            // A modulo, not a subtraction, because one step can pass a small picture several
            // times: for w = 1, at goes from 4 to 0.
            if (at >= w)
                at %= w;
        }
        m->blocksCopied += static_cast<uint32_t>((r.x1 - r.x0 + 3) / 4);
    }
}

void Fallback(CompassMap* m, const Rect& r) {
    if (r.Empty())
        return;
    const Source source{m->fallback ? static_cast<const uint8_t*>(m->fallback[0]) : m->fallbackBlock,
                        m->fallbackDims.x, m->fallbackDims.y};
    // Zero offsets tie the pattern to map texels, so strips filled at different times join without
    // a seam.
    Copy(m, r, source, 0, 0);
}

// Returns the blocks of a chunk, loading it on a miss, or null if it has none. A hit does not
// renew the stamp, so the slot loaded in the earliest fill is replaced first. Unused slots have
// stamp 0 and fills is at least 1 by now, so they go before loaded ones.
const uint8_t* ChunkBlocks(CompassMap* m, int64_t cx, int64_t cy) {
    Chunk* slot = &m->cache[0];
    for (Chunk& c : m->cache) {
        if (c.cx == cx && c.cy == cy)
            return c.bits ? static_cast<const uint8_t*>(c.bits[0]) : nullptr;
        if (c.stamp < slot->stamp)
            slot = &c;
    }
    // The slot takes the new index before the read, so a failed chunk stays known as such and is
    // not read again until its slot is reused.
    GrImageFree(slot->bits);
    *slot = Chunk{nullptr, cx, cy, m->fills};
    ++m->chunkLoads;
    const char16_t* file = s_ops->chunkFile(m->world, static_cast<uint32_t>(cx), static_cast<uint32_t>(cy));
    if (!CompassMapReadDxt1(file, &slot->bits, &m->imageDims))
        return nullptr;
    // Copy addresses a chunk as a square of this fixed side; a smaller picture would be read past
    // its end.
    if (m->imageDims.x != COMPASS_MAP_CHUNK || m->imageDims.y != COMPASS_MAP_CHUNK) {
        LogMsgAnsi(LOG_TYPE_ERROR, "CompassMap (chunk %lld, %lld): m_imageDims == CONST_WORLD_CHUNK_SIZE",
                   static_cast<long long>(cx), static_cast<long long>(cy));
        GrImageFree(slot->bits);
        slot->bits = nullptr;
        return nullptr;
    }
    return static_cast<const uint8_t*>(slot->bits[0]);
}

void FillFromChunks(CompassMap* m, const Rect& r, const ConstMissionRec& rec) {
    const uint32_t first = s_ops->mapKind() == MISSION_MAP_OUTPOST ? GM_MAP_WORD_OUTPOST_RECT : GM_MAP_WORD_GAME_RECT;
    const uint32_t* world = &rec.word[first];
    // Equal x edges mean the record has no area on the world map.
    if (world[0] == world[2]) {
        Fallback(m, r);
        return;
    }
    // The four words are joined by OR, so one test finds an edge that is not on a block boundary;
    // 6, for example, leaves 2.
    if ((world[0] | world[1] | world[2] | world[3]) & 3) {
        LogMsgAnsi(LOG_TYPE_ERROR, "CompassMap (map %u): (worldTexRect.x0 & 3) == 0", MissionCliGetMapId());
        Fallback(m, r);
        return;
    }
    const int64_t ox = world[0], oy = world[1];
    const int64_t side = COMPASS_MAP_CHUNK;
    // World texel = map texel + (ox, oy). If the side were 256 and ox 512, columns 0 to 300 would
    // take chunk 2 for 0 to 256 and chunk 3 for 256 to 300.
    for (int64_t cy = FloorTo(r.y0 + oy, side) / side; cy * side < r.y1 + oy; ++cy)
        for (int64_t cx = FloorTo(r.x0 + ox, side) / side; cx * side < r.x1 + ox; ++cx) {
            const Rect part{std::max(r.x0, cx * side - ox), std::max(r.y0, cy * side - oy),
                            std::min(r.x1, (cx + 1) * side - ox), std::min(r.y1, (cy + 1) * side - oy)};
            // Negative indices must not reach ChunkBlocks, where -1 would match an unused slot.
            // The pointer is used at once, since a later miss may free the chunk behind it.
            const uint8_t* blocks = cx >= 0 && cy >= 0 ? ChunkBlocks(m, cx, cy) : nullptr;
            if (blocks)
                Copy(m, part, Source{blocks, COMPASS_MAP_CHUNK, COMPASS_MAP_CHUNK}, ox, oy);
            else
                Fallback(m, part);
        }
}

void FillRect(CompassMap* m, const Rect& r) {
    // The map's bounds, widened to whole blocks.
    const int64_t w = CeilTo(m->bounds[0], 4), h = CeilTo(m->bounds[1], 4);
    const Rect clipped{std::max<int64_t>(r.x0, 0), std::max<int64_t>(r.y0, 0), std::min(r.x1, w), std::min(r.y1, h)};
    // Without this return the strips below could leave r: rows 100 to 200 on a map 50 high clip to
    // y0 = 100, y1 = 50, and the second strip would start at 50.
    if (clipped.Empty()) {
        Fallback(m, r);
        return;
    }
    // Four strips surround the clipped part, the first two over the full width and the others only
    // between them. Fallback ignores the empty ones.
    Fallback(m, {r.x0, r.y0, r.x1, clipped.y0});
    Fallback(m, {r.x0, clipped.y1, r.x1, r.y1});
    Fallback(m, {r.x0, clipped.y0, clipped.x0, clipped.y1});
    Fallback(m, {clipped.x1, clipped.y0, r.x1, clipped.y1});
    const ConstMissionRec* rec = s_ops->mapRecord();
    if (!rec) {
        Fallback(m, clipped);
        return;
    }
    // A minimap picture of the map's own takes precedence over the world chunks, and if it cannot
    // be read the fallback is used, not the chunks.
    if (const uint32_t image = rec->word[GM_MAP_WORD_MINIMAP]) {
        if (!m->minimapRead) {
            m->minimapRead = true;
            if (!CompassMapReadDxt1(UiArtName(image), &m->minimap, &m->minimapDims))
                m->minimap = nullptr;
        }
        if (!m->minimap)
            Fallback(m, clipped);
        else
            Copy(m, clipped, Source{static_cast<const uint8_t*>(m->minimap[0]), m->minimapDims.x, m->minimapDims.y},
                 0, 0);
        return;
    }
    FillFromChunks(m, clipped, *rec);
}

// Called after a fill, once all strips are in the buffer. The map keeps its texture reference
// until the next call or CompassMapDestroy, while the material reference is given up as soon as
// the model has it.
void SetTexture(CompassMap* m) {
    HandleCloseSafe(m->texture);
    m->texture =
        GrTextureCreate(m->buffer, GR_FORMAT_DXT1, Coord2u{COMPASS_MAP_N, COMPASS_MAP_N}, 1, GR_TEXTURE_NO_MIPS);
    HGrMaterial material = GrMaterialCreate(1, &m->texture, &MAP_OP, &MAP_LAYER_FLAGS, nullptr, &MAP_TEX_TRANSFORM,
                                            MAP_MATERIAL_FLAGS, 0);
    GrModelSetMaterial(m->disc, material);
    HandleClose(material);
}

}  // namespace

CompassMap* CompassMapCreate(const FrameRect& rect) {
    auto* m = new CompassMap;
    m->world = s_ops->region();
    memset(m->fallbackBlock, 0xFF, sizeof m->fallbackBlock);
    Coord2u dims{};
    void** fallback = nullptr;
    if (CompassMapReadDxt1(UiArtName(COMPASS_MAP_FALLBACK_ART), &fallback, &dims)) {
        // This also refuses a side of 0, by which Source::Block would divide. Without a picture
        // the single fallbackBlock serves as a 1 x 1 source.
        if (IsPowerOfTwo(dims.x) && IsPowerOfTwo(dims.y)) {
            m->fallback = fallback;
            m->fallbackDims = dims;
        } else {
            GrImageFree(fallback);
        }
    }
    HGrMaterial black = GrMaterialCreateSolid(DISC_COLOR);
    // Built around the origin for a layer of side 1; CompassMapPlace scales it to the real one. It
    // stays black until the first fill gives it a texture.
    m->disc = GrBuildModelDisc(Coord3f{0, 0, 0}, COMPASS_RADIUS, DISC_SEGMENTS, 0, black);
    HandleClose(black);
    GrModelSetLayer(m->disc, COMPASS_MODEL_LAYER);
    CompassMapPlace(m, rect);
    return m;
}

void CompassMapPlace(CompassMap* m, const FrameRect& rect) {
    m->rect = rect;
    const float centre[3] = {(rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2, 0};
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    // The centre comes before the scale so that it is not scaled itself. For the rectangle (0, 20,
    // 200, 220) the disc sits at (100, 120) with radius 0.40625 * 200 = 81.25.
    GrTransTranslate(GR_TRANSFORM_WORLD, centre);
    GrTransScaleUniform(GR_TRANSFORM_WORLD, CompassSide(rect));
    GrModelSetWorldTransform(m->disc, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
}

void CompassMapAddContent(CompassMap* m, FrameId frameId) {
    FrameAddContentModels(frameId, 1, &m->disc, DISC_LAYER);
}

void CompassMapUpdate(CompassMap* m, Coord2f c, Coord2f rotation) {
    // The disc keeps its last picture and transform.
    if (!std::isfinite(c.x) || !std::isfinite(c.y))
        return;
    if (!m->buffer) {
        m->buffer = GrImageAlloc(GR_FORMAT_DXT1, Coord2u{COMPASS_MAP_N, COMPASS_MAP_N}, 1, nullptr);
        memset(m->buffer[0], 0, static_cast<size_t>(N_BLOCKS) * N_BLOCKS * BLOCK_BYTES);
        // Read once and kept for the life of the object, so another map needs a new CompassMap.
        s_ops->mapRect(m->mapRect);
        m->bounds[0] = Texel(std::round((m->mapRect[2] - m->mapRect[0]) / COMPASS_MAP_TEXEL));
        m->bounds[1] = Texel(std::round((m->mapRect[3] - m->mapRect[1]) / COMPASS_MAP_TEXEL));
    }
    const double x = c.x - m->mapRect[0], y = m->mapRect[3] - c.y;
    const int64_t step = COMPASS_MAP_STEP;
    // The visible range, widened to multiples of the step so that small moves need no fill: with a
    // step of 32, edges -5 and 70 become -32 and 96. The result must not be wider or higher than
    // COMPASS_MAP_N, or its two ends would overwrite each other in the ring.
    const Rect need{FloorTo(Texel(std::floor((x - COMPASS_RANGE) / COMPASS_MAP_TEXEL)), step),
                    FloorTo(Texel(std::floor((y - COMPASS_RANGE) / COMPASS_MAP_TEXEL)), step),
                    CeilTo(Texel(std::ceil((x + COMPASS_RANGE) / COMPASS_MAP_TEXEL)), step),
                    CeilTo(Texel(std::ceil((y + COMPASS_RANGE) / COMPASS_MAP_TEXEL)), step)};
    const Rect& f = m->filled;
    if (!(need.x0 >= f.x0 && need.y0 >= f.y0 && need.x1 <= f.x1 && need.y1 <= f.y1)) {
        ++m->fills;
        m->blocksCopied = 0;
        // Rows above and below the old window are filled over the full width. From (0, 0, 64, 64)
        // to (32, 32, 96, 96), this gives (32, 64, 96, 96), and the side strip below adds (64, 32,
        // 96, 64).
        if (need.y0 < f.y0)
            FillRect(m, {need.x0, need.y0, need.x1, std::min(need.y1, f.y0)});
        if (need.y1 > f.y1)
            FillRect(m, {need.x0, std::max(need.y0, f.y1), need.x1, need.y1});
        // Only the rows both windows share still need side strips; if they share none, the strips
        // above have covered the whole window.
        const int64_t ys = std::max(need.y0, f.y0), ye = std::min(need.y1, f.y1);
        if (ys < ye) {
            if (need.x0 < f.x0)
                FillRect(m, {need.x0, ys, std::min(need.x1, f.x0), ye});
            if (need.x1 > f.x1)
                FillRect(m, {std::max(need.x0, f.x1), ys, need.x1, ye});
        }
        // Not the union of both windows: texels outside the new one may have been overwritten in
        // the ring.
        m->filled = need;
        SetTexture(m);
    }
    // Disc texture coordinates (cos t, sin t) reach 4500 world units at the rim; texture v
    // grows away from the map's far edge.
    constexpr float SPAN = COMPASS_MAP_N * COMPASS_MAP_TEXEL;
    const float k = COMPASS_RANGE / SPAN;
    // The same turn as in CompassToWorld, with v negated. Turned by (0, 1), the right rim reads at
    // x / SPAN + k and the top at y / SPAN - k. The offsets are not reduced to 0..1, so the
    // texture has to repeat as the ring does.
    const float row0[4] = {rotation.y * k, rotation.x * k, 0, static_cast<float>(x) / SPAN};
    const float row1[4] = {rotation.x * k, -rotation.y * k, 0, static_cast<float>(y) / SPAN};
    const float row2[4] = {0, 0, 1, 0};
    GrTransPush(GR_TRANSFORM_TEXTURE);
    GrTransIdentity(GR_TRANSFORM_TEXTURE);
    GrTransMultiply(GR_TRANSFORM_TEXTURE, row0, row1, row2);
    GrModelSetTextureTransform(m->disc, 0);
    GrTransPop(GR_TRANSFORM_TEXTURE, 1);
}

void CompassMapGetStats(const CompassMap* m, CompassMapStats* out) {
    out->fills = m->fills;
    out->blocksCopied = m->blocksCopied;
    out->chunkLoads = m->chunkLoads;
    const int64_t w[4] = {m->filled.x0, m->filled.y0, m->filled.x1, m->filled.y1};
    for (int i = 0; i < 4; ++i)
        out->window[i] = static_cast<int32_t>(w[i]);
}

// The pointer stays the map's own, and later updates write to the same memory.
const uint8_t* CompassMapGetBlocks(const CompassMap* m) {
    return m->buffer ? static_cast<const uint8_t*>(m->buffer[0]) : nullptr;
}

HGrModel CompassMapGetModel(const CompassMap* m) {
    return m->disc;
}

void CompassMapDestroy(CompassMap* m) {
    GrImageFree(m->buffer);
    GrImageFree(m->minimap);
    GrImageFree(m->fallback);
    for (Chunk& c : m->cache)
        GrImageFree(c.bits);
    // The texture is null if no fill took place, hence the safe close; the disc exists from
    // CompassMapCreate on.
    HandleCloseSafe(m->texture);
    HandleClose(m->disc);
    delete m;
}

/*
 * Draws the world map as stacked layers: parchment, satellite picture, streamed detail chunks,
 * frontier, tiled and scrolling overlays, trail, edge fade and a marker. The constructor builds
 * the models from the world's constant row. SetViewRect picks the visible chunks, and Update
 * loads, fades in and expires them. Draw queues the models in batches, renders them, and leaves
 * behind the marker choice, marker alpha and view transforms that DrawMarker reads, so DrawMarker
 * has to follow Draw. Exploration becomes vertex values on chunks and DXT3 alpha on the satellite,
 * and OnExploredChanged rewrites both. Map y grows downward and model y upward, so y is negated
 * where geometry is made.
 */
#include "Ui/Game/Map/GmMapView.h"

#include "AgentView/AvFootprint.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliMap.h"
#include "Const/ConstApi.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTexMod.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Ui/Game/Map/GmMapHelpers.h"
#include "Ui/Services/UiConstRows.h"
#include "Ui/UiArt.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace {

// Adapts the device call to the two-argument render entry of the ops table.
void DefaultRender(uint32_t count, const HGrModel* models) {
    GrDeviceRenderModels(nullptr, count, models, 0);
}

// The initialiser is positional, so its order has to match the struct: exploration dims,
// exploration bits, trail grid, render.
const GmMapViewOps kDefaultOps = {CharCliGetExploredMapDims, CharCliGetExploredMapBits, AvFootprintGetGrid,
                                  DefaultRender};
const GmMapViewOps* s_gmMapViewOps = &kDefaultOps;

// Infinity in both coordinates marks a position that is not set; see HasPosition.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr uint32_t kLayerWord = 3610;
constexpr uint32_t kTileWord = 410;
constexpr uint32_t kTrailWord = 402;
constexpr uint32_t kMarkerWord = 2458;
constexpr uint32_t kOverlayLayer = 6;
constexpr uint32_t kDxt3BlockBytes = 16;
// Room for 256 cell quads: 4 * 256 = 1024 vertices and 6 * 256 = 1536 indices.
constexpr uint32_t kFogVertices = 1024, kFogIndices = 1536;
constexpr float kChunkMargin = 128.0f;
constexpr float kTexelMargin = 16.0f;
// Distance from the player, in map pixels, inside which DrawMarker fades the marker out.
constexpr float kMarkerNear = 36.0f;
// A trail past this many marks would overflow the dynaset's 16-bit indices.
constexpr uint32_t kMaxTrailPoints = 65536 / 4;

// Fog vertex: position, the picture's coordinates, then a second pair that carries the explored
// value into the ramp texture.
struct Vertex7 {
    float x, y, z, u0, v0, u1, v1;
};

// Both coordinates must be infinite, of either sign, to count as unset; a point with one finite
// coordinate still has a position.
bool HasPosition(const Coord2f& p) {
    return !(std::isinf(p.x) && std::isinf(p.y));
}

// Column in the low half, row in the high half, so distinct chunks get distinct keys: chunk (3, 2)
// gives 0x200000003.
uint64_t ChunkKey(uint32_t x, uint32_t y) {
    return uint64_t{x} | uint64_t{y} << 32;
}

// Floors and saturates but does not cut to eight bits. Callers therefore pass 255 times factors
// from 0 to 1, since a larger result would spill out of its byte in the colour.
uint32_t Byte(float value) {
    return MathTruncSaturate<uint32_t>(std::floor(value));
}

// White with the given alpha, so the texture's colour is unchanged: 128 gives 0x80FFFFFF.
uint32_t AlphaColour(uint32_t alpha) {
    return alpha << 24 | 0xFFFFFF;
}

// The same value in alpha, red, green and blue, so the colour fades along with the alpha: 128
// gives 0x80808080. Needs g of at most 255, or the bytes carry into each other.
uint32_t GreyColour(uint32_t g) {
    return g * 0x01010101u;
}

// Texture transform slot: identity, translate, scale.
void SetTexTransform(HGrModel model, uint32_t slot, const float translate[3], const float scale[3]) {
    // The matrix is built on a pushed stack level and popped after the model has been given it, so
    // the caller's texture transform is left as it was.
    GrTransPush(GR_TRANSFORM_TEXTURE);
    GrTransIdentity(GR_TRANSFORM_TEXTURE);
    GrTransTranslate(GR_TRANSFORM_TEXTURE, translate);
    GrTransScale(GR_TRANSFORM_TEXTURE, scale);
    GrModelSetTextureTransform(model, slot);
    GrTransPop(GR_TRANSFORM_TEXTURE, 1);
}

// Moves the texture along a diagonal, u backward and v forward: at speed 0.01, 50 seconds give an
// offset of (-0.5, 0.5).
void SetScrollTransform(HGrModel model, uint32_t slot, float time, float speed, float scale) {
    const float t[3] = {time * -speed, time * speed, 0}, s[3] = {scale, scale, scale};
    SetTexTransform(model, slot, t, s);
}

// The texture handle stays the caller's to close; the satellite tiles rely on this, because they
// write to their textures later.
HGrMaterial LayerMaterial(HGrTexture texture, uint32_t op, uint32_t word, uint32_t sortOrder,
                          const int32_t* texArray = nullptr) {
    return GrMaterialCreate(1, &texture, &op, &word, texArray, nullptr, GM_MAP_MATERIAL_FLAGS, sortOrder);
}

// Closes its own texture handle once the material exists; the returned material is the caller's to
// close.
HGrMaterial FileMaterial(uint32_t fileId, uint32_t op, uint32_t word, uint32_t sortOrder,
                         const int32_t* texArray = nullptr) {
    HGrTexture texture = GrTextureCreateFromFile(UiArtName(fileId), 16);
    HGrMaterial material = LayerMaterial(texture, op, word, sortOrder, texArray);
    HandleClose(texture);
    return material;
}

// Saturates to 64 bits, so an extreme rectangle can be clamped to the map afterwards without an
// out-of-range conversion.
int64_t Floor64(float v) {
    return MathTruncSaturate<int64_t>(std::floor(static_cast<double>(v)));
}
int64_t Ceil64(float v) {
    return MathTruncSaturate<int64_t>(std::ceil(static_cast<double>(v)));
}

}  // namespace

const GmMapViewOps* GmMapViewGetOps() {
    return s_gmMapViewOps;
}

// Null restores the default table. The pointer is kept, not a copy, so a replacement table has to
// outlive its use here.
void GmMapViewSetOps(const GmMapViewOps* ops) {
    s_gmMapViewOps = ops ? ops : &kDefaultOps;
}

// ---- Exploration ----

uint32_t GmMapGetExploredNeighbours(const CBitArray* bits, Coord2u dims, int32_t cellX, int32_t cellY) {
    // The result holds the 3 x 3 cells around the given one, bit 3 * row + col, which makes bit 4
    // the cell itself. A missing or empty grid reads as wholly unexplored.
    if (!bits || !bits->Count())
        return 0;
    uint32_t n = 0;
    // The whole 3 x 3 square must lie in the grid for the fast path, because a three-bit read at a
    // row's edge would pick up cells of the adjacent row. The sums are 64-bit so that the largest
    // cell index cannot overflow.
    if (cellX >= 1 && cellY >= 1 && int64_t{cellX} + 1 < dims.x && int64_t{cellY} + 1 < dims.y) {
        // Inside the grid each row's three bits are one read across at most two words;
        // words past the array's end read as unexplored, as single bits do.
        const uint32_t words = bits->Count();
        for (uint32_t row = 0; row < 3; ++row) {
            // Bit number of the row's left cell. With dims.x = 100 and cell (31, 1), row 0 starts
            // at bit 30: word 0 supplies bits 30 and 31, the next word supplies bit 32, and the
            // shift by 30 brings the three down to bits 0 to 2.
            const uint64_t first = (static_cast<uint64_t>(cellY) + row - 1) * dims.x + static_cast<uint64_t>(cellX) - 1;
            const uint64_t word = first / 32;
            const uint64_t low = word < words ? (*bits)[static_cast<uint32_t>(word)] : 0;
            const uint64_t high = word + 1 < words ? (*bits)[static_cast<uint32_t>(word + 1)] : 0;
            n |= static_cast<uint32_t>(((low | high << 32) >> (first % 32)) & 7) << (3 * row);
        }
        return n;
    }
    // At the border the cells are tested one at a time, and those outside the grid leave their bit
    // 0, so the map's rim fades as if unexplored ground lay beyond it.
    for (int32_t row = 0; row < 3; ++row)
        for (int32_t col = 0; col < 3; ++col) {
            const int64_t x = int64_t{cellX} + col - 1, y = int64_t{cellY} + row - 1;
            if (x < 0 || y < 0 || x >= dims.x || y >= dims.y)
                continue;
            const uint64_t bit = static_cast<uint64_t>(y) * dims.x + static_cast<uint64_t>(x);
            // Count is in 32-bit words, so this keeps an array shorter than the dims from being
            // read past its end.
            if (bit / 32 < bits->Count() && ((*bits)[static_cast<uint32_t>(bit / 32)] >> (bit % 32) & 1))
                n |= 1u << (3 * row + col);
        }
    return n;
}

// Each corner averages the four cells that meet there; the order is top left, top right, bottom
// left, bottom right. Cells sharing a corner average the same four bits, so the fog joins without
// steps. With bits 0, 1, 3 and 4 set (n = 27) the corners are 1, 0.5, 0.5 and 0.25.
void GmMapCornerValues(uint32_t n, float out[4]) {
    auto b = [n](int i) { return static_cast<float>(n >> i & 1); };
    out[0] = (b(0) + b(1) + b(3) + b(4)) / 4;
    out[1] = (b(1) + b(2) + b(4) + b(5)) / 4;
    out[2] = (b(3) + b(4) + b(6) + b(7)) / 4;
    out[3] = (b(4) + b(5) + b(7) + b(8)) / 4;
}

namespace {

// Packs sixteen 4-bit alphas, first texel in the lowest bits, as the alpha half of a DXT3 block.
// With just the centre explored each corner is 0.25, and 0.25 * 15 = 3.75 floors to 3, giving
// 0x3333333333333333.
uint64_t BlockAlphaOf(uint32_t neighbours) {
    if (!neighbours)
        return 0;
    float c[4];
    GmMapCornerValues(neighbours, c);
    uint64_t alpha = 0;
    for (uint32_t row = 0; row < 4; ++row) {
        // The steps are 0, 0.25, 0.5 and 0.75 and stop short of the far corner, which is the first
        // texel of the next block.
        const float t = static_cast<float>(row) * 0.25f;
        const float left = c[0] + (c[2] - c[0]) * t, right = c[1] + (c[3] - c[1]) * t;
        for (uint32_t col = 0; col < 4; ++col) {
            const float value = left + (right - left) * (static_cast<float>(col) * 0.25f);
            alpha |= uint64_t{MathFloorToUnsigned(value * 15)} << (4 * (row * 4 + col));
        }
    }
    return alpha;
}

}  // namespace

uint64_t GmMapBlockAlpha(uint32_t neighbours) {
    // Only the nine neighbour bits count, so every block there can be is worked out once:
    // a patch asks for tens of thousands.
    static const std::array<uint64_t, 512> s_blocks = [] {
        std::array<uint64_t, 512> blocks{};
        for (uint32_t n = 0; n < 512; ++n)
            blocks[n] = BlockAlphaOf(n);
        return blocks;
    }();
    // The mask drops whatever lies above the nine neighbour bits, so the index stays within the
    // table.
    return s_blocks[neighbours & 511];
}

// Builds one quad per cell of a chunk. chunkX and chunkY are the chunk's corner in map pixels,
// while origin is the same corner in exploration cells. The returned geoset is the caller's to
// close.
HGrGeoset GmMapBuildFogGeoset(float chunkX, float chunkY, const CBitArray* bits, Coord2u dims, Coord2u origin) {
    TArray<Vertex7> vertices;
    TArray<uint16_t> indices;
    vertices.Grow(kFogVertices, 0);
    indices.Grow(kFogIndices, 0);
    const float side = GM_MAP_CELL_PIXELS, cells = static_cast<float>(GM_MAP_CHUNK_CELLS);
    for (uint32_t r = 0; r < GM_MAP_CHUNK_CELLS; ++r)
        for (uint32_t c = 0; c < GM_MAP_CHUNK_CELLS; ++c) {
            float v[4];
            GmMapCornerValues(GmMapGetExploredNeighbours(bits, dims, static_cast<int32_t>(origin.x + c),
                                                         static_cast<int32_t>(origin.y + r)),
                              v);
            // Map rows run down while model y runs up, hence the negated y here and y - side for
            // the lower edge.
            const float x = chunkX + side * static_cast<float>(c), y = -(chunkY + side * static_cast<float>(r));
            const float u0 = static_cast<float>(c) / cells, u1 = static_cast<float>(c + 1) / cells;
            const float v0 = static_cast<float>(r) / cells, v1 = static_cast<float>(r + 1) / cells;
            // Four vertices per cell with no sharing, so 256 cells end at index 1023, well within
            // 16 bits.
            const auto base = static_cast<uint16_t>(vertices.Count());
            // The corner's explored value goes into both coordinates of the second pair, so the
            // ramp is read along its diagonal.
            vertices.Append({x, y, 0, u0, v0, v[0], v[0]});
            vertices.Append({x + side, y, 0, u1, v0, v[1], v[1]});
            vertices.Append({x, y - side, 0, u0, v1, v[2], v[2]});
            vertices.Append({x + side, y - side, 0, u1, v1, v[3], v[3]});
            const uint16_t quad[6] = {base, static_cast<uint16_t>(base + 3), static_cast<uint16_t>(base + 2),
                                      base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 3)};
            indices.AppendRun(quad, 6);
        }
    return GrGeosetCreate(vertices.Count(), GM_MAP_FOG_FVF, vertices.Ptr(), indices.Count(), indices.Ptr(), 0);
}

// The rect is left, low y, right, high y in model space. v is 0 at the high edge, which puts the
// picture's first row at the top. The material stays the caller's, and so does the returned model.
HGrModel GmMapBuildRectModel(const float rect[4], HGrMaterial material, float u, float v) {
    const float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    const GmMapVertex5 vertices[4] = {{x0, y0, 0, 0, v}, {x0, y1, 0, 0, 0}, {x1, y0, 0, u, v}, {x1, y1, 0, u, 0}};
    static constexpr uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset geoset = GrGeosetCreate(4, GM_MAP_FVF_TEX1, vertices, 6, kIndices, 0);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    GmMapSetIdentityWorld(model);
    return model;
}

// ---- Construction ----

CGmMapView::CGmMapView(uint32_t world, uint32_t flags)
    : m_chunks(offsetof(GmMapChunk, hashLink)), m_flags(flags), m_frontier(static_cast<int32_t>(world)),
      m_world(world) {
    ASSERTMSG(world < WORLDS, "world < WORLDS");
    // Both lists link chunks through the same listLink member, so a chunk can be on one of them at
    // a time: first pending, then fading.
    ListInit48(&m_fading, offsetof(GmMapChunk, listLink));
    ListInit48(&m_pending, offsetof(GmMapChunk, listLink));
    m_ramp = GrTextureCreateFromFile(UiArtName(GM_MAP_ART_RAMP), 16);
    // Markers start unset, with no model; the models are made further down, once the marker
    // material exists.
    for (GmMapMarker& m : m_markers)
        m = {{kInfinity, kInfinity}, 0, nullptr};

    const uint32_t* w = UiConstRowsGet()->world(world)->word;
    m_chunkCX = w[1];
    m_chunkCY = w[2];
    m_parchmentCX = w[3];
    m_parchmentCY = w[4];
    const uint32_t parchmentSize = w[5];
    m_satelliteCX = w[6];
    m_satelliteCY = w[7];
    // Gives the mosaic 64 texels per chunk across: 32 chunks over 4 tiles make 32 * 64 / 4 = 512
    // texels a tile. UpdateSatelliteAlpha compares the resulting mosaic width with the exploration
    // grid.
    m_satelliteSize = m_chunkCX * 64 / m_satelliteCX;
    // The row stores left, top, right, bottom with y down. Negating y swaps top and bottom, which
    // keeps element 1 below element 3.
    const float worldBounds[4] = {static_cast<float>(w[8]), -static_cast<float>(w[11]), static_cast<float>(w[10]),
                                  -static_cast<float>(w[9])};
    std::copy_n(worldBounds, 4, m_worldBounds);
    std::copy_n(worldBounds, 4, m_bounds);
    std::copy_n(worldBounds, 4, m_frameRect);

    const float width = static_cast<float>(m_chunkCX) * GM_MAP_CHUNK_PIXELS;
    const float height = static_cast<float>(m_chunkCY) * GM_MAP_CHUNK_PIXELS;
    const float layerRect[4] = {0, -height, width, 0};
    // v spans the height-to-width ratio, so a texture repeats at the same size both ways on a
    // world that is not square.
    const float extentV = static_cast<float>(m_chunkCY) / static_cast<float>(m_chunkCX);
    if (m_flags & GM_MAP_VIEW_ANIMATED) {
        const HGrTexture textures[2] = {GrTextureCreateFromFile(UiArtName(GM_MAP_ART_LAYER_A0), 16),
                                        GrTextureCreateFromFile(UiArtName(GM_MAP_ART_LAYER_A1), 16)};
        // Both stages read coordinate set 0 but have their own transform slots, 0 and 1, which
        // lets Update scroll the two textures at different speeds.
        const uint32_t ops[2] = {7, 7}, words[2] = {kLayerWord, kLayerWord};
        const int32_t arrays[2] = {0, 0}, transforms[2] = {0, 1};
        HGrMaterial material = GrMaterialCreate(2, textures, ops, words, arrays, transforms, GM_MAP_MATERIAL_FLAGS, 0);
        for (HGrTexture t : textures)
            HandleClose(t);
        m_layerA = GmMapBuildRectModel(layerRect, material, 1, extentV);
        HandleClose(material);
        material = FileMaterial(GM_MAP_ART_LAYER_B, 15, kLayerWord, 0);
        m_layerB = GmMapBuildRectModel(layerRect, material, 1, extentV);
        HandleClose(material);
    }
    HGrMaterial tiled = FileMaterial(GM_MAP_ART_TILED, 15, kLayerWord, 0);
    m_tiled = GmMapBuildRectModel(layerRect, tiled, 1, extentV);
    HandleClose(tiled);
    // Repeats follow the shorter side at one per 192 map pixels: a shorter side of 6144 gives a
    // scale of 32.
    const float tiledScale = static_cast<float>(std::min(m_chunkCX, m_chunkCY)) * GM_MAP_CHUNK_PIXELS / 192.0f;
    const float zero[3] = {0, 0, 0}, tiledScale3[3] = {tiledScale, tiledScale, tiledScale};
    SetTexTransform(m_tiled, 0, zero, tiledScale3);

    // Reads the parchment counts, the bounds and the frame rect, so it has to come after they are
    // set.
    BuildEdgeFade();

    // Parchment: shared border texels join the tiles without a seam.
    TArray<HGrMaterial> materials;
    // Row by row, the order in which the tile grid is given its materials; a tile without a file
    // becomes opaque black.
    for (uint32_t j = 0; j < m_parchmentCY; ++j)
        for (uint32_t i = 0; i < m_parchmentCX; ++i) {
            const char16_t* path = ConstWorldMapGetParchmentFile(world, i, j);
            HGrTexture texture = path ? GrTextureCreateFromFile(path, 0x30) : GrTextureCreateSolid(0xFF000000);
            materials.Append(LayerMaterial(texture, 7, kTileWord, 0));
            HandleClose(texture);
        }
    m_parchment =
        GmMapBuildTileGrid(layerRect, m_parchmentCX, m_parchmentCY, parchmentSize, parchmentSize, true, materials.Ptr());
    // A new model has no world placement: without one both mosaics drew nowhere.
    GmMapSetIdentityWorld(m_parchment);
    // The model now holds the materials, so these handles can go. The list is then emptied because
    // the satellite tiles reuse it.
    for (HGrMaterial m : materials)
        HandleClose(m);
    materials.Grow(0, 0);

    // Satellite: the picture's colour, the exploration as its alpha.
    const Coord2u tileDims{m_satelliteSize, m_satelliteSize};
    for (uint32_t j = 0; j < m_satelliteCY; ++j)
        for (uint32_t i = 0; i < m_satelliteCX; ++i) {
            HGrTexture texture = GrTextureCreateEmpty(GR_FORMAT_DXT3, tileDims, 1, 0x170);
            if (const char16_t* path = ConstWorldMapGetSatelliteFile(world, i, j)) {
                HGrTexture picture = GrTextureCreateFromFile(path, 2);
                const uint32_t at[2] = {0, 0};
                // The picture goes in before the alpha. The later alpha pass preserves the colour,
                // but this whole copy is not told to preserve anything.
                GrTextureBltWhole(texture, at, picture, 0);
                HandleClose(picture);
            }
            // These handles stay open until the destructor, because exploration changes write into
            // the textures. UpdateSatelliteAlpha finds a tile at row * m_satelliteCX + column, so
            // the append order matters.
            m_satelliteTextures.Append(texture);
            materials.Append(LayerMaterial(texture, 7, kTileWord, 0));
        }
    UpdateSatelliteAlpha(0, 0, int64_t{m_satelliteCX} * m_satelliteSize, int64_t{m_satelliteCY} * m_satelliteSize);
    m_satellite = GmMapBuildTileGrid(layerRect, m_satelliteCX, m_satelliteCY, m_satelliteSize, m_satelliteSize, false,
                                     materials.Ptr());
    GmMapSetIdentityWorld(m_satellite);
    for (HGrMaterial m : materials)
        HandleClose(m);

    m_frontier.GetFrontierModels(&m_frontierModels);

    HGrMaterial trail = FileMaterial(GM_MAP_ART_TRAIL, 7, kTrailWord, 15);
    // The dynaset takes the place of a geoset in the model and is also kept by itself, so
    // BuildTrail can rewrite it in place.
    m_trail = GrDynasetCreate(GM_MAP_FVF_TEX1, 0);
    m_trailModel = GrModelCreate(1, &m_trail, &trail, nullptr, nullptr);
    HandleClose(trail);
    GrModelSetLayer(m_trailModel, kOverlayLayer);
    GmMapSetIdentityWorld(m_trailModel);

    const int32_t markerArray = 0;
    HGrMaterial marker = FileMaterial(GM_MAP_ART_MARKER, 7, kMarkerWord, 0, &markerArray);
    // A unit square around the origin, so DrawMarker can rotate it about its centre and scale it
    // directly to its size in map pixels.
    const float square[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
    const float one[3] = {1, 1, 1};
    for (GmMapMarker& m : m_markers) {
        m.model = GrBuildModelRect(square, 0, 1, marker);
        GrModelSetVisible(m.model, 0);
        GrModelSetLayer(m.model, kOverlayLayer);
        SetTexTransform(m.model, 0, zero, one);
    }
    HandleClose(marker);

    // The boundary list keeps a leading 0, so batch i runs from entry i to entry i + 1.
    m_batchEnds.Append(0);
    // Gives the animated layers their first texture transforms before anything is drawn.
    Update(0);
}

CGmMapView::~CGmMapView() {
    for (HGrModel m : {m_layerA, m_layerB, m_tiled, m_edgeFade})
        HandleCloseSafe(m);
    for (uint32_t i = m_frontierModels.Count(); i-- > 0;)
        HandleClose(m_frontierModels[i]);
    HandleCloseSafe(m_parchment);
    HandleCloseSafe(m_trailModel);
    HandleCloseSafe(m_trail);
    for (GmMapMarker& m : m_markers)
        HandleCloseSafe(m.model);
    for (HGrTexture t : m_satelliteTextures)
        HandleClose(t);
    HandleCloseSafe(m_satellite);
    GrImageFree(m_patchImage);
    // DestroyChunk unlinks the chunk from the table and its list, so the head is read afresh each
    // time, and the lists and table are torn down after the chunks.
    while (GmMapChunk* c = m_chunks.Head())
        DestroyChunk(c);
    HandleCloseSafe(m_ramp);
    m_fading.UnlinkAll();
    m_pending.UnlinkAll();
    HashTableDestroy(&m_chunks);
}

// ---- Chunks ----

const GmMapChunk* CGmMapView::FindChunk(uint32_t x, uint32_t y) const {
    // Null when the chunk was not requested or has expired. A chunk that is found may still have
    // no model, either because its file is loading or because it could not be used.
    return m_chunks.FindQword(ChunkKey(x, y));
}

uint32_t CGmMapView::ChunkCount() const {
    uint32_t n = 0;
    for (const GmMapChunk* c = m_chunks.Head(); c; c = m_chunks.Next(c))
        ++n;
    return n;
}

// Unlinks the chunk from the hash table and from its list before the delete; otherwise both would
// keep pointers to freed memory.
void CGmMapView::DestroyChunk(GmMapChunk* chunk) {
    HandleCloseSafe(chunk->file);
    HandleCloseSafe(chunk->model);
    m_chunks.Unlink(chunk);
    ListUnlink(&chunk->listLink);
    delete chunk;
}

// Stamps the visible chunks as used and creates records for the missing ones. It runs from
// SetViewRect when the view moves and from Update each frame.
void CGmMapView::RefreshChunks() {
    for (uint32_t row = 0; row < m_visible[1]; ++row)
        for (uint32_t col = 0; col < m_visible[0]; ++col) {
            // The first visible chunk can be negative when the view reaches past the map, so the
            // sum is signed and 64-bit, and cells off the world are skipped.
            const int64_t cx = int64_t{m_firstVisible[0]} + col, cy = int64_t{m_firstVisible[1]} + row;
            if (cx < 0 || cy < 0 || cx >= m_chunkCX || cy >= m_chunkCY)
                continue;
            const auto x = static_cast<uint32_t>(cx), y = static_cast<uint32_t>(cy);
            if (GmMapChunk* c = m_chunks.FindQword(ChunkKey(x, y))) {
                c->lastUsed = m_time;
                continue;
            }
            // Zero means the device refused the chunk material, so no new chunks are requested;
            // existing ones were already stamped above.
            if (!m_materialFlags)
                continue;
            // The record is added even if no file exists for the chunk, which saves looking up the
            // path again on each refresh. Without a file it is not queued and never gets a model.
            auto* c = new GmMapChunk{ChunkKey(x, y), {}, x, y, GM_MAP_CHUNK_FADE_IN, nullptr, m_time, {}, nullptr};
            m_chunks.Add(c, HashKeyQword(c->key));
            if (const char16_t* path = ConstWorldMapGetChunkFile(m_world, x, y))
                c->file = FileOpen(path, FILE_OPEN_READ, nullptr);
            if (c->file)
                m_pending.LinkTail(c);
        }
}

HGrModel CGmMapView::ChunkModel(const GmMapChunk* chunk, HGrMaterial material) const {
    // Uses the exploration as it is now, so a chunk that loads late needs no earlier change
    // replayed.
    HGrGeoset geoset = GmMapBuildFogGeoset(
        static_cast<float>(chunk->x) * GM_MAP_CHUNK_PIXELS, static_cast<float>(chunk->y) * GM_MAP_CHUNK_PIXELS,
        s_gmMapViewOps->exploredBits(), s_gmMapViewOps->exploredDims(),
        {chunk->x * GM_MAP_CHUNK_CELLS, chunk->y * GM_MAP_CHUNK_CELLS});
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    GmMapSetIdentityWorld(model);
    return model;
}

// True means the chunk is done with, whether or not it got a model, and can leave the pending
// list; false means try again later. Callers test chunk->model to tell success from failure.
bool CGmMapView::LoadChunk(GmMapChunk* chunk) {
    ASSERTMSG(!chunk->model, "!chunk->model");
    ASSERTMSG(chunk->file, "chunk->file");
    if (!m_materialFlags || !FileIsLoaded(chunk->file))
        return false;
    uint32_t bytes = 0;
    const void* data = FileLock(chunk->file, &bytes);
    void** bits = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims{};
    // Data that cannot be read closes the file and leaves the model null. The record stays in the
    // table, so the load is not repeated until the chunk has expired and been requested again.
    if (!data || !GrImageReadMemory(bytes, data, &bits, nullptr, &format, &dims, &levels)) {
        if (data)
            FileUnlock(chunk->file, data);
        HandleClose(chunk->file);
        chunk->file = nullptr;
        return true;
    }
    HGrTexture texture = GrTextureCreate(bits, format, dims, levels, 0x21);
    // One pass with two stages: the chunk's picture on coordinate set 0 and the shared ramp on set
    // 1, where the fog vertices keep their explored value.
    const uint32_t bufferOp = 7, stageCount = 2, inputs[2] = {9, 0x202}, colorOp[2] = {0, 0}, alphaOp[2] = {0x10, 0xD},
                   texFlags[2] = {384, 384};
    const int32_t texArray[2] = {0, 1}, texTransform[2] = {-1, -1};
    const HGrTexture textures[2] = {texture, m_ramp};
    HGrMaterial material = GrMaterialCreatePasses(1, &bufferOp, &stageCount, 2, inputs, textures, colorOp, alphaOp,
                                                  texFlags, texArray, texTransform, GM_MAP_MATERIAL_FLAGS, 0);
    HandleClose(texture);
    // 1 means not yet tested, 2 accepted, 0 refused. The first chunk to load tests the material
    // for the rest; a missing device counts as a refusal and leaves this chunk without a model.
    if (m_materialFlags == 1) {
        if (!GrDeviceIsCreated() || !GrDeviceValidateMaterial(nullptr, material)) {
            m_materialFlags = 0;
            HandleClose(material);
            FileUnlock(chunk->file, data);
            return true;
        }
        m_materialFlags = 2;
    }
    chunk->model = ChunkModel(chunk, material);
    HandleClose(material);
    FileUnlock(chunk->file, data);
    return true;
}

// ---- Per frame ----

void CGmMapView::Update(float elapsed) {
    m_time += elapsed;
    // Stops after the first chunk that finishes, so at most one is built per call. The break also
    // keeps the loop from stepping on from a node that was just unlinked.
    for (GmMapChunk* c = m_pending.Head(); c; c = m_pending.Next(c))
        if (LoadChunk(c)) {
            // Has to leave the pending list before joining the fading one, since both use the same
            // link.
            m_pending.UnlinkNode(c);
            if (c->model)
                m_fading.LinkTail(c);
            break;
        }
    for (GmMapChunk* c = m_fading.Head(); c;) {
        // The successor is read first because unlinking the node would lose it.
        GmMapChunk* next = m_fading.Next(c);
        c->fadeIn -= elapsed;
        if (c->fadeIn <= 0)
            m_fading.UnlinkNode(c);
        c = next;
    }
    // Must come before the expiry loop: visible chunks get the current time here, so those
    // destroyed below have been out of view for the whole expiry time.
    RefreshChunks();
    for (GmMapChunk* c = m_chunks.Head(); c;) {
        GmMapChunk* next = m_chunks.Next(c);
        if (m_time - c->lastUsed >= GM_MAP_CHUNK_EXPIRY)
            DestroyChunk(c);
        c = next;
    }
    if (m_flags & GM_MAP_VIEW_ANIMATED) {
        // Scales the scroll pattern with the shorter side of the world; a side of 6144 map pixels
        // gives 1.
        const float k = static_cast<float>(std::min(m_chunkCX, m_chunkCY)) * GM_MAP_CHUNK_PIXELS / 6144.0f;
        SetScrollTransform(m_layerA, 0, m_time, 0.01f, k);
        SetScrollTransform(m_layerB, 0, m_time, 0.01f, 3 * k);
        SetScrollTransform(m_layerA, 1, m_time, 0.005f, 1.5f * k);
    }
    GmMapMarker& spinner = m_markers[1];
    if (HasPosition(spinner.position)) {
        constexpr float kTurn = 2 * std::numbers::pi_v<float>;
        // Marker 1 makes one full turn in 16 seconds. The single correction keeps the angle from
        // going negative for frames shorter than a turn.
        spinner.angle -= elapsed * kTurn / 16;
        if (spinner.angle < 0)
            spinner.angle += kTurn;
    }
}

// Takes the view in map pixels with y down. The chunk counts are worked out again when the size
// changes by more than 0.01, the first visible chunk on each call.
void CGmMapView::SetViewRect(const float rect[4]) {
    const float width = rect[2] - rect[0], height = rect[3] - rect[1];
    if (std::fabs(width - m_lastViewSize[0]) > 0.01f || std::fabs(height - m_lastViewSize[1]) > 0.01f) {
        m_lastViewSize[0] = width;
        m_lastViewSize[1] = height;
        // The extra chunk covers a view that does not start on a chunk edge: one 2.5 chunks wide
        // starting at 0.9 reaches 3.4 and touches chunks 0 to 3, and ceil(2.5) + 1 = 4.
        m_visible[0] = MathCeilToUnsigned(std::max(0.0f, width / GM_MAP_CHUNK_PIXELS)) + 1;
        m_visible[1] = MathCeilToUnsigned(std::max(0.0f, height / GM_MAP_CHUNK_PIXELS)) + 1;
    }
    std::copy_n(rect, 4, m_viewRect);
    // Floor, not truncation, so a view starting just left of the map begins at chunk -1 and not at
    // 0.
    m_firstVisible[0] = MathTruncSaturate<int32_t>(std::floor(rect[0] / GM_MAP_CHUNK_PIXELS));
    m_firstVisible[1] = MathTruncSaturate<int32_t>(std::floor(rect[1] / GM_MAP_CHUNK_PIXELS));
    RefreshChunks();
}

// The colour is set on the model, not on the queue entry, and rendering waits until the end of
// Draw, so a model can have just one colour per Draw.
void CGmMapView::Add(HGrModel model, uint32_t colour) {
    GrModelSetColor(model, colour);
    m_drawList.Append(model);
}

void CGmMapView::Draw() {
    // Comes first because it may rewrite the trail's vertices and decides whether the trail is
    // queued below.
    BuildTrail();
    const float width = m_viewRect[2] - m_viewRect[0], height = m_viewRect[3] - m_viewRect[1];
    GrTransIdentity(GR_TRANSFORM_VIEW);
    // Moves the view's bottom left corner to the origin. For a view of 100, 200 to 500, 500 the
    // offset is (-100, 500): map point (100, 500), at model y -500, lands on (0, 0), and (500,
    // 200) lands on (400, 300).
    const float offset[3] = {-m_viewRect[0], m_viewRect[1] + height, 0};
    GrTransTranslate(GR_TRANSFORM_VIEW, offset);
    GrTransIdentity(GR_TRANSFORM_PROJECTION);
    const float screen[4] = {0, 0, width, height};
    GrTransOrtho(GR_TRANSFORM_PROJECTION, screen, 1.0f);

    const float tr = m_transparency, z = m_zoomFade;
    const uint32_t a = Byte(tr * 255);
    GrModelSetColor(m_parchment, AlphaColour(a));
    // Queues the satellite at share f. At full share nothing lies beneath it yet, so the parchment
    // goes first; otherwise the chunk branch has queued it already. It also hands marker 1 and its
    // alpha to DrawMarker.
    auto satellitePass = [&](float f) {
        if (f == 1.0f) {
            m_drawList.Append(m_parchment);
            EndBatch();
        }
        const uint32_t b = Byte(tr * 255 * f);
        Add(m_satellite, AlphaColour(b));
        EndBatch();
        m_markerToDraw = 1;
        m_markerAlpha = b;
    };
    // Zoom fade 0 shows the satellite without chunks, 1 the chunks without the satellite, and
    // values between show the satellite over the chunks.
    if (z == 0) {
        satellitePass(1.0f);
    } else {
        // The fourth root brings the chunks in early: at z = 0.0625 they already have half their
        // alpha, while the satellite still has 0.9375.
        const float f = std::sqrt(std::sqrt(z));
        m_drawList.Append(m_parchment);
        for (uint32_t row = 0; row < m_visible[1]; ++row)
            for (uint32_t col = 0; col < m_visible[0]; ++col) {
                const int64_t cx = int64_t{m_firstVisible[0]} + col, cy = int64_t{m_firstVisible[1]} + row;
                if (cx < 0 || cy < 0 || cx >= m_chunkCX || cy >= m_chunkCY)
                    continue;
                const GmMapChunk* c = FindChunk(static_cast<uint32_t>(cx), static_cast<uint32_t>(cy));
                // A chunk that has not loaded is left out, and the parchment shows in its place.
                if (!c || !c->model)
                    continue;
                float alpha = f * tr;
                if (c->fadeIn > 0)
                    alpha *= 1 - 4 * c->fadeIn;
                Add(c->model, AlphaColour(Byte(alpha * 255)));
            }
        EndBatch();
        // Marker 0 is preferred when it has a position. The satellite pass below overwrites this
        // with marker 1, so marker 0 is drawn just at full zoom fade.
        m_markerToDraw = HasPosition(m_markers[0].position) ? 0 : 1;
        m_markerAlpha = Byte(tr * 255 * f) & 0xFF;
        if (z < 1)
            satellitePass(1 - z);
    }
    for (HGrModel m : m_frontierModels)
        Add(m, AlphaColour(a));
    EndBatch();
    // The overlays scale with zoom fade as well as transparency, so they are black and transparent
    // at z = 0.
    const uint32_t g = Byte(z * 255 * tr);
    Add(m_tiled, GreyColour(g));
    EndBatch();
    if (m_flags & GM_MAP_VIEW_ANIMATED) {
        // Layer A is at full strength up to z = 0.75 and gone from 0.95; at 0.85 the factor is
        // 0.5.
        const float c = std::clamp(1 - (z - 0.75f) / 0.2f, 0.0f, 1.0f);
        Add(m_layerB, GreyColour(g));
        Add(m_layerA, AlphaColour(Byte(c * 255 * tr)));
    }
    // No trail yet (a new map, or nothing walked): its empty vertex set draws nothing and
    // the renderer refuses it.
    if (m_showTrail && m_trailPoints.Count())
        Add(m_trailModel, GreyColour(g));
    // Queued last so that it lies over the other layers.
    Add(m_edgeFade, GreyColour(a));
    EndBatch();

    // Needs the view and projection set at the top of this method to be still current.
    GrModelCaptureFrustumArray(m_drawList.Count(), m_drawList.Ptr());
    // One render call per batch, in queue order, which keeps later layers on top; empty batches
    // are skipped.
    for (uint32_t i = 0; i + 1 < m_batchEnds.Count(); ++i) {
        const uint32_t from = m_batchEnds[i], to = m_batchEnds[i + 1];
        if (to > from)
            s_gmMapViewOps->render(to - from, m_drawList.Ptr() + from);
    }
    // Leaves the queue empty and the boundary list with its leading 0 for the next Draw.
    m_drawList.Grow(0, 0);
    m_batchEnds.Grow(0, 0);
    m_batchEnds.Append(0);
}

void CGmMapView::DrawMarker() {
    // An index above 1 means no marker has been chosen.
    if (m_markerToDraw > 1)
        return;
    GmMapMarker& m = m_markers[m_markerToDraw];
    if (!HasPosition(m.position))
        return;
    // Sets the world transform alone and relies on the view and projection that Draw left in
    // place.
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    const float at[3] = {m.position.x, -m.position.y, 0}, axis[3] = {0, 0, -1};
    GrTransTranslate(GR_TRANSFORM_WORLD, at);
    // Scales the unit square to 24 map pixels times the marker scale.
    GrTransScaleUniform(GR_TRANSFORM_WORLD, m_markerScale * 24);
    GrTransRotate(GR_TRANSFORM_WORLD, m.angle, axis);
    GrModelSetWorldTransform(m.model, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
    const float dx = m.position.x - m_player.x, dy = m.position.y - m_player.y;
    const float d2 = dx * dx + dy * dy;
    // At full zoom fade the marker dims as the player nears it: 18 pixels away with alpha 255
    // gives 18 * 255 / 36, floored to 127. The result replaces m_markerAlpha, which Draw sets
    // again, so a second call without a Draw would dim it twice.
    if (m_zoomFade == 1.0f && d2 <= kMarkerNear * kMarkerNear)
        m_markerAlpha = Byte(MathSqrt(d2) * static_cast<float>(m_markerAlpha) / kMarkerNear);
    GrModelSetColor(m.model, AlphaColour(m_markerAlpha));
    GrModelCaptureFrustum(m.model);
    s_gmMapViewOps->render(1, &m.model);
}

// ---- Settings ----

void CGmMapView::SetMapRect(const uint32_t rect[4]) {
    // Kept for later: SetMarkers takes the area's centre from it and BuildTrail the corner its
    // grid starts from.
    std::copy_n(rect, 4, m_mapRect);
}

void CGmMapView::SetTransparency(float transparency) {
    ASSERTMSG(transparency >= 0.0f && transparency <= 1.0f, "m_transparency >= 0.0f && m_transparency <= 1.0f");
    m_transparency = transparency;
}

// 0 selects the satellite picture, 1 the detail chunks; Draw blends between them.
void CGmMapView::SetZoomFade(float amount) {
    ASSERTMSG(amount >= 0.0f && amount <= 1.0f, "amount >= 0.0f && amount <= 1.0f");
    m_zoomFade = amount;
}

void CGmMapView::SetMarkers(int32_t id, const Coord2f& p0, const Coord2f& p1) {
    // The id and positions are stored so that SetPlayerPosition can apply them again.
    m_markerId = id;
    m_markers[0].position = p0;
    m_markers[1].position = p1;
    m_markers[0].angle = 0;
    // Marker 0 gets a direction when it has a position and the map rect is not empty; otherwise
    // its angle stays 0.
    const bool p0None = std::isinf(p0.x) && p0.x > 0 && std::isinf(p0.y) && p0.y > 0;
    if (!p0None && m_mapRect[0] < m_mapRect[2] && m_mapRect[1] < m_mapRect[3]) {
        const float cx = (static_cast<float>(m_mapRect[0]) + static_cast<float>(m_mapRect[2])) / 2;
        const float cy = (static_cast<float>(m_mapRect[1]) + static_cast<float>(m_mapRect[3])) / 2;
        // t points from the area's centre to the marker and d from the player to it. t is used
        // unless the two are more than 90 degrees apart, when the player's own direction wins.
        const Coord2f t{p0.x - cx, p0.y - cy}, d{p0.x - m_player.x, p0.y - m_player.y};
        const Coord2f dir = t.x * d.x + t.y * d.y < 0 ? d : t;
        // y is negated to turn the downward map axis upward: a marker straight above the centre, t
        // = (0, -50), gives 90 degrees.
        m_markers[0].angle = std::atan2(-dir.y, dir.x);
    }
    const float one[3] = {1, 1, 1};
    for (uint32_t i = 0; i < 2; ++i) {
        GmMapMarker& m = m_markers[i];
        const bool shown = std::isfinite(m.position.x) || std::isfinite(m.position.y);
        GrModelSetVisible(m.model, shown ? 1 : 0);
        if (shown) {
            // The two markers share one texture: the scale shows half its width, and the offset
            // gives marker 0 a different part from marker 1.
            const float half[3] = {i == 0 ? 0.5f : 0.0f, 0, 0}, scale[3] = {0.5f, 1, 1};
            SetTexTransform(m.model, 0, half, scale);
        } else {
            const float zero[3] = {0, 0, 0};
            SetTexTransform(m.model, 0, zero, one);
        }
    }
}

void CGmMapView::ClearMarkers() {
    SetMarkers(-1, {kInfinity, kInfinity}, {kInfinity, kInfinity});
}

void CGmMapView::SetPlayerPosition(float x, float y) {
    // (0, 0) stands for a player not placed yet. Marker 0's direction may have been worked out
    // from that, so the first real position applies the markers again; later moves leave the angle
    // alone until the next SetMarkers.
    const bool first = m_player.x == 0 && m_player.y == 0;
    m_player = {x, y};
    if (first)
        SetMarkers(m_markerId, m_markers[0].position, m_markers[1].position);
}

void CGmMapView::RefreshFrontier() {
    // The old handles are closed and the list emptied before the refresh, so Draw does not queue
    // closed models.
    for (uint32_t i = m_frontierModels.Count(); i-- > 0;)
        HandleClose(m_frontierModels[i]);
    m_frontierModels.Grow(0, 0);
    m_frontier.Refresh();
    m_frontier.GetFrontierModels(&m_frontierModels);
}

// ---- Edge fade and bounds ----

void CGmMapView::BuildEdgeFade() {
    // Four pixels for each parchment tile beyond the first along the longer count: 4 tiles inset
    // the fade by 12.
    const float inset = static_cast<float>(std::max(m_parchmentCX, m_parchmentCY) - 1) * 4;
    const float inner[4] = {m_bounds[0] + inset, m_bounds[1] + inset, m_bounds[2] - inset, m_bounds[3] - inset};
    // A strict overlap test: bounds that merely touch the world's edge count as outside it and get
    // the narrow fade of 16 instead of 85.
    const bool overlaps = m_bounds[0] < m_worldBounds[2] && m_worldBounds[0] < m_bounds[2] &&
                          m_bounds[1] < m_worldBounds[3] && m_worldBounds[1] < m_bounds[3];
    const float w = overlaps ? 85.0f : 16.0f;
    // Built once, then updated in place, so the handle Draw uses stays the same.
    if (!m_edgeFade)
        m_edgeFade = GmMapBuildEdgeFade(inner, w, m_frameRect);
    else
        GmMapUpdateEdgeFade(m_edgeFade, inner, w, m_frameRect);
}

// Takes a rect with y down and merges it into the frame, which has y up: 0, 100, 50, 300 covers y
// from -300 to -100. The frame can only grow here; SetBounds resets it.
void CGmMapView::ExtendFrameRect(const float r[4]) {
    const float grown[4] = {std::min(m_frameRect[0], r[0]), std::min(m_frameRect[1], -r[3]),
                            std::max(m_frameRect[2], r[2]), std::max(m_frameRect[3], -r[1])};
    if (std::equal(grown, grown + 4, m_frameRect))
        return;
    std::copy_n(grown, 4, m_frameRect);
    if (m_edgeFade)
        BuildEdgeFade();
}

void CGmMapView::SetBounds(const float r[4]) {
    const float bounds[4] = {r[0], -r[3], r[2], -r[1]};
    // Unchanged bounds return before the frame is reset, so a frame grown by ExtendFrameRect
    // survives a repeated call.
    if (std::equal(bounds, bounds + 4, m_bounds))
        return;
    std::copy_n(bounds, 4, m_bounds);
    std::copy_n(bounds, 4, m_frameRect);
    if (m_edgeFade)
        BuildEdgeFade();
}

// ---- Trail ----

void CGmMapView::BuildTrail() {
    if (!m_showTrail)
        return;
    uint32_t size[2] = {0, 0};
    const uint16_t* grid = s_gmMapViewOps->trailGrid(size);
    if (!grid || !size[0] || !size[1])
        return;
    const float scale = GM_MAP_UNITS_PER_PIXEL / GM_MAP_TRAIL_CELL;
    const float mapX0 = static_cast<float>(m_mapRect[0]), mapY1 = static_cast<float>(m_mapRect[3]);
    // The player's trail cell, with rows counted upward from the map rect's bottom edge. The clamp
    // keeps a player outside the rect on the nearest cell.
    const uint32_t cell[2] = {
        MathTruncSaturate<uint32_t>(std::floor(std::clamp((m_player.x - mapX0) * scale, 0.0f, float(size[0] - 1)))),
        MathTruncSaturate<uint32_t>(std::floor(std::clamp((mapY1 - m_player.y) * scale, 0.0f, float(size[1] - 1))))};
    // The trail is rebuilt when the player enters another cell; until then the earlier marks
    // stand, even if the grid has changed.
    if (cell[0] == m_lastTrailCell[0] && cell[1] == m_lastTrailCell[1])
        return;
    m_lastTrailCell[0] = cell[0];
    m_lastTrailCell[1] = cell[1];
    m_trailPoints.Grow(0, 0);
    for (uint32_t row = 0; row < size[1]; ++row)
        for (uint32_t col = 0; col < size[0] && m_trailPoints.Count() < kMaxTrailPoints; ++col) {
            const uint32_t v = grid[size_t{row} * size[0] + col];
            if (!v)
                continue;
            // A non-zero entry holds the mark's place in its cell: x in the low six bits, y in the
            // next six, in 63rds. 2079 = 32 * 64 + 31 gives x 31/63 and y 32/63. Zero means no
            // mark.
            const float fx = static_cast<float>(v & 63) / 63, fy = static_cast<float>((v >> 6) & 63) / 63;
            m_trailPoints.Append({mapX0 + (static_cast<float>(col) * GM_MAP_TRAIL_CELL + fx * GM_MAP_TRAIL_CELL) /
                                              GM_MAP_UNITS_PER_PIXEL,
                                  mapY1 - (static_cast<float>(row) * GM_MAP_TRAIL_CELL + fy * GM_MAP_TRAIL_CELL) /
                                              GM_MAP_UNITS_PER_PIXEL});
        }
    const uint32_t n = m_trailPoints.Count();
    uint16_t* indices = GrDynasetLockIndices(m_trail, 6 * n);
    auto* vertices = static_cast<GmMapVertex5*>(GrDynasetLockVertices(m_trail, 4 * n));
    for (uint32_t i = 0; i < n; ++i) {
        const float x = m_trailPoints[i].x, y = -m_trailPoints[i].y;
        // Each mark is an 8 x 8 pixel square centred on its point.
        vertices[4 * i + 0] = {x - 4, y - 4, 0, 0, 0};
        vertices[4 * i + 1] = {x + 4, y - 4, 0, 1, 0};
        vertices[4 * i + 2] = {x - 4, y + 4, 0, 0, 1};
        vertices[4 * i + 3] = {x + 4, y + 4, 0, 1, 1};
        // With the cap of 16384 marks the last base is 65532 and its highest index 65535, the
        // largest that 16 bits hold.
        const auto b = static_cast<uint16_t>(4 * i);
        const uint16_t quad[6] = {b, static_cast<uint16_t>(b + 3), static_cast<uint16_t>(b + 2),
                                  b, static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 3)};
        std::memcpy(indices + 6 * i, quad, sizeof quad);
    }
    GrDynasetUnlockIndices(m_trail);
    // The bounds given are the whole world map, so they need not be worked out from the marks.
    const Coord3f low{0, -static_cast<float>(m_chunkCY) * GM_MAP_CHUNK_PIXELS, 0};
    const Coord3f high{static_cast<float>(m_chunkCX) * GM_MAP_CHUNK_PIXELS, 0, 0};
    GrDynasetUnlockVertices(m_trail, &low, &high);
}

// ---- Exploration ----

void CGmMapView::OnExploredChanged(const float rect[4]) {
    // The margin is needed because a cell's fog corners depend on its neighbours, so a change also
    // affects chunks beside the rect. The range is then clamped to the world.
    const int64_t cx0 = std::max<int64_t>(0, Floor64((rect[0] - kChunkMargin) / GM_MAP_CHUNK_PIXELS));
    const int64_t cy0 = std::max<int64_t>(0, Floor64((rect[1] - kChunkMargin) / GM_MAP_CHUNK_PIXELS));
    const int64_t cx1 = std::min<int64_t>(m_chunkCX, Ceil64((rect[2] + kChunkMargin) / GM_MAP_CHUNK_PIXELS));
    const int64_t cy1 = std::min<int64_t>(m_chunkCY, Ceil64((rect[3] + kChunkMargin) / GM_MAP_CHUNK_PIXELS));
    for (int64_t cy = cy0; cy < cy1; ++cy)
        for (int64_t cx = cx0; cx < cx1; ++cx) {
            const GmMapChunk* c = FindChunk(static_cast<uint32_t>(cx), static_cast<uint32_t>(cy));
            // Chunks without a model are skipped; they read the current exploration when their
            // model is built.
            if (!c || !c->model)
                continue;
            HGrGeoset geoset = GmMapBuildFogGeoset(static_cast<float>(c->x) * GM_MAP_CHUNK_PIXELS,
                                                   static_cast<float>(c->y) * GM_MAP_CHUNK_PIXELS,
                                                   s_gmMapViewOps->exploredBits(), s_gmMapViewOps->exploredDims(),
                                                   {c->x * GM_MAP_CHUNK_CELLS, c->y * GM_MAP_CHUNK_CELLS});
            // Swaps the geometry and leaves the material, with its loaded picture, in place.
            GrModelSetSubmodelGeometry(c->model, 0, geoset);
            HandleClose(geoset);
        }
    // Map pixels per satellite texel, used to turn the changed rect into texels before it is
    // widened by 16 texels, or four cells.
    const float s = static_cast<float>(m_chunkCX) * GM_MAP_CHUNK_PIXELS /
                    static_cast<float>(m_satelliteCX * m_satelliteSize);
    UpdateSatelliteAlpha(Floor64(std::max(rect[0] / s - kTexelMargin, 0.0f)),
                         Floor64(std::max(rect[1] / s - kTexelMargin, 0.0f)), Ceil64(rect[2] / s + kTexelMargin),
                         Ceil64(rect[3] / s + kTexelMargin));
}

void CGmMapView::UpdateSatelliteAlpha(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    // Cleared before the size check, so after an early return the list shows that nothing was
    // written.
    m_lastPieces.clear();
    const Coord2u dims = s_gmMapViewOps->exploredDims();
    const uint32_t size = m_satelliteSize;
    const int64_t mosaicW = int64_t{m_satelliteCX} * size, mosaicH = int64_t{m_satelliteCY} * size;
    // The grid is the server's: a size that does not fit the world leaves the alpha alone.
    if (mosaicW != int64_t{dims.x} * DXT_BLOCK_SIZE) {
        LogMsgAnsi(2, "GmMapView: worldMapDims.x == mapDims.x * DXT_BLOCK_SIZE (%u, %u)",
                   static_cast<uint32_t>(mosaicW), dims.x);
        return;
    }
    const CBitArray* bits = s_gmMapViewOps->exploredBits();
    // Rounds the start down to a whole 4-texel block, 13 to 12 for example, because DXT3 can be
    // written just in blocks.
    x0 = std::max<int64_t>(0, x0) & ~int64_t{3};
    y0 = std::max<int64_t>(0, y0) & ~int64_t{3};
    for (uint32_t ty = 0; ty < m_satelliteCY; ++ty)
        for (uint32_t tx = 0; tx < m_satelliteCX; ++tx) {
            const int64_t tileX = int64_t{tx} * size, tileY = int64_t{ty} * size;
            int64_t px0 = std::max(x0, tileX), py0 = std::max(y0, tileY);
            const int64_t px1 = std::min(x1, tileX + size), py1 = std::min(y1, tileY + size);
            if (px0 >= px1 || py0 >= py1)
                continue;
            ASSERTMSG(px0 % DXT_BLOCK_SIZE == 0, "updateRect.x0 % DXT_BLOCK_SIZE == 0");
            ASSERTMSG(py0 % DXT_BLOCK_SIZE == 0, "updateRect.y0 % DXT_BLOCK_SIZE == 0");
            // Rounds a piece up to a power of two between one block and a whole tile: 24 texels
            // become 32.
            const auto fit = [size](int64_t extent) {
                return std::clamp<uint32_t>(std::bit_ceil(static_cast<uint32_t>(extent)), DXT_BLOCK_SIZE, size);
            };
            const uint32_t w = fit(px1 - px0), h = fit(py1 - py0);
            // Rounding up may carry a piece past the mosaic, so it is moved back. With a mosaic
            // 1024 wide and 512-texel tiles, texels 1000 to 1024 become 32 wide and start at 992.
            // As w is at most a tile, the start stays in the last tile.
            px0 = std::min(px0, mosaicW - w);
            py0 = std::min(py0, mosaicH - h);
            // The texture copies the piece, so one block serves every piece of a size in turn.
            if (!m_patchImage || m_patchDims.x != w || m_patchDims.y != h) {
                GrImageFree(m_patchImage);
                m_patchImage = GrImageAlloc(GR_FORMAT_DXT3, {w, h}, 1, nullptr);
                m_patchDims = {w, h};
            }
            void** image = m_patchImage;
            auto* blocks = static_cast<uint8_t*>(image[0]);
            // Every block is written whole: its alpha half, then a zero colour half.
            for (uint32_t br = 0; br < h / 4; ++br)
                for (uint32_t bc = 0; bc < w / 4; ++bc) {
                    // One block covers one exploration cell, so texels divided by 4 give the cell.
                    const int64_t cellX = px0 / 4 + bc, cellY = py0 / 4 + br;
                    // The zero colour half never reaches the picture, because the copy below
                    // preserves the destination's colour.
                    const uint64_t block[2] = {GmMapBlockAlpha(GmMapGetExploredNeighbours(
                                                   bits, dims, static_cast<int32_t>(cellX), static_cast<int32_t>(cellY))),
                                               0};
                    std::memcpy(blocks + (size_t{br} * (w / 4) + bc) * kDxt3BlockBytes, block, sizeof block);
                }
            HGrTexture piece = GrTextureCreate(image, GR_FORMAT_DXT3, {w, h}, 1, 0x32);
            // A piece rounded up past its tile keeps to the tile.
            const uint32_t at[2] = {static_cast<uint32_t>(px0 - tileX), static_cast<uint32_t>(py0 - tileY)};
            // With 512-texel tiles, a piece at 488 that was rounded from 24 to 32 copies 24
            // columns and drops the rest.
            const uint32_t source[4] = {0, 0, std::min<uint32_t>(w, size - at[0]), std::min<uint32_t>(h, size - at[1])};
            GrTextureBlt(m_satelliteTextures[ty * m_satelliteCX + tx], at, piece, source, 0, GR_BLT_PRESERVE_DEST_RGB);
            HandleClose(piece);
            m_lastPieces.push_back({ty * m_satelliteCX + tx, at[0], at[1], source[2], source[3]});
        }
}

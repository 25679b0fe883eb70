// Frame content models and the art texture cache.
#include "Engine/Frame/FrModel.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Hash.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

constexpr uint32_t TEXTURE_FLAGS = 0x30;

// A cached art texture; the name pointer sits in the second word, as string keys must.
struct ArtEntry {
    void* unused = nullptr;
    char16_t* name = nullptr;
    HashLink link;
    HGrTexture texture = nullptr;
};

// Built on first use, and told where the HashLink sits inside ArtEntry, because the table links
// entries through that field.
THashTable<ArtEntry>& Cache() {
    static THashTable<ArtEntry> s_cache(offsetof(ArtEntry, link));
    return s_cache;
}
uint32_t s_artCount;

// Tags, layer and an identity world transform; the model holds the only references.
HGrModel Finish(uint32_t vertexCount, const FrModelVertex* vertices, uint32_t indexCount, const uint16_t* indices,
                HGrMaterial material) {
    // The caller keeps its own reference to the material and closes it itself; only the geoset
    // made here is closed here.
    HGrGeoset geoset = GrGeosetCreate(vertexCount, FR_MODEL_FVF, vertices, indexCount, indices, 0);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    ASSERTMSG(model, "model");
    HandleClose(geoset);
    GrModelSetOwnerTag(model, FR_MODEL_OWNER_TAG);
    GrModelSetLayer(model, FR_MODEL_RENDER_LAYER);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(model, 0);
    return model;
}

FrModelVertex Vertex(float x, float y, float u, float v) {
    return FrModelVertex{x, y, 0, u, v};
}

}  // namespace

// Vertices run bottom left, bottom right, top left, top right, so both triangles wind clockwise
// with y upward. They share the edge from 1 to 2.
const uint16_t FR_MODEL_QUAD_INDICES[6] = {0, 2, 1, 1, 2, 3};

// Two triangles for each of nine cells, 9 * 2 * 3 = 54, tied to the vertex order in kCells:
// vertices 0 to 3 are the corner cell at (x0, y0), and 2, 7, 8, 13 enclose the centre. Neither
// table can change alone.
const uint16_t FR_MODEL_NINE_GRID_INDICES[54] = {
    0, 2,  1,  0,  3,  2,  1,  7,  4,  1,  2,  7,  2,  8,  7,  2,  13, 8,
    3, 13, 2,  3,  12, 13, 4,  6,  5,  4,  7,  6,  7,  9,  6,  7,  8,  9,
    8, 10, 9,  8,  11, 10, 12, 14, 13, 12, 15, 14, 13, 11, 8,  13, 14, 11,
};

// Each triangle repeats its last vertex and so collapses to a line: 0, 1, 1 is the edge from
// vertex 0 to vertex 1.
const uint16_t FR_MODEL_OUTLINE_INDICES[12] = {0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 7, 7};

// The v axis is turned over: y grows upward while v grows down the image, so the y0 vertices take
// uv1.y.
void FrModelQuadVertices(const FrameRect& rect, Coord2f uv0, Coord2f uv1, FrModelVertex out[4]) {
    out[0] = Vertex(rect.x0, rect.y0, uv0.x, uv1.y);
    out[1] = Vertex(rect.x1, rect.y0, uv1.x, uv1.y);
    out[2] = Vertex(rect.x0, rect.y1, uv0.x, uv0.y);
    out[3] = Vertex(rect.x1, rect.y1, uv1.x, uv0.y);
}

// Pulls each side in by half a texel, so that filtering does not blend in neighbouring images.
// With art 256 wide and an image at 64, 32 wide, u runs from 64.5 / 256 to 95.5 / 256. Art
// dimensions must not be 0.
void FrModelArtUv(Coord2f artDims, Coord2f imgPos, Coord2f imgDims, Coord2f* uv0, Coord2f* uv1) {
    float hu = 0.5f / artDims.x, hv = 0.5f / artDims.y;
    uv0->x = imgPos.x / artDims.x + hu;
    uv1->x = (imgPos.x + imgDims.x) / artDims.x - hu;
    uv0->y = imgPos.y / artDims.y + hv;
    uv1->y = (imgPos.y + imgDims.y) / artDims.y - hv;
}

void FrModelNineGridVertices(const FrameRect& rect, const float borders[4], Coord2f artDims, FrModelVertex out[16]) {
    const float x0 = rect.x0, y0 = rect.y0, x1 = rect.x1, y1 = rect.y1;
    const float b0 = borders[0], b1 = borders[1], b2 = borders[2], b3 = borders[3];
    const float W = artDims.x, H = artDims.y;
    const float hu = 0.5f / W, hv = 0.5f / H;

    // Inner columns; borders that do not fit meet at the proportional split point.
    bool mirroredX = x1 < x0;
    float xa = mirroredX ? x0 - b0 : x0 + b0;
    float xb = mirroredX ? x1 + b2 : x1 - b2;
    float ua, ub;
    // When the borders fit, a plain 0 to 1 coordinate is squeezed into hu to 1 - hu: W 64 and b0
    // 16 give 0.25 * 0.984375 + 0.0078125 = 0.25390625.
    if (mirroredX ? xb < xa : xb > xa) {
        ua = (b0 / W) * (1 - 2 * hu) + hu;
        ub = (1 - b2 / W) * (1 - 2 * hu) + hu;
    } else {
        // Borders that do not fit share the width in proportion and show only their outer parts.
        // Borders 20 and 40 on a width of 30 split at x0 + 10, leaving the middle column no width.
        float xs = x0 + (x1 - x0) * b0 / (b0 + b2);
        xa = xb = xs;
        ua = std::fabs(xs - x0) / W;
        ub = 1 - std::fabs(x1 - xs) / W;
    }
    bool mirroredY = y1 < y0;
    float ya = mirroredY ? y0 - b1 : y0 + b1;
    float yb = mirroredY ? y1 + b3 : y1 - b3;
    float va, vb;
    if (mirroredY ? yb < ya : yb > ya) {
        va = (1 - b3 / H) * (1 - 2 * hv) + hv;
        vb = (b1 / H) * (1 - 2 * hv) + hv;
    } else {
        float ys = y0 + (y1 - y0) * b1 / (b1 + b3);
        ya = yb = ys;
        va = 1 - std::fabs(y1 - ys) / H;
        vb = std::fabs(ys - y0) / H;
    }
    const float cx[4] = {x0, xa, xb, x1}, cu[4] = {hu, ua, ub, 1 - hu};
    const float ry[4] = {y0, ya, yb, y1}, rv[4] = {1 - hv, va, vb, hv};
    // (column, row) of each vertex.
    static const uint8_t kCells[16][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 0}, {3, 0}, {3, 1}, {2, 1},
                                          {2, 2}, {3, 2}, {3, 3}, {2, 3}, {0, 2}, {1, 2}, {1, 3}, {0, 3}};
    for (int i = 0; i < 16; ++i)
        out[i] = Vertex(cx[kCells[i][0]], ry[kCells[i][1]], cu[kCells[i][0]], rv[kCells[i][1]]);
}

// The lowest bit sets texel 0: pattern 0x5 colours texels 0 and 2 and leaves the rest 0.
void FrModelOutlineRow(uint32_t color, uint32_t pattern, uint32_t row[32]) {
    for (uint32_t i = 0; i < 32; ++i)
        row[i] = (pattern >> i & 1) ? color : 0;
}

// Here u counts repeats of the 32-texel row, so dashes keep their length at any size: a width of
// 96 gives 0 to 3. Side edges run u along the height, which is why corners are not shared.
void FrModelOutlineVertices(const FrameRect& r, FrModelVertex out[8]) {
    float w = (r.x1 - r.x0) / 32, h = (r.y1 - r.y0) / 32;
    out[0] = Vertex(r.x0, r.y0, 0, 0);
    out[1] = Vertex(r.x1, r.y0, w, 0);
    out[2] = Vertex(r.x0, r.y1, 0, 0);
    out[3] = Vertex(r.x1, r.y1, w, 0);
    out[4] = Vertex(r.x0, r.y0, 0, 0);
    out[5] = Vertex(r.x0, r.y1, h, 0);
    out[6] = Vertex(r.x1, r.y0, 0, 0);
    out[7] = Vertex(r.x1, r.y1, h, 0);
}

// The texture belongs to the cache, so callers must not close the handle. Lookup ignores case, so
// the entry must be added under the case-insensitive hash of the same name.
HGrTexture FrModelGetArtTexture(const char16_t* artFilename) {
    ASSERTMSG(artFilename, "artFilename");
    if (ArtEntry* found = Cache().FindStrI(artFilename)) {
        ASSERTMSG(found->texture, "ptr->texture");
        return found->texture;
    }
    auto* entry = new ArtEntry;
    entry->name = StrDup(artFilename);
    entry->texture = GrTextureCreateFromFile(artFilename, TEXTURE_FLAGS);
    ASSERTMSG(entry->texture, "texture");
    Cache().Add(entry, StrHashI(artFilename, STR_COUNT_ALL));
    ++s_artCount;
    return entry->texture;
}

HGrMaterial FrModelCreateArtMaterial(const char16_t* artFilename, uint32_t operation, uint32_t flags) {
    // Not closed after use, unlike the solid texture in FrModelCreateColorMaterial, since the
    // cache still owns it.
    HGrTexture texture = FrModelGetArtTexture(artFilename);
    // The bits are joined, not summed: callers that already name them (flags 0x12) would
    // otherwise carry into other argument bits and draw nothing.
    uint32_t layerFlags = (flags & 0x100000) ? flags : flags | 0x12;
    uint32_t sort = operation >= 13 ? 12 : 0;
    return GrMaterialCreate(1, &texture, &operation, &layerFlags, nullptr, nullptr, 0x20003e0, sort);
}

HGrMaterial FrModelCreateColorMaterial(uint32_t color, uint32_t textureFlags, uint32_t sortOrder) {
    // Blended (operation 7) with the alpha taken times the model colour's (layer flags
    // 0x12): an opaque load (operation 0) would draw at full strength at any opacity.
    HGrTexture texture = GrTextureCreateSolidEx(color, textureFlags);
    const uint32_t op = 7, layerFlags = 0x12;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, 0x20003e0, sortOrder);
    HandleClose(texture);
    return material;
}

HGrModel FrModelCreateQuad(const FrameRect& rect, Coord2f uv0, Coord2f uv1, HGrMaterial material) {
    FrModelVertex vertices[4];
    FrModelQuadVertices(rect, uv0, uv1, vertices);
    return Finish(4, vertices, 6, FR_MODEL_QUAD_INDICES, material);
}

HGrModel FrModelCreateArtQuad(const FrameRect& rect, const char16_t* artFilename, Coord2f artDims, Coord2f imgPos,
                              Coord2f imgDims, uint32_t operation, uint32_t flags) {
    // With flags 0 the layer flags become 0x180 | 0x12 = 0x192; with 0x100000 set, the 0x12 is not
    // added.
    HGrMaterial material = FrModelCreateArtMaterial(artFilename, operation, flags | 0x180);
    Coord2f uv0, uv1;
    FrModelArtUv(artDims, imgPos, imgDims, &uv0, &uv1);
    HGrModel model = FrModelCreateQuad(rect, uv0, uv1, material);
    HandleClose(material);
    return model;
}

HGrModel FrModelCreateNineGrid(const FrameRect& rect, const float borders[4], const char16_t* artFilename,
                               Coord2f artDims, uint32_t operation, uint32_t flags) {
    HGrMaterial material = FrModelCreateArtMaterial(artFilename, operation, flags | 0x180);
    FrModelVertex vertices[16];
    FrModelNineGridVertices(rect, borders, artDims, vertices);
    HGrModel model = Finish(16, vertices, 54, FR_MODEL_NINE_GRID_INDICES, material);
    HandleClose(material);
    return model;
}

HGrModel FrModelCreateOutline(const FrameRect& rect, uint32_t color, uint32_t pattern) {
    const Coord2u dims{32, 32};
    void** bits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
    auto* pixels = static_cast<uint32_t*>(bits[0]);
    FrModelOutlineRow(color, pattern, pixels);
    // All rows are alike, so the pattern varies only along u and the outline vertices can leave v
    // at 0.
    for (uint32_t y = 1; y < 32; ++y)
        std::memcpy(pixels + 32 * y, pixels, 32 * sizeof(uint32_t));
    HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_ARGB8888, dims, 1, TEXTURE_FLAGS);
    GrImageFree(bits);
    const uint32_t op = 7, layerFlags = 0x400312;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, 0x20003e0, 0);
    HandleClose(texture);
    FrModelVertex vertices[8];
    FrModelOutlineVertices(rect, vertices);
    HGrModel model = Finish(8, vertices, 12, FR_MODEL_OUTLINE_INDICES, material);
    HandleClose(material);
    return model;
}

// Each entry is unlinked before it is freed, so the table does not link to freed memory. The name
// goes through MemFree because StrDup made it. A later request for the same art loads it again.
void FrModelRelease() {
    while (ArtEntry* entry = Cache().Head()) {
        Cache().Unlink(entry);
        HandleClose(entry->texture);
        MemFree(entry->name);
        delete entry;
    }
    s_artCount = 0;
}

uint32_t FrModelGetArtCount() {
    return s_artCount;
}

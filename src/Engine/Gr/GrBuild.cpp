/*
 * Generates vertex and index lists for simple shapes and wraps them as geosets or models, and
 * encodes one colour as a DXT block for textures, cubes and materials. The shape builders end in
 * Make, and the model variants pass the new geoset on to ModelOf, which closes its handle.
 * SolidBlock picks block and format together for both texture kinds, and the material builder
 * layers such a texture. Triangles are wound so that the cross product of their first two edges
 * follows the vertex normal.
 */
#include "Engine/Gr/GrBuild.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/FourCC.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexCube.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Handed to GrGeosetCreate as raw memory, so field order and size must stay in step with
// GR_BUILD_FVF.
struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
};
static_assert(sizeof(Vertex) == 32);

// Indices are 16 bits wide, so callers must keep to 65536 vertices; the casts in the builders
// would wrap silently beyond that.
HGrGeoset Make(const std::vector<Vertex>& vertices, const std::vector<uint16_t>& indices) {
    return GrGeosetCreate(static_cast<uint32_t>(vertices.size()), GR_BUILD_FVF, vertices.data(),
                          static_cast<uint32_t>(indices.size()), indices.data(), 0);
}

// Consumes the geoset handle: it is closed once the model exists, so callers can pass a fresh
// geoset inline and must not use it afterwards. The material handle stays open and remains the
// caller's.
HGrModel ModelOf(HGrGeoset geoset, HGrMaterial material) {
    ASSERTMSG(HandleGetObject(material, FourCC("grmt")), "materialPtr");
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    return model;
}

constexpr float TWO_PI = 6.2831855f;

}  // namespace

HGrGeoset GrBuildBox(const Coord3f& minPoint, const Coord3f& maxPoint) {
    // Equal coordinates pass, so a flat box is allowed; its collapsed sides still get their
    // triangles.
    ASSERT(maxPoint.x >= minPoint.x);
    ASSERT(maxPoint.y >= minPoint.y);
    ASSERT(maxPoint.z >= minPoint.z);
    const Coord3f& m = minPoint;
    const Coord3f& M = maxPoint;
    float cx = (m.x + M.x) / 2, cy = (m.y + M.y) / 2;
    // Corners are repeated because each face needs its own normal: 0-4 and 5-9 are the caps, each
    // a centre and four corners, then come four vertices per side. Around the sides u grows by
    // 0.25 per edge, and the last side ends at 1 rather than 0, so the texture does not run
    // backwards there. v goes from 0.25 at the low edge to 0.75 at the high one.
    const std::vector<Vertex> v = {
        {cx, cy, m.z, 0, 0, -1, 0, 0},
        {m.x, m.y, m.z, 0, 0, -1, 0, 0.25f},      {M.x, m.y, m.z, 0, 0, -1, 0.25f, 0.25f},
        {M.x, M.y, m.z, 0, 0, -1, 0.5f, 0.25f},   {m.x, M.y, m.z, 0, 0, -1, 0.75f, 0.25f},
        {cx, cy, M.z, 0, 0, 1, 0, 1},
        {m.x, m.y, M.z, 0, 0, 1, 0, 0.75f},       {M.x, m.y, M.z, 0, 0, 1, 0.25f, 0.75f},
        {M.x, M.y, M.z, 0, 0, 1, 0.5f, 0.75f},    {m.x, M.y, M.z, 0, 0, 1, 0.75f, 0.75f},
        {m.x, m.y, m.z, 0, -1, 0, 0, 0.25f},      {M.x, m.y, m.z, 0, -1, 0, 0.25f, 0.25f},
        {m.x, m.y, M.z, 0, -1, 0, 0, 0.75f},      {M.x, m.y, M.z, 0, -1, 0, 0.25f, 0.75f},
        {M.x, m.y, m.z, 1, 0, 0, 0.25f, 0.25f},   {M.x, M.y, m.z, 1, 0, 0, 0.5f, 0.25f},
        {M.x, m.y, M.z, 1, 0, 0, 0.25f, 0.75f},   {M.x, M.y, M.z, 1, 0, 0, 0.5f, 0.75f},
        {M.x, M.y, m.z, 0, 1, 0, 0.5f, 0.25f},    {m.x, M.y, m.z, 0, 1, 0, 0.75f, 0.25f},
        {M.x, M.y, M.z, 0, 1, 0, 0.5f, 0.75f},    {m.x, M.y, M.z, 0, 1, 0, 0.75f, 0.75f},
        {m.x, M.y, m.z, -1, 0, 0, 0.75f, 0.25f},  {m.x, m.y, m.z, -1, 0, 0, 1, 0.25f},
        {m.x, M.y, M.z, -1, 0, 0, 0.75f, 0.75f},  {m.x, m.y, M.z, -1, 0, 0, 1, 0.75f},
    };
    // Four fan triangles for each cap, then two triangles per side: 24 + 24 = 48 indices.
    // Reordering the vertex table means renumbering these.
    const std::vector<uint16_t> indices = {0,  2,  1,  0,  3,  2,  0,  4,  3,  0,  1,  4,  5,  6,  7,  5,
                                           7,  8,  5,  8,  9,  5,  9,  6,  10, 11, 12, 12, 11, 13, 14, 15,
                                           16, 16, 15, 17, 18, 19, 20, 20, 19, 21, 22, 23, 24, 24, 23, 25};
    return Make(v, indices);
}

HGrModel GrBuildModelDisc(const Coord3f& centre, float radius, uint32_t rings, uint32_t layout, HGrMaterial material) {
    ASSERT(rings >= 3);
    std::vector<Vertex> v;
    v.push_back({centre.x, centre.y, centre.z, 0, 0, -1, layout == 1 ? 0.5f : 0, layout == 1 ? 0.5f : 0});
    float step = TWO_PI / static_cast<float>(rings);
    float a = 0;
    // The counter, not the accumulated angle, ends the loop, so rounding in a cannot change the
    // number of vertices.
    for (uint32_t i = 1; i <= rings; ++i, a += step) {
        float c = std::cos(a), s = std::sin(a);
        // Layout 1 maps the circle into [0, 1] with v flipped, so the +y edge gets v = 0. Other
        // layouts use the raw cosine and sine, from -1 to 1 with the centre at 0.
        v.push_back({centre.x + radius * c, centre.y + radius * s, centre.z, 0, 0, -1,
                     layout == 1 ? 0.5f + 0.5f * c : c, layout == 1 ? 0.5f - 0.5f * s : s});
    }
    std::vector<uint16_t> indices;
    for (uint32_t k = 0; k < rings; ++k) {
        indices.push_back(0);
        // The next rim vertex comes before the current one, which turns the face towards -z. The
        // modulo closes the fan: with 8 rings, k = 7 gives 8 % 8 + 1 = 1.
        indices.push_back(static_cast<uint16_t>((k + 1) % rings + 1));
        indices.push_back(static_cast<uint16_t>(k + 1));
    }
    return ModelOf(Make(v, indices), material);
}

// Heights must ascend, because heights[1] always gets the +z cap. Rings may go up to 16382; beyond
// that 4 * rings + 6 vertices no longer fit 16-bit indices.
HGrGeoset GrBuildCylinder(const float centre[2], float radius, const float heights[2], uint32_t rings) {
    ASSERT(rings >= 3);
    uint32_t n = rings;
    float x = centre[0], y = centre[1], z0 = heights[0], z1 = heights[1];
    float step = TWO_PI / static_cast<float>(n);
    // The rim's latitude as seen from the cylinder's middle, scaled so that the cap centres lie at
    // v = 1 and 0. Height 2 and radius 1 give a 45 degree angle, hence vt = 0.75 and vb = 0.25.
    float h = std::atan2(std::fabs(z1 - z0) / 2, radius);
    float vt = 0.5f + h / 3.1415927f, vb = 0.5f - h / 3.1415927f;
    // Order: top centre, n + 1 top rim, bottom centre, n + 1 bottom rim, then n + 1 top/bottom
    // pairs for the side. For n = 8 these start at 0, 1, 10, 11 and 20, for 38 in total.
    std::vector<Vertex> v(4 * n + 6);
    v[0] = {x, y, z1, 0, 0, 1, 0.5f, 1};
    v[n + 2] = {x, y, z0, 0, 0, -1, 0.5f, 0};
    for (uint32_t i = 0; i <= n; ++i) {
        // Column n takes angle 0 again so the seam closes exactly.
        float a = (i == n ? 0 : static_cast<float>(i)) * step;
        // Column n repeats the position of column 0 but has u = 1, so the last segment does not
        // run the texture back to 0.
        float c = std::cos(a), s = std::sin(a), u = static_cast<float>(i) / static_cast<float>(n);
        float px = x + radius * c, py = y + radius * s;
        v[1 + i] = {px, py, z1, 0, 0, 1, u, vt};
        v[n + 3 + i] = {px, py, z0, 0, 0, -1, u, vb};
        v[2 * n + 4 + 2 * i] = {px, py, z1, c, s, 0, u, vt};
        v[2 * n + 5 + 2 * i] = {px, py, z0, c, s, 0, u, vb};
    }
    std::vector<uint16_t> indices;
    auto tri = [&](uint32_t a, uint32_t b, uint32_t c) {
        indices.push_back(static_cast<uint16_t>(a));
        indices.push_back(static_cast<uint16_t>(b));
        indices.push_back(static_cast<uint16_t>(c));
    };
    // No modulo is needed, since the duplicate column supplies vertex j + 2 for the last segment.
    for (uint32_t j = 0; j < n; ++j)
        tri(0, j + 1, j + 2);
    // The opposite order to the top cap, so that this one faces down.
    for (uint32_t k = 0; k < n; ++k)
        tri(n + 2, n + k + 4, n + k + 3);
    for (uint32_t l = 0; l < n; ++l) {
        // The top vertex of column l; s + 1 is below it, and s + 2 and s + 3 are the next column.
        uint32_t s = 2 * n + 4 + 2 * l;
        tri(s, s + 1, s + 2);
        tri(s + 2, s + 1, s + 3);
    }
    return Make(v, indices);
}

HGrModel GrBuildModelCylinder(const float centre[2], float radius, const float heights[2], uint32_t rings,
                              HGrMaterial material) {
    return ModelOf(GrBuildCylinder(centre, radius, heights, rings), material);
}

HGrGeoset GrBuildRect(const float rect[4], float z, uint32_t layout) {
    // Both tables follow the corner order of xs and ys: (x0, y0), (x0, y1), (x1, y0), (x1, y1).
    // Layout 1 puts v = 0 at y1. The winding agrees with the -z normal only if x0 < x1 and y0 <
    // y1.
    static constexpr float kLayout1[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
    static constexpr float kOther[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    const float (*uv)[2] = layout == 1 ? kLayout1 : kOther;
    const float xs[4] = {rect[0], rect[0], rect[2], rect[2]};
    const float ys[4] = {rect[1], rect[3], rect[1], rect[3]};
    std::vector<Vertex> v;
    for (int i = 0; i < 4; ++i)
        v.push_back({xs[i], ys[i], z, 0, 0, -1, uv[i][0], uv[i][1]});
    return Make(v, {0, 1, 2, 2, 1, 3});
}

HGrModel GrBuildModelRect(const float rect[4], float z, uint32_t layout, HGrMaterial material) {
    return ModelOf(GrBuildRect(rect, z, layout), material);
}

namespace {

// The 4 x 4 block of one colour and its format: transparent DXT1 for alpha 0, DXT1 for
// alpha 255, DXT5 otherwise.
uint32_t SolidBlock(uint32_t colour, uint32_t block[4]) {
    // This start value is already the result for alpha 0: equal end colours select DXT1's
    // three-colour mode, where selector 3 is transparent. The colour's RGB is then ignored.
    block[0] = block[1] = 0xFFFFFFFF;
    block[2] = block[3] = 0;
    uint32_t alpha = colour >> 24;
    if (alpha == 255) {
        ImgDxtSolidBlock(block, colour & 0xFFFFFF, true);
    } else if (alpha != 0) {
        // A DXT5 block holds its alpha half first and the colour half 8 bytes later, hence block +
        // 2. A colour of 0x80FF0000 takes this path with alpha 128.
        ImgDxtSolidAlphaBlock(block, alpha);
        ImgDxtSolidBlock(block + 2, colour & 0xFFFFFF, false);
        return GR_FORMAT_DXT5;
    }
    return GR_FORMAT_DXT1;
}

}  // namespace

HGrTextureCube GrTextureCubeCreateSolid(uint32_t colour, uint32_t textureFlags) {
    uint32_t block[4];
    uint32_t format = SolidBlock(colour, block);
    // Levels of 4 x 4, 2 x 2 and 1 x 1 texels each occupy one whole DXT block, so a single block
    // serves them all.
    void* levels[4] = {block, block, block, nullptr};
    void* const* faces[6] = {levels, levels, levels, levels, levels, levels};
    return GrTextureCubeCreate(faces, format, {4, 4}, 3, textureFlags);
}

HGrTexture GrTextureCreateSolidEx(uint32_t colour, uint32_t textureFlags) {
    uint32_t block[4];
    uint32_t format = SolidBlock(colour, block);
    // Every level is the one block.
    void* levels[4] = {block, block, block, nullptr};
    CIGrTexture* object = IGrTextureCreate(levels, format, {4, 4}, 3, textureFlags);
    HGrTexture texture = HandleCreate(object, "HGrTexture", FourCC("grtx"), nullptr, nullptr);
    // Drops the creation reference, leaving the handle to keep the object. It must come after
    // HandleCreate, or the object could be gone before it is wrapped.
    RefObjectRelease(object);
    return texture;
}

HGrTexture GrTextureCreateSolid(uint32_t colour) {
    return GrTextureCreateSolidEx(colour, 0);
}

HGrMaterial GrMaterialCreateSolidEx(uint32_t colour, uint32_t materialFlags, uint32_t textureFlags) {
    HGrTexture texture = GrTextureCreateSolidEx(colour, textureFlags);
    // Splits on alpha as SolidBlock does, except that alpha 0 shares operation 7 with the partly
    // transparent colours although its block is DXT1.
    const uint32_t op = (colour >> 24) == 255 ? 0 : 7;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, materialFlags, 0);
    // Closed only after the material has been created from it; the caller receives just the
    // material handle.
    HandleClose(texture);
    return material;
}

HGrMaterial GrMaterialCreateSolid(uint32_t colour) {
    return GrMaterialCreateSolidEx(colour, 0, 0);
}

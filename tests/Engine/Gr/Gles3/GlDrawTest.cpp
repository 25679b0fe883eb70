/*
 * Runs batches of draw records through the back end and checks what comes out. A test fills the
 * fake core's tables with geosets, dynasets, materials and texture sets, makes the device, then
 * sends light or clear records and a batch that refers to those tables by id. The results are read
 * from the fake's log of palette calls and counters, from the context's selected lights, from GL
 * state, or from the pixels drawn. Tables must be filled before the batch that uses them runs.
 * Matrix and time helpers are checked without a device, and the debug modes through the front end.
 */
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Gles3/GlShaderCache.h"
#include "GlFakeCore.h"

#include <gtest/gtest.h>

#include <cstring>

namespace GlDrawTest_cpp {

namespace {

GrMatStage TextureStage() {
    return GrMatStage{0x1 | 0x2 | 0x400 | 0x800, 13, 13, 0, 0, 0, -1, -1, -1};
}
GrMatStage BlendRecord(int32_t mode) {
    return GrMatStage{0, mode, 24, 0, -1, -1, -1, -1, -1};
}

class GlDrawTest : public GlFakeDeviceTest {
protected:
    // A triangle geoset of a vertex format (position first, zeros elsewhere).
    void Geoset(uint32_t id, uint32_t fvf) {
        // Indexing the table creates the entry or reuses an old one, so a test can give a geoset
        // from SetUp another format.
        GlFakeGeoset& g = m_core.geosets[id];
        g.fvf = fvf;
        g.vertexCount = 3;
        g.vertices.assign(size_t{GrFvfGetVertexSize(fvf)} * 3, 0);
        const float positions[3][3] = {{-1, -1, 0.5f}, {1, -1, 0.5f}, {0, 1, 0.5f}};
        // Vertices are a format's size apart and the position is their first 12 bytes, so the same
        // loop serves all formats.
        for (uint32_t v = 0; v < 3; ++v)
            memcpy(&g.vertices[size_t{GrFvfGetVertexSize(fvf)} * v], positions[v], 12);
        g.indices = {0, 1, 2};
    }
    void Material(uint32_t id, uint32_t passes) {
        GlFakeMaterial& m = m_core.materials[id];
        // A pass is its stages followed by one blend record, here one of each; a material with
        // more passes repeats the pair.
        m.passes.assign(passes, {TextureStage(), BlendRecord(0)});
    }
    void SetUp() override {
        GlFakeDeviceTest::SetUp();
        // The device is left to each test, because some change the tables before they make it.
        if (IsSkipped())
            return;
        m_core.textureSets[1] = {};
        for (uint32_t id = 1; id <= 6; ++id)
            Geoset(id, GR_FVF_POSITION);
        Material(1, 1);
    }
};

TEST_F(GlDrawTest, TwoPassesRunOverTheWholeRunInTurn) {
    MakeDevice();
    Material(2, 2);
    GlTestBatch batch;
    batch.Material(2, 0x40000000);
    batch.Textures(1);
    // The first argument names the model whose palette is asked for, the second the geoset, the
    // third the group. The fake logs the first, which makes the drawing order visible.
    for (uint32_t model = 1; model <= 3; ++model)
        batch.Geoset(model, model, 1);
    ASSERT_EQ(batch.Run(kIndex), DDI_STATUS_OK);
    // The pass is the outer loop and the draws the inner one: all three models go through pass one
    // before any goes through pass two. That makes 2 x 3 = 6 draw calls for a single material.
    EXPECT_EQ(m_core.paletteCalls, (std::vector<uint32_t>{1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(m_core.counters[GR_COUNTER_DRAW_CALLS], 6u);
    EXPECT_EQ(m_core.counters[GR_COUNTER_MATERIALS], 1u);
    EXPECT_EQ(m_core.counters[GR_COUNTER_MATERIAL_PASSES], 2u);
    // The second pass draws with bias -1 where the first drew.
    GLint func = 0;
    // GL still holds the state of the last pass, so these values are the second pass's.
    GLfloat units = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &func);
    glGetFloatv(GL_POLYGON_OFFSET_UNITS, &units);
    EXPECT_EQ(func, GL_EQUAL);
    EXPECT_EQ(units, -1.0f);
    EXPECT_TRUE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlDrawTest, DrawsRegroupByVertexFormatWithinAGroup) {
    MakeDevice();
    const uint32_t formats[6] = {GR_FVF_POSITION,
                                 GR_FVF_POSITION | GR_FVF_NORMAL,
                                 GR_FVF_POSITION | GR_FVF_DIFFUSE,
                                 GR_FVF_POSITION | GR_FVF_TEXCOORDS(1),
                                 GR_FVF_POSITION | GR_FVF_TEXCOORDS(2),
                                 GR_FVF_POSITION};
    // Replaces the plain geosets of SetUp. Numbers 1 and 6 share a format, so draw 6 is the one
    // that should move up next to draw 1.
    for (uint32_t i = 0; i < 6; ++i)
        Geoset(i + 1, formats[i]);
    GlTestBatch batch;
    batch.Material(1, 0);
    batch.Textures(1);
    for (uint32_t i = 1; i <= 6; ++i)
        batch.Geoset(i, i, 7);
    // A new group keeps its place after the first.
    batch.Geoset(7, 2, 8);
    // Buckets start afresh in each group. Draw 7 has the second format and draw 8 the first, so an
    // order carried over from group 7 would put 8 before 7.
    batch.Geoset(8, 1, 8);
    ASSERT_EQ(batch.Run(kIndex), DDI_STATUS_OK);
    // Formats A B C D E A: the first three keep buckets, the fourth takes D and E in order.
    EXPECT_EQ(m_core.paletteCalls, (std::vector<uint32_t>{1, 6, 2, 3, 4, 5, 7, 8}));
}

TEST_F(GlDrawTest, LitDrawTakesTheEightHighestDirectionalLightsAndSumsAllAmbient) {
    MakeDevice();
    GlTestCommands lights;
    for (uint32_t slot = 0; slot < 10; ++slot) {
        auto* light = lights.Add<DdiCmdSetLight>(DDI_CMD_SET_LIGHT);
        light->slot = slot;
        // Elements 4 to 6 are the ambient part. Ten lights add up to 0.1, 0.2 and 0.3, and the
        // selection stores them the other way round, so 0.3 comes first.
        float data[12] = {0, 0.5f, 0.25f, 0.125f, 0.01f, 0.02f, 0.03f, 0, 0, -1, 0, 100};
        memcpy(light->data, data, sizeof data);
    }
    ASSERT_EQ(Run(lights), DDI_STATUS_OK);
    GlTestBatch batch;
    batch.Material(1, 0x80000);
    batch.Textures(1);
    // The last argument has one bit per light slot; 0x3FF picks all ten.
    batch.Geoset(1, 1, 1, 0, 0x3FF);
    ASSERT_EQ(batch.Run(kIndex), DDI_STATUS_OK);
    // Held by reference, so the checks after the second batch see the new selection without
    // fetching it again.
    const GlDrawSelected& sel = Context()->drawSelected;
    ASSERT_EQ(sel.dirCount, 8u);
    // Slots are taken from the highest down until eight are found: 9, 8 and so on to 2. Slots 0
    // and 1 are left out as lights but still add their ambient.
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(sel.dirLights[i], 9 - i);
    EXPECT_EQ(sel.omniCount, 0u);
    EXPECT_NEAR(sel.ambient[0], 0.3f, 1e-6);  // reversed component order: 0.03 first
    EXPECT_NEAR(sel.ambient[2], 0.1f, 1e-6);

    // Draw flag 0x1000 leaves directional lights out, but not their ambient.
    GlTestBatch noDirectional;
    noDirectional.Material(1, 0x80000);
    noDirectional.Textures(1);
    noDirectional.Geoset(1, 1, 1, 0x1000, 0x3FF);
    ASSERT_EQ(noDirectional.Run(kIndex), DDI_STATUS_OK);
    EXPECT_EQ(sel.dirCount, 0u);
    EXPECT_NEAR(sel.ambient[0], 0.3f, 1e-6);
}

TEST_F(GlDrawTest, AnEmptyBatchTouchesNothing) {
    MakeDevice();
    GLint before[3], after[3];
    glGetIntegerv(GL_CURRENT_PROGRAM, &before[0]);
    glGetIntegerv(GL_DEPTH_FUNC, &before[1]);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &before[2]);
    // Takes a copy, since the comparison below needs the state from before the batches.
    GlDrawSelected selected = Context()->drawSelected;
    GlTestBatch batch;
    batch.Material(1, 0);  // a material alone draws nothing
    batch.Textures(1);
    batch.Other();
    ASSERT_EQ(batch.Run(kIndex), DDI_STATUS_OK);
    GlTestBatch empty;
    ASSERT_EQ(empty.Run(kIndex), DDI_STATUS_OK);
    glGetIntegerv(GL_CURRENT_PROGRAM, &after[0]);
    glGetIntegerv(GL_DEPTH_FUNC, &after[1]);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &after[2]);
    EXPECT_EQ(std::vector<GLint>(before, before + 3), std::vector<GLint>(after, after + 3));
    EXPECT_EQ(memcmp(&selected, &Context()->drawSelected, sizeof selected), 0);
    // The fake has no counter entries until something is counted, so an empty table means that
    // nothing was reported at all. Materials are likewise looked up only once a draw needs them.
    EXPECT_TRUE(m_core.counters.empty());
    EXPECT_TRUE(m_core.geosets.size() && m_core.paletteCalls.empty());
    EXPECT_EQ(m_core.passQueries, 0u);
}

// The clock counts 10000000 units to the second and wraps at 237191168, so the result climbs to
// just under 23.72 seconds and falls back to 0. The reduction comes before the conversion to
// float, which would otherwise lose precision as the count grows.
TEST(GlDrawMath, TimeRampsOverItsPeriod) {
    EXPECT_EQ(GlDrawTimeOf(237191168), 0.0f);
    EXPECT_EQ(GlDrawTimeOf(2 * uint64_t{237191168}), 0.0f);
    EXPECT_FLOAT_EQ(GlDrawTimeOf(237191167), 23.7191167f);
    EXPECT_FLOAT_EQ(GlDrawTimeOf(10000000), 1.0f);
}

TEST(GlDrawMath, InverseAndProduct) {
    // Scales by 2, 4 and 8 with the translation in the last row. The inverse overwrites its
    // argument, so it works on a copy and the original stays for the product.
    float m[16] = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 1, 2, 3, 1};
    float inv[16];
    memcpy(inv, m, sizeof m);
    GlMatrixInverse(inv);
    float product[16];
    GlMatrixMultiply(product, m, inv);
    // In a flat 4 x 4 array the diagonal is at 0, 5, 10 and 15.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(product[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-6) << i;
    // The second row is twice the first, so the determinant is 0. The result is then a matrix of
    // zeros, not the unchanged input, and callers get no other sign of it.
    float singular[16] = {1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1};
    GlMatrixInverse(singular);
    for (float v : singular)
        EXPECT_EQ(v, 0.0f);
    // A negative determinant is "at most 1e-8" too.
    float mirror[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    GlMatrixInverse(mirror);
    EXPECT_EQ(mirror[0], 0.0f);
}

}  // namespace

namespace {

class GlDebugModeTest : public GlTestDevice {};

// In mode 2 a clear of depth alone paints the surface with a fixed colour. The red clear before it
// and the green sent with it are both different from that colour, so neither can be mistaken for
// the result.
TEST_F(GlDebugModeTest, ModeTwoTurnsADepthClearIntoAColourClear) {
    MakeDevice(64, 48);
    ASSERT_EQ(Clear(0xFFFF0000), DDI_STATUS_OK);
    GrDeviceSetDebugMode(m_device, 1);  // the performance display: the back end takes it
    GrDeviceSetDebugMode(m_device, 2);
    GrDeviceClear(m_device, DDI_CLEAR_DEPTH, 0xFF00FF00);
    // Carries out the queued clear before the pixels are read.
    ASSERT_TRUE(GrDeviceFlush(m_device));
    uint32_t width, height;
    std::vector<uint8_t> pixels = ReadPixels(&width, &height);
    ASSERT_EQ(width, 64u);
    // Two opposite corners and the middle show that the whole 64 x 48 surface was painted.
    for (auto [x, y] : {std::pair{2u, 2u}, std::pair{32u, 24u}, std::pair{61u, 45u}}) {
        const uint8_t* p = GlTestPixel(pixels, width, x, y);
        EXPECT_EQ((std::vector<uint8_t>{p[0], p[1], p[2]}), (std::vector<uint8_t>{0, 0, 0x80})) << x << "," << y;
    }
    // Back in mode 0 the same kind of clear uses the colour it was given, so the green byte is
    // full.
    GrDeviceSetDebugMode(m_device, 0);
    GrDeviceClear(m_device, DDI_CLEAR_DEPTH | DDI_CLEAR_COLOR, 0xFF00FF00);
    ASSERT_TRUE(GrDeviceFlush(m_device));
    pixels = ReadPixels(&width, &height);
    EXPECT_EQ(GlTestPixel(pixels, width, 32, 24)[1], 0xFF);
}

}  // namespace

namespace {

// A lit, textured geoset on the left and a vertex-coloured dynaset on the right.
class GlDrawPictureTest : public GlFakeDeviceTest {
protected:
    std::vector<uint8_t> Render() {
        MakeDevice(64, 48);
        m_core.textures[1] = {4, 4, 1, 0, DDI_TEXTURE_2D, {GR_FORMAT_ABGR8888}, 0xC0};
        // The batch names texture sets, not textures: set 1 holds texture 1, and set 2 is empty
        // for the dynaset, which uses its vertex colour alone.
        m_core.textureSets[1] = {1};
        m_core.textureSets[2] = {};
        // The bytes are copied as they lie, so the members must follow the order and sizes of the
        // format below: 12 + 12 + 8 = 32 bytes a vertex.
        struct Lit {
            float position[3], normal[3], uv[2];
        };
        const Lit lit[3] = {{{-0.9f, -0.9f, 0.5f}, {0, 0, -1}, {0, 0}},
                            {{-0.1f, -0.9f, 0.5f}, {0, 0, -1}, {1, 0}},
                            {{-0.5f, 0.9f, 0.5f}, {0, 0, -1}, {0.5f, 1}}};
        GlFakeGeoset& g = m_core.geosets[1];
        g.fvf = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1);
        g.vertexCount = 3;
        g.vertices.assign(reinterpret_cast<const uint8_t*>(lit), reinterpret_cast<const uint8_t*>(lit) + sizeof lit);
        g.indices = {0, 1, 2};
        struct Coloured {
            float position[3];
            uint32_t colour;
        };
        const Coloured coloured[3] = {{{0.1f, -0.9f, 0.5f}, 0xFFFF0000},
                                      {{0.9f, -0.9f, 0.5f}, 0xFFFF0000},
                                      {{0.5f, 0.9f, 0.5f}, 0xFF00FF00}};
        GlFakeGeoset& d = m_core.dynasets[1];
        d.fvf = GR_FVF_POSITION | GR_FVF_DIFFUSE;
        d.vertexCount = 3;
        d.vertices.assign(reinterpret_cast<const uint8_t*>(coloured),
                          reinterpret_cast<const uint8_t*>(coloured) + sizeof coloured);
        // Texture times the lit vertex colour; the vertex colour alone.
        m_core.materials[1].passes = {{GrMatStage{0x1 | 0x2 | 0x400 | 0x800, 13, 13, 0x60, 0, 0, -1, -1, -1},
                                       GrMatStage{0, 0, 24, 0, -1, -1, -1, -1, -1}}};
        m_core.materials[2].passes = {{GrMatStage{0x10 | 0x20, 0, 0, 0x60, -1, -1, -1, -1, -1},
                                       GrMatStage{0, 0, 24, 0, -1, -1, -1, -1, -1}}};
        GlTestCommands setup;
        auto* light = setup.Add<DdiCmdSetLight>(DDI_CMD_SET_LIGHT);
        light->slot = 4;
        // The light shines along +z and the normals point along -z, so it meets the triangle head
        // on and adds its full 0.5.
        const float data[12] = {0, 0.5f, 0.5f, 0.5f, 0.1f, 0.1f, 0.1f, 0, 0, 1, 0, 100};
        memcpy(light->data, data, sizeof data);
        auto* clear = setup.Add<DdiCmdClear>(DDI_CMD_CLEAR);
        clear->flags = DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH;
        clear->color = 0xFF102040;
        EXPECT_EQ(Run(setup), DDI_STATUS_OK);
        GlTestBatch batch;
        batch.Material(1, 0x80000);
        batch.Textures(1);
        // The mask bit has to match the slot the light was put in, which is 4.
        batch.Geoset(1, 1, 1, 0, 1u << 4);
        batch.Material(2, 0);
        batch.Textures(2);
        batch.Draw(DDI_CMD_BATCH_DRAW_DYNASET, 2, 1, 1);
        EXPECT_EQ(batch.Run(kIndex), DDI_STATUS_OK);
        std::vector<uint8_t> pixels(64 * 48 * 4);
        // Read before any present, because a swap may leave the back buffer's contents undefined.
        glReadPixels(0, 0, 64, 48, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;  // bottom-up
    }
};

// The picture as 8 x 6 cells of 8 x 8 pixels, each the rounded mean RGB, top row first:
// grey texture 0xC0 lit by ambient 0.1 plus one light of 0.5 (115 in the middle), and the
// dynaset's red to green ramp.
constexpr uint32_t kGolden[6][8] = {
    {0x102040, 0x182644, 0x182644, 0x102040, 0x102040, 0x11303B, 0x11303B, 0x102040},
    {0x102040, 0x343E52, 0x343E52, 0x102040, 0x102040, 0x205B29, 0x205B29, 0x102040},
    {0x102040, 0x4F5561, 0x4F5561, 0x102040, 0x102040, 0x4A6B17, 0x4A6B17, 0x102040},
    {0x122141, 0x6D6E70, 0x6D6E70, 0x122141, 0x12213F, 0x8F6304, 0x8F6304, 0x12213F},
    {0x29354D, 0x737373, 0x737373, 0x29354D, 0x3F2530, 0xC63900, 0xC63900, 0x3F2530},
    {0x353F53, 0x5A5E66, 0x5A5E66, 0x353F53, 0x641928, 0xB81310, 0xB81310, 0x641928},
};

TEST_F(GlDrawPictureTest, LitTexturedGeosetAndDynasetMatchTheGolden) {
    std::vector<uint8_t> pixels = Render();
    for (uint32_t cy = 0; cy < 6; ++cy) {
        for (uint32_t cx = 0; cx < 8; ++cx) {
            uint32_t sum[3] = {};
            for (uint32_t y = cy * 8; y < cy * 8 + 8; ++y)
                for (uint32_t x = cx * 8; x < cx * 8 + 8; ++x)
                    for (uint32_t c = 0; c < 3; ++c)
                        sum[c] += pixels[((47 - y) * 64 + x) * 4 + c];  // GL rows are bottom-up
            for (uint32_t c = 0; c < 3; ++c) {
                // Adding half of 64 rounds to the nearest value: a sum of 7392, which is 115.5 a
                // pixel, becomes 7424 / 64 = 116.
                int mean = static_cast<int>((sum[c] + 32) / 64);
                int want = static_cast<int>((kGolden[cy][cx] >> (16 - 8 * c)) & 0xFF);
                // The triangles' edges cut through cells, and rasterizers may differ on single
                // edge pixels, so a cell's mean may be off by 8.
                EXPECT_NEAR(mean, want, 8) << "cell " << cx << "," << cy << " channel " << c;
            }
        }
    }
    // The middle of the lit triangle exactly: 0xC0 x (0.1 + 0.5).
    EXPECT_NEAR(pixels[((47 - 30) * 64 + 16) * 4], 115, 2);
}

}  // namespace

namespace {

// One vertex-coloured triangle over the whole middle of a cleared 64 x 48 surface, drawn
// with a one-stage material; the middle pixel tells what was drawn.
class GlDrawStageTest : public GlFakeDeviceTest {
protected:
    // clockwise: as the viewer sees it (x right, y up).
    std::vector<uint8_t> Draw(uint32_t materialFlags, bool clockwise, const GrMatStage& stage) {
        // A test calls this several times, and the device from the first call is kept.
        if (!m_made)
            MakeDevice(64, 48);
        m_core.textureSets[1] = {};
        struct Coloured {
            float position[3];
            uint32_t colour;
        };
        const Coloured left = {{-0.9f, -0.9f, 0.5f}, 0xFFFF0000}, right = {{0.9f, -0.9f, 0.5f}, 0xFFFF0000},
                       top = {{0.0f, 0.9f, 0.5f}, 0xFFFF0000};
        // Exchanging the last two corners reverses the winding and leaves the covered area the
        // same.
        const Coloured triangle[3] = {left, clockwise ? top : right, clockwise ? right : top};
        GlFakeGeoset& d = m_core.dynasets[1];
        d.fvf = GR_FVF_POSITION | GR_FVF_DIFFUSE;
        d.vertexCount = 3;
        d.vertices.assign(reinterpret_cast<const uint8_t*>(triangle),
                          reinterpret_cast<const uint8_t*>(triangle) + sizeof triangle);
        // Each call takes a new material id. Shader objects are looked up by that id, so a reused
        // one could bring back the shader of the previous stage.
        GlFakeMaterial& m = m_core.materials[++m_material];
        m.stateFlags = materialFlags;
        m.passes = {{stage, BlendRecord(0)}};
        GlTestCommands clear;
        auto* rec = clear.Add<DdiCmdClear>(DDI_CMD_CLEAR);
        rec->flags = DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH;
        // The clear is blue and the triangle red, so the pixel's colour alone tells whether the
        // triangle was drawn.
        rec->color = 0xFF0000FF;
        EXPECT_EQ(Run(clear), DDI_STATUS_OK);
        GlTestBatch batch;
        // The cull flags travel in the material's own state, set above; the record's flags stay 0.
        batch.Material(m_material, 0);
        batch.Textures(1);
        batch.Draw(DDI_CMD_BATCH_DRAW_DYNASET, 1, 1, 1);
        EXPECT_EQ(batch.Run(kIndex), DDI_STATUS_OK);
        std::vector<uint8_t> pixel(4);
        glReadPixels(32, 20, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
        // Alpha is dropped so that the result compares with the three-byte colours below.
        pixel.resize(3);
        return pixel;
    }
    uint32_t m_material = 0;
};

// The vertex colour, selected for colour and alpha.
constexpr GrMatStage kVertexColour = {0x10 | 0x20, 0, 0, 0x60, -1, -1, -1, -1, -1};
const std::vector<uint8_t> kRed = {0xFF, 0, 0}, kBlue = {0, 0, 0xFF};

// A material's cull flags drop the faces Direct3D drops: 0x4 the counter-clockwise ones, 0x8
// the clockwise ones, neither none.
TEST_F(GlDrawStageTest, CullingDropsTheWindingItNames) {
    struct Case {
        uint32_t flags;
        bool clockwise;
        bool drawn;
    };
    // Each flag is tried with both windings, so swapped flags cannot pass. The pair without a flag
    // shows that the triangle covers the pixel either way round, so a blue result does come from
    // culling.
    const Case cases[] = {{0x4, true, true}, {0x4, false, false}, {0x8, true, false},
                          {0x8, false, true}, {0, true, true},     {0, false, true}};
    for (const Case& c : cases)
        EXPECT_EQ(Draw(c.flags, c.clockwise, kVertexColour), c.drawn ? kRed : kBlue)
            << "flags " << c.flags << (c.clockwise ? " clockwise" : " counter-clockwise");
}

// The first stage has no previous stage: reading the current colour there reads the vertex
// colour, as Direct3D does, for either argument of colour and alpha.
TEST_F(GlDrawStageTest, TheFirstStagesCurrentColourIsTheVertexColour) {
    const GrMatStage stages[] = {
        {0, 0, 0, 0, -1, -1, -1, -1, -1},    // select the first argument, the current colour
        {0, 16, 16, 0, -1, -1, -1, -1, -1},  // select the second argument, the current colour
    };
    for (const GrMatStage& stage : stages) {
        EXPECT_EQ(Draw(0, true, stage), kRed) << "operation " << stage.colorOp;
        uint32_t vertexShader = 0, vertexFlags = 0, genCount = 0;
        const uint32_t* gen = nullptr;
        // The id is still that of the draw just made, so this is the shader object it used. The
        // pixel shows the right colour; the flags show that the vertex shader really asks for the
        // vertex colour.
        GlShaderGetObject(Context(), m_material)->GetPassVertexShader(0, &vertexShader, &vertexFlags, &genCount, &gen);
        EXPECT_EQ(vertexFlags, 1u) << "the vertex colour is read";
    }
}

}  // namespace

}  // namespace GlDrawTest_cpp

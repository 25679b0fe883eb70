// Materials: layered, multi-pass, program and binary kinds, interning, sort orders,
// readiness, material files, programs, the back ends' callbacks, stage packing and the
// shader-constant registry.
#include "Engine/Gr/GrMat.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/FourCC.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrMatInt.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "GrDevFixture.h"
#include "GrMatTestSupport.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "Support/TempFolder.h"
#include "fakes/FakeTextureData.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace GrMatTest_cpp {

namespace {

// Owns the handles the tests create. Helpers pass what they create through Keep, so tests do not
// close handles themselves, and a creation that ends in an expected fatal error keeps nothing.
class GrMatTest : public GrDevTest {
protected:
    void TearDown() override {
        // Closes in creation order, before the base fixture goes down. Textures are kept before
        // the materials built from them, so a material has to outlive its texture handles.
        for (HandleRec* handle : m_handles)
            HandleClose(handle);
        m_handles.clear();
        GrDevTest::TearDown();
    }
    HandleRec* Keep(HandleRec* handle) {
        m_handles.push_back(handle);
        return handle;
    }
    HGrTexture Tex(uint32_t colour = 0xFF000000) {
        // The number of handles kept so far is added to the colour, so textures made one after
        // another differ in content: the first is 0xFF000000, the next 0xFF000001.
        std::vector<uint32_t> pixels(16, colour + static_cast<uint32_t>(m_handles.size()));
        void* levels[1] = {pixels.data()};
        return Keep(GrTextureCreate(levels, GR_FORMAT_ARGB8888, {4, 4}, 1, GR_TEXTURE_NO_MIPS));
    }
    std::vector<HGrTexture> Texs(uint32_t count) {
        std::vector<HGrTexture> textures;
        for (uint32_t i = 0; i < count; ++i)
            textures.push_back(Tex());
        return textures;
    }
    // A texture over fake data (not ready until the test says so).
    HGrTexture FakeTex(CFakeTextureData** data) {
        *data = new CFakeTextureData;
        // Building the handle by hand leaves the test a pointer to the data, so it can flip
        // m_ready after a material has been made from the texture.
        CIGrTexture* object = IGrTextureCreateHandleObject(*data, true);
        return Keep(HandleCreate(object, "HGrTexture", FourCC("grtx"), nullptr, nullptr));
    }
    HGrMaterial Layered(std::vector<uint32_t> ops, const uint32_t* flags = nullptr, uint32_t materialFlags = 0,
                        uint32_t sortOrder = 0) {
        // New textures on each call make two calls with equal ops different definitions; a test of
        // sharing has to pass one texture array to GrMaterialCreate twice.
        std::vector<HGrTexture> textures = Texs(static_cast<uint32_t>(ops.size()));
        return Keep(GrMaterialCreate(static_cast<uint32_t>(ops.size()), textures.data(), ops.data(), flags, nullptr,
                                     nullptr, materialFlags, sortOrder));
    }
    static CIGrMaterial* Mat(HGrMaterial material) { return IGrMaterialFromHandle(material); }
    static uint32_t State(HGrMaterial material) { return Mat(material)->m_shader->m_state; }
    static uint32_t Sort(HGrMaterial material) { return Mat(material)->m_sortOrder; }
    // Kind 0 makes a pixel program and 1 a vertex program. The length comes from strlen, so the
    // terminator is not part of the program and a zero byte would cut it short.
    HGrMaterialProgram Program(uint32_t kind, const char* bytes, std::vector<const char*> names = {}) {
        return Keep(GrMaterialProgramCreate(kind, static_cast<uint32_t>(std::strlen(bytes)), bytes,
                                            static_cast<uint32_t>(names.size()), names.data()));
    }

    const GrDdiCallbacks* m_cb = GrDdiGetCallbacks();
    std::vector<HandleRec*> m_handles;
    // Collects lines from the start of a test, so tests call Take before the step they check to
    // throw away older ones.
    CLogCapture m_log;
};

// ---- Layered materials ----

TEST_F(GrMatTest, LayersBelowTheTopmostLoadAreDropped) {
    std::vector<HGrTexture> textures = Texs(3);
    // Op 0 loads a texture and so replaces what lies beneath it. The load on layer 1 hides layer 0
    // with op 5, which leaves textures 1 and 2 in the collage as entries 0 and 1.
    const uint32_t ops[3] = {5, 0, 2};
    HGrMaterial material = Keep(GrMaterialCreate(3, textures.data(), ops, nullptr, nullptr, nullptr, 0, 0));
    CIGrTextureCollage* collage = Mat(material)->m_collage;
    ASSERT_EQ(collage->m_texture.size(), 2u);
    EXPECT_EQ(collage->m_texture[0], IGrTextureFromHandle(textures[1]));
    EXPECT_EQ(collage->m_texture[1], IGrTextureFromHandle(textures[2]));
    uint32_t count = 0;
    const uint32_t* ids = nullptr;
    m_cb->IGrIdObjectQuery(collage->m_id, &count, &ids);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(ids[0], IGrTextureGetId(IGrTextureFromHandle(textures[1])));

    std::vector<HGrTexture> two = Texs(2);
    const uint32_t effect[2] = {0, 18};
    EXPECT_FATAL(GrMaterialCreate(2, two.data(), effect, nullptr, nullptr, nullptr, 0, 0),
                 "texOp[layer] < GR_TEXOP_FIRST_EFFECT");
}

TEST_F(GrMatTest, LayerFlagsAreValidated) {
    // 0x01 lies in GR_TEXFLAG_OP_ARG_MASK and 0x20 in GR_TEXFLAG_ARG_COLOR_MASK. Each needs a
    // partner from the other side, so the pair 0x21 passes while either bit alone fails below.
    const uint32_t ok = 0x21;
    Layered({0}, &ok);
    struct Case {
        uint32_t flags;
        const char* text;
    };
    // Each entry names the check that must fail first. 0x29 sets two colour arguments, 0x08 and
    // 0x20, where one is allowed: the lowest bit, 0x08, differs from 0x28. 0x100001 has both a
    // missing argument and GR_TEXFLAG_DXTL, and the missing argument is reported; only the
    // complete 0x100021 reaches the DXTL rule.
    const Case cases[] = {
        {0x01,
         "!(flags & GR_TEXFLAG_OP_ARG_MASK) || (flags & GR_TEXFLAG_ARG_COLOR_MASK) || "
         "(flags & GR_TEXFLAG_ARG_ALPHA_MASK)"},
        {0x20,
         "!(flags & (GR_TEXFLAG_ARG_COLOR_MASK | GR_TEXFLAG_ARG_ALPHA_MASK)) || (flags & GR_TEXFLAG_OP_ARG_MASK)"},
        {0x29,
         "!(flags & GR_TEXFLAG_ARG_COLOR_MASK) || ((flags & GR_TEXFLAG_ARG_COLOR_MASK) == "
         "MathLowBitValue(flags & GR_TEXFLAG_ARG_COLOR_MASK))"},
        {0x100001,
         "!(flags & GR_TEXFLAG_OP_ARG_MASK) || (flags & GR_TEXFLAG_ARG_COLOR_MASK) || "
         "(flags & GR_TEXFLAG_ARG_ALPHA_MASK)"},
        {0x100021, "!(flags & GR_TEXFLAG_DXTL) || !(flags & GR_TEXFLAG_OP_ARG_MASK)"},
        {0x200000, "!(flags & GR_TEXFLAG_TEXTURE_IDENTITY) || (flags & GR_TEXFLAG_OP_ARG_MASK)"},
    };
    for (const Case& c : cases)
        EXPECT_FATAL(Layered({0}, &c.flags), c.text);
    // Each layer is valid alone; the rule spans layers, since one with GR_TEXFLAG_DXTL may not be
    // combined with one that uses 0x09.
    const uint32_t mixed[2] = {GR_TEXFLAG_DXTL, 0x09};
    EXPECT_FATAL(Layered({0, 4}, mixed), "!anyDxtl || !anyConstant");
}

TEST_F(GrMatTest, SortOrdersFollowTranslucency) {
    struct Case {
        uint32_t op, materialFlags, asked, sort;
        const char* logged;
    };
    // Asking for 0 lets the material choose: 11 when its op blends (3), 2 when it is opaque (0).
    // An order that does not fit is logged and replaced by that choice, while 5 for a translucent
    // and 13 for an opaque material are accepted. The last two rows show material flags that
    // change the choice to 12 and 14.
    const Case cases[] = {
        {3, 0, 0, 11, nullptr},
        {3, 0, 2, 11, "Sort order 2 not valid for translucent material"},
        {3, 0, 5, 5, nullptr},
        {0, 0, 0, 2, nullptr},
        {0, 0, 5, 2, "Sort order 5 not valid for opaque material"},
        {0, 0, 13, 13, nullptr},
        {0, 0x100000, 0, 12, nullptr},
        {0, 0x400000, 0, 14, nullptr},
    };
    for (const Case& c : cases) {
        m_log.Take(LOG_TYPE_ERROR);
        HGrMaterial material = Layered({c.op}, nullptr, c.materialFlags, c.asked);
        EXPECT_EQ(Sort(material), c.sort) << c.op << " " << c.asked;
        std::vector<std::string> lines = m_log.Take(LOG_TYPE_ERROR);
        if (c.logged) {
            EXPECT_EQ(lines, std::vector<std::string>{c.logged});
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
    EXPECT_TRUE(State(Layered({3})) & GR_SHADER_TRANSLUCENT);
    EXPECT_FALSE(State(Layered({0})) & GR_SHADER_TRANSLUCENT);
    EXPECT_FATAL(Layered({0}, nullptr, 0, 17), "sortOrder < GR_SORTS");
}

TEST_F(GrMatTest, BackFacesAndCulling) {
    // Flag 0x200000 moves the material to sort order 13 and turns the culling around from
    // counter-clockwise to clockwise. 0x1C picks the cull bits out of the state;
    // GR_MATERIAL_DISABLE_CULLING overrides the turned direction.
    HGrMaterial back = Layered({0}, nullptr, 0x200000);
    EXPECT_EQ(Sort(back), 13u);
    EXPECT_EQ(State(back) & 0x1C, GR_SHADER_CULL_CW);
    EXPECT_EQ(State(Layered({0}, nullptr, 0x200000 | GR_MATERIAL_DISABLE_CULLING)) & 0x1C, GR_SHADER_CULL_NONE);
    EXPECT_EQ(State(Layered({0})) & 0x1C, GR_SHADER_CULL_CCW);
}

TEST_F(GrMatTest, EqualDefinitionsShareOneMaterial) {
    std::vector<HGrTexture> textures = Texs(2);
    const uint32_t ops[2] = {0, 4};
    const uint32_t flags[2] = {0, 0x9};
    HGrMaterial a = Keep(GrMaterialCreate(2, textures.data(), ops, flags, nullptr, nullptr, 0, 0));
    HGrMaterial b = Keep(GrMaterialCreate(2, textures.data(), ops, flags, nullptr, nullptr, 0, 0));
    EXPECT_NE(a, b);
    EXPECT_EQ(Mat(a), Mat(b));
    uint32_t id[2][5];
    IGrMaterialGetRenderInfo(Mat(a), &id[0][0], &id[0][1], &id[0][2], &id[0][3], &id[0][4]);
    IGrMaterialGetRenderInfo(Mat(b), &id[1][0], &id[1][1], &id[1][2], &id[1][3], &id[1][4]);
    EXPECT_EQ(std::memcmp(id[0], id[1], sizeof(id[0])), 0);
    EXPECT_TRUE(id[0][1] & GR_SHADER_FACTOR);
    // Another sort order: another material over the same shader and collage.
    HGrMaterial c = Keep(GrMaterialCreate(2, textures.data(), ops, flags, nullptr, nullptr, 0, 13));
    EXPECT_NE(Mat(c), Mat(a));
    EXPECT_EQ(Mat(c)->m_collage, Mat(a)->m_collage);
}

TEST_F(GrMatTest, ReadinessWaitsForTexturesOnlyWhenAsked) {
    CFakeTextureData* data;
    HGrTexture texture = FakeTex(&data);
    const uint32_t op = 0;
    HGrMaterial eager = Keep(GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 0));
    HGrMaterial waiting =
        Keep(GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, GR_MATERIAL_WAIT_FOR_TEXTURES, 0));
    EXPECT_TRUE(GrMaterialIsReady(eager));
    EXPECT_FALSE(GrMaterialIsReady(waiting));
    data->m_ready = true;
    EXPECT_TRUE(GrMaterialIsReady(waiting));
    data->m_ready = false;  // the collage stays marked ready
    EXPECT_TRUE(GrMaterialIsReady(waiting));
}

// ---- Multi-pass and program materials ----

TEST_F(GrMatTest, MultiPassArraysMustBeDense) {
    std::vector<HGrTexture> textures = Texs(2);
    const uint32_t bufferOp[1] = {0}, stageCount[1] = {2}, inputs[2] = {3, 3}, colorOp[2] = {0, 4},
                   alphaOp[2] = {16, 16};
    // The gap gives bits 0 and 2, that is 0b101, while a range of 3 demands 0b111. The dense
    // indices below give 0b11, which matches (1 << 2) - 1.
    const int32_t gap[2] = {0, 2};
    EXPECT_FATAL(GrMaterialCreatePasses(1, bufferOp, stageCount, 2, inputs, textures.data(), colorOp, alphaOp,
                                        nullptr, gap, nullptr, 0, 0),
                 "(1u << m_texArrayRange) - 1 == texArrayBits");
    const int32_t dense[2] = {0, 1};
    HGrMaterial material = Keep(GrMaterialCreatePasses(1, bufferOp, stageCount, 2, inputs, textures.data(), colorOp,
                                                       alphaOp, nullptr, dense, nullptr, 0, 0));
    EXPECT_EQ(IGrMaterialGetTexArrayRange(Mat(material)), 2u);
}

TEST_F(GrMatTest, MultiPassTranslucencyFollowsTheFirstOpaquePass) {
    std::vector<HGrTexture> textures = Texs(2);
    const uint32_t stageCount[2] = {1, 1}, inputs[2] = {1, 1}, colorOp[2] = {0, 0}, alphaOp[2] = {16, 16};
    // An opaque first pass (op 0) is enough: the blend op 5 of the second pass does not make the
    // material translucent.
    const uint32_t opaqueFirst[2] = {0, 5};
    HGrMaterial opaque = Keep(GrMaterialCreatePasses(2, opaqueFirst, stageCount, 2, inputs, textures.data(), colorOp,
                                                     alphaOp, nullptr, nullptr, nullptr, 0, 0));
    EXPECT_FALSE(State(opaque) & GR_SHADER_TRANSLUCENT);
    EXPECT_FALSE(State(opaque) & GR_SHADER_NO_OPAQUE_PASS);
    const uint32_t blended[2] = {5, 19};  // 19 is stored as 4
    HGrMaterial translucent = Keep(GrMaterialCreatePasses(2, blended, stageCount, 2, inputs, textures.data(), colorOp,
                                                          alphaOp, nullptr, nullptr, nullptr, 0, 0));
    EXPECT_TRUE(State(translucent) & GR_SHADER_TRANSLUCENT);
    EXPECT_TRUE(State(translucent) & GR_SHADER_BLEND_MIXED);
    EXPECT_EQ(Sort(translucent), 11u);

    // Slot 23: the first pass has 1 stage + end record.
    GrMatStage stages[4];
    // counts[pass] is the room on entry and the number of records on return. One record cannot
    // hold the stage and its end record, so the call returns false, sets 2 and fills in a default
    // pass. The default takes two records whatever room was given, so the array must hold at least
    // two.
    uint32_t counts[2] = {1, 0}, state, mask, last = 9;
    uint32_t id = Mat(translucent)->m_shader->m_id;
    EXPECT_FALSE(m_cb->IGrMatGetPassData(id, 0, counts, stages, &state, &mask, &last));
    EXPECT_EQ(counts[0], 2u);
    EXPECT_EQ(stages[0].inputs, 0x10);
    EXPECT_EQ(stages[1].alphaOp, 24);
    counts[0] = 2;
    counts[1] = 2;
    // Each pass reads its own entry of counts, so this call depends on counts[1]. Pass 1 is the
    // final one, which sets last.
    EXPECT_TRUE(m_cb->IGrMatGetPassData(id, 1, counts, stages, &state, &mask, &last));
    EXPECT_EQ(counts[1], 2u);
    EXPECT_EQ(last, 1u);
    EXPECT_EQ(stages[1].colorOp, 4);
    EXPECT_EQ(stages[1].inputs, GR_STAGE_NONE);
    // Texture layers are numbered through the whole material, so the single stage of pass 1 uses
    // texture 1 and not 0.
    EXPECT_EQ(stages[0].texLayer, 1);
}

TEST_F(GrMatTest, MultiPassPassDataHonoursTheCallersLimit) {
    std::vector<HGrTexture> textures = Texs(3);
    const uint32_t bufferOp[1] = {0}, stageCount[1] = {3}, inputs[3] = {1, 1, 1}, colorOp[3] = {0, 4, 4},
                   alphaOp[3] = {16, 16, 16};
    HGrMaterial material = Keep(GrMaterialCreatePasses(1, bufferOp, stageCount, 3, inputs, textures.data(), colorOp,
                                                       alphaOp, nullptr, nullptr, nullptr, 0, 0));
    uint32_t id = Mat(material)->m_shader->m_id;
    GrMatStage stages[4];
    // Three stages and the end record need four entries. With room for 3 nothing of the real pass
    // is returned; the caller gets the default pass, not a shortened one.
    uint32_t counts[1] = {3}, state, mask, last;
    EXPECT_FALSE(m_cb->IGrMatGetPassData(id, 0, counts, stages, &state, &mask, &last));
    EXPECT_EQ(counts[0], 2u);
    const GrMatStage defaults[2] = {{0x10, 0, 16, 0, -1, -1, -1, -1, -1}, {0, 0, 24, 0, -1, -1, -1, -1, -1}};
    EXPECT_EQ(std::memcmp(stages, defaults, sizeof(defaults)), 0);
    counts[0] = 4;
    EXPECT_TRUE(m_cb->IGrMatGetPassData(id, 0, counts, stages, &state, &mask, &last));
    EXPECT_EQ(counts[0], 4u);
    EXPECT_EQ(stages[2].texLayer, 2);
    EXPECT_EQ(stages[3].alphaOp, 24);
    EXPECT_FALSE(m_cb->IGrMatIsBinary(id));
}

TEST_F(GrMatTest, ProgramMaterials) {
    HGrMaterialProgram pixel1 = Program(0, "ps one");
    HGrMaterialProgram pixel2 = Program(0, "ps two");
    HGrMaterialProgram vertex = Program(1, "vs");
    std::vector<HGrTexture> textures = Texs(2);
    const HGrMaterialProgram pixels[2] = {pixel1, pixel2};
    const HGrMaterialProgram vertices[2] = {vertex, nullptr};
    const uint32_t textureCount[2] = {1, 1};
    // One frame operation per pass. The first, 3, blends, which makes the material translucent,
    // and it returns as colorOp in the end record of pass 0.
    const uint32_t blends[2] = {3, 5};
    HGrMaterial material = Keep(GrMaterialCreateProgram(2, pixels, vertices, textureCount, textures.data(), nullptr,
                                                        nullptr, nullptr, blends, 0x800000, 0));
    uint32_t state = State(material);
    EXPECT_TRUE(state & GR_SHADER_TRANSLUCENT);
    EXPECT_TRUE(state & GR_SHADER_BLEND_MIXED);
    EXPECT_TRUE(state & GR_SHADER_PROGRAM);
    EXPECT_TRUE(state & GR_SHADER_VERTEX_PROGRAM);
    EXPECT_TRUE(state & GR_SHADER_FACTOR);  // from material flag 0x800000, kept by programs
    GrMatStage stages[2];
    uint32_t counts[1] = {2}, mask, last;
    EXPECT_TRUE(m_cb->IGrMatGetPassData(Mat(material)->m_shader->m_id, 0, counts, stages, &state, &mask, &last));
    EXPECT_EQ(stages[0].inputs, 0x3);
    EXPECT_EQ(stages[1].alphaOp, 24);
    EXPECT_EQ(stages[1].colorOp, 3);
    EXPECT_EQ(stages[1].pixelProgram, static_cast<int32_t>(IGrMaterialProgramFromHandle(pixel1)->m_id));
    EXPECT_EQ(stages[1].vertexProgram, static_cast<int32_t>(IGrMaterialProgramFromHandle(vertex)->m_id));
    EXPECT_EQ(last, 0u);

    const uint32_t bad[1] = {24};
    EXPECT_FATAL(GrMaterialCreateProgram(1, pixels, nullptr, textureCount, textures.data(), nullptr, nullptr, nullptr,
                                         bad, 0, 0),
                 "stage->colorOp < GR_TEXOPS");
}

TEST_F(GrMatTest, ProgramsAreInternedByBytesAndKind) {
    HGrMaterialProgram first = Program(0, "code", {"a", "b"});
    // Kind and bytes decide identity; the names do not. The second creation gets the first
    // program, and its own name c is dropped: the query below still returns a and b.
    HGrMaterialProgram second = Program(0, "code", {"c"});
    HGrMaterialProgram vertex = Program(1, "code");
    EXPECT_EQ(IGrMaterialProgramFromHandle(first), IGrMaterialProgramFromHandle(second));
    EXPECT_NE(IGrMaterialProgramFromHandle(first), IGrMaterialProgramFromHandle(vertex));
    uint32_t bytes, count;
    const void* data;
    const char* const* names;
    m_cb->IGrMatPixelProgramGetData(IGrMaterialProgramFromHandle(second)->m_id, &bytes, &data, &count, &names);
    EXPECT_EQ(std::string(static_cast<const char*>(data), bytes), "code");
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(names[0], "a");
    EXPECT_STREQ(names[1], "b");
    // Without names the callback returns a count of 0 and a null list, so the count must be tested
    // before the list is read.
    m_cb->IGrMatVertexProgramGetData(IGrMaterialProgramFromHandle(vertex)->m_id, &bytes, &data, &count, &names);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(names, nullptr);
}

// ---- Pass data of layered materials ----

TEST_F(GrMatTest, OneLayerPassRecords) {
    struct Case {
        uint32_t op;
        int32_t inputs, alphaOp;
    };
    // The stage itself loads with op 0 in both cases, and the layer's own op moves to the end
    // record as the frame operation. Op 11 differs in the stage only by its inputs, 0x03 instead
    // of 0x01, and its alphaOp, 0 instead of 16.
    const Case cases[] = {{0, 0x01, 16}, {11, 0x03, 0}};
    for (const Case& c : cases) {
        HGrMaterial material = Layered({c.op});
        GrMatStage stages[2];
        uint32_t counts[1] = {2}, state, mask, last = 0;
        ASSERT_TRUE(m_cb->IGrMatGetPassData(Mat(material)->m_shader->m_id, 0, counts, stages, &state, &mask, &last));
        EXPECT_EQ(counts[0], 2u);
        EXPECT_EQ(last, 1u);
        EXPECT_EQ(stages[0].inputs, c.inputs) << c.op;
        EXPECT_EQ(stages[0].colorOp, 0);
        EXPECT_EQ(stages[0].alphaOp, c.alphaOp);
        EXPECT_EQ(stages[0].texLayer, 0);
        EXPECT_EQ(stages[0].texArray, 0);
        EXPECT_EQ(stages[1].inputs, 0);
        EXPECT_EQ(stages[1].alphaOp, 24);
        EXPECT_EQ(stages[1].colorOp, static_cast<int32_t>(c.op));
        EXPECT_EQ(stages[1].texArray, GR_STAGE_NONE);
        EXPECT_EQ(stages[1].texTransform, -1);
    }
}

// ---- Stage packing ----

TEST(GrStage, OneLoadLayerMakesATextureStageAndTheEnd) {
    const uint32_t ops[1] = {0}, flags[1] = {0};
    // Calls the packer directly, with no material or device. Room for 2 is exactly enough: one
    // stage plus the end record.
    uint32_t counts[1] = {2}, last = 0;
    GrMatStage stages[2];
    ASSERT_TRUE(GrStageBuildPass(1, ops, flags, 0, counts, stages, &last));
    EXPECT_EQ(counts[0], 2u);
    EXPECT_EQ(last, 1u);
    EXPECT_EQ(stages[0].colorOp, 0);
    EXPECT_EQ(stages[0].alphaOp, 16);
    EXPECT_EQ(stages[0].texLayer, 0);
    EXPECT_EQ(stages[1].colorOp, 0);
    EXPECT_EQ(stages[1].alphaOp, 24);
    EXPECT_EQ(stages[1].texLayer, -1);
}

TEST(GrStage, ANewPassFlagStartsAPass) {
    // The flag on layer 1 splits two layers into two passes of one stage and an end record each.
    const uint32_t ops[2] = {0, 4}, flags[2] = {0, GR_TEXFLAG_NEW_PASS};
    uint32_t counts[2] = {8, 8}, last = 9;
    GrMatStage stages[8];
    ASSERT_TRUE(GrStageBuildPass(2, ops, flags, 0, counts, stages, &last));
    EXPECT_EQ(counts[0], 2u);
    EXPECT_EQ(last, 0u);
    ASSERT_TRUE(GrStageBuildPass(2, ops, flags, 1, counts, stages, &last));
    EXPECT_EQ(counts[1], 2u);
    EXPECT_EQ(last, 1u);
    EXPECT_EQ(stages[0].texLayer, 1);
    EXPECT_EQ(stages[0].flags & GR_TEXFLAG_NEW_PASS, static_cast<int32_t>(GR_TEXFLAG_NEW_PASS));
    EXPECT_EQ(stages[1].colorOp, 4);  // the pass's frame operation
    EXPECT_EQ(stages[1].flags, static_cast<int32_t>(GR_TEXFLAG_NEW_PASS));
    // Two grouped layers share one pass.
    const uint32_t together[2] = {0, 0};
    // The first call left its result 2 in counts[0]; it must be set back to the room available,
    // because this pass needs 3 records.
    counts[0] = 8;
    ASSERT_TRUE(GrStageBuildPass(2, ops, together, 0, counts, stages, &last));
    EXPECT_EQ(counts[0], 3u);
    EXPECT_EQ(last, 1u);
    // In a shared pass op 4 is the stage's own operation; above, as the first layer of a pass, it
    // went to the end record.
    EXPECT_EQ(stages[1].colorOp, 4);
    EXPECT_EQ(stages[1].texLayer, 1);
}

TEST(GrStage, AnAlphaLayerNeedsAnArgument) {
    const uint32_t ops[2] = {0, 4}, flags[2] = {0, GR_TEXFLAG_TEXTURE_IDENTITY};
    uint32_t counts[1] = {4}, last;
    GrMatStage stages[4];
    EXPECT_FATAL(GrStageBuildPass(2, ops, flags, 0, counts, stages, &last), "colorOp != GR_TEXOPS");
    // The last argument turns the fatal check into a false result, so a caller can try a
    // combination without stopping the program.
    EXPECT_FALSE(GrStageBuildPass(2, ops, flags, 0, counts, stages, &last, true));
    const uint32_t none[1] = {0};
    EXPECT_FATAL(GrStageBuildPass(0, ops, none, 0, counts, stages, &last), "layerCount");
}

TEST(GrMatConst, RegistersNamesOnce) {
    // Names live as long as the process: a repeated run needs names of its own.
    static uint32_t s_run;
    const std::string bones = "matTestBones" + std::to_string(s_run), other = "matTestOther" + std::to_string(s_run);
    ++s_run;
    CLogCapture log;
    // A name takes one index however many registers it has: the first name has four, yet the next
    // name gets index + 1.
    uint32_t index = GrMatConstRegisterCount(bones.c_str(), 4);
    EXPECT_EQ(GrMatConstRegister(other.c_str()), index + 1);
    // A different count keeps the index and is logged, and the new count replaces the old: 4 then
    // 3 logs 4 not 3, and the following 4 logs 3 not 4. The last call repeats the first mismatch
    // and adds no line.
    EXPECT_EQ(GrMatConstRegisterCount(bones.c_str(), 3), index);
    EXPECT_EQ(GrMatConstRegisterCount(bones.c_str(), 4), index);
    EXPECT_EQ(GrMatConstRegisterCount(bones.c_str(), 3), index);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR),
              (std::vector<std::string>{"Constant " + bones + " already specified as 4 registers not 3.",
                                        "Constant " + bones + " already specified as 3 registers not 4."}));
    EXPECT_EQ(GrDdiGetCallbacks()->IGrMatConstGetName(index), bones);
    // An index that was never registered yields an empty string, not null, so callers may use the
    // result without a test.
    EXPECT_STREQ(GrDdiGetCallbacks()->IGrMatConstGetName(0xFFFFFF), "");
}

// ---- Material files ----

class GrMatFileTest : public GrMatTest {
protected:
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before the path is used. The path is widened character by character, which holds for ASCII
    // names only.
    std::u16string Put(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(m_temp.SysSub(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return m_temp.Sub(std::u16string(name.begin(), name.end()).c_str());
    }
    HGrMaterial FromFile(const std::u16string& path, uint32_t textures, std::vector<uint32_t> map = {},
                         uint32_t flags = 0) {
        std::vector<HGrTexture> texs = Texs(textures);
        return Keep(GrMaterialCreateFromFile(path.c_str(), textures, texs.data(), static_cast<uint32_t>(map.size()),
                                             map.data(), flags));
    }
    HGrMaterial FromData(const std::vector<uint8_t>& bytes, uint32_t textures, std::vector<uint32_t> map = {}) {
        std::vector<HGrTexture> texs = Texs(textures);
        return Keep(GrMaterialCreateFromData(static_cast<uint32_t>(bytes.size()), bytes.data(), textures,
                                             texs.data(), static_cast<uint32_t>(map.size()), map.data(), 0));
    }
    static std::vector<uint8_t> WithGrmt(const CAmatGrmt& grmt) {
        CAmatBuilder amat;
        amat.Chunk("GRMT", grmt.Payload());
        return amat.Bytes();
    }

    // Lives until the fixture is destroyed, which is after TearDown has closed the kept handles,
    // so the folder outlasts an archive opened in it.
    CTempFolder m_temp;
};

TEST_F(GrMatFileTest, HeaderChecks) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* logged;
    };
    // The first entry is a correct header without chunks: nothing is logged, yet without GRMT it
    // is unusable. Four bytes hold only the signature and count as insufficient data; the last
    // entry is long enough but its fourth letter is wrong.
    const Case cases[] = {
        {CAmatBuilder().Bytes(), nullptr},
        {CAmatBuilder(3).Bytes(), "Incorrect version"},
        {{'A', 'M', 'A', 'T'}, "No or insufficient data"},
        {{'A', 'M', 'A', 'X', 4, 0, 0, 0}, "Incorrect signature"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case needs a file name of its own, because loaders are shared by name and a reused
        // one could return an earlier case's data.
        std::string name = "m" + std::to_string(n++) + ".amat";
        std::u16string path = Put(name, c.bytes);
        m_log.Take(LOG_TYPE_ERROR);
        HGrMaterial material = FromFile(path, 0);
        EXPECT_FALSE(IGrMaterialIsUsable(Mat(material)));  // no GRMT either way
        EXPECT_FALSE(GrMaterialIsReady(material));
        std::vector<std::string> lines = m_log.Take(LOG_TYPE_ERROR);
        if (c.logged) {
            EXPECT_EQ(lines, std::vector<std::string>{"Failed to load material from '" + U8(path) + "': " + c.logged});
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

TEST_F(GrMatFileTest, GrmtDecidesSortOrderAndUsability) {
    struct Case {
        uint8_t texArrayRange, textureCount, sortCode;
        uint32_t given;
        bool usable;
        uint32_t sort;
        const char* logged;
    };
    // Sort codes are translated, not used directly: 4 becomes 7, 12 becomes 2 and 0 becomes 1 when
    // the material is usable. Too many textures are only logged, whereas too few, or an array
    // range of 9, make it unusable; the two unusable rows both report order 2.
    const Case cases[] = {
        {2, 2, 4, 2, true, 7, nullptr},
        {2, 2, 12, 2, true, 2, nullptr},
        {9, 2, 0, 2, false, 2, "Material texArrayRange 9 invalid."},
        {1, 2, 0, 3, true, 1, "Material expected 2 textures but got 3."},
        {1, 2, 0, 1, false, 2, "Material expected 2 textures but got 1."},
    };
    for (const Case& c : cases) {
        CAmatGrmt grmt;
        grmt.texArrayRange = c.texArrayRange;
        grmt.textureCount = c.textureCount;
        grmt.sortCode = c.sortCode;
        m_log.Take(LOG_TYPE_DEBUG);
        HGrMaterial material = FromData(WithGrmt(grmt), c.given);
        EXPECT_EQ(IGrMaterialIsUsable(Mat(material)), c.usable) << int{c.sortCode};
        EXPECT_EQ(Sort(material), c.sort);
        std::vector<std::string> lines = m_log.Take(LOG_TYPE_DEBUG);
        if (c.logged) {
            EXPECT_EQ(lines, std::vector<std::string>{c.logged});
        }
        if (c.usable) {
            EXPECT_EQ(IGrMaterialGetTexArrayRange(Mat(material)), c.texArrayRange);
        }
    }
}

TEST_F(GrMatFileTest, GrmtStateAndValues) {
    CAmatGrmt grmt;
    grmt.textureCount = 1;
    grmt.stateBits = 0x80 | 0x100 | 0x2;
    grmt.values[2] = 0x5;
    HGrMaterial material = FromData(WithGrmt(grmt), 1);
    uint32_t state = State(material);
    EXPECT_TRUE(state & GR_SHADER_TRANSLUCENT);
    EXPECT_TRUE(state & GR_SHADER_BLEND_MIXED);
    EXPECT_TRUE(state & GR_SHADER_LIT);
    EXPECT_EQ(Mat(material)->m_shader->GetValue(2), 5u);
}

TEST_F(GrMatFileTest, OneLoaderPerFileName) {
    CAmatGrmt grmt;
    grmt.textureCount = 1;
    std::u16string path = Put("shared.amat", WithGrmt(grmt));
    HGrMaterial first = FromFile(path, 1);
    CIGrMaterialFileLoader* loader = IGrMaterialFileFind(path.c_str());
    ASSERT_NE(loader, nullptr);
    // The file was opened by the first creation: gone from disk, the second still shares it.
    std::filesystem::remove(m_temp.SysSub("shared.amat"));
    m_log.Take(LOG_TYPE_ERROR);
    HGrMaterial second = FromFile(path, 1);
    EXPECT_EQ(IGrMaterialFileFind(path.c_str()), loader);
    // Materials made from files have a CIGrShaderBinary, which makes the casts valid; both point
    // to one file object, so the data is held once.
    auto* a = static_cast<CIGrShaderBinary*>(Mat(first)->m_shader);
    auto* b = static_cast<CIGrShaderBinary*>(Mat(second)->m_shader);
    EXPECT_EQ(a->m_file, b->m_file);
    IGrMaterialFrameUpdate();
    EXPECT_TRUE(IGrMaterialIsUsable(Mat(first)));
    EXPECT_TRUE(IGrMaterialIsUsable(Mat(second)));
    EXPECT_TRUE(m_log.Take(LOG_TYPE_ERROR).empty());
    EXPECT_EQ(m_cb->IGrMatIsBinary(a->m_id), true);
}

TEST_F(GrMatFileTest, MissingFiles) {
    m_log.Take(LOG_TYPE_ERROR);
    std::u16string path = m_temp.Sub(u"absent.amat");
    HGrMaterial material = FromFile(path, 0);
    // A missing named file is reported at creation and leaves no loader behind, but a material
    // handle is still returned, one that is not usable.
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"Material '" + U8(path) + "' file not found"});
    EXPECT_EQ(IGrMaterialFileFind(path.c_str()), nullptr);
    EXPECT_FALSE(IGrMaterialIsUsable(Mat(material)));

    // An archive id no archive holds: silent until resolution makes it unusable.
    uint32_t error = 0;
    HArchive archive =
        FileArchiveOpen(m_temp.Sub(u"empty.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_NE(archive, nullptr);
    FileSetDefaultArchive(archive);
    // The check for null has to come before Keep, since TearDown closes the kept handles without
    // testing them.
    Keep(archive);
    char16_t idPath[FILE_ID_PATH_CHARS];
    FileMakeIdPath(0x123456, idPath);
    HGrMaterial coded = FromFile(idPath, 0);
    EXPECT_TRUE(m_log.Take(LOG_TYPE_ERROR).empty());
    EXPECT_FALSE(IGrMaterialIsUsable(Mat(coded)));
}

TEST_F(GrMatFileTest, BinaryPassDataFromGrsn) {
    CAmatGrmt grmt;
    grmt.textureCount = 2;
    grmt.texTransformRange = 1;
    CAmatBuilder amat;
    amat.Chunk("GRMT", grmt.Payload());
    // Layer 0 loads collage texture 1 through transform 0; layer 1 (file op 4 = op 4) texture 0.
    amat.Chunk("GRSN", CAmatGrsn{{0, 4}, {0, -7}, {0x100, -1}, {1u << 10, 0}, {1, 0}}.Payload());
    std::vector<uint8_t> bytes = amat.Bytes();
    HGrMaterial material = FromData(bytes, 2, {5});
    ASSERT_TRUE(IGrMaterialIsUsable(Mat(material)));
    uint32_t id = Mat(material)->m_shader->m_id;
    GrMatStage stages[4];
    uint32_t counts[1] = {4}, state, mask, count, last;
    const uint32_t* map;
    ASSERT_TRUE(m_cb->IGrMatGetPassData(id, 0, counts, stages, &state, &mask, &last));
    // Two layers and the end record make 3. The file's transform 0 goes through the caller's map
    // to 5, while texture indices keep their meaning within the collage.
    EXPECT_EQ(counts[0], 3u);
    EXPECT_EQ(stages[0].texLayer, 1);
    EXPECT_EQ(stages[0].texTransform, 5);
    EXPECT_EQ(stages[0].texArray, 0);
    EXPECT_EQ(stages[1].texLayer, 0);
    EXPECT_EQ(stages[1].texArray, -2);  // other negatives become -2
    EXPECT_EQ(stages[1].colorOp, 4);
    EXPECT_TRUE(m_cb->IGrMatIsBinary(id));
    // The chunk is absent, so the result is null, but count and map are filled in all the same and
    // describe the transform map.
    EXPECT_EQ(m_cb->IGrMatGetBinaryChunk(id, FourCC("DX9S"), &state, &mask, &count, &map), nullptr);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(map[0], 5u);
    const auto* grmtChunk = static_cast<const uint8_t*>(m_cb->IGrMatGetBinaryChunk(id, FourCC("GRMT"), &state,
                                                                                    &mask, &count, &map));
    ASSERT_NE(grmtChunk, nullptr);
    EXPECT_EQ(std::memcmp(grmtChunk, "GRMT", 4), 0);

    // Without GRSN: the default pass.
    HGrMaterial plain = FromData(WithGrmt(grmt), 2, {5});
    // counts[0] holds 3 from the call above and is reset to the room available.
    counts[0] = 4;
    EXPECT_FALSE(m_cb->IGrMatGetPassData(Mat(plain)->m_shader->m_id, 0, counts, stages, &state, &mask, &last));
    EXPECT_EQ(counts[0], 2u);
}

TEST_F(GrMatFileTest, ChunksOutsideTheDataAreAbsent) {
    CAmatGrmt grmt;
    grmt.textureCount = 1;
    CAmatBuilder amat;
    amat.Chunk("GRMT", grmt.Payload());
    std::vector<uint8_t> bytes = amat.Bytes();
    // The file header takes 8 bytes and the chunk tag 4, so the size starts at byte 12; a low byte
    // of 0xFF makes it at least 255.
    bytes[12] = 0xFF;  // the GRMT size runs past the end
    m_log.Take(LOG_TYPE_ERROR);
    HGrMaterial material = FromData(bytes, 1);
    EXPECT_FALSE(IGrMaterialIsUsable(Mat(material)));
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR).size(), 1u);

    CAmatBuilder withGrsn;
    withGrsn.Chunk("GRMT", grmt.Payload());
    std::vector<uint8_t> grsn = CAmatGrsn{{0}, {0}, {-1}, {0}, {0}}.Payload();
    // Byte 11 is the highest byte of the little-endian offset in bytes 8 to 11, so the value is at
    // least 0x70000000.
    grsn[11] = 0x70;  // the texArray offset points far outside
    withGrsn.Chunk("GRSN", grsn);
    HGrMaterial broken = FromData(withGrsn.Bytes(), 1);
    // GRMT is intact, so the material stays usable; only its pass data is given up, and the caller
    // gets the default pass with inputs 0x10.
    ASSERT_TRUE(IGrMaterialIsUsable(Mat(broken)));
    GrMatStage stages[4];
    uint32_t counts[1] = {4}, state, mask, last;
    EXPECT_FALSE(m_cb->IGrMatGetPassData(Mat(broken)->m_shader->m_id, 0, counts, stages, &state, &mask, &last));
    EXPECT_EQ(stages[0].inputs, 0x10);
}

TEST_F(GrMatFileTest, EmbeddedDataIsShared) {
    CAmatGrmt grmt;
    grmt.textureCount = 1;
    std::vector<uint8_t> bytes = WithGrmt(grmt);
    HGrMaterial a = FromData(bytes, 1);
    HGrMaterial b = FromData(bytes, 1);
    EXPECT_EQ(static_cast<CIGrShaderBinary*>(Mat(a)->m_shader)->m_file,
              static_cast<CIGrShaderBinary*>(Mat(b)->m_shader)->m_file);
    std::vector<HGrTexture> texs = Texs(1);
    // Flag 0x8 is among those that a material from data may not have; passing it is fatal, not
    // ignored.
    EXPECT_FATAL(GrMaterialCreateFromData(static_cast<uint32_t>(bytes.size()), bytes.data(), 1, texs.data(), 0,
                                          nullptr, 0x8),
                 "!(materialFlags & invalidFlags)");
}

// ---- The device front end ----

TEST_F(GrMatTest, ValidateMaterialPreparesReadyMaterials) {
    HGrDevice device = Create();
    ASSERT_NE(device, nullptr);
    HGrMaterial material = Layered({0});
    m_fake.Clear();
    EXPECT_TRUE(GrDeviceValidateMaterial(device, material));
    std::vector<FakeGrRecord> records = m_fake.Records(DDI_CMD_PREPARE_MATERIAL);
    ASSERT_EQ(records.size(), 1u);
    // The record names the shader, not the material, so materials that share a shader are prepared
    // by the same id.
    EXPECT_EQ(records[0].As<DdiCmdPrepareMaterial>().materialId, Mat(material)->m_shader->m_id);
    // The driver's status for the command decides the result; it is put back to OK so the rest of
    // the test is not affected.
    m_fake.SetCommandStatus(DDI_CMD_PREPARE_MATERIAL, DDI_STATUS_NO_DEVICE);
    EXPECT_FALSE(GrDeviceValidateMaterial(device, material));
    m_fake.SetCommandStatus(DDI_CMD_PREPARE_MATERIAL, DDI_STATUS_OK);

    CFakeTextureData* data;
    HGrTexture texture = FakeTex(&data);
    const uint32_t op = 0;
    HGrMaterial waiting =
        Keep(GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, GR_MATERIAL_WAIT_FOR_TEXTURES, 0));
    m_fake.Clear();
    // A material that is not ready is refused before anything is sent, so the fake sees no call at
    // all.
    EXPECT_FALSE(GrDeviceValidateMaterial(device, waiting));
    EXPECT_TRUE(m_fake.Calls().empty());
}

}  // namespace

}  // namespace GrMatTest_cpp

/*
 * Drives the shader cache and the material shader objects of the OpenGL ES 3 device through a fake
 * core, and checks ids, cached programs, render states and a drawn pixel. Chunk builds a binary
 * material in memory, while Stage and GlShaderCacheBlendRecord make the stage lists drawn when no
 * technique applies. Tests put these into m_core and then call GlShaderSelect or
 * GlShaderGetObject, which fill the cache the tests look into. The cache belongs to the device
 * context, so MakeDevice has to run before it is touched; the plain TEST cases need no device.
 */
#include "Engine/Gr/Dx9/DxChunkBuilder.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Gles3/GlShaderCache.h"
#include "GlFakeCore.h"
#include "Support/ShaderAsm.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"

#include "Base/Rtl/Log.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace GlShaderCacheTest_cpp {

using IGles3::GlStageShader;

namespace {

using Record = DxTestShaderRecord;

// Each holds an instruction the translation leaves as an "#error" line (lit r0, r0), so
// neither compiles and the defaults stand in.
const Record kPixel{{0xFFFF0200, 0x02000010, 0x800F0000, 0x80E40000, 0x0000FFFF}, {0x00010000, 0x00010001},
                    {"grTime", "myTint"}};
const Record kVertex{{0xFFFE0101, 0x00000010, 0x800F0000, 0x80E40000, 0x0000FFFF}, {0x00040000},
                     {"grWorldViewProj"}};

GrMatStage Stage(int32_t inputs, int32_t colorOp, int32_t alphaOp, int32_t flags, int32_t layer, int32_t array,
                 int32_t transform = -1) {
    return GrMatStage{inputs, colorOp, alphaOp, flags, layer, array, transform, -1, -1};
}
// Closes a pass's stage list: the blend mode travels in the field where Stage puts its colour
// operation, and layer and array stay -1.
GrMatStage GlShaderCacheBlendRecord(int32_t mode, int32_t flags = 0) {
    return GrMatStage{0, mode, 24, flags, -1, -1, -1, -1, -1};
}

// A "DX9S" chunk: techniques by name, each of one pass; one pixel shader, one vertex
// shader, one sampler for slot 2.
std::vector<uint8_t> Chunk(std::initializer_list<const char*> techniques, uint32_t passFlags = 0,
                           std::vector<uint32_t> genMap = {}, const Record& pixel = kPixel,
                           const Record& vertex = kVertex) {
    DxChunkBuilder b;
    // The tables are reserved as zero words first, because their entries can be filled in only
    // once the records they point to have been placed.
    uint32_t samplerTable = b.Word(0), shaderTable = b.Words({0, 0});
    uint32_t techTable = b.Here();
    for (size_t i = 0; i < techniques.size(); ++i)
        b.Word(0);
    b.Set(0x08, 1);
    b.Rel(0x0C, samplerTable);
    b.Set(0x10, 2);
    b.Rel(0x14, shaderTable);
    b.Set(0x18, static_cast<uint32_t>(techniques.size()));
    b.Rel(0x1C, techTable);
    uint32_t sampler = b.Words({2, 3, 0});
    // A mask word, then one value for each bit set: states 6 and 7 both get 2. That makes the
    // three words counted in the sampler record.
    b.Rel(sampler + 8, b.Words({(1u << 6) | (1u << 7), 2, 2}));
    b.Rel(samplerTable, sampler);
    // The order fixes the shader table: the pixel shader is entry 0, the vertex shader entry 1.
    const Record* records[2] = {&pixel, &vertex};
    for (int s = 0; s < 2; ++s) {
        const Record& r = *records[s];
        // Holds the token and range counts; the zeros at 0x0C, 0x14 and 0x18 are filled in below
        // with where the tokens, ranges and names went.
        uint32_t shader = b.Words({1, 0, static_cast<uint32_t>(r.tokens.size()), 0,
                                   static_cast<uint32_t>(r.ranges.size()), 0, 0});
        uint32_t tokens = b.Here();
        for (uint32_t t : r.tokens)
            b.Word(t);
        uint32_t ranges = b.Here();
        for (uint32_t w : r.ranges)
            b.Word(w);
        // The name pointers are reserved as one run before any text is added, so that names + 4 *
        // i is the i-th pointer.
        uint32_t names = b.Here();
        for (size_t i = 0; i < r.names.size(); ++i)
            b.Word(0);
        for (size_t i = 0; i < r.names.size(); ++i)
            b.Rel(names + 4 * static_cast<uint32_t>(i), b.Text(r.names[i]));
        b.Rel(shader + 0x0C, tokens);
        b.Rel(shader + 0x14, ranges);
        b.Rel(shader + 0x18, names);
        b.Rel(shaderTable + 4 * s, shader);
    }
    uint32_t t = 0;
    for (const char* name : techniques) {
        uint32_t tech = b.Words({0x48434554, 0, 0, 0, 1, 0, 0});
        b.Rel(tech + 0x08, b.Text(name));
        uint32_t passTable = b.Word(0);
        b.Rel(tech + 0x14, passTable);
        auto gen = static_cast<uint32_t>(genMap.size());
        // Word 2 is the length of the state list, word 8 the number of generation words, and the
        // last word carries the pass flags.
        uint32_t pass = b.Words({0x53534150, 0, 3, 0, 1, 0, 0, 1, gen, 0, 0, 0, passFlags});
        b.Rel(pass + 0x0C, b.Words({1u << 27, 0, 1}));  // alpha blending on
        b.Rel(pass + 0x14, b.Words({0}));
        // Without a generation map the count and both offsets stay 0. With two entries the words
        // are 0x100 and 0x101, followed by the two map words.
        if (gen) {
            uint32_t words = b.Here();
            for (uint32_t i = 0; i < gen; ++i)
                b.Word(0x100 | i);
            uint32_t maps = b.Here();
            for (uint32_t w : genMap)
                b.Word(w);
            b.Rel(pass + 0x24, words);
            b.Rel(pass + 0x28, maps);
        }
        b.Rel(passTable, pass);
        b.Rel(techTable + 4 * t++, tech);
    }
    return b.Finish();
}

class GlShaderCacheTest : public GlFakeDeviceTest {
protected:
    // Valid only after MakeDevice, as it reads the context.
    GlShaderCache* Cache() const { return Context()->shaderCache; }
};

TEST_F(GlShaderCacheTest, RegisteredShadersAreSharedByContentAndIdsReused) {
    MakeDevice();
    GlShaderCache* cache = Cache();
    uint32_t a = GlShaderCacheRegisterShader(cache, kPixel.Get());
    Record copy = kPixel;  // equal content at other addresses
    EXPECT_EQ(GlShaderCacheRegisterShader(cache, copy.Get()), a);
    // Tokens and ranges stay equal, so only a constant's name tells the two apart; sharing them
    // would bind the wrong user constant.
    Record renamed = kPixel;
    renamed.names[1] = "myOther";
    uint32_t b = GlShaderCacheRegisterShader(cache, renamed.Get());
    EXPECT_NE(b, a);
    // Two registrations returned this id, so it takes two releases before the data goes and the id
    // becomes free.
    GlShaderCacheReleaseShader(cache, a);
    ASSERT_NE(cache->m_shaderData[a], nullptr);  // one reference left
    GlShaderCacheReleaseShader(cache, a);
    EXPECT_EQ(cache->m_shaderData[a], nullptr);
    EXPECT_EQ(GlShaderCacheRegisterShader(cache, kVertex.Get()), a);  // the freed id comes next
    EXPECT_FALSE(cache->m_shaderData[a]->isPixelShader);
    GlShaderCacheReleaseShader(cache, a);
    GlShaderCacheReleaseShader(cache, b);
}

TEST_F(GlShaderCacheTest, ConstantsBindByBuiltInIdOrUserRegisterSortedById) {
    MakeDevice();
    DxShaderEntry entry{};
    // The constants are listed out of id order. grWorld binds as 3, grTime as 49 and myTint as 55,
    // so the sorted pairs come out as grWorld, grTime, myTint.
    Record r{{0xFFFF0200, 0xFFFF}, {0x00010004, 0x00040000, 0x00020005}, {"myTint", "grWorld", "grTime"}};
    DxShaderEntryInit(&entry, r.Get());
    // Filled beforehand so that myTint is found at index 1; in an empty list it could not show
    // that the index is added to 54.
    m_core.constantNames = {"other", "myTint"};
    GlShaderBinding binding;
    GlShaderCacheBindConstants(entry, &binding);
    ASSERT_EQ(binding.pairs.size(), 3u);
    EXPECT_EQ(binding.pairs[0].constantId, 3u);
    EXPECT_EQ(binding.pairs[0].range, 0x00040000u);
    EXPECT_EQ(binding.pairs[1].constantId, 49u);
    EXPECT_EQ(binding.pairs[2].constantId, 55u);  // 54 + the register of "myTint"
    EXPECT_EQ(binding.pairs[2].range, 0x00010004u);
}

TEST_F(GlShaderCacheTest, PixelShadersKeepTheirFirstBuildAndFallBackToMagenta) {
    MakeDevice();
    GlShaderCache* cache = Cache();
    uint32_t id = GlShaderCacheRegisterShader(cache, kPixel.Get());
    const GlShaderBinding* first = GlShaderCacheGetPixelShader(cache, id, 1, 0);
    // Only the third argument differs from the first call, and the same binding must come back:
    // the first build serves later requests for the id.
    const GlShaderBinding* again = GlShaderCacheGetPixelShader(cache, id, 0, 0);
    EXPECT_EQ(first, again);
    EXPECT_NE(first->shader, 0u);
    // This stream has no instruction to draw with: the magenta default stands in.
    EXPECT_EQ(first->shader, cache->defaultFragment);
    EXPECT_NE(GlShaderCacheGetDefaultProgram(cache), 0u);
    GlShaderCacheReleaseShader(cache, id);
}

TEST_F(GlShaderCacheTest, VertexProgramsDieWithTheirShaderAndFallBackToTheDefault) {
    MakeDevice();
    GlShaderCache* cache = Cache();
    // Has to exist before the program is requested, since the error is logged during that failing
    // build.
    CLogCapture log;
    uint32_t id = GlShaderCacheRegisterShader(cache, kVertex.Get());
    const GlShaderBinding* binding = nullptr;
    const uint32_t gen[2] = {5, 6};
    GlShaderCacheGetVertexProgram(cache, &binding, id, 0x1234, GR_FVF_POSITION, 2, gen, 67);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->shader, cache->defaultVertex);
    char expected[64];
    snprintf(expected, sizeof expected, "Failed to transpile vertex shader %u, using default", id);
    std::vector<std::string> errors = log.Take(LOG_TYPE_ERROR);
    EXPECT_NE(std::find(errors.begin(), errors.end(), expected), errors.end());
    // State and generation words are not part of a material program's key.
    const GlShaderBinding* same = nullptr;
    const uint32_t other[2] = {7, 8};
    GlShaderCacheGetVertexProgram(cache, &same, id, 0x99, GR_FVF_POSITION, 2, other, 67);
    EXPECT_EQ(same, binding);
    EXPECT_EQ(cache->vertexPrograms.size(), 1u);
    // Dropping the only reference also erases the programs built from the shader, so binding is
    // fetched again below instead of being reused.
    GlShaderCacheReleaseShader(cache, id);
    EXPECT_TRUE(cache->vertexPrograms.empty());
    id = GlShaderCacheRegisterShader(cache, kVertex.Get());
    GlShaderCacheGetVertexProgram(cache, &binding, id, 0, GR_FVF_POSITION, 0, nullptr, 67);
    EXPECT_EQ(cache->vertexPrograms.size(), 1u);
    GlShaderCacheReleaseShader(cache, id);
    // gen holds two words but eight are announced, so the bound has to be checked before the words
    // are read.
    EXPECT_FATAL(GlShaderCacheGetVertexProgram(cache, &binding, DDI_INVALID_ID, 0, 1, 8, gen, 67),
                       "texGenCount < arrsize(key.texGen)");
}

TEST(GlShaderReduce, LightCountsFirstThenHaze) {
    struct Case {
        uint32_t in, out;
        bool reduced;
    };
    // A point light counts 8 and a directional light 1 in the state word: 0x11A holds 3 * 8 + 2,
    // and one point light fewer gives 2 * 8 + 2, hence 0x112. Each call takes one step, and false
    // tells the caller that no simpler state is left to try.
    const Case cases[] = {
        {0x11A, 0x112, true},  // 3 point lights, 2 directional: a point light goes
        {0x102, 0x101, true},  // then directional lights
        {0x140, 0x180, true},  // then haze mode 1 becomes 2, counts cleared
        {0x100, 0x180, true},
        {0x180, 0x180, false},  // nothing left
    };
    for (const Case& c : cases) {
        uint32_t state = c.in;
        EXPECT_EQ(GlShaderReduceState(&state), c.reduced) << std::hex << c.in;
        EXPECT_EQ(state, c.out) << std::hex << c.in;
    }
}

TEST_F(GlShaderCacheTest, GeneratedProgramsAreFoundByTheirUnreducedKey) {
    MakeDevice();
    GlShaderCache* cache = Cache();
    const GlShaderBinding* first = nullptr;
    const GlShaderBinding* second = nullptr;
    // DDI_INVALID_ID in place of a shader id asks for a program generated from the state and
    // vertex format, so here the state does belong to the key.
    GlShaderCacheGetVertexProgram(cache, &first, DDI_INVALID_ID, 0x11A, GR_FVF_POSITION | GR_FVF_NORMAL, 0, nullptr,
                                  67);
    GlShaderCacheGetVertexProgram(cache, &second, DDI_INVALID_ID, 0x11A, GR_FVF_POSITION | GR_FVF_NORMAL, 0, nullptr,
                                  67);
    EXPECT_EQ(first, second);
    EXPECT_EQ(cache->vertexPrograms.size(), 1u);
    // The key has to keep the state as requested, even if the build had to simplify it; otherwise
    // the second request would miss and build again.
    EXPECT_EQ(cache->vertexPrograms.begin()->second->key.state, 0x11Au);
}

TEST_F(GlShaderCacheTest, StageShadersAreKeyedByStatesMasksAndFlags) {
    MakeDevice();
    GlShaderCache* cache = Cache();
    const uint32_t words[4] = {0x2, 2, 0, 0};
    GLuint a = GlShaderCacheGetStageShader(cache, 0, 0, 1, 0, 4, words);
    EXPECT_EQ(GlShaderCacheGetStageShader(cache, 0, 0, 1, 0, 4, words), a);
    // This call and the next each change one argument of the first, so four calls leave three
    // entries.
    GlShaderCacheGetStageShader(cache, 1, 0, 1, 0, 4, words);
    GlShaderCacheGetStageShader(cache, 0, 0, 0, 0, 4, words);
    EXPECT_EQ(cache->stageShaders.size(), 3u);
    EXPECT_NE(a, 0u);
}

// ---- Binary materials ----

TEST(GlShaderBinaryTechnique, ChosenByQuality) {
    const char* hml[] = {"high", "medium", "low"};
    const char* hm[] = {"h", "m"};
    // Quality 3 takes high, 2 medium and 1 low; as the second list shows, the first letter of a
    // name is enough.
    EXPECT_EQ(GlShaderChooseTechnique(3, 3, hml, 1), 0);
    EXPECT_EQ(GlShaderChooseTechnique(2, 3, hml, 1), 1);
    EXPECT_EQ(GlShaderChooseTechnique(1, 3, hml, 1), 2);
    EXPECT_EQ(GlShaderChooseTechnique(1, 2, hm, 1), 1);  // none qualifies: the last
    EXPECT_EQ(GlShaderChooseTechnique(1, 0, hm, 1), -1);
    CLogCapture log;
    const char* odd[] = {"x", "low"};
    // The search stops at the unknown name and returns its index, although "low" after it would
    // suit quality 1.
    EXPECT_EQ(GlShaderChooseTechnique(1, 2, odd, 7), 0);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"Invalid shader technique name for 7."});
}

TEST(GlShaderBinaryTechnique, GenerationMapWords) {
    const uint32_t values[3] = {10, 11, 12};
    // The low byte is an index into the values and 0x100 is carried over. Index 5 is beyond the
    // three values and gives DDI_INVALID_ID, while 0x101 picks values[1], 11, and keeps the bit.
    EXPECT_EQ(GlShaderMapTexGen(0x105, 3, values), DDI_INVALID_ID);
    EXPECT_EQ(GlShaderMapTexGen(0x101, 3, values), 11u | 0x100);
    EXPECT_EQ(GlShaderMapTexGen(0x002, 3, values), 12u);
    EXPECT_EQ(GlShaderMapTexGen(DDI_INVALID_ID, 3, values), DDI_INVALID_ID);
}

TEST_F(GlShaderCacheTest, BinaryMaterialsPickATechniqueOrFallBackToStages) {
    MakeDevice();
    GlFakeMaterial& m = m_core.materials[4];
    m.chunk = Chunk({"h", "m", "l"}, 0x100, {0x105, 0x101});
    m.genValues = {10, 11, 12};
    // The same material also has a stage list, so that it can still be drawn when the chunk is not
    // used.
    m.passes = {{Stage(0x10, 0, 16, 0, -1, -1), GlShaderCacheBlendRecord(0)}};
    Context()->fogEnabled = true;
    Context()->shaderQuality = 2;
    GlShader* shader = GlShaderGetObject(Context(), 4);
    ASSERT_TRUE(shader->IsValid());
    // No query for stages shows that the technique "m", picked by quality 2, was used.
    EXPECT_EQ(m_core.passQueries, 0u);
    uint32_t vertexShader, flags, genCount;
    const uint32_t* gen;
    shader->GetPassVertexShader(0, &vertexShader, &flags, &genCount, &gen);
    EXPECT_NE(vertexShader, DDI_INVALID_ID);
    EXPECT_EQ(genCount, 2u);
    GlPassInfo info{};
    ASSERT_EQ(GlShaderSelect(Context(), 4, 0, &info), 1);
    EXPECT_TRUE(info.last);
    ASSERT_EQ(info.textureCount, 1u);
    EXPECT_EQ(info.textureSlots[0], 2u);
    EXPECT_EQ(info.mappedTexGen[0], DDI_INVALID_ID);
    EXPECT_EQ(info.mappedTexGen[1], 11u | 0x100);
    EXPECT_EQ(GlRsGetCurrent(Context(), 34), 0xFF7F7F7Fu);  // fog colour of pass flag 0x100
    EXPECT_EQ(GlRsGetCurrent(Context(), 27), 1u);
    // The sampler record's slot, 2, names the texture, while its state 6 is set on unit 0, the
    // first one in use.
    EXPECT_EQ(Context()->sampler[0][6], 2u);
    // Each technique in the chunk has a single pass, so asking for pass 1 returns 0.
    EXPECT_EQ(GlShaderSelect(Context(), 4, 1, &info), 0);
    // Releasing the material drops its shaders from the cache, and lets the next GlShaderGetObject
    // build it anew under the changed quality or data.
    GlShaderRelease(Context(), 4);
    EXPECT_TRUE(Cache()->pixelShaders.empty());
    EXPECT_TRUE(Cache()->vertexShaders.empty());

    // Quality 0 chooses no technique: the material is drawn by its stages.
    Context()->shaderQuality = 0;
    shader = GlShaderGetObject(Context(), 4);
    EXPECT_TRUE(shader->IsValid());
    EXPECT_GT(m_core.passQueries, 0u);
    GlShaderRelease(Context(), 4);

    // Damaged data is refused the same way.
    Context()->shaderQuality = 3;
    // Flips a bit in the technique table's offset, which Chunk wrote at 0x1C, so the header points
    // away from the table.
    m.chunk[0x1C] ^= 0x40;
    CLogCapture log;
    GlShaderGetObject(Context(), 4);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"Invalid shader data for 4."});
    GlShaderRelease(Context(), 4);
}

// ---- Texture-stage materials ----

TEST_F(GlShaderCacheTest, OneLayerMaterialIsOneStageWithoutBlendStates) {
    MakeDevice();
    m_core.materials[5].passes = {{Stage(0x1 | 0x2 | 0x400 | 0x800, 13, 13, 0, 0, 0), GlShaderCacheBlendRecord(0)}};
    GlPassInfo info{};
    ASSERT_EQ(GlShaderSelect(Context(), 5, 0, &info), 1);
    EXPECT_EQ(info.binding, nullptr);
    EXPECT_EQ(info.textureCount, 1u);
    EXPECT_EQ(info.textureSlots[0], 0u);
    EXPECT_EQ(info.texGen[0], 0u);
    EXPECT_EQ(info.mappedTexGen[0], DDI_INVALID_ID);
    // Blend mode 0 leaves blending, state 27, off; the other modes tested below turn it on.
    EXPECT_EQ(GlRsGetCurrent(Context(), 27), 0u);
    EXPECT_EQ(GlRsGetCurrent(Context(), 22), 1u);  // no cull flags: culling off
    EXPECT_EQ(GlRsGetCurrent(Context(), 55), 3u);
    EXPECT_EQ(Cache()->stageShaders.size(), 1u);
    uint32_t pixel, count;
    GlShaderGetObject(Context(), 5)->GetPassPixelShader(0, &pixel, &count);
    EXPECT_EQ(pixel, DDI_INVALID_ID);
    EXPECT_EQ(count, 2u);
}

TEST_F(GlShaderCacheTest, BlendModeSevenAndReflectionCoordinates) {
    MakeDevice();
    // The array value -3 is what asks for reflection coordinates; the materials with array 0 get a
    // texGen of 0.
    m_core.materials[6].passes = {{Stage(0x1 | 0x2, 0, 0, 0, 0, -3), GlShaderCacheBlendRecord(7)}};
    GlPassInfo info{};
    ASSERT_EQ(GlShaderSelect(Context(), 6, 0, &info), 1);
    EXPECT_EQ(info.texGen[0], 0x2228u);
    const uint32_t expected[][2] = {{27, 1}, {19, 5}, {20, 6}, {15, 1}, {25, 7}, {24, 1}};
    for (const auto& e : expected)
        EXPECT_EQ(GlRsGetCurrent(Context(), e[0]), e[1]) << e[0];
    // Texture stage states of stage 0: select the texture for colour and alpha.
    const GlStageShader& stage = *Cache()->stageShaders.begin()->second;
    // Stage 0 selects the texture: only COLOROP differs from stage 0's defaults; its
    // sampler filters linearly with point mips (no trilinear setting).
    ASSERT_GE(stage.states.size(), 6u);
    // Each mask word is followed by one value for each bit set, lowest bit first: one value for
    // the colour operation, then three for the sampler. With the two masks that makes the six
    // words required above.
    EXPECT_EQ(stage.states[0], 1u << 1);
    EXPECT_EQ(stage.states[1], 2u);
    EXPECT_EQ(stage.states[2], (1u << 5) | (1u << 6) | (1u << 7));
    EXPECT_EQ((std::vector<uint32_t>(stage.states.begin() + 3, stage.states.begin() + 6)),
              (std::vector<uint32_t>{2, 2, 1}));
}

// Every frame operation a material can name draws: the blends past the first twelve (the
// interface's hover glow uses 14) set their factors, and their fog colour follows them.
TEST_F(GlShaderCacheTest, EveryFrameOperationBlendsWithItsFactorsAndFog) {
    MakeDevice();
    Context()->fogEnabled = true;
    Context()->fogColorRaw = 0xFF112233;
    struct Case {
        int32_t mode;
        uint32_t source, dest, alphaTest, fog;
    };
    // With Direct3D 9 blend factors, the fog colour is one that leaves the target unchanged: black
    // where the source is added (2, 2), white where it is multiplied (9, 1), mid grey where the
    // product is doubled (9, 3). Modes 7, 16 and 23 take the device's own fog colour.
    const Case cases[] = {{3, 2, 2, 0, 0},           {7, 5, 6, 1, 0xFF112233}, {12, 6, 2, 1, 0},
                          {13, 9, 1, 0, 0xFFFFFFFF}, {14, 9, 3, 0, 0xFF7F7F7F}, {15, 1, 4, 0, 0},
                          {16, 1, 2, 0, 0xFF112233}, {19, 5, 2, 1, 0},          {23, 1, 1, 0, 0xFF112233}};
    // Each case gets a material id of its own, so no shader object kept from an earlier case can
    // answer for it.
    uint32_t id = 40;
    for (const Case& c : cases) {
        m_core.materials[id].passes = {{Stage(0x1 | 0x2, 0, 0, 0, 0, 0), GlShaderCacheBlendRecord(c.mode)}};
        GlPassInfo info{};
        ASSERT_EQ(GlShaderSelect(Context(), id, 0, &info), 1) << c.mode;
        EXPECT_EQ(GlRsGetCurrent(Context(), 27), 1u) << c.mode;
        EXPECT_EQ(GlRsGetCurrent(Context(), 19), c.source) << c.mode;
        EXPECT_EQ(GlRsGetCurrent(Context(), 20), c.dest) << c.mode;
        EXPECT_EQ(GlRsGetCurrent(Context(), 15), c.alphaTest) << c.mode;
        EXPECT_EQ(GlRsGetCurrent(Context(), 34), c.fog) << c.mode;
        ++id;
    }
}

TEST_F(GlShaderCacheTest, ABlendRecordWithAProgramRetriesWithOneRecordFewer) {
    MakeDevice();
    GlFakeMaterial& m = m_core.materials[7];
    GrMatStage bad = GlShaderCacheBlendRecord(0);
    // A pixel program on the closing blend record is what makes the first list unusable.
    bad.pixelProgram = 3;
    m.passes = {{Stage(0x3, 0, 0, 0, 0, 0), Stage(0x3, 13, 13, 0, 1, 0), bad}};
    // The answer to the second, smaller query: one stage and a blend record without a program,
    // hence the single texture below.
    m.smaller = {Stage(0x3, 0, 0, 0, 0, 0), GlShaderCacheBlendRecord(0)};
    GlPassInfo info{};
    ASSERT_EQ(GlShaderSelect(Context(), 7, 0, &info), 1);
    EXPECT_EQ(info.textureCount, 1u);
    // The first query allows 7 records and yields three; the retry asks for one fewer, 2.
    EXPECT_EQ(m_core.passLimits, (std::vector<uint32_t>{7, 2}));
}

// A binary material drawn whole: its assembled shaders translate, link and read their
// constants, the user constant from the draw's override or else the device's value.
TEST_F(GlShaderCacheTest, BinaryMaterialDrawsWithItsConstants) {
    MakeDevice(16, 16);
    // A range word has the register count in its upper half and the first register in its lower
    // half. The pixel shader reads c0 alone, 0x00010000; m4x4 reads c0 to c3, 0x00040000.
    Record pixel{ShaderAssemble("ps_2_0\nmov oC0, c0\n"), {0x00010000}, {"myTint"}};
    Record vertex{ShaderAssemble("vs_2_0\ndcl_position v0\nm4x4 oPos, v0, c0\n"), {0x00040000}, {"grWorldViewProj"}};
    // Failed assembly would leave no tokens, so this stops the test before a chunk is built from
    // them.
    ASSERT_FALSE(pixel.tokens.empty());
    ASSERT_FALSE(vertex.tokens.empty());
    GlFakeMaterial& m = m_core.materials[9];
    m.chunk = Chunk({"h"}, 0, {}, pixel, vertex);
    m_core.textures[1] = {4, 4, 1, 0, DDI_TEXTURE_2D, {GR_FORMAT_ABGR8888}, 0x80};
    // Three entries, because the chunk's sampler reads slot 2, the third.
    m_core.textureSets[3] = {1, 1, 1};
    m_core.constants = {0, 0, 1, 1};  // device constant 0: blue
    GlFakeGeoset& g = m_core.geosets[1];
    g.fvf = GR_FVF_POSITION;
    g.vertexCount = 3;
    // Taken as clip coordinates, one triangle covers the whole target: its long edge, x + y = 2,
    // just touches the corner (1, 1), so the pixel read at (8, 8) lies inside.
    const float positions[9] = {-1, -1, 0.5f, 3, -1, 0.5f, -1, 3, 0.5f};
    g.vertices.assign(reinterpret_cast<const uint8_t*>(positions),
                      reinterpret_cast<const uint8_t*>(positions) + sizeof positions);
    g.indices = {0, 1, 2};
    // Id 54 is 54 + 0, as myTint is the first user constant to be named.
    const GrDdiParam green[1] = {{54, {0, 1, 0, 1}}};
    // The override comes first, so the second draw also shows that green does not outlast its
    // batch and the device's blue returns. The casts give both entries the one type the list
    // needs.
    for (const GrDdiParam* params : {static_cast<const GrDdiParam*>(green), static_cast<const GrDdiParam*>(nullptr)}) {
        GlTestCommands clear;
        auto* rec = clear.Add<DdiCmdClear>(DDI_CMD_CLEAR);
        // Both draws lie at the same depth, so colour and depth are cleared to keep the first from
        // deciding the second's result.
        rec->flags = DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH;
        ASSERT_EQ(Run(clear), DDI_STATUS_OK);
        GlTestBatch batch;
        batch.Material(9, 0);
        batch.Textures(3);
        DdiCmdBatchDraw* draw = batch.Geoset(1, 1, 1);
        draw->params = params;
        draw->paramCount = params ? 1 : 0;
        ASSERT_EQ(batch.Run(kIndex), DDI_STATUS_OK);
        uint8_t px[4] = {};
        glReadPixels(8, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        if (params)
            EXPECT_EQ((std::vector<uint8_t>{px[0], px[1], px[2]}), (std::vector<uint8_t>{0, 255, 0}));
        else
            EXPECT_EQ((std::vector<uint8_t>{px[0], px[1], px[2]}), (std::vector<uint8_t>{0, 0, 255}));
    }
    // Two draws must leave the name registered once, at index 0, where both id 54 and the device's
    // constant 0 expect it.
    EXPECT_EQ(m_core.constantNames, std::vector<std::string>{"myTint"});
}

}  // namespace

}  // namespace GlShaderCacheTest_cpp

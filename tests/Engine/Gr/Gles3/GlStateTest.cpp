// Render state, the fragment block, shader objects, haze, lights and clip planes.
#include "GlFakeCore.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"

#include <cstring>

namespace GlStateTest_cpp {

namespace {

// Gives each test a fresh device and reads state back from the GL buffer, so the expectations
// cover the upload and not just the context's own copy.
class GlStateTest : public GlFakeDeviceTest {
protected:
    void SetUp() override {
        GlFakeDeviceTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be checked here
        // before a device is made.
        if (!IsSkipped())
            MakeDevice();
    }
    // The block as GL holds it.
    GlFragmentRenderState Uploaded() {
        // Zeroed first, so a failed map yields zeros instead of stack garbage.
        GlFragmentRenderState block{};
        glBindBuffer(GL_UNIFORM_BUFFER, Context()->fragmentBuffer);
        void* mapped = glMapBufferRange(GL_UNIFORM_BUFFER, 0, sizeof block, GL_MAP_READ_BIT);
        if (mapped)
            memcpy(&block, mapped, sizeof block);
        glUnmapBuffer(GL_UNIFORM_BUFFER);
        return block;
    }
};

TEST_F(GlStateTest, InitialStateAndTextureFactor) {
    GlFragmentRenderState block = Uploaded();
    EXPECT_EQ(block.textureFactor[0], 1.0f);
    EXPECT_EQ(block.fogColor[0], -1.0f);
    EXPECT_EQ(block.discardSettings[1], -1.0f);
    GLint front;
    glGetIntegerv(GL_FRONT_FACE, &front);
    // GL itself starts with GL_CCW, so this value shows that the device set its own winding.
    EXPECT_EQ(front, GL_CW);

    // The top byte is alpha: 0xFF gives 1.0 in slot 3, and each 0x80 gives 128/255.
    GlRsSet(Context(), 60, 0xFF808080);
    block = Uploaded();
    EXPECT_FLOAT_EQ(block.textureFactor[0], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(block.textureFactor[2], 128.0f / 255.0f);
    EXPECT_EQ(block.textureFactor[3], 1.0f);

    // Fog colour counts only while fog is on.
    GlRsSet(Context(), 34, 0xFF0000FF);
    EXPECT_EQ(Uploaded().fogColor[2], -1.0f);
    // The colour set while fog was off is kept: switching state 28 on brings out its low byte,
    // 0xFF, as 1.0 in slot 2.
    GlRsSet(Context(), 28, 1);
    EXPECT_EQ(Uploaded().fogColor[2], 1.0f);
}

TEST_F(GlStateTest, BlocksResetWhatTheyDoNotSet) {
    // A block is two mask words, then one value per set bit. Bit 27 set with value 1 turns state
    // 27, blending, on; the count is 2 + 1 = 3.
    const uint32_t blend[] = {1u << 27, 0, 1};
    GlRsApplyBlock(Context(), 3, blend);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    // This block names only state 22, so blending falls back to its default, off.
    const uint32_t cull[] = {1u << 22, 0, 1};
    GlRsApplyBlock(Context(), 3, cull);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    // Pinned states stay as they were set.
    GlRsSet(Context(), 60, 0xFF000000);
    // Empty masks still reset: culling, turned off by the block before, comes back on, while state
    // 60 keeps the value given through GlRsSet.
    const uint32_t none[] = {0, 0};
    GlRsApplyBlock(Context(), 2, none);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(GlRsGetCurrent(Context(), 60), 0xFF000000u);
    EXPECT_EQ(Context()->rsSet, uint64_t{1} << 60);  // 60 has no default: always set

    // One bit is set, so three words are needed. A count of 2 lacks the value, and a count of 1
    // cannot even hold both masks.
    const uint32_t shortBlock[] = {1u << 27, 0};
    EXPECT_FATAL(GlRsApplyBlock(Context(), 2, shortBlock), "count == 2 + bits");
    EXPECT_FATAL(GlRsApplyBlock(Context(), 1, shortBlock), "count >= 2");
    // The length is right here, so the call gets past the count checks and fails on state 9
    // itself.
    const uint32_t unknown[] = {1u << 9, 0, 1};
    EXPECT_FATAL(GlRsApplyBlock(Context(), 3, unknown), "No valid case for switch variable 'type'");
}

TEST_F(GlStateTest, AlphaTestAndUnsupportedValuesLog) {
    CLogCapture log;
    // Values follow in rising bit order: state 15 gets 1, 24 gets 51 and 25 gets 5. The reference
    // reaches the shader as 51/255 = 0.2, even though function 5 is only logged as not
    // implemented.
    const uint32_t test[] = {(1u << 15) | (1u << 24) | (1u << 25), 0, 1, 51, 5};
    GlRsApplyBlock(Context(), 5, test);
    GlFragmentRenderState block = Uploaded();
    EXPECT_EQ(block.discardSettings[0], 1.0f);
    EXPECT_FLOAT_EQ(block.discardSettings[1], 0.2f);
    // 40 is the 0x28 named in the logged line.
    GlRsSet(Context(), 19, 40);
    std::vector<std::string> lines = log.Take(LOG_TYPE_DEBUG);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Alpha function 0x5 not implemented"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "unsupported DX blend mode 0x28, using GL_ONE"), lines.end());
}

TEST_F(GlStateTest, SamplerBlocksAndBiases) {
    float bias = 0.5f;
    // Block words are raw 32-bit values, so the float's bits are copied; a numeric conversion
    // would turn 0.5 into 0.
    uint32_t biasBits;
    memcpy(&biasBits, &bias, 4);
    // Sampler blocks have a single mask word: bit 1 takes the 3, which becomes clamp to edge, and
    // bit 8 takes the bias.
    const uint32_t block[] = {(1u << 1) | (1u << 8), 3, biasBits};
    GlSamplerApplyBlock(Context(), 2, 3, block);
    GLint wrap;
    glGetSamplerParameteriv(Context()->samplers[2], GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(Uploaded().samplerBiases[2], 0.5f);
    // With no bits set, both the wrap mode and the uploaded bias return to their defaults.
    const uint32_t empty[] = {0};
    GlSamplerApplyBlock(Context(), 2, 1, empty);
    glGetSamplerParameteriv(Context()->samplers[2], GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, GL_REPEAT);
    EXPECT_EQ(Uploaded().samplerBiases[2], 0.0f);
    EXPECT_FATAL(GlSamplerGetDefault(4), "result != NODEF");
    EXPECT_EQ(GlTssGetDefault(0, 1), 4u);
    EXPECT_EQ(GlTssGetDefault(3, 11), 3u);
    EXPECT_FATAL(GlRsGetDefault(64), "index < SHADER_RS_COUNT");
}

TEST_F(GlStateTest, HazeLightsAndClipPlanes) {
    struct Case {
        float start, end;
        bool enabled;
    };
    // Haze counts only when its end lies beyond its start. The enabled case must stay last,
    // because the checks after the loop read the parameters it leaves behind.
    for (Case c : {Case{10, 5, false}, Case{10, 0, false}, Case{10, 30, true}}) {
        GlTestCommands cmds;
        auto* haze = cmds.Add<DdiCmdSetHaze>(DDI_CMD_SET_HAZE);
        haze->color = 0xFF336699;
        haze->start = c.start;
        haze->end = c.end;
        EXPECT_EQ(Run(cmds), DDI_STATUS_OK);
        EXPECT_EQ(Context()->fogEnabled, c.enabled) << c.start << " " << c.end;
    }
    // From 10 to 30 the range is 20, giving 1/20 for the scale and 30/20 = 1.5 for the end term.
    EXPECT_FLOAT_EQ(Context()->fogParams[2], 1.0f / 20.0f);
    EXPECT_FLOAT_EQ(Context()->fogParams[3], 30.0f / 20.0f);
    EXPECT_FLOAT_EQ(Context()->fogColor[0], 0x33 / 255.0f);
    EXPECT_EQ(Context()->fogColor[3], 1.0f);

    GlTestCommands cmds;
    auto* light = cmds.Add<DdiCmdSetLight>(DDI_CMD_SET_LIGHT);
    light->slot = 4;
    // Colours arrive in the reverse of the order they are stored in: data[3] down to data[0] fill
    // color, and data[6] down to data[4] fill color2. The 0.5 expected in invFar is the reciprocal
    // of data[8], which is 2.
    const float data[12] = {0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 1, 2, 3, 0, 64};
    memcpy(light->data, data, sizeof data);
    // The extra 16 bytes hold the one plane's four floats, which follow the command; index 3 is
    // the last of them.
    auto* planes = cmds.Add<DdiCmdSetClipPlanes>(DDI_CMD_SET_CLIP_PLANES, 16);
    planes->inFrame = 1;
    planes->count = 1;
    DdiCmdClipPlanes(planes)[3] = 7.0f;
    EXPECT_EQ(Run(cmds), DDI_STATUS_OK);
    const GlLight& l = Context()->lights[4];
    EXPECT_EQ((std::vector<float>(l.color, l.color + 4)), (std::vector<float>{0.3f, 0.2f, 0.1f, 0.0f}));
    EXPECT_EQ((std::vector<float>(l.color2, l.color2 + 3)), (std::vector<float>{0.6f, 0.5f, 0.4f}));
    EXPECT_EQ(l.invFar, 0.5f);
    EXPECT_EQ(Context()->clipPlanes, 1u);
    EXPECT_EQ(Context()->userClipPlanes[3], 7.0f);
}

TEST_F(GlStateTest, MaterialsPrepareWhenTheyHaveAPassAndConstantNames) {
    // Material 3 has no pass the core can give; material 4 has one.
    m_core.materials[3];
    m_core.materials[4].passes = {{GrMatStage{0x3, 0, 0, 0, 0, 0, -1, -1, -1}, GrMatStage{0, 0, 24, 0, -1, -1, -1, -1, -1}}};
    GlTestCommands cmds;
    cmds.Add<DdiCmdPrepareMaterial>(DDI_CMD_PREPARE_MATERIAL)->materialId = 3;
    EXPECT_EQ(Run(cmds), 7);
    // Without clearing, the next run would repeat the command for material 3 and fail again.
    cmds.Clear();
    cmds.Add<DdiCmdPrepareMaterial>(DDI_CMD_PREPARE_MATERIAL)->materialId = 4;
    EXPECT_EQ(Run(cmds), DDI_STATUS_OK);
    cmds.Clear();
    // Releasing a material whose preparation failed must still succeed and leave its slot null.
    auto* release = cmds.Add<DdiCmdRelease>(DDI_CMD_RELEASE);
    release->type = DDI_TYPE_MATERIAL;
    release->id = 3;
    EXPECT_EQ(Run(cmds), DDI_STATUS_OK);
    EXPECT_EQ(Context()->shaderArray[3], nullptr);

    EXPECT_EQ(GlShaderConstFind("grTime"), 49u);
    EXPECT_EQ(GlShaderConstFind("grBones"), 53u);
    // Any name not in the table gives 54, one past grBones at 53, and a gr prefix makes no
    // difference. Index 54 has no name in turn, so the reverse lookup returns null.
    EXPECT_EQ(GlShaderConstFind("myConstant"), 54u);
    EXPECT_EQ(GlShaderConstFind("grUnknown"), 54u);
    EXPECT_STREQ(GlShaderConstGetName(0), "grProjection");
    EXPECT_EQ(GlShaderConstGetName(54), nullptr);
}

}  // namespace

}  // namespace GlStateTest_cpp

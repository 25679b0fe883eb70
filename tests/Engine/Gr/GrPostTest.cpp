// Post-processing parameters, enabling, surfaces, the bloom pyramid, the fade overlay and the
// effect-model cache, on the recording back end.
#include "GrDevFixture.h"

#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrPost.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Support/Fatal.h"

#include <cmath>
#include <vector>

namespace GrPostTest_cpp {

namespace {

constexpr uint32_t kCapsBase = 0x104000;   // what every post-processing device has
constexpr uint32_t kCapsAll = 0x544000;    // with FXAA and HD bloom (0x40000) and SSAO (0x400000)
// Twice the 0x2000000 bytes that enabling needs, so memory is no obstacle unless a test lowers it.
constexpr uint32_t kMemory = 0x4000000;

// Reads the state afresh and returns it by value, so a test can hold one reading while it goes on
// updating.
PostProcState State() {
    PostProcState state;
    PostProcGetState(&state);
    return state;
}

// Runs each test on a windowed 1280 x 720 device with the base capabilities. The PostProc calls
// take no device, so what they set could carry over into the next test; TearDown therefore
// disables the effects and rests the springs before the base class shuts down.
class GrPostTest : public GrDevTest {
protected:
    void SetUp() override {
        GrDevTest::SetUp();
        IGrTransReset();
        m_device = Create();
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        Metrics(kCapsBase, kMemory, 1280, 720);
    }
    void TearDown() override {
        PostProcDisable();
        IPostProcRestSprings();
        GrDeviceFlush(m_device);
        IGrTransReset();
        GrDevTest::TearDown();
    }
    // Sets the values for windowed mode only, the mode chosen in SetUp. Surfaces that already
    // exist do not follow a new size until PostProcTargetsUpdate runs.
    void Metrics(uint32_t caps, uint32_t memory, uint32_t width, uint32_t height) {
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, static_cast<int32_t>(caps));
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_VIDEO_MEMORY, static_cast<int32_t>(memory));
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, static_cast<int32_t>(width));
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, static_cast<int32_t>(height));
    }
    // The surfaces made, as a mask of surface numbers.
    static uint32_t Made() {
        // Bit i stands for surface i: 0x70 means surfaces 4, 5 and 6, and 0x1FC means 2 to 8.
        uint32_t mask = 0;
        for (uint32_t i = 0; i < POST_SURFACES; ++i)
            mask |= PostProcGetRenderTarget(i) ? 1u << i : 0;
        return mask;
    }
    // The surface must exist, since its texture is used without a null check. The levels and flags
    // are fetched only because GetInfo fills them along with the size.
    static Coord2u Dims(uint32_t surface, uint32_t* format) {
        CIGrTexture* texture = IGrTextureFromHandle(PostProcGetRenderTarget(surface));
        Coord2u dims;
        uint32_t levels, flags;
        texture->m_data->GetInfo(&dims, &levels, &flags);
        *format = texture->m_data->GetFormat();
        return dims;
    }

    HGrDevice m_device = nullptr;
};

// A fade of exactly 1/512 is not above the limit: only a positive target keeps it active.
TEST_F(GrPostTest, FadeOfOneIn512IsActiveOnlyWithATarget) {
    // 1/512 is a power of two and exact in a float, so this hits the limit itself. The reset keeps
    // the first round's state out of the second, and the update of 0 lets no time pass that would
    // move the fade.
    for (float target : {0.0f, 0.25f}) {
        PostProcReset();
        PostProcSetBloom(0.5f, 0);
        PostProcSetBloomTarget(2.0f);
        IPostProcSetFade(1.0f / 512, target);
        PostProcUpdate(0);
        // Inactive drops the targets (the next target call starts its spring again).
        EXPECT_EQ(State().hasTarget, target > 0 ? 1u : 0u) << target;
    }
    // Fading out at once makes the next update inactive.
    PostProcSetTargetPair(0.4f, 2.0f);
    // The last round left the fade active with a target of 0.25, so it is this call that ends it.
    // The pair then reads 0 and 1, its resting values, and not the 0.4 and 2.0 just requested.
    PostProcFadeOut(0);
    PostProcUpdate(0.1f);
    EXPECT_EQ(State().hasTarget, 0u);
    EXPECT_EQ(State().pair[0], 0.0f);
    EXPECT_EQ(State().pair[1], 1.0f);
}

TEST_F(GrPostTest, SaturationBelow098AloneActivatesTint) {
    PostProcEnable(0x1D);
    const uint32_t white = 0xFFFFFFFF;
    struct Case {
        float saturation;
        uint32_t active;
    };
    // With a strength of 0, only the saturation can switch the tint on. The limit is strict: 0.98
    // itself leaves it off.
    for (Case c : {Case{0.97f, POST_EFFECT_TINT}, Case{0.98f, 0}, Case{1.0f, 0}}) {
        PostProcSetTintBase(0, &white, c.saturation);
        PostProcUpdate(0.1f);
        EXPECT_EQ(State().activeMask, c.active) << c.saturation;
    }
    PostProcSetTintBase(0.01f, &white, 1.0f);  // or a strength above 1/512
    PostProcUpdate(0.1f);
    EXPECT_EQ(State().activeMask, uint32_t{POST_EFFECT_TINT});
}

// A first target call starts its spring (pair: at the targets; triple: amplitude 0,
// frequency and speed at their targets); a second changes the targets only.
TEST_F(GrPostTest, FirstAndSecondTargetCalls) {
    PostProcFadeIn(1);
    PostProcSetTargetPair(0.3f, 1.5f);
    PostProcSetTargetTriple(2.0f, 4.0f, 6.0f);
    const uint32_t red = 0xFFFF0000;
    PostProcSetTint(0.5f, &red, 0.25f);
    // A full fade with a full target keeps the effects active; an inactive update would drop the
    // targets set above.
    IPostProcSetFade(1, 1);
    PostProcUpdate(0);
    PostProcState first = State();
    // Three bits, one each for the pair, the triple and the tint. No bloom target was set, so bit
    // 0 stays clear.
    EXPECT_EQ(first.hasTarget, 0xEu);
    EXPECT_EQ(first.pair[0], 0.3f);
    EXPECT_EQ(first.pair[1], 1.5f);
    EXPECT_EQ(first.distortion[0], 0.0f);
    EXPECT_EQ(first.distortion[1], 4.0f);
    EXPECT_EQ(first.distortion[2], 6.0f);
    EXPECT_EQ(first.tint[0], 0.5f);
    // The colour is unpacked from 0xAARRGGBB into fractions with red first, so 0xFFFF0000 gives 1
    // and then 0.
    EXPECT_EQ(first.colour[0], 1.0f);
    EXPECT_EQ(first.colour[1], 0.0f);

    PostProcSetTargetPair(0.9f, 3.0f);
    PostProcSetTargetTriple(8.0f, 1.0f, 1.0f);
    PostProcUpdate(0);
    PostProcState second = State();
    EXPECT_EQ(second.pair[0], 0.3f);  // no time passed: the values stay, only the targets moved
    EXPECT_EQ(second.distortion[0], 0.0f);
    EXPECT_EQ(second.distortion[1], 4.0f);
    // Half a second moves each value from where it stood towards its second target: 0.3 towards
    // 0.9, 0 towards 8 and 4 towards 1. Only the direction is checked, so the spring constants can
    // change without breaking the test.
    PostProcUpdate(0.5f);
    EXPECT_GT(State().pair[0], 0.3f);
    EXPECT_GT(State().distortion[0], 0.0f);
    EXPECT_LT(State().distortion[1], 4.0f);
}

TEST_F(GrPostTest, EnablingNeedsVideoMemoryAndCapabilities) {
    struct Case {
        uint32_t caps, memory, requested, enabled, made;
    };
    // The first two rows sit on either side of the memory limit: 0x2000000 passes and one byte
    // less enables nothing. The others show that the result is the request cut down to what the
    // device offers: 0x7F becomes 0x1D on the base capabilities and 0x3F when only SSAO is absent.
    // The last row asks for less than is offered and gets just that.
    const Case cases[] = {
        {kCapsBase, 0x2000000, 0x1D, 0x1D, 0x70},
        {kCapsBase, 0x1FFFFFF, 0x1D, 0, 0},
        {kCapsBase | 0x200, kMemory, 0x1D, 0, 0},      // a capability that rules it out
        {kCapsBase, kMemory, 0x7F, 0x1D, 0x70},        // no FXAA, HD bloom or SSAO offered
        {kCapsAll & ~0x400000u, kMemory, 0x7F, 0x3F, 0xFC},
        {kCapsAll, kMemory, 0x3F, 0x3F, 0xFC},
    };
    for (const Case& c : cases) {
        // Each row starts with nothing enabled, so surfaces from the row before cannot show up in
        // Made().
        PostProcDisable();
        Metrics(c.caps, c.memory, 1280, 720);
        PostProcEnable(c.requested);
        EXPECT_TRUE(PostProcIsEnabled());  // set even when nothing was enabled
        EXPECT_EQ(State().enabledMask, c.enabled) << std::hex << c.caps << " " << c.memory;
        // The available mask is limited by the request as well: in the last row the device offers
        // SSAO, yet it stays 0x3F.
        EXPECT_EQ(State().availableMask, c.enabled);
        EXPECT_EQ(Made(), c.made) << std::hex << c.caps << " " << c.memory;
    }
}

TEST_F(GrPostTest, SurfacesFor1280x720WithAllEffects) {
    Metrics(kCapsAll, kMemory, 1280, 720);
    PostProcEnable(0x7F);
    EXPECT_EQ(State().enabledMask, 0x7Fu);
    EXPECT_EQ(Made(), 0x1FCu);
    // Surfaces 0 and 1 have no texture of their own even with every effect on, which is why the
    // masks start at bit 2.
    EXPECT_EQ(PostProcGetRenderTarget(0), nullptr);
    EXPECT_EQ(PostProcGetRenderTarget(1), nullptr);
    struct Case {
        uint32_t surface, width, height, format;
    };
    // Surfaces 2 and 3 are half size, 4 and 5 quarter size, and 6 to 8 full size; 8 alone has a
    // depth format.
    for (Case c : {Case{2, 640, 360, GR_FORMAT_XRGB8888}, Case{3, 640, 360, GR_FORMAT_XRGB8888},
                   Case{4, 320, 180, GR_FORMAT_XRGB8888}, Case{5, 320, 180, GR_FORMAT_XRGB8888},
                   Case{6, 1280, 720, GR_FORMAT_XRGB8888}, Case{7, 1280, 720, GR_FORMAT_XRGB8888},
                   Case{8, 1280, 720, GR_FORMAT_INTZ}}) {
        uint32_t format;
        Coord2u dims = Dims(c.surface, &format);
        EXPECT_EQ(dims.x, c.width) << c.surface;
        EXPECT_EQ(dims.y, c.height) << c.surface;
        EXPECT_EQ(format, c.format) << c.surface;
    }
    // A new size resizes in place.
    HGrTexture scene = PostProcGetRenderTarget(6);
    Metrics(kCapsAll, kMemory, 800, 600);
    ASSERT_TRUE(PostProcTargetsUpdate());
    // The handle survives the resize, so code that kept it still refers to the right surface.
    // Surface 5 follows at a quarter of the width, 800 / 4 = 200.
    EXPECT_EQ(PostProcGetRenderTarget(6), scene);
    uint32_t format;
    EXPECT_EQ(Dims(5, &format).x, 200u);
    // Targets that cannot be bound fail and stay failed.
    m_fake.SetCommandStatus(DDI_CMD_SET_RENDER_TARGET, 7);
    Metrics(kCapsAll, kMemory, 1024, 768);
    EXPECT_FALSE(PostProcTargetsUpdate());
    // A failure leaves no surfaces at all, not a set that is partly resized.
    EXPECT_EQ(Made(), 0u);
    m_fake.SetCommandStatus(DDI_CMD_SET_RENDER_TARGET, 0);
    EXPECT_FALSE(PostProcTargetsUpdate());
}

// 1920 x 1080 makes 4 levels: down into 960 x 540, 480 x 270, 240 x 135, 120 x 67, up into
// 240 x 134, 480 x 270, 960 x 540, ending on surface 2; tiny targets make one level.
TEST_F(GrPostTest, BloomPyramidRegions) {
    struct Case {
        uint32_t width, height;
        std::vector<uint32_t> regions;  // width, height of each pass's viewport
        uint32_t last;
    };
    // Each up pass is twice the size of a down level, which is why odd sizes lose a row: 135
    // halves to 67, and 67 doubles to 134. The next pass doubles 135 and is back at 270. With n
    // levels there are n down and n - 1 up passes, an odd number, so a chain that starts on
    // surface 2 also ends there.
    const Case cases[] = {
        {1920, 1080, {960, 540, 480, 270, 240, 135, 120, 67, 240, 134, 480, 270, 960, 540}, 2},
        {320, 240, {160, 120, 80, 60, 160, 120}, 2},
        {100, 60, {50, 30}, 2},
    };
    for (const Case& c : cases) {
        PostProcDisable();
        Metrics(kCapsAll, kMemory, c.width, c.height);
        PostProcEnable(POST_EFFECT_BLOOM | POST_EFFECT_BLOOM_HD);
        ASSERT_EQ(Made(), 0x7Cu);
        // Commands recorded while the surfaces were made would otherwise be counted as bloom
        // passes.
        m_fake.Clear();
        EXPECT_EQ(PostProcBloomPyramid(c.width, c.height), c.last);
        PostProcRestoreBackBuffer();
        Coord2u half = PostProcGetDims(2);
        std::vector<uint32_t> regions;
        // Each pass sets its viewport and then the whole target again.
        std::vector<FakeGrRecord> viewports = m_fake.Records(DDI_CMD_SET_VIEWPORT);
        // The sizes match because each pass has two viewports here and two numbers, width and
        // height, in the expected list.
        ASSERT_EQ(viewports.size(), c.regions.size());
        for (size_t i = 0; i < viewports.size(); i += 2) {
            auto v = viewports[i].As<DdiCmdSetViewport>();
            auto whole = viewports[i + 1].As<DdiCmdSetViewport>();
            EXPECT_EQ(whole.x1 * whole.y1, 1.0f);
            // Viewports are fractions of the target, so they are scaled back by the half size: 240
            // / 960 = 0.25 gives 240 again. Rounding absorbs the float error.
            regions.push_back(static_cast<uint32_t>(std::lround(v.x1 * static_cast<float>(half.x))));
            regions.push_back(static_cast<uint32_t>(std::lround(v.y1 * static_cast<float>(half.y))));
        }
        EXPECT_EQ(regions, c.regions) << c.width;
        // The passes alternate between the two half-size surfaces, starting with 2.
        uint32_t a = IGrTextureGetId(IGrTextureFromHandle(PostProcGetRenderTarget(2)));
        uint32_t b = IGrTextureGetId(IGrTextureFromHandle(PostProcGetRenderTarget(3)));
        std::vector<uint32_t> targets;
        for (const FakeGrRecord& r : m_fake.Records(DDI_CMD_SET_RENDER_TARGET)) {
            uint32_t id = r.As<DdiCmdSetRenderTarget>().colorId;
            // A target that is neither half-size surface is recorded as 0, which the last check
            // takes as the back buffer.
            targets.push_back(id == a ? 2 : id == b ? 3 : 0);
        }
        // One target per pass and one more for PostProcRestoreBackBuffer: 14 / 2 + 1 = 8 in the
        // first case.
        ASSERT_EQ(targets.size(), c.regions.size() / 2 + 1);
        for (size_t i = 0; i + 1 < targets.size(); ++i)
            EXPECT_EQ(targets[i], i % 2 ? 3u : 2u);
        EXPECT_EQ(targets.back(), 0u);  // the back buffer again
    }
}

TEST_F(GrPostTest, FadeOverlayGrey) {
    struct Case {
        float bloom;
        uint32_t addSmooth;
        uint32_t grey;
    };
    // The smooth flag lowers the grey for the same bloom, and a bloom of 4 reaches 255, the most a
    // byte can hold.
    for (Case c : {Case{1.0f, 0, 191}, Case{1.0f, 1, 159}, Case{4.0f, 0, 255}}) {
        PostProcSetBloom(c.bloom, c.addSmooth);
        PostProcUpdate(0.1f);
        TArray<HGrModel> models;
        PostProcAppendFadeOverlay(&models);
        ASSERT_EQ(models.Count(), 1u);
        // The multiplication copies the grey into all four bytes, alpha included: 191 is 0xBF and
        // gives 0xBFBFBFBF.
        EXPECT_EQ(IGrModelGetSubmodel(IGrModelFromHandle(models[0]), 0)->colour, c.grey * 0x01010101u) << c.bloom;
    }
    // The direct path adds it only while there is bloom.
    GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_SHADER_QUALITY, 0);
    const uint32_t black = 0xFF000000;
    for (float bloom : {0.0f, 1.0f}) {
        PostProcSetBloom(bloom, 0);
        PostProcUpdate(0.1f);
        TArray<HGrModel> models;
        // The list starts empty, so its count afterwards tells whether the overlay was added.
        PostProcRenderScene(&models, nullptr, true, &black);
        EXPECT_EQ(models.Count(), bloom > 0 ? 1u : 0u);
    }
}

TEST_F(GrPostTest, ASlotKeepsItsModelForTheSameDataAndTextures) {
    PostProcEnable(0x1D);
    const uint8_t* data;
    uint32_t bytes;
    PostProcGetEffectData(POST_FX_COPY, &data, &bytes);
    // The mask 0x1D makes surfaces 4, 5 and 6, so both handles are valid and differ.
    HGrTexture scene = PostProcGetRenderTarget(6), quarter = PostProcGetRenderTarget(4);
    HGrModel model = PostProcGetEffectModel(6, data, bytes, 1, &scene, false);
    ASSERT_TRUE(model);
    const GrSubmodel* submodel = IGrModelGetSubmodel(IGrModelFromHandle(model), 0);
    uint32_t collage = submodel->collageId;
    EXPECT_EQ(PostProcGetEffectModel(6, data, bytes, 1, &scene, false), model);
    EXPECT_EQ(submodel->collageId, collage);
    // Another texture: the same model with a new material.
    EXPECT_EQ(PostProcGetEffectModel(6, data, bytes, 1, &quarter, false), model);
    // The submodel is looked up again because the pointer taken earlier may not outlast the change
    // of material.
    EXPECT_NE(IGrModelGetSubmodel(IGrModelFromHandle(model), 0)->collageId, collage);
    EXPECT_FATAL(PostProcGetEffectModel(6, data, bytes, 0, &scene, false), "texCount");
}

TEST_F(GrPostTest, CopiesAndMatrixInverse) {
    PostProcEnable(0x1D);
    EXPECT_FATAL(PostProcCopy(POST_SURFACE_BACK_BUFFER_DEPTH, 6), "source != POST_SURFACE_BACK_BUFFER_DEPTH");
    // The back buffer is 1280 x 720 and surface 4 is 320 x 180; a copy does not scale, so the
    // sizes must be equal. Surface 6 has the full size and is accepted below.
    EXPECT_FATAL(PostProcCopy(POST_SURFACE_BACK_BUFFER, 4),
                 "s_renderTargets.GetDims(source) == s_renderTargets.GetDims(dest)");
    m_fake.Clear();
    PostProcCopy(POST_SURFACE_BACK_BUFFER, 6);
    ASSERT_EQ(m_fake.Records(DDI_CMD_COPY_TO_TEXTURE).size(), 1u);
    EXPECT_EQ(m_fake.Records(DDI_CMD_COPY_TO_TEXTURE)[0].As<DdiCmdCopyToTexture>().textureId,
              IGrTextureGetId(IGrTextureFromHandle(PostProcGetRenderTarget(6))));

    const float m[16] = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1, 1, 0, 0, -0.5f, 0};
    float inverse[16];
    PostProcMatrixInverse(m, inverse);
    // The last 2 x 2 block can be checked by hand: {1, 1, -0.5, 0} has determinant 0.5, so its
    // inverse is {0, -1, 0.5, 1} / 0.5 = {0, -2, 1, 2}.
    const float expected[16] = {0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0, -2, 0, 0, 1, 2};
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(inverse[i], expected[i]) << i;
    const float mirrored[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // determinant -1
    // This matrix is its own inverse, yet the answer is all zeros, so a caller that may pass a
    // mirroring matrix has to expect a zero result.
    PostProcMatrixInverse(mirrored, inverse);
    for (float v : inverse)
        EXPECT_EQ(v, 0.0f);
}

}  // namespace

}  // namespace GrPostTest_cpp

// Post-processed frames on the OpenGL ES 3 device: bloom, motion blur and an anti-aliasing
// frame, each read back and compared with a golden picture within a tolerance (a PNG file
// of text art of the brightest channel in ten steps; KS_REGEN_GOLDEN=1 writes the goldens
// anew), and the direct drawing of a device without shaders.
#include "GlPostFixture.h"
#include "Support/Golden.h"

#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrPost.h"
#include "Engine/Gr/GrTrans.h"

#include <algorithm>
#include <string>
#include <vector>

namespace GlPostTest_cpp {

namespace {

constexpr uint32_t kWidth = 64, kHeight = 48;

class GlPostTest : public GlPostFixture {
protected:
    void Render(HGrModel model) {
        TArray<HGrModel> models;
        models.Append(model);
        const uint32_t black = 0xFF000000;
        PostProcRenderScene(&models, nullptr, true, &black);
    }

    std::vector<uint8_t> Read() {
        uint32_t width = 0, height = 0;
        std::vector<uint8_t> pixels = ReadPixels(&width, &height);
        EXPECT_EQ(width, kWidth);
        EXPECT_EQ(height, kHeight);
        return pixels;
    }

    // Compares the read-back with the golden of that name: at most 2% of the pixels more
    // than one step off.
    void ExpectGolden(const std::string& name, const std::vector<uint8_t>& pixels) {
        GoldenArt art(kHeight, std::string(kWidth, ' '));
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                const uint8_t* p = GlTestPixel(pixels, kWidth, x, y);
                art[y][x] = GoldenStep(std::max({p[0], p[1], p[2]}), 256);
            }
        GoldenCheck("Engine/Gr/Gles3/GlPost/" + name, art, kWidth * kHeight / 50);
    }

};

PostProcState GetPostState() {
    PostProcState state;
    PostProcGetState(&state);
    return state;
}

const uint32_t kGlPostRed = 0xFFFF0000;

const uint8_t* At(const std::vector<uint8_t>& pixels, uint32_t x, uint32_t y) {
    return GlTestPixel(pixels, kWidth, x, y);
}

TEST_F(GlPostTest, BloomBrightensAroundAWhiteQuad) {
    MakeDevice(kWidth, kHeight);
    PostProcEnable(0x1D);
    ASSERT_EQ(GetPostState().enabledMask, 0x1Du);
    HGrModel quad = Quad(0.375f, 0.375f, 0.625f, 0.625f, 0xFFFFFFFF);
    PostProcSetBloom(1.0f, 0);
    PostProcUpdate(0.1f);
    ASSERT_EQ(GetPostState().activeMask, uint32_t{POST_EFFECT_BLOOM});
    Render(quad);
    std::vector<uint8_t> pixels = Read();
    EXPECT_EQ(At(pixels, 32, 24)[0], 255);
    // Beside the quad the glow lifts the black; far from it nothing does.
    EXPECT_GT(At(pixels, 21, 24)[0], 8);
    EXPECT_LT(At(pixels, 1, 1)[0], 4);
    ExpectGolden("bloom", pixels);
}

TEST_F(GlPostTest, MotionBlurShowsThePreviousFrame) {
    MakeDevice(kWidth, kHeight);
    PostProcEnable(0x1D);
    HGrModel left = Quad(0.0625f, 0.25f, 0.4375f, 0.75f, 0xFFFF0000);
    HGrModel right = Quad(0.5625f, 0.25f, 0.9375f, 0.75f, 0xFF00FF00);
    // The first frame blurs so little that it leaves its scene in the previous-frame surface.
    PostProcFadeIn(0.01f);
    PostProcSetTargetPair(0.0025f, 1.0f);
    PostProcUpdate(1.0f);
    ASSERT_EQ(GetPostState().activeMask, uint32_t{POST_EFFECT_MOTION_BLUR});
    Render(left);
    GrDevicePresent(m_device);
    PostProcSetTargetPair(0.5f, 1.0f);  // half of the previous frame, no zoom
    PostProcUpdate(10.0f);              // long enough for the spring to arrive
    ASSERT_NEAR(GetPostState().pair[0], 0.5f, 0.01f);
    Render(right);
    std::vector<uint8_t> pixels = Read();
    const uint8_t* was = At(pixels, 16, 24);
    const uint8_t* is = At(pixels, 48, 24);
    EXPECT_NEAR(was[0], 128, 8);  // the previous frame's red quad at half
    EXPECT_NEAR(was[1], 0, 4);
    EXPECT_NEAR(is[1], 128, 8);  // the current green one blended with the black before it
    EXPECT_NEAR(is[0], 0, 4);
    ExpectGolden("motion-blur", pixels);
}

TEST_F(GlPostTest, AnAntiAliasingOnlyFrameReachesTheScreen) {
    MakeDevice(kWidth, kHeight);
    // A device that offers FXAA (the higher capability bit).
    uint32_t caps = static_cast<uint32_t>(GrDeviceGetMetric(m_device, GR_METRIC_CAPS)) | 0x40000;
    GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, static_cast<int32_t>(caps));
    PostProcEnable(POST_EFFECT_FXAA);
    ASSERT_EQ(GetPostState().enabledMask, uint32_t{POST_EFFECT_FXAA});
    PostProcUpdate(0.1f);
    ASSERT_EQ(GetPostState().activeMask, uint32_t{POST_EFFECT_FXAA});
    // A triangle-edged quad: the rectangle's diagonal edge is where FXAA works.
    HGrModel quad = Quad(0.25f, 0.25f, 0.75f, 0.75f, 0xFFFFFFFF);
    Render(quad);
    std::vector<uint8_t> pixels = Read();
    EXPECT_GT(At(pixels, 32, 24)[0], 240);
    EXPECT_LT(At(pixels, 2, 2)[0], 16);
    ExpectGolden("fxaa", pixels);
}

TEST_F(GlPostTest, WithoutShadersTheSceneIsDrawnDirectly) {
    MakeDevice(kWidth, kHeight);
    PostProcEnable(0x1D);
    GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_SHADER_QUALITY, 0);
    HGrModel quad = Quad(0.375f, 0.375f, 0.625f, 0.625f, 0xFF4080C0);
    PostProcSetTintBase(0.5f, &kGlPostRed, 0.5f);
    PostProcUpdate(0.1f);
    ASSERT_EQ(GetPostState().activeMask, uint32_t{POST_EFFECT_TINT});
    Render(quad);
    std::vector<uint8_t> pixels = Read();
    // No tint and no render target: the quad's own colour on the cleared black.
    const uint8_t* centre = At(pixels, 32, 24);
    EXPECT_NEAR(centre[0], 0x40, 2);
    EXPECT_NEAR(centre[1], 0x80, 2);
    EXPECT_NEAR(centre[2], 0xC0, 2);
    EXPECT_EQ(At(pixels, 2, 2)[0], 0);
    EXPECT_EQ(Context()->devRenderTarget, DDI_INVALID_ID);
}

}  // namespace

}  // namespace GlPostTest_cpp

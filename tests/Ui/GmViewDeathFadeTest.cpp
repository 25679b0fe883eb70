// The death fade on the OpenGL ES 3 device under the test's X server: a scene of a white
// quad on grey, post-processed after fixed ticks of the fade the game view starts when the
// own character dies, compared with its golden (KS_REGEN_GOLDEN=1 writes it anew).
#include "Engine/Gr/Gles3/GlPostFixture.h"
#include "Support/Golden.h"

#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrPost.h"
#include "Engine/Gr/GrTrans.h"
#include "Ui/Game/GmViewMsg.h"
#include "Ui/Game/GmViewOps.h"

#include <algorithm>
#include <vector>

namespace GmViewDeathFadeTest_cpp {

namespace {

constexpr uint32_t kWidth = 64, kHeight = 48;
constexpr float DEATH_TINT_HALFWAY = 0.4f * 0.5f;

class GmViewDeathFadeTest : public GlPostFixture {
protected:
    void SetUp() override {
        GlPostFixture::SetUp();
        GmViewSetOps(nullptr);  // the program's own post-processing
    }

    // The scene's brightest channel at a pixel after a post-processed frame.
    std::vector<uint8_t> Frame() {
        TArray<HGrModel> models;
        for (HGrModel model : m_models)
            models.Append(model);
        const uint32_t grey = 0xFF808080;
        PostProcRenderScene(&models, nullptr, true, &grey);
        uint32_t width = 0, height = 0;
        std::vector<uint8_t> pixels = ReadPixels(&width, &height);
        EXPECT_EQ(width, kWidth);
        EXPECT_EQ(height, kHeight);
        return pixels;
    }
};

uint8_t Bright(const std::vector<uint8_t>& pixels, uint32_t x, uint32_t y) {
    const uint8_t* p = GlTestPixel(pixels, kWidth, x, y);
    return std::max({p[0], p[1], p[2]});
}

}  // namespace

TEST_F(GmViewDeathFadeTest, TheDeathFadeDarkensTheSceneTowardItsBlackTintAndRevivalClearsIt) {
    MakeDevice(kWidth, kHeight);
    // Whatever earlier users of the post-processing left is forgotten, the bloom they
    // reached included.
    PostProcDisable();
    PostProcReset();
    IPostProcRestSprings();
    PostProcEnable(0x1D);
    Quad(0.25f, 0.25f, 0.75f, 0.75f, 0xFFFFFFFF);
    const std::vector<uint8_t> before = Frame();
    ASSERT_EQ(Bright(before, 2, 2), 128);
    GmViewDeathFade(true);
    // Ten ticks of 0.2 s: half the fade's four seconds.
    for (int tick = 0; tick < 10; ++tick)
        PostProcUpdate(0.2f);
    const std::vector<uint8_t> dying = Frame();
    // Halfway the grey ground has lost about a fifth of its light.
    EXPECT_NEAR(Bright(dying, 2, 2), 128 * (1.0f - DEATH_TINT_HALFWAY), 6);
    GoldenArt art(kHeight, std::string(kWidth, ' '));
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            art[y][x] = GoldenStep(Bright(dying, x, y), 256);
    GoldenCheck("Ui/GmViewDeathFade", art, kWidth * kHeight / 50);
    // Revival clears the tint within its second.
    GmViewDeathFade(false);
    for (int tick = 0; tick < 10; ++tick)
        PostProcUpdate(0.2f);
    const std::vector<uint8_t> alive = Frame();
    EXPECT_NEAR(Bright(alive, 2, 2), 128, 4);
}

}  // namespace GmViewDeathFadeTest_cpp

// Text drawn with the built-in font through the front end onto the OpenGL ES 3 device, read
// back and compared with a golden picture within a tolerance. The golden is kept as text
// art (one character per pixel, ten grey steps); KS_REGEN_GOLDEN=1 writes it anew.
#include "GlTestDevice.h"

#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWidth = 128, kHeight = 32;

const std::vector<std::string> kGolden = {
#include "GlTextGolden.inc"
};

class GlTextTest : public GlTestDevice {};

}  // namespace

TEST_F(GlTextTest, BuiltInFontTextMatchesItsGolden) {
    MakeDevice(kWidth, kHeight);
    const float screen[4] = {0, 0, float(kWidth), float(kHeight)};
    GrTransIdentity(GR_TRANSFORM_PROJECTION);
    GrTransIdentity(GR_TRANSFORM_VIEW);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrTransOrtho(GR_TRANSFORM_PROJECTION, screen, 1);
    HGrFont font = GrFontCreateDefault();
    const float origin[2] = {3, 6};
    HGrModel model = GrFontBuildModel(font, u"Kesterun 1.0 AV", 0xFFFFFFFF, 21, origin, screen, 0xFFFFFFFF, 0);
    ASSERT_TRUE(model);
    GrModelCaptureFrustum(model);
    GrDeviceClear(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, 0xFF000000);
    GrDeviceRenderModels(m_device, 1, &model, 0);
    ASSERT_TRUE(GrDeviceFlush(m_device));
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels = ReadPixels(&width, &height);
    HandleClose(model);
    HandleClose(font);
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);

    std::vector<std::string> art(kHeight, std::string(kWidth, ' '));
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            const uint8_t* p = GlTestPixel(pixels, width, x, y);
            art[y][x] = GlTestStep(p[0] + p[1] + p[2], 3 * 256);
        }
    if (GlTestRegenGolden(__FILE__, "GlTextGolden.inc", "GlTextTest", art))
        return;
    ASSERT_EQ(kGolden.size(), size_t{kHeight});
    // A shifted or missing glyph differs by many pixels.
    uint32_t lit = 0;
    for (const std::string& row : kGolden)
        lit += std::count_if(row.begin(), row.end(), [](char c) { return c != ' '; });
    EXPECT_GT(lit, 100u);
    EXPECT_LE(GlTestGoldenOff(kGolden, art), 8u) << GlTestPictureText(art);
}

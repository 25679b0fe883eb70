// Text drawn with the built-in font through the front end onto the OpenGL ES 3 device, read
// back and compared with a golden picture within a tolerance. The golden is a PNG file of
// text art (Support/Golden.h); KS_REGEN_GOLDEN=1 writes it anew.
#include "GlTestDevice.h"
#include "Support/Golden.h"

#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"

#include <algorithm>
#include <string>
#include <vector>

namespace GlTextTest_cpp {

namespace {

constexpr uint32_t kWidth = 128, kHeight = 32;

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

    const GoldenArt art = GoldenArtOf(pixels.data(), kWidth, kHeight, 4);
    // A shifted or missing glyph differs by many pixels.
    uint32_t lit = 0;
    for (const std::string& row : art)
        lit += std::count_if(row.begin(), row.end(), [](char c) { return c != ' '; });
    EXPECT_GT(lit, 100u);
    GoldenCheck("Engine/Gr/Gles3/GlText", art, 8);
}

}  // namespace GlTextTest_cpp

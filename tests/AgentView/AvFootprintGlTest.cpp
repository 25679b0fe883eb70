// The lit print material on the OpenGL ES 3 device (Mesa under the test process's X server):
// a print over the whole view shows its texel shaded by the ground's slope and deepened by
// the surface's depth ratio, blended over the ground by the texel's alpha.
#include "Engine/Gr/Gles3/GlTestDevice.h"

#include <array>
#include <cmath>
#include <vector>

#include "AgentView/AvFootprint.h"
#include "AgentView/AvFootprintMaterial.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrTrans.h"
#include "Support/LogCapture.h"

namespace AvFootprintGlTest_cpp {

namespace {

using AvFootprintGlTest = GlTestDevice;

float Channel(uint32_t argb, uint32_t shift) {
    return float((argb >> shift) & 0xFF) / 255.0f;
}

TEST_F(AvFootprintGlTest, ThePrintShowsItsTexelShadedByTheSlopeAndDepthOverTheGround) {
    MakeDevice(32, 24);
    CLogCapture log;
    const uint32_t texel = 0xC0E08040u, ground = 0xFF4080C0u;
    HandleRec* texture = Hold(GrTextureCreateSolid(texel));
    HandleRec* material =
        Hold(GrMaterialCreateFromData(AV_FOOTPRINT_MATERIAL_BYTES, AV_FOOTPRINT_MATERIAL, 1, &texture, 0, nullptr, 0));
    ASSERT_NE(material, nullptr);
    GrTransIdentity(GR_TRANSFORM_PROJECTION);
    GrTransIdentity(GR_TRANSFORM_VIEW);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    // Up is -z. The shade is the normal's upward part times 1 - |tangent|² / |binormal|² / 4.
    const struct {
        float normalZ, tangent, binormal, shade;
    } cases[] = {{-1.0f, 1.0f, 1.0f, 0.75f}, {-0.5f, 1.0f, 2.0f, 0.46875f}, {-1.0f, 0.0f, 1.0f, 1.0f},
                 {1.0f, 1.0f, 1.0f, 0.0f}};
    for (const auto& c : cases) {
        AvFootprintLitVertex vertices[4];
        for (uint32_t v = 0; v < 4; ++v)
            vertices[v] = {v & 1 ? 1.0f : -1.0f, v & 2 ? 1.0f : -1.0f, 0.5f, 0.0f, 0.0f, c.normalZ, c.tangent, 0.0f,
                           0.0f, 0.0f, c.binormal, 0.0f, 0.5f, 0.5f};
        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        HandleRec* geoset = Hold(GrGeosetCreate(4, AV_FOOTPRINT_LIT_FVF, vertices, 6, indices, 0));
        HandleRec* model = Hold(GrModelCreate(1, &geoset, &material, nullptr, nullptr));
        GrModelSetWorldTransform(model, 0);
        GrModelCaptureFrustum(model);
        ASSERT_EQ(Clear(ground), DDI_STATUS_OK);
        GrDeviceRenderModels(m_device, 1, &model, 0);
        ASSERT_TRUE(GrDeviceFlush(m_device));
        uint32_t width = 0, height = 0;
        const std::vector<uint8_t> pixels = ReadPixels(&width, &height);
        ASSERT_TRUE(width && height);
        const uint8_t* centre = GlTestPixel(pixels, width, width / 2, height / 2);
        const float alpha = Channel(texel, 24);
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t shift = 16 - 8 * i;
            const float expected = alpha * Channel(texel, shift) * c.shade + (1 - alpha) * Channel(ground, shift);
            EXPECT_NEAR(centre[i], std::lround(expected * 255), 3)
                << "normal z " << c.normalZ << " tangent " << c.tangent << " binormal " << c.binormal << " channel " << i;
        }
    }
    for (const std::string& line : log.Take(LOG_TYPE_ERROR))
        ADD_FAILURE() << line;
}

}  // namespace

}  // namespace AvFootprintGlTest_cpp

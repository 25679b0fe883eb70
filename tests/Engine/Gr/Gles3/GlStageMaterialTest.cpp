// Stage materials on the OpenGL ES 3 device: a pass whose frame blend the device's table
// lacks makes a material the device refuses when asked, instead of stopping the program.
#include "Engine/Gr/Gles3/GlTestDevice.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"

namespace GlStageMaterialTest_cpp {

namespace {

using GlStageMaterialTest = GlTestDevice;

TEST_F(GlStageMaterialTest, AFrameBlendOutsideTheDevicesTableIsRefused) {
    MakeDevice();
    HGrTexture texture = GrTextureCreateSolid(0xFF204060u);
    struct Case {
        uint32_t bufferOp;
        bool drawn;
    };
    for (const Case& c : {Case{7, true}, Case{23, true}, Case{24, false}, Case{0x20612, false}}) {
        const uint32_t stages = 1, inputs = 0, colorOp = 7, alphaOp = 1, texFlags = 9;
        const int32_t set = 0, transform = -1;
        HGrMaterial material = GrMaterialCreatePasses(1, &c.bufferOp, &stages, 1, &inputs, &texture, &colorOp,
                                                      &alphaOp, &texFlags, &set, &transform, 0x20003E0, 0);
        ASSERT_NE(material, nullptr) << c.bufferOp;
        EXPECT_EQ(GrDeviceValidateMaterial(m_device, material), c.drawn) << c.bufferOp;
        HandleClose(material);
    }
    HandleClose(texture);
}

}  // namespace

}  // namespace GlStageMaterialTest_cpp

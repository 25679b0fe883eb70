// The built-in material files of model materials on the OpenGL ES 3 device (Mesa under the
// test process's X server): the device takes material files but no pixel programs, so the
// files are the forms it is given, and each one is accepted.
#include "Engine/Gr/Gles3/GlTestDevice.h"

#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Model/ModelMaterial.h"
#include "Engine/Model/ModelMaterialSet.h"

namespace {

class ModelShaderGlTest : public GlTestDevice {
protected:
    void TearDown() override {
        for (HandleRec* handle : m_handles)
            HandleClose(handle);
        ModelMaterialsShutdown();
        GlTestDevice::TearDown();
    }
    HandleRec* Hold(HandleRec* handle) {
        m_handles.push_back(handle);
        return handle;
    }
    std::vector<HandleRec*> m_handles;
};

TEST_F(ModelShaderGlTest, EveryBuiltInMaterialValidates) {
    MakeDevice();
    ModelMaterialsInitShared();
    const HGrTexture textures[3] = {Hold(GrTextureCreateSolid(0xFF808080u)), Hold(GrTextureCreateSolid(0xFF204060u)),
                                    Hold(GrTextureCreateSolid(0xFFFFFFFFu))};
    EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_CAPS) & 0x8200, 0x8000);
    const struct {
        const char* name;
        ModelShaderBlob file;
        uint32_t textures;
    } files[] = {{"A0", ModelBuiltInMaterialA(0), 2}, {"A1", ModelBuiltInMaterialA(1), 2},
                 {"B0", ModelBuiltInMaterialB(0), 2}, {"B1", ModelBuiltInMaterialB(1), 2},
                 {"C", ModelBuiltInMaterialC(), 3}};
    for (const auto& f : files) {
        HGrMaterial m = Hold(GrMaterialCreateFromData(f.file.bytes, f.file.data, f.textures, textures, 0, nullptr, 0));
        EXPECT_TRUE(GrDeviceValidateMaterial(m_device, m)) << f.name;
    }
}

}  // namespace

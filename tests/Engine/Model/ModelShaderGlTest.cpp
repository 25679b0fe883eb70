// The built-in material files of model materials on the OpenGL ES 3 device (Mesa under the
// test process's X server): the device takes material files but no pixel programs, so the
// files are the forms it is given, each one is accepted, and a model's program material
// comes out as one of them.
#include "Engine/Gr/Gles3/GlTestDevice.h"

#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Model/ModelEffect.h"
#include "Engine/Model/ModelMaterial.h"
#include "Engine/Model/ModelMaterialSet.h"

namespace ModelShaderGlTest_cpp {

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

TEST_F(ModelShaderGlTest, ProgramMaterialsOfModelsTakeTheFilesTheDeviceDraws) {
    // The device's own capability bits lead a two- or three-layer program material to the
    // built-in files, and what the model code builds is what the device accepts.
    MakeDevice();
    ModelMaterialsInitShared();
    const HGrTexture textures[3] = {Hold(GrTextureCreateSolid(0xFF808080u)), Hold(GrTextureCreateSolid(0xFF204060u)),
                                    Hold(GrTextureCreateSolid(0xFFFFFFFFu))};
    auto layers = [&](std::vector<uint32_t> ops) {
        ModelLayerArrays l;
        l.count = uint32_t(ops.size());
        for (uint32_t i = 0; i < l.count; ++i) {
            l.tex[i] = textures[i];
            l.op[i] = ops[i];
            l.texFlags[i] = 0x21;
        }
        return l;
    };
    const ModelLayerArrays two = layers({0, 13}), three = layers({0, 13, 14});
    const struct {
        const char* name;
        const ModelLayerArrays* layers;
        uint32_t variant, sortOrder;
        bool fade;
        ModelShaderBlob file;
    } cases[] = {
        {"A0", &two, 0, 2, false, ModelBuiltInMaterialA(0)}, {"A1", &two, 1, 2, false, ModelBuiltInMaterialA(1)},
        {"B0", &two, 0, 2, true, ModelBuiltInMaterialB(0)},  {"B1", &two, 1, 0, false, ModelBuiltInMaterialB(1)},
        {"C", &three, 1, 0, false, ModelBuiltInMaterialC()},
    };
    for (const auto& c : cases) {
        ModelSetShaderVariant(c.variant);
        HGrMaterial built = Hold(ModelCreateProgramMaterial(*c.layers, 0, c.sortOrder, nullptr, c.fade));
        ASSERT_NE(built, nullptr) << c.name;
        HGrMaterial file =
            Hold(GrMaterialCreateFromData(c.file.bytes, c.file.data, c.layers->count, c.layers->tex, 0, nullptr, 0));
        EXPECT_EQ(IGrMaterialFromHandle(built), IGrMaterialFromHandle(file)) << c.name;
        EXPECT_TRUE(GrDeviceValidateMaterial(m_device, built)) << c.name;
    }
    ModelSetShaderVariant(0);
}

}  // namespace

}  // namespace ModelShaderGlTest_cpp

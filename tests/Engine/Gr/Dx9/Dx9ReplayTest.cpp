// Frames through the renderer core on the Direct3D 9 interface over the stand-in: the
// device made and placed by the core, cleared, a model drawn in a batch, a device lost at
// present and reset by the next frame, and nothing left alive once the core lets go.
#include "Engine/Gr/Dx9/Dx9DevFixture.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrModel.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDevInt.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStartup.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/ModelMaterial.h"

#include <cstring>

namespace Dx9ReplayTest_cpp {

namespace {

class Dx9ReplayTest : public Dx9DevTest {
protected:
    void SetUp() override {
        Dx9DevTest::SetUp();
        GrStartupInit();
        GrDevShutdown();
        D3d9StandInConfig config;
        config.d3d9 = true;
        config.dxgi = true;
        config.adapters = {Adapter()};
        D3d9StandInConfigure(config);
    }
    void TearDown() override {
        for (HandleRec* handle : m_handles)
            HandleClose(handle);
        if (m_device)
            HandleClose(m_device);
        GrDevShutdown();
        Dx9DevTest::TearDown();
    }
    // The core's device on interface 1, windowed 64 x 48 and validated; its context.
    Dx9Context* MakeDevice() {
        m_device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
        if (!m_device)
            return nullptr;
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 64);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 48);
        if (!GrDeviceValidate(m_device))
            return nullptr;
        D3d9StandInTakeDraws();
        return Dx9DdiGetContext(GrDevFromHandle(m_device)->m_id);
    }
    // Everything the test holds, then the device, then the core's devices.
    void CloseAll() {
        for (HandleRec* handle : m_handles)
            HandleClose(handle);
        m_handles.clear();
        HandleClose(m_device);
        m_device = nullptr;
        GrDevShutdown();
    }
    HandleRec* Keep(HandleRec* handle) {
        m_handles.push_back(handle);
        return handle;
    }
    std::vector<HandleRec*> m_handles;
    // One frame: clear, an outline model, flush; the draws it logged.
    std::vector<D3d9DrawRecord> Frame() {
        const float screen[4] = {0, 0, 64, 48};
        GrTransIdentity(GR_TRANSFORM_PROJECTION);
        GrTransIdentity(GR_TRANSFORM_VIEW);
        GrTransIdentity(GR_TRANSFORM_WORLD);
        GrTransOrtho(GR_TRANSFORM_PROJECTION, screen, 1);
        HGrModel model = FrModelCreateOutline(FrameRect{8, 8, 56, 40}, 0xFFFFFFFF, 0xFFFFFFFF);
        GrModelCaptureFrustum(model);
        GrDeviceClear(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, 0xFF000000);
        GrDeviceRenderModels(m_device, 1, &model, 1);
        EXPECT_TRUE(GrDeviceFlush(m_device));
        HandleClose(model);
        return D3d9StandInTakeDraws();
    }
    HGrDevice m_device = nullptr;
};

TEST_F(Dx9ReplayTest, FramesDrawThroughTheCoreSurviveALossAndLeaveNothingAlive) {
    Dx9Context* context = MakeDevice();
    ASSERT_NE(context, nullptr);
    ASSERT_NE(context->device, nullptr);

    const std::vector<D3d9DrawRecord> first = Frame();
    // The outline: one indexed draw of its eight corners, four triangles.
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].call, "DrawIndexedPrimitive");
    EXPECT_EQ(first[0].primitiveCount, 4u);
    EXPECT_EQ(first[0].vertexCount, 8u);
    for (const D3d9DrawRecord& d : first) {
        EXPECT_EQ(d.renderTarget, "back");
        EXPECT_EQ(d.type, D3DPT_TRIANGLELIST);
        EXPECT_TRUE(d.vertexShader);
        EXPECT_EQ(d.renderStates.at(D3DRS_ZFUNC), D3DCMP_LESSEQUAL);
    }
    EXPECT_EQ(context->driverError, 0u);

    // The present finds the device lost; the next frame's clear resets it and draws again.
    D3d9StandInFault("Present", D3DERR_DEVICELOST);
    GrDevicePresent(m_device);
    EXPECT_TRUE(GrDeviceFlush(m_device));
    EXPECT_EQ(context->devLost, 1u);
    m_os.messages.clear();
    const std::vector<D3d9DrawRecord> second = Frame();
    EXPECT_EQ(context->devLost, 0u);
    EXPECT_EQ(m_os.messages, std::vector<uint32_t>{DX9_MSG_DEVICE_RESET});
    ASSERT_EQ(second.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(second[i].call, first[i].call);
        EXPECT_EQ(second[i].primitiveCount, first[i].primitiveCount);
        EXPECT_EQ(second[i].vsConstants, first[i].vsConstants);
        EXPECT_EQ(second[i].renderStates.at(D3DRS_ZFUNC), first[i].renderStates.at(D3DRS_ZFUNC));
    }
    GrDevicePresent(m_device);
    EXPECT_TRUE(GrDeviceFlush(m_device));

    CloseAll();
    EXPECT_EQ(m_os.windowsLive, 0u);
    EXPECT_EQ(D3d9StandInLiveObjects(), 0u);
}

// A geoset with a stage material and a dynaset with a binary material, drawn frame after
// frame with the viewport and haze changed between the batches, across a loss and reset.
TEST_F(Dx9ReplayTest, GeosetAndDynasetBatchesFollowTheStateSetBetweenThemThroughALoss) {
    Dx9Context* context = MakeDevice();
    ASSERT_NE(context, nullptr);
    GrTransIdentity(GR_TRANSFORM_PROJECTION);
    GrTransIdentity(GR_TRANSFORM_VIEW);
    GrTransIdentity(GR_TRANSFORM_WORLD);

    const float triangle[9] = {-0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f, 0, 0.5f, 0.5f};
    const uint16_t indices[3] = {0, 1, 2};
    HGrGeoset geoset = Keep(GrGeosetCreate(3, GR_FVF_POSITION, triangle, 3, indices, 0));
    HGrDynaset dynaset = Keep(GrDynasetCreate(GR_FVF_POSITION, 0));
    std::memcpy(GrDynasetLockVertices(dynaset, 3), triangle, sizeof(triangle));
    const Coord3f lo{-0.5f, -0.5f, 0.5f}, hi{0.5f, 0.5f, 0.5f};
    GrDynasetUnlockVertices(dynaset, &lo, &hi);
    const HGrTexture textures[2] = {Keep(GrTextureCreateSolid(0xFF808080u)), Keep(GrTextureCreateSolid(0xFF204060u))};
    HGrMaterial stage = Keep(GrMaterialCreateSolid(0xFF00FF00u));
    const ModelShaderBlob file = ModelBuiltInMaterialA(0);
    HGrMaterial binary = Keep(GrMaterialCreateFromData(file.bytes, file.data, 2, textures, 0, nullptr, 0));
    ASSERT_TRUE(GrDeviceValidateMaterial(m_device, binary));
    HGrModel geosetModel = Keep(GrModelCreate(1, &geoset, &stage, nullptr, nullptr));
    HGrModel dynasetModel = Keep(GrModelCreate(1, &dynaset, &binary, nullptr, nullptr));
    const HGrModel models[2] = {geosetModel, dynasetModel};
    GrModelCaptureFrustumArray(2, models);

    // Step by step: the viewport and the haze set between the batches, and a device lost at
    // the present that the next step's clear resets.
    struct Step {
        const char* what;
        float viewport[4];
        bool haze, loseAtPresent;
        D3dViewport expected;
    };
    const Step steps[] = {
        {"whole target", {0, 0, 1, 1}, false, false, {0, 0, 64, 48, 0, 1}},
        {"lower left quarter with haze, lost at present", {0, 0, 0.5f, 0.5f}, true, true, {0, 24, 32, 24, 0, 1}},
        {"reset, whole target again", {0, 0, 1, 1}, false, false, {0, 0, 64, 48, 0, 1}},
        {"lower left quarter with haze again", {0, 0, 0.5f, 0.5f}, true, false, {0, 24, 32, 24, 0, 1}},
    };
    bool lost = false;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        m_os.messages.clear();
        GrDeviceClear(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, 0xFF000000);
        GrDeviceSetViewport(m_device, step.viewport);
        if (step.haze)
            GrDeviceSetHaze(m_device, 0xFF102030u, 0.1f, 10);
        else
            GrDeviceSetHaze(m_device, 0, 0, 0);
        GrDeviceRenderModels(m_device, 2, models, 1);
        EXPECT_TRUE(GrDeviceFlush(m_device));
        EXPECT_EQ(context->devLost, 0u);
        EXPECT_EQ(m_os.messages, lost ? std::vector<uint32_t>{DX9_MSG_DEVICE_RESET} : std::vector<uint32_t>{});
        const std::vector<D3d9DrawRecord> draws = D3d9StandInTakeDraws();
        // The geoset's stage material first (indexed, fixed stages, one texture), then the
        // dynaset's binary material (its own vertices, a pixel shader over two textures).
        ASSERT_EQ(draws.size(), 2u);
        EXPECT_EQ(draws[0].call, "DrawIndexedPrimitive");
        EXPECT_FALSE(draws[0].pixelShader);
        EXPECT_EQ(draws[0].textureMask, 1u);
        EXPECT_EQ(draws[1].call, "DrawPrimitive");
        EXPECT_TRUE(draws[1].pixelShader);
        EXPECT_EQ(draws[1].textureMask, 3u);
        for (const D3d9DrawRecord& d : draws) {
            EXPECT_EQ(d.renderTarget, "back");
            EXPECT_EQ(d.type, D3DPT_TRIANGLELIST);
            EXPECT_EQ(d.primitiveCount, 1u);
            EXPECT_EQ(d.vertexCount, 3u);
            EXPECT_TRUE(d.vertexShader);
            EXPECT_EQ(std::vector<uint32_t>({d.viewport.x, d.viewport.y, d.viewport.width, d.viewport.height}),
                      std::vector<uint32_t>({step.expected.x, step.expected.y, step.expected.width,
                                             step.expected.height}));
            EXPECT_EQ(d.renderStates.at(D3DRS_FOGENABLE), step.haze ? 1u : 0u);
            if (step.haze) {
                EXPECT_EQ(d.renderStates.at(D3DRS_FOGCOLOR), 0xFF102030u);
            }
        }
        if (step.loseAtPresent)
            D3d9StandInFault("Present", D3DERR_DEVICELOST);
        GrDevicePresent(m_device);
        EXPECT_TRUE(GrDeviceFlush(m_device));
        lost = step.loseAtPresent;
        EXPECT_EQ(context->devLost, lost ? 1u : 0u);
        EXPECT_EQ(context->driverError, 0u);
    }
    CloseAll();
    EXPECT_EQ(m_os.windowsLive, 0u);
    EXPECT_EQ(D3d9StandInLiveObjects(), 0u);
}

}  // namespace

}  // namespace Dx9ReplayTest_cpp

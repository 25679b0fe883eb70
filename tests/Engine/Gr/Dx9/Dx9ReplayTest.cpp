// Frames through the renderer core on the Direct3D 9 interface over the stand-in: the
// device made and placed by the core, cleared, a model drawn in a batch, a device lost at
// present and reset by the next frame, and nothing left alive once the core lets go.
#include "Engine/Gr/Dx9/Dx9DevFixture.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrModel.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDevInt.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStartup.h"
#include "Engine/Gr/GrTrans.h"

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
        if (m_device)
            HandleClose(m_device);
        GrDevShutdown();
        Dx9DevTest::TearDown();
    }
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
    m_device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
    ASSERT_NE(m_device, nullptr);
    GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 64);
    GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 48);
    ASSERT_TRUE(GrDeviceValidate(m_device));
    Dx9Context* context = Dx9DdiGetContext(GrDevFromHandle(m_device)->m_id);
    ASSERT_NE(context, nullptr);
    ASSERT_NE(context->device, nullptr);
    D3d9StandInTakeDraws();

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

    HandleClose(m_device);
    m_device = nullptr;
    GrDevShutdown();
    EXPECT_EQ(m_os.windowsLive, 0u);
    EXPECT_EQ(D3d9StandInLiveObjects(), 0u);
}

}  // namespace

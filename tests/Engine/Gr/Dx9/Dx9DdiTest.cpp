// The Direct3D 9 back end's entry and dispatch: statuses across a buffer, the context
// table and its thread binding, records that only make sense inside a draw batch, the
// lost device's skipped batch, releases and the commands that need a device.
#include "Engine/Gr/DdiTestCommands.h"
#include "Engine/Gr/Dx9/Dx9Int.h"
#include "Support/Fatal.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace Dx9DdiTest_cpp {

namespace {

class Dx9DdiTest : public ::testing::Test {
protected:
    void SetUp() override { D3d9StandInReset(); }
    void TearDown() override {
        for (uint32_t i = 0; i < Dx9DdiContextCount(); ++i) {
            if (Dx9DdiGetContext(i))
                Run(i, [](DdiTestCommands& c) { c.AddBare(DDI_CMD_DESTROY_DEVICE); });
        }
        // A runtime an adapter query loaded stays until the last reference goes.
        D3d9StandInReset();
        if (Dx9BindAddRef())
            Dx9BindRelease();
        // An adapter query with no device left ends the thread binding.
        Run(0, [](DdiTestCommands& c) { c.Add<DdiCmdGetAdapterInfo>(DDI_CMD_GET_ADAPTER_INFO); });
        EXPECT_FALSE(Dx9DdiIsThreadBound());
        EXPECT_EQ(D3d9StandInLiveObjects(), 0u);
    }
    template <class Fill>
    static int32_t Run(uint32_t deviceIndex, Fill fill) {
        DdiTestCommands cmds;
        fill(cmds);
        return Dx9DdiEntry(deviceIndex, static_cast<uint32_t>(cmds.Size()), cmds.Data());
    }
    // A context at the index without its device: the runtime is missing (5).
    static Dx9Context* Create(uint32_t deviceIndex) {
        EXPECT_EQ(Run(deviceIndex, [](DdiTestCommands& c) { c.Add<DdiCmdCreateDevice>(DDI_CMD_CREATE_DEVICE); }),
                  DDI_STATUS_UNAVAILABLE);
        return Dx9DdiGetContext(deviceIndex);
    }
};

TEST_F(Dx9DdiTest, TheStatusIsTheLastRecordsAndEveryRecordRuns) {
    struct Case {
        const char* what;
        std::vector<uint32_t> cmds;
        int32_t status;
    };
    const Case cases[] = {
        {"adapter query, 19, adapter query", {DDI_CMD_GET_ADAPTER_INFO, 19, DDI_CMD_GET_ADAPTER_INFO},
         DDI_STATUS_UNAVAILABLE},
        {"ending on 19", {DDI_CMD_GET_ADAPTER_INFO, 19}, DDI_STATUS_NOT_IMPLEMENTED},
        {"31 and unknown types", {31, 35}, DDI_STATUS_NOT_IMPLEMENTED},
        {"a material record outside a batch", {DDI_CMD_BATCH_MATERIAL}, DDI_STATUS_NOT_IMPLEMENTED},
        {"an empty buffer", {}, DDI_STATUS_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t queries = 0;
        EXPECT_EQ(Run(0,
                      [&](DdiTestCommands& cmds) {
                          for (uint32_t cmd : c.cmds)
                              cmds.Add<DdiCmdGetAdapterInfo>(cmd)->adapter = cmd == DDI_CMD_GET_ADAPTER_INFO ? queries++ : 0;
                      }),
                  c.status);
    }
    // With Direct3D 9 present the same adapter queries answer 0 (no adapters: 4 for any index).
    D3d9StandInConfig config;
    config.d3d9 = true;
    config.adapters.resize(1);
    config.adapters[0].caps.devCaps = D3DDEVCAPS_HWRASTERIZATION;
    D3d9StandInConfigure(config);
    EXPECT_EQ(Run(0,
                  [](DdiTestCommands& cmds) {
                      cmds.Add<DdiCmdGetAdapterInfo>(DDI_CMD_GET_ADAPTER_INFO);
                      cmds.AddBare(19);
                      cmds.Add<DdiCmdGetAdapterInfo>(DDI_CMD_GET_ADAPTER_INFO);
                  }),
              DDI_STATUS_OK);
}

TEST_F(Dx9DdiTest, AnAdapterQueryGrowsTheTableAndTrimsItBackUnbindingTheThread) {
    EXPECT_EQ(Run(5, [](DdiTestCommands& c) { c.Add<DdiCmdGetDisplayMode>(DDI_CMD_GET_DISPLAY_MODE); }),
              DDI_STATUS_UNAVAILABLE);
    EXPECT_EQ(Dx9DdiContextCount(), 6u);  // the display-mode query does not trim
    EXPECT_TRUE(Dx9DdiIsThreadBound());
    Run(5, [](DdiTestCommands& c) { c.Add<DdiCmdGetAdapterInfo>(DDI_CMD_GET_ADAPTER_INFO); });
    EXPECT_EQ(Dx9DdiContextCount(), 0u);
    EXPECT_FALSE(Dx9DdiIsThreadBound());

    // A context keeps the table and the binding until it is destroyed.
    ASSERT_NE(Create(2), nullptr);
    EXPECT_EQ(Dx9DdiGetContext(2)->deviceIndex, 2u);
    Run(2, [](DdiTestCommands& c) { c.Add<DdiCmdGetAdapterInfo>(DDI_CMD_GET_ADAPTER_INFO); });
    EXPECT_EQ(Dx9DdiContextCount(), 3u);
    EXPECT_TRUE(Dx9DdiIsThreadBound());
    // A second creation on a live index would lose the first device.
    EXPECT_FATAL(Run(2, [](DdiTestCommands& c) { c.Add<DdiCmdCreateDevice>(DDI_CMD_CREATE_DEVICE); }), "!context");
    Run(2, [](DdiTestCommands& c) { c.AddBare(DDI_CMD_DESTROY_DEVICE); });
    EXPECT_EQ(Dx9DdiContextCount(), 0u);
    EXPECT_FALSE(Dx9DdiIsThreadBound());
}

TEST_F(Dx9DdiTest, ASecondThreadWhileBoundIsFatal) {
    Dx9DdiEntry(0, 0, nullptr);
    std::string fatal;
    std::thread other([&] {
        try {
            Dx9DdiEntry(0, 0, nullptr);
        } catch (const FatalError& e) {
            fatal = e.what();
        }
    });
    other.join();
    EXPECT_EQ(fatal, "s_threadId == threadId");
}

TEST_F(Dx9DdiTest, BatchRecordsOutsideABatchAndBadReleasesAreFatal) {
    Create(0);
    for (uint32_t cmd : {DDI_CMD_BATCH_COLLAGE, DDI_CMD_BATCH_DRAW_DYNASET, DDI_CMD_BATCH_DRAW_GEOSET}) {
        SCOPED_TRACE(cmd);
        EXPECT_FATAL(Run(0, [&](DdiTestCommands& c) { c.Add<DdiCmdBatchDraw>(cmd); }),
                     "Encountered draw command outside of draw batch");
    }
    // A geoset past anything cached releases nothing; an unknown type is a caller's error.
    EXPECT_EQ(Run(0,
                  [](DdiTestCommands& c) {
                      auto* release = c.Add<DdiCmdRelease>(DDI_CMD_RELEASE);
                      release->type = DDI_TYPE_GEOSET;
                      release->id = 5000;
                  }),
              DDI_STATUS_OK);
    EXPECT_FATAL(Run(0, [](DdiTestCommands& c) { c.Add<DdiCmdRelease>(DDI_CMD_RELEASE)->type = DDI_TYPE_MODEL; }),
                 "No valid case for switch variable 'cmd.type'");
    // Commands of a device need its context.
    EXPECT_FATAL(Run(1, [](DdiTestCommands& c) { c.AddBare(DDI_CMD_PRESENT); }), "context");
}

TEST_F(Dx9DdiTest, ALostDeviceSkipsWholeBatchesInsideItsSceneAndReportsSuccess) {
    Dx9Context* context = Create(0);
    ASSERT_NE(context, nullptr);
    // Without a device a material cannot be prepared; a lost device reports 2, which the
    // entry counts as done.
    auto prepare = [](DdiTestCommands& c) { c.Add<DdiCmdPrepareMaterial>(DDI_CMD_PREPARE_MATERIAL); };
    EXPECT_EQ(Run(0, prepare), DDI_STATUS_NO_DEVICE);
    D3d9StandInConfig config;
    config.d3d9 = true;
    config.adapters.resize(1);
    D3d9StandInConfigure(config);
    ASSERT_TRUE(Dx9BindAddRef());
    D3dPresentParameters params{};
    ASSERT_EQ(D3d9CreateDevice(Dx9BindGet(), 0, D3DDEVTYPE_HAL, 1, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &context->device), D3D_OK);
    context->devLost = 1;
    uint32_t dispatched = 0;
    DdiTestCommands one;
    one.Add<DdiCmdPrepareMaterial>(DDI_CMD_PREPARE_MATERIAL);
    EXPECT_EQ(Dx9DdiDispatch(0, context, static_cast<const DdiCmdRecord*>(one.Data()), &dispatched),
              DDI_STATUS_DEVICE_LOST);
    EXPECT_EQ(Run(0, prepare), DDI_STATUS_OK);

    // A batch with inner records that would be fatal on their own is stepped over whole.
    context->inScene = 1;
    auto batch = [](DdiTestCommands& c) {
        c.Add<DdiCmdDrawBatch>(DDI_CMD_DRAW_BATCH);
        c.Add<DdiCmdBatchDraw>(DDI_CMD_BATCH_DRAW_GEOSET);
        c.At<DdiCmdDrawBatch>(0)->bytes = static_cast<uint32_t>(c.Size());
    };
    EXPECT_EQ(Run(0, batch), DDI_STATUS_OK);
    context->devLost = 0;
    context->driverError = 1;
    EXPECT_EQ(Run(0, batch), DDI_STATUS_OK);
    Run(0, [](DdiTestCommands& c) { c.AddBare(DDI_CMD_DESTROY_DEVICE); });
    Dx9BindRelease();
}

}  // namespace

}  // namespace Dx9DdiTest_cpp

// The device's life over the stand-in: creation with its fallbacks, multisampling, the
// gamma ramp, a lost device reset at the next scene, presents with memory counters and
// frame pacing on a stepped clock, and teardown.
#include "Engine/Gr/Dx9/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Dx9DevFixture.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrPerf.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

namespace Dx9DevTest_cpp {

namespace {

std::string CreateCall(uint32_t flags, uint32_t depth, bool ok) {
    char text[96];
    std::snprintf(text, sizeof(text), "CreateDevice(0, 1, 0x%x, %u) = 0x%x", flags, depth,
                  ok ? 0u : static_cast<uint32_t>(D3DERR_NOTAVAILABLE));
    return text;
}

// Each row breaks creation at a different stage and then destroys the result, so the teardown
// checks cover partly built contexts as well as the complete one.
TEST_F(Dx9DevTest, CreationStatusesForMissingRuntimeAdapterOrWindow) {
    struct Case {
        const char* what;
        bool runtime;
        uint32_t adapter;
        bool refuseWindow;
        int32_t status;
    };
    const Case cases[] = {
        {"no runtime", false, 0, false, DDI_STATUS_UNAVAILABLE},
        {"adapter index past the list", true, 1, false, DDI_STATUS_NO_DEVICE},
        {"window refused", true, 0, true, DDI_STATUS_NO_DEVICE},
        {"made", true, 0, false, DDI_STATUS_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_os.refuseWindow = c.refuseWindow;
        D3d9StandInAdapter adapter = Adapter();
        if (c.runtime) {
            EXPECT_EQ(Create({adapter}, c.adapter), c.status);
        } else {
            D3d9StandInReset();
            DdiTestCommands cmds;
            cmds.Add<DdiCmdCreateDevice>(DDI_CMD_CREATE_DEVICE)->callbacks = m_core.Table();
            EXPECT_EQ(Run(cmds), c.status);
        }
        // A failed creation still leaves a context behind, in hidden mode. The assertion stops the
        // test here because the lines below dereference it.
        ASSERT_NE(Context(), nullptr);
        EXPECT_EQ(Context()->devMode, c.status == DDI_STATUS_OK ? GR_MODE_WINDOWED : GR_MODE_HIDDEN);
        if (c.status == DDI_STATUS_OK) {
            EXPECT_EQ(Context()->frameNumber, 1u);
            EXPECT_EQ(Context()->maxSkinBones, 67u);  // 256 constants
        }
        // Destroying releases the window and the runtime whatever the creation reached.
        EXPECT_EQ(Destroy(), DDI_STATUS_OK);
        EXPECT_EQ(m_os.windowsLive, 0u);
        EXPECT_EQ(D3d9StandInLiveObjects(), 0u);
    }
}

// The create command leaves the context without a device, so Dx9DevCreateOrReset makes the first
// one and the log holds CreateDevice calls rather than resets. Each row refuses some flags or
// formats and expects the exact order of attempts up to the first that succeeds.
TEST_F(Dx9DevTest, CreationFallsBackThroughProcessingAndDepthFormats) {
    struct Attempt {
        uint32_t flags, depth;
        bool ok;
    };
    struct Case {
        const char* what;
        uint32_t refusedBits;
        std::vector<uint32_t> refusedDepth;
        uint32_t compat;
        std::vector<Attempt> attempts;
        bool software, stencil;
    };
    // The flags combine 0x40 hardware processing, 0x20 software processing and 0x10 pure device.
    // The processing modes form the inner loop and the depth formats the outer one: with D24S8
    // (75) refused, 0x50, 0x40 and 0x20 all fail with it before D16 (80) starts again at 0x50.
    // Only D24S8 brings a stencil, so the rows that end on 80 expect none.
    const Case cases[] = {
        {"pure device refused", D3DCREATE_PUREDEVICE, {}, 0, {{0x50, 75, false}, {0x40, 75, true}}, false, true},
        {"software processing by compatibility", D3DCREATE_PUREDEVICE, {}, COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING,
         {{0x30, 75, false}, {0x20, 75, true}}, true, true},
        {"hardware processing refused", D3DCREATE_PUREDEVICE | D3DCREATE_HARDWARE_VERTEXPROCESSING, {}, 0,
         {{0x50, 75, false}, {0x40, 75, false}, {0x20, 75, true}}, true, true},
        {"D24S8 refused", 0, {D3DFMT_D24S8}, 0,
         {{0x50, 75, false}, {0x40, 75, false}, {0x20, 75, false}, {0x50, 80, true}}, false, false},
        {"windowed D16 only", 0, {}, COMPAT_WINDOWED_DEPTH16, {{0x50, 80, true}}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        D3d9StandInAdapter adapter = Adapter();
        adapter.refusedBehaviorBits = c.refusedBits;
        adapter.refusedDepthFormats = c.refusedDepth;
        ASSERT_EQ(Create({adapter}), DDI_STATUS_OK);
        Dx9Context* context = Context();
        // The overrides go in between the create command and the making of the device, which reads
        // them; set after Dx9DevCreateOrReset they would not affect the attempts checked below.
        context->adapterInfo.compatFlags = c.compat;
        context->windowRect = {10, 10, 10, 10};  // an empty window still gets a 1 x 1 back buffer
        context->desktopMode = {1024, 768, 60, D3DFMT_X8R8G8B8};
        D3d9StandInTakeLog();
        ASSERT_TRUE(Dx9DevCreateOrReset(context));
        std::vector<std::string> expected;
        for (const Attempt& a : c.attempts)
            expected.push_back(CreateCall(a.flags, a.depth, a.ok));
        EXPECT_EQ(Calls("CreateDevice"), expected);
        EXPECT_EQ(context->softwareVertexProcessing, c.software ? 1u : 0u);
        EXPECT_EQ(context->stencilAvailable, c.stencil ? 1u : 0u);
        // The written values are keyed by mode and metric, and at() throws when the pair was never
        // published, so a missing write fails the test instead of reading as zero.
        const int32_t caps = m_core.written.at({GR_MODE_WINDOWED, GR_METRIC_CAPS});
        EXPECT_EQ((caps & DEVCAPS_STENCIL) != 0, c.stencil);
        // Apart from the stencil bit, the published capabilities must equal the context's own. The
        // stencil bit is known only once a depth format has been accepted, so it is added on
        // publishing and devCaps itself stays without it.
        EXPECT_EQ(static_cast<uint32_t>(caps) & ~DEVCAPS_STENCIL, context->adapterInfo.devCaps);
        const D3dPresentParameters p = D3d9DeviceParameters(context->device);
        EXPECT_EQ(p.backBufferWidth, 1u);
        EXPECT_EQ(p.backBufferHeight, 1u);
        EXPECT_EQ(p.backBufferFormat, D3DFMT_X8R8G8B8);
        EXPECT_EQ(p.windowed, 1u);
        // The adapter's identity is published for every mode.
        for (uint32_t mode = 0; mode < GR_MODES; ++mode) {
            EXPECT_EQ(m_core.written.at({mode, GR_METRIC_VENDOR_ID}), 0x1002);
            EXPECT_EQ(m_core.written.at({mode, GR_METRIC_VIDEO_MEMORY}), 512 << 20);
        }
        Destroy();
    }
    // Every creation of the process writes the adapter's section at most once.
    EXPECT_LE(m_os.sections.size(), 1u);
    // The section is written once per process, so a test that ran earlier may already have caused
    // it. An empty list is therefore accepted, and the text is compared only when this test saw
    // the write.
    if (!m_os.sections.empty()) {
        EXPECT_EQ(m_os.sections[0],
                  "DirectX Device Info: VendorId    = 0x1002\r\nDeviceId    = 0x9400\r\nVersion     = 8.17.0012.9573\r\n"
                  "Description = Stand-in Adapter\r\nCompat      = 0x00000000\r\nVidMem      = 512 MB\r\n");
    }
}

// Sets metrics and compatibility flags, makes the device, and reads back the parameters it was
// really given, so the whole path from metric to CreateDevice is checked rather than an
// intermediate value.
TEST_F(Dx9DevTest, PresentationParametersFollowTheMetrics) {
    struct Case {
        const char* what;
        std::map<uint32_t, int32_t> metrics;
        bool nonMaskable;
        uint32_t compat;
        uint32_t type, quality, interval, flags;
    };
    const Case cases[] = {
        {"level 3: four samples", {{GR_METRIC_MULTISAMPLE, 3}}, false, 0, 4, 0, D3DPRESENT_INTERVAL_DEFAULT, 0},
        {"non-maskable: the table's quality", {{GR_METRIC_MULTISAMPLE, 3}}, true, 0, D3DMULTISAMPLE_NONMASKABLE, 2,
         D3DPRESENT_INTERVAL_DEFAULT, 0},
        {"multisampling off by compatibility", {{GR_METRIC_MULTISAMPLE, 3}}, false, COMPAT_NO_MULTISAMPLE, 0, 0,
         D3DPRESENT_INTERVAL_DEFAULT, 0},
        {"vertical sync off, dialog boxes", {{GR_METRIC_VERTICAL_SYNC, 0}, {GR_METRIC_DIALOG_BOX_MODE, 1}}, false, 0,
         0, 0, D3DPRESENT_INTERVAL_IMMEDIATE, D3DPRESENTFLAG_LOCKABLE_BACKBUFFER},
        {"vertical sync on", {{GR_METRIC_VERTICAL_SYNC, 1}}, false, 0, 0, 0, D3DPRESENT_INTERVAL_ONE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole map is replaced, so a metric set by one row, such as the vertical sync, cannot
        // carry over into the next.
        m_core.metrics = c.metrics;
        D3d9StandInAdapter adapter = Adapter(0x10DE, 0x0400);
        // With no maskable sample counts left, the only choice is the non-maskable type. Three
        // quality levels allow the values 0 to 2, so the expected quality 2 is the highest this
        // adapter accepts.
        if (c.nonMaskable) {
            adapter.samples = {};
            adapter.nonMaskable = true;
            adapter.nonMaskableQualityLevels = 3;
        }
        ASSERT_EQ(Create({adapter}), DDI_STATUS_OK);
        Dx9Context* context = Context();
        context->adapterInfo.compatFlags = c.compat;
        context->windowRect = {0, 0, 640, 480};
        ASSERT_TRUE(Dx9DevCreateOrReset(context));
        const D3dPresentParameters p = D3d9DeviceParameters(context->device);
        EXPECT_EQ(p.multiSampleType, c.type);
        EXPECT_EQ(p.multiSampleQuality, c.quality);
        // The context keeps its own copy of the chosen type, which must agree with what the device
        // received, including 0 when multisampling is off.
        EXPECT_EQ(context->multisampleType, c.type);
        EXPECT_EQ(p.presentationInterval, c.interval);
        EXPECT_EQ(p.flags, c.flags);
        EXPECT_EQ(p.backBufferWidth, 640u);
        Destroy();
    }
}

// Reads the device's ramp before and after Dx9DevApplyGamma and computes the expected one
// independently. Rows that send nothing must leave the ramp exactly as it was.
TEST_F(Dx9DevTest, TheGammaRampFollowsItsMetricAndIsAlwaysSentChanged) {
    struct Case {
        const char* what;
        bool gammaCaps;
        bool metricSet;
        int32_t metric;
        bool sent;
    };
    const Case cases[] = {
        {"0 is linear, equal to the device's", true, true, 0, true},
        {"2.0", true, true, 2 << 16, true},
        {"metric not set", true, false, 0, false},
        {"no gamma capability", false, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_core.metrics.clear();
        if (c.metricSet)
            m_core.metrics[GR_METRIC_GAMMA] = c.metric;
        D3d9StandInAdapter adapter = Adapter();
        if (!c.gammaCaps)
            adapter.caps.caps2 = 0;
        Dx9Context* context = MakeDevice(adapter);
        D3dGammaRamp before;
        D3d9DeviceGetGammaRamp(context->device, 0, &before);
        D3d9StandInTakeLog();
        Dx9DevApplyGamma(context);
        EXPECT_EQ(Calls("SetGammaRamp").size(), c.sent ? 1u : 0u);
        // Starting from the old ramp makes the comparisons below serve the unsent rows too: there
        // the expected ramp is simply the unchanged one.
        D3dGammaRamp expected = before;
        if (c.sent) {
            // The metric is 16.16 fixed point, so 2 << 16 is 131072 / 65536 = 2.0. Zero stands for
            // 1.0, which also avoids dividing by zero in the exponent. At 2.0 entry 64 is 65535 *
            // sqrt(64 / 255), rounded down to 32831.
            const double g = c.metric ? c.metric / 65536.0 : 1.0;
            for (uint32_t i = 0; i < 256; ++i) {
                expected.red[i] = expected.green[i] = expected.blue[i] =
                    static_cast<uint16_t>(std::floor(65535.0 * std::pow(i / 255.0, 1.0 / g)));
            }
            // Equal to the device's, the brightest entry differs in its lowest bit.
            if (!std::memcmp(&expected, &before, sizeof(before))) {
                expected.red[255] ^= 1;
                expected.green[255] ^= 1;
                expected.blue[255] ^= 1;
            }
        }
        D3dGammaRamp ramp;
        D3d9DeviceGetGammaRamp(context->device, 0, &ramp);
        EXPECT_EQ(std::vector<uint16_t>(ramp.red, ramp.red + 256), std::vector<uint16_t>(expected.red, expected.red + 256));
        EXPECT_EQ(std::vector<uint16_t>(ramp.green, ramp.green + 256),
                  std::vector<uint16_t>(expected.green, expected.green + 256));
        EXPECT_EQ(std::vector<uint16_t>(ramp.blue, ramp.blue + 256),
                  std::vector<uint16_t>(expected.blue, expected.blue + 256));
        // Creation found a linear ramp already in place and so sent 65534 as the last entry. The
        // linear ramp now differs from the device's, so this second application sends the plain
        // 65535.
        if (c.sent && !c.metric) {
            EXPECT_EQ(before.red[255], 65534);  // the creation's ramp against the display's linear one
        }
        Destroy();
    }
}

// Follows one device from a failed present through a refused reset to a successful one. Calls
// empties the log as it reads it, so each check sees only what happened since the previous one.
TEST_F(Dx9DevTest, ALostDeviceIsResetAtTheNextSceneWithItsDefaultPoolReleased) {
    Dx9Context* context = MakeDevice();
    // The live default-pool buffer is what gives the later reset its meaning, so the test stops if
    // the allocation fails.
    ASSERT_NE(Dx9BufferAlloc(context, true, 12, 10, false), nullptr);
    D3d9StandInFault("Present", D3DERR_DEVICELOST);
    // Losing the device is not an error of the present command: it still answers OK and only
    // records the loss in devLost for the next scene to act on.
    EXPECT_EQ(Present(), DDI_STATUS_OK);
    EXPECT_EQ(context->devLost, 1u);
    // Not resettable yet: both depth formats are tried, the scene is refused.
    D3d9StandInFault("Reset", D3DERR_DEVICELOST, 2);
    EXPECT_EQ(Dx9DevBeginScene(context), DDI_STATUS_DEVICE_LOST);
    EXPECT_EQ(Calls("Reset"), (std::vector<std::string>{"Reset(75) = 0x88760868", "Reset(80) = 0x88760868"}));
    EXPECT_EQ(context->devLost, 1u);
    // The core is told of a reset only after one succeeds, so the two refused attempts must not
    // count.
    EXPECT_EQ(m_core.resets, 0u);
    // The stand-in refuses a reset while default-pool buffers live: the reset's success
    // shows they went first.
    EXPECT_EQ(Dx9DevBeginScene(context), DDI_STATUS_OK);
    EXPECT_EQ(Calls("Reset"), (std::vector<std::string>{"Reset(75) = 0x0"}));
    EXPECT_EQ(context->devLost, 0u);
    EXPECT_EQ(context->inScene, 1u);
    EXPECT_EQ(context->bufferAllocator, nullptr);
    EXPECT_EQ(m_os.messages, (std::vector<uint32_t>{DX9_MSG_DEVICE_RESET}));
    EXPECT_EQ(m_core.resets, 1u);
    EXPECT_EQ(Dx9DevBeginScene(context), DDI_STATUS_OK);  // already in the scene
    // The log was emptied by the Reset check above, after the first BeginScene, so a count of zero
    // shows that the second call did not reach the device.
    EXPECT_EQ(Calls("BeginScene").size(), 0u);

    // A refresh ends the scene and resets, unless the driver's rules say otherwise.
    DdiTestCommands refresh;
    refresh.AddBare(DDI_CMD_REFRESH);
    EXPECT_EQ(Run(refresh), DDI_STATUS_OK);
    EXPECT_EQ(context->inScene, 0u);
    EXPECT_EQ(Calls("Reset").size(), 1u);
    // With this flag the same refresh command still answers OK but leaves the device alone.
    context->adapterInfo.compatFlags |= COMPAT_NO_REFRESH_RESET;
    EXPECT_EQ(Run(refresh), DDI_STATUS_OK);
    EXPECT_EQ(Calls("Reset").size(), 0u);
}

// Steps a fake clock through consecutive frames. Each frame depends on the one before it, because
// a sleep moves the clock and so counts towards the next interval; reordering the rows changes the
// expected sleeps.
TEST_F(Dx9DevTest, PresentsArePacedFromTheTimeBeforeTheSleep) {
    Dx9Context* context = MakeDevice();
    context->frameIntervalMs = 16;
    context->lastPresentTime = m_os.now = 1000000000;
    struct Frame {
        uint32_t ms;  // time the frame took before its present
        uint32_t skip;
        std::vector<uint32_t> sleeps;
    };
    // With a 16 ms interval, 10 ms of work leaves 6 to sleep. The next frame has used 6 + 3 = 9
    // ms, leaving 7. The third has used 7 + 20 = 27 ms and does not sleep, and the fourth uses
    // exactly 16, which also needs no sleep.
    const Frame frames[] = {
        {10, 0, {6}},
        // Measured from before the last sleep: 6 + 3 ms have passed, not 3.
        {3, 0, {7}},
        {20, 0, {}},
        {16, 0, {}},
        {1, 1, {}},  // not shown: neither presented nor paced
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.ms);
        m_os.sleeps.clear();
        // The clock counts in units of 100 ns, so one millisecond is 10000 of them.
        m_os.now += uint64_t{f.ms} * 10000;
        // Taken before Present because the sleep inside it advances the clock. Storing the later
        // time would drop the sleep from the next interval and make every paced frame too long.
        const uint64_t before = m_os.now;
        D3d9StandInTakeLog();
        EXPECT_EQ(Present(f.skip), DDI_STATUS_OK);
        EXPECT_EQ(m_os.sleeps, f.sleeps);
        EXPECT_EQ(Calls("Present").size(), f.skip ? 0u : 1u);
        if (!f.skip) {
            EXPECT_EQ(context->lastPresentTime, before);
        }
    }
}

TEST_F(Dx9DevTest, PresentCountsTheFramesMemoryAndWrapsTheFrameNumber) {
    Dx9Context* context = MakeDevice();
    // Gives the context a back buffer surface to hold, so that the null check after the present
    // proves it was let go.
    ASSERT_EQ(D3d9DeviceGetBackBuffer(context->device, &context->backBufferSurface), D3D_OK);
    context->frameTextureBytes = 1000;
    // A plain increment would wrap to 0; the frame number must skip it and continue at 1, the
    // value a new device starts with.
    context->frameNumber = UINT32_MAX;
    context->driverError = 1;
    EXPECT_EQ(Present(), DDI_STATUS_OK);
    // The windowed display is the 32-bit desktop; the back buffer is the window's.
    EXPECT_EQ(m_core.counters[GR_COUNTER_VIDMEM_RESOURCES], 1000u);
    // The total is the desktop at 3145728 bytes, the back buffer at 1228800 and the frame's 1000
    // bytes of textures, 4375528 in all.
    EXPECT_EQ(m_core.counters[GR_COUNTER_VIDMEM_TOTAL], 1024u * 768 * 4 + 640u * 480 * 4 + 1000);
    EXPECT_EQ(context->backBufferSurface, nullptr);
    EXPECT_EQ(context->frameTextureBytes, 0u);
    EXPECT_EQ(context->frameNumber, 1u);
    // A recorded driver error is reported by one message at the present and then cleared, so later
    // frames do not repeat it.
    EXPECT_EQ(context->driverError, 0u);
    EXPECT_EQ(m_os.messages, (std::vector<uint32_t>{DX9_MSG_DRIVER_ERROR}));
    // Without its window the device presents nothing.
    DdiTestCommands destroyWindow;
    destroyWindow.AddBare(DDI_CMD_DESTROY_WINDOW);
    EXPECT_EQ(Run(destroyWindow), DDI_STATUS_OK);
    EXPECT_EQ(context->devMode, GR_MODE_HIDDEN);
    D3d9StandInTakeLog();
    EXPECT_EQ(Present(), DDI_STATUS_OK);
    EXPECT_EQ(Calls("Present").size(), 0u);
    // The frame number stays at 1 because a hidden device leaves the present before any of the
    // per-frame counting.
    EXPECT_EQ(context->frameNumber, 1u);
}

}  // namespace

}  // namespace Dx9DevTest_cpp

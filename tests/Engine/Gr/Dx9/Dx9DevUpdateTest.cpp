// State updates and window events over the stand-in: update bits read from the scripted
// core's metrics, full-screen switches with their fallbacks, the desktop mode, failed
// creations kept for a retry, and the window's moves, resizes and display changes.
#include "Engine/Gr/Dx9/Dx9DevFixture.h"
#include "Engine/Gr/GrDev.h"
#include "Support/Fatal.h"

#include <algorithm>

namespace Dx9DevUpdateTest_cpp {

namespace {

class Dx9DevUpdateTest : public Dx9DevTest {
protected:
    int32_t Apply(uint32_t flags) {
        DdiTestCommands cmds;
        cmds.Add<DdiCmdApplyState>(DDI_CMD_APPLY_STATE)->value = flags;
        return Run(cmds);
    }
    // A device made by the first update, windowed 640 x 480.
    Dx9Context* Made(D3d9StandInAdapter adapter = Adapter(), uint32_t compat = 0) {
        EXPECT_EQ(Create({adapter}), DDI_STATUS_OK);
        Context()->adapterInfo.compatFlags = compat;
        EXPECT_EQ(Apply(0x80), DDI_STATUS_OK);
        D3d9StandInTakeLog();
        m_os.windowCalls.clear();
        m_core.marked.clear();
        return Context();
    }
    static size_t Count(const std::vector<std::string>& lines, const std::string& prefix) {
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                                 [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
};

TEST_F(Dx9DevUpdateTest, UpdateBitsReadTheirMetrics) {
    struct Case {
        const char* what;
        uint32_t flags;
        std::map<uint32_t, int32_t> metrics;
        uint32_t devCaps;
        uint32_t Dx9Context::*field;
        uint32_t expected;
    };
    const Case cases[] = {
        {"a 60 Hz cap", 0x10, {{GR_METRIC_FRAME_RATE, 60}}, 0, &Dx9Context::frameIntervalMs, 16},
        {"no cap", 0x10, {{GR_METRIC_FRAME_RATE, 0}}, 0, &Dx9Context::frameIntervalMs, 0},
        {"shader quality", 0x1000, {{GR_METRIC_SHADER_QUALITY, 1}}, 0, &Dx9Context::shaderQuality, 1},
        {"shader quality unset", 0x1000, {}, 0, &Dx9Context::shaderQuality, 3},
        {"trilinear", 0x20000, {{GR_METRIC_TRILINEAR, 1}}, 0x10, &Dx9Context::trilinearFiltering, 1},
        {"trilinear without the capability", 0x20000, {{GR_METRIC_TRILINEAR, 1}}, 0, &Dx9Context::trilinearFiltering,
         0},
    };
    Dx9Context* context = Made();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t metric : {GR_METRIC_FRAME_RATE, GR_METRIC_SHADER_QUALITY, GR_METRIC_TRILINEAR})
            m_core.metrics.erase(metric);
        for (const auto& [metric, value] : c.metrics)
            m_core.metrics[metric] = value;
        context->adapterInfo.devCaps = c.devCaps;
        context->*c.field = 99;
        EXPECT_EQ(Apply(c.flags), DDI_STATUS_OK);
        EXPECT_EQ(context->*c.field, c.expected);
        EXPECT_TRUE(Calls("Reset").empty());  // none of these makes the device again
    }
    // Windowed, every update reads the desktop again.
    m_os.windowCalls.clear();
    EXPECT_EQ(Apply(0x10000), DDI_STATUS_OK);
    EXPECT_EQ(m_os.windowCalls, (std::vector<std::string>{"SetFullScreenSize(1024, 768)", "SetTitle(fake)"}));
}

TEST_F(Dx9DevUpdateTest, FullScreenSwitchesFallBackToTheDefaultRefreshThenTheOldMode) {
    struct Case {
        const char* what;
        std::vector<uint32_t> refused;
        uint32_t mode;
        int32_t refresh;  // metric 8 afterwards
        uint32_t refreshAsked;
    };
    const Case cases[] = {
        {"the rate is taken", {}, GR_MODE_FULLSCREEN, 75, 75},
        {"a refused rate: the default", {75}, GR_MODE_FULLSCREEN, 0, 0},
        {"both refused: back to the window", {75, 0}, GR_MODE_WINDOWED, 75, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_core.mode = GR_MODE_WINDOWED;
        m_core.metrics[GR_METRIC_REFRESH_RATE] = 75;
        D3d9StandInAdapter adapter = Adapter();
        adapter.refusedRefreshRates = c.refused;
        Dx9Context* context = Made(adapter);
        Event(GR_WINDOW_NOTIFY_FULLSCREEN);
        EXPECT_EQ(context->devMode, c.mode);
        EXPECT_EQ(m_core.mode, c.mode);
        EXPECT_EQ(m_core.metrics[GR_METRIC_REFRESH_RATE], c.refresh);
        const D3dPresentParameters p = D3d9DeviceParameters(context->device);
        EXPECT_EQ(p.windowed, c.mode == GR_MODE_WINDOWED ? 1u : 0u);
        if (c.mode == GR_MODE_FULLSCREEN) {
            EXPECT_EQ(p.fullScreenRefreshRate, c.refreshAsked);
        }
        // Alt+Enter in full screen goes back to the window.
        if (c.mode == GR_MODE_FULLSCREEN) {
            Event(GR_WINDOW_NOTIFY_WINDOWED);
            EXPECT_EQ(context->devMode, GR_MODE_WINDOWED);
            EXPECT_EQ(D3d9DeviceParameters(context->device).windowed, 1u);
        }
        Destroy();
    }
}

TEST_F(Dx9DevUpdateTest, DesktopModeCompatibilityAndAFailedResetKeptForTheNextScene) {
    // A lost display: the common desktop is assumed and told to the window.
    Dx9Context* context = Made();
    D3d9StandInFault("GetAdapterDisplayMode", D3DERR_DEVICELOST);
    EXPECT_EQ(Apply(0x800), DDI_STATUS_OK);
    EXPECT_EQ(context->desktopMode.width, 1024u);
    EXPECT_EQ(context->desktopMode.height, 768u);
    EXPECT_EQ(context->desktopMode.format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(m_os.windowCalls.front(), "SetFullScreenSize(1024, 768)");
    Destroy();

    // Compatibility: this adapter runs only in full screen.
    context = Made(Adapter(), 0x40000);
    EXPECT_EQ(context->devMode, GR_MODE_FULLSCREEN);
    EXPECT_EQ(D3d9DeviceParameters(context->device).windowed, 0u);
    Destroy();

    // A reset that fails answers 1 and stays lost; the next clear opens its scene by
    // resetting first.
    m_core.mode = GR_MODE_WINDOWED;
    context = Made();
    D3d9StandInFault("Reset", D3DERR_DEVICELOST, 2);  // both depth formats
    EXPECT_EQ(Apply(0x2000), DDI_STATUS_NOT_APPLIED);
    EXPECT_TRUE(context->devLost);
    D3d9StandInTakeLog();
    DdiTestCommands clear;
    clear.Add<DdiCmdClear>(DDI_CMD_CLEAR)->flags = DDI_CLEAR_COLOR;
    EXPECT_EQ(Run(clear), DDI_STATUS_OK);
    const auto log = D3d9StandInTakeLog();
    EXPECT_EQ(Count(log, "Reset("), 1u);
    EXPECT_EQ(Count(log, "Clear("), 1u);
    EXPECT_FALSE(context->devLost);
}

TEST_F(Dx9DevUpdateTest, WindowEventsMarkMetricsAndDeferDisplayChangesDuringAnUpdate) {
    Dx9Context* context = Made();
    struct Case {
        const char* what;
        uint32_t kind;
        int32_t a, b;
        uintptr_t monitor;
        bool minimized;
        std::vector<uint32_t> marked;
    };
    const Case cases[] = {
        {"moved", GR_WINDOW_NOTIFY_MOVED, 100, 50, 1, false, {GR_METRIC_WINDOW_X, GR_METRIC_WINDOW_Y}},
        {"moved onto another monitor", GR_WINDOW_NOTIFY_MOVED, 2000, 50, 2, false,
         {GR_METRIC_WINDOW_X, GR_METRIC_WINDOW_Y, GR_METRIC_WIDTH}},
        {"moved while minimized", GR_WINDOW_NOTIFY_MOVED, 0, 0, 1, true, {}},
        {"resized", GR_WINDOW_NOTIFY_RESIZED, 800, 600, 1, false, {GR_METRIC_WIDTH, GR_METRIC_HEIGHT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_os.monitor = c.monitor;
        m_os.minimized = c.minimized;
        m_core.marked.clear();
        Event(c.kind, c.a, c.b);
        EXPECT_EQ(m_core.marked, c.marked);
    }
    m_os.monitor = 1;
    m_os.minimized = false;
    EXPECT_EQ(m_core.metrics[GR_METRIC_WIDTH], 800);
    EXPECT_EQ(m_core.metrics[GR_METRIC_HEIGHT], 600);

    // The size metrics' update places the window and resets the device at that size.
    D3d9StandInTakeLog();
    EXPECT_EQ(Apply(0x2000), DDI_STATUS_OK);
    EXPECT_EQ(Count(D3d9StandInTakeLog(), "Reset("), 1u);
    EXPECT_EQ(context->backBufferDesc.width, 800u);
    EXPECT_EQ(context->backBufferDesc.height, 600u);

    // A display change inside an update waits for the next one, which then resets.
    m_os.displayChangeOnSetMode = true;
    EXPECT_EQ(Apply(0x100), DDI_STATUS_OK);
    m_os.displayChangeOnSetMode = false;
    EXPECT_EQ(context->pendingUpdate, 0x2005u);
    D3d9StandInTakeLog();
    EXPECT_EQ(Apply(0), DDI_STATUS_OK);
    EXPECT_EQ(context->pendingUpdate, 0u);
    EXPECT_EQ(Count(D3d9StandInTakeLog(), "Reset("), 1u);
    // Outside an update a display change runs one at once.
    Event(GR_WINDOW_NOTIFY_DISPLAY_CHANGED);
    EXPECT_EQ(Count(D3d9StandInTakeLog(), "Reset("), 1u);
}

}  // namespace

}  // namespace Dx9DevUpdateTest_cpp

// The game window with the frame system in an event context: see XGameWindow.h.
#include "Support/XGameWindow.h"

// Before Xlib, whose macros clash with GoogleTest's names.
#include <gtest/gtest.h>

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/Window/Win32Window.h"
#include "Support/XTestInput.h"
#include "fakes/QuietEvents.h"

#include <chrono>
#include <cstring>
#include <string>
#include <exception>

namespace {

HGrDevice s_device;
// Whether a pass failed. The scheduler never queues a context again after a failed pass, so
// no quit request can end it, and it keeps the frame system and the device.
bool s_passFailed;

}  // namespace

HandleRec* CXGameWindow::Device() {
    return s_device;
}

bool CXGameWindow::Start(const char* title, uint32_t width, uint32_t height, EvtHandler onStart) {
    OsInputReset();
    EvtOsReset();
    GrDevShutdown();
    s_device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
    if (!s_device)
        return false;
    // A back end with a window of its own (the OpenGL ES device) draws the game there, and
    // the device places it, as in the program: a second window would report its size to the
    // same event layer, and the frames would take whichever size came last. A back end
    // without one (the fake) gets a window of the window layer in its place.
    m_handle = static_cast<unsigned long>(GrDeviceGetWindow(s_device));
    if (m_handle) {
        const std::u16string title16(title, title + strlen(title));
        GrDeviceSetTitle(s_device, title16.c_str());
        GrDeviceSetMode(s_device, GR_MODE_WINDOWED);
        GrDeviceSetMetric(s_device, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS, GR_WINDOW_STYLE_FRAMED);
        GrDeviceSetMetric(s_device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_X, 50);
        GrDeviceSetMetric(s_device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_Y, 60);
        GrDeviceSetMetric(s_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, static_cast<int32_t>(width));
        GrDeviceSetMetric(s_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, static_cast<int32_t>(height));
        if (!GrDeviceValidate(s_device))
            return false;
    } else {
        m_window = Win32WindowCreate(title, 0, [](void*, const GrWindowNotify&) {}, nullptr);
        if (!m_window)
            return false;
        m_window->ops->SetMode(m_window, GR_MODE_WINDOWED, GR_WINDOW_STYLE_FRAMED, 0);
        m_window->ops->Move(m_window, 50, 60, static_cast<int32_t>(width), static_cast<int32_t>(height));
        m_window->ops->Show(m_window);
        m_handle = static_cast<unsigned long>(m_window->ops->Handle(m_window));
    }
    // The event layer's process-wide state (a quit request, a frame-rate limit, an exit
    // callback) decides how this test's context runs: it starts from none, and a context an
    // earlier test left would take this one's passes.
    if (EvtGetContextCount() != 0) {
        ADD_FAILURE() << "an earlier test left an event context";
        return false;
    }
    EvtShutdown();
    s_passFailed = false;
    QuietEventsInstall();
    EvtOsSetOps(nullptr);  // the real window layer's input
    EvtCreateContext(onStart, 0, nullptr, nullptr);
    m_context = true;
    const bool sized = PassUntil([width, height] {
        uint32_t w, h;
        EvtGetClientSize(&w, &h);
        return w == width && h == height;
    });
    Pass();
    FrameLayoutPass();
    TestXGeometry(m_handle, &m_x, &m_y, &m_width, &m_height);
    return sized;
}

CXGameWindow::~CXGameWindow() {
    // Closing may run while a failure unwinds the test: a second exception here would end
    // the process before that failure is reported, and the tests after it would not run.
    try {
        Close();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "closing the game window failed: " << e.what();
    }
}

void CXGameWindow::Close() {
    if (m_context && s_passFailed) {
        ADD_FAILURE() << "the window's event context cannot end after its failed pass";
    } else if (m_context) {
        EvtRequestQuit();
        // The context ends on a pass of its own: a frame-rate limit an earlier test left or a
        // busy machine can put that past any fixed number of passes.
        const bool ended = PassUntil([] { return EvtGetContextCount() == 0; });
        EXPECT_TRUE(ended) << "the window's event context did not end after the quit";
        if (ended)
            EvtShutdown();
    }
    QuietEventsRemove();
    if (m_window)
        m_window->ops->Destroy(m_window);
    m_window = nullptr;
    FrCursorSetDevice(nullptr, 0);  // the frame system outlives this device
    HandleCloseSafe(s_device);
    s_device = nullptr;
    GrDevShutdown();
    OsInputReset();
    EvtOsReset();
}

void CXGameWindow::Pass() {
    try {
        EvtSchedulerIdle(TimeGetSystemMs(), 1);
    } catch (const std::exception& e) {
        // Reported here, since what it leaves may fail the window's closing as well; the
        // failed pass also leaves its property context current on this thread.
        s_passFailed = true;
        PropContextSet(nullptr);
        ADD_FAILURE() << "a pass of the window's event context failed: " << e.what();
        throw;
    }
}

bool CXGameWindow::PassUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        Pass();
        if (done())
            return true;
    }
    return false;
}

void CXGameWindow::PointAt(FrameId frame) const {
    // Where the next render tick lays the frame out: passes need not tick the frames (a
    // pass faster than the millisecond clock has no time to deliver), so a frame the test
    // just placed may not have its rectangle yet.
    FrameLayoutPass();
    FrameRect r{};
    FrameGetOuterRect(frame, &r);
    const Coord2f screen = FrameGetScreenSize();
    const float x = (r.x0 + r.x1) / 2 / screen.x * static_cast<float>(m_width);
    const float y = (1 - (r.y0 + r.y1) / 2 / screen.y) * static_cast<float>(m_height);
    TestXMove(m_x + static_cast<int>(x), m_y + static_cast<int>(y));
}

void CXGameWindow::ClickOn(FrameId frame) const {
    PointAt(frame);
    TestXButton(1, true);
    TestXButton(1, false);
}

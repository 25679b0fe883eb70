// The game window: placement rule, cursor mask, close and destruction with the quit
// message, notifications, on the test process's own X server.
#include "Engine/Gr/Window/Win32Window.h"
#include "Support/XServer.h"

#include <gtest/gtest.h>

#include <vector>

// X11 last: its macros would break the test framework's headers.
#include "Base/Os/Linux/OsX11.h"

namespace Win32WindowTest_cpp {

namespace {

TEST(Win32WindowFit, Rule) {
    GrWindowFitInput in{};
    in.hasMonitor = true;
    in.topMargin = 30;
    in.monitor = {0, 0, 1280, 1024};
    // The work area starts at 40 and the top margin adds 30, so a framed window cannot start above
    // 70.
    in.work = {0, 40, 1280, 1024};
    in.systemWork = in.work;
    struct Case {
        uint32_t style;
        GrWindowRect desired;
        bool corner;
        GrWindowRect want;
    };
    // In the second case the 800 wide window moves right until its right edge is at 30, hence left
    // = 30 - 800 = -770. In the third the left edge stops at 1280 - 30 = 1250. In the fourth the
    // width shrinks to 1280 and the height to 1024 - 70 = 954, while the left edge stays at 10 and
    // the right one lands on 1290.
    const Case cases[] = {
        {0, {500, 500, 1300, 1100}, true, {0, 70, 800, 670}},        // the corner whatever D's place
        {0, {-5000, 300, -4200, 900}, false, {-770, 300, 30, 900}},   // 30 pixels stay on the work area
        {0, {2000, 0, 2800, 600}, false, {1250, 70, 2050, 670}},      // right edge and top clamped
        {0, {10, 10, 3000, 3000}, false, {10, 70, 1290, 1024}},       // limited to the work area less m
        {1, {10, 10, 20, 20}, false, {0, 40, 1280, 1024}},            // borderless: the work area
        {2, {10, 10, 20, 20}, false, {0, 0, 1280, 1024}},             // borderless: the monitor
    };
    for (const Case& c : cases) {
        in.style = c.style;
        GrWindowRect r = Win32WindowFitRect(in, c.desired, c.corner);
        EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}),
                  (std::vector<int32_t>{c.want.left, c.want.top, c.want.right, c.want.bottom}))
            << c.desired.left << " style " << c.style;
    }
    // Without a monitor the left edge is not clamped.
    in.style = 0;
    in.hasMonitor = false;
    GrWindowRect r = Win32WindowFitRect(in, {-5000, 300, -4200, 900}, false);
    EXPECT_EQ(r.left, -5000);
}

TEST(Win32WindowCursor, MaskFromAlpha) {
    // The mask has one bit per pixel: 32 rows of 4 bytes, the leftmost pixel in the top bit. A set
    // bit means alpha below 128, which the fills with 127 and 128 test from both sides.
    uint8_t alpha[32 * 32], mask[128];
    std::fill(std::begin(alpha), std::end(alpha), 127);
    Win32WindowCursorMask(alpha, mask);
    EXPECT_TRUE(std::all_of(std::begin(mask), std::end(mask), [](uint8_t b) { return b == 0xFF; }));
    std::fill(std::begin(alpha), std::end(alpha), 128);
    Win32WindowCursorMask(alpha, mask);
    EXPECT_TRUE(std::all_of(std::begin(mask), std::end(mask), [](uint8_t b) { return b == 0; }));
    alpha[1] = 0;  // second pixel of the first row: the next-to-top bit
    // Pixel 8 of row 2 falls in byte 2 * 4 + 8 / 8 = 9, top bit.
    alpha[32 * 2 + 8] = 0;
    Win32WindowCursorMask(alpha, mask);
    EXPECT_EQ(mask[0], 0x40);
    EXPECT_EQ(mask[2 * 4 + 1], 0x80);
}

class Win32WindowTest : public ::testing::Test {
protected:
    // Pumping first takes away events and a quit message left by an earlier test. Pumping can
    // itself fill the input queue, so the reset has to come after it. A skip here keeps the test
    // body from running.
    void SetUp() override {
        if (!TestStartXServer())
            GTEST_SKIP() << "no X server";
        Pump();
        OsInputReset();
    }
    // The param is the fixture itself, handed over at window creation, so a window must be
    // destroyed before its test ends.
    static void Notified(void* param, const GrWindowNotify& notify) {
        static_cast<Win32WindowTest*>(param)->m_notes.push_back(notify.kind);
    }
    // Handles every waiting event; true when the quit message came.
    static bool Pump() {
        // Waits until the server has handled all earlier requests and their events have arrived;
        // without it the loop could find the queue empty too soon.
        XSync(OsX11Display(), False);
        bool quit = false, any = false;
        while (OsInputPumpMessage(&quit))
            any = any || quit;
        return any;
    }
    std::vector<uint32_t> m_notes;
};

TEST_F(Win32WindowTest, CloseGoesToTheQueueOnlyAndTheLastDestructionQuits) {
    GrWindow* first = Win32WindowCreate("first", 0, Notified, this);
    GrWindow* second = Win32WindowCreate("second", 0, Notified, this);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(Win32WindowGetLiveCount(), 2u);
    // No Pump has run yet: the created notifications arrive during the creation calls.
    EXPECT_EQ(m_notes, (std::vector<uint32_t>{GR_WINDOW_NOTIFY_CREATED, GR_WINDOW_NOTIFY_CREATED}));
    Display* d = OsX11Display();
    Window handle = static_cast<Window>(first->ops->Handle(first));

    // The window manager's close: a close record, and the window lives on.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = handle;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    // With an empty event mask the X server delivers the event to the client that created the
    // window, which is this process.
    XSendEvent(d, handle, False, 0, &e);
    EXPECT_FALSE(Pump());
    OsInputMsg msg;
    bool closed = false;
    while (OsInputDequeue(&msg))
        closed = closed || (msg.message == OS_MSG_CLOSE && msg.window == handle);
    EXPECT_TRUE(closed);
    XWindowAttributes attrs;
    // A nonzero status means that the server still knows the window.
    EXPECT_NE(XGetWindowAttributes(d, handle, &attrs), 0);
    EXPECT_EQ(Win32WindowGetLiveCount(), 2u);

    first->ops->Destroy(first);
    EXPECT_EQ(Win32WindowGetLiveCount(), 1u);
    // The quit message depends on the live count: with one window left there is none, and it comes
    // once the count reaches 0.
    EXPECT_FALSE(Pump());
    second->ops->Destroy(second);
    EXPECT_EQ(Win32WindowGetLiveCount(), 0u);
    EXPECT_TRUE(Pump());
    EXPECT_EQ(std::count(m_notes.begin(), m_notes.end(), GR_WINDOW_NOTIFY_DESTROYED), 2);
}

TEST_F(Win32WindowTest, ANewScreenSizeIsADisplayChange) {
    GrWindow* window = Win32WindowCreate("display", 0, Notified, this);
    ASSERT_NE(window, nullptr);
    Display* d = OsX11Display();
    Window root = DefaultRootWindow(d);
    // Sends a made-up size event for the root window, so the real screen keeps its size. Clients
    // that selected structure events on the root receive it.
    auto RootConfigured = [&](int width, int height) {
        XEvent e{};
        e.xconfigure.type = ConfigureNotify;
        e.xconfigure.event = e.xconfigure.window = root;
        e.xconfigure.width = width;
        e.xconfigure.height = height;
        XSendEvent(d, root, False, StructureNotifyMask, &e);
        Pump();
    };
    const int width = DisplayWidth(d, DefaultScreen(d)), height = DisplayHeight(d, DefaultScreen(d));
    m_notes.clear();
    RootConfigured(width, height);  // the same size: no change
    RootConfigured(width + 16, height);
    RootConfigured(width + 16, height);
    RootConfigured(width, height);
    // Four events give two changes, because each is compared with the size last seen: the step to
    // width + 16 and the step back count, the two repeats do not. The last event also leaves the
    // real size as the known one.
    EXPECT_EQ(std::count(m_notes.begin(), m_notes.end(), GR_WINDOW_NOTIFY_DISPLAY_CHANGED), 2);
    window->ops->Destroy(window);
    Pump();
}

TEST_F(Win32WindowTest, ModeAndPlacement) {
    GrWindow* window = Win32WindowCreate("modes", 0, Notified, this);
    ASSERT_NE(window, nullptr);
    window->ops->SetMode(window, 2, GR_WINDOW_STYLE_FRAMED, 0);
    window->ops->Move(window, 100, 50, 320, 200);
    window->ops->Show(window);
    Pump();
    GrWindowRect r = window->ops->ClientRect(window);
    // Move takes a position and a client size, while the rectangle holds edges: 100 + 320 = 420
    // and 50 + 200 = 250.
    EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}), (std::vector<int32_t>{100, 50, 420, 250}));
    EXPECT_NE(std::find(m_notes.begin(), m_notes.end(), GR_WINDOW_NOTIFY_RESIZED), m_notes.end());
    EXPECT_FALSE(window->ops->IsMinimized(window));

    // The size is given before the switch to mode 0, which then covers 640 x 480 from the origin
    // whatever the earlier placement was.
    window->ops->SetFullScreenSize(window, 640, 480);
    window->ops->SetMode(window, 0, GR_WINDOW_STYLE_FRAMED, 0);
    r = window->ops->ClientRect(window);
    EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}), (std::vector<int32_t>{0, 0, 640, 480}));
    // Hidden windows do not count as live.
    window->ops->SetMode(window, 1, GR_WINDOW_STYLE_FRAMED, 0);
    EXPECT_EQ(Win32WindowGetLiveCount(), 0u);
    window->ops->SetMode(window, 2, GR_WINDOW_STYLE_FRAMED, 0);
    // Showing the window again restores the count, so destroying it below is the last destruction
    // and brings the quit message.
    EXPECT_EQ(Win32WindowGetLiveCount(), 1u);
    window->ops->Destroy(window);
    EXPECT_TRUE(Pump());
}

}  // namespace

}  // namespace Win32WindowTest_cpp

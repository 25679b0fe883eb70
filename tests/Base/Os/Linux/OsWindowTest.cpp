// gtest before Xlib: Xlib's macros (None, Bool) clash with gtest's names.
#include <gtest/gtest.h>

#include "Base/Os/OsWindow.h"

#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Exe/ExeThread.h"
#include "Base/Os/OsFont.h"
#include "Base/Os/OsFpu.h"
#include "Base/Os/OsInput.h"
#include "Base/Os/OsInstance.h"
#include "Support/TempFolder.h"
#include "Support/XServer.h"
#include "Support/XTestInput.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace OsWindowTest_cpp {

namespace {

// Records what the window layer hands its owner; paints one block of colour and, when
// asked, a line of text.
class CRecordingDialog : public OsDialog {
public:
    // Keeps a copy of each event, so a test can ask later what arrived and how often.
    void Input(const OsInputEvent& event) override { events.push_back(event); }
    // Pixels are three bytes each, blue first, in rows that follow each other without padding, so
    // a pixel starts at (y * width + x) * 3. The limits on x and y keep the block inside a buffer
    // smaller than it.
    void Paint(uint8_t* bits, uint32_t width, uint32_t height) override {
        ++paints;
        for (uint32_t y = 10; y < 20 && y < height; ++y)
            for (uint32_t x = 10; x < 30 && x < width; ++x) {
                uint8_t* p = bits + (y * width + x) * 3;
                p[0] = 0x30;  // blue
                p[1] = 0x20;
                p[2] = 0x10;
            }
        if (text) {
            int32_t rect[4] = {0, 40, textWidth, 200};
            // Leaves in next the place where drawing stopped, which is how the wrapping test
            // learns where the line was broken.
            OsDialogDrawText(this, font, 0x000000, rect, OS_TEXT_WRAP, text, &next);
            // Measured here because the width is available only during painting; the same call
            // outside gives 0.
            measured = OsDialogGetTextWidth(this, font, "Kesterun");
        }
    }
    // Looks through all events since the dialog was made, so an earlier match still counts;
    // nothing clears the list between steps.
    bool Has(uint32_t type, uint32_t value) const {
        for (const OsInputEvent& e : events)
            if (e.type == type && e.value == value)
                return true;
        return false;
    }
    std::vector<OsInputEvent> events;
    int paints = 0;
    // While this is null, Paint draws the colour block alone.
    const char* text = nullptr;
    const char* next = nullptr;
    int32_t textWidth = 0;
    uint32_t font = 0;
    uint32_t measured = 0;
};

class OsWindowTest : public ::testing::Test {
protected:
    // The server is started once and shared by the whole suite, so windows, focus and pressed keys
    // can carry over from one test to the next.
    static void SetUpTestSuite() { s_server = TestStartXServer(); }
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, so a machine without an X server
        // reports skips and not failures.
        if (!s_server)
            GTEST_SKIP() << "no X server";
        TestXSetDpi(0);
        OsInputReset();
    }
    static Window WindowOf(OsDialog* d) { return static_cast<Window>(OsDialogGetWindow(d)); }
    static bool s_server;
};
bool OsWindowTest::s_server;

TEST_F(OsWindowTest, PaintBufferRoundsUpAndAWideWindowStartsAtTheLeftEdge) {
    CRecordingDialog small;
    // Sizes that are not multiples of 4 on purpose: the buffer grows to 404 by 304 while the
    // window itself stays at 401 by 301.
    ASSERT_TRUE(OsDialogCreate(&small, u"Small", 401, 301, true));
    OsDialogRedraw(&small);
    uint32_t w, h;
    OsDialogGetBufferSize(&small, &w, &h);
    EXPECT_EQ(w, 404u);
    EXPECT_EQ(h, 304u);
    int x, y;
    TestXGeometry(WindowOf(&small), &x, &y, &w, &h);
    EXPECT_EQ(w, 401u);
    EXPECT_EQ(h, 301u);
    // Centred on a screen 1280 wide: (1280 - 401) / 2 = 439.
    EXPECT_EQ(x, (1280 - 401) / 2);
    EXPECT_EQ(OsDialogGetCurrentWindow(), OsDialogGetWindow(&small));

    CRecordingDialog wide;
    ASSERT_TRUE(OsDialogCreate(&wide, u"Wide", 1500, 100, false));
    TestXGeometry(WindowOf(&wide), &x, &y, &w, &h);
    // Centring would give (1280 - 1500) / 2 = -110, so the position is held at 0 and the left part
    // stays reachable. The height fits and is centred as usual.
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, (1024 - 100) / 2);

    // What was painted is what the screen shows.
    Display* d = TestXDisplay();
    XImage* image = XGetImage(d, WindowOf(&small), 0, 0, 40, 40, AllPlanes, ZPixmap);
    ASSERT_TRUE(image);
    // Paint wrote the bytes 0x30, 0x20, 0x10 with blue first, which read back as 0x102030. The
    // mask removes the bits above the colour.
    EXPECT_EQ(XGetPixel(image, 15, 15) & 0xFFFFFF, 0x102030u);
    // A point outside the painted block shows the background the window layer filled in before
    // calling Paint.
    EXPECT_EQ(XGetPixel(image, 35, 35) & 0xFFFFFF, OS_DIALOG_FACE_COLOUR);
    XDestroyImage(image);

    OsDialogDestroy(&wide);
    OsDialogDestroy(&small);
    EXPECT_EQ(OsDialogGetCurrentWindow(), 0u);
    EXPECT_FALSE(OsDialogPumpMessages(false));
}

TEST_F(OsWindowTest, At144DpiFontsScaleAndPositionsComeBackIn96DpiUnits) {
    // Set before the window is made, because its first size and fonts depend on it. The factor is
    // 144 / 96 = 1.5.
    TestXSetDpi(144);
    CRecordingDialog dlg;
    ASSERT_TRUE(OsDialogCreate(&dlg, u"Dpi", 400, 300, true));
    EXPECT_EQ(OsDialogGetDpi(&dlg), 144u);
    uint32_t font = OsDialogAddFont(&dlg, 15, false, false);
    // 15 * 1.5 = 22.5, and the fraction is dropped.
    EXPECT_EQ(OsDialogGetFontHeight(&dlg, font), 22u);
    int x, y;
    uint32_t w, h;
    TestXGeometry(WindowOf(&dlg), &x, &y, &w, &h);
    EXPECT_EQ(w, 600u);
    EXPECT_EQ(h, 450u);
    // A first paint shows that the window is on the screen; a click sent earlier could miss it.
    ASSERT_TRUE(TestXPumpUntil([&] { return dlg.paints > 0; }));

    // These are screen pixels. Inside the window 150 and 75 divided by 1.5 give the 100 and 50
    // that the events must carry.
    TestXMove(x + 150, y + 75);
    TestXButton(1, true);
    TestXButton(1, false);
    ASSERT_TRUE(TestXPumpUntil([&] { return dlg.Has(OS_INPUT_EVENT_BUTTON_UP, 0); }));
    for (const OsInputEvent& e : dlg.events)
        if (e.type == OS_INPUT_EVENT_BUTTON_DOWN || e.type == OS_INPUT_EVENT_BUTTON_UP) {
            EXPECT_EQ(e.x, 100);
            EXPECT_EQ(e.y, 50);
        }

    // The display's DPI changes: the owner hears of it, the window and fonts follow.
    TestXSetDpi(96);
    ASSERT_TRUE(TestXPumpUntil([&] {
        for (const OsInputEvent& e : dlg.events)
            if (e.type == OS_INPUT_EVENT_DPI && e.x == 96 && e.y == 96)
                return true;
        return false;
    }));
    // The font number from before the change stays valid and now stands for the rescaled font.
    EXPECT_EQ(OsDialogGetFontHeight(&dlg, font), 15u);
    XSync(TestXDisplay(), False);
    TestXGeometry(WindowOf(&dlg), &x, &y, &w, &h);
    EXPECT_EQ(w, 400u);
    EXPECT_EQ(h, 300u);
    OsDialogDestroy(&dlg);
}

TEST_F(OsWindowTest, KeysArriveAsProgramKeyCodesAndAltF4StaysWithTheSystem) {
    CRecordingDialog dlg;
    ASSERT_TRUE(OsDialogCreate(&dlg, u"Keys", 200, 100, true));
    ASSERT_TRUE(TestXPumpUntil([&] { return dlg.paints > 0; }));
    // Keys go to the window with the focus, so it has to be given before the first key is sent.
    TestXFocus(WindowOf(&dlg));
    TestXKey(15, true);  // Tab
    TestXKey(15, false);
    TestXKey(56, true);  // Alt
    TestXKey(62, true);  // F4
    TestXKey(62, false);
    TestXKey(56, false);
    TestXKey(30, true);  // A: the last one, so its arrival means all arrived
    TestXKey(30, false);
    ASSERT_TRUE(TestXPumpUntil([&] { return dlg.Has(OS_INPUT_EVENT_KEY_UP, 65); }));
    EXPECT_TRUE(dlg.Has(OS_INPUT_EVENT_KEY_DOWN, OS_KEY_TAB));
    EXPECT_TRUE(dlg.Has(OS_INPUT_EVENT_KEY_DOWN, OS_KEY_ALT));
    // Alt itself is reported, but F4 pressed while Alt is down is held back from the owner.
    EXPECT_FALSE(dlg.Has(OS_INPUT_EVENT_KEY_DOWN, OS_KEY_F4));
    // The key code 65 is the same with or without Shift; the character event carries the real
    // letter, small here because Shift is up.
    EXPECT_TRUE(dlg.Has(OS_INPUT_EVENT_CHAR, u'a'));
    OsDialogDestroy(&dlg);
}

TEST_F(OsWindowTest, TheProgramIsActiveWhileOneOfItsWindowsHasTheFocus) {
    CRecordingDialog a, b;
    ASSERT_TRUE(OsDialogCreate(&a, u"A", 200, 100, true));
    ASSERT_TRUE(OsDialogCreate(&b, u"B", 200, 100, true));
    ASSERT_TRUE(TestXPumpUntil([&] { return a.paints > 0 && b.paints > 0; }));
    // A window of another program.
    Display* d = TestXDisplay();
    // Made directly through Xlib, so the window layer does not know it and must treat focus on it
    // as focus lost to another program.
    Window other = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 50, 50, 0, 0, 0);
    XMapWindow(d, other);
    XSync(d, False);
    // Counts and does not merely look for a match, since the point is that each change of state is
    // reported once.
    auto count = [](const CRecordingDialog& dlg, uint32_t value) {
        return std::count_if(dlg.events.begin(), dlg.events.end(), [&](const OsInputEvent& e) {
            return e.type == OS_INPUT_EVENT_APP_ACTIVATE && e.value == value;
        });
    };
    auto focused = [&](const CRecordingDialog& dlg) { return dlg.Has(OS_INPUT_EVENT_ACTIVATE, 1); };

    TestXFocus(WindowOf(&a));
    ASSERT_TRUE(TestXPumpUntil([&] { return focused(a); }));
    EXPECT_EQ(count(a, 1), 1);
    EXPECT_EQ(count(b, 1), 1);  // every window hears of it

    // From one of ours to another: still active.
    TestXFocus(WindowOf(&b));
    ASSERT_TRUE(TestXPumpUntil([&] { return focused(b); }));
    // Moving between two windows takes the focus from one before the other has it. That gap must
    // not be reported as the program going inactive.
    EXPECT_EQ(count(a, 0) + count(b, 0), 0);
    EXPECT_EQ(count(a, 1), 1);

    // To another program's window: inactive, once.
    TestXFocus(other);
    // Waits on b and then checks a as well, though just b had the focus: the news goes to both.
    ASSERT_TRUE(TestXPumpUntil([&] { return count(b, 0) > 0; }));
    EXPECT_EQ(count(a, 0), 1);
    EXPECT_EQ(count(b, 0), 1);

    // Back, then the focused window ends: the program is no longer active.
    TestXFocus(WindowOf(&a));
    // The second 1 for b: one from the first activation and one from this return.
    ASSERT_TRUE(TestXPumpUntil([&] { return count(b, 1) == 2; }));
    OsDialogDestroy(&a);
    // Nothing is pumped after the destroy, so the remaining window must have been told during that
    // call.
    EXPECT_EQ(count(b, 0), 2);
    OsDialogDestroy(&b);
    XDestroyWindow(d, other);
    XSync(d, False);
}

TEST_F(OsWindowTest, PumpingGivesTheCallerItsPrecisionBack) {
    // A window whose handler switches to extended precision, as a careless one might.
    class CSwitchingDialog : public CRecordingDialog {
    public:
        void Input(const OsInputEvent& event) override {
            // Changes the precision and leaves it changed, so the pump has to restore it after the
            // handler returns.
            OsSetFpuPrecision(OS_FPU_PRECISION_EXTENDED);
            CRecordingDialog::Input(event);
        }
    } dlg;
    ASSERT_TRUE(OsDialogCreate(&dlg, u"Precision", 200, 100, true));
    ASSERT_TRUE(TestXPumpUntil([&] { return dlg.paints > 0; }));
    TestXFocus(WindowOf(&dlg));
    TestXKey(30, true);
    TestXKey(30, false);
    // The loop below changes this thread's precision, so it is kept here and put back at the end.
    uint32_t original = OsGetFpuPrecision();
    bool quit = false;
    uint32_t pumped = 0, leaks = 0;
    // Only the input layer's pump runs here, so every dispatch goes through it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!dlg.Has(OS_INPUT_EVENT_KEY_UP, 65) && std::chrono::steady_clock::now() < deadline) {
        // Set again before each message, so one leak cannot hide or cause the next.
        OsSetFpuPrecision(OS_FPU_PRECISION_SINGLE);
        // False means nothing was waiting; the short sleep keeps the loop from using a full
        // processor until the deadline.
        if (!OsInputPumpMessage(&quit)) {
            poll(nullptr, 0, 1);
            continue;
        }
        ++pumped;
        leaks += OsGetFpuPrecision() != OS_FPU_PRECISION_SINGLE;
    }
    EXPECT_TRUE(dlg.Has(OS_INPUT_EVENT_KEY_UP, 65));
    // Without a single message the leak count would be 0 as well and prove nothing.
    EXPECT_GT(pumped, 0u);
    EXPECT_EQ(leaks, 0u);
    EXPECT_FALSE(quit);
    OsSetFpuPrecision(original);
    OsDialogDestroy(&dlg);
}

TEST_F(OsWindowTest, WrappedTextBreaksAtTheLastBlankThatFits) {
    CRecordingDialog dlg;
    ASSERT_TRUE(OsDialogCreate(&dlg, u"Text", 300, 200, true));
    dlg.font = OsDialogAddFont(&dlg, 15, false, false);
    const char* text = "Kesterun rebuilds worlds";
    dlg.text = text;
    // Room for the first two words, not the third.
    dlg.textWidth = static_cast<int32_t>(OsFontTextWidth(OsFontFindStrike(15, OS_FONT_STYLE_REGULAR), text, 19));
    OsDialogRedraw(&dlg);
    // The width covers 19 characters, which is one letter into "worlds". The break goes back to
    // the blank before it, and the blank is used up, so the rest starts at offset 18. The
    // comparison is of pointers into the same text, not of contents.
    EXPECT_EQ(dlg.next, text + strlen("Kesterun rebuilds "));
    EXPECT_GT(dlg.measured, 0u);
    EXPECT_EQ(OsDialogGetTextWidth(&dlg, dlg.font, "Kesterun"), 0u);  // outside painting
    dlg.textWidth = 400;
    OsDialogRedraw(&dlg);
    // Now the whole text fits, and next points at its terminator.
    EXPECT_EQ(dlg.next, text + strlen(text));
    OsDialogDestroy(&dlg);

    // Both values decide together: 5 with 8 breaks anywhere, but 5 with 1 and 0 with 8 do not.
    struct Case {
        uint32_t kind, language;
        bool anywhere;
    } cases[] = {{5, 8, true}, {2, 1, true}, {3, 6, true}, {4, 7, true}, {5, 1, false}, {0, 8, false}, {1, 0, false}};
    for (const Case& c : cases)
        EXPECT_EQ(OsDialogBreaksAnywhere(c.kind, c.language), c.anywhere) << c.kind << " " << c.language;
}

TEST_F(OsWindowTest, KeysGiveTheCurrentLayoutsCharacters) {
    // Letter keys are numbered by their capital, 65 for A, but give the small letter that the key
    // types without Shift.
    EXPECT_EQ(OsInputKeyToChar(65), u'a');
    EXPECT_EQ(OsInputKeyToChar(10), u'[');
    EXPECT_EQ(OsInputKeyToChar(48), u'0');
    // A key that types nothing gives 0, not an error.
    EXPECT_EQ(OsInputKeyToChar(OS_KEY_PRINT_SCREEN), 0);
}

int s_reports;
// Takes the place of the real report, so the test can count how often one would be written.
void CountReport(TList<ThreadRec>*) { ++s_reports; }

TEST_F(OsWindowTest, HoldingTheChordWritesTheThreadReport) {
    s_reports = 0;
    ExeThreadSetReportProcForTest(CountReport);
    ExeThreadSetKeysHeldProc(OsInputWatchdogKeysHeld);
    ExeThreadWatchdogStart(EXE_WATCHDOG_FLAG_KEYS, 0);
    const uint32_t chord[] = {29, 56, 42, 32, 38};  // Ctrl, Alt, Shift, D, L
    // Stops one key short of the full chord, to show that four of the five keys do not set off a
    // report.
    for (uint32_t i = 0; i < 4; ++i)
        TestXKey(chord[i], true);
    EXPECT_FALSE(ExeThreadWatchdogPass());
    EXPECT_FALSE(OsInputIsKeyDown(OS_KEY_SPACE));
    EXPECT_TRUE(OsInputIsKeyDown(OS_KEY_SHIFT));
    TestXKey(chord[4], true);
    EXPECT_TRUE(ExeThreadWatchdogPass());
    EXPECT_EQ(s_reports, 1);
    for (uint32_t position : chord)
        TestXKey(position, false);
    // The keys are up again, so the next pass must not report a second time.
    EXPECT_FALSE(ExeThreadWatchdogPass());
    ExeThreadDestroy(OS_WAIT_INFINITE);
    // The first argument switches flags on and the second switches them off, so this undoes the
    // start above. The two hooks are then cleared because they are shared by the whole program.
    ExeThreadWatchdogStart(0, EXE_WATCHDOG_FLAG_KEYS);
    ExeThreadSetKeysHeldProc(nullptr);
    ExeThreadSetReportProcForTest(nullptr);
}

TEST_F(OsWindowTest, TheFinderRaisesTheWindowWithThatTitle) {
    CRecordingDialog first;
    ASSERT_TRUE(OsDialogCreate(&first, u"Kesterun Finder", 200, 100, true));
    // Made after the first window so that it lies on top; otherwise the stacking check below would
    // pass without any raising.
    CRecordingDialog other;
    ASSERT_TRUE(OsDialogCreate(&other, u"Other", 200, 100, true));
    XSync(TestXDisplay(), False);
    // The first part of a title is not enough, it has to match in full.
    EXPECT_FALSE(OsWindowFindInstance(u"Kesterun"));
    EXPECT_TRUE(OsWindowFindInstance(u"Kesterun Finder"));
    // Raised: now the top of the stacking order.
    Display* d = TestXDisplay();
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    ASSERT_TRUE(XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count));
    ASSERT_GT(count, 0u);
    // XQueryTree lists the children from bottom to top, so the last one is the topmost. The list
    // belongs to the caller and is freed with XFree.
    EXPECT_EQ(children[count - 1], WindowOf(&first));
    XFree(children);
    OsDialogDestroy(&other);
    OsDialogDestroy(&first);
}

TEST_F(OsWindowTest, ASecondInstanceRaisesTheFirstsWindowAndLeaves) {
    CTempFolder data;
    setenv("XDG_DATA_HOME", data.Sys().c_str(), 1);
    OsSetInstanceWindowFinder(OsWindowFindInstance);  // as the window layer registers it
    bool failed = false;
    // The test process becomes the first copy by taking the lock before the child exists.
    ASSERT_EQ(OsCheckSingleInstance(u"Kesterun Instance", &failed), 0u);
    CRecordingDialog first;
    ASSERT_TRUE(OsDialogCreate(&first, u"Kesterun Instance", 200, 100, true));
    CRecordingDialog other;
    ASSERT_TRUE(OsDialogCreate(&other, u"Other", 200, 100, true));
    // The second copy: a process of its own that finds the first's window at once.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        OsReleaseSingleInstance();  // the copy of the first's descriptor: the lock stays with it
        // Long enough that a child which fails to find the window would sit waiting, and then
        // report failure.
        OsSetSingleInstanceWait(5000, 50);
        bool childFailed = false;
        uint32_t result = OsCheckSingleInstance(u"Kesterun Instance", &childFailed);
        // Status 0 needs a refusal without the failed flag, which means the window was found and
        // the wait did not run out.
        _exit(result == 1 && !childFailed ? 0 : 1);
    }
    int status = 0;
    // Only after the child has ended is its raise request sure to have been made, so the stacking
    // order is read after this.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    Display* d = TestXDisplay();
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    ASSERT_TRUE(XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count));
    ASSERT_GT(count, 0u);
    EXPECT_EQ(children[count - 1], WindowOf(&first));
    XFree(children);
    OsReleaseSingleInstance();
    unsetenv("XDG_DATA_HOME");
}

TEST_F(OsWindowTest, MouseLookHidesTheCursorAndReportsRawMovement) {
    CRecordingDialog dlg;
    ASSERT_TRUE(OsDialogCreate(&dlg, u"Look", 300, 200, true));
    ASSERT_TRUE(TestXPumpUntil([&] { return dlg.paints > 0; }));
    int x, y;
    uint32_t w, h;
    TestXGeometry(WindowOf(&dlg), &x, &y, &w, &h);
    TestXMove(x + 100, y + 100);
    EXPECT_FALSE(OsInputMouseLookBegin());  // not while another window has the focus
    TestXFocus(WindowOf(&dlg));
    OsInputReset();
    ASSERT_TRUE(OsInputMouseLookBegin());
    // Beginning again while the look is already on also succeeds.
    EXPECT_TRUE(OsInputMouseLookBegin());
    Display* d = TestXDisplay();
    XTestFakeRelativeMotionEvent(d, 7, -3, CurrentTime);
    XSync(d, False);
    OsInputEvent e{};
    // Takes one event at a time and drops it until the movement arrives, which is then left in e
    // for the checks.
    ASSERT_TRUE(TestXPumpUntil([&] { return OsInputGetEvent(&e) && e.type == OS_INPUT_EVENT_MOUSE_DELTA; }));
    EXPECT_EQ(e.x, 7);
    EXPECT_EQ(e.y, -3);
    // The pointer stays inside the window while the look lasts, and goes back after.
    TestXMove(0, 0);
    Window root, child;
    int rx, ry, wx, wy;
    unsigned int mask;
    // The window is centred, at (1280 - 300) / 2 = 490 across and (1024 - 200) / 2 = 412 down, so
    // the corner 0, 0 lies well outside it. Checking the left and top edges is enough for a move
    // in that direction.
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
    EXPECT_TRUE(rx >= x && ry >= y);
    OsInputMouseLookEnd();
    XSync(d, False);
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
    // Back at the spot where the pointer stood when the look began, not where the movement left
    // it.
    EXPECT_EQ(rx, x + 100);
    EXPECT_EQ(ry, y + 100);
    EXPECT_FALSE(OsInputIsMouseLook());
}

TEST_F(OsWindowTest, TopmostWindowsStepAsideForADialog) {
    CRecordingDialog above;
    ASSERT_TRUE(OsDialogCreate(&above, u"Above", 200, 100, true));
    CRecordingDialog plain;
    ASSERT_TRUE(OsDialogCreate(&plain, u"Plain", 200, 100, true));
    Display* d = TestXDisplay();
    Atom state = XInternAtom(d, "_NET_WM_STATE", False), top = XInternAtom(d, "_NET_WM_STATE_ABOVE", False);
    // Marks the window as staying on top by writing the property directly. Format 32 expects an
    // array of long values on the caller's side, which is what an Atom is.
    XChangeProperty(d, WindowOf(&above), state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&top), 1);
    XSync(d, False);
    IoDropTopmostWindow();
    XWindowAttributes attrs;
    ASSERT_TRUE(XGetWindowAttributes(d, WindowOf(&above), &attrs));
    // The marked window is hidden as well as losing its mark, which the empty property below
    // shows.
    EXPECT_EQ(attrs.map_state, IsUnmapped);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, WindowOf(&above), state, 0, 16, False, XA_ATOM, &type, &format, &n, &after, &data);
    EXPECT_EQ(n, 0u);
    // Xlib allocates a result even for a property with no items, but leaves null if the property
    // is gone, so both have to be handled.
    if (data)
        XFree(data);
    ASSERT_TRUE(XGetWindowAttributes(d, WindowOf(&plain), &attrs));
    // A window without the mark must stay on the screen untouched.
    EXPECT_EQ(attrs.map_state, IsViewable);
}

}  // namespace

}  // namespace OsWindowTest_cpp

#include "Support/XTestInput.h"

#include "Base/Os/OsWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <chrono>
#include <cstdio>

namespace {
Display* s_display;
// What the test holds down now: the server drops a press of a button or key that is
// already down, so one left held would take the next test's press.
uint32_t s_heldButtons;
uint32_t s_heldKeys[8];

// Tests look at windows of other processes (a crash dialog), which may go away between
// two requests; the library's own handler would end the whole test program then.
int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}
}  // namespace

Display* TestXDisplay() {
    if (!s_display) {
        s_display = XOpenDisplay(nullptr);
        XSetErrorHandler(IgnoreXError);
    }
    return s_display;
}

void TestXSetDpi(uint32_t dpi) {
    Display* d = TestXDisplay();
    Atom rm = XInternAtom(d, "RESOURCE_MANAGER", False);
    if (dpi) {
        char text[64];
        int n = snprintf(text, sizeof text, "Xft.dpi:\t%u\n", dpi);
        XChangeProperty(d, DefaultRootWindow(d), rm, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<unsigned char*>(text), n);
    } else {
        XDeleteProperty(d, DefaultRootWindow(d), rm);
    }
    XSync(d, False);
}

void TestXKey(uint32_t position, bool press) {
    Display* d = TestXDisplay();
    XTestFakeKeyEvent(d, position + 8, press, CurrentTime);
    XSync(d, False);
    if (position < 256) {
        const uint32_t bit = 1u << (position % 32);
        s_heldKeys[position / 32] = press ? s_heldKeys[position / 32] | bit : s_heldKeys[position / 32] & ~bit;
    }
}

void TestXMove(int x, int y) {
    Display* d = TestXDisplay();
    XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
    XSync(d, False);
}

void TestXButton(uint32_t button, bool press) {
    Display* d = TestXDisplay();
    XTestFakeButtonEvent(d, button, press, CurrentTime);
    XSync(d, False);
    if (button < 32)
        s_heldButtons = press ? s_heldButtons | (1u << button) : s_heldButtons & ~(1u << button);
}

void TestXReleaseHeld() {
    for (uint32_t button = 0; button < 32; ++button)
        if (s_heldButtons & (1u << button))
            TestXButton(button, false);
    for (uint32_t position = 0; position < 256; ++position)
        if (s_heldKeys[position / 32] & (1u << (position % 32)))
            TestXKey(position, false);
}

void TestXFocus(Window window) {
    Display* d = TestXDisplay();
    XSetInputFocus(d, window, RevertToParent, CurrentTime);
    XSync(d, False);
}

void TestXGeometry(Window window, int* x, int* y, uint32_t* width, uint32_t* height) {
    Display* d = TestXDisplay();
    Window root, child;
    int gx, gy;
    unsigned int w, h, border, depth;
    XGetGeometry(d, window, &root, &gx, &gy, &w, &h, &border, &depth);
    XTranslateCoordinates(d, window, root, 0, 0, x, y, &child);
    *width = w;
    *height = h;
}

bool TestXPumpUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (!OsDialogPumpMessages(false))
            return done();
        // Nothing waiting: give the server a moment to answer before looking again.
        poll(nullptr, 0, 1);
    }
    return true;
}

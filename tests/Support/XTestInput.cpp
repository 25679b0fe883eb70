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

// Test helper: clicks a point of a program's window with the pointer through the X Test
// extension, as a user's mouse does (Xvfb tests, no window manager): it waits for a
// mapped top-level window of an X class, moves the pointer onto the point, rests there a
// moment (the program sees the pointer arrive before the press) and presses and releases
// button 1. The point is in window pixels from the client area's top-left corner; a
// negative coordinate counts from the right or bottom edge instead (-1 is the last pixel),
// so that a control kept at a corner by its layout is found at any window size.
// Before the click it prints "window WxH" and "click X Y" (window pixels).
// With "key" the pointer rests on the point and a key (an X key name such as "w") is held
// down for the given time instead of the click: without a window manager the keyboard
// follows the pointer.
// Usage: KsClickWindow <class> <timeout ms> <x> <y> [key <name> <held ms>]
// Status 0 when the click was sent, 1 when no window came in time or the server lacks the
// extension, 2 on bad use.
#include "XWindow/XFindWindow.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

namespace {

// A whole number, or false.
bool ParseInt(const char* text, long* out) {
    char* end = nullptr;
    *out = std::strtol(text, &end, 10);
    return end != text && !*end;
}

void Pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

int main(int argc, char** argv) {
    long timeout = 0, x = 0, y = 0, held = 0;
    const bool key = argc == 8 && std::string_view(argv[5]) == "key";
    if ((argc != 5 && !key) || !ParseInt(argv[2], &timeout) || !ParseInt(argv[3], &x) || !ParseInt(argv[4], &y) ||
        (key && (!ParseInt(argv[7], &held) || held < 0))) {
        std::fprintf(stderr, "usage: KsClickWindow <class> <timeout ms> <x> <y> [key <name> <held ms>]\n");
        return 2;
    }
    const KeySym sym = key ? XStringToKeysym(argv[6]) : NoSymbol;
    if (key && sym == NoSymbol) {
        std::fprintf(stderr, "KsClickWindow: no key named %s\n", argv[6]);
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "KsClickWindow: no X display\n");
        return 1;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
        std::fprintf(stderr, "KsClickWindow: the X server has no XTEST extension\n");
        XCloseDisplay(d);
        return 1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    Window window = 0;
    while (!(window = XFindWindowByClass(d, DefaultRootWindow(d), argv[1]))) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "KsClickWindow: no window of class %s\n", argv[1]);
            XCloseDisplay(d);
            return 1;
        }
        Pause(50);
    }
    XWindowAttributes attributes{};
    XGetWindowAttributes(d, window, &attributes);
    const long width = attributes.width, height = attributes.height;
    const long wx = x < 0 ? width + x : x, wy = y < 0 ? height + y : y;
    if (wx < 0 || wy < 0 || wx >= width || wy >= height) {
        std::fprintf(stderr, "KsClickWindow: (%ld, %ld) lies outside the %ldx%ld window\n", x, y, width, height);
        XCloseDisplay(d);
        return 2;
    }
    int rx = 0, ry = 0;
    Window child = 0;
    XTranslateCoordinates(d, window, DefaultRootWindow(d), static_cast<int>(wx), static_cast<int>(wy), &rx, &ry,
                          &child);
    std::printf("window %ldx%ld\n%s %ld %ld\n", width, height, key ? "key" : "click", wx, wy);
    std::fflush(stdout);
    XTestFakeMotionEvent(d, DefaultScreen(d), rx, ry, CurrentTime);
    XSync(d, False);
    // The program reads its input once a frame: the pointer arrives, then the press, then
    // the release, each in a frame of its own.
    Pause(300);
    if (key) {
        const unsigned code = XKeysymToKeycode(d, sym);
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XSync(d, False);
        Pause(static_cast<int>(held));
        XTestFakeKeyEvent(d, code, False, CurrentTime);
    } else {
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XSync(d, False);
        Pause(150);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
    }
    XSync(d, False);
    XCloseDisplay(d);
    return 0;
}

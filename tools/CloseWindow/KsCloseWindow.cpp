// Test helper: waits for a mapped top-level window of an X class and asks it to close as
// a window manager's close button does (WM_DELETE_WINDOW). Before the close it prints the
// title a window manager would show ("title: <UTF-8 name>", the WM_NAME text without one).
// Usage: KsCloseWindow <class> <timeout ms>; status 0 when a close was sent.
#include "XWindow/XFindWindow.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <string>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

std::string Title(Display* d, Window w) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &after, &data) == Success &&
        data && format == 8)
        title.assign(reinterpret_cast<const char*>(data), count);
    if (data)
        XFree(data);
    char* name = nullptr;
    if (title.empty() && XFetchName(d, w, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return 2;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(atoi(argv[2]));
    Window window = 0;
    while (!(window = XFindWindowByClass(d, DefaultRootWindow(d), argv[1]))) {
        if (std::chrono::steady_clock::now() > deadline)
            return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::printf("title: %s\n", Title(d, window).c_str());
    std::fflush(stdout);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &e);
    XSync(d, False);
    XCloseDisplay(d);
    return 0;
}

// Test helper: moves the keyboard focus between a program's window and a window of its
// own, as a user clicking from one program to another does (Xvfb tests, no window
// manager). It first takes the focus itself; then for each text given, it gives the
// focus to the program's window (first, third, ... text) or takes it back (second,
// fourth, ...) and waits until the program's log file shows that text after what the
// log held before the move.
// Usage: KsFocusWindow <class> <timeout ms> <log file> <text>...
// Status 0 when every text came, 1 when one did not in time (which, on standard error),
// 2 on bad use.
#include "XWindow/XFindWindow.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

std::string ReadAll(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void Pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5)
        return 2;
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return 2;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(atoi(argv[2]));
    Window program = 0;
    while (!(program = XFindWindowByClass(d, DefaultRootWindow(d), argv[1]))) {
        if (Clock::now() > deadline) {
            fprintf(stderr, "KsFocusWindow: no window of class %s\n", argv[1]);
            return 1;
        }
        Pause();
    }
    // A window of another program: the focus coming here leaves the program.
    const Window own = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 64, 64, 0, 0, 0);
    XSelectInput(d, own, StructureNotifyMask);
    XMapWindow(d, own);
    for (XEvent e{}; e.type != MapNotify;)
        XWindowEvent(d, own, StructureNotifyMask, &e);
    // Reverting to none: when this window goes, the focus goes nowhere (back to the root,
    // it would follow the pointer, perhaps into the program's window).
    XSetInputFocus(d, own, RevertToNone, CurrentTime);
    XSync(d, False);
    for (int step = 4; step < argc; ++step) {
        const size_t before = ReadAll(argv[3]).size();
        XSetInputFocus(d, (step - 4) % 2 ? own : program, RevertToNone, CurrentTime);
        XSync(d, False);
        while (ReadAll(argv[3]).find(argv[step], before) == std::string::npos) {
            if (Clock::now() > deadline) {
                fprintf(stderr, "KsFocusWindow: \"%s\" did not come\n", argv[step]);
                return 1;
            }
            Pause();
        }
    }
    XDestroyWindow(d, own);
    XCloseDisplay(d);
    return 0;
}

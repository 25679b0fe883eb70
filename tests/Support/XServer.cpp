/*
 * Runs Xvfb as a child process with DISPLAY pointing at it, and speaks both sides of the
 * clipboard's selection protocol. TestStartXServer makes one attempt per process and keeps the
 * outcome in statics, which StopServer uses at exit to end and reap the server. The reader opens a
 * connection for itself; the answer goes out on the one its request came by.
 */
#include "Support/XServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

pid_t s_server = -1;
bool s_tried;
bool s_ok;

void StopServer() {
    if (s_server > 0) {
        kill(s_server, SIGTERM);
        waitpid(s_server, nullptr, 0);
        s_server = -1;
    }
}

}  // namespace

bool TestStartXServer() {
    // After a failed attempt s_ok is still false, so later calls fail at once without another
    // fork.
    if (s_tried)
        return s_ok;
    s_tried = true;
    int fds[2];
    if (pipe(fds))
        return false;
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // The server holds none of the test process's descriptors (a death test's status
        // pipe held here would keep its parent waiting for ever) and ends with its parent
        // (a death test's child leaves without running the exit handlers).
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(fds[0]);
        // With a pipe of 3 and 4 this closes 3, and the next call closes 5 and up: the write end
        // has to survive the exec, as Xvfb reports its display number there.
        close_range(3, static_cast<unsigned>(fds[1]) - 1, 0);
        close_range(static_cast<unsigned>(fds[1]) + 1, ~0u, 0);
        char fd[16];
        snprintf(fd, sizeof fd, "%d", fds[1]);
        int null = open("/dev/null", 1);
        dup2(null, 1);
        dup2(null, 2);
        execlp("Xvfb", "Xvfb", "-displayfd", fd, "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-ac",
               "-noreset", static_cast<char*>(nullptr));
        // Leaves without the exit handlers inherited from the test process.
        _exit(127);
    }
    // While the parent held this end too, a server that died early would never give the read below
    // its end of file.
    close(fds[1]);
    char buf[32] = {};
    size_t got = 0;
    // The number may come in pieces; the newline marks it complete. The last byte of buf stays
    // zero, so it is a terminated string throughout.
    while (got < sizeof buf - 1) {
        ssize_t n = read(fds[0], buf + got, sizeof buf - 1 - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
        if (strchr(buf, '\n'))
            break;
    }
    close(fds[0]);
    int number = atoi(buf);
    if (!got || !strchr(buf, '\n')) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return false;
    }
    s_server = pid;
    atexit(StopServer);
    char display[32];
    snprintf(display, sizeof display, ":%d", number);
    setenv("DISPLAY", display, 1);
    s_ok = true;
    return true;
}

std::string TestReadClipboard() {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return std::string();
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom property = XInternAtom(display, "TEST_SELECTION", False);
    // With no owner the server itself answers with a SelectionNotify whose property is None, so
    // the loop below still ends.
    XConvertSelection(display, clipboard, utf8, property, window, CurrentTime);
    XEvent event;
    do {
        XNextEvent(display, &event);
    } while (event.type != SelectionNotify);
    std::string text;
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    if (event.xselection.property != None &&
        XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &items,
                           &after, &data) == Success &&
        data) {
        text.assign(reinterpret_cast<char*>(data), items);
        XFree(data);
    }
    XCloseDisplay(display);
    return text;
}

void TestAnswerClipboardRequest(void* xevent, const std::string& text) {
    const XSelectionRequestEvent& request = static_cast<XEvent*>(xevent)->xselectionrequest;
    XChangeProperty(request.display, request.requestor, request.property, request.target, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    // The notice follows the property, because the requestor reads the property when the notice
    // arrives.
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.property = request.property;
    reply.time = request.time;
    XSendEvent(request.display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
    XFlush(request.display);
}

// The clipboard over the X server's CLIPBOARD selection. Owning the selection means
// answering other clients' requests for it, so setting the text opens a connection of
// the clipboard's own with a hidden window and a thread ("OsClipboard") that serves
// requests until another client takes the selection. Reading from another owner uses
// a short-lived connection, so it never competes with that thread for events.
#include "Base/Os/OsClipboard.h"

#include <errno.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>

#include <mutex>
#include <string>
#include <thread>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr int READ_WAIT_MS = 500;

std::mutex s_mutex;
std::u16string s_text;      // what this process put on the clipboard
bool s_owner;               // true while s_text is the clipboard's content
Display* s_display;         // the serving connection, opened on the first set
Window s_window;
Atom s_clipboard, s_utf8, s_targets;

bool HasDisplay() {
    const char* name = getenv("DISPLAY");
    return name && name[0];
}

std::string ToUtf8(const std::u16string& text) {
    std::string out(StrUtf8Bytes(text.c_str(), static_cast<uint32_t>(text.size())), '\0');
    out.resize(StrToUtf8(out.data(), text.c_str(), static_cast<uint32_t>(out.size())));
    return out;
}

void Answer(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = request.display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    Atom property = request.property != None ? request.property : request.target;
    if (request.target == s_targets) {
        Atom targets[] = {s_targets, s_utf8, XA_STRING};
        XChangeProperty(s_display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(targets), 3);
        reply.property = property;
    } else if (request.target == s_utf8 || request.target == XA_STRING) {
        std::string text;
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            text = ToUtf8(s_text);
        }
        XChangeProperty(s_display, request.requestor, property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        reply.property = property;
    }
    XSendEvent(s_display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
    XFlush(s_display);
}

void Serve() {
    pthread_setname_np(pthread_self(), "OsClipboard");
    // A lost server ends the thread quietly: Xlib would end the whole process on it.
    struct pollfd fd = {ConnectionNumber(s_display), POLLIN, 0};
    for (;;) {
        if (poll(&fd, 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fd.revents & (POLLHUP | POLLERR | POLLNVAL))
            return;
        while (XPending(s_display)) {
            XEvent event;
            XNextEvent(s_display, &event);
            if (event.type == SelectionRequest) {
                Answer(event.xselectionrequest);
            } else if (event.type == SelectionClear) {
                std::lock_guard<std::mutex> lock(s_mutex);
                s_owner = false;
            }
        }
    }
}

// Opens the serving connection and starts its thread; under s_mutex.
bool OpenServer() {
    if (s_display)
        return true;
    XInitThreads();
    s_display = XOpenDisplay(nullptr);
    if (!s_display)
        return false;
    s_window = XCreateSimpleWindow(s_display, DefaultRootWindow(s_display), 0, 0, 1, 1, 0, 0, 0);
    s_clipboard = XInternAtom(s_display, "CLIPBOARD", False);
    s_utf8 = XInternAtom(s_display, "UTF8_STRING", False);
    s_targets = XInternAtom(s_display, "TARGETS", False);
    std::thread(Serve).detach();
    return true;
}

// Asks the selection's owner for its text as UTF-8; false when there is none.
bool ReadForeign(std::string* out) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom property = XInternAtom(display, "KS_CLIPBOARD", False);
    bool ok = false;
    if (XGetSelectionOwner(display, clipboard) != None) {
        Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XConvertSelection(display, clipboard, utf8, property, window, CurrentTime);
        XFlush(display);
        struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
        for (int waited = 0; waited < READ_WAIT_MS;) {
            XEvent event;
            if (XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) {
                if (event.xselection.property != None) {
                    Atom type;
                    int format;
                    unsigned long items, after;
                    unsigned char* data = nullptr;
                    if (XGetWindowProperty(display, window, property, 0, 1 << 24, True, AnyPropertyType, &type,
                                           &format, &items, &after, &data) == Success &&
                        data && format == 8) {
                        out->assign(reinterpret_cast<const char*>(data), items);
                        ok = true;
                    }
                    if (data)
                        XFree(data);
                }
                break;
            }
            if (poll(&fd, 1, 50) == 0)
                waited += 50;
        }
        XDestroyWindow(display, window);
    }
    XCloseDisplay(display);
    return ok;
}

}  // namespace

const char16_t* OsClipboardGetText(uint32_t maxChars, TArray<char16_t>* text) {
    ASSERTMSG(maxChars, "maxChars");
    ASSERTMSG(text, "text");
    ASSERTMSG(!text->Count(), "!text->Count()");
    std::u16string value;
    bool local;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        local = s_owner || !HasDisplay();
        if (local)
            value = s_text;
    }
    if (!local) {
        std::string utf8;
        if (ReadForeign(&utf8)) {
            value.assign(utf8.size() + 1, u'\0');
            value.resize(StrFromUtf8Len(value.data(), utf8.c_str(), static_cast<uint32_t>(value.size()),
                                        static_cast<uint32_t>(utf8.size())));
        }
    }
    // The text ends at its first terminator, as Unicode text on a clipboard does.
    value.resize(StrLen(value.c_str()));
    if (value.size() > maxChars - 1)
        value.resize(maxChars - 1);
    for (char16_t ch : value)
        text->Append(ch);
    text->Append(u'\0');
    return text->Ptr();
}

void OsClipboardSetText(const char16_t* text) {
    ASSERTMSG(text, "text");
    std::lock_guard<std::mutex> lock(s_mutex);
    s_text = text;
    s_owner = true;
    if (!HasDisplay() || !OpenServer())
        return;
    XSetSelectionOwner(s_display, s_clipboard, s_window, CurrentTime);
    if (XGetSelectionOwner(s_display, s_clipboard) != s_window)
        s_owner = false;
    XFlush(s_display);
}

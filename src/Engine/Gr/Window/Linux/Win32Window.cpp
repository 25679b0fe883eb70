// The game window over Xlib. The window layer casts the window's X events as window
// messages (OsX11AttachClient); this module handles what the game window's procedure
// handles and forwards every message to the input queue. Full screen and the borderless
// styles go through the window manager's state and hints; the work area is the window
// manager's, else the screen; the cursor is an ARGB cursor in the art's colours whose
// mask is the alpha plane's; full-screen confinement is a pointer grab while the window has focus.
#include "Engine/Gr/Window/Win32Window.h"

#include "Base/Os/Ime/Ime.h"
#include "Base/Os/Linux/OsX11.h"
#include "Base/Rtl/Mem.h"

#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr char kClassName[] = "Morvanta_Dx_Window_Class";
constexpr uint32_t kModeFullScreen = 0, kModeHidden = 1, kModeWindowed = 2;

// State of one window, created in Win32WindowCreate and deleted in Destroyed. Operations and event
// handlers get it back by casting.
struct CGrWindow : GrWindow {
    // Bit 0 keeps OpSetCursor from putting the cursor it makes on the window.
    uint32_t flags = 0;
    GrWindowCallback callback = nullptr;
    void* callbackParam = nullptr;
    // Any mode but hidden counts in s_liveCount, so a change of mode has to adjust the count, as
    // OpSetMode and Destroyed do.
    uint32_t mode = kModeWindowed;
    uint32_t style = GR_WINDOW_STYLE_FRAMED;
    Window handle = 0;
    Window parent = 0;
    Cursor cursor = 0;
    uint32_t fullWidth = 0, fullHeight = 0;
    int32_t margin[4] = {};  // left, top, right, bottom
    uint32_t dpi = 96;
    bool grabbed = false;
    // Follows the map and unmap events and decides which way SetWmState takes.
    bool mapped = false;
    // Last configuration reported, so that only changes are notified.
    int32_t x = INT32_MIN, y = INT32_MIN, width = -1, height = -1;
};

// Number of windows whose mode is not hidden. Destroying the last of them posts the quit message.
uint32_t s_liveCount;

Atom AtomOf(Display* d, const char* name) { return XInternAtom(d, name, False); }

void Notify(CGrWindow* w, uint32_t kind, int32_t a = 0, int32_t b = 0) {
    if (w->callback)
        w->callback(w->callbackParam, GrWindowNotify{kind, a, b});
}

GrWindowRect ScreenRect(Display* d) {
    int screen = DefaultScreen(d);
    return {0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen)};
}

// The window manager's work area, else the screen.
GrWindowRect WorkArea(Display* d) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    GrWindowRect rect = ScreenRect(d);
    if (XGetWindowProperty(d, DefaultRootWindow(d), AtomOf(d, "_NET_WORKAREA"), 0, 4, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 32 && count >= 4) {
        // Xlib hands 32-bit items over as longs, which are 8 bytes on 64-bit Linux, so they must
        // not be read as int32_t.
        const long* v = reinterpret_cast<const long*>(data);
        // The four values are x, y, width and height of the first desktop: 0, 30, 1920, 1050
        // becomes the rect 0, 30, 1920, 1080.
        if (v[2] > 0 && v[3] > 0)
            rect = {static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[0] + v[2]),
                    static_cast<int32_t>(v[1] + v[3])};
    }
    // The buffer is freed even when its format or count was refused.
    if (data)
        XFree(data);
    return rect;
}

// If the property is not there, the margins keep their former values.
void ReadMargins(Display* d, CGrWindow* w) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w->handle, AtomOf(d, "_NET_FRAME_EXTENTS"), 0, 4, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 32 && count >= 4) {
        const long* v = reinterpret_cast<const long*>(data);
        // The property's order is left, right, top, bottom, so the middle two change places: 4, 5,
        // 30, 6 is stored as 4, 30, 5, 6.
        w->margin[0] = static_cast<int32_t>(v[0]);
        w->margin[2] = static_cast<int32_t>(v[1]);
        w->margin[1] = static_cast<int32_t>(v[2]);
        w->margin[3] = static_cast<int32_t>(v[3]);
    }
    if (data)
        XFree(data);
}

// Adds or removes a _NET_WM_STATE atom: through the window manager once the window is
// mapped, else in the property it reads when the window maps.
void SetWmState(Display* d, CGrWindow* w, const char* state, bool add) {
    Atom wmState = AtomOf(d, "_NET_WM_STATE"), atom = AtomOf(d, state);
    if (w->mapped) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w->handle;
        e.xclient.message_type = wmState;
        e.xclient.format = 32;
        // 1 asks the window manager to add the state, 0 to remove it; the 1 in the last field set
        // marks the request as coming from a normal application.
        e.xclient.data.l[0] = add ? 1 : 0;
        e.xclient.data.l[1] = static_cast<long>(atom);
        e.xclient.data.l[3] = 1;
        // Sent to the root window with these masks so that the window manager receives it, not our
        // own window.
        XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        return;
    }
    if (add)
        XChangeProperty(d, w->handle, wmState, XA_ATOM, 32, PropModeAppend, reinterpret_cast<unsigned char*>(&atom), 1);
    else
        XDeleteProperty(d, w->handle, wmState);
}

// Frame decorations on or off through the Motif hints every window manager reads.
void SetDecorations(Display* d, CGrWindow* w, bool on) {
    // An array of longs, because Xlib expects that for 32-bit properties whatever the size of a
    // long.
    long hints[5] = {2, 0, on ? 1 : 0, 0, 0};  // flags: decorations
    Atom atom = AtomOf(d, "_MOTIF_WM_HINTS");
    XChangeProperty(d, w->handle, atom, atom, 32, PropModeReplace, reinterpret_cast<unsigned char*>(hints), 5);
}

void Ungrab(Display* d, CGrWindow* w) {
    // The flag makes a second call do nothing, so callers need not know whether the grab
    // succeeded.
    if (w->grabbed) {
        XUngrabPointer(d, CurrentTime);
        w->grabbed = false;
    }
}

void FreeCursor(Display* d, CGrWindow* w) {
    if (w->cursor) {
        // The cursor is taken off the window before it is freed, and the zeroed handle makes a
        // repeated call do nothing.
        XUndefineCursor(d, w->handle);
        XFreeCursor(d, w->cursor);
        w->cursor = 0;
    }
}

// What the window procedure does at destruction; destroyX also ends the X window.
void Destroyed(CGrWindow* w, bool destroyX) {
    Display* d = OsX11Display();
    Window handle = w->handle;
    // The mode turns hidden first: from here on the handlers queue nothing for this window, and
    // the count cannot drop twice for it. A window already hidden has left the count before.
    if (w->mode != kModeHidden) {
        w->mode = kModeHidden;
        if (--s_liveCount == 0)
            OsInputPostQuit();
    }
    ImeShutdown(handle);
    // The callback runs while w still exists and, when we end the window ourselves, before the X
    // window goes.
    Notify(w, GR_WINDOW_NOTIFY_DESTROYED);
    if (d) {
        Ungrab(d, w);
        if (destroyX) {
            FreeCursor(d, w);
            XDestroyWindow(d, handle);
            XFlush(d);
        } else if (w->cursor) {
            // The window is already gone here, so only the cursor is freed; undefining it on the
            // window would raise an X error.
            XFreeCursor(d, w->cursor);
        }
    }
    // Detached before the delete, since the client registration holds a pointer to w.
    OsX11DetachClient(handle);
    delete w;
}

void QueueMessage(CGrWindow* w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    OsInputQueueMessage(w->handle, message, wParam, lParam);
}

// Low half first: 800 and 600 give 0x02580320. The masks keep a negative low value out of the high
// half, so -1 and 2 give 0x0002FFFF.
intptr_t PackPair(int32_t low, int32_t high) {
    return static_cast<intptr_t>((static_cast<uint32_t>(high & 0xFFFF) << 16) | (static_cast<uint32_t>(low) & 0xFFFF));
}

// ---- The window procedure ----

void Resized(CGrWindow* w, int32_t width, int32_t height) {
    // Configure events also come for plain moves, so an unchanged size ends here. The starting
    // size of -1 lets the first report through.
    if (width == w->width && height == w->height)
        return;
    w->width = width;
    w->height = height;
    Notify(w, GR_WINDOW_NOTIFY_RESIZED, static_cast<int16_t>(width), static_cast<int16_t>(height));
    if (w->mode != kModeHidden)
        QueueMessage(w, OS_MSG_SIZE, 0, PackPair(width, height));
}

bool OnEvent(void* param, XEvent* e) {
    auto* w = static_cast<CGrWindow*>(param);
    Display* d = OsX11Display();
    switch (e->type) {
    case Expose: return true;  // the back end draws every frame
    case MapNotify:
        w->mapped = true;
        ReadMargins(d, w);
        // Without a window manager no configuration follows the map: the client size is
        // reported here the first time, as a shown window reports it.
        if (w->width < 0) {
            XWindowAttributes attrs;
            if (XGetWindowAttributes(d, w->handle, &attrs))
                Resized(w, attrs.width, attrs.height);
        }
        return true;
    case UnmapNotify: w->mapped = false; return true;
    case ConfigureNotify: {
        int x = 0, y = 0;
        Window child;
        // The event's own position is relative to the parent, which may be the window manager's
        // frame, so the client corner is asked for in root coordinates.
        XTranslateCoordinates(d, w->handle, DefaultRootWindow(d), 0, 0, &x, &y, &child);
        if (x != w->x || y != w->y) {
            w->x = x;
            w->y = y;
            Notify(w, GR_WINDOW_NOTIFY_MOVED, static_cast<int16_t>(x), static_cast<int16_t>(y));
            if (w->mode != kModeHidden)
                QueueMessage(w, OS_MSG_MOVE, 0, PackPair(x, y));
        }
        Resized(w, e->xconfigure.width, e->xconfigure.height);
        return true;
    }
    case DestroyNotify:
        // Ended by someone else (our own destruction detaches first).
        if (e->xdestroywindow.window == w->handle)
            Destroyed(w, false);
        // Destroyed may have freed w, so nothing may use it from here on.
        return true;
    // The grab names the window as the area the pointer is confined to. It can fail, for instance
    // while the window is not viewable; the flag then stays false and the next focus event tries
    // again.
    case FocusIn:
        // Full screen keeps the pointer on the window while the game is active.
        if (w->mode == kModeFullScreen && !w->grabbed)
            w->grabbed = XGrabPointer(d, w->handle, True, 0, GrabModeAsync, GrabModeAsync, w->handle, None,
                                      CurrentTime) == GrabSuccess;
        return false;
    // Letting go here gives the pointer back to other windows as soon as focus leaves.
    case FocusOut: Ungrab(d, w); return false;
    case KeyPress:
        // Mod1 is the usual modifier for Alt, so this reports Alt with a character key.
        if (e->xkey.state & Mod1Mask) {
            char text[8];
            KeySym sym = NoSymbol;
            XLookupString(&e->xkey, text, sizeof text, &sym, nullptr);
            // Zero means the key has no character, and then nothing is reported.
            if (char16_t ch = OsX11KeysymToChar(sym))
                Notify(w, GR_WINDOW_NOTIFY_SYSCHAR, ch & 0xFF);
        }
        return false;
    default: return false;
    }
}

// Reacts to the few messages the window itself needs, then passes the message on unchanged.
void OnMessage(void* param, const OsInputMsg& msg) {
    auto* w = static_cast<CGrWindow*>(param);
    switch (msg.message) {
    case OS_MSG_CHAR:
        // 9 is the tab character; the notice says whether Shift was down.
        if (msg.wParam == 9)
            Notify(w, GR_WINDOW_NOTIFY_TAB, (OsX11LastState() & ShiftMask) ? 1 : 0);
        break;
    case OS_MSG_SYSKEYDOWN:
        // The system menu never opens from the keyboard; Alt+Enter switches modes.
        if (msg.wParam == 0x0D)
            Notify(w, w->mode == kModeFullScreen ? GR_WINDOW_NOTIFY_WINDOWED : GR_WINDOW_NOTIFY_FULLSCREEN);
        break;
    case OS_MSG_DPICHANGED:
        // The message carries two DPI values, one in each 16-bit half, and the smaller is kept: 96
        // and 144 give 96.
        w->dpi = std::min<uint32_t>(msg.wParam & 0xFFFF, (msg.wParam >> 16) & 0xFFFF);
        break;
    case OS_MSG_DISPLAYCHANGE: Notify(w, GR_WINDOW_NOTIFY_DISPLAY_CHANGED); break;
    default: break;
    }
    // A hidden window passes nothing on, and that includes one being destroyed.
    if (w->mode != kModeHidden)
        OsInputQueueMessage(w->handle, msg.message, msg.wParam, msg.lParam);
}

void OnDestroy(void* param) {
    auto* w = static_cast<CGrWindow*>(param);
    // This ends in Destroyed, so w is gone when the call returns.
    w->ops->Destroy(w);
}

const OsX11Client kClient = {OnEvent, OnMessage, OnDestroy};

// ---- The operations ----

CGrWindow* Self(GrWindow* window) { return static_cast<CGrWindow*>(window); }

void OpDestroy(GrWindow* window) {
    Destroyed(Self(window), true);
}

OsWindowHandle OpHandle(GrWindow* window) { return Self(window)->handle; }

uintptr_t OpMonitor(GrWindow*) {
    Display* d = OsX11Display();
    // One is added so that screen 0 does not give a zero handle.
    return d ? static_cast<uintptr_t>(DefaultScreen(d)) + 1 : 1;
}

bool OpIsMinimized(GrWindow* window) {
    CGrWindow* w = Self(window);
    Display* d = OsX11Display();
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool iconic = false;
    // The window manager keeps this property; if it is absent, the window counts as not minimized.
    Atom wmState = AtomOf(d, "WM_STATE");
    if (XGetWindowProperty(d, w->handle, wmState, 0, 2, False, wmState, &type, &format, &count, &after, &data) ==
            Success &&
        data && format == 32 && count >= 1)
        iconic = *reinterpret_cast<const long*>(data) == IconicState;
    if (data)
        XFree(data);
    return iconic;
}

GrWindowRect OpClientRect(GrWindow* window) {
    CGrWindow* w = Self(window);
    // In full screen the stored size is returned without asking the server, and it is 0 by 0 until
    // OpSetFullScreenSize has been called.
    if (w->mode == kModeFullScreen)
        return {0, 0, static_cast<int32_t>(w->fullWidth), static_cast<int32_t>(w->fullHeight)};
    Display* d = OsX11Display();
    XWindowAttributes attrs{};
    XGetWindowAttributes(d, w->handle, &attrs);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(d, w->handle, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    return {x, y, x + attrs.width, y + attrs.height};
}

GrWindowRect OpFitRect(GrWindow* window, const GrWindowRect& desired, bool corner) {
    CGrWindow* w = Self(window);
    Display* d = OsX11Display();
    GrWindowFitInput in{};
    in.style = w->style;
    // A window inside a parent has no title bar above it to leave room for.
    in.topMargin = w->parent ? 0 : w->margin[1];
    in.hasMonitor = true;
    in.monitor = ScreenRect(d);
    in.work = WorkArea(d);
    in.systemWork = in.work;
    return Win32WindowFitRect(in, desired, corner);
}

void OpSetFullScreenSize(GrWindow* window, uint32_t width, uint32_t height) {
    Self(window)->fullWidth = width;
    Self(window)->fullHeight = height;
}

void OpSetMode(GrWindow* window, uint32_t mode, uint32_t style, OsWindowHandle parent) {
    CGrWindow* w = Self(window);
    Display* d = OsX11Display();
    // Only a change into or out of hidden moves the count; switching between full screen and
    // windowed leaves it alone.
    if (w->mode == kModeHidden && mode != kModeHidden)
        ++s_liveCount;
    else if (w->mode != kModeHidden && mode == kModeHidden)
        --s_liveCount;
    w->mode = mode;
    w->style = style;
    // A parent takes precedence over the mode: such a window is placed at the parent's corner and
    // its window manager state is left alone.
    if (parent) {
        w->parent = static_cast<Window>(parent);
        XReparentWindow(d, w->handle, w->parent, 0, 0);
    } else if (mode == kModeFullScreen) {
        SetDecorations(d, w, false);
        SetWmState(d, w, "_NET_WM_STATE_FULLSCREEN", true);
        SetWmState(d, w, "_NET_WM_STATE_ABOVE", true);
    } else if (mode == kModeWindowed) {
        // Undoes what full screen set up. The grab is dropped here because OnEvent otherwise
        // releases it only when focus leaves.
        Ungrab(d, w);
        SetWmState(d, w, "_NET_WM_STATE_FULLSCREEN", false);
        SetWmState(d, w, "_NET_WM_STATE_ABOVE", false);
        SetDecorations(d, w, style == GR_WINDOW_STYLE_FRAMED);
    }
    XFlush(d);
}

void OpMove(GrWindow* window, int32_t x, int32_t y, int32_t width, int32_t height) {
    CGrWindow* w = Self(window);
    Display* d = OsX11Display();
    // X refuses a width or height of 0 with an error.
    width = std::max(width, 1);
    height = std::max(height, 1);
    // Full screen ignores x and y. For a framed top-level window they name the client corner, and
    // the margins are taken off: 100, 100 with margins 4 and 30 places the frame at 96, 70.
    if (w->mode == kModeFullScreen) {
        XMoveResizeWindow(d, w->handle, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
        QueueMessage(w, OS_MSG_SIZE, 2, PackPair(width, height));
    } else if (!w->parent && w->style == GR_WINDOW_STYLE_FRAMED && w->mode == kModeWindowed) {
        // X sizes are client sizes already; the position is the frame's corner.
        XMoveResizeWindow(d, w->handle, x - w->margin[0], y - w->margin[1], static_cast<unsigned>(width),
                          static_cast<unsigned>(height));
    } else {
        XMoveResizeWindow(d, w->handle, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    }
    XFlush(d);
}

void OpSetTitle(GrWindow* window, const char* title) {
    CGrWindow* w = Self(window);
    Display* d = OsX11Display();
    // The title is set twice: the old property for simple window managers, and the UTF-8 one that
    // modern ones prefer.
    XStoreName(d, w->handle, title);
    XChangeProperty(d, w->handle, AtomOf(d, "_NET_WM_NAME"), AtomOf(d, "UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title), static_cast<int>(strlen(title)));
    XFlush(d);
}

void OpShow(GrWindow* window) {
    CGrWindow* w = Self(window);
    Display* d = OsX11Display();
    // OpSetMode only stores the mode; this call is what maps or unmaps the window accordingly.
    if (w->mode == kModeHidden)
        XUnmapWindow(d, w->handle);
    else
        XMapRaised(d, w->handle);
    XFlush(d);
}

void OpClearCursor(GrWindow* window) {
    CGrWindow* w = Self(window);
    FreeCursor(OsX11Display(), w);
}

void OpSetCursor(GrWindow* window, uint32_t format, const void* colour, const uint8_t* alpha, int32_t hotX,
                 int32_t hotY) {
    CGrWindow* w = Self(window);
    Display* d = OsX11Display();
    // The old cursor goes first, so an unsupported format or a failed allocation leaves the window
    // without one of its own.
    FreeCursor(d, w);
    if (format != 0 && format != 5)
        return;
    uint8_t transparent[128];
    Win32WindowCursorMask(alpha, transparent);
    // An ARGB cursor in the art's own colours; the mask decides what shows, as the cursor's
    // AND plane does (Xcursor falls back to a core cursor on a server without ARGB cursors).
    XcursorImage* image = XcursorImageCreate(32, 32);
    if (!image)
        return;
    // The hot spot is kept inside the 32 by 32 image.
    image->xhot = static_cast<XcursorDim>(std::clamp(hotX, 0, 31));
    image->yhot = static_cast<XcursorDim>(std::clamp(hotY, 0, 31));
    for (uint32_t i = 0; i < 32 * 32; ++i) {
        uint32_t r, g, b;
        if (format == 0) {
            uint32_t px = static_cast<const uint32_t*>(colour)[i];
            r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
        } else {
            uint32_t px = static_cast<const uint16_t*>(colour)[i];
            // Widens 5-6-5 pixels by shifting alone, so the low bits stay 0 and full red, 31,
            // becomes 248.
            r = ((px >> 11) & 0x1F) << 3, g = ((px >> 5) & 0x3F) << 2, b = (px & 0x1F) << 3;
        }
        // One bit for each pixel, highest first: pixel 10 is bit 0x20 of byte 1. A set bit means
        // transparent.
        const bool shown = !(transparent[i >> 3] & (0x80 >> (i & 7)));
        image->pixels[i] = shown ? 0xFF000000u | r << 16 | g << 8 | b : 0;  // premultiplied: clear is 0
    }
    w->cursor = XcursorImageLoadCursor(d, image);
    // The loaded cursor does not need the image any more.
    XcursorImageDestroy(image);
    if (!(w->flags & 1))
        XDefineCursor(d, w->handle, w->cursor);
    XFlush(d);
}

// Filled by position, so the order must match the members of GrWindowOps.
const GrWindowOps kOps = {OpDestroy,  OpHandle,      OpMonitor, OpIsMinimized, OpClientRect,
                          OpFitRect,  OpSetFullScreenSize, OpSetMode, OpMove, OpSetTitle,
                          OpShow,     OpClearCursor, OpSetCursor};

}  // namespace

// Returns null if there is no display or the window cannot be created. Otherwise the window exists
// but stays unmapped until OpShow.
GrWindow* Win32WindowCreate(const char* title, uint32_t flags, GrWindowCallback callback, void* callbackParam) {
    Display* d = OsX11Display();
    if (!d)
        return nullptr;
    GrWindowRect work = WorkArea(d);
    ImeInitialize();

    auto* w = new CGrWindow;
    w->ops = &kOps;
    w->flags = flags;
    w->callback = callback;
    w->callbackParam = callbackParam;

    int screen = DefaultScreen(d);
    XSetWindowAttributes attrs{};
    attrs.background_pixel = BlackPixel(d, screen);
    // The structure mask brings the map, move, size and destroy events and the focus mask the ones
    // that drive the grab; OnEvent depends on both.
    attrs.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                       PointerMotionMask | LeaveWindowMask | FocusChangeMask | StructureNotifyMask;
    w->handle = XCreateWindow(d, RootWindow(d, screen), work.left, work.top,
                              static_cast<unsigned>(std::max(work.right - work.left, 1)),
                              static_cast<unsigned>(std::max(work.bottom - work.top, 1)), 0, CopyFromParent,
                              InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attrs);
    if (!w->handle) {
        delete w;
        return nullptr;
    }
    XClassHint hint{const_cast<char*>(kClassName), const_cast<char*>(kClassName)};
    XSetClassHint(d, w->handle, &hint);
    // With this protocol set, the window manager asks by message when the user closes the window,
    // instead of cutting the connection.
    Atom wmDelete = AtomOf(d, "WM_DELETE_WINDOW");
    XSetWMProtocols(d, w->handle, &wmDelete, 1);
    OpSetTitle(w, title ? title : "");
    // Attached before the created notice, so the window layer already knows the window when the
    // callback runs.
    OsX11AttachClient(w->handle, &kClient, w);
    Notify(w, GR_WINDOW_NOTIFY_CREATED);

    // Matches the windowed mode that a new CGrWindow starts with.
    ++s_liveCount;
    ImeAttachWindow(w->handle);
    OsInputRegisterRaw();
    ReadMargins(d, w);
    // Kept here and also queued with the same value in both halves: 96 goes out as 0x00600060.
    w->dpi = OsX11ReadDpi();
    // The event layer learns the starting DPI from the queue.
    QueueMessage(w, OS_MSG_DPICHANGED, w->dpi | (w->dpi << 16), 0);
    // Waits until the server has handled all requests so far, so the window is set up before the
    // caller gets it.
    XSync(d, False);
    return w;
}

uint32_t Win32WindowGetLiveCount() {
    return s_liveCount;
}

// Works only on its arguments. The two borderless styles take a whole area and ignore the desired
// rect; otherwise the size is limited first and the position then fitted to that size.
GrWindowRect Win32WindowFitRect(const GrWindowFitInput& in, const GrWindowRect& desired, bool corner) {
    if (in.style == GR_WINDOW_STYLE_BORDERLESS_WORK)
        return in.work;
    if (in.style == GR_WINDOW_STYLE_BORDERLESS_FULL)
        return in.monitor;
    int32_t m = in.topMargin;
    int32_t workWidth = in.work.right - in.work.left, workHeight = in.work.bottom - in.work.top;
    int32_t width = std::min(desired.right - desired.left,
                             std::max(workWidth, in.systemWork.right - in.systemWork.left));
    // The top margin is kept free: a work height of 1050 with a margin of 30 cuts 1080 down to
    // 1020.
    int32_t height = std::min(desired.bottom - desired.top, workHeight - m);
    int32_t left, top;
    if (corner) {
        left = in.work.left;
        top = in.work.top + m;
    } else {
        left = desired.left;
        // Keeps a strip m wide inside the work area at either side: for 0 to 1920, m 30 and width
        // 800, left stays between -770 and 1890.
        if (in.hasMonitor)
            left = std::min(std::max(left, in.work.left + m - width), in.work.right - m);
        // The top edge stays below the margin, so the title bar is not pushed above the work area.
        top = std::min(std::max(desired.top, in.work.top + m), in.work.bottom);
    }
    return {left, top, left + width, top + height};
}

void Win32WindowCursorMask(const uint8_t alpha[32 * 32], uint8_t mask[128]) {
    // The loop only sets bits, so the mask must start clear.
    MemZero(mask, 128);
    // Alpha 127 is transparent and 128 shows; there are no steps in between. Each row takes 4
    // bytes.
    for (uint32_t i = 0; i < 32 * 32; ++i)
        if (alpha[i] < 128)
            mask[i >> 3] |= static_cast<uint8_t>(0x80 >> (i & 7));
}

// The dialog windows over Xlib: window records, the paint buffer put with XPutImage,
// the bitmap font's text layout, DPI from Xft.dpi (a change of it on the root window is
// the DPI-change message), the message loop step with idle and timers, X events cast as
// window messages (double-clicks detected here), and the window operations.
#include "Base/Os/OsWindow.h"

#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/Linux/OsX11.h"
#include "Base/Os/OsFont.h"
#include "Base/Os/OsInstance.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Array.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <unistd.h>
#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

// The record belongs to the event's cookie data, which OsX11DispatchEvent frees right after this
// call, so the pointer must not be kept.
void OsInputQueueRawMotion(const XIRawEvent* raw);

namespace {

// OsWindowFindInstance recognises a running instance by the first eight characters of this class
// name; change the two together.
constexpr char kClassName[] = "Morvanta_Dialog_Class";
// Both limits are inclusive: a second press 500 ms later and 4 pixels away still makes a
// double-click. The distance is in device pixels, whatever the DPI.
constexpr uint32_t kDoubleClickMs = 500;
constexpr int kDoubleClickPixels = 4;

// The height stays unscaled, so a DPI change needs no new fonts: StrikeOf scales it at each use.
struct FontRec {
    uint32_t height;  // 96-DPI units
    uint8_t style;
    bool underline;
};

// One window slot, serving either a dialog (owner set) or a window attached by another module
// (client set). Slots are allocated one by one and reused, so a pointer to one stays good while
// the array of pointers grows.
struct DialogRec {
    // Paint buffer: the client size rounded up to multiples of 4.
    uint8_t* bits = nullptr;
    // In device pixels, and 0 until the first Paint. A row takes bufWidth * 3 bytes without
    // padding, as the width is a multiple of 4.
    uint32_t bufWidth = 0, bufHeight = 0;
    // The same picture in the server's pixel layout. It owns its pixel data, which is separate
    // from bits.
    XImage* image = nullptr;
    // A font's index here is the number handed to the dialog, so entries are appended and not
    // removed before the dialog ends.
    TArray<FontRec> fonts{16};
    // Set while the owner's Paint runs. It stops a nested Paint, and text can be measured or drawn
    // only while it is set.
    bool painting = false;
    OsDialog* owner = nullptr;
    // The size asked for at creation, kept unscaled so that repeated DPI changes do not add up
    // rounding errors.
    uint32_t width96 = 0, height96 = 0;
    uint32_t dpi = 96;
    Window window = 0;
    bool used = false;
    // 0 means no timer is running.
    uint32_t timerPeriod = 0;
    uint32_t timerDue = 0;
    // Double-click detection.
    uint32_t lastButton = 0;
    Time lastPressTime = 0;
    int lastX = 0, lastY = 0;
    // Keeps a third quick press from pairing with the second one as another double-click.
    bool lastWasDouble = false;
    // One bit for each of the 256 possible keycodes: keycode 38 is bit 6 of byte 4.
    uint8_t keysDown[32] = {};
    // A window of another module: its messages go to the client, not to an owner.
    const OsX11Client* client = nullptr;
    void* clientParam = nullptr;
};

// A dialog holds its index into this array (m_record), so a freed slot stays in place until all of
// them are free.
TArray<DialogRec*> s_records{8};
TArray<uint32_t> s_free{8};
// The dialog window created last; 0 again once that window ends.
Window s_current;

// ---- The connection ------------------------------------------------------------------

Display* s_display;
bool s_displayTried;
// The value of DISPLAY at the last attempt. After a failure a new attempt is made only when the
// variable differs from it.
std::string s_triedName;
// -1 without the input extension, a value no extension's events carry.
int s_xiOpcode = -1;
Atom s_wmDelete, s_wmProtocols, s_netWmName, s_utf8, s_resourceManager;
int s_screenWidth = 0, s_screenHeight = 0;  // the root size last seen
GC s_gc;
unsigned int s_lastState;

// A request about a window that went away meanwhile is no reason to end the program
// (the library's own handler would).
int IgnoreError(Display*, XErrorEvent*) { return 0; }

// The display is gone (the X server ended or the connection broke): the windows and
// everything drawn for them went with it. The process ends at once with status 1,
// without running exit handlers over state that still names the lost connection
// (the library's own handler calls exit).
int DisplayLost(Display*) {
    _exit(1);
}

void OpenDisplay() {
    s_displayTried = true;
    const char* name = getenv("DISPLAY");
    s_triedName = name ? name : "";
    // Has to come before the open: Xlib gives a connection its lock only when threads are
    // initialised by then.
    XInitThreads();
    s_display = XOpenDisplay(nullptr);
    if (!s_display)
        return;
    // Both handlers hold for the whole process, so they also cover the separate connections opened
    // further down.
    XSetErrorHandler(IgnoreError);
    XSetIOErrorHandler(DisplayLost);
    s_wmDelete = XInternAtom(s_display, "WM_DELETE_WINDOW", False);
    s_wmProtocols = XInternAtom(s_display, "WM_PROTOCOLS", False);
    s_netWmName = XInternAtom(s_display, "_NET_WM_NAME", False);
    s_utf8 = XInternAtom(s_display, "UTF8_STRING", False);
    s_resourceManager = XInternAtom(s_display, "RESOURCE_MANAGER", False);
    int event, error;
    if (!XQueryExtension(s_display, "XInputExtension", &s_xiOpcode, &event, &error))
        s_xiOpcode = -1;
    // The DPI lives in the root window's resources; their change is the DPI change. A new
    // root size is the display change.
    XSelectInput(s_display, DefaultRootWindow(s_display), PropertyChangeMask | StructureNotifyMask);
    s_screenWidth = DisplayWidth(s_display, DefaultScreen(s_display));
    s_screenHeight = DisplayHeight(s_display, DefaultScreen(s_display));
    // Made for the root window, it also fits the dialogs, which take their depth from the root
    // (CopyFromParent).
    s_gc = XCreateGC(s_display, DefaultRootWindow(s_display), 0, nullptr);
}

DialogRec* RecOf(OsDialog* owner) {
    // A dialog without a record holds UINT32_MAX, which the range check turns away as well.
    if (!owner || owner->m_record >= s_records.Count())
        return nullptr;
    return s_records[owner->m_record];
}

DialogRec* RecOfWindow(Window w) {
    for (DialogRec* r : s_records)
        if (r->used && r->window == w)
            return r;
    return nullptr;
}

// Xft.dpi from the root window's resources (read afresh: the library's copy is the
// one from the time the connection opened); 96 without one.
uint32_t ReadDpi() {
    Display* d = OsX11Display();
    if (!d)
        return 96;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    uint32_t dpi = 96;
    if (XGetWindowProperty(d, DefaultRootWindow(d), s_resourceManager, 0, 1 << 16, False, XA_STRING, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
        // XGetWindowProperty puts a zero byte after the data it returns, so the string functions
        // can run over it.
        const char* text = reinterpret_cast<const char*>(data);
        for (const char* line = text; line && *line;) {
            // Only the start of a line matches, and the first match ends the search even when its
            // value is refused.
            if (!strncmp(line, "Xft.dpi:", 8)) {
                double value = strtod(line + 8, nullptr);
                // A value outside the range leaves 96; 143.6 becomes 144. The lower bound also
                // keeps the DPI from being 0, since it is divided by when positions and text
                // widths are scaled back.
                if (value >= 24 && value <= 960)
                    dpi = static_cast<uint32_t>(value + 0.5);
                break;
            }
            line = strchr(line, '\n');
            if (line)
                ++line;
        }
    }
    if (data)
        XFree(data);
    return dpi;
}

// From 96-DPI units to device pixels, rounded down: 11 at 144 DPI gives 16.
uint32_t Scale(uint32_t v, uint32_t dpi) { return v * dpi / 96; }
// The signed form, for rectangles that may start left of or above the window. It rounds towards
// zero: -3 at 144 DPI gives -4.
int32_t ScaleS(int32_t v, uint32_t dpi) { return v * static_cast<int32_t>(dpi) / 96; }

// The strike for the font at the window's present DPI. Null for an unknown index, and callers
// check for null before they measure or draw.
const OsFontStrike* StrikeOf(DialogRec* r, uint32_t font) {
    if (font >= r->fonts.Count())
        return nullptr;
    return OsFontFindStrike(Scale(r->fonts[font].height, r->dpi), r->fonts[font].style);
}

// Leaves the sizes at 0 and the pointers null, so it may be called twice and the next Paint
// allocates afresh.
void FreeBuffer(DialogRec* r) {
    if (r->image) {
        XDestroyImage(r->image);  // frees its data too
        r->image = nullptr;
    }
    free(r->bits);
    r->bits = nullptr;
    r->bufWidth = r->bufHeight = 0;
}

void ClientSize(DialogRec* r, uint32_t* w, uint32_t* h) {
    *w = Scale(r->width96, r->dpi);
    *h = Scale(r->height96, r->dpi);
}

// The position of the mask's lowest set bit: 0xFF0000 gives 16. An empty mask gives 0 instead of
// looping for ever.
int MaskShift(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// Fills the buffer with the face colour, lets the owner draw into it, converts it to the server's
// pixels and puts it on the window. Pixels are three bytes, lowest colour byte first, with the top
// row first. Nothing happens without a window or from inside the owner's own Paint.
void Paint(DialogRec* r) {
    Display* d = OsX11Display();
    if (r->painting || !r->window || !d)
        return;
    uint32_t cw, ch;
    ClientSize(r, &cw, &ch);
    // A client width of 401 gives a buffer width of 404; the extra columns and rows are drawn but
    // not shown.
    uint32_t bw = (cw + 3) & ~3u, bh = (ch + 3) & ~3u;
    // The buffers are kept between paints and replaced only when the rounded size changes, as
    // after a DPI change.
    if (bw != r->bufWidth || bh != r->bufHeight || !r->bits) {
        FreeBuffer(r);
        r->bits = static_cast<uint8_t*>(malloc(static_cast<size_t>(bw) * bh * 3));
        Visual* visual = DefaultVisual(d, DefaultScreen(d));
        char* data = static_cast<char*>(malloc(static_cast<size_t>(bw) * bh * 4));
        // The image takes over data, so XDestroyImage releases it. The 0 at the end lets Xlib work
        // out the bytes per line, which is why the copy below uses bytes_per_line.
        r->image = XCreateImage(d, visual, static_cast<unsigned>(DefaultDepth(d, DefaultScreen(d))), ZPixmap, 0, data,
                                bw, bh, 32, 0);
        r->bufWidth = bw;
        r->bufHeight = bh;
    }
    // Done for each paint, since the owner draws over a plain face and the last picture is still
    // in the buffer.
    for (size_t i = 0; i < static_cast<size_t>(bw) * bh; ++i) {
        r->bits[i * 3] = OS_DIALOG_FACE_COLOUR & 0xFF;
        r->bits[i * 3 + 1] = (OS_DIALOG_FACE_COLOUR >> 8) & 0xFF;
        r->bits[i * 3 + 2] = (OS_DIALOG_FACE_COLOUR >> 16) & 0xFF;
    }
    r->painting = true;
    if (r->owner)
        r->owner->Paint(r->bits, bw, bh);
    r->painting = false;
    XImage* img = r->image;
    if (!img)
        return;
    int rs = MaskShift(img->red_mask), gs = MaskShift(img->green_mask), bs = MaskShift(img->blue_mask);
    // Here the server's pixel has the buffer's byte order with a fourth byte added, so bytes are
    // copied straight over. Any other layout goes through the masks and XPutPixel, which is much
    // slower.
    bool fast = img->bits_per_pixel == 32 && img->red_mask == 0xFF0000 && img->green_mask == 0xFF00 &&
                img->blue_mask == 0xFF && img->byte_order == LSBFirst;
    for (uint32_t y = 0; y < bh; ++y) {
        const uint8_t* src = r->bits + static_cast<size_t>(y) * bw * 3;
        for (uint32_t x = 0; x < bw; ++x, src += 3) {
            if (fast) {
                uint8_t* dst = reinterpret_cast<uint8_t*>(img->data) + static_cast<size_t>(y) * img->bytes_per_line + x * 4;
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
                dst[3] = 0;
            } else {
                unsigned long px = (static_cast<unsigned long>(src[2]) << rs) |
                                   (static_cast<unsigned long>(src[1]) << gs) | (static_cast<unsigned long>(src[0]) << bs);
                XPutPixel(img, static_cast<int>(x), static_cast<int>(y), px);
            }
        }
    }
    // Sends the true client size, not the rounded buffer size.
    XPutImage(d, r->window, s_gc, img, 0, 0, 0, 0, cw, ch);
    // Shown when the paint returns (a dialog repaints only when something changed).
    XSync(d, False);
}

// Equal minimum and maximum sizes tell the window manager that the user may not resize the window.
void SetFixedSize(Display* d, Window w, uint32_t cw, uint32_t ch) {
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = hints->max_width = static_cast<int>(cw);
    hints->min_height = hints->max_height = static_cast<int>(ch);
    XSetWMNormalHints(d, w, hints);
    XFree(hints);
}

// Centre of the screen, kept inside it (a window larger than the screen at 0).
int CentreAxis(int screen, int size) {
    // A 600 pixel window on a 1920 pixel screen goes to 660; a 1000 pixel one on 800 would give
    // -100 and is put at 0.
    int v = (screen - size) / 2;
    if (v < 0)
        v = 0;
    if (v + size > screen && size <= screen)
        v = screen - size;
    return v;
}

// The one way out for window messages. A client gets the message as it is, in device pixels. For a
// dialog the DPI change is handled first, then the message is translated and the owner gets an
// input event in 96-DPI units.
void Deliver(DialogRec* r, const OsInputMsg& msg) {
    if (r->client) {
        r->client->message(r->clientParam, msg);
        return;
    }
    // The dialog's own handling first.
    if (msg.message == OS_MSG_DPICHANGED) {
        // The two halves hold one DPI for each axis; the smaller is used. DpiChanged puts the same
        // value in both.
        uint32_t dpi = std::min<uint32_t>(msg.wParam & 0xFFFF, (msg.wParam >> 16) & 0xFFFF);
        r->dpi = dpi;
        uint32_t cw, ch;
        ClientSize(r, &cw, &ch);
        Display* d = OsX11Display();
        if (d && r->window) {
            // The new limits go before the resize, because a window manager may hold the window to
            // the old fixed size.
            SetFixedSize(d, r->window, cw, ch);
            XResizeWindow(d, r->window, cw, ch);
        }
        Paint(r);
    }
    OsInputEvent event;
    // False for a message that makes no input event; the owner hears nothing of it.
    if (!OsInputTranslate(msg, &event))
        return;
    switch (event.type) {
    case OS_INPUT_EVENT_BUTTON_DOWN:
    case OS_INPUT_EVENT_BUTTON_UP:
    case OS_INPUT_EVENT_MOUSE_MOVE:
    case OS_INPUT_EVENT_WHEEL:
        // Undoes the DPI scaling, so the owner compares positions with its own layout: 300 at 144
        // DPI becomes 200.
        event.x = event.x * 96 / static_cast<int32_t>(r->dpi);
        event.y = event.y * 96 / static_cast<int32_t>(r->dpi);
        break;
    default: break;
    }
    if (r->owner)
        r->owner->Input(event);
}

// The program is active while one of its windows holds the keyboard focus. X tells of
// single windows only, so a focus leaving one of them asks the server where it went; a
// move between two of our windows keeps the program active.
bool s_appActive;

// Focus changes of the pointer or of keyboard grabs (a menu's) move nothing.
bool MovesAppFocus(const XFocusChangeEvent& e) {
    // NotifyInferior is a move between a window and its own child, so the focus stays within the
    // program.
    return e.detail != NotifyPointer && e.detail != NotifyInferior && e.mode != NotifyGrab && e.mode != NotifyUngrab;
}

// Asks the server which window has the focus and climbs from it through its parents until one of
// our windows or the root is met. This waits for the server's replies.
bool FocusIsOurs(Display* d) {
    if (!d)
        return false;
    Window focus;
    int revert;
    XGetInputFocus(d, &focus, &revert);
    // The focus may rest on a child of one of our windows.
    while (focus != None && focus != PointerRoot) {
        if (RecOfWindow(focus))
            return true;
        Window root, parent;
        Window* children = nullptr;
        unsigned int count;
        // The window may have ended since the question before; the focus then counts as not ours.
        if (!XQueryTree(d, focus, &root, &parent, &children, &count))
            return false;
        if (children)
            XFree(children);
        // A top-level window was reached and it is not one of ours.
        if (parent == root)
            return false;
        focus = parent;
    }
    return false;
}

// Every window of the program hears of the change, as it does elsewhere.
void SetAppActive(bool active) {
    if (active == s_appActive)
        return;
    // Set before the messages go out, so a focus change caused by a handler is compared with the
    // new state.
    s_appActive = active;
    TArray<Window> windows;
    for (const DialogRec* r : s_records)
        if (r->used && r->window)
            windows.AppendRun(&r->window, 1);
    // A handler may create or end windows: each is looked up again.
    for (Window w : windows)
        if (DialogRec* r = RecOfWindow(w))
            Deliver(r, OsInputMsg{w, OS_MSG_ACTIVATEAPP, active ? 1u : 0u, 0, 0});
}

// y in the upper and x in the lower 16 bits. Negative values keep their low 16 bits, so (-1, 5)
// gives 0x0005FFFF and the receiver must sign-extend each half.
intptr_t PackPoint(int x, int y) {
    return static_cast<intptr_t>((static_cast<uint32_t>(y & 0xFFFF) << 16) | (static_cast<uint32_t>(x) & 0xFFFF));
}

// Sends the key message and, for a press that makes a character without Alt, a character message
// after it.
void KeyEvent(DialogRec* r, XKeyEvent* e, bool press) {
    // X keycodes start at 8, so keycode 38 is position 30.
    uint32_t position = e->keycode >= 8 ? e->keycode - 8 : 0;
    // Read before the bit is updated, so the message can tell a fresh press from one of a key
    // already held.
    bool wasDown = (r->keysDown[e->keycode >> 3] >> (e->keycode & 7)) & 1;
    if (press)
        r->keysDown[e->keycode >> 3] |= static_cast<uint8_t>(1 << (e->keycode & 7));
    else
        r->keysDown[e->keycode >> 3] &= static_cast<uint8_t>(~(1 << (e->keycode & 7)));
    OsInputMsg msg = OsInputKeyMessage(r->window, position, press, (e->state & Mod1Mask) != 0, wasDown);
    Deliver(r, msg);
    bool alt = msg.message == OS_MSG_SYSKEYDOWN;
    uint32_t lParam = static_cast<uint32_t>(msg.lParam);
    if (!press)
        return;
    char text[8];
    KeySym sym = NoSymbol;
    // Called for the key symbol alone, with the modifiers applied; the text it writes is not used.
    XLookupString(e, text, sizeof text, &sym, nullptr);
    char16_t ch = OsX11KeysymToChar(sym);
    // The character message carries the key message's lParam, less the extended-key flag.
    if (ch && !alt)
        Deliver(r, OsInputMsg{r->window, OS_MSG_CHAR, ch, static_cast<intptr_t>(lParam & ~OS_KEY_EXTENDED), 0});
}

void ButtonEvent(DialogRec* r, XButtonEvent* e, bool press) {
    uint32_t b = e->button;
    // X reports each wheel notch as a press and release of button 4 (up) or 5 (down). Only the
    // press is sent on, so a notch counts once. The step sits in the upper half of wParam: -120
    // becomes 0xFF880000.
    if (b == 4 || b == 5) {
        if (press)
            Deliver(r, OsInputMsg{r->window, OS_MSG_MOUSEWHEEL,
                                  static_cast<uintptr_t>(static_cast<uint16_t>(b == 4 ? 120 : -120)) << 16,
                                  PackPoint(e->x, e->y), 0});
        return;
    }
    uint32_t down, up, dbl;
    uintptr_t wParam = 0;
    switch (b) {
    case 1: down = OS_MSG_LBUTTONDOWN; up = OS_MSG_LBUTTONUP; dbl = OS_MSG_LBUTTONDBLCLK; break;
    case 2: down = OS_MSG_MBUTTONDOWN; up = OS_MSG_MBUTTONUP; dbl = OS_MSG_MBUTTONDBLCLK; break;
    case 3: down = OS_MSG_RBUTTONDOWN; up = OS_MSG_RBUTTONUP; dbl = OS_MSG_RBUTTONDBLCLK; break;
    case 8:
    case 9:
        down = OS_MSG_XBUTTONDOWN;
        up = OS_MSG_XBUTTONUP;
        dbl = OS_MSG_XBUTTONDBLCLK;
        // Tells the two side buttons apart in the upper half of wParam: button 8 gives 1, button 9
        // gives 2.
        wParam = static_cast<uintptr_t>(b - 7) << 16;
        break;
    default: return;
    }
    uint32_t message = up;
    if (press) {
        // Four quick presses on one spot give down, double, down, double.
        bool isDouble = !r->lastWasDouble && r->lastButton == b && e->time - r->lastPressTime <= kDoubleClickMs &&
                        std::abs(e->x - r->lastX) <= kDoubleClickPixels && std::abs(e->y - r->lastY) <= kDoubleClickPixels;
        message = isDouble ? dbl : down;
        // Only presses are remembered; a release leaves the detection as it was.
        r->lastWasDouble = isDouble;
        r->lastButton = b;
        r->lastPressTime = e->time;
        r->lastX = e->x;
        r->lastY = e->y;
    }
    Deliver(r, OsInputMsg{r->window, message, wParam, PackPoint(e->x, e->y), 0});
}

// Runs for a change of any resource on the root window, so a dialog whose DPI is still the same
// hears nothing. 144 is packed as 0x00900090.
void DpiChanged() {
    uint32_t dpi = ReadDpi();
    for (DialogRec* r : s_records)
        if (r->used && r->window && r->dpi != dpi)
            Deliver(r, OsInputMsg{r->window, OS_MSG_DPICHANGED, dpi | (dpi << 16), 0, 0});
}

void DisplayChanged(int width, int height) {
    // The root window also reports changes that leave its size as it was; those are dropped.
    if (width == s_screenWidth && height == s_screenHeight)
        return;
    s_screenWidth = width;
    s_screenHeight = height;
    uintptr_t depth = static_cast<uintptr_t>(DefaultDepth(s_display, DefaultScreen(s_display)));
    for (DialogRec* r : s_records)
        if (r->used && r->window)
            Deliver(r, OsInputMsg{r->window, OS_MSG_DISPLAYCHANGE, depth, PackPoint(width, height), 0});
}

// Settles the shared state once a window is gone. The record itself stays in use until FreeRecord.
void WindowDestroyed(DialogRec* r) {
    if (s_current == r->window)
        s_current = 0;
    // Cleared before FocusIsOurs looks, so the ended window no longer counts as ours. The server's
    // later DestroyNotify then finds no record and is ignored.
    r->window = 0;
    r->timerPeriod = 0;
    // A window ending with the focus tells of no focus leaving it.
    if (s_appActive && !FocusIsOurs(s_display))
        SetAppActive(false);
}

// The window ops the input translation uses. Pointer capture is the server's own
// implicit grab while a button is held; a close destroys the window.
void SetCapture(OsWindowHandle) {}
void ReleaseCapture() {}
void DestroyX(OsWindowHandle window) {
    Display* d = OsX11Display();
    DialogRec* r = RecOfWindow(static_cast<Window>(window));
    // A record whose window has ended holds 0, so a lookup of 0 can find one; the last test
    // catches that.
    if (!d || !r || !r->window)
        return;
    // A client ends its own window; its record stays until OsX11DetachClient.
    if (r->client) {
        r->client->destroy(r->clientParam);
        return;
    }
    XDestroyWindow(d, r->window);
    XFlush(d);
    WindowDestroyed(r);
}
const OsInputWindowOps kWindowOps = {SetCapture, ReleaseCapture, DestroyX};

bool AnyWindow() {
    for (DialogRec* r : s_records)
        if (r->used && r->window)
            return true;
    return false;
}

// Delivers one due timer; true when one was.
bool RunDueTimer() {
    uint32_t now = ExeTimeGetTickMs();
    for (DialogRec* r : s_records) {
        if (!r->used || !r->window || !r->timerPeriod)
            continue;
        // The signed difference holds when the 32-bit tick count wraps: with the timer due at 5
        // and now at 0xFFFFFFFB it is -10, so not yet due.
        if (static_cast<int32_t>(now - r->timerDue) >= 0) {
            // Set before the handler runs, so the handler may stop or restart the timer. It counts
            // from now, so periods missed during a delay are not made up.
            r->timerDue = now + r->timerPeriod;
            Deliver(r, OsInputMsg{r->window, OS_MSG_TIMER, 1, 0, 0});
            return true;
        }
    }
    return false;
}

// The wait in the form poll takes: -1, without end, when no timer runs, and 0 when one is overdue.
int NextTimerWait() {
    int wait = -1;
    uint32_t now = ExeTimeGetTickMs();
    for (DialogRec* r : s_records) {
        if (!r->used || !r->window || !r->timerPeriod)
            continue;
        int32_t left = static_cast<int32_t>(r->timerDue - now);
        left = std::max(left, 0);
        if (wait < 0 || left < wait)
            wait = left;
    }
    return wait;
}

// Registers the finder during static initialisation, before main, so no window has to be created
// first.
const bool s_finderRegistered = [] {
    OsSetInstanceWindowFinder(OsWindowFindInstance);
    return true;
}();

}  // namespace

// ---- The connection ------------------------------------------------------------------

Display* OsX11Display() {
    // Without a display, a display named later (a server started since) is tried again.
    const char* name = getenv("DISPLAY");
    // Once open, the connection is kept, even when DISPLAY changes later.
    if (!s_displayTried || (!s_display && s_triedName != (name ? name : "")))
        OpenDisplay();
    return s_display;
}

int OsX11XiOpcode() { return s_xiOpcode; }
void OsX11NoteState(unsigned int state) { s_lastState = state; }
unsigned int OsX11LastState() { return s_lastState; }
bool OsX11IsOurWindow(Window window) { return RecOfWindow(window) != nullptr; }

// Sorts one event by where it belongs: raw motion first, then changes of the root window, then the
// window's record. An attached client sees its event before it is turned into messages.
void OsX11DispatchEvent(XEvent* e) {
    Display* d = OsX11Display();
    if (e->type == GenericEvent && e->xcookie.extension == s_xiOpcode) {
        if (XGetEventData(d, &e->xcookie)) {
            if (e->xcookie.evtype == XI_RawMotion)
                OsInputQueueRawMotion(static_cast<const XIRawEvent*>(e->xcookie.data));
            XFreeEventData(d, &e->xcookie);
        }
        return;
    }
    if (e->type == ConfigureNotify && e->xconfigure.window == DefaultRootWindow(d)) {
        DisplayChanged(e->xconfigure.width, e->xconfigure.height);
        return;
    }
    if (e->type == PropertyNotify && e->xproperty.window == DefaultRootWindow(d)) {
        if (e->xproperty.atom == s_resourceManager)
            DpiChanged();
        return;
    }
    DialogRec* r = RecOfWindow(e->xany.window);
    if (!r)
        return;
    // True means the client dealt with the event itself. Otherwise it goes through the switch
    // below, and the resulting messages reach the client through Deliver.
    if (r->client && r->client->event(r->clientParam, e))
        return;
    // Copied so that the messages made from one event name the same window, even if a handler ends
    // it in between and r->window becomes 0.
    Window w = r->window;
    switch (e->type) {
    case Expose:
        // Exposed areas come as a series with count running down to 0. The whole window is
        // painted, so once at the end is enough.
        if (e->xexpose.count == 0)
            Paint(r);
        break;
    case KeyPress:
    case KeyRelease:
        // Noted before the delivery, so a handler asking OsX11LastState gets this event's state. X
        // gives the modifiers and buttons as they were just before the event.
        OsX11NoteState(e->xkey.state);
        KeyEvent(r, &e->xkey, e->type == KeyPress);
        break;
    case ButtonPress:
    case ButtonRelease:
        OsX11NoteState(e->xbutton.state);
        ButtonEvent(r, &e->xbutton, e->type == ButtonPress);
        break;
    case MotionNotify:
        OsX11NoteState(e->xmotion.state);
        Deliver(r, OsInputMsg{w, OS_MSG_MOUSEMOVE, 0, PackPoint(e->xmotion.x, e->xmotion.y), 0});
        break;
    case LeaveNotify:
        // A normal leave is the pointer going out. One caused by a grab means the pointer was
        // taken away, which is told as a lost capture.
        if (e->xcrossing.mode == NotifyNormal)
            Deliver(r, OsInputMsg{w, OS_MSG_MOUSELEAVE, 0, 0, 0});
        else if (e->xcrossing.mode == NotifyGrab)
            Deliver(r, OsInputMsg{w, OS_MSG_CAPTURECHANGED, 0, 0, 0});
        break;
    case FocusIn:
        // The program becomes active before its window hears of the focus; on the way out the
        // order is reversed.
        if (MovesAppFocus(e->xfocus))
            SetAppActive(true);
        Deliver(r, OsInputMsg{w, OS_MSG_SETFOCUS, 0, 0, 0});
        Deliver(r, OsInputMsg{w, OS_MSG_ACTIVATE, 1, 0, 0});
        break;
    case FocusOut:
        // Keys released while another window has the focus are not reported here, and would
        // otherwise stay down.
        memset(r->keysDown, 0, sizeof r->keysDown);
        Deliver(r, OsInputMsg{w, OS_MSG_ACTIVATE, 0, 0, 0});
        Deliver(r, OsInputMsg{w, OS_MSG_KILLFOCUS, 0, 0, 0});
        if (MovesAppFocus(e->xfocus) && !FocusIsOurs(d))
            SetAppActive(false);
        break;
    case ClientMessage:
        // A close request from the window manager only becomes a message; the window lives on
        // until a handler destroys it.
        if (e->xclient.message_type == s_wmProtocols && static_cast<Atom>(e->xclient.data.l[0]) == s_wmDelete)
            Deliver(r, OsInputMsg{w, OS_MSG_CLOSE, 0, 0, 0});
        break;
    case DestroyNotify:
        // Reached when the window ended by some way other than DestroyX, which has already cleared
        // the record's window.
        if (e->xdestroywindow.window == r->window)
            WindowDestroyed(r);
        break;
    default: break;
    }
}

// The character for a key symbol, or 0, which KeyEvent takes as none. Latin-1 symbols equal their
// character codes; Unicode ones have 0x01000000 added, so 0x010020AC gives 0x20AC. Characters
// above 0xFFFF give 0.
char16_t OsX11KeysymToChar(KeySym sym) {
    if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF))
        return static_cast<char16_t>(sym);
    if (sym >= 0x01000100 && sym <= 0x0100FFFF)
        return static_cast<char16_t>(sym & 0xFFFF);
    switch (sym) {
    case 0xFF08: return 8;    // BackSpace
    case 0xFF09: return 9;    // Tab
    case 0xFF0D: return 13;   // Return
    case 0xFF1B: return 27;   // Escape
    case 0xFFFF: return 127;  // Delete
    default: return 0;
    }
}

// ---- Dialog windows ------------------------------------------------------------------

OsDialog::~OsDialog() {
    if (m_record != UINT32_MAX)
        OsDialogDestroy(this);
}

namespace {

// Takes the slot freed last, or appends a new one when none is free. The index is what the dialog
// must remember.
DialogRec* NewRecord(uint32_t* index) {
    DialogRec* r;
    if (s_free.Count()) {
        *index = s_free[s_free.Count() - 1];
        s_free.SetCount(s_free.Alloc(), s_free.Count() - 1);
        r = s_records[*index];
    } else {
        *index = s_records.Count();
        r = new DialogRec;
        s_records.Append(r);
    }
    r->used = true;
    return r;
}

// Gives the slot back. With the last used slot freed, all records are deleted, so the caller must
// not touch r afterwards.
void FreeRecord(DialogRec* r, uint32_t index) {
    r->used = false;
    r->owner = nullptr;
    r->client = nullptr;
    r->clientParam = nullptr;
    s_free.Append(index);
    if (s_free.Count() == s_records.Count()) {
        for (DialogRec* rec : s_records)
            delete rec;
        s_records.Release();
        s_free.Release();
    }
}

}  // namespace

uint32_t OsX11ReadDpi() { return ReadDpi(); }

// Registers a window the caller has already made. No owner is set, so the record gets no Idle
// calls and its messages go to the client.
void OsX11AttachClient(Window window, const OsX11Client* client, void* param) {
    OsInputSetWindowOps(&kWindowOps);
    uint32_t index;
    DialogRec* r = NewRecord(&index);
    r->window = window;
    r->dpi = ReadDpi();
    r->client = client;
    r->clientParam = param;
}

void OsX11DetachClient(Window window) {
    for (uint32_t index = 0; index < s_records.Count(); ++index) {
        DialogRec* r = s_records[index];
        // The client test keeps a dialog's window from being detached by this call.
        if (r->used && r->client && r->window == window) {
            WindowDestroyed(r);
            FreeRecord(r, index);
            return;
        }
    }
}

// Fails only without a display. The window is placed and sized in device pixels for the DPI of
// this moment; its first picture comes with the Expose event, so messages must be pumped.
bool OsDialogCreate(OsDialog* owner, const char16_t* title, uint32_t width, uint32_t height, bool systemMenu) {
    Display* d = OsX11Display();
    if (!d)
        return false;
    OsInputSetWindowOps(&kWindowOps);
    uint32_t index;
    DialogRec* r = NewRecord(&index);
    r->owner = owner;
    r->width96 = width;
    r->height96 = height;
    r->dpi = ReadDpi();
    owner->m_record = index;
    uint32_t cw, ch;
    ClientSize(r, &cw, &ch);
    int screen = DefaultScreen(d);
    int x = CentreAxis(DisplayWidth(d, screen), static_cast<int>(cw));
    int y = CentreAxis(DisplayHeight(d, screen), static_cast<int>(ch));
    XSetWindowAttributes attrs{};
    attrs.background_pixel = OS_DIALOG_FACE_COLOUR;
    attrs.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                       PointerMotionMask | LeaveWindowMask | FocusChangeMask | StructureNotifyMask;
    Window w = XCreateWindow(d, RootWindow(d, screen), x, y, cw, ch, 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWBackPixel | CWEventMask, &attrs);
    r->window = w;
    char name[512];
    OsStrToNarrow(name, sizeof name, title ? title : u"");
    // The title is stored in the older form and as UTF-8. OsWindowFindInstance compares the UTF-8
    // one first and then falls back to this.
    XStoreName(d, w, name);
    XChangeProperty(d, w, s_netWmName, s_utf8, 8, PropModeReplace, reinterpret_cast<unsigned char*>(name),
                    static_cast<int>(strlen(name)));
    XClassHint hint{const_cast<char*>(kClassName), const_cast<char*>(kClassName)};
    XSetClassHint(d, w, &hint);
    SetFixedSize(d, w, cw, ch);
    // Without the system menu there is no close box: the window manager offers no close.
    if (systemMenu)
        XSetWMProtocols(d, w, &s_wmDelete, 1);
    // Mapped after the title, class and size limits are set, since a window manager reads them
    // when the window appears.
    XMapRaised(d, w);
    XSync(d, False);
    s_current = w;
    return true;
}

// Ends the window but keeps the record, so fonts and DPI can still be asked for until
// OsDialogDestroy.
void OsDialogDestroyWindow(OsDialog* owner) {
    DialogRec* r = RecOf(owner);
    if (r && r->window)
        DestroyX(r->window);
}

void OsDialogDestroy(OsDialog* owner) {
    DialogRec* r = RecOf(owner);
    if (!r)
        return;
    OsDialogDestroyWindow(owner);
    FreeBuffer(r);
    r->fonts.Release();
    // A dialog must not be destroyed from inside its own Paint, which is still using the buffer.
    ASSERTMSG(!r->painting, "!data->memDc");
    uint32_t index = owner->m_record;
    // From here the other calls and the destructor treat the dialog as having no record, so a
    // second destroy does nothing.
    owner->m_record = UINT32_MAX;
    FreeRecord(r, index);
}

void OsDialogSetTimer(OsDialog* owner, uint32_t periodMs) {
    if (DialogRec* r = RecOf(owner)) {
        // At least 1, because 0 would mean no timer.
        r->timerPeriod = std::max<uint32_t>(periodMs, 1);
        r->timerDue = ExeTimeGetTickMs() + r->timerPeriod;
    }
}

void OsDialogKillTimer(OsDialog* owner) {
    if (DialogRec* r = RecOf(owner))
        r->timerPeriod = 0;
}

// One step of the message loop: a due timer, or else one X event, with the owners' Idle called
// when no event is queued. False means there is no display or no window left, so the loop should
// end.
bool OsDialogPumpMessages(bool wait) {
    Display* d = OsX11Display();
    if (!d || !AnyWindow())
        return false;
    if (RunDueTimer())
        return true;
    if (!XPending(d)) {
        // Walks by index and reads the count afresh, as an Idle call may create or end dialogs.
        for (uint32_t i = 0; i < s_records.Count(); ++i)
            if (s_records[i]->used && s_records[i]->window && s_records[i]->owner)
                s_records[i]->owner->Idle();
        if (!wait)
            return true;
        // XPending also sends the requests still queued, so drawing is not held back during the
        // wait.
        while (!XPending(d)) {
            pollfd fd{ConnectionNumber(d), POLLIN, 0};
            int timeout = NextTimerWait();
            // 0 means the wait timed out. An interrupted wait, or a timer not quite due, just goes
            // round again.
            if (poll(&fd, 1, timeout) == 0 && RunDueTimer())
                return true;
            if (!AnyWindow())
                return false;
        }
    }
    XEvent event;
    XNextEvent(d, &event);
    OsX11DispatchEvent(&event);
    return true;
}

// The dialog must have been created, since the font goes into its record. The index returned is
// good until the dialog is destroyed.
uint32_t OsDialogAddFont(OsDialog* owner, uint32_t height, bool bold, bool underline) {
    DialogRec* r = RecOf(owner);
    ASSERT(r);
    r->fonts.Append(FontRec{height, bold ? OS_FONT_STYLE_BOLD : OS_FONT_STYLE_REGULAR, underline});
    return r->fonts.Count() - 1;
}

uint32_t OsDialogAddFixedFont(OsDialog* owner, uint32_t height) {
    DialogRec* r = RecOf(owner);
    ASSERT(r);
    r->fonts.Append(FontRec{height, OS_FONT_STYLE_FIXED, false});
    return r->fonts.Count() - 1;
}

// In device pixels, unlike OsDialogGetTextWidth, which answers in 96-DPI units.
uint32_t OsDialogGetFontHeight(OsDialog* owner, uint32_t font) {
    DialogRec* r = RecOf(owner);
    if (!r || font >= r->fonts.Count())
        return 0;
    return Scale(r->fonts[font].height, r->dpi);
}

uint32_t OsDialogGetTextWidth(OsDialog* owner, uint32_t font, const char* text) {
    DialogRec* r = RecOf(owner);
    if (!r || !r->painting)
        return 0;
    const OsFontStrike* s = StrikeOf(r, font);
    if (!s)
        return 0;
    // Measured with the strike for the present DPI, then scaled back: 30 pixels at 144 DPI give
    // 20.
    return OsFontTextWidth(s, text, static_cast<uint32_t>(strlen(text))) * 96 / r->dpi;
}

bool OsDialogBreaksAnywhere(uint32_t codePageKind, uint32_t language) {
    return (codePageKind == 5 && language == 8) || (codePageKind == 2 && language == 1) ||
           (codePageKind == 3 && language == 6) || (codePageKind == 4 && language == 7);
}

// The system's code page is UTF-8, whose code-page kind is 0: fonts are of class 0 and
// text breaks at blanks.
constexpr uint32_t kCodePageKind = 0;

uint32_t OsDialogGetFontClass(OsDialog* owner, uint32_t font) {
    DialogRec* r = RecOf(owner);
    if (!r || font >= r->fonts.Count() || kCodePageKind == 0)
        return 0;
    uint32_t h = r->fonts[font].height;
    return h <= 11 ? 1 : h <= 17 ? 2 : 3;
}

// Draws one line of text for each call and sets *next to where the following line starts, so a
// caller draws a paragraph by calling again until *next is at the end. rect is left, top, right,
// bottom in 96-DPI units.
void OsDialogDrawText(OsDialog* owner, uint32_t font, uint32_t colour, const int32_t rect[4], uint32_t flags,
                      const char* text, const char** next) {
    // Set first, so that when nothing can be drawn *next still points at the start of the text.
    if (next)
        *next = text;
    DialogRec* r = RecOf(owner);
    const OsFontStrike* s = r ? StrikeOf(r, font) : nullptr;
    if (!r || !r->painting || !s || !text)
        return;
    int32_t left = ScaleS(rect[0], r->dpi), top = ScaleS(rect[1], r->dpi);
    int32_t right = ScaleS(rect[2], r->dpi), bottom = ScaleS(rect[3], r->dpi);
    const char* end = strchr(text, '\n');
    uint32_t bytes = end ? static_cast<uint32_t>(end - text) : static_cast<uint32_t>(strlen(text));
    int32_t boxWidth = right - left;
    uint32_t width = OsFontTextWidth(s, text, bytes);
    if ((flags & OS_TEXT_WRAP) && static_cast<int32_t>(width) > boxWidth) {
        // Cut after the last whole character that fits.
        uint32_t fit = 0, w = 0, first = 0;
        while (fit < bytes) {
            uint32_t step = 1;
            auto lead = static_cast<uint8_t>(text[fit]);
            // The lead byte tells the length in UTF-8, so a cut does not split the character: 0xC3
            // steps 2 bytes, 0xE2 steps 3.
            if (lead >= 0xE0)
                step = 3;
            else if (lead >= 0xC0)
                step = 2;
            // Keeps a sequence cut short by the end of the line from running past it.
            step = std::min(step, bytes - fit);
            uint32_t cw = OsFontTextWidth(s, text + fit, step);
            if (static_cast<int32_t>(w + cw) > boxWidth)
                break;
            w += cw;
            fit += step;
            if (!first)
                first = fit;
        }
        if (!OsDialogBreaksAnywhere(kCodePageKind, 0)) {
            // Goes back to the last blank, or stays at a blank right at the limit. With "hello
            // world" and room for 8 characters, fit goes from 8 back to 5 and "hello" is drawn. A
            // word with no blank before it is cut where the room ends.
            uint32_t blank = fit;
            while (blank > 0 && text[blank] != ' ')
                --blank;
            if (blank > 0)
                fit = blank;
        }
        bytes = fit;
        width = OsFontTextWidth(s, text, bytes);
    }
    int32_t x = left;
    // Right wins over centre when both flags are given, as bottom does over vertical centring
    // below.
    if (flags & OS_TEXT_RIGHT)
        x = right - static_cast<int32_t>(width);
    else if (flags & OS_TEXT_CENTER)
        x = left + (boxWidth - static_cast<int32_t>(width)) / 2;
    int32_t fontHeight = static_cast<int32_t>(Scale(r->fonts[font].height, r->dpi));
    int32_t y = top;
    if (flags & OS_TEXT_BOTTOM)
        y = bottom - fontHeight;
    else if ((flags & OS_TEXT_VCENTER) && bottom - top > fontHeight)
        y = top + (bottom - top - fontHeight) / 2;
    OsFontTarget target{r->bits, r->bufWidth, r->bufHeight, r->bufWidth * 3, left, top, right, bottom};
    // Wrapped text is clipped to the whole buffer instead of the rectangle, so lines below the
    // rectangle still show.
    if (flags & OS_TEXT_WRAP) {
        target.clipLeft = target.clipTop = 0;
        target.clipRight = static_cast<int32_t>(r->bufWidth);
        target.clipBottom = static_cast<int32_t>(r->bufHeight);
    }
    // The strike's ascent places the baseline in a cell of the font's height.
    int32_t baseline = y + fontHeight - (static_cast<int32_t>(s->lineHeight) - static_cast<int32_t>(s->ascent));
    OsFontDraw(target, s, x, baseline, text, bytes, colour, r->fonts[font].underline);
    // The blanks at the break are dropped, so the next line starts with a word. Only one newline
    // is taken: in "a\n\nb" the second call draws an empty line and the third draws "b".
    const char* p = text + bytes;
    while (*p == ' ')
        ++p;
    if (*p == '\n')
        ++p;
    if (next)
        *next = p;
}

void OsDialogRedraw(OsDialog* owner) {
    if (DialogRec* r = RecOf(owner))
        Paint(r);
}

OsWindowHandle OsDialogGetCurrentWindow() { return s_current; }

OsWindowHandle OsDialogGetWindow(OsDialog* owner) {
    DialogRec* r = RecOf(owner);
    return r ? r->window : 0;
}

uint32_t OsDialogGetDpi(OsDialog* owner) {
    DialogRec* r = RecOf(owner);
    return r ? r->dpi : 96;
}

// Both are 0 until the first Paint has made the buffer.
void OsDialogGetBufferSize(OsDialog* owner, uint32_t* width, uint32_t* height) {
    DialogRec* r = RecOf(owner);
    *width = r ? r->bufWidth : 0;
    *height = r ? r->bufHeight : 0;
}

// ---- Window operations ---------------------------------------------------------------

void OsWindowCenter(OsWindowHandle window) {
    Display* d = OsX11Display();
    if (!d || !window)
        return;
    Window root;
    int x, y;
    unsigned int w, h, border, depth;
    // The size is asked from the server, so the window need not have a record here.
    if (!XGetGeometry(d, static_cast<Window>(window), &root, &x, &y, &w, &h, &border, &depth))
        return;
    int screen = DefaultScreen(d);
    XMoveWindow(d, static_cast<Window>(window), CentreAxis(DisplayWidth(d, screen), static_cast<int>(w)),
                CentreAxis(DisplayHeight(d, screen), static_cast<int>(h)));
    XFlush(d);
}

bool OsWindowMinimize(OsWindowHandle window) {
    Display* d = OsX11Display();
    if (!d || !window)
        return false;
    XIconifyWindow(d, static_cast<Window>(window), DefaultScreen(d));
    XFlush(d);
    return true;
}

void OsWindowRestore(OsWindowHandle window) {
    Display* d = OsX11Display();
    if (!d || !window)
        return;
    // Brings back a minimised window and raises it as well.
    XMapRaised(d, static_cast<Window>(window));
    XFlush(d);
}

Coord2i OsGetScreenSize() {
    Display* d = OsX11Display();
    if (!d)
        return {0, 0};
    return {DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
}

// Read from the root window on each call, so it follows a change at once: 144 DPI gives 1.5.
float OsGetDpiScale() { return static_cast<float>(ReadDpi()) / 96.0f; }

bool OsWindowFindInstance(const char16_t* title) {
    // Another process's window: looked for on a connection of this call's own, since
    // the check runs before (and apart from) this process's windows.
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    char want[512];
    OsStrToNarrow(want, sizeof want, title);
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    bool found = false;
    Atom netName = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        // The server lists windows from the bottom up, so going backwards tries the topmost first.
        for (unsigned int i = count; i-- > 0 && !found;) {
            XClassHint hint{};
            if (!XGetClassHint(d, children[i], &hint))
                continue;
            bool ours = hint.res_class && !strncmp(hint.res_class, "Morvanta", 8);
            XFree(hint.res_name);
            XFree(hint.res_class);
            if (!ours)
                continue;
            Atom type;
            int format;
            unsigned long n, after;
            unsigned char* data = nullptr;
            bool same = false;
            // The length is compared too, so a title that merely starts with the wanted one does
            // not match.
            if (XGetWindowProperty(d, children[i], netName, 0, 256, False, utf8, &type, &format, &n, &after, &data) ==
                    Success &&
                data)
                same = !strncmp(reinterpret_cast<char*>(data), want, 255) && strlen(want) == n;
            if (data)
                XFree(data);
            if (!same) {
                char* name = nullptr;
                if (XFetchName(d, children[i], &name) && name) {
                    same = !strncmp(name, want, 255);
                    XFree(name);
                }
            }
            if (!same)
                continue;
            XWindowAttributes attrs;
            // Giving the focus to a window that is not viewable is an X error, and this may run
            // before OpenDisplay has installed the tolerant handler. A hidden match still counts
            // as found.
            if (XGetWindowAttributes(d, children[i], &attrs) && attrs.map_state == IsViewable) {
                XRaiseWindow(d, children[i]);
                XSetInputFocus(d, children[i], RevertToParent, CurrentTime);
            }
            found = true;
        }
        if (children)
            XFree(children);
    }
    // Closing also sends the raise and focus requests still queued.
    XCloseDisplay(d);
    return found;
}

// Goes through the windows marked as kept above others, takes that mark off and hides them.
void IoDropTopmostWindow() {
    // Called by the crash handling: the shared connection may be locked by the failing
    // thread, so a connection of its own does the work.
    if (!s_display || !s_records.Count())
        return;
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return;
    Atom wmState = XInternAtom(d, "_NET_WM_STATE", False), above = XInternAtom(d, "_NET_WM_STATE_ABOVE", False);
    for (DialogRec* r : s_records) {
        if (!r->used || !r->window)
            continue;
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        bool isAbove = false;
        if (XGetWindowProperty(d, r->window, wmState, 0, 64, False, XA_ATOM, &type, &format, &n, &after, &data) ==
                Success &&
            data) {
            // Xlib returns 32-bit property items as an array of unsigned long, 8 bytes each on a
            // 64-bit system, so they must be read in that type.
            const auto* atoms = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long i = 0; i < n; ++i)
                isAbove = isAbove || atoms[i] == above;
        }
        if (data)
            XFree(data);
        if (!isAbove)
            continue;
        // Tell a window manager, and clear the property for the unmapped window.
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = r->window;
        e.xclient.message_type = wmState;
        e.xclient.format = 32;
        e.xclient.data.l[0] = 0;  // remove
        e.xclient.data.l[1] = static_cast<long>(above);
        // A window manager listens on the root window for a change of state of a mapped window, so
        // the request goes there and not to the window itself.
        XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XDeleteProperty(d, r->window, wmState);
        XUnmapWindow(d, r->window);
    }
    // The requests above may still be queued; closing the connection sends them.
    XCloseDisplay(d);
}

// The X side of input translation: key state, the current layout's characters,
// mouse-look with a confined grab and XI2 raw motion, the message pump step, and the
// watchdog's key chord on a connection of its own.
#include "Base/Os/OsInput.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeThread.h"
#include "Base/Os/Linux/OsX11.h"
#include "Base/Os/OsFpu.h"
#include "Platform/Ime/ImeXim.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <mutex>

namespace {

// Key positions (X key code - 8) of the keys whose state is asked.
constexpr uint32_t POS_LEFT_CTRL = 29, POS_LEFT_SHIFT = 42, POS_RIGHT_SHIFT = 54, POS_LEFT_ALT = 56,
                   POS_SPACE = 57, POS_RIGHT_CTRL = 97, POS_RIGHT_ALT = 100, POS_RIGHT = 106, POS_D = 32,
                   POS_L = 38;

// savedX and savedY hold the pointer's root coordinates from before the look, and window is the
// one that grabbed the pointer. The blank cursor is made once and kept for later looks.
struct MouseLook {
    bool active = false;
    int savedX = 0, savedY = 0;
    Window window = 0;
    Cursor blank = 0;
    int screenWidth = 0, screenHeight = 0;
};
MouseLook s_look;

// XQueryKeymap fills 256 bits, one per X key code, lowest bit first. Position 29 is code 37, so
// its state is bit 5 of byte 4.
bool Held(const char keys[32], uint32_t position) {
    uint32_t code = position + 8;
    return (keys[code >> 3] >> (code & 7)) & 1;
}

// The zero bitmap serves as both shape and mask, so the cursor draws no pixel. The pixmap can be
// freed as soon as the cursor exists.
Cursor BlankCursor(Display* d, Window w) {
    if (s_look.blank)
        return s_look.blank;
    static const char zero[8] = {};
    Pixmap p = XCreateBitmapFromData(d, w, zero, 8, 8);
    XColor black{};
    s_look.blank = XCreatePixmapCursor(d, p, p, &black, &black, 0, 0);
    XFreePixmap(d, p);
    return s_look.blank;
}

// Raw events are selected on the root window. Passing an empty mask withdraws the selection, which
// is how mouse-look turns them off again.
void SelectRaw(Display* d, bool on) {
    if (OsX11XiOpcode() < 0)
        return;
    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    if (on)
        XISetMask(mask, XI_RawMotion);
    XIEventMask em{XIAllMasterDevices, sizeof mask, mask};
    XISelectEvents(d, DefaultRootWindow(d), &em, 1);
}

// The key chord of the watchdog reads the keyboard on its own connection: the
// watchdog thread must never wait for the window thread's use of the shared one.
std::mutex s_chordLock;
Display* s_chordDisplay;
bool s_chordTried;
std::string s_chordName;

bool WatchdogKeysHeld() {
    std::lock_guard<std::mutex> guard(s_chordLock);
    const char* name = getenv("DISPLAY");
    // The first call tries to open the connection. After a failure it tries again only once
    // DISPLAY has changed, so repeated polling does not keep contacting a server that is not
    // there. An open connection is kept even if DISPLAY changes.
    if (!s_chordTried || (!s_chordDisplay && s_chordName != (name ? name : ""))) {
        s_chordTried = true;
        s_chordName = name ? name : "";
        s_chordDisplay = XOpenDisplay(nullptr);
    }
    if (!s_chordDisplay)
        return false;
    char keys[32];
    XQueryKeymap(s_chordDisplay, keys);
    bool ctrl = Held(keys, POS_LEFT_CTRL) || Held(keys, POS_RIGHT_CTRL);
    bool alt = Held(keys, POS_LEFT_ALT) || Held(keys, POS_RIGHT_ALT);
    bool shift = Held(keys, POS_LEFT_SHIFT) || Held(keys, POS_RIGHT_SHIFT);
    return ctrl && alt && shift && Held(keys, POS_D) && Held(keys, POS_L);
}

// Registered with the watchdog by the static initialisers.
const bool s_chordRegistered = [] {
    // Xlib's locking has to be on before several threads use it, and the watchdog calls in from
    // its own thread.
    XInitThreads();
    ExeThreadSetKeysHeldProc(WatchdogKeysHeld);
    return true;
}();

}  // namespace

bool OsInputWatchdogKeysHeld() { return WatchdogKeysHeld(); }


// Asks the server for the keyboard's present state instead of relying on events already handled.
// For Alt, Ctrl and Shift either side counts; a key outside the switch is fatal.
bool OsInputIsKeyDown(uint32_t key) {
    uint32_t a, b;
    switch (key) {
    case OS_KEY_ALT: a = POS_LEFT_ALT; b = POS_RIGHT_ALT; break;
    case OS_KEY_CTRL: a = POS_LEFT_CTRL; b = POS_RIGHT_CTRL; break;
    case OS_KEY_SHIFT: a = POS_LEFT_SHIFT; b = POS_RIGHT_SHIFT; break;
    case OS_KEY_SPACE: a = b = POS_SPACE; break;
    case OS_KEY_RIGHT: a = b = POS_RIGHT; break;
    default: FATAL_SWITCH(key);
    }
    Display* d = OsX11Display();
    if (!d)
        return false;
    char keys[32];
    XQueryKeymap(d, keys);
    return Held(keys, a) || Held(keys, b);
}

bool OsInputIsKeyDownAsync(uint32_t key) {
    // Modifiers have a left and a right position, which the single-position lookup below cannot
    // express.
    if (key == OS_KEY_ALT || key == OS_KEY_CTRL || key == OS_KEY_SHIFT)
        return OsInputIsKeyDown(key);
    uint32_t vk;
    if (!OsKeyToVirtualKey(key, &vk))
        return false;
    // Print Screen shares its scan code with numeric *; the prefix tells it apart.
    uint32_t scan = (vk & ~OS_VK_EXTENDED) == OS_VK_SNAPSHOT ? (0x37 | OS_KEY_EXTENDED) : OsKeyUsVirtualKeyToScan(vk);
    uint32_t position = OsKeyPositionFromScan(scan);
    Display* d = OsX11Display();
    // Position 0 means the key has no known place on the keyboard, so it reads as not held.
    if (!position || !d)
        return false;
    char keys[32];
    XQueryKeymap(d, keys);
    return Held(keys, position);
}

bool OsInputIsShiftDown(uint32_t key) {
    if (key != OS_KEY_SHIFT)
        FATAL_SWITCH(key);
    return (OsX11LastState() & ShiftMask) != 0;
}

bool OsInputIsCapsLockOn(uint32_t key) {
    if (key != OS_KEY_CAPS_LOCK)
        FATAL_SWITCH(key);
    Display* d = OsX11Display();
    if (!d)
        return false;
    XkbStateRec state;
    if (XkbGetState(d, XkbUseCoreKbd, &state) != Success)
        return false;
    // The locked modifiers tell whether Caps Lock is switched on, not whether its key is being
    // pressed.
    return (state.locked_mods & LockMask) != 0;
}

char16_t OsInputKeyToChar(uint32_t key) {
    uint32_t vk;
    if (!OsKeyToVirtualKey(key, &vk))
        return 0;
    uint32_t scan = OsKeyUsVirtualKeyToScan(vk);
    uint32_t position = scan ? OsKeyPositionFromScan(scan) : 0;
    Display* d = OsX11Display();
    if (!position || !d)
        return 0;
    XkbStateRec state;
    int group = XkbGetState(d, XkbUseCoreKbd, &state) == Success ? state.group : 0;
    // Level 0 gives the character without Shift in the active layout group. If that group has no
    // symbol for the key, the first group is tried.
    KeySym sym = XkbKeycodeToKeysym(d, static_cast<KeyCode>(position + 8), group, 0);
    if (sym == NoSymbol)
        sym = XkbKeycodeToKeysym(d, static_cast<KeyCode>(position + 8), 0, 0);
    return OsX11KeysymToChar(sym);
}

// Queues a key-down for the window with the X focus, without involving the server's keyboard
// state; no key-up follows. Without a display the message carries window 0.
static void PressKey(uint32_t scan, uint32_t vk) {
    Display* d = OsX11Display();
    Window focus = 0;
    int revert;
    if (d)
        XGetInputFocus(d, &focus, &revert);
    OsInputQueuePush(OsInputMsg{focus, OS_MSG_KEYDOWN, vk, static_cast<intptr_t>(((scan & 0xFF) << 16) | OS_KEY_EXTENDED | 1), 0});
}

void OsInputPressPageDown() { PressKey(0x51, 0x22); }
void OsInputPressPageUp() { PressKey(0x49, 0x21); }

bool OsInputIsMouseLook() { return s_look.active; }

void OsInputRegisterRaw() {
    Display* d = OsX11Display();
    if (!d)
        return;
    s_look.screenWidth = DisplayWidth(d, DefaultScreen(d));
    s_look.screenHeight = DisplayHeight(d, DefaultScreen(d));
}

// Hides the pointer, confines it to the focused window and turns on raw motion. The look becomes
// active only after the grab succeeds, so a failed attempt needs no OsInputMouseLookEnd. A
// repeated call returns early and keeps the position saved by the first.
bool OsInputMouseLookBegin() {
    if (s_look.active)
        return true;
    Display* d = OsX11Display();
    if (!d)
        return false;
    Window focus;
    int revert;
    XGetInputFocus(d, &focus, &revert);
    // PointerRoot is a special focus value, not a window, so it is ruled out before asking whether
    // the window is ours.
    if (focus == None || focus == PointerRoot || !OsX11IsOurWindow(focus))
        return false;
    Window root, child;
    int wx, wy;
    unsigned int mask;
    if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &s_look.savedX, &s_look.savedY, &wx, &wy, &mask))
        return false;
    Cursor blank = BlankCursor(d, focus);
    if (XGrabPointer(d, focus, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                     GrabModeAsync, focus, blank, CurrentTime) != GrabSuccess)
        return false;
    XDefineCursor(d, focus, blank);
    SelectRaw(d, true);
    XSync(d, False);
    s_look.window = focus;
    s_look.active = true;
    return true;
}

void OsInputMouseLookEnd() {
    if (!s_look.active)
        return;
    Display* d = OsX11Display();
    // Cleared before the display check, so the look ends even when there is no connection left to
    // undo the grab on.
    s_look.active = false;
    if (!d)
        return;
    SelectRaw(d, false);
    XUngrabPointer(d, CurrentTime);
    // The warp must follow the ungrab: while the grab confines the pointer, it could not return to
    // a saved position outside the window.
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, s_look.savedX, s_look.savedY);
    XUndefineCursor(d, s_look.window);
    XSync(d, False);
}

// Raw motion during mouse-look becomes the private raw-movement message of the window
// that holds the look (relative devices only report deltas; absolute ones are scaled).
void OsInputQueueRawMotion(const XIRawEvent* raw) {
    if (!s_look.active)
        return;
    double dx = 0, dy = 0;
    const double* v = raw->raw_values;
    // raw_values is packed: it has an entry only for valuators whose mask bit is set, so v
    // advances only on those. If just bit 1 is set, the first value is dy. The mask length is in
    // bytes, hence the factor of 8.
    for (int i = 0; i < raw->valuators.mask_len * 8 && i < 2; ++i) {
        if (!XIMaskIsSet(raw->valuators.mask, i))
            continue;
        (i == 0 ? dx : dy) = *v++;
    }
    int32_t x = MathRoundToInt(static_cast<float>(dx));
    int32_t y = MathRoundToInt(static_cast<float>(dy));
    if (!x && !y)
        return;
    // y goes in the high 16 bits and x in the low 16. For x = -2 and y = 3 the result is
    // 0x0003FFFE; without the mask, the sign bits of x would overwrite y.
    OsInputQueuePush(OsInputMsg{s_look.window, OS_MSG_RAW_DELTA, 0,
                                static_cast<intptr_t>((static_cast<uint32_t>(y) << 16) | (static_cast<uint32_t>(x) & 0xFFFF)), 0});
}

// Handles at most one event per call and returns true if there was something to do, so a caller
// can repeat until false. A pending quit is reported ahead of waiting events.
bool OsInputPumpMessage(bool* quit) {
    *quit = false;
    if (OsInputTakeQuit()) {
        *quit = true;
        return true;
    }
    Display* d = OsX11Display();
    // XNextEvent blocks on an empty queue, so it is reached only when XPending reports an event.
    if (!d || !XPending(d))
        return false;
    XEvent event;
    XNextEvent(d, &event);
    // The input method sees each event first; one it consumes is not dispatched but still counts
    // as a step.
    if (ImeXimFilterEvent(&event))
        return true;
    // A handler may switch the x87 precision; the caller's setting comes back.
    uint32_t precision = OsGetFpuPrecision();
    OsX11DispatchEvent(&event);
    OsSetFpuPrecision(precision);
    return true;
}

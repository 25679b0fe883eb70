// Input translation: what the window system reports about a window becomes input
// events of the program's own.
// The window layer queues window messages (X events already cast in the message form
// below) as they arrive; the event layer later takes them out one by one, each
// translated into an OsInputEvent. Keys carry the program's own key codes, made from
// the key's position (its scan code) through the US layout, so a key keeps its US
// meaning whatever layout the user has; these codes are stored in key bindings.
// Policies:
// - The queue has no lock: it is filled and read on the thread that runs the windows.
// - Records nobody reads live at most two compactions.
// - The system keeps Alt+F4 and Alt+Enter: they give no key events.
#pragma once

#include "Base/Os/Assert.h"
#include "Base/Rtl/RtlMath.h"

#include <cstdint>

// A window of the window system (an X window id).
using OsWindowHandle = uintptr_t;

// Window messages, numbered as the program always numbered them.
inline constexpr uint32_t OS_MSG_MOVE = 0x0003;
inline constexpr uint32_t OS_MSG_SIZE = 0x0005;
inline constexpr uint32_t OS_MSG_ACTIVATE = 0x0006;
inline constexpr uint32_t OS_MSG_SETFOCUS = 0x0007;
inline constexpr uint32_t OS_MSG_KILLFOCUS = 0x0008;
inline constexpr uint32_t OS_MSG_CLOSE = 0x0010;
inline constexpr uint32_t OS_MSG_QUIT = 0x0012;
inline constexpr uint32_t OS_MSG_ACTIVATEAPP = 0x001C;
inline constexpr uint32_t OS_MSG_DISPLAYCHANGE = 0x007E;
inline constexpr uint32_t OS_MSG_INPUT = 0x00FF;
inline constexpr uint32_t OS_MSG_KEYDOWN = 0x0100;
inline constexpr uint32_t OS_MSG_KEYUP = 0x0101;
inline constexpr uint32_t OS_MSG_CHAR = 0x0102;
inline constexpr uint32_t OS_MSG_SYSKEYDOWN = 0x0104;
inline constexpr uint32_t OS_MSG_SYSKEYUP = 0x0105;
inline constexpr uint32_t OS_MSG_TIMER = 0x0113;
inline constexpr uint32_t OS_MSG_MOUSEMOVE = 0x0200;
inline constexpr uint32_t OS_MSG_LBUTTONDOWN = 0x0201;
inline constexpr uint32_t OS_MSG_LBUTTONUP = 0x0202;
inline constexpr uint32_t OS_MSG_LBUTTONDBLCLK = 0x0203;
inline constexpr uint32_t OS_MSG_RBUTTONDOWN = 0x0204;
inline constexpr uint32_t OS_MSG_RBUTTONUP = 0x0205;
inline constexpr uint32_t OS_MSG_RBUTTONDBLCLK = 0x0206;
inline constexpr uint32_t OS_MSG_MBUTTONDOWN = 0x0207;
inline constexpr uint32_t OS_MSG_MBUTTONUP = 0x0208;
inline constexpr uint32_t OS_MSG_MBUTTONDBLCLK = 0x0209;
inline constexpr uint32_t OS_MSG_MOUSEWHEEL = 0x020A;
inline constexpr uint32_t OS_MSG_XBUTTONDOWN = 0x020B;
inline constexpr uint32_t OS_MSG_XBUTTONUP = 0x020C;
inline constexpr uint32_t OS_MSG_XBUTTONDBLCLK = 0x020D;
inline constexpr uint32_t OS_MSG_CAPTURECHANGED = 0x0215;
inline constexpr uint32_t OS_MSG_DEVICECHANGE = 0x0219;
inline constexpr uint32_t OS_MSG_MOUSELEAVE = 0x02A3;
inline constexpr uint32_t OS_MSG_DPICHANGED = 0x02E0;
inline constexpr uint32_t OS_MSG_PRIVATE0 = 0x8000;
inline constexpr uint32_t OS_MSG_PRIVATE1 = 0x8001;
inline constexpr uint32_t OS_MSG_IME_CHAR = 0x8003;
inline constexpr uint32_t OS_MSG_RAW_DELTA = 0x800B;
// Key message lParam bits: scan code in 16..23, extended key, key was down before.
inline constexpr uint32_t OS_KEY_EXTENDED = 1u << 24;
inline constexpr uint32_t OS_KEY_REPEAT = 1u << 30;

// One queued window message. block: a heap block the input method attached (its
// record carries it on; a record dropped unread frees it).
struct OsInputMsg {
    OsWindowHandle window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    void* block;
};

enum : uint32_t {
    OS_INPUT_EVENT_CHAR = 0,
    OS_INPUT_EVENT_DEVICE_CHANGE = 1,
    OS_INPUT_EVENT_PRIVATE0 = 2,
    OS_INPUT_EVENT_PRIVATE1 = 3,
    OS_INPUT_EVENT_DPI = 4,
    OS_INPUT_EVENT_IME_CHAR = 8,
    OS_INPUT_EVENT_KEY_DOWN = 14,
    OS_INPUT_EVENT_KEY_UP = 15,
    OS_INPUT_EVENT_FOCUS_LOST = 16,
    OS_INPUT_EVENT_MOUSE_DELTA = 17,
    OS_INPUT_EVENT_BUTTON_DOWN = 18,
    OS_INPUT_EVENT_MOUSE_LEAVE = 19,
    OS_INPUT_EVENT_MOUSE_MOVE = 20,
    OS_INPUT_EVENT_BUTTON_UP = 21,
    OS_INPUT_EVENT_CAPTURE_LOST = 22,
    OS_INPUT_EVENT_WHEEL = 23,
    OS_INPUT_EVENT_MOVE = 24,
    OS_INPUT_EVENT_OSK_DISMISSED = 25,  // an input source's on-screen keyboard went away
    OS_INPUT_EVENT_APP_ACTIVATE = 26,
    OS_INPUT_EVENT_ACTIVATE = 27,
    OS_INPUT_EVENT_FOCUS_GAINED = 28,
    OS_INPUT_EVENT_SIZE = 29,
    OS_INPUT_EVENT_TIMER = 30,
    // Touch records come from input sources: value = touch index (0..31), x, y = client pixel
    // position, flag = the touch's flag word. A cancel ends every touch down.
    OS_INPUT_EVENT_TOUCH_DOWN = 31,
    OS_INPUT_EVENT_TOUCH_MOVE = 32,
    OS_INPUT_EVENT_TOUCH_UP = 33,
    OS_INPUT_EVENT_TOUCH_CANCEL = 34,
};

// One input event: type, position, value, flag (see the event types). Input-method
// records (Base/Os/Ime/Ime.h) use x, y, value, flag as their four words and may carry
// a heap block, which the consumer frees with MemFree.
struct OsInputEvent {
    uint32_t type;
    int32_t x;
    int32_t y;
    uint32_t value;
    uint32_t flag;
    void* block;
};

// Program key codes named by the modules that test for them.
inline constexpr uint32_t OS_KEY_ALT = 0;
inline constexpr uint32_t OS_KEY_CTRL = 1;
inline constexpr uint32_t OS_KEY_SHIFT = 2;
inline constexpr uint32_t OS_KEY_CAPS_LOCK = 5;
inline constexpr uint32_t OS_KEY_ESCAPE = 9;
inline constexpr uint32_t OS_KEY_PRINT_SCREEN = 16;
inline constexpr uint32_t OS_KEY_BACKSPACE = 18;
inline constexpr uint32_t OS_KEY_ENTER = 20;
inline constexpr uint32_t OS_KEY_SPACE = 21;
inline constexpr uint32_t OS_KEY_TAB = 22;
inline constexpr uint32_t OS_KEY_DOWN = 28;
inline constexpr uint32_t OS_KEY_LEFT = 29;
inline constexpr uint32_t OS_KEY_RIGHT = 30;
inline constexpr uint32_t OS_KEY_UP = 31;
inline constexpr uint32_t OS_KEY_F4 = 35;
inline constexpr uint32_t OS_KEY_NONE = 116;
// Virtual keys the translation names; bit 31 marks an extended key in the table.
inline constexpr uint32_t OS_VK_SNAPSHOT = 44;
inline constexpr uint32_t OS_VK_PROCESSKEY = 229;
inline constexpr uint32_t OS_VK_EXTENDED = 0x80000000u;

// Appends a window message (the window procedure's path); the answer is what the
// window procedure returns. A queued close is remembered as the pending destruction.
intptr_t OsInputQueueMessage(OsWindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Appends a record without marks (private messages), with the block it carries.
void OsInputQueuePush(const OsInputMsg& msg);
// Takes records until one translates into an event; false when the queue is empty.
bool OsInputGetEvent(OsInputEvent* event);
// Takes the next record; false when the queue is empty (which empties it).
bool OsInputDequeue(OsInputMsg* msg);
// Called once per frame: drops records nobody read within two calls.
void OsInputCompactQueue(OsWindowHandle window);
// Queued records not yet taken (tests and diagnostics).
uint32_t OsInputQueueCount();
// Forgets the queue (a posted quit too) and the mouse state (tests).
void OsInputReset();

// Translates one message; false when it gives no event.
bool OsInputTranslate(const OsInputMsg& msg, OsInputEvent* event);
// The key code of a key message (Print Screen, else scan code through the US layout).
uint32_t OsInputTranslateKey(const OsInputMsg& msg);

// Sorts the key table both ways (done on first use as well).
void OsKeyTableInit();
// Key code of a virtual key (bit 31 for extended keys); OS_KEY_NONE when absent.
uint32_t OsKeyFromVirtualKey(uint32_t virtualKey);
// The first virtual key with that key code; false when none.
bool OsKeyToVirtualKey(uint32_t key, uint32_t* virtualKey);
// The US layout: the virtual key of a scan code (0 when none) and the scan code of a
// virtual key, with OS_KEY_EXTENDED when the key is an extended one (0 when none).
uint32_t OsKeyUsScanToVirtualKey(uint32_t scan);
uint32_t OsKeyUsVirtualKeyToScan(uint32_t virtualKey);
// The scan code (with OS_KEY_EXTENDED) of a key position of the system's keyboard
// numbering (X key code - 8); 0 when it has none. And back (0 when none).
uint32_t OsKeyScanFromPosition(uint32_t position);
uint32_t OsKeyPositionFromScan(uint32_t scan);

// The key message of a press or release of the key at a position (X key code - 8),
// as the window layer queues it: alt makes it a system key, wasDown marks a repeat.
OsInputMsg OsInputKeyMessage(OsWindowHandle window, uint32_t position, bool press, bool alt, bool wasDown);
// The watchdog's key chord: Ctrl, Alt, Shift, D and L all held (read on a connection
// of its own); registered with the watchdog by the static initialisers.
bool OsInputWatchdogKeysHeld();

// Mouse-look: the cursor is hidden and held in the window and raw movement arrives
// as OS_INPUT_EVENT_MOUSE_DELTA. Begin answers true when active.
bool OsInputMouseLookBegin();
void OsInputMouseLookEnd();
bool OsInputIsMouseLook();
// Records the screen size and asks for raw mouse movement.
void OsInputRegisterRaw();
// The movement of an absolute pointer (0..65,535 across the screen) in pixels.
int32_t OsInputScaleAbsolute(int32_t units, int32_t screenPixels);

// Physical state of Alt, Ctrl, Shift, Space or Right.
bool OsInputIsKeyDown(uint32_t key);
// Physical state of any key code (false without a display).
bool OsInputIsKeyDownAsync(uint32_t key);
// Shift as of the last message taken; Caps Lock's toggle state.
bool OsInputIsShiftDown(uint32_t key);
bool OsInputIsCapsLockOn(uint32_t key);
// The character the key gives in the user's current layout; 0 when none.
char16_t OsInputKeyToChar(uint32_t key);
// A press (no release) of Page Down or Page Up, for the input method's candidate list.
void OsInputPressPageDown();
void OsInputPressPageUp();
// Takes one window-system event and hands it to its window; false when none waited.
// quit is set when the event asked the program to quit. The caller's floating-point
// precision is the same after it as before, whatever the window's handler set.
bool OsInputPumpMessage(bool* quit);
// Posts the quit message: the next OsInputPumpMessage takes it and sets quit.
void OsInputPostQuit();
// Takes the posted quit: true once per post (the pump's side).
bool OsInputTakeQuit();

// The focused edit box's side of the input method, handed on unchanged (Ime.h): its
// whole text (count with the terminator), its caret and selection, its text rectangle.
void OsImeSetText(const char16_t* text, uint32_t count);
void OsImeSetSelection(uint32_t cursor, uint32_t start, uint32_t end);
void OsImeSetTextRect(int32_t left, int32_t top, int32_t right, int32_t bottom);

// On-screen keyboards. A provider's operations, in slot order.
struct OsInputProvider;
using OsInputPostProc = void (*)(void* data, const OsInputEvent& event);
struct OsInputProviderOps {
    void (*pump)(OsInputProvider* provider, OsInputPostProc post, void* data);
    bool (*isActive)(OsInputProvider* provider);
    bool (*show)(OsInputProvider* provider, const int32_t rect[4]);
    void (*hide)(OsInputProvider* provider);
};
struct OsInputProvider {
    const OsInputProviderOps* ops;
};
// Calls every provider's pump, in list order.
void OsInputPumpProviders(OsInputPostProc post, void* data);
// Kept in descending priority; a new one goes after those of equal priority.
void OsInputRegisterProvider(OsInputProvider* provider, int32_t priority);
void OsInputUnregisterProvider(OsInputProvider* provider);
// The first active provider shows (hides) its keyboard; true when one showed it.
bool OsInputOskShow(const int32_t rect[4]);
void OsInputOskHide();

// There is no media-centre shell on this system: nothing to launch.
void OsLaunchMediaCenter();

// Two-float vectors for the raw-input scaling and the interface.
Coord2f Coord2fMultiply(Coord2f a, Coord2f b);
Coord2f Coord2fDivide(Coord2f a, Coord2f b);
Coord2i Coord2iRound(Coord2f a);

// The window-system side the translation needs (the window layer supplies it; without
// one, capture and destruction are only bookkeeping).
struct OsInputWindowOps {
    void (*setCapture)(OsWindowHandle window);
    void (*releaseCapture)();
    void (*destroyWindow)(OsWindowHandle window);
};
void OsInputSetWindowOps(const OsInputWindowOps* ops);

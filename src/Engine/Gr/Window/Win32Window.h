// The game window: the one top-level window every device back end draws into. The
// window object offers its back end a table of operations and reports moves, resizes,
// destruction, display changes and a few keys through the back end's callback. The
// close button never destroys the window: the close goes to the input queue only, and
// the input layer decides. When the last game window is destroyed the quit message is
// posted. Everything runs on the thread that pumps the window messages.
#pragma once

#include "Base/Os/OsInput.h"

#include <cstdint>

// Window rectangles in screen pixels.
struct GrWindowRect {
    int32_t left, top, right, bottom;
};

// Notifications to the back end: kind and two values.
enum : uint32_t {
    GR_WINDOW_NOTIFY_CREATED = 0,
    GR_WINDOW_NOTIFY_DESTROYED = 1,
    GR_WINDOW_NOTIFY_MOVED = 2,            // client origin x, y
    GR_WINDOW_NOTIFY_RESIZED = 3,          // client width, height
    GR_WINDOW_NOTIFY_DISPLAY_CHANGED = 4,
    GR_WINDOW_NOTIFY_FULLSCREEN = 5,       // maximise, or Alt+Enter while windowed
    GR_WINDOW_NOTIFY_WINDOWED = 6,         // Alt+Enter in full screen
    GR_WINDOW_NOTIFY_TAB = 7,              // shift held: 0 or 1
    GR_WINDOW_NOTIFY_SYSCHAR = 8,          // the character in the low byte
};
struct GrWindowNotify {
    uint32_t kind;
    int32_t a;
    int32_t b;
};

struct GrWindow;
using GrWindowCallback = void (*)(void* param, const GrWindowNotify& notify);

// Window styles of the set-mode operation.
enum : uint32_t {
    GR_WINDOW_STYLE_FRAMED = 0,
    GR_WINDOW_STYLE_BORDERLESS_WORK = 1,  // over the monitor's work area
    GR_WINDOW_STYLE_BORDERLESS_FULL = 2,  // over the whole monitor
};

// The operations, in table order. Modes are the device modes (0 full screen, 1 hidden,
// 2 windowed).
struct GrWindowOps {
    // Removes the custom cursor and destroys the window; the object is freed inside.
    void (*Destroy)(GrWindow* window);
    OsWindowHandle (*Handle)(GrWindow* window);
    // The monitor (screen) the window is on, never 0.
    uintptr_t (*Monitor)(GrWindow* window);
    bool (*IsMinimized)(GrWindow* window);
    // Full screen: {0, 0, full-screen size}; else the client area in screen pixels.
    GrWindowRect (*ClientRect)(GrWindow* window);
    // The desired rectangle fitted to the window's monitor (Win32WindowFitRect).
    GrWindowRect (*FitRect)(GrWindow* window, const GrWindowRect& desired, bool corner);
    void (*SetFullScreenSize)(GrWindow* window, uint32_t width, uint32_t height);
    void (*SetMode)(GrWindow* window, uint32_t mode, uint32_t style, OsWindowHandle parent);
    // Windowed framed top-level windows take client-area values.
    void (*Move)(GrWindow* window, int32_t x, int32_t y, int32_t width, int32_t height);
    void (*SetTitle)(GrWindow* window, const char* title);
    void (*Show)(GrWindow* window);
    void (*ClearCursor)(GrWindow* window);
    // 32 x 32 colour pixels of format 0 (ARGB 8888) or 5 (RGB 565) with a 32 x 32 alpha
    // plane; other formats leave the window without a custom cursor.
    void (*SetCursor)(GrWindow* window, uint32_t format, const void* colour, const uint8_t* alpha, int32_t hotX,
                      int32_t hotY);
};

struct GrWindow {
    const GrWindowOps* ops;
};

// Makes the window, windowed over the work area; null without a display. flags bit 0:
// the window leaves the pointer's cursor alone.
GrWindow* Win32WindowCreate(const char* title, uint32_t flags, GrWindowCallback callback, void* callbackParam);
// Game windows not hidden.
uint32_t Win32WindowGetLiveCount();

// Where a window goes on a monitor (a pure rule): style 1 takes the work area, style 2
// the monitor; style 0 limits D's size to the work area (less the top margin m) and
// either puts it at the work area's corner or keeps D's position clamped so that the
// title stays reachable.
struct GrWindowFitInput {
    uint32_t style;
    int32_t topMargin;        // 0 for a child window
    bool hasMonitor;
    GrWindowRect monitor;     // the monitor's rectangle
    GrWindowRect work;        // the monitor's work area
    GrWindowRect systemWork;  // the system's work area
};
GrWindowRect Win32WindowFitRect(const GrWindowFitInput& in, const GrWindowRect& desired, bool corner);

// The cursor's 32 x 32 transparency mask from its alpha plane: one bit per pixel, most
// significant bit first, 4 bytes per row, set where alpha is below 128 (transparent).
void Win32WindowCursorMask(const uint8_t alpha[32 * 32], uint8_t mask[128]);

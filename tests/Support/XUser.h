// A user at the private X server's dialog windows: a thread that waits for the next
// dialog to show and settle, remembers its pixels, then clicks, types or closes it.
#pragma once

#include "Support/XTypes.h"

#include <cstdint>
#include <functional>
#include <thread>

// The first mapped dialog window under parent (0 when none shows).
Window TestXFindDialog(Display* d, Window parent);
// A hash of the window's pixels; 0 while it is not painted (one colour all over).
uint32_t TestXWindowHash(Display* d, Window w);

// The user: waits (up to 20 s) for a dialog to show with the same pixels twice in a
// row, remembers them, then acts on it.
class CUser {
public:
    explicit CUser(std::function<void(Window)> act);
    ~CUser();
    // Waits for the user to be done; the pixels it saw (0: no dialog showed).
    uint32_t Wait();

private:
    std::thread m_thread;
    uint32_t m_hash = 0;
};

// Asks the window to close as a window manager's close box does.
void CloseBox(Window w);
// Clicks the left button at a point of the window's client area.
void Click(Window w, int x, int y);
// Types the key at a position (X key code - 8) into the window.
void Key(Window w, uint32_t position);

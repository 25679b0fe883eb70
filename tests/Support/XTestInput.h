// Helpers for window tests on the private X server: a connection of the test's own,
// XTest key and pointer input, the root window's DPI resource, and a loop that pumps
// the dialog windows until a condition holds (bounded by a generous deadline, since the
// server answers on its own time).
#pragma once

#include "Support/XTypes.h"

#include <cstdint>
#include <functional>

// The test's own connection (opened on first use, after TestStartXServer).
Display* TestXDisplay();
// Sets (dpi != 0) or removes the root window's Xft.dpi resource.
void TestXSetDpi(uint32_t dpi);
// Presses or releases the key at a position (X key code - 8).
void TestXKey(uint32_t position, bool press);
// Moves the pointer to a place on the screen; presses or releases a button.
void TestXMove(int x, int y);
void TestXButton(uint32_t button, bool press);
// Releases every button and key the test pressed and has not released (after a test that
// stopped between the two).
void TestXReleaseHeld();
// Gives the window the keyboard focus.
void TestXFocus(Window window);
// Where a window's client area is on the screen, and its size.
void TestXGeometry(Window window, int* x, int* y, uint32_t* width, uint32_t* height);
// Pumps the dialog windows (without waiting) until done() holds; false when it did
// not within the deadline.
bool TestXPumpUntil(const std::function<bool()>& done);

// Test tools: finds a window by its X class, as a window manager would see it.
#pragma once

#include <X11/Xlib.h>

// The first viewable window below parent (depth first) whose class is wanted; 0 if none.
Window XFindWindowByClass(Display* d, Window parent, const char* wanted);

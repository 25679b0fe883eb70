// The two X types the window-test helpers take, declared exactly as Xlib declares them, so
// that a test which drives the private X server only through the helpers does not bring in
// Xlib and its macros (None, Status, True, Bool...), which would reach every source after
// it in a batch of the test build. A test that calls Xlib itself includes <X11/Xlib.h>.
#pragma once

struct _XDisplay;
typedef struct _XDisplay Display;
typedef unsigned long Window;

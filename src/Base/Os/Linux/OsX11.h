// The process's connection to the X server, shared by the window layer and the input
// translation. Opened on first use (thread support first, so the key test of other
// threads may share the library); without a display every caller degrades: no window,
// no key state.
#pragma once

#include "Base/Os/OsInput.h"

#include <X11/Xlib.h>

// The shared connection; null when there is no display.
Display* OsX11Display();
// The X input extension's opcode, or -1 when it is missing.
int OsX11XiOpcode();
// Hands one X event to the window it belongs to (the window layer's dispatch).
void OsX11DispatchEvent(XEvent* event);
// Records the modifier state an event carried (the message-time key state).
void OsX11NoteState(unsigned int state);
unsigned int OsX11LastState();
// True when the window is one of ours (a dialog window or the game window).
bool OsX11IsOurWindow(Window window);
// The character of a key symbol (Latin-1 and Unicode symbols, and the control keys);
// 0 for none.
char16_t OsX11KeysymToChar(KeySym sym);

// A window of another module (the game window) whose X events the window layer casts as
// window messages like a dialog's. event sees every X event of the window first and
// answers true when it took it; message receives the cast messages; destroy is the
// input layer's destruction of the window (after a close).
struct OsX11Client {
    bool (*event)(void* param, XEvent* event);
    void (*message)(void* param, const OsInputMsg& msg);
    void (*destroy)(void* param);
};
void OsX11AttachClient(Window window, const OsX11Client* client, void* param);
void OsX11DetachClient(Window window);
// The display's DPI: Xft.dpi, else 96.
uint32_t OsX11ReadDpi();

// The X input-method back end of the composition side: an input method server (XIM)
// composes on the spot and reports the text through pre-edit callbacks; committed text
// is the result; the server draws its own candidate window (the "system draws it"
// case, so no candidate records come from here).
// Policies:
// - Without a display, without a server, or without on-the-spot pre-editing the null
//   back end is chosen instead: the game runs as without an input method.
// - The window layer hands every X event to ImeXimFilterEvent first and, for key
//   presses it keeps, asks ImeXimLookup for committed text.
#pragma once

#include "Base/Os/Ime/Ime.h"

// The XIM back end when an input method server offers on-the-spot pre-editing, else
// the null back end. Call before ImeInitialize (and pass it to ImeSetBackend).
const ImeBackendOps* ImeXimChooseBackend();
// True when the XIM back end was chosen and its server is open.
bool ImeXimIsOpen();
// Closes the server connection (after ImeShutdown).
void ImeXimClose();
// Hands an X event (an XEvent*) to the input method; true when it consumed it.
bool ImeXimFilterEvent(void* xevent);
// For a key press (an XKeyEvent*) the input method did not consume: true when it gave
// committed text, which is queued as the composition's result.
bool ImeXimLookup(void* xkeyEvent);

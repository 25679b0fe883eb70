// The root frame "Root": creates the game frame, follows the passage between the pre-game
// and the game (the pre-game per-frame services run on the root's render-start message
// only outside the game; the leave step runs when a game is left), and keeps the text
// size in step with the screen; it opens web links after the player confirms them. It
// runs the chat client's life: the log opens with a play session, shows whispers at once
// only in a game, takes every chat line shown and ends with the root; membership changes
// refresh the chat edit line's channels. It gives the message boxes their icons. Its keys,
// menus, window buttons and timers come later.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

uintptr_t UiRootProc(const FrameMsgHdr* hdr, void* data, void* result);
// Whether the pre-game per-frame services run (the root is registered for them).
bool UiRootPreGameServicesOn();

// The game view, screen 6 of the game frame (CONTROL_GAME_VIEW) while the player is in a
// map. The view, camera and HUD come later: for now it is an empty full-screen frame whose
// create data is the map load's connect flags.
#pragma once

#include "Engine/Frame/FrApi.h"

uintptr_t GmViewProc(const FrameMsgHdr* hdr, void* data, void* result);

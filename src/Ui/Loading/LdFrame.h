// The loading screen, screen 0 of the game frame while the client travels to a map. Its
// picture, progress bar and texts come later: for now it is an empty full-screen frame.
// Create data: the travel record (UiMsgMissionTravel); control message 84 when the game
// has been entered.
#pragma once

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t LD_MSG_GAME_ENTERED = 84;

uintptr_t LdFrameProc(const FrameMsgHdr* hdr, void* data, void* result);

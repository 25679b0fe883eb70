// The assist button beside a player row: shown while the player has called a target, it
// carries a mark on the latest caller's button with the key bound to the assist action
// (drawn only when its name has one or two characters); the row selects the called target
// when it is pressed.
#pragma once

#include "Engine/Frame/FrApi.h"

enum : uint32_t {
    PT_ASSIST_MSG_GET_SIDE = 95,      // result: uintptr_t, 1 right of the row
    PT_ASSIST_MSG_SET_SIDE = 96,      // data: 1 right of the row
    PT_ASSIST_MSG_SET_LATEST = 97,    // data: 1 for the latest caller
    PT_ASSIST_MSG_GET_IMAGE = 98,     // result: uintptr_t, the image shown (latest << 1 | right)
};
// The key action whose key the latest caller's button shows.
inline constexpr uint32_t PT_ASSIST_KEY_ACTION = 159;

uintptr_t PtAssistButtonProc(const FrameMsgHdr* hdr, void* data, void* result);
// Whether a key text is drawn on a button: only on the latest caller's, one or two characters.
bool PtAssistShowsKeyText(bool latest, const char16_t* keyText);

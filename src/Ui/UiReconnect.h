// The reconnect dialog, screens 9 and 10 of the game frame: asks whether to go back into
// a game still running for the character. Its buttons and countdown come later: for now it
// is an empty dialog frame; it raises 7 (reconnect) or 8 (give
// up).
#pragma once

#include "Engine/Frame/FrApi.h"

// Create data: {countdown (non-zero: with one), coded message text}.
struct UiReconnectParam {
    uint32_t countdown;
    const char16_t* text;
};

uintptr_t UiReconnectProc(const FrameMsgHdr* hdr, void* data, void* result);

// The reconnect dialog, screens 9 and 10 of the game frame: asks whether to go back into
// a game still running for the character. Its buttons and countdown come later: for now it
// is an empty dialog frame that keeps what it was opened with; it raises 7 (reconnect) or
// 8 (give up).
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Create data (required): {countdown (non-zero: with one), coded message text}.
struct UiReconnectParam {
    uint32_t countdown;
    const char16_t* text;
};

uintptr_t UiReconnectProc(const FrameMsgHdr* hdr, void* data, void* result);
// What the dialog was opened with (the text is the dialog's copy); false for another frame.
bool UiReconnectGetParam(FrameId frameId, uint32_t* countdown, const char16_t** text);

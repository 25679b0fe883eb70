// The reconnect dialog "DlgReconnect", screens 9 and 10 of the game frame: asks whether to
// go back into a game still running for the character. With the countdown "BtnYes" stays
// disabled for three seconds while "TxtTimer" counts down. It raises 7 ("BtnYes") or 8
// ("BtnNo", data 0) to its parent.
// The seconds counter here also serves other windows' timers.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Create data (required): {countdown (non-zero: with one), coded message text}.
struct UiReconnectParam {
    uint32_t countdown;
    const char16_t* text;
};

// Child codes of the dialog.
enum : int32_t {
    UI_RECONNECT_ICON = 0,
    UI_RECONNECT_MESSAGE = 1,
    UI_RECONNECT_TIMER = 2,
    UI_RECONNECT_YES = 3,
    UI_RECONNECT_NO = 4,
};
// Notifications to the parent.
enum : uint32_t {
    UI_RECONNECT_NOTIFY_YES = 7,
    UI_RECONNECT_NOTIFY_NO = 8,
};

uintptr_t UiReconnectProc(const FrameMsgHdr* hdr, void* data, void* result);
// What the dialog was opened with (the text is the dialog's copy); false for another frame.
bool UiReconnectGetParam(FrameId frameId, uint32_t* countdown, const char16_t** text);

// A seconds counter: negative while counting down.
struct UiTimer {
    float value;
};
void UiTimerSet(UiTimer* timer, int32_t seconds);
// Adds dt; changed tells whether the whole second moved.
void UiTimerAdvance(UiTimer* timer, float dt, bool* changed);
int32_t UiTimerGetSeconds(const UiTimer& timer);
// Coded text 1130 with the magnitude's minutes and seconds as two-digit literals.
const char16_t* UiTimerGetText(const UiTimer& timer);

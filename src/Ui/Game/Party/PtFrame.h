// The party window: the own party as the game view's HUD child. Its one content child
// depends on where the player is: the formation panel in an outpost, the own party's roster
// in a game map, the observer panel while watching. The window follows the party's changes
// (title with size and maximum, its own size) and turns the selected target into an
// invitation or a removal after the player confirms (notification 10 to the game view,
// which answers with control message 85).
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    PT_FRAME_CHILD_ROSTER = 0,
    PT_FRAME_CHILD_FORMATION = 1,
    PT_FRAME_CHILD_OBSERVE = 2,
};

// Control messages of the window.
enum : uint32_t {
    PT_FRAME_MSG_ACT_ON_TARGET = 84,
    PT_FRAME_MSG_CONFIRMED = 85,  // data: const PtConfirmedAction*
    PT_FRAME_MSG_PLACEMENT = 86,  // result: uintptr_t
    PT_FRAME_MSG_ENTER = 87,
    PT_FRAME_MSG_SHOW_PARTY = 88,
    PT_FRAME_MSG_BUSY = 89,
};

// Notifications to the game view.
enum : uint32_t {
    PT_FRAME_NOTIFY_CLOSE = 7,
    PT_FRAME_NOTIFY_SWITCH = 8,
    PT_FRAME_NOTIFY_PROMPT = 9,
    PT_FRAME_NOTIFY_CONFIRM = 10,  // data: const PtConfirmRequest*
};

// Action kinds of a confirmation.
inline constexpr uint32_t PT_ACTION_INVITE = 1;
inline constexpr uint32_t PT_ACTION_REMOVE = 2;

// What the player confirms: coded texts of the question and the two buttons, then the
// action that the game view sends back when the player agrees.
struct PtConfirmRequest {
    const char16_t* message;
    const char16_t* confirmLabel;
    const char16_t* cancelLabel;
    uint32_t kind;
    uint32_t memberType;
    uint32_t value;
};
struct PtConfirmedAction {
    uint32_t kind;
    uint32_t memberType;
    uint32_t value;
};

uintptr_t PtFrameProc(const FrameMsgHdr* hdr, void* data, void* result);
// Sizes the window to its content (also used by the minion window).
void PtResizeWindow(FrameId frameId);

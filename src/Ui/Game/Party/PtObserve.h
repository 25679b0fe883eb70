// The observer panel of the party window (watching a game): a switch with a button per team
// of the observed game and one that asks for the observed parties overview, and below it
// the roster of the chosen team's party. Choosing a team shows its party (notification 7,
// on which the party window retints itself and rewrites its title).
// Policies: the teams come from the server; a game without a team shows the switch's
// overview button alone and no roster, a token without a team gets no button (both logged).
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    PT_OBSERVE_CHILD_SWITCH = 0,
    PT_OBSERVE_CHILD_VIEW = 1,
};

// Control messages of the panel.
enum : uint32_t {
    PT_OBSERVE_MSG_ROSTER_HEIGHT = 84,  // result: float, the roster part's measured height
    PT_OBSERVE_MSG_SHOW_PARTY = 85,     // data: const PtObserveRecord*
};

// Notifications of the panel (and of the switch, which it passes on).
enum : uint32_t {
    PT_OBSERVE_NOTIFY_PARTY = 7,     // data: the party shown, as a word
    PT_OBSERVE_NOTIFY_OVERVIEW = 8,  // data: PtObserveRecord*
    PT_OBSERVE_NOTIFY_RESIZE = 9,
};

// The overview button's record: its rectangle in the switch's coordinates and the party
// then current. The same record, sent back, selects its party.
struct PtObserveRecord {
    float left, top, right, bottom;
    uint32_t party;
};

uintptr_t PtObserveProc(const FrameMsgHdr* hdr, void* data, void* result);

// ---- The switch -------------------------------------------------------------------------

// Children: one button per team (code team + 1) in the teams' order, then the overview
// button (code 0).
inline constexpr int32_t PT_OBSERVE_SWITCH_CHILD_OVERVIEW = 0;
inline constexpr float PT_OBSERVE_BUTTON_SIDE = 24;

enum : uint32_t {
    PT_OBSERVE_SWITCH_MSG_GET_PARTY = 84,  // result: uintptr_t, the current party
    PT_OBSERVE_SWITCH_MSG_SELECT = 85,     // data: const PtObserveRecord*
};

uintptr_t PtObserveSwitchProc(const FrameMsgHdr* hdr, void* data, void* result);
// The measured size of the switch's row of buttons (count with the overview button) within
// an offered width.
Coord2f PtObserveSwitchMeasure(uint32_t buttons, float width);

// ---- The buttons ------------------------------------------------------------------------

enum : uint32_t {
    PT_OBSERVE_BUTTON_MSG_SET_TEAM = 95,  // data: the team, as a word
    PT_OBSERVE_BUTTON_MSG_GET_LOOK = 96,  // result: PtObserveButtonLook
};
// What a team button's look was made of: the colour id and the material's layers (0 none).
struct PtObserveButtonLook {
    uint32_t colorId;
    uint32_t layers;
};

uintptr_t PtObserveButtonProc(const FrameMsgHdr* hdr, void* data, void* result);

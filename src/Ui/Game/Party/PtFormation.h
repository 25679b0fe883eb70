// The formation panel of the party window in an outpost. For now it holds only the own
// party's roster (with the sent invitations) in a scroll view; the invite area, the party
// buttons, the received invitations and the mission row come with it.
#pragma once

#include "Engine/Frame/FrApi.h"

// Control messages of the panel.
enum : uint32_t {
    PT_FORMATION_MSG_PLACEMENT = 84,  // result: uintptr_t placement code
    PT_FORMATION_MSG_TO_ROSTER = 85,  // data: const PtForward*, forwarded to the roster
    PT_FORMATION_MSG_ROSTER_HEIGHT = 86,  // result: float, the height of the roster part
    PT_FORMATION_MSG_ENTER = 87,
    PT_FORMATION_MSG_BUSY = 88,
};
// A control message for the panel's roster.
struct PtForward {
    uint32_t msgId;
    void* data;
};

uintptr_t PtFormationProc(const FrameMsgHdr* hdr, void* data, void* result);

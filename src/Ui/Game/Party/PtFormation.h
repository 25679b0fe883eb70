// The formation panel of the party window in an outpost: the own party's roster with its
// sent invitations under an invite area (a name field and an invite button that invites the
// typed name, else the selected target), the buttons that remove the selected member, leave
// the party and open the party search, the received invitations, the mission mode row, and
// the button that enters the mission (on battle outposts it switches the leader mode).
// Policies:
// - Requests go through the party and character clients; their answers come back as UI
//   messages. Two pending bits keep the enter button disabled until an answer (a notice, a
//   lock change, a request result or the enter list) or the window's busy message clears
//   them; an invite press within a second of the last accepted one is ignored.
// - A request result without a text shows no box (logged).
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Child codes of the panel and of its invite area.
enum : int32_t {
    PT_FORMATION_CHILD_ENTER = 0,
    PT_FORMATION_CHILD_REMOVE = 1,
    PT_FORMATION_CHILD_LEAVE = 2,
    PT_FORMATION_CHILD_SEARCH = 4,
    PT_FORMATION_CHILD_DIVIDER = 6,
    PT_FORMATION_CHILD_MODE_ROW = 7,
    PT_FORMATION_CHILD_INVITE_AREA = 8,
    PT_FORMATION_CHILD_JOIN = 9,
    PT_FORMATION_CHILD_RESULT_BOX = 10,
    PT_FORMATION_CHILD_SIZE_BOX = 11,
};
enum : int32_t {
    PT_INVITE_CHILD_VIEW = 0,
    PT_INVITE_CHILD_BUTTON = 1,
    PT_INVITE_CHILD_NAME = 2,
};

// Control messages of the panel.
enum : uint32_t {
    PT_FORMATION_MSG_PLACEMENT = 84,      // result: uintptr_t placement code
    PT_FORMATION_MSG_TO_ROSTER = 85,      // data: const PtForward*, forwarded to the roster
    PT_FORMATION_MSG_ROSTER_HEIGHT = 86,  // result: float, the height of the part that shrinks
    PT_FORMATION_MSG_ENTER = 87,          // data: const PtEnterMission*
    PT_FORMATION_MSG_BUSY = 88,           // data: the flag as a word
    PT_FORMATION_MSG_GET_PENDING = 89,    // result: uintptr_t, the pending bits
};
// A control message for the panel's roster.
struct PtForward {
    uint32_t msgId;
    void* data;
};
// A mission to enter by its map id (below MISSIONS) and parameter.
struct PtEnterMission {
    uint32_t mapId;
    uint32_t parameter;
};

// Pending bits of the panel.
inline constexpr uint32_t PT_FORMATION_PENDING_BUSY = 0x1;
inline constexpr uint32_t PT_FORMATION_PENDING_LEADER = 0x2;

uintptr_t PtFormationProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t PtInviteProc(const FrameMsgHdr* hdr, void* data, void* result);

// The millisecond clock of the invite throttle (null: the tick clock).
void PtFormationSetClock(uint32_t (*nowMs)());

// The party roster: the lists of one party's members (players with their heroes inside
// their rows, henchmen, pets, other team agents) and, in an outpost, its invitations. Rows
// come and go only with the party client's UI messages and stay in the order they came;
// the roster keeps one selection and tells its parent when it changes and when its first
// counted row came or its last went. Create parameter: pointer to the party index word
// (0 = the own party).
#pragma once

#include "Engine/Frame/FrApi.h"

// Roster styles (the low 15 bits are passed on to the rows).
inline constexpr uint32_t ROSTER_STYLE_MARKED_ONLY = 0x1000;
inline constexpr uint32_t ROSTER_STYLE_COMPACT = 0x2000;
inline constexpr uint32_t ROSTER_STYLE_TEAM_HEADER_DIM = 0x4000;
inline constexpr uint32_t ROSTER_STYLE_INCOMING_INVITES_ONLY = 0x8000;
inline constexpr uint32_t ROSTER_STYLE_TEAM_HEADER = 0x10000;

enum : int32_t {
    PT_ROSTER_CHILD_PLAYERS = 0,
    PT_ROSTER_CHILD_HENCHMEN = 1,
    PT_ROSTER_CHILD_INVITES_IN = 2,
    PT_ROSTER_CHILD_PETS = 3,
    PT_ROSTER_CHILD_AGENTS = 4,
    PT_ROSTER_CHILD_INVITES_OUT = 5,
    PT_ROSTER_CHILD_AGENTS_HEADER = 7,
    PT_ROSTER_CHILD_PETS_HEADER = 8,
    PT_ROSTER_CHILD_TEAM_HEADER = 9,
};

enum : uint32_t {
    PT_ROSTER_MSG_GET_PARTY = 84,      // result: uintptr_t, the party index shown
    PT_ROSTER_MSG_GET_SELECTION = 85,  // result: PtSelection
    PT_ROSTER_MSG_GET_CHANGED = 86,    // result: uintptr_t, whether a list changed since last asked
};

uintptr_t PtRosterProc(const FrameMsgHdr* hdr, void* data, void* result);

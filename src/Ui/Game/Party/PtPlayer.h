// The player row of a party roster: the player's member bar, the rows of the player's
// heroes (at most seven, packed, numbered by their place), and around them the assist
// button that shows the player's called target and, on the own row in an outpost, the
// flag menu and the add-hero control. Clicks on the bar or a hero bar ask the roster to
// change its selection; the roster's selection marks the bar or the hero's bar.
// Create parameter: the UI message that announced the player ({party, entry}).
// An eighth hero of one player is left out with a log line: a row holds seven.
#pragma once

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t PT_PLAYER_HEROES = 7;
// Child codes of a player row.
enum : int32_t {
    PT_PLAYER_CHILD_BAR = 0,
    PT_PLAYER_CHILD_FLAG_MENU = 1,
    PT_PLAYER_CHILD_ASSIST = 2,
    PT_PLAYER_CHILD_HERO_ADD = 3,
    PT_PLAYER_CHILD_HERO_FIRST = 4,  // + the hero agent id
};

uintptr_t PtPlayerProc(const FrameMsgHdr* hdr, void* data, void* result);

// The battle guide: on the two battle outpost kinds (map kinds 4 and 15) the party leader
// picks the battle the party enters from a list of the battles the party client offers,
// sorted by type, with a name field for the battles that need a name and buttons to enter,
// to cancel and to show a battle's tournament. Closing the guide switches the leader mode
// off. The last chosen battle type and the names typed per map kind live in the game-UI
// context, so the guide opens where the player left it.
// Policies: a battle whose type has no text for the map kind (or a type above 10) shows
// text 3 and sorts as type 6, with a log line; a battle of slot 0 is not listed.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    PT_BATTLE_CHILD_ACTION = 0,
    PT_BATTLE_CHILD_CANCEL = 1,
    PT_BATTLE_CHILD_TOURNAMENT = 2,
    PT_BATTLE_CHILD_CONFIRM = 3,
    PT_BATTLE_CHILD_NAME = 4,
    PT_BATTLE_CHILD_LIST = 5,
    PT_BATTLE_CHILD_LABEL = 6,
};
// The type remembered when nothing was chosen.
inline constexpr uint32_t PT_BATTLE_TYPE_NONE = 11;

// The floating dialog's content (form "PartyBattle").
uintptr_t PartyBattleProc(const FrameMsgHdr* hdr, void* data, void* result);
// A row of the battle list (create parameter: the battle id as a word).
uintptr_t PtBattleGuideEntryProc(const FrameMsgHdr* hdr, void* data, void* result);
// Where a battle type sorts (lower first): 6, 7, 0, 1, 3, 2, 5, 4; others as 6.
uint32_t PtBattleGuideSortCode(uint32_t type);
// The battle list's sort handler: true when row a goes after row b.
bool PtBattleGuideCompare(FrameId a, FrameId b);
// The row icon a battle row shows (0..3).
uint32_t PtBattleGuideRowIcon(FrameId row);

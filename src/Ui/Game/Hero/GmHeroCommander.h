// Hero commander slots: which of the player's own heroes is commanded from which of the seven
// agent commander windows (floating dialogs 0..6), and the number each hero carries in its
// commander's title (its place among the player's own heroes in the party, from 1).
// Policies:
// - The state lives in the game-UI context, so a map change keeps every hero in its slot
//   while the windows are rebuilt. A hero keeps its slot while it stays in the party; a new
//   hero takes the lowest free slot, so slot order and roster order may differ.
// - Heroes and owners come from the server through the party client: more own heroes than
//   slots, a hero the party does not hold or a hero without a pool record is logged and
//   skipped, never fatal. A null cursor is a caller's error and fatal.
// - Interactive thread only.
#pragma once

#include <cstdint>

#include "Ui/Game/GmContext.h"

inline constexpr uint32_t GM_HERO_COMMANDER_SLOTS = 7;

// The entry of a hero, null when it has none.
GmHeroCommanderEntry* GmHeroCommanderFind(uint32_t hero);
// The hero's entry, made in the lowest free slot when missing (null and logged when every
// slot is taken or the hero id is 0).
GmHeroCommanderEntry* GmHeroCommanderGetOrCreate(uint32_t hero);
// A hero record of the own player changed: the hero's roster index from the party (null and
// logged when the party holds no such own hero).
GmHeroCommanderEntry* GmHeroCommanderAssignRosterIndex(uint32_t hero);
// The entry of the hero in a slot (null for a free slot or one above 6).
GmHeroCommanderEntry* GmHeroCommanderGetBySlot(uint32_t slot);
// The next occupied slot's entry from *cursor on (null at the end); *cursor moves one past it.
GmHeroCommanderEntry* GmHeroCommanderEnum(uint32_t* cursor);
// The party was set: heroes gone free their slots, the own heroes take theirs and are
// numbered; the commander of every slot whose window was left open is asked to open.
void GmHeroCommanderRefreshAll();
// A hero of the own player left: its slot is freed and the heroes behind it renumbered.
void GmHeroCommanderRemove(uint32_t hero);

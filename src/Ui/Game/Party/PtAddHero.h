// The add-hero list of the own player row in an outpost: a drop list of the pool's heroes
// that are not in the party, grouped by primary profession 1..10 after a first "add a hero"
// entry; choosing one asks the character client to bring it into the party. The list hides
// itself when the party is full or the active heroes reached their limit.
#pragma once

#include "Engine/Frame/FrApi.h"

inline constexpr int32_t PT_ADD_HERO_CHILD_LIST = 0;
// The most heroes a player has active at once.
inline constexpr uint32_t PT_ADD_HERO_MAX_ACTIVE = 7;

uintptr_t PtHeroAddProc(const FrameMsgHdr* hdr, void* data, void* result);

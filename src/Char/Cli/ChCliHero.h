// Heroes, pets and the players' member lists. The hero block mirrors the account's hero
// pool (sorted by hero id) and the heroes active in the map (sorted by agent id) with their
// AI mode, command point, target and the looks a hero borrows from the player; the pet
// table mirrors the animal companions in the map; a member list (inside a player record)
// holds the players linked to that player.
// Policies: the server's messages fill all three; an unknown or duplicate id is logged at
// severity 2 with the operation's text and changes nothing (an activation of a hero
// missing from the pool too). Every change is broadcast to the interface with a record
// valid only during the call.
#pragma once

#include "Char/Cli/ChCliContext.h"

#include <cstdint>

// ---- Hero block -------------------------------------------------------------------------

// Adds a hero to the pool (messages 114 and 115); the owner name is kept only with an
// owner slot, at most 19 characters. Null looks, dyes or name stand for zeros.
void HeroDataAdd(uint32_t hero, uint32_t level, const uint32_t values[CHAR_HERO_VALUES], uint32_t disabled,
                 uint32_t ownerSlot, const uint32_t* looks, const uint32_t* dyes, const char16_t* ownerName);
void HeroActivate(uint32_t hero, uint32_t agent, uint32_t inventoryId, uint32_t aiMode);
void HeroDeactivate(uint32_t agent);
// HeroDeactivate without a word when the agent is not an active hero (the agent is gone).
void HeroForgetAgent(uint32_t agent);
void HeroDisable(uint32_t hero);
void HeroEnable(uint32_t hero);
void HeroSetValue4(uint32_t hero, uint32_t value);
// For an active hero only; silent otherwise.
void HeroSetAiMode(uint32_t agent, uint32_t mode);
void HeroSetTarget(uint32_t agent, uint32_t target);
void CommandMoveToPoint(uint32_t agent, const AgentPoint& point);
// The level of an active hero's pool record; no UI message.
void HeroSetLevel(uint32_t agent, uint32_t level);
// Lends the player's looks to a pool hero (owner slot non-zero) or takes them back (0).
void HeroSetLooks(uint32_t hero, uint32_t ownerSlot);
// The offered heroes of message 119: entries of {hero, value 1, value 3, value 4, flag}
// words become level-20 records posted with the message's leading value; the pool stays.
void HeroOffer(uint32_t value, uint32_t count, const uint32_t (*entries)[5]);
// Next active or pool record after *iterator (which advances); null at the end.
const CharHeroActive* CharCliHeroEnumActive(uint32_t* iterator);
const CharHeroData* CharCliHeroEnumPool(uint32_t* iterator);
const CharHeroActive* CharCliHeroFindAgent(uint32_t agent);
const CharHeroData* CharCliHeroGetData(uint32_t hero);
// How many heroes are active in the map, and how many the pool holds.
uint32_t CharCliHeroGetActiveCount();
uint32_t CharCliHeroGetPoolCount();
// The pool record of the hero that agent is (null when no active hero is that agent).
const CharHeroData* CharCliHeroFindPool(uint32_t agent);
bool CharCliHeroIsDisabled(uint32_t hero);
void HeroClearAll();

// ---- Pets -------------------------------------------------------------------------------

void PetAdd(uint32_t agent, uint32_t owner, const char16_t* name, uint32_t value1, uint32_t value2, uint32_t aiMode);
void PetRemove(uint32_t agent);
// PetRemove without a word when absent (the agent is gone).
void PetForgetAgent(uint32_t agent);
void PetRename(uint32_t agent, const char16_t* name);
void PetSetAiMode(uint32_t agent, uint32_t mode);
void PetSetTarget(uint32_t agent, uint32_t target);
// A copy of the pet's record (its name borrowed); false when absent.
bool CharCliPetGet(uint32_t agent, CharPet* record);
// The next record after *iterator (which advances); false at the end.
bool PetEnum(uint32_t* iterator, CharPet* record);
void PetClearAll();

// ---- Member lists -----------------------------------------------------------------------

// Appends a player (no duplicate check).
void MemberListAdd(CharPlayer* list, uint32_t playerId);
// Removes the first occurrence; the last id takes its place.
void MemberListRemove(CharPlayer* list, uint32_t playerId);
// Stores the owner and value, then posts one link message per member.
void MemberListSetOwner(CharPlayer* list, uint32_t playerId, uint32_t value);

// ---- UI message records -----------------------------------------------------------------

struct CharUiHeroPoint {
    uint32_t agent;
    AgentPoint point;
};
struct CharUiOfferedHeroes {
    const CharHeroData* heroes;
    uint32_t count;
    uint32_t value;
};
struct CharUiPetValue {
    uint32_t agent;
    uint32_t value;  // AI mode or target
};

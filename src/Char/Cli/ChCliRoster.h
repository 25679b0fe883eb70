// The character roster: one record per player (indexed by player id), per monster class
// (by class index) and per character agent (by agent id), all grown on demand with zeroed
// records; the display list {agent, team token, class} and the henchman list, both sorted
// by agent id; the account name record; the agents' professions. On top of it, the
// allegiance of a character towards the player and the skill-target rules.
// Policies: getters that take a player id or a class id hold the program's own contract
// (a base bit in a player id, an unknown base or an index beyond a count is fatal); the
// message targets (CharCliMsg*) are the boundary for the server's ids: they refuse what
// would break those contracts, with one log line, before changing anything. Lookups of
// absent players, agents or names answer 0 or null.
#pragma once

#include "Char/Cli/ChCliContext.h"

#include <cstdint>

// Neighbours the roster and the rules consult: the party, mission-team, hero and pet
// modules. A null entry answers "none"; the program's own table answers heroes and pets
// from the module's stores.
struct ChCliOps {
    bool (*partyHasPlayer)(uint32_t party, uint32_t playerId);
    bool (*partyHasAgent)(uint32_t party, uint32_t agent);
    // The party of the skip-th mission team of a token (false when none); the party's team
    // agents gain or lose an agent.
    bool (*teamFromToken)(uint32_t teamToken, uint32_t skip, uint32_t* partyId);
    void (*partyTeamAddAgent)(uint32_t partyId, uint32_t agent);
    void (*partyTeamRemoveAgent)(uint32_t partyId, uint32_t agent);
    // The hero id of an active hero agent (0 none); the owner agent of a pet (0 none).
    uint32_t (*heroFindAgent)(uint32_t agent);
    uint32_t (*petGetOwner)(uint32_t agent);
    // Runs step(argument) after the character actions queued for the agent in its view (at
    // once when null).
    void (*callAfterActions)(uint32_t agent, void (*step)(void* argument), void* argument);
};
const ChCliOps* ChCliGetOps();
// Replaces the table (null restores the program's own).
void ChCliSetOps(const ChCliOps* ops);

inline constexpr uint32_t CHAR_TEAM_TOKEN_ANIM = 0x616e696d;  // 'anim'

// Class-record flags read by the rules and the character objects.
inline constexpr uint32_t CHAR_CLASS_FLAG_COMPOSITE = 0x4;
inline constexpr uint32_t CHAR_CLASS_FLAG_8 = 0x8;
inline constexpr uint32_t CHAR_CLASS_FLAG_10 = 0x10;
inline constexpr uint32_t CHAR_CLASS_FLAG_20 = 0x20;
inline constexpr uint32_t CHAR_CLASS_FLAG_100 = 0x100;
inline constexpr uint32_t CHAR_CLASS_FLAG_200 = 0x200;
inline constexpr uint32_t CHAR_CLASS_FLAG_1000 = 0x1000;
inline constexpr uint32_t CHAR_CLASS_FLAG_4000 = 0x4000;
inline constexpr uint32_t CHAR_CLASS_FLAG_NO_SELECT = 0x10000;

inline constexpr uint32_t CHAR_PROFESSION_NONE = 11;
inline constexpr uint32_t CHAR_TEXT_PLAYER_NAME = 2729;
inline constexpr uint32_t CHAR_TEXT_UNKNOWN_AGENT = 3;

// ---- Getters ----------------------------------------------------------------------

uint32_t CharCliAgentGetControlled();
uint32_t CharCliPlayerGetAgent(uint32_t playerId);
uint32_t* CharCliPlayerGetData(uint32_t playerId);
// Whether the player's own character was made for player-versus-player play (false before
// its record arrived).
bool CharCliIsPvpCharacter();
const char16_t* CharCliPlayerGetName(uint32_t playerId);
const char16_t* CharCliPlayerGetSecondName(uint32_t playerId);
const char16_t* CharCliPlayerLookupPlainName(uint32_t playerId);
// The first player id from 1 upward whose plain name is text exactly; 0 when none.
uint32_t CharCliPlayerFindByName(const char16_t* text);
uint32_t CharCliPlayerGetTitle(uint32_t playerId);
// The member list of the player this one is linked to (null without a link).
const CharPlayer* CharCliPlayerGetLinkedList(uint32_t playerId);
// The class record (8 words) of a monster class or a player id.
uint32_t* CharCliGetClassRecord(uint32_t classId);
uint32_t* CharCliAgentGetClassRecord(uint32_t agent);
uint32_t* CharCliAgentGetBaseClassRecord(uint32_t agent);
// The agent's display name as a coded text.
const char16_t* CharCliAgentGetName(uint32_t agent);
uint32_t CharCliAgentGetModelParams(uint32_t agent);
uint32_t CharCliAgentGetLevel(uint32_t agent);
// The equipment word for a view slot 0..8.
uint32_t CharCliAgentGetEquipment(uint32_t agent, uint32_t viewSlot);
// The carried bundle in equipment slot 0 (item type 6), else 0.
uint32_t CharCliAgentGetAttachedId(uint32_t agent);
uint32_t CharCliGetOwnAttachedId();
bool CharCliCharacterEnumCompositeData(uint32_t agent, uint32_t* iterator, uint32_t* compositeId);
uint32_t CharCliAgentGetCompositeBase(uint32_t agent);
uint32_t CharCliAgentGetCompositePartFile(uint32_t agent, uint32_t part);
uint32_t CharCliAgentGetCompositePartDye(uint32_t agent, uint32_t part);
bool CharCliAgentIsDisplayed(uint32_t agent);
const CharMonsterClass* CharCliDisplayGetClass(uint32_t agent);
// The next henchman after *iterator (which advances); 0 at the end.
uint32_t CharCliHenchmanEnum(uint32_t* iterator);
const CharAcctNameData* CharCliGetAcctNameData();
const char16_t* CharCliGetOwnName();
float* CharCliGetOwnDirection(float vector[2]);

// The per-agent record, grown to hold the agent.
CharAgentCharRecord* CharCliAgentRecordGrow(uint32_t agent);
// The character object of a character agent (fatal for an absent or other agent).
ChCliBase* CharCliAgentGetChar(uint32_t agent);
// The character object of an agent a server names; null when the agent is unknown or no character.
ChCliBase* CharCliAgentFindChar(uint32_t agent);

// ---- Server messages ----------------------------------------------------------------
// Each refuses (logs once, changes nothing) what the getters above would find fatal.

void CharCliAcctNameDataCreate(const char16_t* name, const uint32_t values[6]);
void CharCliAcctNameSet(const char16_t* name);
void CharCliAcctNameDataSetValues(const uint32_t values[6]);
void CharCliAgentRemove(uint32_t agent);
void CharCliMonsterClassSet(uint32_t classIndex, const uint32_t words[8], const char16_t* name);
void CharCliMonsterClassSetComposites(uint32_t classIndex, uint32_t count, const uint32_t* ids);
void CharCliPlayerSetName(uint32_t playerId, const char16_t* name);
void CharCliPlayerSet(uint32_t playerId, uint32_t agent, const uint32_t data[8], const char16_t* name);
void CharCliPlayerRemove(uint32_t playerId);
void CharCliHenchmanAdd(uint32_t agent);
void CharCliAgentSetModelParams(uint32_t agent, uint32_t word);
void CharCliAgentSetName(uint32_t agent, const char16_t* name);
void CharCliAgentDisplayAdd(uint32_t agent, uint32_t teamToken, uint32_t classId);
void CharCliAgentSetClassOverride(uint32_t agent, uint32_t classIndex);
void CharCliSetOwnName(const char16_t* name);
void CharCliPlayerSetGuildLink(uint32_t playerId, uint32_t otherPlayerId);
// Message 175: the player's member list gets its owner and value.
void CharCliPlayerSetMemberOwner(uint32_t playerId, uint32_t value);
void CharCliSetTeamToken(uint32_t token);
void CharCliPlayerSetTitle(uint32_t playerId, uint32_t title);
// Forgets the agent in every per-agent store.
void CharCliAgentForget(uint32_t agent);

// UI message records.
struct CharUiAgentName {
    uint32_t agent;
    const char16_t* name;
};
struct CharUiPlayerTitle {
    uint32_t playerId;
    uint32_t title;
};
struct CharUiProfessions {
    uint32_t agent;
    uint32_t primary;
    uint32_t secondary;
};

// ---- Morale ----------------------------------------------------------------------------
// UI_MSG_MORALE_CHANGED.
struct CharUiMorale {
    uint32_t agent;
    uint32_t value;
};
// Finds or makes the agent's record and tells the interface.
void MoraleSet(uint32_t agent, uint32_t value);
// 0 for an agent never reported.
uint32_t MoraleGet(uint32_t agent);
void MoraleClearAll();

// ---- Professions ----------------------------------------------------------------------

// Stores an agent's professions (message 182), then refreshes its attribute state.
void ChCliProfessionSet(uint32_t agent, uint32_t primary, uint32_t secondary, uint32_t flag);
void ChCliProfessionRemove(uint32_t agent);
// UI_MSG_PROFESSION_SECONDARY_BITS.
struct CharUiProfessionBits {
    uint32_t agent;
    uint32_t secondaryBits;
};
// Stores the secondary bits of a known agent (UI_MSG_PROFESSION_SECONDARY_BITS); an agent without professions is logged and changes nothing.
void OnProfessionSecondaryBits(uint32_t agent, uint32_t secondaryBits);
uint32_t ChCliProfessionGetSecondaryBits(uint32_t agent);  // 0 when absent
uint32_t ChCliProfessionGetPrimary(uint32_t agent);    // 11 when absent
uint32_t ChCliProfessionGetSecondary(uint32_t agent);  // 11 when absent
// Whether profession is the agent's primary or secondary.
bool CharCliProfessionIsOwn(uint32_t agent, uint32_t profession);

// ---- Allegiance and skill targets ------------------------------------------------------

uint32_t CharCliAgentGetRelation(uint32_t agent);
bool CharCliRelationIsFriendly(uint32_t relation);
// Whether the character targetAgent may be the target of a skill of targetType for the
// controlled character.
bool CharCliAgentIsValidTarget(uint32_t targetType, uint32_t targetAgent);

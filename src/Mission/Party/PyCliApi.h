// The party client: the client module (slot PROP_ID_PARTY) that mirrors every party the
// server describes on the current map (players, heroes, henchmen and minions), the
// player's standing in the own party (leader, pending requests, modes, the membership
// lock), the battles offered, the two lists of parties the player deals with and the
// party search listings; it sends the player's party requests.
//
// Policies:
// - Party id 0 names the own party in every getter and request; UI messages report 0 for
//   the own party. Getters give 0 or null for a party that is not held or an index past
//   the end.
// - The members list and its two sorted indexes are rebuilt only when a lookup follows a
//   change, so a burst of membership messages costs one rebuild.
// - A server message that names what the client does not hold (a party, a player, a
//   listing, a slot past its array) is refused with one log line before anything changes.
// - Requests only send; the state changes when the server answers. A request the local
//   checks refuse says why with a party text.
// - What the module asks of its neighbours goes through one table of operations, so that
//   tests put a recording table in its place; a null entry of a test's table skips its
//   step.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Const/Tool/ConstTables.h"

// Flags of the party state.
enum : uint32_t {
    PARTY_FLAG_PENDING_MODE = 0x1,
    PARTY_FLAG_PENDING_STATUS = 0x2,
    PARTY_FLAG_PENDING_ACTION = 0x4,
    PARTY_FLAG_NOTICE = 0x8,
    PARTY_FLAG_ALT_MODE = 0x10,
    PARTY_FLAG_REDIRECT = 0x20,
    PARTY_FLAG_LEADER_MODE = 0x40,
    PARTY_FLAG_LEADER = 0x80,
    PARTY_FLAG_LATE = 0x100,
    PARTY_FLAG_PENDING = PARTY_FLAG_PENDING_MODE | PARTY_FLAG_PENDING_STATUS | PARTY_FLAG_PENDING_ACTION,
};

// Result codes: 81 marks "no code" in UI messages and an allowed request.
inline constexpr uint32_t PARTY_CODES = 81;
inline constexpr uint32_t PARTY_INFO_TEXTS = 8;
inline constexpr uint32_t PARTY_BATTLE_SLOTS = 20;
// The chat channel of the party's lines.
inline constexpr uint32_t PARTY_COMM_TYPE = 10;
// The member kinds.
inline constexpr uint32_t PARTY_MEMBER_PLAYER = 0;
inline constexpr uint32_t PARTY_MEMBER_AGENT = 1;

struct PartyCliPlayer {
    uint32_t playerId;
    uint32_t calledTarget;  // an agent id, 0 none
    uint32_t flags;
};
struct PartyCliHenchman {
    uint32_t agentId;
    char16_t name[20];
    uint32_t valueA;
    uint32_t valueB;
};
struct PartyCliHero {
    uint32_t agentId;
    uint32_t ownerPlayerId;
    uint32_t valueA;
    uint32_t zero[2];
    uint32_t valueB;
};
struct PartyCliMember {
    uint32_t position;
    uint32_t kind;  // PARTY_MEMBER_PLAYER (keyed by player id) or PARTY_MEMBER_AGENT
    uint32_t id;
};
struct PartyCliBattle {
    uint32_t slot;
    uint32_t kind;
    char16_t name[32];
    uint32_t valueC;
    uint32_t valueD;
    uint32_t battleKey;  // non-zero: a tournament of the mission client
};
struct PartyCliTriple {
    uint32_t word[3];
};
// The list pair of message 470.
struct PyCliLists {
    TArray<uint32_t> values{64};
    TArray<PartyCliTriple> triples{21};
};
struct PartyCliSearchEntry {
    uint32_t searchIndex;
    uint32_t category;
    uint32_t valueF;
    uint32_t district;
    uint32_t language;
    uint32_t valueG;
    uint32_t valueH;
    char16_t description[32];
    char16_t characterName[20];
    uint32_t primary;
    uint32_t secondary;
    uint32_t level;
    uint32_t valueK;
};

// ---- UI message records (valid only during the broadcast) ---------------------------

struct UiMsgPartySet {
    uint32_t partyId;
    uint32_t leader;
};
struct UiMsgPartyCalledTarget {
    uint32_t playerId;
    uint32_t calledTarget;
    uint32_t clearedPlayerId;
};
// UI_MSG_PARTY_MODE_RESULT, _ERROR and _STATUS_RESULT.
struct UiMsgPartyCode {
    uint32_t code;
    const char16_t* text;
};
// UI_MSG_PARTY_LEADER_MODE, _ALT_MODE, _LOCK and _MODE_VALUE.
struct UiMsgPartyOn {
    uint32_t on;
};
struct UiMsgPartyHenchman {
    uint32_t partyId;
    const PartyCliHenchman* entry;
};
// UI_MSG_PARTY_HENCHMAN_REMOVE and _MINION_REMOVE.
struct UiMsgPartyAgent {
    uint32_t partyId;
    uint32_t agentId;
};
// UI_MSG_PARTY_HENCHMEN_CLEAR, _LIST_A_ADD and _LIST_B_ADD.
struct UiMsgPartyId {
    uint32_t partyId;
};
struct UiMsgPartyHero {
    uint32_t partyId;
    const PartyCliHero* entry;
};
struct UiMsgPartyHeroRemove {
    uint32_t partyId;
    uint32_t agentId;
    uint32_t ownerPlayerId;
    uint32_t valueA;
};
// UI_MSG_PARTY_PLAYER_ADD and the player flag messages.
struct UiMsgPartyPlayer {
    uint32_t partyId;
    const PartyCliPlayer* entry;
};
struct UiMsgPartyPlayerRemove {
    uint32_t partyId;
    uint32_t playerId;
};
struct UiMsgPartyNotice {
    const char16_t* text;
    uint32_t flag;
    uint32_t number;
};
struct UiMsgPartyLists {
    const PyCliLists* lists;
};
struct UiMsgPartyListRemove {
    uint32_t partyId;
    uint32_t reason;  // 0-3
};
struct UiMsgPartyValue {
    uint32_t partyId;
    uint32_t value;
};
struct UiMsgPartyActionResult {
    uint32_t code;
    uint32_t kind;
    const char16_t* text;
};
struct UiMsgPartyMinionAdd {
    uint32_t partyId;
    const uint32_t* agentId;
};
struct UiMsgPartyInfo {
    uint32_t index;
    const char16_t* text;
};
// UI_MSG_PARTY_SEARCH_ADD and _UPDATE.
struct UiMsgPartySearchEntry {
    const PartyCliSearchEntry* entry;
    uint32_t changeBits;  // 0 replaced, 1 values G and H, 4 category, 2 value F
};
// UI_MSG_PARTY_SEARCH_OWN, _REMOVE, _RECEIVED, _CLEARED and _SENT.
struct UiMsgPartySearchIndex {
    uint32_t searchIndex;
};

// ---- Operations taken from the neighbours --------------------------------------------

struct PyCliOps {
    void (*broadcast)(uint32_t msgId, void* data);
    // A request record on the game connection (dropped while there is none).
    void (*send)(uint32_t bytes, const void* record);
    // A coded text to the chat log.
    void (*chatAddCoded)(uint32_t commType, const char16_t* codedText);
    // The character view of an agent, or every one, re-reads its party membership.
    void (*refreshAgent)(uint32_t agentId);
    void (*refreshAll)();
    // The agent of a player (0 none).
    uint32_t (*playerGetAgent)(uint32_t playerId);
    // The mission client's tournaments: whether one exists, its registration type, and
    // the notice that depends on the party's mode and state.
    bool (*tournamentExists)(uint32_t index);
    uint32_t (*tournamentRegistration)(uint32_t index);
    void (*tournamentNoticeUpdate)();
    // The mission table's record of the current map (null without a map).
    const ConstMissionRec* (*currentMapRecord)();
};

// The operations in use; the default table is the program's own.
const PyCliOps* PyCliGetOps();
// Replaces the table (null restores the default).
void PyCliSetOps(const PyCliOps* ops);

// ---- Slot and channel ----------------------------------------------------------------

// Create and destroy functions of slot PROP_ID_PARTY (registered at start-up).
void* PyCliContextCreate();
void PyCliContextDestroy(void* context);
// Registers the party messages on the game channel (once per channel).
void PyCliMsgRegister();
// The handler of one received party message (a decoded record); every one returns true.
bool PyCliMsgDispatch(const void* record, void* param);

// ---- Getters ---------------------------------------------------------------------------

uint32_t PartyCliGetPlayerParty();
uint32_t PartyCliGetPlayerCount(uint32_t partyId);
const PartyCliPlayer* PartyCliGetPlayer(uint32_t partyId, uint32_t index);
uint32_t PartyCliGetHeroCount(uint32_t partyId);
const PartyCliHero* PartyCliGetHero(uint32_t partyId, uint32_t index);
uint32_t PartyCliGetHenchmanCount(uint32_t partyId);
const PartyCliHenchman* PartyCliGetHenchman(uint32_t partyId, uint32_t index);
uint32_t PartyCliGetMinionCount(uint32_t partyId);
const uint32_t* PartyCliGetMinion(uint32_t partyId, uint32_t index);
uint32_t PartyCliGetValue(uint32_t partyId);
// The members entry at a position: players each followed by their heroes, then the
// henchmen and minions.
const PartyCliMember* PartyCliGetMember(uint32_t partyId, uint32_t index);
const PartyCliMember* PartyCliFindMemberByAgent(uint32_t partyId, uint32_t agentId);
const PartyCliMember* PartyCliFindMemberByPlayer(uint32_t partyId, uint32_t playerId);
// True when found; the out value is 0 first.
bool PartyCliFindPlayer(uint32_t partyId, uint32_t playerId, uint32_t* position);
bool PartyCliFindHenchman(uint32_t partyId, uint32_t agentId, uint32_t* position);
bool PartyCliFindHero(uint32_t partyId, uint32_t agentId, uint32_t* ownerPlayerId);
// Bit 1 of the player's flags; 1 when the party is not held; the player must be there.
bool PartyCliIsPlayerFlag1(uint32_t partyId, uint32_t playerId);
// The questions of the character client: a player of a party; an agent among a party's
// members.
bool PartyCliHasPlayer(uint32_t partyId, uint32_t playerId);
bool PartyCliHasAgent(uint32_t partyId, uint32_t agentId);
// True when the id is a player id of a party in list B.
bool PartyCliIsAgentInListB(uint32_t agentId);
// Append the party ids of list A or B, in list order.
void PartyCliGetListA(TArray<uint32_t>* out);
void PartyCliGetListB(TArray<uint32_t>* out);
// The own party's player whose called target was set n-th most recently (0 the latest).
const PartyCliPlayer* PartyCliGetCalledTarget(uint32_t n);
bool PartyCliIsLeader();
bool PartyCliIsLeaderModeOn();
bool PartyCliIsAltMode();
bool PartyCliIsLate();
bool PartyCliIsLocked();
bool PartyCliIsModeOn();
// An enter request is under way: the server put the party in a mission mode, which a
// status request (163) cancels.
bool PartyCliIsEnterPending();
// The mode value is 3, or bit 0 of the state word is set.
bool PartyCliTestModeOrState();
// The next offered battle entry from the iterator (which moves past it), null at the end.
const PartyCliBattle* PartyCliBattleNext(uint32_t* iterator);
const PartyCliBattle* PartyCliBattleGet(uint32_t slot);
// The coded text of a result code (a scratch text buffer).
const char16_t* PartyCliGetText(uint32_t code);

// ---- Operations of the other client modules -------------------------------------------

// Empties the module's state; the state word and the search's own index and sets stay.
void PartyCliReset();
void PartyCliAddMinion(uint32_t partyId, uint32_t agentId);
void PartyCliRemoveMinion(uint32_t partyId, uint32_t agentId);
void PartyCliSetCalledTarget(uint32_t playerId, uint32_t agentId);

// ---- Requests ---------------------------------------------------------------------------

void PartyCliLeaderModeOn();                                  // 152
void PartyCliLeaderModeOff();                                 // 153
void PartyCliRequestLists();                                  // 154
void PartyCliSetAltMode(uint32_t on);                         // 155
void PartyCliListAAnswer1(uint32_t partyId);                  // 156
void PartyCliListBAnswer(uint32_t partyId);                   // 157
void PartyCliListAAnswer2(uint32_t partyId);                  // 158
void PartyCliInviteAgent(uint32_t agentId);                   // 159
void PartyCliInvitePlayer(uint32_t playerId);                 // 160
// The name cut to 19 characters.
void PartyCliInviteByName(const char16_t* name);              // 161
void PartyCliLeave();                                         // 162
void PartyCliStatusRequest();                                 // 163
// The text cut to 63 characters.
void PartyCliChooseBattle(uint32_t slot, const char16_t* text);  // 164
void PartyCliChooseBattleByKey(uint32_t battleKey);           // 164
void PartyCliStartNoMap(uint32_t value);                      // 165
// Map id MISSIONS sends 165, any other 166.
void PartyCliStart(uint32_t mapId, uint32_t valueC, uint32_t value);
void PartyCliRedirect();                                      // 167
void PartyCliRemoveHenchman(uint32_t agentId);                // 168
void PartyCliRemovePlayer(uint32_t playerId);                 // 169
void PartyCliPlayerAction(uint32_t value);                    // 175
void PartyCliTravelGuild(const uint8_t guildId[16], uint32_t extra);  // 176
void PartyCliTravelMap(uint32_t mapId, uint32_t district, uint32_t word1, uint32_t word2, uint32_t extra);  // 177
void PartyCliTravelOther(uint32_t extra);                     // 178

// ---- Party search -------------------------------------------------------------------

const PartyCliSearchEntry* PartyCliSearchGet(uint32_t index);
uint32_t PartyCliSearchGetOwnIndex();
// The next existing entry at or after the iterator, which moves past it; null at the end.
const PartyCliSearchEntry* PartyCliSearchNext(uint32_t* iterator);
bool PartyCliSearchIsReceived(uint32_t index);
bool PartyCliSearchIsSent(uint32_t index);
// The description cut to 31 characters.
void PartyCliSearchPublish(uint32_t value, const char16_t* description, uint32_t index);  // 170
void PartyCliSearchWithdraw();                                // 171
void PartyCliSearchRequest(uint32_t index);                   // 172
void PartyCliSearchAnswer(uint32_t index);                    // 173
void PartyCliSearchSetOption(uint32_t value);                 // 174

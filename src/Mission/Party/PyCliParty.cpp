/*
 * Holds the client's party records and answers questions about them. Server messages and other
 * client modules change the players, heroes, henchmen and minions of a record and mark it dirty;
 * the next member query rebuilds the joined list and its two sorted indexes. Party id 0 stands for
 * the own party, both in lookups and in reports to the interface. Broadcasts, sends, chat lines
 * and view refreshes go through a replaceable table of operations. The state lives in a context
 * under a property slot, which must be filled before the records are used.
 */
#include <algorithm>
#include <cstddef>
#include <new>

#include "AgentView/AvApi.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Prop.h"
#include "Char/Cli/ChCliRoster.h"
#include "Const/ConstApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Chat/CtApi.h"
#include "Mission/Cli/CliModule.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/MissionCli.h"
#include "Mission/Party/PyCliContext.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Msg/MsgConn.h"

using Party = PartyClient::Party;

namespace {

// ---- The program's own operations ---------------------------------------------------

bool OpTournamentExists(uint32_t index) {
    return MissionCliTournamentGet(index) != nullptr;
}
const ConstMissionRec* OpCurrentMapRecord() {
    const uint32_t mapId = MissionCliGetMapId();
    return mapId < MISSIONS ? ConstMissionGetClientData(mapId) : nullptr;
}

const PyCliOps kDefaultOps = {
    .broadcast = CliModuleBroadcast,
    .send = CliModuleSend,
    .chatAddCoded = CommCliChatAddCoded,
    .refreshAgent = AvCharRefreshTargetable,
    .refreshAll = AvCharRefreshAllTargetable,
    .playerGetAgent = CharCliPlayerGetAgent,
    .tournamentExists = OpTournamentExists,
    .tournamentRegistration = MissionCliTournamentRegistration,
    .tournamentNoticeUpdate = MissionCliTournamentNoticeUpdate,
    .currentMapRecord = OpCurrentMapRecord,
};
const PyCliOps* s_ops = &kDefaultOps;

// Pool elements are rounded to 16 bytes so that every record stays aligned.
constexpr uint32_t PARTY_RECORD_BYTES = (sizeof(Party) + 15) & ~uint32_t{15};

constexpr uint32_t kPartyTexts[PARTY_CODES] = {
    59896, 63117, 100298, 2582,  2583,  2584,  100298, 62668, 55090, 55091, 2585,  2587,  2588,  2589,
    62670, 2590,  2591,   59836, 59837, 61676, 59897,  64065, 64066, 64067, 61677, 59898, 59838, 59899,
    61678, 59900, 64903,  68607, 80958, 2592,  100298, 2593,  2594,  2595,  2596,  2597,  2598,  100298,
    100298, 2599, 2600,   75274, 77637, 2601,  2602,   2603,  2604,  2605,  2606,  2607,  2608,  2609,
    2610,  2611,  2612,   2613,  2614,  2615,  57807,  57808, 2616,  51802, 2617,  51803, 2618,  57809,
    2619,  82876, 83575,  83576, 85987, 88098, 88099,  89153, 89154, 89155, 89156,
};
constexpr uint32_t PARTY_TEXT_NONE_ID = 2599;
constexpr uint32_t PARTY_TEXT_NESTED_ID = 82779;
// Pins one entry in the middle and the last one listed, so that an entry dropped or inserted
// before them fails to compile instead of shifting the codes.
static_assert(kPartyTexts[43] == PARTY_TEXT_NONE_ID && kPartyTexts[80] == 89156);

bool RegisterSlot() {
    PropRegisterCreate(PROP_ID_PARTY, PyCliContextCreate);
    PropRegisterDestroy(PROP_ID_PARTY, PyCliContextDestroy);
    // Leaving a game empties the parties.
    CliModuleSetReset(CLI_MODULE_PARTY, PartyCliReset);
    return true;
}

// The variable exists for its initializer, which runs RegisterSlot during static initialization
// without a call from elsewhere.
[[maybe_unused]] const bool s_slotRegistered = RegisterSlot();

PartyClient* State() {
    return &PyCliContextGet()->party;
}

Party* Find(uint32_t partyId) {
    return PyCliFind(State(), partyId);
}

// Brings the members list and both indexes up to date.
void Rebuild(Party* p) {
    if (!p->dirty)
        return;
    // Reserves the most that can be needed and sets the count to 0, which drops the old contents.
    // Fewer may be added, because a hero whose owner is not among the players is left out.
    p->members.Grow(p->players.Count() + p->heroes.Count() + p->henchmen.Count() + p->minions.Count(), 0);
    p->agentIndex.Grow(p->heroes.Count() + p->henchmen.Count() + p->minions.Count(), 0);
    p->playerIndex.Grow(p->players.Count(), 0);
    auto add = [p](uint32_t kind, uint32_t id) {
        const uint32_t position = p->members.Count();
        p->members.Append({position, kind, id});
        (kind == PARTY_MEMBER_PLAYER ? p->playerIndex : p->agentIndex).Append({id, position});
    };
    // Players 10 and 20, heroes 5 (owner 20) and 6 (owner 10) and henchman 7 give the members 10,
    // 6, 20, 5, 7. The sorted agent index then has 5 at position 3, 6 at 1 and 7 at 4.
    for (const PartyCliPlayer& player : p->players) {
        add(PARTY_MEMBER_PLAYER, player.playerId);
        for (const PartyCliHero& hero : p->heroes) {
            if (hero.ownerPlayerId == player.playerId)
                add(PARTY_MEMBER_AGENT, hero.agentId);
        }
    }
    for (const PartyCliHenchman& henchman : p->henchmen)
        add(PARTY_MEMBER_AGENT, henchman.agentId);
    for (uint32_t minion : p->minions)
        add(PARTY_MEMBER_AGENT, minion);
    auto byKey = [](const PartyCliKey& a, const PartyCliKey& b) { return a.key < b.key; };
    // Sorted by key for the binary search in FindIndexed. The stable sort keeps equal keys in
    // member order, so the search meets the earliest member first.
    std::stable_sort(p->agentIndex.begin(), p->agentIndex.end(), byKey);
    std::stable_sort(p->playerIndex.begin(), p->playerIndex.end(), byKey);
    p->dirty = 0;
    ++p->rebuilds;
}

// Needs an index that Rebuild has brought up to date. lower_bound stops at the first key not below
// the wanted one, so the key is compared again before its position is used.
const PartyCliMember* FindIndexed(Party* p, TArray<PartyCliKey>& index, uint32_t key) {
    const PartyCliKey* it = std::lower_bound(index.begin(), index.end(), key,
                                             [](const PartyCliKey& k, uint32_t v) { return k.key < v; });
    return it != index.end() && it->key == key ? &p->members[it->position] : nullptr;
}

const PartyCliPlayer* FindPlayerEntry(const Party* p, uint32_t playerId, uint32_t* position) {
    for (uint32_t i = 0; i < p->players.Count(); ++i) {
        if (p->players[i].playerId == playerId) {
            *position = i;
            return &p->players[i];
        }
    }
    return nullptr;
}

// A battle with a key needs an existing tournament behind it. Kinds 6, 7 and 8 cannot do without
// such a key: 6 is offered while the registration is 0, 7 and 8 while it is not. So kind 3 with
// key 0 is offered, and kind 7 with key 0 is not.
bool Offered(const PartyCliBattle* battle) {
    const bool keyed = battle->battleKey != 0;
    const bool found = keyed && s_ops->tournamentExists(battle->battleKey);
    if (keyed && !found)
        return false;
    if (battle->kind != 6 && battle->kind != 7 && battle->kind != 8)
        return true;
    if (!found)
        return false;
    const uint32_t registration = s_ops->tournamentRegistration(battle->battleKey);
    return battle->kind == 6 ? registration == 0 : registration != 0;
}

// Unlinks the lists first, because their links lie inside the records that are freed next. The
// party being built is not in parties and is freed on its own; m_partyClient points at a stored
// record, so it is just cleared.
void FreeParties(PartyClient* party) {
    party->listA.UnlinkAll();
    party->listB.UnlinkAll();
    party->listACount = party->listBCount = 0;
    for (Party* record : party->parties) {
        if (record)
            PyCliPartyFree(party, record);
    }
    if (party->m_partyBuilding)
        PyCliPartyFree(party, party->m_partyBuilding);
    party->parties.Release();
    party->m_partyBuilding = nullptr;
    party->m_partyClient = nullptr;
}

}  // namespace

// ---- Shared with the module's sources -----------------------------------------------

PartyClient::PartyClient() {
    // Both lists use the same link field, so a party can be in one of them at a time.
    listA.SetLinkOffset(static_cast<uint32_t>(offsetof(Party, link)));
    listB.SetLinkOffset(static_cast<uint32_t>(offsetof(Party, link)));
}

// The arrays hold bare pointers, so battles and parties must be freed here, while the pool that
// holds the party records is still alive.
PartyClient::~PartyClient() {
    PyCliFreeBattles(this);
    FreeParties(this);
}

PyCliContext* PyCliContextGet() {
    auto* context = static_cast<PyCliContext*>(PropGet(PROP_ID_PARTY));
    ASSERTMSG(context, "s_context");
    return context;
}

void PyCliBroadcast(uint32_t msgId, void* data) {
    s_ops->broadcast(msgId, data);
}

// Id 0 means the own party, which may be null. An id past the array and a slot never filled both
// give null.
Party* PyCliFind(PartyClient* party, uint32_t partyId) {
    if (!partyId)
        return party->m_partyClient;
    return partyId < party->parties.Count() ? party->parties[partyId] : nullptr;
}

// The reverse of PyCliFind's rule: the own party is reported as 0, an id that the getters accept
// unchanged.
uint32_t PyCliReportId(const PartyClient* party, const Party* record) {
    return record == party->m_partyClient ? 0 : record->partyId;
}

// The record is constructed in place in pool memory, so it must go back through PyCliPartyFree,
// which runs the destructor by hand, and not through delete.
Party* PyCliPartyNew(PartyClient* party, uint32_t partyId) {
    void* memory = SparePoolAlloc(&party->pool, PARTY_RECORD_BYTES, "PartyClient::Party");
    return new (memory) Party(partyId);
}

void PyCliPartyFree(PartyClient* party, Party* record) {
    record->~Party();
    SparePoolFree(&party->pool, record);
}

// parties is indexed by id. Storing id 7 in an array of 3 grows it to 8 and leaves 3 to 6 null. A
// record already in the slot would be overwritten without being freed, so callers first check with
// PyCliFind that there is none.
void PyCliPartyStore(PartyClient* party, uint32_t partyId, Party* record) {
    if (party->parties.Count() <= partyId) {
        const uint32_t old = party->parties.Count();
        party->parties.Grow(partyId + 1, partyId + 1);
        std::fill(party->parties.begin() + old, party->parties.end(), nullptr);
    }
    party->parties[partyId] = record;
}

void PyCliRefreshAgent(uint32_t agentId) {
    if (s_ops->refreshAgent)
        s_ops->refreshAgent(agentId);
}

void PyCliRefreshAll() {
    if (s_ops->refreshAll)
        s_ops->refreshAll();
}

void PyCliLockTake(PartyClient* party) {
    // Leader mode and the party mode can each hold a reference, so the lock is counted. The
    // interface hears of it on the step from 0 to 1 and, in PyCliLockRelease, on the step back to
    // 0.
    if (party->m_membershipLockRefCount++ == 0) {
        UiMsgPartyOn msg{1};
        PyCliBroadcast(UI_MSG_PARTY_LOCK, &msg);
    }
}

void PyCliLockRelease(PartyClient* party) {
    ASSERTMSG(party->m_membershipLockRefCount > 0, "m_membershipLockRefCount > 0");
    if (--party->m_membershipLockRefCount == 0) {
        UiMsgPartyOn msg{0};
        PyCliBroadcast(UI_MSG_PARTY_LOCK, &msg);
    }
}

void PyCliFreeBattles(PartyClient* party) {
    for (PartyCliBattle* battle : party->battles)
        delete battle;
    party->battles.Release();
}

// Follows the removal of a player from the own party's array. Removing position 0 from the order
// 2, 0, 3 leaves 1, 2: the entry itself goes and the higher ones move down by one.
void PyCliCalledRemovePosition(PartyClient* party, uint32_t position) {
    uint32_t kept = 0;
    for (uint32_t at : party->calledOrder) {
        if (at != position)
            party->calledOrder[kept++] = at > position ? at - 1 : at;
    }
    party->calledOrder.SetCount(party->calledOrder.Alloc(), kept);
}

void PyCliChatLine(const char16_t* text) {
    if (s_ops->chatAddCoded)
        s_ops->chatAddCoded(PARTY_COMM_TYPE, text);
}

void PyCliSend(uint32_t bytes, const void* record) {
    s_ops->send(bytes, record);
}

// ---- Operations ---------------------------------------------------------------------------

const PyCliOps* PyCliGetOps() {
    return s_ops;
}

// Keeps the pointer and not a copy, so the table must live for as long as it is installed. Null
// brings the default back, so s_ops is never null.
void PyCliSetOps(const PyCliOps* ops) {
    s_ops = ops ? ops : &kDefaultOps;
}

void* PyCliContextCreate() {
    return new PyCliContext();
}

void PyCliContextDestroy(void* context) {
    auto* record = static_cast<PyCliContext*>(context);
    if (!record)
        return;
    PyCliSearchFreeEntries(&record->search);
    delete record;
}

// Empties the state but keeps the context. The lock count and the mode are set to 0 directly,
// without the broadcasts that PyCliLockRelease and OnModeChange would send.
void PartyCliReset() {
    PyCliContext* context = PyCliContextGet();
    PartyClient* party = &context->party;
    FreeParties(party);
    PyCliFreeBattles(party);
    party->calledOrder.Release();
    party->flags = 0;
    party->m_membershipLockRefCount = 0;
    party->mode = 0;
    PyCliSearchFreeEntries(&context->search);
    context->lists.values.Release();
    context->lists.triples.Release();
    context->flags &= ~PY_CONTEXT_LISTS;
}

// ---- Getters --------------------------------------------------------------------------------

uint32_t PartyCliGetPlayerParty() {
    const Party* own = State()->m_partyClient;
    return own ? own->partyId : 0;
}

// The count and entry getters take id 0 for the own party and answer 0 or null for a party or
// index that is not there, so callers need no check beforehand.
uint32_t PartyCliGetPlayerCount(uint32_t partyId) {
    const Party* p = Find(partyId);
    return p ? p->players.Count() : 0;
}

const PartyCliPlayer* PartyCliGetPlayer(uint32_t partyId, uint32_t index) {
    const Party* p = Find(partyId);
    return p && index < p->players.Count() ? &p->players[index] : nullptr;
}

uint32_t PartyCliGetHeroCount(uint32_t partyId) {
    const Party* p = Find(partyId);
    return p ? p->heroes.Count() : 0;
}

const PartyCliHero* PartyCliGetHero(uint32_t partyId, uint32_t index) {
    const Party* p = Find(partyId);
    return p && index < p->heroes.Count() ? &p->heroes[index] : nullptr;
}

uint32_t PartyCliGetHenchmanCount(uint32_t partyId) {
    const Party* p = Find(partyId);
    return p ? p->henchmen.Count() : 0;
}

const PartyCliHenchman* PartyCliGetHenchman(uint32_t partyId, uint32_t index) {
    const Party* p = Find(partyId);
    return p && index < p->henchmen.Count() ? &p->henchmen[index] : nullptr;
}

uint32_t PartyCliGetMinionCount(uint32_t partyId) {
    const Party* p = Find(partyId);
    return p ? p->minions.Count() : 0;
}

const uint32_t* PartyCliGetMinion(uint32_t partyId, uint32_t index) {
    const Party* p = Find(partyId);
    return p && index < p->minions.Count() ? &p->minions[index] : nullptr;
}

uint32_t PartyCliGetValue(uint32_t partyId) {
    const Party* p = Find(partyId);
    return p ? p->value : 0;
}

const PartyCliMember* PartyCliGetMember(uint32_t partyId, uint32_t index) {
    Party* p = Find(partyId);
    if (!p)
        return nullptr;
    Rebuild(p);
    return index < p->members.Count() ? &p->members[index] : nullptr;
}

// Finds heroes, henchmen and minions. Players are indexed apart, under their player ids, so a
// player's agent is not found here.
const PartyCliMember* PartyCliFindMemberByAgent(uint32_t partyId, uint32_t agentId) {
    Party* p = Find(partyId);
    if (!p)
        return nullptr;
    Rebuild(p);
    return FindIndexed(p, p->agentIndex, agentId);
}

const PartyCliMember* PartyCliFindMemberByPlayer(uint32_t partyId, uint32_t playerId) {
    Party* p = Find(partyId);
    if (!p)
        return nullptr;
    Rebuild(p);
    return FindIndexed(p, p->playerIndex, playerId);
}

bool PartyCliFindPlayer(uint32_t partyId, uint32_t playerId, uint32_t* position) {
    *position = 0;
    const Party* p = Find(partyId);
    return p && FindPlayerEntry(p, playerId, position);
}

bool PartyCliFindHenchman(uint32_t partyId, uint32_t agentId, uint32_t* position) {
    *position = 0;
    const Party* p = Find(partyId);
    if (!p)
        return false;
    for (uint32_t i = 0; i < p->henchmen.Count(); ++i) {
        if (p->henchmen[i].agentId == agentId) {
            *position = i;
            return true;
        }
    }
    return false;
}

bool PartyCliFindHero(uint32_t partyId, uint32_t agentId, uint32_t* ownerPlayerId) {
    *ownerPlayerId = 0;
    const Party* p = Find(partyId);
    if (!p)
        return false;
    for (const PartyCliHero& hero : p->heroes) {
        if (hero.agentId == agentId) {
            *ownerPlayerId = hero.ownerPlayerId;
            return true;
        }
    }
    return false;
}

// A context without the party slot (a playback's, a test's) has no party to ask.
bool PartyCliHasPlayer(uint32_t partyId, uint32_t playerId) {
    uint32_t position;
    // The slot is tested first because the lookup behind PartyCliFindPlayer asserts when it is
    // empty.
    return PropGet(PROP_ID_PARTY) && PartyCliFindPlayer(partyId, playerId, &position);
}

bool PartyCliHasAgent(uint32_t partyId, uint32_t agentId) {
    return PropGet(PROP_ID_PARTY) && PartyCliFindMemberByAgent(partyId, agentId);
}

bool PartyCliIsPlayerFlag1(uint32_t partyId, uint32_t playerId) {
    const Party* p = Find(partyId);
    if (!p)
        return true;
    uint32_t position;
    const PartyCliPlayer* player = FindPlayerEntry(p, playerId, &position);
    // A player the server has just taken off the party answers as a missing party does.
    return !player || (player->flags & 2) != 0;
}

bool PartyCliIsAgentInListB(uint32_t agentId) {
    const PartyClient* party = State();
    for (const Party* p = party->listB.Head(); p; p = party->listB.Next(p)) {
        uint32_t position;
        if (FindPlayerEntry(p, agentId, &position))
            return true;
    }
    return false;
}

void PartyCliGetListA(TArray<uint32_t>* out) {
    const PartyClient* party = State();
    for (const Party* p = party->listA.Head(); p; p = party->listA.Next(p))
        out->Append(p->partyId);
}

void PartyCliGetListB(TArray<uint32_t>* out) {
    const PartyClient* party = State();
    for (const Party* p = party->listB.Head(); p; p = party->listB.Next(p))
        out->Append(p->partyId);
}

// Counts back from the latest call: with the order 2, 0, 1, n = 0 gives position 1 and n = 2 gives
// position 2. n is tested against the count first, so the subtraction cannot wrap.
const PartyCliPlayer* PartyCliGetCalledTarget(uint32_t n) {
    const PartyClient* party = State();
    const uint32_t count = party->calledOrder.Count();
    if (n >= count || !party->m_partyClient)
        return nullptr;
    const uint32_t position = party->calledOrder[count - 1 - n];
    const Party* own = party->m_partyClient;
    return position < own->players.Count() ? &own->players[position] : nullptr;
}

bool PartyCliIsLeader() {
    return (State()->flags & PARTY_FLAG_LEADER) != 0;
}

bool PartyCliIsLeaderModeOn() {
    return (State()->flags & PARTY_FLAG_LEADER_MODE) != 0;
}

bool PartyCliIsAltMode() {
    return (State()->flags & PARTY_FLAG_ALT_MODE) != 0;
}

bool PartyCliIsLate() {
    return (State()->flags & PARTY_FLAG_LATE) != 0;
}

bool PartyCliIsLocked() {
    return State()->m_membershipLockRefCount != 0;
}

bool PartyCliIsModeOn() {
    return State()->mode != 0;
}

bool PartyCliIsEnterPending() {
    return PartyCliIsModeOn();
}

bool PartyCliTestModeOrState() {
    const PartyClient* party = State();
    return party->mode == 3 || (party->state & 1) != 0;
}

// The caller starts the iterator at 0 and passes it back until null comes. It already stands past
// the battle returned; empty slots and battles that are not Offered are skipped.
const PartyCliBattle* PartyCliBattleNext(uint32_t* iterator) {
    const PartyClient* party = State();
    while (*iterator < party->battles.Count()) {
        const PartyCliBattle* battle = party->battles[(*iterator)++];
        if (battle && Offered(battle))
            return battle;
    }
    return nullptr;
}

const PartyCliBattle* PartyCliBattleGet(uint32_t slot) {
    const PartyClient* party = State();
    return slot < party->battles.Count() ? party->battles[slot] : nullptr;
}

const char16_t* PartyCliGetText(uint32_t code) {
    // A code the table does not know reads as one whose entry has no text.
    uint32_t id = code < PARTY_CODES ? kPartyTexts[code] : TEXT_ID_NONE;
    if (id == TEXT_ID_NONE)
        id = PARTY_TEXT_NONE_ID;
    // These texts take numbers from the current map's record. Codes 47 and 48 show words 12 and
    // 13; code 69 shows a difference, so 8 in word 7 and 3 in word 8 give 5.
    if (code == 47 || code == 48 || code == 69) {
        const ConstMissionRec* map = s_ops->currentMapRecord();
        // Used when there is no map record, so the numbers read as 0 and no null is followed.
        const ConstMissionRec none{};
        const ConstMissionRec& rec = map ? *map : none;
        if (code == 69)
            return TextEncode(id, TEXT_PARAM_NUM1, rec.word[7] - rec.word[8], TEXT_PARAM_END);
        return TextEncode(id, TEXT_PARAM_NUM1, rec.word[12], TEXT_PARAM_NUM2, rec.word[13], TEXT_PARAM_END);
    }
    if (code == 71)
        return TextEncode(id, TEXT_PARAM_CODED1, TextEncodeId(PARTY_TEXT_NESTED_ID), TEXT_PARAM_END);
    return TextEncodeId(id);
}

// ---- Operations of the other client modules -------------------------------------------

void PartyCliAddMinion(uint32_t partyId, uint32_t agentId) {
    PartyClient* party = State();
    Party* p = PyCliFind(party, partyId);
    if (!p) {
        // Id 0 without an own party has no record to create.
        if (!partyId)
            return;
        // Lets a minion arrive before the rest of its party. OnBuildEnd later copies the other
        // members into this record and leaves its minions alone.
        p = PyCliPartyNew(party, partyId);
        PyCliPartyStore(party, partyId, p);
    }
    if (std::find(p->minions.begin(), p->minions.end(), agentId) != p->minions.end())
        return;
    p->minions.Append(agentId);
    p->dirty = 1;
    UiMsgPartyMinionAdd msg{PyCliReportId(party, p), &p->minions.Last()};
    PyCliBroadcast(UI_MSG_PARTY_MINION_ADD, &msg);
    PyCliRefreshAgent(agentId);
}

void PartyCliRemoveMinion(uint32_t partyId, uint32_t agentId) {
    PartyClient* party = State();
    Party* p = PyCliFind(party, partyId);
    if (!p)
        return;
    uint32_t* it = std::find(p->minions.begin(), p->minions.end(), agentId);
    if (it != p->minions.end()) {
        std::copy(it + 1, p->minions.end(), it);
        p->minions.SetCount(p->minions.Alloc(), p->minions.Count() - 1);
        p->dirty = 1;
        UiMsgPartyAgent msg{PyCliReportId(party, p), agentId};
        PyCliBroadcast(UI_MSG_PARTY_MINION_REMOVE, &msg);
    }
    // Runs even if the minion was not listed, but not for an unknown party, which has returned
    // above.
    PyCliRefreshAgent(agentId);
}

// calledOrder holds the positions of own players that have a target, oldest call first. A player
// who calls again is taken out and appended at the end, so the last entry is the latest call.
void PartyCliSetCalledTarget(uint32_t playerId, uint32_t agentId) {
    PartyClient* party = State();
    Party* own = party->m_partyClient;
    uint32_t position;
    if (!own || !FindPlayerEntry(own, playerId, &position))
        return;
    PartyCliPlayer& player = own->players[position];
    const uint32_t old = player.calledTarget;
    player.calledTarget = agentId;
    bool wasLatest = false;
    if (old) {
        TArray<uint32_t>& order = party->calledOrder;
        uint32_t* it = std::find(order.begin(), order.end(), position);
        if (it != order.end()) {
            // Worked out before the entry is removed; afterwards the order no longer tells whether
            // this call was the latest.
            wasLatest = it + 1 == order.end();
            std::copy(it + 1, order.end(), it);
            order.SetCount(order.Alloc(), order.Count() - 1);
        }
    }
    if (agentId) {
        party->calledOrder.Append(position);
        UiMsgPartyCalledTarget msg{playerId, agentId, 0};
        PyCliBroadcast(UI_MSG_PARTY_CALLED_TARGET, &msg);
        return;
    }
    // Reports a cleared target, with the clearing player in the last field. If it was the latest
    // call and others remain, the next latest is named: with the order 0, 2, clearing the call at
    // 2 sends the player and target at position 0. Otherwise the first two fields stay 0.
    UiMsgPartyCalledTarget msg{0, 0, playerId};
    if (wasLatest && party->calledOrder.Count()) {
        const PartyCliPlayer& latest = own->players[party->calledOrder.Last()];
        msg.playerId = latest.playerId;
        msg.calledTarget = latest.calledTarget;
    }
    PyCliBroadcast(UI_MSG_PARTY_CALLED_TARGET, &msg);
}

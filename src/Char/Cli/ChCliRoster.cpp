/*
 * Keeps what the client knows of characters, players, monster classes, professions and morale, and
 * answers questions about an agent's name, level, class, relation and fitness as a target. Server
 * messages write into the tables of the shared ChCliContext and, for most changes a window shows,
 * broadcast a UI message; the getters read the same tables. Players, monster classes and agent
 * records are indexed directly by id and grow on demand, while the display list, henchmen and
 * professions are sorted by agent and searched by binary search. An agent's class id ties the
 * tables together: its base bits choose the player or monster table and the rest is the index.
 * Party, hero and pet questions go through a replaceable set of operations.
 */
#include "Char/Cli/ChCliRoster.h"

#include "AgentView/AvApi.h"
#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Char/CharData.h"
#include "Char/Cli/ChCliAttrib.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliSkill.h"
#include "Char/Cli/ChCliSorted.h"
#include "Const/ConstApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Msn/MsnApi.h"
#include "Mission/Party/PyCliApi.h"

#include <cstring>
#include <string>

namespace {

constexpr uint32_t ITEM_TYPE_BUNDLE = 6;

uint32_t HeroOfAgent(uint32_t agent) {
    const CharHeroActive* active = CharCliHeroFindAgent(agent);
    return active ? active->hero : 0;
}

uint32_t PetOwner(uint32_t agent) {
    CharPet pet;
    return CharCliPetGet(agent, &pet) ? pet.owner : 0;
}

// The party client answers the party entries and keeps the teams' agents, the mission client
// names the teams, the module's own stores answer heroes and pets, the agent views the calls
// after their actions.
const ChCliOps s_defaultOps = {PartyCliHasPlayer,    PartyCliHasAgent, MissionCliTeamFromToken,
                               PartyCliAddMinion,    PartyCliRemoveMinion, HeroOfAgent,
                               PetOwner,             AvCallAfterActions};
// Never null, since ChCliSetOps puts the defaults back for a null argument. Single entries of a
// replacement set may be null, so the code here tests each entry before calling it.
const ChCliOps* s_ops = &s_defaultOps;

ChCliContext* Ctx() {
    return ChCliContextGet();
}

char16_t* Dup(const char16_t* text) {
    return text ? StrDup(text) : nullptr;
}

// Takes the pointer by reference and clears it, so that the owning record never keeps a freed
// text.
void FreeText(char16_t*& text) {
    MemFree(text);
    text = nullptr;
}

// A heap copy of the coded name of a plain player name. Names come from the server:
// units a coded text cannot carry (below STRING_CHAR_FIRST) are dropped, since a coded
// text holding one is invalid and fatal to build.
char16_t* CodedName(const char16_t* name) {
    // The name is read up to its terminator without a null test, so callers must pass a text; an
    // empty one is allowed.
    std::u16string literal;
    for (const char16_t* unit = name; *unit; ++unit) {
        if (*unit >= STRING_CHAR_FIRST)
            literal += *unit;
    }
    const char16_t* coded = TextEncode(CHAR_TEXT_PLAYER_NAME, TEXT_PARAM_LIT1, literal.c_str(), TEXT_PARAM_END);
    return static_cast<char16_t*>(
        MemAllocCopy(coded, TextCodedWords(coded) * sizeof(char16_t), 0, __FILE__, __LINE__));
}

// A player id is the index part of a class id. Base bits in it mean that a whole class id was
// passed where a player id belongs, which is a caller's error and fatal.
void CheckPlayerId(uint32_t playerId) {
    ASSERTMSG(!(playerId & CHAR_CLASS_BASE_MASK), "!(playerId & CHAR_CLASS_BASE_MASK)");
}

// Gives the player's record, making blank ones up to the id when the table is shorter, or null
// when the id is past the cap. Growth can move the table, so a record pointer must not be kept
// across a call that may grow it.
CharPlayer* PlayerGrow(uint32_t playerId) {
    CheckPlayerId(playerId);
    // A record that exists is below the cap: the lookup goes straight to it.
    TArray<CharPlayer>& players = Ctx()->players;
    if (playerId < players.Count())
        return &players[playerId];
    if (!ConstCapAllows(CONST_CAP_PLAYER, playerId))
        return nullptr;
    return &ChCliGrowTo(players, playerId);
}

// Looks without growing, so asking leaves the table as it was. An id inside the table that no
// message has filled yet gives a blank record, not null.
CharPlayer* PlayerFind(uint32_t playerId) {
    TArray<CharPlayer>& players = Ctx()->players;
    return playerId < players.Count() ? &players[playerId] : nullptr;
}

// The message targets' check of a player id from the server.
CharPlayer* PlayerForMessage(const char* op, uint32_t playerId) {
    // Both tests are made ahead of PlayerGrow, so that a bad id in a message is logged and the
    // message dropped instead of reaching the fatal check there.
    if (playerId & CHAR_CLASS_BASE_MASK) {
        LogMsgAnsi(2, "%s (player %u): !(playerId & CHAR_CLASS_BASE_MASK)", op, playerId);
        return nullptr;
    }
    if (!ConstCapAllows(CONST_CAP_PLAYER, playerId)) {
        LogMsgAnsi(2, "%s (player %u): Player id out of range", op, playerId);
        return nullptr;
    }
    return PlayerGrow(playerId);
}

// Keys as lambdas, so that the sorted searches compare inline.
constexpr auto DisplayKey = [](const CharDisplayEntry& e) { return e.agentId; };
// The henchmen list holds bare agent ids, so each element is its own sort key.
constexpr auto WordKey = [](const uint32_t& w) { return w; };

CharDisplayEntry* DisplayFind(uint32_t agent) {
    return ChCliFindSorted(Ctx()->displayList, agent, DisplayKey);
}

// Applies one party operation, add or remove, to every party the team token names. The skip count
// asks for the first, second and later match until teamFromToken answers false; outside a game map
// nothing is done.
void ForEachTeam(uint32_t teamToken, uint32_t agent, void (*ChCliOps::*op)(uint32_t, uint32_t)) {
    if (MissionCliGetMap() != MISSION_MAP_GAME || !s_ops->teamFromToken || !(s_ops->*op))
        return;
    uint32_t partyId = 0;
    for (uint32_t skip = 0; s_ops->teamFromToken(teamToken, skip, &partyId); ++skip)
        (s_ops->*op)(partyId, agent);
}

// The agent's character object, or null for an absent or non-character agent.
ChCliBase* CharOf(uint32_t agent) {
    uint32_t def;
    void* object;
    if (!AgentGetDefData(agent, def, object) || def != KS_AGENTDEF_CHAR)
        return nullptr;
    return static_cast<ChCliBase*>(object);
}

// The base bits tell the kind of class and the remaining bits are its index:
// CHAR_CLASS_MONSTER_BASE + 5 has the monster base and refers to monsterClasses[5].
uint32_t BaseOf(uint32_t classId) {
    return classId & CHAR_CLASS_BASE_MASK;
}

constexpr auto ProfessionKey = [](const CharProfession& p) { return p.agent; };

}  // namespace

const ChCliOps* ChCliGetOps() {
    return s_ops;
}

void ChCliSetOps(const ChCliOps* ops) {
    s_ops = ops ? ops : &s_defaultOps;
}

// ---- Getters ----------------------------------------------------------------------------

uint32_t CharCliAgentGetControlled() {
    // Zero stands for no player yet and for a player whose record has no agent yet, so callers
    // test the result before using it as an agent.
    uint32_t playerId = MissionCliGetPlayerId();
    if (!playerId)
        return 0;
    const CharPlayer* player = PlayerGrow(playerId);
    return player ? player->agent : 0;
}

uint32_t CharCliPlayerGetAgent(uint32_t playerId) {
    const CharPlayer* player = PlayerGrow(playerId);
    return player ? player->agent : 0;
}

// The pointer leads into the player table itself: writes change the record, and a later growth of
// the table can leave the pointer stale.
uint32_t* CharCliPlayerGetData(uint32_t playerId) {
    CharPlayer* player = PlayerGrow(playerId);
    return player ? player->playerData : nullptr;
}

bool CharCliIsPvpCharacter() {
    const CharPlayer* player = PlayerFind(MissionCliGetPlayerId());
    return player && (player->playerData[CHAR_PLAYER_DATA_FLAGS] & CHAR_PLAYER_FLAG_PVP);
}

const char16_t* CharCliPlayerGetName(uint32_t playerId) {
    CheckPlayerId(playerId);
    ChCliContext* context = Ctx();
    // The own name, once set, wins over the name in the player's record. The text stays owned by
    // the context or the record and is freed at the next rename, so callers must not free or keep
    // it.
    if (playerId == context->playerControlledId && context->ownName)
        return context->ownName;
    const CharPlayer* player = PlayerFind(playerId);
    return player ? player->codedName : nullptr;
}

const char16_t* CharCliPlayerGetSecondName(uint32_t playerId) {
    CheckPlayerId(playerId);
    const CharPlayer* player = PlayerFind(playerId);
    return player ? player->plainName : nullptr;
}

const char16_t* CharCliPlayerLookupPlainName(uint32_t playerId) {
    return CharCliPlayerGetSecondName(playerId);
}

uint32_t CharCliPlayerFindByName(const char16_t* text) {
    if (!text)
        return 0;
    const TArray<CharPlayer>& players = Ctx()->players;
    // The search starts at 1 because 0 is the answer for no match. It goes through the plain
    // names, not the coded ones, and the lowest id wins when two players carry the same name.
    for (uint32_t id = 1; id < players.Count(); ++id) {
        if (players[id].plainName && StrCmp(players[id].plainName, text, UINT32_MAX) == 0)
            return id;
    }
    return 0;
}

uint32_t CharCliPlayerGetTitle(uint32_t playerId) {
    CheckPlayerId(playerId);
    const CharPlayer* player = PlayerFind(playerId);
    return player ? player->title : 0;
}

// Despite the name it gives a single record, that of the player this one is linked to, or null
// when there is no link or the linked id lies outside the table.
const CharPlayer* CharCliPlayerGetLinkedList(uint32_t playerId) {
    const CharPlayer* player = PlayerFind(playerId);
    if (!player || !player->linkedPlayer)
        return nullptr;
    return PlayerFind(player->linkedPlayer);
}

uint32_t* CharCliGetClassRecord(uint32_t classId) {
    uint32_t index = classId & ~CHAR_CLASS_BASE_MASK;
    uint32_t* record = nullptr;
    switch (BaseOf(classId)) {
        case CHAR_CLASS_MONSTER_BASE: {
            TArray<CharMonsterClass>& classes = Ctx()->monsterClasses;
            if (index < classes.Count())
                record = classes[index].word;
            break;
        }
        case CHAR_CLASS_PLAYER_BASE:
            // A player's record is made on first use, as the player queries do.
            record = CharCliPlayerGetData(index);
            break;
        default:
            ASSERTMSG(false, "No valid case for switch variable 'baseClass'");
            return nullptr;
    }
    if (record)
        return record;
    // The server named a class it never described, or a player past the cap: the class
    // reads as blank (no model, no flags) instead of reading past the tables.
    LogMsgAnsi(LOG_TYPE_ERROR, "CharCliGetClassRecord: class 0x%08x has no record", classId);
    // One buffer serves both kinds of class, which the assertion on equal sizes allows. It is
    // cleared on each use because callers get a writable pointer, and what one wrote must not show
    // up in the next blank record.
    static uint32_t s_blank[sizeof(CharPlayer::playerData) / sizeof(uint32_t)];
    static_assert(sizeof(CharPlayer::playerData) == sizeof(CharMonsterClass::word));
    std::memset(s_blank, 0, sizeof(s_blank));
    return s_blank;
}

// For callers that know the agent is a character: an absent agent or one of another kind is fatal.
// CharCliAgentFindChar answers null in the same cases.
ChCliBase* CharCliAgentGetChar(uint32_t agent) {
    uint32_t def;
    void* object;
    bool result = AgentGetDefData(agent, def, object);
    ASSERTMSG(result, "result");
    ASSERTMSG(def == KS_AGENTDEF_CHAR, "targetDef == KS_AGENTDEF_CHAR");
    return static_cast<ChCliBase*>(object);
}

ChCliBase* CharCliAgentFindChar(uint32_t agent) {
    uint32_t def;
    void* object;
    return AgentGetDefData(agent, def, object) && def == KS_AGENTDEF_CHAR ? static_cast<ChCliBase*>(object) : nullptr;
}

uint32_t* CharCliAgentGetClassRecord(uint32_t agent) {
    const ChCliBase* c = CharCliAgentGetChar(agent);
    // A class override, when set, replaces the character's own class; zero in m_classCurrent means
    // there is none.
    return CharCliGetClassRecord(c->m_classCurrent ? c->m_classCurrent : c->m_class);
}

// Ignores an override, so a transformed character still gives the record of the class it was
// created with.
uint32_t* CharCliAgentGetBaseClassRecord(uint32_t agent) {
    return CharCliGetClassRecord(CharCliAgentGetChar(agent)->m_class);
}

const char16_t* CharCliAgentGetName(uint32_t agent) {
    ChCliContext* context = Ctx();
    // The sources are tried from the most specific to the most general: the player's own name, a
    // name given to this agent, the hero's name, then the name of the class or player. An agent's
    // own name therefore survives a class override, while an unnamed monster takes the name of the
    // class it has turned into.
    if (context->ownName && context->playerControlledChar && context->playerControlledChar->m_agent == agent)
        return context->ownName;
    if (agent < context->agentCharRecords.Count() && context->agentCharRecords[agent].name)
        return context->agentCharRecords[agent].name;
    if (s_ops->heroFindAgent) {
        if (uint32_t hero = s_ops->heroFindAgent(agent)) {
            // The record's first word is its hero id, the fourth its name text.
            const ConstHeroRec* rec = ConstHeroGetClientData(hero);
            ASSERTMSG(rec->word[0], "hero->hero");
            return TextEncodeId(rec->word[3]);
        }
    }
    uint32_t def;
    void* object;
    // An agent the client does not hold still gets a text, so a caller can show something for it;
    // an agent of another kind is fatal.
    if (!AgentGetDefData(agent, def, object))
        return TextEncodeId(CHAR_TEXT_UNKNOWN_AGENT);
    ASSERTMSG(def == KS_AGENTDEF_CHAR, "targetDef == KS_AGENTDEF_CHAR");
    const auto* c = static_cast<const ChCliBase*>(object);
    uint32_t classId = c->m_classCurrent ? c->m_classCurrent : c->m_class;
    if (BaseOf(classId) == CHAR_CLASS_MONSTER_BASE)
        return Ctx()->monsterClasses[classId & ~CHAR_CLASS_BASE_MASK].name;
    ASSERTMSG(BaseOf(classId) == CHAR_CLASS_PLAYER_BASE, "baseClass == CHAR_CLASS_PLAYER_BASE");
    return CharCliPlayerGetName(classId & ~CHAR_CLASS_BASE_MASK);
}

// Player characters take the value straight from their record. For monsters a value set for the
// single agent replaces the class's, but only if its top byte is non-zero: 0x64000000 is used,
// while 0x00000064 falls through to the class record.
uint32_t CharCliAgentGetModelParams(uint32_t agent) {
    const ChCliBase* c = CharCliAgentGetChar(agent);
    uint32_t classId = c->m_classCurrent ? c->m_classCurrent : c->m_class;
    const uint32_t* record = CharCliGetClassRecord(classId);
    if (BaseOf(classId) == CHAR_CLASS_PLAYER_BASE)
        return record[2];
    ChCliContext* context = Ctx();
    if (agent < context->agentCharRecords.Count() && (context->agentCharRecords[agent].modelParams >> 24))
        return context->agentCharRecords[agent].modelParams;
    return record[CHAR_CLASS_WORD_MODEL_PARAMS];
}

uint32_t CharCliAgentGetLevel(uint32_t agent) {
    ChCliContext* context = Ctx();
    // The override is read before the character is looked up, so it also answers for an agent
    // without a character object. With no override the agent must be a character, or the lookup is
    // fatal.
    if (agent < context->agentCharRecords.Count() && context->agentCharRecords[agent].levelOverride)
        return context->agentCharRecords[agent].levelOverride;
    const ChCliBase* c = CharCliAgentGetChar(agent);
    const uint32_t* record = CharCliAgentGetClassRecord(agent);
    uint32_t classId = c->m_classCurrent ? c->m_classCurrent : c->m_class;
    return BaseOf(classId) == CHAR_CLASS_MONSTER_BASE ? record[CHAR_CLASS_WORD_LEVEL] : record[CHAR_PLAYER_DATA_LEVEL];
}

uint32_t CharCliAgentGetEquipment(uint32_t agent, uint32_t viewSlot) {
    // The view orders the middle slots differently from the character: view slot 3 reads equipment
    // 4, slot 4 reads 6, slot 5 reads 3 and slot 6 reads 5. The others keep their number.
    static constexpr uint32_t EQUIPMENT_OF_VIEW_SLOT[CHAR_EQUIPMENT_SLOTS] = {0, 1, 2, 4, 6, 3, 5, 7, 8};
    const ChCliBase* c = CharCliAgentGetChar(agent);
    if (viewSlot >= CHAR_EQUIPMENT_SLOTS)
        ASSERTMSG(false, "No valid case for switch variable 'prop'");
    return c->m_equipment[EQUIPMENT_OF_VIEW_SLOT[viewSlot]];
}

uint32_t CharCliAgentGetAttachedId(uint32_t agent) {
    const ChCliBase* c = CharOf(agent);
    // The first equipment slot holds a carried bundle only while the weapon type says so;
    // otherwise it holds something else and the answer is 0.
    return c && c->m_weaponType == ITEM_TYPE_BUNDLE ? c->m_equipment[0] : 0;
}

uint32_t CharCliGetOwnAttachedId() {
    const ChCliBase* own = Ctx()->playerControlledChar;
    return own ? CharCliAgentGetAttachedId(own->m_agent) : 0;
}

// An enumeration: the caller starts the iterator at 0 and calls until false. With three composites
// and m_eventValue equal to 2, the calls give entry 0, pass over entry 1, give entry 2 and then
// end. Players and non-characters have none.
bool CharCliCharacterEnumCompositeData(uint32_t agent, uint32_t* iterator, uint32_t* compositeId) {
    const ChCliBase* c = CharOf(agent);
    if (!c)
        return false;
    uint32_t classId = c->m_classCurrent ? c->m_classCurrent : c->m_class;
    if (BaseOf(classId) != CHAR_CLASS_MONSTER_BASE)
        return false;
    const CharMonsterClass& mc = Ctx()->monsterClasses[classId & ~CHAR_CLASS_BASE_MASK];
    while (*iterator < mc.compositeCount) {
        // The iterator moves on before the entry is tested, so a hidden entry is never visited
        // again. Each bit covers every 32nd entry, so bit 1 hides entries 1 and 33 alike.
        uint32_t index = (*iterator)++;
        if (c->m_eventValue & (1u << (index % 32)))
            continue;
        *compositeId = mc.compositeIds[index];
        return true;
    }
    return false;
}

uint32_t CharCliAgentGetCompositeBase(uint32_t agent) {
    const TArray<CharAgentCharRecord>& records = Ctx()->agentCharRecords;
    return agent < records.Count() ? records[agent].compositeBase : 0;
}

uint32_t CharCliAgentGetCompositePartFile(uint32_t agent, uint32_t part) {
    ASSERTMSG(part < 5, "id < 5");
    const TArray<CharAgentCharRecord>& records = Ctx()->agentCharRecords;
    return agent < records.Count() ? records[agent].partFile[part] : 0;
}

uint32_t CharCliAgentGetCompositePartDye(uint32_t agent, uint32_t part) {
    ASSERTMSG(part < 5, "id < 5");
    const TArray<CharAgentCharRecord>& records = Ctx()->agentCharRecords;
    return agent < records.Count() ? records[agent].partDye[part] : 0;
}

bool CharCliAgentIsDisplayed(uint32_t agent) {
    return DisplayFind(agent) != nullptr;
}

// Takes the class from the display entry rather than from a character object, so it also works for
// agents that are listed but not present. The agent must be listed and of a monster class;
// anything else is fatal.
const CharMonsterClass* CharCliDisplayGetClass(uint32_t agent) {
    const CharDisplayEntry* display = DisplayFind(agent);
    ASSERTMSG(display, "display");
    ASSERTMSG(display->agentId == agent, "display->agent == agent");
    ASSERTMSG(BaseOf(display->classId) == CHAR_CLASS_MONSTER_BASE, "baseClass == CHAR_CLASS_MONSTER_BASE");
    return &Ctx()->monsterClasses[display->classId & ~CHAR_CLASS_BASE_MASK];
}

// Start the iterator at 0; each call gives the next henchman in ascending agent order and 0 marks
// the end. Adding or removing one in between shifts the positions.
uint32_t CharCliHenchmanEnum(uint32_t* iterator) {
    const TArray<uint32_t>& henchmen = Ctx()->henchmen;
    return *iterator < henchmen.Count() ? henchmen[(*iterator)++] : 0;
}

const CharAcctNameData* CharCliGetAcctNameData() {
    return Ctx()->acctNameData;
}

const char16_t* CharCliGetOwnName() {
    return Ctx()->ownName;
}

float* CharCliGetOwnDirection(float vector[2]) {
    const ChCliBase* own = Ctx()->playerControlledChar;
    if (!own) {
        vector[0] = vector[1] = 0;
        return vector;
    }
    return AgentGetFacing(vector, own->m_agent);
}

// Makes the record when it is missing, so it never gives null. As with players, growth can move
// the records, and a pointer should be used at once.
CharAgentCharRecord* CharCliAgentRecordGrow(uint32_t agent) {
    return &ChCliGrowTo(Ctx()->agentCharRecords, agent);
}

// ---- Server messages --------------------------------------------------------------------

void CharCliAcctNameDataCreate(const char16_t* name, const uint32_t values[6]) {
    ChCliContext* context = Ctx();
    if (context->acctNameData) {
        LogMsgAnsi(2, "CharCliAcctNameDataCreate: !context->acctNameData");
        return;
    }
    auto* record = new CharAcctNameData{};
    record->text.Assign(name, StrLen(name) + 1);
    record->name = record->text.Ptr();
    memcpy(record->value, values, sizeof(record->value));
    context->acctNameData = record;
    FrameBroadcast(UI_MSG_ACCT_NAME_CREATED, record, nullptr);
}

void CharCliAcctNameSet(const char16_t* name) {
    CharAcctNameData* record = Ctx()->acctNameData;
    if (!record) {
        LogMsgAnsi(2, "CharCliAcctNameSet: context->acctNameData");
        return;
    }
    record->text.Assign(name, StrLen(name) + 1);
    // The length includes the terminator, and the pointer is taken again because the assignment
    // may have moved the text.
    record->name = record->text.Ptr();
    FrameBroadcast(UI_MSG_ACCT_NAME_CHANGED, record, nullptr);
}

void CharCliAcctNameDataSetValues(const uint32_t values[6]) {
    CharAcctNameData* record = Ctx()->acctNameData;
    if (!record) {
        LogMsgAnsi(2, "CharCliAcctNameDataSetValues: context->acctNameData");
        return;
    }
    memcpy(record->value, values, sizeof(record->value));
    FrameBroadcast(UI_MSG_ACCT_NAME_VALUES, record, nullptr);
}

// Undoes whatever was registered for the agent in the display list, the views, the agent records
// and the henchmen. Each step tests for presence first, so an agent known to only some of these
// lists, or to none, is fine.
void CharCliAgentRemove(uint32_t agent) {
    ChCliContext* context = Ctx();
    uint32_t index = ChCliLowerBound(context->displayList, agent, DisplayKey);
    if (index < context->displayList.Count() && context->displayList[index].agentId == agent) {
        // The parties are told before the entry goes, because the entry holds the team token under
        // which the agent was added.
        ForEachTeam(context->displayList[index].teamToken, agent, &ChCliOps::partyTeamRemoveAgent);
        ChCliRemoveAt(context->displayList, index);
    }
    AvForgetCharData(agent);
    if (agent < context->agentCharRecords.Count()) {
        CharAgentCharRecord& record = context->agentCharRecords[agent];
        FreeText(record.name);
        // The record is blanked, not removed, since its position is the agent id. The name must be
        // freed beforehand, or the assignment would lose the pointer to it.
        record = {};
    }
    index = ChCliLowerBound(context->henchmen, agent, WordKey);
    if (index < context->henchmen.Count() && context->henchmen[index] == agent) {
        ChCliRemoveAt(context->henchmen, index);
        FrameBroadcast(UI_MSG_HENCHMAN_REMOVED, &agent, nullptr);
    }
}

void CharCliMonsterClassSet(uint32_t classIndex, const uint32_t words[8], const char16_t* name) {
    if (!ConstCapAllows(CONST_CAP_MONSTER_CLASS, classIndex)) {
        LogMsgAnsi(2, "CharCliMonsterClassSet (class %u): Class index out of range", classIndex);
        return;
    }
    CharMonsterClass& mc = ChCliGrowTo(Ctx()->monsterClasses, classIndex);
    memcpy(mc.word, words, sizeof(mc.word));
    FreeText(mc.name);
    mc.name = Dup(name);
    // A new description drops the old composites but keeps their buffer for reuse. The composites
    // must therefore be set after the class itself, or they are lost.
    mc.compositeCount = 0;
}

void CharCliMonsterClassSetComposites(uint32_t classIndex, uint32_t count, const uint32_t* ids) {
    if (!ConstCapAllows(CONST_CAP_MONSTER_CLASS, classIndex)) {
        LogMsgAnsi(2, "CharCliMonsterClassSetComposites (class %u): Class index out of range", classIndex);
        return;
    }
    CharMonsterClass& mc = ChCliGrowTo(Ctx()->monsterClasses, classIndex);
    // The buffer only grows: with room for 4, a list of 3 is written in place and one of 6 gets a
    // new buffer. The old ids need no copying, as the new list replaces them entirely.
    if (count > mc.compositeAlloc) {
        MemFree(mc.compositeIds);
        mc.compositeIds = static_cast<uint32_t*>(MemAlloc(count * sizeof(uint32_t), 0, __FILE__, __LINE__));
        mc.compositeAlloc = count;
    }
    if (count)
        memcpy(mc.compositeIds, ids, count * sizeof(uint32_t));
    mc.compositeCount = count;
}

namespace {

void SetNames(CharPlayer* player, const char16_t* name) {
    FreeText(player->plainName);
    FreeText(player->codedName);
    player->plainName = Dup(name);
    player->codedName = CodedName(name);
}

}  // namespace

void CharCliPlayerSetName(uint32_t playerId, const char16_t* name) {
    CharPlayer* player = PlayerForMessage("CharCliPlayerSetName", playerId);
    if (!player)
        return;
    // Only the name is known here, so the agent and the data, flags included, are cleared. A later
    // CharCliPlayerSet fills them in.
    player->agent = 0;
    memset(player->playerData, 0, sizeof(player->playerData));
    SetNames(player, name);
}

void CharCliPlayerSet(uint32_t playerId, uint32_t agent, const uint32_t data[8], const char16_t* name) {
    CharPlayer* player = PlayerForMessage("CharCliPlayerSet", playerId);
    if (!player)
        return;
    player->agent = agent;
    memcpy(player->playerData, data, sizeof(player->playerData));
    // Set after the copy, which overwrites the flags word. It marks the record as filled by a full
    // description rather than by a name alone.
    player->playerData[CHAR_PLAYER_DATA_FLAGS] |= CHAR_PLAYER_FLAG_SET;
    SetNames(player, name);
    if (agent)
        AvSetCharProfessions(agent, data[CHAR_PLAYER_DATA_PRIMARY], data[CHAR_PLAYER_DATA_SECONDARY]);
}

void CharCliPlayerRemove(uint32_t playerId) {
    CharPlayer* player = PlayerForMessage("CharCliPlayerRemove", playerId);
    if (!player)
        return;
    if (player->agent)
        CharCliAgentRemove(player->agent);
    // Looked up again because removing the agent calls into other modules and broadcasts, and a
    // handler that queries a player may grow the table and move the record.
    player = PlayerFind(playerId);
    FreeText(player->plainName);
    FreeText(player->codedName);
    MemFree(player->members);
    *player = {};
}

void CharCliHenchmanAdd(uint32_t agent) {
    TArray<uint32_t>& henchmen = Ctx()->henchmen;
    uint32_t index = ChCliLowerBound(henchmen, agent, WordKey);
    // A henchman already listed is left alone and not announced again. Inserting at the found
    // position keeps the order the binary search depends on.
    if (index < henchmen.Count() && henchmen[index] == agent)
        return;
    ChCliInsertAt(henchmen, index, agent);
    FrameBroadcast(UI_MSG_HENCHMAN_ADDED, &agent, nullptr);
}

void CharCliAgentSetModelParams(uint32_t agent, uint32_t word) {
    CharCliAgentRecordGrow(agent)->modelParams = word;
}

void CharCliAgentSetName(uint32_t agent, const char16_t* name) {
    ChCliContext* context = Ctx();
    // Compared before the old text is freed. The name is stored in any case, but windows hear of
    // it only when it differs and the agent is in the display list.
    bool changed = agent >= context->agentCharRecords.Count() || !context->agentCharRecords[agent].name ||
                   StrCmp(context->agentCharRecords[agent].name, name, UINT32_MAX) != 0;
    CharAgentCharRecord* record = CharCliAgentRecordGrow(agent);
    FreeText(record->name);
    record->name = Dup(name);
    if (changed && DisplayFind(agent)) {
        CharUiAgentName ui{agent, record->name};
        FrameBroadcast(UI_MSG_AGENT_NAME_CHANGED, &ui, nullptr);
    }
}

void CharCliAgentDisplayAdd(uint32_t agent, uint32_t teamToken, uint32_t classId) {
    TArray<CharDisplayEntry>& display = Ctx()->displayList;
    uint32_t index = ChCliLowerBound(display, agent, DisplayKey);
    // The first entry stands: a repeated add changes neither team nor class and does not add the
    // agent to its parties twice. To change them, remove the agent first.
    if (index < display.Count() && display[index].agentId == agent)
        return;
    ChCliInsertAt(display, index, CharDisplayEntry{agent, teamToken, classId});
    ForEachTeam(teamToken, agent, &ChCliOps::partyTeamAddAgent);
}

void CharCliAgentSetClassOverride(uint32_t agent, uint32_t classIndex) {
    ChCliBase* c = CharOf(agent);
    if (!c) {
        LogMsgAnsi(2, "CharCliAgentSetClassOverride (agent %u): targetDef == KS_AGENTDEF_CHAR", agent);
        return;
    }
    // The index is checked here because the getters later use the overridden class to read the
    // monster table. Zero is let through, since it ends the override.
    if (classIndex && classIndex >= Ctx()->monsterClasses.Count()) {
        LogMsgAnsi(2, "CharCliAgentSetClassOverride (agent %u, class %u): index < m_count", agent, classIndex);
        return;
    }
    // Only the current class changes. The character's own class in m_class stays, so ending the
    // override brings it back without another message.
    c->m_classCurrent = classIndex ? CHAR_CLASS_MONSTER_BASE + classIndex : 0;
    // Every character has a view while the views run; before the map is entered there is none.
    if (!AvCharFind(agent))
        return;
    if (classIndex)
        AvCharTransform(agent, c->m_classCurrent);
    else
        AvCharTransformEnd(agent);
}

void CharCliSetOwnName(const char16_t* name) {
    ChCliContext* context = Ctx();
    FreeText(context->ownName);
    // A null or empty name just clears the own name, and the getters fall back to the name in the
    // player's record.
    if (name && *name)
        context->ownName = StrDup(name);
}

void CharCliPlayerSetGuildLink(uint32_t playerId, uint32_t otherPlayerId) {
    CharPlayer* player = PlayerForMessage("CharCliPlayerSetGuildLink", playerId);
    if (!player || !PlayerForMessage("CharCliPlayerSetGuildLink", otherPlayerId))
        return;
    // Checking the second player may have grown the table and moved the first record, so the first
    // is looked up again.
    player = PlayerFind(playerId);
    // Moving player 5 from player 2 to player 9 takes 5 off the member list of 2 and puts it on
    // that of 9, so the lists agree with the links. Zero as the other player only unlinks. An
    // unchanged link leaves the lists alone but is still broadcast.
    if (player->linkedPlayer != otherPlayerId) {
        if (player->linkedPlayer)
            MemberListRemove(PlayerFind(player->linkedPlayer), playerId);
        player->linkedPlayer = otherPlayerId;
        if (otherPlayerId)
            MemberListAdd(PlayerFind(otherPlayerId), playerId);
    }
    // The player id itself travels as the pointer value, so receivers must convert it back and not
    // read through it.
    FrameBroadcast(UI_MSG_PLAYER_LINK_CHANGED, reinterpret_cast<void*>(uintptr_t{playerId}), nullptr);
}

void CharCliPlayerSetMemberOwner(uint32_t playerId, uint32_t value) {
    if (CharPlayer* player = PlayerForMessage("CharCliPlayerSetMemberOwner", playerId))
        MemberListSetOwner(player, playerId, value);
}

// Relation compares agents against this token, so changing it changes which agents count as being
// on the player's side.
void CharCliSetTeamToken(uint32_t token) {
    Ctx()->playerTeamToken = token;
}

void CharCliPlayerSetTitle(uint32_t playerId, uint32_t title) {
    CharPlayer* player = PlayerForMessage("CharCliPlayerSetTitle", playerId);
    if (!player)
        return;
    player->title = title;
    CharUiPlayerTitle ui{playerId, title};
    FrameBroadcast(UI_MSG_PLAYER_TITLE, &ui, nullptr);
}

void CharCliAgentForget(uint32_t agent) {
    ChCliAttribForget(agent);
    BuffStateRemove(agent);
    ChCliProfessionRemove(agent);
    ChCliSkillForget(agent);
    TArray<CharAgentValue>& pairs = Ctx()->agentValuePairs;
    // Goes from the end to the start, so that a removal shifts only entries already visited. The
    // loop does not stop at a match, since an agent can have several values.
    for (uint32_t i = pairs.Count(); i-- > 0;) {
        if (pairs[i].agentId == agent)
            ChCliRemoveAt(pairs, i);
    }
    HeroForgetAgent(agent);
    PetForgetAgent(agent);
}

// ---- Professions ----------------------------------------------------------------------

void ChCliProfessionSet(uint32_t agent, uint32_t primary, uint32_t secondary, uint32_t flag) {
    TArray<CharProfession>& records = Ctx()->professionSortArray.records;
    // The record is updated in place or inserted in agent order. An update leaves the secondary
    // bits as they were; a new record starts with none.
    uint32_t index = ChCliLowerBound(records, agent, ProfessionKey);
    CharProfession* record = index < records.Count() && records[index].agent == agent
                                 ? &records[index]
                                 : ChCliInsertAt(records, index, CharProfession{agent, 0, 0, 0, 0});
    record->primary = primary;
    record->secondary = secondary;
    record->flag = flag ? 1 : 0;
    CharUiProfessions ui{agent, primary, secondary};
    FrameBroadcast(UI_MSG_PROFESSIONS_CHANGED, &ui, nullptr);
    // Done after the new professions are stored, so that the check sees them, and only for agents
    // that have attributes.
    if (ChCliAttribFind(agent))
        ChCliAttribCheckAgent(agent);
}

void OnProfessionSecondaryBits(uint32_t agent, uint32_t secondaryBits) {
    CharProfession* record = ChCliFindSorted(Ctx()->professionSortArray.records, agent, ProfessionKey);
    // The bits never create a record: the agent's professions must have been set first, or the
    // message is logged and dropped.
    if (!record) {
        LogMsgAnsi(LOG_TYPE_ERROR,
                   "OnProfessionSecondaryBits (agent %d, secondaryBits %d): Agent not found in sort array",
                   int(agent), int(secondaryBits));
        return;
    }
    record->secondaryBits = secondaryBits;
    CharUiProfessionBits ui{agent, secondaryBits};
    FrameBroadcast(UI_MSG_PROFESSION_SECONDARY_BITS, &ui, nullptr);
}

uint32_t ChCliProfessionGetSecondaryBits(uint32_t agent) {
    const CharProfession* p = ChCliFindSorted(Ctx()->professionSortArray.records, agent, ProfessionKey);
    return p ? p->secondaryBits : 0;
}

// ---- Morale ----------------------------------------------------------------------------

void MoraleSet(uint32_t agent, uint32_t value) {
    Ctx()->moraleTable.values[agent] = value;
    CharUiMorale ui{agent, value};
    FrameBroadcast(UI_MSG_MORALE_CHANGED, &ui, nullptr);
}

uint32_t MoraleGet(uint32_t agent) {
    const auto& values = Ctx()->moraleTable.values;
    // Uses find rather than the index operator, which would insert an entry for every agent asked
    // about. An agent without morale and one with a stored 0 read the same.
    const auto it = values.find(agent);
    return it == values.end() ? 0 : it->second;
}

void MoraleClearAll() {
    Ctx()->moraleTable.values.clear();
}

void ChCliProfessionRemove(uint32_t agent) {
    TArray<CharProfession>& records = Ctx()->professionSortArray.records;
    uint32_t index = ChCliLowerBound(records, agent, ProfessionKey);
    if (index < records.Count() && records[index].agent == agent)
        ChCliRemoveAt(records, index);
}

uint32_t ChCliProfessionGetPrimary(uint32_t agent) {
    const CharProfession* p = ChCliFindSorted(Ctx()->professionSortArray.records, agent, ProfessionKey);
    return p ? p->primary : CHAR_PROFESSION_NONE;
}

uint32_t ChCliProfessionGetSecondary(uint32_t agent) {
    const CharProfession* p = ChCliFindSorted(Ctx()->professionSortArray.records, agent, ProfessionKey);
    return p ? p->secondary : CHAR_PROFESSION_NONE;
}

bool CharCliProfessionIsOwn(uint32_t agent, uint32_t profession) {
    const CharProfession* p = ChCliFindSorted(Ctx()->professionSortArray.records, agent, ProfessionKey);
    // An agent without a record owns nothing, so even CHAR_PROFESSION_NONE gives false, although
    // the two getters above answer it for such an agent.
    return p && (p->primary == profession || p->secondary == profession);
}

// ---- Allegiance and skill targets ------------------------------------------------------

namespace {

uint32_t ClassFlags(uint32_t baseClass) {
    const uint32_t* record = CharCliGetClassRecord(baseClass);
    // Player and monster records are arrays of the same size but keep their flags at different
    // words, so the base decides which is read.
    return BaseOf(baseClass) == CHAR_CLASS_PLAYER_BASE ? record[CHAR_PLAYER_DATA_FLAGS] : record[CHAR_CLASS_WORD_FLAGS];
}

// Sorts an agent by its team token against the player's. On the same team the result is 1, 4, 5 or
// 6 depending on the class; elsewhere it is 2, 3 or 6 by the kind of token. 3 is the only result
// CharCliRelationIsFriendly rejects.
uint32_t Relation(uint32_t agent, uint32_t baseClass) {
    uint32_t token = AgentGetTeamToken(agent);
    if (token == Ctx()->playerTeamToken) {
        if (BaseOf(baseClass) == CHAR_CLASS_PLAYER_BASE)
            return 1;
        uint32_t flags = ClassFlags(baseClass);
        // The flags are tested in order of precedence: a class with both CHAR_CLASS_FLAG_10 and
        // CHAR_CLASS_FLAG_200 gives 1, not 6.
        if (flags & (CHAR_CLASS_FLAG_10 | CHAR_CLASS_FLAG_20))
            return 1;
        if (flags & CHAR_CLASS_FLAG_200)
            return 6;
        if (flags & CHAR_CLASS_FLAG_100)
            return 5;
        return 4;
    }
    if (token == CHAR_TEAM_TOKEN_ANIM)
        return 2;
    return ConstCharIsNonTag(token) ? 6 : 3;
}

}  // namespace

uint32_t CharCliAgentGetRelation(uint32_t agent) {
    CharCliAgentRecordGrow(agent);
    const ChCliBase* c = CharCliAgentGetChar(agent);
    // Judged by the character's own class, so a class override does not change the relation.
    return Relation(agent, c->m_class);
}

bool CharCliRelationIsFriendly(uint32_t relation) {
    switch (relation) {
        case 1:
        case 2:
        case 4:
        case 5:
        case 6:
            return true;
        default:
            return false;
    }
}

bool CharCliAgentIsValidTarget(uint32_t targetType, uint32_t targetAgent) {
    // Zero is a caller's error and fatal, whereas an agent that has gone or is not a character
    // simply fails the test.
    ASSERTMSG(targetAgent, "targetAgent");
    const ChCliBase* target = CharOf(targetAgent);
    if (!target)
        return false;
    // Which agent the player controls, and what it is, are the server's to say: before it
    // has named a character there is nothing to target from.
    uint32_t controlledAgent = CharCliAgentGetControlled();
    uint32_t agentDef;
    void* object;
    if (!controlledAgent || !AgentGetDefData(controlledAgent, agentDef, object) || agentDef != KS_AGENTDEF_CHAR)
        return false;

    // Relation and flags both come from the target's own class, not from an override, so a
    // transformation does not change what may be targeted.
    bool friendly = CharCliRelationIsFriendly(Relation(targetAgent, target->m_class));
    uint32_t flags = ClassFlags(target->m_class);
    bool dead = (target->m_status & CHAR_STATUS_DEAD) != 0;
    bool self = targetAgent == controlledAgent;
    bool player = BaseOf(target->m_class) == CHAR_CLASS_PLAYER_BASE;
    switch (targetType) {
        case 0:
            return !dead && self;
        case 1:
            return !dead;
        case 2:
            return !dead && !self;
        case 3:
            return friendly && !dead;
        case 4:
            return friendly && !dead && !self;
        case 5:
        case 16:
            return !friendly && !dead;
        // A dead party member other than the player. Players are looked up in the party by player
        // id, the index part of their class, and everyone else by agent id. Without the party
        // operation the answer is no.
        case 6: {
            if (!dead || self)
                return false;
            if (player)
                return s_ops->partyHasPlayer && s_ops->partyHasPlayer(0, target->m_class & ~CHAR_CLASS_BASE_MASK);
            return s_ops->partyHasAgent && s_ops->partyHasAgent(0, targetAgent);
        }
        // A dead pet, and only the controlled character's own; another player's pet fails.
        case 7:
            return dead && s_ops->petGetOwner && s_ops->petGetOwner(targetAgent) == controlledAgent;
        case 8:
        case 10:
            return false;
        case 9:
            return !dead && (flags & CHAR_CLASS_FLAG_200);
        case 11:
            // Only the dead qualify; the server may revive the target under the cursor.
            return dead && !(target->m_status & 0x4) && (flags & CHAR_CLASS_FLAG_8);
        case 12:
            return !dead && player;
        case 13:
            return !dead && player && !self;
        case 14:
            return friendly && !dead && (flags & CHAR_CLASS_FLAG_100);
        case 15:
            return friendly && dead && !self;
        case 18:
            return friendly && !dead && (flags & CHAR_CLASS_FLAG_4000);
        case 19:
            return !dead && (flags & CHAR_CLASS_FLAG_4000);
        // A type without a case, such as 17 or 20, is a caller's error and fatal, unlike 8 and 10,
        // which are known types that no target satisfies here.
        default:
            ASSERTMSG(false, "No valid case for switch variable 'targetType'");
            return false;
    }
}

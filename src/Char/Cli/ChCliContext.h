// The char context: everything the character module mirrors from the game server, one per
// thread in property slot PROP_ID_CHAR (in practice the interactive thread's). Only the
// character module reads its members. Making a context registers the character agent
// class factory, so every character agent created afterwards gets a ChCliBase. Owned texts
// and buffers are freed exactly once: by whoever replaces them, or by the reset or the
// destruction of the context. Neither sends nor broadcasts anything.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/RtlMath.h"
#include "Char/CharPool.h"
#include "Char/Cli/ChCliBase.h"
#include "Char/Cli/ChCliAttrib.h"
#include "Char/Cli/ChCliBuff.h"
#include "Char/Cli/ChCliSkill.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Sound/SndSound.h"

#include <cstdint>
#include <unordered_map>

inline constexpr uint32_t CHAR_STATS = 15;
inline constexpr uint32_t CHAR_CLIENT_FLAG_SYNTH = 2;

// The account name record: the name points into the owned text buffer.
struct CharAcctNameData {
    const char16_t* name;
    uint32_t value[6];
    uint32_t reserved;  // 0
    TArray<char16_t> text{64};
};

// An entry of the accumulated list: its first four words come from the server, the
// interface reads the list with this stride.
struct CharAccumEntry {
    uint32_t word[8];
};
static_assert(sizeof(CharAccumEntry) == 32);

// Per-agent pools: three regenerating pools and the status word a new ChCliBase copies.
struct CharAgentPools {
    CharPool pool[3];
    uint32_t status;
};

struct CharDisplayEntry {
    uint32_t agentId;
    uint32_t teamToken;
    uint32_t classId;
};
static_assert(sizeof(CharDisplayEntry) == 12);

struct CharTaskLine {
    uint32_t value;
    char16_t* text;  // owned
};

// A quest of the log: its texts are coded strings, owned, null until set. The quest
// messages bring the group the log files it under, its name and its location; the
// description message its objectives and tasks.
enum : uint32_t {
    CHAR_QUEST_TEXT_GROUP,
    CHAR_QUEST_TEXT_NAME,
    CHAR_QUEST_TEXT_LOCATION,
    CHAR_QUEST_TEXT_OBJECTIVES,
    CHAR_QUEST_TEXT_TASKS,
    CHAR_QUEST_TEXTS,
};
struct CharQuestRecord {
    uint32_t questId;
    uint32_t flags;
    uint32_t descMapId;  // the map the description speaks of, CONST_MAPS for none
    AgentPoint marker;  // AGENT_INVALID_POSITION without one
    uint32_t mapId;     // CONST_MAPS without one
    char16_t* text[CHAR_QUEST_TEXTS];  // owned
};

struct CharMissionGoal {
    uint32_t goalId;
    char16_t* text;  // owned
    uint32_t value;  // bit 1: done
};

struct CharAgentValue {
    uint32_t agentId;
    uint32_t value;
};

struct CharStat {
    uint32_t value;
    uint32_t reported;
};

// Records that own one heap buffer (MemAlloc) among words their stores give meaning to.
// The per-agent character record, indexed by agent id.
struct CharAgentCharRecord {
    uint32_t compositeBase;
    uint32_t partFile[5];
    uint32_t partDye[5];
    uint32_t levelOverride;  // 0: the class's level
    uint32_t modelParams;    // used only when its top byte (the scale) is set
    char16_t* name;          // owned; null when none
};
// A map marker; id 0 marks a free slot.
struct CharMarker {
    uint32_t markerId;
    AgentPoint position;
    uint32_t value[3];
    uint32_t zero;
    char16_t* name;  // coded, owned
};
// Words of a monster class record.
enum : uint32_t {
    CHAR_CLASS_WORD_MODEL,
    CHAR_CLASS_WORD_TEXTURE,
    CHAR_CLASS_WORD_MODEL_PARAMS,
    CHAR_CLASS_WORD_VALUE,
    CHAR_CLASS_WORD_FLAGS,
    CHAR_CLASS_WORD_PROFESSION,
    CHAR_CLASS_WORD_RESERVED,
    CHAR_CLASS_WORD_LEVEL,
};
// Words of a player's class record.
enum : uint32_t {
    CHAR_PLAYER_DATA_APPEARANCE = 3,
    CHAR_PLAYER_DATA_FLAGS = 4,
    CHAR_PLAYER_DATA_PRIMARY = 5,
    CHAR_PLAYER_DATA_SECONDARY = 6,
    CHAR_PLAYER_DATA_LEVEL = 7,
};
inline constexpr uint32_t CHAR_PLAYER_FLAG_SET = 0x8;  // filled by the server's full record
inline constexpr uint32_t CHAR_PLAYER_FLAG_PVP = 0x800;  // a character made for player-versus-player play

struct CharMonsterClass {
    uint32_t word[8];
    char16_t* name;          // owned
    uint32_t* compositeIds;  // owned
    uint32_t compositeAlloc;
    uint32_t compositeCount;
};
struct CharPlayer {
    uint32_t agent;
    uint32_t playerData[8];
    char16_t* codedName;  // owned
    char16_t* plainName;  // owned
    uint32_t linkedPlayer;
    uint32_t title;
    // The member list: its owner's player id and value, and the players linked to it.
    uint32_t memberOwner;
    uint32_t memberValue;
    uint32_t* members;  // owned
    uint32_t memberAlloc;
    uint32_t memberCount;
};
// A title: word 1 is its value (0: not held); the name and description are owned.
struct CharTitle {
    uint32_t word[8];
    char16_t* text[2];  // owned
};
struct CharLabelledPair {
    uint32_t flags;
    uint32_t value;
    char16_t* text;  // owned
};

// An active hero: an agent of the map standing for a hero of the pool.
struct CharHeroActive {
    uint32_t hero;
    uint32_t agent;  // the sort key
    uint32_t inventoryId;
    uint32_t aiMode;
    AgentPoint commandPoint;  // AGENT_INVALID_POSITION until ordered
    uint32_t target;          // 0 none
};
inline constexpr uint32_t CHAR_HERO_FLAG_DISABLED = 0x1;
inline constexpr uint32_t CHAR_HERO_FLAG_OFFERED = 0x2;
inline constexpr uint32_t CHAR_HERO_LOOKS = 5;
inline constexpr uint32_t CHAR_HERO_VALUES = 5;
inline constexpr uint32_t CHAR_HERO_OWNER_NAME_CHARS = 20;  // with the terminator
// A hero of the account's pool.
struct CharHeroData {
    uint32_t hero;   // the sort key
    uint32_t agent;  // 0 while not active
    uint32_t level;
    uint32_t value[CHAR_HERO_VALUES];
    uint32_t flags;
    uint32_t ownerSlot;  // non-zero: the hero wears looks lent by the player
    uint32_t looks[CHAR_HERO_LOOKS];
    uint32_t dyes[CHAR_HERO_LOOKS];
    char16_t ownerName[CHAR_HERO_OWNER_NAME_CHARS];
};
struct CharHeroes {
    TArray<CharHeroActive> active{7};  // sorted by agent id
    TArray<CharHeroData> pool{2};      // sorted by hero id
};
// An animal companion in the map.
struct CharPet {
    uint32_t agent;  // the sort key
    uint32_t owner;
    char16_t* name;  // owned
    uint32_t value[2];
    uint32_t aiMode;
    uint32_t target;  // 0 none
};
struct CharPets {
    TArray<CharPet> records{9};  // sorted by agent id
};

// Blocks whose stores arrive with their own modules; each brings its construction, reset
// and release. Until then they hold nothing.
// Morale by agent id; only looked up, never walked in order.
struct CharMoraleTable {
    std::unordered_map<uint32_t, uint32_t> values;
};
// The observer's ranking of the teams present, and its timer on the agent module's sync
// queue (Char/Cli/ChCliObserver.h).
struct CharObserverTeam {
    float score;
    uint32_t teamToken;
};
class CharObserverTimer : public CAgTimerNode {
public:
    void OnTimer() override;
};
struct CharObserver {
    TArray<CharObserverTeam> teams{32};  // by team token between rankings
    uint32_t timerFlags = 0;             // bit 0: ranking due
    uint32_t dueTime = 0;
    uint32_t watchedAgent = 0;
    uint32_t watchedMarker = 0;
    CharObserverTimer timer;
};
// One time slice of a score column: three values the score windows give meaning to.
struct CharScoreSlice {
    uint32_t value[3];
};
// The score history: columns by bit of the server's column mask, each a row of slices.
struct CharScoreTable {
    TArray<TArray<CharScoreSlice>> columns{16};
    uint32_t m_timeSliceCount = 0;
    ~CharScoreTable() { ArrayDestroyElements16(columns.Ptr(), columns.Count()); }
};

// An agent's professions (11: none).
struct CharProfession {
    uint32_t agent;
    uint32_t primary;
    uint32_t secondary;
    uint32_t secondaryBits;
    uint32_t flag;
};
struct CharProfessions {
    TArray<CharProfession> records{12};  // sorted by agent id
};

struct ChCliContext {
    ChCliContext();
    // Releases in reverse member order; live ChCliBase objects are unlinked, not freed.
    ~ChCliContext();
    ChCliContext(const ChCliContext&) = delete;
    ChCliContext& operator=(const ChCliContext&) = delete;

    // Account and accumulated server data
    CharAcctNameData* acctNameData = nullptr;
    TArray<char16_t> chatTextAccum{128};
    TArray<char16_t> noticeTextAccum{128};
    TArray<uint32_t> accumIntList[2] = {TArray<uint32_t>{64}, TArray<uint32_t>{64}};
    TArray<uint8_t> accumMapInitData;  // sized exactly to what the server announces
    Coord2u accumMapInitDims = {};
    uint32_t accumMapInitOffset = 0;
    TArray<CharAccumEntry> accumEntryList{8};
    TArray<uint32_t> accumScoreValues{64};

    // Agents
    TArray<CharAgentPools> agentPools{4};  // indexed by agent id
    TArray<CharDisplayEntry> displayList{21};  // sorted by agent id
    AgentPoint compassPoint = AGENT_INVALID_POSITION;
    CharAttribStates attribStates;
    TList<ChCliBase> charList;
    TArray<CharTaskLine> questTaskLines{32};
    CharBuffStates buffStates;

    // Quests and map state
    CBitArray questCompletionBits{64};
    int32_t questActive = 0;  // -1: the player selected none
    TArray<CharQuestRecord> challengeSortArray{4};
    uint32_t clientFlags = 0;
    TArray<uint32_t> requestedFileIds{64};
    uint32_t pendingEventValues[5] = {};
    TArray<CharMissionGoal> missionGoals{21};
    TArray<uint32_t> henchmen{64};
    CharHeroes heroes;
    CBitArray mapBits{64};
    Coord2u mapDims = {};  // x 0: no exploration data
    TArray<CharAgentValue> agentValuePairs{32};
    CBitArray progressSets[5] = {CBitArray{64}, CBitArray{64}, CBitArray{64}, CBitArray{64}, CBitArray{64}};
    CharMoraleTable moraleTable;
    uint32_t lastEventValue = 0;
    CharObserver observer;

    // The controlled character
    uint32_t pendingStat = 0;
    uint32_t playerControlledId = 0;
    ChCliBase* playerControlledChar = nullptr;
    uint32_t partyFormation = 0;
    uint32_t serverValue123 = 0;
    char16_t* ownName = nullptr;  // owned
    uint32_t serverValue124 = 0;
    AgentPoint sentPosition = AGENT_INVALID_POSITION;  // invalid: the next report is sent
    uint32_t lastEventAgent = 0;
    uint32_t playerTeamToken = 0;

    // Per-agent tables, skills, statistics
    CharPets pets;
    CharProfessions professionSortArray;
    CharScoreTable scoreTable;
    TArray<uint32_t> skillAdrenalineUpdateArray{64};
    CharSkillStates skillStates;
    CharSkillTable skillTable;
    CBitArray flagBits{64};
    TArray<HSound> soundList{64};
    CharStat stat[CHAR_STATS] = {};
    uint32_t counterValues[4] = {};
    uint32_t statVisBits = 0;
    TArray<CharAgentCharRecord> agentCharRecords{4};  // indexed by agent id
    TArray<CharMarker> markers{6};
    TArray<CharMonsterClass> monsterClasses{5};
    TArray<CharPlayer> players{3};  // indexed by player id
    TArray<CharTitle> titles{6};
    TArray<CharLabelledPair> labelledPairs{21};
    CBitArray extraProgressSet{64};  // the sixth progress set
    uint32_t serverValuePair[2] = {};
};

// Makes a context (the slot's factory): constructs it and registers the class factory.
void* ChCliContextCreate();
// Destroys a context made by ChCliContextCreate; null is ignored.
void ChCliContextDestroy(void* context);
// Makes the calling thread's context and stores it in its slot (ChCliContextGet's first use).
ChCliContext* ChCliContextMake();
// The calling thread's context, made on first use. Inline: every record lookup starts here.
inline ChCliContext* ChCliContextGet() {
    auto* context = static_cast<ChCliContext*>(PropGet(PROP_ID_CHAR));
    return context ? context : ChCliContextMake();
}

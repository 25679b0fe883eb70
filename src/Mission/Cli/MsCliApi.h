// The mission client: the client module (slot PROP_ID_MISSION) that knows where the
// player is (map, map kind, district, player id and flags) and moves the client between
// map servers: it looks a map server up, connects to it, follows the server's
// redirects, keeps the rejoin record that lets a dropped game be joined again, and runs
// the leave step that empties every client module.
//
// Policies:
// - Everything runs on the interactive event context's thread; the state lives in the
//   current property context's mission slot and is found again on every call.
// - What the module asks of its neighbours (the connection layer, the game connection,
//   broadcasts, timers, downloads) goes through one table of operations, so that tests
//   put a recording table in its place.
// - Values a server chooses (map ids, kinds, languages, phases) are checked before they
//   index anything; a message that breaks them is dropped with a log line.
// - Request functions only send; the state changes when the server answers.
#pragma once

#include <cstdint>

#include "Base/Os/Exe/ExeAddr.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Event/EvtDispatch.h"

template <class T>
class TArray;

inline constexpr uint32_t MISSIONS = 877;
inline constexpr uint32_t MISSION_MAP_OUTPOST = 0;
inline constexpr uint32_t MISSION_MAP_GAME = 1;
inline constexpr uint32_t MISSION_MAPS = 2;
inline constexpr uint32_t GAME_TYPES = 17;
inline constexpr uint32_t PLAYER_FLAG_CONNECTED = 0x02;
// The district language that means none.
inline constexpr uint32_t MISSION_LANGUAGE_NONE = 18;

// Travel flags.
enum : uint32_t {
    MS_TRAVEL_MAP_LOADED = 0x01,
    MS_TRAVEL_CONNECT_CANCELLED = 0x02,
    MS_TRAVEL_LOOKUP_CANCELLED = 0x04,
    MS_TRAVEL_REJOIN_TIMER = 0x08,
    MS_TRAVEL_REDIRECT_PENDING = 0x10,
    MS_TRAVEL_CONNECTING = 0x20,
    MS_TRAVEL_CONNECT_OVER = 0x40,
    MS_TRAVEL_MAP_ENTERED = 0x80,
    MS_TRAVEL_LOOKING_UP = 0x200,
};

// Player flags besides PLAYER_FLAG_CONNECTED.
enum : uint32_t {
    MS_PLAYER_FLAG_SERVER_BIT0 = 0x01,
    MS_PLAYER_FLAG_PRIVILEGED = 0x04,
    MS_PLAYER_FLAG_GAME_MASTER = 0x08,
    MS_PLAYER_FLAG_OBSERVER = 0x10,
};

// Lookup request kinds.
enum : uint32_t {
    MS_LOOKUP_OWN_MAP = 1,
    MS_LOOKUP_GUILD_HALL = 2,
    MS_LOOKUP_MAP = 3,
};

// The rejoin record: file id 11, exactly 73 bytes.
inline constexpr uint32_t MS_REJOIN_FILE_ID = 11;
inline constexpr uint32_t MS_REJOIN_BYTES = 73;
inline constexpr uint32_t MS_REJOIN_VERSION = 1;
inline constexpr uint32_t MS_REJOIN_MAX_MINUTES = 10;
inline constexpr float MS_REJOIN_REFRESH_SECONDS = 60.0f;

// Requests of the mission channel that this module sends.
enum : uint32_t {
    CLI_MSG_MISSION_MANIFEST_DONE = 136,
    CLI_MSG_MISSION_READY = 137,
    CLI_MSG_MISSION_ACK = 138,
    CLI_MSG_MISSION_CHARACTER = 139,
    CLI_MSG_MISSION_MAP_FILE_MISSING = 140,
    CLI_MSG_MISSION_MAP_FILE_OK = 144,
    CLI_MSG_MISSION_LANGUAGES = 145,
    CLI_MSG_MISSION_MASK = 146,
    CLI_MSG_MISSION_MANIFEST_REQUEST = 147,
    CLI_MSG_MISSION_LANGUAGE = 148,
    CLI_MSG_MISSION_ALT_LANGUAGE = 149,
};

// ---- UI message records (valid only during the broadcast) ---------------------------

struct UiMsgLeaveResult {
    uint32_t reason;
};
struct UiMsgMissionTravel {
    uint32_t mapId;
    uint32_t sameMap;
    uint32_t serverInitiated;
};
struct UiMsgConnectionLost {
    uint32_t result;
    NetAddress server;
    uint32_t district;
};
struct UiMsgMapLoad {
    const char16_t* path;
    uint32_t mapId;
    uint32_t mapKind;
    float x;
    float y;
    float facing;
    uint32_t flag;
    uint32_t* found;  // set non-zero by the frame that has the map file
};
struct UiMsgPreloadSkillIcons {
    uint32_t count;
    const uint32_t* fileIds;
};
struct UiMsgCharacterCreated {
    uint32_t characterKey[4];
    const char16_t* name;
    uint32_t mapId;
    uint32_t bytes;
    const uint8_t* summary;
};
struct UiMsgValue {
    uint32_t value;
};
struct UiMsgValue403 {
    uint32_t zero;
    uint32_t flag;
};
struct UiMsgCharSummarySend {
    uint32_t mapId;
    uint32_t value1;
    uint32_t value2;
};
struct UiMsgNotice {
    const char16_t* text;
};

// ---- Operations taken from the neighbours --------------------------------------------

using MsCliDownloadDone = uint32_t (*)();

struct MsCliOps {
    void (*broadcast)(uint32_t msgId, void* data);
    // A request record on the game connection (dropped while there is none).
    void (*send)(uint32_t bytes, const void* record);
    void (*sendWords)(const uintptr_t* words, uint32_t count);
    void (*lookupOwnMap)();
    void (*lookupMap)(int32_t gameType, uint32_t mapId, uint32_t district, int32_t region, const char16_t* name,
                      const uint8_t characterKey[16], const uint8_t guildKey[16], int32_t language);
    void (*connectMap)(uint32_t gameType, uint32_t mapId, const NetAddress* server, uint32_t transferKey,
                       uint32_t guildLogin, uint32_t extra);
    void (*cancel)(uint32_t kindId);
    void (*closeGame)();
    int32_t (*getDistrictRegion)();
    void (*setDistrictRegion)(int32_t region);
    uint32_t (*getAccountRegion)();
    uint32_t (*prefValue)(uint32_t pref);
    // The mission table's record of a map below MISSIONS (null when absent).
    const ConstMissionRec* (*mapRecord)(uint32_t mapId);
    bool (*mapIsCreated)();
    void (*setMapId)(uint32_t mapId);
    void (*timerStart)(float seconds, EvtHandler handler);
    void (*timerStop)(EvtHandler handler);
    void (*sessionGuid)(uint8_t guid[16]);
    // Downloads: files of a manifest, the running download's cancel, its done callback.
    uint32_t (*requestFiles)(uint32_t count, const uint32_t* ids, uint32_t flags);
    void (*cancelRequests)();
    uint32_t (*whenIdle)(MsCliDownloadDone done, bool afterFinish);
    void (*forgetCallback)(MsCliDownloadDone done);
    bool (*downloadSuppressed)();
    // A null entry skips its step.
    uint32_t (*guildLoginValue)();
    void (*guildReset)();
    void (*guildResetOwn)();
    void (*setMusicState)(uint32_t state);
    void (*setServerLoad)(float value, uint32_t count);
    void (*fireworks)(uint32_t mode);  // 0 or 1 starts a show, 2 ends it
    void (*fadeEnvironment)(uint32_t first, uint32_t second, float seconds);
    void (*armItemFileNotify)();
    void (*pathDataCheck)();
    // The base files of the character composites, and the files of the composites a
    // manifest names, appended to files.
    void (*manifestBaseFiles)(TArray<uint32_t>* files);
    void (*manifestFiles)(uint32_t count, const uint32_t* compositeIds, TArray<uint32_t>* files);
    // The party client: the own party and its modes, for the team and tournament notices
    // (null answers no party).
    uint32_t (*partyGetPlayerParty)();
    bool (*partyTestModeOrState)();
    bool (*partyIsModeOn)();
    bool (*partyIsLeader)();
};

// The operations in use; the default table is the program's own.
const MsCliOps* MsCliGetOps();
// Replaces the table (null restores the default).
void MsCliSetOps(const MsCliOps* ops);
const MsCliOps* MsCliDefaultOps();

// ---- Slot --------------------------------------------------------------------------

// Create and destroy functions of slot PROP_ID_MISSION (registered at start-up).
void* MsCliCreate();
void MsCliDestroy(void* context);

// ---- Getters and setters ----------------------------------------------------------

uint32_t MissionCliGetMap();
uint32_t MissionCliGetMapId();
uint32_t MissionCliGetPlayerMapId();
uint32_t MissionCliGetPlayerMap();
int32_t MissionCliGetDistrictInstance();
uint32_t MissionCliGetDistrictLanguage();
// Words 4, 3 and 1 of the current map's record (0 without a map).
uint32_t MissionCliGetMapFlags();
uint32_t MissionCliGetMapKind();
uint32_t MissionCliGetMapRegion();
bool MissionCliIsMapKind5();
bool MissionCliIsAltTerritory();
bool MissionCliTestMapRule();
// The game type of a map kind word for the condition flag, GAME_TYPES when none.
uint32_t MissionCliGameTypeOfKind(uint32_t kindWord, bool flag);
// The game type of a map (GAME_TYPES for a map outside the table).
uint32_t MissionCliGameTypeOfMap(uint32_t mapId, bool flag);
// Whether the map's kind word is 2, 14 or 18 (false outside the table).
bool MissionCliIsKindFlagMap(uint32_t mapId);
uint32_t MissionCliGetPlayerId();
uint32_t MissionCliGetPlayerFlags();
uint32_t MissionCliGetTravelFlags();
bool MissionCliIsPlayerConnected();
bool MissionCliIsPrivileged();
bool MissionCliIsGameMaster();
bool MissionCliIsObserver();
bool MissionCliIsMapLoaded();
bool MissionCliIsTravelling();
// Local file time plus the server's offset.
uint64_t MissionCliGetServerTime();
uint32_t MissionCliGetMapSummaryValue();
void MissionCliGetServerAddress(NetAddress* out);
void MissionCliSetCharacterKey(const uint8_t key[16]);
void MissionCliGetCharacterKey(uint8_t key[16]);
// At most 19 characters are kept.
void MissionCliSetCharacterName(const char16_t* name);
const char16_t* MissionCliGetCharacterName();
// At most 63 characters are kept.
void MissionCliSetText(const char16_t* text);
const char16_t* MissionCliGetText();

// ---- Travel -----------------------------------------------------------------------

void MissionCliTravelOwnMap(uint32_t flag);
void MissionCliTravelGuildHall(uint32_t gameType, const uint8_t guildKey[16]);
// False, with the log line "RedirectMission: %d %08x", for a game type of 17 or more.
bool MissionCliTravelToMap(uint32_t gameType, uint32_t mapId, int32_t region, uint32_t district, int32_t language);
void MissionCliTravelRetry();
// Connects from a valid rejoin record (mark 0); false without one.
bool MissionCliRejoin();
bool MissionCliHasRejoinRecord(const uint8_t characterKey[16]);
// The record's server address, or zeros.
void MissionCliGetRejoinAddress(NetAddress* out);
void MissionCliDeleteRejoinRecord();
// Writes the record from the travel record, or deletes it when none may be kept.
void MissionCliWriteRejoinRecord();
void MissionCliCancelTravel();
void MissionCliLeave();
// Registers the channel handlers (once per channel) and the event-36 handler.
void MissionCliStart();
// The character, account, item, party, guild, cinematic, gadget, trade and chat modules
// join the game channel with their message handlers (before its connection exists).
void MissionCliRegisterModules();
void MissionCliStop();
// The connection layer's events 29, 30 and 31 (the event-36 handler's work).
void MissionCliOnGcEvent(uint32_t msgId, const void* record, uint32_t bytes);
// The leave step: the mission state, then every client module in order.
void MissionCliReset();
// The interface or alternate language changed.
void MissionCliSetLanguage(uint32_t language);
void MissionCliSetAltLanguage(uint32_t language);
// Character creation's request 139: the name and two values.
void MissionCliSendCharacter(const char16_t* name, uint32_t value1, uint32_t value2);

// Shows a server's notice text (UI_MSG_NOTICE); the party channel's notice comes here too.
void MissionCliNotice(const char16_t* text);

// Runs the handler of a decoded mission record (its first word is the id), as the game
// channel does; false for an id without a handler here.
bool MsCliDispatch(const void* record);

// The 60-second refresh of the rejoin record (the timer's handler).
void MissionCliOnRejoinTimer(const EvtMsgHdr* hdr, const void* data);

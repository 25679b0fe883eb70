/*
 * Moves the player between games and keeps the mission state of the client. A travel call stores
 * its parameters in the context and starts a lookup; the answer comes back through
 * MissionCliOnGcEvent, leads to MsCliStartConnect, and the connect result then marks the player
 * connected and may release the ready messages. Bits in travelFlags record which stage is running,
 * cancelled or over, and the context they live in is fetched from the property slot. A small
 * checksummed file lets an interrupted game be joined again. Calls to other subsystems go largely
 * through the replaceable table s_ops.
 */
#include "Mission/Cli/MsCliApi.h"

#include <cstring>

#include "AgentView/AvMusic.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Char/Composite/CpsApi.h"
#include "Const/ConstApi.h"
#include "Download/DnApi.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapCore.h"
#include "Item/Cli/ItCliFile.h"
#include "Lang/LangApi.h"
#include "Mission/Cli/CliModule.h"
#include "Mission/Cli/MsCliContext.h"
#include "Mission/Guild/GuCliApi.h"
#include "Mission/Msn/MsnApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Msg/MsgConn.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"

namespace {

// ---- The program's own operations ---------------------------------------------------

void OpSendWords(const uintptr_t* words, uint32_t count) {
    if (MsgConnection* conn = GcGameCmdGetConn())
        MsgConnSendWords(conn, words, count);
}
void OpLookupMap(int32_t gameType, uint32_t mapId, uint32_t district, int32_t region, const char16_t* name,
                 const uint8_t characterKey[16], const uint8_t guildKey[16], int32_t language) {
    // The signed language is reinterpreted, so the -1 that a guild hall lookup passes crosses as
    // 0xFFFFFFFF.
    GcApiRequestGame(gameType, mapId, district, region, name, characterKey, guildKey, static_cast<uint32_t>(language));
}
void OpCloseGame() {
    GcGameCmdDisconnect(0);
}
void OpTimerStart(float seconds, EvtHandler handler) {
    EvtTimerCreate(seconds, handler, 0);
}
void OpTimerStop(EvtHandler handler) {
    EvtTimerDestroy(handler, 0);
}
uint32_t OpWhenIdle(MsCliDownloadDone done, bool afterFinish) {
    return DownloadWhenIdle(done, afterFinish);
}
void OpForgetCallback(MsCliDownloadDone done) {
    DownloadForgetCallback(done);
}
// The map's show and fades act on a loaded map; a server that sends them without one is
// answered with a line.
bool MapLoaded(const char* what) {
    if (MapIsCreated())
        return true;
    LogMsgAnsi(LOG_TYPE_ERROR, "MissionCli: %s without a map ignored", what);
    return false;
}
void OpFireworks(uint32_t mode) {
    if (!MapLoaded("fireworks"))
        return;
    // Mode 2 stops a running show; other values start one and are handed on to the map.
    if (mode == 2) {
        MapStopFireworks();
        return;
    }
    // Textures 0 to 3, the sky ramp and the sound of the show.
    static constexpr uint32_t kFiles[6] = {0x01026D89, 0x01043F75, 0x010082F0, 0x01043F75, 0x01043F75, 0x01026D95};
    char16_t names[6][FILE_ID_PATH_CHARS];
    for (uint32_t i = 0; i < 6; ++i)
        FileMakeIdPath(kFiles[i], names[i]);
    MapStartFireworks(names[0], names[1], names[2], names[3], names[4], names[5], mode);
}
void OpFadeEnvironment(uint32_t first, uint32_t second, float seconds) {
    if (MapLoaded("environment fade"))
        MapFadeEnvironment(first, second, seconds);
}
void OpPathDataCheck() {
    // With no map there is nothing to compare, and matching data needs no action. Past this point
    // the mismatch is logged and the agents are told of it.
    if (!MapIsCreated() || MapIsPathInSync())
        return;
    LogMsgAnsi(LOG_TYPE_ERROR,
               "Client pathing data out of sync with server.  You may observe your character 'warping' during "
               "movement.");
    AgentSetPathMismatch();
}

// Entries are positional and must follow the member order of MsCliOps. Two swapped entries of the
// same function type would still compile and call the wrong subsystem.
const MsCliOps kDefaultOps = {
    CliModuleBroadcast,
    CliModuleSend,
    OpSendWords,
    GcApiRequestGameDefault,
    OpLookupMap,
    GcApiConnectGame,
    NetGameClientCancel,
    OpCloseGame,
    GcApiGetDistrictRegion,
    GcApiSetDistrictRegion,
    GcApiGetAccountRegion,
    PrefGetValue,
    ConstMissionTryGetClientData,
    MapIsCreated,
    EvtSetMapId,
    OpTimerStart,
    OpTimerStop,
    GcApiGetClientGuid,
    DownloadRequestFiles,
    DownloadCancelRequests,
    OpWhenIdle,
    OpForgetCallback,
    DownloadIsLoadingScreenActive,
    GuildCliGetLoginValue,
    GuildCliClear,
    GuildCliResetOwn,
    AvMusicPlayTrack,
    GcApiSetNetInfo,
    OpFireworks,
    OpFadeEnvironment,
    ItemCliArmFileNotify,
    OpPathDataCheck,
    CpsGetManifestBaseFiles,
    CpsGetManifestFiles,
    PartyCliGetPlayerParty,
    PartyCliTestModeOrState,
    PartyCliIsModeOn,
    PartyCliIsLeader,
};

// Stays non-null, because MsCliSetOps turns null into the default table; callers use it without a
// test.
const MsCliOps* s_ops = &kDefaultOps;

void Broadcast(uint32_t msgId, void* data) {
    s_ops->broadcast(msgId, data);
}

// Writes the low byte first whatever the host order or the alignment of p, which the rejoin record
// needs because its words start at odd offsets. For example 0x01026D89 becomes 89 6D 02 01.
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
    // The top byte is made unsigned before its shift, since as a promoted int a value of 0x80 or
    // more would reach the sign bit.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Rows {game type, condition, map kind word}, searched in order.
constexpr uint8_t kGameTypes[30][3] = {
    {5, 1, 1},   {5, 1, 0},   {5, 1, 6},  {5, 1, 7},  {5, 1, 15}, {15, 1, 19}, {0, 1, 13}, {3, 1, 5},
    {3, 1, 8},   {3, 1, 9},   {3, 1, 10}, {3, 1, 11}, {3, 1, 13}, {2, 1, 4},   {7, 1, 12}, {16, 0, 20},
    {6, 0, 16},  {6, 0, 1},   {6, 0, 0},  {6, 0, 6},  {6, 0, 7},  {4, 0, 5},   {4, 0, 8},  {4, 0, 9},
    {4, 0, 11},  {1, 0, 2},   {1, 0, 14}, {1, 0, 18}, {10, 0, 3}, {8, 0, 12},
};

// An id outside the table gives null. That includes MISSIONS, which ResetContext stores as the map
// id when the player is in no game.
const ConstMissionRec* MapRec(uint32_t mapId) {
    return mapId < MISSIONS ? s_ops->mapRecord(mapId) : nullptr;
}

const ConstMissionRec* CurrentMapRec() {
    return MapRec(MsCliContextGet()->mapId);
}

// Returns 0 when the current map has no record, so a caller that must tell this from a real 0
// checks CurrentMapRec too. The index is not checked and must lie within the record.
uint32_t CurrentMapWord(uint32_t word) {
    const ConstMissionRec* rec = CurrentMapRec();
    return rec ? rec->word[word] : 0;
}

// ---- Rejoin record ------------------------------------------------------------------

bool ReadRejoin(uint8_t out[MS_REJOIN_BYTES]) {
    // Zeroed first, so that a missing or wrongly sized file leaves defined bytes for the checks
    // below and for a caller that ignores the result.
    memset(out, 0, MS_REJOIN_BYTES);
    uint32_t error = 0;
    HFile file = FileOpenById(MS_REJOIN_FILE_ID, FILE_OPEN_READ, &error);
    if (!file)
        return false;
    uint32_t bytes = 0;
    const void* data = FileLock(file, &bytes);
    const bool sized = data && bytes == MS_REJOIN_BYTES;
    if (sized)
        memcpy(out, data, MS_REJOIN_BYTES);
    // A locked file of the wrong size is unlocked as well, and the lock goes before the handle
    // that it belongs to.
    if (data)
        FileUnlock(file, data);
    HandleClose(file);
    const uint32_t now = TimeGetMinutes();
    const uint32_t written = Get32(out + 65);
    // The checksum covers bytes 0 to 68 and is stored at 69. A record from another build, from a
    // later time than now or older than the limit is refused. Testing written <= now first keeps
    // the unsigned subtraction from wrapping: stamped 100 and read at 103, the age is 3 minutes.
    const bool valid = sized && out[0] == MS_REJOIN_VERSION && Get32(out + 1) == ProductGetBuildId() &&
                       Get32(out + 69) == CrcCompute(0, out, 69) && written <= now &&
                       now - written <= MS_REJOIN_MAX_MINUTES;
    // A refused record is wiped, so no field of it can reach a caller.
    if (!valid)
        memset(out, 0, MS_REJOIN_BYTES);
    return valid;
}

// The flag says whether a timer is running, so calling this without one does nothing. It is
// cleared before the stop, and a tick that still arrives finds it gone and does not arm the timer
// again.
void StopRejoinTimer(MsCliContext* context) {
    if (context->travelFlags & MS_TRAVEL_REJOIN_TIMER) {
        context->travelFlags &= ~MS_TRAVEL_REJOIN_TIMER;
        s_ops->timerStop(MissionCliOnRejoinTimer);
    }
}

// ---- Events of the connection layer -------------------------------------------------

struct LookupRecord {
    uint32_t result;
    int32_t gameType;
    uint32_t mapId;
    uint32_t district;
    int32_t region;
    uint32_t language;
    uint8_t characterKey[16];
    uint8_t guildKey[16];
    NetAddress server;
    uint32_t transferKey;
};
// MissionCliOnGcEvent copies the event's raw bytes into LookupRecord, so the two layouts must
// agree. This catches a difference in size, not in field order.
static_assert(sizeof(LookupRecord) == sizeof(GcRequestGameRecord));

using ConnectRecord = GcConnectGameRecord;

// Handles the end of a lookup. Both lookup bits are cleared first, whatever the result, because
// the branches below may start a new lookup or a connect that sets bits of its own.
void OnLookupDone(const LookupRecord& rec) {
    MsCliContext* context = MsCliContextGet();
    context->travelFlags &= ~(MS_TRAVEL_LOOKING_UP | MS_TRAVEL_LOOKUP_CANCELLED);
    if (rec.result == 0) {
        MsCliTravel travel{};
        travel.gameType = static_cast<uint32_t>(rec.gameType);
        travel.mapId = rec.mapId;
        travel.kindFlag = MissionCliIsKindFlagMap(rec.mapId) ? 1 : 0;
        travel.server = rec.server;
        travel.transferKey = rec.transferKey;
        // Zero unless the lookup was for the own map, as the other travel calls clear the lookup
        // and leave this field alone.
        travel.extra = context->lookup.ownMapFlag;
        MsCliStartConnect(context, travel, 1);
    } else if (rec.result == 20 && (context->lookup.kind == MS_LOOKUP_GUILD_HALL || context->lookup.mapId != 0)) {
        // Result 20 for a guild hall or a specific map falls back to a lookup with game type 1 and
        // map 0. That call stores kind MS_LOOKUP_MAP and map id 0, so a second result 20 fails the
        // condition above and is reported instead of looping.
        MissionCliTravelToMap(1, 0, -3, 0, -1);
    } else if (rec.result != GC_ERROR_CANCELLED) {
        // A cancelled lookup ends silently; other failures are shown to the interface.
        UiMsgConnectionLost lost{rec.result, rec.server, rec.district};
        Broadcast(UI_MSG_CONNECTION_LOST, &lost);
    }
}

void OnGameClosed(uint32_t reason);

void OnConnectDone(const ConnectRecord& rec) {
    MsCliContext* context = MsCliContextGet();
    context->travelFlags &= ~(MS_TRAVEL_CONNECTING | MS_TRAVEL_CONNECT_CANCELLED);
    if (rec.result == 0) {
        if (context->playerFlags & PLAYER_FLAG_CONNECTED) {
            // A new game without the close of the old one: the old state goes as a
            // leave would take it, and a redirect that waits survives.
            LogMsgAnsi(LOG_TYPE_ERROR, "MissionCli: connected while still connected; the old game is reset");
            // OnGameClosed ends in ResetContext, which zeroes travelFlags. The bit is saved here
            // and put back afterwards, or the waiting redirect would be forgotten.
            const uint32_t pending = context->travelFlags & MS_TRAVEL_REDIRECT_PENDING;
            OnGameClosed(GC_GAME_ERROR_LEFT);
            context = MsCliContextGet();
            context->travelFlags |= pending;
        }
        context->playerFlags |= PLAYER_FLAG_CONNECTED;
        if (s_ops->guildResetOwn)
            s_ops->guildResetOwn();
        MissionCliManifestFillSkillFiles();
    }
    // Sent for a successful connect too, with result 0, so receivers have to look at the result.
    UiMsgConnectionLost lost{rec.result, rec.server, 0};
    Broadcast(UI_MSG_CONNECTION_LOST, &lost);
    if (context->travelFlags & MS_TRAVEL_REDIRECT_PENDING) {
        context->travelFlags &= ~MS_TRAVEL_REDIRECT_PENDING;
        // Copied because MsCliStartConnect still reads its argument after a broadcast, by which
        // time the pending travel in the context may have changed.
        const MsCliTravel pending = context->pending;
        MsCliStartConnect(context, pending, 1);
    } else {
        // Set after a failed connect as well. If the map was entered before this result came, the
        // check below sends the answer that was held back.
        context->travelFlags |= MS_TRAVEL_CONNECT_OVER;
        MsCliReadyCheck(context);
    }
}

void OnGameClosed(uint32_t reason) {
    MsCliContext* context = MsCliContextGet();
    context->travelFlags |= MS_TRAVEL_CONNECT_OVER;
    // Must run before the timer is stopped and the context reset, since it tests the timer bit and
    // the record is built from the context. A lost connection refreshes the record for a later
    // rejoin; other reasons delete it.
    if (reason == GC_GAME_ERROR_LOST && (context->travelFlags & MS_TRAVEL_REJOIN_TIMER))
        MissionCliWriteRejoinRecord();
    else
        MissionCliDeleteRejoinRecord();
    // Has to precede MissionCliReset: that zeroes the travel flags, after which this call would
    // see no timer and leave it running.
    StopRejoinTimer(context);
    MissionCliObserveEnd();
    UiMsgLeaveResult result{reason};
    // Goes out before the reset, while the context still holds the state of the game being left.
    Broadcast(UI_MSG_LEAVE_RESULT, &result);
    if (context->playerFlags & PLAYER_FLAG_CONNECTED) {
        MissionCliReset();
        MsCliContextGet()->playerFlags &= ~PLAYER_FLAG_CONNECTED;
    }
}

// Unpacks an event of the connection layer and passes it on; data that GcApiReadEvent does not
// accept is dropped.
void OnEventMessage(const EvtMsgHdr*, const void* data) {
    uint32_t msgId, bytes;
    const uint8_t* record;
    if (GcApiReadEvent(data, &msgId, &record, &bytes))
        MissionCliOnGcEvent(msgId, record, bytes);
}

// Clears what belongs to one game. The last lookup, the current and pending travel, the character
// key and the text are left as they are, so MissionCliTravelRetry still works after a leave. The
// map id and map become their out-of-range values, which makes the current-map getters answer 0.
void ResetContext(MsCliContext* context) {
    memset(context->characterName, 0, sizeof(context->characterName));
    context->travelFlags = 0;
    context->districtInstance = -1;
    context->districtLanguage = MISSION_LANGUAGE_NONE;
    context->mapId = MISSIONS;
    context->map = MISSION_MAPS;
    context->playerFlags = 0;
    context->serverTimeOffset = 0;
    context->mapSummary = 0;
    MsnReset(&context->msn);
}

bool RegisterSlot() {
    PropRegisterCreate(PROP_ID_MISSION, MsCliCreate);
    PropRegisterDestroy(PROP_ID_MISSION, MsCliDestroy);
    return true;
}

// Exists for its side effect: static initialization registers the functions that create and
// destroy the context for the property slot.
[[maybe_unused]] const bool s_slotRegistered = RegisterSlot();

}  // namespace

// ---- Shared with the module's sources -----------------------------------------------

MsCliContext* MsCliContextGet() {
    // Looked up on each call instead of being cached. Code that runs a broadcast or a reset
    // fetches the pointer again afterwards for the same reason.
    auto* context = static_cast<MsCliContext*>(PropGet(PROP_ID_MISSION));
    ASSERTMSG(context, "s_context");
    return context;
}

void MsCliSend(const uint32_t* words, uint32_t count) {
    s_ops->send(count * 4, words);
}

// Answers the server once both the connect result and the map entry are in, whichever came first.
// Until then it does nothing, so it may be called after either event. With the map loaded it
// reports ready, otherwise it sends the language choice.
void MsCliReadyCheck(MsCliContext* context) {
    constexpr uint32_t both = MS_TRAVEL_CONNECT_OVER | MS_TRAVEL_MAP_ENTERED;
    if ((context->travelFlags & both) != both)
        return;
    if (context->travelFlags & MS_TRAVEL_MAP_LOADED) {
        const uint32_t ready = CLI_MSG_MISSION_READY;
        MsCliSend(&ready, 1);
        return;
    }
    uint32_t language = s_ops->prefValue(PREF_VALUE_LANGUAGE);
    uint32_t alternate = s_ops->prefValue(PREF_VALUE_LANGUAGE_AUDIO);
    // The range test comes first, so the language functions are not asked about a value above 10.
    // An unusable preference is sent as 0.
    if (language > 10 || !LangIsSelectable(language))
        language = 0;
    if (alternate > 10 || !LangIsAlternateLanguage(alternate))
        alternate = 0;
    const uint32_t words[] = {CLI_MSG_MISSION_LANGUAGES, language, alternate};
    MsCliSend(words, 3);
}

// Stopping first keeps a restart from leaving two timers behind. The record is written at once, so
// a connection lost before the first tick can be rejoined too.
void MsCliStartRejoinTimer(MsCliContext* context) {
    StopRejoinTimer(context);
    context->travelFlags |= MS_TRAVEL_REJOIN_TIMER;
    MissionCliWriteRejoinRecord();
    s_ops->timerStart(MS_REJOIN_REFRESH_SECONDS, MissionCliOnRejoinTimer);
}

// The common last step of a lookup, a redirect and a rejoin. The mark goes to the interface as
// serverInitiated: 1 from the connection events, 0 from MissionCliRejoin.
void MsCliStartConnect(MsCliContext* context, const MsCliTravel& travel, uint32_t mark) {
    UiMsgMissionTravel msg{};
    msg.mapId = travel.mapId;
    // Compares with the map still in the context, so it has to be worked out before anything of
    // the new travel is stored. It holds for a move from an outpost to another instance of the
    // same map.
    msg.sameMap = s_ops->mapIsCreated() && travel.mapId == context->mapId && context->map == MISSION_MAP_OUTPOST &&
                  travel.kindFlag == 1;
    msg.serverInitiated = mark;
    // The server answers an observe request by sending the client to the game.
    MissionCliObserveEnd();
    Broadcast(UI_MSG_MISSION_TRAVEL, &msg);
    // The broadcast runs foreign handlers, so the context is fetched again before it is written.
    context = MsCliContextGet();
    context->travelFlags |= MS_TRAVEL_CONNECTING;
    context->travel = travel;
    // Replaces whatever the caller passed; this is why the rejoin record does not store the guild
    // value.
    context->travel.guildLogin = s_ops->guildLoginValue ? s_ops->guildLoginValue() : 0;
    s_ops->setMapId(travel.mapId);
    const MsCliTravel& t = context->travel;
    s_ops->connectMap(t.gameType, t.mapId, &t.server, t.transferKey, t.guildLogin, t.extra);
}

// ---- Operations ---------------------------------------------------------------------

const MsCliOps* MsCliGetOps() {
    return s_ops;
}

// Keeps the pointer, not a copy, so the table must outlive its use. Null brings back the defaults.
// Of the entries called here, guildLoginValue, guildReset and guildResetOwn may be null; the
// others are called without a test.
void MsCliSetOps(const MsCliOps* ops) {
    s_ops = ops ? ops : &kDefaultOps;
}

const MsCliOps* MsCliDefaultOps() {
    return &kDefaultOps;
}

void* MsCliCreate() {
    return new MsCliContext();
}

void MsCliDestroy(void* context) {
    delete static_cast<MsCliContext*>(context);
}

// ---- Getters ------------------------------------------------------------------------

uint32_t MissionCliGetMap() {
    return MsCliContextGet()->map;
}
uint32_t MissionCliGetMapId() {
    return MsCliContextGet()->mapId;
}
uint32_t MissionCliGetPlayerMapId() {
    return MsCliContextGet()->playerMapId;
}
uint32_t MissionCliGetPlayerMap() {
    return MsCliContextGet()->playerMap;
}
int32_t MissionCliGetDistrictInstance() {
    return MsCliContextGet()->districtInstance;
}
uint32_t MissionCliGetDistrictLanguage() {
    return MsCliContextGet()->districtLanguage;
}
uint32_t MissionCliGetMapFlags() {
    return CurrentMapWord(4);
}
uint32_t MissionCliGetMapKind() {
    return CurrentMapWord(3);
}
uint32_t MissionCliGetMapRegion() {
    return CurrentMapWord(1);
}
// Tests word 0 of the record, not word 3, which MissionCliGetMapKind returns.
bool MissionCliIsMapKind5() {
    return CurrentMapRec() && CurrentMapWord(0) == 5;
}
bool MissionCliIsAltTerritory() {
    const uint32_t region = s_ops->getAccountRegion();
    return region == 5 || region == 6;
}
bool MissionCliTestMapRule() {
    if (CurrentMapRec() && CurrentMapWord(3) == 4)
        return true;
    if (s_ops->getDistrictRegion() == -2)
        return true;
    // The flag bit and kind 6 count only inside a game, while the two tests above hold wherever
    // the player is.
    return MsCliContextGet()->map == MISSION_MAP_GAME && CurrentMapRec() &&
           ((CurrentMapWord(4) & 0x40000) || CurrentMapWord(3) == 6);
}
// The first row with the kind and the wanted condition wins; the flag selects condition 0. Kind 5
// gives type 3 without the flag and 4 with it. Kind 13 has two rows for condition 1, and the
// earlier one makes it type 0. GAME_TYPES means no row fits, as for kind 3 without the flag.
uint32_t MissionCliGameTypeOfKind(uint32_t kindWord, bool flag) {
    const uint32_t condition = flag ? 0 : 1;
    for (const auto& row : kGameTypes) {
        if (row[2] == kindWord && row[1] == condition)
            return row[0];
    }
    return GAME_TYPES;
}
uint32_t MissionCliGameTypeOfMap(uint32_t mapId, bool flag) {
    const ConstMissionRec* rec = MapRec(mapId);
    return rec ? MissionCliGameTypeOfKind(rec->word[3], flag) : GAME_TYPES;
}
// These are the same three kinds that kGameTypes assigns to game type 1, so a change there
// concerns this test as well. An unknown map answers false.
bool MissionCliIsKindFlagMap(uint32_t mapId) {
    const ConstMissionRec* rec = MapRec(mapId);
    if (!rec)
        return false;
    const uint32_t kind = rec->word[3];
    return kind == 2 || kind == 14 || kind == 18;
}
uint32_t MissionCliGetPlayerId() {
    return MsCliContextGet()->playerId;
}
uint32_t MissionCliGetPlayerFlags() {
    return MsCliContextGet()->playerFlags;
}
uint32_t MissionCliGetTravelFlags() {
    return MsCliContextGet()->travelFlags;
}
bool MissionCliIsPlayerConnected() {
    return MsCliContextGet()->playerFlags & PLAYER_FLAG_CONNECTED;
}
bool MissionCliIsPrivileged() {
    return MsCliContextGet()->playerFlags & MS_PLAYER_FLAG_PRIVILEGED;
}
bool MissionCliIsGameMaster() {
    return MsCliContextGet()->playerFlags & MS_PLAYER_FLAG_GAME_MASTER;
}
bool MissionCliIsObserver() {
    return MsCliContextGet()->playerFlags & MS_PLAYER_FLAG_OBSERVER;
}
bool MissionCliIsMapLoaded() {
    return MsCliContextGet()->travelFlags & MS_TRAVEL_MAP_LOADED;
}
bool MissionCliIsTravelling() {
    return MsCliContextGet()->travelFlags & (MS_TRAVEL_CONNECTING | MS_TRAVEL_LOOKING_UP);
}
uint64_t MissionCliGetServerTime() {
    // A negative offset still adds up correctly, because the conversion and the sum both wrap
    // modulo 2^64.
    return TimeGetFileTime() + static_cast<uint64_t>(MsCliContextGet()->serverTimeOffset);
}
uint32_t MissionCliGetMapSummaryValue() {
    return MsCliContextGet()->mapSummary;
}
void MissionCliGetServerAddress(NetAddress* out) {
    *out = MsCliContextGet()->travel.server;
}
void MissionCliSetCharacterKey(const uint8_t key[16]) {
    memcpy(MsCliContextGet()->characterKey, key, 16);
}
void MissionCliGetCharacterKey(uint8_t key[16]) {
    memcpy(key, MsCliContextGet()->characterKey, 16);
}
void MissionCliSetCharacterName(const char16_t* name) {
    char16_t* out = MsCliContextGet()->characterName;
    uint32_t i = 0;
    for (; name && name[i] && i < 19; ++i)
        out[i] = name[i];
    // Clears the whole rest of the 20 units, which terminates the name and removes the tail of a
    // longer old one. A 5-character name zeroes 15 units; null clears the name.
    memset(out + i, 0, (20 - i) * sizeof(char16_t));
}
const char16_t* MissionCliGetCharacterName() {
    return MsCliContextGet()->characterName;
}
void MissionCliSetText(const char16_t* text) {
    char16_t* out = MsCliContextGet()->text;
    uint32_t i = 0;
    for (; text && text[i] && i < 63; ++i)
        out[i] = text[i];
    // Same scheme with 64 units: at most 63 characters are kept and the rest is zeroed.
    memset(out + i, 0, (64 - i) * sizeof(char16_t));
}
const char16_t* MissionCliGetText() {
    return MsCliContextGet()->text;
}

// ---- Travel -------------------------------------------------------------------------

void MissionCliTravelOwnMap(uint32_t flag) {
    // The parameters are stored before the request so that OnLookupDone can read them and
    // MissionCliTravelRetry can repeat them. Clearing the lookup first removes fields of an
    // earlier kind.
    MsCliContext* context = MsCliContextGet();
    context->lookup = {};
    context->lookup.kind = MS_LOOKUP_OWN_MAP;
    context->lookup.ownMapFlag = flag;
    context->travelFlags |= MS_TRAVEL_LOOKING_UP;
    s_ops->lookupOwnMap();
}

void MissionCliTravelGuildHall(uint32_t gameType, const uint8_t guildKey[16]) {
    MsCliContext* context = MsCliContextGet();
    context->lookup = {};
    context->lookup.kind = MS_LOOKUP_GUILD_HALL;
    context->lookup.gameType = gameType;
    memcpy(context->lookup.guildKey, guildKey, 16);
    context->lookup.region = -3;
    context->lookup.language = -1;
    context->travelFlags |= MS_TRAVEL_LOOKING_UP;
    s_ops->lookupMap(static_cast<int32_t>(gameType), 0, 0, -3, context->characterName, context->characterKey,
                     guildKey, -1);
}

bool MissionCliTravelToMap(uint32_t gameType, uint32_t mapId, int32_t region, uint32_t district, int32_t language) {
    // Only the low five bits are checked, and higher bits travel on with the value: 0x21 is tested
    // as 1 but looked up as 0x21. A refused type returns before the context is touched, so the
    // previous lookup stays available for a retry.
    if ((gameType & 0x1F) >= GAME_TYPES) {
        LogMsgAnsi(LOG_TYPE_ERROR, "RedirectMission: %d %08x", mapId, gameType);
        return false;
    }
    MsCliContext* context = MsCliContextGet();
    context->lookup = {};
    context->lookup.kind = MS_LOOKUP_MAP;
    context->lookup.gameType = gameType;
    context->lookup.mapId = mapId;
    context->lookup.region = region;
    context->lookup.district = district;
    context->lookup.language = language;
    context->travelFlags |= MS_TRAVEL_LOOKING_UP;
    static const uint8_t kNoGuild[16] = {};
    s_ops->lookupMap(static_cast<int32_t>(gameType), mapId, district, region, context->characterName,
                     context->characterKey, kNoGuild, language);
    return true;
}

void MissionCliTravelRetry() {
    // Must be a copy. The travel calls clear the stored lookup before they use their arguments, so
    // a guild key pointer into the context would by then point at zeros.
    const MsCliLookup last = MsCliContextGet()->lookup;
    switch (last.kind) {
        case MS_LOOKUP_OWN_MAP: MissionCliTravelOwnMap(last.ownMapFlag); break;
        case MS_LOOKUP_GUILD_HALL: MissionCliTravelGuildHall(last.gameType, last.guildKey); break;
        case MS_LOOKUP_MAP:
            MissionCliTravelToMap(last.gameType, last.mapId, last.region, last.district, last.language);
            break;
        default: break;
    }
}

// Reads the travel back from the offsets used by MissionCliWriteRejoinRecord and connects
// directly, without a lookup. Without a valid record nothing is changed and false is returned.
bool MissionCliRejoin() {
    uint8_t rec[MS_REJOIN_BYTES];
    if (!ReadRejoin(rec))
        return false;
    if (s_ops->guildReset)
        s_ops->guildReset();
    MsCliTravel travel{};
    travel.gameType = Get32(rec + 5);
    travel.mapId = Get32(rec + 9);
    travel.kindFlag = Get32(rec + 13);
    memcpy(&travel.server, rec + 17, sizeof(NetAddress));
    travel.transferKey = Get32(rec + 41);
    travel.extra = Get32(rec + 45);
    MsCliStartConnect(MsCliContextGet(), travel, 0);
    return true;
}

bool MissionCliHasRejoinRecord(const uint8_t characterKey[16]) {
    uint8_t rec[MS_REJOIN_BYTES];
    return ReadRejoin(rec) && memcmp(rec + 49, characterKey, 16) == 0;
}

void MissionCliGetRejoinAddress(NetAddress* out) {
    uint8_t rec[MS_REJOIN_BYTES];
    // The result is ignored on purpose: without a valid record the buffer is all zeros, and so is
    // the address handed out.
    ReadRejoin(rec);
    memcpy(out, rec + 17, sizeof(NetAddress));
}

void MissionCliDeleteRejoinRecord() {
    FileDeleteId(nullptr, MS_REJOIN_FILE_ID);
}

void MissionCliWriteRejoinRecord() {
    const MsCliContext* context = MsCliContextGet();
    // A record is kept only for a travel with the kind flag and only until the map is loaded.
    // Outside that window the old file is deleted, so a stale one cannot lead back into a finished
    // travel.
    if (!context->travel.kindFlag || (context->travelFlags & MS_TRAVEL_MAP_LOADED)) {
        MissionCliDeleteRejoinRecord();
        return;
    }
    uint8_t rec[MS_REJOIN_BYTES] = {};
    const MsCliTravel& t = context->travel;
    // Packed layout: version at 0, build at 1, travel words from 5, server address from 17, two
    // more words at 41 and 45, character key at 49, time at 65, checksum at 69. ReadRejoin and the
    // rejoin functions use the same offsets, so a new layout needs a new MS_REJOIN_VERSION.
    rec[0] = MS_REJOIN_VERSION;
    Put32(rec + 1, ProductGetBuildId());
    Put32(rec + 5, t.gameType);
    Put32(rec + 9, t.mapId);
    Put32(rec + 13, t.kindFlag);
    // The address has 24 bytes, up to offset 41; a larger NetAddress would be partly overwritten
    // by the transfer key.
    memcpy(rec + 17, &t.server, sizeof(NetAddress));
    Put32(rec + 41, t.transferKey);
    Put32(rec + 45, t.extra);
    memcpy(rec + 49, context->characterKey, 16);
    // Each refresh stamps the current minute, which keeps the record within the age limit while
    // the timer runs.
    Put32(rec + 65, TimeGetMinutes());
    // Computed last, because it covers the time stamp too.
    Put32(rec + 69, CrcCompute(0, rec, 69));
    uint32_t error = 0;
    HFile file = FileOpenById(MS_REJOIN_FILE_ID, FILE_OPEN_WRITE, &error);
    if (!file) {
        LogMsgAnsi(LOG_TYPE_ERROR, "MissionCli: the rejoin record could not be written (%u)", error);
        return;
    }
    FileWrite(file, rec, MS_REJOIN_BYTES);
    HandleClose(file);
}

void MissionCliOnRejoinTimer(const EvtMsgHdr*, const void*) {
    MsCliContext* context = MsCliContextGet();
    if (!(context->travelFlags & MS_TRAVEL_REJOIN_TIMER))
        return;
    MissionCliWriteRejoinRecord();
    // The timer is armed anew on each tick, so the refresh goes on only while the flag is set.
    s_ops->timerStart(MS_REJOIN_REFRESH_SECONDS, MissionCliOnRejoinTimer);
}

// Cancels whichever stages are running. The cancelled bits keep a second call from cancelling
// again; the running bits stay set until the result arrives, so MissionCliIsTravelling remains
// true until then.
void MissionCliCancelTravel() {
    MsCliContext* context = MsCliContextGet();
    if ((context->travelFlags & MS_TRAVEL_LOOKING_UP) && !(context->travelFlags & MS_TRAVEL_LOOKUP_CANCELLED)) {
        context->travelFlags |= MS_TRAVEL_LOOKUP_CANCELLED;
        s_ops->cancel(GC_KIND_REQUEST_GAME);
    }
    if ((context->travelFlags & MS_TRAVEL_CONNECTING) && !(context->travelFlags & MS_TRAVEL_CONNECT_CANCELLED)) {
        context->travelFlags |= MS_TRAVEL_CONNECT_CANCELLED;
        s_ops->cancel(GC_KIND_CONNECT_GAME);
    }
}

// Unlike MissionCliCancelTravel this leaves a running lookup alone. The state is not reset here
// but in OnGameClosed, when the close is reported.
void MissionCliLeave() {
    MsCliContext* context = MsCliContextGet();
    if ((context->travelFlags & MS_TRAVEL_CONNECTING) && !(context->travelFlags & MS_TRAVEL_CONNECT_CANCELLED)) {
        context->travelFlags |= MS_TRAVEL_CONNECT_CANCELLED;
        s_ops->cancel(GC_KIND_CONNECT_GAME);
    }
    s_ops->closeGame();
}

void MissionCliStart() {
    MsCliRegisterChannel();
    EvtRegisterHandler(EVENT_MESSAGE, OnEventMessage, 0);
}

void MissionCliStop() {
    // The handler goes first, so no connection event reaches the module during the teardown. The
    // timer is then stopped before the reset clears its flag.
    EvtUnregisterHandler(EVENT_MESSAGE, OnEventMessage);
    MsCliContext* context = MsCliContextGet();
    StopRejoinTimer(context);
    if (context->playerFlags & PLAYER_FLAG_CONNECTED)
        MissionCliReset();
    MissionCliDeleteRejoinRecord();
}

void MissionCliOnGcEvent(uint32_t msgId, const void* record, uint32_t bytes) {
    switch (msgId) {
        case GC_EVENT_GAME_REQUEST: {
            LookupRecord rec{};
            // A record that is too short is dropped, while a longer one is accepted and its extra
            // bytes are ignored. Copying it out avoids any demand on the alignment of the source.
            if (bytes < sizeof(rec))
                break;
            memcpy(&rec, record, sizeof(rec));
            OnLookupDone(rec);
            break;
        }
        case GC_EVENT_GAME_CONNECT: {
            ConnectRecord rec{};
            if (bytes < sizeof(rec))
                break;
            memcpy(&rec, record, sizeof(rec));
            OnConnectDone(rec);
            break;
        }
        case GC_EVENT_GAME_LOST: {
            uint32_t reason = 0;
            if (bytes < sizeof(reason))
                break;
            memcpy(&reason, record, sizeof(reason));
            OnGameClosed(reason);
            break;
        }
        default: break;
    }
}

void MissionCliReset() {
    MissionCliManifestReset();
    // Runs before the module resets, which therefore find the map and player flags already
    // cleared.
    ResetContext(MsCliContextGet());
    CliModuleResetAll();
}

void MissionCliSetLanguage(uint32_t language) {
    if (language > 10)
        return;
    // The server is told only during a game; the manifest mask is cleared in either case.
    if (MsCliContextGet()->playerFlags & PLAYER_FLAG_CONNECTED) {
        const uint32_t words[] = {CLI_MSG_MISSION_LANGUAGE, language};
        MsCliSend(words, 2);
    }
    MissionCliManifestClearMask();
}

void MissionCliSetAltLanguage(uint32_t language) {
    if (language > 10)
        return;
    if (MsCliContextGet()->playerFlags & PLAYER_FLAG_CONNECTED) {
        const uint32_t words[] = {CLI_MSG_MISSION_ALT_LANGUAGE, language};
        MsCliSend(words, 2);
    }
    MissionCliManifestClearMask();
}

void MissionCliSendCharacter(const char16_t* name, uint32_t value1, uint32_t value2) {
    // 52 bytes: the id, 20 UTF-16 units for the name from offset 4, and the two values at 44 and
    // 48. The zero fill supplies the terminator, since at most 19 characters are copied.
    uint8_t record[4 + 40 + 8] = {};
    Put32(record, CLI_MSG_MISSION_CHARACTER);
    for (uint32_t i = 0; name && name[i] && i < 19; ++i) {
        // Each unit is stored low byte first, so a leading A puts 41 00 at offsets 4 and 5.
        record[4 + 2 * i] = static_cast<uint8_t>(name[i]);
        record[5 + 2 * i] = static_cast<uint8_t>(name[i] >> 8);
    }
    Put32(record + 44, value1);
    Put32(record + 48, value2);
    s_ops->send(sizeof(record), record);
}

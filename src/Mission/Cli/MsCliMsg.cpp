// The mission channel's server messages: each handler reads its decoded record (every
// integer one 32-bit word, strings and byte arrays in areas of their full size), checks
// what the server chose before it indexes anything, and changes the mission state or
// forwards the fields to the interface. The clocks, feats, notices, observer mode,
// tournaments, teams and scores have their handlers in Mission/Msn.
#include <cstring>
#include <iterator>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Lang/LangApi.h"
#include "Mission/Cli/CliRecord.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Cli/MsCliContext.h"
#include "Net/Msg/GameMsgCat.h"

namespace {

// Logs the dropped message and returns true, so a handler can end with "return Refuse(...)" and
// still give the result it gives for a message it carried out. EntryValid negates that value to
// get its false.
bool Refuse(uint32_t id, const char* text) {
    LogMsgAnsi(LOG_TYPE_ERROR, "MissionCli: message %u dropped: %s", id, text);
    return true;
}

void Broadcast(uint32_t msgId, void* data) {
    MsCliGetOps()->broadcast(msgId, data);
}

// Sends a message that has no fields: its id is the whole one-word record.
void Send(uint32_t id) {
    MsCliSend(&id, 1);
}

// Checks the six fields shared by both forms of the map entry.
bool EntryValid(uint32_t id, uint32_t playerId, uint32_t mapId, uint32_t kind, uint32_t language) {
    // The player id indexes the character module's player records from then on.
    if (!ConstCapAllows(CONST_CAP_PLAYER, playerId))
        return !Refuse(id, "player < CONST_CAP_PLAYER");
    // Both limits must hold, because the map id has to fit the capacity check as well as the
    // MISSIONS range.
    if (!ConstCapAllows(CONST_CAP_MAP, mapId) || mapId >= MISSIONS)
        return !Refuse(id, "mission < MISSIONS");
    // This bound is inclusive, so MISSION_MAPS itself passes, while a language equal to LANGUAGES
    // is refused below.
    if (kind > MISSION_MAPS)
        return !Refuse(id, "map <= MISSION_MAPS");
    if (language >= LANGUAGES)
        return !Refuse(id, "language < LANGUAGES");
    return true;
}

// Expects fields that EntryValid has already passed, since nothing is checked here. For an
// observer, playerMapId and playerMap keep their earlier values and only mapId and map follow the
// new entry.
void StoreEntry(MsCliContext* context, uint32_t playerId, uint32_t mapId, uint32_t kind, uint32_t instance,
                uint32_t language, uint32_t observer) {
    context->playerId = playerId;
    context->mapId = mapId;
    context->map = kind;
    context->districtInstance = static_cast<int32_t>(instance);
    context->districtLanguage = language;
    if (observer) {
        context->playerFlags |= MS_PLAYER_FLAG_OBSERVER;
    } else {
        context->playerMapId = mapId;
        context->playerMap = kind;
    }
}

// The subtraction is unsigned and wraps when the server is behind; the cast then gives the
// negative offset. With server 100 and local 130 the result is -30, so local time plus the offset
// gives server time. The value is copied bytewise because the field may not be aligned for a
// 64-bit read.
void SetServerTime(MsCliContext* context, const uint8_t* time) {
    uint64_t server;
    memcpy(&server, time, 8);
    context->serverTimeOffset = static_cast<int64_t>(server - TimeGetFileTime());
}

bool On365(const void* record, void*) {
    const uint32_t v = CRecord(record).U32();
    MsCliContext* context = MsCliContextGet();
    // Only the connected and observer flags survive, because they are not part of this message;
    // the other flags are rebuilt from the three low bits. A value of 5 sets SERVER_BIT0 and
    // GAME_MASTER and clears PRIVILEGED.
    context->playerFlags = (context->playerFlags & (PLAYER_FLAG_CONNECTED | MS_PLAYER_FLAG_OBSERVER)) |
                           (v & 1 ? uint32_t{MS_PLAYER_FLAG_SERVER_BIT0} : 0u) |
                           (v & 2 ? uint32_t{MS_PLAYER_FLAG_PRIVILEGED} : 0u) |
                           (v & 4 ? uint32_t{MS_PLAYER_FLAG_GAME_MASTER} : 0u);
    if (MsCliGetOps()->pathDataCheck)
        MsCliGetOps()->pathDataCheck();
    Broadcast(UI_MSG_MISSION_PLAYER_FLAGS, nullptr);
    return true;
}

bool On380(const void* record, void*) {
    char16_t name[20];
    CRecord(record).Text(name, 20);
    MissionCliSetCharacterName(name);
    return true;
}

// The fields must be read in record order, as each read moves the reader on. The message points at
// the local name buffer and at the summary bytes, so a listener that needs them later has to copy
// them during the broadcast.
bool On391(const void* record, void*) {
    CRecord r(record);
    UiMsgCharacterCreated msg{};
    memcpy(msg.characterKey, r.Bytes(16), 16);
    char16_t name[20];
    r.Text(name, 20);
    msg.name = name;
    msg.mapId = r.U32();
    msg.bytes = r.U32();
    // The summary area is 1024 bytes long whatever the count says, so a larger count would lead a
    // listener past its end.
    if (msg.bytes > 1024)
        return Refuse(391, "bytes <= 1024");
    msg.summary = r.Bytes(1024);
    Broadcast(UI_MSG_MISSION_CHARACTER_CREATED, &msg);
    return true;
}

// Sets the loaded and entered flags together, where message 408 sets only the entered one, and
// then runs the same ready check.
bool On392(const void*, void*) {
    MsCliContext* context = MsCliContextGet();
    context->travelFlags |= MS_TRAVEL_MAP_LOADED | MS_TRAVEL_MAP_ENTERED;
    MsCliReadyCheck(context);
    return true;
}

bool On393(const void*, void*) {
    // The acknowledgment is sent first, so anything a listener sends during the broadcast comes
    // after it.
    Send(CLI_MSG_MISSION_ACK);
    Broadcast(UI_MSG_CHAR_CREATE_READY, nullptr);
    return true;
}

bool On394(const void* record, void*) {
    UiMsgValue msg{CRecord(record).U32()};
    Broadcast(UI_MSG_MISSION_CHARACTER_CREATE_FAILED, &msg);
    return true;
}

bool On395(const void* record, void*) {
    UiMsgValue msg{CRecord(record).U32()};
    Broadcast(UI_MSG_CREDITS_ROLL, &msg);
    return true;
}

bool On397(const void*, void*) {
    MsCliContext* context = MsCliContextGet();
    // The next manifest is asked for only in an outpost and not while observing; the rejoin timer
    // below starts in either case.
    if (context->map == MISSION_MAP_OUTPOST && !(context->playerFlags & MS_PLAYER_FLAG_OBSERVER))
        MissionCliManifestNext();
    MsCliStartRejoinTimer(MsCliContextGet());
    return true;
}

bool On398(const void* record, void*) {
    CRecord r(record);
    const uint32_t first = r.U32();
    const uint32_t second = r.U32();
    const uint32_t ms = r.U32();
    if (MsCliGetOps()->fadeEnvironment)
        MsCliGetOps()->fadeEnvironment(first, second, static_cast<float>(ms) / 1000.0f);
    return true;
}

bool On400(const void* record, void*) {
    const uint32_t mapId = CRecord(record).U32();
    const bool condition = MissionCliIsKindFlagMap(mapId);
    const uint32_t gameType = MissionCliGameTypeOfMap(mapId, condition);
    // GAME_TYPES is one past the last type and stands for a map with no game type. There is
    // nowhere to travel then, so the redirect ends with a log line.
    if (gameType == GAME_TYPES) {
        LogMsgAnsi(LOG_TYPE_ERROR, "OnErrorRedirect: ms%d mp%d", mapId, condition ? 1 : 0);
        return true;
    }
    MissionCliTravelToMap(gameType, mapId, -3, 0, -1);
    return true;
}

bool On403(const void* record, void*) {
    // Only the value 2 is passed on as 1; any other value becomes 0.
    UiMsgValue403 msg{0, CRecord(record).U32() == 2 ? 1u : 0u};
    Broadcast(UI_MSG_MISSION_VALUE_403, &msg);
    return true;
}

// The plane is read although it is unused, because skipping the call would shift facing, flag and
// time by one word. The clock offset is set before the load request goes out. The last argument
// asks for the report, which message 419 leaves out.
bool On404(const void* record, void*) {
    CRecord r(record);
    const uint32_t fileId = r.U32();
    const float x = r.F32();
    const float y = r.F32();
    r.U32();  // the plane is not used here
    const uint32_t facing = r.U32();
    const uint32_t flag = r.U32();
    SetServerTime(MsCliContextGet(), r.Bytes(8));
    MissionCliMapLoadRequest(fileId, x, y, facing, flag, true);
    return true;
}

bool On405(const void* record, void*) {
    CRecord r(record);
    const uint32_t bytes = r.U32();
    if (bytes > 1024)
        return Refuse(405, "bytes <= 1024");
    // The result is ignored on purpose: the manifest code logs what it refuses, and the channel
    // gets true either way. The same holds for messages 406, 407 and 414.
    MsManifestOnBytes(bytes, r.Bytes(1024));
    return true;
}

bool On406(const void* record, void*) {
    CRecord r(record);
    const uint32_t type = r.U32();
    const uint32_t mapId = r.U32();
    const uint32_t version = r.U32();
    MsManifestOnComplete(type, mapId, version);
    return true;
}

bool On407(const void* record, void*) {
    MsManifestOnPhase(CRecord(record).U32());
    return true;
}

// Carries the map entry without a load request; that part comes in message 404, while 419 combines
// the two. Nothing is stored unless all the checks pass.
bool On408(const void* record, void*) {
    CRecord r(record);
    const uint32_t playerId = r.U32();
    const uint32_t mapId = r.U32();
    const uint32_t kind = r.U32();
    const uint32_t instance = r.U32();
    const uint32_t language = r.U32();
    const uint32_t observer = r.U32();
    if (!EntryValid(408, playerId, mapId, kind, language))
        return true;
    MsCliContext* context = MsCliContextGet();
    StoreEntry(context, playerId, mapId, kind, instance, language, observer);
    context->travelFlags |= MS_TRAVEL_MAP_ENTERED;
    MsCliReadyCheck(context);
    return true;
}

bool On409(const void* record, void*) {
    CRecord r(record);
    const float value = r.F32();
    const uint32_t count = r.U32();
    if (MsCliGetOps()->setServerLoad)
        MsCliGetOps()->setServerLoad(value, count);
    return true;
}

bool On410(const void* record, void*) {
    const uint32_t state = CRecord(record).U32();
    // States above 22 are ignored without a log line, as is the message when no music operation is
    // set.
    if (state <= 22 && MsCliGetOps()->setMusicState)
        MsCliGetOps()->setMusicState(state);
    return true;
}

bool On411(const void* record, void*) {
    char16_t text[122];
    CRecord(record).Text(text, 122);
    MissionCliNotice(text);
    return true;
}

bool On414(const void* record, void*) {
    CRecord r(record);
    const uint32_t count = r.U32();
    // 16 pairs are exactly the 32 words of the array below, so this check has to come before the
    // loop that fills it.
    if (count > 16)
        return Refuse(414, "count <= 16");
    uint32_t pairs[32];
    for (uint32_t i = 0; i < 2 * count; ++i)
        pairs[i] = r.U32();
    MsManifestOnVersions(count, pairs);
    return true;
}

// Joins the entry of message 408, the load request of 404 and the character name of 380. The whole
// record is read first, but the clock, the name and the context are touched only after EntryValid,
// so a refused message changes nothing. Unlike 408 it sets no travel flag and runs no ready check.
bool On419(const void* record, void*) {
    CRecord r(record);
    const uint32_t playerId = r.U32();
    const uint32_t mapId = r.U32();
    const uint32_t kind = r.U32();
    const uint32_t instance = r.U32();
    const uint32_t language = r.U32();
    const uint32_t observer = r.U32();
    const uint32_t fileId = r.U32();
    const float x = r.F32();
    const float y = r.F32();
    r.U32();  // the plane is not used here
    const uint32_t facing = r.U32();
    const uint32_t flag = r.U32();
    char16_t name[20];
    r.Text(name, 20);
    const uint8_t* time = r.Bytes(8);
    if (!EntryValid(419, playerId, mapId, kind, language))
        return true;
    MsCliContext* context = MsCliContextGet();
    StoreEntry(context, playerId, mapId, kind, instance, language, observer);
    SetServerTime(context, time);
    MissionCliSetCharacterName(name);
    MissionCliMapLoadRequest(fileId, x, y, facing, flag, false);
    return true;
}

// Tells the client to travel to another server. The destination is gathered in a local record
// first, because it is either used at once or kept for later, depending on whether a connection is
// being made.
bool On420(const void* record, void*) {
    CRecord r(record);
    MsCliTravel travel{};
    memcpy(&travel.server, r.Bytes(24), 24);
    travel.gameType = r.U32();
    const int32_t region = r.S8();
    travel.mapId = r.U32();
    travel.kindFlag = r.U32();
    travel.transferKey = r.U32();
    // A region of -3 means no change, so the current district region stays.
    if (region != -3)
        MsCliGetOps()->setDistrictRegion(region);
    MsCliContext* context = MsCliContextGet();
    if (!(context->travelFlags & MS_TRAVEL_CONNECTING)) {
        MsCliStartConnect(context, travel, 1);
    } else {
        // A connection attempt is already running, so the destination is parked instead of
        // starting a second one. A further redirect arriving meanwhile replaces the parked one.
        context->travelFlags |= MS_TRAVEL_REDIRECT_PENDING;
        context->pending = travel;
        // Has to follow the assignment above, which overwrites the whole pending record, including
        // this field.
        context->pending.guildLogin = MsCliGetOps()->guildLoginValue ? MsCliGetOps()->guildLoginValue() : 0;
    }
    return true;
}

bool On425(const void* record, void*) {
    const uint32_t mode = CRecord(record).U32();
    if (mode <= 2 && MsCliGetOps()->fireworks)
        MsCliGetOps()->fireworks(mode);
    return true;
}

bool On426(const void* record, void*) {
    const uint32_t value = CRecord(record).U32();
    if (MsCliGetOps()->armItemFileNotify)
        MsCliGetOps()->armItemFileNotify();
    MsCliContextGet()->mapSummary = value;
    return true;
}

bool On431(const void* record, void*) {
    const uint32_t instance = CRecord(record).U32();
    MsCliContextGet()->districtInstance = static_cast<int32_t>(instance);
    // The number itself travels in the pointer argument, so listeners must cast it back and never
    // dereference it.
    Broadcast(UI_MSG_MISSION_DISTRICT_INSTANCE, reinterpret_cast<void*>(static_cast<uintptr_t>(instance)));
    return true;
}

bool On432(const void* record, void*) {
    CRecord r(record);
    UiMsgCharSummarySend msg{};
    msg.mapId = r.U32();
    msg.value1 = r.U32();
    msg.value2 = r.U32();
    Broadcast(UI_MSG_CHAR_SUMMARY_SEND, &msg);
    return true;
}

// Takes a message without reading it. Its entry in the table keeps MsCliDispatch from handing the
// id on to MsnDispatch.
bool Accept(const void*, void*) {
    return true;
}

// Both MsCliDispatch and MsCliRegisterChannel work from this table, so a new message needs only
// its line here. Ids should stay unique, because the dispatch stops at the first match.
const GameMsgHandler kHandlers[] = {
    {365, On365}, {380, On380}, {389, Accept}, {391, On391}, {392, On392}, {393, On393}, {394, On394},
    {395, On395}, {397, On397}, {398, On398}, {400, On400}, {403, On403}, {404, On404}, {405, On405},
    {406, On406}, {407, On407}, {408, On408}, {409, On409}, {410, On410}, {411, On411}, {414, On414},
    {419, On419}, {420, On420}, {425, On425}, {426, On426}, {431, On431}, {432, On432},
};

}  // namespace

void MissionCliNotice(const char16_t* text) {
    UiMsgNotice msg{text};
    Broadcast(UI_MSG_NOTICE, &msg);
}

// The record must begin with its 32-bit message id. Ids that are not in the table go to the
// handlers of Mission/Msn, whose result is returned.
bool MsCliDispatch(const void* record) {
    uint32_t id;
    memcpy(&id, record, 4);
    for (const GameMsgHandler& h : kHandlers) {
        if (h.id == id)
            return h.handler(record, nullptr);
    }
    return MsnDispatch(record);
}

void MsCliRegisterChannel() {
    // Makes repeated calls harmless: the channel keeps the handlers it got the first time.
    if (GameMsgIsRegistered(GAME_MSG_MISSION))
        return;
    // The two handler sets are joined first because the channel is registered in a single call.
    std::vector<GameMsgHandler> handlers(std::begin(kHandlers), std::end(kHandlers));
    MsnAppendHandlers(&handlers);
    GameMsgRegister(GAME_MSG_MISSION, handlers.data(), static_cast<uint32_t>(handlers.size()));
}

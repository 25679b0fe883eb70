// The character client answers the agent views' questions: which agent is the player's
// own, how an agent stands to the player, where a map marker lies, and what the character
// views need of the roster, the items, the party and the current map.
#include "AgentView/AvApi.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliMap.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Const/ConstApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItCliItem.h"
#include "Mission/Cinematic/CiCliApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Guild/GuCliApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"

namespace {

uint32_t OwnAgent() {
    const uint32_t playerId = MissionCliGetPlayerId();
    return playerId ? CharCliPlayerGetAgent(playerId) : 0;
}

bool MarkerPosition(uint32_t markerId, AgentPoint* position) {
    CharMarker marker;
    if (!CharCliMarkerGet(markerId, &marker))
        return false;
    *position = marker.position;
    return true;
}

// Class ids of other bases, or of monster classes never reported, have no record; a
// player's record is made on first use.
const uint32_t* ClassRecord(uint32_t classId) {
    const uint32_t base = classId & CHAR_CLASS_BASE_MASK, index = classId & ~CHAR_CLASS_BASE_MASK;
    if (base == CHAR_CLASS_PLAYER_BASE)
        return CharCliPlayerGetData(index);
    if (base != CHAR_CLASS_MONSTER_BASE || index >= ChCliContextGet()->monsterClasses.Count())
        return nullptr;
    return CharCliGetClassRecord(classId);
}

uint32_t CompositePart(uint32_t agentId, uint32_t part, uint32_t* dye) {
    *dye = CharCliAgentGetCompositePartDye(agentId, part);
    return CharCliAgentGetCompositePartFile(agentId, part);
}

bool IsCounted(uint32_t agentId, uint32_t classFlags, uint32_t playerId) {
    const ChCliOps* ops = ChCliGetOps();
    if (playerId)
        return ops->partyHasPlayer && ops->partyHasPlayer(0, playerId);
    if ((classFlags & (CHAR_CLASS_FLAG_10 | CHAR_CLASS_FLAG_20)) && ops->partyHasAgent && ops->partyHasAgent(0, agentId))
        return true;
    return CharCliAgentIsDisplayed(agentId);
}

uint32_t LinkedCount(uint32_t playerId) {
    const CharPlayer* list = CharCliPlayerGetLinkedList(playerId);
    return list ? list->memberCount : 0;
}

const void* AgentName(uint32_t agentId) {
    return CharCliAgentGetName(agentId);
}

const ConstMissionRec* MapRecord() {
    return ConstMissionTryGetClientData(MissionCliGetMapId());
}
uint32_t MapFlags() {
    const ConstMissionRec* record = MapRecord();
    return record ? record->word[4] : 0;
}
uint32_t MapClass() {
    const ConstMissionRec* record = MapRecord();
    return record ? record->word[2] : 0;
}

// Before the preferences are read every character keeps the reduced detail.
bool FullDetail() {
    return PrefIsInitialized() && PrefGetFlag(PREF_FLAG_PLAYER_RESOLUTION) != 0;
}

// A held item's kind is its type byte in the item client's data.
uint32_t ItemType(uint32_t itemId) {
    return ItemCliGetData(itemId).type;
}

// A composite item's file word names its composite, not a model.
uint32_t ItemModelFile(uint32_t itemId) {
    const ItemCliData data = ItemCliGetData(itemId);
    return data.flags & ITEM_FLAG_COMPOSITE ? 0 : data.fileId;
}

constexpr AvCharQueries kQueries = {
    .ownAgent = OwnAgent,
    .agentGetRelation = CharCliAgentGetRelation,
    .markerGetPosition = MarkerPosition,
    .classRecord = ClassRecord,
    .ownPlayerId = MissionCliGetPlayerId,
    .compositeBase = CharCliAgentGetCompositeBase,
    .compositePart = CompositePart,
    .itemKnown = ItemCliValidate,
    .agentName = AgentName,
    .isCounted = IsCounted,
    .linkedCount = LinkedCount,
    .mapMode = MissionCliGetMap,
    .mapFlags = MapFlags,
    .mapClass = MapClass,
    .gameMapValue = nullptr,  // the mission client keeps no such value
    .isObserver = MissionCliIsObserver,
    .fullDetail = FullDetail,
    .agentEquipment = CharCliAgentGetEquipment,
    .cinematicRunning = CiCliIsRunning,
    .shadowPreference = [] { return PrefGetEnum(PREF_ENUM_SHADOW_QUALITY); },
    .itemType = ItemType,
    // The item client's data names no word for the held option or the weapon sub-type.
    .itemHeldOption = nullptr,
    .itemWeaponSubtype = nullptr,
    .itemModelFile = ItemModelFile,
    .targetSync = CharCliTargetSync,
    .mapId = MissionCliGetMapId,
    .ownName = CharCliGetOwnName,
    .guildTag = GuildCliGetTag,
    .playerGuild = GuildCliGetPlayerGuild,
    .guildFlagged = GuildCliIsAllied,  // record flag 0x01: a guild of the own alliance
    .guildCount = nullptr,  // the guild client keeps no count per guild
    .guildEmblem = GuildCliGetEmblem,
};

[[maybe_unused]] const bool s_installed = [] {
    AvSetCharQueries(&kQueries);
    return true;
}();

}  // namespace

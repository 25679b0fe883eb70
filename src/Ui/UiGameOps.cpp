#include "Ui/UiGameOps.h"

#include <utility>
#include <vector>

#include "AgentView/AvApi.h"
#include "Base/Os/Exe/ErrDump/EdError.h"
#include "Base/Os/Install/Install.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Agent/AgApi.h"
#include "Char/Composite/CpsApi.h"
#include "Download/DnApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapCore.h"
#include "Mission/Chat/CtApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Friend/FriendApi.h"
#include "Mission/Guild/GuCliApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Param/Param.h"
#include "Net/Cli/GcApi.h"
#include "Pref/PrApi.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/UiApi.h"
#include "Ui/UiDistrict.h"
#include "Ui/UiLanguage.h"

namespace {

// Leaving the world lets go of the controlled player's composite.
void ClearControlledPlayer() {
    CpsSetControlledPlayer(nullptr);
}
void PreloadSkillIcons(const void* data) {
    const auto* msg = static_cast<const UiMsgPreloadSkillIcons*>(data);
    GmCtlSkImagePreloadIcons(msg->count, msg->fileIds);
}

// The account server's protocol has no transaction that takes the summary: it stays
// with the client, which says so once.
void UploadSummary(const char16_t*, const uint8_t*, uint32_t bytes, const uint8_t*) {
    static bool s_told;
    if (!std::exchange(s_told, true))
        LogMsgAnsi(LOG_TYPE_DEBUG, "Ui: the character summary (%u bytes) is not uploaded: the account server takes none",
                   bytes);
}

uint32_t MapKindOf(uint32_t mapId) {
    const ConstMissionRec* rec = mapId < MISSIONS ? MsCliGetOps()->mapRecord(mapId) : nullptr;
    return rec ? rec->word[3] : UI_GAME_MAP_KIND_NONE;
}

void PartyTravelMap(uint32_t mapId, int32_t territory, uint32_t district, int32_t language, uint32_t partyFlag) {
    PartyCliTravelMap(mapId, static_cast<uint32_t>(territory), district, static_cast<uint32_t>(language), partyFlag);
}

bool ResetMap() {
    return ParamGetFlag(PARAM_FLAG_RESETMAP) != 0;
}

bool ControlledSummary(CpsSummary* summary) {
    return CpsGetSummary(nullptr, summary);
}

uint32_t CharacterLevel() {
    return CharCliAgentGetLevel(CharCliAgentGetControlled());
}

uint32_t CharacterSecondary() {
    return ChCliProfessionGetSecondary(CharCliAgentGetControlled());
}

uint32_t GuildLevel() {
    return GuildCliGetLevel(0);
}

int32_t DistrictTerritory() {
    return GcApiGetDistrictRegion();
}

bool HasRejoin(const uint8_t key[16]) {
    return MissionCliHasRejoinRecord(key);
}

// Whether the archives hold the map file a coded path names, as it was downloaded (stream 0)
// or as the map layer expanded it (stream 1); a plain path is left to the load.
bool HasMapFile(const char16_t* path) {
    const uint32_t fileId = ExtractArchiveFileId(path, nullptr);
    return !fileId || FileIdExists(nullptr, fileId, 0) || FileIdExists(nullptr, fileId, 1);
}

// Loads the map, names it, bounds the agents' world by it (before any agent arrives) and
// starts the agent views over it; the camera and the warm-up passes come with the game view.
// A map file the client lacks is not loaded: the map entry then reports it missing to the
// server, instead of the map layer's empty default map standing in for the world (a file
// that is there but does not load still gives the default map).
bool LoadMap(const UiMsgMapLoad* load) {
    if (!HasMapFile(load->path) || !MapLoad(load->path, nullptr, nullptr))
        return false;
    MapSetId(load->mapId);
    float rect[4];
    MapGetRect(rect);
    AgentSetWorldBounds(rect[0], rect[1], rect[2], rect[3]);
    AvInitAll();
    return true;
}

// The agent views end with the map they stand on.
void UnloadMap() {
    AvShutdownAll();
    MapUnload();
}

void LoadAccountPrefs() {
    if (!GcApiHasAuthData())
        return;
    std::vector<uint8_t> data;
    GcApiGetAuthData(&data);
    PrefSetAccountData(static_cast<uint32_t>(data.size()), data.empty() ? nullptr : data.data());
}

uint32_t AccountRegion() {
    return GcApiGetAccountRegion();
}

void SetTerritory(uint32_t territory) {
    InstallSetTerritory(territory);
}

bool LanguageRecheck(uint32_t* reason) {
    return UiLanguageSet(UiLanguageGetEffective(LANGUAGE_USE_TEXT), LANGUAGE_USE_TEXT, reason);
}

uint32_t LanguageText() {
    return UiLanguageGetEffective(LANGUAGE_USE_TEXT);
}

// The download layer keeps no priorities of queued requests to raise.
void Requeue() {}

constexpr UiGameOps kDefaultOps = {
    MissionCliStart,
    MissionCliStop,
    MissionCliSetText,
    MissionCliGetText,
    MissionCliLeave,
    MissionCliTravelOwnMap,
    MissionCliCancelTravel,
    MissionCliTravelRetry,
    MissionCliRejoin,
    HasRejoin,
    MissionCliDeleteRejoinRecord,
    MissionCliGetCharacterKey,
    MissionCliSetCharacterKey,
    MissionCliSetCharacterName,
    MissionCliIsTravelling,
    MissionCliGetMap,
    MissionCliGetMapKind,
    MissionCliGetDistrictLanguage,
    DistrictTerritory,
    GcApiLogout,
    FriendInit,
    FriendShutdown,
    FriendSetStatus,
    CtChatShutdown,
    DownloadSetMode,
    Requeue,
    DownloadCancelRequests,
    MapIsCreated,
    LoadMap,
    UnloadMap,
    GrFontPurgeRanges,
    ClearControlledPlayer,
    FrameReleaseModels,
    MissionCliIsPlayerConnected,
    MissionCliIsObserver,
    MissionCliIsMapLoaded,
    MissionCliGetPlayerMapId,
    MissionCliGetMapId,
    MissionCliGetMapSummaryValue,
    MapKindOf,
    MissionCliTravelToMap,
    MissionCliTravelGuildHall,
    PartyCliTravelGuild,
    PartyTravelMap,
    PartyCliTravelOther,
    UiGetPreferredDistrict,
    ResetMap,
    ControlledSummary,
    CpsIsItem,
    CharacterLevel,
    CharacterSecondary,
    MissionCliGetCharacterName,
    GuildLevel,
    GuildCliGetMarkedGuild,
    GuildCliIsFlagged,
    GuildCliGetPlayerRecord,
    UploadSummary,
    GmCtlSkImageAddRef,
    GmCtlSkImageRelease,
    GmCtlSkImageTrimIcons,
    PreloadSkillIcons,
    ErrSetReplyAddress,
    PrefResetAccount,
    LoadAccountPrefs,
    GuildCliClear,
    AccountRegion,
    SetTerritory,
    InstallGetTerritory,
    PrefGetFlag,
    PrefSetValue,
    LanguageRecheck,
    UiLanguageApplyFallback,
    LanguageText,
    UiDistrictCountsPrune,
};

const UiGameOps* s_uiGameOps = &kDefaultOps;

}  // namespace

const UiGameOps* UiGameGetOps() {
    return s_uiGameOps;
}

void UiGameSetOps(const UiGameOps* ops) {
    s_uiGameOps = ops ? ops : &kDefaultOps;
}

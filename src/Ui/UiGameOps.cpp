#include "Ui/UiGameOps.h"

#include <vector>

#include "Base/Os/Exe/ErrDump/EdError.h"
#include "Base/Os/Install/Install.h"
#include "Base/Rtl/Log.h"
#include "Download/DnApi.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapCore.h"
#include "Mission/Chat/CtApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Friend/FriendApi.h"
#include "Net/Cli/GcApi.h"
#include "Pref/PrApi.h"
#include "Ui/UiDistrict.h"
#include "Ui/UiLanguage.h"

namespace {

// Services whose subsystems come later (guild, the skill image cache,
// travel and world entry, the character summary store): each step does nothing yet.
void Nothing() {}
void SkillImageMessage(const void*) {}
void EnterWorld(uint32_t mapId, uint32_t friendStatus, uint32_t, const uint8_t*) {
    LogMsgAnsi(LOG_TYPE_DEBUG, "Ui: enter the world at map %u (friend status %u): no world entry yet", mapId,
               friendStatus);
}
void SendCharacterSummary(uint32_t mapId, uint32_t, uint32_t) {
    LogMsgAnsi(LOG_TYPE_DEBUG, "Ui: character summary for map %u: no summary upload yet", mapId);
}

int32_t DistrictTerritory() {
    return GcApiGetDistrictRegion();
}

bool HasRejoin(const uint8_t key[16]) {
    return MissionCliHasRejoinRecord(key);
}

// Loads the map and names it; the agent views, camera and warm-up passes come with the
// game view.
bool LoadMap(const UiMsgMapLoad* load) {
    if (!MapLoad(load->path, nullptr, nullptr))
        return false;
    MapSetId(load->mapId);
    return true;
}

void UnloadMap() {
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

// The download layer keeps no priorities of queued requests to raise yet.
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
    Nothing,
    EnterWorld,
    Nothing,
    SendCharacterSummary,
    Nothing,
    Nothing,
    Nothing,
    Nothing,
    SkillImageMessage,
    ErrSetReplyAddress,
    PrefResetAccount,
    LoadAccountPrefs,
    Nothing,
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

const UiGameOps* s_ops = &kDefaultOps;

}  // namespace

const UiGameOps* UiGameGetOps() {
    return s_ops;
}

void UiGameSetOps(const UiGameOps* ops) {
    s_ops = ops ? ops : &kDefaultOps;
}

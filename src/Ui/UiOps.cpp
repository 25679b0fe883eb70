/*
 * Fills the default table of operations with functions of the surrounding modules and holds the
 * pointer to the table in use. Small wrappers adapt calls whose arguments differ from the table's,
 * mostly by fixing an argument; the other entries are the module functions themselves. Callers
 * reach the table through UiGetOps, so a replacement takes effect at their next call, while a
 * pointer kept from before still refers to the earlier table.
 */
#include "Ui/UiOps.h"

#include "AgentView/AvApi.h"
#include "AgentView/AvPrefs.h"
#include "Alert/Alert.h"
#include "Base/Os/Install/Install.h"
#include "Base/Os/OsSysInfo.h"
#include "Base/Services/Url.h"
#include "Char/Cli/AcctCliApi.h"
#include "Const/ConstApi.h"
#include "Download/DnApi.h"
#include "Download/FeatureToggle.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtDispatch.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/Gles3/GlDisplay.h"
#include "Engine/Gr/GrPost.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/ModelEffect.h"
#include "Engine/Model/ModelImpostor.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Chat/CtApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/MissionCli.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcAuthCmd.h"
#include "Net/Cli/GcPlatform.h"
#include "Net/Cli/GcPortalWeb.h"
#include "Param/Param.h"
#include "Pref/PrApi.h"
#include "Ui/UiGame.h"

namespace {

// The table's form has no result parameter, so answers from the receivers can't be collected
// through it.
void Broadcast(uint32_t msgId, void* data) {
    FrameBroadcast(msgId, data, nullptr);
}

void PortalRelogin() {
    // The stored portal sign-in, without credentials.
    NetGameClientPortalLogin(nullptr, nullptr, nullptr);
}

uint32_t GameTypeOfMap(uint32_t mapId) {
    return MissionCliGameTypeOfMap(mapId, false);
}

void AlertModal(uint32_t textId, uint32_t flags) {
    AlertRunModal(ConstTxtEmbGet(textId), flags);
}

uint32_t AlertQuestion(uint32_t textId, uint32_t questionId) {
    return AlertAskYesNo(ConstTxtEmbGet(textId), ConstTxtEmbGet(questionId), 0);
}

bool FeatureOn(uint32_t id) {
    return FeatureToggleIsOn(id);
}

void SndOptimizeStereo(bool on) {
    SndSetOptimizeStereo(on);
}

void SndHardware3d(bool on) {
    SndSetHardware3d(on);
}

void SndEax(bool on) {
    SndSetEax(on);
}

void SndSoftware3d(bool on) {
    SndSetSoftware3d(on);
}

void SndGlobalFocus(bool on) {
    SndSetGlobalFocus(on);
}

// The effect flags are read at each call, so a changed preference takes effect when this is next
// called.
void PostProcEnableFromPrefs() {
    PostProcEnable(PrefGetPostProcFlags());
}
// The device is up: impostors get their sheets, and the model effects file is read.
void ModelStartup(uint32_t effectsFileId) {
    ImpostorsCreateGraphics();
    ModelEffectsLoad(effectsFileId, nullptr);
}
// Before the device goes.
void ModelImpostorsShutdown() {
    ImpostorsReleaseGraphics();
}

void FrameStartupOnDevice(HandleRec* device) {
    FrameStartup(device);
}

// Destroys the root and every frame with the ticks.
void FrameEnd() {
    FrameShutdownTicks();
}

void EventRegister(uint32_t id, EvtHandler handler) {
    EvtRegisterHandler(id, handler, 0);
}

// The entries are positional and must follow the field order of UiOps exactly. Neighbours often
// share a signature, as the five sound switches taking a bool do, so two swapped entries would
// still compile and quietly call the wrong function. A new field needs its entry at the same place
// here.
constexpr UiOps kDefaultOps = {
    EventRegister,
    EvtUnregisterHandler,
    EvtContextQuit,
    Broadcast,
    UiGetState,
    PrefGetValue,
    PrefSetValue,
    PrefGetFlag,
    PrefSetFlag,
    PrefGetEnum,
    ParamGetFlag,
    ParamGetValue,
    FeatureOn,
    GcApiIsLoggedIn,
    PortalRelogin,
    GcApiRequestDistrictCounts,
    GcApiSetLanguage,
    GcApiGetAccountRegion,
    GcApiGetDistrictRegion,
    InstallGetTerritory,
    OsGetDefaultLanguage,
    GcPlatformIsHandheld,
    AccountCliFeatureGetAvailable,
    GameTypeOfMap,
    MissionCliGetDistrictLanguage,
    MissionCliIsGameMaster,
    MissionCliSetLanguage,
    MissionCliSetAltLanguage,
    MissionCliReset,
    TextSetLanguage,
    UrlSetLanguage,
    FrameSetFontSet,
    AlertModal,
    AlertQuestion,
    SndSetWindow,
    SndSetMasterVolume,
    SndSetVolume,
    SndSetQuality,
    SndOptimizeStereo,
    SndHardware3d,
    SndEax,
    SndSoftware3d,
    SndGlobalFocus,
    MapSetPref,
    MapApplyPrefs,
    AvPrefsSet,
    AvHideAll,
    PostProcEnableFromPrefs,
    PostProcDisable,
    ModelStartup,
    ModelImpostorsShutdown,
    FrameStartupOnDevice,
    FrameEnd,
    DownloadFlushArchive,
    TextUpdate,
    TextRecycleBuffers,
    GcApiSetFlushDelay,
    SndUpdate,
    MissionCliConfigGet,
    CtChatInit,
    CtChatShutdown,
    CtChatLogEnable,
    CtChatLogDisable,
    CtChatLogAdd,
    CommReset,
    CtChatEditRefresh,
    DlgMsgSetImageList,
    PrefGetWindow,
    PrefSetWindow,
    PrefGetKeys,
    PrefSetKeys,
    PrefGetChatFilterLevel,
    PrefSetChatFilterLevel,
    PrefSetEnum,
    MapGetPref,
    AvPrefsGet,
    GlDisplayCanSetGamma,
};

// Never null: it starts on the default table and UiSetOps puts the default in place of null, so
// callers use the result of UiGetOps without a test.
const UiOps* s_uiAreaOps = &kDefaultOps;

}  // namespace

const UiOps* UiGetOps() {
    return s_uiAreaOps;
}

// Only the pointer is stored, so a table passed in must stay alive until another one replaces it.
void UiSetOps(const UiOps* ops) {
    s_uiAreaOps = ops ? ops : &kDefaultOps;
}

const UiOps* UiDefaultOps() {
    return &kDefaultOps;
}

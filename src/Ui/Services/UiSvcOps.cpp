/*
 * Routes calls from the interface code to other parts of the program through one table of function
 * pointers. Most entries point straight at an engine or client function; the small wrappers here
 * adapt those whose arguments or results need another form. Callers fetch the current table with
 * UiSvcGetOps, and UiSvcSetOps can replace it as a whole.
 */
#include "Ui/Services/UiSvcOps.h"

#include "AgentView/AvApi.h"
#include "AgentView/AvPrefs.h"
#include "Base/Rtl/File.h"
#include "Char/Composite/CpsApi.h"
#include "Char/Composite/CpsTex.h"
#include "Const/ConstApi.h"
#include "Const/Tool/ConstTables.h"
#include "Download/DnApi.h"
#include "Engine/Gr/GrTexMod.h"
#include "Mission/Guild/GuCliApi.h"
#include "Base/Os/Install/Install.h"
#include "Base/Os/OsWindow.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/ModelApi.h"
#include "Mission/Chat/CtApi.h"
#include "Net/Cli/GcApi.h"
#include "Net/Msg/MsgPerf.h"
#include "Ui/UiLanguage.h"

namespace {

void SetDebugMode(uint32_t mode) {
    GrDeviceSetDebugMode(nullptr, mode);
}

HandleRec* GraphCreate(const char16_t* title, const char16_t* const names[2], const uint32_t colors[2], float scale) {
    // Both curves share one range from 0 to scale, and the two input arrays must hold two entries
    // each.
    const float range[2] = {0.0f, scale};
    return GrPerfGraphCreate(title, 2, names, colors, range, 0, nullptr);
}

// The mission client reports the server context's load as a share and a tick count.
void ServerCpu(float* cpu, float* tickRate) {
    uint32_t ticks = 0;
    GcApiGetNetInfo(cpu, &ticks);
    *tickRate = static_cast<float>(ticks);
}

void MinimizeWindow() {
    OsWindowMinimize(GrDeviceGetWindow(nullptr));
}

bool ReadPixels(uint32_t width, uint32_t height, void* bits) {
    const uint32_t dims[2] = {width, height};
    // Pixels are four bytes each, so bits must have room for width * height * 4 bytes.
    return GrDeviceReadPixels(nullptr, GR_FORMAT_ARGB8888, dims, bits);
}

uint32_t MapPictureFile(uint32_t mapId) {
    const ConstMissionRec* data = ConstMissionTryGetClientData(mapId);
    // An unknown map gives 0, which UiMapPictureMaterial shows as solid magenta.
    return data ? data->word[5] : 0;
}

void RequestFile(uint32_t fileId, uint32_t priority) {
    DownloadRequestFiles(1, &fileId, priority);
}

HandleRec* TabardTexture(uint32_t resolution, uint32_t color, const uint32_t* emblem) {
    HGrTexture texture = CpsCreateTabardTexture(resolution);
    CpsTabard tabard{};
    // Filled only when there is an emblem; otherwise the painter gets a null tabard and works from
    // the colour alone.
    if (emblem) {
        tabard = CpsTabardFromEmblem(emblem);
    }
    // Nothing to paint without a colour or an emblem (the painter refuses that).
    if (color || emblem)
        CpsDrawTabard(texture, resolution, emblem ? &tabard : nullptr, color);
    GrTextureUnpack(texture, 1);
    return texture;
}

const uint32_t* OwnGuildEmblem() {
    return GuildCliGetEmblem(0);
}

// Entries are matched to the fields of UiSvcOps by position, so both orders must change together;
// swapping two entries of the same type would still compile.
constexpr UiSvcOps kDefaultOps = {
    SetDebugMode,
    GraphCreate,
    GrPerfGraphUpdate,
    MsgPerfGetRate,
    GcApiGetLatency,
    ServerCpu,
    GcApiGetAccountType,
    AvShowAll,
    AvHideAll,
    AvPrefsGet,
    AvPrefsSet,
    MapGetPref,
    MapSetPref,
    MapApplyPrefs,
    ModelSuppressImpostors,
    EvtRequestQuit,
    MinimizeWindow,
    CommCliChatAddCoded,
    ReadPixels,
    InstallGetUserDataPath,
    UiLanguageOnKeyDown,
    UiLanguageOnKeyUp,
    MapPictureFile,
    RequestFile,
    TabardTexture,
    OwnGuildEmblem,
};

const UiSvcOps* s_uiSvcOps = &kDefaultOps;

}  // namespace

const UiSvcOps* UiSvcGetOps() {
    return s_uiSvcOps;
}

void UiSvcSetOps(const UiSvcOps* ops) {
    // Only the pointer is kept, so a replacement table must outlive its use. Null brings the
    // default table back.
    s_uiSvcOps = ops ? ops : &kDefaultOps;
}

const UiSvcOps* UiSvcDefaultOps() {
    return &kDefaultOps;
}

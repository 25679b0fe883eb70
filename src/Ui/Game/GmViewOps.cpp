#include "Ui/Game/GmViewOps.h"

#include "AgentView/AvApi.h"
#include "Engine/Gr/GrPost.h"
#include "Engine/Agent/AgApi.h"
#include "Mission/Chat/CtApi.h"
#include "Ui/Game/AgentText/AtBase.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmLabel.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/GmViewKeys.h"
#include "Ui/Game/GmWalk.h"
#include "Ui/Game/GmProximityInteraction.h"
#include "Ui/Game/Help/HelpGuide.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/UiApi.h"
#include "Ui/UiIcon.h"

namespace {

bool AgentValid(uint32_t agentId) {
    return AgentValidate(agentId);
}

void CamAimAtViewAgent() {
    GmCamSetAgent(AvGetViewAgent());
}

// A map entered goes to the help guide's recent maps, as an outpost or a game map.
void HelpGuideNoteMission(uint32_t mapId) {
    const uint32_t mapKind = MissionCliGetMap();
    if (mapKind <= 1 && mapId < MISSIONS)
        GmHelpGuideNoteMission(mapId, mapKind);
}

void MapBanner(uint32_t view, uint32_t) {
    GmLabelShowMapEntry(view);
}

void CamSetRequest(uint32_t request, bool on) {
    GmCamSetRequest(request, on ? 1 : 0);
}

void CamSetPref22(uint32_t value) {
    GmCamSetInvertY(value != 0);
}

void WalkSetPref66(uint32_t value) {
    GmWalkSetDoubleTap(value != 0);
}

// The agent views' settings and the camera's options are not built yet: their entries
// stay null.
GmViewOps DefaultOps() {
    GmViewOps ops{};
    ops.chatAddCoded = CommCliChatAddCoded;
    ops.avHideAll = AvHideAll;
    ops.avEnumAgents = AvEnumAgents;
    ops.agentValid = AgentValid;
    ops.agentTextShutdown = AgentTextShutdown;
    ops.dialogsReopen = GmViewDialogsReopen;
    ops.registerHotkeys = GmViewRegisterHotkeys;
    // The skill slots' overlay images live as long as the view: made when its state is set up,
    // closed with the icon caches at its end.
    ops.iconCacheReset = UiIconCreateOverlays;
    ops.iconCachesRelease = UiIconShutdown;
    ops.playSound = UiPlaySoundId;
    ops.proximityClear = GmProximityTrackerClear;
    ops.camAimAtViewAgent = CamAimAtViewAgent;
    ops.camReset = GmCamReset;
    ops.camSetRequest = CamSetRequest;
    ops.camSetPref22 = CamSetPref22;
    ops.walkSetPlayer = GmWalkSetPlayer;
    ops.walkReset = GmWalkReset;
    ops.walkSetPref66 = WalkSetPref66;
    ops.walkStop = GmWalkSuspend;
    ops.helpGuideNoteMission = HelpGuideNoteMission;
    ops.mapBanner = MapBanner;
    ops.mapBannerHide = GmLabelCloseAll;
    ops.avShowAll = AvShowAll;
    ops.charPlayer = AvCharGetPlayerId;
    ops.charAllegiance = AvCharGetAllegiance;
    ops.postProcIsEnabled = PostProcIsEnabled;
    ops.postProcFadeIn = PostProcFadeIn;
    ops.postProcFadeOut = PostProcFadeOut;
    ops.postProcSetTint = PostProcSetTint;
    ops.postProcSetTargetPair = PostProcSetTargetPair;
    ops.postProcSetTargetTriple = PostProcSetTargetTriple;
    return ops;
}
const GmViewOps kDefaultOps = DefaultOps();

const GmViewOps* s_gmViewOps = &kDefaultOps;

}  // namespace

const GmViewOps* GmViewGetOps() {
    return s_gmViewOps;
}

void GmViewSetOps(const GmViewOps* ops) {
    s_gmViewOps = ops ? ops : &kDefaultOps;
}

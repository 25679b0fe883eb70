#include "Ui/Game/GmViewOps.h"

#include "AgentView/AvApi.h"
#include "AgentView/AvSelect.h"
#include "Char/Cli/ChCliRequest.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrPost.h"
#include "Engine/Agent/AgApi.h"
#include "Mission/Chat/CtApi.h"
#include "Ui/Game/AgentText/AtBase.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmLabel.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/GmViewKeys.h"
#include "Ui/Game/GmViewLoop.h"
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

// The agent kinds the automatic target proposes: enemies for combat; for everything else
// the other characters, gadgets and items.
constexpr uint32_t SELECT_COMBAT = 0x8, SELECT_NON_COMBAT = 0x7b1;

// Preference 57 proposes the enemy the player faces, 58 the nearest other agent; with the
// gamepad active its movement input aims in place of the camera.
void AvSetInputPrefs(uint32_t combat, uint32_t nonCombat, bool gamepadActive) {
    AvSelectSetFlags((combat ? SELECT_COMBAT : 0) | (nonCombat ? SELECT_NON_COMBAT : 0),
                     SELECT_COMBAT | SELECT_NON_COMBAT);
    AvSelectSetAutoTargetMode(gamepadActive ? AV_AUTO_TARGET_GAMEPAD : AV_AUTO_TARGET_MOUSE);
    AvSelectUseFacing(combat != 0);
    AvSelectUseNearest(nonCombat != 0);
}

// The gamepad's dynamic targeting (a game map with preference 102): a near manual target
// no longer holds the search for the automatic one.
void AvSetGameMapHighlight(bool on) {
    AvSelectSetLock(on);
}

// Preference 17: the skill names float over the agents with their numbers.
void AvSetPref17(uint32_t value) {
    AvSetTextMode(value != 0);
}

// The pick mask's agents show their names when near.
void AvSetPickMask(uint32_t mask) {
    AvSetHighlightB(mask);
}

// The display mask's agents show their names always.
void AvUpdateDisplayMask() {
    AvSetHighlightA(GmViewDisplayMask(GmViewGetFlags(), MissionCliGetMap() == MISSION_MAP_GAME,
                                      MissionCliIsObserver()));
}

// The frames take no mouse while the interface is off (the no-interface switch, a picture
// taken without it): the agent views stay hidden then too.
bool AvHiddenByFrames() {
    return !FrameIsMouseEnabled();
}

// The observer's camera does not follow the game: the server stops sending its choices.
void CharObserveFollowOff() {
    CharCliSendByte32(0);
}

void ChatGameEntered(bool entered) {
    if (entered)
        CtChatEditSetReady();
    else
        CtChatEditClearReady();
}

GmViewOps DefaultOps() {
    GmViewOps ops{};
    ops.chatGameEntered = ChatGameEntered;
    ops.avSetInputPrefs = AvSetInputPrefs;
    ops.avSetGameMapHighlight = AvSetGameMapHighlight;
    ops.avSetPref17 = AvSetPref17;
    ops.avSetPickMask = AvSetPickMask;
    ops.avHiddenByFrames = AvHiddenByFrames;
    ops.avUpdateDisplayMask = AvUpdateDisplayMask;
    ops.charObserveFollowOff = CharObserveFollowOff;
    ops.camSetOption = GmCamSetRequest;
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

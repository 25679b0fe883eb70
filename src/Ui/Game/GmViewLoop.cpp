/*
 * Runs the game view's per-frame loop: camera and projection, simulation updates, the hover pick
 * with its cursor, and the drawing of the 3D scene. Everything shares one state record and one
 * flags word, and calls to the engine go mostly through a replaceable table of functions. Render
 * start writes the eye, target and field of view that the later scene pass reads. The scene pass
 * fills the two model lists, the post-process flag and the clear colour, and the final 3D pass
 * consumes them, so it must follow the scene pass and precede the next emptying of the lists.
 */
#include "Ui/Game/GmViewLoop.h"

#include <cmath>

#include "AgentView/AvApi.h"
#include "AgentView/AvManager.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/FrCursor.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrPost.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapCore.h"
#include "Engine/Model/ModelAnim.h"
#include "Engine/Model/ModelViewStack.h"
#include "Mission/Cinematic/CiCliApi.h"
#include "Mission/Msn/MsnApi.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcPlatform.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmProximityInteraction.h"
#include "Ui/Game/GmView.h"
#include "Ui/UiRoot.h"

namespace {

constexpr uint32_t PROJECTION_FLAGS = 2;
constexpr uint32_t HOVER_EVERY = 4;
constexpr uint32_t PICK_MASK = 0x60026db;
// Observing drops bit 0x2000000 from the mask and leaves the rest alone, here and in the
// alternative pair below.
constexpr uint32_t PICK_MASK_OBSERVING = 0x40026db;
constexpr uint32_t PICK_MASK_ALT = 0x2000200;
constexpr uint32_t PICK_MASK_ALT_OBSERVING = 0x200;
constexpr uint32_t ALLEGIANCE_FOE = 3;

void AvCollect(float elapsed, TArray<HandleRec*>* models, uint32_t* first, uint32_t* count) {
    AvCollectModels(elapsed, models, first, count);
}

void PostProc(TArray<HandleRec*>* models, const TArray<HandleRec*>* second, bool clear, const uint32_t* colour) {
    PostProcRenderScene(models, second, clear, colour);
}

void SetCursorArt(FrameId view, uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(fileId, path);
    FrameSetCursorArt(view, path, {0, 0});
}

// The entries are positional, so their order must match the field order of GmViewLoopOps; two
// entries of the same signature could be swapped without a compile error.
const GmViewLoopOps s_defaultOps = {
    TimeGetFileTime,
    UiRootFrameServices,
    GmCamUpdate,
    FrameSetProjection,
    CiCliIsRunning,
    []() { return false; },  // the program takes no command line switch for it
    RandNext,
    AvSetCamera,
    AvUpdate,
    AvCollect,
    AvPick,
    AvClearHover,
    AvGetType,
    AvCharGetAllegiance,
    ModelUpdate,
    MapIsCreated,
    MapUpdate,
    ModelViewSet,
    ModelViewPush,
    ModelViewPop,
    GrModelSetDefaultLightZone,
    MapRenderReflection,
    MapRenderScene,
    []() { GrDeviceFlush(nullptr); },
    PostProc,
    FrameIsCursorShown,
    SetCursorArt,
    FrameClearCursor,
    GcPlatformIsHandheld,
    GcApiClientSuspended,
    MissionCliProgressAdvance,
};

GmViewLoopOps s_gmViewLoopOps = s_defaultOps;
GmViewLoopState s_state{.flags = &(&s_state)->ownFlags};  // only its address: nothing is read
uint32_t s_clearColour;

TArray<HandleRec*>& SceneList() {
    static TArray<HandleRec*> s_list{256};
    return s_list;
}

TArray<HandleRec*>& SecondList() {
    static TArray<HandleRec*> s_list{64};
    return s_list;
}

void Empty(TArray<HandleRec*>* list) {
    list->SetCount(list->Alloc(), 0);
}

// The agent views' collection hands over references of their own (the scene list's first
// s_collectedModels entries); the map's entries after them are borrowed. The collected ones
// are closed when the lists are emptied for the next pass and when the view ends.
uint32_t s_collectedModels;

// Closes only the owned front part of the scene list, then forgets the count, so a second call in
// a row closes nothing twice. The closing has to come before the emptying, which drops the
// handles.
void EmptyScene() {
    TArray<HandleRec*>& scene = SceneList();
    for (uint32_t i = 0; i < s_collectedModels; ++i)
        HandleClose(scene[i]);
    s_collectedModels = 0;
    Empty(&scene);
    Empty(&SecondList());
}

bool Differ(const Coord3f& a, const Coord3f& b) {
    return a.x != b.x || a.y != b.y || a.z != b.z;
}

// Picks the agent under the mouse and sets the cursor for it. With no pick (cursor hidden, or
// mouse not over the world) the type is 0, which clears the cursor.
void HoverAndCursor(FrameId view) {
    GmViewLoopState& s = s_state;
    if (s_gmViewLoopOps.cinematic()) {
        s_gmViewLoopOps.clearCursor(view);
        return;
    }
    // The pick runs on passes 0, 4, 8 and so on; the passes between keep the last hover and
    // cursor. Passes during a cinematic return earlier and are not counted.
    if (s.preparePasses++ % HOVER_EVERY != 0)
        return;
    uint32_t picked = 0;
    if (!s_gmViewLoopOps.cursorShown()) {
        s_gmViewLoopOps.avClearHover();
    } else if (*s.flags & GM_VIEW_FLAG_MOUSE_OVER_WORLD) {
        uint32_t mask;
        if (*s.flags & GM_VIEW_FLAG_PICK_MASK_ALT)
            mask = s.observing ? PICK_MASK_ALT_OBSERVING : PICK_MASK_ALT;
        else
            mask = s.observing ? PICK_MASK_OBSERVING : PICK_MASK;
        const float point[2] = {s.mouse.x, s.mouse.y};
        picked = s_gmViewLoopOps.avPick(mask, point);
    }
    // The hovered agent stays fixed while a hover is forced or any of the three low mouse-button
    // bits is set; the cursor below still follows the fresh pick.
    if ((*s.flags & GM_VIEW_FLAG_REPICK_HOVER) && !(*s.flags & GM_VIEW_FLAG_HOVER_FORCED) && !(s.mouseButtons & 0x7))
        s.hoverAgent = picked;
    const uint32_t type = picked ? s_gmViewLoopOps.avGetType(picked) : 0;
    if (type == s.hoverType)
        return;
    s.hoverType = type;
    if (type == 0)
        s_gmViewLoopOps.clearCursor(view);
    else if (type == GMVIEW_AGENT_TYPE_CHAR && s_gmViewLoopOps.avGetAllegiance(picked) == ALLEGIANCE_FOE)
        s_gmViewLoopOps.setCursorArt(view, GMVIEW_CURSOR_FOE);
    else
        s_gmViewLoopOps.setCursorArt(view, GMVIEW_CURSOR_AGENT);
}

}  // namespace

// The table is copied, so the caller's need not outlive the call; null restores the defaults.
void GmViewLoopSetOps(const GmViewLoopOps* ops) {
    s_gmViewLoopOps = ops ? *ops : s_defaultOps;
}

const GmViewLoopOps& GmViewLoopGetOps() {
    return s_gmViewLoopOps;
}

GmViewLoopState* GmViewLoopGet() {
    return &s_state;
}

// Starts from a blank state for a new view. The flags word is borrowed and must outlive its use
// here; with null the state's own word serves, so later code can dereference the pointer
// unchecked.
void GmViewLoopAttach(FrameId view, uint32_t* viewFlags) {
    EmptyScene();
    s_state = {};
    s_state.view = view;
    s_state.flags = viewFlags ? viewFlags : &s_state.ownFlags;
}

// The handles in it hold good only until the next scene pass or attach, which closes the collected
// ones.
const TArray<HandleRec*>& GmViewLoopSceneList() {
    return SceneList();
}

const TArray<HandleRec*>& GmViewLoopSecondList() {
    return SecondList();
}

// Sets the view transform, then the projection, and checks the result by unprojecting the eight
// corners of the screen volume back to the world.
void GmViewSetFrustum(FrameId view, const Coord3f& eye, const Coord3f& target, float fov) {
    const float e[3] = {eye.x, eye.y, eye.z};
    const float t[3] = {target.x, target.y, target.z};
    const float up[3] = {0.0f, 0.0f, -1.0f};
    GrTransIdentity(GR_TRANSFORM_VIEW);
    GrTransLookAt(GR_TRANSFORM_VIEW, e, t, up);
    ASSERTMSG(fov != 0.0f, "fov != 0.0f");
    const uint32_t flags = s_gmViewLoopOps.cinematic() || s_gmViewLoopOps.frustumFlag() ? 0 : PROJECTION_FLAGS;
    s_gmViewLoopOps.setProjection(view, fov, GMVIEW_FAR, flags);
    float corners[8][3];
    bool valid = true;
    for (uint32_t i = 0; i < 8; ++i) {
        // The bits of i choose the corner: bit 0 for x, bit 1 for y, bit 2 for depth. For i = 5
        // that is x = 1, y = -1, depth 1.
        GrTransScreenToWorld(corners[i], (i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : 0.0f);
        for (float c : corners[i])
            valid = valid && c >= -GMVIEW_FRUSTUM_LIMIT && c <= GMVIEW_FRUSTUM_LIMIT;
    }
    if (valid)
        return;
    LogMsgAnsi(2, "Invalid frustum:");
    LogMsgAnsi(2, "Fov = %f", double(fov));
    LogMsgAnsi(2, "Position = %f, %f, %f", double(eye.x), double(eye.y), double(eye.z));
    LogMsgAnsi(2, "Target = %f, %f, %f", double(target.x), double(target.y), double(target.z));
    LogMsgAnsi(2, "Fov = %f", double(fov));
    for (uint32_t i = 0; i < 8; ++i)
        LogMsgAnsi(2, "Point %u: %f, %f, %f", i, double(corners[i][0]), double(corners[i][1]), double(corners[i][2]));
    // An invalid frustum leaves the identity view behind instead of the bad look-at; the
    // projection set above stays.
    GrTransIdentity(GR_TRANSFORM_VIEW);
}

void GmViewLoopRefreshFrustum() {
    GmViewLoopState& s = s_state;
    // An eye equal to the target gives the look-at no direction, so the frustum is left as it was.
    if (s.view && FrameIsValid(s.view) && Differ(s.eye, s.target))
        GmViewSetFrustum(s.view, s.eye, s.target, s.fov);
}

void GmViewLoopRenderStart(const FrameRenderStartMsg* msg) {
    GmViewLoopState& s = s_state;
    const float elapsed = msg ? msg->smoothed : 0.0f;
    const uint64_t now = s_gmViewLoopOps.fileTime();
    // The first frame has no earlier time to measure from, and now > last keeps the unsigned
    // difference from wrapping when the clock steps back.
    if (s.lastRenderStart && now > s.lastRenderStart && now - s.lastRenderStart > GMVIEW_SUSPENDED_GAP &&
        s_gmViewLoopOps.handheld())
        s_gmViewLoopOps.clientSuspended(now - s.lastRenderStart);
    s.lastRenderStart = now;
    s_gmViewLoopOps.frameServices(elapsed);
    s_gmViewLoopOps.camUpdate(elapsed, &s.eye, &s.target, &s.fov);
    GmViewSetFrustum(s.view, s.eye, s.target, s.fov);
    const float e[3] = {s.eye.x, s.eye.y, s.eye.z};
    const float t[3] = {s.target.x, s.target.y, s.target.z};
    s_gmViewLoopOps.avSetCamera(e, t);
    // Keeps the low 16 bits, 0 to 65535; a number is drawn only when the message asks for one.
    if (msg && msg->result)
        *msg->result = s_gmViewLoopOps.random() & 0xFFFF;
}

void GmViewLoopUpdate(const FrameUpdateMsg* msg) {
    GmViewLoopState& s = s_state;
    const float elapsed = msg ? msg->smoothed : 0.0f;
    s_gmViewLoopOps.avUpdate(elapsed);
    if (s.view && FrameGetChild(s.view, GM_VIEW_CHILD_PROXIMITY))
        GmProximityTrackerUpdate(elapsed);
    s_gmViewLoopOps.missionAdvance(elapsed);
    // Runs down with elapsed time and stops at zero: 0.1 left after a 0.25 step gives 0, not
    // -0.15.
    s.attackClicks = MathMax(s.attackClicks - elapsed, 0.0f);
}

void GmViewRenderScene(FrameId view, float elapsed) {
    GmViewLoopState& s = s_state;
    s_gmViewLoopOps.modelUpdate(elapsed);
    const bool map = s_gmViewLoopOps.mapReady();
    if (map) {
        // The map update comes first because it is handed the direction that the model view is set
        // from on the next line.
        s_gmViewLoopOps.mapUpdate(elapsed, s.eye, s.target, s.up, &s.direction);
        s_gmViewLoopOps.modelViewSet(s.direction, s.eye);
    }
    EmptyScene();
    TArray<HandleRec*>& scene = SceneList();
    TArray<HandleRec*>& second = SecondList();
    uint32_t first = 0, count = 0;
    s_gmViewLoopOps.avCollect(elapsed, &scene, &first, &count);
    // Must be read before the map adds its borrowed entries, since this count decides which
    // handles get closed.
    s_collectedModels = scene.Count();
    if (count)
        s_gmViewLoopOps.setDefaultLightZone(count, scene.begin() + first);
    HoverAndCursor(view);
    if (map) {
        // The push and pop bracket the reflection, so the scene pass below gets back the model
        // view set above.
        s_gmViewLoopOps.modelViewPush();
        if (*s.flags & GM_VIEW_FLAG_REFLECTION_MODELS)
            s_gmViewLoopOps.mapRenderReflection(elapsed, scene.Count(), scene.begin());
        else
            s_gmViewLoopOps.mapRenderReflection(elapsed, 0, nullptr);
        s_gmViewLoopOps.modelViewPop();
        uint32_t clear = 0;
        // Without a map this is skipped, and the post-process flag and clear colour keep their
        // values from the last pass that had one.
        s_gmViewLoopOps.mapRenderScene(elapsed, &scene, &second, &clear, &s_clearColour);
        *s.flags = clear ? (*s.flags | GM_VIEW_FLAG_POST_PROCESS) : (*s.flags & ~GM_VIEW_FLAG_POST_PROCESS);
    }
    s_gmViewLoopOps.deviceFlush();
}

// Draws nothing while the world map flag is set, unless the map is marked hidden, or while the
// view waits for a cinematic.
void GmViewLoopRender3d() {
    GmViewLoopState& s = s_state;
    if ((*s.flags & GM_VIEW_FLAG_WORLD_MAP) && !s.worldMapHidden)
        return;
    if (*s.flags & GM_VIEW_FLAG_WAIT_CINEMATIC)
        return;
    s_gmViewLoopOps.postProcRender(&SceneList(), &SecondList(), (*s.flags & GM_VIEW_FLAG_POST_PROCESS) != 0, &s_clearColour);
}

// The two preference flags contribute independently and are combined: both set outside a game map
// give 0x2000001 | 1696 = 0x20006A1. Observing matters only for the second flag on a game map.
uint32_t GmViewDisplayMask(uint32_t viewFlags, bool gameMap, bool observing) {
    uint32_t mask = 0;
    if (viewFlags & GM_VIEW_FLAG_PREF_90)
        mask = gameMap ? 8200 : 0x2000001;
    if (viewFlags & GM_VIEW_FLAG_PREF_89) {
        if (!gameMap)
            mask |= 1696;
        else
            mask |= observing ? 134219411 : 167773843;
    }
    return mask;
}

// The wide masks need the preference, a game map and map flag 0x40000 together; if one is lacking
// the result is 1028, observing or not.
uint32_t GmViewPickMask(bool prefFlag59, bool gameMap, uint32_t mapFlags, bool observing) {
    if (prefFlag59 && gameMap && (mapFlags & 0x40000))
        return observing ? 134227103 : 167781535;
    return 1028;
}

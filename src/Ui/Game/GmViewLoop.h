// The game view's frame loop: on every render start the camera moves and sets the 3D
// view, on every update the agent views advance, on every prepare the models, the map
// and the agent views are brought up to date and queued into two scene lists (with the
// hover pick and the cursor on every fourth pass), and the 3D draw hands those lists to
// post-processing. The game view forwards its per-tick messages here.
// Policies:
// - The world is prepared every frame, also while the world map covers the screen or a
//   cinematic is awaited; only the drawing stops then.
// - A view volume whose corners lie beyond a million units is logged and replaced by the
//   identity view; the frame still renders.
// - The neighbours are reached through one table (GmViewLoopSetOps); the defaults are
//   their own functions. The scene lists live for the process and are reused every frame.
// - The agent views' collection hands over a reference of their own for each model it
//   appends; the loop closes those when it empties the lists for the next pass and when the
//   view ends (GmViewLoopAttach). The map's entries are borrowed and left alone.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Frame/FrApi.h"
#include "Ui/Game/GmView.h"

struct HandleRec;

inline constexpr float GMVIEW_FAR = 48000.0f;
inline constexpr float GMVIEW_FRUSTUM_LIMIT = 1000000.0f;
inline constexpr uint32_t GMVIEW_CURSOR_FOE = 0x2375;
inline constexpr uint32_t GMVIEW_CURSOR_AGENT = 0x2373;
inline constexpr uint32_t GMVIEW_AGENT_TYPE_CHAR = 219;

// What the loop keeps between ticks, and what the view tells it.
struct GmViewLoopState {
    FrameId view = 0;
    uint32_t* flags = nullptr;  // the view's flag word (GM_VIEW_FLAG_*)
    uint32_t ownFlags = 0;      // stands in while no view gave its own
    bool observing = false;
    bool gameMap = false;
    bool worldMapHidden = false;  // the world map's hide byte
    Coord2f mouse{0.0f, 0.0f};    // the last mouse position over the world (device coordinates)
    uint32_t mouseButtons = 0;    // bits 0..2: buttons held
    float attackClicks = 0.0f;
    // The camera's output.
    Coord3f eye{1.0f, 1.0f, 1.0f};
    Coord3f target{0.0f, 0.0f, 0.0f};
    Coord3f up{0.0f, 0.0f, -1.0f};
    float fov = 1.3089969f;
    Coord3f direction{1.0f, 0.0f, 0.0f};
    uint32_t hoverAgent = 0;
    uint32_t hoverType = 0;
    uint32_t preparePasses = 0;
    uint64_t lastRenderStart = 0;  // 100-ns units
};

struct GmViewLoopOps {
    uint64_t (*fileTime)();
    void (*frameServices)(float elapsed);
    void (*camUpdate)(float elapsed, Coord3f* eye, Coord3f* target, float* fov);
    void (*setProjection)(FrameId view, float fov, float zFar, uint32_t flags);
    bool (*cinematic)();
    bool (*frustumFlag)();  // command-line flag 25
    uint32_t (*random)();
    void (*avSetCamera)(const float eye[3], const float target[3]);
    void (*avUpdate)(float elapsed);
    // Appends handles the loop then owns.
    void (*avCollect)(float elapsed, TArray<HandleRec*>* models, uint32_t* first, uint32_t* count);
    uint32_t (*avPick)(uint32_t mask, const float point[2]);
    void (*avClearHover)();
    uint32_t (*avGetType)(uint32_t agent);
    uint32_t (*avGetAllegiance)(uint32_t agent);
    void (*modelUpdate)(float elapsed);
    bool (*mapReady)();
    void (*mapUpdate)(float elapsed, const Coord3f& eye, const Coord3f& target, const Coord3f& up,
                      Coord3f* direction);
    void (*modelViewSet)(const Coord3f& direction, const Coord3f& eye);
    void (*modelViewPush)();
    void (*modelViewPop)();
    void (*setDefaultLightZone)(uint32_t count, HandleRec* const* models);
    void (*mapRenderReflection)(float elapsed, uint32_t count, HandleRec* const* models);
    void (*mapRenderScene)(float elapsed, TArray<HandleRec*>* models, TArray<HandleRec*>* second, uint32_t* clear,
                           uint32_t* colour);
    void (*deviceFlush)();
    void (*postProcRender)(TArray<HandleRec*>* models, const TArray<HandleRec*>* second, bool clear,
                           const uint32_t* colour);
    bool (*cursorShown)();
    void (*setCursorArt)(FrameId view, uint32_t fileId);
    void (*clearCursor)(FrameId view);
    // A handheld device, and the game connection told that the client was suspended for
    // that long (100-ns units).
    bool (*handheld)();
    void (*clientSuspended)(uint64_t gap);
    // The mission client's bars advance by the update's seconds.
    void (*missionAdvance)(float seconds);
};
// Render starts further apart than this on a handheld mean the client was suspended.
inline constexpr uint64_t GMVIEW_SUSPENDED_GAP = 50000000;  // 5 s in 100-ns units
// Installs a table (copied); null restores the defaults.
void GmViewLoopSetOps(const GmViewLoopOps* ops);
const GmViewLoopOps& GmViewLoopGetOps();

// The loop's state (one game view at a time).
GmViewLoopState* GmViewLoopGet();
// A new view and its flag word (null: one of the loop's own): the state starts over, and
// the references the last pass collected are closed.
void GmViewLoopAttach(FrameId view, uint32_t* viewFlags);

// FRAME_MSG_RENDER_START.
void GmViewLoopRenderStart(const FrameRenderStartMsg* msg);
// Sets the view's 3D view from eye to target with the field of view (fatal for 0).
void GmViewSetFrustum(FrameId view, const Coord3f& eye, const Coord3f& target, float fov);
// Before every message the view handles: the 3D view again when eye and target differ.
void GmViewLoopRefreshFrustum();
// FRAME_MSG_UPDATE.
void GmViewLoopUpdate(const FrameUpdateMsg* msg);
// FRAME_MSG_PREPARE.
void GmViewRenderScene(FrameId view, float elapsed);
// FRAME_MSG_RENDER_3D.
void GmViewLoopRender3d();
// The scene lists handed to post-processing.
const TArray<HandleRec*>& GmViewLoopSceneList();
const TArray<HandleRec*>& GmViewLoopSecondList();

// The agent view's masks of the view's flags and the map.
uint32_t GmViewDisplayMask(uint32_t viewFlags, bool gameMap, bool observing);
uint32_t GmViewPickMask(bool prefFlag59, bool gameMap, uint32_t mapFlags, bool observing);

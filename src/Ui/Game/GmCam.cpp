/*
 * Holds the single game camera and decides which controller moves it. Callers switch requests on
 * and off; the strongest one gives the kind, and a new kind, agent or marker destroys the
 * controller and builds another over the same shared state. GmCamUpdate is the tick: it advances
 * the shake, applies the stick, lets the controller move the camera, then returns the view and
 * fades an agent too close to it. Input, buffs and shakes arrive through separate calls that
 * change the record between ticks. World data is read through a replaceable table of functions.
 */
#include "Ui/Game/GmCam.h"

#include <cmath>
#include <cstdio>

#include "AgentView/AvApi.h"
#include "AgentView/AvChar.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Random.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliMap.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Download/FeatureToggle.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapCore.h"
#include "Engine/Map/Terrain/TrnMap.h"
#include "Mission/Chat/CtApi.h"
#include "Mission/Cinematic/CiCliApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Game/GmCamCtl.h"

namespace {

// ---- Default operations: the neighbours' own functions ----

uint32_t CharStatsFlags(uint32_t agent) {
    AvCharStatRecord record{};
    AvCharGetStats(agent, &record);
    return record.status;
}

bool MarkerGet(uint32_t markerId, float xy[2]) {
    CharMarker marker{};
    if (!CharCliMarkerGet(markerId, &marker))
        return false;
    xy[0] = marker.position.x;
    xy[1] = marker.position.y;
    return true;
}

bool QueryLine(const Coord2f& start, const Coord2f& end, TArray<Coord3f>* points) {
    return MapIsCreated() && MapQueryLine(start, end, points);
}

uint32_t QuerySight(const Coord3f& from, const Coord3f& to, uint32_t flags, float* fraction) {
    return MapIsCreated() ? MapQuerySight(from, to, flags, fraction, 0.0f) : 0;
}

float Altitude(float x, float y) {
    return MapIsCreated() ? MapGetAltitude({x, y, 0, 0}, 0.0f) : 0.0f;
}

float TerrainAltitude(float x, float y) {
    return MapIsCreated() ? MapGetTerrainAltitude(x, y, 0.0f) : 0.0f;
}

bool GetRect(float rect[4]) {
    if (!MapIsCreated())
        return false;
    MapGetRect(rect);
    return true;
}

bool TerrainGrid(uint32_t rect[4]) {
    CMap* map = MapIsCreated() ? MapGet() : nullptr;
    if (!map || !map->terrain)
        return false;
    MapTerrainQueryInit(rect);
    return rect[2] > rect[0] && rect[3] > rect[1];
}

// heights must have room for every cell of the half-open rectangle: {2, 3, 6, 5} needs (6 - 2) *
// (5 - 3) = 8. There is no map test here, so call it only after TerrainGrid returned true.
void TerrainHeights(const uint32_t rect[4], float* heights) {
    CTrnMapIter iter;
    MapTerrainIterInit(&iter, {rect[0], rect[1], rect[2], rect[3]});
    const uint32_t count = (rect[2] - rect[0]) * (rect[3] - rect[1]);
    for (uint32_t i = 0; i < count; ++i) {
        heights[i] = iter.Height();
        TrnMapIterNext(&iter);
    }
}

void SetTerrainBudget(uint32_t budget) {
    if (MapIsCreated())
        MapSetTerrainBudget(budget);
}

void CinematicCamera(float elapsed, float position[3], float target[3], float* fov, uint32_t* flags) {
    CiCliCameraUpdate(elapsed, position, target, fov, flags);
}

void ChatAdd(const char16_t* text) {
    CommCliChatAddCoded(10, text);
}

bool FeatureOn(uint32_t toggle) {
    return FeatureToggleIsOn(toggle);
}

// The entries are matched to GmCamOps by position alone, so their order must follow the struct;
// two entries of the same signature could be swapped without a compile error.
const GmCamOps s_defaultOps = {
    AvValidate,
    AvGetPosition,
    AvGetFacing,
    AvGetHeight,
    AvGetViewAgent,
    AvSetBaseOpacity,
    AvCharGetStatus,
    CharStatsFlags,
    AvEnumAgents,
    AvQueryRect,
    AgentGetTeamToken,
    CharCliGetFacing,
    CharCliSetFacing,
    CharCliTurnedRecently,
    CharCliSetViewInside,
    CharCliAgentGetControlled,
    MarkerGet,
    CinematicCamera,
    MissionCliGetMapId,
    FeatureOn,
    QueryLine,
    QuerySight,
    Altitude,
    TerrainAltitude,
    GetRect,
    TerrainGrid,
    TerrainHeights,
    SetTerrainBudget,
    RandFloat,
    ChatAdd,
};

GmCamOps s_gmCamOps = s_defaultOps;

float s_defaultFov = GMCAM_DEFAULT_FOV_DEGREES * GMCAM_PI / 180.0f;
float s_rotationSpeed = 1.0f;

constexpr uint32_t PAIR_MAPS[] = {686, 687, 688};
constexpr float STICK_ROTATION_SCALE = 1600.0f;

GmCamRecord& Rec() {
    static GmCamRecord s_record;
    return s_record;
}

// The table's order is the priority: the first request that is on wins, so with death and mouse
// walk both on the kind is death. With none on, the camera follows.
uint32_t ChooseKind(const uint32_t mode[GMCAM_REQUESTS]) {
    static constexpr struct {
        uint32_t request, kind;
    } order[] = {
        {GMCAM_REQUEST_FREE_FLIGHT, GMCAM_KIND_FREE_FLIGHT},
        {GMCAM_REQUEST_OBSERVER_FRAME, GMCAM_KIND_OBSERVER_FRAME},
        {GMCAM_REQUEST_OBSERVER, GMCAM_KIND_OBSERVER_POINT},
        {GMCAM_REQUEST_CINEMATIC, GMCAM_KIND_CINEMATIC},
        {GMCAM_REQUEST_DEATH, GMCAM_KIND_DEATH},
        {GMCAM_REQUEST_PAIR, GMCAM_KIND_PAIR},
        {GMCAM_REQUEST_MOUSE_WALK, GMCAM_KIND_MOUSE_WALK},
        {GMCAM_REQUEST_STICK_WALK, GMCAM_KIND_STICK_WALK},
        {GMCAM_REQUEST_KEY_WALK, GMCAM_KIND_KEY_WALK},
    };
    for (const auto& entry : order) {
        if (mode[entry.request])
            return entry.kind;
    }
    return GMCAM_KIND_FOLLOW;
}

void DestroyController(GmCamRecord& r) {
    if (!r.m_controller)
        return;
    CGmCamController* controller = r.m_controller;
    // The record lets go of the pointer before OnDetach runs, so a call back into this code during
    // the detach finds no controller instead of a dying one.
    r.m_controller = nullptr;
    controller->OnDetach(&r.state);
    delete controller;
}

// Walking kinds carry the view the player chose.
void TakePersistent(GmCamState* state) {
    state->flags |= GMCAM_FLAG_PERSIST;
    state->desiredYaw = state->m_persistentAngle;
    state->desiredDistance = state->persistentDistance;
    GmCamUnwrapYaw(state);
}

// A controller hears of buffs only as they come and go, so a new one has to be told of those
// already running.
void ReplayBuffs(GmCamRecord& r) {
    for (GmCamBuffNode* node = r.buffs.Head(); node; node = r.buffs.Next(node)) {
        ASSERTMSG(r.m_controller, "m_controller");
        r.m_controller->OnBuffAdded(node->skillId);
    }
}

// Replaces the controller to suit the current kind, agent and marker. The old one goes first in
// every case, so a path that creates none leaves the camera without a controller, and GmCamUpdate
// then only advances the shake.
void Rebuild() {
    GmCamRecord& r = Rec();
    GmCamState* state = &r.state;
    DestroyController(r);
    const uint32_t kind = r.kind;
    if (kind == GMCAM_KIND_FREE_FLIGHT) {
        state->flags |= GMCAM_FLAG_PERSIST;
        state->desiredHeightOffset = 0.0f;
        state->desiredYaw = state->m_persistentAngle;
        state->desiredDistance = state->persistentDistance;
        GmCamUnwrapYaw(state);
        state->flags |= GMCAM_FLAG_NO_TERRAIN | GMCAM_FLAG_NO_SIGHT;
        s_gmCamOps.mapSetTerrainBudget(1);
        r.m_controller = GmCamCreateController(kind, state);
        return;
    }
    if (kind == GMCAM_KIND_OBSERVER_POINT || kind == GMCAM_KIND_OBSERVER_FRAME) {
        // The observer kinds wait for something to look at; GmCamSetAgent or GmCamSetMarker
        // rebuilds once there is.
        if (r.m_agent || r.markerId)
            r.m_controller = GmCamCreateController(kind, state);
        return;
    }
    // Without a valid agent the remaining kinds fall back to the follow controller, but r.kind
    // keeps the wanted kind, so the next rebuild with a valid agent gives the right one.
    if (!r.m_agent || !s_gmCamOps.avValidate(r.m_agent)) {
        r.m_controller = GmCamCreateController(GMCAM_KIND_FOLLOW, state);
        return;
    }
    switch (kind) {
    case GMCAM_KIND_STICK_WALK:
    case GMCAM_KIND_KEY_WALK:
    case GMCAM_KIND_MOUSE_WALK:
        TakePersistent(state);
        r.m_controller = GmCamCreateController(kind, state);
        break;
    case GMCAM_KIND_PAIR:
        TakePersistent(state);
        r.m_controller = GmCamCreateController(kind, state);
        // Set after the controller is made, so these limits replace whatever its creation left in
        // the state.
        state->maxDistance = 900.0f;
        state->minDistance = 25.0f;
        break;
    case GMCAM_KIND_CINEMATIC:
    case GMCAM_KIND_DEATH:
        r.m_controller = GmCamCreateController(kind, state);
        break;
    default:
        r.m_controller = GmCamCreateController(GMCAM_KIND_FOLLOW, state);
        break;
    }
    if (kind == GMCAM_KIND_STICK_WALK || kind == GMCAM_KIND_KEY_WALK || kind == GMCAM_KIND_MOUSE_WALK ||
        kind == GMCAM_KIND_FOLLOW)
        ReplayBuffs(r);
}

// Only the free-look flag is cleared; the others, such as the inverted axis, outlive a reset. The
// field of view takes up the current default.
void ResetState(GmCamState* state) {
    state->flags &= ~GMCAM_FLAG_FREE_LOOK;
    state->yaw = GMCAM_UNSET;
    state->m_persistentAngle = GMCAM_UNSET;
    state->tension = GMCAM_TENSION;
    state->timers[GMCAM_TIMER_SINCE_RESET] = 0.0f;
    state->desiredHeightOffset = 0.0f;
    state->fov = s_defaultFov;
    state->desiredFov = s_defaultFov;
    state->camera = {};
    state->front = {};
    state->target = {};
}

float Random() {
    return s_gmCamOps.random();
}

void CurveStep(GmCamRecord& r) {
    r.curve[0] = r.curve[1];
    r.curve[1] = r.curve[2];
    const float x = (Random() - 0.5f) * r.curveAmplitude;
    const float y = (Random() - 0.5f) * r.curveAmplitude;
    const float z = (Random() - 0.5f) * r.curveAmplitude;
    r.curve[2] = {x, y, z};
}

void ShakeTick(GmCamRecord& r, float elapsed) {
    if (r.shakeRemaining == 0.0f) {
        if (r.curvePeriod != 0.0f) {
            r.curvePeriod = 0.0f;
            r.curveAmplitude = 0.0f;
            r.curvePhase = 0.0f;
            r.curve[0] = r.curve[1] = r.curve[2] = {};
        }
        return;
    }
    r.shakeRemaining = MathMax(r.shakeRemaining - elapsed, 0.0f);
    if (r.curvePeriod != 0.0f) {
        r.curvePhase += elapsed / r.curvePeriod;
        // A long tick can cross several periods: with a period of 0.2 and 0.5 seconds elapsed, the
        // phase grows by 2.5, so from 0 two new points are drawn and 0.5 remains.
        while (r.curvePhase > 1.0f) {
            CurveStep(r);
            r.curvePhase -= 1.0f;
        }
    }
}

// Fades the view's agent as the camera gets close, from 255 at GMCAM_FADE_FAR down to 0 at
// GMCAM_FADE_NEAR; a third of the way from near to far gives 85. fadedAgent and fadedAlpha
// remember the last result, so opacity is set only on a change.
void NearFade(GmCamRecord& r, const Coord3f& position, const Coord3f& target) {
    const Coord3f d = MathVec3Sub(position, target);
    float distance = std::sqrt(MathVec3Dot(d, d));
    // NaN fails every comparison and would end up in the conversion to an integer alpha, so it is
    // replaced first.
    if (std::isnan(distance))
        distance = GMCAM_UNSET;
    const uint32_t candidate = distance < GMCAM_FADE_FAR ? s_gmCamOps.avGetViewAgent() : 0;
    uint32_t alpha;
    if (distance >= GMCAM_FADE_FAR)
        alpha = 255;
    else if (distance <= GMCAM_FADE_NEAR)
        alpha = 0;
    else
        alpha = MathMin(MathRound((distance - GMCAM_FADE_NEAR) / (GMCAM_FADE_FAR - GMCAM_FADE_NEAR) * 255.0f),
                        255.0f);
    if (candidate == r.fadedAgent && alpha == r.fadedAlpha)
        return;
    // The agent faded before gets its full opacity back when another takes its place or the camera
    // moves off, since candidate is then 0.
    if (r.fadedAgent && r.fadedAgent != candidate && s_gmCamOps.avValidate(r.fadedAgent)) {
        s_gmCamOps.avSetAlpha(r.fadedAgent, 255);
        s_gmCamOps.charSetViewInside(false);
    }
    if (candidate && s_gmCamOps.avValidate(candidate)) {
        s_gmCamOps.avSetAlpha(candidate, alpha);
        s_gmCamOps.charSetViewInside(alpha == 0);
    }
    r.fadedAgent = candidate;
    r.fadedAlpha = alpha;
}

bool HasBuffSkill(const GmCamRecord& r, uint32_t skillId) {
    for (GmCamBuffNode* node = r.buffs.Head(); node; node = r.buffs.Next(node)) {
        if (node->skillId == skillId)
            return true;
    }
    return false;
}

// ---- Free-flight keys ----

uint32_t s_flightKeys;
float s_flightScale = 1.0f;

// A key sets its own bit and clears the opposite one, so the later of two opposite keys wins: 87
// then 83 turns 0x1 into 0x2. Releasing 83 leaves neither bit, even with 87 still down.
struct FlightKey {
    uint32_t key, set, clear;
};
constexpr FlightKey FLIGHT_KEYS[] = {
    {87, 0x1, 0x2},     {83, 0x2, 0x1},     {65, 0x4, 0x8},     {68, 0x8, 0x4},
    {27, 0x10, 0x20},   {26, 0x20, 0x10},   {81, 0x80, 0x100},  {69, 0x100, 0x80},
    {50, 0x200, 0x400}, {90, 0x400, 0x200},
};
constexpr uint32_t KEY_ALT = 0;
constexpr uint32_t KEY_MINUS = 7;
constexpr uint32_t KEY_EQUALS = 8;

}  // namespace

GmCamRecord& GmCamRec() {
    return Rec();
}

float GmCamDefaultFov() {
    return s_defaultFov;
}

float GmCamRotationSpeedValue() {
    return s_rotationSpeed;
}

uint32_t GmCamFreeFlightKeys() {
    return s_flightKeys;
}

float GmCamFreeFlightScale() {
    return s_flightScale;
}

// The table is copied, so the caller's may go away afterwards; null brings the defaults back. A
// controller already running is kept.
void GmCamSetOps(const GmCamOps* ops) {
    s_gmCamOps = ops ? *ops : s_defaultOps;
}

const GmCamOps& GmCamGetOps() {
    return s_gmCamOps;
}

// ---- Requests, agent and reset ----

void GmCamSetRequest(uint32_t request, uint32_t on) {
    ASSERTMSG(request < GMCAM_REQUESTS, "mode < arrsize(s_mode)");
    GmCamRecord& r = Rec();
    // The request is stored even when a stronger one hides it, and comes into force once nothing
    // stronger is on. The controller is rebuilt only if the winning kind changes, so a weaker
    // request does not disturb it.
    r.s_mode[request] = on;
    const uint32_t kind = ChooseKind(r.s_mode);
    if (kind == r.kind)
        return;
    r.kind = kind;
    Rebuild();
}

uint32_t GmCamGetRequest(uint32_t request) {
    ASSERTMSG(request < GMCAM_REQUESTS, "mode < arrsize(s_mode)");
    return Rec().s_mode[request];
}

uint32_t GmCamGetKind() {
    return Rec().kind;
}

GmCamState* GmCamGetCamState() {
    return &Rec().state;
}

// Agent and marker exclude each other, so setting one drops the other. The controller is rebuilt
// even for the same agent.
void GmCamSetAgent(uint32_t agent) {
    GmCamRecord& r = Rec();
    r.m_agent = agent;
    r.markerId = 0;
    Rebuild();
}

uint32_t GmCamGetAgent() {
    return Rec().m_agent;
}

void GmCamOnAgentRemoved(uint32_t agent) {
    GmCamRecord& r = Rec();
    if (agent != r.m_agent)
        return;
    r.m_agent = 0;
    // A cinematic keeps its controller, because a rebuild without an agent would put the follow
    // controller in its place.
    if (r.kind != GMCAM_KIND_CINEMATIC)
        Rebuild();
}

void GmCamSetMarker(uint32_t markerId) {
    GmCamRecord& r = Rec();
    r.m_agent = 0;
    r.markerId = markerId;
    Rebuild();
}

// Works as a toggle: 0, the followed agent or the present look-at agent ends the look, and another
// agent starts or moves it. With nothing to end there is no rebuild.
void GmCamSetLookAtAgent(uint32_t agent) {
    GmCamRecord& r = Rec();
    if (!agent || agent == r.m_agent || agent == r.lookAtAgent) {
        if (!r.lookAtAgent)
            return;
        r.lookAtAgent = 0;
    } else {
        r.lookAtAgent = agent;
    }
    Rebuild();
}

// Leaves no controller behind. The kind is already follow, so a request that keeps it there builds
// nothing; GmCamSetAgent or GmCamSetMarker does.
void GmCamReset() {
    GmCamRecord& r = Rec();
    for (uint32_t& mode : r.s_mode)
        mode = 0;
    // The detach is handed the state, so it has to come before the state is reset.
    DestroyController(r);
    r.m_agent = 0;
    while (GmCamBuffNode* node = r.buffs.Head()) {
        r.buffs.Unlink(node);
        delete node;
    }
    ResetState(&r.state);
    r.stickRate = {0.0f, 0.0f};
    r.fadedAgent = 0;
    r.fadedAlpha = 255;
    r.lookAtAgent = 0;
    r.markerId = 0;
    r.reverseView = 0;
    r.kind = GMCAM_KIND_FOLLOW;
    // These differ in x and y, so the fallback in GmCamGetState has a heading even before the
    // first good view.
    r.lastGoodPosition = {1.0f, 1.0f, 1.0f};
    r.lastGoodTarget = {0.0f, 0.0f, 0.0f};
    r.shakeRemaining = 0.0f;
    r.shakeAmplitude = 0.0f;
    r.curvePeriod = 0.0f;
    r.curveAmplitude = 0.0f;
    r.curvePhase = 0.0f;
    r.curve[0] = r.curve[1] = r.curve[2] = {};
}

// ---- The tick and the view ----

void GmCamUpdate(float elapsed, Coord3f* position, Coord3f* target, float* fov) {
    GmCamRecord& r = Rec();
    ShakeTick(r, elapsed);
    if (!r.m_controller)
        return;
    // The rate is scaled by the elapsed time, so the turn does not depend on the tick's length: a
    // rate of 0.5 over 0.02 seconds gives 0.5 * 0.02 * 1600 = 16. The axis was inverted already
    // when the rate was set.
    if (r.stickRate.x != 0.0f || r.stickRate.y != 0.0f) {
        r.m_controller->OnRotate(&r.state, 4,
                                 {r.stickRate.x * elapsed * STICK_ROTATION_SCALE,
                                  r.stickRate.y * elapsed * STICK_ROTATION_SCALE});
        r.state.timers[GMCAM_TIMER_MANUAL_ROTATION] = 0.0f;
    }
    if (!r.m_controller->Update(&r.state, elapsed, r.m_agent))
        return;
    GmCamGetState(1, position, target, fov);
    if (HasBuffSkill(r, GMCAM_SKILL_FAR_FRAMING))
        return;
    NearFade(r, *position, *target);
}

void GmCamGetState(uint32_t alternate, Coord3f* position, Coord3f* target, float* fov) {
    GmCamRecord& r = Rec();
    *position = alternate && r.reverseView ? r.state.front.current : r.state.camera.current;
    *target = r.state.target.current;
    *fov = r.state.fov;
    ASSERTMSG(*fov != 0.0f, "*fov != 0.0f");
    // Position and target get the same offset, so a shake moves the view without turning it.
    // Without a curve each call draws a new offset, so two calls in one tick can differ.
    if (r.shakeRemaining != 0.0f) {
        Coord3f offset;
        if (r.curvePeriod != 0.0f) {
            MathCurveEval3(r.curvePhase, r.curve[0], r.curve[1], r.curve[2], &offset);
        } else {
            offset.z = (Random() - 0.5f) * r.shakeAmplitude;
            offset.y = (Random() - 0.5f) * r.shakeAmplitude;
            offset.x = (Random() - 0.5f) * r.shakeAmplitude;
        }
        *position = MathVec3Add(*position, offset);
        *target = MathVec3Add(*target, offset);
    }
    // Equal x and y leave the view no heading, as when looking straight up or down, so the last
    // good pair is returned instead. The pair remembered includes the shake.
    if (target->x == position->x && target->y == position->y) {
        *position = r.lastGoodPosition;
        *target = r.lastGoodTarget;
    } else {
        r.lastGoodPosition = *position;
        r.lastGoodTarget = *target;
    }
}

void GmCamGetView(Coord3f* position, Coord3f* target, float* fov) {
    ASSERTMSG(position, "position");
    ASSERTMSG(target, "target");
    ASSERTMSG(fov, "fov");
    *position = {};
    *target = {};
    *fov = 0.0f;
    GmCamGetState(1, position, target, fov);
}

void GmCamGetViewVector(Coord3f* out, uint32_t alternate) {
    Coord3f position, target;
    float fov;
    GmCamGetState(alternate, &position, &target, &fov);
    *out = MathVec3Sub(target, position);
}

// ---- Buffs ----

bool GmCamBuffNeedsPair(uint32_t skillId) {
    const uint32_t map = s_gmCamOps.mapId();
    bool pairMap = false;
    for (uint32_t id : PAIR_MAPS)
        pairMap = pairMap || map == id;
    if (!pairMap)
        return false;
    // Both ends of the ranges count: 2327 and 2410 need the pair camera, 2328 and 2409 do not.
    return (skillId >= 2310 && skillId <= 2327) || (skillId >= 2401 && skillId <= 2408) || skillId == 2410;
}

void GmCamBuffAdd(const GmCamBuff& buff) {
    GmCamRecord& r = Rec();
    // Asked for before the controller is told, so when the pair kind wins, it is the new
    // controller that hears of the buff.
    if (GmCamBuffNeedsPair(buff.skillId))
        GmCamSetRequest(GMCAM_REQUEST_PAIR, 1);
    auto* node = new GmCamBuffNode{buff.buffId, buff.skillId, buff.value, {}};
    HashLinkInit(&node->link);
    r.buffs.Add(node, HashKeyDword(buff.buffId));
    if (r.m_controller)
        r.m_controller->OnBuffAdded(buff.skillId);
}

void GmCamBuffRemove(uint32_t buffId) {
    GmCamRecord& r = Rec();
    uint32_t skillId = GMCAM_SKILL_NONE;
    if (GmCamBuffNode* node = r.buffs.FindDword(buffId)) {
        // Kept in a local because the node is gone by the time the pair test needs it; for an
        // unknown id it stays GMCAM_SKILL_NONE.
        skillId = node->skillId;
        if (r.m_controller)
            r.m_controller->OnBuffRemoved(skillId);
        r.buffs.Unlink(node);
        delete node;
    }
    if (GmCamBuffNeedsPair(skillId))
        GmCamSetRequest(GMCAM_REQUEST_PAIR, 0);
}

// ---- Shake ----

void GmCamShake(float amplitude, float duration) {
    GmCamRecord& r = Rec();
    r.shakeAmplitude = amplitude;
    r.shakeRemaining = duration;
}

// Three steps push the zeros out, so the curve starts with three random points. A period of 0
// means no curve, and with the jitter amplitude at 0 nothing would move.
void GmCamShakeCurve(float amplitude, float period, float duration) {
    GmCamRecord& r = Rec();
    r.curveAmplitude = amplitude;
    r.curvePeriod = period;
    r.curvePhase = 0.0f;
    r.curve[0] = r.curve[1] = r.curve[2] = {};
    for (int i = 0; i < 3; ++i)
        CurveStep(r);
    r.shakeAmplitude = 0.0f;
    r.shakeRemaining = duration;
}

// ---- Input and settings ----

void GmCamRotate(uint32_t buttons, const Coord2f& delta) {
    GmCamRecord& r = Rec();
    if (!r.m_controller)
        return;
    Coord2f d = delta;
    if (r.state.flags & GMCAM_FLAG_INVERT_Y)
        d.y = -d.y;
    r.m_controller->OnRotate(&r.state, buttons, d);
    r.state.timers[GMCAM_TIMER_MANUAL_ROTATION] = 0.0f;
}

void GmCamZoom(float steps) {
    GmCamRecord& r = Rec();
    if (!r.m_controller)
        return;
    r.m_controller->OnZoom(&r.state, steps);
    r.state.timers[GMCAM_TIMER_MANUAL_ROTATION] = 0.0f;
}

void GmCamSetStickRotation(const Coord2f& rate) {
    GmCamRecord& r = Rec();
    // Inverted when set, so a change of the setting reaches the stick with the next rate.
    r.stickRate = {rate.x, (r.state.flags & GMCAM_FLAG_INVERT_Y) ? -rate.y : rate.y};
}

void GmCamSetStickDirection(const Coord2f& direction) {
    GmCamRecord& r = Rec();
    if (r.m_controller)
        r.m_controller->OnStickDirection(direction);
}

void GmCamSetFreeLook(bool on) {
    GmCamState& state = Rec().state;
    state.flags = on ? (state.flags | GMCAM_FLAG_FREE_LOOK) : (state.flags & ~GMCAM_FLAG_FREE_LOOK);
}

bool GmCamIsFreeLook() {
    return (Rec().state.flags & GMCAM_FLAG_FREE_LOOK) != 0;
}

void GmCamSetInvertY(bool on) {
    GmCamState& state = Rec().state;
    state.flags = on ? (state.flags | GMCAM_FLAG_INVERT_Y) : (state.flags & ~GMCAM_FLAG_INVERT_Y);
}

void GmCamSetReverseView(bool on) {
    GmCamRecord& r = Rec();
    if (on && r.s_mode[GMCAM_REQUEST_FREE_FLIGHT])
        return;
    r.reverseView = on ? 1 : 0;
}

void GmCamSetFieldOfView(float degrees) {
    s_defaultFov = degrees * GMCAM_PI / 180.0f;
}

float GmCamGetFieldOfView() {
    return s_defaultFov;
}

void GmCamSetRotationSpeed(float value) {
    s_rotationSpeed = MathMax(value, 0.001f);
}

float GmCamGetRotationSpeed() {
    return s_rotationSpeed;
}

bool GmCamIsFirstPerson() {
    return Rec().firstPerson != 0;
}

// The camera sits 400 units from the target: at yaw 0 that is about 390 less in x and 89 less in
// z.
void GmCamGetPointView(const Coord2f& point, float yaw, Coord3f* position, Coord3f* target) {
    *target = {point.x, point.y, s_gmCamOps.mapTerrainAltitude(point.x, point.y) - 80.0f};
    const float pitch = 0.224f;
    *position = {target->x - 400.0f * std::cos(pitch) * std::cos(yaw),
                 target->y - 400.0f * std::cos(pitch) * std::sin(yaw), target->z - 400.0f * std::sin(pitch)};
}

// handled is only ever set to true, so for an unknown key it keeps the caller's value. KEY_ALT
// sets its bit without claiming the key.
void GmCamFreeFlightKeyDown(uint32_t key, bool* handled) {
    for (const FlightKey& k : FLIGHT_KEYS) {
        if (k.key == key) {
            s_flightKeys = (s_flightKeys | k.set) & ~k.clear;
            *handled = true;
            return;
        }
    }
    if (key == KEY_ALT) {
        s_flightKeys |= 0x40;
    } else if (key == KEY_MINUS) {
        // KEY_EQUALS divides by the same 0.75, so one press of each brings the scale back.
        s_flightScale *= 0.75f;
        *handled = true;
    } else if (key == KEY_EQUALS) {
        s_flightScale /= 0.75f;
        *handled = true;
    }
}

void GmCamFreeFlightKeyUp(uint32_t key, bool* handled) {
    for (const FlightKey& k : FLIGHT_KEYS) {
        if (k.key == key) {
            s_flightKeys &= ~k.set;
            *handled = true;
            return;
        }
    }
    if (key == KEY_ALT)
        s_flightKeys &= ~0x40u;
}

void GmCamFreeFlightRegisterKeys(uint32_t frameId) {
    // Repeats the keys of FLIGHT_KEYS and the three key constants by hand; a key added there needs
    // adding here too.
    static constexpr uint32_t keys[] = {87, 65, 83, 68, 81, 69, 50, 90, 27, 26, 0, 7, 8};
    for (uint32_t key : keys)
        FrameRegisterHotkey(frameId, key, 4);
}

void GmCamMarkKeyTurn() {
    // Marking an event sets its timer back to 0, as rotating and zooming do with theirs.
    Rec().state.timers[GMCAM_TIMER_KEY_TURN] = 0.0f;
}

void GmCamMarkSelection() {
    Rec().state.timers[GMCAM_TIMER_SELECTION] = 0.0f;
}

void GmCamMarkSelectMessage() {
    Rec().state.timers[GMCAM_TIMER_SELECT_MESSAGE] = 0.0f;
}

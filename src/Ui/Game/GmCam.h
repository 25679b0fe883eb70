// The game camera: one module-level camera that follows an agent (or a map marker), turns
// the requests other parts of the interface raise into one active behaviour (a controller),
// runs it every render tick and hands out a position, a look-at target and a field of
// view. Every controller ends its tick in one shared solve that moves the view's angles
// and distance toward the wanted ones, places the camera around the target, keeps it clear
// of water, terrain and walls, and smooths three points (camera, front, target).
// Policies:
// - World units with z pointing down: a smaller z is higher. Yaw is atan2(y, x) in the
//   ground plane and is the direction the camera looks; a positive pitch looks down.
// - The solve works in single precision with fixed constants, so a tick gives the same
//   view on every build.
// - Map, agent-view, character, cinematic and mission data reach the camera through one
//   table of operations (GmCamSetOps); the defaults are those modules' own functions and
//   answer "nothing there" without a map. Map data that breaks the camera's expectations
//   (a terrain profile of fewer than two points or going backwards, an unknown observer
//   marker, a cinematic field of view of 0) is logged and leaves the view as it was.
// - Everything runs on the interactive thread; nothing here locks.
#pragma once

#include <cstdint>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"

// ---- The shared state record ----

enum : uint32_t {
    GMCAM_FLAG_FREE_LOOK = 0x1,
    GMCAM_FLAG_INVERT_Y = 0x2,
    GMCAM_FLAG_NO_SIGHT = 0x4,  // no sight test, no obstacle drop
    GMCAM_FLAG_GROUND = 0x8,    // keep 100 units over the ground
    GMCAM_FLAG_NO_TERRAIN = 0x10,
    GMCAM_FLAG_PERSIST = 0x20,  // desired yaw, pitch and distance are also kept as persistent
};

// Attention timers (seconds since the event), each counting up every solve.
enum : uint32_t {
    GMCAM_TIMER_KEY_TURN,
    GMCAM_TIMER_MANUAL_ROTATION,
    GMCAM_TIMER_SELECTION,
    GMCAM_TIMER_SELECT_MESSAGE,
    GMCAM_TIMER_SINCE_RESET,
    GMCAM_TIMER_SINCE_ZOOM,
    GMCAM_TIMERS
};

inline constexpr float GMCAM_UNSET = __builtin_huge_valf();
inline constexpr float GMCAM_PI = 3.14159265358979f;
inline constexpr float GMCAM_DEFAULT_FOV_DEGREES = 75.0f;
inline constexpr float GMCAM_TENSION = 6.0f;
inline constexpr float GMCAM_SNAP_DISTANCE = 500.0f;
inline constexpr float GMCAM_SEA_LEVEL = -20.0f;
inline constexpr float GMCAM_DROP_RADIUS = 50.0f;
inline constexpr float GMCAM_TERRAIN_CELL = 96.0f;
inline constexpr float GMCAM_FADE_NEAR = 55.0f;
inline constexpr float GMCAM_FADE_FAR = 65.0f;

// A smoothed point: where it is and where it goes.
struct GmCamPoint {
    Coord3f current{GMCAM_UNSET, GMCAM_UNSET, GMCAM_UNSET};
    Coord3f goal{GMCAM_UNSET, GMCAM_UNSET, GMCAM_UNSET};
};

struct GmCamState {
    uint32_t limitMode = 1;  // 0: the pitch follows from the distance; 1: the pitch is free
    float farPitch = GMCAM_PI / 6.0f;
    float nearPitch = -GMCAM_PI / 8.0f;
    float farDistance = 900.0f;
    float nearDistance = 25.0f;
    float yaw = GMCAM_UNSET;
    float pitch = 0.0f;
    float distance = 400.0f;
    float heightOffset = 0.0f;
    uint32_t flags = 0;  // GMCAM_FLAG_*
    float savedYaw = 0.0f;
    float m_persistentAngle = GMCAM_UNSET;
    float persistentPitch = 0.224f;
    float persistentDistance = 400.0f;
    float tension = GMCAM_TENSION;
    float timers[GMCAM_TIMERS] = {GMCAM_UNSET, GMCAM_UNSET, GMCAM_UNSET, GMCAM_UNSET, 0.0f, GMCAM_UNSET};
    float desiredYaw = GMCAM_UNSET;
    float desiredPitch = 0.224f;
    float desiredDistance = 400.0f;
    float maxDistance = 900.0f;
    float minDistance = 25.0f;
    float desiredHeightOffset = 0.0f;
    GmCamPoint camera, front, target;
    float fov = GMCAM_DEFAULT_FOV_DEGREES * GMCAM_PI / 180.0f;
    float desiredFov = GMCAM_DEFAULT_FOV_DEGREES * GMCAM_PI / 180.0f;
    TArray<Coord3f> m_lineList;  // terrain profile scratch, reused every tick
};

// ---- What the camera asks of its neighbours ----

struct GmCamOps {
    // Agent views.
    uint32_t (*avValidate)(uint32_t agent);
    void (*avGetPosition)(float out[3], uint32_t agent);
    void (*avGetFacing)(float out[2], uint32_t agent);
    float (*avGetHeight)(uint32_t agent);
    uint32_t (*avGetViewAgent)();
    void (*avSetAlpha)(uint32_t agent, uint32_t alpha);
    uint32_t (*avCharGetStatus)(uint32_t agent);
    uint32_t (*avCharGetStatsFlags)(uint32_t agent);
    void (*avEnumAgents)(uint32_t mask, std::vector<uint32_t>* ids);
    void (*avEnumAgentsInRect)(const float rect[4], uint32_t mask, std::vector<uint32_t>* ids);
    uint32_t (*agentTeamToken)(uint32_t agent);
    // The controlled character.
    void (*charGetFacing)(float out[2]);
    void (*charSetFacing)(const float direction[2]);
    bool (*charTurnedRecently)();
    void (*charSetViewInside)(bool inside);
    uint32_t (*charControlled)();
    // A map marker's (x, y); false when there is none.
    bool (*charMarkerGet)(uint32_t markerId, float xy[2]);
    // The running cinematic's camera.
    void (*cinematicCamera)(float elapsed, float position[3], float target[3], float* fov, uint32_t* flags);
    uint32_t (*mapId)();
    bool (*featureOn)(uint32_t toggle);
    // The map. False or 0 answers without one.
    bool (*mapQueryLine)(const Coord2f& start, const Coord2f& end, TArray<Coord3f>* points);
    uint32_t (*mapQuerySight)(const Coord3f& from, const Coord3f& to, uint32_t flags, float* fraction);
    float (*mapAltitude)(float x, float y);
    float (*mapTerrainAltitude)(float x, float y);
    bool (*mapGetRect)(float rect[4]);
    // The terrain's vertex rectangle (x0, y0, x1, y1; ends exclusive) and the heights of a
    // vertex rectangle, row by row.
    bool (*terrainGrid)(uint32_t rect[4]);
    void (*terrainHeights)(const uint32_t rect[4], float* heights);
    void (*mapSetTerrainBudget)(uint32_t budget);
    // One uniform value in [0, 1).
    float (*random)();
    // A chat line (coded text) on the notice channel.
    void (*chatAdd)(const char16_t* codedText);
};
// Installs a table (copied); null restores the defaults.
void GmCamSetOps(const GmCamOps* ops);
const GmCamOps& GmCamGetOps();

// ---- Placement and smoothing ----

// The per-tick solve every controller ends with.
void GmCamSolve(GmCamState* state, float elapsed, float rate, const Coord3f& target, const Coord2f& facing,
                float fov);
void GmCamAddYaw(GmCamState* state, float delta, bool immediate);
void GmCamAddPitch(GmCamState* state, float delta, bool immediate);
void GmCamFaceDirection(GmCamState* state, const Coord2f& direction);
void GmCamAddDistance(GmCamState* state, float delta, bool immediate);
void GmCamUnwrapYaw(GmCamState* state);
float GmCamPitchFromDistance(const GmCamState& state, float distance);
void GmCamPointUpdate(GmCamPoint* point, float elapsed, float maxSpeed, float rate, const Coord3f& goal, bool snap);
void GmCamPointUpdateSpherical(GmCamPoint* point, float elapsed, const Coord3f& goal, const Coord3f& centre);
void GmCamFovUpdate(float* fov, float elapsed, float goal);
// Desired yaw toward the target from the camera point of the current smoothed points.
float GmCamViewYaw(const GmCamState& state);

// ---- Terrain and obstacle clearance ----

float GmCamTerrainLiftPitch(GmCamState* state, const Coord2f& direction, float pitch, float distance,
                            const Coord3f& target);
float GmCamTerrainLiftSlope(GmCamState* state, const Coord2f& direction, float slope, float distance,
                            const Coord3f& target);
Coord3f GmCamDropSphere(const Coord3f& point, float radius);

// ---- The camera ----

enum : uint32_t {
    GMCAM_REQUEST_CINEMATIC,
    GMCAM_REQUEST_DEATH,
    GMCAM_REQUEST_FREE_FLIGHT,
    GMCAM_REQUEST_STICK_WALK,
    GMCAM_REQUEST_KEY_WALK,
    GMCAM_REQUEST_MOUSE_HELD,
    GMCAM_REQUEST_MOUSE_WALK,
    GMCAM_REQUEST_OBSERVER,
    GMCAM_REQUEST_OBSERVER_FRAME,
    GMCAM_REQUEST_OUTPOST,
    GMCAM_REQUEST_PAIR,
    GMCAM_REQUESTS
};

enum : uint32_t {
    GMCAM_KIND_FOLLOW,
    GMCAM_KIND_CINEMATIC,
    GMCAM_KIND_DEATH,
    GMCAM_KIND_FREE_FLIGHT,
    GMCAM_KIND_STICK_WALK,
    GMCAM_KIND_KEY_WALK,
    GMCAM_KIND_MOUSE_WALK,
    GMCAM_KIND_OBSERVER_POINT,
    GMCAM_KIND_OBSERVER_FRAME,
    GMCAM_KIND_PAIR,
};

inline constexpr uint32_t GMCAM_SKILL_FAR_FRAMING = 2504;
inline constexpr uint32_t GMCAM_SKILL_RAISED = 3401;
inline constexpr uint32_t GMCAM_SKILL_NONE = 3434;

// A buff put on the player's own agent, as the buff messages carry it.
struct GmCamBuff {
    uint32_t skillId;
    uint32_t value;
    uint32_t buffId;
};

// Stores a request flag, recomputes the kind and rebuilds the controller when it changed.
void GmCamSetRequest(uint32_t request, uint32_t on);
uint32_t GmCamGetRequest(uint32_t request);
// The kind chosen from the requests.
uint32_t GmCamGetKind();
// The camera's state record (the controllers and the input edit it).
GmCamState* GmCamGetCamState();
// Follows an agent (rebuilds even when it is the one followed).
void GmCamSetAgent(uint32_t agent);
uint32_t GmCamGetAgent();
// An agent view went away: stop following it (a cinematic keeps its controller).
void GmCamOnAgentRemoved(uint32_t agent);
// Follows a map marker instead of an agent.
void GmCamSetMarker(uint32_t markerId);
// Turns toward a second agent; the followed one, 0 or the current one clears it.
void GmCamSetLookAtAgent(uint32_t agent);
// Clears requests, controller, agent, buffs, shake and the state's dynamic fields.
void GmCamReset();
// The render tick: shake, stick rotation, the controller, the view and the near fade.
// The outputs keep their contents when the controller has no view.
void GmCamUpdate(float elapsed, Coord3f* position, Coord3f* target, float* fov);
// The view as handed out (shake added; a vertical view gives the last good one).
void GmCamGetState(uint32_t alternate, Coord3f* position, Coord3f* target, float* fov);
void GmCamGetView(Coord3f* position, Coord3f* target, float* fov);
void GmCamGetViewVector(Coord3f* out, uint32_t alternate);
void GmCamBuffAdd(const GmCamBuff& buff);
void GmCamBuffRemove(uint32_t buffId);
bool GmCamBuffNeedsPair(uint32_t skillId);

// ---- Shake ----

void GmCamShake(float amplitude, float duration);
void GmCamShakeCurve(float amplitude, float period, float duration);

// ---- Input and settings ----

// Mouse motion with a button mask (0x4 rotates, 0x2 zooms by dragging).
void GmCamRotate(uint32_t buttons, const Coord2f& delta);
// Wheel steps (positive zooms in).
void GmCamZoom(float steps);
void GmCamSetStickRotation(const Coord2f& rate);
void GmCamSetStickDirection(const Coord2f& direction);
void GmCamSetFreeLook(bool on);
bool GmCamIsFreeLook();
void GmCamSetInvertY(bool on);
void GmCamSetReverseView(bool on);
void GmCamSetFieldOfView(float degrees);
float GmCamGetFieldOfView();
void GmCamSetRotationSpeed(float value);
float GmCamGetRotationSpeed();
bool GmCamIsFirstPerson();
// A fixed view of a map point looking along yaw.
void GmCamGetPointView(const Coord2f& point, float yaw, Coord3f* position, Coord3f* target);
void GmCamFreeFlightKeyDown(uint32_t key, bool* handled);
void GmCamFreeFlightKeyUp(uint32_t key, bool* handled);
void GmCamFreeFlightRegisterKeys(uint32_t frameId);
// Attention markers: each restarts one timer.
void GmCamMarkKeyTurn();
void GmCamMarkSelection();
void GmCamMarkSelectMessage();

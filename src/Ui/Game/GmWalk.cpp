/*
 * Turns keys, mouse and stick into moves of the player's agent. The input functions mostly set
 * flags and time stamps; GmWalkUpdate reads them and lets one source act: a held primary button,
 * then a pending about-face, then the keyboard, or the stick when it is in use. The remembered
 * last goal is shared by the sending helpers, which drop repeats, and by the keyboard code, which
 * measures drift against it. Suspended mode keeps tracking the keys while the keyboard code sends
 * nothing, so that a walk to a point is not cut off. Neighbouring modules are reached through a
 * replaceable table.
 */
#include "Ui/Game/GmWalk.h"

#include <cmath>

#include "AgentView/AvApi.h"
#include "AgentView/AvSelect.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapCore.h"
#include "Ui/Game/GmCam.h"
#include "Ui/UiStartup.h"

namespace {

constexpr uint32_t MODE_DOUBLE_TAP = 0x1;
// While set, KeyboardUpdate still records the keys but sends nothing, and a deflected stick sends
// no direction. Walking keys, stick input and clicks clear it.
constexpr uint32_t MODE_SUSPENDED = 0x2;
constexpr uint32_t KEY_STATE_FORWARD = 1;
constexpr uint32_t KEY_STATE_BACKWARD = 2;
constexpr uint32_t BUTTON_PRIMARY = 0x1;
constexpr uint32_t BUTTONS_CAMERA = 0x2 | 0x4;
constexpr uint32_t BUTTON_TURN = 0x4;
constexpr uint32_t ABOUT_FACE_WALK_MS = 500;
constexpr uint32_t STICK_SEND_MS = 99;
constexpr uint32_t RESEND_MIN_MS = 50;
constexpr uint32_t DRIFT_EARLY_MS = 250;
constexpr uint32_t DRIFT_LATE_MS = 500;
constexpr float DRIFT_EARLY = 0.268f;
constexpr float DRIFT_LATE = 0.0003f;
constexpr float FRESH_GOAL_DISTANCE = 256.0f;
constexpr float ABOUT_FACE_LENGTH = 2.0f;
// Stands for no goal in s_goalX and s_goalY; it equals no real coordinate, so the first send is
// not dropped as a repeat.
constexpr float INF = __builtin_huge_valf();

// ---- The program's own neighbours ----

uint32_t PlayerAgent(uint32_t playerId) {
    return CharCliPlayerGetAgent(playerId);
}
bool AgentHasView(uint32_t agent) {
    return AvValidate(agent) != 0;
}
void AgentPosition(uint32_t agent, AgentPoint* out) {
    AgentGetPosition(out, agent);
}
void AgentVelocity(uint32_t agent, float out[3]) {
    AvGetVelocity(out, agent);
}
void CamViewVector(Coord3f* out) {
    GmCamGetViewVector(out, 0);
}
bool PickGround(const Coord2f& screen, AgentPoint* hit) {
    // A click can come before the map is in place: nothing is hit then.
    if (!MapIsCreated())
        return false;
    float nearPoint[3], farPoint[3];
    GrTransScreenToWorld(nearPoint, screen.x, screen.y, 0.0f);
    GrTransScreenToWorld(farPoint, screen.x, screen.y, 1.0f);
    Coord3f direction{farPoint[0] - nearPoint[0], farPoint[1] - nearPoint[1], farPoint[2] - nearPoint[2]};
    MathVec3NormalizeInPlace(&direction);
    Coord3f at{};
    uint32_t plane = 0;
    if (!MapQueryIntersect({nearPoint[0], nearPoint[1], nearPoint[2]}, direction, &at, &plane))
        return false;
    *hit = {at.x, at.y, plane, 0};
    return true;
}
// The low edges belong to the map and the high ones do not: with a range from 0 to 100, 0 is
// inside and 100 is outside.
bool InsideMap(const AgentPoint& point) {
    float rect[4];
    MapGetRect(rect);
    return point.x >= rect[0] && point.x < rect[2] && point.y >= rect[1] && point.y < rect[3];
}
bool KeyActionHeld(uint32_t action) {
    uint32_t index = 0, key = 0;
    while (FrameEnumRemappedKeys(action, &index, &key)) {
        if (FrameIsKeyDown(key))
            return true;
        ++index;
    }
    return false;
}
// Walking does not wait for an answer: whether the request left does not matter here.
void MoveToPoint(const AgentPoint& point) {
    CharCliMoveToPoint(point);
}
float AutorunCancel() {
    return UiGetGamepadSettings()->autorunCancel;
}

// Filled by position, so the order has to follow the fields of GmWalkOps; two entries with the
// same signature could be swapped without a compile error.
const GmWalkOps kDefaultOps = {
    TimeGetMs,     PlayerAgent,          AgentHasView,
    AgentPosition, AgentVelocity,        CharCliGetFacing,
    CharCliSetFacing, CharCliIsTurnLocked, CharCliMoveDirection,
    CharCliMoveToward, MoveToPoint,       CharCliRotate,
    CharCliSyncPosition, CamViewVector,    GmCamSetRequest,
    GmCamIsFreeLook, GmCamMarkKeyTurn,   GmCamSetStickDirection,
    PickGround,    InsideMap,            AvSetTargetCursor,
    AvSetAimDirection, KeyActionHeld,    AutorunCancel,
};
GmWalkOps s_gmWalkOps = kDefaultOps;

// ---- State ----

uint32_t s_player;
uint32_t s_mode;
uint32_t s_autorun, s_forward, s_backward, s_strafeLeft, s_strafeRight, s_turnLeft, s_turnRight;
// A double-tap window is open while its slot is set; it closes 200 ms after it opened.
uint32_t s_keyStates[KEYSTATES];
uint32_t s_keyOpened[KEYSTATES];
// The flag is used up by the update that carries out the turn; the time stays, so that the
// camera's key-walk request can last 500 ms.
uint32_t s_aboutFace, s_aboutFaceTime;
Coord2f s_mouse;
uint32_t s_buttons, s_primaryDownTime, s_mouseWalk;
Coord2f s_stick;
uint32_t s_stickWalk, s_stickSendTime;
bool s_stickSent;
uint32_t s_keyWalk;
// The camera requests this module raised (bit per request).
uint32_t s_raised;
// The last move sent.
float s_goalX = INF, s_goalY = INF;
// -1 marks a goal made from a direction, while a goal from a point keeps that point's plane.
int32_t s_goalPlane;
uint32_t s_goalExtra;
float s_lastTurnSent;
uint32_t s_lastSendTime;
int32_t s_lastForward, s_lastStrafe;
float s_lastTurn;
// Time spent turning while walking; infinite after turning on the spot, which gives the full rate
// at once when walking follows.
float s_turnHold;

uint32_t Now() {
    return s_gmWalkOps.timeMs();
}
// A stamp of now that is never 0 (0 means "none").
uint32_t Stamp() {
    const uint32_t now = Now();
    return now ? now : 1;
}
// The unsigned subtraction survives the clock's wrap: from 0xFFFFFFF0 to 0x10 gives 32. Spans of
// 2^31 ms (almost 25 days) or more come out negative.
int32_t Since(uint32_t then) {
    return static_cast<int32_t>(Now() - then);
}
bool Suspended() {
    return (s_mode & MODE_SUSPENDED) != 0;
}

void Request(uint32_t request, bool on) {
    const uint32_t bit = 1u << request;
    if (on == ((s_raised & bit) != 0))
        return;
    s_raised = on ? (s_raised | bit) : (s_raised & ~bit);
    s_gmWalkOps.camSetRequest(request, on ? 1 : 0);
}

void CloseWindow(uint32_t slot) {
    s_keyStates[slot] = 0;
    s_keyOpened[slot] = 0;
}
bool WindowOpen(uint32_t slot) {
    if (s_keyStates[slot] && Since(s_keyOpened[slot]) >= static_cast<int32_t>(GMWALK_DOUBLE_TAP_MS))
        CloseWindow(slot);
    return s_keyStates[slot] != 0;
}
void OpenWindow(uint32_t slot) {
    s_keyStates[slot] = 1;
    s_keyOpened[slot] = Now();
}

uint32_t Agent() {
    return s_player ? s_gmWalkOps.playerAgent(s_player) : 0;
}

Coord2f ViewDirection() {
    Coord3f v{};
    s_gmWalkOps.camViewVector(&v);
    Coord2f d{v.x, v.y};
    MathVec2NormalizeInPlace(&d);
    return d;
}
void FaceCamera() {
    const Coord2f d = ViewDirection();
    const float f[2] = {d.x, d.y};
    s_gmWalkOps.charSetFacing(f);
}

// ---- Sending ----

void SendDirection(const AgentPoint& position, const Coord2f& direction, float length, int32_t forward,
                   int32_t strafe, bool remember) {
    // From (10, 20) with direction (3, 4) and length 2, the unit direction is (0.6, 0.8) and the
    // goal (11.2, 21.6).
    Coord2f d = direction;
    MathVec2NormalizeInPlace(&d);
    const float goalX = position.x + d.x * length, goalY = position.y + d.y * length;
    if (goalX == s_goalX && goalY == s_goalY && s_goalPlane == -1)
        return;
    // Without remember the old goal stays, so drift is still measured against the last remembered
    // send.
    if (remember) {
        s_goalX = goalX;
        s_goalY = goalY;
        s_goalPlane = -1;
        s_goalExtra = 0;
    }
    const float dir[2] = {d.x, d.y};
    s_gmWalkOps.charMoveDirection(dir, length, forward, strafe, remember);
}

void SendPoint(const AgentPoint& point) {
    if (point.x == s_goalX && point.y == s_goalY && static_cast<int32_t>(point.plane) == s_goalPlane)
        return;
    s_goalX = point.x;
    s_goalY = point.y;
    s_goalPlane = static_cast<int32_t>(point.plane);
    s_goalExtra = point.extra;
    if (s_gmWalkOps.insideMap(point))
        s_gmWalkOps.charWalkToPoint(point);
}

void SendTurn(float value) {
    if (value == s_lastTurnSent)
        return;
    s_lastTurnSent = value;
    s_gmWalkOps.charSetTurnRate(value);
}

// Forgetting the goal matters: otherwise the same direction from the same spot would be dropped as
// a repeat when walking starts again.
void Stop() {
    s_goalX = s_goalY = INF;
    s_goalPlane = 0;
    s_goalExtra = 0;
    s_gmWalkOps.charStopMoving();
}

void EndMouseWalk() {
    s_mouseWalk = 0;
    FaceCamera();
    Request(GMCAM_REQUEST_MOUSE_WALK, false);
    Stop();
}

// The stick's angle is counted from straight up and added to the camera's: up follows the view,
// and with the view along (1, 0) a push to the right gives (0, -1). The result has length 1, so
// how far the stick is pushed has no effect.
Coord2f StickToWorld(const Coord2f& stick) {
    const float a = std::atan2(stick.y, stick.x) - GMCAM_PI / 2.0f;
    Coord3f v{};
    s_gmWalkOps.camViewVector(&v);
    const float b = std::atan2(v.y, v.x);
    return {std::cos(a + b), std::sin(a + b)};
}

// The squared drift of a direction from the way to the remembered goal (infinite without one).
float Drift(const AgentPoint& position, const Coord2f& direction) {
    if (!std::isfinite(s_goalX) || !std::isfinite(s_goalY))
        return INF;
    Coord2f toGoal{s_goalX - position.x, s_goalY - position.y};
    MathVec2NormalizeInPlace(&toGoal);
    Coord2f d = direction;
    MathVec2NormalizeInPlace(&d);
    // The result is 0 when heading straight at the goal, 2 at a right angle and 4 the opposite
    // way.
    const float dx = d.x - toGoal.x, dy = d.y - toGoal.y;
    return dx * dx + dy * dy;
}

float GoalDistance(const AgentPoint& position) {
    if (!std::isfinite(s_goalX) || !std::isfinite(s_goalY))
        return INF;
    const float dx = s_goalX - position.x, dy = s_goalY - position.y;
    return std::sqrt(dx * dx + dy * dy);
}

// ---- The keyboard ----

float TurnScale(float hold) {
    if (hold < 0.5f)
        return 0.425f;
    if (hold < 0.75f)
        return 0.565f;
    if (hold < 1.0f)
        return 0.752f;
    return 1.0f;
}

void KeyboardUpdate(float elapsed, uint32_t agent, const AgentPoint& position, Coord2f facing) {
    const bool suspended = Suspended();
    // With the turn button held outside free look, the turn keys are added to the strafe keys
    // instead of turning.
    const bool strafingTurns = (s_buttons & BUTTON_TURN) && !s_gmWalkOps.camFreeLook();
    int32_t forward = (s_autorun || s_forward || (s_buttons & (BUTTON_PRIMARY | BUTTON_TURN)) ==
                                                   (BUTTON_PRIMARY | BUTTON_TURN))
                          ? 1
                          : 0;
    if (s_backward)
        forward = -1;
    int32_t strafe = static_cast<int32_t>(s_strafeRight) - static_cast<int32_t>(s_strafeLeft);
    float turn = 0.0f;
    if (strafingTurns) {
        strafe += static_cast<int32_t>(s_turnRight) - static_cast<int32_t>(s_turnLeft);
    } else {
        bool standing = true;
        // Turning on the spot needs an agent at rest: while it still moves, for example towards a
        // clicked point, the turn keys have no effect. With a walking key held the velocity is not
        // asked for.
        if (!forward && !strafe) {
            float velocity[3] = {};
            s_gmWalkOps.agentVelocity(agent, velocity);
            standing = velocity[0] == 0.0f && velocity[1] == 0.0f && velocity[2] == 0.0f;
        }
        if (forward || strafe || (standing && !s_gmWalkOps.charTurnLocked()))
            turn = static_cast<float>(static_cast<int32_t>(s_turnLeft) - static_cast<int32_t>(s_turnRight));
    }
    // Nothing is held now and nothing was last time: leaving here keeps idle keys from stopping a
    // walk started by a click. The first update after a release gets past this test, so it can
    // still send the stop.
    if (!forward && !strafe && turn == 0.0f && !s_lastForward && !s_lastStrafe && s_lastTurn == 0.0f)
        return;
    if (turn != 0.0f && s_lastTurn == 0.0f)
        s_gmWalkOps.camMarkKeyTurn();
    const bool axis = forward || strafe;
    // A key walk starts along the camera's view. s_keyWalk is brought up to date at the end of an
    // update, so this runs as the walk begins, but not when it follows a turn on the spot or a
    // recent about-face.
    if (!suspended && axis && !s_keyWalk && !s_gmWalkOps.camFreeLook()) {
        facing = ViewDirection();
        const float f[2] = {facing.x, facing.y};
        s_gmWalkOps.charSetFacing(f);
    }
    if (turn == 0.0f) {
        s_turnHold = 0.0f;
    } else if (!axis) {
        // Infinity makes TurnScale return 1 if walking follows; a turn begun while walking starts
        // at 0.425 and reaches 1 once 1.0 of elapsed time has added up.
        s_turnHold = INF;
    } else {
        turn *= TurnScale(s_turnHold);
        s_turnHold += elapsed;
    }
    if (!suspended && turn != 0.0f) {
        const float yaw = std::atan2(facing.y, facing.x) + turn * elapsed * GMWALK_TURN_SPEED;
        facing = {std::cos(yaw), std::sin(yaw)};
        const float f[2] = {facing.x, facing.y};
        s_gmWalkOps.charSetFacing(f);
    }
    Coord2f direction{0.0f, 0.0f};
    const Coord2f side{facing.y, -facing.x};
    if (forward && !strafe) {
        direction = {facing.x * forward, facing.y * forward};
    } else if (strafe && !forward) {
        direction = {side.x * strafe, side.y * strafe};
    } else if (forward && strafe) {
        // Facing (1, 0) with strafe 1, forwards gives (2, -1), about 27 degrees off the facing;
        // backwards gives (-1, -1), 45 degrees off straight back.
        const float weight = forward > 0 ? 2.0f : 1.0f;
        direction = {facing.x * forward * weight + side.x * strafe, facing.y * forward * weight + side.y * strafe};
        MathVec2NormalizeInPlace(&direction);
    }

    if (!suspended) {
        // Compared with the value last sent, not last computed, so a change held back by
        // suspension still counts as one afterwards.
        const bool turnChanged = turn != s_lastTurnSent;
        // The end of a turn takes the branch for changed keys, so standing sends a stop and
        // walking sends a fresh direction.
        const bool released = s_lastTurn != 0.0f && turn == 0.0f;
        bool sendDirection = false, sentTurn = false;
        if (forward == s_lastForward && strafe == s_lastStrafe && !released) {
            if (!axis) {
                if (turnChanged) {
                    SendTurn(turn);
                    sentTurn = true;
                }
            } else if (turnChanged) {
                SendTurn(turn);
                sentTurn = true;
                sendDirection = true;
            } else if (GoalDistance(position) < FRESH_GOAL_DISTANCE) {
                // The goal lies a fixed length ahead of where it was sent, so close to it a new
                // one is sent to keep the walk going.
                sendDirection = true;
            } else {
                // Under 250 ms no new goal is sent for drift, and the limit tightens at 500 ms: a
                // drift of 10 degrees (about 0.03) waits at 300 ms and is sent at 500 ms.
                const int32_t since = Since(s_lastSendTime);
                const float drift = Drift(position, direction);
                if (since >= static_cast<int32_t>(DRIFT_EARLY_MS) && since < static_cast<int32_t>(DRIFT_LATE_MS))
                    sendDirection = drift >= DRIFT_EARLY;
                else if (since >= static_cast<int32_t>(DRIFT_LATE_MS))
                    sendDirection = drift >= DRIFT_LATE;
            }
        } else {
            if (turnChanged) {
                SendTurn(turn);
                sentTurn = true;
            }
            sendDirection = true;
        }
        if (sendDirection) {
            if (axis)
                SendDirection(position, direction, GMWALK_LENGTH, forward, strafe, true);
            else
                Stop();
        } else if (axis && Since(s_lastSendTime) >= static_cast<int32_t>(RESEND_MIN_MS) &&
                   Drift(position, direction) >= DRIFT_LATE) {
            // A correction between the regular sends, after 50 ms and about 1 degree of drift. It
            // changes neither the goal nor s_lastSendTime, so the limits above keep counting from
            // the last regular send.
            SendDirection(position, direction, GMWALK_LENGTH, forward, strafe, false);
        }
        if (sentTurn || (sendDirection && axis))
            s_lastSendTime = Now();
    }
    // Recorded even while suspended, which lets a suspended update take note of ended input
    // without a stop going out.
    s_lastForward = forward;
    s_lastStrafe = strafe;
    s_lastTurn = turn;
}

void StickUpdate(const AgentPoint& position) {
    if (s_stick.x != 0.0f || s_stick.y != 0.0f) {
        // The first send goes out at once, later ones at least 100 ms apart.
        const bool canSend = !s_stickSent || Since(s_stickSendTime) > static_cast<int32_t>(STICK_SEND_MS);
        if (!Suspended() && canSend) {
            SendDirection(position, StickToWorld(s_stick), GMWALK_LENGTH, 1, 0, true);
            s_stickSendTime = Now();
            s_stickSent = true;
        }
        if (!s_stickWalk) {
            Request(GMCAM_REQUEST_STICK_WALK, true);
            s_stickWalk = 1;
        }
    } else {
        // The caller comes here with a centred stick only while s_stickWalk is set, and it is
        // cleared below, so the stop is sent once and the keyboard takes over from the next
        // update.
        FaceCamera();
        Request(GMCAM_REQUEST_STICK_WALK, false);
        Stop();
        s_stickWalk = 0;
        s_stickSent = false;
        s_stickSendTime = 0;
    }
}

void KeyWalkUpkeep() {
    const bool aboutFacing = s_aboutFaceTime && Since(s_aboutFaceTime) < static_cast<int32_t>(ABOUT_FACE_WALK_MS);
    const bool active = s_lastForward || s_lastStrafe || s_lastTurn != 0.0f || aboutFacing;
    if (active != (s_keyWalk != 0)) {
        s_keyWalk = active ? 1 : 0;
        Request(GMCAM_REQUEST_KEY_WALK, active);
    }
}

}  // namespace

void GmWalkSetOps(const GmWalkOps* ops) {
    s_gmWalkOps = ops ? *ops : kDefaultOps;
}

const GmWalkOps& GmWalkGetOps() {
    return s_gmWalkOps;
}

// Clears the input and withdraws the camera requests but sends the character no stop; the mode,
// the player and the remembered goal stay.
void GmWalkReset() {
    s_autorun = s_forward = s_backward = s_strafeLeft = s_strafeRight = s_turnLeft = s_turnRight = 0;
    for (uint32_t slot = 0; slot < KEYSTATES; ++slot)
        CloseWindow(slot);
    s_aboutFace = s_aboutFaceTime = 0;
    s_mouse = {0.0f, 0.0f};
    s_buttons = 0;
    s_primaryDownTime = 0;
    s_mouseWalk = 0;
    s_stick = {0.0f, 0.0f};
    s_stickWalk = 0;
    s_stickSendTime = 0;
    s_stickSent = false;
    s_keyWalk = 0;
    s_lastForward = s_lastStrafe = 0;
    s_lastTurn = 0.0f;
    s_turnHold = 0.0f;
    Request(GMCAM_REQUEST_KEY_WALK, false);
    Request(GMCAM_REQUEST_MOUSE_WALK, false);
    Request(GMCAM_REQUEST_STICK_WALK, false);
}

void GmWalkSetPlayer(uint32_t playerId) {
    GmWalkReset();
    s_player = playerId;
}

uint32_t GmWalkGetPlayer() {
    return s_player;
}

void GmWalkShutdown() {
    GmWalkReset();
    s_mode = 0;
    s_player = 0;
    s_goalX = s_goalY = INF;
    s_goalPlane = 0;
    s_lastTurnSent = 0.0f;
    s_lastSendTime = 0;
}

void GmWalkSetDoubleTap(bool on) {
    s_mode = on ? (s_mode | MODE_DOUBLE_TAP) : (s_mode & ~MODE_DOUBLE_TAP);
    // Closes the windows so that a first tap made before cannot pair with one made after the
    // gestures are switched on again.
    if (!on)
        for (uint32_t slot = 0; slot < KEYSTATES; ++slot)
            CloseWindow(slot);
}

void GmWalkAboutFace() {
    CloseWindow(KEY_STATE_BACKWARD);
    // Ignored while a mouse button is held; otherwise the turn is just noted here and carried out
    // by a later GmWalkUpdate.
    if (s_buttons & (BUTTON_PRIMARY | BUTTONS_CAMERA))
        return;
    s_aboutFace = 1;
    s_aboutFaceTime = Stamp();
}

void GmWalkCancelAutorun() {
    s_autorun = 0;
}

void GmWalkKeyDown(uint32_t action, bool* handled) {
    const bool gestures = (s_mode & MODE_DOUBLE_TAP) != 0;
    switch (action) {
    // The key pressed last wins over its opposite, whose flag is cleared although it may still be
    // down.
    case GMWALK_KEY_STRAFE_LEFT: s_strafeLeft = 1; s_strafeRight = 0; break;
    case GMWALK_KEY_STRAFE_RIGHT: s_strafeRight = 1; s_strafeLeft = 0; break;
    case GMWALK_KEY_TURN_LEFT: s_turnLeft = 1; s_turnRight = 0; break;
    case GMWALK_KEY_TURN_RIGHT: s_turnRight = 1; s_turnLeft = 0; break;
    case GMWALK_KEY_BACKWARD:
        if (gestures && WindowOpen(KEY_STATE_BACKWARD)) {
            GmWalkAboutFace();
            break;
        }
        if (gestures)
            OpenWindow(KEY_STATE_BACKWARD);
        s_backward = 1;
        s_autorun = 0;
        s_forward = 0;
        break;
    case GMWALK_KEY_FORWARD:
        // The second tap hands over from the forward flag to autorun, so releasing the key does
        // not end the walk.
        if (gestures && WindowOpen(KEY_STATE_FORWARD)) {
            CloseWindow(KEY_STATE_FORWARD);
            s_forward = 0;
            s_autorun = 1;
            break;
        }
        if (gestures)
            OpenWindow(KEY_STATE_FORWARD);
        s_forward = 1;
        s_autorun = 0;
        s_backward = 0;
        break;
    case GMWALK_KEY_ABOUT_FACE: GmWalkAboutFace(); break;
    case GMWALK_KEY_AUTORUN:
        s_backward = 0;
        s_forward = 0;
        s_autorun = !s_autorun;
        break;
    default: return;
    }
    s_mode &= ~MODE_SUSPENDED;
    *handled = true;
}

void GmWalkKeyUp(uint32_t action, bool* handled) {
    switch (action) {
    case GMWALK_KEY_STRAFE_LEFT:
        s_strafeLeft = 0;
        // With left held and right pressed and released, left takes over again; the other pairs
        // work alike.
        s_strafeRight = s_gmWalkOps.keyActionHeld(GMWALK_KEY_STRAFE_RIGHT);
        break;
    case GMWALK_KEY_STRAFE_RIGHT:
        s_strafeRight = 0;
        s_strafeLeft = s_gmWalkOps.keyActionHeld(GMWALK_KEY_STRAFE_LEFT);
        break;
    case GMWALK_KEY_TURN_LEFT:
        s_turnLeft = 0;
        s_turnRight = s_gmWalkOps.keyActionHeld(GMWALK_KEY_TURN_RIGHT);
        break;
    case GMWALK_KEY_TURN_RIGHT:
        s_turnRight = 0;
        s_turnLeft = s_gmWalkOps.keyActionHeld(GMWALK_KEY_TURN_LEFT);
        break;
    case GMWALK_KEY_BACKWARD:
        s_backward = 0;
        s_forward = s_gmWalkOps.keyActionHeld(GMWALK_KEY_FORWARD);
        break;
    case GMWALK_KEY_FORWARD:
        s_forward = 0;
        s_backward = s_gmWalkOps.keyActionHeld(GMWALK_KEY_BACKWARD);
        break;
    case GMWALK_KEY_ABOUT_FACE:
    case GMWALK_KEY_AUTORUN: break;
    default: return;
    }
    s_mode &= ~MODE_SUSPENDED;
    *handled = true;
}

void GmWalkRegisterKeys(uint32_t frameId) {
    static constexpr uint32_t kActions[] = {GMWALK_KEY_STRAFE_LEFT, GMWALK_KEY_STRAFE_RIGHT, GMWALK_KEY_TURN_LEFT,
                                            GMWALK_KEY_TURN_RIGHT,  GMWALK_KEY_BACKWARD,     GMWALK_KEY_FORWARD,
                                            GMWALK_KEY_ABOUT_FACE,  GMWALK_KEY_AUTORUN};
    for (uint32_t action : kActions)
        FrameRegisterHotkey(frameId, action, FRAME_HOTKEY_ANY_MODIFIERS);
}

void GmWalkSetStick(const Coord2f& stick) {
    s_mode &= ~MODE_SUSPENDED;
    s_stick = stick;
    // Pulling the stick back further than the setting ends autorun; with a setting of 0.5, y =
    // -0.6 does and y = -0.4 does not.
    if (-stick.y > s_gmWalkOps.autorunCancel())
        s_autorun = 0;
    if (s_stickWalk)
        s_gmWalkOps.camStickDirection(stick);
    // A centred stick must not go through StickToWorld, where atan2(0, 0) is 0 and would give the
    // direction of a push to the right.
    float aim[2] = {0.0f, 0.0f};
    if (stick.x != 0.0f || stick.y != 0.0f) {
        const Coord2f world = StickToWorld(stick);
        aim[0] = world.x;
        aim[1] = world.y;
    }
    s_gmWalkOps.setAimDirection(aim);
}

void GmWalkMouseDown(const Coord2f& point) {
    if (!s_player)
        return;
    // The update under suspension records the end of autorun without sending a stop. Otherwise the
    // next update would see the change and stop the walk to the point sent below.
    s_mode |= MODE_SUSPENDED;
    s_autorun = 0;
    GmWalkUpdate(0.0f);
    s_mode &= ~MODE_SUSPENDED;
    s_buttons |= BUTTON_PRIMARY;
    s_mouse = point;
    s_primaryDownTime = Stamp();
    s_aboutFace = s_aboutFaceTime = 0;
    AgentPoint hit{};
    if (s_gmWalkOps.pickGround(point, &hit)) {
        s_gmWalkOps.showTargetCursor(hit);
        SendPoint({hit.x, hit.y, hit.plane, 0});
    }
}

void GmWalkMouseDownNoWalk() {
    if (!s_player)
        return;
    s_mode &= ~MODE_SUSPENDED;
    s_buttons |= BUTTON_PRIMARY;
    s_mouse = {0.0f, 0.0f};
    // Zero keeps the held button from starting a walk until GmWalkMouseMove stamps a time.
    s_primaryDownTime = 0;
    s_aboutFace = s_aboutFaceTime = 0;
    s_autorun = 0;
}

void GmWalkMouseMove(const Coord2f& point) {
    const float dx = point.x - s_mouse.x, dy = point.y - s_mouse.y;
    // Steps under about 0.03 (the root of 0.001) are ignored, but s_mouse then stays as well, so a
    // slow drag adds up until it counts.
    if (dx * dx + dy * dy < 0.001f)
        return;
    s_mouse = point;
    if (s_buttons & BUTTON_PRIMARY) {
        if (!s_primaryDownTime)
            s_primaryDownTime = Stamp();
        s_mode &= ~MODE_SUSPENDED;
        s_autorun = 0;
    }
}

void GmWalkSetButtons(uint32_t mask, bool fromUser) {
    s_buttons = (s_buttons & ~BUTTONS_CAMERA) | (mask & BUTTONS_CAMERA);
    if (fromUser)
        s_mode &= ~MODE_SUSPENDED;
    else if (Suspended())
        return;
    // Mouse walking needs the primary button alone, so a camera button ends it.
    if ((s_buttons & BUTTONS_CAMERA) && s_mouseWalk)
        EndMouseWalk();
}

void GmWalkMouseUp() {
    s_buttons &= ~BUTTON_PRIMARY;
    s_mouse = {0.0f, 0.0f};
    s_primaryDownTime = 0;
    // A short click has not become a mouse walk, so its walk to the point goes on after the
    // release.
    if (!Suspended() && s_mouseWalk)
        EndMouseWalk();
}

// The suspension lasts until new input clears it, so keys that are still held do not override the
// move sent next. The update records the ended autorun without a stop.
void GmWalkSuspend() {
    s_mode |= MODE_SUSPENDED;
    s_autorun = 0;
    GmWalkUpdate(0.0f);
}

void GmWalkMoveToPoint(const AgentPoint& point) {
    GmWalkSuspend();
    SendPoint(point);
}

// Unlike GmWalkMoveToPoint this does not suspend the keys, and it neither checks nor changes the
// remembered goal.
void GmWalkMoveToScreenPoint(const Coord2f& point) {
    AgentPoint hit{};
    if (s_gmWalkOps.pickGround(point, &hit))
        s_gmWalkOps.charMoveToPoint({hit.x, hit.y, hit.plane, 0});
}

void GmWalkUpdate(float elapsed) {
    const uint32_t agent = Agent();
    if (!agent || !s_gmWalkOps.agentHasView(agent))
        return;
    AgentPoint position{};
    s_gmWalkOps.agentPosition(agent, &position);
    float facingWords[2] = {};
    s_gmWalkOps.charGetFacing(facingWords);
    const Coord2f facing{facingWords[0], facingWords[1]};

    if (s_buttons == BUTTON_PRIMARY && s_primaryDownTime) {
        const int32_t held = Since(s_primaryDownTime);
        // The first aim waits for GMWALK_MOUSE_WALK_MS; once walking, GMWALK_MOUSE_REAIM_MS since
        // the last aim is enough too, as the stamp is renewed below.
        const bool due = held >= static_cast<int32_t>(GMWALK_MOUSE_WALK_MS) ||
                         (s_mouseWalk && held >= static_cast<int32_t>(GMWALK_MOUSE_REAIM_MS));
        if (due && !Suspended()) {
            AgentPoint hit{};
            // Sends a direction of fixed length and not the point itself, so the distance to the
            // spot under the mouse does not matter.
            if (s_gmWalkOps.pickGround(s_mouse, &hit))
                SendDirection(position, {hit.x - position.x, hit.y - position.y}, GMWALK_LENGTH, 1, 0, true);
            Request(GMCAM_REQUEST_MOUSE_WALK, true);
            s_mouseWalk = 1;
            s_primaryDownTime = Stamp();
        }
    } else if (s_aboutFace) {
        s_aboutFace = 0;
        // Turns against the camera's view, not the agent's own facing: a view along (1, 0) gives
        // (-1, 0).
        Coord2f toward = ViewDirection();
        toward = {-toward.x, -toward.y};
        SendTurn(0.0f);
        SendDirection(position, toward, ABOUT_FACE_LENGTH, 1, 0, true);
        const float f[2] = {toward.x, toward.y};
        s_gmWalkOps.charSetFacing(f);
    } else if (!s_stickWalk && s_stick.x == 0.0f && s_stick.y == 0.0f) {
        KeyboardUpdate(elapsed, agent, position, facing);
    } else {
        StickUpdate(position);
    }
    KeyWalkUpkeep();
}

GmWalkStatus GmWalkGetStatus() {
    return {s_autorun,  s_forward,         s_backward,  s_strafeLeft, s_strafeRight, s_turnLeft,
            s_turnRight, Suspended() ? 1u : 0u, s_mouseWalk, s_stickWalk,  s_keyWalk,     s_aboutFace,
            s_turnHold};
}

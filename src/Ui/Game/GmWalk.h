// Walking input: turns the keys (forward, back, strafe, turn, autorun, about-face), the mouse
// (click the ground to walk there, hold to walk toward the cursor, primary and camera-turn
// button together to walk forward) and the gamepad's walking stick into movement requests
// for the player's controlled character, and raises the camera's walking requests (stick 3,
// key 4, mouse 6) while the player walks.
// Policies:
// - Requests are rate-limited: one goes out when the axes or the turn change, when the
//   walking direction drifts beyond a threshold, at most every 50 ms otherwise, and stick
//   directions at most every 100 ms.
// - Times are the millisecond tick clock compared by signed difference, so every timing
//   holds across its wrap; the double-tap windows are kept as opening times.
// - The neighbours (clock, agent, character client, camera, map pick, agent view, keys)
//   are reached through one table (GmWalkSetOps); a missing player, agent or character
//   makes every entry point return without effect.
// - Interactive thread only.
#pragma once

#include <cstdint>

#include "Base/Rtl/RtlMath.h"
#include "Engine/Agent/AgApi.h"

// Key actions served.
enum : uint32_t {
    GMWALK_KEY_STRAFE_LEFT = 145,
    GMWALK_KEY_STRAFE_RIGHT = 146,
    GMWALK_KEY_TURN_LEFT = 162,
    GMWALK_KEY_TURN_RIGHT = 163,
    GMWALK_KEY_BACKWARD = 172,
    GMWALK_KEY_FORWARD = 173,
    GMWALK_KEY_ABOUT_FACE = 177,
    GMWALK_KEY_AUTORUN = 183,
};

inline constexpr uint32_t KEYSTATES = 7;
inline constexpr uint32_t GMWALK_DOUBLE_TAP_MS = 200;
inline constexpr uint32_t GMWALK_MOUSE_WALK_MS = 750;
inline constexpr uint32_t GMWALK_MOUSE_REAIM_MS = 100;
inline constexpr float GMWALK_LENGTH = 768.0f;
inline constexpr float GMWALK_TURN_SPEED = 2.094395f;  // 120 degrees per second

struct GmWalkOps {
    uint32_t (*timeMs)();
    // The player's controlled agent (0: none); whether it has a view; its position and the
    // view's motion.
    uint32_t (*playerAgent)(uint32_t playerId);
    bool (*agentHasView)(uint32_t agent);
    void (*agentPosition)(uint32_t agent, AgentPoint* out);
    void (*agentVelocity)(uint32_t agent, float out[3]);
    // The controlled character.
    void (*charGetFacing)(float out[2]);
    void (*charSetFacing)(const float direction[2]);
    bool (*charTurnLocked)();
    void (*charMoveDirection)(const float direction[2], float length, int32_t forward, int32_t strafe, bool remember);
    // A clicked point (the character resynchronises first when it cannot take it).
    void (*charWalkToPoint)(const AgentPoint& point);
    // A point sent as it stands (developer moves).
    void (*charMoveToPoint)(const AgentPoint& point);
    void (*charSetTurnRate)(float rate);
    void (*charStopMoving)();
    // The camera.
    void (*camViewVector)(Coord3f* out);
    void (*camSetRequest)(uint32_t request, uint32_t on);
    bool (*camFreeLook)();
    void (*camMarkKeyTurn)();
    void (*camStickDirection)(const Coord2f& direction);
    // The world under a screen point (the view's -1..1 space): false when nothing is hit.
    bool (*pickGround)(const Coord2f& screen, AgentPoint* hit);
    // Inside the map's rectangle.
    bool (*insideMap)(const AgentPoint& point);
    // The agent view's ground cursor and aim indicator.
    void (*showTargetCursor)(const AgentPoint& point);
    void (*setAimDirection)(const float direction[2]);
    // Whether a key bound to the key action is down.
    bool (*keyActionHeld)(uint32_t action);
    // The gamepad settings' autorun-cancel value.
    float (*autorunCancel)();
};
// Installs a table (copied); null restores the program's own.
void GmWalkSetOps(const GmWalkOps* ops);
const GmWalkOps& GmWalkGetOps();

// Resets, then walks the player's controlled agent (0: nobody walks).
void GmWalkSetPlayer(uint32_t playerId);
uint32_t GmWalkGetPlayer();
// Resets and forgets the player (the view's end).
void GmWalkShutdown();
// Clears the actions, double-tap windows, about-face, mouse and stick; drops the camera
// requests this module raised.
void GmWalkReset();
// The double-tap gestures (double forward autoruns, double back turns about).
void GmWalkSetDoubleTap(bool on);
// Key actions; handled is set for the ones served.
void GmWalkKeyDown(uint32_t action, bool* handled);
void GmWalkKeyUp(uint32_t action, bool* handled);
void GmWalkRegisterKeys(uint32_t frameId);
void GmWalkAboutFace();
void GmWalkCancelAutorun();
// The walking stick (x right, y up).
void GmWalkSetStick(const Coord2f& stick);
// The primary button went down on the ground at a point (the view's -1..1 space): the
// character walks there, and keeps walking toward the cursor while it is held.
void GmWalkMouseDown(const Coord2f& point);
// The primary button went down on something other than the ground.
void GmWalkMouseDownNoWalk();
void GmWalkMouseMove(const Coord2f& point);
// Mouse buttons 0x2 and 0x4 of a mask; fromUser clears the suspension.
void GmWalkSetButtons(uint32_t mask, bool fromUser);
void GmWalkMouseUp();
// A point move was ordered elsewhere: key and stick walking wait for fresh input.
void GmWalkSuspend();
// Walks to a world point (the world actions that walk to an agent).
void GmWalkMoveToPoint(const AgentPoint& point);
// Sends a point move to the world under a screen point.
void GmWalkMoveToScreenPoint(const Coord2f& point);
// The tick (the game view's update).
void GmWalkUpdate(float elapsed);

// What the module holds, for the view and tests.
struct GmWalkStatus {
    uint32_t autorun, forward, backward, strafeLeft, strafeRight, turnLeft, turnRight;
    uint32_t suspended, mouseWalk, stickWalk, keyWalk, aboutFacePending;
    float turnHold;
};
GmWalkStatus GmWalkGetStatus();

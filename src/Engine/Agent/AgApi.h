// The agent module: every moving thing of a map (characters, gadgets, items on the
// ground) kept in two worlds, WORLD_SYNC as the game server reports it and WORLD_ASYNC as
// the client predicts it and draws it. Agent ids come from the server and index both
// worlds' arrays directly (0 is none). Client modules attach their own per-agent objects
// through one class factory per agent definition and learn about events through the
// notify function the factory hands back; notifications are queued and delivered at fixed
// points (every timer step, every AgentUpdate). The getters read WORLD_ASYNC. Misuse by
// the program is fatal; AgentValidate and AgentGetDefData answer false for unknown ids.
// The state lives in property slot PROP_ID_AGENT of the interactive thread's context.
#pragma once

#include <cstdint>
#include <limits>

struct MsgConnection;

enum : uint32_t {
    WORLD_SYNC = 0,
    WORLD_ASYNC = 1,
    AGENT_WORLDS = 2,
};

inline constexpr uint32_t AGENT_MAX_DEF_COUNT = 9;
inline constexpr uint32_t KS_AGENTDEF_CHAR = 1;
inline constexpr uint32_t KS_AGENTDEF_GADGET = 2;
inline constexpr uint32_t KS_AGENTDEF_ITEM = 4;

inline constexpr float AGENT_MIN_MOVE_SPEED = 0.01f;
inline constexpr float AGENT_MAX_MOVE_SPEED = 1.0f;
inline constexpr uint32_t AGENT_FACING_MASK = 15;

struct AgentPoint {
    float x;
    float y;
    uint32_t plane;  // path-map plane
    uint32_t extra;  // carried along; 0 whenever the module computes a point
};
inline constexpr AgentPoint AGENT_INVALID_POSITION = {std::numeric_limits<float>::infinity(),
                                                      std::numeric_limits<float>::infinity(), 0, 0};
// A point is valid unless both coordinates are +infinity.
inline bool AgentPointIsValid(const AgentPoint& p) {
    return !(p.x == AGENT_INVALID_POSITION.x && p.y == AGENT_INVALID_POSITION.y);
}

// Notification codes.
enum : uint32_t {
    NOTIFY_CREATE = 0,
    AGENT_NOTIFY_DESTROY = 1,
    AGENT_NOTIFY_MESSAGE = 2,
    AGENT_NOTIFY_TEAM = 3,
    AGENT_NOTIFY_MOVE_STOPPED = 4,
    AGENT_NOTIFY_MOVE_DONE = 5,
    AGENT_NOTIFY_ROTATE_STOPPED = 6,
    AGENT_NOTIFY_ROTATE_DONE = 7,
};

struct AgentNotify {
    uint32_t code;
    uint32_t targetAgent;
    uint32_t targetDef;
    void* targetParam;  // the client object the factory returned
    uint32_t otherAgent;  // 0 when none
    uint32_t otherDef;
    void* otherParam;
    uint32_t value;
};
using AgentNotifyFunc = void (*)(const AgentNotify* notify);

// Called once per agent the server creates, in WORLD_SYNC, before NOTIFY_CREATE; must
// store a notify function and may store a parameter (the module's object for the agent).
// The visibility arrays arrive zeroed and must stay so in the client.
using AgentClassFactoryFunc = void (*)(uint32_t agentId, uint32_t agentClass, uint32_t creationParam,
                                       AgentNotifyFunc* notifyFunc, void** notifyParam, float visibilityRadius[3],
                                       uint32_t visibilityDefMask[3]);

// The per-frame entry: advances the predicted world at the tracked clock rate and steers
// it toward the server's; a negative elapsed time is fatal.
void AgentUpdate(uint32_t elapsedMs);
// Destroys every agent of both worlds; advance non-zero delivers the destroy notifications.
void AgentClearAll(uint32_t advance);
// Registers the class factory of a definition (1 .. AGENT_MAX_DEF_COUNT - 1).
void AgentRegisterDef(uint32_t agentDef, AgentClassFactoryFunc classFactoryFunc);
// The class check of a definition: null for a class it accepts, else the problem. A
// server's new agent of a refused class is not created, and the problem is logged.
using AgentClassCheckFunc = const char* (*)(uint32_t agentClass);
void AgentRegisterClassCheck(uint32_t agentDef, AgentClassCheckFunc classCheckFunc);
// The map's path data does not match the server's: the position check stays quiet.
void AgentSetPathMismatch();
// Facing vector at the predicted clock.
float* AgentGetFacing(float dir[2], uint32_t agentId);
// The definition and client object of an agent (WORLD_SYNC); false and zeros without one.
bool AgentGetDefData(uint32_t agentId, uint32_t& agentDef, void*& clientObject);
// Position at the predicted clock.
AgentPoint* AgentGetPosition(AgentPoint* point, uint32_t agentId);
// x and y of AgentGetPosition.
float* AgentGetPoint(float xy[2], uint32_t agentId);
// Team token (0 none).
uint32_t AgentGetTeamToken(uint32_t agentId);
// Velocity in units per second.
void AgentGetVelocity(float v[2], uint32_t agentId);
// Stops the agent where it is; notification 4 brings the token back.
void AgentStop(uint32_t agentId, uint32_t moveToken);
// Ends any rotation; notification 6 brings the token back.
void AgentStopRotation(uint32_t agentId, uint32_t rotateToken);
// Faces a direction by a facing mode (0 .. AGENT_FACING_MASK); the client steers the agent.
void AgentSetFacing(uint32_t agentId, const float dir[2], uint32_t facingMode);
// Client-side move order toward a point at a fraction of the max speed; the client steers
// the agent.
void AgentMoveTo(uint32_t agentId, const AgentPoint& target, float moveSpeed, uint32_t facingMode,
                 uint32_t moveToken);
// Turns toward an angle (-PI..PI, or infinite for no end) at a rate in radians per second.
void AgentRotateTo(uint32_t agentId, float targetAngle, float rotationRate, uint32_t rotateToken);
// True while the agent exists and is not being destroyed.
bool AgentValidate(uint32_t agentId);
// Sets the world bounds and both worlds' cell grids.
void AgentSetWorldBounds(float x0, float y0, float x1, float y1);
// Ends the client's steering of an agent: the predicted record follows the server again.
void AgentTrackRelease(uint32_t agentId);
// Copies every live WORLD_SYNC agent onto its WORLD_ASYNC twin.
void AgentSyncWorlds();
// The WORLD_SYNC clock.
uint32_t AgentGetTime();
// The connection that carries the agent messages to the server; null when gone.
void AgentSetConnection(MsgConnection* msgConn);
MsgConnection* AgentGetConnection();

// Second names the game connection, the start-up and their tests still call.
inline void AgSetGameConnection(MsgConnection* msgConn) {
    AgentSetConnection(msgConn);
}
inline MsgConnection* AgGetGameConnection() {
    return AgentGetConnection();
}
inline void AgentShutdown(uint32_t flags) {
    AgentClearAll(flags);
}


// One agent in one world. The record moves in straight segments at a constant velocity and
// turns at a constant rate; between events its position and facing are functions of time.
// It is its own timer node (keyed by agent id) and schedules itself for the next moment
// something can happen: the end of a segment or a rotation, or one of the cell, obstacle
// and contact events (those three rounded up to the last millisecond of a 64 ms window, so
// the heap sees fewer distinct times). In the predicted world it reports the end of its
// moves and rotations by notifications 4 to 7.
#pragma once

#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/AgMap.h"
#include "Engine/Agent/AgTimer.h"

#include <cstdint>

enum : uint32_t {
    AGENT_FLAG_COLLIDE = 0x1,
    AGENT_FLAG_INVISIBLE = 0x2,
    AGENT_FLAG_ROTATE_WHILE_MOVING = 0x4,
    AGENT_FLAG_ALWAYS_DETOUR = 0x8,
    INTERNAL_FLAG_DESTROYING = 0x10000,
    INTERNAL_FLAG_IN_WORLD = 0x20000,
    INTERNAL_FLAG_SEGMENT_LEG = 0x40000,
    INTERNAL_FLAG_MOVEMENT_STALE = 0x80000,
    INTERNAL_FLAGS_KEPT = 0x3F0000,  // bits a flag change from outside never touches
};

// Everything the creation message gives an agent (times on the server's clock).
struct AgentCreateParams {
    uint32_t agentId;
    uint32_t creationParam;
    uint32_t agentClass;
    uint32_t agentDef;
    uint32_t flags;
    AgentPoint point;  // invalid: the agent stays outside the world
    float facing[2];
    uint32_t facingMode;
    float maxSpeed;
    float moveSpeed;
    float boundingRadius;
    uint32_t teamToken;
    float teamRadius;
    uint32_t timeStopMovement;  // 0: not moving
    uint32_t timeStopRotation;  // 0: not rotating
    uint32_t updateTime;
    uint32_t detourCount;
    float velocity[2];
    AgentPoint targetPoint;
    uint32_t targetAgent;
    AgentPoint segmentPoint;
};

class CAgent final : public CAgTimerNode {
public:
    CAgent(uint32_t world, const AgentCreateParams& params);
    // Deletes a destroyed record: it leaves its array slot, the notify entry and its queue.
    ~CAgent() override;

    void OnTimer() override;
    // Begins destruction: leaves the world and posts the destroy notification (WORLD_SYNC).
    void Destroy();

    AgentPoint PositionAt(uint32_t t) const;
    AgentPoint GetPosition(uint32_t t) const;
    float AngleAt(uint32_t t);
    void UpdateToNow();
    void MoveTo(const AgentPoint& target, uint32_t targetAgent, uint32_t plane);
    void StartSegment(const AgentPoint& segment, bool moreLegs, bool face);
    void StopAt(const AgentPoint& point);
    void Stop();
    void Teleport(const AgentPoint& point);
    void SetFacing(const float dir[2], uint32_t mode);
    void RotateTo(float targetAngle, float rate);
    void StopRotation();
    void SetFlags(uint32_t flags);
    void SetMaxSpeed(float maxSpeed);
    void SetMoveSpeed(float moveSpeed, uint32_t facingMode);
    void SetTeamToken(uint32_t teamToken);
    void SetClass(uint32_t agentClass) { m_class = agentClass; }
    // Moves every stored time by shift, as a clock set moves the queued targets.
    void ShiftTimes(uint32_t shift);
    // Places the record in its world after it is in the array (scheduling it).
    void Place(const AgentCreateParams& params);

    // The straight move from pos to q meets no agent ahead within collision distance and
    // no wall.
    bool IsMoveClear(const AgentPoint& pos, const AgentPoint& q);
    // Squared distance at which this agent and another touch.
    float CollisionDistSq(const CAgent& other) const;

    bool IsMoving() const { return m_timeStopMovement != 0; }
    bool IsRotating() const { return m_timeStopRotation != 0; }

    uint32_t m_agentId;
    uint32_t m_creationParam;
    uint32_t m_class;
    uint32_t m_agentDef;
    uint32_t m_flags;
    uint32_t m_world;
    uint32_t m_timeCellEvent = 0;
    uint32_t m_timeObstacleEvent = 0;
    uint32_t m_timeRadiusEvent = 0;
    uint32_t m_timeStopMovement = 0;
    uint32_t m_timeStopRotation = 0;
    uint32_t m_moveToken = 0;
    uint32_t m_rotateToken = 0;
    uint32_t m_updateTime = 0;
    float m_maxSpeed;
    float m_moveSpeed;
    uint32_t m_detourCount = 0;
    AgentPoint m_clearPoint = AGENT_INVALID_POSITION;
    AgentPoint m_point = AGENT_INVALID_POSITION;
    AgentPoint m_segmentPoint = AGENT_INVALID_POSITION;
    uint32_t m_targetAgent = 0;
    AgentPoint m_targetPoint = AGENT_INVALID_POSITION;
    float m_velocity[2] = {0, 0};
    float m_facingAngle;
    float m_facing[2];
    uint32_t m_facingMode;
    float m_rotationRate = 0;
    float m_targetAngle = 0;
    float m_boundingRadius;
    uint32_t m_teamToken;
    float m_teamRadius;
    AgCellRect m_cellRect[LINKS] = {};

private:
    uint32_t Now() const;
    void TellTracker();
    // Collision and avoidance: each reports whether something changed.
    bool UpdateCells(uint32_t t);
    bool ObstacleTest(uint32_t t, const AgentPoint& pos);
    bool ContactTest(uint32_t t, const AgentPoint& pos, bool recalcAll, bool force);
    void ApproachTest(uint32_t t, const AgentPoint& pos, bool recalcAll, bool force);
    bool SidestepPoint(const AgentPoint& pos, float cx, float cy, float radiusSq, AgentPoint* point);
    // The link-0 rectangle in map units (x0, y0, x1, y1).
    void SearchRect(float rect[4]) const;
    void Reschedule(uint32_t t);
    void PostAsync(uint32_t code, uint32_t* token, const CAgent* other = nullptr);
};

// Creates an agent's records in both worlds (the agent channel's creation message): the
// factory runs for WORLD_SYNC, NOTIFY_CREATE is posted, both records are placed. An id at
// or above the agent cap is refused with a log line (false).
bool AgAgentCreate(const AgentCreateParams& params);
// Destroys both records of an agent; the destroy notification deletes them.
void AgAgentDestroy(uint32_t agentId);
// The record of an agent in a world, or null.
CAgent* AgAgentFind(uint32_t world, uint32_t agentId);

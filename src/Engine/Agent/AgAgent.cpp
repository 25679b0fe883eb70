// Agent record and movement: see AgAgent.h.
#include "Engine/Agent/AgAgent.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Const/ConstApi.h"
#include "Engine/Agent/AgContext.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr float PI_F = 3.1415927f;
constexpr float TWO_PI_F = 6.2831855f;
constexpr float INF = std::numeric_limits<float>::infinity();
constexpr uint32_t NO_EVENT = 0x1FFFFFFF;  // "never" for the reschedule minimum

float WrapAngle(float a) {
    if (a > PI_F)
        return a - TWO_PI_F;
    if (a < -PI_F)
        return a + TWO_PI_F;
    return a;
}

// A time t + ms that is never 0 (0 means "none"); the milliseconds saturate so that no
// event lies 2^31 ms or more ahead, where the signed-difference order would turn over.
uint32_t TimeAfter(uint32_t t, double ms) {
    uint32_t time = t + static_cast<uint32_t>(MathTruncSaturate<int32_t>(std::floor(ms)));
    return time ? time : 1;
}

bool SamePosition(const AgentPoint& a, const AgentPoint& b) {
    return a.x == b.x && a.y == b.y;
}

}  // namespace

CAgent::CAgent(uint32_t world, const AgentCreateParams& params)
    : m_agentId(params.agentId),
      m_creationParam(params.creationParam),
      m_class(params.agentClass),
      m_agentDef(params.agentDef),
      m_flags(params.flags & ~INTERNAL_FLAGS_KEPT),
      m_world(world),
      m_maxSpeed(params.maxSpeed),
      m_moveSpeed(params.moveSpeed),
      m_facingAngle(INF),
      m_facing{params.facing[0], params.facing[1]},
      m_facingMode(params.facingMode & AGENT_FACING_MASK),
      m_boundingRadius(params.boundingRadius),
      m_teamToken(params.teamToken),
      m_teamRadius(params.teamRadius) {
    m_key = params.agentId;
    ASSERTMSG(m_teamRadius <= m_boundingRadius, "m_teamRadius <= m_boundingRadius");
}

CAgent::~CAgent() {
    ASSERTMSG(m_flags & INTERNAL_FLAG_DESTROYING, "m_flags & INTERNAL_FLAG_DESTROYING");
    ASSERTMSG(!(m_flags & INTERNAL_FLAG_IN_WORLD), "!(m_flags & INTERNAL_FLAG_IN_WORLD)");
    AgContext* context = AgContextGet();
    std::vector<CAgent*>& array = context->world[m_world].agentArray;
    ASSERTMSG(m_agentId < array.size() && array[m_agentId] == this,
              "context->world[m_world].agentArray[agent] == this");
    array[m_agentId] = nullptr;
    if (m_world == WORLD_SYNC)
        context->notifyQueue.Unregister(m_agentId);
}

uint32_t CAgent::Now() const {
    return AgContextGet()->world[m_world].timerQueue.GetTime();
}

void CAgent::TellTracker() {
    // Movement tracking for the reconciliation of the two worlds is not kept yet.
}

void CAgent::Place(const AgentCreateParams& params) {
    if (AgentPointIsValid(params.point)) {
        m_flags |= INTERNAL_FLAG_IN_WORLD;
        m_point = m_clearPoint = params.point;
        m_updateTime = params.updateTime;
        if (params.timeStopMovement) {
            m_detourCount = params.detourCount;
            m_velocity[0] = params.velocity[0];
            m_velocity[1] = params.velocity[1];
            m_segmentPoint = params.segmentPoint;
            m_targetAgent = params.targetAgent;
            m_targetPoint = params.targetPoint;
            m_timeStopMovement = params.timeStopMovement;
            if (!SamePosition(m_segmentPoint, m_targetPoint) || m_segmentPoint.plane != m_targetPoint.plane)
                m_flags |= INTERNAL_FLAG_SEGMENT_LEG;
        }
        if (params.timeStopRotation)
            m_timeStopRotation = params.timeStopRotation;
    }
    if (!(m_flags & INTERNAL_FLAG_IN_WORLD))
        return;
    uint32_t t = Now();
    AgentPoint pos = PositionAt(t);
    UpdateCells(t);
    m_timeObstacleEvent = t;
    m_timeRadiusEvent = t;
    ApproachTest(t, pos, true, false);
    Reschedule(t);
}

AgentPoint CAgent::PositionAt(uint32_t t) const {
    ASSERTMSG(AgentPointIsValid(m_point), "m_point.position != AGENT_INVALID_POSITION");
    ASSERTMSG(!m_timeStopMovement || static_cast<int32_t>(m_timeStopMovement - t) >= 0,
              "!m_timeStopMovement || ((int)(m_timeStopMovement - time) >= 0)");
    const AgWorldDims& dims = AgContextGet()->worldDims;
    float dt = static_cast<float>(static_cast<int32_t>(t - m_updateTime)) * 0.001f;
    return {std::clamp(m_point.x + m_velocity[0] * dt, dims.x0, dims.x1),
            std::clamp(m_point.y + m_velocity[1] * dt, dims.y0, dims.y1), m_point.plane, 0};
}

AgentPoint CAgent::GetPosition(uint32_t t) const {
    if (IsMoving() && static_cast<int32_t>(t - m_timeStopMovement) >= 0)
        return m_segmentPoint;
    return PositionAt(t);
}

float CAgent::AngleAt(uint32_t t) {
    if (m_facingAngle == INF)
        m_facingAngle = std::atan2(m_facing[1], m_facing[0]);
    float a0 = m_facingAngle;
    if (!IsRotating())
        return a0;
    float d = WrapAngle(m_targetAngle - a0);
    float rate = d < 0 ? -m_rotationRate : m_rotationRate;
    float a = a0 + rate * static_cast<float>(static_cast<int32_t>(t - m_updateTime)) * 0.001f;
    return WrapAngle(std::fmod(a, TWO_PI_F));
}

void CAgent::UpdateToNow() {
    uint32_t t = Now();
    if (IsMoving()) {
        m_point = PositionAt(t);
        AgContextGet()->world[m_world].grid.CheckPoint(m_point);
    }
    if (IsRotating()) {
        m_facingAngle = AngleAt(t);
        m_facing[0] = std::cos(m_facingAngle);
        m_facing[1] = std::sin(m_facingAngle);
    }
    m_updateTime = t;
}

void CAgent::PostAsync(uint32_t code, uint32_t* token) {
    if (m_world != WORLD_ASYNC)
        return;
    AgContextGet()->notifyQueue.Post(code, this, nullptr, *token);
    *token = 0;
}

void CAgent::MoveTo(const AgentPoint& target, uint32_t targetAgent, uint32_t plane) {
    ASSERTMSG(m_flags & INTERNAL_FLAG_IN_WORLD, "m_flags & INTERNAL_FLAG_IN_WORLD");
    m_flags &= ~INTERNAL_FLAG_MOVEMENT_STALE;
    if (plane != ~uint32_t{0})
        m_point.plane = plane;
    m_segmentPoint = m_targetPoint = target;
    m_targetAgent = targetAgent;
    StartSegment(target, false, true);
    uint32_t t = m_updateTime;
    AgentPoint pos = m_point;
    UpdateCells(t);
    ObstacleTest(t, pos);
    ContactTest(t, pos, true, false);
    ApproachTest(t, pos, true, false);
    Reschedule(t);
}

void CAgent::StartSegment(const AgentPoint& segment, bool moreLegs, bool face) {
    ASSERTMSG(AgentPointIsValid(segment), "segmentPoint.position != AGENT_INVALID_POSITION");
    ASSERTMSG(AgentPointIsValid(m_point), "m_point.position != AGENT_INVALID_POSITION");
    AgContextGet()->world[m_world].grid.CheckPoint(segment);
    UpdateToNow();
    uint32_t t = m_updateTime;
    if (!(m_flags & AGENT_FLAG_ROTATE_WHILE_MOVING)) {
        m_rotationRate = 0;
        m_targetAngle = 0;
        m_timeStopRotation = 0;
    }
    if (moreLegs) {
        m_flags |= INTERNAL_FLAG_SEGMENT_LEG;
    } else {
        m_flags &= ~INTERNAL_FLAG_SEGMENT_LEG;
        m_detourCount = 0;
    }
    float dx = segment.x - m_point.x;
    float dy = segment.y - m_point.y;
    float distSq = dx * dx + dy * dy;
    if (distSq <= 1.0f) {
        m_point = segment;
        m_velocity[0] = m_velocity[1] = 0;
        m_timeStopMovement = t + 1 ? t + 1 : 1;
        return;
    }
    float speed = m_moveSpeed * m_maxSpeed;
    if (!(speed > 0)) {
        // A server can name a zero maximum speed: the move has no end, so it ends here.
        LogMsgAnsi(2, "Agent %u: move of %g units at speed 0 stopped where it starts", m_agentId,
                   static_cast<double>(std::sqrt(distSq)));
        StopAt(m_point);
        PostAsync(AGENT_NOTIFY_MOVE_STOPPED, &m_moveToken);
        return;
    }
    m_segmentPoint = segment;
    float dist = std::sqrt(distSq);
    m_timeStopMovement = TimeAfter(t, static_cast<double>(dist * 1000.0f / speed));
    m_velocity[0] = dx / dist * speed;
    m_velocity[1] = dy / dist * speed;
    if (face) {
        float dir[2] = {dx / dist, dy / dist};
        SetFacing(dir, m_facingMode);
    }
    TellTracker();
}

void CAgent::StopAt(const AgentPoint& point) {
    ASSERTMSG(AgentPointIsValid(point), "point.position != AGENT_INVALID_POSITION");
    UpdateToNow();
    m_velocity[0] = m_velocity[1] = 0;
    m_point = point;
    m_segmentPoint = m_targetPoint = AGENT_INVALID_POSITION;
    m_targetAgent = 0;
    m_timeCellEvent = m_timeObstacleEvent = m_timeStopMovement = 0;
    TellTracker();
}

void CAgent::Stop() {
    if (!(m_flags & INTERNAL_FLAG_IN_WORLD))
        return;
    PostAsync(AGENT_NOTIFY_MOVE_STOPPED, &m_moveToken);
    UpdateToNow();
    StopAt(m_point);
    ASSERTMSG(m_updateTime == AgContextGet()->world[m_world].timerQueue.GetTime(),
              "time == context->world[m_world].timerQueue.GetTime()");
    ApproachTest(m_updateTime, m_point, true, false);
}

void CAgent::Teleport(const AgentPoint& point) {
    if (!IsMoving()) {
        m_point = point;
        TellTracker();
    } else {
        StopAt(point);
    }
    uint32_t t = Now();
    UpdateCells(t);
    m_timeObstacleEvent = 0;
    if (AgentPointIsValid(m_point)) {
        ContactTest(t, m_point, true, true);
        ApproachTest(t, m_point, true, true);
    }
    Reschedule(t);
}

void CAgent::SetFacing(const float dir[2], uint32_t mode) {
    float x = dir[0];
    float y = dir[1];
    auto normalised = [this](float fx, float fy) {
        float len = std::sqrt(fx * fx + fy * fy);
        m_facing[0] = fx / len;
        m_facing[1] = fy / len;
    };
    switch (mode) {
    case 1: m_facing[0] = x; m_facing[1] = y; break;
    case 2: normalised(2 * x + y, 2 * y - x); break;
    case 3: normalised(2 * x - y, 2 * y + x); break;
    case 4: m_facing[0] = -x; m_facing[1] = -y; break;
    case 5: normalised(-x + y, -y - x); break;
    case 6: normalised(-x - y, -y + x); break;
    case 7: m_facing[0] = y; m_facing[1] = -x; break;
    case 8: m_facing[0] = -y; m_facing[1] = x; break;
    default: return;  // 0 and 9..15 keep the facing
    }
    m_facingAngle = INF;
}

void CAgent::RotateTo(float targetAngle, float rate) {
    ASSERTMSG(m_flags & INTERNAL_FLAG_IN_WORLD, "m_flags & INTERNAL_FLAG_IN_WORLD");
    if (IsMoving() && !(m_flags & AGENT_FLAG_ROTATE_WHILE_MOVING))
        return;
    // The turn made so far follows the rotation it belongs to, so the clock catches up
    // before the new target and rate take over.
    UpdateToNow();
    m_targetAngle = targetAngle;
    m_rotationRate = rate;
    uint32_t now = m_updateTime;
    if (std::isinf(targetAngle)) {
        m_timeStopRotation = now + 0x1FFFFFFF ? now + 0x1FFFFFFF : 1;
    } else {
        float d = WrapAngle(targetAngle - AngleAt(now));
        m_timeStopRotation = TimeAfter(now, static_cast<double>(std::fabs(d) * 1000.0f / rate));
    }
    Reschedule(now);
}

void CAgent::StopRotation() {
    if (!(m_flags & INTERNAL_FLAG_IN_WORLD))
        return;
    PostAsync(AGENT_NOTIFY_ROTATE_STOPPED, &m_rotateToken);
    UpdateToNow();
    m_rotationRate = 0;
    m_targetAngle = 0;
    m_timeStopRotation = 0;
}

void CAgent::SetFlags(uint32_t flags) {
    ASSERTMSG(m_flags & INTERNAL_FLAG_IN_WORLD, "m_flags & INTERNAL_FLAG_IN_WORLD");
    uint32_t old = m_flags;
    m_flags = (old & INTERNAL_FLAGS_KEPT) | (flags & ~INTERNAL_FLAGS_KEPT);
    if ((old ^ m_flags) & AGENT_FLAG_INVISIBLE) {
        ASSERTMSG(!IsMoving(), "!IsMoving()");
        Teleport(m_point);
    }
}

void CAgent::SetMaxSpeed(float maxSpeed) {
    ASSERTMSG(maxSpeed >= 0, "maxSpeed >= 0");
    UpdateToNow();
    m_maxSpeed = maxSpeed;
    if ((m_flags & INTERNAL_FLAG_IN_WORLD) && AgentPointIsValid(m_targetPoint))
        MoveTo(m_targetPoint, m_targetAgent, ~uint32_t{0});
}

void CAgent::SetMoveSpeed(float moveSpeed, uint32_t facingMode) {
    ASSERTMSG(moveSpeed >= AGENT_MIN_MOVE_SPEED, "moveSpeed >= AGENT_MIN_MOVE_SPEED");
    ASSERTMSG(moveSpeed <= AGENT_MAX_MOVE_SPEED, "moveSpeed <= AGENT_MAX_MOVE_SPEED");
    ASSERTMSG(!(facingMode & ~AGENT_FACING_MASK), "!(facing & ~AGENT_FACING_MASK)");
    ASSERTMSG(m_flags & INTERNAL_FLAG_IN_WORLD, "m_flags & INTERNAL_FLAG_IN_WORLD");
    m_flags |= INTERNAL_FLAG_MOVEMENT_STALE;
    m_facingMode = facingMode;
    m_moveSpeed = moveSpeed;
}

void CAgent::SetTeamToken(uint32_t teamToken) {
    m_teamToken = teamToken;
    if (m_world == WORLD_ASYNC)
        AgContextGet()->notifyQueue.Post(AGENT_NOTIFY_TEAM, this, nullptr, teamToken);
}

// Collision and avoidance against the path map and other agents are not built yet: no
// agent is registered in the grid and none has cell, obstacle or contact events pending.
bool CAgent::UpdateCells(uint32_t) {
    m_timeCellEvent = 0;
    return false;
}

bool CAgent::ObstacleTest(uint32_t, const AgentPoint&) {
    m_timeObstacleEvent = 0;
    return false;
}

bool CAgent::ContactTest(uint32_t, const AgentPoint&, bool, bool) {
    m_timeRadiusEvent = 0;
    return false;
}

void CAgent::ApproachTest(uint32_t, const AgentPoint&, bool, bool) {}

void CAgent::OnTimer() {
    uint32_t t = m_targetMs;
    ASSERTMSG(!(m_flags & INTERNAL_FLAG_MOVEMENT_STALE), "!(m_flags & INTERNAL_FLAG_MOVEMENT_STALE)");
    ASSERTMSG(IsLinked(), "IsLinked()");
    ASSERTMSG(t, "time");
    bool atStop = IsMoving() && t == m_timeStopMovement;
    AgentPoint pos = GetPosition(t);
    if (atStop) {
        ASSERTMSG(AgentPointIsValid(pos), "pos.position != AGENT_INVALID_POSITION");
        ASSERTMSG(AgentPointIsValid(m_segmentPoint), "m_segmentPoint.position != AGENT_INVALID_POSITION");
        ASSERTMSG(AgentPointIsValid(m_targetPoint), "m_targetPoint.position != AGENT_INVALID_POSITION");
        if (m_flags & INTERNAL_FLAG_SEGMENT_LEG) {
            StartSegment(m_targetPoint, false, false);
        } else {
            float ex = m_targetPoint.x - pos.x;
            float ey = m_targetPoint.y - pos.y;
            ASSERTMSG(ex * ex + ey * ey <= 1.0f, "MathMagnitudeSq(m_targetPoint.position - point.position) <= SQ(1.0f)");
            StopAt(m_targetPoint);
            PostAsync(AGENT_NOTIFY_MOVE_DONE, &m_moveToken);
        }
        pos = m_point;
    }
    if (IsRotating() && t == m_timeStopRotation) {
        float final = std::isinf(m_targetAngle) ? AngleAt(t) : m_targetAngle;
        m_timeStopRotation = 0;
        UpdateToNow();
        m_facingAngle = final;
        m_facing[0] = std::cos(final);
        m_facing[1] = std::sin(final);
        m_rotationRate = 0;
        m_targetAngle = 0;
        PostAsync(AGENT_NOTIFY_ROTATE_DONE, &m_rotateToken);
    }
    bool cells = (m_timeCellEvent && static_cast<int32_t>(t - m_timeCellEvent) >= 0) || atStop ? UpdateCells(t)
                                                                                                : false;
    bool obstacleDue = m_timeObstacleEvent && static_cast<int32_t>(t - (m_timeObstacleEvent | 63)) >= 0;
    bool obstacle = obstacleDue || atStop || cells ? ObstacleTest(t, pos) : false;
    bool contactDue = m_timeRadiusEvent && static_cast<int32_t>(t - (m_timeRadiusEvent | 63)) >= 0;
    bool contact = contactDue || atStop || cells || obstacle
                       ? ContactTest(t, pos, contactDue || atStop || obstacle, false)
                       : false;
    if (atStop || cells || obstacle || contact)
        ApproachTest(t, pos, atStop || obstacle || contact, false);
    Reschedule(t);
}

void CAgent::Reschedule(uint32_t t) {
    uint32_t next = NO_EVENT;
    bool any = false;
    for (uint32_t time : {m_timeStopMovement, m_timeStopRotation}) {
        if (time) {
            next = std::min(next, time - t);
            any = true;
        }
    }
    for (uint32_t time : {m_timeCellEvent, m_timeObstacleEvent, m_timeRadiusEvent}) {
        if (time) {
            next = std::min(next, (time | 63) - t);
            any = true;
        }
    }
    CAgTimerQueue& queue = AgContextGet()->world[m_world].timerQueue;
    if (!any) {
        if (IsLinked())
            m_queue->Remove(m_heapIndex);
        return;
    }
    m_targetMs = t + next;
    if (IsLinked())
        m_queue->Resort(this);
    else
        queue.Insert(this);
}

void CAgent::Destroy() {
    if (m_flags & INTERNAL_FLAG_DESTROYING)
        return;
    // No client operation binds agents, so there are no bound sources to release.
    AgentPoint last = AgentPointIsValid(m_point) ? PositionAt(Now()) : AGENT_INVALID_POSITION;
    m_flags &= ~INTERNAL_FLAG_IN_WORLD;
    Teleport(last);
    if (m_world == WORLD_SYNC)
        AgContextGet()->notifyQueue.Post(AGENT_NOTIFY_DESTROY, this, nullptr, 0);
    m_flags |= INTERNAL_FLAG_DESTROYING;
}

CAgent* AgAgentFind(uint32_t world, uint32_t agentId) {
    const std::vector<CAgent*>& array = AgContextGet()->world[world].agentArray;
    return agentId < array.size() ? array[agentId] : nullptr;
}

bool AgAgentCreate(const AgentCreateParams& params) {
    AgContext* context = AgContextGet();
    uint32_t id = params.agentId;
    if (!id || !ConstCapAllows(CONST_CAP_AGENT, id)) {
        LogMsgAnsi(2, "AgentCreate (agent %u): Agent id out of range", id);
        return false;
    }
    if (AgAgentFind(WORLD_SYNC, id) || AgAgentFind(WORLD_ASYNC, id)) {
        LogMsgAnsi(2, "AgentCreate (agent %u): Agent already exists", id);
        return false;
    }
    for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC}) {
        std::vector<CAgent*>& array = context->world[world].agentArray;
        if (id >= array.size())
            array.resize((id / 64 + 1) * 64, nullptr);
        CAgent* agent = new CAgent(world, params);
        ASSERTMSG(!array[id], "!array[agent]");
        array[id] = agent;
        if (world == WORLD_SYNC) {
            ASSERTMSG(params.agentDef < AGENT_MAX_DEF_COUNT, "agentDef < arrsize(context->def)");
            AgentClassFactoryFunc factory = context->def[params.agentDef].classFactoryFunc;
            ASSERTMSG(factory, "context->def[agentDef].classFactoryFunc");
            AgentNotifyFunc func = nullptr;
            void* param = nullptr;
            float visibilityRadius[3] = {};
            uint32_t visibilityDefMask[3] = {};
            factory(id, params.agentClass, params.creationParam, &func, &param, visibilityRadius, visibilityDefMask);
            ASSERTMSG(!visibilityRadius[0], "context->contextType.IsServer() || !visibilityRadius[0]");
            ASSERTMSG(!visibilityRadius[2], "!visibilityRadius[arrsize(m_visibilityRadius)]");
            context->notifyQueue.Register(id, func, param);
            context->notifyQueue.Post(NOTIFY_CREATE, agent, nullptr, params.creationParam);
        }
        agent->Place(params);
    }
    return true;
}

void AgAgentDestroy(uint32_t agentId) {
    CAgent* sync = AgAgentFind(WORLD_SYNC, agentId);
    CAgent* async = AgAgentFind(WORLD_ASYNC, agentId);
    if (!sync || !async) {
        LogMsgAnsi(2, "AgentDestroy (agent %u): Agent not found", agentId);
        return;
    }
    sync->Destroy();
    async->Destroy();
}

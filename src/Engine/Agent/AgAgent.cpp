// Agent record and movement: see AgAgent.h.
#include "Engine/Agent/AgAgent.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Const/ConstApi.h"
#include "Engine/Agent/AgContext.h"
#include "Engine/Agent/AgQuery.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr float PI_F = 3.1415927f;
constexpr float TWO_PI_F = 6.2831855f;
// Has two uses: in m_facingAngle it marks an angle not yet derived from m_facing, and as a
// rotation target it stands for a turn with no end angle.
constexpr float INF = std::numeric_limits<float>::infinity();
constexpr uint32_t NO_EVENT = 0x1FFFFFFF;  // "never" for the reschedule minimum

// Corrects by one turn at most, so the input must lie within three pi of zero: 4.0 becomes about
// -2.283. An infinite input stays infinite and keeps its sign, which AngleAt needs to pick the
// direction of an endless turn.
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

// The plane is left out on purpose of the comparison; a caller to whom it matters, such as Place,
// compares it separately.
bool SamePosition(const AgentPoint& a, const AgentPoint& b) {
    return a.x == b.x && a.y == b.y;
}

}  // namespace

// Internal bits in the given flags are dropped, so a caller cannot mark an agent as in the world;
// Place does that once the position is known. The facing angle starts as INF and is worked out
// from the vector on first use.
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
    // Teammates may close in to twice the smaller team radius (CollisionDistSq). This bound keeps
    // that distance within the sum of the bounding radii, from which the cell rectangles are
    // built, so the grid queries still find them.
    ASSERTMSG(m_teamRadius <= m_boundingRadius, "m_teamRadius <= m_boundingRadius");
    AgContextGet()->tracker.Register(m_agentId);
}

// Destroy must have run first: it takes the agent out of the grid and sets the flag checked here.
// Clearing the array slot makes AgAgentFind return null for this id again.
CAgent::~CAgent() {
    ASSERTMSG(m_flags & INTERNAL_FLAG_DESTROYING, "m_flags & INTERNAL_FLAG_DESTROYING");
    ASSERTMSG(!(m_flags & INTERNAL_FLAG_IN_WORLD), "!(m_flags & INTERNAL_FLAG_IN_WORLD)");
    AgContext* context = AgContextGet();
    std::vector<CAgent*>& array = context->world[m_world].agentArray;
    ASSERTMSG(m_agentId < array.size() && array[m_agentId] == this,
              "context->world[m_world].agentArray[agent] == this");
    array[m_agentId] = nullptr;
    // AgAgentCreate registers the callback for the sync world's agent alone, so just that one
    // takes it back.
    if (m_world == WORLD_SYNC)
        context->notifyQueue.Unregister(m_agentId);
    context->tracker.Unregister(m_agentId);
}

uint32_t CAgent::Now() const {
    return AgContextGet()->world[m_world].timerQueue.GetTime();
}

void CAgent::TellTracker() {
    AgContextGet()->tracker.AgentMoved(this);
}

// The agent must already stand in agentArray, because UpdateCells enters it in the grid and a
// query that finds an id expects a pointer behind it. With an invalid point the agent stays
// outside the world, without cells or timer.
void CAgent::Place(const AgentCreateParams& params) {
    if (AgentPointIsValid(params.point)) {
        m_flags |= INTERNAL_FLAG_IN_WORLD;
        m_point = m_clearPoint = params.point;
        m_updateTime = params.updateTime;
        // A stop time of 0 means that no move is under way, so velocity, segment and target are
        // taken over only together with a stop time.
        if (params.timeStopMovement) {
            m_detourCount = params.detourCount;
            m_velocity[0] = params.velocity[0];
            m_velocity[1] = params.velocity[1];
            m_segmentPoint = params.segmentPoint;
            m_targetAgent = params.targetAgent;
            m_targetPoint = params.targetPoint;
            m_timeStopMovement = params.timeStopMovement;
            // A segment that ends somewhere other than the target is a detour leg; the flag makes
            // OnTimer go on to the target at its end instead of finishing the move.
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
    // Both tests are made due at once but run from OnTimer, not here. Reschedule rounds them up to
    // the end of their 64 ms window, so at t = 1000 they run at 1023.
    m_timeObstacleEvent = t;
    m_timeRadiusEvent = t;
    ApproachTest(t, pos, true, false);
    Reschedule(t);
}

// Extrapolates from m_point, which holds for m_updateTime: 250 ms later at 200 units a second is
// 50 units on. A time past the stop would overshoot the segment and is fatal; GetPosition accepts
// such times.
AgentPoint CAgent::PositionAt(uint32_t t) const {
    ASSERTMSG(AgentPointIsValid(m_point), "m_point.position != AGENT_INVALID_POSITION");
    ASSERTMSG(!m_timeStopMovement || static_cast<int32_t>(m_timeStopMovement - t) >= 0,
              "!m_timeStopMovement || ((int)(m_timeStopMovement - time) >= 0)");
    const AgWorldDims& dims = AgContextGet()->worldDims;
    float dt = static_cast<float>(static_cast<int32_t>(t - m_updateTime)) * 0.001f;
    return {std::clamp(m_point.x + m_velocity[0] * dt, dims.x0, dims.x1),
            std::clamp(m_point.y + m_velocity[1] * dt, dims.y0, dims.y1), m_point.plane, 0};
}

// From the stop time on this gives the exact segment end, free of rounding. Tests on other agents
// use it because a neighbour's stop may be due at t without its timer having run yet.
AgentPoint CAgent::GetPosition(uint32_t t) const {
    if (IsMoving() && static_cast<int32_t>(t - m_timeStopMovement) >= 0)
        return m_segmentPoint;
    return PositionAt(t);
}

// Turns the short way round: from 3.0 to -3.0 the difference of -6.0 wraps to about +0.283, so the
// angle grows. The rate is a magnitude and takes its sign from that difference. The angle is
// cached until SetFacing invalidates it.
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

// Makes the present the new starting point for position and angle. The clock moves last, since
// PositionAt and AngleAt both measure from the old m_updateTime. Call it before changing velocity
// or rotation, or the way covered so far would be computed with the new values.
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

// The async world alone reports the progress of moves and turns, so each event goes out once
// although both worlds simulate it. The token is zeroed after posting, so a later notification
// cannot carry the same one again.
void CAgent::PostAsync(uint32_t code, uint32_t* token, const CAgent* other) {
    if (m_world != WORLD_ASYNC)
        return;
    AgContextGet()->notifyQueue.Post(code, this, other, *token);
    *token = 0;
}

// Starts a move straight to the target and plans its events. This is the order that SetMoveSpeed
// waits for, so the stale mark goes. A plane of ~0 keeps the current one.
void CAgent::MoveTo(const AgentPoint& target, uint32_t targetAgent, uint32_t plane) {
    ASSERTMSG(m_flags & INTERNAL_FLAG_IN_WORLD, "m_flags & INTERNAL_FLAG_IN_WORLD");
    m_flags &= ~INTERNAL_FLAG_MOVEMENT_STALE;
    if (plane != ~uint32_t{0})
        m_point.plane = plane;
    // Set before StartSegment, which may clear them again through StopAt when the speed is 0;
    // setting them afterwards would leave a target on a standing agent.
    m_segmentPoint = m_targetPoint = target;
    m_targetAgent = targetAgent;
    StartSegment(target, false, true);
    uint32_t t = m_updateTime;
    AgentPoint pos = m_point;
    // The cells come first because the three tests search the rectangles stored here. ApproachTest
    // follows the others, so that neighbours are measured against the course that is left after
    // any sidestep.
    UpdateCells(t);
    ObstacleTest(t, pos);
    ContactTest(t, pos, true, false);
    ApproachTest(t, pos, true, false);
    Reschedule(t);
}

// Sets course for one segment, either a detour leg (moreLegs) or the way to the target, which
// resets the detour count. Legs and their continuation pass face as false and keep the facing from
// MoveTo. Cells, tests and the timer are left to the caller.
void CAgent::StartSegment(const AgentPoint& segment, bool moreLegs, bool face) {
    ASSERTMSG(AgentPointIsValid(segment), "segmentPoint.position != AGENT_INVALID_POSITION");
    ASSERTMSG(AgentPointIsValid(m_point), "m_point.position != AGENT_INVALID_POSITION");
    AgContextGet()->world[m_world].grid.CheckPoint(segment);
    UpdateToNow();
    uint32_t t = m_updateTime;
    // m_clearPoint keeps the last position the map reported clear; at a blocked position the older
    // one stays.
    if (AgMapGetOps().isPointClear(m_point))
        m_clearPoint = m_point;
    // Without the flag a move ends any turn in progress, just as RotateTo refuses to start one
    // during a move. No rotation notification is posted for it.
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
    // Compared as a square: one unit or less counts as arrived. This also keeps the divisions by
    // dist below away from zero.
    if (distSq <= 1.0f) {
        // The segment is done at the next millisecond, where it ends.
        m_point = m_segmentPoint = segment;
        m_velocity[0] = m_velocity[1] = 0;
        m_timeStopMovement = t + 1 ? t + 1 : 1;
        return;
    }
    float speed = m_moveSpeed * m_maxSpeed;
    // The negated form also catches NaN, which would otherwise end up in the velocity and the stop
    // time.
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
    // 300 units at 200 units a second take 1500 ms. The fraction is dropped, so the stop can come
    // up to a millisecond early; GetPosition then returns the segment end itself.
    m_timeStopMovement = TimeAfter(t, static_cast<double>(dist * 1000.0f / speed));
    m_velocity[0] = dx / dist * speed;
    m_velocity[1] = dy / dist * speed;
    if (face) {
        float dir[2] = {dx / dist, dy / dist};
        SetFacing(dir, m_facingMode);
    }
    TellTracker();
}

// Ends the move and its cell, obstacle and stop events, while a rotation and the contact event
// keep their times. The invalid target marks a standing agent, which SetMaxSpeed relies on.
// Notifications are the callers' business.
void CAgent::StopAt(const AgentPoint& point) {
    ASSERTMSG(AgentPointIsValid(point), "point.position != AGENT_INVALID_POSITION");
    UpdateToNow();
    m_velocity[0] = m_velocity[1] = 0;
    m_point = point;
    if (AgMapGetOps().isPointClear(point))
        m_clearPoint = point;
    m_segmentPoint = m_targetPoint = AGENT_INVALID_POSITION;
    m_targetAgent = 0;
    m_timeCellEvent = m_timeObstacleEvent = m_timeStopMovement = 0;
    TellTracker();
}

// Posts the notification whether or not a move was under way. The timer entry is not touched: when
// it comes due, OnTimer finds nothing left of the move and its Reschedule replans or removes the
// entry.
void CAgent::Stop() {
    if (!(m_flags & INTERNAL_FLAG_IN_WORLD))
        return;
    PostAsync(AGENT_NOTIFY_MOVE_STOPPED, &m_moveToken);
    UpdateToNow();
    StopAt(m_point);
    ASSERTMSG(m_updateTime == AgContextGet()->world[m_world].timerQueue.GetTime(),
              "time == context->world[m_world].timerQueue.GetTime()");
    // Neighbours planned their contacts against the old velocity, so those heading here are
    // measured again.
    ApproachTest(m_updateTime, m_point, true, false);
}

// Also serves to refresh the grid: SetFlags calls it with the agent's own position after a
// visibility change, and Destroy after clearing the in-world flag, so that UpdateCells drops the
// cells. An invalid point is accepted only while the agent stands still, since StopAt asserts a
// valid one.
void CAgent::Teleport(const AgentPoint& point) {
    if (!IsMoving()) {
        m_point = point;
        if (AgentPointIsValid(point) && AgMapGetOps().isPointClear(point))
            m_clearPoint = point;
        TellTracker();
    } else {
        StopAt(point);
    }
    uint32_t t = Now();
    UpdateCells(t);
    m_timeObstacleEvent = 0;
    if (AgentPointIsValid(m_point)) {
        // With zero velocity ContactTest scans nobody and just clears the contact event. The force
        // argument matters to ApproachTest: after a jump, neighbours that are moving away are
        // measured too.
        ContactTest(t, m_point, true, true);
        ApproachTest(t, m_point, true, true);
    }
    Reschedule(t);
}

// Expects a unit vector; modes 1, 4, 7 and 8 use its components as they are, the others mix them
// and divide by the new length. For (1, 0), mode 2 gives about (0.894, -0.447), some 27 degrees
// off the course, and mode 4 faces backwards.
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
    // The cached angle belongs to the old vector; INF makes AngleAt derive it anew. Modes that
    // keep the facing return earlier and keep the cache.
    m_facingAngle = INF;
}

// The rate is in radians per second and must be positive, since it divides the angle below. The
// request is dropped without a notification when the agent is moving and may not turn while doing
// so.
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
        // An endless turn still needs a stop time, because 0 would mean none: it gets 0x1FFFFFFF
        // ms, a little over six days.
        m_timeStopRotation = now + 0x1FFFFFFF ? now + 0x1FFFFFFF : 1;
    } else {
        // The clock was just brought up to now, so AngleAt gives the starting angle even though
        // the new target and rate are already stored. Half a radian at 2 radians a second takes
        // 250 ms.
        float d = WrapAngle(targetAngle - AngleAt(now));
        m_timeStopRotation = TimeAfter(now, static_cast<double>(std::fabs(d) * 1000.0f / rate));
    }
    Reschedule(now);
}

void CAgent::StopRotation() {
    if (!(m_flags & INTERNAL_FLAG_IN_WORLD))
        return;
    PostAsync(AGENT_NOTIFY_ROTATE_STOPPED, &m_rotateToken);
    // Must precede the clearing of rate and target, which AngleAt needs to work out the turn made
    // so far; the agent keeps the angle it reached.
    UpdateToNow();
    m_rotationRate = 0;
    m_targetAngle = 0;
    m_timeStopRotation = 0;
}

void CAgent::SetFlags(uint32_t flags) {
    ASSERTMSG(m_flags & INTERNAL_FLAG_IN_WORLD, "m_flags & INTERNAL_FLAG_IN_WORLD");
    uint32_t old = m_flags;
    // Internal state bits survive from the old value and are masked out of the new one, so callers
    // can replace the public flags wholesale.
    m_flags = (old & INTERNAL_FLAGS_KEPT) | (flags & ~INTERNAL_FLAGS_KEPT);
    if ((old ^ m_flags) & AGENT_FLAG_INVISIBLE) {
        ASSERTMSG(!IsMoving(), "!IsMoving()");
        // Visibility decides whether the agent is listed under link 0 of the grid. Teleporting to
        // the same spot updates that and measures the neighbours' contacts again.
        Teleport(m_point);
    }
}

void CAgent::SetMaxSpeed(float maxSpeed) {
    ASSERTMSG(maxSpeed >= 0, "maxSpeed >= 0");
    UpdateToNow();
    m_maxSpeed = maxSpeed;
    // The velocity is fixed when a segment starts, so a running move has to be started again
    // towards the same target, on the same plane. A new maximum of 0 ends it there through
    // StartSegment.
    if ((m_flags & INTERNAL_FLAG_IN_WORLD) && AgentPointIsValid(m_targetPoint))
        MoveTo(m_targetPoint, m_targetAgent, ~uint32_t{0});
}

// Stores a factor on the maximum speed, so 0.5 of 300 moves at 150 units a second. The running
// segment keeps its velocity until a move order follows; the stale flag records that this order is
// outstanding.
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

namespace {

constexpr uint32_t MAX_EVENT_MS = 60000;
// Limits the sidesteps tried before a segment leads to the target again, which resets the count.
// Without it two obstacles could send the agent back and forth for good.
constexpr uint32_t MAX_DETOURS = 6;
constexpr float SIDESTEP_CLEARANCE = 10.0f;
// Matches the rounding in ObstacleTest, where anything under half a millisecond counts as touching
// now. A sidestep accepted at this limit rounds to 1 ms and is not blocked again at once.
constexpr float MIN_CLEAR_MOVE_S = 0.0005f;
constexpr uint32_t SIDESTEP_PATH_POINTS = 4;

// Upper bounds are exclusive, so a zeroed rectangle is empty; that is how an agent without cells
// on a link is stored.
bool EmptyRect(const AgCellRect& r) {
    return r.x0 >= r.x1 || r.y0 >= r.y1;
}

// The cell rectangle that a circle touches, one cell of margin each way.
AgCellRect CircleRect(float x, float y, float r) {
    // An edge at 2.5 cells gives 2 as lower and 3 as upper bound; one exactly on border 2 gives 1
    // and 3, so the cell it merely touches counts as well. Far-off values saturate at the int8
    // range instead of wrapping round.
    auto lo = [](float v) { return MathTruncSaturate<int8_t>(std::ceil(static_cast<double>(v) / CELL_SIZE) - 1); };
    auto hi = [](float v) { return MathTruncSaturate<int8_t>(std::floor(static_cast<double>(v) / CELL_SIZE) + 1); };
    return {lo(x - r), lo(y - r), hi(x + r), hi(y + r)};
}

// Whole milliseconds for seconds (rounded up), capped at a minute, never 0.
uint32_t EventMs(double seconds) {
    double ms = std::ceil(seconds * 1000.0);
    // The negated comparison sends infinity and NaN to the cap as well, so the cast below sees
    // only values in range. 0.0123 s becomes 13 ms.
    if (!(ms < MAX_EVENT_MS))
        return MAX_EVENT_MS;
    return ms < 1 ? 1 : static_cast<uint32_t>(ms);
}

// Seconds until two circles touch, from the squared distance s, the squared relative speed
// a, the offset . relative velocity b and the squared touching distance; HUGE_VAL for never.
double TimeToContact(double s, double a, double b, double distSq) {
    // Takes the smaller root of a*t^2 + 2*b*t + (s - distSq) = 0. With an offset of 100, a closing
    // speed of 50 and a touching distance of 20: a = 2500, b = -5000, the discriminant is 1000000
    // and t = 4000 / 2500 = 1.6 s. A mere graze counts as a miss. The circles must not overlap
    // yet.
    if (a == 0)
        return HUGE_VAL;
    double c = s - distSq;
    ASSERTMSG(c >= 0, "c >= 0");
    double disc = b * b - a * c;
    if (disc <= 0)
        return HUGE_VAL;
    double t = (-b - std::sqrt(disc)) / a;
    return t < 0 ? HUGE_VAL : t;
}

// Visits the set bits of a bit array in ascending order.
template <class Fn>
void ForEachBit(const CBitArray& bits, Fn&& fn) {
    // The callback returns false to end the walk. After each visit the search resumes one bit
    // further: bit 31 leads to word 1 with a full mask, and the count check keeps it from starting
    // beyond the last word.
    uint32_t word = 0;
    uint32_t mask = ~uint32_t{0};
    for (;;) {
        int32_t bit = BitArrayFindSet(&bits, word, mask);
        if (bit < 0)
            return;
        if (!fn(static_cast<uint32_t>(bit)))
            return;
        uint32_t next = static_cast<uint32_t>(bit) + 1;
        word = next / 32;
        mask = ~uint32_t{0} << (next % 32);
        if (word >= bits.Count())
            return;
    }
}

}  // namespace

// Agents of different definitions touch at the sum of their radii, and others keep the
// definition's extra distance on top. Teammates may pass closer, unless one is the other's target.
// With radii of 12, team radii of 8 and an extra of 10 the distances are 24, 34 and 16. The result
// is the same from either side.
float CAgent::CollisionDistSq(const CAgent& other) const {
    float d;
    if (m_agentDef != other.m_agentDef) {
        d = m_boundingRadius + other.m_boundingRadius;
    } else if (m_teamToken && m_teamToken == other.m_teamToken && m_targetAgent != other.m_agentId &&
               other.m_targetAgent != m_agentId) {
        d = 2 * std::min(m_teamRadius, other.m_teamRadius);
    } else {
        d = m_boundingRadius + other.m_boundingRadius + AgContextGet()->def[m_agentDef].extraDistance;
    }
    return d * d;
}

// Bounds the map search to the agent's own cells, in world units. An obstacle beyond them is not
// seen yet, which is why OnTimer runs ObstacleTest again after a change of cells.
void CAgent::SearchRect(float rect[4]) const {
    const AgCellRect& r = m_cellRect[0];
    rect[0] = r.x0 * CELL_SIZE;
    rect[1] = r.y0 * CELL_SIZE;
    rect[2] = r.x1 * CELL_SIZE;
    rect[3] = r.y1 * CELL_SIZE;
}

// Brings the grid in line with the position at t and plans when the next cell edge is reached.
// Returns whether a rectangle changed. The stored rectangle must be exactly what was added, as the
// same one is used to remove the agent.
bool CAgent::UpdateCells(uint32_t t) {
    AgContext* context = AgContextGet();
    CAgGrid& grid = context->world[m_world].grid;
    bool placed = (m_flags & INTERNAL_FLAG_IN_WORLD) && AgentPointIsValid(m_point);
    AgentPoint pos = placed ? PositionAt(t) : AGENT_INVALID_POSITION;
    // Each agent carries half of the extra distance, so the two circles together cover the full
    // distance CollisionDistSq may demand between agents of one definition.
    float r0 = m_boundingRadius + 0.5f * context->def[m_agentDef].extraDistance;
    bool changed = false;
    for (uint32_t link = 0; link < LINKS; ++link) {
        // Link 0 lists agents that can be bumped into, which is why ContactTest and IsMoveClear
        // may assert that nobody they find is invisible. Link 1 keeps invisible agents too.
        bool on = placed && !(link == 0 && (m_flags & AGENT_FLAG_INVISIBLE));
        AgCellRect rect{};
        if (on) {
            rect = CircleRect(pos.x, pos.y, r0);
            grid.ClampRect(&rect);
        }
        AgCellRect& stored = m_cellRect[link];
        if (rect == stored)
            continue;
        if (!EmptyRect(stored))
            grid.Remove(link, m_agentId, stored);
        if (!EmptyRect(rect))
            grid.Add(link, m_agentId, rect);
        stored = rect;
        changed = true;
    }
    m_timeCellEvent = 0;
    if (!placed || (!m_velocity[0] && !m_velocity[1]))
        return changed;
    uint32_t best = MAX_EVENT_MS;
    bool any = false;  // an edge the agent can cross
    for (uint32_t link = 0; link < LINKS; ++link) {
        const AgCellRect& r = m_cellRect[link];
        if (EmptyRect(r))
            continue;
        for (uint32_t axis = 0; axis < 2; ++axis) {
            float v = m_velocity[axis];
            if (!v)
                continue;
            // At the grid's edge there is no further cell to enter that way.
            const AgCellRect& dims = grid.Dims();
            if (v > 0 ? (axis ? r.y1 == dims.y1 : r.x1 == dims.x1) : (axis ? r.y0 == dims.y0 : r.x0 == dims.x0))
                continue;
            float p = axis ? pos.y : pos.x;
            // Measured from the leading edge of the circle, not its centre: an edge 30 units ahead
            // at 200 units a second is reached in 150 ms. The earliest crossing over both links
            // and axes wins.
            float dist = v > 0 ? (axis ? r.y1 : r.x1) * CELL_SIZE - (p + r0) : (p - r0) - (axis ? r.y0 : r.x0) * CELL_SIZE;
            best = std::min(best, EventMs(std::max(0.0f, dist) / std::fabs(static_cast<double>(v))));
            any = true;
        }
    }
    m_timeCellEvent = any ? TimeAfter(t, best) : 0;
    return changed;
}

// Each pass either times the next obstacle on the current segment or deals with one that is
// touched now, by ending the move or by sidestepping, and then tests the new situation. Returns
// whether the course changed, so that the caller can measure the contacts again.
bool CAgent::ObstacleTest(uint32_t t, const AgentPoint& start) {
    const AgMapOps& ops = AgMapGetOps();
    AgentPoint pos = start;
    bool changed = false;
    for (;;) {
        if (!(m_flags & AGENT_FLAG_COLLIDE) || (!m_velocity[0] && !m_velocity[1])) {
            m_timeObstacleEvent = 0;
            return changed;
        }
        float rect[4];
        SearchRect(rect);
        float centre[2] = {0, 0};
        float obstacleRadius = 0;
        float time = ops.queryCollision(pos, m_velocity, m_boundingRadius, rect, centre, &obstacleRadius);
        ASSERTMSG(time >= 0, "timeToEvent >= 0");
        ASSERTMSG(time == static_cast<float>(HUGE_VAL) || pos.x != centre[0] || pos.y != centre[1],
                  "(timeToEvent == (float)HUGE_VAL) || (m_point.position != obstacleCenter)");
        // The limit is about 0x1FFFFFFF ms, the longest wait the timer plans for. The negated form
        // also covers HUGE_VAL, the answer for no obstacle.
        if (!(time <= 536870.94f)) {
            m_timeObstacleEvent = 0;
            return changed;
        }
        double ms = std::round(static_cast<double>(time) * 1000.0);
        if (ms != 0) {
            // A distant obstacle is looked at again within a minute, as the cells are.
            m_timeObstacleEvent = TimeAfter(t, std::min<double>(ms, MAX_EVENT_MS));
            return changed;
        }
        changed = true;
        float radius = m_boundingRadius + obstacleRadius;
        float radiusSq = radius * radius;
        float tx = m_targetPoint.x - centre[0];
        float ty = m_targetPoint.y - centre[1];
        if (!(m_flags & AGENT_FLAG_ALWAYS_DETOUR) && tx * tx + ty * ty <= radiusSq) {
            // The obstacle lies over the destination: the move ends here.
            PostAsync(AGENT_NOTIFY_MOVE_STOPPED, &m_moveToken);
            StopAt(pos);
            // StopAt zeroed the velocity, so the next pass leaves at the top with the obstacle
            // event cleared.
            continue;
        }
        if (m_detourCount++ >= MAX_DETOURS) {
            m_timeObstacleEvent = 0;
            return changed;
        }
        AgentPoint sidestep;
        if (!SidestepPoint(pos, centre[0], centre[1], radiusSq, &sidestep)) {
            m_timeObstacleEvent = 0;
            return changed;
        }
        StartSegment(sidestep, true, false);
        // SearchRect reads the stored cells, so they must fit the new segment before the next pass
        // queries the map.
        UpdateCells(t);
        pos = m_point;
    }
}

// Picks a point square to the current heading, on the side away from the obstacle. At (0, 0)
// heading for (100, 0), with an obstacle at (29, 5) and a combined radius of 30, dist is -5, the
// step is 30 + 10 - 5 = 35 and the point is (0, -35). The target must differ from pos, since len
// divides below.
bool CAgent::SidestepPoint(const AgentPoint& pos, float cx, float cy, float radiusSq, AgentPoint* point) {
    ASSERTMSG(AgentPointIsValid(m_targetPoint), "m_targetPoint.position != AGENT_INVALID_POSITION");
    ASSERTMSG(!SamePosition(m_targetPoint, pos), "m_targetPoint.position != point.position");
    float tx = m_targetPoint.x - cx;
    float ty = m_targetPoint.y - cy;
    // A target inside the combined radius cannot be reached by walking round the obstacle, so no
    // sidestep is offered.
    if (tx * tx + ty * ty < radiusSq)
        return false;
    float dx = m_targetPoint.x - pos.x;
    float dy = m_targetPoint.y - pos.y;
    float len = std::sqrt(dx * dx + dy * dy);
    float nx = dy / len;
    float ny = -dx / len;
    float dist = nx * (cx - pos.x) + ny * (cy - pos.y);
    ASSERTMSG(std::sqrt(radiusSq) + 1.0f >= std::fabs(dist), "MathSqrt(combinedRadiusSq) + 1.0f >= distFromLine");
    float speed = std::sqrt(m_velocity[0] * m_velocity[0] + m_velocity[1] * m_velocity[1]);
    if (!(speed > 0))
        return false;
    float ux = m_velocity[0] / speed;
    float uy = m_velocity[1] / speed;
    float step = std::sqrt(radiusSq) + SIDESTEP_CLEARANCE - std::fabs(dist);
    // Away from the obstacle: it lies on the normal's side when dist >= 0.
    float sx = dist >= 0 ? -uy : uy;
    float sy = dist >= 0 ? ux : -ux;
    AgentPoint q = {pos.x + step * sx, pos.y + step * sy, pos.plane, 0};
    const AgWorldDims& dims = AgContextGet()->worldDims;
    if (q.x < dims.x0 || q.y < dims.y0 || q.x > dims.x1 || q.y > dims.y1)
        return false;
    const AgMapOps& ops = AgMapGetOps();
    if (!ops.isPointClear(q) || !IsMoveClear(pos, q))
        return false;
    AgentPoint path[SIDESTEP_PATH_POINTS];
    // The path to the point must stay on the current plane; a sidestep that would lead over to
    // another one is refused.
    uint32_t count = ops.findPath(pos, q, SIDESTEP_PATH_POINTS, path);
    for (uint32_t i = 0; i < count; ++i)
        if (path[i].plane != pos.plane)
            return false;
    *point = q;
    return true;
}

// Blocked if an agent within 60 degrees of the direction is already at touching distance, or if
// the map stops the move in under half a millisecond. Agents further off do not count here;
// ContactTest times those once the new segment has started.
bool CAgent::IsMoveClear(const AgentPoint& pos, const AgentPoint& q) {
    AgContext* context = AgContextGet();
    AgWorld& world = context->world[m_world];
    float qx = q.x - pos.x;
    float qy = q.y - pos.y;
    float qLen = std::sqrt(qx * qx + qy * qy);
    if (qLen > 0) {
        qx /= qLen;
        qy /= qLen;
    }
    uint32_t now = world.timerQueue.GetTime();
    bool blocked = false;
    // Uses queryB because ContactTest may be walking queryA at this moment, further up the call
    // chain; sharing one array would overwrite the bits it is still visiting.
    world.grid.Query(&context->queryB, 0, m_cellRect[0]);
    ForEachBit(context->queryB, [&](uint32_t id) {
        if (id == m_agentId)
            return true;
        CAgent* other = id < world.agentArray.size() ? world.agentArray[id] : nullptr;
        ASSERTMSG(other, "checkPtr");
        ASSERTMSG(!(other->m_flags & AGENT_FLAG_INVISIBLE), "!(checkPtr->m_flags & AGENT_FLAG_INVISIBLE)");
        AgentPoint o = other->GetPosition(now);
        float ox = o.x - pos.x;
        float oy = o.y - pos.y;
        float distSq = ox * ox + oy * oy;
        float oLen = std::sqrt(distSq);
        if (oLen > 0 && (ox / oLen) * qx + (oy / oLen) * qy > 0.5f && distSq <= CollisionDistSq(*other)) {
            blocked = true;
            return false;
        }
        return true;
    });
    if (blocked)
        return false;
    float speed = m_moveSpeed * m_maxSpeed;
    float velocity[2] = {qx * speed, qy * speed};
    float rect[4];
    SearchRect(rect);
    float centre[2] = {0, 0};
    float obstacleRadius = 0;
    float time = AgMapGetOps().queryCollision(pos, velocity, m_boundingRadius, rect, centre, &obstacleRadius);
    ASSERTMSG(time >= 0, "timeToEvent >= 0");
    return time >= MIN_CLEAR_MOVE_S;
}

// Finds when this agent, while moving, next touches another, and acts on a contact that exists
// now: arrival at the target agent, a sidestep, or the end of the move. Without recalcAll the
// planned event stays and can only be brought forward.
bool CAgent::ContactTest(uint32_t t, const AgentPoint& start, bool recalcAll, bool force) {
    AgContext* context = AgContextGet();
    AgWorld& world = context->world[m_world];
    // An event that fell due inside this window is due now: it is measured again.
    if (m_timeRadiusEvent && static_cast<int32_t>(m_timeRadiusEvent - t) <= 0)
        recalcAll = true;
    ASSERTMSG(recalcAll || !m_timeRadiusEvent || static_cast<int32_t>(m_timeRadiusEvent - t) > 0,
              "recalcAll || !m_timeRadiusEvent || ((int)(m_timeRadiusEvent - time) > 0)");
    // Counted in milliseconds from t. 0 can stand for none because EventMs returns at least 1 and
    // a kept event lies after t.
    uint32_t best = recalcAll || !m_timeRadiusEvent ? 0 : m_timeRadiusEvent - t;  // 0: none
    AgentPoint pos = start;
    bool changed = false;
    // Only a moving agent that collides can touch another.
    bool rescan = (m_flags & AGENT_FLAG_COLLIDE) && (m_velocity[0] || m_velocity[1]) && !EmptyRect(m_cellRect[1]);
    while (rescan) {
        rescan = false;
        world.grid.Query(&context->queryA, 0, m_cellRect[1]);
        ForEachBit(context->queryA, [&](uint32_t id) {
            if (id == m_agentId)
                return true;
            CAgent* other = id < world.agentArray.size() ? world.agentArray[id] : nullptr;
            ASSERTMSG(id, "index");
            ASSERTMSG(other, "checkPtr");
            ASSERTMSG(!(other->m_flags & AGENT_FLAG_INVISIBLE), "!(checkPtr->m_flags & AGENT_FLAG_INVISIBLE)");
            // Read afresh for each neighbour, since StopAt further down may have ended the move;
            // the remaining ones are then skipped.
            float speed = std::sqrt(m_velocity[0] * m_velocity[0] + m_velocity[1] * m_velocity[1]);
            if (!(speed > 0) || !(m_flags & AGENT_FLAG_COLLIDE) || !(other->m_flags & AGENT_FLAG_COLLIDE))
                return true;
            AgentPoint o = other->GetPosition(t);
            double ox = o.x - pos.x;
            double oy = o.y - pos.y;
            double rx = other->m_velocity[0] - m_velocity[0];
            double ry = other->m_velocity[1] - m_velocity[1];
            double b = ox * rx + oy * ry;
            double s = ox * ox + oy * oy;
            // A positive b means the distance is growing. At zero distance there is no direction
            // to divide by.
            if ((b > 0 && !force) || s == 0)
                return true;
            double len = std::sqrt(s);
            // The cosine limit of 0.5 is a cone of 60 degrees either side of the heading: a
            // neighbour at 45 degrees (0.707) counts, one straight to the side (0) does not.
            if ((ox / len) * (m_velocity[0] / speed) + (oy / len) * (m_velocity[1] / speed) <= 0.5)
                return true;
            float distSq = CollisionDistSq(*other);
            if (distSq < s) {
                double time = TimeToContact(s, rx * rx + ry * ry, b, distSq);
                if (time != HUGE_VAL) {
                    uint32_t ms = EventMs(time);
                    if (!best || ms < best)
                        best = ms;
                }
                return true;
            }
            changed = true;
            // Touching the agent that was the goal of the move is arrival, not a collision, so the
            // move is reported as done.
            if (other->m_agentId == m_targetAgent) {
                PostAsync(AGENT_NOTIFY_MOVE_DONE, &m_moveToken, other);
                StopAt(pos);
                return true;
            }
            AgentPoint sidestep;
            // The order matters: SidestepPoint asserts that there is still a way to go, and a
            // detour is counted only when one is attempted. If any condition fails, the move ends
            // as stopped.
            if (!SamePosition(m_targetPoint, m_point) && m_detourCount++ < MAX_DETOURS &&
                SidestepPoint(pos, o.x, o.y, distSq, &sidestep)) {
                StartSegment(sidestep, true, false);
                ObstacleTest(t, m_point);
                UpdateCells(t);
                pos = m_point;
                // Times collected so far belong to the old velocity, and the bits being visited to
                // the old cells, so the scan starts over with the new segment.
                best = 0;
                rescan = true;
                return false;
            }
            PostAsync(AGENT_NOTIFY_MOVE_STOPPED, &m_moveToken);
            StopAt(pos);
            return true;
        });
    }
    m_timeRadiusEvent = best ? TimeAfter(t, best) : 0;
    return changed;
}

// The counterpart of ContactTest: agents time only their own contacts, so one that changes course
// has to warn those moving towards it. Their events are only brought forward here; one that is now
// too early is measured again when it comes due.
void CAgent::ApproachTest(uint32_t t, const AgentPoint& pos, bool, bool force) {
    AgContext* context = AgContextGet();
    AgWorld& world = context->world[m_world];
    if (!(m_flags & AGENT_FLAG_COLLIDE) || EmptyRect(m_cellRect[0]))
        return;
    // Link 1 is searched with the bumpable rectangle of this agent, which is empty while it is
    // invisible.
    world.grid.Query(&context->queryA, 1, m_cellRect[0]);
    ForEachBit(context->queryA, [&](uint32_t id) {
        if (id == m_agentId)
            return true;
        CAgent* other = id < world.agentArray.size() ? world.agentArray[id] : nullptr;
        ASSERTMSG(other, "checkPtr");
        // An invisible agent tests nobody, and nobody warns it.
        if ((other->m_flags & AGENT_FLAG_INVISIBLE) || !(other->m_flags & AGENT_FLAG_COLLIDE) ||
            (!other->m_velocity[0] && !other->m_velocity[1]))
            return true;
        AgentPoint o = other->GetPosition(t);
        double ox = pos.x - o.x;
        double oy = pos.y - o.y;
        double rx = m_velocity[0] - other->m_velocity[0];
        double ry = m_velocity[1] - other->m_velocity[1];
        double b = ox * rx + oy * ry;
        double s = ox * ox + oy * oy;
        if ((b > 0 && !force) || s == 0)
            return true;
        float distSq = other->CollisionDistSq(*this);
        // Circles that already overlap give 0, which EventMs turns into 1 ms, so the other agent's
        // own test deals with the contact at its next event.
        double time = distSq < s ? TimeToContact(s, rx * rx + ry * ry, b, distSq) : 0;
        bool earlier = other->m_timeRadiusEvent
                           ? time < static_cast<int32_t>(other->m_timeRadiusEvent - t) * 0.001
                           : time != HUGE_VAL;
        if (!earlier)
            return true;
        other->m_timeRadiusEvent = TimeAfter(t, EventMs(time));
        other->Reschedule(t);
        return true;
    });
}

// Moves the agent's times along when its clock is shifted; unsigned arithmetic lets a shift go
// backwards as well. Times of 0 stay 0, and a sum that lands on 0 becomes 1, so none and some are
// not mixed up. The queue's due time m_targetMs is not changed here.
void CAgent::ShiftTimes(uint32_t shift) {
    m_updateTime += shift;
    for (uint32_t* time : {&m_timeCellEvent, &m_timeObstacleEvent, &m_timeRadiusEvent, &m_timeStopMovement,
                           &m_timeStopRotation}) {
        if (*time)
            *time = *time + shift ? *time + shift : 1;
    }
}

// Handles whatever is due at the planned time, in a fixed order: end of segment, end of turn,
// cells, obstacle, contact, neighbours. A change in one step forces the later ones, since each
// builds on the course and cells the earlier ones leave.
void CAgent::OnTimer() {
    uint32_t t = m_targetMs;
    if ((m_flags & INTERNAL_FLAG_MOVEMENT_STALE) && m_world == WORLD_SYNC) {
        // The server changed the speed and sent no move order before the agent's next
        // event: the move goes on at the speed it had.
        LogMsgAnsi(2, "Agent %u: move speed changed without a move order", m_agentId);
        m_flags &= ~INTERNAL_FLAG_MOVEMENT_STALE;
    }
    ASSERTMSG(!(m_flags & INTERNAL_FLAG_MOVEMENT_STALE), "!(m_flags & INTERNAL_FLAG_MOVEMENT_STALE)");
    ASSERTMSG(IsLinked(), "IsLinked()");
    ASSERTMSG(t, "time");
    // Equality is enough because Reschedule plans stop times to the exact millisecond and wakes at
    // the earliest event, so a stop is not skipped.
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
        // Taken first, while the fields still describe the turn. A finite turn ends exactly on its
        // target without rounding error; an endless one keeps the angle it reached.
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
    // Rounded as in Reschedule: an event at 1000 is due from 1023 on, so waking at 1010 for
    // another reason leaves it planned.
    bool obstacleDue = m_timeObstacleEvent && static_cast<int32_t>(t - (m_timeObstacleEvent | 63)) >= 0;
    bool obstacle = obstacleDue || atStop || cells ? ObstacleTest(t, pos) : false;
    bool contactDue = m_timeRadiusEvent && static_cast<int32_t>(t - (m_timeRadiusEvent | 63)) >= 0;
    // After a mere change of cells the velocity is the same and the planned contact still holds,
    // so recalcAll is false and the scan just looks for an earlier one among the new neighbours.
    bool contact = contactDue || atStop || cells || obstacle
                       ? ContactTest(t, pos, contactDue || atStop || obstacle, false)
                       : false;
    if (atStop || cells || obstacle || contact)
        ApproachTest(t, pos, atStop || obstacle || contact, false);
    Reschedule(t);
}

// Wakes the agent at its earliest event. Stop times are exact; the tests are moved to the end of
// their 64 ms window, which gathers nearby ones into a single wake-up. Differences are taken from
// t, so the order also holds where the clock wraps.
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

// Takes the agent out of the world but does not free it: AgAgentFind still returns it until the
// destructor clears the slot. A second call does nothing.
void CAgent::Destroy() {
    if (m_flags & INTERNAL_FLAG_DESTROYING)
        return;
    // No client operation binds agents, so there are no bound sources to release.
    AgentPoint last = AgentPointIsValid(m_point) ? PositionAt(Now()) : AGENT_INVALID_POSITION;
    // Cleared before Teleport, which then empties the grid cells through UpdateCells while m_point
    // keeps the last position.
    m_flags &= ~INTERNAL_FLAG_IN_WORLD;
    Teleport(last);
    if (m_world == WORLD_SYNC)
        AgContextGet()->notifyQueue.Post(AGENT_NOTIFY_DESTROY, this, nullptr, 0);
    m_flags |= INTERNAL_FLAG_DESTROYING;
}

// Ids index the array directly; both an id beyond its end and an unused slot give null.
CAgent* AgAgentFind(uint32_t world, uint32_t agentId) {
    const std::vector<CAgent*>& array = AgContextGet()->world[world].agentArray;
    return agentId < array.size() ? array[agentId] : nullptr;
}

// Creates the same agent twice, once for each world, and succeeds only if the id is free in both.
// Id 0 is refused, since it stands for no agent, as in m_targetAgent.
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
        // Grows in blocks of 64: id 63 needs 64 slots, id 64 leads to 128.
        if (id >= array.size())
            array.resize((id / 64 + 1) * 64, nullptr);
        CAgent* agent = new CAgent(world, params);
        ASSERTMSG(!array[id], "!array[agent]");
        array[id] = agent;
        // The callback belongs to the id, not to a world's copy, so it is registered once. The
        // creation notice is posted before Place runs.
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
        // Stop times arrive on the server's clock; each world keeps them on its own.
        AgentCreateParams placed = params;
        // With the sync clock at 5000 and the async one at 4800 the shift is -200 in unsigned
        // arithmetic, so a stop at 6000 becomes 5800. For the sync world it is 0.
        uint32_t shift = context->world[world].timerQueue.GetTime() - context->world[WORLD_SYNC].timerQueue.GetTime();
        for (uint32_t* time : {&placed.timeStopMovement, &placed.timeStopRotation})
            if (*time)
                *time = *time + shift ? *time + shift : 1;
        agent->Place(placed);
    }
    return true;
}

void AgAgentDestroy(uint32_t agentId) {
    CAgent* sync = AgAgentFind(WORLD_SYNC, agentId);
    CAgent* async = AgAgentFind(WORLD_ASYNC, agentId);
    // Both copies must exist, otherwise neither is touched; the worlds keep matching sets of
    // agents.
    if (!sync || !async) {
        LogMsgAnsi(2, "AgentDestroy (agent %u): Agent not found", agentId);
        return;
    }
    sync->Destroy();
    async->Destroy();
}

// The agent channel: see AgMsg.h.
#include "Engine/Agent/AgMsg.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstApi.h"
#include "Engine/Agent/AgContext.h"

#include <bit>
#include <cmath>

namespace {

// Turns decoded agent messages into calls on an agent's sync and async records. HANDLERS ties each
// message id to a handler wrapped by OnMsg or OnAgent; OnAgent looks up both records first and
// delivers the notifications afterwards, while handlers under OnMsg do whatever lookup and
// delivery they need themselves. Handlers make their checks before their first change, so a
// refused message leaves the two worlds in step. Some changes go to the sync record alone: moves,
// move speed, and facing or rotation while the agent is tracked. The other direction is a send
// function, installed by AgMsgSetSendFunc and used by AgAgentSend.
AgMsgSendFunc s_send;

// Word 0 is the message id and word 1 the agent id, except in the two time messages, where word 1
// is the time. Indexes are not checked, so a handler must stay below its message's AG_MSG_WORDS
// entry. F reinterprets raw bits, so it can yield NaN or infinity and handlers have to test for
// them.
struct Msg {
    const uint32_t* w;
    uint32_t U(uint32_t i) const { return w[i]; }
    float F(uint32_t i) const { return std::bit_cast<float>(w[i]); }
    uint32_t Agent() const { return w[1]; }
};

// The one check of the channel: a message that breaks a limit the server keeps is logged
// once and dropped before anything changes.
bool Refused(const Msg& m, const char* problem) {
    LogMsgAnsi(2, "AgentMsg %u (agent %u): %s", m.U(0), m.Agent(), problem);
    return false;
}

void Dispatch() {
    AgContextGet()->notifyQueue.Dispatch();
}

// A record being destroyed can still be found until its destroy notification has been delivered,
// so it is treated here as already gone.
bool Live(const CAgent* agent) {
    return agent && !(agent->m_flags & INTERNAL_FLAG_DESTROYING);
}

// Both records of a live agent, or a refusal.
bool Find(const Msg& m, CAgent** sync, CAgent** async) {
    *sync = AgAgentFind(WORLD_SYNC, m.Agent());
    *async = AgAgentFind(WORLD_ASYNC, m.Agent());
    if (!Live(*sync) || !Live(*async))
        return Refused(m, "unknown agent");
    return true;
}

bool InBounds(float x, float y) {
    const AgWorldDims& d = AgContextGet()->worldDims;
    // The edges count as inside. The bounds start as all zeros, so until they are set only the
    // point (0, 0) passes.
    return std::isfinite(x) && std::isfinite(y) && x >= d.x0 && y >= d.y0 && x <= d.x1 && y <= d.y1;
}

// A point field pair checked against the world bounds.
bool Point(const Msg& m, uint32_t i, uint32_t plane, AgentPoint* point) {
    *point = {m.F(i), m.F(i + 1), plane, 0};
    if (!AgentPointIsValid(*point))
        return Refused(m, "message.position != AGENT_INVALID_POSITION");
    if (!InBounds(point->x, point->y))
        return Refused(m, "position outside the world bounds");
    return true;
}

bool Time(const Msg& m) {
    if (static_cast<int32_t>(m.U(1)) < 0)
        return Refused(m, "(int)message.time >= 0");
    AgContext* context = AgContextGet();
    context->world[WORLD_SYNC].timerQueue.Advance(m.U(1));
    // Drift is how far the sync clock is ahead of the async one. The difference is taken unsigned
    // and then read as signed, so it also holds across a wrap of the clock.
    context->drift = static_cast<int32_t>(context->world[WORLD_SYNC].timerQueue.GetTime() -
                                          context->world[WORLD_ASYNC].timerQueue.GetTime());
    context->sinceTimeMsg = 0;
    if (context->drift < -10000) {
        context->world[WORLD_ASYNC].timerQueue.Advance(0x7FFFFFFF);
        context->drift = 0;
    } else if (context->drift > 1000) {
        // A large lag is made up at once: sync 5000 and async 3500 give 1500, so the async queue
        // advances by 1500 and no drift is left. With async at 4700 the drift of 300 is only
        // stored.
        context->world[WORLD_ASYNC].timerQueue.Advance(static_cast<uint32_t>(context->drift));
        context->drift = 0;
    }
    Dispatch();
    return true;
}

bool TimeReset(const Msg& m) {
    AgContext* context = AgContextGet();
    if (!context->notifyQueue.IsEmpty()) {
        // A clear-all of the server's just before leaves its destroy notifications queued:
        // they belong to the old clock, so they go out first.
        LogMsgAnsi(2, "AgentMsg %u: notifications still queued at the clock reset, delivered first", m.U(0));
        Dispatch();
    }
    // Both clocks are about to get the same time, so no drift remains.
    context->drift = 0;
    context->sinceTimeMsg = 0;
    for (uint32_t world : {WORLD_ASYNC, WORLD_SYNC}) {
        // Agents still alive keep their times on the clock their queued events move with.
        uint32_t shift = m.U(1) - context->world[world].timerQueue.GetTime();
        // The shift must be worked out before SetTime replaces the old time. It is modular, so the
        // clock may also go back: from 5000 to 100 it is 4294962396, which acts as -4900. Unused
        // ids are null in the array.
        for (CAgent* agent : context->world[world].agentArray)
            if (agent)
                agent->ShiftTimes(shift);
        context->world[world].timerQueue.SetTime(m.U(1));
    }
    return true;
}

bool Create(const Msg& m) {
    AgContext* context = AgContextGet();
    uint32_t id = m.Agent();
    if (!id || !ConstCapAllows(CONST_CAP_AGENT, id))
        return Refused(m, "agent id out of range");
    if (AgAgentFind(WORLD_SYNC, id) || AgAgentFind(WORLD_ASYNC, id))
        return Refused(m, "agent already exists");
    uint32_t def = m.U(3);
    // Definition 0 counts as unregistered. The range test has to come before def is used as an
    // index.
    if (!def || def >= AGENT_MAX_DEF_COUNT || !context->def[def].classFactoryFunc)
        return Refused(m, "agentDef not registered");
    if (AgentClassCheckFunc check = context->def[def].classCheckFunc) {
        if (const char* problem = check(m.U(2)))
            return Refused(m, problem);
    }
    AgentCreateParams p{};
    p.agentId = id;
    p.agentClass = m.U(2);
    p.agentDef = def;
    p.flags = m.U(4);
    if (!Point(m, 5, m.U(7), &p.point))
        return false;
    p.facing[0] = m.F(8);
    p.facing[1] = m.F(9);
    p.facingMode = m.U(10);
    p.maxSpeed = m.F(11);
    p.moveSpeed = m.F(12);
    p.boundingRadius = m.F(13);
    p.teamToken = m.U(14);
    p.teamRadius = m.F(15);
    p.timeStopMovement = m.U(16);
    p.timeStopRotation = m.U(17);
    p.updateTime = m.U(18);
    // A record created without a stop time keeps these invalid points; only the moving case below
    // fills them in.
    p.targetPoint = p.segmentPoint = AGENT_INVALID_POSITION;
    if (!std::isfinite(p.facing[0]) || !std::isfinite(p.facing[1]))
        return Refused(m, "facing not finite");
    // The negated comparisons also refuse NaN, which a plain speed < 0 would let through.
    if (!(p.maxSpeed >= 0) || !std::isfinite(p.maxSpeed) || !(p.moveSpeed >= 0) || !(p.moveSpeed <= 1))
        return Refused(m, "speed out of range");
    if (!(p.boundingRadius >= 0) || !std::isfinite(p.boundingRadius))
        return Refused(m, "bounding radius out of range");
    if (!(p.teamRadius <= p.boundingRadius))
        return Refused(m, "m_teamRadius <= m_boundingRadius");
    uint32_t sync = context->world[WORLD_SYNC].timerQueue.GetTime();
    // A time already past would leave the record between events it can never reach.
    if (p.timeStopMovement && static_cast<int32_t>(p.timeStopMovement - sync) < 0)
        return Refused(m, "stop time in the past");
    if (p.timeStopRotation && static_cast<int32_t>(p.timeStopRotation - sync) < 0)
        return Refused(m, "rotation stop time in the past");
    // Positions are taken forward from the update time, never back from the future.
    if (p.timeStopMovement && static_cast<int32_t>(p.updateTime - sync) > 0)
        return Refused(m, "update time ahead of the server clock");
    // A nonzero stop time marks a record created in mid-move, and only then are words 19 to 28
    // read. Word 28 is the last of the 29 in this message.
    if (p.timeStopMovement) {
        p.detourCount = m.U(19);
        p.velocity[0] = m.F(20);
        p.velocity[1] = m.F(21);
        if (!std::isfinite(p.velocity[0]) || !std::isfinite(p.velocity[1]))
            return Refused(m, "velocity not finite");
        if (!Point(m, 22, m.U(24), &p.targetPoint) || !Point(m, 26, m.U(28), &p.segmentPoint))
            return false;
        p.targetAgent = m.U(25);
    }
    if (!AgAgentCreate(p))
        return false;
    // A successful creation must have left a record in both worlds, since later messages are
    // refused unless both are found.
    for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC})
        ASSERTMSG(AgAgentFind(world, id)->m_flags & INTERNAL_FLAG_IN_WORLD, "ptr->IsInWorld()");
    Dispatch();
    return true;
}

// Every handler reports success to the connection, refused or not: a refusal is the
// client's answer to a server beyond its limits, not a broken stream.
using MsgOp = bool (*)(const Msg& m);

// The handler is a template argument, so each one gets its own plain function with the signature
// the table needs. Its result is dropped.
template <MsgOp op>
bool OnMsg(const void* record, void*) {
    op(Msg{static_cast<const uint32_t*>(record)});
    return true;
}

// The messages about one agent: the record is decoded, both of the agent's records are
// found (or the message refused), the change applied and, unless it was refused, the
// notifications delivered. An operation returns false when it refuses the message.
using AgentOp = bool (*)(const Msg& m, CAgent* sync, CAgent* async);

template <AgentOp op>
bool OnAgent(const void* record, void*) {
    Msg m{static_cast<const uint32_t*>(record)};
    CAgent *sync, *async;
    // The order matters: Find fills both pointers, and the operation runs only if it succeeded.
    if (Find(m, &sync, &async) && op(m, sync, async))
        Dispatch();
    return true;
}

// While an agent is tracked, facing and rotation messages leave its async record alone and change
// just the sync one.
bool Tracked(uint32_t agentId) {
    return AgContextGet()->tracker.IsTracked(agentId);
}

// The notification queue deletes both records after delivering the destroy event, so neither
// pointer may be used once OnAgent has dispatched.
bool Destroy(const Msg&, CAgent* sync, CAgent* async) {
    sync->Destroy();
    async->Destroy();
    return true;
}

// Runs under OnMsg because agent 0 is valid here and means all agents. That branch returns without
// dispatching, so what it queued waits for a later dispatch or for TimeReset. An unknown agent is
// ignored without a log line.
bool Notify(const Msg& m) {
    if (!m.Agent()) {
        AgentClearAll(0);
        return true;
    }
    CAgent* sync = AgAgentFind(WORLD_SYNC, m.Agent());
    if (!Live(sync))
        return true;
    AgContextGet()->notifyQueue.Post(AGENT_NOTIFY_MESSAGE, sync, sync, m.U(2));
    Dispatch();
    return true;
}

bool PositionCheck(const Msg& m, CAgent* sync, CAgent*) {
    // XORs the raw bits of position, plane and velocity, so the match must be exact: a single
    // differing bit shows, and so does 0.0 against -0.0.
    uint32_t c = std::bit_cast<uint32_t>(sync->m_point.x) ^ std::bit_cast<uint32_t>(sync->m_point.y) ^
                 sync->m_point.plane ^ std::bit_cast<uint32_t>(sync->m_velocity[0]) ^
                 std::bit_cast<uint32_t>(sync->m_velocity[1]);
    // A nonzero pathMismatch silences the report.
    if (c != m.U(2) && !AgContextGet()->pathMismatch)
        LogMsgAnsi(2, "Agent %u position out of sync with server", m.Agent());
    return false;  // nothing changed: no dispatch
}

bool SetClass(const Msg& m, CAgent* sync, CAgent* async) {
    sync->SetClass(m.U(2));
    async->SetClass(m.U(2));
    return true;
}

bool SetFacing(const Msg& m, CAgent* sync, CAgent* async) {
    float dir[2] = {m.F(2), m.F(3)};
    if (!std::isfinite(dir[0]) || !std::isfinite(dir[1]))
        return Refused(m, "direction not finite");
    sync->SetFacing(dir, m.U(4));
    if (!Tracked(m.Agent()))
        async->SetFacing(dir, m.U(4));
    return true;
}

bool SetFlags(const Msg& m, CAgent* sync, CAgent* async) {
    // Both records are tested before either is changed, so a refusal cannot leave the flags set in
    // one world only. The XOR picks out the bits that would change.
    for (CAgent* agent : {sync, async}) {
        // Visibility changes by a teleport in place, which a moving record cannot make.
        if (((agent->m_flags ^ m.U(2)) & AGENT_FLAG_INVISIBLE) && agent->IsMoving())
            return Refused(m, "visibility changed while moving");
    }
    sync->SetFlags(m.U(2));
    async->SetFlags(m.U(2));
    return true;
}

bool SetMaxSpeed(const Msg& m, CAgent* sync, CAgent* async) {
    float speed = m.F(2);
    if (!(speed >= 0) || !std::isfinite(speed))
        return Refused(m, "maxSpeed >= 0");
    sync->SetMaxSpeed(speed);
    async->SetMaxSpeed(speed);
    return true;
}

bool Stop(const Msg&, CAgent* sync, CAgent* async) {
    sync->Stop();
    async->Stop();
    return true;
}

bool Move(const Msg& m, CAgent* sync, CAgent*) {
    AgentPoint target;
    if (!Point(m, 2, m.U(4), &target))
        return false;
    // Word 6 exists only in the move-to-agent message. A plain move has six words, 0 to 5, so
    // reading it there would run past the record.
    sync->MoveTo(target, m.U(0) == SRV_MSG_AGENT_MOVE_TO_AGENT ? m.U(6) : 0, m.U(5));
    return true;
}

bool SetMoveSpeed(const Msg& m, CAgent* sync, CAgent*) {
    float speed = m.F(2);
    if (!(speed >= AGENT_MIN_MOVE_SPEED && speed <= AGENT_MAX_MOVE_SPEED))
        return Refused(m, "moveSpeed out of range");
    // Bits outside the mask are refused, not stripped.
    if (m.U(3) & ~AGENT_FACING_MASK)
        return Refused(m, "!(facing & ~AGENT_FACING_MASK)");
    sync->SetMoveSpeed(speed, m.U(3));
    return true;
}

bool Teleport(const Msg& m, CAgent* sync, CAgent* async) {
    AgentPoint point;
    if (!Point(m, 2, m.U(4), &point))
        return false;
    // Tracking is released only after the point has passed its checks, so a refused teleport
    // leaves it in place, and before either record moves.
    AgentTrackRelease(m.Agent());
    sync->Teleport(point);
    async->Teleport(point);
    return true;
}

bool StopRotation(const Msg& m, CAgent* sync, CAgent* async) {
    sync->StopRotation();
    if (!Tracked(m.Agent()))
        async->StopRotation();
    return true;
}

bool Rotate(const Msg& m, CAgent* sync, CAgent* async) {
    float angle = m.F(2);
    float rate = m.F(3);
    if (!(rate > 0) || !std::isfinite(rate))
        return Refused(m, "rotationRate > 0");
    // Only NaN is refused for the angle; an infinite one is passed on to RotateTo. The rate must
    // be finite and above zero.
    if (std::isnan(angle))
        return Refused(m, "targetAngle not a number");
    sync->RotateTo(angle, rate);
    if (!Tracked(m.Agent()))
        async->RotateTo(angle, rate);
    return true;
}

bool SetTeam(const Msg& m, CAgent* sync, CAgent* async) {
    sync->SetTeamToken(m.U(2));
    async->SetTeamToken(m.U(2));
    return true;
}

// One row per id, in id order. A message about a single existing agent belongs under OnAgent; one
// that may come without such an agent needs OnMsg.
constexpr AgMsgHandler HANDLERS[] = {
    {SRV_MSG_AGENT_TIME, OnMsg<Time>},
    {SRV_MSG_AGENT_TIME_RESET, OnMsg<TimeReset>},
    {SRV_MSG_AGENT_CREATE, OnMsg<Create>},
    {SRV_MSG_AGENT_DESTROY, OnAgent<Destroy>},
    {SRV_MSG_AGENT_NOTIFY, OnMsg<Notify>},
    {SRV_MSG_AGENT_POSITION_CHECK, OnAgent<PositionCheck>},
    {SRV_MSG_AGENT_CLASS, OnAgent<SetClass>},
    {SRV_MSG_AGENT_FACING, OnAgent<SetFacing>},
    {SRV_MSG_AGENT_FLAGS, OnAgent<SetFlags>},
    {SRV_MSG_AGENT_MAX_SPEED, OnAgent<SetMaxSpeed>},
    {SRV_MSG_AGENT_STOP, OnAgent<Stop>},
    {SRV_MSG_AGENT_MOVE, OnAgent<Move>},
    {SRV_MSG_AGENT_MOVE_TO_AGENT, OnAgent<Move>},
    {SRV_MSG_AGENT_MOVE_SPEED, OnAgent<SetMoveSpeed>},
    {SRV_MSG_AGENT_TELEPORT, OnAgent<Teleport>},
    {SRV_MSG_AGENT_ROTATE_STOP, OnAgent<StopRotation>},
    {SRV_MSG_AGENT_ROTATE, OnAgent<Rotate>},
    {SRV_MSG_AGENT_TEAM, OnAgent<SetTeam>},
};
// 47 - 30 + 1 = 18 rows in each table. These asserts compare counts, not order, and AG_MSG_WORDS
// is indexed by id, so a new message needs its entry at the matching place.
static_assert(sizeof(HANDLERS) / sizeof(HANDLERS[0]) == SRV_MSG_AGENT_LAST - SRV_MSG_AGENT_TIME + 1);
static_assert(sizeof(AG_MSG_WORDS) / sizeof(AG_MSG_WORDS[0]) == SRV_MSG_AGENT_LAST - SRV_MSG_AGENT_TIME + 1);

}  // namespace

const AgMsgHandler* AgMsgGetHandlers(uint32_t* count) {
    *count = sizeof(HANDLERS) / sizeof(HANDLERS[0]);
    return HANDLERS;
}

void AgMsgSetSendFunc(AgMsgSendFunc send) {
    s_send = send;
}

// The id is the whole record, four bytes. Without a connection or a send function nothing is sent
// and the caller is not told.
void AgAgentSend(uint32_t msgId) {
    MsgConnection* conn = AgentGetConnection();
    if (conn && s_send)
        s_send(conn, sizeof(msgId), &msgId);
}

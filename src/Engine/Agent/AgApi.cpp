// The agent module's context and public operations: see AgApi.h.
#include "Engine/Agent/AgApi.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Agent/AgContext.h"

#include <cmath>

namespace {

constexpr float PI_F = 3.1415927f;
// The limits are PI/100 and 20 PI radians per second, so the slowest full turn takes 200 seconds
// and the fastest rate makes ten turns a second.
constexpr float ROTATION_RATE_MIN = 0.03141593f;
constexpr float ROTATION_RATE_MAX = 62.831856f;

// The game connection is set by its own thread's context (the connection's), so the module
// keeps it for the process rather than in a property context.
MsgConnection* s_connection;

void DispatchNotifications() {
    AgContextGet()->notifyQueue.Dispatch();
}

void* AgContextCreate() {
    auto* context = new AgContext;
    // Both worlds' timer queues get the same callback, so either clock drains the one notify queue
    // they share.
    for (AgWorld& world : context->world)
        world.timerQueue.m_dispatch = DispatchNotifications;
    return context;
}

void AgContextDestroy(void* value) {
    auto* context = static_cast<AgContext*>(value);
    // Records still alive when the context goes are deleted without notifications; the
    // destructors find the context through the slot, which still holds it.
    for (AgWorld& world : context->world) {
        // Slots are indexed by agent id, so ids without a record leave null entries to skip.
        for (CAgent* agent : world.agentArray) {
            if (!agent)
                continue;
            // Destroy() is bypassed because it would post a notification. The flags are put by
            // hand into the state of a record that has already left its world, which is what the
            // destructor expects.
            agent->m_flags = (agent->m_flags | INTERNAL_FLAG_DESTROYING) & ~INTERNAL_FLAG_IN_WORLD;
            delete agent;
        }
    }
    delete context;
}

bool RegisterAgentSlot() {
    PropRegisterDestroy(PROP_ID_AGENT, AgContextDestroy);
    return true;
}

// The variable exists for its initializer, which registers the destroy callback during static
// initialization.
[[maybe_unused]] const bool s_slotRegistered = RegisterAgentSlot();

// Strict lookup in the predicted world: an id out of range or an empty slot is fatal. A record
// already marked as being destroyed is still returned; AgentValidate is the call that tells the
// two apart.
CAgent* Get(uint32_t agentId) {
    const std::vector<CAgent*>& array = AgContextGet()->world[WORLD_ASYNC].agentArray;
    ASSERTMSG(agentId < array.size(), "index < m_count");
    CAgent* agent = array[agentId];
    ASSERTMSG(agent, "ptr");
    return agent;
}

void CheckBounds(const AgentPoint& pos) {
    const AgWorldDims& dims = AgContextGet()->worldDims;
    ASSERTMSG(pos.x >= dims.x0, "pos.x >= worldDims.x0");
    ASSERTMSG(pos.y >= dims.y0, "pos.y >= worldDims.y0");
    ASSERTMSG(pos.x <= dims.x1, "pos.x <= worldDims.x1");
    ASSERTMSG(pos.y <= dims.y1, "pos.y <= worldDims.y1");
}

int8_t CellCoord(float value) {
    // Floor comes before the truncation so that negative coordinates round down: a value just
    // below 0 lands in cell -1, where truncation alone would put it in cell 0. Results beyond
    // -128..127 saturate.
    return MathTruncSaturate<int8_t>(std::floor(static_cast<double>(value) / CELL_SIZE));
}

}  // namespace

AgContext* AgContextGet() {
    // The context is created on first use and stored in the slot, so callers never see null and
    // need no separate start-up call.
    auto* context = static_cast<AgContext*>(PropGet(PROP_ID_AGENT));
    if (!context) {
        context = static_cast<AgContext*>(AgContextCreate());
        PropSet(PROP_ID_AGENT, context);
    }
    return context;
}

void AgentUpdate(uint32_t elapsedMs) {
    // The signed view catches a clock difference that went backwards: -1 arrives as 0xFFFFFFFF.
    ASSERTMSG(static_cast<int32_t>(elapsedMs) >= 0, "(int)elapsedMs >= 0");
    AgContext* context = AgContextGet();
    // Rate receives the address and may change the elapsed time, so Advance must use the value
    // left afterwards. Only the WORLD_ASYNC queue is advanced here.
    context->tracker.Rate(&elapsedMs);
    context->tracker.Reconcile();
    context->world[WORLD_ASYNC].timerQueue.Advance(elapsedMs);
}

void AgentClearAll(uint32_t advance) {
    AgContext* context = AgContextGet();
    if (advance)
        AgentUpdate(0);
    // A counter rather than a flag, so a nested clear does not end the outer one's clearing state.
    ++context->apiClearing;
    for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC}) {
        std::vector<CAgent*>& array = context->world[world].agentArray;
        // Walks from the highest id down to 1 and leaves out slot 0, which means no agent: size 4
        // visits 3, 2, 1, while sizes 0 and 1 visit nothing.
        for (size_t id = array.size(); id-- > 1;) {
            CAgent* agent = array[id];
            if (agent && !(agent->m_flags & INTERNAL_FLAG_DESTROYING))
                agent->Destroy();
        }
    }
    // The loop has only begun the destruction; this update delivers the notifications that delete
    // the records, while apiClearing is still raised.
    if (advance)
        AgentUpdate(0);
    ASSERTMSG(context->apiClearing, "context->apiClearing");
    --context->apiClearing;
}

void AgentRegisterDef(uint32_t agentDef, AgentClassFactoryFunc classFactoryFunc) {
    ASSERTMSG(agentDef, "agentDef");
    ASSERTMSG(agentDef < AGENT_MAX_DEF_COUNT, "agentDef < AGENT_MAX_DEF_COUNT");
    // Registering again replaces the factory but leaves classCheckFunc alone, so the two
    // registrations can come in either order.
    AgDef& def = AgContextGet()->def[agentDef];
    def.classFactoryFunc = classFactoryFunc;
    def.extraDistance = 56.0f;
}

void AgentRegisterClassCheck(uint32_t agentDef, AgentClassCheckFunc classCheckFunc) {
    ASSERTMSG(agentDef && agentDef < AGENT_MAX_DEF_COUNT, "agentDef < AGENT_MAX_DEF_COUNT");
    AgContextGet()->def[agentDef].classCheckFunc = classCheckFunc;
}

void AgentSetPathMismatch() {
    AgContextGet()->pathMismatch = 1;
}

float* AgentGetFacing(float dir[2], uint32_t agentId) {
    CAgent* agent = Get(agentId);
    // During a rotation the facing is a function of time, so it is computed from the angle at the
    // predicted clock: angle 0 gives (1, 0), PI/2 gives (0, 1).
    if (agent->IsRotating()) {
        float a = agent->AngleAt(AgContextGet()->world[WORLD_ASYNC].timerQueue.GetTime());
        dir[0] = std::cos(a);
        dir[1] = std::sin(a);
    } else {
        dir[0] = agent->m_facing[0];
        dir[1] = agent->m_facing[1];
    }
    return dir;
}

bool AgentGetDefData(uint32_t agentId, uint32_t& agentDef, void*& clientObject) {
    // Uses the tolerant lookup, so an unknown id is an ordinary false. Both outputs are written on
    // either path.
    CAgent* agent = AgAgentFind(WORLD_SYNC, agentId);
    if (!agent) {
        agentDef = 0;
        clientObject = nullptr;
        return false;
    }
    agentDef = agent->m_agentDef;
    clientObject = AgContextGet()->notifyQueue.Param(agentId);
    return true;
}

AgentPoint* AgentGetPosition(AgentPoint* point, uint32_t agentId) {
    CAgent* agent = Get(agentId);
    *point = agent->GetPosition(AgContextGet()->world[WORLD_ASYNC].timerQueue.GetTime());
    CheckBounds(*point);
    return point;
}

float* AgentGetPoint(float xy[2], uint32_t agentId) {
    AgentPoint point;
    AgentGetPosition(&point, agentId);
    xy[0] = point.x;
    xy[1] = point.y;
    return xy;
}

uint32_t AgentGetTeamToken(uint32_t agentId) {
    return Get(agentId)->m_teamToken;
}

void AgentGetVelocity(float v[2], uint32_t agentId) {
    CAgent* agent = Get(agentId);
    // Velocity is constant between events, so the stored value needs no clock.
    v[0] = agent->m_velocity[0];
    v[1] = agent->m_velocity[1];
}

void AgentStop(uint32_t agentId, uint32_t moveToken) {
    CAgent* agent = Get(agentId);
    // The token is stored before Stop so that the notification it leads to carries this order's
    // token and not the previous one.
    agent->m_moveToken = moveToken;
    agent->Stop();
}

void AgentStopRotation(uint32_t agentId, uint32_t rotateToken) {
    CAgent* agent = Get(agentId);
    agent->m_rotateToken = rotateToken;
    agent->StopRotation();
}

void AgentSetFacing(uint32_t agentId, const float dir[2], uint32_t facingMode) {
    ASSERTMSG(!(facingMode & ~AGENT_FACING_MASK), "!(facing & ~AGENT_FACING_MASK)");
    CAgent* agent = Get(agentId);
    AgContextGet()->tracker.MarkControlled(agentId);
    agent->SetFacing(dir, facingMode);
}

void AgentMoveTo(uint32_t agentId, const AgentPoint& target, float moveSpeed, uint32_t facingMode,
                 uint32_t moveToken) {
    CAgent* agent = Get(agentId);
    ASSERTMSG(AgentPointIsValid(target), "targetPoint.position != AGENT_INVALID_POSITION");
    ASSERTMSG(moveSpeed >= AGENT_MIN_MOVE_SPEED, "moveSpeed >= AGENT_MIN_MOVE_SPEED");
    ASSERTMSG(moveSpeed <= AGENT_MAX_MOVE_SPEED, "moveSpeed <= AGENT_MAX_MOVE_SPEED");
    CheckBounds(target);
    AgContextGet()->tracker.MarkControlled(agentId);
    // Speed and facing mode are applied only when one of them differs. Bits above the mask are
    // dropped here, so 0x13 acts as 3, whereas AgentSetFacing treats them as fatal.
    if (agent->m_moveSpeed != moveSpeed || agent->m_facingMode != (facingMode & AGENT_FACING_MASK))
        agent->SetMoveSpeed(moveSpeed, facingMode & AGENT_FACING_MASK);
    agent->m_moveToken = moveToken;
    agent->MoveTo(target, 0, ~uint32_t{0});
}

void AgentRotateTo(uint32_t agentId, float targetAngle, float rotationRate, uint32_t rotateToken) {
    CAgent* agent = Get(agentId);
    // An infinite angle or an infinite rate waives the angle range check.
    bool infinity = std::isinf(targetAngle) || std::isinf(rotationRate);
    ASSERTMSG(infinity || (targetAngle >= -PI_F), "infinity || (targetAngle >= -PI)");
    ASSERTMSG(infinity || (targetAngle <= PI_F), "infinity || (targetAngle <= PI)");
    ASSERTMSG(rotationRate > 0, "rotationRate > 0");
    // Out-of-range rates are clamped, not refused: 0.001 becomes about 0.0314 and infinity becomes
    // about 62.83.
    rotationRate = std::fmin(std::fmax(rotationRate, ROTATION_RATE_MIN), ROTATION_RATE_MAX);
    agent->m_rotateToken = rotateToken;
    agent->RotateTo(targetAngle, rotationRate);
}

bool AgentValidate(uint32_t agentId) {
    CAgent* agent = AgAgentFind(WORLD_ASYNC, agentId);
    return agent && !(agent->m_flags & INTERNAL_FLAG_DESTROYING);
}

void AgentSetWorldBounds(float x0, float y0, float x1, float y1) {
    AgContext* context = AgContextGet();
    context->worldDims = {x0 - 1024, y0 - 1024, x1 + 1024, y1 + 1024};
    const AgWorldDims& d = context->worldDims;
    // The cast to uint8_t keeps a negative cell inside its own byte; sign extension would
    // overwrite the other three fields when they are combined.
    auto cx0 = static_cast<uint8_t>(CellCoord(d.x0));
    auto cy0 = static_cast<uint8_t>(CellCoord(d.y0));
    // The upper corner is one cell further. Adding in double and saturating keeps 127 at 127
    // instead of wrapping to -128.
    auto cx1 = static_cast<uint8_t>(MathTruncSaturate<int8_t>(CellCoord(d.x1) + 1.0));
    auto cy1 = static_cast<uint8_t>(MathTruncSaturate<int8_t>(CellCoord(d.y1) + 1.0));
    // One byte per edge, lowest first: cells -2, -3, 5, 6 pack to 0x0605FDFE.
    uint32_t packed = cx0 | uint32_t{cy0} << 8 | uint32_t{cx1} << 16 | uint32_t{cy1} << 24;
    for (AgWorld& world : context->world)
        world.grid.SetDims(packed);
}

void AgentTrackRelease(uint32_t agentId) {
    AgContextGet()->tracker.Release(agentId);
}

void AgentSyncWorlds() {
    AgContextGet()->tracker.SyncWorlds();
}

uint32_t AgentGetTime() {
    // Positions and facings are read at the WORLD_ASYNC clock, so this time is not interchangeable
    // with theirs.
    return AgContextGet()->world[WORLD_SYNC].timerQueue.GetTime();
}

void AgentSetConnection(MsgConnection* msgConn) {
    s_connection = msgConn;
}

MsgConnection* AgentGetConnection() {
    return s_connection;
}

void AgTimerSet(CAgTimerNode* node, uint32_t targetMs) {
    // The target is written first because the queue orders its nodes by it. A linked node is
    // re-sorted in the queue that already holds it, whichever world that is; WORLD_SYNC is chosen
    // only for an unlinked node.
    node->m_targetMs = targetMs;
    if (node->IsLinked())
        node->m_queue->Resort(node);
    else
        AgContextGet()->world[WORLD_SYNC].timerQueue.InsertChecked(node);
}

void AgTimerSetAsync(CAgTimerNode* node, uint32_t targetMs) {
    // Differs from AgTimerSet only in the queue an unlinked node joins; a node already queued in
    // WORLD_SYNC stays there.
    node->m_targetMs = targetMs;
    if (node->IsLinked())
        node->m_queue->Resort(node);
    else
        AgContextGet()->world[WORLD_ASYNC].timerQueue.InsertChecked(node);
}


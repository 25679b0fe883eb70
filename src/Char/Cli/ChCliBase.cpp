/*
 * Turns agent notifications into the state of character objects and steers the one the player
 * controls. ChCliBaseNotify routes notifications to an object and deletes it on destruction. Walk
 * and MoveToPoint plan a path, start its first leg under a new move token and store the rest;
 * OnMoveDone starts the next leg when that token comes back. The wanted facing waits in m_facing
 * until a delayed timer applies it through UpdateFacing, once the character stands and no turn
 * input is held. Both timer purposes share one queue node, so a change to the pending bits or
 * targets must be followed by Rearm.
 */
#include "Char/Cli/ChCliBase.h"

#include "AgentView/AvApi.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Char/CharData.h"
#include "Char/CharMsg.h"
#include "Char/Cli/ChCliRoster.h"
#include "Char/Cli/ChCliSorted.h"
#include "Char/Cli/ChCliContext.h"
#include "Engine/Agent/AgAgent.h"
#include "Engine/Agent/AgQuery.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

constexpr float TURN_RATE = 2.0943952f;  // radians per second at full rate (a third of a turn)
constexpr float PI_F = 3.14159265f;
// Bit i of the timer flags belongs to m_timerTarget[i]; Arm and Rearm both rely on this pairing.
constexpr uint32_t TIMER_FACING = 0x1;
constexpr uint32_t TIMER_POLL = 0x2;
constexpr uint32_t FACING_DELAY_MS = 250;
constexpr uint32_t POLL_DELAY_MS = 100;
constexpr uint32_t POLL_LINGER_MS = 2000;

bool IsMoving(uint32_t agentId) {
    float v[2];
    AgentGetVelocity(v, agentId);
    return v[0] != 0 || v[1] != 0;
}

// Drops leading points within one unit of the start on its plane; the count left.
uint32_t DropNearPoints(const AgentPoint& from, AgentPoint* points, uint32_t count) {
    uint32_t first = 0;
    // A point on another plane ends the skipping even when it is close by, so a change of plane
    // stays in the path.
    while (first < count && points[first].plane == from.plane &&
           AgMapGetOps().getPathDistance(from, points[first], 1.0f, true) <= 1.0f)
        ++first;
    std::copy(points + first, points + count, points);
    return count - first;
}

// The cosine between the leg from p to q and a unit direction.
float LegAlong(const AgentPoint& p, const AgentPoint& q, const float dir[2]) {
    float dx = q.x - p.x, dy = q.y - p.y;
    float len = std::sqrt(dx * dx + dy * dy);
    // A leg of no length counts as fully aligned, which avoids a division by zero and leaves the
    // speed unreduced.
    if (len == 0)
        return 1.0f;
    return dx / len * dir[0] + dy / len * dir[1];
}

// The team token of an agent being destroyed: its predicted record may already be gone.
uint32_t ServerTeamToken(uint32_t agentId) {
    const CAgent* agent = AgAgentFind(WORLD_SYNC, agentId);
    return agent ? agent->m_teamToken : 0;
}

void ChCliBaseNotify(const AgentNotify* notify) {
    auto* targetChar = static_cast<ChCliBase*>(notify->targetParam);
    ASSERTMSG(targetChar, "targetChar");
    // On creation the agent id is not compared; for other codes the notification must concern this
    // object's own agent.
    ASSERTMSG(notify->code == NOTIFY_CREATE || notify->targetAgent == targetChar->m_agent,
              "(notify.code == notify.NOTIFY_CREATE) || (notify.targetAgent == targetChar->m_agent)");
    ChCliContext* context = ChCliContextGet();
    switch (notify->code) {
        case NOTIFY_CREATE:
            AgentGetFacing(targetChar->m_facing, targetChar->m_agent);
            // The player number is the class without its base, so 0x30000005 is player 5. Number 0
            // means that no controlled player is known yet, hence the extra test.
            if (targetChar->IsPlayer() && targetChar->m_class - CHAR_CLASS_PLAYER_BASE == context->playerControlledId &&
                context->playerControlledId != 0) {
                targetChar->m_flags |= CHAR_BASE_FLAG_CONTROLLED;
                context->playerControlledChar = targetChar;
                if (context->playerTeamToken != AgentGetTeamToken(targetChar->m_agent))
                    LogMsgAnsi(2, "ChCliBase (agent %u): context->playerTeamToken == AgentGetTeamToken(m_agent)",
                               targetChar->m_agent);
            }
            if (!targetChar->IsPlayer()) {
                // The class record first: the view's allegiance reads its flags.
                targetChar->TakeClassFlags();
                AvCreateCharView(targetChar->m_agent, targetChar->m_class);
            } else {
                AvCreatePlayerView(targetChar->m_agent, targetChar->m_class,
                                   targetChar->m_class - CHAR_CLASS_PLAYER_BASE);
            }
            break;
        case AGENT_NOTIFY_DESTROY:
            // The context's pointer must go before the delete below, or it would dangle.
            // ForgetRecord and the view calls also need the object's fields, so the delete comes
            // last.
            if (context->playerControlledChar == targetChar) {
                context->sentPosition = AGENT_INVALID_POSITION;
                context->playerControlledChar = nullptr;
            }
            targetChar->ForgetRecord();
            if (targetChar->IsPlayer() && ServerTeamToken(targetChar->m_agent) != context->playerTeamToken)
                AvForgetCharData(targetChar->m_agent);
            AvCharRelease(targetChar->m_agent);
            delete targetChar;
            break;
        case AGENT_NOTIFY_MESSAGE:
            targetChar->Declare(notify->value);
            break;
        case AGENT_NOTIFY_TEAM:
            AvCharSetRelation(targetChar->m_agent, CharCliAgentGetRelation(targetChar->m_agent));
            break;
        case AGENT_NOTIFY_MOVE_STOPPED:
            targetChar->OnMoveStopped();
            break;
        case AGENT_NOTIFY_MOVE_DONE:
            targetChar->OnMoveDone(notify->value);
            break;
        default:
            break;
    }
}

}  // namespace

void ChCliBaseTimer::OnTimer() {
    m_owner->OnTimer();
}

ChCliBase::ChCliBase(uint32_t agentId, uint32_t agentClass)
    : m_agent(agentId), m_class(agentClass), m_timer(new ChCliBaseTimer(this)) {
    ClearPath();
    ChCliContext* context = ChCliContextGet();
    // An agent id beyond the pool table leaves the status at 0, which reads as alive and mobile.
    if (agentId < context->agentPools.Count())
        m_status = context->agentPools[agentId].status;
    context->charList.LinkTail(this);
}

ChCliBase::~ChCliBase() {
    m_link.Unlink();
    delete m_timer;
}

void ChCliBase::TakeClassFlags() {
    ChCliContext* context = ChCliContextGet();
    // The low 28 bits index the class table: class 0x20000005 gives index 5.
    uint32_t index = m_class & ~CHAR_CLASS_BASE_MASK;
    if (index >= context->monsterClasses.Count()) {
        // A class the server never described: its record stays zeroed.
        LogMsgAnsi(2, "ChCliBase (agent %u, class %u): index < m_count", m_agent, index);
        CharCliMonsterClassSet(index, std::array<uint32_t, 8>{}.data(), nullptr);
        // The bound is tested again because the read below must not depend on the call having
        // extended the table.
        if (index >= context->monsterClasses.Count())
            return;
    }
    uint32_t classFlags = context->monsterClasses[index].word[CHAR_CLASS_WORD_FLAGS];
    // The two class bits sit one place above their object flags: 0x10 becomes CLASS_8 and 0x20
    // becomes CLASS_10.
    m_flags |= (classFlags & (CHAR_CLASS_FLAG_10 | CHAR_CLASS_FLAG_20)) >> 1;
    if (classFlags & CHAR_CLASS_FLAG_1000)
        m_flags |= CHAR_BASE_FLAG_NO_TURNING;
    if (MissionCliGetMap() == MISSION_MAP_GAME && CharCliAgentIsDisplayed(m_agent))
        m_flags |= CHAR_BASE_FLAG_DISPLAYED;
}

void ChCliBase::ForgetRecord() {
    ChCliContext* context = ChCliContextGet();
    // The record stays for players, for CLASS_8 characters in an outpost and for agents still
    // displayed. The index test comes first, since an agent may have no record at all.
    if (m_agent >= context->agentCharRecords.Count() || IsPlayer() ||
        ((m_flags & CHAR_BASE_FLAG_CLASS_8) && MissionCliGetMap() == MISSION_MAP_OUTPOST) ||
        CharCliAgentIsDisplayed(m_agent))
        return;
    CharAgentCharRecord& record = context->agentCharRecords[m_agent];
    MemFree(record.name);
    // Clearing the record also drops the pointer to the name just freed, so a later user of this
    // agent id does not find it.
    record = {};
}

void ChCliBase::SetEquipment(uint32_t slot, uint32_t item) {
    ASSERTMSG(slot < CHAR_EQUIPMENT_SLOTS, "slot < arrsize(m_equipment)");
    m_equipment[slot] = item;
    if (slot != 0)
        return;
    if (!item) {
        m_weaponType = CHAR_WEAPON_TYPE_NONE;
        return;
    }
    bool found;
    m_weaponType = ChCliItemGetType(item, &found);
    if (!found) {
        LogMsgAnsi(2, "ChCliBaseSetEquipment (agent %u, item %u): Item not found", m_agent, item);
        m_weaponType = CHAR_WEAPON_TYPE_NONE;
    }
}

void ChCliBase::ClearPath() {
    for (AgentPoint& p : m_path)
        p = AGENT_INVALID_POSITION;
}

void ChCliBase::Arm(uint32_t bit, uint32_t delayMs) {
    m_timerFlags |= bit;
    // Agent time is a 32-bit millisecond count, so this sum may wrap; Rearm and OnTimer compare by
    // signed difference for that reason.
    m_timerTarget[bit == TIMER_FACING ? 0 : 1] = AgentGetTime() + delayMs;
    Rearm();
}

// A facing update that is already pending is not pushed back, so a stream of SetFacing calls still
// gets its update 250 ms after the first, using the newest direction.
void ChCliBase::ArmFacing() {
    if (IsDead() || (m_flags & CHAR_BASE_FLAG_TURNING_SUSPENDED) || !(m_flags & CHAR_BASE_FLAG_CONTROLLED) ||
        (m_timerFlags & TIMER_FACING))
        return;
    Arm(TIMER_FACING, FACING_DELAY_MS);
}

void ChCliBase::ArmPoll() {
    if (IsDead() || !(m_flags & CHAR_BASE_FLAG_CONTROLLED) || (m_timerFlags & TIMER_POLL))
        return;
    Arm(TIMER_POLL, POLL_DELAY_MS);
}

// Sets the single node to the earlier of the pending targets, or takes it off the queue when none
// is pending.
void ChCliBase::Rearm() {
    if (!m_timerFlags) {
        if (m_timer->IsLinked())
            AgTimerQueueRemove(m_timer->m_queue, m_timer->m_heapIndex);
        return;
    }
    uint32_t target = 0;
    bool any = false;
    for (uint32_t i = 0; i < 2; ++i) {
        if (!(m_timerFlags & (1u << i)))
            continue;
        // The signed difference keeps the order across a wrap: with targets 0xFFFFFFF0 and 0x10
        // the difference is +0x20, so the first one stays the earlier.
        if (!any || static_cast<int32_t>(m_timerTarget[i] - target) < 0)
            target = m_timerTarget[i];
        any = true;
    }
    AgTimerSet(m_timer, target);
}

void ChCliBase::OnTimer() {
    ASSERTMSG(m_timer->IsLinked(), "IsLinked()");
    uint32_t now = AgentGetTime();
    if ((m_timerFlags & TIMER_FACING) && m_timerTarget[0] == m_timer->GetTargetMs()) {
        // The bit is cleared before the call because UpdateFacing may want to try again, and
        // ArmFacing does nothing while the bit is set.
        m_timerFlags &= ~TIMER_FACING;
        UpdateFacing();
    }
    if ((m_timerFlags & TIMER_POLL) && m_timerTarget[1] == m_timer->GetTargetMs()) {
        m_timerFlags &= ~TIMER_POLL;
        ASSERTMSG(m_flags & CHAR_BASE_FLAG_CONTROLLED, "m_flags & FLAG_CONTROLLED");
        float v[2];
        AgentGetVelocity(v, m_agent);
        // Only a path with facing mode 1 turns the character along its movement; Walk sets mode 0,
        // so its chosen facing is not overwritten here.
        if (!IsDead() && m_pathFacingMode == 1 && (v[0] != 0 || v[1] != 0)) {
            // The velocity needs no normalising, since UpdateFacing takes only its angle.
            m_facing[0] = v[0];
            m_facing[1] = v[1];
            ArmFacing();
            m_lastMoveTime = now;
        }
        // Polling goes on for two seconds after the last recorded movement: with movement last
        // seen at 5000, a poll at 6950 arms another and one at 7000 does not.
        if (static_cast<int32_t>(now - m_lastMoveTime) < static_cast<int32_t>(POLL_LINGER_MS))
            ArmPoll();
    }
    Rearm();
    ASSERTMSG(!m_timer->IsLinked() || static_cast<int32_t>(m_timer->GetTargetMs() - now) >= 0,
              "!IsLinked() || ((int)(GetTargetMs() - currTime) >= 0)");
}

void ChCliBase::UpdateFacing() {
    ASSERTMSG(m_flags & CHAR_BASE_FLAG_CONTROLLED, "m_flags & FLAG_CONTROLLED");
    if ((m_flags & CHAR_BASE_FLAG_NO_TURNING) || (m_facing[0] == 0 && m_facing[1] == 0) ||
        !(m_flags & CHAR_BASE_FLAG_TURNING_ENABLED))
        return;
    // Input and movement are passing obstacles, so the update is tried again later. For a dead or
    // suspended character ArmFacing declines, and the retries end; SetStatus arms the update again
    // on revival.
    if (IsDead() || (m_flags & CHAR_BASE_FLAG_TURNING_SUSPENDED) || m_turnInput != 0 || IsMoving(m_agent)) {
        ArmFacing();
        return;
    }
    float current[2];
    AgentGetFacing(current, m_agent);
    float desired = std::atan2(m_facing[1], m_facing[0]);
    float diff = desired - std::atan2(current[1], current[0]);
    // Brings the difference into half a turn either way, so that the shorter side is measured:
    // from 3.0 to -3.0 gives -6.0, which becomes about 0.28.
    if (diff > PI_F)
        diff -= 2 * PI_F;
    else if (diff < -PI_F)
        diff += 2 * PI_F;
    // v is the time in seconds the turn would take at full rate. Below half a second the rate
    // falls in proportion: 90 degrees gives 0.75 and full rate, 30 degrees gives 0.25 and half
    // rate.
    float v = std::fabs(diff) / TURN_RATE;
    float factor = v < 0.5f ? 2 * v : 1.0f;
    // Differences under about 6 degrees (v below 0.05) are left alone, so small deviations cause
    // neither a turn nor a message.
    if (factor < 0.1f)
        return;
    AgentRotateTo(m_agent, desired, factor * TURN_RATE, 0);
    CharMsgTurn(desired, factor);
    // Turn compares against these two values to avoid sending the same turn twice.
    m_sentAngle = desired;
    m_sentRate = factor;
}

void ChCliBase::Stop() {
    AgentTrackRelease(m_agent);
    ClearPath();
    // Legs are started with a token already incremented, so a late completion of the dropped leg
    // does not match 0.
    m_moveToken = 0;
    // Counting the stop as movement keeps the poll alive for its two seconds.
    m_lastMoveTime = AgentGetTime();
    ArmPoll();
    if (ChCliContextGet()->playerControlledChar == this)
        FrameBroadcast(UI_MSG_AGENT_CONTROLLED_STOPPED, nullptr, nullptr);
}

void ChCliBase::SetFacing(const float dir[2]) {
    m_facing[0] = dir[0];
    m_facing[1] = dir[1];
    ArmFacing();
}

void ChCliBase::EnableTurning(bool enable) {
    if (!enable) {
        m_flags &= ~CHAR_BASE_FLAG_TURNING_ENABLED;
        return;
    }
    m_flags |= CHAR_BASE_FLAG_TURNING_ENABLED;
    if (!AvIsFullOpacity())
        ArmFacing();
}

void ChCliBase::Turn(float input) {
    if (IsDead() || (m_flags & CHAR_BASE_FLAG_TURNING_SUSPENDED) || !(m_flags & CHAR_BASE_FLAG_CONTROLLED)) {
        // Input left over here would make UpdateFacing put off its work after the character can
        // act again.
        m_turnInput = 0;
        return;
    }
    if (m_flags & CHAR_BASE_FLAG_NO_TURNING)
        return;
    m_turnInput = input;
    float angle, rate;
    if (input != 0) {
        m_turnStamp = AgentGetTime();
        m_turned = true;
        // Held input has no final angle: the sign of the infinity gives the direction, and the
        // size of the input gives the rate.
        angle = input > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
        rate = std::fabs(input);
        AgentRotateTo(m_agent, angle, rate * TURN_RATE, 0);
    } else {
        float current[2];
        AgentGetFacing(current, m_agent);
        angle = std::atan2(current[1], current[0]);
        rate = 1;
        AgentStopRotation(m_agent, 0);
    }
    // A turn made while moving is not sent and leaves the remembered values alone, so they still
    // describe the last turn the server was told of.
    if (!IsMoving(m_agent) && (angle != m_sentAngle || rate != m_sentRate)) {
        CharMsgTurn(angle, rate);
        m_sentAngle = angle;
        m_sentRate = rate;
    }
}

void ChCliBase::SetStatus(uint32_t status) {
    if ((status ^ m_status) & CHAR_STATUS_DEAD) {
        if (status & CHAR_STATUS_DEAD) {
            AgentStop(m_agent, 0);
            m_turnInput = 0;
        } else {
            // The new status must be stored before ArmFacing, which would still see a dead
            // character and refuse.
            m_status = status;
            ArmFacing();
        }
    }
    if ((status & CHAR_STATUS_IMMOBILE) && !(m_status & CHAR_STATUS_IMMOBILE))
        AgentStop(m_agent, 0);
    m_status = status;
}

// Keeps the legs after the first, eight at most, since the caller has already started the first
// one. Unused entries stay invalid, and that marks the end of the path for OnMoveDone.
void ChCliBase::StorePath(const AgentPoint* points, uint32_t count) {
    ClearPath();
    for (uint32_t index = 0; index < count; ++index) {
        ASSERTMSG(index < CHAR_BASE_PATH_POINTS - 1, "index < arrsize(m_path)");
        m_path[index] = points[index];
    }
}

// Common end of an accepted move order: forgets the position last sent and yields the success
// value of Walk and MoveToPoint.
uint32_t ChCliBase::Handed() {
    ChCliContext* context = ChCliContextGet();
    context->sentPosition = AGENT_INVALID_POSITION;
    ASSERTMSG(this == context->playerControlledChar, "this == context->playerControlledChar");
    return 1;
}

uint32_t ChCliBase::Walk(const float direction[2], const AgentPoint& target, uint32_t facingMode) {
    if ((m_status & (CHAR_STATUS_IMMOBILE | CHAR_STATUS_DEAD)) || (m_flags & CHAR_BASE_FLAG_TURNING_SUSPENDED)) {
        AgentTrackRelease(m_agent);
        return Handed();
    }
    AgentPoint from;
    AgentGetPosition(&from, m_agent);
    AgentPoint points[CHAR_BASE_PATH_POINTS];
    uint32_t count = std::min(AgMapGetOps().findPath(from, target, CHAR_BASE_PATH_POINTS, points), CHAR_BASE_PATH_POINTS);
    count = DropNearPoints(from, points, count);
    // Failing here leaves the current direction, token and stored path as they were.
    if (!count)
        return 0;
    float dx = direction[0] - m_moveDir[0], dy = direction[1] - m_moveDir[1];
    // For unit directions a squared difference of 0.0003 is about one degree; smaller changes keep
    // the old direction and send no new facing.
    if (dx * dx + dy * dy >= 0.0003f || facingMode != m_moveMode) {
        m_moveDir[0] = direction[0];
        m_moveDir[1] = direction[1];
        m_moveMode = facingMode;
        AgentSetFacing(m_agent, direction, facingMode);
    }
    float factor = facingMode >= 7 ? 0.75f : facingMode >= 4 ? 0.66f : 1.0f;
    m_moveSpeed = factor;
    // A leg that leads away from the wanted direction is walked more slowly, but not below a
    // third. In mode 5, a leg 60 degrees off gives 0.66 * (0.5 + 0.01), about 0.34. The added 0.01
    // gives nearly straight legs full speed.
    float speed = factor * std::clamp(LegAlong(from, points[0], m_moveDir) + 0.01f, 0.33f, 1.0f);
    ++m_moveToken;
    m_pathFacingMode = 0;
    AgentMoveTo(m_agent, points[0], speed, 0, m_moveToken);
    StorePath(points + 1, count - 1);
    return Handed();
}

uint32_t ChCliBase::MoveToPoint(const AgentPoint& target) {
    AgentPoint from;
    AgentGetPosition(&from, m_agent);
    // Standing exactly on the target gives no direction, and the division by len would fail; the
    // old facing is kept.
    if (target.x != from.x || target.y != from.y) {
        float dx = target.x - from.x, dy = target.y - from.y;
        float len = std::sqrt(dx * dx + dy * dy);
        m_facing[0] = dx / len;
        m_facing[1] = dy / len;
        ArmFacing();
    }
    m_lastMoveTime = AgentGetTime();
    ArmPoll();
    if ((m_status & CHAR_STATUS_IMMOBILE) || (m_flags & CHAR_BASE_FLAG_TURNING_SUSPENDED)) {
        AgentTrackRelease(m_agent);
        return Handed();
    }
    // A target within one unit counts as reached: success is reported without starting a leg.
    if (AgMapGetOps().getPathDistance(from, target, 1.0f, false) <= 1.0f)
        return Handed();
    AgentPoint points[CHAR_BASE_PATH_POINTS];
    uint32_t count = std::min(AgMapGetOps().findPath(from, target, CHAR_BASE_PATH_POINTS, points), CHAR_BASE_PATH_POINTS);
    count = DropNearPoints(from, points, count);
    if (!count)
        return 0;
    ++m_moveToken;
    // A zero direction makes OnMoveDone skip the slowdown for crooked legs. It also differs from
    // any unit direction, so the next Walk sets its facing anew.
    m_moveDir[0] = m_moveDir[1] = 0;
    m_moveSpeed = 1.0f;
    m_moveMode = 1;
    m_pathFacingMode = 1;
    AgentMoveTo(m_agent, points[0], 1.0f, 1, m_moveToken);
    StorePath(points + 1, count - 1);
    return Handed();
}

void ChCliBase::OnMoveStopped() {
    ClearPath();
    ArmFacing();
}

void ChCliBase::OnMoveDone(uint32_t moveToken) {
    // Goes on only if the finished leg is the latest one and another point is stored; otherwise
    // the path ends and the facing, held back while moving, gets its turn.
    if (moveToken != m_moveToken || !AgentPointIsValid(m_path[0])) {
        ClearPath();
        m_moveToken = 0;
        ArmFacing();
        return;
    }
    float speed = m_moveSpeed;
    if (m_moveDir[0] != 0 || m_moveDir[1] != 0) {
        AgentPoint from;
        AgentGetPosition(&from, m_agent);
        speed *= std::clamp(LegAlong(from, m_path[0], m_moveDir), 0.33f, 1.0f);
    }
    ++m_moveToken;
    AgentMoveTo(m_agent, m_path[0], speed, m_pathFacingMode, m_moveToken);
    // Moves the remaining points up by one and marks the last entry invalid, so that a path which
    // filled the array still ends.
    std::copy(m_path + 1, std::end(m_path), m_path);
    m_path[CHAR_BASE_PATH_POINTS - 2] = AGENT_INVALID_POSITION;
}

void ChCliBase::Declare(uint32_t flags) {
    ChCliContext* context = ChCliContextGet();
    if (flags & 2) {
        // The texts are freed first, as their pointers are lost with the array.
        for (CharMissionGoal& goal : context->missionGoals)
            MemFree(goal.text);
        context->missionGoals.Release();
        context->sentPosition = AGENT_INVALID_POSITION;
        if (IsPlayer()) {
            const uint32_t* data = CharCliPlayerGetData(m_class - CHAR_CLASS_PLAYER_BASE);
            // Without player data the value falls back to 0, so the text setting is still made.
            uint32_t sex = data ? CharDataAppearanceGet(CHAR_APPEARANCE_SEX, data[CHAR_PLAYER_DATA_APPEARANCE]) : 0;
            if (sex < 2)
                TextSetSex(sex);
            else
                LogMsgAnsi(2, "ChCliBase (agent %u, sex %u): sex < 2", m_agent, sex);
        }
    }
    if (flags & 1) {
        if (!IsPlayer()) {
            LogMsgAnsi(2, "ChCliBase (agent %u): IsPlayer()", m_agent);
        } else {
            m_flags |= CHAR_BASE_FLAG_CONTROLLED;
            context->playerControlledChar = this;
            context->playerControlledId = m_class - CHAR_CLASS_PLAYER_BASE;
            if (context->playerTeamToken != AgentGetTeamToken(m_agent))
                LogMsgAnsi(2, "ChCliBase (agent %u): context->playerTeamToken == AgentGetTeamToken(m_agent)",
                           m_agent);
        }
    }
    // The broadcasts wait until the context has been updated, so that a handler reading it finds
    // the new controlled character and no old goals.
    if (flags & 2)
        FrameBroadcast(UI_MSG_AGENT_INIT_REPORTING, nullptr, nullptr);
    // The player number itself travels in the pointer argument; receivers must not dereference it.
    if ((flags & 1) && IsPlayer())
        FrameBroadcast(UI_MSG_AGENT_CONTROLLED_PLAYER, reinterpret_cast<void*>(uintptr_t{context->playerControlledId}),
                       nullptr);
    AvWatchAgent(m_agent);
}

const char* ChCliAgentCheckClass(uint32_t agentClass) {
    uint32_t base = agentClass & CHAR_CLASS_BASE_MASK;
    return base == CHAR_CLASS_MONSTER_BASE || base == CHAR_CLASS_PLAYER_BASE ? nullptr
                                                                              : "baseClass == CHAR_CLASS_PLAYER_BASE";
}

// The object belongs to its notifications from here on and is deleted by ChCliBaseNotify. The
// visibility arrays are not written, so the caller's values stand.
void ChCliAgentCreate(uint32_t agentId, uint32_t agentClass, uint32_t, AgentNotifyFunc* notifyFunc,
                      void** notifyParam, float*, uint32_t*) {
    *notifyFunc = ChCliBaseNotify;
    *notifyParam = new ChCliBase(agentId, agentClass);
}

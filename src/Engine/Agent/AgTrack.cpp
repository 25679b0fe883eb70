// Movement tracking: see AgTrack.h.
#include "Engine/Agent/AgTrack.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Agent/AgContext.h"
#include "Engine/Agent/AgMsg.h"
#include "Engine/Agent/AgQuery.h"

#include <algorithm>
#include <cmath>

namespace {

// Ties the predicted world (WORLD_ASYNC) to the server's (WORLD_SYNC) by recording movement and
// correcting predicted agents against it. AgentMoved feeds the histories through Append, or, for a
// server move of a client-controlled agent, has ServerMoveConsistent check it. Reconcile reads the
// histories back with FindHistoryPoint and steers or teleports the predicted agents. When either
// finds no match, SyncWorlds drops the histories of the agents it visits and copies the server
// records over. Histories are plain pointers into blocks owned by the tracker, so NewNode has to
// cut links before it reuses a block.
constexpr float SNAP_DISTANCE = 25.0f;
// Lies above SAME_MOVEMENT_MS, so that the refresh in Reconcile adds a node instead of being
// merged by Append, and below NODE_REUSE_AGE_MS, so that the newest node is normally renewed
// before its block is old enough for reuse.
constexpr uint32_t HISTORY_REFRESH_MS = 3333;
constexpr uint32_t NODE_REUSE_AGE_MS = 5001;
constexpr uint32_t SAME_MOVEMENT_MS = 2500;
constexpr float SERVER_MOVE_TOLERANCE = 100.0f;
constexpr float ACCEPTANCE_DISTANCE = 300.0f;
constexpr uint32_t FACING_MODE_ANY = 9;

// Signed distance from b to a, which holds across the clock's wrap: Diff(5, 0xFFFFFFFB) is 10.
int32_t Diff(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a - b);
}

bool SamePoint(const AgentPoint& a, const AgentPoint& b) {
    return a.x == b.x && a.y == b.y && a.plane == b.plane;
}

bool SamePosition(const AgentPoint& a, const AgentPoint& b) {
    return a.x == b.x && a.y == b.y;
}

float DistSq(const AgentPoint& a, const AgentPoint& b) {
    float dx = a.x - b.x;
    float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

uint32_t Clock(uint32_t world) {
    return AgContextGet()->world[world].timerQueue.GetTime();
}

// The position on a node's segment at time t (the next point at the next time itself).
AgentPoint HistoryPointAt(const AgHistoryNode& node, const AgentPoint& nextPoint, uint32_t nextTime, uint32_t t) {
    ASSERTMSG(Diff(t, node.time) >= 0, "(int)(time - history.time) >= 0");
    ASSERTMSG(!nextTime || Diff(nextTime, t) >= 0, "!nextTime || ((int)(nextTime - time) >= 0)");
    // The stored end point is returned as it is, so rounding in velocity times time cannot leave
    // the agent beside its goal, and the end point's own plane is used.
    if (t == nextTime)
        return nextPoint;
    float dt = static_cast<float>(t - node.time) * 0.001f;
    return {node.point.x + node.velocity[0] * dt, node.point.y + node.velocity[1] * dt, node.point.plane, 0};
}

// The server position lies on the segment a-b within tolerance d, by path as well.
bool OnSegment(const AgentPoint& q, const AgentPoint& a, const AgentPoint& b, float d) {
    // A segment without length has no direction to project on, so this is a plain distance test.
    if (SamePosition(a, b))
        return DistSq(q, a) < d * d;
    float param = 0;
    float distSq = MathDistSqPointSegmentT({q.x, q.y}, {a.x, a.y}, {b.x, b.y}, &param);
    if (distSq > d * d)
        return false;
    // From 0.99 of the way on, the end point itself is taken, with its plane; before that the
    // nearest point is given the plane of the start.
    AgentPoint nearest = param >= 0.99f ? b : AgentPoint{a.x + (b.x - a.x) * param, a.y + (b.y - a.y) * param, a.plane, 0};
    return AgMapGetOps().getPathDistance(nearest, q, d, false) < d;
}

}  // namespace

void CAgTracker::Rate(uint32_t* elapsedMs) {
    AgContext* context = AgContextGet();
    uint32_t e = *elapsedMs;
    // The sum stops at 0xFFFFFFFF. If it wrapped, a long silence would look like a fresh message
    // and the stopped clock would run again.
    context->sinceTimeMsg = e > ~uint32_t{0} - context->sinceTimeMsg ? ~uint32_t{0} : context->sinceTimeMsg + e;
    uint32_t since = context->sinceTimeMsg;
    uint32_t rate;
    // Below 1250 ms of silence the drift picks 31, 32 or 33. From there the rate falls in a line
    // and reaches 0 at 3250 ms: at 2250 ms it is 32 - (72000 - 40000) / 2000 = 16.
    if (since >= AG_TRACK_STOP_MS)
        rate = 0;
    else if (since < AG_TRACK_STALL_MS)
        rate = context->drift >= 251 ? 33 : context->drift <= -51 ? 31 : 32;
    else
        rate = AG_TRACK_RATE_DENOM - (AG_TRACK_RATE_DENOM * since - 40000) / 2000;
    ASSERTMSG(rate <= AG_TRACK_RATE_DENOM + 1, "rate <= RATE_DENOM + 1");
    // The part lost by the shift is carried to the next frame. 16 ms at rate 31 make 496, which
    // gives 15 ms and leaves 16; the next such frame makes 512, which gives 16 ms and leaves 0.
    uint64_t s = uint64_t{e} * rate + m_remainder;
    *elapsedMs = static_cast<uint32_t>(s >> 5);
    m_remainder = static_cast<uint32_t>(s & 31);
    // Comparing this gap with the last frame's sends each message once per crossing of the limit,
    // not on each frame of a stall.
    if (m_previousGap < AG_TRACK_STALL_MS && since >= AG_TRACK_STALL_MS)
        AgAgentSend(CLI_MSG_AGENT_TIME_STALLED);
    else if (m_previousGap >= AG_TRACK_STALL_MS && since < AG_TRACK_STALL_MS)
        AgAgentSend(CLI_MSG_AGENT_TIME_RESUMED);
    m_previousGap = since;
}

// Grows the table to a multiple of nine, so id 20 gives 27 records. Growing can move the records,
// so a reference from an earlier call must not be kept across a call with a larger id.
AgTrackRecord& CAgTracker::RecordOf(uint32_t agentId) {
    if (agentId >= m_records.size())
        m_records.resize((agentId / 9 + 1) * 9, AgTrackRecord{0, nullptr, AGENT_INVALID_POSITION, 0});
    return m_records[agentId];
}

const AgTrackRecord* CAgTracker::Record(uint32_t agentId) const {
    return agentId < m_records.size() ? &m_records[agentId] : nullptr;
}

void CAgTracker::Register(uint32_t agentId) {
    RecordOf(agentId);
    ++m_agentCount;
    // A newly registered agent must not count as tracked because an earlier holder of its id was
    // the last one controlled.
    if (agentId == m_lastControlled)
        m_lastControlled = 0;
}

void CAgTracker::Unregister(uint32_t agentId) {
    if (agentId < m_records.size())
        m_records[agentId] = {0, nullptr, AGENT_INVALID_POSITION, 0};
    ASSERTMSG(m_agentCount, "m_agentCount");
    if (--m_agentCount)
        return;
    m_remainder = 0;
    m_lastControlled = 0;
    m_previousGap = 0;
    // Record histories point into these blocks, so the records are cleared along with them.
    m_blocks.clear();
    m_records.clear();
    m_records.shrink_to_fit();
}

void CAgTracker::MarkControlled(uint32_t agentId) {
    AgTrackRecord& record = RecordOf(agentId);
    if (record.clientControlled)
        return;
    m_lastControlled = agentId;
    record.clientControlled = 1;
    // The history so far holds the server's moves; the client's own moves begin a new one.
    record.history = nullptr;
}

// Makes the agent follow the server again, with an empty history. m_lastControlled stays as it is,
// so IsTracked still answers true for the agent marked last, and SyncWorlds leaves that agent's
// facing alone.
void CAgTracker::Release(uint32_t agentId) {
    if (agentId >= m_records.size() || !m_records[agentId].clientControlled)
        return;
    m_records[agentId].clientControlled = 0;
    m_records[agentId].history = nullptr;
}

bool CAgTracker::IsTracked(uint32_t agentId) const {
    return agentId == m_lastControlled || (agentId < m_records.size() && m_records[agentId].clientControlled);
}

AgHistoryNode* CAgTracker::NewNode(uint32_t time) {
    if (!m_blocks.empty() && m_blocks.back()->used < AG_TRACK_BLOCK_NODES)
        return &m_blocks.back()->nodes[m_blocks.back()->used++];
    // Nodes are handed out in order and a new block is added only when the newest is full, so with
    // two or more blocks the front one is full and its last node is the latest it gave out. The
    // age of that node decides for the whole block.
    if (m_blocks.size() > 1 && Diff(time, m_blocks.front()->nodes[AG_TRACK_BLOCK_NODES - 1].time) >=
                                   static_cast<int32_t>(NODE_REUSE_AGE_MS)) {
        // The oldest block is old enough to hold nothing a history still needs: every link
        // into it is cut before it becomes the newest.
        std::unique_ptr<Block> block = std::move(m_blocks.front());
        m_blocks.erase(m_blocks.begin());
        const AgHistoryNode* first = block->nodes;
        const AgHistoryNode* last = block->nodes + AG_TRACK_BLOCK_NODES;
        auto inside = [first, last](const AgHistoryNode* node) { return node >= first && node < last; };
        for (AgTrackRecord& record : m_records)
            if (inside(record.history))
                record.history = nullptr;
        for (const std::unique_ptr<Block>& other : m_blocks)
            for (uint32_t i = 0; i < other->used; ++i)
                if (inside(other->nodes[i].next))
                    other->nodes[i].next = nullptr;
        block->used = 0;
        m_blocks.push_back(std::move(block));
    } else {
        m_blocks.push_back(std::make_unique<Block>());
    }
    return &m_blocks.back()->nodes[m_blocks.back()->used++];
}

void CAgTracker::Append(AgTrackRecord& record, CAgent* agent) {
    if (!AgentPointIsValid(agent->m_point))
        return;
    uint32_t t = Clock(agent->m_world);
    AgentPoint position = agent->GetPosition(t);
    bool moving = agent->IsMoving();
    AgentPoint end = moving ? agent->m_segmentPoint : position;
    uint32_t endTime = moving ? agent->m_timeStopMovement : t;
    AgHistoryNode* node = record.history;
    // The same movement seen again within 2500 ms adds no node. For a moving agent the old node
    // still describes the line; for a standing one only the end is brought up to now, so that the
    // node covers the time since.
    if (node && Diff(t, node->time) <= static_cast<int32_t>(SAME_MOVEMENT_MS) && SamePoint(record.endPoint, end) &&
        node->velocity[0] == agent->m_velocity[0] && node->velocity[1] == agent->m_velocity[1] &&
        node->maxSpeed == agent->m_maxSpeed && node->moveSpeed == agent->m_moveSpeed &&
        node->facingMode == agent->m_facingMode) {
        if (moving)
            return;
        ASSERTMSG(!node->velocity[0], "!state->history->velocity.x");
        ASSERTMSG(!node->velocity[1], "!state->history->velocity.y");
        record.endPoint = end;
        record.endTime = endTime;
        return;
    }
    record.endPoint = end;
    record.endTime = endTime;
    // NewNode has to run before record.history is read for the link: reusing a block can set that
    // pointer to null, and a copy taken earlier would lead into recycled nodes.
    AgHistoryNode* added = NewNode(t);
    *added = {t, record.history, position, {agent->m_velocity[0], agent->m_velocity[1]}, agent->m_maxSpeed,
              agent->m_moveSpeed, agent->m_facingMode};
    record.history = added;
}

bool CAgTracker::FindHistoryPoint(uint32_t t, const AgentPoint& pos, AgTrackRecord& record, HistoryPoint* answer) {
    ASSERTMSG(record.history, "historyState->history");
    *answer = {nullptr, AGENT_INVALID_POSITION, AGENT_INVALID_POSITION};
    // More than 250 ms after the latest movement ended there is no segment left to match. The
    // agent belongs at the end point, and the answer has neither a node nor a segment end to
    // follow.
    if (Diff(t, record.endTime) > static_cast<int32_t>(AG_TRACK_TOLERANCE_TIME)) {
        answer->point = AgentPointIsValid(record.endPoint) ? record.endPoint : record.history->point;
        return true;
    }
    // A node stores only where its segment starts. The end is the start of the next newer node, or
    // the record's end point for the newest, and these two variables carry it while the loops walk
    // back in time.
    AgentPoint nextPoint = record.endPoint;
    uint32_t nextTime = record.endTime;
    AgHistoryNode* node = record.history;
    while (Diff(node->time, t) > static_cast<int32_t>(AG_TRACK_TOLERANCE_TIME)) {
        // Even the oldest node starts more than 250 ms after t, so the agent is expected at that
        // node's start, with nothing to follow yet.
        if (!node->next) {
            *answer = {node, node->point, AGENT_INVALID_POSITION};
            node->next = nullptr;
            return true;
        }
        nextPoint = node->point;
        nextTime = node->time;
        node = node->next;
    }
    // The default: the point at t on the segment that holds t (the oldest node when every
    // node is newer than t).
    {
        AgHistoryNode* at = node;
        AgentPoint atNext = nextPoint;
        uint32_t atNextTime = nextTime;
        while (Diff(t, at->time) < 0 && at->next) {
            atNext = at->point;
            atNextTime = at->time;
            at = at->next;
        }
        if (Diff(t, at->time) < 0) {
            *answer = {at, at->point, AGENT_INVALID_POSITION};
        } else {
            bool moving = at->velocity[0] || at->velocity[1];
            // Keeps the time passed on within the segment, as the asserts in HistoryPointAt
            // demand: an end before the start becomes the start, and a t past the end becomes the
            // end.
            uint32_t end = Diff(atNextTime, at->time) < 0 ? at->time : atNextTime;
            *answer = {at, HistoryPointAt(*at, atNext, end, Diff(t, end) > 0 ? end : t),
                       moving ? atNext : AGENT_INVALID_POSITION};
        }
    }
    // A candidate replaces the default only within 25 units of pos, and after that the nearest
    // wins. Only nodes that start no more than 250 ms before t compete; a segment that began
    // earlier can be the answer only as the default.
    float best = SNAP_DISTANCE * SNAP_DISTANCE;
    for (; node && Diff(t, node->time) <= static_cast<int32_t>(AG_TRACK_TOLERANCE_TIME); node = node->next) {
        bool moving = node->velocity[0] || node->velocity[1];
        // A segment whose end already passed is read at its end.
        uint32_t end = Diff(nextTime, node->time) < 0 ? node->time : nextTime;
        if (moving) {
            // A moving segment shorter than one unit is passed over, as it is too short for a
            // useful projection.
            if (DistSq(node->point, nextPoint) >= 1.0f) {
                float param = 0;
                MathDistSqPointSegmentT({pos.x, pos.y}, {node->point.x, node->point.y}, {nextPoint.x, nextPoint.y},
                                        &param);
                // The projection of pos is turned into a time on the segment, then held within 250
                // ms of t and within the segment. With a node at 1000, an end at 1800 and param
                // 0.75 this is 1600; for t = 1200 the window ends at 1450, so the candidate is
                // read at 1450.
                int64_t at = node->time + static_cast<int64_t>(std::lround(param * static_cast<float>(end - node->time)));
                uint32_t compare = static_cast<uint32_t>(at);
                compare = Diff(compare, t - AG_TRACK_TOLERANCE_TIME) < 0 ? t - AG_TRACK_TOLERANCE_TIME : compare;
                compare = Diff(compare, t + AG_TRACK_TOLERANCE_TIME) > 0 ? t + AG_TRACK_TOLERANCE_TIME : compare;
                compare = Diff(compare, node->time) < 0 ? node->time : compare;
                compare = Diff(compare, end) > 0 ? end : compare;
                AgentPoint candidate = HistoryPointAt(*node, nextPoint, end, compare);
                float d = DistSq(candidate, pos);
                if (d <= best) {
                    best = d;
                    *answer = {node, candidate, nextPoint};
                }
            }
        } else if (DistSq(node->point, pos) <= best) {
            best = DistSq(node->point, pos);
            *answer = {node, node->point, AGENT_INVALID_POSITION};
        }
        nextPoint = node->point;
        nextTime = node->time;
    }
    if (!answer->node || !AgentPointIsValid(answer->point))
        return false;
    answer->node->next = nullptr;  // older movement is no longer needed
    return true;
}

void CAgTracker::Reconcile() {
    uint32_t t = Clock(WORLD_ASYNC);
    for (uint32_t id = 0; id < m_records.size(); ++id) {
        AgTrackRecord& record = m_records[id];
        if (!record.history)
            continue;
        CAgent* predicted = AgAgentFind(WORLD_ASYNC, id);
        if (!record.clientControlled && predicted && !(predicted->m_flags & INTERNAL_FLAG_DESTROYING) &&
            (predicted->m_flags & INTERNAL_FLAG_IN_WORLD) && AgentPointIsValid(predicted->m_point)) {
            AgentPoint pos = predicted->GetPosition(t);
            HistoryPoint hp;
            if (!FindHistoryPoint(t, pos, record, &hp)) {
                // Server timing can leave no usable segment near the predicted clock.
                LogMsgAnsi(2, "AgentTrack (agent %u): history has no segment near the clock, worlds resynchronised",
                           id);
                SyncWorlds();
                // The copy covers the whole predicted world, so the remaining agents need no
                // steering in this call.
                return;
            }
            bool endValid = AgentPointIsValid(hp.segmentEnd);
            auto follow = [&]() {
                if (hp.node) {
                    predicted->m_moveSpeed = hp.node->moveSpeed;
                    predicted->m_facingMode = hp.node->facingMode & AGENT_FACING_MASK;
                }
                predicted->MoveTo(hp.segmentEnd, 0, ~uint32_t{0});
            };
            // An agent 25 units or more off by path is put on the recorded point. A closer one
            // keeps its place and walks to the segment's end from there, which closes small gaps
            // without a jump, and gets no new order while that end is already its target.
            if (AgMapGetOps().getPathDistance(hp.point, pos, SNAP_DISTANCE, false) >= SNAP_DISTANCE) {
                predicted->Teleport(hp.point);
                if (endValid && !SamePoint(hp.segmentEnd, hp.point))
                    follow();
            } else if (endValid && !SamePosition(hp.segmentEnd, pos) &&
                       !SamePoint(hp.segmentEnd, predicted->m_targetPoint)) {
                follow();
            }
        }
        if (record.history && Diff(t, record.history->time) > static_cast<int32_t>(HISTORY_REFRESH_MS)) {
            CAgent* source = AgAgentFind(record.clientControlled ? WORLD_ASYNC : WORLD_SYNC, id);
            if (source && !(source->m_flags & INTERNAL_FLAG_DESTROYING))
                Append(record, source);
        }
    }
}

void CAgTracker::AgentMoved(CAgent* agent) {
    if (m_syncing || !m_agentCount)
        return;
    AgTrackRecord& record = RecordOf(agent->m_agentId);
    // Without client control the server's moves alone are recorded. Moves of the predicted twin,
    // among them those that Reconcile orders, must not enter the history it is steered by.
    if (!record.clientControlled) {
        if (agent->m_world == WORLD_SYNC)
            Append(record, agent);
        return;
    }
    if (agent->m_world == WORLD_ASYNC) {
        Append(record, agent);
        return;
    }
    if (ServerMoveConsistent(record, agent))
        return;
    Release(agent->m_agentId);
    Append(record, agent);
    SyncWorlds();
}

bool CAgTracker::ServerMoveConsistent(AgTrackRecord& record, CAgent* server) {
    ASSERTMSG(record.clientControlled, "state->clientControlled");
    ASSERTMSG(server->m_world == WORLD_SYNC, "source.GetWorld() == WORLD_SYNC");
    if ((server->IsMoving() && server->m_facingMode == FACING_MODE_ANY) || !AgentPointIsValid(server->m_point))
        return true;
    // Walks from the newest node to the oldest, with previous as the end of the segment that
    // starts at the current node.
    AgentPoint previous = record.endPoint;
    AgHistoryNode* matched = nullptr;
    for (AgHistoryNode* node = record.history; node; node = node->next) {
        if (AgentPointIsValid(previous) && OnSegment(server->m_point, node->point, previous, SERVER_MOVE_TOLERANCE))
            matched = node;
        previous = node->point;
    }
    if (matched) {
        matched->next = nullptr;
        return true;
    }
    CAgent* predicted = AgAgentFind(WORLD_ASYNC, server->m_agentId);
    ASSERTMSG(predicted, "asyncPtr");
    if (!AgentPointIsValid(predicted->m_point))
        return false;
    // Off the recorded path a server move can still pass. Both positions, each read at its own
    // world's clock, must lie within 300 units by path, and queryMove and IsMoveClear must both
    // accept the way from the server's position towards the predicted one.
    AgentPoint serverPos = server->GetPosition(Clock(WORLD_SYNC));
    AgentPoint predictedPos = predicted->GetPosition(Clock(WORLD_ASYNC));
    const AgMapOps& ops = AgMapGetOps();
    if (ops.getPathDistance(serverPos, predictedPos, ACCEPTANCE_DISTANCE, true) > ACCEPTANCE_DISTANCE)
        return false;
    AgentPoint reached;
    if (!ops.queryMove(serverPos, predictedPos, ACCEPTANCE_DISTANCE, &reached))
        return false;
    return server->IsMoveClear(serverPos, reached);
}

void CAgTracker::SyncWorlds() {
    AgContext* context = AgContextGet();
    // Copy stops, teleports and moves agents; while this count is above zero AgentMoved ignores
    // such reports, which would otherwise be recorded or start another synchronisation.
    ++m_syncing;
    const std::vector<CAgent*>& array = context->world[WORLD_ASYNC].agentArray;
    for (uint32_t id = 0; id < array.size(); ++id) {
        CAgent* predicted = array[id];
        if (!predicted || (predicted->m_flags & INTERNAL_FLAG_DESTROYING))
            continue;
        if (id < m_records.size()) {
            // Client control ends here as well, so each visited agent follows the server until
            // MarkControlled is called for it again.
            m_records[id].clientControlled = 0;
            m_records[id].history = nullptr;
        }
        CAgent* server = AgAgentFind(WORLD_SYNC, id);
        if (server && !(server->m_flags & INTERNAL_FLAG_DESTROYING))
            Copy(predicted, server, id != m_lastControlled);
    }
    --m_syncing;
}

void CAgTracker::Copy(CAgent* p, CAgent* s, bool copyFacing) {
    if (!AgentPointIsValid(s->m_point) || !(p->m_flags & INTERNAL_FLAG_IN_WORLD))
        return;
    uint32_t now = Clock(p->m_world);
    uint32_t sNow = Clock(s->m_world);
    if (p->IsMoving())
        p->Stop();
    // The server record is read at the predicted clock, not its own: a movement that is over by
    // then gives its end point, any other state the position at that time.
    AgentPoint at = s->IsMoving() && Diff(now, s->m_timeStopMovement) >= 0 ? s->m_segmentPoint : s->PositionAt(now);
    p->Teleport(at);
    // The movement goes on only if the predicted clock lies between the server's clock and the
    // movement's end. With the server at 1000 and the end at 1400, a predicted clock of 1100 moves
    // on, while one of 1500 stands at the end point.
    if (s->IsMoving() && Diff(now, sNow) >= 0 && Diff(s->m_timeStopMovement, now) >= 0 &&
        AgentPointIsValid(s->m_targetPoint)) {
        p->m_moveSpeed = s->m_moveSpeed;
        p->m_facingMode = s->m_facingMode;
        p->MoveTo(s->m_targetPoint, s->m_targetAgent, ~uint32_t{0});
    }
    if (!copyFacing)
        return;
    if (p->IsMoving())
        p->StopRotation();
    // A rotation that is over by the predicted clock is read at its stop time, so the angle does
    // not run past its goal.
    uint32_t at2 = s->IsRotating() && Diff(now, s->m_timeStopRotation) > 0 ? s->m_timeStopRotation : now;
    float angle = s->AngleAt(at2);
    p->m_facingAngle = angle;
    // The facing vector has to change together with m_facingAngle, as both describe the same
    // direction.
    p->m_facing[0] = std::cos(angle);
    p->m_facing[1] = std::sin(angle);
    if (s->IsRotating() && Diff(now, sNow) >= 0 && Diff(s->m_timeStopRotation, now) >= 0)
        p->RotateTo(s->m_targetAngle, s->m_rotationRate);
}

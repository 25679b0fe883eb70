// Movement tracking: keeps the predicted world close to the server's. It runs the
// predicted clock at 31, 32 or 33 thirty-seconds of real time by the drift measured at the
// server's last time message, slows and stops it while the server is silent and tells the
// server when its clock stalls and resumes (messages 12 and 13). Per agent it keeps a short
// history of movement: for agents the client does not steer, the server's moves, along
// which the predicted agent is steered each frame; for agents the client steers, the
// client's own moves, against which every server move is checked. A server move that
// disagrees copies the whole server world onto the predicted one. History nodes come from
// fixed blocks of 256 reused after five seconds, so recording never allocates once the
// pool has reached its working size.
#pragma once

#include "Engine/Agent/AgApi.h"

#include <cstdint>
#include <memory>
#include <vector>

class CAgent;

inline constexpr uint32_t AG_TRACK_RATE_DENOM = 32;
inline constexpr uint32_t AG_TRACK_TOLERANCE_TIME = 250;
inline constexpr uint32_t AG_TRACK_STALL_MS = 1250;
inline constexpr uint32_t AG_TRACK_STOP_MS = 3250;
inline constexpr uint32_t AG_TRACK_BLOCK_NODES = 256;

struct AgHistoryNode {
    uint32_t time;  // the clock of the world whose move was recorded
    AgHistoryNode* next;  // the next older node
    AgentPoint point;     // the position at that time
    float velocity[2];
    float maxSpeed;
    float moveSpeed;
    uint32_t facingMode;
};

struct AgTrackRecord {
    uint32_t clientControlled;
    AgHistoryNode* history;  // newest node, null for none
    AgentPoint endPoint;     // where the latest recorded movement ends
    uint32_t endTime;
};

class CAgTracker {
public:
    // Rescales a frame's elapsed time by the clock rate and tells the server of stalls.
    void Rate(uint32_t* elapsedMs);
    // Steers the predicted agents along the server's recorded movement.
    void Reconcile();
    void Register(uint32_t agentId);
    void Unregister(uint32_t agentId);
    void MarkControlled(uint32_t agentId);
    void Release(uint32_t agentId);
    // A record started a segment, stopped or was teleported.
    void AgentMoved(CAgent* agent);
    // Copies every live server record onto its predicted twin.
    void SyncWorlds();
    // The predicted record follows the client, not the server.
    bool IsTracked(uint32_t agentId) const;

    uint32_t AgentCount() const { return m_agentCount; }
    uint32_t Remainder() const { return m_remainder; }
    uint32_t LastControlled() const { return m_lastControlled; }
    size_t BlockCount() const { return m_blocks.size(); }
    const AgTrackRecord* Record(uint32_t agentId) const;

private:
    struct Block {
        AgHistoryNode nodes[AG_TRACK_BLOCK_NODES];
        uint32_t used = 0;
    };
    struct HistoryPoint {
        AgHistoryNode* node;
        AgentPoint point;
        AgentPoint segmentEnd;  // invalid for none
    };

    AgTrackRecord& RecordOf(uint32_t agentId);
    AgHistoryNode* NewNode(uint32_t time);
    void Append(AgTrackRecord& record, CAgent* agent);
    bool FindHistoryPoint(uint32_t t, const AgentPoint& pos, AgTrackRecord& record, HistoryPoint* answer);
    bool ServerMoveConsistent(AgTrackRecord& record, CAgent* server);
    void Copy(CAgent* predicted, CAgent* server, bool copyFacing);

    uint32_t m_agentCount = 0;
    uint32_t m_remainder = 0;
    std::vector<std::unique_ptr<Block>> m_blocks;  // oldest first
    uint32_t m_lastControlled = 0;
    uint32_t m_previousGap = 0;
    std::vector<AgTrackRecord> m_records;
    uint32_t m_syncing = 0;
};

// Character views and the per-agent character records. The record holds what the server
// reports about a character and exists with or without a view, so a view made later starts
// from the current state. Minimal body until the character view lands: the record keeps
// level, professions and status; the view keeps its class, allegiance, player id and a
// copy of the record, and draws nothing.
#pragma once

#include <cstdint>

#include "AgentView/AvView.h"

namespace IAgentView {

struct CCharData {
    uint16_t guildId;
    uint8_t primary;
    uint8_t secondary;
    uint8_t level;      // 255: not yet reported
    uint8_t teamColour;
    uint8_t unused;
    uint8_t poseVariant;
    uint32_t status;
};

class CViewChar : public CView {
public:
    CViewChar(uint32_t agentId, uint32_t viewType, uint32_t classId, uint32_t allegiance, uint32_t playerId);
    ~CViewChar() override;
    int CollectModels(int culled, float time, AvModelList* out) override;

    uint32_t m_class;
    uint8_t m_allegiance;
    uint32_t m_playerId;
    CCharData m_dataVisible;  // the state the view presents
};

}  // namespace IAgentView

// The agent's record, made on first use.
IAgentView::CCharData* CharDataGet(uint32_t agentId);
// The agent's record, or null when none was made.
IAgentView::CCharData* CharDataFind(uint32_t agentId);
// Back to the initial state (the last two bytes are kept).
void CharDataReset(uint32_t agentId);
// Frees every record.
void CharDataShutdown();

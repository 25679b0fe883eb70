// Character views and the per-agent character records. The record holds what the server
// reports about a character and exists with or without a view, so a view made later starts
// from the current state. Minimal body until the character view lands: the record keeps
// level, professions and status; the view keeps its class, allegiance, player id and a
// copy of the record, and draws nothing; a transformation only remembers its class, and no
// character action is ever queued, so a call after the actions runs at once.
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

    void EffectAllegiance(uint32_t allegiance);
    // The record and the presented copy take the professions.
    void SetProfessions(uint32_t primary, uint32_t secondary);
    void Transform(uint32_t classId);
    void TransformEnd();
    // Runs callback(argument) after the queued character actions.
    void SequenceCall(void (*callback)(void* argument), void* argument);

    uint32_t m_class;
    uint8_t m_allegiance;
    uint32_t m_playerId;
    CCharData m_dataVisible;  // the state the view presents
    uint32_t m_transformClass = 0;  // the class shown instead of its own; 0 none
};

}  // namespace IAgentView

// The agent's record, made on first use.
IAgentView::CCharData* CharDataGet(uint32_t agentId);
// The agent's record, or null when none was made.
IAgentView::CCharData* CharDataFind(uint32_t agentId);
// UI_MSG_AV_CHAR_PROFESSIONS.
struct AvUiCharProfessions {
    uint32_t agentId;
    uint32_t primary;
    uint32_t secondary;
};
// Writes the professions into the agent's record and tells the windows.
void CharDataSetProfessions(IAgentView::CCharData* record, uint32_t agentId, uint32_t primary, uint32_t secondary);
// Back to the initial state (the last two bytes are kept).
void CharDataReset(uint32_t agentId);
// Frees every record.
void CharDataShutdown();

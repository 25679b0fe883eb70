#include "AgentView/AvChar.h"

#include <memory>
#include <vector>

#include "Base/Os/Assert.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"

namespace {

constexpr IAgentView::CCharData kInitial = {0, 0, 0, 255, 0, 0, 0, 0};

std::vector<std::unique_ptr<IAgentView::CCharData>> s_records;

}  // namespace

namespace IAgentView {

CViewChar::CViewChar(uint32_t agentId, uint32_t viewType, uint32_t classId, uint32_t allegiance, uint32_t playerId)
    : CView(agentId, viewType),
      m_class(classId),
      m_allegiance(uint8_t(allegiance)),
      m_playerId(playerId),
      m_dataVisible(agentId ? *CharDataGet(agentId) : kInitial) {}

CViewChar::~CViewChar() = default;

int CViewChar::CollectModels(int, float, AvModelList*) {
    return 0;
}

void CViewChar::EffectAllegiance(uint32_t allegiance) {
    m_allegiance = uint8_t(allegiance);
}

void CViewChar::SetProfessions(uint32_t primary, uint32_t secondary) {
    CharDataSetProfessions(CharDataGet(m_agentId), m_agentId, primary, secondary);
    m_dataVisible.primary = uint8_t(primary);
    m_dataVisible.secondary = uint8_t(secondary);
}

void CViewChar::Transform(uint32_t classId) {
    m_transformClass = classId;
}

void CViewChar::TransformEnd() {
    m_transformClass = 0;
}

void CViewChar::SequenceCall(void (*callback)(void* argument), void* argument) {
    callback(argument);
}

}  // namespace IAgentView

IAgentView::CCharData* CharDataGet(uint32_t agentId) {
    if (agentId >= s_records.size())
        s_records.resize(size_t{agentId} + 1);
    ASSERTMSG(agentId < s_records.size(), "index < m_count");
    if (!s_records[agentId])
        s_records[agentId] = std::make_unique<IAgentView::CCharData>(kInitial);
    return s_records[agentId].get();
}

IAgentView::CCharData* CharDataFind(uint32_t agentId) {
    return agentId < s_records.size() ? s_records[agentId].get() : nullptr;
}

void CharDataSetProfessions(IAgentView::CCharData* record, uint32_t agentId, uint32_t primary, uint32_t secondary) {
    record->primary = uint8_t(primary);
    record->secondary = uint8_t(secondary);
    AvUiCharProfessions ui{agentId, primary, secondary};
    FrameBroadcast(UI_MSG_AV_CHAR_PROFESSIONS, &ui, nullptr);
}

void CharDataReset(uint32_t agentId) {
    if (IAgentView::CCharData* record = CharDataFind(agentId)) {
        const uint8_t unused = record->unused, pose = record->poseVariant;
        *record = kInitial;
        record->unused = unused;
        record->poseVariant = pose;
    }
}

void CharDataShutdown() {
    std::vector<std::unique_ptr<IAgentView::CCharData>>().swap(s_records);
}

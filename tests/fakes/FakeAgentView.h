// Test views for the agent-view manager, standing in for the view kinds not built yet: a
// view of any type that shows one model (a duplicate of the one it is given; its renderer
// model is what it collects), answers a
// scripted name and pick bias, and records what the manager and the triggers ask of it.
#pragma once

#include <cstdint>
#include <vector>

#include "AgentView/AvView.h"

struct FakeAgentViewEvent {
    uint32_t agentId;
    uint32_t type;
    uintptr_t data;
    uintptr_t value;
    bool operator==(const FakeAgentViewEvent&) const = default;
};

class CFakeAgentView : public IAgentView::CView {
public:
    CFakeAgentView(uint32_t agentId, uint32_t viewType, HModel model = nullptr);
    ~CFakeAgentView() override;

    void GetSelectStyle(int kind, IAgentView::SelectStyle* out) override;
    void GetText(IAgentView::TextInfo* name, IAgentView::TextInfo* title) override;
    void Update(float dt) override;
    void FlushPending() override;
    int CollectModels(int culled, float time, AvModelList* out) override;
    uint32_t TestKind(uint32_t mask, float* pickBias) override;
    void OnAgentEvent(IAgentView::CTrigger* trigger) override;

    IAgentView::TextInfo m_name{};
    IAgentView::TextInfo m_title{};
    float m_bias = 0.0f;
    IAgentView::SelectStyle m_styles[2] = {{0, 2}, {0, 2}};  // selection, target: the base's
    uint32_t m_updates = 0;
    uint32_t m_flushes = 0;
    int m_lastCulled = -1;
};

// Every trigger delivered to a fake view, oldest first.
std::vector<FakeAgentViewEvent>& FakeAgentViewEvents();
// Gadget and item makers that make fake views of those types (with no model).
void FakeAgentViewInstallMakers();
void FakeAgentViewRemoveMakers();

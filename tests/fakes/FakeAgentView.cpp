/*
 * Provides agent views that give scripted text, styles and pick bias while counting the updates
 * and flushes they receive. Triggers from all such views go into one shared list that outlives
 * them, so a test has to clear it to start afresh. Installing the makers lets gadget and item
 * views be created as fakes, until the makers are removed again.
 */
#include "fakes/FakeAgentView.h"

#include "AgentView/AvApi.h"
#include "AgentView/AvTrigger.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Model/ModelObj.h"

CFakeAgentView::CFakeAgentView(uint32_t agentId, uint32_t viewType, HModel model) : CView(agentId, viewType) {
    if (model)
        SetModel(model);
}

CFakeAgentView::~CFakeAgentView() = default;

void CFakeAgentView::GetSelectStyle(int kind, IAgentView::SelectStyle* out) {
    *out = m_styles[kind == 1];
}

void CFakeAgentView::GetText(IAgentView::TextInfo* name, IAgentView::TextInfo* title) {
    if (name)
        *name = m_name;
    if (title)
        *title = m_title;
}

void CFakeAgentView::Update(float dt) {
    ++m_updates;
    CView::Update(dt);
}

void CFakeAgentView::FlushPending() {
    ++m_flushes;
}

int CFakeAgentView::CollectModels(int culled, float, AvModelList* out) {
    m_lastCulled = culled;
    // Runs before the model check, so the fade is updated even for a view that has nothing to
    // collect.
    UpdateFade();
    HandleRec* grModel = m_model ? ModelFromHandle(m_model)->m_grModel : nullptr;
    if (!grModel)
        return 0;
    // Nothing animates models yet: the renderer model takes the placement here.
    ModelLoadRootTransform(ModelFromHandle(m_model));
    GrModelSetWorldTransform(grModel, 0);
    // The list receives a duplicate handle, and the model keeps its own.
    out->Append(HandleDuplicate(grModel));
    return 1;
}

uint32_t CFakeAgentView::TestKind(uint32_t mask, float* pickBias) {
    // The base class decides the kind. It has to run first, because the scripted bias then
    // replaces whatever it wrote.
    const uint32_t kind = CView::TestKind(mask, pickBias);
    if (pickBias)
        *pickBias = m_bias;
    return kind;
}

void CFakeAgentView::OnAgentEvent(IAgentView::CTrigger* trigger) {
    FakeAgentViewEvents().push_back({m_agentId, trigger->type, trigger->data, trigger->value});
}

std::vector<FakeAgentViewEvent>& FakeAgentViewEvents() {
    // Created on first use, so it is ready however early a view reports an event.
    static std::vector<FakeAgentViewEvent> s_events;
    return s_events;
}

namespace {

IAgentView::CView* MakeGadget(uint32_t agentId, uint32_t) {
    return new CFakeAgentView(agentId, AV_TYPE_GADGET);
}
IAgentView::CView* MakeItem(uint32_t agentId, uint32_t) {
    return new CFakeAgentView(agentId, AV_TYPE_ITEM);
}
constexpr AvViewMakers kFakeMakers = {MakeGadget, MakeItem};

}  // namespace

void FakeAgentViewInstallMakers() {
    AvSetViewMakers(&kFakeMakers);
}

void FakeAgentViewRemoveMakers() {
    AvSetViewMakers(nullptr);
}

// Gadget views (type 512): the world's interactive objects — chests, levers, doors, siege
// devices. A gadget opens and closes with its sequences, launches with its launch
// sequence and fires the projectiles queued for it at the launch's release moment, drops
// the items a chest holds when its open sequence reaches its event, and shows a team's
// colour. The gadget client's records come in through a table its owner installs.
// Policies: interactive thread only. Every entry that names a gadget without a view does
// nothing. A missing sequence or event is logged and index 0 or time 0 used.
#pragma once

#include <cstdint>

#include "AgentView/AvView.h"
#include "Base/Rtl/List.h"
#include "Engine/Gr/GrTex.h"

namespace IAgentView {
struct ActionChar;
struct CTrigger;
}

// Sequence and point ids of a gadget's model.
inline constexpr uint32_t AV_GADGET_SEQ_CLOSED = 0x36F05E31;
inline constexpr uint32_t AV_GADGET_SEQ_OPEN = 0x35E6AE29;
inline constexpr uint32_t AV_GADGET_SEQ_LAUNCH = 0x6EBF21C4;
inline constexpr uint32_t AV_GADGET_POINT_LAUNCH = 0x884E;
// View flags of gadgets.
inline constexpr uint32_t AV_GADGET_OPEN = 0x8000;
inline constexpr uint32_t AV_GADGET_FLAG_B = 0x10000;
inline constexpr uint32_t AV_GADGET_DISABLED = 0x20000;
// Interaction flags that make a gadget selectable.
inline constexpr uint32_t AV_GADGET_SELECTABLE = 0x2 | 0x4;

// What the gadget client reports of a gadget.
struct AvGadgetRecord {
    uint32_t modelFile;  // archive file id, 0: none
    uint32_t interactionFlags;
    uint8_t scale;  // percent; 100 unscaled
};
struct AvGadgetQueries {
    // False for a gadget the client does not know.
    bool (*record)(uint32_t gadgetId, AvGadgetRecord* out);
    const void* (*agentName)(uint32_t agentId);  // coded text, null: none
    // The colour index of the mission team of a token; false when there is no such team.
    bool (*teamColour)(uint32_t token, uint32_t* colour);
    // The seven-value emblem (tabard) record of a token's mission team; null: none.
    const uint32_t* (*teamEmblem)(uint32_t token) = nullptr;
    // Draws the emblem in the colour onto a texture at full resolution.
    void (*drawTabard)(HGrTexture texture, const uint32_t* emblem, uint32_t colour) = nullptr;
};
// Installs the client's table; null: no gadget client (no records, names or teams).
void AvGadgetSetQueries(const AvGadgetQueries* queries);

namespace IAgentView {

class CGadgetView : public CView {
public:
    CGadgetView(uint32_t agentId, uint32_t gadgetId);
    ~CGadgetView() override;
    void GetSelectStyle(int kind, SelectStyle* out) override;
    void GetText(TextInfo* name, TextInfo* title) override;
    void FlushPending() override;
    int CollectModels(int culled, float elapsed, AvModelList* out) override;
    uint32_t TestKind(uint32_t mask, float* pickBias) override;
    void OnAgentEvent(CTrigger* trigger) override;

    void Open(uint32_t flags);
    void Close(uint32_t flags);
    void Launch();
    void QueueProjectile(const float target[3], float flightTime, uint32_t effectId, uint32_t value);
    void QueueCallback(uint32_t callback, uint32_t value);
    void SetColor(uint32_t colour);
    void SetTeam(uint32_t token);
    void SetDisabled(bool disabled);

    TList<ActionChar> m_actionQueue;
    uint32_t m_gadgetRecord;
    uint32_t m_interactionFlags = 0;
    TList<CTrigger> m_triggers;

private:
    ActionChar* QueueAction(uint32_t code);
    // The view's pending trigger of the type, or a new one due at the next update.
    CTrigger* PendingTrigger(uint32_t type);
    void FireProjectile(CTrigger* trigger);
    void RunCallback(CTrigger* trigger);
    void ReleaseItems();
};

}  // namespace IAgentView

// The circles of gadgets and items: green, marker art 1.
void AvGadgetSelectStyle(int kind, IAgentView::SelectStyle* out);
// The view of a gadget agent (fatal when the agent has a view: "!ManagerFindAgent(agent)").
IAgentView::CView* AvGadgetMakeView(uint32_t agentId, uint32_t gadgetId);
void AvGadgetOpen(uint32_t agentId, uint32_t flags);
void AvGadgetClose(uint32_t agentId, uint32_t flags);
// The gadget's interaction flags (0 without a gadget view).
uint32_t AvGadgetGetInteractionFlags(uint32_t agentId);
void AvGadgetLaunch(uint32_t agentId);
void AvGadgetQueueProjectile(uint32_t agentId, const float target[3], float flightTime, uint32_t effectId,
                             uint32_t value);
void AvGadgetQueueCallback(uint32_t agentId, uint32_t callback, uint32_t value);
// The item will drop when the gadget opens.
void AvGadgetQueueRelease(uint32_t itemAgentId, uint32_t gadgetAgentId);
void AvGadgetSetColor(uint32_t agentId, uint32_t colour);
void AvGadgetSetTeam(uint32_t agentId, uint32_t token);
void AvGadgetSetDisabled(uint32_t agentId, uint32_t disabled);
// Frees the release list.
void AvGadgetShutdown();

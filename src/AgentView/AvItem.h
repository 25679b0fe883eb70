// Ground-item views (type 1024): items lying on the ground. A view draws the item's model
// and a sparkle marker, plays the item's drop animation and its drop and pick-up sounds,
// keeps items reserved for another player out of selection and names the reserving player
// in the title. An item whose drop was announced before its view exists stays hidden until
// its source (a chest opening, a character's loot event) drops it. The item client's
// answers come in through a table its owner installs.
// Policies: interactive thread only. Entries for an agent without an item view do nothing.
#pragma once

#include <cstdint>

#include "AgentView/AvView.h"

// Files of the item views (archive file ids) and their points and sequences.
inline constexpr uint32_t AV_ITEM_FILE_MARKER = 0x5A3A;
inline constexpr uint32_t AV_ITEM_FILE_DROP = 0x14A68;
inline constexpr uint32_t AV_ITEM_POINT_CARRY = 0x8EBF;
inline constexpr uint32_t AV_ITEM_SEQ_GROUND = 0x303E5306;
// View flags of items.
inline constexpr uint32_t AV_ITEM_SHOWN = 0x8000;
inline constexpr uint32_t AV_ITEM_PICKUP_PENDING = 0x10000;
// Item flags.
inline constexpr uint32_t AV_ITEM_COMPOSITE = 0x4;
inline constexpr uint32_t AV_ITEM_NO_NAME = 0x8;
inline constexpr uint32_t AV_ITEM_NO_MARKER = 0x2000;
// Masks with this bit refuse items reserved for another player.
inline constexpr uint32_t AV_ITEM_MASK_OWN_ONLY = 0x1000000;
inline constexpr uint32_t AV_ITEM_TRIGGER_DROPPED = 20;

// What the item client reports of an item.
struct AvItemRecord {
    uint32_t type;
    uint32_t flags;
    uint32_t modelFile;  // 0: none
    uint32_t dye;        // packed colour
    uint32_t dyeFlags;
};
struct AvItemQueries {
    // False for an item the client does not know.
    bool (*record)(uint32_t itemId, AvItemRecord* out);
    // The item's name in a style (255 the player's own, 254 another's) and its second name
    // text; coded texts, null: none.
    const void* (*name)(uint32_t itemId, uint32_t style);
    const void* (*otherName)(uint32_t itemId);
    // The composite model of a composite item (a new handle), null: none.
    HModel (*compositeModel)(uint32_t itemId, const float position[3]);
};
// Installs the client's table; null: no item client.
void AvItemSetQueries(const AvItemQueries* queries);
// The table in use (without a client, answers of none).
const AvItemQueries& AvItemGetQueries();

// The drop and pick-up sounds of an item type.
uint32_t AvItemDropSound(uint32_t type);
uint32_t AvItemPickupSound(uint32_t type);

namespace IAgentView {

class CItemView : public CView {
public:
    CItemView(uint32_t agentId, uint32_t itemId);
    ~CItemView() override;
    void GetSelectStyle(int kind, SelectStyle* out) override;
    void GetText(TextInfo* name, TextInfo* title) override;
    void Update(float dt) override;
    int IntersectRay(const float origin[3], const float dir[3], float* dist) override;
    int CollectModels(int culled, float elapsed, AvModelList* out) override;
    uint32_t TestKind(uint32_t mask, float* pickBias) override;
    void OnAgentEvent(CTrigger* trigger) override;

    void Drop(bool animate);
    void SetOwner(uint32_t owner);
    void Rebuild();

    uint32_t m_owner = 0;
    uint32_t m_assignState = 0;  // the item client's assignment value, 0: none
    uint32_t m_item;
    HModel m_dropModel = nullptr;
    HModel m_marker = nullptr;

private:
    void BuildModel();
    void Show();
    void RefreshNameSuppression();
    bool Known(AvItemRecord* record) const;
};

}  // namespace IAgentView

IAgentView::CView* AvItemMakeView(uint32_t agentId, uint32_t itemId);
// The drop of the item agent was announced: its view starts hidden.
void AvItemQueueDrop(uint32_t itemAgentId);
// The item falls when its source lets it go: a chest opening, a character's death (loot).
void AvItemAddSource(uint32_t itemAgentId, uint32_t sourceAgentId);
// Every item waiting for the source drops, animated, in the order they were added.
void AvItemReleaseFromSource(uint32_t sourceAgentId);
void AvItemDrop(uint32_t agentId, uint32_t animate);
void AvItemSetOwner(uint32_t agentId, uint32_t owner);
// The item client's assignment state of the item (0: not assigned, else its value).
void AvItemSetState(uint32_t agentId, uint32_t state);
void AvItemQueuePickup(uint32_t agentId, uint32_t pickingAgent);
// The picking agent's pick-up animation reached its event: its items go.
void AvItemCompletePickups(uint32_t pickingAgent);
// Removes the view unless a pick-up is pending.
void AvItemRemove(uint32_t agentId);
void AvItemRebuild(uint32_t agentId);
void AvItemShutdown();

// The composite base: what every composite character (player or monster) has. It owns the
// body model and nine equipment slots; an item in a slot either becomes part of the body
// (player composites) or is a model of its own linked to one of four attachment points of
// the body. Costumes in slots 7 (body) and 8 (head) force their looks into the slots they
// cover. Every composite with pending work sits on the dirty list that CpsUpdate works
// through. Monster models come from the monster class, with one shared skin per class.
// Policies: interactive thread only; slot and link indexes out of range are fatal. Item
// colours come from the server: one that cannot be decoded leaves the linked model undyed.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/RtlMath.h"

#include <cstdint>

using HModel = HandleRec*;

inline constexpr uint32_t CPS_SLOTS = 9;
inline constexpr uint32_t CPS_LINKS = 4;
inline constexpr uint8_t CPS_LINK_NO_SLOT = 9;
inline constexpr uint32_t CPS_SLOT_BODY_COSTUME = 7;
inline constexpr uint32_t CPS_SLOT_HEAD_COSTUME = 8;
inline constexpr uint32_t CPS_SLOT_HEAD = 4;
// Slot data flags: a composite item; its colour is in table (dye) form.
inline constexpr uint32_t CPS_ITEM_COMPOSITE = 0x4;
inline constexpr uint32_t CPS_ITEM_TABLE_COLOUR = 0x20000000;
inline constexpr uint32_t CPS_ITEM_OVERRIDE_FLAGS = 0x20000006;
inline constexpr uint32_t CPS_NO_PROFESSION = 11;

// A copy of an item's data record as a slot keeps it.
struct CpsSlotItemData {
    uint32_t fileId;  // for composite items the composite id
    uint8_t type;
    uint8_t colourIndex;
    uint16_t colour;
    uint32_t value;
    uint32_t flags;
};

// What the composites take from their neighbours (default: the item client and the mission
// client's configuration).
struct CpsBaseOps {
    CpsSlotItemData (*itemGetData)(uint32_t itemId);
    uint32_t (*configGet)(const char* name, uint32_t defaultValue);
};
// Installs a table (null: the default one).
void CpsBaseSetOps(const CpsBaseOps* ops);
const CpsBaseOps& CpsBaseGetOps();

class CICompositeBase : public CRefObject {
public:
    CICompositeBase();
    ~CICompositeBase() noexcept(false) override;

    virtual uint32_t GetItemClassFlags(uint32_t slot);
    virtual void OnSlotSet(uint32_t slot);
    virtual void OnSlotRefresh(uint32_t slot);
    virtual void RemoveItem(uint32_t slot);
    // Rebuilds what is pending; false keeps the composite on the dirty list.
    virtual bool Update();
    virtual bool AcceptLinkModel(HModel model);
    virtual uint32_t GetProfession();

    // The only way items enter slots; colour is a dye value or 0.
    void SetSlotItem(uint32_t slot, uint32_t itemId, uint32_t colour);
    uint32_t GetSlotItemId(uint32_t slot) const;
    const CpsSlotItemData& GetSlotItemData(uint32_t slot) const;
    CpsSlotItemData& SlotItemData(uint32_t slot);
    // A new handle to the model linked for the slot (second: link 1 of a two-link item), or null.
    HModel GetSlotModel(uint32_t slot, bool second) const;
    // Moves the composite to the tail of the dirty list.
    void MarkDirty();
    // Re-applies the slots a costume slot covers.
    void CostumeRefresh(uint32_t slot);
    // A monster's geometry again from its class's geometry files.
    void SetCompositeGeometry(uint32_t agentId);
    void SetLinkSlot(uint32_t link, uint32_t slot);
    // The link of a slot's item type: 0..3, CPS_LINKS for none, CPS_LINK_BOTH for links 0 and 1.
    static uint32_t GetSlotLink(uint32_t itemType);
    static constexpr uint32_t CPS_LINK_BOTH = 5;

    // Every composite in creation order.
    static CICompositeBase* First();
    CICompositeBase* Next() const;
    bool IsDirty() const;

    HModel m_model = nullptr;
    uint32_t m_linkInvalid = 0;
    HModel m_linkModels[CPS_LINKS] = {};
    uint8_t m_linkSlot[CPS_LINKS];
    CpsSlotItemData m_slotItemData[CPS_SLOTS] = {};
    uint32_t m_slotItemId[CPS_SLOTS] = {};
    uint32_t m_slotOverride[CPS_SLOTS] = {};
    TLink m_allLink;
    TLink m_dirtyLink;

protected:
    // The base slot operations (links), for derived classes that fall back to them.
    void BaseOnSlotSet(uint32_t slot);
    void BaseRemoveItem(uint32_t slot);
    void BaseOnSlotRefresh(uint32_t slot);

private:
    void UpdateLink(uint32_t link);
    void ReleaseLinks();
};

// Dyes a linked model's blit-1 texture with the slot's colour.
void CpsBaseDyeLink(HModel link, const CpsSlotItemData& data);

// A monster composite: a base whose model comes from its class or its files.
class CICompositeMonster : public CICompositeBase {};

// Runs Update of every composite on the dirty list from its head; those that finish leave it.
void CpsBaseUpdateDirty();
// Composites alive, and on the dirty list.
uint32_t CpsBaseGetCount();
uint32_t CpsBaseGetDirtyCount();

// A monster model of model files (geometryFile 0: none).
HModel CpsCreateMonsterModel(uint32_t modelFile, uint32_t geometryFile, const Coord3f& position);
// A monster agent's model from its class, with the class's shared skin.
HModel CpsCacheCreateMonsterModel(uint32_t agentId, uint32_t classId, const Coord3f& position);
// Up to eight geometry files of a monster agent (the truncation logged); the count.
uint32_t CpsBaseEnumGeometry(uint32_t agentId, uint32_t files[8]);

// Player composites: a player character's model assembled from its 32-bit appearance word
// and its equipment. A skeleton chosen by race, sex and profession carries eight
// components (face, headpiece, hair, four body parts, emblem), each a base part from the
// appearance and possibly an item part; costumes hide parts; a change marks the geometry
// or textures of the components it touches, and Update rebuilds only those.
// Policies: interactive thread only. Composite ids and colours come from item data and
// the server: ids outside the data file, items of another profession, development-only
// items and items of no component are refused with an Error line and change nothing. A
// character for which no assets exist at all becomes the placeholder model, logged.
#pragma once

#include "Char/Composite/CpsBase.h"
#include "Char/Composite/CpsComponent.h"

#include <cstdint>

inline constexpr uint32_t CPS_SUMMARY_ITEMS = 5;
inline constexpr uint32_t CPS_COMPONENTS = 8;
// Creation flags: the alternative skeleton; model flag 0x10; linked models must be valid.
inline constexpr uint32_t CPS_CREATE_ALT_SKELETON = 0x1;
inline constexpr uint32_t CPS_CREATE_MODEL_FLAG = 0x2;
inline constexpr uint32_t CPS_CREATE_VALID_LINKS = 0x4;
inline constexpr uint32_t CPS_BODY_COSTUME_HIDING = 2801;

// The equipment summary of a player composite (68 bytes).
struct CpsSummary {
    uint32_t appearance;
    uint32_t count;
    uint32_t compositeIds[CPS_SUMMARY_ITEMS];
    uint32_t colours[CPS_SUMMARY_ITEMS];
    uint32_t colourIndexes[CPS_SUMMARY_ITEMS];
};
static_assert(sizeof(CpsSummary) == 68);

class CICompositePlayer : public CICompositeBase {
public:
    CICompositePlayer(uint32_t flags, uint32_t resolution, uint32_t appearance, const Coord3f& position,
                      HModel* model, float* scale);
    ~CICompositePlayer() noexcept(false) override;

    uint32_t GetItemClassFlags(uint32_t slot) override;
    void OnSlotSet(uint32_t slot) override;
    void OnSlotRefresh(uint32_t slot) override;
    void RemoveItem(uint32_t slot) override;
    bool Update() override;
    bool AcceptLinkModel(HModel model) override;
    uint32_t GetProfession() override;

    // Puts a composite item on its component.
    void SetItem(uint32_t id, uint32_t colour, uint32_t itemFlags, uint32_t colourIndex);
    // Empties the eight item components; every component must be rebuilt.
    void ClearItems();
    // false when the change needs a new composite (profession, race or sex).
    bool SetAppearance(uint32_t appearance, float* scale);
    void SetVisibility(uint32_t showBase, uint32_t hideBase, uint32_t showItem, uint32_t hideItem);
    void SetTabard(uint32_t teamColorId, const CpsTabard* tabard);
    void ClearEmblem();
    void GetSummary(CpsSummary* summary) const;
    // A stand-alone model of a composite item as the composite (or null) would wear it.
    static HModel CreateItemModel(const CICompositePlayer* composite, uint32_t itemId, const Coord3f& position);
    // The geometry file of a composite item as the composite (or null) would wear it; 0 none.
    static uint32_t GetCompositeGeometry(uint32_t id, const CICompositePlayer* composite);

    uint32_t m_appearance = 0;
    CpsComponent m_componentBase[CPS_COMPONENTS];
    CpsComponent m_componentItem[CPS_COMPONENTS];
    uint32_t m_componentClass[2 * CPS_COMPONENTS] = {};
    uint8_t m_componentClassIndex[CPS_COMPONENTS] = {};
    uint16_t m_geometryDirty = 0xFFFF;
    uint16_t m_textureDirty = 0xFFFF;
    uint32_t m_componentScaled = 0;
    uint16_t m_baseVisible = 0xFFFF;
    uint16_t m_itemVisible = 0xFFFF;
    uint32_t m_createFlags = 0;
    uint32_t m_profession = 0;
    uint32_t m_resolution = 0;
    uint32_t m_race = 0;
    uint32_t m_sex = 0;

private:
    void InitBaseComponents();
    void SetBase(uint32_t component, uint32_t id);
    void EmptyItem(uint32_t component);
    // The component of a composite id's type; CPS_COMPONENTS (logged with what) for none.
    uint32_t ItemComponent(uint32_t id, const char16_t* what) const;
    bool HeadCostumeHidesFace() const;
    bool BodyCostumeHides() const;
};

// Whether a character of that kind can be assembled (the first missing asset logged when log).
bool CpsPlayerCheckAssets(uint32_t flags, uint32_t race, uint32_t sex, uint32_t profession, bool log);
// The body scale of an appearance.
float CpsPlayerGetScale(uint32_t appearance, uint32_t sex, uint32_t profession);
// A skeleton model with the composite's blit textures (flags bit 0: blit 1 only).
HModel CpsCreateSkeletonModel(uint32_t skeletonFile, uint32_t resolution, const Coord3f& position, uint32_t flags);

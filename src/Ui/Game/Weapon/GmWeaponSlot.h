// A weapon set drawn as a small model inside a HUD frame: the two halves of a shared
// background, the icons of the set's two items and the glyph of the key bound to the set.
// Two frames use it: a slot of the weapon bar (GmWeaponBar.h), which grows and lights up
// while its set is active, takes clicks and dropped weapons; and a passive icon that always
// shows the active set (the mobile weapon tap target holds one).
// Policies: every user of the shared background texture holds a reference of its own for
// its whole life, so no frame draws with a texture another one closed; models are built
// only at the first paint with a real size.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"

struct HandleRec;
using HGrModel = HandleRec*;
using HGrMaterial = HandleRec*;
using HGrTexture = HandleRec*;

// The weapon-set messages under the names the HUD uses (the item client broadcasts them;
// to move into FrMsgIds.h at the next change of that header, which rebuilds nearly
// everything). Records: UiMsgInventory {owner, {set}}; the refusal's data is ignored.
inline constexpr uint32_t UI_MSG_WEAPON_SET_CHANGED = UI_MSG_INVENTORY_ACTIVE_SET;
inline constexpr uint32_t UI_MSG_WEAPON_SET_REFUSED = UI_MSG_INVENTORY_VALUE_315;
inline constexpr uint32_t UI_MSG_WEAPON_SET_ITEMS_CHANGED = UI_MSG_INVENTORY_WEAPON_SET;
inline constexpr uint32_t UI_MSG_ITEM_ICON_RELEASED = UI_MSG_ITEM_ICON_CHANGED;
inline constexpr uint32_t UI_MSG_DOLL_EQUIP_ITEM = UI_MSG_ITEM_EQUIP_REQUEST;

// The slot's notification to its bar: select the set in the data word.
inline constexpr uint32_t GM_WEAPON_SLOT_NOTIFY_SELECT = 7;
// The scale of a slot whose set is not active; the icon's scale.
inline constexpr float GM_WEAPON_SLOT_INACTIVE_SCALE = 0.75f;
inline constexpr float GM_WEAPON_SET_ICON_SCALE = 0.9f;
// The frame content layer the model is drawn in and the model's render layer.
inline constexpr uint32_t GM_WEAPON_SLOT_CONTENT_LAYER = 4;
// The key glyph atlas cell shown for keys without a glyph (and with the gamepad active).
inline constexpr uint32_t GM_WEAPON_SLOT_GLYPH_NONE = 24;

class CWeaponSlotModel {
public:
    CWeaponSlotModel(float width, float height) : m_width(width), m_height(height) {}
    ~CWeaponSlotModel();
    CWeaponSlotModel(const CWeaponSlotModel&) = delete;
    CWeaponSlotModel& operator=(const CWeaponSlotModel&) = delete;

    // Builds the slot and glyph quads for the stored size; the slot quad takes material.
    void Build(HGrMaterial material);
    // The material of the set's items (0: none) on the slot quad; builds the model when missing.
    void SetItems(uint32_t itemA, uint32_t itemB);
    // The glyph cell of an engine key (the gamepad's glyph while the gamepad is active).
    void SetKeyGlyph(uint32_t key);
    // Scales the model by s about the frame's centre.
    void SetScale(float s);
    HGrModel Model() const { return m_model; }
    float Width() const { return m_width; }
    float Height() const { return m_height; }

private:
    HGrModel m_model = nullptr;
    float m_width, m_height;
};

// The layers of the slot quad's material for a set's items: the background's two halves,
// then B's and A's icons when present (textures are new handles the caller closes).
struct GmWeaponSlotLayer {
    HGrTexture texture;
    uint32_t flags;
    int32_t transform;
};
inline constexpr uint32_t GM_WEAPON_SLOT_MAX_LAYERS = 6;
uint32_t GmWeaponSlotGetLayers(uint32_t itemA, uint32_t itemB, GmWeaponSlotLayer (&layers)[GM_WEAPON_SLOT_MAX_LAYERS]);

// The glyph atlas cell of an engine key (the gamepad state not considered).
uint32_t GmWeaponSlotGlyphCell(uint32_t key);
// The first engine key bound to the set's key action (117 when none).
uint32_t GmWeaponSlotFindKey(uint32_t set);
// Whether a point of a slot with that layout scale and drawn scale is on its drawn square.
bool GmWeaponSlotHitTest(float x, float y, float layoutScale, float scale);
// The shared background texture: one reference per user; loaded at the first, closed at the last.
void GmWeaponSlotAcquireBackground();
void GmWeaponSlotReleaseBackground();
HGrTexture GmWeaponSlotGetBackground();
float GmWeaponSlotGetInactiveScale();

// Create parameter: the set 0..3 itself.
uintptr_t GmWeaponSlotProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmWeaponSetIconProc(const FrameMsgHdr* hdr, void* data, void* result);

/*
 * Draws a weapon set as a two-part model: a quad with background and item icons, and a small quad
 * with the key's glyph. The bar's slot and the standalone icon each own such a model, made at
 * paint time when the size is known and dropped when it changes. The first SetItems call builds
 * the model, so it must come before the glyph and scale calls, which do nothing without one. A
 * slot that becomes or stops being current listens for updates until its scale has reached the
 * target. All of them share one reference-counted background texture.
 */
#include "Ui/Game/Weapon/GmWeaponSlot.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTrans.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItCliItem.h"
#include "Ui/Game/GmTipItem.h"
#include "Ui/Game/GmViewMsg.h"
#include "Ui/Game/Inventory/InvSlot.h"
#include "Ui/UiArt.h"
#include "Ui/UiIcon.h"

#include <algorithm>
#include <cmath>

namespace {

// The quads are made in units of a 52 x 52 slot; the glyph sits in its lower left 24 x 24.
constexpr float SLOT_UNITS = 52, GLYPH_UNITS = 24;
constexpr uint32_t VERTEX_FORMAT = GR_FVF_POSITION | GR_FVF_TEXCOORDS(1);
// Two triangles that share the edge between vertices 1 and 2, in the vertex order of MakeQuad.
constexpr uint16_t QUAD_INDICES[6] = {0, 2, 1, 1, 2, 3};
constexpr uint32_t ART_BACKGROUND = 0x23576, ART_GLYPHS = 0x22eb8, TEXTURE_FLAGS = 16;
constexpr uint32_t TEX_OP = 7, LAYER_FLAGS = 0x980, LAYER_FLAGS_HIGHLIGHT = 0x99a;
constexpr uint32_t MATERIAL_FLAGS = 0x20003e0, SORT_SLOT = 11, SORT_GLYPH = 15;
// Indices of the model's texture transforms: a material layer names one, and SetItems or
// SetKeyGlyph fills in its matrix.
constexpr int32_t TRANSFORM_LEFT = 0, TRANSFORM_RIGHT = 1, TRANSFORM_GLYPH = 2, TRANSFORM_ICON = 3;
constexpr uint32_t RENDER_LAYER = 6;
constexpr float GLYPH_CELL = 0.1875f, GLYPH_INSET = 0.0390625f, ICON_SHIFT = -0.09375f;
constexpr uint32_t GLYPH_COLUMNS = 5;
// KEY_NONE is also what GmWeaponSlotFindKey returns when no key is bound. Sets 0 to 3 use the
// actions 129 to 132.
constexpr uint32_t KEY_NONE = 117, KEY_ACTION_WEAPON_SET_FIRST = 129;
// Scale change per unit of update time: the way from 0.75 to 1 takes 0.125.
constexpr float SCALE_RATE = 2.0f;
constexpr uint32_t TIP_ANCHOR = 10, TIP_ALIGN = 3, TEXT_FLAGS_ALL = 255;
constexpr uint32_t DRAG_ANSWER_WEAPON = 6, EQUIP_MASK_HANDS = 0x3;

HGrTexture s_bgTex = nullptr;
// Slots, bars and icons each hold one reference from create to destroy.
uint32_t s_bgRefs = 0;

struct Vertex {
    float x, y, z, u, v;
};

HGrGeoset MakeQuad(float size) {
    // The v coordinate runs against y, so the top row of the texture lands on the upper edge.
    const Vertex vertices[4] = {{0, 0, 0, 0, 1}, {size, 0, 0, 1, 1}, {0, size, 0, 0, 0}, {size, size, 0, 1, 0}};
    return GrGeosetCreate(4, VERTEX_FORMAT, vertices, 6, QUAD_INDICES, 0);
}

void ReadItems(uint32_t set, uint32_t* a, uint32_t* b) {
    ItemCliGetWeaponSet(set, a, b);
}

// Maps the inactive scale to 0 and full size to 255, clamped at both ends: 0.875 gives 0.125 * 4 *
// 255 = 127.5, cut to 127.
uint32_t Alpha(float scale) {
    const float alpha = (scale - GM_WEAPON_SLOT_INACTIVE_SCALE) * 4 * 255;
    return alpha <= 0 ? 0 : alpha >= 255 ? 255 : static_cast<uint32_t>(alpha);
}

// The item of an item drag that a weapon slot takes (a weapon or off-hand item); 0 otherwise.
uint32_t DroppedWeapon(const FrameDropMsg& drop) {
    const auto* words = static_cast<const uint32_t*>(drop.data);
    if (drop.type != INV_DRAG_ITEM || !words)
        return 0;
    const uint32_t item = words[1];
    // The item is validated first, before its other properties are asked for, since a drag can
    // outlive the item it names.
    if (!ItemCliValidate(item) || !ItemCliIsEquippable(item) || !(ItemCliGetEquipSlotMask(item) & EQUIP_MASK_HANDS))
        return 0;
    return item;
}

// ---- The slot ----

struct Slot {
    // The size the model was built for; Paint compares it with the new size to decide on a
    // rebuild.
    float width = 0, height = 0;
    FrameId frame = 0;
    uint32_t set = 0;
    bool current = false;
    // layoutScale is the size relative to 52 units; scale is the animated factor on top of it. The
    // hit test needs both to follow what is drawn.
    float layoutScale = 1, scale = GM_WEAPON_SLOT_INACTIVE_SCALE;
    CWeaponSlotModel* model = nullptr;
    uint32_t itemA = 0, itemB = 0;
    // -1 until UpdateKey has run, which makes its first comparison differ from any real key.
    int32_t key = -1;
    bool updating = false;
};

// Chooses by the number of items held: no tip, the tip of the one item, or a comparison of both.
void UpdateTip(const Slot& s) {
    if (!s.itemA && !s.itemB) {
        FrameClearTip(s.frame);
    } else if (!s.itemA || !s.itemB) {
        GmTipItemParam tip{s.itemA ? s.itemA : s.itemB, TEXT_FLAGS_ALL};
        FrameSetTip(s.frame, 0, GmTipItemProc, &tip, sizeof tip);
    } else {
        GmTipItemCompareParam tip{s.itemA, s.itemB, TEXT_FLAGS_ALL};
        FrameSetTip(s.frame, 0, GmTipItemCompareProc, &tip, sizeof tip);
    }
}

// Looks the key up again and touches the model only on a change. Before the first paint there is
// no model; Paint passes the stored key on.
void UpdateKey(Slot& s) {
    const auto key = static_cast<int32_t>(GmWeaponSlotFindKey(s.set));
    if (key == s.key)
        return;
    s.key = key;
    if (s.model)
        s.model->SetKeyGlyph(static_cast<uint32_t>(key));
}

void ApplyScale(const Slot& s) {
    if (!s.model)
        return;
    s.model->SetScale(s.scale);
    GrModelSetColor(s.model->Model(), (Alpha(s.scale) << 24) | 0xFFFFFF);
}

// Registers or unregisters only when the state really changes, so repeated set changes don't
// register the frame twice.
void Listen(Slot& s, bool on) {
    if (on == s.updating)
        return;
    s.updating = on;
    if (on)
        FrameRegisterBroadcast(s.frame, FRAME_MSG_UPDATE);
    else
        FrameUnregisterBroadcast(s.frame, FRAME_MSG_UPDATE);
}

void SetCurrent(Slot& s, bool current) {
    s.current = current;
    // Neighbouring slots overlap in the bar, so the current one gets a depth of its own.
    FrameSetDepth(s.frame, current ? 1 : 0);
}

// Brings the slot fully up to date from the inventory. The scale is set straight to its end value,
// so a repaint cuts short an animation in progress.
void Paint(Slot& s, const FramePaintMsg& paint) {
    if (paint.width != s.width || paint.height != s.height) {
        delete s.model;
        s.model = nullptr;
        s.width = paint.width;
        s.height = paint.height;
    }
    // Without a size the model cannot be made: the slot shows nothing until it has one.
    if (s.width == 0 || s.height == 0) {
        UpdateTip(s);
        return;
    }
    if (!s.model)
        s.model = new CWeaponSlotModel(s.width, s.height);
    ReadItems(s.set, &s.itemA, &s.itemB);
    // The first call on a fresh model builds it; ApplyScale and SetKeyGlyph below would have no
    // effect before that.
    s.model->SetItems(s.itemA, s.itemB);
    SetCurrent(s, ItemCliGetActiveWeaponSet() == s.set);
    s.scale = s.current ? 1.0f : GM_WEAPON_SLOT_INACTIVE_SCALE;
    ApplyScale(s);
    // Set directly, because UpdateKey returns early for an unchanged key and a rebuilt model would
    // stay without its glyph.
    s.model->SetKeyGlyph(s.key < 0 ? KEY_NONE : static_cast<uint32_t>(s.key));
    UpdateTip(s);
    const HGrModel model = s.model->Model();
    FrameAddContentModels(s.frame, 1, &model, GM_WEAPON_SLOT_CONTENT_LAYER);
}

// Moves the scale towards its target and clamps it there. With a delta of 0.05 a new current slot
// goes 0.75, 0.85, 0.95, 1, and the next update finds the target reached and stops listening.
void Update(Slot& s, float delta) {
    if (s.current) {
        if (s.scale >= 1.0f)
            return Listen(s, false);
        s.scale = std::min(1.0f, s.scale + SCALE_RATE * delta);
    } else {
        if (s.scale <= GM_WEAPON_SLOT_INACTIVE_SCALE)
            return Listen(s, false);
        s.scale = std::max(GM_WEAPON_SLOT_INACTIVE_SCALE, s.scale - SCALE_RATE * delta);
    }
    ApplyScale(s);
}

void Drop(Slot& s, const FrameDropMsg& drop) {
    const uint32_t item = DroppedWeapon(drop);
    if (!item)
        return;
    // A weapon dropped on another set first asks the bar to select that set. The bar answers by
    // messaging the slots within the same call, so s.current already shows the outcome on return.
    if (!s.current) {
        FrameNotifyParent(s.frame, GM_WEAPON_SLOT_NOTIFY_SELECT, reinterpret_cast<void*>(uintptr_t{s.set}), nullptr);
        // The bar refused (a change is pending, or the set is not in use): nothing is equipped.
        if (!s.current)
            return;
    }
    // Sent once this slot is highlighted, which may be before the switch itself is confirmed.
    GmViewEquipRequest request{item, CharCliAgentGetControlled()};
    FrameBroadcast(UI_MSG_DOLL_EQUIP_ITEM, &request, nullptr);
}

void RefreshItems(Slot& s) {
    ReadItems(s.set, &s.itemA, &s.itemB);
    if (s.model)
        s.model->SetItems(s.itemA, s.itemB);
    UpdateTip(s);
}

// ---- The icon ----

struct Icon {
    FrameId frame = 0;
    float width = 0, height = 0;
    uint32_t set = 0;
    CWeaponSlotModel* model = nullptr;
    // Start at a value no real reading gives, so that even an empty set (0, 0) counts as a change
    // the first time.
    uint32_t itemA = UINT32_MAX, itemB = UINT32_MAX;
};

// Records the new items even without a model; Paint then hands them over when it makes one.
void Refresh(Icon& icon) {
    uint32_t a = 0, b = 0;
    ReadItems(icon.set, &a, &b);
    if (a == icon.itemA && b == icon.itemB)
        return;
    icon.itemA = a;
    icon.itemB = b;
    if (icon.model)
        icon.model->SetItems(a, b);
}

void Paint(Icon& icon, const FramePaintMsg& paint) {
    // A new model needs its items even if they equal the stored ones, so the comparison below
    // can't decide alone.
    bool fresh = false;
    if (paint.width != icon.width || paint.height != icon.height) {
        delete icon.model;
        icon.model = nullptr;
        icon.width = paint.width;
        icon.height = paint.height;
    }
    if (icon.width == 0 || icon.height == 0)
        return;
    if (!icon.model) {
        icon.model = new CWeaponSlotModel(icon.width, icon.height);
        fresh = true;
    }
    uint32_t a = 0, b = 0;
    ReadItems(icon.set, &a, &b);
    if (fresh || a != icon.itemA || b != icon.itemB) {
        icon.itemA = a;
        icon.itemB = b;
        icon.model->SetItems(a, b);
    }
    icon.model->SetScale(GM_WEAPON_SET_ICON_SCALE);
    GrModelSetColor(icon.model->Model(), 0xFFFFFFFF);
    const HGrModel model = icon.model->Model();
    FrameAddContentModels(icon.frame, 1, &model, GM_WEAPON_SLOT_CONTENT_LAYER);
}

}  // namespace

// ---- The model ----

CWeaponSlotModel::~CWeaponSlotModel() {
    // Null if SetItems was never called, since the constructor's sizes alone don't create a model.
    if (m_model)
        HandleClose(m_model);
}

// Makes submodel 0, the slot with the given material, and submodel 1, the glyph. The material
// stays the caller's to close; the quads, glyph texture and glyph material made here are closed
// once the model has been created.
void CWeaponSlotModel::Build(HGrMaterial material) {
    ASSERTMSG(m_width != 0, "dims.x != 0");
    ASSERTMSG(m_height != 0, "dims.y != 0");
    const HGrGeoset quads[2] = {MakeQuad(SLOT_UNITS), MakeQuad(GLYPH_UNITS)};
    HGrTexture glyphs = GrTextureCreateFromFile(UiArtName(ART_GLYPHS), TEXTURE_FLAGS);
    const uint32_t op = TEX_OP, flags = LAYER_FLAGS;
    const int32_t transform = TRANSFORM_GLYPH;
    HGrMaterial glyphMaterial = GrMaterialCreate(1, &glyphs, &op, &flags, nullptr, &transform, MATERIAL_FLAGS, SORT_GLYPH);
    const HGrMaterial materials[2] = {material, glyphMaterial};
    m_model = GrModelCreate(2, quads, materials, nullptr, nullptr);
    GrModelSetLayer(m_model, RENDER_LAYER);
    for (HGrGeoset quad : quads)
        HandleClose(quad);
    if (glyphs)
        HandleClose(glyphs);
    HandleClose(glyphMaterial);
}

// Builds a new material from the current layers on each call, so calling it again with the same
// items fetches their icons afresh.
void CWeaponSlotModel::SetItems(uint32_t itemA, uint32_t itemB) {
    GmWeaponSlotLayer layers[GM_WEAPON_SLOT_MAX_LAYERS];
    const uint32_t count = GmWeaponSlotGetLayers(itemA, itemB, layers);
    HGrTexture textures[GM_WEAPON_SLOT_MAX_LAYERS];
    uint32_t ops[GM_WEAPON_SLOT_MAX_LAYERS], flags[GM_WEAPON_SLOT_MAX_LAYERS];
    int32_t transforms[GM_WEAPON_SLOT_MAX_LAYERS];
    for (uint32_t i = 0; i < count; ++i) {
        textures[i] = layers[i].texture;
        ops[i] = TEX_OP;
        flags[i] = layers[i].flags;
        transforms[i] = layers[i].transform;
    }
    HGrMaterial material = GrMaterialCreate(count, textures, ops, flags, nullptr, transforms, MATERIAL_FLAGS, SORT_SLOT);
    // The background's two entries are the shared handle; only the icons are the caller's.
    for (uint32_t i = 2; i < count; ++i)
        HandleClose(textures[i]);
    // Later calls swap only the material of submodel 0; the glyph and the world transform are left
    // as they were.
    if (m_model)
        GrModelSetSubmodelMaterial(m_model, 0, material);
    else
        Build(material);
    // The left and right halves of the background; the icons a little to the left.
    GrTransPush(GR_TRANSFORM_TEXTURE);
    // Scaling u by 0.5 shows the range 0 to 0.5. The translation by 1 is applied in that scaled
    // space and so moves u by half, giving 0.5 to 1.
    GrTransIdentity(GR_TRANSFORM_TEXTURE);
    const float half[3] = {0.5f, 1, 0}, right[3] = {1, 0, 0}, shift[3] = {ICON_SHIFT, 0, 0};
    GrTransScale(GR_TRANSFORM_TEXTURE, half);
    GrModelSetTextureTransform(m_model, TRANSFORM_LEFT);
    GrTransTranslate(GR_TRANSFORM_TEXTURE, right);
    GrModelSetTextureTransform(m_model, TRANSFORM_RIGHT);
    // With both hands empty no layer uses the icon transform, so it isn't set.
    if (itemA || itemB) {
        GrTransIdentity(GR_TRANSFORM_TEXTURE);
        GrTransTranslate(GR_TRANSFORM_TEXTURE, shift);
        GrModelSetTextureTransform(m_model, TRANSFORM_ICON);
    }
    GrTransPop(GR_TRANSFORM_TEXTURE, 1);
    HandleClose(material);
}

// Points the glyph quad at one cell of a sheet five cells wide. Key 55 is cell 6, hence column 1
// and row 1, and u starts at (1 + 0.0390625) * 0.1875, about 0.195.
void CWeaponSlotModel::SetKeyGlyph(uint32_t key) {
    if (!m_model)
        return;
    // With a gamepad active key 0 is used, which falls in none of the ranges and gives
    // GM_WEAPON_SLOT_GLYPH_NONE.
    const uint32_t cell = GmWeaponSlotGlyphCell(FrameIsGamepadActive() ? 0 : key);
    const float scale[3] = {GLYPH_CELL, GLYPH_CELL, 0};
    const float offset[3] = {static_cast<float>(cell % GLYPH_COLUMNS) + GLYPH_INSET,
                             static_cast<float>(cell / GLYPH_COLUMNS) + GLYPH_INSET, 0};
    GrTransPush(GR_TRANSFORM_TEXTURE);
    GrTransIdentity(GR_TRANSFORM_TEXTURE);
    GrTransScale(GR_TRANSFORM_TEXTURE, scale);
    GrTransTranslate(GR_TRANSFORM_TEXTURE, offset);
    GrModelSetTextureTransform(m_model, TRANSFORM_GLYPH);
    GrTransPop(GR_TRANSFORM_TEXTURE, 1);
}

// Shrinks the model around its centre. For a 104 x 104 frame and s = 0.75 the offset is 0.125 *
// 104 = 13 and the factor 0.75 * 104 / 52 = 1.5, so the 52-unit quad is 78 wide with 13 left on
// each side.
void CWeaponSlotModel::SetScale(float s) {
    if (!m_model)
        return;
    const float offset[3] = {(1 - s) * m_width * 0.5f, (1 - s) * m_height * 0.5f, 0};
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrTransTranslate(GR_TRANSFORM_WORLD, offset);
    GrTransScaleUniform(GR_TRANSFORM_WORLD, s * std::min(m_width, m_height) / SLOT_UNITS);
    GrModelSetWorldTransform(m_model, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
}

// ---- Helpers ----

uint32_t GmWeaponSlotGetLayers(uint32_t itemA, uint32_t itemB,
                               GmWeaponSlotLayer (&layers)[GM_WEAPON_SLOT_MAX_LAYERS]) {
    // Entries 0 and 1 are the background halves, which SetItems counts on when it closes handles
    // from index 2. The icon of itemB comes before that of itemA, and the result is 2 to 4 layers.
    uint32_t count = 0;
    layers[count++] = {s_bgTex, LAYER_FLAGS, TRANSFORM_LEFT};
    layers[count++] = {s_bgTex, LAYER_FLAGS_HIGHLIGHT, TRANSFORM_RIGHT};
    // An icon the cache cannot make is left out rather than drawn as an empty layer.
    for (uint32_t item : {itemB, itemA})
        if (item)
            if (HGrTexture icon = UiIconGetItemTexture(item))
                layers[count++] = {icon, LAYER_FLAGS, TRANSFORM_ICON};
    ASSERTMSG(count <= GM_WEAPON_SLOT_MAX_LAYERS, "numLayers <= MAX_LAYERS");
    return count;
}

// Two key ranges share cells 0 to 8, so 49 and 96 both give 0; 48 and 95 give 9, and 32 to 43 give
// 10 to 21.
uint32_t GmWeaponSlotGlyphCell(uint32_t key) {
    if (key >= 49 && key <= 57)
        return key - 49;
    if (key >= 96 && key <= 104)
        return key - 96;
    if (key == 48 || key == 95)
        return 9;
    if (key >= 32 && key <= 43)
        return key - 22;
    return GM_WEAPON_SLOT_GLYPH_NONE;
}

// Searches the remap table for the set's action, 129 + set, and returns the lowest key bound to it
// when there are several.
uint32_t GmWeaponSlotFindKey(uint32_t set) {
    uint32_t table[KEYS];
    FrameGetKeyRemapTable(KEYS, table);
    for (uint32_t key = 0; key < KEYS; ++key)
        if (table[key] == KEY_ACTION_WEAPON_SET_FIRST + set)
            return key;
    return KEY_NONE;
}

// Accepts only the drawn square, leaving the margin of a shrunken slot to the neighbour it
// overlaps. With layoutScale 2 and scale 0.75 the size is 104 and the inset 13, so x and y must
// lie strictly between 13 and 91.
bool GmWeaponSlotHitTest(float x, float y, float layoutScale, float scale) {
    const float size = SLOT_UNITS * layoutScale;
    const float inset = (1 - scale) * size / 2;
    const float px = x - inset, py = y - inset;
    return px > 0 && px < scale * size && py > 0 && py < scale * size;
}

void GmWeaponSlotAcquireBackground() {
    // Only the first reference loads the texture. A failed load leaves it null, and the release
    // below allows for that.
    if (++s_bgRefs == 1) {
        ASSERTMSG(!s_bgTex, "!s_bgTex");
        s_bgTex = GrTextureCreateFromFile(UiArtName(ART_BACKGROUND), TEXTURE_FLAGS);
    }
}

void GmWeaponSlotReleaseBackground() {
    ASSERTMSG(s_bgRefs, "s_bgRefs");
    if (--s_bgRefs == 0 && s_bgTex) {
        HandleClose(s_bgTex);
        s_bgTex = nullptr;
    }
}

HGrTexture GmWeaponSlotGetBackground() {
    return s_bgTex;
}

float GmWeaponSlotGetInactiveScale() {
    return GM_WEAPON_SLOT_INACTIVE_SCALE;
}

// ---- Frame procedures ----

uintptr_t GmWeaponSlotProc(const FrameMsgHdr* hdr, void* data, void* result) {
    (void)result;
    // Class-wide messages carry no frame and no record.
    if (!hdr->frameId)
        return 0;
    auto* s = static_cast<Slot*>(*hdr->param);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!s, "!obj");
        s = new Slot;
        *hdr->param = s;
        s->frame = hdr->frameId;
        // The data points to the create parameter, and the parameter is the set number itself, as
        // CreateSlot passes it.
        s->set = FrameWordOf(*static_cast<void* const*>(data));
        ASSERTMSG(s->set < ITEM_PLAYER_EQUIP_SETS, "set < ITEM_PLAYER_EQUIP_SETS");
        GmWeaponSlotAcquireBackground();
        FrameSetMouseFlags(s->frame, FRAME_MOUSE_DROP, 0);
        FrameSetTipPlacement(s->frame, TIP_ANCHOR, TIP_ALIGN, Coord2f{0, 0});
        // UI_MSG_WEAPON_SET_CHANGED is not in the list: the bar sends it to each slot itself, so
        // that the highlight can move before the inventory confirms.
        for (uint32_t msg : {UI_MSG_ITEM_ICON_RELEASED, UI_MSG_WEAPON_SET_ITEMS_CHANGED,
                             static_cast<uint32_t>(FRAME_MSG_KEY_REMAP_CHANGED),
                             static_cast<uint32_t>(FRAME_MSG_GAMEPAD_ACTIVE)})
            FrameRegisterBroadcast(s->frame, msg);
        UpdateKey(*s);
        ReadItems(s->set, &s->itemA, &s->itemB);
        UpdateTip(*s);
        return 0;
    }
    if (!s)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            // The model goes before the slot's background reference, because its material uses
            // that texture.
            delete s->model;
            delete s;
            *hdr->param = nullptr;
            GmWeaponSlotReleaseBackground();
            return 0;
        case FRAME_MSG_PAINT: Paint(*s, *static_cast<const FramePaintMsg*>(data)); return 0;
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            // The same factor that SetScale applies, so the hit area agrees with the drawing.
            s->layoutScale = std::min(layout.width, layout.height) / SLOT_UNITS;
            return 0;
        }
        case FRAME_MSG_HIT_TEST_DETAIL: {
            const auto& hit = *static_cast<const FrameHitTestMsg*>(data);
            *hit.result = GmWeaponSlotHitTest(hit.x, hit.y, s->layoutScale, s->scale) ? 1 : 0;
            return 0;
        }
        case FRAME_MSG_MOUSE_DOWN:
            if (static_cast<const FrameMouseMsg*>(data)->button == 0)
                FrameNotifyParent(s->frame, GM_WEAPON_SLOT_NOTIFY_SELECT, reinterpret_cast<void*>(uintptr_t{s->set}),
                                  nullptr);
            return 0;
        case FRAME_MSG_DRAG_OVER: {
            const auto& drop = *static_cast<const FrameDropMsg*>(data);
            if (drop.accepted && DroppedWeapon(drop))
                *drop.accepted = DRAG_ANSWER_WEAPON;
            return 0;
        }
        case FRAME_MSG_DROP: Drop(*s, *static_cast<const FrameDropMsg*>(data)); return 0;
        case UI_MSG_WEAPON_SET_CHANGED:
            if (data) {
                SetCurrent(*s, static_cast<const UiMsgInventory*>(data)->word[0] == s->set);
                // Starts the animation; Update ends it by itself, at once if the slot is already
                // at its target scale.
                Listen(*s, true);
            }
            return 0;
        case FRAME_MSG_UPDATE:
            if (data)
                Update(*s, static_cast<const FrameUpdateMsg*>(data)->smoothed);
            return 0;
        case FRAME_MSG_GAMEPAD_ACTIVE:
            // The key is the same, but SetKeyGlyph checks for the gamepad itself, so calling it
            // again switches the glyph. UpdateKey would stop at the unchanged key.
            if (s->model)
                s->model->SetKeyGlyph(s->key < 0 ? KEY_NONE : static_cast<uint32_t>(s->key));
            return 0;
        case FRAME_MSG_KEY_REMAP_CHANGED: UpdateKey(*s); return 0;
        case UI_MSG_WEAPON_SET_ITEMS_CHANGED:
            if (data && static_cast<const UiMsgInventory*>(data)->word[0] == s->set)
                RefreshItems(*s);
            return 0;
        case UI_MSG_ITEM_ICON_RELEASED: {
            const uint32_t item = FrameWordOf(data);
            // The items haven't changed, only a cached icon has gone, so the layers are rebuilt to
            // ask for the texture again.
            if (s->model && item && (item == s->itemA || item == s->itemB))
                s->model->SetItems(s->itemA, s->itemB);
            return 0;
        }
        default: return 0;
    }
}

// Shows the active set without a bar: it follows set changes by itself, takes no mouse input and
// has neither tip nor animation.
uintptr_t GmWeaponSetIconProc(const FrameMsgHdr* hdr, void* data, void* result) {
    (void)result;
    // Class-wide messages carry no frame and no record.
    if (!hdr->frameId)
        return 0;
    auto* icon = static_cast<Icon*>(*hdr->param);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!icon, "!obj");
        icon = new Icon;
        *hdr->param = icon;
        icon->frame = hdr->frameId;
        icon->set = ItemCliGetActiveWeaponSet();
        // Its own reference: an icon may stand without any weapon bar alive.
        GmWeaponSlotAcquireBackground();
        FrameSetMouseFlags(icon->frame, 0, 0xFFFFFFFF);
        // Here the set change is registered, unlike in a slot, because no bar passes it on.
        for (uint32_t msg : {UI_MSG_ITEM_ICON_RELEASED, UI_MSG_WEAPON_SET_CHANGED, UI_MSG_WEAPON_SET_ITEMS_CHANGED})
            FrameRegisterBroadcast(icon->frame, msg);
        return 0;
    }
    if (!icon)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            delete icon->model;
            delete icon;
            *hdr->param = nullptr;
            GmWeaponSlotReleaseBackground();
            return 0;
        case FRAME_MSG_PAINT: Paint(*icon, *static_cast<const FramePaintMsg*>(data)); return 0;
        case UI_MSG_WEAPON_SET_CHANGED:
            // The icon keeps its set if the message names the same one or an index out of range.
            if (data && static_cast<const UiMsgInventory*>(data)->word[0] != icon->set &&
                static_cast<const UiMsgInventory*>(data)->word[0] < ITEM_PLAYER_EQUIP_SETS) {
                icon->set = static_cast<const UiMsgInventory*>(data)->word[0];
                Refresh(*icon);
            }
            return 0;
        case UI_MSG_WEAPON_SET_ITEMS_CHANGED:
            if (data && static_cast<const UiMsgInventory*>(data)->word[0] == icon->set)
                Refresh(*icon);
            return 0;
        case UI_MSG_ITEM_ICON_RELEASED: {
            const uint32_t item = FrameWordOf(data);
            // Refresh would return early for unchanged items, so the model is told directly.
            if (icon->model && item && (item == icon->itemA || item == icon->itemB))
                icon->model->SetItems(icon->itemA, icon->itemB);
            return 0;
        }
        default: return 0;
    }
}

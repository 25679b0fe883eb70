/*
 * Draws an item slot as a stack of textured quads: background, icon, overlay frame, badge, hot-key
 * character and stack count. Class initialisation builds the materials and quads which the
 * controls share, so it must come before any paint. Messages change a control's fields and
 * invalidate it, and its paint turns those fields into atlas cells, colours and models. When the
 * icon cannot be made or its file has not arrived, a placeholder child covers the slot, polls for
 * the file and notifies the control, which then repaints. The free functions near the end hold the
 * mappings from styles, flags, keys and counts to what is drawn.
 */
#include "Ui/Game/Controls/GmCtlItemImage.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstApi.h"
#include "Engine/Frame/FrModel.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTrans.h"
#include "Item/Cli/ItCliApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/GmTipItem.h"
#include "Ui/UiArt.h"
#include "Ui/UiIcon.h"

#include <algorithm>

namespace {

constexpr uint32_t OP = 7, ICON_LAYER_FLAGS = 0x19A, MATERIAL_FLAGS = 0x20003E2;
// Art materials do not wait for their textures: one that waits never drew on the OpenGL ES device.
constexpr uint32_t ART_MATERIAL_FLAGS = 0x20003E0;
constexpr uint32_t ALPHA_DIM = 192, WHITE = 0xFFFFFFFF;
constexpr uint32_t PAINT_LAYER_MASK = 1u << 5;
constexpr uint32_t PVP_ITEM_WORD_ENABLED = 0, PVP_ITEM_WORD_FLAGS = 7;
constexpr uint32_t TIP_STYLES = 0x1000, TIP_TEXT_FLAGS = 255;
constexpr uint32_t TIP_ANCHOR = 12, TIP_ALIGN = 3, TIP_ANCHOR_ABOVE = 10, TIP_ALIGN_ABOVE = 5;

// ---- Shared art ----

// The class's materials, one per art file (A..G): slot background, badge A, hot-key
// characters, the replaced icon, badge B, overlay frame, digits.
enum : uint32_t { MAT_BACKGROUND, MAT_BADGE_A, MAT_HOTKEY, MAT_REPLACED, MAT_BADGE_B, MAT_OVERLAY, MAT_DIGITS, MATERIALS };
// What sets one shared material apart from another: its art file and the flags of its single
// texture layer.
struct ArtMaterial {
    uint32_t fileId, layerFlags;
};
// The order follows the enum above. File 107278 appears twice because badge A and the digits need
// different layer flags.
constexpr ArtMaterial ART[MATERIALS] = {{108152, 0x99A}, {107278, 0x19A}, {143031, 0x99A}, {197730, 0x19A},
                                        {337391, 0x19A}, {108154, 0x99A}, {107278, 0x99A}};
HGrMaterial sm_materials[MATERIALS];

// The parts' quads, shared by every item image: in units of 64 art pixels (y up from the
// frame's lower edge), each with its texture window; a control scales them to its height
// and moves the window to the cell it shows by its models' texture transforms.
enum : uint32_t {
    // The first six values index SHAPES and all ten index MODEL_MATERIAL, so a new part has to be
    // added to each table in step. The digits stay last and adjacent, since digit k is found at
    // MODEL_DIGIT_FIRST + k.
    MODEL_BACKGROUND, MODEL_HOTKEY, MODEL_ICON, MODEL_OVERLAY, MODEL_BADGE_A, MODEL_BADGE_B, MODEL_DIGIT_FIRST,
    ITEM_MODELS = MODEL_DIGIT_FIRST + 4,
};
// A part's quad and the texture window it shows before any shift to another atlas cell.
struct Shape {
    FrameRect rect;
    Coord2f uv0, uv1;  // (u left, v top), (u right, v bottom)
};
// In units of 64 pixels, 0.734375 is 47 pixels wide. The window is one texel smaller each way than
// the 52 by 64 cell it is moved over.
constexpr Shape SLOT = {{0, 0, 0.734375f, 1}, {0, 0}, {51.0f / 128, 63.0f / 128}};
constexpr Shape SHAPES[MODEL_DIGIT_FIRST] = {
    SLOT,
    {{0.34375f, -0.03125f, 0.84375f, 0.46875f}, {0, 0}, {0.1875f, 0.1875f}},
    {{0, 0, 0.8125f, 1}, {0, 0}, {0.8125f, 1}},
    SLOT,
    {{0.4375f, 0.0625f, 0.75f, 0.375f}, {0.78125f, 0.3125f}, {0.9375f, 0.625f}},
    {{0.3125f, 0, 0.8125f, 0.5f}, {0, 0}, {1, 1}},
};
// Twelve pixels between digits whose quads are 20 pixels wide, so neighbouring quads overlap by
// eight.
constexpr float DIGIT_STEP = 0.1875f;
// The material of each model but the icon's (its own, per item).
constexpr uint32_t MODEL_MATERIAL[ITEM_MODELS] = {MAT_BACKGROUND, MAT_HOTKEY, MATERIALS,   MAT_OVERLAY, MAT_BADGE_A,
                                                  MAT_BADGE_B,    MAT_DIGITS, MAT_DIGITS, MAT_DIGITS, MAT_DIGITS};
// Indexed by the model enum, the icon included: its quad is shared although its material is not.
HGrGeoset sm_iconGeosets[ITEM_MODELS];

// Fills one slot with a quad of four vertices and six indices. A slot may be filled once only
// until ShutdownShared empties it.
void CreateGeoset(uint32_t modelIndex, const Shape& shape) {
    ASSERTMSG(modelIndex < ITEM_MODELS, "modelIndex < ITEM_MODELS");
    ASSERTMSG(!sm_iconGeosets[modelIndex], "!sm_iconGeosets[modelIndex]");
    FrModelVertex vertices[4];
    FrModelQuadVertices(shape.rect, shape.uv0, shape.uv1, vertices);
    sm_iconGeosets[modelIndex] = GrGeosetCreate(4, FR_MODEL_FVF, vertices, 6, FR_MODEL_QUAD_INDICES, 0);
}

// Builds what every control draws with. A texture that fails to load is logged and its material is
// still created, so the later indexing by part holds.
void InitShared() {
    for (uint32_t m = 0; m < MATERIALS; ++m) {
        HGrTexture texture = GrTextureCreateFromFile(UiArtName(ART[m].fileId), 0);
        if (!texture)
            LogMsgAnsi(LOG_TYPE_ERROR, "GmCtlItemImage: art %u did not load; its part stays empty", ART[m].fileId);
        ASSERTMSG(!sm_materials[m], "!sm_materials[index]");
        sm_materials[m] = GrMaterialCreate(1, &texture, &OP, &ART[m].layerFlags, nullptr, nullptr, ART_MATERIAL_FLAGS, 0);
        // Drops the local reference once the material is made; the handle can be null here after a
        // failed load.
        HandleCloseSafe(texture);
    }
    for (uint32_t i = 0; i < MODEL_DIGIT_FIRST; ++i)
        CreateGeoset(i, SHAPES[i]);
    constexpr Shape DIGIT = {{0, 0.625f, 0.3125f, 0.9375f}, {0, 0}, {0.15625f, 0.3125f}};
    // Digit quads are the first one moved right by k steps: digit 3 starts at 0.5625 and ends at
    // 0.875.
    for (uint32_t k = 0; k < ITEM_MODELS - MODEL_DIGIT_FIRST; ++k) {
        const float dx = DIGIT_STEP * static_cast<float>(k);
        CreateGeoset(MODEL_DIGIT_FIRST + k,
                     {{DIGIT.rect.x0 + dx, DIGIT.rect.y0, DIGIT.rect.x1 + dx, DIGIT.rect.y1}, DIGIT.uv0, DIGIT.uv1});
    }
}

// Empties both tables, so that the assertions in InitShared hold if the class is initialised
// again. The geosets must all exist by now.
void ShutdownShared() {
    for (HGrMaterial& material : sm_materials) {
        HandleCloseSafe(material);
        material = nullptr;
    }
    for (HGrGeoset& geoset : sm_iconGeosets) {
        ASSERTMSG(geoset, "sm_iconGeosets[i]");
        HandleClose(geoset);
        geoset = nullptr;
    }
}

// The corner of a cell of a grid atlas over the art's dims (art and cell in pixels).
Coord2f CellCorner(Coord2f art, Coord2f cell, uint32_t index) {
    // Partial cells at the edge are cut off by the truncation. Digit cells of 20 by 20 in 128 by
    // 64 art make 6 columns and 3 rows; index 7 is column 1 of row 1, at (20/128, 20/64).
    const uint32_t columns = static_cast<uint32_t>(art.x / cell.x), rows = static_cast<uint32_t>(art.y / cell.y);
    ASSERTMSG(index < columns * rows, "imageIndex < (imageCounts.x * imageCounts.y)");
    return {static_cast<float>(index % columns) * cell.x / art.x, static_cast<float>(index / columns) * cell.y / art.y};
}
// The same with half a texel more, as the slot and hot-key windows are placed.
Coord2f CellWindow(Coord2f art, Coord2f cell, uint32_t index) {
    // With the 51 by 63 texel slot window this runs from 0.5 to 51.5 across a 52 texel cell, which
    // keeps sampling off the neighbouring cells.
    const Coord2f corner = CellCorner(art, cell, index);
    return {corner.x + 0.5f / art.x, corner.y + 0.5f / art.y};
}

// The archive file of an item's icon (0 when it names none).
uint32_t IconFile(uint32_t itemId, uint32_t kind) {
    if (kind != GM_CTL_ITEM_TYPE_ITEM)
        return 0;  // PvP icons are composed from the constant tables, with nothing to download
    return UiIconGetItemFile(itemId);
}

// ---- The control ----

class CItemImage : public CUiCtlInstance {
public:
    void OnCreate(void* data) override {
        // Registered before the parameter is looked at, so a control created without one still
        // hears of changes to an item it is given later.
        FrameRegisterBroadcast(m_frameId, UI_MSG_ITEM_CHANGED);
        FrameRegisterBroadcast(m_frameId, UI_MSG_ITEM_ICON_CHANGED);
        const auto* given = *static_cast<const GmCtlItemImageParam* const*>(data);
        if (!given)
            return;
        // Styles come first because SetItem refreshes the tip, which depends on them.
        m_styles = given->styles;
        if (given->itemId)
            SetItem(GmCtlItemSet{given->extraKey, given->itemId, given->kind});
    }

    // Whether an item is shown: a kind-0 item the server took away shows as an empty slot.
    bool HasItem() const { return m_itemId && (m_type != GM_CTL_ITEM_TYPE_ITEM || ItemCliValidate(m_itemId)); }

    // Replaces whatever is shown. An item id of zero empties the slot, and then the kind is not
    // checked.
    void SetItem(const GmCtlItemSet& set) {
        ASSERTMSG(!set.itemId || set.kind < GM_CTL_ITEM_TYPES, "itemId && type < GM_CTL_ITEM_TYPES");
        m_extraKey = set.extraKey;
        m_itemId = set.itemId;
        m_type = set.kind;
        if (m_type == GM_CTL_ITEM_TYPE_PVP_ITEM && m_itemId) {
            ASSERTMSG(m_itemId < ITEM_PVP_ITEM_COUNT, "index < ITEM_PVP_ITEM_COUNT");
            // A PvP item whose table entry is not enabled is treated as no item at all.
            if (!ConstItemPvpGetItem(m_itemId)->word[PVP_ITEM_WORD_ENABLED])
                m_itemId = 0;
        }
        FrameInvalidate(m_frameId);
        // The old placeholder polls for the previous item's file, so it has to go; the next paint
        // creates another if the new item needs one.
        if (const FrameId placeholder = FrameGetChild(m_frameId, GM_CTL_ITEM_CHILD_PLACEHOLDER))
            FrameDestroy(placeholder);
        RefreshTip();
    }

    // Shows count in place of the item's real quantity; GM_CTL_ITEM_NO_OVERRIDE goes back to the
    // real one. The tip is refreshed because it can show the override too.
    void SetOverride(uint32_t count) {
        ASSERTMSG(count <= ITEM_STACK_SIZE_MAX || count == GM_CTL_ITEM_NO_OVERRIDE,
                  "m_stackCountOverride <= ITEM_STACK_SIZE_MAX || m_stackCountOverride == (unsigned)-1");
        m_override = count;
        FrameInvalidate(m_frameId);
        RefreshTip();
    }

    // An override wins even over an empty slot. Without one, PvP items and unlocks have no
    // quantity and give zero.
    uint32_t StackCount() const {
        if (m_override != GM_CTL_ITEM_NO_OVERRIDE)
            return m_override;
        return HasItem() && m_type == GM_CTL_ITEM_TYPE_ITEM ? ItemCliGetQuantity(m_itemId) : 0;
    }

    // Sets the tip to match the item, kind and override, so it runs after each of them changes.
    // Under the dim and no-tip styles it returns early and leaves any existing tip as it is.
    void RefreshTip() {
        if (m_styles & (GM_CTL_ITEM_STYLE_DIM | GM_CTL_ITEM_STYLE_NO_TIP))
            return;
        if (!HasItem()) {
            FrameClearTip(m_frameId);
            return;
        }
        // An override needs the tip that takes a quantity; otherwise the kind picks the tip
        // procedure below.
        if (m_type == GM_CTL_ITEM_TYPE_ITEM && m_override != GM_CTL_ITEM_NO_OVERRIDE) {
            GmTipItemQuantityParam tip{m_itemId, m_override, TIP_TEXT_FLAGS};
            FrameSetTip(m_frameId, TIP_STYLES, GmTipItemQuantityProc, &tip, sizeof(tip));
        } else {
            GmTipItemParam tip{m_itemId, TIP_TEXT_FLAGS};
            const FrameProc proc = m_type == GM_CTL_ITEM_TYPE_ITEM       ? GmTipItemProc
                                   : m_type == GM_CTL_ITEM_TYPE_PVP_ITEM ? GmTipItemPvpProc
                                                                         : GmTipItemUnlockProc;
            FrameSetTip(m_frameId, TIP_STYLES, proc, &tip, sizeof(tip));
        }
        const bool above = m_styles & GM_CTL_ITEM_STYLE_TIP_ABOVE;
        FrameSetTipPlacement(m_frameId, above ? TIP_ANCHOR_ABOVE : TIP_ANCHOR, above ? TIP_ALIGN_ABOVE : TIP_ALIGN,
                             Coord2f{0, 0});
    }

    // The icon's material (one reference for the caller); null when the icon cannot be made.
    HGrMaterial IconMaterial() const {
        // The caller closes what it receives, so the shared material is handed out as an extra
        // reference, not as the table's own.
        if (m_styles & GM_CTL_ITEM_STYLE_REPLACED)
            return HandleDuplicate(sm_materials[MAT_REPLACED]);
        HGrTexture texture = m_type == GM_CTL_ITEM_TYPE_ITEM       ? UiIconGetItemTexture(m_itemId)
                             : m_type == GM_CTL_ITEM_TYPE_PVP_ITEM ? UiIconGetPvpItemTexture(m_itemId, m_extraKey)
                                                                   : UiIconGetPvpUnlockTexture(m_itemId);
        // A null result is not fatal: OnPaint leaves the icon out and shows the placeholder.
        if (!texture) {
            LogMsgAnsi(LOG_TYPE_ERROR, "GmCtlItemImage: no icon for item %u of kind %u; the placeholder stands",
                       m_itemId, m_type);
            return nullptr;
        }
        HGrMaterial material = GrMaterialCreate(1, &texture, &OP, &ICON_LAYER_FLAGS, nullptr, nullptr, MATERIAL_FLAGS, 0);
        HandleClose(texture);
        return material;
    }

    // The lookups take m_itemId as it stands, so HasItem must be true first; OnPaint checks that.
    // Unlocks give zero, which GmCtlItemTint maps to white.
    uint32_t ItemFlags() const {
        if (m_type == GM_CTL_ITEM_TYPE_ITEM)
            return ItemCliGetData(m_itemId).flags;
        if (m_type == GM_CTL_ITEM_TYPE_PVP_ITEM)
            return ConstItemPvpGetItem(m_itemId)->word[PVP_ITEM_WORD_FLAGS];
        return 0;
    }

    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (!(paint.layerMask & PAINT_LAYER_MASK))
            return;
        // The icon is made anew each paint (the item or its art may have changed); the other
        // models persist and only change their cell, colour and scale.
        CloseIcon();
        // One factor taken from the height scales both axes, so the parts keep their proportions
        // whatever the frame's width.
        const float s = paint.height * GM_CTL_ITEM_SCALE;
        const bool item = HasItem();
        constexpr Coord2f SLOT_ART = {128, 128}, SLOT_CELL = {52, 64};
        if (!(m_styles & (GM_CTL_ITEM_STYLE_NO_BACKGROUND | GM_CTL_ITEM_STYLE_NO_BACKGROUND_2))) {
            const uint32_t cell = GmCtlItemBackgroundCell(m_styles);
            // The tint is for the plain background alone: cell 0, with an item in the slot and the
            // preference switched on.
            const uint32_t color =
                item && cell == 0 && PrefGetFlag(PREF_FLAG_ITEM_RARITY_TINT) ? GmCtlItemTint(ItemFlags()) : WHITE;
            Show(MODEL_BACKGROUND, s, CellWindow(SLOT_ART, SLOT_CELL, cell), GM_CTL_ITEM_LAYER_BACKGROUND, color);
        }
        // Drawn before the check for an item, so an empty slot keeps its frame as well as its
        // background.
        Show(MODEL_OVERLAY, s, CellWindow(SLOT_ART, SLOT_CELL, GmCtlItemOverlayCell(m_styles)),
             GM_CTL_ITEM_LAYER_OVERLAY);
        if (!item)
            return;
        // Show reads m_material when it makes the icon's model, so it has to be set first.
        m_material = IconMaterial();
        if (m_material) {
            const uint32_t alpha = (m_styles & GM_CTL_ITEM_STYLE_DIM) ? ALPHA_DIM : 255;
            // The dim style lowers only the opacity: 192 in the top byte gives 0xC0FFFFFF.
            Show(MODEL_ICON, s, {0, 0}, GM_CTL_ITEM_LAYER_ICON, (alpha << 24) | 0xFFFFFF);
        }
        // Only one badge is shown; B wins when both styles are set.
        if (m_styles & GM_CTL_ITEM_STYLE_BADGE_B)
            Show(MODEL_BADGE_B, s, {0, 0}, GM_CTL_ITEM_LAYER_MARKS);
        else if (m_styles & GM_CTL_ITEM_STYLE_BADGE_A)
            Show(MODEL_BADGE_A, s, {0, 0}, GM_CTL_ITEM_LAYER_MARKS);
        uint32_t keyCell = 0;
        // A key without a cell in the art is left out.
        if (m_hotkey && GmCtlItemHotkeyCell(m_hotkey, &keyCell))
            Show(MODEL_HOTKEY, s, CellWindow({128, 128}, {24, 24}, keyCell), GM_CTL_ITEM_LAYER_MARKS);
        if (m_styles & GM_CTL_ITEM_STYLE_COUNT) {
            uint32_t digits[4];
            const uint32_t count = GmCtlItemCountDigits(StackCount(), digits);
            // In this art the cell index is the digit itself, so no table is needed. Counts of 0
            // and 1 give no digits.
            for (uint32_t k = 0; k < count; ++k)
                Show(MODEL_DIGIT_FIRST + k, s, CellCorner({128, 64}, {20, 20}, digits[k]), GM_CTL_ITEM_LAYER_DIGITS);
        }
        // A texture can exist while the item's own file has not arrived, so both are tested.
        if (!m_material || !IconFileReady())
            ShowPlaceholder();
    }

    // Model i over shared geoset i, made when first shown: scaled to the frame, its texture
    // window moved to the cell shown, in its colour, on a content layer of the frame.
    void Show(uint32_t i, float s, Coord2f shift, uint32_t layer, uint32_t color = WHITE) {
        if (!m_models[i]) {
            // The icon's entry in MODEL_MATERIAL is MATERIALS, which lies past the end of
            // sm_materials, so it must be picked out before the lookup.
            HGrMaterial material = i == MODEL_ICON ? m_material : sm_materials[MODEL_MATERIAL[i]];
            m_models[i] = GrModelCreate(1, &sm_iconGeosets[i], &material, nullptr, nullptr);
            ASSERTMSG(m_models[i], "model");
            GrModelSetOwnerTag(m_models[i], FR_MODEL_OWNER_TAG);
            GrModelSetLayer(m_models[i], FR_MODEL_RENDER_LAYER);
        }
        HGrModel model = m_models[i];
        // The model takes the transform current at the time of the call. It is built on a pushed
        // level and popped again, so nothing drawn later inherits this scale.
        GrTransPush(GR_TRANSFORM_WORLD);
        GrTransIdentity(GR_TRANSFORM_WORLD);
        const float scale[3] = {s, s, 1};
        GrTransScale(GR_TRANSFORM_WORLD, scale);
        GrModelSetWorldTransform(model, 0);
        GrTransPop(GR_TRANSFORM_WORLD, 1);
        GrTransPush(GR_TRANSFORM_TEXTURE);
        GrTransIdentity(GR_TRANSFORM_TEXTURE);
        // The shift adds to the window stored in the quad. Parts whose window already points at
        // their art, such as badge A, pass zero.
        const float offset[3] = {shift.x, shift.y, 0};
        GrTransTranslate(GR_TRANSFORM_TEXTURE, offset);
        GrModelSetTextureTransform(model, 0);
        GrTransPop(GR_TRANSFORM_TEXTURE, 1);
        GrModelSetColor(model, color);
        FrameAddContentModels(m_frameId, 1, &model, layer);
    }

    // Drops the icon's model along with its material, because Show keeps an existing model and
    // would go on drawing the old material. Both become null, which makes a second call harmless.
    void CloseIcon() {
        HandleCloseSafe(m_models[MODEL_ICON]);
        m_models[MODEL_ICON] = nullptr;
        HandleCloseSafe(m_material);
        m_material = nullptr;
    }

    ~CItemImage() override {
        CloseIcon();
        // CloseIcon has already nulled the icon's entry, so it is not closed twice; parts that
        // were never shown are null too.
        for (HGrModel& model : m_models)
            HandleCloseSafe(model);
    }

    // Tells whether there is still a download to wait for. The replaced icon and the PvP kinds
    // have none. An item that names no icon file counts as not ready, so its placeholder stays.
    bool IconFileReady() const {
        if (m_styles & GM_CTL_ITEM_STYLE_REPLACED)
            return true;
        if (m_type != GM_CTL_ITEM_TYPE_ITEM)
            return true;
        const uint32_t fileId = IconFile(m_itemId, m_type);
        return fileId && FileIdExists(nullptr, fileId, 0);
    }

    void ShowPlaceholder() {
        // Paints repeat while the file is missing; the child from an earlier one is kept so that
        // its timer runs on.
        if (FrameGetChild(m_frameId, GM_CTL_ITEM_CHILD_PLACEHOLDER))
            return;
        // A local is enough, as the placeholder copies the id and kind in its OnCreate.
        GmCtlItemSet param{0, m_itemId, m_type};
        const FrameId child = FrameCreate(m_frameId, FRAME_STYLE_FILL_PARENT, GM_CTL_ITEM_CHILD_PLACEHOLDER,
                                          GmCtlItemImagePlaceholderProc, &param, nullptr);
        FrameSetDepth(child, 1);
        FrameSetMouseFlags(child, 0, ~0u);
    }

    void OnChildNotify(void* data) override {
        const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
        // Repainting is all it takes, since each paint makes the icon anew from the file that has
        // now arrived.
        if (notify.childCode == GM_CTL_ITEM_CHILD_PLACEHOLDER && notify.notifyId == GM_CTL_ITEM_NOTIFY_ICON_READY)
            FrameInvalidate(m_frameId);
    }

    // Reports the size set by GM_CTL_ITEM_MSG_SET_SIZE, or 1 by 1 before that.
    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        *measure.size = Coord2f{m_size.width, m_size.height};
    }

    void OnItemChanged(uint32_t itemId) {
        // The ids in these messages belong to kind-0 items. A PvP id is a table index that might
        // equal one by chance, hence the test of the kind.
        if (itemId == m_itemId && m_type == GM_CTL_ITEM_TYPE_ITEM)
            FrameInvalidate(m_frameId);
    }

    // The starting kind, GM_CTL_ITEM_TYPES, lies outside the valid kinds and goes with the item id
    // of zero.
    uint32_t m_styles = 0, m_hotkey = 0, m_extraKey = 0, m_itemId = 0, m_type = GM_CTL_ITEM_TYPES;
    uint32_t m_override = GM_CTL_ITEM_NO_OVERRIDE;
    GmCtlItemSize m_size{1, 1};
    HGrMaterial m_material = nullptr;  // the icon's
    // Filled on demand by Show and kept between paints, except for the icon's entry.
    HGrModel m_models[ITEM_MODELS] = {};
};

// ---- The placeholder ----

HFrameImageList sm_imageList;
constexpr uint32_t PLACEHOLDER_ART = 257172, PLACEHOLDER_TIMER = 0, FADE_FLAG = 1;

// Stands over the slot while the icon's file is missing. It keeps its own copy of the id and kind
// and checks for the file on a timer.
class CPlaceholder : public CUiCtlInstance {
public:
    void OnCreate(void* data) override {
        const auto* param = *static_cast<const GmCtlItemSet* const*>(data);
        ASSERTMSG(param, "msg.createParam");
        m_itemId = param->itemId;
        m_type = param->kind;
        FrameSetTimer(m_frameId, PLACEHOLDER_TIMER, GM_CTL_ITEM_POLL_SECONDS);
    }
    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (paint.layerMask & 1)
            FrameAddContentImage(m_frameId, paint.inner, sm_imageList, 0, 0, nullptr);
    }
    void OnTimer(void* data) override {
        if (static_cast<const FrameTimerMsg*>(data)->timerId != PLACEHOLDER_TIMER)
            return;
        // The item may have gone meanwhile; its slot is repainted empty by its owner.
        const uint32_t fileId = IconFile(m_itemId, m_type);
        // Once the file is there the timer is not set again, which ends the polling; the image
        // fades out while the parent draws the icon beneath it.
        if (fileId && FileIdExists(nullptr, fileId, 0)) {
            FrameFadeOpacity(m_frameId, 1.0f, 0.0f, GM_CTL_ITEM_FADE_SECONDS, FADE_FLAG);
            FrameNotifyParent(m_frameId, GM_CTL_ITEM_NOTIFY_ICON_READY, nullptr, nullptr);
        } else {
            // Still missing, so look again after the same interval.
            FrameSetTimer(m_frameId, PLACEHOLDER_TIMER, GM_CTL_ITEM_POLL_SECONDS);
        }
    }
    uint32_t m_itemId = 0, m_type = 0;
};

}  // namespace

// The second background style beats the cell 3 style; cell 1 is not used for backgrounds.
uint32_t GmCtlItemBackgroundCell(uint32_t styles) {
    return (styles & GM_CTL_ITEM_STYLE_BACKGROUND_2) ? 2 : (styles & GM_CTL_ITEM_STYLE_CELL_3) ? 3 : 0;
}

// The first matching style wins, so a slot that is both dim and has the overlay 1 style shows cell
// 2.
uint32_t GmCtlItemOverlayCell(uint32_t styles) {
    return (styles & GM_CTL_ITEM_STYLE_CELL_3)     ? 3
           : (styles & GM_CTL_ITEM_STYLE_DIM)      ? 2
           : (styles & GM_CTL_ITEM_STYLE_OVERLAY_1) ? 1
                                                    : 0;
}

// Returns a colour with alpha in the top byte. The tests run in order of precedence: flags
// 0x420000 hold both 0x400000 and 0x20000 and give 0xFFAF78FF.
uint32_t GmCtlItemTint(uint32_t flags) {
    if (flags & 0x10)
        return (flags & 0x10000000) ? 0xFFED1C24 : 0xFF00FF00;
    if (flags & 0x400000)
        return 0xFFAF78FF;
    if (flags & 0x20000)
        return 0xFFFFD232;
    return WHITE;
}

// Maps a key code to its cell in the hot-key art: '5' gives 4, 0x62 gives 2, '0' and '_' share 9,
// and 0x20 to 0x2B give 10 to 21. The highest fits the 25 cells of 24 by 24 in 128 by 128 art. For
// other keys it returns false and leaves cell untouched.
bool GmCtlItemHotkeyCell(uint32_t key, uint32_t* cell) {
    if (key >= '1' && key <= '9')
        *cell = key - '1';
    else if (key >= 0x60 && key <= 0x68)
        *cell = key - 0x60;
    else if (key == '0' || key == '_')
        *cell = 9;
    else if (key >= 0x20 && key <= 0x2B)
        *cell = key - 0x20 + 10;
    else
        return false;
    return true;
}

uint32_t GmCtlItemCountDigits(uint32_t count, uint32_t digits[4]) {
    // A quantity from the server past four digits shows as 9999.
    count = std::min(count, 9999u);
    // Also the number of digits written; the rest of the array is left unset. Counts below two
    // show nothing.
    const uint32_t shown = count >= 1000 ? 4 : count >= 100 ? 3 : count >= 10 ? 2 : count >= 2 ? 1 : 0;
    for (uint32_t k = 0; k < shown; ++k) {
        uint32_t power = 1;
        // Builds the place value of digit k, leading digit first. For 305, three digits are shown
        // and the powers are 100, 10 and 1, giving 3, 0 and 5.
        for (uint32_t p = k + 1; p < shown; ++p)
            power *= 10;
        digits[k] = count / power % 10;
        ASSERTMSG(digits[k] <= 9, "num <= 9");
    }
    return shown;
}

// Class messages work on the shared art and need no instance; the control's own messages act on
// the instance, and the rest goes to the common instance procedure.
uintptr_t GmCtlItemImageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT: InitShared(); return 0;
        case FRAME_MSG_CLASS_SHUTDOWN: ShutdownShared(); return 0;
        case GM_CTL_ITEM_MSG_GET_ITEM_ID:
            *static_cast<uintptr_t*>(result) = UiCtlInstanceGet<CItemImage>(hdr)->m_itemId;
            return 0;
        case GM_CTL_ITEM_MSG_GET_STACK_COUNT:
            *static_cast<uintptr_t*>(result) = UiCtlInstanceGet<CItemImage>(hdr)->StackCount();
            return 0;
        case GM_CTL_ITEM_MSG_SET_STACK_COUNT_OVERRIDE: UiCtlInstanceGet<CItemImage>(hdr)->SetOverride(FrameWordOf(data)); return 0;
        case GM_CTL_ITEM_MSG_SET_STYLE:
            UiCtlInstanceGet<CItemImage>(hdr)->m_styles = FrameWordOf(data);
            FrameInvalidate(hdr->frameId);
            return 0;
        case GM_CTL_ITEM_MSG_SET_HOTKEY:
            UiCtlInstanceGet<CItemImage>(hdr)->m_hotkey = FrameWordOf(data);
            FrameInvalidate(hdr->frameId);
            return 0;
        case GM_CTL_ITEM_MSG_SET_ITEM:
            ASSERTMSG(data, "data");
            UiCtlInstanceGet<CItemImage>(hdr)->SetItem(*static_cast<const GmCtlItemSet*>(data));
            return 0;
        case GM_CTL_ITEM_MSG_SET_SIZE:
            ASSERTMSG(data, "data");
            UiCtlInstanceGet<CItemImage>(hdr)->m_size = *static_cast<const GmCtlItemSize*>(data);
            // OnMeasure reports the new size, so a layout update is needed here and not just a
            // repaint.
            FrameUpdateLayout(hdr->frameId);
            return 0;
        case UI_MSG_ITEM_CHANGED:
            // This message points to a struct and may come without one, whereas the icon message
            // below carries the item id in the data word itself.
            if (data)
                UiCtlInstanceGet<CItemImage>(hdr)->OnItemChanged(static_cast<const UiMsgItemChanged*>(data)->itemId);
            return 0;
        case UI_MSG_ITEM_ICON_CHANGED:
            UiCtlInstanceGet<CItemImage>(hdr)->OnItemChanged(FrameWordOf(data));
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CItemImage>(hdr, data, result);
}

// Owns the image list shared by the placeholders: made once at class initialisation, before any of
// them paints, and closed at shut-down.
uintptr_t GmCtlItemImagePlaceholderProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT:
            ASSERTMSG(!sm_imageList, "!sm_imageList");
            // One image of 56 by 56 pixels taken from art of 64 by 64.
            sm_imageList = FrameImageListCreateFromArt(0, OP, 18, Coord2u{56, 56}, Coord2u{64, 64},
                                                       UiArtName(PLACEHOLDER_ART), 1);
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            ASSERTMSG(sm_imageList, "sm_imageList");
            HandleClose(sm_imageList);
            sm_imageList = nullptr;
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CPlaceholder>(hdr, data, result);
}

/*
 * Draws a skill icon inside a frame border and manages the overlay children stacked on it. Class
 * initialisation builds the textures, empty-slot materials and geosets shared by the images, on
 * top of a reference-counted icon cache that must exist before an image asks for an icon. Control
 * messages change an image's state and either drop its model, which the next paint rebuilds, or
 * create, update and destroy overlay children. UpdateOverlays then settles which overlays may be
 * seen together. Requirement warnings are computed by a function that takes the game state as a
 * parameter, and the images rerun it when broadcasts report a relevant change.
 */
#include "Ui/Game/Controls/GmCtlSkImage.h"

#include "AgentView/AvApi.h"
#include "AgentView/AvChar.h"
#include "AgentView/AvSelect.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliBase.h"
#include "Char/Cli/ChCliRoster.h"
#include "Const/ConstApi.h"
#include "Const/ConstSkillField.h"
#include "Engine/Frame/FrModel.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexFile.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItCliItem.h"
#include "Mission/Cli/MsCliApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Controls/GmCtlSkCapture.h"
#include "Ui/Game/Controls/GmCtlSkImageMaterial.h"
#include "Ui/Game/Controls/GmCtlTextureCache.h"
#include "Ui/Game/GmSkHelpers.h"
#include "Ui/UiApi.h"
#include "Ui/UiArt.h"

namespace Controls::SkillImage {
// The cache exists exactly while the count below is non-zero; GmCtlSkImageAddRef creates it and
// GmCtlSkImageRelease deletes it.
GmCtlTextureCache* s_iconTextureCache;
uint32_t s_iconTextureCacheReferenceCount;
}  // namespace Controls::SkillImage

namespace {

// Exclusive limit for skill ids: 3433 is the last one SetSkill accepts.
constexpr uint32_t SKILLS = 3434;
constexpr uint32_t TRIM_ICONS = 100;
constexpr uint32_t EMPTY_SKILL_ICON = 265559, FRAMES_TEXTURE = 265556;
constexpr uint32_t FRAMES_TEXTURE_FLAGS = 0x10;
constexpr uint32_t DESATURATION_FALLBACK_COLOR = 0xC0404040;
// Without waiting for the textures: a material that waits for them kept the icon from ever
// drawing on the OpenGL ES device.
constexpr uint32_t MATERIAL_FLAGS = 0x20003E0;
// The mask is the layer's bit, 1 << 5 = 0x20; change both together, or OnPaint tests a different
// layer from the one it draws to.
constexpr uint32_t ICON_LAYER = 5, ICON_LAYER_MASK = 0x20, MODEL_LAYER = 6;
constexpr uint32_t CAPS_NATIVE_ICONS = 0x8000, CAPS_CONVERT_ICONS = 0x200;
constexpr GmCtlTextureFormat CONVERTED_ICON = {15, 64, 64};
// The diagnostics query.
constexpr uint32_t SKILL_IMAGE_MSG_GET_INFO = 120;
constexpr uint32_t NOTIFY_FADE_END = 12;

// Geoset g shows frame cell GEOSET_CELL[g] of the frames texture (four 56-texel cells a row).
constexpr uint32_t GEOSET_CELL[GM_CTL_SKILL_IMAGE_GEOSETS] = {4, 5, 6, 7, 8, 9, 2, 3, 0, 1, 10, 11};
constexpr float CELL_TEXELS = 56, FRAMES_TEXELS = 256;

// A corner of the unit quad with two texture coordinates: u0, v0 for the icon and u1, v1 for the
// frames texture. The layout is passed as raw bytes, so it has to agree with ICON_FVF: seven
// floats, 28 bytes.
struct IconVertex {
    float x, y, z;
    float u0, v0, u1, v1;
};
static_assert(sizeof(IconVertex) == 28);
constexpr uint32_t ICON_FVF = 0x301;

HGrTexture sm_desaturationFallbackTexture;
HGrTexture sm_framesTexture;
// The empty-slot materials are shared; an image takes a duplicate handle, so closing its own
// leaves these alive.
HGrMaterial sm_emptySkillMaterial;
HGrMaterial sm_emptySkillDesaturatedMaterial;
HGrGeoset sm_iconGeosets[GM_CTL_SKILL_IMAGE_GEOSETS];

HGrGeoset BuildGeoset(uint32_t geoset) {
    const uint32_t cell = GEOSET_CELL[geoset];
    const float col = static_cast<float>(cell % 4), row = static_cast<float>(cell / 4);
    const float half = 1.0f / 512;
    const float u0 = col * CELL_TEXELS / FRAMES_TEXELS + half, u1 = (col * CELL_TEXELS + CELL_TEXELS) / FRAMES_TEXELS - half;
    const float vTop = row * CELL_TEXELS / FRAMES_TEXELS + half;
    const float vBottom = (row * CELL_TEXELS + CELL_TEXELS) / FRAMES_TEXELS - half;
    // Positions have y upwards while v runs downwards, hence vBottom at y = 0. The icon
    // coordinates cut 1/16 off each side: of a 64-texel icon the middle 56 texels show, the size
    // of a frame cell.
    const IconVertex vertices[4] = {{0, 0, 0, 0.0625f, 0.9375f, u0, vBottom},
                                    {1, 0, 0, 0.9375f, 0.9375f, u1, vBottom},
                                    {0, 1, 0, 0.0625f, 0.0625f, u0, vTop},
                                    {1, 1, 0, 0.9375f, 0.0625f, u1, vTop}};
    const uint16_t indices[6] = {0, 2, 1, 1, 2, 3};
    return GrGeosetCreate(4, ICON_FVF, vertices, 6, indices, 0);
}

// The order matters: the cache must exist before the empty icon is fetched, and the frames and
// fallback textures before the materials, because GmCtlSkImageCreateMaterial reads those statics.
void InitShared() {
    GmCtlSkImageAddRef();
    ASSERTMSG(!sm_desaturationFallbackTexture, "!sm_desaturationFallbackTexture");
    sm_desaturationFallbackTexture = GrTextureCreateSolidEx(DESATURATION_FALLBACK_COLOR, 0);
    ASSERTMSG(!sm_framesTexture, "!sm_framesTexture");
    sm_framesTexture = GrTextureCreateFromFile(UiArtName(FRAMES_TEXTURE), FRAMES_TEXTURE_FLAGS);
    const uint32_t caps = GrDeviceIsCreated() ? static_cast<uint32_t>(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS)) : 0;
    // Icons stay unconverted just when the native bit is set and the convert bit is clear. Without
    // a device caps is 0, so conversion is chosen. This is settled before the first icon is
    // fetched.
    if (!((caps & CAPS_NATIVE_ICONS) && !(caps & CAPS_CONVERT_ICONS)))
        Controls::SkillImage::s_iconTextureCache->SetConvertFormat(&CONVERTED_ICON);
    HGrTexture empty = nullptr;
    // Two things are taken here: the cache reference, held until ShutdownShared releases it, and
    // the texture handle, closed once both materials are made.
    Controls::SkillImage::s_iconTextureCache->AddRef(EMPTY_SKILL_ICON, &empty);
    ASSERTMSG(!sm_emptySkillDesaturatedMaterial, "!sm_emptySkillDesaturatedMaterial");
    ASSERTMSG(!sm_emptySkillMaterial, "!sm_emptySkillMaterial");
    sm_emptySkillDesaturatedMaterial = GmCtlSkImageCreateMaterial(empty, true);
    sm_emptySkillMaterial = GmCtlSkImageCreateMaterial(empty, false);
    HandleClose(empty);
    for (uint32_t g = 0; g < GM_CTL_SKILL_IMAGE_GEOSETS; ++g) {
        ASSERTMSG(!sm_iconGeosets[g], "!sm_iconGeosets[geosetIndex]");
        sm_iconGeosets[g] = BuildGeoset(g);
    }
}

// Resets the static to null after closing it, which the assertions in InitShared rely on if the
// class is initialised again.
void CloseStatic(HandleRec** handle, const char* text) {
    ASSERTMSG(*handle, text);
    HandleClose(*handle);
    *handle = nullptr;
}

// Undoes InitShared. The cache reference goes last, since releasing the empty icon still needs the
// cache.
void ShutdownShared() {
    CloseStatic(&sm_desaturationFallbackTexture, "sm_desaturationFallbackTexture");
    ASSERTMSG(Controls::SkillImage::s_iconTextureCache, "Controls::SkillImage::s_iconTextureCache");
    Controls::SkillImage::s_iconTextureCache->Release(EMPTY_SKILL_ICON);
    CloseStatic(&sm_emptySkillDesaturatedMaterial, "sm_emptySkillDesaturatedMaterial");
    CloseStatic(&sm_emptySkillMaterial, "sm_emptySkillMaterial");
    CloseStatic(&sm_framesTexture, "sm_framesTexture");
    for (HGrGeoset& geoset : sm_iconGeosets)
        CloseStatic(&geoset, "sm_iconGeosets[index]");
    GmCtlSkImageRelease();
}

// The child classes: procedure, depth, styles.
struct ChildClass {
    FrameProc proc;
    int32_t depth;
};
// Indexed by child code, so the entries must stay in the order of the GM_CTL_SKILL_IMAGE_CHILD
// codes. The number is the child's depth and is independent of that order.
constexpr ChildClass CHILDREN[GM_CTL_SKILL_IMAGE_CHILDREN] = {
    {GmCtlSkImageEffectMarkAProc, 8},       {GmCtlSkImageEffectRechargeProc, 3},
    {GmCtlSkCaptureProc, 14},               {GmCtlSkImageEffectDurationProc, 2},
    {GmCtlSkImageEffectUnusableProc, 11},   {GmCtlSkImageEffectMarkBProc, 12},
    {GmCtlSkImageEffectKeyGlyphProc, 10},   {GmCtlSkImageEffectPendingProc, 0},
    {GmCtlSkImageEffectMarkCProc, 13},      {GmCtlSkImageEffectSweepProc, 6},
    {GmCtlSkImageEffectActiveProc, 9},      {GmCtlSkImageEffectIdleProc, 7},
    {GmCtlSkImageEffectClockProc, 4},       {GmCtlSkImageEffectRequirementsProc, 1},
    {GmCtlSkImageEffectMarkDProc, 5}};

// The requirement state the game gives now for an agent's skill.
GmCtlSkRequirementState ReadRequirementState(uint32_t agentId) {
    GmCtlSkRequirementState state{};
    state.agentSet = agentId != 0;
    // Without an agent the rest stays zero, and GmCtlSkImageComputeRequirements then skips both
    // the combo and the weapon requirement.
    if (!agentId)
        return state;
    state.agentIsControlled = agentId == CharCliAgentGetControlled();
    const uint32_t target = AvSelectGetTarget();
    state.targetValid = target && AvCharValidate(target);
    if (state.targetValid) {
        state.targetAllegiance = AvCharGetAllegiance(target);
        state.targetStatus = AvCharGetStatus(target);
    }
    state.observer = MissionCliIsObserver();
    bool visible = false;
    // With nothing equipped weaponItemType stays 0, which WeaponBit turns into no bit, so a named
    // weapon requirement counts as unmet.
    if (const uint32_t item = ItemCliGetEquippedItem(agentId, 0, &visible)) {
        bool found = false;
        state.weaponItemType = ChCliItemGetType(item, &found);
    }
    return state;
}

// One image's state plus its model and material, which are built on demand and dropped when the
// skill, icon file or desaturation changes. Whether an overlay is on is not stored here: the
// child's existence is the state.
class CSkillImage : public CUiCtlInstance {
public:
    void OnCreate(void*) override {
        UpdateRequirements();
        // The combat broadcasts matter just to images that warn. OnUiMessage asserts the same
        // style, so the two conditions must agree.
        if (Styled(GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS))
            for (uint32_t msg : {uint32_t(UI_MSG_AV_CHAR_STATUS), uint32_t(UI_MSG_AV_CHAR_MARKER),
                                 uint32_t(UI_MSG_TARGET_CHANGED), uint32_t(UI_MSG_INVENTORY_ITEM_EQUIPPED),
                                 uint32_t(UI_MSG_INVENTORY_ITEM_UNEQUIPPED)})
                FrameRegisterBroadcast(m_frameId, msg);
        FrameRegisterBroadcast(m_frameId, UI_MSG_PREF_FLAG_CHANGED);
    }

    // Gives back the cache reference held for the current icon; the empty slot holds none, as its
    // file id is 0.
    void OnDestroy() override {
        CloseModel();
        if (m_skillIconFileId)
            Controls::SkillImage::s_iconTextureCache->Release(m_skillIconFileId);
        m_skillIconFileId = 0;
    }

    bool Styled(uint32_t style) const { return FrameTestStyles(m_frameId, style) != 0; }
    uint32_t Styles() const {
        return FrameTestStyles(m_frameId, GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAMES |
                                              GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS);
    }
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    const ConstSkillRec* Skill() const { return m_skillId ? ConstSkillGet(m_skillId) : nullptr; }

    FrameId CreateChild(int32_t code, void* param = nullptr) {
        // The key glyph is sized and placed by OnLayout, so it asks its parent for a new layout;
        // the other overlays simply cover the image.
        const uint32_t styles = code == GM_CTL_SKILL_IMAGE_CHILD_KEY_GLYPH ? FRAME_STYLE_RELAYOUT_PARENT
                                                                            : FRAME_STYLE_FILL_PARENT;
        const FrameId child = FrameCreate(m_frameId, styles, code, CHILDREN[code].proc, param, nullptr);
        FrameSetDepth(child, CHILDREN[code].depth);
        FrameSetMouseFlags(child, 0, ~0u);
        return child;
    }
    // Creates or destroys the child; whether it changed.
    bool Show(int32_t code, bool on) {
        // The return value lets callers run UpdateOverlays just when a child appeared or vanished.
        const FrameId child = Child(code);
        if (on && !child)
            CreateChild(code);
        else if (!on && child)
            FrameDestroy(child);
        else
            return false;
        return true;
    }

    // Also runs before the first paint, when both handles are still null. Model and material go
    // together because the model was made with that material.
    void CloseModel() {
        HandleCloseSafe(m_model);
        HandleCloseSafe(m_material);
        m_model = m_material = nullptr;
    }
    // Nothing is rebuilt here: the next paint of the icon layer finds null handles and calls
    // BuildModel, so several changes in a row cost one rebuild.
    void Invalidate() {
        CloseModel();
        FrameInvalidateLayers(m_frameId, ICON_LAYER_MASK);
    }

    // Makes whatever is missing and leaves existing handles alone, so OnPaint may call it every
    // time.
    void BuildModel() {
        if (!m_material) {
            if (m_skillIconFileId) {
                HGrTexture icon = nullptr;
                Controls::SkillImage::s_iconTextureCache->GetTexture(m_skillIconFileId, &icon);
                m_material = GmCtlSkImageCreateMaterial(icon, m_desaturated);
                // The cache gave out a handle of its own here; it is closed once the material has
                // been made from the texture.
                HandleClose(icon);
            } else {
                // A duplicate rather than the shared handle, so CloseModel can close m_material
                // without asking where it came from.
                m_material = HandleDuplicate(m_desaturated ? sm_emptySkillDesaturatedMaterial : sm_emptySkillMaterial);
            }
        }
        if (!m_model) {
            m_geoset = GmCtlSkImageGetGeoset(Styles(), Skill());
            m_model = GrModelCreate(1, &sm_iconGeosets[m_geoset], &m_material, nullptr, nullptr);
            GrModelSetLayer(m_model, MODEL_LAYER);
        }
    }

    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (!(paint.layerMask & ICON_LAYER_MASK))
            return;
        BuildModel();
        GmCtlSkImageAddUnitModel(m_frameId, m_model, paint.width, paint.height, ICON_LAYER);
        // While the icon's file is absent, the pending child is created with the file id as its
        // parameter. The lookup by code prevents a second one on later paints.
        if (m_skillIconFileId && !FileIdExists(nullptr, m_skillIconFileId, 0) &&
            !Child(GM_CTL_SKILL_IMAGE_CHILD_PENDING))
            CreateChild(GM_CTL_SKILL_IMAGE_CHILD_PENDING, reinterpret_cast<void*>(uintptr_t{m_skillIconFileId}));
    }

    void OnChildNotify(void* data) override {
        const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
        // The pending child reports that its fade is over and is removed by its parent here. The
        // child code is tested too, because other children may send the same number.
        if (notify.notifyId == NOTIFY_FADE_END && notify.childCode == GM_CTL_SKILL_IMAGE_CHILD_PENDING) {
            FrameDestroy(notify.frameId);
            UpdateOverlays();
        } else if (notify.notifyId == GM_CTL_SKILL_EFFECT_NOTIFY_CLOCK_DONE &&
                   notify.childCode == GM_CTL_SKILL_IMAGE_CHILD_CLOCK) {
            // The clock belongs to this image, so its end is passed one level up for the image's
            // owner, along with the data and result pointers.
            FrameNotifyParent(m_frameId, GM_CTL_SKILL_EFFECT_NOTIFY_CLOCK_DONE, notify.data, notify.result);
        }
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        if (const FrameId glyph = Child(GM_CTL_SKILL_IMAGE_CHILD_KEY_GLYPH)) {
            // The whole image is the margin area, which puts the glyph in the bottom right corner.
            FrameRect margins{0, 0, layout.width, layout.height};
            FramePlaceInMargins(glyph, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT, &margins, nullptr);
        }
    }

    // Re-points the icon reference at fileId (0: none).
    void SetIconFile(uint32_t fileId) {
        // An image holds at most one cache reference, matching m_skillIconFileId; 0 means none, so
        // there is nothing to release or add.
        if (m_skillIconFileId)
            Controls::SkillImage::s_iconTextureCache->Release(m_skillIconFileId);
        m_skillIconFileId = fileId;
        if (fileId)
            Controls::SkillImage::s_iconTextureCache->AddRef(fileId);
    }

    void SetSkill(uint32_t skillId) {
        // An id that is too large, such as 3434, is logged and becomes 0 before the comparison, so
        // the image shows the empty slot instead of indexing past the skill table.
        if (skillId >= SKILLS) {
            LogMsgAnsi(LOG_TYPE_ERROR, "GmCtlSkImage: skill %u is not below %u; shown as none", skillId, SKILLS);
            skillId = 0;
        }
        if (skillId == m_skillId)
            return;
        m_skillId = skillId;
        Invalidate();
        // A pending child was created for the old icon's file id; if the new file is absent too,
        // the next paint creates another.
        Show(GM_CTL_SKILL_IMAGE_CHILD_PENDING, false);
        SetIconFile(skillId ? UiGetSkillIcon(skillId) : 0);
        // The bar colour depends on the skill's type, so a running duration bar has to be
        // recoloured.
        if (const FrameId duration = Child(GM_CTL_SKILL_IMAGE_CHILD_DURATION)) {
            uint32_t color = GmCtlSkImageGetBarColor(Styles(), Skill());
            FrameSendMsg(duration, GM_CTL_SKILL_EFFECT_MSG_SET_COLOR, &color, nullptr);
        }
        UpdateRequirements();
    }

    void OnPrefChanged(const UiMsgPrefChanged& msg) {
        if (msg.pref != PREF_FLAG_HD_UI || !m_skillId)
            return;
        const uint32_t fileId = UiGetSkillIcon(m_skillId);
        // The preference may lead to another icon file for the same skill. If the id is unchanged,
        // the model can stay; the skill's requirements are unaffected either way.
        if (fileId == m_skillIconFileId)
            return;
        Invalidate();
        Show(GM_CTL_SKILL_IMAGE_CHILD_PENDING, false);
        SetIconFile(fileId);
    }

    // Recomputes the requirements and keeps the child just while there is a combo or weapon to
    // show. The overlays are settled again when the child goes or answers the new values with
    // non-zero.
    void UpdateRequirements() {
        const GmCtlSkillRequirements values =
            GmCtlSkImageComputeRequirements(Styles(), Skill(), ReadRequirementState(m_agentId));
        const FrameId child = Child(GM_CTL_SKILL_IMAGE_CHILD_REQUIREMENTS);
        // These three "none" values together mean an empty display;
        // SKILL_STIPULATIONS_WEAPON_TYPES, one past the weapon kinds, stands for no weapon.
        if (values.providedCombo == GM_CTL_SKILL_COMBO_NONE && values.requiredCombo == GM_CTL_SKILL_COMBO_NONE &&
            values.requiredWeaponType == SKILL_STIPULATIONS_WEAPON_TYPES) {
            if (child) {
                FrameDestroy(child);
                UpdateOverlays();
            }
            return;
        }
        const FrameId shown = child ? child : CreateChild(GM_CTL_SKILL_IMAGE_CHILD_REQUIREMENTS);
        auto message = values;
        if (FrameSendMsg(shown, GM_CTL_SKILL_EFFECT_MSG_SET_REQUIREMENTS, &message, nullptr))
            UpdateOverlays();
    }

    // Ranks the overlays by which children exist, not by which are visible. Unusable hides clock,
    // sweep and recharge; a clock hides the sweep; a sweep hides the recharge. With clock and
    // recharge alone, both are shown.
    void UpdateOverlays() {
        const FrameId unusable = Child(GM_CTL_SKILL_IMAGE_CHILD_UNUSABLE);
        const FrameId clock = Child(GM_CTL_SKILL_IMAGE_CHILD_CLOCK);
        const FrameId sweep = Child(GM_CTL_SKILL_IMAGE_CHILD_SWEEP);
        const FrameId recharge = Child(GM_CTL_SKILL_IMAGE_CHILD_RECHARGE);
        if (unusable)
            FrameShow(unusable, 1);
        if (clock)
            FrameShow(clock, !unusable);
        // A sweep hidden by a clock still exists, so it goes on hiding the recharge below.
        if (sweep)
            FrameShow(sweep, !unusable && !clock);
        if (recharge)
            FrameShow(recharge, !unusable && !sweep);
        // The requirements child keeps the failed state, so it is asked for it; without that child
        // nothing has failed.
        bool failed = false;
        if (const FrameId requirements = Child(GM_CTL_SKILL_IMAGE_CHILD_REQUIREMENTS))
            failed = FrameSendMsg(requirements, GM_CTL_SKILL_EFFECT_MSG_GET_FAILED, nullptr, nullptr) != 0;
        // The idle mark needs both the request in m_idleMark and the absence of every competitor;
        // hidden children count as present.
        Show(GM_CTL_SKILL_IMAGE_CHILD_IDLE, m_idleMark && !unusable && !clock && !sweep && !recharge && !failed);
    }

    void SetRecharge(const GmCtlSkillRecharge* recharge) {
        const GmCtlSkillRecharge r = recharge ? *recharge : GmCtlSkillRecharge{0, 0};
        // 5 of 20 left gives the fraction 0.25. A null pointer becomes {0, 0}, which fails this
        // test, so it removes the overlay and never reaches the division.
        if (r.remaining < r.total) {
            float fraction = static_cast<float>(r.remaining) / static_cast<float>(r.total);
            FrameId child = Child(GM_CTL_SKILL_IMAGE_CHILD_RECHARGE);
            if (!child) {
                child = CreateChild(GM_CTL_SKILL_IMAGE_CHILD_RECHARGE);
                UpdateOverlays();
            }
            FrameSendMsg(child, GM_CTL_SKILL_EFFECT_MSG_SET_FRACTION, &fraction, nullptr);
        } else if (Show(GM_CTL_SKILL_IMAGE_CHILD_RECHARGE, false) || true) {
            UpdateOverlays();
        }
    }

    // Removes the bar when no time remains or times is null. The duration has no part in the
    // overlay ranking, so UpdateOverlays is not needed.
    void SetDuration(const GmCtlSkillTimes* times) {
        GmCtlSkillTimes t = times ? *times : GmCtlSkillTimes{0, 0};
        if (t.remaining <= 0) {
            Show(GM_CTL_SKILL_IMAGE_CHILD_DURATION, false);
            return;
        }
        FrameId child = Child(GM_CTL_SKILL_IMAGE_CHILD_DURATION);
        if (!child) {
            child = CreateChild(GM_CTL_SKILL_IMAGE_CHILD_DURATION);
            // The colour is sent once at creation; SetSkill sends it again if the skill changes
            // while the bar exists.
            uint32_t color = GmCtlSkImageGetBarColor(Styles(), Skill());
            FrameSendMsg(child, GM_CTL_SKILL_EFFECT_MSG_SET_COLOR, &color, nullptr);
        }
        FrameSendMsg(child, GM_CTL_SKILL_EFFECT_MSG_SET_TIMES, &t, nullptr);
    }

    // Like SetDuration, but the clock hides the sweep and the idle mark, so both its creation and
    // its removal settle the overlays again.
    void SetClock(const GmCtlSkillTimes* times) {
        GmCtlSkillTimes t = times ? *times : GmCtlSkillTimes{0, 0};
        if (t.remaining <= 0) {
            Show(GM_CTL_SKILL_IMAGE_CHILD_CLOCK, false);
            UpdateOverlays();
            return;
        }
        FrameId child = Child(GM_CTL_SKILL_IMAGE_CHILD_CLOCK);
        if (!child) {
            child = CreateChild(GM_CTL_SKILL_IMAGE_CHILD_CLOCK);
            UpdateOverlays();
        }
        FrameSendMsg(child, GM_CTL_SKILL_EFFECT_MSG_SET_CLOCK, &t, nullptr);
    }

    void SetKeyAction(uint32_t action) {
        // The range is half open: CONST_KEY_FIRST is accepted, CONST_KEY_TERM is not. A bad action
        // is logged and then treated as 0, which removes the glyph.
        if (action && (action < CONST_KEY_FIRST || action >= CONST_KEY_TERM)) {
            LogMsgAnsi(LOG_TYPE_ERROR, "GmCtlSkImage: key action %u is outside [%u, %u); shown as none", action,
                       CONST_KEY_FIRST, CONST_KEY_TERM);
            action = 0;
        }
        if (!action) {
            Show(GM_CTL_SKILL_IMAGE_CHILD_KEY_GLYPH, false);
            return;
        }
        FrameId child = Child(GM_CTL_SKILL_IMAGE_CHILD_KEY_GLYPH);
        if (!child)
            child = CreateChild(GM_CTL_SKILL_IMAGE_CHILD_KEY_GLYPH);
        FrameSendMsg(child, GM_CTL_SKILL_EFFECT_MSG_SET_KEY_ACTION, reinterpret_cast<void*>(uintptr_t{action}), nullptr);
    }

    // Handles the image's own messages. Small values travel in the data pointer itself and are
    // read with FrameWordOf; recharge, duration and clock data are pointers to structures.
    uintptr_t OnControl(uint32_t msgId, void* data, void* result) {
        switch (msgId) {
            case GM_CTL_SKILL_IMAGE_MSG_PLAY_CAPTURE: CreateChild(GM_CTL_SKILL_IMAGE_CHILD_CAPTURE); break;
            case GM_CTL_SKILL_IMAGE_MSG_GET_ICON_MODEL: {
                ASSERTMSG(result, "iconModel");
                // The request can come before the first paint, so the model is built here if need
                // be.
                BuildModel();
                // The receiver gets a clone, which it can move or close without touching the model
                // this image goes on drawing.
                HGrModel clone = GrModelClone(m_model);
                GrModelSetLayer(clone, MODEL_LAYER);
                *static_cast<GmCtlSkImageIconModel*>(result) = GmCtlSkImageIconModel{clone, 0, 0, 1.0f, 1.0f};
                break;
            }
            case GM_CTL_SKILL_IMAGE_MSG_SET_AGENT:
                if (FrameWordOf(data) != m_agentId) {
                    m_agentId = FrameWordOf(data);
                    UpdateRequirements();
                }
                break;
            case GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE: SetRecharge(static_cast<const GmCtlSkillRecharge*>(data)); break;
            case GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE_TIMER:
                ASSERTMSG(data, "Clearing the adrenaline timer on a skill image is not supported");
                // The value is dropped unless a recharge overlay already exists, so the recharge
                // has to be set first.
                if (const FrameId recharge = Child(GM_CTL_SKILL_IMAGE_CHILD_RECHARGE))
                    FrameSendMsg(recharge, GM_CTL_SKILL_EFFECT_MSG_SET_ADRENALINE, data, nullptr);
                break;
            // The marks A to D and the active overlay take no part in the ranking, so the result
            // of Show is not used.
            case GM_CTL_SKILL_IMAGE_MSG_SHOW_MARK_A: Show(GM_CTL_SKILL_IMAGE_CHILD_MARK_A, FrameWordOf(data)); break;
            case GM_CTL_SKILL_IMAGE_MSG_SHOW_MARK_B: Show(GM_CTL_SKILL_IMAGE_CHILD_MARK_B, FrameWordOf(data)); break;
            case GM_CTL_SKILL_IMAGE_MSG_SHOW_MARK_C: Show(GM_CTL_SKILL_IMAGE_CHILD_MARK_C, FrameWordOf(data)); break;
            case GM_CTL_SKILL_IMAGE_MSG_SHOW_ACTIVE: Show(GM_CTL_SKILL_IMAGE_CHILD_ACTIVE, FrameWordOf(data)); break;
            case GM_CTL_SKILL_IMAGE_MSG_SHOW_MARK_D: Show(GM_CTL_SKILL_IMAGE_CHILD_MARK_D, FrameWordOf(data)); break;
            case GM_CTL_SKILL_IMAGE_MSG_SET_DESATURATED:
                // Compared as a truth value: the skill card sends a raw flag bit here, and two
                // different non-zero words must not cause a rebuild.
                if ((FrameWordOf(data) != 0) != m_desaturated) {
                    m_desaturated = FrameWordOf(data) != 0;
                    Invalidate();
                }
                break;
            case GM_CTL_SKILL_IMAGE_MSG_SET_DURATION: SetDuration(static_cast<const GmCtlSkillTimes*>(data)); break;
            case GM_CTL_SKILL_IMAGE_MSG_SHOW_UNUSABLE:
                if (Show(GM_CTL_SKILL_IMAGE_CHILD_UNUSABLE, FrameWordOf(data)))
                    UpdateOverlays();
                break;
            case GM_CTL_SKILL_IMAGE_MSG_SHOW_SWEEP:
                if (Show(GM_CTL_SKILL_IMAGE_CHILD_SWEEP, FrameWordOf(data)))
                    UpdateOverlays();
                break;
            case GM_CTL_SKILL_IMAGE_MSG_SET_KEY_ACTION: SetKeyAction(FrameWordOf(data)); break;
            case GM_CTL_SKILL_IMAGE_MSG_SET_CLOCK: SetClock(static_cast<const GmCtlSkillTimes*>(data)); break;
            case GM_CTL_SKILL_IMAGE_MSG_SHOW_IDLE_MARK:
                // Stores the request even if a competing overlay keeps the mark away;
                // UpdateOverlays brings it in once they are gone.
                if ((FrameWordOf(data) != 0) != m_idleMark) {
                    m_idleMark = FrameWordOf(data) != 0;
                    UpdateOverlays();
                }
                break;
            case GM_CTL_SKILL_IMAGE_MSG_SET_SKILL: SetSkill(FrameWordOf(data)); break;
            case SKILL_IMAGE_MSG_GET_INFO:
                *static_cast<GmCtlSkImageInfo*>(result) =
                    GmCtlSkImageInfo{m_skillId, m_skillIconFileId, m_agentId, m_desaturated, m_idleMark, m_geoset};
                break;
            default: break;
        }
        return 0;
    }

    // Sorts out the broadcasts registered in OnCreate. The preference comes first because every
    // image registers for it, whatever its style, while the assertion below holds just for the
    // warning style.
    void OnUiMessage(uint32_t msgId, const void* data) {
        if (msgId == UI_MSG_PREF_FLAG_CHANGED) {
            OnPrefChanged(*static_cast<const UiMsgPrefChanged*>(data));
            return;
        }
        ASSERTMSG(Styled(GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS),
                  "FrameTestStyles(m_frameId, GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS)");
        switch (msgId) {
            case UI_MSG_AV_CHAR_STATUS:
                // Status changes of agents other than the current target cannot alter the result.
                if (static_cast<const AvUiCharStatus*>(data)->agentId == AvSelectGetTarget())
                    UpdateRequirements();
                break;
            case UI_MSG_INVENTORY_ITEM_EQUIPPED:
            case UI_MSG_INVENTORY_ITEM_UNEQUIPPED:
                // Equipment matters when it belongs to the image's own agent; an unset agent is
                // ruled out first.
                if (m_agentId && static_cast<const UiMsgInventory*>(data)->owner == m_agentId)
                    UpdateRequirements();
                break;
            // A changed target or marker is not filtered and leads to a full recomputation.
            default: UpdateRequirements(); break;
        }
    }

    bool m_desaturated = false;
    HGrMaterial m_material = nullptr;
    HGrModel m_model = nullptr;
    uint32_t m_skillId = 0;
    uint32_t m_skillIconFileId = 0;
    bool m_idleMark = false;
    uint32_t m_agentId = 0;
    // The count itself means "not built yet"; BuildModel replaces it. After a skill change it
    // keeps the old geoset until the next build.
    uint32_t m_geoset = GM_CTL_SKILL_IMAGE_GEOSETS;
};

}  // namespace

// The class messages are handled before any instance lookup, because they concern the shared
// resources and not one image.
uintptr_t GmCtlSkImageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT: InitShared(); return 0;
        case FRAME_MSG_CLASS_SHUTDOWN: ShutdownShared(); return 0;
        default: break;
    }
    // UI messages are tested before the control range and go on to the base procedure after the
    // image has seen them.
    if (hdr->msgId >= FRAME_UI_MSG) {
        UiCtlInstanceGet<CSkillImage>(hdr)->OnUiMessage(hdr->msgId, data);
        return FrameCallBaseProc(hdr, data, result);
    }
    // The diagnostics query is the upper end of the range, so a new control message must lie
    // between the two ids to reach OnControl.
    if (hdr->msgId >= GM_CTL_SKILL_IMAGE_MSG_PLAY_CAPTURE && hdr->msgId <= SKILL_IMAGE_MSG_GET_INFO)
        return UiCtlInstanceGet<CSkillImage>(hdr)->OnControl(hdr->msgId, data, result);
    return UiCtlInstanceProc<CSkillImage>(hdr, data, result);
}

// The first reference creates the cache. The image class holds one from InitShared to
// ShutdownShared, and others may take their own; each call needs a matching GmCtlSkImageRelease.
void GmCtlSkImageAddRef() {
    if (!Controls::SkillImage::s_iconTextureCacheReferenceCount) {
        ASSERTMSG(!Controls::SkillImage::s_iconTextureCache, "!Controls::SkillImage::s_iconTextureCache");
        Controls::SkillImage::s_iconTextureCache = new GmCtlTextureCache;
    }
    ++Controls::SkillImage::s_iconTextureCacheReferenceCount;
}

void GmCtlSkImageRelease() {
    ASSERTMSG(Controls::SkillImage::s_iconTextureCacheReferenceCount, "Controls::SkillImage::s_iconTextureCacheReferenceCount");
    if (--Controls::SkillImage::s_iconTextureCacheReferenceCount)
        return;
    ASSERTMSG(Controls::SkillImage::s_iconTextureCache, "Controls::SkillImage::s_iconTextureCache");
    GmCtlTextureCache* cache = Controls::SkillImage::s_iconTextureCache;
    // The global is cleared before the delete, so code that runs during destruction finds no cache
    // instead of a half-destroyed one.
    Controls::SkillImage::s_iconTextureCache = nullptr;
    delete cache;
}

// Needs a live cache reference even for an empty list; with count 0 the pointer may be null.
void GmCtlSkImagePreloadIcons(uint32_t count, const uint32_t* fileIds) {
    ASSERTMSG(Controls::SkillImage::s_iconTextureCache, "Controls::SkillImage::s_iconTextureCache");
    if (!count)
        return;
    ASSERTMSG(fileIds, "iconFileIdFirst");
    for (uint32_t i = 0; i < count; ++i)
        Controls::SkillImage::s_iconTextureCache->Preload(fileIds[i]);
}

void GmCtlSkImageTrimIcons() {
    ASSERTMSG(Controls::SkillImage::s_iconTextureCache, "Controls::SkillImage::s_iconTextureCache");
    Controls::SkillImage::s_iconTextureCache->Trim(TRIM_ICONS);
}

// Hands out the pointer without counting a reference: it is null while nobody holds one and
// invalid after the last release.
GmCtlTextureCache* GmCtlSkImageGetIconCache() {
    return Controls::SkillImage::s_iconTextureCache;
}

// The plain material takes the first two textures and the desaturated one all three, so the array
// order is part of both materials. The frames and fallback textures exist just between InitShared
// and ShutdownShared.
HGrMaterial GmCtlSkImageCreateMaterial(HGrTexture icon, bool desaturated) {
    const HGrTexture textures[3] = {icon, sm_framesTexture, sm_desaturationFallbackTexture};
    return desaturated ? GrMaterialCreateFromData(GM_CTL_SKILL_IMAGE_DESATURATED_MATERIAL_BYTES,
                                                  GM_CTL_SKILL_IMAGE_DESATURATED_MATERIAL, 3, textures, 0, nullptr,
                                                  MATERIAL_FLAGS)
                       : GrMaterialCreateFromData(GM_CTL_SKILL_IMAGE_MATERIAL_BYTES, GM_CTL_SKILL_IMAGE_MATERIAL, 2,
                                                  textures, 0, nullptr, MATERIAL_FLAGS);
}

HGrModel GmCtlSkImageCreateQuadModel(const float rect[4], HGrMaterial material, Coord2f texPos, Coord2f texSize) {
    ASSERTMSG(material, "material");
    return FrModelCreateQuad(FrameRect{rect[0], rect[1], rect[2], rect[3]}, texPos,
                             Coord2f{texPos.x + texSize.x, texPos.y + texSize.y}, material);
}

// Geosets come in pairs, plain at the even index and elite at the odd one after it. An elite skill
// of type 4 with type frames gives 4 + 1 = 5, which shows cell 9; without type frames it gives 9,
// cell 1. No skill uses 8, cell 0.
uint32_t GmCtlSkImageGetGeoset(uint32_t styles, const ConstSkillRec* skill) {
    if (!skill)
        return 8;
    const uint32_t elite = (ConstSkillGetFlags(*skill) & SKILLFLAG_ELITE) ? 1 : 0;
    if (!(styles & GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAMES))
        return 8 + elite;
    switch (ConstSkillGetType(*skill)) {
        case 8: return 0 + elite;
        // Type 6 is split by profession: 10 has its own pair, 10 and 11, and the others share 2
        // and 3.
        case 6: return (ConstSkillGetProfession(*skill) == 10 ? 10 : 2) + elite;
        case 4: return 4 + elite;
        default: return 6 + elite;
    }
}

uint32_t GmCtlSkImageGetGeosetCell(uint32_t geoset) {
    ASSERTMSG(geoset < GM_CTL_SKILL_IMAGE_GEOSETS, "geosetIndex < arrsize(sm_iconGeosets)");
    return GEOSET_CELL[geoset];
}

// Splits skills as GmCtlSkImageGetGeoset does, so bar and border agree; a new case belongs in
// both. Elite makes no difference here.
uint32_t GmCtlSkImageGetBarColor(uint32_t styles, const ConstSkillRec* skill) {
    if (!skill)
        return 0xFFFFFFFF;
    if (!(styles & GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAMES))
        return 0xFFC3C1BB;
    switch (ConstSkillGetType(*skill)) {
        case 4: return 0xFFE93DB5;
        case 6: return ConstSkillGetProfession(*skill) == 10 ? 0xFFBE9F49 : 0xFFA8D438;
        case 8: return 0xFFDFB13E;
        default: return 0xFF4E9C49;
    }
}

namespace {

// The skill's combo field decides first, and its type counts just when the field is none of 1 to
// 3. A type 4 skill with combo 1 therefore provides 1, not 4.
uint32_t ProvidedCombo(const ConstSkillRec* skill) {
    if (!skill)
        return GM_CTL_SKILL_COMBO_NONE;
    switch (ConstSkillGetCombo(*skill)) {
        case 1: return 1;
        case 2: return 2;
        case 3: return 0;
        default: break;
    }
    switch (ConstSkillGetType(*skill)) {
        case 4: return 4;
        case 6: return 3;
        case 25: return 5;
        default: return GM_CTL_SKILL_COMBO_NONE;
    }
}

// The weapon bit an equipped item's type gives.
uint32_t WeaponBit(uint32_t itemType) {
    // The bits are those of a skill's weapon requirement, so the result can be masked against it
    // directly. Types 22 and 26 share a bit; an unlisted type gives 0 and satisfies nothing.
    switch (itemType) {
        case 2: return 1;
        case 5: return 2;
        case 15: return 0x10;
        case 22:
        case 26: return 4;
        case 27: return 0x80;
        case 32: return 8;
        case 35: return 0x20;
        case 36: return 0x40;
        default: return 0;
    }
}

// Reduces a requirement mask to one kind to display. The two group masks must be tested before the
// single bits, or 0xB9 would be reported as kind 0 because it contains bit 1.
uint32_t WeaponKind(uint32_t requirement) {
    if ((requirement & 0xB9) == 0xB9)
        return 4;
    if ((requirement & 0x46) == 0x46)
        return 5;
    constexpr uint32_t BITS[7][2] = {{1, 0}, {2, 1}, {8, 2}, {0x10, 3}, {0x20, 6}, {0x40, 7}, {0x80, 8}};
    // The first matching row wins: 0x18 contains 8 and 0x10 and gives kind 2.
    for (const auto& [bit, kind] : BITS)
        if (requirement & bit)
            return kind;
    return SKILL_STIPULATIONS_WEAPON_TYPES;
}

}  // namespace

// Works from its arguments and the skill record alone. It first finds what the skill requires and
// whether that is met, then trims the result according to the warning style. A null skill yields
// no combo, no weapon and no failure.
GmCtlSkillRequirements GmCtlSkImageComputeRequirements(uint32_t styles, const ConstSkillRec* skill,
                                                       const GmCtlSkRequirementState& state) {
    GmCtlSkillRequirements out{ProvidedCombo(skill), GM_CTL_SKILL_COMBO_NONE, SKILL_STIPULATIONS_WEAPON_TYPES, 0};
    bool comboFailed = false, weaponFailed = false;
    const uint32_t combo = skill ? ConstSkillGetComboRequirement(*skill) : 0;
    if (state.agentSet && state.agentIsControlled && combo) {
        // The code is the bit's position: 2 is 1 << 1 and gives 1, 8 is 1 << 3 and gives 3. With
        // several bits one is picked in the order 2, 4, 1, 8, so 6 gives 1.
        out.requiredCombo = combo & 2 ? 1 : combo & 4 ? 2 : combo & 1 ? 0 : combo & 8 ? 3 : 4;
        uint32_t satisfied = 0;
        // A target that is invalid or of another allegiance satisfies nothing, so any combo
        // requirement then fails.
        if (state.targetValid && (state.targetAllegiance == 2 || state.targetAllegiance == 3)) {
            satisfied |= state.targetCombo == 3 ? 1 : state.targetCombo == 1 ? 2 : state.targetCombo == 2 ? 4 : 0;
            satisfied |= (state.targetStatus & 0x80 ? 8 : 0) | (state.targetStatus & 0x800 ? 16 : 0);
        }
        // Every required bit must be met: combo 0x18 against status 0x80 leaves 0x10 unmet and
        // fails.
        comboFailed = (combo & ~satisfied) != 0;
    }
    const uint32_t weapon = skill ? ConstSkillGetWeaponRequirement(*skill) : 0;
    if (state.agentSet && weapon) {
        out.requiredWeaponType = WeaponKind(weapon);
        // One matching bit is enough here, unlike the combo: requirement 0x18 is met by item type
        // 15, whose bit is 0x10. An observer gets no weapon failure, nor does a mask without a
        // displayable kind.
        if (out.requiredWeaponType != SKILL_STIPULATIONS_WEAPON_TYPES && !state.observer)
            weaponFailed = !(weapon & WeaponBit(state.weaponItemType));
    }
    // Without the warning style the required combo is kept whether met or not, the weapon is
    // dropped and failed stays 0.
    if (!(styles & GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS)) {
        out.requiredWeaponType = SKILL_STIPULATIONS_WEAPON_TYPES;
        return out;
    }
    // With the warning style just the unmet requirements remain, so a skill that can be used shows
    // none. The provided combo is kept in both cases.
    if (!comboFailed)
        out.requiredCombo = GM_CTL_SKILL_COMBO_NONE;
    if (!weaponFailed)
        out.requiredWeaponType = SKILL_STIPULATIONS_WEAPON_TYPES;
    out.failed = comboFailed || weaponFailed;
    return out;
}

// Reads the state through the private query message. The class is asserted first, as another class
// could give that message number a different meaning.
GmCtlSkImageInfo GmCtlSkImageGetInfo(FrameId frameId) {
    ASSERTMSG(FrameHasClass(frameId, GmCtlSkImageProc), "FrameHasClass(frameId, GmCtlSkImageProc)");
    GmCtlSkImageInfo info{};
    FrameSendMsg(frameId, SKILL_IMAGE_MSG_GET_INFO, nullptr, &info);
    return info;
}

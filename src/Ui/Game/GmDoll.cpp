// The character doll: see GmDoll.h.
#include "Ui/Game/GmDoll.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/File.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrCursor.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTrans.h"
#include "Char/CharData.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelEffect.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Model/ModelObj.h"
#include "Engine/Model/ModelViewStack.h"
#include "Ui/Game/GmItemHelpers.h"
#include "Ui/UiArt.h"
#include "Ui/UiCharModel.h"

namespace {

// An infinite field of view in kPresets tells ViewTarget to work one out from the size of the
// model instead.
constexpr float kInfinite = std::numeric_limits<float>::infinity();
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2 * kPi;

// Indexed by preset number, so the order of the rows matters: PRESET_FOLLOWED has to stay the row
// with the infinite field of view and PRESET_BLEND_KEEP the row SetView treats apart. The last
// value of a row makes the view turn to the direction of the preset's point.
constexpr GmDollPreset kPresets[DOLL_VIEWS] = {
    {36543, 8.7f, 0.22f, 0, false},          {36543, -13.5f, 0.51f, 0, true},
    {39456, -9.5f, 0.53f, 0, false},         {39456, 0.1f, kInfinite, 0, false},
    {39456, 0.0f, 0.09f, 0, false},          {39456, 0.1f, 0.18f, -27.7f, false},
    {2393036, 34.0f, 0.90757f, 0, false},    {1595533979, 3.7f, 0.42f, 0, false},
    {154318968, 3.7f, 0.42f, 0, false},      {36543, 0.0f, 0.33f, 0, false},
    {36543, -20.0f, 0.5f, 0, false},         {39456, 0.0f, 0.22f, 0, false},
    {154313745, 12.0f, 0.4f, 0, false},      {154318968, 0.0f, 0.25f, 0, false},
};
constexpr uint32_t PRESET_FOLLOWED = 3;  // followed every frame while no zoom preset is set
// While another preset is the zoom preset, asking for this one moves no camera target: SetView at
// most sends the blend back to the home view.
constexpr uint32_t PRESET_BLEND_KEEP = 6;

// The two lights: colour (as the light takes its bytes), intensity, second colour and its
// intensity, yaw and pitch from the view direction.
struct DollLight {
    uint8_t colour[3];
    float intensity;
    uint8_t second[3];
    float secondIntensity, yaw, pitch;
};
constexpr DollLight kLights[2] = {
    {{0x86, 0xA4, 0xD1}, 0.347f, {0x70, 0x62, 0x62}, 1.0f, 0.2538660f, 0.5077320f},
    {{0xFF, 0xCD, 0x7D}, 0.323232f, {0, 0, 0}, 0, 0, 0},
};
constexpr Coord3f kUp{0, 0, -1};
constexpr float kSin7 = 13.405627f, kCos7 = 0.99254614f;  // 110 sin 7 degrees, cos 7 degrees

bool Loaded(HModel model) {
    return ModelIsValid(model);
}
// Succeeds only when the model has exactly one bound point. On failure neither output is written,
// so the caller must not use the radius.
bool Centre(HModel model, Coord3f* point, float* radius) {
    TArray<Coord3f> points;
    ModelGetActionPoints(model, MODEL_BOUND_POINT_ID, &points, nullptr);
    if (points.Count() != 1)
        return false;
    *point = points[0];
    float third = 0, height = 0;
    ModelGetBounds(model, 0, radius, &height, &third);
    return true;
}
float BoundsHeight(HModel model) {
    float a = 0, b = 0, c = 0;
    ModelGetBounds(model, 1, &a, &b, &c);
    return b;
}
void Animate(HModel model, float seconds, TArray<HandleRec*>* list) {
    ModelAnimate(model, seconds, list, 0);
}
// The model calls go through this table so that GmDollSetOps can put others in their place. The
// order has to match the fields of GmDollOps.
constexpr GmDollOps kOps = {Loaded,        Centre,          ModelGetActionPoints, BoundsHeight, ModelGetScale,
                            ModelSetScale, ModelSetOpacity, Animate,              GrDeviceValidateMaterial};
const GmDollOps* s_gmDollOps = &kOps;

// Applies the springs of a value in place (current follows target).
void Step(MathSmoothState& s, float dt) {
    if (dt > 0)
        MathSmoothDamp(&s, dt);
}

// The backdrop's textures scroll round the drum at two speeds and scales; its colour
// blends to a target as the view springs do.
constexpr float kBackdropSpeed[2] = {0.4f, -0.6f};
constexpr float kBackdropScale[2] = {6.1414f, 3.8788f};
constexpr float kBackdropSeconds = 10;  // one whole scroll phase
constexpr float kColourSmoothTime = 0.25f;
constexpr uint32_t kBackdropSort = 0;
// Frame blends: source alpha over, source alpha added; the material flag that hands the
// model colour to the stages as their factor.
constexpr uint32_t kBlendAlpha = 7, kBlendAdd = 4;
constexpr uint32_t kMaterialFactor = 0x800000;

// The caller gets a texture handle it has to close; BackdropMaterial does so once the material is
// built.
HGrTexture BackdropTexture(uint32_t index) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(DOLL_BACKDROP_ART[index], path);
    return GrTextureCreateFromFile(path, 0);
}

// Two passes: the first texture over the model colour (blended by its alpha), the second
// added on top; devices that take only one pass get both textures in three stages of one.
HGrMaterial BackdropMaterial(HGrDevice device) {
    HGrTexture textures[2] = {BackdropTexture(0), BackdropTexture(1)};
    // Stage arguments: the texture, the current colour, and the model colour as the factor.
    constexpr uint32_t texture = GR_STAGE_INPUT_TEX_COLOR | GR_STAGE_INPUT_TEX_ALPHA;
    constexpr uint32_t factor = GR_STAGE_INPUT_TEX_FACTOR_COLOR | GR_STAGE_INPUT_TEX_FACTOR_ALPHA;
    constexpr uint32_t modulate = 13, add = 3, flags = GR_TEXFLAG_TRANSFORM;
    constexpr uint32_t materialFlags = GR_MATERIAL_DISABLE_CULLING | kMaterialFactor;
    HGrMaterial material = nullptr;
    {
        // Each pass has one stage that multiplies its texture by the factor. The transform indices
        // 0 and 1 pick the texture matrices that Backdrop::Setup stores on the model under the
        // same numbers, so the two textures can scroll apart.
        const uint32_t bufferOp[2] = {kBlendAlpha, kBlendAdd}, stageCount[2] = {1, 1};
        const uint32_t stageInputs[2] = {texture | factor, texture | factor};
        const uint32_t colourOp[2] = {modulate, modulate}, alphaOp[2] = {modulate, modulate};
        const uint32_t texFlags[2] = {flags, flags};
        const int32_t array[2] = {0, 0}, transform[2] = {0, 1};
        material = GrMaterialCreatePasses(2, bufferOp, stageCount, 2, stageInputs, textures, colourOp, alphaOp,
                                          texFlags, array, transform, materialFlags, kBackdropSort);
    }
    // The device decides whether two passes are possible. The refused material is closed before
    // the variable is reused, or its handle would be lost.
    if (!s_gmDollOps->validateMaterial(device, material)) {
        HandleClose(material);
        const uint32_t bufferOp = kBlendAlpha, stageCount = 3;
        // One pass does the same sum in stages: load the first texture, add the second, multiply
        // by the factor. The last stage has no texture, hence the null handle and the transform
        // index -1.
        const uint32_t stageInputs[3] = {texture, texture, factor};
        const HGrTexture stageTextures[3] = {textures[0], textures[1], nullptr};
        const uint32_t colourOp[3] = {GR_TEXOP_LOAD, add, modulate}, alphaOp[3] = {GR_TEXOP_LOAD, add, modulate};
        const uint32_t texFlags[3] = {flags, flags, 0};
        const int32_t array[3] = {0, 0, 0}, transform[3] = {0, 1, -1};
        material = GrMaterialCreatePasses(1, &bufferOp, &stageCount, 3, stageInputs, stageTextures, colourOp, alphaOp,
                                          texFlags, array, transform, materialFlags, kBackdropSort);
    }
    for (HGrTexture t : textures)
        HandleClose(t);
    return material;
}

// The drum behind the doll. The model stays null when there was no device at creation, while
// colour and opacity are still kept. It has no destructor of its own: the doll calls Destroy.
struct Backdrop {
    HGrModel model = nullptr;
    float phase = 0;
    MathSmoothState colour[4] = {};  // A, R, G, B in 0..255
    float opacity = 1;
    uint32_t target = 0;

    void Create(HGrDevice device) {
        HGrMaterial material = BackdropMaterial(device);
        const float centre[2] = {0, 0}, heights[2] = {-DOLL_BACKDROP_HEIGHT / 2, DOLL_BACKDROP_HEIGHT / 2};
        model = GrBuildModelCylinder(centre, DOLL_BACKDROP_RADIUS, heights, DOLL_BACKDROP_SEGMENTS, material);
        HandleClose(material);
    }
    void Destroy() { HandleCloseSafe(model); }

    // Splits the colour into four springs, alpha first: 0x80FF0000 gives the targets 128, 255, 0
    // and 0. With now set, value and velocity are settled too, so nothing is left to blend. This
    // is also where the springs get their smooth time, so it has to run before the first Setup.
    void SetColour(uint32_t argb, bool now) {
        target = argb;
        for (uint32_t i = 0; i < 4; ++i) {
            colour[i].smoothTime = kColourSmoothTime;
            colour[i].target = static_cast<float>((argb >> (24 - 8 * i)) & 0xFF);
            if (now) {
                colour[i].value = colour[i].target;
                colour[i].velocity = 0;
            }
        }
    }

    // Moves the textures and the colour on, and sets the drum's own camera and frustum.
    void Setup(FrameId frameId, float elapsed) {
        phase += elapsed / kBackdropSeconds;
        // Taking off the whole part keeps the phase from 0 up to 1 however long the doll is shown.
        // A frame of 0.5 s adds 0.05, which moves the first texture by 0.02 and the second by
        // -0.03.
        phase -= std::floor(phase);
        uint32_t argb = 0;
        for (uint32_t i = 0; i < 4; ++i) {
            if (elapsed > 0)
                MathSmoothDamp(&colour[i], elapsed);
            // The clamp keeps each channel within its byte; a value above 255 would spill into the
            // next channel when shifted into place.
            float v = std::clamp(colour[i].value, 0.0f, 255.0f);
            // Opacity scales alpha alone and leaves the springs untouched, so it takes effect at
            // once: alpha 255 at opacity 0.5 is 127.5 and rounds to 128.
            if (i == 0)
                v *= std::clamp(opacity, 0.0f, 1.0f);
            argb |= static_cast<uint32_t>(std::lround(v)) << (24 - 8 * i);
        }
        GrModelSetColor(model, argb);
        GrTransPush(GR_TRANSFORM_TEXTURE);
        for (uint32_t i = 0; i < 2; ++i) {
            // Each texture starts again from identity; without it the second would inherit the
            // scale and offset of the first.
            GrTransIdentity(GR_TRANSFORM_TEXTURE);
            const float scale[3] = {kBackdropScale[i], kBackdropScale[i], 0};
            const float offset[3] = {phase * kBackdropSpeed[i], 0, 0};
            GrTransScaleTranslate(GR_TRANSFORM_TEXTURE, scale, offset);
            GrModelSetTextureTransform(model, i);
        }
        GrTransPop(GR_TRANSFORM_TEXTURE, 1);
        // The drum is seen from a fixed eye, so turning or zooming the doll does not move it. Its
        // frustum is captured while these matrices are in place, and the pops then bring back the
        // doll's own camera for the rest of Render.
        GrTransPush(GR_TRANSFORM_PROJECTION);
        GrTransPush(GR_TRANSFORM_VIEW);
        GrTransPush(GR_TRANSFORM_WORLD);
        GrTransIdentity(GR_TRANSFORM_VIEW);
        GrTransIdentity(GR_TRANSFORM_WORLD);
        const float eye[3] = {0, DOLL_BACKDROP_EYE_Y, 0}, at[3] = {0, 0, 0}, up[3] = {kUp.x, kUp.y, kUp.z};
        GrTransLookAt(GR_TRANSFORM_VIEW, eye, at, up);
        FrameSetProjection(frameId, DOLL_FOV_HOME, DOLL_BACKDROP_FAR, 0);
        GrModelSetWorldTransform(model, 0);
        GrModelCaptureFrustum(model);
        GrTransPop(GR_TRANSFORM_WORLD, 1);
        GrTransPop(GR_TRANSFORM_VIEW, 1);
        GrTransPop(GR_TRANSFORM_PROJECTION, 1);
    }
};

// The state of one doll frame. Messages change the stored items, colours, appearance and the
// targets of the view springs; Render moves the springs on each frame, derives camera and lights
// from them, animates the model and draws it. The composite shown is either the doll's own, built
// from the stored state, or one handed in (m_outside), which keeps its own colours and appearance.
// The stored state outlives a composite, so CreateComposite can rebuild the own one at any time.
// Camera requests wait until the model has loaded.
class CGmDoll {
public:
    ~CGmDoll() {
        Release();
        m_backdrop.Destroy();
        for (HGrLight& light : m_lights)
            HandleCloseSafe(light);
        HandleCloseSafe(m_lightZone);
    }

    void Create(FrameId frameId) {
        m_frameId = frameId;
        // A spring is smooth time, value, target and velocity. Value and target start equal with
        // no velocity, so the view rests until something sets a target.
        m_lookAt = {0.25f, {0, 0, -34}, {0, 0, -34}, {}};
        m_fov = {0.25f, DOLL_FOV_HOME, DOLL_FOV_HOME, 0};
        m_blend = {0.5f, 0, 0, 0};
        m_yaw = {0.25f, kPi / 2, kPi / 2, 0};
        m_lightZone = GrLightZoneCreate(1);
        for (uint32_t i = 0; i < 2; ++i) {
            m_lights[i] = GrLightCreateInZone(m_lightZone, GR_LIGHT_DIRECTIONAL, kLights[i].colour, kLights[i].intensity);
            // The lights stay off between frames; Render enables them for the length of its own
            // draw.
            GrLightDisable(m_lights[i]);
        }
        FrameEnableRender3d(frameId, 1);
        // Without a device (a headless frame system) there is nothing to draw the drum with.
        if (Styled(DOLL_STYLE_BACKGROUND)) {
            // Set even when no drum can be built, so that GmDollGetBackdropColour still answers;
            // Render looks at the drum's model instead.
            m_hasBackdrop = true;
            m_backdrop.SetColour(0xFFFFFFFF, true);
            if (HGrDevice device = FrTickGetDevice())
                m_backdrop.Create(device);
        }
        SetMouseFlags();
    }

    // The render list holds the model's own render models, not references of the doll's.
    void Release() {
        m_renderList.SetCount(0, 0);
        HandleCloseSafe(m_model);
        HandleCloseSafe(m_composite);
        m_model = m_composite = nullptr;
        m_loaded = false;
        m_outside = false;
    }

    bool Styled(uint32_t style) const { return FrameTestStyles(m_frameId, style) != 0; }

    // Starts from 81; being rotatable adds 4 and having a zoom preset adds 34, which gives 81, 85,
    // 115 or 119. The last argument carries the rest of the seven bits, 42 for 85, so that no flag
    // of an earlier state lingers.
    void SetMouseFlags() {
        constexpr uint32_t all = 0x7F;
        const bool zoom = m_zoomPreset < DOLL_VIEWS;
        const uint32_t flags = m_rotatable ? (zoom ? 119u : 85u) : (zoom ? 115u : 81u);
        FrameSetMouseFlags(m_frameId, flags, all & ~flags);
    }

    // Builds the own composite and then replays the stored state on it: colours, hidden parts,
    // opacity and items. Callers must have released the previous composite and model, or the
    // asserts fire.
    void CreateComposite() {
        ASSERTMSG(!m_composite, "!m_compositePlayer");
        ASSERTMSG(!m_model, "!m_model");
        float scale = 1;
        const Coord3f origin{};
        // Without a word the composite still needs a profession to find its body.
        const uint32_t word = m_appearance ? m_appearance : CharDataAppearancePack(CHAR_APPEARANCE_PROFESSION, 1);
        const uint32_t kind = Styled(DOLL_STYLE_KIND_7) ? DOLL_COMPOSITE_KIND_7 : DOLL_COMPOSITE_KIND;
        m_composite = UiCharGetOps().createPlayer(kind, Styled(DOLL_STYLE_COMPOSITE_OPTION) ? 1 : 0, word, origin,
                                                  &m_model, &scale);
        ApplyColours();
        if (m_composite && m_hiddenParts)
            UiCharGetOps().hideParts(m_composite, m_hiddenParts);
        if (m_model)
            s_gmDollOps->setOpacity(m_model, m_opacity);
        ApplyItems();
    }

    // Shows a composite handed in (null: back to the own one when a handed one was shown).
    void ShowOutside(HandleRec* composite, bool fixedFov) {
        if (fixedFov)
            m_fixedFov = true;
        // Read before Release, which clears m_outside.
        const bool wasOutside = m_outside;
        Release();
        if (composite) {
            m_outside = true;
            m_composite = HandleDuplicate(composite);
            m_model = UiCharGetOps().getModel(composite);
            if (m_model)
                s_gmDollOps->setOpacity(m_model, m_opacity);
            ApplyItems();
        } else if (wasOutside) {
            CreateComposite();
        }
    }

    // Guild colours of the own composite: the emblem with the team colour, the team colour
    // alone, or plain.
    void ApplyColours() {
        if (!m_composite || m_outside)
            return;
        const UiCharOps& ops = UiCharGetOps();
        if (m_compositeFlags & DOLL_FLAG_PLAIN_COLOURS)
            ops.clearEmblem(m_composite);
        else if (m_hasEmblem)
            ops.setEmblem(m_composite, m_emblem, m_teamColour);
        else if (m_teamColour)
            ops.setTeamColour(m_composite, m_teamColour);
        else
            ops.clearEmblem(m_composite);
    }

    // Null drops the emblem; otherwise the pointer must lead to UI_CHAR_EMBLEM_WORDS words, which
    // are copied.
    void SetEmblem(const uint32_t* emblem) {
        m_hasEmblem = emblem != nullptr;
        if (emblem)
            std::copy(emblem, emblem + UI_CHAR_EMBLEM_WORDS, m_emblem);
        ApplyColours();
    }

    void SetTeamColour(uint32_t teamColour) {
        if (teamColour == m_teamColour)
            return;
        m_teamColour = teamColour;
        ApplyColours();
    }

    void SetCompositeFlags(const GmDollFlags& flags) {
        const uint32_t old = m_compositeFlags;
        // Clearing comes before setting, so a bit named in both ends up set: from 1, clearing 3
        // and setting 2 gives 2. The new flags must be stored before the calls below, which read
        // them from m_compositeFlags.
        m_compositeFlags = (m_compositeFlags & ~flags.clear) | flags.set;
        const uint32_t changed = old ^ m_compositeFlags;
        if (changed & DOLL_FLAG_PLAIN_COLOURS)
            ApplyColours();
        if (changed & (DOLL_FLAG_HIDE_4 | DOLL_FLAG_HIDE_7 | DOLL_FLAG_HIDE_8)) {
            // The items themselves do not change; setting the three slots again passes the new
            // hide flags on to the model.
            for (uint32_t slot : {4u, 7u, 8u})
                SetItem(slot, m_items[slot], m_dyes[slot], false);
        }
    }

    void SetCompositeItem(const GmDollCompositeItem& item) {
        if (item.id >= DOLL_COMPOSITE_IDS || m_outside)
            return;
        if (!m_composite)
            CreateComposite();
        if (m_composite)
            UiCharGetOps().setItem(m_composite, item.id, item.value, item.flag);
    }

    // The word is stored even while a handed-in composite is shown, so the own one has it when
    // ShowOutside brings it back. A composite that cannot take the word in place is released and
    // built anew.
    void SetAppearance(uint32_t word) {
        const uint32_t old = m_appearance;
        m_appearance = word;
        if (m_outside)
            return;
        if (!m_composite) {
            CreateComposite();
        } else {
            float scale = 1;
            if (!UiCharGetOps().setAppearance(m_composite, word, &scale)) {
                Release();
                CreateComposite();
            }
        }
        // A new body size for the same profession: the view jumps to the new height at once.
        const auto field = [](uint32_t f, uint32_t w) { return CharDataAppearanceGet(f, w); };
        // A rebuilt composite does not get here, because Release cleared m_loaded; this serves
        // changes made in place.
        if (m_loaded && field(CHAR_APPEARANCE_HEIGHT, word) != field(CHAR_APPEARANCE_HEIGHT, old) &&
            field(CHAR_APPEARANCE_PROFESSION, word) == field(CHAR_APPEARANCE_PROFESSION, old)) {
            // A step of zero seconds runs the model's animation without moving it on, before
            // SetView reads the model's points.
            if (m_model)
                s_gmDollOps->animate(m_model, 0, nullptr);
            if (m_zoomPreset < DOLL_VIEWS)
                SetView(m_zoomPreset, true);
            m_lookAt.value = m_lookAt.target;
            m_fov.value = m_fov.target;
        }
    }

    void ApplyItems() {
        if (!m_composite || Styled(DOLL_STYLE_NO_ITEMS))
            return;
        // Invalid items are dropped in a pass of their own, because each SetItem call hands over
        // the whole array and would otherwise pass on a bad entry from a later slot.
        for (uint32_t slot = 0; slot < DOLL_SLOTS; ++slot) {
            if (m_items[slot] && !UiCharGetOps().itemValid(m_items[slot]))
                m_items[slot] = m_dyes[slot] = 0;
        }
        for (uint32_t slot = 0; slot < DOLL_SLOTS; ++slot)
            SetItem(slot, m_items[slot], m_dyes[slot], false);
        // Slot 0 is set a second time, now with the idle flag, once all slots are in place.
        SetItem(0, m_items[0], m_dyes[0], true);
        if (m_model && Styled(DOLL_STYLE_SCALE_72)) {
            const float height = s_gmDollOps->boundsHeight(m_model);
            // Scales the model to a height of 72: a height of 80 gives 0.9. A height of zero is
            // skipped, as there is nothing to divide by.
            if (height > 0)
                s_gmDollOps->setScale(m_model, 72 / height);
        }
    }

    // Stores item and dye before it looks for a composite, so what is set early is shown later by
    // ApplyItems. With refresh the idle flag goes along to the model.
    void SetItem(uint32_t slot, uint32_t item, uint32_t dye, bool refresh) {
        if (Styled(DOLL_STYLE_NO_ITEMS) || slot >= DOLL_SLOTS)
            return;
        m_items[slot] = item;
        m_dyes[slot] = dye;
        if (!m_composite)
            return;
        ASSERTMSG(m_model, "m_model");
        uint32_t flags = refresh ? uint32_t{UI_CHAR_SLOT_IDLE_FLAG} : 0u;
        if (m_compositeFlags & DOLL_FLAG_HIDE_4)
            flags |= UI_CHAR_SLOT_HIDE_HEAD;
        if (m_compositeFlags & DOLL_FLAG_HIDE_7)
            flags |= UI_CHAR_SLOT_HIDE_7;
        if (m_compositeFlags & DOLL_FLAG_HIDE_8)
            flags |= UI_CHAR_SLOT_HIDE_8;
        if (!m_outside) {
            UiCharModelSetSlot(m_composite, m_model, m_items, m_dyes, slot, flags);
            return;
        }
        // A handed-in composite (a hero's, another agent's) shows only what is in its hands.
        uint32_t items[DOLL_SLOTS];
        // The masking works on a copy, so m_items keeps the other slots and the own composite
        // shows them again when it returns.
        for (uint32_t s = 0; s < DOLL_SLOTS; ++s)
            items[s] = GmItemIsWeaponMask(1u << s) ? m_items[s] : 0;
        UiCharModelSetSlot(m_composite, m_model, items, m_dyes, slot, flags);
    }

    // The view target of a preset; false without a loaded model.
    bool ViewTarget(uint32_t preset, Coord3f* point, float* fov, float* yawTarget, float* yawCurrent) {
        if (!m_model || !m_loaded)
            return false;
        const GmDollPreset& p = kPresets[preset];
        *fov = p.fov;
        Coord3f centre{};
        float radius = 0;
        const bool hasCentre = s_gmDollOps->centre(m_model, &centre, &radius);
        *yawTarget = *yawCurrent = m_yaw.value;
        // The model's centre is preferred as the point to look at. The preset's own point is
        // needed when there is no centre, or when the view has to turn, as its direction gives the
        // yaw. Without any points the origin and the direction (0, 1, 0) stand in.
        if (!hasCentre || p.turn) {
            TArray<Coord3f> positions, directions;
            s_gmDollOps->points(m_model, p.pointId, &positions, &directions);
            Coord3f first{0, 0, 0}, direction{0, 1, 0};
            if (positions.Count()) {
                first = positions[0];
                if (directions.Count())
                    direction = directions[0];
            }
            *point = hasCentre ? centre : Coord3f{first.x, first.y, first.z - p.zOffset};
            // The eye lies from the look-at point along (cos yaw, sin yaw), so negating the
            // direction puts the camera opposite to where it points: (0, 1, 0) gives a yaw of
            // -pi/2, an eye on the negative y side.
            if (p.turn)
                *yawTarget = GmDollTurnTarget(m_yaw.value, std::atan2(-direction.y, -direction.x), yawCurrent);
        } else {
            *point = centre;
        }
        if (std::isinf(*fov)) {
            const float scale = s_gmDollOps->scale(m_model);
            // With a centre the scaled radius is what has to fit. Otherwise it is 0.7 of the
            // distance from the point to the model's top, which lies at negative z: scale 1,
            // height 70 and a point at z -40 give 0.7 * 30 = 21.
            const float h = hasCentre ? scale * radius : 0.7f * std::fabs(-(scale * s_gmDollOps->boundsHeight(m_model)) - point->z);
            *fov = GmDollFovFromHeight(h);
        }
        m_extraHeight = p.extraHeight;
        return true;
    }

    // Sets the targets of the springs, and with snap their values as well. Presets out of range
    // are ignored. Before the model has loaded just the latest request is kept, and Render carries
    // it out on the first frame the model is ready.
    void SetView(uint32_t preset, bool snap) {
        if (preset >= DOLL_VIEWS)
            return;
        if (!m_loaded) {
            m_requested = preset;
            m_requestedSnap = snap;
            return;
        }
        // The zoom preset itself is shown fully blended in; another preset sends the blend back to
        // 0.
        if (preset == m_zoomPreset) {
            m_blend.target = 1;
        } else if (preset == PRESET_BLEND_KEEP && m_zoomPreset < DOLL_VIEWS) {
            // A view zoomed in almost fully goes back to the home view; one the user has left part
            // of the way keeps its blend. Point, field of view and yaw stay as they were.
            if (m_blend.target > 0.9f)
                m_blend.target = 0;
            return;
        } else {
            m_blend.target = 0;
        }
        Coord3f point{};
        float fov = 0, yawTarget = 0, yawCurrent = 0;
        if (!ViewTarget(preset, &point, &fov, &yawTarget, &yawCurrent))
            return;
        m_shown = preset;
        m_fov.target = m_fixedFov ? DOLL_FOV_FIXED : fov;
        m_lookAt.target = point;
        if (kPresets[preset].turn) {
            // Starts the spring from the same angle without its whole turns, so it does not unwind
            // the turns the user has made.
            m_yaw.value = yawCurrent;
            m_yaw.target = yawTarget;
        }
        if (snap) {
            m_fov.value = m_fov.target;
            m_lookAt.value = m_lookAt.target;
            m_yaw.value = m_yaw.target;
            m_blend.value = m_blend.target;
        }
    }

    // Up is negative z, so both points lie above the origin. SnapView starts its blend here.
    Coord3f Home() const { return Styled(DOLL_STYLE_SCALE_72) ? Coord3f{0, 0, -34} : Coord3f{0, 0, -40.12f}; }

    // With a zoom preset, the view sits at once between the home view and the preset's.
    void SnapView() {
        Coord3f point{};
        float fov = 0, yawTarget = 0, yawCurrent = 0;
        if (!ViewTarget(m_zoomPreset, &point, &fov, &yawTarget, &yawCurrent))
            return;
        if (m_fixedFov)
            fov = DOLL_FOV_FIXED;
        const float b = std::clamp(m_blend.value, 0.0f, 1.0f);
        m_lookAt.value = m_lookAt.target = GmMathLerp3(Home(), point, b);
        m_fov.value = m_fov.target = DOLL_FOV_HOME + b * (fov - DOLL_FOV_HOME);
    }

    void Zoom(float delta) {
        if (m_zoomPreset >= DOLL_VIEWS)
            return;
        m_blend.value = m_blend.target = std::clamp(m_blend.value + delta * DOLL_ZOOM_PER_UNIT, 0.0f, 1.0f);
        SnapView();
    }

    // Moving value and target by the same amount turns the view at once and leaves a turn in
    // progress its remaining way. The yaw is not wrapped here; GmDollTurnTarget deals with whole
    // turns.
    void Turn(float by) {
        m_yaw.value += by;
        m_yaw.target += by;
    }

    void MouseDown(const FrameMouseMsg& mouse) {
        FrameNotifyParent(m_frameId, GMDOLL_NOTIFY_MOUSE_DOWN, const_cast<FrameMouseMsg*>(&mouse), nullptr);
        // The buttons that turn (right) and zoom (middle) come only with the mouse flags that
        // allow them; their motion comes relative, whatever the pointer hits meanwhile.
        constexpr uint32_t left = 0;
        if (FrameIsValid(m_frameId) && mouse.button != left && FrameIsMouseButtonDown(mouse.button))
            FrameCaptureMouse(mouse.button);
    }

    void Drag(const FrameMouseMsg& mouse) {
        constexpr uint32_t fromGamepad = 0x2;
        // A drag that comes from a gamepad zooms but does not turn.
        if (!(mouse.flags & fromGamepad))
            Turn(-mouse.x * DOLL_TURN_PER_DRAG);
        Zoom(mouse.y);
    }

    void SetZoom(const GmDollZoom& zoom) {
        m_rotatable = zoom.rotatable != 0;
        // Any value out of range becomes DOLL_VIEWS, meaning no zoom preset. The view itself moves
        // on the next Render, to wherever the current blend puts it.
        m_zoomPreset = std::min(zoom.zoomPreset, DOLL_VIEWS);
        SetMouseFlags();
        const bool cursor = zoom.rotateCursor != 0;
        if (cursor == m_rotateCursor)
            return;
        m_rotateCursor = cursor;
        if (cursor)
            FrameSetCursorArt(m_frameId, UiArtName(DOLL_ROTATE_CURSOR_ART), {16, 16});
        else
            FrameClearCursor(m_frameId);
    }

    void Advance(float dt) {
        MathSmoothState3 look{m_lookAt.smoothTime, m_lookAt.value, m_lookAt.target, m_lookAt.velocity};
        if (dt > 0)
            MathSmoothDamp3(&look, dt);
        m_lookAt.value = look.value;
        m_lookAt.velocity = look.velocity;
        Step(m_fov, dt);
        Step(m_blend, dt);
        Step(m_yaw, dt);
    }

    // Used by Render and by GmDollGetCamera, so that readers outside get the same camera the doll
    // is drawn with.
    void Camera(Coord3f* eye, Coord3f* lookAt, float* fov) const {
        *lookAt = m_lookAt.value;
        *eye = GmDollEye(m_lookAt.value, m_yaw.value, m_extraHeight, m_blend.value);
        *fov = m_fov.value;
    }

    void PlaceLights() {
        const float v = ModelGetShaderVariant() ? 0.5f : 1.0f;
        // The horizontal direction from the eye to the doll. The lights are built from it each
        // frame, so they turn with the camera and the doll is lit alike from every yaw.
        const Coord3f view{-std::cos(m_yaw.value), -std::sin(m_yaw.value), 0};
        for (uint32_t i = 0; i < 2; ++i) {
            const DollLight& l = kLights[i];
            GrLightSetColor(m_lights[i], l.colour, 1.5f * v * l.intensity);
            GrLightSetSecondaryColor(m_lights[i], l.second, v * l.secondIntensity);
            const Coord3f turned = GmMathRotateAxis(view, kUp, l.yaw);
            Coord3f axis{};
            // The cross product cannot be zero, since the turned direction is horizontal and kUp
            // vertical. For the direction (1, 0, 0) the axis is (0, 1, 0), and a positive pitch
            // tilts the light's direction towards kUp. The first light is turned by about 14.5 and
            // tilted by about 29 degrees; the second runs straight along the view.
            MathVec3Normalize(&axis, MathVec3Cross(turned, kUp));
            const Coord3f d = GmMathRotateAxis(turned, axis, l.pitch);
            const float direction[3] = {d.x, d.y, d.z};
            GrLightSetDirection(m_lights[i], direction, false);
        }
    }

    // Without a model nothing happens at all: no backdrop is drawn and the springs stand still.
    // Without a device the springs, camera and animation still run and just the drawing is left
    // out.
    void Render() {
        if (!m_model)
            return;
        float elapsed = 0, average, carry, pending;
        FrTickGetDeltas(&elapsed, &average, &carry, &pending);
        if (!m_loaded && s_gmDollOps->loaded(m_model)) {
            m_loaded = true;
            if (m_requested < DOLL_VIEWS) {
                const uint32_t preset = m_requested;
                m_requested = DOLL_VIEWS;
                SetView(preset, m_requestedSnap);
            }
        }
        // The springs move first, so SnapView works with this frame's blend. Without a zoom
        // preset, the followed preset is aimed afresh each frame, as the model's point and size
        // may change while it moves; the springs take up that target on the next frame.
        Advance(elapsed);
        if (m_zoomPreset < DOLL_VIEWS)
            SnapView();
        else if (m_shown == PRESET_FOLLOWED)
            SetView(PRESET_FOLLOWED, false);
        HGrDevice device = FrTickGetDevice();
        GrTransPush(GR_TRANSFORM_PROJECTION);
        GrTransPush(GR_TRANSFORM_VIEW);
        GrTransIdentity(GR_TRANSFORM_PROJECTION);
        GrTransIdentity(GR_TRANSFORM_VIEW);
        Coord3f eye{}, lookAt{};
        float fov = 0;
        Camera(&eye, &lookAt, &fov);
        const float e[3] = {eye.x, eye.y, eye.z}, t[3] = {lookAt.x, lookAt.y, lookAt.z};
        const float up[3] = {kUp.x, kUp.y, kUp.z};
        GrTransLookAt(GR_TRANSFORM_VIEW, e, t, up);
        FrameSetProjection(m_frameId, fov, DOLL_FAR, 0);
        PlaceLights();
        float advance = elapsed;
        // A freeze stops the model's animation but not the view or the backdrop. With 0.03 s left
        // and frames of 0.016 s, two frames are held and the third moves again.
        if (m_freeze > 0) {
            m_freeze -= elapsed;
            advance = 0;
        }
        m_renderList.SetCount(0, 0);
        s_gmDollOps->animate(m_model, advance, &m_renderList);
        const uint32_t count = m_renderList.Count();
        if (count) {
            // Captured while the doll's camera is on the stacks, before Setup puts the drum's in
            // its place. Each model thus has its own frustum and both can go into one draw call.
            GrModelCaptureFrustumArray(count, m_renderList.Ptr());
            GrModelSetLightZone(count, m_renderList.Ptr(), m_lightZone);
        }
        if (device) {
            // Haze is set to nothing for the doll's draw and put back by the pop at the end.
            GrDevicePushHaze(device);
            GrDeviceSetHaze(device, 0, 0, 0);
            GrDeviceSetHazeHeight(device, 0, 0);
            const bool backdrop = m_backdrop.model && GrDeviceGetDebugMode(device) == 0;
            if (backdrop)
                m_backdrop.Setup(m_frameId, elapsed);
            for (HGrLight light : m_lights)
                GrLightEnable(light);
            if (Styled(DOLL_STYLE_BACKDROP_PASS)) {
                // The drum first, alone, then the model over it.
                GrDeviceClear(device, DDI_CLEAR_DEPTH, 0xFF000000);
                if (backdrop)
                    GrDeviceRenderModels(device, 1, &m_backdrop.model, 0);
                if (count)
                    GrDeviceRenderModels(device, count, m_renderList.Ptr(), 0);
            } else {
                if (backdrop)
                    m_renderList.Append(m_backdrop.model);
                GrDeviceClear(device, DDI_CLEAR_DEPTH, 0xFF000000);
                if (m_renderList.Count())
                    GrDeviceRenderModels(device, m_renderList.Count(), m_renderList.Ptr(), 0);
                // Takes the drum out again and keeps the allocation, so the list goes back to
                // holding the doll's render models alone.
                if (backdrop)
                    m_renderList.SetCount(m_renderList.Alloc(), count);
            }
            for (HGrLight light : m_lights)
                GrLightDisable(light);
            GrDevicePopHaze(device);
        }
        GrTransPop(GR_TRANSFORM_VIEW, 1);
        GrTransPop(GR_TRANSFORM_PROJECTION, 1);
    }

    FrameId m_frameId = 0;
    uint32_t m_appearance = 0;
    MathSmoothState3 m_lookAt{};
    // The blend runs from 0, the home view, to 1, the preset's view.
    MathSmoothState m_fov{}, m_blend{}, m_yaw{};
    uint32_t m_hiddenParts = 0;
    HCompositePlayer m_composite = nullptr;
    HModel m_model = nullptr;
    // What was asked for in each slot, which may be more than is shown: a handed-in composite
    // shows the weapon slots only.
    uint32_t m_items[DOLL_SLOTS] = {}, m_dyes[DOLL_SLOTS] = {};
    HGrLightZone m_lightZone = nullptr;
    HGrLight m_lights[2] = {};
    bool m_loaded = false, m_rotatable = true, m_rotateCursor = false, m_fixedFov = false, m_outside = false;
    bool m_hasBackdrop = false, m_hasEmblem = false;
    Backdrop m_backdrop;
    uint32_t m_emblem[UI_CHAR_EMBLEM_WORDS] = {};
    uint32_t m_teamColour = 0, m_compositeFlags = 0;
    // DOLL_VIEWS stands for none in all three: the preset the user can zoom to, the one SetView
    // last aimed at, and the one waiting for the model to load.
    uint32_t m_zoomPreset = DOLL_VIEWS, m_shown = DOLL_VIEWS, m_requested = DOLL_VIEWS;
    bool m_requestedSnap = false;
    // The freeze is the time left in seconds.
    float m_extraHeight = 0, m_freeze = 0;
    uint32_t m_opacity = 255;
    TArray<HGrModel> m_renderList{64};
};

// The dolls alive by frame, for the camera readers.
std::map<FrameId, CGmDoll*> s_dolls;

CGmDoll* DollOf(FrameId frameId) {
    const auto found = s_dolls.find(frameId);
    return found == s_dolls.end() ? nullptr : found->second;
}

}  // namespace

const GmDollPreset& GmDollGetPreset(uint32_t preset) {
    ASSERTMSG(preset < DOLL_VIEWS, "preset < DOLL_VIEWS");
    return kPresets[preset];
}

const GmDollOps& GmDollGetOps() {
    return *s_gmDollOps;
}

// Null brings back the built-in table. The pointer itself is kept, so the table must outlive its
// use, and its entries must be filled because they are called unchecked.
void GmDollSetOps(const GmDollOps* ops) {
    s_gmDollOps = ops ? ops : &kOps;
}

// The factor is not clamped; values outside 0 to 1 run past the two points.
Coord3f GmMathLerp3(const Coord3f& a, const Coord3f& b, float t) {
    return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}

// The axis must have length 1, or the result is distorted. The part of v along the axis stays as
// it is.
Coord3f GmMathRotateAxis(const Coord3f& v, const Coord3f& axis, float angle) {
    // Rodrigues: v cos + (k x v) sin + k (k . v)(1 - cos).
    const float c = std::cos(angle), s = std::sin(angle);
    const Coord3f kv = MathVec3Cross(axis, v);
    const float kd = axis.x * v.x + axis.y * v.y + axis.z * v.z;
    return {v.x * c + kv.x * s + axis.x * kd * (1 - c), v.y * c + kv.y * s + axis.y * kd * (1 - c),
            v.z * c + kv.z * s + axis.z * kd * (1 - c)};
}

// The home eye sits 7 degrees above the look-at point, with kCos7 shortening the horizontal
// distance so that the eye stays equally far away. The preset eye is level with the point apart
// from extraHeight, where a negative value raises it: -27.7 puts it 27.7 higher. The blend mixes
// the two positions.
Coord3f GmDollEye(const Coord3f& lookAt, float psi, float extraHeight, float blend) {
    const float c = std::cos(psi), s = std::sin(psi);
    const Coord3f home{lookAt.x + DOLL_CAMERA_DISTANCE * kCos7 * c, lookAt.y + DOLL_CAMERA_DISTANCE * kCos7 * s,
                       lookAt.z - kSin7};
    const Coord3f preset{lookAt.x + DOLL_CAMERA_DISTANCE * c, lookAt.y + DOLL_CAMERA_DISTANCE * s,
                         lookAt.z + extraHeight};
    return GmMathLerp3(home, preset, blend);
}

// Gives the target the shorter way round. Yaw 7.0 becomes 0.717; for a = -3.0 the distance is
// 3.717, more than pi, so a + 2 pi = 3.283 is taken and the view turns by 2.566 instead. The
// spring must start from the value in current, not from yaw.
float GmDollTurnTarget(float yaw, float a, float* current) {
    const float c = std::fmod(yaw, kTwoPi);
    *current = c;
    if (std::fabs(c - a) < kPi)
        return a;
    const float below = a - kTwoPi, above = a + kTwoPi;
    return std::fabs(c - below) < std::fabs(c - above) ? below : above;
}

// The height is what must fit above the look-at point at the camera's distance, hence twice the
// angle. DOLL_FOV_FIXED is the lower limit, so a small model is not magnified without end.
float GmDollFovFromHeight(float height) {
    return std::max(2 * std::atan2(height, DOLL_CAMERA_DISTANCE), DOLL_FOV_FIXED);
}

// Returns false for a frame without a doll and leaves the outputs untouched.
bool GmDollGetCamera(FrameId frameId, Coord3f* eye, Coord3f* lookAt, float* fov) {
    const CGmDoll* doll = DollOf(frameId);
    if (!doll)
        return false;
    doll->Camera(eye, lookAt, fov);
    return true;
}

float GmDollGetYaw(FrameId frameId) {
    const CGmDoll* doll = DollOf(frameId);
    return doll ? doll->m_yaw.value : 0;
}

uint32_t GmDollGetAppearance(FrameId frameId) {
    const CGmDoll* doll = DollOf(frameId);
    return doll ? doll->m_appearance : 0;
}

// The colour being blended to, not the one drawn at the moment.
uint32_t GmDollGetBackdropColour(FrameId frameId) {
    const CGmDoll* doll = DollOf(frameId);
    return doll && doll->m_hasBackdrop ? doll->m_backdrop.target : 0;
}

// The handle is the doll's own, with no reference added; the doll closes it when its composite
// changes or the frame is destroyed.
HModel GmDollGetModel(FrameId frameId) {
    const CGmDoll* doll = DollOf(frameId);
    return doll ? doll->m_model : nullptr;
}

// Works in two steps: the class messages, creation and destruction are handled first, since they
// run without a doll or change which one there is. All other messages need the doll and go to the
// base procedure when there is none.
uintptr_t GmDollProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        // Frames are drawn in 3D only with normalised coordinates.
        *static_cast<FrameClassCreateMsg*>(data)->styles |= FRAME_STYLE_NORMALIZED;
        return 0;
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_SHUTDOWN: return 0;
    case FRAME_MSG_CREATE: {
        ASSERTMSG(!*hdr->param, "!*hdr.param");
        auto* doll = new CGmDoll;
        *hdr->param = doll;
        doll->Create(hdr->frameId);
        s_dolls[hdr->frameId] = doll;
        return FrameCallBaseProc(hdr, data, result);
    }
    case FRAME_MSG_DESTROY:
        // Taken off the map before the doll is deleted, so that the camera readers cannot find a
        // dead one.
        s_dolls.erase(hdr->frameId);
        delete CtlInstanceGet<CGmDoll>(hdr);
        *hdr->param = nullptr;
        return FrameCallBaseProc(hdr, data, result);
    default: break;
    }
    auto* doll = static_cast<CGmDoll*>(hdr->param ? *hdr->param : nullptr);
    if (!doll)
        return FrameCallBaseProc(hdr, data, result);
    switch (hdr->msgId) {
    case GMDOLL_MSG_FREEZE: doll->m_freeze = *static_cast<const float*>(data); return 0;
    // Single words such as this one, the hidden parts and the team colour travel in the data
    // pointer itself; most other messages point to a struct or a value.
    case GMDOLL_MSG_APPEARANCE: doll->SetAppearance(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data))); return 0;
    case GMDOLL_MSG_HIDE_PARTS:
        doll->m_hiddenParts = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
        // Parts belong to player composites: a handed-in one (a monster's) has none to hide.
        if (doll->m_composite && !doll->m_outside)
            UiCharGetOps().hideParts(doll->m_composite, doll->m_hiddenParts);
        return 0;
    case GMDOLL_MSG_SET_ITEM: {
        const auto& item = *static_cast<const GmDollItem*>(data);
        doll->SetItem(item.slot, item.item, item.dye, true);
        return 0;
    }
    case GMDOLL_MSG_ZOOM: doll->SetZoom(*static_cast<const GmDollZoom*>(data)); return 0;
    case GMDOLL_MSG_BACKDROP_COLOUR: {
        ASSERTMSG(doll->Styled(DOLL_STYLE_BACKGROUND), "FrameTestStyles(m_frame, DOLL_STYLE_BACKGROUND)");
        const auto& colour = *static_cast<const GmDollColour*>(data);
        doll->m_backdrop.SetColour(colour.colour, colour.now != 0);
        return 0;
    }
    case GMDOLL_MSG_SHOW:
    case GMDOLL_MSG_SHOW_FIXED_FOV:
        doll->ShowOutside(static_cast<HandleRec*>(data), hdr->msgId == GMDOLL_MSG_SHOW_FIXED_FOV);
        return 0;
    case GMDOLL_MSG_EMBLEM: doll->SetEmblem(static_cast<const uint32_t*>(data)); return 0;
    case GMDOLL_MSG_TEAM_COLOUR: doll->SetTeamColour(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data))); return 0;
    case GMDOLL_MSG_COMPOSITE_FLAGS: doll->SetCompositeFlags(*static_cast<const GmDollFlags*>(data)); return 0;
    case GMDOLL_MSG_COMPOSITE_ITEM: doll->SetCompositeItem(*static_cast<const GmDollCompositeItem*>(data)); return 0;
    case FRAME_MSG_MOUSE_DOWN: doll->MouseDown(*static_cast<const FrameMouseMsg*>(data)); return 0;
    case FRAME_MSG_MOUSE_HOVER: FrameNotifyParent(hdr->frameId, GMDOLL_NOTIFY_HOVER, data, nullptr); return 0;
    case FRAME_MSG_MOUSE_DRAG_RELATIVE: doll->Drag(*static_cast<const FrameMouseMsg*>(data)); return 0;
    // The wheel's movement arrives as the bits of a float in the button field, so it is
    // reinterpreted and not converted.
    case FRAME_MSG_MOUSE_WHEEL: doll->Zoom(std::bit_cast<float>(static_cast<const FrameMouseMsg*>(data)->button)); return 0;
    case FRAME_MSG_MOUSE_HWHEEL: {
        const float delta = std::bit_cast<float>(static_cast<const FrameMouseMsg*>(data)->button);
        doll->Turn(-delta * DOLL_TURN_PER_WHEEL);
        return 0;
    }
    case GMDOLL_MSG_OPACITY: {
        const float opacity = std::clamp(*static_cast<const float*>(data), 0.0f, 1.0f);
        doll->m_backdrop.opacity = opacity;
        // The model takes 0 to 255, so 0.5 becomes 128, while the backdrop keeps the fraction. The
        // value is stored so that composites shown later get it as well.
        doll->m_opacity = static_cast<uint32_t>(std::lround(opacity * 255));
        if (doll->m_model)
            s_gmDollOps->setOpacity(doll->m_model, doll->m_opacity);
        return 0;
    }
    case GMDOLL_MSG_VIEW: {
        const auto& view = *static_cast<const GmDollView*>(data);
        doll->SetView(view.preset, view.snap != 0);
        return 0;
    }
    case FRAME_MSG_RENDER_3D: doll->Render(); return 0;
    default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

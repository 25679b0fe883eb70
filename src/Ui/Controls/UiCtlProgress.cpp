// The game's progress bars: see UiCtlProgress.h.
#include "Ui/Controls/UiCtlProgress.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrModel.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/UiArt.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// What a layer holds depends on the bar. Layer 4 is the main fill and 5 the fill over it: a fading
// one, a marker or a highlight. Layer 6 is text on the action bar, arrows on the meter and the
// frame on the stat bar. Layer 8 is the frame on the first two, text and arrows on the stat bar.
// Layer 9 is the action bar's flash and the stat bar's overlay.
constexpr uint32_t LAYER_FILL = 4, LAYER_FILL_2 = 5, LAYER_6 = 6, LAYER_8 = 8, LAYER_9 = 9;
constexpr uint32_t MASK_FILL = 1u << LAYER_FILL, MASK_FILL_2 = 1u << LAYER_FILL_2, MASK_6 = 1u << LAYER_6,
                   MASK_8 = 1u << LAYER_8, MASK_9 = 1u << LAYER_9;
constexpr uint32_t TEXT_STYLE = 21;
constexpr uint32_t TEXT_COLOR = 0xfff0f0f0;
constexpr uint32_t TEXT_FLAGS = FRAME_TEXT_ALIGN_CENTER | FRAME_TEXT_ALIGN_VCENTER | FRAME_TEXT_SINGLE_LINE;
constexpr float TEXT_MIN_HEIGHT_SHARE = 0.7f;
// Magenta for the filled part and a darker shade for the rest, used by AddFill when it gets no
// source or one without a material.
constexpr uint32_t PLACEHOLDER_FILL = 0xffff00ff, PLACEHOLDER_REST = 0xff800080;
constexpr uint32_t FILL_RENDER_ORDER = 6;

// ---- Fill sources -------------------------------------------------------------------------
// A fill's material blends its art with colour and alpha taken times the model's (layer
// flags 0x1a), so that fades and tints show on it; a team fill is its white art tinted by
// the model colour.
constexpr uint32_t LAYER_TIMES_MODEL_COLOR = 0x8;  // with the frame models' own 0x12: 0x1a

// One fill's art and how it may stretch. Texels below the smaller of end0 and end1 are stretched
// over the filled length; the strip between the two and the art after it are drawn one texel to a
// unit. An action source has 180 and 186 in a width of 256: 0 to 180 stretches, 180 to 186 is the
// moving end and 186 to 256 the tail.
struct FillSource {
    HGrMaterial material = nullptr;
    float width = 0, height = 0;
    float end0 = 0, end1 = 0;
    uint32_t color = 0xffffffff;
};

void FillSourceOpen(FillSource* s, uint32_t fileId, Coord2f size, float end0, float end1, uint32_t op,
                    uint32_t flags, uint32_t color = 0xffffffff) {
    // Opening over a live material would lose its handle, so a source must be closed before it is
    // opened again.
    ASSERTMSG(!s->material, "!ptr->material");
    s->material = FrModelCreateArtMaterial(UiArtName(fileId), op, flags | LAYER_TIMES_MODEL_COLOR);
    s->width = size.x;
    s->height = size.y;
    s->end0 = end0;
    s->end1 = end1;
    s->color = color;
}

// Resetting the whole record also nulls the material, so the source can be opened again, and until
// then AddFill draws its placeholder.
void FillSourceClose(FillSource* s) {
    HandleCloseSafe(s->material);
    *s = FillSource{};
}

// Adds the fill of a source (or the placeholder without one) over rect; the model of a
// real fill goes to *outModel when given (the caller closes it).
void AddFill(FrameId self, const FillSource* source, float value, float maximum, FrameRect rect, uint32_t layer,
             std::vector<HGrModel>* models) {
    // Fills are always built along x. For a vertical bar the rectangle is turned first and the
    // finished models are turned at the end, so the code between needs no second case.
    const bool vertical = CtlProgressRectIsVertical(rect);
    if (vertical)
        CtlProgressRotateRect(&rect);
    std::vector<HGrModel> made;
    if (!source || !source->material) {
        const float f = maximum > 0 ? std::clamp(value / maximum, 0.0f, 1.0f) : 0.0f;
        // A bar from 0 to 200 at 30 of 120 splits at 50. At an empty or full bar one of the two
        // rectangles has no width and is left out. A maximum of 0 counts as empty.
        const float split = rect.x0 + (rect.x1 - rect.x0) * f;
        HGrModel a = nullptr, b = nullptr;
        if (split > rect.x0)
            FrameAddContentColor(self, FrameRect{rect.x0, rect.y0, split, rect.y1}, PLACEHOLDER_FILL, 0, layer, &a);
        if (split < rect.x1)
            FrameAddContentColor(self, FrameRect{split, rect.y0, rect.x1, rect.y1}, PLACEHOLDER_REST, 0, layer, &b);
        for (HGrModel m : {a, b})
            if (m)
                made.push_back(m);
    } else {
        UiCtlProgressFillShape shape{};
        UiCtlProgressFillShapeOf(rect.x0, rect.x1, source->width, source->end0, source->end1, value, maximum, &shape);
        if (shape.quads) {
            Coord2f uv0{}, uv1{};
            FrModelArtUv(Coord2f{source->width, source->height}, Coord2f{0, 0}, Coord2f{source->width, source->height},
                         &uv0, &uv1);
            // Neighbouring quads share their edge, so at most three quads need four x positions in
            // two rows, which is eight vertices. The row at y1 fills the first n entries and the
            // row at y0 the next n, with the same u values in both.
            FrModelVertex v[8];
            const uint32_t n = shape.quads + 1;
            for (uint32_t i = 0; i < n; ++i) {
                const float u = uv0.x + (uv1.x - uv0.x) * shape.texel[i] / source->width;
                v[i] = FrModelVertex{shape.x[i], rect.y1, 0, u, uv0.y};
                v[n + i] = FrModelVertex{shape.x[i], rect.y0, 0, u, uv1.y};
            }
            HGrModel model = UiArtCreateStrip(v, shape.quads, source->material);
            GrModelSetLayer(model, FILL_RENDER_ORDER);
            GrModelSetColor(model, source->color);
            FrameAddContentModels(self, 1, &model, layer);
            made.push_back(model);
        }
    }
    if (vertical && !made.empty())
        CtlProgressRotateModels(static_cast<uint32_t>(made.size()), made.data());
    for (HGrModel m : made) {
        if (models)
            models->push_back(m);
        else
            HandleClose(m);
    }
}

// The list is emptied as well, so that a later SetAlphas cannot reach closed handles.
void CloseModels(std::vector<HGrModel>* models) {
    for (HGrModel m : *models)
        HandleClose(m);
    models->clear();
}

void SetAlphas(const std::vector<HGrModel>& models, uint32_t alpha) {
    for (HGrModel m : models)
        GrModelSetAlpha(m, alpha);
}

// Clamped before scaling so the result fits a byte: 0.2 gives 51, and 1.7 gives 255.
uint32_t AlphaByte(float a) {
    return MathRoundToUnsigned(std::clamp(a, 0.0f, 1.0f) * 255.0f);
}

// The text of a bar, centred, when the bar is tall enough (or always when allowed to
// overflow); its width, 0 when not drawn.
float AddText(FrameId self, const CtlProgressDrawMsg& d, uint32_t layer, bool overflow,
              std::vector<HGrModel>* models) {
    if (!d.text || !d.text[0])
        return 0;
    const float fontHeight = FrameGetStyleFontHeight(TEXT_STYLE);
    // With a font height of 20 the bar must be at least 14 tall.
    if (!overflow && d.rect.y1 - d.rect.y0 < TEXT_MIN_HEIGHT_SHARE * fontHeight)
        return 0;
    FrameRect r = d.rect;
    if (overflow) {
        // Widening both sides by the same amount leaves the centre where it was, so the text stays
        // centred on the bar but may run past its ends.
        r.x0 -= 5000;
        r.x1 += 5000;
    }
    // The text call reports its bounds here through params. The stat bar uses the resulting width
    // to keep its rate arrows clear of the text.
    float bounds[4] = {};
    FrameTextParams params{FRAME_TEXT_PARAM_BOUNDS, bounds, nullptr, nullptr, nullptr};
    FrameAddContentText(self, d.text, 0xffffffff, r, TEXT_FLAGS, TEXT_STYLE, 0, TEXT_COLOR, &params, models, layer);
    return bounds[2] - bounds[0];
}

// ---- Rate arrows (shared by the meter and the stat bar) -------------------------------------

HFrameImageList sm_rateArrowImageList;
// Counts the bar classes using the arrow images, not the bars: the meter and the stat bar each add
// one at CLASS_INIT and release it at CLASS_SHUTDOWN. The first creates the list and the last
// closes it, so the calls must stay paired.
int32_t sm_referenceCount;
constexpr uint32_t ART_RATE_ARROWS = 31522;

void RateArrowsAddRef() {
    if (sm_referenceCount++ == 0)
        sm_rateArrowImageList =
            FrameImageListCreateFromArt(0, 7, 18, Coord2u{10, 16}, Coord2u{32, 16}, UiArtName(ART_RATE_ARROWS), 2);
}

void RateArrowsRelease() {
    ASSERTMSG(sm_referenceCount > 0, "sm_referenceCount");
    if (--sm_referenceCount == 0) {
        HandleCloseSafe(sm_rateArrowImageList);
        sm_rateArrowImageList = nullptr;
    }
}

// Draws up to 16 arrows at the places UiCtlProgressRateArrowRects gives, with image 1 for a
// positive count and image 0 for a negative one. A count of 0 is not allowed, so callers test for
// it first. Models go to the caller's list, which must close them, or are closed here when there
// is none.
void AddRateArrows(FrameId self, uint32_t layer, const FrameRect& rect, int32_t arrows, float height, float textWidth,
                   bool text, std::vector<HGrModel>* models) {
    ASSERTMSG(layer < FRAME_CONTENT_LAYERS, "layer < FRAME_CONTENT_LAYERS");
    ASSERTMSG(arrows != 0, "arrows");
    ASSERTMSG(height > 0, "arrowHeight > 0");
    ASSERTMSG(textWidth >= 0, "textWidth >= 0");
    FrameRect out[16];
    const uint32_t n = UiCtlProgressRateArrowRects(rect, arrows, height, textWidth, text, out, 16);
    for (uint32_t i = 0; i < n; ++i) {
        HGrModel model = nullptr;
        FrameAddContentImage(self, out[i], sm_rateArrowImageList, arrows > 0 ? 1 : 0, layer, &model);
        if (model && models)
            models->push_back(model);
        else
            HandleCloseSafe(model);
    }
}

// ---- Action bar ---------------------------------------------------------------------------

constexpr uint32_t ACTION_ART_FIRST = 205419;
constexpr uint32_t ACTION_ART_FRAME = 205423, ACTION_ART_FLASH_0 = 205424, ACTION_ART_FLASH_1 = 205425;
constexpr float ACTION_SKIN_FADE = 0.3f;
// A flash rises until 0.2 and falls for 1.0 after that. FLASH_END has to remain the sum of
// FLASH_IN and FLASH_OUT, or the alpha would jump when the flash ends.
constexpr float FLASH_IN = 0.2f, FLASH_END = 1.2f, FLASH_OUT = 1.0f;
// While a flash runs flashState holds its kind, 0 or 1, so the idle value must differ from both.
constexpr uint32_t FLASH_NONE = 2;
FillSource s_actionSources[UI_CTL_PROGRESS_ACTION_SKINS];

// State of one action bar. It keeps the models it painted, layer by layer, so that opacity, skin
// fade and flash can change their alpha without a repaint. A skin equal to
// UI_CTL_PROGRESS_ACTION_SKINS means that none is chosen, and the placeholder is drawn.
struct ActionBar {
    FrameId frameId = 0;
    std::vector<HGrModel> layers[FRAME_CONTENT_LAYERS];
    float opacity = 1.0f;
    float fadeLeft = 0;
    uint32_t previousSkin = UI_CTL_PROGRESS_ACTION_SKINS;
    uint32_t skin = UI_CTL_PROGRESS_ACTION_SKINS;
    float flashTime = 0;
    float flashAlpha = 0;
    uint32_t flashState = FLASH_NONE;
    uint32_t flashKind = 0;
};

void ActionRepaint(ActionBar* a, uint32_t mask) {
    FrameInvalidateLayers(a->frameId, mask);
}

// Sets the alpha of each kept model from the current state. The fading fill goes from full to none
// as fadeLeft runs out, the flash follows flashAlpha, and the bar's opacity scales both as it does
// the other layers. At opacity 0.4 and with a flash alpha of 0.5, layer 9 gets 0.2, or 51.
void ActionApplyAlphas(ActionBar* a) {
    const uint32_t base = AlphaByte(a->opacity);
    for (uint32_t l = 0; l < FRAME_CONTENT_LAYERS; ++l) {
        float alpha = a->opacity;
        if (l == LAYER_FILL_2)
            alpha = (1.0f - UiCtlProgressSmoothstep(a->fadeLeft, ACTION_SKIN_FADE)) * a->opacity;
        else if (l == LAYER_9)
            alpha = a->flashAlpha * a->opacity;
        SetAlphas(a->layers[l], l == LAYER_FILL_2 || l == LAYER_9 ? AlphaByte(alpha) : base);
    }
}

// Closes and rebuilds just the layers named in the mask; the models of the others stay in use. New
// models know nothing of the running fades, so the alphas have to be applied again at the end.
void ActionPaint(ActionBar* a, const CtlProgressDrawMsg& d) {
    const FrameId self = a->frameId;
    const auto value = static_cast<float>(d.current), maximum = static_cast<float>(d.maximum);
    for (uint32_t l = 0; l < FRAME_CONTENT_LAYERS; ++l)
        if (d.layerMask & (1u << l))
            CloseModels(&a->layers[l]);
    if (d.layerMask & MASK_FILL)
        AddFill(self, a->skin < UI_CTL_PROGRESS_ACTION_SKINS ? &s_actionSources[a->skin] : nullptr, value, maximum,
                d.rect, LAYER_FILL, &a->layers[LAYER_FILL]);
    // The old skin is drawn at the same value on the layer above the new one, so the new skin
    // shows through as the old one fades.
    if ((d.layerMask & MASK_FILL_2) && a->fadeLeft > 0 && a->previousSkin < UI_CTL_PROGRESS_ACTION_SKINS)
        AddFill(self, &s_actionSources[a->previousSkin], value, maximum, d.rect, LAYER_FILL_2,
                &a->layers[LAYER_FILL_2]);
    if (d.layerMask & MASK_6)
        AddText(self, d, LAYER_6, false, &a->layers[LAYER_6]);
    if (d.layerMask & MASK_8) {
        const float borders[4] = {16, 16, 16, 16};
        HGrModel m = nullptr;
        FrameAddContentNineGrid(self, d.rect, borders, UiArtName(ACTION_ART_FRAME), Coord2f{64, 64}, 7, 0, LAYER_8,
                                &m);
        if (m)
            a->layers[LAYER_8].push_back(m);
    }
    if ((d.layerMask & MASK_9) && a->flashState != FLASH_NONE) {
        HGrModel m = nullptr;
        FrameAddContentArt(self, d.rect, UiArtName(a->flashKind ? ACTION_ART_FLASH_1 : ACTION_ART_FLASH_0),
                           Coord2f{256, 16}, Coord2f{0, 0}, Coord2f{256, 16}, 7, 0, LAYER_9, &m);
        if (m)
            a->layers[LAYER_9].push_back(m);
    }
    ActionApplyAlphas(a);
}

// Advances the skin fade and the flash, then applies the alphas. Running out is the one moment
// that needs a repaint: ActionPaint then leaves out the old skin or the flash, whose models would
// otherwise stay on at alpha 0.
void ActionUpdate(ActionBar* a, float dt) {
    if (a->fadeLeft > 0) {
        a->fadeLeft = std::max(0.0f, a->fadeLeft - dt);
        if (a->fadeLeft == 0)
            ActionRepaint(a, MASK_FILL | MASK_FILL_2);
    }
    if (a->flashState != FLASH_NONE) {
        a->flashTime += dt;
        // UiCtlProgressSmoothstep takes the time left, so the rise passes what remains and the
        // fall what has gone by. At 0.1 the alpha is 0.5 on the way up, at 0.2 it is 1, and at 0.7
        // it is 0.5 on the way down.
        if (a->flashTime < FLASH_IN) {
            a->flashAlpha = UiCtlProgressSmoothstep(FLASH_IN - a->flashTime, FLASH_IN);
        } else if (a->flashTime < FLASH_END) {
            a->flashAlpha = UiCtlProgressSmoothstep(a->flashTime - FLASH_IN, FLASH_OUT);
        } else {
            a->flashState = FLASH_NONE;
            a->flashAlpha = 0;
            ActionRepaint(a, MASK_9);
        }
    }
    // The registration stays: the base's rate runs on the same broadcast.
    ActionApplyAlphas(a);
}

// Starts a fade when both the old and the new skin are real ones. To or from no skin the change is
// immediate, and fadeLeft at 0 keeps ActionPaint from drawing the stale previousSkin. A change in
// the middle of a fade restarts it from the skin set last.
void ActionSetSkin(ActionBar* a, uint32_t skin) {
    ASSERTMSG(skin <= UI_CTL_PROGRESS_ACTION_SKINS, "skin <= UI_CTL_PROGRESS_ACTION_SKINS");
    if (skin == a->skin)
        return;
    if (a->skin < UI_CTL_PROGRESS_ACTION_SKINS && skin < UI_CTL_PROGRESS_ACTION_SKINS) {
        a->previousSkin = a->skin;
        a->fadeLeft = ACTION_SKIN_FADE;
        FrameRegisterBroadcast(a->frameId, FRAME_MSG_UPDATE);
    } else {
        a->fadeLeft = 0;
    }
    a->skin = skin;
    ActionRepaint(a, MASK_FILL | MASK_FILL_2);
}

// ---- Meter --------------------------------------------------------------------------------

constexpr uint32_t METER_ART_FILL = 198581, METER_ART_MARKER = 198582, METER_ART_FRAME = 198583;
// UiCtlProgressColorFade has the same length, 0.5, written into it; change both together.
constexpr float METER_COLOR_FADE = 0.5f;
FillSource sm_fillBaseFillSource, sm_fillMarkerFillSource;

// A colour on its way to another, with left counting down from METER_COLOR_FADE to 0. Start takes
// the colour shown at that moment as its beginning, so a new target in the middle of a fade causes
// no jump; from must be set before to and left, which Shown reads.
struct ColorFade {
    float left = 0;
    uint32_t from = 0xffffffff, to = 0xffffffff;
    uint32_t Shown() const { return UiCtlProgressColorFade(from, to, left); }
    void Start(uint32_t color) {
        from = Shown();
        to = color;
        left = METER_COLOR_FADE;
    }
};

// State of one meter. The fill and frame models are kept so that MeterRecolor can tint them at
// each update without a repaint; both are owned here and closed on repaint and on DESTROY.
struct Meter {
    FrameId frameId = 0;
    int32_t arrows = 0;
    HGrModel fill = nullptr;
    ColorFade fillColor;
    HGrModel frame = nullptr;
    ColorFade borderColor;
};

void MeterRecolor(Meter* m) {
    if (m->fill)
        GrModelSetColor(m->fill, m->fillColor.Shown());
    if (m->frame)
        GrModelSetColor(m->frame, m->borderColor.Shown());
}

// Rebuilds the layers in the mask. The handle of the old fill or frame is closed first, and the
// new model is kept in its place. The final MeterRecolor is needed because new models do not yet
// carry the colour of a fade that is running or done.
void MeterPaint(Meter* m, const CtlProgressDrawMsg& d) {
    const FrameId self = m->frameId;
    const auto value = static_cast<float>(d.current), maximum = static_cast<float>(d.maximum);
    if (d.layerMask & MASK_FILL) {
        HandleCloseSafe(m->fill);
        m->fill = nullptr;
        std::vector<HGrModel> made;
        AddFill(self, &sm_fillBaseFillSource, value, maximum, d.rect, LAYER_FILL, &made);
        // A real source yields at most one model, and that is the one tinted later. The
        // placeholder can yield two; the second handle is closed here, so that part keeps its own
        // colour.
        if (!made.empty()) {
            m->fill = made[0];
            for (size_t i = 1; i < made.size(); ++i)
                HandleClose(made[i]);
        }
    }
    if (d.layerMask & MASK_FILL_2)
        AddFill(self, &sm_fillMarkerFillSource, value, maximum, d.rect, LAYER_FILL_2, nullptr);
    if ((d.layerMask & MASK_6) && m->arrows != 0)
        AddRateArrows(self, LAYER_6, d.rect, m->arrows, FrameGetStyleFontHeight(TEXT_STYLE), 0, false, nullptr);
    if (d.layerMask & MASK_8) {
        HandleCloseSafe(m->frame);
        m->frame = nullptr;
        const FrameRect grown{d.rect.x0 - 3, d.rect.y0 - 3, d.rect.x1 + 3, d.rect.y1 + 3};
        // The added layer flag makes the art take the model's colour; without it the border colour
        // would not show.
        FrameAddContentNineGridThirds(self, grown, UiArtName(METER_ART_FRAME), Coord2f{32, 32}, 7,
                                      LAYER_TIMES_MODEL_COLOR, LAYER_8, &m->frame);
    }
    MeterRecolor(m);
}

// ---- Pulse --------------------------------------------------------------------------------

constexpr float PULSE_SMOOTHING = 0.5f;
// A unit square shared by the pulse bars. Each bar clones it twice at CREATE, so it has to exist
// from CLASS_INIT to CLASS_SHUTDOWN.
HGrModel sm_whiteRectangleModel;

// State of one pulse bar: two rectangles, each a clone of the white model with its own colour. The
// spring's value is the strength of the pulse, from 0 for the plain colour to 1 for white. The
// rectangles are set by PulseGeometry and read when drawing.
struct Pulse {
    FrameId frameId = 0;
    float smoothing = PULSE_SMOOTHING;
    UiCtlProgressSpring spring{0, 0, 0};
    float opacity = 1.0f;
    HGrModel m_backgroundModel = nullptr;
    HGrModel m_foregroundModel = nullptr;
    uint32_t color = 0xffffffff;
    FrameRect background{}, foreground{};
};

// Moves one colour byte towards 255 by the share value: 55 at 0.5 becomes 155, at 0 it stays 55
// and at 1 it is 255.
uint32_t Lift(uint32_t c, float value) {
    return MathRoundToUnsigned(static_cast<float>(c) + value * (255.0f - static_cast<float>(c)));
}

// The background is black and the foreground the bar's colour lifted towards white by the spring.
// Opacity is squared, so 0.5 gives a quarter of full alpha. Both models must exist before this is
// called.
void PulseColors(Pulse* p) {
    const uint32_t alpha = AlphaByte(p->opacity * p->opacity);
    GrModelSetColor(p->m_backgroundModel, alpha << 24);
    const float v = std::clamp(p->spring.value, 0.0f, 1.0f);
    const uint32_t r = Lift((p->color >> 16) & 0xff, v), g = Lift((p->color >> 8) & 0xff, v),
                   b = Lift(p->color & 0xff, v);
    GrModelSetColor(p->m_foregroundModel, alpha << 24 | r << 16 | g << 8 | b);
}

// Works out both rectangles from the frame's size and the base's current and maximum values, which
// it asks for by message. Sizes are rounded to whole screen pixels: with a pixel of 0.5, a width
// of 100.3 becomes 100.5. Then layers 0 and 1 are invalidated, since the drawing code only reads
// the stored rectangles.
void PulseGeometry(Pulse* p) {
    Coord2f size{};
    FrameGetPlacement(p->frameId, nullptr, &size, nullptr, nullptr);
    const float px = FrameGetPixelSize();
    const float w = std::round(size.x / px) * px, h = std::round(size.y / px) * px;
    uintptr_t current = 0, maximum = 0;
    FrameSendMsg(p->frameId, CTL_PROGRESS_MSG_GET_CURRENT, nullptr, &current);
    FrameSendMsg(p->frameId, CTL_PROGRESS_MSG_GET_MAXIMUM, nullptr, &maximum);
    const float f = maximum ? static_cast<float>(current) / static_cast<float>(maximum) : 0.0f;
    p->background = FrameRect{0, 0, w, h};
    // An empty bar keeps a thousandth of a pixel, because the width becomes a scale factor when
    // drawing and 0 would flatten the model.
    p->foreground = FrameRect{0, 0, std::max(w * f, 0.001f * px), h};
    FrameInvalidateLayers(p->frameId, 0x3);
}

// ---- Stat bar -----------------------------------------------------------------------------

constexpr uint32_t STAT_ART_FIRST = 205426, STAT_ART_9 = 205436, STAT_ART_TEAM = 205435;
constexpr uint32_t STAT_ART_FRAME_SLIM = 205437, STAT_ART_FRAME_CUT_LEFT = 382133, STAT_ART_FRAME_CUT_RIGHT = 382134;
constexpr uint32_t STAT_ART_FRAME = 205438;
constexpr uint32_t STAT_ART_OVERLAY_HOVER = 205439, STAT_ART_OVERLAY_TARGET = 205440, STAT_ART_OVERLAY_BOTH = 205441;
constexpr float STAT_FADE = 0.2f;
constexpr uint32_t STAT_FAINT_ALPHA = 60;
constexpr uint32_t STAT_HIGHLIGHT_SOURCE = 9;
FillSource s_statSources[FILL_SOURCE_INDICES];

// State of one stat bar. skin and colorId are what was asked for, and source is the fill they lead
// to; change them through StatSourceChanged. A source of FILL_SOURCE_INDICES means none, and a
// highlight of -1 means no highlight. Of the painted models only the fading one is kept between
// paints.
struct StatBar {
    FrameId frameId = 0;
    float fadeLeft = 0;
    uint32_t previousSource = FILL_SOURCE_INDICES;
    uint32_t source = FILL_SOURCE_INDICES;
    HGrModel fading = nullptr;
    float textWidth = 0;
    int32_t arrows = 0;
    int32_t highlight = -1;
    uint32_t skin = UI_CTL_PROGRESS_STAT_SKINS;
    uint32_t colorId = UI_CTL_PROGRESS_COLOR_IDS;
    uint32_t overlay = 0;
    std::vector<HGrModel> all;  // every model of the last paint, for the faint style
};

// Null for the index that means none, which makes AddFill draw its placeholder.
const FillSource* StatSource(uint32_t index) {
    return index < FILL_SOURCE_INDICES ? &s_statSources[index] : nullptr;
}

// Works out the fill again after a change of skin or colour and does nothing when it is the same.
// A fade needs two real sources and a bar without the faint style, since StatPaint gives faint
// models one fixed alpha and a fade would work against it. In the other cases the new fill appears
// at once.
void StatSourceChanged(StatBar* s) {
    const uint32_t next = UiCtlProgressStatFillSource(s->skin, s->colorId);
    if (next == s->source)
        return;
    s->previousSource = s->source;
    s->source = next;
    if (s->previousSource != FILL_SOURCE_INDICES && next != FILL_SOURCE_INDICES &&
        !FrameTestStyles(s->frameId, UI_CTL_PROGRESS_STAT_STYLE_FAINT)) {
        s->fadeLeft = STAT_FADE;
        FrameRegisterBroadcast(s->frameId, FRAME_MSG_UPDATE);
    } else {
        s->fadeLeft = 0;
    }
    FrameInvalidateLayers(s->frameId, MASK_FILL | MASK_FILL_2);
}

// Rebuilds the layers in the mask and collects the new models in made, so that the loop at the end
// can set the faint alpha on all of them and close their handles. Code added here that creates a
// model should put it in made too, or its handle stays open.
void StatPaint(StatBar* s, const CtlProgressDrawMsg& d) {
    const FrameId self = s->frameId;
    const auto value = static_cast<float>(d.current), maximum = static_cast<float>(d.maximum);
    const bool faint = FrameTestStyles(self, UI_CTL_PROGRESS_STAT_STYLE_FAINT) != 0;
    std::vector<HGrModel> made;
    if (d.layerMask & MASK_FILL)
        AddFill(self, StatSource(s->source), value, maximum, d.rect, LAYER_FILL, &made);
    if (d.layerMask & MASK_FILL_2) {
        // The kept model belongs to the layer being rebuilt. It is dropped even when no new fade
        // is drawn, so that updates stop setting the alpha of a replaced model.
        HandleCloseSafe(s->fading);
        s->fading = nullptr;
        if (s->highlight >= 0 && static_cast<float>(s->highlight) < maximum) {
            // The highlighted stretch: the highlight fill from the highlight value up.
            FrameRect r = d.rect;
            const bool vertical = CtlProgressRectIsVertical(r);
            const float length = vertical ? r.y1 - r.y0 : r.x1 - r.x0;
            // On a bar 200 long with a maximum of 100, a highlight of 25 starts at 50 and covers
            // the remaining 150. It is drawn as a full fill, 75 of 75. It shares layer 5 with the
            // fade and takes precedence over it.
            const float start = length * static_cast<float>(s->highlight) / maximum;
            if (vertical)
                r.y0 += start;
            else
                r.x0 += start;
            const float rest = maximum - static_cast<float>(s->highlight);
            if (r.x1 > r.x0 && r.y1 > r.y0)
                AddFill(self, StatSource(STAT_HIGHLIGHT_SOURCE), rest, rest, r, LAYER_FILL_2, &made);
        } else if (s->fadeLeft > 0 && s->previousSource != FILL_SOURCE_INDICES) {
            std::vector<HGrModel> fade;
            AddFill(self, StatSource(s->previousSource), value, maximum, d.rect, LAYER_FILL_2, &fade);
            for (HGrModel m : fade) {
                GrModelSetAlpha(m, AlphaByte(1.0f - UiCtlProgressSmoothstep(s->fadeLeft, STAT_FADE)));
                // The loop at the end closes the handles in made, so the fade needs a handle of
                // its own for later updates. A real source gives one model, hence the first is
                // enough.
                if (!s->fading)
                    s->fading = HandleDuplicate(m);
                made.push_back(m);
            }
        }
    }
    if (d.layerMask & MASK_6) {
        HGrModel m = nullptr;
        if (FrameTestStyles(self, UI_CTL_PROGRESS_STAT_STYLE_SLIM_FRAME)) {
            uint32_t art = STAT_ART_FRAME_SLIM;
            // The slim frame stands out 7 at the sides and 2 above and below. A cut side ends
            // flush with the bar, so that another piece can adjoin it. With both cuts both sides
            // are flush and the right one's art is used.
            FrameRect r{d.rect.x0 - 7, d.rect.y0 - 2, d.rect.x1 + 7, d.rect.y1 + 2};
            if (FrameTestStyles(self, UI_CTL_PROGRESS_STAT_STYLE_CUT_LEFT)) {
                art = STAT_ART_FRAME_CUT_LEFT;
                r.x0 = d.rect.x0;
            }
            if (FrameTestStyles(self, UI_CTL_PROGRESS_STAT_STYLE_CUT_RIGHT)) {
                art = STAT_ART_FRAME_CUT_RIGHT;
                r.x1 = d.rect.x1;
            }
            const float borders[4] = {10, 10, 10, 10};
            FrameAddContentNineGrid(self, r, borders, UiArtName(art), Coord2f{32, 32}, 7, 0, LAYER_6, &m);
        } else {
            const FrameRect r{d.rect.x0 - 2, d.rect.y0 - 2, d.rect.x1 + 2, d.rect.y1 + 2};
            const float borders[4] = {5, 5, 5, 5};
            FrameAddContentNineGrid(self, r, borders, UiArtName(STAT_ART_FRAME), Coord2f{16, 16}, 7, 0, LAYER_6, &m);
        }
        if (m)
            made.push_back(m);
    }
    if (d.layerMask & MASK_8) {
        const bool overflow = FrameTestStyles(self, UI_CTL_PROGRESS_STAT_STYLE_TEXT_OVERFLOW) != 0;
        // Keeps the widest text drawn so far, so the arrows do not shift back and forth as the
        // numbers change. A vertical bar draws no text, which leaves the width at 0 and lets the
        // arrows use the narrower default gap.
        if (!CtlProgressRectIsVertical(d.rect))
            s->textWidth = std::max(s->textWidth, AddText(self, d, LAYER_8, overflow, &made));
        if (s->arrows != 0)
            AddRateArrows(self, LAYER_8, d.rect, s->arrows, FrameGetStyleFontHeight(TEXT_STYLE), s->textWidth,
                          s->textWidth > 0, &made);
    }
    if ((d.layerMask & MASK_9) && (s->overlay & 0x3)) {
        // Bit 0x1 is hover and 0x2 target; both together have art of their own, so that case is
        // tested first.
        const uint32_t art = (s->overlay & 0x3) == 0x3 ? STAT_ART_OVERLAY_BOTH
                             : (s->overlay & 0x2)       ? STAT_ART_OVERLAY_TARGET
                                                        : STAT_ART_OVERLAY_HOVER;
        const FrameRect r{d.rect.x0 - 2, d.rect.y0 - 2, d.rect.x1 + 2, d.rect.y1 + 2};
        const float borders[4] = {5, 5, 5, 5};
        HGrModel m = nullptr;
        FrameAddContentNineGrid(self, r, borders, UiArtName(art), Coord2f{16, 16}, 7, 0, LAYER_9, &m);
        if (m)
            made.push_back(m);
    }
    for (HGrModel m : made) {
        if (faint)
            GrModelSetAlpha(m, STAT_FAINT_ALPHA);
        HandleClose(m);
    }
}

void StatSetOverlay(StatBar* s, uint32_t bit, bool on) {
    const uint32_t next = on ? s->overlay | bit : s->overlay & ~bit;
    if (next != s->overlay) {
        s->overlay = next;
        FrameInvalidateLayers(s->frameId, MASK_9);
    }
}

// ---- Shared class set-up --------------------------------------------------------------------

template <class T>
T* Record(const FrameMsgHdr* hdr) {
    return CtlInstanceGet<T>(hdr);
}

// Makes the record and stores it in the frame's slot. T must be default constructible and have a
// frameId. The slot has to be empty, since an older record would be lost.
template <class T>
T* CreateRecord(const FrameMsgHdr* hdr) {
    ASSERTMSG(!*hdr->param, "!*hdr.param");
    auto* r = new T;
    r->frameId = hdr->frameId;
    *hdr->param = r;
    return r;
}

// The record of a bar of class proc (tests look at it); null for another frame.
constexpr uint32_t MSG_GET_RECORD = 100;
// The class is checked first because the number 100 has this meaning only to the three procedures
// here; another class might take it for something else. The record stays owned by its frame, so do
// not keep the pointer past the frame's life.
void* Find(FrameId frameId, FrameProc proc) {
    if (!FrameHasClass(frameId, proc))
        return nullptr;
    void* record = nullptr;
    FrameSendMsg(frameId, MSG_GET_RECORD, nullptr, &record);
    return record;
}

}  // namespace

// ---- Pieces -------------------------------------------------------------------------------

float UiCtlProgressSmoothstep(float left, float length) {
    // A fade without length counts as finished, which also avoids dividing by 0.
    if (length <= 0)
        return 1.0f;
    // Takes the time left and returns the progress made, 0 at the start and 1 at the end. With
    // 0.25 left of 1.0, c is 0.75 and the result 0.84375. More time left than the length, or less
    // than none, is held within 0 to 1 by the clamp.
    const float c = 1.0f - left / length;
    return std::clamp(3.0f * c * c - 2.0f * c * c * c, 0.0f, 1.0f);
}

// Blends the four bytes separately, alpha included. With 0.25 left the share is 0.5, so a byte
// going from 0 to 200 shows 100. The ends return the exact colours without any rounding.
uint32_t UiCtlProgressColorFade(uint32_t from, uint32_t to, float left) {
    if (left <= 0)
        return to;
    if (left >= 0.5f)
        return from;
    const float s = UiCtlProgressSmoothstep(left, 0.5f);
    uint32_t out = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        const auto a = static_cast<float>((from >> shift) & 0xff), b = static_cast<float>((to >> shift) & 0xff);
        out |= (MathRoundToUnsigned(a + s * (b - a)) & 0xff) << shift;
    }
    return out;
}

// Maps what was asked for to an index into s_statSources. Skins 0 to 6 are their own index, 7 maps
// to 8 and 8 to 9, so index 7 is not reached by a skin. A colour id is accepted with skin 5 alone
// and picks a team fill; with another skin it gives no source.
uint32_t UiCtlProgressStatFillSource(uint32_t skin, uint32_t colorId) {
    if (colorId != UI_CTL_PROGRESS_COLOR_IDS) {
        if (skin != 5)
            return FILL_SOURCE_INDICES;
        ASSERTMSG(colorId < FILL_SOURCE_INDEX_TEAM_HEALTH_TERM - FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST,
                  "m_teamColorId < (FILL_SOURCE_INDEX_TEAM_HEALTH_TERM - FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST)");
        return FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST + colorId;
    }
    if (skin <= 6)
        return skin;
    if (skin == 7)
        return 8;
    if (skin == 8)
        return 9;
    return FILL_SOURCE_INDICES;
}

// Cuts the visible fill into up to three side by side pieces: the stretched part, the moving end
// and the tail, all clipped to the bar. x and texel then hold quads + 1 matching positions. When
// nothing is visible quads is 0 and AddFill creates no model.
void UiCtlProgressFillShapeOf(float x0, float x1, float imageWidth, float end0, float end1, float value,
                              float maximum, UiCtlProgressFillShape* out) {
    *out = UiCtlProgressFillShape{};
    const float f = maximum > 0 ? std::clamp(value / maximum, 0.0f, 1.0f) : 0.0f;
    const float d = end1 - end0;
    // For a bar from 0 to 100 with 16 texels and ends 5 and 4, d is -1. At half, 101 * 0.5 rounds
    // to 51 and e is 50, so the end strip covers 50 to 51. The pieces are 0 to 50 with texels 0 to
    // 4, 50 to 51 with 4 to 5, and 51 to 62 with 5 to 16. Rounding moves the end in whole units.
    const float e = std::round(x0 + (x1 - x0 - d) * f) + d;
    // The two end positions, in order (a negative d swaps them), with their texels.
    const float p0 = std::min(e - d, e), p1 = std::max(e - d, e);
    const float t0 = std::min(end0, end1), t1 = std::max(end0, end1);
    const float xs[4] = {x0, p0, p1, p1 + (imageWidth - t1)};
    const float ts[4] = {0, t0, t1, imageWidth};
    uint32_t n = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        float a = xs[i], b = xs[i + 1], ta = ts[i], tb = ts[i + 1];
        if (b <= a)
            continue;
        // Clip to the bar, keeping the texels in step.
        const float ca = std::max(a, x0), cb = std::min(b, x1);
        if (cb <= ca)
            continue;
        // At 95 of 100 in the same bar the tail would run from 96 to 107. It is cut at 100 and
        // ends at texel 9 instead of 16, so the art is cropped and not squeezed.
        const float ua = ta + (tb - ta) * (ca - a) / (b - a), ub = ta + (tb - ta) * (cb - a) / (b - a);
        if (n == 0 || out->x[n] != ca) {
            if (n != 0)
                continue;  // segments never leave a hole: only the first may start later
            out->x[0] = ca;
            out->texel[0] = ua;
        }
        out->x[n + 1] = cb;
        out->texel[n + 1] = ub;
        ++n;
    }
    out->quads = n;
}

// Places a row of arrows beside the middle of the bar, to the right for a positive count and to
// the left for a negative one, and returns how many were written. An arrow is 10 wide for a height
// of 16. The gap in the middle is the text plus an arrow's width on each side, or three arrow
// widths without text.
uint32_t UiCtlProgressRateArrowRects(const FrameRect& rect, int32_t arrows, float arrowHeight, float textWidth,
                                     bool text, FrameRect* out, uint32_t max) {
    const float e = arrowHeight * 10.0f / 16.0f;
    const uint32_t n = static_cast<uint32_t>(std::abs(arrows));
    const float gap = text ? textWidth + 2 * e : 3 * e;
    const float cx = (rect.x0 + rect.x1) / 2, cy = (rect.y0 + rect.y1) / 2;
    const float gapLo = cx - gap / 2, gapHi = cx + gap / 2;
    const float y0 = cy - arrowHeight / 2, y1 = cy + arrowHeight / 2;
    uint32_t written = 0;
    // A bar lower than the arrows gets none at all, as they are not scaled down.
    if (y0 < rect.y0 || y1 > rect.y1)
        return 0;
    // Arrows begin at the edge of the gap, or nearer the middle when they would not leave one
    // arrow's width free at the end. In a bar from 0 to 100 with height 16 and no text the gap is
    // 35 to 65. Two arrows start at 65. Four start at 50, where the first two fall in the gap and
    // are dropped, leaving 70 to 80 and 80 to 90.
    const float start = arrows > 0 ? std::min(rect.x1 - e * static_cast<float>(n + 1), gapHi)
                                   : std::max(rect.x0 + e * static_cast<float>(n + 1), gapLo);
    for (uint32_t i = 0; i < n && written < max; ++i) {
        const float a = arrows > 0 ? start + e * static_cast<float>(i) : start - e * static_cast<float>(i + 1);
        const float b = a + e;
        // Inside the bar and off the text: an arrow that would cover either is left out.
        if (a < rect.x0 || b > rect.x1 || (b > gapLo && a < gapHi))
            continue;
        out[written++] = FrameRect{a, y0, b, y1};
    }
    return written;
}

// One step of a critically damped spring: the value approaches the target without swinging past it
// from rest, at a pace set by tau. The polynomial in k stands in for the exponential, which keeps
// large steps stable. tau must be above 0.
void UiCtlProgressSpringStep(UiCtlProgressSpring* s, float tau, float dt) {
    const float omega = 2.0f / tau;
    const float x = omega * dt;
    const float k = 1.0f / (1.0f + x + x * x / 2.0f + x * x * x / 6.0f);
    const float change = s->value - s->target;
    // From value 1 at rest with target 0, tau 0.5 and dt 0.1: omega is 4, k about 0.671 and temp
    // 0.4, so the value becomes 1.4 * k, about 0.939. The velocity must be updated with the same
    // temp.
    const float temp = (s->velocity + omega * change) * dt;
    s->velocity = (s->velocity - omega * temp) * k;
    s->value = s->target + (change + temp) * k;
}

// ---- Action bar procedure -------------------------------------------------------------------

uintptr_t UiCtlProgressActionProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Class, create and destroy messages are handled first because they come without a record or
    // change the slot themselves. The second switch can then rely on a record. The meter, pulse
    // and stat procedures below are built in the same two stages.
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, CtlProgressProc); return 0;
        case FRAME_MSG_CLASS_INIT:
            // Skin i takes art 205419 + i, so skin 2 uses 205421. The sources are shared by all
            // action bars and opened once for the class.
            for (uint32_t i = 0; i < UI_CTL_PROGRESS_ACTION_SKINS; ++i)
                FillSourceOpen(&s_actionSources[i], ACTION_ART_FIRST + i, Coord2f{256, 16}, 180, 186, 7, 0);
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            for (FillSource& s : s_actionSources)
                FillSourceClose(&s);
            return 0;
        case FRAME_MSG_CREATE:
            // Made before the base call, so that a message sent to this frame while the base
            // creates its part already finds the record.
            CreateRecord<ActionBar>(hdr);
            FrameSetOpacityMsg(hdr->frameId, 1);
            return FrameCallBaseProc(hdr, data, result);
        case FRAME_MSG_DESTROY: {
            auto* a = Record<ActionBar>(hdr);
            // The models are closed before the record that lists them is deleted. The slot is then
            // nulled before the base runs, so that later messages take the path without a record.
            for (auto& layer : a->layers)
                CloseModels(&layer);
            delete a;
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        }
        default: break;
    }
    // Reached with no record before CREATE or after DESTROY; the base alone answers then.
    if (!hdr->param || !*hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    auto* a = Record<ActionBar>(hdr);
    switch (hdr->msgId) {
        case MSG_GET_RECORD: *static_cast<void**>(result) = a; return 0;
        case FRAME_MSG_GET_INSETS: UiCtlSetInsets(result, 4, 2, 4, 2); return 0;
        case FRAME_MSG_OPACITY: {
            const float opacity = *static_cast<const float*>(data);
            if (opacity != a->opacity) {
                a->opacity = opacity;
                ActionApplyAlphas(a);
            }
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& m = *static_cast<const FrameMeasureMsg*>(data);
            *m.size = Coord2f{m.width, FrameGetStyleFontHeight(TEXT_STYLE) + 2};
            return 0;
        }
        case FRAME_MSG_UPDATE: ActionUpdate(a, static_cast<const FrameUpdateMsg*>(data)->raw); break;
        case CTL_PROGRESS_MSG_DRAW: ActionPaint(a, *static_cast<const CtlProgressDrawMsg*>(data)); return 0;
        case CTL_PROGRESS_MSG_INVALIDATE: {
            const uint32_t flags = FrameWordOf(data);
            // Flags 0x1 and 0x2 redraw both fill layers, because a fading skin is drawn at the
            // same value as the new one. Flag 0x4 redraws the text.
            const uint32_t mask = (flags & 0x3 ? MASK_FILL | MASK_FILL_2 : 0) | (flags & 0x4 ? MASK_6 : 0);
            if (mask)
                FrameInvalidateLayers(a->frameId, mask);
            return 0;
        }
        case UI_CTL_PROGRESS_ACTION_MSG_FLASH_0:
        case UI_CTL_PROGRESS_ACTION_MSG_FLASH_1:
            // The two message ids must be consecutive, since their difference is the kind, 0 or 1.
            // A flash sent while one is running starts over from alpha 0, and its layer is redrawn
            // because the art may differ.
            a->flashKind = hdr->msgId - UI_CTL_PROGRESS_ACTION_MSG_FLASH_0;
            a->flashState = a->flashKind;
            a->flashTime = 0;
            a->flashAlpha = 0;
            FrameRegisterBroadcast(a->frameId, FRAME_MSG_UPDATE);
            FrameInvalidateLayers(a->frameId, MASK_9);
            return 0;
        case UI_CTL_PROGRESS_ACTION_MSG_SET_SKIN: ActionSetSkin(a, FrameWordOf(data)); return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

bool UiCtlProgressActionGetState(FrameId frameId, UiCtlProgressActionState* out) {
    auto* a = static_cast<ActionBar*>(Find(frameId, UiCtlProgressActionProc));
    if (!a)
        return false;
    *out = UiCtlProgressActionState{a->skin, a->previousSkin, a->fadeLeft, a->flashState, a->flashAlpha};
    return true;
}

// ---- Meter procedure --------------------------------------------------------------------------

uintptr_t UiCtlProgressMeterProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, CtlProgressProc); return 0;
        case FRAME_MSG_CLASS_INIT:
            ASSERTMSG(!sm_fillBaseFillSource.material, "!sm_fillBaseFillSource.material");
            ASSERTMSG(!sm_fillMarkerFillSource.material, "!sm_fillMarkerFillSource.material");
            FillSourceOpen(&sm_fillBaseFillSource, METER_ART_FILL, Coord2f{16, 16}, 6, 5, 7, 0);
            FillSourceOpen(&sm_fillMarkerFillSource, METER_ART_MARKER, Coord2f{16, 16}, 6, 5, 7, 0);
            RateArrowsAddRef();
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            FillSourceClose(&sm_fillBaseFillSource);
            FillSourceClose(&sm_fillMarkerFillSource);
            RateArrowsRelease();
            return 0;
        case FRAME_MSG_CREATE:
            CreateRecord<Meter>(hdr);
            // The colour fades run on this broadcast, and it stays registered, so Start only has
            // to set its values and needs no registration or repaint.
            FrameRegisterBroadcast(hdr->frameId, FRAME_MSG_UPDATE);
            return FrameCallBaseProc(hdr, data, result);
        case FRAME_MSG_DESTROY: {
            auto* m = Record<Meter>(hdr);
            HandleCloseSafe(m->fill);
            HandleCloseSafe(m->frame);
            delete m;
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        }
        default: break;
    }
    if (!hdr->param || !*hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    auto* m = Record<Meter>(hdr);
    switch (hdr->msgId) {
        case MSG_GET_RECORD: *static_cast<void**>(result) = m; return 0;
        case FRAME_MSG_GET_INSETS: UiCtlSetInsets(result, 2, 2, 2, 2); return 0;
        case FRAME_MSG_MEASURE: {
            const auto& msg = *static_cast<const FrameMeasureMsg*>(data);
            *msg.size = Coord2f{msg.width, FrameGetStyleFontHeight(TEXT_STYLE) + 2};
            return 0;
        }
        case FRAME_MSG_UPDATE: {
            const float dt = static_cast<const FrameUpdateMsg*>(data)->raw;
            // Both fades count down at each update and stop at 0, where Shown returns the target
            // colour exactly.
            m->fillColor.left = std::max(0.0f, m->fillColor.left - dt);
            m->borderColor.left = std::max(0.0f, m->borderColor.left - dt);
            MeterRecolor(m);
            break;
        }
        case UI_CTL_PROGRESS_METER_MSG_FILL_COLOR:
            ASSERTMSG(data, "fillColor");
            // The colour comes by address, unlike the arrows message, which carries its number in
            // the data word. A null pointer is a caller's mistake and asserts.
            m->fillColor.Start(*static_cast<const uint32_t*>(data));
            return 0;
        case UI_CTL_PROGRESS_METER_MSG_BORDER_COLOR:
            ASSERTMSG(data, "borderColor");
            m->borderColor.Start(*static_cast<const uint32_t*>(data));
            return 0;
        case UI_CTL_PROGRESS_METER_MSG_ARROWS: {
            const auto arrows = static_cast<int32_t>(FrameWordOf(data));
            if (arrows != m->arrows) {
                m->arrows = arrows;
                FrameInvalidateLayers(m->frameId, MASK_6);
            }
            return 0;
        }
        case CTL_PROGRESS_MSG_DRAW: MeterPaint(m, *static_cast<const CtlProgressDrawMsg*>(data)); return 0;
        case CTL_PROGRESS_MSG_INVALIDATE:
            if (FrameWordOf(data) & 0x3)
                FrameInvalidateLayers(m->frameId, MASK_FILL | MASK_FILL_2);
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// ---- Pulse procedure ----------------------------------------------------------------------------

uintptr_t UiCtlProgressPulseProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, CtlProgressProc); return 0;
        case FRAME_MSG_CLASS_INIT: {
            ASSERTMSG(!sm_whiteRectangleModel, "!sm_whiteRectangleModel");
            // White, drawn in the model's colour and alpha.
            HGrTexture texture = GrTextureCreateSolidEx(0xffffffff, 0);
            const uint32_t op = 7, layerFlags = 0x1a;
            HGrMaterial white = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, 0x20003e0, 0);
            // Texture and material handles are closed once the next object has been built from
            // them; the model's handle is the one kept until shutdown.
            HandleClose(texture);
            sm_whiteRectangleModel = FrModelCreateQuad(FrameRect{0, 0, 1, 1}, Coord2f{0, 0}, Coord2f{1, 1}, white);
            HandleClose(white);
            return 0;
        }
        case FRAME_MSG_CLASS_SHUTDOWN:
            ASSERTMSG(sm_whiteRectangleModel, "sm_whiteRectangleModel");
            HandleClose(sm_whiteRectangleModel);
            sm_whiteRectangleModel = nullptr;
            return 0;
        case FRAME_MSG_CREATE: {
            auto* p = CreateRecord<Pulse>(hdr);
            FrameSetOpacityMsg(hdr->frameId, 1);
            // Clones, because colour and transform are set on the model itself and bars sharing
            // one would overwrite each other. PulseColors comes after both clones, as it writes to
            // both.
            p->m_backgroundModel = GrModelClone(sm_whiteRectangleModel);
            p->m_foregroundModel = GrModelClone(sm_whiteRectangleModel);
            PulseColors(p);
            return FrameCallBaseProc(hdr, data, result);
        }
        case FRAME_MSG_DESTROY: {
            auto* p = Record<Pulse>(hdr);
            ASSERTMSG(p->m_backgroundModel && p->m_foregroundModel, "m_backgroundModel && m_foregroundModel");
            HandleClose(p->m_backgroundModel);
            HandleClose(p->m_foregroundModel);
            delete p;
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        }
        default: break;
    }
    if (!hdr->param || !*hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    auto* p = Record<Pulse>(hdr);
    switch (hdr->msgId) {
        case MSG_GET_RECORD: *static_cast<void**>(result) = p; return 0;
        case FRAME_MSG_GET_INSETS: UiCtlSetInsets(result, 0, 0, 0, 0); return 0;
        case FRAME_MSG_MEASURE: {
            const auto& m = *static_cast<const FrameMeasureMsg*>(data);
            *m.size = Coord2f{m.width, 3 * FrameGetPixelSize()};
            return 0;
        }
        case FRAME_MSG_OPACITY: {
            const float opacity = *static_cast<const float*>(data);
            if (opacity != p->opacity) {
                p->opacity = opacity;
                PulseColors(p);
            }
            return 0;
        }
        case FRAME_MSG_LAYOUT: PulseGeometry(p); break;
        case FRAME_MSG_UPDATE:
            // The step comes before the colours, which are computed from the new spring value.
            UiCtlProgressSpringStep(&p->spring, p->smoothing, static_cast<const FrameUpdateMsg*>(data)->raw);
            PulseColors(p);
            break;
        case CTL_PROGRESS_MSG_DRAW: {
            const auto& d = *static_cast<const CtlProgressDrawMsg*>(data);
            // The shared rectangle model is 1 x 1: each copy is scaled over its rectangle.
            const std::pair<HGrModel, FrameRect> parts[2] = {{p->m_backgroundModel, p->background},
                                                             {p->m_foregroundModel, p->foreground}};
            for (uint32_t i = 0; i < 2; ++i) {
                if (!(d.layerMask & (1u << i)))
                    continue;
                const FrameRect& r = parts[i].second;
                // The unit square's x becomes x0 + x * width, and y likewise. For a rectangle from
                // 0 to 50 and 0 to 3 the first row is 50, 0, 0, 0 and the second 0, 3, 0, 0.
                const float row0[4] = {r.x1 - r.x0, 0, 0, r.x0};
                const float row1[4] = {0, r.y1 - r.y0, 0, r.y0};
                const float row2[4] = {0, 0, 1, 0};
                // The matrix is pushed for this model alone and popped again, so the world
                // transform is left as it was found. The index i serves as both layer and mask
                // bit: 0 for the background, 1 for the foreground.
                GrTransPush(GR_TRANSFORM_WORLD);
                GrTransMultiply(GR_TRANSFORM_WORLD, row0, row1, row2);
                GrModelSetWorldTransform(parts[i].first, 0);
                GrTransPop(GR_TRANSFORM_WORLD, 1);
                FrameAddContentModels(p->frameId, 1, &parts[i].first, i);
            }
            return 0;
        }
        case CTL_PROGRESS_MSG_INVALIDATE:
            // The foreground's width follows the value, so it has to be computed again and not
            // merely repainted.
            if (FrameWordOf(data) & 0x3)
                PulseGeometry(p);
            return 0;
        case UI_CTL_PROGRESS_PULSE_MSG_PULSE:
            // Jumps to full strength and lets the updates bring it back towards the spring's
            // target. The velocity is left as it is, so a pulse sent during another carries on
            // from that motion.
            p->spring.value = 1.0f;
            FrameRegisterBroadcast(p->frameId, FRAME_MSG_UPDATE);
            PulseColors(p);
            return 0;
        case UI_CTL_PROGRESS_PULSE_MSG_SET_COLOR:
            if (FrameWordOf(data) != p->color) {
                p->color = FrameWordOf(data);
                PulseColors(p);
            }
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

bool UiCtlProgressPulseGetState(FrameId frameId, UiCtlProgressSpring* out) {
    auto* p = static_cast<Pulse*>(Find(frameId, UiCtlProgressPulseProc));
    if (!p)
        return false;
    *out = p->spring;
    return true;
}

// ---- Stat procedure -----------------------------------------------------------------------------

uintptr_t UiCtlProgressStatProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, CtlProgressProc); return 0;
        case FRAME_MSG_CLASS_INIT:
            // Sources 0 to 8 take consecutive art from 205426. Source 9 is opened by itself
            // because 205435, the next number, is the team art.
            for (uint32_t i = 0; i <= 8; ++i)
                FillSourceOpen(&s_statSources[i], STAT_ART_FIRST + i, Coord2f{16, 16}, 5, 4, 7, 0);
            FillSourceOpen(&s_statSources[9], STAT_ART_9, Coord2f{16, 16}, 5, 4, 7, 0);
            // The team sources share one piece of art and differ in the model colour alone. Entry
            // i uses colour i, except that entry 0 uses colour 7.
            for (uint32_t i = 0; i < FILL_SOURCE_INDEX_TEAM_HEALTH_TERM - FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST; ++i)
                FillSourceOpen(&s_statSources[FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST + i], STAT_ART_TEAM, Coord2f{16, 16},
                               5, 4, 7, 0, ConstColorGetArgb(i ? i : 7));
            RateArrowsAddRef();
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            for (FillSource& s : s_statSources)
                FillSourceClose(&s);
            RateArrowsRelease();
            return 0;
        case FRAME_MSG_CREATE: CreateRecord<StatBar>(hdr); return FrameCallBaseProc(hdr, data, result);
        case FRAME_MSG_DESTROY: {
            auto* s = Record<StatBar>(hdr);
            HandleCloseSafe(s->fading);
            delete s;
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        }
        default: break;
    }
    if (!hdr->param || !*hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    auto* s = Record<StatBar>(hdr);
    switch (hdr->msgId) {
        case MSG_GET_RECORD: *static_cast<void**>(result) = s; return 0;
        case FRAME_MSG_GET_INSETS:
            // With the slim frame style the base's insets are used instead.
            if (!FrameTestStyles(s->frameId, UI_CTL_PROGRESS_STAT_STYLE_SLIM_FRAME)) {
                UiCtlSetInsets(result, 2, 2, 2, 2);
                return 0;
            }
            break;
        case FRAME_MSG_MEASURE: {
            const auto& m = *static_cast<const FrameMeasureMsg*>(data);
            *m.size = Coord2f{m.width, FrameGetStyleFontHeight(TEXT_STYLE) + 2};
            return 0;
        }
        case FRAME_MSG_UPDATE:
            // The fade runs on the kept model's alpha, so no repaint is needed until it ends. At 0
            // the fill layers are redrawn once, and StatPaint then leaves the old fill out and
            // drops the handle.
            if (s->fadeLeft > 0) {
                s->fadeLeft = std::max(0.0f, s->fadeLeft - static_cast<const FrameUpdateMsg*>(data)->raw);
                if (s->fading)
                    GrModelSetAlpha(s->fading, AlphaByte(1.0f - UiCtlProgressSmoothstep(s->fadeLeft, STAT_FADE)));
                if (s->fadeLeft == 0)
                    FrameInvalidateLayers(s->frameId, MASK_FILL | MASK_FILL_2);
            }
            break;
        case CTL_PROGRESS_MSG_DRAW: StatPaint(s, *static_cast<const CtlProgressDrawMsg*>(data)); return 0;
        case CTL_PROGRESS_MSG_INVALIDATE: {
            const uint32_t flags = FrameWordOf(data);
            // Flag 0x2 redraws both fill layers and 0x1 by itself only the main one. Text is on
            // layer 8 here, not on 6 as in the action bar, so flag 0x4 maps to that.
            uint32_t mask = flags & 0x2 ? MASK_FILL | MASK_FILL_2 : flags & 0x1 ? MASK_FILL : 0;
            if (flags & 0x4)
                mask |= MASK_8;
            if (mask)
                FrameInvalidateLayers(s->frameId, mask);
            return 0;
        }
        case UI_CTL_PROGRESS_STAT_MSG_HOVER: StatSetOverlay(s, 0x1, data != nullptr); return 0;
        case UI_CTL_PROGRESS_STAT_MSG_TARGET: StatSetOverlay(s, 0x2, data != nullptr); return 0;
        case UI_CTL_PROGRESS_STAT_MSG_HIGHLIGHT: {
            const auto highlight = static_cast<int32_t>(FrameWordOf(data));
            if (highlight != s->highlight) {
                s->highlight = highlight;
                // Only layer 5 depends on the highlight, so the main fill need not be redrawn.
                FrameInvalidateLayers(s->frameId, MASK_FILL_2);
            }
            return 0;
        }
        case UI_CTL_PROGRESS_STAT_MSG_ARROWS: {
            const auto arrows = static_cast<int32_t>(FrameWordOf(data));
            if (arrows != s->arrows) {
                s->arrows = arrows;
                FrameInvalidateLayers(s->frameId, MASK_8);
            }
            return 0;
        }
        case UI_CTL_PROGRESS_STAT_MSG_SET_SKIN:
            ASSERTMSG(FrameWordOf(data) <= UI_CTL_PROGRESS_STAT_SKINS, "skin <= UI_CTL_PROGRESS_STAT_SKINS");
            s->skin = FrameWordOf(data);
            // Skin and colour together decide the source. Each setter works it out anew, so the
            // two messages may come in either order, though a colour set before skin 5 gives no
            // source until the skin follows.
            StatSourceChanged(s);
            return 0;
        case UI_CTL_PROGRESS_STAT_MSG_SET_COLOR:
            ASSERTMSG(FrameWordOf(data) <= UI_CTL_PROGRESS_COLOR_IDS, "colorId <= COLOR_IDS");
            s->colorId = FrameWordOf(data);
            StatSourceChanged(s);
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

bool UiCtlProgressStatGetState(FrameId frameId, UiCtlProgressStatState* out) {
    auto* s = static_cast<StatBar*>(Find(frameId, UiCtlProgressStatProc));
    if (!s)
        return false;
    *out = UiCtlProgressStatState{s->skin,     s->colorId, s->source,   s->previousSource,
                                  s->fadeLeft, s->overlay, s->arrows, s->highlight};
    return true;
}

// The slider: see CtlSlider.h.
#include "Engine/Controls/CtlSlider.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t STEP_TIMER = 0;
// The pause after the first step. Later steps come 1 / Span() seconds apart, so crossing the whole
// range takes about a second whatever its size.
constexpr float FIRST_STEP_SECONDS = 0.25f;

// The thumb's place is kept as a fraction of the range and the integer value is derived from it. A
// press works in one of two ways: on the thumb it starts a drag, elsewhere it makes the thumb step
// towards target on a timer.
struct CtlSlider {
    bool dragging = false;
    // Pointer minus thumb centre along the axis, taken at the press.
    float grabOffset = 0;
    FrameId frameId = 0;
    CtlSliderRange range{0, 0};
    // From 0 to 1; SetPosition clamps it. It can lie between two whole values.
    float position = 0;
    float target = 0;
    Coord2f thumbSize{};
    // The frame size less the thumb size, which is the distance the thumb can travel. Paint sets
    // it, so it is 0 before the first paint.
    Coord2f trackLength{};
    // Owned; closed on each thumb repaint and on destruction. Null means there is no model to
    // move.
    HGrModel thumbModel = nullptr;

    bool Vertical() const { return FrameTestStyles(frameId, CTL_SLIDER_STYLE_VERTICAL) != 0; }
    // Each end is converted before the subtraction, so a very wide range cannot overflow an
    // integer.
    float Span() const { return static_cast<float>(range.max) - static_cast<float>(range.min); }
    // Rounds to the nearest whole value: in 10..20, a fraction of 0.52 gives 5 + 10 = 15.
    int32_t ValueAt(float fraction) const {
        return static_cast<int32_t>(std::lround(fraction * Span())) + range.min;
    }
    int32_t Value() const { return ValueAt(position); }
    // Where the thumb sits along the track for the current value.
    float ThumbOffset() const {
        // Works from the rounded value, so the thumb jumps from value to value: with range 0..4
        // and a travel of 100, position 0.3 is value 1 and gives an offset of 25.
        const float span = Span();
        const float length = Vertical() ? trackLength.y : trackLength.x;
        return span > 0 ? (static_cast<float>(Value()) - static_cast<float>(range.min)) * length / span : 0;
    }
    float FractionAt(Coord2f p) const {
        // The point is taken as the thumb's centre, so half a thumb comes off first. With a thumb
        // 16 long and a travel of 100, point 58 gives (58 - 8) / 100 = 0.5.
        const float along = Vertical() ? p.y - thumbSize.y / 2 : p.x - thumbSize.x / 2;
        const float length = Vertical() ? trackLength.y : trackLength.x;
        // Covers a slider not yet painted and one too short for its thumb.
        if (!(length > 0))
            return 0;
        return std::clamp(along / length, 0.0f, 1.0f);
    }
};

// The struct to fill travels in data, not in result, and the handler in CtlSliderProc writes it
// there.
CtlSliderMetrics Metrics(FrameId frameId) {
    CtlSliderMetrics m{};
    FrameSendMsg(frameId, CTL_SLIDER_MSG_GET_METRICS, &m, nullptr);
    return m;
}

void MoveThumb(CtlSlider* s) {
    // With no model to shift, the thumb's layer is repainted instead.
    if (!s->thumbModel) {
        FrameInvalidateLayers(s->frameId, 1u << 5);
        return;
    }
    // Paint builds the model at offset 0, so this is the full offset and not a change since the
    // last move. The identity clears whatever transform was current, and the push and pop restore
    // it for others.
    const float offset = s->ThumbOffset();
    const float v[3] = {s->Vertical() ? 0 : offset, s->Vertical() ? offset : 0, 0};
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrTransTranslate(GR_TRANSFORM_WORLD, v);
    GrModelSetWorldTransform(s->thumbModel, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
}

// All changes of position pass through here. The thumb is updated for any change of the fraction,
// but the parent is told only when the rounded value differs and the caller asked for it.
void SetPosition(CtlSlider* s, float fraction, bool notify) {
    fraction = std::clamp(fraction, 0.0f, 1.0f);
    if (fraction == s->position)
        return;
    const int32_t before = s->Value();
    s->position = fraction;
    MoveThumb(s);
    const int32_t after = s->Value();
    if (notify && after != before)
        FrameNotifyParent(s->frameId, CTL_SLIDER_NOTIFY_CHANGED, reinterpret_cast<void*>(static_cast<intptr_t>(after)),
                          nullptr);
}

// One step towards the target; false when that would not bring the thumb closer.
bool StepTowardsTarget(CtlSlider* s) {
    // With an empty range there is no step size, and the division below would be by zero.
    if (!(s->Span() > 0))
        return false;
    const float step = 1 / s->Span();
    const float candidate = s->position + (s->target > s->position ? step : -step);
    // Stops within half a step of the target instead of swinging around it. With 10 steps, at 0.5
    // and target 0.53 the candidate 0.6 is farther away, so nothing moves; with target 0.57 it is
    // closer and is taken.
    if (!(std::fabs(s->target - candidate) < std::fabs(s->target - s->position)))
        return false;
    SetPosition(s, candidate, true);
    return true;
}

void Paint(CtlSlider* s, const FramePaintMsg& paint) {
    const CtlSliderMetrics m = Metrics(s->frameId);
    const float w = paint.width, h = paint.height;
    // Stored before anything is drawn, since MoveThumb and the mouse handlers rely on these sizes.
    s->thumbSize = Coord2f{m.thumbWidth, m.thumbHeight};
    s->trackLength = Coord2f{w - m.thumbWidth, h - m.thumbHeight};
    const bool vertical = s->Vertical();
    if (paint.layerMask & (1u << 5)) {
        // The old model is released and the pointer cleared before a new one is requested, so an
        // element that yields no model leaves null and not a stale handle.
        HandleCloseSafe(s->thumbModel);
        s->thumbModel = nullptr;
        // Placed at the start of the track and centred across it; MoveThumb then shifts the model
        // to its value.
        const FrameRect thumb = vertical ? FrameRect{w / 2 - m.thumbWidth / 2, 0, w / 2 + m.thumbWidth / 2, m.thumbHeight}
                                         : FrameRect{0, h / 2 - m.thumbHeight / 2, m.thumbWidth, h / 2 + m.thumbHeight / 2};
        FrameAddElement(s->frameId, CTL_SLIDER_DRAW_THUMB, 0, thumb, 5, &s->thumbModel);
        if (s->thumbModel)
            MoveThumb(s);
    }
    if (paint.layerMask & (1u << 4)) {
        const float t = m.trackThickness;
        const FrameRect track = vertical ? FrameRect{w / 2 - t / 2, 0, w / 2 + t / 2, h}
                                         : FrameRect{0, h / 2 - t / 2, w, h / 2 + t / 2};
        FrameAddElement(s->frameId, CTL_SLIDER_DRAW_TRACK, 0, track, 4, nullptr);
    }
}

// Needs the sizes from the last Paint. The parent hears of the press before anything moves and may
// destroy the slider in response, hence the check right after.
void OnPress(CtlSlider* s, Coord2f p) {
    const FrameId self = s->frameId;
    FrameNotifyParent(self, CTL_SLIDER_NOTIFY_PRESS, nullptr, nullptr);
    if (!FrameIsValid(self))
        return;
    const bool vertical = s->Vertical();
    const float at = s->position * (vertical ? s->trackLength.y : s->trackLength.x);
    const FrameRect thumb = vertical ? FrameRect{0, at, s->thumbSize.x, at + s->thumbSize.y}
                                     : FrameRect{at, 0, at + s->thumbSize.x, s->thumbSize.y};
    const bool inside = p.x >= thumb.x0 && p.x < thumb.x1 && p.y >= thumb.y0 && p.y < thumb.y1;
    if (!inside) {
        s->target = s->FractionAt(p);
        // The first step is immediate. Its notification may destroy the frame, so the timer is set
        // only if the frame is still alive.
        if (StepTowardsTarget(s) && FrameIsValid(self))
            FrameSetTimer(self, STEP_TIMER, FIRST_STEP_SECONDS);
        return;
    }
    const float centre = vertical ? at + s->thumbSize.y / 2 : at + s->thumbSize.x / 2;
    // Keeps the thumb from jumping to the pointer: pressed 3 past its centre, it stays put, and
    // later points are all reduced by 3.
    s->grabOffset = (vertical ? p.y : p.x) - centre;
    SetPosition(s, s->FractionAt(vertical ? Coord2f{p.x, p.y - s->grabOffset} : Coord2f{p.x - s->grabOffset, p.y}),
                true);
    s->dragging = true;
}

// Turns a pointer position into the thumb centre it stands for, changing only the coordinate along
// the axis.
Coord2f Grabbed(const CtlSlider* s, Coord2f p) {
    return s->Vertical() ? Coord2f{p.x, p.y - s->grabOffset} : Coord2f{p.x - s->grabOffset, p.y};
}

}  // namespace

uintptr_t CtlSliderProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc;
            return 0;
        case FRAME_MSG_CREATE: {
            auto* s = new CtlSlider;
            *hdr->param = s;
            s->frameId = self;
            // The creation data holds a pointer to the initial range; null leaves it at 0..0. The
            // position starts at 0, which is the range's minimum.
            if (auto* range = *static_cast<const CtlSliderRange**>(data))
                s->range = *range;
            return FrameCallBaseProc(hdr, data, result);
        }
        case FRAME_MSG_DESTROY: {
            auto* s = CtlInstanceGet<CtlSlider>(hdr);
            // The model belongs to the instance, so it is closed before the instance is deleted.
            HandleCloseSafe(s->thumbModel);
            delete s;
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        }
        default: break;
    }
    if (!hdr->param || !*hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    auto* s = CtlInstanceGet<CtlSlider>(hdr);
    switch (hdr->msgId) {
        case CTL_SLIDER_MSG_SET_RANGE:
            // The fraction is kept, so the value scales with the range: 5 in 0..10 becomes 50 in
            // 0..100, and no change is notified. Layout is redone because the measured length
            // depends on the span.
            s->range = *static_cast<const CtlSliderRange*>(data);
            FrameInvalidateLayers(self, 1u << 5);
            FrameInvalidateLayout(self);
            return 0;
        case CTL_SLIDER_MSG_SET_VALUE: {
            const auto value = static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
            ASSERTMSG(value >= s->range.min, "value >= m_range.min");
            ASSERTMSG(value <= s->range.max, "value <= m_range.max");
            const float span = s->Span();
            // Sent without a notification, as the caller already knows the value. In 10..20, 15
            // becomes 0.5; an empty range gives 0.
            SetPosition(s, span > 0 ? (static_cast<float>(value) - static_cast<float>(s->range.min)) / span : 0, false);
            return 0;
        }
        case CTL_SLIDER_MSG_GET_VALUE:
            ASSERTMSG(result, "value");
            *static_cast<uintptr_t*>(result) = static_cast<uintptr_t>(static_cast<intptr_t>(s->Value()));
            return 0;
        case CTL_SLIDER_MSG_GET_METRICS:
            *static_cast<CtlSliderMetrics*>(data) = CtlSliderMetrics{4, 16, 8};
            return 0;
        case FRAME_MSG_ADD_ELEMENT: {
            const auto& add = *static_cast<const FrameAddElementMsg*>(data);
            if (add.kind == CTL_SLIDER_DRAW_TRACK) {
                CtlDrawSolidQuad(self, add.rect, 0xFFC8C8C8, add.layer, add.outModel);
                return 0;
            }
            if (add.kind == CTL_SLIDER_DRAW_THUMB) {
                // A disabled thumb takes the track's colour.
                CtlDrawSolidQuad(self, add.rect, FrameIsEnabled(self) ? 0xFF808080 : 0xFFC8C8C8, add.layer,
                                 add.outModel);
                return 0;
            }
            break;
        }
        case FRAME_MSG_PAINT: Paint(s, *static_cast<const FramePaintMsg*>(data)); break;
        case FRAME_MSG_MEASURE: {
            const auto& m = *static_cast<const FrameMeasureMsg*>(data);
            const CtlSliderMetrics metrics = Metrics(self);
            // The length asked for is half the thickness for each step of the range: 100 steps at
            // a thickness of 16 ask for 800. An empty range asks for no length.
            if (s->Vertical()) {
                const float width = std::max(metrics.trackThickness, metrics.thumbWidth);
                *m.size = Coord2f{width, s->Span() * width / 2};
            } else {
                const float height = std::max(metrics.trackThickness, metrics.thumbHeight);
                *m.size = Coord2f{s->Span() * height / 2, height};
            }
            return 0;
        }
        case FRAME_MSG_TEXT_STYLE: FrameInvalidateLayout(self); break;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto& m = *static_cast<const FrameMouseMsg*>(data);
            if (m.button == 0) {
                // The base handles the press first and its result is returned, but it may end the
                // frame, so OnPress runs only if the frame survived.
                const uintptr_t r = FrameCallBaseProc(hdr, data, result);
                if (FrameIsValid(self))
                    OnPress(s, Coord2f{m.x, m.y});
                return r;
            }
            break;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const auto& m = *static_cast<const FrameMouseMsg*>(data);
            if (m.buttonState & 1) {
                // A drag moves the thumb directly. Otherwise only the target follows the pointer,
                // and the running timer steps after it.
                if (s->dragging)
                    SetPosition(s, s->FractionAt(Grabbed(s, Coord2f{m.x, m.y})), true);
                else
                    s->target = s->FractionAt(Coord2f{m.x, m.y});
            }
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const auto& m = *static_cast<const FrameMouseMsg*>(data);
            if (m.button != 0)
                break;
            int32_t value;
            if (s->dragging) {
                // The release point is rounded to a whole value and the position set to match:
                // with range 0..4, 0.3 becomes value 1 and position 0.25. No change is notified,
                // because the release notification below carries the value.
                value = s->ValueAt(s->FractionAt(Grabbed(s, Coord2f{m.x, m.y})));
                const float span = s->Span();
                SetPosition(s, span > 0 ? (static_cast<float>(value) - static_cast<float>(s->range.min)) / span : 0,
                            false);
                s->dragging = false;
            } else {
                // Ends the stepping; the value is wherever the thumb has got to, not the target.
                FrameKillTimer(self, STEP_TIMER);
                value = s->Value();
            }
            FrameNotifyParent(self, CTL_SLIDER_NOTIFY_RELEASED, reinterpret_cast<void*>(static_cast<intptr_t>(value)),
                              nullptr);
            if (!FrameIsValid(self))
                return 0;
            break;
        }
        case FRAME_MSG_TIMER:
            if (static_cast<const FrameTimerMsg*>(data)->timerId == STEP_TIMER) {
                // The timer is set again only after a step that brought the thumb closer, so
                // stepping ends by itself at the target.
                if (StepTowardsTarget(s) && FrameIsValid(self))
                    FrameSetTimer(self, STEP_TIMER, 1 / s->Span());
                return 0;
            }
            break;
        case FRAME_MSG_KEY_DOWN: {
            const uint32_t key = static_cast<const FrameKeyMsg*>(data)->key;
            if (key == CTL_KEY_DOWN || key == CTL_KEY_RIGHT || key == CTL_KEY_LEFT || key == CTL_KEY_UP) {
                // One key press moves by one whole value, 0.1 of the track for 0..10, and
                // SetPosition stops it at the ends. Arrow keys are consumed even when the range is
                // empty.
                if (s->Span() > 0) {
                    const float step = 1 / s->Span();
                    SetPosition(s, s->position + (key == CTL_KEY_DOWN || key == CTL_KEY_RIGHT ? step : -step), true);
                }
                return 0;
            }
            break;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

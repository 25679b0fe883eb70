// The scroll bar: see CtlScroll.h. Geometry works in distances from the bar's back end
// (the top of a vertical bar, the left of a horizontal one) along its axis.
#include "Engine/Controls/CtlScroll.h"

#include "Base/Os/Assert.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t REPEAT_TIMER = 0;
// A held button or track notifies on the press, again 0.5 s later and then every 0.1 s; the timer
// is set again by hand after each tick.
constexpr float REPEAT_FIRST = 0.5f, REPEAT_NEXT = 0.1f;
constexpr float SMOOTH_TIME = 0.08f;
constexpr uint32_t FACE_LAYER = 4, THUMB_LAYER = 5;
constexpr uint32_t THUMB_MASK = 1u << THUMB_LAYER;

// Exists only while a scroll animation runs. Current and target are in position units, kept as
// floats so that steps smaller than a unit add up; velocity is in units per second.
struct CtlScrollSmooth {
    float smoothTime, current, target, velocity;
};

// State shared by painting, hit testing and message handling. m_element is the element held since
// the last press and 0 when nothing is held; several handlers use that to tell whether a press is
// in progress.
struct CtlScroll {
    uint32_t m_element = 0;
    FrameId frameId = 0;
    // Set on each paint and used for mouse hits, so they are tested against the geometry last
    // drawn. layoutSize is set by the layout message and serves the gamepad snap.
    Coord2f paintSize{0, 0};
    Coord2f layoutSize{0, 0};
    float mouse = 0;  // along the axis, from the back end
    int32_t page = 0, pos = 0, min = 0, max = 0;
    uint32_t axis = 1;  // 0 horizontal, 1 vertical
    // Owned; null when no animation runs.
    CtlScrollSmooth* smooth = nullptr;
    // Distance from the thumb's leading edge to the point where it was pressed, so a drag keeps
    // that point under the pointer.
    float grab = 0;
};

// The parts add up: length is two buttons plus the track, and the track is the thumb plus one step
// for each unit the position can advance.
struct Geometry {
    float length, button;  // L and B' (each button's length)
    float track;           // Lt
    float thumb, step;     // t and k
};

bool Styled(FrameId frameId, uint32_t style) {
    return FrameTestStyles(frameId, style) != 0;
}

// The answer starts as zeros and Handle does not fill it in, so a 0 field means that no derived
// class chose a size. Callers replace it with their own default.
CtlScrollMetrics Metrics(FrameId frameId) {
    CtlScrollMetrics m{};
    FrameSendMsg(frameId, CTL_SCROLL_MSG_GET_METRICS, nullptr, &m);
    return m;
}

// Both ends belong to the range, so 0..99 counts 100 units. CheckedRange keeps max from dropping
// below min, which makes one unit the smallest range.
uint32_t Count(const CtlScroll* s) {
    return static_cast<uint32_t>(s->max - s->min + 1);
}

// The highest position is the one whose page ends on max: with 0..99 and a page of 10 it is 90. A
// page that covers the range leaves min as the only position, and returning early also keeps the
// bounds given to std::clamp in order.
int32_t Clamp(const CtlScroll* s, int32_t pos) {
    if (static_cast<uint32_t>(s->page) >= Count(s))
        return s->min;
    return std::clamp(pos, s->min, s->max - s->page + 1);
}

// Example: a vertical bar of 16 by 200 with no metrics, range 0..99 and page 10 has buttons of 16
// and a track of 168. The proportional thumb of 16.8 is raised to 32, and the step is (168 - 32) /
// 90, about 1.51 per unit.
Geometry CtlScrollThumbMetrics(const CtlScroll* s, Coord2f size) {
    Geometry g{};
    const float thickness = s->axis ? size.x : size.y;
    g.length = s->axis ? size.y : size.x;
    const float b = Metrics(s->frameId).buttonLength;
    // A button length of 0 gives square buttons. The cap at half the bar keeps the track from
    // going negative on a very short bar.
    g.button = std::min(b != 0 ? b : thickness, g.length / 2);
    g.track = g.length - 2 * g.button;
    const uint32_t count = Count(s);
    // The strict comparison also keeps count - page, the divisor of the step below, above zero.
    if (static_cast<uint32_t>(s->page) < count) {
        g.thumb = g.track * static_cast<float>(s->page) / static_cast<float>(count);
        // A thumb shorter than 32 becomes 32, or half the track if that is less, so a track of 40
        // gets a thumb of 20 and still has room to move.
        if (g.thumb < 32)
            g.thumb = std::min(g.track / 2, 32.0f);
        g.step = (g.track - g.thumb) / static_cast<float>(count - static_cast<uint32_t>(s->page));
    } else {
        g.thumb = g.track;
        g.step = 0;
    }
    return g;
}

// The thumb's leading edge, from the track start.
float ThumbLead(const CtlScroll* s, const Geometry& g) {
    // While the thumb is held it follows the pointer, not pos, so it glides between whole units
    // and does not wait for the parent to set the position.
    if (s->m_element == CTL_SCROLL_ELEMENT_THUMB)
        return std::clamp(s->mouse - g.button - s->grab, 0.0f, std::max(g.track - g.thumb, 0.0f));
    // Reversed, the units are mirrored: with 0..99 and page 10, position 0 gives 90 units, the far
    // end of the track.
    const int32_t units = Styled(s->frameId, CTL_SCROLL_STYLE_REVERSE) ? s->max + s->min - s->page - s->pos + 1 : s->pos;
    return g.step * static_cast<float>(units);
}

// The element under a distance a from the back end; the thumb's grab offset is kept.
uint32_t CtlScrollHitTest(CtlScroll* s, float a) {
    // The tests run from the outside in: ends, buttons, then the track on either side of the
    // thumb. What is left is the thumb.
    const Geometry g = CtlScrollThumbMetrics(s, s->paintSize);
    if (a < 0 || a > g.length)
        return CTL_SCROLL_ELEMENT_NONE;
    if (a < g.button)
        return CTL_SCROLL_ELEMENT_LINE_UP;
    if (a > g.length - g.button)
        return CTL_SCROLL_ELEMENT_LINE_DOWN;
    const float lead = g.button + ThumbLead(s, g);
    if (a < lead)
        return CTL_SCROLL_ELEMENT_PAGE_UP;
    if (a > lead + g.thumb)
        return CTL_SCROLL_ELEMENT_PAGE_DOWN;
    // Only a hit on the thumb updates grab, which ThumbLead subtracts during the drag that
    // follows.
    s->grab = a - lead;
    return CTL_SCROLL_ELEMENT_THUMB;
}

// The inverse of ThumbLead: the lead divided by the step, rounded to the nearest unit. With a step
// of 1.51, a lead of 68 gives 45. A step of 0 means the page covers the range, and Clamp then
// returns min.
int32_t CtlScrollPosFromThumb(const CtlScroll* s) {
    const Geometry g = CtlScrollThumbMetrics(s, s->paintSize);
    int32_t d = g.step > 0 ? static_cast<int32_t>(std::lround(ThumbLead(s, g) / g.step)) : 0;
    // The same mirroring as in ThumbLead, undone here so that the result is a real position again.
    if (Styled(s->frameId, CTL_SCROLL_STYLE_REVERSE))
        d = s->max + s->min - s->page - d + 1;
    return Clamp(s, d);
}

// The distance from the back end of a point in frame units.
float AxisDistance(const CtlScroll* s, const FrameMouseMsg& m) {
    // Frame y grows upwards, while distances on a vertical bar start at the top, hence the
    // subtraction.
    return s->axis ? s->paintSize.y - m.y : m.x;
}

// A span [d0, d1] of distances across the whole thickness.
FrameRect Span(const CtlScroll* s, Coord2f size, float d0, float d1) {
    // The vertical case flips the ends: on a bar 200 high, distances 0 to 16 become y 184 to 200.
    return s->axis ? FrameRect{0, size.y - d1, size.x, size.y - d0} : FrameRect{d0, 0, d1, size.y};
}

// Empty rectangles are dropped, such as the track and thumb of a bar so short that its two buttons
// meet.
void AddElement(FrameId frameId, uint32_t kind, const FrameRect& r, uint32_t layer) {
    if (r.x0 < r.x1 && r.y0 < r.y1)
        FrameAddElement(frameId, kind, 0, r, layer, nullptr);
}

void CtlScrollPaint(CtlScroll* s, const FramePaintMsg& paint) {
    // The size must be stored first, as later mouse messages measure against it.
    s->paintSize = Coord2f{paint.width, paint.height};
    const FrameId self = s->frameId;
    const Geometry g = CtlScrollThumbMetrics(s, s->paintSize);
    const bool buttonsOnly = Styled(self, CTL_SCROLL_STYLE_BUTTONS_ONLY);
    // Thumb and faces sit on separate layers, so a position change repaints the thumb alone. With
    // the buttons-only style neither track nor thumb is drawn.
    if ((paint.layerMask & THUMB_MASK) && !buttonsOnly) {
        const float lead = g.button + ThumbLead(s, g);
        AddElement(self, CTL_SCROLL_DRAW_THUMB, Span(s, s->paintSize, lead, lead + g.thumb), THUMB_LAYER);
    }
    if (paint.layerMask & (1u << FACE_LAYER)) {
        if (!buttonsOnly)
            AddElement(self, CTL_SCROLL_DRAW_TRACK, Span(s, s->paintSize, g.button, g.length - g.button), FACE_LAYER);
        AddElement(self, CTL_SCROLL_DRAW_LINE_UP, Span(s, s->paintSize, 0, g.button), FACE_LAYER);
        AddElement(self, CTL_SCROLL_DRAW_LINE_DOWN, Span(s, s->paintSize, g.length - g.button, g.length), FACE_LAYER);
    }
}

void Notify(FrameId frameId, uint32_t notifyId, uintptr_t data = 0) {
    FrameNotifyParent(frameId, notifyId, reinterpret_cast<void*>(data), nullptr);
}

// The line or page notification of an element or key, swapped by CTL_SCROLL_STYLE_REVERSE.
uint32_t NotifyOf(FrameId frameId, uint32_t element) {
    // Indexed by element, so only 0 to 4 are valid; the thumb (5) lies past the end.
    // CtlScrollRepeat and the key handler pass only 1 to 4.
    static const uint32_t kForward[] = {0, CTL_SCROLL_NOTIFY_LINE_DOWN, CTL_SCROLL_NOTIFY_LINE_UP,
                                        CTL_SCROLL_NOTIFY_PAGE_DOWN, CTL_SCROLL_NOTIFY_PAGE_UP};
    static const uint32_t kReverse[] = {0, CTL_SCROLL_NOTIFY_LINE_UP, CTL_SCROLL_NOTIFY_LINE_DOWN,
                                        CTL_SCROLL_NOTIFY_PAGE_UP, CTL_SCROLL_NOTIFY_PAGE_DOWN};
    return Styled(frameId, CTL_SCROLL_STYLE_REVERSE) ? kReverse[element] : kForward[element];
}

// Runs on the press itself and on each timer tick. The parent may destroy the bar while handling
// the notification, so callers check FrameIsValid before they touch s again.
void CtlScrollRepeat(CtlScroll* s) {
    const uint32_t m_element = s->m_element;
    if (m_element < CTL_SCROLL_ELEMENT_LINE_DOWN || m_element > CTL_SCROLL_ELEMENT_PAGE_UP)
        FATAL_SWITCH(m_element);
    // Nothing is sent while the pointer is off the held element. Paging therefore pauses once the
    // thumb arrives under the pointer, because the hit test then finds the thumb.
    if (CtlScrollHitTest(s, s->mouse) == m_element)
        Notify(s->frameId, NotifyOf(s->frameId, m_element));
}

// The update broadcast stays registered here; StepSmooth drops it at the next update, when it
// finds no animation.
void FreeSmooth(CtlScroll* s) {
    delete s->smooth;
    s->smooth = nullptr;
}

// Only the animation is set up here; pos changes when the parent answers the notifications that
// StepSmooth sends.
void CtlScrollStartSmooth(CtlScroll* s, int32_t units) {
    if (!s->smooth) {
        s->smooth = new CtlScrollSmooth{SMOOTH_TIME, static_cast<float>(s->pos),
                                        static_cast<float>(Clamp(s, s->pos + units)), 0};
    } else {
        // If the parent has put the bar somewhere other than the animation's last step, continue
        // from the real position. The velocity is kept.
        if (s->pos != std::lround(s->smooth->current))
            s->smooth->current = static_cast<float>(s->pos);
        // Units are added to the old target, not to pos: from 10, two calls of 3 aim at 16 even if
        // the bar has only reached 11. Clamping each sum keeps surplus units from piling up past
        // an end.
        s->smooth->target = static_cast<float>(
            Clamp(s, static_cast<int32_t>(std::lround(s->smooth->target + static_cast<float>(units)))));
    }
    FrameRegisterBroadcast(s->frameId, FRAME_MSG_UPDATE);
}

// One step of a critically damped spring toward the target.
void StepSmooth(CtlScroll* s, float dt) {
    const FrameId self = s->frameId;
    CtlScrollSmooth* m = s->smooth;
    // The animation ended or was cancelled since the last update, so stop listening.
    if (!m) {
        FrameUnregisterBroadcast(self, FRAME_MSG_UPDATE);
        return;
    }
    // A smooth time of 0.08 s gives an omega of 25.
    const float omega = 2 / m->smoothTime;
    const float x = omega * dt;
    // Approximates exp(-x) by one over the cubic series of exp(x), which stays between 0 and 1 for
    // any positive step. At dt 0.016, x is 0.4 and e about 0.671; starting at rest from 0 towards
    // 10, current moves to about 0.61.
    const float e = 1 / (1 + x + x * x / 2 + x * x * x / 6);
    const float change = m->current - m->target;
    const float temp = (m->velocity + omega * change) * dt;
    m->velocity = (m->velocity - omega * temp) * e;
    m->current = m->target + (change + temp) * e;
    const long now = std::lround(m->current);
    // The animation ends once current rounds to the same unit as the target. It is freed before
    // the notification because the parent's handler may destroy the bar, and s with it.
    if (now == std::lround(m->target))
        FreeSmooth(s);
    Notify(self, CTL_SCROLL_NOTIFY_POSITION, static_cast<uintptr_t>(static_cast<intptr_t>(now)));
}

// Asks the parent for a position that brings a range into view. Nothing is asked when the range
// spills over neither end of the page or over both.
void ShowRange(CtlScroll* s, const CtlScrollRange& r) {
    const bool startCut = r.min < s->pos;
    const bool endCut = s->pos + s->page < r.max;
    if (startCut == endCut)
        return;
    // Takes the shorter move. A range that fits is brought in at the end where it was cut; a
    // longer one moves until it fills the page. With page 10 at position 20, a range 15..18 is cut
    // at its start and gives 15.
    const int32_t pos = startCut == (s->page >= r.max - r.min) ? r.min : r.max - s->page;
    Notify(s->frameId, CTL_SCROLL_NOTIFY_POSITION, static_cast<uintptr_t>(static_cast<intptr_t>(Clamp(s, pos))));
}

// Sends no notification, since the parent is normally the caller, and leaves a running animation
// alone so that the parent can answer each of its steps. Page and range changes call it with the
// old position to clamp it again.
void SetPos(CtlScroll* s, int32_t pos) {
    s->pos = Clamp(s, pos);
    FrameInvalidateLayers(s->frameId, THUMB_MASK);
}

// The integer travels in the pointer value itself; nothing is dereferenced.
int32_t IntOf(const void* data) {
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
}

// Writes a full uintptr_t, so the sender's variable must be that wide. Sign extension lets a
// negative position survive the trip.
void Answer(void* result, const char* name, int32_t value) {
    ASSERTMSG(result, name);
    *static_cast<uintptr_t*>(result) = static_cast<uintptr_t>(static_cast<intptr_t>(value));
}

const CtlScrollRange& CheckedRange(const void* data) {
    const auto& r = *static_cast<const CtlScrollRange*>(data);
    ASSERTMSG(r.max >= r.min, "range.max >= range.min");
    return r;
}

// Handles the message; false when it also goes on to the base.
bool Handle(const FrameMsgHdr* hdr, CtlScroll* s, void* data, void* result) {
    // True is also returned when a notification led the parent to destroy the frame, so that the
    // base is not called for a dead frame.
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case CTL_SCROLL_MSG_GET_ELEMENT: Answer(result, "element", static_cast<int32_t>(s->m_element)); return true;
        case CTL_SCROLL_MSG_GET_PAGE_SIZE: Answer(result, "size", s->page); return true;
        case CTL_SCROLL_MSG_GET_POS: Answer(result, "pos", s->pos); return true;
        case CTL_SCROLL_MSG_GET_RANGE:
            ASSERTMSG(result, "range");
            *static_cast<CtlScrollRange*>(result) = CtlScrollRange{s->min, s->max};
            return true;
        case CTL_SCROLL_MSG_SCROLL: CtlScrollStartSmooth(s, IntOf(data)); return true;
        case CTL_SCROLL_MSG_SHOW_RANGE: ShowRange(s, CheckedRange(data)); return true;
        case CTL_SCROLL_MSG_SET_PAGE_SIZE:
            s->page = std::max(IntOf(data), 1);
            SetPos(s, s->pos);
            return true;
        case CTL_SCROLL_MSG_SET_POS: SetPos(s, IntOf(data)); return true;
        case CTL_SCROLL_MSG_SET_RANGE: {
            const CtlScrollRange& r = CheckedRange(data);
            // Both ends are stored before SetPos, which clamps against them.
            s->min = r.min;
            s->max = r.max;
            SetPos(s, s->pos);
            return true;
        }
        case FRAME_MSG_ADD_ELEMENT: {
            static const uint32_t kColor[] = {0, 0xFF606060, 0xFF606060, 0xFFC8C8C8, 0xFF808080};
            const auto& add = *static_cast<const FrameAddElementMsg*>(data);
            // Guards the colour table; other kinds are left to the base.
            if (add.kind < CTL_SCROLL_DRAW_LINE_DOWN || add.kind > CTL_SCROLL_DRAW_THUMB)
                return false;
            CtlDrawSolidQuad(self, add.rect, kColor[add.kind], add.layer, add.outModel);
            return true;
        }
        case FRAME_MSG_PAINT: CtlScrollPaint(s, *static_cast<const FramePaintMsg*>(data)); return false;
        case FRAME_MSG_KEY_DOWN: {
            uint32_t element = 0;
            switch (static_cast<const FrameKeyMsg*>(data)->key) {
                case CTL_KEY_PAGE_DOWN: element = CTL_SCROLL_ELEMENT_PAGE_DOWN; break;
                case CTL_KEY_PAGE_UP: element = CTL_SCROLL_ELEMENT_PAGE_UP; break;
                case CTL_KEY_DOWN:
                case CTL_KEY_RIGHT: element = CTL_SCROLL_ELEMENT_LINE_DOWN; break;
                case CTL_KEY_LEFT:
                case CTL_KEY_UP: element = CTL_SCROLL_ELEMENT_LINE_UP; break;
                default: break;
            }
            if (element)
                Notify(self, NotifyOf(self, element));
            // A key goes on to the base even after it has sent a notification, as long as the
            // frame is still alive.
            return !FrameIsValid(self);
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const auto& m = *static_cast<const FrameMouseMsg*>(data);
            if (m.buttonState != 1)
                return false;
            // A press cancels the animation, which would otherwise keep asking for positions while
            // the user holds the bar.
            FreeSmooth(s);
            s->mouse = AxisDistance(s, m);
            // The hit test runs before m_element changes, so the thumb is looked for where pos
            // puts it and grab is measured from there.
            s->m_element = CtlScrollHitTest(s, s->mouse);
            FrameInvalidate(self);
            if (s->m_element >= CTL_SCROLL_ELEMENT_LINE_DOWN && s->m_element <= CTL_SCROLL_ELEMENT_PAGE_UP) {
                CtlScrollRepeat(s);
                if (!FrameIsValid(self))
                    return true;
                FrameSetTimer(self, REPEAT_TIMER, REPEAT_FIRST);
            }
            return false;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const auto& m = *static_cast<const FrameMouseMsg*>(data);
            if (!(m.buttonState & 1) || !s->m_element)
                return false;
            if (s->m_element != CTL_SCROLL_ELEMENT_THUMB) {
                // Only the pointer is recorded; the next timer tick decides whether it is still on
                // the held element.
                s->mouse = AxisDistance(s, m);
                return false;
            }
            // The position is taken before and after the pointer moves, so the parent hears only
            // of changes by whole units. The thumb is redrawn either way, as it also moves within
            // a unit.
            const int32_t before = CtlScrollPosFromThumb(s);
            s->mouse = AxisDistance(s, m);
            const int32_t after = CtlScrollPosFromThumb(s);
            if (after != before) {
                Notify(self, CTL_SCROLL_NOTIFY_POSITION, static_cast<uintptr_t>(static_cast<intptr_t>(after)));
                if (!FrameIsValid(self))
                    return true;
            }
            FrameInvalidateLayers(self, THUMB_MASK);
            return false;
        }
        case FRAME_MSG_MOUSE_UP:
            if (static_cast<const FrameMouseMsg*>(data)->button == 0) {
                // With nothing held, ThumbLead goes back to pos, so a dragged thumb settles on the
                // position the parent last set.
                s->m_element = 0;
                FrameInvalidate(self);
                FrameKillTimer(self, REPEAT_TIMER);
            }
            return false;
        case FRAME_MSG_TIMER:
            if (static_cast<const FrameTimerMsg*>(data)->timerId == REPEAT_TIMER && s->m_element) {
                CtlScrollRepeat(s);
                if (!FrameIsValid(self))
                    return true;
                // Set again even if this tick sent nothing, so repeating resumes when the pointer
                // returns to the element.
                FrameSetTimer(self, REPEAT_TIMER, REPEAT_NEXT);
            }
            return false;
        case FRAME_MSG_UPDATE:
            StepSmooth(s, static_cast<const FrameUpdateMsg*>(data)->smoothed);
            return !FrameIsValid(self);
        case FRAME_MSG_LAYOUT: {
            const auto& l = *static_cast<const FrameLayoutMsg*>(data);
            s->layoutSize = Coord2f{l.width, l.height};
            return false;
        }
        case FRAME_MSG_MEASURE: {
            const auto& m = *static_cast<const FrameMeasureMsg*>(data);
            const CtlScrollMetrics metrics = Metrics(self);
            // Without metrics the bar is 12 thick and at least 24 long, two buttons of 12. It
            // takes the length offered unless it shows only buttons: a vertical bar offered 200
            // asks for 12 by 200, or 12 by 24 with buttons only.
            const float across = metrics.thickness != 0 ? metrics.thickness : 12;
            float along = metrics.buttonLength != 0 ? 2 * metrics.buttonLength : 24;
            if (!Styled(self, CTL_SCROLL_STYLE_BUTTONS_ONLY))
                along = std::max(along, s->axis ? m.height : m.width);
            *m.size = s->axis ? Coord2f{across, along} : Coord2f{along, across};
            return true;
        }
        case FRAME_MSG_GAMEPAD_SNAP: {
            // The centre of the forward button, on the layout size.
            const Coord2f size = s->layoutSize;
            const float b = Metrics(self).buttonLength;
            float f;
            FrameRect r;
            // Forward is the bottom or the right. With no metrics, a vertical 12 by 200 bar gives
            // f = 12 and the point (6, 6); a horizontal 200 by 12 bar gives f = 188 and the point
            // (194, 6).
            if (s->axis) {
                f = std::max(std::min(size.x, size.y), std::min(size.y / 2, b != 0 ? b : size.x));
                r = FrameRect{0, 0, size.x, f};
            } else {
                f = std::max(std::min(size.x, size.y), std::max(size.x - (b != 0 ? b : size.y), size.x / 2));
                r = FrameRect{f, 0, size.x, size.y};
            }
            auto* snap = static_cast<FrameGamepadSnapResult*>(result);
            snap->x = (r.x0 + r.x1) / 2;
            snap->y = (r.y0 + r.y1) / 2;
            return true;
        }
        default: return false;
    }
}

}  // namespace

uintptr_t CtlScrollProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc;
            return 0;
        case FRAME_MSG_CREATE: {
            auto* s = new CtlScroll;
            // The instance is complete and stored before the base sees the creation, so a message
            // sent from there already finds it.
            s->frameId = hdr->frameId;
            s->axis = Styled(hdr->frameId, CTL_SCROLL_STYLE_HORIZONTAL) ? 0 : 1;
            *hdr->param = s;
            return FrameCallBaseProc(hdr, data, result);
        }
        case FRAME_MSG_DESTROY: {
            auto* s = CtlInstanceGet<CtlScroll>(hdr);
            // The state is freed and the slot cleared before the base runs; any message that still
            // arrives then takes the path without an instance below.
            FreeSmooth(s);
            delete s;
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        }
        default: break;
    }
    if (!hdr->param || !*hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    if (Handle(hdr, CtlInstanceGet<CtlScroll>(hdr), data, result)) {
        // The gamepad snap's answer is its return value.
        return hdr->msgId == FRAME_MSG_GAMEPAD_SNAP ? 1 : 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Asks by message, so the caller needs only the frame id. For 0..99 a page of 99 can scroll and a
// page of 100 cannot.
bool CtlScrollCanScroll(FrameId frameId) {
    CtlScrollRange range{0, 0};
    FrameSendMsg(frameId, CTL_SCROLL_MSG_GET_RANGE, nullptr, &range);
    uintptr_t page = 0;
    FrameSendMsg(frameId, CTL_SCROLL_MSG_GET_PAGE_SIZE, nullptr, &page);
    return page < static_cast<uint32_t>(range.max - range.min + 1);
}

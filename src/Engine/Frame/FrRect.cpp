// Frame rectangles: placement by anchors, the layout queue and pass that turn it into
// outer, inner and clip rectangles, point conversion, hit tests and the transforms
// that draw a frame's content in its local units. Forms are not consulted yet: every
// frame behaves as one without a form control.
#include "Engine/Frame/FrFrame.h"

#include "Base/Os/Assert.h"
#include "Engine/Gr/GrTrans.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// Frames waiting for layout, first in, first out. A frame has a single queueLink, so it is in the
// list at most once.
TList<Frame>& Queue() {
    static TList<Frame>* s = new TList<Frame>(offsetof(Frame, rect.queueLink));
    return *s;
}

void Enqueue(Frame* frame) {
    Queue().LinkTail(frame);  // re-appending moves it to the tail
}

uint32_t RoundU(float v) {
    return static_cast<uint32_t>(MathRoundToInt(v));
}

// DefSize, with the form control's default for a zero component.
Coord2f DefaultSize(const Frame* frame) {
    Coord2u control;
    FrFormGetControlDefSize(frame, &control);
    return Coord2f{static_cast<float>(frame->rect.defWidth ? frame->rect.defWidth : control.x),
                   static_cast<float>(frame->rect.defHeight ? frame->rect.defHeight : control.y)};
}

Frame* Get(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    return FrameFromId(frameId);
}

void CheckRect(const FrameRect& r) {
    ASSERTMSG(MathRectIsValid(Rect2f{r.x0, r.y0, r.x1, r.y1}), "MathRectIsValid(rect)");
}

FrameRect Screen() {
    Coord2f size = FrameGetScreenSize();
    return FrameRect{0, 0, size.x, size.y};
}

Coord2f SizeOf(const FrameRect& r) {
    return Coord2f{r.x1 - r.x0, r.y1 - r.y0};
}

// The size of the parent's inner rectangle; the screen for the root.
Coord2f ParentInnerSize(const Frame* frame) {
    return frame->relation.parent ? SizeOf(frame->relation.parent->rect.inner) : SizeOf(Screen());
}

// Turns the stored start and end values of one axis into edges measured from the parent's inner
// origin. In a parent of 800, both anchors with 10 and 20 give 10 to 780; the start anchor with 10
// and 110 gives 10 to 110; the end anchor with 110 and 10 gives 690 to 790; no anchor with 50 and
// 50 counts from the middle and gives 350 to 450. With both anchors the far edge does not fall
// below the near one.
void Axis(uint32_t flags, uint32_t startFlag, uint32_t endFlag, float s, float e, float size, float* a0, float* a1) {
    bool start = flags & startFlag, end = flags & endFlag;
    if (start && end) {
        *a0 = s;
        *a1 = std::max(size - e, s);
    } else if (start) {
        *a0 = s;
        *a1 = e;
    } else if (end) {
        *a0 = size - s;
        *a1 = size - e;
    } else {
        *a0 = size / 2 - s;
        *a1 = size / 2 + e;
    }
}

// The placement relative to the parent's inner origin.
FrameRect Relative(const Frame* frame) {
    if (!frame->relation.parent)
        return Screen();
    const FramePosition& p = frame->rect.position;
    Coord2f parent = ParentInnerSize(frame);
    float x0, x1, y0, y1;
    Axis(p.anchorFlags, FRAME_ANCHOR_LEFT, FRAME_ANCHOR_RIGHT, p.sx, p.ex, parent.x, &x0, &x1);
    Axis(p.anchorFlags, FRAME_ANCHOR_BOTTOM, FRAME_ANCHOR_TOP, p.sy, p.ey, parent.y, &y0, &y1);
    // Swapped edges shrink to nothing at the end edge: 120 and 100 become 100 to 100. Desired then
    // treats that axis as having no size of its own.
    return FrameRect{std::min(x0, x1), std::min(y0, y1), x1, y1};
}

// Start and end values of one axis for an edge at pos with length size.
void Store(uint32_t flags, uint32_t startFlag, uint32_t endFlag, float pos, float size, float parent, float* s,
           float* e) {
    // The inverse of Axis for the same flags and parent length: in 800, position 690 and size 100
    // on the end anchor give 110 and 10, which Axis turns back into 690 to 790.
    bool start = flags & startFlag, end = flags & endFlag;
    if (start && end) {
        *s = pos;
        *e = parent - pos - size;
    } else if (start) {
        *s = pos;
        *e = pos + size;
    } else if (end) {
        *s = parent - pos;
        *e = parent - pos - size;
    } else {
        *s = parent / 2 - pos;
        *e = pos + size - parent / 2;
    }
}

// Changes the length on one axis and keeps what the anchors hold: the start edge, the end edge or
// the offset from the middle. A negative size becomes 1, while 0 is stored and leaves the layout
// to find a size. With both anchors the length follows from the parent, so nothing changes.
void Resize(Frame* frame, bool vertical, float size) {
    if (size < 0)
        size = 1;
    FramePosition& p = frame->rect.position;
    uint32_t startFlag = vertical ? FRAME_ANCHOR_BOTTOM : FRAME_ANCHOR_LEFT;
    uint32_t endFlag = vertical ? FRAME_ANCHOR_TOP : FRAME_ANCHOR_RIGHT;
    float& s = vertical ? p.sy : p.sx;
    float& e = vertical ? p.ey : p.ex;
    bool start = p.anchorFlags & startFlag, end = p.anchorFlags & endFlag;
    if (start && end)
        return;
    if (start) {
        e = s + size;
    } else if (end) {
        s = e + size;
    } else {
        // Values 50 and 70 mean a length of 120 centred 10 past the parent's middle. For size 40
        // they become 10 and 30, still centred 10 past it.
        float offset = (e - s) / 2;
        s = size / 2 - offset;
        e = size / 2 + offset;
    }
    Enqueue(frame);
}

void ParentEffects(Frame* frame) {
    Frame* parent = frame->relation.parent;
    if (!parent)
        return;
    // FrameUpdateLayout calls this function for the parent in turn, so the effect climbs as long
    // as the frames carry the style.
    if (frame->styles & FRAME_STYLE_UPDATE_PARENT)
        FrameUpdateLayout(parent->msg.m_id);
    if (frame->styles & FRAME_STYLE_RELAYOUT_PARENT) {
        // The dirty bit makes Apply send FRAME_MSG_LAYOUT even when the parent's inner size stays
        // the same.
        FrameChangeState(parent, FRAME_STATE_LAYOUT_DIRTY, 0, 0);
        Enqueue(parent);
    }
}

// Differences under a tenth of a unit do not count as a change, so rounding noise sets off no
// messages or further layout.
bool Near(float a, float b) {
    return std::fabs(a - b) < 0.1f;
}
bool SameRect(const FrameRect& a, const FrameRect& b) {
    return Near(a.x0, b.x0) && Near(a.y0, b.y0) && Near(a.x1, b.x1) && Near(a.y1, b.y1);
}
bool SameSize(const FrameRect& a, const FrameRect& b) {
    Coord2f sa = SizeOf(a), sb = SizeOf(b);
    return Near(sa.x, sb.x) && Near(sa.y, sb.y);
}

// The result is inverted when the two do not overlap. Apply relies on that to detect a clipped
// frame, so it must not be collapsed here.
FrameRect Intersect(const FrameRect& a, const FrameRect& b) {
    return FrameRect{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// An inverted rectangle collapses onto its right or top edge.
FrameRect Collapse(FrameRect r) {
    if (r.x0 > r.x1)
        r.x0 = r.x1;
    if (r.y0 > r.y1)
        r.y0 = r.y1;
    return r;
}

// The area a frame lives in: the screen for the root, a popup or an overlay.
FrameRect LivingArea(const Frame* frame) {
    if (!frame->relation.parent || (frame->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY)))
        return Screen();
    return frame->relation.parent->rect.clip;
}

void Insets(Frame* frame, float insets[4]) {
    // The order is left, bottom, right, top, as Apply uses them. Zeroed first, so a frame that
    // does not answer has no insets.
    insets[0] = insets[1] = insets[2] = insets[3] = 0;
    FrMsgSend(frame, FRAME_MSG_GET_INSETS, nullptr, insets);
}

// The rectangle the frame wants; false when a message destroyed it.
bool Desired(Frame* frame, FrameRect* out) {
    Frame* parent = frame->relation.parent;
    if (!parent) {
        *out = Screen();
        return true;
    }
    if (frame->styles & FRAME_STYLE_FILL_PARENT) {
        *out = parent->rect.inner;
        return true;
    }
    FrameId id = frame->msg.m_id;
    FrameRect rel = Relative(frame);
    Coord2f size = SizeOf(rel);
    Coord2f parentInner = SizeOf(parent->rect.inner);
    Coord2u formSize;
    if ((size.x == 0 || size.y == 0) &&
        FrFormGetControlSize(frame, Coord2u{RoundU(parentInner.x), RoundU(parentInner.y)}, &formSize)) {
        if (size.x == 0)
            size.x = static_cast<float>(formSize.x);
        if (size.y == 0)
            size.y = static_cast<float>(formSize.y);
    }
    if (size.x == 0 || size.y == 0) {
        Coord2f screen = SizeOf(Screen());
        Coord2f measured;
        // Measures the sides still at 0. A known side is passed as the limit for its axis, an
        // unknown one gets the screen's length. The message may destroy the frame, hence the check
        // after it.
        FrameMeasure(&measured, id, Coord2f{size.x ? size.x : screen.x, size.y ? size.y : screen.y});
        if (!FrameIsValid(id))
            return false;
        if (size.x == 0)
            size.x = measured.x;
        if (size.y == 0)
            size.y = measured.y;
    }
    Coord2f def = DefaultSize(frame);
    // The default size is a minimum here, for explicit sizes as well as for measured ones.
    size.x = std::max(size.x, def.x);
    size.y = std::max(size.y, def.y);
    const FramePosition& p = frame->rect.position;
    Coord2f pos{0, 0};
    if (p.anchorFlags & FRAME_ANCHOR_FORM) {
        // Forms measure down from the top: the parent's top-left corner in a y-down system.
        const FrameRect& in = parent->rect.inner;
        Coord2i origin{MathRoundToInt(in.x0), MathRoundToInt(SizeOf(Screen()).y - in.y1)};
        Coord2i formPos;
        // The form's y runs down from the parent's top and is flipped for the result: in a parent
        // 500 high, 40 down with height 100 gives y 360. Without an answer the position stays at
        // 0, 0.
        if (FrFormGetControlPosition(frame, origin, Coord2u{RoundU(parentInner.x), RoundU(parentInner.y)},
                                     Coord2u{RoundU(size.x), RoundU(size.y)}, &formPos))
            pos = Coord2f{static_cast<float>(formPos.x), parentInner.y - static_cast<float>(formPos.y) - size.y};
    } else {
        // For a top line at 460 and a measured height of 100, the adjustment below makes the frame
        // run from 360 to 460.
        pos = Coord2f{rel.x0, rel.y0};
        // Anchored to its top with no height of its own, the frame hangs down from that line.
        if ((p.anchorFlags & FRAME_ANCHOR_TOP) && rel.y1 == rel.y0)
            pos.y = rel.y0 - size.y;
    }
    FrameRect r;
    if ((frame->styles & (FRAME_STYLE_MODAL | FRAME_STYLE_POPUP)) == (FRAME_STYLE_MODAL | FRAME_STYLE_POPUP)) {
        Coord2f screen = SizeOf(Screen());
        r.x0 = screen.x / 2 - size.x / 2;
        r.y0 = screen.y / 2 - size.y / 2;
    } else {
        // The parent's scroll offset enters here, which is why FrameSetScrollOffset queues the
        // children.
        r.x0 = parent->rect.scrollX + parent->rect.inner.x0 + pos.x;
        r.y0 = parent->rect.scrollY + parent->rect.inner.y0 + pos.y;
    }
    r.x1 = r.x0 + size.x;
    r.y1 = r.y0 + size.y;
    *out = Collapse(r);
    return true;
}

// Stores an outer rectangle and everything that follows from it; false when a
// message destroyed the frame.
bool Apply(Frame* frame, FrameRect r) {
    CheckRect(r);
    FrameId id = frame->msg.m_id;
    Frame* parent = frame->relation.parent;
    CRect& rc = frame->rect;
    if (frame->styles & FRAME_STYLE_POPUP) {
        Coord2f screen = SizeOf(Screen());
        // Pushes a popup back onto the screen, then cuts off what still sticks out. On a screen
        // 1024 wide, 1000 to 1100 shifts by -76 to 924 to 1024. The left edge is tested first, so
        // a popup wider than the screen that starts left of it loses its right end.
        float dx = r.x0 < 0 ? -r.x0 : r.x1 > screen.x ? screen.x - r.x1 : 0;
        float dy = r.y0 < 0 ? -r.y0 : r.y1 > screen.y ? screen.y - r.y1 : 0;
        r = Collapse(Intersect(FrameRect{r.x0 + dx, r.y0 + dy, r.x1 + dx, r.y1 + dy}, Screen()));
    }
    bool outerChanged = !SameRect(r, rc.outer);
    bool outerSizeChanged = !SameSize(r, rc.outer);
    // Within the tolerance the old rectangle is kept, so a series of tiny shifts adds up against
    // it and is noticed in the end.
    if (outerChanged)
        rc.outer = r;
    FrameRect visible = Intersect(rc.outer, LivingArea(frame));
    bool clipped = visible.x0 > visible.x1 || visible.y0 > visible.y1;
    FrameChangeState(frame, clipped ? FRAME_STATE_CLIPPED : 0, clipped ? 0 : FRAME_STATE_CLIPPED, 0);

    float insets[4];
    Insets(frame, insets);
    if (!FrameIsValid(id))
        return false;
    FrameRect inner =
        Collapse(FrameRect{rc.outer.x0 + insets[0], rc.outer.y0 + insets[1], rc.outer.x1 - insets[2], rc.outer.y1 - insets[3]});
    bool innerChanged = !SameRect(inner, rc.inner);
    bool innerSizeChanged = !SameSize(inner, rc.inner);
    if (innerChanged)
        rc.inner = inner;

    FrameRect clip;
    // Limits the frame's content and children. A normalized or scrolled frame cuts them to its
    // inner rectangle; that test comes before the popup one and so holds for popups with those
    // bits too.
    if (!parent)
        clip = Screen();
    else if ((frame->styles & FRAME_STYLE_NORMALIZED) || (frame->state & FRAME_STATE_SCROLLED))
        clip = Collapse(Intersect(rc.inner, parent->rect.clip));
    else if (frame->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY))
        clip = Screen();
    else
        clip = parent->rect.clip;
    bool clipChanged = !SameRect(clip, rc.clip);
    if (clipChanged)
        rc.clip = clip;

    // The children's placement and clipping derive from these two rectangles. They go to the tail
    // of the queue, to be handled after this frame.
    if (innerChanged || clipChanged)
        for (Frame* child = frame->relation.childList.Head(); child; child = frame->relation.childList.Next(child))
            Enqueue(child);
    if (outerSizeChanged && frame == FrTipGetFrame()) {
        FrTipSizeChanged();  // measures the tooltip: its procedure may end it
        if (!FrameIsValid(id))
            return false;
    }
    if (outerSizeChanged || innerSizeChanged)
        FrContentRectChanged(frame, true);
    else if (outerChanged || innerChanged || clipChanged)
        FrContentRectChanged(frame, false);
    if (innerSizeChanged || (frame->state & FRAME_STATE_LAYOUT_DIRTY)) {
        // Cleared before the message, so a handler that calls FrameInvalidateLayout leaves the bit
        // set and gets another round.
        FrameChangeState(frame, 0, FRAME_STATE_LAYOUT_DIRTY, 0);
        Coord2f in = SizeOf(rc.inner);
        // The outer rectangle is given from the inner origin: with a left inset of 5 its x0 is -5.
        FrameLayoutMsg layout{in.x, in.y,
                              {rc.outer.x0 - rc.inner.x0, rc.outer.y0 - rc.inner.y0, rc.outer.x1 - rc.inner.x0,
                               rc.outer.y1 - rc.inner.y0}};
        FrMsgSend(frame, FRAME_MSG_LAYOUT, &layout, nullptr);
        if (!FrameIsValid(id))
            return false;
    }
    // A first layout is reported even if the rectangle did not change, since FRAME_STATE_LAID_OUT
    // is set after Apply returns.
    if ((outerChanged || !(frame->state & FRAME_STATE_LAID_OUT)) && parent) {
        Coord2f out = SizeOf(rc.outer), in = SizeOf(parent->rect.inner);
        FramePositionMsg position{rc.outer.x0 - parent->rect.inner.x0, rc.outer.y0 - parent->rect.inner.y0,
                                  out.x, out.y, in.x, in.y};
        FrMsgSend(frame, FRAME_MSG_POSITION, &position, nullptr);
        if (!FrameIsValid(id))
            return false;
    }
    return true;
}

// Resets the rectangles so the next pass compares against empty ones, and clears the laid-out bit
// so children wait for their parents. Each frame is queued before its children, so parents come
// first.
void RelayoutTree(Frame* frame) {
    FrameChangeState(frame, 0, FRAME_STATE_LAID_OUT, 0);
    frame->rect.inner = frame->rect.clip = frame->rect.outer = FrameRect{};
    Enqueue(frame);
    for (Frame* child = frame->relation.childList.Head(); child; child = frame->relation.childList.Next(child))
        RelayoutTree(child);
}

// The point of r nearest to p.
Coord2f Nearest(const FrameRect& r, Coord2f p) {
    return Coord2f{std::clamp(p.x, r.x0, r.x1), std::clamp(p.y, r.y0, r.y1)};
}

float DistanceSq(Coord2f a, Coord2f b) {
    float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// The left and bottom edges belong to the rectangle, the right and top ones do not, so a point on
// the edge shared by two adjoining frames lies in one of them.
bool InHalfOpen(const FrameRect& r, Coord2f p) {
    return r.x0 <= p.x && p.x < r.x1 && r.y0 <= p.y && p.y < r.y1;
}

// The incoming result is the geometric guess, which the procedure may change either way through
// the pointer. If it is 1 afterwards and the frame still exists, a second message asks again with
// coordinates from the inner origin; other values are final.
uint32_t HitMessages(Frame* frame, Coord2f p, uint32_t result) {
    FrameId id = frame->msg.m_id;
    CRect& rc = frame->rect;
    Coord2f out = SizeOf(rc.outer);
    FrameHitTestMsg hit{p.x - rc.outer.x0, p.y - rc.outer.y0, out.x, out.y, &result};
    FrMsgSend(frame, FRAME_MSG_HIT_TEST, &hit, nullptr);
    if (result == 1 && FrameIsValid(id)) {
        Coord2f in = SizeOf(rc.inner);
        FrameHitTestMsg detail{p.x - rc.inner.x0, p.y - rc.inner.y0, in.x, in.y, &result};
        FrMsgSend(frame, FRAME_MSG_HIT_TEST_DETAIL, &detail, nullptr);
    }
    return result;
}

// Slot 0 maps r to -1..1 at the depth of the near plane.
void Ortho(const FrameRect& r) {
    GrTransIdentity(0);
    GrTransIdentity(1);
    Coord2f size = SizeOf(r);
    // An empty rectangle leaves both slots at identity instead of dividing by zero.
    if (size.x <= 0 || size.y <= 0)
        return;
    float nearPoint[3];
    GrTransScreenToWorld(nearPoint, 0, 0, 0);
    float z = nearPoint[2];
    // For x from 100 to 300 the scale is z / 100 and the offset -2z, so the edges come out as -z
    // and z. Divided by the depth z, that is -1 and 1.
    const float scale[3] = {2 / size.x * z, 2 / size.y * z, z};
    const float offset[3] = {-(r.x0 + size.x / 2) * scale[0], -(r.y0 + size.y / 2) * scale[1], 0};
    GrTransScaleTranslate(0, scale, offset);
}

// Slot 1 moves local units to the pixel-aligned inner origin, one unit in front.
void ViewAtInnerOrigin(const Frame* frame, float pixel) {
    const float origin[3] = {std::round(frame->rect.inner.x0 / pixel) * pixel,
                             std::round(frame->rect.inner.y0 / pixel) * pixel, 1};
    GrTransTranslate(1, origin);
}

// The slack of 0.01 pixel keeps an edge that misses a pixel boundary by rounding from taking in
// one more pixel: upwards, 10.005 pixels give 10, while 10.3 give 11.
float Snap(float v, float pixel, bool up) {
    return (up ? std::ceil(v / pixel - 0.01f) : std::floor(v / pixel + 0.01f)) * pixel;
}

}  // namespace

void FrRectCreate(Frame* frame) {
    Enqueue(frame);
    ParentEffects(frame);
}

void FrRectDestroy(Frame* frame) {
    // Runs first, since updating the parent notifies handlers that could queue this frame again.
    // The unlink after it makes sure no destroyed frame stays in the queue.
    ParentEffects(frame);
    frame->rect.queueLink.Unlink();
}

void FrRectQueue(Frame* frame) {
    Enqueue(frame);
}

void FrRectRelayoutAll() {
    RelayoutTree(FrRelationGetRoot());
}

// Handles frames until the queue is empty, including those queued meanwhile. Each is placed first,
// and its items are then laid out in the inner rectangle that results.
void FrameLayoutPass() {
    while (Frame* frame = Queue().Head()) {
        // Taken out before any message goes out, so a handler can queue the frame again.
        Queue().UnlinkNode(frame);
        Frame* parent = frame->relation.parent;
        if (parent && !(parent->state & FRAME_STATE_LAID_OUT))
            continue;  // the parent's pass queues it again
        FrameRect r;
        if (!Desired(frame, &r) || !Apply(frame, r))
            continue;
        FrameId id = frame->msg.m_id;
        FrLayoutRun(frame, SizeOf(frame->rect.inner));
        if (!FrameIsValid(id))
            continue;
        FrameChangeState(frame, FRAME_STATE_LAID_OUT, 0, 0);
    }
}

// ---- Placement ---------------------------------------------------------------------

void FrameSetAnchors(FrameId frameId, Coord2f position, Coord2f size, uint32_t anchorFlags) {
    Frame* frame = Get(frameId);
    if (!frame->relation.parent)
        return;
    Coord2f parent = ParentInnerSize(frame);
    FramePosition& p = frame->rect.position;
    p.anchorFlags = anchorFlags;
    // Converted with the parent's size at this moment; afterwards the anchors decide. In a parent
    // of 800, x 690 and width 100 on the right anchor keep 10 units from the right edge, so a
    // parent grown to 1000 puts the frame at 890.
    Store(anchorFlags, FRAME_ANCHOR_LEFT, FRAME_ANCHOR_RIGHT, position.x, size.x, parent.x, &p.sx, &p.ex);
    Store(anchorFlags, FRAME_ANCHOR_BOTTOM, FRAME_ANCHOR_TOP, position.y, size.y, parent.y, &p.sy, &p.ey);
    Enqueue(frame);
}

void FrameSetRect(FrameId frameId, Coord2f position, Coord2f size) {
    FrameSetAnchors(frameId, position, size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

void FrameMove(FrameId frameId, Coord2f position) {
    Frame* frame = Get(frameId);
    // The size comes from the stored placement, not from the last layout, so a length of 0 stays
    // 0. The old anchors are replaced by left and bottom.
    Coord2f size = SizeOf(Relative(frame));
    frame->rect.position = FramePosition{FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM, position.x, position.y,
                                         position.x + size.x, position.y + size.y};
    Enqueue(frame);
}

void FrameSetWidth(FrameId frameId, float width) {
    Resize(Get(frameId), false, width);
}

void FrameSetHeight(FrameId frameId, float height) {
    Resize(Get(frameId), true, height);
}

void FrameSetSize(FrameId frameId, Coord2f size) {
    FrameSetWidth(frameId, size.x);
    FrameSetHeight(frameId, size.y);
}

void FrameSetPosition(FrameId frameId, const FramePosition& position) {
    Frame* frame = Get(frameId);
    frame->rect.position = position;
    Enqueue(frame);
}

void FrameGetPosition(FrameId frameId, FramePosition* position) {
    Frame* frame = Get(frameId);
    ASSERT(position);
    *position = frame->rect.position;
}

void FrameSetDefSize(FrameId frameId, uint32_t width, uint32_t height) {
    Frame* frame = Get(frameId);
    // Narrowed to the stored 16 bits before comparing, so that an unchanged value is recognised
    // and queues nothing.
    auto w = static_cast<uint16_t>(width), h = static_cast<uint16_t>(height);
    if (w == frame->rect.defWidth && h == frame->rect.defHeight)
        return;
    frame->rect.defWidth = w;
    frame->rect.defHeight = h;
    Enqueue(frame);
}

void FrameSetMaxSize(FrameId frameId, uint32_t width, uint32_t height) {
    Frame* frame = Get(frameId);
    auto w = static_cast<uint16_t>(width), h = static_cast<uint16_t>(height);
    if (w == frame->rect.maxWidth && h == frame->rect.maxHeight)
        return;
    frame->rect.maxWidth = w;
    frame->rect.maxHeight = h;
    Enqueue(frame);
}

void FrameSetScrollOffset(FrameId frameId, Coord2f offset) {
    Frame* frame = Get(frameId);
    auto x = static_cast<int16_t>(MathRoundToInt(offset.x));
    auto y = static_cast<int16_t>(MathRoundToInt(offset.y));
    // The first call turns scrolling on, even with an offset of 0. Apply then clips to the inner
    // rectangle, so the frame itself needs layout too; later calls just move the children.
    bool first = !(frame->state & FRAME_STATE_SCROLLED);
    if (!first && x == frame->rect.scrollX && y == frame->rect.scrollY)
        return;
    frame->rect.scrollX = x;
    frame->rect.scrollY = y;
    if (first) {
        FrameChangeState(frame, FRAME_STATE_SCROLLED, 0, 0);
        Enqueue(frame);
    }
    for (Frame* child = frame->relation.childList.Head(); child; child = frame->relation.childList.Next(child))
        Enqueue(child);
}

void FrameInvalidateLayout(FrameId frameId) {
    Frame* frame = Get(frameId);
    FrameChangeState(frame, FRAME_STATE_LAYOUT_DIRTY, 0, 0);
    Enqueue(frame);
}

// Passes the effects of a changed frame to its parent, notifies, and queues the frame itself if an
// axis has neither a stored length nor one from the form. The first two steps can run handlers
// that destroy the frame, hence the checks.
void FrameUpdateLayout(FrameId frameId) {
    Frame* frame = Get(frameId);
    ParentEffects(frame);
    if (!FrameIsValid(frameId))
        return;
    FrMsgNotify(frame, FRAME_NOTIFY_RECT, nullptr, nullptr);
    if (!FrameIsValid(frameId))
        return;
    Coord2f size = SizeOf(Relative(frame));
    Coord2u formSize{0, 0};
    FrFormGetControlSize(frame, Coord2u{0, 0}, &formSize);
    if ((size.x == 0 && !formSize.x) || (size.y == 0 && !formSize.y))
        Enqueue(frame);  // its size must be measured
}

void FrameGetPlacement(FrameId frameId, Coord2f* offset, Coord2f* size, Coord2f* parentSize, uint32_t* anchorFlags) {
    Frame* frame = frameId ? FrameFromId(frameId) : FrRelationGetRoot();
    Frame* parent = frame->relation.parent;
    if (offset)
        *offset = parent ? Coord2f{frame->rect.outer.x0 - parent->rect.inner.x0, frame->rect.outer.y0 - parent->rect.inner.y0}
                         : Coord2f{0, 0};
    if (size)
        *size = SizeOf(frame->rect.outer);
    if (parentSize)
        *parentSize = ParentInnerSize(frame);
    if (anchorFlags)
        *anchorFlags = frame->rect.position.anchorFlags;
}

void FrameGetInsets(FrameId frameId, float insets[4]) {
    Insets(Get(frameId), insets);
}

void FrameGetClipRect(FrameId frameId, FrameRect* rect) {
    *rect = Get(frameId)->rect.clip;
}

void FrameGetOuterRect(FrameId frameId, FrameRect* rect) {
    *rect = Get(frameId)->rect.outer;
}

void FrameGetInnerRect(FrameId frameId, FrameRect* rect) {
    *rect = Get(frameId)->rect.inner;
}

// ---- Conversions and measuring -------------------------------------------------------

Coord2f FrameLocalToNormalized(FrameId frameId, Coord2f point) {
    const FrameRect& inner = Get(frameId)->rect.inner;
    CheckRect(inner);
    Coord2f size = SizeOf(inner);
    // With an inner width of 200, x 50 becomes -0.5 and the middle, 100, becomes 0.
    return Coord2f{point.x / size.x * 2 - 1, point.y / size.y * 2 - 1};
}

Coord2f FrameNormalizedToLocal(FrameId frameId, Coord2f point) {
    Coord2f size = SizeOf(Get(frameId)->rect.inner);
    return Coord2f{(point.x + 1) / 2 * size.x, (point.y + 1) / 2 * size.y};
}

void FrameMapPoint(Coord2f* out, FrameId srcFrameId, Coord2f point, FrameId dstFrameId) {
    ASSERTMSG(srcFrameId != dstFrameId, "srcFrameId != dstFrameId");
    // Id 0 stands for the root. The point goes through screen units: with inner origins at 100 and
    // 30, x 5 in the source is 75 in the destination.
    Frame* src = srcFrameId ? FrameFromId(srcFrameId) : FrRelationGetRoot();
    Frame* dst = dstFrameId ? FrameFromId(dstFrameId) : FrRelationGetRoot();
    *out = Coord2f{point.x + src->rect.inner.x0 - dst->rect.inner.x0, point.y + src->rect.inner.y0 - dst->rect.inner.y0};
}

// Finds the outer size the frame would take within maxSize, where 0 or less means no limit.
// FRAME_MSG_MEASURE, the form and the layout items are consulted in that order, and a later source
// fills in just the axes still at 0. If a handler destroys the frame, size comes back as 0, 0.
void FrameMeasure(Coord2f* size, FrameId frameId, Coord2f maxSize) {
    Frame* frame = Get(frameId);
    Coord2f def = DefaultSize(frame);
    float mw = maxSize.x <= 0 ? 100000.0f : std::max(maxSize.x, def.x);
    float mh = maxSize.y <= 0 ? 100000.0f : std::max(maxSize.y, def.y);
    float insets[4];
    Insets(frame, insets);
    *size = Coord2f{0, 0};
    if (!FrameIsValid(frameId))
        return;
    Coord2f result{0, 0};
    // Insets come off the limit here and are added to the result at the end, so the sources deal
    // in inner sizes: a limit of 200 with insets of 5 on both sides is passed on as 190.
    FrameMeasureMsg measure{std::max(mw - insets[0] - insets[2], 0.0f), std::max(mh - insets[1] - insets[3], 0.0f),
                            &result};
    FrMsgSend(frame, FRAME_MSG_MEASURE, &measure, nullptr);
    if (!FrameIsValid(frameId))
        return;
    Coord2u form = FrFormGetSize(frame);
    if (result.x == 0)
        result.x = std::min(static_cast<float>(form.x), measure.width);
    if (result.y == 0)
        result.y = std::min(static_cast<float>(form.y), measure.height);
    if (result.x == 0 || result.y == 0) {
        Coord2f items = FrLayoutMeasure(frame, Coord2f{measure.width, measure.height});
        if (!FrameIsValid(frameId))
            return;
        if (result.x == 0)
            result.x = items.x;
        if (result.y == 0)
            result.y = items.y;
    }
    *size = Coord2f{insets[0] + insets[2] + result.x, insets[1] + insets[3] + result.y};
}

void FrameGetPreferredSize(Coord2f* size, FrameId frameId) {
    FrameMeasure(size, frameId, Coord2f{0, 0});
}

// ---- Hit tests and transforms --------------------------------------------------------

uint32_t FrRectHitTest(Frame* frame, Coord2f point) {
    // Outside the living area no message is sent. Inside it the procedure is asked even when the
    // point misses the outer rectangle, and may still claim it.
    if (!InHalfOpen(LivingArea(frame), point))
        return 0;
    return HitMessages(frame, point, InHalfOpen(frame->rect.outer, point) ? 1 : 0);
}

uint32_t FrRectHitTestCircle(Frame* frame, Coord2f point, float radiusSq, float* distanceSq) {
    if (DistanceSq(Nearest(LivingArea(frame), point), point) > radiusSq)
        return 0;
    // The messages get the frame's point nearest to the centre, not the centre itself. On the
    // early return above, distanceSq is left unwritten.
    Coord2f nearest = Nearest(frame->rect.outer, point);
    *distanceSq = DistanceSq(nearest, point);
    return HitMessages(frame, nearest, *distanceSq <= radiusSq ? 1 : 0);
}

void FrRectSetOwnClipTransform(Frame* frame) {
    float pixel = FrameGetPixelSize();
    const FrameRect& c = frame->rect.clip;
    // Rounded outward to whole pixels, so partly covered ones are included. Ortho resets slot 1,
    // so the view has to be set after it.
    Ortho(FrameRect{Snap(c.x0, pixel, false), Snap(c.y0, pixel, false), Snap(c.x1, pixel, true), Snap(c.y1, pixel, true)});
    ViewAtInnerOrigin(frame, pixel);
}

void FrRectSetOuterClipTransform(Frame* frame) {
    float pixel = FrameGetPixelSize();
    Ortho(LivingArea(frame));
    ViewAtInnerOrigin(frame, pixel);
}

void FrameSetProjection(FrameId frameId, float fov, float zFar, uint32_t flags) {
    Frame* frame = Get(frameId);
    ASSERT(fov > 0.0f);
    ASSERT(zFar > 0.0f);
    GrTransIdentity(0);
    Coord2f size = SizeOf(frame->rect.clip);
    // With an empty clip rectangle slot 0 stays at identity, as there is no aspect ratio to
    // compute.
    if (size.x <= 0 || size.y <= 0)
        return;
    if (flags)
        fov = GrTransConvertFov(fov, 1.3333334f, 0, flags);
    GrTransPerspectiveFov(0, fov, zFar, size.x / size.y, flags);
}

// Hit tests over the render cache's draw list, shared by mouse, touch and gamepad input:
// the first frame from the front, or the nearest one to a touch circle. A modal frame ends
// the walk, so nothing behind it is ever hit.
#include "Engine/Frame/FrFrame.h"

#include <cfloat>

namespace {

// Edges are compared inclusively, so two equal rectangles enclose each other.
bool Encloses(const FrameRect& outer, const FrameRect& inner) {
    return outer.x0 <= inner.x0 && outer.y0 <= inner.y0 && outer.x1 >= inner.x1 && outer.y1 >= inner.y1;
}

}  // namespace

// A frame qualifies when flagsOf returns every bit of mask, so a mask of 0 lets each frame
// through. A modal frame that fails the mask or the rectangle test still ends the walk. On a miss
// the result is null and *element is 0; element itself may be null.
Frame* FrHitTestDrawn(Coord2f point, uint32_t mask, FrInputFlagsProc flagsOf, uint32_t* element) {
    uint32_t count = 0;
    Frame* const* list = FrCacheGetDrawList(&count);
    Frame* hit = nullptr;
    uint32_t hitElement = 0;
    for (uint32_t i = count; i-- > 0;) {
        Frame* frame = list[i];
        if ((flagsOf(frame) & mask) == mask) {
            if (uint32_t e = FrRectHitTest(frame, point)) {
                hit = frame;
                hitElement = e;
                break;
            }
        }
        if (frame->styles & FRAME_STYLE_MODAL)
            break;
    }
    if (element)
        *element = hitElement;
    return hit;
}

Frame* FrHitTestDrawnCircle(Coord2f point, float radius, uint32_t mask, FrInputFlagsProc flagsOf,
                            uint32_t* element) {
    uint32_t count = 0;
    Frame* const* list = FrCacheGetDrawList(&count);
    Frame* best = nullptr;
    uint32_t bestElement = 0;
    float bestDistanceSq = FLT_MAX;
    for (uint32_t i = count; i-- > 0;) {
        Frame* frame = list[i];
        // Once something is hit, a frame drawn behind it that wholly surrounds it is passed over.
        // Otherwise a container lying nearer to the point would take the touch from the small
        // frame on top of it.
        bool skip = (flagsOf(frame) & mask) != mask ||
                    (best && frame->drawOrder < best->drawOrder && Encloses(frame->rect.outer, best->rect.outer));
        if (!skip) {
            float distanceSq = 100000;
            uint32_t e = FrRectHitTestCircle(frame, point, radius * radius, &distanceSq);
            // The comparison is strict, so of two frames at the same distance the one nearer the
            // front stays.
            if (e && distanceSq < bestDistanceSq) {
                best = frame;
                bestElement = e;
                bestDistanceSq = distanceSq;
            }
        }
        if (frame->styles & FRAME_STYLE_MODAL)
            break;
    }
    if (element)
        *element = bestElement;
    return best;
}

// The point must be in the same space as rect.inner, whose x0, y0 corner becomes the origin of the
// result.
Coord2f FrFrameToLocal(const Frame* frame, Coord2f point) {
    Coord2f local{point.x - frame->rect.inner.x0, point.y - frame->rect.inner.y0};
    if (frame->styles & FRAME_STYLE_NORMALIZED)
        return FrameLocalToNormalized(frame->msg.m_id, local);
    return local;
}

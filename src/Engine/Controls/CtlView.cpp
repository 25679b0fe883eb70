// The scrolling view: see CtlView.h. Scroll positions count from the page's top and left
// edges; frame y grows upward, so a larger vertical position lifts the page.
#include "Engine/Controls/CtlView.h"

#include "Base/Os/Assert.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Frame/FrFrame.h"

#include <cmath>
#include <cstring>

namespace {

// Keeps one page frame scrolled inside a container frame and makes its scroll bars on demand.
// CtlViewProc takes the frame's messages: a layout goes to Layout, which measures the page, adds
// or removes bars and hands them their ranges, while control messages go to ControlMsg or, when
// unknown there, to the page. The bars hold the scroll positions and the instance keeps no copy,
// so CtlViewSyncPage reads them back and shifts the container after a layout, a position
// notification or SetPos. The free functions at the end wrap the messages, so a caller needs only
// the frame id.
constexpr uint32_t CHILD_STYLES = 0x300;
constexpr uint32_t BAR_STYLES = FRAME_STYLE_RELAYOUT_PARENT;
constexpr float BAR_GAP = 4;
constexpr float FIT_TOLERANCE = 0.1f;

// Allocated in FRAME_MSG_CREATE, owned through the frame's param slot and deleted in
// FRAME_MSG_DESTROY. A scroll position is not part of it, so destroying a bar loses that bar's
// position.
struct CtlView {
    int32_t step = 32;
    FrameId frameId = 0;
    // Kept here because bars come and go; UpdateBar applies it to a bar at every layout.
    uint32_t scrollShown = 1;
    CtlWheelAccum wheel{};
    Coord2f pageSize{0, 0};  // as the last layout placed the page
};

// True when at least one of the given bits is set, so a mask of two styles asks for either of
// them.
bool Styled(FrameId frameId, uint32_t style) {
    return FrameTestStyles(frameId, style) != 0;
}

FrameId Container(FrameId view) {
    return FrameGetChild(view, CTL_VIEW_CHILD_PAGE);
}

// The page sits two levels down, as child 0 of the container; 0 means that the container or the
// page does not exist.
FrameId Page(FrameId view) {
    const FrameId container = Container(view);
    return container ? FrameGetChild(container, 0) : 0;
}

// Collects a bar's state through its messages. A bar id of 0 gives all zeros, so callers can pass
// the result of FrameGetChild without a check.
CtlScrollData ScrollData(FrameId bar) {
    CtlScrollData d{};
    if (!bar)
        return d;
    CtlScrollRange range{0, 0};
    CtlSendMsg88Out(&range, bar);
    d.pageSize = static_cast<int32_t>(CtlSendMsg86Get(bar));
    d.rangeMin = range.min;
    d.rangeMax = range.max;
    d.position = static_cast<int32_t>(CtlSendMsg87Get(bar));
    return d;
}

int32_t PosOf(FrameId bar) {
    return bar ? static_cast<int32_t>(CtlSendMsg87Get(bar)) : 0;
}

FrameId CreateChild(FrameId parent, int32_t code, const CtlViewPageDesc& desc) {
    return FrameCreate(parent, desc.styles | CHILD_STYLES, code, desc.frameProc, desc.createParam, nullptr);
}

// Shifts the container by the positions the bars hold now. Horizontal 30 and vertical 100 give the
// offset (-30, 100): the page moves left and up. An axis without a bar counts as 0, which brings
// the page back to its edge once its bar is gone.
void CtlViewSyncPage(FrameId view) {
    const FrameId container = Container(view);
    const float h = static_cast<float>(PosOf(FrameGetChild(view, CTL_VIEW_CHILD_SCROLL_H)));
    const float v = static_cast<float>(PosOf(FrameGetChild(view, CTL_VIEW_CHILD_SCROLL_V)));
    FrameSetScrollOffset(container, Coord2f{-h, v});
}

// Makes, shows or destroys one bar; its thickness, 0 when it is not there.
FrameId UpdateBar(CtlView* v, int32_t code, bool needed, FrameProc scrollClass) {
    FrameId bar = FrameGetChild(v->frameId, code);
    if (!needed) {
        if (bar)
            FrameDestroy(bar);
        return 0;
    }
    if (!bar) {
        const uint32_t styles = code == CTL_VIEW_CHILD_SCROLL_H ? BAR_STYLES | CTL_SCROLL_STYLE_HORIZONTAL : BAR_STYLES;
        // The child code is the bar's identity: Layout, SetPos and OnBarNotify all find or tell
        // apart the bars by it. The extra class is added only here, so a bar that already exists
        // keeps the class it was made with.
        bar = FrameCreate(v->frameId, styles, code, CtlScrollProc, nullptr, nullptr);
        if (scrollClass)
            FrameAddClass(bar, scrollClass, 0);
    }
    FrameShow(bar, v->scrollShown);
    // Returns the bar's id even when the bar is hidden, so Layout still measures and places a
    // hidden bar; only a bar that is not needed gives 0.
    return bar;
}

// A limit of 0 tells the page that it may be as large as it likes on that axis; otherwise it must
// work within the room, as wrapping text does with a fixed width.
Coord2f MeasurePage(FrameId page, Coord2f room, bool unlimitedWidth, bool unlimitedHeight) {
    Coord2f size{0, 0};
    FrameMeasure(&size, page, Coord2f{unlimitedWidth ? 0 : room.x, unlimitedHeight ? 0 : room.y});
    return size;
}

// Works in two passes. The page is first measured in the room without bars, which decides the
// bars; the bars and the header are then cut from the margins, and the page is measured again if
// that changed the room. Bars get their page size and range before the page is shifted. Without a
// page nothing is placed.
void Layout(CtlView* v, float width, float height) {
    const FrameId self = v->frameId;
    const FrameId page = Page(self);
    if (!page)
        return;
    const FrameId header = FrameGetChild(self, CTL_VIEW_CHILD_HEADER);
    const bool headerShown = header && FrameIsShown(header);
    const bool hAllowed = Styled(self, CTL_VIEW_STYLE_SCROLL_ON_BOTTOM | CTL_VIEW_STYLE_SCROLL_ON_TOP);
    const bool vAllowed = Styled(self, CTL_VIEW_STYLE_SCROLL_ON_LEFT | CTL_VIEW_STYLE_SCROLL_ON_RIGHT);
    const bool always = Styled(self, CTL_VIEW_STYLE_SCROLL_ALWAYS);

    float headerHeight = 0;
    if (headerShown) {
        Coord2f size{0, 0};
        FrameMeasure(&size, header, Coord2f{width, 0});
        headerHeight = size.y;
    }
    // Only the header's height is taken off here, to find the room for the first measurement;
    // margins start again from the full size below, because the bars are placed before the header.
    FrameRect margins{0, 0, width, height - headerHeight};
    ASSERTMSG(margins.x1 >= margins.x0 && margins.y1 >= margins.y0, "MathRectIsValid(rect)");
    const Coord2f room{margins.x1 - margins.x0, margins.y1 - margins.y0};
    Coord2f content = MeasurePage(page, room, hAllowed, vAllowed);

    margins = FrameRect{0, 0, width, height};
    CtlViewPageResized resized{};
    // The old state must be read before UpdateBar runs, since that may destroy a bar and its
    // position with it.
    resized.sizeBefore = v->pageSize;
    resized.scrollHBefore = ScrollData(FrameGetChild(self, CTL_VIEW_CHILD_SCROLL_H));
    resized.scrollVBefore = ScrollData(FrameGetChild(self, CTL_VIEW_CHILD_SCROLL_V));

    FrameProc scrollClass = nullptr;
    // Lets a class layered on the view supply a class for its bars. ControlMsg leaves the result
    // alone, so without such an answer the pointer stays null and the bars are plain.
    FrameSendMsg(self, CTL_VIEW_MSG_GET_SCROLL_CLASS, nullptr, &scrollClass);

    // Both bars are judged against the room before either takes space. With a room of 200, content
    // of 200.05 needs no bar and content of 200.2 gets one, so rounding noise in a measurement
    // does not bring up a bar.
    const FrameId vBar =
        UpdateBar(v, CTL_VIEW_CHILD_SCROLL_V, vAllowed && (always || content.y > room.y + FIT_TOLERANCE), scrollClass);
    if (vBar) {
        Coord2f size{0, 0};
        FrameMeasure(&size, vBar, Coord2f{0, margins.y1 - margins.y0});
        // The bar runs the full height, beside the header too. With a width of 200 and a bar 16
        // wide on the right, the bar starts at 184 and the margins end at 180; the clamp keeps
        // them from turning inside out in a very narrow view.
        const float full = margins.y1 - margins.y0;
        if (Styled(self, CTL_VIEW_STYLE_SCROLL_ON_LEFT)) {
            FrameSetRect(vBar, Coord2f{margins.x0, margins.y0}, Coord2f{size.x, full});
            margins.x0 = std::fmin(margins.x0 + size.x + BAR_GAP, margins.x1);
        } else {
            FrameSetRect(vBar, Coord2f{margins.x1 - size.x, margins.y0}, Coord2f{size.x, full});
            margins.x1 = std::fmax(margins.x1 - size.x - BAR_GAP, margins.x0);
        }
    }
    const FrameId hBar =
        UpdateBar(v, CTL_VIEW_CHILD_SCROLL_H, hAllowed && (always || content.x > room.x + FIT_TOLERANCE), scrollClass);
    if (hBar) {
        Coord2f size{0, 0};
        FrameMeasure(&size, hBar, Coord2f{margins.x1 - margins.x0, 0});
        // Placed after the vertical bar, so it spans only the width that bar left and the two do
        // not overlap in the corner.
        const float across = margins.x1 - margins.x0;
        if (Styled(self, CTL_VIEW_STYLE_SCROLL_ON_BOTTOM)) {
            FrameSetRect(hBar, Coord2f{margins.x0, margins.y0}, Coord2f{across, size.y});
            margins.y0 = std::fmin(margins.y0 + size.y + BAR_GAP, margins.y1);
        } else {
            FrameSetRect(hBar, Coord2f{margins.x0, margins.y1 - size.y}, Coord2f{across, size.y});
            margins.y1 = std::fmax(margins.y1 - size.y - BAR_GAP, margins.y0);
        }
    }
    // The header comes after the bars, so it lies below a bar at the top and is only as wide as
    // the page area.
    if (headerShown) {
        FrameSetRect(header, Coord2f{margins.x0, margins.y1 - headerHeight}, Coord2f{margins.x1 - margins.x0, headerHeight});
        margins.y1 -= headerHeight;
    }
    // If no bar was placed, this equals the room of the first pass and that measurement stands.
    // Otherwise the page is measured again, now unlimited only along an axis that has a bar: text
    // beside a new vertical bar wraps to the narrower width.
    const Coord2f left{margins.x1 - margins.x0, margins.y1 - margins.y0};
    if (left.x != room.x || left.y != room.y)
        content = MeasurePage(page, left, hBar != 0, vBar != 0);

    if (vBar) {
        CtlSendMsg91Arg(vBar, static_cast<uintptr_t>(std::lround(left.y)));
        // Rounded up so that the last fraction of the page can be reached: a height of 500.3 gives
        // the range 0 to 501. CTL_VIEW_MSG_SCROLL_TO_RECT relies on this maximum as the page's
        // height.
        CtlScrollRange range{0, static_cast<int32_t>(std::ceil(content.y))};
        CtlSendMsg93Arg(vBar, reinterpret_cast<uintptr_t>(&range));
    }
    if (hBar) {
        CtlSendMsg91Arg(hBar, static_cast<uintptr_t>(std::lround(left.x)));
        CtlScrollRange range{0, static_cast<int32_t>(std::ceil(content.x))};
        CtlSendMsg93Arg(hBar, reinterpret_cast<uintptr_t>(&range));
    }
    FrameSetRect(Container(self), Coord2f{margins.x0, margins.y0}, left);
    const float x = Styled(self, CTL_VIEW_STYLE_PAGE_RIGHT) && left.x > content.x ? left.x - content.x : 0;
    // Since y grows upward, the difference aligns the page's top with the container's top. A page
    // 500 high in 200 of room sits at -300, and a vertical position of 300 lifts it until its
    // bottom shows. Bottom alignment applies only to a page that is shorter than the room.
    const float y = Styled(self, CTL_VIEW_STYLE_PAGE_BOTTOM) && left.y > content.y ? 0 : left.y - content.y;
    FrameSetRect(page, Coord2f{x, y}, content);
    v->pageSize = content;
    // Has to follow the new ranges and the placing of the page, because the positions are read
    // from the bars as they stand now.
    CtlViewSyncPage(self);

    // Existence is not enough here: a bar hidden through CTL_VIEW_MSG_SHOW_SCROLL still takes
    // space, but the view then gives up the wheel.
    const bool barShown = (vBar && FrameIsShown(vBar)) || (hBar && FrameIsShown(hBar));
    FrameSetMouseFlags(self, barShown ? FRAME_MOUSE_WHEEL : 0, barShown ? 0 : FRAME_MOUSE_WHEEL);

    // Told only when the page's own size changed, not when just the view's did. A bar that is gone
    // reports zeros in the new state.
    if (content.x != resized.sizeBefore.x || content.y != resized.sizeBefore.y) {
        resized.sizeAfter = content;
        resized.scrollHAfter = ScrollData(hBar);
        resized.scrollVAfter = ScrollData(vBar);
        FrameNotifyParent(self, CTL_VIEW_NOTIFY_PAGE_RESIZED, &resized, nullptr);
    }
}

// Turns a bar's line and page requests into a relative move sent back to that bar. Only the
// position notification shifts the page from here.
void OnBarNotify(CtlView* v, FrameId bar, const FrameNotifyMsg& n) {
    const int32_t page = static_cast<int32_t>(CtlSendMsg86Get(bar));
    int32_t by = 0;
    switch (n.notifyId) {
        case CTL_SCROLL_NOTIFY_LINE_DOWN: by = v->step; break;
        case CTL_SCROLL_NOTIFY_LINE_UP: by = -v->step; break;
        // A page move keeps one step of the old content in sight: a page size of 200 with a step
        // of 32 moves by 168.
        case CTL_SCROLL_NOTIFY_PAGE_DOWN: by = page - v->step; break;
        case CTL_SCROLL_NOTIFY_PAGE_UP: by = v->step - page; break;
        case CTL_SCROLL_NOTIFY_POSITION:
            // The notification's data is the position itself, not a pointer to it. It is stored in
            // the bar first, because CtlViewSyncPage reads it from there.
            CtlSendMsg92Arg(bar, reinterpret_cast<uintptr_t>(n.data));
            CtlViewSyncPage(v->frameId);
            return;
        default: return;
    }
    CtlSendMsg89Arg(bar, static_cast<uintptr_t>(static_cast<intptr_t>(by)));
}

// Does nothing without a bar on that axis, and the request is not remembered for a bar made later.
// The cast to int32_t undoes the widening done by the senders, so negative values compare
// correctly.
void SetPos(FrameId view, int32_t code, uintptr_t pos) {
    const FrameId bar = FrameGetChild(view, code);
    if (!bar || PosOf(bar) == static_cast<int32_t>(pos))
        return;
    CtlSendMsg92Arg(bar, pos);
    CtlViewSyncPage(view);
}

void AnswerScroll(FrameId bar, void* result) {
    ASSERTMSG(result, "scrollData");
    *static_cast<CtlScrollData*>(result) = ScrollData(bar);
}

void AnswerId(FrameId id, void* result, const char* name) {
    ASSERTMSG(result, name);
    *static_cast<FrameId*>(result) = id;
}

// Handles a control message of the view; false for one that goes to the page.
bool ControlMsg(CtlView* v, uint32_t msgId, void* data, void* result) {
    const FrameId self = v->frameId;
    switch (msgId) {
        case CTL_VIEW_MSG_SHOW_HEADER: {
            const FrameId header = FrameGetChild(self, CTL_VIEW_CHILD_HEADER);
            ASSERTMSG(header, "headerId");
            FrameShow(header, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
            // Layout checks whether the header is shown and gives a hidden one no height, so the
            // page area has to be worked out again.
            FrameInvalidateLayout(self);
            return true;
        }
        case CTL_VIEW_MSG_SET_SCROLL_POS_V: SetPos(self, CTL_VIEW_CHILD_SCROLL_V, reinterpret_cast<uintptr_t>(data)); return true;
        case CTL_VIEW_MSG_SET_SCROLL_POS_H: SetPos(self, CTL_VIEW_CHILD_SCROLL_H, reinterpret_cast<uintptr_t>(data)); return true;
        case CTL_VIEW_MSG_SET_PAGE: {
            const FrameId container = Container(self);
            // The old page must go first, as the new one takes the same child code 0 that Page
            // looks up. Unlike the create parameter, the descriptor must not be null here.
            FrameDestroyChildren(container);
            // Forgets the old page's size, so the next layout reports a new page of any nonzero
            // size as resized, even if it is as large as the old one.
            v->pageSize = Coord2f{0, 0};
            CreateChild(container, 0, *static_cast<const CtlViewPageDesc*>(data));
            return true;
        }
        case CTL_VIEW_MSG_SET_SCROLL_STEP: v->step = static_cast<int32_t>(reinterpret_cast<intptr_t>(data)); return true;
        case CTL_VIEW_MSG_SET_HEADER:
            if (const FrameId old = FrameGetChild(self, CTL_VIEW_CHILD_HEADER))
                FrameDestroy(old);
            CreateChild(self, CTL_VIEW_CHILD_HEADER, *static_cast<const CtlViewPageDesc*>(data));
            return true;
        case CTL_VIEW_MSG_SCROLL_TO_RECT: {
            const auto& r = *static_cast<const FrameRect*>(data);
            ASSERTMSG(r.x1 >= r.x0 && r.y1 >= r.y0, "MathRectIsValid(data)");
            if (const FrameId h = FrameGetChild(self, CTL_VIEW_CHILD_SCROLL_H)) {
                CtlScrollRange range{static_cast<int32_t>(std::floor(r.x0)), static_cast<int32_t>(std::ceil(r.x1))};
                CtlSendMsg90Arg(h, reinterpret_cast<uintptr_t>(&range));
            }
            if (const FrameId vBar = FrameGetChild(self, CTL_VIEW_CHILD_SCROLL_V)) {
                // Rectangles count up from the page's bottom while positions count down from its
                // top, so the vertical range is mirrored. With a maximum of 500, y from 100 to 150
                // becomes the range 350 to 400. Rounding goes outward at both ends to cover partly
                // touched units.
                const int32_t max = ScrollData(vBar).rangeMax;
                CtlScrollRange range{max - static_cast<int32_t>(std::ceil(r.y1)), max - static_cast<int32_t>(std::floor(r.y0))};
                CtlSendMsg90Arg(vBar, reinterpret_cast<uintptr_t>(&range));
            }
            return true;
        }
        case CTL_VIEW_MSG_SHOW_SCROLL:
            v->scrollShown = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
            FrameInvalidateLayout(self);
            return true;
        case CTL_VIEW_MSG_GET_SCROLL_V: AnswerScroll(FrameGetChild(self, CTL_VIEW_CHILD_SCROLL_V), result); return true;
        case CTL_VIEW_MSG_GET_SCROLL_H: AnswerScroll(FrameGetChild(self, CTL_VIEW_CHILD_SCROLL_H), result); return true;
        case CTL_VIEW_MSG_GET_PAGE: AnswerId(Page(self), result, "pageId"); return true;
        case CTL_VIEW_MSG_GET_HEADER: AnswerId(FrameGetChild(self, CTL_VIEW_CHILD_HEADER), result, "headerId"); return true;
        // Counted as handled without an answer, so that this self-message is not passed on to the
        // page.
        case CTL_VIEW_MSG_GET_SCROLL_CLASS: return true;
        default: return false;
    }
}

}  // namespace

// First hop of the page's notifications: page to container, container to view, and from there to
// the view's parent. Ids below FRAME_NOTIFY_EX stop here and reach only the base class.
uintptr_t CtlViewPageFrameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.notifyId >= FRAME_NOTIFY_EX)
            FrameNotifyParent(hdr->frameId, n.notifyId, n.data, n.result);
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t CtlViewProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!(Styled(self, CTL_VIEW_STYLE_SCROLL_ON_LEFT) && Styled(self, CTL_VIEW_STYLE_SCROLL_ON_RIGHT)),
                      "!(FrameTestStyles(m_frame, CTL_VIEW_STYLE_SCROLL_ON_LEFT) && FrameTestStyles(m_frame, "
                      "CTL_VIEW_STYLE_SCROLL_ON_RIGHT))");
            ASSERTMSG(!(Styled(self, CTL_VIEW_STYLE_SCROLL_ON_BOTTOM) && Styled(self, CTL_VIEW_STYLE_SCROLL_ON_TOP)),
                      "!(FrameTestStyles(m_frame, CTL_VIEW_STYLE_SCROLL_ON_BOTTOM) && FrameTestStyles(m_frame, "
                      "CTL_VIEW_STYLE_SCROLL_ON_TOP))");
            // The slot must still be empty, or the instance already stored there would be lost.
            ASSERTMSG(!*hdr->param, "!*hdr.param");
            auto* v = new CtlView;
            v->frameId = self;
            CtlWheelAccumInit(&v->wheel, 120, CTL_WHEEL_RESET_ON_TURN);
            *hdr->param = v;
            const FrameId container = FrameCreate(self, CHILD_STYLES, CTL_VIEW_CHILD_PAGE, CtlViewPageFrameProc, nullptr, nullptr);
            FrameSetScrollOffset(container, Coord2f{0, 0});
            FrameSetMouseFlags(container, 0, 0xFFFFFFFF);
            // Data points to the create parameter, hence the double pointer. With a null
            // descriptor the view starts empty, and the container waits for CTL_VIEW_MSG_SET_PAGE.
            if (const auto* desc = *static_cast<const CtlViewPageDesc* const*>(data))
                CreateChild(container, 0, *desc);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete static_cast<CtlView*>(CtlInstanceGet(hdr));
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_LAYOUT: {
            const auto& l = *static_cast<const FrameLayoutMsg*>(data);
            Layout(CtlInstanceGet<CtlView>(hdr), l.width, l.height);
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto& m = *static_cast<const FrameMeasureMsg*>(data);
            // Asks for the page's size, capped by what was offered, so a long page does not make
            // the view grow past its limit. Without a page the base class decides.
            if (const FrameId page = Page(self)) {
                Coord2f size{0, 0};
                FrameMeasure(&size, page, Coord2f{m.width, m.height});
                *m.size = Coord2f{std::fmin(size.x, m.width), std::fmin(size.y, m.height)};
                return 0;
            }
            break;
        }
        case FRAME_MSG_MOUSE_WHEEL: {
            auto* v = CtlInstanceGet<CtlView>(hdr);
            float delta = 0;
            // The message data is the float itself, read by copying its bytes.
            std::memcpy(&delta, data, sizeof delta);
            const float notches = CtlWheelAccumAdd(&v->wheel, delta);
            // The vertical bar takes the wheel when there is one, the horizontal bar only in its
            // absence. Only the sign of the notches counts, and a positive one moves toward
            // smaller positions, that is, toward the top or left.
            FrameId bar = FrameGetChild(self, CTL_VIEW_CHILD_SCROLL_V);
            if (!bar)
                bar = FrameGetChild(self, CTL_VIEW_CHILD_SCROLL_H);
            if (notches != 0 && bar)
                CtlSendMsg89Arg(bar, static_cast<uintptr_t>(static_cast<intptr_t>(notches > 0 ? -v->step : v->step)));
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            if (n.notifyId < FRAME_NOTIFY_EX)
                break;
            // The container stands for the page here, since it has already raised the page's
            // notification as its own. The header's notifications are not passed on.
            if (n.childCode == CTL_VIEW_CHILD_PAGE)
                FrameNotifyParent(self, n.notifyId, n.data, n.result);
            else if (n.childCode == CTL_VIEW_CHILD_SCROLL_H || n.childCode == CTL_VIEW_CHILD_SCROLL_V)
                OnBarNotify(CtlInstanceGet<CtlView>(hdr), n.frameId, n);
            break;
        }
        default:
            // The param checks keep control messages away from ControlMsg while no instance
            // exists, before creation and after destruction. A message the page takes returns the
            // page's own result and skips the base class.
            if (hdr->msgId >= FRAME_MSG_EX && hdr->param && *hdr->param &&
                !ControlMsg(CtlInstanceGet<CtlView>(hdr), hdr->msgId, data, result)) {
                if (const FrameId page = Page(self))
                    return FrameSendMsg(page, hdr->msgId, data, result);
            }
            break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// The id starts at 0, so that is also the answer when nothing handles the message.
FrameId CtlViewGetHeader(FrameId frameId) {
    FrameId id = 0;
    FrameSendMsg(frameId, CTL_VIEW_MSG_GET_HEADER, nullptr, &id);
    return id;
}

FrameId CtlViewGetPage(FrameId frameId) {
    FrameId id = 0;
    FrameSendMsg(frameId, CTL_VIEW_MSG_GET_PAGE, nullptr, &id);
    return id;
}

// The caller provides the structure, which must not be null; it is filled with zeros while there
// is no horizontal bar.
void CtlViewGetScrollH(FrameId frameId, CtlScrollData* data) {
    FrameSendMsg(frameId, CTL_VIEW_MSG_GET_SCROLL_H, nullptr, data);
}

void CtlViewGetScrollV(FrameId frameId, CtlScrollData* data) {
    FrameSendMsg(frameId, CTL_VIEW_MSG_GET_SCROLL_V, nullptr, data);
}

// The descriptor lives on the stack, which is enough because ControlMsg creates the header from it
// before the send returns. An existing header is replaced.
void CtlViewSetHeader(FrameId frameId, uint32_t styles, FrameProc frameProc, void* createParam) {
    CtlViewPageDesc desc{styles, frameProc, createParam};
    FrameSendMsg(frameId, CTL_VIEW_MSG_SET_HEADER, &desc, nullptr);
}

void CtlViewSetPage(FrameId frameId, uint32_t styles, FrameProc frameProc, void* createParam) {
    CtlViewPageDesc desc{styles, frameProc, createParam};
    FrameSendMsg(frameId, CTL_VIEW_MSG_SET_PAGE, &desc, nullptr);
}

// Widened through intptr_t so that a negative number keeps its sign on the way through the
// pointer-sized argument.
void CtlViewSetScrollPosH(FrameId frameId, int32_t position) {
    CtlSendMsgArg(frameId, CTL_VIEW_MSG_SET_SCROLL_POS_H, static_cast<uintptr_t>(static_cast<intptr_t>(position)));
}

void CtlViewSetScrollPosV(FrameId frameId, int32_t position) {
    CtlSendMsgArg(frameId, CTL_VIEW_MSG_SET_SCROLL_POS_V, static_cast<uintptr_t>(static_cast<intptr_t>(position)));
}

void CtlViewSetScrollStep(FrameId frameId, int32_t step) {
    CtlSendMsgArg(frameId, CTL_VIEW_MSG_SET_SCROLL_STEP, static_cast<uintptr_t>(static_cast<intptr_t>(step)));
}

void CtlViewShowHeader(FrameId frameId, uint32_t show) {
    CtlSendMsgArg(frameId, CTL_VIEW_MSG_SHOW_HEADER, show);
}

// The flag lasts: it also applies to bars that later layouts create.
void CtlViewShowScroll(FrameId frameId, uint32_t show) {
    CtlSendMsgArg(frameId, CTL_VIEW_MSG_SHOW_SCROLL, show);
}

// The const is cast away only to fit the message's data pointer; the handler reads the rectangle
// and does not change it.
void CtlViewScrollToRect(FrameId frameId, const FrameRect& rect) {
    FrameSendMsg(frameId, CTL_VIEW_MSG_SCROLL_TO_RECT, const_cast<FrameRect*>(&rect), nullptr);
}

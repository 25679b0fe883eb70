// Tabbed pages: see CtlPage.h.
#include "Engine/Controls/CtlPage.h"

#include "Base/Os/Assert.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Shows one page frame at a time and keeps one button per page, tied together by child codes that
// are each other's complement. The instance holds only the current code and the codes in order
// added; frames are looked up by code on each use, so most steps skip a child that is gone. Adding
// a page builds both frames and selects the first one silently, while a tab click returns as a
// child notification and ends in the same Select. Layout and Measure first settle whether the
// strip is hidden, then ask for metrics with that answer.
struct CtlPage {
    FrameId frameId = 0;
    int32_t current = -1;
    std::vector<int32_t> pages;  // page codes in the order added: the tabs' order in the strip
};

// The code travels inside the pointer value, and going through intptr_t keeps its sign, so a tab
// code of -1 arrives as -1.
int32_t CodeOf(const void* data) {
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
}

void Answer(void* result, const char* name, uintptr_t value) {
    ASSERTMSG(result, name);
    *static_cast<uintptr_t*>(result) = value;
}

// Codes are never taken out of pages, so its size would overcount; only codes whose tab frame
// still exists are counted.
uint32_t TabCount(const CtlPage* p) {
    uint32_t n = 0;
    for (int32_t code : p->pages)
        n += FrameGetChild(p->frameId, ~code) != 0;
    return n;
}

bool StripHidden(const CtlPage* p) {
    return FrameTestStyles(p->frameId, CTL_PAGE_STYLE_AUTO_HIDE_TABS) && TabCount(p) < 2;
}

CtlPageMetrics Metrics(const CtlPage* p, bool hidden) {
    CtlPageMetrics m{};
    // The frame asks itself by message, so a class added over this one can answer before the
    // default in CtlPageProc. Nothing is cached, and the answer may differ between a hidden and a
    // shown strip.
    FrameSendMsg(p->frameId, CTL_PAGE_MSG_GET_METRICS, reinterpret_cast<void*>(uintptr_t{hidden}), &m);
    return m;
}

void AddExtraClass(FrameId frameId, FrameProc proc) {
    // The user data of pages and tabs is taken up by the class slot; 0 means no extra class, which
    // is what ReplaceExtraClass tests.
    FrameSetUserData(frameId, proc ? FrameAddClass(frameId, proc, CLASS_FLAG_DISPATCHABLE) : 0);
}

// Puts the class of the current metrics in the slot a frame's earlier class took.
void ReplaceExtraClass(FrameId frameId, FrameProc proc) {
    // A taken slot is overwritten in place, so classes do not pile up, and a frame without one
    // gets its first. A null class with a slot taken leaves the earlier class where it is.
    const uint32_t slot = FrameGetUserData(frameId);
    if (slot && proc)
        FrameSetClass(frameId, slot, proc, CLASS_FLAG_DISPATCHABLE);
    else if (!slot)
        AddExtraClass(frameId, proc);
}

void Select(CtlPage* p, int32_t code, bool notify) {
    const FrameId self = p->frameId;
    // Choosing the current page again does nothing, so clicking the selected tab sends no second
    // notification.
    if (code == p->current)
        return;
    // current is -1 until the first selection, when there is nothing to put away. Unselected tabs
    // rest at depth -1, the value AddPage gives them, and the selected one is raised to 1.
    if (p->current >= 0) {
        if (FrameId page = FrameGetChild(self, p->current))
            FrameShow(page, 0);
        if (FrameId tab = FrameGetChild(self, ~p->current)) {
            CtlSendMsg85Arg(tab, 0);
            FrameSetDepth(tab, -1);
        }
    }
    p->current = code;
    FrameId page = FrameGetChild(self, code);
    ASSERTMSG(page, "itemFrame");
    FrameShow(page, 1);
    if (FrameId tab = FrameGetChild(self, ~code)) {
        CtlSendMsg85Arg(tab, 1);
        FrameSetDepth(tab, 1);
    }
    FrameInvalidate(self);
    FrameInvalidateLayout(self);
    // Under the fit styles Measure answers with the current page's size, so a switch can change
    // the size of the whole control and the layout is updated here as well as invalidated.
    if (FrameTestStyles(self, CTL_PAGE_STYLE_FIT_PAGE_HEIGHT | CTL_PAGE_STYLE_FIT_PAGE_WIDTH))
        FrameUpdateLayout(self);
    FrameActivatePopup(page);
    // Sent last, when page, tab and current agree, because the parent may act on this frame from
    // its handler. Only tab clicks ask for it; CTL_PAGE_MSG_SELECT_PAGE and the first page do not.
    if (notify)
        FrameNotifyParent(self, CTL_PAGE_NOTIFY_SELECTED, reinterpret_cast<void*>(static_cast<intptr_t>(code)),
                          nullptr);
}

FrameId AddPage(CtlPage* p, const CtlPageItem& item) {
    const FrameId self = p->frameId;
    ASSERTMSG(!IsBtnCode(item.code), "!IsBtnCode(item.code)");
    // Must be read before the two FrameCreate calls below, which give the frame children.
    const bool first = FrameGetRelative(self, FRAME_RELATION_CHILD_FIRST, 0) == 0;
    FrameId page = FrameCreate(self, item.styles | 0x200, item.code, item.frameProc, item.createParam, nullptr);
    FrameShow(page, 0);
    // The complement maps page 0 to tab -1 and page 3 to tab -4, so the two ranges cannot collide.
    FrameId tab = FrameCreate(self, CTL_BTN_STYLE_CLICK_ON_DOWN | 0x100, ~item.code, CtlBtnProc,
                              const_cast<char16_t*>(item.title), nullptr);
    FrameSetDepth(tab, -1);
    // The code has to be in the list before StripHidden runs: with auto-hide, the second page must
    // already count for the metrics to be those of a shown strip.
    p->pages.push_back(item.code);
    const CtlPageMetrics m = Metrics(p, StripHidden(p));
    AddExtraClass(tab, m.tabProc);
    AddExtraClass(page, m.pageProc);
    const bool autoHide = FrameTestStyles(self, CTL_PAGE_STYLE_AUTO_HIDE_TABS);
    if (first) {
        Select(p, item.code, false);
        if (autoHide)
            FrameShow(tab, 0);
    } else if (autoHide) {
        // The first page and tab got their classes while the strip was hidden. Now that it shows,
        // earlier frames take the classes of the current metrics and their tabs appear; the new
        // pair already has them.
        for (int32_t code : p->pages) {
            if (code == item.code)
                continue;
            if (FrameId earlierPage = FrameGetChild(self, code))
                ReplaceExtraClass(earlierPage, m.pageProc);
            if (FrameId earlierTab = FrameGetChild(self, ~code)) {
                ReplaceExtraClass(earlierTab, m.tabProc);
                FrameShow(earlierTab, 1);
            }
        }
    }
    FrameInvalidate(self);
    FrameInvalidateLayout(self);
    return page;
}

std::vector<FrameId> ShownTabs(const CtlPage* p) {
    std::vector<FrameId> tabs;
    for (int32_t code : p->pages)
        if (FrameId tab = FrameGetChild(p->frameId, ~code); tab && FrameIsShown(tab))
            tabs.push_back(tab);
    return tabs;
}

// The widest a tab may be so that the shown tabs fit: cut from the widest down, or an even
// share once the next width is below it.
float TabCap(const std::vector<FrameId>& tabs, const std::vector<float>& widths, float available, float gap) {
    // With 200 available, no gap and widths 120, 80 and 60, the total is 260. The cap drops to
    // 120, then to 80, where the total is still 220. The next width, 60, is below the even share
    // of 66.7, so the share is returned: the two wide tabs are cut to it and the third keeps its
    // 60.
    float cap = std::numeric_limits<float>::infinity();
    for (;;) {
        float total = 0, largestBelow = 0;
        for (float w : widths) {
            total += gap + std::min(w, cap);
            if (w < cap)
                largestBelow = std::max(largestBelow, w);
        }
        if (available >= total)
            return cap;
        const float share = available / static_cast<float>(tabs.size());
        if (!tabs.empty() && largestBelow < share)
            return share;
        cap = largestBelow;
    }
}

void Layout(CtlPage* p, float w, float h) {
    const FrameId self = p->frameId;
    const bool hidden = StripHidden(p);
    const CtlPageMetrics m = Metrics(p, hidden);
    float pageHeight = h;
    if (!hidden) {
        std::vector<FrameId> tabs = ShownTabs(p);
        std::vector<float> widths;
        for (FrameId tab : tabs) {
            Coord2f size{};
            FrameMeasure(&size, tab, Coord2f{0, 0});
            widths.push_back(size.x);
        }
        const bool wrap = FrameTestStyles(self, CTL_PAGE_STYLE_WRAP_TABS);
        // Wrapping tabs keep their measured width and move to another row instead of being
        // narrowed. The clamp covers a strip start beyond the frame's width.
        const float cap = wrap ? std::numeric_limits<float>::infinity()
                               : TabCap(tabs, widths, std::max(w - m.stripStart, 0.0f), m.tabGap);
        // y grows upwards: the first row touches the top edge and each further row lies one
        // tabHeight lower.
        float x = m.stripStart, y = h - m.tabHeight;
        for (size_t i = 0; i < tabs.size(); ++i) {
            // The minimum width wins over the cap.
            const float width = std::max(m.minTabWidth, std::min(widths[i], cap));
            // The gap after a tab counts as part of what must fit: at width 100 with gap 1, a
            // second tab of 50 would need 51 + 50 + 1 = 102 and starts a new row.
            if (wrap && w < x + width + m.tabGap) {
                x = m.stripStart;
                y -= m.tabHeight;
            }
            FrameSetRect(tabs[i], Coord2f{x, y}, Coord2f{width, m.tabHeight});
            x += width + m.tabGap;
        }
        // The pages get what is left below the lowest row. At height 300 with two rows of 20, y
        // ends at 260, less stripGap; the clamp keeps a very low frame from giving a negative
        // height.
        pageHeight = std::max(y - m.stripGap, 0.0f);
    }
    for (int32_t code : p->pages)
        if (FrameId page = FrameGetChild(self, code)) {
            FrameSetRect(page, Coord2f{0, 0}, Coord2f{w, pageHeight});
            if (FrameTestStyles(self, CTL_PAGE_STYLE_WRAP_TABS))
                FrameUpdateLayout(self);
        }
}

Coord2f Measure(CtlPage* p, const FrameMeasureMsg& msg) {
    const FrameId self = p->frameId;
    // The answer starts as the largest width and height over all pages, hidden ones included, so
    // switching pages does not change it. Each fit style then replaces one axis by the current
    // page's size, which stays zero when there is no current page.
    Coord2f answer{}, current{};
    for (int32_t code : p->pages)
        if (FrameId page = FrameGetChild(self, code)) {
            Coord2f size{};
            FrameMeasure(&size, page, Coord2f{msg.width, msg.height});
            answer.x = std::max(answer.x, size.x);
            answer.y = std::max(answer.y, size.y);
            if (code == p->current)
                current = size;
        }
    if (FrameTestStyles(self, CTL_PAGE_STYLE_FIT_PAGE_HEIGHT))
        answer.y = current.y;
    if (FrameTestStyles(self, CTL_PAGE_STYLE_FIT_PAGE_WIDTH))
        answer.x = current.x;
    const bool hidden = StripHidden(p);
    const CtlPageMetrics m = Metrics(p, hidden);
    if (FrameTestStyles(self, CTL_PAGE_STYLE_WRAP_TABS)) {
        // Rows can only be counted from the rectangles an earlier layout gave the tabs. Row
        // bottoms at 280 and 260 with tabs 20 high make (280 - 260) / 20 = 1 extra row; the first
        // row is added separately below. Without shown tabs tallest stays 0, and the infinities
        // are not used.
        float lowest = std::numeric_limits<float>::infinity(), highest = -lowest, tallest = 0;
        for (FrameId tab : ShownTabs(p)) {
            FrameRect r;
            FrameGetOuterRect(tab, &r);
            lowest = std::min(lowest, std::floor(r.y0));
            highest = std::max(highest, std::floor(r.y0));
            tallest = std::max(tallest, std::floor(r.y1 - r.y0));
        }
        if (tallest >= 1 && highest > lowest)
            answer.y += m.tabHeight * static_cast<float>(static_cast<uint32_t>((highest - lowest) / tallest));
    }
    if (!hidden)
        answer.y += m.tabHeight;
    return answer;
}

}  // namespace

uintptr_t CtlPageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc;
            return 0;
        case FRAME_MSG_CREATE: {
            auto* p = new CtlPage;
            // Filled in before the base class runs, so messages it sends during creation find a
            // complete instance.
            p->frameId = self;
            *hdr->param = p;
            return FrameCallBaseProc(hdr, data, result);
        }
        case FRAME_MSG_DESTROY:
            // The slot is cleared after the delete, so messages arriving while the base class
            // finishes take the branch below that needs no instance.
            delete CtlInstanceGet<CtlPage>(hdr);
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        default: break;
    }
    if (!hdr->param || !*hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    auto* p = CtlInstanceGet<CtlPage>(hdr);
    switch (hdr->msgId) {
        case CTL_PAGE_MSG_ADD_PAGE: {
            FrameId page = AddPage(p, *static_cast<const CtlPageItem*>(data));
            if (result)
                *static_cast<FrameId*>(result) = page;
            return 0;
        }
        // Only the tab is enabled or disabled. The page stays as it is, even when current, and
        // CTL_PAGE_MSG_SELECT_PAGE still reaches it.
        case CTL_PAGE_MSG_DISABLE_PAGE:
        case CTL_PAGE_MSG_ENABLE_PAGE: {
            const int32_t code = CodeOf(data);
            ASSERTMSG(!IsBtnCode(code), "!IsBtnCode(pageCode)");
            if (FrameId tab = FrameGetChild(self, ~code))
                FrameEnable(tab, hdr->msgId == CTL_PAGE_MSG_ENABLE_PAGE);
            return 0;
        }
        case CTL_PAGE_MSG_GET_PAGE:
            // Widened with its sign, so "no page yet" reads back as -1 when cast to a signed type.
            Answer(result, "code", static_cast<uintptr_t>(static_cast<intptr_t>(p->current)));
            return 0;
        case CTL_PAGE_MSG_GET_PAGE_FRAME: {
            const int32_t code = CodeOf(data);
            ASSERTMSG(!IsBtnCode(code), "!IsBtnCode(pageCode)");
            Answer(result, "itemFrame", FrameGetChild(self, code));
            return 0;
        }
        case CTL_PAGE_MSG_GET_BUTTON_PAGE: {
            const int32_t code = CodeOf(data);
            ASSERTMSG(IsBtnCode(code), "IsBtnCode(btnCode)");
            // The complement undoes itself: tab -4 gives page 3.
            Answer(result, "pageCode", static_cast<uintptr_t>(static_cast<intptr_t>(~code)));
            return 0;
        }
        case CTL_PAGE_MSG_IS_PAGE_ENABLED: {
            const int32_t code = CodeOf(data);
            ASSERTMSG(result, "isEnabled");
            ASSERTMSG(!IsBtnCode(code), "!IsBtnCode(pageCode)");
            const FrameId tab = FrameGetChild(self, ~code);
            ASSERTMSG(tab, "btnFrame");
            Answer(result, "isEnabled", FrameIsEnabled(tab));
            return 0;
        }
        case CTL_PAGE_MSG_SELECT_PAGE: {
            const int32_t code = CodeOf(data);
            ASSERTMSG(!IsBtnCode(code), "!IsBtnCode(code)");
            Select(p, code, false);
            return 0;
        }
        case CTL_PAGE_MSG_GET_METRICS:
            *static_cast<CtlPageMetrics*>(result) = CtlPageMetrics{nullptr, nullptr, 0, 1.0f, 0, 20.0f, 0};
            return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            // The sign of the child's code tells pages from tabs. A page's notification goes up
            // wrapped together with its code, while a tab's click becomes a selection that does
            // notify.
            if (!IsBtnCode(n.childCode)) {
                CtlPageNotify page{n.childCode, n.notifyId, reinterpret_cast<uintptr_t>(n.data)};
                FrameNotifyParent(self, CTL_PAGE_NOTIFY_PAGE, &page, nullptr);
            } else if (n.notifyId == CTL_BTN_NOTIFY_CLICKED) {
                Select(p, ~n.childCode, true);
            }
            // The parent's handler may have destroyed this frame, and the instance with it, so
            // neither p nor the base class may be used without this check.
            if (!FrameIsValid(self))
                return 0;
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& l = *static_cast<const FrameLayoutMsg*>(data);
            Layout(p, l.width, l.height);
            break;
        }
        case FRAME_MSG_MEASURE:
            *static_cast<const FrameMeasureMsg*>(data)->size = Measure(p, *static_cast<const FrameMeasureMsg*>(data));
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

FrameId CtlPageAddPage(FrameId frameId, const CtlPageItem& item) {
    // Stays 0 when no class answers the message.
    FrameId page = 0;
    FrameSendMsg(frameId, CTL_PAGE_MSG_ADD_PAGE, const_cast<CtlPageItem*>(&item), &page);
    return page;
}

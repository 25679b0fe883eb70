/*
 * Lets the player choose which HUD windows show and puts handles on them, working on the stored
 * window preferences. On creation the page asks the HUD for its entries by broadcast, keeps a copy
 * of each handled window's preference for a later revert, and creates the handles in the game
 * view. The check-box list is a frame procedure of its own that asks the HUD again and uses
 * preference ids as child codes. Page and list do not call each other to stay in step: both write
 * preferences and both listen for the broadcast that one has changed.
 */
#include "Ui/Dialog/DlgCustomize.h"

#include <algorithm>
#include <vector>

#include "Base/Os/Assert.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Pref/PrApi.h"
#include "Ui/Controls/UiCtlPlace.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Dialog/DlgOptControls.h"
#include "Ui/Game/GmView.h"
#include "Ui/UiOps.h"

namespace {

constexpr uint32_t BUTTON_STYLES = 0x40100, TEXT_STYLES = 0x100, VIEW_STYLES = 0x20000, CHECK_STYLES = 0x10300,
                   HANDLE_STYLES = 0x1;
constexpr uint32_t TEXT_LITERAL = 8, TEXT_DEFAULTS = 41930, TEXT_REVERT = 41982, TEXT_HINT = 758, TEXT_HINT2 = 760, TEXT_HEADER = 38704;
constexpr int32_t CHILD_HINT = 2, CHILD_HINT2 = 3;
constexpr float COLUMN_WIDTH = 210, BUTTON_WIDTH = 140;

// The child code finds the window in the game view and pref finds its stored preference. They are
// separate numbers, and a handle is given both.
struct Entry {
    int32_t childCode;
    uint32_t pref;
    PrefWindow opened;  // as it was when the page opened
};

struct Page {
    FrameId frameId;
    FrameId view;  // the game view, which holds the windows and their handles
    std::vector<Entry> entries;
};
// The one open layout page's windows, which its check-box list reads too.
Page* s_page;

Page* PageOf(const FrameMsgHdr* hdr) {
    auto* page = static_cast<Page*>(*hdr->param);
    ASSERTMSG(page, "ptr");
    return page;
}

// Starts zeroed, so an answer that fills in nothing reads as a window with no flags set.
PrefWindow WindowOf(uint32_t pref) {
    PrefWindow window{};
    UiGetOps()->prefWindow(pref, &window);
    return window;
}

// Both states are worked out anew from the stored preferences. If a window stood at B when the
// page opened and its default is A, defaults is enabled and revert is not; once it is back at A,
// the two swap.
void UpdateButtons(const Page& page) {
    bool moved = false, changed = false;
    for (const Entry& e : page.entries) {
        const PrefWindow now = WindowOf(e.pref);
        moved = moved || !PrefWindowEqual(now, PrefGetWindowDefault(e.pref));
        changed = changed || !PrefWindowEqual(now, e.opened);
    }
    FrameEnable(FrameGetChild(page.frameId, DLG_CUSTOMIZE_DEFAULTS), moved);
    FrameEnable(FrameGetChild(page.frameId, DLG_CUSTOMIZE_REVERT), changed);
}

void Create(FrameId self, Page& page) {
    // Zeroed so that, if nobody answers the broadcast, the count is 0 and the page simply has no
    // windows.
    GmViewCustomization reply{};
    FrameBroadcast(UI_MSG_HUD_GET_CUSTOMIZATION, nullptr, &reply);
    page.view = reply.view;
    for (auto [code, text] : {std::pair{DLG_CUSTOMIZE_DEFAULTS, TEXT_DEFAULTS}, {DLG_CUSTOMIZE_REVERT, TEXT_REVERT}})
        FrameCreate(self, BUTTON_STYLES, code, UiCtlBtnProc, const_cast<char16_t*>(TextEncodeId(text)), nullptr);
    DlgOptCreateLabel(self, CHILD_HINT, TEXT_STYLES, TEXT_HINT, nullptr);
    DlgOptCreateLabel(self, CHILD_HINT2, TEXT_STYLES, TEXT_HINT2, nullptr);
    DlgOptCreateLabel(self, DLG_CUSTOMIZE_HEADER, TEXT_STYLES, TEXT_HEADER, nullptr, true);
    for (uint32_t i = 0; i < reply.count; ++i) {
        const GmViewHudEntry& e = reply.entries[i];
        // Entries left out here get no handle, are not touched by defaults or revert and do not
        // count for the button states. The check-box list goes through the reply itself and may
        // still show them.
        if (!(e.flag & DLG_CUSTOMIZE_NO_HANDLE))
            page.entries.push_back({e.childCode, e.windowPref, WindowOf(e.windowPref)});
    }
    // Set before the list is created, because CheckListCreate makes no boxes while this is null.
    s_page = &page;
    // Static because the view is handed its address, which must not point into this call's stack.
    static const CtlViewPageDesc kList{0, DlgCustomizeListProc, nullptr};
    const FrameId list =
        FrameCreate(self, VIEW_STYLES, DLG_CUSTOMIZE_LIST, UiCtlViewProc, const_cast<CtlViewPageDesc*>(&kList), nullptr);
    // The list stands on the framed panel the game's other scroll views use.
    FrameAddClass(list, UiCtlPanelProc, 0);
    // The handles are children of the game view, not of this page, so their codes run on from
    // reply.term: with a term of 50 the third handle gets 52. They do not go away with the page,
    // which is why its destruction broadcasts a close.
    for (uint32_t i = 0; i < page.entries.size(); ++i) {
        const UiCtlPlaceParam param{page.entries[i].childCode, page.entries[i].pref};
        FrameCreate(page.view, HANDLE_STYLES, static_cast<int32_t>(reply.term + i), UiCtlPlaceProc,
                    const_cast<UiCtlPlaceParam*>(&param), nullptr);
    }
    // The copies were taken just now, so there is nothing to revert yet.
    FrameEnable(FrameGetChild(self, DLG_CUSTOMIZE_REVERT), false);
    const bool moved = std::any_of(page.entries.begin(), page.entries.end(),
                                   [](const Entry& e) { return !PrefIsWindowDefault(e.pref); });
    FrameEnable(FrameGetChild(self, DLG_CUSTOMIZE_DEFAULTS), moved);
    FrameRegisterBroadcast(self, UI_MSG_PREF_WINDOW_CHANGED);
}

void OnNotify(Page& page, const FrameNotifyMsg& notify) {
    if (notify.notifyId != CTL_BTN_NOTIFY_CLICKED)
        return;
    if (notify.childCode == DLG_CUSTOMIZE_DEFAULTS) {
        // The copies in opened are left alone, so revert still leads back to the state at opening
        // even after the defaults were applied.
        for (auto e = page.entries.rbegin(); e != page.entries.rend(); ++e)
            UiGetOps()->prefSetWindow(e->pref, PrefGetWindowDefault(e->pref));
        FrameEnable(FrameGetChild(page.frameId, DLG_CUSTOMIZE_DEFAULTS), false);
    } else if (notify.childCode == DLG_CUSTOMIZE_REVERT) {
        for (const Entry& e : page.entries)
            UiGetOps()->prefSetWindow(e.pref, e.opened);
        FrameEnable(FrameGetChild(page.frameId, DLG_CUSTOMIZE_REVERT), false);
    }
}

// The header at the top, half a text line below it the list at the left and, a text line
// apart, the two texts and the buttons in a right column of 210.
void Layout(const Page& page, const FrameLayoutMsg& layout) {
    // With no area yet there is nothing to share out, and the sizes below would come out negative.
    if (layout.width <= 0 || layout.height <= 0)
        return;
    const FrameId self = page.frameId;
    const float line = FrameGetFontHeight(self);
    auto preferred = [](FrameId frame) {
        Coord2f size{};
        FrameGetPreferredSize(&size, frame);
        return size;
    };
    const FrameId header = FrameGetChild(self, DLG_CUSTOMIZE_HEADER);
    const float headerHeight = preferred(header).y;
    float top = layout.height;
    FrameSetRect(header, Coord2f{0, top - headerHeight}, Coord2f{layout.width, headerHeight});
    // Here y runs upwards and top is the height still free. At a height of 400, a header of 20 and
    // a text line of 12, the header stands at 380 and the rest starts at 400 - 20 - 6 = 374.
    top -= headerHeight + line / 2;
    // The column takes at most half the page: a width of 600 gives it 210 starting at 390, a width
    // of 300 gives it 150.
    const float column = std::min(COLUMN_WIDTH, layout.width / 2);
    const float columnX = layout.width - column;
    float y = top;
    // Each child hangs below the one before: from 374 a text 30 high stands at 344, and the next
    // begins one line of 12 lower, at 332.
    for (int32_t code : {CHILD_HINT, CHILD_HINT2, int32_t{DLG_CUSTOMIZE_DEFAULTS}, int32_t{DLG_CUSTOMIZE_REVERT}}) {
        const FrameId child = FrameGetChild(self, code);
        const Coord2f size = preferred(child);
        const bool button = code == DLG_CUSTOMIZE_DEFAULTS || code == DLG_CUSTOMIZE_REVERT;
        const float width = button ? std::min(BUTTON_WIDTH, column) : column;
        FrameSetRect(child, Coord2f{columnX, y - size.y}, Coord2f{width, size.y});
        y -= size.y + line;
    }
    // The list takes what is left, from the bottom up to the header's gap: with the column at 390
    // and a line of 12 it is 384 wide. The clamps keep a very small page from giving it a negative
    // size.
    FrameSetRect(FrameGetChild(self, DLG_CUSTOMIZE_LIST), Coord2f{0, 0},
                 Coord2f{std::max(columnX - line / 2, 0.0f), std::max(top, 0.0f)});
}

// ---- The check-box list ----

void CheckListCreate(FrameId self) {
    // The list has boxes only as part of an open page; without one it stays empty.
    if (!s_page)
        return;
    GmViewCustomization reply{};
    FrameBroadcast(UI_MSG_HUD_GET_CUSTOMIZATION, nullptr, &reply);
    for (uint32_t i = 0; i < reply.count; ++i) {
        const GmViewHudEntry& e = reply.entries[i];
        // The box takes its title from the live window, so an entry whose window does not exist is
        // passed over.
        const FrameId window = reply.view ? FrameGetChild(reply.view, e.childCode) : 0;
        if ((e.flag & DLG_CUSTOMIZE_NO_CHECK) || !window)
            continue;
        // With the preference id as child code, a notification leads straight to the preference
        // and a changed preference straight to its box. Two entries sharing a preference would
        // clash, which the assertion catches.
        const auto code = static_cast<int32_t>(e.windowPref);
        ASSERTMSG(!FrameGetChild(self, code), "!FrameGetChild(frameId, childCode)");
        // The window's title as it shows, as a literal text.
        const char16_t* title = TextEncode(TEXT_LITERAL, TEXT_PARAM_LIT1, FrameGetTitle(window), TEXT_PARAM_END);
        const FrameId check =
            FrameCreate(self, CHECK_STYLES | CTL_BTN_STYLE_CHECK, code, UiCtlBtnProc, const_cast<char16_t*>(title), nullptr);
        // The tick follows the stored flag, not whether the window is on screen at the moment.
        DlgOptSetChecked(check, (WindowOf(e.windowPref).flags & PREF_WINDOW_SHOWN) != 0);
    }
    FrameRegisterBroadcast(self, UI_MSG_PREF_WINDOW_CHANGED);
}

// The boxes top to bottom at full width.
void CheckListLayout(FrameId self, const FrameLayoutMsg& layout) {
    // Starts at the top edge and works down. Three boxes of 20 in a height of 60, which is what
    // CheckListMeasure asks for, stand at 40, 20 and 0.
    float y = layout.height;
    for (FrameId child = FrameGetRelative(self, FRAME_RELATION_CHILD_FIRST, 0); child;
         child = FrameGetRelative(self, FRAME_RELATION_CHILD_NEXT, child)) {
        Coord2f size{};
        FrameGetPreferredSize(&size, child);
        y -= size.y;
        FrameSetRect(child, Coord2f{0, y}, Coord2f{layout.width, size.y});
    }
}

// As wide as the widest box, as tall as all of them.
Coord2f CheckListMeasure(FrameId self) {
    Coord2f total{};
    for (FrameId child = FrameGetRelative(self, FRAME_RELATION_CHILD_FIRST, 0); child;
         child = FrameGetRelative(self, FRAME_RELATION_CHILD_NEXT, child)) {
        Coord2f size{};
        FrameGetPreferredSize(&size, child);
        // Widths take the maximum and heights add up: boxes of 80, 120 and 100 by 20 each give 120
        // by 60.
        total = Coord2f{std::max(total.x, size.x), total.y + size.y};
    }
    return total;
}

}  // namespace

uintptr_t DlgCustomizeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERTMSG(!*hdr->param, "!*hdr.param");
            *hdr->param = new Page{self, 0, {}};
            Create(self, *PageOf(hdr));
            break;
        case FRAME_MSG_DESTROY:
            // The handles live in the game view and have to be told to close, as destroying this
            // page does not remove them.
            FrameBroadcast(UI_MSG_LAYOUT_HANDLES_CLOSE, nullptr, nullptr);
            // Cleared only if it still names this page, so that the pointer of a page opened since
            // is left standing.
            if (s_page == *hdr->param)
                s_page = nullptr;
            delete static_cast<Page*>(*hdr->param);
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_CHILD_NOTIFY: OnNotify(*PageOf(hdr), *static_cast<const FrameNotifyMsg*>(data)); break;
        case FRAME_MSG_LAYOUT: Layout(*PageOf(hdr), *static_cast<const FrameLayoutMsg*>(data)); break;
        case UI_MSG_PREF_WINDOW_CHANGED: {
            const Page& page = *PageOf(hdr);
            const uint32_t pref = static_cast<const UiMsgPrefWindowChanged*>(data)->pref;
            // Changes to windows the page has no entry for cannot alter its buttons, so they are
            // ignored.
            if (std::any_of(page.entries.begin(), page.entries.end(), [pref](const Entry& e) { return e.pref == pref; }))
                UpdateButtons(page);
            break;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t DlgCustomizeListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: CheckListCreate(self); break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
            if (notify.notifyId != CTL_BTN_NOTIFY_CHECKED && notify.notifyId != CTL_BTN_NOTIFY_UNCHECKED)
                break;
            const auto pref = static_cast<uint32_t>(notify.childCode);
            // The whole preference is read, just the shown bit altered and the whole written back,
            // so the window's other settings survive the click.
            PrefWindow window = WindowOf(pref);
            window.flags = notify.notifyId == CTL_BTN_NOTIFY_CHECKED ? window.flags | PREF_WINDOW_SHOWN
                                                                     : window.flags & ~uint32_t{PREF_WINDOW_SHOWN};
            UiGetOps()->prefSetWindow(pref, window);
            break;
        }
        case UI_MSG_PREF_WINDOW_CHANGED: {
            const auto& changed = *static_cast<const UiMsgPrefWindowChanged*>(data);
            // A preference without a box here is ignored, and a change that brings no window data
            // unticks the box.
            if (const FrameId check = FrameGetChild(self, static_cast<int32_t>(changed.pref)))
                DlgOptSetChecked(check, changed.window && (changed.window->flags & PREF_WINDOW_SHOWN));
            break;
        }
        case FRAME_MSG_LAYOUT: CheckListLayout(self, *static_cast<const FrameLayoutMsg*>(data)); break;
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            // The caller may leave out the size pointer, in which case nothing is measured.
            if (measure.size)
                *measure.size = CheckListMeasure(self);
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

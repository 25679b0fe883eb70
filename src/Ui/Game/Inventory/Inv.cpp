// The inventory window: see Inv.h.
#include "Ui/Game/Inventory/Inv.h"

#include <algorithm>

#include "Base/Os/Assert.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Pref/PrIds.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Game/GmPosseRoster.h"
#include "Ui/Game/Inventory/InvBag.h"
#include "Ui/Game/Inventory/InvBags.h"
#include "Ui/Game/Inventory/InvEquipment.h"
#include "Ui/Game/Inventory/InvSlot.h"
#include "Ui/UiOps.h"

namespace {

constexpr uint32_t CHILD_STYLES = 0x300;
// Equals INV_NO_BAG + 1, because the preference holds the bag slot plus one: slot 2 is stored as
// 3, and 0 means nothing was stored.
constexpr uint32_t PAGE_PREF_NONE = 22;
constexpr uint32_t KEY_ACTION_FIRST = INV_HOTKEY_BAG_FIRST;
constexpr uint32_t DRAG_KIND_4 = 4, ANSWER_ACCEPTED = 5;
constexpr uint32_t MARGINS_STACK = FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT;
constexpr uint32_t MARGINS_PAGE = FRAME_MARGINS_TOP | FRAME_MARGINS_CENTRE | FRAME_MARGINS_CONSUME_HEIGHT;
// Measure aligns the page left where Layout centres it; otherwise the flags match MARGINS_PAGE.
constexpr uint32_t MARGINS_PAGE_MEASURE = FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_HEIGHT;
constexpr float GAP_HEROES = 2, GAP_EQUIPMENT = 5, GAP_PAGE = 8;
constexpr uint32_t TIMER_DROP_HIDDEN_PAGES = 0;

// State of one window, made in OnCreate, kept in the frame's param and freed on FRAME_MSG_DESTROY.
// Messages, hotkeys and child notifications all end in ShowBag, which keeps openBag, the page
// frame, the bags bar's selection and the stored preference in step.
struct InvWindow {
    // When set, the bag hotkeys do nothing and a click on the bags bar leaves the aggregate window
    // open.
    bool handheldMode = false;
    // Slot of the page on show, or INV_NO_BAG. ShowBag sets it before the page frame exists, so
    // code that needs the frame goes through OpenPage.
    uint32_t openBag = INV_NO_BAG;
    FrameId frame = 0;
};

InvWindow* Get(const FrameMsgHdr* hdr) {
    return static_cast<InvWindow*>(*hdr->param);
}

void Raise(const InvWindow& w, uint32_t notifyId, void* data) {
    FrameNotifyParent(w.frame, notifyId, data, nullptr);
}

// The parent answers through the pointer before the call returns; with no answer, open stays 0 and
// counts as closed.
bool IsAggregateOpen(const InvWindow& w) {
    uint32_t open = 0;
    Raise(w, INV_NOTIFY_IS_AGGREGATE_OPEN, &open);
    return open != 0;
}

// The range test comes first, so INV_NO_BAG or a stale stored slot never reaches the item client.
// A bag item id of 0 means the slot is empty.
bool HasBag(uint32_t slot) {
    return slot < INV_BAGS_BUTTONS && ItemCliHasPlayerInventory() && ItemCliInventoryGetBagItemId(slot) != 0;
}

void Relayout(const InvWindow& w) {
    FrameInvalidateLayout(w.frame);
    FrameUpdateLayout(w.frame);
}

// Sends INV_NO_BAG too, so the bar also hears when no page is open.
void Select(const InvWindow& w) {
    FrameSendMsg(FrameGetChild(w.frame, INV_CHILD_BAGS), INV_BAGS_MSG_SELECT, FrameWord(w.openBag), nullptr);
}

// Works as a toggle: asking for the slot already open closes it, so callers that only want to show
// a bag first test slot against openBag. With slot 1 open, ShowBag(3) swaps pages and ShowBag(1)
// ends at INV_NO_BAG. The old page is destroyed before the new slot is checked, so asking for a
// slot without a bag closes the page as well.
void ShowBag(InvWindow& w, uint32_t slot) {
    const uint32_t previous = w.openBag;
    if (previous != INV_NO_BAG)
        if (const FrameId page = FrameGetChild(w.frame, static_cast<int32_t>(previous)))
            FrameDestroy(page);
    if (slot != previous && HasBag(slot)) {
        w.openBag = slot;
        Select(w);
        Relayout(w);
        // A page hidden during a drag may still exist under this child code. It is shown again
        // instead of creating a second child with the same code; one already being destroyed is
        // replaced.
        if (const FrameId page = FrameGetChild(w.frame, static_cast<int32_t>(slot)); page && !FrameIsDestroying(page))
            FrameShow(page, 1);
        else
            FrameCreate(w.frame, CHILD_STYLES, static_cast<int32_t>(slot), InvBagProc, FrameWord(slot), nullptr);
        Raise(w, INV_NOTIFY_PAGE_OPENED, FrameWord(slot));
        // Closing a page does not touch the preference, so the last bag opened stays remembered.
        UiGetOps()->prefSetValue(PREF_VALUE_INVENTORY_BAG, slot + 1);
        return;
    }
    w.openBag = INV_NO_BAG;
    Select(w);
    Relayout(w);
}

// Agent 0, or an agent without a name, gives the plain title. The equipment control is told the
// agent in either case, so it must exist before this runs.
void SetTitleAgent(const InvWindow& w, uint32_t agent) {
    FrameSendMsg(FrameGetChild(w.frame, INV_CHILD_EQUIPMENT), INV_EQUIP_MSG_SET_AGENT, FrameWord(agent), nullptr);
    const char16_t* name = agent ? CharCliAgentGetName(agent) : nullptr;
    if (name)
        FrameSetTitle(w.frame, TextEncode(INV_TEXT_TITLE_AGENT, TEXT_PARAM_CODED1, TextEncodeId(INV_TEXT_TITLE),
                                          TEXT_PARAM_CODED2, name, TEXT_PARAM_END));
    else
        FrameSetTitle(w.frame, TextEncodeId(INV_TEXT_TITLE));
}

void OnCreate(const FrameMsgHdr* hdr, void* data) {
    ASSERTMSG(!*hdr->param, "!*hdr.param");
    // The state goes into param before the children are created, so that a message arriving during
    // their creation finds it.
    auto* w = new InvWindow;
    *hdr->param = w;
    w->frame = hdr->frameId;
    // For the create message, data points at the create parameter, and the parameter itself is the
    // flag.
    w->handheldMode = *static_cast<void* const*>(data) != nullptr;
    FrameSetGamepadFlags(w->frame, FRAME_GAMEPAD_TARGET, 0);
    FrameSetMouseFlags(w->frame, FRAME_MOUSE_DROP, 0);
    FrameCreate(w->frame, CHILD_STYLES, INV_CHILD_BAGS, InvBagsProc, nullptr, nullptr);
    FrameCreate(w->frame, CHILD_STYLES, INV_CHILD_EQUIPMENT, InvEquipmentProc, nullptr, nullptr);
    FrameCreate(w->frame, CHILD_STYLES, INV_CHILD_DIVIDER, UiCtlSeparatorProc, nullptr, nullptr);
    const FrameId heroes = FrameCreate(w->frame, CHILD_STYLES, INV_CHILD_HEROES, GmPosseRosterProc, nullptr, nullptr);
    // Pages are opened only after the children exist, because ShowBag sends the selection to the
    // bags bar.
    const uint32_t remembered = UiGetOps()->prefValue(PREF_VALUE_INVENTORY_BAG);
    const bool aggregate = IsAggregateOpen(*w);
    // An open aggregate window overrides the remembered page and leads to slot 4. Otherwise a
    // stored 3 opens slot 2, while 0 or PAGE_PREF_NONE opens nothing. The comparisons with openBag
    // keep ShowBag from toggling a page shut.
    if (remembered == 0 || remembered == PAGE_PREF_NONE || aggregate) {
        if (aggregate && w->openBag != INV_BAG_SLOT_EQUIPMENT_PACK)
            ShowBag(*w, INV_BAG_SLOT_EQUIPMENT_PACK);
    } else if (remembered != w->openBag + 1) {
        ShowBag(*w, remembered - 1);
    }
    // The roster selects someone only when there is a controlled character.
    uint32_t agent = CharCliAgentGetControlled();
    if (agent)
        FrameSendMsg(heroes, POSSE_MSG_GET_SELECTED, nullptr, &agent);
    SetTitleAgent(*w, agent);
    // Key KEY_ACTION_FIRST + i stands for bag slot i; OnKeyDown subtracts the same base to get the
    // slot back.
    for (uint32_t i = 0; i < INV_HOTKEY_BAGS; ++i)
        FrameRegisterHotkey(w->frame, KEY_ACTION_FIRST + i, FRAME_HOTKEY_ANY_MODIFIERS);
    FrameRegisterBroadcast(w->frame, UI_MSG_INVENTORY_BAGS_SWAPPED);
    FrameRegisterBroadcast(w->frame, UI_MSG_INVENTORY_BAG_REMOVED);
}

// A key for an empty slot is ignored before anything changes. The aggregate window is asked to
// close even if the wanted page is already open, and pressing the open bag's key again does not
// close its page.
void OnKeyDown(InvWindow& w, const FrameKeyMsg& key) {
    if (w.handheldMode || key.key < KEY_ACTION_FIRST || key.key >= KEY_ACTION_FIRST + INV_HOTKEY_BAGS)
        return;
    const uint32_t slot = key.key - KEY_ACTION_FIRST;
    if (!HasBag(slot))
        return;
    Raise(w, INV_NOTIFY_CLOSE_AGGREGATE, nullptr);
    if (slot != w.openBag)
        ShowBag(w, slot);
}

void OnChildNotify(InvWindow& w, const FrameNotifyMsg& notify) {
    if (notify.frameId == w.frame)
        return;
    const int32_t code = notify.childCode;
    // The meaning depends on the sender: a bag slot from the bags bar, an agent id from the hero
    // selector.
    const uint32_t slot = FrameWordOf(notify.data);
    if (code >= INV_CHILD_FIRST_PAGE && code < INV_CHILD_FIRST_PAGE + static_cast<int32_t>(INV_BAGS_BUTTONS)) {
        // A page hidden while a drag from it lasted goes once the drag is over: the next
        // timer pass, for the page still holds the drag's source while it hears of the end.
        if (notify.notifyId == INV_BAG_NOTIFY_DRAG_ENDED) {
            FrameSetTimer(w.frame, TIMER_DROP_HIDDEN_PAGES, 0);
        } else if (notify.notifyId == INV_BAG_NOTIFY_RESIZED) {
            FrameUpdateLayout(w.frame);
        }
    } else if (code == INV_CHILD_BAGS && notify.notifyId == INV_BAGS_NOTIFY_CLICKED) {
        // The equipment pack's page may stand beside the aggregate window, so a click on slot 4
        // leaves that window open.
        if (!w.handheldMode && slot != INV_BAG_SLOT_EQUIPMENT_PACK)
            Raise(w, INV_NOTIFY_CLOSE_AGGREGATE, nullptr);
        if (slot != w.openBag)
            ShowBag(w, slot);
    } else if (code == INV_CHILD_BAGS && notify.notifyId == INV_BAGS_NOTIFY_HELD) {
        // Unlike a click, this leaves the current page alone when the held slot is empty, and does
        // nothing while the aggregate window is open.
        if (slot == w.openBag || !HasBag(slot) || IsAggregateOpen(w))
            return;
        // The open page stays alive (hidden) while the drag from it lasts; the drag's end
        // destroys it.
        if (w.openBag != INV_NO_BAG)
            if (const FrameId page = FrameGetChild(w.frame, static_cast<int32_t>(w.openBag)))
                FrameShow(page, 0);
        // Clearing openBag first keeps ShowBag from destroying the drag's source page. With page 1
        // open and slot 3 held, page 1 is hidden, ShowBag(3) sees no previous page, and the timer
        // later destroys page 1. Holding slot 1 again before then brings the hidden page back.
        w.openBag = INV_NO_BAG;
        Relayout(w);
        ShowBag(w, slot);
    } else if (code == INV_CHILD_HEROES && notify.notifyId == POSSE_NOTIFY_SELECTED) {
        // Here slot carries the selected agent's id.
        SetTitleAgent(w, slot);
    } else if (code == INV_CHILD_EQUIPMENT) {
        if (notify.notifyId == INV_EQUIP_NOTIFY_SETS)
            Raise(w, INV_NOTIFY_TOGGLE_EQUIP_SETS, nullptr);
        else if (notify.notifyId == INV_EQUIP_NOTIFY_PVP)
            Raise(w, INV_NOTIFY_TOGGLE_PVP_ITEMS, nullptr);
    }
}

// Goes by openBag, not by visibility: every page but the open one is destroyed, and with
// INV_NO_BAG, which lies outside the slot range, all of them are.
void DestroyHiddenPages(const InvWindow& w) {
    for (uint32_t slot = 0; slot < INV_BAGS_BUTTONS; ++slot)
        if (slot != w.openBag)
            if (const FrameId page = FrameGetChild(w.frame, static_cast<int32_t>(slot)))
                FrameDestroy(page);
}

// Takes the widest of three children, capped at the offered width: measured widths of 180, 200 and
// 10 give 200 when 300 is offered, and 150 when 150 is. The hero selector and the page do not
// count; a missing child adds 0.
float MeasureColumn(const InvWindow& w, float width) {
    float column = 0;
    for (int32_t code : {INV_CHILD_BAGS, INV_CHILD_EQUIPMENT, INV_CHILD_DIVIDER}) {
        Coord2f size{};
        if (const FrameId child = FrameGetChild(w.frame, code))
            FrameMeasure(&size, child, Coord2f{width, 0});
        column = std::max(column, size.x);
    }
    return std::min(column, width);
}

// Gives 0 for a page that is being destroyed, so layout, measuring and the gamepad snap pass over
// it.
FrameId OpenPage(const InvWindow& w) {
    if (w.openBag == INV_NO_BAG)
        return 0;
    const FrameId page = FrameGetChild(w.frame, static_cast<int32_t>(w.openBag));
    return page && !FrameIsDestroying(page) ? page : 0;
}

// Each placement consumes height from the top of the margins, so the order of calls is the order
// on screen: heroes, divider, equipment, bags, page. Measure walks the same order with the same
// gaps; a change to one must be made in the other, or the measured size no longer fits the layout.
void Layout(const InvWindow& w, float width, float height) {
    FrameRect margins{0, 0, width, height};
    margins.x1 = std::min(margins.x1, margins.x0 + MeasureColumn(w, width));
    FramePlaceInMargins(FrameGetChild(w.frame, INV_CHILD_HEROES), MARGINS_PAGE, &margins, nullptr);
    FrameMarginsShrink(GAP_HEROES, FRAME_MARGINS_TOP, &margins);
    FramePlaceInMargins(FrameGetChild(w.frame, INV_CHILD_DIVIDER), MARGINS_STACK, &margins, nullptr);
    FramePlaceInMargins(FrameGetChild(w.frame, INV_CHILD_EQUIPMENT), MARGINS_STACK, &margins, nullptr);
    FrameMarginsShrink(GAP_EQUIPMENT, FRAME_MARGINS_TOP, &margins);
    FramePlaceInMargins(FrameGetChild(w.frame, INV_CHILD_BAGS), MARGINS_STACK, &margins, nullptr);
    // The page may be wider than the column above it, so it is centred in the window's full width.
    margins.x0 = 0;
    margins.x1 = width;
    if (const FrameId page = OpenPage(w)) {
        FrameMarginsShrink(GAP_PAGE, FRAME_MARGINS_TOP, &margins);
        FramePlaceInMargins(page, MARGINS_PAGE, &margins, nullptr);
    }
}

// Measured as laid out: the stacked parts in their column, which the full-width placements
// would otherwise take as wide as whatever width is offered (a window sized by its measure
// then spanned the screen).
void Measure(const InvWindow& w, const FrameMeasureMsg& measure) {
    FrameRect margins{0, 0, measure.width, measure.height};
    if (measure.width > 0)
        margins.x1 = std::min(margins.x1, margins.x0 + MeasureColumn(w, measure.width));
    Coord2f occupied{};
    FrameMeasureInMargins(FrameGetChild(w.frame, INV_CHILD_HEROES), MARGINS_STACK, &margins, &occupied, nullptr);
    FrameMarginsReserve(GAP_HEROES, FRAME_MARGINS_TOP, &margins, &occupied);
    FrameMeasureInMargins(FrameGetChild(w.frame, INV_CHILD_DIVIDER), MARGINS_STACK, &margins, &occupied, nullptr);
    FrameMeasureInMargins(FrameGetChild(w.frame, INV_CHILD_EQUIPMENT), MARGINS_STACK, &margins, &occupied, nullptr);
    FrameMarginsReserve(GAP_EQUIPMENT, FRAME_MARGINS_TOP, &margins, &occupied);
    FrameMeasureInMargins(FrameGetChild(w.frame, INV_CHILD_BAGS), MARGINS_STACK, &margins, &occupied, nullptr);
    margins.x0 = 0;
    margins.x1 = measure.width;
    // The gap counts only when there is a page, as in Layout.
    if (const FrameId page = OpenPage(w)) {
        FrameMarginsReserve(GAP_PAGE, FRAME_MARGINS_TOP, &margins, &occupied);
        FrameMeasureInMargins(page, MARGINS_PAGE_MEASURE, &margins, &occupied, nullptr);
    }
    if (measure.size)
        *measure.size = occupied;
}

}  // namespace

uintptr_t InventoryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->param)  // the class messages
        return FrameCallBaseProc(hdr, data, result);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        OnCreate(hdr, data);
        return FrameCallBaseProc(hdr, data, result);
    }
    InvWindow* w = Get(hdr);
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        // Clearing param after the delete sends later messages to the base procedure through the
        // null test below.
        delete w;
        *hdr->param = nullptr;
        return FrameCallBaseProc(hdr, data, result);
    }
    if (!w)
        return FrameCallBaseProc(hdr, data, result);
    // Valid only in the two bag broadcasts at the end of the switch; for other messages data
    // points to something else and inv must not be read.
    const auto* inv = static_cast<const UiMsgInventory*>(data);
    switch (hdr->msgId) {
        // Sends the gamepad to the open page, or to the bags bar when there is none.
        case FRAME_MSG_GAMEPAD_SNAP:
            if (result) {
                const FrameId page = OpenPage(*w);
                *static_cast<FrameId*>(result) = page ? page : FrameGetChild(w->frame, INV_CHILD_BAGS);
            }
            return 0;
        case FRAME_MSG_KEY_DOWN:
            if (data)
                OnKeyDown(*w, *static_cast<const FrameKeyMsg*>(data));
            break;
        case FRAME_MSG_DRAG_OVER: {
            const auto& drop = *static_cast<const FrameDropMsg*>(data);
            // Other kinds of drag leave the answer as it was.
            if (drop.type == DRAG_KIND_4 && drop.accepted)
                *drop.accepted = ANSWER_ACCEPTED;
            return 0;
        }
        case FRAME_MSG_CHILD_NOTIFY:
            if (data)
                OnChildNotify(*w, *static_cast<const FrameNotifyMsg*>(data));
            break;
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            Layout(*w, layout.width, layout.height);
            return 0;
        }
        case FRAME_MSG_MEASURE: Measure(*w, *static_cast<const FrameMeasureMsg*>(data)); return 0;
        case FRAME_MSG_TIMER:
            if (data && static_cast<const FrameTimerMsg*>(data)->timerId == TIMER_DROP_HIDDEN_PAGES)
                DestroyHiddenPages(*w);
            break;
        case INV_MSG_SHOW_EQUIPMENT_PACK:
            // Acts only if another bag's page is open: the first call toggles that page shut, the
            // second opens slot 4. With no page open, nothing happens.
            if (w->openBag != INV_NO_BAG && w->openBag != INV_BAG_SLOT_EQUIPMENT_PACK) {
                ShowBag(*w, w->openBag);
                ShowBag(*w, INV_BAG_SLOT_EQUIPMENT_PACK);
            }
            return 0;
        case INV_MSG_RESTORE_PAGE: {
            const uint32_t remembered = UiGetOps()->prefValue(PREF_VALUE_INVENTORY_BAG);
            // Testing for 0 first keeps remembered - 1 from wrapping, and the last test keeps a
            // page that is already open from being toggled shut.
            if (remembered != 0 && remembered != PAGE_PREF_NONE && remembered - 1 != w->openBag)
                ShowBag(*w, remembered - 1);
            return 0;
        }
        case INV_MSG_SHOW_BAG:
            if (!IsAggregateOpen(*w) && FrameWordOf(data) != w->openBag)
                ShowBag(*w, FrameWordOf(data));
            return 0;
        // Without the openBag test of INV_MSG_SHOW_BAG, a second message for the same slot closes
        // the page.
        case INV_MSG_TOGGLE_BAG:
            if (!IsAggregateOpen(*w))
                ShowBag(*w, FrameWordOf(data));
            return 0;
        case UI_MSG_INVENTORY_BAGS_SWAPPED:
            // If the open page's slot is either of the two swapped, passing openBag to ShowBag
            // closes the page; it is not reopened here. Removing the open bag, below, works the
            // same way.
            if (InvIsOwnInventory(inv) && w->openBag != INV_NO_BAG &&
                (inv->word[0] == w->openBag || inv->word[1] == w->openBag))
                ShowBag(*w, w->openBag);
            return 0;
        case UI_MSG_INVENTORY_BAG_REMOVED:
            if (InvIsOwnInventory(inv) && w->openBag != INV_NO_BAG && inv->word[0] == w->openBag)
                ShowBag(*w, w->openBag);
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

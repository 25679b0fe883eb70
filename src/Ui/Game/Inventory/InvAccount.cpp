// The account storage window: see InvAccount.h.
#include "Ui/Game/Inventory/InvAccount.h"

#include <algorithm>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliChat.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Pref/PrIds.h"
#include "Ui/Controls/UiCtlBullet.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/Game/GmGold.h"
#include "Ui/Game/Inventory/InvBag.h"
#include "Ui/Game/Inventory/InvElementBag.h"
#include "Ui/Game/Inventory/InvSlot.h"
#include "Ui/Services/UiTip.h"
#include "Ui/UiArt.h"
#include "Ui/UiOps.h"

namespace {

constexpr uint32_t PAGES_STYLES = 0x22300, GOLD_STYLES = GMGOLD_STYLE_STORAGE | 0x300, BUTTON_STYLES = 0x40300;
constexpr uint32_t PAGE_STYLE_NO_TITLE = INV_BAG_STYLE_NO_TITLE;
constexpr uint32_t TEXT_DEPOSIT = 796, TEXT_DEPOSIT_PROMPT = 797, TEXT_DEPOSIT_OK = 798;
constexpr uint32_t TEXT_WITHDRAW = 799, TEXT_WITHDRAW_PROMPT = 800, TEXT_WITHDRAW_OK = 801;
constexpr uint32_t ART_TAB_ICONS = 0x1A0FC, TAB_ICON_COUNT = 18;
constexpr uint32_t TIP_ANCHOR = 10, TIP_ALIGN = 5;
constexpr uint32_t TIMER_HOVER = 0;
constexpr uint32_t ANSWER_ACCEPTED = INV_ANSWER_TAB;
constexpr uint32_t MARGINS = FRAME_MARGINS_TOP | FRAME_MARGINS_CENTRE | FRAME_MARGINS_CONSUME_HEIGHT;
constexpr float GOLD_HEIGHT = 24, BUTTON_MIN_WIDTH = 120;

// State of one window, allocated in FRAME_MSG_CREATE and deleted in FRAME_MSG_DESTROY; the frame's
// parameter slot holds the pointer between messages.
struct InvAccountWindow {
    FrameId frame = 0;
    uint32_t agent = 0;
    // Set from the report before any page is added, because it decides both the materials page and
    // whether the bag pages carry titles.
    bool materials = false;
};

// Shared by the tabs of this class: the first tab to paint its icon creates the list, and the
// class shutdown closes it.
HFrameImageList s_iconImageList;

FrameId Child(const InvAccountWindow& w, int32_t code) {
    return FrameGetChild(w.frame, code);
}

// A move needs gold at its source and room at its destination. With a full storage the deposit
// button is off, while withdrawing stays possible as long as the player can carry more. Without a
// player inventory both amounts count as 0, which disables both buttons.
void UpdateButtons(const InvAccountWindow& w) {
    const bool player = ItemCliHasPlayerInventory();
    const uint32_t carried = player ? ItemCliGetGold() : 0, stored = player ? ItemCliGetGoldStorage() : 0;
    FrameEnable(Child(w, INV_ACCOUNT_CHILD_DEPOSIT), carried > 0 && stored < GOLD_STORAGE_MAX);
    FrameEnable(Child(w, INV_ACCOUNT_CHILD_WITHDRAW), stored > 0 && carried < GOLD_CARRIED_MAX);
}

void AddPage(FrameId pages, int32_t code, FrameProc proc, uint32_t bagSlot, uint32_t styles) {
    const CtlPageItem item{nullptr, styles, code, proc, FrameWord(bagSlot)};
    CtlPageAddPage(pages, item);
}

// Builds the children in dependency order: the page control first, then its pages, then the gold
// display and the buttons, whose state can only be set once they exist.
void OnCreate(InvAccountWindow& w, const CharUiAgentNotice& report) {
    w.agent = report.agent;
    w.materials = report.a != 0;
    const FrameId pages = FrameCreate(w.frame, PAGES_STYLES, INV_ACCOUNT_CHILD_PAGES, InvAccountPagesProc, nullptr,
                                      nullptr);
    const uint32_t bagCount = ItemCliHasPlayerInventory() ? ItemCliGetStorageBagCount() : 0;
    if (bagCount == 0)
        LogMsgAnsi(LOG_TYPE_ERROR, "InvAccount: the storage report came without storage bags");
    // Extra bags are cut off so that a bag page never takes code 14, which belongs to the
    // materials page: 20 bags still give codes 0 to 13.
    const uint32_t shown = std::min(bagCount, INV_ACCOUNT_PAGES);
    // The condition covers both tests before the choice is made. Only a window with at most one
    // storage bag and no materials page keeps the page title.
    const uint32_t styles = w.materials || bagCount > 1 ? PAGE_STYLE_NO_TITLE : 0;
    // Read before the first page is added: a selection reported by the page control while pages
    // are being added goes through OnChildNotify, which overwrites this same preference.
    const uint32_t remembered = UiGetOps()->prefValue(PREF_VALUE_STORAGE_BAG_PAGE);
    for (uint32_t i = 0; i < shown; ++i) {
        const uint32_t bagSlot = i + INV_ACCOUNT_BAG_SLOT_FIRST;
        // A bag without slots gets neither page nor tab. The codes of the later bags don't move
        // up, since the code is the bag's index and not a running count.
        if (ItemCliInventoryGetBagSize(bagSlot) == 0)
            continue;
        // Storage bag 3, for example, becomes page code 3 and shows bag slot 10.
        AddPage(pages, static_cast<int32_t>(i), InvBagProc, bagSlot, styles);
        // Tested inside the loop, so a remembered index is selected only if its page was really
        // added in this window; otherwise no selection is sent.
        if (remembered == i)
            FrameSendMsg(pages, CTL_PAGE_MSG_SELECT_PAGE, FrameWord(i), nullptr);
    }
    // A storage bag not bought yet keeps its tab: a bag page of bag slot 0 whose tab is
    // disabled, so it is never shown.
    for (uint32_t i = shown; i < INV_ACCOUNT_PAGES; ++i) {
        // With 3 storage bags, codes 3 to 13 are added here; with 14 or more, none are.
        AddPage(pages, static_cast<int32_t>(i), InvBagProc, 0, styles);
        FrameSendMsg(pages, CTL_PAGE_MSG_DISABLE_PAGE, FrameWord(i), nullptr);
    }
    if (w.materials) {
        AddPage(pages, INV_ACCOUNT_PAGE_MATERIALS, InvElementBagProc, INV_BAG_SLOT_MATERIALS, PAGE_STYLE_NO_TITLE);
        // A remembered materials page matches only when this agent offers it; at other agents the
        // value 14 selects nothing.
        if (remembered == static_cast<uint32_t>(INV_ACCOUNT_PAGE_MATERIALS))
            FrameSendMsg(pages, CTL_PAGE_MSG_SELECT_PAGE, FrameWord(INV_ACCOUNT_PAGE_MATERIALS), nullptr);
    }
    FrameCreate(w.frame, GOLD_STYLES, INV_ACCOUNT_CHILD_GOLD, GmGoldProc, nullptr, nullptr);
    FrameCreate(w.frame, BUTTON_STYLES, INV_ACCOUNT_CHILD_DEPOSIT, UiCtlBtnProc,
                const_cast<char16_t*>(TextEncodeId(TEXT_DEPOSIT)), nullptr);
    FrameCreate(w.frame, BUTTON_STYLES, INV_ACCOUNT_CHILD_WITHDRAW, UiCtlBtnProc,
                const_cast<char16_t*>(TextEncodeId(TEXT_WITHDRAW)), nullptr);
    // Lets the window itself be a drop target, for the gold handled by the drag cases of
    // InvAccountProc.
    FrameSetMouseFlags(w.frame, FRAME_MOUSE_DROP, 0);
    FrameRegisterBroadcast(w.frame, UI_MSG_INVENTORY_GOLD);
    FrameRegisterBroadcast(w.frame, UI_MSG_INVENTORY_GOLD_STORAGE);
    // Sets the starting state; later changes arrive through the two gold broadcasts registered
    // above.
    UpdateButtons(w);
}

// Moves gold by sending the two new totals, not the difference. A positive amount deposits and a
// negative one withdraws: with 500 carried and 100 stored, 200 sends 300 and 300, while -50 sends
// 550 and 50. Callers must limit the amount beforehand, because the casts back to unsigned don't
// check it.
void MoveGold(int64_t toStorage) {
    if (!ItemCliHasPlayerInventory())
        return;
    // Signed 64-bit values let one formula serve both directions without unsigned wrap-around in
    // between.
    const int64_t carried = ItemCliGetGold(), stored = ItemCliGetGoldStorage();
    ItemCliMoveGold(static_cast<uint32_t>(carried - toStorage), static_cast<uint32_t>(stored + toStorage));
}

// Opens the amount dialog as a child of this window, so that its answer comes back to
// OnChildNotify under the given code. The existing child serves as the "already open" mark: a
// second click adds no second dialog.
void AskAmount(const InvAccountWindow& w, int32_t code, uint32_t styles, uint32_t prompt, uint32_t ok) {
    if (Child(w, code))
        return;
    // Lives on the stack, so the pointer handed to FrameCreate is good only until this function
    // returns.
    GmGoldSplitParam ask{TextEncodeId(prompt), TextEncodeId(ok)};
    const FrameId dialog = FrameCreate(w.frame, styles, code, GmGoldSplitProc, &ask, nullptr);
    FrameAddClass(dialog, UiCtlDlgProc, 0);
}

// Collects what the children report. The buttons either move gold at once or open a dialog, and
// the dialog's answer enters here again as a notification from another child code.
void OnChildNotify(InvAccountWindow& w, const FrameNotifyMsg& notify) {
    // Skips notifications that name this window's own frame, so their childCode is not mistaken
    // for one of the children below.
    if (notify.frameId == w.frame)
        return;
    switch (notify.childCode) {
        case INV_ACCOUNT_CHILD_PAGES:
            // Stores the word that OnCreate later compares with the page codes.
            if (notify.notifyId == CTL_PAGE_NOTIFY_SELECTED)
                UiGetOps()->prefSetValue(PREF_VALUE_STORAGE_BAG_PAGE, FrameWordOf(notify.data));
            break;
        case INV_ACCOUNT_CHILD_GOLD:
            // Gold dragged out of the storage's display and dropped somewhere that took it.
            if (notify.notifyId == 7 && notify.data && static_cast<const FrameDragMsg*>(notify.data)->accepted)
                FrameSendMsg(Child(w, INV_ACCOUNT_CHILD_WITHDRAW), CTL_BTN_MSG_CLICK, nullptr, nullptr);
            break;
        case INV_ACCOUNT_CHILD_DEPOSIT:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICKED) {
                // The limit picks the path: 0 does nothing, 1 leaves nothing to ask and moves at
                // once, and anything larger opens the dialog.
                const uint32_t max = GmGoldGetDepositable();
                if (max == 1)
                    MoveGold(1);
                else if (max > 1)
                    AskAmount(w, INV_ACCOUNT_CHILD_DEPOSIT_DIALOG, GMGOLDEDIT_STYLE_DEPOSIT, TEXT_DEPOSIT_PROMPT,
                              TEXT_DEPOSIT_OK);
            }
            break;
        case INV_ACCOUNT_CHILD_WITHDRAW:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICKED) {
                const uint32_t max = GmGoldGetWithdrawable();
                if (max == 1)
                    MoveGold(-1);
                else if (max > 1)
                    AskAmount(w, INV_ACCOUNT_CHILD_WITHDRAW_DIALOG, GMGOLDEDIT_STYLE_WITHDRAW, TEXT_WITHDRAW_PROMPT,
                              TEXT_WITHDRAW_OK);
            }
            break;
        case INV_ACCOUNT_CHILD_DEPOSIT_DIALOG:
            // The dialog's maximum follows the gold, so the amount still fits when it arrives.
            if (notify.notifyId == GMGOLDSPLIT_NOTIFY_OK)
                MoveGold(std::min(FrameWordOf(notify.data), GmGoldGetDepositable()));
            break;
        case INV_ACCOUNT_CHILD_WITHDRAW_DIALOG:
            // The limit is computed again when the answer arrives. The amount must be widened
            // before the minus sign: negating an unsigned 200 would give 4294967096, which
            // MoveGold would take for a huge deposit.
            if (notify.notifyId == GMGOLDSPLIT_NOTIFY_OK)
                MoveGold(-static_cast<int64_t>(std::min(FrameWordOf(notify.data), GmGoldGetWithdrawable())));
            break;
        default: break;
    }
}

// Serves both layout and measuring, chosen by whether occupied is null. Both run through the same
// sequence of children and gaps, so the measured size matches the later placement; a new child or
// gap belongs here, not in the callers.
void Place(const InvAccountWindow& w, FrameRect* margins, Coord2f* occupied) {
    const float font = FrameGetFontHeight(w.frame);
    // The margins rectangle is the shared cursor: each placed child takes its height off the top,
    // so the order of calls is the order from top to bottom.
    const auto place = [&](int32_t code, FrameMarginsParams* params) {
        if (occupied)
            FrameMeasureInMargins(Child(w, code), MARGINS, margins, occupied, params);
        else
            FramePlaceInMargins(Child(w, code), MARGINS, margins, params);
    };
    const auto gap = [&](float amount) {
        if (occupied)
            FrameMarginsReserve(amount, FRAME_MARGINS_TOP, margins, occupied);
        else
            FrameMarginsShrink(amount, FRAME_MARGINS_TOP, margins);
    };
    FrameMarginsParams gold{FrameMarginsParams::INPUT_FIXED_HEIGHT, 0, GOLD_HEIGHT, 0, 0, 0, 0};
    place(INV_ACCOUNT_CHILD_GOLD, &gold);
    gap(font / 2);
    // Each button consumes height of its own, which puts withdraw below deposit instead of beside
    // it.
    for (int32_t code : {INV_ACCOUNT_CHILD_DEPOSIT, INV_ACCOUNT_CHILD_WITHDRAW}) {
        FrameMarginsParams button{FrameMarginsParams::INPUT_MIN_WIDTH, BUTTON_MIN_WIDTH, 0, 0, 0, 0, 0};
        place(code, &button);
    }
    gap(font);
    // Comes last because the pages get whatever room the gold, the buttons and the gaps have left.
    place(INV_ACCOUNT_CHILD_PAGES, nullptr);
}

// ---- Tabs ----

uint32_t TabPage(FrameId tab) {
    // A tab's child code is the bitwise complement of its page's code: the tab of page 3 has code
    // -4, and ~-4 is 3 again. A code that isn't negative turns into a very large number, which the
    // callers' range checks reject.
    return static_cast<uint32_t>(~FrameGetChildCode(tab));
}

// One test for both hovering and dropping, so a tab accepts on drop by the same rule it showed
// during the drag. It runs again at the drop because the item may have become invalid meanwhile.
bool TabTakes(FrameId tab, const FrameDropMsg& drop) {
    if (drop.type != INV_DRAG_ITEM)
        return false;
    const uint32_t item = InvDragGetItem(drop.type, drop.data);
    if (!item || !ItemCliValidate(item))
        return false;
    // The materials tab takes only items that have an element; ITEM_ELEMENTS is the answer that
    // means none. The detail check comes first, so the element is asked only of items that have
    // detail.
    if (TabPage(tab) == static_cast<uint32_t>(INV_ACCOUNT_PAGE_MATERIALS))
        return ItemCliHasDetail(item) && ItemCliGetElement(item) != ITEM_ELEMENTS;
    // Bag tabs take any valid item; whether the bag has a free slot is not tested at this point.
    return true;
}

void SetUpTab(FrameId tab) {
    const uint32_t page = TabPage(tab);
    // Keeps the index inside the tip table, which has one entry per tab.
    if (page >= INV_ACCOUNT_TABS)
        return;
    FrameSetMouseFlags(tab, FRAME_MOUSE_DROP, 0);
    const char16_t* tip = TextEncodeId(INV_ACCOUNT_TAB_TIPS[page]);
    // The size is in bytes and includes the terminator: a text of 10 units gives 22.
    FrameSetTip(tab, 0, UiTipTextProc, const_cast<char16_t*>(tip),
                static_cast<uint32_t>((std::char_traits<char16_t>::length(tip) + 1) * sizeof(char16_t)));
    FrameSetTipPlacement(tab, TIP_ANCHOR, TIP_ALIGN, Coord2f{0, 0});
}

}  // namespace

// Extends the standard page control in three places: it equips each new tab, replaces the tab
// class and its height, and hands items dropped on a tab to the page behind it. Everything else
// goes to the base.
uintptr_t InvAccountPagesProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = UiCtlPageProc; return 0;
        case CTL_PAGE_MSG_ADD_PAGE: {
            FrameId page = 0;
            // The base must run first, since it creates the page and the tab that SetUpTab looks
            // up. The local variable receives the page because the caller may pass no result, as
            // AddPage does.
            FrameCallBaseProc(hdr, data, &page);
            if (result)
                *static_cast<FrameId*>(result) = page;
            if (data)
                SetUpTab(FrameGetChild(hdr->frameId, ~static_cast<const CtlPageItem*>(data)->code));
            return 0;
        }
        case CTL_PAGE_MSG_GET_METRICS: {
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
            auto& m = *static_cast<CtlPageMetrics*>(result);
            // The base fills in the metrics before they are changed. Where it names no tab class,
            // its values stay as they are.
            if (m.tabProc) {
                m.tabProc = InvAccountTabProc;
                m.tabHeight = INV_ACCOUNT_TAB_H;
            }
            return answer;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            // Complementing the tab's code leads back to its page: a drop on tab -4 goes to page
            // 3. The message ends here even if that page doesn't exist, so the base doesn't see
            // this notification.
            if (IsBtnCode(n.childCode) && n.notifyId == INV_ACCOUNT_TAB_NOTIFY_DROP && n.data) {
                if (const FrameId page = FrameGetChild(hdr->frameId, ~n.childCode))
                    FrameSendMsg(page, INV_BAG_MSG_DROP_ITEM, n.data, nullptr);
                return 0;
            }
            break;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Adds the icon, a fixed size and the drag behaviour to the standard tab button, which it calls
// directly for the messages it doesn't finish itself.
uintptr_t InvAccountTabProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_SHUTDOWN:
            HandleCloseSafe(s_iconImageList);
            // Cleared so that a later paint creates a new list instead of using the closed handle.
            s_iconImageList = nullptr;
            return 0;
        case FRAME_MSG_PAINT: {
            // The standard button paints first and its answer is returned in every case; the icon
            // is only an addition.
            const uintptr_t answer = UiCtlTabBtnProc(hdr, data, result);
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            const uint32_t page = TabPage(self);
            // Adds the icon only when bit 5 of the layer mask is set, and keeps page within the
            // icon table.
            if (!(paint.layerMask & (1u << 5)) || page >= INV_ACCOUNT_TABS)
                return answer;
            if (!s_iconImageList)
                s_iconImageList = FrameImageListCreateFromArt(0, 7, 18, Coord2u{32, 32}, Coord2u{256, 256},
                                                              UiArtName(ART_TAB_ICONS), TAB_ICON_COUNT);
            // If the list can't be created the tab simply has no icon, and the next paint tries
            // again.
            if (s_iconImageList) {
                const FrameRect& r = paint.inner;
                // Centres a 32 by 32 icon: an inner area of 43 by 32 has its centre at 21.5 and
                // 16, so the icon spans 5.5 to 37.5 across and 0 to 32 down.
                const float cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
                // The table maps pages to images out of order: page 4 shows image 8 and page 8
                // shows image 4.
                FrameAddContentImage(self, FrameRect{cx - 16, cy - 16, cx + 16, cy + 16}, s_iconImageList,
                                     INV_ACCOUNT_TAB_ICONS[page], 5, nullptr);
            }
            return answer;
        }
        case FRAME_MSG_GET_INSETS: UiCtlSetInsets(result, 0, 0, 0, 0); return 0;
        case FRAME_MSG_MEASURE:
            if (const auto& measure = *static_cast<const FrameMeasureMsg*>(data); measure.size)
                *measure.size = Coord2f{INV_ACCOUNT_TAB_W, INV_ACCOUNT_TAB_H};
            return 0;
        case FRAME_MSG_DRAG_OVER: {
            const auto& drop = *static_cast<const FrameDropMsg*>(data);
            // When the tab refuses, the answer is left untouched rather than cleared.
            if (drop.accepted && TabTakes(self, drop))
                *drop.accepted = ANSWER_ACCEPTED;
            return 0;
        }
        case FRAME_MSG_DRAG_TARGET:
            // A non-zero word starts the hover timer and zero stops it, so leaving the tab early
            // doesn't open its page.
            if (FrameWordOf(data))
                FrameSetTimer(self, TIMER_HOVER, INV_ACCOUNT_TAB_HOVER_SECONDS);
            else
                FrameKillTimer(self, TIMER_HOVER);
            return 0;
        case FRAME_MSG_TIMER:
            if (data && static_cast<const FrameTimerMsg*>(data)->timerId == TIMER_HOVER) {
                // Opens the page the same way a mouse click would, so the selection is handled and
                // remembered as usual.
                FrameSendMsg(self, CTL_BTN_MSG_CLICK, nullptr, nullptr);
                return 0;
            }
            break;
        case FRAME_MSG_DROP: {
            const auto& drop = *static_cast<const FrameDropMsg*>(data);
            if (!TabTakes(self, drop))
                return 0;
            // With modifier bit 0x4 set, the tab is clicked before the item is passed on, so its
            // page is selected by the time it receives a drop with ask set to 1.
            const uint32_t ask = (drop.modifiers & 0x4) ? 1 : 0;
            if (ask)
                FrameSendMsg(self, CTL_BTN_MSG_CLICK, nullptr, nullptr);
            // A local record: its pointer is valid only during the notification, within which
            // InvAccountPagesProc forwards it to the page.
            InvSlotDrop record{InvDragGetItem(drop.type, drop.data), ask};
            FrameNotifyParent(self, INV_ACCOUNT_TAB_NOTIFY_DROP, &record, nullptr);
            return 0;
        }
        default: break;
    }
    return UiCtlTabBtnProc(hdr, data, result);
}

// Works in two steps: the first switch manages the window state, and the second handles messages
// that need it. Between them, messages arriving before creation or after destruction go straight
// to the base.
uintptr_t InvAccountProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->param)  // the class messages
        return FrameCallBaseProc(hdr, data, result);
    auto* w = static_cast<InvAccountWindow*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The data points to the create parameter, which is itself a pointer, hence the double
            // indirection. Without a report an empty notice is used.
            const auto* report = *static_cast<const CharUiAgentNotice* const*>(data);
            // The state is stored in the parameter slot before OnCreate runs, so that
            // notifications from children created there already find it.
            w = new InvAccountWindow;
            *hdr->param = w;
            w->frame = hdr->frameId;
            OnCreate(*w, report ? *report : CharUiAgentNotice{});
            return FrameCallBaseProc(hdr, data, result);
        }
        case FRAME_MSG_DESTROY:
            delete w;
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        default: break;
    }
    if (!w)
        return FrameCallBaseProc(hdr, data, result);
    switch (hdr->msgId) {
        case FRAME_MSG_DRAG_OVER: {
            const auto& drop = *static_cast<const FrameDropMsg*>(data);
            if (drop.type == INV_DRAG_GOLD && drop.accepted && GmGoldGetDepositable() > 0)
                *drop.accepted = ANSWER_ACCEPTED;
            return 0;
        }
        case FRAME_MSG_DROP:
            // The drop only clicks the deposit button, so dragged gold follows the same limits and
            // the same dialog as a click.
            if (static_cast<const FrameDropMsg*>(data)->type == INV_DRAG_GOLD)
                FrameSendMsg(Child(*w, INV_ACCOUNT_CHILD_DEPOSIT), CTL_BTN_MSG_CLICK, nullptr, nullptr);
            return 0;
        case UI_MSG_INVENTORY_GOLD:
        // Leaves the switch instead of returning, so the base sees the broadcast too.
        case UI_MSG_INVENTORY_GOLD_STORAGE: UpdateButtons(*w); break;
        case FRAME_MSG_CHILD_NOTIFY:
            if (data)
                OnChildNotify(*w, *static_cast<const FrameNotifyMsg*>(data));
            break;
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            FrameRect margins{0, 0, layout.width, layout.height};
            Place(*w, &margins, nullptr);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            FrameRect margins{0, 0, measure.width, measure.height};
            // Starts at zero and grows as Place measures; passing it is what selects measuring.
            Coord2f occupied{};
            Place(*w, &margins, &occupied);
            if (measure.size)
                *measure.size = occupied;
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

/*
 * The merchant's buy page and the widget that shows one offered item, used both for the list rows
 * and for the larger detail. Selecting a row copies its item info into the detail, which asks its
 * parent for the price factor, prices the chosen quantity and reports whether the carried gold
 * covers it; that report enables the Buy button. Buy reads item and quantity back from the detail,
 * works out the price again and sends the request, marking it in m_flags so the broadcast result
 * can be matched. The unit price functions at the end are shared by the display and the request,
 * so both use the same rounding.
 */
#include "Ui/Game/Vendor/VnBuy.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Char/Cli/ChCliList.h"
#include "Char/Cli/ChCliRequest.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/GmGold.h"
#include "Ui/Game/GmViewOps.h"
#include "Ui/Game/Vendor/VnFrame.h"
#include "Ui/Game/Vendor/VnItem.h"
#include "Ui/Game/Vendor/VnPage.h"
#include "Ui/Game/Vendor/VnQuantity.h"

namespace {

constexpr uint32_t TEXT_HELP = 965, TEXT_GOLD = 1043, TEXT_BUY = 964, TEXT_EXIT = 967;
constexpr uint32_t HELP_STYLES = 0x40000, GOLD_INV_STYLES = 0xC000, TXT_GOLD_STYLES = 0x28000, LIST_STYLES = 0x20000;
constexpr uint32_t LIST_PAGE_STYLES = 0x18000, DETAIL_STYLES = 0x1001, BUY_STYLES = 0x40002, EXIT_STYLES = 0x40000;
constexpr uint32_t ITEM_GOLD_STYLES = 0x20000, ITEM_QUANTITY_STYLES = 1;
constexpr uint32_t GOLD_TEXT_COLOUR = 0xFFFFEAB8;
constexpr uint32_t ITEM_FLAG_STACKS = 0x80000;
constexpr uint32_t TRANSACTION_ISSUED = 0x1;

// ---- The item widget --------------------------------------------------------------------

class CVnBuyItem : public CVnItem {
public:
    // The affordability last reported to the page, kept so that PriceUpdate can stay silent while
    // it does not change. Only the detail uses it.
    uint32_t m_affordable = 0;

    void OnCreate(void* data) override {
        FrameCreate(m_frameId, ITEM_GOLD_STYLES, VN_BUY_ITEM_CHILD_GOLD, GmGoldProc, nullptr, u"Gold");
        if (IsDetail())
            FrameCreate(m_frameId, ITEM_QUANTITY_STYLES, VN_BUY_ITEM_CHILD_QUANTITY, VnQuantityProc, nullptr,
                        u"QuantityEdit");
        CreateBase(data);
        FrameRegisterBroadcast(m_frameId, UI_MSG_INVENTORY_GOLD);
        FrameApplyForm(m_frameId, IsDetail() ? u"VnBuy-Item-Detail" : u"VnBuy-Item");
    }

    // Asks the parent, which writes its factor through the pointer before the call returns. The
    // detail's question reaches CVnBuy directly, a row's arrives wrapped in a list notification.
    // If nobody answers, the factor stays 1.
    float Factor() const {
        float factor = 1.0f;
        FrameNotifyParent(m_frameId, VN_ITEM_NOTIFY_PRICE_FACTOR, &factor, nullptr);
        return factor;
    }
    // The item is validated before its data is read. An item that fails leaves *price untouched,
    // so callers start it at 0.
    bool UnitPrice(uint32_t* price) const {
        return ItemCliValidate(m_itemId) && VnBuyUnitPrice(ItemCliGetData(m_itemId).value, Factor(), price);
    }
    FrameId Quantity() const { return Child(VN_BUY_ITEM_CHILD_QUANTITY); }

    void Refresh(bool justSet) override {
        CVnItem::Refresh(justSet);
        if (!m_itemId)
            return;
        // The update is forced because the page disables the Buy button on deselection without
        // touching m_affordable. Unforced, going from one affordable item to another would report
        // nothing and leave the button disabled. Rows have no quantity control and show the price
        // of one.
        PriceUpdate(true, IsDetail() ? QuantityRange(true) : 1);
    }

    // The most the player can buy now; returns the quantity to price.
    uint32_t QuantityRange(bool reset) {
        // Without a price the maximum stays 1. A unit price of 0 skips the division and leaves
        // only the caps below. Otherwise the gold decides: 1000 carried at 300 each gives 3, while
        // 100 carried gives 0, raised to 1 so that the price of one can still be shown.
        uint32_t unit = 0, maximum = 1;
        if (UnitPrice(&unit))
            maximum = unit ? std::max(GmGoldGetCarried() / unit, 1u) : 0xFFFFFFFF;
        // The cap depends on the item's flags: with 1000 gold at 3 each the gold allows 333, which
        // becomes 250 for a stacking item and 10 for any other.
        maximum = std::min(maximum, ItemCliGetData(m_itemId).flags & ITEM_FLAG_STACKS ? VN_BUY_MAX_STACKING
                                                                                        : VN_BUY_MAX_SINGLE);
        FrameSendMsg(Quantity(), VN_QUANTITY_MSG_SET_MAXIMUM, FrameWord(maximum), nullptr);
        // With a maximum of 1 there is nothing to choose, so the control is hidden.
        FrameShow(Quantity(), maximum > 1 ? 1 : 0);
        if (reset) {
            FrameSendMsg(Quantity(), VN_QUANTITY_MSG_SET_VALUE, FrameWord(1), nullptr);
            return 1;
        }
        // The new maximum is already set when the value is read, so the price follows what the
        // control holds after the change.
        uintptr_t value = 1;
        FrameSendMsg(Quantity(), VN_QUANTITY_MSG_GET_VALUE, nullptr, &value);
        return static_cast<uint32_t>(value);
    }

    void PriceUpdate(bool force, uint32_t quantity) {
        uint32_t unit = 0;
        const bool priced = UnitPrice(&unit);
        // Widening unit before the multiplication keeps the product exact: 20,000,000 x 250 is
        // 5,000,000,000, which in 32 bits would wrap to 705,032,704 and could look affordable.
        const uint64_t total = uint64_t{unit} * quantity;
        if (IsDetail()) {
            const uint32_t affordable = priced && GmGoldGetCarried() >= total ? 1 : 0;
            // The full 64-bit total is compared with the gold, not the capped amount shown. An
            // item without a price counts as not affordable even though its total is 0.
            if (force || affordable != m_affordable) {
                m_affordable = affordable;
                FrameNotifyParent(m_frameId, VN_ITEM_NOTIFY_AFFORDABLE, FrameWord(affordable), nullptr);
            }
        }
        const FrameId gold = Child(VN_BUY_ITEM_CHILD_GOLD);
        // Without a price the amount is hidden rather than shown as 0, since 0 is a valid price.
        FrameShow(gold, priced ? 1 : 0);
        FrameSendMsg(gold, GMGOLD_MSG_SET_AMOUNT, FrameWord(VnShownTotal(total)), nullptr);
    }

    bool OnMessage(uint32_t msgId, void* data, void* result) override {
        // The sender passes a uint32_t to fill, but the quantity control answers with a uintptr_t,
        // hence the local in between. Only the detail has that control, so the message must not be
        // sent to a row.
        if (msgId == VN_ITEM_MSG_QUANTITY) {
            ASSERTMSG(m_itemId, "m_itemId");
            ASSERTMSG(result, "quantity");
            ASSERTMSG(Quantity(), "quantFrame");
            uintptr_t value = 1;
            FrameSendMsg(Quantity(), VN_QUANTITY_MSG_GET_VALUE, nullptr, &value);
            *static_cast<uint32_t*>(result) = static_cast<uint32_t>(value);
            return true;
        }
        if (msgId == UI_MSG_INVENTORY_GOLD) {
            // New gold changes the maximum and the affordability, but the quantity already chosen
            // is not reset to 1. A row's price does not depend on the gold, so rows do nothing.
            if (IsDetail() && m_itemId && ItemCliValidate(m_itemId))
                PriceUpdate(false, QuantityRange(false));
            return true;
        }
        return CVnItem::OnMessage(msgId, data, result);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        // The changed quantity travels in the data pointer itself, not behind it.
        if (n.childCode == VN_BUY_ITEM_CHILD_QUANTITY && n.notifyId == VN_QUANTITY_NOTIFY_CHANGED && m_itemId &&
            ItemCliValidate(m_itemId))
            PriceUpdate(false, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n.data)));
    }

    void LayoutExtras(FrameRect* margins) override {
        if (IsDetail()) {
            // The gold is placed in a copy of the margins, so it takes no room from the real ones.
            // The quantity then shares the same bottom strip from the left, and it alone reduces
            // the height left for the rest.
            FrameRect bottom = *margins;
            FramePlaceInMargins(Child(VN_BUY_ITEM_CHILD_GOLD), FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT, &bottom,
                                nullptr);
            FramePlaceInMargins(Quantity(), FRAME_MARGINS_BOTTOM | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_HEIGHT,
                                margins, nullptr);
            return;
        }
        FramePlaceInMargins(Child(VN_BUY_ITEM_CHILD_GOLD), FRAME_MARGINS_TOP | FRAME_MARGINS_RIGHT |
                            FRAME_MARGINS_CONSUME_WIDTH, margins, nullptr);
    }
};

// ---- The page -----------------------------------------------------------------------------

class CVnBuy : public CUiCtlInstance {
public:
    uint32_t m_flags = 0;
    // Taken from the service record at creation and used for the answers to the widgets and for
    // the request in Buy, so the price shown and the price sent agree.
    float m_factor = 1.0f;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    FrameId List() const { return CtlViewGetPage(Child(VN_BUY_CHILD_LIST)); }

    void OnCreate(void* data) override {
        // The create parameter is a pointer to the record pointer, hence the double indirection.
        const auto* record = *static_cast<const CharUiServiceValueList* const*>(data);
        ASSERTMSG(record, "msg.createParam");
        ASSERTMSG(record->head.service == CHAR_TRANSACTION_BUY, "service.service == CHAR_TRANSACTION_BUY");
        // Word 4 is the factor's bits in either closing that brings a buy page.
        std::memcpy(&m_factor, &record->value, sizeof(m_factor));
        uint32_t unused = 0;
        // A value of 0 makes this a test of the factor alone, so a bad factor is logged once here
        // and not for each item.
        if (!VnBuyUnitPrice(0, m_factor, &unused))
            LogMsgAnsi(LOG_TYPE_ERROR, "VnBuy: price factor %g is no price; the goods cannot be bought",
                       static_cast<double>(m_factor));
        FrameRegisterBroadcast(m_frameId, UI_MSG_CHAR_TRANSACTION_FAILED);
        FrameRegisterBroadcast(m_frameId, UI_MSG_CHAR_TRANSACTION_DONE);
        FrameCreate(m_frameId, HELP_STYLES, VN_BUY_CHILD_HELP, CtlTextProc, const_cast<char16_t*>(TextEncodeId(TEXT_HELP)),
                    u"TxtHelp");
        FrameCreate(m_frameId, GOLD_INV_STYLES, VN_BUY_CHILD_GOLD_INV, GmGoldProc, nullptr, u"GoldInv");
        const FrameId goldText = FrameCreate(m_frameId, TXT_GOLD_STYLES, VN_BUY_CHILD_TXT_GOLD, CtlTextProc,
                                             const_cast<char16_t*>(TextEncodeId(TEXT_GOLD)), u"TxtGold");
        uint32_t colour = GOLD_TEXT_COLOUR;
        FrameSendMsg(goldText, CTL_TEXT_MSG_SET_COLOR, &colour, nullptr);
        CtlViewPageDesc page{LIST_PAGE_STYLES, CtlFrameListSelectProc, nullptr};
        FrameCreate(m_frameId, LIST_STYLES, VN_BUY_CHILD_LIST, UiCtlViewProc, &page, u"ListItems");
        const FrameId detail = FrameCreate(m_frameId, DETAIL_STYLES, VN_BUY_CHILD_DETAIL, VnBuyItemProc, nullptr, u"Detail");
        // Detail and Buy button start hidden and disabled, because no row is selected yet.
        FrameShow(detail, 0);
        const FrameId buy = FrameCreate(m_frameId, BUY_STYLES, VN_BUY_CHILD_BUY, UiCtlBtnProc,
                                        const_cast<char16_t*>(TextEncodeId(TEXT_BUY)), u"BtnBuy");
        FrameEnable(buy, 0);
        FrameCreate(m_frameId, EXIT_STYLES, VN_BUY_CHILD_EXIT, UiCtlBtnProc, const_cast<char16_t*>(TextEncodeId(TEXT_EXIT)),
                    u"BtnExit");
        FrameApplyForm(m_frameId, u"VnBuy");
        std::unordered_set<uint32_t> listed;
        for (uint32_t i = 0; i < record->count; ++i) {
            uint32_t item = record->list[i];
            // The item id serves as the row's code, so it may appear only once. An offer of 7, 9,
            // 7 gives two rows and one log line.
            if (!ItemCliHasDetail(item) || !listed.insert(item).second) {
                LogMsgAnsi(LOG_TYPE_ERROR, "VnBuy: offered item %u is unknown or listed twice; not shown", item);
                continue;
            }
            CtlFrameListAddItem(List(), 0, static_cast<int32_t>(item), VnBuyItemProc, &item);
        }
    }

    void Buy() {
        uint32_t item = 0, quantity = 0, unit = 0;
        const FrameId detail = Child(VN_BUY_CHILD_DETAIL);
        FrameSendMsg(detail, VN_ITEM_MSG_GET_ITEM, nullptr, &item);
        ASSERTMSG(item, "itemId");
        FrameSendMsg(detail, VN_ITEM_MSG_QUANTITY, nullptr, &quantity);
        // The request takes a 32-bit total, so this check must come first: it guarantees that the
        // plain 32-bit product passed below cannot wrap. A total of exactly 4,294,967,295 still
        // passes.
        if (!ItemCliValidate(item) || !VnBuyUnitPrice(ItemCliGetData(item).value, m_factor, &unit) ||
            uint64_t{unit} * quantity > std::numeric_limits<uint32_t>::max()) {
            LogMsgAnsi(LOG_TYPE_ERROR, "VnBuy: no price for %u of item %u; nothing bought", quantity, item);
            return;
        }
        CharCliTransact(CHAR_TRANSACTION_BUY, unit * quantity, 0, nullptr, nullptr, 0, 1, &item, &quantity);
        // OnUiMessage hands this bit to VnPageTakeResult together with the service, to tell
        // whether a broadcast result belongs to this page.
        m_flags |= TRANSACTION_ISSUED;
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (VnPageRelayoutOnChildRect(m_frameId, n))
            return;
        switch (n.childCode) {
            case VN_BUY_CHILD_BUY:
                // A row activation also ends up here as a button click, so the enabled state is
                // checked before buying. It stands for a selected item that the gold covers, which
                // Buy relies on when it asserts the item.
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED && FrameIsEnabled(n.frameId))
                    Buy();
                return;
            case VN_BUY_CHILD_EXIT:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
                return;
            case VN_BUY_CHILD_LIST: OnListNotify(n); return;
            case VN_BUY_CHILD_DETAIL:
                // For the affordability the data pointer is the value itself, while for the price
                // factor it points to the float to fill.
                if (n.notifyId == VN_ITEM_NOTIFY_AFFORDABLE)
                    FrameEnable(Child(VN_BUY_CHILD_BUY), n.data ? 1 : 0);
                else if (n.notifyId == VN_ITEM_NOTIFY_PRICE_FACTOR && n.data)
                    *static_cast<float*>(n.data) = m_factor;
                return;
            default: return;
        }
    }

    void OnListNotify(const FrameNotifyMsg& n) {
        const FrameId detail = Child(VN_BUY_CHILD_DETAIL);
        switch (n.notifyId) {
            case CTL_FRAMELIST_NOTIFY_ITEM: {
                if (!n.data)
                    return;
                const auto& row = *static_cast<const CtlFrameListItemNotify*>(n.data);
                // Activating a row clicks the button instead of calling Buy directly, so the same
                // enabled check applies.
                if (row.notifyId == VN_ITEM_NOTIFY_ACTIVATE)
                    FrameSendMsg(Child(VN_BUY_CHILD_BUY), CTL_BTN_MSG_CLICK, nullptr, nullptr);
                else if (row.notifyId == VN_ITEM_NOTIFY_PRICE_FACTOR && row.data)
                    *static_cast<float*>(row.data) = m_factor;
                return;
            }
            case CTL_FRAMELIST_NOTIFY_DESELECTED:
                FrameSendMsg(detail, VN_ITEM_MSG_CLEAR, nullptr, nullptr);
                FrameShow(detail, 0);
                // The button must be disabled here, because a detail without an item does no
                // pricing and so reports no affordability.
                FrameEnable(Child(VN_BUY_CHILD_BUY), 0);
                return;
            case CTL_FRAMELIST_NOTIFY_SELECTED: {
                // The code is the item id given when the row was added. The row fills the info and
                // the detail receives it, so the page keeps no copy of the selection.
                const auto code = static_cast<int32_t>(reinterpret_cast<intptr_t>(n.data));
                VnItemInfo info{};
                FrameSendMsg(CtlFrameListGetItemFrameId(List(), code), VN_ITEM_MSG_GET_INFO, nullptr, &info);
                FrameSendMsg(detail, VN_ITEM_MSG_SET_ITEM, &info, nullptr);
                FrameShow(detail, 1);
                return;
            }
            default: return;
        }
    }

    void OnUiMessage(uint32_t msgId, const void* data) {
        if (!VnPageTakeResult(msgId, data, CHAR_TRANSACTION_BUY, &m_flags, TRANSACTION_ISSUED))
            return;
        VnPageShowResult(m_frameId, msgId, data, VN_BUY_CHILD_ERROR, VN_BUY_SOUND_DONE);
    }

    // Help on top, the gold line, the buttons at the bottom, the list beside the detail.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        // Each step works on what the one before left in margins, so help, gold line and buttons
        // must be placed before the columns are split. The split fills left for the list and
        // leaves the other column in margins for the detail.
        VnPageLayoutTop(Child(VN_BUY_CHILD_HELP), Child(VN_BUY_CHILD_TXT_GOLD), Child(VN_BUY_CHILD_GOLD_INV), &margins);
        VnPageLayoutButtons(Child(VN_BUY_CHILD_EXIT), Child(VN_BUY_CHILD_BUY), &margins);
        FrameRect left;
        VnPageSplitColumns(&margins, &left);
        FramePlaceInMargins(Child(VN_BUY_CHILD_LIST), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT, &left, nullptr);
        FramePlaceInMargins(Child(VN_BUY_CHILD_DETAIL), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT, &margins,
                            nullptr);
    }
};

}  // namespace

bool VnBuyUnitPrice(uint32_t value, float factor, uint32_t* price) {
    *price = 0;
    // The finiteness test is needed beside the sign test because a NaN compares false with 0. A
    // factor of 0 is accepted and makes the item free; a value of 100 at 0.75 costs 150.
    if (!std::isfinite(factor) || factor < 0)
        return false;
    *price = MathRoundToUnsigned(2.0f * static_cast<float>(value) * factor);
    return true;
}

// The value passes through a float, which holds whole numbers exactly only up to 16,777,216;
// larger values may move to a neighbouring number.
uint32_t VnSellUnitPrice(uint32_t value) {
    return MathRoundToUnsigned(static_cast<float>(value));
}

uint32_t VnShownTotal(uint64_t total) {
    return static_cast<uint32_t>(std::min<uint64_t>(total, std::numeric_limits<uint32_t>::max()));
}

// The transaction results are handled here and go no further; everything else, creation and layout
// included, runs through the shared instance procedure.
uintptr_t VnBuyProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case UI_MSG_CHAR_TRANSACTION_FAILED:
        case UI_MSG_CHAR_TRANSACTION_DONE: UiCtlInstanceGet<CVnBuy>(hdr)->OnUiMessage(hdr->msgId, data); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CVnBuy>(hdr, data, result);
}

uintptr_t VnBuyItemProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return VnItemProcOf<CVnBuyItem>(hdr, data, result);
}

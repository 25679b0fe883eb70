/*
 * Lets the player sell batches of held items to a trader at a price the server quotes first. The
 * page fills an inventory panel with the items this trader takes, asks for their prices in groups,
 * and shows each price on its row. Choosing a row and asking for a quote moves the page from idle
 * to requesting, the matching reply to having a quote, and the sale to selling; Reset brings it
 * back to idle from any of these. Button clicks and broadcasts are checked against that state, so
 * late or foreign messages change nothing. Rows and the quote's detail share one widget class.
 */
#include "Ui/Game/Vendor/VnTradeSell.h"

#include <algorithm>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliList.h"
#include "Char/Cli/ChCliRequest.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItCliCode.h"
#include "Item/Cli/ItCliItem.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/GmGold.h"
#include "Ui/Game/GmTipItem.h"
#include "Ui/Game/Vendor/VnFrame.h"
#include "Ui/Game/Vendor/VnItem.h"
#include "Ui/Game/Vendor/VnPage.h"
#include "Ui/Game/Vendor/VnPlayerInventory.h"
#include "Ui/Game/Vendor/VnTradeBuy.h"

namespace {

constexpr uint32_t TEXT_EXIT = 967, TEXT_REQUEST = 1057, TEXT_SELL = 1045, TEXT_HELP = 1058, TEXT_HELP_QUOTE = 1059,
                   TEXT_ROW_LABEL = 1062, TEXT_ROW_UNKNOWN = 1063, TEXT_QUANTITY = 1044;
constexpr uint32_t BUTTON_STYLES = 0x40000, DETAIL_STYLES = 0x1000, ROW_LABEL_STYLES = 0x8000,
                   TXT_QUANTITY_STYLES = 0x20000, TXT_QUANTITY_FONT = 16;
constexpr uint32_t ROW_LABEL_COLOUR = 0xFFA0A0A0;
constexpr uint32_t TIP_TEXT_FLAGS = 255;
constexpr uint32_t ITEM_FLAG_STACKS = 0x80000;
constexpr float GAP = 4;

// ---- The item widget --------------------------------------------------------------------

class CVnTradeSellItem : public CVnItem {
public:
    // Number of items in one batch. The page sends VN_TRADE_ITEM_MSG_SET_REQUIRED to rows but not
    // to the detail, so the detail keeps 1 here.
    uint32_t m_required = 1;

    void OnCreate(void* data) override {
        // The extra children are made before CreateBase, so a refresh or layout coming out of it
        // would find them.
        const FrameId gold = FrameCreate(m_frameId, 0, VN_TRADE_ITEM_CHILD_GOLD, GmGoldProc, nullptr, u"Gold");
        if (!IsDetail()) {
            // A row starts with no price: the amount is hidden and the "unknown" text stays
            // visible until VN_TRADE_ITEM_MSG_SET_PRICE swaps them.
            FrameShow(gold, 0);
            const FrameId label = FrameCreate(m_frameId, ROW_LABEL_STYLES, VN_TRADE_ITEM_CHILD_TXT_GOLD_LABEL,
                                              CtlTextProc, const_cast<char16_t*>(TextEncodeId(TEXT_ROW_LABEL)),
                                              u"TxtGoldLabel");
            uint32_t colour = ROW_LABEL_COLOUR;
            FrameSendMsg(label, CTL_TEXT_MSG_SET_COLOR, &colour, nullptr);
            FrameCreate(m_frameId, ROW_LABEL_STYLES, VN_TRADE_ITEM_CHILD_TXT_GOLD_UNKNOWN, CtlTextProc,
                        const_cast<char16_t*>(TextEncodeId(TEXT_ROW_UNKNOWN)), u"TxtGoldUnknown");
            const FrameId quantity = FrameCreate(m_frameId, TXT_QUANTITY_STYLES, VN_TRADE_ITEM_CHILD_TXT_QUANTITY,
                                                 CtlTextProc, nullptr, u"TxtQuantity");
            FrameSendMsg(quantity, CTL_TEXT_MSG_SET_FONT_STYLE, FrameWord(TXT_QUANTITY_FONT), nullptr);
        }
        CreateBase(data);
    }

    // Shows how many whole batches the held stack makes. With 25 held and 10 required the text
    // says 2; with 7 held it says 0 in the short colour. When single items are sold, a lone item
    // shows no number, while 5 held shows 5.
    void Refresh(bool justSet) override {
        CVnItem::Refresh(justSet);
        if (!m_itemId || !ItemCliValidate(m_itemId))
            return;
        // The form depends on the item, so it is applied only when the item was just set; quantity
        // changes and a new batch size leave it alone.
        if (justSet)
            FrameApplyForm(m_frameId, IsDetail()                                        ? u"VnTradeSell-Item-Detail"
                                      : ItemCliGetData(m_itemId).flags & ITEM_FLAG_STACKS ? u"VnTradeSell-Item"
                                                                                          : u"VnTradeSell-Item-NonStackable");
        if (IsDetail())
            return;
        const FrameId text = Child(VN_TRADE_ITEM_CHILD_TXT_QUANTITY);
        // A batch size of 0 is counted as 1 so that the division below cannot fail.
        const uint32_t held = ItemCliGetQuantity(m_itemId), required = m_required ? m_required : 1;
        const uint32_t batches = held / required;
        // Tests for sales by the single item with fewer than two held. With a real batch size the
        // number stays visible even at 0, which tells the player that the stack is too small.
        if (m_required < 2 && batches < 2) {
            FrameShow(text, 0);
            return;
        }
        FrameShow(text, 1);
        CtlTextSetCodedText(text, TextEncode(TEXT_QUANTITY, TEXT_PARAM_NUM1, batches, TEXT_PARAM_END));
        uint32_t colour = held < m_required ? VN_TRADE_SHORT_COLOUR : VN_TRADE_BATCH_COLOUR;
        FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, &colour, nullptr);
    }

    // Items sold singly keep the base tip; from a batch size of 2 the tip is built for a stack of
    // m_required items, not for the quantity held.
    void SetTip() override {
        if (m_required < 2) {
            CVnItem::SetTip();
            return;
        }
        const GmTipItemStackParam tip{m_itemId, m_required, TIP_TEXT_FLAGS};
        FrameSetTip(m_frameId, 0, GmTipItemStackProc, const_cast<GmTipItemStackParam*>(&tip), sizeof(tip));
    }

    bool OnMessage(uint32_t msgId, void* data, void* result) override {
        switch (msgId) {
            case VN_TRADE_ITEM_MSG_SET_PRICE: {
                const uint32_t price = FrameWordOf(data);
                FrameSendMsg(Child(VN_TRADE_ITEM_CHILD_GOLD), GMGOLD_MSG_SET_AMOUNT, FrameWord(price), nullptr);
                // On a row the amount and the "unknown" text exclude each other, and price 0
                // selects the text. The detail has no such text and keeps its amount visible.
                if (!IsDetail()) {
                    FrameShow(Child(VN_TRADE_ITEM_CHILD_GOLD), price ? 1 : 0);
                    FrameShow(Child(VN_TRADE_ITEM_CHILD_TXT_GOLD_UNKNOWN), price ? 0 : 1);
                }
                return true;
            }
            case VN_TRADE_ITEM_MSG_SET_REQUIRED:
                m_required = FrameWordOf(data);
                // Without an item there is nothing to redraw; the stored size is used by the next
                // Refresh. With one, both the tip and the batch count depend on the size and are
                // renewed.
                if (m_itemId) {
                    if (!IsDetail())
                        SetTip();
                    Refresh(false);
                }
                return true;
            default: return CVnItem::OnMessage(msgId, data, result);
        }
    }

    // Only the elements placed with FRAME_MARGINS_CONSUME_HEIGHT take room from the caller's
    // margins: the amount on the detail, the quantity on a row.
    void LayoutExtras(FrameRect* margins) override {
        if (IsDetail()) {
            FramePlaceInMargins(Child(VN_TRADE_ITEM_CHILD_GOLD),
                                FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CONSUME_HEIGHT, margins,
                                nullptr);
            return;
        }
        // The right-hand elements are each placed in a fresh copy of the margins, so they take no
        // room from one another. The amount and the "unknown" text can share the bottom right
        // corner because SET_PRICE shows one of them at a time.
        FrameRect side = *margins;
        FramePlaceInMargins(Child(VN_TRADE_ITEM_CHILD_GOLD), FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT, &side, nullptr);
        side = *margins;
        FramePlaceInMargins(Child(VN_TRADE_ITEM_CHILD_TXT_GOLD_UNKNOWN), FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT,
                            &side, nullptr);
        side = *margins;
        FramePlaceInMargins(Child(VN_TRADE_ITEM_CHILD_TXT_GOLD_LABEL), FRAME_MARGINS_TOP | FRAME_MARGINS_RIGHT, &side,
                            nullptr);
        FramePlaceInMargins(Child(VN_TRADE_ITEM_CHILD_TXT_QUANTITY), FRAME_MARGINS_BOTTOM | FRAME_MARGINS_LEFT |
                            FRAME_MARGINS_CONSUME_HEIGHT, margins, nullptr);
    }
};

// Filter handed to the inventory panel: true for an item this trader does not take. The pointer
// leads to the page's m_kind, so that field must be filled before the panel is created and must
// stay in place while the panel uses it.
bool NotOffered(uint32_t item, void* kind) {
    return !VnTradeSellOffered(item, *static_cast<const uint32_t*>(kind));
}

// ---- The page -----------------------------------------------------------------------------

class CVnTradeSell : public CUiCtlInstance {
public:
    // Decides which clicks and messages count. While it is VN_TRADE_SELL_CREATING, new rows only
    // queue their price checks and selection changes do not reset the page.
    uint32_t m_state = VN_TRADE_SELL_CREATING;
    uint32_t m_kind = 0;
    // The item asked about, quoted or being sold, and 0 when idle. It is kept apart from
    // m_selectedItemId because the player may select another row while a sale is still running.
    uint32_t m_quoteItemId = 0;
    uint32_t m_quotePrice = 0;
    uint32_t m_selectedItemId = 0;
    // Items in one batch, taken from the record the page is created with. Rows, the detail and
    // ShortOfBatch all use this value.
    uint32_t m_required = 0;
    // Items whose price is still to be asked. It fills up while the panel is being created and is
    // emptied by SendPriceChecks.
    std::vector<uint32_t> m_priceQueue;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    // The row of a player's item (the server may name item 0, which has none).
    FrameId Row(uint32_t item) const {
        // Starts at 0, so a panel that gives no answer reads as "no row".
        FrameId row = 0;
        if (item)
            FrameSendMsg(Child(VN_TRADE_SELL_CHILD_INVENTORY), VN_INVENTORY_MSG_GET_ROW, FrameWord(item), &row);
        return row;
    }
    // True in the states where the server has to be told that the quote is dropped. Selling is
    // left out, so a Reset that ends a sale sends no cancellation.
    bool Outstanding() const { return m_state == VN_TRADE_SELL_HAVE_QUOTE || m_state == VN_TRADE_SELL_REQUESTING; }
    // Validation comes first, so the quantity is asked only for an item that still exists; a
    // vanished item counts as short.
    bool ShortOfBatch(uint32_t item) const { return !ItemCliValidate(item) || ItemCliGetQuantity(item) < m_required; }

    void OnCreate(void* data) override {
        const auto* record = *static_cast<const CharUiServiceWords* const*>(data);
        ASSERTMSG(record, "msg.createParam");
        ASSERTMSG(record->head.service == CHAR_TRANSACTION_TRADE_SELL, "CHAR_TRANSACTION_TRADE_SELL == createParam.service");
        // Both values must be in place before the panel is created below: its filter reads m_kind,
        // and OnRowAdded passes m_required on to each new row.
        m_kind = record->word[0];
        m_required = record->word[1];
        m_priceQueue.reserve(32);
        const FrameId background = FrameCreate(m_frameId, 0, VN_TRADE_SELL_CHILD_BACKGROUND, CtlDefProc, nullptr,
                                               u"QuoteBackground");
        FrameAddClass(background, UiCtlPanelProc, UI_PANEL_FLAG_2);
        FrameSetDepth(background, -1);
        FrameCreate(m_frameId, BUTTON_STYLES, VN_TRADE_SELL_CHILD_EXIT, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_EXIT)), u"BtnExit");
        FrameCreate(m_frameId, BUTTON_STYLES, VN_TRADE_SELL_CHILD_REQUEST, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_REQUEST)), u"BtnRequestQuote");
        FrameCreate(m_frameId, BUTTON_STYLES, VN_TRADE_SELL_CHILD_SELL, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_SELL)), u"BtnSell");
        FrameCreate(m_frameId, DETAIL_STYLES, VN_TRADE_SELL_CHILD_DETAIL, VnTradeSellItemProc, nullptr, u"ItemDetail");
        FrameCreate(m_frameId, 0, VN_TRADE_SELL_CHILD_HELP, CtlTextProc, const_cast<char16_t*>(TextEncodeId(TEXT_HELP)),
                    u"TxtHelp");
        FrameCreate(m_frameId, 0, VN_TRADE_SELL_CHILD_HELP_QUOTE, CtlTextProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_HELP_QUOTE)), u"TxtHelpQuote");
        // The panel tells of every row it makes, which queues the first price checks.
        const VnPlayerInventoryParam panel{0, NotOffered, &m_kind, VnTradeSellItemProc};
        FrameCreate(m_frameId, 0, VN_TRADE_SELL_CHILD_INVENTORY, VnPlayerInventoryProc,
                    const_cast<VnPlayerInventoryParam*>(&panel), u"PlayerInventory");
        FrameApplyForm(m_frameId, u"VnTradeSell");
        // Sends everything the panel queued during creation in as few requests as possible. Reset
        // then leaves the creating state, and from there on OnRowAdded sends its checks at once.
        SendPriceChecks();
        Reset();
        // Registered last, so none of these broadcasts reaches the page before its children exist
        // and its state is idle.
        for (uint32_t msgId : {UI_MSG_CHAR_TRANSACTION_FAILED, UI_MSG_CHAR_TRADER_ITEMS, UI_MSG_CHAR_TRANSACTION_DONE,
                               UI_MSG_CHAR_TRADER_QUOTE, UI_MSG_INVENTORY_ITEM_REMOVED, UI_MSG_ITEM_CHANGED})
            FrameRegisterBroadcast(m_frameId, msgId);
    }

    // A quote that is pending or held is cancelled when the page goes away; a sale already sent is
    // left to finish.
    void OnDestroy() override {
        if (Outstanding())
            CharCliTradeRequest75(CHAR_TRANSACTION_TRADE_SELL);
    }

    // Empties the queue from its end, at most VN_TRADE_PRICE_CHECK_MAX ids per request. If that
    // limit were 16, 40 ids would go out as 16, 16 and 8. The ids are dropped whatever the request
    // returns, so one that does not leave cannot keep the loop running.
    void SendPriceChecks() {
        while (!m_priceQueue.empty()) {
            const auto count = static_cast<uint32_t>(std::min<size_t>(m_priceQueue.size(), VN_TRADE_PRICE_CHECK_MAX));
            // Points into the queue itself, so the queue may be shortened only after the request
            // has been made.
            const uint32_t* ids = m_priceQueue.data() + m_priceQueue.size() - count;
            CharCliTradeRequest76(CHAR_TRANSACTION_TRADE_SELL, 1, 0, count, ids, 0, 0, nullptr);
            m_priceQueue.resize(m_priceQueue.size() - count);
        }
    }

    // Returns the page to idle with the request button, the quote help and no detail. The
    // selection is kept, so the player can ask for the same item again straight away.
    void Reset() {
        // Must come before the state changes, since Outstanding reads m_state and would find
        // nothing to cancel once it is idle.
        if (Outstanding())
            CharCliTradeRequest75(CHAR_TRANSACTION_TRADE_SELL);
        if (m_state != VN_TRADE_SELL_IDLE) {
            m_state = VN_TRADE_SELL_IDLE;
            m_quoteItemId = 0;
            m_quotePrice = 0;
        }
        const FrameId request = Child(VN_TRADE_SELL_CHILD_REQUEST);
        FrameShow(request, 1);
        // Needs the idle state set above; in any other state it would leave the button disabled.
        UpdateRequest();
        FrameEnable(Child(VN_TRADE_SELL_CHILD_SELL), 0);
        const FrameId detail = Child(VN_TRADE_SELL_CHILD_DETAIL);
        FrameSendMsg(detail, VN_ITEM_MSG_CLEAR, nullptr, nullptr);
        FrameShow(detail, 0);
        FrameShow(Child(VN_TRADE_SELL_CHILD_HELP_QUOTE), 1);
    }

    // A quote can be asked for only when idle, with a selected item that fills at least one batch.
    // With 10 required, 9 held leaves the button off and 10 turns it on.
    void UpdateRequest() {
        FrameEnable(Child(VN_TRADE_SELL_CHILD_REQUEST),
                    m_state == VN_TRADE_SELL_IDLE && m_selectedItemId && !ShortOfBatch(m_selectedItemId) ? 1 : 0);
    }

    // Both checks hold because the click handler ignores a disabled button, and UpdateRequest
    // enables it only when idle with an item selected.
    void RequestQuote() {
        ASSERTMSG(m_state == VN_TRADE_SELL_IDLE, "STATE_IDLE == m_state");
        ASSERTMSG(m_selectedItemId, "m_selectedItemId");
        uint32_t item = m_selectedItemId;
        // False means that the request did not leave; the page then stays idle with its button
        // enabled, so the player can try again.
        if (!CharCliTradeRequest76(CHAR_TRANSACTION_TRADE_SELL, 0, 0, 1, &item, 0, 0, nullptr))
            return;
        FrameEnable(Child(VN_TRADE_SELL_CHILD_REQUEST), 0);
        m_state = VN_TRADE_SELL_REQUESTING;
        // Remembered so that OnQuote can tell the awaited reply from one for another item.
        m_quoteItemId = item;
    }

    // Sells at the price quoted for m_quoteItemId. The sell button is enabled only by OnQuote and
    // disabled again here and in Reset, which is what keeps the two checks true.
    void Sell() {
        ASSERTMSG(m_quoteItemId, "m_quoteItemId");
        ASSERTMSG(m_state == VN_TRADE_SELL_HAVE_QUOTE, "STATE_HAVE_QUOTE == m_state");
        uint32_t item = m_quoteItemId;
        // The result reads the other way round from CharCliTradeRequest76: nonzero means nothing
        // was sent, and the page keeps its quote. After a success the item and price stay stored,
        // because the messages that end the sale are matched against them.
        if (CharCliTransact(CHAR_TRANSACTION_TRADE_SELL, 0, 1, &item, nullptr, m_quotePrice, 0, nullptr, nullptr))
            return;
        m_state = VN_TRADE_SELL_SELLING;
        FrameEnable(Child(VN_TRADE_SELL_CHILD_SELL), 0);
    }

    // Gives a new row its batch size and, if the panel shows it, asks for its price. A hidden row
    // still gets the batch size but costs no request.
    void OnRowAdded(uint32_t item) {
        const FrameId row = Row(item);
        if (!row)
            return;
        FrameSendMsg(row, VN_ITEM_MSG_SET_EXTRA, FrameWord(m_required), nullptr);
        FrameSendMsg(row, VN_TRADE_ITEM_MSG_SET_REQUIRED, FrameWord(m_required), nullptr);
        uint32_t shown = 0;
        FrameSendMsg(Child(VN_TRADE_SELL_CHILD_INVENTORY), VN_INVENTORY_MSG_IS_SHOWN, FrameWord(item), &shown);
        if (!shown)
            return;
        m_priceQueue.push_back(item);
        // During creation the ids pile up for grouped requests; afterwards each new row is asked
        // about immediately.
        if (m_state != VN_TRADE_SELL_CREATING)
            SendPriceChecks();
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        // A change in a child's rectangle is dealt with here for every child, before the
        // notification is sorted by sender.
        if (VnPageRelayoutOnChildRect(m_frameId, n))
            return;
        switch (n.childCode) {
            case VN_TRADE_SELL_CHILD_INVENTORY:
                if (n.notifyId == VN_INVENTORY_NOTIFY_ADDED) {
                    OnRowAdded(FrameWordOf(n.data));
                } else if (n.notifyId == VN_INVENTORY_NOTIFY_SELECTION) {
                    const auto* info = static_cast<const VnItemInfo*>(n.data);
                    // Null data means that the selection was cleared.
                    m_selectedItemId = info ? info->itemId : 0;
                    // The new selection is recorded in every state, but a running sale must keep
                    // its quoted item and price until it ends, and OnCreate calls Reset itself.
                    // Otherwise the old quote is cancelled, since it belonged to the previous
                    // choice.
                    if (m_state != VN_TRADE_SELL_SELLING && m_state != VN_TRADE_SELL_CREATING)
                        Reset();
                }
                return;
            case VN_TRADE_SELL_CHILD_REQUEST:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED && FrameIsEnabled(n.frameId))
                    RequestQuote();
                return;
            case VN_TRADE_SELL_CHILD_SELL:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED && FrameIsEnabled(n.frameId))
                    Sell();
                return;
            case VN_TRADE_SELL_CHILD_EXIT:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
                return;
            default: return;
        }
    }

    // Accepts a quote only while one is awaited and only for the item asked about. If the player
    // asks for item A, then selects B and asks again, a late reply for A fails the item test and
    // is dropped.
    void OnQuote(const CharUiTraderQuote& quote) {
        if (m_state != VN_TRADE_SELL_REQUESTING || quote.item != m_quoteItemId)
            return;
        if (!Row(m_quoteItemId)) {
            LogMsgAnsi(LOG_TYPE_ERROR, "VnTradeSell: quote for item %u, which has no row; ignored", quote.item);
            // The state is still requesting at this point, so Reset also cancels the quote at the
            // server.
            Reset();
            return;
        }
        m_state = VN_TRADE_SELL_HAVE_QUOTE;
        m_quotePrice = quote.price;
        const VnItemInfo info{m_quoteItemId};
        const FrameId detail = Child(VN_TRADE_SELL_CHILD_DETAIL);
        FrameSendMsg(detail, VN_ITEM_MSG_SET_ITEM, const_cast<VnItemInfo*>(&info), nullptr);
        FrameSendMsg(detail, VN_ITEM_MSG_SET_EXTRA, FrameWord(m_required), nullptr);
        FrameSendMsg(detail, VN_TRADE_ITEM_MSG_SET_PRICE, FrameWord(m_quotePrice), nullptr);
        // The detail takes the place of the request button and the quote help; Reset swaps them
        // back.
        FrameShow(Child(VN_TRADE_SELL_CHILD_REQUEST), 0);
        FrameShow(Child(VN_TRADE_SELL_CHILD_HELP_QUOTE), 0);
        FrameShow(detail, 1);
        FrameEnable(Child(VN_TRADE_SELL_CHILD_SELL), 1);
    }

    // The last of a stack leaving the inventory can be the first sign that a sale went through, so
    // while selling it counts as success. In the two quote states it means that the item is gone,
    // and the quote is cancelled.
    void OnItemRemoved(uint32_t item) {
        if (item == m_quoteItemId) {
            if (Outstanding()) {
                Reset();
            } else if (m_state == VN_TRADE_SELL_SELLING) {
                // Makes the state idle, so a completion message that follows is ignored and the
                // sound is not played twice.
                Reset();
                VnPagePlaySound(VN_TRADE_SOUND_DONE);
            }
        }
        // An item that is gone needs no price check. The last entry is moved into its place, which
        // is cheap and allowed because the order of the queue does not matter.
        auto queued = std::find(m_priceQueue.begin(), m_priceQueue.end(), item);
        if (queued != m_priceQueue.end()) {
            *queued = m_priceQueue.back();
            m_priceQueue.pop_back();
        }
    }

    // When idle, a changed stack may cross the batch size either way, so the request button is
    // judged again. In the other states only a quoted item that no longer fills a batch matters.
    void OnItemChanged(uint32_t item) {
        if (m_state == VN_TRADE_SELL_IDLE && item == m_selectedItemId) {
            UpdateRequest();
        } else if (item == m_quoteItemId && ShortOfBatch(item)) {
            // With 10 required and 15 held, a sale leaves 5, which is short and ends the sale
            // here. With 25 held it leaves 15, so the page goes on waiting for
            // UI_MSG_CHAR_TRANSACTION_DONE.
            if (m_state == VN_TRADE_SELL_SELLING) {
                Reset();
                VnPagePlaySound(VN_TRADE_SOUND_DONE);
            } else if (Outstanding()) {
                Reset();
            }
        }
    }

    void OnUiMessage(uint32_t msgId, const void* data) {
        // The cases below read the data without checking it again, so a message without any is
        // dropped here.
        if (!data)
            return;
        switch (msgId) {
            case UI_MSG_CHAR_TRADER_ITEMS: {
                const auto& prices = *static_cast<const CharUiTraderItems*>(data);
                if (prices.service != CHAR_TRANSACTION_TRADE_SELL)
                    return;
                for (uint32_t i = 0; i < prices.count; ++i)
                    if (const FrameId row = Row(prices.items[i]))
                        FrameSendMsg(row, VN_TRADE_ITEM_MSG_SET_PRICE, FrameWord(prices.prices[i]), nullptr);
                return;
            }
            case UI_MSG_CHAR_TRADER_QUOTE: OnQuote(*static_cast<const CharUiTraderQuote*>(data)); return;
            case UI_MSG_CHAR_TRANSACTION_FAILED:
                // A failure counts only while the page waits for a reply, to a quote request or to
                // a sale. In other states it must not disturb what is shown.
                if (static_cast<const CharUiTransactionFailed*>(data)->service != CHAR_TRANSACTION_TRADE_SELL ||
                    (m_state != VN_TRADE_SELL_REQUESTING && m_state != VN_TRADE_SELL_SELLING))
                    return;
                VnPageShowResult(m_frameId, msgId, data, VN_TRADE_SELL_CHILD_ERROR, 0);
                Reset();
                return;
            case UI_MSG_CHAR_TRANSACTION_DONE:
                if (static_cast<const CharUiTransactionDone*>(data)->service != CHAR_TRANSACTION_TRADE_SELL ||
                    m_state != VN_TRADE_SELL_SELLING)
                    return;
                // The price just paid becomes the row's known price. This has to happen before
                // Reset, which clears both the item and the price; the row itself may already be
                // gone.
                if (const FrameId row = Row(m_quoteItemId))
                    FrameSendMsg(row, VN_TRADE_ITEM_MSG_SET_PRICE, FrameWord(m_quotePrice), nullptr);
                Reset();
                VnPagePlaySound(VN_TRADE_SOUND_DONE);
                return;
            case UI_MSG_INVENTORY_ITEM_REMOVED: {
                const auto& record = *static_cast<const UiMsgInventory*>(data);
                // Only removals from the player's own inventory count, and the inventory must
                // exist before its agent is asked for.
                if (ItemCliHasPlayerInventory() && record.owner == ItemCliGetInventoryAgent())
                    OnItemRemoved(record.word[0]);
                return;
            }
            case UI_MSG_ITEM_CHANGED: OnItemChanged(static_cast<const UiMsgItemChanged*>(data)->itemId); return;
            default: return;
        }
    }

    // Help on top, the buttons at the bottom, the panel on the left, the quote on the right.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        VnPageLayoutTop(Child(VN_TRADE_SELL_CHILD_HELP), 0, 0, &margins);
        VnPageLayoutButtons(Child(VN_TRADE_SELL_CHILD_EXIT), Child(VN_TRADE_SELL_CHILD_SELL), &margins);
        FrameRect left;
        // From here on margins describes the right column; the left one goes to the inventory
        // panel.
        VnPageSplitColumns(&margins, &left);
        FramePlaceInMargins(Child(VN_TRADE_SELL_CHILD_INVENTORY), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT,
                            &left, nullptr);
        // Set before the margins shrink, so the background fills the whole right column while its
        // contents keep a gap to the left, right and top edges.
        FrameSetRect(Child(VN_TRADE_SELL_CHILD_BACKGROUND), Coord2f{margins.x0, margins.y0},
                     Coord2f{margins.x1 - margins.x0, margins.y1 - margins.y0});
        FrameMarginsShrink(GAP, FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT | FRAME_MARGINS_TOP, &margins);
        // The request button is placed in a copy and so takes no height from the detail. The quote
        // help and the detail may overlap, because only one of the two is shown at a time.
        FrameRect bottom = margins;
        FramePlaceInMargins(Child(VN_TRADE_SELL_CHILD_REQUEST), FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT, &bottom,
                            nullptr);
        FramePlaceInMargins(Child(VN_TRADE_SELL_CHILD_HELP_QUOTE), FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH,
                            &margins, nullptr);
        FramePlaceInMargins(Child(VN_TRADE_SELL_CHILD_DETAIL), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT,
                            &margins, nullptr);
    }
};

}  // namespace

// Decides from the item's type and flags whether a trader of this kind takes it. An unknown item,
// one without details, or an unlisted kind gives false.
bool VnTradeSellOffered(uint32_t item, uint32_t kind) {
    if (!ItemCliValidate(item) || !ItemCliHasDetail(item))
        return false;
    const ItemCliData data = ItemCliGetData(item);
    switch (kind) {
        case 10: {  // dyes of a real colour
            const uint32_t dye = ItemCliGetDye(item, nullptr);
            return data.type == 10 && !(data.flags & 0x100) && dye != 0 && dye != 1 && dye != 14;
        }
        // Kinds 11 and 258 divide the materials by flag 0x20. Flags 0x20 go to kind 11, flags 0 to
        // kind 258, and 0x120 to neither, since both refuse 0x100. Kind 258 refuses 0x20000 as
        // well.
        case 11: return data.type == ITEM_TYPE_MATERIAL && !(data.flags & 0x100) && (data.flags & 0x20);
        case 14: return data.type == 14;
        case 31: return data.type == 31;
        case VN_TRADER_KIND_COMPONENTS:
            // Besides the type and the flag, the upgrade kind has to be 0; components of other
            // upgrade kinds are not taken.
            return data.type == ITEM_TYPE_COMPONENT && !(data.flags & 0x800000) && ItemCliGetUpgradeKind(item) == 0;
        case 258: return data.type == ITEM_TYPE_MATERIAL && !(data.flags & (0x100 | 0x20 | 0x20000));
        default: return false;
    }
}

uintptr_t VnTradeSellProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        // Moving to another page drops a pending or held quote through Reset.
        case VN_PAGE_MSG_PAGE_CHANGED: UiCtlInstanceGet<CVnTradeSell>(hdr)->Reset(); return 0;
        // These are the broadcasts registered in OnCreate. The two lists must match, or a
        // registered message would go to the general handler below instead of OnUiMessage.
        case UI_MSG_CHAR_TRANSACTION_FAILED:
        case UI_MSG_CHAR_TRANSACTION_DONE:
        case UI_MSG_CHAR_TRADER_ITEMS:
        case UI_MSG_CHAR_TRADER_QUOTE:
        case UI_MSG_INVENTORY_ITEM_REMOVED:
        case UI_MSG_ITEM_CHANGED: UiCtlInstanceGet<CVnTradeSell>(hdr)->OnUiMessage(hdr->msgId, data); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CVnTradeSell>(hdr, data, result);
}

uintptr_t VnTradeSellItemProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return VnItemProcOf<CVnTradeSellItem>(hdr, data, result);
}

/*
 * Runs the trader's buying page, where an item must be quoted before it can be bought. Stock from
 * the server fills the list, a selection enables the quote request, the matching quote fills the
 * detail view, and Buy asks for the item at the quoted price. The state member guards this path
 * from idle through requesting and having a quote to buying, and Reset is the common way back to
 * idle. Broadcasts for stock, quotes, gold and results drive the page, and those that do not fit
 * its state are ignored. The same item widget is used for list rows and for the detail, and a
 * price of 0 marks a row as not yet priced.
 */
#include "Ui/Game/Vendor/VnTradeBuy.h"

#include <iterator>
#include <unordered_set>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/ChCliList.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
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
#include "Ui/Game/Vendor/VnFrame.h"
#include "Ui/Game/Vendor/VnItem.h"
#include "Ui/Game/Vendor/VnPage.h"
#include "Ui/Game/Vendor/VnProfessionButton.h"

namespace {

constexpr uint32_t TEXT_BUY = 964, TEXT_EXIT = 967, TEXT_REQUEST = 1050, TEXT_GOLD = 1043, TEXT_HELP = 1051,
                   TEXT_HELP_RUNES = 99907, TEXT_HELP_QUOTE = 1052, TEXT_ROW_LABEL = 1053, TEXT_ROW_UNKNOWN = 1054;
constexpr uint32_t BUTTON_STYLES = 0x40000, GOLD_INV_STYLES = 0xC000, DETAIL_STYLES = 0x1000, LIST_STYLES = 0x20000,
                   LIST_PAGE_STYLES = 0x18000, TXT_GOLD_STYLES = 0x28000, PROFESSION_STYLES = 0x80100,
                   PROFESSION_FIRST_STYLES = 0x180100, ROW_LABEL_STYLES = 0x8000, DETAIL_GOLD_STYLES = 0x20000;
constexpr uint32_t GOLD_TEXT_COLOUR = 0xFFFFEAB8, ROW_LABEL_COLOUR = 0xFFA0A0A0;
constexpr uint32_t KIND_RUNES = 14;
// Lies outside the values 0 to 10 in the button table, so an item given this value matches no
// single profession and appears under filter 0.
constexpr uint32_t NO_PROFESSION = 11;
constexpr float GAP = 4, FILTER_ROW = 36;

// The profession of profBtn0..profBtn10.
constexpr uint32_t kProfessions[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 9, 0};
// The table is indexed by child code minus the first button's code, with no range check, so its 11
// entries must match the 11 codes. The order is not numeric throughout: button 8 stands for
// profession 10 and button 9 for profession 9.
static_assert(std::size(kProfessions) ==
              VN_TRADE_BUY_CHILD_PROFESSION_LAST - VN_TRADE_BUY_CHILD_PROFESSION_FIRST + 1);

// ---- The item widget --------------------------------------------------------------------

class CVnTradeBuyItem : public CVnItem {
public:
    void OnCreate(void* data) override {
        if (IsDetail()) {
            FrameCreate(m_frameId, DETAIL_GOLD_STYLES, VN_TRADE_ITEM_CHILD_GOLD, GmGoldProc, nullptr, u"Gold");
        } else {
            // A row's price is unknown until it is told one, so its gold starts hidden and the
            // unknown text stands in its place. The detail has neither text child.
            FrameShow(FrameCreate(m_frameId, 0, VN_TRADE_ITEM_CHILD_GOLD, GmGoldProc, nullptr, u"Gold"), 0);
            const FrameId label = FrameCreate(m_frameId, ROW_LABEL_STYLES, VN_TRADE_ITEM_CHILD_TXT_GOLD_LABEL,
                                              CtlTextProc, const_cast<char16_t*>(TextEncodeId(TEXT_ROW_LABEL)),
                                              u"TxtGoldLabel");
            uint32_t colour = ROW_LABEL_COLOUR;
            FrameSendMsg(label, CTL_TEXT_MSG_SET_COLOR, &colour, nullptr);
            FrameCreate(m_frameId, ROW_LABEL_STYLES, VN_TRADE_ITEM_CHILD_TXT_GOLD_UNKNOWN, CtlTextProc,
                        const_cast<char16_t*>(TextEncodeId(TEXT_ROW_UNKNOWN)), u"TxtGoldUnknown");
        }
        CreateBase(data);
        FrameApplyForm(m_frameId, IsDetail() ? u"VnTradeBuy-Item-Detail" : u"VnTradeBuy-Item");
    }

    // Handles the price and leaves other messages to CVnItem. In a row, 0 hides the gold and shows
    // the unknown text, while 120, for example, does the reverse. The detail just shows the
    // amount, and must not touch the unknown text because it has none.
    bool OnMessage(uint32_t msgId, void* data, void* result) override {
        if (msgId != VN_TRADE_ITEM_MSG_SET_PRICE)
            return CVnItem::OnMessage(msgId, data, result);
        const uint32_t price = FrameWordOf(data);
        FrameSendMsg(Child(VN_TRADE_ITEM_CHILD_GOLD), GMGOLD_MSG_SET_AMOUNT, FrameWord(price), nullptr);
        if (!IsDetail()) {
            FrameShow(Child(VN_TRADE_ITEM_CHILD_GOLD), price ? 1 : 0);
            FrameShow(Child(VN_TRADE_ITEM_CHILD_TXT_GOLD_UNKNOWN), price ? 0 : 1);
        }
        return true;
    }

    void LayoutExtras(FrameRect* margins) override {
        if (IsDetail()) {
            FramePlaceInMargins(Child(VN_TRADE_ITEM_CHILD_GOLD),
                                FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CONSUME_HEIGHT, margins,
                                nullptr);
            return;
        }
        // The gold and the unknown text share the bottom right corner, as the price message shows
        // one and hides the other. Each is placed in a fresh copy of the margins, so neither moves
        // the other. The label above takes its width from the real margins.
        FrameRect side = *margins;
        FramePlaceInMargins(Child(VN_TRADE_ITEM_CHILD_GOLD), FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT, &side, nullptr);
        side = *margins;
        FramePlaceInMargins(Child(VN_TRADE_ITEM_CHILD_TXT_GOLD_UNKNOWN), FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT,
                            &side, nullptr);
        FramePlaceInMargins(Child(VN_TRADE_ITEM_CHILD_TXT_GOLD_LABEL), FRAME_MARGINS_TOP | FRAME_MARGINS_RIGHT |
                            FRAME_MARGINS_CONSUME_WIDTH, margins, nullptr);
    }
};

// ---- The page -----------------------------------------------------------------------------

class CVnTradeBuy : public CUiCtlInstance {
public:
    // Starts in a state of its own, so that the Reset in OnCreate moves to idle without telling
    // the server of a quote that never was.
    uint32_t m_state = VN_TRADE_BUY_CREATING;
    // Set when a quote is requested and kept through the purchase; 0 when idle. OnQuote compares
    // incoming quotes with it, and the handlers for results use it to find the row.
    uint32_t m_quoteItemId = 0;
    // Meaningful from the arrival of the quote until Reset, which sets it back to 0.
    uint32_t m_quotePrice = 0;
    // Taken from the service record and passed as the extra value to the rows and the detail.
    uint32_t m_batch = 0;
    bool m_professionFilter = false;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    // The list child is a scrolling view; the frame list that holds the rows is its page, and list
    // messages have to go there.
    FrameId List() const { return CtlViewGetPage(Child(VN_TRADE_BUY_CHILD_LIST)); }
    bool HaveSelection() const {
        int32_t code = 0;
        return CtlFrameListGetSelection(List(), &code);
    }

    FrameId Button(int32_t code, uint32_t text, const char16_t* name) {
        return FrameCreate(m_frameId, BUTTON_STYLES, code, UiCtlBtnProc, const_cast<char16_t*>(TextEncodeId(text)),
                           name);
    }

    void OnCreate(void* data) override {
        // The parameter is the address of a pointer to the record. Its first word is the kind of
        // trader and its second the batch.
        const auto* record = *static_cast<const CharUiServiceWords* const*>(data);
        ASSERTMSG(record, "msg.createParam");
        ASSERTMSG(record->head.service == CHAR_TRANSACTION_TRADE_BUY, "CHAR_TRANSACTION_TRADE_BUY == createParam.service");
        const uint32_t kind = record->word[0];
        m_batch = record->word[1];
        if (kind == VN_TRADER_KIND_COMPONENTS) {
            m_professionFilter = true;
            // The last button opens the radio group, so it is made first.
            for (int32_t code = VN_TRADE_BUY_CHILD_PROFESSION_LAST; code >= VN_TRADE_BUY_CHILD_PROFESSION_FIRST; --code) {
                // The longest name, profBtn10, needs 10 characters with its terminator, so 16 are
                // enough.
                char16_t name[16];
                StrPrintf(name, std::size(name), u"profBtn%d", code - VN_TRADE_BUY_CHILD_PROFESSION_FIRST);
                const FrameId button = FrameCreate(
                    m_frameId, code == VN_TRADE_BUY_CHILD_PROFESSION_LAST ? PROFESSION_FIRST_STYLES : PROFESSION_STYLES,
                    code, VnProfessionButtonProc, nullptr, name);
                // Stores the profession in the button itself, from where OnChildNotify reads it
                // back when the button is checked.
                FrameSendMsg(button, VN_FILTER_MSG_SET_VALUE,
                             FrameWord(kProfessions[code - VN_TRADE_BUY_CHILD_PROFESSION_FIRST]), nullptr);
            }
        }
        const FrameId background = FrameCreate(m_frameId, 0, VN_TRADE_BUY_CHILD_BACKGROUND, CtlDefProc, nullptr,
                                               u"QuoteBackground");
        FrameAddClass(background, UiCtlPanelProc, UI_PANEL_FLAG_2);
        // The layout stretches this panel over the whole quote column, so it gets a lower depth
        // than the controls that share the area.
        FrameSetDepth(background, -1);
        Button(VN_TRADE_BUY_CHILD_BUY, TEXT_BUY, u"BtnBuy");
        Button(VN_TRADE_BUY_CHILD_EXIT, TEXT_EXIT, u"BtnExit");
        Button(VN_TRADE_BUY_CHILD_REQUEST, TEXT_REQUEST, u"BtnRequestQuote");
        FrameCreate(m_frameId, GOLD_INV_STYLES, VN_TRADE_BUY_CHILD_GOLD_INV, GmGoldProc, nullptr, u"GoldInv");
        FrameCreate(m_frameId, DETAIL_STYLES, VN_TRADE_BUY_CHILD_DETAIL, VnTradeBuyItemProc, nullptr, u"ItemDetail");
        CtlViewPageDesc page{LIST_PAGE_STYLES, CtlFrameListSelectProc, nullptr};
        FrameCreate(m_frameId, LIST_STYLES, VN_TRADE_BUY_CHILD_LIST, UiCtlViewProc, &page, u"ListItems");
        const FrameId goldText = FrameCreate(m_frameId, TXT_GOLD_STYLES, VN_TRADE_BUY_CHILD_TXT_GOLD, CtlTextProc,
                                             const_cast<char16_t*>(TextEncodeId(TEXT_GOLD)), u"TxtGoldLabel");
        uint32_t colour = GOLD_TEXT_COLOUR;
        FrameSendMsg(goldText, CTL_TEXT_MSG_SET_COLOR, &colour, nullptr);
        FrameCreate(m_frameId, 0, VN_TRADE_BUY_CHILD_HELP, CtlTextProc,
                    const_cast<char16_t*>(TextEncodeId(kind == KIND_RUNES ? TEXT_HELP_RUNES : TEXT_HELP)), u"TxtHelp");
        FrameCreate(m_frameId, 0, VN_TRADE_BUY_CHILD_HELP_QUOTE, CtlTextProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_HELP_QUOTE)), u"TxtHelpQuote");
        FrameApplyForm(m_frameId, u"VnTradeBuy");
        // Reset addresses the buttons, the list, the detail and the quote help, so it has to
        // follow their creation.
        Reset();
        for (uint32_t msgId : {UI_MSG_CHAR_TRANSACTION_FAILED, UI_MSG_CHAR_TRADER_ITEMS, UI_MSG_CHAR_TRANSACTION_DONE,
                               UI_MSG_CHAR_TRADER_QUOTE, UI_MSG_INVENTORY_GOLD})
            FrameRegisterBroadcast(m_frameId, msgId);
    }

    // Closing the page with a quote requested or in hand sends the same request as Reset does.
    // Nothing is sent from the idle or buying state, and the children are left alone.
    void OnDestroy() override {
        if (m_state == VN_TRADE_BUY_HAVE_QUOTE || m_state == VN_TRADE_BUY_REQUESTING)
            CharCliTradeRequest75(CHAR_TRANSACTION_TRADE_BUY);
    }

    // Drops any quote and puts the controls back to the point where one can be requested. The
    // request to the server depends on the old state, so it comes before the state changes. The
    // controls are set even if the page was idle already, as a new list or a page change may have
    // left them out of step.
    void Reset() {
        if (m_state == VN_TRADE_BUY_HAVE_QUOTE || m_state == VN_TRADE_BUY_REQUESTING)
            CharCliTradeRequest75(CHAR_TRANSACTION_TRADE_BUY);
        if (m_state != VN_TRADE_BUY_IDLE) {
            m_state = VN_TRADE_BUY_IDLE;
            m_quoteItemId = 0;
            m_quotePrice = 0;
        }
        FrameEnable(Child(VN_TRADE_BUY_CHILD_BUY), 0);
        const FrameId request = Child(VN_TRADE_BUY_CHILD_REQUEST);
        FrameShow(request, 1);
        // The selection outlives the quote: if a row is still selected, another quote can be
        // requested at once.
        FrameEnable(request, HaveSelection() ? 1 : 0);
        const FrameId detail = Child(VN_TRADE_BUY_CHILD_DETAIL);
        FrameSendMsg(detail, VN_ITEM_MSG_CLEAR, nullptr, nullptr);
        FrameShow(detail, 0);
        FrameShow(Child(VN_TRADE_BUY_CHILD_HELP_QUOTE), 1);
    }

    // Needs the idle state and a selected row, whose code is the item id. If the request is not
    // accepted, the page stays idle and the button enabled, so the player can try again.
    void RequestQuote() {
        ASSERTMSG(m_state == VN_TRADE_BUY_IDLE, "STATE_IDLE == m_state");
        int32_t code = 0;
        ASSERTMSG(CtlFrameListGetSelection(List(), &code), "haveSelection");
        uint32_t item = static_cast<uint32_t>(code);
        if (!CharCliTradeRequest76(CHAR_TRANSACTION_TRADE_BUY, 0, 0, 0, nullptr, 0, 1, &item))
            return;
        // Disabled until Reset, since a second click while waiting would break the idle assert.
        FrameEnable(Child(VN_TRADE_BUY_CHILD_REQUEST), 0);
        m_quoteItemId = item;
        m_state = VN_TRADE_BUY_REQUESTING;
    }

    // Needs a quote in hand. The request names the item and the price from that quote, not the
    // current list selection, so what is bought is what the detail shows.
    void Buy() {
        ASSERTMSG(m_state == VN_TRADE_BUY_HAVE_QUOTE, "STATE_HAVE_QUOTE == m_state");
        ASSERTMSG(m_quoteItemId, "m_quoteItemId");
        uint32_t item = m_quoteItemId;
        if (CharCliTransact(CHAR_TRANSACTION_TRADE_BUY, m_quotePrice, 0, nullptr, nullptr, 0, 1, &item, nullptr))
            return;
        m_state = VN_TRADE_BUY_BUYING;
        FrameEnable(Child(VN_TRADE_BUY_CHILD_BUY), 0);
    }

    // Shows only the rows of items for the profession (0: items of none).
    void Filter(uint32_t profession) {
        FrameId row = 0;
        int32_t code = 0;
        // Walks the list from the first row, using the code of the last row found to get the next
        // one, until no row comes back.
        for (CtlFrameListGetRelativeItem(List(), CTL_FRAMELIST_REL_FIRST, 0, &row, &code); row;
             CtlFrameListGetRelativeItem(List(), CTL_FRAMELIST_REL_AFTER, code, &row, &code)) {
            const auto item = static_cast<uint32_t>(code);
            // An item without its detail cannot be asked for its profession and counts as having
            // none.
            const uint32_t own = item && ItemCliHasDetail(item) ? ItemCliGetProfession(item) : NO_PROFESSION;
            // Filter 3 shows items of profession 3 alone. Filter 0 shows items whose profession is
            // 0 as well as those given NO_PROFESSION. Rows are hidden, not removed, so another
            // filter can bring them back.
            const bool shown = own == profession || (profession == 0 && (own == 0 || own == NO_PROFESSION));
            FrameShow(row, shown ? 1 : 0);
        }
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (VnPageRelayoutOnChildRect(m_frameId, n))
            return;
        // The profession buttons occupy a continuous range of codes, so they are handled before
        // the switch. Checking one filters the list; their other notifications are dropped here.
        if (n.childCode >= VN_TRADE_BUY_CHILD_PROFESSION_FIRST && n.childCode <= VN_TRADE_BUY_CHILD_PROFESSION_LAST) {
            if (n.notifyId == CTL_BTN_NOTIFY_CHECKED) {
                uintptr_t profession = NO_PROFESSION;
                FrameSendMsg(n.frameId, VN_FILTER_MSG_GET_VALUE, nullptr, &profession);
                Filter(static_cast<uint32_t>(profession));
            }
            return;
        }
        switch (n.childCode) {
            case VN_TRADE_BUY_CHILD_REQUEST:
                // The enabled state is tested because RequestQuote and Buy assert their state, and
                // the page expresses that state by enabling and disabling these buttons.
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED && FrameIsEnabled(n.frameId))
                    RequestQuote();
                return;
            case VN_TRADE_BUY_CHILD_BUY:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED && FrameIsEnabled(n.frameId))
                    Buy();
                return;
            case VN_TRADE_BUY_CHILD_EXIT:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
                return;
            case VN_TRADE_BUY_CHILD_LIST:
                // Losing the selection cancels a quote, but not while buying: Reset would clear
                // the item and price that the result handler still needs.
                if (n.notifyId == CTL_FRAMELIST_NOTIFY_DESELECTED && m_state != VN_TRADE_BUY_BUYING)
                    Reset();
                else if (n.notifyId == CTL_FRAMELIST_NOTIFY_SELECTED && m_state == VN_TRADE_BUY_IDLE)
                    FrameEnable(Child(VN_TRADE_BUY_CHILD_REQUEST), 1);
                return;
            default: return;
        }
    }

    // Replaces the whole list. Reset runs first, because a quote in progress refers to a row that
    // is about to go.
    void OnStock(const CharUiTraderItems& stock) {
        Reset();
        FrameSendMsg(List(), CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
        std::unordered_set<uint32_t> listed;
        for (uint32_t i = 0; i < stock.count; ++i) {
            uint32_t item = stock.items[i];
            // The item id serves as the row's code, by which rows are later found, so it must be
            // unique in the list. Stock of 5, 9, 5 gives rows 5 and 9 and logs the second 5.
            if (!ItemCliHasDetail(item) || !listed.insert(item).second) {
                LogMsgAnsi(LOG_TYPE_ERROR, "VnTradeBuy: offered item %u is unknown or listed twice; not shown", item);
                continue;
            }
            const FrameId row = CtlFrameListAddItem(List(), 0, static_cast<int32_t>(item), VnTradeBuyItemProc, &item);
            FrameSendMsg(row, VN_ITEM_MSG_SET_EXTRA, FrameWord(m_batch), nullptr);
            // The price is taken at the same index as the item, so skipped entries do not shift
            // the pairing.
            FrameSendMsg(row, VN_TRADE_ITEM_MSG_SET_PRICE, FrameWord(stock.prices[i]), nullptr);
        }
        // A new list may have dropped the selection without a word.
        FrameEnable(Child(VN_TRADE_BUY_CHILD_REQUEST), HaveSelection() ? 1 : 0);
        if (!m_professionFilter)
            return;
        // A fresh list starts filtered to the controlled character's own primary profession, with
        // the matching button checked. Filter is also called directly, so the new rows are
        // filtered even if setting the button brings no notification.
        const uint32_t own = ChCliProfessionGetPrimary(CharCliAgentGetControlled());
        for (int32_t code = VN_TRADE_BUY_CHILD_PROFESSION_FIRST; code <= VN_TRADE_BUY_CHILD_PROFESSION_LAST; ++code)
            if (kProfessions[code - VN_TRADE_BUY_CHILD_PROFESSION_FIRST] == own)
                FrameSendMsg(Child(code), CTL_BTN_MSG_SET_CHECKED, FrameWord(1), nullptr);
        Filter(own);
    }

    // Accepts a quote only while one is awaited and only for the item asked about. A late answer
    // to an abandoned request therefore changes nothing.
    void OnQuote(const CharUiTraderQuote& quote) {
        if (m_state != VN_TRADE_BUY_REQUESTING || quote.item != m_quoteItemId)
            return;
        // The row supplies the item info for the detail, so a quote whose row has gone cannot be
        // shown and the page starts over.
        const FrameId row = CtlFrameListGetItemFrameId(List(), static_cast<int32_t>(m_quoteItemId));
        if (!row) {
            LogMsgAnsi(LOG_TYPE_ERROR, "VnTradeBuy: quote for item %u, which is no longer listed; ignored", quote.item);
            Reset();
            return;
        }
        m_state = VN_TRADE_BUY_HAVE_QUOTE;
        m_quotePrice = quote.price;
        // The info is copied from the row, so the detail shows the same item; the batch and price
        // then follow as separate messages.
        VnItemInfo info{};
        FrameSendMsg(row, VN_ITEM_MSG_GET_INFO, nullptr, &info);
        const FrameId detail = Child(VN_TRADE_BUY_CHILD_DETAIL);
        FrameSendMsg(detail, VN_ITEM_MSG_SET_ITEM, &info, nullptr);
        FrameSendMsg(detail, VN_ITEM_MSG_SET_EXTRA, FrameWord(m_batch), nullptr);
        FrameSendMsg(detail, VN_TRADE_ITEM_MSG_SET_PRICE, FrameWord(m_quotePrice), nullptr);
        // The request button and the quote help give way to the detail, which covers the same
        // column. Reset swaps them back.
        FrameShow(Child(VN_TRADE_BUY_CHILD_REQUEST), 0);
        FrameShow(Child(VN_TRADE_BUY_CHILD_HELP_QUOTE), 0);
        FrameShow(detail, 1);
        // Having exactly the price is enough. With a quote of 1500 and 1200 carried, Buy stays
        // disabled until a gold broadcast finds at least 1500.
        FrameEnable(Child(VN_TRADE_BUY_CHILD_BUY), GmGoldGetCarried() >= m_quotePrice ? 1 : 0);
    }

    void OnUiMessage(uint32_t msgId, const void* data) {
        switch (msgId) {
            case UI_MSG_CHAR_TRADER_ITEMS:
                if (data && static_cast<const CharUiTraderItems*>(data)->service == CHAR_TRANSACTION_TRADE_BUY)
                    OnStock(*static_cast<const CharUiTraderItems*>(data));
                return;
            // No service is checked here; OnQuote tells its own quote by the state and the item
            // id.
            case UI_MSG_CHAR_TRADER_QUOTE:
                if (data)
                    OnQuote(*static_cast<const CharUiTraderQuote*>(data));
                return;
            case UI_MSG_INVENTORY_GOLD:
                if (m_state == VN_TRADE_BUY_HAVE_QUOTE)
                    FrameEnable(Child(VN_TRADE_BUY_CHILD_BUY), GmGoldGetCarried() >= m_quotePrice ? 1 : 0);
                return;
            case UI_MSG_CHAR_TRANSACTION_FAILED: {
                const auto* failed = static_cast<const CharUiTransactionFailed*>(data);
                // Failures count only while this page waits for an answer, to a quote request or
                // to a purchase. Those for other services are left alone.
                if (!failed || failed->service != CHAR_TRANSACTION_TRADE_BUY ||
                    (m_state != VN_TRADE_BUY_BUYING && m_state != VN_TRADE_BUY_REQUESTING))
                    return;
                // The item is no longer offered.
                if (failed->error == 10 && m_state == VN_TRADE_BUY_REQUESTING)
                    FrameSendMsg(List(), CTL_FRAMELIST_MSG_REMOVE_ITEM, FrameWord(m_quoteItemId), nullptr);
                // The result is shown first, and the removal above also needs m_quoteItemId, which
                // Reset clears.
                VnPageShowResult(m_frameId, msgId, data, VN_TRADE_BUY_CHILD_ERROR, 0);
                Reset();
                return;
            }
            case UI_MSG_CHAR_TRANSACTION_DONE: {
                const auto* done = static_cast<const CharUiTransactionDone*>(data);
                if (!done || done->service != CHAR_TRANSACTION_TRADE_BUY || m_state != VN_TRADE_BUY_BUYING)
                    return;
                // The row keeps the price just paid, so it no longer reads as unknown. This must
                // come before Reset, which clears both the item and the price. If the row has
                // gone, the update is skipped.
                if (const FrameId row = CtlFrameListGetItemFrameId(List(), static_cast<int32_t>(m_quoteItemId)))
                    FrameSendMsg(row, VN_TRADE_ITEM_MSG_SET_PRICE, FrameWord(m_quotePrice), nullptr);
                Reset();
                VnPagePlaySound(VN_TRADE_SOUND_DONE);
                return;
            }
            default: return;
        }
    }

    // Help on top, the gold line, the buttons at the bottom, the filters over the list on the
    // left, the quote on the right.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        VnPageLayoutTop(Child(VN_TRADE_BUY_CHILD_HELP), Child(VN_TRADE_BUY_CHILD_TXT_GOLD),
                        Child(VN_TRADE_BUY_CHILD_GOLD_INV), &margins);
        VnPageLayoutButtons(Child(VN_TRADE_BUY_CHILD_EXIT), Child(VN_TRADE_BUY_CHILD_BUY), &margins);
        FrameRect left;
        VnPageSplitColumns(&margins, &left);
        if (m_professionFilter) {
            // The buttons are spaced by an eleventh of the column width: a column 440 wide
            // starting at 0 puts them at 0, 40, 80 and so on up to 400. Their size is fixed and
            // does not follow the spacing.
            float x = left.x0;
            for (int32_t code = VN_TRADE_BUY_CHILD_PROFESSION_FIRST; code <= VN_TRADE_BUY_CHILD_PROFESSION_LAST;
                 ++code) {
                FrameSetRect(Child(code), Coord2f{x, left.y0}, Coord2f{VN_FILTER_BUTTON_SIZE, VN_FILTER_BUTTON_SIZE});
                x += (left.x1 - left.x0) / std::size(kProfessions);
            }
            // Takes the strip with the buttons off the top, so that the list begins below it.
            // Without the filter the list gets the full column.
            FrameMarginsShrink(FILTER_ROW, FRAME_MARGINS_TOP, &left);
        }
        FramePlaceInMargins(Child(VN_TRADE_BUY_CHILD_LIST), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT, &left,
                            nullptr);
        // Sized before the margins shrink, so the background reaches the column's edges while its
        // contents keep a gap at the left, right and top.
        FrameSetRect(Child(VN_TRADE_BUY_CHILD_BACKGROUND), Coord2f{margins.x0, margins.y0},
                     Coord2f{margins.x1 - margins.x0, margins.y1 - margins.y0});
        FrameMarginsShrink(GAP, FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT | FRAME_MARGINS_TOP, &margins);
        // The request button and the quote help take no space from the detail, which fills the
        // column. They can overlap it because they are hidden while the detail is shown.
        FrameRect bottom = margins;
        FramePlaceInMargins(Child(VN_TRADE_BUY_CHILD_REQUEST), FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT, &bottom,
                            nullptr);
        FramePlaceInMargins(Child(VN_TRADE_BUY_CHILD_HELP_QUOTE), FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH,
                            &margins, nullptr);
        FramePlaceInMargins(Child(VN_TRADE_BUY_CHILD_DETAIL), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT,
                            &margins, nullptr);
    }
};

}  // namespace

uintptr_t VnTradeBuyProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        // A page change drops the quote through Reset, so it does not stay in force behind another
        // page.
        case VN_PAGE_MSG_PAGE_CHANGED: UiCtlInstanceGet<CVnTradeBuy>(hdr)->Reset(); return 0;
        case UI_MSG_CHAR_TRANSACTION_FAILED:
        case UI_MSG_CHAR_TRANSACTION_DONE:
        case UI_MSG_CHAR_TRADER_ITEMS:
        case UI_MSG_CHAR_TRADER_QUOTE:
        case UI_MSG_INVENTORY_GOLD: UiCtlInstanceGet<CVnTradeBuy>(hdr)->OnUiMessage(hdr->msgId, data); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CVnTradeBuy>(hdr, data, result);
}

uintptr_t VnTradeBuyItemProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return VnItemProcOf<CVnTradeBuyItem>(hdr, data, result);
}

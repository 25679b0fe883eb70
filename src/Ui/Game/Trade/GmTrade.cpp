/*
 * Runs the trade window, which starts as an invitation prompt or directly as two carts with gold
 * fields, and keeps it in step with the trade client. Clicks and cart changes arrive as child
 * notifications and become requests to the client; broadcasts bring back the outcome and the
 * partner's moves. One request runs at a time: it is recorded when sent, the controls are turned
 * off, and the done or refused broadcast ends it, moves the trade state and starts the next queued
 * removal. A single layout routine serves both measuring and placing.
 */
#include "Ui/Game/Trade/GmTrade.h"

#include <algorithm>
#include <deque>
#include <string>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItemName.h"
#include "Mission/Trade/TrdCliApi.h"
#include "Ui/Controls/GmMsgBox.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlTextShy.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Game/GmGold.h"
#include "Ui/Game/GmViewOps.h"
#include "Ui/Game/Trade/GmTradeCart.h"

namespace {

constexpr uint32_t BUTTON_STYLES = 0x40300, HEADER_STYLES = 0x20300, STATUS_STYLES = 0x24300;
constexpr uint32_t GOLD_STYLES = 0x80300, GOLD_EDIT_STYLES = 0x4300;
constexpr uint32_t CART_PARTNER_STYLES = 0x1300, CART_PLAYER_STYLES = 0x300, CONFIRM_STYLES = 0x294030;
constexpr uint32_t WARN_COLOUR = 0xFFFC423B, WARN_FONT_STYLE = 8;
constexpr int32_t WARN_DEPTH = 1;

constexpr uint32_t TEXT_TITLE = 1099, TEXT_RECEIVED = 1100, TEXT_GIVEN = 1101, TEXT_WITHDRAW = 1102,
                   TEXT_PARTNER_BUSY = 1103, TEXT_PARTNER_OFFER = 1104, TEXT_PARTNER_CHANGING = 1105,
                   TEXT_PLAYER_OFFER = 1106, TEXT_SUBMIT = 1107, TEXT_PROMPT = 1108, TEXT_VIEW = 1109,
                   TEXT_WARN_FLAGGED = 1110, TEXT_CANCELLED = 1113;
constexpr uint32_t TEXT_DECLINE = 19, TEXT_CANCEL = 24, TEXT_YES = 25, TEXT_NO = 26, TEXT_ACCEPT = 35;
constexpr uint32_t TEXT_WARN_MODIFIED = 40466, TEXT_PARTNER_COMPOSING = 73528;
constexpr uint32_t TEXT_WARN_TAGGED = 77619, TEXT_WARN_END = 77620;
constexpr uint32_t TEXT_LIST_BREAK = 2, TEXT_OFFER_SEPARATOR = 9;

// Bits of m_partnerFlags. A partner who starts changing the offer leaves PARTNER_WITHDREW alone;
// the next offer adds PARTNER_OFFER_SHOWN to it, so both bits together mean an offer that was
// changed after it had begun.
constexpr uint32_t PARTNER_WITHDREW = 0x1, PARTNER_OFFER_SHOWN = 0x2;
// Item data flags: items the accept warning names, stacks whose quantity the chat line gives.
constexpr uint32_t ITEM_DATA_WARN = 0x40000000, ITEM_DATA_STACKABLE = 0x80000;
constexpr uint32_t NAME_PLAIN = 1, NAME_WITH_QUANTITY = 1027;

// Placement flags.
constexpr uint32_t PLACE_ROW = 304, PLACE_TOP_LEFT = 20, PLACE_TOP_RIGHT_CONSUME = 280, PLACE_TOP_RIGHT = 24,
                   PLACE_CART = 276, PLACE_BUTTON = 152, PLACE_LAST_BUTTON = 408;
constexpr float BUTTON_MIN_WIDTH = 100.0f, GOLD_HEIGHT = 14.0f, GOLD_EDIT_MIN_WIDTH = 160.0f;

// The array is indexed by the transaction's number, so its order has to follow the values of
// GmTradeTransaction. A number past the end gives "?". The result is used for log text.
const char* TransactionName(uint32_t transaction) {
    static const char* const kNames[] = {"none", "cancel", "accept", "take back the accept", "add an item",
                                         "remove an item", "submit", "withdraw"};
    return transaction < std::size(kNames) ? kNames[transaction] : "?";
}

void ChatLine(const char16_t* coded) {
    const GmViewOps* ops = GmViewGetOps();
    if (ops && ops->chatAddCoded && coded)
        ops->chatAddCoded(GMTRADE_CHAT_CHANNEL, coded);
}

void PlaySound(uint32_t fileId) {
    const GmViewOps* ops = GmViewGetOps();
    if (ops && ops->playSound)
        ops->playSound(fileId, 0);
}

// The offer's items (then its gold) as one coded list; false when it holds nothing.
bool GmTradeFormatOffer(const TrdCliOffer& offer, CTextWords* list) {
    // The separator goes in front of every entry but the first one added, so a skipped item leaves
    // no stray separator: with items A, B, C and no detail for B, the list reads A, separator, C.
    bool any = false;
    auto add = [&](const char16_t* coded) {
        if (any)
            TextAppendIdInto(list, TEXT_OFFER_SEPARATOR);
        TextAppendCodedInto(list, coded);
        any = true;
    };
    for (uint32_t i = 0; i < offer.count && offer.items; ++i) {
        const TrdCliItem& entry = offer.items[i];
        if (!ItemCliHasDetail(entry.item))
            continue;  // its name never arrived
        // A quantity is passed for stackable items; for the others the plain name is asked for
        // with quantity 0.
        const bool stack = ItemCliGetData(entry.item).flags & ITEM_DATA_STACKABLE;
        add(ItemCliGetName(entry.item, stack ? NAME_WITH_QUANTITY : NAME_PLAIN, stack ? entry.quantity : 0).c_str());
    }
    // Gold comes last, and an amount of 0 is left out. An offer of gold alone still makes the
    // result true.
    if (offer.gold)
        add(ItemCliFormatGold(offer.gold, false));
    return any;
}

// The window's state has two parts. m_tradeState says how far the player's own side has come, from
// NONE (an invitation not yet viewed) through OFFERING and OFFERED to ACCEPTED, with LOCKED and
// CLOSING beside them. m_tradeTransaction says which request is waiting for its answer; the state
// moves on success of that request, when the partner changes the offer, on a lock or when the
// client's state is taken over.
class CGmTrade : public CUiCtlInstance {
public:
    // Kept up to date while the invitation is still unviewed too, so that CreateTradeControls can
    // start from the partner's present situation.
    uint32_t m_partnerFlags = 0;
    uint32_t m_partnerOfferCount = 0;
    uint32_t m_partner = 0;
    // Item ids waiting to be taken out of the player's offer, oldest first. The entry 0 stands for
    // lowered gold: it asks for the offer to be withdrawn but names no item. The front entry stays
    // in the queue while its removal request runs.
    std::deque<uint32_t> m_revokeQueue;
    GmTradeState m_tradeState = TRADE_STATE_NONE;
    GmTradeTransaction m_tradeTransaction = TRADE_TRANSACT_NONE;
    bool m_begun = false;  // the window left TRADE_STATE_NONE
    // A copy, so that Name() can be used for texts long after the lookup in OnCreate.
    std::u16string m_partnerName;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    // A missing child is passed over, here and in Show and Send, because the prompt and the trade
    // controls do not exist at the same time.
    void Enable(int32_t code, bool on) const {
        if (const FrameId child = Child(code))
            FrameEnable(child, on ? 1 : 0);
    }
    void Show(int32_t code, bool on) const {
        if (const FrameId child = Child(code))
            FrameShow(child, on ? 1 : 0);
    }
    void Send(int32_t code, uint32_t msgId, void* data) const {
        if (const FrameId child = Child(code))
            FrameSendMsg(child, msgId, data, nullptr);
    }
    bool PartnerShown() const { return (m_partnerFlags & PARTNER_OFFER_SHOWN) != 0; }
    const char16_t* Name() const { return m_partnerName.c_str(); }
    // m_begun is set by any state but NONE and is not cleared again; closing and cancelling read
    // it to decide whether Ended has to run.
    void SetState(GmTradeState state) {
        m_tradeState = state;
        if (state != TRADE_STATE_NONE)
            m_begun = true;
    }

    FrameId Create(uint32_t styles, int32_t code, FrameProc proc, const void* param, const char16_t* name) {
        return FrameCreate(m_frameId, styles, code, proc, const_cast<void*>(param), name);
    }

    // Opens the window in one of two forms. With param->answered set, it stays in NONE with a
    // prompt and two buttons until the player views it; otherwise it goes straight to OFFERING
    // with the full set of controls.
    void OnCreate(void* data) override {
        // The create data points at the parameter, which is itself a pointer to the record, hence
        // the double indirection.
        const auto* param = *static_cast<const UiMsgTradeOpened* const*>(data);
        ASSERTMSG(param, "msg.createParam");
        m_partner = param->player;
        // Each id listed here also has a case in GmTradeProc that passes it to OnUiMessage. A new
        // broadcast needs all three places, or it does not reach its handler.
        for (uint32_t msgId : {UI_MSG_TRADE_CANCELLED, UI_MSG_TRADE_FLAGS, UI_MSG_TRADE_ENDED, UI_MSG_TRADE_NOTICE,
                               UI_MSG_TRADE_PARTNER_CHANGING, UI_MSG_TRADE_ANSWER_OTHER, UI_MSG_TRADE_OFFER_COUNT,
                               UI_MSG_TRADE_REFUSED, UI_MSG_TRADE_DONE})
            FrameRegisterBroadcast(m_frameId, msgId);
        const char16_t* name = CharCliPlayerLookupPlainName(m_partner);
        ASSERTMSG(name, "partnerName");
        m_partnerName = name;
        if (param->answered) {
            SetState(TRADE_STATE_NONE);
            Create(BUTTON_STYLES, GMTRADE_CHILD_PROMPT, CtlTextProc,
                   TextEncode(TEXT_PROMPT, TEXT_PARAM_LIT1, Name(), TEXT_PARAM_END), u"TxtPrompt");
            Create(BUTTON_STYLES, GMTRADE_CHILD_VIEW, UiCtlBtnProc, TextEncodeId(TEXT_VIEW), u"BtnView");
            Create(BUTTON_STYLES, GMTRADE_CHILD_DECLINE, UiCtlBtnProc, TextEncodeId(TEXT_DECLINE), u"BtnDecline");
        } else {
            // The state has to leave NONE before the controls are made: CreateTradeControls calls
            // GmTradeShowPartnerOffer, which asserts exactly that.
            SetState(TRADE_STATE_OFFERING);
            TrdCliSetPartnerName(Name());
            CreateTradeControls();
        }
        FrameSetTitle(m_frameId, TextEncode(TEXT_TITLE, TEXT_PARAM_LIT1, Name(), TEXT_PARAM_END));
    }

    // Builds the trade controls and then fills the partner's side from the trade client. The
    // partner may have offered something while the prompt was still up, so the controls cannot
    // assume an empty offer.
    void CreateTradeControls() {
        // The button starts with the submit text because both callers are in OFFERING;
        // RefreshControls changes the text as the state moves.
        Create(BUTTON_STYLES, GMTRADE_CHILD_MODIFY, UiCtlBtnProc, TextEncodeId(TEXT_SUBMIT), u"BtnModify");
        Create(BUTTON_STYLES, GMTRADE_CHILD_CANCEL, UiCtlBtnProc, TextEncodeId(TEXT_CANCEL), u"BtnCancel");
        Create(BUTTON_STYLES, GMTRADE_CHILD_ACCEPT, UiCtlBtnProc, TextEncodeId(TEXT_ACCEPT), u"BtnAccept");
        Create(HEADER_STYLES, GMTRADE_CHILD_PARTNER_OFFER, CtlTextProc,
               TextEncode(TEXT_PARTNER_OFFER, TEXT_PARAM_LIT1, Name(), TEXT_PARAM_END), u"TxtPartnerOffer");
        Create(GOLD_STYLES, GMTRADE_CHILD_GOLD_PARTNER, GmGoldProc, nullptr, u"GoldPartner");
        const FrameId status = Create(STATUS_STYLES, GMTRADE_CHILD_PARTNER_MODIFYING, CtlTextProc,
                                      TextEncode(TEXT_PARTNER_COMPOSING, TEXT_PARAM_LIT1, Name(), TEXT_PARAM_NUM1,
                                                 m_partnerOfferCount, TEXT_PARAM_END),
                                      u"TxtPartnerModifying");
        FrameAddClass(status, UiCtlTipProc, 0);
        const FrameId warn = Create(STATUS_STYLES, GMTRADE_CHILD_WARN_MODIFIED, UiCtlTextShyProc,
                                    TextEncodeId(TEXT_WARN_MODIFIED), u"TxtWarnModified");
        // The colour message takes the address of the value, whereas the font style below travels
        // as a word in the pointer itself.
        const uint32_t colour = WARN_COLOUR;
        FrameSendMsg(warn, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&colour), nullptr);
        FrameSendMsg(warn, CTL_TEXT_MSG_SET_FONT_STYLE, FrameWord(WARN_FONT_STYLE), nullptr);
        FrameSetDepth(warn, WARN_DEPTH);
        // It fades while the mouse is over the partner's cart, which it covers.
        FrameSendMsg(warn, UI_TEXT_SHY_MSG_SET_WATCHED, FrameWord(GMTRADE_CHILD_CART_PARTNER), nullptr);
        FrameAddClass(warn, UiCtlTipProc, 0);
        Create(HEADER_STYLES, GMTRADE_CHILD_PLAYER_OFFER, CtlTextProc, TextEncodeId(TEXT_PLAYER_OFFER),
               u"TxtPlayerOffer");
        Create(GOLD_EDIT_STYLES, GMTRADE_CHILD_GOLD_PLAYER, GmGoldEditProc, nullptr, u"GoldEditPlayer");
        Create(CART_PARTNER_STYLES, GMTRADE_CHILD_CART_PARTNER, GmTradeCartProc, nullptr, u"CartPartner");
        Create(CART_PLAYER_STYLES, GMTRADE_CHILD_CART_PLAYER, GmTradeCartProc, nullptr, u"CartPlayer");
        // Both callers have just set OFFERING, so Accept starts disabled; it needs the player's
        // own offer submitted and the partner's offer shown.
        Enable(GMTRADE_CHILD_ACCEPT, m_tradeState == TRADE_STATE_OFFERED && PartnerShown());
        GmTradeShowPartnerOffer();
        // The status line was created with the composing text. This call replaces it if the
        // partner is already changing an earlier offer; with an offer on show the line is hidden
        // and its text does not matter.
        if (!PartnerShown())
            GmTradeUpdatePartnerStatus();
    }

    // Turns the invitation into a running trade inside the same window. It is reached through the
    // View button's click, and the prompt's children are destroyed, so it runs once in a window's
    // life.
    void ViewInvitation() {
        ASSERTMSG(m_tradeState == TRADE_STATE_NONE, "m_tradeState == TRADE_STATE_NONE");
        SetState(TRADE_STATE_OFFERING);
        // These three have no place in the layout that Run uses once the state has left NONE.
        for (int32_t code : {GMTRADE_CHILD_PROMPT, GMTRADE_CHILD_DECLINE, GMTRADE_CHILD_VIEW})
            if (const FrameId child = Child(code))
                FrameDestroy(child);
        CreateTradeControls();
        TrdCliSetPartnerName(Name());
        FrameNotifyParent(m_frameId, GMTRADE_NOTIFY_VIEWED, nullptr, nullptr);
    }

    // Brings the partner's side in line with m_partnerFlags and with the offer the trade client
    // holds. Either the status line or the offer's label, gold and cart are shown, not both. It
    // can be called again at any point after the invitation has been viewed, since it rebuilds the
    // cart from nothing.
    void GmTradeShowPartnerOffer() {
        ASSERTMSG(m_tradeState != TRADE_STATE_NONE, "m_tradeState != TRADE_STATE_NONE");
        const bool shown = PartnerShown();
        Show(GMTRADE_CHILD_PARTNER_MODIFYING, !shown);
        Show(GMTRADE_CHILD_PARTNER_OFFER, shown);
        Show(GMTRADE_CHILD_GOLD_PARTNER, shown);
        Show(GMTRADE_CHILD_CART_PARTNER, shown);
        // The warning is for an offer that came back after a change. A first offer gives flags 0x2
        // and no warning; a change sets them to 0x1, which hides the offer; the new offer makes
        // them 0x3, and the warning appears.
        Show(GMTRADE_CHILD_WARN_MODIFIED, shown && (m_partnerFlags & PARTNER_WITHDREW));
        const TrdCliOffer offer = TrdCliGetPartnerOffer();
        Send(GMTRADE_CHILD_GOLD_PARTNER, GMGOLD_MSG_SET_AMOUNT, FrameWord(offer.gold));
        // Emptied first, because the loop below adds the complete offer and repeated calls would
        // otherwise double the entries.
        Send(GMTRADE_CHILD_CART_PARTNER, GMTRADECART_MSG_CLEAR, nullptr);
        ASSERTMSG(offer.items || !offer.count, "partnerItems");
        for (uint32_t i = 0; i < offer.count; ++i) {
            GmTradeCartEntry entry{offer.items[i].item, offer.items[i].quantity};
            Send(GMTRADE_CHILD_CART_PARTNER, GMTRADECART_MSG_ADD, &entry);
        }
    }

    // Rewrites the line that stands in for the partner's offer while none is shown. It needs the
    // trade controls to exist, so callers check that the state is not NONE.
    void GmTradeUpdatePartnerStatus() {
        const FrameId status = Child(GMTRADE_CHILD_PARTNER_MODIFYING);
        ASSERTMSG(status, "statusFrame");
        ASSERTMSG(!m_partnerName.empty(), "playerName");
        const uint32_t text = (m_partnerFlags & PARTNER_WITHDREW) ? TEXT_PARTNER_CHANGING : TEXT_PARTNER_COMPOSING;
        CtlTextSetCodedText(status, TextEncode(text, TEXT_PARAM_LIT1, Name(), TEXT_PARAM_NUM1, m_partnerOfferCount,
                                               TEXT_PARAM_END));
    }

    // Records the request and turns off the controls that could start another. They come back
    // through RefreshControls when GmTradeEndTransaction has nothing more to send. A second
    // request during the first trips the assert.
    void GmTradeBeginTransaction(GmTradeTransaction transaction) {
        ASSERTMSG(m_tradeTransaction == TRADE_TRANSACT_NONE, "m_tradeTransaction == TRADE_TRANSACT_NONE");
        m_tradeTransaction = transaction;
        if (m_tradeState != TRADE_STATE_NONE) {
            // The cart and the gold field are blocked as well, so that the player's offer does not
            // change under a request that is still on its way.
            Send(GMTRADE_CHILD_CART_PLAYER, GMTRADECART_MSG_SET_DISABLED, FrameWord(1));
            for (int32_t code : {GMTRADE_CHILD_GOLD_PLAYER, GMTRADE_CHILD_ACCEPT, GMTRADE_CHILD_CANCEL,
                                 GMTRADE_CHILD_MODIFY})
                Enable(code, false);
        } else {
            Enable(GMTRADE_CHILD_VIEW, false);
            Enable(GMTRADE_CHILD_DECLINE, false);
        }
    }

    // A request the trade client took starts the transaction; a refused one means the
    // server moved the trade on under the window, which then takes the client's state.
    void Request(bool sent, GmTradeTransaction transaction) {
        if (sent) {
            GmTradeBeginTransaction(transaction);
            return;
        }
        LogMsgAnsi(LOG_TYPE_ERROR, "GmTrade: the trade client refused to %s in state %u; taking its state",
                   TransactionName(transaction), static_cast<unsigned>(m_tradeState));
        Resync();
    }

    // Throws away the window's own idea of the trade and rebuilds it from the client's flags and
    // both offers. The waiting removals go too, as they were queued against a state that no longer
    // holds. NONE, LOCKED and CLOSING are kept as they are.
    void Resync() {
        m_revokeQueue.clear();
        if (m_tradeState == TRADE_STATE_OFFERING || m_tradeState == TRADE_STATE_OFFERED ||
            m_tradeState == TRADE_STATE_ACCEPTED) {
            const uint32_t flags = TrdCliGetFlags();
            // Acceptance is tested first so that it wins when both bits are set; with neither bit
            // the offer is still open for editing.
            SetState((flags & TRADE_ACCEPTED)    ? TRADE_STATE_ACCEPTED
                     : (flags & TRADE_SUBMITTED) ? TRADE_STATE_OFFERED
                                                 : TRADE_STATE_OFFERING);
        }
        if (m_tradeState != TRADE_STATE_NONE) {
            const TrdCliOffer own = TrdCliGetOwnOffer();
            Send(GMTRADE_CHILD_CART_PLAYER, GMTRADECART_MSG_CLEAR, nullptr);
            for (uint32_t i = 0; i < own.count && own.items; ++i) {
                GmTradeCartEntry entry{own.items[i].item, own.items[i].quantity};
                Send(GMTRADE_CHILD_CART_PLAYER, GMTRADECART_MSG_ADD, &entry);
            }
            GmTradeShowPartnerOffer();
        }
        RefreshControls();
    }

    // Sets the player's controls from the state alone, without looking at the pending transaction.
    // It therefore belongs after a request has ended or has been refused at once; during a request
    // it would undo what GmTradeBeginTransaction turned off.
    void RefreshControls() {
        if (m_tradeState == TRADE_STATE_NONE) {
            Enable(GMTRADE_CHILD_VIEW, true);
            Enable(GMTRADE_CHILD_DECLINE, true);
            return;
        }
        // The same button submits in OFFERING and withdraws in OFFERED or ACCEPTED. In the
        // remaining states it gets an empty text.
        const uint32_t text = m_tradeState == TRADE_STATE_OFFERING ? TEXT_SUBMIT
                              : (m_tradeState == TRADE_STATE_OFFERED || m_tradeState == TRADE_STATE_ACCEPTED)
                                  ? TEXT_WITHDRAW
                                  : TEXT_ID_NONE;
        if (const FrameId modify = Child(GMTRADE_CHILD_MODIFY))
            CtlBtnSetCodedText(modify, TextEncodeId(text));
        // The player's cart and gold can be edited in OFFERING alone; a submitted offer has to be
        // withdrawn first.
        Send(GMTRADE_CHILD_CART_PLAYER, GMTRADECART_MSG_SET_DISABLED, FrameWord(m_tradeState != TRADE_STATE_OFFERING));
        Enable(GMTRADE_CHILD_GOLD_PLAYER, m_tradeState == TRADE_STATE_OFFERING);
        Enable(GMTRADE_CHILD_CANCEL, true);
        Enable(GMTRADE_CHILD_MODIFY, true);
        Enable(GMTRADE_CHILD_ACCEPT, m_tradeState == TRADE_STATE_OFFERED && PartnerShown());
    }

    // Takes one step towards the next removal. Items can be removed in OFFERING only, so from
    // OFFERED or ACCEPTED it first takes the offer or the accept back and leaves the queue
    // untouched. With the queue {5, 7} in OFFERED, the requests are withdraw, remove 5, remove 7,
    // each started by GmTradeEndTransaction after the one before. The offer is not submitted again
    // afterwards.
    void GmTradeProcessRevokeQueue() {
        if (m_revokeQueue.empty() || m_tradeTransaction != TRADE_TRANSACT_NONE)
            return;
        switch (m_tradeState) {
            case TRADE_STATE_OFFERING:
                // Being in OFFERING is all a gold entry asked for, so zeros are dropped without a
                // request: {0, 5} goes on to remove item 5, and {0} leaves the queue empty.
                while (!m_revokeQueue.empty() && m_revokeQueue.front() == 0)
                    m_revokeQueue.pop_front();
                if (!m_revokeQueue.empty())
                    Request(TrdCliRemoveItem(m_revokeQueue.front()), TRADE_TRANSACT_REMOVE_ITEM);
                break;
            case TRADE_STATE_OFFERED: Request(TrdCliTakeBackOffer(), TRADE_TRANSACT_WITHDRAW); break;
            case TRADE_STATE_ACCEPTED: Request(TrdCliTakeBackAccept(), TRADE_TRANSACT_UNACCEPT); break;
            default: break;
        }
    }

    // Ends the pending request with the server's answer, applies its effect and then either closes
    // the window, carries on with the queue or gives the controls back. An answer that arrives
    // with no request pending is ignored.
    void GmTradeEndTransaction(bool success) {
        if (m_tradeTransaction == TRADE_TRANSACT_NONE)
            return;
        switch (m_tradeTransaction) {
            case TRADE_TRANSACT_CANCEL:
                // A refused cancel leaves the state alone, so the window stays open and its
                // controls return below.
                if (success)
                    SetState(TRADE_STATE_CLOSING);
                break;
            case TRADE_TRANSACT_ACCEPT:
                if (success)
                    SetState(TRADE_STATE_ACCEPTED);
                break;
            case TRADE_TRANSACT_ADD_ITEM:
                // The cart is told what became of the item it announced: kept on success, taken
                // back out on refusal.
                Send(GMTRADE_CHILD_CART_PLAYER, success ? GMTRADECART_MSG_CONFIRM : GMTRADECART_MSG_TAKE_BACK, nullptr);
                break;
            case TRADE_TRANSACT_REMOVE_ITEM:
                ASSERTMSG(!m_revokeQueue.empty(), "m_revokeQueue.Count()");
                // Dropped on refusal as well, or the same item would be asked for again and hold
                // up those behind it. New removals join at the back, so the front is still the
                // item that was requested.
                m_revokeQueue.pop_front();
                break;
            case TRADE_TRANSACT_SUBMIT:
                if (success)
                    SetState(TRADE_STATE_OFFERED);
                break;
            case TRADE_TRANSACT_UNACCEPT:
            // Success of either request leads to OFFERING, the state in which queued items can be
            // removed and the offer edited.
            case TRADE_TRANSACT_WITHDRAW:
                if (success)
                    SetState(TRADE_STATE_OFFERING);
                break;
            default: ASSERTMSG(false, "No valid case for switch variable 'm_tradeTransaction'"); break;
        }
        // Cleared before the queue is looked at: GmTradeProcessRevokeQueue does nothing while a
        // transaction is recorded, and GmTradeBeginTransaction asserts that there is none.
        m_tradeTransaction = TRADE_TRANSACT_NONE;
        // GmTradeClose destroys the frame, so neither the queue nor the controls may be touched
        // after it.
        if (m_tradeState == TRADE_STATE_CLOSING) {
            GmTradeClose();
            return;
        }
        GmTradeProcessRevokeQueue();
        if (m_tradeTransaction != TRADE_TRANSACT_NONE)
            return;  // the next removal is under way; the controls wait for it
        // A locked trade takes nothing out any more: what still waits is dropped.
        m_revokeQueue.clear();
        RefreshControls();
    }

    // The trade ended with the window: the partner's name is forgotten and the view told.
    void Ended() {
        TrdCliSetPartnerName(nullptr);
        FrameNotifyParent(m_frameId, GMTRADE_NOTIFY_ENDED, nullptr, nullptr);
    }

    // Closes the window from the player's side. Ended has to come before FrameDestroy, because it
    // notifies the parent through this frame. The sound needs nothing of the window and can follow
    // the destruction.
    void GmTradeClose() {
        if (m_begun)
            Ended();
        ChatLine(TextEncodeId(TEXT_CANCELLED));
        FrameDestroy(m_frameId);
        PlaySound(GMTRADE_SOUND_CANCELLED);
    }

    void OnClose(void* result) override {
        if (result)
            *static_cast<uint32_t*>(result) = 1;  // the window goes when the server confirms
        // One request at a time holds for closing too: while another is pending, the attempt to
        // close has no effect and has to be repeated.
        if (m_tradeTransaction != TRADE_TRANSACT_NONE)
            return;
        // A trade the client no longer holds has nothing to cancel.
        if (!(TrdCliGetFlags() & TRADE_OPEN)) {
            GmTradeClose();
            return;
        }
        // Success arrives later as UI_MSG_TRADE_DONE, which sets CLOSING and ends in GmTradeClose.
        Request(TrdCliClose(), TRADE_TRANSACT_CANCEL);
    }

    // Accepts at once when nothing in the partner's offer calls for a warning. Otherwise it opens
    // a question box that names the items, and the accept request waits for the Yes that comes
    // back through OnChildNotify.
    void GmTradeConfirmAccept() {
        const TrdCliOffer offer = TrdCliGetPartnerOffer();
        CTextWords flagged, tagged;
        // Joins names with a break between them; an empty list gets no leading break.
        auto join = [](CTextWords* list, const std::u16string& name) {
            if (list->Count())
                TextAppendIdInto(list, TEXT_LIST_BREAK);
            TextAppendCodedInto(list, name.c_str());
        };
        for (uint32_t i = 0; i < offer.count && offer.items; ++i) {
            const uint32_t item = offer.items[i].item;
            if (!ItemCliHasDetail(item))
                continue;
            // An item goes into one list at most: the warn flag takes precedence over custom text,
            // so an item with both is named once.
            if (ItemCliGetData(item).flags & ITEM_DATA_WARN)
                join(&flagged, ItemCliGetName(item, NAME_PLAIN, 0));
            else if (ItemCliHasCustomText(item))
                join(&tagged, ItemCliGetName(item, NAME_PLAIN, 0));
        }
        if (!flagged.Count() && !tagged.Count()) {
            Request(TrdCliAccept(), TRADE_TRANSACT_ACCEPT);
            return;
        }
        CTextWords message;
        // A list with no names adds nothing, not even its heading or the blank line. With flagged
        // items alone, the message is their section, two breaks and the closing text.
        auto section = [&](uint32_t text, CTextWords& list) {
            if (!list.Count())
                return;
            TextAppendInto(&message, text, TEXT_PARAM_CODED1, list.Ptr(), TEXT_PARAM_END);
            TextAppendIdInto(&message, TEXT_LIST_BREAK);
            TextAppendIdInto(&message, TEXT_LIST_BREAK);
        };
        section(TEXT_WARN_FLAGGED, flagged);
        section(TEXT_WARN_TAGGED, tagged);
        TextAppendIdInto(&message, TEXT_WARN_END);
        // Pressing Accept again while a question is open replaces the box, so the child code stays
        // with one frame and the names match the present offer.
        if (const FrameId old = Child(GMTRADE_CHILD_CONFIRM))
            FrameDestroy(old);
        const FrameId box = Create(CONFIRM_STYLES, GMTRADE_CHILD_CONFIRM, GmMsgBoxProc, message.Ptr(), nullptr);
        FrameAddClass(box, UiCtlDlgProc, 0);
        // Button 6 carries Yes and button 4 No. OnChildNotify acts on the Yes notification and
        // ignores what else the box sends.
        FrameSendMsg(box, DLG_MSG_MSG_SET_BTN6_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_YES)), nullptr);
        FrameSendMsg(box, DLG_MSG_MSG_SET_BTN4_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_NO)), nullptr);
    }

    // One button serves both directions, and the state decides which request it sends, in step
    // with the text set by RefreshControls.
    void OnModify() {
        switch (m_tradeState) {
            case TRADE_STATE_OFFERING: {
                // Stays 0, an offer without gold, when the gold field does not exist.
                uintptr_t gold = 0;
                if (const FrameId edit = Child(GMTRADE_CHILD_GOLD_PLAYER))
                    FrameSendMsg(edit, GMGOLDEDIT_MSG_GET_VALUE, nullptr, &gold);
                // The amount of gold is the one thing sent along here; the items have already
                // reached the client one by one, through the add request made when the cart
                // announced each of them.
                Request(TrdCliSubmit(static_cast<uint32_t>(gold)), TRADE_TRANSACT_SUBMIT);
                break;
            }
            case TRADE_STATE_OFFERED: Request(TrdCliTakeBackOffer(), TRADE_TRANSACT_WITHDRAW); break;
            case TRADE_STATE_ACCEPTED: Request(TrdCliTakeBackAccept(), TRADE_TRANSACT_UNACCEPT); break;
            default:
                // A locked trade has nothing to change; the click is the player's, not a fault.
                LogMsgAnsi(LOG_TYPE_DEBUG, "GmTrade: nothing to change in state %u",
                           static_cast<unsigned>(m_tradeState));
                break;
        }
    }

    // The order of the tests matters. Viewing needs no request and comes first; removals are
    // queued even during a request; whatever is left is ignored while the trade client is busy.
    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode == GMTRADE_CHILD_VIEW && n.notifyId == CTL_BTN_NOTIFY_CLICKED) {
            ViewInvitation();
            return;
        }
        if (n.childCode == GMTRADE_CHILD_CART_PLAYER && n.notifyId == GMTRADECART_NOTIFY_REMOVED && n.data) {
            // Removals wait in the queue for their turn, also while a request is pending.
            if (m_tradeState != TRADE_STATE_LOCKED) {
                // The id is copied into the queue, so the notification's record is not needed once
                // this returns.
                m_revokeQueue.push_back(static_cast<const GmTradeCartEntry*>(n.data)->itemId);
                GmTradeProcessRevokeQueue();
            }
            return;
        }
        if (TrdCliIsBusy()) {
            // No add request can be sent now, so the item has to leave the cart again; otherwise
            // the cart would show something that is not in the offer.
            if (n.childCode == GMTRADE_CHILD_CART_PLAYER && n.notifyId == GMTRADECART_NOTIFY_ADDED)
                Send(GMTRADE_CHILD_CART_PLAYER, GMTRADECART_MSG_TAKE_BACK, nullptr);
            return;
        }
        switch (n.childCode) {
            case GMTRADE_CHILD_MODIFY:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    OnModify();
                break;
            case GMTRADE_CHILD_ACCEPT:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    GmTradeConfirmAccept();
                break;
            case GMTRADE_CHILD_CANCEL:
            // Cancel and Decline close the frame like any other way of closing the window, which
            // leaves the decision about a cancel request to OnClose.
            case GMTRADE_CHILD_DECLINE:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    FrameClose(m_frameId);
                break;
            case GMTRADE_CHILD_CART_PLAYER:
                if (n.notifyId == GMTRADECART_NOTIFY_ADDED && n.data) {
                    const auto& entry = *static_cast<const GmTradeCartEntry*>(n.data);
                    Request(TrdCliAddItem(entry.itemId, entry.quantity), TRADE_TRANSACT_ADD_ITEM);
                }
                break;
            case GMTRADE_CHILD_GOLD_PLAYER:
                // Lowering the gold below the submitted amount withdraws the offer. With 500
                // submitted, a value of 300 queues a 0, which starts the withdrawal and is dropped
                // once OFFERING is reached; 700 queues nothing. A queue that already holds an
                // entry leads to OFFERING by itself, so no second marker is added.
                if (n.notifyId == GMGOLDEDIT_NOTIFY_VALUE &&
                    (m_tradeState == TRADE_STATE_OFFERED || m_tradeState == TRADE_STATE_ACCEPTED) &&
                    m_revokeQueue.empty() && FrameWordOf(n.data) < TrdCliGetOwnOffer().gold) {
                    m_revokeQueue.push_back(0);
                    GmTradeProcessRevokeQueue();
                }
                break;
            case GMTRADE_CHILD_CONFIRM:
                if (n.notifyId == DLG_MSG_NOTIFY_YES)
                    Request(TrdCliAccept(), TRADE_TRANSACT_ACCEPT);
                break;
            default: break;
        }
    }

    // Applies what the trade client reports. In NONE the partner's flags and count are recorded
    // but no control is touched, since the trade controls come into being when the invitation is
    // viewed.
    void OnUiMessage(uint32_t msgId, void* data) {
        switch (msgId) {
            case UI_MSG_TRADE_FLAGS:
                m_partnerFlags |= PARTNER_OFFER_SHOWN;
                if (m_tradeState != TRADE_STATE_NONE) {
                    // The flag was set just above, so the player's own state is all that is left
                    // to check.
                    Enable(GMTRADE_CHILD_ACCEPT, m_tradeState == TRADE_STATE_OFFERED);
                    GmTradeShowPartnerOffer();
                }
                break;
            case UI_MSG_TRADE_PARTNER_CHANGING:
                // Assigned rather than added, which clears PARTNER_OFFER_SHOWN: the old offer
                // disappears until a new one arrives.
                m_partnerFlags = PARTNER_WITHDREW;
                if (m_tradeState != TRADE_STATE_NONE) {
                    // The player's accept was for an offer that no longer stands, so it lapses,
                    // while the player's own submitted offer remains.
                    if (m_tradeState == TRADE_STATE_ACCEPTED)
                        SetState(TRADE_STATE_OFFERED);
                    GmTradeShowPartnerOffer();
                    // With the partner's offer just hidden, this turns Accept off; the next
                    // UI_MSG_TRADE_FLAGS can turn it on again.
                    Enable(GMTRADE_CHILD_ACCEPT, m_tradeState == TRADE_STATE_OFFERED && PartnerShown());
                }
                break;
            case UI_MSG_TRADE_OFFER_COUNT:
                if (data)
                    m_partnerOfferCount = static_cast<const UiMsgTradeOfferCount*>(data)->count;
                // Without data the old count stays. The text is rewritten while the status line is
                // the visible one; a hidden line is brought up to date by the first branch that
                // needs it.
                if (m_tradeState != TRADE_STATE_NONE && !PartnerShown())
                    GmTradeUpdatePartnerStatus();
                break;
            case UI_MSG_TRADE_ANSWER_OTHER:
                // An invitation not yet viewed has nothing to lock; it stays an invitation.
                if (m_tradeState == TRADE_STATE_NONE) {
                    LogMsgAnsi(LOG_TYPE_ERROR, "GmTrade: a lock before the trade was viewed; ignored");
                    break;
                }
                // From here on OnChildNotify drops removals, the revoke queue has no step to take,
                // and Resync does not move the state.
                SetState(TRADE_STATE_LOCKED);
                Send(GMTRADE_CHILD_CART_PLAYER, GMTRADECART_MSG_SET_NO_REMOVALS, FrameWord(1));
                Send(GMTRADE_CHILD_GOLD_PLAYER, GMGOLDEDIT_MSG_REGISTER, FrameWord(0));
                break;
            case UI_MSG_TRADE_NOTICE:
                ChatLine(TextEncode(TEXT_PARTNER_BUSY, TEXT_PARAM_LIT1, Name(), TEXT_PARAM_END));
                break;
            case UI_MSG_TRADE_CANCELLED:
                // The same ending as GmTradeClose, but brought on by the broadcast: a request
                // still pending is given up together with the window.
                if (m_begun)
                    Ended();
                ChatLine(TextEncodeId(TEXT_CANCELLED));
                FrameDestroy(m_frameId);
                PlaySound(GMTRADE_SOUND_CANCELLED);
                break;
            case UI_MSG_TRADE_ENDED: {
                // Both offers are turned into chat lines before Ended and FrameDestroy, as they
                // need the partner's name and the offers the client still holds. A side that gave
                // nothing gets no line.
                CTextWords received, given;
                if (GmTradeFormatOffer(TrdCliGetPartnerOffer(), &received))
                    ChatLine(TextEncode(TEXT_RECEIVED, TEXT_PARAM_LIT1, Name(), TEXT_PARAM_CODED2, received.Ptr(),
                                        TEXT_PARAM_END));
                if (GmTradeFormatOffer(TrdCliGetOwnOffer(), &given))
                    ChatLine(TextEncode(TEXT_GIVEN, TEXT_PARAM_LIT1, Name(), TEXT_PARAM_CODED2, given.Ptr(),
                                        TEXT_PARAM_END));
                Ended();
                FrameDestroy(m_frameId);
                PlaySound(GMTRADE_SOUND_COMPLETE);
                break;
            }
            case UI_MSG_TRADE_DONE: GmTradeEndTransaction(true); break;
            case UI_MSG_TRADE_REFUSED: GmTradeEndTransaction(false); break;
            default: break;
        }
    }

    // ---- Layout ----

    struct Stack {
        CGmTrade* self;
        // Selects between measuring and placing. Both passes make the same calls in Run, which
        // keeps the measured size and the final layout in agreement.
        bool measure;
        // The room still free; each placement that takes space makes it smaller for the next one.
        FrameRect margins;
        Coord2f occupied{};

        // Gives 0 for a hidden child as for a missing one, and Place skips 0, so hidden controls
        // leave no gap.
        FrameId Shown(int32_t code) const {
            const FrameId child = self->Child(code);
            return child && FrameIsShown(child) ? child : 0;
        }
        void Place(FrameId child, uint32_t flags, FrameMarginsParams* params = nullptr) {
            if (!child)
                return;
            if (measure)
                FrameMeasureInMargins(child, flags, &margins, &occupied, params);
            else
                FramePlaceInMargins(child, flags, &margins, params);
        }
        void Place(int32_t code, uint32_t flags, FrameMarginsParams* params = nullptr) {
            Place(Shown(code), flags, params);
        }
        // Buttons are at least BUTTON_MIN_WIDTH wide, so short texts do not give narrow buttons.
        void Button(int32_t code, uint32_t flags) {
            FrameMarginsParams p{FrameMarginsParams::INPUT_MIN_WIDTH, BUTTON_MIN_WIDTH, 0, 0, 0, 0, 0};
            Place(code, flags, &p);
        }
        void Space(float amount) {
            if (measure)
                FrameMarginsReserve(amount, FRAME_MARGINS_TOP, &margins, &occupied);
            else
                FrameMarginsShrink(amount, FRAME_MARGINS_TOP, &margins);
        }
        // The height the child asks for in the room still free, or 0 when it is not shown, so it
        // can go straight into std::max.
        float Height(int32_t code) const {
            const FrameId child = Shown(code);
            if (!child)
                return 0;
            Coord2f size{};
            FrameMeasure(&size, child, Coord2f{margins.x1 - margins.x0, margins.y1 - margins.y0});
            return size.y;
        }
    };

    // Lays out either the prompt or the trade, from top to bottom. The order of the calls is the
    // order on screen, because each placement works with the margins the earlier ones left.
    void Run(Stack& s) {
        const float half = FrameGetFontHeight(m_frameId) * 0.5f;
        if (m_tradeState == TRADE_STATE_NONE && Child(GMTRADE_CHILD_PROMPT)) {
            ASSERTMSG(Child(GMTRADE_CHILD_DECLINE) && Child(GMTRADE_CHILD_VIEW), "declineBtn && viewBtn");
            s.Place(GMTRADE_CHILD_PROMPT, PLACE_ROW);
            s.Space(half);
            // PLACE_BUTTON takes width but no height from the margins, so the buttons stand side
            // by side, the first at the right edge.
            s.Button(GMTRADE_CHILD_DECLINE, PLACE_BUTTON);
            s.Button(GMTRADE_CHILD_VIEW, PLACE_BUTTON);
            return;
        }
        if (s.Shown(GMTRADE_CHILD_PARTNER_OFFER) || s.Shown(GMTRADE_CHILD_GOLD_PARTNER)) {
            FrameMarginsParams text{FrameMarginsParams::INPUT_FIXED_HEIGHT, 0,
                                    std::max(s.Height(GMTRADE_CHILD_PARTNER_OFFER), GOLD_HEIGHT), 0, 0, 0, 0};
            // The label leaves the margins as they are, so the gold can share its row; the gold's
            // placement then takes the height for both.
            s.Place(GMTRADE_CHILD_PARTNER_OFFER, PLACE_TOP_LEFT, &text);
            FrameMarginsParams gold{FrameMarginsParams::INPUT_FIXED_HEIGHT, 0, GOLD_HEIGHT, 0, 0, 0, 0};
            s.Place(GMTRADE_CHILD_GOLD_PARTNER, PLACE_TOP_RIGHT_CONSUME, &gold);
            s.Space(half);
        }
        // GmTradeShowPartnerOffer shows either this line or the cart, so one of the two placements
        // has no effect.
        s.Place(GMTRADE_CHILD_PARTNER_MODIFYING, PLACE_ROW);
        s.Place(GMTRADE_CHILD_CART_PARTNER, PLACE_CART);
        // The warning lies over the partner's cart and adds nothing to the window's size, so it is
        // left out of measuring. It copies the cart's rectangle and therefore has to come after
        // the cart's placement.
        if (!s.measure) {
            const FrameId warn = s.Shown(GMTRADE_CHILD_WARN_MODIFIED);
            const FrameId cart = s.Shown(GMTRADE_CHILD_CART_PARTNER);
            if (warn && cart) {
                Coord2f offset{}, size{};
                FrameGetPlacement(cart, &offset, &size, nullptr, nullptr);
                FrameSetRect(warn, offset, size);
            }
        }
        s.Space(half);
        // Label and gold field share the taller one's height. Neither placement takes room from
        // the margins, so Space moves past the row: with heights 16 and 22 and a font height of
        // 16, the line is 22 and the step 30.
        const float line = std::max(s.Height(GMTRADE_CHILD_PLAYER_OFFER), s.Height(GMTRADE_CHILD_GOLD_PLAYER));
        FrameMarginsParams row{FrameMarginsParams::INPUT_FIXED_HEIGHT, 0, line, 0, 0, 0, 0};
        s.Place(GMTRADE_CHILD_PLAYER_OFFER, PLACE_TOP_LEFT, &row);
        FrameMarginsParams gold{FrameMarginsParams::INPUT_FIXED_HEIGHT | FrameMarginsParams::INPUT_MIN_WIDTH,
                                GOLD_EDIT_MIN_WIDTH, line, 0, 0, 0, 0};
        s.Place(GMTRADE_CHILD_GOLD_PLAYER, PLACE_TOP_RIGHT, &gold);
        s.Space(line + half);
        s.Place(GMTRADE_CHILD_CART_PLAYER, PLACE_CART);
        s.Button(GMTRADE_CHILD_CANCEL, PLACE_BUTTON);
        s.Button(GMTRADE_CHILD_MODIFY, PLACE_BUTTON);
        // PLACE_LAST_BUTTON is PLACE_BUTTON plus 256, the bit that also takes the row's height.
        s.Button(GMTRADE_CHILD_ACCEPT, PLACE_LAST_BUTTON);
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        Stack s{this, false, FrameRect{0, 0, layout.width, layout.height}};
        Run(s);
    }

    // Runs the layout as a trial in the room offered and answers with the space it occupied; no
    // child is moved.
    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        Stack s{this, true, FrameRect{0, 0, measure.width, measure.height}};
        Run(s);
        *measure.size = s.occupied;
    }
};

}  // namespace

uintptr_t GmTradeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefDlgProc; return 0;
        case GMTRADE_MSG_VIEW:
            // The message goes through the button, so it takes the same path as the player's
            // click. Once the invitation has been viewed the button is gone and the message does
            // nothing.
            if (const FrameId view = FrameGetChild(hdr->frameId, GMTRADE_CHILD_VIEW))
                FrameSendMsg(view, CTL_BTN_MSG_CLICK, nullptr, nullptr);
            return 0;
        case GMTRADE_MSG_IS_TRADING:
            // An invitation that has not been viewed does not count as trading.
            if (result)
                *static_cast<uintptr_t*>(result) = UiCtlInstanceGet<CGmTrade>(hdr)->m_tradeState != TRADE_STATE_NONE;
            return 0;
        case GMTRADE_MSG_GET_PARTNER:
            if (result)
                *static_cast<uintptr_t*>(result) = UiCtlInstanceGet<CGmTrade>(hdr)->m_partner;
            return 0;
        case UI_MSG_TRADE_CANCELLED:
        case UI_MSG_TRADE_FLAGS:
        case UI_MSG_TRADE_ENDED:
        case UI_MSG_TRADE_NOTICE:
        case UI_MSG_TRADE_PARTNER_CHANGING:
        case UI_MSG_TRADE_ANSWER_OTHER:
        case UI_MSG_TRADE_OFFER_COUNT:
        case UI_MSG_TRADE_REFUSED:
        case UI_MSG_TRADE_DONE: UiCtlInstanceGet<CGmTrade>(hdr)->OnUiMessage(hdr->msgId, data); return 0;
        default: break;
    }
    // Creation, closing, layout, measuring and child notifications reach the overrides of CGmTrade
    // by this way.
    return UiCtlInstanceProc<CGmTrade>(hdr, data, result);
}

/*
 * Runs the two pages that end a purchase. For the checkout page, the store sends
 * STORE_CHECKOUT_MSG_GET; Fill then copies the cart into the request record, locks the list and
 * starts the wait timer. The server's reply reaches OnFrameNet, which sets or clears the accepted
 * flag or shows a notice, and the parent is notified when that flag changes. Unlocking the list is
 * left to STORE_MSG_CHECKOUT_COMPLETE, handled in CheckoutProc. The confirmation page keeps no
 * state of its own: it is given the reply by message, passes it to its children and turns its two
 * buttons into notifications.
 */
#include "Ui/Store/StoreCheckout.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Net/Cli/GcApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Store/Store.h"
#include "Ui/Store/StoreCartPanel.h"
#include "Ui/Store/StoreCatalog.h"
#include "Ui/Store/StoreStart.h"
#include "Ui/Store/StoreSummary.h"
#include "Ui/UiError.h"

namespace IUi::Store::Checkout {

namespace {

constexpr char kProc[] = "IUi::Store::Checkout::CCheckout::FrameProc";
constexpr uint32_t FLAG_ACCEPTED = 4;
// The kind under which the page's own notice reads the reply.
constexpr uint32_t NOTICE_KIND = 61;

class CCheckout;
// Maps a page's frame to its instance, so that CheckoutIsAccepted can work from a frame id alone.
// OnCreate adds the entry and OnDestroy removes it, so no pointer outlives its page.
std::map<FrameId, CCheckout*>& Pages() {
    static std::map<FrameId, CCheckout*> pages;
    return pages;
}

class CCheckout : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void*) override {
        Pages()[m_frameId] = this;
        // The read-only style turns the shared cart list into a plain listing for this page.
        FrameCreate(m_frameId, 0x300 | STORE_CART_LIST_STYLE_READ_ONLY, STORE_CHECKOUT_CHILD_LIST, StoreCartListProc,
                    nullptr, nullptr);
        const FrameId summary =
            FrameCreate(m_frameId, 0x300, STORE_CHECKOUT_CHILD_SUMMARY, StoreSummaryProc, nullptr, nullptr);
        FrameAddClass(summary, StoreFrameBorderProc, 0);
        FrameCreate(m_frameId, 0x300, STORE_CHECKOUT_CHILD_TITLE, CtlTextProc,
                    const_cast<char16_t*>(TextEncodeId(37711)), nullptr);
        FrameRegisterBroadcast(m_frameId, FRAME_MSG_EVENT_MESSAGE);
        FrameRegisterBroadcast(m_frameId, STORE_MSG_CHECKOUT_COMPLETE);
        for (uint32_t msg : {STORE_MSG_ADD_TO_CART, STORE_MSG_REMOVE_TO_CART, STORE_MSG_UPDATE_TO_CART})
            FrameRegisterBroadcast(m_frameId, msg);
        // The flag starts clear, so this call finds no change and sends no notification.
        SetAccepted(false);
    }
    void OnDestroy() override { Pages().erase(m_frameId); }

    // Notifies the parent only when the value really changes. The flag is stored first, so a
    // parent that calls CheckoutIsAccepted from inside the notification reads the new value; the
    // notification itself carries no data.
    void SetAccepted(bool accepted) {
        const bool was = m_flags & FLAG_ACCEPTED;
        m_flags = accepted ? m_flags | FLAG_ACCEPTED : m_flags & ~FLAG_ACCEPTED;
        if (was != accepted)
            FrameNotifyParent(m_frameId, STORE_CHECKOUT_NOTIFY_ACCEPTED, nullptr, nullptr);
    }

    // Prepares a checkout request. With no record, or when nobody answers the cart broadcast, the
    // record is left untouched, but the list is still locked and the timer still started.
    void Fill(StoreCheckoutRecord* record) {
        StoreCart* cart = nullptr;
        FrameBroadcast(STORE_MSG_GET_CART, nullptr, &cart);
        if (record && cart) {
            // Lines beyond the record's capacity are left out, which keeps both arrays within
            // bounds.
            const size_t count = std::min<size_t>(cart->m_lines.size(), std::size(record->itemCodes));
            record->count = static_cast<uint32_t>(count);
            for (size_t i = 0; i < count; ++i) {
                // The request carries product codes, not item ids, so region variants of one
                // product look the same in it.
                record->itemCodes[i] = StoreCatalogCode(StoreItemId(cart->m_lines[i].item));
                record->quantities[i] = cart->m_lines[i].quantity;
            }
        }
        FrameEnable(Child(STORE_CHECKOUT_CHILD_LIST), 0);
        // Stopping the timer first makes a repeated request wait the full 600 s again.
        FrameKillTimer(m_frameId, STORE_CHECKOUT_TIMER);
        FrameSetTimer(m_frameId, STORE_CHECKOUT_TIMER, STORE_CHECKOUT_TIMEOUT_SECONDS);
    }

    void OnFrameNet(void* data) override {
        // Other events, and replies too short to hold the record, are dropped before anything is
        // read.
        const auto* e = static_cast<const FrameEventMessageMsg*>(data);
        if (!e || e->msgId != GC_EVENT_SHOP_CHECKOUT || !e->data || e->bytes < sizeof(GcShopCheckoutRecord))
            return;
        GcShopCheckoutRecord reply;
        // Copied out so that the fields are read from a proper record, whatever the alignment of
        // the event's bytes.
        memcpy(&reply, e->data, sizeof reply);
        if (reply.currency >= NET_SHOP_CURRENCIES)
            return;
        const char* fn = "IUi::Store::Checkout::CCheckout::OnFrameNet";
        // No branch touches the timer or the list; both wait for STORE_MSG_CHECKOUT_COMPLETE.
        switch (reply.result) {
            case 0:
                LogMsg(LOG_TYPE_PERF, u"%S NET_SUCCESS", fn);
                SetAccepted(true);
                break;
            case NET_ERR_TRANSACTION_IN_PROGRESS:
                LogMsg(LOG_TYPE_PERF, u"%S NET_ERR_TRANSACTION_IN_PROGRESS", fn);
                SetAccepted(false);
                break;
            default:
                LogMsg(LOG_TYPE_PERF, u"%S default", fn);
                // The notice has a fixed child code, so an earlier one must go before the next is
                // created. The accepted flag keeps its value on this path.
                if (const FrameId old = Child(STORE_CHECKOUT_CHILD_ERROR))
                    FrameDestroy(old);
                UiErrorShowNetResult(m_frameId, STORE_CHECKOUT_CHILD_ERROR, NOTICE_KIND, e->data, e->bytes);
                break;
        }
    }

    void OnTimer(void* data) override {
        // The page only reports the timeout; what follows is up to the parent.
        if (data && static_cast<const FrameTimerMsg*>(data)->timerId == STORE_CHECKOUT_TIMER)
            FrameNotifyParent(m_frameId, STORE_CHECKOUT_NOTIFY_TIMEOUT, nullptr, nullptr);
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        const float f = FrameGetFontHeight(m_frameId);
        FrameRect margins{0, 0, layout.width, layout.height};
        // Title and summary are placed from the top with one font height before each, then the
        // list after a gap cut from the right edge.
        FrameMarginsShrink(f, FRAME_MARGINS_TOP, &margins);
        FramePlaceInMargins(Child(STORE_CHECKOUT_CHILD_TITLE), 0x105, &margins, nullptr);
        FrameMarginsShrink(f, FRAME_MARGINS_TOP, &margins);
        FramePlaceInMargins(Child(STORE_CHECKOUT_CHILD_SUMMARY), 0x89, &margins, nullptr);
        FrameMarginsShrink(f, FRAME_MARGINS_RIGHT, &margins);
        FramePlaceInMargins(Child(STORE_CHECKOUT_CHILD_LIST), 0x60, &margins, nullptr);
    }

    uint32_t m_flags = 0;
};

}  // namespace

// Handles the store's own messages first and hands the rest to the instance. Class creation goes
// straight to the base procedure, after naming the dialog control as base.
uintptr_t CheckoutProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            LogMsg(LOG_TYPE_PERF, u"%S FRAME_MSG_CLASS_CREATE", kProc);
            *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefDlgProc;
            return FrameCallBaseProc(hdr, data, result);
        case FRAME_MSG_ENABLE: LogMsg(LOG_TYPE_PERF, u"%S FRAME_MSG_ENABLE", kProc); break;
        // The record to fill travels in the result pointer, not in data.
        case STORE_CHECKOUT_MSG_GET:
            LogMsg(LOG_TYPE_PERF, u"%S STORE_CHECKOUT_MSG_GET", kProc);
            UiCtlInstanceGet<CCheckout>(hdr)->Fill(static_cast<StoreCheckoutRecord*>(result));
            return 0;
        case STORE_MSG_UPDATE_CART:
        case STORE_MSG_ADD_TO_CART:
        case STORE_MSG_REMOVE_TO_CART:
        case STORE_MSG_UPDATE_TO_CART:
            // All four cart messages stop the timer, but only STORE_MSG_UPDATE_CART also withdraws
            // the acceptance.
            if (hdr->msgId == STORE_MSG_UPDATE_CART) {
                LogMsg(LOG_TYPE_PERF, u"%S STORE_MSG_UPDATE_CART", kProc);
                UiCtlInstanceGet<CCheckout>(hdr)->SetAccepted(false);
            }
            FrameKillTimer(hdr->frameId, STORE_CHECKOUT_TIMER);
            return 0;
        case STORE_MSG_CHECKOUT_COMPLETE:
            LogMsg(LOG_TYPE_PERF, u"%S STORE_MSG_CHECKOUT_COMPLETE", kProc);
            // Undoes the lock that Fill put on the list.
            FrameEnable(FrameGetChild(hdr->frameId, STORE_CHECKOUT_CHILD_LIST), 1);
            FrameKillTimer(hdr->frameId, STORE_CHECKOUT_TIMER);
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CCheckout>(hdr, data, result);
}

bool CheckoutIsAccepted(FrameId page) {
    // A frame that is not a living checkout page counts as not accepted.
    auto it = Pages().find(page);
    return it != Pages().end() && (it->second->m_flags & FLAG_ACCEPTED);
}

}  // namespace IUi::Store::Checkout

// ---- Confirmation ----------------------------------------------------------------------------

namespace {

// A missing child measures as zero, so it adds nothing to a sum of heights.
Coord2f Preferred(FrameId frameId, float width) {
    Coord2f size{};
    if (frameId)
        FrameMeasure(&size, frameId, {width, 0});
    return size;
}

}  // namespace

uintptr_t StoreConfirmProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    auto child = [self](int32_t code) { return FrameGetChild(self, code); };
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            FrameCreate(self, 0x300, STORE_CONFIRM_CHILD_ORDER, CtlTextProc, nullptr, nullptr);
            FrameCreate(self, 0x300, STORE_CONFIRM_CHILD_SUMMARY, StoreSummaryProc, nullptr, nullptr);
            FrameCreate(self, 0x40300, STORE_CONFIRM_CHILD_SHOP_ON, UiCtlBtnProc,
                        const_cast<char16_t*>(TextEncodeId(38394)), nullptr);
            FrameCreate(self, 0x40300, STORE_CONFIRM_CHILD_CLOSE, UiCtlBtnProc,
                        const_cast<char16_t*>(TextEncodeId(38393)), nullptr);
            break;
        case IUi::Store::STORE_CONFIRM_MSG_REPLY: {
            if (!data)
                return 0;
            GcShopCheckoutRecord reply;
            // The message brings no size, so the sender must pass a complete checkout record.
            memcpy(&reply, data, sizeof reply);
            // The order number is printed as a signed 32-bit value: at most 11 characters and the
            // terminator, which fits in 20.
            char16_t number[20];
            StrPrintf(number, 20, u"%d", static_cast<int32_t>(reply.orderNumber));
            CtlTextSetCodedText(child(STORE_CONFIRM_CHILD_ORDER), TextEncode(34894, TEXT_PARAM_LIT1, number, TEXT_PARAM_END));
            FrameSendMsg(child(STORE_CONFIRM_CHILD_SUMMARY), STORE_SUMMARY_MSG_SET, &reply, nullptr);
            return 0;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            // The child codes and notification ids run in opposite order: shop on is child 0 but
            // notification 8, close is child 1 but notification 7. Other notifications go to the
            // base.
            if (n.notifyId == 7 && (n.childCode == STORE_CONFIRM_CHILD_SHOP_ON || n.childCode == STORE_CONFIRM_CHILD_CLOSE)) {
                FrameNotifyParent(self,
                                  n.childCode == STORE_CONFIRM_CHILD_SHOP_ON ? STORE_CONFIRM_NOTIFY_SHOP_ON
                                                                             : STORE_CONFIRM_NOTIFY_CLOSE,
                                  nullptr, nullptr);
                StorePlayClickSound();
                return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            // h is half a font height. The gaps cut from the bottom edge are h, h, 4h and 4h, 10h
            // together; the measure branch has to be kept in step with them.
            const float h = FrameGetFontHeight(self) / 2;
            FrameRect free{0, 0, layout.width, layout.height};
            FrameMarginsShrink(h, FRAME_MARGINS_BOTTOM, &free);
            FramePlaceInMargins(child(STORE_CONFIRM_CHILD_ORDER), 0x112, &free, nullptr);
            FrameMarginsShrink(h, FRAME_MARGINS_BOTTOM, &free);
            FrameMarginsShrink(4 * h, FRAME_MARGINS_BOTTOM, &free);
            FramePlaceInMargins(child(STORE_CONFIRM_CHILD_SUMMARY), 0x112, &free, nullptr);
            FrameMarginsShrink(4 * h, FRAME_MARGINS_BOTTOM, &free);
            const float middle = layout.width / 2;
            FrameRect left = free, right = free;
            // Leaves a gap of 2h between the buttons: with width 400 and h 8, the left half ends
            // at 192 and the right one starts at 208. The max and min keep the halves from turning
            // inside out on a very narrow page.
            left.x1 = std::max(left.x0, middle - h);
            right.x0 = std::min(right.x1, middle + h);
            FramePlaceInMargins(child(STORE_CONFIRM_CHILD_SHOP_ON), 0x18, &left, nullptr);
            FramePlaceInMargins(child(STORE_CONFIRM_CHILD_CLOSE), 0x14, &right, nullptr);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            FrameCallBaseProc(hdr, data, result);
            const auto& m = *static_cast<const FrameMeasureMsg*>(data);
            const float h = FrameGetFontHeight(self) / 2;
            // The buttons stand side by side, so only one of them is counted. The 11h are the 10h
            // of gaps in the layout and one h to spare.
            const float height = Preferred(child(STORE_CONFIRM_CHILD_ORDER), m.width).y +
                                 Preferred(child(STORE_CONFIRM_CHILD_SUMMARY), m.width).y +
                                 Preferred(child(STORE_CONFIRM_CHILD_SHOP_ON), m.width).y + 11 * h;
            if (m.size)
                *m.size = {m.width, height};
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

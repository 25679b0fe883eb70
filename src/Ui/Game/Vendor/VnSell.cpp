/*
 * Lets the player pick an inventory item, choose a quantity, see the proceeds and send the sale.
 * One item widget serves both the inventory rows and the page's detail view, with a quantity
 * control in the detail and plain text in the rows. A selection in the panel fills the detail and
 * enables the Sell button; a click then goes through the confirmation check to Sell, which reads
 * the quantity back from the detail. The page keeps the selected item id and a flag for an issued
 * sale, and the flag is used when the transaction result is broadcast.
 */
#include "Ui/Game/Vendor/VnSell.h"

#include <limits>
#include <string>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliList.h"
#include "Char/Cli/ChCliRequest.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Ui/Controls/GmMsgBox.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/GmGold.h"
#include "Ui/Game/Vendor/VnBuy.h"
#include "Ui/Game/Vendor/VnFrame.h"
#include "Ui/Game/Vendor/VnItem.h"
#include "Ui/Game/Vendor/VnPage.h"
#include "Ui/Game/Vendor/VnPlayerInventory.h"
#include "Ui/Game/Vendor/VnQuantity.h"

namespace {

constexpr uint32_t TEXT_HELP = 1046, TEXT_SELL = 1045, TEXT_EXIT = 967, TEXT_QUANTITY = 1044;
constexpr uint32_t TEXT_CONFIRM = 36303, TEXT_YES = 25, TEXT_NO = 26;
constexpr uint32_t HELP_STYLES = 0x40000, DETAIL_STYLES = 0x1001, SELL_STYLES = 0x40002, EXIT_STYLES = 0x40000;
constexpr uint32_t CONFIRM_STYLES = 0x254000, TXT_QUANTITY_STYLES = 0x20000, TXT_QUANTITY_FONT = 16;
constexpr uint32_t CONFIRM_NAME_FLAGS = 255;
// Bit of CVnSell::m_flags, set when a sale is sent and handed to VnPageTakeResult with the result.
constexpr uint32_t TRANSACTION_ISSUED = 0x1;

// ---- The item widget --------------------------------------------------------------------

class CVnSellItem : public CVnItem {
public:
    void OnCreate(void* data) override {
        FrameCreate(m_frameId, 0, VN_SELL_ITEM_CHILD_GOLD, GmGoldProc, nullptr, u"Gold");
        // The two forms have different children: the editable quantity exists in the detail, the
        // quantity text in the rows. Code that reaches for either child must know which form it is
        // in.
        if (IsDetail()) {
            FrameCreate(m_frameId, 0, VN_SELL_ITEM_CHILD_QUANTITY, VnQuantityProc, nullptr, u"QuantityEdit");
        } else {
            const FrameId quantity = FrameCreate(m_frameId, TXT_QUANTITY_STYLES, VN_SELL_ITEM_CHILD_TXT_QUANTITY,
                                                 CtlTextProc, nullptr, u"TxtQuantity");
            FrameSendMsg(quantity, CTL_TEXT_MSG_SET_FONT_STYLE, FrameWord(TXT_QUANTITY_FONT), nullptr);
        }
        CreateBase(data);
        FrameApplyForm(m_frameId, IsDetail() ? u"VnSell-Item-Detail" : u"VnSell-Item");
    }

    FrameId Quantity() const { return Child(VN_SELL_ITEM_CHILD_QUANTITY); }
    void ShowPrice(uint32_t quantity) {
        // The unit price is widened before the multiplication, so the product cannot wrap at 32
        // bits. For example, 20,000,000 times 250 is 5,000,000,000, above the 32-bit limit of
        // 4,294,967,295. VnShownTotal then turns it into the amount to display.
        const uint64_t total = uint64_t{VnSellUnitPrice(ItemCliGetData(m_itemId).value)} * quantity;
        FrameSendMsg(Child(VN_SELL_ITEM_CHILD_GOLD), GMGOLD_MSG_SET_AMOUNT, FrameWord(VnShownTotal(total)), nullptr);
    }

    // Brings the quantity and price in line with the item's present stack. With justSet the
    // quantity starts at the whole stack; on later refreshes the player's choice is kept, subject
    // to the new maximum.
    void Refresh(bool justSet) override {
        CVnItem::Refresh(justSet);
        if (!m_itemId || !ItemCliValidate(m_itemId))
            return;
        const uint32_t stack = ItemCliGetQuantity(m_itemId);
        if (IsDetail()) {
            // The maximum must go in before the value, because the control clamps to it. If the
            // old maximum were 5 and the new stack 20, setting the value first would leave 5.
            FrameSendMsg(Quantity(), VN_QUANTITY_MSG_SET_MAXIMUM, FrameWord(stack), nullptr);
            if (justSet)
                FrameSendMsg(Quantity(), VN_QUANTITY_MSG_SET_VALUE, FrameWord(stack), nullptr);
            FrameShow(Quantity(), stack > 1 ? 1 : 0);
            // The control is silent about changes made by the page, so no notification will update
            // the price. The value is therefore read back after clamping and priced here.
            uintptr_t value = 1;
            FrameSendMsg(Quantity(), VN_QUANTITY_MSG_GET_VALUE, nullptr, &value);
            ShowPrice(static_cast<uint32_t>(value));
            return;
        }
        const FrameId text = Child(VN_SELL_ITEM_CHILD_TXT_QUANTITY);
        FrameShow(text, stack > 1 ? 1 : 0);
        if (stack > 1)
            CtlTextSetCodedText(text, TextEncode(TEXT_QUANTITY, TEXT_PARAM_NUM1, stack, TEXT_PARAM_END));
        // A row prices its whole stack, as it has no quantity to choose.
        ShowPrice(stack);
    }

    bool OnMessage(uint32_t msgId, void* data, void* result) override {
        // Answered by the detail form; a row has no quantity control and would fail the second
        // assert. The caller's result is a uint32_t, while the quantity control writes a
        // uintptr_t, so the value passes through a local of the wider type.
        if (msgId == VN_ITEM_MSG_QUANTITY) {
            ASSERTMSG(result, "quantity");
            ASSERTMSG(Quantity(), "quantFrame");
            uintptr_t value = 1;
            FrameSendMsg(Quantity(), VN_QUANTITY_MSG_GET_VALUE, nullptr, &value);
            *static_cast<uint32_t*>(result) = static_cast<uint32_t>(value);
            return true;
        }
        return CVnItem::OnMessage(msgId, data, result);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        // The player typed or used the spinner. The new quantity travels in the data pointer
        // itself, not behind it. The item is validated again because it may be gone by the time
        // the change arrives.
        if (n.childCode == VN_SELL_ITEM_CHILD_QUANTITY && n.notifyId == VN_QUANTITY_NOTIFY_CHANGED && m_itemId &&
            ItemCliValidate(m_itemId))
            ShowPrice(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n.data)));
    }

    void LayoutExtras(FrameRect* margins) override {
        // The gold is placed in a copy, so it takes no room from the margins left for the rest of
        // the widget. In the detail it shares the bottom band with the quantity, which does take
        // its height from the real margins.
        FrameRect side = *margins;
        if (IsDetail()) {
            FramePlaceInMargins(Child(VN_SELL_ITEM_CHILD_GOLD), FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT, &side,
                                nullptr);
            FramePlaceInMargins(Quantity(), FRAME_MARGINS_BOTTOM | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_HEIGHT,
                                margins, nullptr);
            return;
        }
        FramePlaceInMargins(Child(VN_SELL_ITEM_CHILD_GOLD), FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT, &side, nullptr);
        FramePlaceInMargins(Child(VN_SELL_ITEM_CHILD_TXT_QUANTITY), FRAME_MARGINS_TOP | FRAME_MARGINS_RIGHT |
                            FRAME_MARGINS_CONSUME_WIDTH, margins, nullptr);
    }
};

// ---- The page -----------------------------------------------------------------------------

class CVnSell : public CUiCtlInstance {
public:
    uint32_t m_flags = 0;
    // 0 while nothing is selected. Kept in step with the Sell button, which is disabled whenever
    // this is 0.
    uint32_t m_selectedItemId = 0;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void* data) override {
        // The create parameter is the address of a pointer to the service record, hence the extra
        // dereference.
        const auto* record = *static_cast<const CharUiServiceHead* const*>(data);
        ASSERTMSG(record, "msg.createParam");
        ASSERTMSG(record->service == CHAR_TRANSACTION_SELL, "service.service == CHAR_TRANSACTION_SELL");
        FrameRegisterBroadcast(m_frameId, UI_MSG_CHAR_TRANSACTION_FAILED);
        FrameRegisterBroadcast(m_frameId, UI_MSG_CHAR_TRANSACTION_DONE);
        FrameCreate(m_frameId, HELP_STYLES, VN_SELL_CHILD_HELP, CtlTextProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_HELP)), u"TxtHelp");
        const FrameId detail =
            FrameCreate(m_frameId, DETAIL_STYLES, VN_SELL_CHILD_DETAIL, VnSellItemProc, nullptr, u"ItemDetail");
        // Nothing is selected yet, so the detail starts hidden and Sell disabled until OnSelection
        // changes both.
        FrameShow(detail, 0);
        const FrameId sell = FrameCreate(m_frameId, SELL_STYLES, VN_SELL_CHILD_SELL, UiCtlBtnProc,
                                         const_cast<char16_t*>(TextEncodeId(TEXT_SELL)), u"BtnSell");
        FrameEnable(sell, 0);
        FrameCreate(m_frameId, EXIT_STYLES, VN_SELL_CHILD_EXIT, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_EXIT)), u"BtnExit");
        // Passing VnSellItemProc makes the panel's rows the same widget class as the detail, in
        // its row form.
        const VnPlayerInventoryParam panel{0, nullptr, nullptr, VnSellItemProc};
        FrameCreate(m_frameId, 0, VN_SELL_CHILD_INVENTORY, VnPlayerInventoryProc,
                    const_cast<VnPlayerInventoryParam*>(&panel), u"PlayerInventory");
        FrameApplyForm(m_frameId, u"VnSell");
    }

    // One matching reason is enough. Custom text is asked for only when the item has its detail,
    // ITEM_EQUIP_SLOTS as the slot means not equipped, and either bit of the flag mask counts:
    // flags of 0x10 alone already ask for confirmation.
    bool NeedsConfirmation(uint32_t item) const {
        return (ItemCliHasDetail(item) && ItemCliHasCustomText(item)) ||
               ItemCliGetEquippedSlot(item) != ITEM_EQUIP_SLOTS || ItemCliGetSetMask(item) != 0 ||
               (ItemCliGetData(item).flags & VN_SELL_CONFIRM_FLAGS);
    }

    // Sells at once or opens the confirmation box, whose Yes arrives in OnChildNotify and calls
    // Sell. The assert relies on the button being enabled only with a selection.
    void OnSellClicked() {
        ASSERTMSG(m_selectedItemId, "m_selectedItemId");
        if (!ItemCliValidate(m_selectedItemId))
            return;
        if (!NeedsConfirmation(m_selectedItemId)) {
            Sell();
            return;
        }
        // An earlier box still open would share the child code with the new one, so it goes first.
        if (const FrameId old = Child(VN_SELL_CHILD_CONFIRM))
            FrameDestroy(old);
        // Kept in a named string so that the characters behind c_str() stay alive while the text
        // is encoded and the box is created.
        const std::u16string name = ItemCliHasDetail(m_selectedItemId)
                                        ? ItemCliGetName(m_selectedItemId, CONFIRM_NAME_FLAGS, 0)
                                        : std::u16string();
        const char16_t* coded = TextEncode(TEXT_CONFIRM, TEXT_PARAM_CODED1, name.c_str(), TEXT_PARAM_END);
        const FrameId box = FrameCreate(m_frameId, CONFIRM_STYLES, VN_SELL_CHILD_CONFIRM, GmMsgBoxProc,
                                        const_cast<char16_t*>(coded), nullptr);
        FrameSendMsg(box, DLG_MSG_MSG_SET_BTN6_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_YES)), nullptr);
        FrameSendMsg(box, DLG_MSG_MSG_SET_BTN4_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_NO)), nullptr);
    }

    // Reached directly or from the confirmation box. Everything is read afresh, since the item may
    // have vanished or the quantity changed while the box was open.
    void Sell() {
        uint32_t item = m_selectedItemId, quantity = 0;
        if (!item || !ItemCliValidate(item))
            return;
        FrameSendMsg(Child(VN_SELL_CHILD_DETAIL), VN_ITEM_MSG_QUANTITY, nullptr, &quantity);
        // Computed in 64 bits so that the limit check sees the true total. A quantity of 255
        // passes and 256 is refused; the cast to 32 bits in the request loses nothing once the
        // check has passed.
        const uint64_t total = uint64_t{VnSellUnitPrice(ItemCliGetData(item).value)} * quantity;
        // The request carries a given quantity in a byte.
        if (quantity > std::numeric_limits<uint8_t>::max() || total > std::numeric_limits<uint32_t>::max()) {
            LogMsgAnsi(LOG_TYPE_ERROR, "VnSell: %u of item %u cannot be asked for in one sale; not sold", quantity,
                       item);
            return;
        }
        CharCliTransact(CHAR_TRANSACTION_SELL, 0, 1, &item, &quantity, static_cast<uint32_t>(total), 0, nullptr,
                        nullptr);
        m_flags |= TRANSACTION_ISSUED;
    }

    void OnSelection(const VnItemInfo* info) {
        // An open box asks about the previous item, but its Yes would sell whatever
        // m_selectedItemId holds by then. It is closed before the selection changes.
        if (const FrameId box = Child(VN_SELL_CHILD_CONFIRM))
            FrameDestroy(box);
        const FrameId detail = Child(VN_SELL_CHILD_DETAIL);
        if (info && info->itemId && ItemCliValidate(info->itemId)) {
            m_selectedItemId = info->itemId;
            // A unit price of 0 leaves the item visible in the detail but keeps Sell disabled.
            FrameEnable(Child(VN_SELL_CHILD_SELL), VnSellUnitPrice(ItemCliGetData(info->itemId).value) ? 1 : 0);
            FrameShow(detail, 1);
            FrameSendMsg(detail, VN_ITEM_MSG_SET_ITEM, const_cast<VnItemInfo*>(info), nullptr);
            return;
        }
        // Reached for a null info, an item id of 0 or an item that no longer validates. The page
        // returns to its state without a selection.
        FrameSendMsg(detail, VN_ITEM_MSG_CLEAR, nullptr, nullptr);
        FrameShow(detail, 0);
        m_selectedItemId = 0;
        FrameEnable(Child(VN_SELL_CHILD_SELL), 0);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (VnPageRelayoutOnChildRect(m_frameId, n))
            return;
        switch (n.childCode) {
            case VN_SELL_CHILD_EXIT:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
                return;
            case VN_SELL_CHILD_SELL:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    OnSellClicked();
                return;
            case VN_SELL_CHILD_CONFIRM:
                if (n.notifyId == DLG_MSG_NOTIFY_YES)
                    Sell();
                return;
            case VN_SELL_CHILD_INVENTORY:
                // The two inventory notifications carry different data: a selection points to a
                // VnItemInfo, or to nothing, while an activation holds the item id in the pointer
                // value. An activation must match the current selection, and it clicks the Sell
                // button so that the sale takes the same path as a press.
                if (n.notifyId == VN_INVENTORY_NOTIFY_SELECTION)
                    OnSelection(static_cast<const VnItemInfo*>(n.data));
                else if (n.notifyId == VN_INVENTORY_NOTIFY_ACTIVATED && m_selectedItemId &&
                         static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n.data)) == m_selectedItemId)
                    FrameSendMsg(Child(VN_SELL_CHILD_SELL), CTL_BTN_MSG_CLICK, nullptr, nullptr);
                return;
            default: return;
        }
    }

    void OnUiMessage(uint32_t msgId, const void* data) {
        // VnPageTakeResult gets the address of the flags along with this page's service, and a
        // result is shown when it returns true.
        if (VnPageTakeResult(msgId, data, CHAR_TRANSACTION_SELL, &m_flags, TRANSACTION_ISSUED))
            VnPageShowResult(m_frameId, msgId, data, VN_SELL_CHILD_ERROR, VN_SELL_SOUND_DONE);
    }

    // Help on top, the buttons at the bottom, the panel beside the detail.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        // The order matters, because the steps work on the same margins and each area is placed in
        // what the earlier ones left. After the split, left is the inventory's column and margins
        // the detail's.
        VnPageLayoutTop(Child(VN_SELL_CHILD_HELP), 0, 0, &margins);
        VnPageLayoutButtons(Child(VN_SELL_CHILD_EXIT), Child(VN_SELL_CHILD_SELL), &margins);
        FrameRect left;
        VnPageSplitColumns(&margins, &left);
        FramePlaceInMargins(Child(VN_SELL_CHILD_INVENTORY), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT, &left,
                            nullptr);
        FramePlaceInMargins(Child(VN_SELL_CHILD_DETAIL), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT, &margins,
                            nullptr);
    }
};

}  // namespace

uintptr_t VnSellProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        // Class creation is answered without asking for an instance; the broadcasts below need
        // one.
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case UI_MSG_CHAR_TRANSACTION_FAILED:
        case UI_MSG_CHAR_TRANSACTION_DONE: UiCtlInstanceGet<CVnSell>(hdr)->OnUiMessage(hdr->msgId, data); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CVnSell>(hdr, data, result);
}

uintptr_t VnSellItemProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return VnItemProcOf<CVnSellItem>(hdr, data, result);
}

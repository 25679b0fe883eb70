/*
 * Lets the player pick an item, see it with the page's fixed price and send the customize request.
 * The inventory child reports a selection; the page stores the item id and passes the item, then
 * the price, to the detail widget. That widget weighs item, price and carried gold and reports
 * back whether the deal is possible, which switches the action button. A click on the button ends
 * in Customize(), and the broadcast result comes back through OnUiMessage(). One widget class
 * serves both the rows and the detail, told apart by IsDetail().
 */
#include "Ui/Game/Vendor/VnCustomize.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliList.h"
#include "Char/Cli/ChCliRequest.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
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
#include "Ui/Game/Vendor/VnPlayerInventory.h"

namespace {

constexpr uint32_t TEXT_HELP = 978, TEXT_CUSTOMIZE = 977, TEXT_EXIT = 967, TEXT_CUSTOMIZED = 979;
constexpr uint32_t HELP_STYLES = 0x40000, DETAIL_STYLES = 0x1001, ACTION_STYLES = 0x40002, EXIT_STYLES = 0x40000;
constexpr uint32_t GOLD_STYLES = 0x20000, TXT_CUSTOMIZED_STYLES = 0x28000, TXT_CUSTOMIZED_FONT = 2;
constexpr uint32_t COLOUR_NORMAL = 0xFFF0F0F0, COLOUR_OWNED = 0xFFA0A0A0;
constexpr uint32_t TRANSACTION_ISSUED = 0x1;

// The custom text is asked for only once the item's detail is there; without detail the item
// counts as not customized.
bool Customized(uint32_t item) {
    return ItemCliHasDetail(item) && ItemCliHasCustomText(item);
}

// ---- The item widget --------------------------------------------------------------------

class CVnCustomizeItem : public CVnItem {
public:
    // The last state worked out. It starts at 0 to agree with the button, which the page creates
    // disabled, so the first change to 1 gets reported.
    uint32_t m_affordable = 0;
    uint32_t m_price = 0;

    // The detail gets the gold display and a row gets the "customized" label, so code that looks
    // up either child has to allow for the kind of widget.
    void OnCreate(void* data) override {
        if (IsDetail()) {
            FrameCreate(m_frameId, GOLD_STYLES, VN_CUSTOMIZE_ITEM_CHILD_GOLD, GmGoldProc, nullptr, u"Gold");
        } else {
            const FrameId text = FrameCreate(m_frameId, TXT_CUSTOMIZED_STYLES, VN_CUSTOMIZE_ITEM_CHILD_TXT_CUSTOMIZED,
                                             CtlTextProc, const_cast<char16_t*>(TextEncodeId(TEXT_CUSTOMIZED)),
                                             u"TxtCustomized");
            FrameSendMsg(text, CTL_TEXT_MSG_SET_FONT_STYLE, FrameWord(TXT_CUSTOMIZED_FONT), nullptr);
            // Hidden until Refresh() finds a customized item.
            FrameShow(text, 0);
        }
        CreateBase(data);
        // Carried gold can change while the item stays the same; this broadcast leads to
        // UpdateAffordable() without a new selection.
        FrameRegisterBroadcast(m_frameId, UI_MSG_INVENTORY_GOLD);
        FrameApplyForm(m_frameId, IsDetail() ? u"VnCustomize-Item-Detail" : u"VnCustomize-Item");
    }

    void Refresh(bool justSet) override {
        CVnItem::Refresh(justSet);
        if (m_itemId && ItemCliValidate(m_itemId)) {
            const bool customized = Customized(m_itemId);
            uint32_t colour = customized ? COLOUR_OWNED : COLOUR_NORMAL;
            FrameSendMsg(Child(VN_ITEM_CHILD_NAME), CTL_TEXTML_MSG_SET_TEXT_COLOR, &colour, nullptr);
            // Only rows created this child, so the lookup also keeps the detail out.
            if (const FrameId text = Child(VN_CUSTOMIZE_ITEM_CHILD_TXT_CUSTOMIZED))
                FrameShow(text, customized ? 1 : 0);
        }
        // Runs outside the check above, so a widget whose item was cleared or is no longer valid
        // falls back to 0.
        UpdateAffordable();
    }

    void UpdateAffordable() {
        // The id and validity tests come first, so the item is queried last and only when it
        // exists. The price itself is enough: at a price of 10, carrying 10 passes and carrying 9
        // does not.
        const uint32_t affordable = m_itemId && ItemCliValidate(m_itemId) && GmGoldGetCarried() >= m_price &&
                                    ItemCliIsSingleUncustomized(m_itemId);
        if (affordable == m_affordable)
            return;
        m_affordable = affordable;
        // Rows keep their own state but stay silent; the page listens to the detail alone.
        if (IsDetail())
            FrameNotifyParent(m_frameId, VN_ITEM_NOTIFY_AFFORDABLE, FrameWord(affordable), nullptr);
    }

    bool OnMessage(uint32_t msgId, void* data, void* result) override {
        // The page sends its price in this message. The number travels in the pointer value
        // itself, so data must not be dereferenced.
        if (msgId == VN_ITEM_MSG_QUANTITY) {
            m_price = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
            FrameSendMsg(Child(VN_CUSTOMIZE_ITEM_CHILD_GOLD), GMGOLD_MSG_SET_AMOUNT, FrameWord(m_price), nullptr);
            UpdateAffordable();
            return true;
        }
        if (msgId == UI_MSG_INVENTORY_GOLD) {
            UpdateAffordable();
            return true;
        }
        return CVnItem::OnMessage(msgId, data, result);
    }

    // The extra child is placed first and takes its strip out of margins: height at the bottom for
    // the gold, width at the right for the label. What is laid out later gets the remainder.
    void LayoutExtras(FrameRect* margins) override {
        if (IsDetail())
            FramePlaceInMargins(Child(VN_CUSTOMIZE_ITEM_CHILD_GOLD), FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT |
                                FRAME_MARGINS_CONSUME_HEIGHT, margins, nullptr);
        else
            FramePlaceInMargins(Child(VN_CUSTOMIZE_ITEM_CHILD_TXT_CUSTOMIZED), FRAME_MARGINS_TOP | FRAME_MARGINS_RIGHT |
                                FRAME_MARGINS_CONSUME_WIDTH, margins, nullptr);
    }
};

// ---- The page -----------------------------------------------------------------------------

class CVnCustomize : public CUiCtlInstance {
public:
    uint32_t m_price = 0;
    // TRANSACTION_ISSUED is set when a request has gone out and is what OnUiMessage() matches a
    // result against.
    uint32_t m_flags = 0;
    // 0 while nothing is selected; Customize() asserts that it is set.
    uint32_t m_selectedItemId = 0;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void* data) override {
        // data points at a pointer to the service record, hence the double indirection. The
        // record's word is the price, read once here and used for every item.
        const auto* record = *static_cast<const CharUiServiceHead* const*>(data);
        ASSERTMSG(record, "msg.createParam");
        ASSERTMSG(record->service == CHAR_TRANSACTION_CUSTOMIZE, "service.service == CHAR_TRANSACTION_CUSTOMIZE");
        m_price = record->word;
        FrameRegisterBroadcast(m_frameId, UI_MSG_CHAR_TRANSACTION_FAILED);
        FrameRegisterBroadcast(m_frameId, UI_MSG_CHAR_TRANSACTION_DONE);
        FrameCreate(m_frameId, HELP_STYLES, VN_CUSTOMIZE_CHILD_HELP, CtlTextProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_HELP)), u"TxtHelp");
        const FrameId detail = FrameCreate(m_frameId, DETAIL_STYLES, VN_CUSTOMIZE_CHILD_DETAIL, VnCustomizeItemProc,
                                           nullptr, u"ItemDetail");
        // Nothing is selected yet, so the detail starts hidden and the button below starts
        // disabled.
        FrameShow(detail, 0);
        const FrameId action = FrameCreate(m_frameId, ACTION_STYLES, VN_CUSTOMIZE_CHILD_CUSTOMIZE, UiCtlBtnProc,
                                           const_cast<char16_t*>(TextEncodeId(TEXT_CUSTOMIZE)), u"BtnCustomize");
        FrameEnable(action, 0);
        FrameCreate(m_frameId, EXIT_STYLES, VN_CUSTOMIZE_CHILD_EXIT, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_EXIT)), u"BtnExit");
        // The panel receives the filter that picks the items and the same widget proc as the
        // detail. The struct is a local, so its address is good only until OnCreate() returns.
        const VnPlayerInventoryParam panel{VN_BAG_SELECT_STYLE_EQUIPPED, VnCustomizeFilter, nullptr,
                                           VnCustomizeItemProc};
        FrameCreate(m_frameId, 0, VN_CUSTOMIZE_CHILD_INVENTORY, VnPlayerInventoryProc,
                    const_cast<VnPlayerInventoryParam*>(&panel), u"PlayerInventory");
        FrameApplyForm(m_frameId, u"VnCustomize");
    }

    // Reached from the button's click notification. The button is disabled before anything else,
    // so that one click gives one request.
    void Customize() {
        ASSERTMSG(m_selectedItemId, "m_selectedItemId");
        uint32_t item = m_selectedItemId;
        FrameEnable(Child(VN_CUSTOMIZE_CHILD_CUSTOMIZE), 0);
        // An item gone since it was picked sends nothing, so no answer is awaited.
        if (!ItemCliValidate(item)) {
            LogMsgAnsi(LOG_TYPE_ERROR, "VnCustomize: item %u is gone", item);
            return;
        }
        // The item goes as a list of one: count 1 and the address of the local copy.
        CharCliTransact(CHAR_TRANSACTION_CUSTOMIZE, m_price, 1, &item, nullptr, 0, 0, nullptr, nullptr);
        m_flags |= TRANSACTION_ISSUED;
    }

    // Null info and an item id of 0 both mean that the selection is gone.
    void OnSelection(const VnItemInfo* info) {
        const FrameId detail = Child(VN_CUSTOMIZE_CHILD_DETAIL);
        if (info && info->itemId) {
            m_selectedItemId = info->itemId;
            FrameSendMsg(detail, VN_ITEM_MSG_SET_ITEM, const_cast<VnItemInfo*>(info), nullptr);
            // Must follow the item: this message ends in UpdateAffordable(), which judges the item
            // the widget holds at that moment.
            FrameSendMsg(detail, VN_ITEM_MSG_QUANTITY, FrameWord(m_price), nullptr);
            FrameShow(detail, 1);
            return;
        }
        FrameSendMsg(detail, VN_ITEM_MSG_CLEAR, nullptr, nullptr);
        m_selectedItemId = 0;
        FrameShow(detail, 0);
        FrameEnable(Child(VN_CUSTOMIZE_CHILD_CUSTOMIZE), 0);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (VnPageRelayoutOnChildRect(m_frameId, n))
            return;
        switch (n.childCode) {
            case VN_CUSTOMIZE_CHILD_EXIT:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
                return;
            case VN_CUSTOMIZE_CHILD_CUSTOMIZE:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    Customize();
                return;
            case VN_CUSTOMIZE_CHILD_DETAIL:
                // The only place that enables the button; the data is the widget's 0 or 1, not a
                // pointer to it.
                if (n.notifyId == VN_ITEM_NOTIFY_AFFORDABLE)
                    FrameEnable(Child(VN_CUSTOMIZE_CHILD_CUSTOMIZE), n.data ? 1 : 0);
                return;
            case VN_CUSTOMIZE_CHILD_INVENTORY:
                if (n.notifyId == VN_INVENTORY_NOTIFY_SELECTION)
                    OnSelection(static_cast<const VnItemInfo*>(n.data));
                else if (n.notifyId == VN_INVENTORY_NOTIFY_ACTIVATED && m_selectedItemId &&
                         static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n.data)) == m_selectedItemId)
                    FrameSendMsg(Child(VN_CUSTOMIZE_CHILD_CUSTOMIZE), CTL_BTN_MSG_CLICK, nullptr, nullptr);
                return;
            default: return;
        }
    }

    void OnUiMessage(uint32_t msgId, const void* data) {
        if (VnPageTakeResult(msgId, data, CHAR_TRANSACTION_CUSTOMIZE, &m_flags, TRANSACTION_ISSUED))
            VnPageShowResult(m_frameId, msgId, data, VN_CUSTOMIZE_CHILD_ERROR, VN_CUSTOMIZE_SOUND_DONE);
    }

    // The order matters because each step works on what the former left in margins: help text,
    // buttons, then the split. After it, left holds the inventory's column and margins the
    // detail's.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        VnPageLayoutTop(Child(VN_CUSTOMIZE_CHILD_HELP), 0, 0, &margins);
        VnPageLayoutButtons(Child(VN_CUSTOMIZE_CHILD_EXIT), Child(VN_CUSTOMIZE_CHILD_CUSTOMIZE), &margins);
        FrameRect left;
        VnPageSplitColumns(&margins, &left);
        FramePlaceInMargins(Child(VN_CUSTOMIZE_CHILD_INVENTORY), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT,
                            &left, nullptr);
        FramePlaceInMargins(Child(VN_CUSTOMIZE_CHILD_DETAIL), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT,
                            &margins, nullptr);
    }
};

}  // namespace

bool VnCustomizeFilter(uint32_t itemId, void*) {
    // Comes before the data lookup, so an invalid id is left out without being read further.
    if (!ItemCliValidate(itemId))
        return true;
    const bool kind = ItemCliGetData(itemId).flags & VN_CUSTOMIZE_KIND_FLAG;
    // A customized item stays listed although UpdateAffordable() will refuse it. For an item of
    // the right kind, being customized or being a single uncustomized one gives !(true && true),
    // so false and listed; an uncustomized stack gives true and is left out.
    return !(kind && (Customized(itemId) || ItemCliIsSingleUncustomized(itemId)));
}

uintptr_t VnCustomizeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        // Both results are taken out here, since they need the message id and go to OnUiMessage();
        // other messages take the common instance path.
        case UI_MSG_CHAR_TRANSACTION_FAILED:
        case UI_MSG_CHAR_TRANSACTION_DONE: UiCtlInstanceGet<CVnCustomize>(hdr)->OnUiMessage(hdr->msgId, data); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CVnCustomize>(hdr, data, result);
}

uintptr_t VnCustomizeItemProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return VnItemProcOf<CVnCustomizeItem>(hdr, data, result);
}

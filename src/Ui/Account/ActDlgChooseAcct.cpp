/*
 * Lists the game accounts of the portal account and hands the picked name to the parent. The
 * dialog creates one item frame per name, sorts the items by asking each for its name, and selects
 * the first. Each item keeps its own copy of the name and reports clicks to the list; the list's
 * notifications lead the dialog to Refresh() or Choose(). Refresh() alone decides, once an item
 * exists, whether the choose button is enabled, and the double click follows that button's state.
 * Choose() works once per dialog, guarded by a flag in m_flags.
 */
#include "Ui/Account/ActDlgChooseAcct.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"

#include <string>
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Login/ActLoginInt.h"
#include "Ui/Login/ActLoginOps.h"

namespace {

constexpr uint32_t TEXT_EXPLAIN = 88097, TEXT_CANCEL = 24, TEXT_CHOOSE = 173;
constexpr uint32_t URL_ACCOUNTS = 10, ANCHOR_ACCOUNTS = 1;
constexpr uint32_t FLAG_TRANSACTION_ISSUED = 2;
constexpr uint32_t COLOR_SELECTED = 0xFFFFEAB8, COLOR_PLAIN = 0xFFF0F0F0;
constexpr float ITEM_HEIGHT = 32, BUTTON_WIDTH = 100, BUTTON_GAP = 4, TEXT_LINES = 3;
constexpr uint32_t NOTIFY_ITEM_CLICK = 8, NOTIFY_ITEM_DOUBLE_CLICK = 9;
constexpr uint32_t MOUSE_DOUBLE_CLICK = 1;

// The highlight behind a selected item; transparent to the mouse.
uintptr_t HighlightProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // The highlight covers the whole item, so it reports no hit; otherwise it could take the
    // clicks meant for the item.
    if (hdr->msgId == FRAME_MSG_HIT_TEST) {
        *static_cast<const FrameHitTestMsg*>(data)->result = 0;
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// One row of the list: child 0 is the highlight, child 1 the text. The list drives its look
// through the select and deselect messages handled in ActDlgChooseAcctItemProc().
class CItem : public CUiCtlInstance {
public:
    void OnCreate(void* data) override {
        // The create data points to the create parameter, which is itself the name pointer, hence
        // the double indirection.
        const auto* name = *static_cast<const char16_t* const*>(data);
        ASSERTMSG(name, "msg.createParam");
        // The name is copied, so the item does not depend on the caller's string after creation.
        // This plain form serves sorting and the parent's notification.
        m_name.assign(name);
        const FrameId highlight = FrameCreate(m_frameId, 0, 0, HighlightProc, nullptr, nullptr);
        FrameShow(highlight, 0);
        // The text control is given coded text, as with TextEncodeId elsewhere, so the plain name
        // is wrapped as a literal first.
        const std::u16string coded = ActLoginCodedLiteral(name);
        const FrameId text = FrameCreate(m_frameId, 0, 1, CtlTextProc, const_cast<char16_t*>(coded.c_str()), nullptr);
        (void)text;
        // Gives the text its unselected colour from the start; the list selects an item only
        // later.
        Select(false);
    }

    void Select(bool on) {
        FrameShow(FrameGetChild(m_frameId, 0), on);
        const uint32_t color = on ? COLOR_SELECTED : COLOR_PLAIN;
        FrameSendMsg(FrameGetChild(m_frameId, 1), CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&color), nullptr);
    }

    void OnMouseDown(void* data) override {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
        // A double click raises both notifications, the click first. The dialog answers the second
        // by taking the list's current selection, so the click has to be delivered before it.
        FrameNotifyParent(m_frameId, NOTIFY_ITEM_CLICK, nullptr, nullptr);
        if (mouse.flags & MOUSE_DOUBLE_CLICK)
            FrameNotifyParent(m_frameId, NOTIFY_ITEM_DOUBLE_CLICK, nullptr, nullptr);
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        for (int32_t code = 0; code < 2; ++code)
            ActLoginPlace(FrameGetChild(m_frameId, code), 0, 0, layout.width, layout.height);
    }

    void OnMeasure(void* data) override {
        // Takes the offered width and a fixed height: an offer 300 wide gives an item of 300 by
        // 32.
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        *measure.size = Coord2f{measure.width, ITEM_HEIGHT};
    }

    std::u16string m_name;
};

// List items sort by name.
bool NameAfter(FrameId a, FrameId b) {
    TArray<char16_t> nameA, nameB;
    FrameSendMsg(a, ACT_DLG_CHOOSE_ACCT_ITEM_MSG_GET_NAME, &nameA, nullptr);
    FrameSendMsg(b, ACT_DLG_CHOOSE_ACCT_ITEM_MSG_GET_NAME, &nameB, nullptr);
    // The item message appends the name without a terminator, so one is added before the
    // comparison.
    nameA.Append(0);
    nameB.Append(0);
    // True only if a sorts strictly after b: "Beta" against "Alpha" gives true, equal names give
    // false.
    return StrCmp(nameA.Ptr(), nameB.Ptr(), UINT32_MAX) > 0;
}

class CChooseAcct : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    FrameId List() const { return Child(ACT_DLG_CHOOSE_ACCT_CHILD_LIST); }

    void OnCreate(void*) override {
        FrameCreate(m_frameId, 0, ACT_DLG_CHOOSE_ACCT_CHILD_TEXT, CtlTextMlProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_EXPLAIN)), nullptr);
        const FrameId list = FrameCreate(m_frameId, CTL_FRAMELIST_STYLE_FIT_WIDTH, ACT_DLG_CHOOSE_ACCT_CHILD_LIST,
                                         CtlFrameListSelectProc, nullptr, nullptr);
        FrameCreate(m_frameId, 0, ACT_DLG_CHOOSE_ACCT_CHILD_CANCEL, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), nullptr);
        FrameCreate(m_frameId, 0, ACT_DLG_CHOOSE_ACCT_CHILD_CHOOSE, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_CHOOSE)), nullptr);
        const char16_t* const* names = nullptr;
        uint32_t count = 0;
        ActLoginGetOps()->gameAccounts(&names, &count);
        // The item code is the index in the names array, and null entries are skipped, so codes
        // can have gaps. With "Beta", null, "Alpha" the items get codes 0 and 2; after the sort
        // "Alpha" comes first and code 2 is selected.
        for (uint32_t i = 0; i < count; ++i) {
            if (names[i])
                CtlFrameListAddItem(list, 0, static_cast<int32_t>(i), ActDlgChooseAcctItemProc,
                                    const_cast<char16_t*>(names[i]));
        }
        FrameSendMsg(list, CTL_FRAMELIST_MSG_SET_SORT_HANDLER, reinterpret_cast<void*>(NameAfter), nullptr);
        FrameSendMsg(list, CTL_FRAMELIST_MSG_SORT, nullptr, nullptr);
        FrameId first = 0;
        int32_t code = 0;
        // Asked for only after the sort, so that the selection starts on the first name in sorted
        // order and not on the first one added.
        CtlFrameListGetRelativeItem(list, CTL_FRAMELIST_REL_FIRST, 0, &first, &code);
        if (!first) {
            // Without any item there is nothing to select, so the button is disabled here and
            // creation ends early.
            FrameEnable(Child(ACT_DLG_CHOOSE_ACCT_CHILD_CHOOSE), 0);
            return;
        }
        FrameSendMsg(list, CTL_FRAMELIST_MSG_SET_SELECTION, reinterpret_cast<void*>(static_cast<intptr_t>(code)),
                     nullptr);
        Refresh();
    }

    // The selected item's name; empty without a selection.
    std::u16string Selected() const {
        int32_t code = 0;
        if (!CtlFrameListGetSelection(List(), &code))
            return {};
        TArray<char16_t> name;
        FrameSendMsg(CtlFrameListGetItemFrameId(List(), code), ACT_DLG_CHOOSE_ACCT_ITEM_MSG_GET_NAME, &name, nullptr);
        // Built from pointer and count, because the array holds no terminator.
        return std::u16string(name.Ptr(), name.Count());
    }

    void Refresh() {
        // Once a choice has been handed on, the button stays off whatever is selected.
        bool enable = !(m_flags & (1 | FLAG_TRANSACTION_ISSUED));
        if (enable) {
            const char16_t* current = ActLoginGetOps()->currentAccountName();
            int32_t code = 0;
            // Needs a selection that differs from the current account. With "Alpha" current,
            // selecting "Alpha" disables the button and "Beta" enables it; without a current
            // account any selection will do.
            enable = CtlFrameListGetSelection(List(), &code) && (!current || Selected() != current);
        }
        FrameEnable(Child(ACT_DLG_CHOOSE_ACCT_CHILD_CHOOSE), enable);
    }

    void Choose() {
        ASSERTMSG(!(m_flags & FLAG_TRANSACTION_ISSUED), "!(m_flags & FLAG_TRANSACTION_ISSUED)");
        int32_t code = 0;
        const bool selected = CtlFrameListGetSelection(List(), &code);
        ASSERTMSG(selected, "selected");
        const FrameId nameFrame = CtlFrameListGetItemFrameId(List(), code);
        ASSERTMSG(nameFrame, "nameFrame");
        // The item message appends, so the array is emptied first; otherwise the name would follow
        // whatever the array already held.
        m_name.SetCount(0, 0);
        FrameSendMsg(nameFrame, ACT_DLG_CHOOSE_ACCT_ITEM_MSG_GET_NAME, &m_name, nullptr);
        m_name.Append(0);
        // The flag is set before the parent is told, so the button is already disabled while the
        // parent handles the notification.
        m_flags |= FLAG_TRANSACTION_ISSUED;
        Refresh();
        // The parent gets a pointer into m_name, which is valid only as long as this dialog and
        // its array are. Nothing touches the dialog after this call, so keep it last.
        FrameNotifyParent(m_frameId, ACT_DLG_CHOOSE_ACCT_NOTIFY_CHOSEN, m_name.Ptr(), nullptr);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        switch (n.childCode) {
            case ACT_DLG_CHOOSE_ACCT_CHILD_TEXT:
                // The data pointer carries the number of the clicked anchor and is compared as an
                // integer, never followed.
                if (n.notifyId == CTL_TEXTML_NOTIFY_ANCHOR_CLICKED &&
                    reinterpret_cast<uintptr_t>(n.data) == ANCHOR_ACCOUNTS)
                    ActLoginGetOps()->openUrlId(URL_ACCOUNTS);
                break;
            case ACT_DLG_CHOOSE_ACCT_CHILD_LIST:
                if (n.notifyId == CTL_FRAMELIST_NOTIFY_ITEM &&
                    static_cast<const CtlFrameListItemNotify*>(n.data)->notifyId == NOTIFY_ITEM_DOUBLE_CLICK) {
                    // A double click bypasses the button, so its state is checked here. This keeps
                    // the current account from being chosen and a second double click from
                    // reaching the assertion in Choose().
                    if (FrameIsEnabled(Child(ACT_DLG_CHOOSE_ACCT_CHILD_CHOOSE)))
                        Choose();
                } else if (n.notifyId == CTL_FRAMELIST_NOTIFY_SELECTED) {
                    // The new selection may be the current account, so the button's state is
                    // worked out again.
                    Refresh();
                }
                break;
            case ACT_DLG_CHOOSE_ACCT_CHILD_CANCEL:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    FrameNotifyParent(m_frameId, ACT_DLG_CHOOSE_ACCT_NOTIFY_CANCEL, nullptr, nullptr);
                break;
            case ACT_DLG_CHOOSE_ACCT_CHILD_CHOOSE:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    Choose();
                break;
            default: break;
        }
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        const FrameId text = Child(ACT_DLG_CHOOSE_ACCT_CHILD_TEXT);
        // Room for three lines, each with 4 units of spacing: a font height of 12 gives 3 * 16 =
        // 48.
        const float textHeight = TEXT_LINES * (FrameGetFontHeight(m_frameId) + 4);
        const float w = layout.width, h = layout.height;
        ActLoginPlace(text, 0, h - textHeight, w, h);
        // Vertical positions count from the bottom edge: the buttons sit at 0 to 32 and the text
        // ends at the full height. With a width of 400 the choose button spans 300 to 400 and
        // cancel 196 to 296.
        ActLoginPlace(Child(ACT_DLG_CHOOSE_ACCT_CHILD_CHOOSE), w - BUTTON_WIDTH, 0, w, ITEM_HEIGHT);
        ActLoginPlace(Child(ACT_DLG_CHOOSE_ACCT_CHILD_CANCEL), w - 2 * BUTTON_WIDTH - BUTTON_GAP, 0,
                      w - BUTTON_WIDTH - BUTTON_GAP, ITEM_HEIGHT);
        const float top = h - textHeight - BUTTON_GAP, bottom = ITEM_HEIGHT + BUTTON_GAP;
        // The list fills the space between buttons and text. With a height of 300 and a text
        // height of 48 it spans 36 to 248; with a height of 60 the top would be 8, so it is raised
        // to 36 and the list gets zero height instead of a negative one.
        ActLoginPlace(List(), 0, bottom, w, top > bottom ? top : bottom);
    }

    uint32_t m_flags = 0;
    // A member and not a local, so that the pointer given to the parent outlives Choose().
    TArray<char16_t> m_name{128};
};

}  // namespace

uintptr_t ActDlgChooseAcctItemProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case ACT_DLG_CHOOSE_ACCT_ITEM_MSG_GET_NAME: {
            const auto* item = UiCtlInstanceGet<CItem>(hdr);
            // Appends the characters without clearing the array or adding a terminator. Callers
            // must start with an empty array and either append a zero or use the count.
            static_cast<TArray<char16_t>*>(data)->AppendRun(item->m_name.data(),
                                                             static_cast<uint32_t>(item->m_name.size()));
            return 0;
        }
        // Selection messages change only the look of the item; the list itself holds which item is
        // selected.
        case CTL_TEXTSEL_MSG_SELECT: UiCtlInstanceGet<CItem>(hdr)->Select(true); return 0;
        case CTL_TEXTSEL_MSG_DESELECT: UiCtlInstanceGet<CItem>(hdr)->Select(false); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CItem>(hdr, data, result);
}

uintptr_t ActDlgChooseAcctProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CChooseAcct>(hdr, data, result);
}

/*
 * Runs the page where a player picks one of the account's character names as the account name. The
 * page lists the names, and its choose button opens a dialog that enables its own confirm button
 * only once the name has been typed in. Confirming sends the request; the page then waits for a
 * transaction broadcast, which either shows an error and lets the player try again or writes a
 * chat line and asks the parent to close the page. Two flags on the page, one for the open dialog
 * and one for the pending request, keep a second choice from starting meanwhile.
 */
#include "Ui/Game/Vendor/VnAcctNameSet.h"

#include <string>

#include "Base/Os/Assert.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliList.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Chat/CtApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Net/Cli/GcApi.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Controls/GmCtlSelection.h"
#include "Ui/Game/Vendor/VnFrame.h"
#include "Ui/Game/Vendor/VnPage.h"

namespace {

constexpr uint32_t TEXT_HELP = 58767, TEXT_CHOOSE = 58766, TEXT_CANCEL = 967, TEXT_CONFIRM_PROMPT = 58768,
                   TEXT_DONE = 58769, TEXT_CURRENT = 63278, TEXT_DIALOG_CANCEL = 24;
constexpr uint32_t HELP_STYLES = 0x100, CHOOSE_STYLES = 0x40100, VIEW_STYLES = 0x20000, LIST_PAGE_STYLES = 0x18000,
                   DIALOG_STYLES = 48, ENTRY_TEXT_STYLES = 0x20300, PROMPT_STYLES = 0x300, EDIT_STYLES = 0x92e400,
                   CONFIRM_STYLES = 0x44300, DIALOG_CANCEL_STYLES = 0x42300;
constexpr uint32_t TAG_TEXT_STYLE = 2;
// Entry texts stand out from the list's background with a halo.
constexpr uint32_t ENTRY_TEXT_EFFECTS = FONT_EFFECT_HALO;
constexpr uint32_t NAME_COLOUR = 0xFFF0F0F0, NAME_SELECTED_COLOUR = 0xFFFFEAB8;
constexpr uint32_t CHAT_CHANNEL = 10;
// CONFIRMING is set from Choose until OnDialog, ISSUED from a confirmed dialog until the request
// is refused or its result is taken. Update keeps the choose button disabled while either is set.
constexpr uint32_t CONFIRMING = 0x1, ISSUED = 0x2;
constexpr float GAP = 4, ENTRY_HEIGHT = 32, DIALOG_WIDTH = 300, DIALOG_BUTTON_WIDTH = 120;

// A name cut to its leading part of at most VN_ACCT_NAME_CHARS characters.
std::u16string LeadingName(const char16_t* name) {
    char16_t cut[VN_ACCT_NAME_CHARS + 1] = {};
    if (name)
        CtCopyPlayerName(cut, name, VN_ACCT_NAME_CHARS + 1);
    return cut;
}

// Cuts at a fixed count of UTF-16 units; a null text gives an empty string.
std::u16string First(const char16_t* text, size_t chars) {
    return std::u16string(text ? text : u"").substr(0, chars);
}

// The account's current name ("" for none).
std::u16string AccountName() {
    const CharAcctNameData* data = CharCliGetAcctNameData();
    return data && data->name ? std::u16string(data->name) : std::u16string();
}

// The names live in the entry frames, not in the page, so each lookup asks the entry by message
// and gets a copy.
std::u16string EntryName(FrameId entry) {
    std::u16string name;
    FrameSendMsg(entry, VN_ACCT_NAME_ENTRY_MSG_GET_NAME, nullptr, &name);
    return name;
}

// Entries in name order.
bool EntryAfter(FrameId a, FrameId b) {
    // True when a belongs after b. The comparison goes by UTF-16 code unit, so capitals come
    // before small letters: "Zed" is listed ahead of "adam".
    return EntryName(a) > EntryName(b);
}

// ---- The page ---------------------------------------------------------------------------

class CVnAcctNameSet : public CUiCtlInstance {
public:
    uint32_t m_flags = 0;
    // The name sent with the request, kept because the result handler needs it for the chat line.
    // It is cleared when the request is refused or fails.
    std::u16string m_chosen;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    FrameId List() const { return CtlViewGetPage(Child(VN_ACCT_NAME_CHILD_LIST)); }

    void OnCreate(void* data) override {
        const auto* record = *static_cast<const CharUiServiceHead* const*>(data);
        ASSERTMSG(record, "msg.createParam");
        // The page serves this one transaction only; a record for another service is a programming
        // error.
        ASSERTMSG(record->service == CHAR_TRANSACTION_ACCOUNT_NAME, "createParam.service == CHAR_TRANSACTION_ACCOUNT_NAME");
        FrameCreate(m_frameId, HELP_STYLES, VN_ACCT_NAME_CHILD_HELP, CtlTextProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_HELP)), u"TxtHelp");
        FrameCreate(m_frameId, CHOOSE_STYLES, VN_ACCT_NAME_CHILD_CHOOSE, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_CHOOSE)), u"BtnChoose");
        FrameCreate(m_frameId, 0, VN_ACCT_NAME_CHILD_CANCEL, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), u"BtnCancel");
        CtlViewPageDesc page{LIST_PAGE_STYLES, CtlFrameListSelectProc, nullptr};
        const FrameId view =
            FrameCreate(m_frameId, VIEW_STYLES, VN_ACCT_NAME_CHILD_LIST, UiCtlViewProc, &page, u"ListNames");
        FrameAddClass(view, UiCtlPanelProc, 0);
        // Fill comes before Update because it makes the first selection, and Update derives the
        // button's state from that.
        Fill();
        Update();
        FrameRegisterBroadcast(m_frameId, UI_MSG_CHAR_TRANSACTION_FAILED);
        FrameRegisterBroadcast(m_frameId, UI_MSG_CHAR_TRANSACTION_DONE);
    }

    void Fill() {
        const FrameId list = List();
        const std::u16string account = AccountName();
        const char16_t* own = CharCliPlayerGetSecondName(MissionCliGetPlayerId());
        const std::u16string current = LeadingName(own);
        // Tracks whether the player's own current name turned up among the characters, so that it
        // is added at the end only when missing and is not listed twice.
        bool currentListed = false;
        uint32_t index = 0;
        GcCharacterEntry entry{};
        for (; NetGameClientGetCharacter(index, &entry); ++index) {
            // Entries in another state are passed over but still use up their index, so item codes
            // can have gaps: with characters 0, 1, 2 and number 1 skipped, the codes are 0 and 2.
            if (entry.state != 0)
                continue;
            const std::u16string name = First(entry.name, VN_ACCT_NAME_CHARS);
            currentListed = currentListed || name == current;
            Add(static_cast<int32_t>(index), name, account);
        }
        // After the loop index is one past the last character, so the extra entry gets a code no
        // character has; in a list of three characters that is 3.
        if (!currentListed && !current.empty())
            Add(static_cast<int32_t>(index), current, account);
        FrameSendMsg(list, CTL_FRAMELIST_MSG_SET_SORT_HANDLER, reinterpret_cast<void*>(&EntryAfter), nullptr);
        // The first item is asked for after the sort handler is set, so the selection starts at
        // the head of the name order and not at the lowest code. An empty list has no frame for
        // the code, and nothing is selected.
        int32_t first = 0;
        CtlFrameListGetRelativeItem(list, CTL_FRAMELIST_REL_FIRST, 0, nullptr, &first);
        if (CtlFrameListGetItemFrameId(list, first))
            FrameSendMsg(list, CTL_FRAMELIST_MSG_SET_SELECTION, FrameWord(static_cast<uint32_t>(first)), nullptr);
    }

    void Add(int32_t code, const std::u16string& name, const std::u16string& account) {
        // The parameter only borrows the name; the entry copies it in its OnCreate. An account
        // without a name marks no entry, even one whose own name is empty.
        const VnAcctNameEntryParam param{!account.empty() && name == account ? 1u : 0u, name.c_str()};
        CtlFrameListAddItem(List(), 0, code, VnAcctNameEntryProc, const_cast<VnAcctNameEntryParam*>(&param));
    }

    std::u16string Selected() const {
        int32_t code = 0;
        return CtlFrameListGetSelection(List(), &code) ? EntryName(CtlFrameListGetItemFrameId(List(), code))
                                                       : std::u16string();
    }

    void Update() {
        const std::u16string account = AccountName();
        // The choose button needs three things: no dialog or request under way, a selected entry,
        // and a name that differs from the account's present one. Call this after each change to
        // the flags or the selection, as nothing else refreshes the button.
        const bool idle = !(m_flags & (CONFIRMING | ISSUED));
        int32_t code = 0;
        const bool selected = CtlFrameListGetSelection(List(), &code);
        FrameEnable(Child(VN_ACCT_NAME_CHILD_CHOOSE), idle && selected && (account.empty() || Selected() != account));
    }

    void Choose() {
        ASSERTMSG(!(m_flags & CONFIRMING), "!(m_flags & FLAG_TRANSACTION_CONFIRMING)");
        int32_t code = 0;
        ASSERTMSG(CtlFrameListGetSelection(List(), &code), "selected");
        ASSERTMSG(CtlFrameListGetItemFrameId(List(), code), "nameFrame");
        // Set before the dialog exists and cleared only in OnDialog. The Update at the end then
        // disables the choose button, which is what keeps the assertion above true on the next
        // click.
        m_flags |= CONFIRMING;
        // The string is local to this call; the dialog takes its own copy while it is being
        // created.
        const std::u16string name = Selected();
        const FrameId dialog = FrameCreate(m_frameId, DIALOG_STYLES, VN_ACCT_NAME_CHILD_CONFIRM, VnAcctNameConfirmProc,
                                           const_cast<char16_t*>(name.c_str()), nullptr);
        FrameAddClass(dialog, UiCtlDlgProc, 0);
        Update();
    }

    // Ends the dialog for both answers. The frame is destroyed and CONFIRMING dropped first, so
    // cancelling needs no more than the final Update to make the choose button usable again.
    void OnDialog(uint32_t notifyId) {
        FrameDestroy(Child(VN_ACCT_NAME_CHILD_CONFIRM));
        m_flags &= ~CONFIRMING;
        if (notifyId == VN_ACCT_CONFIRM_NOTIFY_CONFIRMED) {
            ASSERTMSG(!(m_flags & ISSUED), "!(m_flags & FLAG_TRANSACTION_ISSUED)");
            m_chosen = Selected();
            // ISSUED goes up before the request is made, and the button is refreshed at once. If
            // the request is refused on the spot, both the flag and the stored name are taken
            // back, since no result is to be waited for, and the last Update enables the button
            // again.
            m_flags |= ISSUED;
            Update();
            if (!CharCliAcctNameRequest(0, m_chosen.c_str())) {
                m_flags &= ~ISSUED;
                m_chosen.clear();
            }
        }
        Update();
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        switch (n.childCode) {
            case VN_ACCT_NAME_CHILD_CHOOSE:
                // The enabled test matters because a click can also be sent by the list case
                // below, not just by the mouse.
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED && FrameIsEnabled(n.frameId))
                    Choose();
                return;
            case VN_ACCT_NAME_CHILD_CANCEL:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
                return;
            case VN_ACCT_NAME_CHILD_LIST:
                if (n.notifyId == CTL_FRAMELIST_NOTIFY_SELECTED)
                    Update();
                else if (n.notifyId == CTL_FRAMELIST_NOTIFY_ITEM && n.data &&
                         static_cast<const CtlFrameListItemNotify*>(n.data)->notifyId == CTL_TEXTSEL_NOTIFY_ACTIVATE)
                    FrameSendMsg(Child(VN_ACCT_NAME_CHILD_CHOOSE), CTL_BTN_MSG_CLICK, nullptr, nullptr);
                return;
            case VN_ACCT_NAME_CHILD_CONFIRM:
                if (n.notifyId == VN_ACCT_CONFIRM_NOTIFY_CONFIRMED || n.notifyId == VN_ACCT_CONFIRM_NOTIFY_CANCELLED)
                    OnDialog(n.notifyId);
                return;
            default: return;
        }
    }

    // Takes the outcome of the request. VnPageTakeResult gets the flags and the ISSUED bit and
    // decides whether the message concerns this page; when it says no, nothing changes. A failure
    // leaves the page open with an error so that another name can be chosen.
    void OnUiMessage(uint32_t msgId, const void* data) {
        if (!VnPageTakeResult(msgId, data, CHAR_TRANSACTION_ACCOUNT_NAME, &m_flags, ISSUED))
            return;
        if (msgId == UI_MSG_CHAR_TRANSACTION_FAILED) {
            m_chosen.clear();
            Update();
            VnPageShowResult(m_frameId, msgId, data, VN_ACCT_NAME_CHILD_ERROR, 0);
            return;
        }
        CommCliChatAddCoded(CHAT_CHANNEL, TextEncode(TEXT_DONE, TEXT_PARAM_LIT1, m_chosen.c_str(), TEXT_PARAM_END));
        // Closing is asked for last, after the chat line has used m_chosen, because the parent may
        // take the page down in reply.
        FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
    }

    // The help on top, the buttons along the bottom, the names between.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        FramePlaceInMargins(Child(VN_ACCT_NAME_CHILD_HELP),
                            FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT, &margins,
                            nullptr);
        // Each step works on what the one before left in margins: help, one line of space,
        // buttons, then the list in the remainder. Placing the list earlier would give it room the
        // others need.
        FrameMarginsShrink(FrameGetFontHeight(m_frameId), FRAME_MARGINS_TOP, &margins);
        VnPageLayoutButtons(Child(VN_ACCT_NAME_CHILD_CANCEL), Child(VN_ACCT_NAME_CHILD_CHOOSE), &margins);
        FramePlaceInMargins(Child(VN_ACCT_NAME_CHILD_LIST), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT,
                            &margins, nullptr);
    }
};

// ---- A name entry -----------------------------------------------------------------------

class CVnAcctNameEntry : public CUiCtlInstance {
public:
    // The entry's own copy, handed out through VN_ACCT_NAME_ENTRY_MSG_GET_NAME; sorting, selection
    // and the request all work from it.
    std::u16string m_name;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void* data) override {
        const auto* param = *static_cast<const VnAcctNameEntryParam* const*>(data);
        ASSERTMSG(param && param->name, "msg.createParam");
        m_name = param->name;
        const FrameId name =
            FrameCreate(m_frameId, ENTRY_TEXT_STYLES, VN_ACCT_NAME_ENTRY_CHILD_NAME, CtlTextProc, nullptr, nullptr);
        // A name is plain text and not a coded string, so it is set afterwards instead of going in
        // as the creation parameter the way the tag's text does.
        CtlTextSetText(name, m_name.c_str());
        FrameSendMsg(name, CTL_TEXT_MSG_SET_FONT_STYLE, reinterpret_cast<void*>(uintptr_t{ENTRY_TEXT_EFFECTS}), nullptr);
        FrameSetMouseFlags(name, 0, 0xFFFFFFFF);
        Colour(NAME_COLOUR);
        const FrameId selection =
            FrameCreate(m_frameId, 0, VN_ACCT_NAME_ENTRY_CHILD_SELECTION, GmCtlSelectionProc, nullptr, nullptr);
        FrameSetDepth(selection, -1);
        // The tag child exists only on the entry holding the account's name. This is decided once,
        // here, and OnLayout has to cope with its absence.
        if (param->isAccountName) {
            const FrameId tag = FrameCreate(m_frameId, ENTRY_TEXT_STYLES, VN_ACCT_NAME_ENTRY_CHILD_TAG, CtlTextProc,
                                            const_cast<char16_t*>(TextEncodeId(TEXT_CURRENT)), nullptr);
            FrameSetTextStyle(tag, TAG_TEXT_STYLE);
            FrameSendMsg(tag, CTL_TEXT_MSG_SET_FONT_STYLE, reinterpret_cast<void*>(uintptr_t{ENTRY_TEXT_EFFECTS}),
                         nullptr);
            FrameSetMouseFlags(tag, 0, 0xFFFFFFFF);
        }
    }

    void Colour(uint32_t colour) {
        FrameSendMsg(Child(VN_ACCT_NAME_ENTRY_CHILD_NAME), CTL_TEXT_MSG_SET_COLOR, &colour, nullptr);
    }

    // Runs when a select or deselect message arrives. Highlight and text colour change together,
    // so both have to be set in either direction.
    void Select(bool selected) {
        FrameSendMsg(Child(VN_ACCT_NAME_ENTRY_CHILD_SELECTION), GM_CTL_SELECTION_MSG_SELECT, FrameWord(selected), nullptr);
        Colour(selected ? NAME_SELECTED_COLOUR : NAME_COLOUR);
    }

    void OnMouseDown(void* data) override {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
        if (mouse.button != 0)
            return;
        // The entry does not select itself; it only asks its parent, and changes its look when the
        // message comes back. Bit 0 of the mouse flags turns the press into an activation. Buttons
        // other than 0 are ignored.
        FrameNotifyParent(m_frameId, (mouse.flags & 1) ? CTL_TEXTSEL_NOTIFY_ACTIVATE : CTL_TEXTSEL_NOTIFY_SELECT_REQUEST,
                          data, nullptr);
    }
    void OnMouseHover(void* data) override {
        FrameSendMsg(Child(VN_ACCT_NAME_ENTRY_CHILD_SELECTION), GM_CTL_SELECTION_MSG_HOVER, data, nullptr);
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        // The highlight is inset by 2 on each side, hence the 4 taken from both sizes: an entry of
        // 200 by 32 gets one of 196 by 28.
        FrameSetRect(Child(VN_ACCT_NAME_ENTRY_CHILD_SELECTION), Coord2f{2, 2},
                     Coord2f{layout.width - 4, layout.height - 4});
        FrameRect margins{GAP, 0, layout.width - GAP, layout.height};
        if (const FrameId tag = Child(VN_ACCT_NAME_ENTRY_CHILD_TAG)) {
            // The tag goes first and uses up its width, so a long name cannot run under it. In an
            // entry 200 wide the margins run from 4 to 196; a tag of 60 and the gap of 2 leave the
            // name 4 to 134.
            FramePlaceInMargins(tag, FRAME_MARGINS_RIGHT | FRAME_MARGINS_FULL_HEIGHT | FRAME_MARGINS_CONSUME_WIDTH,
                                &margins, nullptr);
            FrameMarginsShrink(2, FRAME_MARGINS_RIGHT, &margins);
        }
        FramePlaceInMargins(Child(VN_ACCT_NAME_ENTRY_CHILD_NAME), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT,
                            &margins, nullptr);
    }
    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        *measure.size = Coord2f{measure.width, ENTRY_HEIGHT};
    }
};

// ---- The confirmation dialog ------------------------------------------------------------

class CVnAcctNameConfirm : public CUiCtlInstance {
public:
    // The name the player has to type, cut to the same length as the buffer that the typed text is
    // read into.
    std::u16string m_name;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void* data) override {
        const auto* name = *static_cast<const char16_t* const*>(data);
        ASSERTMSG(name, "msg.createParam");
        m_name = First(name, VN_ACCT_NAME_CHARS);
        FrameCreate(m_frameId, PROMPT_STYLES, VN_ACCT_CONFIRM_CHILD_PROMPT, CtlTextMlProc, nullptr, nullptr);
        CtlTextMlSetCodedText(Child(VN_ACCT_CONFIRM_CHILD_PROMPT),
                              TextEncode(TEXT_CONFIRM_PROMPT, TEXT_PARAM_LIT1, m_name.c_str(), TEXT_PARAM_END));
        const FrameId edit =
            FrameCreate(m_frameId, EDIT_STYLES, VN_ACCT_CONFIRM_CHILD_EDIT, UiCtlEditProc, nullptr, nullptr);
        CtlEditSetMaxChars(edit, VN_ACCT_NAME_CHARS + 1);
        const FrameId confirm = FrameCreate(m_frameId, CONFIRM_STYLES, VN_ACCT_CONFIRM_CHILD_CONFIRM, UiCtlBtnProc,
                                            const_cast<char16_t*>(TextEncodeId(TEXT_CHOOSE)), nullptr);
        // Starts disabled and is enabled only by the edit's change notification, so confirming
        // takes typing the name first.
        FrameEnable(confirm, 0);
        FrameCreate(m_frameId, DIALOG_CANCEL_STYLES, VN_ACCT_CONFIRM_CHILD_CANCEL, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_DIALOG_CANCEL)), nullptr);
        FrameSetFocus(edit);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        switch (n.childCode) {
            case VN_ACCT_CONFIRM_CHILD_EDIT:
                if (n.notifyId == CTL_EDIT_NOTIFY_CHANGED) {
                    char16_t typed[VN_ACCT_NAME_CHARS + 1] = {};
                    CtlEditGetText(n.frameId, VN_ACCT_NAME_CHARS + 1, typed);
                    // Checked again on every change, so editing a matching name disables the
                    // button once more. The match is exact, including case: "anna" does not
                    // confirm "Anna".
                    FrameEnable(Child(VN_ACCT_CONFIRM_CHILD_CONFIRM), m_name == typed ? 1 : 0);
                }
                return;
            case VN_ACCT_CONFIRM_CHILD_CONFIRM:
                // The dialog only reports the answer; the page destroys it in OnDialog, so nothing
                // here should use the frame after notifying.
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED && FrameIsEnabled(n.frameId))
                    FrameNotifyParent(m_frameId, VN_ACCT_CONFIRM_NOTIFY_CONFIRMED, nullptr, nullptr);
                return;
            case VN_ACCT_CONFIRM_CHILD_CANCEL:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    FrameNotifyParent(m_frameId, VN_ACCT_CONFIRM_NOTIFY_CANCELLED, nullptr, nullptr);
                return;
            default: return;
        }
    }

    // Walks the dialog's rows once for both jobs, so that the measured height and the placement
    // stay in step: place positions the children, otherwise only their heights are added up. A row
    // added here has to be handled in both branches. When placing, the result is 0 and OnLayout
    // ignores it.
    float Stack(float width, float height, bool place) const {
        FrameRect margins{0, 0, width, height};
        Coord2f occupied{};
        const float line = FrameGetFontHeight(m_frameId);
        constexpr uint32_t ROW = FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT;
        for (int32_t code : {VN_ACCT_CONFIRM_CHILD_PROMPT, VN_ACCT_CONFIRM_CHILD_EDIT}) {
            if (place) {
                FramePlaceInMargins(Child(code), ROW, &margins, nullptr);
                FrameMarginsShrink(line, FRAME_MARGINS_TOP, &margins);
            } else {
                FrameMeasureInMargins(Child(code), ROW, &margins, &occupied, nullptr);
                FrameMarginsReserve(line, FRAME_MARGINS_TOP, &margins, &occupied);
            }
        }
        FrameMarginsParams button{FrameMarginsParams::INPUT_MIN_WIDTH, DIALOG_BUTTON_WIDTH, 0, 0, 0, 0, 0};
        if (place) {
            // The cancel button is placed in a copy of the margins, so the confirm button starts
            // from the same row. With both at the minimum of 120 in a dialog 300 wide, 60 remain
            // between them.
            FrameRect row = margins;
            FramePlaceInMargins(Child(VN_ACCT_CONFIRM_CHILD_CANCEL), FRAME_MARGINS_BOTTOM | FRAME_MARGINS_LEFT, &row,
                                &button);
            FramePlaceInMargins(Child(VN_ACCT_CONFIRM_CHILD_CONFIRM), FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT,
                                &margins, &button);
        } else {
            // The buttons stand side by side, so only one height is added. With a prompt of 30, an
            // edit of 20, a line of 12 and a button of 24 the total is 30 + 12 + 20 + 12 + 24 =
            // 98.
            Coord2f size{};
            FrameMeasure(&size, Child(VN_ACCT_CONFIRM_CHILD_CONFIRM), Coord2f{width, height});
            occupied.y += size.y;
        }
        return occupied.y;
    }
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        Stack(layout.width, layout.height, true);
    }
    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        *measure.size = Coord2f{DIALOG_WIDTH, Stack(DIALOG_WIDTH, measure.height, false)};
    }
};

}  // namespace

uintptr_t VnAcctNameSetProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case UI_MSG_CHAR_TRANSACTION_FAILED:
        case UI_MSG_CHAR_TRANSACTION_DONE:
            // Both broadcasts registered in OnCreate come through here; the message id is passed
            // on because it alone tells failure from success.
            UiCtlInstanceGet<CVnAcctNameSet>(hdr)->OnUiMessage(hdr->msgId, data);
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CVnAcctNameSet>(hdr, data, result);
}

uintptr_t VnAcctNameEntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case VN_ACCT_NAME_ENTRY_MSG_DESELECT:
        case VN_ACCT_NAME_ENTRY_MSG_SELECT:
            UiCtlInstanceGet<CVnAcctNameEntry>(hdr)->Select(hdr->msgId == VN_ACCT_NAME_ENTRY_MSG_SELECT);
            return 0;
        case VN_ACCT_NAME_ENTRY_MSG_GET_NAME:
            // The result must point to a constructed std::u16string, since the name is assigned to
            // it.
            ASSERTMSG(result, "name");
            *static_cast<std::u16string*>(result) = UiCtlInstanceGet<CVnAcctNameEntry>(hdr)->m_name;
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CVnAcctNameEntry>(hdr, data, result);
}

uintptr_t VnAcctNameConfirmProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc;
        return 0;
    }
    return UiCtlInstanceProc<CVnAcctNameConfirm>(hdr, data, result);
}

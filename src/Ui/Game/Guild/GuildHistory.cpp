/*
 * Builds the guild status page from two independent panels, one for the message of the day and one
 * for the event history. Each panel fills itself from the guild client when created and then
 * follows broadcasts, which its frame procedure hands straight to the instance. The message panel
 * turns on one flag, m_editing: starting, cancelling and submitting set it and then call
 * ButtonStates to bring the controls in line. The history panel sends both the stored events and
 * later arrivals through the same Add, so they are treated alike.
 */
#include "Ui/Game/Guild/GuildHistory.h"

#include <string>

#include "Base/Os/OsTime.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Guild/GuCliApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/Game/Controls/GmCtlSelection.h"
#include "Ui/UiApi.h"

namespace {

constexpr uint32_t TEXT_MOTD_TITLE = 580, TEXT_AUTHOR = 579, TEXT_EDITING = 578, TEXT_HISTORY_TITLE = 577;
constexpr uint32_t TEXT_EDIT = 18, TEXT_CANCEL = 24, TEXT_SUBMIT = 23;
constexpr uint32_t TEXT_HISTORY_LINE = 31279, TEXT_UNREADABLE = 3;
constexpr uint32_t AUTHOR_STYLES = 0xc8000, EDIT_STYLES = 0x2e0000, BUTTON_STYLES = UI_BTN_STYLE_SKINNED;
constexpr uint32_t TITLE_FONT_STYLE = 8;
constexpr uint32_t RANK_OFFICER = 4;

// Asks the guild client each time instead of keeping the rank, so the answer follows rank changes.
// Rank 3 fails and rank 4 passes.
bool Officer() {
    return GuildCliGetPlayerRank() >= RANK_OFFICER;
}

void SetCoded(FrameId text, const char16_t* coded) {
    FrameSendMsg(text, CTL_TEXT_MSG_SET_CODED_TEXT, const_cast<char16_t*>(coded), nullptr);
}

// ---- Message of the day ----

class CGuildMotd : public CUiCtlInstance {
public:
    // Set by StartEdit, dropped by Cancel and Submit. Whoever changes it must call ButtonStates
    // afterwards, as nothing else updates the buttons and the read-only state.
    bool m_editing = false;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    FrameId Edit() const { return Child(GUILD_MOTD_CHILD_EDIT); }

    void OnCreate(void*) override {
        const FrameId title = FrameCreate(m_frameId, 0, GUILD_MOTD_CHILD_TITLE, CtlTextProc,
                                          const_cast<char16_t*>(TextEncodeId(TEXT_MOTD_TITLE)), u"TxtTitle");
        CtlSendMsgArg(title, CTL_TEXT_MSG_SET_FONT_STYLE, TITLE_FONT_STYLE);
        FrameCreate(m_frameId, AUTHOR_STYLES, GUILD_MOTD_CHILD_AUTHOR, CtlTextProc, nullptr, u"TxtAuthor");
        FrameCreate(m_frameId, EDIT_STYLES, GUILD_MOTD_CHILD_EDIT, UiCtlEditBoxReleaseFocusProc, nullptr,
                    u"EditMessage");
        // The limit is the same constant that sizes the buffer in Submit; change the two together.
        CtlEditSetMaxChars(Edit(), GUILD_ANNOUNCEMENT_CHARS);
        const struct {
            int32_t code;
            uint32_t text;
            const char16_t* name;
        } buttons[] = {{GUILD_MOTD_CHILD_BTN_EDIT, TEXT_EDIT, u"BtnEdit"},
                       {GUILD_MOTD_CHILD_BTN_CANCEL, TEXT_CANCEL, u"BtnCancel"},
                       {GUILD_MOTD_CHILD_BTN_SUBMIT, TEXT_SUBMIT, u"BtnSubmit"}};
        for (const auto& b : buttons)
            FrameCreate(m_frameId, BUTTON_STYLES, b.code, UiCtlBtnProc, const_cast<char16_t*>(TextEncodeId(b.text)),
                        b.name);
        FrameApplyForm(m_frameId, u"GuildMotd");
        // ButtonStates and the calls after it look children up by code, so they need all of the
        // controls created first.
        ButtonStates();
        CtlEditSetText(Edit(), GuildCliGetAnnouncement());
        AuthorLine(GuildCliGetAnnouncementAuthor());
        FrameRegisterBroadcast(m_frameId, UI_MSG_GUILD_ANNOUNCEMENT);
        FrameRegisterBroadcast(m_frameId, UI_MSG_GUILD_PLAYER_RANK);
    }

    // Derives every control state from the rank and m_editing, so it can be called at any time. An
    // officer who is not editing sees Edit enabled, Cancel and Submit disabled and a read-only
    // field; while editing, all four are reversed.
    void ButtonStates() {
        const bool officer = Officer();
        for (int32_t code : {GUILD_MOTD_CHILD_BTN_EDIT, GUILD_MOTD_CHILD_BTN_CANCEL, GUILD_MOTD_CHILD_BTN_SUBMIT})
            FrameShow(Child(code), officer);
        FrameEnable(Child(GUILD_MOTD_CHILD_BTN_EDIT), officer && !m_editing);
        FrameEnable(Child(GUILD_MOTD_CHILD_BTN_CANCEL), m_editing);
        FrameEnable(Child(GUILD_MOTD_CHILD_BTN_SUBMIT), m_editing);
        CtlEditSetReadOnly(Edit(), !m_editing);
    }

    // A null or empty author blanks the line, which also removes the editing notice that StartEdit
    // puts there.
    void AuthorLine(const char16_t* author) {
        const FrameId line = Child(GUILD_MOTD_CHILD_AUTHOR);
        if (author && author[0])
            SetCoded(line, TextEncode(TEXT_AUTHOR, TEXT_PARAM_LIT1, UiCarriedText(author).c_str(), TEXT_PARAM_END));
        else
            FrameSendMsg(line, CTL_TEXT_MSG_SET_TEXT, const_cast<char16_t*>(u""), nullptr);
    }

    // Focus is dropped only if the field has it, so ending an edit does not take it from another
    // control.
    void ReleaseFocus() {
        if (FrameHasFocus(Edit()))
            FrameSetFocus(0);
    }

    // The rank is checked here as well as in ButtonStates, so a click from someone no longer an
    // officer does nothing.
    void StartEdit() {
        if (m_editing || !Officer())
            return;
        m_editing = true;
        ButtonStates();
        // Loaded afresh so that the edit starts from the message the guild client holds now.
        CtlEditSetText(Edit(), GuildCliGetAnnouncement());
        FrameSetFocus(Edit());
        SetCoded(Child(GUILD_MOTD_CHILD_AUTHOR), TextEncodeId(TEXT_EDITING));
    }

    // Does not test m_editing itself; its callers do. The text and author come from the guild
    // client, so a message that OnAnnouncement skipped during the edit appears now.
    void Cancel() {
        m_editing = false;
        ButtonStates();
        CtlEditSetText(Edit(), GuildCliGetAnnouncement());
        AuthorLine(GuildCliGetAnnouncementAuthor());
        ReleaseFocus();
    }

    // Both Enter and the Submit button lead here unchecked, so the test of m_editing is what stops
    // a message being sent outside an edit.
    void Submit() {
        if (!m_editing)
            return;
        char16_t text[GUILD_ANNOUNCEMENT_CHARS];
        CtlEditGetText(Edit(), GUILD_ANNOUNCEMENT_CHARS, text);
        // Sent directly: a refusal carries id 0, which no queued transaction has.
        GuildCliSetAnnouncement(0, text);
        // From here OnAnnouncement may write to the field again. Unlike Cancel, this does not
        // reload the field: the typed text stays until an announcement or the next StartEdit
        // replaces it.
        m_editing = false;
        ButtonStates();
        // The author stays the one the server gave until it announces the new message.
        AuthorLine(GuildCliGetAnnouncementAuthor());
        ReleaseFocus();
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        switch (n.childCode) {
            case GUILD_MOTD_CHILD_EDIT:
                if (n.notifyId == CTL_EDIT_NOTIFY_ENTER)
                    Submit();
                else if (n.notifyId == CTL_EDIT_NOTIFY_ESCAPE && m_editing)
                    Cancel();
                return;
            case GUILD_MOTD_CHILD_BTN_EDIT:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    StartEdit();
                return;
            case GUILD_MOTD_CHILD_BTN_CANCEL:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED && m_editing)
                    Cancel();
                return;
            case GUILD_MOTD_CHILD_BTN_SUBMIT:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    Submit();
                return;
            default: return;
        }
    }

    void OnAnnouncement(const UiMsgGuildAnnouncement* msg) {
        if (m_editing)
            return;
        // A missing message falls back to the guild client for both values, and a message without
        // text does so for the text alone.
        CtlEditSetText(Edit(), msg && msg->text ? msg->text : GuildCliGetAnnouncement());
        AuthorLine(msg ? msg->author : GuildCliGetAnnouncementAuthor());
    }

    void OnRank(const UiMsgGuildValue* msg) {
        const uint32_t rank = msg ? msg->value : GuildCliGetPlayerRank();
        // If the rank falls from 4 to 3 during an edit, Cancel restores the message and nothing is
        // sent; a change from 4 to 5 lets the edit go on.
        if (rank < RANK_OFFICER && m_editing)
            Cancel();
        // Needed without an edit too, since a promotion or demotion shows or hides the buttons.
        // They follow the rank the guild client reports, not the value in the message.
        ButtonStates();
    }
};

// ---- History ----

class CGuildHistory : public CUiCtlInstance {
public:
    FrameId List() const { return CtlViewGetPage(FrameGetChild(m_frameId, GUILD_HISTORY_CHILD_EVENTS)); }

    void OnCreate(void*) override {
        const FrameId title = FrameCreate(m_frameId, 0, GUILD_HISTORY_CHILD_TITLE, CtlTextProc,
                                          const_cast<char16_t*>(TextEncodeId(TEXT_HISTORY_TITLE)), u"TxtTitle");
        CtlSendMsgArg(title, CTL_TEXT_MSG_SET_FONT_STYLE, TITLE_FONT_STYLE);
        const CtlViewPageDesc page{0, CtlFrameListProc, nullptr};
        FrameCreate(m_frameId, 0, GUILD_HISTORY_CHILD_EVENTS, UiCtlViewProc, const_cast<CtlViewPageDesc*>(&page),
                    u"ListEvents");
        FrameApplyForm(m_frameId, u"GuildHistory");
        // Positions are read upwards from 0 until the first null. Since Add puts each line in
        // front, positions 0, 1 and 2 end up listed as 2, 1, 0.
        for (uint32_t position = 0; const GuildCliEvent* event = GuildCliEventGet(position); ++position)
            Add(*event);
        FrameRegisterBroadcast(m_frameId, UI_MSG_GUILD_EVENT);
    }

    // The newest on top: each line goes to the front as it is added.
    void Add(const GuildCliEvent& event) {
        const FrameId list = List();
        const auto code = static_cast<int32_t>(event.position);
        // The position is the item code, so an older line with the same code goes first to keep
        // codes unique. Adding position 1 again to the list 2, 1, 0 gives 1, 2, 0.
        if (CtlFrameListGetItemFrameId(list, code))
            FrameSendMsg(list, CTL_FRAMELIST_MSG_REMOVE_ITEM, reinterpret_cast<void*>(static_cast<intptr_t>(code)),
                         nullptr);
        // GuildHistoryLine unpacks the event's kind field as the packed date.
        CtlFrameListAddItem(list, 0, code, GuildHistoryLineProc,
                            const_cast<char16_t*>(GuildHistoryLine(event.kind, event.text)));
        CtlFrameListMoveItem(list, code, CTL_FRAMELIST_REL_FIRST, 0);
    }
};

void StatusCreate(FrameId self) {
    const FrameId motd = FrameCreate(self, 0, GUILD_STATUS_CHILD_MOTD, GuildMotdProc, nullptr, u"MOTD");
    FrameAddClass(motd, UiCtlPanelProc, 0);
    const FrameId history = FrameCreate(self, 0, GUILD_STATUS_CHILD_HISTORY, GuildHistoryProc, nullptr, u"History");
    FrameAddClass(history, UiCtlPanelProc, 0);
    FrameApplyForm(self, u"GuildStatus");
}

}  // namespace

const char16_t* GuildHistoryLine(uint32_t packedDate, const char16_t* codedText) {
    CTextWords date, text;
    TextAppendCodedInto(&date, ConstTimeFormatDateTime(OsTimeFromPackedDate(packedDate), false));
    // A null text takes the same path as one that fails validation: the error is logged and the
    // line still appears, with its date and the fixed text. Validation has to come before the
    // append, which takes the coded words as they are given.
    if (codedText && TextValidateCoded(codedText)) {
        TextAppendCodedInto(&text, codedText);
    } else {
        LogMsgAnsi(LOG_TYPE_ERROR, "GuildHistory: an event's text does not decode");
        TextEncodeIdInto(&text, TEXT_UNREADABLE);
    }
    return TextEncode(TEXT_HISTORY_LINE, TEXT_PARAM_CODED1, date.Ptr(), TEXT_PARAM_CODED2, text.Ptr(), TEXT_PARAM_END);
}

uintptr_t GuildStatusProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc;
        return 0;
    }
    // The panels are created before the base procedure sees the message, and the message is still
    // passed on. No instance object is needed, as the page keeps no state.
    if (hdr->msgId == FRAME_MSG_CREATE)
        StatusCreate(hdr->frameId);
    return FrameCallBaseProc(hdr, data, result);
}

// The two broadcasts are answered here and go no further; other messages are left to
// UiCtlInstanceProc, which works with the same CGuildMotd instance.
uintptr_t GuildMotdProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case UI_MSG_GUILD_ANNOUNCEMENT:
            UiCtlInstanceGet<CGuildMotd>(hdr)->OnAnnouncement(static_cast<const UiMsgGuildAnnouncement*>(data));
            return 0;
        case UI_MSG_GUILD_PLAYER_RANK:
            UiCtlInstanceGet<CGuildMotd>(hdr)->OnRank(static_cast<const UiMsgGuildValue*>(data));
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CGuildMotd>(hdr, data, result);
}

uintptr_t GuildHistoryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case UI_MSG_GUILD_EVENT:
            // A broadcast without data or without an event is ignored, because Add takes a
            // reference and needs a real event.
            if (const auto* msg = static_cast<const UiMsgGuildEvent*>(data); msg && msg->event)
                UiCtlInstanceGet<CGuildHistory>(hdr)->Add(*msg->event);
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CGuildHistory>(hdr, data, result);
}

uintptr_t GuildHistoryLineProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlTextProc; return 0;
        case FRAME_MSG_GET_INSETS: {
            // The base runs first so that the insets set afterwards are the ones that stand; its
            // return value is still passed back.
            const uintptr_t base = FrameCallBaseProc(hdr, data, result);
            UiCtlSetInsets(result, 0, 4, 0, 4);
            return base;
        }
        default: return FrameCallBaseProc(hdr, data, result);
    }
}

/*
 * Two controls for an account whose e-mail address was not validated: one shows the address and
 * offers ways to go on, the other takes a new address. Both make a request in the same steps:
 * disable the frame, put up a wait dialog, start listening for events, then call the sign-in
 * operations. The reply ends the listening, removes the wait dialog and then notifies the parent,
 * enables the frame again or shows an error from which the request can be repeated. Neither
 * control opens the other; the parent does that on their notifications.
 */
#include "Ui/Account/ActDlgValidationError.h"

#include <cstring>

#include "Base/Crypt/SecretBuf.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Net/Cli/GcApi.h"
#include "Net/GameLib/GmName.h"
#include "Pref/PrApi.h"
#include "Ui/Controls/DlgNetCancel.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Login/ActCtlLogin.h"
#include "Ui/Login/ActFrLogin.h"
#include "Ui/Login/ActLoginInt.h"
#include "Ui/Login/ActLoginOps.h"
#include "Ui/UiError.h"

namespace {

constexpr uint32_t TEXT_ADDRESS = 334, TEXT_CHANGE = 335, TEXT_RESEND = 336, TEXT_CONTINUE = 337, TEXT_LOGOUT = 24;
// In order: plain text, link, and link under the pointer. OnCreate picks them by index.
constexpr uint32_t kMarkupColors[3] = {0xFFF0F0F0, 0xFFFFEAB8, 0xFFFFF5DF};
constexpr uint32_t NAME_CHARS = 64, READ_CHARS = 101;
// The length is fixed, so it does not give away how long the hidden address is.
constexpr const char16_t* HIDDEN_NAME = u"********";

class CValidationError : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void* data) override {
        // The data points at the create pointer, which leads to the login result. What is needed
        // is copied out during creation and the pointer is not kept, so the result need not
        // outlive it.
        const auto* done = *static_cast<const ActDlgLoginDone* const*>(data);
        ASSERTMSG(done, "msg.createParam");
        ASSERTMSG(done->emailStatus == NET_MAIL_VALIDATION_REJECTED || done->emailStatus == NET_MAIL_VALIDATION_RETURNED,
                  "status == NET_MAIL_VALIDATION_REJECTED || status == NET_MAIL_VALIDATION_RETURNED");
        char16_t email[ACT_LOGIN_NAME_CHARS];
        // The address lies at a byte offset inside the reply, so it is copied out instead of being
        // read in place. The last character is then set to zero, which ends the string even if the
        // field arrives full.
        memcpy(email, done->reply + ACT_LOGIN_REPLY_EMAIL_OFFSET, sizeof email);
        email[ACT_LOGIN_NAME_CHARS - 1] = 0;
        const char16_t* shown = ActLoginGetOps()->prefFlag(PREF_FLAG_HIDE_ACCOUNT_NAME) ? HIDDEN_NAME : email;
        FrameCreate(m_frameId, 0, ACT_DLG_VALIDATION_CHILD_ADDRESS, CtlTextProc,
                    const_cast<char16_t*>(TextEncode(TEXT_ADDRESS, TEXT_PARAM_LIT1, shown, TEXT_PARAM_END)), nullptr);
        const uint32_t texts[3] = {TEXT_CHANGE, TEXT_RESEND, TEXT_CONTINUE};
        // The child codes are counted up from CHANGE, so CHANGE, RESEND and CONTINUE must stay
        // consecutive and in the order of the texts.
        for (int32_t i = 0; i < 3; ++i) {
            const FrameId text = FrameCreate(m_frameId, 0, ACT_DLG_VALIDATION_CHILD_CHANGE + i, CtlTextMlProc,
                                             const_cast<char16_t*>(TextEncodeId(texts[i])), nullptr);
            // The message takes the colour by address; the table has static storage, so the
            // pointer stays good after the call.
            FrameSendMsg(text, CTL_TEXTML_MSG_SET_TEXT_COLOR, const_cast<uint32_t*>(&kMarkupColors[0]), nullptr);
            FrameSendMsg(text, CTL_TEXTML_MSG_SET_ANCHOR_COLOR, const_cast<uint32_t*>(&kMarkupColors[1]), nullptr);
            FrameSendMsg(text, CTL_TEXTML_MSG_SET_ANCHOR_HOVER_COLOR, const_cast<uint32_t*>(&kMarkupColors[2]),
                         nullptr);
        }
        FrameCreate(m_frameId, 0, ACT_DLG_VALIDATION_CHILD_LOGOUT, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_LOGOUT)), nullptr);
    }

    void OnDestroy() override { Register(false); }

    // Listening is on just while a request runs. OnDestroy turns it off once more, so Listen is
    // also called with false when it is off already.
    void Register(bool on) { m_events.Listen(m_frameId, on); }

    void Resend() {
        // Disabling the frame keeps the links from starting a second request while this one is
        // open.
        FrameEnable(m_frameId, 0);
        FrameCreate(m_frameId, 0, ACT_DLG_VALIDATION_CHILD_WAIT, DlgNetCancelProc, nullptr, nullptr);
        // Listening starts before the request is made, so a reply cannot slip by between the two
        // steps.
        Register(true);
        ActLoginGetOps()->resendEmail();
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        switch (n.childCode) {
            case ACT_DLG_VALIDATION_CHILD_CHANGE:
                // Its link, as the other two: the mark-up text reports a click on an anchor.
                if (n.notifyId == CTL_TEXTML_NOTIFY_ANCHOR_CLICKED)
                    FrameNotifyParent(m_frameId, ACT_DLG_VALIDATION_NOTIFY_CHANGE, nullptr, nullptr);
                break;
            case ACT_DLG_VALIDATION_CHILD_RESEND:
                if (n.notifyId == CTL_TEXTML_NOTIFY_ANCHOR_CLICKED)
                    Resend();
                break;
            case ACT_DLG_VALIDATION_CHILD_CONTINUE:
                if (n.notifyId == CTL_TEXTML_NOTIFY_ANCHOR_CLICKED)
                    FrameNotifyParent(m_frameId, ACT_DLG_VALIDATION_NOTIFY_CONTINUE, nullptr, nullptr);
                break;
            case ACT_DLG_VALIDATION_CHILD_LOGOUT:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    FrameNotifyParent(m_frameId, ACT_DLG_VALIDATION_NOTIFY_LOGOUT, nullptr, nullptr);
                break;
            case ACT_DLG_VALIDATION_CHILD_ERROR:
                // Here the error dialog's cancel notification means another try: the dialog is
                // removed and the request repeated, with the frame still disabled from the first
                // time. FRAME_NOTIFY_EX closes the error for good, so that branch has to enable
                // the frame again.
                if (n.notifyId == DLG_MSG_NOTIFY_CANCEL) {
                    ActLoginDestroy(n.frameId);
                    Resend();
                } else if (n.notifyId == FRAME_NOTIFY_EX) {
                    ActLoginDestroy(n.frameId);
                    FrameEnable(m_frameId, 1);
                }
                break;
            case ACT_DLG_VALIDATION_CHILD_WAIT:
                if (n.notifyId == DLG_MSG_NOTIFY_CANCEL) {
                    // A disabled wait dialog cannot ask to cancel twice. It stays up until the
                    // reply arrives; OnFrameNet removes it and enables the frame when the code is
                    // GC_ERROR_CANCELLED.
                    FrameEnable(n.frameId, 0);
                    // The resend is the request to give up.
                    ActLoginGetOps()->cancel(GC_KIND_RESEND_EMAIL);
                }
                break;
            default: break;
        }
    }

    void OnFrameNet(void* data) override {
        const auto& msg = *static_cast<const FrameEventMessageMsg*>(data);
        if (msg.target != 0 || msg.msgId != GC_EVENT_EMAIL_RESENT)
            return;
        // Listening and the wait dialog end before the code is looked at, because this holds for
        // success, cancelling and failure alike.
        Register(false);
        ActLoginDestroy(Child(ACT_DLG_VALIDATION_CHILD_WAIT));
        const uint32_t code = ActLoginFirstWord(msg);
        if (code == 0) {
            // The frame stays disabled after a success; what happens next is left to the parent.
            FrameNotifyParent(m_frameId, ACT_DLG_VALIDATION_NOTIFY_SENT, nullptr, nullptr);
        } else if (code == GC_ERROR_CANCELLED) {
            FrameEnable(m_frameId, 1);
        } else {
            // The error display works from a local copy of the reply's record, together with the
            // event's id.
            uint8_t record[32];
            ActLoginCopyRecord(msg, record, sizeof record);
            UiErrorShowNetResult(m_frameId, ACT_DLG_VALIDATION_CHILD_ERROR, msg.msgId, record, sizeof record);
        }
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        const float w = layout.width, line = FrameGetFontHeight(m_frameId) + 4;
        float top = layout.height;
        // Texts are two lines high with one line between them, so the step is three lines. With a
        // font height of 16 a line is 20: in a height of 300 the address takes 260 to 300, the
        // first link 200 to 240, the second 140 to 180 and the third 80 to 120.
        for (int32_t code = ACT_DLG_VALIDATION_CHILD_ADDRESS; code <= ACT_DLG_VALIDATION_CHILD_CONTINUE; ++code) {
            const float height = 2 * line;
            ActLoginPlace(Child(code), 0, top - height, w, top);
            top -= height + line;
        }
        ActLoginPlace(Child(ACT_DLG_VALIDATION_CHILD_LOGOUT), w - 100, 0, w, 32);
    }

    CActLoginEvents m_events;
};

// ---- change of e-mail -------------------------------------------------------------------

constexpr uint32_t TEXT_TITLE = 310, TEXT_EMAIL1 = 312, TEXT_EMAIL2 = 313, TEXT_PASSWORD = 172, TEXT_SUBMIT = 33,
                   TEXT_CANCEL = 24;
constexpr uint32_t LABEL_COLOR = 0xFFFFEAB8;

// Describes one address field, so that OnCreate and OnHideAccountName make it with the same code,
// name and limit.
struct EditRow {
    int32_t code;
    const char16_t* name;
    uint32_t chars;
};
constexpr EditRow kEmailEdits[2] = {{ACT_CTL_CHANGE_EMAIL_CHILD_EDIT1, u"EditEmail1", NAME_CHARS},
                                    {ACT_CTL_CHANGE_EMAIL_CHILD_EDIT2, u"EditEmail2", NAME_CHARS}};

// Has no layout code of its own: the positions of its children are left to the form applied in
// OnCreate.
class CChangeEmail : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void Label(int32_t code, uint32_t text, const char16_t* name) {
        const FrameId label =
            FrameCreate(m_frameId, 0, code, CtlTextProc, const_cast<char16_t*>(TextEncodeId(text)), name);
        FrameSendMsg(label, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&LABEL_COLOR), nullptr);
    }

    void CreateEmailEdit(const EditRow& row) {
        // The hiding style is chosen when the edit is created, which is why a later change of the
        // preference makes the edits anew.
        const uint32_t styles = ActLoginGetOps()->prefFlag(PREF_FLAG_HIDE_ACCOUNT_NAME) ? CTL_EDIT_STYLE_PASSWORD : 0;
        const FrameId edit = FrameCreate(m_frameId, styles, row.code, UiCtlEditProc, nullptr, row.name);
        CtlEditSetMaxChars(edit, row.chars);
    }

    void OnCreate(void*) override {
        char16_t account[NAME_CHARS];
        ActLoginGetOps()->accountName(account, NAME_CHARS);
        FrameCreate(m_frameId, 0, ACT_CTL_CHANGE_EMAIL_CHILD_TITLE, CtlTextProc,
                    const_cast<char16_t*>(TextEncode(TEXT_TITLE, TEXT_PARAM_LIT1, account, TEXT_PARAM_END)), u"TxtTitle");
        Label(ACT_CTL_CHANGE_EMAIL_CHILD_TEXT1, TEXT_EMAIL1, u"TxtEmail1");
        Label(ACT_CTL_CHANGE_EMAIL_CHILD_TEXT2, TEXT_EMAIL2, u"TxtEmail2");
        for (const EditRow& row : kEmailEdits)
            CreateEmailEdit(row);
        Label(ACT_CTL_CHANGE_EMAIL_CHILD_TEXT_PASSWORD, TEXT_PASSWORD, u"TxtPass");
        const FrameId password = FrameCreate(m_frameId, CTL_EDIT_STYLE_PASSWORD, ACT_CTL_CHANGE_EMAIL_CHILD_PASSWORD,
                                             UiCtlEditProc, nullptr, u"EditPass");
        CtlEditSetMaxChars(password, READ_CHARS);
        FrameCreate(m_frameId, 0, ACT_CTL_CHANGE_EMAIL_CHILD_SUBMIT, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_SUBMIT)), u"BtnSubmit");
        FrameCreate(m_frameId, 0, ACT_CTL_CHANGE_EMAIL_CHILD_CANCEL, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), u"BtnCancel");
        FrameRegisterBroadcast(m_frameId, UI_MSG_PREF_FLAG_CHANGED);
        // The form is applied once the children exist. The fields are still empty then, so
        // RefreshSubmit leaves the submit button disabled.
        FrameApplyForm(m_frameId, u"ActCtlChangeEmail");
        RefreshSubmit();
    }

    void OnDestroy() override {
        Register(false);
        FrameUnregisterBroadcast(m_frameId, UI_MSG_PREF_FLAG_CHANGED);
    }

    void Register(bool on) { m_events.Listen(m_frameId, on); }

    void RefreshSubmit() {
        // Tests just that the three fields have some text. Whether the address is well formed, new
        // and entered alike twice is decided in Submit, where the player can be told the reason.
        bool filled = true;
        for (int32_t code : {ACT_CTL_CHANGE_EMAIL_CHILD_EDIT1, ACT_CTL_CHANGE_EMAIL_CHILD_EDIT2,
                             ACT_CTL_CHANGE_EMAIL_CHILD_PASSWORD})
            filled &= CtlEditGetTextLength(Child(code)) != 0;
        FrameEnable(Child(ACT_CTL_CHANGE_EMAIL_CHILD_SUBMIT), filled);
    }

    void Refuse(const char16_t* coded) {
        // Refusals use the same child code as failed requests, so closing either kind runs the
        // same branch of OnChildNotify, which also empties the password field.
        UiErrorCreateDialog(m_frameId, ACT_CTL_CHANGE_EMAIL_CHILD_ERROR, coded, false, false);
    }

    // The checks stop at the first failure: the form of the address, then whether it differs from
    // the current account name, then the second entry. The password is read and the request
    // started after the three have passed, so a refused address leaves nothing in m_password.
    void Submit() {
        char16_t address[NAME_CHARS + 1] = {};
        CtlEditGetText(Child(ACT_CTL_CHANGE_EMAIL_CHILD_EDIT1), NAME_CHARS, address);
        char16_t checked[NAME_CHARS];
        if (GmNameValidateEmail(checked, address, NAME_CHARS, 0) != GM_NAME_OK) {
            Refuse(TextEncode(ACT_EMAIL_TEXT_MALFORMED, TEXT_PARAM_LIT1, address, TEXT_PARAM_END));
            return;
        }
        char16_t current[READ_CHARS] = {};
        ActLoginGetOps()->accountName(current, READ_CHARS);
        // UINT32_MAX as the limit makes the comparison cover the whole strings; 0 means they are
        // equal.
        if (StrCmp(address, current, UINT32_MAX) == 0) {
            Refuse(TextEncodeId(ACT_EMAIL_TEXT_UNCHANGED));
            return;
        }
        char16_t confirm[READ_CHARS] = {};
        CtlEditGetText(Child(ACT_CTL_CHANGE_EMAIL_CHILD_EDIT2), READ_CHARS, confirm);
        if (StrCmp(address, confirm, UINT32_MAX) != 0) {
            Refuse(TextEncodeId(ACT_EMAIL_TEXT_MISMATCH));
            return;
        }
        auto* password = reinterpret_cast<char16_t*>(m_password.Data());
        CtlEditGetText(Child(ACT_CTL_CHANGE_EMAIL_CHILD_PASSWORD), READ_CHARS, password);
        FrameEnable(m_frameId, 0);
        FrameCreate(m_frameId, 0, ACT_CTL_CHANGE_EMAIL_CHILD_WAIT, DlgNetCancelProc, nullptr, nullptr);
        Register(true);
        ActLoginGetOps()->changeEmail(address, password);
        // The buffer is a member and would keep the password for as long as the control lives, so
        // it is wiped by hand. It happens as soon as changeEmail returns, which must have taken
        // the text by then.
        SecretWipe(m_password.Data(), m_password.Bytes());
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        switch (n.childCode) {
            case ACT_CTL_CHANGE_EMAIL_CHILD_EDIT1:
            case ACT_CTL_CHANGE_EMAIL_CHILD_EDIT2:
            case ACT_CTL_CHANGE_EMAIL_CHILD_PASSWORD:
                if (n.notifyId == CTL_EDIT_NOTIFY_CHANGED)
                    RefreshSubmit();
                break;
            case ACT_CTL_CHANGE_EMAIL_CHILD_SUBMIT:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    Submit();
                break;
            case ACT_CTL_CHANGE_EMAIL_CHILD_CANCEL:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    FrameNotifyParent(m_frameId, ACT_CTL_CHANGE_EMAIL_NOTIFY_CANCEL, nullptr, nullptr);
                break;
            case ACT_CTL_CHANGE_EMAIL_CHILD_WAIT:
                if (n.notifyId == DLG_MSG_NOTIFY_CANCEL) {
                    // Cancelling is a request too, so the frame is not enabled here but when the
                    // reply comes. If that reply carries code 0 the change still counts as made,
                    // even though the player asked to cancel.
                    FrameEnable(n.frameId, 0);
                    ActLoginGetOps()->cancel(GC_KIND_CHANGE_ACCOUNT_NAME);
                }
                break;
            case ACT_CTL_CHANGE_EMAIL_CHILD_ERROR:
                // Another try goes through Submit from the start, reading the fields and checking
                // them again. The password is still in its field for this, because it is emptied
                // in the branch below and not here.
                if (n.notifyId == DLG_MSG_NOTIFY_CANCEL) {
                    ActLoginDestroy(n.frameId);
                    Submit();
                } else if (n.notifyId == FRAME_NOTIFY_EX) {
                    const FrameId password = Child(ACT_CTL_CHANGE_EMAIL_CHILD_PASSWORD);
                    // After closing the error the player keeps the two addresses but must type the
                    // password again; with that field empty, RefreshSubmit disables the submit
                    // button.
                    CtlEditSetText(password, u"");
                    ActLoginDestroy(n.frameId);
                    FrameEnable(m_frameId, 1);
                    FrameSetFocus(password);
                    RefreshSubmit();
                }
                break;
            default: break;
        }
    }

    void OnFrameNet(void* data) override {
        const auto& msg = *static_cast<const FrameEventMessageMsg*>(data);
        if (msg.target != 0 || msg.msgId != GC_EVENT_ACCOUNT_NAME_CHANGED)
            return;
        ActLoginDestroy(Child(ACT_CTL_CHANGE_EMAIL_CHILD_WAIT));
        Register(false);
        // The record is local and the parent receives a pointer to it, so the parent has to copy
        // what it wants to keep during the notification.
        uint8_t record[ACT_CHANGE_EMAIL_RECORD_BYTES];
        ActLoginCopyRecord(msg, record, sizeof record);
        const uint32_t code = ActLoginFirstWord(msg);
        if (code == 0) {
            // The password leaves its field after a success. After a cancelled request it stays,
            // so the player can submit again without typing it.
            CtlEditSetText(Child(ACT_CTL_CHANGE_EMAIL_CHILD_PASSWORD), u"");
            FrameNotifyParent(m_frameId, ACT_CTL_CHANGE_EMAIL_NOTIFY_DONE, record, nullptr);
        } else if (code == GC_ERROR_CANCELLED) {
            FrameEnable(m_frameId, 1);
        } else {
            UiErrorShowNetResult(m_frameId, ACT_CTL_CHANGE_EMAIL_CHILD_ERROR, msg.msgId, record, sizeof record);
        }
    }

    // The addresses survive the edits being made again with the other style.
    void OnHideAccountName() {
        // Each address is held in a local buffer while its edit is replaced: read, destroy,
        // create, write back. The buffer has room for the full 64 characters the edit accepts and
        // the terminator.
        for (const EditRow& row : kEmailEdits) {
            char16_t text[NAME_CHARS + 1] = {};
            CtlEditGetText(Child(row.code), NAME_CHARS + 1, text);
            // The old edit has to go first, because the new one takes the same child code and is
            // looked up by it on the next lines.
            FrameDestroy(Child(row.code));
            CreateEmailEdit(row);
            CtlEditSetText(Child(row.code), text);
        }
        // The new edits were not there when the form was first applied, so it is applied again.
        FrameApplyForm(m_frameId, u"ActCtlChangeEmail");
    }

    // A member instead of a local in Submit, so its memory is reused by repeated tries; Submit
    // wipes it after the request.
    CSecretBuf m_password{READ_CHARS * sizeof(char16_t)};
    CActLoginEvents m_events;
};

}  // namespace

uintptr_t ActDlgValidationErrorProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CValidationError>(hdr, data, result);
}

uintptr_t ActCtlChangeEmailProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // The change of the preference is handled here and then still passed on to the instance proc.
    // The tests of hdr->param come first because UiCtlInstanceGet needs a live control, and
    // changes of other preferences do not touch the edits.
    if (hdr->msgId == UI_MSG_PREF_FLAG_CHANGED && hdr->param && *hdr->param &&
        static_cast<const UiMsgPrefChanged*>(data)->pref == PREF_FLAG_HIDE_ACCOUNT_NAME)
        UiCtlInstanceGet<CChangeEmail>(hdr)->OnHideAccountName();
    return UiCtlInstanceProc<CChangeEmail>(hdr, data, result);
}

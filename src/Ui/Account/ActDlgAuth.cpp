/*
 * Asks for the password of the signed-in account in an embedded login control and turns the answer
 * into a portal sign-in. A click on the login button leads to SignIn(), which fills the secret
 * buffer, puts up the wait dialog, starts listening and sends the request. The result comes back
 * through OnFrameNet() to OnSignInResult(), which notifies the parent, enables the dialog again or
 * puts up an error frame. The dialog is disabled from SignIn() on, until a cancelled result or the
 * closing of an error frame enables it.
 */
#include "Ui/Account/ActDlgAuth.h"

#include <cstring>

#include "Base/Crypt/SecretBuf.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Net/Cli/GcApi.h"
#include "Ui/Controls/DlgNetCancel.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Login/ActCtlLogin.h"
#include "Ui/Login/ActFrLogin.h"
#include "Ui/Login/ActLoginInt.h"
#include "Ui/Login/ActLoginOps.h"
#include "Ui/UiError.h"

namespace {

constexpr uint32_t TEXT_TITLE = 343, TEXT_LOGIN = 344, TEXT_CANCEL = 345;
constexpr uint32_t CODE_BAD_PASSWORD = 11;

class CDlgAuth : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    FrameId Control() const { return Child(ACT_DLG_AUTH_CHILD_LOGIN); }
    // m_buffer is sized for exactly one ActLoginCredentials, so its raw bytes can be viewed as
    // that struct.
    ActLoginCredentials* Buffer() { return reinterpret_cast<ActLoginCredentials*>(m_buffer.Data()); }

    void OnCreate(void*) override {
        FrameCreate(m_frameId, 0, ACT_DLG_AUTH_CHILD_TITLE, CtlTextProc, const_cast<char16_t*>(TextEncodeId(TEXT_TITLE)),
                    u"TxtTitle");
        // The signed-in account's name, fixed; no remembering from here.
        char16_t name[ACT_LOGIN_NAME_CHARS] = {};
        ActLoginGetOps()->accountName(name, ACT_LOGIN_NAME_CHARS);
        // The last character is forced to zero so that a name filling the whole array still ends
        // inside it.
        name[ACT_LOGIN_NAME_CHARS - 1] = 0;
        ActCtlLoginCreate create{name};
        FrameCreate(m_frameId, ACT_CTL_LOGIN_STYLE_NO_REMEMBER | ACT_CTL_LOGIN_STYLE_FIXED_ACCOUNT,
                    ACT_DLG_AUTH_CHILD_LOGIN, ActCtlLoginProc, &create, u"CtlLogin");
        FrameCreate(m_frameId, 0, ACT_DLG_AUTH_CHILD_BTN_LOGIN, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_LOGIN)), u"BtnLogin");
        FrameCreate(m_frameId, 0, ACT_DLG_AUTH_CHILD_BTN_CANCEL, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), u"BtnCancel");
        FrameApplyForm(m_frameId, u"ActDlgAuth");
        // The button starts in the state the login control reports now; later changes arrive as
        // ACT_CTL_LOGIN_NOTIFY_READY in OnChildNotify().
        FrameEnable(Child(ACT_DLG_AUTH_CHILD_BTN_LOGIN), ControlReady());
    }

    void OnDestroy() override {
        // The dialog can be destroyed while a request is still running, so listening is ended here
        // as well as in OnSignInResult().
        m_events.Listen(m_frameId, false);
        SecretWipe(m_buffer.Data(), m_buffer.Bytes());
    }

    uint32_t ControlReady() const {
        // Starts at 0, so the login button stays disabled if the control leaves the result
        // untouched.
        uint32_t ready = 0;
        FrameSendMsg(Control(), ACT_CTL_LOGIN_MSG_IS_READY, nullptr, &ready);
        return ready;
    }

    // The buffer holds the name and the password only for the request.
    void SignIn() {
        FrameSendMsg(Control(), ACT_CTL_LOGIN_MSG_GET, Buffer(), nullptr);
        // Both strings are cut at their last character, so that a completely filled field cannot
        // make a reader run past its array.
        Buffer()->name[ACT_LOGIN_NAME_CHARS - 1] = 0;
        Buffer()->password[ACT_LOGIN_PASSWORD_CHARS - 1] = 0;
        FrameCreate(m_frameId, 0, ACT_DLG_AUTH_CHILD_WAIT, DlgNetCancelProc, nullptr, nullptr);
        // Listening starts before the request goes out, so that its result cannot arrive unheard.
        m_events.Listen(m_frameId, true);
        FrameEnable(m_frameId, 0);
        ActLoginGetOps()->portalLogin(Buffer()->name, Buffer()->password, nullptr);
        // The wipe follows the request directly, so portalLogin must be done with both pointers by
        // the time it returns.
        SecretWipe(m_buffer.Data(), m_buffer.Bytes());
    }

    void OnSignInResult(const FrameEventMessageMsg& msg) {
        ActLoginDestroy(Child(ACT_DLG_AUTH_CHILD_WAIT));
        m_events.Listen(m_frameId, false);
        uint8_t reply[ACT_LOGIN_REPLY_BYTES];
        ActLoginCopyRecord(msg, reply, sizeof reply);
        uint32_t code = 0;
        // The first four bytes of the reply are the result code; the whole record is kept because
        // the error display takes the record and not the code.
        memcpy(&code, reply, sizeof code);
        const ActLoginOps* ops = ActLoginGetOps();
        switch (code) {
            case 0:
                // The dialog is not enabled again on success; what happens next is up to the
                // parent that receives the notification.
                ops->clearDestination();
                FrameNotifyParent(m_frameId, ACT_DLG_AUTH_NOTIFY_SIGNED_IN, nullptr, nullptr);
                return;
            case GC_ERROR_CANCELLED: FrameEnable(m_frameId, 1); return;
            case CODE_BAD_PASSWORD:
                // The dialog stays disabled beneath the error frame; OnChildNotify() enables it
                // once that frame closes.
                UiErrorShowNetResult(m_frameId, ACT_DLG_AUTH_CHILD_ERROR_PASSWORD, msg.msgId, reply, sizeof reply);
                return;
            case ACT_LOGIN_CODE_3039: {
                // The code to show is written over the first four bytes of the reply, because
                // UiErrorShowNetResult reads the record. The switch has already used the received
                // code, so the branch taken does not change.
                const uint32_t shown = ACT_LOGIN_CODE_3039_SHOWN;
                memcpy(reply, &shown, sizeof shown);
                UiErrorShowNetResult(m_frameId, ACT_DLG_AUTH_CHILD_ERROR_3039, msg.msgId, reply, sizeof reply);
                return;
            }
            // Leaves the switch with break and not return, so the player still gets the general
            // error after the session reset.
            case ACT_LOGIN_CODE_RESET: ops->resetSession(); break;
            default: break;
        }
        UiErrorShowNetResult(m_frameId, ACT_DLG_AUTH_CHILD_ERROR, msg.msgId, reply, sizeof reply);
    }

    void OnFrameNet(void* data) override {
        const auto& msg = *static_cast<const FrameEventMessageMsg*>(data);
        if (msg.target == 0 && msg.msgId == GC_EVENT_SIGN_IN)
            OnSignInResult(msg);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.frameId == m_frameId)
            return;
        switch (n.childCode) {
            case ACT_DLG_AUTH_CHILD_LOGIN:
                // The data pointer carries a plain flag here: nonzero means that the control is
                // ready to sign in.
                if (n.notifyId == ACT_CTL_LOGIN_NOTIFY_READY)
                    FrameEnable(Child(ACT_DLG_AUTH_CHILD_BTN_LOGIN), reinterpret_cast<uintptr_t>(n.data) != 0);
                break;
            case ACT_DLG_AUTH_CHILD_BTN_LOGIN:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    SignIn();
                break;
            case ACT_DLG_AUTH_CHILD_BTN_CANCEL:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    FrameNotifyParent(m_frameId, ACT_DLG_AUTH_NOTIFY_CANCELLED, nullptr, nullptr);
                break;
            case ACT_DLG_AUTH_CHILD_WAIT:
                if (n.notifyId == DLG_MSG_NOTIFY_CANCEL) {
                    ActLoginGetOps()->cancel(GC_KIND_SIGN_IN);
                    // Only the wait dialog is disabled, which prevents a second cancel. It stays
                    // up until the sign-in result arrives and OnSignInResult() destroys it.
                    FrameEnable(n.frameId, 0);
                }
                break;
            // A closed error returns to the dialog, the field to fix focused. (An error of
            // code 3039 returns as a wrong password does: the dialog would stay disabled.)
            case ACT_DLG_AUTH_CHILD_ERROR_PASSWORD:
            case ACT_DLG_AUTH_CHILD_ERROR_3039:
            case ACT_DLG_AUTH_CHILD_ERROR:
                if (n.notifyId == FRAME_NOTIFY_EX) {
                    ActLoginDestroy(n.frameId);
                    // The dialog is enabled before the focus message, so that the focus goes to a
                    // control that can take it.
                    FrameEnable(m_frameId, 1);
                    FrameSendMsg(Control(),
                                 n.childCode == ACT_DLG_AUTH_CHILD_ERROR ? ACT_CTL_LOGIN_MSG_FOCUS_ACCOUNT
                                                                         : ACT_CTL_LOGIN_MSG_FOCUS,
                                 nullptr, nullptr);
                }
                break;
            default: break;
        }
    }

private:
    CSecretBuf m_buffer{sizeof(ActLoginCredentials)};
    CActLoginEvents m_events;
};

}  // namespace

uintptr_t ActDlgAuthProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CDlgAuth>(hdr, data, result);
}

/*
 * Runs the sign-in screen: a login dialog that collects the name and password and sends the
 * sign-in, and a surrounding frame that takes the player through the steps after it. The login
 * dialog listens for network events while a sign-in runs and reports the outcome to the frame as
 * notifications. The frame keeps a copy of the reply record, opens a dialog for each further step
 * and reports to its own parent once nothing is left to ask. Names and passwords pass through
 * wiping buffers, and the helpers at the end do the name check, the sending and the record
 * copying.
 */
#include "Ui/Login/ActFrLogin.h"

#include <cstring>
#include <string>

#include "Base/Crypt/SecretBuf.h"
#include "Base/Os/Assert.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcPlatform.h"
#include "Net/GameLib/GmName.h"
#include "Param/Param.h"
#include "Pref/PrApi.h"
#include "Ui/Account/ActDlgChooseAcct.h"
#include "Ui/Account/ActDlgLoginPlatformNative.h"
#include "Ui/Account/ActDlgSecondFactor.h"
#include "Ui/Account/ActDlgValidationError.h"
#include "Ui/Controls/DlgNetCancel.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlUrl.h"
#include "Ui/Login/ActCtlLogin.h"
#include "Ui/Login/ActDlgEula.h"
#include "Ui/Login/ActLoginInt.h"
#include "Ui/Login/ActLoginOps.h"
#include "Ui/Login/ActMotd.h"
#include "Ui/UiArt.h"
#include "Ui/UiError.h"

namespace {

constexpr uint32_t TERRITORIES = 7;
constexpr uint32_t TEXT_LOGIN = 173, TEXT_CREATE = 174, TEXT_FORGOT = 177, TEXT_TERRITORY = 47364,
                   TEXT_NET_DIAG = 82770, TEXT_OPTIONS = 1345, TEXT_RATING = 73187, TEXT_EMAIL_CHANGED = 315,
                   TEXT_VALIDATION_NOTICE = 338, TEXT_NAMED_VALUE = 1864;  // "name: value"
constexpr uint32_t URL_FORGOT = 11, URL_ROW_SUPPORT = 13;
constexpr uint32_t LINK_COLOR = 0xFFFFEAB8, LINK_HOVER_COLOR = 0xFFFFF5DF;
constexpr uint32_t SWITCH_CHARACTER = PARAM_STRING_CHARACTER;

// The frame name of a dialog and the text id of its title; an id of TEXT_ID_NONE or above creates
// the dialog without a title.
struct DialogRow {
    const char16_t* name;
    uint32_t title;
};
// Indexed by the ACT_LOGIN_DIALOG_ values, as is kDialogProcs below, so the two tables must keep
// the same order.
constexpr DialogRow kDialogs[ACT_LOGIN_DIALOGS] = {
    {u"Eula", 292},           {u"Login", 173},           {u"MatrixCard", 58760}, {u"Rename", 311},
    {u"ValidationError", 333}, {u"ChooseAccount", 1},    {nullptr, 1},           {u"PlatformAccountLink", 292},
};

// The dialogs' procedures; the login dialog's depends on the storefront sign-in.
constexpr FrameProc kDialogProcs[ACT_LOGIN_DIALOGS] = {
    ActDlgEulaProc,        nullptr, ActMatrixCardProc, ActCtlChangeEmailProc, ActDlgValidationErrorProc,
    ActDlgChooseAcctProc, ActDlgSecondFactorProc, ActDlgPlatformAccountLinkProc,
};

// Territory drop list: {text, territory, value for the login control}.
struct TerritoryItem {
    uint32_t text;
    int32_t territory;
    uint32_t value;
};
// The position in this table is also the position in the drop list: a selection index is looked up
// here directly. Territory 5, for example, is entry 1 and gives the login control the value 1.
// Reordering the rows changes the list as well.
constexpr TerritoryItem kTerritoryItems[] = {{47369, 7, 0}, {47368, 5, 1}, {47759, 6, 2}};

// Copies the bytes instead of casting the pointer, so the offset need not be aligned. The caller
// must see to it that offset + 4 stays within the record.
uint32_t Read32(const uint8_t* record, uint32_t offset) {
    uint32_t value;
    memcpy(&value, record + offset, sizeof value);
    return value;
}

// The first word of an event's record; 0 when it has none.
FrameId CreateButton(FrameId parent, int32_t code, uint32_t text, const char16_t* name) {
    return FrameCreate(parent, 0, code, UiCtlBtnProc, const_cast<char16_t*>(TextEncodeId(text)), name);
}

FrameId CreateTextButton(FrameId parent, int32_t code, uint32_t text, const char16_t* name) {
    const FrameId btn =
        FrameCreate(parent, 0, code, CtlTextBtnProc, const_cast<char16_t*>(TextEncodeId(text)), name);
    FrameSendMsg(btn, CTL_TEXTBTN_MSG_SET_COLOR, ActLoginWord(LINK_COLOR), nullptr);
    FrameSendMsg(btn, CTL_TEXTBTN_MSG_SET_HOVER_COLOR, ActLoginWord(LINK_HOVER_COLOR), nullptr);
    return btn;
}

}  // namespace

// The bar across the bottom: the header banner art over its width; transparent to the mouse.
uintptr_t ActLoginBottomBarProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        // Returns without calling the base procedure, so the base cannot replace this answer.
        case FRAME_MSG_HIT_TEST: *static_cast<const FrameHitTestMsg*>(data)->result = 0; return 0;
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            if (paint.layerMask & 1)
                UiArtAddHeaderBanner(hdr->frameId, paint.width, 0);
            break;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

namespace {

// The game-rating art of territory 1: the rating image, and the reasons on a nine-grid
// background.
constexpr uint32_t ART_RATING = 382150, ART_RATING_REASON = 382151, ART_RATING_BACKGROUND = 134712;

uintptr_t RatingProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_PAINT) {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (paint.layerMask & 1)
            FrameAddContentArt(hdr->frameId, paint.inner, UiArtName(ART_RATING), Coord2f{64, 64}, Coord2f{0, 0},
                               Coord2f{64, 64}, 7, 0, 0, nullptr);
    }
    return FrameCallBaseProc(hdr, data, result);
}

// The nine-grid covers the outer rectangle with fixed border widths, while the 128 by 64 reasons
// image goes onto the inner one. The base procedure still gets the paint message afterwards.
uintptr_t RatingReasonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_PAINT) {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (paint.layerMask & 1) {
            const float insets[4] = {9, 10, 9, 3};
            FrameAddContentNineGrid(hdr->frameId, paint.outer, insets, UiArtName(ART_RATING_BACKGROUND),
                                    Coord2f{128, 128}, 7, 0, 0, nullptr);
            FrameAddContentArt(hdr->frameId, paint.inner, UiArtName(ART_RATING_REASON), Coord2f{128, 64},
                               Coord2f{0, 0}, Coord2f{128, 64}, 7, 0, 1, nullptr);
        }
    }
    return FrameCallBaseProc(hdr, data, result);
}

// ---- the login dialog -----------------------------------------------------------------------

class CDlgLogin : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    FrameId Control() const { return Child(ACT_DLG_LOGIN_CHILD_LOGIN); }
    // Views the wiping buffer as a credentials record; this holds only while m_buffer is created
    // with exactly that record's size.
    ActLoginCredentials* Buffer() { return reinterpret_cast<ActLoginCredentials*>(m_buffer.Data()); }

    // The data is a pointer to the parameter pointer, and the parameter itself may be null, which
    // leaves the account name unset. The create record for the login control is a local, so it is
    // good only during the FrameCreate call.
    void OnCreate(void* data) override {
        const auto* param = *static_cast<const ActLoginParam* const*>(data);
        ActCtlLoginCreate create{param ? param->accountName : nullptr};
        FrameCreate(m_frameId, 0, ACT_DLG_LOGIN_CHILD_LOGIN, ActCtlLoginProc, &create, u"Login");
        CreateButton(m_frameId, ACT_DLG_LOGIN_CHILD_BTN_LOGIN, TEXT_LOGIN, u"BtnLogin");
        CreateTextButton(m_frameId, ACT_DLG_LOGIN_CHILD_BTN_CREATE, TEXT_CREATE, u"BtnCreate");
        const FrameId drop = FrameCreate(m_frameId, 0, ACT_DLG_LOGIN_CHILD_TERRITORY, UiCtlDropListProc, nullptr,
                                         u"DrpTerritory");
        FrameSetDefSize(drop, 100, 0);
        for (const TerritoryItem& item : kTerritoryItems)
            CtlDropListAddItem(drop, TextEncodeId(item.text), item.value);
        const FrameId text = FrameCreate(m_frameId, 0, ACT_DLG_LOGIN_CHILD_TXT_TERRITORY, CtlTextProc,
                                         const_cast<char16_t*>(TextEncodeId(TEXT_TERRITORY)), u"TxtTerritory");
        (void)text;
        CreateTextButton(m_frameId, ACT_DLG_LOGIN_CHILD_BTN_FORGOT, TEXT_FORGOT, u"BtnForgot");
        FrameCreate(m_frameId, 0, ACT_DLG_LOGIN_CHILD_SUPPORT, UiCtlUrlProc, ActLoginWord(URL_ROW_SUPPORT), u"UrlSupport");
        CreateTextButton(m_frameId, ACT_DLG_LOGIN_CHILD_BTN_NET_DIAG, TEXT_NET_DIAG, u"BtnNetDiag");
        // Needs the drop list, its label and the login control, so it runs after all three are
        // created.
        UpdateTerritory(TextGetLanguage());
        FrameRegisterBroadcast(m_frameId, FRAME_MSG_FONT_SET_CHANGED);
        FrameApplyForm(m_frameId, u"ActDlgLogin");
        // Sets the button's first state by asking the control; later changes arrive as ready
        // notifications.
        RefreshLoginButton();
    }

    // Destruction may come in the middle of a sign-in, when the broadcast is still registered. If
    // it is not, the call changes nothing.
    void OnDestroy() override { Register(false); }

    // Picks the territory entry that fits the language and the server. Language 7 forces territory
    // 5; otherwise the server's territory counts if it is 5 or 6, and any other value, the unknown
    // -1 included, becomes 7. A server territory of 6 thus selects entry 2 and sends the value 2
    // to the login control, keeping the list and the control in step.
    void UpdateTerritory(uint32_t language) {
        const ActLoginOps* ops = ActLoginGetOps();
        int32_t territory = 5;
        if (language != 7) {
            territory = ops->authTerritory();
            if (territory != 5 && territory != 6)
                territory = 7;
        }
        const FrameId drop = Child(ACT_DLG_LOGIN_CHILD_TERRITORY);
        for (uint32_t i = 0; i < std::size(kTerritoryItems); ++i) {
            if (kTerritoryItems[i].territory != territory)
                continue;
            FrameSendMsg(drop, CTL_DROPLIST_MSG_SET_SELECTION, ActLoginWord(i), nullptr);
            FrameSendMsg(Control(), ACT_CTL_LOGIN_MSG_SET_TERRITORY, ActLoginWord(kTerritoryItems[i].value), nullptr);
        }
        // Visibility depends on the installed territory and the language, not on the entry just
        // selected, so the choice above applies even while the list is hidden.
        const int32_t install = ops->installTerritory();
        const bool shown = install == 5 || install == 6 || language == 7;
        FrameShow(drop, shown);
        FrameShow(Child(ACT_DLG_LOGIN_CHILD_TXT_TERRITORY), shown);
    }

    // The wait dialog doubles as the sign-in's running flag: ActLoginSubmitName creates it once
    // the name has passed the check, and OnLoginResult destroys it.
    bool Running() const { return Child(ACT_DLG_LOGIN_CHILD_WAIT) != 0; }

    // The result starts at 0, so a control that gives no answer counts as not ready.
    uint32_t ControlReady() const {
        uint32_t ready = 0;
        FrameSendMsg(Control(), ACT_CTL_LOGIN_MSG_IS_READY, nullptr, &ready);
        return ready;
    }

    void RefreshLoginButton() { FrameEnable(Child(ACT_DLG_LOGIN_CHILD_BTN_LOGIN), ControlReady()); }

    void Register(bool on) { m_events.Listen(m_frameId, on); }

    // Gives the dialog back to the player after a failed or cancelled sign-in. It undoes both
    // disables made by Submit; the password has to be entered again, but the account name stays.
    void ReEnable() {
        FrameEnable(m_frameId, 1);
        FrameEnable(Control(), 1);
        RefreshLoginButton();
        FrameSendMsg(Control(), ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD, nullptr, nullptr);
        FrameSendMsg(Control(), ACT_CTL_LOGIN_MSG_FOCUS, nullptr, nullptr);
    }

    // The buffer holds the account name and the password; it is wiped however this ends.
    void Submit() {
        // Both are disabled before the name is checked, so after a bad name the dialog stays
        // disabled behind the error message. Closing that message leads to ReEnable.
        FrameEnable(m_frameId, 0);
        FrameEnable(Control(), 0);
        ActLoginSubmitName(m_frameId, ACT_DLG_LOGIN_CHILD_ERROR, ACT_DLG_LOGIN_CHILD_WAIT, Buffer(), &m_events);
    }

    void SubmitFromControl() {
        FrameSendMsg(Control(), ACT_CTL_LOGIN_MSG_GET, Buffer(), nullptr);
        Submit();
    }

    // Takes the name from the control but replaces the password with the given one. The whole
    // password field is wiped first, since the copy may be shorter than what the control
    // delivered; a null password is sent as an empty one.
    void SubmitWith(const char16_t* password) {
        FrameSendMsg(Control(), ACT_CTL_LOGIN_MSG_GET, Buffer(), nullptr);
        SecretWipe(Buffer()->password, sizeof Buffer()->password);
        StrCopy(Buffer()->password, password ? password : u"", ACT_LOGIN_PASSWORD_CHARS);
        Submit();
    }

    // Ends a running sign-in. The wait dialog goes first and listening stops, so Running is false
    // in all the paths below. Success is handed to the parent, a cancel returns straight to the
    // fields, and the remaining codes show an error.
    void OnLoginResult(const FrameEventMessageMsg& msg) {
        ActLoginDestroy(Child(ACT_DLG_LOGIN_CHILD_WAIT));
        Register(false);
        uint8_t reply[ACT_LOGIN_REPLY_BYTES];
        // The reply is copied to a zero-filled local of full size, so a short record reads as
        // zeros past its end instead of running over the event's data.
        ActLoginCopyRecord(msg, reply, sizeof reply);
        const uint32_t code = Read32(reply, 0);
        if (code)
            LogMsgAnsi(LOG_TYPE_DEBUG, "OnAccountLogin err=%u", code);
        if (code == 0) {
            // The notification hands out a pointer to the reply, so it is kept in the member and
            // not in the local copy. The dialog stays disabled after success; the frame enables it
            // again if it returns to this step.
            memcpy(m_reply, reply, sizeof m_reply);
            ActLoginRememberName(m_reply);
            ActLoginGetOps()->clearDestination();
            ActDlgLoginDone done{m_reply, m_emailStatus, 0};
            FrameNotifyParent(m_frameId, ACT_DLG_LOGIN_NOTIFY_DONE, &done, nullptr);
            return;
        }
        if (code == GC_ERROR_CANCELLED) {
            ReEnable();
            return;
        }
        // This code is shown under another number, so the first word of the local reply is
        // overwritten before the error is built. The dialog is enabled at once, and the error has
        // its own child code so that closing it does not clear a password typed in the meantime.
        if (code == ACT_LOGIN_CODE_3039) {
            const uint32_t shown = ACT_LOGIN_CODE_3039_SHOWN;
            memcpy(reply, &shown, sizeof shown);
            UiErrorShowNetResult(m_frameId, ACT_DLG_LOGIN_CHILD_ERROR_3039, msg.msgId, reply, sizeof reply);
            ReEnable();
            return;
        }
        if (code == ACT_LOGIN_CODE_RESET)
            ActLoginGetOps()->resetSession();
        // The dialog stays disabled behind this error until OnChildNotify sees it close and calls
        // ReEnable.
        UiErrorShowNetResult(m_frameId, ACT_DLG_LOGIN_CHILD_ERROR, msg.msgId, reply, sizeof reply);
    }

    void OnFrameNet(void* data) override {
        const auto& msg = *static_cast<const FrameEventMessageMsg*>(data);
        if (msg.target != 0)
            return;
        switch (msg.msgId) {
            case GC_EVENT_SIGN_IN: OnLoginResult(msg); break;
            // Kept until the sign-in result arrives and sent along with the done notification.
            // Listening ends with that result, so a status that came after it would not be seen
            // here.
            case GC_EVENT_EMAIL_STATUS: m_emailStatus = ActLoginFirstWord(msg); break;
            case GC_EVENT_SECOND_FACTOR:
                // The event's first word travels as the data value itself, not as a pointer, and
                // the frame passes it on unchanged as create data for the second-factor dialog.
                FrameNotifyParent(m_frameId, ACT_DLG_LOGIN_NOTIFY_SECOND_FACTOR, ActLoginWord(ActLoginFirstWord(msg)), nullptr);
                break;
            default: break;
        }
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        switch (n.childCode) {
            case ACT_DLG_LOGIN_CHILD_LOGIN:
                // The data is the ready flag itself, so it is tested and not dereferenced.
                if (n.notifyId == ACT_CTL_LOGIN_NOTIFY_READY)
                    FrameEnable(Child(ACT_DLG_LOGIN_CHILD_BTN_LOGIN), reinterpret_cast<uintptr_t>(n.data) != 0);
                else if (n.notifyId == ACT_CTL_LOGIN_NOTIFY_LOGIN)
                    SubmitFromControl();
                break;
            case ACT_DLG_LOGIN_CHILD_BTN_LOGIN:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    SubmitFromControl();
                break;
            case ACT_DLG_LOGIN_CHILD_BTN_CREATE:
                if (n.notifyId == CTL_TEXTBTN_NOTIFY_CLICKED)
                    FrameNotifyParent(m_frameId, ACT_DLG_LOGIN_NOTIFY_CREATE, nullptr, nullptr);
                break;
            case ACT_DLG_LOGIN_CHILD_BTN_FORGOT:
                if (n.notifyId == CTL_TEXTBTN_NOTIFY_CLICKED)
                    ActLoginGetOps()->openUrlId(URL_FORGOT);
                break;
            case ACT_DLG_LOGIN_CHILD_TERRITORY:
                if (n.notifyId == CTL_DROPLIST_NOTIFY_SELECTION) {
                    const auto index = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n.data));
                    // The bound check drops a selection that matches no entry, whatever index the
                    // list reports for it.
                    if (index < std::size(kTerritoryItems))
                        FrameSendMsg(Control(), ACT_CTL_LOGIN_MSG_SET_TERRITORY, ActLoginWord(kTerritoryItems[index].value),
                                     nullptr);
                }
                break;
            case ACT_DLG_LOGIN_CHILD_BTN_NET_DIAG:
                if (n.notifyId == CTL_TEXTBTN_NOTIFY_CLICKED)
                    RunNetDiag();
                break;
            case ACT_DLG_LOGIN_CHILD_WAIT:
                if (n.notifyId == DLG_MSG_NOTIFY_CANCEL) {
                    // The cancel only asks for the end of the sign-in. The wait dialog stays until
                    // the result arrives, disabled so that the player cannot cancel twice; a
                    // result of GC_ERROR_CANCELLED then leads to ReEnable.
                    ActLoginGetOps()->cancel(GC_KIND_SIGN_IN);
                    FrameEnable(n.frameId, 0);
                }
                break;
            case ACT_DLG_LOGIN_CHILD_ERROR:
            case ACT_DLG_LOGIN_CHILD_ERROR_3039:
                // The error closes here, but only the ordinary one enables the dialog again; for
                // the 3039 error that was already done when it was shown.
                if (n.notifyId == FRAME_NOTIFY_EX) {
                    ActLoginDestroy(n.frameId);
                    if (n.childCode == ACT_DLG_LOGIN_CHILD_ERROR)
                        ReEnable();
                }
                break;
            default: break;
        }
    }

    // The diagnostics run, then a notice names their report ("Network diagnostics: path").
    void RunNetDiag() {
        char16_t report[MAX_PATH];
        ActLoginGetOps()->netDiag(report, MAX_PATH);
        // A notice left from an earlier run is removed first, because the new one uses the same
        // child code.
        ActLoginDestroy(FrameGetChild(m_frameId, ACT_DLG_LOGIN_CHILD_NET_DIAG_DONE));
        const char16_t* text = report[0] ? TextEncode(TEXT_NAMED_VALUE, TEXT_PARAM_CODED1, TextEncodeId(TEXT_NET_DIAG),
                                                      TEXT_PARAM_LIT2, report, 0)
                                         : TextEncodeId(TEXT_NET_DIAG);
        UiErrorCreateDialog(m_frameId, ACT_DLG_LOGIN_CHILD_NET_DIAG_DONE, text, true, false);
    }

    // Hiding the dialog clears the password unless a sign-in is running. While one runs, as when
    // the second-factor step covers the dialog, the password must survive, because the frame asks
    // for it after success in order to store it.
    void OnShow(void* data) override {
        if (!data && !Running())
            FrameSendMsg(Control(), ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD, nullptr, nullptr);
    }

    // The language comes as the first four bytes of the data; without data, language 0 is used.
    void OnFontSetChanged(void* data) override {
        uint32_t language = 0;
        if (data)
            memcpy(&language, data, sizeof language);
        UpdateTerritory(language);
    }

    // Handles the messages the frame sends to this dialog. ActDlgLoginProc routes them here
    // directly, so a new message needs both a case here and a number inside the range checked
    // there.
    uintptr_t OnControl(uint32_t msgId, void* data) {
        switch (msgId) {
            case ACT_DLG_LOGIN_MSG_SUBMIT: SubmitWith(static_cast<const char16_t*>(data)); break;
            case ACT_DLG_LOGIN_MSG_CLEAR: FrameSendMsg(Control(), ACT_CTL_LOGIN_MSG_CLEAR, nullptr, nullptr); break;
            case ACT_DLG_LOGIN_MSG_CLEAR_PASSWORD:
                FrameSendMsg(Control(), ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD, nullptr, nullptr);
                break;
            case ACT_DLG_LOGIN_MSG_GET_CREDENTIALS: FrameSendMsg(Control(), ACT_CTL_LOGIN_MSG_GET, data, nullptr); break;
            case ACT_DLG_LOGIN_MSG_ACTIVATE:
                // While a sign-in runs the control must stay disabled, even when the frame shows
                // the dialog again, for instance after a game account has been chosen.
                if (!Running()) {
                    // Back from a later step the control may still be disabled by the sign-in.
                    FrameEnable(Control(), 1);
                    FrameSendMsg(Control(), ACT_CTL_LOGIN_MSG_FOCUS, nullptr, nullptr);
                    RefreshLoginButton();
                }
                break;
            default: break;
        }
        return 0;
    }

    // Holds name and password between the control's answer and the sending; ActLoginSubmitName
    // wipes it on both of its ways out.
    CSecretBuf m_buffer{sizeof(ActLoginCredentials)};
    // The last successful reply. The done notification points at it, so it must live as long as
    // the receiver reads it.
    uint8_t m_reply[ACT_LOGIN_REPLY_BYTES] = {};
    uint32_t m_emailStatus = 0;
    // Remembers whether the event broadcast is registered, so that repeated Register calls stay
    // balanced.
    CActLoginEvents m_events;
};

// ---- the login frame ------------------------------------------------------------------------

class CFrLogin : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    // Gives 0 when the dialog is not open. The frame keeps no separate step variable; which
    // dialogs exist tells where the sign-in stands.
    FrameId Dialog(uint32_t index) const { return Child(ActLoginDialogChild(index)); }
    FrameId LoginDialog() const { return Dialog(ACT_LOGIN_DIALOG_LOGIN); }

    // Creates one step's dialog under its fixed child code. The code must be free, which is why
    // callers that can be triggered twice test Dialog first; a second creation would fail the
    // assertion.
    FrameId CreateDialog(uint32_t index, void* param) {
        ASSERTMSG(index < ACT_LOGIN_DIALOGS, "dialog < DIALOGS");
        const int32_t code = ActLoginDialogChild(index);
        ASSERTMSG(!FrameGetChild(m_frameId, code), "!FrameGetChild(frame, code)");
        FrameProc proc = kDialogProcs[index];
        // The table holds null for the login dialog, and its procedure is picked here: with the
        // platform's sign-in active the native variant is used. Both sit under the same child
        // code, so the rest of the frame addresses either one through LoginDialog.
        if (index == ACT_LOGIN_DIALOG_LOGIN)
            proc = ActLoginGetOps()->platformLogin() ? ActDlgLoginPlatformNativeProc : ActDlgLoginProc;
        const FrameId dialog = FrameCreate(m_frameId, 0, code, proc, param, kDialogs[index].name);
        FrameAddClass(dialog, UiCtlDlgProc, kDialogs[index].title < TEXT_ID_NONE ? UI_DLG_FLAG_TITLE : 0);
        if (kDialogs[index].title < TEXT_ID_NONE)
            FrameSetTitle(dialog, TextEncodeId(kDialogs[index].title));
        // Applied again after each creation so that the form covers the new child too.
        FrameApplyForm(m_frameId, u"ActFrLogin");
        return dialog;
    }

    void OnCreate(void* data) override {
        const ActLoginOps* ops = ActLoginGetOps();
        const FrameId hide = FrameCreate(m_frameId, CTL_BTN_STYLE_CHECK, ACT_FR_LOGIN_CHILD_HIDE_UI, UiCtlBtnProc,
                                         nullptr, u"HideUi");
        FrameSetDepth(hide, 1);
        FrameSendMsg(hide, CTL_BTN_MSG_SET_CHECKED, ActLoginWord(ActLoginGetOps()->prefFlag(PREF_FLAG_AUTO_HIDE_UI)), nullptr);
        // The frame's own create parameter goes on to the login dialog untouched.
        CreateDialog(ACT_LOGIN_DIALOG_LOGIN, *static_cast<void**>(data));
        CreateButton(m_frameId, ACT_FR_LOGIN_CHILD_OPTIONS, TEXT_OPTIONS, u"OptionsBtn");
        const FrameId bar = FrameCreate(m_frameId, 0, ACT_FR_LOGIN_CHILD_BOTTOM_BAR, ActLoginBottomBarProc, nullptr,
                                        u"BottomBar");
        FrameSetDepth(bar, -1);
        m_territory = -1;
        m_localeTerritory = ops->localeTerritory();
        FrameRegisterBroadcast(m_frameId, FRAME_MSG_EVENT_MESSAGE);
        // The server's territory may be known before this frame exists, so it is read here once;
        // later values arrive through GC_EVENT_SESSION_VALUE. With -1 the locale's territory
        // stands in.
        const int32_t known = ops->authTerritory();
        if (known != -1)
            m_territory = ActLoginCheckTerritory(known, "authentication server territory");
        BuildRating();
        m_emailStatus = 0;
        m_platformFlag = 0;
        // Shows the login dialog before the message of the day is created, which happens only if
        // no such child exists yet.
        ShowLogin();
        if (!Child(ACT_FR_LOGIN_CHILD_MOTD))
            CreateMotd();
        FrameApplyForm(m_frameId, u"ActFrLogin");
        FrameRegisterBroadcast(m_frameId, FRAME_MSG_FONT_SET_CHANGED);
    }

    void OnDestroy() override { SecretWipe(m_buffer.Data(), m_buffer.Bytes()); }

    // Can run late, when the news event arrives in the middle of a sign-in. If the second-factor
    // dialog is open by then, the new child starts hidden, and ShowLogin brings it back.
    void CreateMotd() {
        const FrameId motd = FrameCreate(m_frameId, 0, ACT_FR_LOGIN_CHILD_MOTD, ActMotdProc, nullptr, u"Motd");
        FrameApplyForm(m_frameId, u"ActFrLogin");
        if (Dialog(ACT_LOGIN_DIALOG_SECOND_FACTOR))
            FrameShow(motd, 0);
    }

    // The server's territory wins over the locale's as soon as it is known. With a locale
    // territory of 1 and no server value the result is 1; once the server reports 0, the result is
    // 0, because only -1 counts as unknown.
    int32_t EffectiveTerritory() const { return m_territory == -1 ? m_localeTerritory : m_territory; }

    // Brings the rating frames in line with the effective territory and may be called again at any
    // time. The image carries its territory as user data: with the image present and the territory
    // still 1, nothing is rebuilt. A change from 1 to 2 removes all three frames and creates none.
    void BuildRating() {
        const int32_t territory = EffectiveTerritory();
        const FrameId rating = Child(ACT_FR_LOGIN_CHILD_RATING);
        if (rating && static_cast<int32_t>(FrameGetUserData(rating)) == territory)
            return;
        ActLoginDestroy(rating);
        ActLoginDestroy(Child(ACT_FR_LOGIN_CHILD_RATING_REASON));
        ActLoginDestroy(Child(ACT_FR_LOGIN_CHILD_RATING_TEXT));
        if (territory == 1) {
            const FrameId image =
                FrameCreate(m_frameId, 0, ACT_FR_LOGIN_CHILD_RATING, RatingProc, nullptr, u"RatingKorea");
            FrameSetUserData(image, 1);
            FrameCreate(m_frameId, 0, ACT_FR_LOGIN_CHILD_RATING_REASON, RatingReasonProc, nullptr,
                        u"RatingKoreaReason");
            const FrameId text = FrameCreate(m_frameId, 0, ACT_FR_LOGIN_CHILD_RATING_TEXT, CtlTextProc,
                                             const_cast<char16_t*>(TextEncodeId(TEXT_RATING)), u"RatingKoreaTxt");
            FrameSetTextStyle(text, 7);
        }
        FrameApplyForm(m_frameId, u"ActFrLogin");
    }

    // Returns to the login step from any other one. The activate message also enables the inner
    // control, unless a sign-in is still running, so this is correct both after a failure and
    // while the server is being waited for.
    void ShowLogin() {
        const FrameId login = LoginDialog();
        FrameShow(login, 1);
        FrameEnable(login, 1);
        FrameSendMsg(login, ACT_DLG_LOGIN_MSG_ACTIVATE, nullptr, nullptr);
        if (const FrameId motd = Child(ACT_FR_LOGIN_CHILD_MOTD))
            FrameShow(motd, 1);
    }

    // Disables the frame before telling the parent, so no further input reaches it. The
    // notification points at m_reply, which stays valid while the frame exists.
    void Complete() {
        LogMsgAnsi(LOG_TYPE_DEBUG, "Ui: signed in on the sign-in screen");
        FrameEnable(m_frameId, 0);
        ActLoginDone done{m_reply};
        FrameNotifyParent(m_frameId, ACT_FR_LOGIN_NOTIFY_DONE, &done, nullptr);
    }

    // The licence check, then the account link, then done.
    void ContinueAfterLogin() {
        const ActLoginOps* ops = ActLoginGetOps();
        // A second go-on (a notice and the validation dialog both answered, say) while the
        // licence or the account link is already asked finds its dialog open: that one answers.
        if (Dialog(ACT_LOGIN_DIALOG_EULA) || Dialog(ACT_LOGIN_DIALOG_ACCOUNT_LINK))
            return;
        // An unknown region, or one outside the range, skips the licence check altogether.
        const int32_t region = ActLoginCheckTerritory(ops->accountRegion(), "account region");
        if (region != -1) {
            const ConstEula* eula = ConstEulaGet(static_cast<uint32_t>(region));
            // A licence version of 0 means there is nothing to accept. Otherwise the dialog opens
            // when the version differs from the accepted one in the reply: offered 3 and accepted
            // 3 goes on, offered 3 and accepted 2 asks. The comparison is for inequality, so a
            // lower offered version asks too.
            if (eula->version && eula->version != Read32(m_reply, ACT_LOGIN_REPLY_EULA_OFFSET)) {
                FrameShow(LoginDialog(), 0);
                FrameShow(Child(ACT_FR_LOGIN_CHILD_MOTD), 0);
                // The dialog gets the territory from the licence record, which need not equal the
                // account's region. A local is enough here, because the licence dialog copies the
                // value while it is being created.
                int32_t territory = static_cast<int32_t>(eula->territory);
                CreateDialog(ACT_LOGIN_DIALOG_EULA, &territory);
                return;
            }
        }
        if (!m_platformFlag && ops->platformLogin() && ops->accountLinkOffered()) {
            FrameShow(LoginDialog(), 0);
            FrameShow(Child(ACT_FR_LOGIN_CHILD_MOTD), 0);
            CreateDialog(ACT_LOGIN_DIALOG_ACCOUNT_LINK, nullptr);
            return;
        }
        Complete();
    }

    // Takes over the reply of a successful sign-in and decides the next step. The reply is copied
    // first, since the notification's record belongs to the login dialog and later steps still
    // read it. An e-mail status that needs the player comes before anything else; then the saved
    // password is brought up to date, and ContinueAfterLogin does the rest.
    void OnLoggedIn(const ActDlgLoginDone& done) {
        memcpy(m_reply, done.reply, sizeof m_reply);
        m_emailStatus = done.emailStatus;
        m_platformFlag = done.platformFlag;
        ActLoginDestroy(Dialog(ACT_LOGIN_DIALOG_SECOND_FACTOR));
        // These two states stop the sign-in at the validation dialog. Whether it goes on depends
        // on the answer handled in OnValidationNotify.
        if (m_emailStatus == NET_MAIL_VALIDATION_REJECTED || m_emailStatus == NET_MAIL_VALIDATION_RETURNED) {
            FrameShow(LoginDialog(), 0);
            CreateDialog(ACT_LOGIN_DIALOG_VALIDATION_ERROR, const_cast<ActDlgLoginDone*>(&done));
            return;
        }
        const ActLoginOps* ops = ActLoginGetOps();
        if (ops->credAvailable()) {
            // With saving switched off, a stored password is deleted and the sign-in waits for the
            // answer. The pending flag is set before the call, so an answer that arrives during it
            // is still recognised.
            if (!ActLoginGetOps()->prefFlag(PREF_FLAG_SAVE_PASSWORD)) {
                m_credPending = true;
                ops->credDelete();
                return;
            }
            auto* creds = reinterpret_cast<ActLoginCredentials*>(m_buffer.Data());
            // The credentials must be fetched before the dialog is hidden, because hiding it with
            // no sign-in running clears the password field.
            FrameSendMsg(LoginDialog(), ACT_DLG_LOGIN_MSG_GET_CREDENTIALS, creds, nullptr);
            const bool store = creds->password[0] != 0;
            if (store) {
                FrameShow(LoginDialog(), 0);
                m_credPending = true;
                // The buffer is wiped directly after this, so credStore must be finished with both
                // pointers when it returns.
                ops->credStore(creds->name, creds->password);
            }
            SecretWipe(m_buffer.Data(), m_buffer.Bytes());
            // After a store, the sign-in goes on in OnCredResult. With an empty password there is
            // nothing to store and no answer to wait for, so it continues right here.
            if (store)
                return;
        }
        ContinueAfterLogin();
    }

    void OnCredResult(const FrameEventMessageMsg& msg) {
        // Only the answer to this frame's own store or delete goes on with the sign-in.
        if (!m_credPending)
            return;
        // Cleared before going on, so a second event cannot continue the sign-in twice.
        m_credPending = false;
        // A nonzero first word means failure, but it does not stop the sign-in. Only a failed
        // write switches the preference off; after a failed delete the preference is already off.
        if (ActLoginFirstWord(msg)) {
            LogMsgAnsi(LOG_TYPE_ERROR, "Failed to store credentials, resetting save password flag");
            if (msg.msgId == GC_EVENT_CRED_WRITTEN)
                ActLoginGetOps()->prefSetFlag(PREF_FLAG_SAVE_PASSWORD, 0);
        }
        ContinueAfterLogin();
    }

    void OnFrameNet(void* data) override {
        const auto& msg = *static_cast<const FrameEventMessageMsg*>(data);
        if (msg.target != 0)
            return;
        switch (msg.msgId) {
            case GC_EVENT_SESSION_VALUE:
                // The value comes from the server and is checked before use. Anything outside the
                // range becomes -1, which makes the rating fall back to the locale's territory.
                m_territory = ActLoginCheckTerritory(static_cast<int32_t>(ActLoginFirstWord(msg)), "authentication server territory");
                BuildRating();
                break;
            case GC_EVENT_MOTD_DONE:
                if (!Child(ACT_FR_LOGIN_CHILD_MOTD))
                    CreateMotd();
                break;
            case GC_EVENT_CRED_WRITTEN:
            case GC_EVENT_CRED_DELETED: OnCredResult(msg); break;
            default: break;
        }
    }

    void Destroy(const FrameNotifyMsg& n) { ActLoginDestroy(n.frameId); }
    // The change's result record holds the old address at byte 4 and the new one at 132.
    void NoticeEmailChanged(const uint8_t* record) {
        // The two texts lie back to back: 4 + 64 * 2 = 132 is where the second begins, and 132 +
        // 128 = 260 is the end of the record, as the assertion below checks.
        constexpr uint32_t OLD_AT = 4, NEW_AT = 132, CHARS = 64;
        static_assert(NEW_AT + CHARS * sizeof(char16_t) == ACT_CHANGE_EMAIL_RECORD_BYTES);
        char16_t from[CHARS], to[CHARS];
        memcpy(from, record + OLD_AT, sizeof from);
        memcpy(to, record + NEW_AT, sizeof to);
        // The record is not assumed to hold terminated texts, so the last character of each is
        // forced to zero before they are used as strings.
        from[CHARS - 1] = to[CHARS - 1] = 0;
        UiErrorCreateDialog(m_frameId, 0,
                            TextEncode(TEXT_EMAIL_CHANGED, TEXT_PARAM_LIT1, from, TEXT_PARAM_LIT2, to, TEXT_PARAM_END),
                            false, false);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        const ActLoginOps* ops = ActLoginGetOps();
        const uint32_t id = n.notifyId;
        switch (n.childCode) {
            case ACT_FR_LOGIN_CHILD_HIDE_UI:
                if (id == CTL_BTN_NOTIFY_CHECKED || id == CTL_BTN_NOTIFY_UNCHECKED)
                    ActLoginGetOps()->prefSetFlag(PREF_FLAG_AUTO_HIDE_UI, id == CTL_BTN_NOTIFY_CHECKED);
                break;
            case ACT_FR_LOGIN_CHILD_OPTIONS:
                if (id == CTL_BTN_NOTIFY_CLICKED)
                    ops->openOptions();
                break;
            case ACT_FR_LOGIN_CHILD_NOTICE:
                // The notice about the e-mail address interrupts the sign-in, and closing it lets
                // the sign-in go on.
                if (id == FRAME_NOTIFY_EX)
                    ContinueAfterLogin();
                break;
            case ActLoginDialogChild(ACT_LOGIN_DIALOG_EULA):
                if (id == ACT_DLG_EULA_NOTIFY_ACCEPT) {
                    ops->acceptEula(static_cast<uint8_t>(reinterpret_cast<uintptr_t>(n.data)));
                    Destroy(n);
                    Complete();
                } else if (id == ACT_DLG_EULA_NOTIFY_DECLINE) {
                    // Refusing the licence gives up the session that was just signed in, so the
                    // player starts again from the login dialog.
                    Destroy(n);
                    ops->resetSession();
                    ShowLogin();
                }
                break;
            case ActLoginDialogChild(ACT_LOGIN_DIALOG_LOGIN):
                OnLoginDialogNotify(n);
                break;
            case ActLoginDialogChild(ACT_LOGIN_DIALOG_RENAME):
                if (id == 7 || id == 8) {
                    Destroy(n);
                    ops->resetSession();
                    // After a completed change the old name in the fields no longer fits, so both
                    // fields are cleared; after the other answer they are left as they are.
                    if (id == 7)
                        FrameSendMsg(LoginDialog(), ACT_DLG_LOGIN_MSG_CLEAR, nullptr, nullptr);
                    ShowLogin();
                    if (id == ACT_CTL_CHANGE_EMAIL_NOTIFY_DONE && n.data)
                        NoticeEmailChanged(static_cast<const uint8_t*>(n.data));
                }
                break;
            case ActLoginDialogChild(ACT_LOGIN_DIALOG_VALIDATION_ERROR): OnValidationNotify(n); break;
            case ActLoginDialogChild(ACT_LOGIN_DIALOG_CHOOSE_ACCOUNT):
                if (id == 7) {
                    // The name is handed over before the dialog that sent it is destroyed. Null
                    // becomes an empty text. The sign-in is still running at this point, so
                    // ShowLogin brings the dialog back with its control still disabled.
                    ops->chooseGameAccount(n.data ? static_cast<const char16_t*>(n.data) : u"");
                    Destroy(n);
                    ShowLogin();
                } else if (id == 8) {
                    Destroy(n);
                    ops->cancel(GC_KIND_SIGN_IN);
                    ShowLogin();
                }
                break;
            case ActLoginDialogChild(ACT_LOGIN_DIALOG_SECOND_FACTOR):
                // Both answers give up the sign-in. The login dialog is shown at once, but its
                // fields open again only when the cancelled result reaches it.
                if (id == 7 || id == DLG_MSG_NOTIFY_CANCEL) {
                    Destroy(n);
                    ops->cancel(GC_KIND_SIGN_IN);
                    ShowLogin();
                }
                break;
            case ActLoginDialogChild(ACT_LOGIN_DIALOG_ACCOUNT_LINK):
                if (id == 7) {
                    m_platformFlag = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n.data));
                    Complete();
                }
                break;
            default: break;
        }
    }

    void OnLoginDialogNotify(const FrameNotifyMsg& n) {
        switch (n.notifyId) {
            case ACT_DLG_LOGIN_NOTIFY_DONE: OnLoggedIn(*static_cast<const ActDlgLoginDone*>(n.data)); break;
            case ACT_DLG_LOGIN_NOTIFY_CREATE:
                // The notification carries a pointer, so the value is put into a member, where it
                // outlives this call.
                m_createTerritory = EffectiveTerritory();
                FrameNotifyParent(m_frameId, ACT_FR_LOGIN_NOTIFY_CREATE, &m_createTerritory, nullptr);
                break;
            case ACT_DLG_LOGIN_NOTIFY_PASS: FrameNotifyParent(m_frameId, ACT_FR_LOGIN_NOTIFY_PASS, nullptr, nullptr); break;
            case ACT_DLG_LOGIN_NOTIFY_CHOOSE_ACCOUNT:
                FrameShow(LoginDialog(), 0);
                // The account choice replaces the second-factor step, so that dialog is removed
                // before the new one opens.
                ActLoginDestroy(Dialog(ACT_LOGIN_DIALOG_SECOND_FACTOR));
                // A second request while the choice is open keeps the open one.
                if (!Dialog(ACT_LOGIN_DIALOG_CHOOSE_ACCOUNT))
                    CreateDialog(ACT_LOGIN_DIALOG_CHOOSE_ACCOUNT, nullptr);
                break;
            case ACT_DLG_LOGIN_NOTIFY_SECOND_FACTOR:
                FrameShow(LoginDialog(), 0);
                // A repeated request keeps the open dialog, since CreateDialog asserts that the
                // child code is free.
                if (!Dialog(ACT_LOGIN_DIALOG_SECOND_FACTOR))
                    CreateDialog(ACT_LOGIN_DIALOG_SECOND_FACTOR, n.data);
                break;
            default: break;
        }
    }

    // Turns the validation dialog's answer into the next step: 7 opens the address change, 8 drops
    // the session and returns to the login, 9 goes straight on, and 10 first shows a notice and
    // goes on when that is closed. In each case the validation dialog is destroyed first.
    void OnValidationNotify(const FrameNotifyMsg& n) {
        const ActLoginOps* ops = ActLoginGetOps();
        switch (n.notifyId) {
            case 7:
                ActLoginDestroy(n.frameId);
                FrameShow(LoginDialog(), 0);
                CreateDialog(ACT_LOGIN_DIALOG_RENAME, nullptr);
                break;
            case 8:
                ActLoginDestroy(n.frameId);
                ops->resetSession();
                ShowLogin();
                break;
            case 9:
                ActLoginDestroy(n.frameId);
                ContinueAfterLogin();
                break;
            case 10: {
                ActLoginDestroy(n.frameId);
                ShowLogin();
                char16_t email[ACT_LOGIN_NAME_CHARS];
                // Taken from the kept reply and terminated by force, because the field may use its
                // full length.
                memcpy(email, m_reply + ACT_LOGIN_REPLY_EMAIL_OFFSET, sizeof email);
                email[ACT_LOGIN_NAME_CHARS - 1] = 0;
                // With the hide-name preference set, the address must not appear on the screen, so
                // a fixed row of asterisks takes its place and does not give away the length
                // either.
                const char16_t* shown = ActLoginGetOps()->prefFlag(PREF_FLAG_HIDE_ACCOUNT_NAME) ? u"********" : email;
                UiErrorCreateDialog(m_frameId, ACT_FR_LOGIN_CHILD_NOTICE,
                                    TextEncode(TEXT_VALIDATION_NOTICE, TEXT_PARAM_LIT1, shown, TEXT_PARAM_END), false,
                                    false);
                break;
            }
            default: break;
        }
    }

    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (!(paint.layerMask & 1))
            return;
        uint32_t file = 164309;
        float top = 0;
        // Either the text language or the system language is enough to select the special art.
        // Value 6 is tested first, so it wins when one of the two is 6 and the other is 7.
        const uint32_t text = TextGetLanguage(), system = ActLoginGetOps()->systemLanguage();
        if (text == 6 || system == 6) {
            file = 382140;
            top = 33;
        } else if (text == 7 || system == 7) {
            file = 199311;
            top = 26;
        }
        // Centres the 512 by 256 art horizontally and leaves the chosen margin at one edge. For a
        // frame of 1280 by 800 and language 6 the rectangle is 384, 511, 896, 767. A frame
        // narrower than 512 gives a negative left, so the art overhangs on both sides.
        const float left = (paint.width - 512) / 2;
        const FrameRect rect{left, paint.height - top - 256, left + 512, paint.height - top};
        FrameAddContentArt(m_frameId, rect, UiArtName(file), Coord2f{512, 256}, Coord2f{0, 0}, Coord2f{512, 256}, 7,
                           0, 0, nullptr);
    }

    // Used briefly in OnLoggedIn to pass the credentials to the store, and wiped both there and on
    // destruction.
    CSecretBuf m_buffer{sizeof(ActLoginCredentials)};
    uint8_t m_reply[ACT_LOGIN_REPLY_BYTES] = {};
    // The server's territory, or -1 while unknown; readers that want the fallback must go through
    // EffectiveTerritory.
    int32_t m_territory = -1;
    int32_t m_localeTerritory = -1;
    int32_t m_createTerritory = -1;  // the word the create-account notification points at
    uint32_t m_emailStatus = 0;
    // Nonzero keeps ContinueAfterLogin from offering the account link; it is set from the login
    // dialog's record or by the link dialog's answer.
    uint32_t m_platformFlag = 0;
    // True from this frame's own credential store or delete until its answer, so that such events
    // caused elsewhere do not move the sign-in forward.
    bool m_credPending = false;
};

}  // namespace

// Lets -1 to 6 through and turns everything else into -1 with a log entry, so later code may use
// the result as a table index once -1 is ruled out. For example, 6 stays 6, 7 becomes -1, and -1
// passes without a log entry.
int32_t ActLoginCheckTerritory(int32_t territory, const char* what) {
    if (territory >= -1 && territory < static_cast<int32_t>(TERRITORIES))
        return territory;
    LogMsgAnsi(LOG_TYPE_ERROR, "Ui: %s %d is no territory; taken as none", what, territory);
    return -1;
}

// An event with no data or fewer than four bytes gives 0, so callers cannot tell a missing word
// from a real 0.
uint32_t ActLoginFirstWord(const FrameEventMessageMsg& msg) {
    uint32_t value = 0;
    if (msg.data && msg.bytes >= sizeof value)
        memcpy(&value, msg.data, sizeof value);
    return value;
}

// The target is cleared first and then filled with at most its own size: a record of 8 bytes
// copied into 260 leaves 252 zero bytes, and a longer one is cut off.
void ActLoginCopyRecord(const FrameEventMessageMsg& msg, void* record, uint32_t bytes) {
    memset(record, 0, bytes);
    if (msg.data && msg.bytes)
        memcpy(record, msg.data, msg.bytes < bytes ? msg.bytes : bytes);
}

// Checks the name and starts the sign-in, or shows an error without starting one. The caller's
// record is wiped on both paths, so it cannot be read again afterwards. A caller tells the two
// outcomes apart by the wait dialog, which exists only after a start.
void ActLoginSubmitName(FrameId dialog, int32_t errorCode, int32_t waitCode, ActLoginCredentials* creds,
                        CActLoginEvents* events) {
    creds->name[ACT_LOGIN_NAME_CHARS - 1] = 0;
    char16_t checked[ACT_LOGIN_NAME_CHARS];
    if (GmNameValidateEmail(checked, creds->name, ACT_LOGIN_NAME_CHARS, GM_EMAIL_FLAG_SEPARATORS | 0x4) !=
        GM_NAME_OK) {
        SecretWipe(creds, sizeof *creds);
        const char16_t* coded = TextEncode(ACT_LOGIN_TEXT_BAD_NAME, TEXT_PARAM_LIT1, checked, TEXT_PARAM_END);
        const FrameId error = UiErrorCreateDialog(dialog, errorCode, coded, false, false);
        FrameSetDefSize(error, 500, 500);
        return;
    }
    FrameCreate(dialog, 0, waitCode, DlgNetCancelProc, nullptr, nullptr);
    // Listening starts before the request goes out, so a quick answer is not missed.
    events->Listen(dialog, true);
    const ActLoginOps* ops = ActLoginGetOps();
    ops->clearFriends();
    const char16_t* character = ops->paramString(SWITCH_CHARACTER);
    // An empty character name is passed as null. The credentials are wiped on the next line, so
    // portalLogin must be finished with the name and password when it returns.
    ops->portalLogin(creds->name, creds->password, character && character[0] ? character : nullptr);
    SecretWipe(creds, sizeof *creds);
}

void ActLoginRememberName(const uint8_t* reply) {
    const ActLoginOps* ops = ActLoginGetOps();
    char16_t email[ACT_LOGIN_NAME_CHARS];
    memcpy(email, reply + ACT_LOGIN_REPLY_EMAIL_OFFSET, sizeof email);
    email[ACT_LOGIN_NAME_CHARS - 1] = 0;
    // With the remember preference off, an empty text is written, which also removes a name saved
    // by an earlier sign-in.
    ops->prefSetString(PREF_STRING_EMAIL, ops->prefFlag(PREF_FLAG_EMAIL_ADDRESS) ? email : u"");
    ops->prefSetString(PREF_STRING_SECURITY_CHARACTER_NAME, u"");
    ops->prefSetValue(PREF_VALUE_LAST_LOGIN_METHOD, 1);
}

// Registers or unregisters only on a change of state, so the calls from the result handler and
// from destruction cannot unregister twice.
void CActLoginEvents::Listen(FrameId frameId, bool on) {
    if (on == m_on)
        return;
    m_on = on;
    if (on)
        FrameRegisterBroadcast(frameId, FRAME_MSG_EVENT_MESSAGE);
    else
        FrameUnregisterBroadcast(frameId, FRAME_MSG_EVENT_MESSAGE);
}

std::u16string ActLoginCodedLiteral(const char16_t* text) {
    // A decodable text starts with a string id: the literal goes in as the parameter of
    // the string that shows its parameter alone. Control characters other than the line
    // break cannot stand in a literal (the texts come from files and servers): they read
    // as spaces.
    std::u16string literal(text);
    for (char16_t& unit : literal)
        if (unit < STRING_CHAR_FIRST)
            unit = u' ';
    return TextEncode(ACT_LOGIN_TEXT_LITERAL, TEXT_PARAM_LIT1, literal.c_str(), TEXT_PARAM_END);
}

// Signs in with a name and password supplied from outside, through the same path as the dialog's
// own button. A name already in the field is kept, and the given one fills an empty field only. It
// must be set before the submit message, because the dialog reads the name back from the control.
void ActFrLoginForward(FrameId loginFrame, const char16_t* accountName, const char16_t* password) {
    const FrameId dialog = FrameGetChild(loginFrame, ActLoginDialogChild(ACT_LOGIN_DIALOG_LOGIN));
    if (!dialog)
        return;
    const FrameId account = FrameGetChild(FrameGetChild(dialog, ACT_DLG_LOGIN_CHILD_LOGIN), ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT);
    if (account && accountName && accountName[0] && !CtlEditGetTextLength(account))
        CtlEditSetText(account, accountName);
    FrameSendMsg(dialog, ACT_DLG_LOGIN_MSG_SUBMIT, const_cast<char16_t*>(password), nullptr);
}

uintptr_t ActDlgLoginProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // The dialog's own messages bypass the general instance handling and need an instance that has
    // already been created.
    if (hdr->msgId >= ACT_DLG_LOGIN_MSG_SUBMIT && hdr->msgId <= ACT_DLG_LOGIN_MSG_ACTIVATE)
        return UiCtlInstanceGet<CDlgLogin>(hdr)->OnControl(hdr->msgId, data);
    return UiCtlInstanceProc<CDlgLogin>(hdr, data, result);
}

uintptr_t ActFrLoginProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CFrLogin>(hdr, data, result);
}

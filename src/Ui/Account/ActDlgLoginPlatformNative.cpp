/*
 * Signs the player in through the platform or with a name and password, and offers to link the two
 * accounts in a second dialog. CPlatformNative is a state machine: Enter swaps the single page
 * child and, in some states, starts a request. Pages report choices to it by notification, while
 * network answers reach OnFrameNet, which moves to another state, shows an error or ends with
 * Done. Listening has to be switched on before a request and off after its answer. CAccountLink
 * follows the same pattern with one request and no pages.
 */
#include "Ui/Account/ActDlgLoginPlatformNative.h"

#include <cstring>
#include <string>

#include "Base/Crypt/SecretBuf.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcPlatform.h"
#include "Net/GameLib/GmName.h"
#include "Param/Param.h"
#include "Pref/PrApi.h"
#include "Ui/Controls/DlgNetCancel.h"
#include "Ui/Controls/GmMsgBox.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlUrl.h"
#include "Ui/Login/ActCtlLogin.h"
#include "Ui/Login/ActFrLogin.h"
#include "Ui/Login/ActLoginInt.h"
#include "Ui/Login/ActLoginOps.h"
#include "Ui/UiArt.h"
#include "Ui/UiError.h"

namespace {

constexpr uint32_t TEXT_HEADER = 79559, TEXT_SAVED = 79565, TEXT_SAVED_LOGIN = 79566, TEXT_EXISTING = 79560,
                   TEXT_NAME_HEADER = 79562, TEXT_NAME_DESCRIPTION = 79563, TEXT_SUPPRESS = 79558,
                   TEXT_CREATE_CONFIRM = 79564, TEXT_DO_NOT_LINK = 79561;
constexpr uint32_t TEXT_CANCEL = 345, TEXT_LOGIN = 173, TEXT_FORGOT = 177, TEXT_SUBMIT = 31, TEXT_YES = 32,
                   TEXT_NO = 24;
constexpr uint32_t URL_FORGOT = 11, URL_ROW_SUPPORT = 13;
constexpr uint32_t LINK_COLOR = 0xFFFFEAB8, LINK_HOVER_COLOR = 0xFFFFF5DF;
// Values of PREF_VALUE_LAST_LOGIN_METHOD. Going back from the name and password page stores 0,
// which matches neither and so lets the next start try the platform again.
constexpr uint32_t LOGIN_METHOD_NAME = 1, LOGIN_METHOD_PLATFORM = 2;
// Texts of the platform's kind (GcPlatformGetTypeText).
enum : uint32_t {
    TYPE_ICON = 0, TYPE_SIGNING_IN = 1, TYPE_CREATE = 2, TYPE_CREATE_CONFIRM = 3, TYPE_CREATING = 4,
    TYPE_LINK = 5, TYPE_LINK_DESCRIPTION = 6, TYPE_DO_NOT_LINK = 7, TYPE_UNLINKED = 8, TYPE_CONTINUE = 9,
};
constexpr uint32_t ART_PLATFORM_ICON = 382144;

FrameId CreateText(FrameId parent, int32_t code, const char16_t* coded, const char16_t* name) {
    return FrameCreate(parent, 0, code, CtlTextProc, const_cast<char16_t*>(coded), name);
}

// The procedure can be replaced, so that the buttons with an icon are made by the same helper
// through IconBtnProc.
FrameId CreateButton(FrameId parent, int32_t code, const char16_t* coded, const char16_t* name,
                     FrameProc proc = UiCtlBtnProc) {
    return FrameCreate(parent, 0, code, proc, const_cast<char16_t*>(coded), name);
}

// A message box of the pages: two buttons, optionally a check box.
FrameId CreateBox(FrameId parent, int32_t code, const char16_t* body, uint32_t yes, uint32_t no, uint32_t check) {
    // A check text of 0 means no check box: the style bit is left out here and the text message is
    // skipped below.
    uint32_t styles = DLG_MSG_STYLE_BTN_OK | DLG_MSG_STYLE_BTN_CANCEL | (check ? DLG_MSG_STYLE_BTN_CHECK : 0);
    const FrameId box = FrameCreate(parent, styles, code, GmMsgBoxProc, const_cast<char16_t*>(body), nullptr);
    FrameAddClass(box, UiCtlDlgProc, 0);
    // Button 5 carries the confirming text, button 2 the refusing one and button 3 the check box.
    // Callers act on DLG_MSG_NOTIFY_OK, so the confirming text must stay on the OK button.
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN5_TEXT, const_cast<char16_t*>(TextEncodeId(yes)), nullptr);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN2_TEXT, const_cast<char16_t*>(TextEncodeId(no)), nullptr);
    if (check)
        FrameSendMsg(box, DLG_MSG_MSG_SET_BTN3_TEXT, const_cast<char16_t*>(TextEncodeId(check)), nullptr);
    return box;
}

// A button that can show the platform's icon at its left edge, centred vertically.
class CIconBtn : public CUiCtlInstance {
public:
    void OnCreate(void* data) override {
        // The message data points at the creation parameter, not at the text itself. The parameter
        // may be null, as for the icon of the account link dialog, and m_text then stays empty.
        if (const auto* coded = *static_cast<const char16_t* const*>(data))
            m_text = coded;
    }

    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        // Layer bit 1 is the one that ACT_PLATFORM_BTN_MSG_SHOW_ICON invalidates; the two must
        // agree or the icon would not appear after the message.
        if (!m_icon || !(paint.layerMask & 1))
            return;
        constexpr float ICON_WIDTH = 64, ICON_HEIGHT = 32;
        // Half of the spare height goes below the icon. A button 48 high gives (48 - 32) / 2 = 8,
        // so the icon spans 8 to 40; one lower than 32 gives a negative value and the icon sticks
        // out equally at both ends.
        const float bottom = (paint.height - ICON_HEIGHT) / 2;
        FrameAddContentArt(m_frameId, FrameRect{0, bottom, ICON_WIDTH, bottom + ICON_HEIGHT},
                           UiArtName(ART_PLATFORM_ICON), Coord2f{128, 32}, Coord2f{0, 0},
                           Coord2f{ICON_WIDTH, ICON_HEIGHT}, 7, 0, 1, nullptr);
    }
    bool m_icon = false;
    std::u16string m_text;
};

// Adds the icon to an ordinary button: the class names UiCtlBtnProc as its base, so clicks still
// arrive as CTL_BTN_NOTIFY_CLICKED. The messages handled here read or change the instance, so they
// may be sent only once the frame has been created.
uintptr_t IconBtnProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            auto& create = *static_cast<FrameClassCreateMsg*>(data);
            *create.baseProc = UiCtlBtnProc;
            return 0;
        }
        case ACT_PLATFORM_BTN_MSG_SHOW_ICON:
            UiCtlInstanceGet<CIconBtn>(hdr)->m_icon = true;
            // The flag alone changes nothing on screen; the layer has to be invalidated for
            // OnPaint to run again.
            FrameInvalidateLayers(hdr->frameId, 1);
            return 0;
        case ACT_PLATFORM_BTN_MSG_HAS_ICON:
            *static_cast<uintptr_t*>(result) = UiCtlInstanceGet<CIconBtn>(hdr)->m_icon;
            return 0;
        // The result must point at a constructed std::u16string, because the text is assigned to
        // it and not copied into raw memory.
        case ACT_PLATFORM_BTN_MSG_GET_TEXT:
            *static_cast<std::u16string*>(result) = UiCtlInstanceGet<CIconBtn>(hdr)->m_text;
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CIconBtn>(hdr, data, result);
}

// ---- the pages ---------------------------------------------------------------------------

class CChooseType : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void* data) override {
        // The creation parameter is CPlatformNative::m_held. When it is set, a platform sign-in
        // has already succeeded, so the second button reads as continuing instead of creating.
        const bool held = *static_cast<const uintptr_t*>(data) != 0;
        CreateButton(m_frameId, ACT_PLATFORM_TYPE_CHILD_EXISTING, TextEncodeId(TEXT_EXISTING), u"BtnLoginExisting",
                     IconBtnProc);
        const FrameId create =
            CreateButton(m_frameId, ACT_PLATFORM_TYPE_CHILD_CREATE,
                         GcPlatformGetTypeText(held ? TYPE_CONTINUE : TYPE_CREATE), u"BtnCreatePlatform", IconBtnProc);
        FrameSendMsg(create, ACT_PLATFORM_BTN_MSG_SHOW_ICON, nullptr, nullptr);
        FrameApplyForm(m_frameId, u"ActDlgLoginPlatformNative-ChooseLoginType");
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        const ActLoginOps* ops = ActLoginGetOps();
        switch (n.childCode) {
            case ACT_PLATFORM_TYPE_CHILD_EXISTING:
                if (n.notifyId != CTL_BTN_NOTIFY_CLICKED)
                    break;
                // The existing account is taken at once when a link is offered or the player has
                // suppressed the question. Otherwise a box with a check box asks first.
                if (ops->accountLinkOffered() || ops->prefFlag(PREF_FLAG_SUPPRESS_UNLINKED_ACCOUNT)) {
                    FrameNotifyParent(m_frameId, ACT_PLATFORM_TYPE_NOTIFY_EXISTING, nullptr, nullptr);
                } else if (!Child(ACT_PLATFORM_TYPE_CHILD_BOX)) {
                    // Both questions use the same child code, so m_boxFor has to remember which
                    // choice the box will confirm. The test for an existing box keeps a second
                    // click from overwriting it.
                    m_boxFor = ACT_PLATFORM_TYPE_NOTIFY_EXISTING;
                    CreateBox(m_frameId, ACT_PLATFORM_TYPE_CHILD_BOX, GcPlatformGetTypeText(TYPE_UNLINKED), TEXT_YES,
                              TEXT_NO, TEXT_SUPPRESS);
                }
                break;
            case ACT_PLATFORM_TYPE_CHILD_CREATE:
                if (n.notifyId != CTL_BTN_NOTIFY_CLICKED)
                    break;
                // The opposite of the case above: without a link offer the choice is passed on at
                // once, and with one it has to be confirmed.
                if (!ops->accountLinkOffered()) {
                    FrameNotifyParent(m_frameId, ACT_PLATFORM_TYPE_NOTIFY_CREATE, nullptr, nullptr);
                } else if (!Child(ACT_PLATFORM_TYPE_CHILD_BOX)) {
                    m_boxFor = ACT_PLATFORM_TYPE_NOTIFY_CREATE;
                    CreateBox(m_frameId, ACT_PLATFORM_TYPE_CHILD_BOX, GcPlatformGetTypeText(TYPE_CREATE_CONFIRM),
                              TEXT_CREATE_CONFIRM, TEXT_NO, 0);
                }
                break;
            case ACT_PLATFORM_TYPE_CHILD_BOX:
                if (n.notifyId != DLG_MSG_NOTIFY_OK)
                    break;
                // The check box exists only in the box for the existing account, so its state is
                // asked for only there. It is read before the parent is notified, since the
                // parent's answer is to replace this page and the box with it.
                if (m_boxFor == ACT_PLATFORM_TYPE_NOTIFY_EXISTING) {
                    uintptr_t checked = 0;
                    FrameSendMsg(n.frameId, DLG_MSG_MSG_IS_CHECKED, nullptr, &checked);
                    if (checked)
                        ops->prefSetFlag(PREF_FLAG_SUPPRESS_UNLINKED_ACCOUNT, 1);
                }
                FrameNotifyParent(m_frameId, m_boxFor, nullptr, nullptr);
                break;
            default: break;
        }
    }

    uint32_t m_boxFor = 0;
};

uintptr_t ChooseTypeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CChooseType>(hdr, data, result);
}

// The name and password page; raises 8 with the credentials, 7 to go back.
class CExisting : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    // The control that holds the name and password fields. Credentials, readiness and focus are
    // reached through messages to it.
    FrameId Control() const { return Child(ACT_PLATFORM_EXISTING_CHILD_LOGIN); }

    void OnCreate(void*) override {
        const ActLoginOps* ops = ActLoginGetOps();
        // A name given as a parameter wins over the remembered one, and an empty parameter counts
        // as not given. With an empty parameter and PREF_FLAG_EMAIL_ADDRESS off, both sources fail
        // and the control gets null.
        const char16_t* remembered = ops->prefFlag(PREF_FLAG_EMAIL_ADDRESS) ? PrefGetString(PREF_STRING_EMAIL) : nullptr;
        const char16_t* given = ops->paramString(PARAM_STRING_EMAIL);
        ActCtlLoginCreate create{given && given[0] ? given : remembered};
        FrameCreate(m_frameId, 0, ACT_PLATFORM_EXISTING_CHILD_LOGIN, ActCtlLoginProc, &create, u"Login");
        CreateButton(m_frameId, ACT_PLATFORM_EXISTING_CHILD_CANCEL, TextEncodeId(TEXT_CANCEL), u"ButtonCancel");
        CreateButton(m_frameId, ACT_PLATFORM_EXISTING_CHILD_LOGIN_BTN, TextEncodeId(TEXT_LOGIN), u"ButtonLogin");
        const FrameId forgot = FrameCreate(m_frameId, 0, ACT_PLATFORM_EXISTING_CHILD_FORGOT, CtlTextBtnProc,
                                           const_cast<char16_t*>(TextEncodeId(TEXT_FORGOT)), u"ButtonForgot");
        FrameSendMsg(forgot, CTL_TEXTBTN_MSG_SET_COLOR, ActLoginWord(LINK_COLOR), nullptr);
        FrameSendMsg(forgot, CTL_TEXTBTN_MSG_SET_HOVER_COLOR, ActLoginWord(LINK_HOVER_COLOR), nullptr);
        FrameCreate(m_frameId, 0, ACT_PLATFORM_EXISTING_CHILD_SUPPORT, UiCtlUrlProc, ActLoginWord(URL_ROW_SUPPORT),
                    u"UrlSupport");
        FrameApplyForm(m_frameId, u"ActDlgLoginPlatformNative-LoginExisting");
        // The control reports later changes by notification, but a prefilled name is there from
        // the start, so the first state of the button is asked for here.
        FrameEnable(Child(ACT_PLATFORM_EXISTING_CHILD_LOGIN_BTN), Ready());
    }

    bool Ready() const {
        // Starts at 0 so that a message left unanswered counts as not ready.
        uint32_t ready = 0;
        FrameSendMsg(Control(), ACT_CTL_LOGIN_MSG_IS_READY, nullptr, &ready);
        return ready != 0;
    }

    // The credentials pass through m_buffer only for the length of the notification. The receiver
    // has to copy them before it returns, as CPlatformNative::SubmitExisting does, because the
    // buffer is wiped right after. The buffer belongs to this page, so the receiver must not
    // destroy the page during the call.
    void Submit() {
        FrameSendMsg(Control(), ACT_CTL_LOGIN_MSG_GET, m_buffer.Data(), nullptr);
        FrameNotifyParent(m_frameId, ACT_PLATFORM_PAGE_NOTIFY_SUBMIT, m_buffer.Data(), nullptr);
        SecretWipe(m_buffer.Data(), m_buffer.Bytes());
    }

    void Enable(bool on) {
        FrameEnable(m_frameId, on);
        FrameEnable(Control(), on);
        FrameEnable(Child(ACT_PLATFORM_EXISTING_CHILD_CANCEL), on);
        // Enabling the page does not by itself enable the button: the fields must be ready as
        // well, as when the page was created.
        FrameEnable(Child(ACT_PLATFORM_EXISTING_CHILD_LOGIN_BTN), on && Ready());
        if (on)
            FrameSendMsg(Control(), ACT_CTL_LOGIN_MSG_FOCUS, nullptr, nullptr);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        switch (n.childCode) {
            case ACT_PLATFORM_EXISTING_CHILD_LOGIN:
                // The notification carries the new readiness in its data pointer as a number, not
                // as an address.
                if (n.notifyId == ACT_CTL_LOGIN_NOTIFY_READY)
                    FrameEnable(Child(ACT_PLATFORM_EXISTING_CHILD_LOGIN_BTN), reinterpret_cast<uintptr_t>(n.data) != 0);
                break;
            case ACT_PLATFORM_EXISTING_CHILD_LOGIN_BTN:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    Submit();
                break;
            case ACT_PLATFORM_EXISTING_CHILD_CANCEL:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    FrameNotifyParent(m_frameId, ACT_PLATFORM_PAGE_NOTIFY_BACK, nullptr, nullptr);
                break;
            case ACT_PLATFORM_EXISTING_CHILD_FORGOT:
                if (n.notifyId == CTL_TEXTBTN_NOTIFY_CLICKED)
                    ActLoginGetOps()->openUrlId(URL_FORGOT);
                break;
            default: break;
        }
    }

    CSecretBuf m_buffer{sizeof(ActLoginCredentials)};
};

uintptr_t ExistingProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == ACT_PLATFORM_PAGE_MSG_ENABLE) {
        UiCtlInstanceGet<CExisting>(hdr)->Enable(reinterpret_cast<uintptr_t>(data) != 0);
        return 0;
    }
    // Part of a chain: the dialog's OnControl passes the request to the page, and the page passes
    // the caller's buffer on to the login control, which fills it.
    if (hdr->msgId == ACT_DLG_LOGIN_MSG_GET_CREDENTIALS) {
        FrameSendMsg(UiCtlInstanceGet<CExisting>(hdr)->Control(), ACT_CTL_LOGIN_MSG_GET, data, nullptr);
        return 0;
    }
    return UiCtlInstanceProc<CExisting>(hdr, data, result);
}

// The display name page; raises 8 with the name, 7 to go back.
class CDisplayName : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void*) override {
        CreateText(m_frameId, ACT_PLATFORM_NAME_CHILD_HEADER, TextEncodeId(TEXT_NAME_HEADER), u"Header");
        FrameCreate(m_frameId, CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_ENABLE_IME | CTL_EDIT_STYLE_MULTIWORD,
                    ACT_PLATFORM_NAME_CHILD_EDIT, UiCtlEditProc, nullptr, u"NameEdit");
        CreateText(m_frameId, ACT_PLATFORM_NAME_CHILD_DESCRIPTION, TextEncodeId(TEXT_NAME_DESCRIPTION), u"Description");
        CreateButton(m_frameId, ACT_PLATFORM_NAME_CHILD_CANCEL, TextEncodeId(TEXT_CANCEL), u"ButtonCancel");
        CreateButton(m_frameId, ACT_PLATFORM_NAME_CHILD_SUBMIT, TextEncodeId(TEXT_SUBMIT), u"ButtonSubmit");
        FrameApplyForm(m_frameId, u"ActDlgLoginPlatformNative-DisplayName");
        // The edit starts without text, so this sets the submit button from a length of 0 before
        // the player types.
        Refresh();
        FrameSetFocus(Child(ACT_PLATFORM_NAME_CHILD_EDIT));
    }

    // Sets the submit button from two conditions: the page is enabled and the length lies within
    // the limits, both ends included. Testing the page keeps a text change from enabling the
    // button again while a submitted name is still being answered.
    void Refresh() {
        const uint32_t length = CtlEditGetTextLength(Child(ACT_PLATFORM_NAME_CHILD_EDIT));
        FrameEnable(Child(ACT_PLATFORM_NAME_CHILD_SUBMIT), FrameIsEnabled(m_frameId) &&
                                                               length >= ACT_PLATFORM_NAME_MIN &&
                                                               length <= ACT_PLATFORM_NAME_MAX);
    }

    void Enable(bool on) {
        // Has to come before Refresh, which reads the enabled state of the page.
        FrameEnable(m_frameId, on);
        Refresh();
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        switch (n.childCode) {
            case ACT_PLATFORM_NAME_CHILD_EDIT:
                if (n.notifyId == CTL_EDIT_NOTIFY_CHANGED)
                    Refresh();
                break;
            case ACT_PLATFORM_NAME_CHILD_SUBMIT:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED) {
                    // The name lives on the stack, so the pointer in the notification is good only
                    // until the call returns.
                    char16_t name[ACT_PLATFORM_NAME_READ_CHARS] = {};
                    CtlEditGetText(Child(ACT_PLATFORM_NAME_CHILD_EDIT), ACT_PLATFORM_NAME_READ_CHARS, name);
                    FrameNotifyParent(m_frameId, ACT_PLATFORM_PAGE_NOTIFY_SUBMIT, name, nullptr);
                }
                break;
            case ACT_PLATFORM_NAME_CHILD_CANCEL:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    FrameNotifyParent(m_frameId, ACT_PLATFORM_PAGE_NOTIFY_BACK, nullptr, nullptr);
                break;
            default: break;
        }
    }
};

uintptr_t DisplayNameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == ACT_PLATFORM_PAGE_MSG_ENABLE) {
        UiCtlInstanceGet<CDisplayName>(hdr)->Enable(reinterpret_cast<uintptr_t>(data) != 0);
        return 0;
    }
    return UiCtlInstanceProc<CDisplayName>(hdr, data, result);
}

// ---- the dialog --------------------------------------------------------------------------

class CPlatformNative : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    FrameId Page() const { return Child(ACT_PLATFORM_CHILD_STATE); }

    void OnCreate(void*) override {
        const FrameId header = CreateText(m_frameId, ACT_PLATFORM_CHILD_HEADER, TextEncodeId(TEXT_HEADER), u"Header");
        FrameSetTextStyle(header, 8);
        FrameApplyForm(m_frameId, u"ActDlgLoginPlatformNative");
        const ActLoginOps* ops = ActLoginGetOps();
        // The platform is tried first unless the last sign-in was by name. A stored 0 or
        // LOGIN_METHOD_PLATFORM both lead to the ticket; LOGIN_METHOD_NAME leads to the name and
        // password page.
        if (ops->platformLogin() && ops->prefValue(PREF_VALUE_LAST_LOGIN_METHOD) != LOGIN_METHOD_NAME)
            Enter(ACT_PLATFORM_STATE_TICKET);
        else
            Enter(ACT_PLATFORM_STATE_EXISTING);
    }

    // Stops listening, so that no event is sent to a frame that is gone.
    void OnDestroy() override { Register(false); }

    void Register(bool on) { m_events.Listen(m_frameId, on); }

    void Wait() {
        // One wait box at most, since its child code is how OnLoginResult and OnTicket find it to
        // remove it.
        if (!Child(ACT_PLATFORM_CHILD_WAIT))
            FrameCreate(m_frameId, 0, ACT_PLATFORM_CHILD_WAIT, DlgNetCancelProc, nullptr, nullptr);
    }

    // Only the name and password page and the display name page take the page message; the
    // others are plain texts or buttons.
    void EnablePage(bool on) {
        if (m_state == ACT_PLATFORM_STATE_EXISTING || m_state == ACT_PLATFORM_STATE_DISPLAY_NAME)
            FrameSendMsg(Page(), ACT_PLATFORM_PAGE_MSG_ENABLE, ActLoginWord(on), nullptr);
        else
            FrameEnable(Page(), on);
    }

    // Replaces the page and starts what the new state needs. Callers in a page's notification
    // should return soon after it, because the page that called them has been destroyed. States
    // that only show a page leave listening alone; those that send a request switch it on first.
    void Enter(uint32_t state) {
        // The old page goes first, as the new one takes the same child code. Error and wait boxes
        // have codes of their own and survive the change.
        ActLoginDestroy(Page());
        m_state = state;
        FrameShow(Child(ACT_PLATFORM_CHILD_HEADER), state != ACT_PLATFORM_STATE_EXISTING);
        const ActLoginOps* ops = ActLoginGetOps();
        switch (state) {
            case ACT_PLATFORM_STATE_TICKET:
                CreateText(m_frameId, ACT_PLATFORM_CHILD_STATE, GcPlatformGetTypeText(TYPE_SIGNING_IN), u"StateContainer");
                Wait();
                // Listening starts before the ticket is requested, so that an early answer is not
                // lost.
                Register(true);
                ops->platformRequestTicket();
                break;
            case ACT_PLATFORM_STATE_SAVED_CREDENTIAL:
                CreateText(m_frameId, ACT_PLATFORM_CHILD_STATE, TextEncodeId(TEXT_SAVED), u"StateContainer");
                Register(true);
                ops->credRead();
                break;
            case ACT_PLATFORM_STATE_SAVED_LOGIN:
                CreateText(m_frameId, ACT_PLATFORM_CHILD_STATE, TextEncodeId(TEXT_SAVED_LOGIN), u"StateContainer");
                break;
            case ACT_PLATFORM_STATE_TICKET_LOGIN:
                CreateText(m_frameId, ACT_PLATFORM_CHILD_STATE, GcPlatformGetTypeText(TYPE_SIGNING_IN), u"StateContainer");
                Register(true);
                // Set before the request, because OnLoginResult uses it to tell a platform sign-in
                // from one by name.
                m_platformFlag = 1;
                ops->platformPortalLogin(false, nullptr);
                break;
            case ACT_PLATFORM_STATE_CHOOSE_TYPE:
                FrameCreate(m_frameId, 0, ACT_PLATFORM_CHILD_STATE, ChooseTypeProc, ActLoginWord(m_held), u"StateContainer");
                break;
            case ACT_PLATFORM_STATE_EXISTING:
                FrameCreate(m_frameId, 0, ACT_PLATFORM_CHILD_STATE, ExistingProc, nullptr, u"StateContainer");
                break;
            case ACT_PLATFORM_STATE_CREATING:
                CreateText(m_frameId, ACT_PLATFORM_CHILD_STATE, GcPlatformGetTypeText(TYPE_CREATING), u"StateContainer");
                Register(true);
                m_platformFlag = 1;
                // The first argument is true here and false in the ticket sign-in above; the null
                // name means that no display name has been asked for yet.
                ops->platformPortalLogin(true, nullptr);
                break;
            case ACT_PLATFORM_STATE_DISPLAY_NAME:
                FrameCreate(m_frameId, 0, ACT_PLATFORM_CHILD_STATE, DisplayNameProc, nullptr, u"StateContainer");
                break;
            default: FATAL_SWITCH(state);
        }
        // The page is a new frame, so the form is applied again after each change to cover it.
        FrameApplyForm(m_frameId, u"ActDlgLoginPlatformNative");
    }

    // Name and password from the existing-account page, as the login dialog submits them.
    void SubmitExisting(const ActLoginCredentials& given) {
        // The page is disabled while the answer is awaited. A cancelled sign-in or closing the
        // error box enables it again.
        EnablePage(false);
        auto* creds = reinterpret_cast<ActLoginCredentials*>(m_buffer.Data());
        // Copied because the page wipes its own buffer as soon as the notification returns, while
        // the submit call is handed a pointer to these credentials.
        memcpy(creds, &given, sizeof *creds);
        ActLoginSubmitName(m_frameId, ACT_PLATFORM_CHILD_ERROR, ACT_PLATFORM_CHILD_WAIT, creds, &m_events);
    }

    void Done(const uint8_t* reply) {
        // Kept in a member and not on the stack, so the parent may still read it after the
        // notification. The reply pointer inside refers to m_reply and lasts as long as the
        // dialog.
        m_done = ActDlgLoginDone{reply, m_emailStatus, m_platformFlag};
        FrameNotifyParent(m_frameId, ACT_DLG_LOGIN_NOTIFY_DONE, &m_done, nullptr);
    }

    void SetPlatformMethod() {
        ActLoginGetOps()->prefSetValue(PREF_VALUE_LAST_LOGIN_METHOD, LOGIN_METHOD_PLATFORM);
        ActLoginGetOps()->prefSetFlag(PREF_FLAG_PLATFORM_AUTO_LOGIN, 1);
    }

    // Takes the answer to any sign-in the dialog has sent. The first word of the record is the
    // result, 0 for success. Two failures move to another page and the others show an error box. A
    // success is either held for the player's choice or ends the dialog through Done.
    void OnLoginResult(const FrameEventMessageMsg& msg) {
        const ActLoginOps* ops = ActLoginGetOps();
        ActLoginDestroy(Child(ACT_PLATFORM_CHILD_WAIT));
        Register(false);
        // Cleared for every answer; only a ticket sign-in that succeeds without automatic login
        // sets it again below.
        m_held = false;
        uint8_t reply[ACT_LOGIN_REPLY_BYTES];
        ActLoginCopyRecord(msg, reply, sizeof reply);
        uint32_t code;
        // Copied out because the record is a byte array with no promised alignment for a 32-bit
        // read.
        memcpy(&code, reply, sizeof code);
        if (code != 0) {
            m_platformFlag = 0;
            if (code == GC_ERROR_CANCELLED)
                EnablePage(true);
            LogMsgAnsi(LOG_TYPE_DEBUG, "PlatformNative OnAccountLogin err=%u", code);
            // The ticket was good but there is no account for it, so the player chooses between
            // creating one and using an existing one.
            if (m_state == ACT_PLATFORM_STATE_TICKET_LOGIN && code == ACT_PLATFORM_CODE_NO_ACCOUNT) {
                Enter(ACT_PLATFORM_STATE_CHOOSE_TYPE);
                return;
            }
            // This holds only in the creating state. If the same code answers a name sent from the
            // display name page, the error box is shown and the page stays.
            if (m_state == ACT_PLATFORM_STATE_CREATING && code == ACT_PLATFORM_CODE_NEEDS_NAME) {
                Enter(ACT_PLATFORM_STATE_DISPLAY_NAME);
                return;
            }
            if (code == ACT_LOGIN_CODE_RESET)
                ops->resetSession();
            if (code == ACT_LOGIN_CODE_3039) {
                const uint32_t shown = ACT_LOGIN_CODE_3039_SHOWN;
                // Only the copy of the record is changed, so the error box shows the replacement
                // code while the log line above has the original one.
                memcpy(reply, &shown, sizeof shown);
            }
            // An earlier error box would still hold the child code, so it is removed before the
            // new one is made.
            ActLoginDestroy(Child(ACT_PLATFORM_CHILD_ERROR));
            UiErrorShowNetResult(m_frameId, ACT_PLATFORM_CHILD_ERROR, msg.msgId, reply, sizeof reply);
            return;
        }
        // Without automatic login a successful ticket sign-in is not used at once. The record is
        // kept, and OnChooseType either finishes with it or gives it up.
        if (m_state == ACT_PLATFORM_STATE_TICKET_LOGIN && !ops->prefFlag(PREF_FLAG_PLATFORM_AUTO_LOGIN)) {
            memcpy(m_reply, reply, sizeof m_reply);
            // Set before Enter, which hands m_held to the new page to choose the text of its
            // button.
            m_held = true;
            Enter(ACT_PLATFORM_STATE_CHOOSE_TYPE);
            return;
        }
        // The way of signing in is remembered on success only, so a failed try does not change
        // where the next start begins.
        if (m_platformFlag) {
            SetPlatformMethod();
        } else {
            ActLoginRememberName(reply);
        }
        memcpy(m_reply, reply, sizeof m_reply);
        ops->clearDestination();
        Done(m_reply);
    }

    void OnTicket(const FrameEventMessageMsg& msg) {
        ActLoginDestroy(Child(ACT_PLATFORM_CHILD_WAIT));
        Register(false);
        const uint32_t code = ActLoginFirstWord(msg);
        if (code == 0) {
            Enter(ACT_PLATFORM_STATE_TICKET_LOGIN);
            return;
        }
        // The error display takes a record that starts with the code; the other seven words are
        // zero.
        uint32_t record[8] = {code};
        ActLoginDestroy(Child(ACT_PLATFORM_CHILD_ERROR));
        UiErrorShowNetResult(m_frameId, ACT_PLATFORM_CHILD_ERROR, msg.msgId, record, sizeof record);
        // The error box was made before the page change and stays over the name and password page,
        // as Enter removes the page only.
        Enter(ACT_PLATFORM_STATE_EXISTING);
    }

    void OnFrameNet(void* data) override {
        const auto& msg = *static_cast<const FrameEventMessageMsg*>(data);
        if (msg.target != 0)
            return;
        switch (msg.msgId) {
            case GC_EVENT_SIGN_IN: OnLoginResult(msg); break;
            case GC_EVENT_PLATFORM_TICKET: OnTicket(msg); break;
            // Stored for Done, which puts it in the final record. It must arrive before the
            // sign-in result to be included.
            case GC_EVENT_EMAIL_STATUS: m_emailStatus = ActLoginFirstWord(msg); break;
            case GC_EVENT_SECOND_FACTOR:
                FrameNotifyParent(m_frameId, ACT_DLG_LOGIN_NOTIFY_SECOND_FACTOR, ActLoginWord(ActLoginFirstWord(msg)), nullptr);
                break;
            default: break;
        }
    }

    void OnErrorClosed(const FrameNotifyMsg& n) {
        ActLoginDestroy(n.frameId);
        switch (m_state) {
            case ACT_PLATFORM_STATE_TICKET:
            case ACT_PLATFORM_STATE_SAVED_LOGIN: Enter(ACT_PLATFORM_STATE_EXISTING); break;
            case ACT_PLATFORM_STATE_TICKET_LOGIN: Enter(ACT_PLATFORM_STATE_CHOOSE_TYPE); break;
            // Cancel in the error box enters the creating state again and so sends a new request;
            // FRAME_NOTIFY_EX returns to the choice of account.
            case ACT_PLATFORM_STATE_CREATING:
                Enter(n.notifyId == DLG_MSG_NOTIFY_CANCEL ? ACT_PLATFORM_STATE_CREATING : ACT_PLATFORM_STATE_CHOOSE_TYPE);
                break;
            default:
                if (n.notifyId == FRAME_NOTIFY_EX)
                    EnablePage(true);
                break;
        }
    }

    void OnChooseType(uint32_t notifyId) {
        const ActLoginOps* ops = ActLoginGetOps();
        if (notifyId == ACT_PLATFORM_TYPE_NOTIFY_EXISTING) {
            // A held platform sign-in is given up before the name page is shown. The session is
            // reset, and m_platformFlag is cleared so that the coming sign-in is remembered as one
            // by name.
            if (m_held) {
                ops->resetSession();
                m_held = false;
                m_platformFlag = 0;
            }
            Enter(ACT_PLATFORM_STATE_EXISTING);
        } else if (notifyId == ACT_PLATFORM_TYPE_NOTIFY_CREATE) {
            // A new platform account is first asked for without a display name: the
            // platform may supply one; when it cannot (3061) the display name page follows.
            // Going straight to that page would leave the creating state unreachable.
            if (!m_held) {
                Enter(ACT_PLATFORM_STATE_CREATING);
                return;
            }
            // Here the sign-in has already succeeded, so no request is sent. The held record is
            // delivered, and choosing to continue also turns on automatic login, which skips this
            // page next time.
            SetPlatformMethod();
            Done(m_reply);
        }
    }

    void OnPage(const FrameNotifyMsg& n) {
        const ActLoginOps* ops = ActLoginGetOps();
        // Pages share one child code and their notification numbers, so the current state decides
        // what a number means.
        switch (m_state) {
            case ACT_PLATFORM_STATE_CHOOSE_TYPE: OnChooseType(n.notifyId); break;
            case ACT_PLATFORM_STATE_EXISTING:
                if (n.notifyId == ACT_PLATFORM_PAGE_NOTIFY_BACK) {
                    // Clears the remembered method, or a stored LOGIN_METHOD_NAME would bring the
                    // next start back to this page.
                    ops->prefSetValue(PREF_VALUE_LAST_LOGIN_METHOD, 0);
                    Enter(ACT_PLATFORM_STATE_TICKET);
                } else if (n.notifyId == ACT_PLATFORM_PAGE_NOTIFY_SUBMIT) {
                    SubmitExisting(*static_cast<const ActLoginCredentials*>(n.data));
                }
                break;
            case ACT_PLATFORM_STATE_DISPLAY_NAME:
                if (n.notifyId == ACT_PLATFORM_PAGE_NOTIFY_BACK) {
                    Enter(ACT_PLATFORM_STATE_CHOOSE_TYPE);
                } else if (n.notifyId == ACT_PLATFORM_PAGE_NOTIFY_SUBMIT) {
                    EnablePage(false);
                    Register(true);
                    m_platformFlag = 1;
                    // The same request as in the creating state, now with the name. The pointer
                    // refers to the page's stack buffer and is valid during this call only.
                    ops->platformPortalLogin(true, static_cast<const char16_t*>(n.data));
                }
                break;
            default: break;
        }
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        switch (n.childCode) {
            case ACT_PLATFORM_CHILD_STATE: OnPage(n); break;
            case ACT_PLATFORM_CHILD_ERROR:
                if (n.notifyId == FRAME_NOTIFY_EX || n.notifyId == DLG_MSG_NOTIFY_CANCEL)
                    OnErrorClosed(n);
                break;
            case ACT_PLATFORM_CHILD_WAIT:
                if (n.notifyId != DLG_MSG_NOTIFY_CANCEL)
                    break;
                // A ticket request can be dropped on the spot, so the dialog stops listening and
                // moves on by itself. A sign-in has to be cancelled through the network: the box
                // is only disabled, and OnLoginResult removes it when the answer comes.
                if (m_state == ACT_PLATFORM_STATE_TICKET) {
                    ActLoginGetOps()->platformCancelTicket();
                    Register(false);
                    ActLoginDestroy(n.frameId);
                    Enter(ACT_PLATFORM_STATE_EXISTING);
                } else {
                    ActLoginGetOps()->cancel(GC_KIND_SIGN_IN);
                    FrameEnable(n.frameId, 0);
                }
                break;
            default: break;
        }
    }

    uintptr_t OnControl(uint32_t msgId, void* data, void* result) {
        if (msgId == ACT_PLATFORM_MSG_GET_STATE) {
            *static_cast<uint32_t*>(result) = m_state;
        } else if (msgId == ACT_DLG_LOGIN_MSG_GET_CREDENTIALS && m_state == ACT_PLATFORM_STATE_EXISTING) {
            FrameSendMsg(Page(), ACT_DLG_LOGIN_MSG_GET_CREDENTIALS, data, nullptr);
        }
        return 0;
    }

    CSecretBuf m_buffer{sizeof(ActLoginCredentials)};
    uint8_t m_reply[ACT_LOGIN_REPLY_BYTES] = {};
    ActDlgLoginDone m_done{};  // what the last notification 7 pointed at
    uint32_t m_state = 0;
    uint32_t m_emailStatus = 0;
    uint32_t m_platformFlag = 0;
    bool m_held = false;
    CActLoginEvents m_events;
};

// ---- the account link dialog ---------------------------------------------------------------

class CAccountLink : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void*) override {
        const FrameId header = CreateText(m_frameId, ACT_PLATFORM_LINK_CHILD_HEADER, GcPlatformGetTypeText(TYPE_LINK),
                                          u"Header");
        FrameSetTextStyle(header, 8);
        const FrameId icon = FrameCreate(m_frameId, 0, ACT_PLATFORM_LINK_CHILD_ICON, IconBtnProc, nullptr, u"PlatformIcon");
        FrameSendMsg(icon, ACT_PLATFORM_BTN_MSG_SHOW_ICON, nullptr, nullptr);
        // The icon is made from a button, so it is disabled to keep it from being clicked.
        FrameEnable(icon, 0);
        CreateText(m_frameId, ACT_PLATFORM_LINK_CHILD_DESCRIPTION, GcPlatformGetTypeText(TYPE_LINK_DESCRIPTION),
                   u"Description");
        CreateButton(m_frameId, ACT_PLATFORM_LINK_CHILD_LINK, GcPlatformGetTypeText(TYPE_LINK), u"ButtonLink");
        CreateButton(m_frameId, ACT_PLATFORM_LINK_CHILD_DO_NOT_LINK, TextEncodeId(TEXT_DO_NOT_LINK), u"ButtonDoNotLink");
        FrameApplyForm(m_frameId, u"ActDlgPlatformAccountLink");
    }

    void OnDestroy() override { m_events.Listen(m_frameId, false); }

    void Finish(uintptr_t linked) {
        FrameNotifyParent(m_frameId, ACT_PLATFORM_LINK_NOTIFY_DONE, ActLoginWord(linked), nullptr);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        switch (n.childCode) {
            case ACT_PLATFORM_LINK_CHILD_LINK:
                if (n.notifyId != CTL_BTN_NOTIFY_CLICKED)
                    break;
                // Both buttons are disabled before the request, so it cannot be sent twice or
                // refused while the answer is on its way.
                FrameEnable(Child(ACT_PLATFORM_LINK_CHILD_LINK), 0);
                FrameEnable(Child(ACT_PLATFORM_LINK_CHILD_DO_NOT_LINK), 0);
                m_events.Listen(m_frameId, true);
                ActLoginGetOps()->platformLinkAccount();
                break;
            case ACT_PLATFORM_LINK_CHILD_DO_NOT_LINK:
                // The box is made only if none is open, so repeated clicks do not stack questions.
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED && !Child(ACT_PLATFORM_LINK_CHILD_BOX))
                    CreateBox(m_frameId, ACT_PLATFORM_LINK_CHILD_BOX, GcPlatformGetTypeText(TYPE_DO_NOT_LINK),
                              TEXT_DO_NOT_LINK, TEXT_NO, 0);
                break;
            case ACT_PLATFORM_LINK_CHILD_BOX:
                if (n.notifyId == DLG_MSG_NOTIFY_OK)
                    Finish(0);
                break;
            case ACT_PLATFORM_LINK_CHILD_ERROR:
                if (n.notifyId == FRAME_NOTIFY_EX || n.notifyId == DLG_MSG_NOTIFY_CANCEL)
                    Finish(0);
                break;
            default: break;
        }
    }

    void OnFrameNet(void* data) override {
        const auto& msg = *static_cast<const FrameEventMessageMsg*>(data);
        // Other events reach the frame while it listens; only the answer to the link request with
        // target 0 counts.
        if (msg.target != 0 || msg.msgId != GC_EVENT_PLATFORM_LINK_PROMPT)
            return;
        const uint32_t code = ActLoginFirstWord(msg);
        if (code == 0) {
            ActLoginGetOps()->clearDestination();
            Finish(1);
            return;
        }
        uint32_t record[8] = {code};
        UiErrorShowNetResult(m_frameId, ACT_PLATFORM_LINK_CHILD_ERROR, msg.msgId, record, sizeof record);
    }

    CActLoginEvents m_events;
};

}  // namespace

uintptr_t ActDlgLoginPlatformNativeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // These two messages are answered by the dialog itself and need an existing instance; the rest
    // go through the usual instance handling.
    if (hdr->msgId == ACT_PLATFORM_MSG_GET_STATE || hdr->msgId == ACT_DLG_LOGIN_MSG_GET_CREDENTIALS)
        return UiCtlInstanceGet<CPlatformNative>(hdr)->OnControl(hdr->msgId, data, result);
    return UiCtlInstanceProc<CPlatformNative>(hdr, data, result);
}

uintptr_t ActDlgPlatformAccountLinkProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CAccountLink>(hdr, data, result);
}

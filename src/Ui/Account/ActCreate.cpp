/*
 * Runs the account creation screen and the account edit screen, plus the e-mail and password page
 * the first one embeds. Both screens are state machines over a constant table of children: a
 * child's notification changes the state or its next link, and Reshow then creates, shows, hides
 * and enables children to match. For a network request the page is disabled, a wait dialog goes up
 * and the operation starts through ActLoginGetOps(). The answer returns as a network event in
 * OnFrameNet, which removes the dialog and shows the outcome.
 */
#include "Ui/Account/ActCreate.h"

#include <cstring>
#include <iterator>

#include "Base/Crypt/SecretBuf.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Net/Cli/GcApi.h"
#include "Net/GameLib/GmName.h"
#include "Ui/Controls/DlgNetCancel.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Login/ActCtlLogin.h"
#include "Ui/Login/ActLoginInt.h"
#include "Ui/Login/ActLoginOps.h"
#include "Ui/Services/UiInterfaceState.h"
#include "Ui/UiError.h"

namespace {

// Row flags read by Reshow: take the focus when shown, show only if there is also a previous
// state, and enable only while the state has a next link.
constexpr uint32_t FLAG_FOCUS = 1, FLAG_SHOW_WITH_PREV = 2, FLAG_ENABLE_WITH_NEXT = 4;
constexpr uint32_t ALL_STATES = 0xFFFFFFFFu;
constexpr float FADE_SECONDS = 0.25f;
// The longest texts the edit fields accept. Local buffers that receive them are mostly one
// character larger and zeroed first, so a full field still ends in a null.
constexpr uint32_t NAME_CHARS = 64, PASSWORD_CHARS = 101;

// States double as bit positions in a 32-bit mask, so a state number must stay below 32; a larger
// shift is undefined.
constexpr uint32_t Bit(uint32_t state) {
    return 1u << state;
}
// Both ends are included: Range(17, 20) sets bits 17 to 20 and gives 0x1E0000. If from is above
// to, the loop does not run and the mask is 0.
constexpr uint32_t Range(uint32_t from, uint32_t to) {
    uint32_t mask = 0;
    for (uint32_t s = from; s <= to; ++s)
        mask |= Bit(s);
    return mask;
}

// One child of a page screen. Adding a control to a page means adding a row; Reshow does the
// creating and showing.
struct PageRow {
    // Identifies the child under its parent, both for Child() and in notifications, so it must be
    // unique within the screen, including the dialogs created outside the table.
    int32_t code;
    const char16_t* name;
    FrameProc proc;
    uint32_t text;  // TEXT_ID_NONE: none
    uint32_t styles;
    // Bit s set means the row belongs to state s.
    uint32_t stateMask;
    int32_t depth;
    uint32_t flags;
};

// A border frame transparent to the mouse.
uintptr_t BorderProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_HIT_TEST) {
        *static_cast<const FrameHitTestMsg*>(data)->result = 0;
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// A rule's status: passed or not, drawn as a coloured square.
class CStatusImage : public CUiCtlInstance {
public:
    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (paint.layerMask & 1)
            FrameAddContentColor(m_frameId, paint.inner,
                                 m_image == ACT_STATUS_IMAGE_PASSED ? 0xFF50DC50u : 0xFFC83232u, 0, 0, nullptr);
    }
    // Starts as failed, so a rule reads as not met until the first evaluation says otherwise.
    uint32_t m_image = ACT_STATUS_IMAGE_FAILED;
};
constexpr uint32_t STATUS_IMAGE_MSG_SET = 85;

// Answers the two status messages directly and passes the rest to the instance. Reading writes the
// status through result, while setting carries the value in the data pointer itself, which must
// not be dereferenced.
uintptr_t StatusImageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == ACT_STATUS_IMAGE_MSG_GET) {
        *static_cast<uint32_t*>(result) = UiCtlInstanceGet<CStatusImage>(hdr)->m_image;
        return 0;
    }
    if (hdr->msgId == STATUS_IMAGE_MSG_SET) {
        UiCtlInstanceGet<CStatusImage>(hdr)->m_image = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
        // OnPaint draws in layer bit 1, so that layer has to be invalidated for the new colour to
        // appear.
        FrameInvalidateLayers(hdr->frameId, 1);
        return 0;
    }
    return UiCtlInstanceProc<CStatusImage>(hdr, data, result);
}

// True if the focus is on the frame itself or on a descendant, such as an edit field inside the
// e-mail page. With no focus at all it is false.
bool FocusWithin(FrameId frameId) {
    const FrameId focus = FrameGetFocus();
    return focus && (focus == frameId || FrameIsAncestor(frameId, focus));
}

// ---- the page machine --------------------------------------------------------------------

class CPageScreen : public CUiCtlInstance {
public:
    // The row table is kept by pointer, not copied, so it must outlive the screen; the tables here
    // are constants with static storage. The states mask defines which states m_state accepts.
    CPageScreen(const PageRow* rows, uint32_t rowCount, uint32_t states, int32_t titleCode)
        : m_rows(rows), m_rowCount(rowCount), m_state(states), m_titleCode(titleCode) {}

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    virtual uint32_t Title(int32_t state) const = 0;
    virtual const char16_t* Form(int32_t state) const = 0;

    // Starts or stops delivery of login events to OnFrameNet. The creation screen listens for its
    // whole life, the edit screen only while a reset request is out.
    void Register(bool on) { m_events.Listen(m_frameId, on); }

    // Enters a state directly and is used for the first page. Later moves change m_state through
    // Forward, Back or Replace and then call Reshow themselves.
    void Show(int32_t state) {
        ASSERTMSG(m_state.ValidateState(state), "m_state.ValidateState(state)");
        m_state.Set(state);
        Reshow();
    }

    // Brings the children in line with m_state. It can be called after any change of state or next
    // link, since existing children are reused and the whole table is walked each time.
    void Reshow() {
        const int32_t state = m_state.GetCurrentState();
        const bool hasPrev = m_state.GetPrevState() != UiInterfaceState::NONE;
        const bool hasNext = m_state.GetNextState() != UiInterfaceState::NONE;
        for (uint32_t i = 0; i < m_rowCount; ++i) {
            const PageRow& row = m_rows[i];
            bool shown = (row.stateMask & Bit(static_cast<uint32_t>(state))) != 0;
            // The flag narrows the state mask; it cannot show a row whose mask leaves the current
            // state out.
            if (row.flags & FLAG_SHOW_WITH_PREV)
                shown = shown && hasPrev;
            FrameId child = Child(row.code);
            if (!shown) {
                // A child is hidden rather than destroyed, so text typed on a page is still there
                // when the user comes back to it.
                if (child)
                    FrameShow(child, 0);
                continue;
            }
            // Children are created the first time a state needs them, so a page that is not
            // reached costs nothing. Until then Child() yields no frame, which the other methods
            // check for.
            if (!child) {
                child = FrameCreate(m_frameId, row.styles, row.code, row.proc,
                                    row.text < TEXT_ID_NONE ? const_cast<char16_t*>(TextEncodeId(row.text)) : nullptr,
                                    row.name);
                FrameSetDepth(child, row.depth);
            }
            FrameShow(child, 1);
            // While a request runs, m_busy keeps these buttons disabled even if a next link
            // exists, so a Reshow in the middle cannot allow a second request.
            if (row.flags & FLAG_ENABLE_WITH_NEXT)
                FrameEnable(child, hasNext && !m_busy);
            // Reshow also runs after each keystroke in the e-mail page, through its valid or
            // invalid notification. Without this test the focus would be set on the page again
            // while the user types in one of its fields.
            if ((row.flags & FLAG_FOCUS) && !FocusWithin(child))
                FrameSetFocus(child);
        }
        if (const FrameId title = Child(m_titleCode))
            CtlTextSetCodedText(title, TextEncodeId(Title(state)));
        // Applied after the loop, when the frames this state needs have been created.
        FrameApplyForm(m_frameId, Form(state));
    }

    // Every child of the table, enabled or not (those led by the next link follow it).
    void EnableAll(bool on) {
        // Set before Reshow below, which reads it to decide on the buttons that depend on the next
        // link. Dialogs are not in the table, so the wait dialog stays usable while the page is
        // disabled.
        m_busy = !on;
        for (uint32_t i = 0; i < m_rowCount; ++i) {
            if (const FrameId child = Child(m_rows[i].code))
                FrameEnable(child, on);
        }
        // The loop has just enabled every existing child, including buttons whose state has no
        // next link; Reshow disables those again.
        if (on)
            Reshow();
    }

    // Fades the screen out and tells the parent it is done. It does not destroy the frame here.
    void Finish() {
        FrameFadeOpacity(m_frameId, 1, 0, FADE_SECONDS, 1);
        FrameNotifyParent(m_frameId, ACT_SCREEN_NOTIFY_DONE, nullptr, nullptr);
    }

    // Ends event delivery even if the screen goes away while a request is still out.
    void OnDestroy() override { Register(false); }

    // Writes two values, the current state and then the next link, so result must point to room
    // for two int32_t.
    uintptr_t OnGetState(void* result) const {
        auto* out = static_cast<int32_t*>(result);
        out[0] = m_state.GetCurrentState();
        out[1] = m_state.GetNextState();
        return 0;
    }

    const PageRow* m_rows;
    uint32_t m_rowCount;
    UiInterfaceState m_state;
    int32_t m_titleCode;
    CActLoginEvents m_events;
    // True from EnableAll(false) until EnableAll(true), that is, while a request or its dialog
    // holds the page.
    bool m_busy = false;
};

// ---- account creation --------------------------------------------------------------------

constexpr uint32_t TEXT_CREATE = 447, TEXT_CANCEL = 24, TEXT_NEXT = 31;

// The page that chooses what to create: one choice, a new account.
class CCreateLogin : public CUiCtlInstance {
public:
    void OnCreate(void*) override {
        const FrameId header = FrameCreate(m_frameId, 0, 6, CtlTextProc, const_cast<char16_t*>(TextEncodeId(160)),
                                           u"Header");
        FrameSetTextStyle(header, 8);
        FrameCreate(m_frameId, 0, 4, CtlImgProc, nullptr, u"ImgBanner");
        FrameCreate(m_frameId, 0, 1, BorderProc, nullptr, u"BorderCreate");
        FrameCreate(m_frameId, CTL_BTN_STYLE_RADIO, 3, UiCtlBtnProc, const_cast<char16_t*>(TextEncodeId(162)),
                    u"BtnCreate");
        FrameApplyForm(m_frameId, u"ActCreate-CreateLogin");
    }
    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        // A radio button can report a click, a check or both. Each sends the same notification 9
        // with the value 1, and the parent just sets the same next link again, so repeats do no
        // harm.
        if (n.childCode == 3 && (n.notifyId == CTL_BTN_NOTIFY_CLICKED || n.notifyId == CTL_BTN_NOTIFY_CHECKED))
            FrameNotifyParent(m_frameId, 9, ActLoginWord(1), nullptr);
    }
};

uintptr_t CreateLoginProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CCreateLogin>(hdr, data, result);
}

// State 1 is the choice page and state 2 the e-mail page. BtnCancel and BtnPrev carry the same
// label but differ in effect: the first ends the screen, the second returns to the choice.
constexpr PageRow kCreateRows[] = {
    {ACT_CREATE_CHILD_BOTTOM_BAR, u"BottomBar", ActLoginBottomBarProc, TEXT_ID_NONE, 0, ALL_STATES, -1, 0},
    {ACT_CREATE_CHILD_EMAIL, u"Email", ActCrEmailProc, TEXT_ID_NONE, 0, Bit(2), 0, FLAG_FOCUS},
    {ACT_CREATE_CHILD_CANCEL, u"BtnCancel", UiCtlBtnProc, TEXT_CANCEL, 0, Bit(1), 0, 0},
    {ACT_CREATE_CHILD_CREATE, u"BtnCreate", UiCtlBtnProc, TEXT_CREATE, 0, Bit(2), 0, FLAG_ENABLE_WITH_NEXT},
    {ACT_CREATE_CHILD_LOGIN, u"Login", CreateLoginProc, TEXT_ID_NONE, 0, Bit(1), 0, 0},
    {ACT_CREATE_CHILD_NEXT, u"BtnNext", UiCtlBtnProc, TEXT_NEXT, 0, Bit(1), 0, FLAG_ENABLE_WITH_NEXT},
    {ACT_CREATE_CHILD_PREV, u"BtnPrev", UiCtlBtnProc, TEXT_CANCEL, 0, Bit(2), 0, 0},
    {ACT_CREATE_CHILD_TITLE, u"TopBarText", CtlTextProc, TEXT_ID_NONE, 0, ALL_STATES, 0, 0},
};
// The e-mail page's link while its rules pass.
constexpr int32_t CREATE_STATE_READY = 3;

class CCreate : public CPageScreen {
public:
    CCreate() : CPageScreen(kCreateRows, std::size(kCreateRows), ACT_CREATE_STATES, ACT_CREATE_CHILD_TITLE) {}

    uint32_t Title(int32_t state) const override { return state == ACT_CREATE_STATE_EMAIL ? 76 : 78; }
    const char16_t* Form(int32_t) const override { return u"ActCreate-Base"; }

    void OnCreate(void* data) override {
        Register(true);
        FrameRegisterBroadcast(m_frameId, FRAME_MSG_FONT_SET_CHANGED);
        const auto* territory = *static_cast<const int32_t* const*>(data);
        m_territory = territory && *territory != -1 ? *territory : 0;
        Show(ACT_CREATE_STATE_CHOOSE);
    }

    // Sends the creation request with what the e-mail page holds. It is reached through the Create
    // button, which Reshow enables only while the page has reported its rules as passed.
    void Create() {
        EnableAll(false);
        FrameCreate(m_frameId, 0, ACT_CREATE_CHILD_WAIT, DlgNetCancelProc, nullptr, nullptr);
        // Set before the request starts, so that its answer cannot arrive while OnFrameNet would
        // still ignore it.
        m_pending = true;
        // The credentials are written straight into the secret buffer, so this method makes no
        // other copy of the password.
        auto* creds = reinterpret_cast<ActLoginCredentials*>(m_buffer.Data());
        FrameSendMsg(Child(ACT_CREATE_CHILD_EMAIL), ACT_CR_EMAIL_MSG_GET, creds, nullptr);
        ActLoginGetOps()->createAccount(creds->name, creds->password);
        // The buffer is wiped as soon as the call returns, so createAccount must not rely on these
        // two pointers afterwards.
        SecretWipe(m_buffer.Data(), m_buffer.Bytes());
    }

    void End() {
        Finish();
        ActLoginGetOps()->resetSession();
    }

    // Drives the pages. Picking the choice sets the next link to the e-mail page, which enables
    // Next; Next moves there; the page's valid notification sets the link to CREATE_STATE_READY,
    // which enables Create. An invalid notification removes the link and disables the button
    // again.
    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        const bool clicked = n.notifyId == CTL_BTN_NOTIFY_CLICKED;
        switch (n.childCode) {
            case ACT_CREATE_CHILD_LOGIN:
                if (n.notifyId == 9 && reinterpret_cast<uintptr_t>(n.data) == 1) {
                    m_state.SetNext(ACT_CREATE_STATE_EMAIL);
                    Reshow();
                }
                break;
            case ACT_CREATE_CHILD_NEXT:
                if (clicked) {
                    m_state.Forward();
                    Reshow();
                }
                break;
            case ACT_CREATE_CHILD_PREV:
                if (clicked) {
                    m_state.Back();
                    Reshow();
                }
                break;
            case ACT_CREATE_CHILD_EMAIL:
                if (n.notifyId == ACT_CR_EMAIL_NOTIFY_VALID || n.notifyId == ACT_CR_EMAIL_NOTIFY_INVALID) {
                    // This link serves only to enable the Create button. No handler moves forward
                    // from the e-mail page, because a click on Create sends the request instead.
                    if (n.notifyId == ACT_CR_EMAIL_NOTIFY_VALID)
                        m_state.SetNext(CREATE_STATE_READY);
                    else
                        m_state.SetNext(UiInterfaceState::NONE);
                    Reshow();
                }
                break;
            case ACT_CREATE_CHILD_CREATE:
                if (clicked)
                    Create();
                break;
            case ACT_CREATE_CHILD_CANCEL:
                if (clicked)
                    End();
                break;
            case ACT_CREATE_CHILD_WAIT:
                // This only asks for the request to be cancelled. The page stays disabled and
                // m_pending stays set until the answer arrives in OnFrameNet.
                if (n.notifyId == DLG_MSG_NOTIFY_CANCEL)
                    ActLoginGetOps()->cancel(0);
                break;
            case ACT_CREATE_CHILD_ERROR:
                // The page was left disabled under the error dialog; closing it lets the user
                // correct the input and try again.
                if (n.notifyId == FRAME_NOTIFY_EX)
                    EnableAll(true);
                break;
            case ACT_CREATE_CHILD_NOTICE:
                if (n.notifyId == FRAME_NOTIFY_EX)
                    End();
                break;
            default: break;
        }
    }

    // Ends a creation request: zero shows a notice whose closing ends the screen, a cancelled
    // request quietly enables the page again, and any other code opens an error dialog whose
    // closing does the same.
    void OnFrameNet(void* data) override {
        const auto& msg = *static_cast<const FrameEventMessageMsg*>(data);
        // Only the answer to this screen's own request counts.
        if (msg.target != 0 || msg.msgId != GC_EVENT_ACCOUNT_CREATED || !m_pending)
            return;
        // Cleared first, so a second event of this kind is ignored until Create runs again.
        m_pending = false;
        ActLoginDestroy(Child(ACT_CREATE_CHILD_WAIT));
        const uint32_t code = ActLoginFirstWord(msg);
        if (code == 0) {
            // The typed password is not kept once the account exists.
            const FrameId page = Child(ACT_CREATE_CHILD_EMAIL);
            // Hidden pages keep their text, so both password fields have to be emptied explicitly.
            CtlEditSetText(FrameGetChild(page, ACT_CR_EMAIL_CHILD_PASSWORD), u"");
            CtlEditSetText(FrameGetChild(page, ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY), u"");
            UiErrorCreateDialog(m_frameId, ACT_CREATE_CHILD_NOTICE, TextEncodeId(298), false, false);
        } else if (code == GC_ERROR_CANCELLED) {
            EnableAll(true);
        } else {
            uint8_t record[32];
            ActLoginCopyRecord(msg, record, sizeof record);
            UiErrorShowNetResult(m_frameId, ACT_CREATE_CHILD_ERROR, msg.msgId, record, sizeof record);
        }
    }

    // Holds one set of credentials, filled and wiped within Create().
    CSecretBuf m_buffer{sizeof(ActLoginCredentials)};
    int32_t m_territory = 0;
    bool m_pending = false;  // a creation request awaits its answer
};

// ---- the e-mail and password page ----------------------------------------------------------

struct TextRow {
    int32_t code;
    const char16_t* name;
    uint32_t text;
    uint32_t style;  // 0: default
};
// The labels 3, 5, 7 and 9 each have to be one below the code of the field they describe, because
// OnLayout finds a label as the field's code minus 1. Codes 0 to 2 are the explanations placed
// below the fields.
constexpr TextRow kEmailTexts[] = {
    {0, u"EmailExplain", 31429, 0}, {1, u"EmailPolicyText", 54, 8},  {2, u"EmailAgeText", 79267, 8},
    {3, u"EmailText", 55, 0},       {5, u"EmailVerifyText", 56, 0},  {7, u"PasswordText", 172, 0},
    {9, u"PasswordVerifyText", 57, 0},
};
struct EditRow {
    int32_t code;
    const char16_t* name;
    uint32_t styles;
    uint32_t chars;
};
// The order matters: index i here, in kRules, in the rule texts of OnCreate and in pass[] of
// Evaluate all refer to the same field.
constexpr EditRow kEmailEdits[] = {
    {ACT_CR_EMAIL_CHILD_EMAIL, u"EmailEdit", 0, NAME_CHARS},
    {ACT_CR_EMAIL_CHILD_EMAIL_VERIFY, u"EmailVerifyEdit", 0, NAME_CHARS},
    {ACT_CR_EMAIL_CHILD_PASSWORD, u"PasswordEdit", CTL_EDIT_STYLE_PASSWORD, PASSWORD_CHARS},
    {ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY, u"PasswordVerifyEdit", CTL_EDIT_STYLE_PASSWORD, PASSWORD_CHARS},
};
struct RuleRow {
    const char16_t* imageName;
    const char16_t* textName;
    // The field that receives the focus when the rule's text is activated.
    int32_t focus;
};
constexpr RuleRow kRules[ACT_CR_EMAIL_RULES] = {
    {u"ErrorEmailImg", u"ErrorEmail", ACT_CR_EMAIL_CHILD_EMAIL},
    {u"ErrorEmailVerifyImg", u"ErrorEmailVerify", ACT_CR_EMAIL_CHILD_EMAIL_VERIFY},
    {u"ErrorPasswordImg", u"ErrorPassword", ACT_CR_EMAIL_CHILD_PASSWORD},
    {u"ErrorPasswordVerifyImg", u"ErrorPasswordVerify", ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY},
};
constexpr uint32_t RULE_TEXT_STYLE = 0x2000;

class CCrEmail : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void*) override {
        for (const TextRow& row : kEmailTexts) {
            const FrameId text = FrameCreate(m_frameId, 0, row.code, CtlTextProc,
                                             const_cast<char16_t*>(TextEncodeId(row.text)), row.name);
            if (row.style)
                FrameSetTextStyle(text, row.style);
        }
        for (const EditRow& row : kEmailEdits) {
            const FrameId edit = FrameCreate(m_frameId, row.styles, row.code, UiCtlEditProc, nullptr, row.name);
            CtlEditSetMaxChars(edit, row.chars);
        }
        FrameCreate(m_frameId, 0, 11, BorderProc, nullptr, u"Border");
        // In the order of kRules. The third text takes the minimum password length as a parameter,
        // so it follows the constant that Evaluate tests.
        const char16_t* texts[ACT_CR_EMAIL_RULES] = {
            TextEncodeId(52), TextEncodeId(129),
            TextEncode(297, TEXT_PARAM_NUM1, ACT_CR_EMAIL_PASSWORD_MIN, TEXT_PARAM_END), TextEncodeId(53)};
        for (uint32_t i = 0; i < ACT_CR_EMAIL_RULES; ++i) {
            const auto index = static_cast<int32_t>(i);
            FrameCreate(m_frameId, 0, ACT_CR_EMAIL_CHILD_IMAGE + index, StatusImageProc, nullptr, kRules[i].imageName);
            FrameCreate(m_frameId, RULE_TEXT_STYLE, ACT_CR_EMAIL_CHILD_RULE + index, CtlTextProc,
                        const_cast<char16_t*>(texts[i]), kRules[i].textName);
        }
        FrameApplyForm(m_frameId, u"ActCrEmail");
    }

    // The rules in row order; true when all pass.
    bool Evaluate() {
        char16_t email[NAME_CHARS + 1] = {}, verify[NAME_CHARS + 1] = {};
        CtlEditGetText(Child(ACT_CR_EMAIL_CHILD_EMAIL), NAME_CHARS, email);
        CtlEditGetText(Child(ACT_CR_EMAIL_CHILD_EMAIL_VERIFY), NAME_CHARS + 1, verify);
        // One secret buffer for both passwords: two strings of 101 + 1 characters at 2 bytes each,
        // 408 bytes in all. The second string starts at character 102.
        CSecretBuf buffer(2 * (PASSWORD_CHARS + 1) * sizeof(char16_t));
        auto* password = reinterpret_cast<char16_t*>(buffer.Data());
        char16_t* passwordVerify = password + PASSWORD_CHARS + 1;
        CtlEditGetText(Child(ACT_CR_EMAIL_CHILD_PASSWORD), PASSWORD_CHARS, password);
        CtlEditGetText(Child(ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY), PASSWORD_CHARS + 1, passwordVerify);
        char16_t checked[NAME_CHARS];
        bool pass[ACT_CR_EMAIL_RULES];
        pass[0] = GmNameValidateEmail(checked, email, NAME_CHARS, 0) == GM_NAME_OK;
        // A repeat counts only if the first entry passes its own rule. Two empty address fields
        // are equal, yet must not show as a match. The comparison uses the text as typed.
        pass[1] = pass[0] && StrCmp(email, verify, UINT32_MAX) == 0;
        pass[2] = StrLen(password) >= ACT_CR_EMAIL_PASSWORD_MIN;
        // As with the address, two equal passwords that are too short fail both rules.
        pass[3] = pass[2] && StrCmp(password, passwordVerify, UINT32_MAX) == 0;
        bool all = true;
        // Runs over all the rules without stopping at the first failure, so that each status
        // square is brought up to date.
        for (uint32_t i = 0; i < ACT_CR_EMAIL_RULES; ++i) {
            FrameSendMsg(Child(ACT_CR_EMAIL_CHILD_IMAGE + static_cast<int32_t>(i)), STATUS_IMAGE_MSG_SET,
                         ActLoginWord(pass[i] ? ACT_STATUS_IMAGE_PASSED : ACT_STATUS_IMAGE_FAILED), nullptr);
            all = all && pass[i];
        }
        return all;
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        // Rule texts have consecutive codes, so the code minus ACT_CR_EMAIL_CHILD_RULE is the
        // index into kRules. The range test keeps that index within the table.
        if (n.childCode >= ACT_CR_EMAIL_CHILD_RULE &&
            n.childCode < ACT_CR_EMAIL_CHILD_RULE + static_cast<int32_t>(ACT_CR_EMAIL_RULES)) {
            if (n.notifyId == 5)
                FrameSetFocus(Child(kRules[n.childCode - ACT_CR_EMAIL_CHILD_RULE].focus));
            return;
        }
        for (const EditRow& row : kEmailEdits) {
            if (n.childCode == row.code && n.notifyId == CTL_EDIT_NOTIFY_CHANGED) {
                // Sent on each change even if the result is the same as before; the parent only
                // sets its next link from it.
                FrameNotifyParent(m_frameId, Evaluate() ? ACT_CR_EMAIL_NOTIFY_VALID : ACT_CR_EMAIL_NOTIFY_INVALID,
                                  nullptr, nullptr);
                return;
            }
        }
    }

    // One row per field: its label, the field, the rule's status and text; the
    // explanations below.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        // Vertical positions grow upwards, so rows start at the full height and go down. With
        // width 1000, height 400 and font height 16, a line is 24, the fields span 300 to 620 and
        // the status starts at 624. The first row covers 376 to 400.
        const float w = layout.width, line = FrameGetFontHeight(m_frameId) + 8;
        const float labelEnd = w * 0.3f, editEnd = w * 0.62f, statusStart = editEnd + 4;
        float top = layout.height;
        for (uint32_t i = 0; i < ACT_CR_EMAIL_RULES; ++i) {
            const auto index = static_cast<int32_t>(i);
            const float bottom = top - line;
            ActLoginPlace(Child(kEmailEdits[i].code - 1), 0, bottom, labelEnd, top);
            ActLoginPlace(Child(kEmailEdits[i].code), labelEnd, bottom + 2, editEnd, top - 2);
            ActLoginPlace(Child(ACT_CR_EMAIL_CHILD_IMAGE + index), statusStart, bottom + 4, statusStart + line - 8,
                          top - 4);
            ActLoginPlace(Child(ACT_CR_EMAIL_CHILD_RULE + index), statusStart + line - 4, bottom, w, top);
            // Rows are 4 units apart. In the example above, each takes 28, so top is 288 after
            // four rows.
            top = bottom - 4;
        }
        // The border spans from the bottom of the last row's gap to the full height, 288 to 400 in
        // the example, and the explanations follow below it, one line each.
        ActLoginPlace(Child(11), 0, top, w, layout.height);
        for (int32_t code = 0; code <= 2; ++code) {
            ActLoginPlace(Child(code), 0, top - line, w, top);
            top -= line;
        }
    }

    // Copies the first address and the first password; the repeats matter only to Evaluate. Both
    // arrays in creds must have room for the counts passed here.
    void Get(ActLoginCredentials* creds) {
        CtlEditGetText(Child(ACT_CR_EMAIL_CHILD_EMAIL), NAME_CHARS, creds->name);
        CtlEditGetText(Child(ACT_CR_EMAIL_CHILD_PASSWORD), PASSWORD_CHARS, creds->password);
    }
};

// ---- account edit ------------------------------------------------------------------------

constexpr uint32_t URL_ACCOUNT_PAGES = 17;

// The password reset page: its title and an address field; raises 7 while the address
// is well formed, 8 otherwise, and answers 84 with the address.
class CPasswordReset : public CUiCtlInstance {
public:
    void OnCreate(void*) override {
        FrameCreate(m_frameId, 0, 0, CtlTextProc, const_cast<char16_t*>(TextEncodeId(97913)), u"Title");
        const FrameId edit = FrameCreate(m_frameId, 0, ACT_EDIT_RESET_CHILD_EDIT, UiCtlEditProc, nullptr, u"EmailEdit");
        CtlEditSetMaxChars(edit, NAME_CHARS);
        FrameApplyForm(m_frameId, u"ActEditWeb");
    }
    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode != ACT_EDIT_RESET_CHILD_EDIT || n.notifyId != CTL_EDIT_NOTIFY_CHANGED)
            return;
        char16_t email[NAME_CHARS + 1] = {}, checked[NAME_CHARS];
        // The notification carries the edit field's own frame, so no lookup by code is needed.
        CtlEditGetText(n.frameId, NAME_CHARS, email);
        const bool valid = GmNameValidateEmail(checked, email, NAME_CHARS, 0) == GM_NAME_OK;
        FrameNotifyParent(m_frameId, valid ? 7 : 8, nullptr, nullptr);
    }
};

uintptr_t PasswordResetProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // The address is written to data, not result, so the sender must supply a buffer of at least
    // NAME_CHARS characters; Reset() passes one more, zeroed.
    if (hdr->msgId == 84) {
        CtlEditGetText(FrameGetChild(hdr->frameId, ACT_EDIT_RESET_CHILD_EDIT), NAME_CHARS, static_cast<char16_t*>(data));
        return 0;
    }
    return UiCtlInstanceProc<CPasswordReset>(hdr, data, result);
}

// The states that offer the password and address buttons: 15, 17 to 20 and 22, which gives
// 0x5E8000. State 21 is left out, so that page has no type to choose.
constexpr uint32_t TYPE_STATES = Bit(15) | Range(17, 20) | Bit(22);
// States 13 and 14 are the password reset, 15 to 22 the choice of what to change. BtnReset has the
// same text as BtnNext but belongs to state 13 alone, where a click sends a request instead of
// moving on.
constexpr PageRow kEditRows[] = {
    {ACT_EDIT_CHILD_BOTTOM_BAR, u"BottomBar", ActLoginBottomBarProc, TEXT_ID_NONE, 0, ALL_STATES, -1, 0},
    {ACT_EDIT_CHILD_CANCEL, u"BtnCancel", UiCtlBtnProc, TEXT_CANCEL, 0, Range(13, 22), 0, 0},
    {ACT_EDIT_CHILD_NEXT, u"BtnNext", UiCtlBtnProc, TEXT_NEXT, 0, Bit(14) | Bit(15) | Range(17, 22), 0,
     FLAG_ENABLE_WITH_NEXT},
    {ACT_EDIT_CHILD_PREV, u"BtnPrev", UiCtlBtnProc, TEXT_CANCEL, 0, 0, 0, FLAG_SHOW_WITH_PREV},
    {ACT_EDIT_CHILD_RESET, u"BtnReset", UiCtlBtnProc, 31, 0, Bit(13), 0, FLAG_ENABLE_WITH_NEXT},
    {ACT_EDIT_CHILD_TITLE, u"TopBarText", CtlTextProc, TEXT_ID_NONE, 0, ALL_STATES, 0, 0},
    {ACT_EDIT_CHILD_PASSWORD_RESET, u"PasswordReset", PasswordResetProc, TEXT_ID_NONE, 0, Bit(13) | Bit(14), 0,
     FLAG_FOCUS},
    {ACT_EDIT_CHILD_TYPE_TEXT, u"TypeExplainText", CtlTextProc, 136, 0, Bit(15) | Range(17, 22), 0, 0},
    {ACT_EDIT_CHILD_TYPE_ACCOUNT_NAME, u"TypeAccountNameBtn", UiCtlBtnProc, 137, CTL_BTN_STYLE_RADIO,
     Bit(15) | Bit(17), 0, 0},
    {ACT_EDIT_CHILD_TYPE_PASSWORD, u"TypePasswordBtn", UiCtlBtnProc, 140, CTL_BTN_STYLE_RADIO, TYPE_STATES, 0, 0},
    {ACT_EDIT_CHILD_TYPE_ADDRESS, u"TypeAddressBtn", UiCtlBtnProc, 138, CTL_BTN_STYLE_RADIO, TYPE_STATES, 0, 0},
    {ACT_EDIT_CHILD_BORDER, u"Border", BorderProc, TEXT_ID_NONE, 0, Range(15, 22), 0, 0},
    {ACT_EDIT_CHILD_EXPLAIN, u"TypeExplainText2", CtlTextMlProc, 41047, 0, Bit(15) | Range(17, 22), 0, 0},
};

class CEdit : public CPageScreen {
public:
    CEdit() : CPageScreen(kEditRows, std::size(kEditRows), ACT_EDIT_STATES, ACT_EDIT_CHILD_TITLE) {}

    uint32_t Title(int32_t state) const override {
        switch (state) {
            case 13:
            case 14: return 339;
            case 18: return 151;
            case 19: return 150;
            case 20: return 152;
            case 22: return 153;
            default: return 149;
        }
    }
    const char16_t* Form(int32_t state) const override {
        switch (state) {
            case 15:
            case 17: return u"ActEdit-TypeDefault";
            case 18:
            case 19:
            case 20: return u"ActEdit-TypeLimited";
            case 21: return u"ActEdit-TypePlatformNative";
            case 22: return u"ActEdit-TypeLinked";
            default: return u"ActEdit-Base";
        }
    }

    // Picks the first page. A reset request wins over everything, then login provider 2, and only
    // then the account type. For example, type 8 under another provider gives 22, which has title
    // 153 and the linked form; an unlisted type gives 15.
    static int32_t EntryState(bool reset) {
        if (reset)
            return 13;
        const ActLoginOps* ops = ActLoginGetOps();
        if (ops->loginProvider() == 2)
            return 21;
        switch (ops->accountType()) {
            case 4:
            case 13: return 19;
            case 8: return 22;
            case 9: return 18;
            case 10:
            case 12: return 17;
            default: return 15;
        }
    }

    void OnCreate(void*) override { Show(EntryState(FrameTestStyles(m_frameId, ACT_EDIT_STYLE_RESET))); }

    // Turns a type button into a next link that depends on the page: in state 20 the password
    // button gives 9 and the address button 8. Each result lies between 2 and 11, the range the
    // Next button tests for, so a new link must stay within it.
    int32_t TypeLink(int32_t button) const {
        const int32_t state = m_state.GetCurrentState();
        if (button == ACT_EDIT_CHILD_TYPE_ACCOUNT_NAME)
            return state == 17 ? 5 : 11;
        const bool password = button == ACT_EDIT_CHILD_TYPE_PASSWORD;
        switch (state) {
            case 16: return 4;
            case 18: return 7;
            case 19: return 6;
            case 20: return password ? 9 : 8;
            case 22: return password ? 3 : 10;
            default: return password ? 3 : 2;
        }
    }

    // Sends the reset request for the address on the page. The Reset button is enabled by the link
    // to 14, which the page sets while the address is well formed.
    void Reset() {
        EnableAll(false);
        // Listening starts before the request goes out, so the answer cannot be missed, and stops
        // when the answer arrives. That is why this screen needs no pending flag.
        Register(true);
        FrameCreate(m_frameId, 0, ACT_EDIT_CHILD_WAIT, DlgNetCancelProc, nullptr, nullptr);
        char16_t email[NAME_CHARS + 1] = {};
        FrameSendMsg(Child(ACT_EDIT_CHILD_PASSWORD_RESET), 84, email, nullptr);
        ActLoginGetOps()->resetPassword(email);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        const bool clicked = n.notifyId == CTL_BTN_NOTIFY_CLICKED;
        switch (n.childCode) {
            case ACT_EDIT_CHILD_TYPE_ACCOUNT_NAME:
            case ACT_EDIT_CHILD_TYPE_PASSWORD:
            case ACT_EDIT_CHILD_TYPE_ADDRESS:
                if (clicked || n.notifyId == CTL_BTN_NOTIFY_CHECKED) {
                    m_state.SetNext(TypeLink(n.childCode));
                    Reshow();
                }
                break;
            case ACT_EDIT_CHILD_NEXT:
                if (!clicked)
                    break;
                // Links 2 to 11 have no page in this screen. They lead to the account web page,
                // and the current state stays as it is; any other link is a move within the
                // screen.
                if (const int32_t next = m_state.GetNextState(); next >= 2 && next <= 11) {
                    ActLoginGetOps()->openUrlId(URL_ACCOUNT_PAGES);
                } else {
                    m_state.Forward();
                    Reshow();
                }
                break;
            case ACT_EDIT_CHILD_PREV:
                if (clicked) {
                    m_state.Back();
                    Reshow();
                }
                break;
            case ACT_EDIT_CHILD_PASSWORD_RESET:
                if (n.notifyId == 7 || n.notifyId == 8) {
                    if (n.notifyId == 7)
                        m_state.SetNext(14);
                    else
                        m_state.SetNext(UiInterfaceState::NONE);
                    Reshow();
                }
                break;
            case ACT_EDIT_CHILD_RESET:
                if (clicked)
                    Reset();
                break;
            case ACT_EDIT_CHILD_WAIT:
                // The wait dialog is removed by the answer in OnFrameNet, not here.
                if (n.notifyId == DLG_MSG_NOTIFY_CANCEL)
                    ActLoginGetOps()->cancel(GC_KIND_RESET_PASSWORD);
                break;
            case ACT_EDIT_CHILD_ERROR:
                if (n.notifyId == FRAME_NOTIFY_EX)
                    EnableAll(true);
                break;
            case ACT_EDIT_CHILD_NOTICE:
            case ACT_EDIT_CHILD_CANCEL:
                if (n.notifyId == FRAME_NOTIFY_EX)
                    Finish();
                break;
            default: break;
        }
    }

    void OnFrameNet(void* data) override {
        const auto& msg = *static_cast<const FrameEventMessageMsg*>(data);
        if (msg.target != 0 || msg.msgId != GC_EVENT_PASSWORD_RESET)
            return;
        ActLoginDestroy(Child(ACT_EDIT_CHILD_WAIT));
        Register(false);
        // If an error dialog is open, the page stays disabled under it, and closing that dialog
        // enables it.
        if (!Child(ACT_EDIT_CHILD_ERROR))
            EnableAll(true);
        // The result code takes the first 4 bytes and the address the next 64 characters of 2
        // bytes, 132 bytes in all.
        uint8_t record[4 + 2 * NAME_CHARS];
        ActLoginCopyRecord(msg, record, sizeof record);
        const uint32_t code = ActLoginFirstWord(msg);
        if (code == 0) {
            char16_t address[NAME_CHARS];
            // Copied out because the bytes after the code are not a char16_t array. The last
            // character is then overwritten, so the text ends even if the address fills the whole
            // field.
            memcpy(address, record + 4, sizeof address);
            address[NAME_CHARS - 1] = 0;
            UiErrorCreateDialog(m_frameId, ACT_EDIT_CHILD_NOTICE,
                                TextEncode(341, TEXT_PARAM_LIT1, address, TEXT_PARAM_END), false, false);
        } else if (code == 84) {
            // This result moves the screen on without a dialog. State 14 keeps the address page
            // but swaps Reset for Next, and link 10 lies between 2 and 11, so Next opens the
            // account web page.
            m_state.Replace(14);
            m_state.SetNext(10);
            Reshow();
        } else if (code != GC_ERROR_CANCELLED) {
            UiErrorShowNetResult(m_frameId, ACT_EDIT_CHILD_ERROR, msg.msgId, record, sizeof record);
        }
    }
};

}  // namespace

// The query hands out the typed credentials through data, which must point to an
// ActLoginCredentials. Create() passes its secret buffer and wipes it after use.
uintptr_t ActCrEmailProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == ACT_CR_EMAIL_MSG_GET) {
        UiCtlInstanceGet<CCrEmail>(hdr)->Get(static_cast<ActLoginCredentials*>(data));
        return 0;
    }
    return UiCtlInstanceProc<CCrEmail>(hdr, data, result);
}

// The state query is answered here, ahead of the general instance handling, with the current state
// and next link of the creation screen.
uintptr_t ActCreateProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == ACT_SCREEN_MSG_GET_STATE)
        return UiCtlInstanceGet<CCreate>(hdr)->OnGetState(result);
    return UiCtlInstanceProc<CCreate>(hdr, data, result);
}

uintptr_t ActEditProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == ACT_SCREEN_MSG_GET_STATE)
        return UiCtlInstanceGet<CEdit>(hdr)->OnGetState(result);
    return UiCtlInstanceProc<CEdit>(hdr, data, result);
}

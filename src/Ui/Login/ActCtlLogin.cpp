/*
 * Runs a login form's account and password fields, with optional check boxes for remembering them,
 * and tells the parent when the form can be submitted. ActCtlLoginEditProc extends the standard
 * edit: it marks characters outside the account-name set and keeps a label after the typed text
 * showing the domain that will be appended. CLogin owns the children, and its m_loaded flag says
 * whether a saved password takes the place of the password field. When saving is on, creation asks
 * for the stored credential and the reply arrives later through OnFrameNet. An edit to either
 * field before or after that reply drops the saved password.
 */
#include "Ui/Login/ActCtlLogin.h"

#include <cstring>
#include <string>
#include <vector>

#include "Base/Crypt/SecretBuf.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcPlatform.h"
#include "Param/Param.h"
#include "Pref/PrApi.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Login/ActLoginInt.h"
#include "Ui/Login/ActLoginOps.h"

namespace {

constexpr uint32_t TEXT_ACCOUNT = 171, TEXT_PASSWORD = 172, TEXT_REMEMBER = 175, TEXT_REMEMBER_PASS = 79567;
constexpr uint32_t SUFFIX_COLOR = 0x60FFFFFF;
constexpr uint32_t TEXT_STYLE_LABEL = 8;

// Indexed by suffix kind. Slots 0 and 2 are null because no suffix belongs to them, and
// ActLoginSuffixKind does not return either index from its territory, language or authTerritory
// cases.
const char16_t* const kSuffixes[] = {
    nullptr, u"@kesterun.kr", nullptr, u"@kesterun.tw", u"@kesterun.jp", u"@kesterun.cn", u"@kesterun-net.cn",
};

bool HasText(FrameId edit) {
    return edit && CtlEditGetTextLength(edit) > 0;
}

// ---- the account edit ---------------------------------------------------------------------

struct AccountEdit {
    // Starts at a value that the territory message cannot set, since its handler asserts a smaller
    // one; it stands for "not told yet".
    uint32_t territory = ACT_LOGIN_TERRITORIES;
};

// The frame's parameter slot owns the state from FRAME_MSG_CREATE to FRAME_MSG_DESTROY, so this
// may be used only between the two.
AccountEdit* EditOf(const FrameMsgHdr* hdr) {
    return static_cast<AccountEdit*>(*hdr->param);
}

// Returns only what was typed, without the suffix; the full name comes from
// ACT_CTL_LOGIN_EDIT_MSG_GET_NAME.
std::u16string EditText(FrameId edit) {
    char16_t text[ACT_LOGIN_NAME_CHARS + 1];
    CtlEditGetText(edit, ACT_LOGIN_NAME_CHARS + 1, text);
    return text;
}

// Puts the label 4 units after the typed text and gives it 2 units more than the suffix's measured
// width. With typed text 50 wide and a suffix 80 wide, the label runs from 54 to 136. Both texts
// are measured on the edit frame. The label must already carry a real kind in its user data,
// because a null suffix would reach StrLen.
void PlaceSuffix(FrameId edit, FrameId label) {
    const std::u16string text = EditText(edit);
    const FrameRect unbounded{0, 0, 100000, 100000};
    const float typed =
        text.empty() ? 0 : FrameMeasureText(edit, text.c_str(), static_cast<uint32_t>(text.size()), unbounded, 0, 0, 0, nullptr).x;
    const char16_t* suffix = ActLoginSuffixText(FrameGetUserData(label));
    const float width =
        FrameMeasureText(edit, suffix, static_cast<uint32_t>(StrLen(suffix)), unbounded, 0, 0, 0, nullptr).x;
    FrameSetPosition(label, FramePosition{FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_TOP, typed + 4, 0,
                                          typed + 4 + width + 2, 0});
}

// Brings the label in line with the field: creates it, changes its text, moves it or removes it.
// The label's user data holds the suffix kind, which PlaceSuffix and the get-name message read
// back, so a label that outlives this call always has a real suffix.
void RefreshSuffix(FrameId edit, const AccountEdit& state, bool force) {
    FrameId label = FrameGetChild(edit, ACT_CTL_LOGIN_EDIT_CHILD_SUFFIX);
    const std::u16string text = EditText(edit);
    uint32_t kind = ACT_LOGIN_SUFFIX_NONE;
    // A typed "@" means the user gives the whole address, so "anna@" already removes the suffix.
    if (text.find(u'@') == std::u16string::npos)
        kind = ActLoginSuffixKind(state.territory, TextGetLanguage(), ActLoginGetOps()->authTerritory());
    if (kind == ACT_LOGIN_SUFFIX_NONE) {
        ActLoginDestroy(label);
        return;
    }
    if (!label) {
        label = FrameCreate(edit, 0, ACT_CTL_LOGIN_EDIT_CHILD_SUFFIX, CtlTextProc, nullptr, nullptr);
        FrameSetUserData(label, ACT_LOGIN_SUFFIX_NONE);
        const uint32_t color = SUFFIX_COLOR;
        FrameSendMsg(label, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&color), nullptr);
        // A new label has no text yet, so the text must be set whatever its user data says.
        force = true;
    }
    if (force || FrameGetUserData(label) != kind) {
        FrameSetUserData(label, kind);
        CtlTextSetCodedText(label, ActLoginCodedLiteral(ActLoginSuffixText(kind)).c_str());
    }
    // Done even when the kind is unchanged, since each typed character moves the end of the text.
    PlaceSuffix(edit, label);
}

// Characters outside the account-name set are marked in the field.
void MarkCharacters(FrameId edit) {
    // Builds one mark per UTF-16 unit, 1 for a character outside the set: "ab!" gives 0, 0, 1. The
    // message carries the count and a pointer into a local vector, so that pointer is good only
    // during the send.
    const std::u16string text = EditText(edit);
    std::vector<uint32_t> marks(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        marks[i] = ActLoginIsNameChar(text[i]) ? 0 : 1;
    const uintptr_t msg[2] = {marks.size(), reinterpret_cast<uintptr_t>(marks.data())};
    FrameSendMsg(edit, CTL_EDIT_MSG_SET_CHAR_CLASSES, const_cast<uintptr_t*>(msg), nullptr);
}

// ---- the control ----------------------------------------------------------------------------

class CLogin : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    bool Styled(uint32_t style) const { return FrameTestStyles(m_frameId, style) != 0; }

    // Shared by OnCreate and OnHideAccountName, so that both make the edit with the same child
    // code, name and limits. The mask is a creation style, which is why a change of the preference
    // needs a new edit.
    void CreateAccountEdit(bool disabled) {
        uint32_t styles = CTL_EDIT_STYLE_NO_WHITESPACE | (disabled ? FRAME_STYLE_DISABLED : 0);
        if (ActLoginGetOps()->prefFlag(PREF_FLAG_HIDE_ACCOUNT_NAME))
            styles |= CTL_EDIT_STYLE_PASSWORD;
        const FrameId edit =
            FrameCreate(m_frameId, styles, ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT, ActCtlLoginEditProc, nullptr, u"EditAccount");
        CtlEditSetMaxChars(edit, ACT_LOGIN_NAME_CHARS + 1);
    }

    void OnCreate(void* data) override {
        // The data points to the create pointer, not to the record itself, and that pointer may be
        // null.
        const auto* create = *static_cast<const ActCtlLoginCreate* const*>(data);
        const ActLoginOps* ops = ActLoginGetOps();
        FrameId text = FrameCreate(m_frameId, 0, ACT_CTL_LOGIN_CHILD_TXT_ACCOUNT, CtlTextProc, nullptr, u"TxtAccount");
        CtlTextSetCodedText(text, TextEncodeId(TEXT_ACCOUNT));
        FrameSetTextStyle(text, TEXT_STYLE_LABEL);
        CreateAccountEdit(Styled(ACT_CTL_LOGIN_STYLE_FIXED_ACCOUNT));
        const FrameId account = Child(ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT);
        if (create && create->accountName)
            CtlEditSetText(account, create->accountName);
        const bool remember = !Styled(ACT_CTL_LOGIN_STYLE_NO_REMEMBER);
        if (remember) {
            const char16_t* coded = TextEncodeId(TEXT_REMEMBER);
            const FrameId btn = FrameCreate(m_frameId, CTL_BTN_STYLE_CHECK, ACT_CTL_LOGIN_CHILD_BTN_REMEMBER, UiCtlBtnProc,
                                            const_cast<char16_t*>(coded), u"BtnRemember");
            FrameSendMsg(btn, CTL_BTN_MSG_SET_CHECKED, FrameWord(ActLoginGetOps()->prefFlag(PREF_FLAG_EMAIL_ADDRESS)), nullptr);
        }
        text = FrameCreate(m_frameId, 0, ACT_CTL_LOGIN_CHILD_TXT_PASSWORD, CtlTextProc, nullptr, u"TxtPassword");
        CtlTextSetCodedText(text, TextEncodeId(TEXT_PASSWORD));
        FrameSetTextStyle(text, TEXT_STYLE_LABEL);
        const FrameId password = FrameCreate(m_frameId, CTL_EDIT_STYLE_PASSWORD, ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD,
                                             UiCtlEditProc, nullptr, u"EditPassword");
        CtlEditSetMaxChars(password, ACT_LOGIN_PASSWORD_CHARS);
        // Set before the credential has been read: from here m_loaded also covers the wait for the
        // reply. It becomes true only if remembering is offered, credentials are available and the
        // save-password preference is on.
        m_loaded = false;
        if (remember && ops->credAvailable()) {
            const char16_t* coded = TextEncodeId(TEXT_REMEMBER_PASS);
            const FrameId btn = FrameCreate(m_frameId, CTL_BTN_STYLE_CHECK, ACT_CTL_LOGIN_CHILD_BTN_REMEMBER_PASS,
                                            UiCtlBtnProc, const_cast<char16_t*>(coded), u"BtnRememberPass");
            FrameSendMsg(btn, CTL_BTN_MSG_SET_CHECKED, FrameWord(ActLoginGetOps()->prefFlag(PREF_FLAG_SAVE_PASSWORD)), nullptr);
            m_loaded = ActLoginGetOps()->prefFlag(PREF_FLAG_SAVE_PASSWORD) != 0;
        }
        if (m_loaded) {
            // The password field stays disabled until OnFrameNet handles the reply, so nothing
            // typed there can compete with the saved password. The broadcast is registered before
            // the read is requested, so that the reply finds a listener.
            FrameEnable(password, 0);
            FrameRegisterBroadcast(m_frameId, FRAME_MSG_EVENT_MESSAGE);
            ops->credRead();
        } else {
            FrameSetFocus(HasText(account) ? password : account);
        }
        // Applied after the children have been created, so that the form finds them in place.
        FrameApplyForm(m_frameId, u"ActCtlLogin");
        FrameRegisterBroadcast(m_frameId, UI_MSG_PREF_FLAG_CHANGED);
    }

    void OnDestroy() override { Drop(false); }

    // The saved password goes; the placeholder with it.
    void Drop(bool clearHint) {
        // Makes repeated calls harmless: each change in a field calls this, but only the first
        // after a load has anything to wipe.
        if (!m_loaded)
            return;
        m_loaded = false;
        SecretWipe(m_saved.Data(), m_saved.Bytes());
        if (clearHint)
            CtlEditSetHint(Child(ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD), nullptr);
    }

    // m_loaded alone is not enough, because it is already true while the reply is awaited; a first
    // character shows that a password is there.
    bool SavedPassword() const { return m_loaded && reinterpret_cast<const char16_t*>(m_saved.Data())[0]; }

    // Needs an account name plus either a typed or a saved password. A name with a backslash is
    // ready without any password: "dom\anna" passes, "anna" alone does not.
    bool IsReady() const {
        const FrameId account = Child(ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT);
        if (!HasText(account))
            return false;
        if (HasText(Child(ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD)) || SavedPassword())
            return true;
        // The 16 extra characters make room for the suffix. Cutting the suffix short could not
        // change the answer, as none of them contains a backslash.
        char16_t name[ACT_LOGIN_NAME_CHARS + 16] = {};
        ActLoginNameMsg msg{ACT_LOGIN_NAME_CHARS + 16, name};
        FrameSendMsg(account, ACT_CTL_LOGIN_EDIT_MSG_GET_NAME, &msg, nullptr);
        for (const char16_t* p = name; *p; ++p) {
            if (*p == u'\\')
                return true;
        }
        return false;
    }

    // Sends the current answer each time, even if it has not changed, so the parent must accept
    // repeats.
    void NotifyReady() {
        FrameNotifyParent(m_frameId, ACT_CTL_LOGIN_NOTIFY_READY, FrameWord(IsReady()), nullptr);
    }

    // Fills the record with the full account name, suffix included, and the password from m_saved
    // or from the field. The wipe first leaves zeros wherever nothing is written.
    void Get(ActLoginCredentials* out) const {
        SecretWipe(out, sizeof *out);
        ActLoginNameMsg msg{ACT_LOGIN_NAME_CHARS, out->name};
        FrameSendMsg(Child(ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT), ACT_CTL_LOGIN_EDIT_MSG_GET_NAME, &msg, nullptr);
        if (m_loaded)
            memcpy(out->password, m_saved.Data(), ACT_LOGIN_PASSWORD_CHARS * sizeof(char16_t));
        else
            CtlEditGetText(Child(ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD), ACT_LOGIN_PASSWORD_CHARS, out->password);
        // The saved password is copied as a raw block, so the end is forced here rather than taken
        // from the source.
        out->password[ACT_LOGIN_PASSWORD_CHARS - 1] = 0;
    }

    // Clears only typed text: while a saved password is in use the field is left alone and the
    // parent is not notified.
    void ClearPassword() {
        if (m_loaded)
            return;
        CtlEditSetText(Child(ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD), u"");
        NotifyReady();
    }

    // Goes to the first field that still needs input: an empty, enabled account, otherwise the
    // password. With a saved password in use and the account filled, the focus stays where it is.
    void Focus() {
        const FrameId account = Child(ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT);
        if (FrameIsEnabled(account) && !HasText(account))
            FrameSetFocus(account);
        else if (!m_loaded)
            FrameSetFocus(Child(ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD));
    }

    uintptr_t OnControl(uint32_t msgId, void* data, void* result) {
        switch (msgId) {
            case ACT_CTL_LOGIN_MSG_GET: Get(static_cast<ActLoginCredentials*>(data)); break;
            case ACT_CTL_LOGIN_MSG_CLEAR:
                ClearPassword();
                CtlEditSetText(Child(ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT), u"");
                FrameSetFocus(Child(ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT));
                NotifyReady();
                break;
            case ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD: ClearPassword(); break;
            case ACT_CTL_LOGIN_MSG_IS_READY:
                if (result)
                    *static_cast<uint32_t*>(result) = IsReady();
                break;
            case ACT_CTL_LOGIN_MSG_FOCUS_ACCOUNT: FrameSetFocus(Child(ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT)); break;
            case ACT_CTL_LOGIN_MSG_FOCUS: Focus(); break;
            case ACT_CTL_LOGIN_MSG_SET_TERRITORY:
                // The data is passed on untouched, because the edit reads the territory from the
                // pointer value itself.
                FrameSendMsg(Child(ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT), ACT_CTL_LOGIN_EDIT_MSG_SET_TERRITORY, data, nullptr);
                break;
            default: break;
        }
        return 0;
    }

    // Message event 210: the saved credential.
    void OnFrameNet(void* data) override {
        // The broadcast carries other message events too; those return here and leave the
        // registration in place, so the wait goes on.
        const auto& msg = *static_cast<const FrameEventMessageMsg*>(data);
        if (msg.target != 0 || msg.msgId != GC_EVENT_CRED_READ)
            return;
        GcCredReadRecord record;
        ActLoginCopyRecord(msg, &record, sizeof record);
        // Both strings are ended by force before they are compared or tested, so that a full field
        // cannot run past its array.
        record.userName[63] = 0;
        record.password[100] = 0;
        const std::u16string typed = EditText(Child(ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT));
        const FrameId password = Child(ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD);
        // The saved password counts only for the name now in the field, compared exactly and
        // without the suffix: "Anna" does not match "anna". m_loaded is tested again because
        // typing during the wait has already called Drop, and a late reply must not bring the
        // password back.
        const bool taken = m_loaded && record.code == 0 && record.userName[0] && typed == record.userName &&
                           record.password[0];
        if (taken) {
            // The size copied is that of the record's field, so m_saved must stay at least as
            // large as that field.
            memcpy(m_saved.Data(), record.password, sizeof record.password);
            // The hint only shows that a password is held. The field itself stays empty, which is
            // why IsReady and Get look at m_saved as well, and the hint's length tells nothing
            // about the real one.
            CtlEditSetHint(password, ActLoginCodedLiteral(u"********").c_str());
        } else {
            Drop(false);
        }
        // The local copy is wiped on both paths, whether or not the password was taken.
        SecretWipe(&record, sizeof record);
        // Whatever the outcome, the wait ends here: the field opens for typing and the listener
        // goes, since one read was requested.
        FrameEnable(password, 1);
        FrameUnregisterBroadcast(m_frameId, FRAME_MSG_EVENT_MESSAGE);
        NotifyReady();
        // Automatic login runs only with a password taken from the credential, and after the
        // parent has been told that the form is ready.
        if (taken && ActLoginGetOps()->paramFlag(PARAM_FLAG_AUTOLOGIN))
            FrameNotifyParent(m_frameId, ACT_CTL_LOGIN_NOTIFY_LOGIN, nullptr, nullptr);
    }

    void SetCheck(int32_t code, uint32_t checked) {
        // Either check box may be absent, depending on the no-remember style and on whether
        // credentials are available.
        if (const FrameId btn = Child(code))
            FrameSendMsg(btn, CTL_BTN_MSG_SET_CHECKED, FrameWord(checked), nullptr);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        switch (n.childCode) {
            case ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT:
            case ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD:
                if (n.notifyId == CTL_EDIT_NOTIFY_CHANGED) {
                    // The saved password belongs to the name it was read for, and a typed password
                    // replaces it, so a change in either field discards it before readiness is
                    // worked out again.
                    Drop(true);
                    NotifyReady();
                } else if (n.notifyId == CTL_EDIT_NOTIFY_TAB) {
                    FrameSetFocus(Child(n.childCode == ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT ? ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD
                                                                                       : ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT));
                }
                break;
            case ACT_CTL_LOGIN_CHILD_BTN_REMEMBER:
                if (n.notifyId == CTL_BTN_NOTIFY_CHECKED) {
                    ActLoginGetOps()->prefSetFlag(PREF_FLAG_EMAIL_ADDRESS, 1);
                } else if (n.notifyId == CTL_BTN_NOTIFY_UNCHECKED) {
                    ActLoginGetOps()->prefSetFlag(PREF_FLAG_EMAIL_ADDRESS, 0);
                    // A password is saved only together with the name, so turning off the name
                    // turns off the password too. The reverse case below turns the name on when
                    // the password is chosen.
                    ActLoginGetOps()->prefSetFlag(PREF_FLAG_SAVE_PASSWORD, 0);
                    SetCheck(ACT_CTL_LOGIN_CHILD_BTN_REMEMBER_PASS, 0);
                }
                break;
            case ACT_CTL_LOGIN_CHILD_BTN_REMEMBER_PASS:
                if (n.notifyId == CTL_BTN_NOTIFY_CHECKED) {
                    ActLoginGetOps()->prefSetFlag(PREF_FLAG_SAVE_PASSWORD, 1);
                    ActLoginGetOps()->prefSetFlag(PREF_FLAG_EMAIL_ADDRESS, 1);
                    SetCheck(ACT_CTL_LOGIN_CHILD_BTN_REMEMBER, 1);
                } else if (n.notifyId == CTL_BTN_NOTIFY_UNCHECKED) {
                    ActLoginGetOps()->prefSetFlag(PREF_FLAG_SAVE_PASSWORD, 0);
                    if (m_loaded) {
                        Drop(true);
                        // The saved password may have been all that made the form ready, so the
                        // parent needs a new answer.
                        NotifyReady();
                    }
                }
                break;
            default: break;
        }
    }

    void OnEnable(void* data) override {
        // The data is the flag itself, not a pointer to one. An account fixed by style stays
        // disabled even when the control is enabled.
        const bool enable = reinterpret_cast<uintptr_t>(data) != 0;
        const FrameId account = Child(ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT);
        FrameEnable(account, enable && !Styled(ACT_CTL_LOGIN_STYLE_FIXED_ACCOUNT));
        FrameEnable(Child(ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD), enable);
        if (!enable) {
            const FrameId focus = FrameGetFocus();
            // A disabled field must not keep the focus; focus held by some other frame is not
            // touched.
            if (focus == account || focus == Child(ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD))
                FrameSetFocus(0);
        } else if (!(HasText(account) && m_loaded)) {
            FrameSetFocus(account);
        }
    }

    // "HideAccountName" changed: the account edit is made again with or without the mask.
    void OnHideAccountName() {
        // The text and enabled state must be read before the old edit is destroyed, as the new one
        // starts empty. The form is applied again because the replacement is a new frame that has
        // not been laid out.
        const FrameId old = Child(ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT);
        const std::u16string text = EditText(old);
        const bool disabled = !FrameIsEnabled(old);
        ActLoginDestroy(old);
        CreateAccountEdit(disabled);
        CtlEditSetText(Child(ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT), text.c_str());
        FrameApplyForm(m_frameId, u"ActCtlLogin");
    }

    // True while a saved password is awaited or held; m_saved has meaning only then, and Drop
    // clears both together.
    bool m_loaded = false;
    CSecretBuf m_saved{ACT_LOGIN_PASSWORD_CHARS * sizeof(char16_t)};
};

}  // namespace

// Returns null only for ACT_LOGIN_SUFFIX_NONE. Any other kind must name a filled slot, so 0 or 2
// would fail the assertion unless it is that constant.
const char16_t* ActLoginSuffixText(uint32_t kind) {
    if (kind == ACT_LOGIN_SUFFIX_NONE)
        return nullptr;
    ASSERTMSG(kind < 7 && kSuffixes[kind], "No valid case for switch variable");
    return kSuffixes[kind];
}

// The first match wins: territory, then language, then authTerritory. Territory 2 with language 8
// gives kind 6, "@kesterun-net.cn"; with a territory other than 1 or 2, language 8 gives kind 4,
// "@kesterun.jp".
uint32_t ActLoginSuffixKind(uint32_t territoryValue, uint32_t language, int32_t authTerritory) {
    if (territoryValue == 2)
        return 6;
    if (territoryValue == 1)
        return 5;
    switch (language) {
        case 1: return 1;
        case 6: return 3;
        case 8: return 4;
        default: break;
    }
    // These three values are already suffix kinds and pass through unchanged: 3 gives
    // "@kesterun.tw". Others, such as 2, have no suffix.
    if (authTerritory == 1 || authTerritory == 3 || authTerritory == 4)
        return static_cast<uint32_t>(authTerritory);
    return ACT_LOGIN_SUFFIX_NONE;
}

// Accepts ASCII letters and digits and a few signs. Accented or other non-ASCII letters fail, and
// the backslash must stay in the set because IsReady gives it a meaning.
bool ActLoginIsNameChar(char16_t ch) {
    if (ch >= u'A' && ch <= u'Z')
        ch = static_cast<char16_t>(ch - u'A' + u'a');
    return (ch >= u'a' && ch <= u'z') || (ch >= u'0' && ch <= u'9') || ch == u'+' || ch == u'-' || ch == u'.' ||
           ch == u'@' || ch == u'_' || ch == u';' || ch == u'\\';
}

uintptr_t ActCtlLoginEditProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = UiCtlEditProc; return 0;
        // The state is made before the base procedure sees the message, so anything the base sends
        // to this frame while creating it finds the state.
        case FRAME_MSG_CREATE: *hdr->param = new AccountEdit; break;
        case FRAME_MSG_DESTROY: {
            // The base goes first for the matching reason: a message it sends during teardown can
            // still use the state, which is freed only afterwards.
            const uintptr_t r = FrameCallBaseProc(hdr, data, result);
            delete EditOf(hdr);
            *hdr->param = nullptr;
            return r;
        }
        case FRAME_MSG_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            // Only the edit's own change counts; notifications from its children, such as the
            // suffix label, pass straight to the base.
            if (n.frameId == self && n.notifyId == CTL_EDIT_NOTIFY_CHANGED) {
                MarkCharacters(self);
                RefreshSuffix(self, *EditOf(hdr), false);
            }
            break;
        }
        case CTL_EDIT_MSG_SET_TEXT: {
            // The base must store the new text first, since both refreshes read it back from the
            // edit.
            const uintptr_t r = FrameCallBaseProc(hdr, data, result);
            MarkCharacters(self);
            RefreshSuffix(self, *EditOf(hdr), false);
            return r;
        }
        case ACT_CTL_LOGIN_EDIT_MSG_GET_NAME: {
            auto& msg = *static_cast<ActLoginNameMsg*>(data);
            std::u16string name = EditText(self);
            if (const FrameId label = FrameGetChild(self, ACT_CTL_LOGIN_EDIT_CHILD_SUFFIX))
                name += ActLoginSuffixText(FrameGetUserData(label));
            StrCopy(msg.buffer, name.c_str(), msg.chars);
            return 0;
        }
        case ACT_CTL_LOGIN_EDIT_MSG_SET_TERRITORY: {
            const auto territory = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
            ASSERTMSG(territory < ACT_LOGIN_TERRITORIES, "territory < LOGIN_TERRITORIES");
            EditOf(hdr)->territory = territory;
            // Forced, so the label's text is written again even if the new territory leads to the
            // same kind.
            RefreshSuffix(self, *EditOf(hdr), true);
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t ActCtlLoginProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // The range test relies on the control's message ids being consecutive, with GET first and
    // SET_TERRITORY last; a new message must fall between them and get a case in OnControl.
    if (hdr->msgId >= ACT_CTL_LOGIN_MSG_GET && hdr->msgId <= ACT_CTL_LOGIN_MSG_SET_TERRITORY)
        return UiCtlInstanceGet<CLogin>(hdr)->OnControl(hdr->msgId, data, result);
    // The parameter slot is checked before the instance is used, as it may be empty. The message
    // then still goes on to the common instance procedure.
    if (hdr->msgId == UI_MSG_PREF_FLAG_CHANGED && hdr->param && *hdr->param &&
        static_cast<const UiMsgPrefChanged*>(data)->pref == PREF_FLAG_HIDE_ACCOUNT_NAME)
        UiCtlInstanceGet<CLogin>(hdr)->OnHideAccountName();
    return UiCtlInstanceProc<CLogin>(hdr, data, result);
}

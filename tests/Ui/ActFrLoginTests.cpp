// The login frame and its sign-in dialog: the sign-in, its results, the e-mail status, the
// saved password, the territories and the licence step.
#include "ActLoginTest.h"

#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/Array.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrFrame.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcPlatform.h"
#include "Pref/PrApi.h"
#include "Support/CodedText.h"
#include "Support/LogCapture.h"
#include "Ui/Account/ActDlgAuth.h"
#include "Ui/Account/ActDlgValidationError.h"
#include "Ui/Login/ActCtlLogin.h"
#include "Ui/Login/ActDlgEula.h"
#include "Ui/Login/ActFrLogin.h"
#include "Ui/UiError.h"

#include <algorithm>
#include <cstring>

namespace ActFrLoginTests_cpp {

namespace {

// The two bits of the round counter in the first test, whose rounds 0 to 3 give each combination
// once. kRemembered has the value 1, so prefs & kRemembered can be stored as the flag itself,
// while kSaved gives 2 and must be turned into 1 first.
constexpr uint32_t kRemembered = 1, kSaved = 2;

class ActFrLoginTest : public ActLoginTest {
protected:
    // The done notice's record is the frame's local: its reply is copied while it is sent.
    void OnNotice(const CtlNotice& n) override {
        // The id is checked before the cast because other notices carry other data: the create
        // notice points at an int32_t territory, which must not be read as an ActLoginDone.
        if (n.notifyId == ACT_FR_LOGIN_NOTIFY_DONE) {
            const uint8_t* reply = reinterpret_cast<const ActLoginDone*>(n.data)->reply;
            m_doneReply.assign(reply, reply + ACT_LOGIN_REPLY_BYTES);
        }
    }
    std::vector<uint8_t> m_doneReply;

    void Open() {
        m_frame = Make(ActFrLoginProc, nullptr, 0, {0, 0}, {640, 480});
        Tick();
        // Reading the journal also empties it. Calls made while the frame opens are dropped here,
        // so the first expectation of a test lists just what the sign-in does.
        Journal();
    }
    FrameId Dialog() const { return FrameGetChild(m_frame, ActLoginDialogChild(ACT_LOGIN_DIALOG_LOGIN)); }
    FrameId DialogChild(int32_t code) const { return FrameGetChild(Dialog(), code); }
    FrameId Control() const { return DialogChild(ACT_DLG_LOGIN_CHILD_LOGIN); }
    FrameId Edit(int32_t code) const { return FrameGetChild(Control(), code); }

    void Fill(const std::u16string& name, const std::u16string& password) {
        // Typing goes to the frame with the focus, so the focus must be set before each Type. An
        // empty string types nothing and leaves the field as it is, which the licence test uses
        // for its second try.
        FrameSetFocus(Edit(ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT));
        Type(name);
        FrameSetFocus(Edit(ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD));
        Type(password);
    }
    void SignIn(const std::u16string& name, const std::u16string& password) {
        Fill(name, password);
        CtlSendMsg84(DialogChild(ACT_DLG_LOGIN_CHILD_BTN_LOGIN));
    }
    static GcSignInRecord Reply(uint32_t code, const char16_t* email = u"ann@example.com", uint32_t eula = 25) {
        // The record is zeroed first, so that the name, of which at most 63 characters are copied,
        // stays terminated. The default licence version 25 is the one offered in the licence test,
        // so a reply with it asks for no licence.
        GcSignInRecord reply{};
        reply.result = code;
        std::u16string(email).copy(reply.loginName, 63);
        reply.loginValueB = eula;
        return reply;
    }
    static void Answer(const GcSignInRecord& reply) { Event(GC_EVENT_SIGN_IN, &reply, sizeof reply); }
    // Signs in (nothing saved) with the address in this e-mail status: the validation
    // dialog the sign-in opens, 0 when none.
    FrameId SignInWithAddressStatus(uint32_t status) {
        PrefStoreFlag(PREF_FLAG_SAVE_PASSWORD, 0, false);
        // Region 0 with the accepted version 0 in the reply below is a pair for which the licence
        // is asked. Going on from the validation dialog therefore ends in a visible licence dialog
        // and not in the done notice.
        s_script.accountRegion = 0;
        Open();
        SignIn(u"ann@example.com", u"pw");
        Event(GC_EVENT_EMAIL_STATUS, status);
        Answer(Reply(0, u"ann@example.com", 0));
        return FrameGetChild(m_frame, ActLoginDialogChild(ACT_LOGIN_DIALOG_VALIDATION_ERROR));
    }
    // What the frame told the test: notification ids.
    std::vector<uint32_t> FrameRaised() { return RaisedBy(m_frame); }
    std::vector<uint32_t> RaisedBy(FrameId frame) {
        std::vector<uint32_t> ids;
        for (const CtlNotice& n : Notices(frame))
            ids.push_back(n.notifyId);
        // This empties the list for all frames, not just the one asked about, so a caller sees
        // each notice once. Notices by itself leaves the list as it is and can be read again.
        m_notices.clear();
        return ids;
    }
    // The coded text an error frame's message box shows.
    static std::string BodyText(FrameId errorFrame) {
        TArray<char16_t> text;
        // The error frame holds its message box as child 0, and the text is a child of that box.
        // With no text the count is 0 and an empty string is returned, so Ptr is not read then.
        CtlTextMlGetCodedText(FrameGetChild(FrameGetChild(errorFrame, 0), DLG_MSG_CHILD_BODY), &text);
        return text.Count() ? CodedText(text.Ptr()) : std::string();
    }
    static void SavedPasswordNone() {
        GcCredReadRecord record{};
        record.code = GC_CRED_CODE_NONE;
        Event(GC_EVENT_CRED_READ, &record, sizeof record);
    }
    static bool Zero(const char16_t* at, uint32_t chars) {
        // Looks at the whole buffer and does not stop at the first zero. If just the first
        // character of "pw" were cleared, the "w" left behind would still make this false.
        for (uint32_t i = 0; i < chars; ++i) {
            if (at[i])
                return false;
        }
        return true;
    }

    FrameId m_frame = 0;
};

TEST_F(ActFrLoginTest, ASuccessfulSignInSavesOrForgetsThePasswordAndHandsOnTheReply) {
    for (uint32_t prefs = 0; prefs < 4; ++prefs) {
        SCOPED_TRACE(prefs);
        PrefStoreFlag(PREF_FLAG_EMAIL_ADDRESS, prefs & kRemembered, false);
        PrefStoreFlag(PREF_FLAG_SAVE_PASSWORD, (prefs & kSaved) ? 1 : 0, false);
        PrefStoreString(PREF_STRING_EMAIL, u"old@example.com", false);
        PrefStoreString(PREF_STRING_SECURITY_CHARACTER_NAME, u"Old Name", false);
        PrefStoreValue(PREF_VALUE_LAST_LOGIN_METHOD, 0, false);
        Open();
        if (prefs & kSaved)
            SavedPasswordNone();
        SignIn(u"ann@example.com", u"pw");
        EXPECT_EQ(Journal(), (std::vector<std::string>{"clearFriends", "portalLogin ann@example.com -"}));
        EXPECT_EQ(s_script.loginPassword, u"pw");
        EXPECT_TRUE(Zero(s_script.loginNameAt, ACT_LOGIN_NAME_CHARS));      // wiped after the call
        EXPECT_TRUE(Zero(s_script.loginPasswordAt, ACT_LOGIN_PASSWORD_CHARS));
        EXPECT_FALSE(FrameIsEnabled(Dialog()));
        EXPECT_NE(DialogChild(ACT_DLG_LOGIN_CHILD_WAIT), 0u);

        const GcSignInRecord reply = Reply(0);
        Answer(reply);
        EXPECT_EQ(DialogChild(ACT_DLG_LOGIN_CHILD_WAIT), 0u);
        EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_EMAIL)), (prefs & kRemembered) ? u"ann@example.com" : u"");
        EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SECURITY_CHARACTER_NAME)), u"");
        EXPECT_EQ(PrefGetValue(PREF_VALUE_LAST_LOGIN_METHOD), 1u);
        // Rounds 2 and 3 store the password, rounds 0 and 1 delete it. In both branches the frame
        // holds back its done notice until the matching credential event comes, which is why the
        // notices are checked as empty before that event.
        if (prefs & kSaved) {
            EXPECT_EQ(Journal(), (std::vector<std::string>{"clearDestination", "credStore ann@example.com"}));
            EXPECT_EQ(s_script.storedPassword, u"pw");
            EXPECT_TRUE(Zero(s_script.storedPasswordAt, ACT_LOGIN_PASSWORD_CHARS));
            EXPECT_FALSE(FrameIsShown(Dialog()));
            EXPECT_TRUE(FrameRaised().empty());
            Event(GC_EVENT_CRED_WRITTEN, 0u);
        } else {
            EXPECT_EQ(Journal(), (std::vector<std::string>{"clearDestination", "credDelete"}));
            EXPECT_TRUE(FrameRaised().empty());
            Event(GC_EVENT_CRED_DELETED, GC_CRED_CODE_DELETE_FAILED);  // none was saved: still done
        }
        // Just the id is read from the notice here. Its data pointed at a local of the frame that
        // is gone by now, so the bytes are compared through the copy OnNotice made.
        const std::vector<CtlNotice> raised = Notices(m_frame);
        ASSERT_EQ(raised.size(), 1u);
        EXPECT_EQ(raised[0].notifyId, ACT_FR_LOGIN_NOTIFY_DONE);
        ASSERT_EQ(m_doneReply.size(), ACT_LOGIN_REPLY_BYTES);
        EXPECT_EQ(memcmp(m_doneReply.data(), &reply, ACT_LOGIN_REPLY_BYTES), 0);
        EXPECT_FALSE(FrameIsEnabled(m_frame));
        m_notices.clear();
        // A store or delete answer nobody waits for changes nothing.
        Event(GC_EVENT_CRED_WRITTEN, 0u);
        Event(GC_EVENT_CRED_DELETED, 0u);
        EXPECT_TRUE(Notices(m_frame).empty());
        FrameDestroy(m_frame);
    }
}

TEST_F(ActFrLoginTest, FailedSignInsShowTheirErrorAndComeBackEnabled) {
    // reset tells whether the session is reset, and enabledAtOnce whether the dialog can be used
    // before its error is closed. A cancelled request shows no error at all, while the error of
    // ACT_LOGIN_CODE_3039 stands over a dialog that is enabled already.
    const struct {
        uint32_t code;
        bool reset;
        int32_t errorChild;  // 0: none
        bool enabledAtOnce;
    } cases[] = {
        {GC_ERROR_CANCELLED, false, 0, true},
        {ACT_LOGIN_CODE_RESET, true, ACT_DLG_LOGIN_CHILD_ERROR, false},
        {ACT_LOGIN_CODE_3039, false, ACT_DLG_LOGIN_CHILD_ERROR_3039, true},
        {57, false, ACT_DLG_LOGIN_CHILD_ERROR, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Open();
        SignIn(u"ann@example.com", u"pw");
        Journal();
        CLogCapture log;
        Answer(Reply(c.code));
        EXPECT_EQ(log.Take(LOG_TYPE_DEBUG), (std::vector<std::string>{"OnAccountLogin err=" + std::to_string(c.code)}));
        EXPECT_EQ(Journal(), c.reset ? std::vector<std::string>{"resetSession"} : std::vector<std::string>{});
        // Both error children are looked at in each round, so an error under the wrong code fails
        // too. For the cancelled case errorChild is 0, which equals neither code, and both must be
        // missing.
        for (int32_t child : {ACT_DLG_LOGIN_CHILD_ERROR, ACT_DLG_LOGIN_CHILD_ERROR_3039})
            EXPECT_EQ(DialogChild(child) != 0, child == c.errorChild) << child;
        EXPECT_EQ(FrameIsEnabled(Dialog()), c.enabledAtOnce);
        if (c.code == ACT_LOGIN_CODE_3039) {
            // Shown as code 247, with the password field emptied for another try.
            const GcSignInRecord shown = Reply(247);
            // A reference error is opened under the test's parent with code 247, and the two texts
            // are compared. The check that it is not empty keeps two missing texts from passing as
            // equal.
            const FrameId oracle = UiErrorShowNetResult(m_parent, 99, GC_EVENT_SIGN_IN, &shown, sizeof shown);
            EXPECT_EQ(BodyText(DialogChild(ACT_DLG_LOGIN_CHILD_ERROR_3039)), BodyText(oracle));
            EXPECT_NE(BodyText(oracle), "");
            FrameDestroy(oracle);
            EXPECT_EQ(EditText(Edit(ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD)), u"");
            EXPECT_FALSE(FrameIsEnabled(DialogChild(ACT_DLG_LOGIN_CHILD_BTN_LOGIN)));
        }
        if (!c.enabledAtOnce) {
            const FrameId box = FrameGetChild(DialogChild(c.errorChild), 0);
            CtlSendMsg84(FrameGetChild(box, DLG_MSG_CHILD_OK));
            EXPECT_EQ(DialogChild(c.errorChild), 0u);
            EXPECT_TRUE(FrameIsEnabled(Dialog()));
        }
        EXPECT_TRUE(FrameIsEnabled(Control()));
        EXPECT_TRUE(FrameRaised().empty());
        FrameDestroy(m_frame);
    }
}

TEST_F(ActFrLoginTest, AMalformedNameOpensError1276AndSendsNothing) {
    Open();
    SignIn(u"ann#example.com", u"pw");
    // An empty journal means that not even the friends were cleared, which is the first call of a
    // sign-in that goes out. The name, with # in place of @, is checked before all of that.
    EXPECT_TRUE(Journal().empty());
    const FrameId error = DialogChild(ACT_DLG_LOGIN_CHILD_ERROR);
    ASSERT_NE(error, 0u);
    EXPECT_EQ(BodyText(error).rfind("[1276|", 0), 0u) << BodyText(error);
    EXPECT_FALSE(FrameIsEnabled(Dialog()));
    EXPECT_EQ(DialogChild(ACT_DLG_LOGIN_CHILD_WAIT), 0u);
}

TEST_F(ActFrLoginTest, ARejectedOrReturnedAddressAsksFirstThenGoesOnToTheLicence) {
    for (uint32_t status : {NET_MAIL_VALIDATION_REJECTED, NET_MAIL_VALIDATION_RETURNED}) {
        SCOPED_TRACE(status);
        const FrameId validation = SignInWithAddressStatus(status);
        ASSERT_NE(validation, 0u);
        EXPECT_FALSE(FrameIsShown(Dialog()));
        EXPECT_EQ(Journal(), (std::vector<std::string>{"clearFriends", "portalLogin ann@example.com -",
                                                       "clearDestination"}));  // nothing saved or deleted
        FrameNotifyParent(validation, 9, nullptr, nullptr);                     // go on
        EXPECT_TRUE(Journal().empty());                                         // the saving step is skipped
        EXPECT_NE(FrameGetChild(m_frame, ActLoginDialogChild(ACT_LOGIN_DIALOG_EULA)), 0u);
        FrameDestroy(m_frame);
    }
}

TEST_F(ActFrLoginTest, ASecondGoOnWhileTheLicenceIsAskedKeepsTheOneLicenceDialog) {
    const FrameId validation = SignInWithAddressStatus(NET_MAIL_VALIDATION_REJECTED);
    ASSERT_NE(validation, 0u);
    FrameNotifyParent(validation, 10, nullptr, nullptr);  // the address is fine: a notice says so
    const FrameId notice = FrameGetChild(m_frame, ACT_FR_LOGIN_CHILD_NOTICE);
    ASSERT_NE(notice, 0u);
    FrameNotifyParent(notice, FRAME_NOTIFY_EX, nullptr, nullptr);
    const FrameId eula = FrameGetChild(m_frame, ActLoginDialogChild(ACT_LOGIN_DIALOG_EULA));
    ASSERT_NE(eula, 0u);
    FrameNotifyParent(notice, FRAME_NOTIFY_EX, nullptr, nullptr);  // answered twice
    // The frame id is compared, not just tested for 0, so a licence dialog closed and opened anew
    // would fail as well.
    EXPECT_EQ(FrameGetChild(m_frame, ActLoginDialogChild(ACT_LOGIN_DIALOG_EULA)), eula);
}

TEST_F(ActFrLoginTest, AChangedAddressGoesBackToTheLoginWithANoticeOfBothAddresses) {
    const FrameId validation = SignInWithAddressStatus(NET_MAIL_VALIDATION_REJECTED);
    ASSERT_NE(validation, 0u);
    FrameNotifyParent(validation, ACT_DLG_VALIDATION_NOTIFY_CHANGE, nullptr, nullptr);
    const FrameId change = FrameGetChild(m_frame, ActLoginDialogChild(ACT_LOGIN_DIALOG_RENAME));
    ASSERT_NE(change, 0u);
    Journal();
    // The change's result as the change dialog hands it on: code, old address at 4, new at 132.
    uint8_t record[ACT_CHANGE_EMAIL_RECORD_BYTES] = {};
    // Each address has 15 characters, 30 bytes, so the old one fills bytes 4 to 33 and ends well
    // before 132. The zeroed record gives both their terminators and leaves the code at 0, a
    // change that succeeded.
    const std::u16string from = u"ann@example.com", to = u"ann@example.org";
    memcpy(record + 4, from.c_str(), from.size() * sizeof(char16_t));
    memcpy(record + 132, to.c_str(), to.size() * sizeof(char16_t));
    FrameNotifyParent(change, ACT_CTL_CHANGE_EMAIL_NOTIFY_DONE, record, nullptr);
    Tick();
    EXPECT_EQ(FrameGetChild(m_frame, ActLoginDialogChild(ACT_LOGIN_DIALOG_RENAME)), 0u);
    EXPECT_TRUE(FrameIsShown(Dialog()));
    // The notice takes child code 0, which the bottom bar made first also has.
    FrameDestroy(FrameGetChild(m_frame, ACT_FR_LOGIN_CHILD_BOTTOM_BAR));
    const FrameId notice = FrameGetChild(m_frame, 0);
    ASSERT_NE(notice, 0u);
    EXPECT_EQ(BodyText(notice), "[315|'ann@example.com'|'ann@example.org']");
}

TEST_F(ActFrLoginTest, SavingNothingOrFailingToSaveNeverStopsTheSignIn) {
    PrefStoreFlag(PREF_FLAG_SAVE_PASSWORD, 1, false);
    Open();
    SavedPasswordNone();
    // A domain account needs no password: nothing is stored, the sign-in goes on at once.
    SignIn(u"corp\\ann.example", u"");
    EXPECT_EQ(s_script.loginName, u"corp\\ann.example");
    Answer(Reply(0));
    // The save flag is on, yet neither credStore nor credDelete is called. With no credential
    // answer to wait for, the done notice is raised by the reply itself.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"clearFriends", "portalLogin corp\\ann.example -", "clearDestination"}));
    EXPECT_EQ(FrameRaised(), (std::vector<uint32_t>{ACT_FR_LOGIN_NOTIFY_DONE}));
    FrameDestroy(m_frame);

    Open();
    SavedPasswordNone();
    SignIn(u"ann@example.com", u"pw");
    Answer(Reply(0));
    Journal();
    CLogCapture log;
    // The store has failed, but the sign-in itself has succeeded. The frame logs the failure,
    // turns the save flag off and still raises the done notice.
    Event(GC_EVENT_CRED_WRITTEN, GC_CRED_CODE_WRITE_FAILED);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR),
              (std::vector<std::string>{"Failed to store credentials, resetting save password flag"}));
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_SAVE_PASSWORD), 0u);
    EXPECT_EQ(FrameRaised(), (std::vector<uint32_t>{ACT_FR_LOGIN_NOTIFY_DONE}));
}

TEST_F(ActFrLoginTest, CreateAccountCarriesTheLocaleTerritoryUntilTheServerReportsOne) {
    // -1 means that the server has reported no territory so far. The frame falls back on the
    // locale's, which for ko_KR comes out as 1 in the first press below.
    s_script.authTerritory = -1;
    s_script.localeTerritory = OsLocaleTerritory("ko_KR.UTF-8");
    Open();
    EXPECT_NE(FrameGetChild(m_frame, ACT_FR_LOGIN_CHILD_RATING), 0u);  // Korea's rating
    // Presses the create button and gives the territory its notice carries. -100 stands for
    // anything but exactly one create notice and cannot be mistaken for a territory, as those run
    // from 0 to 6.
    auto create = [&] {
        CtlSendMsg84(DialogChild(ACT_DLG_LOGIN_CHILD_BTN_CREATE));
        const std::vector<CtlNotice> raised = Notices(m_frame);
        m_notices.clear();
        if (raised.size() != 1 || raised[0].notifyId != ACT_FR_LOGIN_NOTIFY_CREATE)
            return -100;
        return *reinterpret_cast<const int32_t*>(raised[0].data);
    };
    EXPECT_EQ(create(), 1);
    // The server's territory now takes the place of the locale's, so the next notice carries 2.
    // The rating child goes too, as it was shown for territory 1.
    Event(GC_EVENT_SESSION_VALUE, 2u);
    EXPECT_EQ(create(), 2);
    EXPECT_EQ(FrameGetChild(m_frame, ACT_FR_LOGIN_CHILD_RATING), 0u);
    // A territory outside 0-6 is taken as none: the locale's again.
    CLogCapture log;
    Event(GC_EVENT_SESSION_VALUE, 12u);
    const std::vector<std::string> lines = log.Take(LOG_TYPE_ERROR);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Ui: authentication server territory 12 is no territory; taken as none"),
              1);
    EXPECT_EQ(create(), 1);
}

TEST_F(ActFrLoginTest, Language7SelectsTerritory5AndShowsTheTerritoryList) {
    s_script.installTerritory = 0;
    s_script.authTerritory = 0;
    Open();
    const FrameId drop = DialogChild(ACT_DLG_LOGIN_CHILD_TERRITORY);
    EXPECT_FALSE(FrameIsShown(drop));
    EXPECT_FALSE(FrameIsShown(DialogChild(ACT_DLG_LOGIN_CHILD_TXT_TERRITORY)));
    uint32_t changed[2] = {7, 0};
    FrMsgBroadcast(FRAME_MSG_FONT_SET_CHANGED, changed, nullptr);
    EXPECT_TRUE(FrameIsShown(drop));
    EXPECT_TRUE(FrameIsShown(DialogChild(ACT_DLG_LOGIN_CHILD_TXT_TERRITORY)));
    uintptr_t selection = 99;
    FrameSendMsg(drop, CTL_DROPLIST_MSG_GET_SELECTION, &selection, nullptr);
    EXPECT_EQ(selection, 1u);  // (47368, territory 5)
    // Its value reaches the control: territory value 1 shows suffix kind 5.
    FrameSetFocus(Edit(ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT));
    // A name without a domain is typed so that the edit has a suffix to show. The suffix frame
    // carries its kind as user data, which is how the test reads territory 5 back.
    Type(u"ann");
    const FrameId suffix = FrameGetChild(Edit(ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT), ACT_CTL_LOGIN_EDIT_CHILD_SUFFIX);
    ASSERT_NE(suffix, 0u);
    EXPECT_EQ(FrameGetUserData(suffix), 5u);
}

TEST_F(ActFrLoginTest, TheLicenceStepFollowsTheAccountsRegionAndVersion) {
    // Regions -1, 9 and -5 name no territory and ask for nothing, even with version 0. Inside the
    // range the licence is asked when the accepted version is below the 25 offered: 24 in region 6
    // asks, 25 in region 2 does not.
    const struct {
        int32_t region;
        uint32_t accepted;
        bool asks;
    } cases[] = {{-1, 0, false}, {0, 0, true}, {6, 24, true}, {2, 25, false}, {9, 0, false}, {-5, 0, false}};
    // The file must be there for the accept button to work, since a licence dialog without its
    // text leaves only the refusal.
    WriteFile(381417, Utf16(u"Licence.\r\nSecond line."));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.region);
        s_script.accountRegion = c.region;
        PrefStoreFlag(PREF_FLAG_SAVE_PASSWORD, 0, false);
        Open();
        SignIn(u"ann@example.com", u"pw");
        Answer(Reply(0, u"ann@example.com", c.accepted));
        // With saving off the sign-in first deletes the stored password. This event ends that
        // step, and just then does the frame choose between the licence and the done notice.
        Event(GC_EVENT_CRED_DELETED, 0u);
        const FrameId eula = FrameGetChild(m_frame, ActLoginDialogChild(ACT_LOGIN_DIALOG_EULA));
        EXPECT_EQ(eula != 0, c.asks);
        EXPECT_EQ(FrameRaised(), c.asks ? std::vector<uint32_t>{} : std::vector<uint32_t>{ACT_FR_LOGIN_NOTIFY_DONE});
        if (c.asks) {
            EXPECT_FALSE(FrameIsShown(Dialog()));
            Journal();
            // The version offered (25) is sent, not the one the account holds.
            CtlSendMsg84(FrameGetChild(eula, ACT_DLG_EULA_CHILD_DECLINE));
            // Declining ends the session and brings the login dialog back without a done notice.
            // The same frame must then take a full second sign-in.
            EXPECT_EQ(Journal(), (std::vector<std::string>{"resetSession"}));
            EXPECT_TRUE(FrameIsShown(Dialog()));
            SignIn(u"", u"pw2");
            Answer(Reply(0, u"ann@example.com", c.accepted));
            Event(GC_EVENT_CRED_DELETED, 0u);
            Journal();
            CtlSendMsg84(FrameGetChild(FrameGetChild(m_frame, ActLoginDialogChild(ACT_LOGIN_DIALOG_EULA)),
                                       ACT_DLG_EULA_CHILD_ACCEPT));
            EXPECT_EQ(Journal(), (std::vector<std::string>{"acceptEula 25"}));
            EXPECT_EQ(FrameRaised(), (std::vector<uint32_t>{ACT_FR_LOGIN_NOTIFY_DONE}));
        }
        FrameDestroy(m_frame);
    }
}

// The re-authentication dialog, opened as the error dialogs open it for an error of code 14.
class ActDlgAuthTest : public ActFrLoginTest {
protected:
    // The error frame's 7 is no login frame's done notice.
    void OnNotice(const CtlNotice&) override {}
    void OpenAuth() {
        // The account name must be set before the error opens, because the dialog fills its
        // account field from it. Code 14 makes the error frame hold this dialog as child 0, where
        // other codes have their message box.
        s_script.accountName = u"ann@example.com";
        m_error = UiErrorShowCode(m_parent, 4, 14);
        Journal();
    }
    FrameId Auth() const { return FrameGetChild(m_error, 0); }
    FrameId AuthChild(int32_t code) const { return FrameGetChild(Auth(), code); }
    FrameId AuthEdit(int32_t code) const { return FrameGetChild(AuthChild(ACT_DLG_AUTH_CHILD_LOGIN), code); }
    void SignInAgain(const std::u16string& password) {
        FrameSetFocus(AuthEdit(ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD));
        Type(password);
        CtlSendMsg84(AuthChild(ACT_DLG_AUTH_CHILD_BTN_LOGIN));
    }
    std::vector<uint32_t> ErrorFrameRaised() { return RaisedBy(m_error); }

    // The error frame destroys itself once it has told its parent 7 or 8. The id is kept after
    // that, to find its notices and to check that it is no longer valid.
    FrameId m_error = 0;
};

TEST_F(ActDlgAuthTest, TheSignedInAccountSignsInAgainAndTheErrorFrameReportsIt) {
    OpenAuth();
    ASSERT_NE(Auth(), 0u);
    EXPECT_EQ(EditText(AuthEdit(ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT)), u"ann@example.com");
    EXPECT_EQ(AuthEdit(ACT_CTL_LOGIN_CHILD_BTN_REMEMBER), 0u);
    EXPECT_FALSE(FrameIsEnabled(AuthChild(ACT_DLG_AUTH_CHILD_BTN_LOGIN)));  // no password yet
    SignInAgain(u"pw");
    EXPECT_EQ(Journal(), (std::vector<std::string>{"portalLogin ann@example.com -"}));
    EXPECT_EQ(s_script.loginPassword, u"pw");
    EXPECT_TRUE(Zero(s_script.loginPasswordAt, ACT_LOGIN_PASSWORD_CHARS));  // wiped after the call
    EXPECT_FALSE(FrameIsEnabled(Auth()));
    ASSERT_NE(AuthChild(ACT_DLG_AUTH_CHILD_WAIT), 0u);
    // Giving up the wait cancels the request.
    FrameNotifyParent(AuthChild(ACT_DLG_AUTH_CHILD_WAIT), DLG_MSG_NOTIFY_CANCEL, nullptr, nullptr);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"cancel 1"}));
    Answer(Reply(GC_ERROR_CANCELLED));
    EXPECT_EQ(AuthChild(ACT_DLG_AUTH_CHILD_WAIT), 0u);
    EXPECT_TRUE(FrameIsEnabled(Auth()));
    EXPECT_TRUE(ErrorFrameRaised().empty());
    // Signed in: the error frame tells its parent 8 and goes.
    CtlSendMsg84(AuthChild(ACT_DLG_AUTH_CHILD_BTN_LOGIN));
    Journal();
    Answer(Reply(0));
    EXPECT_EQ(Journal(), (std::vector<std::string>{"clearDestination"}));
    // The notices are kept by the test and not by the frame, so they can be read after the error
    // frame is gone.
    EXPECT_EQ(ErrorFrameRaised(), (std::vector<uint32_t>{8}));
    EXPECT_FALSE(FrameIsValid(m_error));
    // A result nobody waits for any more changes nothing.
    Answer(Reply(0));
    EXPECT_TRUE(Journal().empty());
}

TEST_F(ActDlgAuthTest, CancelTellsTheErrorFramesParentSeven) {
    OpenAuth();
    CtlSendMsg84(AuthChild(ACT_DLG_AUTH_CHILD_BTN_CANCEL));
    EXPECT_EQ(ErrorFrameRaised(), (std::vector<uint32_t>{7}));
    EXPECT_FALSE(FrameIsValid(m_error));
    EXPECT_TRUE(Journal().empty());
}

TEST_F(ActDlgAuthTest, AFailedSignInShowsItsErrorAndTheDialogComesBackWhenItCloses) {
    // Code 11 has an error child of its own here, and each of the four errors must be closed
    // before the dialog can be used again. In the login frame ACT_LOGIN_CODE_3039 leaves the
    // dialog enabled.
    const struct {
        uint32_t code;
        bool reset;
        int32_t errorChild;
    } cases[] = {
        {11, false, ACT_DLG_AUTH_CHILD_ERROR_PASSWORD},
        {ACT_LOGIN_CODE_3039, false, ACT_DLG_AUTH_CHILD_ERROR_3039},
        {ACT_LOGIN_CODE_RESET, true, ACT_DLG_AUTH_CHILD_ERROR},
        {57, false, ACT_DLG_AUTH_CHILD_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        OpenAuth();
        SignInAgain(u"pw");
        Journal();
        Answer(Reply(c.code));
        EXPECT_EQ(Journal(), c.reset ? std::vector<std::string>{"resetSession"} : std::vector<std::string>{});
        const FrameId error = AuthChild(c.errorChild);
        ASSERT_NE(error, 0u);
        if (c.code == ACT_LOGIN_CODE_3039) {
            const GcSignInRecord shown = Reply(247);
            const FrameId oracle = UiErrorShowNetResult(m_parent, 99, GC_EVENT_SIGN_IN, &shown, sizeof shown);
            EXPECT_EQ(BodyText(error), BodyText(oracle));
            FrameDestroy(oracle);
        }
        EXPECT_FALSE(FrameIsEnabled(Auth()));
        CtlSendMsg84(FrameGetChild(FrameGetChild(error, 0), DLG_MSG_CHILD_OK));
        EXPECT_EQ(AuthChild(c.errorChild), 0u);
        EXPECT_TRUE(FrameIsEnabled(Auth()));
        EXPECT_TRUE(ErrorFrameRaised().empty());
        FrameDestroy(m_error);
    }
}

}  // namespace

}  // namespace ActFrLoginTests_cpp

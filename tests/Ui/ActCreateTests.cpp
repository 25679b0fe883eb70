// The account creation and account edit screens: the e-mail page's rules, creation and its
// end, the edit screen's entry state, its type buttons and its links.
#include "ActLoginTest.h"

#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Net/Cli/GcApi.h"
#include "Support/Fatal.h"
#include "Ui/Account/ActCreate.h"

#include <array>

namespace ActCreateTests_cpp {

namespace {

// Drives the account creation and edit screens with clicks, typed text and injected events, and
// checks their state, their child frames and the operations they journal. Open keeps the screen in
// m_screen and the other helpers act on that frame, so a test opens a screen before it uses them.
// ToEmailPage walks creation to the page whose fields Set and FillAll then fill. Requests are
// answered by hand through Event, so the order of click, answer and check matters. Raised and
// Journal hand over what has gathered and forget it, which lets each comparison name only the
// newest entries.
class ActScreenTest : public ActLoginTest {
protected:
    FrameId Open(FrameProc proc, const void* param = nullptr, uint32_t styles = 0) {
        m_screen = Make(proc, param, styles, {0, 0}, {800, 600});
        Tick();
        return m_screen;
    }
    FrameId Child(int32_t code) const { return FrameGetChild(m_screen, code); }
    // The first number is the state the screen is in, the second the state chosen to come next.
    // Both start at 0, so an unanswered message reads as {0, 0}.
    std::array<int32_t, 2> State() const {
        std::array<int32_t, 2> state{};
        FrameSendMsg(m_screen, ACT_SCREEN_MSG_GET_STATE, nullptr, state.data());
        return state;
    }
    std::vector<uint32_t> Raised() {
        std::vector<uint32_t> ids;
        for (const CtlNotice& n : Notices(m_screen))
            ids.push_back(n.notifyId);
        // The whole list is emptied, not just the notices of m_screen, so a notice is reported
        // once and those of other frames are dropped with it.
        m_notices.clear();
        return ids;
    }
    FrameId Page() const { return Child(ACT_CREATE_CHILD_EMAIL); }
    uint32_t Image(int32_t rule) const {
        uint32_t image = 0;
        // The four rule images have consecutive child codes, so rule 2 is found at the base code
        // plus 2.
        FrameSendMsg(FrameGetChild(Page(), ACT_CR_EMAIL_CHILD_IMAGE + rule), ACT_STATUS_IMAGE_MSG_GET, nullptr, &image);
        return image;
    }
    void Set(int32_t code, const std::u16string& text) {
        const FrameId edit = FrameGetChild(Page(), code);
        // Focus comes first because the keys go to the focused field. One backspace for each
        // character then empties it, which makes Set usable on a field that is already filled.
        FrameSetFocus(edit);
        Backspace(CtlEditGetTextLength(edit));
        Type(text);
    }
    // Creation up to the e-mail page.
    void ToEmailPage() {
        const int32_t territory = -1;
        Open(ActCreateProc, &territory);
        EXPECT_EQ(State()[0], static_cast<int32_t>(ACT_CREATE_STATE_CHOOSE));
        EXPECT_FALSE(FrameIsEnabled(Child(ACT_CREATE_CHILD_NEXT)));
        // Next is disabled until something is chosen on the login page, so this click has to come
        // before the one on Next.
        CtlSendMsg84(FrameGetChild(Child(ACT_CREATE_CHILD_LOGIN), 3));
        EXPECT_TRUE(FrameIsEnabled(Child(ACT_CREATE_CHILD_NEXT)));
        CtlSendMsg84(Child(ACT_CREATE_CHILD_NEXT));
        ASSERT_EQ(State()[0], static_cast<int32_t>(ACT_CREATE_STATE_EMAIL));
        ASSERT_NE(Page(), 0u);
    }
    void FillAll(const std::u16string& password, const std::u16string& verify) {
        // The same well-formed address in both fields satisfies the two address rules, so the
        // outcome depends on the passwords alone.
        Set(ACT_CR_EMAIL_CHILD_EMAIL, u"new@example.com");
        Set(ACT_CR_EMAIL_CHILD_EMAIL_VERIFY, u"new@example.com");
        Set(ACT_CR_EMAIL_CHILD_PASSWORD, password);
        Set(ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY, verify);
    }

    FrameId m_screen = 0;
};

TEST_F(ActScreenTest, CreateStaysDisabledUntilAllFourRulesPass) {
    const struct {
        std::u16string email, emailVerify, password, passwordVerify;
        std::array<bool, 4> pass;
    } cases[] = {
        {u"new@example.com", u"new@example.com", u"secret1", u"secret1", {true, true, true, true}},
        {u"new@example.com", u"new@example.com", u"secre6", u"secre6", {true, true, false, false}},
        {u"new@example.com", u"new@example.com", u"Secret1", u"secret1", {true, true, true, false}},
        {u"new@example.com", u"New@example.com", u"secret1", u"secret1", {true, false, true, true}},
        {u"new#example.com", u"new#example.com", u"secret1", u"secret1", {false, false, true, true}},
    };
    ToEmailPage();
    // All cases run on one page. The first one enables Create, so the second also shows that the
    // button is disabled again once a rule fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.pass));
        Set(ACT_CR_EMAIL_CHILD_EMAIL, c.email);
        Set(ACT_CR_EMAIL_CHILD_EMAIL_VERIFY, c.emailVerify);
        Set(ACT_CR_EMAIL_CHILD_PASSWORD, c.password);
        Set(ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY, c.passwordVerify);
        bool all = true;
        for (int32_t rule = 0; rule < 4; ++rule) {
            EXPECT_EQ(Image(rule), c.pass[rule] ? ACT_STATUS_IMAGE_PASSED : ACT_STATUS_IMAGE_FAILED) << rule;
            all = all && c.pass[rule];
        }
        EXPECT_EQ(FrameIsEnabled(Child(ACT_CREATE_CHILD_CREATE)), all);
    }
}

TEST_F(ActScreenTest, ASuccessfulCreationFadesOutRaisesDoneAndResetsTheSession) {
    ToEmailPage();
    FillAll(u"secret1", u"secret1");
    // Discards what opening the screen journalled, so that the comparison below sees the creation
    // request alone.
    Journal();
    Event(GC_EVENT_ACCOUNT_CREATED, 0u);  // an answer to no request of this screen
    EXPECT_EQ(Child(ACT_CREATE_CHILD_NOTICE), 0u);
    CtlSendMsg84(Child(ACT_CREATE_CHILD_CREATE));
    EXPECT_EQ(Journal(), std::vector<std::string>{"createAccount new@example.com"});
    // The password is compared through the copy seen during the request, because the buffer it
    // came from must already read as zeros.
    EXPECT_EQ(s_script.secretSeen, u"secret1");
    for (uint32_t i = 0; i < 101; ++i)
        ASSERT_EQ(s_script.secretAt[i], 0) << i;  // wiped after the request
    EXPECT_FALSE(FrameIsEnabled(Child(ACT_CREATE_CHILD_CREATE)));
    EXPECT_NE(Child(ACT_CREATE_CHILD_WAIT), 0u);
    // The same event that was ignored above now counts, because a request is waiting for it: the
    // wait frame goes, the password field is emptied and the notice opens.
    Event(GC_EVENT_ACCOUNT_CREATED, 0u);
    EXPECT_EQ(Child(ACT_CREATE_CHILD_WAIT), 0u);
    EXPECT_EQ(EditText(FrameGetChild(Page(), ACT_CR_EMAIL_CHILD_PASSWORD)), u"");
    const FrameId notice = Child(ACT_CREATE_CHILD_NOTICE);
    ASSERT_NE(notice, 0u);
    // The parent hears nothing until the notice is confirmed; the OK click is what raises the end
    // and resets the session.
    EXPECT_TRUE(Raised().empty());
    CtlSendMsg84(FrameGetChild(FrameGetChild(notice, 0), DLG_MSG_CHILD_OK));
    EXPECT_EQ(Raised(), std::vector<uint32_t>{ACT_SCREEN_NOTIFY_DONE});
    EXPECT_EQ(Journal(), std::vector<std::string>{"resetSession"});
    // The fade needs time to run, so the opacity is read only after the clock has moved on.
    Tick(300);
    EXPECT_EQ(FrameGetOpacity(m_screen), 0.0f);
}

TEST_F(ActScreenTest, AFailedOrCancelledCreationComesBackEnabled) {
    for (uint32_t code : {uint32_t{GC_ERROR_CANCELLED}, 57u}) {
        SCOPED_TRACE(code);
        ToEmailPage();
        FillAll(u"secret1", u"secret1");
        CtlSendMsg84(Child(ACT_CREATE_CHILD_CREATE));
        Event(GC_EVENT_ACCOUNT_CREATED, code);
        // A cancelled creation returns to the page silently. Any other code, here 57, opens an
        // error that has to be confirmed first.
        EXPECT_EQ(Child(ACT_CREATE_CHILD_ERROR) != 0, code != GC_ERROR_CANCELLED);
        if (code != GC_ERROR_CANCELLED)
            CtlSendMsg84(FrameGetChild(FrameGetChild(Child(ACT_CREATE_CHILD_ERROR), 0), DLG_MSG_CHILD_OK));
        EXPECT_TRUE(FrameIsEnabled(Child(ACT_CREATE_CHILD_CREATE)));
        EXPECT_TRUE(Raised().empty());
        CtlSendMsg84(Child(ACT_CREATE_CHILD_PREV));
        EXPECT_EQ(State()[0], static_cast<int32_t>(ACT_CREATE_STATE_CHOOSE));
        // ToEmailPage opens a new screen on each pass, so the old one is removed here.
        FrameDestroy(m_screen);
    }
}

TEST_F(ActScreenTest, TheEditScreenOpensByProviderAndTypeAndTypeButtonsLeadToTheWeb) {
    // Provider 2 opens in state 21 for both types tried, while provider 1 goes by the type: type 8
    // gives 21 with provider 2 but 22 with provider 1. A button of 0 means that no type button is
    // expected, and next is then not used.
    const struct {
        uint32_t provider, type;
        int32_t state;
        int32_t button;
        int32_t next;
    } cases[] = {
        {2, 8, 21, 0, 0}, {2, 0, 21, 0, 0},
        {1, 4, 19, ACT_EDIT_CHILD_TYPE_PASSWORD, 6}, {1, 13, 19, ACT_EDIT_CHILD_TYPE_ADDRESS, 6},
        {1, 8, 22, ACT_EDIT_CHILD_TYPE_ADDRESS, 10}, {1, 9, 18, ACT_EDIT_CHILD_TYPE_PASSWORD, 7},
        {1, 0, 15, ACT_EDIT_CHILD_TYPE_ACCOUNT_NAME, 11}, {1, 3, 15, ACT_EDIT_CHILD_TYPE_ADDRESS, 2},
        {1, 10, 17, ACT_EDIT_CHILD_TYPE_ACCOUNT_NAME, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        s_script.loginProvider = c.provider;
        s_script.accountType = c.type;
        Open(ActEditProc);
        EXPECT_EQ(State()[0], c.state);
        EXPECT_FALSE(FrameIsEnabled(Child(ACT_EDIT_CHILD_NEXT)));
        for (int32_t button : {ACT_EDIT_CHILD_TYPE_ACCOUNT_NAME, ACT_EDIT_CHILD_TYPE_PASSWORD, ACT_EDIT_CHILD_TYPE_ADDRESS}) {
            const FrameId shown = Child(button);
            // A child that does not exist counts as hidden. The account name button is expected
            // only in states 15 and 17, so {1, 4} in state 19 shows just the password and address
            // buttons.
            EXPECT_EQ(shown && FrameIsShown(shown), c.button != 0 && (button != ACT_EDIT_CHILD_TYPE_ACCOUNT_NAME ||
                                                                    c.state == 15 || c.state == 17))
                << button;
        }
        if (!c.button) {
            FrameDestroy(m_screen);
            continue;
        }
        CtlSendMsg84(Child(c.button));
        // A type button only chooses what comes next. For {1, 13} the address button sets the
        // second number to 6, and the screen is still in state 19 after Next has opened the web
        // page.
        EXPECT_EQ(State()[1], c.next);
        EXPECT_TRUE(FrameIsEnabled(Child(ACT_EDIT_CHILD_NEXT)));
        CtlSendMsg84(Child(ACT_EDIT_CHILD_NEXT));
        EXPECT_EQ(Journal(), std::vector<std::string>{"openUrl 17"});
        EXPECT_EQ(State()[0], c.state);
        CtlSendMsg84(Child(ACT_EDIT_CHILD_CANCEL));
        EXPECT_EQ(Raised(), std::vector<uint32_t>{ACT_SCREEN_NOTIFY_DONE});
        FrameDestroy(m_screen);
    }
}

TEST_F(ActScreenTest, ThePasswordResetAsksForAWellFormedAddressAndFollowsTheChain) {
    Open(ActEditProc, nullptr, ACT_EDIT_STYLE_RESET);
    EXPECT_EQ(State()[0], 13);
    const FrameId edit = FrameGetChild(Child(ACT_EDIT_CHILD_PASSWORD_RESET), ACT_EDIT_RESET_CHILD_EDIT);
    FrameSetFocus(edit);
    // The address without an at sign keeps Reset disabled; the corrected one typed next enables
    // it.
    Type(u"ann#example.com");
    EXPECT_FALSE(FrameIsEnabled(Child(ACT_EDIT_CHILD_RESET)));
    Backspace(CtlEditGetTextLength(edit));
    Type(u"ann@example.com");
    EXPECT_TRUE(FrameIsEnabled(Child(ACT_EDIT_CHILD_RESET)));
    CtlSendMsg84(Child(ACT_EDIT_CHILD_RESET));
    EXPECT_EQ(Journal(), std::vector<std::string>{"resetPassword ann@example.com"});
    EXPECT_NE(Child(ACT_EDIT_CHILD_WAIT), 0u);
    // Code 84: the reset page is replaced by state 14 whose next link opens the web pages.
    Event(GC_EVENT_PASSWORD_RESET, 84u);
    EXPECT_EQ(Child(ACT_EDIT_CHILD_WAIT), 0u);
    EXPECT_EQ(State(), (std::array<int32_t, 2>{14, 10}));
    EXPECT_TRUE(FrameIsShown(Child(ACT_EDIT_CHILD_NEXT)));
    EXPECT_FALSE(FrameIsShown(Child(ACT_EDIT_CHILD_RESET)));
    CtlSendMsg84(Child(ACT_EDIT_CHILD_NEXT));
    EXPECT_EQ(Journal(), std::vector<std::string>{"openUrl 17"});
    FrameDestroy(m_screen);

    // The first screen has moved on to state 14, so the successful answer needs a fresh one.
    Open(ActEditProc, nullptr, ACT_EDIT_STYLE_RESET);
    FrameSetFocus(FrameGetChild(Child(ACT_EDIT_CHILD_PASSWORD_RESET), ACT_EDIT_RESET_CHILD_EDIT));
    Type(u"ann@example.com");
    CtlSendMsg84(Child(ACT_EDIT_CHILD_RESET));
    Journal();
    // The answer is a 4-byte code followed by 64 UTF-16 units. The code stays 0 for success, and
    // copying at most 63 units into the zeroed record leaves the name terminated.
    uint8_t record[4 + 128] = {};
    std::u16string(u"ann@example.com").copy(reinterpret_cast<char16_t*>(record + 4), 63);
    Event(GC_EVENT_PASSWORD_RESET, record, sizeof record);
    const FrameId notice = Child(ACT_EDIT_CHILD_NOTICE);
    ASSERT_NE(notice, 0u);
    CtlSendMsg84(FrameGetChild(FrameGetChild(notice, 0), DLG_MSG_CHILD_OK));
    EXPECT_EQ(Raised(), std::vector<uint32_t>{ACT_SCREEN_NOTIFY_DONE});
}

}  // namespace

}  // namespace ActCreateTests_cpp

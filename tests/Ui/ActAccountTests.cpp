// The account dialogs of the sign-in: the storefront platform's sign-in and account link,
// the choice of game account, the second-factor and matrix card dialogs, and the e-mail
// validation error and change of e-mail; the e-mail's change and resend and the password
// reset also over loopback.
#include "ActLoginTest.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrFrame.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcAuthMsg.h"
#include "Net/Cli/GcPlatform.h"
#include "Net/Cli/GcTestSupport.h"
#include "Pref/PrApi.h"
#include "Support/CodedText.h"
#include "Support/Fatal.h"
#include "Ui/Account/ActCreate.h"
#include "Ui/Account/ActDlgChooseAcct.h"
#include "Ui/Account/ActDlgLoginPlatformNative.h"
#include "Ui/Account/ActDlgSecondFactor.h"
#include "Ui/Account/ActDlgValidationError.h"
#include "Ui/Login/ActCtlLogin.h"
#include "Ui/Login/ActFrLogin.h"

#include <cstring>
#include <set>
#include <utility>

namespace ActAccountTests_cpp {

namespace {

// The base of the dialog tests: it keeps the frame under test in m_dialog, so that the helpers and
// the tests name its parts by child code alone. The operations a dialog calls are read back from
// the journal, the notices it raises from m_notices.
class ActAccountTest : public ActLoginTest {
protected:
    // One tick runs before the dialog is looked at. The previous dialog is not destroyed here, so
    // a loop over cases destroys its own at the end of each pass.
    FrameId Open(FrameProc proc, const void* param = nullptr) {
        m_dialog = Make(proc, param, 0, {0, 0}, {640, 480});
        Tick();
        return m_dialog;
    }
    FrameId Child(int32_t code) const { return FrameGetChild(m_dialog, code); }
    // Copies the ids out and then clears the whole of m_notices, so the next call reports just
    // what was raised since. A test that needs a notice's data calls Notices itself, because the
    // data is gone after this.
    std::vector<uint32_t> Raised() {
        std::vector<uint32_t> ids;
        for (const CtlNotice& n : Notices(m_dialog))
            ids.push_back(n.notifyId);
        m_notices.clear();
        return ids;
    }
    static std::string TextOf(FrameId text) {
        // A plain text control hands out its coded text through a message, a mark-up text through
        // the function MarkupOf calls. Both append the terminating zero themselves, since
        // CodedText is given a bare pointer.
        TArray<char16_t> coded;
        FrameSendMsg(text, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        coded.Append(0);
        return CodedText(coded.Ptr());
    }
    static std::string MarkupOf(FrameId text) {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(text, &coded);
        coded.Append(0);
        return CodedText(coded.Ptr());
    }
    // The body of an error frame's message box.
    static std::string ErrorText(FrameId errorFrame) {
        // Child 0 of an error frame is the message box, and the body is a child of that box.
        return MarkupOf(FrameGetChild(FrameGetChild(errorFrame, 0), DLG_MSG_CHILD_BODY));
    }
    // Clicks the box's OK button, which is how a user dismisses an error; CtlSendMsg84 stands for
    // a button click throughout these tests.
    static void CloseError(FrameId errorFrame) {
        CtlSendMsg84(FrameGetChild(FrameGetChild(errorFrame, 0), DLG_MSG_CHILD_OK));
    }
    // Type names no target, so the edit has to take the focus first.
    static void Fill(FrameId edit, const std::u16string& text) {
        FrameSetFocus(edit);
        Type(text);
    }
    // The record starts zeroed, which also ends the name: copy writes no terminator, and its limit
    // of 63 characters bounds what it may write. All other fields stay 0.
    static GcSignInRecord Reply(uint32_t code) {
        GcSignInRecord reply{};
        reply.result = code;
        std::u16string(u"ann@example.com").copy(reply.loginName, 63);
        return reply;
    }
    static void Answer(uint32_t code) {
        const GcSignInRecord reply = Reply(code);
        Event(GC_EVENT_SIGN_IN, &reply, sizeof reply);
    }
    // Looks at every character instead of stopping at the first zero, so a buffer that was merely
    // cut short by a terminator does not pass as wiped.
    static bool Zero(const char16_t* at, uint32_t chars) {
        for (uint32_t i = 0; i < chars; ++i) {
            if (at[i])
                return false;
        }
        return true;
    }

    FrameId m_dialog = 0;
};

// ---- choose account ----------------------------------------------------------------------

class ActChooseAcctTest : public ActAccountTest {
protected:
    FrameId List() const { return Child(ACT_DLG_CHOOSE_ACCT_CHILD_LIST); }
    FrameId Choose() const { return Child(ACT_DLG_CHOOSE_ACCT_CHILD_CHOOSE); }
    // An item's code is its index in the script's account list, not its place on the screen. The
    // list may therefore sort the names as it likes, and the code still leads back to the right
    // one. No selection gives an empty name.
    std::u16string Selected() const {
        int32_t code = -1;
        if (!CtlFrameListGetSelection(List(), &code))
            return u"";
        return s_script.gameAccounts[static_cast<size_t>(code)];
    }
    // Sends the name's index as the item code, the reverse of Selected. A name that is not in the
    // script's list sends nothing and leaves the selection alone.
    void Select(const std::u16string& name) {
        for (size_t i = 0; i < s_script.gameAccounts.size(); ++i) {
            if (s_script.gameAccounts[i] == name)
                FrameSendMsg(List(), CTL_FRAMELIST_MSG_SET_SELECTION, reinterpret_cast<void*>(i), nullptr);
        }
    }
};

// Choose is enabled when a name is selected and that name is not the account in use. For Zed, Amy
// and Kit the selection starts at Amy, though Zed comes first in the script. With Amy in use the
// button is off; with "amy" in use it is on, since the case differs.
TEST_F(ActChooseAcctTest, TheFirstNameByOrderIsSelectedAndTheAccountInUseCannotBeChosen) {
    const struct {
        std::vector<std::u16string> accounts;
        std::u16string current;
        std::u16string selected;
        bool chooseEnabled;
    } cases[] = {
        {{}, u"", u"", false},
        {{u"Zed", u"Amy", u"Kit"}, u"", u"Amy", true},
        {{u"Zed", u"Amy"}, u"Amy", u"Amy", false},
        {{u"Zed", u"Amy"}, u"amy", u"Amy", true},  // exact comparison
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.selected));
        s_script.gameAccounts = c.accounts;
        s_script.currentAccount = c.current;
        Open(ActDlgChooseAcctProc);
        EXPECT_EQ(Selected(), c.selected);
        EXPECT_EQ(FrameIsEnabled(Choose()), c.chooseEnabled);
        EXPECT_TRUE(FrameIsEnabled(Child(ACT_DLG_CHOOSE_ACCT_CHILD_CANCEL)));
        // Moves the selection away and back, so the button is seen to follow the selection and not
        // just its state at opening. Zed is in use in neither of these cases and must be
        // choosable; Amy must return to what the case expects.
        if (c.accounts.size() == 2) {
            Select(u"Zed");
            EXPECT_TRUE(FrameIsEnabled(Choose()));
            Select(u"Amy");
            EXPECT_EQ(FrameIsEnabled(Choose()), c.chooseEnabled);
        }
        CtlSendMsg84(Child(ACT_DLG_CHOOSE_ACCT_CHILD_CANCEL));
        EXPECT_EQ(Raised(), std::vector<uint32_t>{ACT_DLG_CHOOSE_ACCT_NOTIFY_CANCEL});
        FrameDestroy(m_dialog);
    }
}

// The choice is made once: after the notice with the name, the button stays disabled even when
// another account is selected, which would otherwise enable it.
TEST_F(ActChooseAcctTest, ChoosingHandsOnTheNameOnceAndTheButtonStaysDisabled) {
    s_script.gameAccounts = {u"Zed", u"Amy"};
    Open(ActDlgChooseAcctProc);
    Select(u"Zed");
    CtlSendMsg84(Choose());
    const std::vector<CtlNotice> raised = Notices(m_dialog);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].notifyId, ACT_DLG_CHOOSE_ACCT_NOTIFY_CHOSEN);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(raised[0].data)), u"Zed");
    EXPECT_FALSE(FrameIsEnabled(Choose()));
    Select(u"Amy");
    EXPECT_FALSE(FrameIsEnabled(Choose()));
    // The click is notified by hand, past the disabled button, to reach the dialog's own check
    // that no second choice is issued.
    EXPECT_FATAL(FrameNotifyParent(Choose(), CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr),
                 "!(m_flags & FLAG_TRANSACTION_ISSUED)");
}

// The login dialog asks for the choice twice in a row. Choosing destroys the child at that code,
// and looking it up again gives 0, so no second dialog was left behind the first. The login is
// hidden while the choice shows and comes back after it.
TEST_F(ActChooseAcctTest, TheLoginFrameOpensOneChoiceAndHandsTheChosenNameOn) {
    s_script.gameAccounts = {u"Zed", u"Amy"};
    const FrameId frame = Make(ActFrLoginProc, nullptr, 0, {0, 0}, {640, 480});
    Tick();
    const FrameId login = FrameGetChild(frame, ActLoginDialogChild(ACT_LOGIN_DIALOG_LOGIN));
    for (int i = 0; i < 2; ++i)
        FrameNotifyParent(login, ACT_DLG_LOGIN_NOTIFY_CHOOSE_ACCOUNT, nullptr, nullptr);
    m_dialog = FrameGetChild(frame, ActLoginDialogChild(ACT_LOGIN_DIALOG_CHOOSE_ACCOUNT));
    ASSERT_NE(m_dialog, 0u);
    EXPECT_FALSE(FrameIsShown(login));
    // Drops what opening the frames recorded, so that the comparison below sees the choice alone.
    Journal();
    CtlSendMsg84(Choose());
    EXPECT_EQ(Journal(), std::vector<std::string>{"chooseGameAccount Amy"});
    EXPECT_EQ(FrameGetChild(frame, ActLoginDialogChild(ACT_LOGIN_DIALOG_CHOOSE_ACCOUNT)), 0u);
    EXPECT_TRUE(FrameIsShown(login));
}

// ---- second factor -----------------------------------------------------------------------

TEST_F(ActAccountTest, TheCodeDialogsTextFollowsTheKindAndTheCodeGoesWithTheTrustFlag) {
    // The kind travels in the parameter pointer's own value, not behind it. Kind 4 has a text of
    // its own, while 1 and 0 share the other. The trust box starts ticked, so the one case that
    // clicks it expects a 0 after the code and the others a 1.
    const struct {
        uintptr_t kind;
        uint32_t text;
        bool untick;
    } cases[] = {{4, 99707, false}, {1, 88922, true}, {0, 88922, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        Open(ActDlgSecondFactorProc, reinterpret_cast<const void*>(c.kind));
        EXPECT_EQ(MarkupOf(Child(ACT_DLG_SECOND_FACTOR_CHILD_TEXT)), "[" + std::to_string(c.text) + "]");
        // rfind with position 0 is a test for a prefix: the link's text id is fixed, its arguments
        // are left open.
        EXPECT_EQ(MarkupOf(Child(ACT_DLG_SECOND_FACTOR_CHILD_LINK)).rfind("[100278|", 0), 0u);
        if (c.untick)
            CtlSendMsg84(Child(ACT_DLG_SECOND_FACTOR_CHILD_TRUST));
        // Digits only; the field of 8 holds 7 and its end.
        Fill(Child(ACT_DLG_SECOND_FACTOR_CHILD_EDIT), u"12 34a5678901");
        CtlSendMsg84(Child(ACT_DLG_SECOND_FACTOR_CHILD_SUBMIT));
        // Of "12 34a5678901" the space and the letter are refused, 1 to 7 fill the field, and 8901
        // no longer fits. Submitting raises no notice yet; the dialog waits with its button
        // disabled for the sign-in's result.
        EXPECT_EQ(Journal(), std::vector<std::string>{std::string("loginSecondary 1234567 ") + (c.untick ? "0" : "1")});
        EXPECT_FALSE(FrameIsEnabled(Child(ACT_DLG_SECOND_FACTOR_CHILD_SUBMIT)));
        EXPECT_TRUE(Raised().empty());
        FrameDestroy(m_dialog);
    }
}

// The dialog is made at 3, 5 with a size of 50 x 60 and must still end up 400 x 200 in the middle
// of the screen. The holders are the full screen, an offset one, and one near the right edge that
// is smaller than the dialog, so centring on the parent would show in the last two.
TEST_F(ActAccountTest, TheCodeDialogCentresItselfOnTheScreenWhateverItsParent) {
    const Coord2f screen = FrameGetScreenSize();
    const struct {
        Coord2f pos, size;
    } holders[] = {{{0, 0}, screen}, {{37, 21}, {500, 300}}, {{screen.x - 120, 10}, {100, 90}}};
    for (const auto& h : holders) {
        SCOPED_TRACE(h.pos.x);
        const FrameId holder = Make(FrameDefProc, nullptr, 0, h.pos, h.size);
        const FrameId dialog =
            Make(ActDlgSecondFactorProc, reinterpret_cast<const void*>(uintptr_t{1}), 0, {3, 5}, {50, 60}, holder);
        Tick();
        FrameRect r{};
        FrameGetOuterRect(dialog, &r);
        EXPECT_FLOAT_EQ(r.x1 - r.x0, 400);
        EXPECT_FLOAT_EQ(r.y1 - r.y0, 200);
        EXPECT_NEAR((r.x0 + r.x1) / 2, screen.x / 2, 0.5f);
        EXPECT_NEAR((r.y0 + r.y1) / 2, screen.y / 2, 0.5f);
        FrameDestroy(holder);
    }
}

// Success and failure alike raise the done notice. Cancel stays enabled after 42, 49, 241 and 244,
// and is disabled after 0 and 57.
TEST_F(ActAccountTest, AnySignInResultEndsTheCodeDialogAndOnlySomeKeepCancel) {
    const struct {
        uint32_t code;
        bool cancelKept;
    } cases[] = {{0, false}, {42, true}, {49, true}, {241, true}, {244, true}, {57, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Open(ActDlgSecondFactorProc, reinterpret_cast<const void*>(uintptr_t{1}));
        Answer(c.code);
        EXPECT_EQ(Raised(), std::vector<uint32_t>{ACT_DLG_SECOND_FACTOR_NOTIFY_DONE});
        EXPECT_EQ(FrameIsEnabled(Child(ACT_DLG_SECOND_FACTOR_CHILD_CANCEL)), c.cancelKept);
        FrameDestroy(m_dialog);
    }
    // Cancelling ends the dialog with the same notice as a result does, and calls no operation.
    Open(ActDlgSecondFactorProc, reinterpret_cast<const void*>(uintptr_t{1}));
    CtlSendMsg84(Child(ACT_DLG_SECOND_FACTOR_CHILD_CANCEL));
    EXPECT_EQ(Raised(), std::vector<uint32_t>{ACT_DLG_SECOND_FACTOR_NOTIFY_DONE});
    EXPECT_TRUE(Journal().empty());
}

// Ten digits and the clear key make eleven places. The places of one pass go into a set, where two
// keys at the same spot would collapse into one entry and leave fewer than eleven.
TEST_F(ActAccountTest, TheKeypadNeverStacksDigitsAndReshufflesOnEveryLayout) {
    const FrameId keypad = Make(ActMatrixKeypadProc, nullptr, 0, {0, 0}, {200, 250});
    std::set<std::vector<float>> layouts;
    for (int pass = 0; pass < 8; ++pass) {
        FrameInvalidateLayout(keypad);
        Tick();
        std::set<std::pair<float, float>> spots;
        std::vector<float> layout;
        for (int32_t d = 0; d <= ACT_MATRIX_KEYPAD_CLEAR; ++d) {
            FramePosition pos{};
            FrameGetPosition(FrameGetChild(keypad, d), &pos);
            spots.insert({pos.sx, pos.sy});
            layout.push_back(pos.sx);
            layout.push_back(pos.sy);
            EXPECT_EQ(pos.ex - pos.sx, d == ACT_MATRIX_KEYPAD_CLEAR ? 32 + (pos.sx) : 32.0f);
        }
        EXPECT_EQ(spots.size(), 11u);
        layouts.insert(layout);
    }
    // Eight shuffles may repeat an arrangement, so the test asks for no more than two different
    // ones among them.
    EXPECT_GT(layouts.size(), 1u);
}

// The card is a grid ten cells wide whose first row and column are headings, around 9 x 9
// positions. Position p lies at cell (p / 9 + 1) * 10 + p % 9 + 1: 80 gives 99, 0 gives 11 and 40
// gives 55. The marks 1, 2 and 3 follow the order of the challenge, not the order on the card.
TEST_F(ActAccountTest, TheMatrixCardMarksItsCellsAndTheKeypadStopsAtThirtyDigits) {
    const uint32_t positions[3] = {80, 0, 40};
    Open(ActMatrixCardProc, positions);
    const FrameId grid = Child(ACT_MATRIX_CARD_CHILD_GRID);
    auto cell = [&](uint32_t k, uint32_t msg) {
        uint32_t value = 0;
        FrameSendMsg(FrameGetChild(grid, static_cast<int32_t>(k)), msg, nullptr, &value);
        return value;
    };
    const struct {
        uint32_t cell, type;
        char16_t ch;
    } cells[] = {{0, ACT_MATRIX_CELL_PLAIN, 0},      {1, ACT_MATRIX_CELL_HEADING, u'A'},
                 {9, ACT_MATRIX_CELL_HEADING, u'I'}, {90, ACT_MATRIX_CELL_HEADING, u'9'},
                 {99, ACT_MATRIX_CELL_CHALLENGE, u'1'}, {11, ACT_MATRIX_CELL_CHALLENGE, u'2'},
                 {55, ACT_MATRIX_CELL_CHALLENGE, u'3'}, {12, ACT_MATRIX_CELL_PLAIN, 0}};
    for (const auto& c : cells) {
        EXPECT_EQ(cell(c.cell, ACT_MATRIX_CELL_MSG_GET_TYPE), c.type) << c.cell;
        EXPECT_EQ(cell(c.cell, ACT_MATRIX_CELL_MSG_GET_CHAR), c.ch) << c.cell;
    }
    // 80 is the last position; 81 would fall in a tenth row, which the check on the row refuses.
    EXPECT_FATAL(ActMatrixCardCell(81), "row < MATRIX_ROW_COUNT");

    const FrameId keypad = Child(ACT_MATRIX_CARD_CHILD_KEYPAD);
    const FrameId submit = Child(ACT_MATRIX_CARD_CHILD_SUBMIT);
    EXPECT_FALSE(FrameIsEnabled(submit));
    // Presses 35 keys, five more than the field takes; the surplus is dropped and submit stays
    // enabled.
    for (int i = 0; i < 35; ++i)
        CtlSendMsg84(FrameGetChild(keypad, i % 10));
    EXPECT_EQ(CtlEditGetTextLength(Child(ACT_MATRIX_CARD_CHILD_EDIT)), 30u);
    EXPECT_TRUE(FrameIsEnabled(submit));
    // Clearing empties the field and disables submit again, so an empty answer cannot be sent by
    // its button.
    CtlSendMsg84(FrameGetChild(keypad, ACT_MATRIX_KEYPAD_CLEAR));
    EXPECT_EQ(CtlEditGetTextLength(Child(ACT_MATRIX_CARD_CHILD_EDIT)), 0u);
    EXPECT_FALSE(FrameIsEnabled(submit));
    CtlSendMsg84(FrameGetChild(keypad, 7));
    CtlSendMsg84(FrameGetChild(keypad, 3));
    CtlSendMsg84(submit);
    const std::vector<CtlNotice> raised = Notices(m_dialog);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].notifyId, ACT_MATRIX_CARD_NOTIFY_SUBMIT);
    // The typed digits are gone from the field once the answer has been handed on.
    EXPECT_EQ(CtlEditGetTextLength(Child(ACT_MATRIX_CARD_CHILD_EDIT)), 0u);
}

// ---- e-mail ------------------------------------------------------------------------------

class ActEmailTest : public ActAccountTest {
protected:
    // The dialog is given a pointer to m_done, which in turn points at m_reply. Both are members
    // so that they outlive this call, and m_reply is filled before the dialog opens and reads it.
    FrameId OpenValidation(uint32_t status) {
        GcSignInRecord reply = Reply(0);
        m_done = ActDlgLoginDone{reinterpret_cast<const uint8_t*>(&m_reply), status, 0};
        memcpy(&m_reply, &reply, sizeof reply);
        return Open(ActDlgValidationErrorProc, &m_done);
    }
    // An anchor of a mark-up text clicked.
    static void Anchor(FrameId text) { FrameNotifyParent(text, CTL_TEXTML_NOTIFY_ANCHOR_CLICKED, nullptr, nullptr); }
    // Fills the fields in turn, each taking the focus. An empty password types nothing and leaves
    // the focus in its field, where a later Fill can complete it.
    void FillChange(const std::u16string& first, const std::u16string& second, const std::u16string& password) {
        Fill(Child(ACT_CTL_CHANGE_EMAIL_CHILD_EDIT1), first);
        Fill(Child(ACT_CTL_CHANGE_EMAIL_CHILD_EDIT2), second);
        Fill(Child(ACT_CTL_CHANGE_EMAIL_CHILD_PASSWORD), password);
    }

    GcSignInRecord m_reply{};
    ActDlgLoginDone m_done{};
};

TEST_F(ActEmailTest, TheValidationErrorShowsTheAddressUnlessHidden) {
    for (uint32_t hide : {0u, 1u}) {
        PrefStoreFlag(PREF_FLAG_HIDE_ACCOUNT_NAME, hide, false);
        OpenValidation(NET_MAIL_VALIDATION_RETURNED);
        EXPECT_EQ(TextOf(Child(ACT_DLG_VALIDATION_CHILD_ADDRESS)),
                  hide ? "[334|'********']" : "[334|'ann@example.com']");
        FrameDestroy(m_dialog);
    }
}

// Change and continue are anchors in mark-up texts, while logout is a button, hence the two ways
// to click. Each just notifies the parent; the empty journal shows that the dialog carries out
// none of them itself.
TEST_F(ActEmailTest, TheValidationErrorsLinksAndButtonAnswerItsParent) {
    const struct {
        int32_t child;
        uint32_t raised;
    } cases[] = {{ACT_DLG_VALIDATION_CHILD_CHANGE, ACT_DLG_VALIDATION_NOTIFY_CHANGE},
                 {ACT_DLG_VALIDATION_CHILD_CONTINUE, ACT_DLG_VALIDATION_NOTIFY_CONTINUE},
                 {ACT_DLG_VALIDATION_CHILD_LOGOUT, ACT_DLG_VALIDATION_NOTIFY_LOGOUT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.child);
        OpenValidation(NET_MAIL_VALIDATION_REJECTED);
        if (c.child == ACT_DLG_VALIDATION_CHILD_LOGOUT)
            CtlSendMsg84(Child(c.child));
        else
            Anchor(Child(c.child));
        EXPECT_EQ(Raised(), std::vector<uint32_t>{c.raised});
        EXPECT_TRUE(Journal().empty());
        FrameDestroy(m_dialog);
    }
}

// A resend disables the dialog and shows a wait child until the event comes. Code 0 raises the
// sent notice, a cancelled request raises nothing and shows nothing, and 57 shows an error. The
// wait child goes in all three cases.
TEST_F(ActEmailTest, TheResendEndsBySentOrErrorAndACancelledOneOnlyReEnables) {
    const struct {
        uint32_t code;
        std::vector<uint32_t> raised;
        bool error;
    } cases[] = {{0, {ACT_DLG_VALIDATION_NOTIFY_SENT}, false}, {GC_ERROR_CANCELLED, {}, false}, {57, {}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        OpenValidation(NET_MAIL_VALIDATION_REJECTED);
        Anchor(Child(ACT_DLG_VALIDATION_CHILD_RESEND));
        EXPECT_EQ(Journal(), std::vector<std::string>{"resendEmail"});
        EXPECT_FALSE(FrameIsEnabled(m_dialog));
        ASSERT_NE(Child(ACT_DLG_VALIDATION_CHILD_WAIT), 0u);
        Event(GC_EVENT_EMAIL_RESENT, c.code);
        EXPECT_EQ(Child(ACT_DLG_VALIDATION_CHILD_WAIT), 0u);
        EXPECT_EQ(Raised(), c.raised);
        EXPECT_EQ(Child(ACT_DLG_VALIDATION_CHILD_ERROR) != 0, c.error);
        // Right after the event just the cancelled request has enabled the dialog again. After an
        // error that happens when the error is closed, and after a success the dialog stays
        // disabled, its notice having gone to the parent.
        EXPECT_EQ(FrameIsEnabled(m_dialog), c.code == GC_ERROR_CANCELLED);
        if (c.error) {
            CloseError(Child(ACT_DLG_VALIDATION_CHILD_ERROR));
            EXPECT_TRUE(FrameIsEnabled(m_dialog));
        }
        Event(GC_EVENT_EMAIL_RESENT, 0u);  // no longer listened to
        EXPECT_TRUE(Raised().empty());
        FrameDestroy(m_dialog);
    }
}

// The checks in turn: the address already in use gives 317, two entries that differ in the case of
// one letter give 316, and an address without an @ gives 1276 with the address quoted. The fourth
// case passes them all and sends the request.
TEST_F(ActEmailTest, TheNewAddressIsCheckedBeforeAnyRequestAndThePasswordIsWiped) {
    s_script.accountName = u"ann@example.com";
    const struct {
        std::u16string first, second;
        std::string error;  // empty: the request goes
    } cases[] = {
        {u"ann@example.com", u"ann@example.com", "[317]"},
        {u"new@example.com", u"New@example.com", "[316]"},
        {u"new#example.com", u"new#example.com", "[1276|'new#example.com']"},
        {u"new@example.com", u"new@example.com", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        Open(ActCtlChangeEmailProc);
        EXPECT_EQ(TextOf(Child(ACT_CTL_CHANGE_EMAIL_CHILD_TITLE)), "[310|'ann@example.com']");
        FillChange(c.first, c.second, u"");
        // Both addresses are filled in but the password is still empty, and that alone keeps
        // submit disabled.
        EXPECT_FALSE(FrameIsEnabled(Child(ACT_CTL_CHANGE_EMAIL_CHILD_SUBMIT)));
        Fill(Child(ACT_CTL_CHANGE_EMAIL_CHILD_PASSWORD), u"pw");
        CtlSendMsg84(Child(ACT_CTL_CHANGE_EMAIL_CHILD_SUBMIT));
        const FrameId error = Child(ACT_CTL_CHANGE_EMAIL_CHILD_ERROR);
        if (!c.error.empty()) {
            ASSERT_NE(error, 0u);
            // The closing bracket is cut off before the prefix comparison, so "[317]" is looked
            // for as "[317" and also matches a text that carries arguments after its id.
            EXPECT_EQ(ErrorText(error).rfind(c.error.substr(0, c.error.size() - 1), 0), 0u) << ErrorText(error);
            EXPECT_TRUE(Journal().empty());
            CloseError(error);
            EXPECT_EQ(EditText(Child(ACT_CTL_CHANGE_EMAIL_CHILD_PASSWORD)), u"");
            EXPECT_TRUE(FrameIsEnabled(m_dialog));
        } else {
            EXPECT_EQ(Journal(), std::vector<std::string>{"changeEmail new@example.com"});
            EXPECT_EQ(s_script.secretSeen, u"pw");
            // The script kept a copy of the password and the address it was read from. The copy
            // shows that the password arrived; the place itself must be zero over its full 101
            // characters once the request has been made.
            EXPECT_TRUE(Zero(s_script.secretAt, 101));
            EXPECT_FALSE(FrameIsEnabled(m_dialog));
            uint8_t record[ACT_CHANGE_EMAIL_RECORD_BYTES] = {};
            // A zeroed record carries result 0, so this is the success answer.
            Event(GC_EVENT_ACCOUNT_NAME_CHANGED, record, sizeof record);
            EXPECT_EQ(Raised(), std::vector<uint32_t>{ACT_CTL_CHANGE_EMAIL_NOTIFY_DONE});
            EXPECT_EQ(EditText(Child(ACT_CTL_CHANGE_EMAIL_CHILD_PASSWORD)), u"");
        }
        FrameDestroy(m_dialog);
    }
}

// The two addresses differ on purpose: if the switch mixed up the fields or restored one text into
// both, the comparison would show it. The switch is made in both directions, to hidden and back.
TEST_F(ActEmailTest, SwitchingHideAccountNameKeepsBothTypedAddresses) {
    Open(ActCtlChangeEmailProc);
    FillChange(u"new@example.com", u"new@exa", u"pw");
    for (uint32_t hide : {1u, 0u}) {
        PrefStoreFlag(PREF_FLAG_HIDE_ACCOUNT_NAME, hide, false);
        // The flag is stored before the broadcast, so a frame that reads the preference on this
        // message finds the new value.
        UiMsgPrefChanged changed{PREF_FLAG_HIDE_ACCOUNT_NAME, hide};
        FrMsgBroadcast(UI_MSG_PREF_FLAG_CHANGED, &changed, nullptr);
        for (int32_t code : {ACT_CTL_CHANGE_EMAIL_CHILD_EDIT1, ACT_CTL_CHANGE_EMAIL_CHILD_EDIT2})
            EXPECT_EQ(FrameTestStyles(Child(code), CTL_EDIT_STYLE_PASSWORD) != 0, hide != 0) << code;
        EXPECT_EQ(EditText(Child(ACT_CTL_CHANGE_EMAIL_CHILD_EDIT1)), u"new@example.com");
        EXPECT_EQ(EditText(Child(ACT_CTL_CHANGE_EMAIL_CHILD_EDIT2)), u"new@exa");
    }
}

// ---- the storefront platform ---------------------------------------------------------------

class ActPlatformTest : public ActAccountTest {
protected:
    void SetUp() override {
        ActAccountTest::SetUp();
        // Set after the base's SetUp, so that nothing done there to the script can undo it.
        s_script.platformLogin = true;
    }
    uint32_t State() const {
        // Starts at 99, a state no test expects, so a message that goes unanswered fails the
        // comparison instead of passing as state 0.
        uint32_t state = 99;
        FrameSendMsg(m_dialog, ACT_PLATFORM_MSG_GET_STATE, nullptr, &state);
        return state;
    }
    // Looked up on each call, because a change of state may put another page at this child code.
    FrameId Page() const { return Child(ACT_PLATFORM_CHILD_STATE); }
    FrameId PageChild(int32_t code) const { return FrameGetChild(Page(), code); }
    // From a fresh dialog through the ticket to the ticket sign-in's result.
    void TicketSignIn(uint32_t code) {
        Open(ActDlgLoginPlatformNativeProc);
        ASSERT_EQ(State(), ACT_PLATFORM_STATE_TICKET);
        Event(GC_EVENT_PLATFORM_TICKET, 0u);
        ASSERT_EQ(State(), ACT_PLATFORM_STATE_TICKET_LOGIN);
        // The first value of platformLogin is 1 when an account is to be created, and the last is
        // the display name, or a dash for none. Reading the journal here also empties it, so
        // callers see just what the answer below causes.
        EXPECT_EQ(Journal(), (std::vector<std::string>{"requestTicket", "platformLogin 0 -"}));
        Answer(code);
    }
    // From a ticket that finds no game account to the request for a new platform account.
    void CreatePlatformAccount() {
        // The no-account code leads to the choice between a new and an existing account, and the
        // create button there asks for a sign-in again, this time with the creating flag set.
        TicketSignIn(ACT_PLATFORM_CODE_NO_ACCOUNT);
        ASSERT_EQ(State(), ACT_PLATFORM_STATE_CHOOSE_TYPE);
        Journal();
        CtlSendMsg84(PageChild(ACT_PLATFORM_TYPE_CHILD_CREATE));
        ASSERT_EQ(State(), ACT_PLATFORM_STATE_CREATING);
        EXPECT_EQ(Journal(), std::vector<std::string>{"platformLogin 1 -"});
    }
    // One finished sign-in raised with the platform flag, and the sign-in method remembered.
    void ExpectSignedIn(uint32_t platformFlag, uint32_t method) {
        const std::vector<const ActDlgLoginDone*> done = Done();
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0]->platformFlag, platformFlag);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_LAST_LOGIN_METHOD), method);
    }
    // The pointers lead to the data of the recorded notices, so they must be used before m_notices
    // is cleared or the dialog goes. Unlike Raised this clears nothing: a test with two sign-ins
    // clears m_notices between them, or the count would be 2.
    std::vector<const ActDlgLoginDone*> Done() {
        std::vector<const ActDlgLoginDone*> done;
        for (const CtlNotice& n : Notices(m_dialog)) {
            if (n.notifyId == ACT_DLG_LOGIN_NOTIFY_DONE)
                done.push_back(reinterpret_cast<const ActDlgLoginDone*>(n.data));
        }
        return done;
    }
};

// A last method of 1, the name and password, opens the page for an existing account and requests
// nothing. Methods 0 and 2 open with the ticket request, a header and a wait child.
TEST_F(ActPlatformTest, TheDialogStartsWithATicketUnlessTheLastSignInUsedAName) {
    for (uint32_t method : {0u, 1u, 2u}) {
        SCOPED_TRACE(method);
        PrefStoreValue(PREF_VALUE_LAST_LOGIN_METHOD, method, false);
        Open(ActDlgLoginPlatformNativeProc);
        const bool ticket = method != 1;
        EXPECT_EQ(State(), ticket ? ACT_PLATFORM_STATE_TICKET : ACT_PLATFORM_STATE_EXISTING);
        EXPECT_EQ(Journal(), ticket ? std::vector<std::string>{"requestTicket"} : std::vector<std::string>{});
        EXPECT_EQ(FrameIsShown(Child(ACT_PLATFORM_CHILD_HEADER)), ticket);
        EXPECT_EQ(Child(ACT_PLATFORM_CHILD_WAIT) != 0, ticket);
        FrameDestroy(m_dialog);
    }
    // A ticket that cannot be had leads to the name and password after its error.
    Open(ActDlgLoginPlatformNativeProc);
    // The loop ended with method 2 stored, so this dialog has started with a ticket request for
    // the event to answer.
    Event(GC_EVENT_PLATFORM_TICKET, GC_PLATFORM_CODE_NO_TICKET);
    EXPECT_EQ(State(), ACT_PLATFORM_STATE_EXISTING);
    EXPECT_NE(Child(ACT_PLATFORM_CHILD_ERROR), 0u);
    FrameDestroy(m_dialog);
    // Cancelling the wait for the ticket too.
    Open(ActDlgLoginPlatformNativeProc);
    Journal();
    FrameNotifyParent(Child(ACT_PLATFORM_CHILD_WAIT), DLG_MSG_NOTIFY_CANCEL, nullptr, nullptr);
    EXPECT_EQ(Journal(), std::vector<std::string>{"cancelTicket"});
    EXPECT_EQ(State(), ACT_PLATFORM_STATE_EXISTING);
}

// With automatic sign-in off, a successful ticket sign-in is held back: the choice shows and no
// done notice is raised. The create button then finishes with the held reply, without another
// request, and turns automatic sign-in on. The second round therefore ends in a done notice
// straight from the answer.
TEST_F(ActPlatformTest, AFirstTicketSignInStopsAtTheChoiceAndContinuingSignsInStraightThroughNextTime) {
    PrefStoreFlag(PREF_FLAG_PLATFORM_AUTO_LOGIN, 0, false);
    TicketSignIn(0);
    EXPECT_EQ(State(), ACT_PLATFORM_STATE_CHOOSE_TYPE);
    EXPECT_TRUE(Done().empty());
    const FrameId create = PageChild(ACT_PLATFORM_TYPE_CHILD_CREATE);
    std::u16string text;
    FrameSendMsg(create, ACT_PLATFORM_BTN_MSG_GET_TEXT, nullptr, &text);
    EXPECT_EQ(CodedText(text.c_str()), "[79625]");
    uintptr_t icon = 0;
    FrameSendMsg(create, ACT_PLATFORM_BTN_MSG_HAS_ICON, nullptr, &icon);
    EXPECT_EQ(icon, 1u);
    CtlSendMsg84(create);
    std::vector<const ActDlgLoginDone*> done = Done();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0]->platformFlag, 1u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_PLATFORM_AUTO_LOGIN), 1u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_LAST_LOGIN_METHOD), 2u);
    // Done counts all recorded notices, so the first round's must go before the second is counted.
    m_notices.clear();
    FrameDestroy(m_dialog);

    TicketSignIn(0);
    done = Done();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0]->platformFlag, 1u);
    // TicketSignIn has already compared and emptied the journal. Its exact comparison also shows
    // that the first round left no clearDestination behind; the entry belongs to the sign-in that
    // goes straight through.
    EXPECT_EQ(Journal(), std::vector<std::string>{"clearDestination"});
}

// Choosing the existing account drops the sign-in already held, so a warning comes first and the
// session is reset after its OK. The box's check mark decides whether the warning is suppressed
// from then on.
TEST_F(ActPlatformTest, LoginExistingWithAHeldReplyResetsTheSessionAfterTheWarning) {
    for (uint32_t checked : {0u, 1u}) {
        SCOPED_TRACE(checked);
        // Both flags are set anew in each pass: without the first the answer would not be held,
        // and without the second a suppressed warning would leave no box to look at.
        PrefStoreFlag(PREF_FLAG_PLATFORM_AUTO_LOGIN, 0, false);
        PrefStoreFlag(PREF_FLAG_SUPPRESS_UNLINKED_ACCOUNT, 0, false);
        TicketSignIn(0);
        CtlSendMsg84(PageChild(ACT_PLATFORM_TYPE_CHILD_EXISTING));
        const FrameId box = PageChild(ACT_PLATFORM_TYPE_CHILD_BOX);
        ASSERT_NE(box, 0u);
        // The click alone has reset nothing; that waits for the OK below.
        EXPECT_TRUE(Journal().empty());
        if (checked)
            FrameSendMsg(box, DLG_MSG_MSG_SET_CHECKED, reinterpret_cast<void*>(uintptr_t{1}), nullptr);
        CtlSendMsg84(FrameGetChild(box, DLG_MSG_CHILD_OK));
        EXPECT_EQ(Journal(), std::vector<std::string>{"resetSession"});
        EXPECT_EQ(State(), ACT_PLATFORM_STATE_EXISTING);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_SUPPRESS_UNLINKED_ACCOUNT), checked);
        FrameDestroy(m_dialog);
    }
    // A cancelled ticket sign-in shows its error; closing it offers the choice.
    TicketSignIn(GC_ERROR_CANCELLED);
    EXPECT_EQ(State(), ACT_PLATFORM_STATE_TICKET_LOGIN);
    ASSERT_NE(Child(ACT_PLATFORM_CHILD_ERROR), 0u);
    CloseError(Child(ACT_PLATFORM_CHILD_ERROR));
    EXPECT_EQ(State(), ACT_PLATFORM_STATE_CHOOSE_TYPE);
    FrameDestroy(m_dialog);
    // Without a held reply (no game account) nothing is reset; once suppressed, no warning.
    TicketSignIn(ACT_PLATFORM_CODE_NO_ACCOUNT);
    EXPECT_EQ(State(), ACT_PLATFORM_STATE_CHOOSE_TYPE);
    EXPECT_EQ(Child(ACT_PLATFORM_CHILD_ERROR), 0u);
    // The last pass of the loop ran with the box checked, so the warning is now suppressed and the
    // click leads directly to the page. This part depends on running after the loop.
    CtlSendMsg84(PageChild(ACT_PLATFORM_TYPE_CHILD_EXISTING));
    EXPECT_EQ(State(), ACT_PLATFORM_STATE_EXISTING);
    EXPECT_TRUE(Journal().empty());
}

// The lengths lie on both sides of each limit: 2 and 28 leave submit disabled, 3 and 27 enable it.
// The two that may submit go on to send the name.
TEST_F(ActPlatformTest, DisplayNamesOfThreeToTwentySevenCharactersMaySubmit) {
    for (size_t length : {2u, 3u, 27u, 28u}) {
        SCOPED_TRACE(length);
        CreatePlatformAccount();
        // The platform account wants a name of its own: no error, the name page.
        Answer(ACT_PLATFORM_CODE_NEEDS_NAME);
        ASSERT_EQ(State(), ACT_PLATFORM_STATE_DISPLAY_NAME);
        EXPECT_EQ(Child(ACT_PLATFORM_CHILD_ERROR), 0u);
        const FrameId submit = PageChild(ACT_PLATFORM_NAME_CHILD_SUBMIT);
        EXPECT_FALSE(FrameIsEnabled(submit));
        Fill(PageChild(ACT_PLATFORM_NAME_CHILD_EDIT), std::u16string(length, u'k'));
        EXPECT_EQ(FrameIsEnabled(submit), length >= 3 && length <= 27);
        if (FrameIsEnabled(submit)) {
            CtlSendMsg84(submit);
            EXPECT_EQ(Journal(), std::vector<std::string>{"platformLogin 1 " + std::string(length, 'k')});
            // Submit is disabled while the sign-in is under way, which keeps a second request from
            // being sent by the button.
            EXPECT_FALSE(FrameIsEnabled(submit));
            // A cancelled sign-in re-enables the page and still shows its error.
            Answer(GC_ERROR_CANCELLED);
            EXPECT_TRUE(FrameIsEnabled(submit));
            EXPECT_NE(Child(ACT_PLATFORM_CHILD_ERROR), 0u);
            EXPECT_EQ(State(), ACT_PLATFORM_STATE_DISPLAY_NAME);
        }
        FrameDestroy(m_dialog);
    }
}

// The two ways the error can close lead to different places. Its cancel notice repeats the request
// and stays in the creating state, while FRAME_NOTIFY_EX returns to the choice without any
// request. Both are sent to the parent in the error frame's name.
TEST_F(ActPlatformTest, AFailedPlatformAccountCreationRetriesOrGoesBackToTheChoice) {
    const struct {
        uint32_t close;
        uint32_t state;
        std::vector<std::string> journal;
    } cases[] = {{DLG_MSG_NOTIFY_CANCEL, ACT_PLATFORM_STATE_CREATING, {"platformLogin 1 -"}},
                 {FRAME_NOTIFY_EX, ACT_PLATFORM_STATE_CHOOSE_TYPE, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.close);
        CreatePlatformAccount();
        Answer(57);
        // The failure itself changes no state and raises no notice; what happens next is decided
        // by how the error is closed.
        EXPECT_EQ(State(), ACT_PLATFORM_STATE_CREATING);
        EXPECT_TRUE(Done().empty());
        const FrameId error = Child(ACT_PLATFORM_CHILD_ERROR);
        ASSERT_NE(error, 0u);
        FrameNotifyParent(error, c.close, nullptr, nullptr);
        EXPECT_EQ(State(), c.state);
        EXPECT_EQ(Journal(), c.journal);
        FrameDestroy(m_dialog);
    }
    // Created at the first try: the platform's sign-in is remembered.
    CreatePlatformAccount();
    Answer(0);
    ExpectSignedIn(1, 2);
}

// Covers the page for an existing account from the first click to the remembered method. The
// stored method 1 opens the dialog on that page, so no ticket is involved.
TEST_F(ActPlatformTest, TheExistingAccountSignsInByNameAndRemembersTheMethod) {
    PrefStoreValue(PREF_VALUE_LAST_LOGIN_METHOD, 1, false);
    Open(ActDlgLoginPlatformNativeProc);
    const FrameId control = PageChild(ACT_PLATFORM_EXISTING_CHILD_LOGIN);
    Fill(FrameGetChild(control, ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT), u"ann@example.com");
    Fill(FrameGetChild(control, ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD), u"pw");
    CtlSendMsg84(PageChild(ACT_PLATFORM_EXISTING_CHILD_LOGIN_BTN));
    EXPECT_EQ(Journal(), (std::vector<std::string>{"clearFriends", "portalLogin ann@example.com -"}));
    EXPECT_EQ(s_script.loginPassword, u"pw");
    // The copy above shows that the password arrived; the buffer it was passed in must be zero
    // afterwards.
    EXPECT_TRUE(Zero(s_script.loginPasswordAt, ACT_LOGIN_PASSWORD_CHARS));
    EXPECT_FALSE(FrameIsEnabled(Page()));
    // This code makes the dialog reset the session in addition to showing its error. The page
    // stays usable: closing the error enables it, and the login button then starts a second
    // attempt.
    Answer(ACT_LOGIN_CODE_RESET);
    EXPECT_EQ(Journal(), std::vector<std::string>{"resetSession"});
    CloseError(Child(ACT_PLATFORM_CHILD_ERROR));
    EXPECT_TRUE(FrameIsEnabled(Page()));
    CtlSendMsg84(PageChild(ACT_PLATFORM_EXISTING_CHILD_LOGIN_BTN));
    Journal();
    Answer(0);
    // A sign-in by name carries platform flag 0 and stores method 1, where one through the
    // platform gives 1 and 2.
    ExpectSignedIn(0, 1);
    m_notices.clear();
    // Back from the page asks for a ticket again.
    FrameDestroy(m_dialog);
    Open(ActDlgLoginPlatformNativeProc);
    CtlSendMsg84(PageChild(ACT_PLATFORM_EXISTING_CHILD_CANCEL));
    EXPECT_EQ(State(), ACT_PLATFORM_STATE_TICKET);
    // Going back also clears the stored method, so the next dialog would start with a ticket
    // instead of this page.
    EXPECT_EQ(PrefGetValue(PREF_VALUE_LAST_LOGIN_METHOD), 0u);
}

// A link that succeeds clears the destination and raises the done notice with 1. A refused one
// raises nothing until its error is closed, and then the same notice with 0, so the sign-in goes
// on unlinked. Both buttons are disabled while the request is out.
TEST_F(ActPlatformTest, ALinkTheSignInLayerRefusesShowsTheErrorAndContinuesUnlinked) {
    for (uint32_t code : {0u, GC_PLATFORM_CODE_LINK_PROMPT}) {
        SCOPED_TRACE(code);
        Open(ActDlgPlatformAccountLinkProc);
        CtlSendMsg84(Child(ACT_PLATFORM_LINK_CHILD_LINK));
        EXPECT_EQ(Journal(), std::vector<std::string>{"linkAccount"});
        EXPECT_FALSE(FrameIsEnabled(Child(ACT_PLATFORM_LINK_CHILD_LINK)));
        EXPECT_FALSE(FrameIsEnabled(Child(ACT_PLATFORM_LINK_CHILD_DO_NOT_LINK)));
        // The code is the record's first value and the other six are 0.
        uint32_t record[7] = {code};
        Event(GC_EVENT_PLATFORM_LINK_PROMPT, record, sizeof record);
        if (code) {
            EXPECT_TRUE(Notices(m_dialog).empty());
            ASSERT_NE(Child(ACT_PLATFORM_LINK_CHILD_ERROR), 0u);
            CloseError(Child(ACT_PLATFORM_LINK_CHILD_ERROR));
        } else {
            EXPECT_EQ(Journal(), std::vector<std::string>{"clearDestination"});
        }
        const std::vector<CtlNotice> raised = Notices(m_dialog);
        ASSERT_EQ(raised.size(), 1u);
        EXPECT_EQ(raised[0].notifyId, ACT_PLATFORM_LINK_NOTIFY_DONE);
        EXPECT_EQ(raised[0].data, code ? 0u : 1u);
        FrameDestroy(m_dialog);
    }
    Open(ActDlgPlatformAccountLinkProc);
    CtlSendMsg84(Child(ACT_PLATFORM_LINK_CHILD_DO_NOT_LINK));
    // Declining asks for confirmation; its OK ends with the same 0 as a refused link, and no
    // operation is called.
    CtlSendMsg84(FrameGetChild(Child(ACT_PLATFORM_LINK_CHILD_BOX), DLG_MSG_CHILD_OK));
    const std::vector<CtlNotice> raised = Notices(m_dialog);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].data, 0u);
    EXPECT_TRUE(Journal().empty());
}

// ---- over loopback -----------------------------------------------------------------------

// The dialogs on the program's own operations against the test authentication server: their
// requests go through the game client layer, whose answers reach the frames as the event
// context applies them.
class ActLoopbackTest : public ActEmailTest, public CGcLoopback {
protected:
    using CGcLoopback::Run;
    // The loopback's parts are set up before the dialogs'. The operations are replaced last, after
    // the base's SetUp, so that the dialogs call the program's own and not the scripted ones.
    void SetUp() override {
        SetUpLoopback();
        ActEmailTest::SetUp();
        ActLoginSetOps(nullptr);
    }
    // The dialogs end inside the context, the layer before the frames, both archives before
    // the frames' files are waited for, the I/O frame last (no file may be open then).
    void TearDown() override {
        EndDialogs();
        Stop();
        // The exchange leaves archive_ null, so the later steps find no handle to close again.
        HandleCloseSafe(std::exchange(archive_, nullptr));
        ActEmailTest::TearDown();
        TearDownLoopback();
    }
    // Serves the account, the request `request` refused with code unless code is 0, and
    // signs in when asked; the frames hear the layer's events from then on.
    void Begin(uint32_t request, uint32_t code, bool signIn) {
        std::vector<std::string> script = {
            "session 0x1234 77",
            "account 12 3 0x100 0x200 5 6 9",
            "key 000102030405060708090a0b0c0d0e0f",
            "charid f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
            "email 2",
            "character Alpha 0a0000000000000000000000000000aa 41",
        };
        // A fault line is added for a nonzero code, so with 0 the server answers the request
        // normally. For 57 the line ends in "error 57".
        if (code)
            script.push_back("fault " + std::to_string(request) + " error " + std::to_string(code));
        ASSERT_NO_FATAL_FAILURE(ServeAuth(script));
        if (signIn) {
            Run([] { GcTestSignIn(u""); });
            ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_SIGN_IN); }));
            ASSERT_EQ(Events(GC_EVENT_SIGN_IN)[0].As<GcSignInRecord>().result, 0u);
        }
        // Forwarding starts after the sign-in, so its events do not reach the frames. They stay
        // recorded, and a test can still read them through Events.
        Forward([](const GcEvent& e) { Event(e.msgId, e.data.data(), static_cast<uint32_t>(e.data.size())); });
    }
    // Clicks inside the context, as the frames are run in the program, and waits for eventId.
    bool Request(FrameId button, uint32_t eventId, bool anchor = false) {
        Run([&] {
            if (anchor)
                Anchor(button);
            else
                CtlSendMsg84(button);
        });
        // Has looks through the events recorded so far, so an earlier event of the same id would
        // end the wait at once. Each case makes one request for its id, and Next forgets the
        // events before the following case.
        return Passes([&] { return Has(eventId); });
    }
    // The dialogs gone, inside the context, and no longer told of events.
    void EndDialogs() {
        // Forwarding stops first, so no event is sent to a frame that is being destroyed.
        Forward(nullptr);
        Run([this] { FrameDestroyChildren(m_parent); });
    }
    // A new case: the dialog gone, the layer and server ended, the events forgotten.
    void Next() {
        EndDialogs();
        Reset();
    }
    // What an error dialog shows for the server's code to eventId's request: its text and the code.
    static std::string CodeText(uint32_t eventId, uint32_t code) {
        // The record begins with the code and is zero after it. The expected text comes from the
        // program's own error functions, so these tests check that the dialog shows the right
        // error without fixing its text id.
        uint8_t record[4 + 256] = {};
        memcpy(record, &code, sizeof code);
        uint32_t shown = 0;
        const char16_t* text = UiErrorGetText(eventId, record, sizeof record, &shown);
        return CodedText(UiErrorAddCodeSuffix(text, shown));
    }
};

// Runs the change once accepted and once refused with 57. The account name is read back from the
// client layer each time: it becomes the new address on success and stays the old one after a
// refusal. In both cases the wait child is gone and the password field empty.
TEST_F(ActLoopbackTest, TheNewAddressGoesToTheServerAndItsAnswerEndsTheChange) {
    for (uint32_t code : {0u, 57u}) {
        SCOPED_TRACE(code);
        ASSERT_NO_FATAL_FAILURE(Begin(AUTH_CLI_CHANGE_ACCOUNT_NAME, code, true));
        Open(ActCtlChangeEmailProc);
        EXPECT_EQ(TextOf(Child(ACT_CTL_CHANGE_EMAIL_CHILD_TITLE)), "[310|'player@example.com']");
        FillChange(u"new@example.com", u"new@example.com", u"pw");
        ASSERT_TRUE(Request(Child(ACT_CTL_CHANGE_EMAIL_CHILD_SUBMIT), GC_EVENT_ACCOUNT_NAME_CHANGED));
        EXPECT_EQ(server_->Count(AUTH_CLI_CHANGE_ACCOUNT_NAME), 1u);
        EXPECT_EQ(Child(ACT_CTL_CHANGE_EMAIL_CHILD_WAIT), 0u);
        char16_t name[64] = {};
        Run([&] { GcApiGetAccountName(name, 64); });
        const FrameId error = Child(ACT_CTL_CHANGE_EMAIL_CHILD_ERROR);
        if (code == 0) {
            EXPECT_EQ(Raised(), std::vector<uint32_t>{ACT_CTL_CHANGE_EMAIL_NOTIFY_DONE});
            EXPECT_EQ(error, 0u);
            // A rejected address is replaced at once.
            EXPECT_EQ(std::u16string(name), u"new@example.com");
        } else {
            EXPECT_TRUE(Raised().empty());
            ASSERT_NE(error, 0u);
            EXPECT_EQ(ErrorText(error), CodeText(GC_EVENT_ACCOUNT_NAME_CHANGED, code));
            EXPECT_EQ(std::u16string(name), u"player@example.com");
            CloseError(error);
            EXPECT_TRUE(FrameIsEnabled(m_dialog));
        }
        EXPECT_EQ(EditText(Child(ACT_CTL_CHANGE_EMAIL_CHILD_PASSWORD)), u"");
        Next();
    }
}

TEST_F(ActLoopbackTest, TheResendGoesToTheServerAndItsAnswerSaysSentOrShowsTheError) {
    for (uint32_t code : {0u, 57u}) {
        SCOPED_TRACE(code);
        ASSERT_NO_FATAL_FAILURE(Begin(AUTH_CLI_RESEND_EMAIL, code, true));
        // The validation dialog over the sign-in's own answer and e-mail status.
        ASSERT_TRUE(Has(GC_EVENT_EMAIL_STATUS));
        // A copy, since m_done points into its bytes. It lives until the end of the pass, after
        // Next has destroyed the dialog that uses it.
        const std::vector<uint8_t> reply = Events(GC_EVENT_SIGN_IN)[0].data;
        m_done = ActDlgLoginDone{reply.data(), Events(GC_EVENT_EMAIL_STATUS)[0].As<uint32_t>(), 0};
        Open(ActDlgValidationErrorProc, &m_done);
        EXPECT_EQ(TextOf(Child(ACT_DLG_VALIDATION_CHILD_ADDRESS)), "[334|'player@example.com']");
        // The resend is an anchor in a mark-up text, hence the last argument.
        ASSERT_TRUE(Request(Child(ACT_DLG_VALIDATION_CHILD_RESEND), GC_EVENT_EMAIL_RESENT, true));
        EXPECT_EQ(server_->Count(AUTH_CLI_RESEND_EMAIL), 1u);
        EXPECT_EQ(Child(ACT_DLG_VALIDATION_CHILD_WAIT), 0u);
        const FrameId error = Child(ACT_DLG_VALIDATION_CHILD_ERROR);
        if (code == 0) {
            EXPECT_EQ(Raised(), std::vector<uint32_t>{ACT_DLG_VALIDATION_NOTIFY_SENT});
            EXPECT_EQ(error, 0u);
        } else {
            EXPECT_TRUE(Raised().empty());
            ASSERT_NE(error, 0u);
            EXPECT_EQ(ErrorText(error), CodeText(GC_EVENT_EMAIL_RESENT, code));
            CloseError(error);
            EXPECT_TRUE(FrameIsEnabled(m_dialog));
        }
        Next();
    }
}

// No account is signed in for a reset. Code 0 shows a notice and stays in state 13, 84 moves to
// state 14 with the next button and shows neither notice nor error, and 57 shows the error in
// state 13.
TEST_F(ActLoopbackTest, TheResetGoesToTheServerWithoutASignInAndItsAnswerLeadsOn) {
    const struct {
        uint32_t code;
        bool notice, error;
        int32_t state;
    } cases[] = {{0, true, false, 13}, {84, false, false, 14}, {57, false, true, 13}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_NO_FATAL_FAILURE(Begin(AUTH_CLI_RESET_PASSWORD, c.code, false));
        m_dialog = Make(ActEditProc, nullptr, ACT_EDIT_STYLE_RESET, {0, 0}, {800, 600});
        Tick();
        Fill(FrameGetChild(Child(ACT_EDIT_CHILD_PASSWORD_RESET), ACT_EDIT_RESET_CHILD_EDIT), u"ann@example.com");
        ASSERT_TRUE(Request(Child(ACT_EDIT_CHILD_RESET), GC_EVENT_PASSWORD_RESET));
        EXPECT_EQ(server_->Count(AUTH_CLI_RESET_PASSWORD), 1u);
        EXPECT_EQ(Child(ACT_EDIT_CHILD_WAIT), 0u);
        // The message is given room for two values, of which the first is the state compared here.
        std::array<int32_t, 2> state{};
        FrameSendMsg(m_dialog, ACT_SCREEN_MSG_GET_STATE, nullptr, state.data());
        EXPECT_EQ(state[0], c.state);
        const FrameId notice = Child(ACT_EDIT_CHILD_NOTICE), error = Child(ACT_EDIT_CHILD_ERROR);
        ASSERT_EQ(notice != 0, c.notice);
        ASSERT_EQ(error != 0, c.error);
        if (c.notice) {
            // The address the server was asked about, back in the answer.
            EXPECT_EQ(ErrorText(notice), "[341|'ann@example.com']");
            CloseError(notice);
            // An accepted reset leaves the screen through its notice: once that is closed, the
            // done notice has been raised. The other two cases raise none.
            EXPECT_EQ(Raised(), std::vector<uint32_t>{ACT_SCREEN_NOTIFY_DONE});
        } else if (c.error) {
            EXPECT_EQ(ErrorText(error), CodeText(GC_EVENT_PASSWORD_RESET, c.code));
            EXPECT_TRUE(Raised().empty());
        } else {
            EXPECT_TRUE(FrameIsShown(Child(ACT_EDIT_CHILD_NEXT)));
            EXPECT_TRUE(Raised().empty());
        }
        Next();
    }
}

}  // namespace

}  // namespace ActAccountTests_cpp

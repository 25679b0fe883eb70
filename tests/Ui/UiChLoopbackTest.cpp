// The selection screen and its rename dialogs on the program's own operations against the
// test authentication server: the requests go through the game client layer, whose answers
// reach the frames as the event context applies them.
#include "UiChDlgTest.h"

#include <string>
#include <utility>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrFrame.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcAuthMsg.h"
#include "Net/Cli/GcTestSupport.h"
#include "Ui/Char/UiChPaidRename.h"
#include "Ui/Char/UiChRename.h"
#include "Ui/Char/UiChSelect.h"
#include "Ui/Char/UiChSelector.h"
#include "Ui/UiNameCreator.h"
#include "UiChFake.h"

namespace UiChLoopbackTest_cpp {

namespace {

// SceneProc is a plain function without access to the fixture, so its lines are kept at namespace
// scope. SetUp clears them and Scene() empties them on each read.
std::vector<std::string> s_scene;

// Each UTF-16 unit is cut to one char, which keeps the text intact only for ASCII, as the names
// used here are. The text has to end in a zero for StrLen.
std::string Narrow(const char16_t* text) {
    return std::string(text, text + StrLen(text));
}

// The scene's side: the plays and renames the screen hands up, as lines.
uintptr_t SceneProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Everything but a child's notification takes the base behaviour. Notifications end here with
    // 0, and one that is neither a play nor a rename leaves no line.
    if (hdr->msgId != FRAME_MSG_CHILD_NOTIFY)
        return FrameCallBaseProc(hdr, data, result);
    const auto& n = *static_cast<const FrameNotifyMsg*>(data);
    if (n.notifyId == CHSELECT_NOTIFY_PLAY) {
        const auto& play = *static_cast<const UiChSelectPlay*>(n.data);
        // Only the first byte of the character id goes into the line. Alpha's id starts with 0a,
        // so its line ends in "id 10".
        s_scene.push_back("play " + Narrow(play.name) + " id " + std::to_string(play.characterId[0]));
    } else if (n.notifyId == CHSELECT_NOTIFY_NAME_CHANGED) {
        const auto& names = *static_cast<const UiChSelectRename*>(n.data);
        s_scene.push_back("renamed " + Narrow(names.oldName) + " > " + Narrow(names.newName));
    }
    return 0;
}

// Joins the frame fixture with the loopback of server and client layer. The using declaration
// settles which Run is meant, since testing::Test has a private member of the same name and an
// unqualified call would otherwise be ambiguous.
class UiChLoopbackTest : public UiChDlgTest, public CGcLoopback {
protected:
    using CGcLoopback::Run;
    // The loopback comes up before the frames and, in TearDown, goes down after them.
    void SetUp() override {
        SetUpLoopback();
        UiChDlgTest::SetUp();
        UiChFakeStart();
        s_scene.clear();
    }
    // The screen ends inside the context, the layer before the frames.
    void TearDown() override {
        // Forwarding ends before the scene is destroyed, so no event is handed to frames that are
        // already gone.
        Forward(nullptr);
        // m_scene is 0 when Begin failed before making it or when the test has already destroyed
        // it, and there is then nothing to do.
        if (m_scene)
            Run([this] { FrameDestroy(std::exchange(m_scene, 0)); });
        Stop();
        // The member is emptied as the handle is handed over, so the handle cannot be closed a
        // second time through it.
        HandleCloseSafe(std::exchange(archive_, nullptr));
        UiChFakeStop();
        UiChDlgTest::TearDown();
        TearDownLoopback();
    }
    // Serves Alpha (play status status) and Bravo with two paid renames bought and none used,
    // signs in and opens the selection screen, which hears the layer's events from then on.
    void Begin(uint32_t alphaStatus, const std::vector<std::string>& extra = {}) {
        // alphaStatus becomes the last field of Alpha's line and is the value PlayStatus reads
        // back later. Lines in extra follow the account's own, such as the fault that makes a paid
        // rename fail.
        std::vector<std::string> script = {
            "session 0x1234 77",
            "account 12 3 0x100 0x200 5 6 0",
            "key 000102030405060708090a0b0c0d0e0f",
            "charid f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
            "feature 89 2",
            "feature 1 2",
            "character Alpha 0a0000000000000000000000000000aa " + std::to_string(alphaStatus),
            "character Bravo 0b0000000000000000000000000000bb 0",
        };
        script.insert(script.end(), extra.begin(), extra.end());
        // A fatal assertion leaves only the function it stands in. Each helper's failure is
        // therefore passed on with this macro, here and by the callers of Begin, or a test would
        // go on without a screen.
        ASSERT_NO_FATAL_FAILURE(ServeAuth(script));
        Run([] { GcTestSignIn(u""); });
        ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_SIGN_IN); }));
        // The event's arrival says only that the sign-in has ended; its result has to be 0 for the
        // characters to be there.
        ASSERT_EQ(Events(GC_EVENT_SIGN_IN)[0].As<GcSignInRecord>().result, 0u);
        // Set once the sign-in has been seen, so the frames are sent what follows it. Each layer
        // event is passed on as its id, its bytes and their length.
        Forward([](const GcEvent& e) { Event(e.msgId, e.data.data(), static_cast<uint32_t>(e.data.size())); });
        // The screen is made as child 1 of the scene, so its notifications arrive in SceneProc.
        Run([this] {
            m_scene = Make(SceneProc, nullptr, 0, {0, 0}, {800, 600});
            m_screen = FrameCreate(m_scene, FRAME_STYLE_FILL_PARENT, 1, UiChSelectProc, nullptr, u"ChSelect");
            Tick();
        });
    }
    // Looked up afresh at each call because dialogs and wait boxes come and go; 0 means that there
    // is no such child now.
    FrameId Child(int32_t code) const { return FrameGetChild(m_screen, code); }
    // Whether the selector has a card of this name.
    bool HasCard(const char16_t* name) {
        // Starts at -1, so a selector that writes no index counts as having no card.
        int32_t index = -1;
        const FrameId selector = Child(CHSELECT_CHILD_SELECTOR);
        // An unknown name keeps the selection: none first.
        FrameSendMsg(selector, CHSELECTOR_MSG_SELECT, nullptr, nullptr);
        FrameSendMsg(selector, CHSELECTOR_MSG_SELECT, const_cast<char16_t*>(name), nullptr);
        // The query has a side effect: the card stays selected if it was found, and otherwise
        // nothing is selected. A test that needs a certain selection has to make it again
        // afterwards.
        FrameSendMsg(selector, CHSELECTOR_MSG_GET_SELECTED, nullptr, &index);
        return index >= 0;
    }
    // The entry's name is compared because 0 is a real status, that of a character free to play. A
    // name not in the list thus gives ~0u and cannot be mistaken for one.
    static uint32_t PlayStatus(const char16_t* name) {
        GcCharacterEntry entry{};
        GcApiGetCharacterInfo(name, &entry);
        return StrCmp(entry.name, name, GC_CHAR_NAME_CHARS) == 0 ? entry.value : ~0u;
    }
    // Selects and plays name inside the context, as the player's click does.
    void SelectAndPlay(const char16_t* name) {
        Run([&] { FrameSendMsg(m_screen, CHSELECT_MSG_SELECT_AND_PLAY, const_cast<char16_t*>(name), nullptr); });
    }
    // Hands the lines over and leaves none behind, so each expectation covers just what came since
    // the last call.
    std::vector<std::string> Scene() { return std::exchange(s_scene, {}); }

    // The screen is a child of the scene, so destroying m_scene takes m_screen with it.
    FrameId m_scene = 0, m_screen = 0;
};

using Lines = std::vector<std::string>;

// The same SelectAndPlay is made twice with different outcomes: the first stops at the dialog
// because of Alpha's status, and the second reaches the server because the rename has cleared that
// status.
TEST_F(UiChLoopbackTest, ACharacterThatMustBeRenamedIsRenamedThroughItsDialogAndThenPlays) {
    ASSERT_NO_FATAL_FAILURE(Begin(CHSELECT_PLAY_STATUS_RENAME));
    EXPECT_EQ(PlayStatus(u"Alpha"), CHSELECT_PLAY_STATUS_RENAME);
    SelectAndPlay(u"Alpha");
    // No play request: the rename dialog instead.
    const FrameId dialog = Child(CHSELECT_CHILD_RENAME_DIALOG);
    ASSERT_NE(dialog, 0u);
    EXPECT_EQ(server_->Count(AUTH_CLI_PLAY_CHARACTER), 0u);
    // The edit lies two levels down: the dialog holds the name creator, and the name creator holds
    // the edit.
    Type(u"Alpha Two", FrameGetChild(FrameGetChild(dialog, UI_CH_RENAME_CHILD_NAME), NAME_CREATOR_CHILD_EDIT));
    Run([&] {
        FrameNotifyParent(FrameGetChild(dialog, UI_CH_RENAME_CHILD_CONFIRM), CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr);
    });
    // The answer comes back through the server and the layer, so the event is awaited before its
    // effects on list, dialog and cards are checked.
    ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_CHARACTER_RENAMED); }));
    EXPECT_EQ(server_->Count(AUTH_CLI_RENAME_CHARACTER), 1u);
    EXPECT_FALSE(FrameIsValid(dialog));
    EXPECT_EQ(Scene(), Lines{"renamed Alpha > Alpha Two"});
    // The layer's list carries the new name, free to play; the card shows it.
    EXPECT_EQ(PlayStatus(u"Alpha Two"), 0u);
    EXPECT_EQ(PlayStatus(u"Alpha"), ~0u);
    EXPECT_TRUE(HasCard(u"Alpha Two"));
    EXPECT_FALSE(HasCard(u"Alpha"));
    SelectAndPlay(u"Alpha Two");
    ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_CHARACTER_PLAY); }));
    EXPECT_EQ(server_->Count(AUTH_CLI_PLAY_CHARACTER), 1u);
    EXPECT_EQ(Events(GC_EVENT_CHARACTER_PLAY)[0].As<GcPlayCharacterRecord>().result, 0u);
    // The rename was already taken by the earlier Scene() call, so the play stands alone. The id
    // is still Alpha's, 0x0a or 10, as only the name has changed.
    EXPECT_EQ(Scene(), Lines{"play Alpha Two id 10"});
    EXPECT_EQ(Child(CHSELECT_CHILD_PLAY_WAIT), 0u);
}

TEST_F(UiChLoopbackTest, APaidRenameChangesTheCardsNameOrShowsTheServersRefusal) {
    // The first pass lets the server accept the rename, and the second has it answer with error
    // 27. Both run in one test body, so the end of the loop has to undo what Begin set up.
    for (uint32_t code : {0u, 27u}) {
        SCOPED_TRACE(code);
        std::vector<std::string> extra;
        if (code)
            extra.push_back("fault " + std::to_string(AUTH_CLI_RENAME_CHARACTER_PAID) + " error " + std::to_string(code));
        ASSERT_NO_FATAL_FAILURE(Begin(0, extra));
        Run([&] {
            FrameSendMsg(m_screen, CHSELECT_MSG_SELECT, const_cast<char16_t*>(u"Bravo"), nullptr);
            FrameNotifyParent(Child(CHSELECT_CHILD_RENAME), CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr);
        });
        const FrameId dialog = Child(CHSELECT_CHILD_PAID_RENAME_DIALOG);
        ASSERT_NE(dialog, 0u);
        // The current name is typed in lower case on purpose: the dialog takes it as a match for
        // Bravo.
        Type(u"bravo", FrameGetChild(dialog, UI_CH_PAID_RENAME_CHILD_CURRENT));
        Type(u"Bravo Two", FrameGetChild(FrameGetChild(dialog, UI_CH_PAID_RENAME_CHILD_NAME), NAME_CREATOR_CHILD_EDIT));
        // The first notification opens the confirmation box and the second answers it. The box is
        // looked up only after the first has returned, since it does not exist before.
        Run([&] {
            FrameNotifyParent(FrameGetChild(dialog, UI_CH_RENAME_CHILD_CONFIRM), CTL_BTN_NOTIFY_CLICKED, nullptr,
                              nullptr);
            FrameNotifyParent(FrameGetChild(dialog, UI_CH_PAID_RENAME_CHILD_CONFIRM_BOX), DLG_MSG_NOTIFY_YES, nullptr,
                              nullptr);
        });
        ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_CHARACTER_PAID_RENAME); }));
        // The paid rename has a request of its own, and the free one must not be sent along with
        // it.
        EXPECT_EQ(server_->Count(AUTH_CLI_RENAME_CHARACTER_PAID), 1u);
        EXPECT_EQ(server_->Count(AUTH_CLI_RENAME_CHARACTER), 0u);
        if (code == 0) {
            EXPECT_FALSE(FrameIsValid(dialog));
            EXPECT_EQ(Scene(), Lines{"renamed Bravo > Bravo Two"});
            EXPECT_TRUE(HasCard(u"Bravo Two"));
            EXPECT_FALSE(HasCard(u"Bravo"));
            EXPECT_EQ(PlayStatus(u"Bravo Two"), 0u);
            // One of the two bought renames is used.
            EXPECT_EQ(GcApiGetLoginValueC(), 1u);
        } else {
            // Fatal on failure, since the next lines look up children of this dialog.
            ASSERT_TRUE(FrameIsValid(dialog));
            EXPECT_NE(FrameGetChild(dialog, UI_CH_RENAME_CHILD_ERROR), 0u);
            EXPECT_EQ(FrameGetChild(dialog, UI_CH_RENAME_CHILD_WAIT), 0u);
            EXPECT_TRUE(Scene().empty());
            EXPECT_TRUE(HasCard(u"Bravo"));
            EXPECT_FALSE(HasCard(u"Bravo Two"));
            // A refused rename uses up none of the bought ones.
            EXPECT_EQ(GcApiGetLoginValueC(), 0u);
        }
        // The same order as in TearDown: forwarding off, frames destroyed, and only then the
        // loopback reset for the next Begin. As m_scene is left at 0, TearDown does not destroy it
        // again.
        Forward(nullptr);
        Run([this] { FrameDestroy(std::exchange(m_scene, 0)); });
        Reset();
    }
}

}  // namespace

}  // namespace UiChLoopbackTest_cpp

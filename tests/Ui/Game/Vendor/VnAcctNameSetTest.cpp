// The merchant's account name page against the test game server: the names it offers from
// the account's characters, the retyped confirmation, the request and its answers.
#include <string>
#include <vector>

#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Chat/CtApi.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcTrans.h"
#include "Support/FilesIdle.h"
#include "Ui/GmItemTest.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/Vendor/VnAcctNameSet.h"
#include "Ui/Game/Vendor/VnFrame.h"
#include "fakes/TestFont.h"

namespace VnAcctNameSetTest_cpp {

namespace {

using Words = std::vector<uint32_t>;

// The chat lines broadcast while a test runs.
std::vector<std::string> s_chatLines;
// Frame procedure of the probe. It notes each chat line as its commType, a space and the coded
// text, and passes every message on to the base procedure so that the frame still behaves as a
// frame.
uintptr_t ChatProbe(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == UI_MSG_CHAT_LINE && data) {
        const auto& line = *static_cast<const UiMsgChatLine*>(data);
        s_chatLines.push_back(std::to_string(line.commType) + " " + UiTestCoded(line.codedText));
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Drives the name page from both ends: Account seeds the client's state, Open and Serve play the
// server, and the helpers read or click the page's controls. Frames are looked up from the vendor
// window on each call, so once the window is closed Page and Child return 0 instead of a stale id.
class VnAcctNameSetTest : public GmItemTest {
protected:
    // Set in the constructor because GmItemTest::SetUp runs before anything SetUp here could add.
    VnAcctNameSetTest() { m_withContent = true; }
    void SetUp() override {
        GmItemTest::SetUp();
        // The list is shared by all tests of the file, so it is emptied before the probe starts
        // listening.
        s_chatLines.clear();
        m_probe = FrameCreate(View(), 0, 905, ChatProbe, nullptr, nullptr);
        // Chat lines are broadcast; the probe gets them only once it is registered for that
        // message.
        FrameRegisterBroadcast(m_probe, UI_MSG_CHAT_LINE);
    }
    void TearDown() override {
        GcAcctSignInFailed();  // empties the character list
        GmItemTest::TearDown();
    }
    // The account's characters (deleted ones marked), its name and the own character's.
    void Account(const std::vector<std::u16string>& characters, const std::u16string& accountName,
                 const std::u16string& own, const std::u16string& deleted = u"") {
        for (const std::u16string& name : characters)
            GcApiCharacterFindOrAdd(name.c_str(), true);
        // The deleted character is in the list like the others and differs by its nonzero state;
        // the tests expect the page to leave it out.
        if (!deleted.empty())
            GcApiCharacterFindOrAdd(deleted.c_str(), true)->state = 3600;
        // A test may call this several times, so existing name data is renamed and only missing
        // data is created.
        if (CharCliGetAcctNameData()) {
            CharCliAcctNameSet(accountName.c_str());
        } else {
            const uint32_t values[6] = {};
            CharCliAcctNameDataCreate(accountName.c_str(), values);
        }
        // The own name is set on the player and not added to the character list, which lets a case
        // leave it out of the list.
        CharCliPlayerSetName(m_playerId, own.c_str());
    }
    void Open() {
        Serve("words 195 33;words 194 0 0");
        // Takes whatever opening the page sent, so later checks see only what the clicks send.
        Sent();
    }
    FrameId Page() const {
        const FrameId window = DialogGetFrame(View(), DLG_VENDOR);
        uintptr_t page = 0;
        // Without a vendor window the page stays 0, which the tests read as closed.
        if (window)
            FrameSendMsg(FrameGetChild(window, VN_FRAME_CHILD_PAGE), CTL_PAGE_MSG_GET_PAGE_FRAME, nullptr, &page);
        return static_cast<FrameId>(page);
    }
    FrameId Child(int32_t code) const { return Page() ? FrameGetChild(Page(), code) : 0; }
    FrameId List() const { return CtlViewGetPage(Child(VN_ACCT_NAME_CHILD_LIST)); }
    // A missing frame counts as disabled, so a false result alone does not prove that the button
    // exists.
    static bool Enabled(FrameId frame) { return frame && FrameIsEnabled(frame); }
    static void Click(FrameId button) { FrameSendMsg(button, CTL_BTN_MSG_CLICK, nullptr, nullptr); }
    // The entries in list order, the account's current one marked with '*'.
    std::vector<std::string> Entries() const {
        std::vector<std::string> entries;
        for (FrameId entry = FrameGetRelative(List(), FRAME_RELATION_CHILD_FIRST, 0); entry;
             entry = FrameGetRelative(List(), FRAME_RELATION_CHILD_NEXT, entry)) {
            std::u16string name;
            FrameSendMsg(entry, VN_ACCT_NAME_ENTRY_MSG_GET_NAME, nullptr, &name);
            // Narrows character by character, which is enough for the plain ASCII names used here.
            std::string line(name.begin(), name.end());
            if (FrameGetChild(entry, VN_ACCT_NAME_ENTRY_CHILD_TAG))
                line += "*";
            entries.push_back(line);
        }
        return entries;
    }
    // The index counts from 0 in list order and must be below the number of entries. The list
    // selects by child code and not by position, so the entry is walked to first and its code is
    // then passed in the message's data pointer.
    void Select(size_t index) const {
        FrameId entry = FrameGetRelative(List(), FRAME_RELATION_CHILD_FIRST, 0);
        for (size_t i = 0; i < index; ++i)
            entry = FrameGetRelative(List(), FRAME_RELATION_CHILD_NEXT, entry);
        FrameSendMsg(List(), CTL_FRAMELIST_MSG_SET_SELECTION, reinterpret_cast<void*>(uintptr_t(FrameGetChildCode(entry))),
                     nullptr);
    }
    // Gives the coded text of a message dialog's body, or an empty string when there is no dialog
    // or no text.
    static std::string ErrorText(FrameId dialog) {
        TArray<char16_t> coded;
        if (dialog)
            FrameSendMsg(CtlViewGetPage(FrameGetChild(FrameGetChild(dialog, 0), DLG_MSG_CHILD_BODY)),
                         CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &coded);
        return coded.Count() ? UiTestCoded(coded.Ptr()) : "";
    }
    // How a text frame draws: "halo" when every line carries the halo effect, "plain" when none
    // does, "none" while it draws nothing.
    static std::string TextEffect(FrameId text) {
        size_t lines = 0, halo = 0;
        // Models the test font does not know are not text lines and are left out of both counts.
        for (HGrModel model : Models(text, 6))
            if (const TestFontModel* line = TestFontFindModel(model)) {
                ++lines;
                halo += (line->effects & FONT_EFFECT_HALO) ? 1 : 0;
            }
        // No lines must be tested first, since 0 == 0 would otherwise pass as "halo". Two lines
        // with one halo give "mixed".
        return lines == 0 ? "none" : halo == lines ? "halo" : halo == 0 ? "plain" : "mixed";
    }
    FrameId m_probe = 0;
};

// Each case seeds an account, opens the page, compares the entries and then selects them one by
// one. "Gone Away" is added as deleted every time and is in no expected list.
TEST_F(VnAcctNameSetTest, TheCharactersNamesAreOfferedSortedAndTheAccountsOwnNameCannotBeChosenAgain) {
    struct Case {
        std::vector<std::u16string> characters;
        std::u16string accountName, own;
        std::vector<std::string> entries;
        std::vector<bool> choose;  // per entry, selected
    };
    // In the first case the names are added as Cato, Ayla and expected as Ayla, Cato; Ayla Stone
    // is the account's name, so it has the '*' and cannot be chosen.
    const Case cases[] = {
        {{u"Cato Vell", u"Ayla Stone"}, u"Ayla Stone", u"Cato Vell", {"Ayla Stone*", "Cato Vell"}, {false, true}},
        {{u"Ayla"}, u"Ayla Stone", u"Ayla", {"Ayla"}, {true}},  // a prefix is another name
        {{u"Dara"}, u"Ayla Stone", u"Bron Tal", {"Bron Tal", "Dara"}, {true, true}},  // the own one is missing
        {{u"Dara"}, u"", u"Dara", {"Dara"}, {true}},  // no name yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(&c - cases));
        Account(c.characters, c.accountName, c.own, u"Gone Away");
        Open();
        ASSERT_NE(Page(), 0u);
        EXPECT_EQ(Entries(), c.entries);
        EXPECT_EQ(Enabled(Child(VN_ACCT_NAME_CHILD_CHOOSE)), c.choose[0]);  // the first starts selected
        // Starts again at entry 0, so the button is checked after an explicit selection as well as
        // in its opening state.
        for (size_t i = 0; i < c.choose.size(); ++i) {
            Select(i);
            EXPECT_EQ(Enabled(Child(VN_ACCT_NAME_CHILD_CHOOSE)), c.choose[i]) << i;
        }
        Click(Child(VN_ACCT_NAME_CHILD_CANCEL));
        EXPECT_EQ(Page(), 0u);
        // Empties the character list, or the next case would also offer this one's names.
        GcAcctSignInFailed();
    }
}

TEST_F(VnAcctNameSetTest, TheNameIsRetypedExactlyThenSentAndItsAnswerShown) {
    // The account is called Cato Vell, so the entry sorted first, Ayla Stone, starts selected and
    // can be chosen.
    Account({u"Ayla Stone", u"Cato Vell"}, u"Cato Vell", u"Cato Vell");
    Open();
    const FrameId choose = Child(VN_ACCT_NAME_CHILD_CHOOSE);
    ASSERT_TRUE(Enabled(choose));
    Click(choose);
    const FrameId dialog = Child(VN_ACCT_NAME_CHILD_CONFIRM);
    ASSERT_NE(dialog, 0u);
    // The list's button is off while the confirmation is open.
    EXPECT_FALSE(Enabled(choose));
    const FrameId edit = FrameGetChild(dialog, VN_ACCT_CONFIRM_CHILD_EDIT);
    const FrameId confirm = FrameGetChild(dialog, VN_ACCT_CONFIRM_CHILD_CONFIRM);
    // Near misses: last letter wrong, one letter short, a letter wrong in the middle, one letter
    // too many.
    for (const char16_t* typed : {u"Ayla Stonf", u"Ayla Ston", u"Ayls Stone", u"Ayla Stonee"}) {
        Enter(edit, typed);
        // Nine characters is the length of the shortest entry, "Ayla Ston", so the failure text
        // never reads past a string's end.
        EXPECT_FALSE(Enabled(confirm)) << std::string(typed, typed + 9);
    }
    // Cancelling returns to the list.
    Click(FrameGetChild(dialog, VN_ACCT_CONFIRM_CHILD_CANCEL));
    // The dialog is gone, so its edit and confirm ids are dead; the steps below look them up
    // again.
    EXPECT_EQ(Child(VN_ACCT_NAME_CHILD_CONFIRM), 0u);
    EXPECT_TRUE(Enabled(choose));
    // Neither the mistyped names nor the cancel sent anything.
    EXPECT_EQ(SentIds(), Words{});
    // Typed exactly, the request goes: the name in its 122-character field.
    Click(choose);
    Enter(FrameGetChild(Child(VN_ACCT_NAME_CHILD_CONFIRM), VN_ACCT_CONFIRM_CHILD_EDIT), u"Ayla Stone");
    ASSERT_TRUE(Enabled(FrameGetChild(Child(VN_ACCT_NAME_CHILD_CONFIRM), VN_ACCT_CONFIRM_CHILD_CONFIRM)));
    Click(FrameGetChild(Child(VN_ACCT_NAME_CHILD_CONFIRM), VN_ACCT_CONFIRM_CHILD_CONFIRM));
    const std::vector<Words> sent = Sent();
    // Exactly one message may go out, and the size checks keep the indexing below in range.
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_GE(sent[0].size(), 2u);
    EXPECT_EQ(sent[0][0], 78u);
    EXPECT_EQ(sent[0][1], 0u);
    EXPECT_EQ(Child(VN_ACCT_NAME_CHILD_CONFIRM), 0u);
    // With the request under way the dialog is closed but the button stays off until an answer
    // comes, so no second request can be started from it.
    EXPECT_FALSE(Enabled(choose));
    // A refusal shows the page's own text and frees the page.
    Serve("words 197 0 2");
    EXPECT_EQ(ErrorText(Child(VN_ACCT_NAME_CHILD_ERROR)), "[58770]");
    EXPECT_TRUE(Enabled(choose));
    // The refusal is told in the error dialog alone, not in the chat.
    EXPECT_EQ(s_chatLines, std::vector<std::string>{});
    // Success: a chat line with the name, and the window closes.
    Click(choose);
    Enter(FrameGetChild(Child(VN_ACCT_NAME_CHILD_CONFIRM), VN_ACCT_CONFIRM_CHILD_EDIT), u"Ayla Stone");
    Click(FrameGetChild(Child(VN_ACCT_NAME_CHILD_CONFIRM), VN_ACCT_CONFIRM_CHILD_CONFIRM));
    Serve("words 203 0");
    // The probe's format: commType 10, then the coded text with the chosen name as its argument.
    EXPECT_EQ(s_chatLines, (std::vector<std::string>{"10 [58769|Ayla Stone]"}));
    EXPECT_EQ(Page(), 0u);
}

TEST_F(VnAcctNameSetTest, AnEntrysNameAndTheCurrentTagDrawWithAHalo) {
    // The texts as the interface's string files have them.
    LoadForms();
    // Must precede Open, so that the page's texts are resolved from the string files.
    UiTestTextUseStringFiles();
    Account({u"Cato Vell", u"Ayla Stone"}, u"Ayla Stone", u"Cato Vell");
    Open();
    ASSERT_EQ(Entries(), (std::vector<std::string>{"Ayla Stone*", "Cato Vell"}));
    FrameSetRect(DialogGetFrame(View(), DLG_VENDOR), Coord2f{20, 20}, Coord2f{480, 440});
    Tick();
    // Each round lets file loads finish, moves the text system on and then ticks the frames.
    // Several rounds are run so that text arriving in one can be drawn in a later one; undrawn
    // text would read as "none".
    for (int i = 0; i < 4; ++i) {
        WaitFilesIdle(1);
        TextUpdate(300);
        Tick();
    }
    // The entry check above fixes the order: the account's current name comes first, the other one
    // second.
    const FrameId current = FrameGetRelative(List(), FRAME_RELATION_CHILD_FIRST, 0);
    const FrameId other = FrameGetRelative(List(), FRAME_RELATION_CHILD_NEXT, current);
    EXPECT_EQ(TextEffect(FrameGetChild(current, VN_ACCT_NAME_ENTRY_CHILD_NAME)), "halo");
    // "halo" needs at least one drawn line, so a missing or empty tag fails here too.
    EXPECT_EQ(TextEffect(FrameGetChild(current, VN_ACCT_NAME_ENTRY_CHILD_TAG)), "halo");
    EXPECT_EQ(TextEffect(FrameGetChild(other, VN_ACCT_NAME_ENTRY_CHILD_NAME)), "halo");
}

}  // namespace

}  // namespace VnAcctNameSetTest_cpp

// The skill capture, placement and tome dialogs: what they offer, when their buttons may be
// used, and the one answer each sends to the server.
#include "DeckTest.h"

#include <string>
#include <vector>

#include "Char/Cli/ChCliList.h"
#include "Char/Cli/ChCliChat.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItCliItem.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Game/Controls/GmCtlSkCard.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/Skill/SkillDialogs.h"

namespace SkillDialogsTest_cpp {

namespace {

// Drives each dialog from the server's side and reads back what it answers. An offer arrives as a
// broadcast or a served message, a tick lets the view make the dialog, and the test then works its
// children by code and compares Sent() with the exact list of messages expected. Sent() yields
// only what went out since its last call, so a test that opens several dialogs must read it after
// each one. The fixture's SetUp decides which skills count as owned, and most expectations rest on
// that.
constexpr uint32_t DLG_SKILL_CAPTURE = 44, DLG_SKILL_PLACE = 45, DLG_SKILL_TOME = 46;
// 70 is the item id that SetUp's steps create and put into the bag, so the two must change
// together.
constexpr uint32_t kBoss = 40, kTome = 70;

class SkillDialogsTest : public DeckTest {
protected:
    // Set in the constructor because the base classes' SetUp runs before the body of this class's
    // own.
    SkillDialogsTest() { m_withContent = true; }
    // Message 219 makes SK_P1 (3370) a learnt skill, so it is the owned one in the tests below,
    // while SK_P2 and SK_P3 start unowned. The character has professions 1 and 2.
    void SetUp() override {
        DeckTest::SetUp();
        // Bag 51 of inventory 7 with the tome in slot 0.
        Enter(DECK_TEST_MAP, 2, MISSION_MAP_OUTPOST, 1, 2,
              "msg 219 3370 1;words 323 7 0;words 318 7 1 0 51 4 0;words 352 70 256 2 0 0 0 0 0 10 4070 1;"
              "words 317 7 70 51 0");
    }
    FrameId Dialog(uint32_t dialog) const { return DialogGetFrame(View(), dialog); }
    // The offer only points into the caller's vectors, which therefore have to outlive the
    // broadcast. The result is 0 when the offer opened no dialog, which is how a refusal is
    // tested.
    FrameId Capture(const std::vector<uint32_t>& bosses, const std::vector<uint32_t>& skills) {
        CharUiListsView offer{static_cast<uint32_t>(bosses.size()), bosses.data(),
                              static_cast<uint32_t>(skills.size()), skills.data()};
        FrameBroadcast(UI_MSG_CHAR_LISTS_VIEW, &offer, nullptr);
        Tick();
        return Dialog(DLG_SKILL_CAPTURE);
    }
    // The server's tome offer (item message 339).
    void OpenTome(uint32_t item, uint32_t profession, uint32_t elite) {
        // The order of the words is item, profession, elite flag.
        Serve("words 339 " + std::to_string(item) + " " + std::to_string(profession) + " " + std::to_string(elite));
        Tick();
    }
    // The decoded capture status line's text id, as its coded text says.
    static std::u16string Coded(FrameId text) {
        TArray<char16_t> coded;
        FrameSendMsg(text, CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &coded);
        // An empty array gives an empty string without its pointer being read.
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    }
    // Raises the button's notification directly instead of pressing it, so whether the button may
    // be used has to be checked separately with Enabled.
    static void Click(FrameId dialog, int32_t code) {
        FrameNotifyParent(FrameGetChild(dialog, code), CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr);
    }
    static bool Enabled(FrameId dialog, int32_t code) { return FrameIsEnabled(FrameGetChild(dialog, code)); }
    // A press on an icon as the frame system reports it to the parent.
    static void MouseDown(FrameId icon) {
        FrameMouseMsg mouse{0, 0, 10, 10, 1, 1, 0};
        FrMsgNotify(FrameFromId(icon), FRAME_NOTIFY_MOUSE_DOWN, &mouse, nullptr);
    }
};

// The status depends on what is left to take: 865 while an unowned skill is offered, 866 when each
// one offered is owned, 867 when none is offered. With SK_P1 owned and SK_P2 not, the first case
// gives 865; dropping SK_P2 turns it into 866.
TEST_F(SkillDialogsTest, ACaptureOfferMarksOwnedSkillsAndSaysWhatIsLeftToTake) {
    struct Case {
        std::vector<uint32_t> skills;
        std::vector<uint32_t> flags;
        uint32_t status;
    };
    const Case cases[] = {
        {{SK_P1, SK_P2}, {SK_DIALOG_FLAGS_OWNED, 0}, 865},
        {{SK_P1}, {SK_DIALOG_FLAGS_OWNED}, 866},
        {{}, {}, 867},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const FrameId dialog = Capture({kBoss}, c.skills);
        ASSERT_NE(dialog, 0u);
        const FrameId list = FrameGetChild(dialog, SK_CAPTURE_CHILD_LIST);
        EXPECT_EQ(Skills(list), c.skills);
        EXPECT_EQ(Flags(list), c.flags);
        EXPECT_EQ(Coded(FrameGetChild(dialog, SK_CAPTURE_CHILD_STATUS)), std::u16string(TextEncodeId(c.status)));
        EXPECT_FALSE(Enabled(dialog, SK_CAPTURE_CHILD_OK));  // nothing chosen yet
        // Both non-empty cases contain SK_P1, so the selection below finds its entry.
        if (!c.skills.empty()) {
            Select(list, SK_P1);  // an owned skill may not be taken
            EXPECT_FALSE(Enabled(dialog, SK_CAPTURE_CHILD_OK));
        }
        // Cancelling ends this offer before the next case makes its own dialog, and it is itself
        // an answer: message 90 without a skill.
        Click(dialog, SK_CAPTURE_CHILD_CANCEL);
        Tick();
        EXPECT_EQ(Dialog(DLG_SKILL_CAPTURE), 0u);
        EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{90}}));
    }
}

// The owned flag has to follow the character while the dialog is open, not just when it is filled.
// SK_P2 is chosen first so that the change hits the current selection.
TEST_F(SkillDialogsTest, ASkillLearntElsewhereTurnsOwnedAndTheChoiceGoesOutOnce) {
    const FrameId dialog = Capture({kBoss}, {SK_P2, SK_P3});
    const FrameId list = FrameGetChild(dialog, SK_CAPTURE_CHILD_LIST);
    Select(list, SK_P2);
    EXPECT_TRUE(Enabled(dialog, SK_CAPTURE_CHILD_OK));
    Serve("msg 219 3371 1");  // learnt from a trainer meanwhile
    EXPECT_EQ(Flags(list), (std::vector<uint32_t>{SK_DIALOG_FLAGS_OWNED, 0}));  // by skill id
    // The entry is updated in place: the selection survives, and only the OK button reacts to the
    // new flag.
    EXPECT_EQ(Selection(list).skillId, SK_P2);
    EXPECT_FALSE(Enabled(dialog, SK_CAPTURE_CHILD_OK));
    Select(list, SK_P3);
    ASSERT_TRUE(Enabled(dialog, SK_CAPTURE_CHILD_OK));
    Click(dialog, SK_CAPTURE_CHILD_OK);
    Tick();
    EXPECT_EQ(Dialog(DLG_SKILL_CAPTURE), 0u);
    // Exactly one message: closing after a choice must not add the 90 that a cancelled capture
    // sends.
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{91, SK_P3}}));
}

TEST_F(SkillDialogsTest, ACaptureEndsOnCloseAndOnTheServersEndAndOffersWithoutBossesAreRefused) {
    // Closing the frame counts as declining, with the same answer as the cancel button.
    FrameClose(Capture({kBoss}, {SK_P2}));
    Tick();
    EXPECT_EQ(Dialog(DLG_SKILL_CAPTURE), 0u);
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{90}}));

    Capture({kBoss}, {SK_P2});
    // Here the server ended the capture, so the dialog goes away without answering.
    FrameBroadcast(UI_MSG_CHAR_NOTICE_53, nullptr, nullptr);
    Tick();
    EXPECT_EQ(Dialog(DLG_SKILL_CAPTURE), 0u);
    EXPECT_TRUE(Sent().empty());

    EXPECT_EQ(Capture({}, {SK_P2}), 0u);
}

// The placement shows the offered skill in full on its skill card ("SkillInfo"): name and
// description, for the player's character.
TEST_F(SkillDialogsTest, ThePlacementShowsTheOfferedSkillOnItsCard) {
    LoadForms();
    CharUiFlagBit offer{SK_P1, 0, 0};
    FrameBroadcast(UI_MSG_CHAR_FLAG_BIT, &offer, nullptr);
    Tick();
    const FrameId dialog = Dialog(DLG_SKILL_PLACE);
    ASSERT_NE(dialog, 0u);
    const FrameId card = FrameGetChildByName(dialog, u"SkillInfo");
    ASSERT_NE(card, 0u);
    // The card can be found by name and by child code, and both have to lead to the same frame.
    EXPECT_EQ(FrameGetChildCode(card), SK_PLACE_CHILD_CARD);
    EXPECT_NE(FrameGetChild(card, GM_CTL_SKILL_CARD_CHILD_NAME), 0u);
    EXPECT_NE(FrameGetChild(card, GM_CTL_SKILL_CARD_CHILD_DESCRIPTION), 0u);
}

TEST_F(SkillDialogsTest, PlacementAnswersTheChosenHotKeyOrMinusOneOnceWhenClosed) {
    LoadForms();
    // Agent 40 is the own character; 3371 and 3374 are SK_P2 and SK_P3.
    Serve("words 217 40 2 3371 3374 0 0 0 0 0 0 2 0 0 0 0 0 0 0 0 1");
    CharUiFlagBit offer{SK_P1, 0, 0};
    FrameBroadcast(UI_MSG_CHAR_FLAG_BIT, &offer, nullptr);
    Tick();
    FrameId dialog = Dialog(DLG_SKILL_PLACE);
    ASSERT_NE(dialog, 0u);
    EXPECT_EQ(FrameGetChildByName(dialog, u"TxtLater"), 0u);
    // Until an icon is pressed there is no hot key to answer with, so the equip button is off and
    // the new skill's picture stays hidden.
    EXPECT_FALSE(Enabled(dialog, SK_PLACE_CHILD_EQUIP));
    const FrameId newSkill = FrameGetChild(dialog, SK_PLACE_CHILD_NEW_SKILL);
    EXPECT_FALSE(FrameIsShown(newSkill));

    const FrameId icon2 = FrameGetChildByName(dialog, u"SkillIcon2");
    const FrameId icon5 = FrameGetChildByName(dialog, u"SkillIcon5");
    // Names count from 1 and codes from 0: SkillIcon5 is the first icon's code plus 4, and that 4
    // is also what the answer carries.
    ASSERT_EQ(FrameGetChildCode(icon5), SK_PLACE_CHILD_ICON_FIRST + 4);
    MouseDown(icon2);
    Tick();
    EXPECT_TRUE(Enabled(dialog, SK_PLACE_CHILD_EQUIP));
    EXPECT_TRUE(FrameIsShown(newSkill));
    Coord2f at{}, size{}, iconAt{}, iconSize{};
    FrameGetPlacement(newSkill, &at, &size, nullptr, nullptr);
    FrameGetPlacement(icon5, &iconAt, &iconSize, nullptr, nullptr);
    // Kept to show that a second press on the same icon does not move the new skill.
    const Coord2f before = at;
    MouseDown(icon2);  // again: nothing changes
    Tick();
    FrameGetPlacement(newSkill, &at, nullptr, nullptr, nullptr);
    EXPECT_EQ(at.x, before.x);
    MouseDown(icon5);  // another: the new skill stands above it
    Tick();
    FrameGetPlacement(newSkill, &at, &size, nullptr, nullptr);
    EXPECT_EQ(at.x, iconAt.x);
    // The new skill takes the icon's left edge and width and starts 2 units beyond its top, y
    // growing upwards here.
    EXPECT_EQ(at.y, iconAt.y + iconSize.y + 2);
    EXPECT_EQ(size.x, iconSize.x);
    // Pressing icons only changes the choice; nothing goes out before the equip button is clicked.
    EXPECT_TRUE(Sent().empty());
    Click(dialog, SK_PLACE_CHILD_EQUIP);
    Tick();
    EXPECT_EQ(Dialog(DLG_SKILL_PLACE), 0u);
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{60, 4}}));

    // A skill not owned yet: the later line; closed by its button, then by the frame.
    CharUiFlagBit notOwned{SK_P3, 0, 1};
    FrameBroadcast(UI_MSG_CHAR_FLAG_BIT, &notOwned, nullptr);
    Tick();
    dialog = Dialog(DLG_SKILL_PLACE);
    ASSERT_NE(dialog, 0u);
    EXPECT_NE(FrameGetChildByName(dialog, u"TxtLater"), 0u);
    Click(dialog, SK_PLACE_CHILD_CANCEL);
    Tick();
    EXPECT_EQ(Dialog(DLG_SKILL_PLACE), 0u);
    // Closing without a choice sends -1, which reads as 0xFFFFFFFF in the unsigned words.
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{60, 0xFFFFFFFF}}));
}

TEST_F(SkillDialogsTest, ATomeListsTheUnlockedSkillsOfItsProfessionAndKind) {
    Unlock({SK_P1, SK_P2, SK_P2_ELITE, SK_P1_ELITE, SK_COMMON});
    struct Case {
        uint32_t profession, elite;
        std::vector<uint32_t> listed;
    };
    // Of the five unlocked skills each tome keeps those matching both its profession and its elite
    // flag: profession 2 with elite 1 leaves only SK_P2_ELITE. SK_P1 is listed although it is
    // already learnt, and SK_COMMON appears under neither profession.
    const Case cases[] = {
        {2, 1, {SK_P2_ELITE}},
        {2, 0, {SK_P2}},
        {1, 0, {SK_P1}},
        {1, 1, {SK_P1_ELITE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.profession) + " " + std::to_string(c.elite));
        OpenTome(kTome, c.profession, c.elite);
        const FrameId dialog = Dialog(DLG_SKILL_TOME);
        ASSERT_NE(dialog, 0u);
        EXPECT_EQ(Skills(FrameGetChild(dialog, SK_TOME_CHILD_LIST)), c.listed);
        Click(dialog, SK_TOME_CHILD_CANCEL);
        Tick();
        EXPECT_EQ(Dialog(DLG_SKILL_TOME), 0u);
    }
    // Unlike a capture, a cancelled tome tells the server nothing.
    EXPECT_TRUE(Sent().empty());
}

TEST_F(SkillDialogsTest, ATomeTeachesANewSkillAndClosesWhenItLeavesTheBags) {
    Unlock({SK_P1, SK_P2});
    OpenTome(kTome, 2, 0);
    const FrameId dialog = Dialog(DLG_SKILL_TOME);
    ASSERT_NE(dialog, 0u);
    const FrameId list = FrameGetChild(dialog, SK_TOME_CHILD_LIST);
    Select(list, SK_P2);
    EXPECT_TRUE(Enabled(dialog, SK_TOME_CHILD_OK));
    Click(dialog, SK_TOME_CHILD_OK);
    Tick();
    EXPECT_EQ(Dialog(DLG_SKILL_TOME), 0u);
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{109, kTome, SK_P2}}));

    // Using the tome did not take it out of the bag on the client; that waits for the server, so
    // the same item can open the dialog again.
    OpenTome(kTome, 2, 0);
    ASSERT_NE(Dialog(DLG_SKILL_TOME), 0u);
    Serve("words 332 7 70");  // the tome leaves the bags
    Tick();
    EXPECT_EQ(Dialog(DLG_SKILL_TOME), 0u);

    // Records the dialog cannot show are refused before it opens.
    Serve("words 317 7 70 51 0");
    OpenTome(kTome, 11, 0);
    EXPECT_EQ(Dialog(DLG_SKILL_TOME), 0u);
    OpenTome(kTome + 1, 2, 0);  // no such item
    EXPECT_EQ(Dialog(DLG_SKILL_TOME), 0u);
}

}  // namespace

}  // namespace SkillDialogsTest_cpp

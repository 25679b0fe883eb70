// The skill card (the tag line and its form, descriptions
// that follow the user's attributes), the statistic values and tooltips, and the progress
// control's bar and layout.
#include "../../GmHudTest.h"

#include <string>
#include <vector>

#include "Char/Cli/ChCliAttrib.h"
#include "Const/ConstApi.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Text/TextApi.h"
#include "Support/FilesIdle.h"
#include "Support/CodedText.h"
#include "Ui/Game/Controls/GmCtlSkCard.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/Controls/GmCtlSkListEntry.h"
#include "Ui/Game/Controls/GmCtlSkProgress.h"
#include "Ui/Game/Controls/GmCtlSkStat.h"
#include "Ui/Game/GmSkHelpers.h"

namespace GmCtlSkCardTest_cpp {

namespace {

// Test rows of the constant table (see GmCtlSkListTest): 3361 costs 30 adrenaline; 3362
// has attribute 3, 10 energy, 2 s, recharge 20 and an upkeep; 3362 and 3363 have long
// descriptions; 3363 costs 5 energy and 5 health, activation 0.75 s; 3364 has byte 3.
constexpr uint32_t kA = 3360, kB = 3361, kC = 3362, kD = 3363, kE = 3364;
constexpr uint32_t kOwn = GM_HUD_TEST_OWN;

// Puts a number into the pointer argument of a frame message. The receiver reads the value itself
// and follows no address.
void* Word(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}

// Cards are made through MakeCard, which notes them for TearDown; Set sends a card one message and
// ticks, so that an expectation after it sees the new layout. The content switch is set in the
// constructor because it has to be true before the base SetUp runs.
class GmCtlSkCardTest : public GmHudTest {
protected:
    GmCtlSkCardTest() { m_withContent = true; }
    void SetUp() override {
        GmHudTest::SetUp();
        LoadForms();
    }
    void TearDown() override {
        // The cards' form placements go before the forms do.
        for (FrameId card : m_cards)
            FrameDestroy(card);
        GmHudTest::TearDown();
    }
    // Makes a card and ticks once, so its children are laid out and can be measured. Frames made
    // with Make directly are not noted in m_cards.
    FrameId MakeCard() {
        const FrameId card = Make(GmCtlSkCardProc, nullptr, 0, {10, 10}, {300, 145});
        m_cards.push_back(card);
        Tick();
        return card;
    }
    // The cards TearDown has to destroy itself, before the base class's TearDown.
    std::vector<FrameId> m_cards;
    static FrameId Child(FrameId card, int32_t code) { return FrameGetChild(card, code); }
    // Reads the description as coded text, such as [1], rather than as words, so the checks do not
    // depend on any language. The child is a scrolling view; the text belongs to the page inside
    // it.
    static std::string Description(FrameId card) {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(CtlViewGetPage(Child(card, GM_CTL_SKILL_CARD_CHILD_DESCRIPTION)), &coded);
        return CodedText(coded.Ptr());
    }
    static Coord2f Size(FrameId frame) {
        Coord2f size{};
        FrameGetPlacement(frame, nullptr, &size, nullptr, nullptr);
        return size;
    }
    void Set(FrameId card, uint32_t msg, uint32_t value) {
        FrameSendMsg(card, msg, Word(value), nullptr);
        Tick();
    }
};

}  // namespace

// The tag line takes its height from the description, so the description's height without a tag is
// measured first and serves as the reference for both later comparisons.
TEST_F(GmCtlSkCardTest, TagLineShowsWithItsFormOnlyForTheNoteFlags) {
    const FrameId card = MakeCard();
    Set(card, GM_CTL_SKILL_CARD_MSG_SET_SKILL, kA);
    const FrameId tag = Child(card, GM_CTL_SKILL_CARD_CHILD_TAG);
    const FrameId icon = Child(card, GM_CTL_SKILL_CARD_CHILD_ICON);
    const float untagged = Size(Child(card, GM_CTL_SKILL_CARD_CHILD_DESCRIPTION)).y;
    // The desaturated flag travels in the same message as the note flags but changes only the
    // icon. Each message replaces the whole set of flags, so sending 0 takes back whatever was set
    // before.
    Set(card, GM_CTL_SKILL_CARD_MSG_SET_FLAGS, GM_CTL_SKILL_LIST_FLAG_DESATURATED);
    EXPECT_TRUE(GmCtlSkImageGetInfo(icon).desaturated);
    EXPECT_FALSE(FrameIsShown(tag));
    Set(card, GM_CTL_SKILL_CARD_MSG_SET_FLAGS, 0);
    EXPECT_FALSE(GmCtlSkImageGetInfo(icon).desaturated);
    Set(card, GM_CTL_SKILL_CARD_MSG_SET_FLAGS, GM_CTL_SKILL_LIST_FLAG_NOTE_A);
    EXPECT_TRUE(FrameIsShown(tag));
    TArray<char16_t> coded;
    FrameSendMsg(tag, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
    EXPECT_EQ(CodedText(coded.Ptr()), "[903]");
    EXPECT_LT(Size(Child(card, GM_CTL_SKILL_CARD_CHILD_DESCRIPTION)).y, untagged);
    Set(card, GM_CTL_SKILL_CARD_MSG_SET_FLAGS, 0);
    EXPECT_FALSE(FrameIsShown(tag));
    // The height must come back exactly, which shows that hiding the tag returns all the room it
    // took.
    EXPECT_EQ(Size(Child(card, GM_CTL_SKILL_CARD_CHILD_DESCRIPTION)).y, untagged);
}

// Goes through the card's three sources in turn: no skill, a skill without a user, and a skill
// whose user has a level in its attribute.
TEST_F(GmCtlSkCardTest, DescriptionFollowsTheUsersLevelInTheSkillsAttribute) {
    ChCliAttribCreate(kOwn, 10, 40);
    // Attribute 3 is the one skill kC has. Both numbers are the same, here and below, so the test
    // does not tell which of them the description uses.
    ChCliAttribSetOne(kOwn, 3, 2, 2);
    const FrameId card = MakeCard();
    EXPECT_EQ(Description(card), "[1]");
    Set(card, GM_CTL_SKILL_CARD_MSG_SET_SKILL, kC);
    // With no user there is no level to take, so the default description is expected.
    EXPECT_EQ(Description(card), CodedText(GmSkGetDefaultDescription(kC)));
    Set(card, GM_CTL_SKILL_CARD_MSG_SET_USER, kOwn);
    EXPECT_EQ(Description(card), CodedText(GmSkGetDescription(kC, 2)));
    // No message goes to the card and the test does not tick before the check: the card has to
    // follow the change of level from 2 to 7 by itself.
    ChCliAttribSetOne(kOwn, 3, 7, 7);
    EXPECT_EQ(Description(card), CodedText(GmSkGetDescription(kC, 7)));
    // The card shows the skill's four statistics in their columns.
    for (int32_t code = GM_CTL_SKILL_CARD_CHILD_STAT_FIRST; code < GM_CTL_SKILL_CARD_CHILD_STAT_FIRST + 4; ++code)
        EXPECT_TRUE(Child(card, code)) << code;
}

TEST_F(GmCtlSkCardTest, TheSameSkillKeepsTheDescriptionsScrollAndAnotherStartsAtTheTop) {
    UiTestTextUseStringFiles();  // text 8, which carries the long text below
    const FrameId card = MakeCard();
    const FrameId description = Child(card, GM_CTL_SKILL_CARD_CHILD_DESCRIPTION);
    // Reads the scroll data afresh on each call, because the range changes as the text arrives and
    // is laid out.
    const auto scroll = [&] {
        CtlScrollData data{};
        CtlViewGetScrollV(description, &data);
        return data;
    };
    Set(card, GM_CTL_SKILL_CARD_MSG_SET_SKILL, kC);
    // The content's skill descriptions need game texts the tests do not have: the shown
    // description is replaced by one of many lines, which overflows the view.
    std::u16string lines;
    for (int i = 0; i < 30; ++i)
        lines += u"A line of the description.\n";
    FrameSendMsg(CtlViewGetPage(description), CTL_TEXTML_MSG_SET_CODED_TEXT,
                 const_cast<char16_t*>(TextEncode(8, TEXT_PARAM_LIT1, lines.c_str(), TEXT_PARAM_END)), nullptr);
    // The text comes from files, so it may take several rounds to arrive: each round waits for the
    // files, updates the texts and lays out again. The loop ends once the content is taller than
    // the page, or after six rounds, when the assertion below reports the failure.
    for (int i = 0; i < 6 && scroll().rangeMax - scroll().rangeMin <= scroll().pageSize; ++i) {
        WaitFilesIdle(1);
        TextUpdate(300);
        Tick();
    }
    ASSERT_GT(scroll().rangeMax - scroll().rangeMin, scroll().pageSize) << "the description overflows its view";
    CtlViewSetScrollPosV(description, scroll().rangeMin + 20);
    Tick();
    // The position is read back instead of taken as 20 past the minimum, so the check compares
    // with what the view really settled on. It must not be 0, or keeping the scroll could not be
    // told from starting at the top.
    const int32_t scrolled = scroll().position;
    ASSERT_NE(scrolled, 0);
    Set(card, GM_CTL_SKILL_CARD_MSG_SET_SKILL, kC);
    EXPECT_EQ(scroll().position, scrolled);
    // Only a change of skill, here from kC to kD, sends the view back to the top.
    Set(card, GM_CTL_SKILL_CARD_MSG_SET_SKILL, kD);
    EXPECT_EQ(scroll().position, 0);
}

// Checks the value and tip of each statistic type, then which type each column picks for a skill,
// and last the control that shows one of them.
TEST_F(GmCtlSkCardTest, StatisticValuesTipsAndColumns) {
    // A copy of the record, so the shared constant table stays as it is. With word 12 at 0 the
    // adrenaline value must be a plain 0.
    ConstSkillRec none = *ConstSkillGet(kE);
    none.word[12] = 0;
    // The expected activation is built with the game's own formatter from kD's 0.75 s, so the case
    // does not depend on how a fraction is coded.
    const std::string fraction = CodedText(GmSkFormatFraction(0.75f));
    struct Case {
        const ConstSkillRec* skill;
        uint32_t type;
        std::string value;
        uint32_t tip;
    } const cases[] = {
        {ConstSkillGet(kB), GM_CTL_SKILL_STAT_ADRENALINE, "[4|2]", 905},
        {&none, GM_CTL_SKILL_STAT_ADRENALINE, "[4|0]", 905},
        {ConstSkillGet(kA), GM_CTL_SKILL_STAT_NONE, "[3]", 3},
        {ConstSkillGet(kA), GM_CTL_SKILL_STAT_NONE_2, "[3]", 3},
        {ConstSkillGet(kA), GM_CTL_SKILL_STAT_FIXED, "[858|[4|5]]", 906},
        {ConstSkillGet(kC), GM_CTL_SKILL_STAT_ENERGY, "[4|10]", 907},
        {ConstSkillGet(kD), GM_CTL_SKILL_STAT_SACRIFICE, "[858|[4|5]]", 73188},
        {ConstSkillGet(kD), GM_CTL_SKILL_STAT_ACTIVATION, fraction, 910},
        {ConstSkillGet(kC), GM_CTL_SKILL_STAT_RECHARGE, "[4|20]", 908},
        {ConstSkillGet(kC), GM_CTL_SKILL_STAT_UPKEEP, "[5|1]", 909},
        {ConstSkillGet(kE), GM_CTL_SKILL_STAT_BYTE, "[4|3]", 3},
    };
    // In the expected values a text's number comes first and its parameter after the bar: [4|10]
    // is text 4 with 10, and [858|[4|5]] puts such a text inside text 858. Adrenaline is not shown
    // as its raw cost: kB's 30 gives 2.
    for (const Case& c : cases) {
        EXPECT_EQ(CodedText(GmCtlSkStatValueTextOf(*c.skill, c.type)), c.value) << c.type;
        EXPECT_EQ(GmCtlSkStatTipText(c.type), c.tip) << c.type;
    }
    // Stands for a column with nothing to show.
    const uint32_t none10 = GM_CTL_SKILL_STAT_TYPES;
    struct Columns {
        uint32_t skill, cost, activation, recharge, extra;
    } const columns[] = {
        {kA, GM_CTL_SKILL_STAT_ENERGY, GM_CTL_SKILL_STAT_ACTIVATION, GM_CTL_SKILL_STAT_RECHARGE, none10},
        {kB, GM_CTL_SKILL_STAT_ADRENALINE, none10, none10, none10},
        {kC, GM_CTL_SKILL_STAT_ENERGY, GM_CTL_SKILL_STAT_ACTIVATION, GM_CTL_SKILL_STAT_RECHARGE, GM_CTL_SKILL_STAT_UPKEEP},
        {kD, GM_CTL_SKILL_STAT_ENERGY, GM_CTL_SKILL_STAT_ACTIVATION, none10, GM_CTL_SKILL_STAT_SACRIFICE},
        {kE, GM_CTL_SKILL_STAT_ENERGY, none10, GM_CTL_SKILL_STAT_RECHARGE, GM_CTL_SKILL_STAT_BYTE},
    };
    // The cost column holds one statistic: adrenaline for kB, energy for the others. A second cost
    // goes to the extra column, so kD, with 5 energy and 5 health, has energy under cost and the
    // sacrifice under extra.
    for (const Columns& c : columns) {
        const ConstSkillRec& rec = *ConstSkillGet(c.skill);
        EXPECT_EQ(GmCtlSkStatPick(rec, GM_CTL_SKILL_STAT_COLUMN_COST), c.cost) << c.skill;
        EXPECT_EQ(GmCtlSkStatPick(rec, GM_CTL_SKILL_STAT_COLUMN_ACTIVATION), c.activation) << c.skill;
        EXPECT_EQ(GmCtlSkStatPick(rec, GM_CTL_SKILL_STAT_COLUMN_RECHARGE), c.recharge) << c.skill;
        EXPECT_EQ(GmCtlSkStatPick(rec, GM_CTL_SKILL_STAT_COLUMN_EXTRA), c.extra) << c.skill;
    }
    // The control shows the value beside its icon.
    GmCtlSkStatCreate create{kB, GM_CTL_SKILL_STAT_ADRENALINE};
    // The create parameter gives the control its skill and type, so no message is needed before
    // the value child can be read.
    const FrameId stat = Make(GmCtlSkStatProc, &create, 0, {10, 10}, {40, 20});
    Tick();
    TArray<char16_t> coded;
    FrameSendMsg(FrameGetChild(stat, GM_CTL_SKILL_STAT_CHILD_VALUE), CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
    EXPECT_EQ(CodedText(coded.Ptr()), "[4|2]");
    EXPECT_TRUE(FrameHasTip(stat));
}

// Follows one activation on the bar by time, then the start and done messages, which work without
// a running time.
TEST_F(GmCtlSkCardTest, ProgressBarFillsOverTheActivationTime) {
    const FrameId progress = Make(GmCtlSkProgressProc, nullptr, 0, {10, 10}, {100, 40});
    FrameSendMsg(progress, CTL_SKILL_PROGRESS_MSG_SET_SKILL, Word(kA), nullptr);
    const float seconds = 0.75f;
    // The time goes by address because it is a float. The bar counts in milliseconds, so 0.75 s
    // gives a maximum of 750.
    FrameSendMsg(progress, CTL_SKILL_PROGRESS_MSG_SET_TIME, const_cast<float*>(&seconds), nullptr);
    const FrameId bar = FrameGetChild(progress, CTL_SKILL_PROGRESS_CHILD_BAR);
    uintptr_t maximum = 0, current = 0;
    FrameSendMsg(bar, CTL_PROGRESS_MSG_GET_MAXIMUM, nullptr, &maximum);
    EXPECT_EQ(maximum, 750u);
    // About 500 of the 750 should have passed. The wide bounds allow for the length of the ticks
    // while still proving that the bar has moved and is not yet full.
    Run(0.5f);
    FrameSendMsg(bar, CTL_PROGRESS_MSG_GET_CURRENT, nullptr, &current);
    EXPECT_GT(current, 400u);
    EXPECT_LT(current, 750u);
    // 0.8 s have now run, more than the 0.75 s set, so the bar must stop at its maximum and not
    // count on to 800.
    Run(0.3f);
    FrameSendMsg(bar, CTL_PROGRESS_MSG_GET_CURRENT, nullptr, &current);
    EXPECT_EQ(current, 750u);
    // A start brings the two start flashes; a complete end the finish flash and a full bar.
    FrameSendMsg(progress, CTL_SKILL_PROGRESS_MSG_NO_TIME, nullptr, nullptr);
    EXPECT_TRUE(FrameGetChild(progress, CTL_SKILL_PROGRESS_CHILD_START_FLASH));
    EXPECT_TRUE(FrameGetChild(progress, CTL_SKILL_PROGRESS_CHILD_START_FLASH_2));
    FrameSendMsg(progress, CTL_SKILL_PROGRESS_MSG_DONE, nullptr, nullptr);
    EXPECT_TRUE(FrameGetChild(progress, CTL_SKILL_PROGRESS_CHILD_FINISH_FLASH));
    // The maximum is read again because the end does not keep the 750: a full bar is then 1 of 1.
    FrameSendMsg(bar, CTL_PROGRESS_MSG_GET_MAXIMUM, nullptr, &maximum);
    FrameSendMsg(bar, CTL_PROGRESS_MSG_GET_CURRENT, nullptr, &current);
    EXPECT_EQ(maximum, 1u);
    EXPECT_EQ(current, 1u);
    EXPECT_EQ(GmCtlSkProgressGetState(progress)->phase, CTL_SKILL_PROGRESS_DONE);
}

// The shape of the frame decides between beside and along, and its height on the screen decides
// which side of the icon the bar takes when it lies along it.
TEST_F(GmCtlSkCardTest, ProgressLaysTheBarBesideOrAlongTheIcon) {
    struct Case {
        Coord2f pos, size;
        uint32_t styles;
    } const cases[] = {
        {{10, 10}, {100, 40}, 0},                                  // wide: beside the icon
        {{10, 10}, {40, 40}, 0},                                   // square, lower half: over it
        {{10, 400}, {40, 40}, 0},                                  // square, upper half: under it
        {{10, 10}, {100, 40}, CTL_SKILL_PROGRESS_STYLE_NO_ICON},   // no icon: the bar alone
    };
    // Every case gets a fresh control, destroyed at the end of its round, so no layout or flash
    // carries over to the next.
    for (const Case& c : cases) {
        const FrameId progress = Make(GmCtlSkProgressProc, nullptr, c.styles, c.pos, c.size);
        Tick();
        const FrameId icon = FrameGetChild(progress, CTL_SKILL_PROGRESS_CHILD_ICON);
        const FrameId bar = FrameGetChild(progress, CTL_SKILL_PROGRESS_CHILD_BAR);
        Coord2f barPos{}, barSize{}, iconPos{}, iconSize{};
        FrameGetPlacement(bar, &barPos, &barSize, nullptr, nullptr);
        // The icon is a square as tall as the frame, 40 in every case here that has one. Without
        // it the bar starts at 0.
        const float s = icon ? 40.0f : 0.0f;
        if (icon) {
            FrameGetPlacement(icon, &iconPos, &iconSize, nullptr, nullptr);
            EXPECT_EQ(iconSize.x, 40);
            EXPECT_EQ(iconSize.y, 40);
            EXPECT_EQ(iconPos.x, 0);
        }
        // 100 by 40 gives 2.5 and lies beside the icon; 40 by 40 gives 1 and does not. With the
        // icon the wide bar starts at 40 and is 60 wide; without it, it starts at 0 and takes all
        // 100. Either way it is centred at half the height, 20.
        if (c.size.x / c.size.y > CTL_SKILL_PROGRESS_SIDE_RATIO) {
            EXPECT_EQ(barPos.x, s);
            EXPECT_EQ(barSize.x, c.size.x - s);
            EXPECT_FLOAT_EQ(barPos.y + barSize.y / 2, c.size.y / 2);
        } else {
            EXPECT_EQ(barSize.x, 40);
            // Heights count upwards from the bottom. The frame at 10 has its bar starting at 40,
            // just above the icon; the one at 400 has it at minus the bar's own height, just
            // below. Both bars lie outside the frame's own rectangle. The 100 only tells these two
            // cases apart and is not the control's limit.
            const bool lower = GmCtlSkProgressGetState(progress)->farSide;
            EXPECT_EQ(lower, c.pos.y < 100);
            EXPECT_FLOAT_EQ(barPos.y, lower ? c.size.y : -barSize.y);
        }
        FrameSendMsg(progress, CTL_SKILL_PROGRESS_MSG_NO_TIME, nullptr, nullptr);
        // The start flash depends on the icon: the control without one must not make it.
        EXPECT_EQ(FrameGetChild(progress, CTL_SKILL_PROGRESS_CHILD_START_FLASH) != 0, icon != 0);
        FrameDestroy(progress);
    }
}

}  // namespace GmCtlSkCardTest_cpp

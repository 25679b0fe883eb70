// The merchant's tabard designer against the test game server: the guild's current tabard
// as the starting design, the pattern arrows, what lets the design be bought, the request
// and its answers, and the page following the player into and out of a guild.
#include <algorithm>
#include <string>
#include <vector>

#include "Base/Rtl/Random.h"
#include "Char/Cli/ChCliList.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrFrame.h"
#include "Mission/Guild/GuCliApi.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/Vendor/VnFrame.h"
#include "Ui/Game/Vendor/VnGuildTabard.h"
#include "Ui/Game/Vendor/VnItem.h"
#include "Ui/GmItemTest.h"
#include "Ui/UiTestWords.h"

namespace VnTabardTest_cpp {

namespace {

using Words = std::vector<uint32_t>;

// Talk sends the cost as the price of the service, so it returns as the second word of the
// purchase request and sets the limit for the gold cases: 1999 is short, 2000 is enough.
constexpr uint32_t kTabardMerchant = 33, kTabardGuild = 3, kTabardCost = 2000;
// The guild's current tabard: colours, pattern 2 variant 3, emblem 7, flags 9.
const Words kTabardCurrent = {0x18, 0x28, 0xFF, 2, 3, 7, 9};

std::string TabardN(uint32_t value) {
    return std::to_string(value);
}

// Drives the designer page by feeding it server records through Serve and reading it back through
// frame messages. A test usually calls JoinGuild and then Talk, because the guild's level and rank
// decide what the page opens with. The notice test turns that order round to see an open page
// follow the player. Frames are looked up anew on each call, so a closed window or a dropped child
// reads as 0 instead of a stale handle.
class VnTabardTest : public GmItemTest {
protected:
    void SetUp() override {
        GmItemTest::SetUp();
        // A fixed seed makes the random designs repeat from run to run.
        RandSeed(7, 11);
        // 5000 gold covers the price of 2000, and taking 3001 later leaves 1999, one short of it.
        Serve("words 319 7 5000");
    }
    // The player's guild at a level with the current tabard, at a rank.
    void JoinGuild(uint32_t level, uint32_t rank) {
        // Both records begin with the same five words, 3 19 0 0 0, so the guild and the player's
        // rank in it refer to one guild. The level comes just before the tabard words.
        std::string record = "words 287 " + TabardN(kTabardGuild) + " " + TabardN(kTabardGuild + 16) + " 0 0 0" +
                             UiTestTextWords(u"Gu", 16) + UiTestTextWords(u"TG", 3) + " " + TabardN(level);
        // Appended piece by piece: gcc 12 at -O3 takes a join of temporaries
        // for an overlapping copy (-Wrestrict, a false positive).
        for (uint32_t word : kTabardCurrent) {
            record += ' ';
            record += TabardN(word);
        }
        Serve(record + " 4 0 0");
        // The rank travels apart from the guild's own data, which lets a test vary level and rank
        // independently.
        Serve("words 279 " + TabardN(kTabardGuild) + " " + TabardN(kTabardGuild + 16) + " 0 0 0 " + TabardN(rank));
    }
    // The 9 is the service number that the answers repeat: 197 9 refuses and 203 9 reports it
    // done.
    void Talk() { Serve("words 195 " + TabardN(kTabardMerchant) + ";words 194 9 " + TabardN(kTabardCost)); }
    FrameId Window() const { return DialogGetFrame(View(), DLG_VENDOR); }
    // Asks the page control inside the vendor window for its current page. Without a window the
    // result stays 0, and Child and PickerChild pass that 0 on instead of searching below a
    // missing frame.
    FrameId Page() const {
        uintptr_t page = 0;
        if (Window())
            FrameSendMsg(FrameGetChild(Window(), VN_FRAME_CHILD_PAGE), CTL_PAGE_MSG_GET_PAGE_FRAME, nullptr, &page);
        return static_cast<FrameId>(page);
    }
    FrameId Child(int32_t code) const { return Page() ? FrameGetChild(Page(), code) : 0; }
    FrameId PickerChild(int32_t picker, int32_t code) const {
        return Child(picker) ? FrameGetChild(Child(picker), code) : 0;
    }
    // Tells the parent that the button was clicked, without a mouse event and without looking at
    // whether the button is enabled. Tests therefore check AcceptEnabled separately.
    static void Click(FrameId button) { FrameNotifyParent(button, CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr); }
    bool AcceptEnabled() const { return Child(VN_TABARD_CHILD_ACCEPT) && FrameIsEnabled(Child(VN_TABARD_CHILD_ACCEPT)); }
    // The page copies its design into a zeroed struct, and the words come back in the same order
    // as kTabardCurrent, so the two can be compared whole.
    Words Design() const {
        VnTabard design{};
        FrameSendMsg(Page(), VN_TABARD_MSG_GET_DESIGN, nullptr, &design);
        return Words(design.word, design.word + VN_TABARD_WORDS);
    }
    uint32_t Mode() const {
        uintptr_t mode = 0;
        FrameSendMsg(Page(), VN_TABARD_MSG_GET_MODE, nullptr, &mode);
        return static_cast<uint32_t>(mode);
    }
    // Renders coded text in a bracketed form such as [1037], which compares text ids instead of
    // translated wording. A control without text gives an empty string.
    static std::string Text(FrameId text) {
        TArray<char16_t> coded;
        FrameSendMsg(text, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        return coded.Count() ? UiTestCoded(coded.Ptr()) : "";
    }
};

}  // namespace

// The pairs cover images 0 to 9: a pushed arrow has the odd index and the plain one sits just
// below it, as with zoom at 9 and 8.
TEST(VnArrowImageTest, EachArrowHasItsImageAndTheOneBeforeItWhileNotPushed) {
    struct Case {
        uint32_t arrow, pushed, plain;
    };
    const Case cases[] = {
        {VN_ARROW_LEFT, 3, 2},        {VN_ARROW_LEFT_LARGE, 1, 0}, {VN_ARROW_RIGHT, 5, 4},
        {VN_ARROW_RIGHT_LARGE, 7, 6}, {VN_ARROW_ZOOM, 9, 8},
        {VN_ARROW_LEFT_LARGE | VN_ARROW_ZOOM, 1, 0},  // the lowest bit decides
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VnArrowImageIndex(c.arrow, true), c.pushed) << c.arrow;
        EXPECT_EQ(VnArrowImageIndex(c.arrow, false), c.plain) << c.arrow;
    }
}

// The small arrows step the variant from 0 to 31 and carry into the pattern, which runs from 0 to
// 8. Left from 0/0 therefore wraps both and gives 8/31. The large arrows step the pattern alone,
// so 0/4 becomes 8/4 with the variant kept.
TEST_F(VnTabardTest, TheArrowsStepThePatternAndItsVariantWrappingAtBothEnds) {
    JoinGuild(20, GUILD_RANK_LEADER);
    Talk();
    ASSERT_EQ(Mode(), VN_TABARD_MODE_FULL);
    EXPECT_EQ(Design(), kTabardCurrent);
    struct Case {
        uint32_t pattern, variant;
        int32_t arrow;
        uint32_t nextPattern, nextVariant;
    };
    const Case cases[] = {
        {0, 0, VN_TABARD_PATTERN_CHILD_LEFT, 8, 31},   {8, 31, VN_TABARD_PATTERN_CHILD_RIGHT, 0, 0},
        {3, 5, VN_TABARD_PATTERN_CHILD_RIGHT, 3, 6},   {3, 5, VN_TABARD_PATTERN_CHILD_LEFT, 3, 4},
        {0, 4, VN_TABARD_PATTERN_CHILD_LEFT_LARGE, 8, 4}, {8, 4, VN_TABARD_PATTERN_CHILD_RIGHT_LARGE, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << "/" << c.variant << " arrow " << c.arrow);
        VnTabard start{};
        start.word[VN_TABARD_WORD_PATTERN] = c.pattern;
        start.word[VN_TABARD_WORD_VARIANT] = c.variant;
        // Loads the pattern picker directly, so each case starts from its own values and not from
        // where the last one ended. The flags word sent here is 0, so the 9 expected below must
        // come from the page.
        FrameSendMsg(Child(VN_TABARD_CHILD_PATTERNS), VN_TABARD_PICKER_MSG_READ, &start, nullptr);
        Click(PickerChild(VN_TABARD_CHILD_PATTERNS, c.arrow));
        const Words design = Design();
        EXPECT_EQ(design[VN_TABARD_WORD_PATTERN], c.nextPattern);
        EXPECT_EQ(design[VN_TABARD_WORD_VARIANT], c.nextVariant);
        EXPECT_EQ(design[VN_TABARD_WORD_FLAGS], 9u);  // the guild's flags ride along
    }
}

// The buy button needs three things at once: a design that differs from the worn one, enough gold,
// and a rank above 4. The test breaks them one at a time.
TEST_F(VnTabardTest, OnlyAChangedDesignWithTheGoldAboveRankFourCanBeBought) {
    JoinGuild(20, GUILD_RANK_LEADER);
    Talk();
    EXPECT_FALSE(AcceptEnabled());  // the guild wears it already
    // A picked colour changes the part being edited (the emblem first).
    FrameNotifyParent(PickerChild(VN_TABARD_CHILD_COLORS, VN_TABARD_COLOR_CHILD_PALETTE), 7,
                      reinterpret_cast<void*>(uintptr_t{3}), nullptr);
    // The palette notification carries 3, which must return as the first field of the packed
    // emblem colour.
    EXPECT_EQ(Design()[VN_TABARD_WORD_EMBLEM_COLOR], ConstColorPackGuild(ConstGuildColor{3, 15}));
    EXPECT_TRUE(AcceptEnabled());
    struct Case {
        const char* serve;
        bool enabled;
    };
    // The cases build on each other, so their order matters. Rank 5 has to stay in force for the
    // gold cases, and the last coin brings 1999 up to exactly 2000, which is enough.
    const Case cases[] = {
        {"words 284 4", false},          // rank 4 may not
        {"words 284 5", true},
        {"words 334 7 3001", false},     // 1999 gold left for a price of 2000
        {"words 319 7 1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serve);
        Serve(c.serve);
        EXPECT_EQ(AcceptEnabled(), c.enabled);
    }
    // Back to the current design: nothing to buy.
    VnTabard current{};
    std::copy(kTabardCurrent.begin(), kTabardCurrent.end(), current.word);
    FrameSendMsg(Child(VN_TABARD_CHILD_COLORS), VN_TABARD_PICKER_MSG_READ, &current, nullptr);
    // The picker was loaded from outside, so its change notice is sent by hand to make the page
    // weigh the design again.
    FrameNotifyParent(Child(VN_TABARD_CHILD_COLORS), VN_TABARD_PICKER_NOTIFY_CHANGED, nullptr, nullptr);
    EXPECT_FALSE(AcceptEnabled());
}

// At level 19 the guild record still carries the tabard words with flags 9, yet the page starts
// from a random design with flags 0. The other tests use level 20, where the guild's tabard is
// taken over.
TEST_F(VnTabardTest, AGuildWithoutATabardStartsRandomAndTheRequestCarriesTheDesign) {
    JoinGuild(19, GUILD_RANK_LEADER);
    Talk();
    const Words design = Design();
    EXPECT_LT(design[VN_TABARD_WORD_BACKGROUND], 256u);
    EXPECT_LT(design[VN_TABARD_WORD_PATTERN], ConstGuildGetTabardPatternCount());
    EXPECT_LT(design[VN_TABARD_WORD_VARIANT], ConstGuildGetPatternVariantCount());
    EXPECT_LT(design[VN_TABARD_WORD_EMBLEM], ConstGuildGetValidEmblemCount());
    EXPECT_EQ(design[VN_TABARD_WORD_FLAGS], 0u);
    // The emblem never stays when randomised.
    for (int i = 0; i < 20; ++i) {
        // One click could change the emblem by luck, so twenty are tried, each compared with the
        // emblem just before it.
        const uint32_t before = Design()[VN_TABARD_WORD_EMBLEM];
        Click(Child(VN_TABARD_CHILD_RANDOM));
        EXPECT_NE(Design()[VN_TABARD_WORD_EMBLEM], before);
    }
    ASSERT_TRUE(AcceptEnabled());
    const Words bought = Design();
    // Reading the sent records also empties them, which leaves only the purchase for the
    // comparison below.
    Sent();
    Click(Child(VN_TABARD_CHILD_ACCEPT));
    // The request is 56, the price, then the design words in page order.
    Words expected{56, kTabardCost};
    expected.insert(expected.end(), bought.begin(), bought.end());
    EXPECT_EQ(Sent(), std::vector<Words>{expected});
    EXPECT_FALSE(AcceptEnabled());
    // A refusal shows why and keeps the design; done closes the window.
    Serve("words 197 9 10");
    EXPECT_NE(Child(VN_TABARD_CHILD_ERROR), 0u);
    EXPECT_EQ(Design(), bought);
    // The refusal must free the button again, since the second purchase is the one that the done
    // record answers.
    ASSERT_TRUE(AcceptEnabled());
    Click(Child(VN_TABARD_CHILD_ACCEPT));
    Serve("words 203 9");
    EXPECT_EQ(Window(), 0u);
}

TEST_F(VnTabardTest, LeavingTheGuildShowsOnlyTheNoticeAndJoiningBringsTheDesignerBack) {
    Talk();
    ASSERT_EQ(Mode(), VN_TABARD_MODE_EMPTY);
    EXPECT_EQ(Text(Child(VN_TABARD_CHILD_HELP)), "[1037]");
    EXPECT_NE(Child(VN_TABARD_CHILD_CANCEL), 0u);
    // The button is absent here and not merely disabled; AcceptEnabled would return false for
    // both.
    EXPECT_EQ(Child(VN_TABARD_CHILD_ACCEPT), 0u);
    // The guild arrives while the window is open, so the page has to switch modes without another
    // Talk.
    JoinGuild(20, 3);
    ASSERT_EQ(Mode(), VN_TABARD_MODE_FULL);
    EXPECT_EQ(Design(), kTabardCurrent);
    EXPECT_FALSE(AcceptEnabled());  // rank 3
    Serve("words 280");
    EXPECT_EQ(Mode(), VN_TABARD_MODE_EMPTY);
    EXPECT_EQ(Text(Child(VN_TABARD_CHILD_HELP)), "[1037]");
    EXPECT_EQ(Child(VN_TABARD_CHILD_DOLL), 0u);
    Click(Child(VN_TABARD_CHILD_CANCEL));
    EXPECT_EQ(Window(), 0u);
}

}  // namespace VnTabardTest_cpp

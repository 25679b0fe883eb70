// The weapon bar: its grid, the requests of selecting and cycling with their one-at-a-time
// rule, the held item and the party call, the highlight following the server's answers,
// and slots coming and going with their preferences.
#include "GmWeaponTest.h"

#include <sstream>

#include "Char/Cli/ChCliAgentEvent.h"
#include "Const/ConstApi.h"
#include "Ui/Game/GmView.h"

namespace GmWeaponBarTest_cpp {

namespace {

using Records = std::vector<std::vector<uint32_t>>;

TEST(GmWeaponBarGridTest, TheColumnCountFitsTheShapeAndNeighboursOverlapByAQuarter) {
    struct Case {
        float w, h;
        GmWeaponBarGrid grid;
    };
    const Case cases[] = {
        {100, 0, {4, 1, 0}},              // no height: one row of four empty cells
        {52, 200, {1, 4, 52}},            // tall: a column (200 / 3.25 = 61.5 is wider than the bar)
        {100, 100, {2, 2, 100 / 1.75f}},  // square: 2 x 2
        {400, 100, {4, 1, 100}},          // wide: a row (400 / 3.25 = 123 is taller than the bar)
        {325, 200, {2, 2, 200 / 1.75f}},  // 1.625 is nearest 2 x 2's 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        const GmWeaponBarGrid grid = GmWeaponBarGetGrid(c.w, c.h);
        EXPECT_EQ(grid.columns, c.grid.columns);
        EXPECT_EQ(grid.rows, c.grid.rows);
        EXPECT_FLOAT_EQ(grid.cell, c.grid.cell);
    }
    // On equal distance the smaller count stays: w / h = 2.5 lies between 1 and 4 exactly.
    EXPECT_EQ(GmWeaponBarGetGrid(250, 100).columns, 2u);
}

class GmWeaponBarTest : public GmWeaponTest {
protected:
    // Runs steps: "sN" selects set N, "c+" / "c-" cycles, "yN" the server makes N active,
    // "n" the server refuses the change.
    void Run(const std::string& steps) {
        std::istringstream in(steps);
        for (std::string step; in >> step;) {
            if (step[0] == 's')
                Select(static_cast<uint32_t>(step[1] - '0'));
            else if (step[0] == 'c')
                FrameSendMsg(m_bar, GM_WEAPON_BAR_MSG_CYCLE, reinterpret_cast<void*>(uintptr_t{step[1] == '+'}),
                             nullptr);
            else if (step[0] == 'y')
                Serve("words 327 7 " + step.substr(1));
            else if (step[0] == 'n')
                Serve("words 315 3 0");
            Tick();
        }
    }
};

TEST_F(GmWeaponBarTest, OnlySetsInUseAreAskedForAndOnlyOneRequestIsOutstanding) {
    struct Case {
        uint32_t sets;
        const char* steps;
        Records sent;
    };
    const Case cases[] = {
        {0b0001, "s1 s3", {}},                       // sets not in use: nothing
        {0b0001, "c+ c-", {}},                       // no other set in use: cycling lands on the current one
        {0b0000, "s0", {}},                          // even the current set's flag counts
        {0b1011, "c+", {{50, 1}}},                   // next
        {0b1011, "c-", {{50, 3}}},                   // previous wraps and skips set 2
        {0b0111, "s1 s2 c+", {{50, 1}}},             // a second request waits for the answer
        {0b0111, "s1 y1 s2", {{50, 1}, {50, 2}}},    // the confirmation ends the wait
        {0b0111, "s1 n s2", {{50, 1}, {50, 2}}},     // and so does the refusal
        {0b0111, "s1 y1 c+ y2 c+", {{50, 1}, {50, 2}, {50, 0}}},  // from the confirmed set; 3 is skipped
        {0b1111, "s0", {}},                          // the current set without a held item
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        Serve("words 327 7 0");
        MakeBar(c.sets);
        Sent();
        Run(c.steps);
        EXPECT_EQ(Sent(), c.sent);
        FrameDestroy(m_bar);
    }
}

TEST_F(GmWeaponBarTest, TheCurrentSetDropsAHeldItemAndTheChatModifierAnnouncesSetsWithItems) {
    MakeBar(0b0111);
    // A bundle in the hands: selecting the current set puts it down, and asks nothing else.
    CharCliEquipmentSetSlot(GM_HUD_TEST_OWN, 0, kBundle);
    Run("s0");
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{46}));
    CharCliEquipmentSetSlot(GM_HUD_TEST_OWN, 0, 0);
    Run("s0");
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{});

    // With the chat modifier held the set is announced, but never an empty one.
    constexpr uint32_t kModifierKey = 20, kChatModifier = 148;
    Bind(kModifierKey, kChatModifier);
    Hold(kModifierKey, true);
    Run("s0");
    EXPECT_EQ(Sent(), (Records{{37, GM_HUD_TEST_OWN, kSword, kShield}}));
    Run("s2");
    EXPECT_EQ(Sent(), (Records{{50, 2}}));
    Run("n s1");
    EXPECT_EQ(Sent(), (Records{{50, 1}, {37, GM_HUD_TEST_OWN, kAxe, 0}}));
    Hold(kModifierKey, false);
}

TEST_F(GmWeaponBarTest, TheHighlightMovesAtOnceAndFollowsTheServersAnswers) {
    Serve("words 327 7 0");
    MakeBar(0b0111);
    EXPECT_EQ(Lit(), "0");
    Run("s1");
    EXPECT_EQ(Lit(), "1");  // before the answer
    Run("y1");
    EXPECT_EQ(Lit(), "1");
    Run("s2");
    EXPECT_EQ(Lit(), "2");
    Run("n");
    EXPECT_EQ(Lit(), "1");  // refused: back
    // A change the server makes on its own (no request out) is followed too.
    Run("y0");
    EXPECT_EQ(Lit(), "0");
    Sent();
    Run("s1");
    EXPECT_EQ(Sent(), (Records{{50, 1}}));
}

TEST_F(GmWeaponBarTest, ASetTurnedOffLeavesAGapAndTurnedOnComesBackUnderItsName) {
    MakeBar(0b1111, {400, 100});
    FrameRect before[4];
    for (uint32_t set = 0; set < 4; ++set)
        FrameGetOuterRect(SlotOf(set), &before[set]);
    EXPECT_FLOAT_EQ(before[1].x0 - before[0].x0, 75);  // cells of 100 a step of 75 apart
    EXPECT_FLOAT_EQ(before[3].x0 - before[0].x0, 225);

    SetInUse(2, 0);
    Tick();
    EXPECT_EQ(SlotOf(2), 0u);
    EXPECT_EQ(FrameGetChildByName(m_bar, u"Slot3"), 0u);
    FrameRect after{};
    FrameGetOuterRect(SlotOf(3), &after);
    EXPECT_FLOAT_EQ(after.x0, before[3].x0);  // the fourth set keeps its place

    SetInUse(2, 1);
    Tick();
    ASSERT_NE(SlotOf(2), 0u);
    EXPECT_EQ(FrameGetChildByName(m_bar, u"Slot3"), SlotOf(2));
    FrameGetOuterRect(SlotOf(2), &after);
    EXPECT_FLOAT_EQ(after.x0, before[2].x0);
}

// The view's own bar, reached by the keys of the default key map through the view's hot keys.
class GmWeaponKeysTest : public GmWeaponTest {
public:
    GmWeaponKeysTest() { m_registerHotkeys = true; }
};

TEST_F(GmWeaponKeysTest, TheSetKeysSwitchSets) {
    FrameSetKeyRemapTable(KEYS, ConstKeyGetDefaultMap());
    Serve("words 327 7 0");
    m_bar = ViewChild(GM_VIEW_CHILD_WEAPON_BAR);
    ASSERT_NE(m_bar, 0u);
    for (uint32_t set = 0; set < 4; ++set)
        SetInUse(set, 1);
    Tick();
    const uint32_t key = GmWeaponSlotFindKey(2);
    ASSERT_LT(key, KEYS);
    Sent();
    Press(key);
    Tick();
    EXPECT_EQ(Sent(), (Records{{50, 2}}));
    EXPECT_EQ(Lit(), "2");
    Serve("words 327 7 2");
    EXPECT_EQ(Lit(), "2");
}

}  // namespace

}  // namespace GmWeaponBarTest_cpp

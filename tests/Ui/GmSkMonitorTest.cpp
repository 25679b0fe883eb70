// The skill monitor and the warm-up strip on the game view: rows per agent shown by target,
// item placement and ageing, the warm-up threshold and measure.
#include "GmHudTest.h"

#include <limits>
#include <string>
#include <vector>

#include "AgentView/AvChar.h"
#include "AgentView/AvSelect.h"
#include "Char/Cli/ChCliAgentEvent.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Ui/Game/Controls/GmCtlSkProgress.h"
#include "Ui/Game/GmSkMonitor.h"
#include "Ui/Game/GmSkWarmup.h"
#include "Ui/Game/GmView.h"

namespace GmSkMonitorTest_cpp {

namespace {

constexpr uint32_t kGmSkMonitorOwn = GM_HUD_TEST_OWN, kFoe = 50, kOther = 60;
constexpr uint32_t kSkillA = 3428, kSkillB = 3429;

class GmSkMonitorTest : public GmHudTest {
protected:
    FrameId Monitor() const { return ViewChild(GM_VIEW_CHILD_SKILL_MONITOR); }
    FrameId Warmup() const { return ViewChild(GM_VIEW_CHILD_SKILL_WARMUP); }
    FrameId Row(uint32_t agent) const { return FrameGetChild(Monitor(), GM_SK_MONITOR_ROW_FIRST + int32_t(agent)); }
    static void Target(uint32_t manual) {
        AvUiTargetChanged record{0, 0, 0, 0, manual, 1};
        FrameBroadcast(UI_MSG_TARGET_CHANGED, &record, nullptr);
    }
    static void Start(uint32_t agent, uint32_t skill, float seconds) {
        AvUiCharSkill use{agent, skill, seconds, seconds};
        FrameBroadcast(UI_MSG_AV_CHAR_SKILL_START, &use, nullptr);
    }
    static void Instant(uint32_t agent, uint32_t skill) {
        CharUiAgentValue use{agent, skill};
        FrameBroadcast(UI_MSG_CHAR_EVENT_48, &use, nullptr);
    }
    static void End(uint32_t msgId, uint32_t agent, uint32_t skill) {
        AvUiCharValue use{agent, skill};
        FrameBroadcast(msgId, &use, nullptr);
    }
    static GmCtlSkProgressState State(FrameId item) { return *GmCtlSkProgressGetState(item); }
};

class GmSkMonitorServerTest : public GmHudAgentsTest {
protected:
    FrameId Child(int32_t code) const { return ViewChild(code); }
    // The skill of each item under a frame, in child order, without items on their way out.
    static std::vector<uint32_t> Skills(FrameId parent) {
        std::vector<uint32_t> skills;
        for (FrameId c = FrameGetRelative(parent, FRAME_RELATION_CHILD_FIRST, 0); c;
             c = FrameGetRelative(parent, FRAME_RELATION_CHILD_NEXT, c)) {
            if (const GmCtlSkProgressState* state = FrameIsDestroying(c) ? nullptr : GmCtlSkProgressGetState(c))
                skills.push_back(state->skillId);
        }
        return skills;
    }
};

}  // namespace

// The target's skill use (agent event 60) fills its row of the skill monitor; the own use
// with the server's activation time of 2 s (float event 61 first) fills the warm-up strip.
TEST_F(GmSkMonitorServerTest, TheServersSkillUsesReachTheSkillMonitorAndTheWarmUp) {
    AvSelectSetTarget(kFoe);
    Serve("msg 159 60 50 40 " + std::to_string(kSkillA));
    Tick();
    const FrameId row = FrameGetChild(Child(GM_VIEW_CHILD_SKILL_MONITOR), GM_SK_MONITOR_ROW_FIRST + int32_t(kFoe));
    ASSERT_TRUE(row);
    EXPECT_TRUE(FrameIsShown(row));
    EXPECT_EQ(Skills(row), std::vector<uint32_t>{kSkillA});
    EXPECT_TRUE(Skills(Child(GM_VIEW_CHILD_SKILL_WARMUP)).empty());

    Serve("msg 161 61 40 2.0;msg 159 60 40 50 " + std::to_string(kSkillB));
    Tick();
    EXPECT_EQ(Skills(Child(GM_VIEW_CHILD_SKILL_WARMUP)), std::vector<uint32_t>{kSkillB});
}

TEST_F(GmSkMonitorTest, InstantUseSitsHalfASizeOffTheActivationAndFadesFiveSecondsLater) {
    ASSERT_TRUE(Monitor());
    FrameSetRect(Monitor(), Coord2f{100, 100}, Coord2f{60, 40});
    Target(kFoe);
    Start(kFoe, kSkillA, 2);
    Instant(kFoe, kSkillB);
    const FrameId row = Row(kFoe);
    ASSERT_TRUE(row);
    EXPECT_EQ(FrameGetOpacity(row), 1.0f);
    const FrameId activation = FrameGetChild(row, GM_SK_MONITOR_ACTIVATION_FIRST);
    const FrameId instant = FrameGetChild(row, GM_SK_MONITOR_INSTANT_FIRST);
    ASSERT_TRUE(activation && instant);
    EXPECT_EQ(State(activation).skillId, kSkillA);
    EXPECT_EQ(State(activation).phase, CTL_SKILL_PROGRESS_FILLING);
    EXPECT_EQ(State(activation).seconds, 2.0f);
    EXPECT_EQ(State(instant).skillId, kSkillB);
    EXPECT_EQ(State(instant).phase, CTL_SKILL_PROGRESS_INSTANT);
    Tick();

    // Both take the row's size; the instant use sits half the shorter side right and down.
    struct Place {
        FrameId item;
        Coord2f at;
    };
    for (const Place& p : {Place{activation, {0, 0}}, Place{instant, {20, -20}}}) {
        Coord2f offset{}, size{};
        FrameGetPlacement(p.item, &offset, &size, nullptr, nullptr);
        EXPECT_EQ(offset.x, p.at.x);
        EXPECT_EQ(offset.y, p.at.y);
        EXPECT_EQ(size.x, 60);
        EXPECT_EQ(size.y, 40);
    }

    // The instant use holds 5 s, then fades out over 1 s; the 2 s activation holds 7 s.
    Run(4.9f);
    EXPECT_EQ(FrameGetOpacity(instant), 1.0f);
    Run(0.6f);
    EXPECT_GT(FrameGetOpacity(instant), 0.0f);
    EXPECT_LT(FrameGetOpacity(instant), 1.0f);
    Run(0.7f);
    EXPECT_FALSE(FrameIsValid(instant) && !FrameIsDestroying(instant));
    EXPECT_EQ(FrameGetOpacity(activation), 1.0f);

    // Completion tells the item; the next activation takes the next code.
    End(UI_MSG_AV_CHAR_SKILL_DONE, kFoe, kSkillA);
    EXPECT_EQ(State(activation).phase, CTL_SKILL_PROGRESS_DONE);
    Start(kFoe, kSkillB, 1);
    Start(kFoe, kSkillA, 1);  // a start over a running one moves on without touching it
    End(UI_MSG_AV_CHAR_SKILL_END, kFoe, kSkillA);
    const FrameId second = FrameGetChild(row, GM_SK_MONITOR_ACTIVATION_FIRST + 1);
    const FrameId third = FrameGetChild(row, GM_SK_MONITOR_ACTIVATION_FIRST + 2);
    ASSERT_TRUE(second && third);
    EXPECT_EQ(State(second).phase, CTL_SKILL_PROGRESS_FILLING);
    EXPECT_EQ(State(third).phase, CTL_SKILL_PROGRESS_STOPPED);
    Run(8);
    EXPECT_TRUE(Codes(row).empty());
}

TEST_F(GmSkMonitorTest, TargetChangeCrossFadesRowsInATenthOfASecondAndItemsKeepTheirTimers) {
    Target(kFoe);
    Start(kFoe, kSkillA, 1);
    Start(kOther, kSkillB, 1);
    ASSERT_TRUE(Row(kFoe) && Row(kOther));
    EXPECT_EQ(FrameGetOpacity(Row(kFoe)), 1.0f);
    EXPECT_EQ(FrameGetOpacity(Row(kOther)), 0.0f);

    Target(kOther);
    Tick(50);
    EXPECT_GT(FrameGetOpacity(Row(kFoe)), 0.0f);
    EXPECT_LT(FrameGetOpacity(Row(kFoe)), 1.0f);
    Tick(60);
    EXPECT_EQ(FrameGetOpacity(Row(kFoe)), 0.0f);
    EXPECT_EQ(FrameGetOpacity(Row(kOther)), 1.0f);

    // The hidden row's item still ages out: 1 s + 5 s, then a 1 s fade.
    Run(7.2f);
    EXPECT_TRUE(Codes(Row(kFoe)).empty());
    EXPECT_TRUE(Codes(Row(kOther)).empty());

    // No target: every row hidden; an agent's view going takes its row.
    Target(0);
    Tick(150);
    EXPECT_EQ(FrameGetOpacity(Row(kOther)), 0.0f);
    FrameBroadcast(UI_MSG_AV_CHAR_RELEASED, reinterpret_cast<void*>(uintptr_t{kOther}), nullptr);
    EXPECT_FALSE(Row(kOther));
    EXPECT_TRUE(Row(kFoe));
}

TEST_F(GmSkMonitorTest, UsesWithoutAgentOrSkillOrBeyondTheRowCodesAreIgnored) {
    struct Case {
        uint32_t agent, skill;
        bool instant;
    };
    for (const Case& c : {Case{0, kSkillA, false}, Case{0xFFFFFF, kSkillA, false}, Case{0xFFFFFFFF, kSkillA, true},
                          Case{kFoe, 0, false}, Case{kFoe, 0, true}}) {
        if (c.instant)
            Instant(c.agent, c.skill);
        else
            Start(c.agent, c.skill, 1);
    }
    EXPECT_TRUE(Codes(Monitor()).empty());

    // A time that is no time shows as an instant item and ages out like one.
    Start(kFoe, kSkillA, std::numeric_limits<float>::quiet_NaN());
    Start(kFoe, kSkillB, -3);
    const FrameId row = Row(kFoe);
    ASSERT_TRUE(row);
    EXPECT_EQ(State(FrameGetChild(row, GM_SK_MONITOR_ACTIVATION_FIRST)).phase, CTL_SKILL_PROGRESS_INSTANT);
    EXPECT_EQ(State(FrameGetChild(row, GM_SK_MONITOR_ACTIVATION_FIRST + 1)).phase, CTL_SKILL_PROGRESS_INSTANT);
    Run(6.2f);
    EXPECT_TRUE(Codes(row).empty());
}

TEST_F(GmSkMonitorTest, WarmupShowsOwnActivationsFromOneAndAHalfSeconds) {
    ASSERT_TRUE(Warmup());
    ASSERT_EQ(CharCliAgentGetControlled(), kGmSkMonitorOwn);
    Coord2f size{};
    FrameMeasure(&size, Warmup(), Coord2f{1000, 500});
    EXPECT_EQ(size.x, 1000);
    EXPECT_EQ(size.y, 80);

    Start(kGmSkMonitorOwn, kSkillA, 1.4f);
    Start(kFoe, kSkillA, 3);
    EXPECT_TRUE(Codes(Warmup()).empty());
    Start(kGmSkMonitorOwn, kSkillA, 1.5f);
    ASSERT_EQ(Codes(Warmup()), (std::vector<int32_t>{GM_SK_WARMUP_ITEM_FIRST + 1}));
    const FrameId first = FrameGetChild(Warmup(), GM_SK_WARMUP_ITEM_FIRST + 1);
    EXPECT_EQ(State(first).seconds, 1.5f);
    EXPECT_FALSE(FrameGetChild(first, CTL_SKILL_PROGRESS_CHILD_ICON));  // the strip shows bars only

    // Done fades out over 1 s, stopped over 2 s.
    End(UI_MSG_AV_CHAR_SKILL_DONE, kGmSkMonitorOwn, kSkillA);
    EXPECT_EQ(State(first).phase, CTL_SKILL_PROGRESS_DONE);
    Start(kGmSkMonitorOwn, kSkillB, 2);
    const FrameId second = FrameGetChild(Warmup(), GM_SK_WARMUP_ITEM_FIRST + 3);
    ASSERT_TRUE(second);
    Run(1);  // the second one's fade-in
    End(UI_MSG_AV_CHAR_SKILL_END, kGmSkMonitorOwn, kSkillB);
    EXPECT_EQ(State(second).phase, CTL_SKILL_PROGRESS_STOPPED);
    Run(1.1f);
    EXPECT_EQ(Codes(Warmup()), (std::vector<int32_t>{GM_SK_WARMUP_ITEM_FIRST + 3}));
    Run(1);
    EXPECT_TRUE(Codes(Warmup()).empty());
}

// An own activation that the server neither ends nor completes: once its bar has filled the
// item fades out over a second and goes.
TEST_F(GmSkMonitorTest, AWarmupItemWhoseBarFillsFadesOutOverASecond) {
    ASSERT_TRUE(Warmup());
    Start(kGmSkMonitorOwn, kSkillA, 1.5f);
    const FrameId item = FrameGetChild(Warmup(), GM_SK_WARMUP_ITEM_FIRST + 1);
    ASSERT_TRUE(item);
    Run(1.4f);
    EXPECT_EQ(FrameGetOpacity(item), 1.0f);
    Run(0.4f);  // filled at 1.5 s
    EXPECT_LT(FrameGetOpacity(item), 1.0f);
    EXPECT_EQ(Codes(Warmup()), (std::vector<int32_t>{GM_SK_WARMUP_ITEM_FIRST + 1}));
    Run(1.1f);
    EXPECT_TRUE(Codes(Warmup()).empty());
}

TEST(GmSkWarmupRulesTest, StripHeightIsEightPercentOfTheWidthWithinTheOfferAndAtLeastTwenty) {
    struct Case {
        float w, h, height;
    };
    for (const Case& c : {Case{1000, 500, 80}, Case{1000, 50, 50}, Case{100, 500, 20}, Case{1000, 10, 20}}) {
        const Coord2f size = GmSkWarmupMeasure(c.w, c.h);
        EXPECT_EQ(size.x, c.w);
        EXPECT_EQ(size.y, c.height) << c.w << " x " << c.h;
    }
    struct Code {
        int32_t code, next;
    };
    for (const Code& c : {Code{GM_SK_WARMUP_ITEM_FIRST, GM_SK_WARMUP_ITEM_FIRST + 1},
                          Code{GM_SK_WARMUP_ITEM_TERM - 1, GM_SK_WARMUP_ITEM_FIRST}})
        EXPECT_EQ(GmSkMonitorNextCode(c.code, GM_SK_WARMUP_ITEM_FIRST, GM_SK_WARMUP_ITEM_TERM), c.next);
}

}  // namespace GmSkMonitorTest_cpp

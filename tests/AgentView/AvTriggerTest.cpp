// Timed triggers on the agent-view clock and the action and effect pools.
#include "AgentView/AvTrigger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "AgentView/AvTestWorld.h"
namespace AvTest {
namespace AvTriggerTest_cpp {
namespace {

using IAgentView::ActionChar;
using IAgentView::CTrigger;

// One callback run. The defaulted comparison is exact even for the double, so the expected clocks
// must be sums that floating point holds exactly.
struct Fired {
    uintptr_t data;
    double clock;
    bool operator==(const Fired&) const = default;
};
std::vector<Fired> s_fired;

// Takes the clock inside the callback, so a test sees the time of the update that fired the
// trigger and not the time it was scheduled for.
void Record(CTrigger* trigger) {
    s_fired.push_back({trigger->data, AvTriggerGetClock()});
}

void CancelSelf(CTrigger* trigger) {
    // Recorded first, because Record still reads the trigger that the next call cancels.
    Record(trigger);
    AvTriggerCancel(trigger);
}

// Schedules a follow-up with delay 0 and cancels a pending trigger named by value.
void ChainAndCancel(CTrigger* trigger) {
    Record(trigger);
    // Created while an update is firing triggers; the new one is already due, so the same update
    // has to pick it up.
    AvTriggerCreate(0, 0.0f, trigger->data + 1, 0, Record);
    if (trigger->value)
        AvTriggerCancel(reinterpret_cast<CTrigger*>(trigger->value));
}

class AvTriggerTest : public AvTestWorld {
protected:
    void SetUp() override {
        AvTestWorld::SetUp();
        // The record is a global that outlives each test.
        s_fired.clear();
    }
};

TEST_F(AvTriggerTest, DueTriggersFireAtTheFirstUpdateReachingTheirTime) {
    AvTriggerCreate(0, 0.0f, 1, 0, Record);
    AvTriggerCreate(0, 0.5f, 2, 0, Record);
    AvTriggerCreate(0, 0.5f, 3, 0, Record);
    AvTriggerCreate(0, 0.25f, 4, 0, Record);
    EXPECT_TRUE(s_fired.empty()) << "nothing fires at creation";
    // Steps of 0.125 are exact in binary, so the clock reads exactly 0.25 and 0.5 when compared
    // below.
    AvTriggerUpdate(0.125f);
    EXPECT_EQ(s_fired, (std::vector<Fired>{{1, 0.125}}));
    AvTriggerUpdate(0.125f);
    AvTriggerUpdate(0.125f);
    EXPECT_EQ(s_fired.size(), 2u);
    EXPECT_EQ(s_fired[1], (Fired{4, 0.25}));
    AvTriggerUpdate(0.125f);
    ASSERT_EQ(s_fired.size(), 4u);
    // Both triggers due at 0.5 must have fired, but their order relative to each other is left
    // open.
    EXPECT_EQ(s_fired[2].clock, 0.5);
    EXPECT_EQ(s_fired[3].clock, 0.5);
    EXPECT_EQ(AvTriggerGetLive(), 0u);
}

TEST_F(AvTriggerTest, TheQueueKeepsTimeOrderThroughCancelsAndHandlerChanges) {
    // Each trigger's data is its index here, so the expected order below reads as indices into
    // this array.
    const float delays[] = {3.5f, 1, 2, 1.5f, 5, 0.5f, 4, 2.5f, 0.75f, 6};
    std::vector<CTrigger*> triggers;
    for (size_t i = 0; i < std::size(delays); ++i)
        triggers.push_back(AvTriggerCreate(0, delays[i], i, 0, Record));
    AvTriggerCancel(triggers[2]);
    AvTriggerCancel(triggers[5]);
    // The one at 2.5 schedules a follow-up (fired in the same update) and cancels the one at 4.
    triggers[7]->callback = ChainAndCancel;
    // The pointer travels as an integer; zero would mean nothing to cancel.
    triggers[7]->value = reinterpret_cast<uintptr_t>(triggers[6]);
    EXPECT_EQ(AvTriggerGetQueued(), 8u);
    for (int i = 0; i < 8; ++i)
        AvTriggerUpdate(1.0f);
    std::vector<uintptr_t> order;
    for (const Fired& f : s_fired)
        order.push_back(f.data);
    // By time: 0.75 (8), 1 (1), 1.5 (3), 2.5 (7), then the follow-up, whose data is 7 + 1 = 8,
    // then 3.5 (0), 5 (4) and 6 (9). Indices 2, 5 and 6 were cancelled.
    EXPECT_EQ(order, (std::vector<uintptr_t>{8, 1, 3, 7, 8, 0, 4, 9}));
    EXPECT_EQ(AvTriggerGetLive(), 0u);
}

TEST_F(AvTriggerTest, CancellingInsideItsOwnCallbackFreesItOnce) {
    AvTriggerCreate(0, 0.0f, 7, 0, CancelSelf);
    AvTriggerUpdate(0.1f);
    // 0.1f widened to double differs from 0.1, so the expected clock has to be written as the
    // float.
    EXPECT_EQ(s_fired, (std::vector<Fired>{{7, 0.1f}}));
    EXPECT_EQ(AvTriggerGetLive(), 0u);
    // Fired at once, whatever its time.
    AvTriggerFire(AvTriggerCreate(0, 100.0f, 8, 0, CancelSelf));
    EXPECT_EQ(s_fired.size(), 2u);
    EXPECT_EQ(AvTriggerGetLive(), 0u);
}

TEST_F(AvTriggerTest, ViewTriggersReachTheirViewOrVanishWithIt) {
    AddView(3, 0, 0);
    CFakeAgentView* gone = AddView(4, 0, 0);
    AvTriggerCreateForView(IAgentView::TRIGGER_TYPE_SEQUENCE_CHANGE, 0.2f, 11, 12, 3);
    AvTriggerCreateForView(5, 0.2f, 13, 14, 4);
    // Removed before the trigger is due: the update must deliver nothing for agent 4 and still
    // leave no live trigger.
    ManagerRemove(gone);
    AvTriggerUpdate(0.5f);
    EXPECT_EQ(FakeAgentViewEvents(),
              (std::vector<FakeAgentViewEvent>{{3, IAgentView::TRIGGER_TYPE_SEQUENCE_CHANGE, 11, 12}}));
    EXPECT_EQ(AvTriggerGetLive(), 0u);
}

TEST_F(AvTriggerTest, RecordsComeBackToTheirPoolsUnlinked) {
    ActionChar* a = AvActionAlloc();
    ActionChar* b = AvActionAlloc();
    ActionChar* sub = AvActionAlloc();
    a->subEntries.LinkTail(sub);
    CTrigger* trigger = AvTriggerCreate(0, 1.0f, 0, 0, nullptr);
    trigger->actions.LinkTail(a);
    trigger->actions.LinkTail(b);
    // A fired trigger lets go of its actions without freeing them.
    AvTriggerFire(trigger);
    EXPECT_FALSE(a->triggerLink.IsLinked());
    // a, b and sub all still count as allocated, so the test has to free each of them itself.
    EXPECT_EQ(AvActionGetLive(), 3u);
    // Freeing an action with sub-entries unlinks them first.
    AvActionFree(a);
    EXPECT_FALSE(sub->subLink.IsLinked());
    AvActionFree(sub);
    ActionChar* again = AvActionAlloc();
    // Either freed record will do, so the pool's order of reuse is not fixed here.
    EXPECT_TRUE(again == a || again == sub) << "a freed record is reused";
    EXPECT_FALSE(again->queueLink.IsLinked());
    EXPECT_EQ(again->subEntries.Head(), nullptr);
    AvActionFree(again);
    AvActionFree(b);
    IAgentView::EffectChar* effect = AvEffectAlloc();
    EXPECT_EQ(AvEffectGetLive(), 1u);
    AvEffectFree(effect);
    EXPECT_EQ(AvActionGetLive(), 0u);
    EXPECT_EQ(AvEffectGetLive(), 0u);
}

}  // namespace
}  // namespace AvTriggerTest_cpp
}  // namespace AvTest

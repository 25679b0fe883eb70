// Timer queues: order by signed difference then key, clock moves, the repetition limit
// and the insert checks.
#include "Engine/Agent/AgTimer.h"

#include "AgTestWorld.h"
#include "Support/Fatal.h"

#include <memory>
#include <vector>

namespace AgTimerTest_cpp {

namespace {

// Keys in the order their nodes ran, shared by all tests here. AgTimerTest clears it in SetUp; a
// test on another fixture must clear it itself.
std::vector<uint32_t> s_ran;

// Runs once and leaves its queue, or (stuck) stays at the same time.
class CTestNode final : public CAgTimerNode {
public:
    explicit CTestNode(uint32_t key, bool stuck = false) : m_stuck(stuck) { m_key = key; }
    // The queue does not unlink a node it runs. A node that neither leaves nor moves its target is
    // due again at once, which is what a stuck node does.
    void OnTimer() override {
        s_ran.push_back(m_key);
        if (!m_stuck)
            m_queue->Remove(m_heapIndex);
    }
    bool m_stuck;
};

class AgTimerTest : public ::testing::Test {
protected:
    void SetUp() override { s_ran.clear(); }
    // The target is set before the insertion because the node's place in the heap depends on it.
    void At(CTestNode* node, uint32_t target) {
        node->m_targetMs = target;
        m_queue.Insert(node);
    }
    CAgTimerQueue m_queue;
};

TEST_F(AgTimerTest, EqualTargetsRunInAscendingKeyOrder) {
    m_queue.SetTime(0xFFFFFFF0);
    CTestNode a(9), b(3), c(5), d(1), e(4);
    for (CTestNode* node : {&a, &b, &c, &d})
        At(node, 0xFFFFFFF0 + 20);  // past the wrap
    At(&e, 0xFFFFFFF0 + 19);
    // Advance returns the milliseconds to the next target, or -1 once the queue is empty. The four
    // others are due at 4, past the wrap, and the clock now stands at 3.
    EXPECT_EQ(m_queue.Advance(19), 1);
    EXPECT_EQ(s_ran, (std::vector<uint32_t>{4}));
    EXPECT_EQ(m_queue.Advance(1), -1);
    EXPECT_EQ(s_ran, (std::vector<uint32_t>{4, 1, 3, 5, 9}));
}

TEST_F(AgTimerTest, OrderHoldsUpToHalfTheClockAheadAcrossTheWrap) {
    const uint32_t start = 0xFFFFF000;
    m_queue.SetTime(start);
    CTestNode far(1), nearWrap(2), afterWrap(3);
    // The largest distance that is still positive as a signed number; one more would count as
    // past. An unsigned comparison would wrongly run afterWrap, at 0xF000, before nearWrap, at
    // 0xFFFFF00A.
    At(&far, start + 0x7FFFFFFF);
    At(&afterWrap, start + 0x10000);
    At(&nearWrap, start + 10);
    EXPECT_EQ(m_queue.Advance(5), 5);
    EXPECT_EQ(m_queue.Advance(0x7FFFFFFF - 5), -1);
    EXPECT_EQ(s_ran, (std::vector<uint32_t>{2, 3, 1}));
    EXPECT_EQ(m_queue.GetTime(), start + 0x7FFFFFFF);
}

TEST_F(AgTimerTest, SetTimeMovesEveryQueuedTarget) {
    m_queue.SetTime(1000);
    CTestNode node(1);
    At(&node, 1200);
    m_queue.SetTime(5000);
    // The node keeps its remaining 200 ms on the new clock.
    EXPECT_EQ(node.GetTargetMs(), 5200u);
    EXPECT_EQ(m_queue.Advance(199), 1);
    EXPECT_TRUE(s_ran.empty());
    // A target the move carries onto 0 (no time) lands on 1, still in key order.
    CTestNode early(0);
    At(&early, 5200);
    m_queue.SetTime(static_cast<uint32_t>(-1));  // the clock was 5199
    EXPECT_EQ(node.GetTargetMs(), 1u);
    EXPECT_EQ(early.GetTargetMs(), 1u);
    // From 0xFFFFFFFF two steps reach 1, where both nodes are due and key 0 goes first.
    m_queue.Advance(2);
    EXPECT_EQ(s_ran, (std::vector<uint32_t>{0, 1}));
}

TEST_F(AgTimerTest, RemovingAndResortingKeepTheHeapOrdered) {
    std::vector<std::unique_ptr<CTestNode>> nodes;
    for (uint32_t k = 0; k < 200; ++k) {
        nodes.push_back(std::make_unique<CTestNode>(k));
        // The multiplier scatters the targets over 1 to 1000 without repeats, as 7919 shares no
        // factor with 1000.
        At(nodes.back().get(), (k * 7919) % 1000 + 1);
    }
    for (uint32_t k = 0; k < 200; k += 3)
        m_queue.Remove(nodes[k]->m_heapIndex);
    for (uint32_t k = 1; k < 200; k += 3) {
        // Mirroring keeps targets within 1 to 1000 but can make them equal to untouched ones, so
        // the key order matters below. Resort must follow each change before the heap is used
        // again.
        nodes[k]->m_targetMs = 1001 - nodes[k]->m_targetMs;
        m_queue.Resort(nodes[k].get());
    }
    m_queue.Advance(2000);
    // Keys 0, 3, up to 198 were removed, 67 nodes in all.
    ASSERT_EQ(s_ran.size(), 200u - 67u);
    for (size_t i = 1; i < s_ran.size(); ++i) {
        const CTestNode& a = *nodes[s_ran[i - 1]];
        const CTestNode& b = *nodes[s_ran[i]];
        EXPECT_TRUE(a.m_targetMs < b.m_targetMs || (a.m_targetMs == b.m_targetMs && a.m_key < b.m_key)) << i;
    }
}

TEST_F(AgTimerTest, ANodeThatStaysAtTheSameInstantEndsInTheRepetitionLimit) {
    m_queue.SetTime(100);
    CTestNode stuck(1, true);
    At(&stuck, 100);
    EXPECT_FATAL(m_queue.Advance(0), "repsAtTime < 0x1000");
    // The check fails before the 0x1000th run, so OnTimer was called 0xFFF times.
    EXPECT_EQ(s_ran.size(), 0xFFFu);
    m_queue.Remove(stuck.m_heapIndex);
    EXPECT_EQ(m_queue.Advance(5), -1);
}

TEST_F(AgTimerTest, DeletingAQueuedNodeUnlinksItAndAQueueLeavesItsNodesUnlinked) {
    auto* queue = new CAgTimerQueue;
    // Declared outside the inner block so that it outlives the queue, while the other node is
    // destroyed still queued.
    CTestNode kept(2);
    {
        CTestNode gone(1);
        gone.m_targetMs = 10;
        queue->Insert(&gone);
        kept.m_targetMs = 20;
        queue->Insert(&kept);
    }
    EXPECT_EQ(queue->Count(), 1u);
    EXPECT_EQ(queue->Top(), &kept);
    delete queue;
    EXPECT_FALSE(kept.IsLinked());
}

using AgTimerSetTest = AgTestWorld;

TEST_F(AgTimerSetTest, OtherModulesTimersJoinTheirWorldsQueueAndNeverInThePast) {
    CTestNode sync(1), async(2), late(3);
    s_ran.clear();
    AgTimerSet(&sync, START_TIME + 30);
    AgTimerSetAsync(&async, START_TIME + 40);
    EXPECT_EQ(sync.m_queue, &Queue(WORLD_SYNC));
    EXPECT_EQ(async.m_queue, &Queue(WORLD_ASYNC));
    AgTimerSet(&async, START_TIME + 10);  // a queued node stays in its own queue
    EXPECT_EQ(async.m_queue, &Queue(WORLD_ASYNC));
    // The second call moved async from 40 to 10 ms, so it runs now. Only the predicted clock
    // advances, leaving sync waiting at 30.
    AgentUpdate(10);
    EXPECT_EQ(s_ran, (std::vector<uint32_t>{2}));
    EXPECT_EQ(AgentGetTime(), START_TIME);
    EXPECT_FATAL(AgTimerSet(&late, START_TIME - 1), "(int)(timer->GetTargetMs() - m_time) >= 0");
    AgTimerQueueRemove(&Queue(WORLD_SYNC), sync.m_heapIndex);
    EXPECT_FALSE(sync.IsLinked());
}

}  // namespace

}  // namespace AgTimerTest_cpp

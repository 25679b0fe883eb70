// The terrain's keyed task queues: the order tasks run in, popping, removing a chunk's tasks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Map/Terrain/TrnTask.h"
#include "Support/Fatal.h"

namespace TrnTaskTest_cpp {

namespace {

struct Queued {
    uint32_t type, key, x;
};

class TrnTaskTest : public ::testing::Test {
protected:
    void SetUp() override { TrnTaskMgrCreate(&m_mgr); }
    void TearDown() override { TrnTaskMgrDestroy(&m_mgr); }

    void Add(const std::vector<Queued>& tasks) {
        for (const Queued& t : tasks)
            if (t.type == TASK_DECIMATE)
                TrnTaskAddDecimate(&m_mgr, t.type, t.key);
            else
                TrnTaskAdd(&m_mgr, t.type, t.key, {t.x, 0});
    }
    // Pops every task as the update would, noting "type/key" of each.
    std::vector<std::string> RunAll() {
        std::vector<std::string> order;
        while (m_mgr.taskCount) {
            uint32_t key = TrnTaskNextKey(&m_mgr);
            uint32_t queue = m_mgr.m_activeTask;
            EXPECT_LT(queue, TASKS);
            if (queue >= TASKS)
                break;
            EXPECT_EQ(TrnTaskHead(&m_mgr, queue)->key, key);
            order.push_back(std::to_string(queue) + "/" + std::to_string(key));
            TrnTaskPop(&m_mgr, queue);
        }
        return order;
    }

    CTrnTaskMgr m_mgr;
};

TEST_F(TrnTaskTest, AnEmptyManagerReportsKeyZeroAndKeepsItsActiveQueue) {
    EXPECT_EQ(TrnTaskNextKey(&m_mgr), 0u);
    EXPECT_EQ(m_mgr.m_activeTask, TASK_NONE);
    m_mgr.m_activeTask = TASK_LIGHT;
    TrnTaskPickNext(&m_mgr);
    EXPECT_EQ(m_mgr.currentKey, 0u);
    EXPECT_EQ(m_mgr.m_activeTask, TASK_LIGHT);
    m_mgr.m_activeTask = TASK_NONE;
}

TEST_F(TrnTaskTest, TasksRunByKeyThenQueueThenArrival) {
    const struct {
        std::vector<Queued> tasks;
        std::vector<std::string> order;
    } cases[] = {
        {{{TASK_TEXTURE, 7, 0}, {TASK_BUILD, 7, 0}, {TASK_LIGHT, 6, 0}}, {"3/6", "0/7", "4/7"}},
        {{{TASK_BUILD, 3, 1}, {TASK_BUILD, 3, 3}, {TASK_TEXTURE, 3, 1}, {TASK_BUILD, 4, 2}},
         {"0/3", "0/3", "4/3", "0/4"}},
        {{{TASK_DECIMATE, 2, 0}, {TASK_PREDECIMATE, 2, 5}, {TASK_DECIMATE, 2, 0}, {TASK_BUILD, 1, 5}},
         {"0/1", "1/2", "2/2", "2/2"}},
    };
    for (const auto& c : cases) {
        Add(c.tasks);
        EXPECT_EQ(RunAll(), c.order);
        EXPECT_EQ(m_mgr.currentKey, 0u);
        EXPECT_EQ(m_mgr.m_activeTask, TASK_NONE);
    }
}

// A task queued with the running key below the active queue waits for the pass over the later
// queues to end.
TEST_F(TrnTaskTest, ALateTaskOfTheRunningKeyRunsAfterTheLaterQueues) {
    Add({{TASK_LIGHT, 2, 0}, {TASK_TEXTURE, 2, 0}});
    EXPECT_EQ(TrnTaskNextKey(&m_mgr), 2u);
    EXPECT_EQ(m_mgr.m_activeTask, TASK_LIGHT);
    Add({{TASK_BUILD, 2, 9}});
    std::vector<std::string> order = RunAll();
    EXPECT_EQ(order, (std::vector<std::string>{"3/2", "4/2", "0/2"}));
}

TEST_F(TrnTaskTest, RemovingAChunkAtTheActiveHeadMovesOnAsAPop) {
    Add({{TASK_BUILD, 1, 4}, {TASK_BUILD, 1, 5}, {TASK_BUILD, 1, 4}, {TASK_LIGHT, 1, 4}, {TASK_BUILD, 2, 6}});
    EXPECT_EQ(TrnTaskNextKey(&m_mgr), 1u);
    ASSERT_EQ(m_mgr.m_activeTask, TASK_BUILD);
    TrnTaskRemoveChunk(&m_mgr, TASK_BUILD, {4, 0});
    EXPECT_EQ(m_mgr.taskCount, 3u);
    EXPECT_EQ(m_mgr.queues[TASK_BUILD].count, 2u);
    EXPECT_EQ(m_mgr.m_activeTask, TASK_BUILD);  // chunk 5's task of key 1 is next
    TrnTaskRemoveChunk(&m_mgr, TASK_BUILD, {5, 0});
    // No build task of key 1 is left: the light task of key 1 runs next, as after a pop.
    EXPECT_EQ(m_mgr.m_activeTask, TASK_LIGHT);
    EXPECT_EQ(m_mgr.currentKey, 1u);
    EXPECT_EQ(m_mgr.queues[TASK_BUILD].headKey, 2u);
    EXPECT_EQ(RunAll(), (std::vector<std::string>{"3/1", "0/2"}));
}

TEST_F(TrnTaskTest, WrongTypesAreFatal) {
    EXPECT_FATAL(TrnTaskAdd(&m_mgr, TASK_DECIMATE, 1, {0, 0}), "No valid case for switch variable 'taskType'");
    EXPECT_FATAL(TrnTaskAddDecimate(&m_mgr, TASK_BUILD, 1), "taskType == TASK_DECIMATE");
    EXPECT_EQ(m_mgr.taskCount, 0u);
}

// Records go back to their pools and are reused; destroying a full manager frees everything.
TEST_F(TrnTaskTest, RecordsAreReusedAndFieldsStartAtZero) {
    Add({{TASK_TEXTURE, 1, 3}});
    auto* texture = reinterpret_cast<ITerrain::TextureTask*>(TrnTaskHead(&m_mgr, TASK_TEXTURE));
    texture->phase = 4;
    texture->step = 9;
    TrnTaskNextKey(&m_mgr);
    TrnTaskPop(&m_mgr, TASK_TEXTURE);
    Add({{TASK_TEXTURE, 2, 8}});
    auto* again = reinterpret_cast<ITerrain::TextureTask*>(TrnTaskHead(&m_mgr, TASK_TEXTURE));
    EXPECT_EQ(again, texture);
    EXPECT_EQ(again->phase, 0u);
    EXPECT_EQ(again->step, 0u);
    EXPECT_EQ(again->coord.x, 8u);
    Add({{TASK_BUILD, 1, 1}, {TASK_DECIMATE, 1, 0}});
}

}  // namespace

}  // namespace TrnTaskTest_cpp

#include "Base/Rtl/PriQ.h"

#include "Support/Fatal.h"

#include <memory>
#include <vector>

namespace PriQTest_cpp {

namespace {

// The priority record sits behind other data, as in most owners.
struct Job {
    uint64_t id = 0;
    CPriQNode pri;
};

uint32_t JobOffset() {
    Job job;
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&job.pri) - reinterpret_cast<uintptr_t>(&job));
}

using JobQueue = TPriQ<Job>;

// Heap order and every node's back link.
void ExpectValidHeap(const JobQueue& q) {
    for (uint32_t i = 0; i < q.Count(); ++i) {
        const Job* job = q.At(i);
        EXPECT_EQ(job->pri.m_queue, &q);
        EXPECT_EQ(job->pri.m_index, i);
        if (i) {
            EXPECT_GE(static_cast<int32_t>(job->pri.m_priority - q.At((i - 1) / 2)->pri.m_priority), 0) << i;
        }
    }
}

std::vector<uint64_t> DrainIds(JobQueue& q) {
    std::vector<uint64_t> ids;
    while (Job* job = q.Dequeue()) {
        EXPECT_FALSE(job->pri.IsLinked());
        ids.push_back(job->id);
        ExpectValidHeap(q);
    }
    return ids;
}

struct Jobs {
    std::vector<std::unique_ptr<Job>> jobs;
    Job* Make(uint64_t id, uint32_t priority) {
        jobs.push_back(std::make_unique<Job>());
        jobs.back()->id = id;
        jobs.back()->pri.m_priority = priority;
        return jobs.back().get();
    }
};

}  // namespace

TEST(PriQ, DequeuesEarliestFirstAcrossTheClockWrap) {
    Jobs jobs;
    JobQueue q(JobOffset());
    // Ids give the expected order; due times straddle the 32-bit wrap.
    const uint32_t due[] = {0xFFFFFF00, 0x00000010, 0xFFFFFFF0, 0x00000200, 0x00000011, 0xFFFFFF80, 0x00000100};
    const uint64_t order[] = {1, 6, 3, 2, 5, 7, 4};
    for (int i = 0; i < 7; ++i) {
        q.Add(jobs.Make(i + 1, due[i]));
        ExpectValidHeap(q);
    }
    std::vector<uint64_t> expected(order, order + 7);
    EXPECT_EQ(DrainIds(q), expected);

    // The difference, not the value, decides.
    q.Add(jobs.Make(10, 0x7FFFFFF0));
    q.Add(jobs.Make(11, 0x80000010));
    EXPECT_EQ(q.Top()->id, 10u);
    q.Clear();
}

TEST(PriQ, EqualPrioritiesDoNotPassOnTheWayUp) {
    Jobs jobs;
    JobQueue q(JobOffset());
    q.Add(jobs.Make(1, 50));
    q.Add(jobs.Make(2, 50));
    q.Add(jobs.Make(3, 50));
    EXPECT_EQ(q.At(0)->id, 1u);
    EXPECT_EQ(q.At(1)->id, 2u);
    EXPECT_EQ(q.At(2)->id, 3u);
    // On the way down an element goes below an equal child: removing the top
    // brings up its equal child rather than the equal last element.
    q.Remove(q.At(0));
    EXPECT_EQ(q.At(0)->id, 2u);
    EXPECT_EQ(q.At(1)->id, 3u);
    q.Add(jobs.Make(4, 49));
    EXPECT_EQ(q.Top()->id, 4u);
    q.Clear();
}

TEST(PriQ, RemoveAtAnyIndexKeepsTheHeap) {
    const uint32_t due[] = {10, 20, 30, 40, 50, 60, 70, 25, 35};
    for (uint32_t remove = 0; remove < 9; ++remove) {
        Jobs jobs;
        JobQueue q(JobOffset());
        for (uint32_t i = 0; i < 9; ++i)
            q.Add(jobs.Make(due[i], due[i]));
        Job* target = q.At(remove);
        EXPECT_EQ(q.Remove(target), target);
        EXPECT_FALSE(target->pri.IsLinked());
        ExpectValidHeap(q);
        std::vector<uint64_t> ids = DrainIds(q);
        EXPECT_EQ(ids.size(), 8u);
        for (size_t i = 1; i < ids.size(); ++i)
            EXPECT_LT(ids[i - 1], ids[i]);
        for (uint64_t id : ids)
            EXPECT_NE(id, target->id);
    }
}

TEST(PriQ, UpdateMovesQueuedNodesAndSetsOthers) {
    Jobs jobs;
    JobQueue q(JobOffset());
    Job* a = jobs.Make(1, 100);
    Job* b = jobs.Make(2, 200);
    Job* c = jobs.Make(3, 300);
    q.Add(a);
    q.Add(b);
    q.Add(c);
    q.Update(c, 50);
    EXPECT_EQ(q.Top(), c);
    q.Update(c, 250);
    EXPECT_EQ(q.Top(), a);
    ExpectValidHeap(q);
    q.Update(a, 100);  // unchanged: stays where it is
    EXPECT_EQ(q.Top(), a);

    Job* idle = jobs.Make(4, 10);
    q.Update(idle, 500);
    EXPECT_FALSE(idle->pri.IsLinked());
    EXPECT_EQ(idle->pri.m_priority, 500u);
    EXPECT_EQ(DrainIds(q), (std::vector<uint64_t>{1, 2, 3}));
}

TEST(PriQ, ClearAndDestructionUnlinkNodes) {
    Jobs jobs;
    JobQueue q(JobOffset());
    Job* nodes[4];
    for (uint32_t i = 0; i < 4; ++i)
        q.Add(nodes[i] = jobs.Make(i, 40 - i));
    jobs.jobs[0].reset();  // a node that dies while queued leaves the queue
    EXPECT_EQ(q.Count(), 3u);
    ExpectValidHeap(q);
    q.Clear();
    EXPECT_EQ(q.Count(), 0u);
    EXPECT_EQ(q.Top(), nullptr);
    for (uint32_t i = 1; i < 4; ++i)
        EXPECT_FALSE(nodes[i]->pri.IsLinked());
    q.Add(nodes[2]);  // usable again
    EXPECT_EQ(q.Top(), nodes[2]);
    q.Clear();
}

TEST(PriQ, AddingAQueuedNodeIsFatal) {
    Jobs jobs;
    JobQueue q(JobOffset());
    JobQueue other(JobOffset());
    Job* job = jobs.Make(1, 1);
    q.Add(job);
    EXPECT_FATAL(q.Add(job), "!priority->IsLinked()");
    EXPECT_FATAL(other.Add(job), "!priority->IsLinked()");
    EXPECT_FATAL(q.At(1), "index < m_count");
    // Removing a node that this queue does not hold must not take the top node out.
    Job* idle = jobs.Make(3, 3);
    EXPECT_FATAL(q.Remove(idle), "priority->m_queue == this");
    EXPECT_FATAL(other.Remove(job), "priority->m_queue == this");
    EXPECT_EQ(q.Top(), job);
    EXPECT_EQ(q.Count(), 1u);
    JobQueue unset;
    EXPECT_FATAL(unset.Add(jobs.Make(2, 2)), "m_priorityOffset != LINK_OFFSET_UNINIT");
    q.Clear();
}

}  // namespace PriQTest_cpp

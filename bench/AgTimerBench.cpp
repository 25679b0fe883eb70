// The agent timer queue against std::priority_queue and boost::heap::d_ary_heap (binary,
// mutable) at 1k and 10k queued timers, all ordered by the signed difference of 32-bit
// targets then by key. Two jobs: "pop" takes the earliest timer and queues it again later
// (what every timer step does), "reschedule" moves a random queued timer to a new target
// (what an agent does when its events change). std::priority_queue cannot move an entry:
// it queues a new one and skips the stale ones as they reach the top, as timer wheels
// built on it do; that is other work, so its reschedule figure stands apart, and Boost's
// mutable heap, which moves the entry as ours does, is the reference.
#include <benchmark/benchmark.h>

#include <boost/heap/d_ary_heap.hpp>

#include <cstdint>
#include <memory>
#include <queue>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "Engine/Agent/AgTimer.h"

namespace {

constexpr uint32_t START = 0xFFFF0000;  // the clock crosses the wrap during the runs
constexpr uint32_t OPS = 4096;

// Later targets, spread over about a second.
uint32_t NextDelay(uint32_t* seed) {
    *seed = *seed * 1664525u + 1013904223u;
    return 1 + (*seed >> 22);
}

bool Earlier(uint32_t aTarget, uint32_t aKey, uint32_t bTarget, uint32_t bKey) {
    int32_t diff = static_cast<int32_t>(aTarget - bTarget);
    return diff < 0 || (diff == 0 && aKey < bKey);
}

class CBenchNode final : public CAgTimerNode {
public:
    void OnTimer() override {}
};

struct Entry {
    uint32_t target;
    uint32_t key;
};
// The heaps keep the largest on top: "less" is "later".
struct Later {
    bool operator()(const Entry& a, const Entry& b) const { return Earlier(b.target, b.key, a.target, a.key); }
};
using BoostHeap = boost::heap::d_ary_heap<Entry, boost::heap::arity<2>, boost::heap::mutable_<true>,
                                          boost::heap::compare<Later>>;

// The three pop the same keys in the same order.
void CheckSameOrder() {
    constexpr uint32_t n = 1000;
    CAgTimerQueue ours;
    ours.SetTime(START);
    std::vector<std::unique_ptr<CBenchNode>> nodes(n);
    std::priority_queue<Entry, std::vector<Entry>, Later> std;
    BoostHeap boost;
    uint32_t seed = 7;
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t target = START + NextDelay(&seed) % 200;  // many equal targets
        nodes[k] = std::make_unique<CBenchNode>();
        nodes[k]->m_key = k;
        nodes[k]->m_targetMs = target;
        ours.Insert(nodes[k].get());
        std.push({target, k});
        boost.push({target, k});
    }
    bool same = true;
    for (uint32_t i = 0; i < n; ++i) {
        CAgTimerNode* top = ours.Top();
        same = same && top->m_key == std.top().key && top->m_key == boost.top().key;
        ours.Remove(top->m_heapIndex);
        std.pop();
        boost.pop();
    }
    BenchCheck(same && !ours.Count(), "the timer queue pops in the references' order");
}

// ---- pop: take the earliest and queue it again later ------------------------------------

void OursPop(benchmark::State& state, uint32_t n) {
    BenchCheckOnce(CheckSameOrder);
    CAgTimerQueue queue;
    queue.SetTime(START);
    std::vector<std::unique_ptr<CBenchNode>> nodes(n);
    uint32_t seed = 1;
    for (uint32_t k = 0; k < n; ++k) {
        nodes[k] = std::make_unique<CBenchNode>();
        nodes[k]->m_key = k;
        nodes[k]->m_targetMs = START + NextDelay(&seed);
        queue.Insert(nodes[k].get());
    }
    uint64_t keys = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < OPS; ++i) {
            CAgTimerNode* top = queue.Top();
            keys += top->m_key;
            top->m_targetMs += NextDelay(&seed);
            queue.Resort(top);
        }
    }
    benchmark::DoNotOptimize(keys);
    state.SetItemsProcessed(state.iterations() * OPS);
}

void StdPop(benchmark::State& state, uint32_t n) {
    std::priority_queue<Entry, std::vector<Entry>, Later> queue;
    uint32_t seed = 1;
    for (uint32_t k = 0; k < n; ++k)
        queue.push({START + NextDelay(&seed), k});
    uint64_t keys = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < OPS; ++i) {
            Entry top = queue.top();
            queue.pop();
            keys += top.key;
            top.target += NextDelay(&seed);
            queue.push(top);
        }
    }
    benchmark::DoNotOptimize(keys);
    state.SetItemsProcessed(state.iterations() * OPS);
}

void BoostPop(benchmark::State& state, uint32_t n) {
    BoostHeap queue;
    std::vector<BoostHeap::handle_type> handles(n);
    uint32_t seed = 1;
    for (uint32_t k = 0; k < n; ++k)
        handles[k] = queue.push({START + NextDelay(&seed), k});
    uint64_t keys = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < OPS; ++i) {
            Entry top = queue.top();
            keys += top.key;
            top.target += NextDelay(&seed);
            queue.decrease(handles[top.key], top);  // later is "smaller" for this heap
        }
    }
    benchmark::DoNotOptimize(keys);
    state.SetItemsProcessed(state.iterations() * OPS);
}

// ---- reschedule: move a random queued timer -------------------------------------------

void OursReschedule(benchmark::State& state, uint32_t n) {
    BenchCheckOnce(CheckSameOrder);
    CAgTimerQueue queue;
    queue.SetTime(START);
    std::vector<std::unique_ptr<CBenchNode>> nodes(n);
    uint32_t seed = 1;
    for (uint32_t k = 0; k < n; ++k) {
        nodes[k] = std::make_unique<CBenchNode>();
        nodes[k]->m_key = k;
        nodes[k]->m_targetMs = START + NextDelay(&seed);
        queue.Insert(nodes[k].get());
    }
    for (auto _ : state) {
        for (uint32_t i = 0; i < OPS; ++i) {
            CBenchNode* node = nodes[NextDelay(&seed) % n].get();
            node->m_targetMs = START + NextDelay(&seed);
            queue.Resort(node);
        }
    }
    benchmark::DoNotOptimize(queue.Top());
    state.SetItemsProcessed(state.iterations() * OPS);
}

void StdReschedule(benchmark::State& state, uint32_t n) {
    // Each key's current target; entries that differ from it are stale.
    std::vector<uint32_t> current(n);
    std::priority_queue<Entry, std::vector<Entry>, Later> queue;
    uint32_t seed = 1;
    for (uint32_t k = 0; k < n; ++k) {
        current[k] = START + NextDelay(&seed);
        queue.push({current[k], k});
    }
    for (auto _ : state) {
        for (uint32_t i = 0; i < OPS; ++i) {
            uint32_t k = NextDelay(&seed) % n;
            current[k] = START + NextDelay(&seed);
            queue.push({current[k], k});
            // Stale entries go as they reach the top, so the heap stays near n.
            while (queue.top().target != current[queue.top().key])
                queue.pop();
            if (queue.size() > 2 * n) {
                std::vector<Entry> live;
                for (uint32_t key = 0; key < n; ++key)
                    live.push_back({current[key], key});
                queue = std::priority_queue<Entry, std::vector<Entry>, Later>(Later{}, std::move(live));
            }
        }
    }
    benchmark::DoNotOptimize(queue.top());
    state.SetItemsProcessed(state.iterations() * OPS);
}

void BoostReschedule(benchmark::State& state, uint32_t n) {
    BoostHeap queue;
    std::vector<BoostHeap::handle_type> handles(n);
    uint32_t seed = 1;
    for (uint32_t k = 0; k < n; ++k)
        handles[k] = queue.push({START + NextDelay(&seed), k});
    for (auto _ : state) {
        for (uint32_t i = 0; i < OPS; ++i) {
            uint32_t k = NextDelay(&seed) % n;
            queue.update(handles[k], Entry{START + NextDelay(&seed), k});
        }
    }
    benchmark::DoNotOptimize(queue.top());
    state.SetItemsProcessed(state.iterations() * OPS);
}

const bool s_registered = [] {
    for (uint32_t n : {1000u, 10000u}) {
        std::string size = std::to_string(n / 1000) + "k";
        std::string pop = "AgTimerPop/" + size;
        BenchRegister((pop + "/ours").c_str(), OursPop, n);
        BenchRegister((pop + "/std_priority_queue").c_str(), StdPop, n);
        BenchRegister((pop + "/boost_d_ary_heap").c_str(), BoostPop, n);
        std::string moved = "AgTimerReschedule/" + size;
        BenchRegister((moved + "/ours").c_str(), OursReschedule, n);
        BenchRegister((moved + "/std_priority_queue").c_str(), StdReschedule, n);
        BenchRegister((moved + "/boost_d_ary_heap").c_str(), BoostReschedule, n);
        BenchNotSameWork(moved + "/std_priority_queue",
                         "std::priority_queue cannot move or find an entry: it queues a new one and drops stale "
                         "ones as they reach the top (lazy deletion), so it never sifts a moved entry nor keeps an "
                         "index; Boost's mutable heap does the same work as ours");
    }
    return true;
}();

}  // namespace

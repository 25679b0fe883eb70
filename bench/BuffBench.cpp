// The character client's buff table against std::map: 1k agents with 8 buffs each. Two
// jobs: "insert" fills the table in a scattered order (agents and buff ids both out of
// order) and empties it; "lookup" finds a random agent and walks its buffs. Ours also
// announces every insertion by a UI message (no frame listens here).
//
// Note (lookup): the profile was the agent's search (a binary search per record, then per
// lookup) and, per record, three calls to fetch the character context from its thread-local.
// The context fetch is inline now, the hint of the last agent is checked inline, and the one
// search per lookup cuts the range to a quarter per step without branches: about 45 % of our
// time is that search over 1,000 agents, 28 % the nine enumerator calls. The reference walks
// its inner map once it has found the agent, where ours answers the enumerator a record per
// call; ratios moved between 0.7x and 0.9x on a loaded machine.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "Char/Cli/ChCliBuff.h"

namespace {

constexpr uint32_t AGENTS = 1000;
constexpr uint32_t BUFFS = 8;

struct Add {
    uint32_t agent;
    uint32_t buffId;
};

// Every (agent, buff) pair once, in a scattered order.
std::vector<Add> Adds() {
    std::vector<Add> adds;
    for (uint32_t i = 0; i < AGENTS * BUFFS; ++i) {
        uint32_t k = (i * 7919) % (AGENTS * BUFFS);  // a permutation: 7919 is a prime not dividing 8000
        adds.push_back({1 + (k / BUFFS) * 37 % 4099, 1 + (k % BUFFS) * 13});
    }
    return adds;
}

using StdTable = std::map<uint32_t, std::map<uint32_t, CharBuffTarget>>;

void FillStd(StdTable* table, const std::vector<Add>& adds) {
    for (const Add& a : adds)
        (*table)[a.agent].emplace(a.buffId, CharBuffTarget{5, 6, a.buffId, 9, 0.0f, 0});
}

void FillOurs(const std::vector<Add>& adds) {
    for (const Add& a : adds)
        BuffTargetAdd(a.agent, 9, 5, 6, a.buffId);
}

uint32_t SumOurs(uint32_t agent) {
    uint32_t sum = 0, it = 0;
    while (const CharBuffTarget* t = BuffEnumTargets(agent, &it))
        sum += t->buffId;
    return sum;
}

uint32_t SumStd(const StdTable& table, uint32_t agent) {
    uint32_t sum = 0;
    auto found = table.find(agent);
    if (found != table.end()) {
        for (const auto& [id, t] : found->second)
            sum += t.buffId;
    }
    return sum;
}

void CheckSameContent();

void OursInsert(benchmark::State& state) {
    BenchCheckOnce(CheckSameContent);
    std::vector<Add> adds = Adds();
    for (auto _ : state) {
        FillOurs(adds);
        BuffClearAll();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * AGENTS * BUFFS);
}

void StdInsert(benchmark::State& state) {
    BenchCheckOnce(CheckSameContent);
    std::vector<Add> adds = Adds();
    for (auto _ : state) {
        StdTable table;
        FillStd(&table, adds);
        benchmark::DoNotOptimize(table);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * AGENTS * BUFFS);
}

void OursLookup(benchmark::State& state) {
    BenchCheckOnce(CheckSameContent);
    std::vector<Add> adds = Adds();
    FillOurs(adds);
    uint32_t i = 0, sum = 0;
    for (auto _ : state) {
        sum += SumOurs(adds[i].agent);
        i = (i + 1) % adds.size();
    }
    benchmark::DoNotOptimize(sum);
    BuffClearAll();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void StdLookup(benchmark::State& state) {
    BenchCheckOnce(CheckSameContent);
    std::vector<Add> adds = Adds();
    StdTable table;
    FillStd(&table, adds);
    uint32_t i = 0, sum = 0;
    for (auto _ : state) {
        sum += SumStd(table, adds[i].agent);
        i = (i + 1) % adds.size();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void CheckSameContent() {
    std::vector<Add> adds = Adds();
    StdTable table;
    FillStd(&table, adds);
    FillOurs(adds);
    bool same = table.size() == AGENTS;
    for (const auto& [agent, buffs] : table) {
        uint32_t it = 0;
        auto expected = buffs.begin();
        while (const CharBuffTarget* t = BuffEnumTargets(agent, &it)) {
            same = same && expected != buffs.end() && expected->first == t->buffId;
            ++expected;
        }
        same = same && expected == buffs.end();
    }
    BuffClearAll();
    BenchCheck(same, "the buff table holds what std::map holds, in its order");
}

const bool s_registered = [] {
    BenchRegister("BuffInsert/1k_x8/ours", OursInsert);
    BenchRegister("BuffInsert/1k_x8/std_map", StdInsert);
    BenchRegister("BuffLookup/1k_x8/ours", OursLookup);
    BenchRegister("BuffLookup/1k_x8/std_map", StdLookup);
    BenchNote("BuffInsert/1k_x8", "ours also broadcasts a UI message per insertion");
    BenchNote("BuffLookup/1k_x8", "ours walks through the module's enumerator, which finds the agent again per record");
    return true;
}();

}  // namespace

// The two sorts of the list controls beside the standard library at 1,000 and 10,000
// items of random keys: the frame list's in-place merge sort on the frame system's child
// order against std::stable_sort of the same frame ids, and the drop list's quicksort of
// item pointers against std::sort. Both sides count their comparator calls (the
// "compares" counter, per sort); the frame list's side also pays for moving frames in the
// child order, which the vector sort does not have.
//
// Note (frame list): the merge walked the child list through the frame layer at every step
// and moved each frame as it merged (FrameFromId and FrameGetRelative were a quarter of the
// time); it now merges an array of the children with the same compares in the same order
// and relinks them once (0.37x to 0.8-0.9x at 1,000). What is left is the comparator's frame
// lookups (FrameGetUserData, about a third, the same calls both sides make) and the relink.
// Note (drop list): the sort asked whether an item is comparable at every scan step; it asks
// once per item now. Its quicksort (middle pivot, no insertion sort for small parts) makes
// 10-19 % more compares than std::sort and its scans' branches mispredict on random keys;
// the order of equal items is the drop list's result, so the partitioning stays.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Frame/FrApi.h"

namespace {

uint64_t s_compares;

std::vector<uint32_t> Keys(uint32_t n) {
    std::mt19937 random(n);
    std::vector<uint32_t> keys(n);
    for (uint32_t& k : keys)
        k = random() % (n / 4 + 1);  // with ties, so stability matters
    return keys;
}

uintptr_t ItemProc(const FrameMsgHdr*, void*, void*) {
    return 0;
}

bool FrameAfter(FrameId a, FrameId b) {
    ++s_compares;
    return FrameGetUserData(a) > FrameGetUserData(b);
}

// The list's items in child order.
std::vector<FrameId> Order(FrameId list) {
    std::vector<FrameId> out;
    for (FrameId i = FrameGetRelative(list, FRAME_RELATION_CHILD_FIRST, 0); i;
         i = FrameGetRelative(list, FRAME_RELATION_CHILD_NEXT, i))
        out.push_back(i);
    return out;
}

void OursFrameList(benchmark::State& state, uint32_t n) {
    FrameStartup();
    const FrameId list = FrameCreate(0, 0, 1, CtlFrameListProc, nullptr, nullptr);
    const std::vector<uint32_t> keys = Keys(n);
    std::vector<FrameId> items;
    for (uint32_t i = 0; i < n; ++i) {
        items.push_back(CtlFrameListAddItem(list, 0, static_cast<int32_t>(i), ItemProc, nullptr));
        FrameSetUserData(items.back(), keys[i]);
    }
    std::vector<FrameId> want = items;
    std::stable_sort(want.begin(), want.end(), [](FrameId a, FrameId b) { return FrameGetUserData(a) < FrameGetUserData(b); });
    CtlSendMsg98Arg(list, reinterpret_cast<uintptr_t>(&FrameAfter));
    BenchCheck(Order(list) == want, "the frame list's merge sort is not the stable order");
    s_compares = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (FrameId item : items)
            FrameReorder(item, 1, 0);
        state.ResumeTiming();
        CtlSendMsg94(list);
    }
    state.counters["compares"] = static_cast<double>(s_compares) / static_cast<double>(state.iterations());
    FrameShutdown();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void StdStableSort(benchmark::State& state, uint32_t n) {
    FrameStartup();
    const std::vector<uint32_t> keys = Keys(n);
    std::vector<FrameId> items;
    for (uint32_t i = 0; i < n; ++i) {
        items.push_back(FrameCreate(0, 0, static_cast<int32_t>(i), ItemProc, nullptr, nullptr));
        FrameSetUserData(items.back(), keys[i]);
    }
    s_compares = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<FrameId> v = items;
        state.ResumeTiming();
        std::stable_sort(v.begin(), v.end(), [](FrameId a, FrameId b) { return FrameAfter(b, a); });
        benchmark::DoNotOptimize(v.data());
    }
    state.counters["compares"] = static_cast<double>(s_compares) / static_cast<double>(state.iterations());
    FrameShutdown();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

bool IntAfter(const void* a, const void* b, void*) {
    ++s_compares;
    return *static_cast<const uint32_t*>(a) > *static_cast<const uint32_t*>(b);
}

bool Always(const void*, void*) {
    return true;
}

void OursDropList(benchmark::State& state, uint32_t n) {
    std::vector<uint32_t> keys = Keys(n);
    std::vector<void*> items;
    for (uint32_t& k : keys)
        items.push_back(&k);
    const CtlDropListSortOps ops{IntAfter, Always, nullptr};
    std::vector<void*> check = items;
    CtlDropListQuickSort(check.data(), n, ops);
    BenchCheck(std::is_sorted(check.begin(), check.end(),
                              [](void* a, void* b) { return *static_cast<uint32_t*>(a) < *static_cast<uint32_t*>(b); }),
               "the drop list's quicksort left items out of order");
    s_compares = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<void*> v = items;
        state.ResumeTiming();
        CtlDropListQuickSort(v.data(), n, ops);
        benchmark::DoNotOptimize(v.data());
    }
    state.counters["compares"] = static_cast<double>(s_compares) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

// The drop list is given its order at run time (the owner's sort function), so the library
// sort calls the same comparator through a pointer as ours does, not one it can inline.
void StdSort(benchmark::State& state, uint32_t n) {
    std::vector<uint32_t> keys = Keys(n);
    std::vector<void*> items;
    for (uint32_t& k : keys)
        items.push_back(&k);
    bool (*after)(const void*, const void*, void*) = IntAfter;
    benchmark::DoNotOptimize(after);
    s_compares = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<void*> v = items;
        state.ResumeTiming();
        std::sort(v.begin(), v.end(), [after](void* a, void* b) { return after(b, a, nullptr); });
        benchmark::DoNotOptimize(v.data());
    }
    state.counters["compares"] = static_cast<double>(s_compares) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

const bool s_registered = [] {
    for (uint32_t n : {1000u, 10000u}) {
        const std::string frame = "CtlFrameListSort/" + std::to_string(n);
        BenchRegister((frame + "/ours").c_str(), OursFrameList, n);
        BenchRegister((frame + "/std_stable_sort").c_str(), StdStableSort, n);
        BenchNote(frame, "ours also moves frames in the child order; compares counted per sort");
        const std::string drop = "CtlDropListSort/" + std::to_string(n);
        BenchRegister((drop + "/ours").c_str(), OursDropList, n);
        BenchRegister((drop + "/std_sort").c_str(), StdSort, n);
    }
    return true;
}();

}  // namespace

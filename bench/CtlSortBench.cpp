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
// and relinks them once (0.37x to 0.8-0.9x at 1,000). Both sides now sort the items of a
// list built the same way (the reference used to sort plain top-level frames): the ratio did
// not move (0.81-0.84x at 1,000, 0.71-0.75x at 10,000, load 24), so the frames' memory was
// not the cause. The comparator's lookup is no hash: FrameGetUserData indexes the frame
// table (a vector) after its validity check; the same calls on both sides (at 10,000:
// FrameGetUserData 47 % of ours, 40 % of the reference's, mostly the miss on the frame;
// FrameFromId 11 % / 26 %). What ours does besides is the relink of every frame in the new
// order (ListLink 11 %, FrameReorder 4 %) and the walk that reads the children (2 %); ours'
// FrameGetUserData also costs more per call (about 6.8 against 4 ns at 10,000), its loads of
// the frames' user values waiting longer after the walk has touched other lines of every
// frame. Giving the reference the same untimed relink before each sort did not slow it
// (tried, not kept), so the difference is in ours' timed work, not in the state it starts from.
// The children are now read in one walk of the list and relinked in the new order in one
// pass (FrameGetChildren, FrameSetChildOrder: each link written once, the old neighbours
// never read), where each child used to be moved to the end in turn, reading and writing its
// old neighbours' links: side by side, 0.83-0.84x to 0.86-0.87x at 1,000 and 0.69-0.71x to
// 0.76-0.78x at 10,000 (load 11). Profile after, at 10,000: FrameGetUserData 47 %, the merge
// 16 %, FrameFromId 14 %, the relink 4 %, the walk 2 % (the rest of ListLink is the bench's
// untimed reset). Left: ours reads three lines of every frame (its child link, its id and its
// user value) where the reference reads only the user value, so ours' comparator misses more.
// Whole runs (0.39x at 10,000 in one, 0.80x alone): the heap the earlier cases leave. With
// thousands of free blocks, part of the 10,000 item frames lands in them, scattered over the
// heap instead of one after another; each side builds its list the same way, but both meet
// whatever heap the run has then. A heap cut up on purpose before the case (40,000 blocks of
// 16-1,015 bytes, every other one freed: 20,000 free blocks, about what whole runs leave)
// made it alone: 0.80-0.81x -> 0.62-0.64x (ours 2.7-2.8 -> 4.2-6.1 ms, the reference 2.2 ->
// 2.6-3.9 ms; the frames over 4,800 pages instead of 1,860, two of every three away from the
// one created before); 10,000 free blocks 0.71x, 200,000 (every frame scattered) 0.78x.
// Ours pays more for it, mostly in its merge. Timed inside one process on that heap, after
// the bench's reset as in the case: the walk of the child list 0.04-0.05 -> 0.20-0.25 ms
// (a chain of loads: each link says where the next child is), the relink 0.045 -> 0.08-0.09
// ms, the merge with its comparator 2.4-2.9 -> 3.6-3.7 ms, while the library's sort of the
// same frames went 2.1-2.4 -> 2.6 ms; the samples agree (FrameGetUserData against the merge
// loop's own: 2.8 -> 5.9 times in ours, 1.9 -> 3.5 in the reference's). Not its first passes
// over runs of one, two and four: starting, as the library does, from runs of eight sorted
// by insertion gave 0.65-0.66x on the same heap; nor the state the untimed reset leaves:
// the same walk, relink and reset before each of the reference's sorts gave 0.65-0.67x
// against 0.62-0.66x without; nor the reloads of the handler and the arrays after each call
// (held in locals: 0.59x, 0.80x alone) (all tried, not kept). Left: why ours' merge waits
// longer on the same comparator loads (same compares, 127.9k per sort on both sides). The
// 1,000 frames of the small case stay in the caches wherever they lie, so it did not move.
// Note (drop list): the sort asked whether an item is comparable at every scan step; it asks
// once per item now. Parts of one item or none no longer go through the stack (about half
// the parts at the bottom of the recursion): 6-7 % faster at 1,000 and 0-19 % at 10,000
// than before, measured side by side in one process (load 15-30); 0.61-0.88x and
// 0.74-0.84x beside std::sort. Its comparator reads plain integers here (no frame lookups). Its quicksort (middle pivot, no insertion sort for small parts) makes 19 % more
// compares than std::sort at 10,000 (172.6k against 144.8k; 10 % at 1,000) and its scans'
// branches mispredict on random keys (the sort loop 69 % and the comparator 24 % of ours);
// the order of equal items is the drop list's result, so the partitioning stays.
// The sort now asks first whether every item is comparable (in the same order of calls as
// before) and, when every one is, scans without looking at the carried answers (no byte load
// and test a step, no second swap): the same calls in the same order, so the same order of
// equal items (a test checks the order and the call sequence against the earlier algorithm
// on 600 random lists with many ties, with and without items that cannot be compared).
// Side by side with the previous build in the same minutes (three runs of six repetitions):
// at 1,000 ours 28.4-42.6 us -> 24.9-38.7 us, the ratio 0.64-0.73x -> 0.66-0.85x; at 10,000
// 0.92-1.11 ms -> 0.87-1.03 ms, 0.78-0.80x -> 0.80-0.85x. Profile after, at 10,000: the sort
// loop 56 %, the comparator 25 %; the hot spots are the tests of the comparator's answer right
// after each call (the scans' exits mispredict on random keys) and the reloads of the part's
// bounds the call made the compiler keep in memory.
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

// A frame list of n items whose user data are the keys; both sides sort these same item
// frames, so their comparator reads the same frames laid out the same way in memory.
FrameId MakeList(uint32_t n, std::vector<FrameId>* items) {
    const FrameId list = FrameCreate(0, 0, 1, CtlFrameListProc, nullptr, nullptr);
    const std::vector<uint32_t> keys = Keys(n);
    for (uint32_t i = 0; i < n; ++i) {
        items->push_back(CtlFrameListAddItem(list, 0, static_cast<int32_t>(i), ItemProc, nullptr));
        FrameSetUserData(items->back(), keys[i]);
    }
    return list;
}

void OursFrameList(benchmark::State& state, uint32_t n) {
    FrameStartup();
    std::vector<FrameId> items;
    const FrameId list = MakeList(n, &items);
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
    std::vector<FrameId> items;
    MakeList(n, &items);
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
        BenchNote(frame, "ours also reads the child list and relinks it in the new order (one pass each); its "
                        "comparator's loads miss more, as ours touches three lines of every frame; frames "
                        "scattered by a cut-up heap (whole runs) cost ours more, mostly in its merge; compares "
                        "counted per sort");
        const std::string drop = "CtlDropListSort/" + std::to_string(n);
        BenchRegister((drop + "/ours").c_str(), OursDropList, n);
        BenchRegister((drop + "/std_sort").c_str(), StdSort, n);
        BenchNote(drop, "ours makes 10-19 % more compares; its partitioning fixes the order of equal items");
    }
    return true;
}();

}  // namespace

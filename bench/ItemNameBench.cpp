// Creating 10,000 full-detail items (a typical weapon's code: prefix and suffix words, a
// damage type, the damage range, requirement, colour and skill words), with their names
// and descriptions built, beside the same creation without the name builder: items per
// second and heap calls per item (counted outside AddressSanitizer builds). The difference
// is what the builder costs per item change.
#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "BenchHeapCount.h"
#include "Base/Rtl/Prop.h"
#include "Const/ConstApi.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliItem.h"

namespace {

constexpr uint32_t ITEMS = 10000;

void NoBroadcast(uint32_t, void*) {}

const ItCliOps kWithNames = {.broadcast = NoBroadcast, .buildTexts = ItCliItemBuildTexts,
                             .getBook = ConstItemGetBook};
const ItCliOps kWithoutNames = {.broadcast = NoBroadcast, .getBook = ConstItemGetBook};

constexpr uint32_t W(uint32_t id, uint32_t v8, uint32_t v10, bool end = false) {
    return id << 20 | v10 << 8 | v8 | (end ? 1u << 19 : 0);
}

const std::vector<uint32_t> kCode = {
    W(633, 9, 3),       W(7, 2, 0),         W(587, 0, 3),        W(584, 15, 22, true), W(7, 5, 0),
    W(542, 1, 3, true), W(3, 0, 0),         W(528, 15, 0, true), W(589, 0, 4, true),   W(620, 5, 0, true),
    W(635, 0, 14, true), W(556, 0, 3, true),
};

void Run(benchmark::State& state, const ItCliOps* ops) {
    ItCliSetOps(ops);
    PropContext* saved = PropContextGet();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    const std::u16string base = TextEncodeId(500);
    int64_t allocs = 0;
    for (auto _ : state) {
        BenchHeap::StartCounting();
        for (uint32_t id = 1; id <= ITEMS; ++id) {
            ItCliItemParams params{id, 0x100 + id, 2, 0, 0, 10, id & 0x400010, 0, 0};
            ItCliItemCreateFull(params, id, 1, kCode.data(), static_cast<uint32_t>(kCode.size()), base.c_str());
        }
        BenchHeap::StopCounting();
        allocs += BenchHeap::s_allocs.load();
        state.PauseTiming();
        ItCliReset();
        TextRecycleBuffers();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * ITEMS);
    if (BenchHeap::COUNTED)
        state.counters["allocs/item"] = static_cast<double>(allocs) / static_cast<double>(state.iterations() * ITEMS);
    PropContextSet(saved);
    PropContextDestroy(context);
    ItCliSetOps(nullptr);
}

void ItemCreateWithNames10k(benchmark::State& state) {
    Run(state, &kWithNames);
}
void ItemCreateWithoutNames10k(benchmark::State& state) {
    Run(state, &kWithoutNames);
}

BENCH_CASE(ItemCreateWithNames10k)->Unit(benchmark::kMillisecond);
BENCH_CASE(ItemCreateWithoutNames10k)->Unit(benchmark::kMillisecond);

}  // namespace

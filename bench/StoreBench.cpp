// The store's bit count against std::popcount (the same answers checked first), and the
// cart's purchase rules over every item, for an empty cart and one holding a base and
// several dependants (no library does that job; the figures stand alone).
#include "BenchRatio.h"
#include "Base/Rtl/RtlMathRoutines.h"
#include "Ui/Store/StoreCart.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <map>

namespace {

uint32_t Next(uint32_t* x) {
    *x ^= *x << 13;
    *x ^= *x >> 17;
    *x ^= *x << 5;
    return *x;
}

void OursCountBits(benchmark::State& state) {
    uint32_t x = 0x9E3779B9;
    bool same = MathCountBits(0) == 0 && MathCountBits(~0u) == 32;
    for (uint32_t i = 0; i < 4096; ++i) {
        const uint32_t v = Next(&x);
        same = same && MathCountBits(v) == static_cast<uint32_t>(std::popcount(v));
    }
    BenchCheck(same, "CountBits: ours counts as std::popcount");
    for (auto _ : state) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < 4096; ++i)
            sum += MathCountBits(Next(&x));
        benchmark::DoNotOptimize(sum);
    }
}

void StdPopcount(benchmark::State& state) {
    uint32_t x = 0x9E3779B9;
    for (auto _ : state) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < 4096; ++i)
            sum += static_cast<uint32_t>(std::popcount(Next(&x)));
        benchmark::DoNotOptimize(sum);
    }
}

// An account with one base and some features, so the rules walk their longer branches.
const StoreAccountOps kAccount = {
    [] { return uint64_t{1}; },
    [] { return uint64_t{0x100}; },
    [](uint32_t feature) { return feature % 3 == 0 ? 1u : 0u; },
    [] { return 1u; },
};

void CartPurchasable(benchmark::State& state) {
    StoreAccountSetOps(&kAccount);
    StoreCart cart;
    StoreCartInit(&cart);
    if (state.range(0)) {
        // Lines straight into the cart: the bench has no frames to hear the broadcasts.
        for (uint32_t item : {31u, 19u, 50u, 68u, 87u, 88u})
            cart.m_lines.push_back({StoreItemGet(item), 1});
    }
    for (auto _ : state) {
        uint32_t sum = 0;
        for (uint32_t item = 0; item < STORE_ITEMS; ++item)
            sum += StoreCartGetPurchasable(&cart, item, true);
        benchmark::DoNotOptimize(sum);
    }
    StoreAccountSetOps(nullptr);
}

}  // namespace

BENCH_CASE(OursCountBits)->Name("CountBits/4096/ours");
BENCH_CASE(StdPopcount)->Name("CountBits/4096/std_popcount");
BENCH_CASE(CartPurchasable)->Arg(0)->Name("StoreCartGetPurchasable/100_items_empty_cart/ours");
BENCH_CASE(CartPurchasable)->Arg(1)->Name("StoreCartGetPurchasable/100_items_six_lines/ours");

// Growable array appends against std::vector, and the table-driven roots against the
// library's exact ones.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

static void BM_TArrayAppend(benchmark::State& state) {
    for (auto _ : state) {
        TArray<uint32_t> a(64);
        for (uint32_t i = 0; i < 4096; ++i)
            a.Append(i);
        benchmark::DoNotOptimize(a.Ptr());
    }
}
BENCHMARK(BM_TArrayAppend);

static void BM_VectorPushBack(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < 4096; ++i)
            v.push_back(i);
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(BM_VectorPushBack);

template <float (*Fn)(float)>
static void BM_Root(benchmark::State& state) {
    float x = 1.0f;
    for (auto _ : state) {
        float r = Fn(x);
        benchmark::DoNotOptimize(r);
        x += 0.25f;
    }
}
static float LibSqrt(float x) {
    return std::sqrt(x);
}
static float LibRecipSqrt(float x) {
    return 1.0f / std::sqrt(x);
}
BENCHMARK(BM_Root<MathSqrt>);
BENCHMARK(BM_Root<LibSqrt>);
BENCHMARK(BM_Root<MathFastRecipSqrt>);
BENCHMARK(BM_Root<LibRecipSqrt>);

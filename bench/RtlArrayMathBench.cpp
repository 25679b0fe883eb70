// Growable array appends against std::vector, and the maths helpers against the
// standard library: rounding exactly, the table-driven roots as approximations
// (checked to agree within their table's precision).
#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Note: the growth rule (doubling up to the chunk, then chunk steps, the chunk doubling
// every 16 of them) reallocates about 38 times for 4,096 appends against std::vector's 13.
// A block that could not grow where it was used to be copied to a new one at each of them
// (memmove was a fifth of the time); the heap's realloc extends it in place where it can
// now. The append's own loop reloads the count after each element's store (the compiler
// cannot tell the element from the count), which chains every append to the one before.
void OursAppend(benchmark::State& state) {
    for (auto _ : state) {
        TArray<uint32_t> a(64);
        for (uint32_t i = 0; i < 4096; ++i)
            a.Append(i);
        benchmark::DoNotOptimize(a.Ptr());
    }
}

void VectorPushBack(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < 4096; ++i)
            v.push_back(i);
        benchmark::DoNotOptimize(v.data());
    }
}

float LibSqrt(float x) {
    return std::sqrt(x);
}
float LibRecipSqrt(float x) {
    return 1.0f / std::sqrt(x);
}
float LibFloor(float x) {
    return std::floor(x);
}
float LibCeil(float x) {
    return std::ceil(x);
}
float OursFloor(float x) {
    return MathFloor(x);
}
float OursCeil(float x) {
    return MathCeil(x);
}

// Calls through a pointer known at compile time, so an inline helper inlines.
template <float (*Fn)(float)>
void Unary(benchmark::State& state) {
    float x = 1.0f;
    for (auto _ : state) {
        float r = Fn(x);
        benchmark::DoNotOptimize(r);
        x += 0.25f;
    }
}

template <float (*Ours)(float), float (*Ref)(float)>
void CheckUnary(const char* what, float tolerance) {
    for (float x = 0.125f; x < 4096.0f; x += 0.375f) {
        float a = Ours(x), b = Ref(x);
        BenchCheck(std::fabs(a - b) <= tolerance * std::fabs(b), std::string(what) + " at " + std::to_string(x));
    }
}

const bool s_registered = [] {
    BenchRegister("ArrayAppend/4096/ours", OursAppend);
    BenchRegister("ArrayAppend/4096/std-vector", VectorPushBack);
    CheckUnary<OursFloor, LibFloor>("MathFloor", 0.0f);
    CheckUnary<OursCeil, LibCeil>("MathCeil", 0.0f);
    CheckUnary<MathSqrt, LibSqrt>("MathSqrt", 1.0f / 64);
    CheckUnary<MathFastRecipSqrt, LibRecipSqrt>("MathFastRecipSqrt", 1.0f / 64);
    BenchRegister("Floor/ours", Unary<OursFloor>);
    BenchRegister("Floor/std", Unary<LibFloor>);
    BenchRegister("Ceil/ours", Unary<OursCeil>);
    BenchRegister("Ceil/std", Unary<LibCeil>);
    BenchRegister("Sqrt/ours", Unary<MathSqrt>);
    BenchRegister("Sqrt/std", Unary<LibSqrt>);
    BenchRegister("RecipSqrt/ours", Unary<MathFastRecipSqrt>);
    BenchRegister("RecipSqrt/std", Unary<LibRecipSqrt>);
    BenchNote("Sqrt", "ours is a table approximation");
    BenchNote("RecipSqrt", "ours is a table approximation");
    // The roots' exact bits are what callers get (7 to 8 bits of mantissa from a
    // 256-entry table); no library computes these values, so nothing does our work.
    BenchNotSameWork("Sqrt/std", "a correctly rounded root in one instruction (sqrtss); ours gives the table "
                                 "root's exact bits, which differ from it");
    BenchNotSameWork("RecipSqrt/std", "a correctly rounded root and a division (sqrtss, divss); ours gives the "
                                      "table root's exact bits, which differ from them");
    return true;
}();

}  // namespace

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
// every 16 of them) changes the block 38 times for 4,096 appends against std::vector's 13.
// A block that could not grow where it was used to be copied to a new one at each of them
// (memmove was a fifth of the time); the heap's realloc extends it in place where it can
// now. The append loop itself costs what vector's does: with the block reserved up front
// both run the 4,096 appends in the same time (1.57 against 1.58 us). So the gap is the
// block changes: alone, in a heap with room after the block, each is an in-place realloc
// of about 30 ns (0.70x beside doubling); among other cases, whose blocks leave the heap
// fragmented, most of them cannot grow in place (25 of the 38 moved in a run of 131 cases)
// and each move copies the whole block: about 176 KB copied in all against doubling's 16 KB
// (0.37-0.47x). std::vector growing by the same rule, which is what the array must do, is
// the reference; doubling is listed apart. Beside it ours is 1.8-2.5x alone (it grows in
// place, the vector copies every time); in a whole run at load 8, 0.94x: 14 to 32 of ours'
// 38 growths had to move there (3.7 us with 14, 6.5 us with 32), and a move through the
// heap's realloc costs what the vector's new block, copy and free cost, plus the array's
// calls down to it (about 30 ns a growth, the in-place check included).
void OursAppend(benchmark::State& state) {
    for (auto _ : state) {
        TArray<uint32_t> a(64);
        for (uint32_t i = 0; i < 4096; ++i)
            a.Append(i);
        benchmark::DoNotOptimize(a.Ptr());
    }
}

// std::vector given the array's block sizes: reserved to what the growth rule gives whenever
// it is full, so it changes its block at the same 38 appends to the same sizes (a vector
// cannot grow a block in place: each change is a new block, a copy and a free).
void VectorSameGrowth(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<uint32_t> v;
        uint32_t chunk = 64;
        for (uint32_t i = 0; i < 4096; ++i) {
            if (v.size() == v.capacity())
                v.reserve(ArrayCalcAlloc(i + 1, static_cast<uint32_t>(v.capacity()), &chunk));
            v.push_back(i);
        }
        benchmark::DoNotOptimize(v.data());
    }
}

// The allocations an append loop passes through, array and vector.
std::vector<uint32_t> ArraySizes() {
    TArray<uint32_t> a(64);
    std::vector<uint32_t> sizes;
    for (uint32_t i = 0; i < 4096; ++i) {
        a.Append(i);
        if (sizes.empty() || sizes.back() != a.Alloc())
            sizes.push_back(a.Alloc());
    }
    return sizes;
}
std::vector<uint32_t> VectorSizes() {
    std::vector<uint32_t> v, sizes;
    uint32_t chunk = 64;
    for (uint32_t i = 0; i < 4096; ++i) {
        if (v.size() == v.capacity())
            v.reserve(ArrayCalcAlloc(i + 1, static_cast<uint32_t>(v.capacity()), &chunk));
        v.push_back(i);
        if (sizes.empty() || sizes.back() != v.capacity())
            sizes.push_back(static_cast<uint32_t>(v.capacity()));
    }
    return sizes;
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
    BenchRegister("ArrayAppend/4096/std-vector-same-growth", [](benchmark::State& state) {
        const std::vector<uint32_t> ours = ArraySizes();
        BenchCheck(ours.size() == 38 && VectorSizes() == ours,
                   "the vector passes through the array's " + std::to_string(ours.size()) + " allocations");
        VectorSameGrowth(state);
    });
    BenchNotSameWork("ArrayAppend/4096/std-vector",
                     "grows by doubling: 13 blocks for 4,096 appends, where every array's growth rule (doubling up "
                     "to the chunk, then chunk steps) makes 38 (see std-vector-same-growth)");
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
    // Built without SSE4.1 (no roundss), both sides expand into the same inline sequence
    // (truncate, convert back, compare, add or subtract one): the two loops disassemble to
    // the same instructions, so a ratio away from 1.0x here is measuring noise.
    BenchNote("Floor", "the same instructions on both sides (inline truncate-and-adjust): any ratio is noise");
    BenchNote("Ceil", "the same instructions on both sides (inline truncate-and-adjust): any ratio is noise");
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

// Side-by-side benchmarks: every case registers our implementation as
// "<case>/ours" and each reference library doing the same job as
// "<case>/<reference>". The benchmark program runs repetitions interleaved at
// random (the machine is shared, so single figures are noise), takes the median
// time of each (CPU time; wall time for cases registered with UseRealTime, whose work
// spreads over threads or waits; the case's own figure for UseManualTime), and closes
// with one line per case and reference: the speed of ours over the reference (above 1:
// ours is faster). Cases whose reference does not do the same work are listed apart,
// without a ratio.
// Every benchmark checks its output once before timing: a fast wrong answer is not a
// result. A failed check (or set-up) reports the case as failed with what went wrong and
// skips it, in this and every later repetition; the run goes on with the other cases. Cases
// are registered through BenchRegister or BENCH_CASE, which turn the failure into the skip.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

// What a failed check throws, up to the case's registration.
struct BenchCheckFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Fails the running case with what failed when ok is false.
void BenchCheck(bool ok, const std::string& what);

// Runs check (one that several cases share, with BenchCheck inside) the first time any case
// asks for it, and gives its outcome again to every later case that asks: a shared check is
// made inside the cases, where a failure skips them, never while they are registered (a
// failure there would end the program before it starts).
void BenchCheckOnce(void (*check)());

// Runs one repetition of a registered case: a failed check, or any other exception of its
// set-up, skips it with what went wrong. Google Benchmark's statistics over the repetitions
// of a case end the program unless the first repetition's outcome holds for all of them and
// a failed repetition reports the same iteration count as the others. So once a run of a
// registration has failed (failure: its message), every later run of it fails with the
// same message (the arguments of one registration share it), and a run that fails before
// its timed loop still enters the loop, which then runs no iteration.
void BenchRun(benchmark::State& state, std::string* failure, const std::function<void()>& body);

// benchmark::RegisterBenchmark, with a failed check skipping the case.
template <class Fn, class... Args>
benchmark::internal::Benchmark* BenchRegister(const std::string& name, Fn fn, Args... args) {
    auto failure = std::make_shared<std::string>();
    return benchmark::RegisterBenchmark(name.c_str(), [fn, args..., failure](benchmark::State& state) mutable {
        BenchRun(state, failure.get(), [&] { fn(state, args...); });
    });
}

// BENCHMARK and BENCHMARK_CAPTURE, with a failed check skipping the case.
#define BENCH_CASE(fn) BENCHMARK_PRIVATE_DECLARE(_benchmark_) = BenchRegister(#fn, fn)
#define BENCH_CASE_CAPTURE(fn, tag, ...) \
    BENCHMARK_PRIVATE_DECLARE(_benchmark_) = BenchRegister(#fn "/" #tag, fn, __VA_ARGS__)

// A remark printed beside a case's ratios.
void BenchNote(const std::string& caseName, const std::string& note);

// Marks a case ("<case>") or one of its references ("<case>/<reference>") that does a
// different job from ours: it is listed with why, outside the ratio table.
void BenchNotSameWork(const std::string& name, const std::string& why);

// Starts the program again with OMP_NUM_THREADS=1 unless it is set, so that reference
// libraries built with OpenMP run on one thread as ours do.
void BenchHoldReferencesToOneThread(char** argv);

// The benchmark program: Google Benchmark's runner with interleaved repetitions by
// default, and a console reporter that shows medians and ends with the ratio table and
// the cases that failed their check or set-up.
// Reference libraries built with OpenMP (libsquish) are held to one thread, as ours run
// on one (Platform/BenchOneThread.cpp).
#include "BenchDrawCounter.h"
#include "BenchRatio.h"
#include "Base/Os/Exe/ErrDump/EdError.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

#if defined(__x86_64__)
// Code built for AVX that returns without VZEROUPPER leaves the upper halves of the vector
// registers in use, and the state stays with the thread: from then on every SSE instruction
// merges with them. Ours did (the CRC's wide fold and two AVX2 sound loops, on the tail call
// into their 128-bit remainders; fixed there), and a library or a JIT may. This program is
// built for plain x86-64, so all of ours and every header-only reference is SSE: the mix
// kernels ran four to seven times slower after such a case, while a library built for AVX
// ran as before. Every case starts with the state a fresh thread has.
[[gnu::target("avx")]] void ZeroUpperHalves() {
    _mm256_zeroupper();
}
void StartWithCleanVectorState() {
    if (__builtin_cpu_supports("avx"))
        ZeroUpperHalves();
}
#else
void StartWithCleanVectorState() {}
#endif

std::map<std::string, std::string>& Notes() {
    static std::map<std::string, std::string> s_notes;
    return s_notes;
}

std::map<std::string, std::string>& NotSameWork() {
    static std::map<std::string, std::string> s_cases;
    return s_cases;
}

class CRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (const Run& run : runs) {
            if (run.error_occurred) {
                shown.push_back(run);
                m_failed.emplace(run.run_name.function_name, run.error_message);  // the first one says why
                continue;
            }
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration) {
                // A benchmark that measures its own figure reports it as manual time; one whose work
                // spreads over threads or waits is timed by the wall clock.
                const bool own = run.run_name.time_type.find("manual_time") != std::string::npos;
                const bool wall = run.run_name.time_type.find("real_time") != std::string::npos;
                m_times[name].push_back(own || wall ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime());
                m_wall[name] = wall;
                m_units[name] = benchmark::GetTimeUnitString(run.time_unit);
                if (run.repetitions <= 1)
                    shown.push_back(run);
            } else if (run.aggregate_name == "median") {
                shown.push_back(run);
            }
        }
        if (!shown.empty())
            ConsoleReporter::ReportRuns(shown);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-24s %-18s %12s %12s %8s\n", "case", "reference", "ours", "reference", "speed");
        std::vector<std::string> apart;
        for (const auto& [name, times] : m_times) {
            const size_t slash = name.rfind('/');
            if (slash == std::string::npos || name.compare(slash + 1, std::string::npos, "ours") == 0)
                continue;
            const std::string caseName = name.substr(0, slash);
            // A case that failed in any repetition has no ratio: it is listed with the failures.
            if (m_failed.count(name) || m_failed.count(caseName + "/ours"))
                continue;
            // Marked for this reference alone, the case, or a family of cases.
            const std::string key = Marked(NotSameWork(), name);
            if (!key.empty()) {
                if (apart.empty() || apart.back() != key)
                    apart.push_back(key);
                continue;
            }
            auto ours = m_times.find(caseName + "/ours");
            if (ours == m_times.end())
                continue;
            const double oursTime = Median(ours->second);
            const double refTime = Median(times);
            auto note = Notes().find(Marked(Notes(), caseName));
            std::printf("%-24s %-18s %9.1f %-2s %9.1f %-2s %7.2fx%s%s%s\n", caseName.c_str(), name.c_str() + slash + 1,
                        oursTime, m_units[name].c_str(), refTime, m_units[name].c_str(), refTime / oursTime,
                        m_wall[name] ? " (wall)" : "", note == Notes().end() ? "" : "  ",
                        note == Notes().end() ? "" : note->second.c_str());
        }
        std::printf("(median time per iteration over the repetitions: CPU time, wall time where marked, or the\n"
                    " case's own figure where its note says; speed = reference time / ours)\n");
        if (!apart.empty()) {
            std::printf("\nNot the same work, no ratio:\n");
            for (const std::string& key : apart) {
                auto note = Notes().find(key);
                std::printf("%-24s %s%s%s\n", key.c_str(), NotSameWork()[key].c_str(),
                            note == Notes().end() ? "" : "; ", note == Notes().end() ? "" : note->second.c_str());
            }
        }
        if (!m_failed.empty()) {
            std::printf("\nFailed and skipped:\n");
            for (const auto& [name, why] : m_failed)
                std::printf("%-40s %s\n", name.c_str(), why.c_str());
        }
    }

private:
    // The longest key of marks that is name or a leading part of it ending before a '/';
    // empty when there is none.
    static std::string Marked(const std::map<std::string, std::string>& marks, std::string name) {
        for (;;) {
            if (marks.count(name))
                return name;
            const size_t slash = name.rfind('/');
            if (slash == std::string::npos)
                return {};
            name.resize(slash);
        }
    }

    static double Median(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }

    std::map<std::string, std::vector<double>> m_times;  // by name, so a case's lines come together
    std::map<std::string, std::string> m_units;
    std::map<std::string, bool> m_wall;
    std::map<std::string, std::string> m_failed;  // case, what failed
};

bool HasFlag(int argc, char** argv, const char* flag) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0)
            return true;
    }
    return false;
}

}  // namespace

void BenchCheck(bool ok, const std::string& what) {
    if (ok)
        return;
    throw BenchCheckFailure("BENCHMARK CHECK FAILED: " + what);
}

void BenchCheckOnce(void (*check)()) {
    static std::map<void (*)(), std::string> s_failures;  // by check: what failed, or empty
    auto known = s_failures.find(check);
    if (known == s_failures.end()) {
        known = s_failures.emplace(check, std::string()).first;
        try {
            check();
        } catch (const BenchCheckFailure& failure) {
            known->second = failure.what();
        }
    }
    if (!known->second.empty())
        throw BenchCheckFailure(known->second);
}

void BenchRun(benchmark::State& state, std::string* failure, const std::function<void()>& body) {
    StartWithCleanVectorState();
    if (failure->empty()) {
        try {
            body();
        } catch (const BenchCheckFailure& check) {
            *failure = check.what();
        } catch (const std::exception& error) {
            *failure = std::string("BENCHMARK SET-UP FAILED: ") + error.what();
        }
        if (failure->empty()) {
            if (!state.error_occurred())
                return;
            // The case skipped itself (no display, a reference that cannot load).
            *failure = "skipped in an earlier repetition";
        }
    }
    if (!state.error_occurred())
        state.SkipWithError(failure->c_str());
    if (state.iterations() == 0) {
        for (auto _ : state) {
        }
    }
}

void BenchNote(const std::string& caseName, const std::string& note) {
    Notes()[caseName] = note;
}

void BenchNotSameWork(const std::string& name, const std::string& why) {
    NotSameWork()[name] = why;
}

int main(int argc, char** argv) {
    // A crash ends the run with its report on standard error; the program does not start
    // again as the crash dialog (it would refuse the dialog's switches).
    ErrSetDialogEnabled(false);
    BenchHoldReferencesToOneThread(argv);
    // Every graphics device of the benchmarks sends its commands to the counting back end, so
    // the figures are the front ends' own. The entry table is the process's, read at every
    // flush: a device a case keeps for later cases (terrain, models) would otherwise reach the
    // OpenGL ES back end, which has no context for it, once another case put the table back.
    // A case may swap in a table of its own while it runs; it puts this one back.
    GrDevSetEntryTable(&kBenchCounting);
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=5";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char minTime[] = "--benchmark_min_time=0.1";
    if (!HasFlag(argc, argv, "--benchmark_repetitions"))
        args.push_back(repetitions);
    if (!HasFlag(argc, argv, "--benchmark_enable_random_interleaving"))
        args.push_back(interleave);
    if (!HasFlag(argc, argv, "--benchmark_min_time"))
        args.push_back(minTime);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

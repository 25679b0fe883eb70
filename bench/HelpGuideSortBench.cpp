// The help guide's natural order: "HelpGuideNaturalSort/ours" sorts 10,000 entry names
// ("Harbour 12", "Map 2", "Map 10", ...) with std::sort and the controls' numeric text
// comparison; "/strverscmp" sorts the same names as UTF-8 with glibc's strverscmp. The
// names carry no leading zeros and nothing after their numbers, where the two orders agree;
// both must give the same order. The copy of the names each sort starts from is not timed:
// most UTF-16 names are past the string's inline capacity (7 units) and allocate where
// their UTF-8 copies stay inline (15 bytes), which is the harness's work, not the sort's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "Engine/Controls/CtlTextSelectable.h"

namespace {

constexpr uint32_t kNames = 10000;

std::vector<std::string> Names() {
    static const char* const kWords[] = {"Map ", "Quest ", "Harbour ", "Bell Tower ", "Guild of the North ", "Skill "};
    std::vector<std::string> out;
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < kNames; ++i) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t word = (seed >> 16) % std::size(kWords);
        // Distinct numbers per word: i spread over 1..kNames, none with a leading zero.
        out.push_back(std::string(kWords[word]) + std::to_string(1 + (i * 7919u) % kNames));
    }
    return out;
}

std::vector<std::u16string> Wide(const std::vector<std::string>& names) {
    std::vector<std::u16string> out;
    for (const std::string& n : names)
        out.emplace_back(n.begin(), n.end());
    return out;
}

void SortOurs(std::vector<std::u16string>* names) {
    std::sort(names->begin(), names->end(), [](const std::u16string& a, const std::u16string& b) {
        return CtlTextCompareNumeric(a.c_str(), b.c_str()) < 0;
    });
}
void SortStrverscmp(std::vector<std::string>* names) {
    std::sort(names->begin(), names->end(),
              [](const std::string& a, const std::string& b) { return strverscmp(a.c_str(), b.c_str()) < 0; });
}

void Ours(benchmark::State& state) {
    const std::vector<std::string> names = Names();
    const std::vector<std::u16string> wide = Wide(names);
    std::vector<std::u16string> ours = wide;
    SortOurs(&ours);
    std::vector<std::string> reference = names;
    SortStrverscmp(&reference);
    BenchCheck(ours == Wide(reference), "the same order as strverscmp");
    BenchCheck(ours.size() > 2, "names to sort");
    std::vector<std::u16string> work;
    for (auto _ : state) {
        state.PauseTiming();
        work = wide;
        state.ResumeTiming();
        SortOurs(&work);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kNames);
}

void Strverscmp(benchmark::State& state) {
    const std::vector<std::string> names = Names();
    std::vector<std::string> work;
    for (auto _ : state) {
        state.PauseTiming();
        work = names;
        state.ResumeTiming();
        SortStrverscmp(&work);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kNames);
}

const bool kRegistered = [] {
    BenchRegister("HelpGuideNaturalSort/ours", Ours)->Unit(benchmark::kMillisecond);
    BenchRegister("HelpGuideNaturalSort/strverscmp", Strverscmp)->Unit(benchmark::kMillisecond);
    BenchNote("HelpGuideNaturalSort", "ours compares UTF-16 names, strverscmp their UTF-8 bytes");
    return true;
}();

}  // namespace

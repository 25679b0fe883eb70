// The template list's natural order of names ("b2" before "b10": runs of digits compare by
// value) beside glibc's strverscmp, which orders version strings the same way for names
// that end in a number without leading zeros (after an unequal number the two part ways:
// ours lets the next differing character decide). Both compare the same pairs of typical template names and must
// agree on every answer's sign; reported as compares per second.
#include <benchmark/benchmark.h>

#include <string.h>

#include <string>
#include <vector>

#include "BenchRatio.h"
#include "Engine/Controls/CtlTextSelectable.h"

namespace {

struct Names {
    std::vector<std::u16string> wide;
    std::vector<std::string> narrow;
};

const Names& TheNames() {
    static const Names s_names = [] {
        Names names;
        const char* stems[] = {"Build", "build", "Fire Ranger", "Monk heal", "PvP Team", "Tank", "b", "Run"};
        for (const char* stem : stems)
            for (int n : {1, 2, 9, 10, 11, 20, 100, 123}) {
                const std::string name = std::string(stem) + " " + std::to_string(n);
                names.narrow.push_back(name);
                names.wide.emplace_back(name.begin(), name.end());
            }
        return names;
    }();
    return s_names;
}

int Sign(int value) {
    return (value > 0) - (value < 0);
}

void Check() {
    const Names& names = TheNames();
    for (size_t i = 0; i < names.wide.size(); ++i)
        for (size_t j = 0; j < names.wide.size(); ++j)
            BenchCheck(Sign(CtlTextCompareNumeric(names.wide[i].c_str(), names.wide[j].c_str())) ==
                           Sign(strverscmp(names.narrow[i].c_str(), names.narrow[j].c_str())),
                       "template names: the orders differ for " + names.narrow[i] + " and " + names.narrow[j]);
    BenchCheck(CtlTextCompareNumeric(u"b2", u"b10") < 0, "template names: b2 not before b10");
}

void RunCompare(benchmark::State& state, bool ours) {
    Check();
    const Names& names = TheNames();
    const size_t count = names.wide.size();
    int sum = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < count; ++i) {
            const size_t j = (i * 7 + 3) % count;
            sum += ours ? CtlTextCompareNumeric(names.wide[i].c_str(), names.wide[j].c_str())
                        : strverscmp(names.narrow[i].c_str(), names.narrow[j].c_str());
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}

const bool s_registered = [] {
    BenchRegister("TemplateNameOrder/ours", RunCompare, true);
    BenchRegister("TemplateNameOrder/strverscmp", RunCompare, false);
    return true;
}();

}  // namespace

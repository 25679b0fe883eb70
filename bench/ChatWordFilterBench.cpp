// The chat word filter on 100-unit texts with the player's list of 50, 500 and 5,000
// censor words, beside RE2 searching the same texts for a case-insensitive alternation of
// the same words and overwriting each match with '-'. Each listed word occurs at most
// once in a text, so both censor the same characters; the outputs are compared once
// before timing. The figure is texts per second (level 0: the player's list only).
#include <benchmark/benchmark.h>
#include <re2/re2.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "Base/Rtl/Str.h"
#include "Mission/Chat/CtApi.h"
#include "Mission/Chat/CtFilter.h"

namespace {

constexpr uint32_t TEXTS = 64;
constexpr uint32_t TEXT_UNITS = 100;

// Word i: 'q' and five letters, so that every word shares its first letter.
std::string Word(uint32_t i) {
    std::string word = "q";
    for (uint32_t k = 0; k < 5; ++k, i /= 26)
        word += static_cast<char>('a' + i % 26);
    return word;
}

std::string& Folder() {
    static std::string s_folder;
    if (s_folder.empty()) {
        char pattern[] = "/tmp/ks-chatbench-XXXXXX";
        BenchCheck(mkdtemp(pattern) != nullptr, "chat filter: no temporary folder");
        s_folder = pattern;
    }
    return s_folder;
}

void DataPath(char16_t* out, uint32_t chars) {
    std::u16string path;
    for (char c : Folder())
        path += c == '/' ? u'\\' : static_cast<char16_t>(c);
    StrCopy(out, path.c_str(), chars);
}

// The player's file with the words, written as UTF-16 with a byte-order mark.
void WriteList(uint32_t words) {
    std::u16string text = u"\uFEFF[ChatFilter]\r\n";
    for (uint32_t i = 0; i < words; ++i) {
        const std::string word = Word(i);
        text += std::u16string(word.begin(), word.end()) + u"=Censor\r\n";
    }
    FILE* file = fopen((Folder() + "/ChatFilter.ini").c_str(), "wb");
    BenchCheck(file != nullptr, "chat filter: the list cannot be written");
    for (char16_t unit : text) {
        fputc(unit & 0xFF, file);
        fputc(unit >> 8, file);
    }
    fclose(file);
}

// Texts of plain words with two listed words in mixed case among them, 100 units each.
std::vector<std::string> Texts(uint32_t words) {
    static const char* const kFill[] = {"the", "quick", "quest", "party", "goes", "to", "town", "and", "back"};
    std::vector<std::string> texts;
    for (uint32_t t = 0; t < TEXTS; ++t) {
        std::string text;
        for (uint32_t k = 0; text.size() < TEXT_UNITS; ++k) {
            std::string piece = kFill[(t + k) % 9];
            if (k == 3 || k == 11) {
                piece = Word((t * 7919 + k * 104729) % words);
                piece[1] = static_cast<char>(piece[1] - 'a' + 'A');
            }
            text += piece + (k % 4 == 3 ? ", " : " ");
        }
        text.resize(TEXT_UNITS);
        texts.push_back(text);
    }
    return texts;
}

struct Setup {
    CtOps ops = *CtGetOps();
    std::vector<std::string> texts;
    explicit Setup(uint32_t words) : texts(Texts(words)) {
        ops.userDataPath = DataPath;
        CtSetOps(&ops);
        WriteList(words);
        CtFilterReset();
    }
    ~Setup() {
        CtFilterReset();
        CtSetOps(nullptr);
    }
};

std::string Ours(const std::string& text) {
    char16_t units[TEXT_UNITS + 1];
    for (uint32_t i = 0; i < TEXT_UNITS; ++i)
        units[i] = static_cast<unsigned char>(text[i]);
    units[TEXT_UNITS] = 0;
    CtFilterText(units, 0);
    std::string out;
    for (uint32_t i = 0; units[i]; ++i)
        out += static_cast<char>(units[i]);
    return out;
}

std::unique_ptr<RE2> Pattern(uint32_t words) {
    std::string alternation;
    for (uint32_t i = 0; i < words; ++i)
        alternation += (i ? "|" : "") + Word(i);
    RE2::Options options;
    options.set_case_sensitive(false);
    options.set_max_mem(int64_t{1} << 30);
    auto re = std::make_unique<RE2>("(" + alternation + ")", options);
    BenchCheck(re->ok(), "chat filter: RE2 refused the alternation");
    return re;
}

std::string Reference(const RE2& re, const std::string& text) {
    std::string out = text;
    re2::StringPiece input(out);
    re2::StringPiece match;
    while (RE2::FindAndConsume(&input, re, &match))
        out.replace(static_cast<size_t>(match.data() - out.data()), match.size(), match.size(), '-');
    return out;
}

void FilterOurs(benchmark::State& state) {
    const auto words = static_cast<uint32_t>(state.range(0));
    Setup setup(words);
    std::unique_ptr<RE2> re = Pattern(words);
    for (const std::string& text : setup.texts)
        BenchCheck(Ours(text) == Reference(*re, text) && Ours(text) != text, "chat filter: outputs differ");
    for (auto _ : state) {
        for (const std::string& text : setup.texts)
            benchmark::DoNotOptimize(Ours(text));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * TEXTS);
}

void FilterRe2(benchmark::State& state) {
    const auto words = static_cast<uint32_t>(state.range(0));
    Setup setup(words);
    std::unique_ptr<RE2> re = Pattern(words);
    for (auto _ : state) {
        for (const std::string& text : setup.texts)
            benchmark::DoNotOptimize(Reference(*re, text));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * TEXTS);
}

}  // namespace

BENCH_CASE(FilterOurs)->Arg(50)->Name("CtFilterText/50/ours");
BENCH_CASE(FilterRe2)->Arg(50)->Name("CtFilterText/50/re2");
BENCH_CASE(FilterOurs)->Arg(500)->Name("CtFilterText/500/ours");
BENCH_CASE(FilterRe2)->Arg(500)->Name("CtFilterText/500/re2");
BENCH_CASE(FilterOurs)->Arg(5000)->Name("CtFilterText/5000/ours");
BENCH_CASE(FilterRe2)->Arg(5000)->Name("CtFilterText/5000/re2");

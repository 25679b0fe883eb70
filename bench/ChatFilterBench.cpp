// The chat filter's trie walk beside a naive scan that tries every word at every
// position of the same normalised text, with the same match conditions; both must mask
// the same characters. Reported in characters per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "BenchRatio.h"
#include "Net/Const/ConstFilterChat.h"

namespace {

// Masks the same sample text with the trie and with a word-by-word scan, and times either one. The
// trie is built and both results are compared before the timed loop starts. Filters write into the
// text they are given, so each pass begins with a fresh copy; that copying is part of both
// timings. LEVEL is 1-based: level 2 reads action[1], the middle of a word's three values.
constexpr uint32_t LEVEL = 2;

const ConstFilterWord s_words[] = {
    {u"darn", {1, 1, 1}},    {u"heck", {4, 4, 4}},   {u"poo", {2, 2, 2}},     {u"boo", {3, 3, 3}},
    {u"rat", {1, 1, 1}},     {u"drat", {1, 1, 1}},   {u"blast", {4, 4, 4}},   {u"bother", {3, 3, 3}},
    {u"crumbs", {1, 1, 1}},  {u"fiddle", {4, 4, 4}}, {u"rubbish", {1, 1, 1}}, {u"twit", {4, 4, 4}},
    {u"nitwit", {1, 1, 1}},  {u"dope", {4, 4, 4}},   {u"dolt", {3, 3, 3}},    {u"goon", {1, 1, 1}},
};

const std::u16string& Text() {
    static const std::u16string s_text = [] {
        const char16_t* pieces[] = {
            u"Well, DARN it all, the pirate ship sailed without us. ",
            u"Oh heck, checking the heckle again? ",
            u"Shampoo is p o o r value; the booze at the taboo bar is rubbish. ",
            u"Drat, a nitwit goon stole the dope's fiddle! ",
            u"Nothing to see here, just a long and harmless sentence about the weather. ",
        };
        std::u16string text;
        // The size is tested only after a full round of pieces, so the text ends with a whole
        // piece and may exceed 4096.
        while (text.size() < 4096)
            for (const char16_t* piece : pieces)
                text += piece;
        return text;
    }();
    return s_text;
}

// Owns the nodes that trie.nodes points to. A copied Trie would still point into the first one's
// vector, so it is passed by reference.
struct Trie {
    std::vector<ConstFilterNode> nodes = std::vector<ConstFilterNode>(1024);
    ConstFilterTrie trie{};
    Trie() {
        trie.nodeCount = ConstFilterBuildTrie(s_words, std::size(s_words), nodes.data(),
                                              static_cast<uint32_t>(nodes.size()), &trie.rootCount);
        BenchCheck(trie.nodeCount > 0, "chat filter: trie too small");
        trie.nodes = nodes.data();
    }
};

// The normalised form for the naive scan: ASCII letters folded, ASCII punctuation as
// spaces (the bench text holds nothing else).
char16_t Fold(char16_t ch) {
    // Only capitals change, to match the lower-case word list; digits lie between the ranges below
    // and stay as they are.
    if (ch >= u'A' && ch <= u'Z')
        return static_cast<char16_t>(ch + 0x20);
    if ((ch >= 0x20 && ch <= 0x2F) || (ch >= 0x3A && ch <= 0x40) || (ch >= 0x5B && ch <= 0x60) ||
        (ch >= 0x7B && ch <= 0xBF))
        return u' ';
    return ch;
}

// Matches on a folded copy and masks the original, so a mask never hides a word that starts later
// inside it: "twit" is still tried within "nitwit". The text must end in a null character, and its
// length does not change.
void NaiveFilter(char16_t* text, uint32_t level) {
    std::u16string norm(text);
    for (char16_t& ch : norm)
        ch = Fold(ch);
    const size_t length = norm.size();
    for (size_t start = 0; start < length; ++start) {
        if (norm[start] == u' ')
            continue;
        const bool wordStart = start == 0 || norm[start - 1] == u' ';
        size_t end = start;
        for (const ConstFilterWord& word : s_words) {
            size_t at = start;
            bool spanned = false;
            const char16_t* w = word.text;
            while (*w && at < length) {
                if (norm[at] == u' ') {
                    // Spaces between a word's letters are skipped but remembered. In "p o o r" the
                    // word "poo" ends five characters after its start with spanned set, so only
                    // FILTER_ACTION_ANYWHERE accepts it.
                    spanned = true;
                    ++at;
                    continue;
                }
                if (norm[at] != *w)
                    break;
                ++at;
                ++w;
            }
            // Letters left over mean a mismatch or the end of the text.
            if (*w)
                continue;
            const bool followed = at == length || norm[at] == u' ';
            bool match = false;
            switch (word.action[level - 1]) {
                case FILTER_ACTION_IN_WORD: match = !spanned; break;
                case FILTER_ACTION_ANYWHERE: match = true; break;
                case FILTER_ACTION_WORD_START: match = wordStart && !spanned; break;
                case FILTER_ACTION_WHOLE_WORD: match = wordStart && !spanned && followed; break;
                default: break;
            }
            // The longest accepted match at this start decides how far the mask reaches, whatever
            // the order of the word list.
            if (match && at > end)
                end = at;
        }
        // Characters folded to spaces keep their original form, so a masked "p o o" becomes "- -
        // -".
        for (size_t i = start; i < end; ++i)
            if (norm[i] != u' ')
                text[i] = u'-';
    }
}

void Check(const Trie& trie) {
    std::u16string ours = Text();
    std::u16string naive = Text();
    ConstFilterChatTrie(&trie.trie, ours.data(), LEVEL);
    NaiveFilter(naive.data(), LEVEL);
    BenchCheck(ours == naive, "chat filter: the trie and the naive scan mask differently");
    // Two filters that masked nothing would also agree, so the comparison alone would prove
    // little.
    BenchCheck(ours != Text(), "chat filter: nothing masked");
}

// Times one filter over the text, restored before each pass.
void RunFilter(benchmark::State& state, bool ours) {
    Trie trie;
    Check(trie);
    std::u16string text;
    for (auto _ : state) {
        text = Text();
        if (ours)
            ConstFilterChatTrie(&trie.trie, text.data(), LEVEL);
        else
            NaiveFilter(text.data(), LEVEL);
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["chars/s"] = benchmark::Counter(static_cast<double>(state.iterations() * Text().size()),
                                                   benchmark::Counter::kIsRate);
}

const bool s_registered = [] {
    BenchRegister("ChatFilter/ours", RunFilter, true);
    BenchRegister("ChatFilter/naive", RunFilter, false);
    return true;
}();

}  // namespace

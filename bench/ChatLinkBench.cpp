// The chat log's link parsing over 10,000 chat lines beside std::regex doing the same
// scan (a bracket, the first ';' after it, the first ']' after that, the code checked by
// the template decoder) and writing the same quoted mark-up; both must give the same
// lines. Reported in lines per second.
#include <benchmark/benchmark.h>

#include <regex>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "Char/Cli/AcctTemplate.h"
#include "Ui/Game/GmChat.h"
#include "Ui/Game/GmChatLogText.h"

namespace {

// Rewrites each sample line twice, through GmChatLogRewriteText and through a regular expression,
// and times either one. Real template codes are encoded into some samples, beside malformed links
// and plain text. Disclaimer supplies the label text to both sides, so their output can be
// compared character by character. That comparison runs over all lines before timing, which also
// builds the line list and compiles the static expression outside the timed loop.
constexpr uint32_t LINES = 10000;
constexpr uint32_t CHANNEL = 0;
constexpr char16_t PREFIX[] = u"<a=1>Ann</a>: <quote>";

void Disclaimer(uint32_t kind, std::u16string* out, void*) {
    *out = kind ? u"Equipment: " : u"Skills: ";
}

const std::vector<std::u16string>& Lines() {
    static const std::vector<std::u16string> s_lines = [] {
        char16_t skill[ACCOUNT_TEMPLATE_CODE_CHARS], equip[ACCOUNT_TEMPLATE_CODE_CHARS];
        AccountTemplateDataSkill s{};
        s.profPrimary = 3;
        AccountCliTemplateSkillToCode(&s, skill);
        AccountTemplateDataEquip e{};
        AccountCliTemplateEquipToCode(&e, equip);
        const std::u16string pieces[] = {
            u"anyone for the mission? need a healer and two more",
            u"try [My runner;" + std::u16string(skill) + u"] it is fast",
            u"[Gear;" + std::u16string(equip) + u"] and [Bar " + u"2;" + std::u16string(skill) + u"] both",
            u"selling [not a code;hello] cheap, [x;y] too",
            u"WTS <b>stuff</b> [ends here",
        };
        std::vector<std::u16string> lines;
        // The five pieces take turns, so each appears 2000 times, and index 2 is the line with two
        // links that RunLinks looks at.
        for (uint32_t i = 0; i < LINES; ++i)
            lines.push_back(PREFIX + pieces[i % std::size(pieces)]);
        return lines;
    }();
    return s_lines;
}

std::u16string Number(uint32_t value) {
    const std::string s = std::to_string(value);
    return std::u16string(s.begin(), s.end());
}

// The count before a run is in UTF-16 units: "Bar 2" is written with 5. An empty run writes
// nothing at all.
void Quote(std::u16string* out, const std::u16string& run) {
    if (!run.empty())
        *out += u"<quote=" + Number(static_cast<uint32_t>(run.size())) + u">" + run;
}

// The same rewriting with the scan done by a regular expression (over wide characters,
// which std::regex supports; the conversion is part of the reference's cost).
std::u16string RegexRewrite(const std::u16string& line) {
    // The name may not contain ';' and the code may not contain ']', so each group stops at the
    // first such character.
    static const std::wregex s_group(L"\\[([^;]*);([^\\]]*)\\]");
    const size_t quote = line.find(u"<quote>");
    // Skips the 7 characters of the quote tag, which is not copied to the output. The matches hold
    // iterators into this string, so it must stay alive and unchanged during the scan.
    const std::wstring player(line.begin() + static_cast<ptrdiff_t>(quote + 7), line.end());
    std::u16string out = line.substr(0, quote);
    uint32_t linkId = GM_CHAT_LOG_FIRST_LINK_ID;
    auto at = player.cbegin();
    std::wsmatch match;
    while (std::regex_search(at, player.cend(), match, s_group)) {
        const std::u16string name(match[1].first, match[1].second), code(match[2].first, match[2].second);
        // A link with an empty name or code, or with a code of no known type below, ends the whole
        // scan: the rest of the line is quoted as plain text, later links included.
        if (name.empty() || code.empty())
            break;
        const uint32_t kind = AccountCliTemplateCodeGetType(code.c_str());
        if (kind >= ACCOUNT_TEMPLATE_TYPES)
            break;
        std::u16string disclaimer;
        Disclaimer(kind, &disclaimer, nullptr);
        Quote(&out, std::u16string(at, match[0].first));
        // One id serves all three parts of a link: label, name and closing bracket. Numbering
        // starts again for every line.
        const std::u16string id = Number(linkId++);
        out += u"<a=" + id + u" color=@Quest>[" + disclaimer + u"</a><a=" + id + u" color=" +
               Number(GmChatGetMessageColor(CHANNEL)) + u">";
        Quote(&out, name);
        out += u"</a><a=" + id + u" color=@Quest>]</a>";
        // The search goes on behind the closing bracket, so the next plain run starts there.
        at = match[0].second;
    }
    Quote(&out, std::u16string(at, player.cend()));
    return out;
}

std::u16string OurRewrite(const std::u16string& line, std::vector<GmChatLogTemplateLink>* links) {
    // The rewrite works in place, so it gets a copy and the shared sample line stays as it was.
    std::u16string text = line;
    GmChatLogRewriteText(&text, CHANNEL, GmChatLogTextOps{nullptr, 0, Disclaimer, nullptr}, links);
    return text;
}

void RunLinks(benchmark::State& state, bool ours) {
    std::vector<GmChatLogTemplateLink> links;
    for (const std::u16string& line : Lines())
        BenchCheck(OurRewrite(line, &links) == RegexRewrite(line), "chat links: ours and the regex differ");
    // Equal output would also result if both sides rejected the codes. The prefix uses id 1, and
    // with link ids from 2 an id of 3 shows that the second link was made.
    BenchCheck(OurRewrite(Lines()[2], &links).find(u"<a=3") != std::u16string::npos, "chat links: no second link");
    size_t sum = 0;
    for (auto _ : state) {
        // Adding up the sizes keeps the rewritten strings in use, so the work cannot be dropped by
        // the optimiser.
        for (const std::u16string& line : Lines())
            sum += ours ? OurRewrite(line, &links).size() : RegexRewrite(line).size();
        benchmark::DoNotOptimize(sum);
    }
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * LINES), benchmark::Counter::kIsRate);
}

const bool s_registered = [] {
    BenchRegister("ChatLinks/ours", RunLinks, true);
    BenchRegister("ChatLinks/regex", RunLinks, false);
    return true;
}();

}  // namespace

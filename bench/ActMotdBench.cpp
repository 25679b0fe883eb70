// The announcements panel's reading of a message-of-the-day file of 1,000 sections: the
// profile reader and the flag filter beside libinih parsing the same file (as UTF-8) with
// the same filter in its callback. Both must show the same sections. Reported in ms.
//
// Note: the profile was the parser (a value taken one character at a time), an allocation
// per name and per value besides the node, and per value read a section hashed again. Now
// a node and its name are one block, plain runs of a value are copied at once, a section
// walked by the enumerator is found from its own name without hashing, and a key of a new
// section is not looked for. What remains: per section ours still makes three keys and
// three value copies (about 7 allocations where libinih's callback makes about 2); a small
// section's keys are walked, not hashed.
// Whole runs: 0.49x in one while 1.16-1.24x alone. The cause was the heap the earlier cases
// leave: 14,000-18,500 free blocks at the case's start in whole runs (about 30 alone), and
// each of ours' 7,000 heap calls a read searched them. A heap cut up on purpose (400,000
// blocks, every other one freed) made it alone: ours 0.7 -> 5.0 ms, libinih 0.9 -> 2.0 ms
// (0.40x); in a whole run the repetitions followed the free blocks (0.73 ms at 400, 0.99 ms
// at 18,500). Now the profile carves its sections, keys and each key's first value from
// blocks it owns and releases at once: on the cut-up heap 0.8 ms against libinih's 1.2 ms
// (1.54x), alone 1.56-1.66x, in a whole run at load 1-2 1.36x (repetitions: ours 0.5-1.0 ms,
// libinih 0.8-1.6 ms).
#include <benchmark/benchmark.h>

#include <ini.h>

#include <cstring>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Profile.h"
#include "Ui/Login/ActMotd.h"

namespace {

constexpr int SECTIONS = 1000;
const char* const kFlags[] = {"", "LangGerman LocEurope", "LangEnglish", "LocAmerica LangFrench", "LangKorean"};

// Section i: a header, a body of a few sentences and one of the flag sets.
std::string Utf8File() {
    std::string text;
    for (int i = 0; i < SECTIONS; ++i) {
        text += "[News" + std::to_string(i) + "]\n";
        text += "header=Announcement number " + std::to_string(i) + "\n";
        text += "text=The servers will be down for maintenance on day " + std::to_string(i % 28 + 1) +
                ". See <a=1>the news page</a> for details; thank you for playing.\n";
        const char* flags = kFlags[i % std::size(kFlags)];
        if (flags[0])
            text += std::string(i % 2 ? "partial=" : "exact=") + flags + "\n";
    }
    return text;
}

std::u16string Utf16File(const std::string& narrow) {
    std::u16string wide(1, u'\uFEFF');
    wide.append(narrow.begin(), narrow.end());  // ASCII
    return wide;
}

// The viewer: English text in America.
const uint32_t kMask = ActMotdViewerMask(0, 0);

size_t Ours(const std::u16string& text) {
    HProfile profile = ProfileCreate();
    ProfileParse(profile, text.c_str(), static_cast<uint32_t>(text.size()));
    std::vector<ActMotdItem> items;
    ActMotdSelect(profile, kMask, &items);
    HandleClose(profile);
    return items.size();
}

// libinih: the same bits by name, the same rule.
uint32_t Bits(const std::string& tokens) {
    static const std::pair<const char*, uint32_t> kBits[] = {
        {"LangEnglish", 0x1}, {"LangKorean", 0x2}, {"LangFrench", 0x4}, {"LangGerman", 0x8},
        {"LocAmerica", 0x10000}, {"LocEurope", 0x40000},
    };
    uint32_t bits = 0;
    size_t at = 0;
    while (at < tokens.size()) {
        const size_t end = tokens.find(' ', at);
        const std::string token = tokens.substr(at, end == std::string::npos ? std::string::npos : end - at);
        for (const auto& [name, bit] : kBits)
            if (!strcasecmp(token.c_str(), name))
                bits |= bit;
        at = end == std::string::npos ? tokens.size() : end + 1;
    }
    return bits;
}

struct InihState {
    struct Section {
        std::string header, text;
        uint32_t exact = 0, partial = 0;
    };
    std::vector<Section> sections;
    std::string current;
};

int Handler(void* user, const char* section, const char* name, const char* value) {
    auto& state = *static_cast<InihState*>(user);
    if (state.sections.empty() || state.current != section) {
        state.sections.emplace_back();
        state.current = section;
    }
    InihState::Section& s = state.sections.back();
    if (!strcmp(name, "header"))
        s.header = value;
    else if (!strcmp(name, "text"))
        s.text = value;
    else if (!strcmp(name, "exact"))
        s.exact = Bits(value);
    else if (!strcmp(name, "partial"))
        s.partial = Bits(value);
    return 1;
}

size_t Inih(const std::string& text) {
    InihState state;
    ini_parse_string(text.c_str(), Handler, &state);
    size_t shown = 0;
    for (const InihState::Section& s : state.sections)
        shown += (s.exact & kMask) == s.exact && (!s.partial || (s.partial & kMask));
    return shown;
}

const std::string& Narrow() {
    static const std::string s = Utf8File();
    return s;
}
const std::u16string& Wide() {
    static const std::u16string s = Utf16File(Narrow());
    return s;
}

void Check() {
    static const bool checked = [] {
        const size_t ours = Ours(Wide()), inih = Inih(Narrow());
        BenchCheck(ours == inih && ours > 0 && ours < SECTIONS, "announcements: ours and libinih show different sections");
        return true;
    }();
    (void)checked;
}

void BM_Motd1000Ours(benchmark::State& state) {
    Check();
    for (auto _ : state)
        benchmark::DoNotOptimize(Ours(Wide()));
}

void BM_Motd1000Inih(benchmark::State& state) {
    Check();
    for (auto _ : state)
        benchmark::DoNotOptimize(Inih(Narrow()));
}

const bool s_registered = [] {
    BenchRegister("Motd1000Sections/ours", BM_Motd1000Ours)->Unit(benchmark::kMillisecond);
    BenchRegister("Motd1000Sections/libinih", BM_Motd1000Inih)->Unit(benchmark::kMillisecond);
    // Profile (flat): the parser 13 %, key hashing and lookup (StrHashI, HashFindStrI, StrCmpI)
    // 14 %, the heap (malloc, free and their consolidation) about 20 %, the key tables' lists
    // and the profile's teardown about 10 %, the flag filter 4 %.
    // Since then: section and key names are taken a run at a time, a key's first value sits in
    // the key (one block less a key), and a handle's object is checked by its exact type
    // instead of a cast through the class tree: 0.76-0.83x -> 0.89-0.97x side by side at load
    // 4. Profile after: the heap about 20 %, hashing and lookup (StrHashI, HashFindStrI,
    // StrCmpI) 15 %, the parser 15 %, the key tables' slot lists and teardown 10 %, the flag
    // filter's tokens 6 %: no single hot spot left. The value's run is then found eight
    // characters a step (it was two thirds of the parser): 0.84-0.90x -> 0.89-0.92x side by
    // side at load 16-22.
    // Then a section's keys are found by walking them (a handful, names compared ignoring case)
    // and the key table is built only for a section of more than eight keys: no table (its
    // eight slot lists, made and torn down per section) and no key name hashed for the
    // 1,000 small sections. 0.91-0.98x -> 1.16-1.20x in three interleaved rounds at load 22.
    BenchNote("Motd1000Sections",
              "ours keeps every section as a profile (its nodes and first values in blocks the profile owns, "
              "so a heap cut up by earlier cases costs it little); libinih hands each line to a callback");
    return true;
}();

}  // namespace

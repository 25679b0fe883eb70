#include "Mission/Chat/CtFilter.h"

#include <algorithm>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Profile.h"
#include "Mission/Chat/CtContext.h"
#include "Net/Const/ConstFilterChat.h"

namespace {

// A word list: entries of a mode unit ('w' whole words, 'a' anywhere), the word and its
// zero, then one more zero; beside it, each entry's word, length and the key of its first
// units.
struct WordEntry {
    uint32_t offset;  // of the word in units
    uint32_t length;
    uint32_t key;     // NO_KEY: the word is always searched
};
struct WordList {
    std::vector<char16_t> units;
    std::vector<WordEntry> entries;
    // The entries by key, for long lists: bucketStart[key] .. bucketStart[key + 1] index
    // byKey, which holds entry numbers ascending within a key; unkeyed holds the entries
    // without a key, ascending.
    std::vector<uint32_t> bucketStart;
    std::vector<uint32_t> byKey;
    std::vector<uint32_t> unkeyed;
};

constexpr char16_t MODE_WORD = u'w';
constexpr char16_t MODE_ANYWHERE = u'a';
constexpr char16_t CENSOR_UNIT = u'-';
constexpr char16_t SECTION[] = u"ChatFilter";
constexpr char16_t USER_FILE[] = u"ChatFilter.ini";

// A word can only occur where its first units (ASCII case folded, as the search folds
// them) stand side by side in the text: bit sets of the text's runs of two and of three
// units let most words of a long list be passed over without a search. The keys of
// three-unit runs lie above those of pairs. Censoring writes '-' only, so a word that
// starts with '-' among those units is always searched.
constexpr uint32_t KEY_BITS = 4096;
constexpr uint32_t NO_KEY = UINT32_MAX;

uint32_t Fold(char16_t ch) {
    return ch >= u'A' && ch <= u'Z' ? ch + 0x20u : ch;
}

// The keys of a run from its first two units, mixed, and its folded third unit.
inline uint32_t PairMix(uint32_t first, uint32_t second) {
    return (first << 16 | second) * 0x9E3779B1u;
}
inline uint32_t PairKeyOf(uint32_t mix) {
    return mix >> 21;
}
inline uint32_t TripleKeyOf(uint32_t mix, uint32_t third) {
    return KEY_BITS / 2 + (((mix ^ third * 0x85EBCA77u) * 0xC2B2AE3Du) >> 21);
}

uint32_t PairKey(const char16_t* at) {
    return PairKeyOf(PairMix(Fold(at[0]), Fold(at[1])));
}

uint32_t TripleKey(const char16_t* at) {
    return TripleKeyOf(PairMix(Fold(at[0]), Fold(at[1])), Fold(at[2]));
}

uint32_t WordKey(const char16_t* word, uint32_t length) {
    if (length < 2 || word[0] == CENSOR_UNIT || word[1] == CENSOR_UNIT)
        return NO_KEY;
    if (length == 2)
        return PairKey(word);
    return word[2] == CENSOR_UNIT ? NO_KEY : TripleKey(word);
}

void Append(WordList* list, char16_t mode, const char16_t* word) {
    const uint32_t length = StrLen(word);
    list->units.push_back(mode);
    list->entries.push_back({static_cast<uint32_t>(list->units.size()), length, WordKey(word, length)});
    list->units.insert(list->units.end(), word, word + length + 1);
}

struct ListPair {
    WordList censor;
    WordList suppress;
    bool loaded = false;
};

struct FilterState {
    ListPair user;
    ListPair archive;
    uint64_t userBytes = 0;
    uint32_t lastCheckMs = 0;
};

FilterState& State() {
    static FilterState s_state;
    return s_state;
}

void EndList(WordList* list) {
    list->units.push_back(0);
    list->bucketStart.assign(KEY_BITS + 1, 0);
    for (const WordEntry& entry : list->entries) {
        if (entry.key != NO_KEY)
            ++list->bucketStart[entry.key + 1];
    }
    for (uint32_t key = 0; key < KEY_BITS; ++key)
        list->bucketStart[key + 1] += list->bucketStart[key];
    list->byKey.resize(list->bucketStart[KEY_BITS]);
    std::vector<uint32_t> next(list->bucketStart.begin(), list->bucketStart.end() - 1);
    for (uint32_t i = 0; i < list->entries.size(); ++i) {
        const uint32_t key = list->entries[i].key;
        if (key == NO_KEY)
            list->unkeyed.push_back(i);
        else
            list->byKey[next[key]++] = i;
    }
}

// Parses a filter file into the two lists; false when it cannot be read.
bool ApplyFile(const char16_t* path, WordList* censor, WordList* suppress) {
    HProfile profile = ProfileCreate();
    if (!ProfileAddFile(profile, path)) {
        HandleClose(profile);
        return false;
    }
    HProfKeyEnum keys = ProfileKeyEnumCreate(profile, SECTION);
    while (const char16_t* key = ProfileKeyEnumNext(keys)) {
        const char16_t* action = ProfileGetString(profile, SECTION, key, u"Censor", 0);
        const char16_t* kind = ProfileGetString(profile, SECTION, key, u"", 1);
        WordList* list = nullptr;
        if (StrCmpI(action, u"Censor", UINT32_MAX) == 0)
            list = censor;
        else if (StrCmpI(action, u"Suppress", UINT32_MAX) == 0)
            list = suppress;
        // An empty word would match every text.
        if (!list || !*key)
            continue;
        Append(list, StrCmpI(kind, u"Word", UINT32_MAX) == 0 ? MODE_WORD : MODE_ANYWHERE, key);
    }
    HandleClose(keys);
    HandleClose(profile);
    return true;
}

void LoadPair(ListPair* pair, const char16_t* path, bool logFailure) {
    pair->censor = WordList{};
    pair->suppress = WordList{};
    if (!ApplyFile(path, &pair->censor, &pair->suppress) && logFailure)
        LogMsg(LOG_TYPE_PERF, u"ChatFilter: the archive's word list could not be read");
    EndList(&pair->censor);
    EndList(&pair->suppress);
    pair->loaded = true;
}

bool IsSeparator(char16_t ch) {
    switch (ch) {
        case 0:
        case u' ':
        case u'"':
        case u',':
        case u'-':
        case u'.':
        case u':':
        case u';':
        case u'<':
        case u'>': return true;
        default: return false;
    }
}

// Where a text's keys occur: the first position of each present key and, for texts of at
// most MAX_CHAINED units, the next position of the same pair or triple key after each
// position. A keyed word can only start where its key stands, not even after censoring:
// censoring writes only the unit no keyed word starts with, and a unit that is not it was
// never written.
constexpr uint32_t MAX_CHAINED = 512;
constexpr uint32_t NO_POSITION = UINT32_MAX;

struct Occurrences {
    uint64_t keys[KEY_BITS / 64] = {};
    uint16_t present[KEY_BITS];
    uint32_t presentCount = 0;
    uint32_t firstAt[KEY_BITS];
    uint32_t lastAt[KEY_BITS];
    bool chained;
    uint32_t next[2][MAX_CHAINED];  // [0] pairs, [1] triples

    explicit Occurrences(const char16_t* text) : chained(StrLen(text) <= MAX_CHAINED) {
        if (!text[0])
            return;
        // Each unit folded once, the pair's mix shared with the triple's key.
        uint32_t first = Fold(text[0]);
        for (const char16_t* at = text; at[1]; ++at) {
            const auto offset = static_cast<uint32_t>(at - text);
            const uint32_t second = Fold(at[1]);
            const uint32_t mix = PairMix(first, second);
            Mark(PairKeyOf(mix), offset, 0);
            if (at[2])
                Mark(TripleKeyOf(mix, Fold(at[2])), offset, 1);
            first = second;
        }
    }
    void Mark(uint32_t key, uint32_t at, uint32_t kind) {
        uint64_t& word = keys[key / 64];
        const uint64_t bit = uint64_t{1} << (key % 64);
        if (!(word & bit)) {
            word |= bit;
            present[presentCount++] = static_cast<uint16_t>(key);
            firstAt[key] = at;
        } else if (chained) {
            next[kind][lastAt[key]] = at;
        }
        if (chained) {
            lastAt[key] = at;
            next[kind][at] = NO_POSITION;
        }
    }
    bool Has(uint32_t key) const { return keys[key / 64] >> (key % 64) & 1; }

    // The first occurrence of a word (ASCII case folded) in the text, as StrStrI finds it.
    char16_t* Find(char16_t* text, const char16_t* word, uint32_t key) const {
        if (key == NO_KEY)
            return StrStrI(text, word);
        if (!chained)
            return StrStrI(text + firstAt[key], word);
        const uint32_t* after = next[key < KEY_BITS / 2 ? 0 : 1];
        for (uint32_t at = firstAt[key]; at != NO_POSITION; at = after[at]) {
            uint32_t i = 0;
            while (word[i] && Fold(text[at + i]) == Fold(word[i]))
                ++i;
            if (!word[i])
                return text + at;
        }
        return nullptr;
    }
};

// Tries one entry at its first occurrence: 1 when a suppress word matched (the text is
// then empty); a censor word is overwritten.
uint32_t Apply(char16_t* text, const Occurrences& occurrences, const WordList& list, const WordEntry& entry,
               bool suppress) {
    const char16_t* word = list.units.data() + entry.offset;
    const uint32_t length = entry.length;
    char16_t* found = occurrences.Find(text, word, entry.key);
    if (!found)
        return 0;
    if (word[-1] == MODE_WORD && ((found != text && !IsSeparator(found[-1])) || !IsSeparator(found[length])))
        return 0;
    if (suppress) {
        text[0] = 0;
        return 1;
    }
    for (uint32_t i = 0; i < length; ++i)
        found[i] = CENSOR_UNIT;
    return 0;
}

// The candidates a text's keys gather from a list's buckets before they are tried; a
// text with more goes through the whole list instead.
constexpr uint32_t MAX_CANDIDATES = 1024;

// Applies one list; 1 when a suppress word matched (the text is then empty). Entries are
// tried in list order, since an earlier censor changes what a later word finds.
uint32_t Match(char16_t* text, const WordList& list, bool suppress) {
    if (list.entries.empty())
        return 0;
    const Occurrences occurrences(text);
    // A long list against a short text: only the entries under the text's keys can match.
    uint32_t candidates[MAX_CANDIDATES];
    uint32_t count = 0;
    bool gathered = list.unkeyed.size() < MAX_CANDIDATES / 2 &&
                    list.entries.size() > 4 * static_cast<size_t>(occurrences.presentCount) + list.unkeyed.size();
    for (uint32_t k = 0; gathered && k < occurrences.presentCount; ++k) {
        const uint32_t key = occurrences.present[k];
        const uint32_t from = list.bucketStart[key], to = list.bucketStart[key + 1];
        if (count + (to - from) > MAX_CANDIDATES - list.unkeyed.size()) {
            gathered = false;
            break;
        }
        for (uint32_t i = from; i < to; ++i)
            candidates[count++] = list.byKey[i];
    }
    if (gathered) {
        for (uint32_t i : list.unkeyed)
            candidates[count++] = i;
        std::sort(candidates, candidates + count);
        for (uint32_t c = 0; c < count; ++c) {
            if (Apply(text, occurrences, list, list.entries[candidates[c]], suppress))
                return 1;
        }
        return 0;
    }
    for (const WordEntry& entry : list.entries) {
        if (entry.key != NO_KEY && !occurrences.Has(entry.key))
            continue;
        if (Apply(text, occurrences, list, entry, suppress))
            return 1;
    }
    return 0;
}

uint32_t ApplyPair(char16_t* text, const ListPair& pair) {
    if (Match(text, pair.suppress, true))
        return 1;
    return Match(text, pair.censor, false);
}

void CheckUserFile(FilterState* state) {
    const uint32_t now = TimeGetMs();
    if (state->user.loaded && now - state->lastCheckMs < CHAT_FILTER_CHECK_MS)
        return;
    state->lastCheckMs = now;
    char16_t path[MAX_PATH];
    CtOpsGet().userDataPath(path, MAX_PATH);
    const uint32_t length = StrLen(path);
    if (length + 1 + StrLen(USER_FILE) >= MAX_PATH)
        return;
    path[length] = u'\\';
    StrCopy(path + length + 1, USER_FILE, MAX_PATH - length - 1);
    OsFindData found{};
    OsFindHandle* find = OsFindFirstFile(path, &found);
    if (!find)
        return;
    OsFindClose(find);
    if (found.attributes & OS_FILE_ATTR_DIRECTORY)
        return;
    if (state->user.loaded && found.size <= state->userBytes)
        return;
    state->userBytes = found.size;
    LoadPair(&state->user, path, false);
}

}  // namespace

uint32_t CtFilterText(char16_t* text, uint32_t level) {
    ASSERT(text);
    FilterState* state = &State();
    ConstFilterChat(text, level);
    CheckUserFile(state);
    uint32_t result = 0;
    if (state->user.loaded)
        result = ApplyPair(text, state->user);
    if (level == 0)
        return result;
    if (!state->archive.loaded && CtOpsGet().filterArchiveReady()) {
        char16_t path[MAX_PATH];
        CtOpsGet().filterArchivePath(path, MAX_PATH);
        LoadPair(&state->archive, path, true);
    }
    if (!state->archive.loaded)
        return result;
    return ApplyPair(text, state->archive);
}

void CtFilterReset() {
    State() = FilterState{};
}

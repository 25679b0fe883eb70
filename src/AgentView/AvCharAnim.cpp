/*
 * Turns an abstract animation row and a weapon slot into a concrete sequence of one model, and
 * shares the tables that answer this between the views of a model file. AnimSetGet finds or builds
 * a set under its lower-cased file name; AnimSetGetSequence fills that set's answer table on first
 * use through Resolve and FindRun. Each set in the map carries one reference of the cache itself,
 * so a count of 1 means idle. Gets and releases purge first, and shutdown drops what is idle, so
 * each get must be paired with a release.
 */
#include "AgentView/AvCharAnim.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "AgentView/AvSeq.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstApi.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Model/ModelSeq.h"

namespace {

constexpr char kSlotLetters[ANIM_SLOTS + 1] = "uswhbtprcdya";
// Each line starts with the slot itself and holds eight different slots, so four stay unlisted and
// Resolve tries them last. Read through kSlotLetters, slot 4 prefers b, s, w, d, u, h, c, r, which
// leaves t, p, y and a.
constexpr uint8_t kSlotPreferences[ANIM_SLOTS][8] = {
    {0, 1, 9, 5, 3, 4, 8, 7}, {1, 9, 5, 0, 3, 4, 8, 7}, {2, 1, 9, 5, 0, 3, 4, 7}, {3, 4, 2, 1, 9, 0, 8, 7},
    {4, 1, 2, 9, 0, 3, 8, 7}, {5, 1, 7, 8, 0, 4, 3, 9}, {6, 3, 4, 0, 1, 8, 7, 9}, {7, 1, 2, 8, 9, 0, 4, 3},
    {8, 7, 1, 2, 9, 0, 3, 4}, {9, 1, 2, 5, 0, 3, 8, 4}, {10, 3, 8, 2, 1, 0, 7, 9}, {11, 5, 1, 8, 2, 7, 3, 9},
};
constexpr uint32_t kOneOffCodes[] = {0x3036F616, 0x313AC9D1, 0x358F8A7B, 0x48A1B171, 0x5E4178FF, 0xBEC590C6};

// Resolution cache entries.
constexpr uint16_t kUnresolved = 0;
// Answers are run index + 1, so every run of a 16-bit count stays distinct from "nothing".
constexpr uint16_t kNothing = 0xFFFF;

constexpr uint32_t kIdleMs = 60000;
constexpr uint32_t kPurgeEveryMs = 15000;

}  // namespace

class CAnimSet : public CRefObject {
public:
    // Neighbouring sequences that share one code. Codes 7, 7, 9 become {7, 0, 2} and {9, 2, 1}.
    struct Run {
        uint32_t code;
        uint32_t first;
        uint32_t count;
    };

    std::u16string m_name;
    std::vector<Run> m_dataArray;
    // Per (slot, row): kUnresolved, kNothing, or the run's index + 1.
    std::vector<uint16_t> m_resolved;
    std::vector<uint32_t> m_points;
    std::vector<uint32_t> m_oneOff;
    bool m_idle = false;
    uint32_t m_idleSince = 0;

    // Binary search, so m_dataArray must ascend by code. AnimSetGet appends the runs in the order
    // the model reports its ids and does not sort them, so it relies on that order. The pointer
    // returned leads into m_dataArray and holds only while the vector is unchanged.
    const Run* FindRun(uint32_t code) const {
        auto it = std::lower_bound(m_dataArray.begin(), m_dataArray.end(), code,
                                   [](const Run& run, uint32_t c) { return run.code < c; });
        return it != m_dataArray.end() && it->code == code ? &*it : nullptr;
    }
    uint16_t Resolve(uint32_t slot, uint32_t row) const;
};

namespace {

struct Cache {
    std::unordered_map<std::u16string, CAnimSet*> sets;
    std::vector<CAnimSet*> idle;  // in the order the sets fell idle
    uint32_t lastPurge = TimeGetMs();
};

Cache* s_cache;

Cache& TheCache() {
    if (!s_cache)
        s_cache = new Cache;
    return *s_cache;
}

// Folds ASCII A to Z only; names that differ just in the case of those letters share one set.
std::u16string Key(const std::u16string& name) {
    std::u16string key = name;
    for (char16_t& c : key)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    return key;
}

// The map entry goes first, because its key is computed from m_name and the release may free the
// set.
void DropCacheReference(Cache& cache, CAnimSet* set) {
    cache.sets.erase(Key(set->m_name));
    RefObjectRelease(set);
}

void Purge(Cache& cache) {
    const uint32_t now = TimeGetMs();
    // The signed difference stays right when the millisecond counter wraps: now = 5 and lastPurge
    // = 0xFFFFFFFB give 10.
    if (cache.idle.empty() || int32_t(now - cache.lastPurge) < int32_t(kPurgeEveryMs))
        return;
    cache.lastPurge = now;
    std::erase_if(cache.idle, [&](CAnimSet* set) {
        if (int32_t(now - set->m_idleSince) <= int32_t(kIdleMs))
            return false;
        set->m_idle = false;
        DropCacheReference(cache, set);
        return true;
    });
}

}  // namespace

uint16_t CAnimSet::Resolve(uint32_t slot, uint32_t row) const {
    const ConstCharAnimRec* rec = ConstCharAnimGet(row);
    for (uint32_t id : {rec->word[0], rec->word[1]}) {
        if (id == SEQ_NONE)
            continue;
        // The whole fallback chain of the first id is tried before the second id. A SEQ_NONE
        // inside the chain skips that attempt only.
        for (uint32_t attempt = 0; attempt <= SEQ_FALLBACKS; ++attempt) {
            const uint32_t base = SeqFallback(id, attempt);
            if (base == SEQ_NONE)
                continue;
            // Bit 0 of word[3] limits the id itself to the slot's own letter; its fallbacks still
            // try every letter.
            const uint32_t tries = attempt == 0 && (rec->word[3] & 1) ? 1 : 8;
            uint32_t tried = 0;
            for (uint32_t i = 0; i < tries; ++i) {
                const uint32_t s = kSlotPreferences[slot][i];
                tried |= 1u << s;
                if (const Run* run = FindRun(SeqCode(base, kSlotLetters[s])))
                    return uint16_t(run - m_dataArray.data() + 1);
            }
            // The slots outside the preference list follow in index order, with tried keeping out
            // the eight already looked up. A one-letter attempt skips this pass.
            if (tries == 8)
                for (uint32_t s = 0; s < ANIM_SLOTS; ++s)
                    if (!(tried & (1u << s)))
                        if (const Run* run = FindRun(SeqCode(base, kSlotLetters[s])))
                            return uint16_t(run - m_dataArray.data() + 1);
        }
    }
    return kNothing;
}

CharAnimRow CharAnimGetRow(uint32_t row) {
    const ConstCharAnimRec* rec = ConstCharAnimGet(row);
    return {rec->word[0], rec->word[1], rec->word[2], rec->word[3], rec->word[4], rec->word[5], rec->word[6], rec->word[7]};
}

char AnimSlotLetter(uint32_t slot) {
    ASSERTMSG(slot < ANIM_SLOTS, "slot < ANIM_SLOTS");
    return kSlotLetters[slot];
}

const uint8_t* AnimSlotPreferences(uint32_t slot) {
    ASSERTMSG(slot < ANIM_SLOTS, "slot < ANIM_SLOTS");
    return kSlotPreferences[slot];
}

CAnimSet* AnimSetGet(HModel model, uint32_t singleAnimationClass) {
    Cache& cache = TheCache();
    Purge(cache);
    char16_t name[260];
    ModelGetFileName(model, 260, name);
    const std::u16string key = Key(name);
    // The name alone decides a match, so singleAnimationClass matters only when the set is built;
    // a cached set comes back as it is.
    if (auto it = cache.sets.find(key); it != cache.sets.end()) {
        CAnimSet* set = it->second;
        if (set->m_idle) {
            set->m_idle = false;
            // A set in use must leave the idle list, or a later Purge would give up the cache's
            // reference to it.
            std::erase(cache.idle, set);
        }
        RefObjectAddRef(set);
        return set;
    }
    auto* set = new CAnimSet;
    set->m_name = name;
    TArray<uint32_t> codes;
    ModelGetSequenceIds(model, &codes);
    for (uint32_t i = 0; i < codes.Count(); ++i) {
        if (!set->m_dataArray.empty() && set->m_dataArray.back().code == codes[i])
            ++set->m_dataArray.back().count;
        else
            set->m_dataArray.push_back({codes[i], i, 1});
    }
    // Keeps the largest answer, index 65533 + 1 = 65534, below kNothing.
    ASSERTMSG(set->m_dataArray.size() < (1u << 16) - 1, "m_dataArray.Count() < (1 << 16)");
    TArray<uint32_t> points;
    ModelGetActionPointIds(model, &points);
    set->m_points.assign(points.Ptr(), points.Ptr() + points.Count());
    // AnimSetHasPoint searches this list by halves and needs it sorted.
    std::sort(set->m_points.begin(), set->m_points.end());
    // The remainder test is a cheap filter ahead of the search, and every listed code passes it:
    // 0x3036F616 - 0x30000000 = 3601942 = 23 * 156606 + 4. A run adds its code once, however many
    // variants it has.
    if (singleAnimationClass)
        for (const CAnimSet::Run& run : set->m_dataArray)
            if ((run.code - 0x30000000u) % 23 == 4 &&
                std::find(std::begin(kOneOffCodes), std::end(kOneOffCodes), run.code) != std::end(kOneOffCodes))
                set->m_oneOff.push_back(run.code);
    set->m_resolved.assign(CHAR_ANIMATIONS * ANIM_SLOTS, kUnresolved);
    // One reference is for the cache, the other for the caller.
    RefObjectAddRef(set);
    RefObjectAddRef(set);
    cache.sets.emplace(key, set);
    return set;
}

void AnimSetRelease(CAnimSet* set) {
    Cache& cache = TheCache();
    Purge(cache);
    RefObjectRelease(set);
    // The cache's own reference keeps the set alive past the release above, so its count can still
    // be read.
    if (set->m_refCount == 1) {
        set->m_idle = true;
        set->m_idleSince = TimeGetMs();
        cache.idle.push_back(set);
    }
}

int AnimSetGetSequence(CAnimSet* set, uint32_t slot, uint32_t row, uint32_t* code, uint32_t* sequenceIndex) {
    ASSERTMSG(slot < ANIM_SLOTS && row < CHAR_ANIMATIONS, "slot < ANIM_SLOTS && row < CHAR_ANIMATIONS");
    uint16_t& entry = set->m_resolved[slot + row * ANIM_SLOTS];
    if (entry == kUnresolved)
        entry = set->Resolve(slot, row);
    if (entry == kNothing) {
        *code = SEQ_NONE;
        *sequenceIndex = 0;
        return 0;
    }
    // Takes back the + 1 of the stored answer. A run with first 10 and count 3 then yields 10, 11
    // or 12 at random, while a run of one draws no random number.
    const CAnimSet::Run& run = set->m_dataArray[entry - 1];
    *code = run.code;
    *sequenceIndex = run.count < 2 ? run.first : run.first + RandNext() % run.count;
    return 1;
}

// Looks up base exactly as given, without the fallback chain or m_resolved, and answers with the
// first variant, not a random one. Slot 6 tries p, h, b, then u.
int AnimSetFindSlotSequence(CAnimSet* set, uint32_t slot, uint32_t base, uint32_t* firstIndex) {
    const uint8_t* prefs = AnimSlotPreferences(slot);
    for (char letter : {kSlotLetters[slot], kSlotLetters[prefs[1]], kSlotLetters[prefs[2]], 'u'}) {
        if (const CAnimSet::Run* run = set->FindRun(SeqCode(base, letter))) {
            *firstIndex = run->first;
            return 1;
        }
    }
    *firstIndex = 0;
    return 0;
}

int AnimSetHasPoint(CAnimSet* set, uint32_t pointId) {
    return std::binary_search(set->m_points.begin(), set->m_points.end(), pointId) ? 1 : 0;
}

uint32_t AnimSetRandomOneOff(CAnimSet* set) {
    if (set->m_oneOff.empty())
        return SEQ_NONE;
    return set->m_oneOff[RandNext() % set->m_oneOff.size()];
}

void AnimRowBits(uint32_t currentRow, uint32_t newRow, uint32_t* bits, uint32_t* keep) {
    const ConstCharAnimRec* next = ConstCharAnimGet(newRow);
    *bits = next->word[4] | next->word[5];
    *keep = next->word[6] ? 0 : 0x20;
    // CHAR_ANIMATIONS is one past the last row, so there is no record to read for it.
    if (currentRow != CHAR_ANIMATIONS)
        *keep |= ConstCharAnimGet(currentRow)->word[4];
}

uint32_t AnimSetCacheCount() {
    return s_cache ? uint32_t(s_cache->sets.size()) : 0;
}

void AnimSetCacheShutdown() {
    if (!s_cache)
        return;
    // Dropping a set changes the map but not this list, so the loop stays valid; the list holds
    // dead pointers until it is cleared below.
    for (CAnimSet* set : s_cache->idle) {
        ASSERTMSG(set->m_refCount == 1, "ptr->GetRefCount() == 1");
        DropCacheReference(*s_cache, set);
    }
    s_cache->idle.clear();
    // Sets still in use keep the cache they will fall idle into.
    if (s_cache->sets.empty()) {
        delete s_cache;
        s_cache = nullptr;
    }
}

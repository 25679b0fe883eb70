// Sealed skill decks: a deck of skills made from a 32-bit seed, the same on client and
// server because both draw from the same pools with the same generator. Every pick
// reseeds from its own sub-seed, so one profession's part never depends on another's.
// The pools' skill ids are our own content: consecutive runs from each profession's
// first pool skill (main pool, guarantee list A, list B, elite pool).
#include "Const/ConstApi.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Random.h"

#include <algorithm>
#include <cstring>

namespace {

// One for each of the professions 1 to 10. Profession 0 has none, since it only gets the common
// skills.
constexpr uint32_t SUB_SEEDS = 10;
// Only this deck size takes its main and elite counts from the profession's table; others are
// split by a fixed ratio.
constexpr uint32_t DECK_SIZE_TABLE = 20;
// One past the last profession, so it can't be mistaken for a single one.
constexpr uint32_t SELECTOR_ALL = 11;
// A permutation of 1 to 10 used twice: it says which profession gets each number drawn in
// SubSeeds, and in which order ConstSealedDeckBuild appends the professions. Any change gives
// other decks for the same seeds.
constexpr uint32_t s_order[SUB_SEEDS] = {7, 5, 4, 6, 3, 1, 2, 10, 8, 9};
constexpr uint32_t s_common[2] = {0, 2};

constexpr uint32_t LIST_MAX = 128;
// Room for list A, list B and the main pool, all at full capacity.
constexpr uint32_t CANDIDATES_MAX = 3 * LIST_MAX;

// A list of skill ids of a fixed capacity (picks run often: no heap).
struct List {
    uint32_t id[LIST_MAX];
    uint32_t count = 0;
    const uint32_t* data() const { return id; }
    uint32_t size() const { return count; }
};

struct Pools {
    List main, a, b, elite;
    uint32_t mainCount, eliteCount;
};

// The lists are cut from one run of ids in the order main, A, B, elite, so a changed length moves
// every list after it. With a first id of 1000 and lengths 30 and 5, main is 1000 to 1029 and A is
// 1030 to 1034.
void PoolsOf(uint32_t profession, Pools* p) {
    const ConstSealedDeckRec& info = IConst::s_sealedDeckInfo[profession];
    uint32_t next = info.word[6];
    auto run = [&](List* list, uint32_t count) {
        ASSERT(count <= LIST_MAX);
        for (list->count = 0; list->count < count; ++list->count)
            list->id[list->count] = next++;
    };
    run(&p->main, info.word[0]);
    run(&p->a, info.word[1]);
    run(&p->b, info.word[2]);
    run(&p->elite, info.word[3]);
    p->mainCount = info.word[4];
    p->eliteCount = info.word[5];
}

// The candidates of a pick, removed from as they are drawn.
struct Candidates {
    uint32_t id[CANDIDATES_MAX];
    uint32_t count = 0;
    void push_back(uint32_t skill) {
        ASSERT(count < CANDIDATES_MAX);
        id[count++] = skill;
    }
    void insert(const uint32_t* list, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i)
            push_back(list[i]);
    }
    // Closes the gap by shifting, because later draws choose by position. Moving the last entry
    // into the gap would be quicker but would change every following pick. The index must be below
    // count.
    void erase(uint32_t i) {
        memmove(id + i, id + i + 1, (count - i - 1) * sizeof(uint32_t));
        --count;
    }
    bool contains(uint32_t skill) const {
        return std::find(id, id + count, skill) != id + count;
    }
};

// The main (first) and elite sub-seed of each profession.
void SubSeeds(uint32_t seed, uint32_t main[CHAR_PROFESSIONS], uint32_t elite[CHAR_PROFESSIONS]) {
    // All main sub-seeds are drawn before the first elite one, and the first number goes to
    // profession 7. Element 0 of both arrays is never written, so profession 0 must not be looked
    // up in them.
    RandGen gen;
    RandGenSeed(&gen, seed);
    for (uint32_t i = 0; i < SUB_SEEDS; ++i)
        main[s_order[i]] = RandGenNext(&gen);
    for (uint32_t i = 0; i < SUB_SEEDS; ++i)
        elite[s_order[i]] = RandGenNext(&gen);
}

// Steps 1 to 4 of a pick: the guarantee draws (handed to take) and the candidates left.
template <class Take>
void Guarantees(RandGen* gen, const uint32_t* list, uint32_t size, uint32_t* count, Candidates* candidates,
                Take take) {
    // An empty list returns before the generator is used, so it neither shifts the later draws nor
    // lowers the count.
    if (!size)
        return;
    // The guaranteed skill is taken even when the count is already 0; the test below only keeps
    // the count from wrapping. With a count of 15 and two lists that are not empty, 13 free draws
    // remain.
    uint32_t d = RandGenNext(gen) % size;
    take(list[d]);
    if (*count)
        --*count;
    // The skills not drawn stay available for the free draws, in list order.
    for (uint32_t i = 0; i < size; ++i)
        if (i != d)
            candidates->push_back(list[i]);
}

// The list always has two slots; a slot holding CONST_SKILLS is empty.
uint32_t Fixed(uint32_t profession, const uint32_t** list) {
    *list = IConst::s_sealedDeckFixed[profession].word;
    return 2;
}

}  // namespace

// Returns how many slots were really filled, so that the caller can take them off the main count.
uint32_t ConstSealedDeckAppendFixed(TArray<uint32_t>* out, uint32_t count, const uint32_t* list) {
    uint32_t appended = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (list[i] != CONST_SKILLS) {
            out->Append(list[i]);
            ++appended;
        }
    return appended;
}

// The order of steps is fixed by the seed: draw from A, draw from B, then free draws over the rest
// of A, the rest of B and the pool. ConstSealedDeckPickContains repeats the same steps, so the two
// must be changed together.
void ConstSealedDeckPick(TArray<uint32_t>* out, const uint32_t* pool, uint32_t poolSize, const uint32_t* listA,
                         uint32_t sizeA, const uint32_t* listB, uint32_t sizeB, uint32_t subSeed, uint32_t count) {
    RandGen gen;
    RandGenSeed(&gen, subSeed);
    Candidates candidates;
    auto take = [&](uint32_t skill) { out->Append(skill); };
    Guarantees(&gen, listA, sizeA, &count, &candidates, take);
    Guarantees(&gen, listB, sizeB, &count, &candidates, take);
    candidates.insert(pool, poolSize);
    // Running out of candidates ends the pick early, with fewer skills than asked for.
    for (uint32_t picked = 0; picked < count && candidates.count; ++picked) {
        uint32_t i = RandGenNext(&gen) % candidates.count;
        out->Append(candidates.id[i]);
        candidates.erase(i);
    }
}

// Replays the draws of ConstSealedDeckPick without building a list, and stops as soon as the
// answer is known. That is harmless because the generator is local.
bool ConstSealedDeckPickContains(uint32_t skill, const uint32_t* pool, uint32_t poolSize, const uint32_t* listA,
                                 uint32_t sizeA, const uint32_t* listB, uint32_t sizeB, uint32_t subSeed,
                                 uint32_t count) {
    RandGen gen;
    RandGenSeed(&gen, subSeed);
    Candidates candidates;
    bool found = false;
    auto take = [&](uint32_t picked) { found |= picked == skill; };
    Guarantees(&gen, listA, sizeA, &count, &candidates, take);
    if (found)
        return true;
    Guarantees(&gen, listB, sizeB, &count, &candidates, take);
    if (found)
        return true;
    candidates.insert(pool, poolSize);
    // A skill that is in no list can't be drawn, so the replay is skipped.
    if (!candidates.contains(skill))
        return false;
    for (uint32_t n = 0; n < count && candidates.count; ++n) {
        uint32_t i = RandGenNext(&gen) % candidates.count;
        if (candidates.id[i] == skill)
            return true;
        candidates.erase(i);
    }
    return false;
}

// Appends to out without clearing it. A zero seed means no deck and adds nothing.
void ConstSealedDeckBuild(TArray<uint32_t>* out, uint32_t seed, uint32_t deckSize, uint32_t selector, bool noElite) {
    ASSERTMSG(selector <= SELECTOR_ALL, "selector <= 11");
    if (!seed)
        return;
    uint32_t mainSeed[CHAR_PROFESSIONS], eliteSeed[CHAR_PROFESSIONS];
    SubSeeds(seed, mainSeed, eliteSeed);
    for (uint32_t n = 0; n < SUB_SEEDS; ++n) {
        uint32_t profession = s_order[n];
        if (selector != SELECTOR_ALL && selector != profession)
            continue;
        Pools p;
        PoolsOf(profession, &p);
        // A quarter is elite, rounded down, and the rest is main: size 30 gives 7 elite and 23
        // main.
        uint32_t mainCount = deckSize - deckSize / 4, eliteCount = deckSize / 4;
        if (deckSize == DECK_SIZE_TABLE) {
            mainCount = p.mainCount;
            eliteCount = p.eliteCount;
        }
        const uint32_t* fixed;
        uint32_t fixedCount = Fixed(profession, &fixed);
        // Fixed skills use up places of the main part, so the pick below is asked for that many
        // fewer, and for none when they fill it.
        uint32_t r = ConstSealedDeckAppendFixed(out, fixedCount, fixed);
        ConstSealedDeckPick(out, p.main.data(), p.main.size(), p.a.data(),
                            p.a.size(), p.b.data(), p.b.size(),
                            mainSeed[profession], mainCount > r ? mainCount - r : 0);
        // Leaving out the elite part makes the deck smaller; the main part does not grow to fill
        // it.
        if (!noElite)
            ConstSealedDeckPick(out, p.elite.data(), p.elite.size(), nullptr, 0, nullptr, 0,
                                eliteSeed[profession], eliteCount);
    }
    // Selector 0 matches no profession in the loop, so it gives the common skills alone.
    if (selector == 0 || selector == SELECTOR_ALL)
        ConstSealedDeckAppendFixed(out, 2, s_common);
}

// Answers for a deck of the table's size, as it uses the profession's own counts. A zero seed
// means no sealed deck is in force, so every skill passes.
bool ConstSealedDeckContains(uint32_t skill, uint32_t seed, uint32_t profession, bool elite) {
    if (!seed)
        return true;
    ASSERTMSG(profession < CHAR_PROFESSIONS, "profession < CHAR_PROFESSIONS");
    // This must come before the sub-seeds are looked up, as they have no entry for profession 0.
    if (!profession)
        return skill == s_common[0] || skill == s_common[1];
    uint32_t mainSeed[CHAR_PROFESSIONS], eliteSeed[CHAR_PROFESSIONS];
    SubSeeds(seed, mainSeed, eliteSeed);
    Pools p;
    PoolsOf(profession, &p);
    if (elite)
        return ConstSealedDeckPickContains(skill, p.elite.data(), p.elite.size(), nullptr, 0,
                                           nullptr, 0, eliteSeed[profession], p.eliteCount);
    const uint32_t* fixed;
    uint32_t fixedCount = Fixed(profession, &fixed);
    uint32_t r = 0;
    // Counts the filled slots as ConstSealedDeckAppendFixed does, so that the replay makes the
    // same number of draws as the build.
    for (uint32_t i = 0; i < fixedCount; ++i)
        r += fixed[i] != CONST_SKILLS;
    if (ConstSealedDeckPickContains(skill, p.main.data(), p.main.size(), p.a.data(),
                                    p.a.size(), p.b.data(), p.b.size(),
                                    mainSeed[profession], p.mainCount - r))
        return true;
    // Fixed skills never pass through the generator, so the replay can't find them and they are
    // compared here.
    for (uint32_t i = 0; i < fixedCount; ++i)
        if (fixed[i] != CONST_SKILLS && fixed[i] == skill)
            return true;
    return false;
}

// Appearance choices of character creation: how many each property offers per chapter,
// profession and sex, and the running index the interface shows for properties 1, 2
// and 7 (all chapter-0 choices, then those chapter 1 adds, then chapter 2's; a later
// choice that repeats an earlier one keeps the earlier running index).
#include "Const/ConstApi.h"

#include "Base/Os/Assert.h"

#include <iterator>

namespace {

constexpr uint32_t RUNNING_INDEX_LIMIT = 32;
// Marks a missing table entry. Local indexes are small, so the value cannot be mistaken for one.
constexpr uint32_t NONE = UINT32_MAX;

// Rows run by property, then chapter, then sex, and the profession is the column. Nothing is
// checked here, so callers must have checked the arguments.
uint32_t Count(uint32_t property, uint32_t chapter, uint32_t profession, uint32_t sex) {
    return IConst::s_appearanceCount[(property * CHAR_APPEARANCE_CHAPTERS + chapter) * CHAR_APPEARANCE_SEXES + sex].word[profession];
}

void CheckProfession(uint32_t profession) {
    ASSERTMSG(profession && profession < CHAR_PROFESSIONS, "profession && profession < CHAR_PROFESSIONS");
}

// An entry of a running-index table, by position from the first running index it covers.
template <size_t N>
uint32_t From(const uint32_t (&table)[N], uint32_t i, uint32_t first) {
    // The first test keeps i - first from wrapping below zero. With first 7 and a table of four, i
    // = 9 reads entry 2 and i = 11 gives NONE.
    return i >= first && i - first < N ? table[i - first] : NONE;
}

template <size_t N>
uint32_t Entry(const uint32_t (&table)[N], uint32_t local) {
    ASSERTMSG(local < N, "local < arrsize(table)");
    return table[local];
}

void Result(uint32_t local, uint32_t chapter, uint32_t* outLocal, uint32_t* outChapter) {
    *outLocal = local;
    *outChapter = chapter;
}

// The common start of a split: an index past the lists is taken as 0, and the chapter-0
// choices come first. True when the index is one of them (the result is given).
bool SplitChapter0(uint32_t property, uint32_t* i, uint32_t profession, uint32_t sex, uint32_t* local,
                   uint32_t* chapter) {
    CheckProfession(profession);
    ASSERTMSG(sex < CHAR_APPEARANCE_SEXES, "sex < CHAR_APPEARANCE_SEXES");
    // The reset goes through the pointer, so the calling split goes on with 0 too when chapter 0
    // has no choices.
    if (*i >= RUNNING_INDEX_LIMIT)
        *i = 0;
    if (*i >= Count(property, 0, profession, sex))
        return false;
    Result(*i, 0, local, chapter);
    return true;
}

}  // namespace

uint32_t ConstCharGetAppearanceCount(uint32_t property, uint32_t chapter, uint32_t profession, uint32_t sex) {
    ASSERTMSG(property < CHAR_APPEARANCES, "property < CHAR_APPEARANCES");
    ASSERTMSG(chapter < CHAR_APPEARANCE_CHAPTERS, "chapter < CHAR_APPEARANCE_CHAPTERS");
    CheckProfession(profession);
    ASSERTMSG(sex < CHAR_APPEARANCE_SEXES, "sex < CHAR_APPEARANCE_SEXES");
    return Count(property, chapter, profession, sex);
}

// The rows of s_appearanceTotal are property 1, property 2 for sex 0 and for sex 1, then property
// 7.
uint32_t ConstCharGetAppearanceTotal1(uint32_t profession) {
    CheckProfession(profession);
    return IConst::s_appearanceTotal[0].word[profession];
}

uint32_t ConstCharGetAppearanceTotal2(uint32_t profession, uint32_t sex) {
    CheckProfession(profession);
    ASSERTMSG(sex < CHAR_APPEARANCE_SEXES, "sex < CHAR_APPEARANCE_SEXES");
    return IConst::s_appearanceTotal[1 + sex].word[profession];
}

uint32_t ConstCharGetAppearanceTotal7(uint32_t profession) {
    CheckProfession(profession);
    return IConst::s_appearanceTotal[3].word[profession];
}

// Property 1 takes no sex, so the chapter-0 count is read for sex 0. What lies past chapter 0 is
// resolved by fixed runs per profession, which must stay the inverse of ConstCharJoinAppearance1.
void ConstCharSplitAppearance1(uint32_t i, uint32_t profession, uint32_t* local, uint32_t* chapter) {
    if (SplitChapter0(1, &i, profession, 0, local, chapter))
        return;
    // Each table lists the chapter-1 choices that are new, in running order; the ones left out
    // repeat an earlier choice. For profession 2, running index 9 is p2[2], local index 6, and the
    // join's p2[6] gives 9 back.
    static constexpr uint32_t p2[] = {0, 1, 6, 7}, p3[] = {0, 1, 3}, p5[] = {0, 2, 3, 5, 6, 7}, p6[] = {0, 4, 5, 7};
    // A chapter-1 local index from the profession's table, else a chapter-2 one.
    uint32_t first = NONE, second = NONE;
    switch (profession) {
    // Profession 1 has no run for chapter 1, as all eight of its choices there repeat chapter 0:
    // every entry of the join's p1 is below 8.
    case 1: second = i - 8; break;
    case 2: first = From(p2, i, 7); second = i - 11; break;
    case 3: first = From(p3, i, 5); second = i - 8; break;
    case 4: first = i == 11 ? 8 : NONE; second = i - 12; break;
    case 5: first = From(p5, i, 8); second = i - 14; break;
    case 6: first = From(p6, i, 10); second = i - 14; break;
    case 7:
    case 8: first = i; break;
    default: second = i; break;
    }
    if (first != NONE)
        return Result(first, 1, local, chapter);
    // An i below the start of the chapter-2 run has wrapped to a huge value in the subtraction, so
    // this one test rejects both ends. If it fails, local gets i and chapter is not written.
    if (second < 16)
        return Result(second, 2, local, chapter);
    *local = i;
}

uint32_t ConstCharJoinAppearance1(uint32_t local, uint32_t chapter, uint32_t profession) {
    CheckProfession(profession);
    // Chapter-0 choices open the running order, and for professions 7 and up the split hands the
    // index back unchanged, so local already is the running index.
    if (!chapter || profession >= 7)
        return local;
    // Indexed by chapter-1 local index. A value inside the chapter-0 run marks a repeat:
    // profession 2's local index 2 gives 4, the running index of the earlier choice.
    static constexpr uint32_t p1[] = {5, 2, 0, 6, 3, 1, 4, 7}, p2[] = {7, 8, 4, 0, 2, 3, 9, 10}, p3[] = {5, 6, 3, 7, 1},
                              p4[] = {3, 2, 4, 8, 6, 1, 7, 0, 11, 10, 9}, p5[] = {8, 7, 9, 10, 5, 11, 12, 13},
                              p6[] = {10, 0, 4, 2, 11, 12, 1, 13, 6, 5};
    // The start of each profession's chapter-2 run; these must equal the numbers subtracted from i
    // in ConstCharSplitAppearance1.
    static constexpr uint32_t offset2[] = {0, 8, 11, 8, 12, 14, 14};
    if (chapter == 2)
        return local + offset2[profession];
    switch (profession) {
    case 1: return Entry(p1, local);
    case 2: return Entry(p2, local);
    case 3: return Entry(p3, local);
    case 4: return Entry(p4, local);
    case 5: return Entry(p5, local);
    default: return Entry(p6, local);
    }
}

void ConstCharSplitAppearance2(uint32_t i, uint32_t profession, uint32_t sex, uint32_t* local, uint32_t* chapter) {
    if (SplitChapter0(2, &i, profession, sex, local, chapter))
        return;
    uint32_t a0 = Count(2, 0, profession, sex), a1 = Count(2, 1, profession, sex), a2 = Count(2, 2, profession, sex);
    // For profession 1 and sex 0, local index 1 of chapter 2 repeats running index 0 and is
    // missing from the table. So 18 gives 0 and 19 gives 2.
    if (profession == 1 && i >= a0 + a1 && !sex) {
        static constexpr uint32_t male[] = {0, 2, 3, 4, 5, 6, 7, 8};
        uint32_t l = From(male, i, 18);
        if (l != NONE)
            return Result(l, 2, local, chapter);
    } else if (profession == 3) {
        // For profession 3 each chapter repeats one earlier choice. With sex 0 that is local index
        // 0 in both, so the runs 12 to 18 and 19 to 27 start at local index 1. With sex 1 it is
        // local index 6 in chapter 1 and 3 in chapter 2, which the tables skip.
        static constexpr uint32_t female1[] = {0, 1, 2, 3, 4, 5, 7, 8, 9}, female2[] = {0, 1, 2, 4, 5, 6, 7};
        uint32_t l;
        if (!sex && i >= 12 && i <= 18)
            return Result(i - 11, 1, local, chapter);
        if (!sex && i >= 19 && i <= 27)
            return Result(i - 18, 2, local, chapter);
        if (sex && (l = From(female1, i, 10)) != NONE)
            return Result(l, 1, local, chapter);
        if (sex && (l = From(female2, i, 19)) != NONE)
            return Result(l, 2, local, chapter);
    } else if (i < a0 + a1) {
        // Without repeats the three chapters simply follow one another, and the counts alone give
        // the position.
        return Result(i - a0, 1, local, chapter);
    } else if (i < a0 + a1 + a2) {
        return Result(i - a0 - a1, 2, local, chapter);
    }
    *local = i;
}

uint32_t ConstCharJoinAppearance2(uint32_t local, uint32_t chapter, uint32_t profession, uint32_t sex) {
    CheckProfession(profession);
    ASSERTMSG(sex < CHAR_APPEARANCE_SEXES, "sex < CHAR_APPEARANCE_SEXES");
    if (!chapter || profession >= 7)
        return local;
    uint32_t a0 = Count(2, 0, profession, sex), a1 = Count(2, 1, profession, sex);
    if (profession == 1 && chapter == 2 && !sex)
        return local == 0 ? 18 : local == 1 ? 0 : local + 17;
    // Undoes the split's profession 3 runs and sends each repeat to its earlier running index. For
    // sex 1 in chapter 1, local 5 gives 15, local 6 gives the repeated 4 and local 7 gives 16.
    if (profession == 3) {
        if (chapter == 1 && !sex)
            return local == 0 ? 0 : local + 11;
        if (chapter == 1)
            return local < 6 ? local + 10 : local == 6 ? 4 : local + 9;
        if (!sex)
            return local == 0 ? 0 : local + 18;
        return local < 3 ? local + 19 : local == 3 ? 4 : local + 18;
    }
    return chapter == 1 ? local + a0 : local + a0 + a1;
}

void ConstCharSplitAppearance7(uint32_t i, uint32_t profession, uint32_t* local, uint32_t* chapter) {
    if (SplitChapter0(7, &i, profession, 0, local, chapter))
        return;
    struct Rule {
        // The repeat field is needed where local index 5 is a repeated choice with a new one after
        // it: the run then jumps from 4 to 6 at its last entry.
        uint32_t first1, last1, repeat, offset2;  // chapter-1 run, its last entry's local index (NONE: i - first1), chapter-2 offset
    };
    // Indexed by profession; row 0 is a filler, as profession 0 fails the check. For profession 1,
    // running indexes 8 to 12 give local 0 to 4, 13 gives 6, and chapter 2 starts at 14.
    static constexpr Rule rules[] = {
        {0, 0, 0, 0}, {8, 13, 6, 14}, {7, 12, 6, 13}, {7, 11, NONE, 12}, {7, 11, NONE, 12}, {6, 10, NONE, 11}, {9, 13, NONE, 14},
    };
    if (profession >= 7) {
        if (profession <= 8)
            return Result(i, 1, local, chapter);
        if (i <= 7)
            return Result(i, 2, local, chapter);
        *local = i;
        return;
    }
    const Rule& r = rules[profession];
    if (i >= r.first1 && i <= r.last1)
        return Result(i == r.last1 && r.repeat != NONE ? r.repeat : i - r.first1, 1, local, chapter);
    uint32_t second = i - r.offset2;
    // Profession 5 has only seven new choices in chapter 2, since its eighth repeats an earlier
    // one. An i below the offset wraps and fails the test as well.
    if (second <= (profession == 5 ? 6u : 7u))
        return Result(second, 2, local, chapter);
    *local = i;
}

uint32_t ConstCharJoinAppearance7(uint32_t local, uint32_t chapter, uint32_t profession) {
    CheckProfession(profession);
    if (!chapter || profession >= 7)
        return local;
    if (chapter == 2) {
        static constexpr uint32_t offset2[] = {0, 14, 13, 12, 12, 11, 14};
        // Profession 5's local index 7 repeats the first chapter-1 choice, whose running index is
        // 6. The offsets must agree with offset2 in the split's rules.
        return profession == 5 && local == 7 ? 6 : local + offset2[profession];
    }
    // In chapter 1 the choice with local index 5 repeats running index 0 for professions 1 to 6.
    // Later local indexes therefore move down by one where the cases tell them apart.
    if (local == 5)
        return 0;
    switch (profession) {
    case 1: return local < 5 ? local + 8 : local + 7;
    case 2: return local < 5 ? local + 7 : local + 6;
    case 3:
    case 4: return local + 7;
    case 5: return local + 6;
    default: return local + 9;
    }
}

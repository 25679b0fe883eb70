/*
 * Holds the number rules for characters and the byte format of their summaries. Appearance values
 * are packed into one 32-bit word by a table of bit fields, and costs and experience limits come
 * from tables and one formula, several of them checked at compile time. CharSummaryPack writes a
 * summary as a fixed part plus five bytes per item, and CharSummaryUnpack reads it back after
 * bringing older versions up to date through VersionUpgradeData. The two must agree on every
 * offset and bit position.
 */
#include "Char/CharData.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/RtlMath.h"
#include "Const/CharSummary.h"

#include <cmath>

namespace {

// Each row is slot, shift and bits: slot 3 sits at bit 20 and is 4 bits wide, so it covers bits 20
// to 23. Rows must stand in slot order because lookups index by slot.
constexpr CharAppearanceSlot s_appearanceSlot[CHAR_APPEARANCES] = {
    {0, 15, 5}, {1, 10, 5}, {2, 24, 6}, {3, 20, 4}, {4, 30, 2}, {5, 1, 4}, {6, 0, 1}, {7, 5, 5},
};

// The fields tile the word: every bit in exactly one field.
constexpr bool AppearanceFieldsTileTheWord() {
    uint64_t seen = 0;
    for (uint32_t i = 0; i < CHAR_APPEARANCES; ++i) {
        const CharAppearanceSlot& row = s_appearanceSlot[i];
        // Built in 64 bits, so a field reaching past bit 31 shows up in the upper half and fails
        // the check below.
        uint64_t mask = ((uint64_t{1} << row.bits) - 1) << row.shift;
        if (row.slot != i || (seen & mask) || (mask >> 32))
            return false;
        seen |= mask;
    }
    return seen == 0xFFFFFFFFu;
}
static_assert(AppearanceFieldsTileTheWord());

// Entry i is the price of rank i + 1. The closing -1 is what CharDataAttribGetNextRankCost returns
// at rank 12, so callers must check for it before using the result as a cost.
constexpr int32_t s_attribPoints[CHAR_ATTRIB_RANKS] = {1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20, -1};

// Indexed by the count passed in: 0 costs 50, and from 20 on the price stays at 1000.
constexpr uint32_t s_learnSkillCost[] = {50,  60,  70,  80,  90,  100, 125, 150, 175, 200, 250,
                                         300, 350, 400, 475, 550, 625, 700, 800, 900, 1000};
constexpr uint32_t LEARN_SKILL_COST_LAST = sizeof(s_learnSkillCost) / sizeof(s_learnSkillCost[0]) - 1;

// From 22 skill points on, each costs the same.
constexpr uint32_t SKILL_LINEAR_FIRST = 22;

// Total experience needed for n skill points. Both formulas give 182600 at 22, so the curve has no
// jump where they meet: 22 * 8300 on one side, 330000 - 147400 on the other. The 64-bit type keeps
// large n from overflowing.
constexpr uint64_t SkillRequirement(uint64_t n) {
    return n < SKILL_LINEAR_FIRST ? n * (300 * n + 1700) : 15000 * n - 147400;
}
static_assert(SkillRequirement(0) == 0 && SkillRequirement(1) == 2000);
static_assert(SkillRequirement(21) == 168000 && SkillRequirement(22) == 182600);
static_assert(SkillRequirement(23) == 197600);

constexpr uint32_t SUMMARY_HEAD_BYTES = CHAR_SUMMARY_HEADER_BYTES;
constexpr uint32_t SUMMARY_ITEM_BYTES = 5;

// These four helpers fix the stored byte order as little-endian whatever the machine, and work at
// unaligned offsets.
uint32_t Get16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | p[1] << 8);
}

uint32_t Get32(const uint8_t* p) {
    // The top byte is made unsigned before the shift, since as an int a value of 128 or more would
    // run into the sign bit.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

}  // namespace

// Takes the table as a parameter and checks that the row found carries the slot asked for, which
// catches a table whose rows are out of order.
const CharAppearanceSlot& CharDataAppearanceSlotRow(const CharAppearanceSlot* table, uint32_t slot) {
    ASSERTMSG(slot < CHAR_APPEARANCES, "slot < arrsize(s_appearanceSlot)");
    const CharAppearanceSlot& data = table[slot];
    ASSERTMSG(data.slot == slot, "data.slot == slot");
    return data;
}

uint32_t CharDataAppearancePack(uint32_t slot, uint32_t value) {
    const CharAppearanceSlot& data = CharDataAppearanceSlotRow(s_appearanceSlot, slot);
    // The mask keeps an oversized value out of the neighbouring fields: 18 in the 4-bit slot 3
    // becomes 2 and returns 0x200000. All other bits are zero, so the results for different slots
    // can be joined with OR.
    return (value & ((uint32_t{1} << data.bits) - 1)) << data.shift;
}

uint32_t CharDataAppearanceGet(uint32_t slot, uint32_t word) {
    const CharAppearanceSlot& data = CharDataAppearanceSlotRow(s_appearanceSlot, slot);
    return (word >> data.shift) & ((uint32_t{1} << data.bits) - 1);
}

int32_t CharDataAttribGetRankCost(uint32_t rank) {
    ASSERTMSG(rank < CHAR_ATTRIB_RANKS, "level < arrsize(s_attribPoints)");
    // Rank 0 is free; rank 8 reads entry 7 and costs 9.
    return rank ? s_attribPoints[rank - 1] : 0;
}

int32_t CharDataAttribGetNextRankCost(uint32_t rank) {
    ASSERTMSG(rank < CHAR_ATTRIB_RANKS, "level < arrsize(s_attribPoints)");
    return s_attribPoints[rank];
}

uint32_t CharDataExperienceGetSkillRequirement(uint32_t skills) {
    uint64_t requirement = SkillRequirement(skills);
    // Held at UINT32_MAX instead of wrapping, so a huge skill count never appears cheap.
    return requirement > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(requirement);
}

void CharDataExperienceGetSkillRange(uint32_t experience, uint32_t* start, uint32_t* term) {
    // 64-bit sums: near the top of the range the requirement of the next point passes 2^32.
    uint64_t n;
    if (experience >= SkillRequirement(SKILL_LINEAR_FIRST)) {
        // The linear formula solved for n and rounded down: 200000 gives 347400 / 15000 = 23,
        // whose range runs from 197600 to 212600.
        n = (uint64_t{experience} + 147400) / 15000;
    } else {
        // Solves 300n² + 1700n = experience for n, 2890000 being 1700 squared. For 5000 the root
        // is about 2981, and 1281 / 600 gives 2, which fits between 4600 and 7800.
        double root = std::sqrt(1200.0 * experience + 2890000.0);
        n = MathTruncSaturate<uint32_t>(root - 1700.0) / 600;
        // Floating-point rounding can put n one off at a boundary, so it is checked against the
        // exact integer formula and moved by one step if needed.
        if (experience < SkillRequirement(n))
            --n;
        else if (experience >= SkillRequirement(n + 1))
            ++n;
    }
    ASSERTMSG(experience >= SkillRequirement(n), "experience >= CharDataExperienceGetSkillRequirement(skills)");
    *start = static_cast<uint32_t>(SkillRequirement(n));
    // Only the end of the range needs the limit, as the start is never above experience. For
    // experience 4294967295 the next point would need 4294967600.
    uint64_t next = SkillRequirement(n + 1);
    *term = next > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(next);
}

uint32_t CharDataGetLearnSkillCost(uint32_t count) {
    // Counts past the table use its last entry.
    return s_learnSkillCost[count < LEARN_SKILL_COST_LAST ? count : LEARN_SKILL_COST_LAST];
}

void CharSummaryPack(const uint32_t summary[CHAR_SUMMARY_WORDS], TArray<uint8_t>* out) {
    uint32_t n = summary[CHAR_SUMMARY_ITEM_COUNT];
    // Checked before anything is written, because n sets the record's size and is stored in a
    // single byte.
    ASSERTMSG(n <= CHAR_SUMMARY_MAX_ENTRIES, "summary[6] <= CHAR_SUMMARY_MAX_ENTRIES");
    uint8_t* p = out->AllocTail(SUMMARY_HEAD_BYTES + SUMMARY_ITEM_BYTES * n);
    Put16(p, CHAR_SUMMARY_VERSION);
    Put16(p + 2, summary[CHAR_SUMMARY_MAP]);
    Put32(p + 4, summary[CHAR_SUMMARY_MAP_VALUE]);
    Put32(p + 8, summary[CHAR_SUMMARY_APPEARANCE]);
    for (uint32_t i = 0; i < 4; ++i)
        Put32(p + 12 + 4 * i, summary[CHAR_SUMMARY_GUILD + i]);
    // Five small values share one word: bits 0-3, 4-8, 9, 10-13 and 14. Each is masked first so
    // that it cannot disturb the next; level 20 adds 320, while level 32 would be stored as 0.
    uint32_t bits = (summary[CHAR_SUMMARY_SERVER_VALUE] & 0xF) | (summary[CHAR_SUMMARY_LEVEL] & 0x1F) << 4 |
                    (summary[CHAR_SUMMARY_PVP] & 1) << 9 | (summary[CHAR_SUMMARY_SECONDARY] & 0xF) << 10 |
                    (summary[CHAR_SUMMARY_DISPLAY] & 1) << 14;
    Put32(p + 28, bits);
    p[32] = static_cast<uint8_t>(n);
    // Four zero bytes close the fixed part; CharSummaryUnpack does not read them.
    Put32(p + 33, 0);
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t* item = p + SUMMARY_HEAD_BYTES + SUMMARY_ITEM_BYTES * i;
        Put16(item, summary[CHAR_SUMMARY_ITEM_FIRST + i]);
        Put16(item + 2, summary[CHAR_SUMMARY_ITEM_SECOND + i]);
        item[4] = static_cast<uint8_t>(summary[CHAR_SUMMARY_ITEM_THIRD + i]);
    }
}

bool CharSummaryUnpack(const void* bytes, uint32_t size, uint32_t summary[CHAR_SUMMARY_WORDS],
                       uint32_t* converted) {
    *converted = 0;
    // The version field alone takes two bytes, so anything shorter cannot even be identified.
    if (size < 2)
        return false;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t version = Get16(p);
    // A record newer than this code knows is refused, as converters only lead upwards.
    if (version > CHAR_SUMMARY_VERSION)
        return false;
    // Declared outside the branch because p points into it for the rest of the function after an
    // upgrade.
    TArray<uint8_t> upgraded(256);
    if (version < CHAR_SUMMARY_VERSION) {
        // Versions 0-2 have no converter: the chain stops where it started.
        if (VersionUpgradeData(size, bytes, version, CHAR_SUMMARY_VERSION, CHAR_SUMMARY_CONVERTERS, converted,
                               &upgraded) != CHAR_SUMMARY_VERSION)
            return false;
        p = upgraded.Ptr();
        size = upgraded.Count();
    }
    // The fixed fields are read before the item count is known: a record shorter than
    // them is refused first.
    if (size < SUMMARY_HEAD_BYTES)
        return false;
    // Cleared first, so item places beyond the stored count read as zero.
    for (uint32_t i = 0; i < CHAR_SUMMARY_WORDS; ++i)
        summary[i] = 0;
    summary[CHAR_SUMMARY_MAP] = Get16(p + 2);
    summary[CHAR_SUMMARY_MAP_VALUE] = Get32(p + 4);
    summary[CHAR_SUMMARY_APPEARANCE] = Get32(p + 8);
    for (uint32_t i = 0; i < 4; ++i)
        summary[CHAR_SUMMARY_GUILD + i] = Get32(p + 12 + 4 * i);
    uint32_t bits = Get32(p + 28);
    summary[CHAR_SUMMARY_SERVER_VALUE] = bits & 0xF;
    summary[CHAR_SUMMARY_LEVEL] = bits >> 4 & 0x1F;
    summary[CHAR_SUMMARY_PVP] = bits >> 9 & 1;
    summary[CHAR_SUMMARY_SECONDARY] = bits >> 10 & 0xF;
    summary[CHAR_SUMMARY_DISPLAY] = bits >> 14 & 1;
    uint32_t n = p[32];
    summary[CHAR_SUMMARY_ITEM_COUNT] = n;
    // The count is checked against the limit first, as it indexes the summary arrays below; then
    // the size must cover all items, 15 bytes beyond the fixed part for 3. Longer records are
    // accepted. On this failure the fixed fields and the count are already in summary, so only the
    // return value tells whether it can be used.
    if (n > CHAR_SUMMARY_MAX_ENTRIES || size < SUMMARY_HEAD_BYTES + SUMMARY_ITEM_BYTES * n)
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* item = p + SUMMARY_HEAD_BYTES + SUMMARY_ITEM_BYTES * i;
        summary[CHAR_SUMMARY_ITEM_FIRST + i] = Get16(item);
        summary[CHAR_SUMMARY_ITEM_SECOND + i] = Get16(item + 2);
        summary[CHAR_SUMMARY_ITEM_THIRD + i] = item[4];
    }
    return true;
}

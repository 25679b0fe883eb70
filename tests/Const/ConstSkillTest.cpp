// Skill rules: attribute scaling, bar conflicts, map rules and world-map files.
#include "Base/Rtl/File.h"
#include "Const/ConstApi.h"
#include "Support/Fatal.h"

#include <gtest/gtest.h>

namespace ConstSkillTest_cpp {

namespace {

// Synthetic skills of the generated table.
constexpr uint32_t PLAIN = 3400, REPEATABLE = 3401, ELITE_A = 3402, ELITE_B = 3403;
// Four of a kind, so that a case can have three on the bar while the fourth is being placed.
constexpr uint32_t LIMITED_A = 3404, LIMITED_B = 3405, LIMITED_C = 3406, LIMITED_D = 3407;
constexpr uint32_t TITLE_5 = 3408, TITLE_6 = 3409, REPEATABLE_ELITE = 3410;

// The value runs on a straight line from value0 at level 0 to value15 at level 15, and on beyond
// it: level 16 from 10 to 40 gives 10 + 16 * 30 / 15 = 42. The result is rounded to the nearest
// whole number, and a tie cannot occur because fifteenths never make an exact half. A negative
// result becomes 0.
TEST(ConstSkillRules, ScalingByAttributeFollowsTheLineAndStopsAtZero) {
    struct Case {
        int32_t level, value0, value15;
        uint32_t expected;
    } cases[] = {
        {0, 10, 40, 10}, {3, 10, 40, 16}, {15, 10, 40, 40}, {16, 10, 40, 42},
        {1, 0, 1, 0},     // 1/15 rounds down
        {8, 0, 1, 1},     // 8/15 rounds up
        {15, 5, -20, 0},  // below zero
        {3, 10, -5, 7},   // falling line
        {1, 0, 15 * 2 + 15, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConstSkillScaleByAttribute(c.level, c.value0, c.value15), c.expected)
            << c.level << " " << c.value0 << " " << c.value15;
}

// The result is a mask in which bit n marks bar slot n as conflicting with the skill placed in the
// given slot. A 0 on the bar is an empty slot. The slot being replaced is left out of the elite
// and limited rules, yet the same skill or an opposing title in it is still marked, as the PLAIN
// case with slot 2 and the TITLE_6 case show.
TEST(ConstSkillRules, BarConflicts) {
    struct Case {
        uint32_t skill, slot;
        uint32_t bar[CONST_SKILL_BAR_SLOTS];
        uint32_t expected;
    } cases[] = {
        // The same skill elsewhere on the bar.
        {PLAIN, 5, {0, 0, PLAIN, 0, 0, 0, 0, 0}, 1u << 2},
        {PLAIN, 2, {0, 0, PLAIN, 0, 0, 0, 0, 0}, 1u << 2},
        {REPEATABLE, 5, {0, 0, REPEATABLE, 0, 0, 0, 0, 0}, 0},
        // One elite per bar, except in the slot being replaced.
        {ELITE_A, 0, {ELITE_B, 0, 0, 0, 0, 0, 0, 0}, 0},
        {ELITE_A, 0, {0, 0, 0, ELITE_B, 0, 0, 0, 0}, 1u << 3},
        // A repeatable elite is still an elite to its own copy in another slot.
        {REPEATABLE_ELITE, 0, {0, REPEATABLE_ELITE, 0, 0, 0, 0, 0, 0}, 1u << 1},
        // Limited skills: the third one met from the top is marked.
        {LIMITED_A, 0, {0, 0, 0, 0, LIMITED_D, 0, LIMITED_C, LIMITED_B}, 1u << 4},
        {LIMITED_A, 4, {0, 0, 0, 0, LIMITED_D, 0, LIMITED_C, LIMITED_B}, 0},
        // Opposing titles.
        {TITLE_5, 0, {0, TITLE_6, 0, 0, 0, 0, 0, TITLE_5}, (1u << 1) | (1u << 7)},
        {TITLE_6, 3, {TITLE_5, 0, 0, TITLE_5, 0, 0, 0, 0}, (1u << 0) | (1u << 3)},
    };
    // Both forms must agree on a valid bar. The value 99 makes sure that the Try form really
    // writes its result, even where the result is 0.
    for (const Case& c : cases) {
        EXPECT_EQ(ConstSkillGetBarConflicts(c.skill, c.slot, c.bar), c.expected) << c.skill << " " << c.slot;
        uint32_t checked = 99;
        EXPECT_TRUE(ConstSkillTryGetBarConflicts(c.skill, c.slot, c.bar, &checked));
        EXPECT_EQ(checked, c.expected);
    }
    // 3434 is the first index past the skill table. The plain form stops on it, whereas the Try
    // form returns false and sets the mask to 0.
    uint32_t bar[CONST_SKILL_BAR_SLOTS] = {0, 0, 0, 3434, 0, 0, 0, 0};
    EXPECT_FATAL(ConstSkillGetBarConflicts(PLAIN, 0, bar), "hotkeySkills[hotkey] < arrsize(s_skill)");
    uint32_t checked = 99;
    EXPECT_FALSE(ConstSkillTryGetBarConflicts(PLAIN, 0, bar, &checked));
    EXPECT_EQ(checked, 0u);
    // Empties the bad slot, so that the next failure can come from the skill argument alone.
    bar[3] = 0;
    EXPECT_FATAL(ConstSkillGetBarConflicts(3434, 0, bar), "skill < arrsize(s_skill)");
    EXPECT_FALSE(ConstSkillTryGetBarConflicts(3434, 0, bar, &checked));
}

TEST(ConstSkillRules, TypesAndMaps) {
    for (uint32_t type = 0; type < 25; ++type)
        EXPECT_EQ(ConstSkillTypeCheck(type), type == 3 || type == 15 || type == 16 || type == 20) << type;
    // Most rows stand in pairs on either side of a limit: 720 and 721, 725 and 726, 795 and 796,
    // 822 and 823, 836 and 837. Map 877 gets a plain no from both functions.
    struct Case {
        uint32_t map;
        bool unrestricted, sealed;
    } cases[] = {
        {720, false, false}, {721, true, false}, {725, true, false}, {726, false, false},
        {795, false, false}, {796, false, true}, {822, false, false}, {823, false, true},
        {836, false, true}, {837, false, false}, {877, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConstSkillIsMapUnrestricted(c.map), c.unrestricted) << c.map;
        EXPECT_EQ(ConstSealedDeckIsMap(c.map), c.sealed) << c.map;
    }
}

// File ids run on without gaps, row by row within a grid. World 0 has 16 by 32 chunks, so chunk
// 5,3 is 16 * 3 + 5 = 53 past the first and the last is 511 past it. Then come 32 parchment files
// and 8 satellite files, two to a row, and after them the chunks of world 1.
TEST(ConstWorldMap, FilesGoRowByRowAndWorldsSevenAndEightHaveNone) {
    uint8_t stream;
    uint32_t first = ExtractArchiveFileId(ConstWorldMapGetChunkFile(0, 0, 0), &stream);
    // The checks that follow are distances from this id, so they mean nothing if it could not be
    // read.
    ASSERT_NE(first, 0u);
    EXPECT_EQ(ExtractArchiveFileId(ConstWorldMapGetChunkFile(0, 5, 3), &stream), first + 16 * 3 + 5);
    EXPECT_EQ(ExtractArchiveFileId(ConstWorldMapGetChunkFile(0, 15, 31), &stream), first + 511);
    // Every grid of every world has files of its own.
    uint32_t parchment = ExtractArchiveFileId(ConstWorldMapGetParchmentFile(0, 0, 0), &stream);
    EXPECT_EQ(parchment, first + 512);
    EXPECT_EQ(ExtractArchiveFileId(ConstWorldMapGetSatelliteFile(0, 1, 3), &stream), parchment + 32 + 2 * 3 + 1);
    EXPECT_EQ(ExtractArchiveFileId(ConstWorldMapGetChunkFile(1, 0, 0), &stream), parchment + 32 + 8);
    EXPECT_NE(ConstWorldMapGetSatelliteFile(6, 1, 3), nullptr);
    EXPECT_EQ(ConstWorldMapGetSatelliteFile(7, 0, 0), nullptr);
    // A world without files returns null before its coordinates are checked, so even 99,99 is not
    // fatal here.
    EXPECT_EQ(ConstWorldMapGetChunkFile(8, 99, 99), nullptr);
    EXPECT_FATAL(ConstWorldMapGetChunkFile(9, 0, 0), "world < WORLDS");
    // In each of these calls one coordinate equals the size of its grid, the first value out of
    // range, and the other is 0.
    EXPECT_FATAL(ConstWorldMapGetChunkFile(0, 16, 0), "chunk.x < worldData.chunkCX");
    EXPECT_FATAL(ConstWorldMapGetChunkFile(0, 0, 32), "chunk.y < worldData.chunkCY");
    EXPECT_FATAL(ConstWorldMapGetParchmentFile(2, 4, 0), "chunk.x < worldData.parchmentCX");
    EXPECT_FATAL(ConstWorldMapGetSatelliteFile(1, 0, 2), "chunk.y < worldData.satelliteCY");
}

}  // namespace

}  // namespace ConstSkillTest_cpp

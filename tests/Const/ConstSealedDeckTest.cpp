/*
 * Tests the sealed decks that are drawn from a seed. Build wraps ConstSealedDeckBuild and gives
 * the deck as a vector, which the first three tests compare, slice and search. They check that a
 * seed repeats its deck, that the full deck is its parts joined in a fixed order, and that
 * ConstSealedDeckContains agrees with what was built. The last test calls the picking functions
 * directly with small pools, where the result can be counted by hand.
 */
#include "Const/ConstApi.h"
#include "Support/Fatal.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace ConstSealedDeckTest_cpp {

namespace {

std::vector<uint32_t> Build(uint32_t seed, uint32_t size, uint32_t selector, bool noElite = false) {
    TArray<uint32_t> deck;
    ConstSealedDeckBuild(&deck, seed, size, selector, noElite);
    return std::vector<uint32_t>(deck.begin(), deck.end());
}

// The order in which selector 11 joins the parts, which is not numeric. Part 0 is missing here
// because it comes last and holds just the skills 0 and 2.
constexpr uint32_t s_order[] = {7, 5, 4, 6, 3, 1, 2, 10, 8, 9};
// Small, middling and largest 32-bit seeds. Seed 0 is left out because it builds an empty deck.
constexpr uint32_t s_seeds[] = {1, 0x2F00A7u, 0xFFFFFFFFu};

TEST(ConstSealedDeck, OneSeedOneDeckAndSelectorElevenIsEveryPartInOrder) {
    EXPECT_TRUE(Build(0, 20, 11).empty());
    // With seed 0 the membership test says yes even to 3433, the last skill index, although the
    // deck built from that seed is empty.
    EXPECT_TRUE(ConstSealedDeckContains(3433, 0, 4, false));
    for (uint32_t seed : s_seeds) {
        std::vector<uint32_t> all = Build(seed, 20, 11);
        EXPECT_EQ(all, Build(seed, 20, 11));
        std::vector<uint32_t> parts;
        for (uint32_t p : s_order) {
            std::vector<uint32_t> part = Build(seed, 20, p);
            parts.insert(parts.end(), part.begin(), part.end());
        }
        parts.push_back(0);
        parts.push_back(2);
        EXPECT_EQ(all, parts);
        EXPECT_EQ(Build(seed, 20, 0), (std::vector<uint32_t>{0, 2}));
    }
    EXPECT_NE(Build(1, 20, 11), Build(2, 20, 11));
    EXPECT_FATAL(Build(1, 20, 12), "selector <= 11");
}

TEST(ConstSealedDeck, APartHoldsFixedGuaranteedMainAndEliteSkills) {
    // Profession 7: pools from 2100 on (69 main, 9 in list A, 5 in list B, 24 elite).
    std::vector<uint32_t> part = Build(99, 20, 7);
    // Asserted rather than expected, because the checks below index up to 19.
    ASSERT_EQ(part.size(), 20u);
    EXPECT_EQ(part[0], 814u);
    EXPECT_TRUE(part[1] >= 2169 && part[1] < 2178) << part[1];
    EXPECT_TRUE(part[2] >= 2178 && part[2] < 2183) << part[2];
    // One fixed skill and one from each of lists A and B come first, then 14 more. These may come
    // from anywhere in 2100 to 2182, the main pool and both lists, and 3 elites from 2183 to 2206
    // complete the 20.
    for (uint32_t i = 3; i < 17; ++i)
        EXPECT_TRUE(part[i] >= 2100 && part[i] < 2183) << part[i];
    for (uint32_t i = 17; i < 20; ++i)
        EXPECT_TRUE(part[i] >= 2183 && part[i] < 2207) << part[i];
    EXPECT_EQ(std::set<uint32_t>(part.begin(), part.end()).size(), part.size());
    // Without elites the last three entries are gone and 17 remain.
    EXPECT_EQ(Build(99, 20, 7, true).size(), 17u);
    // No fixed skill: the main pick draws the whole main count.
    EXPECT_EQ(Build(99, 20, 3).size(), 16u + 4u);
    EXPECT_EQ(Build(99, 20, 8).size(), 16u + 4u);
    // Other sizes split three to one.
    EXPECT_EQ(Build(99, 8, 1).size(), 8u);
    // Of 8 skills 6 are main and 2 elite, so 6 are left here.
    EXPECT_EQ(Build(99, 8, 1, true).size(), 6u);
}

TEST(ConstSealedDeck, MembershipAgreesWithTheBuiltDeck) {
    for (uint32_t seed : s_seeds) {
        for (uint32_t p = 1; p < CHAR_PROFESSIONS; ++p) {
            std::vector<uint32_t> withElite = Build(seed, 20, p);
            std::vector<uint32_t> mainPart = Build(seed, 20, p, true);
            std::set<uint32_t> main(mainPart.begin(), mainPart.end());
            // The elite skills are the tail of the deck. This relies on the same seed giving a
            // main part of the same length with and without elites.
            std::set<uint32_t> elite(withElite.begin() + mainPart.size(), withElite.end());
            for (uint32_t skill = 0; skill < CONST_SKILLS; ++skill) {
                // The last argument chooses the list to search: false asks about the main part,
                // true about the elite part. ASSERT stops at the first mismatch, since the loops
                // cover every skill for every profession and seed.
                ASSERT_EQ(ConstSealedDeckContains(skill, seed, p, false), main.count(skill) == 1) << seed << " " << p << " " << skill;
                ASSERT_EQ(ConstSealedDeckContains(skill, seed, p, true), elite.count(skill) == 1) << seed << " " << p << " " << skill;
            }
        }
        EXPECT_TRUE(ConstSealedDeckContains(2, seed, 0, false));
        EXPECT_FALSE(ConstSealedDeckContains(1, seed, 0, false));
    }
    // Selector 11 is valid for building a deck, but membership takes a single profession and
    // refuses it.
    EXPECT_FATAL(ConstSealedDeckContains(0, 5, 11, false), "profession < CHAR_PROFESSIONS");
}

TEST(ConstSealedDeck, PicksAndFixedLists) {
    const uint32_t pool[] = {10, 11, 12, 13};
    const uint32_t a[] = {20, 21};
    TArray<uint32_t> out;
    // Picks 3 with seed 5 from a pool of four and a guaranteed list of two. The second list is
    // absent, given as null with count 0. The guaranteed pick comes first, so out[0] is 20 or 21.
    ConstSealedDeckPick(&out, pool, 4, a, 2, nullptr, 0, 5, 3);
    ASSERT_EQ(out.Count(), 3u);
    EXPECT_TRUE(out[0] == 20 || out[0] == 21);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(ConstSealedDeckPickContains(out[i], pool, 4, a, 2, nullptr, 0, 5, 3));
    uint32_t missing = 0;
    for (uint32_t s : {10u, 11u, 12u, 13u, 20u, 21u})
        missing += !ConstSealedDeckPickContains(s, pool, 4, a, 2, nullptr, 0, 5, 3);
    // Six candidates less three picks leaves three. Together with the loop above, this shows that
    // membership accepts the picked skills and no other candidate.
    EXPECT_EQ(missing, 3u);
    EXPECT_FALSE(ConstSealedDeckPickContains(99, pool, 4, a, 2, nullptr, 0, 5, 3));
    // More picks than candidates: all of them.
    TArray<uint32_t> every;
    ConstSealedDeckPick(&every, pool, 4, nullptr, 0, nullptr, 0, 5, 10);
    EXPECT_EQ(every.Count(), 4u);
    const uint32_t fixed[] = {3434, 7, 3434, 9};
    TArray<uint32_t> f;
    // 3434 is one past the last skill and marks an unused entry. Both are skipped, so 7 and 9 are
    // appended in their order and the count is 2.
    EXPECT_EQ(ConstSealedDeckAppendFixed(&f, 4, fixed), 2u);
    EXPECT_EQ(f[1], 9u);
}

}  // namespace

}  // namespace ConstSealedDeckTest_cpp

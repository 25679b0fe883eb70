/*
 * Pins the region rules to literal tables: which pairs of regions match, which language a region
 * falls back to, and which languages it lists.
 */
#include "Const/GmRegion.h"

#include <gtest/gtest.h>

namespace GmRegionTest_cpp {

namespace {

TEST(GmRegion, Match) {
    struct Case {
        int32_t region, other;
        bool match;
    };
    // Equal values are not enough to match: 7 with 7 and -2 with -2 both fail. Region 0 matches 4
    // but not 7.
    for (Case c : {Case{5, -2, false}, Case{6, -2, false}, Case{0, -2, true}, Case{4, -2, true}, Case{0, 4, true},
                   Case{5, 5, true}, Case{5, 6, false}, Case{6, 6, true}, Case{4, 5, false}, Case{7, 7, false},
                   Case{0, 7, false}, Case{-1, 0, false}, Case{0, -1, false}, Case{-2, -2, false}}) {
        EXPECT_EQ(GmRegionMatch(c.region, c.other), c.match) << c.region << " " << c.other;
    }
}

TEST(GmRegion, Languages) {
    EXPECT_EQ(GmRegionLanguage(2, 9), 9u);
    EXPECT_EQ(GmRegionLanguage(2, 10), 10u);
    // Language 1 is missing from region 2's list below, so the result is 0.
    EXPECT_EQ(GmRegionLanguage(2, 1), 0u);
    EXPECT_EQ(GmRegionLanguage(3, 2), 0u);
    uint32_t count = 0;
    const uint32_t* list = GmRegionLanguageList(2, &count);
    ASSERT_EQ(count, 7u);
    const uint32_t expected[] = {0, 2, 3, 4, 5, 9, 10};
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(list[i], expected[i]);
    list = GmRegionLanguageList(7, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(list[0], 0u);
}

}  // namespace

}  // namespace GmRegionTest_cpp

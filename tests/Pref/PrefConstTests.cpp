/*
 * Checks the constant preference tables against expected results written out here, so a changed
 * row usually needs a matching change in these tests. Rows are reached in three ways: by key, by
 * walking one location, and by id. The later tests call through the function pointers that value
 * rows carry and compare the code tables which UiPrefGetMapping hands out. These are plain tests
 * without a fixture, and none of them initializes the preference system first.
 */
#include "Pref/PrConst.h"

#include "Base/Os/OsSysInfo.h"
#include "Lang/LangApi.h"
#include "Support/Fatal.h"
#include "Ui/UiApi.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace PrefConstTests_cpp {

namespace {

TEST(PrefConst, KeysLocationsAndNamesOfTheTables) {
    // Retired flag keys name no row; the others up to 116 all do.
    const std::set<uint32_t> retired = {0, 23, 24, 32, 44, 45, 46, 51, 59};
    // The range runs one past the last key, so 117 has to miss just as the retired keys do.
    for (uint32_t key = 0; key <= 117; ++key) {
        uint32_t pref = 999;
        PrefFlagInfo info{};
        bool found = PrefFindFlagByKey(key, &pref, &info);
        EXPECT_EQ(found, key <= 116 && !retired.count(key)) << key;
        // A miss must replace the 999 with PREF_FLAGS, the table size, which is no valid row id.
        EXPECT_EQ(pref, found ? pref : PREF_FLAGS);
        if (found) {
            EXPECT_EQ(info.key, key);
            // Named exactly when local: the local file's key names.
            EXPECT_EQ(info.name != nullptr, info.location == PREF_LOCATION_LOCAL) << key;
        }
    }
    // Value keys are exactly 0..43, window keys 0..106 but 2 and 41.
    for (uint32_t key = 0; key < 44; ++key) {
        uint32_t pref;
        PrefValueInfo info;
        EXPECT_TRUE(PrefFindValueByKey(key, &pref, &info)) << key;
    }
    uint32_t windowKeys = 0;
    for (uint32_t key = 0; key <= 107; ++key) {
        uint32_t pref;
        PrefWindowInfo info;
        bool found = PrefFindWindowByKey(key, &pref, &info);
        EXPECT_EQ(found, key <= 106 && key != 2 && key != 41) << key;
        windowKeys += found;
    }
    // Of the 108 keys tried, 2, 41 and 107 miss, which leaves 105 hits. Matching that to
    // PREF_WINDOWS catches a window added with a key outside the range.
    EXPECT_EQ(windowKeys, PREF_WINDOWS);
    // Window 96 is the only character window, 73 the only local one.
    std::vector<uint32_t> charWindows, localWindows;
    PrefWindowInfo window;
    // The call moves pos forward to the next matching row and returns false when none is left. The
    // increment steps past that row, otherwise the same one would be found again.
    for (uint32_t pos = 0; PrefWindowNextInLocation(PREF_LOCATION_CHAR, &pos, &window); ++pos)
        charWindows.push_back(pos);
    for (uint32_t pos = 0; PrefWindowNextInLocation(PREF_LOCATION_LOCAL, &pos, &window); ++pos)
        localWindows.push_back(pos);
    EXPECT_EQ(charWindows, std::vector<uint32_t>{96});
    EXPECT_EQ(localWindows, std::vector<uint32_t>{73});
    // Two neighbouring rows with different flags, so a table shifted by one row here fails.
    EXPECT_EQ(PrefGetWindowInfo(53).flags, PREF_WINDOW_FLAG_VISIBLE);
    EXPECT_EQ(PrefGetWindowInfo(54).flags, 0u);
    // Enumerators visit a location's rows in id order.
    std::vector<uint32_t> acctStrings;
    PrefStringInfo string;
    for (uint32_t pos = 0; PrefStringNextInLocation(PREF_LOCATION_ACCT, &pos, &string); ++pos)
        acctStrings.push_back(pos);
    EXPECT_EQ(acctStrings, std::vector<uint32_t>{PREF_STRING_SLOT_ORDER});
    EXPECT_EQ(std::u16string(PrefGetEnumInfo(PREF_ENUM_UI_SCALE).name), u"UiScale");
    // The first entry is -1, so an index into this table is not the value itself.
    EXPECT_EQ(PrefGetEnumInfo(PREF_ENUM_UI_SCALE).table[0], -1);
    // The id ends in _2 but the row's name does not, so names can't be derived from the ids.
    EXPECT_EQ(std::u16string(PrefGetValueInfo(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE_2).name),
              u"DistrictLastVisitedLanguage");
}

TEST(PrefConst, AccessorsStopOnIdsOutOfRange) {
    // The table size is the first invalid id. The expected text is the failed condition itself, so
    // renaming a table or its parameter breaks these lines.
    EXPECT_FATAL(PrefGetEnumInfo(PREF_ENUMS), "pref < arrsize(s_enumInfo)");
    EXPECT_FATAL(PrefGetFlagInfo(PREF_FLAGS), "pref < arrsize(s_flagInfo)");
    EXPECT_FATAL(PrefGetStringInfo(PREF_STRINGS), "pref < arrsize(s_stringInfo)");
    EXPECT_FATAL(PrefGetValueInfo(PREF_VALUES), "pref < arrsize(s_valueInfo)");
    EXPECT_FATAL(PrefGetWindowInfo(PREF_WINDOWS), "pref < arrsize(s_windowInfo)");
}

TEST(PrefConst, ValueChecks) {
    uint32_t system = OsGetDefaultLanguage();
    // A rejected language falls back to the system's, which differs between machines and may
    // itself not be selectable; then 0 is expected.
    uint32_t systemOrZero = LangIsSelectable(system) ? system : 0;
    struct Case {
        uint32_t pref;
        uint32_t value;
        uint32_t stored;
    };
    // Values are unsigned, so uint32_t(-1) is how a scale of -1 is passed: it is kept, while -2
    // and 3 both become 2. Screen width has a lower bound of 640 but lets 0xFFFFFFFF through.
    const Case cases[] = {
        {PREF_VALUE_CAMERA_FOV, 101, 50},  // the lower bound, not the nearer one
        {PREF_VALUE_CAMERA_FOV, 40, 50},
        {PREF_VALUE_CAMERA_FOV, 100, 100},
        {PREF_VALUE_VOL_MUSIC, 101, 0},
        {PREF_VALUE_SCREEN_SIZE_X, 600, 640},
        {PREF_VALUE_SCREEN_SIZE_X, 0xFFFFFFFF, 0xFFFFFFFF},
        {PREF_VALUE_WINDOW_POS_X, 0x80000000, 0},
        {PREF_VALUE_MOBILE_UI_SCALE, 3, 2},
        {PREF_VALUE_MOBILE_UI_SCALE, uint32_t(-2), 2},
        {PREF_VALUE_MOBILE_UI_SCALE, uint32_t(-1), uint32_t(-1)},
        {PREF_VALUE_LANGUAGE, 12, systemOrZero},
        {PREF_VALUE_LANGUAGE, 17, 17},
        {PREF_VALUE_LANGUAGE, 7, 0},  // known, not selectable
        {PREF_VALUE_LANGUAGE, 3, 3},
        {PREF_VALUE_LANGUAGE_AUDIO, 7, 7},
        {PREF_VALUE_LANGUAGE_AUDIO, 9, LangGetAlternateFallback(system)},
    };
    for (const Case& c : cases) {
        const PrefValueInfo& info = PrefGetValueInfo(c.pref);
        // This has to be an ASSERT, because the next line calls through the pointer.
        ASSERT_NE(info.clampProc, nullptr) << c.pref;
        EXPECT_EQ(info.clampProc(c.pref, c.value), c.stored) << "pref " << c.pref << " value " << c.value;
    }
    // A row may have no check at all, so code calling clampProc must test for null first.
    EXPECT_EQ(PrefGetValueInfo(PREF_VALUE_VOL_MASTER).clampProc, nullptr);
    EXPECT_TRUE(PrefGetValueInfo(PREF_VALUE_VOL_MUSIC).flags & PREF_VALUE_FLAG_STRICT);
    EXPECT_FALSE(PrefGetValueInfo(PREF_VALUE_SCREEN_SIZE_X).flags & PREF_VALUE_FLAG_STRICT);
    EXPECT_TRUE(LangIsSelectable(0));
    EXPECT_FALSE(LangIsSelectable(7));
    EXPECT_TRUE(LangIsSelectable(17));
}

TEST(PrefConst, CodeTablesOfTheUiShell) {
    struct Case {
        uint32_t pref;
        std::vector<std::pair<uint32_t, uint32_t>> pairs;
    };
    // Pairs are value, then stored code, and their order counts: loading an unknown code gives the
    // first pair's value. For the sort method, value 3 is stored as 7 and code 3 reads back as
    // value 4.
    const Case cases[] = {
        {PREF_VALUE_AUTO_TOURN_PARTY_SORT, {{1, 0}, {0, 1}}},
        {PREF_VALUE_SKILL_LIST_FILTER_RARITY, {{2, 2}, {0, 0}, {1, 1}}},
        {PREF_VALUE_SKILL_LIST_SORT_METHOD, {{0, 0}, {1, 1}, {2, 2}, {3, 7}, {4, 3}, {5, 4}, {6, 5}, {7, 6}}},
        {PREF_VALUE_SKILL_LIST_VIEW_MODE, {{2, 2}, {0, 0}, {1, 1}}},
        {PREF_VALUE_LAST_LOGIN_METHOD, {{0, 0}, {1, 1}, {2, 2}}},
        {PREF_VALUE_VOL_MUSIC, {}},
    };
    for (const Case& c : cases) {
        // Both outputs start with junk, so the case without pairs proves that they are overwritten
        // with null and 0.
        const PrefCodePair* table = reinterpret_cast<const PrefCodePair*>(1);
        uint32_t size = 99;
        UiPrefGetMapping(c.pref, &table, &size);
        std::vector<std::pair<uint32_t, uint32_t>> got;
        for (uint32_t i = 0; i < size; ++i)
            got.emplace_back(table[i].value, table[i].code);
        EXPECT_EQ(got, c.pairs) << c.pref;
        EXPECT_EQ(table == nullptr, c.pairs.empty());
        // Exactly the coded rows ask for a table.
        EXPECT_EQ(PrefGetValueInfo(c.pref).getMappingProc != nullptr, !c.pairs.empty());
    }
}

}  // namespace

}  // namespace PrefConstTests_cpp

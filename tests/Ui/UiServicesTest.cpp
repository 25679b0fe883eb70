// Key glyphs and the small shared services.
#include <numeric>

#include "Base/Rtl/File.h"
#include "Engine/Frame/FrApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Pref/PrIds.h"
#include "Support/Fatal.h"
#include "Support/FilesIdle.h"
#include "Support/TempFolder.h"
#include "Ui/UiApi.h"
#include "Ui/UiInput.h"
#include "Ui/UiTestSupport.h"

namespace UiServicesTest_cpp {

namespace {

using UiServicesTest = UiTest;

// The table pins the ends of three key ranges and the keys just outside them. Keys 32 to 43 give
// the key minus 22, so 41 gives 19. In 48 to 57 the first key comes last: 48 gives 9 while 49
// gives 0. Keys 95 to 104 repeat that order.
TEST_F(UiServicesTest, KeyboardAndGamepadGlyphIndices) {
    struct Case {
        uint32_t key, glyph;
    };
    const Case keys[] = {{32, 10}, {41, 19}, {43, 21}, {44, UI_GLYPH_NONE}, {48, 9},   {95, 9},
                         {49, 0},  {57, 8},  {96, 0},  {104, 8},           {105, UI_GLYPH_NONE}, {65, UI_GLYPH_NONE},
                         {31, UI_GLYPH_NONE}};
    for (const Case& c : keys)
        EXPECT_EQ(UiInputKeyboardGlyphIndex(c.key), c.glyph) << "key " << c.key;
    // Button 0 has a glyph of its own, 31; the other buttons checked give the button minus 1, so
    // 20 gives 19.
    EXPECT_EQ(UiInputGamepadGlyphIndex(0), 31u);
    EXPECT_EQ(UiInputGamepadGlyphIndex(1), 0u);
    EXPECT_EQ(UiInputGamepadGlyphIndex(20), 19u);
    // 20 passes the range check and 21 fails it, so this is the first id past the last button.
    EXPECT_FATAL(UiInputGamepadGlyphIndex(21), "buttonId >= GAMEPAD_BUTTON_NONE && buttonId < GAMEPAD_BUTTON_COUNT");
}

TEST_F(UiServicesTest, KeyGlyphFollowsTheRemappedPhysicalKey) {
    OpenArchive();  // the glyph art's
    FrameStartup();
    // Indexed by physical key, holding the action that key triggers. It starts as the identity, so
    // overwriting entry 41 also leaves action 41 without a key, which the last lookup relies on.
    uint32_t remap[117];
    std::iota(remap, remap + 117, 0u);
    remap[41] = 200;  // F10 now triggers action 200
    FrameSetKeyRemapTable(117, remap);
    HFrameImageList list = nullptr;
    // The outputs start at values the call must replace, so one left unwritten shows up below.
    uint32_t glyph = 7, mapped = 0;
    FrameGamepadBinding binding{9, 9, 9, 9};
    EXPECT_TRUE(UiInputGetKeyGlyph(200, &list, &glyph, &mapped, &binding));
    EXPECT_NE(list, nullptr);
    EXPECT_EQ(glyph, 19u);
    EXPECT_EQ(mapped, 41u);
    EXPECT_EQ(binding.key, 0u);  // cleared: no gamepad
    // A letter has no glyph; an action nothing is mapped onto neither.
    EXPECT_FALSE(UiInputGetKeyGlyph(65, &list, &glyph, &mapped, nullptr));
    // The failed lookup must also clear the list left by the successful one.
    EXPECT_EQ(list, nullptr);
    // Key 65 is still reported: the action has a key, and what is missing is its glyph.
    EXPECT_EQ(mapped, 65u);
    EXPECT_FALSE(UiInputGetKeyGlyph(41, &list, &glyph, &mapped, nullptr));
    EXPECT_EQ(mapped, 0u);
    UiInputShutdown();
    FrameShutdown();
}

TEST_F(UiServicesTest, PercentsTerritoriesAndUnlocks) {
    // Percents are offset by one: 0.5 * 100 + 1 = 51, and scale 0 gives 1. The inverse takes the
    // one off again.
    EXPECT_EQ(UiScaleToPercent(0.5f), 51u);
    EXPECT_EQ(UiScaleToPercent(0.0f), 1u);
    EXPECT_FLOAT_EQ(UiPercentToScale(51), 0.5f);
    EXPECT_FLOAT_EQ(UiPercentToScale(1), 0.0f);
    // 5 and 6 share a text, -2 has its own, and both 7 and -1 end in the fallback 100298.
    const std::pair<int32_t, uint32_t> territories[] = {{0, 2576}, {1, 2580}, {2, 2578}, {3, 2581}, {4, 2579},
                                                        {5, 2577}, {6, 2577}, {-2, 2575}, {7, 100298}, {-1, 100298}};
    for (auto [territory, text] : territories)
        EXPECT_EQ(UiGetTerritoryText(territory), text) << territory;
    const std::pair<uint32_t, uint32_t> unlocks[] = {{44, 3}, {2, 3}, {45, 4}, {3, 4}, {4, 2}, {5, 0}, {36, 1}, {6, 5}};
    for (auto [feature, unlock] : unlocks)
        EXPECT_EQ(UiAccountFeatureToUnlock(feature), unlock) << feature;
    // Counts are summed over the features of one unlock: 2 and 44 both map to unlock 3, giving 1 +
    // 3 = 4. Feature 5 alone maps to unlock 0, giving 7.
    s_world.features = {{2, 1}, {44, 3}, {5, 7}};
    EXPECT_EQ(UiAccountFeatureGetCount(3), 4u);
    EXPECT_EQ(UiAccountFeatureGetCount(0), 7u);
    // Feature 6 maps to unlock 5, yet counting that unlock is fatal, so not every mapped unlock
    // can be counted.
    EXPECT_FATAL(UiAccountFeatureGetCount(5), "No valid case for switch variable");
}

TEST_F(UiServicesTest, SkillIconsFollowTheTerritoryAndTheHighResolutionSetting) {
    // The mission client's territory rule reads the account's region.
    MsCliOps missionOps{};
    missionOps.getAccountRegion = [] { return s_world.accountRegion; };
    MsCliSetOps(&missionOps);
    struct Case {
        const char* name;
        uint32_t skill, region;
        bool feature, hdPreference;
        uint32_t icon;
    };
    constexpr uint32_t ALL_ICONS = 3426, NORMAL_ONLY = 3427;
    // The high resolution icon needs both the feature and the preference, and then beats the
    // territory's alternative. A skill without the wanted icon falls back to its normal one.
    const Case cases[] = {
        {"normal", ALL_ICONS, 3, false, false, 200001},
        {"alternative territory 5", ALL_ICONS, 5, false, false, 200003},
        {"alternative territory 6", ALL_ICONS, 6, false, true, 200003},
        {"high resolution wins", ALL_ICONS, 5, true, true, 200002},
        {"the feature without the preference", ALL_ICONS, 3, true, false, 200001},
        {"no other icons", NORMAL_ONLY, 5, true, true, 200011},
    };
    for (const Case& c : cases) {
        s_world.accountRegion = c.region;
        s_world.featuresOn = c.feature;
        s_world.flags[PREF_FLAG_HD_UI] = c.hdPreference;
        EXPECT_EQ(UiGetSkillIcon(c.skill), c.icon) << c.name;
    }
    // missionOps is a local, so it must not stay registered after the test returns.
    MsCliSetOps(nullptr);
}

TEST_F(UiServicesTest, PreferredDistrictFallsBackToTheDistrictAndTheAccount) {
    struct Case {
        const char* name;
        uint32_t storedTerritory, storedLanguage;
        int32_t districtRegion;
        uint32_t accountRegion;
        int32_t territory;
    };
    // The order is stored territory, district region, account region. With 9 stored, region 1 is
    // taken, while region 8 is passed over for the account's 3. The stored -2 is unsigned and must
    // come back as a signed -2.
    const Case cases[] = {
        {"stored", 2, 0, 1, 3, 2},
        {"territory 9, district 8: the account's", 9, 0, 8, 3, 3},
        {"territory 9, district 1", 9, 0, 1, 3, 1},
        {"international stays", static_cast<uint32_t>(-2), 0, 1, 3, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Despite its name, this preference holds the territory; the next one holds the language.
        s_world.values[PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE_2] = c.storedTerritory;
        s_world.values[PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE] = c.storedLanguage;
        s_world.districtRegion = c.districtRegion;
        s_world.accountRegion = c.accountRegion;
        // 99 is no expected territory and lies above the language bound, so an output left
        // unwritten fails the checks.
        int32_t territory = 99;
        uint32_t language = 99;
        UiGetPreferredDistrict(1, &territory, &language);
        EXPECT_EQ(territory, c.territory);
        EXPECT_LT(language, 11u);
    }
    int32_t territory;
    uint32_t language;
    // 877 equals MISSIONS, one past the last valid mission. The outputs stay unset because nothing
    // reads them.
    EXPECT_FATAL(UiGetPreferredDistrict(877, &territory, &language), "MISSIONS != mission");
}

}  // namespace

}  // namespace UiServicesTest_cpp

// The language rule, applying a language, the fallback and the language key.
#include "Pref/PrIds.h"
#include "Support/Fatal.h"
#include "Ui/UiGame.h"
#include "Ui/UiLanguage.h"
#include "Ui/UiTestSupport.h"

namespace UiLanguageTest_cpp {

namespace {

using UiLanguageTest = UiTest;

// The rows share one world, so each of them writes all four inputs of the rule (state, territory,
// region, game master) before asking. The language applied by an earlier row stays in place and
// must not sway the later answers.
TEST_F(UiLanguageTest, RuleByStateTerritoryRegionAndRights) {
    struct Case {
        const char* name;
        uint32_t state;
        int32_t territory;
        uint32_t region;
        bool gameMaster;
        uint32_t language, use;
        bool allowed;
        uint32_t reason;
    };
    // Several rows differ from a neighbour in one input. Text 0 in region 5 is refused with reason
    // 4 in the game, yet passes for a game master and passes at the login, where the territory
    // decides instead: territory 5 refuses the same text 0 there. That refusal carries reason 0,
    // so a reason of 0 is no sign of success.
    const Case cases[] = {
        {"text language 7 is never selectable", UI_STATE_GAME, 0, 0, true, 7, 0, false, 2},
        {"alternate 6 is not an alternate language", UI_STATE_GAME, 0, 0, false, 6, 1, false, 2},
        {"store refuses 6", UI_STATE_STORE, 0, 0, false, 6, 0, false, 3},
        {"store refuses 17", UI_STATE_STORE, 0, 0, false, 17, 0, false, 3},
        {"6 elsewhere", UI_STATE_GAME, 0, 0, false, 6, 0, true, 0},
        {"region 5 refuses text 0", UI_STATE_GAME, 0, 5, false, 0, 0, false, 4},
        {"region 5 allows alternate 0", UI_STATE_GAME, 0, 5, false, 0, 1, true, 0},
        {"region 6 allows alternate 7", UI_STATE_GAME, 0, 6, false, 7, 1, true, 0},
        {"other regions refuse alternate 7", UI_STATE_GAME, 0, 1, false, 7, 1, false, 1},
        {"a game master passes the region", UI_STATE_GAME, 0, 5, true, 0, 0, true, 0},
        {"a game master passes the store", UI_STATE_STORE, 0, 0, true, 6, 0, true, 0},
        {"login with territory 5 refuses text 0", UI_STATE_PREGAME_LOGIN, 5, 0, false, 0, 0, false, 0},
        {"login with territory 6 allows alternate 0", UI_STATE_PREGAME_LOGIN, 6, 0, false, 0, 1, true, 0},
        {"no frame with territory 2 allows text 3", UI_STATE_NONE, 2, 5, false, 3, 0, true, 0},
        {"login ignores the region", UI_STATE_PREGAME_LOGIN, 0, 5, false, 0, 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_world.uiState = c.state;
        s_world.installTerritory = c.territory;
        s_world.accountRegion = c.region;
        s_world.gameMaster = c.gameMaster;
        // 99 is none of the reasons in the table, so it shows whether the call wrote one. An
        // allowed language must leave it at 99, and the reason column of an allowed row is not
        // read.
        uint32_t reason = 99;
        EXPECT_EQ(UiLanguageIsAllowed(c.language, c.use, &reason), c.allowed);
        EXPECT_EQ(reason, c.allowed ? 99u : c.reason);
        // Setting must reach the same verdict as asking did for the same inputs.
        EXPECT_EQ(UiLanguageSet(c.language, c.use, &reason), c.allowed);
    }
}

TEST_F(UiLanguageTest, ApplyingTellsEveryFollowerOnce) {
    s_world.uiState = UI_STATE_GAME;
    ASSERT_TRUE(UiLanguageSet(3, LANGUAGE_USE_TEXT, nullptr));
    // A text language has the longer chain: the preference is saved first, then the text, url,
    // server and mission followers are told, and the font set comes last. The alternate language
    // further down reaches the mission first and its own preference after it.
    EXPECT_EQ(Take(), (std::vector<std::string>{"pref value 10 = 3", "text language 3", "url language 3",
                                                "server language 3", "mission language 3", "font set 3 0"}));
    // Setting the language already in force succeeds without a single call.
    EXPECT_TRUE(UiLanguageSet(3, LANGUAGE_USE_TEXT, nullptr));
    EXPECT_TRUE(Take().empty());
    ASSERT_TRUE(UiLanguageSet(2, LANGUAGE_USE_ALTERNATE, nullptr));
    EXPECT_EQ(Take(), (std::vector<std::string>{"mission alternate 2", "pref value 11 = 2"}));
    EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_TEXT), 3u);
    EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_ALTERNATE), 2u);
    EXPECT_FATAL(UiLanguageApply(18, 0), "ValidateLanguage(language)");
    EXPECT_FATAL(UiLanguageGet(2), "(unsigned)use < LANGUAGE_USES");
}

TEST_F(UiLanguageTest, LanguageKeyPreviewsTheDefaultAndRestoresEnglish) {
    s_world.uiState = UI_STATE_GAME;
    // osLanguage is the default that the key previews. Holding the key changes the effective
    // language alone: the chosen one stays 0 and neither the preference nor the server is told, so
    // the release can go back to the chosen language.
    s_world.osLanguage = 3;
    UiLanguageSet(0, LANGUAGE_USE_TEXT, nullptr);
    Take();
    UiLanguageOnKeyDown();
    EXPECT_EQ(UiLanguageGetEffective(LANGUAGE_USE_TEXT), 3u);
    EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_TEXT), 0u);
    EXPECT_EQ(Take(), (std::vector<std::string>{"text language 3", "font set 3 2"}));
    UiLanguageOnKeyUp();
    EXPECT_EQ(UiLanguageGetEffective(LANGUAGE_USE_TEXT), 0u);
    EXPECT_EQ(Take(), (std::vector<std::string>{"text language 0", "font set 0 2"}));
    // Showing German, the key shows English (with its own font set).
    UiLanguageSet(3, LANGUAGE_USE_TEXT, nullptr);
    Take();
    UiLanguageOnKeyDown();
    // With 3 both chosen and the default, previewing the default would change nothing, so the key
    // turns to 0 instead.
    EXPECT_EQ(Take(), (std::vector<std::string>{"text language 0", "font set 0 3"}));
    UiLanguageOnKeyUp();
    // English shown and English the default: nothing to show.
    s_world.osLanguage = 0;
    UiLanguageSet(0, LANGUAGE_USE_TEXT, nullptr);
    // This also discards what the last key release recorded, so the closing check sees only the
    // two key calls that follow.
    Take();
    UiLanguageOnKeyDown();
    UiLanguageOnKeyUp();
    EXPECT_TRUE(Take().empty());
}

TEST_F(UiLanguageTest, StartUpFallsBackToTheFirstAllowedAndWithoutOneAppliesTheDefault) {
    // Region 5 outside the pre-game: only 7 for text, which is never selectable.
    s_world.uiState = UI_STATE_GAME;
    s_world.accountRegion = 1;
    s_world.values[PREF_VALUE_LANGUAGE] = 7;
    s_world.flags[PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT] = 1;
    // The saved 7 is refused and 0 takes its place; with the match flag on, the alternate ends on
    // the same 0.
    UiLanguageStartup();
    EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_TEXT), 0u);
    EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_ALTERNATE), 0u);

    UiLanguageReset();
    s_world.accountRegion = 5;
    // With no text language allowed, the default 8 is applied even though the rule does not let it
    // be chosen.
    s_world.osLanguage = 8;
    UiLanguageStartup();
    EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_TEXT), 8u);
    // 8 cannot be spoken: the alternate falls back.
    EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_ALTERNATE), LangGetAlternateFallback(8));
}

TEST_F(UiLanguageTest, RevalidatingResetsOnlyWhatTheRuleNoLongerAllows) {
    UiLanguageRevalidate();
    EXPECT_TRUE(Take().empty()) << "no language chosen yet";
    s_world.uiState = UI_STATE_GAME;
    s_world.osLanguage = 2;
    ASSERT_TRUE(UiLanguageSet(6, LANGUAGE_USE_TEXT, nullptr));
    ASSERT_TRUE(UiLanguageSet(2, LANGUAGE_USE_ALTERNATE, nullptr));
    Take();
    UiLanguageRevalidate();
    EXPECT_TRUE(Take().empty()) << "both still allowed";
    // The store refuses text 6: the text language falls back to the default.
    s_world.uiState = UI_STATE_STORE;
    UiLanguageRevalidate();
    EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_TEXT), 2u);
    EXPECT_EQ(Take().front(), "pref value 10 = 2");
    // Region 1 allows text 0 but not alternate 7 (kept from region 6): only the alternate
    // changes, to the text language.
    s_world.uiState = UI_STATE_GAME;
    s_world.accountRegion = 6;
    ASSERT_TRUE(UiLanguageSet(7, LANGUAGE_USE_ALTERNATE, nullptr));
    // Text 0 has to be in force before the region changes, because the refused alternate falls
    // back to the text language and not to osLanguage, which is still 2.
    UiLanguageApply(0, LANGUAGE_USE_TEXT);
    Take();
    s_world.accountRegion = 1;
    UiLanguageRevalidate();
    EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_TEXT), 0u);
    EXPECT_EQ(Take(), (std::vector<std::string>{"mission alternate 0", "pref value 11 = 0"}));
}

}  // namespace

}  // namespace UiLanguageTest_cpp

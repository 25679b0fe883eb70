// Language ids: the selectable list, the second language and the name texts.
#include "Base/Os/OsSysInfo.h"
#include "Lang/LangApi.h"
#include "Support/Fatal.h"

#include <gtest/gtest.h>

#include <vector>

namespace LangTest_cpp {

namespace {

class LangTest : public ::testing::Test {
protected:
    // The language is global state, so each test puts the system's own back for the tests that
    // follow.
    void TearDown() override { LangInit(OsGetDefaultLanguage()); }

    static std::vector<uint32_t> List() {
        std::vector<uint32_t> list;
        for (uint32_t i = 0; i < LangGetEnumCount(); ++i)
            list.push_back(LangGetEnum(i));
        return list;
    }
};

// Language 8 moves to the front and the other eleven keep their order, so index 0 names language 8
// and index 1 names language 0.
TEST_F(LangTest, SelectableListStartsWithTheSystemLanguage) {
    LangInit(LANGUAGE_JAPANESE);
    EXPECT_EQ(List(), (std::vector<uint32_t>{8, 0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 17}));
    EXPECT_EQ(LangGetEnumNameText(0), 57795u);
    EXPECT_EQ(LangGetEnumNameText(1), 2563u);
    LangInit(OsLocaleLanguage("sv_SE.UTF-8"));  // a locale no language maps to
    EXPECT_EQ(List(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17}));
    LangInit(13);  // not selectable at all: the base order
    EXPECT_EQ(List(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17}));
    // The list has twelve entries, so 12 is the first index out of range.
    EXPECT_FATAL(LangGetEnum(12), "index < arrsize(s_langEnumLUT)");
}

// A language that may be second is returned as it is: 7 under German and 2 under Japanese.
// Otherwise the system language is taken if it qualifies, as German, 3, does; Japanese, 8, does
// not, which leaves 0.
TEST_F(LangTest, SecondLanguageFallsBackToTheSystemsThenEnglish) {
    for (uint32_t language = 0; language < LANGUAGES; ++language)
        EXPECT_EQ(LangIsAlternateLanguage(language), language <= 5 || language == 7) << language;
    LangInit(LANGUAGE_GERMAN);
    EXPECT_EQ(LangGetAlternateFallback(LANGUAGE_CHINESE_TRADITIONAL), 3u);
    EXPECT_EQ(LangGetAlternateFallback(LANGUAGE_CHINESE_SIMPLIFIED), 7u);
    LangInit(LANGUAGE_JAPANESE);
    EXPECT_EQ(LangGetAlternateFallback(LANGUAGE_CHINESE_TRADITIONAL), 0u);
    EXPECT_EQ(LangGetAlternateFallback(LANGUAGE_FRENCH), 2u);
}

// Languages 11 and 16 are not in the selectable list and share one text, 100298, for both kinds of
// name.
TEST_F(LangTest, NameTexts) {
    struct Case {
        uint32_t language;
        uint32_t name;
        uint32_t alt;
    } cases[] = {
        {0, 2563, 57796}, {7, 2570, 57803}, {8, 57795, 57804}, {9, 44179, 57805},
        {10, 58781, 58782}, {11, 100298, 100298}, {16, 100298, 100298}, {17, 2572, 57806},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LangGetNameText(c.language), c.name) << c.language;
        EXPECT_EQ(LangGetNameTextAlt(c.language), c.alt) << c.language;
    }
}

}  // namespace

}  // namespace LangTest_cpp

/*
 * Checks how sound categories are keyed, loaded from an ini file and limited in their number of
 * sounds. A short name packs into a numeric key, the file fills a category under that key, and
 * lookups by key then give its volume, effects and limit. Limits react to mute, to another
 * category being solo, and to how many voices are free. The categories are reached through free
 * functions and not through the fixture, so tests that load them without starting the engine
 * destroy them at the end.
 */
#include "Engine/Sound/SndCategory.h"

#include "Base/Rtl/Log.h"
#include "Support/LogCapture.h"
#include "SndTestSupport.h"

namespace SndCategoryTest_cpp {

namespace {

using SndCategoryTest = SndTest;

// The key is 0x30000000 plus a base 23 number whose first letter is the lowest digit: "mb" is b =
// 1 times 23 plus m = 11, or 34. Since a is digit 0, "a" packs like the empty name.
TEST(SndPackName, KeysFromShortNames) {
    struct Case {
        const char* name;
        uint32_t key;
    } cases[] = {
        {"", 0x30000000},
        {"a", 0x30000000},
        {"b", 0x30000001},
        {"mb", 0x30000000 + 1 * 23 + 11},
        {"Amb", 0x30000000 + 1 * 23 + 11},  // the upper-case letter drops out
        {"abc", 0x30000000 + (2 * 23 + 1) * 23},
        {"z", 0x30000000 + 21},
        {"abcdefgh", SndPackName("abcdefg")},  // the eighth character is ignored
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.key, SndPackName(c.name)) << c.name;
    // Keys are not unique. With 23 digits for 26 letters some share one (j and k, q and v, x and
    // z), and a trailing number adds nothing, so two such names would mean the same category.
    const char* alike[][2] = {{"jam", "kam"}, {"quiet", "vuiet"}, {"xyz", "zyx"}, {"amb2", "amb"}};
    for (auto& pair : alike)
        EXPECT_EQ(SndPackName(pair[0]), SndPackName(pair[1])) << pair[0];
    EXPECT_NE(SndPackName("amb"), SndPackName("bma"));
}

TEST_F(SndCategoryTest, AMissingFileLogsAndGivesTheFallbackLimits) {
    CLogCapture log;
    char16_t idPath[FILE_ID_PATH_CHARS];
    // 175192 is 0x2ac58, and the log shows an id path as six hex digits, while an ordinary path is
    // logged as it was given.
    FileMakeIdPath(175192, idPath);
    SndLoadCategories(idPath);
    SndLoadCategories(m_temp.Sub(u"none.ini").c_str());
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR),
              (std::vector<std::string>{"Sound: Failed to load category init file 0x02ac58",
                                        "Sound: Failed to load category init file " + U8(m_temp.Sub(u"none.ini"))}));
    CSndCategory* category = SndCategoryGet(SndPackName("amb"));
    EXPECT_EQ(12, category->m_maxSounds);
    EXPECT_EQ(8, category->GetLimit());
    EXPECT_EQ(4, category->m_minSounds);
    EXPECT_EQ(0, category->GetVolume());
    EXPECT_EQ(0, category->GetEffects());
    // Finding an unknown key never gives null here but the default category itself, the same
    // object and not a copy.
    EXPECT_EQ(SndCategoryFind(0x12345678), SndCategoryGet(SND_CATEGORY_DEFAULT));
    SndCategoryDestroyAll();
}

TEST_F(SndCategoryTest, TheFileDeclaresCategoriesAndSkipsLongNames) {
    CLogCapture log;
    SndLoadCategories(PutProfile(u"cat.ini", u"[Amb]\nVolume=-300\nEffects=-200\nMinSounds=2\nMaxSounds=6\n"
                                            u"SoundType=1\n3DMode=2\n"
                                            u"[toolongnm]\nMaxSounds=3\n"
                                            u"[Fx]\nMute=1\n")
                          .c_str());
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR),
              (std::vector<std::string>{"Sound: Category name 'toolongnm' is longer than seven characters"}));
    // The capital A drops out of the key, so "mb" finds the section [Amb], while the stored name
    // keeps its spelling.
    CSndCategory* amb = SndCategoryFind(SndPackName("mb"));
    EXPECT_STREQ("Amb", amb->GetName());
    EXPECT_EQ(-300, amb->GetVolume());
    EXPECT_EQ(-200, amb->GetEffects());
    EXPECT_EQ(6, amb->GetLimit());
    EXPECT_EQ(1, amb->GetSoundType());
    EXPECT_EQ(2, amb->Get3dMode());
    EXPECT_EQ(0, SndCategoryFind(SndPackName("x"))->GetLimit());  // defaults of the file
    EXPECT_EQ(0, SndCategoryGet(SndPackName("Fx"))->GetLimit());  // muted
    // Undeclared keys take an all-zero category while the file was read.
    CSndCategory* undeclared = SndCategoryGet(SndPackName("toolong"));
    EXPECT_EQ(0, undeclared->m_maxSounds);
    EXPECT_EQ(0, undeclared->GetLimit());
    EXPECT_EQ(0, SndCategoryFind(0x1234)->GetLimit());
    SndCategoryDestroyAll();
}

TEST_F(SndCategoryTest, OneSoloCategorySilencesTheOthers) {
    SndLoadCategories(PutProfile(u"solo.ini", u"[Fx]\nMaxSounds=5\n[Amb]\nSolo=1\nMaxSounds=4\n[Ui]\n").c_str());
    // Solo depends on the whole set of categories, so the limits are worked out again after
    // loading. Even the default category, which the file does not name, drops to 0.
    SndCategoryUpdateLimits();
    EXPECT_EQ(4, SndCategoryGet(SndPackName("Amb"))->GetLimit());
    EXPECT_EQ(0, SndCategoryGet(SndPackName("Fx"))->GetLimit());
    EXPECT_EQ(0, SndCategoryGet(SndPackName("Ui"))->GetLimit());
    EXPECT_EQ(0, SndCategoryGet(SND_CATEGORY_DEFAULT)->GetLimit());
    SndCategoryDestroyAll();
}

TEST_F(SndCategoryTest, LimitsFollowTheFreeVoiceLevel) {
    // With equal bounds of 100 the Loop category keeps its limit whatever the level, so all 44
    // loops get voices. Test is the category under observation, with a limit that can slide
    // between 4 and 12.
    SndLoadCategories(
        PutProfile(u"level.ini", u"[Loop]\nMinSounds=100\nMaxSounds=100\n[Test]\nMinSounds=4\nMaxSounds=12\n").c_str());
    Start();
    std::u16string loop = Put(0x100, FakeMp3Data(2, 44100, 4608));
    std::vector<HSound> handles;
    SndInfo info;
    info.flags = SND_TYPE_EFFECT | SND_FLAG_LOOPING | SND_FLAG_CATEGORY;
    info.category = SndPackName("Loop");
    for (int i = 0; i < 44; ++i)  // the voice budget of quality 2: no voice is free
        handles.push_back(SndCreateSound(loop.c_str(), info));
    Decode();
    CSndCategory* test = SndCategoryGet(SndPackName("Test"));
    EXPECT_EQ(12, test->GetLimit());
    std::vector<int32_t> limits;
    for (int i = 0; i < 5; ++i) {
        Step(200);  // the level falls by 0.1 per 200 ms step
        limits.push_back(test->GetLimit());
    }
    EXPECT_EQ(44u, SndGetCount(SND_COUNT_VOICES));
    EXPECT_NEAR(0.5f, SndGetFreeVoiceLevel(), 1e-5f);
    // 11 and 9 are within one of the current limit and are not taken.
    EXPECT_EQ((std::vector<int32_t>{12, 10, 10, 10, 8}), limits);
    // The same tolerance from below: the target is 8, so 7 is close enough to stay, while 10 is
    // two away and moves.
    test->m_limit = 7;
    SndCategoryUpdateLimits();
    EXPECT_EQ(7, test->GetLimit());
    test->m_limit = 10;
    SndCategoryUpdateLimits();
    EXPECT_EQ(8, test->GetLimit());
    for (HSound handle : handles)
        HandleClose(handle);
}

}  // namespace

}  // namespace SndCategoryTest_cpp

// Constant tables: fixed sizes, given values, the three bound policies and sorted views.
#include "Base/Rtl/File.h"
#include "Const/ConstApi.h"
#include "Const/Tool/ConstTables.h"
#include "Support/Fatal.h"

#include <gtest/gtest.h>

#include <string>

namespace ConstTest_cpp {

namespace {

// Each refused index is a fatal error that names the broken condition. Where a Try form exists, it
// returns null for the same index and the same record as the plain form for a valid one.
TEST(ConstTables, FatalAccessorsStopAtTheirSize) {
    EXPECT_EQ(ConstSkillGet(3433)->word[0], 3433u);
    EXPECT_FATAL(ConstSkillGet(3434), "index < arrsize(s_skill)");
    EXPECT_EQ(ConstSkillTryGet(3434), nullptr);
    EXPECT_EQ(ConstSkillTryGet(0), ConstSkillGet(0));
    EXPECT_EQ(ConstMissionGetClientData(876)->word[15], 877u);
    EXPECT_FATAL(ConstMissionGetClientData(877), "index < arrsize(s_missionClientData)");
    EXPECT_EQ(ConstMissionTryGetClientData(877), nullptr);
    uint32_t second = 0;
    // Chapters count from 1, so 0 has a check of its own. The calls below go one argument further
    // each time, with the earlier ones at valid values, so that the next check is reached.
    EXPECT_FATAL(ConstItemGetStarter(0, 0, 0, &second), "chapter");
    EXPECT_FATAL(ConstItemGetStarter(6, 0, 0, &second), "chapter <= MISSION_CHAPTER_COUNT");
    EXPECT_FATAL(ConstItemGetStarter(5, 6, 0, &second), "type < ITEM_STARTER_TYPES");
    EXPECT_FATAL(ConstItemGetStarter(5, 5, 11, &second), "profession < CHAR_PROFESSIONS");
    // Material 50 is out of range in both calls. The first still reports the colour, which shows
    // that colour is checked before material.
    EXPECT_FATAL(ConstItemGetMaterialColor(14, 50), "color < ITEM_COLORS");
    EXPECT_FATAL(ConstItemGetMaterialColor(13, 50), "material < ITEM_MATERIALS");
    uint32_t count = 0;
    EXPECT_FATAL(ConstColorHairGet(4, 0, 0, &count), "race < arrsize(s_colorInfo)");
    EXPECT_FATAL(ConstColorSkinGet(3, 0, 11, &count), "profession < arrsize(s_colorInfo[0])");
    EXPECT_FATAL(ConstChapterGetName(CHAPTERS), "chapter < CHAPTERS");
    EXPECT_FATAL(ConstManifestGet(3, &count), "No valid case for switch variable 'manifest'");
    // The count is itself the first index out of range.
    EXPECT_FATAL(ConstStoreGetCategory(ConstStoreGetCategoryCount()), "category < s_categories");
    EXPECT_FATAL(ConstEffectGet(2077), "index < arrsize(s_effect)");
}

// These accessors accept an index past the end. The guild ones fall back to entry 0, and the
// others return 0, CONST_TEXT_NONE or null, so a caller of the country and state lookups has to
// check for null.
TEST(ConstTables, ClampedAndSoftAccessors) {
    EXPECT_EQ(ConstGuildGetEmblemCount(), 174u);
    EXPECT_EQ(ConstGuildGetValidEmblemCount(), 172u);
    EXPECT_EQ(ConstGuildGetEmblemFileId(174), ConstGuildGetEmblemFileId(0));
    // Index 173 is the last emblem and must keep its own file; without this check an accessor that
    // returned entry 0 too early would pass.
    EXPECT_NE(ConstGuildGetEmblemFileId(173), ConstGuildGetEmblemFileId(0));
    EXPECT_EQ(ConstGuildGetTabardPatternFiles(9), ConstGuildGetTabardPatternFiles(0));
    EXPECT_EQ(ConstGuildGetTabardFile(32), ConstGuildGetTabardFile(0));
    EXPECT_EQ(ConstCharGetAppearanceNumber(0), 9u);
    EXPECT_EQ(ConstCharGetAppearanceNumber(7), 8u);
    EXPECT_EQ(ConstCharGetAppearanceNumber(8), 0u);
    EXPECT_EQ(ConstObserveGetMatchText(25), CONST_TEXT_NONE);
    EXPECT_EQ(ConstObserveGetMatchText(103), CONST_TEXT_NONE);
    ASSERT_NE(ConstCountryGetCode(195), nullptr);
    EXPECT_EQ(ConstCountryGetCode(196), nullptr);
    EXPECT_EQ(ConstCountryGetName(196), nullptr);
    EXPECT_EQ(ConstStateGetCode(61), nullptr);
    // A std::string must not be made from null, so this relies on 60 being a valid index, one
    // below the 61 that returns null.
    EXPECT_EQ(std::string(ConstStateGetCode(60)).size(), 2u);
}

TEST(ConstTables, GivenValues) {
    // Up to index 10 the cost equals the index. From 11 on the index is a code for a larger cost,
    // such as 12 for 25, so it must not be used as the cost itself.
    const uint32_t energy[19] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 25, 40, 60, 90, 135, 200, 0xFFFFFFFF};
    for (uint32_t i = 0; i < 19; ++i)
        EXPECT_EQ(*ConstSkillGetEnergy(i), energy[i]);
    const ConstTxtStyle* style = ConstTxtStyleGet(9);
    EXPECT_EQ(style->font, 6u);
    EXPECT_EQ(style->flags, 0x10u);
    // Packs the three channels into one number, so that a single comparison covers red, green and
    // blue.
    EXPECT_EQ(style->red * 65536 + style->green * 256 + style->blue, 235u * 65536 + 215 * 256 + 160);
    EXPECT_EQ(std::u16string(style->name), u"BannerSub");
    EXPECT_EQ(std::u16string(ConstTxtStyleGet(14)->name), u"");
    EXPECT_EQ(ConstGlowGet(10)->word[1], 0x606000u);
    EXPECT_EQ(ConstGlowGet(0)->word[1], 0x005E94u);
    uint32_t value = 0;
    // Starts at 9 so that the expected 0 proves the call has written it.
    uint32_t second = 9;
    ConstGuildGetServiceValue(3, &value, &second);
    EXPECT_EQ(value, 50000u);
    EXPECT_EQ(second, 0u);
    EXPECT_EQ(ConstCompositeGetComponent(19), 1u);
    uint32_t width = 0;
    uint32_t height = 0;
    ConstCompositeGetBlitDims(2, &width, &height);
    // Joins both sizes in one number: 256 * 1000 + 128 = 256128.
    EXPECT_EQ(width * 1000 + height, 256128u);
    EXPECT_EQ(ConstCompositeGetBlitFormat(0), 15u);
    EXPECT_EQ(ConstFontGetRanges()[12].word[0], 0xFF01u);
    EXPECT_EQ(ConstFontGetRanges()[12].word[1], 0xFFE7u);
    EXPECT_EQ(ConstCharGetProfessionChapter(8), 2u);
    EXPECT_EQ(ConstCharGetProfessionChapter(10), 3u);
    EXPECT_EQ(ConstItemGetColorName(13), 92318u);
    EXPECT_EQ(ConstManifestGetCheckValue(), 386663u);
    EXPECT_EQ(ConstWorldGet(1)->word[8], 286u);
    EXPECT_EQ(ConstMissionGetChapterData(3)->chapters[1], 5u);
    uint32_t count = 0;
    // The sizes of manifests 0, 1 and 2. These are the valid ones; 3 is fatal.
    const uint32_t sizes[3] = {4921, 5636, 109};
    for (uint32_t m = 0; m < 3; ++m) {
        ConstManifestGet(m, &count);
        EXPECT_EQ(count, sizes[m]);
    }
    ConstMissionGetWorldMissions(5, &count);
    EXPECT_EQ(count, 24u);
    EXPECT_EQ(ConstEulaGet(6)->territory, 6u);
}

// Only account region 2 splits its store by text language; every other region is store
// region 1 whatever the language.
TEST(ConstTables, StoreRegionByAccountRegionAndLanguage) {
    // For region 2 the store regions do not follow the order of the languages: 2, 3, 4 and 5 give
    // 3, 5, 4 and 6. The other languages tried, out-of-range ones included, fall back to 2.
    const struct {
        uint32_t accountRegion, language, storeRegion;
    } cases[] = {
        {0, 2, 1}, {1, 3, 1}, {3, 5, 1}, {0xFFFFFFFF, 0, 1},
        {2, 0, 2}, {2, 1, 2}, {2, 2, 3}, {2, 3, 5}, {2, 4, 4}, {2, 5, 6}, {2, 6, 2}, {2, 17, 2}, {2, 0xFFFFFFFF, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConstStoreRegion(c.accountRegion, c.language), c.storeRegion) << c.accountRegion << " " << c.language;
    EXPECT_EQ(ConstGuildGetTabardPatternCount() * ConstGuildGetPatternVariantCount(), 9u * 32);
}

TEST(ConstTables, EveryTerritoryOffersLicenceVersion25InFourFiles) {
    for (uint32_t t = 0; t < 7; ++t) {
        const ConstEula* eula = ConstEulaGet(t);
        EXPECT_EQ(eula->territory, t);
        EXPECT_EQ(eula->version, 25u);
        for (uint32_t l = 0; l < CONST_PATHS_PER_EULA; ++l) {
            // Paths 2, 3 and 5 have a file of their own and the rest share 381417, which makes
            // four files for each territory.
            const uint32_t want = l == 2 ? 381418 : l == 3 ? 381419 : l == 5 ? 381420 : 381417;
            EXPECT_EQ(ExtractArchiveFileId(eula->path[l], nullptr), want) << t << " " << l;
        }
    }
}

TEST(ConstTables, StringFilePathsAndEncryptedMask) {
    const char16_t* const* english = ConstTextGetFileIds(0);
    const char16_t* const* korean = ConstTextGetFileIds(1);
    uint32_t first = ExtractArchiveFileId(english[0], nullptr);
    EXPECT_EQ(first, CONST_STRING_FILE_FIRST_ID);
    // The ids of a language are consecutive, so string file 98 lies 98 past the first.
    EXPECT_EQ(ExtractArchiveFileId(english[98], nullptr), first + 98);
    EXPECT_NE(ExtractArchiveFileId(korean[0], nullptr), first);
    // Languages 11 to 16 have a list whose first path is null, so the list can be read but its
    // entries must be checked before use.
    for (uint32_t language = 11; language <= 16; ++language)
        EXPECT_EQ(ConstTextGetFileIds(language)[0], nullptr) << language;
    EXPECT_NE(ConstTextGetFileIds(17)[0], nullptr);
    // The last bit of the mask is number CONST_ENCRYPTED_ID_BITS - 1, so dividing it by 32 gives
    // the last word. Reading it touches the very end of the array.
    EXPECT_EQ(ConstTextGetEncryptedMask()[(CONST_ENCRYPTED_ID_BITS - 1) / 32], 0u);
}

TEST(ConstTables, SortedViews) {
    // A profession with three attributes gives them one by one, then 51.
    uint32_t cursor = 0;
    // The cursor carries the position from call to call, so it has to be set back to 0 before
    // another profession is asked for. The value 51 means that no attribute is left, and it is
    // repeated on further calls. Profession 7 gets it at once.
    EXPECT_EQ(ConstAttribNextForProfession(1, &cursor), 0u);
    EXPECT_EQ(ConstAttribNextForProfession(1, &cursor), 1u);
    EXPECT_EQ(ConstAttribNextForProfession(1, &cursor), 2u);
    EXPECT_EQ(ConstAttribNextForProfession(1, &cursor), 51u);
    EXPECT_EQ(ConstAttribNextForProfession(1, &cursor), 51u);
    cursor = 0;
    EXPECT_EQ(ConstAttribNextForProfession(7, &cursor), 51u);
    EXPECT_TRUE(ConstAttribIsPrimary(3));

    const ConstSkillRec* const* byAttribute = ConstSkillGetAttributeView();
    const ConstSkillRec* const* byProfession = ConstSkillGetProfessionView();
    // Comparing neighbours is enough to prove the whole view sorted. The low byte of word 10 is
    // the profession and the next byte the attribute; the shift binds tighter than the mask.
    for (uint32_t i = 1; i < CONST_SKILLS; ++i) {
        ASSERT_LE(byAttribute[i - 1]->word[10] >> 8 & 0xFF, byAttribute[i]->word[10] >> 8 & 0xFF);
        ASSERT_LE(byProfession[i - 1]->word[10] & 0xFF, byProfession[i]->word[10] & 0xFF);
    }

    ASSERT_EQ(ConstStoreGetCategoryCount(), 2u);
    uint32_t listed = 0;
    for (uint32_t c = 0; c < 2; ++c) {
        const ConstStoreCategory* category = ConstStoreGetCategory(c);
        // The last pointer is inclusive, hence the <=. Stopping before it would lose one record
        // per category, and the total of 100 below would not be reached.
        for (const ConstStoreRec* const* rec = category->first; rec <= category->last; ++rec, ++listed)
            EXPECT_EQ((*rec)->word[1] & 0xFF, c);
    }
    EXPECT_EQ(listed, 100u);

    // Equal neighbours are allowed, since the order is by word 1 alone.
    for (uint32_t i = 1; i < 13; ++i)
        EXPECT_LE(ConstFeatGetSorted(i - 1)->word[1], ConstFeatGetSorted(i)->word[1]);

    // The credits: categories 2, 3 and 4 hold 41, 85 and 83 records; the cursor runs on
    // from one record to the next and stops at the first of another category.
    const uint32_t counts[] = {0, 0, 41, 85, 83, 0};
    for (uint32_t category = 0; category < 6; ++category) {
        // Every category starts again from 0, and the function itself finds the first record that
        // belongs to it. Categories 0, 1 and 5 have none, so the first call returns null.
        cursor = 0;
        uint32_t n = 0;
        while (const ConstKeyedTextRec* keyed = ConstKeyedTextNext(category, &cursor)) {
            EXPECT_EQ(keyed->word[0], category);
            // The cursor holds the table index of the returned record plus one, which is where the
            // next call goes on.
            EXPECT_EQ(cursor, keyed - &IConst::s_keyedText[0] + 1u);
            ++n;
        }
        EXPECT_EQ(n, counts[category]) << category;
    }
}

}  // namespace

}  // namespace ConstTest_cpp

// Appearance choices, colours and costumes.
#include "Const/ConstApi.h"
#include "Support/Fatal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace ConstAppearanceTest_cpp {

namespace {

// Put into chapter before a split. A split that finds no choice leaves chapter as it was, so
// reading 99 afterwards means that nothing was found.
constexpr uint32_t NO_CHAPTER = 99;

// Splitting every running index and joining it again gives the index back, and the
// split always lands on a choice that exists.
TEST(ConstAppearance, EveryRunningIndexSplitsAndJoinsBack) {
    // Starts at 1 because profession 0 is a fatal error in the total lookups.
    for (uint32_t p = 1; p < CHAR_PROFESSIONS; ++p) {
        for (uint32_t i = 0; i < ConstCharGetAppearanceTotal1(p); ++i) {
            uint32_t local, chapter = NO_CHAPTER;
            ConstCharSplitAppearance1(i, p, &local, &chapter);
            // ASSERT rather than EXPECT, so that chapter 99 is never passed on to the count and
            // join calls below.
            ASSERT_NE(chapter, NO_CHAPTER) << "1 " << p << " " << i;
            EXPECT_LT(local, ConstCharGetAppearanceCount(1, chapter, p, 0)) << "1 " << p << " " << i;
            EXPECT_EQ(ConstCharJoinAppearance1(local, chapter, p), i) << "1 " << p << " " << i;
        }
        for (uint32_t i = 0; i < ConstCharGetAppearanceTotal7(p); ++i) {
            uint32_t local, chapter = NO_CHAPTER;
            ConstCharSplitAppearance7(i, p, &local, &chapter);
            ASSERT_NE(chapter, NO_CHAPTER) << "7 " << p << " " << i;
            EXPECT_LT(local, ConstCharGetAppearanceCount(7, chapter, p, 0)) << "7 " << p << " " << i;
            EXPECT_EQ(ConstCharJoinAppearance7(local, chapter, p), i) << "7 " << p << " " << i;
        }
        // Property 2 has separate choices for each sex, so its indexes are walked per profession
        // and sex; properties 1 and 7 split and join without a sex.
        for (uint32_t sex = 0; sex < CHAR_APPEARANCE_SEXES; ++sex)
            for (uint32_t i = 0; i < ConstCharGetAppearanceTotal2(p, sex); ++i) {
                uint32_t local, chapter = NO_CHAPTER;
                ConstCharSplitAppearance2(i, p, sex, &local, &chapter);
                ASSERT_NE(chapter, NO_CHAPTER) << "2 " << p << " " << sex << " " << i;
                EXPECT_LT(local, ConstCharGetAppearanceCount(2, chapter, p, sex)) << "2 " << p << " " << sex << " " << i;
                EXPECT_EQ(ConstCharJoinAppearance2(local, chapter, p, sex), i) << "2 " << p << " " << sex << " " << i;
            }
    }
}

// Joining is not one to one: a later chapter can offer a choice that an earlier one already has,
// and both then share one running index. Splitting that index gives the earlier chapter, so only
// split followed by join is sure to return its input.
TEST(ConstAppearance, RepeatedChoicesAndOddIndexes) {
    uint32_t local, chapter;
    ConstCharSplitAppearance1(8, 2, &local, &chapter);
    EXPECT_EQ(local, 1u);
    EXPECT_EQ(chapter, 1u);
    EXPECT_EQ(ConstCharJoinAppearance1(2, 1, 2), 4u);  // a chapter-0 choice
    ConstCharSplitAppearance2(18, 1, 0, &local, &chapter);
    EXPECT_EQ(local, 0u);
    EXPECT_EQ(chapter, 2u);
    EXPECT_EQ(ConstCharJoinAppearance2(1, 2, 1, 0), 0u);
    // Choice 7 of chapter 2 joins to 6, yet the split below turns 6 into choice 0 of chapter 1.
    EXPECT_EQ(ConstCharJoinAppearance7(7, 2, 5), 6u);
    ConstCharSplitAppearance7(6, 5, &local, &chapter);
    EXPECT_EQ(local, 0u);
    EXPECT_EQ(chapter, 1u);
    ConstCharSplitAppearance1(40, 3, &local, &chapter);  // taken as 0
    EXPECT_EQ(local, 0u);
    EXPECT_EQ(chapter, 0u);
    chapter = NO_CHAPTER;
    ConstCharSplitAppearance7(30, 5, &local, &chapter);  // beyond chapter 2's choices
    EXPECT_EQ(local, 30u);
    EXPECT_EQ(chapter, NO_CHAPTER);
    EXPECT_EQ(ConstCharGetAppearanceCount(0, 0, 1, 1), 16u);
    EXPECT_EQ(ConstCharGetAppearanceCount(4, 1, 5, 0), 0u);
    // 8 is the first property out of range, as 7 is used above.
    EXPECT_FATAL(ConstCharGetAppearanceCount(8, 0, 1, 0), "property < CHAR_APPEARANCES");
    EXPECT_FATAL(ConstCharGetAppearanceTotal1(0), "profession && profession < CHAR_PROFESSIONS");
}

TEST(ConstColors, EntriesAndInterfaceColours) {
    const uint8_t entry[5] = {0, 64, 128, 32, 255};
    float f[5];
    ConstColorDecodeEntry(entry, f);
    // The first byte is centred on 128 and divided by 255. The second and fourth are divided by
    // 64, the last by 128, and the third is an angle where 128 is half a turn.
    EXPECT_EQ(f[0], -128.0f / 255.0f);
    EXPECT_EQ(f[1], 1.0f);
    EXPECT_EQ(f[2], 3.14159265f);
    EXPECT_EQ(f[3], 0.5f);
    EXPECT_EQ(f[4], 255.0f / 128.0f);
    // Hue 0 (red), full saturation, lightness 0.5.
    const uint8_t red[5] = {0, 0, 0, 64, 127};
    uint8_t bgr[3];
    ConstColorEntryToRgb(red, bgr);
    EXPECT_EQ(bgr[2], 255);
    EXPECT_EQ(bgr[1], 0);
    EXPECT_EQ(bgr[0], 0);
    const uint8_t grey[5] = {0, 0, 0, 0, 255};  // no saturation: lightness 0.75 everywhere
    ConstColorEntryToRgb(grey, bgr);
    EXPECT_EQ(bgr[0], 191);
    EXPECT_EQ(bgr[2], 191);
    // The bytes are read as signed: 0xCE is -50 and 0xF6 is -10. The last two are percentages
    // around 1, so 10 gives 1.1 and -10 gives 0.9.
    const uint8_t streak[3] = {0xCE, 10, 0xF6};  // -50 + 100 = 50: half a turn
    double d[3];
    ConstDecodeAngleScale(streak, d);
    EXPECT_DOUBLE_EQ(d[0], M_PI);
    EXPECT_DOUBLE_EQ(d[1], 1.1);
    EXPECT_DOUBLE_EQ(d[2], 0.9);
    EXPECT_EQ(ConstColorGetArgb(1), 0xFF0000FFu);
    EXPECT_EQ(ConstColorGetArgb(9), 0xFF606060u);
    EXPECT_EQ(ConstColorGetArgbLight(4), 0xFF99FFFFu);
    EXPECT_EQ(ConstColorGetName(7), 2180u);
    ConstColorGetTint(3, f);
    EXPECT_EQ(f[4], 1.08f);
    EXPECT_FATAL(ConstColorGetArgb(0), "colorId");
}

TEST(ConstColors, GuildColours) {
    float f[5];
    // The high nibble is the colour and the low one the brightness, so 0x3F is colour 3 at
    // brightness 15 and 0x40 is colour 4 at brightness 0.
    ConstColorGetGuildColor(0x3F, f);
    EXPECT_FLOAT_EQ(f[0], 0.7f);
    EXPECT_EQ(f[1], 1.0f);
    EXPECT_EQ(f[2], 0.96f);
    EXPECT_EQ(f[4], 0.5f);
    ConstColorGetGuildColor(0x40, f);
    EXPECT_FLOAT_EQ(f[0], -1.0f);
    ConstGuildColor c = ConstColorUnpackGuild(0xA7);
    EXPECT_EQ(c.colorId, 10u);
    EXPECT_EQ(c.brightness, 7u);
    EXPECT_EQ(ConstColorPackGuild(c), 0xA7u);
    EXPECT_TRUE(ConstColorTryGetGuildColor(255, f));
    EXPECT_FALSE(ConstColorTryGetGuildColor(256, f));
    EXPECT_FATAL(ConstColorGetGuildColor(256, f), "packed < 256");
    EXPECT_FATAL(ConstColorDecodeGuild({16, 0}, f), "color.colorId < COLOR_COUNT_GUILD");
    // Brightness must fit its nibble: 16 would spill over and read back as colour 1 with
    // brightness 0.
    EXPECT_FATAL(ConstColorPackGuild({0, 16}), "color.brightness < COLOR_COUNT_GUILD_BRIGHTNESS");
}

TEST(ConstColors, ItemColours) {
    float f[5];
    ConstItemColorDecode(0xE038, 0, 3, f);
    EXPECT_EQ(f[0], 0.0f);
    EXPECT_EQ(f[1], 1.0f);
    EXPECT_EQ(f[2], 0.0f);
    // 14 steps of 2.214 / 31 come to about 0.99987, so even the identity colour does not decode to
    // exactly 1 here. It has to be recognised by its packed value.
    EXPECT_FLOAT_EQ(f[3], 14 * 2.214f / 31);
    EXPECT_LT(f[3], 1.0f);
    EXPECT_EQ(f[4], 1.0f);
    EXPECT_TRUE(ConstItemColorIsIdentity(0xE038, 0));
    // Which packed value is the identity depends on the flag: 0 with the dye flag, 0xE038 without
    // it.
    EXPECT_TRUE(ConstItemColorIsIdentity(0, ITEM_COLOR_FLAG_DYE));
    EXPECT_FALSE(ConstItemColorIsIdentity(0, 0));
    ConstItemColorDecode(0xFFFF, 0, 3, f);  // every field at the top of its range
    EXPECT_EQ(f[0], 0.0f);
    EXPECT_FLOAT_EQ(f[2], 2 * 3.14159265f);
    EXPECT_FLOAT_EQ(f[4], 1.3f);
    // Dyes: a single one is its entry; a nibble of 15 is skipped when mixing.
    float single[5], mixed[5], skipped[5];
    ConstItemColorDecode(2, ITEM_COLOR_FLAG_DYE, 60, single);  // material above 49 acts as 1
    ConstColorDecodeEntry(ConstItemGetMaterialColor(2, 1), f);
    // Compares the floats byte for byte, so the two paths must agree exactly and not just within a
    // tolerance.
    EXPECT_EQ(memcmp(single, f, sizeof f), 0);
    ConstItemColorDecode(2, ITEM_COLOR_FLAG_DYE, 5, single);
    EXPECT_EQ(single[1], 90.0f / 64.0f);
    // Dye 1 of material 5 (our table): a red of lightness 100 / 510 + 0.25, so (228, 0, 0);
    // mixed with itself it comes back with the averaged bytes, b1 + 10, saturation
    // (1 + 0.1) x 255 / 4 and the lightness of that red.
    ConstItemColorDecode(0x11, ITEM_COLOR_FLAG_DYE, 5, f);
    EXPECT_EQ(f[0], 12.0f / 255.0f);
    EXPECT_EQ(f[1], 80.0f / 64.0f);
    EXPECT_EQ(f[2], 0.0f);
    EXPECT_EQ(f[3], 70.0f / 64.0f);
    EXPECT_EQ(f[4], 114.0f / 128.0f);
    ConstItemColorDecode(0x21, ITEM_COLOR_FLAG_DYE, 5, mixed);
    // The nibbles are 1, 15 and 2 from the low end; without the 15 the same two dyes remain as in
    // 0x21.
    ConstItemColorDecode(0x2F1, ITEM_COLOR_FLAG_DYE, 5, skipped);
    EXPECT_EQ(memcmp(mixed, skipped, sizeof f), 0);
    ConstItemColorDecode(0x12, ITEM_COLOR_FLAG_DYE, 5, skipped);
    EXPECT_EQ(memcmp(mixed, skipped, sizeof f), 0);  // the order of the dyes does not matter
    ConstItemColorDecode(1, ITEM_COLOR_FLAG_DYE, 5, single);
    EXPECT_NE(memcmp(mixed, single, sizeof f), 0);
    EXPECT_EQ(mixed[0], 2.0f / 255.0f);  // (140 + 120) / 2 - 128
    EXPECT_TRUE(ConstItemColorTryDecode(0x21, ITEM_COLOR_FLAG_DYE, 5, f));
    EXPECT_EQ(memcmp(mixed, f, sizeof f), 0);
    // Five usable dyes: the checked form mixes the first four, the fatal form stops.
    float four[5];
    ConstItemColorDecode(0x4321, ITEM_COLOR_FLAG_DYE, 5, four);
    // The checked form accepts a fifth dye and ignores it, so the result must equal that of
    // 0x4321.
    EXPECT_TRUE(ConstItemColorTryDecode(0x54321, ITEM_COLOR_FLAG_DYE, 5, f));
    EXPECT_EQ(memcmp(four, f, sizeof f), 0);
    EXPECT_FATAL(ConstItemColorDecode(0x54321, ITEM_COLOR_FLAG_DYE, 5, f), "colorCount < arrsize(colors)");
    EXPECT_FATAL(ConstItemColorDecode(0, ITEM_COLOR_FLAG_DYE, 5, f), "packed != ITEM_COLOR_IDENTITY");
    // None of these holds a usable dye: 0 is empty, and 0xFE is made of just 14 and 15.
    for (uint32_t refused : {0u, 14u, 15u, 0xFEu})
        EXPECT_FALSE(ConstItemColorTryDecode(refused, ITEM_COLOR_FLAG_DYE, 5, f)) << refused;
}

TEST(ConstCostumes, SetsAndLookups) {
    EXPECT_EQ(ConstCostumeGetBodySetValue(1), 44u);
    uint32_t key = ConstCostumeGetBodySlotValue(7, 0, 3);
    EXPECT_EQ(ConstCostumeFindBodySet(key, 3), 7u);
    // The key belongs to profession 3, so a search for profession 4 finds nothing. 0 can stand for
    // that because set numbers start at 1.
    EXPECT_EQ(ConstCostumeFindBodySet(key, 4), 0u);
    EXPECT_NE(ConstCostumeGetBodySlotValue(7, 1, 3), key);
    uint32_t hat = ConstCostumeGetHatProfessionValue(59, 10);
    EXPECT_EQ(ConstCostumeFindHatSet(hat, 10), 59u);
    EXPECT_EQ(ConstCostumeGetHatSetValue(59), 44u);
    // The three calls break different limits: a body set past the last one, hat set 0, and a slot
    // past the end.
    EXPECT_FATAL(ConstCostumeGetBodySetValue(24), "set && set <= COSTUME_BODY_COUNT");
    EXPECT_FATAL(ConstCostumeGetHatSetValue(0), "set && set <= COSTUME_HAT_COUNT");
    EXPECT_FATAL(ConstCostumeGetBodySlotValue(1, 4, 1), "slot < COSTUME_BODY_SLOTS");
    // Preset to a wrong value to show that the call writes the count even for an empty list, for
    // which it still returns a pointer.
    uint32_t count = 99;
    EXPECT_NE(ConstCompositeGetComponentList(10, 1, 5, 7, &count), nullptr);
    EXPECT_EQ(count, 0u);
    // The third argument is the blit; 5 is accepted above and 6 is the first one refused.
    EXPECT_FATAL(ConstCompositeGetComponentList(0, 0, 6, 0, &count), "blit < MODEL_NUM_TEX_BLITIDS");
}

}  // namespace

}  // namespace ConstAppearanceTest_cpp

/*
 * Checks the conversions between UTF-8 and UTF-16, whose returned count leaves out the terminator.
 */
#include "Base/Os/OsStr.h"

#include "Support/Fatal.h"

namespace OsStrTest_cpp {

TEST(OsStr, ConvertsBothWaysAndCutsAtWholeCharacters) {
    char narrow[8];
    // Two one-byte and two two-byte characters: 1 + 2 + 1 + 2 = 6 bytes.
    EXPECT_EQ(OsStrToNarrow(narrow, sizeof(narrow), u"d\u00e9j\u00e0"), 6u);
    EXPECT_STREQ(narrow, "d\xc3\xa9j\xc3\xa0");
    // 5 bytes of room: "d", the two-byte character, "j", and no half of the last one.
    char cut[5];
    EXPECT_EQ(OsStrToNarrow(cut, sizeof(cut), u"d\u00e9j\u00e0"), 4u);
    EXPECT_STREQ(cut, "d\xc3\xa9j");

    char16_t wide[4];
    // Four places hold three characters and the terminator, so the rest is cut.
    EXPECT_EQ(OsStrToWide(wide, 4, "abcdef"), 3u);
    EXPECT_EQ(std::u16string(wide), u"abc");
    EXPECT_EQ(OsStrToWide(wide, 4, "\xc3\xa9"), 1u);
    EXPECT_EQ(wide[0], u'\u00e9');
}

TEST(OsStr, RefusesMissingDestinationAndUnboundedSize) {
    char narrow[4];
    char16_t wide[4];
    EXPECT_FATAL(OsStrToNarrow(nullptr, 4, u"x"), "dest != NULL");
    EXPECT_FATAL(OsStrToWide(nullptr, 4, "x"), "dest != NULL");
    // The buffer is valid here, so the size alone must trigger the refusal.
    EXPECT_FATAL(OsStrToNarrow(narrow, (unsigned)-1, u"x"), "destChars != (unsigned)-1");
    EXPECT_FATAL(OsStrToWide(wide, (unsigned)-1, "x"), "destChars != (unsigned)-1");
}

}  // namespace OsStrTest_cpp

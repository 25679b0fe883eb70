/*
 * Pins the exact behaviour of the string and memory helpers where it differs from what the C
 * library names might suggest. The cases cover comparison by signed bytes, ASCII case folding,
 * copies and appends with limits, searching, overlapping moves and allocated duplicates.
 */
#include "External/Src/Mixr/src/SoundString.h"

#include "External/Src/Mixr/src/SoundMemory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace SoundStringTest_cpp {

TEST(SoundString, CompareSigned) {
    struct Case {
        const char* a;
        const char* b;
        uint32_t n;  // UINT32_MAX: the unlimited form
        int sign;
    };
    static const Case CASES[] = {
        {"a", "\xE9", UINT32_MAX, 1},  // 0xE9 is negative as a signed byte
        {"abc", "abc", UINT32_MAX, 0},
        {"abc", "abd", UINT32_MAX, -1},
        {"ab", "abc", UINT32_MAX, -1},
        {"abc", "ab", UINT32_MAX, 1},
        {"abc", "abd", 2, 0},
        {"x", "y", 0, -1},  // the first byte is compared even for n = 0
        {"same", "same", 0, 0},
    };
    for (const Case& c : CASES) {
        int result = c.n == UINT32_MAX ? SoundStrCmp(c.a, c.b) : SoundStrCmpN(c.a, c.b, c.n);
        // Reduces the result to -1, 0 or 1, so the table need not fix its size.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " / " << c.b << " / " << c.n;
    }
    // Here the size matters too: 0xE9 is -23 as a signed byte, so the result is 97 + 23 = 120.
    EXPECT_EQ(SoundStrCmp("a", "\xE9"), 'a' - static_cast<int8_t>(0xE9));
    EXPECT_EQ(SoundMemCmp("ab\x90", "ab\x10", 3), static_cast<int8_t>(0x90) - 0x10);
    EXPECT_EQ(SoundMemCmp("ab", "xy", 0), 0);
    EXPECT_EQ(SoundMemCmp("ab", "xy", -3), 0);
}

TEST(SoundString, CaseFoldingIsAsciiOnly) {
    EXPECT_EQ(SoundStrCaseCmpN("HTTP://host", "http://", 7), 0);
    EXPECT_EQ(SoundStrCaseCmp("MiXr", "mixr"), 0);
    EXPECT_NE(SoundStrCaseCmp("\xC9", "\xE9"), 0);
    EXPECT_EQ(SoundCharToLower('Z'), 'z');
    // '[' comes right after 'Z' in ASCII, so it catches a range that is one character too long.
    EXPECT_EQ(SoundCharToLower('['), '[');
    EXPECT_EQ(SoundCharToLower(0xC9), 0xC9);
}

TEST(SoundString, CopyLimits) {
    char dst[8];
    memset(dst, '#', sizeof(dst));
    SoundStrCopyN(dst, "sixsix", 3);
    EXPECT_EQ(memcmp(dst, "six#####", 8), 0);  // no terminator
    memset(dst, '#', sizeof(dst));
    SoundStrCopyN(dst, "ab", 6);
    EXPECT_EQ(memcmp(dst, "ab\0#####", 8), 0);  // stops after the terminator

    char text[16] = "ab";
    SoundStrCatN(text, "cdef", 0);
    EXPECT_STREQ(text, "ab");
    SoundStrCatN(text, "cdef", 2);
    EXPECT_STREQ(text, "abcd");
    SoundStrCat(text, "xyz");
    EXPECT_STREQ(text, "abcdxyz");
    EXPECT_EQ(SoundStrLen(text), 7u);
    SoundStrCopy(text, "new");
    EXPECT_STREQ(text, "new");
}

TEST(SoundString, SearchSkipMoveDup) {
    const char* text = "one two two";
    EXPECT_EQ(SoundStrStr(text, "two"), text + 4);
    EXPECT_EQ(SoundStrStr(text, ""), text);
    EXPECT_EQ(SoundStrStr(text, "three"), nullptr);
    // The match runs into the end of the text and has to stop there.
    EXPECT_EQ(SoundStrStr(text, "twoo"), nullptr);

    const char* spaced = " \t\n\r x";
    // Index 3 is the carriage return, which does not count as space.
    EXPECT_EQ(SoundSkipSpace(spaced), spaced + 3);

    char buffer[] = "abcdef";
    // The ranges overlap upwards: a plain forward copy would read bytes it had already overwritten
    // and give "ababab".
    SoundMemMove(buffer + 2, buffer, 4);
    EXPECT_STREQ(buffer, "ababcd");
    SoundMemMove(buffer, buffer + 1, 5);
    EXPECT_STREQ(buffer, "babcdd");

    // The copy comes from the library's own allocator and has to go back through SOUND_FREE.
    char* copy = SOUND_STRDUP("dup");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "dup");
    SOUND_FREE(copy);
}

}  // namespace SoundStringTest_cpp

/*
 * Covers the basic string functions in wide and narrow form: copying, appending, case folding,
 * comparing, searching, hashing and UTF-8 conversion. Capacities include the terminator, and
 * output that does not fit is cut and still terminated, except that capacity 0 writes nothing.
 * Tests of the writing functions fill the buffer with '#' and check the element just behind the
 * capacity. The UTF-8 tests fix rules that differ from a standard codec, notably for surrogates
 * and damaged input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/Str.h"

namespace StrTest_cpp {

namespace {

TEST(Str, LengthsAndBytes) {
    EXPECT_EQ(StrLen(u""), 0u);
    EXPECT_EQ(StrLen(u"\u00E9t\u00E9"), 3u);
    // Three units and the terminator, 2 bytes each, make 8.
    EXPECT_EQ(StrBytes(u"abc"), 8u);
    EXPECT_EQ(StrLenAnsi("abc"), 3u);
    EXPECT_EQ(StrBytesAnsi(""), 1u);
}

TEST(Str, CopiesTruncateAndTerminate) {
    struct Case {
        uint32_t chars;
        const char16_t* expected;  // null: nothing written
    };
    // Capacity 6 is the exact fit for five characters and a terminator; 7 shows that spare room
    // changes nothing.
    const Case cases[] = {{0, nullptr}, {1, u""}, {3, u"ab"}, {6, u"abcde"}, {7, u"abcde"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chars);
        char16_t wide[8];
        std::fill(std::begin(wide), std::end(wide), u'#');
        StrCopy(wide, u"abcde", c.chars);
        char narrow[8];
        std::fill(std::begin(narrow), std::end(narrow), '#');
        StrCopyAnsi(narrow, "abcde", c.chars);
        char16_t counted[8];
        std::fill(std::begin(counted), std::end(counted), u'#');
        uint32_t copied = StrCopyLen(counted, u"abcde", c.chars);
        if (!c.expected) {
            EXPECT_EQ(wide[0], u'#');
            EXPECT_EQ(narrow[0], '#');
            EXPECT_EQ(counted[0], u'#');
            EXPECT_EQ(copied, 0u);
            // Nothing was terminated in this case, so building a string from these arrays would
            // read past their end.
            continue;
        }
        EXPECT_EQ(std::u16string(wide), c.expected);
        EXPECT_EQ(std::u16string(counted), c.expected);
        // The count leaves out the terminator: capacity 3 copies 2.
        EXPECT_EQ(copied, StrLen(c.expected));
        std::u16string expected(c.expected);
        EXPECT_EQ(std::string(narrow), std::string(expected.begin(), expected.end()));
        EXPECT_EQ(wide[c.chars], u'#');  // never beyond the capacity
        EXPECT_EQ(narrow[c.chars], '#');
    }
}

TEST(Str, AppendTruncatesAndTerminates) {
    struct Case {
        const char* dst;
        // Total capacity of the destination, not the number of characters to add: "ab" with 5 has
        // room for "cd" and the terminator.
        uint32_t chars;
        const char* expected;
    };
    const Case cases[] = {
        {"ab", 8, "abcde"},
        {"ab", 5, "abcd"},
        {"ab", 3, "ab"},
        {"", 2, "c"},
        {"abcdef", 4, "abc"},  // no terminator within chars - 1: the last slot becomes it
        {"ab", 0, "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dst + std::string("+cde/") + std::to_string(c.chars));
        char narrow[16] = {};
        // Uses the full array size so that the starting text is complete; only the append below is
        // limited.
        StrCopyAnsi(narrow, c.dst, sizeof(narrow));
        StrAppendAnsi(narrow, "cde", c.chars);
        EXPECT_STREQ(narrow, c.expected);

        char16_t wide[16] = {};
        std::string dst(c.dst);
        // The copy brings no terminator; the zeroed array supplies it.
        std::copy(dst.begin(), dst.end(), wide);
        StrAppend(wide, u"cde", c.chars);
        std::string expected(c.expected);
        EXPECT_EQ(std::u16string(wide), std::u16string(expected.begin(), expected.end()));
    }
}

TEST(Str, DupMakesHeapCopies) {
    char16_t* wide = StrDup(u"h\u00E9");
    char* narrow = StrDupAnsi("abc");
    EXPECT_EQ(std::u16string(wide), u"h\u00E9");
    EXPECT_STREQ(narrow, "abc");
    // Two characters and the terminator take 6 bytes; the heap may report a larger block.
    EXPECT_GE(MemSize(wide), 6u);
    // The copies belong to the caller, who releases them with MemFree.
    MemFree(wide);
    MemFree(narrow);
}

TEST(Str, CaseRules) {
    char16_t text[] = u"AbC\u00C9Z[";
    // With a limit of 3 only 'A' and 'b' are processed, so the 'C' stays upper case.
    StrLower(text, 3);  // at most chars - 1 characters
    EXPECT_EQ(std::u16string(text), u"abC\u00C9Z[");
    StrLower(text, 100);  // stops at the terminator; ASCII only
    EXPECT_EQ(std::u16string(text), u"abc\u00C9z[");

    char16_t lowered[4];
    // Room for three characters and the terminator drops the 'Z'. '@' lies directly below 'A' and
    // must not be folded.
    StrCopyLower(lowered, u"XY@Z", 4);
    EXPECT_EQ(std::u16string(lowered), u"xy@");

    struct Case {
        char16_t in, out;
    };
    // Unlike StrLower, the single-character form also folds part of Latin-1 by adding 0x20, as in
    // 0xC9 to 0xE9. The rows mark its borders and the codes it leaves alone: 0xD7, 0xD8, 0xDE and
    // 0x100.
    const Case cases[] = {
        {u'A', u'a'}, {u'Z', u'z'}, {u'@', u'@'}, {u'[', u'['}, {0xC0, 0xE0}, {0xC9, 0xE9}, {0xD6, 0xF6},
        {0xD7, 0xD7}, {0xD8, 0xD8}, {0xD9, 0xF9}, {0xDD, 0xFD}, {0xDE, 0xDE}, {0x100, 0x100}, {u'a', u'a'},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StrCharToLower(c.in), c.out) << std::hex << int(c.in);

    EXPECT_EQ(StrHexDigit(0), u'0');
    EXPECT_EQ(StrHexDigit(10), u'A');
    // Only the low four bits count: 0x1F gives 15, hence 'F'.
    EXPECT_EQ(StrHexDigit(0x1F), u'F');
}

TEST(Str, Comparisons) {
    struct Case {
        const char* a;
        const char* b;
        // Upper limit on the characters compared; 2 makes "abc" and "abd" equal, and 0 makes any
        // pair equal.
        uint32_t count;
        int cmp, cmpI;
    };
    // '[' is 0x5B, between 'A' (0x41) and 'a' (0x61). It therefore sorts above "A" when case
    // counts and below it once 'A' is folded, which matters to data sorted with the
    // case-insensitive order.
    const Case cases[] = {
        {"abc", "abd", STR_COUNT_ALL, -1, -1},
        {"abc", "ab", STR_COUNT_ALL, 1, 1},
        {"abc", "abd", 2, 0, 0},
        {"abc", "abc", STR_COUNT_ALL, 0, 0},
        {"ABC", "abc", STR_COUNT_ALL, -1, 0},
        {"a", "", 0, 0, 0},
        {"[", "a", STR_COUNT_ALL, -1, -1},  // folding goes to lower case: '[' stays below 'a'
        {"[", "A", STR_COUNT_ALL, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + "|" + c.b);
        // The result is exactly -1, 0 or 1, not just a sign.
        EXPECT_EQ(StrCmpAnsi(c.a, c.b, c.count), c.cmp);
        EXPECT_EQ(StrCmpIAnsi(c.a, c.b, c.count), c.cmpI);
        std::string a(c.a), b(c.b);
        std::u16string wa(a.begin(), a.end()), wb(b.begin(), b.end());
        EXPECT_EQ(StrCmp(wa.c_str(), wb.c_str(), c.count), c.cmp);
        EXPECT_EQ(StrCmpI(wa.c_str(), wb.c_str(), c.count), c.cmpI);
    }
    // Bytes compare signed, wide units unsigned.
    EXPECT_EQ(StrCmpAnsi("\xE9", "a", STR_COUNT_ALL), -1);
    EXPECT_EQ(StrCmp(u"\u00E9", u"a", STR_COUNT_ALL), 1);
    EXPECT_EQ(StrCmp(u"\uFFFF", u"\u7FFF", STR_COUNT_ALL), 1);
    // Folding is ASCII-only.
    EXPECT_NE(StrCmpI(u"\u00C9", u"\u00E9", STR_COUNT_ALL), 0);
    EXPECT_NE(StrCmpIAnsi("\xC9", "\xE9", STR_COUNT_ALL), 0);
}

TEST(Str, Searches) {
    const char16_t* text = u"a/b/c";
    EXPECT_EQ(StrChr(text, u'/', STR_COUNT_ALL), text + 1);
    // A count of 1 looks at the 'a' only, so the slash behind it is not found.
    EXPECT_EQ(StrChr(text, u'/', 1), nullptr);
    EXPECT_EQ(StrChr(text, u'x', STR_COUNT_ALL), nullptr);
    EXPECT_EQ(StrChr(text, u'\0', STR_COUNT_ALL), text + 5);
    EXPECT_EQ(StrChrR(text, u'/'), text + 3);
    // The backward search does not find the terminator, whereas StrChr above returns its position.
    EXPECT_EQ(StrChrR(text, u'\0'), nullptr);
    EXPECT_EQ(StrChrR(u"", u'a'), nullptr);
    EXPECT_EQ(StrStr(text, u"b/"), text + 2);
    EXPECT_EQ(StrStr(text, u""), text);
    // The 'c' matches, but the text ends before the '/', so a partial match at the end is no
    // match.
    EXPECT_EQ(StrStr(text, u"c/"), nullptr);

    const char* narrow = "Hello World";
    EXPECT_EQ(StrChrAnsi(narrow, 'o', STR_COUNT_ALL), narrow + 4);
    EXPECT_EQ(StrChrAnsi(narrow, '\0', STR_COUNT_ALL), narrow + 11);
    EXPECT_EQ(StrChrRAnsi(narrow, 'o'), narrow + 7);
    EXPECT_EQ(StrStrAnsi(narrow, "World"), narrow + 6);
    EXPECT_EQ(StrStrAnsi(narrow, "world"), nullptr);
    EXPECT_EQ(StrStrIAnsi(narrow, "WORLD"), narrow + 6);
    EXPECT_EQ(StrStrIAnsi(narrow, "worlds"), nullptr);
    const char16_t* wide = u"xxAbC";
    EXPECT_EQ(StrStrI(wide, u"aBc"), wide + 2);
    EXPECT_EQ(StrStrI(u"\u00C9", u"\u00E9"), nullptr);
}

TEST(Str, HashesFollowTheMixingSteps) {
    // Worked through the mixing steps by hand: for "a", h = 0x61 ^ (0xE2C15C9D << 3)
    // = 0x160AE489, a = 0x2170A28A + T[9] = 0x53544368, r = 0x325D1EAE ^ (a + h).
    struct Case {
        const char16_t* text;
        uint32_t count;
        uint32_t hash;
    };
    // Finishing the trace for "a": a + h = 0x695F27F1, and XOR with 0x325D1EAE gives 0x5B02395F.
    // The empty text returns the start value of r unchanged, and "ab" limited to one character
    // hashes like "a".
    const Case cases[] = {
        {u"", STR_COUNT_ALL, 0x325D1EAE},  {u"a", STR_COUNT_ALL, 0x5B02395F},
        {u"ab", STR_COUNT_ALL, 0xFD5400F8}, {u"AB", STR_COUNT_ALL, 0xFD540C38},
        {u"ab", 1, 0x5B02395F},             {u"\u00E9", STR_COUNT_ALL, 0x6F0D9DBD},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StrHash(c.text, c.count), c.hash) << std::u16string(c.text).size();

    // The case-insensitive hash folds to upper case.
    EXPECT_EQ(StrHashI(u"ab", STR_COUNT_ALL), 0xFD540C38u);
    EXPECT_EQ(StrHashI(u"aB", STR_COUNT_ALL), 0xFD540C38u);
    // Narrow text hashes like wide ASCII; bytes above 0x7F enter sign-extended.
    EXPECT_EQ(StrHashAnsi("ab", STR_COUNT_ALL), 0xFD5400F8u);
    // The byte enters as 0xFFFFFFE9 instead of 0xE9, so the result differs from the wide hash of
    // U+00E9. Beyond ASCII, narrow and wide hashes cannot be mixed in one table.
    EXPECT_EQ(StrHashAnsi("\xE9", STR_COUNT_ALL), 0x0367A4BDu);
}

// Turns the pointer into a string, so that the comparison is by content and not by address.
std::string Bytes(const char* text) {
    return std::string(text);
}

TEST(StrUtf8, EncodesEachUnitByItself) {
    struct Case {
        const char16_t* text;
        const char* utf8;
    };
    // U+07FF is the last unit with two bytes and U+0800 the first with three. The emoji is the
    // pair D83D DE00 and takes 6 bytes, where standard UTF-8 would use 4.
    const Case cases[] = {
        {u"A", "A"},
        {u"\u00E9", "\xC3\xA9"},
        {u"\u07FF", "\xDF\xBF"},
        {u"\u0800", "\xE0\xA0\x80"},
        {u"\u20AC", "\xE2\x82\xAC"},
        {u"\U0001F600", "\xED\xA0\xBD\xED\xB8\x80"},  // a pair becomes two 3-byte sequences
        {u"x\xDC00y", "x\xED\xB0\x80y"},             // a lone surrogate too
    };
    for (const Case& c : cases) {
        char out[16];
        uint32_t len = StrToUtf8(out, c.text, sizeof(out));
        EXPECT_EQ(Bytes(out), c.utf8);
        EXPECT_EQ(len, StrLenAnsi(c.utf8));
        // The size function includes the terminator, so its result can be used directly as a
        // buffer size.
        EXPECT_EQ(StrUtf8Bytes(c.text, STR_COUNT_ALL), len + 1);

        // And back: surrogates survive the round trip one unit at a time.
        char16_t back[8];
        EXPECT_EQ(StrFromUtf8(back, out, 8), StrLen(c.text));
        EXPECT_EQ(std::u16string(back), c.text);
    }
    // Limited to one unit: 2 bytes for U+00E9 and 1 for the terminator.
    EXPECT_EQ(StrUtf8Bytes(u"\u00E9\u20AC", 1), 3u);
    EXPECT_EQ(StrUtf8Bytes(u"", STR_COUNT_ALL), 1u);
}

TEST(StrUtf8, EncodingStopsBeforeACharacterThatDoesNotFit) {
    struct Case {
        uint32_t dstBytes;
        const char* utf8;
    };
    // "a" + U+00E9 + U+20AC: 1, 2 and 3 bytes.
    const Case cases[] = {{1, ""}, {2, "a"}, {3, "a"}, {4, "a\xC3\xA9"}, {6, "a\xC3\xA9"}, {7, "a\xC3\xA9\xE2\x82\xAC"}};
    // Capacity 3 gives the same as 2, because U+00E9 would need 1 + 2 + 1 = 4 bytes; the full text
    // needs 7.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dstBytes);
        char out[8];
        std::fill(std::begin(out), std::end(out), '#');
        EXPECT_EQ(StrToUtf8(out, u"a\u00E9\u20AC", c.dstBytes), StrLenAnsi(c.utf8));
        EXPECT_EQ(Bytes(out), c.utf8);
        EXPECT_EQ(out[c.dstBytes], '#');
    }
    char untouched = '#';
    EXPECT_EQ(StrToUtf8(&untouched, u"a", 0), 0u);
    EXPECT_EQ(untouched, '#');
}

TEST(StrUtf8, DecodesDamagedInputByFixedRules) {
    struct Case {
        const char* utf8;
        const char16_t* text;
    };
    // In the last row 0xE2 supplies 2, 0x82 makes it 2 * 64 + 2 = 0x82, and '!' neither shifts nor
    // adds. The literals are split because a hex escape would otherwise swallow a following letter
    // such as 'A' or 'b' as another digit.
    const Case cases[] = {
        {"A\xF0\x9F\x98\x80"
         "B",
         u"AB"},                          // 4-byte sequences vanish
        {"\xC3", u""},                    // the terminator ends a sequence: no character
        {"x\xE2\x82", u"x"},              // likewise for a cut 3-byte sequence
        {"\x80\xBF" "a", u"a"},           // stray continuation bytes are skipped
        {"\xF8\xFF" "b", u"b"},           // so are bytes that lead nothing
        {"\xC3" "A" "z", u"\x0003z"},     // a lead byte consumes its follower, which adds no bits
        {"\xE2" "ab" "c", u"\x0002" u"c"},    // both followers of a 3-byte lead are consumed
        {"\xE2\x82" "!" "d", u"\x0082" u"d"}, // only continuation bytes add their bits
    };
    for (const Case& c : cases) {
        // PrintToString escapes the raw bytes, which keeps a failure message readable.
        SCOPED_TRACE(testing::PrintToString(std::string(c.utf8)));
        char16_t out[8];
        std::fill(std::begin(out), std::end(out), u'#');
        EXPECT_EQ(StrFromUtf8(out, c.utf8, 8), StrLen(c.text));
        EXPECT_EQ(std::u16string(out), c.text);
    }
}

TEST(StrUtf8, DecodingRespectsBothLimits) {
    char16_t out[8];
    std::fill(std::begin(out), std::end(out), u'#');
    // Capacity 3 keeps two units and the terminator, although five bytes of source are there.
    EXPECT_EQ(StrFromUtf8(out, "abc\xC3\xA9", 3), 2u);
    EXPECT_EQ(std::u16string(out), u"ab");
    EXPECT_EQ(out[3], u'#');

    // A byte limit reads nothing beyond it and, like the terminator, ends a cut sequence.
    const char source[] = {'a', 'b', '\xC3', '\xA9', 'c'};
    // The capacity comes first, then the byte limit. The source has no terminator, so only that
    // limit ends the reading.
    EXPECT_EQ(StrFromUtf8Len(out, source, 8, 2), 2u);
    EXPECT_EQ(std::u16string(out), u"ab");
    // The third byte is a lead byte without its follower, so it yields no character and the count
    // stays 2.
    EXPECT_EQ(StrFromUtf8Len(out, source, 8, 3), 2u);
    // Five bytes make four units, since C3 A9 combine into one.
    EXPECT_EQ(StrFromUtf8Len(out, source, 8, 5), 4u);
    EXPECT_EQ(std::u16string(out), u"ab\u00E9c");

    char16_t untouched = u'#';
    EXPECT_EQ(StrFromUtf8(&untouched, "a", 0), 0u);
    EXPECT_EQ(untouched, u'#');
}

}  // namespace

}  // namespace StrTest_cpp

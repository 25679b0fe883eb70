/*
 * Pins down the printf-style formatter in its wide and narrow forms, along with the decimal
 * conversion of 64-bit values. Most checks go through FormatWide and FormatNarrow, which format
 * into a local buffer and compare the returned count with the real length. Other tests call the
 * formatter directly to watch the bytes around the capacity, fields too large for a sane buffer,
 * and agreement with snprintf. The format string alone decides how arguments are read, so a
 * conversion that consumed the wrong amount would show in the text after it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"

namespace StrFormatTest_cpp {

namespace {

// Formats into a fixed buffer and returns the text up to the terminator. The length check runs on
// each use, so a case that only compares text also verifies the return value. Expected output must
// stay below 256 units, or it is cut.
template <typename... Args>
std::u16string FormatWide(const char16_t* fmt, Args... args) {
    char16_t buf[256];
    uint32_t n = StrPrintf(buf, 256, fmt, args...);
    EXPECT_EQ(n, StrLen(buf));
    return buf;
}

// Narrow counterpart of FormatWide; the count is in bytes, so U+00E9 adds 2 to it.
template <typename... Args>
std::string FormatNarrow(const char* fmt, Args... args) {
    char buf[256];
    uint32_t n = StrPrintfAnsi(buf, 256, fmt, args...);
    EXPECT_EQ(n, StrLenAnsi(buf));
    return buf;
}

// In a wide format %s takes wide text and %S narrow text; the narrow format reverses this. %c and
// %C follow the same rule.
TEST(StrFormat, StringWidthSwapInWideFormat) {
    EXPECT_EQ(FormatWide(u"[%s]", u"wide"), u"[wide]");
    EXPECT_EQ(FormatWide(u"[%S]", "narrow"), u"[narrow]");
    // Narrow text is UTF-8: é and € decode to single UTF-16 units.
    EXPECT_EQ(FormatWide(u"[%S]", "caf\xC3\xA9 \xE2\x82\xAC"), u"[caf\u00E9 \u20AC]");
    EXPECT_EQ(FormatWide(u"[%c%C]", u'\u00E9', 'x'), u"[\u00E9x]");
    // "h" and "l" name the width outright.
    EXPECT_EQ(FormatWide(u"[%hs|%ls]", "n", u"w"), u"[n|w]");
    // The cast gives the variadic argument a pointer type; a bare nullptr would not have the type
    // that %s names.
    EXPECT_EQ(FormatWide(u"[%s]", static_cast<const char16_t*>(nullptr)), u"[(null)]");
}

TEST(StrFormat, StringWidthSwapInNarrowFormat) {
    EXPECT_EQ(FormatNarrow("[%s]", "narrow"), "[narrow]");
    EXPECT_EQ(FormatNarrow("[%S]", u"wide"), "[wide]");
    EXPECT_EQ(FormatNarrow("[%S]", u"caf\u00E9 \u20AC"), "[caf\xC3\xA9 \xE2\x82\xAC]");
    EXPECT_EQ(FormatNarrow("[%c%C]", 'a', u'\u00E9'), "[a\xC3\xA9]");
    EXPECT_EQ(FormatNarrow("[%hs|%ls]", "n", u"w"), "[n|w]");
    EXPECT_EQ(FormatNarrow("[%S]", static_cast<const char16_t*>(nullptr)), "[(null)]");
}

TEST(StrFormat, StringWidthAndPrecision) {
    // The space flag only concerns signed numbers, so here it changes nothing: 20 - 5 = 15 spaces
    // of padding.
    EXPECT_EQ(FormatWide(u"[% 20S]", "right"), u"[               right]");
    EXPECT_EQ(FormatWide(u"[%-6s]", u"ab"), u"[ab    ]");
    EXPECT_EQ(FormatWide(u"[%.*s]", 3, u"abcdef"), u"[abc]");
    EXPECT_EQ(FormatNarrow("[%.*s]", 2, "abcdef"), "[ab]");
    // A negative width taken from an argument means left alignment with its absolute value, here
    // 4.
    EXPECT_EQ(FormatNarrow("[%*s]", -4, "a"), "[a   ]");
    // The precision stops reading: the source needs no terminator within it.
    const char unterminated[3] = {'x', 'y', 'z'};
    // A read of a fourth byte would already be outside the array.
    EXPECT_EQ(FormatNarrow("[%.3s]", unterminated), "[xyz]");
    // Cross-width precision counts output units and never cuts a UTF-8 sequence.
    EXPECT_EQ(FormatNarrow("[%.2S]", u"\u00E9\u00E9"), "[\xC3\xA9]");
    // The third byte stays unused, since half a sequence is not written.
    EXPECT_EQ(FormatNarrow("[%.3S]", u"\u00E9\u00E9"), "[\xC3\xA9]");
    // The limit is one UTF-16 unit, although two source bytes are read to produce it.
    EXPECT_EQ(FormatWide(u"[%.1S]", "\xC3\xA9z"), u"[\u00E9]");
    // Width counts output bytes as well: 4 - 2 leaves two spaces, not three.
    EXPECT_EQ(FormatNarrow("[%4S]", u"\u00E9"), "[  \xC3\xA9]");
}

TEST(StrFormat, NumberConversionsMatchInBothWidths) {
    struct Case {
        const char* fmt;
        const char16_t* wfmt;
        const char* expected;
    };
    // Each case formats the values 255 or -7 (integers) and 3.14159 (floats).
    const Case ints[] = {
        {"%u", u"%u", "255"},          {"%d", u"%d", "255"},         {"%x", u"%x", "ff"},
        {"%X", u"%X", "FF"},           {"%#x", u"%#x", "0xff"},      {"%#08x", u"%#08x", "0x0000ff"},
        {"%08x", u"%08x", "000000ff"}, {"%02u", u"%02u", "255"},     {"%+i", u"%+i", "+255"},
        {"%u%%", u"%u%%", "255%"},     {"%5d|", u"%5d|", "  255|"},  {"%-5d|", u"%-5d|", "255  |"},
        {"%o", u"%o", "377"},          {"%lu", u"%lu", "255"},
    };
    for (const Case& c : ints) {
        SCOPED_TRACE(c.fmt);
        EXPECT_EQ(FormatNarrow(c.fmt, 255), c.expected);
        // Copying char by char widens correctly only because the expected texts are ASCII.
        std::string expected(c.expected);
        EXPECT_EQ(FormatWide(c.wfmt, 255), std::u16string(expected.begin(), expected.end()));
    }
    EXPECT_EQ(FormatNarrow("%d %i %+d", -7, -7, 7), "-7 -7 +7");
    EXPECT_EQ(FormatNarrow("%02u:%02u", 5u, 9u), "05:09");
    // The # flag adds no 0x prefix to a zero.
    EXPECT_EQ(FormatNarrow("%#x", 0u), "0");
    EXPECT_EQ(FormatNarrow("%u", 0xFFFFFFFFu), "4294967295");
    // INT32_MIN has no positive counterpart in 32 bits, so negating it as a signed value would
    // overflow.
    EXPECT_EQ(FormatNarrow("%d", INT32_MIN), "-2147483648");

    const Case floats[] = {
        {"%f", u"%f", "3.141590"}, {"%2.2f", u"%2.2f", "3.14"}, {"%0.f", u"%0.f", "3"},
        {"%.0f", u"%.0f", "3"},    {"%8.3f", u"%8.3f", "   3.142"}, {"%e", u"%e", "3.141590e+00"},
        {"%g", u"%g", "3.14159"},
    };
    // In "%0.f" the 0 is a flag and the lone dot means precision 0, which gives "3" just as "%.0f"
    // does.
    for (const Case& c : floats) {
        SCOPED_TRACE(c.fmt);
        EXPECT_EQ(FormatNarrow(c.fmt, 3.14159), c.expected);
        std::string expected(c.expected);
        EXPECT_EQ(FormatWide(c.wfmt, 3.14159), std::u16string(expected.begin(), expected.end()));
    }
}

TEST(StrFormat, SizedIntegersAndPointers) {
    EXPECT_EQ(FormatNarrow("%I64u", UINT64_C(18446744073709551615)), "18446744073709551615");
    EXPECT_EQ(FormatWide(u"%I64u", UINT64_C(12345678901234)), u"12345678901234");
    EXPECT_EQ(FormatNarrow("%lld|%I64d", INT64_C(-5), INT64_C(-6)), "-5|-6");
    // The size prefix cuts the argument to its low bits: 0x12345 becomes 0x2345 = 9029, and 0x1FF
    // becomes 0xFF = 255.
    EXPECT_EQ(FormatNarrow("%hu|%hhu", 0x12345, 0x1FF), "9029|255");
    EXPECT_EQ(FormatNarrow("%zu|%Iu", size_t{7}, size_t{8}), "7|8");
    // Arguments after a 64-bit one are still read in step.
    EXPECT_EQ(FormatNarrow("%I64x %u", UINT64_C(0x100000000), 3u), "100000000 3");
    // Pointers come out as 16 upper-case hex digits with leading zeros and no 0x.
    EXPECT_EQ(FormatNarrow("%p", reinterpret_cast<void*>(uintptr_t{0xABC})), "0000000000000ABC");
    EXPECT_EQ(FormatWide(u"%p", reinterpret_cast<void*>(uintptr_t{0x12})), u"0000000000000012");
}

TEST(StrFormat, UnknownConversionsAreCopiedAndTakeNoArgument) {
    // The 4 must reach %d, which fails if %y consumes an argument.
    EXPECT_EQ(FormatNarrow("%y %d", 4), "%y 4");
    // %n is plain text here and stores nothing through a pointer, so the 5 is left for %d.
    EXPECT_EQ(FormatNarrow("a%n%d", 5), "a%n5");
    EXPECT_EQ(FormatNarrow("end%"), "end%");
}

TEST(StrFormat, TruncationAndTermination) {
    struct Case {
        // Capacity including the terminator, in bytes for the narrow call and in units for the
        // wide one.
        uint32_t chars;
        const char* text;
        // Characters actually kept, unlike snprintf, which returns the length the full text would
        // have had.
        uint32_t result;
    };
    const Case cases[] = {
        {8, "1234567", 7},  // 10 characters into 8: 7 kept
        {11, "1234567890", 10},
        {10, "123456789", 9},
        {1, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chars);
        char narrow[16];
        memset(narrow, '#', sizeof(narrow));
        EXPECT_EQ(StrPrintfAnsi(narrow, c.chars, "%s%u", "12345", 67890u), c.result);
        EXPECT_STREQ(narrow, c.text);
        // The marker sits at index chars, so a case needs a capacity below 16.
        EXPECT_EQ(narrow[c.chars], '#');  // nothing beyond the capacity

        char16_t wide[16];
        std::fill(std::begin(wide), std::end(wide), u'#');
        EXPECT_EQ(StrPrintf(wide, c.chars, u"%S%u", "12345", 67890u), c.result);
        std::string expected(c.text);
        EXPECT_EQ(std::u16string(wide), std::u16string(expected.begin(), expected.end()));
        EXPECT_EQ(wide[c.chars], u'#');
    }
    // With capacity 0 there is no room even for a terminator, so the byte has to keep its marker.
    char untouched = '#';
    EXPECT_EQ(StrPrintfAnsi(&untouched, 0, "abc"), 0u);
    EXPECT_EQ(untouched, '#');
}

TEST(StrFormat, LongNumberTextIsComplete) {
    // Wider than the formatter's stack buffer for number text.
    char buf[512];
    EXPECT_EQ(StrPrintfAnsi(buf, sizeof(buf), "%300d", 1), 300u);
    // 299 spaces fill indexes 0 to 298 and the digit follows at 299.
    EXPECT_EQ(buf[298], ' ');
    EXPECT_EQ(buf[299], '1');
    char reference[512];
    // A value this large prints about 200 digits; the C library supplies both the expected text
    // and its length.
    snprintf(reference, sizeof(reference), "%.1f", 1e200);
    EXPECT_EQ(StrPrintfAnsi(buf, sizeof(buf), "%.1f", 1e200), strlen(reference));
    EXPECT_STREQ(buf, reference);
}

TEST(StrFormat, FromU64Ansi) {
    struct Case {
        uint32_t chars;
        uint64_t value;
        const char* text;
        uint32_t result;
    };
    // Truncation keeps the leading digits: capacity 6 leaves "18446" and a terminator, and the
    // result counts those 5.
    const Case cases[] = {
        {32, 0, "0", 1},
        {32, 18446744073709551615u, "18446744073709551615", 20},
        {6, 18446744073709551615u, "18446", 5},
        {1, 42, "", 0},
    };
    for (const Case& c : cases) {
        char buf[32] = {};
        EXPECT_EQ(StrFromU64Ansi(buf, c.chars, c.value), c.result);
        EXPECT_STREQ(buf, c.text);
    }
    char untouched = '#';
    EXPECT_EQ(StrFromU64Ansi(&untouched, 0, 5), 0u);
    EXPECT_EQ(untouched, '#');
}

}  // namespace

TEST(StrFormat, HugeFieldsAreCappedNotAllocated) {
    // Formats can come from text files: absurd widths and number precisions are cut
    // to the cap at once, in both the fixed-buffer and the growing-array forms.
    struct Case {
        const char* fmt;
        // Passed only when the format contains a '*'; the other rows leave it at 0.
        int star;
        uint32_t length;
    };
    const uint32_t cap = STR_FORMAT_MAX_FIELD;
    // The row with the most negative int matters because a negative width is turned around, and
    // that value cannot be negated in an int. The last row shows that a normal width is left
    // alone.
    const Case cases[] = {
        {"%999999999d", 0, cap},
        {"%.999999999d", 0, cap},
        {"%999999999s", 0, cap},
        {"%-*d", -2147483647 - 1, cap},
        {"%*d", 2000000000, cap},
        {"%.*d", 2000000000, cap},
        {"%12d", 0, 12},
    };
    for (const Case& c : cases) {
        // Twice the cap leaves spare room, so a result equal to the cap cannot come from the
        // buffer being full.
        std::vector<char> buf(2 * cap);
        // The arguments must match the format: a '*' needs the int before the value, %s needs a
        // string, and the rest take the 7. The '*' is tested first.
        uint32_t n = std::strchr(c.fmt, '*')
                         ? StrPrintfAnsi(buf.data(), 2 * cap, c.fmt, c.star, 7)
                         : (std::strchr(c.fmt, 's') ? StrPrintfAnsi(buf.data(), 2 * cap, c.fmt, "x")
                                                    : StrPrintfAnsi(buf.data(), 2 * cap, c.fmt, 7));
        EXPECT_EQ(n, c.length) << c.fmt;
        TArray<char> array;
        uint32_t grown = std::strchr(c.fmt, '*') ? StrArrayPrintfAnsi(&array, c.fmt, c.star, 7)
                         : std::strchr(c.fmt, 's') ? StrArrayPrintfAnsi(&array, c.fmt, "x")
                                                   : StrArrayPrintfAnsi(&array, c.fmt, 7);
        EXPECT_EQ(grown, c.length) << c.fmt;
    }
    // A string's precision only limits what is read.
    std::string longText(cap + 100, 'a');
    std::vector<char> buf(2 * cap + 200);
    // The text is longer than the cap and must still come out whole. This holds only while
    // STR_FORMAT_MAX_FIELD + 100 is at most 5000.
    EXPECT_EQ(StrPrintfAnsi(buf.data(), static_cast<uint32_t>(buf.size()), "%.5000s", longText.c_str()), cap + 100);
}

TEST(StrFormat, IntegerConversionsMatchTheCLibrary) {
    // Integers are formatted without the C library; every combination of flags, width
    // and precision must still give what it gives.
    const char* flags[] = {"", "-", "+", " ", "#", "0", "-0", "+0", "#0", " 0", "+ ", "-#"};
    const char* widths[] = {"", "1", "9"};
    const char* precisions[] = {"", ".", ".0", ".1", ".6"};
    const char convs[] = {'d', 'i', 'u', 'x', 'X', 'o'};
    // The smallest int is written as a subtraction because 2147483648 does not fit an int, so its
    // negation would have a wider type.
    const int values[] = {0, 1, -1, 7, 42, -12345, 2147483647, -2147483647 - 1};
    const long long wide[] = {0, -1, 9000000000LL, -9223372036854775807LL - 1};
    int checked = 0;
    for (const char* flag : flags)
        for (const char* width : widths)
            for (const char* precision : precisions)
                for (char conv : convs) {
                    // For example, flag "-0", width "9", precision ".6" and conversion 'd' build
                    // "[%-09.6d]". The brackets make missing or extra padding visible.
                    std::string fmt = std::string("[%") + flag + width + precision + conv + "]";
                    std::string fmt64 = std::string("[%") + flag + width + precision + "ll" + conv + "]";
                    char ours[128], reference[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
                    for (int value : values) {
                        StrPrintfAnsi(ours, sizeof(ours), fmt.c_str(), value);
                        snprintf(reference, sizeof(reference), fmt.c_str(), value);
                        // ASSERT stops at the first mismatch, which avoids thousands of follow-up
                        // failures.
                        ASSERT_STREQ(ours, reference) << fmt << " " << value;
                        ++checked;
                    }
                    for (long long value : wide) {
                        StrPrintfAnsi(ours, sizeof(ours), fmt64.c_str(), value);
                        snprintf(reference, sizeof(reference), fmt64.c_str(), value);
                        ASSERT_STREQ(ours, reference) << fmt64 << " " << value;
                    }
#pragma GCC diagnostic pop
                }
    // 12 flags * 3 widths * 5 precisions * 6 conversions * 8 values make 8640 checks, not counting
    // the 64-bit ones. Shortening a table can drop this below the limit.
    EXPECT_GT(checked, 8000);
    char16_t wideOut[64];
    // The sign counts towards the width of 8, so 42 gets five zeros; 8 is 10 in octal, padded to
    // five on the right.
    StrPrintf(wideOut, 64, u"%+08d|%#x|%-5o|", -42, 255u, 8u);
    EXPECT_EQ(std::u16string(wideOut), u"-0000042|0xff|10   |");
}

}  // namespace StrFormatTest_cpp

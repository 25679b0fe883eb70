/*
 * Checks the functions that turn text into integers, floats, bytes and tokens. They share one
 * convention: the caller passes a position, and the function reports where it stopped, so the
 * tables list the characters consumed next to the value. Integer parsing also reports through
 * errno, which the tests clear before a call they want to judge. Token reading moves its cursor
 * forward call by call until it returns false.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Base/Rtl/Str.h"
#include "Support/Fatal.h"

namespace StrParseTest_cpp {

namespace {

// Widens char by char, which is right for ASCII only. Offsets stay the same, so one count of
// consumed characters serves both widths.
std::u16string Widen(const char* text) {
    std::string s(text);
    return std::u16string(s.begin(), s.end());
}

TEST(StrParse, IntegersInBothWidths) {
    struct Case {
        const char* text;
        int base;
        int32_t value;
        // A minus sign wraps modulo 2^32: "-42" gives 4294967254.
        uint32_t unsignedValue;
        size_t used;  // characters consumed; 0 means none (end stays at the start)
        bool range;   // the signed parse overflows
    };
    // In base 36 "zz" is 35 * 36 + 35 = 1295, and base 0 takes the base from the prefix, so "017"
    // is octal 15. Signed overflow clamps to the nearest limit but still consumes the digits; the
    // unsigned parse of "-2147483649" wraps to 2147483647.
    const Case cases[] = {
        {"123", 10, 123, 123, 3, false},
        {"  -42x", 10, -42, 0u - 42u, 5, false},
        {"+7", 10, 7, 7, 2, false},
        {"0x1F", 16, 31, 31, 4, false},
        {"0x1F", 0, 31, 31, 4, false},
        {"017", 0, 15, 15, 3, false},
        {"0xg", 0, 0, 0, 1, false},  // "0x" without a digit: the number is the "0"
        {"zz", 36, 1295, 1295, 2, false},
        {"", 10, 0, 0, 0, false},
        {"-", 10, 0, 0, 0, false},
        {"abc", 10, 0, 0, 0, false},
        {"2147483647", 10, INT32_MAX, 2147483647u, 10, false},
        {"-2147483648", 10, INT32_MIN, 2147483648u, 11, false},
        {"2147483648", 10, INT32_MAX, 2147483648u, 10, true},
        {"-2147483649", 10, INT32_MIN, 0u - 2147483649u, 11, true},
        {"-1", 10, -1, 0xFFFFFFFFu, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const char* end = nullptr;
        // Cleared so that an ERANGE left by an earlier row is not taken for this one.
        errno = 0;
        EXPECT_EQ(StrToIntAnsi(c.text, &end, c.base), c.value);
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.used);
        // Has to be read before the next parse, which can set errno again.
        EXPECT_EQ(errno == ERANGE, c.range);

        std::u16string wide = Widen(c.text);
        const char16_t* wideEnd = nullptr;
        EXPECT_EQ(StrToInt(wide.c_str(), &wideEnd, c.base), c.value);
        EXPECT_EQ(static_cast<size_t>(wideEnd - wide.c_str()), c.used);

        EXPECT_EQ(StrToUnsignedAnsi(c.text, &end, c.base), c.unsignedValue);
        EXPECT_EQ(StrToUnsigned(wide.c_str(), &wideEnd, c.base), c.unsignedValue);
        EXPECT_EQ(static_cast<size_t>(wideEnd - wide.c_str()), c.used);
    }
}

TEST(StrParse, UnsignedAndSixtyFourBitRanges) {
    errno = 0;
    EXPECT_EQ(StrToUnsignedAnsi("4294967295", nullptr, 10), 0xFFFFFFFFu);
    EXPECT_EQ(errno, 0);
    // One above the largest value: the result stays at the limit and ERANGE tells it apart from a
    // real 4294967295.
    EXPECT_EQ(StrToUnsigned(u"4294967296", nullptr, 10), 0xFFFFFFFFu);
    EXPECT_EQ(errno, ERANGE);
    errno = 0;
    EXPECT_EQ(StrToUnsigned(u"99999999999999999999999", nullptr, 10), 0xFFFFFFFFu);
    EXPECT_EQ(errno, ERANGE);

    errno = 0;
    EXPECT_EQ(StrToInt64Ansi("-9223372036854775808", nullptr, 10), INT64_MIN);
    EXPECT_EQ(StrToInt64Ansi("0x7fffffffffffffff", nullptr, 16), INT64_MAX);
    // Covers both calls above: the two extreme values are in range and leave errno alone.
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(StrToInt64Ansi("9223372036854775808", nullptr, 10), INT64_MAX);
    EXPECT_EQ(errno, ERANGE);

    const char* end = nullptr;
    errno = 0;
    // Base 1 is no valid base, so nothing is parsed and errno names the argument as the error.
    EXPECT_EQ(StrToIntAnsi("12", &end, 1), 0);
    EXPECT_EQ(errno, EINVAL);
}

TEST(StrParse, Float) {
    struct Case {
        const char16_t* text;
        float value;
        size_t used;
    };
    // In the second row two blanks and the 7 characters of "-2.25e1" make 9; the 'x' is left over.
    const Case cases[] = {
        {u"1.5", 1.5f, 3}, {u"  -2.25e1x", -22.5f, 9}, {u"0.1", 0.1f, 3}, {u"abc", 0.0f, 0}, {u"3\u00E9", 3.0f, 1},
    };
    for (const Case& c : cases) {
        const char16_t* end = nullptr;
        EXPECT_EQ(StrToFloat(c.text, &end), c.value);
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.used);
    }
    // Beyond the float range the result is the infinity of its sign; what rounds to
    // the largest float stays finite.
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kMax = std::numeric_limits<float>::max();
    // Floats just below the maximum are 2^104 apart, so the rounding limit lies 2^103 above it, at
    // about 3.4028235678e38. The rows ending in 56e38 and 57e38 fall on either side.
    const struct {
        const char16_t* text;
        float value;
    } ranges[] = {
        {u"1e300", kInf},
        {u"-1e300", -kInf},
        {u"1e999", kInf},           // beyond double too
        {u"3.4028235e38", kMax},    // the largest float, rounded
        {u"3.40282356e38", kMax},   // just under half a unit above it
        {u"3.40282357e38", kInf},   // just over
        {u"-3.40282356e38", -kMax},
        {u"inf", kInf},
        {u"1e-50", 0.0f},           // underflow rounds to zero
    };
    for (const auto& c : ranges) {
        std::u16string text = c.text;
        EXPECT_EQ(StrToFloat(c.text, nullptr), c.value) << std::string(text.begin(), text.end());
    }
    // NaN compares unequal even to itself, so it cannot be a row of the table.
    EXPECT_TRUE(std::isnan(StrToFloat(u"nan", nullptr)));
    // Longer than the parser's stack copy: every digit still counts.
    std::u16string longText = u"0." + std::u16string(200, u'0') + u"1e201";
    // The digits stand for 1e-201 and the exponent multiplies by 1e201, giving exactly 1. Cutting
    // the text short would lose the 1 or the exponent.
    EXPECT_EQ(StrToFloat(longText.c_str(), nullptr), 1.0f);
}

TEST(StrParse, HexToBytes) {
    struct Case {
        const char* text;
        uint32_t bytes;
        // Characters that may stand between or before the digits; with null, a stray '-' makes the
        // parse fail.
        const char* skip;
        bool ok;
        std::vector<uint8_t> out;
        size_t used;
    };
    // "0x1A-2B" uses 2 + 2 + 1 + 2 = 7 characters. "1A2" lacks the last half of its second byte,
    // so the parse fails and the cursor stays at the start.
    const Case cases[] = {
        {"0x1A-2B", 2, "-", true, {0x1A, 0x2B}, 7},
        {"1a2bZ", 2, nullptr, true, {0x1A, 0x2B}, 4},
        {"0XfF", 1, nullptr, true, {0xFF}, 4},
        {"1A2", 2, nullptr, false, {}, 0},
        {"1A-2B", 2, nullptr, false, {}, 0},
        {"-1A", 1, "-", true, {0x1A}, 3},
        {"1A-", 1, "-", true, {0x1A}, 2},  // the cursor stops behind the last digit
        {"", 0, nullptr, true, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t out[4] = {};
        const char* cursor = c.text;
        EXPECT_EQ(StrHexToBytes(&cursor, c.bytes, out, c.skip), c.ok);
        EXPECT_EQ(static_cast<size_t>(cursor - c.text), c.used);
        // The bytes are compared only on success; a failure promises nothing about the output
        // here.
        if (c.ok) {
            EXPECT_EQ(std::vector<uint8_t>(out, out + c.bytes), c.out);
        }
    }
}

// Collects every token of text until StrGetToken reports the end.
std::vector<std::u16string> Tokens(const char16_t* text, const char16_t* separators, uint32_t chars = 16) {
    std::vector<std::u16string> tokens;
    // chars is passed on as the capacity of this array, so a caller must not ask for more than 16.
    char16_t out[16];
    const char16_t* cursor = text;
    // The limit of 10 ends the loop if the cursor ever stops advancing.
    while (StrGetToken(&cursor, out, chars, separators) && tokens.size() < 10)
        tokens.push_back(out);
    return tokens;
}

TEST(StrParse, Tokens) {
    using V = std::vector<std::u16string>;
    EXPECT_EQ(Tokens(u"a \"b c\" d", u" \""), (V{u"a", u"b c", u"d"}));
    // Quotes can produce an empty token, while the adjacent separators in the next case cannot.
    EXPECT_EQ(Tokens(u"\"\"", u" \""), (V{u""}));
    EXPECT_EQ(Tokens(u"x;;y;", u";"), (V{u"x", u"y"}));
    EXPECT_EQ(Tokens(u"  ", u" "), V{});
    EXPECT_EQ(Tokens(u"", u" "), V{});
    // A quote that is not a separator is an ordinary character.
    EXPECT_EQ(Tokens(u"a \"b c\"", u" "), (V{u"a", u"\"b", u"c\""}));
    // An unclosed quote runs to the end of the text.
    EXPECT_EQ(Tokens(u"\"a b", u" \""), (V{u"a b"}));
    // Characters beyond the buffer are consumed and dropped.
    EXPECT_EQ(Tokens(u"abcdef gh", u" ", 4), (V{u"abc", u"gh"}));
}

TEST(StrParse, TokenCursorStopsAtTheEndingSeparator) {
    const char16_t* text = u"ab, cd";
    const char16_t* cursor = text;
    char16_t out[8];
    EXPECT_TRUE(StrGetToken(&cursor, out, 8, u", "));
    // The cursor rests on the comma itself; the following call skips it together with the blank.
    EXPECT_EQ(cursor, text + 2);
    EXPECT_TRUE(StrGetToken(&cursor, out, 8, u", "));
    EXPECT_EQ(std::u16string(out), u"cd");
    // At the end the output is emptied too, so the old "cd" does not linger.
    EXPECT_FALSE(StrGetToken(&cursor, out, 8, u", "));
    EXPECT_EQ(std::u16string(out), u"");

    cursor = text;
    // Capacity 0 is a fatal error here, since even an empty token needs its terminator.
    EXPECT_FATAL(StrGetToken(&cursor, out, 0, u" "), "offset < chars");
}

}  // namespace

}  // namespace StrParseTest_cpp

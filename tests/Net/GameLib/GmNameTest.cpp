// Name rules per writing system, the comparison form of names and the e-mail check:
// what each check marks with '#', which rules it reports and how much still fits.
#include <gtest/gtest.h>

#include <string>

#include "Base/Services/CharClass.h"
#include "Net/GameLib/GmName.h"
#include "Support/Fatal.h"
#include "Support/TempFolder.h"

namespace GmNameTest_cpp {

namespace {

using Validator = void (*)(char16_t*, const char16_t*, uint32_t, uint32_t, uint32_t*, int32_t*);

// One row of the validator table: validate runs on src in the given mode, and shown, failed and
// vacant are what it must write back. The name, guild and tag checks share one signature, so a
// single loop can run them.
struct NameCase {
    const char* what;
    Validator validate;
    uint32_t mode;
    std::u16string src;
    std::u16string shown;
    uint32_t failed;
    // Signed, because a name over the limit gives a negative number: 20 syllables against 19 leave
    // -1.
    int32_t vacant;
};

// The first count ideographs that carry the class bit.
std::u16string Ideographs(uint8_t bit, uint32_t count, bool withBit = true) {
    // Returns fewer than count characters, possibly none, when the range runs out. With withBit
    // false it collects the characters that lack the bit instead.
    std::u16string out;
    for (char16_t ch = CHAR_CJK_FIRST; ch <= CHAR_CJK_LAST && out.size() < count; ++ch)
        if (((CharCjkClass(ch) & bit) != 0) == withBit)
            out += ch;
    return out;
}

// The parentheses choose the fill constructor; braces would be taken as a list of two characters.
std::u16string Repeat(char16_t ch, uint32_t count) {
    return std::u16string(count, ch);
}

TEST(GmName, ValidatorsMarkWhatBreaksTheRules) {
    // Nineteen syllables fill a Korean name exactly, so adding one more tests the step from 0 to
    // -1 vacant.
    const std::u16string hangul19 = Repeat(0xAC00, 19);
    // Nine ideographs serve both sides of the limit: the first eight fit exactly and the ninth is
    // marked.
    const std::u16string chs9 = Ideographs(0x40, 9);
    const std::u16string noChs = Ideographs(0x40, 1, false);
    // The katakana A and I, the middle dot and the prolonged sound mark. The dot passes between
    // kana but is marked at either end; the bar passes after a kana but is marked after a Latin
    // letter.
    const char16_t kanaA = 0x30A2, kanaI = 0x30A4, dot = 0x30FB, bar = 0x30FC;
    // vacant is the limit less the places used. "Abc Def" uses 7 of 19 and leaves 12. In a Chinese
    // name an accepted ideograph takes two of 16 places, so nine leave -2, while one without the
    // class bit takes one: 16 - 2 - 2 - 1 = 11. In a tag an ideograph takes one place. Failure
    // bits add up: in "ab1 C" the digit gives 0x20, the space 0x40 and the late capital 0x10. A
    // flag can also come without a '#', as for the single word "Abcdef".
    const NameCase cases[] = {
        {"two capitalised words", GmNameValidate, NAME_MODE_ENGLISH, u"Abc Def", u"Abc Def", 0, 12},
        {"lower-case starts", GmNameValidate, NAME_MODE_ENGLISH, u"abc def", u"#bc #ef", 0x10, 12},
        {"one word", GmNameValidate, NAME_MODE_ENGLISH, u"Abcdef", u"Abcdef", 0x08, 13},
        {"two spaces", GmNameValidate, NAME_MODE_ENGLISH, u"Abc  Def", u"Abc #Def", 0x10, 11},
        {"digit", GmNameValidate, NAME_MODE_ENGLISH, u"Abc D3f", u"Abc D#f", 0x20, 12},
        {"capital inside a word", GmNameValidate, NAME_MODE_ENGLISH, u"AbC Def", u"Ab# Def", 0x10, 12},
        {"trailing space", GmNameValidate, NAME_MODE_ENGLISH, u"Abc ", u"Abc#", 0x10, 15},
        {"empty English", GmNameValidate, NAME_MODE_ENGLISH, u"", u"", 0x08 | 0x02, 19},
        {"too short", GmNameValidate, NAME_MODE_ENGLISH, u"A B", u"A B", 0, 16},
        {"English over 19", GmNameValidate, NAME_MODE_ENGLISH, u"Abcdefghij Klmnopqrs", u"Abcdefghij Klmnopqr#",
         0x01, -1},
        {"guild names reach 31", GmNameValidateGuild, NAME_MODE_ENGLISH, u"Abcdefghij Klmnopqrs",
         u"Abcdefghij Klmnopqrs", 0, 11},
        {"Korean 19 syllables", GmNameValidate, NAME_MODE_KOREAN, hangul19, hangul19, 0, 0},
        {"Korean 20 syllables", GmNameValidate, NAME_MODE_KOREAN, hangul19 + char16_t(0xAC00),
         hangul19 + u"#", 0x01, -1},
        {"Korean allows digits, needs Hangul", GmNameValidate, NAME_MODE_KOREAN, u"Abc9", u"Abc9", 0x04, 15},
        {"Korean doubled space", GmNameValidate, NAME_MODE_KOREAN, u"\uAC00  \uAC01", u"\uAC00 #\uAC01", 0x10, 15},
        {"Chinese 8 ideographs", GmNameValidate, NAME_MODE_CHS, chs9.substr(0, 8), chs9.substr(0, 8), 0, 0},
        {"Chinese 9 ideographs", GmNameValidate, NAME_MODE_CHS, chs9, chs9.substr(0, 8) + u"#", 0x01, -2},
        {"Chinese without its class bit", GmNameValidate, NAME_MODE_CHS, chs9.substr(0, 2) + noChs,
         chs9.substr(0, 2) + u"#", 0x10, 11},
        {"Chinese Latin and digits", GmNameValidate, NAME_MODE_CHS, chs9.substr(0, 1) + u"ab1 C",
         chs9.substr(0, 1) + u"ab###", 0x10 | 0x20 | 0x40, 9},
        {"Chinese without ideograph", GmNameValidate, NAME_MODE_CHS, u"Abcd", u"Abcd", 0x04, 12},
        {"kana with marks", GmNameValidate, NAME_MODE_JPN, std::u16string{kanaA, dot, kanaI, bar},
         std::u16string{kanaA, dot, kanaI, bar}, 0, 8},
        {"middle dot first and last", GmNameValidate, NAME_MODE_JPN, std::u16string{dot, kanaA, kanaI, dot},
         std::u16string{u'#', kanaA, kanaI, u'#'}, 0x10, 8},
        {"prolonged mark after a letter", GmNameValidate, NAME_MODE_JPN, std::u16string{kanaA} + u"b" + bar,
         std::u16string{kanaA} + u"b#", 0x10, 11},
        {"tag of four capitals", GmNameValidateTag, NAME_MODE_ENGLISH, u"ABCD", u"ABCD", 0, 0},
        {"tag with a space", GmNameValidateTag, NAME_MODE_ENGLISH, u"AB C", u"AB#C", 0x40, 0},
        {"tag too long", GmNameValidateTag, NAME_MODE_ENGLISH, u"abcde", u"abcd#", 0x01, -1},
        {"Chinese tag counts once", GmNameValidateTag, NAME_MODE_CHS, chs9.substr(0, 4), chs9.substr(0, 4), 0, 0},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        char16_t dst[64];
        // The start values of failed and vacant match no row, so an output left unwritten shows up
        // as a failure.
        uint32_t failed = 0xFFFF;
        int32_t vacant = 1000;
        c.validate(dst, c.src.c_str(), 64, c.mode, &failed, &vacant);
        EXPECT_EQ(U8(dst), U8(c.shown));
        EXPECT_EQ(failed, c.failed);
        EXPECT_EQ(vacant, c.vacant);
    }
}

TEST(GmName, SourceLongerThanTheBufferIsCutAndTooLong) {
    char16_t dst[6];
    uint32_t failed;
    int32_t vacant;
    // The nine characters are well within the 19 that a name may have, so the failure comes from
    // the buffer: six units hold "Ab Cd" and the terminator. The cut leaves no '#'.
    GmNameValidate(dst, u"Ab Cdefgh", 6, NAME_MODE_ENGLISH, &failed, &vacant);
    EXPECT_EQ(U8(dst), "Ab Cd");
    EXPECT_EQ(failed, NAME_FAIL_TOO_LONG);
}

TEST(GmName, TablesAndLimits) {
    uint32_t count;
    // The order of the returned modes is part of what is tested: Korean comes before English for
    // 1.
    const uint32_t* modes = GmNameGetModes(1, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(modes[0], NAME_MODE_KOREAN);
    EXPECT_EQ(modes[1], NAME_MODE_ENGLISH);
    // An index outside the table does not fail but falls back to English alone.
    modes = GmNameGetModes(99, &count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(modes[0], NAME_MODE_ENGLISH);
    modes = GmNameGetTagModes(4, &count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(modes[0], NAME_MODE_JPN);

    uint32_t lo, hi;
    GmNameGetLimits(NAME_MODE_CHT, &lo, &hi);
    EXPECT_EQ(lo, 3u);
    EXPECT_EQ(hi, 16u);
    GmNameGetGuildLimits(NAME_MODE_KOREAN, &lo, &hi);
    EXPECT_EQ(hi, 31u);
    GmNameGetTagLimits(NAME_MODE_JPN, &lo, &hi);
    EXPECT_EQ(lo, 2u);
    EXPECT_EQ(hi, 4u);
    // Asking for the limits or rules of mode 5 gives zeros, whereas validating a name with that
    // mode is fatal, as the next test shows.
    GmNameGetLimits(5, &lo, &hi);
    EXPECT_EQ(lo + hi, 0u);
    // 0x3B is 0x20 + 0x10 + 0x08 + 0x02 + 0x01, the same bits that the English name rows above
    // report between them. 0x04 and 0x40 are absent; they turn up in the Korean, Chinese and tag
    // rows.
    EXPECT_EQ(GmNameGetModeRules(NAME_MODE_ENGLISH), 0x3Bu);
    EXPECT_EQ(GmNameGetModeRules(5), 0u);
}

TEST(GmName, ProgrammingErrorsAreFatal) {
    char16_t dst[8];
    uint32_t failed, lo;
    int32_t vacant;
    EXPECT_FATAL(GmNameValidate(dst, u"Ab Cd", 8, 5, &failed, &vacant), "(unsigned)nameMode < NAME_MODES");
    EXPECT_FATAL(GmNameValidate(dst, u"Ab Cd", 0, 2, &failed, &vacant), "cchMaxDst");
    // A tag buffer needs at least two units, since one would hold nothing but the terminator.
    EXPECT_FATAL(GmNameValidateTag(dst, u"Ab", 1, 2, &failed, &vacant), "1 < maxDstChars");
    EXPECT_FATAL(GmNameValidateGuild(dst, u"Ab", 8, 2, nullptr, &vacant), "failedRuleFlags");
    EXPECT_FATAL(GmNameGetModes(0, nullptr), "nameModeCount");
    EXPECT_FATAL(GmNameGetTagLimits(0, &lo, nullptr), "cchMax");
}

TEST(GmName, CanonicalFormOfNames) {
    // A writable array, because the name is rewritten in place.
    char16_t name[] = u"  jOHN \t  sMITH\r\n ";
    // Outer white space goes, a run of spaces and tabs becomes one space, and each word gets a
    // capital followed by small letters, so "jOHN" turns into "John".
    EXPECT_EQ(GmNameCanonicalize(name), GM_NAME_OK);
    EXPECT_EQ(U8(name), "John Smith");
    char16_t single[] = u"  q  ";
    // A single word is reported as incomplete, yet the buffer still receives the canonical form.
    EXPECT_EQ(GmNameCanonicalize(single), GM_NAME_INCOMPLETE);
    EXPECT_EQ(U8(single), "Q");
}

TEST(GmName, EmailAddresses) {
    struct Case {
        const char16_t* src;
        uint32_t flags;
        uint32_t result;
        const char* shown;
    } cases[] = {
        {u"joe.bloggs+news@example.test", 0, GM_NAME_OK, "joe.bloggs+news@example.test"},
        {u"joe.Bloggs@example.test", 0, GM_NAME_INVALID_CHAR, "joe.#loggs@example.test"},
        {u"joe@example", 0, GM_NAME_INCOMPLETE, "joe@example"},
        {u"joe@example", GM_EMAIL_FLAG_NO_DOT, GM_NAME_OK, "joe@example"},
        {u"joe@ex@ample.test", 0, GM_NAME_INVALID_CHAR, "joe@ex#ample.test"},
        {u"joe@ex+a.test", 0, GM_NAME_INVALID_CHAR, "joe@ex#a.test"},
        {u"joe..x@a.test", 0, GM_NAME_INVALID_CHAR, "joe.#x@a.test"},
        {u"joe@a.test.", 0, GM_NAME_INVALID_CHAR, "joe@a.test#"},
        {u"@a.test", 0, GM_NAME_INCOMPLETE, "@a.test"},
        {u"joe\\a.test", GM_EMAIL_FLAG_SEPARATORS, GM_NAME_OK, "joe\\a.test"},
        {u"joe\\a.test", 0, GM_NAME_INVALID_CHAR, "joe#a.test"},
    };
    // An invalid character is replaced by '#' where it stands, while an incomplete address comes
    // back unchanged. The rules depend on position: '+' passes before the '@' and is marked after
    // it, and a dot is marked when it follows another dot or ends the address.
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.src));
        char16_t dst[64];
        EXPECT_EQ(GmNameValidateEmail(dst, c.src, 64, c.flags), c.result);
        EXPECT_EQ(U8(dst), c.shown);
    }
    char16_t small[8];
    // Eight units keep seven characters and the terminator. The cut text "joe@exa" has no dot
    // either, but the result is GM_NAME_TOO_LONG, not GM_NAME_INCOMPLETE.
    EXPECT_EQ(GmNameValidateEmail(small, u"joe@example.test", 8, 0), GM_NAME_TOO_LONG);
    EXPECT_EQ(U8(small), "joe@exa");
    // The single-character check agrees with the table above: capitals are refused, and separators
    // pass when their flag is set.
    EXPECT_FALSE(ValidateEmailChar(u'A', 0));
    EXPECT_TRUE(ValidateEmailChar(u';', GM_EMAIL_FLAG_SEPARATORS));
}

}  // namespace

}  // namespace GmNameTest_cpp

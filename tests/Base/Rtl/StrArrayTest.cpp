/*
 * Checks the string functions that write into a growing TArray instead of a fixed buffer. The
 * printf forms append: they overwrite an existing terminator, add the new text and terminate
 * again, returning only the number of new characters. The token form instead requires an empty
 * array on entry, so a caller has to reset the count between calls.
 */
#include <gtest/gtest.h>

#include <string>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"
#include "Support/Fatal.h"

namespace StrArrayTest_cpp {

namespace {

// Built from the iterators, so a terminator stored in the array stays part of the compared text.
std::string Content(const TArray<char>& array) {
    return std::string(array.begin(), array.end());
}

TEST(StrArray, PrintfAppendsBehindTheTerminator) {
    TArray<char> text;
    EXPECT_EQ(StrArrayPrintfAnsi(&text, "%s=%u", "a", 1u), 3u);
    EXPECT_EQ(Content(text), std::string("a=1\0", 4));
    // Two bytes for ", " and two for U+00E9 in UTF-8 make 4; the array then holds 3 + 4 + 1 = 8.
    EXPECT_EQ(StrArrayPrintfAnsi(&text, ", %S", u"\u00E9"), 4u);
    EXPECT_EQ(Content(text), std::string("a=1, \xC3\xA9\0", 8));
    // Empty output still leaves exactly one terminator.
    EXPECT_EQ(StrArrayPrintfAnsi(&text, "%s", ""), 0u);
    EXPECT_EQ(text.Count(), 8u);

    // An array whose content has no terminator keeps all of it.
    TArray<char> raw;
    raw.Append('x');
    StrArrayPrintfAnsi(&raw, "y");
    EXPECT_EQ(Content(raw), std::string("xy\0", 3));
}

TEST(StrArray, PrintfGrowsPastTheFirstRoom) {
    // Below, at and well above the first room of 128 characters (several doublings).
    for (uint32_t length : {127u, 128u, 129u, 1000u}) {
        SCOPED_TRACE(length);
        TArray<char16_t> text;
        StrArrayPrintf(&text, u"<");
        EXPECT_EQ(StrArrayPrintf(&text, u"%*s", static_cast<int>(length), u"z"), length);
        ASSERT_EQ(text.Count(), length + 2);
        EXPECT_EQ(text[0], u'<');
        EXPECT_EQ(text[length], u'z');
        EXPECT_EQ(text[length + 1], u'\0');
        EXPECT_EQ(StrLen(text.Ptr()), length + 1);
    }
    TArray<char> narrow;
    EXPECT_EQ(StrArrayPrintfAnsi(&narrow, "%300u", 5u), 300u);
    EXPECT_EQ(narrow.Count(), 301u);
}

TEST(StrArray, TokensIntoAnArray) {
    const char16_t* cursor = u"Alice; \"Bob; Jr\";;Carol";
    std::u16string names[4];
    int found = 0;
    TArray<char16_t> token(32);
    // Three tokens are expected; the fourth slot lets a surplus one show up in the count.
    while (found < 4 && StrGetTokenArray(&cursor, &token, u"; \"")) {
        names[found++] = token.Ptr();
        EXPECT_EQ(token.Last(), u'\0');
        // Back to a count of 0 with the room kept, as the next call demands.
        token.SetCount(token.Alloc(), 0);
    }
    ASSERT_EQ(found, 3);
    EXPECT_EQ(names[0], u"Alice");
    EXPECT_EQ(names[1], u"Bob; Jr");
    EXPECT_EQ(names[2], u"Carol");
    EXPECT_EQ(token.Count(), 1u);  // the last call leaves an empty, terminated array

    token.SetCount(token.Alloc(), 0);
    cursor = u"\"\"";
    EXPECT_TRUE(StrGetTokenArray(&cursor, &token, u" \""));
    EXPECT_EQ(token.Count(), 1u);

    EXPECT_FATAL(StrGetTokenArray(&cursor, &token, u" "), "!destArray->Count()");
}

}  // namespace

}  // namespace StrArrayTest_cpp

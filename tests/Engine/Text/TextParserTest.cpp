// The decode's parser walks: ready ids, keys, substitution, placeholders and numbers.
#include "Engine/Text/TextTestUtil.h"
#include "Engine/Text/textint.h"
#include "Support/TempFolder.h"

#include <vector>

namespace TextParserTest_cpp {

namespace {

class TextParserTest : public CTextTest {};

// Keeps the terminator, which Coded drops, because the parser walks take an end pointer that lies
// past it. The copy also stays valid whatever happens to the scratch buffer.
Words Term(const char16_t* coded) {
    return Words(coded, TextCodedWords(coded));
}

std::vector<uint32_t> Ids(const TArray<uint32_t>& ids) {
    return std::vector<uint32_t>(ids.begin(), ids.end());
}

// The characters of the literal runs of an intermediate text.
std::u16string Plain(const CTextWords& words) {
    std::u16string out;
    // Id and parameter words are above CONCAT_LITERAL too, so the result is pure text only once
    // every segment has been substituted.
    for (char16_t w : words) {
        if (w > CONCAT_LITERAL)
            out.push_back(w);
    }
    return out;
}

// Groups after the first keep their zeros, so 1000 gives 1[sep]000. Only 1 gets [sing]; 0 counts
// as plural. The separator stays a tag because its character depends on the language.
TEST_F(TextParserTest, NumbersFormatWithSeparatorAndCountTags) {
    struct Case {
        uint32_t n;
        const char16_t* text;
    } cases[] = {
        {0, u"0[plur]"},
        {1, u"1[sing]"},
        {999, u"999[plur]"},
        {1000, u"1[sep]000[plur]"},
        {1234567, u"1[sep]234[sep]567[plur]"},
        {4294967295u, u"4[sep]294[sep]967[sep]295[plur]"},
    };
    for (const Case& c : cases) {
        CTextWords out;
        TextFormatNumber(c.n, &out);
        EXPECT_EQ(std::u16string(out.Ptr(), out.Count()), c.text) << c.n;
    }
}

// Segment 5 holds 6 as a nested string, and 7 stands beside it. At first 6 and 7 are ready, while
// 5 has to wait until the text of 6 is in place.
TEST_F(TextParserTest, OuterStringWaitsForItsNestedString) {
    const char16_t* inner = TextEncode(6, TEXT_PARAM_NUM1, 2u, TEXT_PARAM_END);
    Words coded = Term(TextConcatId(TextEncode(5, TEXT_PARAM_CODED1, inner, TEXT_PARAM_END), 7));
    const char16_t* term = coded.data() + coded.size();
    TArray<uint32_t> ids;
    TextParserCollectReady(coded.data(), term, &ids);
    EXPECT_EQ(Ids(ids), (std::vector<uint32_t>{6, 7}));

    // When 6 arrives the outer segment 5 becomes ready in the same walk.
    CTextWords dest;
    TArray<uint32_t> ready;
    TextParserSubstitute(coded.data(), term, 6, u"n=%arg1%", &dest, &ready);
    // Only ids that this step made ready are reported; 7 was ready before and isn't repeated.
    EXPECT_EQ(Ids(ready), (std::vector<uint32_t>{5}));
    EXPECT_EQ(CParser::Validate(dest.Ptr(), dest.Ptr() + dest.Count(), false), dest.Ptr() + dest.Count());

    CTextWords final;
    TArray<uint32_t> none;
    // A first coded parameter is reached as arg7, the same slot that a first literal uses.
    TextParserSubstitute(dest.Ptr(), dest.Ptr() + dest.Count(), 5, u"<%arg7%>", &final, &none);
    EXPECT_TRUE(Ids(none).empty());
    CTextWords done;
    TextParserSubstitute(final.Ptr(), final.Ptr() + final.Count(), 7, u"!", &done, &none);
    EXPECT_EQ(Plain(done), u"<n=2[plur]>!");
}

// One call handles both segments with id 9, each with its own number: 1 gives 1[sing] and 2 gives
// 2[plur]. The brackets around %arg1% are copied from the text.
TEST_F(TextParserTest, EverySegmentOfTheIdIsReplacedWithItsOwnParameters) {
    Words coded = Term(TextConcat(TextEncode(9, TEXT_PARAM_NUM1, 1u, TEXT_PARAM_END), 9, TEXT_PARAM_NUM1, 2u,
                                  TEXT_PARAM_END));
    CTextWords dest;
    TArray<uint32_t> ids;
    TextParserSubstitute(coded.data(), coded.data() + coded.size(), 9, u"[%arg1%]", &dest, &ids);
    EXPECT_EQ(Plain(dest), u"[1[sing]][2[plur]]");
}

TEST_F(TextParserTest, PlaceholdersFillSlotsOrWriteNothing) {
    struct Case {
        const char16_t* text;
        const char16_t* result;
    } cases[] = {
        {u"a%arg1%b", u"a7[plur]b"},
        {u"100%% sure", u"100% sure"},
        {u"[%arg7%]", u"[x\\[y]"},   // literal written with its escapes
        {u"%arg8%|%arg2%|", u"inner||"},  // slot 8 from a nested string; slot 2 has no parameter
        {u"%unknown%!", u"!"},
        {u"cut %arg1", u"cut "},     // no closing '%': the rest is dropped
        {u"%ARG1%", u"7[plur]"},      // names are hashed without case
    };
    const char16_t* nested = TextEncodeId(3);
    for (const Case& c : cases) {
        Words coded = Term(TextEncode(4, TEXT_PARAM_NUM1, 7u, TEXT_PARAM_LIT1, u"x[y", TEXT_PARAM_CODED2, nested,
                                      TEXT_PARAM_END));
        CTextWords mid;
        TArray<uint32_t> ids;
        // The nested id 3 must be filled in first, since 4 becomes ready only then and %arg8%
        // needs the finished text.
        TextParserSubstitute(coded.data(), coded.data() + coded.size(), 3, u"inner", &mid, &ids);
        EXPECT_EQ(Ids(ids), (std::vector<uint32_t>{4}));
        CTextWords dest;
        TextParserSubstitute(mid.Ptr(), mid.Ptr() + mid.Count(), 4, c.text, &dest, &ids);
        EXPECT_EQ(Plain(dest), c.result) << U8(c.text);
    }
}

TEST_F(TextParserTest, KeyOfTheLastSegmentWithTheIdDecides) {
    // Segment 0x120 with key 5, segment 0x121, segment 0x120 with key 0x7F00 * 2 + 1.
    Words coded = W({0x120, 0x8100, 0x105, 2, 0x121, 2, 0x120, 0x8100, 0x8102, 0x101, 0});
    const char16_t* term = coded.data() + coded.size();
    ASSERT_EQ(CParser::Validate(coded.data(), term, false), term);
    // Ids are passed without the 0x100 offset, so word 0x120 is 0x20. The later key wins over 5:
    // after the leading zero, digits 2 and 1 make 2 * 32512 + 1 = 65025.
    EXPECT_EQ(TextParserFindKey(coded.data(), term, 0x20), uint64_t{TEXT_DIGIT_BASE} * 2 + 1);
    // A segment without a key reports 0.
    EXPECT_EQ(TextParserFindKey(coded.data(), term, 0x21), 0u);
    // Key digits don't count as ids, or 65025 would be the maximum.
    EXPECT_EQ(TextParserMaxId(coded.data(), term), 0x21u);
}

}  // namespace

}  // namespace TextParserTest_cpp

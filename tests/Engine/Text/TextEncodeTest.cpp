// Encoders, the validator, scratch buffers and reference resolving.
#include "Engine/Text/TextTestUtil.h"
#include "Engine/Text/textint.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"

namespace TextEncodeTest_cpp {

namespace {

class TextEncodeTest : public CTextTest {};

// Digits go from the most significant down, each stored as 0x100 plus the digit, with 0x8000 added
// on every word but the last. So 100297 = 3 * 32512 + 2761 gives 0x8103, 0x0BC9, and 32511 is the
// largest value in one word.
TEST_F(TextEncodeTest, ValuesUseBase7F00Digits) {
    struct Case {
        uint32_t id;
        Words words;
    } cases[] = {
        {0, W({0x100})},
        {32511, W({0x7FFF})},
        {32512, W({0x8101, 0x0100})},
        {100297, W({0x8103, 0x0BC9})},
        {4294967295u, W({0x8104, 0x8908, 0x08FF})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Hex(Coded(TextEncodeId(c.id))), Hex(c.words)) << c.id;
        // The same digits as a numeric parameter.
        Words withParam = W({0x105, 0x101});
        withParam += c.words;
        EXPECT_EQ(Hex(Coded(TextEncode(5, TEXT_PARAM_NUM1, c.id, TEXT_PARAM_END))), Hex(withParam)) << c.id;
    }
}

// 0x107 appears twice: first it is id 7, then the parameter word of the first literal. Word 1
// closes the literal, and the added backslashes keep its brackets from being read as tags.
TEST_F(TextEncodeTest, LiteralsEscapeBracketsAndBackslash) {
    const char16_t* coded = TextEncode(7, TEXT_PARAM_LIT1, u"a[b]\\c", TEXT_PARAM_END);
    EXPECT_EQ(Hex(Coded(coded)), Hex(W({0x107, 0x107, 'a', '\\', '[', 'b', '\\', ']', '\\', '\\', 'c', 1})));
}

// Words below 10 are structure, so 1, 9 and 3 are dropped and 0x0A is the lowest that stays. The
// source is split before A and b because a hex escape would swallow them: \x01A is the one
// character 0x1A.
TEST_F(TextEncodeTest, ALiteralFromOutsideLosesTheWordsALiteralCannotHold) {
    const char16_t* coded = TextEncode(7, TEXT_PARAM_LIT1, u"\x01" u"A\x09" u"b\x03\x0A", TEXT_PARAM_END);
    EXPECT_EQ(Hex(Coded(coded)), Hex(W({0x107, 0x107, 'A', 'b', 0x0A, 1})));
}

TEST_F(TextEncodeTest, NestedParametersAndSegments) {
    CTextWords own;
    const char16_t* inner = TextEncode(9, TEXT_PARAM_NUM2, 3u, TEXT_PARAM_END);
    TextEncodeInto(&own, 8, TEXT_PARAM_CODED1, inner, TEXT_PARAM_END);
    EXPECT_EQ(Hex(Words(own.Ptr(), own.Count())), Hex(W({0x108, 0x10A, 0x109, 0x102, 0x103, 1, 0})));
    // The closing 0 gives way to 2, the joint between segments, and a new 0 follows the added id.
    TextAppendIdInto(&own, 4);
    EXPECT_EQ(Hex(Coded(own.Ptr())), Hex(W({0x108, 0x10A, 0x109, 0x102, 0x103, 1, 2, 0x104})));
    const char16_t* joined = TextConcatCoded(TextEncodeId(1), TextEncodeId(2));
    EXPECT_EQ(Hex(Coded(joined)), Hex(W({0x101, 2, 0x102})));
}

TEST_F(TextEncodeTest, EncodeCodedKeepsOnlyTheFirstSegmentsIdAndKey) {
    // id 40000 with a key (leading zero digit 0x8100), parameters, then a second segment.
    Words source = W({0x8101, 0x1E40, 0x8100, 0x0105, 0x101, 0x107, 2, 0x120, 0});
    ASSERT_TRUE(TextValidateCoded(source.c_str()));
    // The id and key words are copied; the old number 7 and everything from the joint 2 on are
    // left out. The key needs its leading zero digit, since 0x0105 alone could pass for a
    // parameter word.
    const char16_t* coded = TextEncodeCoded(source.c_str(), TEXT_PARAM_NUM2, 9u, TEXT_PARAM_END);
    EXPECT_EQ(Hex(Coded(coded)), Hex(W({0x8101, 0x1E40, 0x8100, 0x0105, 0x102, 0x109})));
}

// Validate checks the word grammar alone. TextValidateCoded also wants an id at the start, so the
// results differ for the empty string, the leading literal and the leading joint 2.
TEST_F(TextEncodeTest, ValidatorAcceptsTheGrammarOnly) {
    struct Case {
        Words words;
        bool valid;     // CParser::Validate (non-strict) reaches the end
        bool validated; // TextValidateCoded
    } cases[] = {
        {W({0}), true, false},
        {W({0x120, 0}), true, true},
        {W({3, 'h', 'i', 1, 0}), true, false},
        {W({2, 0x120, 0}), true, false},
        {W({0x120, 0x10A, 1, 0}), true, true},                // empty nested string
        {W({0x120, 0x10A, 0x121, 0x101, 0x105, 1, 0}), true, true},
        {W({0x120, 5, 0}), false, false},                     // words 4..9 never valid
        {W({0x120, 0x107, 'a', 9, 1, 0}), false, false},      // a character below 10
        {W({0x120, 0x10A, 0x121, 0}), false, false},          // nested string without its end
        {W({0x120, 0x101}), false, false},                    // parameter without a value (no terminator)
        {W({0x120, 0x110, 0}), false, false},                 // not a parameter word
        {W({0x8120, 0}), false, false},                       // value without its last digit
        {W({0x120, 0, 0x120, 0}), false, false},              // words after the end
        {W({0x120, 3, 'x', 0}), false, false},                // literal without its end
    };
    for (const Case& c : cases) {
        const char16_t* term = c.words.data() + c.words.size();
        EXPECT_EQ(CParser::Validate(c.words.data(), term, false) == term, c.valid) << Hex(c.words);
        // TextValidateCoded gets no length, so only lists with a single zero, at the end, go to
        // it. It would see 0x120, 0, 0x120, 0 as just the valid 0x120, 0.
        if (c.words.back() == 0 && c.words.find(u'\0') == c.words.size() - 1) {
            EXPECT_EQ(TextValidateCoded(c.words.c_str()), c.validated) << Hex(c.words);
        }
    }
}

TEST_F(TextEncodeTest, StrictFaultDumpsTheWordsAndStops) {
    CLogCapture log;
    Words bad = W({0x120, 5, 0});
    // After an id the next word must be a parameter word or an end, and 5 is neither. Strict mode
    // makes that fatal and names the failed check.
    EXPECT_FATAL(CParser::Validate(bad.data(), bad.data() + bad.size(), true), "IsParam(data)");
    std::vector<std::string> lines = log.Take(LOG_TYPE_ERROR);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Text parser data string:");
    EXPECT_EQ(lines[1], "0120 0005 0000 ");
    EXPECT_EQ(lines[2], "");
    // The parser is usable again afterwards.
    Words good = W({0x120, 0});
    EXPECT_EQ(CParser::Validate(good.data(), good.data() + 2, true), good.data() + 2);
}

// Bit 3 of the second mask word stands for id 32 + 3 = 35. Its neighbour 34 encodes as usual and
// logs nothing, hence one line in all.
TEST_F(TextEncodeTest, EncryptedIdEncodesAsZeroAndLogs) {
    static const uint32_t bits[2] = {0, 1u << 3};  // id 35
    TextSetEncryptedMask(64, bits);
    CLogCapture log;
    EXPECT_EQ(Hex(Coded(TextEncodeId(35))), Hex(W({0x100})));
    EXPECT_EQ(Hex(Coded(TextEncodeId(34))), Hex(W({0x122})));
    std::vector<std::string> lines = log.Take(LOG_TYPE_ERROR);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Text: Encoding encrypted string (35). Check this string's security field.");
}

// The joint 2 is written even with nothing before it. Such a string parses, also strictly, but
// TextValidateCoded refuses it.
TEST_F(TextEncodeTest, ConcatCodedOntoEmptyStringStartsWithConcatCoded) {
    const char16_t* joined = TextConcatCoded(u"", TextEncodeId(7));
    EXPECT_EQ(Hex(Coded(joined)), Hex(W({2, 0x107})));
    const char16_t* term = joined + TextCodedWords(joined);
    EXPECT_EQ(CParser::Validate(joined, term, true), term);
    EXPECT_FALSE(TextValidateCoded(joined));
}

// A broken argument becomes id 0 (0x100) and the call goes on. When nested it is still enclosed by
// 0x10A and 1, so the outer string keeps its form.
TEST_F(TextEncodeTest, InvalidStringsFromOutsideEncodeAsIdZero) {
    CLogCapture log;
    Words bad = W({0x120, 0x107, 'a', 0});  // literal never ended
    EXPECT_EQ(Hex(Coded(TextEncodeCoded(bad.c_str(), TEXT_PARAM_END))), Hex(W({0x100})));
    EXPECT_EQ(Hex(Coded(TextEncode(1, TEXT_PARAM_CODED1, bad.c_str(), TEXT_PARAM_END))),
              Hex(W({0x101, 0x10A, 0x100, 1})));
    std::vector<std::string> lines = log.Take(LOG_TYPE_ERROR);
    // Two lines for each of the two calls: a heading, then the words without the closing 0.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Invalid string:");
    EXPECT_EQ(lines[1], "0120 0107 0061 ");
}

TEST_F(TextEncodeTest, ScratchBuffersRecycleDownToSixteen) {
    TextContext* context = TextContextGetCurrent();
    for (uint32_t i = 0; i < 20; ++i)
        TextEncodeId(i + 300);
    // Each encode holds a buffer of its own until the recycle, so several results can be nested or
    // joined in one expression.
    EXPECT_EQ(context->handedOut, 20u);
    TextRecycleBuffers();
    EXPECT_EQ(context->m_freeCount, 16u);
    // Twenty handed out again: sixteen reused, four new; then twenty free, sixteen kept.
    for (uint32_t i = 0; i < 20; ++i)
        TextGetScratchBuffer();
    TextRecycleBuffers();
    EXPECT_EQ(context->m_freeCount, 16u);
    TextRecycleBuffers();
    EXPECT_EQ(context->m_freeCount, 16u);
}

const char16_t* ResolveAgent(uint32_t value) {
    return value == 7 ? TextEncodeId(500) : nullptr;
}

// Value 7 becomes the nested string 0x10A, 0x2F4, 1, where 0x2F4 is id 500. Value 8 resolves to
// null and leaves 0x109 closed at once by 1. The number parameter also holds 7 but is outside the
// REF1 to REF3 range, so it is copied as it was.
TEST_F(TextEncodeTest, ResolveParamsTurnsReferencesIntoNestedStrings) {
    const char16_t* coded = TextEncode(1, TEXT_PARAM_REF1, 7u, TEXT_PARAM_REF3, 8u, TEXT_PARAM_NUM1, 7u, TEXT_PARAM_END);
    const char16_t* resolved = TextResolveParams(coded, TEXT_PARAM_REF1, TEXT_PARAM_REF3, ResolveAgent);
    EXPECT_EQ(Hex(Coded(resolved)), Hex(W({0x101, 0x10A, 0x2F4, 1, 0x109, 1, 0x101, 0x107})));
    EXPECT_TRUE(TextValidateCoded(resolved));
}

}  // namespace

}  // namespace TextEncodeTest_cpp

// The chat text check: which scripts each language group lets through, what is always
// marked, and a copy that fills its buffer.
#include <gtest/gtest.h>

#include <string>

#include "Base/Services/CharClass.h"
#include "Net/GameLib/GmChatText.h"
#include "Support/Fatal.h"
#include "Support/TempFolder.h"

namespace GmChatTextTest_cpp {

namespace {

// The first ideograph whose class byte shares (or does not share) a bit with mask.
char16_t Ideograph(uint8_t mask, bool shares) {
    // A char16_t counter can pass the end of the range only while CHAR_CJK_LAST is below 0xFFFF;
    // at that value it would wrap to 0 and loop on.
    for (char16_t ch = CHAR_CJK_FIRST; ch <= CHAR_CJK_LAST; ++ch)
        if (((CharCjkClass(ch) & mask) != 0) == shares)
            return ch;
    // Zero means that no character matched, which the caller rules out with ASSERT_NE before it
    // builds test strings.
    return 0;
}

TEST(GmChatText, GroupsMarkScriptsTheyDoNotAllow) {
    // Both samples are looked up in the class table, so the test holds no fixed characters that a
    // change of the table could make wrong. Sharing either bit of 0x3 is enough.
    const char16_t withBits = Ideograph(0x3, true);
    const char16_t withoutBits = Ideograph(0x3, false);
    ASSERT_NE(withBits, 0);
    ASSERT_NE(withoutBits, 0);
    struct Case {
        const char* what;
        std::u16string src;
        uint32_t group;
        bool unfiltered;
        std::u16string shown;
        uint32_t failed;
    } cases[] = {
        {"group 0 keeps Latin and Greek", u"Hi \u00e9\u03b1!", 0, false, u"Hi \u00e9\u03b1!", 0},
        {"group 0 marks Hangul and ideographs", u"Hi \uAC00 \u4E00", 0, false, u"Hi # #", 0x08},
        {"control characters and gaps", u"a\u0001b\u007Fc", 0, false, u"a#b#c", 0x02},
        {"unknown group is group 0", u"\uAC00", 42, false, u"#", 0x08},
        {"group 1 allows Hangul", u"\uAC00 ok", 1, false, u"\uAC00 ok", 0},
        {"group 1 ideographs by class", std::u16string{withBits, withoutBits}, 1, false,
         std::u16string{withBits} + u"#", 0x08},
        {"unfiltered allows every script", u"\uAC00\u4E00\u30A2", 0, true, u"\uAC00\u4E00\u30A2", 0},
        {"unfiltered still marks range 0", u"x\u0007\u007F", 0, true, u"x##", 0x02},
    };
    // A marked character becomes one '#', so the text keeps its length. Failure bits are combined,
    // not counted: Hangul and an ideograph marked in one string still give a single 0x08.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char16_t dst[32];
        // No row expects 0xFF, so a check that forgets to write the flags fails here.
        uint32_t failed = 0xFF;
        const uint32_t result = GmChatTextCheck(dst, c.src.c_str(), 32, c.group, c.unfiltered, &failed);
        EXPECT_EQ(U8(dst), U8(c.shown));
        EXPECT_EQ(failed, c.failed);
        EXPECT_EQ(result, c.failed ? GM_CHAT_TEXT_MARKED : 0u);
    }
}

TEST(GmChatText, FullBufferAndProgrammingErrors) {
    char16_t dst[4];
    uint32_t failed;
    // Four units hold three characters and the terminator, so "hello" is cut to "hel". The result
    // is GM_CHAT_TEXT_MARKED although no '#' appears, because the cut itself sets a failure flag.
    EXPECT_EQ(GmChatTextCheck(dst, u"hello", 4, 0, false, &failed), GM_CHAT_TEXT_MARKED);
    EXPECT_EQ(U8(dst), "hel");
    EXPECT_EQ(failed, CHAT_TEXT_FAIL_TOO_LONG);
    // Each call breaks one precondition and keeps the other arguments valid, so the expected text
    // can come from that check alone.
    EXPECT_FATAL(GmChatTextCheck(nullptr, u"x", 4, 0, false, &failed), "dst");
    EXPECT_FATAL(GmChatTextCheck(dst, u"x", 0, 0, false, &failed), "maxDstChars");
    EXPECT_FATAL(GmChatTextCheck(dst, nullptr, 4, 0, false, &failed), "src");
    EXPECT_FATAL(GmChatTextCheck(dst, u"x", 4, 0, false, nullptr), "failureFlags");
}

}  // namespace

}  // namespace GmChatTextTest_cpp

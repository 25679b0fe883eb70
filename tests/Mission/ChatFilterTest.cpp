// The chat word filter over files the tests write: the player's list, the archive's list,
// whole words, reloading on growth.
#include "Base/Rtl/Str.h"
#include "Mission/Chat/CtFilter.h"
#include "Mission/ChatTestSupport.h"

#include <iterator>
#include <string>

namespace ChatFilterTest_cpp {

namespace {

struct Filtered {
    std::string text;
    uint32_t result;
    bool operator==(const Filtered&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Filtered& f) {
    return out << "'" << f.text << "' " << f.result;
}

Filtered Filter(const char16_t* text, uint32_t level = 0) {
    char16_t buffer[256];
    StrCopy(buffer, text, 256);
    const uint32_t result = CtFilterText(buffer, level);
    return {U8(buffer), result};
}

TEST_F(ChatTest, SuppressWinsOverCensorAndWholeWordsNeedSeparators) {
    WriteUtf16(u"ChatFilter.ini", u"[ChatFilter]\r\n"
                                  u"drat=Censor\r\n"
                                  u"gosh=suppress,word\r\n"
                                  u"Word=censor,WORD\r\n"
                                  u"heck=Shout\r\n"
                                  u"blast=,Anywhere\r\n"
                                  u"ab=Censor\r\n"
                                  u"-c=Censor\r\n"
                                  u"XyZzy=Censor\r\n"
                                  u"[Other]\r\n"
                                  u"other=Suppress\r\n");
    struct Case {
        const char16_t* text;
        Filtered expected;
    };
    const Case cases[] = {
        {u"oh drat, gosh", {"", 1}},           // suppress first, though a censor word matches
        {u"goshes drat", {"goshes ----", 0}},  // not inside a longer word
        {u"drat drat", {"---- drat", 0}},      // a word twice is censored once
        {u"a word.", {"a ----.", 0}},
        {u"word,x", {"----,x", 0}},
        {u"word", {"----", 0}},
        {u"<word>", {"<---->", 0}},
        {u"words", {"words", 0}},
        {u"sword", {"sword", 0}},
        {u"word!", {"word!", 0}},
        {u"?word", {"?word", 0}},
        {u"WoRd and word", {"---- and word", 0}},
        {u"heck", {"heck", 0}},               // an unknown action is ignored
        {u"blasted", {"-----ed", 0}},         // an empty action censors, anywhere
        {u"other", {"other", 0}},             // another section
        {u"abc", {"---", 0}},                 // a censored word makes the next one
        {u"a XYZZY", {"a -----", 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Filter(c.text), c.expected) << U8(c.text);
}

// A list far longer than a text is searched only under the text's keys; the words that
// are searched still go in list order, keyed or not, since a censored word changes what
// the later ones find.
TEST_F(ChatTest, ALongListTriesItsWordsInListOrder) {
    std::u16string file = u"[ChatFilter]\r\n";
    for (uint32_t i = 0; i < 2000; ++i) {
        switch (i) {
            case 10: file += u"s=Censor\r\n"; break;        // no key: one unit
            case 100: file += u"cdef=Censor\r\n"; break;
            case 1000: file += u"pqr-=Censor\r\n"; break;   // found only after "s" is censored
            case 1500: file += u"abcd=Censor\r\n"; break;
            case 1600: file += u"-k=Censor\r\n"; break;     // no key: starts with the censor unit
            case 1900: file += u"zz=Censor,Word\r\n"; break;
            default: break;
        }
        const char16_t filler[] = {u'y', u'q', char16_t(u'a' + i % 26), char16_t(u'a' + i / 26 % 26),
                                   char16_t(u'a' + i / 676), u'=', u'C', u'e', u'n', u's', u'o', u'r', u'\r', u'\n'};
        file.append(filler, std::size(filler));
    }
    WriteUtf16(u"ChatFilter.ini", file);
    struct Case {
        const char16_t* text;
        Filtered expected;
    };
    const Case cases[] = {
        {u"abcdefgh", {"ab----gh", 0}},  // "cdef" comes first and leaves no "abcd"
        {u"efabcd", {"ef----", 0}},
        {u"abcdef abcd", {"ab---- ----", 0}},  // the first "abcd" was censored away
        {u"pqrs", {"----", 0}},
        {u"a-k zz", {"a-- --", 0}},
        {u"zzz yqaaa", {"zzz -----", 0}},
        {u"yqzzz", {"yqzzz", 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Filter(c.text), c.expected) << U8(c.text);
    // A text too long to chain its keys' places is searched from each key's first place.
    std::u16string longText = std::u16string(600, u'x') + u" abcdef abcd pqrs";
    EXPECT_EQ(CtFilterText(longText.data(), 0), 0u);
    EXPECT_EQ(U8(longText.c_str() + 600), " ab---- ---- ----");
}

TEST_F(ChatTest, TheFileIsReloadedOnlyWhenItGrowsAndAtMostOnceASecond) {
    EXPECT_EQ(Filter(u"drat"), (Filtered{"drat", 0}));  // no file: nothing loaded
    WriteUtf16(u"ChatFilter.ini", u"[ChatFilter]\r\ndrat=Censor\r\nblast=Censor\r\n");
    EXPECT_EQ(Filter(u"drat blast"), (Filtered{"---- -----", 0}));  // not loaded yet: looked at once
    // Shorter: not reloaded, even a second later.
    WriteUtf16(u"ChatFilter.ini", u"[ChatFilter]\r\nrat=Censor\r\n");
    Advance(CHAT_FILTER_CHECK_MS);
    EXPECT_EQ(Filter(u"drat blast"), (Filtered{"---- -----", 0}));
    // Grown: reloaded once a second has passed since the last look.
    WriteUtf16(u"ChatFilter.ini", u"[ChatFilter]\r\nrat=Censor\r\nblast=Suppress\r\nzap=Censor\r\n");
    Advance(CHAT_FILTER_CHECK_MS - 1);
    EXPECT_EQ(Filter(u"drat zap"), (Filtered{"---- zap", 0}));
    Advance(1);
    EXPECT_EQ(Filter(u"drat zap"), (Filtered{"d--- ---", 0}));
    EXPECT_EQ(Filter(u"blast"), (Filtered{"", 1}));
    // A file that went away leaves the lists as they are.
    ::unlink(m_folder.SysSub("ChatFilter.ini").c_str());
    Advance(CHAT_FILTER_CHECK_MS);
    EXPECT_EQ(Filter(u"zap"), (Filtered{"---", 0}));
}

TEST_F(ChatTest, TheArchiveListNeedsALevelAboveZeroAndTheFileMadeAvailable) {
    WriteUtf16(u"ChatFilter.ini", u"[ChatFilter]\r\nmine=Censor\r\n");
    WriteUtf16(u"archive10.ini", u"[Announcements]\r\nshipped=x\r\n[ChatFilter]\r\nshipped=Suppress\r\nsoft=Censor\r\n");
    struct Step {
        uint32_t level;
        bool ready;
        const char16_t* text;
        Filtered expected;
    };
    const Step steps[] = {
        {0, true, u"mine shipped soft", {"---- shipped soft", 0}},
        {2, false, u"mine shipped soft", {"---- shipped soft", 0}},  // not available yet: retried
        {2, true, u"mine soft", {"---- ----", 0}},
        {1, true, u"mine shipped", {"", 1}},
        {0, true, u"shipped", {"shipped", 0}},  // level 0: the player's list only
    };
    for (const Step& s : steps) {
        s_archiveReady = s.ready;
        EXPECT_EQ(Filter(s.text, s.level), s.expected) << s.level << " " << s.ready;
    }
    // The archive's list is parsed once: a changed file is not read again.
    WriteUtf16(u"archive10.ini", u"[ChatFilter]\r\nnew=Suppress\r\n");
    EXPECT_EQ(Filter(u"new soft", 3), (Filtered{"new ----", 0}));
}

}  // namespace

}  // namespace ChatFilterTest_cpp

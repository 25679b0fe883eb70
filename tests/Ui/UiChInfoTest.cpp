// The character info panel: its lines for a character of the list and the answers the
// selection screen reads from it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Char/CharData.h"
#include "Engine/Controls/CtlText.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcTrans.h"
#include "Ui/Char/UiChInfo.h"
#include "UiTest.h"

namespace UiChInfoTest_cpp {

namespace {

class UiChInfoTest : public UiFrameTest {
protected:
    void TearDown() override {
        GcAcctSignInFailed();  // empties the character list
        UiFrameTest::TearDown();
    }
    // Stores the words in their packed form, as the panel will read them. Call it before making
    // the panel. The copy has no bound of its own: the packed bytes must fit the entry's summary.
    static void AddCharacter(const char16_t* name, const uint32_t words[CHAR_SUMMARY_WORDS]) {
        GcCharacterEntry* entry = GcApiCharacterFindOrAdd(name, true);
        TArray<uint8_t> packed;
        CharSummaryPack(words, &packed);
        std::memcpy(entry->summary, packed.Ptr(), packed.Count());
        entry->summaryBytes = packed.Count();
    }
    // Asks the child frame with the given code for its coded text and turns it into the bracketed
    // form, such as "[458|12]".
    std::string Line(FrameId panel, int32_t code) {
        TArray<char16_t> coded;
        FrameSendMsg(FrameGetChild(panel, code), CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        return UiTestCoded(coded.Ptr());
    }
    uint32_t Ask(FrameId panel, uint32_t msgId) {
        // A value none of the tests expects, so a message the panel leaves unanswered fails the
        // comparison instead of passing as 0.
        uint32_t answer = 0xDEAD;
        FrameSendMsg(panel, msgId, nullptr, &answer);
        return answer;
    }
};

TEST_F(UiChInfoTest, LinesAndAnswersFollowTheSummary) {
    struct Case {
        const char16_t* name;
        uint32_t pvp, chapter, primary, secondary, sex;
        // The first text id of each line; empty for a hidden line.
        std::string professions, campaign, chapterLine;
    };
    // "[767" is left open because the professions line is compared only at its start; what follows
    // that id is not checked. Primary 0 and primary 12 both expect "[3]", the text for a
    // profession without a name of its own.
    const Case cases[] = {
        {u"Ayla", 0, 2, 0, 0, 1, "[3]", "[456]", "[" + std::to_string(ConstChapterGetSummaryText(2)) + "]"},
        {u"Brun", 1, 1, 4, 7, 0, "[767", "[457]", ""},  // PvP: no chapter line
        {u"Cato", 0, 6, 12, 0, 0, "[3]", "[456]", ""},   // chapter past 5 (no text), primary past 10
    };
    for (const Case& c : cases) {
        uint32_t words[CHAR_SUMMARY_WORDS] = {};
        // Primary profession and sex are fields packed into the one appearance word, while the
        // secondary profession, chapter, PvP mark and level have words of their own.
        words[CHAR_SUMMARY_APPEARANCE] = CharDataAppearancePack(CHAR_APPEARANCE_PROFESSION, c.primary) |
                                         CharDataAppearancePack(CHAR_APPEARANCE_SEX, c.sex);
        words[CHAR_SUMMARY_SERVER_VALUE] = c.chapter;
        words[CHAR_SUMMARY_PVP] = c.pvp;
        words[CHAR_SUMMARY_SECONDARY] = c.secondary;
        words[CHAR_SUMMARY_LEVEL] = 12;
        AddCharacter(c.name, words);
        const FrameId panel = Make(UiChInfoProc, c.name, 0, {0, 0}, {300, 200});
        // The gender's text follows the level, campaign and chapter texts, so Ayla's level line
        // reads "[458|12][10]".
        const std::string gender = c.sex == 1 ? "[10]" : "[11]";
        EXPECT_EQ(Ask(panel, CHINFO_MSG_GET_CHAPTER), c.chapter);
        EXPECT_EQ(Ask(panel, CHINFO_MSG_GET_IS_PVP), c.pvp);
        // The answers are the stored numbers even where no text exists for them: Cato's panel must
        // return primary 12 and chapter 6 unchanged.
        EXPECT_EQ(Ask(panel, CHINFO_MSG_GET_PROF_PRIMARY), c.primary);
        EXPECT_EQ(Ask(panel, CHINFO_MSG_GET_PROF_SECONDARY), c.secondary);
        // 2 is the answer for a usable summary; the test below expects 0 for a missing or broken
        // one.
        EXPECT_EQ(Ask(panel, CHINFO_MSG_GET_SUMMARY_VALID), 2u);
        EXPECT_EQ(Line(panel, CHINFO_CHILD_LEVEL), "[458|12]" + gender);
        EXPECT_EQ(Line(panel, CHINFO_CHILD_PROFESSIONS).rfind(c.professions, 0), 0u) << Line(panel, CHINFO_CHILD_PROFESSIONS);
        EXPECT_EQ(Line(panel, CHINFO_CHILD_CAMPAIGN), c.campaign + gender);
        // Visibility depends on PvP alone. Cato's chapter line is shown although the case gives no
        // text for it, so the text is compared only where one is given.
        EXPECT_EQ(FrameIsShown(FrameGetChild(panel, CHINFO_CHILD_CHAPTER)), !c.pvp);
        if (!c.chapterLine.empty()) {
            EXPECT_EQ(Line(panel, CHINFO_CHILD_CHAPTER), c.chapterLine + gender);
        }
        EXPECT_FALSE(FrameIsShown(FrameGetChild(panel, CHINFO_CHILD_INVALID)));
        Coord2f size{};
        FrameGetPreferredSize(&size, panel);
        EXPECT_GE(size.x, 256);
        EXPECT_GE(size.y, 140);
        // Each case gets a new panel, since the name is handed over when the frame is made.
        FrameDestroy(panel);
    }
}

// Two ways to have no summary: Ayla is in the list with bytes that do not unpack, Nobody is not in
// the list at all. Both must give the same answers.
TEST_F(UiChInfoTest, AMissingOrBrokenSummaryShowsOnlyTheNameAndSaysSo) {
    GcCharacterEntry* broken = GcApiCharacterFindOrAdd(u"Ayla", true);
    // The length claims 5 bytes while the whole buffer is set to 0xFF, so a value read from it by
    // mistake would not look like the expected zeros.
    broken->summaryBytes = 5;
    std::memset(broken->summary, 0xFF, sizeof(broken->summary));
    for (const char16_t* name : {u"Ayla", u"Nobody"}) {
        const FrameId panel = Make(UiChInfoProc, name, 0, {0, 0}, {300, 200});
        // The answer travels as an unsigned word, so -1 arrives as 0xFFFFFFFF and is cast back
        // before comparing.
        EXPECT_EQ(static_cast<int32_t>(Ask(panel, CHINFO_MSG_GET_CHAPTER)), -1);
        // Without a summary both professions answer 11, not 0, which a valid summary can hold.
        EXPECT_EQ(Ask(panel, CHINFO_MSG_GET_PROF_PRIMARY), 11u);
        EXPECT_EQ(Ask(panel, CHINFO_MSG_GET_PROF_SECONDARY), 11u);
        // The sum is 0 when both answers are 0; one left at its 0xDEAD start would show.
        EXPECT_EQ(Ask(panel, CHINFO_MSG_GET_IS_PVP) + Ask(panel, CHINFO_MSG_GET_SUMMARY_VALID), 0u);
        EXPECT_EQ(Line(panel, CHINFO_CHILD_INVALID).rfind("[460]", 0), 0u);
        EXPECT_EQ(Line(panel, CHINFO_CHILD_NAME).rfind("[8|", 0), 0u);
        for (int32_t code : {CHINFO_CHILD_CHAPTER, CHINFO_CHILD_LEVEL, CHINFO_CHILD_LOCATION, CHINFO_CHILD_PROFESSIONS,
                             CHINFO_CHILD_CAMPAIGN})
            EXPECT_FALSE(FrameIsShown(FrameGetChild(panel, code))) << code;
        FrameDestroy(panel);
    }
}

}  // namespace

}  // namespace UiChInfoTest_cpp

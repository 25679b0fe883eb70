// Speech bubbles: the cleaning of their text, the tail's place, and a bubble's life.
#include "AtTest.h"

#include "Char/Cli/ChCliChat.h"
#include "Ui/Game/AgentText/AtMonolog.h"
#include "Ui/Game/GmChat.h"

namespace AtMonologTest_cpp {

namespace {

// The tests make bubbles the way the game does, by broadcasting a speech message, and then find
// the frame that came of it among the view's children.
class AtMonologTest : public AtTest {
protected:
    // Texts() lists the agent's bubbles oldest first, so the last one is the bubble just made; 0
    // means there is none. A duration of 0 leaves the bubble to time itself by its text's length,
    // any other is in milliseconds.
    FrameId Say(uint32_t agent, const std::u16string& coded, uint32_t duration = 0, uint32_t cut = 0) {
        CharUiAgentText record{agent, coded.c_str(), duration, cut};
        FrameBroadcast(UI_MSG_CHAR_AGENT_TEXT, &record, nullptr);
        const auto bubbles = Texts(GM_VIEW_AGENT_RANGE_MONOLOGUE, agent);
        return bubbles.empty() ? 0 : bubbles.back();
    }
};

TEST_F(AtMonologTest, CleaningKeepsNamesDropsCodesAndTagsAndCutsLongTexts) {
    const std::u16string forty(40, u'a'), thirtyOne(31, u'b'), thirtyTwo(32, u'c');
    // A code is dropped only if the name, the code and the closing bracket are all there. An
    // earlier bracket does not end the search: "[a] b;c] d" loses ";c". A tag leaves no space
    // behind. The cut starts at 32 characters and gives 28 plus three dots, so 31 is the longest
    // result.
    struct Case {
        std::u16string text;
        bool cut;
        std::u16string shown;
    } cases[] = {
        {u"[Ann;code]", false, u"[Ann]"},
        {u"Hi [Ann;x1] and [Bo;y] there<p>friend", false, u"Hi [Ann] and [Bo] therefriend"},
        {u"[;x]", false, u"[;x]"},
        {u"[a;]", false, u"[a;]"},
        {u"[a;b", false, u"[a;b"},
        {u"[a] b;c] d", false, u"[a] b] d"},
        {u"<p><p>", false, u""},
        {forty, true, forty.substr(0, 28) + u"..."},
        {forty, false, forty},
        {thirtyOne, true, thirtyOne},
        {thirtyTwo, true, thirtyTwo.substr(0, 28) + u"..."},
        {u"", true, u""},
    };
    for (const Case& c : cases) {
        std::u16string text = c.text;
        AtMonologClean(&text, 0, c.cut);
        EXPECT_EQ(text, c.shown) << std::string(c.text.begin(), c.text.end());
    }
}

TEST_F(AtMonologTest, TheTailPointsAtTheAgentAndStays4UnitsInside) {
    // The numbers fit a tail 8 units wide centred on the anchor: 150 - 100 - 4 = 46. At 104 the
    // same sum gives 0, raised to the margin of 4; at 400 it gives 296, held at 100 - 4 - 8 = 88.
    struct Case {
        const char* what;
        float anchorX, tailLeft;
    } cases[] = {
        {"under the middle", 150, 46},
        {"left of the bubble", 20, 4},
        {"at the left edge", 104, 4},
        {"right of the bubble", 400, 88},
    };
    for (const Case& c : cases) {
        const float left = AtMonologTailLeft(c.anchorX, 100, 100, 100);
        EXPECT_FLOAT_EQ(left, c.tailLeft) << c.what;
        EXPECT_GE(left, AT_MONOLOG_TAIL_MARGIN) << c.what;
        EXPECT_LE(left + AT_MONOLOG_TAIL_WIDTH, 100 - AT_MONOLOG_TAIL_MARGIN) << c.what;
    }
}

TEST_F(AtMonologTest, ABubbleShowsItsCleanTextForItsReadingTimeThenFadesAndANewOneReplacesIt) {
    const std::u16string coded = TextEncode(8, TEXT_PARAM_LIT1, u"Hail [Ann;77]", TEXT_PARAM_END);
    const FrameId first = Say(AT_TEST_OWN, coded);
    ASSERT_NE(first, 0u);
    const FrameId bubble = Say(AT_TEST_OWN, coded);
    // The old bubble is gone as soon as the new message returns, with no tick and no fade.
    EXPECT_FALSE(FrameIsValid(first));
    EXPECT_EQ(Texts(GM_VIEW_AGENT_RANGE_MONOLOGUE, AT_TEST_OWN).size(), 1u);
    Tick();
    std::u16string shown, unfiltered;
    ASSERT_TRUE(AtMonologGetText(bubble, &shown, &unfiltered));
    EXPECT_EQ(unfiltered.find(u"[Ann;77]") != std::u16string::npos, true);
    EXPECT_NE(shown.find(u"[Ann]"), std::u16string::npos);
    EXPECT_EQ(shown.find(u";77"), std::u16string::npos);

    // A change of the chat filter cleans the bubble again from the copy it kept.
    FrameBroadcast(UI_MSG_CHAT_FILTER_LEVEL_CHANGED, Word(2), nullptr);
    std::u16string again, kept;
    AtMonologGetText(bubble, &again, &kept);
    EXPECT_EQ(kept, unfiltered);
    // The expected text starts from the unfiltered copy and the level just broadcast, since
    // cleaning the shown text again could not bring back what was dropped.
    std::u16string expected = unfiltered;
    AtMonologClean(&expected, 2, false);
    EXPECT_EQ(again, expected);

    // The reading time, then a second's fade.
    const float reading = 1 + 0.075f * static_cast<float>(shown.size());
    // A text of 10 characters reads for 1.75 seconds. The checks fall 0.2 seconds before the
    // reading time ends, 0.6 seconds into the fade, and 0.2 seconds after the fade is over.
    Run(reading - 0.2f);
    ASSERT_TRUE(FrameIsValid(bubble));
    EXPECT_FLOAT_EQ(FrameGetOpacity(bubble), 1.0f);
    Run(0.8f);
    ASSERT_TRUE(FrameIsValid(bubble));
    EXPECT_LT(FrameGetOpacity(bubble), 0.8f);
    Run(0.6f);
    EXPECT_FALSE(FrameIsValid(bubble));
}

TEST_F(AtMonologTest, AGivenDurationAndTheClearEndABubble) {
    const std::u16string coded = TextEncode(8, TEXT_PARAM_LIT1, u"A long speech indeed", TEXT_PARAM_END);
    // By its 20 characters this text would stay opaque for 2.5 seconds, so a fade seen after 0.8
    // seconds can only come from the given 500 ms.
    const FrameId timed = Say(AT_TEST_OWN, coded, 500);
    Run(0.4f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(timed), 1.0f);
    Run(0.4f);
    EXPECT_LT(FrameGetOpacity(timed), 1.0f);
    const FrameId other = Say(AT_TEST_OTHER, coded);
    FrameBroadcast(UI_MSG_CHAR_AGENT_TEXT_END, Word(AT_TEST_OTHER), nullptr);
    EXPECT_FALSE(FrameIsValid(other));
    // Ending the speech of an agent that has no bubble left must simply do nothing.
    FrameBroadcast(UI_MSG_CHAR_AGENT_TEXT_END, Word(AT_TEST_OTHER), nullptr);
}

}  // namespace

}  // namespace AtMonologTest_cpp

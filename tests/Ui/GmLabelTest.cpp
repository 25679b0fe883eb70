// Title labels over the game view: the hold, the subtitle's style, the layout, one current
// label at a time, and the map-name banner's rules and timing.
#include "GmHudTest.h"

#include <string>
#include <vector>

#include "Const/Tool/ConstTables.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Msn/MsnApi.h"
#include "Ui/Game/GmLabel.h"
#include "Ui/Game/GmViewOps.h"
#include "UiTest.h"

namespace GmLabelTest_cpp {

namespace {

// The child code Show gives its labels, so that Shown can pick them out among the view's other
// children. The view's own banner carries code 0 instead and has to be found through GmLabelLive.
constexpr int32_t kCode = 4077;

class GmLabelTest : public GmHudTest {
protected:
    // The live labels are reached through free functions, not through the fixture, so they are
    // sent away here, before the base takes the view down, and the next test's GmLabelLive checks
    // start from an empty list.
    void TearDown() override {
        GmLabelCloseAll();
        GmHudTest::TearDown();
    }
    // The title string lives only until Show returns, so the pointer in the params is good for the
    // create call alone. A subtitle passed in belongs to the caller.
    FrameId Show(float hold, const char16_t* subtitle = nullptr, uint32_t emphasis = 0) {
        const std::u16string title = TextEncodeId(1010);
        return GmLabelCreate(View(), kCode, GmLabelParams{title.c_str(), subtitle, emphasis, hold, 0xff112233});
    }
    // The labels under the view that are not on their way out.
    size_t Shown() const {
        // Counts by child code, so a label that is fading still counts until its frame has gone.
        // GmLabelLive drops it as soon as it is sent away, and the tests compare the two to tell
        // fading from gone.
        size_t n = 0;
        for (const int32_t code : Codes(View()))
            n += code == kCode;
        return n;
    }
    // Asks the text child for its coded text and renders it readable, so the title made from id
    // 1010 compares as "[1010]".
    static std::string Text(FrameId label, int32_t code) {
        TArray<char16_t> coded;
        FrameSendMsg(FrameGetChild(label, code), CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        return UiTestCoded(coded.Ptr());
    }
};

// Built on GmUiTest rather than the heads-up fixture, because these tests set the map and enter
// the game themselves and look at what the entry does.
class GmLabelEntryTest : public GmUiTest {
protected:
    void TearDown() override {
        GmLabelCloseAll();
        GmUiTest::TearDown();
    }
};

}  // namespace

TEST_F(GmLabelTest, HoldsItsSecondsThenFadesAndGoes) {
    struct Case {
        float hold, held;
    };
    // A hold of 0 or below means the default of 4 seconds; a positive one is taken as it is.
    for (const Case c : {Case{0, 4}, Case{-1, 4}, Case{7, 7}}) {
        const FrameId label = Show(c.hold);
        EXPECT_EQ(GmLabelLive(), std::vector<FrameId>{label});
        // Samples 0.2 s on either side of the end of the hold, then well after the fade. For the
        // default that is 3.8 s (opaque), 4.2 s (fading, frame still there) and 6.2 s (gone); for
        // 7 it is 6.8, 7.2 and 9.2 s.
        Run(c.held - 0.2f);
        EXPECT_FLOAT_EQ(FrameGetOpacity(label), 1) << c.hold;
        Run(0.4f);
        EXPECT_LT(FrameGetOpacity(label), 1) << c.hold;
        EXPECT_EQ(Shown(), 1u) << c.hold;
        Run(2);
        EXPECT_EQ(Shown(), 0u) << c.hold;
        EXPECT_TRUE(GmLabelLive().empty()) << c.hold;
    }
}

TEST_F(GmLabelTest, LongHoldStaysUntilSentAway) {
    const FrameId label = Show(5000);
    Run(12);
    EXPECT_FLOAT_EQ(FrameGetOpacity(label), 1);
    GmLabelCloseAll();
    // Sending away empties the list at once, while the frame lives on for its one-second fade:
    // about half opaque at 0.5 s, gone by 1.1 s.
    EXPECT_TRUE(GmLabelLive().empty());
    Run(0.5f);
    EXPECT_GT(FrameGetOpacity(label), 0.2f);
    EXPECT_LT(FrameGetOpacity(label), 0.8f);
    Run(0.6f);
    EXPECT_EQ(Shown(), 0u);
}

TEST_F(GmLabelTest, SubtitleStyleTextsColourAndFadeIn) {
    const std::u16string some = TextEncodeId(819);
    struct Case {
        const char16_t* subtitle;
        uint32_t emphasis, style;
    };
    // Emphasis counts only when there is subtitle text: style 8 needs both, and an empty or null
    // subtitle gets the plain style 9 even with emphasis 1.
    for (const Case c : {Case{some.c_str(), 1, 8}, Case{some.c_str(), 0, 9}, Case{u"", 1, 9}, Case{nullptr, 1, 9}}) {
        const FrameId label = Show(0, c.subtitle, c.emphasis);
        const FrameId title = FrameGetChild(label, GM_LABEL_CHILD_TITLE);
        const FrameId subtitle = FrameGetChild(label, GM_LABEL_CHILD_SUBTITLE);
        EXPECT_EQ(FrameGetTextStyle(title), GM_LABEL_TEXT_STYLE_TITLE);
        EXPECT_EQ(FrameGetTextStyle(subtitle), c.style) << c.emphasis;
        for (const FrameId text : {title, subtitle}) {
            // Starts at 0 so that a text that does not answer the message fails the comparison.
            uintptr_t color = 0;
            FrameSendMsg(text, CTL_TEXT_MSG_GET_COLOR, nullptr, &color);
            EXPECT_EQ(color, 0xff112233u);
        }
    }
    // The title fades in at once over two seconds, the subtitle a second later; the label
    // never takes the mouse.
    const FrameId label = Show(0, some.c_str());
    EXPECT_EQ(Text(label, GM_LABEL_CHILD_TITLE), "[1010]");
    EXPECT_EQ(Text(label, GM_LABEL_CHILD_SUBTITLE), "[819]");
    const FrameId title = FrameGetChild(label, GM_LABEL_CHILD_TITLE);
    const FrameId subtitle = FrameGetChild(label, GM_LABEL_CHILD_SUBTITLE);
    EXPECT_FLOAT_EQ(FrameGetOpacity(title), 0);
    // At 1.05 s the title is about halfway through its two seconds and the subtitle has only just
    // begun. The next run reaches 3.15 s, past the subtitle's end at 3 s.
    Run(1.05f);
    EXPECT_GT(FrameGetOpacity(title), 0.3f);
    EXPECT_LT(FrameGetOpacity(title), 0.7f);
    EXPECT_LT(FrameGetOpacity(subtitle), 0.1f);
    Run(2.1f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(title), 1);
    EXPECT_FLOAT_EQ(FrameGetOpacity(subtitle), 1);
    EXPECT_EQ(FrMouseFlagsOf(FrameFromId(label)), 0u);
}

TEST_F(GmLabelTest, TitleSitsAboveTheSubtitleCentred) {
    const std::u16string some = TextEncodeId(819);
    const FrameId label = Show(0, some.c_str());
    Run(0.1f);
    // The block (subtitle, a gap of 12, the title above) is centred in the label.
    FrameRect whole{}, title{}, subtitle{};
    FrameGetOuterRect(label, &whole);
    FrameGetOuterRect(FrameGetChild(label, GM_LABEL_CHILD_TITLE), &title);
    FrameGetOuterRect(FrameGetChild(label, GM_LABEL_CHILD_SUBTITLE), &subtitle);
    FrameRect view{};
    FrameGetOuterRect(View(), &view);
    EXPECT_EQ(whole.x1 - whole.x0, view.x1 - view.x0);  // the label fills the view
    const float midX = (whole.x0 + whole.x1) / 2, midY = (whole.y0 + whole.y1) / 2;
    EXPECT_NEAR((title.x0 + title.x1) / 2, midX, 0.5f);
    EXPECT_NEAR((subtitle.x0 + subtitle.x1) / 2, midX, 0.5f);
    // y grows upward, so y0 is the title's lower edge and y1 the subtitle's upper one. The block's
    // outer edges are the other two, and their mean must be the label's middle.
    EXPECT_NEAR(title.y0 - subtitle.y1, 12, 0.01f);
    EXPECT_NEAR((title.y1 + subtitle.y0) / 2, midY, 0.5f);
}

TEST_F(GmLabelTest, NewLabelSendsTheOldAwayOverOneSecond) {
    // The long hold rules out the old label ending by itself, so the new one is what makes it
    // fade.
    const FrameId old = Show(5000);
    Run(3);
    const FrameId now = Show(5000);
    EXPECT_EQ(GmLabelLive(), std::vector<FrameId>{now});
    EXPECT_EQ(Shown(), 2u);
    Run(0.5f);
    EXPECT_LT(FrameGetOpacity(old), 0.8f);
    // The fade-in belongs to the text children; the label frame itself is opaque from the start.
    EXPECT_FLOAT_EQ(FrameGetOpacity(now), 1);
    Run(0.6f);
    // The old one is gone; its going left the list as it was.
    EXPECT_EQ(Shown(), 1u);
    EXPECT_EQ(GmLabelLive(), std::vector<FrameId>{now});
}

TEST(GmLabelBannerTest, LocationTypesPickTheSubtitleAndWhereItShows) {
    ConstMissionRec map{};
    // The word the banner's title id is read from.
    map.word[29] = 1010;
    struct Case {
        uint32_t mapId, mapKind, type;
        bool shown;
        uint32_t subtitle;
    };
    // Kind 0 is the outposts, where a type without a subtitle of its own still shows the banner,
    // with subtitle 0. Type 1 gives 23682 there but nothing in kind 1, while type 2 gives 23681 in
    // both. Map 646 overrides all this: kind 1 with type 2 shows on map 11 but not there.
    const Case cases[] = {
        {11, 0, 0, true, 819},      {11, 0, 1, true, 23682},   {11, 0, 12, true, 23682}, {11, 0, 2, true, 23681},
        {11, 0, 4, true, 0},        {11, 0, 5, true, 31435},   {11, 0, 7, true, 818},    {11, 0, 8, true, 1213},
        {11, 0, 9, true, 820},      {11, 0, 10, true, 32240},  {11, 0, 11, true, 31434}, {11, 0, 13, true, 32241},
        {11, 0, 19, true, 77605},   {11, 0, 3, true, 0},       {11, 0, 16, true, 0},     {11, 0, 20, true, 0},
        // Outside outposts only types 2, 14 and 18 show a banner.
        {11, 1, 1, false, 0},       {11, 1, 0, false, 0},      {11, 1, 2, true, 23681},  {11, 1, 14, true, 23681},
        {11, 1, 18, true, 71287},   {11, 2, 18, true, 71287},  {11, 2, 5, false, 0},
        // One map never shows one.
        {646, 0, 0, false, 0},      {646, 1, 2, false, 0},
    };
    for (const Case& c : cases) {
        GmLabelBanner banner{};
        EXPECT_EQ(GmLabelMapBanner(c.mapId, c.mapKind, map, c.type, &banner), c.shown)
            << c.mapId << " kind " << c.mapKind << " type " << c.type;
        if (c.shown) {
            EXPECT_EQ(banner.titleId, 1010u) << c.type;
            EXPECT_EQ(banner.subtitleId, c.subtitle) << c.type;
        }
    }
}

// The game's notice lines become labels of the view: the title, the subtitle, its emphasis;
// a second line sends the first away.
TEST_F(GmLabelTest, NoticeLinesOfTheGameBecomeTheViewsLabels) {
    const std::u16string title = TextEncodeId(1010), subtitle = TextEncodeId(819);
    struct Case {
        const char16_t* subtitle;
        uint32_t emphasis, style;
    };
    FrameId previous = 0;
    for (const Case& c : {Case{subtitle.c_str(), 1, GM_LABEL_TEXT_STYLE_EMPHASIS},
                          Case{subtitle.c_str(), 0, GM_LABEL_TEXT_STYLE_PLAIN}, Case{nullptr, 1, GM_LABEL_TEXT_STYLE_PLAIN}}) {
        // The hold of -1 asks for the default, which the last check of this test relies on.
        UiMsgNoticeLine line{title.c_str(), c.subtitle, c.emphasis, -1.0f, 0xffffffff};
        FrameBroadcast(UI_MSG_NOTICE_LINE, &line, nullptr);
        // One live label after each line, although the earlier one may still be fading under the
        // view.
        ASSERT_EQ(GmLabelLive().size(), 1u);
        const FrameId label = GmLabelLive()[0];
        EXPECT_NE(label, previous);
        EXPECT_EQ(FrameGetParent(label), View());
        EXPECT_EQ(Text(label, GM_LABEL_CHILD_TITLE), "[1010]");
        EXPECT_EQ(FrameGetTextStyle(FrameGetChild(label, GM_LABEL_CHILD_SUBTITLE)), c.style);
        previous = label;
    }
    Run(GM_LABEL_DEFAULT_HOLD + 2 + 2.2f);
    EXPECT_TRUE(GmLabelLive().empty()) << "held the default 4 s";
}

// The view's own table shows the banner of the outpost entered: its name, what it is,
// after 3 seconds, held 6 and faded over 2.
TEST_F(GmLabelEntryTest, EnteringAnOutpostShowsItsNameBanner) {
    SetMap(11, 0);
    EnterGame(11, MISSION_MAP_OUTPOST);
    // Setting null makes GmViewGetOps return the view's own table. The fixture's table is kept and
    // put back straight after the direct call, so the rest of the test runs with it.
    const GmViewOps* recording = GmViewGetOps();
    GmViewSetOps(nullptr);
    GmViewGetOps()->mapBanner(View(), 11);
    GmViewSetOps(recording);
    ASSERT_EQ(GmLabelLive().size(), 1u);
    const FrameId banner = GmLabelLive()[0];
    EXPECT_EQ(FrameGetParent(banner), View());
    EXPECT_EQ(FrameGetChildCode(banner), 0);
    TArray<char16_t> coded;
    FrameSendMsg(FrameGetChild(banner, GM_LABEL_CHILD_TITLE), CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
    EXPECT_EQ(UiTestCoded(coded.Ptr()), "[1010]");
    FrameSendMsg(FrameGetChild(banner, GM_LABEL_CHILD_SUBTITLE), CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
    EXPECT_EQ(UiTestCoded(coded.Ptr()), "[819]");
    EXPECT_EQ(FrameGetTextStyle(FrameGetChild(banner, GM_LABEL_CHILD_SUBTITLE)), GM_LABEL_TEXT_STYLE_PLAIN);
    const FrameId title = FrameGetChild(banner, GM_LABEL_CHILD_TITLE);
    // Ticks of 50 ms, 20 to a second. The 0.5 rounds to the nearest tick, so 1.2 s is 24 ticks
    // even if the float product falls just short.
    auto run = [this](float seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 20 + 0.5f); ++i)
            Tick(50);
    };
    // Running total 2.9 s, just inside the 3-second delay; the next run reaches 3.5 s, with the
    // title fading in. The hold ends at 9 s and the fade at 11 s, so the last run, to 11.2 s,
    // finds the list empty.
    run(2.9f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(title), 0);
    run(0.6f);
    EXPECT_GT(FrameGetOpacity(title), 0);
    run(5.3f);  // 8.8 s: held
    EXPECT_FLOAT_EQ(FrameGetOpacity(banner), 1);
    run(1.2f);  // 10 s: fading
    EXPECT_LT(FrameGetOpacity(banner), 0.8f);
    EXPECT_GT(FrameGetOpacity(banner), 0.2f);
    run(1.2f);
    EXPECT_TRUE(GmLabelLive().empty());
}

// The map entry as the game server plays it (408, then 170) shows the banner through the
// view's own banner operation.
TEST_F(GmLabelEntryTest, TheGameServersMapEntryShowsTheBanner) {
    // Static because the table is still installed when the test body returns; a local would leave
    // the view with a dangling pointer.
    static GmViewOps ops;
    ops = *GmViewGetOps();
    // The installed table is copied first, then null brings up the view's own, from which just the
    // two banner operations are taken. The mix must be installed before EnterGame, whose messages
    // call it.
    GmViewSetOps(nullptr);
    ops.mapBanner = GmViewGetOps()->mapBanner;
    ops.mapBannerHide = GmViewGetOps()->mapBannerHide;
    GmViewSetOps(&ops);
    SetMap(11, 0);
    EnterGame(11, MISSION_MAP_OUTPOST);
    // No direct mapBanner call here: the label comes from the entry itself.
    ASSERT_EQ(GmLabelLive().size(), 1u);
    const FrameId banner = GmLabelLive()[0];
    EXPECT_EQ(FrameGetParent(banner), View());
    TArray<char16_t> coded;
    FrameSendMsg(FrameGetChild(banner, GM_LABEL_CHILD_TITLE), CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
    EXPECT_EQ(UiTestCoded(coded.Ptr()), "[1010]");
}

}  // namespace GmLabelTest_cpp

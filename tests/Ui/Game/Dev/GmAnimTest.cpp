// The animation monitor in the game view: made on the first row's update, a row per agent
// whose texts later updates change, rows that end with their agents, and rows that keep the
// greatest height they measured.
#include "Ui/GmUiTest.h"

#include <string>
#include <vector>

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Game/GmAnim.h"
#include "Ui/Game/GmView.h"
#include "Ui/UiTest.h"

namespace GmAnimTest_cpp {

namespace {

constexpr uint32_t kMap = 11;
const std::string kOwnCharacter =
    "msg 31 100000;msg 32 40 0x3000004d 1 1 100.0 100.0 0 1.0 0.0 0 200.0 0.5 20.0 0 10.0 0 0 100000 0 0.0 "
    "0.0 0.0 0.0 0 0 0.0 0.0 0;words 88 77 40;msg 34 40 1";

class GmAnimTest : public GmUiTest {
protected:
    GmAnimTest() { m_withContent = true; }
    void Enter() {
        SetMap(kMap, 2);
        EnterGame(kMap, MISSION_MAP_GAME, 0, 0, kOwnCharacter);
        ASSERT_NE(View(), 0u);
    }
    void TearDown() override {
        LeaveGame();
        GmUiTest::TearDown();
    }
    // An update as the agent views broadcast it, with literal texts.
    static void Update(uint32_t agent, const std::u16string& name, const std::u16string& sequence,
                       const std::u16string& animation) {
        const std::u16string n = TextEncode(8, TEXT_PARAM_LIT1, name.c_str(), TEXT_PARAM_END);
        const std::u16string s = TextEncode(8, TEXT_PARAM_LIT1, sequence.c_str(), TEXT_PARAM_END);
        const std::u16string a = TextEncode(8, TEXT_PARAM_LIT1, animation.c_str(), TEXT_PARAM_END);
        GmAnimMonitorUpdate update{agent, n.c_str(), s.c_str(), a.c_str()};
        FrameBroadcast(UI_MSG_ANIM_MONITOR_UPDATE, &update, nullptr);
    }
    static void Remove(uint32_t agent) {
        FrameBroadcast(UI_MSG_ANIM_MONITOR_REMOVE, reinterpret_cast<void*>(uintptr_t{agent}), nullptr);
    }
    void Settle() {
        ServeTexts();
        Tick();
    }
    FrameId Monitor() const { return ViewChild(GM_VIEW_CHILD_ANIM_MONITOR); }
    FrameId Row(uint32_t agent) const {
        return CtlFrameListGetItemFrameId(GmAnimMonitorGetList(Monitor()), static_cast<int32_t>(agent));
    }
    // A row's four coded texts.
    std::vector<std::string> Texts(uint32_t agent) const {
        std::vector<std::string> texts;
        for (int32_t code = GM_ANIM_ROW_AGENT; code <= GM_ANIM_ROW_ANIMATION; ++code) {
            TArray<char16_t> text;
            FrameSendMsg(FrameGetChild(Row(agent), code),
                         code == GM_ANIM_ROW_NAME ? uint32_t{CTL_TEXTML_MSG_GET_CODED_TEXT} : uint32_t{CTL_TEXT_MSG_GET_CODED_TEXT},
                         nullptr, &text);
            texts.push_back(UiTestCoded(text.Ptr()));
        }
        return texts;
    }
    uint32_t RowCount() const {
        uint32_t count = 0;
        for (FrameId row = FrameGetRelative(GmAnimMonitorGetList(Monitor()), FRAME_RELATION_CHILD_FIRST, 0); row;
             row = FrameGetRelative(GmAnimMonitorGetList(Monitor()), FRAME_RELATION_CHILD_NEXT, row))
            ++count;
        return count;
    }
    static bool Shown(FrameId frame) { return frame && !(FrameGetState(frame) & FRAME_STATE_HIDDEN); }
};

}  // namespace

TEST_F(GmAnimTest, RowsFollowTheUpdatesAndEndsOfTheirAgents) {
    Enter();
    EXPECT_EQ(Monitor(), 0u);
    Update(41, u"Guard", u"walk", u"run01");
    ASSERT_NE(Monitor(), 0u);
    EXPECT_EQ(FrameGetChildByName(View(), u"AnimMonitor"), Monitor());
    EXPECT_TRUE(Shown(Monitor()));
    EXPECT_EQ(Texts(41), (std::vector<std::string>{"[4|41]", "[8|Guard]", "[8|walk]", "[8|run01]"}));

    struct Step {
        void (*act)();
        uint32_t rows;
        bool shown;
    } steps[] = {
        // A second update of the agent changes its row and adds none.
        {[] { Update(41, u"Guard", u"idle", u"stand02"); }, 1, true},
        {[] { Update(42, u"Wolf", u"attack", u"bite"); }, 2, true},
        // An agent without a row changes nothing.
        {[] { Remove(77); }, 2, true},
        {[] { Remove(41); }, 1, true},
        {[] { Remove(42); }, 0, false},
        {[] { Update(42, u"Wolf", u"walk", u"trot"); }, 1, true},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        steps[i].act();
        EXPECT_EQ(RowCount(), steps[i].rows);
        EXPECT_EQ(Shown(Monitor()), steps[i].shown);
        if (i == 0) {
            EXPECT_EQ(Texts(41), (std::vector<std::string>{"[4|41]", "[8|Guard]", "[8|idle]", "[8|stand02]"}));
        }
    }
    // Closing only hides it: the row stays and the next update shows it again.
    FrameClose(Monitor());
    ASSERT_NE(Monitor(), 0u);
    EXPECT_FALSE(Shown(Monitor()));
    EXPECT_EQ(RowCount(), 1u);
    Update(43, u"Bear", u"walk", u"amble");
    EXPECT_TRUE(Shown(Monitor()));
    EXPECT_EQ(RowCount(), 2u);
}

TEST_F(GmAnimTest, ARowKeepsTheGreatestHeightItMeasured) {
    LoadForms();  // the interface's string files: the texts take their room
    UiTestTextUseStringFiles();
    Enter();
    Update(41, u"Guard", u"walk", u"run01");
    const FrameId row = Row(41);
    ASSERT_NE(row, 0u);
    constexpr float kWidth = 400.0f;
    Coord2f oneLine{}, twoLines{}, after{};
    Settle();
    FrameMeasure(&oneLine, row, {kWidth, 1000.0f});
    // A name wider than its column (0.335 of the row) wraps onto a second line.
    Update(41, u"Guard Captain Of The Northern Gate", u"walk", u"run01");
    Settle();
    FrameMeasure(&twoLines, row, {kWidth, 1000.0f});
    Update(41, u"Guard", u"walk", u"run01");
    Settle();
    FrameMeasure(&after, row, {kWidth, 1000.0f});
    EXPECT_GT(twoLines.y, oneLine.y);
    EXPECT_FLOAT_EQ(after.y, twoLines.y);
    EXPECT_FLOAT_EQ(after.x, kWidth);
}

}  // namespace GmAnimTest_cpp

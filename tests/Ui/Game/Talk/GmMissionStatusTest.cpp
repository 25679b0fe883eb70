// The mission status panel (game view child 91) following the party, tournament and mission
// clock modules.
#include "TalkTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Base/Rtl/Time.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Msn/MsnApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Support/LogCapture.h"
#include "Ui/Game/GmMissionStatus.h"
#include "Ui/Game/GmView.h"

namespace GmMissionStatusTest_cpp {

namespace {

std::vector<uintptr_t> s_accepted;
uintptr_t AcceptProbeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == UI_MSG_STATUS_ACCEPT_PRESSED)
        s_accepted.push_back(reinterpret_cast<uintptr_t>(data));
    return FrameCallBaseProc(hdr, data, result);
}

class GmMissionStatusTest : public TalkTest {
protected:
    void SetUp() override {
        TalkTest::SetUp();
        SetMap(kMap, 2);
    }
    void TearDown() override {
        TalkTest::TearDown();
        if (m_contextClock)
            TimeUseSystemClock();
    }
    bool m_contextClock = false;

    FrameId Panel() const { return ViewChild(GM_VIEW_CHILD_MISSION_STATUS); }
    // The game entered with the panel placed in the middle of the screen.
    void Enter(uint32_t mapKind, const std::string& seed = "") {
        EnterGame(kMap, mapKind, 0, 0, seed);
        ASSERT_NE(Panel(), 0u);
        FrameSetRect(Panel(), Coord2f{50, 50}, Coord2f{500, 400});
        Tick();
    }
    FrameId Line(int32_t code) const { return Panel() ? FrameGetChild(Panel(), code) : 0; }
    FrameId LineChild(int32_t line, int32_t code) const { return Line(line) ? FrameGetChild(Line(line), code) : 0; }
    bool ScoreShown() const { return FrameIsShown(Line(GM_MISSION_STATUS_CHILD_SCORE)); }

    // The tournament module's wait line: text, flags, extra word, seconds.
    static void PartyWait(const char16_t* text, uint32_t kind, uint32_t seconds, uint32_t index = 0) {
        UiMsgMissionTournamentNotice msg{text, kind, index, seconds};
        FrameBroadcast(UI_MSG_MISSION_TOURNAMENT_NOTICE, &msg, nullptr);
    }
    static void Redirect(const char16_t* text, uint32_t seconds, uint32_t flag = 0) {
        UiMsgPartyNotice msg{text, flag, seconds};
        FrameBroadcast(UI_MSG_PARTY_NOTICE, &msg, nullptr);
    }
    // Whether the party-wait line pulses its accept button.
    bool Pulsing() const {
        return (GmMissionStatusLineGetFlags(Line(GM_MISSION_STATUS_CHILD_PARTY_WAIT)) & GM_MISSION_LINE_PULSE) != 0;
    }
};

TEST_F(GmMissionStatusTest, AMissionClockFromTheServerCountsDownAndGoes) {
    // The mission module reads the tick clock: the test's own, stepped with the frames.
    TimeSetRealTime(133170048000000000ull, 1000);
    TimeUseContextClock();
    m_contextClock = true;
    Enter(MISSION_MAP_GAME);
    ASSERT_NE(Panel(), 0u);
    // Caption, flags, elapsed 0, limit 90 s.
    Serve("words 383" + TextWords(Literal(u"Hold the gate"), 61) + " 0 0 90000");
    ASSERT_NE(Line(GM_MISSION_STATUS_CHILD_CLOCK), 0u);
    const FrameId time = LineChild(GM_MISSION_STATUS_CHILD_CLOCK, GM_MISSION_LINE_CHILD_TIME);
    EXPECT_EQ(TextOf(time), "[31896|01|30]");
    for (int i = 0; i < 8; ++i) {
        TimeAdvance(250);
        Tick(250);
    }
    EXPECT_EQ(TextOf(time), "[31896|01|28]");
    // A clock is not a wait: the score box stays.
    EXPECT_TRUE(ScoreShown());
    Serve("words 381");
    EXPECT_EQ(Line(GM_MISSION_STATUS_CHILD_CLOCK), 0u);

    // Flag bit 1: the caption without a time.
    Serve("words 383" + TextWords(Literal(u"Defend"), 61) + " 2 0 0");
    ASSERT_NE(Line(GM_MISSION_STATUS_CHILD_CLOCK), 0u);
    EXPECT_EQ(LineChild(GM_MISSION_STATUS_CHILD_CLOCK, GM_MISSION_LINE_CHILD_TIME), 0u);
    EXPECT_NE(LineChild(GM_MISSION_STATUS_CHILD_CLOCK, GM_MISSION_LINE_CHILD_TEXT), 0u);
}

TEST_F(GmMissionStatusTest, TheScoreBoxShowsOnlyWithoutARedirectOrPartyWait) {
    Enter(MISSION_MAP_GAME);
    struct Step {
        const char* what;
        bool redirect;  // set (true) or cleared
        bool wait;
        bool scoreShown;
    };
    const Step steps[] = {
        {"redirect", true, false, false},
        {"redirect and wait", true, true, false},
        {"redirect cleared, wait stays", false, true, false},
        {"both cleared", false, false, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        Redirect(s.redirect ? Literal(u"Leaving soon").c_str() : u"", s.redirect ? 20 : 0);
        PartyWait(s.wait ? Literal(u"Waiting").c_str() : u"", 0, 0);
        EXPECT_EQ(Line(GM_MISSION_STATUS_CHILD_REDIRECT) != 0, s.redirect);
        EXPECT_EQ(Line(GM_MISSION_STATUS_CHILD_PARTY_WAIT) != 0, s.wait);
        EXPECT_EQ(ScoreShown(), s.scoreShown);
    }
}

TEST_F(GmMissionStatusTest, ACountdownPulsesItsAcceptButtonFrom30Seconds) {
    Enter(MISSION_MAP_GAME);
    const auto accept = [&] { return LineChild(GM_MISSION_STATUS_CHILD_PARTY_WAIT, GM_MISSION_LINE_CHILD_ACCEPT); };
    struct Case {
        uint32_t seconds;
        bool pulsing;
    };
    // Each applied over the line before it: a new countdown above 30 stops the pulse.
    for (const Case& c : {Case{45, false}, Case{20, true}, Case{45, false}}) {
        SCOPED_TRACE(c.seconds);
        PartyWait(Literal(u"Ready?").c_str(), 0x1, c.seconds, 7);
        ASSERT_NE(accept(), 0u);
        Tick();
        EXPECT_EQ(Pulsing(), c.pulsing);
    }
    // Counting down through 30 starts it (each refresh counts a quarter second).
    PartyWait(Literal(u"Ready?").c_str(), 0x1, 31, 7);
    Tick(250);
    Tick(250);
    EXPECT_FALSE(Pulsing());  // 30.5 s left: 31 shown
    Tick(250);
    EXPECT_TRUE(Pulsing());  // 30.25 s: 30 shown

    // The accept button hands the extra word on; the cancel button asks the party module.
    const FrameId probe = FrameCreate(View(), 0, -1, AcceptProbeProc, nullptr, nullptr);
    FrameRegisterBroadcast(probe, UI_MSG_STATUS_ACCEPT_PRESSED);
    s_accepted.clear();
    ClickFrame(accept());
    EXPECT_EQ(s_accepted, (std::vector<uintptr_t>{7}));
    FrameDestroy(probe);
    PartyWait(Literal(u"Ready?").c_str(), 0x2, 10);
    const FrameId cancel = LineChild(GM_MISSION_STATUS_CHILD_PARTY_WAIT, GM_MISSION_LINE_CHILD_CANCEL);
    ASSERT_NE(cancel, 0u);
    Tick();
    EXPECT_EQ(LineChild(GM_MISSION_STATUS_CHILD_PARTY_WAIT, GM_MISSION_LINE_CHILD_ACCEPT), 0u);
    ClickFrame(cancel);
    EXPECT_FALSE(FrameIsEnabled(cancel));
}

TEST_F(GmMissionStatusTest, OnlyAWaitToAcceptIsTintedBehindItsFrame) {
    Enter(MISSION_MAP_GAME);
    struct Case {
        uint32_t kind;  // of the party wait; bit 0: an accept button
        bool tinted;
    };
    for (const Case& c : {Case{0x1, true}, Case{0x2, false}, Case{0x1, true}, Case{0, false}}) {
        SCOPED_TRACE(c.kind);
        PartyWait(Literal(u"Ready?").c_str(), c.kind, 45);
        Redirect(Literal(u"Leaving soon").c_str(), 20);
        Tick();
        // The fill behind a line's frame art: the tint, or nothing.
        const auto& wait = Models(Line(GM_MISSION_STATUS_CHILD_PARTY_WAIT), 0);
        ASSERT_EQ(wait.size(), c.tinted ? 1u : 0u);
        if (c.tinted) {
            EXPECT_TRUE(IsSolid(wait[0], 0x40FF0000));
        }
        EXPECT_TRUE(Models(Line(GM_MISSION_STATUS_CHILD_REDIRECT), 0).empty());
    }
}

TEST_F(GmMissionStatusTest, OnlyMembersWaitForTheLeader) {
    struct Case {
        const char* what;
        uint32_t leader;  // the own player leads
        bool line;
    };
    for (const Case& c : {Case{"member", 0, true}, Case{"leader", 1, false}}) {
        SCOPED_TRACE(c.what);
        Enter(MISSION_MAP_OUTPOST, "words 465 5;words 458 5 78 1;words 458 5 77 1;words 466 5;words 433 5 " +
                                       std::to_string(c.leader));
        Serve("words 440");
        EXPECT_EQ(Line(GM_MISSION_STATUS_CHILD_REDIRECT) != 0, c.line);
        if (c.line) {
            const std::string text = TextOf(LineChild(GM_MISSION_STATUS_CHILD_REDIRECT, GM_MISSION_LINE_CHILD_TEXT));
            EXPECT_EQ(text.rfind("[59834|", 0), 0u) << text;
            EXPECT_EQ(LineChild(GM_MISSION_STATUS_CHILD_REDIRECT, GM_MISSION_LINE_CHILD_TIME), 0u);
        }
        Serve("words 441");
        EXPECT_EQ(Line(GM_MISSION_STATUS_CHILD_REDIRECT), 0u);
        LeaveGame();
    }
}

TEST_F(GmMissionStatusTest, LinesFromOutsideWithoutAUsableTimeShowNone) {
    Enter(MISSION_MAP_GAME);
    CLogCapture log;
    // A countdown from 0 seconds: the tournament module's wait without a time left.
    PartyWait(Literal(u"Soon").c_str(), 0, 0);
    EXPECT_EQ(LineChild(GM_MISSION_STATUS_CHILD_PARTY_WAIT, GM_MISSION_LINE_CHILD_TIME), 0u);
    // Seconds with the redirect give a countdown.
    Redirect(Literal(u"Off we go").c_str(), 12);
    EXPECT_EQ(TextOf(LineChild(GM_MISSION_STATUS_CHILD_REDIRECT, GM_MISSION_LINE_CHILD_TIME)), "[31896|00|12]");
    // All three lines at once are logged, not fatal.
    Serve("words 383" + TextWords(Literal(u"Clock"), 61) + " 0 0 0");
    FrameLayoutPass();
    const std::vector<std::string> lines = log.Take(LOG_TYPE_ERROR);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "GmMissionStatus: !(redirectFrame && gameClock && partyWait)"),
              lines.end());
}

}  // namespace

}  // namespace GmMissionStatusTest_cpp

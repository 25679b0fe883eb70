// The game view's health, energy and target windows: profession texts and the agent name
// label, the status widget's bars, marks and clicks, the target frame, the held bundle,
// the level bar and the mission meters, fed by the test game server's records.
#include "GmUiTest.h"

#include <algorithm>
#include <string>
#include <vector>

#include "AgentView/AvApi.h"
#include "AgentView/AvChar.h"
#include "AgentView/AvGadget.h"
#include "Engine/Controls/CtlBtn.h"
#include "AgentView/AvSelect.h"
#include "Base/Rtl/Array.h"
#include "Char/Cli/ChCliAgentEvent.h"
#include "Char/Cli/ChCliAttrib.h"
#include "Char/Cli/ChCliRoster.h"
#include "Char/Cli/ChCliStat.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Support/CodedText.h"
#include "Support/Fatal.h"
#include "Support/FilesIdle.h"
#include "Support/LogCapture.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Game/GmAgentNameLabel.h"
#include "Ui/Game/GmAgentSelection.h"
#include "Ui/Game/GmAgentStatus.h"
#include "Ui/Game/GmAgentStatusDot.h"
#include "Ui/Game/GmBundle.h"
#include "Ui/Game/GmLevelProgress.h"
#include "Ui/Game/GmMissionProgress.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewWorld.h"

namespace GmAgentStatusTest_cpp {

namespace {

constexpr uint32_t kMap = 11;
constexpr uint32_t kAgent = 40, kPlayer = 77;

// The player's own character (agent 40 of player 77), as the skill bar's tests make it.
const std::string kOwnCharacter =
    "msg 31 100000;msg 32 40 0x3000004d 1 1 100.0 100.0 0 1.0 0.0 0 200.0 0.5 20.0 0 10.0 0 0 100000 0 0.0 "
    "0.0 0.0 0.0 0 0 0.0 0.0 0;words 88 77 40;msg 34 40 1";

void* GmAgentStatusWord(uint32_t value) {
    return reinterpret_cast<void*>(uintptr_t{value});
}

std::string Coded(FrameId textMl) {
    TArray<char16_t> coded;
    FrameSendMsg(textMl, CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &coded);
    return coded.Count() ? CodedText(coded.Ptr()) : "";
}

uint32_t Current(FrameId bar) {
    uintptr_t v = 0;
    FrameSendMsg(bar, CTL_PROGRESS_MSG_GET_CURRENT, nullptr, &v);
    return static_cast<uint32_t>(v);
}

uint32_t Maximum(FrameId bar) {
    uintptr_t v = 0;
    FrameSendMsg(bar, CTL_PROGRESS_MSG_GET_MAXIMUM, nullptr, &v);
    return static_cast<uint32_t>(v);
}

// A float's bits as the step syntax's word.
std::string Bits(float f) {
    uint32_t w = 0;
    memcpy(&w, &f, 4);
    return std::to_string(w);
}

class GmBarsTest : public GmUiTest {
protected:
    GmBarsTest() { m_withContent = true; }
    void SetUp() override {
        GmUiTest::SetUp();
        SetMap(kMap, 2);
    }
    void TearDown() override {
        GmUiTest::TearDown();
        CharDataShutdown();  // the agents' stat records outlive the view; a dead one must not
    }
    void Enter(uint32_t mapKind = MISSION_MAP_GAME) {
        EnterGame(kMap, mapKind, 0, 0, kOwnCharacter);
        Tick();
        Sent();
    }
    static std::string Abbrev(uint32_t profession) {
        return std::to_string(ConstCharGetProfessionAbbrev(profession));
    }
    static UiCtlProgressStatState Stat(FrameId bar) {
        UiCtlProgressStatState s{};
        EXPECT_TRUE(UiCtlProgressStatGetState(bar, &s));
        return s;
    }
    static uint32_t Flags(FrameId status) {
        uint32_t agent = 0, flags = 0;
        EXPECT_TRUE(GmAgentStatusGetState(status, &agent, &flags));
        return flags;
    }
    // A mission progress record (415) or its update (417) with empty texts.
    static std::string Progress(uint32_t id, float value, int32_t arrows = 0) {
        std::string step = "words 415 " + std::to_string(id);
        for (int i = 0; i < 122; ++i)
            step += " 0";
        return step + " " + std::to_string(arrows) + " 0 " + Bits(value) + " 0 0";
    }
};

}  // namespace

TEST_F(GmBarsTest, ProfessionTextsByLevelAndSecondProfession) {
    struct Case {
        uint32_t primary, secondary;
        int32_t level;
        std::string text;
    };
    const Case cases[] = {
        {3, 0, -1, "[825|[" + Abbrev(3) + "]]"},
        {3, 0, 12, "[825|[" + Abbrev(3) + "]|12]"},
        {0, 0, -1, "[1]"},
        {0, 0, 5, "[705|5]"},
        {3, 2, -1, "[826|[" + Abbrev(3) + "]|[" + Abbrev(2) + "]]"},
        {0, 2, 20, "[826|[" + Abbrev(0) + "]|[" + Abbrev(2) + "]|20]"},
        // A server's profession outside the table shows as none.
        {99, 0, -1, "[1]"},
        {3, 11, 12, "[825|[" + Abbrev(3) + "]|12]"},
        {0xFFFFFFFF, 2, -1, "[826|[" + Abbrev(0) + "]|[" + Abbrev(2) + "]]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CodedText(GmFormatProfessions(c.primary, c.secondary, c.level)), c.text)
            << c.primary << " " << c.secondary << " " << c.level;
}

TEST_F(GmBarsTest, ProfessionTextsReadAsAbbreviationsWithTheLevelInTheInterfacesStrings) {
    LoadForms();  // the interface's content, which holds its string files
    UiTestTextUseStringFiles();
    struct Case {
        uint32_t primary, secondary;
        int32_t level;
        std::u16string text;
    };
    const Case cases[] = {
        {1, 2, 20, u"Kn/Hu20"},
        {1, 2, -1, u"Kn/Hu"},
        {3, 0, 5, u"He5"},
        {0, 0, 7, u"7"},
    };
    for (const Case& c : cases) {
        std::u16string decoded = u"(not decoded)";
        TextDecode(GmFormatProfessions(c.primary, c.secondary, c.level),
                   [](void* param, const char16_t* text) { *static_cast<std::u16string*>(param) = text ? text : u""; },
                   &decoded);
        for (int i = 0; i < 4 && decoded == u"(not decoded)"; ++i) {
            WaitFilesIdle(1);
            TextUpdate(300);
        }
        EXPECT_EQ(decoded, c.text) << c.primary << " " << c.secondary << " " << c.level;
    }
}

TEST_F(GmBarsTest, NameLabelFollowsItsAgentUnlessSuspendedAndKeepsAPlayersName) {
    Enter();
    Serve("msg 165 40 3 2");  // the character's professions
    const std::string name = CodedText(CharCliPlayerGetName(kPlayer));
    CharCliAgentSetName(kAgent, TextEncode(8, TEXT_PARAM_LIT1, u"Body", TEXT_PARAM_END));
    const std::string body = CodedText(TextEncode(8, TEXT_PARAM_LIT1, u"Body", TEXT_PARAM_END));
    const std::string other = CodedText(TextEncode(8, TEXT_PARAM_LIT1, u"Other", TEXT_PARAM_END));
    auto rename = [](const char16_t* text) {
        CharCliAgentSetName(kAgent, TextEncode(8, TEXT_PARAM_LIT1, text, TEXT_PARAM_END));
        CharUiAgentName ui{kAgent, CharCliAgentGetName(kAgent)};
        FrameBroadcast(UI_MSG_AGENT_NAME_CHANGED, &ui, nullptr);
    };

    // No level: the two abbreviations alone. (Without agent views here, the label is told the
    // agent is a character.)
    const FrameId noLevel = Make(GmAgentNameLabelProc, nullptr,
                                 AGENT_NAME_LABEL_STYLE_NO_LEVEL | AGENT_NAME_LABEL_STYLE_CHARACTER, {0, 0}, {200, 20});
    FrameSendMsg(noLevel, AGENT_NAME_LABEL_MSG_SET_AGENT, GmAgentStatusWord(kAgent), nullptr);
    EXPECT_EQ(Coded(FrameGetChild(noLevel, AGENT_NAME_LABEL_CHILD_PROFESSIONS)),
              "[826|[" + Abbrev(3) + "]|[" + Abbrev(2) + "]]");
    EXPECT_EQ(Coded(FrameGetChild(noLevel, AGENT_NAME_LABEL_CHILD_NAME)), body);

    // A player's label keeps the player's name when the agent's own changes.
    const FrameId player = Make(GmAgentNameLabelProc, nullptr, 0, {0, 30}, {200, 20});
    FrameSendMsg(player, AGENT_NAME_LABEL_MSG_SET_PLAYER, GmAgentStatusWord(kPlayer), nullptr);
    EXPECT_EQ(Coded(FrameGetChild(player, AGENT_NAME_LABEL_CHILD_NAME)), name);
    rename(u"Other");
    EXPECT_EQ(Coded(FrameGetChild(player, AGENT_NAME_LABEL_CHILD_NAME)), name);
    EXPECT_EQ(Coded(FrameGetChild(noLevel, AGENT_NAME_LABEL_CHILD_NAME)), other);

    // Suspended, the label ignores changes; resuming names the agent again.
    FrameSendMsg(noLevel, AGENT_NAME_LABEL_MSG_ENABLE_UPDATES, nullptr, nullptr);
    rename(u"Body");
    Serve("msg 165 40 1 0");
    EXPECT_EQ(Coded(FrameGetChild(noLevel, AGENT_NAME_LABEL_CHILD_NAME)), other);
    EXPECT_EQ(Coded(FrameGetChild(noLevel, AGENT_NAME_LABEL_CHILD_PROFESSIONS)),
              "[826|[" + Abbrev(3) + "]|[" + Abbrev(2) + "]]");
    FrameSendMsg(noLevel, AGENT_NAME_LABEL_MSG_ENABLE_UPDATES, GmAgentStatusWord(1), nullptr);
    EXPECT_EQ(Coded(FrameGetChild(noLevel, AGENT_NAME_LABEL_CHILD_NAME)), body);

    // Professions only: no name child.
    const FrameId only = Make(GmAgentNameLabelProc, nullptr, AGENT_NAME_LABEL_STYLE_PROFESSIONS_ONLY, {0, 60}, {200, 20});
    EXPECT_EQ(FrameGetChild(only, AGENT_NAME_LABEL_CHILD_NAME), 0u);
}

TEST_F(GmBarsTest, ServerStatsMoveTheViewsHealthAndEnergyBars) {
    Enter();
    const FrameId health = FrameGetChild(ViewChild(GM_VIEW_CHILD_STAT_HEALTH), AGENT_STATUS_CHILD_HEALTH);
    const FrameId energy = FrameGetChild(ViewChild(GM_VIEW_CHILD_STAT_ENERGY), AGENT_STATUS_CHILD_ENERGY);
    ASSERT_NE(health, 0u);
    ASSERT_NE(energy, 0u);
    EXPECT_EQ(FrameGetChild(ViewChild(GM_VIEW_CHILD_STAT_HEALTH), AGENT_STATUS_CHILD_ENERGY), 0u);
    EXPECT_EQ(Maximum(health), AGENT_STATUS_BAR_RANGE);
    // Maxima 480 health and 30 energy, then the health at half and the energy at a third.
    Serve("msg 158 42 40 480;msg 158 41 40 30;msg 161 34 40 " + Bits(0.5f) + ";msg 161 33 40 " + Bits(1.0f / 3));
    Tick();
    EXPECT_EQ(Current(health), 1024u);
    EXPECT_EQ(Current(energy), 683u);
    EXPECT_EQ(Stat(health).skin, 5u);
    EXPECT_EQ(Stat(energy).skin, 3u);
    EXPECT_EQ(Stat(health).highlight, 1024);  // the stretch above the low maximum
    // A health regeneration of 2 points a second: one arrow per 2 points.
    Serve("msg 161 44 40 " + Bits(4.0f / 480));
    Tick();
    EXPECT_EQ(Stat(health).arrows, 2);
    // Dead: number 0 with the numbers style.
    Serve("words 239 40 16");
    Tick();
    EXPECT_EQ(Current(health), 0u);
    EXPECT_TRUE(Flags(ViewChild(GM_VIEW_CHILD_STAT_HEALTH)) & AGENT_STATUS_FLAG_DEAD);
}

TEST(GmAgentStatusNameTest, ColourByStatus) {
    struct Case {
        uint32_t flags;
        bool marks;
        uint32_t color;
    };
    const Case cases[] = {
        {0, true, 0xFFFFFFFF},
        {AGENT_STATUS_FLAG_DISABLED | AGENT_STATUS_FLAG_DEAD, true, 0xFF808080},
        {AGENT_STATUS_FLAG_DEAD | AGENT_STATUS_FLAG_OUT_OF_VIEW, true, 0xFFA0A0A0},
        {AGENT_STATUS_FLAG_OUT_OF_VIEW | AGENT_STATUS_FLAG_TARGET, true, 0xFFC0C0C0},
        {AGENT_STATUS_FLAG_TARGET, true, 0xFFFFEB46},
        {AGENT_STATUS_FLAG_TARGET, false, 0xFFFFFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmAgentStatusNameColor(c.flags, c.marks), c.color) << c.flags;
}

TEST_F(GmBarsTest, DisabledWidgetShowsEmptyBarsAndAGreyName) {
    Enter();
    const FrameId status = Make(GmAgentStatus::FrameProc, nullptr, AGENT_STATUS_STYLE_SHOW_HEALTH, {0, 0}, {200, 22});
    FrameSendMsg(status, AGENT_STATUS_MSG_SET_AGENT, GmAgentStatusWord(kAgent), nullptr);
    Serve("msg 158 42 40 480;msg 161 34 40 " + Bits(0.75f));
    Tick();
    const FrameId bar = FrameGetChild(status, AGENT_STATUS_CHILD_HEALTH);
    EXPECT_EQ(Current(bar), 1536u);
    FrameSendMsg(status, AGENT_STATUS_MSG_ENABLE, nullptr, nullptr);
    Tick();
    EXPECT_EQ(Current(bar), 0u);
    EXPECT_EQ(Stat(bar).skin, 2u);
    EXPECT_TRUE(Flags(status) & AGENT_STATUS_FLAG_DISABLED);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(status, AGENT_STATUS_CHILD_DOTS)));
    EXPECT_EQ(GmAgentStatusNameColor(Flags(status), false), 0xFF808080u);
    FrameSendMsg(status, AGENT_STATUS_MSG_ENABLE, GmAgentStatusWord(1), nullptr);
    Tick();
    EXPECT_EQ(Current(bar), 1536u);
}

TEST_F(GmBarsTest, ClickOnAStatusWidgetAsksToSelectItsAgent) {
    Enter(MISSION_MAP_OUTPOST);
    struct Select {
        uint32_t flags, id;
    };
    static std::vector<std::string> seen;
    seen.clear();
    const FrameId probe = Make(
        [](const FrameMsgHdr* hdr, void* data, void* result) -> uintptr_t {
            if (hdr->msgId == FRAME_MSG_CREATE)
                FrameRegisterBroadcast(hdr->frameId, UI_MSG_GAME_SELECT_AGENT);
            if (hdr->msgId == UI_MSG_GAME_SELECT_AGENT) {
                const auto* s = static_cast<const Select*>(data);
                seen.push_back(std::to_string(s->flags) + " " + std::to_string(s->id));
            }
            return FrameCallBaseProc(hdr, data, result);
        },
        nullptr, 0, {600, 0}, {1, 1});
    (void)probe;
    const FrameId status =
        Make(GmAgentStatus::FrameProc, nullptr, AGENT_STATUS_STYLE_SHOW_HEALTH, {100, 100}, {200, 22});
    FrameSendMsg(status, AGENT_STATUS_MSG_SET_AGENT, GmAgentStatusWord(kAgent), nullptr);
    FrameShow(View(), 0);  // the view lies over the whole screen
    Tick();
    m_notices.clear();
    Click(150, 110);
    EXPECT_EQ(seen, (std::vector<std::string>{"6 40"}));
    // In an outpost the parent hears of it.
    EXPECT_EQ(Notices(status), (std::vector<CtlNotice>{{status, AGENT_STATUS_NOTIFY_SELECTED, 1, 0}}));
}

TEST_F(GmBarsTest, WithoutAManualTargetTheTargetFrameShowsNothing) {
    Enter();
    const FrameId target = ViewChild(GM_VIEW_CHILD_TARGET);
    ASSERT_NE(target, 0u);
    EXPECT_TRUE(FrameHasClass(target, GmAgentSelectionProc));
    for (int32_t code : {AGENT_SELECTION_CHILD_STATUS, AGENT_SELECTION_CHILD_GLOW, AGENT_SELECTION_CHILD_CLEAR})
        EXPECT_FALSE(FrameIsShown(FrameGetChild(target, code))) << code;
    AvUiTargetChanged changed{};
    FrameBroadcast(UI_MSG_TARGET_CHANGED, &changed, nullptr);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(target, AGENT_SELECTION_CHILD_STATUS)));
    // The glow: none off a game map or for an agent without a view.
    EXPECT_EQ(GmAgentSelectionGlowColor(kAgent), 0u);
    Coord2f size{};
    FrameMeasure(&size, target, Coord2f{300, 200});
    EXPECT_EQ(size.x, 300.0f);
    EXPECT_EQ(size.y, 60.0f + 3.0f);  // a fifth of the width, and the insets
}

// A character clicked in the world becomes the manual target: the target frame shows it with
// the name the server gave its player and its professions with the level; the frame's clear
// button drops it again. Agent views stand here; only the pick under the pointer is the test's
// (it needs the models on screen).
TEST_F(GmBarsTest, AClickedCharacterIsTheTargetWithItsNameAndLevelUntilCleared) {
    static const GmViewWorldOps kPickOther = {
        .agentValid = [](uint32_t agent) { return AvValidate(agent) != 0; },
        .agentType = AvGetType,
        .charAllegiance = AvCharGetAllegiance,
        .charStatus = AvCharGetStatus,
        .gadgetFlags = AvGadgetGetInteractionFlags,
        .pick = [](uint32_t, const float*) { return 41u; },
        .autoTargetActive = AvSelectIsAutoHeld,
        .autoTarget = AvSelectGetAutoTarget,
        .setTarget = AvSelectSetTarget,
    };
    struct WorldOpsBack {
        ~WorldOpsBack() { GmViewWorldSetOps(nullptr); }
    } back;
    GmViewWorldSetOps(&kPickOther);
    LoadForms();
    StartAgentViews();
    EnterGame(kMap, MISSION_MAP_GAME, 0, 0,
              OwnCharacter(kAgent) + ";" + PlayerCharacter(41, 79, u"Rin") + ";msg 165 41 3 2;msg 158 36 41 20");
    Tick();
    const FrameId target = ViewChild(GM_VIEW_CHILD_TARGET);
    const FrameId status = FrameGetChild(target, AGENT_SELECTION_CHILD_STATUS);
    ASSERT_NE(status, 0u);
    EXPECT_FALSE(FrameIsShown(status));

    const Coord2f screen = FrameGetScreenSize();
    Click(0.5f * screen.x, 0.4f * screen.y);
    Tick();
    EXPECT_EQ(AvSelectGetManualTarget(), 41u);
    ASSERT_TRUE(FrameIsShown(status));
    const FrameId label = FrameGetChild(status, AGENT_STATUS_CHILD_NAME);
    EXPECT_EQ(Coded(FrameGetChild(label, AGENT_NAME_LABEL_CHILD_NAME)), CodedText(CharCliPlayerGetName(79)));
    EXPECT_NE(Coded(FrameGetChild(label, AGENT_NAME_LABEL_CHILD_NAME)).find("Rin"), std::string::npos);
    EXPECT_EQ(Coded(FrameGetChild(label, AGENT_NAME_LABEL_CHILD_PROFESSIONS)),
              "[826|[" + Abbrev(3) + "]|[" + Abbrev(2) + "]|20]");

    // A level change follows; the clear button ends the target and hides the frame.
    Serve("msg 158 36 41 21");
    EXPECT_NE(Coded(FrameGetChild(label, AGENT_NAME_LABEL_CHILD_PROFESSIONS)).find("21"), std::string::npos);
    FrameSendMsg(FrameGetChild(target, AGENT_SELECTION_CHILD_CLEAR), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(AvSelectGetTarget(), 0u);
    EXPECT_FALSE(FrameIsShown(status));
}

TEST_F(GmBarsTest, HeldBundleFadesOnceAndOnlyForTheOwnCharacter) {
    Enter();
    const FrameId window = ViewChild(GM_VIEW_CHILD_BUNDLE);
    ASSERT_NE(window, 0u);
    const FrameId button = FrameGetChild(window, BUNDLE_CHILD_BUTTON);
    EXPECT_FALSE(FrameIsEnabled(button));
    EXPECT_EQ(FrameGetOpacity(button), 0.0f);
    CharUiBundle other{41, 900};
    FrameBroadcast(UI_MSG_BUNDLE_EQUIPPED, &other, nullptr);  // someone else's bundle
    EXPECT_FALSE(FrameIsEnabled(button));
    CharUiBundle own{kAgent, 900};
    FrameBroadcast(UI_MSG_BUNDLE_EQUIPPED, &own, nullptr);
    EXPECT_TRUE(FrameIsEnabled(button));
    for (int i = 0; i < 12; ++i)
        Tick();
    EXPECT_EQ(FrameGetOpacity(button), 1.0f);
    CharUiBundle second{kAgent, 901};
    FrameBroadcast(UI_MSG_BUNDLE_EQUIPPED, &second, nullptr);
    Tick();
    EXPECT_EQ(FrameGetOpacity(button), 1.0f);  // no second fade
    // A click drops it (character message 46).
    Sent();
    FrameNotifyParent(FrameGetChild(button, 0), 7, nullptr, nullptr);
    const uint32_t dropped = kAgent;
    FrameBroadcast(UI_MSG_BUNDLE_DROPPED, const_cast<uint32_t*>(&dropped), nullptr);
    EXPECT_FALSE(FrameIsEnabled(button));
    for (int i = 0; i < 12; ++i)
        Tick();
    EXPECT_EQ(FrameGetOpacity(button), 0.0f);
}

TEST_F(GmBarsTest, ComboIconFollowsTheShownAgentAndIgnoresAStateOutOfRange) {
    Enter();
    const FrameId row = Make(GmAgentStatusDotProc, nullptr, 0, {0, 0}, {100, 16});
    const FrameId combo = FrameGetChild(row, AGENT_STATUS_DOT_CHILD_COMBO);
    FrameSendMsg(row, AGENT_STATUS_DOT_MSG_SET_AGENT, GmAgentStatusWord(kAgent), nullptr);
    EXPECT_FALSE(FrameIsShown(combo));
    GmAgentStatusDotCombo state{kAgent, 2};
    FrameSendMsg(row, AGENT_STATUS_DOT_MSG_COMBO_STATE, &state, nullptr);
    EXPECT_TRUE(FrameIsShown(combo));
    Coord2f size{};
    FrameMeasure(&size, row, Coord2f{100, 16});
    EXPECT_EQ(size.x, 16.0f);  // one icon shown
    // A state past the table (from the server) hides the icon and is logged.
    CLogCapture log;
    state.state = CHAR_COMBO_STATES;
    FrameSendMsg(row, AGENT_STATUS_DOT_MSG_COMBO_STATE, &state, nullptr);
    EXPECT_FALSE(FrameIsShown(combo));
    EXPECT_EQ(log.Take(2).size(), 1u);
    // Another agent's state hides it too.
    state = {kAgent, 1};
    FrameSendMsg(row, AGENT_STATUS_DOT_MSG_COMBO_STATE, &state, nullptr);
    state = {41, 3};
    FrameSendMsg(row, AGENT_STATUS_DOT_MSG_COMBO_STATE, &state, nullptr);
    EXPECT_FALSE(FrameIsShown(combo));
}

TEST(GmLevelProgressTest, BandFillsAndSizes) {
    struct Fill {
        uint32_t experience, start, term, value, maximum;
    };
    const Fill fills[] = {
        {2000, 2000, 4600, 0, 2600},     // the band's start: empty
        {4600, 2000, 4600, 2600, 2600},  // its end: full
        {3000, 2000, 4600, 1000, 2600},
        {100, 2000, 4600, 1, 1},         // outside: full
    };
    for (const Fill& f : fills) {
        uint32_t value = 0, maximum = 0;
        GmLevelProgressFill(f.experience, f.start, f.term, &value, &maximum);
        EXPECT_EQ(value, f.value) << f.experience;
        EXPECT_EQ(maximum, f.maximum) << f.experience;
    }
    struct Size {
        float w, h, bw, bh;
    };
    const Size sizes[] = {{1000, 20, 1000, 20}, {1000, 100, 1000, 80}, {30, 30, 30, 4}, {20, 500, 20, 500}};
    for (const Size& s : sizes) {
        const Coord2f size = GmLevelProgressMeasure(s.w, s.h);
        EXPECT_EQ(size.x, s.bw) << s.w << " x " << s.h;
        EXPECT_EQ(size.y, s.bh) << s.w << " x " << s.h;
    }
    // A bar at the top right opens its tip below, right-aligned; at the bottom left above it,
    // left-aligned.
    const GmLevelProgressTipPlace topRight = GmLevelProgressPlaceTip({300, 20}, {120, 40}, false, false, true);
    EXPECT_EQ(topRight.x, 0.0f);  // as wide as the bar: its right edge meets the bar's
    EXPECT_EQ(topRight.width, 300.0f);
    EXPECT_EQ(topRight.y, -41.0f);
    const GmLevelProgressTipPlace narrow = GmLevelProgressPlaceTip({100, 20}, {120, 40}, false, false, true);
    EXPECT_EQ(narrow.x, -20.0f);
    const GmLevelProgressTipPlace bottomLeft = GmLevelProgressPlaceTip({100, 20}, {120, 40}, false, true, false);
    EXPECT_EQ(bottomLeft.x, 0.0f);
    EXPECT_EQ(bottomLeft.y, 21.0f);
    EXPECT_EQ(GmLevelProgressPlaceTip({20, 300}, {120, 40}, true, true, false).x, -50.0f);
}

TEST_F(GmBarsTest, ExperienceAndLevelMoveTheLevelBar) {
    // 3000 experience lies in the band 2000..4600; level 2.
    EnterGame(kMap, MISSION_MAP_GAME, 0, 0, kOwnCharacter + ";words 232 3000 0 0 0 0 0 0 0 0 2");
    Tick();
    const FrameId bar = FrameGetChild(ViewChild(GM_VIEW_CHILD_LEVEL_PROGRESS), LEVEL_PROGRESS_CHILD_BAR);
    ASSERT_NE(bar, 0u);
    EXPECT_EQ(Stat(bar).skin, 4u);
    EXPECT_EQ(Maximum(bar), 2600u);
    EXPECT_EQ(Current(bar), 1000u);
    EXPECT_EQ(FrameGetChild(ViewChild(GM_VIEW_CHILD_LEVEL_PROGRESS), LEVEL_PROGRESS_CHILD_TIP), 0u);
    Serve("msg 237 0 600");
    Tick();
    EXPECT_EQ(Current(bar), 1600u);
    Serve("msg 237 9 1");  // a level-up leaves points to spend
    Tick();
    EXPECT_EQ(g_gameWorld.flags[PREF_FLAG_ATTRIBUTE_POINTS_TIP], 1u);
    // The reminder follows the preference's broadcast.
    UiMsgPrefChanged set{PREF_FLAG_ATTRIBUTE_POINTS_TIP, 1};
    FrameBroadcast(UI_MSG_PREF_FLAG_CHANGED, &set, nullptr);
    EXPECT_NE(FrameGetChild(ViewChild(GM_VIEW_CHILD_LEVEL_PROGRESS), LEVEL_PROGRESS_CHILD_TIP), 0u);
    // Spending the last point clears it.
    CharUiAttribPoints none{kAgent, 0};
    FrameBroadcast(UI_MSG_ATTRIB_POINTS, &none, nullptr);
    EXPECT_EQ(g_gameWorld.flags[PREF_FLAG_ATTRIBUTE_POINTS_TIP], 0u);
    UiMsgPrefChanged clear{PREF_FLAG_ATTRIBUTE_POINTS_TIP, 0};
    FrameBroadcast(UI_MSG_PREF_FLAG_CHANGED, &clear, nullptr);
    EXPECT_EQ(FrameGetChild(ViewChild(GM_VIEW_CHILD_LEVEL_PROGRESS), LEVEL_PROGRESS_CHILD_TIP), 0u);
}

TEST_F(GmBarsTest, MissionMetersFadeInStackAndComeBackBeforeTheyGo) {
    Enter();
    const FrameId host = ViewChild(GM_VIEW_CHILD_MISSION_PROGRESS);
    ASSERT_NE(host, 0u);
    CLogCapture log;
    Serve(Progress(3, 0.5f, 2));
    const FrameId panel = FrameGetChild(host, 3);
    ASSERT_NE(panel, 0u);
    const FrameId meter = FrameGetChild(FrameGetChild(panel, MISSION_PROGRESS_PANEL_CHILD_METER),
                                        MISSION_PROGRESS_METER_CHILD_BAR);
    EXPECT_EQ(Current(meter), 1024u);
    // The record came without a label text: an empty label, logged.
    const std::vector<std::string> errors = log.Take(2);
    EXPECT_NE(std::find(errors.begin(), errors.end(), "Mission progress: record 3 without a label text"), errors.end());
    for (int i = 0; i < 15; ++i)
        Tick();
    EXPECT_EQ(FrameGetOpacity(panel), 1.0f);
    // Removed and added again before the fade-out ends: the same panel fades back.
    Serve("msg 416 3");
    Tick(100);
    EXPECT_LT(FrameGetOpacity(panel), 1.0f);
    Serve(Progress(3, 0.25f));
    EXPECT_EQ(FrameGetChild(host, 3), panel);
    for (int i = 0; i < 40; ++i)
        Tick();
    ASSERT_TRUE(FrameIsValid(panel));
    EXPECT_EQ(FrameGetOpacity(panel), 1.0f);
    // Gone for good after a full fade-out.
    Serve("msg 416 3");
    for (int i = 0; i < 40; ++i)
        Tick();
    EXPECT_EQ(FrameGetChild(host, 3), 0u);
    EXPECT_EQ(GmMissionProgressFillValue(-0.5f), 0u);
    EXPECT_EQ(GmMissionProgressFillValue(1.0f), 2048u);
}

// On map 467 a mission meter eases towards each new value (a critically damped spring with a
// half-second smoothing time: about 59 % of the way after half a second) and never passes it;
// on any other map it shows the value at once.
TEST_F(GmBarsTest, OnlyOnMap467AMissionMeterEasesTowardsItsValueWithoutPassingIt) {
    for (const uint32_t map : {uint32_t{kMap}, MISSION_PROGRESS_SMOOTH_MAP}) {
        SCOPED_TRACE(map);
        SetMap(map, 2);
        EnterGame(map, MISSION_MAP_GAME, 0, 0, kOwnCharacter);
        Tick();
        // A record of its own on each map (the mission client keeps the first one's).
        const uint32_t record = map == MISSION_PROGRESS_SMOOTH_MAP ? 4 : 3;
        Serve(Progress(record, 1.0f));
        const FrameId panel = FrameGetChild(ViewChild(GM_VIEW_CHILD_MISSION_PROGRESS), int32_t(record));
        ASSERT_NE(panel, 0u);
        const FrameId meter = FrameGetChild(FrameGetChild(panel, MISSION_PROGRESS_PANEL_CHILD_METER),
                                            MISSION_PROGRESS_METER_CHILD_BAR);
        if (map != MISSION_PROGRESS_SMOOTH_MAP) {
            EXPECT_EQ(Current(meter), 2048u);
        } else {
            EXPECT_EQ(Current(meter), 0u);
            uint32_t last = 0;
            for (int i = 1; i <= 200; ++i) {
                Tick(20);
                EXPECT_GE(Current(meter), last) << i;
                EXPECT_LE(Current(meter), 2048u) << i;
                last = Current(meter);
                if (i == 25) {  // half a second
                    EXPECT_GT(last, 1100u);
                    EXPECT_LT(last, 1350u);
                }
            }
            EXPECT_GE(last, 2047u);
        }
        LeaveGame();
    }
}

// In an outpost a widget showing another member of the own party has the party icon, shown
// while the party's flag for that member is set and following the server's changes of it;
// the own character and a player outside the party have none.
TEST_F(GmBarsTest, ThePartyIconFollowsTheMembersFlagOnlyForOtherMembersInAnOutpost) {
    EnterGame(kMap, MISSION_MAP_OUTPOST, 0, 0,
              kOwnCharacter + ";words 465 5;words 458 5 77 1;words 458 5 78 1;words 466 5;words 433 5 1");
    Tick();
    struct Case {
        uint32_t player;
        bool icon;
    };
    for (const Case& c : {Case{78, true}, Case{77, false}, Case{79, false}}) {
        const FrameId status = Make(GmAgentStatus::FrameProc, nullptr, AGENT_STATUS_STYLE_SHOW_HEALTH, {100, 100},
                                    {200, 22});
        FrameSendMsg(status, AGENT_STATUS_MSG_SET_PLAYER, GmAgentStatusWord(c.player), nullptr);
        const FrameId icon = FrameGetChild(status, AGENT_STATUS_CHILD_PARTY_ICON);
        EXPECT_EQ(icon != 0, c.icon) << c.player;
        if (icon) {
            Serve("words 464 5 78 1");
            EXPECT_TRUE(FrameIsShown(icon));
            Serve("words 464 5 78 0");
            EXPECT_FALSE(FrameIsShown(icon));
            Serve("words 464 5 77 1");  // another member's flag leaves it as it is
            EXPECT_FALSE(FrameIsShown(icon));
        }
        FrameDestroy(status);
    }
}

}  // namespace GmAgentStatusTest_cpp

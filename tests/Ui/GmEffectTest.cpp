// The effect monitor: sort groups, blinking, the corner-relative layout, morale, the tooltip
// preference and the appear floater, on the game view's monitors fed by the character
// client's buff table.
#include "GmHudTest.h"
#include "Ui/Game/Help/HelpGuide.h"

#include <cmath>
#include <string>
#include <vector>

#include "Base/Rtl/Time.h"
#include "Char/Cli/ChCliBuff.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "AgentView/AvChar.h"
#include "AgentView/AvSelect.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/GmDmgMonitor.h"
#include "Ui/Game/GmEffect.h"
#include "Ui/Game/GmEffectFloater.h"
#include "Ui/Game/GmSkHelpers.h"
#include "Ui/Game/GmUpkeepInfo.h"
#include "Ui/Game/GmView.h"
#include "Const/ConstApi.h"
#include "Engine/Text/TextApi.h"
#include "UiTest.h"

namespace GmEffectTest_cpp {

namespace {

constexpr uint32_t kAgent = GM_HUD_TEST_OWN;
constexpr uint32_t kType8 = 3428, kType4 = 3429, kOther = 3375;  // 3375 has no skill type

// The rows of a damage monitor, in list order.
std::vector<FrameId> DamageRowsOf(FrameId monitor) {
    std::vector<FrameId> items;
    const FrameId list = GmDmgMonitorList(monitor);
    for (FrameId c = FrameGetRelative(list, FRAME_RELATION_CHILD_FIRST, 0); c;
         c = FrameGetRelative(list, FRAME_RELATION_CHILD_NEXT, c))
        items.push_back(c);
    return items;
}

class GmEffectTest : public GmHudTest {
protected:
    FrameId Effects() const { return ViewChild(GM_VIEW_CHILD_EFFECTS); }
    FrameId Upkeeps() const { return ViewChild(GM_VIEW_CHILD_SKILL_UPKEEP); }
    FrameId DamageMonitor() const { return ViewChild(GM_VIEW_CHILD_DAMAGE_MONITOR); }
    std::vector<FrameId> DamageRows() const { return DamageRowsOf(DamageMonitor()); }
    // Ticks, with the render tick's prepare message to the damage rows (it ages them).
    void Age(float seconds) {
        for (int i = 0; i < static_cast<int>(std::lround(seconds * 20)); ++i) {
            Tick(50);
            float elapsed = 0.05f;
            for (FrameId row : DamageRows())
                FrMsgSend(FrameFromId(row), FRAME_MSG_PREPARE, &elapsed, nullptr);
        }
    }
    static void Hit(uint32_t skill) {
        AvUiCharLoss loss{-10, skill};
        FrameBroadcast(UI_MSG_AV_CHAR_LOSS, &loss, nullptr);
    }
    static uint32_t RowSkill(FrameId item) {
        GmDmgRecord record{};
        FrameSendMsg(item, GMDMGMONITOR_ITEM_MSG_GET_DATA, nullptr, &record);
        return record.skillId;
    }
    static std::string Line(FrameId frame, int32_t code) {
        TArray<char16_t> coded;
        FrameSendMsg(FrameGetChild(frame, code), CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        return UiTestCoded(coded.Ptr());
    }
    static GmEffectIconState State(FrameId icon) {
        GmEffectIconState s{};
        GmEffectGetIconState(icon, &s);
        return s;
    }
    // The picture a counter, morale or mission icon shows: its image list's index.
    static uint32_t Picture(FrameId icon) {
        uintptr_t index = 0;
        FrameSendMsg(FrameGetChild(icon, 1), CTL_IMAGELIST_MSG_GET_INDEX, nullptr, &index);
        return static_cast<uint32_t>(index);
    }
    // A literal text as the text control shows it.
    static std::string Shown(FrameId frame, int32_t code) {
        TArray<char16_t> text;
        CtlTextGetDecodedText(FrameGetChild(frame, code), &text);
        std::string out;
        for (uint32_t i = 0; i < text.Count() && text[i]; ++i)
            out += static_cast<char>(text[i]);
        return out;
    }
    static uintptr_t Bar(FrameId bar, uint32_t msgId) {
        uintptr_t value = 0;
        FrameSendMsg(bar, msgId, nullptr, &value);
        return value;
    }
    static std::string Number(uint32_t n) {
        return UiTestCoded(TextEncode(4, TEXT_PARAM_NUM1, n, TEXT_PARAM_END));
    }
};

}  // namespace

TEST(GmEffectRulesTest, SortGroupsBlinkStartsAndMoraleTexts) {
    struct Group {
        int32_t code;
        uint32_t type, group;
    };
    const Group groups[] = {
        {CTL_EFFECT_MISSION, 0, 0},      {CTL_EFFECT_MORALE, 0, 1},       {CTL_EFFECT_COUNTER, 0, 2},
        {CTL_EFFECT_UPKEEP_FIRST + 9, 0, 3}, {4 + 10, 8, 4},             {4 + 10, 4, 5},
        {4 + 10, 6, 12},                 {4 + 10, 1, 13},                 {4 + 10, 29, 13},
        {4 + 10, 0, GM_EFFECT_GROUP_UNASSIGNED}, {4 + 10, 30, GM_EFFECT_GROUP_UNASSIGNED},
    };
    for (const Group& g : groups)
        EXPECT_EQ(GmEffectSortGroup(g.code, g.type), g.group) << g.code << " type " << g.type;

    struct Blink {
        float seconds, start;
    };
    for (const Blink& b : {Blink{30, 26}, Blink{5, 3}, Blink{12, 9.6f}, Blink{1, 0}})
        EXPECT_FLOAT_EQ(GmEffectBlinkStart(b.seconds), b.start) << b.seconds;
    // Blinking quickens towards the end, within its bounds.
    EXPECT_FLOAT_EQ(GmEffectBlinkNext(26, 30), 26.333f);
    EXPECT_FLOAT_EQ(GmEffectBlinkNext(29.9f, 30), 29.9625f);

    char16_t text[16];
    GmEffectMoraleText(110, text, 16);
    EXPECT_EQ(std::u16string(text), u"+10%");
    EXPECT_EQ(GmEffectMoraleImage(110), 0u);
    GmEffectMoraleText(85, text, 16);
    EXPECT_EQ(std::u16string(text), u"-15%");
    EXPECT_EQ(GmEffectMoraleImage(85), 1u);
}

TEST(GmEffectRulesTest, IconsStartAtTheNearestCornerAndWrapOnlyWhenLinesFit) {
    struct Case {
        const char* name;
        float w, h;
        uint32_t flags;
        std::vector<Coord2f> at;
    };
    const Case cases[] = {
        // Top right: from the top-right corner leftwards, wrapping downwards.
        {"top right", 156, 104, GM_EFFECT_LAYOUT_RIGHT | GM_EFFECT_LAYOUT_TOP,
         {{104, 0}, {52, 0}, {0, 0}, {104, 52}}},
        // Bottom left: from the bottom-left corner rightwards, wrapping upwards.
        {"bottom left", 156, 104, 0, {{0, 52}, {52, 52}, {104, 52}, {0, 0}}},
        // One line high: never wraps, the icons run past the edge.
        {"52 high", 104, 52, GM_EFFECT_LAYOUT_TOP, {{0, 0}, {52, 0}, {104, 0}, {156, 0}}},
        // Higher than wide: fills downwards along a column, then the next column leftwards.
        {"vertical right top", 104, 104.5f, GM_EFFECT_LAYOUT_RIGHT | GM_EFFECT_LAYOUT_TOP | GM_EFFECT_LAYOUT_VERTICAL,
         {{52, 0}, {52, 52}, {0, 0}, {0, 52}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Coord2f> at(c.at.size());
        float icon = 0;
        GmEffectLayoutIcons(c.w, c.h, 52, c.flags, static_cast<uint32_t>(at.size()), at.data(), &icon);
        EXPECT_EQ(icon, 52);
        for (size_t i = 0; i < at.size(); ++i) {
            EXPECT_EQ(at[i].x, c.at[i].x) << i;
            EXPECT_EQ(at[i].y, c.at[i].y) << i;
        }
    }
    // Measure: a wide offer stacks lines of `rows`, a single-column one stays one line.
    Coord2f size = GmEffectMeasureIcons(520, 104, 52, 5);
    EXPECT_EQ(size.x, 3 * 52);
    EXPECT_EQ(size.y, 2 * 52);
    size = GmEffectMeasureIcons(60, 52, 52, 5);
    EXPECT_EQ(size.x, 52);
    EXPECT_EQ(size.y, 52);
}

TEST(GmEffectRulesTest, FloaterTracksEaseAndHoldTheirEnds) {
    const GmEffectFloaterKey opacity[] = {{0, 0, {0, 0}}, {0.2f, GM_EFFECT_FLOATER_EASE_OUT, {1, 0}}};
    const GmEffectFloaterKey scale[] = {
        {0, 0, {0.25f, 0}}, {0.2f, GM_EFFECT_FLOATER_EASE_OUT, {4, 0}}, {0.3f, GM_EFFECT_FLOATER_EASE_IN, {1, 0}}};
    const GmEffectFloaterKey steps[] = {{0, 0, {1, 0}}, {1, GM_EFFECT_FLOATER_LINEAR, {3, 0}}, {1, 9, {7, 0}}};
    const float e = std::cbrt(0.5f);
    struct Case {
        const GmEffectFloaterKey* keys;
        uint32_t count;
        float time, value;
    };
    const Case cases[] = {
        {opacity, 2, 0.1f, e},          {opacity, 2, -1, 0},          {opacity, 2, 5, 1},
        {scale, 3, 0.1f, 0.25f + 3.75f * e}, {scale, 3, 0.35f, 4 - 3 * 0.125f}, {scale, 3, 0.5f, 1},
        {steps, 3, 0.5f, 2},            {steps, 3, 1.5f, 3},  // an unknown type holds the previous value
    };
    for (const Case& c : cases)
        EXPECT_NEAR(GmEffectFloaterEval(c.keys, c.count, c.time, 0), c.value, 1e-5f) << c.time;
}

TEST_F(GmEffectTest, EffectsSortByGroupAndKeepTheirAnimationWhenNothingMoves) {
    ASSERT_TRUE(Effects());
    BuffTargetAdd(kAgent, 0, kType4, 0, 11);
    BuffTargetAdd(kAgent, 0, kType8, 0, 12);
    BuffTargetAdd(kAgent, 0, kOther, 0, 13);  // skill type 0: sorted last, logged
    EXPECT_EQ(Codes(Effects()), (std::vector<int32_t>{4 + kType8, 4 + kType4, 4 + kOther}));
    const FrameId type4 = FrameGetChild(Effects(), 4 + kType4);
    EXPECT_EQ(State(type4).group, 5u);
    EXPECT_EQ(State(FrameGetChild(Effects(), 4 + kOther)).group, GM_EFFECT_GROUP_UNASSIGNED);
    EXPECT_EQ(State(type4).activations, 1u);
    EXPECT_EQ(GmCtlSkImageGetInfo(FrameGetChild(type4, 0)).skillId, kType4);  // the icon shows its skill

    // A second buff of the same skill: one icon, two instances, no replayed animation.
    BuffTargetAdd(kAgent, 0, kType4, 0, 14);
    EXPECT_EQ(State(type4).instances, 2u);
    EXPECT_EQ(State(type4).activations, 1u);
    EXPECT_EQ(Codes(Effects()).size(), 3u);

    // The appear floater stands for 0.5 s, then the real image shows.
    EXPECT_FALSE(FrameIsShown(FrameGetChild(type4, 0)));
    Run(0.6f);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(type4, 0)));
    EXPECT_FALSE(FrameGetChild(type4, 1));

    // Removal: the last instance goes with the icon.
    BuffTargetRemove(kAgent, 11);
    EXPECT_TRUE(FrameGetChild(Effects(), 4 + kType4));
    BuffTargetRemove(kAgent, 14);
    EXPECT_FALSE(FrameGetChild(Effects(), 4 + kType4));

    // Upkeeps go to the upkeep monitor only, ahead of skill effects in sort order.
    BuffSourceAdd(99, kAgent, kType8, 0, 21);
    EXPECT_EQ(Codes(Upkeeps()), (std::vector<int32_t>{CTL_EFFECT_UPKEEP_FIRST + 21}));
    EXPECT_EQ(State(FrameGetChild(Upkeeps(), CTL_EFFECT_UPKEEP_FIRST + 21)).group, 3u);
    EXPECT_EQ(GmCtlSkImageGetInfo(FrameGetChild(FrameGetChild(Upkeeps(), CTL_EFFECT_UPKEEP_FIRST + 21), 1)).skillId,
              kType8);
    BuffSourceRemove(kAgent, 21);
    EXPECT_TRUE(Codes(Upkeeps()).empty());
}

TEST_F(GmEffectTest, TimedEffectsBlinkBeforeTheirEndAndDimAfterIt) {
    // The buff's start and the icon's reading of it on one still clock: the time left is the
    // whole duration however slowly the test runs.
    TimeSetRealTime(133170048000000000ull, 1000);
    TimeUseContextClock();
    struct SystemClockBack {
        ~SystemClockBack() { TimeUseSystemClock(); }
    } back;
    struct Case {
        float seconds, blink;
    };
    for (const Case& c : {Case{30, 26}, Case{5, 3}}) {
        SCOPED_TRACE(c.seconds);
        BuffTargetAddTimed(kAgent, kType8, 0, 31, c.seconds);
        const FrameId icon = FrameGetChild(Effects(), 4 + kType8);
        ASSERT_TRUE(icon);
        EXPECT_FLOAT_EQ(State(icon).blink, c.blink);
        Run(c.blink - 0.1f);
        EXPECT_EQ(State(icon).opacity, 1.0f);
        Run(0.2f);
        EXPECT_EQ(State(icon).opacity, 0.25f);  // the first blink
        Run(c.seconds - c.blink);
        EXPECT_EQ(State(icon).opacity, 0.25f);  // dimmed until the buff goes
        Run(1);
        EXPECT_EQ(State(icon).opacity, 0.25f);
        BuffTargetRemove(kAgent, 31);
        EXPECT_FALSE(FrameGetChild(Effects(), 4 + kType8));
    }
}

// The server's morale (message 155) shows the raised picture with "+10%", the lowered one
// with "-15%", and at 100 takes the icon away; another agent's morale shows nothing here.
TEST_F(GmEffectTest, MoraleIconShowsItsPictureAndTheDifferenceAndLeavesAtOneHundred) {
    struct Case {
        uint32_t morale;
        uint32_t picture;
        std::string text;
    };
    for (const Case& c : {Case{110, 0, "+10%"}, Case{85, 1, "-15%"}}) {
        SCOPED_TRACE(c.morale);
        Serve("msg 155 40 " + std::to_string(c.morale));
        const FrameId icon = FrameGetChild(Effects(), CTL_EFFECT_MORALE);
        ASSERT_TRUE(icon);
        EXPECT_EQ(State(icon).group, 1u);
        EXPECT_EQ(Picture(icon), c.picture);
        EXPECT_EQ(Shown(icon, 2), c.text);
    }
    Serve("msg 155 40 100");
    EXPECT_FALSE(FrameGetChild(Effects(), CTL_EFFECT_MORALE));
    Serve("msg 155 99 120");  // another agent's morale
    EXPECT_FALSE(FrameGetChild(Effects(), CTL_EFFECT_MORALE));
}

// The server's counter of an agent (message 146) shows the counter icon with its number,
// sorted after the morale icon and before skill effects; a new value renews the number, 0
// takes the icon away, and another agent's counter shows nothing here.
TEST_F(GmEffectTest, TheServersCounterShowsItsIconWithTheNumberAndLeavesAtZero) {
    BuffTargetAdd(kAgent, 0, kType8, 0, 11);
    Serve("msg 155 40 110;msg 146 40 3");
    EXPECT_EQ(Codes(Effects()), (std::vector<int32_t>{CTL_EFFECT_MORALE, CTL_EFFECT_COUNTER, 4 + kType8}));
    const FrameId icon = FrameGetChild(Effects(), CTL_EFFECT_COUNTER);
    ASSERT_TRUE(icon);
    EXPECT_EQ(State(icon).group, 2u);
    EXPECT_EQ(Picture(icon), 0u);
    EXPECT_EQ(Line(icon, 2), Number(3));
    EXPECT_TRUE(FrameHasTip(icon));
    Serve("msg 146 40 12");
    EXPECT_EQ(FrameGetChild(Effects(), CTL_EFFECT_COUNTER), icon);
    EXPECT_EQ(Line(icon, 2), Number(12));
    Serve("msg 146 40 0");
    EXPECT_FALSE(FrameGetChild(Effects(), CTL_EFFECT_COUNTER));
    Serve("msg 146 99 5");
    EXPECT_FALSE(FrameGetChild(Effects(), CTL_EFFECT_COUNTER));
    EXPECT_TRUE(Codes(Upkeeps()).empty());
}

// The mission's state by the map's kind and region word and the character's progress sets
// (message 148: the map's bit in the third and fourth sets).
TEST_F(GmEffectTest, TheMissionStatusFollowsTheMapsKindAndTheCharactersProgress) {
    struct Case {
        uint32_t kind, region, bits;  // bits: 1 third set, 2 fourth set
        bool canBeCompleted, usesMedals, isComplete;
    } cases[] = {
        {2, 0, 3, false, false, false},  // not a mission map
        {5, 0, 0, true, false, false},   {5, 0, 3, true, false, true},  {5, 0, 2, true, false, false},
        {6, 2, 1, true, true, false},    {6, 4, 3, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.region << " " << c.bits);
        SetMap(GM_HUD_TEST_MAP, c.kind, 0, c.region);
        Serve("msg 148 " + std::to_string(GM_HUD_TEST_MAP) + " " + std::to_string(4 | c.bits));
        bool canBeCompleted = false, usesMedals = false, isComplete = false;
        GmEffectGetMissionStatus(&canBeCompleted, &usesMedals, &isComplete);
        EXPECT_EQ(canBeCompleted, c.canBeCompleted);
        EXPECT_EQ(usesMedals, c.usesMedals);
        EXPECT_EQ(isComplete, c.isComplete);
        EXPECT_EQ(GmEffectIsMissionDone(), !c.canBeCompleted || c.isComplete);
    }
}

// The mission-status effect (skill 1912) shows the mission icon first; on a map that counts
// (here one without a mission to complete) the map's counters (message 251) drive its
// picture, number and bar, and a count that starts replays its animation.
TEST_F(GmEffectTest, TheMissionIconFollowsTheMapsCounters) {
    constexpr uint32_t kCountedMission = 0x10000000;
    SetMap(GM_HUD_TEST_MAP, 2, kCountedMission);
    BuffTargetAdd(kAgent, 0, kType8, 0, 11);
    BuffTargetAdd(kAgent, 0, GM_EFFECT_SKILL_MISSION, 0, 12);
    EXPECT_EQ(Codes(Effects()), (std::vector<int32_t>{CTL_EFFECT_MISSION, 4 + kType8}));
    const FrameId icon = FrameGetChild(Effects(), CTL_EFFECT_MISSION);
    ASSERT_TRUE(icon);
    EXPECT_EQ(State(icon).group, 0u);
    Run(0.6f);  // the appear animation
    const FrameId bar = FrameGetChild(icon, 2), number = FrameGetChild(icon, 3);
    ASSERT_TRUE(bar && number);
    // No counters: nothing to complete, nothing counted.
    EXPECT_EQ(Picture(icon), 1u);
    EXPECT_FALSE(FrameIsShown(bar));
    EXPECT_FALSE(FrameIsShown(number));

    const uint32_t activations = State(icon).activations;
    Serve("msg 251 3 2");
    EXPECT_EQ(Picture(icon), 0u);
    EXPECT_TRUE(FrameIsShown(number));
    EXPECT_EQ(Line(icon, 3), Number(2));
    EXPECT_TRUE(FrameIsShown(bar));
    EXPECT_EQ(Bar(bar, CTL_PROGRESS_MSG_GET_MAXIMUM), 5u);
    EXPECT_EQ(Bar(bar, CTL_PROGRESS_MSG_GET_CURRENT), 2u);
    EXPECT_EQ(State(icon).activations, activations);

    // All counted: done; a new count starting replays the animation.
    Serve("msg 251 0 5");
    EXPECT_EQ(Picture(icon), 1u);
    EXPECT_FALSE(FrameIsShown(number));
    EXPECT_EQ(Bar(bar, CTL_PROGRESS_MSG_GET_CURRENT), 5u);
    Serve("msg 251 4 0");
    EXPECT_EQ(State(icon).activations, activations + 1);
    EXPECT_EQ(Picture(icon), 0u);
}

// Flag preference 51 takes the tooltip off every kind of effect icon the moment it is set,
// and clearing it gives them back.
TEST_F(GmEffectTest, TheTipPreferenceTakesEveryIconsTooltipAndGivesItBack) {
    struct GmEffectTipsBack {
        ~GmEffectTipsBack() { PrefStoreFlag(PREF_FLAG_HIDE_EFFECT_TIPS, 0, false); }
    } back;
    BuffTargetAdd(kAgent, 0, kType8, 0, 61);
    BuffSourceAdd(99, kAgent, kType8, 0, 62);
    MoraleSet(kAgent, 110);
    Tick();
    const FrameId icons[] = {FrameGetChild(Effects(), 4 + kType8), FrameGetChild(Upkeeps(), CTL_EFFECT_UPKEEP_FIRST + 62),
                             FrameGetChild(Effects(), CTL_EFFECT_MORALE)};
    for (bool hidden : {false, true, false}) {
        PrefStoreFlag(PREF_FLAG_HIDE_EFFECT_TIPS, hidden, false);
        for (FrameId icon : icons) {
            ASSERT_TRUE(icon);
            EXPECT_EQ(FrameHasTip(icon), !hidden) << FrameGetChildCode(icon) << " hidden " << hidden;
        }
    }
    // An icon made while the preference is set starts without one.
    PrefStoreFlag(PREF_FLAG_HIDE_EFFECT_TIPS, 1, false);
    BuffTargetAdd(kAgent, 0, kType4, 0, 63);
    ASSERT_TRUE(FrameGetChild(Effects(), 4 + kType4));
    EXPECT_FALSE(FrameHasTip(FrameGetChild(Effects(), 4 + kType4)));
}

TEST_F(GmEffectTest, ServerIdsBeyondTheCodesAreRefused) {
    BuffTargetAdd(kAgent, 0, 0x1000000, 0, 51);
    BuffSourceAdd(99, kAgent, kType8, 0, 0x1000000);
    EXPECT_TRUE(Codes(Effects()).empty());
    EXPECT_TRUE(Codes(Upkeeps()).empty());
}

TEST_F(GmEffectTest, DamageRowsCountHitsPerSkillAndIgnoreSkillZero) {
    const FrameId monitor = ViewChild(GM_VIEW_CHILD_DAMAGE_MONITOR);
    ASSERT_TRUE(monitor);
    FrameSetRect(monitor, Coord2f{100, 100}, Coord2f{300, 200});
    Tick();
    const auto rows = [&] { return DamageRowsOf(monitor); };
    for (AvUiCharLoss loss : {AvUiCharLoss{-10, kType8}, AvUiCharLoss{-5, kType4}, AvUiCharLoss{-7, kType8},
                              AvUiCharLoss{-3, 0}})
        FrameBroadcast(UI_MSG_AV_CHAR_LOSS, &loss, nullptr);
    const std::vector<FrameId> items = rows();
    ASSERT_EQ(items.size(), 2u);
    GmDmgRecord a{}, b{};
    FrameSendMsg(items[0], GMDMGMONITOR_ITEM_MSG_GET_DATA, nullptr, &a);
    FrameSendMsg(items[1], GMDMGMONITOR_ITEM_MSG_GET_DATA, nullptr, &b);
    EXPECT_EQ(a.skillId, kType8);
    EXPECT_EQ(a.damage, 17u);
    EXPECT_EQ(GmDmgMonitorItemHits(items[0]), 2u);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(items[0], 2)));
    EXPECT_EQ(b.skillId, kType4);
    EXPECT_EQ(GmDmgMonitorItemHits(items[1]), 1u);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(items[1], 2)));
    EXPECT_EQ(GmDmgMonitorRowHeight(16), 40);
    // The skills that hit are the help guide's recent skills, the latest first.
    EXPECT_EQ(GmHelpGuideRecentSkills(), (std::vector<uint32_t>{kType8, kType4}));
}

TEST_F(GmEffectTest, UpkeepTipOfANonCharacterNamesTheSkillThenTheGeneralTextThenTheHint) {
    const std::string skillName = UiTestCoded(TextEncodeId(ConstSkillGet(kType8)->word[GM_SKILL_WORD_NAME]));
    const std::string general = UiTestCoded(TextEncodeId(GM_UPKEEP_TEXT_NOT_CHARACTER));
    const std::string hint = UiTestCoded(TextEncodeId(GM_UPKEEP_TEXT_HINT));
    // No target, and a target without a character view.
    for (uint32_t target : {0u, 99u}) {
        SCOPED_TRACE(target);
        GmUpkeepInfoCreate create{21, kType8, target};
        const FrameId tip = FrameCreate(0, 0, 0, GmUpkeepInfoProc, &create, nullptr);
        EXPECT_EQ(Line(tip, 0), skillName);
        EXPECT_EQ(Line(tip, 1), general);
        EXPECT_EQ(Line(tip, 2), hint);
        FrameDestroy(tip);
    }
}

TEST_F(GmEffectTest, DamageRowsBeyondTheHeightReplaceTheOldestAndFreedRowsAreReusedFirst) {
    ASSERT_TRUE(DamageMonitor());
    const float row = GmDmgMonitorRowHeight(FrameGetFontHeight(DamageMonitor()));
    // Room for two rows, not three (100 high with a font of 16).
    FrameSetRect(DamageMonitor(), Coord2f{100, 100}, Coord2f{300, 2.5f * row});
    Tick();
    Hit(kType8);
    Age(0.5f);
    Hit(kType4);
    Hit(kType4);
    Age(0.5f);
    Hit(kOther);
    std::vector<FrameId> rows = DamageRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(RowSkill(rows[0]), kOther);  // the oldest row, a fresh count
    EXPECT_EQ(GmDmgMonitorItemHits(rows[0]), 1u);
    EXPECT_EQ(RowSkill(rows[1]), kType4);
    EXPECT_EQ(GmDmgMonitorItemHits(rows[1]), 2u);

    // With room to grow, expired rows are taken first, in list order.
    FrameSetRect(DamageMonitor(), Coord2f{100, 100}, Coord2f{300, 10 * row});
    Tick();
    Age(5.5f);
    EXPECT_EQ(RowSkill(rows[0]), 0u);
    EXPECT_EQ(RowSkill(rows[1]), 0u);
    Hit(kType8);
    EXPECT_EQ(DamageRows(), rows);
    EXPECT_EQ(RowSkill(rows[0]), kType8);
    EXPECT_EQ(FrameGetOpacity(rows[0]), 1.0f);
    EXPECT_EQ(GmDmgMonitorItemHits(rows[0]), 1u);
    Hit(kType4);
    EXPECT_EQ(RowSkill(rows[1]), kType4);
    Hit(kOther);
    EXPECT_EQ(DamageRows().size(), 3u);
}

TEST_F(GmEffectTest, ADamageRowWhoseIconIsHoveredNeverFades) {
    // The cinematic layer over the whole view is a placeholder that still takes the mouse.
    FrameSetMouseFlags(ViewChild(GM_VIEW_CHILD_CINEMATIC), 0, 0xFFFFFFFF);
    FrameSetRect(DamageMonitor(), Coord2f{100, 100}, Coord2f{300, 200});
    Tick();
    Hit(kType8);
    Tick();
    const FrameId item = DamageRows().at(0);
    const FrameId icon = FrameGetChild(item, 0);
    FrameRect r{};
    FrameGetOuterRect(icon, &r);
    Move((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    Tick();
    ASSERT_EQ(FrameGetHovered(), icon);
    Age(10);
    EXPECT_EQ(FrameGetOpacity(item), 1.0f);
    EXPECT_EQ(RowSkill(item), kType8);
    Move(5, 5);
    Tick();
    Age(0.5f);
    EXPECT_EQ(RowSkill(item), 0u);
}

// The test game server's buff messages move the icons: two effects of different sort groups
// on the character and an upkeep it keeps up on another agent, then their removals.
TEST_F(GmEffectTest, TheServersBuffMessagesAddAndRemoveIcons) {
    Serve("msg 64 40 0 3429 0 11;msg 64 40 0 3428 0 12;msg 62 99 40 3428 0 21");
    EXPECT_EQ(Codes(Effects()), (std::vector<int32_t>{4 + kType8, 4 + kType4}));
    EXPECT_EQ(Codes(Upkeeps()), (std::vector<int32_t>{CTL_EFFECT_UPKEEP_FIRST + 21}));
    Serve("msg 67 40 12;msg 63 40 21");
    EXPECT_EQ(Codes(Effects()), (std::vector<int32_t>{4 + kType4}));
    EXPECT_TRUE(Codes(Upkeeps()).empty());
}

// A click on an effect that a foe put on the own character targets the foe, and with the
// chat modifier (Ctrl in the default key map) also calls the effect out; a click on an upkeep
// targets the agent it is kept on, with the chat modifier calls it out, and with the first
// modifier bit drops it instead; the morale and counter icons only call out (kinds 7, 6).
class GmEffectAgentsTest : public GmHudAgentsTest {};

TEST_F(GmEffectAgentsTest, ClickingAnEffectTargetsItsSourceAndTheChatModifierCallsItOut) {
    constexpr uint32_t kKeyCtrl = 1, kEffectCall = 34, kUpkeepCall = 33, kUpkeepDrop = 41, kTargetCall = 35;
    constexpr uint32_t kFoe = GM_HUD_TEST_FOE;
    struct KeyMapBack {
        uint32_t table[KEYS];
        KeyMapBack() { FrameGetKeyRemapTable(KEYS, table); }
        ~KeyMapBack() { FrameSetKeyRemapTable(KEYS, table); }
    } keyMapBack;
    FrameSetKeyRemapTable(KEYS, ConstKeyGetDefaultMap());
    // The key held or let go, as the event layer sees it.
    const auto hold = [](uint32_t key, bool down) {
        const uint32_t words[3] = {key, 0, 0};
        EvtOsObserve(down ? EVENT_KEY_DOWN : EVENT_KEY_UP, sizeof words, words);
    };
    // Effect 11 (skill kType4) from the foe on the own character; upkeep 21 (skill kType8)
    // the own character keeps on the foe.
    // The own character's morale and counter.
    Serve("msg 64 40 50 " + std::to_string(kType4) + " 0 11;msg 62 50 40 " + std::to_string(kType8) +
          " 0 21;msg 155 40 110;msg 146 40 3");
    const FrameId effect = FrameGetChild(ViewChild(GM_VIEW_CHILD_EFFECTS), int32_t(4 + kType4));
    const FrameId upkeep = FrameGetChild(ViewChild(GM_VIEW_CHILD_SKILL_UPKEEP), CTL_EFFECT_UPKEEP_FIRST + 21);
    const FrameId morale = FrameGetChild(ViewChild(GM_VIEW_CHILD_EFFECTS), CTL_EFFECT_MORALE);
    const FrameId counter = FrameGetChild(ViewChild(GM_VIEW_CHILD_EFFECTS), CTL_EFFECT_COUNTER);
    ASSERT_TRUE(effect && upkeep && morale && counter);
    Sent();
    struct Case {
        FrameId icon;
        bool chatModifier;
        uint32_t modifiers;
        uint32_t target;
        std::vector<std::vector<uint32_t>> sent;
    } cases[] = {
        {effect, false, 0, kFoe, {}},
        {effect, true, 0, kFoe, {{kEffectCall, GM_HUD_TEST_OWN, kType4}}},
        {upkeep, false, 0, kFoe, {}},
        {upkeep, true, 0, kFoe, {{kUpkeepCall, GM_HUD_TEST_OWN, 21}}},
        {upkeep, false, 1, 0, {{kUpkeepDrop, 21}}},
        {morale, false, 0, 0, {}},
        {morale, true, 0, 0, {{kTargetCall, 7, GM_HUD_TEST_OWN}}},
        {counter, false, 0, 0, {}},
        {counter, true, 0, 0, {{kTargetCall, 6, GM_HUD_TEST_OWN}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << FrameGetChildCode(c.icon) << " " << c.chatModifier << " " << c.modifiers);
        AvSelectSetTarget(0);
        Sent();
        hold(kKeyCtrl, c.chatModifier);
        FrameMouseMsg down{0, 0, 0.0f, 0.0f, 1, 1, c.modifiers};
        FrMsgSend(FrameFromId(c.icon), FRAME_MSG_MOUSE_DOWN, &down, nullptr);
        hold(kKeyCtrl, false);
        EXPECT_EQ(AvSelectGetManualTarget(), c.target);
        EXPECT_EQ(Sent(), c.sent);
    }
}

// A hit on the own character that the server reports (the skill as agent event 10, then the
// health change as float event 16 from the foe) reaches the damage monitor through the
// character's view: one row of the skill, counted once.
TEST_F(GmEffectAgentsTest, TheServersHitOnTheOwnCharacterAddsADamageRow) {
    AnswerOwnAgent();
    const FrameId monitor = ViewChild(GM_VIEW_CHILD_DAMAGE_MONITOR);
    ASSERT_TRUE(monitor);
    FrameSetRect(monitor, Coord2f{100, 100}, Coord2f{300, 200});
    Tick();
    const auto rows = [&] {
        std::vector<GmDmgRecord> records;
        for (FrameId c : DamageRowsOf(monitor)) {
            GmDmgRecord record{};
            FrameSendMsg(c, GMDMGMONITOR_ITEM_MSG_GET_DATA, nullptr, &record);
            if (record.skillId)
                records.push_back(record);
        }
        return records;
    };
    ASSERT_TRUE(rows().empty());
    Serve("msg 159 10 40 0 " + std::to_string(kType8) + ";msg 162 16 40 " + std::to_string(GM_HUD_TEST_FOE) +
          " -0.05");
    for (int i = 0; i < 5 && rows().empty(); ++i)
        Tick(50);
    const std::vector<GmDmgRecord> hit = rows();
    ASSERT_EQ(hit.size(), 1u);
    EXPECT_EQ(hit[0].skillId, kType8);
    EXPECT_EQ(hit[0].damage, 24u);  // 5 % of the health maximum 480
}

}  // namespace GmEffectTest_cpp

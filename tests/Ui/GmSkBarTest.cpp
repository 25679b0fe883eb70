// The skill bar: its layout and edges, the view's bar showing the character's hot keys as
// the test game server reports them, uses, drags and drops with copies, the skill tooltip,
// the skill texts and the map location type.
#include "GmUiTest.h"

#include <cmath>
#include <string>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Char/Cli/ChCliMap.h"
#include "Char/Cli/ChCliSkill.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Support/CodedText.h"
#include "Support/Fatal.h"
#include "Support/FilesIdle.h"
#include "Ui/Game/Controls/GmCtlLocation.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/GmSkBar.h"
#include "Ui/Game/GmSkHelpers.h"
#include "Ui/Game/GmSkSlot.h"
#include "Ui/Game/GmTipSkill.h"
#include "Ui/Game/GmView.h"
#include "Ui/UiIcon.h"

namespace GmSkBarTest_cpp {

namespace {

constexpr uint32_t kGmSkBarMap = 11;
constexpr uint32_t kAgent = 40;
// Skills of the constant table's test rows that hold adrenaline (3411..3413) and one that
// holds none.
constexpr uint32_t kSkills[4] = {3411, 3412, 3413, 345};

// The player's own character (agent 40 of player 77) and its skill bar of four skills (217:
// agent, count and skills, count and copies, the initial flag).
const std::string kOwnCharacter =
    "msg 31 100000;msg 32 40 0x3000004d 1 1 100.0 100.0 0 1.0 0.0 0 200.0 0.5 20.0 0 10.0 0 0 100000 0 0.0 "
    "0.0 0.0 0.0 0 0 0.0 0.0 0;words 88 77 40;msg 34 40 1";
const std::string kSkillBar = "words 217 40 4 3411 3412 3413 345 0 0 0 0 4 0 0 0 0 0 0 0 0 1";

class GmSkBarTest : public GmUiTest {
protected:
    GmSkBarTest() { m_withContent = true; }
    void SetUp() override {
        GmUiTest::SetUp();
        SetMap(kGmSkBarMap, 2);
    }
    void TearDown() override {
        GmUiTest::TearDown();
        UiIconShutdown();  // the skill icons the slots drew
    }
    void Enter(uint32_t mapKind) {
        EnterGame(kGmSkBarMap, mapKind, 0, 0, kOwnCharacter + ";" + kSkillBar);
        Tick();
        Sent();
    }
    FrameId Bar() const { return ViewChild(GM_VIEW_CHILD_SKILL_BAR); }
    FrameId SlotOf(uint32_t i, FrameId bar = 0) const {
        return FrameGetChild(bar ? bar : Bar(), static_cast<int32_t>(i));
    }
    FrameId ImageOf(uint32_t i) const { return FrameGetChild(SlotOf(i), GM_SKILL_SLOT_CHILD_IMAGE); }
    GmCtlSkImageInfo Image(uint32_t i) const { return GmCtlSkImageGetInfo(ImageOf(i)); }
    FrameId Overlay(uint32_t i, int32_t code) const { return FrameGetChild(ImageOf(i), code); }
    uint32_t KeyAction(uint32_t i) const {
        const FrameId glyph = Overlay(i, GM_CTL_SKILL_IMAGE_CHILD_KEY_GLYPH);
        return glyph ? GmCtlSkImageEffectGetKeyAction(glyph) : 0;
    }
    // The seconds left on the image's recharge clock (0 without one).
    float RechargeLeft(uint32_t i) const {
        const FrameId clock = Overlay(i, GM_CTL_SKILL_IMAGE_CHILD_CLOCK);
        float elapsed = 0, total = 0;
        if (clock)
            GmCtlSkImageEffectGetClock(clock, &elapsed, &total);
        return total - elapsed;
    }
    // The adrenaline charge shown as a fraction of the cost (-1 without the overlay).
    float AdrenalineShown(uint32_t i) const {
        const FrameId recharge = Overlay(i, GM_CTL_SKILL_IMAGE_CHILD_RECHARGE);
        return recharge ? GmCtlSkImageEffectGetRecharge(recharge)->fraction : -1;
    }
    static uint32_t HotKey(uint32_t k, uint32_t* copy = nullptr) {
        uint32_t skill = 0, c = 0;
        ChCliSkillGetHotKey(kAgent, k, &skill, &c);
        if (copy)
            *copy = c;
        return skill;
    }
    static Coord2f Offset(FrameId frame) {
        Coord2f offset{};
        FrameGetPlacement(frame, &offset, nullptr, nullptr, nullptr);
        return offset;
    }
    // A frame's centre in screen units.
    static Coord2f Centre(FrameId frame) {
        Coord2f size{}, out{};
        FrameGetPlacement(frame, nullptr, &size, nullptr, nullptr);
        FrameMapPoint(&out, frame, Coord2f{size.x / 2, size.y / 2}, 0);
        return out;
    }
    // A drag record offered to a slot: the effect it answers.
    static uint32_t DragOver(FrameId slot, const GmSkillDrag& drag) {
        uint32_t effect = 99;
        FrameDropMsg msg{0, 0, MOUSE_OP_DRAG_SKILL, &drag, &effect, 0, 0};
        FrMsgSend(FrameFromId(slot), FRAME_MSG_DRAG_OVER, &msg, nullptr);
        return effect;
    }
    static void Drop(FrameId slot, const GmSkillDrag& drag) {
        uint32_t effect = DRAG_EFFECT_SKILL_SLOT;
        FrameDropMsg msg{0, 0, MOUSE_OP_DRAG_SKILL, &drag, &effect, 0, 0};
        FrMsgSend(FrameFromId(slot), FRAME_MSG_DROP, &msg, nullptr);
    }
};

}  // namespace

TEST(GmSkBarLayoutTest, ColumnsRowsAndIconSizeFollowTheBarsShape) {
    struct Case {
        float w, h;
        uint32_t styles;
        bool gamepad;
        uint32_t columns, rows;
        float icon;
    };
    const Case cases[] = {
        {392, 49, 0, false, 8, 1, 49},   {196, 98, 0, false, 4, 2, 49},
        {98, 196, 0, false, 2, 4, 49},   {300, 0, 0, false, 8, 1, 0},
        {406, 50, 0, true, 8, 1, 50},    {406, 50, 0, false, 8, 1, 50},  // 50.75 wide icons, 50 high
        {49, 392, 0, true, 1, 8, 48.25f},  // one column: the gap goes between the groups vertically
        {196, 98, SKILL_BAR_STYLE_SINGLE_ROW, false, 8, 1, 24.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        GmSkBarLayout l{};
        GmSkBarComputeLayout(c.w, c.h, c.styles, c.gamepad, &l);
        EXPECT_EQ(l.columns, c.columns);
        EXPECT_EQ(l.rows, c.rows);
        EXPECT_EQ(l.iconSize, c.icon);
    }
}

TEST(GmSkBarLayoutTest, EdgesAtExactCentresAreTopAndLeft) {
    struct Case {
        FramePositionMsg p;
        uint32_t edge;
    };
    const Case cases[] = {
        {{100, 290, 200, 20, 800, 600}, SKILL_BAR_MODE_EDGE_TOP},     // centre at half the height
        {{100, 289, 200, 20, 800, 600}, SKILL_BAR_MODE_EDGE_BOTTOM},  // just below it
        {{100, 500, 200, 20, 800, 600}, SKILL_BAR_MODE_EDGE_TOP},
        {{390, 100, 20, 200, 800, 600}, SKILL_BAR_MODE_EDGE_LEFT},    // centre at half the width
        {{391, 100, 20, 200, 800, 600}, SKILL_BAR_MODE_EDGE_RIGHT},
        {{300, 100, 50, 50, 800, 600}, SKILL_BAR_MODE_EDGE_BOTTOM},   // square counts as horizontal
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmSkBarEdgeOf(c.p), c.edge) << c.p.x << " " << c.p.y;
}

TEST_F(GmSkBarTest, SlotsFillRowsUpwardFromTheBottomLeftAndTheGamepadSplitsTheGroups) {
    const FrameId bar = Make(GmSkBarProc, nullptr, 0, Coord2f{0, 0}, Coord2f{196, 98});
    Tick();
    for (uint32_t i = 0; i < CHAR_SKILL_HOTKEYS; ++i) {
        const Coord2f at = Offset(SlotOf(i, bar));
        EXPECT_EQ(at.x, 49.0f * static_cast<float>(i % 4)) << i;
        EXPECT_EQ(at.y, 49.0f * static_cast<float>(i / 4)) << i;  // slots 0..3 in the bottom row
    }
    float dims[2] = {};
    FrameSendMsg(bar, GM_SKILL_BAR_MSG_GET_ICON_DIMS, nullptr, dims);
    EXPECT_EQ(dims[0], 49);
    EXPECT_EQ(dims[1], 49);
    EXPECT_FATAL(FrameSendMsg(bar, GM_SKILL_BAR_MSG_GET_ICON_DIMS, nullptr, nullptr), "iconDims");

    FrameGamepadEnable();
    FrameSetGamepadActive(1, 0);
    ASSERT_TRUE(FrameIsGamepadActive());
    const FrameId wide = Make(GmSkBarProc, nullptr, 0, Coord2f{0, 200}, Coord2f{406, 50});
    Tick();
    Tick();
    EXPECT_EQ(Offset(SlotOf(3, wide)).x, 150);
    EXPECT_EQ(Offset(SlotOf(4, wide)).x, 206);  // 6 px between the groups
    ASSERT_NE(FrameGetChild(wide, GM_SKILL_BAR_CHILD_GLYPH_1), 0u);
    EXPECT_EQ(Offset(FrameGetChild(wide, GM_SKILL_BAR_CHILD_GLYPH_1)).x, 0);
    EXPECT_EQ(Offset(FrameGetChild(wide, GM_SKILL_BAR_CHILD_GLYPH_2)).x, 206);
    FrameSetGamepadActive(0, 0);
    Tick();
    EXPECT_EQ(FrameGetChild(wide, GM_SKILL_BAR_CHILD_GLYPH_1), 0u);
}

TEST_F(GmSkBarTest, TheViewsBarShowsTheServersSkillBarThenRechargeAndAdrenaline) {
    Enter(MISSION_MAP_GAME);
    ASSERT_NE(Bar(), 0u);
    for (uint32_t i = 0; i < CHAR_SKILL_HOTKEYS; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Image(i).skillId, i < 4 ? kSkills[i] : 0u);
        EXPECT_EQ(Image(i).agentId, kAgent);
        EXPECT_EQ(KeyAction(i), GM_SKILL_SLOT_KEY_ACTION_FIRST + i);  // the player's own bar
        EXPECT_EQ(Image(i).idleMark, i < 4);
        EXPECT_EQ(Overlay(i, GM_CTL_SKILL_IMAGE_CHILD_CLOCK), 0u);
        EXPECT_EQ(FrameHasTip(SlotOf(i)), i < 4);
    }
    EXPECT_EQ(AdrenalineShown(0), 0.0f);  // none of its 100 yet

    Serve("msg 228 40 3412 0 5");  // skill 3412 recharges for 5 s
    EXPECT_NEAR(RechargeLeft(1), 5, 0.1);
    EXPECT_EQ(Overlay(0, GM_CTL_SKILL_IMAGE_CHILD_CLOCK), 0u);

    Serve("msg 206 40 25");  // adrenaline gained: the skills that hold it and are not recharging
    Tick();
    ASSERT_NE(Overlay(0, GM_CTL_SKILL_IMAGE_CHILD_RECHARGE), 0u);
    EXPECT_NEAR(GmCtlSkImageEffectGetRecharge(Overlay(0, GM_CTL_SKILL_IMAGE_CHILD_RECHARGE))->adrenaline, 25, 0.1);
    EXPECT_EQ(AdrenalineShown(0), 0.25f);
    EXPECT_EQ(AdrenalineShown(2), 0.25f);
    EXPECT_EQ(AdrenalineShown(1), 0.0f);
}

// Leaving the game with the pointer over a slot: the slot loses its hover while it is torn
// down, after its skill image, and that ends quietly.
TEST_F(GmSkBarTest, ABarTornDownUnderThePointerEndsQuietly) {
    LoadForms();
    Enter(MISSION_MAP_GAME);
    Tick();
    FrameRect slot{};
    FrameGetOuterRect(SlotOf(0), &slot);
    Move((slot.x0 + slot.x1) / 2, (slot.y0 + slot.y1) / 2);
    ASSERT_EQ(FrameGetHovered(), SlotOf(0));
    LeaveGame();
    EXPECT_EQ(View(), 0u);
}

TEST_F(GmSkBarTest, DraggingSlot1OntoSlot4OfAnEditingBarSwapsThemForEveryBar) {
    // The player's own bar uses its skills in game maps and opens the deck builder in
    // outposts; skills move on a bar without those styles, as the deck builder has.
    Enter(MISSION_MAP_OUTPOST);
    const FrameId bar = Make(GmSkBarProc, nullptr, SKILL_SLOT_STYLE_ALWAYS_TIP | SKILL_BAR_STYLE_SINGLE_ROW,
                             Coord2f{100, 300}, Coord2f{400, 50}, View(), 500);
    FrameSendMsg(bar, GM_SKILL_BAR_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t{kAgent}), nullptr);
    Tick();
    const Coord2f from = Centre(SlotOf(1, bar)), to = Centre(SlotOf(4, bar));
    Down(from.x, from.y);
    Move((from.x + to.x) / 2, to.y, 1);
    Move(to.x, to.y, 1);
    Up(to.x, to.y);
    EXPECT_EQ(HotKey(1), 0u);
    EXPECT_EQ(HotKey(4), 3412u);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{95});  // the move reached the server
    // Every bar of the agent follows the client's broadcast.
    EXPECT_EQ(GmCtlSkImageGetInfo(FrameGetChild(SlotOf(4, bar), GM_SKILL_SLOT_CHILD_IMAGE)).skillId, 3412u);
    EXPECT_EQ(Image(4).skillId, 3412u);
    EXPECT_EQ(Image(1).skillId, 0u);
}

TEST_F(GmSkBarTest, DropsFollowTheMapKindAndTheCopiesTheCharacterOwns) {
    Enter(MISSION_MAP_GAME);
    const GmSkillDrag fromList{20, kAgent, CHAR_SKILL_HOTKEYS}, fromBar{3412, kAgent, 1};
    EXPECT_EQ(DragOver(SlotOf(5), fromList), DRAG_EFFECT_NONE);  // the deck builder's list in a game map
    EXPECT_EQ(DragOver(SlotOf(5), fromBar), DRAG_EFFECT_SKILL_SLOT);
    EXPECT_EQ(DragOver(SlotOf(1), fromBar), DRAG_EFFECT_NONE);  // onto itself
    EXPECT_EQ(DragOver(SlotOf(5), GmSkillDrag{20, 41, CHAR_SKILL_HOTKEYS}), DRAG_EFFECT_NONE);  // another agent
    LeaveGame();

    Enter(MISSION_MAP_OUTPOST);
    EXPECT_EQ(DragOver(SlotOf(5), fromList), DRAG_EFFECT_SKILL_SLOT);
    // The character owns one copy of 3411, which sits in slot 0: placing it again moves it.
    ChCliSkillOwnedAdd(3411, 1);
    Drop(SlotOf(5), GmSkillDrag{3411, kAgent, CHAR_SKILL_HOTKEYS});
    uint32_t copy = 9;
    EXPECT_EQ(HotKey(0), 0u);
    EXPECT_EQ(HotKey(5, &copy), 3411u);
    EXPECT_EQ(copy, 0u);
    EXPECT_EQ(Image(5).skillId, 3411u);
    // 3068 goes onto the bar as 411; a skill the character does not own changes nothing.
    ChCliSkillOwnedAdd(411, 1);
    Drop(SlotOf(6), GmSkillDrag{3068, kAgent, CHAR_SKILL_HOTKEYS});
    EXPECT_EQ(HotKey(6), 411u);
    Drop(SlotOf(7), GmSkillDrag{21, kAgent, CHAR_SKILL_HOTKEYS});
    EXPECT_EQ(HotKey(7), 0u);
}

TEST_F(GmSkBarTest, ASlotWhoseCacheLagsTheClientTakesTheClientsHotKey) {
    Enter(MISSION_MAP_OUTPOST);
    // The client changes hot key 2 without telling the windows (a race with the paint).
    CharHotKeyState* state = ChCliSkillFindState(kAgent);
    ASSERT_NE(state, nullptr);
    state->hotKey[2].skill = 3411;
    state->hotKey[2].copy = 1;
    CharUiSkillState pending{kAgent, 3411, 1, 1};
    FrameBroadcast(UI_MSG_SKILL_PENDING, &pending, nullptr);
    EXPECT_EQ(Image(2).skillId, 3411u);
    EXPECT_NE(Overlay(2, GM_CTL_SKILL_IMAGE_CHILD_SWEEP), 0u);  // pending
}

// A text that arrives after the skill tooltip measured itself (strings from the file layer
// answer late on a busy machine) gives the tooltip the size its texts now need.
TEST_F(GmSkBarTest, ASkillTooltipTakesTheSizeOfATitleThatArrivesAfterItWasMeasured) {
    CtlTestTextContext text;
    UiTestTextStart(&text);
    const TipSkillMsgCreate create{345, 0, TIP_SKILL_POWER_DEFAULT, 0, 0};
    const FrameId tip = FrameCreate(FRAME_ID_ROOT, FRAME_STYLE_POPUP, -1, GmTipSkillProc,
                                    const_cast<TipSkillMsgCreate*>(&create), nullptr);
    FrameMove(tip, Coord2f{100, 100});
    const FrameId title = FrameGetChild(tip, TIP_SKILL_CHILD_TITLE);
    // Each text decodes once its string file has come from the file layer: until the title
    // shows a text that holds part (any text when empty).
    auto decoded = [title](std::u16string_view part) {
        for (int i = 0; i < 50; ++i) {
            TArray<char16_t> out;
            CtlTextMlGetDecodedText(title, &out);
            if (out.Count() > 1 && std::u16string_view(out.Ptr()).find(part) != std::u16string_view::npos)
                return true;
            WaitFilesIdle(1);
            TextUpdate(200);
        }
        return false;
    };
    ASSERT_TRUE(decoded(u""));
    Tick();
    auto width = [tip] {
        FrameRect r{};
        FrameGetOuterRect(tip, &r);
        return r.x1 - r.x0;
    };
    const float before = width();
    ASSERT_GT(before, 20);
    std::u16string longer;
    for (int i = 0; i < 4; ++i)
        longer += u"Longer title ";
    CtlTextMlSetCodedText(title, TextEncode(8, TEXT_PARAM_LIT1, longer.c_str(), TEXT_PARAM_END));
    ASSERT_TRUE(decoded(std::u16string_view(longer).substr(0, longer.size() - 1)));
    Tick();
    Coord2f wanted{};
    FrameGetPreferredSize(&wanted, tip);
    EXPECT_GT(wanted.x, before);
    EXPECT_EQ(width(), wanted.x);
    FrameDestroy(tip);
    CtlTestTextStop(&text);
}

TEST(GmSkHelpersTest, FractionsShowQuarters) {
    struct Case {
        float value;
        const char* text;  // literals other than ASCII read '?'
        char16_t fraction;
    };
    const Case cases[] = {{0, "[1]", 0},           {0.1f, "[1][8|'?']", 0xBC}, {0.2f, "[1][8|'?']", 0xBC},
                          {0.75f, "[1][8|'?']", 0xBE}, {1, "[4|1]", 0},     {2.5f, "[4|2][8|'?']", 0xBD}};
    for (const Case& c : cases) {
        const std::u16string coded = GmSkFormatFraction(c.value);
        EXPECT_EQ(CodedText(coded), c.text) << c.value;
        EXPECT_EQ(coded.find(u'\u00bc') != std::u16string::npos || coded.find(u'\u00bd') != std::u16string::npos ||
                      coded.find(u'\u00be') != std::u16string::npos,
                  c.fraction != 0)
            << c.value;
        if (c.fraction) {
            EXPECT_NE(coded.find(c.fraction), std::u16string::npos) << c.value;
        }
    }
    EXPECT_FATAL(GmSkFormatFraction(-1), "value >= 0");
}

TEST_F(GmSkBarTest, TypeLinesNameTouchAndHalfRangeOnlyInConciseTexts) {
    ConstSkillRec touch{};
    touch.word[GM_SKILL_WORD_TYPE] = 4;
    touch.word[GM_SKILL_WORD_FLAGS] = SKILLFLAG_TOUCH;
    ConstSkillRec eliteHalf = touch;
    eliteHalf.word[GM_SKILL_WORD_FLAGS] = SKILLFLAG_ELITE | SKILLFLAG_HALF_RANGE;
    ConstSkillRec none{};
    none.word[GM_SKILL_WORD_TYPE] = 17;
    struct Case {
        const ConstSkillRec* rec;
        uint32_t concise;
        bool plain;
        uint32_t text;
    };
    const Case cases[] = {
        {&touch, 0, false, 948},     {&touch, 1, false, 64891},   {&touch, 1, true, 948},
        {&eliteHalf, 0, false, 949}, {&eliteHalf, 1, false, 71977}, {&eliteHalf, 1, true, 948},
        {&none, 1, false, 1},
    };
    for (const Case& c : cases) {
        PrefStoreFlag(PREF_FLAG_CONCISE_SKILL_TEXT, c.concise, false);
        EXPECT_EQ(GmSkGetTypeTextOf(1, *c.rec, c.plain), c.text) << c.text;
    }
    ConstSkillRec forbidden{};
    forbidden.word[GM_SKILL_WORD_TYPE] = 2;
    forbidden.word[GM_SKILL_WORD_FLAGS] = SKILLFLAG_ELITE;
    EXPECT_FATAL(GmSkGetTypeTextOf(1, forbidden, false), "!(skillFlags & SKILLFLAG_ELITE)");
}

TEST_F(GmSkBarTest, ValueRangesColourOnlyValuesThatScaleAndTitleLevelsNeverDivideByZero) {
    CTextWords buffer;
    GmSkFormatValueRange(&buffer, 10, 10, 0, 12);
    EXPECT_EQ(CodedText(buffer.Ptr()), "[4|10]");
    GmSkFormatValueRange(&buffer, 0, 15, 0, 12);
    EXPECT_EQ(CodedText(buffer.Ptr()), "[8|'<c=#8fff8f>'][859|0|12][8|'</c>']");
    const uint32_t track[8] = {0, 0, 0, 0, 0, 0, 10, 0}, tier[2] = {0, 4}, unfinished[2] = {1, 4};
    const uint32_t noDivisor[8] = {};
    EXPECT_EQ(GmSkComputeTitleLevel(track, tier), 12u);
    EXPECT_EQ(GmSkComputeTitleLevel(track, unfinished), 0u);
    EXPECT_EQ(GmSkComputeTitleLevel(noDivisor, tier), 0u);
    const uint32_t high[2] = {0, 100};
    EXPECT_EQ(GmSkComputeTitleLevel(track, high), 15u);
}

TEST_F(GmSkBarTest, MapThirtyEightIsOpenWithItsThreeBitsInEitherSet) {
    CBitArray empty;
    EXPECT_FALSE(BitArrayTest(&empty, 0));
    EXPECT_FALSE(BitArrayTest(&empty, 500));
    // Bits 116..118 are bits 4..6 of byte 14.
    struct Case {
        uint8_t first, third;
        uint32_t type;
    };
    const Case cases[] = {{0x70, 0, 5}, {0x10, 0x60, 5}, {0, 0x70, 5}, {0x30, 0, MISSION_LOCATION_LOCKED},
                          {0, 0, MISSION_LOCATION_LOCKED}};
    for (const Case& c : cases) {
        uint8_t first[16] = {}, third[16] = {}, none[16] = {};
        first[14] = c.first;
        third[14] = c.third;
        const uint32_t bytes[5] = {16, 16, 16, 16, 16};
        const void* const data[5] = {first, none, third, none, none};
        CharCliProgressSetAll(bytes, data);
        EXPECT_EQ(MissionGetLocationType(38), c.type) << int(c.first) << " " << int(c.third);
    }
    const uint32_t(*table)[2] = nullptr;
    uint32_t count = 9;
    UiGetPairTable(17, &table, &count);
    ASSERT_EQ(count, 8u);
    EXPECT_EQ(table[3][1], 7u);
    UiGetPairTable(5, &table, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(table, nullptr);
}

}  // namespace GmSkBarTest_cpp

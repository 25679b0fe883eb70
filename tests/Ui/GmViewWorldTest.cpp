// The game view's world input: clicks on agents select and act (and repeated attack clicks
// raise a hint), the wheel zooms by whole notches, and gold and items dropped on the world.
#include "GmUiTest.h"
#include "UiTest.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrFrame.h"
#include "Mission/Cli/MsCliApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Support/CodedText.h"
#include "Support/Fatal.h"
#include "Char/Cli/ChCliChat.h"
#include "Ui/Game/AgentText/AtBase.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmCoreAction.h"
#include "Ui/Game/GmGold.h"
#include "Ui/Game/GmItemHelpers.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewMsg.h"
#include "Ui/Game/GmViewWorld.h"
#include "Ui/Game/GmWalk.h"
#include "Ui/Game/Help/GmInputGuide.h"
#include "Ui/Game/Quest/QuestTaskTracker.h"
#include "Ui/Game/Touch/GmMobileHud.h"

namespace GmViewWorldTest_cpp {

namespace {

constexpr uint32_t kGmViewWorldMap = 11;
constexpr uint32_t kGmViewWorldOwn = 40, kFriend = 41, kFoe = 50;

// The player's own character, agent 40 of player 77.
const std::string kGmViewWorldOwnCharacter =
    "msg 31 100000;msg 32 40 0x3000004d 1 1 100.0 100.0 0 1.0 0.0 0 200.0 0.5 20.0 0 10.0 0 0 100000 0 0.0 "
    "0.0 0.0 0.0 0 0 0.0 0.0 0;words 88 77 40;msg 34 40 1";
// The player's inventory with item 5 in a carried bag.
const std::string kInventory =
    "words 323 7 0;words 318 7 1 0 51 4 0;"
    "words 352 5 0x100 2 0 0 0 0 0 10 4242 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0;"
    "words 317 7 5 51 2";

struct Fakes {
    uint32_t picked = 0;
    std::vector<Coord2f> pickedAt;
    uint32_t target = 0;
    std::vector<std::string> attacks;
};
Fakes* s_fakes;

// The agent views: the own character and one foe, which the pick finds.
const GmViewWorldOps kWorldOps = {
    .agentValid = [](uint32_t agent) { return agent == kGmViewWorldOwn || agent == kFriend || agent == kFoe; },
    .agentType = [](uint32_t) { return GM_AGENT_TYPE_CHAR; },
    .charAllegiance = [](uint32_t agent) { return agent == kFoe ? 3u : 1u; },
    .charStatus = [](uint32_t) { return 0u; },
    .gadgetFlags = [](uint32_t) { return 0u; },
    .pick =
        [](uint32_t, const float* point) {
            s_fakes->pickedAt.push_back({point[0], point[1]});
            return s_fakes->picked;
        },
    .autoTargetActive = [] { return false; },
    .autoTarget = [] { return 0u; },
    .setTarget = [](uint32_t agent) { s_fakes->target = agent; },
};
GmCoreActionOps CoreOps() {
    GmCoreActionOps ops{};
    ops.agentValid = kWorldOps.agentValid;
    ops.agentType = kWorldOps.agentType;
    ops.charStatus = kWorldOps.charStatus;
    ops.charAllegiance = kWorldOps.charAllegiance;
    ops.charPlayerId = [](uint32_t) { return 0u; };
    ops.autoTarget = [] { return 0u; };
    ops.setManualTarget = [](uint32_t) {};
    ops.classFlags = [](uint32_t) { return 0u; };
    ops.controlledAgent = [] { return kGmViewWorldOwn; };
    ops.agentPosition = [](uint32_t, AgentPoint* out) { *out = {}; };
    ops.observing = [] { return false; };
    ops.inOutpost = [] { return false; };
    ops.inGameMap = [] { return true; };
    ops.weaponWord = [](uint32_t* word) {
        *word = 1u << 25;
        return true;
    };
    ops.ownAttachedId = [] { return 0u; };
    ops.chatModifierHeld = [] { return false; };
    ops.request38 = [](uint32_t agent, uint32_t) { s_fakes->attacks.push_back("attack " + std::to_string(agent)); };
    ops.request51 = [](uint32_t) {};
    ops.request57 = ops.request63 = ops.request81 = [](uint32_t, uint32_t) {};
    ops.targetCall = [](uint32_t, uint32_t) {};
    ops.walkTo = [](const AgentPoint&) {};
    ops.broadcastPlayerAction = [](uint32_t) {};
    return ops;
}

// The texts a button draws.
std::vector<std::u16string> s_drawnTexts;
uintptr_t DrawnTextProbe(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == CTL_BTN_MSG_DRAW_TEXT) {
        const auto& text = *static_cast<const FrameTextMsg*>(data);
        s_drawnTexts.push_back(text.length == 0xFFFFFFFF ? std::u16string(text.text)
                                                         : std::u16string(text.text, text.length));
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Counts the view's attack hints as any window hears them.
uint32_t s_hints;
uintptr_t HintProbe(const FrameMsgHdr* hdr, void* data, void*) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameRegisterBroadcast(hdr->frameId, UI_MSG_HINT_SHOW);
    if (hdr->msgId == UI_MSG_HINT_SHOW && static_cast<const CharUiHint*>(data)->hintId == GM_VIEW_ATTACK_HINT_ID)
        ++s_hints;
    return 0;
}

class GmViewWorldTest : public GmUiTest {
protected:
    GmViewWorldTest() { m_withContent = true; }
    void SetUp() override {
        GmUiTest::SetUp();
        GmWalkShutdown();  // walking starts without a player: the view's calls to it are recorded
        s_fakes = &fakes;
        s_hints = 0;
        GmViewWorldSetOps(&kWorldOps);
        m_coreOps = CoreOps();
        GmCoreActionSetOps(&m_coreOps);
        g_gameWorld.flags = {{PREF_FLAG_VIEW_CLICK_INTERACTS, 1}, {PREF_FLAG_VIEW_WORLD_CLICK_23, 1}};
    }
    void TearDown() override {
        GmWalkShutdown();
        GmCamReset();
        GmCoreActionSetOps(nullptr);
        GmViewWorldSetOps(nullptr);
        s_fakes = nullptr;
        GmUiTest::TearDown();
    }
    void Enter(uint32_t kind, uint32_t mapKind, const std::string& seed = "") {
        SetMap(kGmViewWorldMap, kind);
        EnterGame(kGmViewWorldMap, mapKind, 0, 0, kGmViewWorldOwnCharacter + (seed.empty() ? "" : ";" + seed));
        ASSERT_NE(View(), 0u);
        Sent();
    }
    // A frame message to the view as the frame system delivers it.
    void Deliver(uint32_t msgId, void* data, void* result) { FrMsgSend(FrameFromId(View()), msgId, data, result); }
    void Click(uint32_t flags = 0) {
        FrameMouseMsg down{0, flags, 0.1f, 0.2f, 1, 0x1, 0};
        Deliver(FRAME_MSG_MOUSE_DOWN, &down, nullptr);
        FrameMouseMsg up{0, 0, 0.1f, 0.2f, 1, 0, 0};
        Deliver(FRAME_MSG_MOUSE_UP, &up, nullptr);
    }
    void Update(float seconds) {
        FrameUpdateMsg update{seconds, seconds};
        Deliver(FRAME_MSG_UPDATE, &update, nullptr);
    }
    Fakes fakes;
    GmCoreActionOps m_coreOps{};
    GmViewOps m_viewOps{};
};

// The pointer over the world reaches the view through the frame system's own hit test: no
// heads-up layer covering the view (the cinematic layer spans all of it) takes it first, so
// agents under the pointer can be hovered and picked.
TEST_F(GmViewWorldTest, ThePointerOverTheOpenWorldReachesTheView) {
    LoadForms();  // the heads-up windows where the program places them
    Enter(2, MISSION_MAP_GAME);
    Tick();
    const Coord2f screen = FrameGetScreenSize();
    // The input guide's place among the heads-up windows holds nothing of its own (the
    // guide the player reads is the task tracker's): the world under it gets the pointer.
    const FrameId guidePlace = ViewChild(GM_VIEW_CHILD_INPUT_GUIDE);
    ASSERT_EQ(FrameGetChildByName(View(), u"InputGuide"), guidePlace);
    EXPECT_EQ(FrameGetRelative(guidePlace, FRAME_RELATION_CHILD_FIRST, 0), 0u);
    EXPECT_TRUE(FrameHasClass(FrameGetChild(ViewChild(GM_VIEW_CHILD_TASK_TRACKER), QUEST_TRACKER_CHILD_HINT),
                              GmInputGuideProc));
    FrameRect guide{};
    FrameGetOuterRect(guidePlace, &guide);
    ASSERT_GT(guide.x1 - guide.x0, 0.0f);
    const Coord2f guideMiddle{(guide.x0 + guide.x1) / 2 / screen.x, (guide.y0 + guide.y1) / 2 / screen.y};
    for (const Coord2f at : {Coord2f{0.5f, 0.5f}, Coord2f{0.4f, 0.6f}, guideMiddle}) {
        SCOPED_TRACE(testing::Message() << at.x * screen.x << ", " << at.y * screen.y);
        Move(0, 0);
        Move(at.x * screen.x, at.y * screen.y);
        EXPECT_EQ(FrameGetHovered(), View());
        EXPECT_TRUE(GmViewGetFlags() & GM_VIEW_FLAG_MOUSE_OVER_WORLD);
    }
}

// With the gamepad in use, an agent that can be acted on wears the key glyph of the prompt's
// action over its head (an agent image, kept over its agent as the texts are); without the
// gamepad, or with no button bound to the action, there is none.
TEST_F(GmViewWorldTest, TheGamepadPromptIsTheActionsGlyphOverTheAgent) {
    LoadForms();  // the glyph art among the content
    // The view reads its operations until the fixture destroys it.
    m_viewOps = *GmViewGetOps();
    m_viewOps.agentValid = kWorldOps.agentValid;
    GmViewSetOps(&m_viewOps);
    Enter(2, MISSION_MAP_GAME);
    auto prompt = [this](uint32_t agent) {
        FrameBroadcast(UI_MSG_GAMEPAD_PROMPT_AGENT, reinterpret_cast<void*>(uintptr_t{agent}), nullptr);
        return ViewChild(GM_VIEW_CHILD_GAMEPAD_PROMPT_AGENT);
    };
    FrameGamepadEnable();
    struct GamepadOff {
        ~GamepadOff() { FrameSetGamepadEnabled(false); }
    } off;
    FrameSetGamepadActive(1, 0);
    EXPECT_EQ(prompt(kFoe), 0u);  // no button does the prompt's action
    FrameGamepadKey buttons[21] = {};
    buttons[5].key = 311;
    const uint32_t axes[6] = {};
    FrameGamepadSetMapping(0, buttons, 21, axes, 6);
    const FrameId shown = prompt(kFoe);
    ASSERT_NE(shown, 0u);
    const CAtBase* image = AtBaseGet(shown);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->m_agent, kFoe);
    EXPECT_EQ(prompt(99), 0u);  // gone: no such agent
    FrameSetGamepadActive(0, 0);
    EXPECT_EQ(prompt(kFoe), 0u);
}

TEST_F(GmViewWorldTest, EveryFifthQuickAttackClickInAnArenaRaisesTheHint) {
    struct Case {
        uint32_t mapKind;
        float gap;  // seconds between clicks
        uint32_t hints;
    } cases[] = {{7, 0.0f, 2}, {11, 0.0f, 2}, {2, 0.0f, 0}, {7, 1.1f, 0}};
    Make(HintProbe, nullptr, 0, {0, 0}, {1, 1});
    for (const Case& c : cases) {
        Enter(c.mapKind, MISSION_MAP_GAME);
        s_hints = 0;
        fakes.attacks.clear();
        fakes.picked = kFoe;
        for (int i = 0; i < 10; ++i) {
            Click();
            Update(c.gap);
        }
        // Every fifth quick click raises it; slower than one a second never reaches five.
        EXPECT_EQ(s_hints, c.hints) << c.mapKind << " " << c.gap;
        EXPECT_EQ(fakes.attacks.size(), 10u);
        LeaveGame();
    }
}

TEST_F(GmViewWorldTest, AClickOnAnAgentSelectsItAndOnTheGroundSelectsNothing) {
    Enter(2, MISSION_MAP_GAME);
    // The selection as a window hears it.
    std::vector<UiMsgGameSelect> selections;
    static std::vector<UiMsgGameSelect>* s_selections;
    s_selections = &selections;
    Make(
        [](const FrameMsgHdr* hdr, void* data, void*) -> uintptr_t {
            if (hdr->msgId == FRAME_MSG_CREATE)
                FrameRegisterBroadcast(hdr->frameId, UI_MSG_GAME_SELECT_AGENT);
            if (hdr->msgId == UI_MSG_GAME_SELECT_AGENT)
                s_selections->push_back(*static_cast<const UiMsgGameSelect*>(data));
            return 0;
        },
        nullptr, 0, {0, 0}, {1, 1});
    fakes.picked = kFoe;
    Click();
    Click(1);  // a double click
    fakes.picked = 0;
    Click();
    ASSERT_EQ(selections.size(), 2u);
    EXPECT_EQ(fakes.target, kFoe);
    EXPECT_EQ(selections[0].id, kFoe);
    EXPECT_EQ(selections[0].selectFlags, uint32_t{UiMsgGameSelect::FLAG_DUE_TO_CLICK});
    EXPECT_EQ(selections[1].selectFlags, uint32_t{UiMsgGameSelect::FLAG_DUE_TO_CLICK | UiMsgGameSelect::FLAG_DBL_CLICK});
    // A friend clicked once is only selected; a double click acts.
    EXPECT_EQ(GmViewGetClickAction(kFriend, 0, UiMsgGameSelect::FLAG_DUE_TO_CLICK | UiMsgGameSelect::FLAG_DBL_CLICK),
              uint32_t{WORLD_ACTION_INTERACT});
    EXPECT_EQ(GmViewGetClickAction(kFriend, 0, UiMsgGameSelect::FLAG_DUE_TO_CLICK), GM_VIEW_CLICK_NONE);
    EXPECT_EQ(GmViewGetClickAction(kGmViewWorldOwn, 0, UiMsgGameSelect::FLAG_DUE_TO_CLICK | UiMsgGameSelect::FLAG_DBL_CLICK),
              GM_VIEW_CLICK_NONE);  // the own agent
    // The gamepad turns an attack into an interaction.
    EXPECT_EQ(GmViewGetClickAction(kFoe, 1, UiMsgGameSelect::FLAG_DUE_TO_CLICK), uint32_t{WORLD_ACTION_INTERACT});
    EXPECT_FATAL(GmViewGetClickAction(kFoe, 0, UiMsgGameSelect::FLAG_DBL_CLICK),
                 "!( (selectFlags & UiMsgGameSelect::FLAG_DBL_CLICK) && !(selectFlags & "
                 "UiMsgGameSelect::FLAG_DUE_TO_CLICK) )");
}

// A tap on the camera's swipe zone clicks the world under the finger, in the view's -1..1
// space; only the touch the view follows (the zone's last finger down) taps, and only once.
TEST_F(GmViewWorldTest, ATapOnTheSwipeZoneClicksTheWorldUnderTheFollowedTouchOnce) {
    LoadForms();  // the view laid out over the screen
    Enter(2, MISSION_MAP_GAME);
    Tick();
    static uint32_t s_tapSelected;
    s_tapSelected = 0;
    Make(
        [](const FrameMsgHdr* hdr, void* data, void*) -> uintptr_t {
            if (hdr->msgId == FRAME_MSG_CREATE)
                FrameRegisterBroadcast(hdr->frameId, UI_MSG_GAME_SELECT_AGENT);
            if (hdr->msgId == UI_MSG_GAME_SELECT_AGENT)
                s_tapSelected = static_cast<const UiMsgGameSelect*>(data)->id;
            return 0;
        },
        nullptr, 0, {0, 0}, {1, 1});
    // A stand-in zone over the view's upper right quarter.
    FrameRect view{};
    FrameGetInnerRect(View(), &view);
    const float w = view.x1 - view.x0, h = view.y1 - view.y0;
    const FrameId zone = FrameCreate(View(), 0, GM_VIEW_CHILD_SWIPE_ZONE, FrameDefProc, nullptr, nullptr);
    FrameSetRect(zone, {w / 2, h / 2}, {w / 2, h / 2});
    Tick();
    const auto notify = [&](uint32_t id, uint32_t touch, float x, float y) {
        GmSwipeNotify record{touch, x, y};
        FrameNotifyParent(zone, id, &record, nullptr);
    };
    fakes.picked = kFoe;
    struct Case {
        uint32_t downTouch, tapTouch;
        float x, y;
        bool clicks;
        Coord2f at;
    };
    const Case cases[] = {
        {3, 4, 0, 0, false, {}},                    // another finger than the followed one
        {3, 3, 0, 0, true, {0, 0}},                 // the zone's corner is the view's middle
        {5, 5, w / 4, h / 2, true, {0.5f, 1.0f}},   // the middle of the zone's top edge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.downTouch << " " << c.tapTouch);
        fakes.pickedAt.clear();
        s_tapSelected = 0;
        notify(GM_SWIPE_NOTIFY_DOWN, c.downTouch, 0, 0);
        notify(GM_SWIPE_NOTIFY_TAP, c.tapTouch, c.x, c.y);
        notify(GM_SWIPE_NOTIFY_TAP, c.tapTouch, c.x, c.y);  // the touch is forgotten after its tap
        EXPECT_EQ(s_tapSelected, c.clicks ? kFoe : 0u);
        ASSERT_EQ(fakes.pickedAt.size(), c.clicks ? 1u : 0u);
        if (c.clicks) {
            EXPECT_NEAR(fakes.pickedAt[0].x, c.at.x, 1e-4f);
            EXPECT_NEAR(fakes.pickedAt[0].y, c.at.y, 1e-4f);
        }
    }
}

// The whole way, through the frame system's touch input: a finger let go where it went down
// on the camera's swipe zone clicks the world under it; one that moved 3 units first turned
// the camera and clicks nothing.
TEST_F(GmViewWorldTest, AFingerLetGoOnTheSwipeZoneClicksTheWorldUnlessItSwiped) {
    LoadForms();  // the view laid out over the screen
    Enter(2, MISSION_MAP_GAME);
    Tick();
    // The zone over the view's upper right quarter, above the view's other children.
    FrameRect view{};
    FrameGetInnerRect(View(), &view);
    const float w = view.x1 - view.x0, h = view.y1 - view.y0;
    const FrameId zone = FrameCreate(View(), 0, GM_VIEW_CHILD_SWIPE_ZONE, GmCameraSwipeZoneProc, nullptr, nullptr);
    FrameSetRect(zone, {w / 2, h / 2}, {w / 2, h / 2});
    FrameSetDepth(zone, 20);
    Tick();
    fakes.picked = kFoe;
    // Touch positions are fractions of the screen; the screen's middle is the view's.
    const Coord2f screen = FrameGetScreenSize();
    const auto at = [&](float x, float y) { return Coord2f{(view.x0 + x) / screen.x, (view.y0 + y) / screen.y}; };
    constexpr uint32_t kFinger = 9;
    struct Case {
        float moved;  // units to the right before the finger lifts
        bool clicks;
    };
    for (const Case& c : {Case{0, true}, Case{2, true}, Case{3, false}, Case{40, false}}) {
        SCOPED_TRACE(c.moved);
        fakes.pickedAt.clear();
        FrTouchDown(kFinger, at(w * 3 / 4, h * 3 / 4));
        FrTouchMove(kFinger, at(w * 3 / 4 + c.moved, h * 3 / 4));
        FrTouchUp(kFinger, at(w * 3 / 4 + c.moved, h * 3 / 4));
        ASSERT_EQ(fakes.pickedAt.size(), c.clicks ? 1u : 0u);
        if (c.clicks) {
            // The point where the finger went down, in the view's -1..1 space.
            EXPECT_NEAR(fakes.pickedAt[0].x, 0.5f, 1e-4f);
            EXPECT_NEAR(fakes.pickedAt[0].y, 0.5f, 1e-4f);
        }
    }
}

TEST_F(GmViewWorldTest, TheWheelZoomsWholeNotchesAndDropsSmallerDeltas) {
    Enter(2, MISSION_MAP_GAME);
    GmCamSetAgent(kGmViewWorldOwn);
    struct Case {
        float delta;
        float change;
    } cases[] = {{60.0f, 0.0f}, {119.0f, 0.0f}, {-119.0f, 0.0f}, {120.0f, -93.75f}, {240.0f, -187.5f},
                 {-240.0f, 187.5f}};
    for (const Case& c : cases) {
        GmCamState* state = GmCamGetCamState();
        state->desiredDistance = state->distance = 400.0f;
        FrameMouseMsg wheel{0, 0, 0.0f, 0.0f, 1, 0, 0};
        std::memcpy(&wheel.button, &c.delta, sizeof c.delta);
        Deliver(FRAME_MSG_MOUSE_WHEEL, &wheel, nullptr);
        EXPECT_EQ(state->desiredDistance - 400.0f, c.change) << c.delta;
    }
}

TEST_F(GmViewWorldTest, GoldStaysOutOfOutpostsAndASingleGoldDropsWithoutAsking) {
    const uint32_t gold[2] = {5, 0};
    FrameDropMsg over{0.0f, 0.0f, GM_DRAG_GOLD, gold, nullptr, 0, 0};
    Enter(2, MISSION_MAP_OUTPOST);
    EXPECT_EQ(GmViewDragOverResult(over), 0u);
    LeaveGame();
    Enter(2, MISSION_MAP_GAME, kInventory);
    EXPECT_EQ(GmViewDragOverResult(over), GM_DRAG_ITEM);
    Deliver(FRAME_MSG_DROP, &over, nullptr);
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{47}));
    EXPECT_EQ(ViewChild(116), 0u);
}

TEST_F(GmViewWorldTest, MoreThanOneGoldOrAStackAsksHowMany) {
    const uint32_t gold[2] = {5, 0};
    FrameDropMsg over{0.0f, 0.0f, GM_DRAG_GOLD, gold, nullptr, 0, 0};
    Enter(2, MISSION_MAP_GAME, kInventory + ";words 319 7 500;words 312 5 3");
    Deliver(FRAME_MSG_DROP, &over, nullptr);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{});
    ASSERT_NE(ViewChild(116), 0u);
    EXPECT_TRUE(FrameHasClass(ViewChild(116), GmGoldSplitProc));
    uintptr_t maximum = 0;
    FrameSendMsg(FrameGetChild(ViewChild(116), GMGOLDSPLIT_CHILD_EDIT), GMGOLDEDIT_MSG_GET_MAXIMUM, nullptr, &maximum);
    EXPECT_EQ(maximum, 500u);
    // The stack of three dragged from its bag onto the world; its dialog's texts are the
    // interface's own.
    UiTestTextUseStringFiles();
    const uint32_t stack[2] = {5, 5};
    FrameDropMsg item{0.0f, 0.0f, GM_DRAG_ITEM, stack, nullptr, 0, 0};
    Deliver(FRAME_MSG_DROP, &item, nullptr);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{});
    const FrameId split = ViewChild(117);
    ASSERT_NE(split, 0u);
    EXPECT_TRUE(FrameHasClass(split, GmItemSplitProc));
    // Its question and its OK button say what they are for.
    s_drawnTexts.clear();
    FrameAddClass(FrameGetChild(split, GM_ITEM_SPLIT_CHILD_OK), DrawnTextProbe, 0);
    ServeTexts();
    Tick();
    TArray<char16_t> prompt;
    FrameSendMsg(FrameGetChild(split, GM_ITEM_SPLIT_CHILD_PROMPT), CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &prompt);
    prompt.Append(0);
    EXPECT_EQ(CodedText(prompt.Ptr()), "[807]");
    EXPECT_EQ(UiTestShown(prompt.Ptr()), u"How many do you want to drop?");
    ASSERT_FALSE(s_drawnTexts.empty());
    EXPECT_EQ(s_drawnTexts.back(), u"Drop");
}

TEST_F(GmViewWorldTest, AnItemDroppedSoonAfterATradeEventAsksFirst) {
    Enter(2, MISSION_MAP_GAME, kInventory);
    // A fresh view counts the last trade event as a minute old: the drop goes at once.
    GmViewDropItem(View(), 5);
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{44}));
    EXPECT_EQ(ViewChild(101), 0u);
    GmViewNoteTradeEvent();
    GmViewDropItem(View(), 5);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{});
    const FrameId box = ViewChild(101);
    ASSERT_NE(box, 0u);
    EXPECT_EQ(FrameGetUserData(box), 5u);
}

}  // namespace

namespace {

TEST_F(GmViewWorldTest, TheCameraAndWalkingFollowTheirOptionsWhenTheyChange) {
    Enter(2, MISSION_MAP_GAME);
    ViewCalls();
    // Stored as the options pages store them (without the save, which needs the program's
    // event context).
    PrefStoreFlag(PREF_FLAG_VIEW_CAMERA_22, !PrefGetFlag(PREF_FLAG_VIEW_CAMERA_22), false);
    PrefStoreFlag(PREF_FLAG_VIEW_WALK_66, !PrefGetFlag(PREF_FLAG_VIEW_WALK_66), false);
    const std::vector<std::string> calls = ViewCalls();
    PrefStoreFlag(PREF_FLAG_VIEW_CAMERA_22, !PrefGetFlag(PREF_FLAG_VIEW_CAMERA_22), false);
    PrefStoreFlag(PREF_FLAG_VIEW_WALK_66, !PrefGetFlag(PREF_FLAG_VIEW_WALK_66), false);
    EXPECT_EQ(calls, (std::vector<std::string>{"cam pref22 " + std::to_string(!PrefGetFlag(PREF_FLAG_VIEW_CAMERA_22)),
                                                 "walk pref66 " + std::to_string(!PrefGetFlag(PREF_FLAG_VIEW_WALK_66))}));
}

}  // namespace

namespace {

TEST_F(GmViewWorldTest, TheRightOrMiddleButtonAloneLooksAroundAndItsDragTurnsTheCamera) {
    Enter(2, MISSION_MAP_GAME);
    GmCamSetAgent(kGmViewWorldOwn);
    struct Case {
        uint32_t button, mask;
        uint32_t look;
    } cases[] = {{2, 0x4, 1}, {1, 0x2, 1}, {1, 0x6, 0}, {2, 0x6, 0}, {0, 0x1, 0}};
    for (const Case& c : cases) {
        FrameMouseMsg down{c.button, 0, 0.0f, 0.0f, 1, c.mask, 0};
        Deliver(FRAME_MSG_MOUSE_DOWN, &down, nullptr);
        EXPECT_EQ(GmCamGetRequest(GMCAM_REQUEST_MOUSE_HELD), c.look) << c.button << " " << c.mask;
        FrameMouseMsg up{c.button, 0, 0.0f, 0.0f, 1, 0, 0};
        Deliver(FRAME_MSG_MOUSE_UP, &up, nullptr);
        EXPECT_EQ(GmCamGetRequest(GMCAM_REQUEST_MOUSE_HELD), 0u);
    }
    GmCamState* state = GmCamGetCamState();
    state->desiredYaw = state->yaw = 0.5f;
    FrameMouseMsg drag{0, 0, 10.0f, 0.0f, 0, 0x4, 0};
    Deliver(FRAME_MSG_MOUSE_DRAG_RELATIVE, &drag, nullptr);
    EXPECT_NEAR(state->desiredYaw, 0.5f - 10 * 0.0013962634f * GmCamGetRotationSpeed(), 1e-5f);
}

}  // namespace

}  // namespace GmViewWorldTest_cpp

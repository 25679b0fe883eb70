// The game view on a real window of the test's own X server: the in-game fixture's client
// modules and test game server, but the frame system on the window's device in an event
// context, so that key presses, pointer moves, clicks, drags and wheel turns made through
// the X Test extension reach the view and its skill bar through the window layer as a
// player's do. The own character stands in a game map (or an outpost) with four skills on
// its bar; requests are read back at the test game server.
// gtest before Xlib: Xlib's macros clash with gtest's names.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Base/Os/OsInput.h"
#include "Base/Os/OsInputGamepad.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Product.h"
#include "Base/Services/Settings.h"
#include "Base/Rtl/Prop.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliSkill.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Chat/CtApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrConst.h"
#include "Pref/PrData.h"
#include "Pref/PrIds.h"
#include "Support/TempFolder.h"
#include "Support/XGameWindow.h"
#include "Support/XServer.h"
#include "Support/XTestInput.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Controls/UiCtlPlace.h"
#include "Ui/Dialog/DlgOptions.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/Controls/GmCtlSkList.h"
#include "Ui/Game/Controls/GmCtlSkListEntry.h"
#include "Ui/Game/Deck/DeckBuilder.h"
#include "Ui/Game/GmAgentDoll.h"
#include "Ui/Game/Inventory/InvBag.h"
#include "Ui/UiIcon.h"
#include "UiChFake.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmChat.h"
#include "Ui/Game/GmChatLog.h"
#include "Ui/Game/GmCoreAction.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/Help/HelpGuide.h"
#include "Ui/Game/GmSkBar.h"
#include "Ui/Game/GmSkSlot.h"
#include "Ui/Game/GmStartMenu.h"
#include "Ui/Game/GmStartMenuBase.h"
#include "Ui/Game/GmTipSkill.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrModelInt.h"
#include "Ui/Game/GmView.h"
#include "Ui/UiOps.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/GmViewKeys.h"
#include "Ui/Game/GmViewLoop.h"
#include "Ui/Game/GmViewWorld.h"
#include "Ui/Game/GmWalk.h"
#include "Ui/Game/Weapon/GmWeaponBar.h"
#include "Ui/Game/Weapon/GmWeaponSlot.h"
#include "Ui/UiGame.h"
#include "Ui/Game/GmNpc.h"
#include "Ui/Game/GmProximityInteraction.h"
#include "Ui/Game/Hero/GmAgentCommander.h"
#include "Game/Hero/GmCommanderTest.h"
#include "GmUiTest.h"
#include "GmViewLoopEmpty.h"
#include "UiTest.h"
#include "UiTestWords.h"

namespace GmViewXTest_cpp {

namespace {

constexpr uint32_t kGmViewXMap = 11;
constexpr uint32_t kGmViewXOwn = 40, kGmViewXFriend = 41;
constexpr uint32_t kGmViewXWidth = 800, kGmViewXHeight = 600;
// The player's own character (agent 40 of player 77) and its bar of four skills (217: agent,
// count and skills, count and copies, the initial flag).
const std::string kGmViewXOwnCharacter =
    "msg 31 100000;msg 32 40 0x3000004d 1 1 100.0 100.0 0 1.0 0.0 0 200.0 0.5 20.0 0 10.0 0 0 100000 0 0.0 "
    "0.0 0.0 0.0 0 0 0.0 0.0 0;words 88 77 40;msg 34 40 1;"
    "words 217 40 4 3411 3412 3413 345 0 0 0 0 4 0 0 0 0 0 0 0 0 1";
// Key positions (X key code - 8) on the server's US layout.
constexpr uint32_t kGmViewXKey1 = 2, kGmViewXKeyW = 17, kGmViewXKeyA = 30, kGmViewXKeyD = 32;
constexpr uint32_t kGmViewXKeyEscape = 1, kGmViewXKeyM = 50;
// Requests at the game server.
constexpr uint32_t kGmViewXUseSkill = 28, kGmViewXCancel = 40, kGmViewXMoveDirection = 61, kGmViewXStopReport = 71,
                   kGmViewXSwapHotKeys = 95, kGmViewXWeaponSet = 50, kGmViewXNpcAnswer = 59, kGmViewXSetAiMode = 21;


// Walking as the program has it; only the agent view, the camera's view vector and the map,
// which the fixture lacks, are answered here (the character stands on open ground).
GmWalkOps GmViewXWalkOps() {
    GmWalkSetOps(nullptr);
    GmWalkOps ops = GmWalkGetOps();
    ops.agentHasView = [](uint32_t agent) { return agent != 0; };
    ops.agentVelocity = [](uint32_t, float out[3]) { out[0] = out[1] = out[2] = 0.0f; };
    ops.camViewVector = [](Coord3f* out) { *out = {1.0f, 0.0f, 0.0f}; };
    ops.pickGround = [](const Coord2f&, AgentPoint*) { return false; };
    ops.insideMap = [](const AgentPoint&) { return true; };
    return ops;
}

// The agent views: the own character and a friend, which the pointer's pick finds.
uint32_t g_gmViewXTarget;
const GmViewWorldOps kGmViewXWorldOps = {
    .agentValid = [](uint32_t agent) { return agent == kGmViewXOwn || agent == kGmViewXFriend; },
    .agentType = [](uint32_t) { return GM_AGENT_TYPE_CHAR; },
    .charAllegiance = [](uint32_t) { return 1u; },
    .charStatus = [](uint32_t) { return 0u; },
    .gadgetFlags = [](uint32_t) { return 0u; },
    .pick = [](uint32_t, const float*) { return kGmViewXFriend; },
    .autoTargetActive = [] { return false; },
    .autoTarget = [] { return 0u; },
    .setTarget = [](uint32_t agent) { g_gmViewXTarget = agent; },
};

// The core actions over the same agents; nothing is asked of the world.
GmCoreActionOps GmViewXCoreOps() {
    GmCoreActionOps ops{};
    ops.agentValid = kGmViewXWorldOps.agentValid;
    ops.agentType = kGmViewXWorldOps.agentType;
    ops.charStatus = kGmViewXWorldOps.charStatus;
    ops.charAllegiance = kGmViewXWorldOps.charAllegiance;
    ops.charPlayerId = [](uint32_t) { return 0u; };
    ops.autoTarget = [] { return 0u; };
    ops.setManualTarget = [](uint32_t) {};
    ops.classFlags = [](uint32_t) { return 0u; };
    ops.controlledAgent = [] { return kGmViewXOwn; };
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
    ops.request38 = [](uint32_t, uint32_t) {};
    ops.request51 = [](uint32_t) {};
    ops.request57 = ops.request63 = ops.request81 = [](uint32_t, uint32_t) {};
    ops.targetCall = [](uint32_t, uint32_t) {};
    ops.walkTo = [](const AgentPoint&) {};
    ops.broadcastPlayerAction = [](uint32_t) {};
    return ops;
}

// The selections a window hears.
std::vector<UiMsgGameSelect> g_gmViewXSelections;
uintptr_t GmViewXSelectProbe(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameRegisterBroadcast(hdr->frameId, UI_MSG_GAME_SELECT_AGENT);
    if (hdr->msgId == UI_MSG_GAME_SELECT_AGENT)
        g_gmViewXSelections.push_back(*static_cast<const UiMsgGameSelect*>(data));
    return FrameCallBaseProc(hdr, data, result);
}

FrameId g_gmViewXGame;
// The window's frame system takes the pad with the program's default map (GmViewXPad).
bool g_gmViewXWantPad;
// A bar as the deck builder has one (no use, no deck-builder button), made when asked.
bool g_gmViewXWantEditingBar;
FrameId g_gmViewXEditingBar;


// The window's event context runs its handlers in a property context of its own; the
// fixture's client modules live in the test's. While the window stands, the event context
// uses the test's module states (all but its own clock, random state and event record) and
// gets its own back before it goes. The test reads the event context's clock meanwhile.
PropContext* g_gmViewXTestProp;
void* g_gmViewXOwnSlots[PROP_IDS];
void* g_gmViewXTestClock;
bool GmViewXShared(uint32_t slot) {
    return slot != PROP_ID_RANDOM && slot != PROP_ID_TIME && slot != PROP_ID_EVENT;
}

void GmViewXOnQuit(const EvtMsgHdr*, const void*) {
    FrameShutdownTicks();
    PropContext* own = PropContextGet();
    for (uint32_t slot = 0; slot < PROP_IDS; ++slot)
        if (GmViewXShared(slot))
            own->slot[slot] = g_gmViewXOwnSlots[slot];
    g_gmViewXTestProp->slot[PROP_ID_TIME] = g_gmViewXTestClock;
}

void GmViewXOnStart(const EvtMsgHdr*, const void*) {
    PropContext* own = PropContextGet();
    for (uint32_t slot = 0; slot < PROP_IDS; ++slot) {
        if (GmViewXShared(slot)) {
            g_gmViewXOwnSlots[slot] = own->slot[slot];
            own->slot[slot] = g_gmViewXTestProp->slot[slot];
        }
    }
    g_gmViewXTestClock = g_gmViewXTestProp->slot[PROP_ID_TIME];
    g_gmViewXTestProp->slot[PROP_ID_TIME] = own->slot[PROP_ID_TIME];
    FrameStartup(CXGameWindow::Device());
    EvtRegisterHandler(EVENT_QUIT, GmViewXOnQuit, 0);
    UiTestTextUseStringFiles();
    if (g_gmViewXWantPad)
        UiTestEnableDefaultPadMap();
    const Coord2f screen = FrameGetScreenSize();
    g_gmViewXGame = FrameCreate(0, 0, 0, UiGameProc, nullptr, nullptr);
    FrameSetRect(g_gmViewXGame, Coord2f{0, 0}, screen);
    const FrameId probe = FrameCreate(0, 0, 0, GmViewXSelectProbe, nullptr, nullptr);
    FrameSetMouseFlags(probe, 0, ~0u);
    if (g_gmViewXWantEditingBar) {
        g_gmViewXEditingBar = FrameCreate(0, SKILL_SLOT_STYLE_ALWAYS_TIP | SKILL_BAR_STYLE_SINGLE_ROW, 0, GmSkBarProc,
                                          nullptr, nullptr);
        FrameSetRect(g_gmViewXEditingBar, Coord2f{screen.x / 4, screen.y / 2}, Coord2f{400, 50});
    }
}

class GmViewX : public GmUiTest {
protected:
    GmViewX() { m_withContent = true; }
    void SetUp() override {
        if (!TestStartXServer())
            GTEST_SKIP() << "no X server";
        GmUiTest::SetUp();
        m_setUp = true;
        m_registerHotkeys = true;
        m_ops.setFlushDelay = [](uint32_t) {};  // no game connection of the program's own
        FrameSetKeyRemapTable(KEYS, ConstKeyGetDefaultMap());
        m_loopOps = GmViewLoopEmptyWorldOps();  // the camera still moves and sets the view
        GmViewLoopSetOps(&m_loopOps);
        m_walkOps = GmViewXWalkOps();
        GmWalkSetOps(&m_walkOps);
        GmWalkShutdown();
        GmViewWorldSetOps(&kGmViewXWorldOps);
        m_coreOps = GmViewXCoreOps();
        GmCoreActionSetOps(&m_coreOps);
        g_gmViewXTarget = 0;
        g_gmViewXSelections.clear();
        SetMap(kGmViewXMap, 2);
        LoadForms();
    }
    void TearDown() override {
        if (!m_setUp)
            return;
        // The window's quit takes the frame system, and the view with it, down.
        m_window.reset();
        PropContextSet(g_gmViewXTestProp);
        m_game = 0;
        g_gmViewXGame = 0;
        g_gmViewXWantEditingBar = false;
        g_gmViewXEditingBar = 0;
        GmWalkShutdown();
        GmWalkSetOps(nullptr);
        GmCoreActionSetOps(nullptr);
        GmViewWorldSetOps(nullptr);
        GmViewLoopSetOps(nullptr);
        GmCamReset();
        GmUiTest::TearDown();
    }

    // The frame system moves from the fixture's headless device to the window's; the game
    // frame stands on the window and the own character enters a map of that kind.
    void Start(uint32_t mapKind) {
        FrameShutdown();
        FrameReleaseModels();
        FrTickReset(nullptr);
        HandleCloseSafe(m_device);
        m_device = nullptr;
        g_gmViewXTestProp = PropContextGet();
        PropContextSet(nullptr);  // an event context starts from none
        m_window.emplace();
        const bool started = m_window->Start("game view", kGmViewXWidth, kGmViewXHeight, GmViewXOnStart);
        PropContextSet(g_gmViewXTestProp);
        ASSERT_TRUE(started);
        FrameSetKeyRemapTable(KEYS, ConstKeyGetDefaultMap());  // the frame system's start-up reset it
        m_game = g_gmViewXGame;
        EnterGame(kGmViewXMap, mapKind, 0, 0, kGmViewXOwnCharacter);
        ASSERT_NE(View(), 0u);
        GmWalkSetPlayer(m_playerId);  // the recording neighbours only note the view's call
        GmCamSetAgent(kGmViewXOwn);
        Passes(20);
        Sent();
        TestXFocus(m_window->Handle());
    }
    // Passes of the window's context; the test's own property context is current again
    // after each.
    static void Passes(int count) {
        for (int i = 0; i < count; ++i) {
            CXGameWindow::Pass();
            PropContextSet(g_gmViewXTestProp);
        }
    }
    // Passes until done() holds (the X server answers on its own time); false after 20 s.
    static bool PassUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            Passes(1);
            if (done())
                return true;
        }
        return false;
    }
    // Where a point of the frame system's screen lies on the X screen.
    void PointerTo(Coord2f at) const {
        int x = 0, y = 0;
        uint32_t w = 0, h = 0;
        TestXGeometry(m_window->Handle(), &x, &y, &w, &h);
        const Coord2f screen = FrameGetScreenSize();
        TestXMove(x + static_cast<int>(at.x / screen.x * static_cast<float>(w)),
                  y + static_cast<int>((1 - at.y / screen.y) * static_cast<float>(h)));
    }
    void PointerToFrame(FrameId frame) const { PointerTo(Centre(frame)); }
    // The centre of a frame once it has been laid out. A frame made or placed by the test
    // has no rectangle until the frames' next tick, and a pass of the window need not tick
    // them: on a busy machine ten passes can go by within a millisecond, and the pointer
    // went to the corner of the window.
    static Coord2f Centre(FrameId frame) {
        FrameRect r{};
        const bool laidOut = PassUntil([&] {
            FrameGetOuterRect(frame, &r);
            return r.x1 > r.x0 && r.y1 > r.y0;
        });
        EXPECT_TRUE(laidOut) << "frame " << frame << " was never laid out";
        return Coord2f{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
    }
    // Presses the left button where the pointer stands (at from) and moves it to `to` in
    // steps, as a hand moves; the caller lets go.
    void PressAndMove(Coord2f from, Coord2f to) const {
        TestXButton(1, true);
        Passes(5);
        for (int step = 1; step <= 8; ++step) {
            const float t = static_cast<float>(step) / 8;
            PointerTo(Coord2f{from.x * (1 - t) + to.x * t, from.y * (1 - t) + to.y * t});
            Passes(3);
        }
    }
    // A point of the open world: high in the middle, away from every heads-up window.
    void PointerToWorld() const {
        const Coord2f screen = FrameGetScreenSize();
        PointerTo(Coord2f{screen.x / 2, screen.y * 0.6f});
    }
    FrameId Slot(uint32_t hotKey) const {
        return FrameGetChild(ViewChild(GM_VIEW_CHILD_SKILL_BAR), static_cast<int32_t>(hotKey));
    }
    // Passes until the game server has had a request of that id; all it had meanwhile.
    bool ServerGets(uint32_t id, std::vector<std::vector<uint32_t>>* got) {
        return PassUntil([&] {
            for (std::vector<uint32_t>& record : Sent())
                got->push_back(std::move(record));
            for (const std::vector<uint32_t>& record : *got)
                if (record[0] == id)
                    return true;
            return false;
        });
    }
    static float FacingYaw() {
        float facing[2] = {};
        CharCliGetFacing(facing);
        return std::atan2(facing[1], facing[0]);
    }

    std::optional<CXGameWindow> m_window;
    GmWalkOps m_walkOps{};
    GmCoreActionOps m_coreOps{};
    GmViewLoopOps m_loopOps{};
    bool m_setUp = false;
};

// The pad on the real window: the fake pad provider, a library the pad layer loads by its
// path, stands for a plugged-in pad that the window's pad layer reads every pass as it
// reads a real one. The test sets the buttons it holds.
class GmViewXPad : public GmViewX {
protected:
    using SetPadProc = void (*)(uint32_t index, const OsGamepadRawState* state, uint32_t result);
    static constexpr uint32_t kUnplugged = 1167;  // the provider's answer for a missing pad

    void SetUp() override {
        GmViewX::SetUp();
        if (IsSkipped())
            return;
        static const char* const kProviders[] = {KS_FAKE_PAD_PATH};
        OsInputGamepadUnload();
        OsInputGamepadSetProviders(kProviders, 1);
        OsInputGamepadLoad();
        m_provider = dlopen(KS_FAKE_PAD_PATH, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_TRUE(m_provider);
        m_setPad = reinterpret_cast<SetPadProc>(dlsym(m_provider, "KsPadFakeSet"));
        ASSERT_TRUE(m_setPad);
        g_gmViewXWantPad = true;
    }
    void TearDown() override {
        if (m_setPad) {
            const OsGamepadRawState rest{};
            m_setPad(0, &rest, kUnplugged);
        }
        GmProximityTrackerClear();
        GmProximitySetOps(nullptr);
        GmViewX::TearDown();
        g_gmViewXWantPad = false;
        if (m_provider)
            dlclose(m_provider);
        OsInputGamepadUnload();
        OsInputGamepadSetProviders(nullptr, 0);
        FrGamepadReset();
    }
    // Pad 0 plugged in, holding these buttons from the next read on.
    void Hold(uint16_t buttons) const {
        OsGamepadRawState raw{};
        raw.buttons = buttons;
        m_setPad(0, &raw, 0);
    }

    void* m_provider = nullptr;
    SetPadProc m_setPad = nullptr;
};

}  // namespace

// Key 1 uses the first skill at the game server, and the pointer resting on a slot opens
// that skill's tooltip.
TEST_F(GmViewX, KeyOneUsesTheFirstSkillAndHoveringASlotOpensItsTooltip) {
    Start(MISSION_MAP_GAME);
    TestXKey(kGmViewXKey1, true);
    TestXKey(kGmViewXKey1, false);
    std::vector<std::vector<uint32_t>> got;
    ASSERT_TRUE(ServerGets(kGmViewXUseSkill, &got));
    EXPECT_EQ(got, (std::vector<std::vector<uint32_t>>{{kGmViewXUseSkill, kGmViewXOwn, 3411, 0, 0}}));

    ASSERT_NE(Slot(2), 0u);
    PointerToFrame(Slot(2));
    ASSERT_TRUE(PassUntil([&] { return FrameGetHovered() == Slot(2); }));
    ASSERT_TRUE(PassUntil([] {
        const FrameId tip = FrameGetChild(0, -1);
        return tip && FrameHasClass(tip, GmTipSkillProc);
    }));
}

// W held walks (move requests reach the server) and letting go reports where the character
// stopped; A and D held turn the standing character left and right.
TEST_F(GmViewX, WHeldWalksAndATurnsLeftAndDRight) {
    Start(MISSION_MAP_GAME);
    TestXKey(kGmViewXKeyW, true);
    std::vector<std::vector<uint32_t>> got;
    EXPECT_TRUE(ServerGets(kGmViewXMoveDirection, &got));
    TestXKey(kGmViewXKeyW, false);
    got.clear();
    EXPECT_TRUE(ServerGets(kGmViewXStopReport, &got));

    struct Case {
        uint32_t key;
        float sign;
    } cases[] = {{kGmViewXKeyA, 1.0f}, {kGmViewXKeyD, -1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const float before = FacingYaw();
        TestXKey(c.key, true);
        EXPECT_TRUE(PassUntil([&] { return (FacingYaw() - before) * c.sign > 0.2f; }));
        TestXKey(c.key, false);
        Passes(10);
        const float after = FacingYaw();
        Passes(10);
        EXPECT_FLOAT_EQ(FacingYaw(), after);  // only while held
    }
}

// Over the open world the wheel zooms the camera by whole notches and a right-button drag
// turns it; a click on an agent selects it.
TEST_F(GmViewX, TheWheelZoomsARightDragTurnsTheCameraAndAClickSelectsAnAgent) {
    Start(MISSION_MAP_GAME);
    PointerToWorld();
    ASSERT_TRUE(PassUntil([&] { return FrameGetHovered() == View(); }));
    GmCamState* state = GmCamGetCamState();
    // The camera's distance outlives a game (an earlier test may have zoomed in close to the
    // minimum): start from one a whole notch can zoom in from.
    state->desiredDistance = state->distance = 250.0f;
    const float distance = state->desiredDistance;
    TestXButton(4, true);  // one notch away from the user: in
    TestXButton(4, false);
    ASSERT_TRUE(PassUntil([&] { return state->desiredDistance != distance; }));
    EXPECT_FLOAT_EQ(state->desiredDistance, distance - 93.75f);

    // The camera has no agent position to follow here: it starts from a set yaw.
    state->desiredYaw = state->yaw = 0.5f;
    const float yaw = state->desiredYaw;
    TestXButton(3, true);
    ASSERT_TRUE(PassUntil([] { return GmCamGetRequest(GMCAM_REQUEST_MOUSE_HELD) != 0; }));
    Passes(5);
    const Coord2f screen = FrameGetScreenSize();
    PointerTo(Coord2f{screen.x * 0.65f, screen.y * 0.6f});
    EXPECT_TRUE(PassUntil([&] { return state->desiredYaw < yaw; }));  // to the right
    TestXButton(3, false);
    ASSERT_TRUE(PassUntil([] { return GmCamGetRequest(GMCAM_REQUEST_MOUSE_HELD) == 0; }));

    PointerToWorld();
    Passes(5);
    TestXButton(1, true);
    TestXButton(1, false);
    ASSERT_TRUE(PassUntil([] { return !g_gmViewXSelections.empty(); }));
    EXPECT_EQ(g_gmViewXSelections[0].id, kGmViewXFriend);
    EXPECT_EQ(g_gmViewXSelections[0].selectFlags, uint32_t{UiMsgGameSelect::FLAG_DUE_TO_CLICK});
    EXPECT_EQ(g_gmViewXTarget, kGmViewXFriend);
}



// Escape closes the open dialog and only then, with nothing left to close, cancels the
// current action (the default map gives Escape the cancel action); M, the world map's key,
// opens the map over the whole screen and closes it again.
TEST_F(GmViewX, EscapeClosesTheOpenDialogBeforeItCancelsAndMTogglesTheWorldMap) {
    Start(MISSION_MAP_GAME);
    ASSERT_NE(GmViewDialogShow(View(), DLG_INVENTORY, true, nullptr), 0u);
    Passes(5);
    const auto press = [](uint32_t key) {
        TestXKey(key, true);
        TestXKey(key, false);
    };
    press(kGmViewXKeyEscape);
    ASSERT_TRUE(PassUntil([&] { return DialogGetFrame(View(), DLG_INVENTORY) == 0; }));
    Passes(5);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{}) << "the dialog took the key";
    press(kGmViewXKeyEscape);
    std::vector<std::vector<uint32_t>> got;
    ASSERT_TRUE(ServerGets(kGmViewXCancel, &got));

    press(kGmViewXKeyM);
    ASSERT_TRUE(PassUntil([&] { return GmViewWorldMapIsFull(View()); }));
    press(kGmViewXKeyM);
    ASSERT_TRUE(PassUntil([&] {
        const FrameId map = ViewChild(GM_VIEW_CHILD_WORLD_MAP);
        return !map || FrameIsDestroying(map) || FrameGetUserData(map) == 1;  // closing or gone
    }));
}

// A bar without the view's use and deck-builder styles (as the deck builder has one) moves
// its skills: slot 1 dragged onto slot 4 with the real pointer swaps them at the server, and
// the view's own bar follows.
TEST_F(GmViewX, DraggingSlotOneOntoSlotFourOfAnEditingBarSwapsThem) {
    g_gmViewXWantEditingBar = true;
    Start(MISSION_MAP_OUTPOST);
    const FrameId bar = g_gmViewXEditingBar;
    FrameSendMsg(bar, GM_SKILL_BAR_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t{kGmViewXOwn}), nullptr);
    Passes(10);
    const FrameId slot1 = FrameGetChild(bar, 1), slot4 = FrameGetChild(bar, 4);
    ASSERT_NE(slot4, 0u);
    PointerToFrame(slot1);
    ASSERT_TRUE(PassUntil([&] { return FrameGetHovered() == slot1; }));
    PressAndMove(Centre(slot1), Centre(slot4));
    TestXButton(1, false);
    std::vector<std::vector<uint32_t>> got;
    ASSERT_TRUE(ServerGets(kGmViewXSwapHotKeys, &got)) << testing::PrintToString(got);
    uint32_t skill1 = 9, skill4 = 9, copy = 0;
    ChCliSkillGetHotKey(kGmViewXOwn, 1, &skill1, &copy);
    ChCliSkillGetHotKey(kGmViewXOwn, 4, &skill4, &copy);
    EXPECT_EQ(skill1, 0u);
    EXPECT_EQ(skill4, 3412u);
    EXPECT_EQ(GmCtlSkImageGetInfo(FrameGetChild(Slot(4), GM_SKILL_SLOT_CHILD_IMAGE)).skillId, 3412u);
}

// Talking and commanding on the real window: an NPC's answer clicked, a hero commander's mode
// button clicked and a skill dragged along the hero's bar.
class GmViewXTalk : public GmViewX {
protected:
    static std::u16string Literal(const std::u16string& text) {
        return TextEncode(8, TEXT_PARAM_LIT1, text.c_str(), TEXT_PARAM_END);
    }
    // The pointer onto a frame, the left button pressed and let go there.
    void ClickOn(FrameId frame) {
        PointerToFrame(frame);
        ASSERT_TRUE(PassUntil([&] { return FrameGetHovered() == frame; }))
            << "hovered " << FrameGetHovered() << " code " << FrameGetChildCode(FrameGetHovered()) << " of "
            << FrameGetParent(FrameGetHovered()) << " code " << FrameGetChildCode(FrameGetParent(FrameGetHovered()))
            << "; view " << View() << " enabled " << FrameIsEnabledInTree(frame) << " visible " << FrameIsVisible(frame)
            << " parent enabled " << FrameIsEnabledInTree(FrameGetParent(frame));
        TestXButton(1, true);
        Passes(2);
        TestXButton(1, false);
    }
    // The game entered (map kind), the player's party with hero 1 out as agent 201 (and the
    // more steps), and a commander window for the hero, once it stands laid out.
    FrameId StartWithHerosCommander(uint32_t mapKind, const std::string& more = "");
};

TEST_F(GmViewXTalk, AClickedAnswerOfAnNpcGoesToTheServer) {
    Start(MISSION_MAP_GAME);
    Serve("words 127" + UiTestTextWords(Literal(u"Welcome, traveller."), 61) + ";words 128 0");
    for (const auto& [text, value] : {std::pair<std::u16string, uint32_t>{u"Tell me more", 10},
                                      {u"Trade", 11}, {u"Farewell", 12}})
        Serve("words 125 0" + UiTestTextWords(Literal(text), 64) + " " + std::to_string(value) + " 0");
    const FrameId dialog = DialogGetFrame(View(), DLG_NPC_INTERACT);
    ASSERT_NE(dialog, 0u);
    std::vector<FrameId> answers;
    ASSERT_TRUE(PassUntil([&] {
        answers.clear();
        const FrameId body = CtlViewGetPage(FrameGetChild(dialog, GM_NPC_CHILD_VIEW));
        for (FrameId c = FrameGetRelative(body, FRAME_RELATION_CHILD_FIRST, 0); c;
             c = FrameGetRelative(body, FRAME_RELATION_CHILD_NEXT, c)) {
            FrameRect r{};
            FrameGetOuterRect(c, &r);
            if (FrameGetChildCode(c) == GM_NPC_BODY_CHILD_ANSWER && r.y1 > r.y0)
                answers.push_back(c);
        }
        return answers.size() == 3;
    }));
    ClickOn(answers[1]);
    std::vector<std::vector<uint32_t>> got;
    ASSERT_TRUE(ServerGets(kGmViewXNpcAnswer, &got)) << testing::PrintToString(got);
    EXPECT_EQ(got.back(), (std::vector<uint32_t>{kGmViewXNpcAnswer, 11}));
}

// A hero of the player's party, agent 201 with four skills on its bar.
constexpr uint32_t kGmViewXHero = 1, kGmViewXHeroAgent = 201;

// A click on the hero commander's third mode button asks the server for that mode.
FrameId GmViewXTalk::StartWithHerosCommander(uint32_t mapKind, const std::string& more) {
    Start(mapKind);
    Serve(kCommanderParty + ";" + GmCommanderHeroRecords(kGmViewXHero, kGmViewXHeroAgent, 1) + ";" +
          GmCommanderJoin(kGmViewXHero, kGmViewXHeroAgent) + (more.empty() ? "" : ";" + more));
    const FrameId commander = FrameCreate(View(), 0, 996, GmAgentCommanderProc, nullptr, nullptr);
    FrameSetRect(commander, Coord2f{200, 250}, Coord2f{300, 90});
    FrameSendMsg(commander, AGENT_COMMANDER_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t{kGmViewXHeroAgent}),
                 nullptr);
    EXPECT_TRUE(PassUntil([&] {
        FrameRect r{};
        FrameGetOuterRect(FrameGetChild(commander, AGENT_COMMANDER_CHILD_MODE_FIRST), &r);
        return r.x1 > r.x0;
    }));
    return commander;
}

TEST_F(GmViewXTalk, AClickedModeButtonOfAHerosCommanderAsksForTheMode) {
    const FrameId commander = StartWithHerosCommander(MISSION_MAP_GAME);
    Sent();
    ClickOn(FrameGetChild(commander, AGENT_COMMANDER_CHILD_MODE_FIRST + 2));
    std::vector<std::vector<uint32_t>> got;
    ASSERT_TRUE(ServerGets(kGmViewXSetAiMode, &got)) << testing::PrintToString(got);
    EXPECT_EQ(got.back(), (std::vector<uint32_t>{kGmViewXSetAiMode, kGmViewXHeroAgent, 2}));
}

// In an outpost a click on the hero commander's bar opens the deck builder for the hero;
// there the hero's first skill dragged along its bar onto the fourth slot swaps the two at
// the server, and the commander's bar follows.
TEST_F(GmViewXTalk, ASkillDraggedAlongAHerosBarSwapsTheSlots) {
    constexpr uint32_t kDeckBuilder = 10;
    const FrameId commander =
        StartWithHerosCommander(MISSION_MAP_OUTPOST, "words 217 201 4 3411 3412 3413 345 0 0 0 0 4 0 0 0 0 0 0 0 0 1");
    const FrameId commanderBar = FrameGetChild(commander, AGENT_COMMANDER_CHILD_SKILL_BAR);
    ASSERT_NE(FrameGetChild(commanderBar, 1), 0u);
    ClickOn(FrameGetChild(commanderBar, 1));
    ASSERT_TRUE(PassUntil([&] { return DialogGetFrame(View(), kDeckBuilder) != 0; }));
    const FrameId window = DialogGetFrame(View(), kDeckBuilder);
    const FrameId bar = FrameGetChild(FrameGetChild(window, DECK_CHILD_CHOOSER), DECK_CHOOSER_CHILD_BAR);
    ASSERT_NE(bar, 0u);
    const FrameId slot1 = FrameGetChild(bar, 1), slot4 = FrameGetChild(bar, 4);
    ASSERT_NE(slot4, 0u);
    Sent();
    PointerToFrame(slot1);
    ASSERT_TRUE(PassUntil([&] { return FrameGetHovered() == slot1; }));
    PressAndMove(Centre(slot1), Centre(slot4));
    TestXButton(1, false);
    std::vector<std::vector<uint32_t>> got;
    ASSERT_TRUE(ServerGets(kGmViewXSwapHotKeys, &got)) << testing::PrintToString(got);
    uint32_t skill1 = 9, skill4 = 9, copy = 0;
    ChCliSkillGetHotKey(kGmViewXHeroAgent, 1, &skill1, &copy);
    ChCliSkillGetHotKey(kGmViewXHeroAgent, 4, &skill4, &copy);
    EXPECT_EQ(skill1, 0u);
    EXPECT_EQ(skill4, 3412u);
    EXPECT_EQ(GmCtlSkImageGetInfo(FrameGetChild(FrameGetChild(commanderBar, 4), GM_SKILL_SLOT_CHILD_IMAGE)).skillId,
              3412u);
}

// The help guide on the real window: the deployment names a wiki, and the addresses the
// guide's links ask to open are heard by a probe.
std::vector<std::string> g_gmViewXOpenedUrls;
uintptr_t GmViewXUrlProbe(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameRegisterBroadcast(hdr->frameId, UI_MSG_OPEN_URL);
    if (hdr->msgId == UI_MSG_OPEN_URL) {
        g_gmViewXOpenedUrls.emplace_back(static_cast<const char*>(data));
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

class GmViewXHelp : public GmViewX {
protected:
    void SetUp() override {
        GmViewX::SetUp();
        if (IsSkipped())
            return;
        g_gmViewXOpenedUrls.clear();
        setenv("XDG_CONFIG_HOME", m_settings.Sys().c_str(), 1);
        std::filesystem::create_directories(m_settings.SysSub(U8(ProductGetName())));
        std::ofstream(m_settings.SysSub(U8(ProductGetName()) + "/Settings.ini"), std::ios::binary)
            << "[Web]\nWiki=https://wiki.example.test\n";
        SettingsReload();
    }
    void TearDown() override {
        GmViewX::TearDown();
        unsetenv("XDG_CONFIG_HOME");
        SettingsReload();
    }
    CTempFolder m_settings;
};

// The help key (F10 by default) opens the guide and closes it again; a click on one of its
// entries, a skill looked at lately, asks to open that skill's wiki page.
TEST_F(GmViewXHelp, TheHelpKeyTogglesTheGuideAndAClickedEntryAsksToOpenItsPage) {
    constexpr uint32_t kGmViewXKeyF10 = 68;
    constexpr uint32_t kGmViewXHelpGuide = 16;
    Start(MISSION_MAP_GAME);
    FrameSetMouseFlags(FrameCreate(0, 0, 0, GmViewXUrlProbe, nullptr, nullptr), 0, ~0u);
    GmHelpGuideReset();  // what earlier tests of the process noted is theirs
    GmHelpGuideNoteSkill(3360);
    TestXKey(kGmViewXKeyF10, true);
    TestXKey(kGmViewXKeyF10, false);
    ASSERT_TRUE(PassUntil([&] { return DialogGetFrame(View(), kGmViewXHelpGuide) != 0; }));
    const FrameId guide = DialogGetFrame(View(), kGmViewXHelpGuide);
    EXPECT_TRUE(FrameHasClass(guide, HelpGuideProc));

    // The recent skills' group: its one entry's button.
    const FrameId page =
        FrameGetChild(FrameGetChild(FrameGetChild(guide, HELP_GUIDE_CHILD_VIEW), CTL_VIEW_CHILD_PAGE), 0);
    const FrameId group = FrameGetChild(FrameGetChild(page, HELP_GUIDE_PAGE_GROUPS), HELP_ENTRY_GROUP_SKILLS);
    const FrameId entry = FrameGetChild(FrameGetChild(group, HELP_GUIDE_GROUP_LIST), 0);
    ASSERT_NE(entry, 0u);
    const FrameId button = FrameGetChild(entry, 0);
    ASSERT_TRUE(PassUntil([&] { return FrameIsShown(entry); }));
    Passes(5);
    PointerToFrame(button);
    FrameRect at{};
    FrameGetOuterRect(button, &at);
    ASSERT_TRUE(PassUntil([&] { return FrameGetHovered() == button; }))
        << "button at " << at.x0 << "," << at.y0 << " - " << at.x1 << "," << at.y1 << ", hovered "
        << FrameGetHovered() << " in " << FrameGetParent(FrameGetHovered());
    TestXButton(1, true);
    TestXButton(1, false);
    ASSERT_TRUE(PassUntil([] { return !g_gmViewXOpenedUrls.empty(); }));
    EXPECT_EQ(g_gmViewXOpenedUrls, std::vector<std::string>{"https://wiki.example.test/wiki/Game_link:Skill_3360"});

    PointerToWorld();
    Passes(5);
    TestXKey(kGmViewXKeyF10, true);
    TestXKey(kGmViewXKeyF10, false);
    EXPECT_TRUE(PassUntil([&] { return DialogGetFrame(View(), kGmViewXHelpGuide) == 0; }));
}

// The guide remembers a group closed by its header: opened again with the places group
// closed it still lays the recent skills' entry out where a click reaches it.
TEST_F(GmViewXHelp, AGuideOpenedAgainWithItsPlacesClosedStillOpensAClickedSkillsPage) {
    constexpr uint32_t kGmViewXKeyF10 = 68;
    constexpr uint32_t kGmViewXHelpGuide = 16;
    Start(MISSION_MAP_GAME);
    FrameSetMouseFlags(FrameCreate(0, 0, 0, GmViewXUrlProbe, nullptr, nullptr), 0, ~0u);
    GmHelpGuideReset();
    GmHelpGuideNoteSkill(3360);
    GmHelpGuideNoteMission(kGmViewXMap, 1);
    const auto toggleGuide = [&](bool open) {
        TestXKey(kGmViewXKeyF10, true);
        TestXKey(kGmViewXKeyF10, false);
        return PassUntil([&] { return (DialogGetFrame(View(), kGmViewXHelpGuide) != 0) == open; });
    };
    const auto group = [&](uint32_t type) {
        const FrameId guide = DialogGetFrame(View(), kGmViewXHelpGuide);
        const FrameId page =
            FrameGetChild(FrameGetChild(FrameGetChild(guide, HELP_GUIDE_CHILD_VIEW), CTL_VIEW_CHILD_PAGE), 0);
        return FrameGetChild(FrameGetChild(page, HELP_GUIDE_PAGE_GROUPS), static_cast<int32_t>(type));
    };
    // The guide's page may be taller than its view: the wheel over the view scrolls it, as a
    // player does, until the frame lies inside the view.
    const auto inSight = [&](FrameId frame) {
        const FrameId view = FrameGetChild(DialogGetFrame(View(), kGmViewXHelpGuide), HELP_GUIDE_CHILD_VIEW);
        const auto inside = [&] {
            FrameRect r{}, v{};
            FrameGetOuterRect(frame, &r);
            FrameGetOuterRect(view, &v);
            return r.y1 > r.y0 && r.y0 >= v.y0 && r.y1 <= v.y1;
        };
        PointerToFrame(view);
        for (int turn = 0; turn < 20 && !inside(); ++turn) {
            TestXButton(5, true);
            TestXButton(5, false);
            Passes(3);
        }
        EXPECT_TRUE(PassUntil(inside)) << "frame " << frame << " never came into the guide's view";
    };
    const auto click = [&](FrameId frame) {
        inSight(frame);
        PointerToFrame(frame);
        FrameRect at{};
        FrameGetOuterRect(frame, &at);
        EXPECT_TRUE(PassUntil([&] { return FrameGetHovered() == frame; }))
            << "at " << at.x0 << "," << at.y0 << " - " << at.x1 << "," << at.y1 << ", hovered " << FrameGetHovered();
        TestXButton(1, true);
        TestXButton(1, false);
    };
    ASSERT_TRUE(toggleGuide(true));
    const FrameId places = group(HELP_ENTRY_GROUP_MISSIONS);
    ASSERT_TRUE(PassUntil([&] { return FrameIsShown(FrameGetChild(places, HELP_GUIDE_GROUP_LIST)); }));
    Passes(5);
    click(FrameGetChild(FrameGetChild(places, HELP_GUIDE_GROUP_HEADER), UI_GROUP_HEADER_CHILD_BUTTON));
    ASSERT_TRUE(PassUntil([&] { return !FrameIsShown(FrameGetChild(places, HELP_GUIDE_GROUP_LIST)); }));
    PointerToWorld();
    Passes(5);
    ASSERT_TRUE(toggleGuide(false));
    ASSERT_TRUE(toggleGuide(true));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(group(HELP_ENTRY_GROUP_MISSIONS), HELP_GUIDE_GROUP_LIST)));

    const FrameId entry = FrameGetChild(FrameGetChild(group(HELP_ENTRY_GROUP_SKILLS), HELP_GUIDE_GROUP_LIST), 0);
    ASSERT_NE(entry, 0u);
    ASSERT_TRUE(PassUntil([&] { return FrameIsShown(entry); }));
    Passes(5);
    click(FrameGetChild(entry, 0));
    ASSERT_TRUE(PassUntil([] { return !g_gmViewXOpenedUrls.empty(); }));
    EXPECT_EQ(g_gmViewXOpenedUrls, std::vector<std::string>{"https://wiki.example.test/wiki/Game_link:Skill_3360"});
}

// The pad's X button (button 3, the "use" key of the proximity list) on the real window
// uses the nearest interaction: the first press brings the pad into use, which puts up the
// proximity list; once the friend standing by (whose default action is to talk) is its
// current entry, the next press asks the game server to talk to it (57: the agent, no
// announcement).
TEST_F(GmViewXPad, ThePadsUseButtonTalksToTheNearestAgentAtTheServer) {
    static const GmProximityOps kOps = {
        [] { return kGmViewXOwn; },
        [](uint32_t agent) { return agent == kGmViewXOwn || agent == kGmViewXFriend; },
        [](uint32_t agent, float out[3]) {
            out[0] = agent == kGmViewXFriend ? 60.0f : 0.0f;
            out[1] = out[2] = 0;
        },
        [](const float rect[4], uint32_t, std::vector<uint32_t>* agents) {
            if (rect[0] <= 60 && rect[2] >= 60)
                agents->push_back(kGmViewXFriend);
        },
        [](uint32_t) { return uint32_t{WORLD_ACTION_2}; },
    };
    GmProximitySetOps(&kOps);
    m_coreOps.request57 = CharCliWorldAction57;
    GmCoreActionSetOps(&m_coreOps);
    Start(MISSION_MAP_GAME);
    Serve("msg 32 41 0x3000004e 1 1 160.0 100.0 0 1.0 0.0 0 200.0 0.5 20.0 0 10.0 0 0 100000 0 0.0 0.0 0.0 0.0 0 0 "
          "0.0 0.0 0");
    Hold(OS_PAD_RAW_X);
    ASSERT_TRUE(PassUntil([&] {
        const FrameId list = ViewChild(GM_VIEW_CHILD_PROXIMITY);
        return list && !GmProximityTrackerEntries().empty();
    })) << "the pad in use put up no proximity list with the friend";
    // The pad layer reads the pad once a pass (no server between): two passes see the release.
    Hold(0);
    Passes(2);
    Sent();
    Hold(OS_PAD_RAW_X);
    std::vector<std::vector<uint32_t>> got;
    ASSERT_TRUE(ServerGets(57, &got)) << "the pad's use button asked the server for nothing";
    const auto talk = std::find_if(got.begin(), got.end(), [](const auto& r) { return r[0] == 57; });
    EXPECT_EQ(*talk, (std::vector<uint32_t>{57, kGmViewXFriend, 0}));
    Hold(0);
}

// Chat on the real window. Preferences are stored without scheduling a save.
const GmChatOps kGmViewXChatOps{[](uint32_t pref, uint32_t value) { PrefStoreValue(pref, value, false); },
                                [](uint32_t pref, uint32_t value) { PrefStoreFlag(pref, value, false); }};

class GmViewXChat : public GmViewX {
protected:
    void SetUp() override {
        GmViewX::SetUp();
        if (IsSkipped())
            return;
        CtChatShutdown();  // the input's history and half-typed texts start empty
        CtChatEditSetReady();
        GmChatSetOps(&kGmViewXChatOps);
    }
    void TearDown() override {
        GmViewX::TearDown();
        CtChatShutdown();
        CtChatEditClearReady();
        GmChatSetOps(nullptr);
    }
    static void Press(uint32_t position) {
        TestXKey(position, true);
        TestXKey(position, false);
    }
    FrameId Message() const { return FrameGetChild(ViewChild(GM_VIEW_CHILD_CHAT), GM_CHAT_CHILD_MESSAGE); }
    std::u16string Typed() const {
        char16_t buffer[128] = {};
        CtlEditGetText(Message(), 128, buffer);
        return buffer;
    }
};

// Enter opens the chat's input; Shift+3 in the empty input picks the "#" tab; typed keys and
// Enter reach the game server as a chat message of that tab and close the input; Enter opens
// it again and Up brings the typed line back.
TEST_F(GmViewXChat, EnterOpensTheInputTypedTextReachesTheServerAndUpRecallsIt) {
    constexpr uint32_t kEnter = 28, kShift = 42, kThree = 4, kH = 35, kI = 23, kUp = 103;
    Start(MISSION_MAP_OUTPOST);
    // The HUD customisation shows the chat as its window preference says: shown here.
    GmViewChildShow(View(), GM_VIEW_CHILD_CHAT, true, GM_VIEW_HIDE_CUSTOMIZATION);
    PointerToWorld();
    Passes(5);
    ASSERT_NE(Message(), 0u);
    Press(kEnter);
    ASSERT_TRUE(PassUntil([&] { return FrameGetFocus() == Message(); }));
    TestXKey(kShift, true);
    Press(kThree);
    TestXKey(kShift, false);
    Passes(5);
    EXPECT_EQ(Typed(), u"");  // the tab key's character is swallowed
    for (uint32_t key : {kH, kI})
        Press(key);
    ASSERT_TRUE(PassUntil([&] { return Typed() == u"hi"; }));
    Press(kEnter);
    std::vector<std::vector<uint32_t>> got;
    ASSERT_TRUE(ServerGets(COMM_MSG_SAY, &got));
    std::u16string said;
    for (const std::vector<uint32_t>& record : got) {
        if (record[0] != COMM_MSG_SAY)
            continue;
        // The text follows the id and the agent, two UTF-16 units a word.
        for (size_t w = 2; w < record.size(); ++w)
            for (uint32_t unit : {record[w] & 0xFFFF, record[w] >> 16})
                if (unit)
                    said.push_back(static_cast<char16_t>(unit));
    }
    EXPECT_EQ(said, u"#hi");
    EXPECT_TRUE(PassUntil([&] { return FrameGetFocus() != Message(); }));
    EXPECT_EQ(Typed(), u"");

    Press(kEnter);
    ASSERT_TRUE(PassUntil([&] { return FrameGetFocus() == Message(); }));
    Press(kUp);
    EXPECT_TRUE(PassUntil([&] { return Typed() == u"hi"; }));
}

// A player's line from the game server shows its sender as a link; with the chat open, the
// real pointer's click on the name opens the whisper tab addressed to that player.
TEST_F(GmViewXChat, AClickOnTheSendersNameOfALineOpensAWhisperToThem) {
    constexpr uint32_t kEnter = 28, kFriendChannel = 3;
    Start(MISSION_MAP_OUTPOST);
    GmViewChildShow(View(), GM_VIEW_CHILD_CHAT, true, GM_VIEW_HIDE_CUSTOMIZATION);
    // Coded text as the server's string fields carry it, two UTF-16 units a word.
    const auto packed = [](const char16_t* coded) {
        const std::u16string text = coded;
        std::string words;
        // Appended piece by piece: gcc 12 at -O3 takes a join of temporaries
        // for an overlapping copy (-Wrestrict, a false positive).
        for (size_t i = 0; i < text.size(); i += 2) {
            words += ' ';
            words += std::to_string(uint32_t{text[i]} | (i + 1 < text.size() ? uint32_t{text[i + 1]} : 0) << 16);
        }
        return words;
    };
    // The line's text (92), then its sender (94: the agent, the channel, the name).
    Serve("words 92" + packed(TextEncode(8, TEXT_PARAM_LIT1, u"hello", TEXT_PARAM_END)) + ";words 94 " +
          std::to_string(kGmViewXFriend) + " " + std::to_string(kFriendChannel) +
          packed(TextEncode(8, TEXT_PARAM_LIT1, u"Tam", TEXT_PARAM_END)));
    PointerToWorld();
    Passes(5);
    Press(kEnter);  // the open chat's lines take clicks
    ASSERT_TRUE(PassUntil([&] { return FrameGetFocus() == Message(); }));
    const FrameId list = GmChatLogGetList(FrameGetChild(ViewChild(GM_VIEW_CHILD_CHAT), GM_CHAT_CHILD_LOG));
    FrameId sender = 0;
    ASSERT_TRUE(PassUntil([&] {
        const FrameId line = CtlFrameListGetItemFrameId(list, 0);
        sender = line ? FrameGetChild(FrameGetChild(line, 0), CTL_TEXTML_CHILD_ANCHOR) : 0;
        return sender && FrameIsShown(line);
    }));
    Passes(5);
    PointerToFrame(sender);
    ASSERT_TRUE(PassUntil([&] { return FrameGetHovered() == sender; }));
    TestXButton(1, true);
    TestXButton(1, false);
    const FrameId tabs = FrameGetChild(ViewChild(GM_VIEW_CHILD_CHAT), GM_CHAT_CHILD_TABS);
    EXPECT_TRUE(PassUntil([&] {
        uintptr_t tab = 0;
        FrameSendMsg(tabs, CTL_PAGE_MSG_GET_PAGE, nullptr, &tab);
        return tab == CHAT_TAB_WHISPER;
    }));
    char16_t name[32] = {};
    CtlEditGetText(FrameGetChild(ViewChild(GM_VIEW_CHILD_CHAT), GM_CHAT_CHILD_NAME), 32, name);
    EXPECT_EQ(std::u16string(name), u"Tam");
}

// A game master's Ctrl+Shift+F frees the camera: held W flies it along its view and S back,
// while the character stays where it is; the chord again gives the camera back.
TEST_F(GmViewX, AGameMastersFreeFlightFliesTheCameraWithWAndS) {
    struct CamOpsBack {
        ~CamOpsBack() { GmCamSetOps(nullptr); }
    } camOpsBack;
    // The camera's agent views: the own character standing at the origin.
    GmCamOps camOps = GmCamGetOps();
    camOps.avValidate = [](uint32_t agent) -> uint32_t { return agent == kGmViewXOwn; };
    camOps.avGetPosition = [](float out[3], uint32_t) { out[0] = out[1] = out[2] = 0.0f; };
    camOps.avGetFacing = [](float out[2], uint32_t) {
        out[0] = 1.0f;
        out[1] = 0.0f;
    };
    camOps.avGetHeight = [](uint32_t) { return 100.0f; };
    camOps.avGetViewAgent = [] { return kGmViewXOwn; };
    camOps.avSetAlpha = [](uint32_t, uint32_t) {};
    camOps.avCharGetStatus = camOps.avCharGetStatsFlags = [](uint32_t) { return 0u; };
    camOps.avEnumAgents = [](uint32_t, std::vector<uint32_t>*) {};
    camOps.avEnumAgentsInRect = [](const float*, uint32_t, std::vector<uint32_t>*) {};
    GmCamSetOps(&camOps);
    Start(MISSION_MAP_GAME);
    Serve("msg 365 4");  // the player flags: a game master
    Passes(5);
    constexpr uint32_t kCtrl = 29, kShift = 42, kKeyF = 33, kKeyS = 31;
    auto chord = [&] {
        TestXKey(kCtrl, true);
        TestXKey(kShift, true);
        TestXKey(kKeyF, true);
        TestXKey(kKeyF, false);
        TestXKey(kShift, false);
        TestXKey(kCtrl, false);
    };
    chord();
    ASSERT_TRUE(PassUntil([] { return GmCamGetRequest(GMCAM_REQUEST_FREE_FLIGHT) == 1; }));
    Passes(10);
    GmCamState* state = GmCamGetCamState();
    Coord3f view;
    MathVec3Normalize(&view, MathVec3Sub(state->target.current, state->camera.current));
    auto along = [&](const Coord3f& from) { return MathVec3Dot(MathVec3Sub(state->camera.current, from), view); };

    struct Case {
        uint32_t key;
        float sign;
    } cases[] = {{kGmViewXKeyW, 1.0f}, {kKeyS, -1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const Coord3f from = state->camera.current;
        TestXKey(c.key, true);
        EXPECT_TRUE(PassUntil([&] { return along(from) * c.sign > 100.0f; }));
        TestXKey(c.key, false);
        Passes(10);
    }
    for (const std::vector<uint32_t>& record : Sent())
        EXPECT_NE(record[0], kGmViewXMoveDirection);  // the keys flew the camera, not the character

    chord();
    EXPECT_TRUE(PassUntil([] { return GmCamGetRequest(GMCAM_REQUEST_FREE_FLIGHT) == 0; }));
}

// Opens and closes the options window's layout variant inside the window's event context
// (the window's preferences are written there): messages posted to the context reach it.
EvtContext* g_gmViewXContext;
FrameId g_gmViewXOptions;
constexpr uint32_t kGmViewXOpenLayout = 1, kGmViewXCloseLayout = 2;
uintptr_t GmViewXLayoutOpenerProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        FrameRegisterBroadcast(hdr->frameId, FRAME_MSG_UPDATE);
        FrameRegisterBroadcast(hdr->frameId, FRAME_MSG_EVENT_MESSAGE);
    } else if (hdr->msgId == FRAME_MSG_UPDATE) {
        g_gmViewXContext = EventContextGetActive();
    } else if (hdr->msgId == FRAME_MSG_EVENT_MESSAGE) {
        const auto& posted = *static_cast<const FrameEventMessageMsg*>(data);
        if (posted.msgId == kGmViewXOpenLayout) {
            const Coord2f screen = FrameGetScreenSize();
            g_gmViewXOptions =
                FrameCreate(g_gmViewXGame, DLG_OPTIONS_STYLE_LAYOUT, 0, DlgOptionsProc, nullptr, u"Options");
            FrameSetRect(g_gmViewXOptions, Coord2f{20, screen.y * 0.55f}, Coord2f{screen.x * 0.5f, screen.y * 0.4f});
        } else if (posted.msgId == kGmViewXCloseLayout && g_gmViewXOptions) {
            FrameDestroy(std::exchange(g_gmViewXOptions, 0));
        }
    }
    return FrameCallBaseProc(hdr, data, result);
}

// On the options' layout page every movable window of the view has a handle over it: the
// skill bar's handle dragged with the real pointer moves the bar with it, and after the
// next map's load the bar stands where it was left.
TEST_F(GmViewX, AWindowDraggedByItsLayoutHandleStandsThereOnTheNextMap) {
    Start(MISSION_MAP_GAME);
    const FrameId bar = ViewChild(GM_VIEW_CHILD_SKILL_BAR);
    ASSERT_NE(bar, 0u);
    // The bar has no rectangle until the frames' first tick, which the passes so far need not
    // have had on a busy machine (and a handle not laid out either would match its empty one).
    FrameRect before{};
    ASSERT_TRUE(PassUntil([&] {
        FrameGetOuterRect(bar, &before);
        return before.x1 > before.x0 && before.y1 > before.y0;
    })) << "the bar was never laid out";
    const Coord2f screen = FrameGetScreenSize();
    g_gmViewXContext = nullptr;
    g_gmViewXOptions = 0;
    const FrameId opener = FrameCreate(0, 0, 0, GmViewXLayoutOpenerProc, nullptr, nullptr);
    ASSERT_TRUE(PassUntil([] { return g_gmViewXContext != nullptr; }));
    ASSERT_TRUE(EvtPost(g_gmViewXContext, 0, kGmViewXOpenLayout, nullptr, 0));
    ASSERT_TRUE(PassUntil([] { return g_gmViewXOptions != 0; }));
    Passes(20);
    // The bar's handle: its size at its height (a handle stays on the screen, where the bar
    // may reach past its edge), once the handles are laid out.
    FrameId handle = 0;
    FrameRect start{};
    const bool found = PassUntil([&] {
        for (FrameId child = FrameGetRelative(View(), FRAME_RELATION_CHILD_FIRST, 0); child;
             child = FrameGetRelative(View(), FRAME_RELATION_CHILD_NEXT, child)) {
            FrameRect r{};
            FrameGetOuterRect(child, &r);
            if (FrameHasClass(child, UiCtlPlaceProc) && std::abs(r.y0 - before.y0) < 1 &&
                std::abs(r.y1 - before.y1) < 1 && std::abs((r.x1 - r.x0) - (before.x1 - before.x0)) < 1) {
                handle = child;
                start = r;
            }
        }
        return handle != 0;
    });
    ASSERT_TRUE(found) << "no handle over the bar";

    // Up and to the left, in steps as a hand moves. Each step waits for the window to have
    // had it: on a busy machine the X server's events come some passes later.
    const Coord2f from{(start.x0 + start.x1) / 2, (start.y0 + start.y1) / 2}, by{-200, 150};
    PointerTo(from);
    Passes(10);
    TestXButton(1, true);
    ASSERT_TRUE(PassUntil([] { return FrameIsMouseButtonDown(0); })) << "the press never reached the frames";
    for (int step = 1; step <= 8; ++step) {
        const float t = static_cast<float>(step) / 8;
        PointerTo(Coord2f{from.x + by.x * t, from.y + by.y * t});
        Passes(3);
    }
    // The pointer lands on whole pixels of the window.
    const float pixel = screen.x / kGmViewXWidth + 0.01f;
    auto offset = [](FrameId frame, const FrameRect& from) {
        FrameRect r{};
        FrameGetOuterRect(frame, &r);
        return Coord2f{r.x0 - from.x0, r.y0 - from.y0};
    };
    const bool handleMoved = PassUntil([&] { return std::abs(offset(handle, start).x - by.x) < 2 * pixel; });
    EXPECT_TRUE(handleMoved) << "the handle stayed at " << offset(handle, start).x << "," << offset(handle, start).y
                             << " from where it was pressed";
    TestXButton(1, false);
    ASSERT_TRUE(PassUntil([] { return !FrameIsMouseButtonDown(0); })) << "the release never reached the frames";
    Passes(5);
    FrameRect moved{};
    FrameGetOuterRect(bar, &moved);
    EXPECT_NEAR(moved.x0 - start.x0, by.x, 2 * pixel);
    EXPECT_NEAR(moved.y1 - start.y1, by.y, 2 * pixel);  // the bar keeps its top edge under the handle's
    ASSERT_TRUE(EvtPost(g_gmViewXContext, 0, kGmViewXCloseLayout, nullptr, 0));
    ASSERT_TRUE(PassUntil([] { return g_gmViewXOptions == 0; }));
    FrameDestroy(opener);
    Passes(5);

    LeaveGame();
    Passes(5);
    ASSERT_FALSE(FrameIsValid(bar));  // the bar went with the map
    EnterGame(kGmViewXMap, MISSION_MAP_GAME, 0, 0, kGmViewXOwnCharacter);
    Passes(20);
    const FrameId again = ViewChild(GM_VIEW_CHILD_SKILL_BAR);
    ASSERT_NE(again, 0u);
    FrameRect after{};
    FrameGetOuterRect(again, &after);
    EXPECT_NEAR(after.x0, moved.x0, 0.5f);
    EXPECT_NEAR(after.y1, moved.y1, 0.5f);
}

// The weapon-set keys of the default key map, pressed on the real keyboard, ask the server
// for their sets, each once the answer to the one before has come, and switch the bar's
// lit set.
TEST_F(GmViewX, TheWeaponSetKeysAskTheServerForTheirSets) {
    Start(MISSION_MAP_GAME);
    Serve("words 323 7 0;words 327 7 0");  // the player's inventory, set 1 current
    for (uint32_t set = 0; set < 4; ++set) {
        UiGetOps()->prefSetFlag(PREF_FLAG_EQUIP_SET_1 + set, 1);
        UiMsgPrefChanged changed{PREF_FLAG_EQUIP_SET_1 + set, 1};
        FrameBroadcast(UI_MSG_PREF_FLAG_CHANGED, &changed, nullptr);
    }
    Passes(10);
    Sent();
    for (uint32_t set : {2u, 1u}) {
        SCOPED_TRACE(set);
        const uint32_t key = GmWeaponSlotFindKey(set);
        ASSERT_LT(key, uint32_t{KEYS});
        uint32_t position = 0;
        for (uint32_t p = 1; p < 248 && !position; ++p)
            if (OsInputTranslateKey(OsInputKeyMessage(0, p, true, false, false)) == key)
                position = p;
        ASSERT_NE(position, 0u) << "no key position gives key " << key;
        TestXKey(position, true);
        TestXKey(position, false);
        std::vector<std::vector<uint32_t>> got;
        ASSERT_TRUE(ServerGets(kGmViewXWeaponSet, &got));
        EXPECT_EQ(got.back(), (std::vector<uint32_t>{kGmViewXWeaponSet, set}));
        Serve("words 327 7 " + std::to_string(set));
        // Only the set's slot is drawn lit (full alpha) once its scale animation has run.
        const FrameId bar = ViewChild(GM_VIEW_CHILD_WEAPON_BAR);
        const auto lit = [&](uint32_t s) {
            const auto& models = Models(FrameGetChild(bar, GmWeaponBarSlotCode(s)), GM_WEAPON_SLOT_CONTENT_LAYER);
            return !models.empty() && IGrModelGetSubmodel(IGrModelFromHandle(models[0]), 0)->colour >> 24 == 255;
        };
        EXPECT_TRUE(PassUntil([&] { return lit(set) && !lit(0) && !lit(3 - set); }));
    }
}

// The deck builder in an outpost: a skill of its list dragged by a real hand onto an empty
// slot of the heads-up skill bar is put on the bar at the game server. (Slot 4: the bar
// reaches past the right edge of an 800-unit screen, and slot 5's centre lies beyond it.)
FrameId GmViewXSkillEntry(FrameId under, uint32_t skill) {
    for (FrameId child = FrameGetRelative(under, FRAME_RELATION_CHILD_FIRST, 0); child;
         child = FrameGetRelative(under, FRAME_RELATION_CHILD_NEXT, child)) {
        if (FrameHasClass(child, GmCtlSkListEntryProc)) {
            GmCtlSkListEntryData entry{};
            FrameSendMsg(child, GM_CTL_SKILL_LIST_ENTRY_MSG_GET_ENTRY, nullptr, &entry);
            if (entry.skillId == skill)
                return child;
        }
        if (const FrameId found = GmViewXSkillEntry(child, skill))
            return found;
    }
    return 0;
}

TEST_F(GmViewX, ASkillDraggedFromTheDeckBuildersListOntoTheBarInAnOutpostGoesOnTheBar) {
    constexpr uint32_t kDeckBuilder = 10, kSkill = 3370, kFreeSlot = 4, kSetSkill = 92;
    Start(MISSION_MAP_OUTPOST);
    Serve("msg 182 40 1 2 0;msg 219 3370 1");  // professions 1 and 2; skill 3370 of 1 owned
    uint32_t agent = kGmViewXOwn;
    GmViewDialogShow(View(), kDeckBuilder, true, &agent);
    Passes(20);
    const FrameId window = DialogGetFrame(View(), kDeckBuilder);
    ASSERT_NE(window, 0u);
    const FrameId list = FrameGetChild(FrameGetChild(window, DECK_CHILD_CHOOSER), DECK_CHOOSER_CHILD_LIST);
    const FrameId entry = GmViewXSkillEntry(list, kSkill);
    const FrameId slot = Slot(kFreeSlot);
    ASSERT_NE(entry, 0u);
    ASSERT_NE(slot, 0u);
    PointerToFrame(entry);
    ASSERT_TRUE(PassUntil([&] { return FrameGetHovered() == entry; }));
    PressAndMove(Centre(entry), Centre(slot));
    TestXButton(1, false);
    std::vector<std::vector<uint32_t>> got;
    ASSERT_TRUE(ServerGets(kSetSkill, &got)) << testing::PrintToString(got);
    EXPECT_EQ(got.back(), (std::vector<uint32_t>{kSetSkill, kGmViewXOwn, kFreeSlot, kSkill, 0}));
    // The server's word on the bar, and the slot shows the skill.
    Serve("words 216 40 4 3370 0");
    Passes(5);
    uint32_t placed = 0, copy = 0;
    ChCliSkillGetHotKey(kGmViewXOwn, kFreeSlot, &placed, &copy);
    EXPECT_EQ(placed, kSkill);
    EXPECT_EQ(GmCtlSkImageGetInfo(FrameGetChild(slot, GM_SKILL_SLOT_CHILD_IMAGE)).skillId, kSkill);
}

// A hero's doll in an outpost: the player's sword dragged by a real hand from its bag slot
// onto the doll asks the game server to put it in the hero's hands (after the equip sound).
// In a suite of its own, after the help guide's: run before it, with the deck builder's
// drag, the guide's button was never laid out (not traced).
class GmViewXDoll : public GmViewX {};

TEST_F(GmViewXDoll, AnItemDraggedOntoAHerosDollIsEquippedOnTheHeroAtTheServer) {
    constexpr uint32_t kHero = 43, kSword = 32, kHeroEquip = 49;
    UiChFakeStart();
    // The composites' stand-ins and the item icons the slot made go with the test.
    struct Back {
        ~Back() {
            UiIconShutdown();
            UiChFakeStop();
        }
    } back;
    g_chWorld.itemTypes[kSword] = 2;
    Start(MISSION_MAP_OUTPOST);
    // The player's bag 51 with the sword in slot 0; hero 43 of party 5 with inventory 9.
    Serve("words 323 7 0;words 318 7 1 0 51 4 0;words 352 32 0x100 2 0 0 0 0 0 10 4032 1;words 317 7 32 51 0;"
          "words 114 5 1;words 113 5 43 9 0;words 323 9 1;words 318 9 2 0 61 9 0");
    const FrameId page = FrameCreate(View(), 0, 998, InvBagProc, nullptr, nullptr);
    FrameSetRect(page, Coord2f{100, 300}, Coord2f{211, 106});
    const FrameId doll = FrameCreate(View(), 0, 997, GmAgentDollProc, nullptr, nullptr);
    FrameSetRect(doll, Coord2f{450, 300}, Coord2f{90, 136});
    FrameSendMsg(doll, AGENT_DOLL_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t{kHero}), nullptr);
    Passes(10);
    Sent();
    const FrameId slot = FrameGetChild(page, INV_BAG_CHILD_FIRST_SLOT);
    ASSERT_NE(slot, 0u);
    PointerToFrame(slot);
    ASSERT_TRUE(PassUntil([&] { return FrameGetHovered() == slot; }));
    PressAndMove(Centre(slot), Centre(doll));
    ViewCalls();
    TestXButton(1, false);
    std::vector<std::vector<uint32_t>> got;
    ASSERT_TRUE(ServerGets(kHeroEquip, &got)) << testing::PrintToString(got);
    EXPECT_EQ(got.back(), (std::vector<uint32_t>{kHeroEquip, kHero, kSword}));
    const std::vector<std::string> calls = ViewCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "sound 0x165d8 0x0"), calls.end()) << testing::PrintToString(calls);
}

// The start menu through the real pointer and keyboard: its button, its entries, the keys
// of its items and the shortcuts dragged out of it.
class GmViewXStartMenu : public GmViewX {
protected:
    FrameId Button() const { return ViewChild(GM_VIEW_CHILD_START_MENU_BAR); }
    FrameId Popup() const { return FrameGetChild(Button(), START_MENU_CHILD_POPUP); }
    FrameId Entry(uint32_t item) const { return FrameGetChild(Popup(), static_cast<int32_t>(item)); }
    FrameId Shortcut(uint32_t item) const {
        return ViewChild(GM_VIEW_CHILD_SHORTCUT_FIRST + static_cast<int32_t>(item));
    }
    // The pointer over a frame (or over one of its children), waited for.
    void HoverOver(FrameId frame) const {
        // From a little aside, so that a pointer already standing there moves onto it.
        const Coord2f centre = Centre(frame);
        PointerTo(Coord2f{centre.x + 6, centre.y + 6});
        Passes(3);
        PointerTo(centre);
        ASSERT_TRUE(PassUntil([&] {
            const FrameId hovered = FrameGetHovered();
            return hovered && (hovered == frame || FrameGetParent(hovered) == frame);
        })) << "the pointer never came over frame " << frame;
    }
    void Click() const {
        TestXButton(1, true);
        TestXButton(1, false);
    }
    void OpenMenu() const {
        ASSERT_NE(Button(), 0u);
        HoverOver(Button());
        Click();
        ASSERT_TRUE(PassUntil([&] { return Popup() != 0 && Centre(Popup()).x > 0; })) << "the menu never opened";
    }
    // The key of the server's layout (X key code - 8) bound to a key action by the default map.
    static uint32_t KeyOfAction(uint32_t action) {
        uint32_t index = 0, key = 0, virtualKey = 0;
        if (!FrameEnumRemappedKeys(action, &index, &key) || !OsKeyToVirtualKey(key, &virtualKey))
            return 0;
        return OsKeyPositionFromScan(OsKeyUsVirtualKeyToScan(virtualKey));
    }
    static FrameRect Rect(FrameId frame) {
        FrameRect r{};
        FrameGetOuterRect(frame, &r);
        return r;
    }
};

// A click on the start button opens the menu; a click on the quest log's entry opens the
// quest log and closes the menu; the quest log's key closes it and opens it again.
TEST_F(GmViewXStartMenu, AClickOnTheButtonThenOnAnEntryOpensItsWindowAndItsKeyTogglesIt) {
    constexpr uint32_t kQuestDialog = 40, kQuestKeyAction = 142;
    Start(MISSION_MAP_OUTPOST);
    OpenMenu();
    ASSERT_NE(Entry(START_MENU_ITEM_QUEST), 0u);
    HoverOver(Entry(START_MENU_ITEM_QUEST));
    Click();
    ASSERT_TRUE(PassUntil([&] { return DialogGetFrame(View(), kQuestDialog) != 0; })) << "the quest log never opened";
    EXPECT_EQ(Popup(), 0u);

    const uint32_t key = KeyOfAction(kQuestKeyAction);
    ASSERT_NE(key, 0u);
    TestXKey(key, true);
    TestXKey(key, false);
    ASSERT_TRUE(PassUntil([&] { return DialogGetFrame(View(), kQuestDialog) == 0; })) << "the key left it open";
    TestXKey(key, true);
    TestXKey(key, false);
    ASSERT_TRUE(PassUntil([&] { return DialogGetFrame(View(), kQuestDialog) != 0; })) << "the key did not reopen it";
}

// With "StartMenuDragging" on, the friends entry dragged by a real hand onto the open world
// becomes a shortcut there. Its place goes to the account server; after a restart (the
// preferences back to their defaults, then the account's data again at sign-in) the next
// map shows the shortcut at the same place.
TEST_F(GmViewXStartMenu, AnEntryDraggedOutBecomesAShortcutThatIsStillThereAfterARestart) {
    const uint32_t item = START_MENU_ITEM_FRIENDS;
    Start(MISSION_MAP_OUTPOST);
    UiGetOps()->prefSetFlag(PREF_FLAG_START_MENU_DRAGGING, 1);
    OpenMenu();
    ASSERT_NE(Entry(item), 0u);
    HoverOver(Entry(item));
    const Coord2f screen = FrameGetScreenSize();
    const Coord2f to{screen.x / 2, screen.y * 0.6f};
    PressAndMove(Centre(Entry(item)), to);
    TestXButton(1, false);
    ASSERT_TRUE(PassUntil([&] { return Shortcut(item) != 0; })) << "no shortcut was made";
    Passes(5);
    EXPECT_EQ(Popup(), 0u);
    const FrameRect placed = Rect(Shortcut(item));
    const float pixel = screen.x / kGmViewXWidth + 0.01f;
    EXPECT_NEAR(placed.x0, to.x - 12, 2 * pixel);
    EXPECT_NEAR(placed.y0, to.y - 12, 2 * pixel);

    static std::vector<uint8_t> s_account;
    const PrefOwnerOps* owner = PrefGetOwnerOps();
    PrefOwnerOps keeping = *owner;
    keeping.setAuthData = [](uint32_t bytes, const void* data) {
        s_account.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
        return true;
    };
    PrefSetOwnerOps(&keeping);
    s_account.clear();
    PrefDataSave(PREF_LOCATION_ACCT);
    PrefSetOwnerOps(owner);
    ASSERT_FALSE(s_account.empty());
    LeaveGame();
    Passes(5);
    PrefShutdown();
    PrefInitialize();
    EXPECT_FALSE(GmStartMenuIsShortcutShown(item)) << "the defaults have no shortcut";
    PrefSetAccountData(static_cast<uint32_t>(s_account.size()), s_account.data());
    EnterGame(kGmViewXMap, MISSION_MAP_OUTPOST, 0, 0, kGmViewXOwnCharacter);
    ASSERT_TRUE(PassUntil([&] { return Shortcut(item) != 0 && Rect(Shortcut(item)).x1 > 0; }));
    const FrameRect again = Rect(Shortcut(item));
    EXPECT_NEAR(again.x0, placed.x0, 0.5f);
    EXPECT_NEAR(again.y0, placed.y0, 0.5f);
}

// A shortcut dragged 8 pixels and more by a real hand moves; dragged onto the start button it
// goes, its place stored as placed and hidden.
TEST_F(GmViewXStartMenu, AShortcutDraggedOntoTheStartButtonGoes) {
    const uint32_t item = START_MENU_ITEM_QUEST;
    Start(MISSION_MAP_OUTPOST);
    const Coord2f screen = FrameGetScreenSize();
    GmStartMenuPlaceShortcut(item, View(), GM_VIEW_CHILD_SHORTCUT_FIRST + static_cast<int32_t>(item),
                             Coord2f{screen.x / 2, screen.y / 2});
    ASSERT_NE(Shortcut(item), 0u);
    HoverOver(Shortcut(item));
    const Coord2f to{screen.x / 2 + 100, screen.y / 2 + 60};
    PressAndMove(Centre(Shortcut(item)), to);
    TestXButton(1, false);
    const float pixel = screen.x / kGmViewXWidth + 0.01f;
    ASSERT_TRUE(PassUntil([&] { return Shortcut(item) && std::abs(Rect(Shortcut(item)).x0 - (to.x - 12)) < 2 * pixel; }))
        << "the shortcut did not move";
    HoverOver(Shortcut(item));
    PressAndMove(Centre(Shortcut(item)), Centre(Button()));
    TestXButton(1, false);
    ASSERT_TRUE(PassUntil([&] { return Shortcut(item) == 0; })) << "the shortcut stayed";
    PrefWindow window{};
    PrefGetWindow(GmStartMenuGetWindowPref(item), &window);
    EXPECT_EQ(window.flags, 0x3u);
}

}  // namespace GmViewXTest_cpp

// The game view's answers to its children's notifications that no window module takes: each
// notifying child is a stand-in frame under the view's child code, and the frame each answer
// reaches carries a probe that records what it is sent.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrFrame.h"
#include "GmUiTest.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Ui/Game/Compass/Compass.h"
#include "Ui/Game/Controls/GmCtlVirtualJoystick.h"
#include "Ui/Game/GmMissionStatus.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/GmViewNotify.h"
#include "Ui/Game/GmWalk.h"
#include "Ui/Game/Inventory/Inv.h"
#include "Ui/Game/Map/GmMapWindow.h"
#include "Ui/Game/GmViewParty.h"
#include "Ui/Game/Party/PtFrame.h"
#include "Ui/Game/Party/PtObserve.h"

namespace GmViewNotifyTest_cpp {

namespace {

constexpr uint32_t kGmViewNotifyMap = 11;
constexpr uint32_t kGmViewNotifyDeckBuilder = 10, kGmViewNotifyMapWindow = 23, kGmViewNotifyPartyBattle = 27,
                   kGmViewNotifySelectMission = 43, kGmViewNotifyNpc = 25;
const std::string kGmViewNotifyParty = "words 465 5;words 458 5 77 1;words 458 5 78 1;words 466 5;words 433 5 1";

// What a probed frame was sent: the message and whether it came with data (and its first word).
struct GmViewNotifyProbeCall {
    FrameId frame;
    uint32_t msgId;
    bool withData;
    uint32_t word;
    bool operator==(const GmViewNotifyProbeCall&) const = default;
};
std::vector<GmViewNotifyProbeCall> s_gmViewNotifyCalls;

uintptr_t GmViewNotifyProbe(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId >= FRAME_MSG_EX && hdr->msgId < FRAME_MSG_EX + 16) {
        // Control messages carry either a pointer or a small value as their data.
        const auto raw = reinterpret_cast<uintptr_t>(data);
        const uint32_t word = raw > 0xFFFF ? *static_cast<const uint32_t*>(data) : static_cast<uint32_t>(raw);
        s_gmViewNotifyCalls.push_back({hdr->frameId, hdr->msgId, data != nullptr, word});
    }
    return FrameCallBaseProc(hdr, data, result);
}

uint32_t s_gmViewNotifyTravels;
Coord2f s_gmViewNotifyAim;
uintptr_t GmViewNotifyTravelProbe(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == UI_MSG_TRAVEL_OWN_MAP)
        ++s_gmViewNotifyTravels;
    return FrameCallBaseProc(hdr, data, result);
}

class GmViewNotifyTest : public GmUiTest {
protected:
    GmViewNotifyTest() { m_withContent = true; }
    void SetUp() override {
        GmUiTest::SetUp();
        s_gmViewNotifyCalls.clear();
        s_gmViewNotifyTravels = 0;
    }
    void TearDown() override {
        GmWalkSetStick({0.0f, 0.0f});
        GmWalkSetOps(nullptr);
        GmUiTest::TearDown();
    }
    void Enter(const std::string& seed = "") {
        SetMap(kGmViewNotifyMap, 2);
        EnterGame(kGmViewNotifyMap, MISSION_MAP_OUTPOST, 0, 0, seed);
        ASSERT_NE(View(), 0u);
    }
    // A stand-in child of the view under a code.
    FrameId Child(int32_t code) { return FrameCreate(View(), 0, code, FrameDefProc, nullptr, nullptr); }
    static int32_t DialogCode(uint32_t dialog) { return GM_VIEW_CHILD_DIALOG_FIRST + static_cast<int32_t>(dialog); }
    static FrameId Probed(FrameId frame) {
        FrameAddClass(frame, GmViewNotifyProbe, 0);
        return frame;
    }
    static std::vector<GmViewNotifyProbeCall> Calls() { return std::exchange(s_gmViewNotifyCalls, {}); }
};

}  // namespace

TEST_F(GmViewNotifyTest, TheLevelProgressTheMobileControlAndTheTravelQuestionOpenTheirWindows) {
    Enter();
    const FrameId probe = FrameCreate(Game(), 0, 0, GmViewNotifyTravelProbe, nullptr, nullptr);
    FrameRegisterBroadcast(probe, UI_MSG_TRAVEL_OWN_MAP);
    // Only the notification each child means does anything.
    FrameNotifyParent(Child(GM_VIEW_CHILD_LEVEL_PROGRESS), FRAME_NOTIFY_EX + 1, nullptr, nullptr);
    EXPECT_EQ(DialogGetFrame(View(), kGmViewNotifyDeckBuilder), 0u);
    FrameNotifyParent(ViewChild(GM_VIEW_CHILD_LEVEL_PROGRESS), FRAME_NOTIFY_EX, nullptr, nullptr);
    EXPECT_NE(DialogGetFrame(View(), kGmViewNotifyDeckBuilder), 0u);

    const FrameId question = Child(GM_VIEW_CHILD_TRAVEL_QUESTION);
    FrameNotifyParent(question, DLG_MSG_NOTIFY_NO, nullptr, nullptr);
    EXPECT_EQ(s_gmViewNotifyTravels, 0u);
    FrameNotifyParent(question, DLG_MSG_NOTIFY_YES, nullptr, nullptr);
    EXPECT_EQ(s_gmViewNotifyTravels, 1u);

    EXPECT_EQ(ViewChild(GM_VIEW_CHILD_MOBILE_MENU), 0u);
    FrameNotifyParent(Child(GM_VIEW_CHILD_MOBILE_CONTROL), FRAME_NOTIFY_EX, nullptr, nullptr);
    EXPECT_NE(ViewChild(GM_VIEW_CHILD_MOBILE_MENU), 0u);
    FrameDestroy(probe);
}

TEST_F(GmViewNotifyTest, TheTouchStickWalksClosingTheNpcDialogsAndStopsWhenLetGo) {
    Enter();
    // Walking aims where the stick points (a stick at rest aims nowhere).
    GmWalkOps ops = GmWalkGetOps();
    ops.setAimDirection = [](const float aim[2]) { s_gmViewNotifyAim = {aim[0], aim[1]}; };
    GmWalkSetOps(&ops);
    s_gmViewNotifyAim = {9.0f, 9.0f};
    Child(DialogCode(kGmViewNotifyNpc));  // an NPC's dialogue stands in
    const FrameId stick = ViewChild(GM_VIEW_CHILD_JOYSTICK) ? ViewChild(GM_VIEW_CHILD_JOYSTICK)
                                                           : Child(GM_VIEW_CHILD_JOYSTICK);
    uint32_t held = 1;
    FrameNotifyParent(stick, GM_JOYSTICK_NOTIFY_HELD, &held, nullptr);
    EXPECT_NE(DialogGetFrame(View(), kGmViewNotifyNpc), 0u);  // taking the stick up is no walk yet
    EXPECT_EQ(s_gmViewNotifyAim.x, 9.0f);
    GmCtlVirtualJoystickValue value{{0.0f, 1.0f}, {0.0f, 0.9f}};
    FrameNotifyParent(stick, GM_JOYSTICK_NOTIFY_MOVE, &value, nullptr);
    EXPECT_EQ(DialogGetFrame(View(), kGmViewNotifyNpc), 0u);
    EXPECT_GT(std::hypot(s_gmViewNotifyAim.x, s_gmViewNotifyAim.y), 0.0f);
    held = 0;
    FrameNotifyParent(stick, GM_JOYSTICK_NOTIFY_HELD, &held, nullptr);
    EXPECT_EQ(s_gmViewNotifyAim.x, 0.0f);
    EXPECT_EQ(s_gmViewNotifyAim.y, 0.0f);
}

TEST_F(GmViewNotifyTest, DialogNotificationsReachTheWindowsTheyConcern) {
    Enter();
    const FrameId compass = Probed(ViewChild(GM_VIEW_CHILD_COMPASS));
    const FrameId party = Probed(Child(CONTROL_PARTY_MAIN));
    ASSERT_NE(compass, 0u);
    // A drop on the map window places the armed flag at its world point.
    Coord2f point{120.0f, -40.0f};
    FrameNotifyParent(Child(DialogCode(kGmViewNotifyMapWindow)), GM_MAP_NOTIFY_DROP, &point, nullptr);
    const std::vector<GmViewNotifyProbeCall> placed = Calls();
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].msgId, static_cast<uint32_t>(COMPASS_MSG_PLACE_FLAG_AT_POINT));
    // The choice of mission going away frees the party window's enter button.
    const FrameId choice = Child(DialogCode(kGmViewNotifySelectMission));
    EXPECT_TRUE(Calls().empty());
    FrameDestroy(choice);
    EXPECT_EQ(Calls(), (std::vector<GmViewNotifyProbeCall>{{party, PT_FRAME_MSG_BUSY, false, 0}}));
}

TEST_F(GmViewNotifyTest, TheAggregateInventoryNarrowsTheInventoryWhileItIsOpen) {
    Enter();
    const FrameId inventory = Probed(Child(DialogCode(DLG_INVENTORY)));
    const FrameId aggregate = Child(DialogCode(DLG_INV_AGGREGATE));
    EXPECT_EQ(Calls(), (std::vector<GmViewNotifyProbeCall>{{inventory, INV_MSG_SHOW_EQUIPMENT_PACK, false, 0}}));
    FrameDestroy(aggregate);
    EXPECT_EQ(Calls(), (std::vector<GmViewNotifyProbeCall>{{inventory, INV_MSG_RESTORE_PAGE, false, 0}}));
}

TEST_F(GmViewNotifyTest, ThePartyLeaderPanelOpensTheBattleGuideOnlyInLeaderMode) {
    Enter(kGmViewNotifyParty);
    const FrameId status = Probed(ViewChild(GM_VIEW_CHILD_MISSION_STATUS));
    ASSERT_NE(status, 0u);
    const FrameId leader = Child(GM_VIEW_CHILD_PARTY_LEADER);
    FrameNotifyParent(leader, FRAME_NOTIFY_EX, nullptr, nullptr);
    EXPECT_EQ(DialogGetFrame(View(), kGmViewNotifyPartyBattle), 0u);
    EXPECT_TRUE(Calls().empty());
    Serve("words 440");  // the leader mode on (the server's answer opens the guide itself)
    GmViewDialogShow(View(), kGmViewNotifyPartyBattle, false, nullptr);
    Calls();
    FrameNotifyParent(leader, FRAME_NOTIFY_EX, nullptr, nullptr);
    EXPECT_NE(DialogGetFrame(View(), kGmViewNotifyPartyBattle), 0u);
    EXPECT_EQ(Calls(), (std::vector<GmViewNotifyProbeCall>{{status, GM_MISSION_STATUS_MSG_LOCKED, true, 1}}));
}

// The proximity list stands while the gamepad is in use, where the view's form puts it (a
// list without a place of its own would show its entries at no size).
TEST_F(GmViewNotifyTest, TheProximityListComesAndGoesWithTheGamepad) {
    LoadForms();
    Enter();
    EXPECT_EQ(ViewChild(GM_VIEW_CHILD_PROXIMITY), 0u);
    for (const uint32_t active : {1u, 1u, 0u, 0u, 1u}) {
        SCOPED_TRACE(active);
        FrameGamepadActiveMsg msg{0, active};
        FrMsgSend(FrameFromId(View()), FRAME_MSG_GAMEPAD_ACTIVE, &msg, nullptr);
        const FrameId list = ViewChild(GM_VIEW_CHILD_PROXIMITY);
        EXPECT_EQ(list != 0 && !FrameIsDestroying(list), active != 0);
        if (!active)
            continue;
        Tick();
        FrameRect r{};
        FrameGetOuterRect(list, &r);
        EXPECT_GT(r.x1 - r.x0, 100.0f);
        EXPECT_GT(r.y1 - r.y0, 50.0f);
    }
}

// The inventory asks whether the aggregate inventory is open, closes it, and toggles the
// equipment sets.
TEST_F(GmViewNotifyTest, TheInventoryAsksAboutAndClosesTheAggregateAndTogglesTheEquipmentSets) {
    Enter();
    const FrameId inventory = Child(DialogCode(DLG_INVENTORY));
    const auto gone = [this](uint32_t dialog) {
        const FrameId frame = DialogGetFrame(View(), dialog);
        return !frame || FrameIsDestroying(frame);
    };
    uint32_t open = 9;
    FrameNotifyParent(inventory, INV_NOTIFY_IS_AGGREGATE_OPEN, &open, nullptr);
    EXPECT_EQ(open, 0u);
    Child(DialogCode(DLG_INV_AGGREGATE));
    FrameNotifyParent(inventory, INV_NOTIFY_IS_AGGREGATE_OPEN, &open, nullptr);
    EXPECT_EQ(open, 1u);
    FrameNotifyParent(inventory, INV_NOTIFY_CLOSE_AGGREGATE, nullptr, nullptr);
    EXPECT_TRUE(gone(DLG_INV_AGGREGATE));
    FrameNotifyParent(inventory, INV_NOTIFY_TOGGLE_EQUIP_SETS, nullptr, nullptr);
    EXPECT_FALSE(gone(DLG_INV_EQUIP_SET));
    FrameNotifyParent(inventory, INV_NOTIFY_TOGGLE_EQUIP_SETS, nullptr, nullptr);
    EXPECT_TRUE(gone(DLG_INV_EQUIP_SET));
}

// The inventory's PvP equipment button toggles the PvP item window only for a PvP character
// outside game maps.
TEST_F(GmViewNotifyTest, TheInventoryTogglesThePvpItemWindowOnlyForAPvpCharacterOutsideGameMaps) {
    constexpr uint32_t kPvpItemsDialog = 39;
    const std::string own = "msg 31 100000;msg 32 40 0x3000004d 1 1 100.0 100.0 0 1.0 0.0 0 200.0 0.5 20.0 0 10.0 0 0 "
                            "100000 0 0.0 0.0 0.0 0.0 0 0 0.0 0.0 0;words 88 77 40;msg 34 40 1";
    struct Case {
        bool pvp;
        uint32_t map;
        bool opens;
    } cases[] = {{true, MISSION_MAP_OUTPOST, true}, {false, MISSION_MAP_OUTPOST, false}, {true, MISSION_MAP_GAME, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pvp << " " << c.map);
        SetMap(kGmViewNotifyMap, 2);
        EnterGame(kGmViewNotifyMap, c.map, 0, 0, own);
        ASSERT_NE(View(), 0u);
        uint32_t& flags = CharCliPlayerGetData(m_playerId)[CHAR_PLAYER_DATA_FLAGS];
        flags = c.pvp ? flags | CHAR_PLAYER_FLAG_PVP : flags & ~CHAR_PLAYER_FLAG_PVP;
        const FrameId inventory = Child(DialogCode(DLG_INVENTORY));
        FrameNotifyParent(inventory, INV_NOTIFY_TOGGLE_PVP_ITEMS, nullptr, nullptr);
        const FrameId window = DialogGetFrame(View(), kPvpItemsDialog);
        EXPECT_EQ(window != 0 && !FrameIsDestroying(window), c.opens);
        FrameNotifyParent(inventory, INV_NOTIFY_TOGGLE_PVP_ITEMS, nullptr, nullptr);
        const FrameId again = DialogGetFrame(View(), kPvpItemsDialog);
        EXPECT_TRUE(!again || FrameIsDestroying(again));
        flags &= ~CHAR_PLAYER_FLAG_PVP;
        LeaveGame();
    }
}

// While observing, the party window shows the observed game's teams; its overview button
// spawns a party frame centred over the button, as long as fewer frames than teams are shown
// (the party window counts while shown), and a spawned frame's own button spawns too.
TEST_F(GmViewNotifyTest, WhileObservingTheOverviewButtonSpawnsAPartyFrameOverItWhileTeamsAreLeft) {
    SetMap(kGmViewNotifyMap, 2);
    EnterGame(kGmViewNotifyMap, MISSION_MAP_GAME, 1);
    GmViewPartyShow(View(), true);
    EXPECT_EQ(ViewChild(CONTROL_PARTY_MAIN), 0u) << "no observed team, no party to show";
    Serve("words 428 1 11 0 3 0; words 428 2 12 0 0 0");
    GmViewPartyShow(View(), true);
    const FrameId party = ViewChild(CONTROL_PARTY_MAIN);
    ASSERT_NE(party, 0u);
    // Away from the screen's edges, so that a frame centred on its button fits.
    FrameSetRect(party, {300, 200}, {200, 150});
    Tick();
    Tick();
    const auto overview = [](FrameId frame) {
        const FrameId panel = FrameGetChild(frame, PT_FRAME_CHILD_OBSERVE);
        return FrameGetChild(FrameGetChild(panel, PT_OBSERVE_CHILD_SWITCH), PT_OBSERVE_SWITCH_CHILD_OVERVIEW);
    };
    const auto spawned = [this] {
        std::vector<FrameId> out;
        for (FrameId c = FrameGetRelative(View(), FRAME_RELATION_CHILD_FIRST, 0); c;
             c = FrameGetRelative(View(), FRAME_RELATION_CHILD_NEXT, c))
            if (FrameGetChildCode(c) == CONTROL_PARTY_SPAWNED && !FrameIsDestroying(c))
                out.push_back(c);
        return out;
    };
    const auto centre = [](FrameId frame) {
        FrameRect r{};
        FrameGetOuterRect(frame, &r);
        return Coord2f{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
    };
    ASSERT_NE(overview(party), 0u);
    CtlSendMsgNone(overview(party), CTL_BTN_MSG_CLICK);
    Tick();
    std::vector<FrameId> frames = spawned();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_NEAR(centre(frames[0]).x, centre(overview(party)).x, 0.5f);
    EXPECT_NEAR(centre(frames[0]).y, centre(overview(party)).y, 0.5f);
    FrameRect shown{}, made{};
    FrameGetOuterRect(party, &shown);
    FrameGetOuterRect(frames[0], &made);
    EXPECT_NEAR(made.x1 - made.x0, shown.x1 - shown.x0, 0.5f) << "the notifying frame's size";
    // Two teams: the party window and one spawned frame are all there may be.
    CtlSendMsgNone(overview(party), CTL_BTN_MSG_CLICK);
    CtlSendMsgNone(overview(frames[0]), CTL_BTN_MSG_CLICK);
    Tick();
    EXPECT_EQ(spawned().size(), 1u);
    // With the party window hidden, the spawned frame's button makes a second frame.
    GmViewChildShow(View(), CONTROL_PARTY_MAIN, false, GM_VIEW_HIDE_REQUEST);
    CtlSendMsgNone(overview(frames[0]), CTL_BTN_MSG_CLICK);
    Tick();
    EXPECT_EQ(spawned().size(), 2u);
}

}  // namespace GmViewNotifyTest_cpp

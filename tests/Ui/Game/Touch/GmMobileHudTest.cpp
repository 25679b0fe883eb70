// The touch HUD: the swipe zone's gestures through the frame system's touch path and its
// screen-size scaling, the action cluster's grid and notifications, the mobile menu's
// panels, and the game view running them with the mobile HUD switched on.
#include <algorithm>
#include <string>
#include <vector>

#include "Download/FeatureToggle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrFrame.h"
#include "Ui/GmHudTest.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/GmSkSlot.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/Touch/GmMobileHud.h"
#include "Ui/Game/Weapon/GmWeaponBar.h"
#include "Ui/UiGame.h"
#include "Ui/UiOps.h"

namespace GmMobileHudTest_cpp {

namespace {

TEST(GmCameraSwipeZoneScaleTest, SmallScreensTurnMorePerInchThanLargeOnes) {
    const GmSwipeScaling scaling{1000, 500, true, 3, 0.75f, 6, 1.5f};
    struct Case {
        float inches, factor;
    };
    const Case cases[] = {{2, 0.75f}, {3, 0.75f}, {4.5f, 1.125f}, {6, 1.5f}, {10, 1.5f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(GmCameraSwipeZoneFactor(scaling, c.inches), c.factor) << c.inches;

    // 36 pixels at 360 DPI are a tenth of an inch; a 1920 x 1080 screen is 3 inches high.
    const Coord2f phone = GmCameraSwipeZoneScaleDelta(scaling, {36, -36}, {1920, 1080}, {360, 360});
    EXPECT_FLOAT_EQ(phone.x, 0.1f / 0.75f * 1000);
    EXPECT_FLOAT_EQ(phone.y, -0.1f / 0.75f * 500);
    // At 96 DPI the same screen is 11 inches high: the large factor.
    const Coord2f desk = GmCameraSwipeZoneScaleDelta(scaling, {96, 0}, {1920, 1080}, {96, 96});
    EXPECT_FLOAT_EQ(desk.x, 1 / 1.5f * 1000);
    // Plain sensitivity multiplies the pixels.
    const GmSwipeScaling plain{8, 4, false, 0, 1, 0, 1};
    const Coord2f raw = GmCameraSwipeZoneScaleDelta(plain, {2, 3}, {1920, 1080}, {96, 96});
    EXPECT_FLOAT_EQ(raw.x, 16);
    EXPECT_FLOAT_EQ(raw.y, 12);
}

class GmMobileHudTest : public GmUiTest {
public:
    struct Swiped {
        uint32_t id, touch;
        float x, y;
    };
    std::vector<Swiped> m_swipes;
    void OnNotice(const CtlNotice& n) override {
        if (n.child == m_zone && n.data) {
            const auto& s = *reinterpret_cast<const GmSwipeNotify*>(n.data);
            m_swipes.push_back({n.notifyId, s.touchId, s.x, s.y});
        }
    }

protected:
    static constexpr float kW = 640, kH = 480;

    void SetUp() override {
        GmUiTest::SetUp();
        EvtGetDpi(&m_savedDpi[0], &m_savedDpi[1]);
        EvtGetClientSize(&m_savedSize[0], &m_savedSize[1]);
    }
    void TearDown() override {
        EvtOsObserve(EVENT_DPI, sizeof m_savedDpi, m_savedDpi);
        EvtOsObserve(EVENT_CLIENT_SIZE, sizeof m_savedSize, m_savedSize);
        GmUiTest::TearDown();
    }
    void Enter(uint32_t mapKind) {
        m_ops.featureOn = [](uint32_t feature) { return feature == FEATURE_TOGGLE_MOBILE_HUD; };
        SetMap(GM_HUD_TEST_MAP, 2);
        EnterGame(GM_HUD_TEST_MAP, mapKind, 0, 0,
                  "msg 31 100000;msg 32 40 0x3000004d 1 1 100.0 100.0 0 1.0 0.0 0 200.0 0.5 20.0 0 10.0 0 0 100000 "
                  "0 0.0 0.0 0.0 0.0 0 0 0.0 0.0 0;words 88 77 40;msg 34 40 1");
        Tick();
        ViewCalls();
    }
    // A touch message as the frame system hands it to the frame holding the touch: the point
    // in the zone's own units.
    static void Touch(FrameId zone, uint32_t msgId, uint32_t index, float x, float y) {
        FrameTouchMsg touch{index, 0, x, y, msgId == FRAME_MSG_TOUCH_UP || msgId == FRAME_MSG_TOUCH_CANCEL ? 0u : 1u, 0};
        FrMsgSend(FrameFromId(zone), msgId, &touch, nullptr);
    }
    std::vector<uint32_t> SwipeIds() {
        std::vector<uint32_t> ids;
        for (const Swiped& s : m_swipes)
            ids.push_back(s.id);
        m_swipes.clear();
        return ids;
    }

    FrameId m_zone = 0;
    uint32_t m_savedDpi[2] = {}, m_savedSize[2] = {};
};

TEST_F(GmMobileHudTest, OneFingerTapsOrSwipesAndASecondFingerDoesNothing) {
    m_zone = Make(GmCameraSwipeZoneProc, nullptr, 0, {100, 100}, {300, 200});
    Tick();
    // A press let go where it went down is a tap at its start (the frame system hands a frame
    // only the touches that went down on it; a second one only to a frame taking several).
    Touch(m_zone, FRAME_MSG_TOUCH_DOWN, 3, 50, 50);
    Touch(m_zone, FRAME_MSG_TOUCH_UP, 3, 51, 50);
    ASSERT_EQ(m_swipes.size(), 2u);
    EXPECT_EQ(m_swipes[1].id, GM_SWIPE_NOTIFY_TAP);
    EXPECT_EQ(m_swipes[1].touch, 3u);
    EXPECT_FLOAT_EQ(m_swipes[1].x, 50);  // in the zone's units
    EXPECT_EQ(SwipeIds(), (std::vector<uint32_t>{GM_SWIPE_NOTIFY_DOWN, GM_SWIPE_NOTIFY_TAP}));

    // Three pixels make a swipe; each later move reports its delta times the sensitivity.
    Touch(m_zone, FRAME_MSG_TOUCH_DOWN, 4, 50, 50);
    Touch(m_zone, FRAME_MSG_TOUCH_DOWN, 5, 150, 100);  // a second finger: nothing
    Touch(m_zone, FRAME_MSG_TOUCH_MOVE, 5, 180, 100);
    Touch(m_zone, FRAME_MSG_TOUCH_MOVE, 4, 52, 50);
    Touch(m_zone, FRAME_MSG_TOUCH_MOVE, 4, 53, 50);
    Touch(m_zone, FRAME_MSG_TOUCH_MOVE, 4, 55, 51);
    ASSERT_EQ(m_swipes.size(), 3u);
    EXPECT_EQ(m_swipes[2].id, GM_SWIPE_NOTIFY_MOVE);
    EXPECT_NEAR(m_swipes[2].x, 2 * 8, 1e-3);
    EXPECT_NEAR(m_swipes[2].y, 1 * 4, 1e-3);
    Touch(m_zone, FRAME_MSG_TOUCH_UP, 5, 180, 100);
    Touch(m_zone, FRAME_MSG_TOUCH_UP, 4, 55, 51);
    EXPECT_EQ(SwipeIds(), (std::vector<uint32_t>{GM_SWIPE_NOTIFY_DOWN, GM_SWIPE_NOTIFY_SWIPE_START,
                                                 GM_SWIPE_NOTIFY_MOVE, GM_SWIPE_NOTIFY_SWIPE_END}));

    // A finger held still for 0.2 s swipes from where it went down.
    Touch(m_zone, FRAME_MSG_TOUCH_DOWN, 6, 100, 100);
    Tick(50);
    Tick(50);
    EXPECT_EQ(SwipeIds(), (std::vector<uint32_t>{GM_SWIPE_NOTIFY_DOWN}));
    for (int i = 0; i < 10; ++i)
        Tick(50);
    ASSERT_EQ(m_swipes.size(), 1u);
    EXPECT_EQ(m_swipes[0].id, GM_SWIPE_NOTIFY_SWIPE_START);
    EXPECT_FLOAT_EQ(m_swipes[0].x, 100);
    Touch(m_zone, FRAME_MSG_TOUCH_CANCEL, 6, 100, 100);
    EXPECT_EQ(SwipeIds(), (std::vector<uint32_t>{GM_SWIPE_NOTIFY_SWIPE_START, GM_SWIPE_NOTIFY_SWIPE_END}));
}

TEST_F(GmMobileHudTest, TheClusterLaysOutItsGridAndReportsTapsAndActionButtons) {
    const GmMobileActionClusterParam param{0, 0x4000};
    const FrameId cluster = Make(GmMobileActionClusterProc, &param, 0, {0, 0}, {384, 320});
    Tick();
    struct Place {
        int32_t code;
        FrameRect rect;
    };
    // Cells of 64 x 64, rows counted from the bottom.
    const Place places[] = {
        {0, {128, 128, 192, 192}},  {3, {192, 64, 256, 128}},   {7, {320, 192, 384, 256}},
        {9, {128, 0, 384, 64}},     {14, {256, 64, 384, 192}},  {15, {128, 192, 128 + 128 / 3.0f, 256}},
        {17, {128 + 256 / 3.0f, 192, 256, 256}},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.code);
        FrameRect r{};
        ASSERT_NE(FrameGetChild(cluster, p.code), 0u);
        FrameGetOuterRect(FrameGetChild(cluster, p.code), &r);
        EXPECT_NEAR(r.x0, p.rect.x0, 1e-3);
        EXPECT_NEAR(r.y0, p.rect.y0, 1e-3);
        EXPECT_NEAR(r.x1, p.rect.x1, 1e-3);
        EXPECT_NEAR(r.y1, p.rect.y1, 1e-3);
    }
    // The weapon bar's slots are its quarters.
    const FrameId bar = FrameGetChild(cluster, GM_MOBILE_CLUSTER_CHILD_WEAPON_BAR);
    for (uint32_t set = 0; set < 4; ++set)
        if (const FrameId slot = FrameGetChild(bar, GmWeaponBarSlotCode(set))) {
            FrameRect r{};
            FrameGetOuterRect(slot, &r);
            EXPECT_FLOAT_EQ(r.x0, 128 + 64.0f * set);
            EXPECT_FLOAT_EQ(r.x1 - r.x0, 64);
        }

    m_notices.clear();
    // The weapon-set tap target: a press and a release of one button is a tap.
    const FrameId tap = FrameGetChild(cluster, GM_MOBILE_CLUSTER_CHILD_WEAPON_TAP);
    FrameMouseMsg mouse{0, 0, 20, 20, 1, 1, 0};
    FrMsgSend(FrameFromId(tap), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
    mouse.button = 1;
    FrMsgSend(FrameFromId(tap), FRAME_MSG_MOUSE_UP, &mouse, nullptr);  // another button's release: nothing
    mouse.button = 0;
    FrMsgSend(FrameFromId(tap), FRAME_MSG_MOUSE_UP, &mouse, nullptr);
    FrameSendMsg(FrameGetChild(cluster, 16), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    Tick();
    EXPECT_EQ(Notices(cluster),
              (std::vector<CtlNotice>{{cluster, GM_MOBILE_CLUSTER_NOTIFY_TAP, 0, 0},
                                      {cluster, GM_MOBILE_CLUSTER_NOTIFY_ACTION, GM_MOBILE_ACTION_KEYS[1], 0}}));
    FrameDestroy(cluster);
}

// The cluster's eight skill slots take their mode from the map: type 1 in an outpost (where
// skills are only arranged), 0 elsewhere, on edge 0 either way.
TEST_F(GmMobileHudTest, TheClustersSlotsTakeTheOutpostModeOnlyInAnOutpost) {
    for (const uint32_t kind : {uint32_t{MISSION_MAP_OUTPOST}, uint32_t{MISSION_MAP_GAME}}) {
        SCOPED_TRACE(kind);
        Enter(kind);
        const FrameId cluster = ViewChild(GM_VIEW_CHILD_MOBILE_ACTIONS);
        ASSERT_NE(cluster, 0u);
        for (int32_t slot = 0; slot < 8; ++slot) {
            const GmSkSlotMode mode = GmSkSlotGetMode(FrameGetChild(cluster, slot));
            EXPECT_EQ(mode.modeEdge, 0u) << slot;
            EXPECT_EQ(mode.modeType, kind == MISSION_MAP_OUTPOST ? 1u : 0u) << slot;
        }
        LeaveGame();
        Tick();
    }
}

TEST_F(GmMobileHudTest, TheViewRunsTheTouchControlsAndTurnsSwipesIntoCameraRequests) {
    Enter(1);
    ASSERT_TRUE(GmViewIsMobileHud());
    EXPECT_EQ(ViewChild(GM_VIEW_CHILD_WEAPON_BAR), 0u);
    const FrameId cluster = ViewChild(GM_VIEW_CHILD_MOBILE_ACTIONS);
    ASSERT_NE(cluster, 0u);
    EXPECT_EQ(FrameGetChildByName(View(), u"MobileActionCluster"), cluster);
    for (int32_t code : {0, 7, 9, 14, 15, 17})
        EXPECT_NE(FrameGetChild(cluster, code), 0u) << code;
    // The corner button at the foot is a game button, the other corner the mobile control.
    ASSERT_NE(ViewChild(GM_VIEW_CHILD_MOBILE_BUTTON), 0u);
    EXPECT_TRUE(FrameHasClass(ViewChild(GM_VIEW_CHILD_MOBILE_BUTTON), UiCtlBtnProc));

    // The zone where the mobile layout puts it, over the rest of the view.
    const FrameId zone = ViewChild(GM_VIEW_CHILD_SWIPE_ZONE);
    ASSERT_NE(zone, 0u);
    FrameSetDepth(zone, 20);
    const uint32_t dpi[2] = {96, 96}, size[2] = {640, 480};
    EvtOsObserve(EVENT_DPI, sizeof dpi, dpi);
    EvtOsObserve(EVENT_CLIENT_SIZE, sizeof size, size);
    Tick();
    // A finger through the frame system's touch input (positions as fractions of the screen).
    FrameRect z{};
    FrameGetInnerRect(zone, &z);
    const Coord2f screen = FrameGetScreenSize();
    const auto at = [&](float x, float y) { return Coord2f{(z.x0 + x) / screen.x, (z.y0 + y) / screen.y}; };
    constexpr uint32_t kFinger = 11;
    FrTouchDown(kFinger, at(108, 144));
    FrTouchMove(kFinger, at(118, 144));
    FrTouchMove(kFinger, at(138, 144));
    FrTouchUp(kFinger, at(138, 144));
    Tick();
    const std::vector<std::string> calls = ViewCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "cam request 5 1"), calls.end());

    // A menu page asked for on the mobile HUD: the full-screen menu; page 0 holds no panel.
    const FrameId menu = GmViewMobileMenuShow(View(), true, 0);
    Tick();
    ASSERT_NE(menu, 0u);
    for (int32_t panel = 1; panel < 17; ++panel)
        EXPECT_EQ(FrameGetChild(menu, panel), 0u) << panel;
    FrameRect r{};
    FrameGetOuterRect(menu, &r);
    EXPECT_FLOAT_EQ(r.x0, 8);
    EXPECT_FLOAT_EQ(r.x1, kW - 8);
    EXPECT_FLOAT_EQ(r.y1, kH - 8);
    GmViewMobileMenuShow(View(), false, 0);
    const FrameId quest = GmViewMobileMenuShow(View(), true, 13);
    Tick();
    EXPECT_NE(FrameGetChild(quest, 13), 0u);
}

// The touch HUD's layout runs from the top of the view down: the level bar, then health and
// energy, then the target and skill monitor bands, the action cluster at the right with the
// upkeeps under it, the chat beside it; the compass, mission progress and effects from the
// bottom up, the two corner buttons at the foot. Rectangles in frame units (y up).
TEST_F(GmMobileHudTest, TheLayoutStacksTheTopBandsDownwardAndTheLowOnesUpward) {
    m_game = Make(UiGameProc, nullptr, 0, {0, 0}, {1280, 1024});
    Enter(1);
    ASSERT_EQ(GmViewGetSize().x, 1280.0f);
    ASSERT_EQ(GmViewGetSize().y, 1024.0f);
    struct Case {
        int32_t code;
        FrameRect rect;
    };
    const Case cases[] = {
        {GM_VIEW_CHILD_JOYSTICK, {0, 0, 384, 1024}},
        {GM_VIEW_CHILD_SWIPE_ZONE, {384, 0, 1280, 819.2f}},
        {GM_VIEW_CHILD_LEVEL_PROGRESS, {485, 1000, 795, 1020}},
        {GM_VIEW_CHILD_STAT_HEALTH, {485, 975, 640, 995}},
        {GM_VIEW_CHILD_STAT_ENERGY, {640, 975, 795, 995}},
        {GM_VIEW_CHILD_TARGET, {0, 942, 1280, 974}},
        {GM_VIEW_CHILD_SKILL_MONITOR, {0, 897, 1280, 937}},
        {GM_VIEW_CHILD_MOBILE_ACTIONS, {896, 577, 1280, 897}},
        {GM_VIEW_CHILD_SKILL_UPKEEP, {1280 - 4.1f * 52, 469, 1280, 577}},
        {GM_VIEW_CHILD_CHAT, {0, 641, 896, 897}},
        {GM_VIEW_CHILD_COMPASS, {0, 0, 160, 176}},
        {GM_VIEW_CHILD_MISSION_PROGRESS, {0, 176, 896, 224}},
        {GM_VIEW_CHILD_MOBILE_BUTTON, {0, 0, 72, 72}},
        {GM_VIEW_CHILD_MOBILE_CONTROL, {1208, 0, 1280, 72}},
        {GM_VIEW_CHILD_EFFECTS, {0, 72, 1280, 768}},
    };
    for (const Case& c : cases) {
        const FrameId child = ViewChild(c.code);
        ASSERT_NE(child, 0u) << c.code;
        FrameRect r{};
        FrameGetOuterRect(child, &r);
        EXPECT_NEAR(r.x0, c.rect.x0, 0.01f) << c.code;
        EXPECT_NEAR(r.y0, c.rect.y0, 0.01f) << c.code;
        EXPECT_NEAR(r.x1, c.rect.x1, 0.01f) << c.code;
        EXPECT_NEAR(r.y1, c.rect.y1, 0.01f) << c.code;
    }
}

}  // namespace

}  // namespace GmMobileHudTest_cpp

// Selection and targeting: the automatic target from the camera's direction and from what
// is near, the cycling steps, hiding and showing, what the interface and the server hear,
// and the circles and ground cursor that show them (their files come from the archive).
#include "AgentView/AvSelect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "AgentView/AvGhost.h"
#include "AgentView/AvModelWorld.h"
#include "Engine/Gr/GrTex.h"
#include "Base/Rtl/PropSlots.h"
#include "Download/FeatureToggle.h"
#include "Engine/Gr/GrTrans.h"
#include "Mission/Cli/MsCliApi.h"
#include "Support/Fatal.h"
#include "Support/MsgRecord.h"
namespace AvTest {
namespace AvSelectTest_cpp {
namespace {

std::vector<std::pair<uint32_t, uint32_t>> s_synced;

uint32_t NoAgent() {
    return 0;
}
uint32_t NoRelation(uint32_t) {
    return 0;
}
bool NoMarker(uint32_t, AgentPoint*) {
    return false;
}
void RecordSync(uint32_t shown, uint32_t autoTarget) {
    s_synced.emplace_back(shown, autoTarget);
}

class AvSelectTest : public AvModelWorld {
public:
    void SetUp() override {
        AvModelWorld::SetUp();
        s_synced.clear();
        m_queries = {.ownAgent = NoAgent, .agentGetRelation = NoRelation, .markerGetPosition = NoMarker};
        m_queries.targetSync = RecordSync;
        AvSetCharQueries(&m_queries);
        const float origin[3] = {0.0f, 0.0f, -1.0f};
        ManagerSetViewPos(origin);
        SetCamera(-100.0f, 0.0f, -100.0f, 0.0f, 0.0f, 0.0f);  // looking along +x
    }
    void TearDown() override {
        AvSetCharQueries(nullptr);
        AvModelWorld::TearDown();
    }
    // Runs frames until the automatic target has been recomputed once (every second frame).
    static void UpdateOnce(float dt = 0.0f) {
        SelectUpdate(dt);
        if (dt == 0.0f)
            SelectUpdate(0.0f);
    }
    static std::vector<Heard> TargetMessages() {
        std::vector<Heard> out;
        for (const Heard& heard : s_heard)
            if (heard.msgId == UI_MSG_TARGET_CHANGED)
                out.push_back(heard);
        return out;
    }

    AvCharQueries m_queries{};
};

TEST_F(AvSelectTest, TheAutomaticTargetSticksAgainstASlightlyBetterRivalUntilTheStickTimeRunsDown) {
    AvSelectSetFlags(0x8, 0x8);  // character views take part in the facing choice
    AddView(1, 100.0f, 0.0f, AV_TYPE_CHAR);
    AvSelectUseFacing(true);
    ASSERT_EQ(AvSelectGetAutoTarget(), 1u);
    // Straight ahead at 51 units this one scores about 5 % above the target at 100.
    AddView(2, 51.0f, 0.0f, AV_TYPE_CHAR);
    UpdateOnce();
    EXPECT_EQ(AvSelectGetAutoTarget(), 1u);
    SelectUpdate(0.2f);  // the stick time runs down on the frame without an update
    SelectUpdate(0.0f);
    EXPECT_EQ(AvSelectGetAutoTarget(), 2u);
    EXPECT_EQ(AvSelectGetTarget(), 2u);
    EXPECT_EQ(AvSelectGetManualTarget(), 0u);
}

TEST_F(AvSelectTest, EachSourceProposesOnlyWithinItsReach) {
    struct Case {
        const char* name;
        bool facing;  // else the nearest
        float x, y;
        bool chosen;
    };
    const Case cases[] = {
        {"behind, near", true, -100.0f, 0.0f, true},
        {"behind at 168", true, -168.0f, 0.0f, false},
        {"ahead at 1250", true, 1250.0f, 0.0f, true},
        {"ahead beyond 1250", true, 1251.0f, 0.0f, false},
        {"nearest at 200", false, 0.0f, 200.0f, true},
        {"nearest beyond 200", false, 0.0f, 201.0f, false},
    };
    AvSelectSetFlags(0x8 | 0x680, 0x8 | 0x680);
    uint32_t id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeAgentView* view = AddView(++id, c.x, c.y, AV_TYPE_CHAR);
        ManagerSetViewPos(std::array<float, 3>{0.0f, 0.0f, view->m_pos[2]}.data());
        if (c.facing)
            AvSelectUseFacing(true);
        else
            AvSelectUseNearest(true);
        EXPECT_EQ(AvSelectGetAutoTarget(), c.chosen ? id : 0u);
        AvSelectUseFacing(false);
        AvSelectUseNearest(false);
        ManagerRemove(view);
    }
}

TEST_F(AvSelectTest, TheNearestCandidateAheadWinsOverOneBehindAtTheSameDistance) {
    AvSelectSetFlags(0x8, 0x8);
    AddView(1, -100.0f, 0.0f, AV_TYPE_CHAR);
    AddView(2, 100.0f, 0.0f, AV_TYPE_CHAR);
    AvSelectUseFacing(true);
    EXPECT_EQ(AvSelectGetAutoTarget(), 2u);
    SetCamera(100.0f, 0.0f, -100.0f, 0.0f, 0.0f, 0.0f);  // turn round
    SelectUpdate(1.0f);
    UpdateOnce();
    EXPECT_EQ(AvSelectGetAutoTarget(), 1u);
}

TEST_F(AvSelectTest, TheGamepadProposesWhatTheMovementPointsAtUnlessAManualTargetIsNear) {
    AvSelectSetFlags(0x680, 0x680);
    CFakeAgentView* ahead = AddView(1, 100.0f, 0.0f);
    AddView(2, 0.0f, 100.0f);
    AddView(3, 1000.0f, 0.0f);  // a manual target, far from the near choice but near the player
    ManagerSetViewPos(std::array<float, 3>{0.0f, 0.0f, ahead->m_pos[2]}.data());
    AvSelectSetAutoTargetMode(AV_AUTO_TARGET_GAMEPAD);
    AvSelectUseNearest(true);
    EXPECT_EQ(AvSelectGetAutoTarget(), 1u);  // no input: equal scores, the first wins
    EXPECT_FALSE(AvSelectIsAutoHeld());
    AvSelectSetMoveInput(0.0f, 0.5f);
    UpdateOnce();
    EXPECT_EQ(AvSelectGetAutoTarget(), 2u);
    EXPECT_TRUE(AvSelectIsAutoHeld());
    SelectUpdate(0.3f);  // the input was let go: the hold runs down by each update's time
    EXPECT_TRUE(AvSelectIsAutoHeld());
    SelectUpdate(0.3f);
    SelectUpdate(0.0f);
    EXPECT_EQ(AvSelectGetAutoTarget(), 2u);
    EXPECT_FALSE(AvSelectIsAutoHeld());

    AvSelectSetTarget(3);
    UpdateOnce();
    EXPECT_EQ(AvSelectGetAutoTarget(), 0u);
    AvSelectSetLock(true);
    UpdateOnce();
    EXPECT_EQ(AvSelectGetAutoTarget(), 2u);
    EXPECT_EQ(AvSelectGetManualTarget(), 3u);
    AvSelectSetMoveInput(0.0f, 0.5f);
    UpdateOnce();
    EXPECT_EQ(AvSelectGetManualTarget(), 3u);  // switching the manual target needs its toggle

    // With the toggle on (a mission configuration value), a clear push toward another view
    // makes it the manual target and holds it for the stick time.
    PropSet(PROP_ID_MISSION, MsCliCreate());
    std::vector<uint8_t> toggle = MsgRec(388).Text(u"Gamepad Auto-Target Switching", 128).U32(1).bytes;
    toggle.resize(8192, 0);
    ASSERT_TRUE(MsCliDispatch(toggle.data()));
    ASSERT_TRUE(FeatureToggleIsOn(FEATURE_TOGGLE_GAMEPAD_AUTO_TARGET_SWITCHING));
    AvSelectSetMoveInput(0.0f, 0.5f);
    UpdateOnce();
    EXPECT_EQ(AvSelectGetManualTarget(), 2u);
    AvSelectSetMoveInput(0.0f, 0.0f);  // no push: the manual target stays
    UpdateOnce();
    EXPECT_EQ(AvSelectGetManualTarget(), 2u);
    MsCliDestroy(PropGet(PROP_ID_MISSION));
    PropSet(PROP_ID_MISSION, nullptr);
}

TEST_F(AvSelectTest, CyclingVisitsByTurnAndDistanceAndANewMaskStartsAgain) {
    AddView(10, 0.0f, 0.0f, AV_TYPE_ITEM);  // the view agent, heading along +x
    AvSetViewAgent(10);
    AddView(1, 100.0f, 0.0f);   // straight ahead: 100
    AddView(2, 0.0f, 300.0f);   // a quarter turn: 5 + 300
    AddView(3, -200.0f, 0.0f);  // behind: 10 + 200
    AddView(4, 5000.0f, 0.0f);  // too far to cycle to
    const uint32_t mask = AV_TYPE_GADGET;
    struct Step {
        uint32_t (*step)(uint32_t);
        uint32_t mask;
        uint32_t expected;
    };
    const Step steps[] = {
        {AvSelectNearest, mask, 1}, {AvSelectNext, mask, 3},     {AvSelectNext, mask, 2},
        {AvSelectNext, mask, 1},    {AvSelectNext, mask, 3},     {AvSelectNext, mask | 0x1, 1},
        {AvSelectPrevious, mask, 2}, {AvSelectPrevious, mask, 3}, {AvSelectPrevious, mask, 1},
        {AvSelectPrevious, mask, 2},
    };
    int index = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(index++);
        EXPECT_EQ(s.step(s.mask), s.expected);
        EXPECT_EQ(AvSelectGetManualTarget(), s.expected);
    }
    AvSetViewAgent(0);
    EXPECT_EQ(AvSelectNext(mask), 0u);  // no view agent: nothing to cycle from
    EXPECT_EQ(AvSelectGetManualTarget(), 0u);
}

TEST_F(AvSelectTest, ALeavingCurrentViewHandsTheCyclingToTheNextVisited) {
    AddView(10, 0.0f, 0.0f, AV_TYPE_ITEM);
    AvSetViewAgent(10);
    AddView(1, 100.0f, 0.0f);
    AddView(2, 0.0f, 300.0f);
    CFakeAgentView* behind = AddView(3, -200.0f, 0.0f);
    ASSERT_EQ(AvSelectNearest(AV_TYPE_GADGET), 1u);
    ASSERT_EQ(AvSelectNext(AV_TYPE_GADGET), 3u);
    ASSERT_EQ(AvSelectNext(AV_TYPE_GADGET), 2u);
    ASSERT_EQ(AvSelectPrevious(AV_TYPE_GADGET), 3u);
    ManagerRemove(behind);
    EXPECT_EQ(AvSelectGetManualTarget(), 0u);
    // The current view became 2, so the next step goes round to 1.
    EXPECT_EQ(AvSelectNext(AV_TYPE_GADGET), 1u);
}

// The camera behind the view agent, looking along +x over it.
class AvSelectScreenTest : public AvSelectTest {
protected:
    void SetUp() override {
        AvSelectTest::SetUp();
        const float eye[3] = {-1000, 0, -36}, target[3] = {0, 0, -36}, up[3] = {0, 0, -1};
        GrTransPush(GR_TRANSFORM_VIEW);
        GrTransPush(GR_TRANSFORM_PROJECTION);
        GrTransLookAt(GR_TRANSFORM_VIEW, eye, target, up);
        GrTransPerspectiveFov(GR_TRANSFORM_PROJECTION, 3.14159265f / 2, 10000, 1, GR_PERSPECTIVE_HORIZONTAL);
        AddView(10, -500.0f, 0.0f, AV_TYPE_ITEM);
        AvSetViewAgent(10);
    }
    void TearDown() override {
        GrTransPop(GR_TRANSFORM_PROJECTION, 1);
        GrTransPop(GR_TRANSFORM_VIEW, 1);
        AvSelectTest::TearDown();
    }
    // The agents ordered from the screen's left to its right.
    static std::vector<uint32_t> LeftToRight(std::vector<uint32_t> ids) {
        auto screenX = [](uint32_t id) {
            float p[2];
            GrTransPointToView(p, ManagerFindAgent(id)->m_pos);
            return p[0];
        };
        std::sort(ids.begin(), ids.end(), [&](uint32_t a, uint32_t b) { return screenX(a) < screenX(b); });
        return ids;
    }
};

TEST_F(AvSelectScreenTest, RightAndLeftStepAcrossTheScreenAndGoRoundAtItsEdges) {
    AddView(1, 0.0f, 0.0f);  // the middle, nearest to the view agent
    AddView(2, 0.0f, 300.0f);
    AddView(3, 0.0f, -300.0f);
    AddView(4, 0.0f, 600.0f);
    AddView(5, 0.0f, 1500.0f);  // near enough to cycle to, off the screen
    const std::vector<uint32_t> order = LeftToRight({1, 2, 3, 4});
    ASSERT_TRUE(order[1] == 1 || order[2] == 1);
    ASSERT_EQ(AvSelectNearest(AV_TYPE_GADGET), 1u);
    const uint32_t right = order[1] == 1 ? order[2] : order[3];
    EXPECT_EQ(AvSelectScreenRight(AV_TYPE_GADGET), right);
    while (AvSelectGetManualTarget() != order.back())
        ASSERT_NE(AvSelectScreenRight(AV_TYPE_GADGET), order.front());
    EXPECT_EQ(AvSelectScreenRight(AV_TYPE_GADGET), order.front());  // round to the leftmost
    EXPECT_EQ(AvSelectScreenLeft(AV_TYPE_GADGET), order.back());    // and back round
    EXPECT_EQ(AvSelectScreenLeft(AV_TYPE_GADGET), order[2]);
}

TEST_F(AvSelectScreenTest, WithNoOtherViewOnTheScreenTheTargetStays) {
    AddView(1, 0.0f, 0.0f);
    AddView(2, 0.0f, 1500.0f);  // near enough to cycle to, off the screen
    ASSERT_EQ(AvSelectNearest(AV_TYPE_GADGET), 1u);
    EXPECT_EQ(AvSelectScreenRight(AV_TYPE_GADGET), 1u);
    EXPECT_EQ(AvSelectScreenLeft(AV_TYPE_GADGET), 1u);
}

TEST_F(AvSelectTest, TheServerAndTheInterfaceHearEveryChangeOnceAndHidingKeepsOnlyTheManualTarget) {
    AvSelectSetFlags(0x8, 0x8);
    CFakeAgentView* one = AddView(1, 500.0f, 500.0f, AV_TYPE_CHAR);  // off to the side
    CFakeAgentView* two = AddView(2, 100.0f, 0.0f, AV_TYPE_CHAR);
    CFakeAgentView* three = AddView(3, 0.0f, -50.0f, AV_TYPE_GADGET);
    AvSelectSetTarget(1);
    AvSelectSetTarget(1);  // the same pair again: nothing
    using Pair = std::pair<uint32_t, uint32_t>;
    EXPECT_EQ(s_synced, (std::vector<Pair>{{1, 0}}));
    EXPECT_EQ(TargetMessages(), (std::vector<Heard>{{UI_MSG_TARGET_CHANGED, {1, 1, 0, 0, 1, 1}}}));
    EXPECT_TRUE(one->m_flags & AV_FLAG_TARGETED);

    AvSelectUseFacing(true);  // 2 becomes the automatic target, marked beside the manual one
    EXPECT_EQ(AvSelectGetAutoTarget(), 2u);
    EXPECT_EQ(s_synced, (std::vector<Pair>{{1, 0}, {1, 2}}));
    EXPECT_EQ(TargetMessages().back(), (Heard{UI_MSG_TARGET_CHANGED, {1, 0, 2, 1, 1, 0}}));
    EXPECT_TRUE(two->m_flags & AV_FLAG_AUTO_MARK);
    EXPECT_FALSE(two->m_flags & AV_FLAG_TARGETED);
    AvSelectSetSelected(3);
    EXPECT_TRUE(three->m_flags & AV_FLAG_SELECTED);
    AvSelectUseFacing(false);

    ManagerHide();
    EXPECT_EQ(AvSelectGetManualTarget(), 0u);
    EXPECT_EQ(AvSelectGetAutoTarget(), 0u);
    EXPECT_EQ(AvSelectGetSelected(), 0u);
    EXPECT_FALSE(one->m_flags & (AV_FLAG_TARGETED));
    EXPECT_FALSE(two->m_flags & AV_FLAG_AUTO_MARK);
    EXPECT_FALSE(three->m_flags & AV_FLAG_SELECTED);
    EXPECT_EQ(s_synced.back(), (Pair{0, 0}));
    AvSelectSetTarget(2);  // ignored while hidden
    AvSelectSetSelected(2);
    ManagerShow();
    EXPECT_EQ(AvSelectGetManualTarget(), 1u);
    EXPECT_EQ(AvSelectGetAutoTarget(), 0u);
    EXPECT_EQ(AvSelectGetSelected(), 3u);
    EXPECT_TRUE(one->m_flags & AV_FLAG_TARGETED);
    EXPECT_TRUE(three->m_flags & AV_FLAG_SELECTED);
    EXPECT_EQ(s_synced.back(), (Pair{1, 0}));
}

TEST_F(AvSelectTest, AManualTargetWhoseCharacterViewWentComesBackWithItsView) {
    struct Case {
        uint32_t type;
        bool back;
    };
    uint32_t id = 0;
    for (const Case& c : {Case{AV_TYPE_CHAR, true}, Case{AV_TYPE_GADGET, false}}) {
        SCOPED_TRACE(c.type);
        CFakeAgentView* view = AddView(++id, 100.0f, 0.0f, c.type);
        AvSelectSetTarget(id);
        ManagerRemove(view);
        EXPECT_EQ(AvSelectGetManualTarget(), 0u);
        ManagerAdd(new CFakeAgentView(id, c.type, Model()));
        SelectOnCharViewCreated(id);
        EXPECT_EQ(AvSelectGetManualTarget(), c.back ? id : 0u);
        AvSelectSetTarget(0);
    }
}

// A view's circle: its half size and the renderer ids of its layers' textures.
struct Circle {
    float halfSize;
    std::vector<uint32_t> textures;
    bool operator==(const Circle&) const = default;
};
Circle CircleOf(const IAgentView::CView* view, uint32_t layers) {
    Circle circle{};
    if (!view->m_selectMarker)
        return circle;
    float rect[4];
    MapOverlayGetShape(view->m_selectMarker, rect, &circle.halfSize);
    for (uint32_t layer = 0; layer < layers; ++layer) {
        HandleRec* texture = MapOverlayGetLayerTexture(view->m_selectMarker, layer);
        circle.textures.push_back(IGrTextureGetId(IGrTextureFromHandle(texture)));
        HandleClose(texture);
    }
    return circle;
}

TEST_F(AvSelectTest, CirclesMarkTheSelectionAndTheTargetInTheArtsTheirViewsChoose) {
    CFakeAgentView* view = AddView(1, 100.0f, 0.0f, AV_TYPE_CHAR);
    CFakeAgentView* plain = AddView(2, 0.0f, 100.0f, AV_TYPE_GADGET);  // the base's single circle
    view->m_styles[0] = {0xFF0000FF, 0};                                // selected: dashed
    view->m_styles[1] = {0xFF00FF00, 1};                                // targeted: double
    const float radius = view->Radius();
    AvSelectSetSelected(1);
    AvSelectSetTarget(2);
    const Circle dashed = CircleOf(view, 1), single = CircleOf(plain, 1);
    EXPECT_EQ(dashed.halfSize, radius);
    EXPECT_EQ(single.halfSize, radius);
    EXPECT_NE(dashed.textures, single.textures) << "the dashed circle has a texture of its own";
    // The target circle takes the selection's place while both marks stand, and gives it back.
    AvSelectSetTarget(1);
    EXPECT_EQ(CircleOf(plain, 1), Circle{});
    EXPECT_EQ(CircleOf(view, 2), (Circle{radius, {single.textures[0], single.textures[0]}}));
    AvSelectSetTarget(0);
    EXPECT_EQ(CircleOf(view, 1), dashed);
    AvSelectSetSelected(0);
    EXPECT_EQ(view->m_selectMarker, nullptr);
    // Hidden views show no circles.
    ManagerHide();
    view->SetTargeted(true);
    EXPECT_EQ(view->m_selectMarker, nullptr);
    view->SetTargeted(false);
    ManagerShow();
    EXPECT_FATAL(SelectMarkerCreate(10.0f, SELECT_ART), "art < SELECT_ART");
}

TEST_F(AvSelectTest, TheGroundCursorStandsAloneAndNotWhileTheViewsAreHidden) {
    const uint32_t before = AvGhostGetLive();
    AvSetTargetCursor({100.0f, 50.0f, 0, 0});
    EXPECT_TRUE(AvSelectHasTargetCursor());
    AvSetTargetCursor({200.0f, 50.0f, 0, 0});  // replaces the first
    EXPECT_EQ(AvGhostGetLive(), before + 1);
    ManagerHide();
    AvSetTargetCursor({300.0f, 50.0f, 0, 0});  // takes the old one away, shows none
    EXPECT_FALSE(AvSelectHasTargetCursor());
    EXPECT_EQ(AvGhostGetLive(), before);
    ManagerShow();
}

TEST_F(AvSelectTest, TheAimIndicatorShowsAlongLongEnoughDirectionsOnly) {
    struct Case {
        float x, y;
        bool shown;
        float unitX, unitY;
    } cases[] = {{3.0f, 4.0f, true, 0.6f, 0.8f}, {0.2f, 0.0f, true, 1.0f, 0.0f}, {0.19f, 0.0f, false, 0.0f, 0.0f},
                 {0.0f, 0.0f, false, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        const float direction[2] = {c.x, c.y};
        AvSetAimDirection(direction);
        float unit[2] = {9.0f, 9.0f};
        EXPECT_EQ(AvGetAimDirection(unit), c.shown) << c.x << " " << c.y;
        EXPECT_NEAR(unit[0], c.unitX, 1e-6f);
        EXPECT_NEAR(unit[1], c.unitY, 1e-6f);
    }
}

TEST_F(AvSelectTest, TargetsWithoutViewsAndABadModeAreProgrammingErrors) {
    EXPECT_FATAL(AvSelectSetTarget(7), "!(manualAgentId && !ManagerFindAgent(manualAgentId))");
    EXPECT_FATAL(AvSelectSetSelected(7), "!(agentId && !ManagerFindAgent(agentId))");
    EXPECT_FATAL(AvSelectSetAutoTargetMode(AV_AUTO_TARGET_MODES),
                 "mode >= (EAvAutoTargetMode)0 && mode < AV_AUTO_TARGET_MODES");
}

}  // namespace
}  // namespace AvSelectTest_cpp
}  // namespace AvTest

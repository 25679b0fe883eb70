// The agent-view manager and the base view: following the agent (turning, ground, fading),
// hiding, highlights, the floating name, picking and the view array.
#include "AgentView/AvManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "AgentView/AvTestWorld.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Services/Partition.h"
#include "Support/Fatal.h"
namespace AvTest {
namespace AvManagerTest_cpp {
namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDegree = kPi / 180.0f;

class AvManagerTest : public AvTestWorld {};

TEST_F(AvManagerTest, AnAgentFacingNowhereFacesAlongX) {
    CFakeAgentView* view = AddView(1, 100, 100, AV_TYPE_GADGET, 0.0f, 0.0f);
    EXPECT_EQ(view->m_dir[0], 1.0f);
    EXPECT_EQ(view->m_dir[1], 0.0f);
    EXPECT_EQ(view->m_heading, 0.0f);
    AvUpdate(0.1f);
    EXPECT_EQ(view->m_heading, 0.0f);
    EXPECT_EQ(view->m_flags & (AV_FLAG_TURN_UP | AV_FLAG_TURN_DOWN), 0u);
}

TEST_F(AvManagerTest, TurningFollowsTheFacingAtARateThatNeverOvershoots) {
    struct Case {
        float from, to, dt;
        float heading;  // after one update
        uint32_t flag;
    };
    const Case cases[] = {
        {0, 0.5f * kDegree, 0.001f, 0.5f * kDegree, AV_FLAG_TURN_UP},  // under a degree: snaps
        {0, 1.01f * kDegree, 0.001f, 0.005f, AV_FLAG_TURN_UP},         // a degree: at least 5 rad/s
        {0, kPi / 2, 0.1f, 1.0f, AV_FLAG_TURN_UP},                     // 20/pi x delta = 10 rad/s
        {0, kPi / 2, 1.0f, kPi / 2, AV_FLAG_TURN_UP},                  // never past the facing
        {0, -kPi / 2, 0.1f, -1.0f, AV_FLAG_TURN_DOWN},
        {170 * kDegree, -170 * kDegree, 0.01f, 170 * kDegree + 0.05f, AV_FLAG_TURN_UP},  // across +-pi
    };
    uint32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(id);
        CFakeAgentView* view = AddView(id, 0, 0, AV_TYPE_GADGET, std::cos(c.from), std::sin(c.from));
        Face(id, c.to);
        view->Update(c.dt);
        EXPECT_NEAR(view->m_heading, c.heading, 1e-5f);
        EXPECT_NEAR(view->m_dir[0], std::cos(c.heading), 1e-5f);
        EXPECT_NEAR(view->m_dir[1], std::sin(c.heading), 1e-5f);
        EXPECT_EQ(view->m_flags & (AV_FLAG_TURN_UP | AV_FLAG_TURN_DOWN), c.flag);
        ++id;
    }
}

TEST_F(AvManagerTest, TheGroundIsAskedOnlyWhenItCanHaveChanged) {
    s_ground.altitude = -10.0f;
    CFakeAgentView* still = AddView(1, 100, 100);
    EXPECT_EQ(still->m_pos[2], -11.0f);
    EXPECT_EQ(still->m_groundZ, -11.0f);
    s_ground.queries = 0;
    for (int i = 0; i < 3; ++i)
        AvUpdate(0.1f);
    EXPECT_EQ(s_ground.queries, 0u) << "a still view on the ground";

    // Moving asks at the new point.
    Async(1)->m_point.x = 120.0f;
    s_ground.altitude = -20.0f;
    AvUpdate(0.1f);
    EXPECT_EQ(s_ground.queries, 1u);
    EXPECT_EQ(still->m_pos[0], 120.0f);
    EXPECT_EQ(still->m_pos[2], -21.0f);

    // On a prop layer a failed query keeps the last height, sets 0x1 and is retried every update.
    Async(1)->m_point.plane = 5;
    m_world->propAltitude = -40.0f;
    AvUpdate(0.1f);
    EXPECT_EQ(still->m_pos[2], -41.0f);
    m_world->propAltitudeFound = false;
    Async(1)->m_point.x = 121.0f;
    s_ground.queries = 0;
    for (int i = 0; i < 3; ++i) {
        AvUpdate(0.1f);
        EXPECT_EQ(still->m_pos[2], -41.0f);
        EXPECT_TRUE(still->m_flags & AV_FLAG_GROUND_FAILED);
    }
    EXPECT_EQ(s_ground.queries, 3u);
    m_world->propAltitudeFound = true;
    m_world->propAltitude = -50.0f;
    AvUpdate(0.1f);
    EXPECT_EQ(still->m_pos[2], -51.0f);
    EXPECT_FALSE(still->m_flags & AV_FLAG_GROUND_FAILED);
}

TEST_F(AvManagerTest, ModelsFadeOutOverTheLastQuarterThousandUnits) {
    struct Case {
        uint8_t base;
        bool fullOpacity, keep;
        float distance;
        uint32_t opacity;
    };
    const Case cases[] = {
        {200, false, false, 4000, 200}, {200, false, false, 4875, 100}, {200, false, false, 5001, 0},
        {200, true, false, 4875, 127},  {200, true, true, 4875, 100},   {200, true, false, 4000, 255},
        {200, false, false, 5000, 0},
    };
    CFakeAgentView* view = AddView(1, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        view->SetBaseOpacity(c.base);
        view->SetKeepOpacity(c.keep);
        if (c.fullOpacity)
            ManagerSetFlags(AV_MANAGER_FULL_OPACITY);
        else
            ManagerClearFlags(AV_MANAGER_FULL_OPACITY);
        SetCamera(-c.distance, 0, view->m_pos[2], 0, 0, view->m_pos[2]);
        Collect();
        EXPECT_EQ(view->m_opacity, c.opacity);
    }
}

TEST_F(AvManagerTest, HidesAndShowsNest) {
    struct Case {
        const char* calls;
        bool shown;
    };
    const Case cases[] = {{"H", false}, {"HS", true}, {"HHS", false}, {"HHSS", true},
                          {"SH", true}, {"SSHH", true}, {"SSHHH", false}};
    uint32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.calls);
        CFakeAgentView* view = AddView(id++, 0, 0);
        int32_t count = 0;  // what the calls leave behind, to undo them
        for (const char* call = c.calls; *call; ++call) {
            if (*call == 'H') {
                ManagerHide();
                count = count ? count - 1 : -1;
            } else {
                ManagerShow();
                ++count;
            }
        }
        EXPECT_EQ(ManagerIsShown(), c.shown);
        EXPECT_EQ((view->m_flags & AV_FLAG_HIDDEN) == 0, c.shown);
        // A view made now starts in the same state.
        CFakeAgentView* later = AddView(id++, 0, 0);
        EXPECT_EQ((later->m_flags & AV_FLAG_HIDDEN) == 0, c.shown);
        for (; count < 0; ++count)
            ManagerShow();
        for (; count > 0; --count)
            ManagerHide();
        EXPECT_TRUE(ManagerIsShown());
        EXPECT_FALSE(view->m_flags & AV_FLAG_HIDDEN);
    }
}

TEST_F(AvManagerTest, RemovingTheHighestIdShrinksPastEmptySlots) {
    AddView(3, 0, 0);
    CFakeAgentView* seven = AddView(7, 0, 0);
    CFakeAgentView* nine = AddView(9, 0, 0);
    EXPECT_EQ(ManagerGetViewCount(), 10u);
    ManagerRemove(seven);
    EXPECT_EQ(ManagerGetViewCount(), 10u);
    ManagerRemove(nine);
    EXPECT_EQ(ManagerGetViewCount(), 4u);
    EXPECT_EQ(ManagerFindAgent(9), nullptr);
    EXPECT_EQ(ManagerFindAgent(1000), nullptr);
    EXPECT_NE(ManagerFindGadget(3), nullptr);
    EXPECT_EQ(ManagerFindItem(3), nullptr);
}

TEST_F(AvManagerTest, HighlightMasksSetTheirFlagOnlyWhenTheyChange) {
    CFakeAgentView* gadget = AddView(1, 0, 0, AV_TYPE_GADGET);
    CFakeAgentView* item = AddView(2, 0, 0, AV_TYPE_ITEM);
    ManagerSetHighlightA(AV_TYPE_ITEM);
    EXPECT_TRUE(item->m_flags & AV_FLAG_HIGHLIGHT_A);
    EXPECT_FALSE(gadget->m_flags & AV_FLAG_HIGHLIGHT_A);
    // The same mask again touches no view.
    item->SetFlags(AV_FLAG_HIGHLIGHT_A, false);
    ManagerSetHighlightA(AV_TYPE_ITEM);
    EXPECT_FALSE(item->m_flags & AV_FLAG_HIGHLIGHT_A);
    // 0 clears the flag on every view.
    gadget->SetFlags(AV_FLAG_HIGHLIGHT_A | AV_FLAG_HIGHLIGHT_B, true);
    item->SetFlags(AV_FLAG_HIGHLIGHT_A, true);
    ManagerSetHighlightA(0);
    EXPECT_FALSE(gadget->m_flags & AV_FLAG_HIGHLIGHT_A);
    EXPECT_FALSE(item->m_flags & AV_FLAG_HIGHLIGHT_A);
    EXPECT_TRUE(gadget->m_flags & AV_FLAG_HIGHLIGHT_B);
    ManagerSetHighlightB(AV_TYPE_GADGET | AV_TYPE_ITEM);
    ManagerSetHighlightB(0);
    EXPECT_FALSE(gadget->m_flags & AV_FLAG_HIGHLIGHT_B);
    // A view added later takes the current masks.
    ManagerSetHighlightB(AV_TYPE_ITEM);
    EXPECT_TRUE(AddView(3, 0, 0, AV_TYPE_ITEM)->m_flags & AV_FLAG_HIGHLIGHT_B);
}

TEST_F(AvManagerTest, TheFloatingNameFollowsTheDisplayFlags) {
    constexpr uint32_t NAME = 0x100, TITLE = 0x200;
    struct Case {
        uint32_t from, to, force;
        uint32_t msgId;  // 0: nothing
        int32_t rank;
        uint32_t showFull, colour;
    };
    constexpr uint32_t N = AV_FLAG_NEAR, B = AV_FLAG_HIGHLIGHT_B, HOV = AV_FLAG_HOVER, SEL = AV_FLAG_SELECTED,
                       TGT = AV_FLAG_TARGETED;
    const Case cases[] = {
        {0, HOV, 0, UI_MSG_AGENT_TEXT_ADD, -6, 1, 0xFF00FF00},
        {HOV, HOV | SEL, 0, UI_MSG_AGENT_TEXT_UPDATE, -4, 1, 0xFF00FF00},  // only the rank
        {SEL, SEL | TGT, 0, 0, 0, 0, 0},  // selected outranks targeted
        {HOV, HOV | TGT, 0, UI_MSG_AGENT_TEXT_UPDATE, -5, 1, 0xFF00FF00},
        {N, N | B, 0, UI_MSG_AGENT_TEXT_ADD, -6, 0, 0x80808080},           // passive
        {N | B, N | B | HOV, 0, UI_MSG_AGENT_TEXT_UPDATE, -6, 1, 0xFF00FF00},  // only the passive state
        {N | B, N | B | AV_FLAG_NO_PASSIVE_NAME, 0, UI_MSG_AGENT_TEXT_REMOVE, 0, 0, 0},
        {HOV, HOV | N, 0, 0, 0, 0, 0},
        {HOV, HOV, 1, UI_MSG_AGENT_TEXT_UPDATE, -6, 1, 0xFF00FF00},  // forced
        {HOV, HOV | AV_FLAG_HIDDEN, 0, UI_MSG_AGENT_TEXT_REMOVE, 0, 0, 0},
        {HOV, 0, 0, UI_MSG_AGENT_TEXT_REMOVE, 0, 0, 0},
        {0, SEL, 0, UI_MSG_AGENT_TEXT_ADD, -4, 1, 0xFF00FF00},
    };
    CFakeAgentView* view = AddView(4, 0, 0);
    view->m_name = {reinterpret_cast<const void*>(uintptr_t{NAME}), 0, 0xFF00FF00, 0x80808080, 9};
    view->m_title = {reinterpret_cast<const void*>(uintptr_t{TITLE}), 0, 0xFF0000FF, 0, 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.from << " -> " << c.to);
        s_heard.clear();
        view->OnFlagsChanged(c.from, c.to, c.force);
        std::vector<Heard> expected;
        const bool selected = c.to & SEL;
        if (c.msgId == UI_MSG_AGENT_TEXT_REMOVE)
            expected.push_back({c.msgId, {4}});
        else if (c.msgId)
            expected.push_back({c.msgId,
                                {4, c.showFull, c.showFull, NAME, uint32_t(c.rank), c.colour, 9, selected ? 0x100u : 0,
                                 selected ? TITLE : 0, selected ? 0xFF0000FFu : 0, selected ? 3u : 0}});
        EXPECT_EQ(s_heard, expected);
    }
    // A view without a name sends nothing but removals.
    view->m_name = {};
    s_heard.clear();
    view->OnFlagsChanged(0, HOV, 0);
    EXPECT_TRUE(s_heard.empty());
}

TEST_F(AvManagerTest, FloatingTextsWaitForAShownNearAndVisibleView) {
    struct Case {
        const char* what;
        bool hidden;
        float cameraDistance;
        uint8_t baseOpacity;
        bool sent;
    };
    const Case cases[] = {
        {"shown", false, 1000, 255, true},       {"at the draw distance", false, 5000, 2, true},
        {"hidden", true, 1000, 255, false},      {"beyond the draw distance", false, 5001, 255, false},
        {"transparent", false, 1000, 1, false},
    };
    CFakeAgentView* view = AddView(6, 0, 0);
    const void* text = reinterpret_cast<const void*>(uintptr_t{0x77});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.hidden)
            ManagerHide();
        SetCamera(-c.cameraDistance, 0, view->m_pos[2], 0, 0, view->m_pos[2]);
        view->SetBaseOpacity(c.baseOpacity);
        s_heard.clear();
        view->PostText(3, text, 0xFFFFFFFF, 4, 5);
        view->PostNumber(1, 2, 3);
        view->PostEffectText(text, 1, 2, 3);
        std::vector<Heard> expected;
        if (c.sent)
            expected = {{UI_MSG_AGENT_FLOAT_TEXT, {6, 3, 0x77, 0xFFFFFFFF, 4, 5}},
                        {UI_MSG_AGENT_FLOAT_VALUE, {6, 3, 0, 0, 2, 1}},
                        {UI_MSG_AGENT_FLOAT_EFFECT, {6, 3, 0x77, 1, 2}}};
        EXPECT_EQ(s_heard, expected);
        if (c.hidden)
            ManagerShow();
    }
    EXPECT_FATAL(view->PostText(0, nullptr, 0, 0, 0), "text");
}

TEST_F(AvManagerTest, SkillTextsCarryTheSkillAndTheTextMode) {
    CFakeAgentView* view = AddView(6, 0, 0);
    SetCamera(-1000, 0, view->m_pos[2], 0, 0, view->m_pos[2]);
    for (uint32_t mode : {0u, 1u}) {
        ManagerSetTextMode(mode);
        s_heard.clear();
        view->PostSkillText(3411, 1, 2, 3);
        EXPECT_EQ(s_heard, (std::vector<Heard>{{UI_MSG_AGENT_FLOAT_VALUE, {6, 3, 7, mode ? 2u : 1u, 2, 1}}}));
    }
    ManagerSetTextMode(0);
}

TEST_F(AvManagerTest, ScaleBoundsAndTheFallbackActionPoint) {
    CFakeAgentView* view = AddView(1, 10, 20);
    EXPECT_EQ(view->Radius(), 36.0f);
    EXPECT_EQ(view->Height(), 72.0f);
    view->SetScale(2.0f, false);
    EXPECT_EQ(view->Radius(), 72.0f);
    view->SetScale(0.0f, false);  // taken as 1
    EXPECT_EQ(view->Height(), 72.0f);
    float point[3];
    view->GetActionPoint(0x1234, point);
    EXPECT_EQ(point[0], 10.0f);
    EXPECT_EQ(point[1], 20.0f);
    EXPECT_EQ(point[2], -1.0f - 36.0f);
    // The vertical speed is the drop of the ground under the view over a tenth of a second.
    s_ground.altitude = 4.0f;
    Async(1)->m_point.x = 11.0f;
    AvUpdate(0.1f);
    s_ground.altitude = 9.0f;
    Async(1)->m_point.extra = 0;
    view->m_altX = 0;  // the cached ground is stale
    float velocity[3];
    view->GetVelocity(velocity);
    EXPECT_FLOAT_EQ(velocity[2], (3.0f - 8.0f) / 0.1f);
}

TEST_F(AvManagerTest, ReleasedModelsCloseAtTheNextUpdate) {
    CFakeAgentView* view = AddView(1, 0, 0);
    // The fixture's handle and the view's duplicate hold the one model object.
    HandleClose(m_models.back());
    m_models.pop_back();
    ASSERT_EQ(ModelGetCount(), 1u);
    view->ReleaseModel();
    EXPECT_EQ(view->m_model, nullptr);
    EXPECT_EQ(ModelGetCount(), 1u);
    AvUpdate(0.1f);
    EXPECT_EQ(ModelGetCount(), 0u);
    EXPECT_FATAL(view->ReleaseModel(), "m_model");
}

// A camera on the x axis looking along +x at the height of the views' middle.
class AvPickTest : public AvManagerTest {
protected:
    void SetUp() override {
        AvManagerTest::SetUp();
        const float eye[3] = {-1000, 0, -36}, target[3] = {0, 0, -36}, up[3] = {0, 0, -1};
        GrTransPush(GR_TRANSFORM_VIEW);
        GrTransPush(GR_TRANSFORM_PROJECTION);
        GrTransLookAt(GR_TRANSFORM_VIEW, eye, target, up);
        GrTransPerspectiveFov(GR_TRANSFORM_PROJECTION, kPi / 2, 10000, 1, GR_PERSPECTIVE_HORIZONTAL);
        AvSetCamera(eye, target);
        GrTransScreenToWorld(m_near, 0, 0, 0);
    }
    void TearDown() override {
        GrTransPop(GR_TRANSFORM_PROJECTION, 1);
        GrTransPop(GR_TRANSFORM_VIEW, 1);
        AvManagerTest::TearDown();
    }
    // The agent picked at the screen's centre after this frame's visibility query.
    uint32_t Pick(uint32_t mask = AV_TYPE_GADGET) {
        Collect();
        const float centre[2] = {0, 0};
        return AvPick(mask, centre);
    }
    float m_near[3];
};

TEST_F(AvPickTest, CylinderHitsNearTheCameraOrTheViewAgentAreSkipped) {
    // Cylinder fronts (radius 36) at distances from the near point along the ray.
    struct Case {
        std::vector<float> fronts;  // a view per front, ids 1, 2, ...
        float viewAgentFront;       // < 0: no view agent
        uint32_t picked;
    };
    const Case cases[] = {
        {{400, 900}, -1, 2},     // nearer than 500 units without a view agent
        {{600, 900}, -1, 1},
        {{700, 1200}, 1000, 2},  // within 90 % of the view agent (at 1000 + 36)
        {{1000, 1500}, 1000, 1}, // beyond 90 %: the view agent's own cylinder
        {{800, 800}, -1, 2},     // a tie goes to the later id
        {{}, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fronts.size() ? c.fronts[0] : 0);
        uint32_t id = 1;
        for (float front : c.fronts)
            AddView(id++, m_near[0] + front + 36, 0);
        if (c.viewAgentFront >= 0) {
            AddView(id, m_near[0] + c.viewAgentFront + 36, 0, AV_TYPE_ITEM);
            AvSetViewAgent(id);
        }
        EXPECT_EQ(Pick(), c.picked);
        // The view agent is an item: not of the picked kind.
        for (uint32_t i = 1; i <= id; ++i)
            if (IAgentView::CView* view = ManagerFindAgent(i))
                ManagerRemove(view);
        AgentClearAll(1);
        AvSetViewAgent(0);
    }
}

TEST_F(AvPickTest, HoveringNeedsARayWithAHorizontalPart) {
    CFakeAgentView* view = AddView(1, 0, 0);
    EXPECT_EQ(Pick(), 1u);
    EXPECT_TRUE(view->m_flags & AV_FLAG_HOVER);
    AvClearHover();
    EXPECT_FALSE(view->m_flags & AV_FLAG_HOVER);
    const float down[3] = {0, 0, 1}, above[3] = {0, 0, -500};
    EXPECT_EQ(view->IntersectFatRay(above, down, 5000, 0.025f), 0);
    // Hover disabled by the manager: picked, not hovered.
    ManagerSetFlags(AV_MANAGER_NO_HOVER);
    EXPECT_EQ(Pick(), 1u);
    EXPECT_FALSE(view->m_flags & AV_FLAG_HOVER);
    // A bias moves a hit back by 200 units per unit.
    ManagerClearFlags(AV_MANAGER_NO_HOVER);
    CFakeAgentView* behind = AddView(2, 300, 0);
    EXPECT_EQ(Pick(), 1u);
    view->m_bias = 2.0f;
    EXPECT_EQ(Pick(), 2u);
    EXPECT_TRUE(behind->m_flags & AV_FLAG_HOVER);
    // Kinds outside the mask and invisible views are never picked.
    EXPECT_EQ(Pick(AV_TYPE_ITEM), 0u);
    view->SetBaseOpacity(0);
    behind->SetBaseOpacity(0);
    EXPECT_EQ(Pick(), 0u);
}

TEST_F(AvPickTest, ModelHitsCountBeyondTwentyUnitsWhileNoCylinderIsHit) {
    // Cylinders shrunk to a tenth that the ray passes beside; whole-size models it crosses.
    CFakeAgentView* nearView = AddView(1, m_near[0] + 30, 20);
    CFakeAgentView* farView = AddView(2, m_near[0] + 300, 20);
    for (CFakeAgentView* view : {nearView, farView}) {
        view->SetScale(0.1f, false);
        view->SetFlags(AV_FLAG_MODEL_HITS, true);
    }
    EXPECT_EQ(Pick(), 2u) << "the nearer model is hit within 20 units";
    farView->SetFlags(AV_FLAG_MODEL_HITS, false);
    EXPECT_EQ(Pick(), 0u) << "models are tested only with flag 0x2";
    farView->SetFlags(AV_FLAG_MODEL_HITS, true);
    AddView(3, m_near[0] + 900, 0);
    EXPECT_EQ(Pick(), 3u) << "a cylinder hit wins over nearer models";
}

TEST_F(AvManagerTest, RectangleQueriesAndKindEnumerationAnswerEachViewOnce) {
    AddView(1, 0, 0, AV_TYPE_GADGET);
    AddView(2, 700, 700, AV_TYPE_ITEM);  // spans four cells
    AddView(3, 2000, 2000, AV_TYPE_ITEM);
    std::vector<uint32_t> ids;
    const float rect[4] = {-100, -100, 1000, 1000};
    ManagerQueryRect(rect, AV_TYPE_GADGET | AV_TYPE_ITEM, &ids);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2}));
    ids.clear();
    ManagerEnumKind(AV_TYPE_ITEM, &ids);
    EXPECT_EQ(ids, (std::vector<uint32_t>{2, 3}));
}

// A view counts as visible only where the map's visibility maps at the partition's cell size
// mark its cell, in the view's map or in the reflection's; elsewhere it is collected culled.
TEST_F(AvManagerTest, ViewsInCellsTheMapsHideAreCollectedCulled) {
    float map[4];
    MapGetRect(map);
    const float cell = float(AV_PARTITION_TILES) * PARTITION_TILE_UNITS;
    // Views at the centres of two cells of one row, three cells apart.
    const uint32_t column = 4, row = 4;
    auto centreX = [&](uint32_t c) { return map[0] + (float(c) + 0.5f) * cell; };
    const float y = map[3] - (float(row) + 0.5f) * cell;
    CFakeAgentView* near = AddView(1, centreX(column), y);
    CFakeAgentView* far = AddView(2, centreX(column + 3), y);
    SetCamera(centreX(column) - 100.0f, y, near->m_pos[2] + 100.0f, centreX(column), y, near->m_pos[2]);
    // The far view's cell in the window of the maps around the eye's chunk (32 tiles).
    const int32_t eyeChunkX = int32_t((AgentViewPoint()[0] - map[0]) / PARTITION_TILE_UNITS) / 32;
    const int32_t eyeChunkY = int32_t((map[3] - AgentViewPoint()[1]) / PARTITION_TILE_UNITS) / 32;
    PartitionCellRect window;
    PartitionRectToVisWindow({column + 3, row, column + 4, row + 1}, eyeChunkX, eyeChunkY, 2, &window);
    const uint32_t rowWords = (100 + 31) / 32;  // level 2: a window of 100 cells a side
    const size_t word = size_t(window.y0) * rowWords + window.x0 / 32;
    const uint32_t bit = 1u << (window.x0 % 32);
    const struct {
        bool inView, inReflection;
        int farCulled;
    } cases[] = {{true, true, 0}, {false, false, 1}, {false, true, 0}, {true, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inView << c.inReflection);
        MapVisSetAllVisible();
        for (uint32_t type : {0u, 1u}) {
            const bool shown = type == 0 ? c.inView : c.inReflection;
            auto* bits = const_cast<uint32_t*>(MapGetVisBits(type, 2, nullptr));
            bits[word] = shown ? bits[word] : bits[word] & ~bit;
        }
        Collect();
        EXPECT_EQ(near->m_lastCulled, 0);
        EXPECT_EQ(far->m_lastCulled, c.farCulled);
    }
}

}  // namespace
}  // namespace AvManagerTest_cpp
}  // namespace AvTest

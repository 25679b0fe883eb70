// What is drawn: placements chosen by the visibility bits, the main view's draw distance,
// the view-blocking fade on a stepped clock, cinematic mode and the reflection pass.
#include <gtest/gtest.h>

#include <cmath>

#include "ZnFixture.h"

namespace ZnDrawTest_cpp {

namespace {

ZnWriterLayer Trees(float size) {
    ZnWriterLayer layer;
    layer.size = size;
    layer.pattern = 4;
    layer.density = 1.0f;
    layer.files = {u"Tree.mdl"};
    return layer;
}

}  // namespace

class ZnDrawTest : public ZnTest {
protected:
    // The placement of the cell with the greatest x.
    IZones::Prop* Rightmost(uint32_t level, int32_t x, int32_t y) {
        uint32_t count, mask;
        IZones::Prop* props = ZnLevelGetCell(m_zones, level, x, y, &count, &mask);
        IZones::Prop* best = nullptr;
        for (uint32_t i = 0; i < count; ++i)
            if (!best || props[i].position.x > best->position.x)
                best = &props[i];
        return best;
    }
    // Queues a view; whether the model was among those animated.
    bool Queue(uint32_t view, uint32_t frame, uintptr_t model, float elapsed = 0.25f) {
        m_rec.animated.clear();
        MapModelList list(64);
        ZnQueueModels(m_zones, view, elapsed, 1.0f, frame, &list);
        for (auto [animated, flags] : m_rec.animated)
            if (animated == model) {
                EXPECT_EQ(flags, view == 1 ? 2u : 0u);
                return true;
            }
        return false;
    }
    static uintptr_t Model(const IZones::Prop* prop) { return prop->handle >> 4; }
};

TEST_F(ZnDrawTest, TheMainViewDrawsALevelOnePlacementInsideItsRadiusOnly) {
    // Cell (26, 0) of level 1 lies 4992..5184: far enough that the camera's x keeps every bit.
    ASSERT_NE(Load(ZnOneLayer(Trees(15.0f), ZnSquare(4982, -10, 5194, 202))), nullptr);
    ZnUpdate(m_zones, {800, 96, -500}, {900, 96, 0});
    IZones::Prop* prop = Rightmost(1, 26, 0);
    ASSERT_NE(prop, nullptr);
    const uintptr_t model = Model(prop);
    const Coord2f at = {prop->position.x, prop->position.y};
    EXPECT_EQ(ZnLevelRadius(m_zones, 1), 4416.0f);
    const struct {
        float distance;
        bool drawn;
    } cases[] = {{4415.0f, true}, {4416.0f, false}, {100.0f, true}};
    uint32_t frame = 1;
    for (const auto& c : cases) {
        ZnUpdate(m_zones, {at.x - c.distance, at.y, -500}, {at.x, at.y, 0});
        EXPECT_EQ(Rightmost(1, 26, 0), prop);  // no scroll moved it
        EXPECT_EQ(Queue(0, frame++, model), c.drawn) << c.distance;
        EXPECT_TRUE(Queue(1, frame++, model)) << c.distance;  // the reflection has no radius test
    }
}

TEST_F(ZnDrawTest, ALevelTwoPlacementBlockingTheViewFadesAfterItsTimerAndComesBack) {
    m_rec.radiusEntries[u"Tree.mdl"] = ZnRadiusEntry(1, 5.0f, 40.0f);  // extent 40 > 36
    ASSERT_NE(Load(ZnOneLayer(Trees(25.0f), ZnSquare(-10, -10, 394, 394))), nullptr);
    ZnUpdate(m_zones, {200, 200, -500}, {210, 200, 0});
    IZones::Prop* prop = Rightmost(2, 0, 0);
    ASSERT_NE(prop, nullptr);
    const uintptr_t model = Model(prop);
    const Coord3f camera = {prop->position.x - 300, prop->position.y, -500};
    const Coord3f target = {prop->position.x + 300, prop->position.y, 0};
    ZnUpdate(m_zones, camera, target);
    EXPECT_EQ(m_rec.opacity[model], 255u);
    m_rec.blocking.insert(model);
    // Blocking: the timer runs 1.5 down at 0.25 a frame, then the opacity falls 2 per second
    // to 0.2. Clear: the timer climbs back to 0.5, then the opacity rises 4 per second.
    const struct {
        bool blocking;
        float timer;
        uint32_t opacity;
    } frames[] = {{true, 1.25f, 255}, {true, 1.0f, 255}, {true, 0.75f, 255}, {true, 0.5f, 255},
                  {true, 0.25f, 255}, {true, 0.0f, 255}, {true, 0.0f, 128}, {true, 0.0f, 51},
                  {true, 0.0f, 51},   {false, 0.25f, 51}, {false, 0.5f, 51}, {false, 1.5f, 255}};
    uint32_t frame = 10;
    for (const auto& f : frames) {
        if (!f.blocking)
            m_rec.blocking.clear();
        ZnUpdate(m_zones, camera, target);
        EXPECT_TRUE(Queue(0, frame, model)) << frame;
        EXPECT_EQ(prop->fadeTimer, f.timer) << frame;
        EXPECT_EQ(m_rec.opacity[model], f.opacity) << frame;
        ++frame;
    }
    EXPECT_EQ(prop->opacity, 1.0f);
}

TEST_F(ZnDrawTest, CinematicModeStopsViewFadesButNotDistanceFades) {
    m_rec.radiusEntries[u"Tree.mdl"] = ZnRadiusEntry(1, 5.0f, 40.0f);
    ASSERT_NE(Load(ZnOneLayer(Trees(25.0f), ZnSquare(-10, -10, 394, 394))), nullptr);
    ZnUpdate(m_zones, {200, 200, -500}, {210, 200, 0});
    IZones::Prop* prop = Rightmost(2, 0, 0);
    ASSERT_NE(prop, nullptr);
    const uintptr_t model = Model(prop);
    m_rec.blocking.insert(model);
    ZnSetCinematic(m_zones, 0);
    Coord3f camera = {prop->position.x - 300, prop->position.y, -500};
    const Coord3f target = {prop->position.x + 300, prop->position.y, 0};
    ZnUpdate(m_zones, camera, target);
    for (uint32_t frame = 1; frame <= 12; ++frame)
        ASSERT_TRUE(Queue(0, frame, model));
    EXPECT_EQ(prop->fadeTimer, 1.5f);
    EXPECT_EQ(m_rec.opacity[model], 255u);
    // Beyond the fade start (7296 - 500) the distance fades it all the same.
    camera.x = prop->position.x - 7000;
    ZnUpdate(m_zones, camera, target);
    ASSERT_TRUE(Queue(0, 20, model));
    EXPECT_NEAR(prop->opacity, (7296.0f - 7000.0f) / 500.0f, 0.01f);
    EXPECT_EQ(m_rec.opacity[model], uint32_t(std::lround(prop->opacity * 255.0f)));
    // Leaving cinematic mode lets the view fade start again once the timer ran down.
    ZnSetCinematic(m_zones, 1);
    camera.x = prop->position.x - 300;
    ZnUpdate(m_zones, camera, target);
    for (uint32_t frame = 21; frame <= 30; ++frame)
        ASSERT_TRUE(Queue(0, frame, model));
    EXPECT_LT(prop->opacity, 1.0f);
}

TEST_F(ZnDrawTest, APlacementNoBitMarksIsNeverAnimatedOrDrawn) {
    m_rec.SetVisible(0, false);
    m_rec.SetVisible(1, false);
    ASSERT_NE(Load(ZnOneLayer(Trees(25.0f), ZnSquare(-10, -10, 394, 394))), nullptr);
    ZnUpdate(m_zones, {200, 200, -500}, {210, 200, 0});
    IZones::Prop* prop = Rightmost(2, 0, 0);
    ASSERT_NE(prop, nullptr);
    EXPECT_FALSE(Queue(1, 1, Model(prop)));
    EXPECT_FALSE(Queue(0, 1, Model(prop)));
    EXPECT_TRUE(m_rec.animated.empty());
    // Marked in the reflection alone: drawn by the reflection pass only, which advances its
    // animation; the main view of the same frame then passes 0.
    m_rec.SetVisible(1, true);
    ZnUpdate(m_zones, {200, 200, -500}, {220, 200, 0});
    EXPECT_TRUE(Queue(1, 2, Model(prop), 0.5f));
    EXPECT_GT(m_rec.animateTimes.back(), 0.0f);
    EXPECT_FALSE(Queue(0, 2, Model(prop)));
    m_rec.SetVisible(0, true);
    ZnUpdate(m_zones, {200, 200, -500}, {230, 200, 0});
    EXPECT_TRUE(Queue(1, 3, Model(prop), 0.5f));
    EXPECT_TRUE(Queue(0, 3, Model(prop), 0.5f));
    EXPECT_EQ(m_rec.animateTimes.back(), 0.0f);
}

// A placement's model is handed the smaller of its layer's fade start and its file's view
// distance, so the model never outlasts the zones' own fade.
TEST_F(ZnDrawTest, EachModelTakesTheSmallerOfItsFadeStartAndItsViewDistance) {
    const struct {
        const char* name;
        uint32_t fadeClass;
        bool collision;  // a size entry (radius 300) in the file: view distance 4072.6
        float distance;
    } cases[] = {
        {"no collision data: 3000", 0, false, 3000.0f},
        {"fade start 4416 - 500", 0, true, 3916.0f},
        {"fade start 4416 - 2000", 2, true, 2416.0f},
    };
    for (const auto& c : cases) {
        m_rec.radiusEntries.clear();
        m_rec.drawDistance.clear();
        if (c.collision)
            m_rec.radiusEntries[u"Tree.mdl"] = ZnRadiusEntry(0, 300, 200);
        ZnWriterLayer layer = Trees(15.0f);
        layer.fadeClass = c.fadeClass;
        ASSERT_NE(Load(ZnOneLayer(layer, ZnSquare(-500, -500, 500, 500))), nullptr) << c.name;
        ZnUpdate(m_zones, {0, 0, -500}, {100, 0, 0});
        ASSERT_FALSE(m_rec.live.empty()) << c.name;
        for (const auto& [model, file] : m_rec.live) {
            ASSERT_EQ(m_rec.drawDistance.count(model), 1u) << c.name;
            EXPECT_NEAR(m_rec.drawDistance[model], c.distance, 0.05f) << c.name;
        }
        ZnDestroy(m_zones);
        m_zones = nullptr;
    }
}

}  // namespace ZnDrawTest_cpp

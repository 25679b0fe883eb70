// Effects written by the CPU: the shared ranges and ramps, lightning bolts and streaks.
// Draws come from the runtime generator, seeded by each test.
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Random.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrEffect.h"
#include "Engine/Gr/GrLightning.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrStreak.h"
#include "Support/Fatal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace GrEffectTest_cpp {

namespace {

// The first draw after this seed is 0, so a new source starts with its timer at 0.
constexpr uint32_t SEED_FIRST_DRAW_ZERO = 0xA170F641;

CIGrDynObject* Dyn(HandleRec* handle) {
    return static_cast<CIGrDynObject*>(IGrIdObjectFromHandle(handle, FourCC("grgm"), DDI_TYPE_DYNASET));
}

struct Output {
    std::vector<GrEffectVertex> vertices;
    std::vector<uint16_t> indices;
};

// Pulls the vertices as a back end would, with the camera at eye and no object transform.
Output Pull(HandleRec* handle, const Coord3f& eye = {5, 0, 0}, uint32_t drawFlags = 0) {
    CIGrDynObject* dyn = Dyn(handle);
    Output out;
    out.vertices.resize(dyn->GetVertexCount());
    out.indices.resize(dyn->GetIndexCount());
    GrMatrix view;  // world to camera: the camera sits at eye
    view.m[0][3] = -eye.x;
    view.m[1][3] = -eye.y;
    view.m[2][3] = -eye.z;
    GrMatrix world;
    uint32_t transformed = 7;
    dyn->OutputVertices(static_cast<uint32_t>(out.vertices.size()), out.vertices.data(), GrEffectVertex::Fvf,
                        static_cast<uint32_t>(out.indices.size()), out.indices.data(), &world, &view, &transformed,
                        drawFlags);
    EXPECT_EQ(transformed, 0u);
    return out;
}

class GrEffectTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (HandleRec* handle : m_handles)
            HandleClose(handle);
        RandRuntimeSeed(1);
    }
    HandleRec* Keep(HandleRec* handle) {
        m_handles.push_back(handle);
        return handle;
    }
    // A lightning object with point-like sources and targets (shape 2, extent 0).
    HGrLightning Lightning(uint32_t segments, float lifetime = 1, float displacement = 0.3f) {
        const float life[2] = {lifetime, lifetime};
        return Keep(GrLightningCreate(0, life, 0, segments, 0, 1, 0.5f, displacement, 0));
    }
    std::vector<HandleRec*> m_handles;
};

// ---- Ranges and ramps ----

TEST_F(GrEffectTest, RangesDrawBetweenTheirEnds) {
    const float bad[2] = {2, 1};
    EXPECT_FATAL(GrEffectRangeFrom(bad), "range.min <= range.max");
    const float fixed[2] = {3, 3};
    RandRuntimeSeed(5);
    EXPECT_EQ(GrEffectRangeDraw(GrEffectRangeFrom(fixed)), 3.0f);
    EXPECT_EQ(RandRuntime(), 54);  // the first draw of seed 5: a fixed range takes none
    const float span[2] = {1, 2};
    RandRuntimeSeed(5);
    for (int i = 0; i < 100; ++i) {
        float v = GrEffectRangeDraw(GrEffectRangeFrom(span));
        EXPECT_GE(v, 1.0f);
        EXPECT_LE(v, 2.0f);
    }
    // Vectors: a length from the range, a point of the ball, or zero.
    const struct {
        float range[2];
        float minLength, maxLength;
    } kVectors[] = {{{2, 3}, 1.99f, 3.03f}, {{0, 2}, 0, 2}, {{0, 0}, 0, 0}};
    for (const auto& c : kVectors) {
        for (int i = 0; i < 50; ++i) {
            Coord3f v = GrEffectRandomVector(GrEffectRangeFrom(c.range));
            float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            EXPECT_GE(length, c.minLength);
            EXPECT_LE(length, c.maxLength);
        }
    }
    const float shell[2] = {1, 1};
    for (int i = 0; i < 50; ++i)
        EXPECT_GE(GrEffectHemisphereVector(GrEffectRangeFrom(shell), {0, 0, 1}).z, 0.0f);
}

TEST_F(GrEffectTest, RampsBakeAtSixtyEntriesPerSecond) {
    EXPECT_EQ(GrEffectRampEntries(1, 256), 61u);
    EXPECT_EQ(GrEffectRampEntries(2, 16), 16u);  // not 121
    EXPECT_EQ(GrEffectRampEntries(0.001f, 256), 1u);
    const float times[2] = {0, 1};
    const uint32_t colors[2] = {0xFFFFFFFF, 0x00000000};
    std::vector<uint32_t> table;
    GrEffectBakeColors(&table, 61, GrEffectRampRate(61, 1), 2, times, colors);
    ASSERT_EQ(table.size(), 61u);
    EXPECT_EQ(table[0], 0xFFFFFFFFu);
    EXPECT_EQ(table[30], 0x7F7F7F7Fu);
    EXPECT_EQ(table[60], 0u);
    // Before the first key its value; after the last the last one.
    const float late[2] = {0.5f, 0.75f};
    const float scales[2] = {2, 4};
    std::vector<float> sizes;
    GrEffectBakeScales(&sizes, 61, 60, 2, late, scales);
    EXPECT_EQ(sizes[0], 2.0f);
    EXPECT_NEAR(sizes[36], 2.8f, 1e-5f);
    EXPECT_EQ(sizes[60], 4.0f);
}

// ---- Lightning ----

TEST_F(GrEffectTest, BoltAlongZIsStraightAndFiresEveryPeriod) {
    HGrLightning lightning = Lightning(4);
    const float point[2] = {0, 0};
    const Coord3f source = {0, 0, 0}, target = {0, 0, 10};
    GrLightningAddTarget(lightning, 2, point, &target);
    RandRuntimeSeed(SEED_FIRST_DRAW_ZERO);
    GrLightningAddSource(lightning, 2, 0.1f, point, &source, 1);

    // Timer 0, period 0.1: three bolts in 0.35 s, 0.05 s left over.
    const struct {
        float dt;
        uint32_t bolts;
    } kSteps[] = {{0.35f, 3}, {0.04f, 3}, {0.02f, 4}};
    for (const auto& step : kSteps) {
        EXPECT_TRUE(GrLightningUpdate(lightning, step.dt, ~0u, ~0u));
        EXPECT_EQ(Dyn(lightning)->GetVertexCount(), step.bolts * 10) << step.dt;
        EXPECT_EQ(Dyn(lightning)->GetIndexCount(), step.bolts * 24) << step.dt;
    }
    // Along z the zigzag vanishes: every centre is on the axis, the edges half a width beside it.
    Output out = Pull(lightning);
    for (size_t i = 0; i < out.vertices.size(); ++i) {
        const GrEffectVertex& v = out.vertices[i];
        uint32_t k = i % 10;
        EXPECT_FLOAT_EQ(v.x, 0) << i;
        EXPECT_FLOAT_EQ(v.z, 10.0f * static_cast<float>((k + 1) / 2) / 5) << i;
        EXPECT_NEAR(std::fabs(v.y), k == 0 || k == 9 ? 0.0f : 0.5f, 1e-2f) << i;
    }
}

TEST_F(GrEffectTest, OneSegmentGivesFourVerticesAndSixIndicesPerBolt) {
    HGrLightning lightning = Lightning(1);
    const float point[2] = {0, 0};
    const Coord3f source = {0, 0, 0}, target = {3, 4, 0};
    GrLightningAddTarget(lightning, 2, point, &target);
    RandRuntimeSeed(SEED_FIRST_DRAW_ZERO);
    GrLightningAddSource(lightning, 2, 0.1f, point, &source, 1);
    GrLightningUpdate(lightning, 0.15f, 1, 1);
    GrLightningUpdate(lightning, 0.1f, 1, 1);
    Output out = Pull(lightning, {0, 0, 5});
    ASSERT_EQ(out.vertices.size(), 8u);
    EXPECT_EQ(out.indices, (std::vector<uint16_t>{0, 2, 1, 1, 2, 3, 4, 6, 5, 5, 6, 7}));
    EXPECT_FLOAT_EQ(out.vertices[3].x, 3);
    EXPECT_FLOAT_EQ(out.vertices[3].y, 4);
    EXPECT_EQ(out.vertices[0].v, 0.5f);
    EXPECT_EQ(out.vertices[3].u, 2 * 5.0f / 2);  // two steps of length / 2 per unit texture
}

TEST_F(GrEffectTest, ThirtyTwoTargetsAtMost) {
    HGrLightning lightning = Lightning(1);
    const float point[2] = {0, 0};
    for (uint32_t i = 0; i < 32; ++i) {
        const Coord3f target = {static_cast<float>(i), 1, 0};
        GrLightningAddTarget(lightning, 2, point, &target);
    }
    const Coord3f more = {0, 0, 0};
    EXPECT_FATAL(GrLightningAddTarget(lightning, 2, point, &more), "m_targets.Count() < 32");
    // The last one can still be hit.
    RandRuntimeSeed(SEED_FIRST_DRAW_ZERO);
    GrLightningAddSource(lightning, 2, 0.1f, point, &more, 0x80000000u);
    GrLightningUpdate(lightning, 0.15f, ~0u, ~0u);
    Output out = Pull(lightning, {0, 0, 5});
    ASSERT_EQ(out.vertices.size(), 4u);
    EXPECT_FLOAT_EQ(out.vertices[3].x, 31);
    // Targets outside the allowed mask are never hit; the old bolt dies past its lifetime.
    EXPECT_TRUE(GrLightningUpdate(lightning, 0.5f, 0, ~0u));
    EXPECT_FALSE(GrLightningUpdate(lightning, 0.6f, ~0u, 0x7FFFFFFFu));
}

TEST_F(GrEffectTest, LongUpdatesActAsOneSecond) {
    HGrLightning lightning = Lightning(2, 1.5f);
    const float point[2] = {0, 0};
    const Coord3f source = {0, 0, 0}, target = {1, 0, 0};
    GrLightningAddTarget(lightning, 2, point, &target);
    RandRuntimeSeed(SEED_FIRST_DRAW_ZERO);
    GrLightningAddSource(lightning, 2, 0.3f, point, &source, 1);
    GrLightningUpdate(lightning, 5, 1, 1);
    EXPECT_EQ(Dyn(lightning)->GetVertexCount(), 3u * 6);  // fired as for 1 s: 3, not 16
    // The bolts aged 1 s (below their 1.5 s), not 5: they live on beside three new ones.
    GrLightningUpdate(lightning, 5, 1, 1);
    EXPECT_EQ(Dyn(lightning)->GetVertexCount(), 6u * 6);
}

TEST_F(GrEffectTest, BoltColourComesFromASixteenEntryRamp) {
    HGrLightning lightning = Lightning(1, 2);
    const float times[2] = {0, 2};
    const uint32_t colors[2] = {0x00000000, 0xFFFFFFFF};
    GrLightningSetColorRamp(lightning, 2, times, colors);
    const float point[2] = {0, 0};
    const Coord3f source = {0, 0, 0}, target = {1, 0, 0};
    GrLightningAddTarget(lightning, 2, point, &target);
    RandRuntimeSeed(SEED_FIRST_DRAW_ZERO);
    GrLightningAddSource(lightning, 2, 0.1f, point, &source, 1);
    GrLightningUpdate(lightning, 0.15f, 1, 1);
    GrLightningUpdate(lightning, 0.5f, 0, 1);
    // Age 0.5 picks entry round(7.5 x 0.5) = 4 of 16, which stands for age 0.533: 68 per
    // channel (a 121-entry table would give 63); halved by draw flag 0x2000.
    EXPECT_EQ(Pull(lightning, {0, 0, 5}).vertices[0].color, 0x44444444u);
    EXPECT_EQ(Pull(lightning, {0, 0, 5}, 0x2000).vertices[0].color, 0x22222222u);
}

TEST_F(GrEffectTest, FlickerRejagsAndMovedEndpointsCarryTheirBolts) {
    const struct {
        float flickerRate;
        bool rejagged;
    } kCases[] = {{0, false}, {10, true}};
    for (const auto& c : kCases) {
        const float life[2] = {5, 5};
        HGrLightning lightning = Keep(GrLightningCreate(0, life, c.flickerRate, 3, 0, 1, 0.5f, 0.3f, 0));
        const float point[2] = {0, 0};
        const Coord3f source = {0, 0, 0}, target = {10, 0, 0};
        GrLightningAddTarget(lightning, 2, point, &target);
        RandRuntimeSeed(SEED_FIRST_DRAW_ZERO);
        GrLightningAddSource(lightning, 2, 0.1f, point, &source, 1);
        GrLightningUpdate(lightning, 0.11f, 1, 1);  // one bolt; a flicker is due again in 0.1 s
        Output before = Pull(lightning, {0, 0, 5});
        GrLightningUpdate(lightning, 0.1f, 0, 1);
        Output after = Pull(lightning, {0, 0, 5});
        ASSERT_EQ(after.vertices.size(), 8u);
        EXPECT_EQ(std::memcmp(&before.vertices[1], &after.vertices[1], sizeof(GrEffectVertex)) != 0, c.rejagged)
            << c.flickerRate;

        const Coord3f newSource = {1, 0, 0}, newTarget = {10, 5, 0};
        GrLightningSetTarget(lightning, 0, 2, point, &newTarget);
        GrLightningSetSource(lightning, 0, 2, 0.1f, point, &newSource, 1);
        Output moved = Pull(lightning, {0, 0, 5});
        EXPECT_FLOAT_EQ(moved.vertices[0].x, 1);
        EXPECT_FLOAT_EQ(moved.vertices[7].x, 10);
        EXPECT_FLOAT_EQ(moved.vertices[7].y, 5);
        EXPECT_FATAL(GrLightningSetTarget(lightning, 1, 2, point, &newTarget), "index < m_targets.Count()");
        EXPECT_FATAL(GrLightningSetSource(lightning, 1, 2, 0.1f, point, &newSource, 1), "index < m_sources.Count()");
    }
}

// ---- Streaks ----

struct StreakStep {
    float dt;
    Coord3f a;
};

void Feed(HGrStreak streak, uint32_t emitter, const StreakStep& step) {
    const Coord3f still = {0, 0, 0};
    const Coord3f b = {step.a.x, step.a.y + 1, step.a.z};
    GrStreakUpdateEmitter(streak, emitter, step.dt, &step.a, &still, &b, &still);
}

TEST_F(GrEffectTest, DistanceDrivenStreakStartsWithTheTipOnly) {
    HGrStreak streak = Keep(GrStreakCreate(0));
    uint32_t emitter = GrStreakAddEmitter(streak, 1, 0.25f, 1, GR_STREAK_BY_DISTANCE);
    Feed(streak, emitter, {0.5f, {3, 0, 0}});
    EXPECT_EQ(Dyn(streak)->GetVertexCount(), 2u);
    EXPECT_EQ(Dyn(streak)->GetIndexCount(), 0u);
    // Points that do not move make no drop and fade nothing.
    Feed(streak, emitter, {0.5f, {3, 0, 0}});
    Output out = Pull(streak);
    ASSERT_EQ(out.vertices.size(), 4u);
    EXPECT_EQ(out.vertices[0].color >> 24, 255u);
    // Moving 0.6 units drops twice.
    Feed(streak, emitter, {0.5f, {3.6f, 0, 0}});
    EXPECT_EQ(Dyn(streak)->GetVertexCount(), 2u * 4);
    EXPECT_EQ(Dyn(streak)->GetIndexCount(), 6u * 3);
    EXPECT_EQ(Pull(streak).indices[0], 0u);
    EXPECT_FATAL(Feed(streak, 1, {0.5f, {0, 0, 0}}), "emitter < m_emitters.Count()");
}

TEST_F(GrEffectTest, StreakRingHoldsSevenDrops) {
    HGrStreak streak = Keep(GrStreakCreate(0));
    uint32_t emitter = GrStreakAddEmitter(streak, 1, 0.25f, 1, 0);
    // Updates that fill the ring: ceil(1 / 0.25) + 3 drops.
    for (float dt : {0.25f, 1.0f, 0.24f, 0.01f})
        Feed(streak, emitter, {dt, {0, 0, 0}});
    EXPECT_EQ(Dyn(streak)->GetVertexCount(), 2u * 7);
    EXPECT_EQ(Dyn(streak)->GetIndexCount(), 6u * 6);
    // Steady updates settle below it and the ribbon keeps its quads joined.
    for (int i = 0; i < 20; ++i)
        Feed(streak, emitter, {0.25f, {static_cast<float>(i), 0, 0}});
    Output out = Pull(streak);
    ASSERT_EQ(out.vertices.size(), 12u);
    EXPECT_EQ(std::vector<uint16_t>(out.indices.begin(), out.indices.begin() + 12),
              (std::vector<uint16_t>{0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3}));
    EXPECT_EQ(out.vertices[0].color >> 24, 0u);  // one fully faded drop ends the ribbon
    GrStreakUpdateBound(streak);
    EXPECT_GT(Dyn(streak)->m_bound.m_boxExtent.x, 0.0f);
}

TEST_F(GrEffectTest, LateDropStartsPartlyFaded) {
    // A drop made 0.1 s before the end of the update: fade 0.9, u 0.9 behind the tip at 1.
    const struct {
        uint32_t flags;
        uint32_t dropAlpha;
    } kCases[] = {{0, 229}, {GR_STREAK_FULL_ALPHA, 255}};
    for (const auto& c : kCases) {
        HGrStreak streak = Keep(GrStreakCreate(0));
        uint32_t emitter = GrStreakAddEmitter(streak, 1, 0.25f, 1, c.flags);
        const Coord3f velocity = {1, 0, 0};
        const Coord3f a = {0, 0, 0}, b = {0, 1, 0};
        GrStreakUpdateEmitter(streak, emitter, 0.35f, &a, &velocity, &b, &velocity);
        Output out = Pull(streak);
        ASSERT_EQ(out.vertices.size(), 4u);
        EXPECT_EQ(out.vertices[0].color >> 24, c.dropAlpha) << c.flags;
        EXPECT_EQ(out.vertices[2].color >> 24, 255u);
        EXPECT_NEAR(out.vertices[0].u, 0.9f, 1e-6f);
        EXPECT_EQ(out.vertices[2].u, 1.0f);
        EXPECT_NEAR(out.vertices[0].x, 0.1f, 1e-6f);  // moved by its own velocity for its age
        EXPECT_EQ(out.vertices[1].v, 1.0f);
    }
}

}  // namespace

}  // namespace GrEffectTest_cpp

#include "AgentView/AvStreak.h"
#include "AvModelWorld.h"
#include "Engine/Gr/GrDev.h"
#include "Support/Fatal.h"
namespace AvTest {
namespace AvStreakTest_cpp {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr uint32_t kClass = 3;  // 128 segments fading in 0.3 s from alpha 128

class AvStreakTest : public AvModelWorld {
public:
    // Drawn models take the frustum of a device.
    void SetUp() override {
        AvModelWorld::SetUp();
        m_device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        ASSERT_TRUE(m_device);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    }
    void TearDown() override {
        AvModelWorld::TearDown();
        if (m_device)
            HandleClose(m_device);
        GrDevShutdown();
    }
    HGrDevice m_device = nullptr;
    // A weapon whose two streak points the test places.
    HModel Weapon(uint32_t fileId = 0x5000) {
        HModel model = Create(File(fileId, {1}, 1.0f, {STREAK_POINT_ID, STREAK_POINT_ID}));
        Points(model, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 10.0f});
        return model;
    }
    static void Points(HModel model, const Coord3f& a, const Coord3f& b) { PlacePoints(model, STREAK_POINT_ID, {a, b}); }
    // One frame of dt seconds through the agent views' collection.
    static void Frame(float dt) {
        AvModelList models;
        uint32_t first = 0, count = 0;
        AvCollectModels(dt, &models, &first, &count);
        for (HandleRec* model : models)
            HandleClose(model);
    }
    struct Seen {
        const AvStreakVertex* vertices;
        uint32_t slots, laid;
    };
    static Seen Look(HStreak streak) {
        Seen seen{};
        seen.vertices = AvStreakGetVertices(streak, &seen.slots, &seen.laid);
        return seen;
    }
    static uint32_t Alpha(const AvStreakVertex& v) { return v.colour >> 24; }
    static void ExpectAt(const AvStreakVertex& v, const Coord3f& p, const char* what) {
        EXPECT_NEAR(v.x, p.x, 1e-4f) << what;
        EXPECT_NEAR(v.y, p.y, 1e-4f) << what;
        EXPECT_NEAR(v.z, p.z, 1e-4f) << what;
    }
};

TEST_F(AvStreakTest, AClassLaysItsSegmentsOverTheDurationThenFadesOutAndIsRetired) {
    HModel weapon = Weapon();
    HStreak streak = AvStreakCreate(kClass, weapon, 1.28f, 0, 0);
    ASSERT_NE(streak, nullptr);
    uint32_t frames = 0;
    while (Look(streak).laid < 128 && frames < 200) {
        Points(weapon, {float(frames), 0.0f, 0.0f}, {float(frames), 0.0f, 10.0f});
        Frame(0.01f);
        ++frames;
    }
    EXPECT_NEAR(frames, 128, 1);
    const Seen laid = Look(streak);
    EXPECT_EQ(laid.laid, 128u);
    // Faded slots came back before the store grew: about 0.3 s of quads at once.
    EXPECT_LT(laid.slots, 40u);
    EXPECT_GE(laid.slots, 30u);
    EXPECT_EQ(AvStreakGetLive(), 1u);
    Frame(10.0f);  // nothing more to lay, whatever the frame's length
    EXPECT_EQ(Look(streak).laid, 128u);
    EXPECT_EQ(AvStreakGetLive(), 0u);
    HandleClose(streak);

    // A streak keeps drawing until its last quad has faded, the fade time after it was laid.
    HStreak fading = AvStreakCreate(kClass, weapon, 0.5f, 0, 0);
    Frame(0.5f);
    EXPECT_EQ(Look(fading).laid, 128u);
    // round(0.01 * 128 / 0.3) = 4 alpha a frame: 32 frames of 0.01 s.
    uint32_t fadeFrames = 0;
    while (AvStreakGetLive() && fadeFrames < 100) {
        Frame(0.01f);
        ++fadeFrames;
    }
    EXPECT_EQ(fadeFrames, 32u);
    HandleClose(fading);
}

TEST_F(AvStreakTest, ALongFrameLaysSeveralQuadsAlongTheCurve) {
    HModel weapon = Weapon();
    const Coord3f a0{0.0f, 0.0f, 0.0f}, a1{10.0f, 0.0f, 0.0f}, a2{15.0f, 8.0f, 0.0f};
    const Coord3f lift{0.0f, 0.0f, 10.0f};
    HStreak streak = AvStreakCreate(kClass, weapon, 1.28f, 0, 0);
    Points(weapon, a1, MathVec3Add(a1, lift));
    Frame(0.01f);
    Seen seen = Look(streak);
    ASSERT_EQ(seen.laid, 1u);
    ExpectAt(seen.vertices[1], a0, "old A");
    ExpectAt(seen.vertices[2], a1, "new A");
    ExpectAt(seen.vertices[5], MathVec3Add(a1, lift), "new B");
    EXPECT_EQ(Alpha(seen.vertices[2]), 128u);
    EXPECT_EQ(seen.vertices[2].v, 1.0f);
    EXPECT_EQ(seen.vertices[5].v, 0.0f);

    Points(weapon, a2, MathVec3Add(a2, lift));
    Frame(0.03f);
    seen = Look(streak);
    ASSERT_EQ(seen.laid, 4u);
    ASSERT_EQ(seen.slots, 4u);
    // The first quad faded by round(0.03 * 128 / 0.3) = 13 before the new ones were laid.
    const uint32_t oldAlpha = 128 - 13;
    EXPECT_EQ(Alpha(seen.vertices[2]), oldAlpha);
    for (uint32_t k = 1; k <= 3; ++k) {
        const AvStreakVertex* quad = seen.vertices + 6 * k;
        const float f = float(k) / 3.0f;
        Coord3f expected{};
        MathCurveEval3(f, a0, a1, a2, &expected);
        ExpectAt(quad[2], k == 3 ? a2 : expected, "new A on the curve");
        // Each quad starts where the one before it ended, at that one's alpha.
        EXPECT_FLOAT_EQ(quad[1].x, seen.vertices[6 * (k - 1) + 2].x) << k;
        EXPECT_EQ(Alpha(quad[1]), Alpha(seen.vertices[6 * (k - 1) + 2])) << k;
        EXPECT_EQ(Alpha(quad[2]), uint32_t(std::lround(f * (128.0f - float(Alpha(quad[1]))) + float(Alpha(quad[1])))))
            << k;
        EXPECT_FLOAT_EQ(quad[0].u, 0.1f * float(k)) << k;
        EXPECT_FLOAT_EQ(quad[2].u, 0.1f * float(k) + 0.1f) << k;
    }
    HandleClose(streak);
}

TEST_F(AvStreakTest, AnInvalidSecondPointEndsTheStreakAtOnce) {
    HModel weapon = Weapon();
    HStreak streak = AvStreakCreate(kClass, weapon, 1.28f, 0, 0);
    Frame(0.1f);
    ASSERT_EQ(Look(streak).laid, 10u);
    Points(weapon, {1.0f, 0.0f, 0.0f}, {kInf, 0.0f, 0.0f});
    Frame(0.01f);
    EXPECT_EQ(AvStreakGetLive(), 0u);
    EXPECT_EQ(Look(streak).laid, 10u);
    HandleClose(streak);
    // Nor does such a source start one.
    EXPECT_EQ(AvStreakCreate(kClass, weapon, 1.0f, 0, 1), nullptr);
}

TEST_F(AvStreakTest, StartsRefusedAndTheVerticalFallback) {
    HModel weapon = Weapon();
    HModel pointed = Create(File(0x5001, {1}, 1.0f, {0}));
    PlacePoints(pointed, 0, {{5.0f, 6.0f, 7.0f}});
    HModel bare = Create(File(0x5002, {1}));
    EXPECT_EQ(AvStreakCreate(kClass, nullptr, 1.0f, 0, 1), nullptr);
    EXPECT_EQ(AvStreakCreate(kClass, weapon, 0.0f, 0, 1), nullptr);
    EXPECT_EQ(AvStreakCreate(kClass, pointed, 1.0f, 0, 0), nullptr);
    EXPECT_EQ(AvStreakCreate(kClass, bare, 1.0f, 0, 1), nullptr);
    EXPECT_EQ(AvStreakCreate(kClass, weapon, 1.0f, 1, 0), nullptr);  // started, no handle
    EXPECT_EQ(AvStreakGetLive(), 1u);
    EXPECT_FATAL(AvStreakCreate(STREAK_CLASSES, weapon, 1.0f, 0, 0), "streakClass < STREAK_CLASSES");

    HStreak ribbon = AvStreakCreate(kClass, pointed, 1.28f, 0, 1);
    ASSERT_NE(ribbon, nullptr);
    Frame(0.01f);
    const Seen seen = Look(ribbon);
    ASSERT_GE(seen.laid, 1u);
    ExpectAt(seen.vertices[2], {5.0f, 6.0f, 2.0f}, "A above");
    ExpectAt(seen.vertices[5], {5.0f, 6.0f, 12.0f}, "B below");
    HandleClose(ribbon);

    m_log.TakeAll();
    HStreak clamped = AvStreakCreate(kClass, weapon, 90.0f, 0, 0);
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR).size(), 1u);
    // Clamped to just under 60 s: 128 segments take the whole of it.
    Frame(59.9f);
    EXPECT_LT(Look(clamped).laid, 128u);
    Frame(0.1f);
    EXPECT_EQ(Look(clamped).laid, 128u);
    HandleClose(clamped);
}

}  // namespace
}  // namespace AvStreakTest_cpp
}  // namespace AvTest

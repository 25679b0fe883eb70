#include "AgentView/AvProj.h"
#include "AgentView/AvSound.h"
#include "AgentView/AvStreak.h"
#include "AvModelWorld.h"
#include "Engine/Gr/GrDev.h"
#include "Support/FilesIdle.h"
namespace AvTest {
namespace AvProjTest_cpp {
namespace {

constexpr uint32_t kArrowFile = 0x6000;
constexpr uint32_t kImpactSoundFile = 0x6100;

// The ground: flat at 0 but for a wall between wallFrom and wallTo in x, wallTop high.
struct Wall {
    float from = 1e9f, to = 1e9f, top = 0.0f;
};
Wall s_wall;

bool WallAltitude(CTerrain*, const Coord3f& point, float* altitude, Coord3f* normal) {
    if (altitude)
        *altitude = point.x >= s_wall.from && point.x <= s_wall.to ? s_wall.top : 0.0f;
    if (normal)
        *normal = {0.0f, 0.0f, -1.0f};
    return true;
}

// The ground's line along x: up the wall's near face, over its top, down its far face.
int WallLine(CTerrain*, Coord2f from, Coord2f to, TArray<Coord3f>* points) {
    points->Append({from.x, from.y, 0.0f});
    if (from.x < s_wall.from && to.x > s_wall.to)
        for (const Coord3f& corner : {Coord3f{s_wall.from, from.y, 0.0f}, Coord3f{s_wall.from, from.y, s_wall.top},
                                      Coord3f{s_wall.to, from.y, s_wall.top}, Coord3f{s_wall.to, from.y, 0.0f}})
            points->Append(corner);
    points->Append({to.x, to.y, 0.0f});
    return 1;
}

struct Played {
    std::u16string name;
    Coord3f at;
};
std::vector<Played> s_played;

HSound RecordPlay(const char16_t* name, uint32_t, const Coord3f& position, float) {
    s_played.push_back({name, position});
    return nullptr;
}
constexpr AvSoundOps kRecording = {RecordPlay};

class AvProjTest : public AvModelWorld {
public:
    void SetUp() override {
        AvModelWorld::SetUp();
        s_wall = {};
        s_played.clear();
        m_parts.trnQueryAltitude = WallAltitude;
        m_parts.trnQueryLine = WallLine;
        MapSetPartOps(&m_parts);
        AvSoundSetOps(&kRecording);
        m_device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        ASSERT_TRUE(m_device);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        // An arrow with the streak's fallback point and an impact sound.
        m_arrow = File(kArrowFile, {PROJ_FLIGHT_SEQUENCE}, 1.0f, {0}, 0, {{0x300F0AA8, kImpactSoundFile}});
        // The preload reads the file on the I/O frame: once nothing is in flight it is in.
        const bool preloaded = ModelPreload(m_arrow.c_str()) || (WaitFilesIdle(16) && ModelPreload(m_arrow.c_str()));
        ASSERT_TRUE(preloaded);
    }
    void TearDown() override {
        AvSoundSetOps(nullptr);
        AvModelWorld::TearDown();
        if (m_device)
            HandleClose(m_device);
        GrDevShutdown();
    }
    CProjectile* Shoot(const Coord3f& start, const Coord3f& end, float seconds) {
        return AvProjCreate(m_arrow.c_str(), start, end, seconds, 0);
    }
    static void Frame(float dt) {
        AvModelList models;
        uint32_t first = 0, count = 0;
        AvCollectModels(dt, &models, &first, &count);
        for (HandleRec* model : models)
            HandleClose(model);
    }
    static float HeightAt(const CProjectile* p, float t) { return p->start.z + p->velocity[2] * t + p->gravity * t * t; }

    std::u16string m_arrow;
    HGrDevice m_device = nullptr;
};

TEST_F(AvProjTest, ProjectilesNeedTwelveUnitsAFiniteEndAndATime) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        Coord3f start, end;
        float seconds;
        bool flies;
    } cases[] = {
        {{0, 0, 0}, {11, 0, 0}, 1.0f, false}, {{0, 0, 0}, {12, 0, 0}, 1.0f, true},
        {{0, 0, 0}, {0, -12, 0}, 1.0f, true}, {{0, 0, 0}, {5000, 0, 0}, 1.0f, true},
        {{0, 0, 0}, {5001, 0, 0}, 1.0f, false}, {{0, 0, 0}, {100, 0, 0}, 0.0f, false},
        {{0, 0, 0}, {inf, 0, 0}, 1.0f, false}, {{-inf, 0, 0}, {100, 0, 0}, 1.0f, false},
    };
    for (const auto& c : cases) {
        CProjectile* p = Shoot(c.start, c.end, c.seconds);
        EXPECT_EQ(p != nullptr, c.flies) << c.end.x << " " << c.end.y << " " << c.seconds;
        if (p) {
            EXPECT_EQ(p->gravity, PROJ_DEFAULT_GRAVITY);
            EXPECT_NEAR(HeightAt(p, c.seconds), 0.0f, 1e-3f);
        }
    }
    EXPECT_EQ(AvProjGetLive(), 3u);
}

TEST_F(AvProjTest, WallsRaiseTheArcThroughTheTopOfTheFirstPointTheyBlock) {
    s_wall = {450.0f, 550.0f, -300.0f};
    const struct {
        float seconds;
        float top;
        bool raised;
    } cases[] = {
        {0.25f, -300.0f, false},  // short flights are never raised
        {1.0f, -300.0f, true},
        {2.0f, -300.0f, false},   // the default arc already passes over it
        {0.3f, -5000.0f, true},   // too high: flies with the largest gravity
    };
    for (const auto& c : cases) {
        s_wall.top = c.top;
        CProjectile* p = Shoot({0, 0, 0}, {1000, 0, 0}, c.seconds);
        ASSERT_NE(p, nullptr) << c.seconds;
        EXPECT_NEAR(HeightAt(p, c.seconds), 0.0f, 1e-2f) << c.seconds;
        if (!c.raised) {
            EXPECT_EQ(p->gravity, PROJ_DEFAULT_GRAVITY) << c.seconds;
            continue;
        }
        if (c.top < -1000.0f) {
            EXPECT_EQ(p->gravity, PROJ_MAX_GRAVITY);
            continue;
        }
        // The wall's near top corner is met exactly and the far one is cleared.
        const float d = s_wall.from;
        const float v = 1000.0f / c.seconds;
        EXPECT_NEAR(p->gravity, c.top * v * v / (d * (d - v * c.seconds)), 0.5f);
        EXPECT_NEAR(HeightAt(p, d / v), c.top, 0.05f);
        EXPECT_LE(HeightAt(p, s_wall.to / v), c.top + 0.05f);
    }
}

TEST_F(AvProjTest, ArrivalOnTheGroundWithTheImpactSoundUnlessLate) {
    // The end is below the ground: the flight ends on it.
    CProjectile* low = Shoot({0, 0, -10.0f}, {300, 0, 50.0f}, 1.0f);
    ASSERT_NE(low, nullptr);
    EXPECT_NEAR(HeightAt(low, 1.0f), 0.0f, 1e-3f);
    CProjectile* late = Shoot({0, 0, 0}, {300, 0, 0}, 0.5f);
    ASSERT_NE(late, nullptr);

    Frame(0.4f);
    EXPECT_EQ(AvProjGetLive(), 2u);
    EXPECT_TRUE(s_played.empty());
    Frame(0.61f);  // low arrives 0.01 s late; late is 0.51 s late
    ASSERT_EQ(s_played.size(), 2u);
    EXPECT_EQ(AvProjGetLive(), 0u);
    s_played.clear();

    CProjectile* silent = Shoot({0, 0, 0}, {300, 0, 0}, 0.5f);
    EXPECT_TRUE(silent == low || silent == late);  // a record came back
    Frame(1.6f);
    EXPECT_TRUE(s_played.empty());
    EXPECT_EQ(AvProjGetLive(), 0u);
}

TEST_F(AvProjTest, TheStreakLastsTheRemainingFlight) {
    CProjectile* p = Shoot({0, 0, 0}, {300, 0, 0}, 0.8f);
    ASSERT_NE(p, nullptr);
    AvProjSetStreakClass(p, 3);
    Frame(0.2f);
    EXPECT_EQ(AvStreakGetLive(), 1u);
    // 128 segments over the remaining 0.6 s: all laid just before the arrival.
    Frame(0.59f);
    EXPECT_EQ(AvProjGetLive(), 1u);
    Frame(0.02f);
    EXPECT_EQ(AvProjGetLive(), 0u);
    // The streak lays nothing more and fades out over its class's 0.32 s (a streak of the
    // whole flight would still lay quads for 0.19 s).
    for (int i = 0; i < 40 && AvStreakGetLive(); ++i)
        Frame(0.01f);
    EXPECT_EQ(AvStreakGetLive(), 0u);
}

}  // namespace
}  // namespace AvProjTest_cpp
}  // namespace AvTest

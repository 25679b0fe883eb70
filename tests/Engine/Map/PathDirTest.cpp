// The walk along a direction over writer-made path maps: straight runs, walls, slides,
// portals, corners, the output bound and the walk's own limits.
#include "Engine/Map/Path/PathDir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Rtl/Product.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtRec.h"
#include "Engine/Map/Path/PathApi.h"
#include "MapWriter/PathWriter.h"
#include "Support/FilesIdle.h"
#include "Support/LogCapture.h"
#include "Support/TempFolder.h"
#include "fakes/QuietEvents.h"

namespace PathDirTest_cpp {

namespace {

constexpr uint32_t kPathDirGuid[4] = {5, 6, 7, 8};

// Runs work inside a context that plays back an event log holding only its start record.
std::function<void()> s_playbackWork;
void PlaybackStart(const EvtMsgHdr*, const void*) {
    EXPECT_TRUE(EvtIsPlayback());
    s_playbackWork();
}
uint32_t s_tick = 1000;
uint32_t Tick() {
    return s_tick;
}
void RunWhilePlayingBack(std::function<void()> work) {
    CTempFolder temp;
    std::vector<uint8_t> log(8);
    const uint32_t header[2] = {EVT_REC_MAGIC, ProductGetBuildId()};
    memcpy(log.data(), header, sizeof(header));
    const uint8_t start[19] = {0x04, 16, 0, 0, 0, 0, 0, 0, 0, 0xD0, 0x01, 0xE8, 3, 0, 0, 0, 0, 0, 0};
    log.insert(log.end(), start, start + sizeof(start));
    std::ofstream(temp.SysSub("run.rtve"), std::ios::binary)
        .write(reinterpret_cast<const char*>(log.data()), std::streamsize(log.size()));
    s_playbackWork = std::move(work);
    QuietEventsInstall();
    ExeTimeSetTickSourceForTest(Tick);
    ASSERT_TRUE(EvtCreatePlaybackContext(PlaybackStart, temp.Sub(u"run.rtve").c_str()));
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i)
        ended = EvtSchedulerIdle(s_tick += 16, 1) == EXE_TIMER_WAIT_INFINITE;
    EvtShutdown();
    ExeTimeSetTickSourceForTest(nullptr);
    QuietEventsRemove();
    EXPECT_TRUE(ended);
    s_playbackWork = nullptr;
    WaitFilesIdle();
}

PathWriterTrapezoid PathDirBox(float x0, float y0, float x1, float y1) {
    return {y1, y0, x0, x1, x0, x1};
}

struct Pos {
    float x, y;
    uint32_t plane;
};

// A narrow room whose right wall bends outward halfway up, under a wide room.
PathWriterLayout SlideRoom() {
    PathWriterLayout layout;
    layout.planes.resize(1);
    layout.planes[0].trapezoids = {PathDirBox(0, 0, 100, 150), {300, 150, 0, 200, 0, 100}, PathDirBox(0, 300, 400, 400)};
    layout.planeTable = {0};
    return layout;
}

class PathDirTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (m_path)
            PathDestroy(m_path);
    }

    void Load(const PathWriterLayout& layout) {
        if (m_path)
            PathDestroy(m_path);
        std::vector<uint8_t> chunk = PathWriterBloated(layout);
        m_path = PathImport(kPathDirGuid, uint32_t(chunk.size()), chunk.data(), nullptr);
        ASSERT_NE(m_path, nullptr);
    }

    // The walk's result and positions; m_last keeps the raw positions.
    uint32_t Walk(Pos from, Coord2f dir, float distance, uint32_t stopAtWall, std::vector<Pos>* out,
                  uint32_t maxCount = 16, const float* rect = nullptr) {
        m_last.assign(maxCount, PathPosition{});
        uint32_t count = 99;
        uint32_t result = PathDirWalk(m_path, {from.x, from.y, from.plane, nullptr}, dir, distance, stopAtWall,
                                      maxCount, &count, m_last.data(), rect);
        EXPECT_LE(count, maxCount);
        m_last.resize(count);
        out->clear();
        for (const PathPosition& p : m_last)
            out->push_back({p.x, p.y, p.plane});
        return result;
    }

    PathTrapezoid* Trapezoid(uint32_t plane, uint32_t index) { return &m_path->staticData->map[plane].trapezoids[index]; }

    CPath* m_path = nullptr;
    std::vector<PathPosition> m_last;
};

void ExpectPositions(const std::vector<Pos>& got, const std::vector<Pos>& want, const char* name) {
    ASSERT_EQ(got.size(), want.size()) << name;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 2e-3f) << name << " position " << i;
        EXPECT_NEAR(got[i].y, want[i].y, 2e-3f) << name << " position " << i;
        EXPECT_EQ(got[i].plane, want[i].plane) << name << " position " << i;
    }
}

TEST_F(PathDirTest, AxisDirectionsAreNudgedAndTheEndIsKeptNearTheMapOnly) {
    PathWriterLayout layout;
    layout.planes.resize(1);
    layout.planes[0].trapezoids = {PathDirBox(0, 0, 1000, 1000), PathDirBox(0, 1000, 1000, 3000)};
    layout.planeTable = {0};
    Load(layout);
    struct Case {
        Coord2f dir;
        Coord2f walked;
    };
    const Case cases[] = {
        {{1, 0}, {0.99999899f, 0.001f}},
        {{-1, 0}, {-0.99999899f, 0.001f}},
        {{0, 1}, {0.001f, 0.99999899f}},
        {{0, -1}, {0.001f, -0.99999899f}},
        {{0.0005f, -1}, {0.001f, -0.99999899f}},
        {{0.6f, 0.8f}, {0.6f, 0.8f}},
    };
    std::vector<Pos> out;
    for (const Case& c : cases) {
        ASSERT_EQ(Walk({500, 500, 0}, c.dir, 200, 1, &out), 1u);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].x, 500.0f + c.walked.x * 200.0f) << c.dir.x << "," << c.dir.y;
        EXPECT_EQ(out[0].y, 500.0f + c.walked.y * 200.0f) << c.dir.x << "," << c.dir.y;
    }
    // A start nowhere near the map: success without positions.
    EXPECT_EQ(Walk({500, -500, 0}, {0, 1}, 200, 1, &out), 1u);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(Walk({500, 500, 3}, {0, 1}, 200, 0, &out), 1u);
    EXPECT_TRUE(out.empty());
    // The end is kept only within 1024 units of the map rectangle.
    const float rect[4] = {0, 0, 1000, 500};
    EXPECT_EQ(Walk({500, 100, 0}, {0, 1}, 1400, 1, &out, 16, rect), 1u);
    ExpectPositions(out, {{500 + 1.4f, 100 + 0.99999899f * 1400, 0}}, "inside the margin");
    EXPECT_EQ(Walk({500, 100, 0}, {0, 1}, 1500, 1, &out, 16, rect), 1u);
    EXPECT_TRUE(out.empty());
}

TEST_F(PathDirTest, AWallStopsOrTurnsTheWalkIntoASlide) {
    Load(SlideRoom());
    const Pos hit = {100, 50 + 0.8f * (50 / 0.6f), 0};
    struct Case {
        const char* name;
        float distance;
        uint32_t stopAtWall;
        uint32_t maxCount;
        std::vector<Pos> want;
    };
    // Up the bent wall the slide runs from (100, 150) to (200, 300), 180.28 units.
    const float bent = std::sqrt(100.0f * 100.0f + 150.0f * 150.0f);
    const float left = 150 - 50 / 0.6f - (150 - hit.y);
    const Case cases[] = {
        {"stop at the wall", 1000, 1, 16, {hit}},
        // Slides up, turns the corner that still leads on, leaves the wall where it turns
        // away, runs on to the top wall and slides right until the wall turns back.
        {"slide", 1000, 0, 16, {hit, {100, 150, 0}, {200, 300, 0}, {275, 400, 0}, {400, 400, 0}}},
        {"distance used up on the slide", 150, 0, 16,
         {hit, {100, 150, 0}, {100 + 100 * left / bent, 150 + 150 * left / bent, 0}}},
        {"full array", 1000, 0, 2, {hit, {100, 150, 0}}},
    };
    std::vector<Pos> out;
    for (const Case& c : cases) {
        EXPECT_EQ(Walk({50, 50, 0}, {0.6f, 0.8f}, c.distance, c.stopAtWall, &out, c.maxCount), 1u) << c.name;
        ExpectPositions(out, c.want, c.name);
    }
}

TEST_F(PathDirTest, PortalsLeadOntoOtherPlanesUnlessSwitchedOffOrUnpaired) {
    Load(PathWriterBridge());
    const float dy = 0.001f;
    const std::vector<Pos> across = {{300, 300 + dy * 150, 1}, {600, 300 + dy * 450, 0}, {750, 300 + dy * 600, 0}};
    const std::vector<Pos> wall = {{300, 300 + dy * 150, 0}};
    std::vector<Pos> out;
    EXPECT_EQ(Walk({150, 300, 0}, {1, 0}, 600, 1, &out), 1u);
    ExpectPositions(out, across, "across");
    EXPECT_EQ(m_last[0].trapezoid, Trapezoid(1, 0));
    PathDisablePlane(m_path, 1);
    EXPECT_EQ(Walk({150, 300, 0}, {1, 0}, 600, 1, &out), 1u);
    ExpectPositions(out, wall, "switched off");
    PathEnablePlane(m_path, 1);
    EXPECT_EQ(Walk({150, 300, 0}, {1, 0}, 600, 1, &out), 1u);
    ExpectPositions(out, across, "switched on again");

    PathWriterLayout unpaired = PathWriterBridge();
    unpaired.planes[1].portals[0].pairId = 3;
    Load(unpaired);
    EXPECT_EQ(Walk({150, 300, 0}, {1, 0}, 600, 1, &out), 1u);
    ExpectPositions(out, wall, "unpaired");
}

TEST_F(PathDirTest, AWalkThroughTheCornerOfTwoNeighboursGoesTheWayItMoves) {
    PathWriterLayout layout;
    layout.planes.resize(1);
    layout.planes[0].trapezoids = {PathDirBox(0, 0, 200, 100), PathDirBox(0, 100, 100, 200), PathDirBox(100, 100, 200, 200)};
    layout.planeTable = {0};
    Load(layout);
    struct Case {
        Pos from;
        Coord2f dir;
        Pos end;
        uint32_t trapezoid;
    };
    // Both walks cross y = 100 exactly at x = 100, the corner the two rooms above share.
    const Case cases[] = {
        {{50, 50, 0}, {0.5f, 0.5f}, {125, 125, 0}, 2},
        {{150, 50, 0}, {-0.5f, 0.5f}, {75, 125, 0}, 1},
    };
    std::vector<Pos> out;
    for (const Case& c : cases) {
        EXPECT_EQ(Walk(c.from, c.dir, 150, 1, &out), 1u);
        ExpectPositions(out, {c.end}, "corner");
        ASSERT_EQ(m_last.size(), 1u);
        EXPECT_EQ(m_last[0].trapezoid, Trapezoid(0, c.trapezoid));
    }
}

TEST_F(PathDirTest, EdgesThatDoNotMeetAndReachedLimitsFailTheWalk) {
    PathWriterLayout stack;
    stack.planes.resize(1);
    for (int i = 0; i < 520; ++i)
        stack.planes[0].trapezoids.push_back(PathDirBox(0, float(i), 100, float(i + 1)));
    stack.planeTable = {0};
    Load(stack);
    const Coord2f dir = {0.001f, 0.99999899f};
    char line[160];
    std::snprintf(line, sizeof(line), "PathDir: map=0 (0x%x,0x%x,0) (0x%08x,0x%08x)", std::bit_cast<uint32_t>(50.0f),
                  std::bit_cast<uint32_t>(0.5f), std::bit_cast<uint32_t>(dir.x), std::bit_cast<uint32_t>(dir.y));
    CLogCapture log;
    std::vector<Pos> out;
    // While an event log plays back the limit fails the walk without a line.
    RunWhilePlayingBack([this] {
        std::vector<Pos> played;
        EXPECT_EQ(Walk({50, 0.5f, 0}, {0, 1}, 510, 1, &played), 0u);
    });
    EXPECT_EQ(log.Take(LOG_TYPE_PERF), std::vector<std::string>{});
    // 500 crossings in one run: the walk fails, logged once in the process's life.
    EXPECT_EQ(Walk({50, 0.5f, 0}, {0, 1}, 510, 1, &out), 0u);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(Walk({50, 0.5f, 0}, {0, 1}, 510, 0, &out), 0u);
    // No other test of this process reaches a limit, so this is the run's first.
    EXPECT_EQ(log.Take(LOG_TYPE_PERF), std::vector<std::string>{std::string(line) + "  value < 500"});
    // 400 crossings are within the limit.
    EXPECT_EQ(Walk({50, 0.5f, 0}, {0, 1}, 400, 1, &out), 1u);
    EXPECT_EQ(out.size(), 1u);

    // A neighbour whose facing edge lies elsewhere: one line, no positions.
    Load(SlideRoom());
    Trapezoid(0, 1)->yBottom = 150.5f;
    EXPECT_EQ(Walk({50, 50, 0}, {0, 1}, 200, 1, &out), 0u);
    EXPECT_TRUE(out.empty());
    std::snprintf(line, sizeof(line), "PathDir: map=0 (0x%x,0x%x,0) (0x%08x,0x%08x)", std::bit_cast<uint32_t>(50.0f),
                  std::bit_cast<uint32_t>(50.0f), std::bit_cast<uint32_t>(dir.x), std::bit_cast<uint32_t>(dir.y));
    EXPECT_EQ(log.Take(LOG_TYPE_PERF), std::vector<std::string>{line});
}

// The build takes heights within 0.01 of each other as equal, and the records keep them as
// floats: a pair it made touching can lie a hair more than 0.01 apart there and is crossed;
// a pair farther apart than the rounding explains is data that does not fit.
TEST_F(PathDirTest, NeighboursTheBuildMadeTouchingAreCrossedAfterTheirHeightsWereRounded) {
    const struct {
        double upperBottom;
        uint32_t result;
    } cases[] = {
        {1378.2099447513813, 1},  // 0.00994 above the lower top as built, 0.01001 as floats
        {1378.1900552486187, 1},  // the same below it
        {1378.2105, 0},
        {1378.1895, 0},
    };
    PathWriterLayout rooms;
    rooms.planes.resize(1);
    rooms.planes[0].trapezoids = {PathDirBox(0, 1300, 100, float(1378.2)), PathDirBox(0, float(1378.2), 100, 1450)};
    rooms.planeTable = {0};
    const Coord2f dir = {0.001f, 0.99999899f};
    char line[160];
    std::snprintf(line, sizeof(line), "PathDir: map=0 (0x%x,0x%x,0) (0x%08x,0x%08x)", std::bit_cast<uint32_t>(50.0f),
                  std::bit_cast<uint32_t>(1350.0f), std::bit_cast<uint32_t>(dir.x), std::bit_cast<uint32_t>(dir.y));
    CLogCapture log;
    for (const auto& c : cases) {
        Load(rooms);
        Trapezoid(0, 1)->yBottom = float(c.upperBottom);
        std::vector<Pos> out;
        EXPECT_EQ(Walk({50, 1350, 0}, {0, 1}, 80, 1, &out), c.result) << c.upperBottom;
        if (c.result) {
            ExpectPositions(out, {{50.08f, 1430, 0}}, "across");
            ASSERT_EQ(m_last.size(), 1u);
            EXPECT_EQ(m_last[0].trapezoid, Trapezoid(0, 1));
            EXPECT_EQ(log.Take(LOG_TYPE_PERF), std::vector<std::string>{}) << c.upperBottom;
        } else {
            EXPECT_TRUE(out.empty());
            EXPECT_EQ(log.Take(LOG_TYPE_PERF), std::vector<std::string>{line}) << c.upperBottom;
        }
    }
}

TEST_F(PathDirTest, ARouteThatFindsNoWayWalksTowardTheGoalUntilTheFirstWall) {
    Load(SlideRoom());
    MapPosition out[8];
    uint32_t count = 0;
    // The goal lies beyond the room's right wall.
    PathFindRoute(m_path, {50, 50, 0, 0}, {500, 50 + 450 * 0.75f, 0, 0}, 1e9f, 8, &count, out);
    ASSERT_EQ(count, 1u);
    EXPECT_NEAR(out[0].x, 100.0f, 1e-3f);
    EXPECT_NEAR(out[0].y, 50 + 50 * 0.75f, 1e-2f);
    // Through the map core's entry.
    PathFindDir(m_path, {50, 50, 0, 0}, {0.6f, 0.8f}, 1000, 0, 8, &count, out);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(out[4].x, 400.0f);
    EXPECT_EQ(out[4].y, 400.0f);
}

}  // namespace

}  // namespace PathDirTest_cpp

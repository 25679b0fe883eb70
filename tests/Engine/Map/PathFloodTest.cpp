// The ground's path segments from writer-made terrains: slope classes, the flood from the
// start points, obstacles and the outer ring, traced outlines and their simplification, and
// the fixed shuffle. Where ground is walkable is read back from the outlines (a point is on
// the ground's map when a ray from it crosses them an odd number of times).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

#include "Engine/Map/MapParams.h"
#include "Engine/Map/Path/PathBuild.h"
#include "Engine/Map/Path/PathFlood.h"
#include "Engine/Map/PathBuildCheck.h"
#include "Engine/Map/Services/MsProgress.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/TrnMap.h"
#include "MapWriter/TrnWriter.h"

namespace PathFloodTest_cpp {

namespace {

constexpr uint32_t kTiles = 32;  // the terrain is 32 x 32 tiles over (0, 0) .. (3072, 3072)

// Heights of vertex (col, row), row 0 at the top edge y = 3072.
using HeightFn = std::function<float(uint32_t col, uint32_t row)>;

// The heights as the terrain imported from the writer's Bloated chunk gives them.
std::vector<float> TerrainHeights(const HeightFn& height) {
    TrnWriterTerrain t = TrnWriterMakeTerrain(kTiles, kTiles, false);
    for (uint32_t row = 0; row < kTiles; ++row)
        for (uint32_t col = 0; col < kTiles; ++col)
            t.heights[row * kTiles + col] = height(col, row);
    const std::vector<uint8_t> bloated = TrnWriterBloated(t);
    MapParams params{};
    params.rect[2] = params.rect[3] = 96.0f * kTiles;
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    CTerrain* terrain = TrnImport(&params, 0, uint32_t(bloated.size()), bloated.data(), u"\0", &progress);
    EXPECT_NE(terrain, nullptr);
    if (!terrain)
        return {};
    Coord2u dims;
    TArray<float> heights;
    TrnCopyHeights(terrain, &dims, &heights);
    TrnDestroy(terrain);
    EXPECT_EQ(dims.x, kTiles);
    return std::vector<float>(heights.begin(), heights.end());
}

struct Flood {
    uint32_t terrainClass = 0;
    bool zeroFloor = false;
    std::vector<Coord2f> starts;
    std::vector<Coord2f> obstacles;
};

std::vector<PathSegment> FloodRun(const std::vector<float>& heights, const Flood& f) {
    TArray<PathSegment> out{64};
    PathFloodTerrain(f.terrainClass, {kTiles, kTiles}, heights.data(), {0.0f, 96.0f * kTiles}, f.zeroFloor,
                     uint32_t(f.starts.size()), f.starts.data(), uint32_t(f.obstacles.size()), f.obstacles.data(),
                     &out);
    return std::vector<PathSegment>(out.begin(), out.end());
}

// Even-odd test of a point against the outlines (a horizontal ray to the right).
bool Walkable(const std::vector<PathSegment>& segments, double x, double y) {
    bool in = false;
    for (const PathSegment& s : segments) {
        if ((s.startY > y) == (s.endY > y))
            continue;
        const double cx = s.startX + (y - s.startY) / s.vectorY * s.vectorX;
        in ^= cx > x;
    }
    return in;
}

// The centre of tile (col, row).
Coord2f Tile(uint32_t col, uint32_t row) {
    return {96.0f * float(col) + 48.0f, 96.0f * float(kTiles - row) - 48.0f};
}

// A rise of dh per tile along x from column c0 on (higher ground: smaller z).
HeightFn Ramp(uint32_t c0, float dh, uint32_t c1 = kTiles, float dh2 = 0) {
    return [=](uint32_t col, uint32_t) {
        float h = 0;
        for (uint32_t c = c0; c < col; ++c)
            h -= c < c1 ? dh : dh2;
        return h;
    };
}

TEST(PathFlood, SlopesDepthsAndStartsDecideWhatIsWalked) {
    // Rises per tile: 25, 33 and 38 degrees.
    const float d25 = 45, d33 = 62, d38 = 75;
    struct Probe {
        uint32_t col, row;
        bool walkable;
    };
    struct Case {
        const char* name;
        HeightFn height;
        Flood flood;
        std::vector<Probe> probes;
    };
    const std::vector<Case> cases = {
        {"a deep pit is blocked even when level",
         [](uint32_t c, uint32_t r) { return c >= 10 && c < 20 && r >= 10 && r < 20 ? 50.0f : 0.0f; },
         {0, false, {Tile(3, 3)}, {}},
         {{5, 5, true}, {14, 14, false}, {25, 25, true}}},
        {"with the zero floor, steep ground at or below zero is walked",
         Ramp(16, -110), {0, true, {Tile(3, 3)}, {}}, {{5, 5, true}, {24, 8, true}}},
        {"without it the same ground is blocked", Ramp(16, -110), {0, false, {Tile(3, 3)}, {}},
         {{5, 5, true}, {24, 8, false}}},
        {"steep beside level is not entered", Ramp(16, d33), {0, false, {Tile(3, 3)}, {}},
         {{5, 5, true}, {24, 8, false}}},
        {"a steep chain is walked from a similar slope", Ramp(12, d25, 18, d33), {0, false, {Tile(3, 3)}, {}},
         {{5, 5, true}, {14, 8, true}, {24, 8, true}}},
        {"terrain class 2: 33 degrees is walkable", Ramp(16, d33), {2, false, {Tile(3, 3)}, {}},
         {{24, 8, true}}},
        {"terrain class 0 blocks 38 degrees, class 2 walks it", Ramp(16, d38), {0, false, {Tile(3, 3)}, {}},
         {{24, 8, false}}},
        {"", Ramp(16, d38), {2, false, {Tile(3, 3)}, {}}, {{24, 8, true}}},
        {"the start cell and cells under an obstacle segment are walkable on blocked ground",
         [](uint32_t, uint32_t) { return 100.0f; },
         {0, false, {Tile(5, 16)}, {Tile(5, 16), Tile(24, 16)}},
         {{5, 16, true}, {12, 16, true}, {23, 16, true}, {12, 10, false}}},
        {"a start in the blocked outer ring floods nothing", [](uint32_t, uint32_t) { return 0.0f; },
         {0, false, {{-50, 1000}}, {}}, {{12, 12, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<PathSegment> segments = FloodRun(TerrainHeights(c.height), c.flood);
        for (const Probe& p : c.probes) {
            const Coord2f at = Tile(p.col, p.row);
            EXPECT_EQ(Walkable(segments, at.x, at.y), p.walkable) << "tile " << p.col << ", " << p.row;
        }
    }
}

TEST(PathFlood, TheOuterRingBoundsLevelGround) {
    const std::vector<PathSegment> segments = FloodRun(TerrainHeights([](uint32_t, uint32_t) { return 0.0f; }),
                                                  {0, false, {Tile(16, 16)}, {}});
    ASSERT_FALSE(segments.empty());
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const PathSegment& s : segments) {
        x0 = std::min({x0, s.startX, s.endX}), x1 = std::max({x1, s.startX, s.endX});
        y0 = std::min({y0, s.startY, s.endY}), y1 = std::max({y1, s.startY, s.endY});
        EXPECT_EQ(s.map, 0u);
        EXPECT_EQ(s.portal, PATH_NO_PORTAL);
        EXPECT_TRUE(s.startY > s.endY || (s.startY == s.endY && s.startX > s.endX));
    }
    EXPECT_EQ(x0, 0.0);
    EXPECT_EQ(y0, 0.0);
    EXPECT_EQ(x1, 3072.0);
    EXPECT_EQ(y1, 3072.0);
    // The outlines build a sound trapezoid map.
    CPathBuilder b;
    ASSERT_TRUE(PathBuildInsertSegments(&b, 0, uint32_t(segments.size()), segments.data(), nullptr));
    EXPECT_EQ(PathBuildCheck(&b, 200, 3), "");
}

// Two level areas split by a deep trench along column 16, a blocked pit in the left one,
// and a walkable square joined to the right area at one corner only.
float TwoAreas(uint32_t col, uint32_t row) {
    if (col == 16 || col == 17)
        return 100.0f;
    if (col >= 5 && col < 9 && row >= 5 && row < 9)
        return 100.0f;
    return 0.0f;
}

TEST(PathFlood, OutlinesPerAreaHoleAndStart) {
    const std::vector<float> heights = TerrainHeights(TwoAreas);
    const Coord2f left = Tile(3, 20), left2 = Tile(12, 25), right = Tile(25, 20);
    const size_t leftOnly = FloodRun(heights, {0, false, {left}, {}}).size();
    const size_t rightOnly = FloodRun(heights, {0, false, {right}, {}}).size();
    ASSERT_GT(leftOnly, 0u);
    ASSERT_GT(rightOnly, 0u);
    EXPECT_EQ(FloodRun(heights, {0, false, {left, left2}, {}}).size(), 2 * leftOnly);
    EXPECT_EQ(FloodRun(heights, {0, false, {left, right}, {}}).size(), 2 * leftOnly + rightOnly);
    // The pit is a hole of its own: walkable around it, not inside.
    const std::vector<PathSegment> segments = FloodRun(heights, {0, false, {left}, {}});
    EXPECT_TRUE(Walkable(segments, Tile(3, 3).x, Tile(3, 3).y));
    EXPECT_FALSE(Walkable(segments, Tile(6, 6).x, Tile(6, 6).y));
    EXPECT_FALSE(Walkable(segments, Tile(25, 20).x, Tile(25, 20).y));
}

TEST(PathFlood, AreasTouchingAtACornerStayApart) {
    // Level ground only in two squares that meet at the vertex (16, 16); deep elsewhere.
    auto height = [](uint32_t c, uint32_t r) {
        const bool a = c >= 8 && c < 16 && r >= 8 && r < 16, b = c >= 16 && c < 24 && r >= 16 && r < 24;
        return a || b ? 0.0f : 100.0f;
    };
    const std::vector<float> heights = TerrainHeights(height);
    const std::vector<PathSegment> one = FloodRun(heights, {0, false, {Tile(10, 10)}, {}});
    const std::vector<PathSegment> other = FloodRun(heights, {0, false, {Tile(20, 20)}, {}});
    const std::vector<PathSegment> both = FloodRun(heights, {0, false, {Tile(10, 10), Tile(20, 20)}, {}});
    EXPECT_EQ(both.size(), 2 * one.size() + other.size());
    EXPECT_TRUE(Walkable(one, Tile(10, 10).x, Tile(10, 10).y));
    EXPECT_FALSE(Walkable(one, Tile(20, 20).x, Tile(20, 20).y));
}

TEST(PathFlood, TheStartCellAloneAndTheRepeatedShuffle) {
    // Deep everywhere: only the start cell is walkable, its square kept whole beside the start.
    const std::vector<float> deep = TerrainHeights([](uint32_t, uint32_t) { return 100.0f; });
    const std::vector<PathSegment> cell = FloodRun(deep, {0, false, {Tile(10, 10)}, {}});
    EXPECT_EQ(cell.size(), 4u);
    EXPECT_TRUE(Walkable(cell, Tile(10, 10).x, Tile(10, 10).y));
    // Level ground with scattered pits: the same order every time.
    const std::vector<float> rough =
        TerrainHeights([](uint32_t c, uint32_t r) { return (c * 37 + r * 91) % 23 == 0 ? 100.0f : 0.0f; });
    const std::vector<PathSegment> a = FloodRun(rough, {0, false, {Tile(10, 10)}, {}});
    const std::vector<PathSegment> b = FloodRun(rough, {0, false, {Tile(10, 10)}, {}});
    ASSERT_GT(a.size(), 8u);
    ASSERT_EQ(a.size(), b.size());
    // Field by field: the bytes that pad a segment to its alignment hold no value.
    const auto same = [](const PathSegment& x, const PathSegment& y) {
        return std::tie(x.startX, x.startY, x.endX, x.endY, x.vectorX, x.vectorY, x.map, x.portal) ==
               std::tie(y.startX, y.startY, y.endX, y.endY, y.vectorX, y.vectorY, y.map, y.portal);
    };
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), same));
    CPathBuilder b1, b2;
    ASSERT_TRUE(PathBuildInsertSegments(&b1, 0, uint32_t(a.size()), a.data(), nullptr));
    ASSERT_TRUE(PathBuildInsertSegments(&b2, 0, uint32_t(b.size()), b.data(), nullptr));
    EXPECT_EQ(PathBuildCheck(&b1, 200, 9), "");
    EXPECT_EQ(PathBuildBytes(&b1), PathBuildBytes(&b2));
}

}  // namespace
namespace {

// The sharpest corner (degrees) of the outlines, corners found where two segments meet.
double SharpestCorner(const std::vector<PathSegment>& segments, double* atX, double* atY) {
    std::map<std::pair<double, double>, std::vector<std::pair<double, double>>> ends;
    for (const PathSegment& s : segments) {
        ends[{s.startX, s.startY}].push_back({s.endX, s.endY});
        ends[{s.endX, s.endY}].push_back({s.startX, s.startY});
    }
    double sharpest = 180;
    for (const auto& [q, others] : ends) {
        if (others.size() != 2)
            continue;
        const double ax = others[0].first - q.first, ay = others[0].second - q.second;
        const double bx = others[1].first - q.first, by = others[1].second - q.second;
        const double angle = std::acos((ax * bx + ay * by) / std::hypot(ax, ay) / std::hypot(bx, by)) * 180 / M_PI;
        if (angle < sharpest) {
            sharpest = angle;
            *atX = q.first;
            *atY = q.second;
        }
    }
    return sharpest;
}

TEST(PathFlood, SharpSpikesAreCutSquare) {
    struct Case {
        const char* name;
        double rise;  // the wedge's upper side rises this many rows per column
        uint32_t length;
        double least, most;  // the sharpest corner left
    };
    const Case cases[] = {
        {"a long wedge under 30 degrees is cut", 0.25, 24, 45, 90},
        {"a long wedge of 37 degrees stays", 0.75, 24, 36, 37},
        {"a wedge of 34 degrees stays", 0.7, 10, 33, 34},
        // Its outline runs out and back along one line: the zero-width spike goes.
        {"a small wedge folds away", 0.5, 3, 180, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Level ground inside a wedge with its tip at vertex (4, 28): along row 28 to the
        // right, and up by rise per column; deep ground elsewhere.
        auto height = [&c](uint32_t col, uint32_t row) {
            if (col < 4 || col > 4 + c.length || row > 28)
                return 100.0f;
            return double(28 - row) <= c.rise * double(col - 4) ? 0.0f : 100.0f;
        };
        const Coord2f start = Tile(3 + c.length, 27);
        const std::vector<PathSegment> segments = FloodRun(TerrainHeights(height), {0, false, {start}, {}});
        double x = 0, y = 0;
        const double sharpest = SharpestCorner(segments, &x, &y);
        EXPECT_GE(sharpest, c.least) << "at " << x << ", " << y;
        EXPECT_LE(sharpest, c.most) << "at " << x << ", " << y;
    }
}

TEST(PathFlood, CornersUnderFortyFiveDegreesAreCutOnlyBesideAShortSide) {
    struct Case {
        const char* name;
        double degrees, first, second;  // the corner's angle and its two sides' lengths
        bool cut;
    };
    const Case cases[] = {
        {"under 30 degrees, long sides", 25, 960, 960, true},
        {"35 degrees, long sides", 35, 960, 960, false},
        {"35 degrees beside a short second side", 35, 960, 130, true},
        {"35 degrees beside a short first side", 35, 130, 960, true},
        {"44 degrees beside a side of exactly 136", 44, 960, 136, true},
        {"35 degrees beside a side of 137", 35, 960, 137, false},
        {"46 degrees beside a short side", 46, 960, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The corner q at the origin between p along x and r at the angle; the closing copy
        // of p last. The other corners are the parallelogram's.
        const double t = c.degrees * 3.14159265358979 / 180.0;
        const float rx = float(c.second * std::cos(t)), ry = float(c.second * std::sin(t));
        const float px = float(c.first);
        OutlineVertex outline[5] = {{px, 0, 0}, {0, 0, 0}, {rx, ry, 0}, {px + rx, ry, 0}, {px, 0, 0}};
        PathFloodCutSpikes(outline, 5);
        const OutlineVertex& q = outline[1];
        if (!c.cut) {
            EXPECT_EQ(q.x, 0.0f);
            EXPECT_EQ(q.y, 0.0f);
            continue;
        }
        // Cut square: q moved along the longer side, where the other side's end meets it at
        // a right angle (up to the rounding to whole units).
        const double ax = px - q.x, ay = -q.y, bx = rx - q.x, by = ry - q.y;
        const double cosine = (ax * bx + ay * by) / std::sqrt((ax * ax + ay * ay) * (bx * bx + by * by));
        EXPECT_LT(std::fabs(cosine), 0.01);
        if (c.first <= c.second)
            EXPECT_NEAR(q.x * std::sin(t) - q.y * std::cos(t), 0.0, 1.0);  // on the side toward r
        else
            EXPECT_NEAR(q.y, 0.0, 0.5);  // on the side toward p
        EXPECT_EQ(q.x, std::round(q.x));
        EXPECT_EQ(q.y, std::round(q.y));
    }
}

}  // namespace

}  // namespace PathFloodTest_cpp

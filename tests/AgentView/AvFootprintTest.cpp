/*
 * Exercises marks laid on the ground: footprints cut onto the terrain and stored per chunk, timed
 * decals drawn through map overlays, and the map snapshot's kind, mission words and ground point.
 * The footprint and snapshot tests replace the terrain's altitude query with an analytic slope, so
 * expected heights can be computed, and a shared static keeps the height the last query started
 * from. Footprint tests restart the system with chosen device caps and map bounds, lay steps, then
 * read the chunk buffers directly. Decal tests push time forward by deltas and render the overlay
 * list to see the resulting alpha.
 */
#include "AgentView/AvFootprint.h"

#include <cmath>
#include <vector>

#include "AgentView/AvDecal.h"
#include "AgentView/AvMap.h"
#include "AvModelWorld.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Map/MapOverlay.h"
#include "Support/Fatal.h"
namespace AvTest {
namespace AvFootprintTest_cpp {
namespace {

// A sloped ground: z = 0.25 x - 0.125 y + 10 (z grows downward); the reference of the last
// query is kept.
float s_reference = -1.0f;
// Serves both as the fake terrain and as the expected value in the checks: (40, 8) gives 10 - 1 +
// 10 = 19.
float Slope(float x, float y) {
    return 0.25f * x - 0.125f * y + 10.0f;
}
// Stands in for the terrain's altitude query and finds ground at any point. Either output may be
// null. The normal is straight up (-z) although the ground is tilted, which keeps the expected lit
// frames simple.
bool SlopedAltitude(CTerrain*, const Coord3f& point, float* altitude, Coord3f* normal) {
    // Starts at -1 and is overwritten by each query, so a test must read it before anything else
    // asks for an altitude.
    s_reference = point.z;
    if (altitude)
        *altitude = Slope(point.x, point.y);
    if (normal)
        *normal = {0.0f, 0.0f, -1.0f};
    return true;
}

// Runs the footprints over the sloped ground on a real GLES3 device. The device has to exist
// before Restart, which writes the caps to it.
class AvFootprintTest : public AvModelWorld {
public:
    void SetUp() override {
        AvModelWorld::SetUp();
        // The table is changed after the base set-up and then handed to the map, so ground lookups
        // reach SlopedAltitude.
        m_parts.trnQueryAltitude = SlopedAltitude;
        MapSetPartOps(&m_parts);
        m_device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        ASSERT_TRUE(m_device);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        Restart(kUnlit);
    }
    void TearDown() override {
        // The base world is torn down while the device still exists; the device handle is closed
        // next and the device layer shut down last.
        AvModelWorld::TearDown();
        HandleClose(m_device);
        GrDevShutdown();
    }
    // Caps values for Restart. The lit test asserts that AvFootprintIsLit answers true after a
    // restart with kLit.
    static constexpr int32_t kUnlit = 0, kLit = 0x2008000;
    // Starts the footprints again over a map rectangle of chunks (x0, y0, x1, y1) on a device of the caps.
    void Restart(int32_t caps, const float chunks[4] = nullptr) {
        // Old chunks and prints are dropped first, and the caps and rectangle are in place before
        // the init, so the new run starts empty under the new settings.
        AvFootprintShutdown();
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, caps);
        // Null leaves the map's rectangle as it is. Otherwise chunk units become world units, so
        // {0, 0, 17, 17} spans 17 chunk lengths each way.
        if (chunks)
            for (int i = 0; i < 4; ++i)
                MapGet()->parameters.rect[i] = chunks[i] * AV_FOOTPRINT_CHUNK;
        AvFootprintInit();
    }
    // Lays one print on plane 0 heading along +x, with its point exactly on the slope. The fixed
    // heading is what lets tests predict extents: at size 1 a print reaches 7 units either way in
    // x and 3.5 in y.
    static void Step(float x, float y, uint32_t kind = 0, float size = 1.0f) {
        const float heading[2] = {1.0f, 0.0f};
        AvFootprintAdd({x, y, 0, 0}, {x, y, Slope(x, y)}, heading, size, kind);
    }
    // Counts the prints still queued in a chunk. A chunk that does not exist counts as 0, so this
    // can be called before the first step.
    static uint32_t Prints(int32_t cx = 0, int32_t cy = 0) {
        const AvFootprintChunk* chunk = AvFootprintFindChunk(cx, cy);
        return chunk ? uint32_t(chunk->queue.size()) : 0;
    }

    HGrDevice m_device = nullptr;
};

// The limit itself counts as far enough: 2.9 apart leaves one print, exactly 3.0 leaves two. The
// kinds differ between the two steps to show that the spacing rule ignores who made the earlier
// print.
TEST_F(AvFootprintTest, StepsCloserThanThreeUnitsLeaveOnePrintWhoeverTakesThem) {
    const struct {
        float dx;
        uint32_t prints;
    } cases[] = {{2.9f, 1}, {3.0f, 2}};
    for (const auto& c : cases) {
        Restart(kUnlit);
        Step(100.0f, 100.0f, 0);  // one agent's step
        Step(100.0f + c.dx, 100.0f, 3);  // another's (the kind of another character)
        EXPECT_EQ(Prints(), c.prints) << c.dx;
    }
}

// Signed side of a vertex to a line through the grid: a x + b y + d.
struct Line {
    // The normal (a, b) is not unit length for diagonals, so there Side is the distance times the
    // square root of 2. The test needs only the sign and a small tolerance.
    float a, b, d;
    float Side(const AvFootprintVertex& v) const { return a * v.x + b * v.y + d; }
};

// Builds single prints without storing them and checks the cut geometry in the scratch buffers: no
// triangle crosses a terrain edge, the area is preserved, and each vertex sits just above the
// ground.
TEST_F(AvFootprintTest, APrintIsCutAlongTheCellLinesAndDiagonalsOntoTheGround) {
    const Coord3f n{0.0f, 0.0f, -1.0f}, f{1.0f, 0.0f, 0.0f};
    const struct {
        Coord3f point;
        uint32_t polygons;  // 0: more than two
        const char* what;
    } cases[] = {{{30.0f, 60.0f, 0.0f}, 1, "inside one cell, off its diagonal"},
                 {{48.0f, 48.0f, 0.0f}, 2, "inside one cell, across its diagonal"},
                 {{96.0f, 20.0f, 0.0f}, 2, "across x = 96 only"},
                 {{190.0f, 190.0f, 0.0f}, 0, "across a cell corner"}};
    // The terrain's triangle edges near the test points: x = 96k, y = 96k and the diagonals y = x
    // + 96k. The last point, (190, 190), spans x 183 to 197 and y 186.5 to 193.5, so it crosses
    // both lines at 192.
    std::vector<Line> lines;
    for (int k = -1; k <= 4; ++k) {
        lines.push_back({1.0f, 0.0f, -96.0f * float(k)});
        lines.push_back({0.0f, 1.0f, -96.0f * float(k)});
        lines.push_back({-1.0f, 1.0f, -96.0f * float(k)});
    }
    for (const auto& c : cases) {
        Coord3f tangent, binormal;
        // The 7 is the first vertex number and is added to each index, as if seven vertices were
        // already in the chunk. The reads below subtract it to get back to scratch positions.
        const uint32_t polygons = AvFootprintBuild(c.point, n, f, 1.0f, 0, 0, 7, &tangent, &binormal);
        if (c.polygons)
            EXPECT_EQ(polygons, c.polygons) << c.what;
        else
            EXPECT_GT(polygons, 2u) << c.what;
        const auto& v = AvFootprintScratchVertices();
        const auto& idx = AvFootprintScratchIndices();
        ASSERT_EQ(idx.Count() % 3, 0u);
        float area = 0.0f;
        for (uint32_t t = 0; t < idx.Count(); t += 3) {
            const AvFootprintVertex& a = v[idx[t] - 7];
            const AvFootprintVertex& b = v[idx[t + 1] - 7];
            const AvFootprintVertex& d = v[idx[t + 2] - 7];
            // Half the absolute cross product in x and y, so winding does not matter and the slope
            // does not stretch the result.
            area += std::fabs((b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y)) * 0.5f;
            // No triangle reaches across a cell line or diagonal.
            for (const Line& line : lines) {
                const float sa = line.Side(a), sb = line.Side(b), sd = line.Side(d);
                // A triangle touching a line is fine; it fails only with corners beyond the
                // tolerance on both sides.
                const bool front = sa > 1e-3f || sb > 1e-3f || sd > 1e-3f;
                const bool back = sa < -1e-3f || sb < -1e-3f || sd < -1e-3f;
                EXPECT_FALSE(front && back) << c.what << " triangle " << t / 3;
            }
        }
        // The pieces must add up to the uncut 7 by 14 footprint, 98 square units. A gap or an
        // overlap left by the cutting would change the sum.
        EXPECT_NEAR(area, 7.0f * 14.0f, 1e-2f) << c.what;
        bool onX96 = false;
        for (const AvFootprintVertex& p : v) {
            // Vertices are lifted one unit off the ground, which is minus 1 because z grows
            // downward. The reference of 0 is the z of the point passed in, not a height from the
            // slope.
            EXPECT_NEAR(p.z, Slope(p.x, p.y) - 1.0f, 1e-3f) << c.what;
            EXPECT_EQ(s_reference, 0.0f);
            onX96 |= std::fabs(p.x - 96.0f) < 1e-3f;
        }
        // Only the print centred on x = 96 may have vertices there, which shows that the cut adds
        // vertices on the cell line itself.
        EXPECT_EQ(onX96, c.point.x == 96.0f) << c.what;
        // u, v stay inside the print's quarter of the texture.
        for (const AvFootprintVertex& p : v) {
            EXPECT_GE(p.u, 0.5f - 1e-6f);
            EXPECT_LE(p.u, 1.0f + 1e-6f);
            EXPECT_GE(p.v, -1e-6f);
            EXPECT_LE(p.v, 0.5f + 1e-6f);
        }
    }
}

// Counts are compared before and after each step, since the prints of earlier cases stay queued in
// the chunk.
TEST_F(AvFootprintTest, WaterAndPropLikeSurfacesTakeNoPrints) {
    const struct {
        uint32_t tileKind;  // the tile's type bits; 0 reads as surface 4
        bool printed;
    } cases[] = {{8, false}, {12, false}, {28, false}, {40, false}, {0, true}, {16, true}, {48, true}};
    float x = 100.0f;
    for (const auto& c : cases) {
        m_world->tileKind = c.tileKind;
        const uint32_t before = Prints();
        // Moving 10 units each time keeps the three-unit spacing rule from hiding a print, so the
        // surface alone decides the outcome.
        Step(x += 10.0f, 100.0f);
        EXPECT_EQ(Prints() - before, c.printed ? 1u : 0u) << c.tileKind;
    }
    // Off the ground plane: none either.
    m_world->tileKind = 0;
    const float heading[2] = {1.0f, 0.0f};
    const uint32_t before = Prints();
    // The third member of the position is the plane, here 1. The tile kind is back to 0, which
    // took a print above, so only the plane can refuse this one.
    AvFootprintAdd({x + 10.0f, 100.0f, 1, 0}, {x + 10.0f, 100.0f, 0.0f}, heading, 1.0f, 0);
    EXPECT_EQ(Prints(), before);
}

// Fills one chunk, then laps it twice and a bit more, checking after each step that queue, vertex
// slots and indices still agree.
TEST_F(AvFootprintTest, AFullChunkOverwritesItsOldestPrintsAsARing) {
    // Prints at the same place in their cells have the same number of vertices.
    const auto at = [](uint32_t i) { return Coord2f{48.0f + 96.0f * float(i % 30), 48.0f + 96.0f * float(i / 30)}; };
    Step(at(0).x, at(0).y);
    const AvFootprintChunk* chunk = AvFootprintFindChunk(0, 0);
    ASSERT_NE(chunk, nullptr);
    const uint32_t per = chunk->vertexCount;
    // How many equal prints fit whole. Leftover room smaller than a print stays unused, so the
    // ring closes at per * fit vertices.
    const uint32_t fit = AV_FOOTPRINT_CHUNK_VERTICES / per;
    for (uint32_t i = 1; i < fit; ++i)
        Step(at(i).x, at(i).y);
    EXPECT_EQ(chunk->vertexCount, per * fit);
    EXPECT_FALSE(chunk->ring);
    // Lays 2 * fit + 3 further prints, so the write position wraps twice and ends three prints
    // into a lap.
    for (uint32_t i = fit; i < fit + 2 * fit + 3; ++i) {
        Step(at(i).x, at(i).y);
        ASSERT_TRUE(chunk->ring);
        EXPECT_EQ(chunk->vertexCount, per * fit) << i;  // the ring's size stays
        // Every print still queued owns the slots just before the next one's, wrapping.
        uint32_t used = 0, indexes = 0;
        for (const auto& print : chunk->queue) {
            used += print.vertexCount;
            indexes += print.indexCount;
        }
        // Each slot of the ring belongs either to a queued print or to the freed count. Indices
        // have no such slack: those of dropped prints are removed.
        EXPECT_EQ(used + chunk->freedVertices, chunk->vertexCount);
        EXPECT_EQ(indexes, chunk->indexCount);
        // The write position after this step: the first print past the fill (i = fit) leaves it at
        // per, and after fit such prints it is back at 0.
        EXPECT_EQ(chunk->vertexIndex, (i + 1 - fit) * per % chunk->vertexCount);
        // Walks from the newest print to the oldest. Vertices go backwards round the ring from the
        // write position, while indices go straight back from the end of the list, which is kept
        // in queue order.
        uint32_t end = chunk->vertexIndex, next = chunk->indexCount;
        for (auto p = chunk->queue.rbegin(); p != chunk->queue.rend(); ++p) {
            // The ring size is added before subtracting because the values are unsigned. With 100
            // slots, an end of 0 and a print of 10 vertices, begin is 90.
            const uint32_t begin = (end + chunk->vertexCount - p->vertexCount) % chunk->vertexCount;
            for (uint32_t k = next - p->indexCount; k < next; ++k) {
                const uint32_t slot = chunk->indices[k];
                // Distance from the print's first slot, measured round the ring, so a print that
                // straddles the end still passes.
                const uint32_t offset = (slot + chunk->vertexCount - begin) % chunk->vertexCount;
                EXPECT_LT(offset, p->vertexCount) << "print ending at " << end << ", index " << k;
            }
            next -= p->indexCount;
            end = begin;
        }
    }
    // The ring's vertex data is what was written last at each slot: the newest print's.
    const auto* newest = reinterpret_cast<const AvFootprintVertex*>(chunk->vertices.data());
    const uint32_t last = (chunk->vertexIndex + chunk->vertexCount - 1) % chunk->vertexCount;
    const Coord2f p = at(3 * fit + 2);
    // Prints lie 96 apart and reach at most 7 from their centre, so a tolerance of 10 can match
    // only the newest one.
    EXPECT_NEAR(newest[last].x, p.x, 10.0f);
    EXPECT_NEAR(newest[last].y, p.y, 10.0f);
}

TEST_F(AvFootprintTest, TheLeastRecentlyLaidOnOrDrawnChunkMakesRoomAndOnlyTheBlockAroundTheEyeIsDrawn) {
    // A 17 by 17 map has 289 chunks, more than the 256 that are kept, which leaves room to force
    // evictions.
    const float rect[4] = {0.0f, 0.0f, 17.0f, 17.0f};
    Restart(kUnlit, rect);
    const auto centre = [](int32_t cx, int32_t cy) {
        return Coord2f{(float(cx) + 0.5f) * AV_FOOTPRINT_CHUNK, (float(cy) + 0.5f) * AV_FOOTPRINT_CHUNK};
    };
    // Laid row by row, so the order of age is (0, 0), (1, 0), (2, 0), (3, 0) and so on.
    for (int32_t i = 0; i < 256; ++i)
        Step(centre(i % 16, i / 16).x, centre(i % 16, i / 16).y);
    EXPECT_EQ(AvFootprintGetChunkCount(), 256u);

    // Drawing around chunk (0, 0) uses it and its three neighbours.
    const auto draw = [&](int32_t cx, int32_t cy) {
        const Coord2f c = centre(cx, cy);
        SetCamera(c.x, c.y, -500.0f, c.x + 1.0f, c.y, 0.0f);
        AvModelList models;
        // Each collected model is a handle the caller must close.
        AvFootprintCollectModels(&models);
        const uint32_t count = models.Count();
        for (HandleRec* model : models)
            HandleClose(model);
        return count;
    };
    // The block is 3 by 3 around the eye's chunk. At the map's corner only 4 of its chunks exist;
    // at (5, 5) all 9 do.
    EXPECT_EQ(draw(0, 0), 4u);
    EXPECT_EQ(draw(5, 5), 9u);
    draw(0, 0);
    // The 10 unit shift clears the spacing rule against the first print in this chunk.
    Step(centre(2, 0).x + 10.0f, centre(2, 0).y);  // laid on again
    Step(centre(16, 16).x, centre(16, 16).y);
    Step(centre(16, 15).x, centre(16, 15).y);
    // (0, 0)..(1, 1) were drawn last, (2, 0) laid on since: (3, 0) goes first, then (4, 0).
    EXPECT_EQ(AvFootprintGetChunkCount(), 256u);
    const struct {
        int32_t x, y;
        bool kept;
    } expected[] = {{0, 0, true},  {1, 0, true},  {0, 1, true},   {1, 1, true},  {2, 0, true},
                    {3, 0, false}, {4, 0, false}, {5, 0, true},   {16, 16, true}, {16, 15, true}};
    for (const auto& e : expected)
        EXPECT_EQ(AvFootprintFindChunk(e.x, e.y) != nullptr, e.kept) << e.x << "," << e.y;
}

// Reads the newest vertex after each step on a different surface and checks the length and
// direction of its ground frame.
TEST_F(AvFootprintTest, TheLitMaterialCarriesTheGroundFrameScaledByTheSurface) {
    Restart(kLit);
    ASSERT_TRUE(AvFootprintIsLit());
    const struct {
        uint32_t tileKind;  // the surface kind it reads as
        float scale;
    } cases[] = {{16, 4.0f}, {0, 1.0f}, {44, 0.15f}};
    float x = 100.0f;
    for (const auto& c : cases) {
        m_world->tileKind = c.tileKind;
        Step(x += 20.0f, 100.0f, 1, 2.0f);
        const AvFootprintChunk* chunk = AvFootprintFindChunk(0, 0);
        ASSERT_NE(chunk, nullptr);
        ASSERT_EQ(chunk->vertexBytes, sizeof(AvFootprintLitVertex));
        const auto* v = reinterpret_cast<const AvFootprintLitVertex*>(chunk->vertices.data());
        // The last vertex is the newest only while the chunk has not started to wrap, which three
        // prints do not reach.
        const AvFootprintLitVertex& last = v[chunk->vertexCount - 1];
        EXPECT_EQ(last.nz, -1.0f);
        // Mirrored print: the tangent is -S (half width 3.5 x size), the binormal -L.
        const float tangent = std::sqrt(last.tx * last.tx + last.ty * last.ty + last.tz * last.tz);
        const float binormal = std::sqrt(last.bx * last.bx + last.by * last.by + last.bz * last.bz);
        // (the heading is normalised with the fast reciprocal square root: within 1 %)
        EXPECT_NEAR(tangent, 3.5f * 2.0f * c.scale, 0.07f * c.scale) << c.tileKind;
        // For tile kind 16 at size 2 this is 7 * 2 * 4 = 56, give or take 0.56. The print heads
        // along +x, so the whole length must show up as a negative bx.
        EXPECT_NEAR(binormal, 7.0f * 2.0f * c.scale, 0.14f * c.scale) << c.tileKind;
        EXPECT_NEAR(last.bx, -binormal, 1e-3f) << c.tileKind;
    }
}

// The cases build on each other in one grid, so their order matters: the first sample is what
// blocks the second and third.
TEST_F(AvFootprintTest, TheSampleGridKeepsOneVisitPerCellAwayFromItsNeighbours) {
    const float rect[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
    Restart(kUnlit, rect);
    uint32_t size[2];
    const uint16_t* grid = AvFootprintGetGrid(size);
    // Whole cells across the two-chunk map, plus one for the remainder at the far edge.
    const uint32_t side = uint32_t(std::floor(2.0f * AV_FOOTPRINT_CHUNK / AV_FOOTPRINT_SAMPLE_CELL)) + 1;
    ASSERT_EQ(size[0], side);
    ASSERT_EQ(size[1], side);
    const float left = -AV_FOOTPRINT_CHUNK;
    const auto cell = [&](uint32_t cx, uint32_t cy) { return grid[cy * size[0] + cx]; };
    // A taken cell holds 0x8000, the y fraction shifted by 6 and the x fraction, each cut down to
    // 0..63: 0.25 * 63 = 15.75 gives 15, and 0.9 * 63 = 56.7 gives 56. The third sample is 0.85
    // cells (979 units) from the first and is refused; the fourth is 1.65 cells away and is kept.
    const struct {
        float x, y;
        uint32_t cx, cy;
        uint16_t value;  // 0: left empty
    } cases[] = {
        // A quarter and a half into cell (1, 2): 15/63 and 31/63.
        {left + 1152.0f * 1.25f, left + 1152.0f * 2.5f, 1, 2, uint16_t(0x8000 | (31 << 6) | 15)},
        // Its own cell is taken.
        {left + 1152.0f * 1.75f, left + 1152.0f * 2.75f, 1, 2, uint16_t(0x8000 | (31 << 6) | 15)},
        // The next cell, nearer than 1152 to the first sample: nothing.
        {left + 1152.0f * 2.1f, left + 1152.0f * 2.5f, 2, 2, 0},
        // The same cell far enough away.
        {left + 1152.0f * 2.9f, left + 1152.0f * 2.5f, 2, 2, uint16_t(0x8000 | (31 << 6) | 56)},
    };
    for (const auto& c : cases) {
        AvFootprintRegisterSample(c.x, c.y);
        EXPECT_EQ(cell(c.cx, c.cy), c.value) << c.x << "," << c.y;
    }
    AvFootprintRegisterSample(AV_FOOTPRINT_CHUNK + 1.0f, 0.0f);  // outside: nothing, no fault
    uint32_t marked = 0;
    for (uint32_t i = 0; i < size[0] * size[1]; ++i)
        marked += grid[i] ? 1 : 0;
    // Just the first and fourth samples left a mark; the one outside the map wrote to no cell.
    EXPECT_EQ(marked, 2u);
}

class AvDecalTest : public AvModelWorld {
public:
    void TearDown() override {
        // Decals go first, while the world that holds their overlays is still there.
        AvDecalShutdown();
        AvModelWorld::TearDown();
    }
    // A decal of the class over a fresh overlay, every step running, hidden until revealed.
    HMapOverlay Add(uint32_t decalClass) {
        HGrTexture texture = GrTextureCreateSolid(0xFFFFFFFFu);
        const uint32_t flags = MAP_OVERLAY_LAYER_ALT_TEXFLAGS;
        HMapOverlay overlay = MapOverlayCreate(10.0f, 1, &texture, &flags);
        HandleClose(texture);
        MapOverlayMove(overlay, {0.0f, 0.0f, 0, 0}, {0.0f, 1.0f});
        MapOverlayHide(overlay);
        AvDecalGetList().Append({decalClass, overlay, 0.0f, AV_DECAL_REVEAL | AV_DECAL_FADE_IN | AV_DECAL_FADE_OUT | AV_DECAL_GROWTH});
        return overlay;
    }
    // The alpha of the overlay drawn (-1: not drawn).
    static int32_t Drawn() {
        // Only the first model is read, so the result is meaningful with one visible overlay at a
        // time. Returning -1 keeps "not drawn" apart from an alpha of 0.
        MapModelList models(4);
        MapOverlayListRender(MapGet(), 0.0f, &models);
        return models.Count() ? int32_t(IGrModelFromHandle(models[0])->m_submodel[0].colour >> 24) : -1;
    }
};

// Each class runs its whole life before the next is added, so entry 0 of the list is the decal
// under test.
TEST_F(AvDecalTest, BothClassesFadeInAndOutAndExpireOnTheViewClock) {
    for (uint32_t k = 0; k < AV_DECAL_CLASSES; ++k) {
        const AvDecalClass& c = AvDecalGetClass(k);
        const float alpha = float(c.colour[3]);
        Add(k);
        // -1 marks a class without a fade-in, whose midpoint check is then skipped.
        const float fadeInMid = c.fadeInEnd > c.fadeInStart ? (c.fadeInStart + c.fadeInEnd) * 0.5f : -1.0f;
        const float fadeOutMid = (c.fadeOutStart + c.fadeOutEnd) * 0.5f;
        float age = 0.0f;
        // AvDecalUpdate takes elapsed time, so this turns an absolute age into the step since the
        // last call. Times must be passed in rising order.
        const auto advanceTo = [&](float t) {
            AvDecalUpdate(t - age);
            age = t;
        };
        EXPECT_EQ(Drawn(), -1) << k;  // hidden until revealed
        if (fadeInMid > 0.0f) {
            advanceTo(fadeInMid);
            EXPECT_NEAR(Drawn(), alpha * 0.5f, 1.0f) << k;
        }
        advanceTo(c.fadeOutStart - 1.0f);
        EXPECT_EQ(Drawn(), int32_t(alpha)) << k;
        // By now the reveal, fade-in and growth steps have finished and cleared their flags; only
        // the fade-out is pending.
        EXPECT_EQ(AvDecalGetList()[0].flags, AV_DECAL_FADE_OUT) << k;
        advanceTo(fadeOutMid);
        EXPECT_NEAR(Drawn(), alpha * 0.5f, 1.0f) << k;
        advanceTo(c.lifetime - 0.001f);
        EXPECT_EQ(AvDecalGetList().Count(), 1u) << k;
        advanceTo(c.lifetime + 0.001f);
        EXPECT_EQ(AvDecalGetList().Count(), 0u) << k;
        EXPECT_EQ(Drawn(), -1) << k;  // its overlay is gone
    }
}

// The starting ages are 0, 0 and 100. Removing entry 0 moves the last into its place, and the pass
// must visit that slot again: 100 would mean it was skipped, 180 that it was aged twice.
TEST_F(AvDecalTest, AnExpiredDecalIsReplacedByTheLastWhichAgesInTheSamePass) {
    Add(1);  // expires first
    Add(0);
    Add(0);
    AvDecalGetList()[2].age = 100.0f;
    AvDecalUpdate(40.0f);
    ASSERT_EQ(AvDecalGetList().Count(), 2u);
    EXPECT_EQ(AvDecalGetList()[0].age, 140.0f);  // the last, moved up and aged once
    EXPECT_EQ(AvDecalGetList()[1].age, 40.0f);
    // Class 2 is past the end of the class table, so the next update must stop with the fatal
    // check.
    AvDecalGetList().Append({2, nullptr, 0.0f, 0});
    EXPECT_FATAL(AvDecalUpdate(1.0f), "ptr->decalClass < arrsize(s_decalClass)");
    // Cuts the list back to the two valid decals, so the bad entry with its null overlay is gone
    // before TearDown.
    AvDecalGetList().SetCount(AvDecalGetList().Alloc(), 2);
}

class AvMapTest : public AvModelWorld {};

// The query callbacks are registered before AvMapInit, which takes the snapshot that the getters
// then answer from.
TEST_F(AvMapTest, TheSnapshotAnswersTheMapsKindWordsAndGround) {
    m_parts.trnQueryAltitude = SlopedAltitude;
    MapSetPartOps(&m_parts);
    AvCharQueries queries{};
    queries.mapMode = [] { return 1u; };
    queries.mapFlags = [] { return 0x1234u; };
    queries.mapClass = [] { return 7u; };
    AvSetCharQueries(&queries);
    AvMapInit();
    EXPECT_EQ(AvMapGetKind(), 1u);
    EXPECT_EQ(AvMapGetMissionFlags(), 0x1234u);
    EXPECT_EQ(AvMapGetMissionWord2(), 7u);
    const Coord3f ground = AvMapGroundPoint({40.0f, 8.0f}, 0);
    EXPECT_EQ(ground.x, 40.0f);
    EXPECT_EQ(ground.y, 8.0f);
    EXPECT_FLOAT_EQ(ground.z, Slope(40.0f, 8.0f));
    // The ground lookup starts from a height of 1, unlike the footprints, which pass their own z.
    EXPECT_EQ(s_reference, 1.0f);
    AvMapShutdown();
    // With no snapshot the kind reads as 2 rather than 0, while both mission words read as 0.
    EXPECT_EQ(AvMapGetKind(), 2u);
    EXPECT_EQ(AvMapGetMissionFlags(), 0u);
    EXPECT_EQ(AvMapGetMissionWord2(), 0u);
    // The query table is a local of this test, so it is unregistered before it goes out of scope.
    AvSetCharQueries(nullptr);
}

}  // namespace
}  // namespace AvFootprintTest_cpp
}  // namespace AvTest

// Routes and point location on path maps: a writer-made maze of about 200 trapezoids and
// a generated map of about 10,000. Ours (locate both ends, search, funnel) beside a plain
// A* over the same trapezoid graph written here, and Detour (findNearestPoly, findPath,
// findStraightPath) on a navigation mesh Recast builds from the same walkable area.
// Walks along a direction (2000 units, sliding along walls) beside Detour's
// moveAlongSurface on the same area, and the obstacle grid's moving-circle query beside a
// scan of every obstacle.
#include "BenchRatio.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/PathData.h"
#include "Engine/Map/Path/PathFind.h"
#include "Engine/Map/Path/PathObstacle.h"
#include "MapWriter/PathWriter.h"

#include <benchmark/benchmark.h>

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <cmath>
#include <queue>
#include <random>
#include <string>
#include <vector>

namespace {

// Routes, walks and obstacle rays all wrap their index with i % kQueries, so the queries and rays
// vectors must each hold exactly this many entries; a counter at 64 is back on entry 0.
constexpr uint32_t kQueries = 64;
// Capacity of each caller's position array and of Detour's straight-path arrays, which take three
// floats per position.
constexpr uint32_t kMaxPositions = 256;
constexpr uint32_t kGuid[4] = {1, 2, 3, 4};

// Both ends are trapezoid centres, so a search given the positions a and b and one given the ids
// ta and tb have the same route to solve.
struct Query {
    float a[2], b[2];
    uint32_t ta, tb;  // trapezoid ids of the ends
};

// One map with its queries and, where Recast managed it, the Detour mesh of the same ground. The
// trapezoid pointers reach into path's static data and navQuery works on mesh, so path and mesh
// must live as long as the World does.
struct World {
    CPath* path = nullptr;
    std::vector<const PathTrapezoid*> trapezoids;  // plane 0 by id
    std::vector<Query> queries;
    dtNavMesh* mesh = nullptr;
    dtNavMeshQuery* navQuery = nullptr;
    // Set when mesh stays null; the Detour benchmarks pass it to SkipWithError.
    std::string detourError;
};

// Top and bottom are horizontal, so each has a single y. The mean of the four x values is the
// middle of the slice at half height, which keeps the point inside however slanted the sides are:
// top 0 to 100 and bottom 100 to 200 give x = 100.
Coord2f Centre(const PathTrapezoid* t) {
    return {(t->xTopLeft + t->xTopRight + t->xBottomLeft + t->xBottomRight) / 4, (t->yTop + t->yBottom) / 2};
}

// Recast's y is up: a map point (x, y) is (x, 0, y).
dtNavMesh* BuildDetour(const World& w, float cell, std::string* error) {
    std::vector<float> verts;
    std::vector<int> tris;
    for (const PathTrapezoid* t : w.trapezoids) {
        // verts holds three floats per vertex, so this is the index of the first of the four
        // corners pushed next: 0 for the first trapezoid, 4 for the second.
        int base = int(verts.size() / 3);
        for (float v : {t->xBottomLeft, 0.0f, t->yBottom, t->xBottomRight, 0.0f, t->yBottom, t->xTopRight, 0.0f,
                        t->yTop, t->xTopLeft, 0.0f, t->yTop})
            verts.push_back(v);
        // Corners 0 to 3 run bottom left, bottom right, top right, top left. This winding makes
        // both triangles face up (+y) when yTop is greater than yBottom.
        for (int i : {0, 2, 1, 0, 3, 2})
            tris.push_back(base + i);
    }
    const int nverts = int(verts.size() / 3), ntris = int(tris.size() / 3);
    // Each triangle is marked walkable by hand rather than by its slope, so cfg.walkableSlopeAngle
    // has no effect on the result.
    std::vector<unsigned char> areas(size_t(ntris), RC_WALKABLE_AREA);
    rcConfig cfg{};
    cfg.cs = cell;
    cfg.ch = 1.0f;
    cfg.walkableSlopeAngle = 45.0f;
    // Counted in cells of cfg.ch. With ch at 1.0 the 2 and the climb of 1 equal the 2.0 and 1.0
    // units given to Detour below; change them together.
    cfg.walkableHeight = 2;
    cfg.walkableClimb = 1;
    // No erosion step runs either, so the mesh reaches the walls as the trapezoids do, to within
    // the cell size and the contour simplification.
    cfg.walkableRadius = 0;
    cfg.maxEdgeLen = 0;
    cfg.maxSimplificationError = 1.3f;
    cfg.minRegionArea = 0;
    // An area in grid cells: 400 cells at a cell size of 10 is 40,000 square units, such as a 200
    // x 200 patch.
    cfg.mergeRegionArea = 400;
    cfg.maxVertsPerPoly = 6;
    rcCalcBounds(verts.data(), nverts, cfg.bmin, cfg.bmax);
    // All vertices have y = 0, so the computed bounds have no height. Widening them to -1 .. 4
    // gives the heightfield a vertical range to hold the ground's spans.
    cfg.bmin[1] -= 1.0f;
    cfg.bmax[1] += 4.0f;
    rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
    rcContext ctx(false);
    rcHeightfield* hf = rcAllocHeightfield();
    rcCompactHeightfield* chf = rcAllocCompactHeightfield();
    rcContourSet* cset = rcAllocContourSet();
    rcPolyMesh* pmesh = rcAllocPolyMesh();
    dtNavMesh* mesh = nullptr;
    unsigned char* data = nullptr;
    int dataSize = 0;
    // Each step reads what the one before it filled in: regions need the distance field, contours
    // need the regions, the polygon mesh needs the contours. The && chain stops at the first
    // failure.
    bool built = rcCreateHeightfield(&ctx, *hf, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch) &&
                 rcRasterizeTriangles(&ctx, verts.data(), nverts, tris.data(), areas.data(), ntris, *hf, 1) &&
                 rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf, *chf) &&
                 rcBuildDistanceField(&ctx, *chf) &&
                 rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea) &&
                 rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset) &&
                 rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh);
    if (built) {
        // Detour's default filter accepts a polygon only if it shares a flag bit with the include
        // mask. With flags left at 0 every query would find nothing.
        for (int i = 0; i < pmesh->npolys; ++i)
            pmesh->flags[i] = 1;
        dtNavMeshCreateParams params{};
        params.verts = pmesh->verts;
        params.vertCount = pmesh->nverts;
        params.polys = pmesh->polys;
        params.polyAreas = pmesh->areas;
        params.polyFlags = pmesh->flags;
        params.polyCount = pmesh->npolys;
        params.nvp = pmesh->nvp;
        // The area is flat: Detour triangulates the polygons itself without a detail mesh.
        params.walkableHeight = 2.0f;
        params.walkableRadius = 0.0f;
        params.walkableClimb = 1.0f;
        rcVcopy(params.bmin, pmesh->bmin);
        rcVcopy(params.bmax, pmesh->bmax);
        params.cs = cfg.cs;
        params.ch = cfg.ch;
        // Lets findNearestPoly descend a bounding-volume tree instead of testing every polygon of
        // the single tile.
        params.buildBvTree = true;
        // Detour indexes vertices with 16 bits and refuses a mesh with too many, which is why the
        // error text carries the vertex count.
        built = dtCreateNavMeshData(&params, &data, &dataSize);
        if (!built)
            *error = "dtCreateNavMeshData failed (" + std::to_string(pmesh->nverts) + " vertices)";
    } else {
        *error = "the Recast build failed";
    }
    if (built) {
        mesh = dtAllocNavMesh();
        // DT_TILE_FREE_DATA hands the buffer to the mesh only when init succeeds. After a failure
        // it still belongs to this function and is freed here.
        if (dtStatusFailed(mesh->init(data, dataSize, DT_TILE_FREE_DATA))) {
            dtFree(data);
            dtFreeNavMesh(mesh);
            mesh = nullptr;
            *error = "dtNavMesh::init failed";
        }
    }
    // Reached on success and failure alike. The navigation data is a separate buffer by now, so
    // the mesh needs none of these.
    rcFreeHeightField(hf);
    rcFreeCompactHeightfield(chf);
    rcFreeContourSet(cset);
    rcFreePolyMesh(pmesh);
    return mesh;
}

// The order matters: the trapezoid list comes from the imported path, and both the queries and
// BuildDetour read that list. A failed Detour build leaves mesh and navQuery null, and the map
// still serves the other benchmarks.
World Make(uint32_t rows, uint32_t cols) {
    World w;
    const std::vector<uint8_t> chunk = PathWriterBloated(PathWriterMaze(rows, cols, 100.0f, 7));
    w.path = PathImport(kGuid, uint32_t(chunk.size()), chunk.data(), nullptr);
    BenchCheck(w.path != nullptr, "path import");
    const PathMap& plane = w.path->staticData->map[0];
    // Filled in index order, while PlainAStar looks entries up by a neighbour's id; this relies on
    // a trapezoid's id being its index in the plane.
    for (uint32_t i = 0; i < plane.trapezoidCount; ++i)
        w.trapezoids.push_back(&plane.trapezoids[i]);
    // A fixed seed repeats the same queries from run to run, so timings can be compared.
    std::mt19937 rng(5);
    // The range includes both ends, hence the - 1; the plane must hold at least one trapezoid.
    std::uniform_int_distribution<uint32_t> pick(0, plane.trapezoidCount - 1);
    for (uint32_t i = 0; i < kQueries; ++i) {
        uint32_t ta = pick(rng), tb = pick(rng);
        Coord2f a = Centre(w.trapezoids[ta]), b = Centre(w.trapezoids[tb]);
        w.queries.push_back({{a.x, a.y}, {b.x, b.y}, ta, tb});
    }
    w.mesh = BuildDetour(w, 10.0f, &w.detourError);
    if (w.mesh) {
        // 65535 is the largest search node pool Detour accepts.
        w.navQuery = dtAllocNavMeshQuery();
        BenchCheck(dtStatusSucceed(w.navQuery->init(w.mesh, 65535)), "dtNavMeshQuery::init");
    }
    return w;
}

// Built on the first call and then shared, so every contender on this map gets the same
// trapezoids, mesh and queries.
World& Maze() {
    static World w = Make(12, 20);
    return w;
}

World& Big() {
    static World w = Make(55, 200);
    return w;
}

// out must have room for kMaxPositions entries; the return value is how many of them are filled.
uint32_t Route(World& w, const Query& q, MapPosition* out) {
    uint32_t count = 0;
    PathFindRoute(w.path, {q.a[0], q.a[1], 0, 0}, {q.b[0], q.b[1], 0, 0}, 1e9f, kMaxPositions, &count, out);
    return count;
}

// A plain A* over the same graph: trapezoid centres, edges across shared edges.
struct PlainAStar {
    // Cheapest known cost from the start, by trapezoid id; INFINITY means not reached yet.
    std::vector<float> g;
    std::vector<uint8_t> closed;
    uint32_t expanded = 0;

    // Clears all state first, so one object can serve many searches and reuse its arrays' memory.
    bool Run(const World& w, uint32_t start, uint32_t goal) {
        const size_t n = w.trapezoids.size();
        g.assign(n, INFINITY);
        closed.assign(n, 0);
        expanded = 0;
        const Coord2f target = Centre(w.trapezoids[goal]);
        // The straight line to the goal's centre. Step costs are straight lines between centres,
        // so this never overestimates, and a trapezoid's cost is final once it is closed. That is
        // why closed ones are not reopened and the search may stop when the goal is popped.
        auto h = [&](uint32_t i) {
            Coord2f c = Centre(w.trapezoids[i]);
            return std::hypot(c.x - target.x, c.y - target.y);
        };
        using Entry = std::pair<float, uint32_t>;
        // std::greater puts the smallest estimate on top; equal estimates are ordered by id.
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
        g[start] = 0;
        open.push({h(start), start});
        while (!open.empty()) {
            uint32_t i = open.top().second;
            open.pop();
            // The queue cannot lower an entry, so an improved trapezoid is pushed again. Pushed at
            // 50 and later at 40, it is closed by the 40, and the 50 is dropped here without
            // counting as expanded.
            if (closed[i])
                continue;
            closed[i] = 1;
            ++expanded;
            if (i == goal)
                return true;
            const PathTrapezoid* t = w.trapezoids[i];
            Coord2f c = Centre(t);
            // At most two neighbours above and two below; unused links are null.
            for (const PathTrapezoid* n2 : {t->above[0], t->above[1], t->below[0], t->below[1]}) {
                if (!n2 || closed[n2->id])
                    continue;
                Coord2f d = Centre(n2);
                float cost = g[i] + std::hypot(d.x - c.x, d.y - c.y);
                if (cost < g[n2->id]) {
                    g[n2->id] = cost;
                    open.push({cost + h(n2->id), n2->id});
                }
            }
        }
        return false;
    }
};

// Map y goes into Detour's z. A true result means a corridor and its corners were found; findPath
// may return a partial corridor that ends short of the goal.
bool DetourRoute(World& w, const Query& q, int* straightCount) {
    dtQueryFilter filter;
    // Half sizes of the search box, so it reaches 20 units to each side, two cells of the mesh's
    // grid.
    const float extents[3] = {20.0f, 10.0f, 20.0f};
    const float a[3] = {q.a[0], 0.0f, q.a[1]}, b[3] = {q.b[0], 0.0f, q.b[1]};
    dtPolyRef ra = 0, rb = 0;
    float na[3], nb[3];
    w.navQuery->findNearestPoly(a, extents, &filter, &ra, na);
    w.navQuery->findNearestPoly(b, extents, &filter, &rb, nb);
    if (!ra || !rb)
        return false;
    // Static buffers are overwritten by each call, so calls must not overlap.
    static dtPolyRef polys[4096];
    int npolys = 0;
    w.navQuery->findPath(ra, rb, na, nb, &filter, polys, &npolys, 4096);
    if (!npolys)
        return false;
    static float straight[kMaxPositions * 3];
    static unsigned char flags[kMaxPositions];
    static dtPolyRef refs[kMaxPositions];
    w.navQuery->findStraightPath(na, nb, polys, npolys, straight, flags, refs, straightCount, int(kMaxPositions));
    return *straightCount > 0;
}

// Runs once per World, told apart by address, and is called before the timed loops so its cost
// stays out of the figures.
void Check(World& w) {
    static std::vector<World*> checked;
    for (World* c : checked)
        if (c == &w)
            return;
    checked.push_back(&w);
    MapPosition out[kMaxPositions];
    PlainAStar plain;
    for (const Query& q : w.queries) {
        uint32_t count = Route(w, q, out);
        // An exact comparison: a route that ends merely near the goal, or is cut off before it,
        // fails.
        BenchCheck(count > 0 && out[count - 1].x == q.b[0] && out[count - 1].y == q.b[1], "route reaches the goal");
        BenchCheck(plain.Run(w, q.ta, q.tb), "plain A* finds the goal");
        int straight = 0;
        if (w.mesh)
            BenchCheck(DetourRoute(w, q, &straight), "Detour route");
    }
}

void RouteOurs(benchmark::State& state, World& w) {
    Check(w);
    MapPosition out[kMaxPositions];
    size_t i = 0;
    double nodes = 0, positions = 0;
    for (auto _ : state) {
        positions += Route(w, w.queries[i++ % kQueries], out);
        nodes += w.path->lastSearchNodes;
    }
    // The sums cover all iterations, so dividing gives the mean per route.
    state.counters["nodes"] = benchmark::Counter(nodes / double(state.iterations()));
    state.counters["positions"] = benchmark::Counter(positions / double(state.iterations()));
}

void RoutePlain(benchmark::State& state, World& w) {
    Check(w);
    PlainAStar plain;
    size_t i = 0;
    double nodes = 0;
    for (auto _ : state) {
        const Query& q = w.queries[i++ % kQueries];
        benchmark::DoNotOptimize(plain.Run(w, q.ta, q.tb));
        nodes += plain.expanded;
    }
    state.counters["nodes"] = benchmark::Counter(nodes / double(state.iterations()));
}

void RouteDetour(benchmark::State& state, World& w) {
    // This test must come before Check and the loop: without a mesh there is no navQuery to call.
    if (!w.mesh) {
        state.SkipWithError(w.detourError.c_str());
        return;
    }
    Check(w);
    size_t i = 0;
    double positions = 0;
    for (auto _ : state) {
        // Reset for each route because DetourRoute leaves it untouched when it returns early.
        int count = 0;
        DetourRoute(w, w.queries[i++ % kQueries], &count);
        positions += count;
    }
    state.counters["positions"] = benchmark::Counter(positions / double(state.iterations()));
}

void LocateOurs(benchmark::State& state, World& w) {
    Check(w);
    size_t i = 0;
    for (auto _ : state) {
        const Query& q = w.queries[i++ % kQueries];
        // LocateDetour applies the same offset from the centre, so both look up the same point.
        benchmark::DoNotOptimize(PathFindTrapezoid(w.path, {q.a[0] + 3.0f, q.a[1] - 2.0f, 0, nullptr}));
    }
}

void LocateDetour(benchmark::State& state, World& w) {
    if (!w.mesh) {
        state.SkipWithError(w.detourError.c_str());
        return;
    }
    Check(w);
    dtQueryFilter filter;
    const float extents[3] = {20.0f, 10.0f, 20.0f};
    size_t i = 0;
    for (auto _ : state) {
        const Query& q = w.queries[i++ % kQueries];
        const float p[3] = {q.a[0] + 3.0f, 0.0f, q.a[1] - 2.0f};
        dtPolyRef ref = 0;
        float nearest[3];
        w.navQuery->findNearestPoly(p, extents, &filter, &ref, nearest);
        benchmark::DoNotOptimize(ref);
    }
}

// ---- walks along a direction ----

constexpr float kWalk = 2000.0f;

Coord2f Direction(uint32_t i) {
    const float angle = float(i) * 2.39996323f;  // golden angle: directions spread evenly
    // Unit length, so the walk's length comes from kWalk alone. i = 0 gives (1, 0), i = 1 about
    // (-0.74, 0.68).
    return {std::cos(angle), std::sin(angle)};
}

// The start repeats every 64 walks but the direction uses the unwrapped i, so walk 64 leaves from
// query 0 on a new heading. WalkDetour pairs them the same way.
uint32_t WalkOurs(World& w, uint32_t i, MapPosition* out) {
    const Query& q = w.queries[i % kQueries];
    uint32_t count = 0;
    PathFindDir(w.path, {q.a[0], q.a[1], 0, 0}, Direction(i), kWalk, 0, kMaxPositions, &count, out);
    return count;
}

bool WalkDetour(World& w, uint32_t i, float end[3]) {
    const Query& q = w.queries[i % kQueries];
    dtQueryFilter filter;
    const float extents[3] = {20.0f, 10.0f, 20.0f};
    const float a[3] = {q.a[0], 0.0f, q.a[1]};
    dtPolyRef ref = 0;
    float nearest[3];
    w.navQuery->findNearestPoly(a, extents, &filter, &ref, nearest);
    if (!ref)
        return false;
    const Coord2f d = Direction(i);
    // Measured from the snapped start, not from the query point. moveAlongSurface stops at or
    // slides along walls, so end can be well short of this target.
    const float target[3] = {nearest[0] + d.x * kWalk, 0.0f, nearest[2] + d.y * kWalk};
    static dtPolyRef visited[256];
    int visitedCount = 0;
    return dtStatusSucceed(
        w.navQuery->moveAlongSurface(ref, nearest, target, &filter, end, visited, &visitedCount, 256));
}

// Unlike Check, a single flag covers all maps: only the first World passed in is verified.
void CheckWalks(World& w) {
    static bool checked = false;
    if (checked)
        return;
    checked = true;
    MapPosition out[kMaxPositions];
    for (uint32_t i = 0; i < kQueries; ++i) {
        const uint32_t count = WalkOurs(w, i, out);
        BenchCheck(count > 0, "walk writes positions");
        for (uint32_t k = 0; k < count; ++k)
            BenchCheck(PathIsPointOnMap(w.path, out[k]), "walk stays on the map");
        float end[3];
        if (w.mesh)
            BenchCheck(WalkDetour(w, i, end), "Detour moveAlongSurface");
    }
}

void WalkOursBench(benchmark::State& state, World& w) {
    CheckWalks(w);
    MapPosition out[kMaxPositions];
    uint32_t i = 0;
    double positions = 0;
    for (auto _ : state)
        positions += WalkOurs(w, i++, out);
    state.counters["positions"] = benchmark::Counter(positions / double(state.iterations()));
}

void WalkDetourBench(benchmark::State& state, World& w) {
    if (!w.mesh) {
        state.SkipWithError(w.detourError.c_str());
        return;
    }
    CheckWalks(w);
    uint32_t i = 0;
    float end[3];
    for (auto _ : state)
        benchmark::DoNotOptimize(WalkDetour(w, i++, end));
}

// ---- obstacles ----

struct Obstacles {
    // Matches the range from which circle centres and ray starts are drawn.
    float rect[4] = {0, 0, 32768, 32768};
    std::vector<PathObstacle> circles;
    PathObstacleGrid grid;
    std::vector<std::pair<Coord2f, Coord2f>> rays;  // start, direction
};

// Circles and rays come from one generator in sequence, so changing the number of circles also
// changes every ray.
Obstacles& Forest() {
    static Obstacles o = [] {
        Obstacles f;
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> at(0.0f, 32768.0f), radius(5.0f, 60.0f), unit(-1.0f, 1.0f);
        for (uint32_t i = 0; i < 4000; ++i)
            f.circles.push_back({at(rng), at(rng), radius(rng)});
        BenchCheck(PathBuildObstacleGrid(f.rect, uint32_t(f.circles.size()), f.circles.data(), &f.grid),
                   "obstacle grid build");
        for (uint32_t i = 0; i < kQueries; ++i) {
            // Not normalized: each component ends up within 300 units, and contact times are
            // fractions of this displacement, not distances.
            Coord2f d = {unit(rng), unit(rng)};
            f.rays.push_back({{at(rng), at(rng)}, {d.x * 300.0f, d.y * 300.0f}});
        }
        return f;
    }();
    return o;
}

// The earliest contact over every circle, by the same rules.
float Scan(const Obstacles& o, Coord2f s, Coord2f d, float radius) {
    float best = INFINITY;
    // With the two radii added, the moving circle becomes a point against a larger circle. Contact
    // solves a*t^2 + 2*g*t + (d2 - r*r) = 0, where g is half the usual middle coefficient.
    const float a = d.x * d.x + d.y * d.y;
    for (const PathObstacle& c : o.circles) {
        const float dx = s.x - c.x, dy = s.y - c.y;
        const float g = dx * d.x + dy * d.y;
        // Moving away or sideways is no contact, even when already overlapping, so this must
        // precede the overlap test. A zero direction gives g = 0 for every circle and leaves here,
        // before the division by a.
        if (g >= 0.0f)
            continue;
        const float r = c.radius + radius, d2 = dx * dx + dy * dy;
        if (d2 < r * r)
            return 0.0f;
        const float disc = g * g - a * (d2 - r * r);
        // The path misses the circle or only grazes it.
        if (disc <= 0.0f)
            continue;
        // The smaller root is the first touch. From (0, 0) along (300, 0), a 30-unit circle at
        // (200, 0) and a mover of 20 give g = -60000, a = 90000, a root of 15000 and t = 0.5: x =
        // 150, 50 short of the centre.
        const float t = (-g - std::sqrt(disc)) / a;
        if (t >= 0.0f && t < best)
            best = t;
    }
    return best;
}

// The 20-unit radius must match the one given to Scan for the two results to be comparable. The
// centre and radius of the obstacle hit are discarded.
float Grid(const Obstacles& o, uint32_t i) {
    Coord2f centre;
    float radius;
    const auto& ray = o.rays[i % kQueries];
    return PathQueryObstacleGrid(o.grid, o.rect, ray.first, ray.second, 20.0f, o.rect, &centre, &radius);
}

void CheckObstacles(const Obstacles& o) {
    static bool checked = false;
    if (checked)
        return;
    checked = true;
    uint32_t hits = 0;
    for (uint32_t i = 0; i < kQueries; ++i) {
        const float grid = Grid(o, i), scan = Scan(o, o.rays[i].first, o.rays[i].second, 20.0f);
        // Both must agree on whether there is a hit. The tolerance is one-sided: the grid may
        // report a later contact than the scan, but not an earlier one by more than 0.001. Two
        // misses pass, as INFINITY >= INFINITY.
        BenchCheck((grid == INFINITY) == (scan == INFINITY) && grid >= scan - 1e-3f, "grid query beside the scan");
        hits += grid != INFINITY;
    }
    // At least 33 of the 64 rays must hit, so the timings are not mostly those of misses.
    BenchCheck(hits > kQueries / 2, "most rays meet an obstacle");
}

void ObstacleOurs(benchmark::State& state) {
    Obstacles& o = Forest();
    CheckObstacles(o);
    uint32_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(Grid(o, i++));
}

void ObstacleScan(benchmark::State& state) {
    Obstacles& o = Forest();
    CheckObstacles(o);
    uint32_t i = 0;
    for (auto _ : state) {
        const auto& ray = o.rays[i++ % kQueries];
        benchmark::DoNotOptimize(Scan(o, ray.first, ray.second, 20.0f));
    }
}

// The flag exists only so that its initializer runs at program start and records the notes.
const bool kNotes = [] {
    BenchNote("PathDirMaze", "ours: locate, walk 2000 units sliding along walls; detour: findNearestPoly, "
                             "moveAlongSurface (256 visited polygons)");
    BenchNote("PathObstacle", "4000 circles over 32768 x 32768 units, rays of a 20-unit circle; scan: every circle");
    for (const char* map : {"Maze", "Big"}) {
        // Gives PathRouteMaze and PathRouteBig, the part before the slash in the names registered
        // below; rename both together.
        std::string name = std::string("PathRoute") + map;
        BenchNotSameWork(name + "/astar", "searches between given trapezoids over centres: no location, no funnel");
        BenchNote(name, "ours: locate both ends, search, funnel; detour: findNearestPoly x2, findPath, findStraightPath");
    }
    return true;
}();

// The part before the slash groups the contenders for one task and the part after it tells them
// apart.
BENCH_CASE_CAPTURE(RouteOurs, maze, Maze())->Name("PathRouteMaze/ours");
BENCH_CASE_CAPTURE(RoutePlain, maze, Maze())->Name("PathRouteMaze/astar");
BENCH_CASE_CAPTURE(RouteDetour, maze, Maze())->Name("PathRouteMaze/detour");
BENCH_CASE_CAPTURE(RouteOurs, big, Big())->Name("PathRouteBig/ours");
BENCH_CASE_CAPTURE(RoutePlain, big, Big())->Name("PathRouteBig/astar");
BENCH_CASE_CAPTURE(RouteDetour, big, Big())->Name("PathRouteBig/detour");
BENCH_CASE_CAPTURE(LocateOurs, big, Big())->Name("PathLocateBig/ours");
BENCH_CASE_CAPTURE(LocateDetour, big, Big())->Name("PathLocateBig/detour");
BENCH_CASE_CAPTURE(WalkOursBench, maze, Maze())->Name("PathDirMaze/ours");
BENCH_CASE_CAPTURE(WalkDetourBench, maze, Maze())->Name("PathDirMaze/detour");
BENCH_CASE(ObstacleOurs)->Name("PathObstacle/ours");
BENCH_CASE(ObstacleScan)->Name("PathObstacle/scan");

}  // namespace

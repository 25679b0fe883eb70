// The build input of a path chunk: what the terrain, the collision shapes and the props
// give each plane, and the loop that builds the planes in order.
#include <cmath>

#include "Base/Rtl/Log.h"
#include "Engine/Map/Collision/CollApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Path/PathBuild.h"
#include "Engine/Map/Path/PathFlood.h"
#include "Engine/Map/Props/PrApi.h"
#include "Engine/Map/Services/MsChunk.h"
#include "Engine/Map/Services/MsProgress.h"
#include "Engine/Map/Terrain/TrnMap.h"

namespace {

// Keeps SeedCoordinate inside int16_t: a start that passes rounds to at most 131071, and 131071 /
// 4 gives 32767, the top of the range.
constexpr float kStartLimit = 131071.0f;

enum : uint32_t {
    VERTEX_SEED = 0x1,
    VERTEX_LAST = 0x2,
    VERTEX_PORTAL = 0x4,
    VERTEX_SIDE_A = 0x8,
    VERTEX_SIDE_B = 0x10,
};

// A start point on the 4-unit seed grid: rounded (halves away from zero), quartered toward
// zero, times 4.
double SeedCoordinate(float v) {
    // For 7.0 this gives 7 / 4 = 1 and so 4.0; for -6.5 it gives -7 / 4 = -1 and so -4.0.
    const int32_t rounded = int32_t(std::round(v));
    return double(int16_t(rounded / 4)) * 4.0;
}

}  // namespace

// Opens a task only under one that is already open. PathProgressEnd wants more than one open task,
// so the outermost one is left to its owner.
void PathProgressBegin(MsProgress* progress, float cost) {
    if (progress && progress->tasks.Count())
        MsProgressBeginTask(progress, cost);
}

void PathProgressEnd(MsProgress* progress) {
    if (progress && progress->tasks.Count() > 1)
        MsProgressEndTask(progress);
}

// Stores the edge from its upper to its lower end, whichever way the outline ran: (0, 0) to (0,
// 10) becomes start (0, 10) with vector (0, -10). Plane and portal data come from a alone.
void PathAddSegment(const PrPathVertex& a, const PrPathVertex& b, uint32_t firstPortal, TArray<PathSegment>* segments,
                    TArray<PathPortalInput>* portals) {
    // At equal height the end with the greater x counts as upper, the same order as the vertex
    // test of PathYNode.
    const bool bUpper = b.y > a.y || (b.y == a.y && b.x >= a.x);
    const PrPathVertex& u = bUpper ? b : a;
    const PrPathVertex& l = bUpper ? a : b;
    PathSegment s{};
    s.startX = u.x, s.startY = u.y;
    s.endX = l.x, s.endY = l.y;
    s.vectorX = s.endX - s.startX, s.vectorY = s.endY - s.startY;
    // Leaves before the portal is appended, so a dropped edge uses up no portal number.
    if (s.vectorX == 0.0 && s.vectorY == 0.0) {
        LogMsgAnsi(LOG_TYPE_DEBUG, "Degenerate pathing segment at (%g, %g)", s.startX, s.startY);
        return;
    }
    s.map = uint16_t(a.plane);
    s.portal = PATH_NO_PORTAL;
    if (a.flags & VERTEX_PORTAL) {
        // Portal numbers count from the plane's first portal: with firstPortal 5 and 7 portals in
        // the list, this one becomes 2.
        s.portal = uint16_t(portals->Count() - firstPortal);
        uint8_t sides = 0;
        // The side bits are relative to the direction a to b. Side A alone gives 2 when the edge
        // is turned round and 1 when it is not; both sides give 3 either way.
        if (a.flags & VERTEX_SIDE_A)
            sides |= bUpper ? 2 : 1;
        if (a.flags & VERTEX_SIDE_B)
            sides |= bUpper ? 1 : 2;
        portals->Append({uint16_t(a.plane), a.portalPlane, a.portal, sides});
    }
    segments->Append(s);
}

// Joins each point that is neither a seed nor the last of its outline to the point after it. The
// points of one plane must be adjacent, because the portal base moves at each change of plane.
void PathAddPropPoints(uint32_t count, const PrPathVertex* vertices, TArray<PathSegment>* segments,
                       TArray<PathPortalInput>* portals, TArray<PathSeedPoint>* seeds) {
    uint32_t firstPortal = portals->Count();
    for (uint32_t i = 0; i < count; ++i) {
        const PrPathVertex& v = vertices[i];
        if (i == 0 || v.plane != vertices[i - 1].plane)
            firstPortal = portals->Count();
        if (v.flags & VERTEX_SEED)
            seeds->Append({v.x, v.y, int16_t(v.plane)});
        else if (!(v.flags & VERTEX_LAST) && i + 1 < count)
            PathAddSegment(v, vertices[i + 1], firstPortal, segments, portals);
    }
}

bool PathGatherBuildInput(uint32_t terrainClass, const float mapRect[4], uint32_t flags, uint32_t startCount,
                          const Coord2f* starts, CTerrain* terrain, CProps* props, MapCollision* collision,
                          MsProgress*, TArray<PathSegment>* segments, TArray<PathPortalInput>* portals,
                          TArray<PathSeedPoint>* seeds, TArray<uint16_t>* planeTable) {
    // The negated comparison also refuses NaN, for which < is false.
    for (uint32_t i = 0; i < startCount; ++i)
        if (!(std::fabs(starts[i].x) < kStartLimit) || !(std::fabs(starts[i].y) < kStartLimit)) {
            LogMsgAnsi(LOG_TYPE_ERROR, "Path: start point (%g, %g) lies outside +-131071", double(starts[i].x),
                       double(starts[i].y));
            return false;
        }
    Coord2u dims{};
    TArray<float> heights{1024};
    TrnCopyHeights(terrain, &dims, &heights);
    TArray<PrPathVertex> vertices{10};
    TArray<Coord2f> obstaclePoints{32};
    if (collision) {
        TArray<PathVertex> shapes{10};
        CollGetPathEdges(collision, &shapes, &obstaclePoints);
        for (const PathVertex& v : shapes)
            vertices.Append({v.x, v.y, 0.0f, 0, v.flags, uint16_t(v.id & 0xFFFF), 0});
    }
    // A blocking flag on the very last collision point has no next point to pair with.
    if (obstaclePoints.Count() % 2)
        obstaclePoints.SetCount(obstaclePoints.Alloc(), obstaclePoints.Count() - 1);
    // Props append to the same pair list, so the odd point had to go first: after 5 collision
    // points, the first prop point would pair with the fifth and shift the pairs behind it.
    if (props)
        PrGetPathPoints(props, &vertices, &obstaclePoints);
    const uint32_t before = segments->Count();
    PathFloodTerrain(terrainClass, dims, heights.Ptr(), {mapRect[0], mapRect[3]}, (flags & 1) != 0, startCount,
                     starts, obstaclePoints.Count(), obstaclePoints.Ptr(), segments);
    if (segments->Count() == before) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Path: the ground yields no pathing segment");
        return false;
    }
    // Start points are seeds of plane 0 and go in ahead of the prop seeds, since PathBuildMaps
    // takes seeds in rising plane order.
    for (uint32_t i = 0; i < startCount; ++i)
        seeds->Append({SeedCoordinate(starts[i].x), SeedCoordinate(starts[i].y), 0});
    PathAddPropPoints(vertices.Count(), vertices.Ptr(), segments, portals, seeds);
    uint32_t count = 0;
    const uint16_t* table = props ? PrGetPathSegmentCount(props, &count) : nullptr;
    if (table)
        planeTable->AppendRun(table, count);
    return true;
}

// Cuts the three input lists into runs, one per plane, with cursors that only move forward, so
// each list must be sorted by plane. The built planes follow a four-byte count that is filled in
// after the loop.
bool PathBuildMaps(uint32_t stage, uint32_t planeTableCount, const TArray<PathSegment>& segments,
                   const TArray<PathPortalInput>& portals, const TArray<PathSeedPoint>& seeds, MsProgress* progress,
                   TArray<uint8_t>* stream) {
    const uint32_t countAt = stream->Count();
    for (int i = 0; i < 4; ++i)
        stream->Append(0);
    PathExtentTable* extents = PathBuildBegin();
    uint32_t built = 0;
    uint32_t s = 0, p = 0, d = 0;
    bool ok = true;
    for (uint32_t plane = 0; ok; ++plane) {
        const uint32_t s0 = s, p0 = p, d0 = d;
        while (s < segments.Count() && segments[s].map == plane)
            ++s;
        while (p < portals.Count() && portals[p].map == plane)
            ++p;
        while (d < seeds.Count() && seeds[d].map == int32_t(plane))
            ++d;
        PathProgressBegin(progress, plane == 0 ? 1.0f : 0.0f);
        ok = PathBuildMap(stage, plane, s - s0, segments.Ptr() + s0, p - p0, portals.Ptr() + p0, d - d0,
                          seeds.Ptr() + d0, progress, extents, stream);
        PathProgressEnd(progress);
        if (!ok) {
            LogMsgAnsi(LOG_TYPE_ERROR, "Failed to build path map for map index %d", int(plane));
            break;
        }
        ++built;
        if (s == segments.Count())
            break;
        // Segments for planes 0, 1 and 3 stop here after plane 1, because the next segment names 3
        // and not 2.
        if (segments[s].map != plane + 1) {
            // The planes of the input must follow one another without a gap.
            LogMsgAnsi(LOG_TYPE_ERROR, "Path: segments of plane %u follow plane %u", uint32_t(segments[s].map), plane);
            ok = false;
        }
    }
    MapPutU32(stream->Ptr() + countAt, built);
    // Fewer planes than table entries is an error, and ReadPlaneTable refuses such data too. More
    // planes than entries pass.
    if (ok && built < planeTableCount) {
        LogMsgAnsi(LOG_TYPE_ERROR,
                   "This map has %u pathable props but only %u pathing maps were built. This can happen when there "
                   "are props that have nothing but degenerate pathing segments. Check for props that have been "
                   "placed in ways that would invalidate their pathing.  For example a horizontal walkable plane "
                   "that has been rotated making it vertical would cause this error.Check the program's log for the "
                   "locations of the degenerate pathing data.",
                   planeTableCount, built);
        ok = false;
    }
    // The loop leaves by break and not by return, so this call also follows a failed build.
    PathBuildEnd(extents);
    return ok;
}

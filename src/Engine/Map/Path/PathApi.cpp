/*
 * Serves a map's path data to the rest of the engine and builds the debug drawing of its walls.
 * Calls on positions convert between MapPosition and the internal PathPosition, then hand the work
 * to the locate, search, walk or obstacle routines. Route search and directional walk share
 * path->routeScratch, so they must not run at the same time on one path. Planes are indices into
 * staticData->map, with 0 as the ground, while mapFlags holds the switchable state of each plane.
 */
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/PathFlood.h"

#include <cstring>
#include <limits>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapCore.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Path/PathData.h"
#include "Engine/Map/Path/PathDir.h"
#include "Engine/Map/Path/PathFind.h"

namespace {

constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr float kTileSize = 96.0f;
constexpr float kAltitudeReference = 10.0f;
constexpr float kWallHalfHeight = 100.0f;
// A line adds 6 indices and 4 vertices, and a batch closes once it passes this figure. At 10,001
// lines that is 60,006 indices and 40,004 vertices, so vertex numbers still fit in 16 bits.
constexpr size_t kBatchIndices = 60000;
constexpr uint32_t kCylinderSegments = 16;

struct WallLine {
    Coord2f p, q;
};

void AddLine(TArray<WallLine>* lines, float px, float py, float qx, float qy) {
    lines->Append({{px, py}, {qx, qy}});
}

// A piece of the line y where a top edge and its neighbours' bottom edges do not meet.
void AddPiece(TArray<WallLine>* lines, float y, float a, float b) {
    // The ends may come in either order; equal ones mean the edges meet exactly and leave no gap.
    if (a != b)
        AddLine(lines, a, y, b, y);
}

// The walls of a plane as lines: sides without a portal, edges without a neighbour, and the
// stretches of a top edge its neighbours above leave open.
void CollectWallLines(const PathMap& plane, TArray<WallLine>* lines) {
    for (uint32_t i = 0; i < plane.trapezoidCount; ++i) {
        const PathTrapezoid& t = plane.trapezoids[i];
        const bool leftPortal = t.portalLeft != PATH_NO_PORTAL, rightPortal = t.portalRight != PATH_NO_PORTAL;
        // The comparison drops a side that has shrunk to a point.
        if (!leftPortal && (t.xTopLeft != t.xBottomLeft || t.yTop != t.yBottom))
            AddLine(lines, t.xTopLeft, t.yTop, t.xBottomLeft, t.yBottom);
        if (!rightPortal && (t.xTopRight != t.xBottomRight || t.yTop != t.yBottom))
            AddLine(lines, t.xTopRight, t.yTop, t.xBottomRight, t.yBottom);
        // A trapezoid can taper to a point at its top or bottom, so an edge needs length before it
        // can be a wall itself.
        const bool topLength = t.xTopRight != t.xTopLeft, bottomLength = t.xBottomRight != t.xBottomLeft;
        if (!t.above[0]) {
            if (topLength)
                AddLine(lines, t.xTopLeft, t.yTop, t.xTopRight, t.yTop);
            else if (leftPortal && rightPortal)
                AddLine(lines, t.xBottomLeft, t.yBottom, t.xBottomRight, t.yBottom);
        }
        if (!t.below[0]) {
            if (bottomLength)
                AddLine(lines, t.xBottomLeft, t.yBottom, t.xBottomRight, t.yBottom);
            else if (leftPortal && rightPortal)
                AddLine(lines, t.xTopLeft, t.yTop, t.xTopRight, t.yTop);
        }
        // Gaps along shared edges are worked out from the lower trapezoid, through its above
        // links; nothing is compared again from the upper one.
        const PathTrapezoid* a0 = t.above[0];
        const PathTrapezoid* a1 = t.above[1];
        if (a0 && !a1) {
            // Nothing else lies below a0, so the walls are the differences at both ends. With t's
            // top from 0 to 10 and a0's bottom from 2 to 10, the left piece runs from 0 to 2 and
            // the right one vanishes.
            if (!a0->below[1]) {
                AddPiece(lines, t.yTop, t.xTopLeft, a0->xBottomLeft);
                AddPiece(lines, t.yTop, t.xTopRight, a0->xBottomRight);
            } else if (a0->below[0] == &t) {
                // Here t is the left of two trapezoids below a0, so its right piece spans the gap
                // to the right sibling's top edge.
                AddPiece(lines, t.yTop, t.xTopLeft, a0->xBottomLeft);
                AddPiece(lines, t.yTop, t.xTopRight, a0->below[1]->xTopLeft);
            } else if (a0->below[1] == &t) {
                // As the right sibling, t adds its outer end only; the gap between the two belongs
                // to the left one.
                AddPiece(lines, t.yTop, t.xTopRight, a0->xBottomRight);
            }
        } else if (a0 && a1) {
            // With two neighbours above, the space between their bottom edges is open as well. If
            // a1 has a second trapezoid below it, the right piece stops at that sibling instead of
            // at a1's own corner.
            AddPiece(lines, t.yTop, t.xTopLeft, a0->xBottomLeft);
            AddPiece(lines, t.yTop, a0->xBottomRight, a1->xBottomLeft);
            AddPiece(lines, t.yTop, t.xTopRight, a1->below[1] ? a1->below[1]->xTopLeft : a1->xBottomRight);
        }
    }
}

PathPosition ToPath(const MapPosition& position) {
    return {position.x, position.y, position.plane, nullptr};
}

}  // namespace

CPath* PathCreate(const uint32_t words[4], uint32_t startCount, const Coord2f* starts) {
    ASSERTMSG(starts || !startCount, "startPoints");
    CPath* path = PathNewState(words);
    path->staticData->startPoints.Assign(starts, startCount);
    return path;
}

void PathDestroy(CPath* path) {
    PathFreeState(path);
}

void PathGetProp(CPath* path, uint32_t plane, uint32_t* prop, uint32_t* layer) {
    ASSERTMSG(prop && layer, "propIndex && propLayer");
    const PathStaticData* data = path->staticData;
    // An unknown plane is logged and answered with kNone, so callers must test the results before
    // using them as indices.
    if (plane >= data->map.Count()) {
        LogMsgAnsi(LOG_TYPE_PERF, "PathGetProp: Map=%d (guid=%08x-%08x-%08x-%08x)", int(plane), data->guid[0],
                   data->guid[1], data->guid[2], data->guid[3]);
        LogMsgAnsi(LOG_TYPE_PERF, "PathGetProp: mission=%d map=%d", MapIsCreated() ? int(MapGetId()) : 0,
                   int(plane));
        *prop = kNone;
        *layer = kNone;
        return;
    }
    *prop = uint32_t(data->map[plane].propIndex);
    *layer = uint32_t(data->map[plane].propLayer);
}

uint32_t PathGetPropMap(CPath* path, uint32_t prop, uint32_t layer) {
    // The key is not masked: a layer from 65536 on names another prop's key, as stored.
    const auto& hash = path->staticData->propLayerHash;
    // Prop 2 with layer 3 looks up key 131075. A miss returns 0, which is also the ground's plane
    // number.
    auto found = hash.find(prop * 65536 + layer);
    return found == hash.end() ? 0 : found->second;
}

void PathDisablePlane(CPath* path, uint32_t plane) {
    // Changes one bit and keeps the plane's other flags. The plane must exist, since it is not
    // checked here as it is in PathGetProp.
    path->mapFlags[plane] |= PATH_PLANE_OFF;
}

void PathEnablePlane(CPath* path, uint32_t plane) {
    path->mapFlags[plane] &= ~PATH_PLANE_OFF;
}

bool PathIsDataInSync(CPath* path) {
    return !path->staticData->outOfSync;
}

void PathFindRoute(CPath* path, const MapPosition& from, const MapPosition& to, float maxDistance, uint32_t maxCount,
                   uint32_t* count, MapPosition* positions) {
    ASSERTMSG(count, "pathCount");
    ASSERTMSG(positions, "pathArray");
    TArray<PathPosition>& scratch = path->routeScratch;
    // The first argument is the capacity. Taking the larger value keeps the buffer from shrinking:
    // asking for 50 positions after 200 leaves room for 200.
    scratch.SetCount(maxCount > scratch.Alloc() ? maxCount : scratch.Alloc(), maxCount);
    PathSearch(path, ToPath(from), ToPath(to), maxDistance, maxCount, count, scratch.Ptr());
    // The caller's array needs room for maxCount positions, as the number found is known only
    // after the search.
    for (uint32_t i = 0; i < *count; ++i)
        positions[i] = {scratch[i].x, scratch[i].y, scratch[i].plane, 0};
}

bool PathIsPointOnMap(CPath* path, const MapPosition& point) {
    PathPosition located;
    return PathLocate(path, ToPath(point), &located) != nullptr;
}

bool PathIsPointClear(CPath* path, const float rect[4], const MapPosition& point) {
    PathPosition located;
    // PathLocate can answer with a nearby position for a point just off the map. Exact equality
    // therefore separates a point lying on the map from one that was moved onto it.
    if (!PathLocate(path, ToPath(point), &located) || located.x != point.x || located.y != point.y)
        return false;
    return !PathIsPointInObstacle(path->staticData->obstacles, rect, {point.x, point.y});
}

void PathFindDir(CPath* path, const MapPosition& from, const Coord2f& direction, float reach, uint32_t mode,
                 uint32_t maxCount, uint32_t* count, MapPosition* positions) {
    ASSERTMSG(count, "pathCount");
    ASSERTMSG(positions, "pathArray");
    TArray<PathPosition>& scratch = path->routeScratch;
    scratch.SetCount(maxCount > scratch.Alloc() ? maxCount : scratch.Alloc(), maxCount);
    float rect[4];
    // The result of PathDirMapRect is passed straight on, so the case without a map rectangle is
    // left to the walk.
    PathDirWalk(path, ToPath(from), direction, reach, mode, maxCount, count, scratch.Ptr(), PathDirMapRect(rect));
    for (uint32_t i = 0; i < *count; ++i)
        positions[i] = {scratch[i].x, scratch[i].y, scratch[i].plane, 0};
}

float PathQueryObstacle(CPath* path, const float rect[4], const MapPosition& from, const Coord2f& move, float radius,
                        uint32_t, Coord2f* centre, float* obstacleRadius) {
    // Only x and y of the start are used; its plane plays no part in the obstacle search.
    ASSERTMSG(centre, "obstacleCenter");
    ASSERTMSG(obstacleRadius, "obstacleRadius");
    // The map core names no smaller rectangle to search: the whole map is searched.
    return PathQueryObstacleGrid(path->staticData->obstacles, rect, {from.x, from.y}, move, radius, rect, centre,
                                 obstacleRadius);
}

void PathBuildTileMap(CPath* path, TArray<uint8_t>* tiles, Coord2u* dims) {
    ASSERTMSG(dims, "tileDims");
    ASSERTMSG(tiles, "tileMap");
    float rect[4];
    *dims = {0, 0};
    // Without a rectangle dims stays 0 by 0, the tile array is emptied and rect is not read. A 960
    // by 480 rectangle gives 10 by 5 tiles; other sizes round to the nearest whole tile.
    if (PathDirMapRect(rect)) {
        *dims = {uint32_t(MathRoundToUnsigned((rect[2] - rect[0]) / kTileSize)),
                 uint32_t(MathRoundToUnsigned((rect[3] - rect[1]) / kTileSize))};
    }
    // Every tile starts blocked; those under the ground's path map are cleared.
    const uint32_t count = dims->x * dims->y;
    tiles->SetCount(count, count);
    for (uint8_t& tile : *tiles)
        tile = 1;
    // A null path, or one without planes, leaves every tile blocked. The flood is given the corner
    // with the lowest x and highest y.
    if (count && path && path->staticData->map.Count())
        PathFloodTileMap(path, {rect[0], rect[3]}, *dims, tiles->Ptr());
}

void PathToggleDebugDraw(CPath* path, uint32_t colour) {
    ASSERTMSG(path, "path");
    // An existing model means the drawing is on, so this call just closes it and ignores the
    // colour.
    if (path->debugModel) {
        HandleClose(path->debugModel);
        path->debugModel = nullptr;
        return;
    }
    const PathStaticData* data = path->staticData;
    if (!data->map.Count())
        return;
    HGrTexture texture = GrTextureCreateSolid(colour);
    const uint32_t op = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 0);
    HandleClose(texture);
    TArray<WallLine> lines{256};
    CollectWallLines(data->map[0], &lines);
    std::vector<HGrGeoset> geosets;
    // Quads of lines at ground level +-100, in geosets of at most 10,001 lines.
    std::vector<Coord3f> vertices;
    std::vector<uint16_t> indices;
    for (uint32_t i = 0; i < lines.Count(); ++i) {
        const WallLine& line = lines[i];
        const float aP = MapGetAltitude({line.p.x, line.p.y, 0, 0}, kAltitudeReference);
        const float aQ = MapGetAltitude({line.q.x, line.q.y, 0, 0}, kAltitudeReference);
        // Indices count from the start of the current batch; clearing vertices after a flush
        // brings this back to 0.
        const uint16_t b = uint16_t(vertices.size());
        vertices.push_back({line.p.x, line.p.y, aP + kWallHalfHeight});
        vertices.push_back({line.p.x, line.p.y, aP - kWallHalfHeight});
        vertices.push_back({line.q.x, line.q.y, aQ - kWallHalfHeight});
        vertices.push_back({line.q.x, line.q.y, aQ + kWallHalfHeight});
        // The corners run P top, P bottom, Q bottom, Q top, so these two triangles split the quad
        // along the diagonal from P top to Q bottom.
        for (uint16_t k : {0, 1, 2, 0, 2, 3})
            indices.push_back(uint16_t(b + k));
        // The second test flushes the last batch, which is usually only partly filled.
        if (indices.size() > kBatchIndices || i + 1 == lines.Count()) {
            geosets.push_back(GrGeosetCreate(uint32_t(vertices.size()), GR_FVF_POSITION, vertices.data(),
                                             uint32_t(indices.size()), indices.data(), 0));
            vertices.clear();
            indices.clear();
        }
    }
    for (const PathObstacle& o : data->obstacles.entries) {
        const float a = MapGetAltitude({o.x, o.y, 0, 0}, kAltitudeReference);
        const float centre[2] = {o.x, o.y};
        // Obstacles reach from 100 units below the ground up to ground level, unlike walls, which
        // also rise above it.
        const float heights[2] = {a - kWallHalfHeight, a};
        geosets.push_back(GrBuildCylinder(centre, o.radius, heights, kCylinderSegments));
    }
    // With neither walls nor obstacles no model is made, debugModel stays null and the next toggle
    // tries to build again.
    if (!geosets.empty()) {
        std::vector<HGrMaterial> materials(geosets.size(), material);
        HGrModel model = GrModelCreate(uint32_t(geosets.size()), geosets.data(), materials.data(), nullptr, nullptr);
        // The vertices are already in world coordinates, so the model is placed with an identity
        // transform. Push and pop keep the caller's world transform intact.
        GrTransPush(GR_TRANSFORM_WORLD);
        GrTransIdentity(GR_TRANSFORM_WORLD);
        GrModelSetWorldTransform(model, 0);
        GrTransPop(GR_TRANSFORM_WORLD, 1);
        path->debugModel = model;
    }
    // The local handles are closed whether or not a model was built; the model's own handle stays
    // in debugModel until the next toggle.
    HandleClose(material);
    for (HGrGeoset geoset : geosets)
        HandleClose(geoset);
}

void PathQueueDebugModels(CPath* path, MapModelList* models) {
    if (path->debugModel)
        models->Append(path->debugModel);
}

// Builds the trapezoid map of one path map (plane) from its pathing segments: a randomized
// incremental trapezoidation in f64, heights within 0.01 counting as equal, with the
// point-location structure of segment tests (X nodes), vertex tests (Y nodes) and leaves.
// Segments are first cut against the ones inserted before (the splitter), so the map only
// sees segments that touch at vertices. Every cut point marked as a new vertex is registered
// in the vertex table, whose keys are the points truncated to a multiple of 0.01.
// Map data that breaks an invariant of the structure refuses the plane with an Error line:
// the builder is marked failed and nothing more is inserted.
// The y axis grows upward here: a trapezoid's top is its edge of greater y.
#pragma once

#include <cstdint>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/SparePool.h"
#include "Engine/Map/Path/PathData.h"

struct MsProgress;
struct CPathBsp;
struct CTerrain;
struct CProps;
struct MapCollision;
struct PrPathVertex;

// A pathing segment: start is the upper end (greater y, then greater x), vector = end - start.
struct PathSegment {
    double startX, startY;
    double endX, endY;
    double vectorX, vectorY;
    uint16_t map;
    uint16_t portal;  // PATH_NO_PORTAL: a wall
};

// A parameter along a segment (0 its start, 1 its end); isVertex is 1 where no earlier
// segment already has the point; covered is 1 when the piece from here to the next cut lies
// on earlier collinear segments (it is not inserted again).
struct PathCut {
    double t;
    uint32_t isVertex;
    uint32_t covered;
};

struct PathPoint2d {
    double x, y;
};

// A point a plane's reachable part must hold: a start point (plane 0) or a prop's seed vertex.
struct PathSeedPoint {
    double x, y;
    int16_t map;
};

// One portal of a plane as the build input gives it: the two portals that face each other
// (on map and otherMap) share pairId; sides bits 0 and 1 come from the props.
struct PathPortalInput {
    uint16_t map;
    uint16_t otherMap;
    uint16_t pairId;
    uint8_t sides;
};

// The extent of a portal run registered by an earlier plane, keyed (map << 16) | pairId.
struct PathPortalExtent {
    uint32_t key;  // first: the hash table's key
    double topX, topY;
    double bottomX, bottomY;
    HashLink hashLink;
};

// The extents of every plane of one chunk build.
struct PathExtentTable {
    THashTable<PathPortalExtent> table;
    CSparePool pool;
};

// Heights (and widths) closer than this are the same.
inline constexpr double PATH_BUILD_TOLERANCE = 0.01;

// Query node flags of the finishing walks.
inline constexpr uint8_t PATH_NODE_FROM_SEED = 0x1;
inline constexpr uint8_t PATH_NODE_UNREACHABLE = 0x2;
inline constexpr uint8_t PATH_NODE_VISITED = 0x4;
inline constexpr uint8_t PATH_NODE_NUMBERED = 0x8;
inline constexpr uint8_t PATH_NODE_DELETED = 0x10;

namespace IPath {

class CVertex;

namespace IBuild {

struct QueryNodeContainer;

struct Trapezoid {
    uint32_t id;
    uint32_t index;
    Trapezoid* above[2];  // across the top edge, [0] left of [1]
    Trapezoid* below[2];
    uint16_t portalLeft, portalRight;
    const PathSegment* left;  // null: unbounded on that side
    const PathSegment* right;
    double xTopLeft, xTopRight;
    PathPoint2d top;  // the point that defines the top edge
    double xBottomLeft, xBottomRight;
    PathPoint2d bottom;
    QueryNodeContainer* sink;
    TLink link;
};

// Point location reads a node's kind, one child and the tested segment or vertex at every
// step, each step usually a cache miss: those come first, and a node holds either the
// segment or the vertex, so that a node is as small as it can be.
struct QueryNodeContainer {
    uint8_t type;  // X_NODE, Y_NODE or SINK_NODE
    uint8_t flags;
    uint32_t id;
    // X_NODE: left, right; Y_NODE: above, below.
    QueryNodeContainer* child[2];
    Trapezoid* trapezoid;  // SINK_NODE
    union {
        PathSegment segment;  // X_NODE: the segment tested
        PathPoint2d point;    // Y_NODE: the vertex tested
    };
};

}  // namespace IBuild

class CVertex {
public:
    double x, y;  // the key: the point truncated to a multiple of 0.01
    HashLink hashLink;
    uint32_t index;
    TLink orderLink;
};

}  // namespace IPath

struct CPathBuilder {
    uint32_t failed = 0;
    uint32_t mapIndex = 0;
    uint32_t nodeCount = 0, nodeIdCounter = 0;
    IPath::IBuild::QueryNodeContainer* root = nullptr;
    TArray<PathCut> cuts{16};
    TArray<PathPoint2d> cutPoints{16};
    CSparePool nodePool, trapezoidPool, vertexPool;
    // Crossed trapezoid, its new left part and its new right part, bottom to top.
    struct Crossed {
        IPath::IBuild::Trapezoid* orig;
        IPath::IBuild::Trapezoid* left;
        IPath::IBuild::Trapezoid* right;
    };
    TArray<Crossed> crossed{64};
    // Subsegments live in blocks that never move, so trapezoid sides may point at them.
    TArray<PathSegment*> subsegmentBlocks{16};
    uint32_t subsegmentBlockSize = 0, subsegmentUsed = 0;
    uint32_t trapezoidCount = 0, trapezoidIdCounter = 0;
    TList<IPath::IBuild::Trapezoid> trapezoids;  // live ones, in creation order
    uint32_t vertexCount = 0;
    THashTable<IPath::CVertex> vertexTable;
    TList<IPath::CVertex> vertices;  // in registration order
    CPathBsp* bsp = nullptr;
    const char* failure = nullptr;  // the first broken invariant
    // Finishing: the plane's seeds, its portals with the trapezoids along each side, the
    // runs those become, and the scratch of the structure walks.
    struct Portal {
        uint16_t otherMap, pairId;
        uint8_t sides;
        // [0] left, [1] right: trapezoids with the portal on that side, then (after the
        // run step) the run's length and first index in runs.
        std::vector<IPath::IBuild::Trapezoid*> side[2];
        uint32_t runCount[2] = {}, runFirst[2] = {};
    };
    TArray<PathSeedPoint> seeds{16};
    std::vector<Portal> portals;
    TArray<IPath::IBuild::Trapezoid*> runs{64};
    TArray<IPath::IBuild::QueryNodeContainer*> nodeList{64};
    TArray<IPath::IBuild::QueryNodeContainer*> nodeStack{64};
    PathExtentTable* extents = nullptr;

    CPathBuilder();
    ~CPathBuilder();
    CPathBuilder(const CPathBuilder&) = delete;
    CPathBuilder& operator=(const CPathBuilder&) = delete;
};

// Inserts the segments of one path map (grouped by map, in insertion order); progress, when
// given, advances through its current task segment by segment. False when the plane is
// refused (the builder is failed and logged).
bool PathBuildInsertSegments(CPathBuilder* builder, uint32_t mapIndex, uint32_t count, const PathSegment* segments,
                             MsProgress* progress);
// The trapezoid under a point, or null.
IPath::IBuild::Trapezoid* PathBuildLocate(CPathBuilder* builder, double x, double y);
// Splits a trapezoid at a point's height; its sink becomes the vertex test. The upper part.
IPath::IBuild::Trapezoid* PathBuildSplit(CPathBuilder* builder, IPath::IBuild::Trapezoid* trapezoid, PathPoint2d point);
// Registers a point in the vertex table (once per key).
void PathBuildRegisterVertex(CPathBuilder* builder, double x, double y);
// A copy of a side segment that opens onto no portal (the side becomes a wall).
const PathSegment* PathBuildWall(CPathBuilder* builder, const PathSegment* side);
// Unlinks and frees a trapezoid, and a query node.
void PathBuildFreeTrapezoid(CPathBuilder* builder, IPath::IBuild::Trapezoid* trapezoid);
void PathBuildFreeNode(CPathBuilder* builder, IPath::IBuild::QueryNodeContainer* node);
// Marks the plane refused with the first broken invariant (logged by the caller).
void PathBuildFail(CPathBuilder* builder, const char* what);

// ---- Finishing and records of the planes of one chunk ----
// The extent table shared by the planes of one chunk build.
PathExtentTable* PathBuildBegin();
// Builds one plane: its trapezoid map is pruned of slivers and of what no seed reaches, its
// portal sides are clipped to the runs of planes built earlier and grouped into runs, and
// its records are appended to stream in the stage's framing. False (logged) when the plane
// is refused; nothing is written unless it got as far as writing.
bool PathBuildMap(uint32_t stage, uint32_t mapIndex, uint32_t segmentCount, const PathSegment* segments,
                  uint32_t portalCount, const PathPortalInput* portals, uint32_t seedCount,
                  const PathSeedPoint* seeds, MsProgress* progress, PathExtentTable* extents,
                  TArray<uint8_t>* stream);
// Frees the extents and the table.
void PathBuildEnd(PathExtentTable* extents);
// A progress sub-task of the build (nothing without a progress object or its root task),
// and its end.
void PathProgressBegin(MsProgress* progress, float cost);
void PathProgressEnd(MsProgress* progress);

// ---- Build input of a path chunk ----
// Gathers every plane's segments, portals and seeds: the ground's outlines from the terrain
// (with the collision shapes' and props' obstacle edges), the start points as seeds on a
// 4-unit grid, the props' path vertices, and the props' plane table. False (logged) when a
// start point lies outside +-131071 or the ground yields no segment.
bool PathGatherBuildInput(uint32_t terrainClass, const float mapRect[4], uint32_t flags, uint32_t startCount,
                          const Coord2f* starts, CTerrain* terrain, CProps* props, MapCollision* collision,
                          MsProgress* progress, TArray<PathSegment>* segments, TArray<PathPortalInput>* portals,
                          TArray<PathSeedPoint>* seeds, TArray<uint16_t>* planeTable);
// Turns path vertices into segments (each vertex to the next, until one that ends its
// outline), portals (from portal vertices) and seeds (seed vertices).
void PathAddPropPoints(uint32_t count, const PrPathVertex* vertices, TArray<PathSegment>* segments,
                       TArray<PathPortalInput>* portals, TArray<PathSeedPoint>* seeds);
// Appends the segment from a to b (upper end first); a portal vertex a opens a portal
// counted from the plane's first; a segment of no length is dropped with a Debug line.
void PathAddSegment(const PrPathVertex& a, const PrPathVertex& b, uint32_t firstPortal,
                    TArray<PathSegment>* segments, TArray<PathPortalInput>* portals);
// Builds every plane in order into stream (u32 plane count, then each plane's records);
// false (logged) when a plane is refused, the planes are not numbered 0, 1, 2, ... or fewer
// planes were built than the plane table names.
bool PathBuildMaps(uint32_t stage, uint32_t planeTableCount, const TArray<PathSegment>& segments,
                   const TArray<PathPortalInput>& portals, const TArray<PathSeedPoint>& seeds, MsProgress* progress,
                   TArray<uint8_t>* stream);
// The vertex key of a point: each coordinate truncated toward zero to a multiple of 0.01.
PathPoint2d PathBuildVertexKey(double x, double y);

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

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/SparePool.h"
#include "Engine/Map/Path/PathData.h"

struct MsProgress;
struct CPathBsp;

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

struct QueryNodeContainer {
    uint8_t type;  // X_NODE, Y_NODE or SINK_NODE
    uint8_t flags;
    uint32_t id;
    PathSegment segment;  // X_NODE: the segment tested
    PathPoint2d point;    // Y_NODE: the vertex tested
    // X_NODE: left, right; Y_NODE: above, below.
    QueryNodeContainer* child[2];
    Trapezoid* trapezoid;  // SINK_NODE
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
// The vertex key of a point: each coordinate truncated toward zero to a multiple of 0.01.
PathPoint2d PathBuildVertexKey(double x, double y);

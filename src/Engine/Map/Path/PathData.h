// The run-time records of a map's path maps (planes): trapezoids with their neighbours,
// portals that join a trapezoid side to trapezoids of another plane, and the
// point-location structure of segment tests, vertex tests and leaves. Plane 0 is the
// ground; the walkable layers of props follow. Trapezoid ids are global over all planes
// (0, 1, 2, …) and query-node ids too (1, 2, 3, …; 0 is never an id), so the search and
// the buffered point location keep flat per-trapezoid and per-node tables.
// Stored form: a 12-byte header, then tagged records (start points, planes, plane table,
// obstacle grid, checksum, end). The import checks every stored index; faulty data refuses
// the chunk with one Error line.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/SparePool.h"
#include "Base/Services/IdCache.h"
#include "Engine/Map/Path/PathObstacle.h"

struct HandleRec;

inline constexpr uint32_t PATH_MAGIC = 0xEEFE704C;
inline constexpr uint32_t PATH_VERSION = 12;
inline constexpr uint32_t PATH_SEQUENCE_FAST_SAVE = 0xFFFFFFFF;
inline constexpr uint16_t PATH_NO_PORTAL = 0xFFFF;
inline constexpr uint8_t PATH_PORTAL_NO_CROSS = 0x4;  // sides bit: the search does not cross
inline constexpr uint32_t PATH_PLANE_OFF = 0x1;       // mapFlags bit: switched off

// Stored child references of the query nodes.
inline constexpr uint32_t FIRST_X_NODE_INDEX = 0;
inline constexpr uint32_t FIRST_Y_NODE_INDEX = 0x40000000;
inline constexpr uint32_t FIRST_SINK_NODE_INDEX = 0x80000000;
inline constexpr uint32_t PATH_NO_NODE = 0xFFFFFFFF;

// Record tags of the chunk and of one plane inside the planes record.
enum : uint32_t {
    PATH_TAG_COUNTS = 0,
    PATH_TAG_VERTICES = 1,
    PATH_TAG_TRAPEZOIDS = 2,
    PATH_TAG_ROOT = 3,
    PATH_TAG_XNODES = 4,
    PATH_TAG_YNODES = 5,
    PATH_TAG_SINKNODES = 6,
    PATH_TAG_STARTS = 7,
    PATH_TAG_PLANES = 8,
    PATH_TAG_PORTALS = 9,
    PATH_TAG_PORTAL_TRAPEZOIDS = 10,
    PATH_TAG_SEEDS = 11,
    PATH_TAG_PLANE_TABLE = 12,
    PATH_TAG_OBSTACLES = 13,
    PATH_TAG_CHECKSUM = 14,
    PATH_TAG_END = 255,
};

inline constexpr uint32_t PATH_STORED_TRAPEZOID_BYTES = 44;
inline constexpr uint32_t PATH_STORED_PORTAL_BYTES = 9;
inline constexpr uint32_t PATH_STORED_XNODE_BYTES = 16;
inline constexpr uint32_t PATH_STORED_YNODE_BYTES = 12;

struct PathTrapezoid {
    uint32_t id;
    PathTrapezoid* above[2];  // across the top edge (greater y)
    PathTrapezoid* below[2];
    uint16_t portalLeft;  // the plane's portal on the left side, PATH_NO_PORTAL: a wall
    uint16_t portalRight;
    float xTopLeft, xTopRight, yTop;
    float xBottomLeft, xBottomRight, yBottom;
};

struct PathPortal {
    uint16_t map;
    uint16_t otherMap;
    uint8_t sides;
    PathPortal* pair;  // the matching portal on otherMap, null when none was read
    uint32_t trapezoidCount;
    PathTrapezoid** trapezoids;  // the run in the plane's portal trapezoid list
};

enum : uint32_t { X_NODE = 0, Y_NODE = 1, SINK_NODE = 2 };

struct PathQueryNode {
    uint32_t type;
    uint32_t id;
};

// Segment test: P is the segment's top end, D = bottom end - P.
struct PathXNode : PathQueryNode {
    Coord2f p;
    Coord2f d;
    PathQueryNode* left;
    PathQueryNode* right;
};

// Vertex test: above is y > Vy, or y = Vy and x > Vx.
struct PathYNode : PathQueryNode {
    Coord2f v;
    PathQueryNode* above;
    PathQueryNode* below;
};

struct PathSinkNode : PathQueryNode {
    PathTrapezoid* trapezoid;
};

struct PathMap {
    int32_t propIndex;  // -1 for plane 0
    int32_t propLayer;
    void* block;  // one allocation for every array below
    uint32_t seedPointCount;
    Coord2f* seedPoints;
    uint32_t trapezoidCount;
    PathTrapezoid* trapezoids;
    uint32_t xNodeCount;
    PathXNode* xNodes;
    uint32_t yNodeCount;
    PathYNode* yNodes;
    uint32_t sinkNodeCount;
    PathSinkNode* sinkNodes;
    uint32_t portalTrapezoidCount;
    PathTrapezoid** portalTrapezoids;
    uint32_t portalCount;
    PathPortal* portals;
    PathQueryNode* root;
};

struct PathPropLayer {
    uint32_t key;  // propIndex * 65536 + propLayer
    uint32_t plane;
};

struct PathStaticData {
    uint32_t guid[4];
    TArray<PathMap> map{8};
    PathObstacleGrid obstacles;
    TArray<PathPropLayer> propLayers{8};
    // Key to plane; the first plane entered for a key wins.
    std::unordered_map<uint32_t, uint32_t> propLayerHash;
    TArray<Coord2f> startPoints{8};
    uint32_t trapezoidTotal = 0;
    uint32_t outOfSync = 0;
};

// A position on a plane; trapezoid is null when not located.
struct PathPosition {
    float x;
    float y;
    uint32_t plane;
    PathTrapezoid* trapezoid;
};

// A portal side met by the route builder: its upper end, the vector to its lower end,
// and the plane and trapezoid entered.
struct PathCrossing {
    float x, y;
    float dx, dy;
    uint32_t plane;
    PathTrapezoid* trapezoid;
};

namespace IPath {

// One trapezoid reached by the current search.
struct PathNode {
    uint32_t closed;
    float g;
    float priority;      // -f: the lowest f leaves the open queue first
    uint32_t heapIndex;  // PATH_NOT_QUEUED when not in the open queue
    PathPosition entry;  // where the route enters the trapezoid
    PathNode* parent;    // after the chain is reversed: the next node toward the goal
};

inline constexpr uint32_t PATH_NOT_QUEUED = 0xFFFFFFFF;

}  // namespace IPath

// The path object of one map (its path state).
struct CPath {
    PathStaticData* staticData = nullptr;
    TArray<uint32_t> mapFlags{8};
    TArray<IPath::PathNode*> nodeByTrapezoid{64};
    CIdCache nodeCache;
    TArray<IPath::PathNode*> openQueue{64};  // binary max-heap on priority
    CSparePool nodePool;
    TArray<IPath::PathNode*> usedNodes{64};
    uint32_t perturbCounter = 0;
    TArray<PathCrossing> crossings{10};
    TArray<PathQueryNode*> nodeStack{64};
    HandleRec* debugModel = nullptr;
    TArray<PathPosition> routeScratch{32};  // positions of one route before they are handed out
    uint32_t lastSearchNodes = 0;            // nodes the last search made (for measurements)
};
using PathState = CPath;

// A state over empty static data with the map's guid (no plane).
CPath* PathNewState(const uint32_t guid[4]);
// Frees the state, its static data and every scratch list.
void PathFreeState(CPath* path);

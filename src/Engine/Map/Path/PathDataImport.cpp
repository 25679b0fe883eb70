/*
 * Turns the stored path chunk into linked planes in memory, and expands the shorter stored form
 * into that chunk by building the planes from the map's geometry. Both directions run a fixed
 * table of steps over one shared cursor, so the order of the steps is the order of the records. A
 * step returns null or an error text; the first error stops the run, and the import then frees its
 * state while the expansion cuts its output back. During expansion StripWork carries start points,
 * build input and checksum from one step to later ones.
 */
#include "Engine/Map/Path/PathData.h"

#include <cmath>
#include <cstring>
#include <new>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapData.h"
#include "Base/Rtl/Crc.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/PathBuild.h"
#include "Engine/Map/Zones/ZnApi.h"
#include "Engine/Map/Services/MsChunk.h"
#include "Engine/Map/Services/MsProgress.h"

namespace {

constexpr uint32_t kNodeCacheIds = 512;
constexpr uint32_t kCountFields = 8;

// A bounded view of one record body; every read checks what is left first.
struct Cursor {
    const uint8_t* at;
    const uint8_t* end;

    // The U8 to F32 readers advance without a test of their own. A caller must first establish the
    // size, either with Has or through the exact length given to Record. The 64-bit argument keeps
    // a count times a record size from wrapping.
    bool Has(uint64_t bytes) const { return uint64_t(end - at) >= bytes; }
    uint32_t U8() { return *at++; }
    uint32_t U16() {
        uint32_t v = MapGetU16(at);
        at += 2;
        return v;
    }
    uint32_t U32() {
        uint32_t v = MapGetU32(at);
        at += 4;
        return v;
    }
    float F32() {
        uint32_t bits = U32();
        float v;
        // Copying the bits reinterprets them without breaking the aliasing rules and without any
        // conversion.
        memcpy(&v, &bits, sizeof(v));
        return v;
    }
};

// The body of the next record with this tag, which must hold exactly `bytes`
// (UINT64_MAX: any length); the outer cursor moves past it.
const char* Record(Cursor* outer, uint32_t tag, uint64_t bytes, Cursor* body) {
    uint32_t length = 0;
    if (!MsChunkReadRecord(MAP_STAGE_BLOAT, &outer->at, outer->end, tag, &length))
        return "record missing or cut short";
    // An exact length lets the caller loop over its fixed-size entries with no further bounds
    // check. With UINT64_MAX the caller has to ask Has itself.
    if (bytes != UINT64_MAX && length != bytes)
        return "record of the wrong length";
    *body = {outer->at, outer->at + length};
    // The outer cursor passes the whole body at once, so a step that reads only part of its record
    // still leaves the next one in place.
    outer->at += length;
    return nullptr;
}

// Rounds up to a multiple of 8: 13 gives 16, while 16 and 0 stay as they are.
size_t AlignUp(size_t n) {
    return (n + 7) & ~size_t(7);
}

// Lives only while one plane is read. The query nodes copy the coordinates they need, so the
// vertex list does not outlast ReadPlane.
struct ImportPlane {
    uint32_t counts[kCountFields];  // seeds, vertices, trapezoids, X, Y, leaves, portals, list entries
    TArray<Coord2f> vertices{64};
};

// A stored child reference as a node pointer; false when it names no node of the plane.
bool Child(const PathMap& plane, uint32_t index, PathQueryNode** out) {
    // Tested first because 0xFFFFFFFF would otherwise fall into the leaf range. The two top values
    // split the kinds: 0x40000003 is yNodes[3] and 0x80000000 is sinkNodes[0]. The target need not
    // be read yet, since the arrays already have their final place.
    if (index == PATH_NO_NODE) {
        *out = nullptr;
    } else if (index < FIRST_Y_NODE_INDEX) {
        if (index >= plane.xNodeCount)
            return false;
        *out = &plane.xNodes[index];
    } else if (index < FIRST_SINK_NODE_INDEX) {
        if (index - FIRST_Y_NODE_INDEX >= plane.yNodeCount)
            return false;
        *out = &plane.yNodes[index - FIRST_Y_NODE_INDEX];
    } else {
        if (index - FIRST_SINK_NODE_INDEX >= plane.sinkNodeCount)
            return false;
        *out = &plane.sinkNodes[index - FIRST_SINK_NODE_INDEX];
    }
    return true;
}

// The stored number is an index within the plane, not the global id in PathTrapezoid::id. A link
// to a later trapezoid is fine, because only its address is taken.
bool Neighbour(const PathMap& plane, uint32_t stored, PathTrapezoid** out) {
    if (stored == 0xFFFFFFFF) {
        *out = nullptr;
        return true;
    }
    if (stored >= plane.trapezoidCount)
        return false;
    *out = &plane.trapezoids[stored];
    return true;
}

// Lays the plane's arrays out in one block, each padded to 8 bytes so that the next starts
// aligned. Two things are easy to miss: the vertex count, counts[1], gets no room here, and the
// portal list, counts[7], comes before the portals, counts[6].
const char* AllocatePlane(PathMap* plane, const uint32_t counts[kCountFields]) {
    // Offsets of the arrays inside the plane's block, in their stored order.
    size_t sizes[7] = {
        size_t(counts[0]) * sizeof(Coord2f),       size_t(counts[2]) * sizeof(PathTrapezoid),
        size_t(counts[3]) * sizeof(PathXNode),     size_t(counts[4]) * sizeof(PathYNode),
        size_t(counts[5]) * sizeof(PathSinkNode),  size_t(counts[7]) * sizeof(PathTrapezoid*),
        size_t(counts[6]) * sizeof(PathPortal),
    };
    size_t offsets[7], total = 0;
    for (uint32_t i = 0; i < 7; ++i) {
        offsets[i] = total;
        total += AlignUp(sizes[i]);
    }
    // The nothrow form turns a failed allocation into an error text like the other failures,
    // instead of an exception that would skip the clean-up in PathImport.
    auto* block = static_cast<uint8_t*>(::operator new(total ? total : 1, std::nothrow));
    if (!block)
        return "plane too large";
    // ReadPlane relies on the zeros: a portal's pair must be null until its partner is found.
    memset(block, 0, total);
    // The plane owns the block from here on, so PathFreeState releases it even when a later record
    // is refused.
    plane->block = block;
    plane->seedPointCount = counts[0];
    plane->seedPoints = reinterpret_cast<Coord2f*>(block + offsets[0]);
    plane->trapezoidCount = counts[2];
    plane->trapezoids = reinterpret_cast<PathTrapezoid*>(block + offsets[1]);
    plane->xNodeCount = counts[3];
    plane->xNodes = reinterpret_cast<PathXNode*>(block + offsets[2]);
    plane->yNodeCount = counts[4];
    plane->yNodes = reinterpret_cast<PathYNode*>(block + offsets[3]);
    plane->sinkNodeCount = counts[5];
    plane->sinkNodes = reinterpret_cast<PathSinkNode*>(block + offsets[4]);
    plane->portalTrapezoidCount = counts[7];
    plane->portalTrapezoids = reinterpret_cast<PathTrapezoid**>(block + offsets[5]);
    plane->portalCount = counts[6];
    plane->portals = reinterpret_cast<PathPortal*>(block + offsets[6]);
    return nullptr;
}

// Carries what must run on from plane to plane. If plane 0 has 10 trapezoids, plane 1 starts at id
// 10. Node ids are incremented before use, so the first is 1 and 0 stays free.
struct PlaneReader {
    PathStaticData* data;
    uint32_t planeCount;
    uint32_t nextTrapezoid = 0;
    uint32_t lastNode = 0;
    // Pairing table: plane * 65536 + pair id to the portal read with that key.
    std::unordered_map<uint32_t, PathPortal*> pairs;
};

// Reads one plane in an order that later records depend on: counts size the block, vertices feed
// the nodes, and the portal trapezoid list must be filled before portals point into it. On an
// error the plane stays half filled and the whole state has to be dropped.
const char* ReadPlane(PlaneReader* reader, uint32_t index, Cursor* outer) {
    PathMap* plane = &reader->data->map[index];
    ImportPlane scratch;
    Cursor c;
    if (const char* error = Record(outer, PATH_TAG_COUNTS, kCountFields * 4, &c))
        return error;
    for (uint32_t& count : scratch.counts)
        count = c.U32();
    const uint32_t* counts = scratch.counts;
    // Every count must fit the data that is left, so a huge count never reaches the allocator.
    const uint64_t least = uint64_t(counts[0]) * 8 + uint64_t(counts[1]) * 8 +
                           uint64_t(counts[2]) * PATH_STORED_TRAPEZOID_BYTES +
                           uint64_t(counts[3]) * PATH_STORED_XNODE_BYTES +
                           uint64_t(counts[4]) * PATH_STORED_YNODE_BYTES + uint64_t(counts[5]) * 4 +
                           uint64_t(counts[6]) * PATH_STORED_PORTAL_BYTES + uint64_t(counts[7]) * 4;
    // The sum leaves out the record headers, so it is a lower bound: 4 vertices, 1 trapezoid and 1
    // leaf need at least 32 + 44 + 4 = 80 bytes. The exact lengths are checked record by record
    // below.
    if (!outer->Has(least))
        return "plane counts larger than the chunk";
    if (const char* error = AllocatePlane(plane, counts))
        return error;

    if (const char* error = Record(outer, PATH_TAG_SEEDS, uint64_t(counts[0]) * 8, &c))
        return error;
    // Braced initialisers are evaluated from left to right, so x is read before y. A plain
    // function call would not promise that order.
    for (uint32_t i = 0; i < counts[0]; ++i)
        plane->seedPoints[i] = {c.F32(), c.F32()};

    if (const char* error = Record(outer, PATH_TAG_VERTICES, uint64_t(counts[1]) * 8, &c))
        return error;
    scratch.vertices.SetCount(counts[1], counts[1]);
    for (uint32_t i = 0; i < counts[1]; ++i)
        scratch.vertices[i] = {c.F32(), c.F32()};

    if (const char* error = Record(outer, PATH_TAG_TRAPEZOIDS, uint64_t(counts[2]) * PATH_STORED_TRAPEZOID_BYTES, &c))
        return error;
    for (uint32_t i = 0; i < counts[2]; ++i) {
        PathTrapezoid* t = &plane->trapezoids[i];
        t->id = reader->nextTrapezoid++;
        // The || chain also runs from left to right, which keeps the four reads in stored order.
        // It stops early only on failure, when the cursor no longer matters.
        if (!Neighbour(*plane, c.U32(), &t->above[0]) || !Neighbour(*plane, c.U32(), &t->above[1]) ||
            !Neighbour(*plane, c.U32(), &t->below[0]) || !Neighbour(*plane, c.U32(), &t->below[1]))
            return "trapezoid neighbour out of range";
        t->portalLeft = uint16_t(c.U16());
        t->portalRight = uint16_t(c.U16());
        // The portals themselves come later in the chunk, but their number is already known from
        // the counts record.
        if ((t->portalLeft != PATH_NO_PORTAL && t->portalLeft >= counts[6]) ||
            (t->portalRight != PATH_NO_PORTAL && t->portalRight >= counts[6]))
            return "trapezoid portal out of range";
        // The stored order differs from the field order of PathTrapezoid, so the values are read
        // one by one. The finite test below is needed because NaN would slip through the <
        // comparisons; equal values pass, so an edge may shrink to a point.
        t->yTop = c.F32();
        t->yBottom = c.F32();
        t->xTopLeft = c.F32();
        t->xTopRight = c.F32();
        t->xBottomLeft = c.F32();
        t->xBottomRight = c.F32();
        // The queries rely on ordered edges: top above bottom, each edge's left end first.
        if (!std::isfinite(t->yTop) || !std::isfinite(t->yBottom) || !std::isfinite(t->xTopLeft) ||
            !std::isfinite(t->xTopRight) || !std::isfinite(t->xBottomLeft) || !std::isfinite(t->xBottomRight) ||
            t->yTop < t->yBottom || t->xTopRight < t->xTopLeft || t->xBottomRight < t->xBottomLeft)
            return "trapezoid edges out of order";
    }

    if (const char* error = Record(outer, PATH_TAG_ROOT, 1, &c))
        return error;
    // Only held for now, since the root can be resolved once the node arrays have been read.
    uint32_t rootType = c.U8();

    // Node ids follow the stored order: X nodes, Y nodes, then leaves.
    if (const char* error = Record(outer, PATH_TAG_XNODES, uint64_t(counts[3]) * PATH_STORED_XNODE_BYTES, &c))
        return error;
    for (uint32_t i = 0; i < counts[3]; ++i) {
        PathXNode* node = &plane->xNodes[i];
        node->type = X_NODE;
        node->id = ++reader->lastNode;
        uint32_t top = c.U32(), bottom = c.U32();
        if (top >= counts[1] || bottom >= counts[1])
            return "segment vertex out of range";
        node->p = scratch.vertices[top];
        // The vector runs from top to bottom: top (2, 8) and bottom (5, 0) give d = (3, -8).
        node->d = {scratch.vertices[bottom].x - node->p.x, scratch.vertices[bottom].y - node->p.y};
        if (!Child(*plane, c.U32(), &node->left) || !Child(*plane, c.U32(), &node->right))
            return "segment child out of range";
    }
    if (const char* error = Record(outer, PATH_TAG_YNODES, uint64_t(counts[4]) * PATH_STORED_YNODE_BYTES, &c))
        return error;
    for (uint32_t i = 0; i < counts[4]; ++i) {
        PathYNode* node = &plane->yNodes[i];
        node->type = Y_NODE;
        // Continues the numbering of the X nodes: in a first plane with 3 X nodes and 2 Y nodes,
        // these get 4 and 5 and the leaves start at 6.
        node->id = ++reader->lastNode;
        uint32_t vertex = c.U32();
        if (vertex >= counts[1])
            return "vertex out of range";
        node->v = scratch.vertices[vertex];
        if (!Child(*plane, c.U32(), &node->above) || !Child(*plane, c.U32(), &node->below))
            return "vertex child out of range";
    }
    if (const char* error = Record(outer, PATH_TAG_SINKNODES, uint64_t(counts[5]) * 4, &c))
        return error;
    for (uint32_t i = 0; i < counts[5]; ++i) {
        PathSinkNode* node = &plane->sinkNodes[i];
        node->type = SINK_NODE;
        node->id = ++reader->lastNode;
        uint32_t trapezoid = c.U32();
        if (trapezoid >= counts[2])
            return "leaf trapezoid out of range";
        node->trapezoid = &plane->trapezoids[trapezoid];
    }
    // The root is the first node of its kind, which must exist.
    if (rootType == X_NODE && counts[3])
        plane->root = &plane->xNodes[0];
    else if (rootType == Y_NODE && counts[4])
        plane->root = &plane->yNodes[0];
    else if (rootType == SINK_NODE && counts[5])
        plane->root = &plane->sinkNodes[0];
    else
        return "root names no node";

    if (const char* error = Record(outer, PATH_TAG_PORTAL_TRAPEZOIDS, uint64_t(counts[7]) * 4, &c))
        return error;
    for (uint32_t i = 0; i < counts[7]; ++i) {
        uint32_t trapezoid = c.U32();
        if (trapezoid >= counts[2])
            return "portal trapezoid out of range";
        plane->portalTrapezoids[i] = &plane->trapezoids[trapezoid];
    }

    if (const char* error = Record(outer, PATH_TAG_PORTALS, uint64_t(counts[6]) * PATH_STORED_PORTAL_BYTES, &c))
        return error;
    for (uint32_t i = 0; i < counts[6]; ++i) {
        PathPortal* portal = &plane->portals[i];
        portal->map = uint16_t(index);
        portal->trapezoidCount = c.U16();
        uint32_t first = c.U16();
        portal->otherMap = uint16_t(c.U16());
        uint32_t pairId = c.U16();
        portal->sides = uint8_t(c.U8());
        // Both values have 16 bits, so the 32-bit sum cannot wrap. A run of 3 from entry 6 needs a
        // list of at least 9 entries.
        if (first + portal->trapezoidCount > counts[7])
            return "portal run out of range";
        if (portal->otherMap >= reader->planeCount)
            return "portal plane out of range";
        portal->trapezoids = plane->portalTrapezoids + first;
        // Looks for the partner under its plane and the shared pair id, then enters this portal
        // under its own plane. A portal of plane 1 with id 7 is entered as 0x10007; a portal of
        // plane 3 that names plane 1 and id 7 finds it there, and both get linked. Searching
        // before entering keeps a portal from finding itself. The stored pointers stay good
        // because plane blocks do not move.
        auto found = reader->pairs.find(uint32_t(portal->otherMap) << 16 | pairId);
        if (found != reader->pairs.end()) {
            if (found->second->pair)
                return "portal paired twice";
            found->second->pair = portal;
            portal->pair = found->second;
        }
        // A key read again keeps its first portal, which later searches then find.
        reader->pairs.emplace(index << 16 | pairId, portal);
    }
    return nullptr;
}

const char* ReadPlanes(PathStaticData* data, Cursor* chunk) {
    Cursor c;
    if (const char* error = Record(chunk, PATH_TAG_PLANES, UINT64_MAX, &c))
        return error;
    if (!c.Has(4))
        return "plane count cut short";
    uint32_t count = c.U32();
    if (count == 0)
        return "no plane";
    // The pairing keys also depend on this limit, as they keep the plane in their upper 16 bits.
    if (count > 0xFFFF)
        return "more planes than a portal can name";
    // Each plane takes at least its ten record headers.
    if (!c.Has(uint64_t(count) * 50))
        return "plane count larger than the chunk";
    data->map.SetCount(count, count);
    // Planes that are never reached after an error keep a null block, which PathFreeState can pass
    // to operator delete without harm.
    memset(data->map.Ptr(), 0, sizeof(PathMap) * count);
    PlaneReader reader{data, count, 0, 0, {}};
    for (uint32_t i = 0; i < count; ++i) {
        if (const char* error = ReadPlane(&reader, i, &c))
            return error;
    }
    // Ids run from 0 without gaps, so the next free id is also the total, and PathImport sizes its
    // per-trapezoid table with it.
    data->trapezoidTotal = reader.nextTrapezoid;
    return nullptr;
}

const char* ReadPlaneTable(PathStaticData* data, Cursor* chunk) {
    Cursor c;
    if (const char* error = Record(chunk, PATH_TAG_PLANE_TABLE, UINT64_MAX, &c))
        return error;
    if (!c.Has(2))
        return "plane table cut short";
    uint32_t count = c.U16();
    // A shorter table is accepted; PathBuildMaps holds to the same rule when it compares built
    // planes with table entries.
    if (count > data->map.Count())
        return "plane table longer than the planes";
    if (!c.Has(uint64_t(count) * 2))
        return "plane table cut short";
    data->map[0].propIndex = -1;
    data->map[0].propLayer = -1;
    if (count)
        c.U16();  // the ground's entry is not used
    for (uint32_t i = 1; i < count; ++i) {
        PathMap& plane = data->map[i];
        plane.propIndex = int32_t(c.U16());
        // The layer is not stored but counted along a run of equal prop indices. Entries 4, 4, 7
        // after the ground give layers 0, 1, 0, and the second has the key 4 * 65536 + 1 = 262145.
        // If a prop comes back after another one, its layers start at 0 again: propLayers then
        // lists both planes, while the hash keeps the first.
        plane.propLayer = i > 1 && data->map[i - 1].propIndex == plane.propIndex ? data->map[i - 1].propLayer + 1 : 0;
        PathPropLayer layer = {uint32_t(plane.propIndex) * 65536 + uint32_t(plane.propLayer), i};
        data->propLayers.Append(layer);
        data->propLayerHash.emplace(layer.key, i);
    }
    return nullptr;
}

const char* ReadChecksum(PathStaticData* data, Cursor* chunk) {
    Cursor c;
    if (const char* error = Record(chunk, PATH_TAG_CHECKSUM, UINT64_MAX, &c))
        return error;
    if (!c.Has(5))
        return "checksum cut short";
    // The stored checksum is passed over and not compared here. StripChecksum has already made the
    // comparison and left its result in the byte that follows.
    c.U32();
    data->outOfSync = c.U8() ? 1 : 0;
    return nullptr;
}

const char* ReadHeader(Cursor* chunk) {
    if (!chunk->Has(12))
        return "header cut short";
    if (chunk->U32() != PATH_MAGIC || chunk->U32() != PATH_VERSION)
        return "unknown header";
    // The sequence is read only after magic and version have matched. Any other value is accepted
    // and not kept.
    if (chunk->U32() == PATH_SEQUENCE_FAST_SAVE)
        return "fast-save sequence";
    return nullptr;
}

// The checks of a step that only moves past its record.
const char* SkipStarts(Cursor* chunk) {
    if (!MsChunkSkipRecord(MAP_STAGE_BLOAT, &chunk->at, chunk->end))
        return "start points cut short";
    return nullptr;
}

const char* ReadObstacles(PathStaticData* data, Cursor* chunk) {
    Cursor c;
    if (const char* error = Record(chunk, PATH_TAG_OBSTACLES, UINT64_MAX, &c))
        return error;
    return PathReadObstacleGrid(&data->obstacles, c.at, c.end);
}

// The record must be present, but its length is free and its body is not looked at.
const char* ReadEnd(Cursor* chunk) {
    Cursor c;
    return Record(chunk, PATH_TAG_END, UINT64_MAX, &c);
}

}  // namespace

// The caller owns the result and gives it back through PathFreeState. The list of planes and the
// tables sized by it are still empty; PathImport fills them.
CPath* PathNewState(const uint32_t guid[4]) {
    auto* path = new CPath;
    path->staticData = new PathStaticData;
    memcpy(path->staticData->guid, guid, sizeof(path->staticData->guid));
    SparePoolInit(&path->nodePool);
    IdCacheInit(&path->nodeCache, kNodeCacheIds);
    return path;
}

void PathFreeState(CPath* path) {
    if (!path)
        return;
    PathStaticData* data = path->staticData;
    // The blocks are raw memory from operator new, so they are released the same way, and before
    // the list that holds their addresses goes. Likewise the node pool is emptied while path still
    // exists.
    for (PathMap& plane : data->map)
        ::operator delete(plane.block);
    delete data;
    SparePoolFreeAll(&path->nodePool);
    delete path;
}

// Returns a state that the caller owns, or null after one logged error, in which case nothing is
// left to free.
CPath* PathImport(const uint32_t words[4], uint32_t bytes, const void* data, MsProgress* progress) {
    ASSERTMSG(data || !bytes, "bloatData || !bloatDataLength");
    CPath* path = PathNewState(words);
    PathStaticData* staticData = path->staticData;
    Cursor chunk = {static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes};
    // The costs of the table add up to 1, with nearly all of it on the planes. Lambdas without
    // captures adapt the steps that do not need the static data to the common signature.
    struct Step {
        float cost;
        const char* (*run)(PathStaticData* data, Cursor* chunk);
    };
    static const Step kSteps[] = {
        {0.0f, [](PathStaticData*, Cursor* c) { return ReadHeader(c); }},
        {0.0f, [](PathStaticData*, Cursor* c) { return SkipStarts(c); }},
        {0.9f, ReadPlanes},
        {0.1f, ReadPlaneTable},
        {0.0f, ReadObstacles},
        {0.0f, ReadChecksum},
        {0.0f, [](PathStaticData*, Cursor* c) { return ReadEnd(c); }},
    };
    for (const Step& step : kSteps) {
        if (progress)
            MsProgressBeginTask(progress, step.cost);
        const char* error = step.run(staticData, &chunk);
        // Closed before the error is examined, so each begun task is also ended when the step
        // fails.
        if (progress)
            MsProgressEndTask(progress);
        if (error) {
            LogMsgAnsi(LOG_TYPE_ERROR, "Path: import failed: %s", error);
            PathFreeState(path);
            return nullptr;
        }
    }
    uint32_t planes = staticData->map.Count();
    // Cleared flags mean that no plane starts with PATH_PLANE_OFF set. The node table gets one
    // null entry per global trapezoid id.
    path->mapFlags.SetCount(planes, planes);
    memset(path->mapFlags.Ptr(), 0, planes * sizeof(uint32_t));
    path->nodeByTrapezoid.SetCount(staticData->trapezoidTotal, staticData->trapezoidTotal);
    memset(path->nodeByTrapezoid.Ptr(), 0, staticData->trapezoidTotal * sizeof(IPath::PathNode*));
    ASSERTMSG(path->perturbCounter == 0, "path->perturbCounter == 0");
    return path;
}

namespace {

// The working state of one expansion.
struct StripWork {
    uint32_t terrainClass;
    const float* rect;
    uint32_t flags;
    CTerrain* terrain;
    CProps* props;
    CZones* zones;
    MapCollision* collision;
    MsProgress* progress;
    TArray<uint8_t>* out;
    TArray<Coord2f> starts{8};
    TArray<PathSegment> segments{4};
    TArray<PathPortalInput> portals{16};
    TArray<PathSeedPoint> seeds{10};
    TArray<uint16_t> planeTable{128};
    // XOR of the checksums of the plane and obstacle bodies; StripChecksum compares it once both
    // are in.
    uint32_t checksum = 0;
};


// The short form takes 9 bytes because its version is a single byte. Written out as a full word it
// makes the 12 bytes that ReadHeader expects.
const char* StripHeader(StripWork& w, Cursor* in) {
    if (!in->Has(9))
        return "header cut short";
    const uint32_t magic = in->U32(), version = in->U8(), sequence = in->U32();
    if (magic != PATH_MAGIC || version != PATH_VERSION)
        return "header of another kind or version";
    MapAppendU32(w.out, magic);
    MapAppendU32(w.out, version);
    MapAppendU32(w.out, sequence);
    return nullptr;
}

const char* StripStarts(StripWork& w, Cursor* in) {
    if (!MsChunkReadRecord(MAP_STAGE_STRIP, &in->at, in->end, PATH_TAG_STARTS, nullptr) || !in->Has(2))
        return "start points missing";
    // No length is requested for the source record, so this step has to consume the body exactly;
    // the next read from the source starts where it stops.
    const uint32_t count = in->U16();
    if (!in->Has(uint64_t(count) * 8))
        return "start points cut short";
    uint32_t at = 0;
    MsChunkBeginRecord(MAP_STAGE_BLOAT, PATH_TAG_STARTS, 0, &at, w.out);
    MapAppendU16(w.out, count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* point = in->at;
        const float x = in->F32(), y = in->F32();
        w.starts.Append({x, y});
        // The source bytes are copied as they stand, so the points reach the output bit for bit,
        // while the decoded pair serves the build.
        w.out->AppendRun(point, 8);
    }
    MsChunkEndRecord(MAP_STAGE_BLOAT, at, w.out);
    return nullptr;
}

// Takes nothing from the source: the planes are built anew from terrain, props and collision. It
// must follow StripStarts, whose points become seeds of the ground.
const char* StripPlanes(StripWork& w, Cursor*) {
    PathProgressBegin(w.progress, 0.2f);
    const bool gathered = PathGatherBuildInput(w.terrainClass, w.rect, w.flags, w.starts.Count(), w.starts.Ptr(),
                                               w.terrain, w.props, w.collision, w.progress, &w.segments, &w.portals,
                                               &w.seeds, &w.planeTable);
    PathProgressEnd(w.progress);
    if (!gathered)
        return "the build input could not be gathered";
    uint32_t at = 0;
    MsChunkBeginRecord(MAP_STAGE_BLOAT, PATH_TAG_PLANES, 0, &at, w.out);
    PathProgressBegin(w.progress, 0.8f);
    const bool built = PathBuildMaps(MAP_STAGE_BLOAT, w.planeTable.Count(), w.segments, w.portals, w.seeds,
                                     w.progress, w.out);
    PathProgressEnd(w.progress);
    if (!built)
        return "a path map could not be built";
    // Begins four bytes past at and ends at the current end of the output, so bytes written by
    // earlier steps stay out of the sum.
    w.checksum ^= CrcCompute(0, w.out->Ptr() + at + 4, w.out->Count() - at - 4);
    MsChunkEndRecord(MAP_STAGE_BLOAT, at, w.out);
    return nullptr;
}

const char* StripPlaneTable(StripWork& w, Cursor*) {
    uint32_t at = 0;
    MsChunkBeginRecord(MAP_STAGE_BLOAT, PATH_TAG_PLANE_TABLE, 0, &at, w.out);
    const uint32_t count = w.planeTable.Count();
    // The count is stored in 16 bits and would be cut off beyond this. The record already begun is
    // removed by PathStrip.
    if (count > 0xFFFF)
        return "plane table too long";
    MapAppendU16(w.out, count);
    for (uint16_t entry : w.planeTable)
        MapAppendU16(w.out, entry);
    MsChunkEndRecord(MAP_STAGE_BLOAT, at, w.out);
    return nullptr;
}

const char* StripObstacles(StripWork& w, Cursor*) {
    TArray<ZnPlacement> placements{64};
    // Without zones the circle list stays empty, yet the grid is still built and written, because
    // ReadObstacles insists on the record.
    if (w.zones)
        ZnGetPlacements(w.zones, 2, 1, &placements);
    TArray<PathObstacle> circles{64};
    for (const ZnPlacement& p : placements)
        circles.Append({p.position.x, p.position.y, p.radius});
    PathObstacleGrid grid;
    if (!PathBuildObstacleGrid(w.rect, circles.Count(), circles.Ptr(), &grid))
        return "the obstacle grid does not fit its stored form";
    uint32_t at = 0;
    MsChunkBeginRecord(MAP_STAGE_BLOAT, PATH_TAG_OBSTACLES, 0, &at, w.out);
    PathWriteObstacleGrid(grid, w.out);
    w.checksum ^= CrcCompute(0, w.out->Ptr() + at + 4, w.out->Count() - at - 4);
    MsChunkEndRecord(MAP_STAGE_BLOAT, at, w.out);
    return nullptr;
}

const char* StripChecksum(StripWork& w, Cursor* in) {
    if (!MsChunkReadRecord(MAP_STAGE_STRIP, &in->at, in->end, PATH_TAG_CHECKSUM, nullptr) || !in->Has(5))
        return "checksum missing";
    const uint32_t stored = in->U32();
    // Read only to move past the last byte of the body, so that StripEnd finds its record.
    in->U8();
    uint32_t at = 0;
    MsChunkBeginRecord(MAP_STAGE_BLOAT, PATH_TAG_CHECKSUM, 0, &at, w.out);
    MapAppendU32(w.out, stored);
    // A mismatch does not fail the expansion. It is written as 1 and arrives in
    // PathStaticData::outOfSync on import.
    w.out->Append(uint8_t(stored != w.checksum ? 1 : 0));
    MsChunkEndRecord(MAP_STAGE_BLOAT, at, w.out);
    return nullptr;
}

const char* StripEnd(StripWork& w, Cursor* in) {
    if (!MsChunkReadRecord(MAP_STAGE_STRIP, &in->at, in->end, PATH_TAG_END, nullptr))
        return "end record missing";
    // No position is asked for, since the end record has no body to close.
    MsChunkBeginRecord(MAP_STAGE_BLOAT, PATH_TAG_END, 0, nullptr, w.out);
    return nullptr;
}

}  // namespace

// Appends the expanded chunk to output, which may already hold other data. On failure only the
// bytes added here are taken back: with 100 bytes on entry, output has 100 again.
bool PathStrip(uint32_t terrainClass, MapConversionState* state, uint32_t flags, uint32_t bytes, const void* data,
               CTerrain* terrain, CProps* props, CZones* zones, MapCollision* collision, MsProgress* progress,
               TArray<uint8_t>* output) {
    ASSERTMSG(data || !bytes, "stripData || !stripDataLength");
    ASSERTMSG(output, "buffer");
    ASSERTMSG(state, "state");
    StripWork w{terrainClass, state->params.rect, flags, terrain, props, zones, collision, progress, output};
    const uint32_t mark = output->Count();
    Cursor in = {static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes};
    // The order is binding beyond the record layout: the plane table comes out of the plane step,
    // and the checksum step needs the sums of planes and obstacles.
    static const char* (*const kSteps[])(StripWork&, Cursor*) = {
        StripHeader, StripStarts, StripPlanes, StripPlaneTable, StripObstacles, StripChecksum, StripEnd,
    };
    for (auto step : kSteps)
        if (const char* error = step(w, &in)) {
            LogMsgAnsi(LOG_TYPE_ERROR, "Path: expansion failed: %s", error);
            output->SetCount(output->Alloc(), mark);
            return false;
        }
    return true;
}

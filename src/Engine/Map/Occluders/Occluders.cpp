/*
 * Keeps a map's occluder quads and finds those whose centre is near a point. OccludersAdd, used by
 * the import too, stores each occluder in a flat array and marks the tree dirty; the next
 * OccludersQuery rebuilds the tree from that array and then walks it. The array owns the occluders
 * while tree nodes merely point at them, so nodes can be dropped and rebuilt freely. A query may
 * therefore modify the set.
 */
#include "Engine/Map/Occluders/Occluders.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Services/MsChunk.h"

#include <cstring>

namespace {

struct COccluder {
    uint32_t id;
    OccluderQuad quad;
    float centre[3];
    HandleRec* debugModel;  // none in the client
};

// Child k holds occluders that were nearer to m_planes[k] than to the other plane, with ties going
// to slot 1. reach[k] is the largest distance from that plane's centre to a centre anywhere below
// child[k]. Slot 0 fills first, and children appear once both slots are taken.
struct COccluderNode {
    COccluder* m_planes[2];
    float reach[2];
    COccluderNode* child[2];
};

float Distance2(const float a[3], const float b[3]) {
    float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

// Frees what is below node but not node itself, because the root is embedded in the set. Child
// pointers are left stale, so the caller must reset or delete node next.
void FreeNodes(COccluderNode* node) {
    for (COccluderNode* child : node->child) {
        if (child) {
            FreeNodes(child);
            delete child;
        }
    }
}

}  // namespace

struct COccluderSet {
    TArray<COccluder*> occluders{64};
    COccluderNode root{};
    uint32_t treeDirty = 1;
    uint32_t debug = 0;
};

namespace {

void Insert(COccluderNode* node, COccluder* occluder) {
    for (;;) {
        if (!node->m_planes[0]) {
            node->m_planes[0] = occluder;
            return;
        }
        if (!node->m_planes[1]) {
            node->m_planes[1] = occluder;
            return;
        }
        // With squared distances d0 = 9 and d1 = 16, k is 0 and d is 9, so reach[0] becomes at
        // least 3.
        float d0 = Distance2(occluder->centre, node->m_planes[0]->centre);
        float d1 = Distance2(occluder->centre, node->m_planes[1]->centre);
        uint32_t k = d1 > d0 ? 0 : 1;
        float d = k ? d1 : d0;
        if (!node->child[k])
            node->child[k] = new COccluderNode{};
        // Widened at each level on the way down, so it covers the newcomer wherever it finally
        // lands.
        if (node->reach[k] * node->reach[k] < d)
            node->reach[k] = MathSqrt(d);
        node = node->child[k];
    }
}

void Rebuild(COccluderSet* set) {
    set->treeDirty = 0;
    FreeNodes(&set->root);
    set->root = COccluderNode{};
    for (COccluder* occluder : set->occluders)
        Insert(&set->root, occluder);
}

void Visit(const COccluderNode* node, const float q[3], TArray<OccluderQuad>* points, uint32_t* count) {
    ASSERTMSG(node->m_planes[0] || !node->m_planes[1], "m_planes[0]");
    constexpr float R = OCCLUDER_QUERY_RANGE;
    for (uint32_t k = 0; k < 2; ++k) {
        const COccluder* occluder = node->m_planes[k];
        if (!occluder)
            continue;
        float d2 = Distance2(occluder->centre, q);
        if (R * R >= d2) {
            points->Append(occluder->quad);
            ++*count;
        }
        // By the triangle inequality, no centre below child[k] is nearer to q than sqrt(d2) -
        // reach[k]. With a reach of 5000 the child is walked up to 25000 units away, even if this
        // node's own occluder is out of range.
        if (node->child[k] && MathSqrt(d2) <= R + node->reach[k])
            Visit(node->child[k], q, points, count);
    }
}

}  // namespace

COccluderSet* OccludersCreate() {
    return new COccluderSet;
}

COccluderSet* OccludersImport(uint32_t bytes, const void* data) {
    COccluderSet* set = OccludersCreate();
    const uint8_t* at = static_cast<const uint8_t*>(data);
    const uint8_t* end = at + bytes;
    uint32_t skipped = 0;
    bool ok = bytes >= 8 && MapGetU32(at) == OCCLUDERS_MAGIC && MapGetU32(at + 4) == OCCLUDERS_VERSION;
    if (ok) {
        at += 8;
        ok = MsChunkReadRecord(MAP_STAGE_STRIP, &at, end, 0, nullptr) && end - at >= 2;
    }
    if (ok) {
        uint32_t n = MapGetU16(at);
        at += 2;
        set->occluders.Grow(set->occluders.Count() + n, set->occluders.Count());
        for (uint32_t i = 0; ok && i < n; ++i) {
            // An entry is a point count byte, a 32-bit id and 12 bytes per point: 5 + 48 = 53
            // bytes for four points.
            if (end - at < 5) {
                ok = false;
                break;
            }
            uint32_t m = at[0];
            uint32_t id = MapGetU32(at + 1);
            at += 5;
            if (uint32_t(end - at) < 12 * m) {
                ok = false;
                break;
            }
            if (m == 4) {
                OccluderQuad quad;
                for (uint32_t p = 0; p < 4; ++p)
                    for (uint32_t c = 0; c < 3; ++c) {
                        uint32_t word = MapGetU32(at + 12 * p + 4 * c);
                        std::memcpy(&quad.points[p][c], &word, 4);
                    }
                OccludersAdd(set, quad, id);
            } else {
                ++skipped;
            }
            // Skipped entries advance too, or the next one would be read from the wrong place.
            at += 12 * m;
        }
    }
    ok = ok && MsChunkReadRecord(MAP_STAGE_STRIP, &at, end, 0xFF, nullptr);
    if (!ok) {
        OccludersFree(set);
        return nullptr;
    }
    if (skipped)
        LogMsg(LOG_TYPE_PERF, u"Skipped %u occluders without four points", skipped);
    return set;
}

void OccludersFree(COccluderSet* set) {
    if (!set)
        return;
    FreeNodes(&set->root);
    for (COccluder* occluder : set->occluders)
        delete occluder;
    delete set;
}

uint32_t OccludersAdd(COccluderSet* set, const OccluderQuad& quad, uint32_t id) {
    COccluder* occluder = new COccluder{id, quad, {0.0f, 0.0f, 0.0f}, nullptr};
    // The centre is the mean of the corners: x values 0, 8, 8, 0 give 4. Queries test this point
    // alone, so a large quad may extend into range and still be left out.
    for (uint32_t c = 0; c < 3; ++c) {
        float sum = 0.0f;
        for (uint32_t p = 0; p < 4; ++p)
            sum += quad.points[p][c];
        occluder->centre[c] = sum / 4.0f;
    }
    set->occluders.Append(occluder);
    set->treeDirty = 1;
    return set->occluders.Count() - 1;
}

void OccludersQuery(COccluderSet* set, const float point[3], TArray<OccluderQuad>* points, uint32_t* count) {
    // The count covers this call alone, whereas points keeps what the caller already had in it.
    if (set->treeDirty)
        Rebuild(set);
    *count = 0;
    Visit(&set->root, point, points, count);
}

void OccludersAddDebugModels(COccluderSet* set, TArray<HandleRec*>* models) {
    if (!set->debug)
        return;
    for (const COccluder* occluder : set->occluders)
        if (occluder->debugModel)
            models->Append(occluder->debugModel);
}

void OccludersToggleDebug(COccluderSet*) {
    LogMsg(LOG_TYPE_DEBUG, u"Occlusion plane rendering is only enabled for Dev. build versions.");
}


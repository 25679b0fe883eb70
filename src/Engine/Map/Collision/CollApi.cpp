/*
 * Turns a map's collision chunk into outlines of vertices, and those outlines into the vertex and
 * edge lists of the path builder. CollImport checks the header, then ParsePolygons fills one
 * shared vertex array into which each polygon points; a failed parse goes through CollDestroy, so
 * the caller gets a whole object or null. CollGetPathEdges only reads the object and appends to
 * the caller's arrays.
 */
#include "Engine/Map/Collision/CollApi.h"

#include <cstring>

#include "Base/Os/Assert.h"
#include "Engine/Map/MapData.h"

namespace {

constexpr uint32_t kHeaderBytes = 9;
constexpr uint32_t kVertexBytes = 9;
constexpr uint32_t kPolygonGrowth = 64;
constexpr uint32_t kVertexGrowth = 21;

bool ParsePolygons(MapCollision* collision, const uint8_t* at, const uint8_t* end) {
    uint32_t polygons = MapGetU16(at + 5);
    uint32_t total = MapGetU16(at + 7);
    at += kHeaderBytes;
    // Sized once, before a polygon takes a pointer into it; growing it later could move the
    // vertices away from under them.
    collision->vertices.SetCount(total, total);
    uint32_t used = 0;
    for (uint32_t i = 0; i < polygons; ++i) {
        if (end - at < 1)
            return false;
        uint32_t k = *at++;
        CollPolygon* polygon = new CollPolygon{i, k, collision->vertices.Ptr() + used, 1};
        // Appended before its vertices are checked, so that CollDestroy frees it when the check
        // fails.
        collision->polygons.Append(polygon);
        // used never exceeds total, so the subtraction cannot wrap; the product is taken in 64
        // bits.
        if (total - used < k || uint64_t(end - at) < uint64_t(k) * kVertexBytes)
            return false;
        for (uint32_t v = 0; v < k; ++v, at += kVertexBytes) {
            CollVertex& vertex = collision->vertices[used++];
            vertex.x = float(int32_t(MapGetU32(at)));
            vertex.y = float(int32_t(MapGetU32(at + 4)));
            vertex.flags = at[8];
        }
    }
    return true;
}

}  // namespace

MapCollision* CollCreate() {
    MapCollision* collision = new MapCollision;
    collision->polygons.SetChunk(kPolygonGrowth);
    collision->vertices.SetChunk(kVertexGrowth);
    return collision;
}

void CollDestroy(MapCollision* collision) {
    ASSERTMSG(collision, "collision");
    for (CollPolygon* polygon : collision->polygons)
        delete polygon;
    delete collision;
}

MapCollision* CollImport(uint32_t bytes, const void* data, uint32_t parse) {
    if (!parse)
        return CollCreate();
    const uint8_t* at = static_cast<const uint8_t*>(data);
    if (!data || bytes < kHeaderBytes || MapGetU32(at) != COLL_SIGNATURE || at[4] != COLL_VERSION)
        return nullptr;
    MapCollision* collision = CollCreate();
    if (!ParsePolygons(collision, at, at + bytes)) {
        CollDestroy(collision);
        return nullptr;
    }
    return collision;
}

void CollGetPathEdges(const MapCollision* collision, TArray<PathVertex>* vertices, TArray<Coord2f>* edges) {
    // A blocking vertex starts an edge that the next vertex (even in the next outline) ends.
    uint32_t counter = 0x8000;
    bool pending = false;
    for (const CollPolygon* polygon : collision->polygons) {
        if (!polygon->vertexCount)
            continue;
        for (uint32_t v = 0; v < polygon->vertexCount; ++v) {
            const CollVertex& vertex = polygon->vertices[v];
            PathVertex* out = vertices->Append({vertex.x, vertex.y, 0.0f, 0, 0, 0});
            if (pending) {
                edges->Append({vertex.x, vertex.y});
                pending = false;
            }
            if (vertex.flags & 3) {
                if (vertex.flags & 1)
                    out->flags |= 0xC;
                if (vertex.flags & 2)
                    out->flags |= 0x14;
                // Only blocking vertices take ids, from 0x8000 up; the mask wraps them to 0 after
                // 32768 of them.
                out->id = counter & 0xFFFF;
                edges->Append({vertex.x, vertex.y});
                ++counter;
                pending = true;
            }
        }
        // Empty outlines were skipped above, so the last vertex in the array belongs to this
        // polygon.
        vertices->Last().flags |= PATH_VERTEX_LAST;
    }
}

/*
 * Works out how much of the path from listener to source is taken away by polygons. Changes that
 * affect a box or a tree are not applied at once: they link the geometry into the system's changed
 * list, and the next occlusion query empties that list through SoundGeometryPrepare before it
 * walks anything. The query then goes through the manager's tree of world boxes, moves the segment
 * into the frame of each geometry it meets, and walks that geometry's own tree, where each polygon
 * hit multiplies the two transmissions. A false from a polygon test ends both walks.
 */
#include "External/Src/Mixr/src/SoundGeometry.h"

#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float BLOCKED = 0.05f;    // both paths below this: nothing further matters
constexpr float WIDENING = 0.01f;   // gives polygons in an axis plane some volume

float Dot(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void Cross(const float* a, const float* b, float* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void Transform(const float m[3][4], const float* v, float* out) {
    for (int r = 0; r < 3; ++r)
        out[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2];
}

// A linked node is not empty, so a geometry changed several times between two queries stands in
// the list once and is prepared once.
void MarkChanged(SoundGeometry* g) {
    if (g->m_changedNode.IsEmpty())
        g->m_changedNode.AddBefore(&g->m_system->m_geometryChangedList);
    g->m_system->m_geometryChanged = true;
}

// Derives the polygon's normal, plane offset and box from its vertices, then brings its place in
// the geometry's tree up to date. The box must be final before the tree is touched, since the tree
// places the item by it.
void PreparePolygon(SoundGeometry* g, SoundGeometryPolygon* p) {
    const float* v = p->vertices;
    float normal[3] = {};
    // Sums the cross products of the triangle fan around the first vertex. The unit square
    // (0,0,0), (1,0,0), (1,1,0), (0,1,0) gives (0,0,1) twice, so (0,0,2), which becomes the normal
    // (0,0,1): it points to the side from which the vertices run counter-clockwise.
    for (int32_t i = 0; i + 2 < p->vertexCount; ++i) {
        float a[3], b[3], c[3];
        for (int k = 0; k < 3; ++k) {
            a[k] = v[3 * (i + 1) + k] - v[k];
            b[k] = v[3 * (i + 2) + k] - v[k];
        }
        Cross(a, b, c);
        for (int k = 0; k < 3; ++k)
            normal[k] += c[k];
    }
    const float length = std::sqrt(Dot(normal, normal));
    // A zero sum means that the polygon has no area, so there is no direction to normalise and no
    // division by zero may happen. The flag keeps such a polygon out of the tree.
    if (length > 0.0f) {
        for (int k = 0; k < 3; ++k)
            p->normal[k] = normal[k] / length;
        p->flags &= ~SOUND_POLYGON_DEGENERATE;
    } else {
        p->flags |= SOUND_POLYGON_DEGENERATE;
    }
    p->d = Dot(p->normal, v);
    // Must come before the insertion, which may take a node from the pool. With one node lent per
    // polygon the pool suffices, as a binary tree has fewer inner nodes than leaves. Later calls
    // for the same polygon do nothing.
    SoundGeometryTreeGiveNode(&g->m_tree, &p->spare);
    float* box = p->item.box;
    for (int a = 0; a < 3; ++a)
        box[2 * a] = box[2 * a + 1] = v[a];
    for (int32_t i = 1; i < p->vertexCount; ++i) {
        for (int a = 0; a < 3; ++a) {
            box[2 * a] = std::min(box[2 * a], v[3 * i + a]);
            box[2 * a + 1] = std::max(box[2 * a + 1], v[3 * i + a]);
        }
    }
    // The growth is 1% of the longest side, applied to all six faces: a 10 by 4 polygon in the
    // plane z = 0 gets a z range of -0.1..0.1.
    const float grow = WIDENING * std::max({box[MAX_X] - box[MIN_X], box[MAX_Y] - box[MIN_Y], box[MAX_Z] - box[MIN_Z]});
    for (int a = 0; a < 3; ++a) {
        box[2 * a] -= grow;
        box[2 * a + 1] += grow;
    }
    // Removing an item that is not in the tree does nothing, so a polygon that was degenerate from
    // the start passes here too.
    if (p->flags & SOUND_POLYGON_DEGENERATE)
        SoundGeometryTreeRemove(&g->m_tree, &p->item);
    else if (p->item.flags & SOUND_GEOMETRY_ITEM_IN_TREE)
        SoundGeometryTreeUpdate(&g->m_tree, &p->item);
    else
        SoundGeometryTreeInsert(&g->m_tree, &p->item);
}

// The cast relies on item being the first member of SoundGeometryPolygon.
bool PolygonTest(SoundGeometryItem* item, void* context) {
    return SoundGeometryPolygonTest(reinterpret_cast<SoundGeometryPolygon*>(item),
                                    static_cast<SoundGeometryQuery*>(context));
}

// Runs the query through one geometry. Instead of moving the polygons to the world, it moves the
// segment into the local frame: the position is subtracted first, then the inverse rotation
// applied. The transmissions stay in the query, so losses add up across geometries.
bool GeometryTest(SoundGeometryItem* item, void* context) {
    auto* query = static_cast<SoundGeometryQuery*>(context);
    SoundGeometry* g = reinterpret_cast<SoundGeometryBoxItem*>(item)->geometry;
    float start[3], end[3];
    std::copy(query->start, query->start + 3, start);
    std::copy(query->end, query->end + 3, end);
    float rel[3];
    for (int k = 0; k < 3; ++k)
        rel[k] = start[k] - g->m_position[k];
    Transform(g->m_inverse, rel, query->start);
    for (int k = 0; k < 3; ++k)
        rel[k] = end[k] - g->m_position[k];
    Transform(g->m_inverse, rel, query->end);
    query->geometry = g;
    const bool goOn = SoundGeometryTreeQuery(&g->m_tree, query->start, query->end, PolygonTest, query);
    // The next geometry starts again from world coordinates, so the ends are put back even when
    // the walk was cut short.
    std::copy(start, start + 3, query->start);
    std::copy(end, end + 3, query->end);
    query->geometry = nullptr;
    return goOn;
}

// A NaN fails both comparisons and is refused as well.
bool ValidOcclusion(float value) {
    return value >= 0.0f && value <= 1.0f;
}

}  // namespace

// The owner pointers lead from a list node back to the geometry, and the world box's pointer does
// the same for the manager's tree. They hold the object's address, which is why copying is
// deleted.
SoundGeometry::SoundGeometry() {
    m_node.owner = this;
    m_changedNode.owner = this;
    m_worldBox.geometry = this;
}

// Start is the listener and end the source, so the sign of ds tells which side of the polygon the
// listener is on. A true return means go on with the walk, whether or not the polygon was hit.
bool SoundGeometryPolygonTest(SoundGeometryPolygon* p, SoundGeometryQuery* q) {
    const float ds = Dot(p->normal, q->start) - p->d;
    const float de = Dot(p->normal, q->end) - p->d;
    // Leaves unless the ends lie strictly on opposite sides. An end that lies in the plane counts
    // as no crossing, and ds - de below cannot be zero.
    if ((ds >= 0.0f && de >= 0.0f) || (ds <= 0.0f && !(de > 0.0f)))
        return true;
    // A single-sided polygon takes nothing away when the listener is on the side its normal points
    // to; it acts only on paths that start behind it.
    if (ds > 0.0f && !(p->flags & SOUND_POLYGON_DOUBLE_SIDED))
        return true;
    // The fraction of the way to the plane: ds = 2 and de = -6 give t = 2 / 8 = 0.25.
    const float t = ds / (ds - de);
    float x[3];
    for (int k = 0; k < 3; ++k)
        x[k] = q->start[k] + t * (q->end[k] - q->start[k]);
    const float* v = p->vertices;
    // The crossing point must not lie beyond any edge's line, which describes a convex outline.
    // Edge x normal points outward for either winding, because the normal was derived from the
    // same vertex order. A point exactly on an edge counts as a hit.
    for (int32_t i = 0; i < p->vertexCount; ++i) {
        const float* a = v + 3 * i;
        const float* b = v + 3 * ((i + 1) % p->vertexCount);
        const float edge[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float toX[3] = {x[0] - a[0], x[1] - a[1], x[2] - a[2]};
        float outward[3];
        Cross(edge, p->normal, outward);
        if (Dot(toX, outward) > 0.0f)
            return true;
    }
    // Losses multiply: two polygons of occlusion 0.5 leave 0.5 * 0.5 = 0.25. Stopping needs both
    // paths below the limit, since one may be blocked while the other still passes.
    q->direct *= 1.0f - p->directOcclusion;
    q->reverb *= 1.0f - p->reverbOcclusion;
    return !(q->direct < BLOCKED && q->reverb < BLOCKED);
}

// Polygons come first, because the local box is read from the tree they are placed in, and the
// world box is made from the local one. Inactive geometries go through the same steps, so
// switching one on later only has to place its world box.
void SoundGeometryPrepare(SoundGeometry* g) {
    while (!g->m_changedPolygons.IsEmpty()) {
        SoundListNode* n = g->m_changedPolygons.next;
        n->Remove();
        PreparePolygon(g, static_cast<SoundGeometryPolygon*>(n->owner));
    }
    std::fill(g->m_localBox, g->m_localBox + 6, 0.0f);
    // An inner root's box already covers the items listed at it, but a leaf's box is only its own,
    // so the root's list is added here. With no polygon in the tree the box stays a point at the
    // geometry's origin.
    if (SoundGeometryItem* root = g->m_tree.root) {
        std::copy(root->box, root->box + 6, g->m_localBox);
        for (SoundGeometryItem* m = root->next; m; m = m->next) {
            for (int a = 0; a < 3; ++a) {
                g->m_localBox[2 * a] = std::min(g->m_localBox[2 * a], m->box[2 * a]);
                g->m_localBox[2 * a + 1] = std::max(g->m_localBox[2 * a + 1], m->box[2 * a + 1]);
            }
        }
    }
    float centre[3], half[3], worldCentre[3];
    for (int a = 0; a < 3; ++a) {
        centre[a] = (g->m_localBox[2 * a] + g->m_localBox[2 * a + 1]) * 0.5f;
        half[a] = (g->m_localBox[2 * a + 1] - g->m_localBox[2 * a]) * 0.5f;
    }
    Transform(g->m_matrix, centre, worldCentre);
    float* box = g->m_worldBox.item.box;
    // Each world half extent is the sum of the local ones weighted by the absolute matrix row.
    // Half extents of 1 and 1 turned by 45 degrees give 0.707 + 0.707 = 1.414, so the box always
    // encloses the turned one.
    for (int r = 0; r < 3; ++r) {
        const float extent = std::fabs(g->m_matrix[r][0]) * half[0] + std::fabs(g->m_matrix[r][1]) * half[1] +
                             std::fabs(g->m_matrix[r][2]) * half[2];
        box[2 * r] = worldCentre[r] + g->m_position[r] - extent;
        box[2 * r + 1] = worldCentre[r] + g->m_position[r] + extent;
    }
    SoundGeometryTree* manager = g->m_system->m_geometryTree;
    if (!g->m_active) {
        SoundGeometryTreeRemove(manager, &g->m_worldBox.item);
        return;
    }
    SoundGeometryTreeGiveNode(manager, &g->m_worldBox.spare);
    if (g->m_worldBox.item.flags & SOUND_GEOMETRY_ITEM_IN_TREE)
        SoundGeometryTreeUpdate(manager, &g->m_worldBox.item);
    else
        SoundGeometryTreeInsert(manager, &g->m_worldBox.item);
}

// Needs no preparation by the caller: pending changes are applied here. Without a manager tree or
// without a hit, both results are 0.
SoundResult SoundSystemGetGeometryOcclusion(SoundSystem* s, const SoundVector* listener, const SoundVector* source,
                                            float* direct, float* reverb) {
    if (!s || !listener || !source || !direct || !reverb)
        return SOUND_ERR_INVALID_PARAM;
    while (!s->m_geometryChangedList.IsEmpty()) {
        SoundListNode* n = s->m_geometryChangedList.next;
        // Unlinked before the work, so that the loop advances and a later change can link the
        // geometry again.
        n->Remove();
        SoundGeometryPrepare(static_cast<SoundGeometry*>(n->owner));
    }
    SoundGeometryQuery query;
    query.start[0] = listener->x;
    query.start[1] = listener->y;
    query.start[2] = listener->z;
    query.end[0] = source->x;
    query.end[1] = source->y;
    query.end[2] = source->z;
    if (s->m_geometryTree)
        SoundGeometryTreeQuery(s->m_geometryTree, query.start, query.end, GeometryTest, &query);
    *direct = 1.0f - query.direct;
    *reverb = 1.0f - query.reverb;
    return SOUND_OK;
}

// The comparison is written so that NaN is refused too. A tree takes its scale when it is made, so
// existing ones, the manager's included, keep theirs.
SoundResult SoundSystemSetGeometryWorldSize(SoundSystem* s, float size) {
    if (!s || !(size > 0.0f))
        return SOUND_ERR_INVALID_PARAM;
    s->m_geometryWorldSize = size;
    return SOUND_OK;
}

SoundResult SoundSystemCreateGeometry(SoundSystem* s, int32_t maxPolygons, int32_t maxVertices,
                                      SoundGeometry** out) {
    if (!s || !out || maxPolygons <= 0 || maxVertices <= 0 || maxPolygons > 0x1000000 || maxVertices > 0x1000000)
        return SOUND_ERR_INVALID_PARAM;
    *out = nullptr;
    // The manager's tree is made with the first geometry and goes with the last one; it stays if a
    // later step here fails.
    if (!s->m_geometryTree) {
        s->m_geometryTree = SOUND_NEW(SoundGeometryTree);
        if (!s->m_geometryTree)
            return SOUND_ERR_MEMORY;
        s->m_geometryTree->scale = 1.0f / s->m_geometryWorldSize;
    }
    auto* g = SOUND_NEW(SoundGeometry);
    if (!g)
        return SOUND_ERR_MEMORY;
    // Both arrays get their full size now and never move, as trees, lists and polygons hold
    // pointers into them. The polygon memory is raw until SoundGeometryAddPolygon constructs an
    // entry.
    g->m_polygons = static_cast<SoundGeometryPolygon*>(
        SOUND_ALLOC(static_cast<uint32_t>(sizeof(SoundGeometryPolygon)) * static_cast<uint32_t>(maxPolygons)));
    g->m_vertices = static_cast<float*>(SOUND_ALLOC(static_cast<uint32_t>(3 * sizeof(float)) * static_cast<uint32_t>(maxVertices)));
    if (!g->m_polygons || !g->m_vertices) {
        if (g->m_polygons)
            SOUND_FREE(g->m_polygons);
        if (g->m_vertices)
            SOUND_FREE(g->m_vertices);
        SOUND_DELETE(g);
        return SOUND_ERR_MEMORY;
    }
    g->m_system = s;
    g->m_maxPolygons = maxPolygons;
    g->m_maxVertices = maxVertices;
    g->m_tree.scale = 1.0f / s->m_geometryWorldSize;
    g->m_node.AddBefore(&s->m_geometries);
    MarkChanged(g);
    *out = g;
    return SOUND_OK;
}

// Takes the next polygon entry and the next run of vertices from the fixed arrays and copies the
// points. Normal, plane and box are left to the next query. The limit of 0xFFFF is what
// vertexCount can hold.
SoundResult SoundGeometryAddPolygon(SoundGeometry* g, float directOcclusion, float reverbOcclusion, bool doubleSided,
                                    int32_t count, const SoundVector* vertices, int32_t* index) {
    if (!g || !vertices || count < 3 || count > 0xFFFF || !ValidOcclusion(directOcclusion) ||
        !ValidOcclusion(reverbOcclusion))
        return SOUND_ERR_INVALID_PARAM;
    // Checked before anything is written, so a refused polygon leaves the geometry as it was.
    if (g->m_numPolygons >= g->m_maxPolygons || count > g->m_maxVertices - g->m_numVertices)
        return SOUND_ERR_MEMORY;
    auto* p = new (&g->m_polygons[g->m_numPolygons]) SoundGeometryPolygon;
    p->changed.owner = p;
    p->vertices = g->m_vertices + 3 * g->m_numVertices;
    for (int32_t i = 0; i < count; ++i) {
        p->vertices[3 * i] = vertices[i].x;
        p->vertices[3 * i + 1] = vertices[i].y;
        p->vertices[3 * i + 2] = vertices[i].z;
    }
    p->vertexCount = static_cast<uint16_t>(count);
    p->directOcclusion = directOcclusion;
    p->reverbOcclusion = reverbOcclusion;
    p->flags = doubleSided ? SOUND_POLYGON_DOUBLE_SIDED : 0;
    if (index)
        *index = g->m_numPolygons;
    g->m_numVertices += count;
    ++g->m_numPolygons;
    p->changed.AddBefore(&g->m_changedPolygons);
    MarkChanged(g);
    return SOUND_OK;
}

// Needs no change mark: the polygon test reads these values directly, and neither box nor tree
// depends on them.
SoundResult SoundGeometrySetPolygonAttributes(SoundGeometry* g, int32_t index, float directOcclusion,
                                              float reverbOcclusion, bool doubleSided) {
    if (!g || index < 0 || index >= g->m_numPolygons || !ValidOcclusion(directOcclusion) ||
        !ValidOcclusion(reverbOcclusion))
        return SOUND_ERR_INVALID_PARAM;
    SoundGeometryPolygon* p = &g->m_polygons[index];
    p->directOcclusion = directOcclusion;
    p->reverbOcclusion = reverbOcclusion;
    // Only the double-sided bit is replaced; the degenerate bit, set by the preparation, must
    // survive.
    p->flags = static_cast<uint16_t>((p->flags & ~SOUND_POLYGON_DOUBLE_SIDED) | (doubleSided ? SOUND_POLYGON_DOUBLE_SIDED : 0));
    return SOUND_OK;
}

// Only the world box depends on the position, so the polygon tree is left alone.
SoundResult SoundGeometrySetPosition(SoundGeometry* g, const SoundVector* position) {
    if (!g || !position)
        return SOUND_ERR_INVALID_PARAM;
    g->m_position[0] = position->x;
    g->m_position[1] = position->y;
    g->m_position[2] = position->z;
    MarkChanged(g);
    return SOUND_OK;
}

SoundResult SoundGeometrySetRotation(SoundGeometry* g, const SoundVector* forward, const SoundVector* up) {
    if (!g || !forward || !up)
        return SOUND_ERR_INVALID_PARAM;
    float f[3] = {forward->x, forward->y, forward->z};
    float u[3] = {up->x, up->y, up->z};
    float r[3];
    // Right is up x forward, and up is rebuilt from the other two, so the given up need not be
    // perpendicular: forward (0,0,1) with up (0,1,1) gives right (1,0,0) and up (0,1,0).
    Cross(u, f, r);
    const float fl = std::sqrt(Dot(f, f)), rl = std::sqrt(Dot(r, r));
    // A zero forward, a zero up or parallel vectors end here, before the matrices are touched.
    if (!(fl > 0.0f) || !(rl > 0.0f))
        return SOUND_ERR_INVALID_VECTOR;
    for (int k = 0; k < 3; ++k) {
        f[k] /= fl;
        r[k] /= rl;
    }
    Cross(f, r, u);
    // Columns right, up, forward take local to world; the transpose goes back.
    for (int k = 0; k < 3; ++k) {
        g->m_matrix[k][0] = r[k];
        g->m_matrix[k][1] = u[k];
        g->m_matrix[k][2] = f[k];
        g->m_inverse[0][k] = r[k];
        g->m_inverse[1][k] = u[k];
        g->m_inverse[2][k] = f[k];
    }
    MarkChanged(g);
    return SOUND_OK;
}

SoundResult SoundGeometrySetActive(SoundGeometry* g, bool active) {
    if (!g)
        return SOUND_ERR_INVALID_PARAM;
    g->m_active = active;
    MarkChanged(g);
    return SOUND_OK;
}

// The geometry must leave both lists first, so that the loop over the remaining ones and the next
// query no longer meet it.
SoundResult SoundGeometryRelease(SoundGeometry* g) {
    if (!g)
        return SOUND_ERR_INVALID_PARAM;
    SoundSystem* s = g->m_system;
    g->m_changedNode.Remove();
    g->m_node.Remove();
    // The geometry's spare node may hold up other geometries' boxes: the manager's tree
    // is rebuilt from the remaining geometries at the next query.
    SoundGeometryTree* manager = s->m_geometryTree;
    manager->root = manager->pool = nullptr;
    // Each remaining box forgets its old links, and clearing spare also clears the mark that it
    // was lent, so that it can be lent to the emptied pool again. MarkChanged links another node
    // than the one this loop follows.
    for (SoundListNode* n = s->m_geometries.next; n != &s->m_geometries; n = n->next) {
        auto* other = static_cast<SoundGeometry*>(n->owner);
        other->m_worldBox.item.flags &= ~(SOUND_GEOMETRY_ITEM_IN_TREE | SOUND_GEOMETRY_ITEM_LISTED);
        other->m_worldBox.item.parent = other->m_worldBox.item.next = nullptr;
        other->m_worldBox.spare = SoundGeometryItem{};
        MarkChanged(other);
    }
    s->m_geometryChanged = true;
    SOUND_FREE(g->m_polygons);
    SOUND_FREE(g->m_vertices);
    SOUND_DELETE(g);
    if (s->m_geometries.IsEmpty()) {
        SOUND_DELETE(s->m_geometryTree);
        s->m_geometryTree = nullptr;
    }
    return SOUND_OK;
}

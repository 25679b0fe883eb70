// Building sight data from the model placements of the props and the ground cover: each
// model's convex solids are read once, its corner points found once, every placement's
// rectangle sorted into a two-dimensional k-d tree, and models, placements and nodes
// written depth first (child 1's subtree before child 0's).
#include "Engine/Map/Sight/StBuild.h"
#include "Engine/Map/Sight/StApi.h"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Props/PrApi.h"
#include "Engine/Map/Zones/ZnApi.h"
#include "Engine/Model/ModelAnim.h"
#include "Engine/Model/ModelIface.h"

namespace {

// Marks an offset or index not written yet, and is the id of ground cover, which Import keeps out
// of its id map.
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr uint32_t kSplitAt = 5;       // placements a node holds before a small one splits it
constexpr uint32_t kMaxDepth = 32;     // placements of no area would split nodes for ever
constexpr double kDependent = 0.01;    // planes whose triple product is smaller meet nowhere
constexpr double kInsideSlack = 0.01;  // a corner this far outside a plane still counts

HFile DefaultLoad(const char16_t* name) {
    return ModelLoadCollision(name, nullptr);
}

const StModelOps kDefaultOps = {DefaultLoad, ModelReadCollisionPlanes, HandleClose};
StModelOps s_ops = kDefaultOps;

// Points with n . p + d <= 0 are inside.
struct Plane {
    float n[3];
    float d;
};

struct Solid {
    uint32_t flags;
    std::vector<Plane> planes;
};

// offset stays kNone until the model is written, which keeps it from being written twice. A file
// that failed to load leaves solids empty.
struct Model {
    std::u16string name;
    HFile file = nullptr;
    uint32_t offset = kNone;
    std::vector<Solid> solids;
    bool cached = false;
    std::vector<Coord3f> corners;  // model space, every solid's
};

struct Rect {
    float x0, y0, x1, y1;
    float Area() const { return (x1 - x0) * (y1 - y0); }
    bool Valid() const { return x0 <= x1 && y0 <= y1; }
};

struct Placement {
    // Position in the written record, which follows the nodes' order; not the index into
    // Build::placements that nodes hold.
    uint32_t index = kNone;
    uint32_t model;
    Rect rect;
    Coord3f position, forward, up;
    float scale;
    uint32_t id;
};

// Children come in pairs, so testing child[0] tells a leaf from an inner node. The split axis is
// not stored: callers pass it, flipped at each level.
struct Node {
    int32_t child[2] = {-1, -1};
    uint32_t offset = kNone;
    float split;
    Rect rect;
    uint32_t depth;
    std::vector<uint32_t> placements;
};

struct Build {
    std::vector<Model> models;
    std::unordered_map<uint32_t, std::vector<uint32_t>> byHash;  // lookup only; order is models'
    std::vector<Placement> placements;
    std::vector<Node> nodes;
};

// Finds a model by name, ignoring case, and loads its file at the first request; a failed load is
// kept as a null file and not tried again. Indices are handed out because models moves its
// elements as it grows.
uint32_t FindModel(Build& b, const char16_t* name) {
    std::vector<uint32_t>& bucket = b.byHash[StrHashI(name, STR_COUNT_ALL)];
    for (uint32_t i : bucket)
        if (!StrCmpI(b.models[i].name.c_str(), name, STR_COUNT_ALL))
            return i;
    Model m;
    m.name = name;
    m.file = s_ops.loadCollision(name);
    b.models.push_back(std::move(m));
    bucket.push_back(uint32_t(b.models.size() - 1));
    return uint32_t(b.models.size() - 1);
}

float Get(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// Cuts the flat plane array into solids: at runs on across them, so counts of 6 and 4 take planes
// 0 to 5 and 6 to 9. With only 8 planes the second solid keeps two, and Corners then rejects the
// whole model.
void ReadSolids(Model& m) {
    TArray<uint8_t> flags{8}, planes{64};
    TArray<uint32_t> counts{8};
    s_ops.readPlanes(m.file, &flags, &counts, &planes);
    uint32_t at = 0;
    const uint32_t total = planes.Count() / 16;
    for (uint32_t s = 0; s < flags.Count() && s < counts.Count(); ++s) {
        Solid solid{uint32_t(flags[s] & 0xF), {}};
        for (uint32_t i = 0; i < counts[s] && at < total; ++i, ++at) {
            const uint8_t* r = planes.Ptr() + 16 * at;
            solid.planes.push_back({{Get(r), Get(r + 4), Get(r + 8)}, Get(r + 12)});
        }
        m.solids.push_back(std::move(solid));
    }
}

double Dot(const double a[3], const double b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void CrossD(const double a[3], const double b[3], double out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// The corner points of a model's solids, computed once; empty when a solid has fewer than
// three planes or no corner.
const std::vector<Coord3f>& Corners(Model& m) {
    if (m.cached)
        return m.corners;
    // Set before the work, so a rejected model is not computed again; corners is filled only at
    // the end, so an early return leaves it empty.
    m.cached = true;
    std::vector<Coord3f> all;
    for (const Solid& solid : m.solids) {
        const uint32_t n = uint32_t(solid.planes.size());
        if (n < 3)
            return m.corners;
        size_t kept = 0;
        // Three planes meeting in a point give a candidate, kept if it lies inside the whole
        // solid. A box has 20 triples: 12 hold two parallel planes and drop out, 8 give its
        // corners. Where four planes meet a corner can repeat, which does not affect the minimum
        // and maximum in Bounds.
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t j = i + 1; j < n; ++j)
                for (uint32_t k = j + 1; k < n; ++k) {
                    Coord3f p;
                    if (!StPlaneIntersect3(solid.planes[i].n, solid.planes[i].d, solid.planes[j].n,
                                           solid.planes[j].d, solid.planes[k].n, solid.planes[k].d, &p))
                        continue;
                    bool inside = true;
                    for (const Plane& q : solid.planes)
                        if (!(q.n[0] * p.x + q.n[1] * p.y + q.n[2] * p.z + q.d <= kInsideSlack))
                            inside = false;
                    if (inside) {
                        all.push_back(p);
                        ++kept;
                    }
                }
        if (!kept)
            return m.corners;
    }
    m.corners = std::move(all);
    return m.corners;
}

// Sets the placement's rectangle from its transformed corners; z is dropped because the tree is
// flat. fmin and fmax pass over NaN, so without a usable number the infinities remain and the last
// test refuses the placement.
bool Bounds(Build& b, Placement& p) {
    const std::vector<Coord3f>& corners = Corners(b.models[p.model]);
    if (corners.empty())
        return false;
    float r[3][4];
    ModelBuildPlacement(p.position, p.forward, p.up, p.scale, r[0], r[1], r[2]);
    Rect rect{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const Coord3f& v : corners) {
        const float x = r[0][0] * v.x + r[0][1] * v.y + r[0][2] * v.z + r[0][3];
        const float y = r[1][0] * v.x + r[1][1] * v.y + r[1][2] * v.z + r[1][3];
        rect.x0 = std::fmin(rect.x0, x), rect.x1 = std::fmax(rect.x1, x);
        rect.y0 = std::fmin(rect.y0, y), rect.y1 = std::fmax(rect.y1, y);
    }
    p.rect = rect;
    return std::isfinite(rect.x0) && std::isfinite(rect.y0) && std::isfinite(rect.x1) && std::isfinite(rect.y1);
}

float Lo(const Rect& r, uint32_t axis) {
    return axis ? r.y0 : r.x0;
}

float Hi(const Rect& r, uint32_t axis) {
    return axis ? r.y1 : r.x1;
}

void Insert(Build& b, uint32_t placement, uint32_t node, uint32_t axis);

// Passes a placement to each child its rectangle reaches. With the split at 10, 4 to 10 goes to
// child 0 alone, 8 to 12 to both, and a flat 10 to 10 to child 1 through m >= split, without which
// it would be lost.
void InsertChildren(Build& b, uint32_t placement, uint32_t node, uint32_t axis) {
    const Rect& r = b.placements[placement].rect;
    const float split = b.nodes[node].split;
    const float m = Lo(r, axis), M = Hi(r, axis);
    // Copied before recursing, because Insert can grow nodes and move them.
    const int32_t c0 = b.nodes[node].child[0], c1 = b.nodes[node].child[1];
    if (m < split)
        Insert(b, placement, uint32_t(c0), axis ^ 1);
    if (M > split || m >= split)
        Insert(b, placement, uint32_t(c1), axis ^ 1);
}

uint32_t NewNode(Build& b, const Rect& rect, uint32_t axis, uint32_t depth) {
    Node n;
    n.rect = rect;
    n.split = (Lo(rect, axis) + Hi(rect, axis)) / 2;
    n.depth = depth;
    b.nodes.push_back(std::move(n));
    return uint32_t(b.nodes.size() - 1);
}

// Halves a leaf and hands down all it held, large placements included. A root from 0 to 100 in x
// gets children 0 to 50 and 50 to 100, which split y next.
void Split(Build& b, uint32_t node, uint32_t axis) {
    const Rect rect = b.nodes[node].rect;
    const float split = b.nodes[node].split;
    const uint32_t depth = b.nodes[node].depth + 1;
    Rect r0 = rect, r1 = rect;
    (axis ? r0.y1 : r0.x1) = split;
    (axis ? r1.y0 : r1.x0) = split;
    const uint32_t c0 = NewNode(b, r0, axis ^ 1, depth);
    const uint32_t c1 = NewNode(b, r1, axis ^ 1, depth);
    b.nodes[node].child[0] = int32_t(c0);
    b.nodes[node].child[1] = int32_t(c1);
    std::vector<uint32_t> held;
    held.swap(b.nodes[node].placements);
    for (uint32_t p : held)
        InsertChildren(b, p, node, axis);
}

// A placement goes down when the node is full or already split and it covers at most a quarter of
// the node's area; otherwise it stays, even beyond five. In a 100 by 100 node, 50 by 50 can go
// down and 60 by 50 stays. A leaf at depth 32 takes everything.
void Insert(Build& b, uint32_t placement, uint32_t node, uint32_t axis) {
    Node& n = b.nodes[node];
    const bool crowded = n.child[0] >= 0 || n.placements.size() >= kSplitAt;
    const bool small = b.placements[placement].rect.Area() <= n.rect.Area() * 0.25f;
    if (crowded && small && (n.child[0] >= 0 || n.depth < kMaxDepth)) {
        // Split grows nodes and can leave n dangling; only the index is used from here on.
        if (n.child[0] < 0)
            Split(b, node, axis);
        InsertChildren(b, placement, node, axis);
        return;
    }
    n.placements.push_back(placement);
}



// Nodes in writing order: a node before its children, child 1's subtree before child 0's.
std::vector<uint32_t> WritingOrder(const Build& b) {
    std::vector<uint32_t> order, stack{0};
    while (!stack.empty()) {
        const uint32_t n = stack.back();
        stack.pop_back();
        order.push_back(n);
        // Child 1 is pushed last and so comes out first. Parents precede children, which gives the
        // growing child offsets CheckNodes demands.
        for (int c = 0; c < 2; ++c)
            if (b.nodes[n].child[c] >= 0)
                stack.push_back(uint32_t(b.nodes[n].child[c]));
    }
    return order;
}

// Writes only models that a placement in the tree uses. Solid offsets count from the start of the
// record, not of the model: a first model with two solids has its table at 4, solid 0 at 12 and,
// after six planes, solid 1 at 116.
void WriteModels(Build& b, const std::vector<uint32_t>& order, TArray<uint8_t>* out) {
    for (uint32_t n : order)
        for (uint32_t pi : b.nodes[n].placements) {
            Model& m = b.models[b.placements[pi].model];
            if (m.offset != kNone)
                continue;
            m.offset = out->Count();
            MapAppendU32(out, uint32_t(m.solids.size()));
            for (size_t s = 0; s < m.solids.size(); ++s)
                MapAppendU32(out, 0);
            for (size_t s = 0; s < m.solids.size(); ++s) {
                MapPutU32(out->Ptr() + m.offset + 4 + 4 * s, out->Count());
                MapAppendU32(out, m.solids[s].flags);
                MapAppendU32(out, uint32_t(m.solids[s].planes.size()));
                for (const Plane& p : m.solids[s].planes)
                    for (float f : {p.n[0], p.n[1], p.n[2], p.d})
                        MapAppendF32(out, f);
            }
        }
}

// Writes a placement once even if several nodes hold it. The fields must follow StPlacement, and
// the transform is inverted because queries bring their segment into model space.
void WritePlacements(Build& b, const std::vector<uint32_t>& order, TArray<uint8_t>* out) {
    for (uint32_t n : order)
        for (uint32_t pi : b.nodes[n].placements) {
            Placement& p = b.placements[pi];
            if (p.index != kNone)
                continue;
            p.index = out->Count() / SIGHT_PLACEMENT_BYTES;
            MapAppendU32(out, b.models[p.model].offset);
            float r[3][4], inverse[3][4];
            ModelBuildPlacement(p.position, p.forward, p.up, p.scale, r[0], r[1], r[2]);
            StInvertTransform(r, inverse);
            for (const auto& row : inverse)
                for (float f : row)
                    MapAppendF32(out, f);
            MapAppendU32(out, p.id);
        }
}

// Takes two passes, because a child is written after its parent and its offset is not known
// before. A root with two placements takes 24 bytes, so its child 1 starts at 24. A leaf keeps
// zeros, read as no child.
void WriteNodes(Build& b, const std::vector<uint32_t>& order, TArray<uint8_t>* out) {
    for (uint32_t n : order) {
        Node& node = b.nodes[n];
        node.offset = out->Count();
        MapAppendU32(out, 0);
        MapAppendU32(out, 0);
        MapAppendF32(out, node.split);
        MapAppendU32(out, uint32_t(node.placements.size()));
        for (uint32_t pi : node.placements)
            MapAppendU32(out, b.placements[pi].index);
    }
    for (uint32_t n : order) {
        const Node& node = b.nodes[n];
        for (int c = 0; c < 2; ++c)
            if (node.child[c] >= 0)
                MapPutU32(out->Ptr() + node.offset + 4 * c, b.nodes[uint32_t(node.child[c])].offset);
    }
}

}  // namespace

StModelOps StSetModelOps(const StModelOps* ops) {
    const StModelOps previous = s_ops;
    s_ops = ops ? *ops : kDefaultOps;
    return previous;
}

// Cramer's rule by cross products. The planes x = 2, y = 3, z = 4 have d of -2, -3, -4 and a
// determinant of 1, which gives (2, 3, 4).
bool StPlaneIntersect3(const float a[3], float da, const float b[3], float db, const float c[3], float dc,
                       Coord3f* point) {
    const double n1[3] = {a[0], a[1], a[2]}, n2[3] = {b[0], b[1], b[2]}, n3[3] = {c[0], c[1], c[2]};
    double c23[3], c31[3], c12[3];
    CrossD(n2, n3, c23);
    CrossD(n3, n1, c31);
    CrossD(n1, n2, c12);
    const double det = Dot(n1, c23);
    // Written as a negated >= so that NaN fails too; point is then left untouched.
    if (!(std::fabs(det) >= kDependent))
        return false;
    // n . p + d = 0 for each plane.
    double p[3];
    for (int i = 0; i < 3; ++i)
        p[i] = -(double(da) * c23[i] + double(db) * c31[i] + double(dc) * c12[i]) / det;
    *point = {float(p[0]), float(p[1]), float(p[2])};
    return true;
}

// Inverts the 3 x 3 part through its cofactors; scale 2 with offset 10 becomes scale 0.5 with
// offset -5. m is still read while out is filled, so they must not be the same array.
void StInvertTransform(const float m[3][4], float out[3][4]) {
    const double a = m[0][0], b = m[0][1], c = m[0][2];
    const double d = m[1][0], e = m[1][1], f = m[1][2];
    const double g = m[2][0], h = m[2][1], i = m[2][2];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    // Otherwise out becomes a plain copy of m. A uniform scale s has determinant s cubed, so 0.002
    // (8e-9) ends here, as does a mirroring matrix.
    if (!(det > 1e-8)) {
        std::memcpy(out, m, sizeof(float) * 12);
        return;
    }
    const double inv[3][3] = {{(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det},
                              {(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det},
                              {(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det}};
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k)
            out[r][k] = float(inv[r][k]);
        out[r][3] = float(-(inv[r][0] * m[0][3] + inv[r][1] * m[1][3] + inv[r][2] * m[2][3]));
    }
}

// The root takes the map's rectangle, but nothing is clipped to it: a placement outside follows
// the splits to an outer child. With an all-zero rectangle the root has no area, so placements
// with an area stay in it.
void StBuild(CProps* props, CZones* zones, const float rect[4], TArray<uint8_t>* nodes, TArray<uint8_t>* placements,
             TArray<uint8_t>* models) {
    Build b;
    // Must come first: insertion and WritingOrder take node 0 as the root.
    NewNode(b, {rect[0], rect[1], rect[2], rect[3]}, 0, 0);
    TArray<PrPlacement> props_{64};
    TArray<ZnPlacement> cover{64};
    if (props)
        PrGetPlacements(props, &props_);
    if (zones)
        ZnGetPlacements(zones, 1, 1, &cover);
    for (const PrPlacement& p : props_) {
        if ((p.flags & PROP_FLAG_NO_SIGHT) || !p.name)
            continue;
        b.placements.push_back({kNone, FindModel(b, p.name), {}, p.position, p.forward, p.up, p.scale, p.id});
    }
    for (const ZnPlacement& p : cover)
        b.placements.push_back({kNone, FindModel(b, p.fileName), {}, p.position, {0, 1, 0}, p.up, p.scale, kNone});
    for (Model& m : b.models)
        if (m.file)
            ReadSolids(m);
    for (uint32_t i = 0; i < b.placements.size(); ++i) {
        Placement& p = b.placements[i];
        // Bounds fills rect, so Valid comes after it. A placement dropped here enters no node and
        // is not written, nor is its model unless another placement uses it.
        if (b.models[p.model].solids.empty() || !Bounds(b, p) || !p.rect.Valid())
            continue;
        Insert(b, i, 0, 0);
    }
    // The order is fixed: placements store the offsets set by WriteModels, and nodes the indices
    // set by WritePlacements.
    const std::vector<uint32_t> order = WritingOrder(b);
    WriteModels(b, order, models);
    WritePlacements(b, order, placements);
    WriteNodes(b, order, nodes);
    for (Model& m : b.models)
        if (m.file)
            s_ops.close(m.file);
}

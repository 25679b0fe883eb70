// Ray, cone and cylinder tests against geosets. Everything runs in a segment space where the
// ray starts at the origin and runs along +z, so each test is 2D work in x and y plus a z
// distance (the distance along the ray times the direction's length). Whole geosets and then
// triangles are rejected by outcodes before any exact test.
#include "Base/Os/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrGeoInt.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrTrans.h"

#include <cmath>
#include <limits>

namespace {

// The nearest vertex of a hit triangle is never more than this beyond the reported distance.
constexpr float TOLERANCE = 0.1f;

enum : uint8_t {
    OUT_LEFT = 0x1,
    OUT_RIGHT = 0x2,
    OUT_BELOW = 0x4,
    OUT_ABOVE = 0x8,
    OUT_BEHIND = 0x10,
    OUT_BEYOND = 0x20,
};

enum class Shape { Ray, Cone, Cylinder };

// Reused between calls: grown, never shrunk.
TArray<Coord3f> s_positions;
TArray<uint8_t> s_outcodes;
uint32_t s_preparedCount = 0;  // vertices brought into segment space by the last Prepare

uint8_t Outcode(Shape shape, const Coord3f& p, float r, float dist) {
    uint8_t code = 0;
    switch (shape) {
    case Shape::Ray:
        code |= p.x < 0 ? OUT_LEFT : OUT_RIGHT;
        code |= p.y < 0 ? OUT_BELOW : OUT_ABOVE;
        if (p.z < 0)
            code |= OUT_BEHIND;
        else if (p.z > dist)
            code |= OUT_BEYOND;
        break;
    case Shape::Cylinder:
        code |= p.x < -r ? OUT_LEFT : p.x > r ? OUT_RIGHT : 0;
        code |= p.y < -r ? OUT_BELOW : p.y > r ? OUT_ABOVE : 0;
        if (p.z < 0)
            code |= OUT_BEHIND;
        else if (p.z > dist)
            code |= OUT_BEYOND;
        break;
    case Shape::Cone:
        if (p.z > 0) {
            float e = r * p.z;
            code |= p.x < -e ? OUT_LEFT : p.x > e ? OUT_RIGHT : 0;
            code |= p.y < -e ? OUT_BELOW : p.y > e ? OUT_ABOVE : 0;
            if (p.z > dist)
                code |= OUT_BEYOND;
        } else {
            code |= OUT_BEHIND;
            code |= p.x < 0 ? OUT_LEFT : OUT_RIGHT;
            code |= p.y < 0 ? OUT_BELOW : OUT_ABOVE;
        }
        break;
    }
    return code;
}

Coord3f Sub(const Coord3f& a, const Coord3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

float Min3(float a, float b, float c) {
    return MathMin(a, MathMin(b, c));
}

float Max3(float a, float b, float c) {
    return MathMax(a, MathMax(b, c));
}

// z of (b - a) x (p - a) in the plane.
float Cross2(const Coord3f& a, const Coord3f& b, const Coord3f& p) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

void ExactRay(const Coord3f& p0, const Coord3f& p1, const Coord3f& p2, float* dist) {
    if ((p1.x - p0.x) * -p0.y - (p1.y - p0.y) * -p0.x > 0 || (p2.x - p1.x) * -p1.y - (p2.y - p1.y) * -p1.x > 0 ||
        (p0.x - p2.x) * -p2.y - (p0.y - p2.y) * -p2.x > 0)
        return;
    Coord3f a = Sub(p2, p1), b = Sub(p0, p1);
    Coord3f n = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    MathNormalize(&n, n);
    ASSERTMSG(!std::isnan(n.z), "!isnan(normal.z)");
    float z;
    if (n.z != 0) {
        z = (n.x * p0.x + n.y * p0.y + n.z * p0.z) / n.z;
        ASSERTMSG(!std::isnan(z), "!isnan(z)");
        z = MathMin(MathMax(z, Min3(p0.z, p1.z, p2.z)), Max3(p0.z, p1.z, p2.z));
    } else {
        z = Min3(p0.z, p1.z, p2.z);  // the triangle contains the ray's direction
    }
    *dist = MathMin(*dist, z);
}

// First contact of the edge start + t edge (t in [0, 1]) with the cone or cylinder.
void EdgeTest(Shape shape, float r, const Coord3f& s, const Coord3f& e, float* dist) {
    float a, b, c;
    if (shape == Shape::Cone) {
        float m2 = r * r;
        a = e.x * e.x + e.y * e.y - m2 * e.z * e.z;
        b = 2 * (s.x * e.x + s.y * e.y - m2 * s.z * e.z);
        c = s.x * s.x + s.y * s.y - m2 * s.z * s.z;
    } else {
        a = e.x * e.x + e.y * e.y;
        b = 2 * (s.x * e.x + s.y * e.y);
        c = s.x * s.x + s.y * s.y - r * r;
        if (a == 0) {
            // An edge parallel to the axis touches only when it lies within the radius.
            if (c > 0)
                return;
            *dist = MathMin(*dist, e.z > 0 ? s.z : s.z + e.z);
            return;
        }
    }
    float disc = b * b - 4 * a * c;
    if (disc < 0)
        return;
    float v = std::sqrt(disc);
    float t1, t2;
    if (a != 0) {
        t1 = (v - b) / (2 * a);
        t2 = (-b - v) / (2 * a);
        if (t1 > t2) {
            float t = t1;
            t1 = t2;
            t2 = t;
        }
    } else {
        t1 = t2 = 2 * c / ((b > 0 ? -v : v) - b);
    }
    bool in1 = t1 >= 0 && t1 <= 1;
    bool in2 = t2 >= 0 && t2 <= 1;
    float z;
    if (!in1 && !in2)
        return;
    if (in1 && in2)
        z = s.z + (e.z > 0 ? t1 : t2) * e.z;
    else if (e.z < 0)
        z = in1 ? s.z + e.z : s.z + t2 * e.z;
    else
        z = in1 ? s.z + t1 * e.z : s.z;
    *dist = MathMin(*dist, z);
}

void ExactSwept(Shape shape, float r, const Coord3f& p0, const Coord3f& p1, const Coord3f& p2, float* dist) {
    ASSERT(r);
    float minDist = Min3(p0.z, p1.z, p2.z);
    if (minDist >= *dist)
        return;
    auto inside = [&](const Coord3f& p) {
        float reach = shape == Shape::Cone ? r * p.z : r;
        return p.x * p.x + p.y * p.y <= reach * reach;
    };
    if (inside(p0) && inside(p1) && inside(p2)) {
        *dist = minDist;
        return;
    }
    Plane3f plane;
    MathPlaneFromPoints(&plane, p0, p1, p2);
    if (plane.z != 0) {
        Coord3f q;
        if (plane.x == 0 && plane.y == 0) {
            q = {0, 0, -plane.z * plane.d};
        } else {
            float l = std::sqrt(plane.x * plane.x + plane.y * plane.y);
            float ux = -plane.x / l, uy = -plane.y / l;  // where the plane's z grows fastest
            if (shape == Shape::Cone) {
                float g = -plane.d / plane.z, h = l / plane.z;
                float j = g * r / (1 - h * r);
                q = {j * ux, j * uy, g + h * j};
            } else {
                q.x = r * ux;
                q.y = r * uy;
                q.z = -(plane.x * q.x + plane.y * q.y + plane.d) / plane.z;
            }
        }
        if (q.z >= *dist)
            return;
        if (Cross2(p0, p1, q) <= 0 && Cross2(p1, p2, q) <= 0 && Cross2(p2, p0, q) <= 0) {
            *dist = q.z;
            ASSERTMSG(minDist <= *dist + TOLERANCE, "minDist <= *dist + TOLERANCE");
            return;
        }
    }
    EdgeTest(shape, r, p0, Sub(p1, p0), dist);
    EdgeTest(shape, r, p1, Sub(p2, p1), dist);
    EdgeTest(shape, r, p2, Sub(p0, p2), dist);
    ASSERTMSG(minDist <= *dist + TOLERANCE, "minDist <= *dist + TOLERANCE");
}

void Exact(Shape shape, float r, const Coord3f& p0, const Coord3f& p1, const Coord3f& p2, float* dist) {
    if (shape == Shape::Ray)
        ExactRay(p0, p1, p2, dist);
    else
        ExactSwept(shape, r, p0, p1, p2, dist);
}

// Brings the active vertices into segment space and computes their outcodes; false when the
// whole geoset lies outside the shape.
bool Prepare(const CGrGeosetData& data, const GrMatrix* world, bool perGroup, const Coord3f& origin,
             const Coord3f& direction, Shape shape, float r, float dist) {
    uint32_t count = data.m_activeVertexCount;
    s_positions.Grow(count, count);
    s_outcodes.Grow(count, count);
    GrMatrix segment;
    const Coord3f up = std::fabs(direction.y) > std::fabs(direction.x) ? Coord3f{1, 0, 0} : Coord3f{0, 1, 0};
    const float o[3] = {origin.x, origin.y, origin.z}, d[3] = {direction.x, direction.y, direction.z},
                u[3] = {up.x, up.y, up.z};
    GrMatrixLookAt(&segment, o, d, u);
    uint32_t done = 0;
    uint8_t all = 0xFF;
    Coord3f* positions = s_positions.Ptr();
    uint8_t* outcodes = s_outcodes.Ptr();
    const uint8_t* vertex = data.m_vertices.Ptr();
    for (uint32_t g = 0; g < data.m_groupCount && done < count; ++g) {
        GrMatrix m;
        GrMatrixMultiply(&m, segment, perGroup ? world[g] : *world);
        uint32_t n = MathMin(data.m_groupVertexCounts[g], count - done);
        // Each vertex's outcode while its position is at hand: one pass over the vertices.
        for (uint32_t i = 0; i < n; ++i, vertex += data.m_stride) {
            float p[3];
            MemCopy(p, vertex, sizeof(p));
            // GrMatrixTransformPoint's sums in its order, kept in registers: its result read
            // back from memory as a pair of floats would wait for its single-float stores.
            const Coord3f at = {m.m[0][0] * p[0] + m.m[0][1] * p[1] + m.m[0][2] * p[2] + m.m[0][3],
                                m.m[1][0] * p[0] + m.m[1][1] * p[1] + m.m[1][2] * p[2] + m.m[1][3],
                                m.m[2][0] * p[0] + m.m[2][1] * p[1] + m.m[2][2] * p[2] + m.m[2][3]};
            positions[done + i] = at;
            const uint8_t code = Outcode(shape, at, r, dist);
            outcodes[done + i] = code;
            all &= code;
        }
        done += n;
    }
    s_preparedCount = done;
    return done && !all;
}

// Runs fn(i0, i1, i2) for each candidate triangle.
template <class Fn>
void ForCandidates(const CGrGeosetData& data, Fn fn) {
    uint32_t active = s_preparedCount;
    // Every index is checked against the prepared vertices below, so plain pointers serve.
    const Coord3f* positions = s_positions.Ptr();
    const uint8_t* outcodes = s_outcodes.Ptr();
    const uint16_t* idx = data.m_indices.Ptr();
    for (uint32_t t = 0; t + 3 <= data.m_indices.Count(); t += 3) {
        uint32_t i0 = idx[t], i1 = idx[t + 1], i2 = idx[t + 2];
        if (i0 >= active || i1 >= active || i2 >= active)
            continue;  // indices from content that name no active vertex
        if (outcodes[i0] & outcodes[i1] & outcodes[i2] & 0x3F)
            continue;
        const Coord3f& p0 = positions[i0];
        const Coord3f& p1 = positions[i1];
        const Coord3f& p2 = positions[i2];
        if ((p0.y - p1.y) * (p2.x - p1.x) - (p0.x - p1.x) * (p2.y - p1.y) > 0)
            continue;  // faces away
        fn(i0, i1, i2);
    }
}

bool Intersect(const CGrGeosetData& data, const GrMatrix* world, bool perGroup, const Coord3f& origin,
               const Coord3f& direction, Shape shape, float r, float* distance) {
    if (!Prepare(data, world, perGroup, origin, direction, shape, r, *distance))
        return false;
    float best = *distance;
    ForCandidates(data, [&](uint32_t i0, uint32_t i1, uint32_t i2) {
        Exact(shape, r, s_positions[i0], s_positions[i1], s_positions[i2], &best);
    });
    bool hit = best != *distance;
    *distance = best;
    return hit;
}

const CGrGeosetData& DataOf(HGrGeoset geoset) {
    return *IGrGeosetFromHandle(geoset)->m_data;
}

}  // namespace

bool GrGeosetIntersect(HGrGeoset geoset, const Coord3f& origin, const Coord3f& direction, float r, float* distance) {
    return Intersect(DataOf(geoset), GrTransGetMatrix(GR_TRANSFORM_WORLD), false, origin, direction,
                     r != 0 ? Shape::Cone : Shape::Ray, r, distance);
}

bool GrGeosetIntersectCylinder(HGrGeoset geoset, const Coord3f& origin, const Coord3f& direction, float r,
                               float* distance) {
    return Intersect(DataOf(geoset), GrTransGetMatrix(GR_TRANSFORM_WORLD), false, origin, direction,
                     r != 0 ? Shape::Cylinder : Shape::Ray, r, distance);
}

bool IGrGeosetIntersectRay(const CGrGeoset* geoset, const GrMatrix* groupMatrices, const Coord3f& origin,
                           const Coord3f& direction, float r, float* distance) {
    return Intersect(*geoset->m_data, groupMatrices, true, origin, direction, r != 0 ? Shape::Cone : Shape::Ray, r,
                     distance);
}

void GrGeosetCollectTriangles(HGrGeoset geoset, const Coord3f& origin, const Coord3f& direction, float r,
                              TArray<Coord3f>* positions) {
    const CGrGeosetData& data = DataOf(geoset);
    Shape shape = r != 0 ? Shape::Cylinder : Shape::Ray;
    constexpr float UNLIMITED = std::numeric_limits<float>::infinity();
    if (!Prepare(data, GrTransGetMatrix(GR_TRANSFORM_WORLD), false, origin, direction, shape, r, UNLIMITED))
        return;
    ForCandidates(data, [&](uint32_t i0, uint32_t i1, uint32_t i2) {
        float dist = UNLIMITED;
        Exact(shape, r, s_positions[i0], s_positions[i1], s_positions[i2], &dist);
        if (dist == UNLIMITED)
            return;
        for (uint32_t i : {i0, i1, i2}) {
            float p[3];
            MemCopy(p, data.m_vertices.Ptr() + size_t{i} * data.m_stride, sizeof(p));
            positions->Append(Coord3f{p[0], p[1], p[2]});
        }
    });
}

/*
 * Builds bounds (centre, extent, radius) from corners, points or spheres and answers plane, box,
 * cone, ray and view-volume queries on them. The point and sphere builders gather a min/max box
 * and pass it to SetBox; the point builder then tightens the radius. The cone and ray queries
 * share RayOffset, while the view test runs its sphere checks before the costlier box-corner and
 * occluder tests. No state survives a call, so a bound only has to be filled before it is queried.
 */
#include "Engine/Gr/GrBound.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Slack of the radius-against-extent check: a radius never falls short of every extent.
constexpr float TOLERANCE = 1.0f;

// A true distance only for a unit normal. GrBoundCullView compares the result with the radius, so
// its planes need unit normals.
float PlaneDist(const Plane3f& plane, const Coord3f& p) {
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.d;
}

// Trips only when the radius is more than TOLERANCE below all three extents, or when NaN makes
// every comparison false. Radius 0.5 with extents of 1.2 passes, since 1.5 >= 1.2.
void CheckRadius(const GrBound& b) {
    ASSERTMSG((b.m_sphereRadius + TOLERANCE >= b.m_boxExtent.x) || (b.m_sphereRadius + TOLERANCE >= b.m_boxExtent.y) ||
                  (b.m_sphereRadius + TOLERANCE >= b.m_boxExtent.z),
              "(m_sphereRadius + TOLERANCE >= m_boxExtent.x) || (m_sphereRadius + TOLERANCE >= m_boxExtent.y) || "
              "(m_sphereRadius + TOLERANCE >= m_boxExtent.z)");
}

// Centre and extent of the box [min, max]; the radius is the length of the extent.
void SetBox(GrBound* bound, const Coord3f& min, const Coord3f& max) {
    bound->m_center = {(min.x + max.x) / 2, (min.y + max.y) / 2, (min.z + max.z) / 2};
    // Measured from the already rounded centre, so that centre plus extent leads back to max.
    bound->m_boxExtent = {max.x - bound->m_center.x, max.y - bound->m_center.y, max.z - bound->m_center.z};
    bound->m_sphereRadius = MathSqrt(MathVec3Dot(bound->m_boxExtent, bound->m_boxExtent));
}

// The perpendicular offset of the centre from a ray and the distance along it (0 behind).
float RayOffset(const GrBound& bound, const Coord3f& origin, const Coord3f& direction, Coord3f* v) {
    MathSubtract(v, bound.m_center, origin);
    // The direction must have unit length; otherwise t is no distance and the subtraction below
    // leaves v not perpendicular to the ray.
    float t = MathVec3Dot(*v, direction);
    if (t > 0) {
        v->x -= t * direction.x;
        v->y -= t * direction.y;
        v->z -= t * direction.z;
    } else {
        // With the centre not ahead of the origin, v stays the full offset, so callers measure
        // from the origin itself.
        t = 0;
    }
    return t;
}

void PlaneThrough(Plane3f* plane, const Coord3f& n, const Coord3f& eye) {
    *plane = {n.x, n.y, n.z, -MathVec3Dot(n, eye)};
}

}  // namespace

void GrBoundReset(GrBound* bound) {
    MemZero(bound, sizeof(*bound));
}

// Needs min <= max on each axis: swapped corners give negative extents, which CheckRadius does not
// catch. Corners at 2 and 6 give centre 4 and extent 2.
void GrBoundFromBox(GrBound* bound, const Coord3f& min, const Coord3f& max) {
    bound->m_center = {(min.x + max.x) / 2, (min.y + max.y) / 2, (min.z + max.z) / 2};
    bound->m_boxExtent = {(max.x - min.x) / 2, (max.y - min.y) / 2, (max.z - min.z) / 2};
    bound->m_sphereRadius = MathSqrt(MathVec3Dot(bound->m_boxExtent, bound->m_boxExtent));
    CheckRadius(*bound);
}

void GrBoundFromPoints(GrBound* bound, uint32_t count, const void* points, uint32_t stride) {
    if (!count) {
        GrBoundReset(bound);
        return;
    }
    auto at = [&](uint32_t i) {
        // Widening i first keeps the byte offset from wrapping at 32 bits where size_t is larger.
        const float* p = reinterpret_cast<const float*>(static_cast<const uint8_t*>(points) + size_t{i} * stride);
        return Coord3f{p[0], p[1], p[2]};
    };
    Coord3f min = at(0);
    Coord3f max = min;
    for (uint32_t i = 1; i < count; ++i) {
        Coord3f p = at(i);
        min = {MathMin(min.x, p.x), MathMin(min.y, p.y), MathMin(min.z, p.z)};
        max = {MathMax(max.x, p.x), MathMax(max.y, p.y), MathMax(max.z, p.z)};
    }
    SetBox(bound, min, max);
    // A tighter sphere: the farthest point from the centre.
    float farSq = 0;
    for (uint32_t i = 0; i < count; ++i) {
        Coord3f d;
        MathSubtract(&d, at(i), bound->m_center);
        farSq = MathMax(farSq, MathVec3Dot(d, d));
    }
    // Every box face has a point on it, so the smaller radius still reaches the largest extent,
    // rounding aside. Points (+-1, 0, 0) and (0, +-1, 0) give 1 here, against 1.414 from SetBox.
    bound->m_sphereRadius = MathSqrt(farSq);
    CheckRadius(*bound);
}

void GrBoundFromSpheres(GrBound* bound, uint32_t count, const GrSphere* spheres) {
    ASSERT(count);
    Coord3f min = {spheres[0].x - spheres[0].radius, spheres[0].y - spheres[0].radius, spheres[0].z - spheres[0].radius};
    Coord3f max = {spheres[0].x + spheres[0].radius, spheres[0].y + spheres[0].radius, spheres[0].z + spheres[0].radius};
    for (uint32_t i = 1; i < count; ++i) {
        const GrSphere& s = spheres[i];
        min = {MathMin(min.x, s.x - s.radius), MathMin(min.y, s.y - s.radius), MathMin(min.z, s.z - s.radius)};
        max = {MathMax(max.x, s.x + s.radius), MathMax(max.y, s.y + s.radius), MathMax(max.z, s.z + s.radius)};
    }
    // The radius stays the half diagonal, which encloses every sphere but is loose: a single
    // sphere of radius 1 gets 1.732.
    SetBox(bound, min, max);
    const GrBound& b = *bound;
    // The same condition as CheckRadius, but NaN values lead to an empty bound here instead of an
    // assertion.
    if (!((b.m_sphereRadius + TOLERANCE >= b.m_boxExtent.x) || (b.m_sphereRadius + TOLERANCE >= b.m_boxExtent.y) ||
          (b.m_sphereRadius + TOLERANCE >= b.m_boxExtent.z)))
        GrBoundReset(bound);
}

float GrBoundPlaneDistance(const GrBound& bound, const Plane3f& plane) {
    return PlaneDist(plane, bound.m_center);
}

bool GrBoundOverlapsBox(const GrBound& bound, const Coord3f& min, const Coord3f& max) {
    const float lo[3] = {min.x, min.y, min.z};
    const float hi[3] = {max.x, max.y, max.z};
    const float c[3] = {bound.m_center.x, bound.m_center.y, bound.m_center.z};
    const float e[3] = {bound.m_boxExtent.x, bound.m_boxExtent.y, bound.m_boxExtent.z};
    for (int k = 0; k < 3; ++k) {
        // The strict comparison rejects mere contact: [0, 2] against centre 3, extent 1 compares 2
        // < 2. A zero extent on any axis therefore never overlaps, so neither does the empty
        // bound.
        if (!(MathMax(lo[k], c[k] - e[k]) < MathMin(hi[k], c[k] + e[k])))
            return false;
    }
    return true;
}

bool GrBoundTouchesCone(const GrBound& bound, const Coord3f& origin, const Coord3f& direction, float spread) {
    Coord3f v;
    float t = RayOffset(bound, origin, direction, &v);
    // Compares the offset from the axis with the cone's radius at t, widened by the sphere. Centre
    // 10 along and 6 aside, spread 0.5, radius 1: 6 <= 5 + 1 touches.
    return MathSqrt(MathVec3Dot(v, v)) <= t * spread + bound.m_sphereRadius;
}

float GrBoundRayDistance(const GrBound& bound, const Coord3f& origin, const Coord3f& direction) {
    Coord3f v;
    float t = RayOffset(bound, origin, direction, &v);
    float p2 = MathVec3Dot(v, v);
    float r2 = bound.m_sphereRadius * bound.m_sphereRadius;
    // This also covers a sphere behind the ray: v is then the whole offset, so an origin outside
    // the sphere gets infinity.
    if (r2 < p2)
        return std::numeric_limits<float>::infinity();
    // Steps back from the nearest approach by half the chord. Centre 10 along and 3 aside, radius
    // 5: 10 - 4 = 6. From inside the difference is not positive and becomes 0.
    return MathMax(0.0f, t - MathSqrt(r2 - p2));
}

bool GrBoundCullView(const GrBound& bound, const Plane3f* volume, float far, uint32_t occluderCount,
                     const Plane3f* occluders, float* depthKey) {
    *depthKey = 0;
    const Coord3f& c = bound.m_center;
    const Coord3f& e = bound.m_boxExtent;
    // A box reaches at least its smallest extent along any unit normal, so a plane needs the
    // corner test only if the centre lies farther outside than this.
    float minBoxDist = MathMin(e.x, MathMin(e.y, e.z));
    float r = bound.m_sphereRadius;
    ASSERTMSG(!(minBoxDist > r), "minBoxDist <= m_sphereRadius");

    bool marked[GR_VIEW_PLANES] = {};
    float depth = PlaneDist(volume[4], c);
    // Inside is negative, so the kept range runs from r down to -far - r: with far 1000 and r 5,
    // from 5 to -1005.
    if (depth > r || depth < -far - r)
        return false;
    marked[4] = depth > minBoxDist;

    // Each pair: the far side is read only for a sphere wholly inside the near one.
    for (uint32_t first = 0; first < 2; ++first) {
        float d = PlaneDist(volume[first], c);
        if (d > r)
            return false;
        // The sphere cuts this plane, so its partner is skipped; the result can only err towards
        // visible.
        if (d >= -r) {
            marked[first] = d > minBoxDist;
        } else {
            float d2 = PlaneDist(volume[first + 2], c);
            if (d2 > r)
                return false;
            marked[first + 2] = d2 > minBoxDist;
        }
    }

    for (uint32_t k = 0; k < GR_VIEW_PLANES; ++k) {
        if (!marked[k])
            continue;
        const Plane3f& p = volume[k];
        // The corner deepest on the inner side of the plane; if even that one is outside, the
        // whole box is.
        Coord3f corner = {p.x > 0 ? c.x - e.x : c.x + e.x, p.y > 0 ? c.y - e.y : c.y + e.y,
                          p.z > 0 ? c.z - e.z : c.z + e.z};
        if (PlaneDist(p, corner) > 0)
            return false;
    }

    for (uint32_t o = 0; o < occluderCount; ++o) {
        const Plane3f* planes = occluders + o * GR_OCCLUDER_PLANES;
        bool hidden = true;
        // Hidden needs the whole sphere inside all five planes, so one failing plane ends the test
        // for this occluder.
        for (uint32_t k = 0; k < GR_OCCLUDER_PLANES && hidden; ++k)
            hidden = PlaneDist(planes[k], c) <= -r;
        if (hidden)
            return false;
    }

    // Uses the sphere's deep side, depth - r. With far 100, depth -40 and r 10 the key is 0.5 *
    // 0.99902344 + 0.0009765625, about 0.5005. An infinite far yields inf / inf, the NaN replaced
    // below.
    float key = (far + depth - r) * 0.99902344f / far + 0.0009765625f;
    *depthKey = key != key ? 0.0009765625f : key;
    return true;
}

void GrPlaneFrameBuild(GrPlaneFrame* frame, const Coord3f& eye, const Coord3f& forward, const Coord3f& up) {
    // Up must not be parallel to forward, or this cross product is zero and has no direction. Up
    // +y and forward +z give a = +x and b = +y.
    Coord3f a = MathVec3Cross(up, forward);
    MathVec3NormalizeInPlace(&a);
    Coord3f b = MathVec3Cross(forward, a);
    MathVec3NormalizeInPlace(&b);
    PlaneThrough(&frame->planes[0], a, eye);
    PlaneThrough(&frame->planes[1], b, eye);
    // Forward is used as passed, so depths are true distances only if the caller supplies a unit
    // vector.
    PlaneThrough(&frame->planes[2], forward, eye);
    frame->built = 1;
}

void GrBoundMeasureModels(uint32_t modelCount, HandleRec* const* models, const float point[2], float* reach,
                          float zRange[2]) {
    *reach = 0;
    // Starting inverted lets the first sphere set both ends. Without any counted sphere the range
    // stays (+infinity, -infinity) and the reach 0, which callers must expect.
    zRange[0] = std::numeric_limits<float>::infinity();
    zRange[1] = -std::numeric_limits<float>::infinity();
    for (uint32_t i = 0; i < modelCount; ++i) {
        uint32_t count;
        const float* spheres;
        IGrModelGetGroupBounds(IGrModelFromHandle(models[i]), &count, &spheres);
        for (uint32_t s = 0; s < count; ++s) {
            const float* sphere = spheres + 4 * s;
            float radius = sphere[3];
            if (radius == 0)
                continue;
            // Reach goes to the sphere's far edge: a sphere at (3, 4, 2) with radius 1, measured
            // from (0, 0), gives reach 6 and z from 1 to 3.
            float dx = sphere[0] - point[0], dy = sphere[1] - point[1];
            *reach = std::max(*reach, radius + std::sqrt(dx * dx + dy * dy));
            zRange[0] = std::min(zRange[0], sphere[2] - radius);
            zRange[1] = std::max(zRange[1], sphere[2] + radius);
        }
    }
}

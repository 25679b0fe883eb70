// Bounds of models, dynasets and geosets: a box and a sphere around one centre, used to cull
// against the view (spheres first, boxes only against planes that cut the sphere), to pick
// along a ray and to merge bounds. All seven floats zero is the empty bound. Planes are
// Plane3f (normal, d): the signed distance of p is n . p + d, negative meaning inside.
// Pure functions on caller records; nothing allocates.
#pragma once

#include "Base/Rtl/RtlMath.h"

#include <cstdint>

struct HandleRec;

struct GrBound {
    Coord3f m_center;
    float m_sphereRadius;
    Coord3f m_boxExtent;  // the box is centre +- extent on each axis
};
static_assert(sizeof(GrBound) == 7 * 4);

// A sphere of a model's bound list: centre and radius.
struct GrSphere {
    float x, y, z, radius;
};

// Planes of a view volume: 0 and 2 form a pair, as do 1 and 3 (the second of a pair is read
// only for spheres wholly inside the first); 4 is the depth plane, read with a far distance.
inline constexpr uint32_t GR_VIEW_PLANES = 5;
// Planes per occluder; a point inside all five is hidden.
inline constexpr uint32_t GR_OCCLUDER_PLANES = 5;

// Three planes through an eye; the signed distances of a point to them are its side, height
// and depth in the eye's frame. The trailing word is 1 once built.
struct GrPlaneFrame {
    Plane3f planes[3];
    uint32_t built;
};

// All seven floats 0 (empty).
void GrBoundReset(GrBound* bound);
// From two corners.
void GrBoundFromBox(GrBound* bound, const Coord3f& min, const Coord3f& max);
// From count points, each three floats at the start of a stride-byte element; 0 points: empty.
void GrBoundFromPoints(GrBound* bound, uint32_t count, const void* points, uint32_t stride);
// Around the union of count spheres (count > 0); values that do not compare empty the bound.
void GrBoundFromSpheres(GrBound* bound, uint32_t count, const GrSphere* spheres);
// n . centre + d.
float GrBoundPlaneDistance(const GrBound& bound, const Plane3f& plane);
// Whether the box overlaps [min, max] with some volume (touching boxes do not).
bool GrBoundOverlapsBox(const GrBound& bound, const Coord3f& min, const Coord3f& max);
// Whether the sphere meets the cone around a ray (unit direction) whose radius grows by spread
// per unit of distance.
bool GrBoundTouchesCone(const GrBound& bound, const Coord3f& origin, const Coord3f& direction, float spread);
// Distance along a ray (unit direction) to where it enters the sphere: +infinity on a miss,
// 0 from inside or when the sphere lies behind.
float GrBoundRayDistance(const GrBound& bound, const Coord3f& origin, const Coord3f& direction);
// Visibility against a view volume (GR_VIEW_PLANES planes) with far distance and occluderCount
// occluders (GR_OCCLUDER_PLANES planes each, one after another). True = visible, with
// *depthKey from 1 at the depth plane falling towards 1/1024 at far; 0 when culled.
bool GrBoundCullView(const GrBound& bound, const Plane3f* volume, float far, uint32_t occluderCount,
                     const Plane3f* occluders, float* depthKey);
// Planes A = unit(up x forward), B = unit(forward x A), C = forward, all through eye.
void GrPlaneFrameBuild(GrPlaneFrame* frame, const Coord3f& eye, const Coord3f& forward, const Coord3f& up);
// Horizontal reach and vertical extent (min, max) of the bound spheres of models (HGrModel)
// around the vertical line through point (x, y); spheres of radius 0 are left out.
void GrBoundMeasureModels(uint32_t modelCount, HandleRec* const* models, const float point[2], float* reach,
                          float zRange[2]);

// Scalar and small-vector maths shared by every module: bit positions, rounding with
// checked conversions, table-driven fast roots and reciprocals, closest points, line,
// segment and circle intersections, planes, normalisation, critically damped smoothing,
// and two-float rectangles and vectors.
// All vector maths is single precision with every intermediate rounded to float, so results
// are the same bit for bit on every build (no contraction, no fast-math).
#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <type_traits>

struct Coord2f {
    float x, y;
};

struct Coord2i {
    int32_t x, y;
};

struct Coord3f {
    float x, y, z;
};

// Dims or a position in whole pixels.
struct Coord2u {
    uint32_t x, y;
};

// Valid when right >= left and bottom >= top.
struct Rect2f {
    float left, top, right, bottom;
};

struct Circle2f {
    float x, y, radius;
};

// normal . P + d = 0 for the points P of the plane.
struct Plane3f {
    float x, y, z, d;
};

// Critically damped spring of one value.
struct MathSmoothState {
    float smoothTime;
    float value;
    float target;
    float velocity;
};

// Critically damped spring of a 2-D value; both axes share one decay factor.
struct MathSmoothState2 {
    float smoothTime;
    Coord2f value;
    Coord2f target;
    Coord2f velocity;
};

// The same spring on a 3-D value.
struct MathSmoothState3 {
    float smoothTime;
    Coord3f value;
    Coord3f target;
    Coord3f velocity;
};

// Converts toward zero, saturating at the range of Int; NaN gives 0. Every float-to-integer
// conversion that truncates goes through here, since casting an out-of-range value is
// undefined behaviour.
template <class Int>
constexpr Int MathTruncSaturate(double value) {
    static_assert(std::is_integral_v<Int>);
    using Limits = std::numeric_limits<Int>;
    // Both bounds are powers of two (or 0), so they are exact in a double.
    constexpr double lowest = static_cast<double>(Limits::min());
    constexpr double aboveMax = static_cast<double>(Int{1} << (Limits::digits - 1)) * 2.0;
    if (value != value)
        return 0;
    if (value < lowest)
        return Limits::min();
    if (value >= aboveMax)
        return Limits::max();
    return static_cast<Int>(value);
}

// Index of the highest set bit of v | 1 (0 for 0 and 1).
constexpr uint32_t MathHighBitPos(uint32_t v) {
    return static_cast<uint32_t>(std::bit_width(v | 1)) - 1;
}
// Index of the lowest set bit of v | 0x80000000 (31 for 0).
constexpr uint32_t MathLowBitPos(uint32_t v) {
    return static_cast<uint32_t>(std::countr_zero(v | 0x80000000u));
}

// The lowest set bit of v as a value (0 for 0).
constexpr uint32_t MathLowBitValue(uint32_t v) {
    return v & (0u - v);
}

// Whether v is a power of two (0 is not).
constexpr bool MathIsPow2(uint32_t v) {
    return std::has_single_bit(v);
}

// Round half away from zero, ceiling and floor, as floats. Ceiling and floor are a
// single rounding instruction (or a few without SSE4.1): inline, not a call.
float MathRound(float x);
inline float MathCeil(float x) {
    return __builtin_ceilf(x);
}
inline float MathFloor(float x) {
    return __builtin_floorf(x);
}
// The same as saturated signed integers.
int32_t MathRoundToInt(float x);
int32_t MathCeilToInt(float x);
int32_t MathFloorToInt(float x);
// The same as unsigned integers; fatal below -0.5, at or below -1, below 0 respectively.
uint32_t MathRoundToUnsigned(float val);
uint32_t MathCeilToUnsigned(float val);
uint32_t MathFloorToUnsigned(float val);

// The larger (smaller) value; b when they compare equal.
inline float MathMax(float a, float b) {
    return a > b ? a : b;
}
inline float MathMin(float a, float b) {
    return a < b ? a : b;
}

// Table-driven approximations on the float's bit pattern (7 to 8 bits of mantissa).
// Square root of a positive value, never below the true root by more than a table unit.
float MathSqrt(float x);
// 1 / x; the sign passes through.
float MathFastRecip(float x);
// 1 / sqrt(x) of a positive value.
float MathFastRecipSqrt(float x);

// Point of segment AB closest to P.
void MathClosestPointOnSegment(Coord3f* out, const Coord3f& p, const Coord3f& a, const Coord3f& b);
// Squared 2-D distance from P to segment AB (a zero-length segment measures to A).
float MathDistSqPointSegment(const Coord2f& p, const Coord2f& a, const Coord2f& b);
// The same, also giving the segment parameter clamped to [0, 1].
float MathDistSqPointSegmentT(const Coord2f& p, const Coord2f& a, const Coord2f& b, float* t);
// Crossing of lines P1 + t D1 and P2 + u D2; false when parallel.
bool MathIntersectLines(const Coord2f& p1, const Coord2f& d1, const Coord2f& p2,
                        const Coord2f& d2, float* t, float* u);
// Whether segments P1 + t D1 and P2 + u D2 (t, u in [0, 1]) meet; parallel ones never do.
bool MathSegmentsIntersect(const Coord2f& p1, const Coord2f& d1, const Coord2f& p2,
                           const Coord2f& d2);
// Parameters t1 <= t2 where line P + t D crosses the circle; false on a miss or
// zero D.
bool MathIntersectLineCircle(const Circle2f& circle, const Coord2f& p, const Coord2f& d,
                             float* t1, float* t2);
// As above, true only when the segment (t in [0, 1]) touches the disc.
bool MathIntersectSegmentCircle(const Circle2f& circle, const Coord2f& p, const Coord2f& d,
                                float* t1, float* t2);
// Plane through three points (no check for collinear ones).
void MathPlaneFromPoints(Plane3f* out, const Coord3f& a, const Coord3f& b, const Coord3f& c);

// v / |v|; a vector whose components are all +0.0 stays zero.
void MathVec2Normalize(Coord2f* out, const Coord2f& v);
void MathVec3Normalize(Coord3f* out, const Coord3f& v);
void MathVec2NormalizeInPlace(Coord2f* v);
void MathVec3NormalizeInPlace(Coord3f* v);
// Fast normalisation: v * MathFastRecipSqrt(v . v).
void MathNormalize(Coord3f* out, const Coord3f& v);
void MathNormalize2(Coord2f* out, const Coord2f& v);

// Advance a spring by dt seconds.
void MathSmoothDamp(MathSmoothState* state, float dt);
void MathSmoothDamp2(MathSmoothState2* state, float dt);
void MathSmoothDamp3(MathSmoothState3* state, float dt);

// Component-wise a - b or a + b into out (out may be a or b).
void MathSubtract(Coord3f* out, const Coord3f& a, const Coord3f& b);
void MathSubtract2(Coord2f* out, const Coord2f& a, const Coord2f& b);
void MathAdd2(Coord2f* out, const Coord2f& a, const Coord2f& b);

// Value forms of the 3-D vector operations the effect and bounds code chains together.
inline Coord3f MathVec3Add(const Coord3f& a, const Coord3f& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Coord3f MathVec3Sub(const Coord3f& a, const Coord3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Coord3f MathVec3Scale(const Coord3f& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline float MathVec3Dot(const Coord3f& a, const Coord3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Coord3f MathVec3Cross(const Coord3f& a, const Coord3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Angle reduced into [-pi, pi] (large angles first by fmod of 2 pi).
float MathAngleNormalize(float angle);
// current + (target - current) * clamp(rate * elapsed, 0, 1) along the shorter way round;
// the result is not normalised; *delta (may be null) receives result - current.
float MathAngleLerp(float current, float target, float rate, float elapsed, float* delta);
// current + (target - current) * clamp(rate * elapsed, 0, 1).
float MathLerpRate(float current, float target, float rate, float elapsed);
// The curve through p0, p1, p2 at t in [0, 1]: p1 at t = 0, p2 at t = 1, tangents set by the
// neighbouring points (a = -0.25 t^3 + 0.75 t^2; weights a - t / 2, 1 - 2 a, a + t / 2).
void MathCurveEval3(float t, const Coord3f& p0, const Coord3f& p1, const Coord3f& p2, Coord3f* out);
// Barycentric (u, v) of p in the triangle (origin, a, b): p = origin + u (a - origin) + v (b - origin).
void MathTriangleBarycentric(const Coord3f& origin, const Coord3f& a, const Coord3f& b, const Coord3f& p,
                             float* u, float* v);
// The nearest to p of the closest points on the triangle's three edges.
void MathClosestPointOnTriangleEdges(Coord3f* out, const Coord3f& p, const Coord3f& a, const Coord3f& b,
                                     const Coord3f& c);
struct Sphere3f {
    Coord3f centre;
    float radius;
};
// Whether a sphere moving along the unit direction touches the triangle (a, b, c) from its
// front side within maxDistance; *t receives the travel distance.
bool MathSphereSweepTriangle(const Sphere3f& sphere, const Coord3f& direction, float maxDistance, const Coord3f& a,
                             const Coord3f& b, const Coord3f& c, float* t);

inline bool MathRectIsValid(const Rect2f& rect) {
    return rect.right >= rect.left && rect.bottom >= rect.top;
}
// (x, y, x + w, y + h).
void MathRectFromPosDims(Rect2f* out, const Coord2f& pos, const Coord2f& dims);
// (right - left, bottom - top) of a valid rectangle.
void MathRectGetSize(Coord2f* out, const Rect2f& rect);

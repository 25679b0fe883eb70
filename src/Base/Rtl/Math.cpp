/*
 * Supplies the float calculations: rounding to integers, table-driven square roots and
 * reciprocals, vectors, segments, circles, planes, damped springs, angles, rectangles and a sphere
 * sweep. No function keeps state between calls; the shared data are constants and three lookup
 * tables computed at compile time. The larger tests build on the smaller ones: the sweep finds its
 * contact with the plane, checks it with barycentric weights and otherwise turns to the triangle's
 * edges. A test that returns false may leave its outputs unwritten, so look at the result first.
 */
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/RtlMathRoutines.h"

#include "Base/Os/Assert.h"

#include <array>
#include <cmath>

namespace {

// The tables are built from exact integer arithmetic, so every compiler produces the same
// entries. Each function returns a value Y scaled by 2^23 (a float in [1, 2) has Y in
// [2^23, 2^24)).

constexpr uint64_t IntSqrt(uint64_t n) {
    // Binary search for the rounded-down root. The loop keeps lo * lo <= n < hi * hi, and mid
    // stays below 2^32, so its square fits in 64 bits.
    uint64_t lo = 0;
    uint64_t hi = uint64_t{1} << 32;
    while (hi - lo > 1) {
        uint64_t mid = lo + (hi - lo) / 2;
        if (mid * mid <= n)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

// Entry for 2 / (1 + (i + 0.5) / 256): the float nearest to 2^33 / (513 + 2i), fraction bits.
constexpr uint32_t RecipEntry(uint32_t i) {
    uint64_t d = 513 + 2 * uint64_t{i};
    // Adding half the divisor rounds to nearest in integers. For i = 0, nearest is 0xFF8040, and
    // taking off the leading one leaves 0x7F8040.
    uint64_t nearest = ((uint64_t{1} << 34) + d) / (2 * d);
    return static_cast<uint32_t>(nearest - (uint64_t{1} << 23));
}

// Entry for sqrt(a / b) * 2^23 rounded upward: the nearest value plus one unit unless exact,
// so a table root never lands below the true one.
constexpr uint32_t UpwardRoot(uint64_t a, uint64_t b) {
    uint64_t k = IntSqrt(a / b);
    bool exact = k * k * b == a;
    // Rounds up when a / b is at least (k + 0.5)^2, multiplied out so that no fraction is needed.
    // An exact root never passes this test.
    if (4 * a >= (2 * k + 1) * (2 * k + 1) * b)
        ++k;
    return static_cast<uint32_t>(k + (exact ? 0 : 1));
}

// i below 128 covers [2, 4) (odd exponent), 128 and above [1, 2); each entry belongs to the
// upper end of its interval. Entries below 128 keep the leading one (0x800000), which the
// exponent arithmetic of MathFastRecipSqrt expects.
constexpr uint32_t RecipSqrtEntry(uint32_t i) {
    if (i < 128)  // 2 / sqrt((129 + i) / 64) = sqrt(2^54 / (129 + i)) / 2^23
        return UpwardRoot(uint64_t{1} << 54, 129 + i);
    return UpwardRoot(uint64_t{1} << 55, i + 1) - 0x800000;  // 2 / sqrt((i + 1) / 128)
}

constexpr uint32_t SqrtEntry(uint32_t i) {
    if (i < 128) {  // sqrt((129 + i) / 64), truncated, fraction at most 0x7FFFFF
        // At i = 127 the root is exactly 2, whose fraction 0x800000 would carry into the exponent,
        // so it is held at 0x7FFFFF.
        uint64_t fraction = IntSqrt(uint64_t{129 + i} << 40) - 0x800000;
        return static_cast<uint32_t>(fraction < 0x7FFFFF ? fraction : 0x7FFFFF);
    }
    return static_cast<uint32_t>(IntSqrt(uint64_t{i + 1} << 39));  // 0x800000 + fraction
}

template <uint32_t (*Entry)(uint32_t)>
constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i)
        table[i] = Entry(i);
    return table;
}

constexpr std::array<uint32_t, 256> s_recipTable = MakeTable<RecipEntry>();
constexpr std::array<uint32_t, 256> s_recipSqrtTable = MakeTable<RecipSqrtEntry>();
constexpr std::array<uint32_t, 256> s_sqrtTable = MakeTable<SqrtEntry>();

// These checks pin the end entries of each range, so a change to the arithmetic that shifts them
// stops the build.
static_assert(s_recipTable[0] == 0x7F8040 && s_recipTable[255] == 0x002008);
static_assert(s_recipSqrtTable[0] == 0xB450FD && s_recipSqrtTable[127] == 0x800000);
static_assert(s_recipSqrtTable[128] == 0x7F017F && s_recipSqrtTable[255] == 0x3504F4);
static_assert(s_sqrtTable[0] == 0x35B99D && s_sqrtTable[127] == 0x7FFFFF);
static_assert(s_sqrtTable[128] == 0x807FC0 && s_sqrtTable[255] == 0xB504F3);

float Cross(const Coord2f& a, const Coord2f& b) {
    return a.x * b.y - a.y * b.x;
}

float Dot(const Coord2f& a, const Coord2f& b) {
    return a.x * b.x + a.y * b.y;
}

float Dot(const Coord3f& a, const Coord3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

bool IsUnit(float t) {
    return t >= 0.0f && t <= 1.0f;
}

}  // namespace

float MathRound(float x) {
    return std::round(x);
}

int32_t MathRoundToInt(float x) {
    return MathTruncSaturate<int32_t>(MathRound(x));
}

int32_t MathCeilToInt(float x) {
    return MathTruncSaturate<int32_t>(MathCeil(x));
}

int32_t MathFloorToInt(float x) {
    return MathTruncSaturate<int32_t>(MathFloor(x));
}

uint32_t MathRoundToUnsigned(float val) {
    ASSERTMSG(val >= -0.5f, "val >= -0.5f");
    return MathTruncSaturate<uint32_t>(MathRound(val));
}

uint32_t MathCeilToUnsigned(float val) {
    ASSERTMSG(val > -1, "val > -1");
    return MathTruncSaturate<uint32_t>(MathCeil(val));
}

uint32_t MathFloorToUnsigned(float val) {
    ASSERTMSG(val >= 0, "val >= 0");
    return MathTruncSaturate<uint32_t>(MathFloor(val));
}

// The fast functions work on the bit pattern with wrapping 32-bit arithmetic.
float MathSqrt(float x) {
    // The index is the lowest exponent bit and the top seven fraction bits, so one table serves
    // odd and even exponents. Adding 63 to the halved exponent restores the bias. For 4.0 the
    // index is 128, the exponent part 127, and the entry 0x807FC0 raises the sum to 0x40007FC0,
    // about 2.008. Zero gives a tiny positive number.
    uint32_t bits = std::bit_cast<uint32_t>(x);
    uint32_t i = (bits >> 16) & 0xFF;
    return std::bit_cast<float>(s_sqrtTable[i] + (((bits >> 24) + 63) << 23));
}

float MathFastRecip(float x) {
    // Subtracting the sign and exponent bits negates the exponent and keeps the sign: 1.0 gives
    // 0x3F7F8041, about 0.998, and -1.0 the same with the sign set.
    uint32_t bits = std::bit_cast<uint32_t>(x);
    uint32_t i = (bits >> 15) & 0xFF;
    return std::bit_cast<float>(s_recipTable[i] - (bits & 0xFF800000) + 0x7E800001);
}

float MathFastRecipSqrt(float x) {
    // Indexed like MathSqrt, but half the exponent is subtracted: 4.0 gives 0x3EFF017F, about
    // 0.498. Zero gives a large finite number, about 1.3e19, not infinity.
    uint32_t bits = std::bit_cast<uint32_t>(x);
    uint32_t i = (bits >> 16) & 0xFF;
    return std::bit_cast<float>(s_recipSqrtTable[i] - ((bits >> 24) << 23) + 0x5E800000);
}

void MathClosestPointOnSegment(Coord3f* out, const Coord3f& p, const Coord3f& a,
                               const Coord3f& b) {
    Coord3f ab;
    Coord3f ap;
    MathSubtract(&ab, b, a);
    MathSubtract(&ap, p, a);
    float d = Dot(ab, ap);
    // A zero-length segment has d = 0 and ends here. Past both tests 0 < d < e holds, so the
    // division is defined and s lies between 0 and 1.
    if (d <= 0.0f) {
        *out = a;
        return;
    }
    float e = Dot(ab, ab);
    if (d >= e) {
        *out = b;
        return;
    }
    float s = d / e;
    *out = {a.x + ab.x * s, a.y + ab.y * s, a.z + ab.z * s};
}

float MathDistSqPointSegmentT(const Coord2f& p, const Coord2f& a, const Coord2f& b, float* t) {
    Coord2f ab;
    Coord2f ap;
    MathSubtract2(&ab, b, a);
    MathSubtract2(&ap, p, a);
    float lengthSq = Dot(ab, ab);
    // A zero-length segment is its end point A rather than a 0 / 0.
    float s = lengthSq > 0.0f ? Dot(ap, ab) / lengthSq : 0.0f;
    s = s < 0.0f ? 0.0f : (s > 1.0f ? 1.0f : s);
    *t = s;
    // Beyond an end this is the distance to that end. For a = (0, 0), b = (10, 0), p = (13, 4) the
    // raw 1.3 becomes 1, rest is (3, 4) and the result 25.
    Coord2f rest = {ap.x - s * ab.x, ap.y - s * ab.y};
    return Dot(rest, rest);
}

float MathDistSqPointSegment(const Coord2f& p, const Coord2f& a, const Coord2f& b) {
    float t;
    return MathDistSqPointSegmentT(p, a, b, &t);
}

bool MathIntersectLines(const Coord2f& p1, const Coord2f& d1, const Coord2f& p2,
                        const Coord2f& d2, float* t, float* u) {
    // Solves p1 + t * d1 = p2 + u * d2; crossing with one direction removes the other unknown.
    // With p1 = (0, 0), d1 = (2, 0), p2 = (1, -1), d2 = (0, 4), c is 8, t 0.5 and u 0.25.
    float c = Cross(d1, d2);
    if (c == 0.0f)
        return false;
    Coord2f delta;
    MathSubtract2(&delta, p1, p2);
    *t = Cross(d2, delta) / c;
    *u = Cross(d1, delta) / c;
    return true;
}

bool MathSegmentsIntersect(const Coord2f& p1, const Coord2f& d1, const Coord2f& p2,
                           const Coord2f& d2) {
    // Same crosses as MathIntersectLines without dividing: g is u * c and f is t * c. Touching at
    // an end counts; parallel segments give false even when they overlap.
    float c = Cross(d1, d2);
    if (c == 0.0f)
        return false;
    Coord2f delta;
    MathSubtract2(&delta, p1, p2);
    float g = Cross(d1, delta);
    float f = Cross(d2, delta);
    // Both parameters, still scaled by c, must lie between 0 and c.
    if (c > 0.0f)
        return g >= 0.0f && g <= c && f >= 0.0f && f <= c;
    return g <= 0.0f && g >= c && f <= 0.0f && f >= c;
}

bool MathIntersectLineCircle(const Circle2f& circle, const Coord2f& p, const Coord2f& d,
                             float* t1, float* t2) {
    float a = Dot(d, d);
    if (a == 0.0f)
        return false;
    Coord2f l = {p.x - circle.x, p.y - circle.y};
    // b already carries the minus sign of the quadratic formula, and a > 0 keeps t1 <= t2. For
    // radius 5 at the origin, p = (-10, 0) and d = (20, 0), disc is 40000 and the roots are 0.25
    // and 0.75.
    float b = -2.0f * Dot(d, l);
    float disc = b * b - 4.0f * a * (Dot(l, l) - circle.radius * circle.radius);
    if (disc < 0.0f)
        return false;
    float twoA = 2.0f * a;
    float mid = b / twoA;
    float half = std::sqrt(disc) / twoA;
    *t1 = mid - half;
    *t2 = mid + half;
    return true;
}

bool MathIntersectSegmentCircle(const Circle2f& circle, const Coord2f& p, const Coord2f& d,
                                float* t1, float* t2) {
    if (!MathIntersectLineCircle(circle, p, d, t1, t2))
        return false;
    // The last case is a segment wholly inside the circle, which still counts. If this is false,
    // t1 and t2 have been written all the same.
    return IsUnit(*t1) || IsUnit(*t2) || (*t1 < 0.0f && *t2 > 1.0f);
}

void MathPlaneFromPoints(Plane3f* out, const Coord3f& a, const Coord3f& b, const Coord3f& c) {
    Coord3f cb;
    Coord3f ab;
    MathSubtract(&cb, c, b);
    MathSubtract(&ab, a, b);
    // The normal is (c - b) x (a - b), so swapping two points turns the plane to face the other
    // way.
    Coord3f n = {cb.y * ab.z - cb.z * ab.y, cb.z * ab.x - cb.x * ab.z, cb.x * ab.y - cb.y * ab.x};
    MathVec3NormalizeInPlace(&n);
    *out = {n.x, n.y, n.z, -Dot(n, a)};
}

void MathVec2Normalize(Coord2f* out, const Coord2f& v) {
    // Only an all-bits-zero vector is left alone; anything else is divided, as callers expect.
    if (!std::bit_cast<uint32_t>(v.x) && !std::bit_cast<uint32_t>(v.y)) {
        *out = v;
        return;
    }
    float length = std::sqrt(Dot(v, v));
    *out = {v.x / length, v.y / length};
}

void MathVec3Normalize(Coord3f* out, const Coord3f& v) {
    if (!std::bit_cast<uint32_t>(v.x) && !std::bit_cast<uint32_t>(v.y) &&
        !std::bit_cast<uint32_t>(v.z)) {
        *out = v;
        return;
    }
    float length = std::sqrt(Dot(v, v));
    *out = {v.x / length, v.y / length, v.z / length};
}

void MathVec2NormalizeInPlace(Coord2f* v) {
    // Input and output may be one object because the new components are all computed before out is
    // assigned.
    MathVec2Normalize(v, *v);
}

void MathVec3NormalizeInPlace(Coord3f* v) {
    MathVec3Normalize(v, *v);
}

void MathNormalize(Coord3f* out, const Coord3f& v) {
    // The scale is a table estimate, so the length is only close to 1: (2, 0, 0) becomes about
    // (0.996, 0, 0). A zero vector stays zero because the estimate for 0 is finite.
    float scale = MathFastRecipSqrt(Dot(v, v));
    *out = {v.x * scale, v.y * scale, v.z * scale};
}

void MathNormalize2(Coord2f* out, const Coord2f& v) {
    float scale = MathFastRecipSqrt(Dot(v, v));
    *out = {v.x * scale, v.y * scale};
}

namespace {

// Decay factor of the spring for one step: 1 / (1 + x + x^2 / 2 + x^3 / 6).
float SmoothDecay(float omega, float dt) {
    // The denominator is the start of the series for e^x, so the result follows e^-x: x = 1 gives
    // 0.375 against 0.368.
    float x = omega * dt;
    return 1.0f / (1.0f + x + 0.5f * x * x + 0.16666667f * x * x * x);
}

void SmoothStep(float* value, float target, float* velocity, float omega, float k, float dt) {
    // temp needs the old velocity, so it is computed before velocity is overwritten. From value
    // 10, target 0 and velocity 0 with omega 2 and dt 0.5, k is 0.375, temp 10, the new velocity
    // -7.5 and the new value 7.5.
    float change = *value - target;
    float temp = (*velocity + omega * change) * dt;
    *velocity = (*velocity - omega * temp) * k;
    *value = target + (change + temp) * k;
}

}  // namespace

void MathSmoothDamp(MathSmoothState* state, float dt) {
    // smoothTime is a divisor and must be above 0. Velocity carries over in the state, so pass the
    // same object at each step.
    float omega = 2.0f / state->smoothTime;
    float k = SmoothDecay(omega, dt);
    SmoothStep(&state->value, state->target, &state->velocity, omega, k, dt);
}

void MathSmoothDamp2(MathSmoothState2* state, float dt) {
    float omega = 2.0f / state->smoothTime;
    float k = SmoothDecay(omega, dt);
    SmoothStep(&state->value.x, state->target.x, &state->velocity.x, omega, k, dt);
    SmoothStep(&state->value.y, state->target.y, &state->velocity.y, omega, k, dt);
}

// The three-component spring evaluates its decay in nested form, which rounds differently
// from the expanded one of the other springs for some steps.
void MathSmoothDamp3(MathSmoothState3* state, float dt) {
    float omega = 2.0f / state->smoothTime;
    float x = omega * dt;
    float k = 1.0f / (x * (x * (x * (1.0f / 6.0f) + 0.5f) + 1.0f) + 1.0f);
    SmoothStep(&state->value.x, state->target.x, &state->velocity.x, omega, k, dt);
    SmoothStep(&state->value.y, state->target.y, &state->velocity.y, omega, k, dt);
    SmoothStep(&state->value.z, state->target.z, &state->velocity.z, omega, k, dt);
}

void MathSubtract(Coord3f* out, const Coord3f& a, const Coord3f& b) {
    *out = {a.x - b.x, a.y - b.y, a.z - b.z};
}

void MathSubtract2(Coord2f* out, const Coord2f& a, const Coord2f& b) {
    *out = {a.x - b.x, a.y - b.y};
}

void MathAdd2(Coord2f* out, const Coord2f& a, const Coord2f& b) {
    *out = {a.x + b.x, a.y + b.y};
}

Coord2f* MathLerp2(Coord2f* out, const Coord2f& a, const Coord2f& b, float t) {
    const float x = a.x + (b.x - a.x) * t;
    const float y = a.y + (b.y - a.y) * t;
    *out = {x, y};
    return out;
}

uint32_t MathCountBits(uint32_t x) {
    // Turns each group of three bits into its own count: 111 gives 7 - 3 - 1 = 3.
    uint32_t y = x - ((x >> 1) & 0x5B6DB6DBu) - ((x >> 2) & 0x09249249u);
    // Adds neighbouring groups into six-bit fields; a pair counts at most 6, so the three bits
    // kept are enough.
    y = (y + (y >> 3)) & 0xC71C71C7u;
    y = y + (y >> 6);
    // The shifts fold all fields into the lowest one, whose total of at most 32 fits in six bits.
    return (y + (y >> 12) + (y >> 24)) & 0x3Fu;
}

Rect2f* MathRectAdd(Rect2f* out, const Rect2f& a, const Rect2f& b) {
    const Rect2f sum = {a.left + b.left, a.top + b.top, a.right + b.right, a.bottom + b.bottom};
    *out = sum;
    return out;
}

void MathRectFromPosDims(Rect2f* out, const Coord2f& pos, const Coord2f& dims) {
    *out = {pos.x, pos.y, pos.x + dims.x, pos.y + dims.y};
}

void MathRectGetSize(Coord2f* out, const Rect2f& rect) {
    ASSERTMSG(MathRectIsValid(rect), "MathRectIsValid(rect)");
    *out = {rect.right - rect.left, rect.bottom - rect.top};
}

namespace {
constexpr float MATH_PI = 3.14159265358979f;
constexpr float MATH_TWO_PI = 6.28318530717959f;

float Clamp01(float k) {
    return k < 0.0f ? 0.0f : (k > 1.0f ? 1.0f : k);
}
}  // namespace

float MathAngleNormalize(float angle) {
    // Within 3 pi one turn, taken below, is enough. 10 becomes 3.717 here and then -2.566; pi and
    // -pi themselves are left alone.
    if (angle < -3.0f * MATH_PI || angle > 3.0f * MATH_PI)
        angle = std::fmod(angle, MATH_TWO_PI);
    if (angle > MATH_PI)
        angle -= MATH_TWO_PI;
    else if (angle < -MATH_PI)
        angle += MATH_TWO_PI;
    return angle;
}

float MathAngleLerp(float current, float target, float rate, float elapsed, float* delta) {
    const float k = Clamp01(rate * elapsed);
    float from = MathAngleNormalize(current);
    float to = MathAngleNormalize(target);
    // Shifts one end by a turn when the direct way exceeds half a turn. From 3.0 to -3.0, to
    // becomes 3.283, so the angle rises by 0.283 instead of falling by 6, and the result can pass
    // pi.
    if (to - from > MATH_PI)
        from += MATH_TWO_PI;
    else if (from - to > MATH_PI)
        to += MATH_TWO_PI;
    const float result = from + (to - from) * k;
    // Measured from current as passed, not from its normalised form, so adding delta to current
    // gives the result.
    if (delta)
        *delta = result - current;
    return result;
}

float MathLerpRate(float current, float target, float rate, float elapsed) {
    // The clamp prevents overshoot: rate 4 over 0.1 covers 40 % of the gap, over 0.5 it lands on
    // target.
    return current + (target - current) * Clamp01(rate * elapsed);
}

void MathCurveEval3(float t, const Coord3f& p0, const Coord3f& p1, const Coord3f& p2, Coord3f* out) {
    // The weights add up to 1. They are 0, 1, 0 at t = 0 and 0, 0, 1 at t = 1, so the curve runs
    // from p1 to p2 and p0 only shapes it.
    const float t2 = t * t;
    const float a = -0.25f * t2 * t + 0.75f * t2;
    const float w0 = a - 0.5f * t;
    const float w1 = 1.0f - 2.0f * a;
    const float w2 = a + 0.5f * t;
    *out = {p0.x * w0 + p1.x * w1 + p2.x * w2, p0.y * w0 + p1.y * w1 + p2.y * w2,
            p0.z * w0 + p1.z * w1 + p2.z * w2};
}

void MathTriangleBarycentric(const Coord3f& origin, const Coord3f& a, const Coord3f& b, const Coord3f& p,
                             float* u, float* v) {
    // u weighs a, v weighs b and the remainder weighs origin. A point off the plane counts as its
    // projection.
    const Coord3f e0 = MathVec3Sub(a, origin);
    const Coord3f e1 = MathVec3Sub(b, origin);
    const Coord3f d = MathVec3Sub(p, origin);
    const float d00 = Dot(e0, e0);
    const float d01 = Dot(e0, e1);
    const float d11 = Dot(e1, e1);
    const float d20 = Dot(d, e0);
    const float d21 = Dot(d, e1);
    const float denom = d00 * d11 - d01 * d01;
    // A triangle without area has no weights; -1 makes the inside test in MathSphereSweepTriangle
    // fail.
    if (denom == 0.0f) {
        *u = -1.0f;
        *v = -1.0f;
        return;
    }
    *u = (d11 * d20 - d01 * d21) / denom;
    *v = (d00 * d21 - d01 * d20) / denom;
}

void MathClosestPointOnTriangleEdges(Coord3f* out, const Coord3f& p, const Coord3f& a, const Coord3f& b,
                                     const Coord3f& c) {
    Coord3f candidates[3];
    MathClosestPointOnSegment(&candidates[0], p, a, b);
    MathClosestPointOnSegment(&candidates[1], p, b, c);
    MathClosestPointOnSegment(&candidates[2], p, c, a);
    float best = 0.0f;
    // out is written while p is still being read, so they must be different objects. Equal
    // distances keep the earlier edge.
    for (uint32_t i = 0; i < 3; ++i) {
        const Coord3f d = MathVec3Sub(candidates[i], p);
        const float dist = Dot(d, d);
        if (i == 0 || dist < best) {
            best = dist;
            *out = candidates[i];
        }
    }
}

bool MathSphereSweepTriangle(const Sphere3f& sphere, const Coord3f& direction, float maxDistance, const Coord3f& a,
                             const Coord3f& b, const Coord3f& c, float* t) {
    Coord3f n;
    MathVec3Normalize(&n, MathVec3Cross(MathVec3Sub(b, a), MathVec3Sub(c, a)));
    const float offset = -Dot(n, a);
    // A sphere already cutting the plane, or behind it, never meets the front face.
    if (Dot(n, sphere.centre) + offset < sphere.radius)
        return false;
    // lead is the sphere's point nearest the plane and e its height. With the triangle at z = 0
    // facing up, centre height 5, radius 1 and direction (0, 0, -1), e is 4, approach 1 and travel
    // 4.
    const Coord3f lead = MathVec3Sub(sphere.centre, MathVec3Scale(n, sphere.radius));
    const float e = Dot(n, lead) + offset;
    const float approach = -Dot(n, direction);
    // Rejects a sphere that cannot reach the plane within maxDistance, and one moving away from
    // it.
    if (e / maxDistance > approach)
        return false;
    float travel = e / approach;
    const Coord3f q = MathVec3Add(lead, MathVec3Scale(direction, travel));
    float u, v;
    MathTriangleBarycentric(a, b, c, q, &u, &v);
    if (!(u >= 0.0f && v >= 0.0f && u + v <= 1.0f)) {
        Coord3f edge;
        MathClosestPointOnTriangleEdges(&edge, q, a, b, c);
        // Casts the centre against a sphere of the same radius around the edge point; travel is
        // the nearer root of t^2 + 2 * bb * t + k = 0. That equation holds only for a direction of
        // unit length.
        const Coord3f m = MathVec3Sub(sphere.centre, edge);
        const float bb = Dot(m, direction);
        const float k = Dot(m, m) - sphere.radius * sphere.radius;
        if (k > 0.0f && bb > 0.0f)
            return false;
        const float disc = bb * bb - k;
        if (disc < 0.0f)
            return false;
        travel = -bb - std::sqrt(disc);
    }
    // The negated comparison also rejects a NaN travel.
    if (!(travel < maxDistance))
        return false;
    *t = travel;
    return true;
}

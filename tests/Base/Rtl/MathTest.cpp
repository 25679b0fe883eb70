/*
 * Checks the math routines against known results: bit positions, saturating and rounding
 * conversions, fast approximations, small geometry helpers and spring smoothing. Most tests walk a
 * table of inputs and expected values, so a new case is usually one more row. Results that must
 * not change at all are compared as bit patterns through Bits, while approximations are held to a
 * tolerance. Misuse is checked by expecting a fatal error that names the violated condition. The
 * tests share no state and can run in any order.
 */
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/RtlMathRoutines.h"

#include "Support/Fatal.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace MathTest_cpp {

// Comparing bits tells 0 from -0, which compare equal as floats, and shows a change in the last
// binary digit.
static uint32_t Bits(float x) {
    return std::bit_cast<uint32_t>(x);
}

TEST(Math, BitPositions) {
    struct Case {
        uint32_t v, high, low;
    };
    // Zero has no set bit and gives 0 for the highest and 31 for the lowest, so a caller must test
    // for zero itself: the highest position of 1 is 0 as well. In 0x00F0F000 bits 23 to 20 and 15
    // to 12 are set, hence 23 and 12.
    const Case cases[] = {{0, 0, 31},           {1, 0, 0}, {2, 1, 1}, {8, 3, 3},
                          {0x80000000u, 31, 31}, {0x00F0F000u, 23, 12}, {0xFFFFFFFFu, 31, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(MathHighBitPos(c.v), c.high) << c.v;
        EXPECT_EQ(MathLowBitPos(c.v), c.low) << c.v;
    }
}

TEST(Math, TruncSaturateClampsToTheTargetRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Evaluated by the compiler, so the function must stay usable in constant expressions.
    // Truncation goes towards zero: -1.9 gives -1, not -2.
    static_assert(MathTruncSaturate<int32_t>(-1.9) == -1);
    EXPECT_EQ(MathTruncSaturate<int32_t>(1.9f), 1);
    // A double, because as a float this value would round up to 2147483648 and no longer test the
    // fraction just above the maximum.
    EXPECT_EQ(MathTruncSaturate<int32_t>(2147483647.5), INT32_MAX);
    EXPECT_EQ(MathTruncSaturate<int32_t>(3e9f), INT32_MAX);
    EXPECT_EQ(MathTruncSaturate<int32_t>(-2147483648.9), INT32_MIN);
    EXPECT_EQ(MathTruncSaturate<int32_t>(-1e30f), INT32_MIN);
    // NaN lies on neither side of the range, so it has a result of its own, 0.
    EXPECT_EQ(MathTruncSaturate<int32_t>(nan), 0);
    // Gives 0 by truncation, while the -5 on the next line gives 0 by clamping.
    EXPECT_EQ(MathTruncSaturate<uint32_t>(-0.99f), 0u);
    EXPECT_EQ(MathTruncSaturate<uint32_t>(-5.0f), 0u);
    EXPECT_EQ(MathTruncSaturate<uint32_t>(4294967295.9), UINT32_MAX);
    EXPECT_EQ(MathTruncSaturate<uint32_t>(std::numeric_limits<float>::infinity()), UINT32_MAX);
    EXPECT_EQ(MathTruncSaturate<int8_t>(300.0f), 127);
    EXPECT_EQ(MathTruncSaturate<uint16_t>(65535.5f), 65535);
    EXPECT_EQ(MathTruncSaturate<int64_t>(1e19), INT64_MAX);
    EXPECT_EQ(MathTruncSaturate<int64_t>(-9.3e18), INT64_MIN);
    // Above INT64_MAX, about 9.22e18, but within uint64_t, so a conversion by way of a signed
    // integer would get it wrong.
    EXPECT_EQ(MathTruncSaturate<uint64_t>(1.5e19), 15000000000000000000u);
    EXPECT_EQ(MathTruncSaturate<uint64_t>(2e19), UINT64_MAX);
}

TEST(Math, RoundingToFloatAndInteger) {
    struct Case {
        float x, round, ceil, floor;
    };
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. 0.49999997 is the largest float
    // below one half; adding 0.5 to it in float arithmetic gives 1, so rounding by adding a half
    // and taking the floor would fail this row.
    const Case cases[] = {
        {2.5f, 3, 3, 2},   {-2.5f, -3, -2, -3}, {0.49999997f, 0, 1, 0},
        {-0.5f, -1, -0.0f, -1}, {7.0f, 7, 7, 7},  {-1.25f, -1, -1, -2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Bits(MathRound(c.x)), Bits(c.round)) << c.x;
        // The bits matter for -0.5, whose ceiling is -0 and not 0.
        EXPECT_EQ(Bits(MathCeil(c.x)), Bits(c.ceil)) << c.x;
        EXPECT_EQ(Bits(MathFloor(c.x)), Bits(c.floor)) << c.x;
        EXPECT_EQ(MathRoundToInt(c.x), static_cast<int32_t>(c.round)) << c.x;
        EXPECT_EQ(MathCeilToInt(c.x), static_cast<int32_t>(c.ceil)) << c.x;
        EXPECT_EQ(MathFloorToInt(c.x), static_cast<int32_t>(c.floor)) << c.x;
    }
    // The integer forms clamp to the int32_t range instead of overflowing.
    EXPECT_EQ(MathRoundToInt(5e9f), INT32_MAX);
    EXPECT_EQ(MathFloorToInt(-5e9f), INT32_MIN);
}

TEST(Math, UnsignedConversionsCheckTheirRange) {
    // The lowest value allowed: it rounds to -1, and the unsigned result is held at 0.
    EXPECT_EQ(MathRoundToUnsigned(-0.5f), 0u);
    EXPECT_EQ(MathRoundToUnsigned(2.5f), 3u);
    EXPECT_EQ(MathRoundToUnsigned(5e9f), UINT32_MAX);
    EXPECT_FATAL(MathRoundToUnsigned(-0.6f), "val >= -0.5f");
    // Anything above -1 has a ceiling of at least zero, so the limit is -1 itself, which is
    // refused below.
    EXPECT_EQ(MathCeilToUnsigned(-0.99f), 0u);
    EXPECT_EQ(MathCeilToUnsigned(4.01f), 5u);
    EXPECT_FATAL(MathCeilToUnsigned(-1.0f), "val > -1");
    // -0 compares equal to 0 and so passes the check, unlike the tiny negative number below, whose
    // floor would be -1.
    EXPECT_EQ(MathFloorToUnsigned(-0.0f), 0u);
    EXPECT_EQ(MathFloorToUnsigned(4.99f), 4u);
    EXPECT_FATAL(MathFloorToUnsigned(-1e-7f), "val >= 0");
    // Every ordered comparison with NaN is false, so a condition written as what must hold rejects
    // it too.
    EXPECT_FATAL(MathFloorToUnsigned(std::numeric_limits<float>::quiet_NaN()), "val >= 0");
}

TEST(Math, MaxAndMinPreferTheSecondOnEquality) {
    EXPECT_EQ(MathMax(1.0f, 2.0f), 2.0f);
    EXPECT_EQ(MathMax(3.0f, 2.0f), 3.0f);
    EXPECT_EQ(MathMin(1.0f, 2.0f), 1.0f);
    // 0 and -0 compare equal, so only the bits show which argument came back. Code that relies on
    // this choice would notice a swapped comparison.
    EXPECT_EQ(Bits(MathMax(0.0f, -0.0f)), Bits(-0.0f));
    EXPECT_EQ(Bits(MathMin(-0.0f, 0.0f)), Bits(0.0f));
}

TEST(Math, FastFunctionsExactBits) {
    struct Case {
        float (*fn)(float);
        float x;
        uint32_t bits;
    };
    // These are the approximations' own results, not the true ones: the square root of 1 comes out
    // as about 1.0039 and the reciprocal of 1 as about 0.998. A change to the tables or the
    // arithmetic shows up here even if it is more accurate.
    const Case cases[] = {
        {MathSqrt, 1.0f, 0x3F807FC0},          {MathSqrt, 4.0f, 0x40007FC0},
        {MathSqrt, 100.0f, 0x41206645},        {MathSqrt, 2.0f, 0x3FB5B99D},
        {MathSqrt, 0.25f, 0x3F007FC0},         {MathFastRecip, 1.0f, 0x3F7F8041},
        {MathFastRecip, -2.0f, 0xBEFF8041},    {MathFastRecip, 3.0f, 0x3EAA71DB},
        {MathFastRecipSqrt, 4.0f, 0x3EFF017F}, {MathFastRecipSqrt, 1.0f, 0x3F7F017F},
        {MathFastRecipSqrt, 2.0f, 0x3F3450FD}, {MathFastRecipSqrt, 0.01f, 0x411FEC05},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Bits(c.fn(c.x)), c.bits) << c.x;
}

TEST(Math, FastFunctionsStayWithinTheirPrecisionForEveryTableEntry) {
    // Every table index under a spread of exponents, with low mantissa bits at both ends.
    for (uint32_t exponent : {1u, 64u, 126u, 127u, 128u, 129u, 200u, 250u}) {
        // The index fills the top eight mantissa bits and low the other fifteen; the mask keeps
        // the index out of the exponent. The exponents include odd and even ones, because a square
        // root treats the two differently.
        for (uint32_t index = 0; index < 512; ++index) {
            for (uint32_t low : {0u, 0x7FFFu}) {
                uint32_t bits = (exponent << 23) | (((index << 15) | low) & 0x7FFFFF);
                float x = std::bit_cast<float>(bits);
                // Worked out in double, so the reference's own error is far below the tolerances.
                double root = std::sqrt(double{x});
                double sqrtRatio = MathSqrt(x) / root;
                ASSERT_GE(sqrtRatio, 1.0 - 0x1p-23) << x;  // never below the true root
                ASSERT_LE(sqrtRatio, 1.0041) << x;
                // The product should be 1, which makes this a relative error and lets one
                // tolerance serve for tiny and huge x.
                ASSERT_NEAR(MathFastRecipSqrt(x) * root, 1.0, 0.004) << x;
                ASSERT_NEAR(MathFastRecip(x) * double{x}, 1.0, 0.002) << x;
            }
        }
    }
}

TEST(Math, ClosestPointAndSegmentDistance) {
    Coord3f out;
    const Coord3f a = {0, 0, 0};
    const Coord3f b = {2, 0, 0};
    // The point projects to x = 3, beyond the end at 2, and is clamped to that end; the next one
    // falls before the start and is clamped to 0.
    MathClosestPointOnSegment(&out, {3, 1, 0}, a, b);
    EXPECT_EQ(out.x, 2.0f);
    MathClosestPointOnSegment(&out, {-1, 1, 0}, a, b);
    EXPECT_EQ(out.x, 0.0f);
    MathClosestPointOnSegment(&out, {0.5f, 4, 7}, a, b);
    EXPECT_EQ(out.x, 0.5f);
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_EQ(out.z, 0.0f);

    struct Case {
        Coord2f p, a, b;
        float distSq, t;
    };
    // In the second row the nearest point is the end (2, 0), so the squared distance is 1 + 1 = 2
    // and t is 1. In the third it is the start: 9 + 16 = 25 and t is 0.
    const Case cases[] = {
        {{1, 1}, {0, 0}, {2, 0}, 1.0f, 0.5f},
        {{3, 1}, {0, 0}, {2, 0}, 2.0f, 1.0f},
        {{-3, 4}, {0, 0}, {2, 0}, 25.0f, 0.0f},
        {{3, 4}, {0, 0}, {0, 0}, 25.0f, 0.0f},  // zero length: distance to A
    };
    for (const Case& c : cases) {
        // -1 lies outside the range of t, so a call that left t unwritten would fail the check.
        float t = -1;
        EXPECT_EQ(MathDistSqPointSegmentT(c.p, c.a, c.b, &t), c.distSq);
        EXPECT_EQ(t, c.t);
        EXPECT_EQ(MathDistSqPointSegment(c.p, c.a, c.b), c.distSq);
    }
}

TEST(Math, LinesAndSegments) {
    float t = 0;
    float u = 0;
    // Each line is a point and a direction. They meet at (1, 0): half of (2, 0) from the first
    // point, and a quarter of (0, 4) from (1, -1).
    EXPECT_TRUE(MathIntersectLines({0, 0}, {2, 0}, {1, -1}, {0, 4}, &t, &u));
    EXPECT_EQ(t, 0.5f);
    EXPECT_EQ(u, 0.25f);
    // The directions (1, 1) and (2, 2) are parallel, so there is no single crossing.
    EXPECT_FALSE(MathIntersectLines({0, 0}, {1, 1}, {0, 1}, {2, 2}, &t, &u));

    struct Case {
        Coord2f p1, d1, p2, d2;
        bool meet;
    };
    // Each segment is a start and the vector to its end. Touching at an end counts as meeting, but
    // parallel segments do not meet even where they overlap. In the fifth row the crossing (3, 0)
    // is three lengths along the first; in the last it is half a length before the second starts.
    const Case cases[] = {
        {{0, 0}, {2, 0}, {1, -1}, {0, 2}, true},   // crossing
        {{1, -1}, {0, 2}, {0, 0}, {2, 0}, true},   // the same, other orientation
        {{0, 0}, {1, 0}, {1, 0}, {0, 1}, true},    // sharing only an end point
        {{0, 0}, {2, 0}, {1, 0}, {2, 0}, false},   // parallel and overlapping
        {{0, 0}, {1, 0}, {3, -1}, {0, 2}, false},  // the lines cross beyond the first
        {{0, 0}, {2, 0}, {1, 1}, {0, 2}, false},   // the lines cross before the second
    };
    for (const Case& c : cases)
        EXPECT_EQ(MathSegmentsIntersect(c.p1, c.d1, c.p2, c.d2), c.meet)
            << c.p2.x << ", " << c.p2.y;
}

TEST(Math, LineAndSegmentAgainstCircle) {
    float t1 = 0;
    float t2 = 0;
    // The circle is a centre and a radius. From the origin along x the line enters at 4 and leaves
    // at 6, measured in lengths of the direction vector.
    EXPECT_TRUE(MathIntersectLineCircle({5, 0, 1}, {0, 0}, {1, 0}, &t1, &t2));
    EXPECT_EQ(t1, 4.0f);
    EXPECT_EQ(t2, 6.0f);
    // The segment covers only 0 to 1 of the same line, and the circle lies between 4 and 6.
    EXPECT_FALSE(MathIntersectSegmentCircle({5, 0, 1}, {0, 0}, {1, 0}, &t1, &t2));
    // The line crosses this circle at -5 and 15, so the segment touches no edge, yet lying inside
    // counts as a hit.
    EXPECT_TRUE(MathIntersectSegmentCircle({5, 0, 10}, {0, 0}, {1, 0}, &t1, &t2));  // inside
    EXPECT_TRUE(MathIntersectSegmentCircle({5, 0, 1}, {0, 0}, {4.5f, 0}, &t1, &t2));  // enters
    EXPECT_TRUE(MathIntersectSegmentCircle({5, 0, 1}, {5, 0}, {4, 0}, &t1, &t2));     // leaves
    EXPECT_FALSE(MathIntersectLineCircle({5, 0, 1}, {0, 2}, {1, 0}, &t1, &t2));       // misses
    // Without a direction there is no line, so the answer is false although the point lies in the
    // circle.
    EXPECT_FALSE(MathIntersectLineCircle({0, 0, 1}, {0, 0}, {0, 0}, &t1, &t2));       // zero D
}

TEST(Math, PlaneThroughThreePoints) {
    Plane3f plane;
    // The order of the points sets the side the normal faces: x towards y gives +z. A point on the
    // plane makes normal times point plus d zero, so z = 5 gives d = -5.
    MathPlaneFromPoints(&plane, {0, 0, 5}, {1, 0, 5}, {0, 1, 5});
    EXPECT_EQ(plane.x, 0.0f);
    EXPECT_EQ(plane.y, 0.0f);
    EXPECT_EQ(plane.z, 1.0f);
    EXPECT_EQ(plane.d, -5.0f);
    // The edges from the first point are (3, -2, -2) and (1, 3, -4), and their cross product is
    // (14, 10, 11). Divided by its length, about 20.42, that gives a normal near (0.686, 0.490,
    // 0.539) and d = -67 / 20.42, about -3.28.
    MathPlaneFromPoints(&plane, {1, 2, 3}, {4, 0, 1}, {2, 5, -1});
    EXPECT_EQ(Bits(plane.x), 0x3F2F825Du);
    EXPECT_EQ(Bits(plane.y), 0x3EFABA3Cu);
    EXPECT_EQ(Bits(plane.z), 0x3F09E66Eu);
    EXPECT_EQ(Bits(plane.d), 0xC051FBF8u);
}

TEST(Math, Normalisation) {
    Coord2f v2;
    MathVec2Normalize(&v2, {3, 4});
    EXPECT_EQ(v2.x, 0.6f);
    EXPECT_EQ(v2.y, 0.8f);
    Coord2f zero2 = {0, 0};
    MathVec2NormalizeInPlace(&zero2);
    // A zero vector stays zero instead of becoming NaN. The combined bits are 0 only if both
    // components are +0.
    EXPECT_EQ(Bits(zero2.x) | Bits(zero2.y), 0u);

    Coord3f v3 = {1, 2, 2};
    MathVec3NormalizeInPlace(&v3);
    EXPECT_EQ(Bits(v3.x), 0x3EAAAAABu);
    EXPECT_EQ(Bits(v3.y), 0x3F2AAAABu);
    Coord3f zero3;
    MathVec3Normalize(&zero3, {0, 0, 0});
    EXPECT_EQ(Bits(zero3.x) | Bits(zero3.y) | Bits(zero3.z), 0u);

    Coord3f fast;
    // Unlike MathVec3Normalize above, this form is approximate: x is about 0.5985 where the exact
    // value is 0.6.
    MathNormalize(&fast, {3, 4, 0});
    EXPECT_EQ(Bits(fast.x), 0x3F1937ABu);
    EXPECT_EQ(Bits(fast.y), 0x3F4C4A39u);
    Coord2f fast2;
    MathNormalize2(&fast2, {3, 4});
    EXPECT_EQ(Bits(fast2.x), 0x3F1937ABu);
    EXPECT_EQ(Bits(fast2.y), 0x3F4C4A39u);
}

TEST(Math, SmoothDampStepsExactly) {
    // The fields are the smoothing time, the value, the target and the velocity; a step changes
    // the value and the velocity.
    MathSmoothState s = {1.0f, 0.0f, 10.0f, 0.0f};
    MathSmoothDamp(&s, 0.1f);
    EXPECT_EQ(Bits(s.value), 0x3E32DD80u);
    EXPECT_EQ(Bits(s.velocity), 0x40519B63u);

    // The value starts at 3 moving up at 2, away from its target of -1. One step turns it round,
    // to 2.1875 with velocity -6; both are exact in binary, so they can be compared directly.
    MathSmoothState t = {0.5f, 3.0f, -1.0f, 2.0f};
    MathSmoothDamp(&t, 0.25f);
    EXPECT_EQ(t.value, 2.1875f);
    EXPECT_EQ(t.velocity, -6.0f);

    MathSmoothState2 s2 = {2.0f, {1.0f, 2.0f}, {5.0f, -3.0f}, {0.5f, 0.0f}};
    MathSmoothDamp2(&s2, 0.3f);
    EXPECT_EQ(Bits(s2.value.x), 0x3FA101FCu);
    EXPECT_EQ(Bits(s2.velocity.x), 0x3F930476u);
    EXPECT_EQ(Bits(s2.value.y), 0x3FE88650u);
    EXPECT_EQ(Bits(s2.velocity.y), 0xBF8E4661u);

    // Three components step as three one-component springs of the same time.
    MathSmoothState3 s3 = {2.0f, {1.0f, 2.0f, 3.0f}, {5.0f, -3.0f, 3.0f}, {0.5f, 0.0f, 0.0f}};
    MathSmoothDamp3(&s3, 0.3f);
    EXPECT_EQ(Bits(s3.value.x), 0x3FA101FCu);
    EXPECT_EQ(Bits(s3.velocity.y), 0xBF8E4661u);
    // z starts on its target with no velocity, so it must not drift.
    EXPECT_EQ(s3.value.z, 3.0f);

    // No time or nothing to do leaves the spring alone.
    MathSmoothState still = {1.0f, 4.0f, 9.0f, 1.5f};
    MathSmoothDamp(&still, 0.0f);
    EXPECT_EQ(still.value, 4.0f);
    EXPECT_EQ(still.velocity, 1.5f);
    MathSmoothState rest = {1.0f, 4.0f, 4.0f, 0.0f};
    MathSmoothDamp(&rest, 0.5f);
    EXPECT_EQ(rest.value, 4.0f);
    EXPECT_EQ(rest.velocity, 0.0f);
}

TEST(Math, VectorsAndRectangles) {
    Coord3f d;
    MathSubtract(&d, {5, 6, 7}, {1, 2, 3});
    EXPECT_EQ(d.x, 4.0f);
    EXPECT_EQ(d.z, 4.0f);
    Coord2f a = {1, 2};
    // The output is also an input here, so callers may add or subtract in place.
    MathAdd2(&a, a, {0.5f, -1});
    EXPECT_EQ(a.x, 1.5f);
    EXPECT_EQ(a.y, 1.0f);
    MathSubtract2(&a, a, {1.5f, 1});
    EXPECT_EQ(a.x, 0.0f);
    EXPECT_EQ(a.y, 0.0f);

    Rect2f rect;
    MathRectFromPosDims(&rect, {10, 20}, {3, 4});
    EXPECT_EQ(rect.right, 13.0f);
    EXPECT_EQ(rect.bottom, 24.0f);
    Coord2f size;
    MathRectGetSize(&size, rect);
    EXPECT_EQ(size.x, 3.0f);
    EXPECT_EQ(size.y, 4.0f);
    MathRectGetSize(&size, {1, 1, 1, 1});
    EXPECT_EQ(size.x, 0.0f);
    // The height would be 4 - 5 = -1. The empty rectangle above is valid and has size 0.
    EXPECT_FATAL(MathRectGetSize(&size, {0, 5, 10, 4}), "MathRectIsValid(rect)");
}

TEST(MathCurveEval3, TheCurveLeavesTheMiddlePointAndReachesTheLastOne) {
    const Coord3f previous{-3.0f, 7.0f, 1.0f}, current{0.0f, 1.0f, 2.0f}, next{4.0f, -2.0f, 8.0f};
    // The curve runs from current to next as f goes from 0 to 1; previous only shapes the bend.
    // For x at the middle, -3 times -0.09375 plus 4 times 0.40625 gives 1.90625.
    const struct {
        float f;
        Coord3f expected;
    } cases[] = {{0.0f, current}, {1.0f, next},
                 // weights -0.09375, 0.6875, 0.40625 at the middle
                 {0.5f, {0.28125f + 1.625f, -0.65625f + 0.6875f - 0.8125f, -0.09375f + 1.375f + 3.25f}}};
    for (const auto& c : cases) {
        Coord3f out{};
        MathCurveEval3(c.f, previous, current, next, &out);
        EXPECT_NEAR(out.x, c.expected.x, 1e-5f) << c.f;
        EXPECT_NEAR(out.y, c.expected.y, 1e-5f) << c.f;
        EXPECT_NEAR(out.z, c.expected.z, 1e-5f) << c.f;
    }
    // Evenly spaced points on a line give the straight point.
    Coord3f out{};
    MathCurveEval3(0.25f, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}, &out);
    EXPECT_FLOAT_EQ(out.x, 1.25f);
}

TEST(Math, SmoothDamp3ReachesItsTargetWithoutOvershoot) {
    // A fade of 0.25 s stepped at 60 frames a second, on all three components.
    MathSmoothState3 s = {0.25f, {0, 0, 1}, {1, 1, 0}, {0, 0, 0}};
    // 0 stands for not reached yet, which works because the steps count from 1.
    uint32_t firstAbove = 0;
    for (uint32_t step = 1; step <= 60; ++step) {
        MathSmoothDamp3(&s, 1.0f / 60);
        EXPECT_LE(s.value.x, 1.0f) << step;
        EXPECT_GE(s.value.z, 0.0f) << step;
        EXPECT_EQ(s.value.x, s.value.y);
        EXPECT_NEAR(s.value.z, 1.0f - s.value.x, 1e-6f);  // the mirror image
        if (step == 30) {
            // Step 30 is 0.5 s, twice the smoothing time, and the value is still at 0.908.
            EXPECT_NEAR(s.value.x, 0.908f, 0.0005f);
        }
        if (!firstAbove && s.value.x > 0.99f)
            firstAbove = step;
    }
    // Passing 0.99 takes 50 steps, about 0.83 s. The smoothing time is thus not the time to
    // arrive, which takes more than three times as long here.
    EXPECT_EQ(firstAbove, 50u);
    // No time changes nothing, even in motion.
    MathSmoothState3 moving = {1.0f, {1, 2, 3}, {4, 5, 6}, {0.5f, -0.5f, 2}};
    const MathSmoothState3 before = moving;
    MathSmoothDamp3(&moving, 0);
    // Compares the whole state byte by byte, so a changed time or target would be noticed too.
    EXPECT_EQ(memcmp(&moving, &before, sizeof before), 0);
    // A step where the nested decay rounds apart from the expanded one of the 1-D spring.
    MathSmoothState3 fine = {0.25f, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}};
    MathSmoothDamp3(&fine, 0.002f);
    // For this tiny step the two functions differ by about 0.1 percent from the same start.
    // Swapping one for the other, or merging them, would change exact results.
    EXPECT_EQ(Bits(fine.value.x), 0x3904C000u);
    MathSmoothState one = {0.25f, 0, 1, 0};
    MathSmoothDamp(&one, 0.002f);
    EXPECT_EQ(Bits(one.value), 0x3904E000u);
}

TEST(Math, CountBitsLerp2AndRectAdd) {
    struct Count {
        uint32_t x, bits;
    };
    for (const Count& c : {Count{0, 0}, Count{0xFFFFFFFFu, 32}, Count{0x80000001u, 2}, Count{0x5B6DB6DBu, 21},
                           Count{0x7FFFFFFFu, 31}, Count{0x00000FC0u, 6}})
        EXPECT_EQ(MathCountBits(c.x), c.bits) << std::hex << c.x;
    // The counter is 64 bits wide because a 32-bit one would wrap round and never exceed the
    // limit. The stride of 518987503 visits nine values spread over the range.
    for (uint64_t x = 0; x <= 0xFFFFFFFFu; x += 0x10001u * 7919u)
        ASSERT_EQ(MathCountBits(static_cast<uint32_t>(x)), static_cast<uint32_t>(std::popcount(static_cast<uint32_t>(x))));

    struct Lerp {
        Coord2f a, b;
        float t;
        Coord2f want;
    };
    // t is not clamped to 0 and 1. With t = 2, going from (2, 2) towards (4, 0) carries on to (6,
    // -2).
    for (const Lerp& c : {Lerp{{0, 0}, {10, 4}, 0.5f, {5, 2}}, Lerp{{1, 2}, {3, 8}, 0, {1, 2}},
                          Lerp{{1, 2}, {3, 8}, 1, {3, 8}}, Lerp{{0, 0}, {10, 4}, -0.5f, {-5, -2}},
                          Lerp{{2, 2}, {4, 0}, 2, {6, -2}}}) {
        Coord2f out;
        // The function returns its output pointer, so a call can be used directly as an argument.
        EXPECT_EQ(MathLerp2(&out, c.a, c.b, c.t), &out);
        EXPECT_EQ(out.x, c.want.x);
        EXPECT_EQ(out.y, c.want.y);
    }
    Coord2f p = {0, 0};
    MathLerp2(&p, p, {10, 4}, 0.25f);  // out is a
    EXPECT_EQ(p.x, 2.5f);
    EXPECT_EQ(p.y, 1.0f);

    struct Add {
        Rect2f a, b, want;
    };
    // Edges are added one by one, so the second rectangle acts as margins: -13 and -16 move left
    // and top outwards, 11 and 26 move right and bottom, giving (-3, 4, 121, 96).
    for (const Add& c : {Add{{1, 2, 3, 4}, {0, 0, 0, 0}, {1, 2, 3, 4}}, Add{{1, 2, 3, 4}, {-1, -1, 1, 1}, {0, 1, 4, 5}},
                         Add{{10, 20, 110, 70}, {-13, -16, 11, 26}, {-3, 4, 121, 96}}}) {
        Rect2f out;
        EXPECT_EQ(MathRectAdd(&out, c.a, c.b), &out);
        // Comparing bytes covers all four edges at once; the sums are exact, and 1 + -1 gives +0
        // like the expected value.
        EXPECT_EQ(memcmp(&out, &c.want, sizeof out), 0);
    }
    Rect2f r = {1, 1, 2, 2};
    MathRectAdd(&r, {5, 5, 5, 5}, r);  // out is b
    EXPECT_EQ(r.left, 6);
    EXPECT_EQ(r.bottom, 7);
}

}  // namespace MathTest_cpp

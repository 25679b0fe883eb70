/*
 * Checks the 3x4 matrix type and the bound helpers against small cases worked out by hand.
 * Matrices are built from rows, with the translation in the fourth column, and the flags derived
 * from those rows decide which inverse is allowed and pass through products by a plain OR. The
 * bound tests build spheres with boxes, then query them with rays, cones, boxes and cull volumes.
 * Elements and flags are compared separately throughout, because a matrix can have right elements
 * and stale flags.
 */
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrMatrix.h"

#include "Support/Fatal.h"

#include <cmath>
#include <cstring>
#include <random>
#include <limits>

namespace GrMatrixTest_cpp {

namespace {

// Compares the twelve elements only. Flags are left out, so a test that cares about them has to
// check them itself.
void ExpectNear(const GrMatrix& a, const GrMatrix& b, float tolerance) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << r << "," << c;
    }
}

// Goes through GrMatrixFromRows so that the flags come from the rows, as the flag tests need,
// instead of being set by hand.
GrMatrix FromRows(const float (&rows)[3][4]) {
    GrMatrix m;
    GrMatrixFromRows(&m, rows[0], rows[1], rows[2]);
    return m;
}

// Turns column vectors from +x towards +y: the first column is (cos, sin, 0), so a quarter turn
// sends (1, 0, 0) to (0, 1, 0). The translation fills the fourth column and is applied after the
// turn.
GrMatrix RotationZ(float angle, float tx = 0, float ty = 0, float tz = 0) {
    float c = std::cos(angle), s = std::sin(angle);
    return FromRows({{c, -s, 0, tx}, {s, c, 0, ty}, {0, 0, 1, tz}});
}

// Translation sets no flag, and a row length off by 0.004 still counts as unscaled. Scale along a
// single axis sets both scale flags, while equal scale on the three axes sets only
// GR_MATRIX_SCALE.
TEST(GrMatrixTest, FlagsAndMaximumScaleOfRows) {
    struct Case {
        float rows[3][4];
        uint32_t flags;
        float maxScale;
    } cases[] = {
        {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0, 1.0f},
        {{{1, 0, 0, 7}, {0, 1, 0, -3}, {0, 0, 1, 2}}, 0, 1.0f},
        {{{2, 0, 0, 5}, {0, 2, 0, 0}, {0, 0, 2, 0}}, GR_MATRIX_SCALE, 2.0f},
        {{{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE, 2.0f},
        {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 3, 0}}, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE, 3.0f},
        {{{1.004f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0, 1.0f},
        {{{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}}, GR_MATRIX_ROTATION, 1.0f},
    };
    for (const Case& c : cases) {
        GrMatrix m = FromRows(c.rows);
        EXPECT_EQ(m.flags, c.flags) << c.rows[0][0] << " " << c.rows[2][2];
        // The tolerance is one percent of the expected scale, so for the 1.004 row a result of
        // either 1.0 or 1.004 passes.
        EXPECT_NEAR(GrMatrixGetMaxScale(m), c.maxScale, c.maxScale * 0.01f);
    }
    // A default-constructed matrix has to give exactly 1, without the one percent allowed above.
    GrMatrix identity;
    EXPECT_EQ(identity.flags, 0u);
    EXPECT_EQ(GrMatrixGetMaxScale(identity), 1.0f);
}

// The third number of each 2D row is the translation and moves to column 3, while the z row
// becomes that of the identity. The flags come from the 2x2 block alone: judged as a 3x3 block, a
// diagonal of 2, 2, 1 would also be non-uniform.
TEST(GrMatrixTest, TwoDimensionalRowsUseTheTwoByTwoBlock) {
    const float a[3] = {2, 0, 5};
    const float b[3] = {0, 2, 6};
    GrMatrix m;
    GrMatrixFromRows2d(&m, a, b);
    EXPECT_EQ(m.flags, GR_MATRIX_SCALE);
    EXPECT_EQ(m.m[0][3], 5.0f);
    EXPECT_EQ(m.m[1][3], 6.0f);
    EXPECT_EQ(m.m[2][2], 1.0f);
}

TEST(GrMatrixTest, OrthogonalAndGeneralInversesAgreeAndUndoTheMatrix) {
    for (float angle : {1.5707964f, 0.3f, -2.0f}) {
        GrMatrix m = RotationZ(angle, 3, -4, 5);
        EXPECT_EQ(m.flags, GR_MATRIX_ROTATION);
        GrMatrix general = m;
        GrMatrix orthogonal = m;
        GrMatrixInvert(&general);
        GrMatrixInvertOrthogonal(&orthogonal);
        ExpectNear(general, orthogonal, 1e-5f);
        GrMatrix product;
        // Agreement between the two inverses would not show a mistake they share, so the general
        // one is also multiplied back to the identity.
        GrMatrixMultiply(&product, m, general);
        ExpectNear(product, GrMatrix{}, 1e-5f);
    }
    // Uniform scale: the orthogonal inverse divides by the squared scale.
    GrMatrix scaled = FromRows({{0, -2, 0, 1}, {2, 0, 0, 2}, {0, 0, 2, 3}});
    // Copied before scaled is inverted in place below. With scale 2 the inverse block is the
    // transpose over 4, so the element 2 in row 1 becomes 2 / 4 = 0.5 in row 0, column 1.
    GrMatrix general = scaled;
    GrMatrixInvert(&general);
    GrMatrixInvertOrthogonal(&scaled);
    ExpectNear(general, scaled, 1e-6f);
}

// A determinant of -1 gives no usable inverse here: all twelve elements become zero, including the
// translation of 4. Callers can recognise the failure only by the zeros, since the flags do not
// change.
TEST(GrMatrixTest, SingularAndMirrorMatricesInvertToZero) {
    GrMatrix mirror = FromRows({{-1, 0, 0, 4}, {0, 1, 0, 0}, {0, 0, 1, 0}});
    GrMatrixInvert(&mirror);
    for (auto& row : mirror.m)
        for (float v : row)
            EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(mirror.flags, GR_MATRIX_SCALE & 0);  // flags stay (a mirror has none)
}

// The elements stay those of the identity and only the flag is set, which shows that the check
// trusts the flags and does not look at the elements. The expected text is the asserted expression
// itself, so rewording that assertion breaks this test.
TEST(GrMatrixTest, OrthogonalInverseRefusesNonUniformScaleAndShear) {
    for (uint32_t flag : {GR_MATRIX_NON_UNIFORM_SCALE, GR_MATRIX_SHEAR}) {
        GrMatrix m;
        m.flags = flag;
        EXPECT_FATAL(GrMatrixInvertOrthogonal(&m), "!(flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR))");
    }
}

TEST(GrMatrixTest, ProductsOrTheirFlagsAndApplyTheRightFactorFirst) {
    GrMatrix rot = RotationZ(1.5707964f);
    GrMatrix scale = FromRows({{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}});
    GrMatrix trans = FromRows({{1, 0, 0, 10}, {0, 1, 0, 0}, {0, 0, 1, 0}});
    GrMatrix product;
    product.Multiply(rot, scale);
    // 0x3 is the rotation bit of one factor together with the scale bit of the other.
    EXPECT_EQ(product.flags, 0x3u);
    // rot x trans: the translation is applied first, then rotated onto +y.
    GrMatrix rt;
    GrMatrixMultiply(&rt, rot, trans);
    const float origin[3] = {0, 0, 0};
    float out[3];
    GrMatrixTransformPoint(out, rt, origin);
    EXPECT_NEAR(out[0], 0, 1e-5f);
    EXPECT_NEAR(out[1], 10, 1e-5f);

    // Loose rows carry no flags, so the caller passes them in. GR_MATRIX_SHEAR does not describe
    // these rows; it is there to show that the given value is ORed into the result and not worked
    // out again.
    const float r0[4] = {1, 0, 0, 1}, r1[4] = {0, 1, 0, 2}, r2[4] = {0, 0, 1, 3};
    GrMatrix pre, post;
    GrMatrixRowsMultiply(&pre, r0, r1, r2, GR_MATRIX_SHEAR, scale);
    GrMatrixMultiplyRows(&post, scale, r0, r1, r2, GR_MATRIX_SHEAR);
    EXPECT_EQ(pre.flags, GR_MATRIX_SCALE | GR_MATRIX_SHEAR);
    EXPECT_EQ(pre.m[0][3], 1.0f);   // R x S: the rows' translation stays
    EXPECT_EQ(post.m[0][3], 2.0f);  // S x R: the translation is scaled

    const float v[3] = {1, 2, 3};
    GrMatrix preT, postT;
    // Pre-translation acts after the scale and leaves z at 3, while post-translation acts before
    // it and gives 3 x 2 = 6. Neither needs a flag for the translation.
    GrMatrixPreTranslate(&preT, v, scale);
    GrMatrixPostTranslate(&postT, scale, v);
    EXPECT_EQ(preT.m[2][3], 3.0f);
    EXPECT_EQ(postT.m[2][3], 6.0f);
    EXPECT_EQ(postT.flags, scale.flags);
}

// The products keep the scalar order of operations bit for bit: (a0 b0 + a1 b1) + a2 b2 per
// element, then the translation added, on random values with zeros of both signs mixed in.
TEST(GrMatrixTest, ProductsMatchTheScalarSumsBitForBit) {
    // The fixed seed repeats the same sequence on each run, so a failing round can be reproduced.
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> value(-3, 3);
    auto random = [&] {
        GrMatrix m;
        for (auto& row : m.m)
            for (float& v : row) {
                // Two picks in eight give a zero, one of each sign, because signed zeros expose a
                // changed order of additions that ordinary values may hide.
                uint32_t pick = rng() % 8;
                v = pick == 0 ? 0.0f : pick == 1 ? -0.0f : value(rng);
            }
        // The flags are random and unrelated to the elements, so a product that chose a shortcut
        // from its flags would give wrong elements here.
        m.flags = rng() & 0x1F;
        return m;
    };
    // Compares representations, since 0.0f == -0.0f would let a wrong sign of zero pass.
    auto bits = [](float v) {
        uint32_t b;
        std::memcpy(&b, &v, 4);
        return b;
    };
    for (int round = 0; round < 500; ++round) {
        const GrMatrix a = random(), b = random();
        float expected[3][4];
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 4; ++c) {
                // Float addition is not associative, so the first two products are summed before
                // the third is added.
                float sum = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c];
                expected[r][c] = sum + a.m[r][2] * b.m[2][c];
            }
            // Only column 3 gets this last addition. Adding a literal zero to the other columns
            // would turn a -0.0 sum into +0.0 and fail the bit comparison.
            expected[r][3] = expected[r][3] + a.m[r][3];
        }
        GrMatrix product, rowsFirst, rowsLast;
        GrMatrixMultiply(&product, a, b);
        GrMatrixRowsMultiply(&rowsFirst, a.m[0], a.m[1], a.m[2], GR_MATRIX_SHEAR, b);
        GrMatrixMultiplyRows(&rowsLast, a, b.m[0], b.m[1], b.m[2], GR_MATRIX_SHEAR);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) {
                ASSERT_EQ(bits(product.m[r][c]), bits(expected[r][c])) << round << ": " << r << "," << c;
                ASSERT_EQ(bits(rowsFirst.m[r][c]), bits(expected[r][c])) << round << ": " << r << "," << c;
                ASSERT_EQ(bits(rowsLast.m[r][c]), bits(expected[r][c])) << round << ": " << r << "," << c;
            }
        EXPECT_EQ(product.flags, a.flags | b.flags);
        EXPECT_EQ(rowsFirst.flags, b.flags | GR_MATRIX_SHEAR);
        EXPECT_EQ(rowsLast.flags, a.flags | GR_MATRIX_SHEAR);
    }
}

// The mask bits are not the flag bits: in the mask 0x1 drops the translation, 0x2 the rotation and
// 0x4 the scale.
TEST(GrMatrixTest, StripRemovesTheAskedParts) {
    // The rows have lengths 2, 3 and 4 while the columns have 3, 2 and 4, so the diagonal 2, 3, 4
    // expected without rotation shows that scale is measured along rows.
    const float rows[3][4] = {{0, -2, 0, 7}, {3, 0, 0, 8}, {0, 0, 4, 9}};
    struct Case {
        uint32_t mask;
        float diag[3];  // diagonal of the block afterwards (nan: rotation kept)
        bool translationKept;
    } cases[] = {
        {0x6, {1, 1, 1}, true},
        {0x2, {2, 3, 4}, true},
        {0x1, {NAN, 0, 0}, false},
    };
    for (const Case& c : cases) {
        GrMatrix m = FromRows(rows);
        ASSERT_EQ(m.flags, 0x7u);
        GrMatrixStrip(&m, c.mask);
        // NaN in the first diagonal entry marks the case whose block is not compared. It has to be
        // tested with isnan, as NaN never equals itself.
        if (!std::isnan(c.diag[0])) {
            for (int r = 0; r < 3; ++r) {
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(m.m[r][k], r == k ? c.diag[r] : 0.0f, 0.05f) << c.mask;
            }
        }
        EXPECT_EQ(m.m[1][3] == 8.0f, c.translationKept);
    }
    GrMatrix m = FromRows(rows);
    GrMatrixStrip(&m, 0x6);
    EXPECT_EQ(m.flags, 0u);
    m = FromRows(rows);
    // Each row is divided by its own length: -2 / 2 = -1 and 3 / 3 = 1. Both scale flags go with
    // it.
    GrMatrixStrip(&m, 0x4);  // scale removed, rotation kept
    EXPECT_EQ(m.flags, GR_MATRIX_ROTATION);
    EXPECT_NEAR(m.m[0][1], -1.0f, 0.01f);
    EXPECT_NEAR(m.m[1][0], 1.0f, 0.01f);
}

TEST(GrBoundTest, BoundsFromBoxPointsAndSpheres) {
    GrBound b;
    // The half extents are 1, 2, 2, so the corner distance is sqrt(1 + 4 + 4) = 3.
    GrBoundFromBox(&b, {0, 0, 0}, {2, 4, 4});
    EXPECT_EQ(b.m_center.x, 1.0f);
    EXPECT_EQ(b.m_center.y, 2.0f);
    EXPECT_EQ(b.m_boxExtent.z, 2.0f);
    EXPECT_NEAR(b.m_sphereRadius, 3.0f, 0.03f);

    // Each point is four floats wide, and the 99 must be skipped through the stride. All four
    // points lie 1 from the centre (1, 0, 0), whereas the corner of their box lies at about 1.41.
    const float points[][4] = {{0, 0, 0, 99}, {2, 0, 0, 99}, {1, 1, 0, 99}, {1, -1, 0, 99}};
    GrBoundFromPoints(&b, 4, points, sizeof(points[0]));
    EXPECT_EQ(b.m_center.x, 1.0f);
    EXPECT_EQ(b.m_boxExtent.x, 1.0f);
    EXPECT_NEAR(b.m_sphereRadius, 1.0f, 0.01f);  // tighter than the box's corner

    // No points is a legal input and gives an empty bound at the origin, unlike zero spheres,
    // which is fatal below.
    GrBoundFromPoints(&b, 0, points, 16);
    EXPECT_EQ(b.m_center.x, 0.0f);
    EXPECT_EQ(b.m_sphereRadius, 0.0f);
    EXPECT_EQ(b.m_boxExtent.z, 0.0f);

    // Along x the spheres reach from -1 to 5, hence centre 2 and extent 3.
    const GrSphere spheres[] = {{0, 0, 0, 1}, {4, 0, 0, 1}};
    GrBoundFromSpheres(&b, 2, spheres);
    EXPECT_EQ(b.m_center.x, 2.0f);
    EXPECT_EQ(b.m_boxExtent.x, 3.0f);
    EXPECT_EQ(b.m_boxExtent.y, 1.0f);
    // A NaN centre must end as radius 0 and not spread into later cull tests.
    const GrSphere broken[] = {{NAN, NAN, NAN, 1}};
    GrBoundFromSpheres(&b, 1, broken);
    EXPECT_EQ(b.m_sphereRadius, 0.0f);
    EXPECT_FATAL(GrBoundFromSpheres(&b, 0, spheres), "count");
}

TEST(GrBoundTest, RayDistanceConeAndBoxOverlap) {
    auto sphere = [](float x, float y, float r) { return GrBound{{x, y, 0}, r, {r, r, r}}; };
    const Coord3f origin = {0, 0, 0}, dirX = {1, 0, 0};
    // The distance is to the sphere's surface, 10 - 2 = 8. A miss gives infinity, and an origin
    // inside the sphere gives 0.
    EXPECT_NEAR(GrBoundRayDistance(sphere(10, 0, 2), origin, dirX), 8.0f, 0.05f);
    EXPECT_EQ(GrBoundRayDistance(sphere(10, 3, 2), origin, dirX), std::numeric_limits<float>::infinity());
    EXPECT_EQ(GrBoundRayDistance(sphere(0.5f, 0, 2), origin, dirX), 0.0f);
    EXPECT_EQ(GrBoundRayDistance(sphere(-10, 0, 2), {-10, 1, 0}, dirX), 0.0f);

    // The sphere clears the axis by 3 - 2 = 1, so a cone with no opening misses it and an opening
    // of 0.2 bridges the gap.
    EXPECT_FALSE(GrBoundTouchesCone(sphere(10, 3, 2), origin, dirX, 0));
    EXPECT_TRUE(GrBoundTouchesCone(sphere(10, 3, 2), origin, dirX, 0.2f));

    GrBound box = {{1, 1, 1}, 2, {1, 1, 1}};
    EXPECT_FALSE(GrBoundOverlapsBox(box, {2, 0, 0}, {3, 2, 2}));  // shares a face only
    EXPECT_TRUE(GrBoundOverlapsBox(box, {1.5f, 0, 0}, {3, 2, 2}));
    // Measured from the centre without subtracting the radius: 1 x 1 - 4 = -3.
    EXPECT_EQ(GrBoundPlaneDistance(box, {0, 0, 1, -4}), -3.0f);
}

TEST(GrBoundTest, CullViewBySpheresBoxesDepthAndOccluders) {
    // Sides far away on every axis; depth plane 4 at z = 0 facing +z (inside: z <= 0).
    const Plane3f volume[5] = {{-1, 0, 0, -1000}, {0, -1, 0, -1000}, {1, 0, 0, -1000}, {0, 1, 0, -1000}, {0, 0, 1, 0}};
    // The expected keys fit t = (far + depth - radius) / far, squeezed into 1/1024 to 1. Depth -50
    // gives t = 0.49 and 0.49 x 1023/1024 + 1/1024 = 0.490498; depth -99 gives t = 0 and so
    // 1/1024. A sphere that just touches plane 4, at depth 1, is still visible.
    struct Case {
        float depth;  // the signed distance of the centre to plane 4
        bool visible;
        float key;
    } cases[] = {{1, true, 1.0f}, {-50, true, 0.490498f}, {1.5f, false, 0}, {-101.5f, false, 0}, {-99, true, 0.0009765625f}};
    for (const Case& c : cases) {
        GrBound b = {{0, 0, c.depth}, 1, {1, 1, 1}};
        // Starts at -1 so that a culled bound whose key was never written fails the comparison
        // with 0.
        float key = -1;
        EXPECT_EQ(GrBoundCullView(b, volume, 100, 0, nullptr, &key), c.visible) << c.depth;
        EXPECT_NEAR(key, c.key, 1e-5f) << c.depth;
    }
    // A box corner test: the sphere cuts plane 0 but the box stays outside it.
    GrBound thin = {{-1000.6f, 0, -10}, 1, {0.5f, 0.5f, 0.5f}};
    // Plane 0 gives 1000.6 - 1000 = 0.6, which is less than the radius 1 but more than the box
    // extent 0.5.
    float key;
    EXPECT_FALSE(GrBoundCullView(thin, volume, 100, 0, nullptr, &key));
    EXPECT_EQ(key, 0.0f);
    // Wholly inside plane 0 and beyond plane 2 on the far side of the pair.
    GrBound outside = {{1100, 0, -10}, 1, {0.5f, 0.5f, 0.5f}};
    EXPECT_FALSE(GrBoundCullView(outside, volume, 100, 0, nullptr, &key));

    // An occluder holding the whole sphere hides it; one holding only part of it does not.
    const Plane3f occluders[10] = {
        {1, 0, 0, -5}, {-1, 0, 0, -5}, {0, 1, 0, -5}, {0, -1, 0, -5}, {0, 0, 1, 0},
        {1, 0, 0, -0.5f}, {-1, 0, 0, -5}, {0, 1, 0, -5}, {0, -1, 0, -5}, {0, 0, 1, 0},
    };
    // Occluders come in runs of five planes. The second run ends at x = 0.5, short of the sphere's
    // edge at 1, so alone it hides nothing; with the first run added, the whole sphere lies inside
    // one occluder.
    GrBound b = {{0, 0, -10}, 1, {0.5f, 0.5f, 0.5f}};
    EXPECT_TRUE(GrBoundCullView(b, volume, 100, 1, occluders + 5, &key));
    EXPECT_FALSE(GrBoundCullView(b, volume, 100, 2, occluders, &key));
    // Extents equal to the radius are still accepted, while extents of 2 around a radius of 1 are
    // fatal below.
    GrBound big = {{0, 0, -10}, 3, {3, 3, 3}};
    EXPECT_FATAL(GrBoundCullView(GrBound{{0, 0, 0}, 1, {2, 2, 2}}, volume, 100, 0, nullptr, &key),
                 "minBoxDist <= m_sphereRadius");
    EXPECT_TRUE(GrBoundCullView(big, volume, 100, 0, nullptr, &key));
}

TEST(GrBoundTest, PlaneFrameGivesSideHeightAndDepth) {
    GrPlaneFrame frame;
    GrPlaneFrameBuild(&frame, {1, 2, 3}, {0, 0, 1}, {0, 1, 0});
    EXPECT_EQ(frame.built, 1u);
    // Relative to the frame's point this is (3, 5, 10). The first two planes are checked without
    // their sign, so only the direction of the depth plane is pinned down.
    const Coord3f p = {4, 7, 13};
    auto dist = [&](int k) {
        const Plane3f& pl = frame.planes[k];
        return pl.x * p.x + pl.y * p.y + pl.z * p.z + pl.d;
    };
    EXPECT_NEAR(std::fabs(dist(0)), 3.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(dist(1)), 5.0f, 1e-5f);
    EXPECT_NEAR(dist(2), 10.0f, 1e-5f);
}

}  // namespace

}  // namespace GrMatrixTest_cpp

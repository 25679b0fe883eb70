/*
 * Checks the transform stacks, one for each transform kind, and the frustum snapshots built from
 * the view and projection stacks. The calls multiply onto the current top matrix, so a test that
 * wants a builder's result alone resets the stack to identity first. The stacks are shared state
 * with no object to pass around, so the fixture resets them before and after each test. The
 * frustum tests add a device and a fixed camera, then follow a snapshot from capture through
 * reference counting and reuse to culling.
 */
#include "Engine/Gr/GrTrans.h"

#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/grint.h"
#include "GrDevFixture.h"
#include "Support/Fatal.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <vector>

namespace GrTransTest_cpp {

namespace {

constexpr float PI = std::numbers::pi_v<float>;

class GrTransTest : public GrDevTest {
protected:
    void SetUp() override {
        GrDevTest::SetUp();
        IGrTransReset();
    }
    void TearDown() override {
        IGrTransReset();
        GrDevTest::TearDown();
    }
};

// Compares three components and names the failing one. The tolerance is absolute, so callers with
// large coordinates have to widen it.
void ExpectPointNear(const float* a, const float* b, float tolerance) {
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(a[k], b[k], tolerance) << k;
}

// Uses matrices that do not commute and do not invert exactly, so a pop can restore the same bits
// only by returning to a stored copy. Undoing the products would leave rounding errors.
TEST_F(GrTransTest, PushMultiplyAndPopRestoreTheMatrixBitForBit) {
    const float r0[4] = {0.3f, 1, 0, 5}, r1[4] = {-1, 0.2f, 0, 6}, r2[4] = {0, 0, 1.5f, 7};
    GrTransMultiply(GR_TRANSFORM_WORLD, r0, r1, r2);
    GrMatrix before = *GrTransGetMatrix(GR_TRANSFORM_WORLD);
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransMultiply(GR_TRANSFORM_WORLD, r1, r0, r2);
    GrTransMultiply(GR_TRANSFORM_WORLD, r2, r1, r0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
    EXPECT_EQ(std::memcmp(GrTransGetMatrix(GR_TRANSFORM_WORLD), &before, sizeof(before)), 0);

    // Identity after a push writes one slot above the saved matrix, which stays.
    GrTransPush(GR_TRANSFORM_WORLD);
    const GrMatrix* saved = GrTransGetMatrix(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    EXPECT_EQ(GrTransGetMatrix(GR_TRANSFORM_WORLD), saved + 1);
    EXPECT_EQ(GrTransGetMatrix(GR_TRANSFORM_WORLD)->flags, 0u);
    EXPECT_EQ(std::memcmp(saved, &before, sizeof(before)), 0);
    // Restore 1: back to the matrix saved by the last push, depth unchanged.
    GrTransRestore(GR_TRANSFORM_WORLD, 1);
    EXPECT_EQ(GrTransGetMatrix(GR_TRANSFORM_WORLD), saved);
    // The restore left the push depth at 1, so this pop is still allowed and the next one is not.
    GrTransPop(GR_TRANSFORM_WORLD, 1);
    EXPECT_FATAL(GrTransPop(GR_TRANSFORM_WORLD, 1), "m_pushIndex >= popCount");
    EXPECT_FATAL(GrTransPop(GR_TRANSFORM_WORLD, 0), "popCount");
    EXPECT_FATAL(GrTransPush(GR_TRANSFORMS), "transform < GR_TRANSFORMS");
}

TEST_F(GrTransTest, PushDepthAndPoolLimits) {
    // 29 pushes are accepted and the 30th stops.
    for (int i = 0; i < 29; ++i)
        GrTransPush(GR_TRANSFORM_TEXTURE);
    EXPECT_FATAL(GrTransPush(GR_TRANSFORM_TEXTURE), "m_pushIndex != PUSH_COUNT");
    GrTransPop(GR_TRANSFORM_TEXTURE, 29);

    const float axis[3] = {0, 0, 1};
    // Each rotation takes a new matrix slot even without a push: 95 fit and the 96th stops.
    for (int i = 0; i < 95; ++i)
        GrTransRotate(GR_TRANSFORM_TEXTURE, 0.1f, axis);
    EXPECT_FATAL(GrTransRotate(GR_TRANSFORM_TEXTURE, 0.1f, axis), "m_matrixIndex != MATRIX_COUNT");
    // Starts over from identity, so that the next stop comes from the axis check and not from the
    // full pool.
    GrTransIdentity(GR_TRANSFORM_TEXTURE);
    // The squared length is 1.21, which is 0.21 away from 1 where less than 0.02 is allowed.
    const float bad[3] = {0, 0, 1.1f};
    EXPECT_FATAL(GrTransRotate(GR_TRANSFORM_TEXTURE, 0.1f, bad), "fabs(magSq - 1.0f) < 0.02f");
}

TEST_F(GrTransTest, TranslationsAboveTheBaseStayInPlace) {
    const float v[3] = {1, 2, 3};
    GrTransPush(GR_TRANSFORM_WORLD);
    const GrMatrix* base = GrTransGetMatrix(GR_TRANSFORM_WORLD);
    // The pushed matrix must survive, so the first translation writes to the next slot. The second
    // can then change that slot in place, taking z from 3 to 6 while the saved matrix stays at 0.
    GrTransTranslate(GR_TRANSFORM_WORLD, v);
    EXPECT_EQ(GrTransGetMatrix(GR_TRANSFORM_WORLD), base + 1);
    GrTransTranslate(GR_TRANSFORM_WORLD, v);
    EXPECT_EQ(GrTransGetMatrix(GR_TRANSFORM_WORLD), base + 1);
    EXPECT_EQ(GrTransGetMatrix(GR_TRANSFORM_WORLD)->m[2][3], 6.0f);
    EXPECT_EQ(base->m[2][3], 0.0f);
}

// A scale whose factors differ by 0.005 still counts as uniform, while a difference of 0.02 does
// not and adds the bit 4 to the flags. Which calls accept a negative factor depends on both the
// transform and the function.
TEST_F(GrTransTest, ScaleFlagsAndChecks) {
    const float nearUniform[3] = {1, 1, 1.005f};
    const float nonUniform[3] = {1, 1, 1.02f};
    GrTransScale(GR_TRANSFORM_WORLD, nearUniform);
    EXPECT_EQ(GrTransGetMatrix(GR_TRANSFORM_WORLD)->flags, 2u);
    GrTransScale(GR_TRANSFORM_WORLD, nonUniform);
    EXPECT_EQ(GrTransGetMatrix(GR_TRANSFORM_WORLD)->flags, 6u);

    const float negative[3] = {-1, 1, 1};
    const float offset[3] = {0, 0, 0};
    GrTransScale(GR_TRANSFORM_TEXTURE2, negative);  // accepted
    EXPECT_FATAL(GrTransScaleUniform(GR_TRANSFORM_TEXTURE2, -1), "scale > 0");
    EXPECT_FATAL(GrTransScaleTranslate(GR_TRANSFORM_TEXTURE2, negative, offset), "scale.x > 0");
    GrTransScaleUniform(GR_TRANSFORM_TEXTURE, -1);
    GrTransScaleTranslate(GR_TRANSFORM_TEXTURE, negative, offset);
    EXPECT_FATAL(GrTransScale(GR_TRANSFORM_WORLD, negative), "scale.x > 0");
    // The upper limit is exclusive: exactly 10000 is refused.
    EXPECT_FATAL(GrTransScaleUniform(GR_TRANSFORM_WORLD, 10000), "scale < 10000.0f");
    const float one[3] = {1, 1, 1};
    // Even a scale by one is refused on the view stack; the check is on the transform, not on the
    // factors.
    EXPECT_FATAL(GrTransScale(GR_TRANSFORM_VIEW, one), "transform != GR_TRANSFORM_VIEW");
}

TEST_F(GrTransTest, InverseTransformsUndoRigidMovesUniformScalesAndProjections) {
    const float points[3][3] = {{1, 2, 3}, {-4, 0.5f, 9}, {0.25f, -7, 100}};
    // Sends the points through the matrix and back through its inverse, in place. The allowed
    // error grows with z: at 1e-4 the point with z = 100 may be off by about 0.01.
    auto roundTrip = [&](uint32_t transform, float tolerance) {
        float work[3][3];
        std::memcpy(work, points, sizeof(work));
        GrTransTransformPoints(transform, false, 3, work);
        GrTransTransformPoints(transform, true, 3, work);
        for (int i = 0; i < 3; ++i)
            ExpectPointNear(work[i], points[i], tolerance * (1 + std::fabs(points[i][2])));
    };
    const float axis[3] = {0.6f, 0, 0.8f};
    const float v[3] = {10, -20, 30};
    GrTransRotate(GR_TRANSFORM_WORLD, 0.7f, axis);
    GrTransTranslate(GR_TRANSFORM_WORLD, v);
    GrTransScaleUniform(GR_TRANSFORM_WORLD, 2.5f);
    roundTrip(GR_TRANSFORM_WORLD, 1e-4f);

    // The values are left, bottom, right, top of the far rectangle. The second one runs from 0 to
    // 2 in x, so its centre lies off the axis.
    const float centred[4] = {-2, -1, 2, 1}, offCentre[4] = {0, -1, 2, 1};
    const float eye[3] = {1, 2, 3}, target[3] = {4, 6, 3}, up[3] = {0, 0, 1};
    const float scale[3] = {2, 3, 4}, offset[3] = {1, -1, 0.5f};
    // Each builder is first checked alone on an identity matrix. Later they are applied one after
    // another, so that the inverse of a product is checked as well.
    const std::function<void()> builders[] = {
        [&] { GrTransPerspective(GR_TRANSFORM_PROJECTION, centred, 1000); },
        [&] { GrTransPerspective(GR_TRANSFORM_PROJECTION, offCentre, 50); },
        [&] { GrTransOrtho(GR_TRANSFORM_PROJECTION, offCentre, 200); },
        [&] { GrTransPerspectiveFov(GR_TRANSFORM_PROJECTION, 1.2f, 500, 1.6f, GR_PERSPECTIVE_DIAGONAL); },
        [&] { GrTransLookAt(GR_TRANSFORM_PROJECTION, eye, target, up); },
        [&] { GrTransScaleTranslate(GR_TRANSFORM_PROJECTION, scale, offset); },
        [&] { GrTransRotate(GR_TRANSFORM_PROJECTION, 1.1f, axis); },
    };
    for (const auto& build : builders) {
        GrTransIdentity(GR_TRANSFORM_PROJECTION);
        build();
        roundTrip(GR_TRANSFORM_PROJECTION, 1e-4f);
    }
    // And their products, kept incrementally.
    GrTransIdentity(GR_TRANSFORM_PROJECTION);
    for (const auto& build : builders)
        build();
    // Seven factors in 32-bit floats add up their rounding, hence a tolerance a hundred times
    // wider than for a single one.
    roundTrip(GR_TRANSFORM_PROJECTION, 1e-2f);
}

TEST_F(GrTransTest, PerspectiveFromFieldOfView) {
    // Reads the far rectangle back from the diagonal of the matrix, whose entries are the
    // reciprocals of half width, half height and far distance.
    auto rectOf = [](float out[4]) {
        const GrMatrix& p = *GrTransGetMatrix(GR_TRANSFORM_PROJECTION);
        float hx = 1 / p.m[0][0] * 2 / 2, hy = 1 / p.m[1][1];
        out[0] = hx;
        out[1] = hy;
        out[2] = 1 / p.m[2][2];
    };
    float r[3];
    // Half the angle is 45 degrees with tangent 1, so the half height at distance 1000 is 1000,
    // and aspect 2 makes the half width 2000.
    GrTransPerspectiveFov(GR_TRANSFORM_PROJECTION, PI / 2, 1000, 2, GR_PERSPECTIVE_VERTICAL);
    rectOf(r);
    EXPECT_NEAR(r[0], 2000, 0.1f);
    EXPECT_NEAR(r[1], 1000, 0.1f);
    EXPECT_NEAR(r[2], 1000, 0.01f);
    EXPECT_EQ(GrTransGetMatrix(GR_TRANSFORM_PROJECTION)->flags, 6u);

    GrTransIdentity(GR_TRANSFORM_PROJECTION);
    GrTransPerspectiveFov(GR_TRANSFORM_PROJECTION, PI / 2, 1000, 1.777778f, GR_PERSPECTIVE_DIAGONAL);
    rectOf(r);
    // For a diagonal angle the half diagonal is what equals 1000. At 1.777778 that gives a half
    // height of about 490.3 and a half width of about 871.6.
    EXPECT_NEAR(r[0] * r[0] + r[1] * r[1], 1000.0f * 1000, 100);
    float hy169 = r[1];
    GrTransIdentity(GR_TRANSFORM_PROJECTION);
    // At the wider aspect the height stays as it was at 1.777778 and only the width grows, to
    // about 490.3 * 2.4 = 1177. The half diagonal is then longer than 1000.
    GrTransPerspectiveFov(GR_TRANSFORM_PROJECTION, PI / 2, 1000, 2.4f, GR_PERSPECTIVE_DIAGONAL);
    rectOf(r);
    EXPECT_NEAR(r[1], hy169, 0.01f);
    EXPECT_NEAR(r[0], hy169 * 2.4f, 0.1f);
    // The types run from 0 to 2, so 3 reaches the default case.
    EXPECT_FATAL(GrTransPerspectiveFov(GR_TRANSFORM_PROJECTION, 1, 1, 1, 3),
                 "No valid case for switch variable 'EGrPerspectiveType'");

    GrTransIdentity(GR_TRANSFORM_PROJECTION);
    const float offCentre[4] = {0, -1, 2, 1};
    GrTransPerspective(GR_TRANSFORM_PROJECTION, offCentre, 10);
    // 14 is the 6 of a centred perspective plus the bit 8, which the shifted rectangle adds.
    EXPECT_EQ(GrTransGetMatrix(GR_TRANSFORM_PROJECTION)->flags, 14u);
    EXPECT_FATAL(GrTransPerspective(GR_TRANSFORM_VIEW, offCentre, 10), "transform != GR_TRANSFORM_VIEW");

    // Without a drawing area (no mode selected) the viewport form takes aspect 1.
    Create();
    GrTransIdentity(GR_TRANSFORM_PROJECTION);
    GrTransPerspectiveFovViewport(GR_TRANSFORM_PROJECTION, 1, 100, GR_PERSPECTIVE_HORIZONTAL);
    const GrMatrix& p = *GrTransGetMatrix(GR_TRANSFORM_PROJECTION);
    EXPECT_EQ(p.m[0][0], p.m[1][1]);
}

// Converts between each pair of the three angle types and back, including a type to itself. The
// fixed case uses tangents: tan(45 degrees) = 1 across, divided by aspect 2, is 0.5 down.
TEST_F(GrTransTest, ConvertFovRoundTrips) {
    for (uint32_t from = 0; from < 3; ++from) {
        for (uint32_t to = 0; to < 3; ++to) {
            float f = GrTransConvertFov(0.9f, 1.6f, from, to);
            EXPECT_NEAR(GrTransConvertFov(f, 1.6f, to, from), 0.9f, 1e-5f) << from << to;
        }
    }
    // Horizontal 90 degrees at aspect 2 is vertical 2 atan(1/2).
    EXPECT_NEAR(GrTransConvertFov(PI / 2, 2, 1, 2), 2 * std::atan(0.5f), 1e-6f);
    EXPECT_FATAL(GrTransConvertFov(1, 1, 3, 0), "No valid case for switch variable 'EGrPerspectiveType'");
}

TEST_F(GrTransTest, ScreenMappingAfterLookAt) {
    const float eye[3] = {10, 20, 30}, target[3] = {10, 120, 30}, up[3] = {0, 0, 1};
    // The near distance is the far distance / 1024, so a far of 1024 puts the near plane at
    // exactly 1.
    GrTransPerspectiveFov(GR_TRANSFORM_PROJECTION, PI / 2, 1024, 1, GR_PERSPECTIVE_HORIZONTAL);
    GrTransLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    float out[3];
    // Depth 0 is the near plane, one unit ahead of the eye along +y: 20 + 1 = 21.
    GrTransScreenToWorld(out, 0, 0, 0);
    const float nearPoint[3] = {10, 21, 30};
    ExpectPointNear(out, nearPoint, 1e-4f);
    GrTransScreenToWorld(out, 1, 0, 1);
    // The right edge of the far rectangle: the side vector up x forward is -x here.
    const float farRight[3] = {10 - 1024, 20 + 1024, 30};
    ExpectPointNear(out, farRight, 0.05f);
    float ray[3];
    GrTransScreenToRay(ray, 0, 0);
    EXPECT_NEAR(ray[1], 1, 0.01f);
    float ndc[2];
    // Takes the far point back to the screen, which must give the same (1, 0) that it was made
    // from.
    GrTransPointToView(ndc, farRight);
    EXPECT_NEAR(ndc[0], 1, 1e-4f);
    EXPECT_NEAR(ndc[1], 0, 1e-4f);
    float slopes[2];
    GrTransGetProjectionSlopes(slopes);
    EXPECT_NEAR(slopes[0], 1, 1e-5f);
    // The far corner serves as an up vector here only because its length is nowhere near 1.
    EXPECT_FATAL(GrTransLookAt(GR_TRANSFORM_VIEW, eye, target, farRight), "fabs(upMag - 1.0f) < 0.01f");
}

// The perspective form stores far / (far - near) at index 10 and minus that times near at index
// 14. With near = far / 1024 the ratio is 1024 / 1023 = 1.0009775. Index 11 copies z into w for
// the later divide.
TEST_F(GrTransTest, BackEndFormsOfProjections) {
    const float rect[4] = {-500, -400, 500, 400};
    GrTransPerspective(GR_TRANSFORM_PROJECTION, rect, 1000);
    float m[16];
    IGrTransMatrixToPerspective4x4(m, *GrTransGetMatrix(GR_TRANSFORM_PROJECTION));
    EXPECT_NEAR(m[10], 1.0009775f, 1e-6f);
    EXPECT_NEAR(m[14], -1.0009775f * 1000 / 1024, 1e-4f);
    EXPECT_EQ(m[11], 1.0f);
    EXPECT_EQ(m[15], 0.0f);
    float v[1][4] = {{0, 0, 1000, 1}};
    GrTransProjectVectors(1, v);
    // z becomes 1000 * 1.0009775 - 0.9775 = 1000 and w is 1000. The function leaves the division
    // to the caller.
    EXPECT_NEAR(v[0][2] / v[0][3], 1.0f, 1e-5f);  // depth 1 at far

    GrTransIdentity(GR_TRANSFORM_PROJECTION);
    GrTransOrtho(GR_TRANSFORM_PROJECTION, rect, 100);
    IGrTransMatrixToAffine4x4(m, *GrTransGetMatrix(GR_TRANSFORM_PROJECTION));
    // The rectangle is 1000 wide and maps to a range of 2. In this form w stays 1, so no divide by
    // depth takes place.
    EXPECT_EQ(m[0], 2.0f / 1000);
    EXPECT_EQ(m[15], 1.0f);
    EXPECT_EQ(m[3], 0.0f);
}

// ---- Frustum snapshots ----

class GrFrustumTest : public GrTransTest {
protected:
    // The device has to exist before a snapshot is taken, since IGrTransGetFrustum stops without
    // one. The camera sits at the origin looking along +y, with a 90 degree view and a far
    // distance of 100.
    void SetUp() override {
        GrTransTest::SetUp();
        m_device = Create();
        const float eye[3] = {0, 0, 0}, target[3] = {0, 10, 0}, up[3] = {0, 0, 1};
        GrTransPerspectiveFov(GR_TRANSFORM_PROJECTION, PI / 2, 100, 1, GR_PERSPECTIVE_HORIZONTAL);
        GrTransLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    }
    HGrDevice m_device = nullptr;
};

TEST_F(GrFrustumTest, SnapshotsLastUntilTheCameraChanges) {
    CGrFrustum* a = IGrTransGetFrustum();
    EXPECT_EQ(IGrTransGetFrustum(), a);
    uint32_t idA = IGrTransGetFrustumId(a);
    ASSERT_NE(idA, DDI_INVALID_ID);
    // Marks the snapshot as known to the device, so that giving up the id has to be reported by a
    // release command at the next flush.
    IGrIdMarkHeld(IdOf(m_device), DDI_TYPE_FRUSTUM, idA);
    // A push leaves the view matrix equal, yet it already ends the current snapshot. With no other
    // reference the snapshot goes to the spare list and loses its id.
    GrTransPush(GR_TRANSFORM_VIEW);
    EXPECT_EQ(IGrTransGetSpareFrustumCount(), 1u);
    EXPECT_EQ(IGrTransGetFrustumId(a), DDI_INVALID_ID);
    m_fake.Clear();
    GrDevFlush(m_device);
    auto released = m_fake.Records(DDI_CMD_RELEASE);
    ASSERT_EQ(released.size(), 1u);
    CGrFrustum* b = IGrTransGetFrustum();  // the recycled one, with an id again
    EXPECT_NE(IGrTransGetFrustumId(b), DDI_INVALID_ID);
    EXPECT_EQ(IGrTransGetSpareFrustumCount(), 0u);
    GrTransPop(GR_TRANSFORM_VIEW, 1);
}

TEST_F(GrFrustumTest, CurrentMatricesFollowTheStacksNotTheSnapshot) {
    CGrFrustum* snapshot = IGrTransGetFrustum();
    // Without this reference the translation below would retire the snapshot, and the id could no
    // longer be used to read its matrices.
    IGrTransAddRefFrustum(snapshot);
    const uint32_t id = IGrTransGetFrustumId(snapshot);
    float view[16], projection[16], heldView[16], heldProjection[16], eye[3];
    GrTransGetMatrices4x4(view, projection);
    IGrTransGetFrustumMatrices(id, heldView, heldProjection, eye);
    EXPECT_EQ(0, std::memcmp(view, heldView, sizeof(view)));
    EXPECT_EQ(0, std::memcmp(projection, heldProjection, sizeof(projection)));
    EXPECT_EQ(1.0f, projection[11]);  // the perspective form
    // The camera moves: the stacks' view follows, the snapshot keeps the old one.
    const float offset[3] = {5, 0, 0};
    GrTransTranslate(GR_TRANSFORM_VIEW, offset);
    GrTransGetMatrices4x4(view, projection);
    IGrTransGetFrustumMatrices(id, heldView, heldProjection, eye);
    EXPECT_NE(0, std::memcmp(view, heldView, sizeof(view)));
    float expected[16];
    IGrTransMatrixToAffine4x4(expected, *GrTransGetMatrix(GR_TRANSFORM_VIEW));
    // The stack form must follow the moved view exactly, not merely differ from the snapshot.
    EXPECT_EQ(0, std::memcmp(view, expected, sizeof(view)));
    IGrTransReleaseFrustum(snapshot);
}

TEST_F(GrFrustumTest, ModelHeldSnapshotKeepsItsIdUntilReleased) {
    CGrFrustum* a = IGrTransGetFrustum();
    // The extra reference keeps the snapshot and its id alive after the camera changes, so the
    // next request has to use another object. Only the release moves it to the spare list.
    IGrTransAddRefFrustum(a);  // a model captures it
    uint32_t idA = IGrTransGetFrustumId(a);
    GrTransIdentity(GR_TRANSFORM_VIEW);
    CGrFrustum* b = IGrTransGetFrustum();
    EXPECT_NE(a, b);
    EXPECT_EQ(IGrTransGetFrustumId(a), idA);
    EXPECT_NE(IGrTransGetFrustumId(b), idA);
    EXPECT_EQ(IGrTransGetSpareFrustumCount(), 0u);
    IGrTransReleaseFrustum(a);
    EXPECT_EQ(IGrTransGetSpareFrustumCount(), 1u);
    EXPECT_EQ(IGrTransGetFrustumId(a), DDI_INVALID_ID);
    // Closing the last device destroys them all.
    Close(m_device);
    EXPECT_EQ(IGrTransGetSpareFrustumCount(), 0u);
    EXPECT_FATAL(IGrTransGetFrustum(), "IGrDeviceGetCount()");
}

TEST_F(GrFrustumTest, GeometryOfAPerspectiveSnapshot) {
    CGrFrustum* f = IGrTransGetFrustum();
    const Plane3f* planes;
    const Coord3f* points;
    IGrTransGetFrustumGeometry(f, &planes, &points);
    // Point 0 is the apex at the eye; the far corners follow it.
    EXPECT_NEAR(points[0].x, 0, 1e-5f);
    EXPECT_NEAR(points[0].y, 0, 1e-5f);
    EXPECT_NEAR(points[1].y, 100, 1e-3f);  // far corners at distance 100
    EXPECT_NEAR(planes[4].y, 1, 0.01f);    // far normal = forward
    // The planes face outwards: the far one is y - 100, positive beyond the far distance and
    // negative in front of it.
    EXPECT_NEAR(planes[4].d, -100, 1);
    uint32_t id, occluderPlanes;
    const Plane3f* volume;
    const Plane3f* occluders;
    float depth;
    IGrTransGetFrustumCullData(f, &id, &volume, &depth, &occluderPlanes, &occluders);
    // The depth runs from near to far: 100 - 100 / 1024 = 99.9.
    EXPECT_NEAR(depth, 100 * (1 - 1.0f / 1024), 1e-3f);
    EXPECT_EQ(occluderPlanes, 0u);
    // A point ahead is inside every plane; one behind the eye or beyond far is not.
    auto inside = [&](float x, float y, float z) {
        for (int k = 0; k < 5; ++k)
            if (volume[k].x * x + volume[k].y * y + volume[k].z * z + volume[k].d > 0)
                return false;
        return true;
    };
    EXPECT_TRUE(inside(5, 50, -5));
    EXPECT_FALSE(inside(0, -1, 0));
    EXPECT_FALSE(inside(0, 101, 0));
    // At y = 50 the 90 degree view reaches only to x = 50, so 60 is outside a side plane.
    EXPECT_FALSE(inside(60, 50, 0));
    EXPECT_EQ(IGrTransGetFrustumView(f)->flags, GR_MATRIX_ROTATION);
}

// Each quad becomes five planes, its face first and then its four edges. The face is turned
// towards the eye, so listing the corners the other way round must give the same planes, though
// the edges may come in another order.
TEST_F(GrFrustumTest, OccluderQuadsFaceTheEyeWhicheverWayTheyAreListed) {
    const float quad[1][4][3] = {{{-10, 50, -10}, {10, 50, -10}, {10, 50, 10}, {-10, 50, 10}}};
    const float reversed[1][4][3] = {{{-10, 50, 10}, {10, 50, 10}, {10, 50, -10}, {-10, 50, -10}}};
    CGrFrustum* f = IGrTransGetFrustum();
    auto planesOf = [&](const float (*quads)[4][3]) {
        GrTransSetOccluders(1, quads);
        uint32_t id, count;
        const Plane3f *volume, *occluders;
        float depth;
        IGrTransGetFrustumCullData(f, &id, &volume, &depth, &count, &occluders);
        EXPECT_EQ(count, 5u);
        // Copied out, so that the planes of the first quad can still be compared after the
        // occluders are set again.
        return std::vector<Plane3f>(occluders, occluders + count);
    };
    std::vector<Plane3f> a = planesOf(quad);
    std::vector<Plane3f> b = planesOf(reversed);
    EXPECT_NEAR(a[0].y, -1, 0.01f);  // the eye (origin) on the positive side
    // The face plane is 50 - y, which is 50 at the eye and 0 on the quad.
    EXPECT_NEAR(a[0].d, 50, 0.5f);
    EXPECT_NEAR(b[0].y, a[0].y, 1e-6f);
    EXPECT_NEAR(b[0].d, a[0].d, 1e-6f);
    // The same edge planes in the other order: edge k of one is edge 3 - k of the other
    // when the corner lists run opposite ways from opposite starting corners.
    for (int k = 0; k < 4; ++k) {
        bool found = false;
        // Any edge of the second set may match, since only the order is allowed to differ.
        for (int j = 0; j < 4; ++j)
            found = found || (std::fabs(a[1 + k].x - b[1 + j].x) < 1e-5f && std::fabs(a[1 + k].z - b[1 + j].z) < 1e-5f &&
                              std::fabs(a[1 + k].d - b[1 + j].d) < 1e-4f);
        EXPECT_TRUE(found) << k;
    }
    // A bound behind the quad is hidden, one in front of it is not.
    uint32_t id, count;
    const Plane3f *volume, *occluders;
    float depth, key;
    IGrTransGetFrustumCullData(f, &id, &volume, &depth, &count, &occluders);
    // Both bounds lie on the view axis, 20 units behind and 20 units in front of the quad at y =
    // 50, so only the occluder can tell them apart.
    GrBound hidden = {{0, 70, 0}, 1, {1, 1, 1}};
    GrBound before = {{0, 30, 0}, 1, {1, 1, 1}};
    // The function takes a number of occluders, not of planes, hence the division by 5. False
    // means culled.
    EXPECT_FALSE(GrBoundCullView(hidden, volume, depth, count / 5, occluders, &key));
    EXPECT_TRUE(GrBoundCullView(before, volume, depth, count / 5, occluders, &key));
    // A count of 0 removes the occluders, and the same snapshot then reports none.
    GrTransSetOccluders(0, nullptr);
    IGrTransGetFrustumCullData(f, &id, &volume, &depth, &count, &occluders);
    EXPECT_EQ(count, 0u);
}

}  // namespace

}  // namespace GrTransTest_cpp

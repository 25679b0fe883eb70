// The model interface: collision layers (ray, altitude, patch), the collision container,
// file data queries, opacity and impostor distance, placement and the model view stack.
#include "Engine/Model/ModelIface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Model/ModelFixture.h"
#include "Engine/Model/ModelMaterialSet.h"
#include "Engine/Model/ModelViewStack.h"
#include "ModelWriter/ModelWriter.h"
#include "Support/Fatal.h"

namespace ModelIfaceTest_cpp {

namespace {

using namespace ModelTest;

// Fixture for the interface tests. Most of them use the small two-layer model, whose flat layers
// make every expected distance a simple difference of z values.
class ModelIfaceTest : public ModelObjTest {
protected:
    // A model with two collision layers: layer 1 at z = 0, layer 2 at z = -10 (nearer to a
    // probe from above).
    HModel Layered(uint32_t fileId = 0x1100) {
        XGeometry geometry;
        geometry.geosets.resize(1);
        // One collision layer per height, and layers are numbered from 1. Smaller z is higher up,
        // so a ray that starts at z = -100 and runs along +z meets layer 2 first.
        geometry.meshHeights = {0.0f, -10.0f};
        return Create(Expanded(fileId, geometry.Chunk(), XSkeleton{}.Chunk()));
    }
    // The material now bound to a submodel, to compare with the first material of a set as
    // SetMaterial returns it. Comparing pointers tells which set the submodel uses.
    const CIGrMaterial* Material(HModel model, uint32_t submodel) {
        return Gr(model)->m_submodel[submodel].material;
    }
    static const CIGrMaterial* SetMaterial(const CModelMaterialSet* set) { return IGrMaterialFromHandle(set->mtls[0]); }
};

// ---- Collision ----

TEST_F(ModelIfaceTest, ARayReportsTheFirstLayerItCrossesInLayerOrder) {
    HModel model = Layered();
    // The distance works both ways: going in it is the longest reach allowed, coming out it is the
    // distance of the hit.
    float distance = 1000.0f;
    // A number no layer has, so the check shows that the call wrote its result.
    uint32_t layer = 9;
    ASSERT_TRUE(ModelIntersectRay(model, {0.0f, 0.0f, -100.0f}, {0.0f, 0.0f, 1.0f}, 0.0f, &distance, &layer));
    // Layer 2 is nearer, 90 away against 100, yet layer 1 is reported: the layers are tried in
    // order and the first one hit within reach wins.
    EXPECT_EQ(layer, 1u);
    EXPECT_FLOAT_EQ(distance, 100.0f);

    // The placement moves the layers: placed 50 lower, the hit is 50 further.
    ModelSetPositionOnly(model, {0.0f, 0.0f, 50.0f});
    // The last hit overwrote the reach with 100, which would now put layer 1, moved to 150, out of
    // range.
    distance = 1000.0f;
    ASSERT_TRUE(ModelIntersectRay(model, {0.0f, 0.0f, -100.0f}, {0.0f, 0.0f, 1.0f}, 0.0f, &distance, &layer));
    EXPECT_FLOAT_EQ(distance, 150.0f);

    // With the model moved by 50, layer 1 lies 150 away and layer 2 at -10 + 50 = 40, which is 140
    // away. A reach of 145 falls between them.
    distance = 145.0f;  // layer 1 out of reach, layer 2 within it
    ASSERT_TRUE(ModelIntersectRay(model, {0.0f, 0.0f, -100.0f}, {0.0f, 0.0f, 1.0f}, 0.0f, &distance, &layer));
    EXPECT_EQ(layer, 2u);
    EXPECT_FLOAT_EQ(distance, 140.0f);

    // A miss sets the layer to 0 but leaves the distance as it was, so callers must go by the
    // return value or the layer.
    distance = 10.0f;
    EXPECT_FALSE(ModelIntersectRay(model, {0.0f, 0.0f, -100.0f}, {0.0f, 0.0f, 1.0f}, 0.0f, &distance, &layer));
    EXPECT_EQ(layer, 0u);
    EXPECT_FLOAT_EQ(distance, 10.0f);
}

TEST_F(ModelIfaceTest, AltitudeOfALayerAndTheLayersThatAreNot) {
    HModel model = Layered();
    float height = 0.0f;
    ASSERT_TRUE(ModelQueryAltitude(model, {10.0f, 10.0f, 0.0f}, 2, 0.0f, &height));
    EXPECT_FLOAT_EQ(height, -10.0f);
    ASSERT_TRUE(ModelQueryAltitude(model, {10.0f, 10.0f, 0.0f}, 1, 0.0f, &height));
    EXPECT_FLOAT_EQ(height, 0.0f);
    // Two ways of finding nothing that are not errors: a point beside the mesh, and a layer number
    // past the last. Layer 0 is different; it breaks the caller's contract and is fatal.
    EXPECT_FALSE(ModelQueryAltitude(model, {5000.0f, 0.0f, 0.0f}, 1, 0.0f, &height));
    EXPECT_FALSE(ModelQueryAltitude(model, {10.0f, 10.0f, 0.0f}, 3, 0.0f, &height));
    EXPECT_FATAL(ModelQueryAltitude(model, {10.0f, 10.0f, 0.0f}, 0, 0.0f, &height), "layer");
}

TEST_F(ModelIfaceTest, ACollisionPatchIsRebuiltOnlyWhenItsTrianglesChange) {
    HModel model = Layered();
    HGrGeoset patch = nullptr;
    // The caller keeps the patch and its checksum between calls. They go back in each time, and
    // that is how the next call can tell whether the triangles are still the same.
    uint32_t checksum = 0;
    bool changed = false;
    EXPECT_TRUE(ModelGetCollisionPatch(model, {0.0f, 0.0f, 0.0f}, 1, 1.0f, &patch, &checksum, &changed));
    EXPECT_TRUE(changed);
    ASSERT_NE(patch, nullptr);
    EXPECT_NE(checksum, 0u);
    // Three vertices: the small area around the origin touches a single triangle.
    EXPECT_EQ(IGrGeosetGetVertexCount(IGrGeosetFromHandle(patch)), 3u);
    HGrGeoset first = patch;
    // The same place again: nothing is rebuilt, the return value and the flag are both false, and
    // the caller's handle is left in place.
    EXPECT_FALSE(ModelGetCollisionPatch(model, {0.0f, 0.0f, 0.0f}, 1, 1.0f, &patch, &checksum, &changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(patch, first);
    // Where there are no triangles the patch becomes null and the checksum 0. Running this twice
    // shows that an empty result is reported as changed every time, unlike a repeated patch.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(ModelGetCollisionPatch(model, {5000.0f, 0.0f, 0.0f}, 1, 1.0f, &patch, &checksum, &changed));
        EXPECT_TRUE(changed);
        EXPECT_EQ(patch, nullptr);
        EXPECT_EQ(checksum, 0u);
    }
    EXPECT_FATAL(ModelGetCollisionPatch(model, {0.0f, 0.0f, 0.0f}, 3, 1.0f, &patch, &checksum, &changed),
                 "layer < m_collisionCount");
}

TEST_F(ModelIfaceTest, AMissingCollisionStreamIsRebuiltOnce) {
    // A stored model whose collision chunk holds the words 2 and 1, low byte first, and then 16
    // bytes of records numbered 1 to 16, so that a shifted or shortened copy would show.
    const Bytes stored = CModelWriter()
                             .Geometry({})
                             .Skeleton({})
                             .Chunk(MDL_CHUNK_COLLISION, {2, 0, 0, 0, 1, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                                                          11, 12, 13, 14, 15, 16})
                             .Bytes();
    // Only the stored stream is supplied. With no collision stream to open, the loader has to
    // build the data from this one and note it in the performance log.
    PutStream(0x1200, MDL_STREAM_STORED, stored);
    m_log.TakeAll();
    // Starts at a value the loader would not give for success, so the check for 0 proves that it
    // was written.
    uint32_t error = 99;
    HFile file = ModelLoadCollision(Coded(0x1200).c_str(), &error);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(m_log.Take(LOG_TYPE_PERF),
              std::vector<std::string>{"missing collision data for model file '0x001200'.  Rebloating."});
    TArray<uint8_t> records;
    uint32_t a = 1, b = 1;
    // The last argument is null because the cylinders are not wanted here.
    ModelReadCollisionInfo(file, &a, &b, &records, nullptr);
    EXPECT_EQ(records.Count(), 16u);
    EXPECT_EQ(records[15], 16u);
    // The loaded file belongs to the caller, who must close it after reading.
    HandleClose(file);

    // A file that is not there at all: the Error line and null.
    EXPECT_EQ(ModelLoadCollision(Coded(0x1201).c_str(), &error), nullptr);
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR),
              std::vector<std::string>{"Model: collision data for model file '0x001201' could not be opened (2)"});
}

TEST_F(ModelIfaceTest, CollisionContainerReaders) {
    Bytes flags, records, cylinders, hulls;
    // The second and third words come back below in reverse order: 0x20 as the first result and
    // 0x10 as the second.
    for (uint32_t w : {1u, 0x10u, 0x20u})
        Put(&flags, w);
    Put<uint32_t>(&records, 2);
    Put<uint32_t>(&records, 1);
    records.resize(records.size() + 16, 7);
    Put<uint32_t>(&cylinders, 1);
    Put<uint32_t>(&cylinders, 0);
    // Planes: a box of two, an unknown kind ends nothing before it, a section past the end stops.
    Put<uint32_t>(&hulls, 1);
    // Announces three sections. Two follow with their planes; the third has only its header.
    Put<uint32_t>(&hulls, 3);
    for (auto [kind, n] : {std::pair{0u, 2u}, std::pair{3u, 1u}}) {
        Put(&hulls, kind);
        Put(&hulls, n);
        // Each plane takes 16 bytes. Two planes and then one give the 48 bytes expected below.
        hulls.resize(hulls.size() + 16 * n, uint8_t(kind + 1));
    }
    Put<uint32_t>(&hulls, 4);
    Put<uint32_t>(&hulls, 5);  // five planes that are not there
    PutStream(0x1300, MDL_STREAM_COLLISION,
              Container({{MDL_CHUNK_X_CLASS_FLAGS, flags}, {MDL_CHUNK_X_COLLISION, records},
                         {MDL_CHUNK_X_CYLINDERS, cylinders}, {MDL_CHUNK_X_HULLS, hulls}}));
    HFile file = ModelLoadCollision(Coded(0x1300).c_str(), nullptr);
    ASSERT_NE(file, nullptr);
    uint32_t a = 0, b = 0;
    TArray<uint8_t> gotRecords, gotCylinders, planeFlags, planes;
    TArray<uint32_t> counts;
    // The arrays are filled with copies of the container's data and can be read without regard to
    // its layout.
    ModelReadCollisionInfo(file, &a, &b, &gotRecords, &gotCylinders);
    EXPECT_EQ(a, 0x20u);
    EXPECT_EQ(b, 0x10u);
    EXPECT_EQ(gotRecords.Count(), 16u);
    EXPECT_EQ(gotCylinders.Count(), 0u);  // a count of 0 gives nothing
    // Each complete section yields one flag byte and one plane count. The section whose planes are
    // missing adds nothing, and the two before it are kept.
    ModelReadCollisionPlanes(file, &planeFlags, &counts, &planes);
    EXPECT_EQ(std::vector<uint8_t>(planeFlags.begin(), planeFlags.end()), (std::vector<uint8_t>{12, 4}));
    EXPECT_EQ(std::vector<uint32_t>(counts.begin(), counts.end()), (std::vector<uint32_t>{2, 1}));
    EXPECT_EQ(planes.Count(), 48u);
    HandleClose(file);

    // Records that run past their chunk: the container is refused whole.
    PutAt<uint32_t>(&records, 4, 2);
    PutStream(0x1301, MDL_STREAM_COLLISION, Container({{MDL_CHUNK_X_COLLISION, records}}));
    m_log.TakeAll();
    uint32_t error = 0;
    EXPECT_EQ(ModelLoadCollision(Coded(0x1301).c_str(), &error), nullptr);
    EXPECT_EQ(error, 13u);
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR),
              std::vector<std::string>{"Model: collision data for model file '0x001301' could not be opened (13)"});
    // Reading from a null file leaves the results alone: a still holds the value from the earlier
    // read.
    ModelReadCollisionInfo(nullptr, &a, &b, &gotRecords, nullptr);
    EXPECT_EQ(a, 0x20u);
}

// ---- The model file ----

TEST_F(ModelIfaceTest, BoundPointsAndFileScale) {
    XGeometry geometry;
    geometry.geosets.resize(1);
    // A bound point is found only for kind 2 and only if its id occurs exactly once. In the third
    // case it occurs twice, and the query refuses to choose.
    struct Case {
        std::vector<uint32_t> attach;
        uint32_t kind;
        bool found;
    } cases[] = {{{MODEL_BOUND_POINT_ID}, 2, true},
                 {{MODEL_BOUND_POINT_ID}, 1, false},
                 {{MODEL_BOUND_POINT_ID, 5, MODEL_BOUND_POINT_ID}, 2, false},
                 {{5}, 2, false}};
    uint32_t id = 0x1400;
    for (const Case& c : cases) {
        XSkeleton skeleton;
        skeleton.attachIds = c.attach;
        // The first number is the radius that the query returns.
        skeleton.cylinder = {20.0f, 50.0f, 0.0f};
        HModel model = Create(Expanded(++id, geometry.Chunk(), skeleton.Chunk()));
        // The placement is carried into the answer: with the model at z = 3, the bound point must
        // be at z = 3 as well.
        ModelSetPositionOnly(model, {1.0f, 2.0f, 3.0f});
        Coord3f at{};
        float radius = 0.0f;
        EXPECT_EQ(ModelGetBoundPoint(model, c.kind, &at, &radius), c.found);
        if (c.found) {
            EXPECT_EQ(at.z, 3.0f);
            EXPECT_EQ(radius, 20.0f);
        }
        EXPECT_EQ(ModelGetFileScale(model), 1.0f);
    }
    XSkeleton scaled;
    scaled.fileScale = 2.5f;
    EXPECT_EQ(ModelGetFileScale(Create(Expanded(0x1410, geometry.Chunk(), scaled.Chunk()))), 2.5f);
}

// ---- Appearance ----

TEST_F(ModelIfaceTest, OpacityMovesSubmodelsBetweenTheSetsOnlyAcross255) {
    HModel model = Layered();
    CModel* m = Obj(model);
    // 256 is not limited to 255 but comes out as 0, as it does when only the low byte is kept.
    ModelSetOpacity(model, 256);
    EXPECT_EQ(m->m_opacity, 0u);

    // Leaving 255 is what swaps the submodels over to the fade set.
    ModelPassOpacity(m, 128, false);
    EXPECT_EQ(Material(model, 0), SetMaterial(m->m_fadeMaterials));
    // 128 to 64 only stores the value: a material put back by hand stays.
    GrModelSetSubmodelMaterial(m->m_grModel, 0, m->m_materials->mtls[0]);
    ModelPassOpacity(m, 64, false);
    EXPECT_EQ(m->m_alpha, 64u);
    EXPECT_EQ(Material(model, 0), SetMaterial(m->m_materials));
    ModelPassOpacity(m, 255, false);
    EXPECT_EQ(Material(model, 0), SetMaterial(m->m_materials));

    // With this flag set, opacity no longer chooses the materials, so the main set stays even when
    // 255 is left.
    m->m_flags |= MODEL_FLAG_TINT_VIEW;
    ModelPassOpacity(m, 128, false);
    EXPECT_EQ(Material(model, 0), SetMaterial(m->m_materials));
}

TEST_F(ModelIfaceTest, ImpostorDistanceAndWhatAPlaceholderIgnores) {
    XGeometry geometry;
    geometry.geosets.resize(1);
    geometry.geosets[0].indices.assign(600, 0);
    XSkeleton skeleton;
    skeleton.sections = 0x2;
    skeleton.impostorDistance = 4000.0f;
    skeleton.attachIds = {3};
    HModel model = Create(Expanded(0x1500, geometry.Chunk(), skeleton.Chunk()));
    CModel* m = Obj(model);
    ASSERT_TRUE(m->m_flags & MODEL_FLAG_IMPOSTOR);
    // The distance is stored squared: 500 becomes 250000. Zero brings back the file's own 4000,
    // squared 16000000. Infinity switches the impostor off, and a finite distance switches it on
    // again.
    ModelSetImpostorDistance(model, 500.0f);
    EXPECT_EQ(m->m_impostorDistSq, 250000.0f);
    ModelSetImpostorDistance(model, 0.0f);
    EXPECT_EQ(m->m_impostorDistSq, 16000000.0f);
    ModelSetImpostorDistance(model, std::numeric_limits<float>::infinity());
    EXPECT_FALSE(m->m_flags & MODEL_FLAG_IMPOSTOR);
    ModelSetImpostorDistance(model, 100.0f);
    EXPECT_TRUE(m->m_flags & MODEL_FLAG_IMPOSTOR);

    // No stream was written for this id, so the model is a placeholder. The calls below must leave
    // it opaque, keep its impostor distance and return no points.
    HModel placeholder = Create(Coded(0x1501));
    CModel* p = Obj(placeholder);
    // Remembered instead of written as a number, because the test only asks that it does not
    // change.
    const float distSq = p->m_impostorDistSq;
    ModelSetOpacity(placeholder, 10);
    ModelPassOpacity(p, 10, false);
    ModelPassOpacity(p, 20, true);
    ModelSetImpostorDistance(placeholder, 10.0f);
    TArray<Coord3f> points;
    ModelGetActionPoints(placeholder, 0, &points, nullptr);
    EXPECT_EQ(p->m_opacity, 255u);
    EXPECT_EQ(p->m_alpha, 255u);
    EXPECT_EQ(p->m_impostorDistSq, distSq);
    EXPECT_EQ(points.Count(), 0u);
    // The same query on the real model finds its one point with id 3.
    ModelGetActionPoints(model, 3, &points, nullptr);
    EXPECT_EQ(points.Count(), 1u);
}

// ---- Placement and the view stack ----

TEST_F(ModelIfaceTest, PlacementChecksItsUnitVectors) {
    HModel model = Layered();
    CModel* m = Obj(model);
    m_log.TakeAll();
    // The reported magnitude is the squared length: a forward of length 2 gives 4. The placement
    // still takes effect, with the forward vector scaled back to length 1.
    ModelSetPosition(model, {1, 2, 3}, {0, 2, 0}, {0, 0, -1});
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR),
              std::vector<std::string>{"ModelSetPosition: Invalid forward(0.000000,2.000000,0.000000) mag 4.000000 or "
                                       "up(0.000000,0.000000,-1.000000) mag 1.000000"});
    EXPECT_EQ(m->m_forward.y, 1.0f);
    EXPECT_EQ(m->m_position.z, 3.0f);
    EXPECT_TRUE(m->m_flags & MODEL_FLAG_ORIENTED);

    // A length of 1.004, squared about 1.008, is within tolerance, so it is neither reported nor
    // normalised.
    ModelSetPosition(model, {0, 0, 0}, {0, 1.004f, 0}, {0, 0, -1});
    EXPECT_TRUE(m_log.Take(LOG_TYPE_ERROR).empty());
    EXPECT_EQ(m->m_forward.y, 1.004f);

    // This variant also reports a bad forward but stores it as given, so x stays 2.
    ModelSetPositionForward(model, {0, 0, 0}, {2, 0, 0});
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR),
              std::vector<std::string>{"ModelSetPosition: Invalid forward(2.000000,0.000000,0.000000)"});
    EXPECT_EQ(m->m_forward.x, 2.0f);

    // Setting only the position drops the orientation: the flag is cleared and the forward vector
    // loses the 2 left from before.
    ModelSetPositionOnly(model, {4, 5, 6});
    EXPECT_FALSE(m->m_flags & MODEL_FLAG_ORIENTED);
    EXPECT_EQ(m->m_forward.x, 0.0f);
    // Both limits are exclusive: 0 and 10000 themselves are fatal.
    EXPECT_FATAL(ModelSetScale(model, 0.0f), "scale>0");
    EXPECT_FATAL(ModelSetScale(model, 10000.0f), "scale<10000.0f");
    ModelSetScale(model, 2.0f);
    EXPECT_EQ(ModelGetScale(model), 2.0f);
}

TEST_F(ModelIfaceTest, SuppressionSwitchesCount) {
    // Two switches on and one off leave a count of 1, so impostors are still suppressed until the
    // second switch off.
    for (uint32_t on : {1u, 1u, 0u})
        ModelSuppressImpostors(on);
    EXPECT_TRUE(ModelGetSuppressImpostors());
    ModelSuppressImpostors(0);
    EXPECT_FALSE(ModelGetSuppressImpostors());
    ModelSuppressLod(1);
    EXPECT_TRUE(ModelGetSuppressLod());
    // Both switches act without a model, so each test must balance its calls or the next would
    // start suppressed.
    ModelSuppressLod(0);
    EXPECT_FALSE(ModelGetSuppressLod());
}

TEST_F(ModelIfaceTest, TheViewStack) {
    ASSERT_EQ(ModelViewCount(), 1u);
    // Work happens on a pushed view, which leaves the base view as later tests need it.
    ModelViewPush();
    // Looking along -y is the direction for which the billboard matrices are the identity.
    ModelViewSet({0, -1, 0}, {0, 0, 0});
    // Compared by value: the zeros may carry a sign.
    auto isIdentity = [](const float m[3][4]) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                if (m[r][c] != (r == c ? 1.0f : 0.0f))
                    return false;
        return true;
    };
    EXPECT_TRUE(isIdentity(ModelViewGet().billboard));
    EXPECT_TRUE(isIdentity(ModelViewGet().verticalBillboard));

    // Looking straight down moves only the eye.
    ModelViewSet({0, 0, 1}, {7, 8, 9});
    // A vertical direction has no horizontal part to turn a billboard by, so the matrices of the
    // last view stay.
    EXPECT_EQ(ModelViewGet().eye.x, 7.0f);
    EXPECT_TRUE(isIdentity(ModelViewGet().billboard));

    // Looking along +x: the right vector is (0, 1) and the camera-facing axis (-1, 0, 0).
    ModelViewSet({1, 0, 0}, {0, 0, 0});
    EXPECT_EQ(ModelViewGet().billboard[0][1], -1.0f);
    EXPECT_EQ(ModelViewGet().verticalBillboard[1][0], 1.0f);

    // Fills the stack to 9 views from whatever depth it has; one more push is fatal.
    for (uint32_t i = ModelViewCount(); i < 9; ++i)
        ModelViewPush();
    EXPECT_FATAL(ModelViewPush(), "s_modelView.Count()<MODEL_VIEW_ABUSE");
    // Unwinds to the base view, which itself cannot be popped: the attempt is fatal and the count
    // stays 1.
    while (ModelViewCount() > 1)
        ModelViewPop();
    EXPECT_FATAL(ModelViewPop(), "s_modelView.Count()");
    EXPECT_EQ(ModelViewCount(), 1u);
    EXPECT_EQ(ModelViewGet().eye.x, 0.0f);
}

}  // namespace

}  // namespace ModelIfaceTest_cpp

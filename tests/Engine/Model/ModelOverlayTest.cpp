// Overlay views built from a model file's collision data, parts, normals and skin weights,
// on the recording renderer back end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ModelWriter/ModelWriter.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrGeoInt.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Model/ModelMaterialSet.h"
#include "Engine/Model/ModelOverlay.h"
#include "ModelFixture.h"

namespace ModelOverlayTest_cpp {

namespace {

using namespace ModelTest;

// One path point. The order of the members serves the brace lists in the tests, such as {500, 100,
// -10, kEnd, 1}; WithCollision writes them in another order, with the flags and kind before the
// coordinates.
struct Point {
    float x, y, z;
    uint8_t flags = 0, kind = 0;
};

// A convex body given by planes. Each plane is a normal and a distance d with normal * p + d = 0
// on the plane, so {0, 0, 1, -5} is the plane z = 5.
struct Hull {
    uint32_t kind;  // stored section kind: 0..4 give flags 12, 13, 14, 4, 8
    std::vector<std::array<float, 4>> planes;
};

class ModelOverlayTest : public ModelObjTest {
protected:
    // A model of one part and one collision mesh, with the path points and hulls given as
    // its collision container.
    HModel WithCollision(uint32_t fileId, const std::vector<Point>& points, const std::vector<Hull>& hulls) {
        // Both buffers start with a fixed word and a count. Each point then takes 16 bytes: zero,
        // flags, kind, zero and three floats. Each hull is its kind, its plane count and four
        // floats per plane.
        Bytes records, sections;
        Put<uint32_t>(&records, 2);
        Put<uint32_t>(&records, uint32_t(points.size()));
        for (const Point& p : points) {
            for (uint8_t b : {uint8_t(0), p.flags, p.kind, uint8_t(0)})
                Put(&records, b);
            for (float f : {p.x, p.y, p.z})
                Put(&records, f);
        }
        Put<uint32_t>(&sections, 1);
        Put<uint32_t>(&sections, uint32_t(hulls.size()));
        for (const Hull& h : hulls) {
            Put(&sections, h.kind);
            Put<uint32_t>(&sections, uint32_t(h.planes.size()));
            for (const auto& plane : h.planes)
                for (float f : plane)
                    Put(&sections, f);
        }
        PutStream(fileId, MDL_STREAM_COLLISION,
                  Container({{MDL_CHUNK_X_COLLISION, records}, {MDL_CHUNK_X_HULLS, sections}}));
        XGeometry geometry;
        geometry.geosets.resize(1);
        // One height makes one collision mesh, which the tests expect as the first submodel of
        // kinds 2 and 3.
        geometry.meshHeights = {0.0f};
        return Create(Expanded(fileId, geometry.Chunk(), XSkeleton{}.Chunk()));
    }
    // Gives null when the model has no view. Sub does not test for that, so a test has to assert
    // that the view exists before it asks for a submodel.
    static const CGrModel* Overlay(HModel model) {
        HGrModel overlay = Obj(model)->m_grEffectModel;
        return overlay ? IGrModelFromHandle(overlay) : nullptr;
    }
    static const GrSubmodel& Sub(HModel model, uint32_t index) { return Overlay(model)->m_submodel.at(index); }
    // Gives the renderer object behind a shared material, so that the tests can compare by address
    // which material a view uses.
    static const CIGrMaterial* Shared(ModelSharedMtl which) { return IGrMaterialFromHandle(ModelSharedMaterial(which)); }
    // The positions of a geoset's vertices.
    static std::vector<Coord3f> Positions(const CGrGeoset* geoset) {
        const uint32_t stride = GrFvfGetVertexSize(IGrGeosetGetFvf(geoset));
        std::vector<Coord3f> out(IGrGeosetGetVertexCount(geoset));
        for (size_t v = 0; v < out.size(); ++v)
            std::memcpy(&out[v], geoset->m_data->m_vertices.Ptr() + stride * v, 12);
        return out;
    }
    // The 32-bit word at a byte offset of every vertex.
    static std::vector<uint32_t> Words(const CGrGeoset* geoset, uint32_t offset) {
        const uint32_t stride = GrFvfGetVertexSize(IGrGeosetGetFvf(geoset));
        std::vector<uint32_t> out(IGrGeosetGetVertexCount(geoset));
        for (size_t v = 0; v < out.size(); ++v)
            std::memcpy(&out[v], geoset->m_data->m_vertices.Ptr() + stride * v + offset, 4);
        return out;
    }
    static std::vector<uint16_t> Indices(const CGrGeoset* geoset) {
        return {geoset->m_data->m_indices.begin(), geoset->m_data->m_indices.end()};
    }
};

void ExpectPoints(const std::vector<Coord3f>& got, const std::vector<Coord3f>& want, const char* what,
                  float tolerance = 1e-3f) {
    // A failed ASSERT leaves just this function and the calling test goes on. It is needed here
    // because the loop reads want by the indices of got.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, tolerance) << what << " " << i;
        EXPECT_NEAR(got[i].y, want[i].y, tolerance) << what << " " << i;
        EXPECT_NEAR(got[i].z, want[i].z, tolerance) << what << " " << i;
    }
}

constexpr uint8_t kEnd = MODEL_FLAG_COLLISION_END, kSingle = MODEL_FLAG_COLLISION_SINGLE;

TEST_F(ModelOverlayTest, CollisionKindsDrawHullsMeshesWallsAndRibbons) {
    // Path A of kind 0 (three points), path B of kind 1 (two points), then a single point;
    // a one-plane body (flags 4) and a cube of side 20 (flags 13).
    const std::vector<Point> points = {{0, 0, 0}, {100, 0, 0}, {100, 100, 0, kEnd},
                                       {500, 0, -10, 0, 1}, {500, 100, -10, kEnd, 1}, {1000, 1000, 5, kSingle}};
    // The stored kinds 3 and 1 become flags 4 and 13. One hull has a single plane and the other a
    // closed set of six, so both ways of drawing a hull are covered.
    const std::vector<Hull> hulls = {
        {3, {{0, 0, 1, -5}}},
        {1, {{1, 0, 0, -10}, {-1, 0, 0, -10}, {0, 1, 0, -10}, {0, -1, 0, -10}, {0, 0, 1, -10}, {0, 0, -1, -10}}}};
    HModel model = WithCollision(0x2500, points, hulls);
    ASSERT_TRUE(ModelIsValid(model));
    const CIGrMaterial* complexity = Shared(MODEL_MTL_COMPLEXITY);
    const CIGrMaterial* blue = Shared(MODEL_MTL_TRANSLUCENT_BLUE);
    const CIGrMaterial* red = Shared(MODEL_MTL_TRANSLUCENT_RED);
    const CIGrMaterial* green = Shared(MODEL_MTL_TRANSLUCENT_GREEN);
    // Kind 1 draws one submodel per hull. Kind 2 draws the mesh, the walls of kind-0 paths and
    // those of kind-1 paths. Kind 3 is kind 2 followed by kind 1. Kind 4 draws the two sorts of
    // ribbons and the point squares.
    const struct {
        uint32_t kind;
        std::vector<const CIGrMaterial*> materials;
        std::vector<uint32_t> colours;
    } cases[] = {
        {1, {complexity, complexity}, {0x60FFFF00u, 0x6000FF00u}},
        {2, {blue, red, green}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}},
        {3, {blue, red, green, complexity, complexity}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x60FFFF00u, 0x6000FF00u}},
        {4, {Shared(MODEL_MTL_RED), Shared(MODEL_MTL_GREEN), Shared(MODEL_MTL_WHITE)}, {~0u, ~0u, ~0u}},
    };
    // The views are switched on one model without clearing between them, so each call also has to
    // replace the view before it.
    for (const auto& c : cases) {
        ModelSetOverlayEffect(model, c.kind);
        ASSERT_NE(Overlay(model), nullptr) << c.kind;
        ASSERT_EQ(IGrModelGetSubmodelCount(Overlay(model)), c.materials.size()) << c.kind;
        for (uint32_t i = 0; i < c.materials.size(); ++i) {
            EXPECT_EQ(Sub(model, i).material, c.materials[i]) << c.kind << " " << i;
            EXPECT_EQ(Sub(model, i).colour, c.colours[i]) << c.kind << " " << i;
        }
        // The tag is the file id 0x2500 combined with 0xD0000000.
        EXPECT_EQ(IGrModelGetOwnerTag(Overlay(model)), 0xD0002500u);
        EXPECT_TRUE(Obj(model)->m_flags & MODEL_FLAG_POSE_DIRTY);
    }

    // Kind 3's geometry: two walls for path A, one for path B and none between the paths.
    ModelSetOverlayEffect(model, 3);
    // The mesh is the file's own geoset and not a copy.
    EXPECT_EQ(Sub(model, 0).geoset, IGrGeosetFromHandle(Obj(model)->m_geom->m_posMeshes[0].geoset));
    // Each segment has four vertices of its own, so the corner at (100, 0) appears twice. Kind-0
    // walls reach 100 below and above the path.
    ExpectPoints(Positions(Sub(model, 1).geoset),
                 {{0, 0, -100}, {0, 0, 100}, {100, 0, 100}, {100, 0, -100},
                  {100, 0, -100}, {100, 0, 100}, {100, 100, 100}, {100, 100, -100}},
                 "kind-0 walls");
    // Two triangles per wall, and the second wall repeats the pattern with 4 added: 0 1 2, 0 2 3,
    // then 4 5 6, 4 6 7.
    EXPECT_EQ(Indices(Sub(model, 1).geoset), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    // Kind-1 walls stand below the path: from the point's height of -10 down by 25 to -35.
    ExpectPoints(Positions(Sub(model, 2).geoset), {{500, 0, -35}, {500, 0, -10}, {500, 100, -10}, {500, 100, -35}},
                 "kind-1 walls");
    // The one-plane body is a square of side 200000 on its plane.
    const std::vector<Coord3f> square = Positions(Sub(model, 3).geoset);
    ASSERT_EQ(square.size(), 4u);
    for (const Coord3f& p : square) {
        EXPECT_FLOAT_EQ(std::fabs(p.x), 100000.0f);
        EXPECT_FLOAT_EQ(std::fabs(p.y), 100000.0f);
        EXPECT_FLOAT_EQ(p.z, 5.0f);
    }
    EXPECT_EQ(Indices(Sub(model, 3).geoset), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    // Each face of the cube clipped by the other five: six squares of side 20.
    const std::vector<Coord3f> cube = Positions(Sub(model, 4).geoset);
    // The faces share no vertices: six faces of four corners give 24 vertices, and two triangles
    // for each face give 36 indices.
    EXPECT_EQ(cube.size(), 24u);
    EXPECT_EQ(Indices(Sub(model, 4).geoset).size(), 36u);
    // Each corner of a cube of side 20 around the origin has 10 or -10 on every axis, so the check
    // does not depend on the order of the faces.
    for (const Coord3f& p : cube)
        for (float v : {p.x, p.y, p.z})
            EXPECT_NEAR(std::fabs(v), 10.0f, 1e-3f);

    // Kind 4: ribbons 10 to each side for kind 0, 5 for kind 1; the single point's square.
    ModelSetOverlayEffect(model, 4);
    // Each point gives first the vertex to the right of the direction of travel, then the left
    // one. Along +x that is y = -10 then 10; along +y it is x = 110 then 90. The two segments are
    // not joined at the corner.
    ExpectPoints(Positions(Sub(model, 0).geoset),
                 {{0, -10, 0}, {0, 10, 0}, {100, -10, 0}, {100, 10, 0},
                  {110, 0, 0}, {90, 0, 0}, {110, 100, 0}, {90, 100, 0}},
                 "kind-0 ribbons", 0.05f);  // the side vector comes from a fast square root
    EXPECT_EQ(Indices(Sub(model, 0).geoset), (std::vector<uint16_t>{0, 1, 2, 1, 2, 3, 4, 5, 6, 5, 6, 7}));
    ExpectPoints(Positions(Sub(model, 1).geoset), {{505, 0, -10}, {495, 0, -10}, {505, 100, -10}, {495, 100, -10}},
                 "kind-1 ribbons", 0.05f);
    // The single point at (1000, 1000, 5) becomes a flat square of side 40 around it: 980 to 1020
    // on both axes, at the point's own height.
    ExpectPoints(Positions(Sub(model, 2).geoset), {{980, 980, 5}, {1020, 980, 5}, {1020, 1020, 5}, {980, 1020, 5}},
                 "point squares");

    // The views are built once per file: a second model shares them.
    HModel second = Create(Coded(0x2500));
    // A new model of the same file must show the same geoset object, not just an equal one.
    ModelSetOverlayEffect(second, 4);
    EXPECT_EQ(Sub(second, 0).geoset, Sub(model, 0).geoset);
    EXPECT_TRUE(m_log.Take(LOG_TYPE_ERROR).empty());
}

TEST_F(ModelOverlayTest, AFileWithoutCollisionDataGivesNoCollisionView) {
    XGeometry geometry;
    geometry.geosets.resize(1);
    HModel model = Create(Expanded(0x2501, geometry.Chunk(), XSkeleton{}.Chunk()));
    // Without collision data these kinds leave the model with no view at all, rather than with an
    // empty renderer model.
    for (uint32_t kind : {1u, 2u, 4u}) {
        ModelSetOverlayEffect(model, kind);
        EXPECT_EQ(Overlay(model), nullptr) << kind;
    }
    // Kind 3 has nothing either; kind 7 still draws.
    ModelSetOverlayEffect(model, 3);
    EXPECT_EQ(Overlay(model), nullptr);
    // This view comes from the skeleton's cylinder, so it does not depend on collision data.
    ModelSetOverlayEffect(model, 7);
    EXPECT_NE(Overlay(model), nullptr);
    m_log.TakeAll();
}

TEST_F(ModelOverlayTest, APathThatBreaksOffKeepsTheWallsBuiltBeforeTheBreak) {
    // Two ways for a coordinate to be no place in a model: a finite number far out of range, and
    // NaN, for which every ordered comparison is false.
    const float huge = 1e30f, nan = std::nanf("");
    const struct {
        uint32_t fileId;
        std::vector<Point> points;
        std::string line;
    } cases[] = {
        // A segment starts at a path's end point.
        {0x2510, {{0, 0, 0}, {100, 0, 0, kEnd}, {200, 0, 0, kEnd}, {300, 0, 0, kEnd}}, "ends inside a path at point 2"},
        // The last record ends no path and is no single point.
        {0x2511, {{0, 0, 0}, {100, 0, 0, kEnd}, {200, 0, 0}}, "ends inside a path at point 2"},
        // Points that are no place in a model.
        {0x2512, {{0, 0, 0}, {100, 0, 0, kEnd}, {200, huge, 0}, {300, 0, 0, kEnd}},
         "holds a point out of range near point 2"},
        {0x2513, {{0, 0, 0}, {100, 0, 0, kEnd}, {200, 0, 0}, {nan, 0, 0, kEnd}},
         "holds a point out of range near point 2"},
    };
    // Each case starts with a good path of two points and breaks in the second one. In the last
    // case the NaN is in point 3, but the message names point 2, where the segment begins.
    for (const auto& c : cases) {
        HModel model = WithCollision(c.fileId, c.points, {});
        ModelSetOverlayEffect(model, 2);
        ASSERT_NE(Overlay(model), nullptr);
        // The view is still built after the break, and the count shows that no geoset is made for
        // the broken path.
        ASSERT_EQ(IGrModelGetSubmodelCount(Overlay(model)), 2u) << c.fileId;  // the mesh, one wall geoset
        ExpectPoints(Positions(Sub(model, 1).geoset), {{0, 0, -100}, {0, 0, 100}, {100, 0, 100}, {100, 0, -100}},
                     "kept wall");
        char name[16];
        // Builds the name as the log shows it, the id in six hexadecimal digits: 0x2510 gives
        // 0x002510.
        std::snprintf(name, sizeof(name), "0x%06X", c.fileId);
        EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR),
                  std::vector<std::string>{"Model: path data of '" + std::string(name) + "' " + c.line});
    }
}

TEST_F(ModelOverlayTest, HullPlanesWithoutAUnitNormalOrInRangeAreLeftOut) {
    // A cube of side 20 with three planes that bound nothing: a normal of length 2, a distance
    // out of range, a normal of NaN. The cube is drawn as without them.
    const float nan = std::nanf("");
    // Six good planes with the three bad ones mixed in between, so that leaving one out must not
    // disturb those after it. If {0, 2, 0, 0} were used, it would cut the cube in half at y = 0.
    const std::vector<Hull> hulls = {
        {1, {{1, 0, 0, -10}, {-1, 0, 0, -10}, {0, 2, 0, 0}, {0, 1, 0, -10}, {0, -1, 0, -10}, {0, 0, 1, -1e30f},
             {0, 0, 1, -10}, {0, 0, -1, -10}, {nan, 0, 0, 0}}}};
    HModel model = WithCollision(0x2514, {}, hulls);
    ModelSetOverlayEffect(model, 1);
    ASSERT_NE(Overlay(model), nullptr);
    const std::vector<Coord3f> cube = Positions(Sub(model, 0).geoset);
    // Still 24 vertices: the planes left out add no faces of their own and clip none of the six.
    EXPECT_EQ(cube.size(), 24u);
    for (const Coord3f& p : cube)
        for (float v : {p.x, p.y, p.z})
            EXPECT_NEAR(std::fabs(v), 10.0f, 1e-3f);
}

TEST_F(ModelOverlayTest, NormalsAndWeightsViewsDrawEachPartsData) {
    // Four vertices in four groups moved by one to four transforms, with normals and tangents.
    ModelWriterGeometry geometry;
    geometry.materials = {ModelWriterMaterial{0, 0, 0, 0, {ModelWriterLayer{}}}};
    ModelWriterGeoset part;
    part.flags = 0x8;
    part.indices = {0, 1, 2, 0, 2, 3};
    part.positions = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    part.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    part.tangents = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    part.texCoords = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
    // Each vertex is a group of its own, and the groups use 1, 2, 3 and 4 transforms. That adds up
    // to the ten entries in transforms.
    part.groupSizes = {1, 1, 1, 1};
    part.groupTransforms = {1, 2, 3, 4};
    part.transforms = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    geometry.geosets = {part};
    ModelWriterSkeleton skeleton;
    skeleton.cylinders = {{}};
    skeleton.nodeTracks.resize(1);
    skeleton.sequences = {{100}};
    CModelWriter writer;
    writer.Geometry(geometry).Skeleton(skeleton);
    HModel model = Create(Received(0x2520, writer.Bytes()));
    ASSERT_TRUE(ModelIsValid(model));

    // Normals first, then tangents: each vertex and its copy 4 along the vector.
    ModelSetOverlayEffect(model, 5);
    ASSERT_NE(Overlay(model), nullptr);
    EXPECT_TRUE(Obj(model)->m_flags & 0x400);
    EXPECT_EQ(Sub(model, 0).material, Shared(MODEL_MTL_WHITE_A));
    const CGrGeoset* lines = Sub(model, 0).geoset;
    // The expected order is all normals and then all tangents. Every vertex gives a pair, itself
    // and the point 4 further along the vector, so four vertices make 16 positions.
    std::vector<Coord3f> want;
    for (const Coord3f step : {Coord3f{0, 0, 4}, Coord3f{4, 0, 0}})
        for (const auto& p : part.positions)
            want.insert(want.end(), {{p[0], p[1], p[2]}, {p[0] + step.x, p[1] + step.y, p[2] + step.z}});
    ExpectPoints(Positions(lines), want, "normal lines");
    // The lines keep the vertex format and the four groups of the part, which lets them be moved
    // by the same transforms as the part.
    EXPECT_EQ(IGrGeosetGetFvf(lines), IGrGeosetGetFvf(IGrGeosetFromHandle(Obj(model)->m_geom->m_grGeosets[0])));
    EXPECT_EQ(IGrGeosetGetGroupCount(lines), 4u);
    const std::vector<uint16_t> indices = Indices(lines);
    ASSERT_EQ(indices.size(), 24u);
    // Each line is a triangle whose last corner is repeated: line i uses 2i, 2i+1, 2i+1. Four
    // normals and four tangents make eight lines, hence 24 indices.
    for (uint16_t i = 0; i < 8; ++i)
        EXPECT_EQ((std::vector<uint16_t>(indices.begin() + 3 * i, indices.begin() + 3 * i + 3)),
                  (std::vector<uint16_t>{uint16_t(2 * i), uint16_t(2 * i + 1), uint16_t(2 * i + 1)}));

    // Weights: one transform white, two red, three green, four blue.
    ModelSetOverlayEffect(model, 6);
    ASSERT_NE(Overlay(model), nullptr);
    EXPECT_TRUE(Obj(model)->m_flags & 0x400);
    EXPECT_EQ(Sub(model, 0).material, Shared(MODEL_MTL_FALLBACK));
    const CGrGeoset* weights = Sub(model, 0).geoset;
    EXPECT_EQ(IGrGeosetGetFvf(weights), 0xBu);
    // The colour is the word at offset 16 and depends on how many transforms move the vertex's
    // group, so the four vertices show all four colours.
    EXPECT_EQ(Words(weights, 16), (std::vector<uint32_t>{0xFFFFFFFFu, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}));
    // The word after the position holds the vertex's group, here 0 to 3 because each vertex has
    // its own.
    EXPECT_EQ(Words(weights, 12), (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(Indices(weights), (std::vector<uint16_t>(part.indices.begin(), part.indices.end())));

    // Another kind leaves the per-part flag behind.
    ModelSetOverlayEffect(model, 7);
    EXPECT_FALSE(Obj(model)->m_flags & 0x400);
}

TEST_F(ModelOverlayTest, PartsWithoutPositionsAreDrawnUnchangedInTheNormalsAndWeightsViews) {
    XGeometry geometry;
    geometry.geosets.resize(2);
    HModel model = Create(Expanded(0x2530, geometry.Chunk(), XSkeleton{}.Chunk()));
    ASSERT_TRUE(ModelIsValid(model));
    CMdlGeometry* g = Obj(model)->m_geom;
    // Changes the loaded record directly to get a part without positions. It has to come first,
    // since a view is built once per file and would otherwise already contain this part.
    g->m_geosets[1].grFvf &= ~GR_FVF_POSITION;  // before the views are first built
    for (uint32_t kind : {5u, 6u}) {
        ModelSetOverlayEffect(model, kind);
        ASSERT_NE(Overlay(model), nullptr) << kind;
        ASSERT_EQ(IGrModelGetSubmodelCount(Overlay(model)), 2u) << kind;
        // Part 0 gets a geoset made for the view, while part 1 falls back to the file's own geoset
        // and the model's ordinary material.
        EXPECT_NE(Sub(model, 0).geoset, IGrGeosetFromHandle(g->m_grGeosets[0])) << kind;
        EXPECT_EQ(Sub(model, 1).geoset, IGrGeosetFromHandle(g->m_grGeosets[1])) << kind;
        EXPECT_EQ(Sub(model, 1).material, IGrMaterialFromHandle(Obj(model)->m_materials->mtls[0])) << kind;
    }
    // Puts the format back, so that the record describes its geoset correctly for the rest of its
    // life.
    g->m_geosets[1].grFvf |= GR_FVF_POSITION;
}

TEST_F(ModelOverlayTest, TheFirstBoundingCylinderHangsBelowTheOrigin) {
    XGeometry geometry;
    geometry.geosets.resize(1);
    XSkeleton skeleton;
    // Radius 36, height 72 and base 0. The view is expected to reach from z = -72 up to 0, not
    // from 0 up to 72.
    skeleton.cylinder = {36.0f, 72.0f, 0.0f};
    HModel model = Create(Expanded(0x2540, geometry.Chunk(), skeleton.Chunk()));
    ModelSetOverlayEffect(model, 7);
    ASSERT_NE(Overlay(model), nullptr);
    // The extremes start beyond any expected value, so the first vertex replaces them.
    float lowest = 1e9f, highest = -1e9f, radius = 0.0f;
    for (const Coord3f& p : Positions(Sub(model, 0).geoset)) {
        lowest = std::min(lowest, p.z);
        highest = std::max(highest, p.z);
        radius = std::max(radius, std::sqrt(p.x * p.x + p.y * p.y));
    }
    EXPECT_FLOAT_EQ(lowest, -72.0f);
    EXPECT_FLOAT_EQ(highest, 0.0f);
    EXPECT_NEAR(radius, 36.0f, 1e-3f);
    // Kind 0 removes the view; kind 11 removes it and builds nothing.
    for (uint32_t kind : {0u, 7u, 11u}) {
        ModelSetOverlayEffect(model, kind);
        EXPECT_EQ(Overlay(model) != nullptr, kind == 7) << kind;
        // The requested kind is stored even when nothing is built for it, as with 11.
        EXPECT_EQ(Obj(model)->m_overlayKind, kind);
    }
}

TEST_F(ModelOverlayTest, TheDebugFlagFlipsAndIsForgottenAtShutdown) {
    EXPECT_EQ(ModelGetDebugFlag(), 0u);
    ModelToggleDebugFlag();
    EXPECT_EQ(ModelGetDebugFlag(), 1u);
    ModelToggleDebugFlag();
    EXPECT_EQ(ModelGetDebugFlag(), 0u);
    // Leaves the flag set before the shutdown; were it already 0, the last check could not show
    // that the shutdown clears it.
    ModelToggleDebugFlag();
    ModelShutdown();
    EXPECT_EQ(ModelGetDebugFlag(), 0u);
}

}  // namespace

}  // namespace ModelOverlayTest_cpp

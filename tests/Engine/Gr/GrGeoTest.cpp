/*
 * Builds geosets, the shared vertex and index data of models, and reads them back through the
 * driver callbacks to check what was stored, copied or adopted. It then appends geosets to larger
 * buffers and intersects them with rays, cones and cylinders. Geosets made through the handle
 * functions go into the fixture's list and are closed in TearDown; those made with IGrGeosetCreate
 * are plain pointers that a test must release itself. The handle-based ray test depends on the
 * current world transform, so SetUp resets it.
 */
#include "Engine/Gr/GrGeo.h"

#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoInt.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/grint.h"
#include "GrDevFixture.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace GrGeoTest_cpp {

namespace {

struct PG {  // position and group
    float x, y, z;
    uint32_t group;
};

class GrGeoTest : public GrDevTest {
protected:
    void SetUp() override {
        GrDevTest::SetUp();
        IGrTransReset();
    }
    // The geosets are closed while the base fixture is still up, so its TearDown has to come last.
    void TearDown() override {
        for (HGrGeoset g : m_geosets)
            HandleClose(g);
        GrDevTest::TearDown();
    }
    HGrGeoset Keep(HGrGeoset g) {
        m_geosets.push_back(g);
        return g;
    }
    // Triangles of positions only.
    HGrGeoset Triangles(const std::vector<Coord3f>& points) {
        std::vector<uint16_t> indices(points.size());
        for (size_t i = 0; i < indices.size(); ++i)
            indices[i] = static_cast<uint16_t>(i);
        return Keep(GrGeosetCreate(static_cast<uint32_t>(points.size()), GR_FVF_POSITION, points.data(),
                                   static_cast<uint32_t>(indices.size()), indices.data(), 0));
    }
    static uint32_t Id(HGrGeoset g) { return IGrGeosetFromHandle(g)->m_id; }

    std::vector<HGrGeoset> m_geosets;
};

// Twenty vertices: ten of group 0, then ten of group 1.
std::vector<PG> TwoGroups() {
    std::vector<PG> v(20);
    // x equals the vertex number, so group 0 spans 0 to 9 and group 1 spans 10 to 19. The bounds
    // test reads its centres 4.5 and 14.5 from this.
    for (uint32_t i = 0; i < 20; ++i)
        v[i] = {static_cast<float>(i), 0, 0, i / 10};
    return v;
}

TEST_F(GrGeoTest, StoresVerticesIndicesAndGroups) {
    // Position, normal, diffuse and one texture set: 36 bytes a vertex.
    float vertices[3][9] = {};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 9; ++k)
            vertices[i][k] = static_cast<float>(10 * i + k);
    const uint16_t indices[3] = {0, 1, 2};
    HGrGeoset g = Keep(GrGeosetCreateGrouped(3, 0x10D, vertices, 3, indices, 0, nullptr, 0, nullptr, 0));
    uint32_t count, fvf, indexCount, active;
    const void* data;
    const uint16_t* idx;
    GrDdiGetCallbacks()->IGrGeosetGetVertices(Id(g), &count, &data, &fvf);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(fvf, 0x10Du);
    EXPECT_EQ(std::memcmp(data, vertices, 108), 0);
    EXPECT_NE(data, static_cast<const void*>(vertices));  // copied
    GrDdiGetCallbacks()->IGrGeosetGetIndices(Id(g), &indexCount, &idx, &active);
    EXPECT_EQ(indexCount, 3u);
    EXPECT_EQ(idx[2], 2);
    // Created with a group count of 0, which is stored as a single group.
    EXPECT_EQ(IGrGeosetGetGroupCount(IGrGeosetFromHandle(g)), 1u);

    // More than one group needs a format with a group field, since nothing else says where a
    // vertex belongs.
    EXPECT_FATAL(GrGeosetCreateGrouped(3, 0x10D, vertices, 3, indices, 2, nullptr, 0, nullptr, 0),
                 "(groupCount <= 1) || (vertexFvf & GR_FVF_GROUP)");
    std::vector<PG> v = TwoGroups();
    // With two groups the valid numbers are 0 and 1, so a single vertex out of range is refused at
    // creation.
    v[4].group = 2;
    EXPECT_FATAL(GrGeosetCreateGrouped(20, 0x3, v.data(), 0, nullptr, 2, nullptr, 0, nullptr, 0), "index < m_count");
}

TEST_F(GrGeoTest, TransformIndicesComeFromTheCallersEntriesOnly) {
    std::vector<PG> v = TwoGroups();
    // Group 0 uses one transform and group 1 three, so four entries are needed while the caller
    // supplies one. The others must read as zero and not come from beyond the caller's array.
    const uint32_t perGroup[2] = {1, 3};
    const uint32_t transformIndices[1] = {4};
    CGrGeoset* g = IGrGeosetCreate(20, 0x3, v.data(), 0, nullptr, 2, perGroup, 1, transformIndices, 0);
    const uint32_t *counts, *indices;
    IGrGeosetGetTransforms(g, &counts, &indices);
    EXPECT_EQ(counts[1], 3u);
    EXPECT_EQ(indices[0], 4u);
    EXPECT_EQ(indices[1], 0u);  // past the caller's one entry
    // One more than the highest index used, 4, so a matrix array of this size covers every entry.
    EXPECT_EQ(IGrGeosetGetTransformCount(g), 5u);
    GrBound bounds[2];
    IGrGeosetGetGroupBounds(g, bounds);
    EXPECT_EQ(bounds[0].m_center.x, 4.5f);
    EXPECT_EQ(bounds[1].m_center.x, 14.5f);
    IGrIdObjectRelease(g);
    // Each group needs at least one transform, so a count of zero is refused.
    const uint32_t zero[2] = {1, 0};
    EXPECT_FATAL(IGrGeosetCreate(20, 0x3, v.data(), 0, nullptr, 2, zero, 0, nullptr, 0),
                 "geo->groupTransformCount[group]");
}

TEST_F(GrGeoTest, NewIndicesCountGroupsAndReleaseTheIdOnDevices) {
    HGrDevice device = Create();
    std::vector<PG> v = TwoGroups();
    HGrGeoset g = Keep(GrGeosetCreateGrouped(20, 0x3, v.data(), 0, nullptr, 2, nullptr, 0, nullptr, 0));
    // Pretends that the device already has this geoset. Without the mark there would be nothing to
    // release when the indices change.
    IGrIdMarkHeld(IdOf(device), DDI_TYPE_GEOSET, Id(g));
    const uint16_t tri[3] = {0, 1, 2};
    struct Case {
        uint32_t active, groups;
    } cases[] = {{10, 2}, {9, 1}, {20, 2}, {0, 1}};
    // Vertices 0 to 9 are group 0. An active count of 9 gives one group and 10 already gives two,
    // while 0 still gives one.
    for (const Case& c : cases) {
        GrGeosetSetIndices(g, 3, tri, c.active, 0);
        EXPECT_EQ(IGrGeosetGetGroupCount(IGrGeosetFromHandle(g)), c.groups) << c.active;
        uint32_t count, active;
        const uint16_t* idx;
        GrDdiGetCallbacks()->IGrGeosetGetIndices(Id(g), &count, &idx, &active);
        EXPECT_EQ(active, c.active);
        uint32_t vertexCount, fvf;
        const void* data;
        GrDdiGetCallbacks()->IGrGeosetGetVertices(Id(g), &vertexCount, &data, &fvf);
        EXPECT_EQ(vertexCount, 20u);  // the stored count
    }
    // Cleared after the index changes, so the release must still be waiting in the queue for
    // GrDevFlush to send it. Four changes give one record, because the first one already ended the
    // device's hold on the id.
    m_fake.Clear();
    GrDevFlush(device);
    EXPECT_EQ(m_fake.Records(DDI_CMD_RELEASE).size(), 1u);
}

TEST_F(GrGeoTest, CopiesAndAdoptedBuffers) {
    // Adopted buffers must come from MEMALLOC, because the geoset frees them. After the create
    // call the test no longer owns either one.
    auto* vertices = static_cast<Coord3f*>(MEMALLOC(3 * sizeof(Coord3f), 0));
    auto* indices = static_cast<uint16_t*>(MEMALLOC(3 * sizeof(uint16_t), 0));
    vertices[0] = {0, 0, 0};
    vertices[1] = {1, 0, 0};
    vertices[2] = {0, 1, 0};
    indices[0] = 0, indices[1] = 2, indices[2] = 1;
    HGrGeoset g = Keep(GrGeosetCreate(3, GR_FVF_POSITION, vertices, 3, indices,
                                      GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES));
    uint32_t count, fvf;
    const void* data;
    GrDdiGetCallbacks()->IGrGeosetGetVertices(Id(g), &count, &data, &fvf);
    EXPECT_EQ(data, static_cast<const void*>(vertices));  // taken over; freed with the data

    const uint16_t other[3] = {1, 2, 0};
    HGrGeoset copy = Keep(GrGeosetCopy(g, 3, other, 0));
    // The copy has an id of its own, so new indices for it leave the source's index data as it
    // was.
    EXPECT_NE(Id(copy), Id(g));
    const uint16_t* idx;
    uint32_t active;
    GrDdiGetCallbacks()->IGrGeosetGetIndices(Id(copy), &count, &idx, &active);
    EXPECT_EQ(idx[0], 1);
    GrDdiGetCallbacks()->IGrGeosetGetIndices(Id(g), &count, &idx, &active);
    EXPECT_EQ(idx[0], 0);

    // Two bytes hold one index, far fewer than the 1000 claimed. An adopted block is checked
    // against the count, and as this one is refused it is still the test's to free.
    uint16_t* small = static_cast<uint16_t*>(MEMALLOC(2, 0));
    EXPECT_FATAL(GrGeosetCopy(g, 1000, small, GR_GEOSET_ADOPT_INDICES), "m_alloc >= m_count");
    MEMFREE(small);
}

TEST_F(GrGeoTest, AppendConvertsOffsetsAndRefusesOverflow) {
    const float vertices[2][5] = {{1, 2, 3, 0.5f, 0.25f}, {4, 5, 6, 1, 1}};  // P + UV1
    const uint16_t indices[3] = {0, 1, 1};
    CGrGeoset* g = IGrGeosetCreate(2, 0x101, vertices, 3, indices, 1, nullptr, 0, nullptr, 0);
    float dest[4][8] = {};  // P + N + UV1
    uint16_t destIndices[6] = {};
    // Both bases are read as the place to write and then moved on: two vertices from 1 end at 3,
    // three indices from 2 end at 5. The next append can go on from there.
    uint32_t vertexBase = 1, indexBase = 2;
    GrMatrix world;
    world.m[0][3] = 10;
    GrMatrix tex;
    tex.m[0][3] = 1;
    ASSERT_TRUE(IGrGeosetAppend(g, dest, 0x105, destIndices, &vertexBase, &indexBase, &world, &tex));
    EXPECT_EQ(vertexBase, 3u);
    EXPECT_EQ(indexBase, 5u);
    EXPECT_EQ(dest[1][0], 11.0f);
    EXPECT_EQ(dest[1][3], 0.0f);    // no normal in the source
    EXPECT_EQ(dest[1][6], 1.5f);    // set 0 through the texture matrix
    // Source indices are raised by the old vertex base of 1, so 0, 1 becomes 1, 2 and still refers
    // to the vertices just written.
    EXPECT_EQ(destIndices[2], 1);
    EXPECT_EQ(destIndices[3], 2);

    CLogCapture log;
    // Two more vertices after 65535 do not fit 16-bit indices. The refusal must come before any
    // write, since dest has room for only four, and it leaves the base as it was.
    vertexBase = 65535;
    EXPECT_FALSE(IGrGeosetAppend(g, dest, 0x105, destIndices, &vertexBase, &indexBase, nullptr, nullptr));
    EXPECT_EQ(vertexBase, 65535u);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 1u);
    IGrIdObjectRelease(g);
}

TEST_F(GrGeoTest, FillAndClearTexCoordsSkipSetsTheGeosetBrings) {
    const float vertices[2][5] = {{0, 0, 0, 9, 9}, {0, 0, 0, 9, 9}};
    CGrGeoset* g = IGrGeosetCreate(2, 0x101, vertices, 0, nullptr, 1, nullptr, 0, nullptr, 0);
    float dest[2][7] = {{0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 1, 1}};  // P + UV2
    // The geoset has set 0 itself, so its converted coordinates must not be overwritten by the
    // constant (5, 6).
    IGrGeosetFillTexCoord(g, dest, 0x301, sizeof(dest[0]), 5, 6, 0);  // set 0 is the geoset's
    EXPECT_EQ(dest[0][3], 1.0f);
    IGrGeosetFillTexCoord(g, dest, 0x301, sizeof(dest[0]), 5, 6, 1);
    EXPECT_EQ(dest[1][5], 5.0f);
    EXPECT_EQ(dest[1][6], 6.0f);
    IGrGeosetClearTexCoord(g, dest, 0x301, sizeof(dest[0]), 1);
    EXPECT_EQ(dest[0][5], 0.0f);
    // The format has two sets, so set 2 would write past the vertex.
    EXPECT_FATAL(IGrGeosetFillTexCoord(g, dest, 0x301, sizeof(dest[0]), 5, 6, 2), "texCoord < texCount");
    IGrIdObjectRelease(g);
}

// ---- Intersection ----

// A clockwise triangle (seen from -z) in the plane z around the z axis, or the other winding.
std::vector<Coord3f> Facing(float z, bool reversed = false) {
    if (reversed)
        return {{-1, -1, z}, {1, -1, z}, {0, 1, z}};
    return {{-1, -1, z}, {0, 1, z}, {1, -1, z}};
}

TEST_F(GrGeoTest, RayHitsOnlyFacingTrianglesNearerThanTheDistance) {
    const Coord3f origin = {0, 0, -5}, forward = {0, 0, 1}, twice = {0, 0, 2};
    // The distance goes in as the limit and is changed only by a hit. The triangle is 5 away, so a
    // limit of 4 misses and stays 4. The direction is not normalised: with length 2 the same hit
    // reports 5 * 2 = 10.
    struct Case {
        bool reversed;
        Coord3f direction;
        float start;
        bool hit;
        float distance;
    } cases[] = {
        {false, forward, 100, true, 5},
        {true, forward, 100, false, 100},
        {false, forward, 4, false, 4},
        {false, twice, 100, true, 10},
    };
    for (const Case& c : cases) {
        HGrGeoset g = Triangles(Facing(0, c.reversed));
        float distance = c.start;
        // A width of 0 makes this a plain ray.
        EXPECT_EQ(GrGeosetIntersect(g, origin, c.direction, 0, &distance), c.hit);
        EXPECT_NEAR(distance, c.distance, 1e-3f);
    }
    // The world transform places the geoset.
    HGrGeoset g = Triangles(Facing(0));
    const float up[3] = {0, 0, 3};
    // Moves the triangle from z = 0 to z = 3, which is 8 from the origin at z = -5.
    GrTransTranslate(GR_TRANSFORM_WORLD, up);
    float distance = 100;
    EXPECT_TRUE(GrGeosetIntersect(g, origin, forward, 0, &distance));
    EXPECT_NEAR(distance, 8, 1e-3f);
}

TEST_F(GrGeoTest, ConeAndCylinderHits) {
    const Coord3f origin = {0, 0, 0}, forward = {0, 0, 1};
    // Every vertex inside the cone: the nearest vertex's z.
    HGrGeoset inside = Triangles({{0.1f, 0, 5}, {-0.1f, -0.1f, 7}, {0, 0.1f, 6}});
    float distance = 100;
    EXPECT_TRUE(GrGeosetIntersect(inside, origin, forward, 1, &distance));
    EXPECT_NEAR(distance, 5, 1e-4f);

    // A wide triangle across the axis: the cylinder meets its plane first at the rim.
    HGrGeoset tilted = Triangles({{-10, -10, 10}, {0, 10, 20}, {10, -10, 10}});
    distance = 100;
    EXPECT_TRUE(GrGeosetIntersectCylinder(tilted, origin, forward, 1, &distance));
    float rayDistance = 100;
    GrGeosetIntersect(tilted, origin, forward, 0, &rayDistance);
    EXPECT_LT(distance, rayDistance);
    EXPECT_NEAR(distance, rayDistance - 0.5f, 0.01f);  // the slope is 1/2 along y

    // A triangle in the plane x = 0.5 that the cylinder grazes: the entry on edge P0 -> P1;
    // the edge P2 -> P0 runs parallel to the axis outside the radius and must not count.
    HGrGeoset grazed = Triangles({{0.5f, -5, 10}, {0.5f, 5, 20}, {0.5f, -5, 30}});
    distance = 100;
    EXPECT_TRUE(GrGeosetIntersectCylinder(grazed, origin, forward, 1, &distance));
    // At x = 0.5 a radius of 1 reaches y = -sqrt(1 - 0.25), about -0.866. The edge runs from y =
    // -5 to 5 while z goes from 10 to 20, so it enters at t = 0.413 and z is about 14.13.
    float entryT = (5 - std::sqrt(0.75f)) / 10;
    EXPECT_NEAR(distance, 10 + 10 * entryT, 0.01f);

    // An edge parallel to the axis inside the radius touches at its near end.
    HGrGeoset parallel = Triangles({{0.5f, 0.2f, 12}, {0.5f, 0.2f, 30}, {0.5f, 5, 30}});
    distance = 100;
    EXPECT_TRUE(GrGeosetIntersectCylinder(parallel, origin, forward, 1, &distance));
    EXPECT_NEAR(distance, 12, 1e-4f);
}

TEST_F(GrGeoTest, CollectTrianglesAndGroupMatrices) {
    std::vector<Coord3f> points;
    for (float z : {5.0f, 10.0f, -5.0f})
        for (const Coord3f& p : Facing(z))
            points.push_back(p);
    HGrGeoset g = Triangles(points);
    TArray<Coord3f> hits;
    GrGeosetCollectTriangles(g, {0, 0, 0}, {0, 0, 1}, 0, &hits);
    // Two triangles of three points each. The one at z = -5 lies behind the origin, and a nearer
    // hit does not hide the one at 10.
    ASSERT_EQ(hits.Count(), 6u);
    EXPECT_EQ(hits[0].z, 5.0f);
    EXPECT_EQ(hits[3].z, 10.0f);

    // Group 1 lifted by its own matrix.
    const PG grouped[6] = {{-1, -1, 0, 0}, {0, 1, 0, 0}, {1, -1, 0, 0}, {-1, -1, 0, 1}, {0, 1, 0, 1}, {1, -1, 0, 1}};
    // Draws only the second triangle, whose vertices are all in group 1, so the hit can come from
    // that group's matrix alone.
    const uint16_t indices[3] = {3, 4, 5};
    CGrGeoset* two = IGrGeosetCreate(6, 0x3, grouped, 3, indices, 2, nullptr, 0, nullptr, 0);
    GrMatrix matrices[2];
    // Both matrices start as the identity; this lifts group 1 by 3 in z, so the distance from z =
    // -5 is 8 and would be 5 if matrix 0 were used.
    matrices[1].m[2][3] = 3;
    float distance = 100;
    EXPECT_TRUE(IGrGeosetIntersectRay(two, matrices, {0, 0, -5}, {0, 0, 1}, 0, &distance));
    EXPECT_NEAR(distance, 8, 1e-3f);
    IGrIdObjectRelease(two);
}

}  // namespace

}  // namespace GrGeoTest_cpp

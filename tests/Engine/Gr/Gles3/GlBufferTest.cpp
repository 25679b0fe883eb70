// The buffer allocator, vertex formats, triangle sorting, wireframe lines and the geoset cache.
#include "Engine/Gr/GrFvf.h"
#include "GlFakeCore.h"
#include "Support/Fatal.h"

#include <cstring>

namespace GlBufferTest_cpp {

using namespace IGles3;

namespace {

// GlBufferAllocate is fatal while no vertex array is active, so SetUp binds the one of geoset slot
// 1 before a test body runs. The geoset and wireframe tests then draw through that same slot.
class GlBufferTest : public GlFakeDeviceTest {
protected:
    void SetUp() override {
        GlFakeDeviceTest::SetUp();
        // A skip inside the base SetUp returns from that function alone. Without this check a
        // skipped test would go on to make a device.
        if (IsSkipped())
            return;
        MakeDevice();
        GlBufferBindArray(Context(), Context()->geosetArray, 1);
    }
    GlBufferAllocator* Allocator() { return Context()->bufferAllocator; }
    void EndFrames(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i)
            GlBufferEndFrame(Context());
    }
};

// Two thirds of the 262144-byte class, rounded down, is 174762. A request must stay below that to
// share, so 174761 is the largest that does and 174762 gets a buffer of exactly its own size.
TEST_F(GlBufferTest, SharedBelowTwoThirdsOfTheClassElseDedicated) {
    GlBufferAlloc* shared = GlBufferAllocate(Context(), true, 1, 174761, false);
    EXPECT_FALSE(shared->buffer->dedicated);
    EXPECT_EQ(shared->buffer->size, 262144u);
    GlBufferAlloc* dedicated = GlBufferAllocate(Context(), true, 1, 174762, false);
    EXPECT_TRUE(dedicated->buffer->dedicated);
    EXPECT_EQ(dedicated->buffer->size, 174762u);
    // A dedicated buffer is not filled from a moving mark, so fill stays 0 while live counts the
    // whole allocation.
    EXPECT_EQ(dedicated->buffer->fill, 0u);
    EXPECT_EQ(dedicated->buffer->live, 174762u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlBufferTest, PaddingToTheStride) {
    GlBufferAlloc* first = GlBufferAllocate(Context(), true, 4, 5, false);
    GlBufferAlloc* second = GlBufferAllocate(Context(), true, 12, 1, false);
    EXPECT_EQ(first->offset, 0u);
    EXPECT_EQ(second->buffer, first->buffer);
    // The first allocation ends at 4 x 5 = 20. An offset must be a multiple of the new stride, so
    // the second begins at 24, and the 4 bytes skipped count towards its size: 4 + 12 = 16.
    EXPECT_EQ(second->offset, 24u);
    EXPECT_EQ(second->size, 16u);
    uint32_t start, count;
    EXPECT_EQ(GlBufferAllocRange(second, &start, &count), 1u);
    // The start is counted in elements, which is why the offset has to divide by the stride: 24 /
    // 12 = 2.
    EXPECT_EQ(start, 2u);
    // Dynamic and static allocations never share a buffer; index space is apart.
    EXPECT_NE(GlBufferAllocate(Context(), true, 4, 1, true)->buffer, first->buffer);
    EXPECT_NE(GlBufferAllocate(Context(), false, 2, 3, false)->buffer, first->buffer);
}

TEST_F(GlBufferTest, EndOfFrameFreesRecyclesAndAges) {
    // A static shared buffer filled to 200000 bytes with 60000 of them live is recycled.
    GlBufferAlloc* gone = GlBufferAllocate(Context(), true, 1, 140000, false);
    GlBufferAlloc* kept = GlBufferAllocate(Context(), true, 1, 60000, false);
    GlBuffer* buffer = kept->buffer;
    ASSERT_EQ(gone->buffer, buffer);
    EXPECT_EQ(buffer->fill, 200000u);
    // Retiring leaves 60000 of the 200000 filled bytes live. The end of the frame then empties the
    // whole buffer and also takes it away from the allocation that was still live, so a holder
    // must look for a null buffer before using what it kept.
    GlBufferRetire(Context(), gone);
    EndFrames(1);
    EXPECT_EQ(gone->guardValue, BUFFER_GUARD_FREED);
    EXPECT_EQ(kept->buffer, nullptr);
    EXPECT_EQ(buffer->fill, 0u);
    EXPECT_EQ(buffer->shadow, nullptr);

    // Dynamic buffers start again at 0 every frame.
    GlBufferAlloc* dynamicAlloc = GlBufferAllocate(Context(), true, 4, 100, true);
    // The buffer is remembered here because the checks after the end of the frame are about it,
    // not about the allocation.
    GlBuffer* dynamicBuffer = dynamicAlloc->buffer;
    EndFrames(1);
    EXPECT_EQ(dynamicBuffer->fill, 0u);
    EXPECT_EQ(Allocator()->dynamicList.size(), 0u);
}

TEST_F(GlBufferTest, UnusedBuffersGoAfterSixHundredFrames) {
    // The allocator's frame count starts at 1, so nine ends bring it to 10.
    EndFrames(9);
    ASSERT_EQ(Allocator()->frame, 10u);
    GlBufferAlloc* alloc = GlBufferAllocate(Context(), true, 4, 10, false);
    GlBuffer* buffer = alloc->buffer;
    EXPECT_EQ(buffer->lastUse, 10u);
    // At the end of frame 610 the buffer has been idle for 610 - 10 = 600 frames and stays. The
    // end of frame 611 makes it 601, which is over the limit, and the allocation loses its buffer.
    EndFrames(601);  // the ends of frames 10 to 610
    EXPECT_EQ(alloc->buffer, buffer);
    EndFrames(1);  // frame 611
    EXPECT_EQ(alloc->buffer, nullptr);
    EXPECT_TRUE(Allocator()->buffers.empty());
}

TEST_F(GlBufferTest, ReleasingEverythingInsideABatchIsFatal) {
    Context()->drawInBatch = true;
    EXPECT_FATAL(GlBufferReleaseAll(Context()), "!context->drawInBatch");
    // The flag has to be down again before the real release, which would otherwise stop at the
    // same check.
    Context()->drawInBatch = false;
    GlBufferReleaseAll(Context());
    EXPECT_EQ(Context()->bufferAllocator, nullptr);
    EXPECT_EQ(Context()->bufferActiveArray, 0u);
    // The release also clears the active array, so a later allocation stops at this check until an
    // array is bound again. The expected text is the failed condition itself, so rewording the
    // condition means changing it here too.
    EXPECT_FATAL(GlBufferAllocate(Context(), true, 4, 1, false), "context->bufferActiveArray");
}

TEST_F(GlBufferTest, AttributeLocationsFollowTheVertexLayout) {
    struct Case {
        uint32_t fvf, component, location;
    };
    // A location is the number of attributes laid out before the component. Tangents come after
    // the diffuse colour, so with position, diffuse and tangent the tangent gets 2. A tangent
    // frame takes three locations, 1 to 3, which puts the first texture coordinates at 4.
    const Case cases[] = {
        {GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_DIFFUSE, GR_FVF_DIFFUSE, 2},
        {GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TANGENT | GR_FVF_BITANGENT, GR_FVF_TANGENT, 2},
        {GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TANGENT | GR_FVF_BITANGENT, GR_FVF_DIFFUSE, 1},
        {GR_FVF_POSITION | GR_FVF_TANGENT_FRAME | GR_FVF_TEXCOORDS(2), GR_FVF_TEXCOORD0, 4},
        {GR_FVF_POSITION | GR_FVF_TANGENT_FRAME | GR_FVF_TEXCOORDS(2), GR_FVF_TEXCOORD0 << 1, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GlFvfGetAttribLocation(c.fvf, c.component), c.location) << std::hex << c.fvf;
    // Position 12, group 4, diffuse 4 and one pair of texture coordinates 8 bytes make 28.
    EXPECT_EQ(GlFvfStride(GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_DIFFUSE | GR_FVF_TEXCOORDS(1)), 28u);
    // A tangent frame already stands for the separate normal, tangent and bitangent, so a format
    // with both is refused.
    EXPECT_FATAL(GlFvfBind(Context(), GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TANGENT_FRAME, 0),
                 "!(fvf & GR_FVF_TANGENT_FRAME) || !(fvf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT))");
}

TEST_F(GlBufferTest, TrianglesSortLargestKeyFirst) {
    // The array holds one key per vertex and is looked up through the indices. The flag chooses
    // how three keys become one: 0x20000 takes the smallest, 0x40000 the sum, 0x80000 the largest.
    const float d[] = {1.0f, 5.0f, 3.0f, 4.0f, 0.0f, 2.0f, 9.0f, 0.5f, 0.5f};
    struct Case {
        uint32_t flag;
        std::vector<uint16_t> want;
    };
    // Triangles: A (0 1 2) min 1 sum 9 max 5; B (3 4 5) min 0 sum 6 max 4; C (6 7 8) min .5 sum 10 max 9.
    const Case cases[] = {
        {0x20000, {0, 1, 2, 6, 7, 8, 3, 4, 5}},
        {0x40000, {6, 7, 8, 0, 1, 2, 3, 4, 5}},
        {0x80000, {6, 7, 8, 0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> indices = {3, 4, 5, 0, 1, 2, 6, 7, 8};
        GlBufferSortTriangles(indices.data(), 9, d, c.flag);
        EXPECT_EQ(indices, c.want) << std::hex << c.flag;
    }
    // Equal keys keep ascending indices; fewer than two triangles stay as they are.
    std::vector<uint16_t> ties = {2, 1, 0, 0, 2, 1, 0, 1, 2};
    // All three triangles use vertices 0, 1 and 2, so each sums to 9 and the indices decide. Whole
    // triangles move; the order inside one is kept, and with it the winding.
    GlBufferSortTriangles(ties.data(), 9, d, 0x40000);
    EXPECT_EQ(ties, (std::vector<uint16_t>{0, 1, 2, 0, 2, 1, 2, 1, 0}));
    std::vector<uint16_t> one = {2, 1, 0, 4, 5};
    GlBufferSortTriangles(one.data(), 5, d, 0x40000);
    EXPECT_EQ(one, (std::vector<uint16_t>{2, 1, 0, 4, 5}));
}

TEST_F(GlBufferTest, WireframeDrawsEachEdgeOfATriangleOnce) {
    struct Case {
        std::vector<uint16_t> triangles, lines;
    };
    // An edge whose ends are equal is dropped, and so is one the triangle already gave in either
    // direction. For 5 6 5 the edges are 5-6, 6-5 and 5-5, which leaves one line.
    const Case cases[] = {
        {{0, 1, 2}, {0, 1, 1, 2, 2, 0}},
        {{0, 1, 1, 2, 3, 3}, {0, 1, 2, 3}},  // an outline's degenerate triangles: one line each
        {{4, 4, 4}, {}},
        {{5, 6, 5}, {5, 6}},
        {{0, 1, 2, 7}, {0, 1, 1, 2, 2, 0}},  // a partial triangle is left out
    };
    // The vector is shared by the cases on purpose: the function has to replace what the last case
    // left in it.
    std::vector<uint16_t> lines;
    for (const Case& c : cases) {
        EXPECT_EQ(GlBufferTrianglesToLines(c.triangles.data(), static_cast<uint32_t>(c.triangles.size()), &lines),
                  c.lines.size());
        EXPECT_EQ(lines, c.lines);
    }

    // A cached geoset's lines come from the core's indices, in a transient allocation that
    // its vertex array is bound to.
    GlFakeGeoset g;
    g.fvf = GR_FVF_POSITION;
    g.vertexCount = 4;
    g.vertices.resize(4 * 12);
    g.indices = {0, 1, 1, 2, 3, 3};
    m_core.geosets[1] = g;
    DdiCmdBatchDraw draw{};
    draw.hdr.cmd = DDI_CMD_BATCH_DRAW_GEOSET;
    draw.geometryId = 1;
    bool software;
    uint32_t fvf, indexCount, lineCount = 0;
    GlBufferAlloc *vb, *ib;
    ASSERT_EQ(GlBufferPrepareGeoset(Context(), 0, &draw, &software, &fvf, &vb, &ib, &indexCount), DDI_STATUS_OK);
    GlBufferAlloc* lineAlloc = GlBufferPrepareLines(Context(), &draw, vb, ib, indexCount, &lineCount);
    ASSERT_NE(lineAlloc, nullptr);
    EXPECT_EQ(lineCount, 4u);
    EXPECT_TRUE(lineAlloc->dynamic);
    EXPECT_EQ(Context()->geosetArray[1].indexBound, lineAlloc);
    // The triangle indices stay cached while the lines are bound, so a later solid draw can still
    // use them.
    EXPECT_EQ(Context()->geosetArray[1].cachedIndex, ib);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlBufferTest, GeosetsAreCachedUnlessTheirTrianglesSort) {
    GlFakeGeoset g;
    g.fvf = GR_FVF_POSITION;
    g.vertexCount = 4;
    g.vertices.resize(4 * 12);
    g.indices = {0, 1, 2, 2, 1, 3};
    m_core.geosets[1] = g;
    DdiCmdBatchDraw draw{};
    draw.geometryId = 1;
    bool software;
    uint32_t fvf, indexCount;
    GlBufferAlloc *vb, *ib;
    ASSERT_EQ(GlBufferPrepareGeoset(Context(), 0, &draw, &software, &fvf, &vb, &ib, &indexCount), DDI_STATUS_OK);
    EXPECT_EQ(indexCount, 6u);
    EXPECT_FALSE(ib->dynamic);
    GlVertexArray& array = Context()->geosetArray[1];
    EXPECT_EQ(array.cachedIndex, ib);
    EXPECT_EQ(array.cachedVertex, vb);
    GlBufferAlloc *vb2, *ib2;
    // A second call for an unchanged geoset must hand back the same two allocations instead of
    // uploading again.
    ASSERT_EQ(GlBufferPrepareGeoset(Context(), 0, &draw, &software, &fvf, &vb2, &ib2, &indexCount), DDI_STATUS_OK);
    EXPECT_EQ(vb2, vb);
    EXPECT_EQ(ib2, ib);

    // Sorting: a dynamic index allocation every frame, never cached.
    draw.materialFlags = 0x40000;
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_EQ(GlBufferPrepareGeoset(Context(), 0, &draw, &software, &fvf, &vb2, &ib2, &indexCount), DDI_STATUS_OK);
        EXPECT_TRUE(ib2->dynamic);
        // A sorted order holds for one draw's keys only, so the cached indices are dropped. The
        // vertices do not depend on the order and stay cached.
        EXPECT_EQ(array.cachedIndex, nullptr);
        EXPECT_EQ(vb2, vb);
        GlBufferEndFrame(Context());
    }
    // Binding the draw points the array at the allocations and marks their buffers used.
    GlBufferEndFrame(Context());
    GlBufferBindDraw(Context(), &draw, vb, nullptr);
    EXPECT_EQ(array.vertexHeld, vb);
    // The frame has moved on since the geoset was prepared, so a match shows that the bind itself
    // marks the buffer. It also moves the buffer to the back of the list.
    EXPECT_EQ(vb->buffer->lastUse, Allocator()->frame);
    EXPECT_EQ(Allocator()->buffers.back(), vb->buffer);
    // No vertex array was ever made for slot 9; a draw may only be bound to a slot that has one.
    draw.geometryId = 9;
    EXPECT_FATAL(GlBufferBindDraw(Context(), &draw, vb, nullptr), "array->array");
    draw.geometryId = 1;
    // Releasing the geoset frees its cache at the end of the frame.
    GlBufferReleaseGeoset(Context(), 1);
    EXPECT_EQ(Context()->geosetArray[1].cachedVertex, nullptr);
    GlBufferEndFrame(Context());
    EXPECT_EQ(vb->guardValue, BUFFER_GUARD_FREED);
}

}  // namespace

}  // namespace GlBufferTest_cpp

// The buffer allocator over the stand-in device: shared and dedicated blocks with
// alignment, lock flags per frame, idle and mostly dead blocks at frame end, the creation
// fallbacks, and the back-to-front triangle order.
#include "Engine/Gr/Dx9/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Dx9DevFixture.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrPerf.h"
#include "Support/Fatal.h"

#include <algorithm>
#include <numeric>

namespace Dx9BufferTest_cpp {

namespace {

using Dx9BufferTest = Dx9DevTest;

std::string Lock(uint32_t offset, uint32_t size, uint32_t flags) {
    char text[64];
    std::snprintf(text, sizeof(text), "Lock(%u, %u, 0x%x) = 0x0", offset, size, flags);
    return text;
}

TEST_F(Dx9BufferTest, SmallRequestsShareABlockAlignedToTheirStrideAndLargeOnesGetTheirOwn) {
    Dx9Context* context = MakeDevice();
    struct Case {
        const char* what;
        uint32_t stride, count;
        bool dynamic;
        uint32_t offset;
        std::vector<std::string> creates;
    };
    // The rows run on one device and depend on their order. 174761 bytes still share a block and
    // 174762 do not. The second row rounds 174761 up to 174764 and ends at 174864; the third needs
    // a multiple of 36, and 4858 * 36 = 174888. Usage 520 is write-only plus dynamic, given to
    // static blocks as well.
    const Case cases[] = {
        {"the largest shared request", 1, 174761, false, 0, {"CreateVertexBuffer(262144, 520, 0) = 0x0"}},
        {"100 bytes more fit after it", 4, 25, false, 174764, {}},
        {"stride 36 after 174864 bytes pads to 174888", 36, 1, false, 174888, {}},
        {"dynamic data never shares a static block", 12, 1, true, 0, {"CreateVertexBuffer(262144, 520, 0) = 0x0"}},
        {"two thirds of a block get their own", 2, 87381, false, 0, {"CreateVertexBuffer(174762, 520, 0) = 0x0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DxBufferAlloc* alloc = Dx9BufferAlloc(context, true, c.stride, c.count, c.dynamic);
        ASSERT_NE(alloc, nullptr);
        EXPECT_EQ(alloc->offset, c.offset);
        EXPECT_EQ(alloc->used, c.stride * c.count);
        EXPECT_EQ(Calls("CreateVertexBuffer"), c.creates);
        uint32_t first, count;
        Dx9BufferAllocRange(alloc, &first, &count);
        // The division is exact because offsets are aligned to the stride, so a draw can name its
        // first element without a byte offset: 174888 / 36 gives 4858.
        EXPECT_EQ(first, c.offset / c.stride);
        EXPECT_EQ(count, c.count);
    }
    // 100 bytes used in a fresh block, then a record of stride 12 goes to 108.
    DxBufferAlloc* a = Dx9BufferAlloc(context, false, 4, 25, true);
    DxBufferAlloc* b = Dx9BufferAlloc(context, false, 12, 2, true);
    EXPECT_EQ(a->offset, 0u);
    EXPECT_EQ(b->offset, 108u);
    // The 32 bytes match the 24 bytes of data plus the 8 skipped between 100 and 108, while used
    // counts data alone.
    EXPECT_EQ(b->size, 32u);
    // A record whose guard was overwritten is corruption.
    b->guardValue = 0;
    uint32_t first, count;
    EXPECT_FATAL(Dx9BufferAllocRange(b, &first, &count), "alloc->guardValue == BUFFER_GUARD_VALUE");
    // Put back so that later uses of the record pass the check that has just failed.
    b->guardValue = BUFFER_GUARD_VALUE;
}

TEST_F(Dx9BufferTest, DynamicBlocksDiscardOnTheirFirstLockOfAFrame) {
    struct Case {
        const char* what;
        uint32_t compat;
        bool dynamic;
        std::vector<uint32_t> flags;  // first lock, second lock, first lock of the next frame
    };
    // 0x2800 is discard and 0x1800 is no-overwrite, both combined with no-system-lock. Only
    // dynamic blocks discard, and only on the first lock of a frame: a second discard would throw
    // away what the first lock wrote.
    const Case cases[] = {
        {"dynamic", 0, true, {0x2800, 0x1800, 0x2800}},
        {"static", 0, false, {0x1800, 0x1800, 0x1800}},
        {"locks without flags", COMPAT_LOCK_WITHOUT_FLAGS, true, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dx9Context* context = MakeDevice();
        context->adapterInfo.compatFlags |= c.compat;
        DxBufferAlloc* a = Dx9BufferAlloc(context, true, 16, 4, c.dynamic);
        DxBufferAlloc* b = Dx9BufferAlloc(context, true, 16, 4, c.dynamic);
        // The assertion inside returns from the lambda only, so a failed lock skips the fill and
        // the test carries on to compare the log.
        auto fill = [&](DxBufferAlloc* alloc, uint8_t value) {
            auto* data = static_cast<uint8_t*>(Dx9BufferLock(context, alloc));
            ASSERT_NE(data, nullptr);
            std::fill(data, data + alloc->used, value);
            Dx9BufferUnlock(alloc);
        };
        fill(a, 1);
        fill(b, 2);
        Dx9BufferFrame(context);
        // Dynamic records last one frame, so a new one is taken, and it starts at offset 0 of the
        // same block again. Static data keeps its record and is locked again in place.
        DxBufferAlloc* next = c.dynamic ? Dx9BufferAlloc(context, true, 16, 4, true) : a;
        fill(next, 3);
        EXPECT_EQ(Calls("Lock"), (std::vector<std::string>{Lock(0, 64, c.flags[0]), Lock(64, 64, c.flags[1]),
                                                          Lock(0, 64, c.flags[2])}));
        Destroy();
    }
}

TEST_F(Dx9BufferTest, IdleBlocksGoAfter601FramesAndMostlyDeadStaticBlocksAreAbandoned) {
    Dx9Context* context = MakeDevice();
    DxBufferAlloc* idle = Dx9BufferAlloc(context, true, 12, 10, false);
    idle->fvf = D3DFVF_XYZ;
    // Binding the record counts as use, so the idle count starts from the frame read next.
    Dx9BufferSetStream(context, idle);
    const uint32_t touched = Dx9BufferGetFrame(context);
    // Unsigned subtraction gives the right distance even if the frame counter wraps. The block has
    // to survive each of these frames, and only the one after the loop removes it.
    while (Dx9BufferGetFrame(context) - touched < DX9_BUFFER_IDLE_FRAMES) {
        Dx9BufferFrame(context);
        ASSERT_EQ(Dx9BufferGetBlockCount(context), 1u);
    }
    EXPECT_EQ(Dx9BufferGetFrame(context) - touched, 601u);
    Dx9BufferFrame(context);
    EXPECT_EQ(Dx9BufferGetBlockCount(context), 0u);
    // The record outlives its block: a null block tells the holder that the data has to be built
    // again.
    EXPECT_EQ(idle->block, nullptr);

    // 200000 of 262144 bytes used (over three quarters); releasing the 150000-byte geoset
    // leaves 50000 live (under a quarter): the block starts over and the survivor rebuilds.
    context->geosetVbArray.resize(8);
    DxBufferAlloc* gone = Dx9BufferAlloc(context, true, 4, 37500, false);
    DxBufferAlloc* kept = Dx9BufferAlloc(context, true, 4, 12500, false);
    gone->fvf = kept->fvf = D3DFVF_XYZ;
    context->geosetVbArray[5] = {gone, D3DFVF_XYZ, 0};
    context->geosetVbArray[6] = {kept, D3DFVF_XYZ, 0};
    Dx9BufferSetStream(context, kept);
    // This release travels through the command stream as the core would send it; geoset 7 further
    // down is released by a direct call.
    DdiTestCommands release;
    auto* rec = release.Add<DdiCmdRelease>(DDI_CMD_RELEASE);
    rec->type = DDI_TYPE_GEOSET;
    rec->id = 5;
    EXPECT_EQ(Run(release), DDI_STATUS_OK);
    EXPECT_EQ(context->geosetVbArray[5].vertex, nullptr);
    // Clears the log so that only calls made by the frame end are compared.
    D3d9StandInTakeLog();
    Dx9BufferFrame(context);
    EXPECT_EQ(kept->block, nullptr);
    // Offset 0 and size 0 lock the whole buffer, and 0x2000 is discard: the buffer object is kept
    // and only its contents are given up, so the block count stays at 1.
    EXPECT_EQ(Calls("Lock"), (std::vector<std::string>{"Lock(0, 0, 0x2000) = 0x0"}));
    EXPECT_EQ(Dx9BufferGetBlockCount(context), 1u);
    // The start-over block takes new data from its beginning.
    EXPECT_EQ(Dx9BufferAlloc(context, true, 4, 10, false)->offset, 0u);
    // With 150000 released but 100000 live the block keeps its contents.
    DxBufferAlloc* big = Dx9BufferAlloc(context, true, 4, 37500, false);
    // The block now holds 40 + 150000 + 100000 = 250040 bytes, over the three-quarter mark of
    // 196608. After the release 100040 are live, above the quarter mark of 65536, so it is not
    // abandoned.
    DxBufferAlloc* mid = Dx9BufferAlloc(context, true, 4, 25000, false);
    context->geosetVbArray[7] = {big, D3DFVF_XYZ, 0};
    Dx9BufferReleaseGeosetVb(context, 7);
    Dx9BufferFrame(context);
    EXPECT_NE(mid->block, nullptr);
}

TEST_F(Dx9BufferTest, CreationTriesDefaultEvictedDefaultAndSystemMemory) {
    struct Case {
        const char* what;
        uint64_t videoMemory;
        D3dResult fault;
        std::vector<std::string> calls;
        bool made;
        uint32_t driverError;
    };
    // A limit of 100000 cannot hold a 262144-byte block, so the default pool fails, fails again
    // after eviction, and pool 2, system memory, succeeds. The request is only 60 bytes, but a
    // shared block is always created whole. An internal driver error gets no retry and is
    // remembered in driverError.
    const Case cases[] = {
        {"video memory left", 0, D3D_OK, {"CreateIndexBuffer(262144, 520, 0) = 0x0"}, true, 0},
        {"out of video memory", 100000, D3D_OK,
         {"CreateIndexBuffer(262144, 520, 0) = 0x8876017c", "EvictManagedResources() = 0x0",
          "CreateIndexBuffer(262144, 520, 0) = 0x8876017c", "CreateIndexBuffer(262144, 520, 2) = 0x0"},
         true, 0},
        {"a driver internal error stops at once", 0, D3DERR_DRIVERINTERNALERROR,
         {"CreateIndexBuffer(262144, 520, 0) = 0x88760827"}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        D3d9StandInAdapter adapter = Adapter();
        adapter.videoMemory = c.videoMemory;
        Dx9Context* context = MakeDevice(adapter);
        // Set after MakeDevice, so the fault meets the allocator's request and not the device's
        // set-up.
        if (c.fault != D3D_OK)
            D3d9StandInFault("CreateIndexBuffer", c.fault);
        DxBufferAlloc* alloc = Dx9BufferAlloc(context, false, 2, 30, false);
        std::vector<std::string> calls;
        for (std::string& line : D3d9StandInTakeLog()) {
            // rfind with position 0 is a starts-with test; it keeps creations and evictions and
            // drops the rest of the log.
            if (line.rfind("Create", 0) == 0 || line.rfind("Evict", 0) == 0)
                calls.push_back(line);
        }
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(alloc != nullptr, c.made);
        EXPECT_EQ(context->driverError, c.driverError);
        EXPECT_EQ(Dx9BufferGetBlockCount(context), c.made ? 1u : 0u);
        Destroy();
    }
}

TEST_F(Dx9BufferTest, GeosetDataIsCachedUnlessSkinnedInSoftwareOrSorted) {
    struct Case {
        const char* what;
        uint32_t lastGroup;
        uint32_t compat;
        uint32_t drawFlags;
        bool cachedVertices, cachedIndices, software;
    };
    // Vertices and indices are cached independently. Software skinning depends on the current
    // bones, so its vertices are rebuilt, while sorting depends on the current depths, so its
    // indices are.
    const Case cases[] = {
        {"66 bones fit the constants", 66, 0, 0, true, true, false},
        {"bone 67 does not", 67, 0, 0, false, true, true},
        {"software skinning by the rules", 0, COMPAT_SOFTWARE_SKINNING, 0, false, true, true},
        {"sorted by depth sum", 0, 0, DX9_SORT_SUM, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dx9Context* context = MakeDevice(Adapter(), c.compat);
        // The first two rows rest on this limit: 67 bones are groups 0 to 66, so group 67 is the
        // first that does not fit.
        ASSERT_EQ(context->maxSkinBones, 67u);
        // Three vertices of position and group, z = 1, 2, 3; two triangles.
        DdiFakeGeoset geoset{GR_FVF_POSITION | GR_FVF_GROUP, {}, 3, {2, 1, 0, 0, 1, 2}};
        for (uint32_t v = 0; v < 3; ++v) {
            const float position[3] = {0.0f, 0.0f, float(v + 1)};
            // Only the last vertex carries the case's group, so one vertex out of range must be
            // enough to move the whole geoset to software skinning.
            const uint32_t group = v == 2 ? c.lastGroup : 0;
            const auto* p = reinterpret_cast<const uint8_t*>(position);
            geoset.vertices.insert(geoset.vertices.end(), p, p + 12);
            const auto* g = reinterpret_cast<const uint8_t*>(&group);
            geoset.vertices.insert(geoset.vertices.end(), g, g + 4);
        }
        m_core.geosets[7] = geoset;
        m_core.modelTransforms.assign(256, GrMatrix{});
        // This plane makes a vertex's depth its z, so the depths are 1, 2 and 3.
        m_core.depthPlanes = {0, 0, 1, 0};
        // The core outlives the device made for each case, so the counts would otherwise add up
        // across cases.
        m_core.counters.clear();
        DdiCmdBatchDraw draw{};
        draw.geometryId = 7;
        draw.materialFlags = c.drawFlags;
        Dx9GeosetDraw first, second;
        ASSERT_TRUE(Dx9BufferBuildGeoset(context, 0, &draw, &first));
        // The same draw is built twice: equal record pointers mean the second came from the cache,
        // different ones mean the data was written again.
        ASSERT_TRUE(Dx9BufferBuildGeoset(context, 0, &draw, &second));
        EXPECT_EQ(first.vertex == second.vertex, c.cachedVertices);
        EXPECT_EQ(first.index == second.index, c.cachedIndices);
        EXPECT_EQ(first.softwareSkinned, c.software ? 1u : 0u);
        // Software skinning has already applied the groups, so they are missing from the format of
        // the output.
        EXPECT_EQ(first.fvf, Dx9FvfFromGr(c.software ? GR_FVF_POSITION : GR_FVF_POSITION | GR_FVF_GROUP));
        EXPECT_EQ(first.vertexCount, 3u);
        EXPECT_EQ(context->geosetVbArray[7].vertex != nullptr, c.cachedVertices);
        EXPECT_EQ(context->geosetIbArray[7].index != nullptr, c.cachedIndices);
        // Two builds of 3 vertices count 6 even when the second is served from the cache, so the
        // counter measures vertices drawn and not vertices written.
        EXPECT_EQ(m_core.counters[c.software ? GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM
                                             : GR_COUNTER_VERTICES_HARDWARE_TRANSFORM],
                  6u);
        // Sorted: the two triangles have equal depth sums, the smaller first index leads.
        const auto* indices = reinterpret_cast<const uint16_t*>(D3d9BufferBytes(Dx9BufferGetBuffer(second.index)) +
                                                                second.index->offset);
        const std::vector<uint16_t> expected =
            c.drawFlags ? std::vector<uint16_t>{0, 1, 2, 2, 1, 0} : std::vector<uint16_t>{2, 1, 0, 0, 1, 2};
        EXPECT_EQ(std::vector<uint16_t>(indices, indices + 6), expected);
        Destroy();
    }
}

TEST_F(Dx9BufferTest, DynasetDataIsWrittenByTheCoreIntoThisFramesBuffers) {
    Dx9Context* context = MakeDevice();
    struct Case {
        const char* what;
        std::vector<uint16_t> indices;
    };
    const Case cases[] = {{"with indices", {0, 1, 2}}, {"without", {}}};
    uint32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DdiFakeGeoset dynaset{GR_FVF_POSITION | GR_FVF_DIFFUSE, {}, 3, c.indices};
        // Three vertices of 16 bytes, 12 of position and 4 of colour. Adding the id gives the two
        // dynasets different bytes, so stale data from the first would be noticed in the second.
        for (uint32_t i = 0; i < 3 * 16; ++i)
            dynaset.vertices.push_back(static_cast<uint8_t>(i + id));
        m_core.dynasets[id] = dynaset;
        DdiCmdBatchDraw draw{};
        draw.geometryId = id++;
        Dx9DynasetDraw out;
        ASSERT_TRUE(Dx9BufferBuildDynaset(context, &draw, &out));
        EXPECT_EQ(out.fvf, Dx9FvfFromGr(dynaset.fvf));
        EXPECT_EQ(out.vertexCount, 3u);
        ASSERT_NE(out.vertex, nullptr);
        EXPECT_TRUE(out.vertex->dynamic);
        const uint8_t* bytes = D3d9BufferBytes(Dx9BufferGetBuffer(out.vertex)) + out.vertex->offset;
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 48), dynaset.vertices);
        // A dynaset without indices is still built successfully and simply has no index record.
        EXPECT_EQ(out.index != nullptr, !c.indices.empty());
        if (out.index) {
            const auto* indices = reinterpret_cast<const uint16_t*>(D3d9BufferBytes(Dx9BufferGetBuffer(out.index)) +
                                                                    out.index->offset);
            EXPECT_EQ(std::vector<uint16_t>(indices, indices + 3), c.indices);
        }
    }
    // The frame's data lives one frame; its dynamic blocks stay for the next.
    Dx9BufferFrame(context);
    // One vertex block and one index block: both dynasets' 48 vertex bytes went into the same
    // block.
    EXPECT_EQ(Dx9BufferGetBlockCount(context), 2u);
}

TEST_F(Dx9BufferTest, TrianglesSortBackToFrontWithIndexTies) {
    // Vertex depths: 0 and 1 are far, 2 is in the middle, 3 and 4 are near.
    const float depths[] = {9.0f, 8.0f, 5.0f, 1.0f, 0.0f, 5.0f};
    struct Case {
        const char* what;
        uint32_t flags;
        std::vector<uint16_t> indices, sorted;
    };
    // Each triangle gets one key, the smallest, largest or summed depth of its corners, and larger
    // keys are drawn first. Keys of 1, 0 and 5 in the first row therefore come out as 5, 1, 0.
    const Case cases[] = {
        // Smallest: {0,1,3} 1, {2,5,2} 5, {4,0,1} 0.
        {"by the nearest vertex", DX9_SORT_MIN, {0, 1, 3, 4, 0, 1, 2, 5, 2}, {2, 5, 2, 0, 1, 3, 4, 0, 1}},
        // Largest: {0,1,3} 9, {3,4,2} 5, {4,1,2} 8.
        {"by the farthest vertex", DX9_SORT_MAX, {3, 4, 2, 4, 1, 2, 0, 1, 3}, {0, 1, 3, 4, 1, 2, 3, 4, 2}},
        // Sums: {2,3,4} 6, {5,3,4} 6, {1,3,4} 9, {0,4,4} 9: ties by first, then next index.
        {"by the sum, ties by index", DX9_SORT_SUM, {5, 3, 4, 2, 3, 4, 1, 3, 4, 0, 4, 4},
         {0, 4, 4, 1, 3, 4, 2, 3, 4, 5, 3, 4}},
        {"ties on the second index", DX9_SORT_SUM, {2, 4, 3, 2, 3, 4}, {2, 3, 4, 2, 4, 3}},
        {"one triangle stays", DX9_SORT_SUM, {4, 3, 2}, {4, 3, 2}},
        {"five indices stay", DX9_SORT_MAX, {4, 3, 2, 1, 0}, {4, 3, 2, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sorted in place, so a copy leaves the case table unchanged.
        std::vector<uint16_t> indices = c.indices;
        Dx9BufferSortTriangles(indices.data(), static_cast<uint32_t>(indices.size()), depths, c.flags);
        EXPECT_EQ(indices, c.sorted);
    }
    std::vector<uint16_t> two = {0, 1, 2, 3, 4, 5};
    // 0x10000 selects none of the sort keys, which is fatal. Six indices are passed so that there
    // are two triangles to put in order.
    EXPECT_FATAL(Dx9BufferSortTriangles(two.data(), 6, depths, 0x10000), "func");
}

}  // namespace

}  // namespace Dx9BufferTest_cpp

// Shores: the chunk's import, the strips cut per chunk, the two pulsing copies, the grid of
// chunks round the camera and what is queued, on the recording renderer back end.
#include "Engine/Map/Shore/Shore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapVis.h"
#include "MapGrFixture.h"
#include "MapWriter/MapWriter.h"

namespace ShoreTest_cpp {

namespace {

constexpr float kChunk = 3072.0f;
constexpr char16_t kNames[] = u"foam.tga\0";

CShore* Import(const std::vector<uint8_t>& data, const float* rect = nullptr) {
    static const float kRect[4] = {0, 0, 4 * kChunk, 4 * kChunk};
    return ShoreImport(rect ? rect : kRect, uint32_t(data.size()), data.data(), kNames);
}

MapWriterShoreChain Chain(std::vector<std::array<float, 2>> points, uint32_t flags = 0, float frequency = 0.5f) {
    return {flags, -20.0f, 0.8f, frequency, std::move(points), 0};
}

TEST(ShoreTest, TheWaveFreezesAtHalfAndPulsesBetweenItsAlphas) {
    // Frequency 0 freezes both copies at phase 0.5; otherwise B runs half a wave behind A.
    for (double time : {0.0, 1.3, 77.0}) {
        EXPECT_EQ(ShorePhase(time, 0.0f, false), 0.5f);
        EXPECT_EQ(ShorePhase(time, 0.0f, true), 0.5f);
    }
    EXPECT_FLOAT_EQ(ShorePhase(0.5, 2.0f, false), 0.25f);
    EXPECT_FLOAT_EQ(ShorePhase(0.5, 2.0f, true), 0.75f);
    EXPECT_FLOAT_EQ(ShorePhase(4.5, 2.0f, false), 0.25f);
    struct Case {
        float phase, alpha, offsetY;
    };
    const Case cases[] = {
        {0.0f, 0.5f, -1.0f},  // sin 0 = 0
        {0.4999f, 0.9f, 0.0625f},                           // just below half: alpha near 0.9
        {0.5f, 0.9f, 0.0625f},
        {0.9999f, 0.0f, 1.0625f * std::cos(0.25f * 3.14159265f) - 1.0f},  // just below 1: alpha near 0
    };
    for (const Case& c : cases) {
        float alpha, offsetY;
        ShoreWave(c.phase, &alpha, &offsetY);
        EXPECT_NEAR(alpha, c.alpha, 2e-3f) << c.phase;
        EXPECT_NEAR(offsetY, c.offsetY, 1e-3f) << c.phase;
    }
}

// The alphas of the strip's shore vertices (every second vertex).
std::vector<uint32_t> ShoreAlphas(const TArray<ShoreVertex>& vertices) {
    std::vector<uint32_t> alphas;
    for (uint32_t i = 1; i < vertices.Count(); i += 2)
        alphas.push_back(vertices[i].colour >> 24);
    return alphas;
}

TEST(ShoreTest, AnOpenChainHasTransparentEndsAndALoopHasNone) {
    const Coord2f points[] = {{100, 100}, {600, 120}, {900, 500}, {700, 900}, {200, 800}};
    const float chunk[4] = {0, 0, kChunk, kChunk};
    const Coord2u dims = {128, 112};
    const uint32_t a = uint32_t(std::floor(0.8f * 255.0f));
    for (bool loop : {false, true}) {
        TArray<ShoreVertex> vertices(16);
        TArray<uint16_t> indices(16);
        ShoreBuildStrip(points, 5, loop, -20.0f, 0.8f, dims, chunk, &vertices, &indices);
        // Four (open) or five (loop) segments, each a quad, and the closing pair.
        const uint32_t segments = loop ? 5 : 4;
        EXPECT_EQ(vertices.Count(), 2 * (segments + 1)) << loop;
        EXPECT_EQ(indices.Count(), 6 * segments) << loop;
        const std::vector<uint32_t> expected =
            loop ? std::vector<uint32_t>(6, a) : std::vector<uint32_t>{0, a, a, a, 0};
        EXPECT_EQ(ShoreAlphas(vertices), expected) << loop;
        for (uint32_t i = 0; i < vertices.Count(); ++i) {
            // Outer vertices are transparent, half as high and one strip width (96 units
            // for a texture 112 high) out; shore vertices lie at height - 1.
            EXPECT_EQ(vertices[i].z, i % 2 ? -21.0f : -10.5f);
            EXPECT_EQ(vertices[i].v, i % 2 ? 0.0f : 1.0f);
            if (i % 2 == 0) {
                EXPECT_EQ(vertices[i].colour >> 24, 0u);
                const float dx = vertices[i].x - vertices[i + 1].x, dy = vertices[i].y - vertices[i + 1].y;
                EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 96.0f, 1e-3f);
            }
        }
        // The texture runs along the chain: 112 texels per 96 units over a width of 128.
        const float first = std::hypot(500.0f, 20.0f);
        EXPECT_NEAR(vertices[3].u, first / 96.0f * 112.0f / 128.0f, 1e-4f);
    }
}

// Whichever way a chain runs, the strip is seen from above by its front faces, as the water
// under it is.
TEST(ShoreTest, StripsFaceUpWhicheverWayTheChainRuns) {
    const Coord2f ahead[] = {{100, 100}, {600, 120}, {900, 500}, {700, 900}, {200, 800}};
    Coord2f back[5];
    std::reverse_copy(std::begin(ahead), std::end(ahead), back);
    const float chunk[4] = {0, 0, kChunk, kChunk};
    const Coord2f* const chains[] = {ahead, back};
    for (const Coord2f* points : chains)
        for (bool loop : {false, true}) {
            TArray<ShoreVertex> vertices(16);
            TArray<uint16_t> indices(16);
            ShoreBuildStrip(points, 5, loop, -20.0f, 0.8f, {128, 112}, chunk, &vertices, &indices);
            const MapFacing facing = MapTrianglesFacing(vertices.Ptr(), sizeof(ShoreVertex), indices.Ptr(), indices.Count());
            EXPECT_EQ(facing.down, 0u) << (points == ahead) << loop;
            EXPECT_EQ(facing.up, indices.Count() / 3) << (points == ahead) << loop;
        }
}

TEST(ShoreTest, AChainIsCutAtChunkBordersEachPieceClosedByItsOwnPair) {
    const Coord2f points[] = {{1000, 50}, {2000, 50}, {3000, 50}, {4000, 50}, {5000, 50}};
    const Coord2u dims = {128, 112};
    struct Case {
        float x0;
        uint32_t vertices, indices;
        float lastX;
    };
    const Case cases[] = {{0, 8, 18, 4000}, {kChunk, 4, 6, 5000}, {2 * kChunk, 0, 0, 0}};
    for (const Case& c : cases) {
        const float chunk[4] = {c.x0, 0, c.x0 + kChunk, kChunk};
        TArray<ShoreVertex> vertices(16);
        TArray<uint16_t> indices(16);
        ShoreBuildStrip(points, 5, false, 0.0f, 1.0f, dims, chunk, &vertices, &indices);
        ASSERT_EQ(vertices.Count(), c.vertices) << c.x0;
        EXPECT_EQ(indices.Count(), c.indices) << c.x0;
        if (c.vertices) {
            EXPECT_EQ(vertices[c.vertices - 1].x, c.lastX);
        }
        for (uint16_t index : indices)
            EXPECT_LT(index, vertices.Count());
    }
}

TEST(ShoreTest, ACorruptChunkFailsTheImport) {
    const std::vector<uint8_t> good = CMapWriter::ShoreData({Chain({{10, 10}, {500, 10}})});
    CShore* shore = Import(good);
    ASSERT_TRUE(shore);
    ShoreFree(shore);
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
    };
    std::vector<uint8_t> magic = good, version = good, cut = good;
    magic[0] ^= 1;
    version[4] = 2;
    cut.resize(good.size() - 5);  // the end record is missing
    MapWriterShoreChain opacity = Chain({{10, 10}, {500, 10}});
    opacity.opacity = 1.5f;
    MapWriterShoreChain texture = Chain({{10, 10}, {500, 10}});
    texture.texture = 1;
    std::vector<uint8_t> longChain = CMapWriter::ShoreData({Chain({{10, 10}, {500, 10}})});
    longChain[12 + 16] = 200;  // 200 points claimed
    const Case cases[] = {
        {"magic", magic},
        {"version", version},
        {"no end record", cut},
        {"opacity", CMapWriter::ShoreData({opacity})},
        {"texture index", CMapWriter::ShoreData({texture})},
        {"points past the end", longChain},
        {"no points", CMapWriter::ShoreData({Chain({})})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Import(c.data), nullptr) << c.what;
}

class ShoreDeviceTest : public MapGrFixture {
protected:
    void TearDown() override {
        ShoreFree(m_shore);
        MapGrFixture::TearDown();
    }
    CShore* m_shore = nullptr;
};

TEST_F(ShoreDeviceTest, TheGridFollowsTheCameraAndVisiblePiecesQueueTwoPulsingModels) {
    const float rect[4] = {0, 0, 30 * kChunk, 30 * kChunk};
    // One chain along chunk row 0 over chunks 0 and 1, one in chunk (20, 20).
    m_shore = Import(CMapWriter::ShoreData({Chain({{100, 100}, {3000, 200}, {4000, 300}, {5000, 300}}, 0, 0.0f),
                                            Chain({{20 * kChunk + 10, 20 * kChunk + 10},
                                                   {20 * kChunk + 900, 20 * kChunk + 10}})}),
                     rect);
    ASSERT_TRUE(m_shore);
    int32_t active[4];
    struct Step {
        Coord2f eye;
        int32_t active[4];
    };
    const Step steps[] = {
        {{100, 100}, {0, 0, 5, 5}},                              // the corner: 5 x 5
        {{15 * kChunk, 15 * kChunk}, {10, 10, 20, 20}},          // the middle: 10 x 10
        {{29 * kChunk + 5, 2 * kChunk}, {24, 0, 30, 7}},         // an edge
        {{4 * kChunk, 2 * kChunk}, {0, 0, 9, 7}},
    };
    for (const Step& s : steps) {
        ShoreUpdate(m_shore, 0.1f, 0.0f, {s.eye.x, s.eye.y, -100});
        ShoreGetActiveRect(m_shore, active);
        EXPECT_EQ(std::vector<int32_t>(active, active + 4), std::vector<int32_t>(s.active, s.active + 4));
    }
    ASSERT_TRUE(m_log.Take(LOG_TYPE_ERROR).size() >= 1);  // the foam texture is not there: 128 x 128
    // Everything visible: chunks 0 and 1 of row 0 each queue models A and B.
    MapVisSetAllVisible();
    MapModelList models(8);
    ShoreRender(m_shore, &models);
    ASSERT_EQ(models.Count(), 4u);
    // Water above z 0 still lays the foam at z 0; water below lowers it.
    for (float water : {30.0f, -40.0f}) {
        ShoreUpdate(m_shore, 0.1f, water, {4 * kChunk, 2 * kChunk, -100});
        GrTransPush(GR_TRANSFORM_WORLD);
        GrModelLoadWorldTransform(models[0], 0);
        EXPECT_EQ(GrTransGetMatrix(GR_TRANSFORM_WORLD)->m[2][3], std::min(water, 0.0f)) << water;
        GrTransPop(GR_TRANSFORM_WORLD, 1);
    }
    // Frequency 0: both copies frozen at phase 0.5, alpha 0.9 of the white foam.
    const uint32_t frozen = uint32_t(0.9f * 255.0f) << 24 | 0xFFFFFF;
    for (uint32_t i = 0; i < 2; ++i)
        EXPECT_EQ(IGrModelGetSubmodel(IGrModelFromHandle(models[i]), 0)->colour, frozen) << i;
    // The lit colour: sun and secondary light by the sun's z, never below 0.
    struct Light {
        float z;
        uint32_t rgb;
    };
    const Light lights[] = {{1.0f, 255u << 16 | 153u << 8 | 89u}, {-1.0f, 0u}, {0.0f, 25u << 16 | 25u << 8 | 25u}};
    for (const Light& l : lights) {
        ShoreSetLighting(m_shore, {0, 0, l.z}, {{0.1f, 0.1f, 0.1f}, 1.0f, {1.0f, 0.5f, 0.25f}, 1.0f});
        ShoreUpdate(m_shore, 0.1f, 0.0f, {4 * kChunk, 2 * kChunk, -100});
        EXPECT_EQ(IGrModelGetSubmodel(IGrModelFromHandle(models[1]), 0)->colour, (frozen & 0xFF000000u) | l.rgb)
            << l.z;
    }
    // A chunk clear at level 4 queues nothing.
    const uint32_t* end;
    auto* bits = const_cast<uint32_t*>(MapGetVisBits(MAP_VIS_TYPE_NORMAL, MAP_VIS_MIP_LEVELS - 1, &end));
    std::fill(bits, const_cast<uint32_t*>(end), 0u);
    models.SetCount(models.Alloc(), 0);
    ShoreRender(m_shore, &models);
    EXPECT_EQ(models.Count(), 0u);
}

}  // namespace

}  // namespace ShoreTest_cpp

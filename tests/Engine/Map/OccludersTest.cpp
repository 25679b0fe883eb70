// The occluder chunk and the sphere tree's query, over writer-made chunks.
#include "Engine/Map/Occluders/Occluders.h"

#include <gtest/gtest.h>

#include <vector>

#include "MapWriter/MapWriter.h"
#include "Support/LogCapture.h"

namespace OccludersTest_cpp {

namespace {

using Bytes = std::vector<uint8_t>;

// A square occluder of side 2 centred on (x, y, z).
MapWriterOccluder Square(uint32_t id, float x, float y, float z) {
    return {id, {{x - 1, y - 1, z}, {x + 1, y - 1, z}, {x + 1, y + 1, z}, {x - 1, y + 1, z}}};
}

COccluderSet* Import(const Bytes& chunk) {
    return OccludersImport(uint32_t(chunk.size()), chunk.data());
}

// The ids (first corner x - 1 of Square) of the occluders found from q, in order.
std::vector<float> Found(COccluderSet* set, float x, float y = 0.0f, float z = 0.0f) {
    const float q[3] = {x, y, z};
    TArray<OccluderQuad> points;
    uint32_t count = 99;
    OccludersQuery(set, q, &points, &count);
    EXPECT_EQ(count, points.Count());
    std::vector<float> xs;
    for (const OccluderQuad& quad : points)
        xs.push_back(quad.points[0][0] + 1);
    return xs;
}

TEST(Occluders, AnEmptyChunkImportsAndFindsNothing) {
    COccluderSet* set = Import(CMapWriter::OccludersData({}));
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(Found(set, 0.0f).empty());
    OccludersFree(set);
}

TEST(Occluders, TheQueryReachesExactly20000UnitsFromTheCentre) {
    COccluderSet* set = Import(CMapWriter::OccludersData({Square(1, 20000.0f, 0, 0), Square(2, -20001.0f, 0, 0)}));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(Found(set, 0.0f), std::vector<float>{20000.0f});
    OccludersFree(set);
}

// A, B, C with C nearer A: C goes under slot 0, so it is found right after A, and the
// root's reach 0 (|AC| = 1000) lets a query whose sphere misses A itself still find C.
TEST(Occluders, ANewOccluderGoesBelowTheNearerSlotAndWidensItsReach) {
    COccluderSet* set =
        Import(CMapWriter::OccludersData({Square(1, 0, 0, 0), Square(2, 5000, 0, 0), Square(3, 1000, 0, 0)}));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(Found(set, 0.0f), (std::vector<float>{0, 1000, 5000}));
    // From -19500: A at 19500 found; C at 20500 not; B out of range.
    EXPECT_EQ(Found(set, -19500.0f), (std::vector<float>{0}));
    // From 20500 (0 to -x): A at 20500 is beyond, but 20500 <= 20000 + reach 1000, so C (19500) is found.
    EXPECT_EQ(Found(set, 20500.0f), (std::vector<float>{1000, 5000}));
    // A tie between both slots goes below slot 1: D at 2500 is equally far from A and B.
    OccludersAdd(set, {{{2499, -1, 0}, {2501, -1, 0}, {2501, 1, 0}, {2499, 1, 0}}}, 4);
    EXPECT_EQ(Found(set, 0.0f), (std::vector<float>{0, 1000, 5000, 2500}));
    OccludersFree(set);
}

TEST(Occluders, AddingAfterAQueryRebuildsTheTreeFromTheWholeArray) {
    COccluderSet* set = Import(CMapWriter::OccludersData({Square(1, 0, 0, 0), Square(2, 100, 0, 0)}));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(Found(set, 0.0f), (std::vector<float>{0, 100}));
    EXPECT_EQ(OccludersAdd(set, {{{9, -1, 0}, {11, -1, 0}, {11, 1, 0}, {9, 1, 0}}}, 3), 2u);
    EXPECT_EQ(Found(set, 0.0f), (std::vector<float>{0, 10, 100}));
    OccludersFree(set);
}

TEST(Occluders, MalformedChunksAreRefused) {
    const Bytes good = CMapWriter::OccludersData({Square(1, 0, 0, 0), Square(2, 10, 0, 0)});
    struct Case {
        const char* what;
        Bytes chunk;
    };
    Bytes magic = good, version = good, noEnd = good, cut = good, oneByteShort = good, noCount = good;
    magic[0] ^= 1;
    version[4] = 2;
    noEnd.back() = 0xFE;
    cut.resize(7);
    // The second entry's points end one byte past the chunk (end record dropped too).
    oneByteShort.resize(good.size() - 2);
    noCount.resize(9);
    const Case cases[] = {{"magic", magic}, {"version", version},           {"end record", noEnd},
                          {"header", cut},  {"entry", oneByteShort},         {"count", noCount}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> exact(c.chunk);  // exact size: a read past it is caught
        EXPECT_EQ(Import(exact), nullptr);
    }
}

TEST(Occluders, EntriesWithoutFourPointsAreSkippedWithOneLine) {
    CLogCapture log;
    MapWriterOccluder triangle = {7, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
    MapWriterOccluder empty = {8, {}};
    COccluderSet* set = Import(CMapWriter::OccludersData({triangle, Square(1, 50, 0, 0), empty}));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(Found(set, 0.0f), (std::vector<float>{50}));
    EXPECT_EQ(log.Take(LOG_TYPE_PERF), (std::vector<std::string>{"Skipped 2 occluders without four points"}));
    OccludersFree(set);
}

}  // namespace

}  // namespace OccludersTest_cpp

/*
 * Builds collision chunks byte by byte and checks what the importer makes of them: polygons that
 * share one vertex array, the refusal of truncated or inconsistent data, and the path vertices and
 * edges taken from the outlines. Each test gets its input from the same little-endian helper,
 * imports it and destroys any object that comes back. Damaged inputs are made by cutting or
 * altering a good chunk, so that a single thing is wrong with each.
 */
#include "Engine/Map/Collision/CollApi.h"

#include <gtest/gtest.h>

#include <vector>

namespace CollApiTest_cpp {

namespace {

// Coordinates go into the chunk as 32-bit integers and come back from the import as floats.
struct Vertex {
    int32_t x, y;
    uint8_t flags;
};

// A chunk declaring `total` vertices with the given polygons.
std::vector<uint8_t> Chunk(uint16_t total, const std::vector<std::vector<Vertex>>& polygons) {
    // The header takes 9 bytes: signature 4, version 1, polygon count 2, vertex total 2. Each
    // polygon then adds a count byte and 9 bytes per vertex, so one triangle makes a chunk of 9 +
    // 1 + 27 = 37 bytes.
    std::vector<uint8_t> out;
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(COLL_SIGNATURE >> (8 * i)));
    out.push_back(COLL_VERSION);
    out.push_back(uint8_t(polygons.size()));
    out.push_back(uint8_t(polygons.size() >> 8));
    out.push_back(uint8_t(total));
    out.push_back(uint8_t(total >> 8));
    for (const std::vector<Vertex>& polygon : polygons) {
        // The count is a single byte, so a polygon passed in here must stay below 256 vertices.
        out.push_back(uint8_t(polygon.size()));
        for (const Vertex& v : polygon) {
            for (int32_t word : {v.x, v.y})
                for (int i = 0; i < 4; ++i)
                    out.push_back(uint8_t(uint32_t(word) >> (8 * i)));
            out.push_back(v.flags);
        }
    }
    return out;
}

TEST(Collision, ParsesPolygonsIntoOneVertexArray) {
    std::vector<uint8_t> chunk = Chunk(5, {{{1, 2, 1}, {-3, 4, 2}}, {{5, 6, 0}, {7, -8, 3}, {9, 10, 0}}});
    MapCollision* c = CollImport(uint32_t(chunk.size()), chunk.data(), 1);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->polygons.Count(), 2u);
    ASSERT_EQ(c->vertices.Count(), 5u);
    EXPECT_EQ(c->polygons[0]->vertexCount, 2u);
    EXPECT_EQ(c->polygons[1]->index, 1u);
    // Polygons point into the shared array; the first one has two vertices, so the second starts
    // at element 2.
    EXPECT_EQ(c->polygons[1]->vertices, c->vertices.Ptr() + 2);
    EXPECT_EQ(c->vertices[1].x, -3.0f);
    EXPECT_EQ(c->vertices[3].y, -8.0f);
    EXPECT_EQ(c->vertices[3].flags, 3u);
    CollDestroy(c);

    // The client's load never reads the chunk; an empty chunk list is an empty object.
    c = CollImport(uint32_t(chunk.size()), chunk.data(), 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->polygons.Count(), 0u);
    CollDestroy(c);
    std::vector<uint8_t> none = Chunk(0, {});
    c = CollImport(uint32_t(none.size()), none.data(), 1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->vertices.Count(), 0u);
    CollDestroy(c);
}

TEST(Collision, OverrunsFailTheWholeImport) {
    std::vector<uint8_t> good = Chunk(3, {{{1, 2, 0}, {3, 4, 0}, {5, 6, 0}}});
    std::vector<uint8_t> badSignature = good;
    badSignature[0] ^= 1;
    const std::vector<uint8_t> cases[] = {
        Chunk(2, {{{1, 2, 0}, {3, 4, 0}, {5, 6, 0}}}),             // more vertices than declared
        Chunk(4, {{{1, 2, 0}, {3, 4, 0}}, {{5, 6, 0}, {7, 8, 0}, {9, 9, 0}}}),
        std::vector<uint8_t>(good.begin(), good.end() - 1),          // vertex bytes run out
        std::vector<uint8_t>(good.begin(), good.begin() + 9),        // count byte missing
        std::vector<uint8_t>(good.begin(), good.begin() + 8),        // short header
        badSignature,
    };
    // The second case declares 4 vertices but holds 2 + 3, so its first polygon still fits and the
    // failure comes with the second. The 9-byte case has a whole header that promises a polygon
    // and then ends.
    for (const std::vector<uint8_t>& c : cases)
        EXPECT_EQ(CollImport(uint32_t(c.size()), c.data(), 1), nullptr);
}

TEST(Collision, PathEdgesRunFromEachBlockingVertexToTheNext) {
    // Flags: 1 (solid), 0, 2 (another kind) in one outline; the next outline's first
    // vertex closes the edge the last one started; an empty outline adds nothing.
    std::vector<uint8_t> chunk = Chunk(5, {{{0, 0, 1}, {10, 0, 0}, {10, 10, 2}}, {}, {{-5, -5, 0}, {-6, -6, 0}}});
    MapCollision* collision = CollImport(uint32_t(chunk.size()), chunk.data(), 1);
    ASSERT_NE(collision, nullptr);
    TArray<PathVertex> vertices;
    TArray<Coord2f> edges;
    CollGetPathEdges(collision, &vertices, &edges);
    struct Expected {
        float x, y;
        uint32_t flags, id;
    };
    // Ids count the blocking vertices upwards from 0x8000, while the others keep id 0.
    // PATH_VERTEX_LAST marks the end of each outline that has vertices.
    const Expected expected[] = {
        {0, 0, 0xC, 0x8000}, {10, 0, 0, 0}, {10, 10, 0x14 | PATH_VERTEX_LAST, 0x8001}, {-5, -5, 0, 0},
        {-6, -6, PATH_VERTEX_LAST, 0},
    };
    ASSERT_EQ(vertices.Count(), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(vertices[i].x, expected[i].x) << i;
        EXPECT_EQ(vertices[i].y, expected[i].y) << i;
        EXPECT_EQ(vertices[i].z, 0.0f) << i;
        EXPECT_EQ(vertices[i].flags, expected[i].flags) << i;
        EXPECT_EQ(vertices[i].id, expected[i].id) << i;
    }
    // Points come in pairs, one pair per edge. Vertex 2 blocks and ends its outline, so its edge
    // runs on to (-5, -5), the next element of the flat array.
    std::vector<std::pair<float, float>> points;
    for (const Coord2f& point : edges)
        points.push_back({point.x, point.y});
    EXPECT_EQ(points, (std::vector<std::pair<float, float>>{{0, 0}, {10, 0}, {10, 10}, {-5, -5}}));
    CollDestroy(collision);
}

}  // namespace

}  // namespace CollApiTest_cpp

/*
 * Builds stored cloth records in memory, expands them with ModelClothExpand and checks the result
 * array by array. Expand serialises a record, calls the expander and hands the output to Read,
 * which walks it with one moving pointer, so the header's counts decide where each array begins.
 * Because expansion may reorder vertices, Original finds the stored vertex behind an expanded one
 * by comparing values. The validation and refusal tests leave that path and look at return values,
 * untouched output and captured log lines.
 */
#include "Engine/Model/ModelCloth.h"

#include "ClothFixture.h"

#include "Support/Fatal.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace ModelClothTest_cpp {

namespace {

using namespace ClothFixture;

// The expanded record, array by array.
struct ModelClothExpanded {
    // The members stand in the order in which the arrays follow each other in the record, and Read
    // fills them in that order.
    ModelClothHeader h;
    std::vector<uint32_t> groups, transforms, groupIndices;
    std::vector<Vertex> vertices;
    std::vector<uint16_t> full;
    std::vector<uint8_t> shapes;
    std::vector<float> softLock;
    std::vector<uint16_t> pairs;
    std::vector<float> lengths;
    std::vector<uint16_t> reducedPairs;
    std::vector<float> reducedLengths;
    std::vector<uint16_t> reduced;
    std::vector<float> transitionWeights;
    std::vector<uint16_t> transitionVertices;
    size_t bytes = 0;

    Vertex At(uint16_t i) const { return vertices[i]; }
};

// The number of group indices is passed in, because it depends on the stored record's flags: one
// per vertex or one per locked vertex.
ModelClothExpanded Read(const uint8_t* p, uint32_t groupIndexCount) {
    ModelClothExpanded e;
    const uint8_t* at = p;
    std::memcpy(&e.h, at, sizeof(e.h));
    at += sizeof(e.h);
    // Copies n elements and moves on. memcpy is needed because the arrays follow a 46-byte header
    // without padding and may be unaligned for their type.
    auto take = [&](auto* v, size_t n) {
        v->resize(n);
        // An empty vector's data() may be null, which memcpy must not be given even for zero
        // bytes.
        if (n)
            std::memcpy(v->data(), at, n * sizeof((*v)[0]));
        at += n * sizeof((*v)[0]);
    };
    take(&e.groups, e.h.groupCount);
    take(&e.transforms, e.h.transCount);
    take(&e.groupIndices, groupIndexCount);
    take(&e.vertices, e.h.vertexCount);
    take(&e.full, e.h.indexCount);
    take(&e.shapes, MODEL_CLOTH_SHAPE_BYTES * e.h.shapeCount);
    take(&e.softLock, e.h.softLockCount);
    take(&e.pairs, 2 * e.h.constraintCount);
    take(&e.lengths, e.h.constraintCount);
    take(&e.reducedPairs, 2 * e.h.reducedConstraintCount);
    take(&e.reducedLengths, e.h.reducedConstraintCount);
    take(&e.reduced, e.h.reducedIndexCount);
    // Each vertex outside the reduced mesh has one transition of three weights and three vertices.
    // With 16 vertices of which 9 are reduced, 7 transitions give 21 entries in each array. The
    // flag is tested first because a dropped reduced mesh can still have a non-zero
    // reducedVertexCount.
    size_t transitions = (e.h.flags & MODEL_CLOTH_NO_REDUCED) ? 0 : e.h.vertexCount - e.h.reducedVertexCount;
    take(&e.transitionWeights, 3 * transitions);
    take(&e.transitionVertices, 3 * transitions);
    e.bytes = static_cast<size_t>(at - p);
    return e;
}

// Expands one stored record that must be accepted.
ModelClothExpanded Expand(const Stored& s) {
    std::vector<uint8_t> bytes = s.Bytes();
    TArray<uint8_t> out;
    EXPECT_TRUE(ModelClothExpand(1, bytes.data(), static_cast<uint32_t>(bytes.size()), &out));
    // After a refusal there is nothing to read. The failure above is already reported, and an
    // empty record goes back to the caller.
    if (!out.Count())
        return {};
    uint32_t groupIndexCount = (s.flags & MODEL_CLOTH_ALL_GROUPS) ? static_cast<uint32_t>(s.vertices.size()) : s.lockCount;
    ModelClothExpanded e = Read(out.Ptr(), groupIndexCount);
    // The walk must end exactly at the end of the output. A wrong count or an extra array shows up
    // here.
    EXPECT_EQ(e.bytes, out.Count());
    return e;
}

// The stored vertex at the same place as an expanded one.
int Original(const Stored& s, const Vertex& v) {
    // An exact comparison of all five floats. The first match wins, so it suits records whose
    // vertices all differ.
    for (size_t i = 0; i < s.vertices.size(); ++i) {
        if (s.vertices[i] == v)
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

TEST(ModelCloth, AllLockedHasNothingToSimulate) {
    Stored s;
    s.vertices = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}};
    s.indices = {0, 1, 2};
    s.lockCount = 3;
    s.shapeCount = 1;
    ModelClothExpanded e = Expand(s);
    // Unary plus turns a header field into a temporary value, since the macros take references and
    // these cannot bind to fields of the packed header.
    EXPECT_EQ(+e.h.flags, MODEL_CLOTH_NO_REDUCED);
    EXPECT_EQ(+e.h.reducedVertexCount, 0);
    EXPECT_EQ(+e.h.reducedIndexCount, 0u);
    EXPECT_EQ(+e.h.constraintCount, 0);  // every pair has two locked ends
    EXPECT_EQ(+e.h.reducedConstraintCount, 0);
    EXPECT_EQ(+e.h.softLockCount, 0);
    // Header 46, one group 4, one transform 4, three group indices 12, three vertices of five
    // floats 60, three 16-bit indices 6 and one shape 36: 168 bytes.
    EXPECT_EQ(e.bytes, 46u + 4 + 4 + 12 + 3 * 20 + 6 + 36);
    EXPECT_EQ(+e.h.material, 3u);
    EXPECT_EQ(+e.h.weight, 2.5f);
    EXPECT_EQ(+e.h.rigidness, 5);
    EXPECT_EQ(e.transforms, std::vector<uint32_t>{7});
    EXPECT_EQ(e.shapes[35], 35);
    EXPECT_EQ(e.full, s.indices);
}

TEST(ModelCloth, ReducedMeshComesFirstWithTransitionsForTheRest) {
    Stored s = Hanging(4, 4);
    s.flags = MODEL_CLOTH_ALL_GROUPS | MODEL_CLOTH_RENDER;
    // The stored weight is a byte and the expanded one is that byte divided by 255, so 255 becomes
    // 1.0 and 51 becomes 0.2.
    s.softLocks = {{6, 255}, {12, 51}};
    ModelClothExpanded e = Expand(s);
    ASSERT_FALSE(e.h.flags & MODEL_CLOTH_NO_REDUCED);
    EXPECT_EQ(+e.h.flags, MODEL_CLOTH_ALL_GROUPS | MODEL_CLOTH_RENDER);
    const uint32_t m = e.h.reducedVertexCount;
    EXPECT_GT(+e.h.reducedIndexCount, 0u);
    EXPECT_LT(+e.h.reducedIndexCount, s.indices.size());
    EXPECT_LT(m, s.vertices.size());
    EXPECT_GT(+e.h.reducedConstraintCount, 0);
    for (uint16_t i : e.reduced)
        EXPECT_LT(i, m);
    EXPECT_EQ(e.transitionVertices.size(), 3 * (s.vertices.size() - m));
    for (uint16_t i : e.transitionVertices)
        EXPECT_LT(i, m);
    for (size_t t = 0; t < e.transitionWeights.size(); t += 3)
        EXPECT_NEAR(e.transitionWeights[t] + e.transitionWeights[t + 1] + e.transitionWeights[t + 2], 1.0f, 1e-5f);

    // Locked vertices keep their places; the full mesh names the same triangles as stored;
    // group indices and soft-lock weights follow their vertices.
    for (uint16_t i = 0; i < s.lockCount; ++i)
        EXPECT_EQ(e.At(i), s.vertices[i]);
    for (size_t i = 0; i < e.full.size(); ++i)
        EXPECT_EQ(Original(s, e.At(e.full[i])), s.indices[i]) << i;
    for (uint16_t i = 0; i < e.vertices.size(); ++i) {
        int original = Original(s, e.At(i));
        ASSERT_GE(original, 0);
        EXPECT_EQ(e.groupIndices[i], 100u + original);
        // Locked vertices have no soft-lock entry, so the array starts at the first unlocked
        // vertex.
        if (i >= s.lockCount) {
            float expected = original == 6 ? 1.0f : original == 12 ? 0.2f : 0.0f;
            EXPECT_EQ(e.softLock[i - s.lockCount], expected) << "vertex " << original;
        }
    }
    // Rest lengths are the distances of the pairs, none between two locked vertices.
    for (size_t c = 0; c < e.lengths.size(); ++c) {
        EXPECT_TRUE(e.pairs[2 * c] >= s.lockCount || e.pairs[2 * c + 1] >= s.lockCount);
        Vertex a = e.At(e.pairs[2 * c]), b = e.At(e.pairs[2 * c + 1]);
        float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
        EXPECT_FLOAT_EQ(e.lengths[c], std::sqrt(dx * dx + dy * dy + dz * dz));
    }
}

TEST(ModelCloth, WithoutAllGroupsOnlyLockedVerticesCarryGroups) {
    Stored s = Hanging(3, 3);
    ModelClothExpanded e = Expand(s);
    ASSERT_FALSE(e.h.flags & MODEL_CLOTH_NO_REDUCED);
    EXPECT_EQ(e.groupIndices, (std::vector<uint32_t>{100, 101, 102, 103}));
    // The grid has 16 vertices and 4 are locked. The other 12 each get a weight, zero when the
    // record stores no soft lock.
    EXPECT_EQ(e.softLock, std::vector<float>(12, 0.0f));
}

TEST(ModelCloth, BendingAddsOneConstraintAcrossASharedEdge) {
    for (uint8_t bending : {0, 1}) {
        Stored s;
        s.flags = MODEL_CLOTH_NO_REDUCED;
        s.bending = bending;
        s.vertices = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}, {1, 1, 0.5f, 1, 1}};
        s.indices = {0, 1, 2, 2, 1, 3};
        s.lockCount = 1;
        ModelClothExpanded e = Expand(s);
        // Two triangles that share edge 1-2 have 3 + 3 - 1 = 5 edges. Bending adds a sixth pair
        // between the corners facing that edge, 0 and 3, whose distance is the root of 1 + 1 +
        // 0.25, or 1.5.
        ASSERT_EQ(+e.h.constraintCount, 5 + bending);
        if (bending) {
            // Added right after the first triangle's edges, where the bend is first seen.
            EXPECT_EQ(e.pairs[6], 0);
            EXPECT_EQ(e.pairs[7], 3);
            EXPECT_FLOAT_EQ(e.lengths[3], 1.5f);
        }
    }
}

TEST(ModelCloth, AnIslandIsLoggedOnceAndTheReducedMeshDropped) {
    Stored s = Hanging(4, 4);
    Stored island = Hanging(3, 3, 20.0f);
    // Taken before the insertion, since the island's indices must be shifted by the number of
    // vertices already present.
    uint16_t base = static_cast<uint16_t>(s.vertices.size());
    s.vertices.insert(s.vertices.end(), island.vertices.begin(), island.vertices.end());
    for (uint16_t i : island.indices)
        s.indices.push_back(static_cast<uint16_t>(base + i));
    CLogCapture log;
    ModelClothExpanded e = Expand(s);
    std::vector<std::string> lines = log.Take(LOG_TYPE_ERROR);
    // The whole island hangs loose, yet it gives a single line. The two numbers in it are expanded
    // indices, and x of at least 20 proves that they belong to the island.
    ASSERT_EQ(lines.size(), 1u);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match,
                                 std::regex(R"(Cloth edge \((\d+), (\d+)\) is not connected to a locked vertex\.)")));
    EXPECT_GE(e.At(static_cast<uint16_t>(std::stoi(match[1]))).at(0), 20.0f);
    EXPECT_GE(e.At(static_cast<uint16_t>(std::stoi(match[2]))).at(0), 20.0f);
    EXPECT_TRUE(e.h.flags & MODEL_CLOTH_NO_REDUCED);
    EXPECT_GT(+e.h.reducedVertexCount, 0);  // kept for readers that ignore it
    EXPECT_EQ(+e.h.reducedIndexCount, 0u);
    EXPECT_EQ(+e.h.reducedConstraintCount, 0);
    EXPECT_TRUE(e.transitionWeights.empty());
}

TEST(ModelCloth, AReducedMeshThatLosesALockedVertexIsDroppedSilently) {
    // A fifth locked vertex holds only a sliver whose two other corners lie 0.002 apart: the
    // cheapest collapse closes the sliver and leaves the locked vertex unused.
    Stored grid = Hanging(3, 3);
    Stored s = grid;
    // Inserted at position 4 because locked vertices must fill the front of the list. The loop
    // below then moves every index from 4 upwards by one.
    s.vertices.insert(s.vertices.begin() + 4, Vertex{1.5f, -3.0f, 0, 0.5f, 0});
    s.vertices.push_back({1.5f, -1.0f, 0, 0.5f, 0.1f});
    s.vertices.push_back({1.502f, -1.0f, 0, 0.5f, 0.1f});
    for (uint16_t& i : s.indices)
        i = static_cast<uint16_t>(i >= 4 ? i + 1 : i);
    // The first of the two sliver corners just added: 16 + 3 vertices make 19, so a is 17 and the
    // triangle is 4, 17, 18.
    const uint16_t a = static_cast<uint16_t>(s.vertices.size() - 2);
    s.indices.insert(s.indices.end(), {4, a, static_cast<uint16_t>(a + 1)});
    s.lockCount = 5;
    CLogCapture log;
    ModelClothExpanded e = Expand(s);
    EXPECT_TRUE(log.TakeAll().empty());
    EXPECT_EQ(+e.h.flags, MODEL_CLOTH_NO_REDUCED);
    EXPECT_EQ(+e.h.reducedIndexCount, 0u);
    EXPECT_GT(+e.h.constraintCount, 0);
    EXPECT_EQ(e.full.size(), s.indices.size());
}

TEST(ModelCloth, ValidationNeedsEveryLockedVertexAndEveryEdgeHungFromOne) {
    CLogCapture log;
    // In the first case vertex 3 has no locked neighbour but hangs on through edge 1-2. An unused
    // locked vertex fails without a log line, while an island names the first loose edge found.
    struct Case {
        const char* name;
        std::vector<uint16_t> triangles;
        uint32_t vertexCount, lockCount;
        bool valid;
        const char* line;
    } cases[] = {
        {"hung", {0, 1, 2, 2, 1, 3}, 4, 1, true, nullptr},
        {"locked vertex 1 unused", {0, 2, 3}, 4, 2, false, nullptr},
        {"island", {0, 1, 2, 3, 4, 5}, 6, 1, false, "Cloth edge (3, 4) is not connected to a locked vertex."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModelClothValidate(c.vertexCount, static_cast<uint32_t>(c.triangles.size()), c.triangles.data(),
                                     c.lockCount),
                  c.valid)
            << c.name;
        std::vector<std::string> expected;
        if (c.line)
            expected.push_back(c.line);
        EXPECT_EQ(log.Take(LOG_TYPE_ERROR), expected) << c.name;
    }
    const uint16_t tri[] = {0, 1, 2};
    // Here a lockCount of zero is a caller's error and fatal, while ModelClothExpand refuses a
    // stored record with nothing locked.
    EXPECT_FATAL(ModelClothValidate(3, 3, tri, 0), "lockCount");
}

TEST(ModelCloth, RecordsThatBreakTheirInvariantsAreRefused) {
    struct Case {
        const char* name;
        std::function<void(Stored*)> change;
        int cut = 0;  // bytes taken off the end
    } cases[] = {
        {"index out of range", [](Stored* s) { s->indices[4] = 99; }},
        {"more locked than vertices", [](Stored* s) { s->lockCount = 99; }},
        {"soft lock on a locked vertex", [](Stored* s) { s->softLocks = {{1, 10}}; }},
        {"soft lock out of range", [](Stored* s) { s->softLocks = {{40, 10}}; }},
        {"unused unlocked vertex", [](Stored* s) { s->vertices.push_back({9, 9, 9, 0, 0}); }},
        {"zero rest length", [](Stored* s) { s->vertices[6] = s->vertices[5]; }},
        {"groups do not add up", [](Stored* s) { s->groups = {2}; }},
        {"index count not a multiple of 3", [](Stored* s) { s->indices.pop_back(); }},
        {"no triangles", [](Stored* s) { s->indices.clear(); }},
        {"nothing locked", [](Stored* s) { s->lockCount = 0; }},
        {"nine texture sets", [](Stored* s) { s->texCoordSets = 9; }},
        {"truncated", [](Stored*) {}, 1},
        {"header only", [](Stored*) {}, -31},
    };
    CLogCapture log;
    for (const Case& c : cases) {
        Stored s = Hanging(3, 3);
        c.change(&s);
        std::vector<uint8_t> bytes = s.Bytes();
        // A negative cut sets the size itself instead of shortening the record: -31 gives 31 - 1 =
        // 30 bytes.
        size_t size = c.cut >= 0 ? bytes.size() - c.cut : static_cast<size_t>(-c.cut) - 1;
        // A good record first: the refusal of the second leaves the output as it was.
        std::vector<uint8_t> two = Hanging(2, 2).Bytes();
        two.insert(two.end(), bytes.begin(), bytes.begin() + size);
        TArray<uint8_t> out;
        // One marker byte stands in the output beforehand. The first record expands, the second is
        // refused, and the count must be back at 1.
        out.Append(0xAB);
        EXPECT_FALSE(ModelClothExpand(2, two.data(), static_cast<uint32_t>(two.size()), &out)) << c.name;
        EXPECT_EQ(out.Count(), 1u) << c.name;
        std::vector<std::string> lines = log.Take(LOG_TYPE_ERROR);
        ASSERT_EQ(lines.size(), 1u) << c.name;
        // rfind at position 0 tests for a prefix. Records are counted from 0, so the refused
        // second one is called Cloth 1.
        EXPECT_EQ(lines[0].rfind("Cloth 1: ", 0), 0u) << c.name << ": " << lines[0];
    }
}

}  // namespace ModelClothTest_cpp

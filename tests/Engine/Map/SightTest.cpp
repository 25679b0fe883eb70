// Sight data: the k-d tree walk, clipping against convex solids with and without a radius,
// placement states and query masks, and the import's refusal of data a query could not
// follow safely.
#include "Engine/Map/Sight/StApi.h"

#include <gtest/gtest.h>

#include <cstring>

#include "MapWriter/SightWriter.h"
#include "Support/LogCapture.h"

namespace SightTest_cpp {

namespace {

constexpr uint32_t kWords[4] = {1, 2, 3, 4};
constexpr float kSightRect[4] = {-3072, -3072, 3072, 3072};

// Without an explicit id the placement gets 0xFFFFFFFF; only the placements given 5 and 6 have
// their state switched by the cases below.
SightWriterPlacement At(uint32_t model, float x, float y, uint32_t id = 0xFFFFFFFF) {
    SightWriterPlacement p;
    p.model = model;
    p.toModel = SightWriterPlace({x, y, 0.0f}, 1.0f);
    p.id = id;
    return p;
}

// Boxes of side 20 (z from -20 to 0) in a root split on x = 0 with two children split on
// y = 0; the last placement straddles the root's split and is listed in all three nodes.
SightWriterLayout Layout() {
    SightWriterLayout layout;
    // One model per flag value, in this order, so a placement's model index picks its behaviour.
    // The low two bits name the state in which the solid blocks, 0 for the initial one; 4 and 8
    // are the categories a query's mask selects. The cases expect mask 0 to hit category 8 but not
    // category 4.
    for (uint32_t flags : {0xCu, 0xC | 1u, 0xC | 2u, 4u, 8u})
        layout.models.push_back({{SightWriterBox({-10, -10, -20}, {10, 10, 0}, flags)}});
    layout.placements = {At(0, -100, 50),      At(1, 100, 50, 5),  At(2, 100, -50, 6), At(3, -100, -50),
                         At(4, -100, -150),    At(0, -200, 50),    At(0, 0, -300)};
    layout.nodes.resize(3);
    // A node gives its two children by index, the split and its placement indices, with -1 for no
    // child. Node 1 lists what lies at negative x, node 2 what lies at positive x.
    layout.nodes[0] = {1, 2, 0.0f, {6}};
    layout.nodes[1] = {-1, -1, 0.0f, {0, 3, 4, 5, 6}};
    layout.nodes[2] = {-1, -1, 0.0f, {1, 2, 6}};
    return layout;
}

CSight* SightImport(const std::vector<uint8_t>& bytes) {
    return StImport(kWords, kSightRect, uint32_t(bytes.size()), bytes.data());
}

TEST(Sight, QueriesFollowTheTreeSolidsStatesAndMasks) {
    CSight* empty = StCreate(kWords, kSightRect);
    float fraction = 7.0f;
    // With no data the query returns 0 and leaves the fraction alone, unlike a miss in an imported
    // sight, which writes 1.
    EXPECT_EQ(StQuery(empty, {0, 0, 0}, {100, 0, 0}, 0, &fraction, 0.0f), 0u);
    EXPECT_EQ(fraction, 7.0f);
    StDestroy(empty);

    CSight* sight = SightImport(SightWriterBloat(Layout()));
    ASSERT_NE(sight, nullptr);
    struct Case {
        const char* what;
        // States stay set on the shared sight, so the order of cases matters: the unknown id 99 is
        // tried while placement 6 is still in state 2 from the case before, and its solid must go
        // on blocking.
        uint32_t id, state;  // set before the query (id 0: none)
        Coord3f from, to;
        uint32_t mask;
        float radius;
        uint32_t blocked;
        float fraction;
    };
    // The fraction is the distance to the entered face over the length of the segment: from x =
    // -150 to -50 the box at -100 is met at -110, giving 40 / 100 = 0.4. A radius moves the faces
    // outwards without rounding the edges: with radius 6 the face lies at -116, giving 0.34, and
    // the side at y = 60 moves to 66, so the path at y = 65 hits.
    const Case cases[] = {
        {"nothing in the way", 0, 0, {-1000, 900, -10}, {1000, 900, -10}, 0, 0.0f, 0, 1.0f},
        {"through a box", 0, 0, {-150, 50, -10}, {-50, 50, -10}, 0, 0.0f, 1, 0.4f},
        {"over the box", 0, 0, {-150, 50, -30}, {-50, 50, -30}, 0, 0.0f, 0, 1.0f},
        {"the nearer of two", 0, 0, {-250, 50, -10}, {-50, 50, -10}, 0, 0.0f, 1, 0.2f},
        {"the nearer of two backwards", 0, 0, {-50, 50, -10}, {-250, 50, -10}, 0, 0.0f, 1, 0.2f},
        {"from inside", 0, 0, {-100, 50, -10}, {-50, 50, -10}, 0, 0.0f, 0, 1.0f},
        {"from inside with radius", 0, 0, {-100, 50, -10}, {-50, 50, -10}, 0, 1.0f, 1, 0.0f},
        {"beside the box", 0, 0, {-150, 65, -10}, {-50, 65, -10}, 0, 0.0f, 0, 1.0f},
        {"beside within the radius", 0, 0, {-150, 65, -10}, {-50, 65, -10}, 0, 6.0f, 1, 0.34f},
        {"state 1 solid in state 0", 0, 0, {50, 50, -10}, {150, 50, -10}, 0, 0.0f, 0, 1.0f},
        {"state 1 solid in state 1", 5, 1, {50, 50, -10}, {150, 50, -10}, 0, 0.0f, 1, 0.4f},
        {"state 1 solid in state 2", 5, 2, {50, 50, -10}, {150, 50, -10}, 0, 0.0f, 0, 1.0f},
        {"state 2 solid in state 2", 6, 2, {50, -50, -10}, {150, -50, -10}, 0, 0.0f, 1, 0.4f},
        {"an unknown id changes nothing", 99, 1, {50, -50, -10}, {150, -50, -10}, 0, 0.0f, 1, 0.4f},
        {"category 4 under mask 4", 0, 0, {-150, -50, -10}, {-50, -50, -10}, 4, 0.0f, 1, 0.4f},
        {"category 4 under mask 8", 0, 0, {-150, -50, -10}, {-50, -50, -10}, 8, 0.0f, 0, 1.0f},
        {"category 4 under mask 0", 0, 0, {-150, -50, -10}, {-50, -50, -10}, 0, 0.0f, 0, 1.0f},
        {"category 8 under mask 4", 0, 0, {-150, -150, -10}, {-50, -150, -10}, 4, 0.0f, 0, 1.0f},
        {"category 8 under mask 0", 0, 0, {-150, -150, -10}, {-50, -150, -10}, 0, 0.0f, 1, 0.4f},
        {"across the root's split", 0, 0, {-50, -300, -10}, {50, -300, -10}, 0, 0.0f, 1, 0.4f},
        {"down the root's split", 0, 0, {0, -400, -10}, {0, -200, -10}, 0, 0.0f, 1, 0.45f},
        {"crossing both children", 0, 0, {-150, 50, -10}, {150, 50, -10}, 0, 0.0f, 1, 0.2f / 1.5f},
    };
    for (const Case& c : cases) {
        if (c.id)
            StSetPlacementState(sight, c.id, c.state);
        // Starts at a value no case expects, so a query that fails to write the fraction shows up
        // even on a miss.
        float f = 7.0f;
        EXPECT_EQ(StQuery(sight, c.from, c.to, c.mask, &f, c.radius), c.blocked) << c.what;
        EXPECT_NEAR(f, c.fraction, 1e-5f) << c.what;
    }
    StDestroy(sight);
}

TEST(Sight, TheImportRefusesDataAQueryCouldNotFollow) {
    const std::vector<uint8_t> good = SightWriterBloat(Layout());
    CLogCapture log;
    for (size_t cut = 0; cut < good.size(); ++cut) {
        // Each proper prefix is copied out, so the import is not handed a buffer in which the
        // remaining good bytes still follow the cut.
        std::vector<uint8_t> part(good.begin(), good.begin() + cut);
        CSight* sight = StImport(kWords, kSightRect, uint32_t(part.size()), part.empty() ? nullptr : part.data());
        EXPECT_EQ(sight, nullptr) << cut;
        if (sight)
            StDestroy(sight);
    }
    // Drops what the prefixes logged, because the checks below compare the whole list of error
    // lines.
    log.TakeAll();
    // Nodes at 0 (one placement), 20 (five) and 56 (three), 84 bytes in all.
    struct Case {
        const char* what;
        // Edits the layout before it is written, so each stream differs from the good one by a
        // single broken reference.
        void (*change)(SightWriterLayout*);
        const char* line;
    };
    // Children must lie further on than their parent and be named once, which rules out cycles and
    // shared nodes in the walk. The number in a line is a node's byte offset for child and
    // placement index errors, but the placement's index for a bad model offset. Index 7 is the
    // first one past the seven placements.
    const Case cases[] = {
        {"a child before its parent", [](SightWriterLayout* l) { l->nodes[2].child0 = 1; },
         "StImport: bad child offset (20)"},
        {"a child named twice", [](SightWriterLayout* l) { l->nodes[0].child1 = 1; }, "StImport: bad child offset (20)"},
        {"a placement past the placements", [](SightWriterLayout* l) { l->nodes[1].placements.push_back(7); },
         "StImport: placement index past the placements (20)"},
        {"a model offset past the models", [](SightWriterLayout* l) { l->placements[3].model = 100000; },
         "StImport: placement of a bad model offset (3)"},
    };
    for (const Case& c : cases) {
        SightWriterLayout layout = Layout();
        c.change(&layout);
        std::vector<uint8_t> bytes = SightWriterBloat(layout);
        EXPECT_EQ(SightImport(bytes), nullptr) << c.what;
        EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{c.line}) << c.what;
    }
    // The last solid claims one plane more than the bytes hold; another version; a
    // placement record off the 56-byte grid.
    std::vector<uint8_t> planes = good, version = good, grid = good;
    // Counts back from the end over the last 5 bytes, the box's six planes of 16 bytes and the
    // 4-byte plane count itself.
    const size_t count = planes.size() - 5 - 6 * 16 - 4;
    planes[count] += 1;
    version[4] = 3;
    uint32_t nodes, length;
    std::memcpy(&nodes, &grid[9], 4);
    // The first block follows an 8-byte header and has a 5-byte heading, one byte and then its
    // length, so the second heading starts after the node bytes. Taking 4 off the length of the
    // seven records leaves 388 bytes, which 56 does not divide.
    const size_t tag1 = 8 + 5 + nodes;
    std::memcpy(&length, &grid[tag1 + 1], 4);
    length -= 4;
    std::memcpy(&grid[tag1 + 1], &length, 4);
    for (const auto* bytes : {&planes, &version, &grid})
        EXPECT_EQ(SightImport(*bytes), nullptr);
    // Only the plane count leads to an error line; the other two are refused without one. The
    // damaged solid belongs to the last model, which placement 4 alone uses, so the fault is
    // reported there.
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"StImport: placement of a bad model offset (4)"});
    // A child offset at the end of the node bytes.
    std::vector<uint8_t> past = good;
    // Skips the header, the block heading and the first two nodes to a child field 4 bytes into
    // the third. Valid offsets end below 84, the size of the node bytes.
    past[8 + 5 + 56 + 4] = 84;
    EXPECT_EQ(SightImport(past), nullptr);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"StImport: bad child offset (84)"});
}

}  // namespace

}  // namespace SightTest_cpp

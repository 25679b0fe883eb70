// Occlusion geometry: the polygon test, the spatial tree against brute force, geometries
// placed in the world and the manager's query.
#include "External/Src/Mixr/src/SoundGeometry.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundReverb.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace SoundGeometryTest_cpp {

namespace {

// A square wall in the plane z = at, facing -z (its front side), 2 units wide around
// (cx, cy).
std::vector<SoundVector> Wall(float at, float cx = 0.0f, float cy = 0.0f) {
    // Clockwise seen from -z, so the fan's normal points to -z.
    return {{cx - 1, cy - 1, at}, {cx - 1, cy + 1, at}, {cx + 1, cy + 1, at}, {cx + 1, cy - 1, at}};
}

// Gives each test its own system and keeps the geometries made in it, so that TearDown can release
// them while the system still exists. Tests add polygons in local space and ask the system for
// occlusion in world space.
struct GeometryFixture : ::testing::Test {
    SoundSystem system;
    std::vector<SoundGeometry*> made;

    SoundGeometry* Make(int32_t polygons = 16) {
        SoundGeometry* g = nullptr;
        EXPECT_EQ(SoundSystemCreateGeometry(&system, polygons, polygons * 4, &g), SOUND_OK);
        made.push_back(g);
        return g;
    }
    void Release(SoundGeometry* g) {
        // Taken off the list first, or TearDown would release the same geometry a second time.
        std::erase(made, g);
        EXPECT_EQ(SoundGeometryRelease(g), SOUND_OK);
    }
    void TearDown() override {
        for (SoundGeometry* g : made)
            SoundGeometryRelease(g);
    }
    static int32_t Add(SoundGeometry* g, const std::vector<SoundVector>& v, float direct, float reverb,
                       bool doubleSided = false) {
        int32_t index = -1;
        EXPECT_EQ(SoundGeometryAddPolygon(g, direct, reverb, doubleSided, static_cast<int32_t>(v.size()), v.data(),
                                          &index),
                  SOUND_OK);
        return index;
    }
    std::pair<float, float> Occlusion(SoundVector from, SoundVector to) {
        // The -1 seeds are no possible occlusion, so an output left unwritten cannot pass for 0,
        // "nothing in the way".
        float direct = -1.0f, reverb = -1.0f;
        EXPECT_EQ(SoundSystemGetGeometryOcclusion(&system, &from, &to, &direct, &reverb), SOUND_OK);
        return {direct, reverb};
    }
};

TEST_F(GeometryFixture, PolygonSidesAndStacking) {
    struct Case {
        const char* name;
        std::vector<float> walls;  // z of each wall
        float occlusion;
        bool doubleSided;
        float fromZ, toZ;
        // Walls multiply what they let through: two at 0.5 pass 0.5 * 0.5 = 0.25, which is an
        // occlusion of 0.75.
        float direct;  // expected occlusion of the direct path
    };
    const Case cases[] = {
        {"enters from the back", {0}, 0.5f, false, 5, -5, 0.5f},
        {"enters from the front", {0}, 0.5f, false, -5, 5, 0.0f},
        {"double-sided, front", {0}, 0.5f, true, -5, 5, 0.5f},
        {"double-sided, back", {0}, 0.5f, true, 5, -5, 0.5f},
        {"two walls", {0, 1}, 0.5f, false, 5, -5, 0.75f},
        {"misses beside the wall", {0}, 0.5f, false, 5, -5, 0.0f},
        {"segment ends before the wall", {-6}, 0.5f, false, 5, -5, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundGeometry* g = Make();
        // The case name selects the geometry: a name starting with "misses" puts the wall at x 4
        // to 6, beside a segment that runs along x = 0. Renaming that case changes what it tests.
        const float cx = std::string(c.name).starts_with("misses") ? 5.0f : 0.0f;
        for (float z : c.walls)
            Add(g, Wall(z, cx), c.occlusion, c.occlusion, c.doubleSided);
        const auto [direct, reverb] = Occlusion({0, 0, c.fromZ}, {0, 0, c.toZ});
        EXPECT_FLOAT_EQ(direct, c.direct);
        EXPECT_FLOAT_EQ(reverb, c.direct);
        // Released within the loop, because a wall left in the system would also occlude the
        // segments of the next cases.
        Release(g);
    }
}

TEST_F(GeometryFixture, StopsOnceBothPathsAreBlocked) {
    SoundGeometry* g = Make();
    for (float z : {3.0f, 2.0f, 1.0f})
        Add(g, Wall(z), 0.8f, 0.8f);
    // The polygons are tested directly below, before any query through the manager, so the
    // geometry is prepared by hand.
    SoundGeometryPrepare(g);
    // Straight polygon tests along the segment: the third is never reached.
    int tested = 0;
    SoundGeometryQuery query;
    query.start[2] = 5.0f;
    query.end[2] = -5.0f;
    for (int32_t i = 0; i < 3; ++i) {
        ++tested;
        // A false result means that enough is blocked and the walk can end. One wall leaves 0.2
        // and the walk goes on; the second leaves 0.04 and ends it.
        if (!SoundGeometryPolygonTest(&g->m_polygons[i], &query))
            break;
    }
    EXPECT_EQ(tested, 2);
    // The query holds the share that still passes, 0.2 * 0.2 = 0.04, while the manager reports the
    // blocked share, 1 - 0.04 = 0.96.
    EXPECT_NEAR(query.direct, 0.04f, 1e-6f);
    // The tree stops there too: the third wall's 0.8 would leave 0.008.
    const auto [direct, reverb] = Occlusion({0, 0, 5}, {0, 0, -5});
    EXPECT_NEAR(direct, 0.96f, 1e-6f);
    EXPECT_NEAR(reverb, 0.96f, 1e-6f);
}

TEST_F(GeometryFixture, CollinearPolygonIsDegenerateAndNeverTested) {
    SoundGeometry* g = Make();
    // The three points lie on one line, so they give no normal. The segment runs through the first
    // of them, and at full, double-sided occlusion a hit would raise the result from 0.5 to 1.
    Add(g, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, 1.0f, 1.0f, true);
    Add(g, Wall(-2), 0.5f, 0.0f);
    EXPECT_FLOAT_EQ(Occlusion({0, 0, 5}, {0, 0, -5}).first, 0.5f);
    EXPECT_TRUE(g->m_polygons[0].flags & SOUND_POLYGON_DEGENERATE);
    EXPECT_FALSE(g->m_polygons[0].item.flags & SOUND_GEOMETRY_ITEM_IN_TREE);
    EXPECT_TRUE(g->m_polygons[1].item.flags & SOUND_GEOMETRY_ITEM_IN_TREE);
}

TEST_F(GeometryFixture, AxisPlaneWallHasVolumeFromWidening) {
    SoundGeometry* g = Make();
    Add(g, Wall(0), 0.5f, 0.25f);
    SoundGeometryPrepare(g);
    const float* box = g->m_polygons[0].item.box;
    // The wall has no depth in z, so its box would be flat. Each side is pushed out by 0.02, which
    // also takes the x minimum from -1 to -1.02.
    EXPECT_FLOAT_EQ(box[MIN_Z], -0.02f);
    EXPECT_FLOAT_EQ(box[MAX_Z], 0.02f);
    EXPECT_FLOAT_EQ(box[MIN_X], -1.02f);
    // Crosses from the back, the side that occludes. The different values for direct and reverb
    // show that the two are not swapped.
    const auto [direct, reverb] = Occlusion({0.5f, 0.5f, 1}, {0.5f, 0.5f, -1});
    EXPECT_FLOAT_EQ(direct, 0.5f);
    EXPECT_FLOAT_EQ(reverb, 0.25f);
}

// ---- The tree alone ---------------------------------------------------------------

struct TestItem {
    // Must stay the first member: the query callback casts the item pointer back to its TestItem.
    SoundGeometryItem item;  // first
    // Handed to the tree as storage for an inner node. With two children under each inner node, n
    // leaves need at most n - 1 of them, so one spare per item is enough.
    SoundGeometryItem spare;
    int id = 0;
};

// Gathers a node, the items chained to it through next, and then both subtrees. The child pointers
// are followed only on nodes that are not leaves.
void Collect(SoundGeometryItem* n, std::vector<SoundGeometryItem*>* out) {
    if (!n)
        return;
    out->push_back(n);
    for (SoundGeometryItem* m = n->next; m; m = m->next)
        out->push_back(m);
    if (!(n->flags & SOUND_GEOMETRY_ITEM_LEAF)) {
        Collect(n->child[0], out);
        Collect(n->child[1], out);
    }
}

// Boxes are stored as min, max pairs per axis, so axis a has its minimum at 2a and its maximum at
// 2a + 1. Touching sides count as contained.
bool Contains(const float* outer, const float* inner) {
    for (int a = 0; a < 3; ++a) {
        if (inner[2 * a] < outer[2 * a] || inner[2 * a + 1] > outer[2 * a + 1])
            return false;
    }
    return true;
}

// Every list ordered, every box holding what hangs below it.
void CheckNode(SoundGeometryItem* n) {
    uint32_t previous = 0;
    for (SoundGeometryItem* m = n->next; m; m = m->next) {
        ASSERT_GE(m->cellSize, previous);
        ASSERT_EQ(m->parent, n);
        // Keeps the chain in ascending order of cellSize; equal sizes may follow each other.
        previous = m->cellSize;
        // An inner node's box covers its chained items, but a leaf's box is just that of its own
        // item. Items chained to a leaf are therefore checked against the parent's box, and a leaf
        // at the root has nothing to check against.
        if (!(n->flags & SOUND_GEOMETRY_ITEM_LEAF)) {
            ASSERT_TRUE(Contains(n->box, m->box));
        } else if (n->parent) {
            ASSERT_TRUE(Contains(n->parent->box, m->box));
        }
    }
    if (n->flags & SOUND_GEOMETRY_ITEM_LEAF)
        return;
    ASSERT_TRUE(n->flags & SOUND_GEOMETRY_ITEM_BOX);
    for (SoundGeometryItem* c : n->child) {
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(c->parent, n);
        ASSERT_TRUE(Contains(n->box, c->box));
        CheckNode(c);
    }
}

void RandomBox(std::mt19937& rng, float* box, float world) {
    std::uniform_real_distribution<float> place(-world / 2, world / 2);
    // The edge length has a mean of world / 50, or 4 for a world of 200: many small boxes and a
    // few large ones, which spreads the items over different cell sizes. A box near the border may
    // stick out of the world.
    std::exponential_distribution<float> size(1.0f / (world / 50));
    for (int a = 0; a < 3; ++a) {
        const float c = place(rng), h = size(rng) / 2;
        box[2 * a] = c - h;
        box[2 * a + 1] = c + h;
    }
}

struct CountTest {
    std::vector<int> hits;
};

// Clips the segment, as the range 0 to 1, against the pair of planes on each axis. Going from x =
// 0 to 10, a box from 2 to 4 leaves 0.2 to 0.4; the box is hit if the three ranges still overlap,
// touching included.
bool SegmentHitsBox(const float* box, const float* s, const float* e) {
    float t0 = 0.0f, t1 = 1.0f;
    for (int a = 0; a < 3; ++a) {
        const float d = e[a] - s[a];
        // Parallel to this pair of planes: the segment is either outside for its whole length or
        // not limited by this axis. This also avoids the division by zero.
        if (d == 0.0f) {
            if (s[a] < box[2 * a] || s[a] > box[2 * a + 1])
                return false;
            continue;
        }
        float ta = (box[2 * a] - s[a]) / d, tb = (box[2 * a + 1] - s[a]) / d;
        if (ta > tb)
            std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
    }
    return t0 <= t1;
}

TEST(SoundGeometryTree, RandomSequencesKeepInvariantsAndMatchBruteForce) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        SoundGeometryTree tree;
        const float world = 200.0f;
        // Set before the first insert, since items are placed by it.
        tree.scale = 1.0f / world;
        std::vector<std::unique_ptr<TestItem>> items(300);
        for (size_t i = 0; i < items.size(); ++i) {
            items[i] = std::make_unique<TestItem>();
            items[i]->id = static_cast<int>(i);
            SoundGeometryTreeGiveNode(&tree, &items[i]->spare);
        }
        std::uniform_int_distribution<size_t> pick(0, items.size() - 1);
        // Two of the four outcomes insert and one removes, so the tree tends to fill while items
        // still leave it.
        std::uniform_int_distribution<int> op(0, 3);
        for (int step = 0; step < 3000; ++step) {
            SoundGeometryItem* it = &items[pick(rng)]->item;
            switch (op(rng)) {
                case 0:
                case 1:
                    // Inserting is guarded, but update and remove below are not, so they are also
                    // called on items that are outside the tree.
                    if (!(it->flags & SOUND_GEOMETRY_ITEM_IN_TREE)) {
                        RandomBox(rng, it->box, world);
                        SoundGeometryTreeInsert(&tree, it);
                    }
                    break;
                case 2: {  // move or re-shape
                    float box[6];
                    RandomBox(rng, box, world);
                    // The caller writes the new box into the item first and then tells the tree,
                    // which compares it with the place the item has now.
                    std::copy(box, box + 6, it->box);
                    SoundGeometryTreeUpdate(&tree, it);
                    break;
                }
                default:
                    SoundGeometryTreeRemove(&tree, it);
            }
            // Checked on every hundredth step and after the last one, since the search below is
            // quadratic in the number of items.
            if (step % 100 == 0 || step == 2999) {
                std::vector<SoundGeometryItem*> reached;
                Collect(tree.root, &reached);
                size_t inTree = 0;
                for (auto& t : items) {
                    if (t->item.flags & SOUND_GEOMETRY_ITEM_IN_TREE) {
                        ++inTree;
                        // Each item marked as in the tree must be reachable from the root.
                        ASSERT_NE(std::find(reached.begin(), reached.end(), &t->item), reached.end());
                    }
                }
                size_t leaves = 0;
                for (SoundGeometryItem* r : reached)
                    leaves += (r->flags & SOUND_GEOMETRY_ITEM_LEAF) ? 1 : 0;
                // Items are the leaves and inner nodes are not, so equal counts rule out an item
                // reached twice or one still linked after its removal.
                ASSERT_EQ(leaves, inTree);
                if (tree.root)
                    CheckNode(tree.root);
            }
        }
        // Queries against every box by brute force.
        std::uniform_real_distribution<float> place(-world / 2, world / 2);
        for (int q = 0; q < 1000; ++q) {
            const float s[3] = {place(rng), place(rng), place(rng)}, e[3] = {place(rng), place(rng), place(rng)};
            std::vector<int> fromTree;
            // Captures nothing, so it can be passed as a plain function pointer; the result vector
            // travels through context. Returning true keeps the query going, and so the query
            // itself must return true.
            auto test = [](SoundGeometryItem* item, void* context) {
                static_cast<std::vector<int>*>(context)->push_back(reinterpret_cast<TestItem*>(item)->id);
                return true;
            };
            ASSERT_TRUE(SoundGeometryTreeQuery(&tree, s, e, test, &fromTree));
            std::sort(fromTree.begin(), fromTree.end());
            // Equal neighbours in the sorted list would mean that an item was reported twice.
            ASSERT_EQ(std::adjacent_find(fromTree.begin(), fromTree.end()), fromTree.end());
            for (auto& t : items) {
                // Checked in one direction only: the tree may report items whose box the segment
                // misses, but it must not leave out one that is hit.
                if ((t->item.flags & SOUND_GEOMETRY_ITEM_IN_TREE) && SegmentHitsBox(t->item.box, s, e)) {
                    ASSERT_TRUE(std::binary_search(fromTree.begin(), fromTree.end(), t->id)) << "query " << q;
                }
            }
        }
    }
}

TEST(SoundGeometryTree, SmallMoveOnlyRecomputesBoxesLargerMoveReinserts) {
    SoundGeometryTree tree;
    TestItem a, b;
    for (TestItem* t : {&a, &b})
        SoundGeometryTreeGiveNode(&tree, &t->spare);
    // The boxes lie 300 units apart, so the root becomes an inner node over two leaves.
    const float boxA[6] = {0, 1, 0, 1, 0, 1}, boxB[6] = {300, 301, 0, 1, 0, 1};
    std::copy(boxA, boxA + 6, a.item.box);
    std::copy(boxB, boxB + 6, b.item.box);
    SoundGeometryTreeInsert(&tree, &a.item);
    SoundGeometryTreeInsert(&tree, &b.item);
    SoundGeometryItem* node = tree.root;
    ASSERT_FALSE(node->flags & SOUND_GEOMETRY_ITEM_LEAF);
    const uint32_t cellBefore = a.item.cell[0];
    a.item.box[MAX_X] = 1.0001f;  // a hair wider: same cell at its resolution
    a.item.box[MIN_X] = 0.0001f;
    SoundGeometryTreeUpdate(&tree, &a.item);
    EXPECT_EQ(a.item.cell[0], cellBefore);
    // The parent's box must follow even when the item keeps its place; b starts at x = 300, so the
    // minimum comes from a.
    EXPECT_FLOAT_EQ(node->box[MIN_X], 0.0001f);
    a.item.box[MIN_X] = -400;  // far off and much larger: placed again
    a.item.box[MAX_X] = -100;
    SoundGeometryTreeUpdate(&tree, &a.item);
    EXPECT_NE(a.item.cell[0], cellBefore);
    // Read from tree.root again and not from node, because placing an item anew may change which
    // node is the root.
    EXPECT_FLOAT_EQ(tree.root->box[MIN_X], -400.0f);
}

TEST(SoundGeometryTree, CoordinatesOutsideTheSpaceSaturate) {
    SoundGeometryTree tree;
    uint32_t cell[3], size;
    // Three boxes of no extent in one: x far below the space, y far above it and z at the origin.
    // The first two clamp to the ends of the 32-bit range and do not wrap.
    const float far[6] = {-1e30f, -1e30f, 1e30f, 1e30f, 0, 0};
    SoundGeometryTreePlace(&tree, far, cell, &size);
    EXPECT_EQ(cell[0], 0u);
    EXPECT_EQ(cell[1], 0xFFFFFFFFu);
    EXPECT_EQ(cell[2], 1u << 30);
    EXPECT_EQ(size, 0u);
    const float huge[6] = {0, 1e30f, 0, 0, 0, 0};
    SoundGeometryTreePlace(&tree, huge, cell, &size);
    // The size saturates at 0x80000000, not at the 0xFFFFFFFF that a cell coordinate can reach.
    EXPECT_EQ(size, 0x80000000u);
}

// ---- Geometries in the world --------------------------------------------------------

std::vector<SoundVector> RandomTriangle(std::mt19937& rng, float world) {
    // The corners lie within 3 units of a random centre on each axis, so triangles stay small
    // against the world.
    std::uniform_real_distribution<float> place(-world / 2, world / 2), near(-3.0f, 3.0f);
    const SoundVector c{place(rng), place(rng), place(rng)};
    std::vector<SoundVector> v;
    for (int i = 0; i < 3; ++i)
        v.push_back({c.x + near(rng), c.y + near(rng), c.z + near(rng)});
    return v;
}

TEST_F(GeometryFixture, TreeQueryEqualsBruteForceOverAllPolygons) {
    std::mt19937 rng(7);
    const float world = 40.0f;
    SoundGeometry* g = Make(400);
    // The values are small so that the early stop stays out of play: ten hits at 0.02 still pass
    // 0.98^10 = 0.82. With a stop, the result would depend on the order in which polygons are met.
    for (int i = 0; i < 400; ++i)
        Add(g, RandomTriangle(rng, world), 0.01f, 0.02f, i % 2 == 0);
    std::uniform_real_distribution<float> place(-world / 2, world / 2);
    int occluded = 0;
    for (int q = 0; q < 1000; ++q) {
        const SoundVector from{place(rng), place(rng), place(rng)}, to{place(rng), place(rng), place(rng)};
        const auto [direct, reverb] = Occlusion(from, to);
        // The geometry is neither moved nor rotated, so world coordinates can be given straight to
        // the polygon test, which works in local space.
        SoundGeometryQuery brute;
        brute.start[0] = from.x, brute.start[1] = from.y, brute.start[2] = from.z;
        brute.end[0] = to.x, brute.end[1] = to.y, brute.end[2] = to.z;
        for (int32_t i = 0; i < g->m_numPolygons; ++i)
            SoundGeometryPolygonTest(&g->m_polygons[i], &brute);
        ASSERT_NEAR(direct, 1.0f - brute.direct, 1e-5f) << "query " << q;
        ASSERT_NEAR(reverb, 1.0f - brute.reverb, 1e-5f) << "query " << q;
        occluded += direct > 0.0f ? 1 : 0;
    }
    // Guards against a comparison of zeros: enough segments must really cross a triangle.
    EXPECT_GT(occluded, 100);
}

TEST_F(GeometryFixture, MovedAndRotatedGeometryAnswersAsPlacedByHand) {
    std::mt19937 rng(11);
    // forward has length 1.5 and is not perpendicular to up. The test reads back the matrix that
    // results, so it checks that queries and boxes agree with that matrix, not how the matrix is
    // built.
    const SoundVector position{10, -4, 7}, forward{1, 0.5f, 1}, up{0, 1, 0};
    SoundGeometry* moved = Make(30);
    std::vector<std::vector<SoundVector>> local;
    for (int i = 0; i < 30; ++i) {
        local.push_back(RandomTriangle(rng, 12.0f));
        // Direct occlusion runs from 0.1 to 0.68 across the 30 triangles, so hitting the wrong one
        // shows in the result.
        Add(moved, local.back(), 0.1f + 0.02f * static_cast<float>(i), 0.05f, true);
    }
    ASSERT_EQ(SoundGeometrySetPosition(moved, &position), SOUND_OK);
    ASSERT_EQ(SoundGeometrySetRotation(moved, &forward, &up), SOUND_OK);
    SoundGeometryPrepare(moved);
    // The same triangles in world space, in a second system's unrotated geometry.
    SoundSystem other;
    SoundGeometry* byHand = nullptr;
    ASSERT_EQ(SoundSystemCreateGeometry(&other, 30, 120, &byHand), SOUND_OK);
    for (int i = 0; i < 30; ++i) {
        std::vector<SoundVector> world;
        for (const SoundVector& v : local[static_cast<size_t>(i)]) {
            const float p[3] = {v.x, v.y, v.z};
            float w[3];
            // Each matrix row gives one world axis. The point is turned about the local origin
            // first and the position is added afterwards; the other order would turn the offset
            // too.
            for (int r = 0; r < 3; ++r)
                w[r] = moved->m_matrix[r][0] * p[0] + moved->m_matrix[r][1] * p[1] + moved->m_matrix[r][2] * p[2];
            world.push_back({w[0] + position.x, w[1] + position.y, w[2] + position.z});
        }
        Add(byHand, world, 0.1f + 0.02f * static_cast<float>(i), 0.05f, true);
    }
    // Both ends stay near the moved geometry, or few segments would cross anything.
    std::uniform_real_distribution<float> around(-8.0f, 8.0f);
    int occluded = 0;
    for (int q = 0; q < 300; ++q) {
        const SoundVector from{position.x + around(rng), position.y + around(rng), position.z + around(rng)};
        const SoundVector to{position.x + around(rng), position.y + around(rng), position.z + around(rng)};
        const auto [direct, reverb] = Occlusion(from, to);
        float hd = -1, hr = -1;
        ASSERT_EQ(SoundSystemGetGeometryOcclusion(&other, &from, &to, &hd, &hr), SOUND_OK);
        ASSERT_NEAR(direct, hd, 1e-4f) << "query " << q;
        ASSERT_NEAR(reverb, hr, 1e-4f) << "query " << q;
        occluded += direct > 0.0f ? 1 : 0;
    }
    EXPECT_GT(occluded, 30);
    // Not in the fixture's list, and its system is a local of this test, so it has to be released
    // here.
    EXPECT_EQ(SoundGeometryRelease(byHand), SOUND_OK);

    // The world box holds every corner of the local box turned and moved.
    const float* lb = moved->m_localBox;
    const float* wb = moved->m_worldBox.item.box;
    // Starts inside out, so the first corner sets both the minimum and the maximum.
    float expected[6] = {1e30f, -1e30f, 1e30f, -1e30f, 1e30f, -1e30f};
    for (int corner = 0; corner < 8; ++corner) {
        // Each bit of corner picks the minimum or maximum on one axis: corner 5, binary 101, is
        // MAX_X, MIN_Y, MAX_Z.
        const float p[3] = {lb[(corner & 1) ? MAX_X : MIN_X], lb[(corner & 2) ? MAX_Y : MIN_Y],
                            lb[(corner & 4) ? MAX_Z : MIN_Z]};
        for (int r = 0; r < 3; ++r) {
            const float w = moved->m_matrix[r][0] * p[0] + moved->m_matrix[r][1] * p[1] +
                            moved->m_matrix[r][2] * p[2] + moved->m_position[r];
            expected[2 * r] = std::min(expected[2 * r], w);
            expected[2 * r + 1] = std::max(expected[2 * r + 1], w);
        }
    }
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(wb[k], expected[k], 1e-4f) << k;
}

TEST_F(GeometryFixture, InactiveGeometryLeavesTheManagerTree) {
    SoundGeometry* g = Make();
    Add(g, Wall(0), 0.5f, 0.5f, true);
    EXPECT_FLOAT_EQ(Occlusion({0, 0, 5}, {0, 0, -5}).first, 0.5f);
    ASSERT_EQ(SoundGeometrySetActive(g, false), SOUND_OK);
    EXPECT_FLOAT_EQ(Occlusion({0, 0, 5}, {0, 0, -5}).first, 0.0f);
    EXPECT_FALSE(g->m_worldBox.item.flags & SOUND_GEOMETRY_ITEM_IN_TREE);
    // It was the only geometry, so the manager's tree must be empty.
    EXPECT_EQ(system.m_geometryTree->root, nullptr);
    ASSERT_EQ(SoundGeometrySetActive(g, true), SOUND_OK);
    EXPECT_FLOAT_EQ(Occlusion({0, 0, 5}, {0, 0, -5}).first, 0.5f);
}

TEST_F(GeometryFixture, ReleasingOneGeometryKeepsTheOthersFound) {
    std::vector<SoundGeometry*> walls;
    for (int i = 0; i < 6; ++i) {
        walls.push_back(Make());
        // Walls stand 40 apart in x and are 2 wide, so a segment at x = 40 * i can meet wall i
        // alone.
        Add(walls.back(), Wall(static_cast<float>(i) * 3.0f, static_cast<float>(i) * 40.0f), 0.5f, 0.5f, true);
    }
    // This query comes before the releases, so they act on a tree that has been in use.
    EXPECT_FLOAT_EQ(Occlusion({200, 0, 50}, {200, 0, -50}).first, 0.5f);
    Release(walls[2]);
    Release(walls[0]);
    for (int i : {1, 3, 4, 5}) {
        const float x = static_cast<float>(i) * 40.0f;
        EXPECT_FLOAT_EQ(Occlusion({x, 0, 50}, {x, 0, -50}).first, 0.5f) << i;
    }
    EXPECT_FLOAT_EQ(Occlusion({80, 0, 50}, {80, 0, -50}).first, 0.0f);
}

int64_t s_allocations = 0;
void* CountingAlloc(uint32_t size, uint32_t) {
    // Counts allocations and reallocations; frees are not counted.
    ++s_allocations;
    return std::malloc(size);
}
void* CountingRealloc(void* block, uint32_t size, uint32_t) {
    ++s_allocations;
    return std::realloc(block, size);
}
void CountingFree(void* block, uint32_t) {
    std::free(block);
}

TEST_F(GeometryFixture, QueriesAndUpdatesDoNotAllocate) {
    std::mt19937 rng(3);
    SoundGeometry* a = Make(200);
    SoundGeometry* b = Make(200);
    for (int i = 0; i < 200; ++i) {
        Add(a, RandomTriangle(rng, 50.0f), 0.1f, 0.1f);
        Add(b, RandomTriangle(rng, 50.0f), 0.1f, 0.1f);
    }
    const SoundPoolHeap counting{CountingAlloc, CountingRealloc, CountingFree};
    // Installed after the geometries are filled, so building them is not counted. The first query
    // falls inside the counted part, so the preparation it triggers must not allocate either.
    SoundPoolSetHeap(&counting);
    s_allocations = 0;
    std::uniform_real_distribution<float> place(-30.0f, 30.0f);
    for (int q = 0; q < 200; ++q) {
        const SoundVector p{place(rng), place(rng), place(rng)};
        SoundGeometrySetPosition(q % 2 ? a : b, &p);
        // On every seventh query a is switched: on at 0, 14, 28 and off at 7, 21, 35.
        if (q % 7 == 0)
            SoundGeometrySetActive(a, q % 14 == 0);
        Occlusion({place(rng), place(rng), place(rng)}, {place(rng), place(rng), place(rng)});
    }
    // Ends the counting before TearDown releases geometries whose memory was obtained before the
    // counting heap was set.
    SoundPoolSetHeap(nullptr);
    EXPECT_EQ(s_allocations, 0);
}

TEST(SoundSystemReverbCount, CountsThe3dReverbsOfEachKind) {
    SoundSystem system;
    EXPECT_EQ(SoundSystemCount3dReverbs(&system, 1), 0);
    EXPECT_EQ(SoundSystemCount3dReverbs(&system, 2), 0);
    SoundReverb reverbs[3];
    const int32_t kinds[] = {1, 2, 1};
    for (int i = 0; i < 3; ++i) {
        reverbs[i].m_kind = kinds[i];
        // Adding before the list head puts the node at the end of the list.
        reverbs[i].m_node.AddBefore(&system.m_reverbs3d);
    }
    EXPECT_EQ(SoundSystemCount3dReverbs(&system, 1), 2);
    EXPECT_EQ(SoundSystemCount3dReverbs(&system, 2), 1);
    // The reverbs are destroyed before the system, so their nodes must leave its list first.
    for (SoundReverb& r : reverbs)
        r.m_node.Remove();
}

}  // namespace

}  // namespace SoundGeometryTest_cpp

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

namespace {

// A square wall in the plane z = at, facing -z (its front side), 2 units wide around
// (cx, cy).
std::vector<SoundVector> Wall(float at, float cx = 0.0f, float cy = 0.0f) {
    // Clockwise seen from -z, so the fan's normal points to -z.
    return {{cx - 1, cy - 1, at}, {cx - 1, cy + 1, at}, {cx + 1, cy + 1, at}, {cx + 1, cy - 1, at}};
}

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
        const float cx = std::string(c.name).starts_with("misses") ? 5.0f : 0.0f;
        for (float z : c.walls)
            Add(g, Wall(z, cx), c.occlusion, c.occlusion, c.doubleSided);
        const auto [direct, reverb] = Occlusion({0, 0, c.fromZ}, {0, 0, c.toZ});
        EXPECT_FLOAT_EQ(direct, c.direct);
        EXPECT_FLOAT_EQ(reverb, c.direct);
        Release(g);
    }
}

TEST_F(GeometryFixture, StopsOnceBothPathsAreBlocked) {
    SoundGeometry* g = Make();
    for (float z : {3.0f, 2.0f, 1.0f})
        Add(g, Wall(z), 0.8f, 0.8f);
    SoundGeometryPrepare(g);
    // Straight polygon tests along the segment: the third is never reached.
    int tested = 0;
    SoundGeometryQuery query;
    query.start[2] = 5.0f;
    query.end[2] = -5.0f;
    for (int32_t i = 0; i < 3; ++i) {
        ++tested;
        if (!SoundGeometryPolygonTest(&g->m_polygons[i], &query))
            break;
    }
    EXPECT_EQ(tested, 2);
    EXPECT_NEAR(query.direct, 0.04f, 1e-6f);
    // The tree stops there too: the third wall's 0.8 would leave 0.008.
    const auto [direct, reverb] = Occlusion({0, 0, 5}, {0, 0, -5});
    EXPECT_NEAR(direct, 0.96f, 1e-6f);
    EXPECT_NEAR(reverb, 0.96f, 1e-6f);
}

TEST_F(GeometryFixture, CollinearPolygonIsDegenerateAndNeverTested) {
    SoundGeometry* g = Make();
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
    EXPECT_FLOAT_EQ(box[MIN_Z], -0.02f);
    EXPECT_FLOAT_EQ(box[MAX_Z], 0.02f);
    EXPECT_FLOAT_EQ(box[MIN_X], -1.02f);
    const auto [direct, reverb] = Occlusion({0.5f, 0.5f, 1}, {0.5f, 0.5f, -1});
    EXPECT_FLOAT_EQ(direct, 0.5f);
    EXPECT_FLOAT_EQ(reverb, 0.25f);
}

// ---- The tree alone ---------------------------------------------------------------

struct TestItem {
    SoundGeometryItem item;  // first
    SoundGeometryItem spare;
    int id = 0;
};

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
        previous = m->cellSize;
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

bool SegmentHitsBox(const float* box, const float* s, const float* e) {
    float t0 = 0.0f, t1 = 1.0f;
    for (int a = 0; a < 3; ++a) {
        const float d = e[a] - s[a];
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
        tree.scale = 1.0f / world;
        std::vector<std::unique_ptr<TestItem>> items(300);
        for (size_t i = 0; i < items.size(); ++i) {
            items[i] = std::make_unique<TestItem>();
            items[i]->id = static_cast<int>(i);
            SoundGeometryTreeGiveNode(&tree, &items[i]->spare);
        }
        std::uniform_int_distribution<size_t> pick(0, items.size() - 1);
        std::uniform_int_distribution<int> op(0, 3);
        for (int step = 0; step < 3000; ++step) {
            SoundGeometryItem* it = &items[pick(rng)]->item;
            switch (op(rng)) {
                case 0:
                case 1:
                    if (!(it->flags & SOUND_GEOMETRY_ITEM_IN_TREE)) {
                        RandomBox(rng, it->box, world);
                        SoundGeometryTreeInsert(&tree, it);
                    }
                    break;
                case 2: {  // move or re-shape
                    float box[6];
                    RandomBox(rng, box, world);
                    std::copy(box, box + 6, it->box);
                    SoundGeometryTreeUpdate(&tree, it);
                    break;
                }
                default:
                    SoundGeometryTreeRemove(&tree, it);
            }
            if (step % 100 == 0 || step == 2999) {
                std::vector<SoundGeometryItem*> reached;
                Collect(tree.root, &reached);
                size_t inTree = 0;
                for (auto& t : items) {
                    if (t->item.flags & SOUND_GEOMETRY_ITEM_IN_TREE) {
                        ++inTree;
                        ASSERT_NE(std::find(reached.begin(), reached.end(), &t->item), reached.end());
                    }
                }
                size_t leaves = 0;
                for (SoundGeometryItem* r : reached)
                    leaves += (r->flags & SOUND_GEOMETRY_ITEM_LEAF) ? 1 : 0;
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
            auto test = [](SoundGeometryItem* item, void* context) {
                static_cast<std::vector<int>*>(context)->push_back(reinterpret_cast<TestItem*>(item)->id);
                return true;
            };
            ASSERT_TRUE(SoundGeometryTreeQuery(&tree, s, e, test, &fromTree));
            std::sort(fromTree.begin(), fromTree.end());
            ASSERT_EQ(std::adjacent_find(fromTree.begin(), fromTree.end()), fromTree.end());
            for (auto& t : items) {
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
    EXPECT_FLOAT_EQ(node->box[MIN_X], 0.0001f);
    a.item.box[MIN_X] = -400;  // far off and much larger: placed again
    a.item.box[MAX_X] = -100;
    SoundGeometryTreeUpdate(&tree, &a.item);
    EXPECT_NE(a.item.cell[0], cellBefore);
    EXPECT_FLOAT_EQ(tree.root->box[MIN_X], -400.0f);
}

TEST(SoundGeometryTree, CoordinatesOutsideTheSpaceSaturate) {
    SoundGeometryTree tree;
    uint32_t cell[3], size;
    const float far[6] = {-1e30f, -1e30f, 1e30f, 1e30f, 0, 0};
    SoundGeometryTreePlace(&tree, far, cell, &size);
    EXPECT_EQ(cell[0], 0u);
    EXPECT_EQ(cell[1], 0xFFFFFFFFu);
    EXPECT_EQ(cell[2], 1u << 30);
    EXPECT_EQ(size, 0u);
    const float huge[6] = {0, 1e30f, 0, 0, 0, 0};
    SoundGeometryTreePlace(&tree, huge, cell, &size);
    EXPECT_EQ(size, 0x80000000u);
}

}  // namespace

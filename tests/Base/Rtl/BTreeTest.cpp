/*
 * Checks a B-tree through its insert, remove, find, clear and last-record calls. The helpers walk
 * the nodes directly, testing fill limits, key order and leaf depth on the way, and hand back the
 * records or keys for comparison with an expected list. Larger runs are matched against a
 * multimap, and one test watches the pool that record copies come from. An attached iterator
 * blocks insert, remove and clear, so it has to be released before the tree can change again.
 */
#include "Base/Rtl/BTree.h"

#include "Support/Fatal.h"

#include <map>
#include <random>
#include <vector>

namespace BTreeTest_cpp {

namespace {

// The key orders; the tag tells equal records apart.
struct Rec {
    int32_t key;
    uint32_t tag;
};

int CompareRec(const void* a, const void* b, void*) {
    int32_t x = static_cast<const Rec*>(a)->key;
    int32_t y = static_cast<const Rec*>(b)->key;
    // Comparing instead of subtracting avoids overflow for keys that are far apart.
    return x < y ? -1 : x > y;
}

// A key compare over a bare int that counts its calls through the user data.
int CompareIntKey(const void* key, const void* record, void* userData) {
    ++*static_cast<int*>(userData);
    // The bare key comes first and the stored record second; the two have different types, so the
    // order matters.
    int32_t x = *static_cast<const int32_t*>(key);
    int32_t y = static_cast<const Rec*>(record)->key;
    return x < y ? -1 : x > y;
}

// Walks the tree in order, checking node sizes, key order and equal leaf depth.
void CollectChecked(const BTreeNode* node, bool isRoot, int depth, int* leafDepth,
                    std::vector<Rec>* out) {
    // The root alone may hold fewer than the minimum, down to one record. A failed ASSERT leaves
    // just this call, and the callers above it go on walking.
    ASSERT_GE(node->count, isRoot ? 1u : BTREE_MIN_RECORDS);
    ASSERT_LE(node->count, BTREE_MAX_RECORDS);
    bool leaf = !node->child[0];
    if (leaf) {
        // The first leaf reached sets the depth that later ones must match; a negative value means
        // none has been seen.
        if (*leafDepth < 0)
            *leafDepth = depth;
        ASSERT_EQ(depth, *leafDepth) << "leaves at different depths";
    }
    // A node with n records has n + 1 children. Records are numbered from 1, so record i + 1
    // follows child i, and the last pass visits a child only.
    for (uint32_t i = 0; i <= node->count; ++i) {
        ASSERT_EQ(node->child[i] == nullptr, leaf);
        if (!leaf)
            CollectChecked(node->child[i], false, depth + 1, leafDepth, out);
        if (i < node->count) {
            const Rec* record = static_cast<const Rec*>(node->record[i + 1]);
            // Equal neighbours pass, since the tree keeps duplicates.
            if (!out->empty()) {
                ASSERT_LE(out->back().key, record->key);
            }
            out->push_back(*record);
        }
    }
}

std::vector<Rec> Contents(const CBTree& tree) {
    std::vector<Rec> out;
    int leafDepth = -1;
    // A tree without records has no root, which gives an empty list.
    if (tree.m_root)
        CollectChecked(tree.m_root, true, 0, &leafDepth, &out);
    return out;
}

std::vector<int32_t> Keys(const CBTree& tree) {
    std::vector<int32_t> keys;
    for (const Rec& r : Contents(tree))
        keys.push_back(r.key);
    return keys;
}

void InsertKeys(CBTree* tree, int32_t from, int32_t to) {
    for (int32_t k = from; k <= to; ++k) {
        // This record is gone after each pass while the tree is read later, so the insert has to
        // store a copy.
        Rec r{k, 0};
        BTreeInsert(tree, &r);
    }
}

}  // namespace

TEST(BTree, SeventeenthRecordSplitsTheRootLeaf) {
    CBTree tree(CompareRec, sizeof(Rec));
    InsertKeys(&tree, 1, 16);
    ASSERT_TRUE(tree.m_root);
    EXPECT_EQ(tree.m_root->count, 16u);
    EXPECT_EQ(tree.m_root->child[0], nullptr);

    InsertKeys(&tree, 17, 17);
    const BTreeNode* root = tree.m_root;
    ASSERT_EQ(root->count, 1u);
    // The 17 records split into 1 to 8, the separator 9, and 10 to 17.
    EXPECT_EQ(static_cast<const Rec*>(root->record[1])->key, 9);
    EXPECT_EQ(root->child[0]->count, 8u);
    EXPECT_EQ(root->child[1]->count, 8u);
    EXPECT_EQ(static_cast<const Rec*>(root->child[1]->record[1])->key, 10);
}

TEST(BTree, RemovingAnyRecordOfTheTwoLeafTreeMergesBackIntoOneLeaf) {
    // A fresh tree for each key covers both leaves and the separator 9 in the root. The 16 records
    // left fit one node, so the leaves and the separator have to join.
    for (int32_t gone = 1; gone <= 17; ++gone) {
        CBTree tree(CompareRec, sizeof(Rec));
        InsertKeys(&tree, 1, 17);
        Rec key{gone, 0};
        EXPECT_TRUE(BTreeRemove(&tree, &key));
        ASSERT_TRUE(tree.m_root);
        EXPECT_EQ(tree.m_root->count, 16u) << "removed " << gone;
        EXPECT_EQ(tree.m_root->child[0], nullptr) << "removed " << gone;
        std::vector<int32_t> expected;
        for (int32_t k = 1; k <= 17; ++k)
            if (k != gone)
                expected.push_back(k);
        EXPECT_EQ(Keys(tree), expected);
    }
}

TEST(BTree, EqualRecordsAreAllKeptInInsertionOrderAndRemovedOneAtATime) {
    CBTree tree(CompareRec, sizeof(Rec));
    // Enough copies of one key to spread over several nodes, with others around them.
    for (uint32_t tag = 0; tag < 40; ++tag) {
        // Odd tags get key 5 (20 records); even ones get 9 when divisible by 4 and otherwise 1 (10
        // each).
        Rec r{tag % 2 ? 5 : (tag % 4 ? 1 : 9), tag};
        BTreeInsert(&tree, &r);
    }
    std::vector<Rec> contents = Contents(tree);
    ASSERT_EQ(contents.size(), 40u);
    std::vector<uint32_t> fiveTags;
    for (const Rec& r : contents)
        if (r.key == 5)
            fiveTags.push_back(r.tag);
    ASSERT_EQ(fiveTags.size(), 20u);
    for (size_t i = 1; i < fiveTags.size(); ++i)
        EXPECT_LT(fiveTags[i - 1], fiveTags[i]) << "a new equal record goes after the older ones";

    Rec five{5, 0};
    // Twenty rounds, each with a full walk, so the node rules are tested after every single
    // removal.
    for (int left = 19; left >= 0; --left) {
        EXPECT_TRUE(BTreeRemove(&tree, &five));
        size_t fives = 0;
        for (const Rec& r : Contents(tree))
            fives += r.key == 5;
        EXPECT_EQ(fives, static_cast<size_t>(left));
    }
    // With the fives gone the remove has to fail and leave the other 20 records alone.
    EXPECT_FALSE(BTreeRemove(&tree, &five));
    EXPECT_EQ(Contents(tree).size(), 20u);
}

TEST(BTree, FindUsesTheKeyCompareAndItsUserData) {
    CBTree tree(CompareRec, sizeof(Rec));
    int calls = 0;
    int32_t key = 3;
    EXPECT_EQ(BTreeFind(&tree, &key, CompareIntKey, &calls), nullptr);  // empty tree
    EXPECT_EQ(calls, 0);

    // Only even keys, 250 of them, so that odd keys fall into gaps.
    for (int32_t k = 0; k < 500; k += 2) {
        Rec r{k, static_cast<uint32_t>(k) * 10};
        BTreeInsert(&tree, &r);
    }
    const int32_t present[] = {0, 2, 250, 498};
    for (int32_t k : present) {
        auto* found = static_cast<Rec*>(BTreeFind(&tree, &k, CompareIntKey, &calls));
        ASSERT_NE(found, nullptr) << k;
        EXPECT_EQ(found->key, k);
        EXPECT_EQ(found->tag, static_cast<uint32_t>(k) * 10);
    }
    // Below the smallest key, between two records and above the greatest.
    const int32_t absent[] = {-1, 1, 251, 499, 1000};
    for (int32_t k : absent)
        EXPECT_EQ(BTreeFind(&tree, &k, CompareIntKey, &calls), nullptr) << k;
    EXPECT_GT(calls, 0);
    Rec missing{251, 0};
    EXPECT_FALSE(BTreeRemove(&tree, &missing));
    EXPECT_EQ(Contents(tree).size(), 250u);
}

TEST(BTree, RandomInsertsAndRemovesMatchAReferenceMultimap) {
    CBTree tree(CompareRec, sizeof(Rec));
    std::multimap<int32_t, uint32_t> reference;
    // The fixed seed repeats the same sequence on each run.
    std::mt19937 random(20010101);
    // A narrow key range makes equal keys common; the bias makes the tree grow,
    // then shrink to empty, so splits and every kind of repair happen at each depth.
    for (int phase = 0; phase < 2; ++phase) {
        for (uint32_t step = 0; step < 6000; ++step) {
            int32_t key = static_cast<int32_t>(random() % 1500);
            // Seven steps in ten insert in the first phase, two in ten in the second.
            bool grow = phase == 0 ? random() % 10 < 7 : random() % 10 < 2;
            if (grow) {
                Rec r{key, step};
                BTreeInsert(&tree, &r);
                reference.emplace(key, step);
            } else {
                Rec r{key, 0};
                // Asked before anything is removed, because the remove must succeed exactly when
                // the key is present.
                bool had = reference.count(key) > 0;
                EXPECT_EQ(BTreeRemove(&tree, &r), had);
                // Just one entry goes. Tree and reference may drop different records of an equal
                // key, which is why only keys are compared.
                if (had)
                    reference.erase(reference.find(key));
            }
            // A full walk is slow, so it runs every 500 steps, and on each step while fewer than
            // 40 records are left, where the tree gets close to empty.
            if (step % 500 == 0 || reference.size() < 40) {
                std::vector<int32_t> expected;
                for (const auto& entry : reference)
                    expected.push_back(entry.first);
                ASSERT_EQ(Keys(tree), expected) << "phase " << phase << " step " << step;
            }
        }
    }
    // Removes what the second phase left, one record at a time, down to the null root.
    for (auto it = reference.begin(); it != reference.end();) {
        Rec r{it->first, 0};
        ASSERT_TRUE(BTreeRemove(&tree, &r));
        it = reference.erase(it);
    }
    EXPECT_EQ(tree.m_root, nullptr);
}

TEST(BTree, RecordCopiesAreReusedFromThePool) {
    CBTree tree(CompareRec, sizeof(Rec));
    InsertKeys(&tree, 1, 300);
    // Noted while 300 copies are in use, to compare once all have been freed and 300 new ones
    // inserted.
    uint32_t lastCount = tree.m_spare.m_lastCount;
    void* blocks = tree.m_spare.m_blocks;
    for (int32_t k = 1; k <= 300; ++k) {
        Rec r{k, 0};
        ASSERT_TRUE(BTreeRemove(&tree, &r));
    }
    EXPECT_EQ(tree.m_root, nullptr);
    InsertKeys(&tree, 1001, 1300);
    EXPECT_EQ(tree.m_spare.m_lastCount, lastCount);  // no new block
    EXPECT_EQ(tree.m_spare.m_blocks, blocks);

    // Clearing gives up the pool's blocks as well, yet the tree must accept records again
    // afterwards.
    BTreeClear(&tree);
    EXPECT_EQ(tree.m_root, nullptr);
    EXPECT_EQ(tree.m_spare.m_blocks, nullptr);
    InsertKeys(&tree, 1, 20);
    EXPECT_EQ(Keys(tree).size(), 20u);
}

TEST(BTree, IterLastGivesTheGreatestRecordAndLocksTheTree) {
    CBTree tree(CompareRec, sizeof(Rec));
    CBTreeIter iter;
    // With no record to stand on, the iterator stays detached and the tree unlocked.
    EXPECT_EQ(BTreeIterLast(&iter, &tree), nullptr);
    EXPECT_EQ(tree.m_iterators, 0u);
    EXPECT_EQ(iter.m_tree, nullptr);

    // Equal greatest keys: the last one inserted is the last record.
    InsertKeys(&tree, 1, 400);
    // Same key as the record before it but with tag 7, which tells the two apart in the result.
    Rec top{400, 7};
    BTreeInsert(&tree, &top);
    auto* last = static_cast<Rec*>(BTreeIterLast(&iter, &tree));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->key, 400);
    EXPECT_EQ(last->tag, 7u);
    EXPECT_EQ(tree.m_iterators, 1u);
    // 401 records can't fit in one node, so the path from the root has at least two entries.
    EXPECT_GE(iter.m_depth, 2u);
    EXPECT_EQ(iter.m_stack[0].node, tree.m_root);

    // Positioning again does not attach twice.
    EXPECT_EQ(BTreeIterLast(&iter, &tree), last);
    EXPECT_EQ(tree.m_iterators, 1u);

    Rec r{1, 0};
    // The iterator holds a path of nodes that any of these three changes could alter, so they are
    // refused while it is attached.
    EXPECT_FATAL(BTreeInsert(&tree, &r), "!m_iterators");
    EXPECT_FATAL(BTreeRemove(&tree, &r), "!m_iterators");
    EXPECT_FATAL(BTreeClear(&tree), "!m_iterators");

    BTreeIterRelease(&iter);
    EXPECT_EQ(tree.m_iterators, 0u);
    EXPECT_TRUE(BTreeRemove(&tree, &r));
    {
        CBTreeIter scoped;
        BTreeIterLast(&scoped, &tree);
        EXPECT_EQ(tree.m_iterators, 1u);
    }
    EXPECT_EQ(tree.m_iterators, 0u);  // released when it goes out of scope
}

}  // namespace BTreeTest_cpp

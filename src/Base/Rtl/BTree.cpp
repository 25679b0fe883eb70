#include "Base/Rtl/BTree.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"

#include <cstring>
#include <utility>

static BTreeNode* NodeAlloc() {
    return static_cast<BTreeNode*>(MEMALLOC(sizeof(BTreeNode), MEM_FLAG_ZERO));
}

static bool NodeIsLeaf(const BTreeNode* node) {
    return !node->child[0];
}

// The position of the last record that the key does not order before (0 when it
// orders before record 1), and whether that record compares equal.
static uint32_t NodeSearch(const BTreeNode* node, const void* key, BTreeCompare compare,
                           void* userData, bool* equal) {
    *equal = false;
    if (compare(key, node->record[1], userData) < 0)
        return 0;
    uint32_t i = node->count;
    for (; i > 1; --i) {
        int order = compare(key, node->record[i], userData);
        if (order >= 0) {
            *equal = order == 0;
            return i;
        }
    }
    *equal = compare(key, node->record[1], userData) == 0;
    return 1;
}

// Puts record (with right as the child after it) at position `at` of node. A full
// node splits: it keeps the lower 8, a new right node takes the upper 8, and the
// middle record goes up through *up and *split. Returns whether it split.
static bool NodeInsertAt(BTreeNode* node, uint32_t at, void* record, BTreeNode* right,
                         void** up, BTreeNode** split) {
    if (node->count < BTREE_MAX_RECORDS) {
        for (uint32_t i = node->count; i >= at; --i) {
            node->record[i + 1] = node->record[i];
            node->child[i + 1] = node->child[i];
        }
        node->record[at] = record;
        node->child[at] = right;
        ++node->count;
        return false;
    }

    void* records[BTREE_MAX_RECORDS + 2];
    BTreeNode* children[BTREE_MAX_RECORDS + 2];
    children[0] = node->child[0];
    for (uint32_t from = 1, to = 1; to <= BTREE_MAX_RECORDS + 1; ++to) {
        if (to == at) {
            records[to] = record;
            children[to] = right;
        } else {
            records[to] = node->record[from];
            children[to] = node->child[from];
            ++from;
        }
    }

    BTreeNode* upper = NodeAlloc();
    constexpr uint32_t keep = BTREE_MIN_RECORDS;
    upper->count = keep;
    upper->child[0] = children[keep + 1];
    for (uint32_t i = 1; i <= keep; ++i) {
        upper->record[i] = records[keep + 1 + i];
        upper->child[i] = children[keep + 1 + i];
    }
    node->count = keep;
    for (uint32_t i = 1; i <= keep; ++i) {
        node->record[i] = records[i];
        node->child[i] = children[i];
    }
    for (uint32_t i = keep + 1; i <= BTREE_MAX_RECORDS; ++i) {
        node->record[i] = nullptr;
        node->child[i] = nullptr;
    }
    *up = records[keep + 1];
    *split = upper;
    return true;
}

static bool InsertInto(const CBTree* tree, BTreeNode* node, void* copy, void** up,
                       BTreeNode** split) {
    bool equal;
    uint32_t pos = NodeSearch(node, copy, tree->m_compare, nullptr, &equal);
    void* record = copy;
    BTreeNode* right = nullptr;
    if (!NodeIsLeaf(node) && !InsertInto(tree, node->child[pos], copy, &record, &right))
        return false;
    // After the records it equals; a split child's middle record lands at the same place.
    return NodeInsertAt(node, pos + 1, record, right, up, split);
}

CBTree::CBTree(BTreeCompare compare, uint32_t recordSize)
    : m_compare(compare), m_recordSize(recordSize) {}

CBTree::~CBTree() {
    BTreeDestroy(this);
}

void BTreeInsert(CBTree* tree, const void* record) {
    ASSERTMSG(!tree->m_iterators, "!m_iterators");
    void* copy = SparePoolAlloc(&tree->m_spare, tree->m_recordSize, "BTreeSpare");
    std::memcpy(copy, record, tree->m_recordSize);

    if (!tree->m_root) {
        BTreeNode* root = NodeAlloc();
        root->count = 1;
        root->record[1] = copy;
        tree->m_root = root;
        return;
    }
    void* up;
    BTreeNode* split;
    if (InsertInto(tree, tree->m_root, copy, &up, &split)) {
        BTreeNode* root = NodeAlloc();
        root->count = 1;
        root->child[0] = tree->m_root;
        root->record[1] = up;
        root->child[1] = split;
        tree->m_root = root;
    }
}

void* BTreeFind(const CBTree* tree, const void* key, BTreeCompare keyCompare, void* userData) {
    for (const BTreeNode* node = tree->m_root; node;) {
        bool equal;
        uint32_t pos = NodeSearch(node, key, keyCompare, userData, &equal);
        if (equal)
            return node->record[pos];
        node = node->child[pos];
    }
    return nullptr;
}

// Moves child p's left neighbour, the separating record p and child p into the
// neighbour, and frees child p.
static void MergeIntoLeft(BTreeNode* parent, uint32_t p) {
    BTreeNode* left = parent->child[p - 1];
    BTreeNode* child = parent->child[p];
    uint32_t n = left->count;
    left->record[n + 1] = parent->record[p];
    left->child[n + 1] = child->child[0];
    for (uint32_t i = 1; i <= child->count; ++i) {
        left->record[n + 1 + i] = child->record[i];
        left->child[n + 1 + i] = child->child[i];
    }
    left->count = n + 1 + child->count;
    MEMFREE(child);

    for (uint32_t i = p; i < parent->count; ++i) {
        parent->record[i] = parent->record[i + 1];
        parent->child[i] = parent->child[i + 1];
    }
    parent->record[parent->count] = nullptr;
    parent->child[parent->count] = nullptr;
    --parent->count;
}

// The separating record moves down to the end of child p, the right neighbour's
// first record moves up, and its first child moves over.
static void BorrowFromRight(BTreeNode* parent, uint32_t p) {
    BTreeNode* child = parent->child[p];
    BTreeNode* right = parent->child[p + 1];
    ++child->count;
    child->record[child->count] = parent->record[p + 1];
    child->child[child->count] = right->child[0];
    parent->record[p + 1] = right->record[1];
    right->child[0] = right->child[1];
    for (uint32_t i = 1; i < right->count; ++i) {
        right->record[i] = right->record[i + 1];
        right->child[i] = right->child[i + 1];
    }
    right->record[right->count] = nullptr;
    right->child[right->count] = nullptr;
    --right->count;
}

// Mirror image of BorrowFromRight.
static void BorrowFromLeft(BTreeNode* parent, uint32_t p) {
    BTreeNode* child = parent->child[p];
    BTreeNode* left = parent->child[p - 1];
    for (uint32_t i = child->count; i >= 1; --i) {
        child->record[i + 1] = child->record[i];
        child->child[i + 1] = child->child[i];
    }
    child->child[1] = child->child[0];
    child->record[1] = parent->record[p];
    child->child[0] = left->child[left->count];
    ++child->count;
    parent->record[p] = left->record[left->count];
    left->record[left->count] = nullptr;
    left->child[left->count] = nullptr;
    --left->count;
}

// Child p has dropped below the minimum; refill it from a neighbour or merge.
static void RepairChild(BTreeNode* parent, uint32_t p) {
    if (p > 0) {
        bool leftAtMinimum = parent->child[p - 1]->count <= BTREE_MIN_RECORDS;
        if (leftAtMinimum && p < parent->count &&
            parent->child[p + 1]->count > BTREE_MIN_RECORDS)
            BorrowFromRight(parent, p);
        else if (leftAtMinimum)
            MergeIntoLeft(parent, p);
        else
            BorrowFromLeft(parent, p);
    } else if (parent->child[1]->count <= BTREE_MIN_RECORDS) {
        MergeIntoLeft(parent, 1);
    } else {
        BorrowFromRight(parent, 0);
    }
}

// Removes one record equal to the key from the subtree; returns its copy or null.
static void* RemoveFrom(const CBTree* tree, BTreeNode* node, const void* key) {
    bool equal;
    uint32_t pos = NodeSearch(node, key, tree->m_compare, nullptr, &equal);
    if (NodeIsLeaf(node)) {
        if (!equal)
            return nullptr;
        void* removed = node->record[pos];
        for (uint32_t i = pos; i < node->count; ++i)
            node->record[i] = node->record[i + 1];
        node->record[node->count] = nullptr;
        --node->count;
        return removed;
    }
    if (equal) {
        // Trade places with the successor, which then leaves from a leaf below.
        BTreeNode* leaf = node->child[pos];
        while (!NodeIsLeaf(leaf))
            leaf = leaf->child[0];
        std::swap(node->record[pos], leaf->record[1]);
    }
    void* removed = RemoveFrom(tree, node->child[pos], key);
    if (removed && node->child[pos]->count < BTREE_MIN_RECORDS)
        RepairChild(node, pos);
    return removed;
}

bool BTreeRemove(CBTree* tree, const void* key) {
    ASSERTMSG(!tree->m_iterators, "!m_iterators");
    BTreeNode* root = tree->m_root;
    if (!root)
        return false;
    void* removed = RemoveFrom(tree, root, key);
    if (!root->count) {
        tree->m_root = root->child[0];
        MEMFREE(root);
    }
    if (!removed)
        return false;
    SparePoolFree(&tree->m_spare, removed);
    return true;
}

static void FreeNodes(BTreeNode* node) {
    if (!NodeIsLeaf(node)) {
        for (uint32_t i = 0; i <= node->count; ++i)
            FreeNodes(node->child[i]);
    }
    MEMFREE(node);
}

void BTreeDestroy(CBTree* tree) {
    // The record copies live in the pool's blocks, which go all at once.
    if (tree->m_root)
        FreeNodes(tree->m_root);
    tree->m_root = nullptr;
    SparePoolFreeAll(&tree->m_spare);
}

void BTreeClear(CBTree* tree) {
    ASSERTMSG(!tree->m_iterators, "!m_iterators");
    BTreeDestroy(tree);
}

CBTreeIter::~CBTreeIter() {
    BTreeIterRelease(this);
}

void* BTreeIterLast(CBTreeIter* iter, CBTree* tree) {
    BTreeIterRelease(iter);
    BTreeNode* node = tree->m_root;
    if (!node)
        return nullptr;
    iter->m_tree = tree;
    ++tree->m_iterators;
    for (;;) {
        ASSERT(iter->m_depth < BTREE_MAX_DEPTH);
        iter->m_stack[iter->m_depth++] = {node, node->count};
        if (NodeIsLeaf(node))
            return node->record[node->count];
        node = node->child[node->count];
    }
}

void BTreeIterRelease(CBTreeIter* iter) {
    if (iter->m_tree) {
        --iter->m_tree->m_iterators;
        iter->m_tree = nullptr;
    }
    iter->m_depth = 0;
}

// Ordered multiset of fixed-size records in a B-tree of up to 16 records per node.
// The tree keeps its own copy of every record, drawn from a spare pool, so callers
// insert by value and find by key. Equal records are all kept, a new one after the
// ones it equals. The archive keeps its free space in two such trees (by offset and
// by size) to find a fitting extent and merge neighbours. Nothing here locks: the
// owner does. Changing a tree while an iterator is attached is a fatal error.
#pragma once

#include "Base/Rtl/SparePool.h"

#include <cstdint>

// Orders record a against record b: negative, 0 or positive. A key compare used with
// BTreeFind takes (key, stored record, user data) and must agree with the tree's order.
using BTreeCompare = int (*)(const void* a, const void* b, void* userData);

inline constexpr uint32_t BTREE_MAX_RECORDS = 16;
inline constexpr uint32_t BTREE_MIN_RECORDS = 8;  // every node but the root
// Deeper than any tree that fits in memory: below the root a node has at least 9 children.
inline constexpr uint32_t BTREE_MAX_DEPTH = 16;

// Children and records interleave as child 0, record 1, child 1, ..., record n, child n:
// every record under child i-1 orders before record i, every one under child i at or
// after it. A leaf has only null children. record[0] is unused so that indices match.
struct BTreeNode {
    uint32_t count;
    BTreeNode* child[BTREE_MAX_RECORDS + 1];
    void* record[BTREE_MAX_RECORDS + 1];
};

class CBTree {
public:
    CBTree(BTreeCompare compare, uint32_t recordSize);
    ~CBTree();
    CBTree(const CBTree&) = delete;
    CBTree& operator=(const CBTree&) = delete;

    BTreeNode* m_root = nullptr;
    BTreeCompare m_compare;
    CSparePool m_spare;  // the tree's record copies
    uint32_t m_recordSize;
    uint32_t m_iterators = 0;
};

// Copies recordSize bytes of the record into the tree.
void BTreeInsert(CBTree* tree, const void* record);
// A stored record for which keyCompare(key, record, userData) is 0, or null.
void* BTreeFind(const CBTree* tree, const void* key, BTreeCompare keyCompare, void* userData);
// Removes one stored record equal to the key under the tree's compare; false when none is.
bool BTreeRemove(CBTree* tree, const void* key);
// Removes every record and releases the nodes and the pool's blocks.
void BTreeClear(CBTree* tree);
// BTreeClear for a tree going away; attached iterators are not checked.
void BTreeDestroy(CBTree* tree);

// A position in a tree: the (node, index) path from the root down.
class CBTreeIter {
public:
    CBTreeIter() = default;
    ~CBTreeIter();
    CBTreeIter(const CBTreeIter&) = delete;
    CBTreeIter& operator=(const CBTreeIter&) = delete;

    struct Position {
        BTreeNode* node;
        uint32_t index;
    };
    CBTree* m_tree = nullptr;
    uint32_t m_depth = 0;
    Position m_stack[BTREE_MAX_DEPTH];
};

// Attaches to the tree at its greatest record and returns it; null (detached) when empty.
void* BTreeIterLast(CBTreeIter* iter, CBTree* tree);
// Detaches the iterator so that the tree may change again.
void BTreeIterRelease(CBTreeIter* iter);

// The spatial tree that keeps occluding polygons (and the world boxes of whole
// geometries) near each other, so a segment query visits only what lies near its path.
// Items are placed by 32-bit cell coordinates of their centres; internal nodes split
// one axis at one bit, and items too large for a node hang in its list, ordered by
// size. The tree never allocates: internal nodes come from a pool that the items' own
// spare nodes fill.
#pragma once

#include <cstdint>

// Flags of a tree item.
inline constexpr uint32_t SOUND_GEOMETRY_ITEM_AXIS = 0x3;      // split axis of an internal node
inline constexpr uint32_t SOUND_GEOMETRY_ITEM_LEAF = 0x4;      // a polygon or a geometry box
inline constexpr uint32_t SOUND_GEOMETRY_ITEM_BOX = 0x8;       // box computed
inline constexpr uint32_t SOUND_GEOMETRY_ITEM_LISTED = 0x10;   // hangs in another item's list
inline constexpr uint32_t SOUND_GEOMETRY_ITEM_POOLED = 0x20;   // lies in the free-node pool
inline constexpr uint32_t SOUND_GEOMETRY_ITEM_IN_TREE = 0x40;
inline constexpr uint32_t SOUND_GEOMETRY_ITEM_GIVEN = 0x400;   // was given to the pool

enum SoundGeometryBox : int32_t { MIN_X, MAX_X, MIN_Y, MAX_Y, MIN_Z, MAX_Z };

struct SoundGeometryItem {
    float box[6] = {};  // SoundGeometryBox order
    uint32_t flags = 0;
    uint32_t cellSize = 0;  // a leaf's extent as a power of two; a node's split bit
    uint32_t cell[3] = {};
    SoundGeometryItem* parent = nullptr;  // a list member's parent is the item holding the list
    SoundGeometryItem* child[2] = {};
    SoundGeometryItem* next = nullptr;  // the first member of this item's list, then the list's chain
};

struct SoundGeometryTree {
    SoundGeometryItem* root = nullptr;
    float origin[3] = {};
    float scale = 1.0f / 1000.0f;
    SoundGeometryItem* pool = nullptr;  // free internal nodes, chained by next
};

// A test of one item reached by a query; false stops the query.
using SoundGeometryTest = bool (*)(SoundGeometryItem* item, void* context);

// Puts node into the tree's free-node pool (once per node).
void SoundGeometryTreeGiveNode(SoundGeometryTree* tree, SoundGeometryItem* node);
// Computes the item's cell coordinates and cellSize from its box.
void SoundGeometryTreePlace(const SoundGeometryTree* tree, const float box[6], uint32_t cell[3], uint32_t* cellSize);
// The item's box must be set. Nothing when it is already in the tree.
void SoundGeometryTreeInsert(SoundGeometryTree* tree, SoundGeometryItem* item);
// Nothing unless the item is in the tree.
void SoundGeometryTreeRemove(SoundGeometryTree* tree, SoundGeometryItem* item);
// After the item's box changed: recomputes boxes when it stays in its cell, else
// re-inserts it.
void SoundGeometryTreeUpdate(SoundGeometryTree* tree, SoundGeometryItem* item);
// Recomputes the boxes of the internal nodes from item up to the root.
void SoundGeometryTreeRecomputeBoxes(SoundGeometryItem* item);
// Runs test on every item whose node the segment start..end reaches; true unless a
// test stopped the query.
bool SoundGeometryTreeQuery(const SoundGeometryTree* tree, const float start[3], const float end[3],
                            SoundGeometryTest test, void* context);

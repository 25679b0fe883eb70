/*
 * Keeps boxes in a binary tree over a fixed-point grid and finds those a segment may touch.
 * Placing turns a box into a grid cell for its centre and a power-of-two size; inner nodes split
 * space at one bit of one axis, and items too large for a split, or in the same place as a leaf,
 * hang in a list at that node. The tree allocates nothing: inner nodes come from a pool of nodes
 * that callers lend through SoundGeometryTreeGiveNode, and they must live as long as the tree uses
 * them.
 */
#include "External/Src/Mixr/src/SoundGeometryTree.h"

#include "Base/Rtl/RtlMath.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>

namespace {

constexpr double UNIT = 1073741824.0;  // 2^30: the tree's space spans 0..2^31 around the origin

uint32_t Axis(const SoundGeometryItem* item) {
    return item->flags & SOUND_GEOMETRY_ITEM_AXIS;
}

bool IsLeaf(const SoundGeometryItem* item) {
    return (item->flags & SOUND_GEOMETRY_ITEM_LEAF) != 0;
}

// Puts to in from's place under from's parent (or as the root).
void Replace(SoundGeometryTree* tree, SoundGeometryItem* from, SoundGeometryItem* to) {
    SoundGeometryItem* parent = from->parent;
    // Without a parent, from was the root.
    if (!parent)
        tree->root = to;
    else
        parent->child[parent->child[0] == from ? 0 : 1] = to;
    if (to)
        to->parent = parent;
}

// The list is sorted by rising cell size, so the member that takes over when its leaf is removed
// is the smallest. The parent of each member is the holder, not its neighbour in the list.
void HangInList(SoundGeometryItem* holder, SoundGeometryItem* item) {
    item->flags |= SOUND_GEOMETRY_ITEM_LISTED;
    item->parent = holder;
    SoundGeometryItem* prev = holder;
    while (prev->next && prev->next->cellSize < item->cellSize)
        prev = prev->next;
    item->next = prev->next;
    prev->next = item;
}

void Widen(float* box, const float* by) {
    for (int a = 0; a < 3; ++a) {
        box[2 * a] = std::min(box[2 * a], by[2 * a]);
        box[2 * a + 1] = std::max(box[2 * a + 1], by[2 * a + 1]);
    }
}

void InsertFrom(SoundGeometryTree* tree, SoundGeometryItem* item, SoundGeometryItem* from);

// Takes a list off its holder and inserts its members again from from.
void Reinsert(SoundGeometryTree* tree, SoundGeometryItem* list, SoundGeometryItem* from) {
    while (list) {
        // Read before the insertion, which links the item anew.
        SoundGeometryItem* next = list->next;
        list->next = nullptr;
        list->parent = nullptr;
        list->flags &= ~SOUND_GEOMETRY_ITEM_LISTED;
        InsertFrom(tree, list, from ? from : tree->root);
        list = next;
    }
}

// The largest bit at which item must split off from r; 0 when none.
uint32_t SplitBit(const SoundGeometryItem* r, const SoundGeometryItem* item, uint32_t* axis) {
    uint32_t bit = 0;
    // Looks for the highest differing bit above both sizes; on equal bits the lower axis wins.
    // Cells 12 (1100) and 5 (0101) differ by 1001, so they split at bit 8 if both sizes are below
    // 8.
    if (IsLeaf(r)) {
        for (uint32_t a = 0; a < 3; ++a) {
            const uint32_t d = std::bit_floor(r->cell[a] ^ item->cell[a]);
            if (d > r->cellSize && d > item->cellSize && d > bit) {
                bit = d;
                *axis = a;
            }
        }
        return bit;
    }
    // Bits below the node's own split are decided further down and are masked off. The new split
    // goes above this node only if its bit is larger, or equal on a lower axis, which keeps the
    // order of splits the same on every path.
    const uint32_t mask = ~(r->cellSize - 1);
    for (uint32_t a = 0; a < 3; ++a) {
        const uint32_t d = std::bit_floor((r->cell[a] ^ item->cell[a]) & mask);
        const bool qualifies = d > item->cellSize && (d > r->cellSize || (d == r->cellSize && a < Axis(r)));
        if (qualifies && d > bit) {
            bit = d;
            *axis = a;
        }
    }
    return bit;
}

// Puts an inner node from the pool in r's place, with r and item as its children.
void Split(SoundGeometryTree* tree, SoundGeometryItem* r, SoundGeometryItem* item, uint32_t bit, uint32_t axis) {
    SoundGeometryItem* n = tree->pool;
    assert(n && "geometry node pool empty");
    tree->pool = n->next;
    // The lent mark stays with the node, while the pool mark is dropped.
    n->flags = (n->flags & SOUND_GEOMETRY_ITEM_GIVEN) | axis | SOUND_GEOMETRY_ITEM_IN_TREE;
    n->cellSize = bit;
    // The node's cell is the middle of the space it divides. With bit 8 on axis 0, cell 5 gives (5
    // & ~15) | 8 = 8, so 12 goes to one side and 5 to the other. Lower axes are already split at
    // this bit, so their space is half as wide: 21 gives 16 | 4 = 20.
    for (uint32_t a = 0; a < 3; ++a) {
        if (a >= axis)
            n->cell[a] = (item->cell[a] & ~(2 * bit - 1)) | bit;
        else
            n->cell[a] = (item->cell[a] & ~(bit - 1)) | (bit >> 1);
    }
    // Child 0 is the upper half, as the descent in InsertFrom expects.
    const bool rFirst = (r->cell[axis] & bit) != 0;
    Replace(tree, r, n);
    n->child[0] = rFirst ? r : item;
    n->child[1] = rFirst ? item : r;
    n->next = nullptr;
    r->parent = item->parent = n;
    // Items listed at r may belong at or above the new node, so they are inserted again from its
    // parent, once the new node is fully linked.
    SoundGeometryItem* list = r->next;
    r->next = nullptr;
    SoundGeometryTreeRecomputeBoxes(n);
    Reinsert(tree, list, n->parent);
}

void InsertFrom(SoundGeometryTree* tree, SoundGeometryItem* item, SoundGeometryItem* r) {
    if (!tree->root) {
        tree->root = item;
        item->parent = nullptr;
        return;
    }
    for (;;) {
        uint32_t axis = 0;
        const uint32_t bit = SplitBit(r, item, &axis);
        if (bit) {
            Split(tree, r, item, bit, axis);
            return;
        }
        // An item at least as large as the split could reach across it, so it stays at this node
        // instead of going down.
        if (item->cellSize >= r->cellSize || IsLeaf(r)) {
            HangInList(r, item);
            SoundGeometryTreeRecomputeBoxes(r);
            return;
        }
        const uint32_t a = Axis(r);
        r = item->cell[a] >= r->cell[a] ? r->child[0] : r->child[1];
    }
}

// Walks one subtree with the segment clipped to its box; s and e are changed in place. False means
// that a test asked to stop, true that the walk goes on, also when the box was missed.
bool Visit(SoundGeometryItem* node, float s[3], float e[3], SoundGeometryTest test, void* context) {
    // Tested before the clipping, because a leaf's box does not cover the items listed at it.
    for (SoundGeometryItem* m = node->next; m; m = m->next) {
        if (!test(m, context))
            return false;
    }
    for (int a = 0; a < 3; ++a) {
        for (int side = 0; side < 2; ++side) {
            const float face = node->box[2 * a + side];
            auto beyond = [&](const float* p) { return side == 0 ? p[a] < face : p[a] > face; };
            const bool sOut = beyond(s), eOut = beyond(e);
            if (sOut && eOut)
                return true;
            if (sOut || eOut) {
                float* moved = sOut ? s : e;
                const float* other = sOut ? e : s;
                // The end outside is moved to the face: from 0 towards 10 with a face at 4, t =
                // 0.4. The other end is not beyond the face, so the divisor is not zero.
                const float t = (face - moved[a]) / (other[a] - moved[a]);
                for (int k = 0; k < 3; ++k)
                    moved[k] += t * (other[k] - moved[k]);
                moved[a] = face;
            }
        }
    }
    if (IsLeaf(node))
        return test(node, context);
    // The first child clips s and e further, so the second needs its own copy of the segment.
    float s2[3] = {s[0], s[1], s[2]}, e2[3] = {e[0], e[1], e[2]};
    if (!Visit(node->child[0], s, e, test, context))
        return false;
    return Visit(node->child[1], s2, e2, test, context);
}

}  // namespace

void SoundGeometryTreeGiveNode(SoundGeometryTree* tree, SoundGeometryItem* node) {
    // A node is lent once. Wiping it again could destroy an inner node in use.
    if (node->flags & SOUND_GEOMETRY_ITEM_GIVEN)
        return;
    *node = SoundGeometryItem{};
    node->flags = SOUND_GEOMETRY_ITEM_GIVEN | SOUND_GEOMETRY_ITEM_POOLED;
    node->next = tree->pool;
    tree->pool = node;
}

// With a world width of 1000, a centre at 250 becomes 1.25 * 2^30, and an extent of 10 becomes
// about 10737418, rounded down to 2^23. Doubles are used because a float cannot hold 30
// significant bits.
void SoundGeometryTreePlace(const SoundGeometryTree* tree, const float box[6], uint32_t cell[3], uint32_t* cellSize) {
    double extent = 0.0;
    for (int a = 0; a < 3; ++a) {
        const double centre = (static_cast<double>(box[2 * a]) + box[2 * a + 1]) / 2.0;
        cell[a] = MathTruncSaturate<uint32_t>(std::round((centre - tree->origin[a]) * tree->scale * UNIT + UNIT));
        extent = std::max(extent, static_cast<double>(box[2 * a + 1]) - box[2 * a]);
    }
    *cellSize = std::bit_floor(MathTruncSaturate<uint32_t>(std::round(tree->scale * extent * UNIT)));
}

// The box must be filled in beforehand, and one pooled node must be free in case the item splits a
// node.
void SoundGeometryTreeInsert(SoundGeometryTree* tree, SoundGeometryItem* item) {
    if (item->flags & SOUND_GEOMETRY_ITEM_IN_TREE)
        return;
    item->flags |= SOUND_GEOMETRY_ITEM_LEAF | SOUND_GEOMETRY_ITEM_IN_TREE;
    item->parent = item->next = nullptr;
    item->child[0] = item->child[1] = nullptr;
    SoundGeometryTreePlace(tree, item->box, item->cell, &item->cellSize);
    InsertFrom(tree, item, tree->root);
}

void SoundGeometryTreeRemove(SoundGeometryTree* tree, SoundGeometryItem* item) {
    if (!(item->flags & SOUND_GEOMETRY_ITEM_IN_TREE))
        return;
    SoundGeometryItem* parent = item->parent;
    SoundGeometryItem* from = parent;
    if (item->flags & SOUND_GEOMETRY_ITEM_LISTED) {
        SoundGeometryItem* prev = parent;
        while (prev->next != item)
            prev = prev->next;
        // The other members keep their holder, so only the link is closed.
        prev->next = item->next;
    } else if (SoundGeometryItem* first = item->next) {
        // The first listed item becomes the leaf, and the rest of the list now hangs at it.
        first->flags &= ~SOUND_GEOMETRY_ITEM_LISTED;
        for (SoundGeometryItem* m = first->next; m; m = m->next)
            m->parent = first;
        Replace(tree, item, first);
    } else if (!parent) {
        tree->root = nullptr;
    } else {
        // A parent with one child left is not kept: the sibling moves up and the parent goes back
        // to the pool.
        SoundGeometryItem* sibling = parent->child[parent->child[0] == item ? 1 : 0];
        SoundGeometryItem* grand = parent->parent;
        Replace(tree, parent, sibling);
        SoundGeometryItem* list = parent->next;
        // The node may be the spare of another item still in the tree, so its lent mark must
        // outlast the wipe.
        const uint32_t given = parent->flags & SOUND_GEOMETRY_ITEM_GIVEN;
        *parent = SoundGeometryItem{};
        parent->flags = given | SOUND_GEOMETRY_ITEM_POOLED;
        parent->next = tree->pool;
        tree->pool = parent;
        SoundGeometryTreeRecomputeBoxes(grand);
        Reinsert(tree, list, grand);
        from = grand;
    }
    SoundGeometryTreeRecomputeBoxes(from);
    item->parent = item->next = nullptr;
    item->child[0] = item->child[1] = nullptr;
    item->flags &= ~(SOUND_GEOMETRY_ITEM_LISTED | SOUND_GEOMETRY_ITEM_IN_TREE);
}

void SoundGeometryTreeUpdate(SoundGeometryTree* tree, SoundGeometryItem* item) {
    if (!(item->flags & SOUND_GEOMETRY_ITEM_IN_TREE))
        return;
    uint32_t cell[3], cellSize;
    SoundGeometryTreePlace(tree, item->box, cell, &cellSize);
    // An item of the same size in the same cell keeps its place and only the boxes above it
    // change. At size 2^23 and width 1000 a cell is about 7.8 units wide. Size 0 compares the
    // exact coordinates.
    if (cellSize == item->cellSize) {
        const uint32_t mask = cellSize ? ~(cellSize - 1) : ~0u;
        if (((cell[0] ^ item->cell[0]) & mask) == 0 && ((cell[1] ^ item->cell[1]) & mask) == 0 &&
            ((cell[2] ^ item->cell[2]) & mask) == 0) {
            SoundGeometryTreeRecomputeBoxes(item->parent);
            return;
        }
    }
    SoundGeometryTreeRemove(tree, item);
    SoundGeometryTreeInsert(tree, item);
}

// Goes from item up to the root, so the boxes below item must be current. Leaves are skipped
// because their boxes belong to the caller.
void SoundGeometryTreeRecomputeBoxes(SoundGeometryItem* item) {
    for (SoundGeometryItem* n = item; n; n = n->parent) {
        if (IsLeaf(n))
            continue;
        std::copy(n->child[0]->box, n->child[0]->box + 6, n->box);
        Widen(n->box, n->child[1]->box);
        for (SoundGeometryItem* m = n->next; m; m = m->next)
            Widen(n->box, m->box);
        // A leaf's listed items are not in its box, so they are added here; an inner child's box
        // includes its own list.
        for (SoundGeometryItem* c : n->child) {
            if (IsLeaf(c)) {
                for (SoundGeometryItem* m = c->next; m; m = m->next)
                    Widen(n->box, m->box);
            }
        }
        n->flags |= SOUND_GEOMETRY_ITEM_BOX;
    }
}

// The walk clips copies, so the caller's ends stay whole for its test function. An empty tree
// counts as a finished walk.
bool SoundGeometryTreeQuery(const SoundGeometryTree* tree, const float start[3], const float end[3],
                            SoundGeometryTest test, void* context) {
    if (!tree->root)
        return true;
    float s[3] = {start[0], start[1], start[2]}, e[3] = {end[0], end[1], end[2]};
    return Visit(tree->root, s, e, test, context);
}

/*
 * Splits the leaf boxes of chunks into triangle trees and turns those into index lists, as
 * decimate work that can stop and resume. TrnTriangulatePending rebuilds trees, TrnSendEdgeSplits
 * carries splits over chunk edges, and TrnDecimateStep writes indices. When a split has to create
 * its partner, TrnPropagateSplit queues the consequence: in s_splitList for the same chunk, in
 * edgeSplits for the neighbour. The scratch variables are shared by all chunks, so one chunk must
 * be finished before the next begins.
 */
#include "Engine/Map/Terrain/TrnTriangulate.h"

#include <algorithm>
#include <bit>

#include "Base/Os/Assert.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Map/Terrain/TrnLod.h"
#include "Engine/Map/Terrain/TrnTables.h"

namespace {

// Inverse of EdgeDirection. Opposite sides differ in the lowest bit, so dir ^ 1 turns left (0)
// into right (1) and top (2) into bottom (3).
constexpr uint32_t kEdges[DIRECTIONS] = {EDGE_LEFT, EDGE_RIGHT, EDGE_TOP, EDGE_BOTTOM};
// Room for a chunk split down to single tiles: 32 * 32 tiles * 2 triangles * 3 corners = 6144.
constexpr uint32_t kIndexScratch = 6144;
constexpr int32_t kFinishAllowance = 5000000;

// A split still to be applied inside the chunk in hand: the corners of `box` on side `edge` must
// become vertices.
struct SplitItem {
    uint32_t box;
    uint32_t edge;
};

// Nodes are allocated 32 at a time and not deleted singly; the chain lets TrnSplitNodePoolFree
// delete whole blocks.
struct SplitBlock {
    SplitBlock* next;
    CTrnSplitNode nodes[32];
};

SplitBlock* s_blocks = nullptr;
CTrnSplitNode* s_freeNodes = nullptr;
// The four saved lists count as users from the start.
uint32_t s_poolUsers = DIRECTIONS;
// Holds a chunk's previous edge lists while TrnTriangulateChunk makes the new ones; empty between
// its calls.
CTrnSplitList s_saved[DIRECTIONS];
TArray<SplitItem> s_splitList{32};
// Quadrants from a box up to its leaf, deepest first. TrnForceEdgeSplits has consumed them before
// it recurses, so one buffer serves every level.
uint32_t s_path[CHUNK_SIZE_LOG2];
uint16_t s_indices[kIndexScratch];

CTrnSplitNode* TakeNode() {
    if (!s_freeNodes) {
        auto* block = new SplitBlock;
        block->next = s_blocks;
        s_blocks = block;
        for (CTrnSplitNode& node : block->nodes) {
            node.next = s_freeNodes;
            s_freeNodes = &node;
        }
    }
    CTrnSplitNode* node = s_freeNodes;
    s_freeNodes = node->next;
    return node;
}

// Adds at the head without looking for duplicates, so a box can appear twice; applying it again
// changes nothing.
void PushSplit(CTrnSplitList* list, uint32_t box) {
    CTrnSplitNode* node = TakeNode();
    node->box = box;
    node->next = list->head;
    list->head = node;
    ++list->count;
}

uint32_t EdgeDirection(uint32_t edge) {
    switch (edge) {
    case EDGE_LEFT: return 0;
    case EDGE_RIGHT: return 1;
    case EDGE_TOP: return 2;
    case EDGE_BOTTOM: return 3;
    default: FATAL("Unknown edge type.");
    }
}

bool AtTerrainBorder(const CTrnChunk* chunk, uint32_t direction, Coord2u dims) {
    switch (direction) {
    case 0: return chunk->coord.x == 0;
    case 1: return chunk->coord.x + 1 >= dims.x;
    case 2: return chunk->coord.y == 0;
    default: return chunk->coord.y + 1 >= dims.y;
    }
}

// Bits run from the lowest of each byte: offset 4 and node 5 give bit 9, which is bit 1 of byte 1.
bool TestBit(const CTrnTriMap& tm, uint32_t node) {
    uint32_t i = tm.m_bitOffset + node;
    return (tm.bits[i >> 3] >> (i & 7)) & 1;
}
void SetBit(CTrnTriMap& tm, uint32_t node) {
    uint32_t i = tm.m_bitOffset + node;
    tm.bits[i >> 3] |= uint8_t(1u << (i & 7));
}

// The children of n are 2n + 2 and 2n + 3, so 14 and 15 both give 6. Roots 0 and 1 have no parent
// and would wrap, so callers must stop at them.
uint32_t Parent(uint32_t node) {
    return node / 2 - 1;
}

// Splits a node and makes sure its base partner is split; a partner that had to be created
// passes the split on across the box's side. Gives the first child.
uint32_t SplitWithPartner(CTrnChunk* chunk, CTrnTriMap& tm, uint32_t box, uint32_t node, Coord2u dims,
                          TArray<CTrnEdgeMsg>* messages, uint32_t* borderCount, uint32_t* borderChild) {
    // Only the partner's result matters here; the value from splitting the node itself is not
    // used.
    bool forced = false;
    uint32_t first = 0;
    *borderCount = TrnTriSplit(tm, node, &first, borderChild, &forced);
    uint32_t partner = TrnNodePartner[node];
    // The two share a base, so its new midpoint must be a vertex of both, or a crack could open
    // along it.
    if (!TrnTriIsSplit(tm, partner)) {
        TrnTriSplit(tm, partner, nullptr, nullptr, &forced);
        if (forced)
            TrnPropagateSplit(chunk, box, node, dims, messages);
    }
    return first;
}

// Whether the node's base lies on the given side of the square (origin, size) in the 32-tile frame.
bool BaseOnSide(uint32_t node, uint32_t edge, Coord2u o, uint32_t size) {
    // Entries 1 and 2 are the ends of the base; entry 0 is the apex.
    Coord2u l = TrnVertexOrder[TrnTriTable[node][1]], r = TrnVertexOrder[TrnTriTable[node][2]];
    switch (edge) {
    case EDGE_LEFT: return l.x == o.x && r.x == o.x;
    case EDGE_RIGHT: return l.x == o.x + size && r.x == o.x + size;
    case EDGE_TOP: return l.y == o.y && r.y == o.y;
    default: return l.y == o.y + size && r.y == o.y + size;
    }
}

// Whether a node has an edge on the given side of the 32-tile frame's square (x0, y0, size).
bool HasEdgeOn(uint32_t node, uint32_t edge, Coord2u origin, uint32_t size) {
    uint32_t on = 0;
    for (uint32_t k = 0; k < 3; ++k) {
        Coord2u p = TrnVertexOrder[TrnTriTable[node][k]];
        switch (edge) {
        case EDGE_LEFT: on += p.x == origin.x; break;
        case EDGE_RIGHT: on += p.x == origin.x + size; break;
        case EDGE_TOP: on += p.y == origin.y; break;
        default: on += p.y == origin.y + size; break;
        }
    }
    // Two corners on the line make an edge; a single one only touches it.
    return on >= 2;
}

}  // namespace

// ---- Split node pool ----

void TrnSplitPoolAddUsers(uint32_t users) {
    // Must balance the later TrnSplitListRelease calls, or the blocks would go while lists still
    // hold nodes.
    s_poolUsers += users;
}

void TrnSplitListEmpty(CTrnSplitList* list) {
    while (CTrnSplitNode* node = list->head) {
        list->head = node->next;
        node->next = s_freeNodes;
        s_freeNodes = node;
    }
    list->count = 0;
}

void TrnSplitListRelease(CTrnSplitList* list) {
    TrnSplitListEmpty(list);
    ASSERTMSG(s_poolUsers, "m_users");
    if (!--s_poolUsers)
        TrnSplitNodePoolFree();
}

// Nodes live inside the blocks, so the free list is dropped with them and no list may still hold
// nodes. TakeNode can start over afterwards.
void TrnSplitNodePoolFree() {
    while (SplitBlock* block = s_blocks) {
        s_blocks = block->next;
        delete block;
    }
    s_freeNodes = nullptr;
}

void TrnSplitScratchFree() {
    for (CTrnSplitList& list : s_saved)
        TrnSplitListEmpty(&list);
    if (s_poolUsers == DIRECTIONS)
        TrnSplitNodePoolFree();
    s_splitList.Release();
}

// ---- Triangle maps ----

CTrnTriMap TrnTriMapOf(const CTrnBoxMap* boxMap, uint32_t box) {
    uint32_t s = TrnBoxSize[box];
    // The node count covers both roots and all levels down to half tiles: size 1 gives 2, size 2
    // gives 2 + 4 + 8 = 14, size 32 gives 4094.
    return {boxMap->map + TRN_BOX_MAP_BYTES, TrnBoxBitOffset[box], 4 * s * s - 2};
}

bool TrnTriExists(const CTrnTriMap& triMap, uint32_t node) {
    return node < triMap.nodeCount && TestBit(triMap, node);
}

bool TrnTriIsSplit(const CTrnTriMap& triMap, uint32_t node) {
    // Nodes of the last level have no child bits. At size 2 the limit is 14 / 2 - 1 = 6, and node
    // 5 is the last with children, 12 and 13.
    if (node >= triMap.nodeCount / 2 - 1)
        return false;
    return TestBit(triMap, 2 * node + 2) && TestBit(triMap, 2 * node + 3);
}

uint32_t TrnTriSplit(CTrnTriMap& triMap, uint32_t node, uint32_t* firstChild, uint32_t* borderChild,
                     bool* forced) {
    if (node < triMap.nodeCount / 2 - 1)
        ASSERTMSG(!TrnTriIsSplit(triMap, node), "!triMap.IsTriSplit(triIndex)");
    *forced = false;
    if (!TestBit(triMap, node)) {
        // Create the node: the missing nodes from its nearest existing ancestor down.
        uint32_t missing[16], count = 0;
        // With only the roots present, node 14 collects 14, 6 and 2 and stops at 0. A root must
        // exist, since its parent would wrap.
        for (uint32_t n = node; !TestBit(triMap, n); n = Parent(n)) {
            ASSERTMSG(n >= 2, "success");
            missing[count++] = n;
        }
        // Works from the top down and sets both siblings at each level, so no ancestor is left
        // with half its area uncovered.
        while (count) {
            uint32_t parent = Parent(missing[--count]);
            SetBit(triMap, 2 * parent + 2);
            SetBit(triMap, 2 * parent + 3);
        }
        *forced = true;
    }
    uint32_t first = 2 * node + 2;
    SetBit(triMap, first);
    SetBit(triMap, first + 1);
    // Without firstChild the result is 0, and without borderChild it is 2; border children are
    // counted only when both are asked for.
    if (!firstChild)
        return 0;
    *firstChild = first;
    if (!borderChild)
        return 2;
    uint32_t borders = 0;
    for (uint32_t child = first; child <= first + 1; ++child)
        if (TrnNodeBorder[child]) {
            *borderChild = child;
            ++borders;
        }
    return borders;
}

// ---- Triangulation ----

void TrnTriangulateBox(CTrnChunk* chunk, uint32_t box, Coord2u dims, TArray<CTrnEdgeMsg>* messages) {
    CTrnTriMap tm = TrnTriMapOf(&chunk->box, box);
    // Clear exactly the box's own bits (a one-tile box shares its byte with a sibling).
    for (uint32_t n = 0; n < tm.nodeCount + 2; ++n) {
        uint32_t i = tm.m_bitOffset + n;
        tm.bits[i >> 3] &= uint8_t(~(1u << (i & 7)));
    }
    // The two roots always exist and together cover the box. A one-tile box stops there.
    SetBit(tm, 0);
    SetBit(tm, 1);
    if (TrnBoxSize[box] == 1)
        return;

    struct Token {
        uint32_t node, box, edge;
    };
    // Breadth-first queue of sides to halve. Each token can add two for the next smaller size, so
    // a 32-tile box needs at most 4 + 8 + 16 + 32 + 64 = 124.
    Token tokens[256];
    uint32_t head = 0, tail = 0;
    // Root 0 owns the left and top sides, root 1 the right and bottom ones.
    tokens[tail++] = {0, box, EDGE_LEFT};
    tokens[tail++] = {0, box, EDGE_TOP};
    tokens[tail++] = {1, box, EDGE_RIGHT};
    tokens[tail++] = {1, box, EDGE_BOTTOM};
    while (head < tail) {
        Token token = tokens[head++];
        uint32_t b = token.box, e = token.edge, dir = EdgeDirection(e);
        const CTrnBoxMap* across = &chunk->box;
        if (TrnBoxBorder[b][dir]) {
            // With no chunk across there is nothing finer to meet yet; TrnLinkChunkNeighbours
            // marks lists as pending once one appears.
            if (AtTerrainBorder(chunk, dir, dims) || !chunk->neighbours[dir])
                continue;
            across = &chunk->neighbours[dir]->box;
        }
        if (!TrnBoxIsSplit(across, TrnBoxNeighbour[b][dir]))
            continue;
        // The box across is finer: halve side e of sub-box b.
        uint32_t t = token.node, candidates = 0, borderChild = 0;
        // The node may already be split, for its other side or as somebody's partner; then only
        // the child on the border has to be found.
        if (TrnTriIsSplit(tm, t)) {
            for (uint32_t child = 2 * t + 2; child <= 2 * t + 3; ++child)
                if (TrnNodeBorder[child]) {
                    borderChild = child;
                    ++candidates;
                }
        } else {
            SplitWithPartner(chunk, tm, b, t, dims, messages, &candidates, &borderChild);
        }
        ASSERTMSG(candidates, "borderCount");
        // A root has a child on each of its two sides, so the side decides: for root 0, child 2
        // serves the vertical side and child 3 the other.
        if (candidates == 2)
            borderChild = 2 * t + ((e & EDGE_VERTICAL) ? 2 : 3);
        // Splitting borderChild halves the side itself, leaving u and u + 1 with one half each.
        uint32_t u = 2 * borderChild + 2;
        if (!TrnTriIsSplit(tm, borderChild)) {
            bool forced;
            TrnTriSplit(tm, borderChild, nullptr, nullptr, &forced);
        }
        // The halves are now one tile long, the finest there is.
        if (TrnBoxSize[b] == 2)
            continue;
        ASSERTMSG(tail + 2 <= 256, "tokens");
        switch (e) {
        // Sub-boxes 4b + 1 to 4b + 4 are top left, top right, bottom left and bottom right. The
        // two children follow the side in opposite senses on left and right, hence 3 before 1 but
        // 2 before 4.
        case EDGE_LEFT: tokens[tail++] = {u, 4 * b + 3, e}, tokens[tail++] = {u + 1, 4 * b + 1, e}; break;
        case EDGE_RIGHT: tokens[tail++] = {u, 4 * b + 2, e}, tokens[tail++] = {u + 1, 4 * b + 4, e}; break;
        case EDGE_TOP: tokens[tail++] = {u, 4 * b + 1, e}, tokens[tail++] = {u + 1, 4 * b + 2, e}; break;
        default: tokens[tail++] = {u, 4 * b + 4, e}, tokens[tail++] = {u + 1, 4 * b + 3, e}; break;
        }
    }
}

void TrnPropagateSplit(CTrnChunk* chunk, uint32_t box, uint32_t node, Coord2u dims,
                       TArray<CTrnEdgeMsg>* messages) {
    // `box` must not be 0, because its quadrant within the parent picks the side; box 6 is
    // quadrant 1 of box 1.
    uint32_t side = TrnForcedSide[(box - 1) % 4][node & 1];
    uint32_t dir = EdgeDirection(side);
    uint32_t across = TrnBoxNeighbour[box][dir];
    if (!TrnBoxBorder[box][dir]) {
        // A split box across already has a vertex there. Otherwise the work is queued rather than
        // done at once, as the tree across may not be built yet.
        if (!TrnBoxIsSplit(&chunk->box, across))
            s_splitList.Append({across, kEdges[dir ^ 1]});
        return;
    }
    if (AtTerrainBorder(chunk, dir, dims))
        return;
    // Recorded even without a neighbour, so that one linked later can still receive it.
    PushSplit(&chunk->edgeSplits[dir], across);
    CTrnChunk* neighbour = chunk->neighbours[dir];
    if (!neighbour || !neighbour->FlagTest(CHUNK_FLAG_BUILT))
        return;
    neighbour->pendingSplits |= uint8_t(1u << (dir ^ 1));
    // One message sends the whole list, so further entries need no second one until
    // TrnApplyEdgeSplits clears the bit.
    if (!(chunk->m_splitsToBeSent & (1u << dir))) {
        chunk->m_splitsToBeSent |= uint8_t(1u << dir);
        messages->Append({chunk->coord.x, chunk->coord.y, dir});
    }
}

void TrnForceEdgeSplits(CTrnChunk* chunk, uint32_t box, uint32_t edge, Coord2u dims,
                        TArray<CTrnEdgeMsg>* messages) {
    CTrnBoxMap* boxMap = &chunk->box;
    uint32_t leaf = TrnBoxExistingAncestor(boxMap, box);
    // If the box itself exists, as a leaf or split further, its corners are already vertices.
    if (TrnBoxIsSplit(boxMap, leaf) || leaf == box)
        return;
    ASSERTMSG(leaf < box, "leafBoxIndex < boxIndex");
    uint32_t parent = (box - 1) / 4;
    uint32_t f;
    if (leaf == parent) {
        f = edge == EDGE_LEFT || edge == EDGE_TOP ? 0 : 1;
    } else {
        uint32_t depth = 0;
        // Gives the parent's index relative to the leaf. For leaf 1 and box 22 the parent is 5,
        // quadrant 0 of box 1, so g becomes 1.
        for (uint32_t b = parent; b != leaf; b = (b - 1) / 4) {
            ASSERTMSG(depth < CHUNK_SIZE_LOG2, "pathPtr - s_path < CHUNK_SIZE_LOG2");
            s_path[depth++] = (b - 1) % 4;
        }
        uint32_t g = 0;
        while (depth)
            g = 4 * g + 1 + s_path[--depth];
        // Sub-box g of the leaf in the 32-tile frame: the node squares give its place.
        const uint32_t* pair = TrnEdgeTri[g];
        f = HasEdgeOn(pair[0], edge, TrnNodeSquare[pair[0]], TrnNodeSize[pair[0]]) ? pair[0] : pair[1];
    }
    CTrnTriMap tm = TrnTriMapOf(boxMap, leaf);
    // Node f needs its ancestors first. Forcing the next larger box creates them and passes on the
    // splits they cause; each call moves one level nearer the leaf, so this ends.
    if (f >= 6 && !TrnTriIsSplit(tm, Parent(Parent(f))))
        TrnForceEdgeSplits(chunk, parent, edge, dims, messages);
    uint32_t l;
    if (TrnTriIsSplit(tm, f)) {
        l = 2 * f + 2;
    } else {
        uint32_t borders, borderChild;
        l = SplitWithPartner(chunk, tm, parent, f, dims, messages, &borders, &borderChild);
    }
    // The child of f whose base lies on side e.
    if (!BaseOnSide(l, edge, TrnNodeSquare[f], TrnNodeSize[f]))
        l = l + 1;
    // Already split when the same request arrives twice or a finer one came first.
    if (!TrnTriIsSplit(tm, l)) {
        bool forced;
        TrnTriSplit(tm, l, nullptr, nullptr, &forced);
    }
}

void TrnTriangulateChunk(CTrnChunk* chunk, Coord2u dims, TArray<Coord2u>* triangulateList,
                         TArray<CTrnEdgeMsg>* messages) {
    ASSERTMSG(chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION), "FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION)");
    TrnBoxBuildLeafList(&chunk->box);
    for (uint32_t dir = 0; dir < DIRECTIONS; ++dir) {
        ASSERTMSG(!s_saved[dir].count, "!m_count");
        // The copy hands over the nodes, so the chunk's own list must be reset or both would own
        // them.
        s_saved[dir] = chunk->edgeSplits[dir];
        chunk->edgeSplits[dir] = {};
        if (CTrnChunk* neighbour = chunk->neighbours[dir])
            neighbour->pendingSplits &= uint8_t(~(1u << (dir ^ 1)));
    }
    // A full-detail chunk makes no splits, so its new lists stay empty and all earlier entries
    // count as lost.
    if (!chunk->FlagTest(CHUNK_FLAG_FULL_DETAIL)) {
        s_splitList.SetCount(s_splitList.Alloc(), 0);
        uint16_t leaves[1024];
        uint32_t count = TrnChainRead(&chunk->box.chain, leaves);
        // All leaves come before any forced split, because TrnTriangulateBox clears a box's bits
        // and would wipe splits already applied.
        for (uint32_t k = 0; k < count; ++k)
            TrnTriangulateBox(chunk, leaves[k], dims, messages);
        for (uint32_t k = 0; k < s_splitList.Count(); ++k) {
            // Copied, since applying it can append to the list and move its storage. The count is
            // read again each round to take in those additions.
            SplitItem item = s_splitList[k];
            TrnForceEdgeSplits(chunk, item.box, item.edge, dims, messages);
        }
    }
    for (uint32_t dir = 0; dir < DIRECTIONS; ++dir) {
        CTrnChunk* neighbour = chunk->neighbours[dir];
        CTrnSplitList& saved = s_saved[dir];
        if (neighbour && neighbour->FlagTest(CHUNK_FLAG_BUILT) &&
            !neighbour->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION)) {
            const CTrnSplitList& now = chunk->edgeSplits[dir];
            // A lost entry leaves the neighbour with a split no longer needed, which only a fresh
            // triangulation removes. Added entries travel by message instead.
            bool lost = now.count < saved.count;
            for (const CTrnSplitNode* old = saved.head; old && !lost; old = old->next) {
                bool found = false;
                for (const CTrnSplitNode* n = now.head; n && !found; n = n->next)
                    found = n->box == old->box;
                lost = !found;
            }
            if (lost) {
                neighbour->flags |= CHUNK_FLAG_AWAITING_TRIANGULATION;
                triangulateList->Append(neighbour->coord);
            }
        }
        TrnSplitListEmpty(&saved);
    }
    chunk->flags &= ~(CHUNK_FLAG_AWAITING_TRIANGULATION | CHUNK_FLAG_EDGES_DIRTY);
    // The index builder reads through curBox, so it moves to the new map before the old map's leaf
    // chain is freed.
    chunk->curBox = &chunk->box;
    CTrnLeafChain& old = chunk->prevBox.chain;
    TrnChainFree(old.m_allocator, old.head);
    old.head = 0;
    old.count = 0;
}

void TrnRequestEdgeSplits(CTrnChunk* chunk, TArray<CTrnEdgeMsg>* messages) {
    for (uint32_t dir = 0; dir < DIRECTIONS; ++dir) {
        CTrnChunk* neighbour = chunk->neighbours[dir];
        // Triangulating cleared the splits that neighbours had forced on this chunk, so their
        // lists have to be sent again.
        if (!(chunk->pendingSplits & (1u << dir)) || !neighbour || !neighbour->FlagTest(CHUNK_FLAG_BUILT) ||
            (neighbour->m_splitsToBeSent & (1u << (dir ^ 1))))
            continue;
        neighbour->m_splitsToBeSent |= uint8_t(1u << (dir ^ 1));
        messages->Append({neighbour->coord.x, neighbour->coord.y, dir ^ 1});
    }
}

void TrnApplyEdgeSplits(CTrnChunk* sender, CTrnChunk* receiver, uint32_t direction, Coord2u dims,
                        TArray<CTrnEdgeMsg>* messages) {
    // Cleared before the work, so that later additions to this list can raise a new message.
    sender->m_splitsToBeSent &= uint8_t(~(1u << direction));
    s_splitList.SetCount(s_splitList.Alloc(), 0);
    uint32_t edge = TrnReceivingEdge(direction);
    for (const CTrnSplitNode* node = sender->edgeSplits[direction].head; node; node = node->next)
        TrnForceEdgeSplits(receiver, node->box, edge, dims, messages);
    for (uint32_t k = 0; k < s_splitList.Count(); ++k) {
        SplitItem item = s_splitList[k];
        TrnForceEdgeSplits(receiver, item.box, item.edge, dims, messages);
    }
}

// ---- Index lists ----

void TrnEmitBoxTriangles(const CTrnChunk* chunk, uint32_t box, uint16_t** cursor) {
    CTrnTriMap tm = TrnTriMapOf(chunk->curBox, box);
    uint32_t size = TrnBoxSize[box];
    // Scales the 32-tile frame to the box: size 8 gives a shift of 5 - 3 = 2, so a frame x of 24
    // becomes 6 before the box position is added.
    uint32_t shift = CHUNK_SIZE_LOG2 - uint32_t(std::countr_zero(size));
    Coord2u pos = TrnBoxPos[box];
    uint32_t stack[2 * 12], depth = 0;
    stack[depth++] = 1;
    stack[depth++] = 0;
    while (depth) {
        uint32_t n = stack[--depth];
        if (!TestBit(tm, n))
            continue;
        if (TrnTriIsSplit(tm, n)) {
            // The second child is pushed first so that the first is drawn first.
            stack[depth++] = 2 * n + 3;
            stack[depth++] = 2 * n + 2;
            continue;
        }
        for (uint32_t k = 0; k < 3; ++k) {
            Coord2u p = TrnVertexOrder[TrnTriTable[n][k]];
            uint32_t x = (p.x >> shift) + pos.x, y = (p.y >> shift) + pos.y;
            *(*cursor)++ = uint16_t(TrnVertexIndex[x + 33 * y]);
        }
    }
}

void TrnChunkBuildIndices(CTrnChunk* chunk) {
    ASSERTMSG(chunk->FlagTest(CHUNK_FLAG_AWAITING_MODELING), "FlagTest(CHUNK_FLAG_AWAITING_MODELING)");
    ASSERTMSG(!chunk->m_indexBuffer.indices, "!m_indexBuffer.indices");
    chunk->flags &= ~CHUNK_FLAG_AWAITING_MODELING;
    // A hi-detail chunk gets only a count and no index array of its own.
    if (chunk->FlagTest(CHUNK_FLAG_HI_DETAIL)) {
        chunk->m_indexBuffer.count = 4096;
        return;
    }
    uint16_t leaves[1024];
    uint32_t count = TrnChainRead(&chunk->curBox->chain, leaves);
    uint16_t* cursor = s_indices;
    for (uint32_t k = 0; k < count; ++k)
        TrnEmitBoxTriangles(chunk, leaves[k], &cursor);
    uint32_t indices = uint32_t(cursor - s_indices);
    ASSERTMSG(indices <= kIndexScratch, "indices <= 6144");
    chunk->m_indexBuffer.count = indices;
    chunk->m_indexBuffer.indices = new uint16_t[std::max(indices, 1u)];
    std::copy(s_indices, cursor, chunk->m_indexBuffer.indices);
    uint32_t highest = 0;
    for (uint32_t k = 0; k < indices; ++k)
        highest = std::max<uint32_t>(highest, s_indices[k]);
    // One more than the highest index used, so a draw can bound its vertex range; an empty list
    // reports 1.
    chunk->m_indexBuffer.vertexCount = indices ? highest + 1 : 1;
}

// ---- The decimate task ----

bool TrnTriangulatePending(CTerrain* terrain, ITerrain::DecimateTask* task, int32_t* allowance) {
    CTrnUpdate& update = terrain->update;
    while (update.triangulatePos < update.triangulateList.Count()) {
        Coord2u coord = update.triangulateList[update.triangulatePos];
        CTrnChunk* chunk = TrnChunkFind(terrain, coord);
        if (chunk && chunk->FlagTest(CHUNK_FLAG_BUILT)) {
            // About 200 units plus 1.4 per leaf: 64 leaves cost 289. The cap of 1000 equals an
            // allowance of factor 1, so a large chunk cannot stall the queue.
            int32_t cost = int32_t(std::min(1000u, (chunk->box.leaves * 1433 + 204800) / 1024));
            if (*allowance < cost)
                return false;
            *allowance -= cost;
            TrnTriangulateChunk(chunk, terrain->chunkDims, &update.triangulateList, &update.edgeMessages);
            TrnRequestEdgeSplits(chunk, &update.edgeMessages);
            // The flags keep a chunk from entering the model or install list twice.
            if (!chunk->FlagTest(CHUNK_FLAG_AWAITING_MODELING)) {
                chunk->flags |= CHUNK_FLAG_AWAITING_MODELING;
                update.modelList.Append(coord);
            }
            if (!chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL)) {
                chunk->flags |= CHUNK_FLAG_AWAITING_INSTALL;
                update.installList.Append(coord);
            }
        }
        // Reached only after the item is done or skipped; running out of allowance leaves the
        // position for the next call. The list may have grown meanwhile.
        ++update.triangulatePos;
    }
    task->phase = update.edgeMessages.Count() ? 1 : 2;
    return true;
}

bool TrnSendEdgeSplits(CTerrain* terrain, ITerrain::DecimateTask* task, int32_t* allowance) {
    CTrnUpdate& update = terrain->update;
    while (update.messagePos < update.edgeMessages.Count()) {
        CTrnEdgeMsg message = update.edgeMessages[update.messagePos];
        CTrnChunk* sender = TrnChunkFind(terrain, {message.x, message.y});
        CTrnChunk* receiver = sender ? sender->neighbours[message.direction] : nullptr;
        if (sender && sender->FlagTest(CHUNK_FLAG_BUILT) && receiver && receiver->FlagTest(CHUNK_FLAG_BUILT)) {
            if (*allowance < 5)
                return false;
            *allowance -= 5;
            // May append messages for the receiver's other neighbours; the loop reaches them in
            // this same phase.
            TrnApplyEdgeSplits(sender, receiver, message.direction, terrain->chunkDims, &update.edgeMessages);
            if (!receiver->FlagTest(CHUNK_FLAG_AWAITING_MODELING)) {
                receiver->flags |= CHUNK_FLAG_AWAITING_MODELING;
                update.modelList.Append(receiver->coord);
            }
            if (!receiver->FlagTest(CHUNK_FLAG_AWAITING_INSTALL)) {
                receiver->flags |= CHUNK_FLAG_AWAITING_INSTALL;
                update.installList.Append(receiver->coord);
            }
        }
        ++update.messagePos;
    }
    task->phase = 2;
    return true;
}

bool TrnDecimateStep(CTerrain* terrain, ITerrain::DecimateTask*, int32_t* allowance) {
    CTrnUpdate& update = terrain->update;
    while (update.modelPos < update.modelList.Count()) {
        CTrnChunk* chunk = TrnChunkFind(terrain, update.modelList[update.modelPos]);
        if (chunk && chunk->FlagTest(CHUNK_FLAG_BUILT)) {
            int32_t cost = int32_t(std::min(1000u, chunk->box.leaves + 100));
            if (*allowance < cost)
                return false;
            *allowance -= cost;
            TrnChunkBuildIndices(chunk);
        }
        ++update.modelPos;
    }
    TrnTaskPop(&terrain->taskMgr, TASK_DECIMATE);
    // The lists are shared by the whole update, so they restart together with their positions once
    // the task is gone.
    update.triangulateList.SetCount(update.triangulateList.Alloc(), 0);
    update.edgeMessages.SetCount(update.edgeMessages.Alloc(), 0);
    update.modelList.SetCount(update.modelList.Alloc(), 0);
    update.triangulatePos = update.messagePos = update.modelPos = 0;
    return true;
}

void TrnFinishDecimate(CTerrain* terrain) {
    int32_t allowance = kFinishAllowance;
    while (terrain->taskMgr.m_activeTask == TASK_DECIMATE) {
        // Fetched again each round, because the last phase pops the task.
        auto* task = reinterpret_cast<ITerrain::DecimateTask*>(TrnTaskHead(&terrain->taskMgr, TASK_DECIMATE));
        ASSERTMSG(task, "task");
        bool ran;
        switch (task->phase) {
        case 0: ran = TrnTriangulatePending(terrain, task, &allowance); break;
        case 1: ran = TrnSendEdgeSplits(terrain, task, &allowance); break;
        case 2: ran = TrnDecimateStep(terrain, task, &allowance); break;
        default: FATAL_SWITCH(phase);
        }
        // The amount is no limit, only a refill: a phase that runs short gets more and resumes.
        if (!ran)
            allowance = kFinishAllowance;
    }
}

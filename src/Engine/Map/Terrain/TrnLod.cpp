/*
 * Decides which quadtree boxes each chunk is drawn with and keeps their leaves in linked 16-entry
 * records. TrnSelectChunkBoxes saves the current map as the previous one, chooses a new one from
 * camera distance and error bytes, and queues the chunk and affected neighbours when something
 * changed. TrnBoxBuildLeafList then turns a map into an ordered leaf chain. Box b has the children
 * 4b + 1 to 4b + 4, and record index 0 stands for no record. The LOD value and the box stack are
 * shared by all chunks, so two walks must not run at the same time.
 */
#include "Engine/Map/Terrain/TrnLod.h"

#include <algorithm>
#include <bit>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Map/Terrain/TrnTables.h"

namespace {

constexpr uint32_t kChainEntries = 16;
constexpr uint32_t kInlineEntries = 4;

// Reciprocal of the LOD factor, shared by every terrain.
float s_lodValue = 1.0f;

// Depth-first walks over the quadtree never hold more than three siblings per level.
uint16_t s_boxStack[4 * CHUNK_SIZE_LOG2 + 4];

// Defined for index 1 and up, as the root has no bit. Box 13 gives byte 1 + 12 / 8 = 2 and, in
// ExistMask, bit 12 % 8 = 4.
uint32_t ExistByte(uint32_t index) {
    return 1 + (index - 1) / 8;
}
uint8_t ExistMask(uint32_t index) {
    return uint8_t(1u << ((index - 1) % 8));
}

}  // namespace

// ---- Leaf chains ----

uint16_t TrnChainAlloc(CTrnChunkMgr* allocator, uint32_t count) {
    // Rounds up: 20 entries need (20 + 15) / 16 = 2 records. A count of 0 links nothing and
    // returns 0.
    uint32_t records = (count + kChainEntries - 1) / kChainEntries;
    uint16_t head = 0, tail = 0;
    for (uint32_t r = 0; r < records; ++r) {
        uint16_t index = allocator->freeNode;
        if (index) {
            allocator->freeNode = allocator->m_chunkBuffer[index].next;
        } else {
            // Keeps the new index within 16 bits. Entry 0 must already be in the buffer, or the
            // first record would get the index that means none.
            ASSERTMSG(allocator->m_chunkBuffer.Count() < (1u << 16) - 1, "m_chunkBuffer.Count() < (1 << 16) - 1");
            index = uint16_t(allocator->m_chunkBuffer.Count());
            allocator->m_chunkBuffer.Append(CTrnChainNode{});
        }
        // Cleared only after the free list has moved on through this link. Records are addressed
        // by index throughout because Append may move the buffer.
        allocator->m_chunkBuffer[index].next = 0;
        if (tail)
            allocator->m_chunkBuffer[tail].next = index;
        else
            head = index;
        tail = index;
    }
    return head;
}

void TrnChainFree(CTrnChunkMgr* allocator, uint16_t head) {
    while (head) {
        ASSERTMSG(head < allocator->m_chunkBuffer.Count(), "index < m_chunkBuffer.Count()");
        CTrnChainNode& node = allocator->m_chunkBuffer[head];
        // Read before the link is reused for the free list. With head 0 the loop does not run and
        // the allocator is not touched, so it may then be null.
        uint16_t next = node.next;
        node.next = allocator->freeNode;
        allocator->freeNode = head;
        head = next;
    }
}

void TrnChainMove(CTrnLeafChain* chain, CTrnLeafChain* from) {
    if (chain->m_allocator)
        TrnChainFree(chain->m_allocator, chain->head);
    // A record index has meaning only in the buffer it came from, so both chains must share one
    // allocator.
    ASSERTMSG(from->m_allocator == chain->m_allocator, "rhs->m_allocator == m_allocator");
    std::copy(from->inlineEntries, from->inlineEntries + kInlineEntries, chain->inlineEntries);
    chain->head = from->head;
    chain->cursor = from->cursor;
    chain->count = from->count;
    chain->position = from->position;
    // Leaves the records with a single owner; otherwise both chains would put them on the free
    // list.
    from->head = 0;
    from->count = 0;
}

uint32_t TrnChainRead(CTrnLeafChain* chain, uint16_t* out) {
    // Restarts the walk, so the chain can be read repeatedly. With 21 entries, 4 come from the
    // inline array, 16 from the first record and 1 from the second.
    chain->cursor = chain->head;
    chain->position = uint16_t(std::min<uint32_t>(chain->count, kInlineEntries));
    uint32_t n = 0;
    for (; n < chain->position; ++n)
        out[n] = chain->inlineEntries[n];
    while (n < chain->count) {
        ASSERTMSG(chain->cursor < chain->m_allocator->m_chunkBuffer.Count(), "index < m_chunkBuffer.Count()");
        const CTrnChainNode& node = chain->m_allocator->m_chunkBuffer[chain->cursor];
        for (uint32_t k = 0; k < kChainEntries && n < chain->count; ++k)
            out[n++] = node.entries[k];
        chain->cursor = node.next;
        chain->position = uint16_t(n);
    }
    return n;
}

// ---- Box maps ----

void TrnBoxInit(CTrnBoxMap* box) {
    box->map = new uint8_t[TRN_BOX_BLOCK_BYTES];
    MemZero(box->map, TRN_BOX_BLOCK_BYTES);
    box->map[0] = 0xFF;
    box->leaves = 1;
    box->hash = 0;
    // An allocator has to be attached before a leaf list of more than four boxes is built.
    box->chain = {};
}

void TrnBoxFree(CTrnBoxMap* box) {
    delete[] box->map;
    box->map = nullptr;
    if (box->chain.m_allocator)
        TrnChainFree(box->chain.m_allocator, box->chain.head);
    box->chain.head = 0;
    box->chain.count = 0;
}

void TrnBoxSplit(CTrnBoxMap* box, uint32_t index) {
    if (index) {
        ASSERTMSG(box->map[ExistByte(index)] & ExistMask(index), "m_boxMap[offset] & mask");
        ASSERTMSG(index < TRN_SPLIT_BOXES, "index < (MathRaise4(CHUNK_SIZE_LOG2) - 1) / 3");
    }
    // The children's four bits start at bit 4 × index, which is always one half of a byte. Box 3
    // has the children 13 to 16, bits 12 to 15, thus the high half of byte 2.
    box->map[1 + index / 2] |= uint8_t(0xF << ((index & 1) * 4));
    // One leaf gives way to four.
    box->leaves += 3;
    // The running leaf count goes into the hash, so it depends on the order of the splits. Maps
    // can be compared by hash because TrnChunkChooseBoxes visits boxes in a fixed order.
    box->hash += (box->leaves ^ index) | (index << 16);
}

void TrnBoxSplitAll(CTrnBoxMap* box) {
    // Fills the whole block, so the triangle node bits behind the box bits are set as well.
    MemSet(box->map, 0xFF, TRN_BOX_BLOCK_BYTES);
    box->leaves = 1024;
    box->hash = 0xFFFFFFFF;
}

bool TrnBoxIsSplit(const CTrnBoxMap* box, uint32_t index) {
    // The smallest boxes have no children and no bits for them, hence the range test first.
    // TrnBoxSplit sets the four bits together, so one half byte answers for the box.
    return index < TRN_SPLIT_BOXES && ((box->map[1 + index / 2] >> ((index & 1) * 4)) & 0xF) == 0xF;
}

bool TrnBoxExists(const CTrnBoxMap* box, uint32_t index) {
    return !index || (box->map[ExistByte(index)] & ExistMask(index));
}

uint32_t TrnBoxExistingAncestor(const CTrnBoxMap* box, uint32_t index) {
    // Climbs by parent index, for example 14 → 3 → 0.
    for (; index; index = (index - 1) / 4)
        if (TrnBoxExists(box, index))
            return index;
    return 0;
}

void TrnBoxBuildLeafList(CTrnBoxMap* box) {
    uint16_t leaves[1024];
    uint32_t count = 0, depth = 0;
    s_boxStack[depth++] = 0;
    while (depth) {
        uint32_t b = s_boxStack[--depth];
        if (!TrnBoxIsSplit(box, b)) {
            leaves[count++] = uint16_t(b);
            continue;
        }
        uint32_t children[4];
        // TrnBoxFirstChild picks the child the curve enters first, and TrnBoxSuccessor leads from
        // there through the other three.
        children[0] = 4 * b + 1 + TrnBoxFirstChild[b];
        for (uint32_t k = 1; k < 4; ++k)
            children[k] = TrnBoxSuccessor[children[k - 1]];
        // Pushed in reverse so that the first child on the curve is popped first and its whole
        // subtree is listed before the next child.
        for (uint32_t k = 4; k-- > 0;)
            s_boxStack[depth++] = uint16_t(children[k]);
    }
    CTrnLeafChain& chain = box->chain;
    // The old records go back first, so the allocation below can reuse them.
    TrnChainFree(chain.m_allocator, chain.head);
    chain.head = 0;
    chain.count = uint16_t(count);
    for (uint32_t k = 0; k < count && k < kInlineEntries; ++k)
        chain.inlineEntries[k] = leaves[k];
    if (count > kInlineEntries) {
        chain.head = TrnChainAlloc(chain.m_allocator, count - kInlineEntries);
        uint16_t record = chain.head;
        for (uint32_t k = kInlineEntries; k < count; k += kChainEntries) {
            CTrnChainNode& node = chain.m_allocator->m_chunkBuffer[record];
            for (uint32_t e = 0; e < kChainEntries && k + e < count; ++e)
                node.entries[e] = leaves[k + e];
            record = node.next;
        }
    }
    chain.cursor = chain.head;
    chain.position = 0;
}

void TrnBoxCopy(CTrnBoxMap* box, CTrnBoxMap* from) {
    ASSERTMSG(from != box, "rhs != this");
    box->leaves = from->leaves;
    MemCopy(box->map, from->map, TRN_BOX_BLOCK_BYTES);
    box->hash = from->hash;
    // The map stays in `from`, but its leaves are gone until they are moved back or rebuilt.
    TrnChainMove(&box->chain, &from->chain);
}

void TrnBoxTakeLeaves(CTrnBoxMap* box, CTrnBoxMap* from) {
    ASSERTMSG(from != box, "rhs != this");
    TrnChainMove(&box->chain, &from->chain);
}

// ---- Box choice ----

float TrnLodMetric(const Coord3f& camera, const Coord3f& point) {
    float dx = camera.x - point.x, dy = camera.y - point.y, dz = camera.z - point.z;
    float d = MathSqrt(dx * dx + dy * dy + dz * dz);
    float q = MathFastRecip(s_lodValue * 5000.0f);
    // The fourth-power term is small near the camera, 62.5 at d = 5000, and overtakes the linear
    // one beyond roughly 21500, so far boxes coarsen faster.
    return (d + 1e-13f * (d * d * d * d)) * q;
}

void TrnChunkChooseBoxes(CTrnChunk* chunk, const Coord3f& camera, uint32_t* edgeMask, bool* changed) {
    float left = chunk->origin.x, top = chunk->origin.y;
    const float* h = chunk->cornerHeights;
    float a = TrnLodMetric(camera, {left, top, h[0]});
    float b = TrnLodMetric(camera, {left + TRN_CHUNK_DIST, top, h[1]});
    // Corner heights are stored row by row while a, b, c, d run round the chunk, which is why h[3]
    // comes before h[2]. World y falls towards the lower edge.
    float c = TrnLodMetric(camera, {left + TRN_CHUNK_DIST, top - TRN_CHUNK_DIST, h[3]});
    float d = TrnLodMetric(camera, {left, top - TRN_CHUNK_DIST, h[2]});

    CTrnBoxMap* box = &chunk->box;
    const CTrnBoxMap* prev = &chunk->prevBox;
    const uint8_t* errors = chunk->m_errorField;
    box->leaves = 1;
    box->hash = 0;
    // Clears only the box bits; the triangle node bits behind them are left as they are.
    MemZero(box->map, TRN_BOX_MAP_BYTES);
    box->map[0] = 0xFF;
    uint32_t mask = 0;

    uint32_t depth = 0;
    s_boxStack[depth++] = 0;
    while (depth) {
        uint32_t o = s_boxStack[--depth];
        uint32_t t = TrnBoxSize[o];
        ASSERTMSG(t >= 2, "boxSize >= 2");
        float u = float(TrnBoxPos[o].x) / 32.0f, v = float(TrnBoxPos[o].y) / 32.0f;
        // The metric is computed at the chunk's corners only and interpolated for each box, first
        // along the upper and lower edges, then between them.
        float upper = a + u * (b - a), lower = d + u * (c - d);
        float m = upper + v * (lower - upper);
        // The wanted size: the largest power of two not above 2n + 1, at most t.
        float n = MathFloor(m * 0.6666667f);
        uint32_t f = t;
        // From n = t upwards the wanted size is t anyway, and a huge n is not converted to an
        // integer. With t = 32 and m = 5, n is 3, 2n + 1 is 7 and f becomes 4.
        if (n < float(t)) {
            uint32_t odd = 2 * uint32_t(std::max(n, 0.0f)) + 1;
            f = std::min(t, std::bit_floor(odd));
        }
        if (f < t) {
            // Coarsen while the upper-left descendant's family fits its parent closely.
            uint32_t o2 = o;
            for (uint32_t s = t; s > f; s /= 2)
                o2 = 4 * o2 + 1;
            while (f < t) {
                uint32_t p = (o2 - 1) / 4;
                bool close = true;
                for (uint32_t k = 0; k < 4 && close; ++k) {
                    uint32_t sibling = 4 * p + 1 + k;
                    // Single tiles have no error byte and count as 0. A parent passes when its
                    // error is at most 6 above that of each child and not below it.
                    int32_t diff = int32_t(errors[p]) - (sibling < TRN_SPLIT_BOXES ? int32_t(errors[sibling]) : 0);
                    close = diff >= 0 && diff <= 6;
                }
                if (!close)
                    break;
                f *= 2;
                o2 = p;
            }
        }
        // If coarsening brought f back up to t, distance no longer asks for a split, but a large
        // error still does.
        bool split = f < t || errors[o] > TRN_ERROR_SPLIT;
        if (split) {
            TrnBoxSplit(box, o);
            if (!TrnBoxIsSplit(prev, o))
                mask |= TrnBoxEdgeMask[o];
            // A 2-tile box splits into single tiles, which are not visited; this keeps the size
            // assertion above true.
            if (t > 2)
                for (uint32_t k = 4; k >= 1; --k)
                    s_boxStack[depth++] = uint16_t(4 * o + k);
        } else if (TrnBoxIsSplit(prev, o)) {
            // Merging a box changes the chunk's edge as much as splitting it, so the neighbours
            // there are affected too.
            mask |= TrnBoxEdgeMask[o];
        }
    }
    *edgeMask = mask;
    *changed = box->leaves != prev->leaves || box->hash != prev->hash;
}

void TrnSelectChunkBoxes(CTrnChunk* chunk, const Coord3f& camera, TArray<Coord2u>* triangulateList) {
    TrnBoxCopy(&chunk->prevBox, &chunk->box);
    uint32_t mask;
    bool changed;
    if (chunk->FlagTest(CHUNK_FLAG_FULL_DETAIL)) {
        // Still the old hash, as TrnBoxCopy leaves it in place. A chunk that was fully split
        // before therefore counts as unchanged.
        uint32_t hash = chunk->box.hash;
        TrnBoxSplitAll(&chunk->box);
        changed = chunk->box.hash != hash;
        mask = changed ? 15 : 0;
    } else {
        TrnChunkChooseBoxes(chunk, camera, &mask, &changed);
    }
    ASSERTMSG(!chunk->m_splitsToBeSent, "!m_splitsToBeSent");
    if (chunk->FlagTest(CHUNK_FLAG_RETRIANGULATE)) {
        // The request is used up here and forces one triangulation even when the same boxes were
        // chosen.
        chunk->flags &= ~CHUNK_FLAG_RETRIANGULATE;
        changed = true;
    }
    if (chunk->FlagTest(CHUNK_FLAG_EDGES_DIRTY))
        mask = 15;
    if (changed) {
        // The old map now holds the leaves that were moved out of box, so it stays the current one
        // while the new map waits for triangulation.
        chunk->curBox = &chunk->prevBox;
        if (!chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION)) {
            chunk->flags |= CHUNK_FLAG_AWAITING_TRIANGULATION;
            triangulateList->Append(chunk->coord);
        }
    } else {
        // Nothing changed, so the leaves lent to prevBox by the copy above return to box.
        TrnBoxTakeLeaves(&chunk->box, &chunk->prevBox);
    }
    for (uint32_t dir = 0; dir < DIRECTIONS; ++dir) {
        CTrnChunk* neighbour = chunk->neighbours[dir];
        if (!(mask & (1u << dir)) || !neighbour || !neighbour->FlagTest(CHUNK_FLAG_BUILT) ||
            neighbour->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION))
            continue;
        // The flag keeps a chunk from being listed twice, whether it was queued for itself or by a
        // neighbour.
        neighbour->flags |= CHUNK_FLAG_AWAITING_TRIANGULATION;
        triangulateList->Append(neighbour->coord);
    }
}

uint32_t TrnChunkUpdateDistance(CTrnChunk* chunk, const CTerrain* terrain, const Coord3f& camera) {
    float left = chunk->origin.x, right = left + TRN_CHUNK_DIST;
    float top = chunk->origin.y, bottom = top - TRN_CHUNK_DIST;
    float dx = camera.x < left ? left - camera.x : camera.x > right ? camera.x - right : 0.0f;
    float dy = camera.y < bottom ? bottom - camera.y : camera.y > top ? camera.y - top : 0.0f;
    // The larger of the two axis distances to the chunk's square, 0 when the camera is above it;
    // height plays no part.
    chunk->lodDistance = s_lodValue * std::max(dx, dy);
    uint32_t q = terrain->tex.texQuality;
    int32_t level = 0;
    if (chunk->lodDistance != 0.0f) {
        float near = q >= 2 ? 3071.69287109375f : 1535.69287109375f;
        // Level 0 reaches up to `near`, then each started chunk width adds one, up to 3. One and a
        // half widths beyond `near` give level 2.
        level = std::min(3, MathCeilToInt(std::max(0.0f, chunk->lodDistance - near) / TRN_CHUNK_DIST));
    }
    int32_t old = chunk->desiredTexLevel;
    chunk->desiredTexLevel = level;
    constexpr uint32_t kDetail = CHUNK_FLAG_HI_DETAIL | CHUNK_FLAG_FULL_DETAIL | CHUNK_FLAG_UPGRADE_PENDING;
    bool wasFull = chunk->FlagTest(CHUNK_FLAG_FULL_DETAIL);
    if (q >= 2) {
        if (!level) {
            // Marks the upgrade only on entering high detail, not on each update while the chunk
            // stays near.
            if (!chunk->FlagTest(CHUNK_FLAG_HI_DETAIL))
                chunk->flags |= CHUNK_FLAG_UPGRADE_PENDING;
            chunk->flags |= CHUNK_FLAG_HI_DETAIL | CHUNK_FLAG_FULL_DETAIL;
            return wasFull ? 0 : 1;
        }
        chunk->flags &= ~kDetail;
        return wasFull ? 1 : level != old ? 2 : 0;
    }
    if (!level) {
        chunk->flags |= CHUNK_FLAG_FULL_DETAIL;
        chunk->flags &= ~(CHUNK_FLAG_HI_DETAIL | CHUNK_FLAG_UPGRADE_PENDING);
    } else {
        chunk->flags &= ~kDetail;
    }
    return level != old ? 2 : 0;
}

void TrnSetLodFactor(CTerrain* terrain, float factor) {
    // The lower bound keeps the reciprocal at about 10 or less and rules out zero and negative
    // factors. With a null terrain only the shared value changes.
    s_lodValue = MathFastRecip(std::max(factor, 0.1f));
    if (terrain) {
        ASSERTMSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
        terrain->update.flags |= UPDATE_FLAG_REPLAN;
    }
}

// Finishing a plane's trapezoid map and writing its records: zero-height slivers go, only
// what the seeds reach stays, portal sides are clipped to what the plane on the other side
// offers and grouped into runs, and the ten records of the plane are appended.
// A broken invariant of the structure refuses the plane instead of stopping the program:
// the data comes from the map file.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "Base/Rtl/Log.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Path/PathBuild.h"
#include "Engine/Map/Services/MsChunk.h"
#include "Engine/Map/Services/MsProgress.h"

namespace {

// Failures logged with their own line where they are found.
constexpr const char* kDualSided = "dual-sided portal";
// PathBuildMap compares b->failure with these constants to avoid logging a second line. A site
// that logs for itself must therefore pass the constant, since another literal with the same text
// need not compare equal.
constexpr const char* kInfinite = "infinite bounds";
constexpr const char* kNothingReached = "nothing reached";

// Written for a missing trapezoid neighbour, and returned by VertexIndex when a point has no
// registered vertex.
constexpr uint32_t kNoIndex = 0xFFFFFFFF;
// Exclusive bound on the trapezoids in one run: WritePlane accepts 1023 and refuses the plane at
// 1024.
constexpr uint32_t kMaxRun = 1024;

bool Near(double a, double b) {
    return std::fabs(a - b) <= PATH_BUILD_TOLERANCE;
}

// ---- Slivers ----

bool IsSliver(const IPath::IBuild::Trapezoid* t) {
    // Zero-height trapezoids on a portal side are kept, because removing one would take it out of
    // that portal's run.
    const bool leftPortal = t->left && t->left->portal != PATH_NO_PORTAL;
    const bool rightPortal = t->right && t->right->portal != PATH_NO_PORTAL;
    // The height test is exact, with no tolerance. Empty second slots leave at most one neighbour
    // above and one below, so PruneSlivers can join the two directly.
    return t->top.y == t->bottom.y && !t->above[1] && !t->below[1] && !leftPortal && !rightPortal;
}

bool IsSliverSink(const IPath::IBuild::QueryNodeContainer* n) {
    return n && n->type == SINK_NODE && n->trapezoid && IsSliver(n->trapezoid);
}

// Collects a sliver's sink once (flag 4 stands for "seen" until the pass clears it).
void Collect(CPathBuilder* b, IPath::IBuild::QueryNodeContainer* sink, TArray<IPath::IBuild::QueryNodeContainer*>* seen) {
    // A sink can hang under several parents. A second entry in nodeList would make PruneSlivers
    // free the sink and its trapezoid twice.
    if (sink->flags & PATH_NODE_VISITED)
        return;
    sink->flags |= PATH_NODE_VISITED;
    seen->Append(sink);
    b->nodeList.Append(sink);
}

// The sink of the first trapezoid that is no sliver along below[0] (down) or above[0].
IPath::IBuild::QueryNodeContainer* FirstSolid(IPath::IBuild::Trapezoid* t, bool down) {
    // Slivers can lie stacked on one another, so one step may not be enough. The result is null
    // when the chain ends before a trapezoid with height turns up.
    while (t && IsSliver(t))
        t = down ? t->below[0] : t->above[0];
    return t ? t->sink : nullptr;
}

// Replaces one neighbour in a pair and restores its form: slot 0 is filled first and no neighbour
// appears twice. With S as from, {S, B} becomes {B, null} whether to is null or B itself.
void Splice(IPath::IBuild::Trapezoid* pair[2], const IPath::IBuild::Trapezoid* from, IPath::IBuild::Trapezoid* to) {
    for (int i = 0; i < 2; ++i)
        if (pair[i] == from)
            pair[i] = to;
    // IsSliver reads only slot 1 of the neighbour pairs and FirstSolid follows only slot 0, so a
    // lone neighbour left in slot 1 would mislead both.
    if (!pair[0] && pair[1]) {
        pair[0] = pair[1];
        pair[1] = nullptr;
    }
    if (pair[1] == pair[0])
        pair[1] = nullptr;
}

// One pruning pass; true when it removed anything.
bool PruneSlivers(CPathBuilder* b) {
    // Both lists belong to the builder and are shared between passes. A leftover entry in nodeList
    // would be freed below as if it were a sliver's sink.
    if (b->nodeList.Count() || b->nodeStack.Count()) {
        PathBuildFail(b, "!nodeList.Count()");
        return false;
    }
    TArray<IPath::IBuild::QueryNodeContainer*> seen{64};
    b->nodeStack.Append(b->root);
    b->root->flags |= PATH_NODE_VISITED;
    seen.Append(b->root);
    while (b->nodeStack.Count()) {
        IPath::IBuild::QueryNodeContainer* n = b->nodeStack.Last();
        b->nodeStack.SetCount(b->nodeStack.Alloc(), b->nodeStack.Count() - 1);
        if (n->type == X_NODE) {
            // Under an X node the link is simply cut. A null child is legal from here on:
            // MarkUnreachable counts it as unreachable and ChildRef writes it as PATH_NO_NODE.
            for (IPath::IBuild::QueryNodeContainer*& child : n->child)
                if (IsSliverSink(child)) {
                    Collect(b, child, &seen);
                    child = nullptr;
                }
        } else if (n->type == Y_NODE) {
            // Under a Y node the query is passed on to a neighbour with height: child 0 takes the
            // first one downwards, child 1 the first one upwards.
            for (int i = 0; i < 2; ++i) {
                IPath::IBuild::QueryNodeContainer* child = n->child[i];
                if (!IsSliverSink(child))
                    continue;
                Collect(b, child, &seen);
                n->child[i] = FirstSolid(child->trapezoid, i == 0);
            }
        }
        if (n->type == SINK_NODE)
            continue;
        // The children are read again after the rewriting above, so a replacement sink is visited
        // and the removed slivers are not.
        for (IPath::IBuild::QueryNodeContainer* child : n->child)
            if (child && !(child->flags & PATH_NODE_VISITED)) {
                child->flags |= PATH_NODE_VISITED;
                seen.Append(child);
                b->nodeStack.Append(child);
            }
    }
    // The flags must be cleared before the loop below, because seen also holds the sinks which
    // that loop frees.
    for (IPath::IBuild::QueryNodeContainer* n : seen)
        n->flags &= uint8_t(~PATH_NODE_VISITED);
    bool removed = false;
    for (IPath::IBuild::QueryNodeContainer* sink : b->nodeList) {
        if (sink == b->root)
            continue;
        // Each sliver is unlinked before it is freed, so stacked ones work in any order. For A,
        // S1, S2, B from top to bottom, freeing S1 joins A to S2, and freeing S2 then joins A to
        // B.
        IPath::IBuild::Trapezoid* t = sink->trapezoid;
        if (t->above[0])
            Splice(t->above[0]->below, t, t->below[0]);
        if (t->below[0])
            Splice(t->below[0]->above, t, t->above[0]);
        PathBuildFreeTrapezoid(b, t);
        PathBuildFreeNode(b, sink);
        removed = true;
    }
    // The next pass refuses to start on a filled list, and DeleteUnreachable uses the same list as
    // its queue.
    b->nodeList.SetCount(b->nodeList.Alloc(), 0);
    return removed;
}

// ---- Reachability ----

void FloodFromSeeds(CPathBuilder* b) {
    // Spreads from each seed's trapezoid through the neighbours above and below. Left and right
    // sides are segments and are not crossed, so an area behind a wall needs its own seed or a way
    // round.
    TArray<IPath::IBuild::Trapezoid*> stack{64};
    for (const PathSeedPoint& seed : b->seeds) {
        // A seed outside every trapezoid is skipped without failing the plane. PathBuildMap fails
        // only when nothing at all was reached.
        IPath::IBuild::Trapezoid* start = PathBuildLocate(b, seed.x, seed.y);
        if (!start)
            continue;
        stack.Append(start);
        while (stack.Count()) {
            IPath::IBuild::Trapezoid* t = stack.Last();
            stack.SetCount(stack.Alloc(), stack.Count() - 1);
            // Several neighbours can push the same trapezoid before it is popped. The test also
            // ends the flood at once for a second seed in an area already covered.
            if (t->sink->flags & PATH_NODE_FROM_SEED)
                continue;
            t->sink->flags |= PATH_NODE_FROM_SEED;
            for (IPath::IBuild::Trapezoid* n : {t->above[0], t->above[1], t->below[0], t->below[1]})
                if (n && !(n->sink->flags & PATH_NODE_FROM_SEED))
                    stack.Append(n);
        }
    }
}

// Flags every node below which no reached leaf lies (2), children before parents; each
// node is decided once.
void MarkUnreachable(CPathBuilder* b) {
    // Indexed by node id, which is unique over all kinds of node until NumberNodes replaces the
    // ids. This pass must therefore run before the writing.
    std::vector<uint8_t> state(b->nodeIdCounter + 1, 0);  // 0 new, 1 open, 2 decided
    TArray<IPath::IBuild::QueryNodeContainer*>& stack = b->nodeStack;
    stack.Append(b->root);
    auto unreachable = [](const IPath::IBuild::QueryNodeContainer* n) { return !n || (n->flags & PATH_NODE_UNREACHABLE); };
    while (stack.Count()) {
        IPath::IBuild::QueryNodeContainer* n = stack.Last();
        // A node shared by several parents can be on the stack more than once, and its later
        // copies are dropped here. A sink is also popped here, one round after it was decided.
        if (state[n->id] == 2) {
            stack.SetCount(stack.Alloc(), stack.Count() - 1);
            continue;
        }
        if (n->type == SINK_NODE) {
            if (!(n->flags & PATH_NODE_FROM_SEED))
                n->flags |= PATH_NODE_UNREACHABLE;
            state[n->id] = 2;
            continue;
        }
        // The first visit leaves the node on the stack and puts its undecided children on top, so
        // it comes up again only when they are decided.
        if (state[n->id] == 0) {
            state[n->id] = 1;
            for (IPath::IBuild::QueryNodeContainer* child : n->child)
                if (child && state[child->id] != 2)
                    stack.Append(child);
            continue;
        }
        // A single reached child keeps the node. A reached sink beside a null child leaves it
        // unflagged, while an unreached sink beside a null child flags it.
        if (unreachable(n->child[0]) && unreachable(n->child[1]))
            n->flags |= PATH_NODE_UNREACHABLE;
        state[n->id] = 2;
    }
}

// Works in two phases: the walk cuts links and queues the doomed nodes, and only then are they
// freed. Freeing during the walk would leave other parents of a shared node reading freed memory.
void DeleteUnreachable(CPathBuilder* b) {
    std::vector<uint8_t> seen(b->nodeIdCounter + 1, 0);
    TArray<IPath::IBuild::QueryNodeContainer*>& queue = b->nodeList;
    TArray<IPath::IBuild::QueryNodeContainer*>& stack = b->nodeStack;
    stack.Append(b->root);
    seen[b->root->id] = 1;
    while (stack.Count()) {
        IPath::IBuild::QueryNodeContainer* n = stack.Last();
        stack.SetCount(stack.Alloc(), stack.Count() - 1);
        if (n->flags & PATH_NODE_UNREACHABLE) {
            n->flags |= PATH_NODE_DELETED;
            queue.Append(n);
        }
        if (n->type == SINK_NODE)
            continue;
        for (IPath::IBuild::QueryNodeContainer*& child : n->child) {
            if (!child)
                continue;
            // The pointer is kept before the link is cleared, because the cut child must still be
            // walked in order to be queued. The seen array makes sure it is queued once.
            IPath::IBuild::QueryNodeContainer* c = child;
            if (c->flags & PATH_NODE_UNREACHABLE)
                child = nullptr;
            if (!seen[c->id]) {
                seen[c->id] = 1;
                stack.Append(c);
            }
        }
    }
    for (IPath::IBuild::QueryNodeContainer* n : queue) {
        // The root goes only when no leaf was reached. PathBuildMap takes the null root as its
        // sign that the plane has failed.
        if (n == b->root)
            b->root = nullptr;
        // No reached trapezoid keeps a link to one freed here, since the flood followed all four
        // neighbour links of each trapezoid it reached.
        if (n->type == SINK_NODE)
            PathBuildFreeTrapezoid(b, n->trapezoid);
        PathBuildFreeNode(b, n);
    }
    queue.SetCount(queue.Alloc(), 0);
}

// ---- Portal clipping ----

const PathPortalExtent* FindExtent(const CPathBuilder* b, const CPathBuilder::Portal& p) {
    // The key mirrors the one BuildRun stores under its own plane. Plane 2 registers pair 5 as
    // 0x20005, and a portal elsewhere with otherMap 2 and pairId 5 looks up that value. Null means
    // there is nothing to clip against.
    return b->extents ? b->extents->table.FindDword(uint32_t(p.otherMap) << 16 | p.pairId, nullptr) : nullptr;
}

// Returns a reference, so callers can put a wall in place of the portal segment. Any side other
// than 0 means the right.
const PathSegment*& Side(IPath::IBuild::Trapezoid* t, int side) {
    return side == 0 ? t->left : t->right;
}

// Clips one side of t to the extent of the run the other plane registered; the part of t
// that lies within it (t itself when nothing was cut).
IPath::IBuild::Trapezoid* ClipSide(CPathBuilder* b, IPath::IBuild::Trapezoid* t, int side) {
    const PathSegment* segment = Side(t, side);
    // A portal index out of range is passed over here, and GroupRuns refuses the plane for it.
    if (!segment || segment->portal == PATH_NO_PORTAL || segment->portal >= b->portals.size())
        return t;
    const PathPortalExtent* e = FindExtent(b, b->portals[segment->portal]);
    if (!e)
        return t;
    // The overlap of both height ranges. For t from 100 down to 40 and an extent from 80 down to
    // 50, hi is 80 and lo is 50: the parts 100 to 80 and 50 to 40 become wall, and 80 to 50 stays
    // portal.
    const double hi = std::min(t->top.y, e->topY);
    const double lo = std::max(e->bottomY, t->bottom.y);
    // With no shared height the whole side becomes a wall and no split is needed.
    if (hi < lo) {
        Side(t, side) = PathBuildWall(b, segment);
        return t;
    }
    if (hi != t->top.y) {
        IPath::IBuild::Trapezoid* upper = PathBuildSplit(b, t, {e->topX, e->topY});
        // The cut point needs a vertex of its own, because WritePlane refuses a plane in which a Y
        // node's point cannot be found by VertexIndex.
        PathBuildRegisterVertex(b, e->topX, e->topY);
        Side(upper, side) = PathBuildWall(b, Side(upper, side));
        // A fresh cut must have exactly one trapezoid below it, otherwise below[0] would not be
        // the whole remainder.
        if (upper->below[1]) {
            PathBuildFail(b, "!topTrapezoid->below[1]");
            return upper;
        }
        t = upper->below[0];
    }
    // t is now the part below the first cut, if there was one. Here the upper piece is kept and
    // the lower one loses its portal.
    if (t->bottom.y != lo) {
        IPath::IBuild::Trapezoid* upper = PathBuildSplit(b, t, {e->bottomX, e->bottomY});
        PathBuildRegisterVertex(b, e->bottomX, e->bottomY);
        if (upper->below[1]) {
            PathBuildFail(b, "!trapezoid->below[1]");
            return upper;
        }
        IPath::IBuild::Trapezoid* lower = upper->below[0];
        Side(lower, side) = PathBuildWall(b, Side(lower, side));
        t = upper;
    }
    return t;
}

void ClipPortals(CPathBuilder* b) {
    for (IPath::IBuild::Trapezoid* t = b->trapezoids.Head(); t && !b->failed;) {
        IPath::IBuild::Trapezoid* next = b->trapezoids.Next(t);
        IPath::IBuild::Trapezoid* tail = b->trapezoids.Tail();
        // The id counter shows whether ClipSide made new trapezoids, which matters when t was the
        // last in the list.
        const uint32_t idsBefore = b->trapezoidIdCounter;
        // The right side is clipped on the part that the left clip returned, so t has to be
        // reassigned between the two calls.
        t = ClipSide(b, t, 0);
        if (!b->failed)
            ClipSide(b, t, 1);
        if (!next && b->trapezoidIdCounter != idsBefore) {
            // t was the last: go on with the parts its splits appended.
            next = tail && tail->id <= idsBefore ? b->trapezoids.Next(tail) : nullptr;
            // Used when the old tail leads nowhere: takes the first trapezoid in the list whose id
            // was given out during this step.
            for (IPath::IBuild::Trapezoid* s = b->trapezoids.Head(); !next && s; s = b->trapezoids.Next(s))
                if (s->id > idsBefore)
                    next = s;
        }
        t = next;
    }
}

// ---- Portal sides and runs ----

double TopX(const IPath::IBuild::Trapezoid* t) {
    return t->top.x;
}

// Orders one side's trapezoids from top to bottom, appends the connected stretch to b->runs and
// registers its extent for the plane on the other side. The list must not be empty.
void BuildRun(CPathBuilder* b, CPathBuilder::Portal& p, int side) {
    std::vector<IPath::IBuild::Trapezoid*>& list = p.side[side];
    // The list is kept in the order tags were pushed at its head.
    std::reverse(list.begin(), list.end());
    std::stable_sort(list.begin(), list.end(), [](const IPath::IBuild::Trapezoid* x, const IPath::IBuild::Trapezoid* y) {
        if (x->top.y != y->top.y)
            return x->top.y > y->top.y;
        return TopX(x) > TopX(y);
    });
    // The run ends at the first gap. With heights 90 to 70, 70 to 50 and 40 to 20, keep becomes 2
    // as long as the gap of 10 exceeds the tolerance.
    size_t keep = 1;
    while (keep < list.size() && Near(list[keep]->top.y, list[keep - 1]->bottom.y))
        ++keep;
    p.runFirst[side] = b->runs.Count();
    p.runCount[side] = uint32_t(keep);
    for (size_t i = 0; i < keep; ++i)
        b->runs.Append(list[i]);
    // Only portals onto another plane register an extent. A portal of the plane onto itself has
    // both sides in this same build.
    if (p.otherMap != b->mapIndex && b->extents) {
        const IPath::IBuild::Trapezoid* first = list[0];
        const IPath::IBuild::Trapezoid* last = list[keep - 1];
        void* memory = SparePoolAlloc(&b->extents->pool, sizeof(PathPortalExtent), "PathPortalExtent");
        auto* e = new (memory) PathPortalExtent{};
        e->key = b->mapIndex << 16 | (p.pairId);
        // The extent runs from the top corner of the first trapezoid to the bottom corner of the
        // last, both on the portal's side. These corners are the points at which ClipSide cuts the
        // other plane.
        e->topX = side == 0 ? first->xTopLeft : first->xTopRight;
        e->topY = first->top.y;
        e->bottomX = side == 0 ? last->xBottomLeft : last->xBottomRight;
        e->bottomY = last->bottom.y;
        HashLinkInit(&e->hashLink);
        b->extents->table.Add(e, HashKeyDword(e->key));
    }
    list.clear();
}

void GroupRuns(CPathBuilder* b) {
    const uint32_t count = uint32_t(b->portals.size());
    for (IPath::IBuild::Trapezoid* t = b->trapezoids.Head(); t; t = b->trapezoids.Next(t)) {
        // The tags are taken from the segments only now, after ClipPortals has turned the parts
        // without a counterpart into walls.
        t->portalLeft = t->left ? t->left->portal : PATH_NO_PORTAL;
        t->portalRight = t->right ? t->right->portal : PATH_NO_PORTAL;
        for (int side = 0; side < 2; ++side) {
            const uint16_t portal = side == 0 ? t->portalLeft : t->portalRight;
            if (portal == PATH_NO_PORTAL)
                continue;
            if (portal >= count) {
                PathBuildFail(b, "index < m_count");
                return;
            }
            b->portals[portal].side[side].push_back(t);
        }
    }
    // The size is read anew each round because portals can be appended. A branch that ends in
    // continue leaves i in place, so the same portal is examined again in its new state.
    for (uint32_t i = 0; i < b->portals.size();) {
        CPathBuilder::Portal& p = b->portals[i];
        const bool left = !p.side[0].empty(), right = !p.side[1].empty();
        // After a failure the remaining lists are only emptied, which lets the loop run to its end
        // without building more runs.
        if (b->failed) {
            p.side[0].clear();
            p.side[1].clear();
        } else if (left != right) {
            BuildRun(b, p, left ? 0 : 1);
        } else if (left && p.otherMap == b->mapIndex) {
            // A portal of the plane onto itself met from both sides: one portal per side,
            // the side bits deciding which of them routes may not cross.
            if (b->portals.size() >= PATH_NO_PORTAL) {
                PathBuildFail(b, "portal count");
                continue;
            }
            CPathBuilder::Portal copy;
            copy.otherMap = p.otherMap;
            copy.pairId = p.pairId;
            copy.sides = p.sides;
            // The copy takes the left side and p keeps the right. On the next round p has one side
            // only and gets its run, and the copy gets its own when i reaches it.
            copy.side[0].swap(p.side[0]);
            // With bits 1 the left copy becomes uncrossable, with bits 2 the right original does.
            // With 0 or 3 both keep the sides they came with.
            const uint8_t bits = p.sides & 3;
            if (bits == 1)
                copy.sides = PATH_PORTAL_NO_CROSS;
            else if (bits == 2)
                p.sides = PATH_PORTAL_NO_CROSS;
            const uint16_t index = uint16_t(b->portals.size());
            for (IPath::IBuild::Trapezoid* t : copy.side[0])
                t->portalLeft = index;
            // Appending may move the vector's storage and leave p dangling, so nothing may use p
            // between here and the next round.
            b->portals.push_back(std::move(copy));
            continue;
        } else if (left) {
            const IPath::IBuild::Trapezoid* t = p.side[0].back();
            LogMsgAnsi(LOG_TYPE_ERROR, "Failure: Dual-sided portal singleton at (%f, %f)", double(float(t->xTopLeft)),
                       double(float(t->top.y)));
            PathBuildFail(b, kDualSided);
            continue;
        }
        ++i;
    }
}

// ---- Writing ----

struct Writer {
    CPathBuilder* b = nullptr;
    uint32_t stage = 0;
    TArray<uint8_t>* s = nullptr;
    // An offset and not a pointer, because the stream's buffer can move as records are appended.
    uint32_t countsAt = 0;
    // Indexed by node type. A node's place in its list is the id that ChildRef writes.
    std::vector<IPath::IBuild::QueryNodeContainer*> kinds[3];
    bool infinite = false;

    // Fills in one of the eight zeros WritePlane reserved: field 2, the trapezoid count, lies 8
    // bytes after countsAt. WritePlane must have set countsAt first.
    void Count(uint32_t field, uint32_t value) { MapPutU32(s->Ptr() + countsAt + 4 * field, value); }
    uint32_t Begin(uint32_t tag) {
        uint32_t at = 0;
        MsChunkBeginRecord(stage, tag, 0, &at, s);
        return at;
    }
    void End(uint32_t at) {
        if (stage != MAP_STAGE_STRIP)
            MsChunkEndRecord(stage, at, s);
    }
};

// Reads the index that WritePlane gives each vertex while writing the vertex record, so it is of
// use only after that record.
uint32_t VertexIndex(CPathBuilder* b, double x, double y) {
    // The point goes through the same key function as a registered vertex would need to, since the
    // hash covers the raw bytes and the comparison below is exact.
    const PathPoint2d key = PathBuildVertexKey(x, y);
    double bytes[2] = {key.x, key.y};
    const uint32_t hash = HashBytes(bytes, sizeof(bytes));
    const THashTable<IPath::CVertex>& table = b->vertexTable;
    const CListRaw* slot = &table.m_slotListArray[hash & table.m_slotMask];
    for (void* node = ListHead(slot); node; node = ListNext(slot, node)) {
        const auto* v = static_cast<const IPath::CVertex*>(node);
        if (v->hashLink.m_hash == hash && v->x == key.x && v->y == key.y)
            return v->index;
    }
    return kNoIndex;
}

// Packs kind and number into one value: the base of the kind plus the node's id, so sink 3 becomes
// FIRST_SINK_NODE_INDEX + 3. NumberNodes must have run before.
uint32_t ChildRef(const IPath::IBuild::QueryNodeContainer* n) {
    if (!n)
        return PATH_NO_NODE;
    return (n->type == X_NODE ? FIRST_X_NODE_INDEX : n->type == Y_NODE ? FIRST_Y_NODE_INDEX : FIRST_SINK_NODE_INDEX) +
           n->id;
}

void WriteTrapezoids(Writer& w) {
    CPathBuilder* b = w.b;
    uint32_t index = 0;
    // All indexes are given out first, because a trapezoid can name a neighbour that comes later
    // in the list.
    for (IPath::IBuild::Trapezoid* t = b->trapezoids.Head(); t; t = b->trapezoids.Next(t))
        t->index = index++;
    const uint32_t at = w.Begin(PATH_TAG_TRAPEZOIDS);
    for (IPath::IBuild::Trapezoid* t = b->trapezoids.Head(); t; t = b->trapezoids.Next(t)) {
        for (IPath::IBuild::Trapezoid* n : {t->above[0], t->above[1], t->below[0], t->below[1]})
            MapAppendU32(w.s, n ? n->index : kNoIndex);
        MapAppendU16(w.s, t->portalLeft);
        MapAppendU16(w.s, t->portalRight);
        float xtl = float(t->xTopLeft), xtr = float(t->xTopRight), yt = float(t->top.y);
        float xbl = float(t->xBottomLeft), xbr = float(t->xBottomRight), yb = float(t->bottom.y);
        // Keeps the written corners in order by raising the smaller value: a left of 10.5 and a
        // right of 10.25 are both written as 10.5. Likewise the top is raised to the bottom, not
        // the bottom lowered.
        if (xtl > xtr)
            xtr = xtl;
        if (xbl > xbr)
            xbr = xbl;
        if (yb > yt)
            yt = yb;
        // Only noted here. The record is still written to its end, and PathBuildMap refuses the
        // plane afterwards.
        if (std::isinf(xtl) || std::isinf(xbl) || std::isinf(xtr) || std::isinf(xbr) || std::isinf(yt) ||
            std::isinf(yb))
            w.infinite = true;
        for (float f : {yt, yb, xtl, xtr, xbl, xbr})
            MapAppendF32(w.s, f);
    }
    w.End(at);
    w.Count(2, index);
}

// Replaces the build-wide ids with numbers that start at 0 for each kind, and gathers the nodes in
// that order for the three node records.
void NumberNodes(Writer& w) {
    CPathBuilder* b = w.b;
    TArray<IPath::IBuild::QueryNodeContainer*>& stack = b->nodeStack;
    stack.SetCount(stack.Alloc(), 0);
    stack.Append(b->root);
    while (stack.Count()) {
        IPath::IBuild::QueryNodeContainer* n = stack.Last();
        stack.SetCount(stack.Alloc(), stack.Count() - 1);
        // A node with several parents may be stacked more than once before its first visit, and
        // must receive only one number.
        if (n->flags & PATH_NODE_NUMBERED)
            continue;
        n->flags |= PATH_NODE_NUMBERED;
        std::vector<IPath::IBuild::QueryNodeContainer*>& kind = w.kinds[n->type];
        n->id = uint32_t(kind.size());
        kind.push_back(n);
        if (n->type != SINK_NODE)
            for (IPath::IBuild::QueryNodeContainer* child : n->child)
                if (child && !(child->flags & PATH_NODE_NUMBERED))
                    stack.Append(child);
    }
}

void WritePlane(Writer& w) {
    CPathBuilder* b = w.b;
    uint32_t at = w.Begin(PATH_TAG_COUNTS);
    w.countsAt = w.s->Count();
    // The counts stand before the data they describe, so zeros hold their place until each record
    // is done and Count overwrites them.
    for (int i = 0; i < 8; ++i)
        MapAppendU32(w.s, 0);
    w.End(at);

    at = w.Begin(PATH_TAG_SEEDS);
    for (const PathSeedPoint& seed : b->seeds) {
        MapAppendF32(w.s, float(seed.x));
        MapAppendF32(w.s, float(seed.y));
    }
    w.End(at);
    w.Count(0, b->seeds.Count());

    at = w.Begin(PATH_TAG_VERTICES);
    uint32_t index = 0;
    for (IPath::CVertex* v = b->vertices.Head(); v; v = b->vertices.Next(v)) {
        v->index = index++;
        MapAppendF32(w.s, float(v->x));
        MapAppendF32(w.s, float(v->y));
    }
    w.End(at);
    w.Count(1, index);

    WriteTrapezoids(w);

    // The type alone is enough to find the root: NumberNodes visits it first, so it is number 0 of
    // its kind.
    at = w.Begin(PATH_TAG_ROOT);
    w.s->Append(uint8_t(b->root->type));
    w.End(at);
    NumberNodes(w);

    at = w.Begin(PATH_TAG_XNODES);
    for (const IPath::IBuild::QueryNodeContainer* n : w.kinds[X_NODE]) {
        const uint32_t start = VertexIndex(b, n->segment.startX, n->segment.startY);
        const uint32_t end = VertexIndex(b, n->segment.endX, n->segment.endY);
        // A missing vertex marks the plane as failed but does not stop the writing, so kNoIndex
        // can reach the stream of a refused plane.
        if (start == kNoIndex)
            PathBuildFail(b, "start");
        if (end == kNoIndex)
            PathBuildFail(b, "end");
        MapAppendU32(w.s, start);
        MapAppendU32(w.s, end);
        MapAppendU32(w.s, ChildRef(n->child[0]));
        MapAppendU32(w.s, ChildRef(n->child[1]));
    }
    w.End(at);
    w.Count(3, uint32_t(w.kinds[X_NODE].size()));

    at = w.Begin(PATH_TAG_YNODES);
    for (const IPath::IBuild::QueryNodeContainer* n : w.kinds[Y_NODE]) {
        const uint32_t vertex = VertexIndex(b, n->point.x, n->point.y);
        if (vertex == kNoIndex)
            PathBuildFail(b, "vertex");
        MapAppendU32(w.s, vertex);
        MapAppendU32(w.s, ChildRef(n->child[0]));
        MapAppendU32(w.s, ChildRef(n->child[1]));
    }
    w.End(at);
    w.Count(4, uint32_t(w.kinds[Y_NODE].size()));

    at = w.Begin(PATH_TAG_SINKNODES);
    // These are the list positions WriteTrapezoids assigned, so that call has to come first.
    for (const IPath::IBuild::QueryNodeContainer* n : w.kinds[SINK_NODE])
        MapAppendU32(w.s, n->trapezoid->index);
    w.End(at);
    w.Count(5, uint32_t(w.kinds[SINK_NODE].size()));

    at = w.Begin(PATH_TAG_PORTAL_TRAPEZOIDS);
    for (const IPath::IBuild::Trapezoid* t : b->runs)
        MapAppendU32(w.s, t->index);
    w.End(at);
    w.Count(7, b->runs.Count());

    at = w.Begin(PATH_TAG_PORTALS);
    for (const CPathBuilder::Portal& p : b->portals) {
        // GroupRuns leaves each portal with a run on one side at most. A portal that no trapezoid
        // touches has none and is written with count 0 and first 0.
        if (p.runCount[0] && p.runCount[1])
            PathBuildFail(b, "!curr->trapezoidList[SIDE_LEFT].count || !curr->trapezoidList[SIDE_RIGHT].count");
        const int side = p.runCount[0] ? 0 : 1;
        const uint32_t count = p.runCount[side];
        // The run's start is written as 16 bits, so it may not exceed 0xFFFF. For an empty run the
        // start is not checked.
        if (count >= kMaxRun || (count && p.runFirst[side] > 0xFFFF))
            PathBuildFail(b, "def->trapezoidCount < 1024");
        MapAppendU16(w.s, count);
        MapAppendU16(w.s, count ? p.runFirst[side] : 0);
        MapAppendU16(w.s, p.otherMap);
        MapAppendU16(w.s, p.pairId);
        w.s->Append(p.sides);
    }
    w.End(at);
    w.Count(6, uint32_t(b->portals.size()));
}

}  // namespace

// Makes the extent table that PathBuildMap calls share, through which one plane's runs limit the
// portals of planes built later. The caller owns it and hands it to PathBuildEnd.
PathExtentTable* PathBuildBegin() {
    auto* extents = new PathExtentTable;
    HashTableInit(&extents->table, offsetof(PathPortalExtent, hashLink), 1024);
    return extents;
}

void PathBuildEnd(PathExtentTable* extents) {
    if (!extents)
        return;
    // The table's entries live in the pool, so the table is taken down while their memory still
    // exists.
    HashTableDestroy(&extents->table);
    SparePoolFreeAll(&extents->pool);
    delete extents;
}

bool PathBuildMap(uint32_t stage, uint32_t mapIndex, uint32_t segmentCount, const PathSegment* segments,
                  uint32_t portalCount, const PathPortalInput* portals, uint32_t seedCount,
                  const PathSeedPoint* seeds, MsProgress* progress, PathExtentTable* extents,
                  TArray<uint8_t>* stream) {
    CPathBuilder builder;
    CPathBuilder* b = &builder;
    // May be null: then no portal is clipped and no extent is registered.
    b->extents = extents;
    for (uint32_t i = 0; i < portalCount; ++i) {
        CPathBuilder::Portal p;
        p.otherMap = portals[i].otherMap;
        p.pairId = portals[i].pairId;
        p.sides = portals[i].sides;
        // The order is kept, because segments and trapezoids name a portal by its position in this
        // list.
        b->portals.push_back(std::move(p));
    }
    PathProgressBegin(progress, 0.8f);
    PathBuildInsertSegments(b, mapIndex, segmentCount, segments, progress);
    PathProgressEnd(progress);
    // Tells a failure of the insertion from a later one, since the closing log line covers only
    // what fails after this point.
    const bool inserted = !b->failed;

    PathProgressBegin(progress, 0.1f);
    if (!b->failed) {
        b->seeds.AppendRun(seeds, seedCount);
        // One pass can expose new slivers. When a removal empties slot 1 of a zero-height
        // neighbour, that neighbour meets IsSliver for the first time, so passes repeat until one
        // removes nothing.
        while (!b->failed && PruneSlivers(b)) {
        }
        if (!b->failed) {
            // The three steps depend on this order: the flood flags sinks, the marking carries
            // that up to the inner nodes, and the deletion acts on the marks.
            FloodFromSeeds(b);
            MarkUnreachable(b);
            DeleteUnreachable(b);
            if (!b->root) {
                LogMsgAnsi(LOG_TYPE_ERROR, "Failure: path map %u: no trapezoid is reachable from a seed", mapIndex);
                PathBuildFail(b, kNothingReached);
            }
        }
    }
    PathProgressEnd(progress);

    PathProgressBegin(progress, 0.1f);
    // Plane 0 is not clipped. It registers its runs in GroupRuns, and planes built later with the
    // same table are fitted to them.
    if (!b->failed && mapIndex != 0)
        ClipPortals(b);
    // Runs are grouped after clipping, so the extents registered for other planes describe the
    // sides as they were finally cut.
    if (!b->failed)
        GroupRuns(b);
    PathProgressEnd(progress);

    if (!b->failed) {
        Writer w;
        w.b = b, w.stage = stage, w.s = stream;
        WritePlane(w);
        if (w.infinite) {
            LogMsgAnsi(LOG_TYPE_ERROR, "Failure: Infinite trapezoid bounds");
            PathBuildFail(b, kInfinite);
        }
    }
    if (b->failed && inserted && b->failure != kDualSided && b->failure != kInfinite &&
        b->failure != kNothingReached)
        LogMsgAnsi(LOG_TYPE_ERROR, "Failure: path map %u: broken trapezoid map (%s)", mapIndex, b->failure);
    // On false the stream may already hold records of this plane, because some failures are found
    // only while writing. The caller must not use them.
    return !b->failed;
}

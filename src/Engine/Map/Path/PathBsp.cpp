#include "Engine/Map/Path/PathBsp.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace IPath {

// One cache line per node: the walk's first touch of a node is usually a miss, so
// everything it reads sits together. Children are indices into the splitter's node store
// (0: none), which keeps the nodes in creation order in one block.
struct alignas(64) BspNode {
    double startX, startY, vectorX, vectorY, endX, endY;
    uint32_t negative, positive;
};

// A stretch [lo, hi] of the segment being inserted that earlier collinear segments cover.
struct RangeEntry {
    double lo, hi;
};

}  // namespace IPath

struct CPathBsp {
    std::vector<IPath::BspNode> nodes;  // [0] unused: index 0 means no node
    TArray<uint32_t> slots{64};  // empty children reached: node index * 2 + (1 on the positive side)
    TArray<IPath::RangeEntry> ranges{16};  // sorted by lo, disjoint
    uint32_t mapIndex = 0;
    TArray<uint32_t> stack{64};
    TArray<PathCut> cuts{16};
};

namespace {

constexpr uint32_t ROOT = 1;

uint32_t NewNode(CPathBsp* bsp, const PathSegment& s) {
    IPath::BspNode& node = bsp->nodes.emplace_back();
    node.startX = s.startX;
    node.startY = s.startY;
    node.endX = s.endX;
    node.endY = s.endY;
    node.vectorX = s.vectorX;
    node.vectorY = s.vectorY;
    node.negative = node.positive = 0;
    return uint32_t(bsp->nodes.size() - 1);
}

// Adds [a, b] to the sorted range list, merging every range it meets or touches.
void AddRange(CPathBsp* bsp, double a, double b) {
    TArray<IPath::RangeEntry>& ranges = bsp->ranges;
    uint32_t i = 0;
    while (i < ranges.Count() && a > ranges[i].hi)
        ++i;
    if (i == ranges.Count()) {
        ranges.Append({a, b});
        return;
    }
    IPath::RangeEntry& r = ranges[i];
    if (r.lo > b) {
        ranges.AllocTail(1);
        std::copy_backward(ranges.begin() + i, ranges.end() - 1, ranges.end());
        ranges[i] = {a, b};
        return;
    }
    r.lo = std::min(a, r.lo);
    r.hi = std::max(b, r.hi);
    uint32_t j = i + 1;
    while (j < ranges.Count() && ranges[j].lo <= b) {
        r.hi = std::max(ranges[j].hi, r.hi);
        ++j;
    }
    std::copy(ranges.begin() + j, ranges.end(), ranges.begin() + i + 1);
    ranges.SetCount(ranges.Alloc(), ranges.Count() - (j - i - 1));
}

double Side(const IPath::BspNode* n, double x, double y) {
    return (x - n->startX) * n->vectorY - (y - n->startY) * n->vectorX;
}

uint32_t& Child(CPathBsp* bsp, uint32_t slot) {
    IPath::BspNode& n = bsp->nodes[slot >> 1];
    return slot & 1 ? n.positive : n.negative;
}

void Visit(CPathBsp* bsp, uint32_t index, uint32_t slot) {
    if (index)
        bsp->stack.Append(index);
    else
        bsp->slots.Append(slot);
}

}  // namespace

CPathBsp* PathBspCreate(uint32_t mapIndex) {
    auto* bsp = new CPathBsp;
    bsp->mapIndex = mapIndex;
    bsp->nodes.emplace_back();
    return bsp;
}

void PathBspInsert(CPathBsp* bsp, const PathSegment& s, PathSegment* trimmed, TArray<PathCut>* out) {
    *trimmed = s;
    if (bsp->nodes.size() == ROOT) {
        NewNode(bsp, s);
        out->Append({0.0, 1, 0});
        out->Append({1.0, 1, 0});
        return;
    }
    bsp->ranges.SetCount(bsp->ranges.Alloc(), 0);
    bsp->slots.SetCount(bsp->slots.Alloc(), 0);
    TArray<PathCut>& cuts = bsp->cuts;
    cuts.SetCount(cuts.Alloc(), 0);
    cuts.Append({0.0, 1, 0});
    cuts.Append({1.0, 1, 0});
    const double ax = s.startX, ay = s.startY, vx = s.vectorX, vy = s.vectorY;
    const IPath::BspNode* nodes = bsp->nodes.data();  // no node is added during the walk
    bsp->stack.Append(ROOT);
    while (bsp->stack.Count()) {
        uint32_t index = bsp->stack.Last();
        bsp->stack.SetCount(bsp->stack.Alloc(), bsp->stack.Count() - 1);
        for (;;) {
            const IPath::BspNode* n = &nodes[index];
            // The next node's load is the walk's wait: start both children's while this
            // node's tests run.
            __builtin_prefetch(&nodes[n->negative]);
            __builtin_prefetch(&nodes[n->positive]);
            bool both = false;
            const double denom = vx * n->vectorY - vy * n->vectorX;
            if (denom == 0.0) {
                if ((n->endY - ay) * vx == vy * (n->endX - ax)) {
                    if ((n->startX == s.startX && n->startY == s.startY) || (n->endX == s.startX && n->endY == s.startY))
                        cuts[0].isVertex = 0;
                    if ((n->startX == s.endX && n->startY == s.endY) || (n->endX == s.endX && n->endY == s.endY))
                        cuts[1].isVertex = 0;
                    double t0, t1;
                    if (std::abs(vx) > std::abs(vy)) {
                        t0 = (n->startX - ax) / vx;
                        t1 = (n->endX - ax) / vx;
                    } else {
                        t0 = (n->startY - ay) / vy;
                        t1 = (n->endY - ay) / vy;
                    }
                    const double lo = std::min(t0, t1), hi = std::max(t0, t1);
                    if (lo > 0.0 && lo < 1.0)
                        cuts.Append({lo, 0, 0});
                    if (hi > 0.0) {
                        if (hi < 1.0)
                            cuts.Append({hi, 0, 0});
                        if (lo < 1.0)
                            AddRange(bsp, lo, hi);
                    }
                }
            } else {
                const double u = (n->vectorX * (ay - n->startY) - n->vectorY * (ax - n->startX)) / denom;
                const double v = (vx * (ay - n->startY) - vy * (ax - n->startX)) / denom;
                const bool atEnd = v == 0.0 || v == 1.0;
                if (u == 0.0 && atEnd) {
                    cuts[0].isVertex = 0;
                } else if (u == 1.0 && atEnd) {
                    cuts[1].isVertex = 0;
                } else if (u > 0.0 && u < 1.0) {
                    if (atEnd)
                        cuts.Append({u, 0, 0});
                    else if (v > 0.0 && v < 1.0)
                        cuts.Append({u, 1, 0});
                    both = true;
                }
            }
            if (!both) {
                const double sa = Side(n, ax, ay), sb = Side(n, s.endX, s.endY);
                int side = -1;
                if (sa < 0.0 && sb < 0.0)
                    side = 0;
                else if (sa > 0.0 && sb > 0.0)
                    side = 1;
                if (side >= 0) {
                    const uint32_t next = side ? n->positive : n->negative;
                    if (!next) {
                        bsp->slots.Append(index * 2 + uint32_t(side));
                        break;
                    }
                    index = next;
                    continue;
                }
            }
            Visit(bsp, n->negative, index * 2);
            Visit(bsp, n->positive, index * 2 + 1);
            break;
        }
    }
    const TArray<IPath::RangeEntry>& ranges = bsp->ranges;
    for (const IPath::RangeEntry& r : ranges) {
        if (r.hi < 0.0)
            continue;
        if (r.lo <= 0.0 && r.hi >= 1.0)
            return;  // wholly on earlier segments
        break;
    }
    // Equal parameters merge below, so the order among them does not reach the output.
    std::stable_sort(cuts.begin(), cuts.end(), [](const PathCut& a, const PathCut& b) { return a.t < b.t; });
    const uint32_t first = out->Count();
    for (const PathCut& c : cuts) {
        bool inside = false;
        for (const IPath::RangeEntry& r : ranges)
            if (r.lo < c.t && c.t < r.hi) {
                inside = true;
                break;
            }
        if (inside)
            continue;
        if (out->Count() > first && out->Last().t == c.t)
            out->Last().isVertex &= c.isVertex;
        else
            out->Append(c);
    }
    if (out->Count() == first)
        return;
    // A piece between two cuts that an earlier collinear segment holds whole would be a
    // second copy of a side in the trapezoid map.
    for (uint32_t i = first; i + 1 < out->Count(); ++i)
        for (const IPath::RangeEntry& r : ranges)
            if (r.lo <= (*out)[i].t && (*out)[i + 1].t <= r.hi) {
                (*out)[i].covered = 1;
                break;
            }
    const double tFirst = (*out)[first].t, tLast = out->Last().t;
    trimmed->startX = ax + tFirst * vx;
    trimmed->startY = ay + tFirst * vy;
    trimmed->endX = ax + tLast * vx;
    trimmed->endY = ay + tLast * vy;
    trimmed->vectorX = trimmed->endX - trimmed->startX;
    trimmed->vectorY = trimmed->endY - trimmed->startY;
    for (uint32_t slot : bsp->slots) {
        const uint32_t node = NewNode(bsp, *trimmed);
        Child(bsp, slot) = node;
    }
}

void PathBspDestroy(CPathBsp* bsp) {
    delete bsp;
}

// Zone polygons: a 2-bit coverage map of 192-unit squares per zone answers which zones
// overlap a cell, and a small BSP of the polygon's edges answers whether a point or a
// circle lies inside. All zones share the vertex, node and coverage arrays.
#include <cstddef>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Random.h"
#include "Engine/Map/Zones/ZnInternal.h"

namespace {

// Stores zone outlines and answers how cells, points and circles lie to them. ZnZoneAdd copies the
// outline, builds its tree and then, unless coverage is supplied, derives the coverage map by
// running the sides of squares through that tree. Population asks ZnZoneCoverageKind first and
// turns to the slower ZnZoneContainsCircle when the answer is 1. Zones refer to the shared arrays
// by index, so these can grow while zones exist, but ZnZoneSetClear has to empty them together.
// The grid's map rectangle must be set before coverage is built.
constexpr float kSquare = 192.0f;

struct Segment {
    Coord2f p;
    Coord2f d;
};

// Positive on the right of the node's direction with y upwards, which is the front: for a node at
// (0, 0) with direction (0, 1), the point (0.5, 0) gives 0.5. An empty front counts as inside, so
// outlines must run clockwise.
float Side(const IZones::BspNode& node, const Coord2f& q) {
    return (q.x - node.x) * node.dy - (q.y - node.y) * node.dx;
}

int32_t NewNode(IZones::CZoneSet& set, const Segment& segment) {
    set.m_nodes.push_back({segment.p.x, segment.p.y, segment.d.x, segment.d.y, -1, -1});
    return int32_t(set.m_nodes.size() - 1);
}

// Splits the segment at t: the part from its start and the rest.
void Split(const Segment& s, float t, Segment* first, Segment* second) {
    Coord2f at = {s.p.x + s.d.x * t, s.p.y + s.d.y * t};
    Coord2f end = {s.p.x + s.d.x, s.p.y + s.d.y};
    *first = {s.p, {at.x - s.p.x, at.y - s.p.y}};
    *second = {at, {end.x - at.x, end.y - at.y}};
}

// Sorts one edge into the tree below root. A piece that spans a node's line is cut and its two
// parts go on separately; other pieces move down whole until they reach an empty child.
void ZnZoneBspInsert(IZones::CZoneSet& set, int32_t root, const Segment& segment) {
    struct Entry {
        int32_t node;
        Segment segment;
    };
    std::vector<Entry> stack;
    stack.push_back({root, segment});
    while (!stack.empty()) {
        Entry entry = stack.back();
        stack.pop_back();
        int32_t index = entry.node;
        const Segment& s = entry.segment;
        for (;;) {
            // A copy, because NewNode can move the array. For the same reason the child index is
            // written back through m_nodes after the new node is made.
            IZones::BspNode node = set.m_nodes[size_t(index)];
            float t, u;
            // The margins keep an edge that merely touches the line at one end, as neighbouring
            // edges do, from splitting off a sliver; the midpoint then decides its side.
            if (MathIntersectLines(s.p, s.d, {node.x, node.y}, {node.dx, node.dy}, &t, &u) && t > 0.0001f &&
                t < 0.9999f) {
                Segment parts[2];
                Split(s, t, &parts[0], &parts[1]);
                bool startBack = Side(node, s.p) < 0.0f;
                // parts[0] holds the start.
                const Segment* back = startBack ? &parts[0] : &parts[1];
                const Segment* front = startBack ? &parts[1] : &parts[0];
                if (node.front == -1) {
                    int32_t made = NewNode(set, *front);
                    set.m_nodes[size_t(index)].front = made;
                } else {
                    stack.push_back({node.front, *front});
                }
                if (node.back == -1) {
                    int32_t made = NewNode(set, *back);
                    set.m_nodes[size_t(index)].back = made;
                } else {
                    stack.push_back({node.back, *back});
                }
                break;
            }
            Coord2f mid = {s.p.x + s.d.x * 0.5f, s.p.y + s.d.y * 0.5f};
            // An edge lying on the node's line has side 0 and goes to the back.
            bool front = Side(node, mid) > 0.0f;
            int32_t child = front ? node.front : node.back;
            if (child == -1) {
                int32_t made = NewNode(set, s);
                if (front)
                    set.m_nodes[size_t(index)].front = made;
                else
                    set.m_nodes[size_t(index)].back = made;
                break;
            }
            index = child;
        }
    }
}

void ZnZoneBspBuild(IZones::CZoneSet& set, IZones::Zone* zone) {
    ASSERTMSG(zone->vertexCount > 2, "zone->vertexCount > 2");
    const Coord2f* v = set.m_vertices.data() + zone->firstVertex;
    uint32_t n = zone->vertexCount;
    std::vector<Segment> edges(n - 1);
    for (uint32_t i = 0; i + 1 < n; ++i)
        edges[i] = {v[i], {v[i + 1].x - v[i].x, v[i + 1].y - v[i].y}};
    Segment closing = {v[n - 1], {v[0].x - v[n - 1].x, v[0].y - v[n - 1].y}};
    RandGen gen;
    // A fixed seed gives the same outline the same tree. The closing edge stays out of the shuffle
    // and goes in last: with 4 vertices, three edges are shuffled and the fourth follows.
    RandGenSeed(&gen, 0);
    for (uint32_t i = 0; i + 1 < n; ++i) {
        uint32_t j = RandGenNext(&gen) % (n - 1);
        std::swap(edges[i], edges[j]);
    }
    zone->bspRoot = NewNode(set, edges[0]);
    for (uint32_t i = 1; i < n - 1; ++i)
        ZnZoneBspInsert(set, zone->bspRoot, edges[i]);
    ZnZoneBspInsert(set, zone->bspRoot, closing);
}

void ZnZoneBuildCoverage(CZones* zones, IZones::Zone* zone, const float mapRect[4]) {
    IZones::CZoneSet& set = zones->zones;
    const Coord2f* v = set.m_vertices.data() + zone->firstVertex;
    float bx0 = v[0].x, by0 = v[0].y, bx1 = v[0].x, by1 = v[0].y;
    for (uint32_t i = 1; i < zone->vertexCount; ++i) {
        bx0 = MathMin(bx0, v[i].x);
        by0 = MathMin(by0, v[i].y);
        bx1 = MathMax(bx1, v[i].x);
        by1 = MathMax(by1, v[i].y);
    }
    bx0 = MathMin(MathMax(bx0, mapRect[0]), mapRect[2]);
    bx1 = MathMin(MathMax(bx1, mapRect[0]), mapRect[2]);
    by0 = MathMin(MathMax(by0, mapRect[1]), mapRect[3]);
    by1 = MathMin(MathMax(by1, mapRect[1]), mapRect[3]);
    int32_t x0 = MathFloorToInt(bx0 / kSquare), y0 = MathFloorToInt(by0 / kSquare);
    int32_t x1 = MathCeilToInt(bx1 / kSquare), y1 = MathCeilToInt(by1 / kSquare);
    if (x1 < x0)
        x1 = x0;
    if (y1 < y0)
        y1 = y0;
    // Four 2-bit codes share a byte, so the width is rounded up to a multiple of 4: bounds 2 and 7
    // become 2 and 10, with 2 bytes a row.
    x1 = x0 + ((x1 - x0 + 3) & ~3);
    zone->coverageOffset = uint32_t(set.m_coverage.size());
    zone->coverageRect[0] = x0;
    zone->coverageRect[1] = y0;
    zone->coverageRect[2] = x1;
    zone->coverageRect[3] = y1;
    uint32_t rowBytes = uint32_t(x1 - x0) / 4;
    set.m_coverage.resize(set.m_coverage.size() + size_t(rowBytes) * uint32_t(y1 - y0), 0);
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            float X = float(x) * kSquare, Y = float(y) * kSquare;
            const Segment edges[4] = {
                {{X, Y}, {kSquare, 0.0f}},
                {{X, Y + kSquare}, {kSquare, 0.0f}},
                {{X, Y + kSquare}, {0.0f, -kSquare}},
                {{X + kSquare, Y + kSquare}, {0.0f, -kSquare}},
            };
            uint32_t code = 0;
            bool allInside = true, mixed = false;
            for (const Segment& edge : edges) {
                bool some, all;
                ZnZoneClipSegment(zones, zone, edge.p, edge.d, &some, &all);
                if (some && !all) {
                    mixed = true;
                    break;
                }
                allInside = allInside && all;
            }
            // Code 3 lets population skip the circle test, 1 asks for it and 0 leaves the square
            // out. One side partly inside is enough for 1; when no side is mixed and not all are
            // inside, the corner (X, Y) decides between 1 and 0.
            if (mixed)
                code = 1;
            else if (allInside)
                code = 3;
            else
                code = ZnZoneContainsPoint(zones, zone, {X, Y}) ? 1 : 0;
            uint32_t col = uint32_t(x - x0);
            uint8_t& byte = set.m_coverage[zone->coverageOffset + uint32_t(y - y0) * rowBytes + col / 4];
            // Column 0 takes the top two bits of a byte. Column 5 with code 3 lands in byte 1,
            // shifted by 4, as 0x30; the bitwise or relies on the zeros that resize put there.
            byte = uint8_t(byte | code << (6 - 2 * (col & 3)));
        }
}

}  // namespace

IZones::Zone* ZnZoneAdd(CZones* zones, uint32_t defId, uint32_t vertexCount, const Coord2f* vertices, uint32_t seed,
                float height, uint32_t coverageOffset, const int32_t coverageRect[4]) {
    IZones::CZoneSet& set = zones->zones;
    IZones::Def* def = nullptr;
    // Id 0 makes a zone without a definition, which population passes over; an unknown id returns
    // null before anything is added.
    if (defId) {
        def = defId < zones->defs.m_defArray.size() ? zones->defs.m_defArray[defId] : nullptr;
        if (!def)
            return nullptr;
    }
    auto zone = std::make_unique<IZones::Zone>();
    zone->def = def;
    // ZnPopulateCell gets links back from the partition and finds the zone through owner.
    zone->link.owner = zone.get();
    zone->queryStamp = ~0u;
    zone->seed = seed;
    zone->height = height;
    zone->vertexCount = vertexCount;
    zone->firstVertex = uint32_t(set.m_vertices.size());
    set.m_vertices.insert(set.m_vertices.end(), vertices, vertices + vertexCount);
    ZnZoneBspBuild(set, zone.get());
    if (coverageOffset == ~0u) {
        ZnZoneBuildCoverage(zones, zone.get(), zones->grid.m_mapRect);
    } else {
        zone->coverageOffset = coverageOffset;
        for (int i = 0; i < 4; ++i)
            zone->coverageRect[i] = coverageRect[i];
    }
    if (def)
        ZnDefAddRef(def);
    set.m_zones.push_back(std::move(zone));
    // The set owns the zone, and the pointer stays good while m_zones grows, until ZnZoneSetClear.
    return set.m_zones.back().get();
}

void ZnZoneSetClear(CZones* zones) {
    IZones::CZoneSet& set = zones->zones;
    ZnDefPurge(zones);
    for (auto& zone : set.m_zones) {
        if (zone->def)
            ZnDefRelease(zone->def);
        // The link lives inside the zone, so it has to leave the partition before the zones are
        // freed.
        if (set.m_hasPartition)
            PartitionRemove(&set.m_partition, &zone->link);
    }
    set.m_zones.clear();
    if (set.m_hasPartition) {
        PartitionClear(&set.m_partition);
        PartitionDestroy(&set.m_partition);
        set.m_hasPartition = false;
    }
    set.m_vertices.clear();
    set.m_nodes.clear();
    set.m_coverage.clear();
    set.m_seenCells.clear();
}

uint32_t ZnZoneCoverageKind(const CZones* zones, const IZones::Zone* zone, uint32_t level, int32_t x, int32_t y) {
    int32_t sx0, sy0, sx1, sy1;
    if (level == 0) {
        sx0 = x >> 1;  // the square holding the cell, rounding down
        sy0 = y >> 1;
        sx1 = sx0 + 1;
        sy1 = sy0 + 1;
    } else {
        // A cell of level L spans 2^(L-1) squares a side: cell 2 of level 3 covers squares 8 to
        // 11.
        int32_t s = 1 << (level - 1);
        sx0 = x * s;
        sy0 = y * s;
        sx1 = sx0 + s;
        sy1 = sy0 + s;
    }
    const int32_t* r = zone->coverageRect;
    int32_t cx0 = std::max(sx0, r[0]), cy0 = std::max(sy0, r[1]);
    int32_t cx1 = std::min(sx1, r[2]), cy1 = std::min(sy1, r[3]);
    if (cx0 >= cx1 || cy0 >= cy1)
        return 0;
    uint32_t rowBytes = uint32_t(r[2] - r[0]) / 4;
    const uint8_t* bytes = zones->zones.m_coverage.data() + zone->coverageOffset;
    bool whole = false;
    for (int32_t sy = cy0; sy < cy1; ++sy)
        for (int32_t sx = cx0; sx < cx1; ++sx) {
            uint32_t col = uint32_t(sx - r[0]);
            uint32_t code = bytes[uint32_t(sy - r[1]) * rowBytes + col / 4] >> (6 - 2 * (col & 3)) & 3;
            if (code == 1)
                return 1;
            if (code == 3)
                whole = true;
        }
    if (!whole)
        return 0;
    // Squares beyond coverageRect have no code, so a cell that sticks out of it is partial at
    // best.
    return cx0 == sx0 && cy0 == sy0 && cx1 == sx1 && cy1 == sy1 ? 3 : 1;
}

// Follows one path down the tree and lets the missing child decide: none in front means inside,
// none behind means outside. A point on a node's line counts as behind it.
bool ZnZoneContainsPoint(const CZones* zones, const IZones::Zone* zone, const Coord2f& point) {
    const std::vector<IZones::BspNode>& nodes = zones->zones.m_nodes;
    int32_t index = zone->bspRoot;
    if (index == -1)
        return false;
    for (;;) {
        const IZones::BspNode& node = nodes[size_t(index)];
        if (Side(node, point) > 0.0f) {
            if (node.front == -1)
                return true;
            index = node.front;
        } else {
            if (node.back == -1)
                return false;
            index = node.back;
        }
    }
}

// Accepts the circle when the branches it touches end in an empty front. The stack is scratch
// memory shared through CZoneSet and cleared at the start, so two calls must not overlap.
bool ZnZoneContainsCircle(const CZones* zones, const IZones::Zone* zone, const Coord2f& c, float radius) {
    const std::vector<IZones::BspNode>& nodes = zones->zones.m_nodes;
    std::vector<int32_t>& stack = zones->zones.m_nodeStack;
    stack.clear();
    auto pop = [&](int32_t* index) {
        if (stack.empty())
            return false;
        *index = stack.back();
        stack.pop_back();
        return true;
    };
    auto push = [&](int32_t index) { stack.push_back(index); };
    push(zone->bspRoot);
    float r2 = radius * radius;
    int32_t index;
    while (pop(&index)) {
        if (index == -1)
            continue;
        for (;;) {
            const IZones::BspNode& node = nodes[size_t(index)];
            Coord2f cp = {c.x - node.x, c.y - node.y};
            // t projects the centre on the node's line and perp is the remainder, compared as a
            // square to save the root. For a line through (0, 0) along (0, 10) and a centre at (3,
            // 5), perp is (3, 0): radius 4 crosses the line, radius 3 merely touches it and does
            // not count.
            float t = (cp.x * node.dx + cp.y * node.dy) * MathFastRecip(node.dx * node.dx + node.dy * node.dy);
            Coord2f perp = {cp.x - t * node.dx, cp.y - t * node.dy};
            if (perp.x * perp.x + perp.y * perp.y < r2) {
                // With either child missing, a circle across the line is refused without looking
                // further; otherwise both sides have to accept it.
                if (node.front == -1 || node.back == -1)
                    return false;
                push(node.front);
                push(node.back);
                break;
            }
            if (Side(node, c) > 0.0f) {
                if (node.front == -1)
                    break;  // this branch is inside
                index = node.front;
            } else {
                if (node.back == -1)
                    return false;
                index = node.back;
            }
        }
    }
    return true;
}

// Drops the segment from a to a + d through the tree, cutting it at the lines it crosses. A piece
// that ends at an empty front sets some, one that ends at an empty back clears all; some without
// all is what ZnZoneBuildCoverage takes for a partly covered side.
void ZnZoneClipSegment(const CZones* zones, const IZones::Zone* zone, const Coord2f& a, const Coord2f& d, bool* some,
                       bool* all) {
    const std::vector<IZones::BspNode>& nodes = zones->zones.m_nodes;
    *some = false;
    *all = true;
    struct Entry {
        int32_t node;
        Segment segment;
    };
    std::vector<Entry> stack;
    stack.push_back({zone->bspRoot, {a, d}});
    while (!stack.empty()) {
        Entry entry = stack.back();
        stack.pop_back();
        // This happens just for a zone without a tree, as missing children are dealt with before
        // anything is pushed.
        if (entry.node == -1) {
            *all = false;
            continue;
        }
        const IZones::BspNode& node = nodes[size_t(entry.node)];
        const Segment& s = entry.segment;
        float s0 = Side(node, s.p);
        float s1 = Side(node, {s.p.x + s.d.x, s.p.y + s.d.y});
        if ((s0 < 0.0f && s1 > 0.0f) || (s0 > 0.0f && s1 < 0.0f)) {
            float t, u;
            // Both parts start as the whole segment, so the two sides still get a piece if no
            // intersection is found, as can happen with nearly parallel lines.
            Segment parts[2] = {s, s};
            if (MathIntersectLines(s.p, s.d, {node.x, node.y}, {node.dx, node.dy}, &t, &u))
                Split(s, t, &parts[0], &parts[1]);
            const Segment& front = s0 > 0.0f ? parts[0] : parts[1];
            const Segment& back = s0 > 0.0f ? parts[1] : parts[0];
            if (node.front == -1)
                *some = true;
            else
                stack.push_back({node.front, front});
            if (node.back == -1)
                *all = false;
            else
                stack.push_back({node.back, back});
        } else if (s0 <= 0.0f) {
            if (node.back == -1)
                *all = false;
            else
                stack.push_back({node.back, s});
        } else {
            if (node.front == -1)
                *some = true;
            else
                stack.push_back({node.front, s});
        }
    }
}

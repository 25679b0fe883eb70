/*
 * Builds the textured bands that run along the borders between groups of control points on a map.
 * Each point spreads an influence that falls with distance; for one group (the key), its summed
 * influence is weighed against that of the other groups, and the border runs where the difference
 * crosses zero. A changed setting or point only marks the models dirty. The next GetModel then
 * sizes a grid, samples it, links the zero crossings into chains and turns those into triangle
 * strips. The world class feeds the engine its points from the mission rows and gives each key its
 * material.
 */
#include "Ui/Game/Map/GmMapFrontier.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTrans.h"
#include "Ui/Game/Map/GmMapHelpers.h"
#include "Ui/Services/UiConstRows.h"
#include "Ui/UiArt.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// Texture repeats for each band width travelled along the border: at 0.5 one repeat covers two
// band widths.
constexpr float kTexScale = 0.5f;
// The highest vertex index is then 65535, the largest a uint16_t can hold.
constexpr uint32_t kMaxVertices = 65536;

// A NaN on either side compares false, so it counts as a change and the setters go on to store the
// new value.
bool Near(float a, float b, float tolerance) {
    return std::fabs(a - b) <= tolerance;
}

// The node with the lowest pool index of the ring through hook.
GmFrontierIntercept* RingHead(GmFrontierIntercept* hook) {
    GmFrontierIntercept* best = hook;
    for (GmFrontierIntercept* n = hook->next; n != hook; n = n->next)
        if (n->index < best->index)
            best = n;
    return best;
}

}  // namespace

// ---- CGmMapFrontier ----

CGmMapFrontier::CGmMapFrontier()
    : m_points(offsetof(GmFrontierControlPoint, hashLink)), m_models(offsetof(GmFrontierModel, hashLink)) {
    // These arguments describe k = 1 and a straight fall from 1 at distance 0 to 0 at distance
    // 1000 (slope 0.001, intercept 1).
    SetFalloff(1.0f, 0.0f, 1000.0f, 0.0f);
}

// Nodes are unlinked before they are deleted because the hash link lies inside the node. Each
// record owns one handle to its material and one to its model, and both are closed here; the
// tables go last, once they are empty.
CGmMapFrontier::~CGmMapFrontier() {
    while (GmFrontierModel* m = m_models.Head()) {
        m_models.Unlink(m);
        HandleCloseSafe(m->material);
        HandleCloseSafe(m->model);
        delete m;
    }
    while (GmFrontierControlPoint* p = m_points.Head()) {
        m_points.Unlink(p);
        delete p;
    }
    HashTableDestroy(&m_points);
    HashTableDestroy(&m_models);
}

// Nothing is rebuilt here. GetModel does that on demand, so a run of setter calls costs one
// rebuild for each key that is asked for.
void CGmMapFrontier::MarkDirty() {
    for (GmFrontierModel* m = m_models.Head(); m; m = m_models.Next(m))
        m->dirty = true;
}

// Influence over distance r has two parts: 1 / (r * k + 1) below start, then a straight line that
// reaches zero at end. k works out to 1 / halfDistance, so the curve is at one half when r equals
// halfDistance. A change within the tolerances is dropped and keeps the built models.
void CGmMapFrontier::SetFalloff(float halfDistance, float start, float end, float offset) {
    ASSERTMSG(start < end, "falloffStartDistance < falloffEndDistance");
    const float k = 0.5f / (halfDistance * 0.5f);
    if (Near(k, m_k, 0.01f) && Near(start, m_start, 0.01f) && Near(end, m_end, 0.01f) &&
        Near(offset, m_offset, 0.0001f))
        return;
    m_k = k;
    m_start = start;
    m_end = end;
    m_offset = offset;
    // The line starts at the curve's own value at start, so the influence has no jump there, which
    // would show as a kink in the border. For 20, 500, 1000: k = 0.05, the start value is 1 / 26 =
    // 0.0385, the slope 0.0000769 and the intercept 0.0769, giving 0 at 1000.
    m_startValue = 1.0f / (start * k + 1.0f);
    // Kept squared so that Sample can reject distant points without a square root.
    m_endSquared = end * end;
    m_slope = m_startValue / (end - start);
    m_intercept = m_slope * end;
    MarkDirty();
}

// The cell is the grid step in map units and must be above zero, since the raster size is divided
// by it. Halving it makes about four times as many samples for each rebuild.
void CGmMapFrontier::SetCellSize(float cell) {
    if (Near(cell, m_cell, 0.01f))
        return;
    m_cell = cell;
    MarkDirty();
}

void CGmMapFrontier::SetAlphaBand(float start, float end) {
    if (Near(start, m_bandStart, 0.01f) && Near(end, m_bandEnd, 0.01f))
        return;
    m_bandStart = start;
    m_bandEnd = end;
    MarkDirty();
}

// Adds the point or updates it in place. A point that has not really changed leaves the models
// clean, so callers may pass the same data again at no cost beyond the lookup.
void CGmMapFrontier::SetControlPoint(uint32_t mapId, int32_t group, const Coord2f& position) {
    GmFrontierControlPoint* p = m_points.FindDword(mapId);
    if (!p) {
        p = new GmFrontierControlPoint{mapId, {}, 0, {0, 0}};
        // The hash comes from mapId, so the id of a linked point must not change; only group and
        // position are rewritten later.
        m_points.Add(p, HashKeyDword(mapId));
        p->group = group;
        p->position = position;
        MarkDirty();
        return;
    }
    if (p->group == group && Near(p->position.x, position.x, 0.001f) && Near(p->position.y, position.y, 0.001f))
        return;
    p->group = group;
    p->position = position;
    MarkDirty();
}

void CGmMapFrontier::RemoveControlPoint(uint32_t mapId) {
    if (GmFrontierControlPoint* p = m_points.FindDword(mapId)) {
        m_points.Unlink(p);
        delete p;
        MarkDirty();
    }
}

uint32_t CGmMapFrontier::ControlPointCount() const {
    uint32_t n = 0;
    for (const GmFrontierControlPoint* p = m_points.Head(); p; p = m_points.Next(p))
        ++n;
    return n;
}

// Finds or makes the record, so the result is not null. A new record starts dirty, which makes the
// first GetModel build it, and has no material until someone sets one. The table owns the record.
GmFrontierModel* CGmMapFrontier::FindModel(uint32_t key) {
    GmFrontierModel* m = m_models.FindDword(key);
    if (!m) {
        m = new GmFrontierModel{key, {}, nullptr, 1.0f, nullptr, true};
        m_models.Add(m, HashKeyDword(key));
    }
    return m;
}

// Value is above zero where the key's points dominate and below where the others do. Each sum s is
// squeezed to s / (s + 1), which stays under 1 however many points add up. With k = 0.05, an own
// point at 100 gives 1/6 and another group's at 80 gives 1/5: 0.143 - 0.167 = -0.024, so the spot
// lies on the other side.
GmFrontierSample CGmMapFrontier::Sample(uint32_t key, const Coord2f& point) const {
    float s = 0, sx = 0, sy = 0, o = 0, ox = 0, oy = 0;
    for (const GmFrontierControlPoint* c = m_points.Head(); c; c = m_points.Next(c)) {
        const float dx = c->position.x - point.x, dy = c->position.y - point.y;
        const float d2 = dx * dx + dy * dy;
        if (d2 >= m_endSquared)
            continue;
        const float r = MathSqrt(d2);
        float p, g;
        if (r < m_start) {
            p = 1.0f / (r * m_k + 1.0f);
            // g is negative while dx and dy point towards the control point, so the summed vector
            // points away from it, down the slope of its influence. The combined gradient
            // therefore leads from the key's side to the others'.
            g = -(m_k * p * p / r);
        } else {
            p = m_intercept - m_slope * r;
            g = -(m_slope / r);
        }
        if (c->group == static_cast<int32_t>(key)) {
            s += p;
            sx += g * dx;
            sy += g * dy;
        } else {
            o += p;
            ox += g * dx;
            oy += g * dy;
        }
    }
    const float a = 1.0f - 1.0f / (s + 1.0f), b = 1.0f - 1.0f / (o + 1.0f);
    // No point of a side in range: that side neither pulls nor turns the band.
    const float as = s != 0 ? a / s : 0.0f, bo = o != 0 ? b / o : 0.0f;
    return {a - b - m_offset, {as * sx - bo * ox, as * sy - bo * oy}, o};
}

// The box around the points, grown by m_end on each side, because no point has influence beyond
// that. Without points it has no rows or columns.
GmFrontierRaster CGmMapFrontier::CalculateRasterBounds() {
    GmFrontierRaster r{{0, 0, 0, 0}, 0, 0};
    const GmFrontierControlPoint* first = m_points.Head();
    if (!first)
        return r;
    r.bounds[0] = r.bounds[2] = first->position.x;
    r.bounds[1] = r.bounds[3] = first->position.y;
    for (const GmFrontierControlPoint* c = first; c; c = m_points.Next(c)) {
        if (std::isnan(m_end))
            m_end = 1000.0f;
        ASSERTMSG(!std::isnan(c->position.x), "!isnan(controlPoint->position.x)");
        ASSERTMSG(!std::isnan(c->position.y), "!isnan(controlPoint->position.y)");
        r.bounds[0] = std::min(r.bounds[0], c->position.x - m_end);
        r.bounds[1] = std::min(r.bounds[1], c->position.y - m_end);
        r.bounds[2] = std::max(r.bounds[2], c->position.x + m_end);
        r.bounds[3] = std::max(r.bounds[3], c->position.y + m_end);
    }
    const float width = r.bounds[2] - r.bounds[0], height = r.bounds[3] - r.bounds[1];
    if (std::isnan(width) || std::isnan(height))
        LogMsgAnsi(0, "NaN from CalculateRasterBounds: %g, %g, %g, %g, %g, %g", r.bounds[0], r.bounds[2], r.bounds[1],
                   r.bounds[3], width, height);
    // Rounded up so that a partial cell at the far edge is still covered. A single point with
    // m_end 1000 and cell 25 gives 2000 / 25 = 80 columns and 80 rows.
    r.columns = MathCeilToUnsigned(width / m_cell);
    r.rows = MathCeilToUnsigned(height / m_cell);
    return r;
}

// The index is the creation order, which later sorts the chains and picks a ring's head. Links and
// hooks hold raw pointers into the pool, so its elements must not move when it grows.
GmFrontierIntercept* CGmMapFrontier::NewIntercept() {
    m_pool.push_back({nullptr, nullptr, {0, 0}, {0, 0}, 0, static_cast<uint32_t>(m_pool.size())});
    return &m_pool.back();
}

// Walks the grid row by row and finds where the border cuts each cell's right and top side. The
// cuts on the bottom and left sides were found by the cell below and the cell to the left, and
// come from the cache. Row 0 and column 0 are not sampled; their value 0 makes the product test
// fail, so no crossing arises against them.
void CGmMapFrontier::TraceChains(uint32_t key, const GmFrontierRaster& raster,
                                 TArray<GmFrontierIntercept*>* chainHooks) {
    ASSERTMSG(chainHooks, "chainHooks");
    chainHooks->GrowBy(std::max(raster.columns, raster.rows));
    struct Entry {
        GmFrontierIntercept* right;
        GmFrontierIntercept* top;
        GmFrontierSample sample;
    };
    // One row of samples: entry j is this row's column j once written, else the row below's.
    std::vector<Entry> cache(size_t{raster.columns} + 1, Entry{nullptr, nullptr, {0, {0, 0}, 0}});
    auto cross = [this](const GmFrontierSample& from, const GmFrontierSample& to, float t, Coord2f at) {
        GmFrontierIntercept* n = NewIntercept();
        n->position = at;
        n->gradient = {from.gradient.x + t * (to.gradient.x - from.gradient.x),
                       from.gradient.y + t * (to.gradient.y - from.gradient.y)};
        n->otherSum = from.otherSum + t * (to.otherSum - from.otherSum);
        return n;
    };
    // A row's samples are taken in one run before its cells are linked: the samples do not
    // depend on each other, and the linking's branches no longer cut into them.
    std::vector<GmFrontierSample> row(size_t{raster.columns} + 1);
    for (uint32_t i = 1; i <= raster.rows; ++i) {
        const float y = raster.bounds[1] + static_cast<float>(i) * m_cell;
        for (uint32_t j = 1; j <= raster.columns; ++j)
            row[j] = Sample(key, {raster.bounds[0] + static_cast<float>(j) * m_cell, y});
        for (uint32_t j = 1; j <= raster.columns; ++j) {
            const float x = raster.bounds[0] + static_cast<float>(j) * m_cell;
            const GmFrontierSample s = row[j];
            // Read in place and written field by field: whole-entry copies through a local
            // made wide loads of narrower stores just made, which stall every cell.
            Entry& below = cache[j];
            const Entry& left = cache[j - 1];
            GmFrontierIntercept* right = nullptr;
            GmFrontierIntercept* top = nullptr;
            if (below.sample.value * s.value < 0) {
                // The share of the side, from the lower sample, at which a straight line between
                // both values is zero. For -0.2 below and 0.6 here, t = 0.25, so the crossing lies
                // 0.75 of a cell under y.
                const float t = below.sample.value / (below.sample.value - s.value);
                right = cross(below.sample, s, t, {x, y - (1 - t) * m_cell});
            }
            if (left.sample.value * s.value < 0) {
                const float t = left.sample.value / (left.sample.value - s.value);
                top = cross(left.sample, s, t, {x - (1 - t) * m_cell, y});
            }
            // Most cells have no crossing on any of their four sides: nothing to link.
            GmFrontierIntercept* rightHook = nullptr;
            GmFrontierIntercept* topHook = nullptr;
            if (right || top || below.top || left.right)
                LinkIntercepts(right, top, chainHooks, below.top, left.right, &rightHook, &topHook);
            // Stored last: the tests above still needed the lower row's sample and top crossing.
            // The next cell reads this entry as its left neighbour, and the next row reads it as
            // its lower one.
            below.right = rightHook;
            below.top = topHook;
            below.sample = s;
        }
    }
    ResolveChainHooks(chainHooks);
}

// Joins the crossings of one cell. a lies on the bottom side and b on the left side, each already
// an end of some chain; the right and top ones are new and unlinked. A side is shared by two
// cells, so a crossing stays a chain end until its second cell links it. If all four sides are
// cut, bottom joins left and top joins right.
void CGmMapFrontier::LinkIntercepts(GmFrontierIntercept* rightIntercept, GmFrontierIntercept* topIntercept,
                                    TArray<GmFrontierIntercept*>* chainHooks, GmFrontierIntercept* a,
                                    GmFrontierIntercept* b, GmFrontierIntercept** rightHook,
                                    GmFrontierIntercept** topHook) {
    *rightHook = *topHook = nullptr;
    ASSERTMSG(!rightIntercept || !rightIntercept->IsLinked(), "!rightIntercept || !rightIntercept->IsLinked()");
    ASSERTMSG(!topIntercept || !topIntercept->IsLinked(), "!topIntercept || !topIntercept->IsLinked()");
    if (!rightIntercept && !topIntercept && !a && !b)
        return;
    if (a && b) {
        // Two tails cannot meet head to tail, so a's chain is reversed behind b: p-b and q-a
        // become p-b-a-q.
        if (a->IsTail() && b->IsTail()) {
            GmFrontierIntercept* tail = b;
            for (GmFrontierIntercept* n = a; n;) {
                GmFrontierIntercept* prev = n->prev;
                n->prev = tail;
                n->next = nullptr;
                tail->next = n;
                tail = n;
                n = prev;
            }
        } else if (a->IsTail()) {
            ASSERTMSG(b->IsHead(), "targetHead->IsHead()");
            // When a and b are the two ends of the same chain, this link closes it into a ring.
            a->next = b;
            b->prev = a;
        } else if (b->IsTail()) {
            ASSERTMSG(a->IsHead(), "IsHead()");
            b->next = a;
            a->prev = b;
        } else {
            // Both are heads here, so a's chain is reversed in front of b: a-c and b-d become
            // c-a-b-d.
            GmFrontierIntercept* head = b;
            for (GmFrontierIntercept* n = a; n;) {
                GmFrontierIntercept* next = n->next;
                n->next = head;
                n->prev = nullptr;
                head->prev = n;
                head = n;
                n = next;
            }
        }
    } else if (a || b) {
        GmFrontierIntercept* target = a ? a : b;
        ASSERTMSG(target, "target");
        // With one old end and one new crossing, the border passes through the cell and the chain
        // grows by one at whichever end was open.
        GmFrontierIntercept* n = rightIntercept ? rightIntercept : topIntercept;
        if (!n)
            return;
        if (target->IsTail()) {
            target->next = n;
            n->prev = target;
        } else {
            n->next = target;
            target->prev = n;
        }
    }
    if (!rightIntercept && !topIntercept)
        return;
    *rightHook = rightIntercept;
    *topHook = topIntercept;
    if (rightIntercept && topIntercept) {
        // A new chain top -> right (the right intercept may just have joined a chain end).
        if (rightIntercept->prev)
            rightIntercept->prev->next = nullptr;
        if (rightIntercept->next)
            rightIntercept->next->prev = nullptr;
        rightIntercept->prev = topIntercept;
        rightIntercept->next = nullptr;
        topIntercept->next = rightIntercept;
    }
    // A hook is any node of a chain, not its head, and a long chain gathers many of them.
    // ResolveChainHooks sorts that out once the linking is over.
    chainHooks->Append(topIntercept ? topIntercept : rightIntercept);
}

// Replaces each hook with the head of its chain and drops the repeats, so that every chain is
// drawn once. An open chain's head is the node without prev. A ring has none, so the node with the
// lowest index stands in, and all hooks on the ring agree on it.
void CGmMapFrontier::ResolveChainHooks(TArray<GmFrontierIntercept*>* chainHooks) {
    ASSERTMSG(chainHooks, "chainHooks");
    for (GmFrontierIntercept*& hook : *chainHooks) {
        ASSERTMSG(hook, "chainHook");
        GmFrontierIntercept* n = hook;
        // Stops at an open chain's head, or just before coming round to the hook again; prev is
        // then still set, which marks a ring.
        while (n->prev && n->prev != hook)
            n = n->prev;
        hook = n->prev ? RingHead(hook) : n;
    }
    // Equal heads must be adjacent for std::unique. Sorting by index instead of address also keeps
    // the drawing order independent of where the pool's memory lies.
    std::sort(chainHooks->begin(), chainHooks->end(),
              [](const GmFrontierIntercept* x, const GmFrontierIntercept* y) { return x->index < y->index; });
    GmFrontierIntercept** end = std::unique(chainHooks->begin(), chainHooks->end());
    chainHooks->Grow(0, static_cast<uint32_t>(end - chainHooks->begin()));
}

uint32_t CGmMapFrontier::BandAlpha(float o) const {
    if (o <= m_bandStart)
        return 0;
    if (o >= m_bandEnd)
        return 255;
    return MathFloorToUnsigned(255.0f * (o - m_bandStart) / (m_bandEnd - m_bandStart));
}

// Turns each chain into a strip whose one edge is the border and whose other edge lies a band
// width inside the key's area. The result is empty if nothing is visible. The caller owns the
// returned geosets and must close them.
std::vector<HGrGeoset> CGmMapFrontier::BuildGeoset(const GmFrontierModel* record,
                                                   const TArray<GmFrontierIntercept*>& chainHooks) {
    std::vector<HGrGeoset> geosets;
    TArray<GmFrontierVertex> vertices;
    TArray<uint16_t> indices(128);
    vertices.GrowBy(100 * chainHooks.Count());
    auto flush = [&] {
        if (indices.Count())
            geosets.push_back(GrGeosetCreate(vertices.Count(), GM_FRONTIER_FVF, vertices.Ptr(), indices.Count(),
                                             indices.Ptr(), 0));
        vertices.Grow(0, 0);
        indices.Grow(0, 0);
    };
    auto emit = [&](Coord2f p, uint32_t alpha, float u, float v) {
        vertices.Append({p.x, p.y, 0, (alpha << 24) | 0xFFFFFF, u, v});
    };
    struct Side {
        Coord2f mid, outer;
    };
    // The gradient points away from the key's side, so the minus sign lays the band on that side.
    // Only its direction counts, as it is normalized first.
    auto side = [](const GmFrontierIntercept* n) {
        Coord2f g = n->gradient;
        MathVec2NormalizeInPlace(&g);
        const Coord2f d{-GM_FRONTIER_BAND_WIDTH * g.x, -GM_FRONTIER_BAND_WIDTH * g.y};
        return Side{{n->position.x + d.x / 2, n->position.y + d.y / 2}, {n->position.x + d.x, n->position.y + d.y}};
    };
    for (GmFrontierIntercept* s : chainHooks) {
        ASSERTMSG(s, "*chainHeadPtr");
        GmFrontierIntercept* cur = s;
        Side cs = side(cur);
        uint32_t alpha = BandAlpha(cur->otherSum);
        float u = 0;
        // True when the next visible segment must emit its own starting pair, because the last two
        // vertices are not the ones it begins with.
        bool pending = true;
        // Ends at an open chain's tail, or after the segment that returns to s on a ring. A chain
        // of one crossing draws nothing.
        for (GmFrontierIntercept* nxt = cur->next; nxt; nxt = cur->next) {
            // Keeps u small on long borders. The pair already emitted carries the old u, so the
            // strip restarts with a fresh pair at the same place.
            if (u > GM_FRONTIER_U_WRAP) {
                u -= GM_FRONTIER_U_WRAP;
                pending = true;
            } else if (u < -GM_FRONTIER_U_WRAP) {
                u += GM_FRONTIER_U_WRAP;
                pending = true;
            }
            const Side ns = side(nxt);
            // The band's width halfway along the segment; it shrinks where the two ends'
            // directions differ, as at a bend.
            const float wx = (cs.outer.x + ns.outer.x) / 2 - (cur->position.x + nxt->position.x) / 2;
            const float wy = (cs.outer.y + ns.outer.y) / 2 - (cur->position.y + nxt->position.y) / 2;
            const float lx = ns.mid.x - cs.mid.x, ly = ns.mid.y - cs.mid.y;
            const float width = MathSqrt(wx * wx + wy * wy), length = MathSqrt(lx * lx + ly * ly);
            // Length is divided by width so the picture keeps its proportions: a segment 30 long
            // and 60 wide at scale 0.5 moves u by 0.25. u also advances over hidden segments.
            const float uN = u + length / width * record->texScale;
            const uint32_t alphaN = BandAlpha(nxt->otherSum);
            // A segment is dropped only if both ends are invisible; with one visible end it is
            // drawn as a fade.
            if (!alpha && !alphaN) {
                pending = true;
            } else {
                // 16-bit indices: a full geoset starts another, the strip restarting in it.
                if (vertices.Count() + 4 > kMaxVertices) {
                    flush();
                    pending = true;
                }
                if (pending) {
                    emit(cs.outer, alpha, u, 1);
                    emit(cur->position, alpha, u, 0);
                    pending = false;
                }
                emit(ns.outer, alphaN, uN, 1);
                emit(nxt->position, alphaN, uN, 0);
                const uint32_t n = vertices.Count();
                ASSERTMSG(n >= 4, "vertices.Count() >= 4");
                // The last four vertices are outer and border at the start, then outer and border
                // at the end. Both triangles share the diagonal and wind the same way.
                const uint16_t quad[6] = {static_cast<uint16_t>(n - 4), static_cast<uint16_t>(n - 3),
                                          static_cast<uint16_t>(n - 2), static_cast<uint16_t>(n - 2),
                                          static_cast<uint16_t>(n - 3), static_cast<uint16_t>(n - 1)};
                indices.AppendRun(quad, 6);
            }
            if (nxt == s)
                break;
            cur = nxt;
            cs = ns;
            alpha = alphaN;
            u = uN;
        }
    }
    flush();
    return geosets;
}

// Rebuilds the key's model if it is dirty and returns a duplicate handle that the caller must
// close, or null if there is no border to show.
HGrModel CGmMapFrontier::GetModel(uint32_t key) {
    GmFrontierModel* record = FindModel(key);
    if (record->dirty) {
        HandleCloseSafe(record->model);
        record->model = nullptr;
        if (m_points.Head()) {
            const GmFrontierRaster raster = CalculateRasterBounds();
            TArray<GmFrontierIntercept*> hooks(64);
            TraceChains(key, raster, &hooks);
            std::vector<HGrGeoset> geosets = BuildGeoset(record, hooks);
            // Must come after BuildGeoset, which still walks the linked intercepts that the hooks
            // point to.
            FreeIntercepts();
            if (!geosets.empty()) {
                std::vector<HGrMaterial> materials(geosets.size(), record->material);
                record->model = GrModelCreate(static_cast<uint32_t>(geosets.size()), geosets.data(), materials.data(),
                                              nullptr, nullptr);
                for (HGrGeoset g : geosets)
                    HandleClose(g);
                GmMapSetIdentityWorld(record->model);
            }
        }
        // Cleared even when no model came out, so an empty result is not traced again on each
        // call.
        record->dirty = false;
    }
    return record->model ? HandleDuplicate(record->model) : nullptr;
}

// ---- CGmMapFrontierWorld ----

CGmMapFrontierWorld::CGmMapFrontierWorld(int32_t world) : m_world(world) {
    if (world == static_cast<int32_t>(GM_MAP_FRONTIER_WORLD)) {
        for (uint32_t key = 0; key < GM_FRONTIER_KEYS; ++key) {
            HGrTexture texture = GrTextureCreateFromFile(UiArtName(GM_FRONTIER_TEXTURE[key]), 0);
            const uint32_t bufferOp = 7, stageCount = 2, inputs[2] = {0x23, 8}, colorOp[2] = {0, 0x10},
                           alphaOp[2] = {0xD, 0xD}, texFlags[2] = {0x100, 0};
            const int32_t texArray[2] = {0, -1};
            const HGrTexture textures[2] = {texture, nullptr};
            HGrMaterial material = GrMaterialCreatePasses(1, &bufferOp, &stageCount, 2, inputs, textures, colorOp,
                                                          alphaOp, texFlags, texArray, nullptr, 0x30003e0, 0);
            // Without a device, or if the device rejects the two-stage material, a plain
            // one-texture material takes its place. The device test comes first so that validation
            // is not called without a device.
            if (!GrDeviceIsCreated() || !GrDeviceValidateMaterial(nullptr, material)) {
                HandleClose(material);
                const uint32_t op = 0x142;
                material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, GM_MAP_MATERIAL_FLAGS, 0);
            }
            HandleClose(texture);
            GmFrontierModel* record = m_engine.FindModel(key);
            HandleCloseSafe(record->material);
            // The record gets its own handle, so the local one can be closed at the end of the
            // pass.
            record->material = HandleDuplicate(material);
            record->texScale = kTexScale;
            if (record->model)
                GrModelSetMaterial(record->model, material);
            HandleClose(material);
        }
    }
    // Influence is 1/2 at distance 20, about 0.038 at 500 and zero from 1000 on.
    m_engine.SetFalloff(20.0f, 500.0f, 1000.0f, 0.0f);
    m_engine.SetCellSize(25.0f);
    // Under this falloff a lone opposing point reaches 0.18 at a distance of about 91 and 0.17 at
    // about 98, so the band vanishes within a few units between them.
    m_engine.SetAlphaBand(0.17f, 0.18f);
    Refresh();
}

CGmMapFrontierWorld::~CGmMapFrontierWorld() = default;

// Brings the control points in line with each map's current group. It can be called again after
// any change of groups: unchanged maps leave the models as they are, and a map without a group
// loses its point. The row's y is negated for the engine.
void CGmMapFrontierWorld::Refresh() {
    const UiConstRows* rows = UiConstRowsGet();
    uint32_t count = 0;
    const uint32_t* maps = rows->worldMissions(static_cast<uint32_t>(m_world), &count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t* w = rows->mission(maps[i])->word;
        // A zero in either coordinate means the map has no place on the world map.
        if (!w[GM_MAP_WORD_POSITION] || !w[GM_MAP_WORD_POSITION + 1])
            continue;
        const uint32_t group = GmMapGetFrontierGroup(maps[i]);
        if (group == GM_MAP_FRONTIER_NONE)
            m_engine.RemoveControlPoint(maps[i]);
        else
            m_engine.SetControlPoint(maps[i], static_cast<int32_t>(group),
                                     {static_cast<float>(w[GM_MAP_WORD_POSITION]),
                                      -static_cast<float>(w[GM_MAP_WORD_POSITION + 1])});
    }
}

// The array must come in empty, and the caller must close the handles it receives. Keys without a
// visible border are skipped, so an entry's position in the array does not tell its key.
void CGmMapFrontierWorld::GetFrontierModels(TArray<HGrModel>* frontierModels) {
    ASSERTMSG(frontierModels, "frontierModels");
    ASSERTMSG(!frontierModels->Count(), "!frontierModels->Count()");
    if (m_world != static_cast<int32_t>(GM_MAP_FRONTIER_WORLD))
        return;
    for (uint32_t key = 0; key < GM_FRONTIER_KEYS; ++key)
        if (HGrModel model = m_engine.GetModel(key))
            frontierModels->Append(model);
}

/*
 * Follows a flat line across the terrain's current triangulated mesh and lists 3D points where it
 * crosses triangle edges. TrnTraceLine walks the chunks and sets up a TrnLineState for each built
 * one, holding the point reached, the vector still to go and the leaf box and triangle under the
 * point. TrnLineStep then moves that state on triangle by triangle, appending to the list.
 * TrnQueryLineVertices collects the trace in the shared s_list, thins out near duplicates and
 * hands the rest to the caller.
 */
#include <algorithm>
#include <bit>
#include <cmath>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Map/Terrain/TrnLod.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnTables.h"
#include "Engine/Map/Terrain/TrnTriangulate.h"
#include "Engine/Map/Terrain/TrnUpdate.h"
#include "Engine/Services/GridWalk.h"

namespace {

// Allowance factor the trace completes a chunk's triangulation with.
constexpr uint32_t COMPLETE_FACTOR = 3;
constexpr uint32_t MAX_STEPS = 1000;
// Below √10 units of segment left the walk in a chunk stops.
constexpr float STOP_SQUARED = 10.0f;
// Two points count as the same when they differ by no more than this on x, y and z separately.
constexpr float DUPLICATE = 0.1f;
constexpr float COLLINEAR = 0.0001f;
constexpr float CHUNK_WIDTH = XY_DIST * float(CHUNK_SIZE);

// Scratch list shared by the line queries, so two of them must not run at the same time. It keeps
// its storage until TrnLineVerticesFree.
TArray<Coord3f> s_list;

float Cross2(float ax, float ay, float bx, float by) {
    return ax * by - ay * bx;
}

// Gives chunk-local coordinates with y growing downwards from the top edge: a point 3 units below
// the top gets y = 3. The clamp keeps a point on or slightly past the border within the range the
// leaf searches accept.
Coord2f LocalPoint(const TrnLineState& state, Coord2f point) {
    return {std::clamp(point.x - state.left, 0.0f, CHUNK_WIDTH), std::clamp(state.top - point.y, 0.0f, CHUNK_WIDTH)};
}

// The triangle search needs the box found just before it, so both fields must be refreshed
// together whenever the point moves to another leaf.
void Locate(TrnLineState* state) {
    Coord2f local = LocalPoint(*state, state->point);
    state->box = TrnFindLeafBox(state->boxMap, local);
    state->triangle = TrnFindLeafTriangle(state->boxMap, local, state->box);
}

}  // namespace

// Searches the box quadtree without recursion; the children of box n are 4n + 1 to 4n + 4. The
// point must lie within the chunk, since finding no box is fatal.
uint32_t TrnFindLeafBox(const CTrnBoxMap* boxMap, Coord2f local) {
    if (!TrnBoxIsSplit(boxMap, 0))
        return 0;
    // A level leaves at most three siblings waiting while the fourth is opened, so the need grows
    // by three entries a level.
    uint32_t stack[4 * 6], depth = 0;
    for (uint32_t b : {1, 2, 3, 4})
        stack[depth++] = b;
    while (depth) {
        uint32_t n = stack[--depth];
        Coord2u pos = TrnBoxPos[n];
        float side = XY_DIST * float(TrnBoxSize[n]);
        float fx = local.x - XY_DIST * float(pos.x), fy = local.y - XY_DIST * float(pos.y);
        // Bounds are closed, so a point on a shared edge fits several boxes and the one popped
        // first wins, which is the highest numbered sibling.
        if (!(0.0f <= fx && fx <= side && 0.0f <= fy && fy <= side))
            continue;
        // Boxes from TRN_SPLIT_BOXES up are leaves without their split state being read, so the
        // range check must come first.
        if (n >= TRN_SPLIT_BOXES || !TrnBoxIsSplit(boxMap, n))
            return n;
        for (uint32_t k = 1; k <= 4; ++k)
            stack[depth++] = 4 * n + k;
    }
    FATAL("found");
    return 0;
}

// Searches the box's triangle tree, which has two roots, 0 and 1, and children 2t + 2 and 2t + 3.
// If no triangle claims the point the answer falls back to node 0.
uint32_t TrnFindLeafTriangle(const CTrnBoxMap* boxMap, Coord2f local, uint32_t box) {
    CTrnTriMap tm = TrnTriMapOf(boxMap, box);
    uint32_t s = TrnBoxSize[box];
    uint32_t stack[2 * 12], depth = 0;
    stack[depth++] = 0;
    stack[depth++] = 1;
    while (depth) {
        uint32_t t = stack[--depth];
        if (!TrnTriangleContains(box, t, local))
            continue;
        // Nodes from 2 * s * s - 2 up are single-tile halves and cannot split. A box of side 2 has
        // 2 + 4 = 6 coarser nodes, so its 8 smallest triangles start at node 6; with side 1 both
        // roots are leaves.
        if (t >= 2 * s * s - 2 || !TrnTriIsSplit(tm, t))
            return t;
        stack[depth++] = 2 * t + 3;
        stack[depth++] = 2 * t + 2;
    }
    return 0;
}

int TrnTriangleContains(uint32_t box, uint32_t node, Coord2f local) {
    uint32_t s = TrnBoxSize[box];
    Coord2u pos = TrnBoxPos[box], square = TrnNodeSquare[node];
    // The node tables describe a box 32 units wide and are scaled to its real side s: an offset of
    // 16 in a box of 8 tiles becomes 16 * 8 >> 5 = 4 tiles.
    float x0 = XY_DIST * float(pos.x + ((square.x * s) >> 5)), y0 = XY_DIST * float(pos.y + ((square.y * s) >> 5));
    float S = XY_DIST * float((TrnNodeSize[node] * s) >> 5);
    float fx = local.x - x0, fy = local.y - y0;
    if (fx < 0.0f || fy < 0.0f || fx > S || fy > S)
        return 0;
    // Cases 0 to 3 are halves of the square cut by one diagonal, 4 to 7 quarters cut by both. With
    // S = 4 the point (1, 2) meets case 4, as 3 <= 4 and 1 <= 2. Edges are included, so neighbours
    // both claim a point on their common edge.
    switch (TrnTriOrient[node]) {
    case 0: return fx + fy <= S;
    case 1: return fx + fy >= S;
    case 2: return fx <= fy;
    case 3: return fy <= fx;
    case 4: return fx + fy <= S && fx <= fy;
    case 5: return fx + fy <= S && fy <= fx;
    case 6: return fx + fy >= S && fy <= fx;
    case 7: return fx + fy >= S && fx <= fy;
    default: FATAL_SWITCH(triIndex); return 0;
    }
}

void TrnTriangleEdges(const TrnLineState& state, Coord3f vertices[3], TrnEdge edges[3]) {
    uint32_t box = state.box;
    // Box sides are powers of two, so counting trailing zeros gives their logarithm. In a chunk of
    // 32 tiles a box of 8 gets shift 5 - 3 = 2, and table column 16 becomes column 4 of the box.
    uint32_t shift = CHUNK_SIZE_LOG2 - uint32_t(std::countr_zero(TrnBoxSize[box]));
    Coord2u pos = TrnBoxPos[box];
    for (uint32_t k = 0; k < 3; ++k) {
        Coord2u p = TrnVertexOrder[TrnTriTable[state.triangle][k]];
        uint32_t col = (p.x >> shift) + pos.x, row = (p.y >> shift) + pos.y;
        vertices[k] = {state.left + XY_DIST * float(col), state.top - XY_DIST * float(row),
                       state.heights->Height(CHUNK_SIZE * state.chunk.x + col, CHUNK_SIZE * state.chunk.y + row)};
    }
    // Edge directions keep their full length, so a factor from 0 to 1 spans the edge and
    // interpolates its height too.
    for (uint32_t k = 0; k < 3; ++k)
        edges[k] = {vertices[k], MathVec3Sub(vertices[(k + 1) % 3], vertices[k])};
}

// Handles parallel lines by projecting both on one axis: y for an edge with no x extent, otherwise
// x. Each range is a stretch of its own segment. Edge (0, 0) to (4, 0) against point (1, 0) with
// vector (6, 0) gives 0.25 to 1.75, clamped to 0.25 to 1, on the edge, and 0 to 0.5 on the line.
int TrnCollinearOverlap(const Coord3f& edgeStart, const Coord3f& edgeDir, Coord2f point, Coord2f vector,
                        float edgeRange[2], float lineRange[2]) {
    const Coord3f& E = edgeStart;
    const Coord3f& D = edgeDir;
    ASSERTMSG(D.x != 0.0f || D.y != 0.0f, "seg1Ray.y");
    if (D.x == 0.0f) {
        float off = point.y - E.y;
        if (std::fabs(E.x - point.x) > COLLINEAR)
            return 0;
        edgeRange[0] = off / D.y, edgeRange[1] = (vector.y + off) / D.y;
        lineRange[0] = -off / vector.y, lineRange[1] = (D.y - off) / vector.y;
    } else {
        float off = point.x - E.x;
        if (std::fabs(E.y + off * D.y / D.x - point.y) > COLLINEAR)
            return 0;
        edgeRange[0] = off / D.x, edgeRange[1] = (vector.x + off) / D.x;
        lineRange[0] = -off / vector.x, lineRange[1] = (D.x - off) / vector.x;
    }
    for (float* range : {edgeRange, lineRange}) {
        // Segments running in opposite directions produce reversed ends, which must be ordered
        // before clamping.
        if (range[0] > range[1])
            std::swap(range[0], range[1]);
        range[0] = std::max(range[0], 0.0f);
        range[1] = std::min(range[1], 1.0f);
    }
    // Collinear but apart: the clamped ranges are empty.
    return edgeRange[0] <= edgeRange[1] && lineRange[0] <= lineRange[1];
}

// Solves for the crossing as a fraction e of the edge and l of the line. Edge (0, 0) to (0, 4) and
// point (-1, 2) with vector (4, 0) give den = -16, e = 0.5 and l = 0.25. A single crossing fills
// both ends of each range, so TrnLineStep reads it like an overlap. The ranges count only when the
// result is 1.
int TrnSegmentsCross(const Coord3f& edgeStart, const Coord3f& edgeDir, Coord2f point, Coord2f vector,
                     float edgeRange[2], float lineRange[2]) {
    const Coord3f& E = edgeStart;
    const Coord3f& D = edgeDir;
    float den = Cross2(D.x, D.y, vector.x, vector.y);
    if (den == 0.0f)
        return TrnCollinearOverlap(edgeStart, edgeDir, point, vector, edgeRange, lineRange);
    float e = ((E.y - point.y) * vector.x - (E.x - point.x) * vector.y) / den;
    float l = ((E.y - point.y) * D.x - D.y * (E.x - point.x)) / den;
    edgeRange[0] = edgeRange[1] = e;
    lineRange[0] = lineRange[1] = l;
    return 0.0f <= e && e <= 1.0f && 0.0f <= l && l <= 1.0f;
}

// Advances the state through one triangle, returning 1 if the trace may go on and 0 if the segment
// has ended or left the chunk.
int TrnLineStep(TrnLineState* state, TArray<Coord3f>* list) {
    Coord3f P[3];
    TrnEdge edges[3];
    TrnTriangleEdges(*state, P, edges);
    float ranges[3][4];
    int entry = -1, exit = -1;
    for (int k = 2; k >= 0; --k) {
        float* r = ranges[k];
        if (!TrnSegmentsCross(edges[k].start, edges[k].dir, state->point, state->vector, r, r + 2))
            continue;
        // Slots 2 and 3 hold the line's range, so the entry is the earliest crossing and the exit
        // the latest. A start inside the triangle can leave one crossed edge, which then serves as
        // both.
        if (entry < 0 || r[2] < ranges[entry][2])
            entry = k;
        if (exit < 0 || r[3] > ranges[exit][3])
            exit = k;
    }
    if (entry < 0) {
        // The segment ends inside this triangle: its end on the triangle's plane.
        Coord2f E = {state->point.x + state->vector.x, state->point.y + state->vector.y};
        Coord3f n = MathVec3Cross(edges[0].dir, edges[1].dir);
        n = MathVec3Scale(n, 1.0f / std::sqrt(MathVec3Dot(n, n)));
        float z = (MathVec3Dot(n, P[0]) - n.x * E.x - n.y * E.y) / n.z;
        list->Append({E.x, E.y, z});
        state->vector = {0.0f, 0.0f};
        return 0;
    }
    const TrnEdge& in = edges[entry];
    list->Append(MathVec3Add(in.start, MathVec3Scale(in.dir, ranges[entry][0])));
    const TrnEdge& out = edges[exit];
    float eHi = ranges[exit][1], lHi = ranges[exit][3];
    state->point = {out.start.x + eHi * out.dir.x, out.start.y + eHi * out.dir.y};
    // Keeps the part beyond the exit: with 8 units to go and lHi = 0.25, 6 remain.
    state->vector = {state->vector.x * (1.0f - lHi), state->vector.y * (1.0f - lHi)};
    float length2 = state->vector.x * state->vector.x + state->vector.y * state->vector.y;
    // The segment ends on the exit edge: nothing is left to step along.
    if (length2 == 0.0f)
        return 0;
    float unit = MathFastRecipSqrt(length2);
    Coord2f u = {state->vector.x * unit, state->vector.y * unit};
    // One unit past the edge puts the point in the next triangle. On the edge itself both
    // neighbours would claim it, and the search could return the one just left.
    state->point = {state->point.x + u.x, state->point.y + u.y};
    state->vector = {state->vector.x - u.x, state->vector.y - u.y};
    const Coord2f& p = state->point;
    if (p.x > state->right || p.x < state->left || p.y > state->top || p.y < state->bottom)
        return 0;
    uint32_t box = state->box, triangle = state->triangle;
    Locate(state);
    // Landing in the same leaf means no progress, so the state jumps to the segment's end with a
    // zero vector, which makes the caller's length test stop the chunk.
    if (lHi >= 0.0f && (box != state->box || triangle != state->triangle))
        return 1;
    state->point = {p.x + state->vector.x, p.y + state->vector.y};
    state->vector = {0.0f, 0.0f};
    return 1;
}

// Returns 0 if the walk cannot start on the terrain, otherwise 1, even when chunks on the way were
// skipped.
int TrnTraceLine(CTerrain* terrain, Coord2f from, Coord2f to, TArray<Coord3f>* list) {
    CGridWalk walk;
    const uint32_t counts[2] = {terrain->chunkDims.x, terrain->chunkDims.y};
    GridWalkInit(&walk, terrain->rect, counts);
    const float f[2] = {from.x, from.y}, t[2] = {to.x, to.y};
    if (!GridWalkStart(&walk, f, t))
        return 0;
    float z = 0.0f;
    TrnQueryMeshAltitude(terrain, {walk.pos[0], walk.pos[1], 0.0f}, &z);
    list->SetCount(list->Count(), 0);
    list->Append({walk.pos[0], walk.pos[1], z});
    do {
        Coord2u coord = {std::min(walk.cx, terrain->chunkDims.x - 1), std::min(walk.cy, terrain->chunkDims.y - 1)};
        if (!TrnChunkFind(terrain, coord))
            continue;
        // Completion may alter the record, so it is looked up again afterwards. A continue here
        // still advances the walk, because it jumps to the loop condition.
        TrnCompleteChunk(terrain, coord, COMPLETE_FACTOR);
        CTrnChunk* chunk = TrnChunkFind(terrain, coord);
        // A record never built has no drawn mesh to follow.
        if (!chunk || !chunk->FlagTest(CHUNK_FLAG_BUILT) || !chunk->curBox)
            continue;
        TrnLineState state;
        state.left = chunk->origin.x, state.top = chunk->origin.y;
        state.right = state.left + CHUNK_WIDTH, state.bottom = state.top - CHUNK_WIDTH;
        state.chunk = coord;
        state.heights = &terrain->mapMgr.heightMap;
        state.boxMap = chunk->curBox;
        state.point = {walk.pos[0], walk.pos[1]};
        // The vector covers the whole rest of the segment, not just this chunk's part; TrnLineStep
        // stops at the chunk border and the next chunk restarts from the walk's own position.
        state.vector = {walk.dir[0] * walk.remaining, walk.dir[1] * walk.remaining};
        Locate(&state);
        for (uint32_t step = 0;; ++step) {
            // The walk takes game positions: a runaway walk ends this chunk instead of the program.
            if (step == MAX_STEPS) {
                LogMsg(LOG_TYPE_ERROR, u"Terrain: line trace ended after %u steps in chunk (%u, %u).", MAX_STEPS,
                       coord.x, coord.y);
                break;
            }
            if (!TrnLineStep(&state, list))
                break;
            if (state.vector.x * state.vector.x + state.vector.y * state.vector.y < STOP_SQUARED)
                break;
        }
    } while (GridWalkNext(&walk));
    return 1;
}

// Drops a point that nearly equals its successor, so the last of a cluster survives: x values 0,
// 0.05 and 5 with equal y and z leave 0.05 and 5. The final point is kept, and lists of up to two
// points are not filtered.
void TrnAppendLineVertices(const Coord3f* points, uint32_t count, TArray<Coord3f>* array) {
    if (count <= 2) {
        array->AppendRun(points, count);
        return;
    }
    for (uint32_t i = 0; i + 1 < count; ++i) {
        const Coord3f &p = points[i], &q = points[i + 1];
        if (std::fabs(p.x - q.x) > DUPLICATE || std::fabs(p.y - q.y) > DUPLICATE || std::fabs(p.z - q.z) > DUPLICATE)
            array->Append(p);
    }
    array->Append(points[count - 1]);
}

int TrnQueryLineVertices(CTerrain* terrain, Coord2f from, Coord2f to, TArray<Coord3f>* lineVertices) {
    TrnCheckClient(terrain);
    ASSERTMSG(lineVertices, "lineVertices");
    int result = TrnTraceLine(terrain, from, to, &s_list);
    if (result)
        TrnAppendLineVertices(s_list.Ptr(), s_list.Count(), lineVertices);
    // The count includes what the caller's array already held. Below two, the ends of the
    // requested line at height zero stand in, while the result still reports the trace.
    if (lineVertices->Count() < 2) {
        lineVertices->SetCount(2, 0);
        lineVertices->Append({from.x, from.y, 0.0f});
        lineVertices->Append({to.x, to.y, 0.0f});
    }
    return result;
}

void TrnLineVerticesFree() {
    s_list.Release();
}

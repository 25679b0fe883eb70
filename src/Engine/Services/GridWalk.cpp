/*
 * Traces a straight line through a uniform grid, keeping the current cell's four edges so that a
 * step only has to find the edge the line leaves by. Set-up fixes the cell size, a start call
 * places the line and its first cell, and stepping then moves the position, the cell indices and
 * the edges together. The three must stay in agreement, since edges are shifted rather than
 * rebuilt on each step.
 */
#include "Engine/Services/GridWalk.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

enum { EDGE_TOP, EDGE_BOTTOM, EDGE_LEFT, EDGE_RIGHT };

// Distance along the walk's ray to the edge (start s, vector e), or a negative value when the ray
// does not cross it within 0 <= u <= 1 and 0 <= t <= limit.
bool Cross(const CGridWalk* walk, const float edge[4], float limit, float* t) {
    // Solves pos + dir * t = s + e * u by cross products. From (0.5, 0.5) along (1, 0), the edge
    // from (1, 1) with vector (0, -1) gives t = 0.5 and u = 0.5.
    float dx = walk->dir[0], dy = walk->dir[1];
    float ex = edge[2], ey = edge[3];
    float denom = dx * ey - dy * ex;
    if (denom == 0.0f)
        return false;
    float sx = edge[0] - walk->pos[0], sy = edge[1] - walk->pos[1];
    float tt = (sx * ey - sy * ex) / denom;
    float u = (sx * dy - sy * dx) / denom;
    // Written as a negated test so that a NaN is rejected too.
    if (!(u >= 0.0f && u <= 1.0f && tt >= 0.0f && tt <= limit))
        return false;
    *t = tt;
    return true;
}

void Advance(CGridWalk* walk, float t) {
    walk->pos[0] += walk->dir[0] * t;
    walk->pos[1] += walk->dir[1] * t;
    walk->remaining -= t;
}

void SetEdges(CGridWalk* walk) {
    // Rows count down from the top: with the top at 10 and a height of 2, row 1 spans y 6 to 8.
    float x0 = walk->rect[0] + static_cast<float>(walk->cx) * walk->w;
    float y1 = walk->rect[3] - static_cast<float>(walk->cy) * walk->h;
    float x1 = x0 + walk->w, y0 = y1 - walk->h;
    const float edges[4][4] = {{x0, y1, walk->w, 0.0f}, {x1, y0, -walk->w, 0.0f}, {x0, y0, 0.0f, walk->h},
                               {x1, y1, 0.0f, -walk->h}};
    std::copy(&edges[0][0], &edges[0][0] + 16, &walk->edges[0][0]);
}

void Shift(CGridWalk* walk, float dx, float dy) {
    for (auto& edge : walk->edges) {
        edge[0] += dx;
        edge[1] += dy;
    }
}

bool InLimits(const CGridWalk* walk) {
    if (walk->limited)
        return walk->limit[0] <= walk->cx && walk->cx < walk->limit[2] && walk->limit[1] <= walk->cy &&
               walk->cy < walk->limit[3];
    return walk->cx < walk->nx && walk->cy < walk->ny;
}

bool FindFirstCell(CGridWalk* walk) {
    const float* r = walk->rect;
    float x = walk->pos[0], y = walk->pos[1];
    if (!(r[0] <= x && x < r[2] && r[1] <= y && y < r[3])) {
        if (walk->dir[0] == 0.0f && walk->dir[1] == 0.0f)
            return false;
        const float sides[4][4] = {{r[0], r[3], r[2] - r[0], 0.0f}, {r[2], r[1], r[0] - r[2], 0.0f},
                                   {r[0], r[1], 0.0f, r[3] - r[1]}, {r[2], r[3], 0.0f, r[1] - r[3]}};
        // The best distance so far is the next test's limit, so the nearest side wins and none
        // beyond the segment's end counts.
        float best = walk->remaining, t = 0.0f;
        bool found = false;
        for (const auto& side : sides)
            if (Cross(walk, side, best, &t)) {
                best = t;
                found = true;
            }
        if (!found)
            return false;
        Advance(walk, best);
    }
    // Rounding in the advance can leave the point just off the rectangle.
    walk->pos[0] = std::clamp(walk->pos[0], r[0], r[2]);
    walk->pos[1] = std::clamp(walk->pos[1], r[1], r[3]);
    float column = std::floor((walk->pos[0] - r[0]) / walk->w);
    float row = std::floor((r[3] - walk->pos[1]) / walk->h);
    // A point on the right or bottom edge would give an index one past the last cell.
    walk->cx = std::min(static_cast<uint32_t>(std::max(column, 0.0f)), walk->nx - 1);
    walk->cy = std::min(static_cast<uint32_t>(std::max(row, 0.0f)), walk->ny - 1);
    if (walk->limited && !InLimits(walk))
        return false;
    SetEdges(walk);
    return true;
}

}  // namespace

// Both counts must be nonzero, as they divide here and the last index is count - 1.
void GridWalkInit(CGridWalk* walk, const float rect[4], const uint32_t counts[2]) {
    walk->limited = 0;
    walk->nx = counts[0];
    walk->ny = counts[1];
    std::copy(rect, rect + 4, walk->rect);
    walk->w = (rect[2] - rect[0]) / static_cast<float>(counts[0]);
    walk->h = (rect[3] - rect[1]) / static_cast<float>(counts[1]);
}

bool GridWalkStart(CGridWalk* walk, const float from[2], const float to[2]) {
    float dx = to[0] - from[0], dy = to[1] - from[1];
    float length = std::sqrt(dx * dx + dy * dy);
    walk->dir[0] = length > 0.0f ? dx / length : 0.0f;
    walk->dir[1] = length > 0.0f ? dy / length : 0.0f;
    walk->remaining = length;
    walk->pos[0] = from[0];
    walk->pos[1] = from[1];
    walk->limited = 0;
    return FindFirstCell(walk);
}

bool GridWalkStartInRect(CGridWalk* walk, const float from[2], const float direction[2], const float rect[4]) {
    walk->limited = 1;
    walk->pos[0] = from[0];
    walk->pos[1] = from[1];
    walk->dir[0] = direction[0];
    walk->dir[1] = direction[1];
    walk->remaining = std::numeric_limits<float>::infinity();
    const float* r = walk->rect;
    // Negative values are raised to 0 first, as converting them to unsigned is undefined.
    auto cell = [](float v) { return static_cast<uint32_t>(std::max(v, 0.0f)); };
    // Starts round down and ends round up, so partly covered cells count: with cells 2 wide from
    // 0, x 2.5 to 7 gives columns 1 to 3.
    walk->limit[0] = cell(std::floor((std::max(rect[0], r[0]) - r[0]) / walk->w));
    walk->limit[1] = cell(std::floor((r[3] - std::min(rect[3], r[3])) / walk->h));
    walk->limit[2] = cell(std::ceil((std::min(rect[2], r[2]) - r[0]) / walk->w));
    walk->limit[3] = cell(std::ceil((r[3] - std::max(rect[1], r[1])) / walk->h));
    return FindFirstCell(walk);
}

bool GridWalkNext(CGridWalk* walk) {
    float t = 0.0f;
    // Only edges facing the direction are tested, so the edge just entered is not found again at
    // distance 0. Through a corner, the row step comes first and the column step follows at
    // distance 0.
    if (walk->dir[1] > 0.0f && Cross(walk, walk->edges[EDGE_TOP], walk->remaining, &t)) {
        Advance(walk, t);
        // Leaving row 0 wraps to the largest unsigned value, which the limit check then refuses.
        --walk->cy;
        Shift(walk, 0.0f, walk->h);
    } else if (walk->dir[1] < 0.0f && Cross(walk, walk->edges[EDGE_BOTTOM], walk->remaining, &t)) {
        Advance(walk, t);
        ++walk->cy;
        Shift(walk, 0.0f, -walk->h);
    } else if (walk->dir[0] > 0.0f && Cross(walk, walk->edges[EDGE_RIGHT], walk->remaining, &t)) {
        Advance(walk, t);
        ++walk->cx;
        Shift(walk, walk->w, 0.0f);
    } else if (walk->dir[0] < 0.0f && Cross(walk, walk->edges[EDGE_LEFT], walk->remaining, &t)) {
        Advance(walk, t);
        --walk->cx;
        Shift(walk, -walk->w, 0.0f);
    } else {
        return false;
    }
    return InLimits(walk);
}

float* GridWalkGetCellRect(const CGridWalk* walk, float out[4]) {
    // Left starts at the lower corner and right at the upper, so their start points alone give the
    // rectangle.
    out[0] = walk->edges[EDGE_LEFT][0];
    out[1] = walk->edges[EDGE_LEFT][1];
    out[2] = walk->edges[EDGE_RIGHT][0];
    out[3] = walk->edges[EDGE_RIGHT][1];
    return out;
}

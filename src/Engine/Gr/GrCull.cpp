/*
 * Finds which cells of an x-y grid the view pyramid covers when it is flattened along z. The
 * pyramid's five points give a bounding box in cells, and its outline edges become 2D lines that
 * narrow each row of that box to a span. The planes and points come from the current frustum in
 * GrTrans, so that must be set up before the call. The caller can take the row spans, the box, or
 * both.
 */
#include "Engine/Gr/GrCull.h"

#include "Base/Os/Assert.h"
#include "Engine/Gr/GrTrans.h"

#include <initializer_list>

namespace {

constexpr uint32_t MAX_LINE_COUNT = 5;
// Slack when a row's narrowed span comes out inverted.
constexpr float TOLERANCE = 0.1f;

// The line a*x + b*y + c = 0, with (a, b) pointing out of the outline, so covered points give a
// value of at most 0.
struct Line {
    float a, b, c;
};

// The pyramid's edges: the faces that meet there, its two points and, per face, the two
// points a vertical face's edge must stay within.
struct Edge {
    uint8_t faceA, faceB, point0, point1, testA[2], testB[2];
};
// Point 0 is the apex shared by faces 0 to 3; points 1 to 4 are the corners of face 4. A
// triangular face has one point off the edge, so its test index is repeated.
constexpr Edge EDGES[8] = {
    {0, 1, 0, 1, {4, 4}, {2, 2}}, {1, 2, 0, 2, {1, 1}, {3, 3}}, {2, 3, 0, 3, {2, 2}, {4, 4}},
    {3, 0, 0, 4, {3, 3}, {1, 1}}, {0, 4, 1, 4, {0, 0}, {3, 2}}, {1, 4, 2, 1, {0, 0}, {4, 4}},
    {2, 4, 3, 2, {0, 0}, {1, 4}}, {3, 4, 4, 3, {0, 0}, {2, 1}},
};

float DistSq(const Coord3f& a, const Coord3f& b) {
    float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

// A face seen edge-on keeps only edges no longer than the distances to its test points.
bool TooShort(const Coord3f* points, const Edge& e, const uint8_t* tests, float lengthSq) {
    for (uint8_t end : {e.point0, e.point1})
        for (int k = 0; k < 2; ++k)
            if (DistSq(points[end], points[tests[k]]) > lengthSq)
                return true;
    return false;
}

uint32_t SilhouetteLines(const Plane3f* planes, const Coord3f* points, Line* lines) {
    uint32_t lineCount = 0;
    for (const Edge& e : EDGES) {
        const Coord3f& p0 = points[e.point0];
        const Coord3f& p1 = points[e.point1];
        // An edge parallel to z flattens to a single point and has no direction to normalise.
        if (p0.x == p1.x && p0.y == p1.y)
            continue;
        float za = planes[e.faceA].z, zb = planes[e.faceB].z;
        // When both faces point up or both point down, the edge falls inside the flattened shape,
        // not on its outline.
        if ((za < 0 && zb < 0) || (za > 0 && zb > 0))
            continue;
        float lengthSq = DistSq(p0, p1);
        // An edge-on face flattens to one segment, so its shorter edges add nothing to the
        // outline.
        if (za == 0 && TooShort(points, e, e.testA, lengthSq))
            continue;
        if (zb == 0 && TooShort(points, e, e.testB, lengthSq))
            continue;
        float a = p0.y - p1.y, b = p1.x - p0.x;
        float k = MathFastRecipSqrt(a * a + b * b);
        a *= k;
        b *= k;
        float c = -(a * p0.x + b * p0.y);
        // A line of constant y cannot limit x, and the row loop divides by a; the box's row range
        // covers this limit.
        if (a == 0)
            continue;
        // Face the same way as the two faces.
        float sx = planes[e.faceA].x + planes[e.faceB].x, sy = planes[e.faceA].y + planes[e.faceB].y;
        float dx = p1.x - p0.x, dy = p1.y - p0.y;
        float faces = sx * dy - sy * dx, line = a * dy - b * dx;
        // Negating all three terms keeps the line but swaps its sides; the sign of a later decides
        // whether it bounds left or right.
        if ((faces < 0) != (line < 0)) {
            a = -a;
            b = -b;
            c = -c;
        }
        // Edges of an edge-on face can tie in length and give the same line; repeats would use up
        // the fixed array.
        bool seen = false;
        for (uint32_t i = 0; i < lineCount && !seen; ++i)
            seen = lines[i].a == a && lines[i].b == b && lines[i].c == c;
        if (seen)
            continue;
        ASSERTMSG(lineCount < MAX_LINE_COUNT, "*lineCount < MAX_LINE_COUNT");
        lines[lineCount++] = {a, b, c};
    }
    return lineCount;
}

}  // namespace

void GrCullFrustumToGrid(const Coord2f* gridStep, const GrGridRange* horzLineRange, GrGridSpan* horzLineData,
                         GrGridBounds* overallBounds) {
    ASSERTMSG(gridStep->x > 0, "gridStep.x > 0");
    ASSERTMSG(gridStep->y > 0, "gridStep.y > 0");
    // Spans may be omitted only for an empty row range.
    ASSERTMSG(horzLineData || (horzLineRange->min == horzLineRange->max),
              "horzLineData || (horzLineRange.min == horzLineRange.max)");
    ASSERTMSG(horzLineData || overallBounds, "horzLineData || overallBounds");

    const Plane3f* planes;
    const Coord3f* points;
    IGrTransGetFrustumGeometry(IGrTransGetFrustum(), &planes, &points);
    float minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
    for (int k = 1; k < 5; ++k) {
        minX = MathMin(minX, points[k].x);
        maxX = MathMax(maxX, points[k].x);
        minY = MathMin(minY, points[k].y);
        maxY = MathMax(maxY, points[k].y);
    }
    // The end values are exclusive: with a step of 4, y from 5 to 13 gives firstRow 1 and endRow
    // 4.
    GrGridBounds box = {MathFloorToInt(minX / gridStep->x), MathFloorToInt(minY / gridStep->y),
                        MathCeilToInt(maxX / gridStep->x), MathCeilToInt(maxY / gridStep->y)};

    if (horzLineData) {
        Line lines[MAX_LINE_COUNT];
        uint32_t lineCount = SilhouetteLines(planes, points, lines);
        // The first entry belongs to row horzLineRange->min, and rows outside the box still write
        // {0, 0} to keep the entries in step.
        GrGridSpan* out = horzLineData;
        int32_t row = horzLineRange->min;
        for (; row < horzLineRange->max && row < box.firstRow; ++row)
            *out++ = {0, 0};
        for (; row < horzLineRange->max && row < box.endRow; ++row) {
            float y0 = static_cast<float>(row) * gridStep->y;
            float y1 = y0 + gridStep->y;
            float left = minX, right = maxX;
            for (uint32_t i = 0; i < lineCount; ++i) {
                const Line& curr = lines[i];
                ASSERTMSG(curr.a != 0, "curr->x");
                // Takes the row edge where the line allows the widest span. For a = 0.6, b = 0.8,
                // c = -10 and y from 5 to 10, x is 10 at y0 but about 3.3 at y1, so y0 is used.
                float y = curr.b > 0 ? y0 : y1;
                float x = (-curr.b * y - curr.c) / curr.a;
                if (curr.a >= 0)
                    right = MathMin(right, x);
                else
                    left = MathMax(left, x);
            }
            ASSERTMSG(right + TOLERANCE >= left, "x1 + TOLERANCE >= x0");
            *out++ = {MathFloorToInt(left / gridStep->x), MathCeilToInt(right / gridStep->x)};
        }
        for (; row < horzLineRange->max; ++row)
            *out++ = {0, 0};
    }
    if (overallBounds)
        *overallBounds = box;
}

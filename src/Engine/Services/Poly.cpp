/*
 * Both functions are stateless walks over the vertex array: one sums signed edge crossings, the
 * other averages the vertices and then measures from that mean.
 */
#include "Engine/Services/Poly.h"

#include "Base/Os/Assert.h"

#include "Base/Rtl/RtlMath.h"

#include <algorithm>

namespace {

// The cross product truncated to an integer; only its sign is used.
int32_t TruncatedCross(const float* a, const float* b, const float* p) {
    float cross = (b[0] - a[0]) * (p[1] - a[1]) - (p[0] - a[0]) * (b[1] - a[1]);
    // A cross product between -1 and 1 becomes 0, which neither direction counts: a = (0, 0), b =
    // (0, 10) and point (-0.05, 5) give 0.5, then 0.
    return MathTruncSaturate<int32_t>(cross);
}

}  // namespace

bool PolyContainsPoint(const float point[2], const float* polygon, uint32_t count) {
    int32_t winding = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const float* a = polygon + 2 * i;
        const float* b = polygon + 2 * ((i + 1) % count);
        // The half-open y range keeps a vertex shared by two edges from counting twice and skips
        // horizontal edges.
        if (a[1] <= point[1] && point[1] < b[1]) {
            if (TruncatedCross(a, b, point) > 0)
                ++winding;
        } else if (b[1] <= point[1] && point[1] < a[1]) {
            if (TruncatedCross(a, b, point) < 0)
                --winding;
        }
    }
    return winding != 0;
}

void PolyGetCentre(const float* polygon, uint32_t count, float centre[2], float* radiusSquared) {
    ASSERTMSG(count >= 1, "count >= 1");
    float sx = 0.0f, sy = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        sx += polygon[2 * i];
        sy += polygon[2 * i + 1];
    }
    centre[0] = sx / static_cast<float>(count);
    centre[1] = sy / static_cast<float>(count);
    // The distances need the finished mean, hence a second pass. The circle holds every vertex but
    // need not be the smallest.
    float best = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        float dx = polygon[2 * i] - centre[0], dy = polygon[2 * i + 1] - centre[1];
        best = std::max(best, dx * dx + dy * dy);
    }
    *radiusSquared = best;
}

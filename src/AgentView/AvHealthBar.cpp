/*
 * Turns a fill fraction into a fixed run of 24 vertices and builds the atlas they sample. The fill
 * clamps the fraction and lays four quads end to end through one quad helper, and the redraw test
 * tells a caller when a drawn bar is stale. The atlas is expanded from a two-colour-per-row table
 * on first request and kept in static storage.
 */
#include "AgentView/AvHealthBar.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kHalfWidth = 13.5f;
constexpr float kHalfHeight = 1.5f;
constexpr float kRowHeight = 0.21875f;  // 28 of the row's 32 pixels

#include "AgentView/AvHealthBarAtlas.inc"
static_assert(sizeof(kAtlasRows) / sizeof(kAtlasRows[0]) == AV_HEALTH_BAR_ATLAS_HEIGHT);
// The outermost columns on each side take the edge colour.
constexpr uint32_t kEdgeColumns = 2;

uint8_t s_atlas[AV_HEALTH_BAR_ATLAS_WIDTH * AV_HEALTH_BAR_ATLAS_HEIGHT * 4];
bool s_atlasMade = false;

// Insets by two texels at both ends: 0 gives 2/256 and 1 gives 254/256.
float U(float t) {
    return (t * 252.0f + 2.0f) / 256.0f;
}

// A quad from bar fraction t0 to t1 in an atlas row.
void Quad(AvHealthBarVertex* out, float t0, float t1, uint32_t row) {
    const float x0 = -kHalfWidth + 2.0f * kHalfWidth * t0, x1 = -kHalfWidth + 2.0f * kHalfWidth * t1;
    // Row 2 starts at (64 + 2) / 128 and ends 28 texels lower, at 94/128, which keeps sampling off
    // the neighbouring rows.
    const float v0 = float(row * AV_HEALTH_BAR_ATLAS_ROW + 2) / float(AV_HEALTH_BAR_ATLAS_HEIGHT);
    const float v1 = v0 + kRowHeight;
    const AvHealthBarVertex a{x0, -kHalfHeight, 0.0f, U(t0), v0}, b{x1, -kHalfHeight, 0.0f, U(t1), v0};
    const AvHealthBarVertex c{x1, kHalfHeight, 0.0f, U(t1), v1}, d{x0, kHalfHeight, 0.0f, U(t0), v1};
    const AvHealthBarVertex quad[6] = {a, b, c, a, c, d};
    std::copy(quad, quad + 6, out);
}

}  // namespace

void AvHealthBarFill(AvHealthBarVertex out[AV_HEALTH_BAR_VERTICES], float fraction, bool highlighted) {
    const float f = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
    // A full cap is 1/63 of the bar, 4 of its 252 texels. At fraction 0.02 the caps shrink to 0.01
    // and meet, leaving the middle quad no width.
    const float cap = std::min(f / 2.0f, 1.0f / 63.0f);
    const uint32_t filled = highlighted ? 0 : 2, empty = filled + 1;
    Quad(out, 0.0f, cap, filled);
    Quad(out + 6, cap, f - cap, filled);
    Quad(out + 12, f - cap, f, filled);
    Quad(out + 18, f, 1.0f, empty);
}

bool AvHealthBarNeedsRedraw(float drawn, float fraction) {
    // The second test catches a small last step to empty, such as 0.003 to 0.
    return std::fabs(fraction - drawn) >= 0.005f || (fraction == 0.0f && drawn != 0.0f);
}

const uint8_t* AvHealthBarAtlas() {
    if (s_atlasMade)
        return s_atlas;
    uint8_t* p = s_atlas;
    for (uint32_t y = 0; y < AV_HEALTH_BAR_ATLAS_HEIGHT; ++y) {
        for (uint32_t x = 0; x < AV_HEALTH_BAR_ATLAS_WIDTH; ++x) {
            const bool edge = x < kEdgeColumns || x >= AV_HEALTH_BAR_ATLAS_WIDTH - kEdgeColumns;
            const uint32_t argb = kAtlasRows[y][edge ? 0 : 1];
            *p++ = uint8_t(argb >> 16);
            *p++ = uint8_t(argb >> 8);
            *p++ = uint8_t(argb);
            *p++ = uint8_t(argb >> 24);
        }
    }
    s_atlasMade = true;
    return s_atlas;
}

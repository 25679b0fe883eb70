// The small health bar over a character: four quads (left cap, filled part, right cap,
// empty remainder) across a bar 27 units wide and 3 high, textured from one 256 x 128
// atlas of four 32-pixel rows. Rows 2 (filled) and 3 (empty) draw the normal bar, rows 0
// and 1 the highlighted one. The atlas is authored by tools/make-healthbar-atlas.
#pragma once

#include <cstddef>
#include <cstdint>

// One vertex of the bar: position in the bar's plane (z 0) and atlas coordinates.
#pragma pack(push, 1)
struct AvHealthBarVertex {
    float x;
    float y;
    float z;
    float u;
    float v;
};
#pragma pack(pop)
static_assert(sizeof(AvHealthBarVertex) == 20 && offsetof(AvHealthBarVertex, u) == 12);

// Four quads of two triangles each.
inline constexpr uint32_t AV_HEALTH_BAR_VERTICES = 24;
inline constexpr uint32_t AV_HEALTH_BAR_ATLAS_WIDTH = 256;
inline constexpr uint32_t AV_HEALTH_BAR_ATLAS_HEIGHT = 128;
inline constexpr uint32_t AV_HEALTH_BAR_ATLAS_ROW = 32;

// The bar for a fill fraction (clamped to 0..1).
void AvHealthBarFill(AvHealthBarVertex out[AV_HEALTH_BAR_VERTICES], float fraction, bool highlighted);
// Whether a bar drawn at the old fraction must be drawn again for the new one.
bool AvHealthBarNeedsRedraw(float drawn, float fraction);
// The atlas pixels (RGBA, row by row).
const uint8_t* AvHealthBarAtlas();

/*
 * Converts colours using a hue circle scaled to 0..1, with red at 0, green at a third and blue at
 * two thirds. ColorHslToRgb derives two levels, p and q, and ColorHueToRgb picks each channel from
 * them at hues a third apart.
 */
#include "Base/Services/Color.h"

#include "Base/Os/Assert.h"

namespace {

constexpr float COLOR_THIRD = 0.333333f;
constexpr float COLOR_TWO_THIRDS = 0.666666f;

}  // namespace

void ColorRgbToHsl(float r, float g, float b, float* h, float* s, float* l) {
    float max = r > g ? r : g;
    max = max > b ? max : b;
    float min = r < g ? r : g;
    min = min < b ? min : b;
    *l = (max + min) / 2.0f;
    // Grey has no hue, and d would be a zero divisor below.
    if (max == min) {
        *h = 0.0f;
        *s = 0.0f;
        return;
    }
    float d = max - min;
    *s = *l < 0.5f ? d / (max + min) : d / (2.0f - max - min);
    float dr = (d / 2.0f + (max - r) / 6.0f) / d;
    float dg = (d / 2.0f + (max - g) / 6.0f) / d;
    float db = (d / 2.0f + (max - b) / 6.0f) / d;
    float hue;
    if (r == max)
        hue = db - dg;
    else if (g == max)
        hue = COLOR_THIRD + dr - db;
    else
        hue = COLOR_TWO_THIRDS + dg - dr;
    // Magenta (1, 0, 1) gives 0.5 - 0.667 = -0.167, wrapped to 0.833.
    if (hue < 0.0f)
        hue += 1.0f;
    else if (hue > 1.0f)
        hue -= 1.0f;
    *h = hue;
}

float ColorHueToRgb(float p, float q, float t) {
    if (t < 0.0f)
        t += 1.0f;
    else if (t > 1.0f)
        t -= 1.0f;
    float v;
    if (6.0f * t < 1.0f)
        v = p + (q - p) * 6.0f * t;
    else if (2.0f * t < 1.0f)
        v = q;
    else if (3.0f * t < 2.0f)
        v = p + (q - p) * (COLOR_TWO_THIRDS - t) * 6.0f;
    else
        v = p;
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

void ColorHslToRgb(float h, float s, float l, float* r, float* g, float* b) {
    if (s == 0.0f) {
        *r = *g = *b = l;
        return;
    }
    // q is the highest channel level and p the lowest: l 0.5 with s 1 gives 1 and 0.
    float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
    float p = 2.0f * l - q;
    *r = ColorHueToRgb(p, q, h + COLOR_THIRD);
    *g = ColorHueToRgb(p, q, h);
    *b = ColorHueToRgb(p, q, h - COLOR_THIRD);
}

void ColorAverageRgb(const uint8_t* rgb, uint32_t count, uint8_t* out) {
    ASSERT(count);
    for (uint32_t channel = 0; channel < 3; ++channel) {
        uint64_t sum = 0;
        // Dividing the summed complements rounds down, so the result rounds up: 10 and 11 give 489
        // / 2 = 244, then 255 - 244 = 11.
        for (uint32_t i = 0; i < count; ++i)
            sum += 255u - rgb[i * 3 + channel];
        out[channel] = static_cast<uint8_t>(255u - sum / count);
    }
}

// Colour conversion between RGB and HSL, channels as floats from 0 to 1. All arithmetic is
// single precision and the thirds are the constants 0.333333 and 0.666666, so results match
// the stored colour tables bit for bit.
#pragma once

#include <cstdint>

// RGB to hue, saturation and lightness.
void ColorRgbToHsl(float r, float g, float b, float* h, float* s, float* l);
// Hue, saturation and lightness to RGB.
void ColorHslToRgb(float h, float s, float l, float* r, float* g, float* b);
// One channel of an HSL colour, clamped to 0..1.
float ColorHueToRgb(float p, float q, float t);
// Per-channel average of count byte triples, rounded up, as one triple in the same order.
void ColorAverageRgb(const uint8_t* rgb, uint32_t count, uint8_t* out);

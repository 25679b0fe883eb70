// Colour adjustment of images in place by a 3 x 4 colour matrix: brightness, contrast,
// per-channel scale, hue, saturation and value are all such matrices, concatenated by the
// builders below. Row k computes output channel k (0 blue, 1 green, 2 red) from the input
// channels; column 3 is an offset in 8-bit units. Alpha never changes. The matrix is
// applied in 16.16 fixed point (entries truncated toward zero), results saturate at 0 and
// 255. One adjuster per pixel format does the work; formats without one (R 32F, A 8, P 8,
// VU 88, DXTA, DXTN, INTZ, ABGR 8888, BGR 888, UV 88) must not be adjusted.
#pragma once

#include "Base/Rtl/RtlMath.h"

#include <cstdint>

struct ImgAdjMatrix {
    float m[3][4];
};

// The identity.
void ImgAdjMatrixIdentity(ImgAdjMatrix* matrix);
// b = a x b: the result applies the old b first, then a.
void ImgAdjMatrixConcat(const ImgAdjMatrix& a, ImgAdjMatrix* b);
// Appends out = contrast x (in - 128) + 128 + 256 x brightness per channel.
void ImgAdjMatrixBrightnessContrast(float blue, float green, float red, float contrast, ImgAdjMatrix* matrix);
// The same with one brightness for all channels.
void ImgAdjMatrixBrightnessContrastUniform(float brightness, float contrast, ImgAdjMatrix* matrix);
// Appends a per-channel scale.
void ImgAdjMatrixScale(float blue, float green, float red, ImgAdjMatrix* matrix);
// Appends a rotation by hue (radians) about the grey axis with a saturation and a value scale.
void ImgAdjMatrixHueSatVal(float hue, float saturation, float value, ImgAdjMatrix* matrix);

// Changes levels of an image in place; bits is its level table, dims those of level 0.
void ImgAdjust(void* const* bits, uint32_t format, const Coord2u& dims, uint32_t levels, const ImgAdjMatrix* matrix);

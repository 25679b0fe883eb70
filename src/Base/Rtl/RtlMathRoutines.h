// Small routines the store's controls and purchase rules share with the dialogs, the HUD,
// the renderer and both graphics back ends: rectangle sums, 2-D interpolation and a bit
// count. All inputs are read before an output is written, so an output may be an input.
#pragma once

#include <cstdint>

#include "Base/Rtl/RtlMath.h"

// Side by side sum of two rectangles (a margin record grows or shrinks a rectangle).
Rect2f* MathRectAdd(Rect2f* out, const Rect2f& a, const Rect2f& b);
// a + (b - a) * t per axis, every step rounded to float; t is not clamped.
Coord2f* MathLerp2(Coord2f* out, const Coord2f& a, const Coord2f& b, float t);
// The set bits of x (0..32), summed by octal digits without a loop.
uint32_t MathCountBits(uint32_t x);

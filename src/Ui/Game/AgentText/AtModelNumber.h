// Floating numbers: a signed value over an agent drawn as a model of digit glyphs (at most
// five digits) from one of five digit textures chosen by its kind and the allegiance of its
// source, optionally with the skill's icon beside it or the skill's name below it. Numbers
// above 0 float along curve set 0, the others along set 1.
// Create parameter: an AvUiFloatValue.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t FLOATER_CHARACTERS = 12;  // the digits, minus and plus
inline constexpr uint32_t AT_GLYPH_MINUS = 10, AT_GLYPH_PLUS = 11;
// The digit textures by kind: positive, kind 2, any other kind, negative from a foe
// (allegiance 3) or an unknown source, negative from anyone else.
inline constexpr uint32_t AT_DIGITS_POSITIVE = 265565, AT_DIGITS_KIND_2 = 265566, AT_DIGITS_OTHER = 265569,
                          AT_DIGITS_FOE = 265567, AT_DIGITS_FRIEND = 265568;
inline constexpr int32_t AT_NUMBER_CHILD_LABEL = 2;

// The glyphs of a value, laid out from the sign to the lowest digit; the character count
// (which sets the width, 16 a character) comes back in *count.
uint32_t AtModelNumberGlyphs(int32_t value, uint32_t glyphs[6], uint32_t* count);
// The digit texture of a number.
uint32_t AtModelNumberTexture(int32_t kind, int32_t value, uint32_t sourceAgent);

void AtModelNumberInit();
void AtModelNumberShutdown();
uintptr_t AtModelNumberProc(const FrameMsgHdr* hdr, void* data, void* result);
// The model floater of a number frame (tests): its model size and curve set.
bool AtModelNumberGetSize(FrameId frame, Coord2f* size, uint32_t* spline);

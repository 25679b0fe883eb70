// Key and gamepad button glyphs: which image of which list shows the physical key or
// gamepad button currently mapped onto an engine key code. Keyboard glyphs exist for the
// function and digit keys only; gamepad glyphs for all 21 buttons (image 31 for none).
// The image lists are made on first use, one per gamepad kind, and kept until shutdown.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrImgList.h"

inline constexpr uint32_t UI_GLYPH_NONE = ~0u;
inline constexpr uint32_t UI_GLYPH_GAMEPAD_NO_BUTTON = 31;

// The keyboard glyph of a physical key code; UI_GLYPH_NONE for keys without one.
uint32_t UiInputKeyboardGlyphIndex(uint32_t osKey);
// The gamepad glyph of a button (0: no button); a button of 21 or more is fatal.
uint32_t UiInputGamepadGlyphIndex(uint32_t buttonId);
// 0 without an active gamepad, else the active pad's kind (1 or 2).
uint32_t UiInputGetGamepadKind();
// The glyph of what is mapped onto key; false (list and index cleared) when none. Optional
// outputs: the physical key found, the gamepad binding found.
bool UiInputGetKeyGlyph(uint32_t key, HFrameImageList* imageList, uint32_t* glyphIndex, uint32_t* mappedKey,
                        FrameGamepadBinding* binding);
void UiInputGetGamepadGlyph(uint32_t buttonId, HFrameImageList* imageList, uint32_t* glyphIndex);
// Releases the image lists.
void UiInputShutdown();

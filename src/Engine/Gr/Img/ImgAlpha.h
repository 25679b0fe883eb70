// The constant tables behind every alpha blend of the blitters. Blending works with a
// 4-bit factor n: g_alphaBlendTable[n][v] scales the 8-bit channel v by n / 15, and the
// rows n and 15 - n of every v add up to exactly v, so source and destination parts of a
// blend never exceed 255 and a pixel blended with itself stays unchanged.
// g_alphaExpandTable[n] is the 4-bit alpha n as the alpha byte (n * 17) of an ARGB 8888
// word. Both tables are checked at compile time and once more at start-up.
#pragma once

#include <array>
#include <cstdint>

using ImgAlphaBlendTable = std::array<std::array<uint32_t, 256>, 16>;
using ImgAlphaExpandTable = std::array<uint32_t, 16>;

extern const ImgAlphaBlendTable g_alphaBlendTable;
extern const ImgAlphaExpandTable g_alphaExpandTable;

// Checks both tables against their rules; a mismatch is fatal, naming the rule.
// Runs once at start-up; tests call it again.
void ImgAlphaSelfCheck();
// The same check over any pair of tables.
void ImgAlphaCheckTables(const ImgAlphaBlendTable& blend, const ImgAlphaExpandTable& expand);

// The score history of a competitive game: for each column (a bit of the server's 32-bit
// column mask, one per team for example) a row of time slices of three values. The server
// sends a whole history or one more slice; the score and history windows read it column by
// column. Columns outside a batch's mask keep their rows, so a row may be shorter than the
// slice count.
// Policies: a batch whose value count does not match its mask and slice count, or a slice
// that is not the next one, is logged and refused, leaving the table as it was (the server
// keeps these rules), as is a history of more than CHAR_SCORE_SLICES_MAX slices. Lookups hold the program's own contract (a column beyond the table
// is fatal).
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

inline constexpr uint32_t CHAR_SCORE_SLICE_VALUES = 3;
// Slices a history may have: a column joining late is filled up to its slice.
inline constexpr uint32_t CHAR_SCORE_SLICES_MAX = 65536;

// Replaces the history: n slices for every column of the mask, from 3 x n values each.
bool ChCliScoreReplace(uint32_t sliceCount, uint32_t mask, uint32_t valueCount, const uint32_t* values);
// Sets slice index of every column of the mask from 3 values each; index must be the
// slice count, which then grows by one.
bool ChCliScoreAppendSlice(uint32_t slice, uint32_t mask, uint32_t valueCount, const uint32_t* values);
// The number of slices received.
uint32_t CharCliScoreGetSliceCount();
// The first column at or after *position that has a slice (*position then just past it);
// 0 when none is left, with *position unchanged (column 0 moves it to 1).
uint32_t CharCliScoreEnum(uint32_t* position);
// Appends value valueIndex (0..2) of each slice of the column, in slice order, to out.
void CharCliScoreGet(uint32_t column, uint32_t valueIndex, TArray<uint32_t>* out);

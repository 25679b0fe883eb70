// AVX2 forms of the spectrum's and the pitch shifter's transforms. They do the scalar
// loops' butterflies with the same operands in the same order, two stages per pass and four
// butterflies per instruction, so their output is bit for bit the scalar output. Each
// returns false, doing nothing, where it does not apply (no AVX2, or a size outside
// 8 .. 2^14 values); the callers then run the scalar loop.
#pragma once

#include <cstdint>

bool SoundDspFftVector(float* data, int32_t log2n);
bool SoundDspPitchShiftFftVector(float* data, int32_t log2n, float sign, const float* cosTable);

// Spectrum analysis and wave data of a unit's output history, and the quarter-wave
// cosine table that the spectrum, the modulated delays and the pitch shifter look
// cosines up in instead of calling trigonometric functions per sample. The table has
// 32768 steps per turn; the lookups reproduce its exact values (the second and fourth
// quarters read one step off the mirror image), which is what the units' outputs
// depend on.
#pragma once

#include "External/Src/Mixr/src/SoundResult.h"

#include <cstdint>

class SoundDspUnit;

// Entries of a quarter-wave table: table[k] = cos(k x 2 pi / 32768), k < 8192.
inline constexpr int32_t SOUND_DSP_COS_ENTRIES = 8192;
// Frames of history the channel queries keep.
inline constexpr uint32_t SOUND_DSP_HISTORY_FRAMES = 16384;

// Fills a quarter-wave table.
void SoundDspCosFill(float* table);
// cos(2 pi x), x in turns, from a quarter-wave table.
float SoundDspCosLookup(const float* table, float x);
// The same from the engine's own table, built on first use and kept.
float SoundDspCos(float x);
// In-place forward transform of n = 2^log2n complex values (re, im interleaved);
// the result is in bit-reversed order.
void SoundDspFft(float* data, int32_t log2n);
// The window's weight at i of n (0 rectangle, 1 triangle, 2 Hamming, 3 Hann,
// 4 Blackman, 5 Blackman-Harris; other numbers the rectangle).
float SoundDspWindow(int32_t window, int32_t i, int32_t n);
// n/2 magnitudes (0..1) of n windowed samples of one channel of a frame ring, read
// from start forward and wrapping at historyLength frames. work holds 2n floats.
void SoundDspSpectrum(const float* history, uint32_t start, uint32_t historyLength, float* values, int32_t n,
                      int32_t channelOffset, int32_t channels, int32_t window, float* work);
// The spectrum of the last 2 x count frames a unit produced: count x 2 must be a power
// of two from 128 to 16384 (else INVALID_PARAM). Enables the unit's history first.
SoundResult SoundDspGetSpectrum(SoundDspUnit* unit, float* values, int32_t count, int32_t channelOffset,
                                int32_t channels, int32_t window);
// The last count samples of one channel of a unit's output; count at most the history.
SoundResult SoundDspGetWaveData(SoundDspUnit* unit, float* values, int32_t count, int32_t channelOffset,
                                int32_t channels);

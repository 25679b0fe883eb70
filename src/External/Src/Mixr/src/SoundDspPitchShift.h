// "Mixr Pitch Shifter": a short-time Fourier phase vocoder. Each processed channel is
// cut into Hann-windowed frames overlapping four times; each frame's bins become
// magnitude and true frequency, move to the bin of the shifted frequency and are
// resynthesised with running phases and overlap-added. Each unit owns its transform
// work arrays, so mixers of different systems never share them. Silent blocks skip
// the transform and leave the channel's queues as they are.
#pragma once

#include "External/Src/Mixr/src/SoundPlugin.h"

#include <cstdint>

SoundDspDescription* SoundDspPitchShiftDescription();
// The unit's transform: in place over n = 2^log2n complex values, sign -1 forward and
// +1 inverse, no scaling, cosines from the quarter-wave table.
void SoundDspPitchShiftFft(float* data, int32_t log2n, float sign, const float* cosTable);
// The first half (513 values) of a 1024-point Hann window the unit's windows come from.
const float* SoundDspPitchShiftHalfHann();

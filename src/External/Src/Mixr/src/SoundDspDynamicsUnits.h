// The small units without delay lines: a peak-following compressor with make-up
// gain, a normalizer whose peak memory falls slowly so quiet passages rise toward full
// scale, a static soft clipper (with a vector path on processors with SSE that uses
// the reciprocal estimate) and a mono tone and noise generator. Set parameter stores
// plain values; the mixer picks them up at the next frame.
#pragma once

#include "External/Src/Mixr/src/SoundPlugin.h"

SoundDspDescription* SoundDspCompressorDescription();
SoundDspDescription* SoundDspNormalizeDescription();
SoundDspDescription* SoundDspDistortionDescription();
SoundDspDescription* SoundDspOscillatorDescription();

// "Mixr Reverb": a stereo reverberator of eight parallel low-pass-feedback combs and
// four series all-passes per side, the right side's lines 23 samples longer. Both
// sides hear the mono sum of the first two channels; width cross-mixes their outputs.
// Every line has a fixed length in samples and lives inside the unit, so nothing is
// allocated and a reset keeps the tail. A one-channel block runs the left side only.
#pragma once

#include "External/Src/Mixr/src/SoundPlugin.h"

SoundDspDescription* SoundDspReverbDescription();

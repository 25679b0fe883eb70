// The "SFX Reverb" effect unit: an environmental reverb on the SFX reverb library,
// driven by a dry level, twelve reverb properties and a low shelf. Set parameter
// only records pending values; the next block applies them before it runs, so the
// library changes only between blocks and smooths each change across the block.
#pragma once

#include "External/Src/Mixr/src/SoundPlugin.h"

#include <cstdint>

// Millibel fields are whole millibels.
struct SoundSfxReverbProperties {
    int32_t room;
    int32_t roomHf;
    float roomRolloff;
    float decayTime;
    float decayHfRatio;
    int32_t reflections;
    float reflectionsDelay;
    int32_t reverb;
    float reverbDelay;
    float diffusion;
    float density;
    float hfReference;
};

SoundDspDescription* SoundDspSfxReverbDescription();

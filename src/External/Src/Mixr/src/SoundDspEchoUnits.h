// The feedback delay units. "Mixr Echo" gives every channel one delay time and keeps
// its line as 16-bit samples with separate dry and wet levels; "Mixr IT Echo" echoes
// the first two channels with their own delay times on float lines and one wet/dry
// ratio. Both resize their lines only in set parameter under the DSP lock, clear the
// column of a channel whose mask bit changes, and keep every line at least one frame
// long (a rate below 1000 Hz would otherwise give an empty line).
#pragma once

#include "External/Src/Mixr/src/SoundPlugin.h"

SoundDspDescription* SoundDspEchoDescription();
SoundDspDescription* SoundDspItEchoDescription();

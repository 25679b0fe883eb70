// The modulated-delay units. "Mixr Chorus" reads its 16-bit line at three taps a
// quarter turn apart with feedback; "Mixr Flange" at one tap without. The line is
// allocated once in create for the longest setting; parameter changes only move the
// used length (under the DSP lock) and clear it. Both store their input clamped to
// the 16-bit range, and a block with more channels than the line was sized for passes
// through unchanged.
#pragma once

#include "External/Src/Mixr/src/SoundPlugin.h"

SoundDspDescription* SoundDspChorusDescription();
SoundDspDescription* SoundDspFlangeDescription();

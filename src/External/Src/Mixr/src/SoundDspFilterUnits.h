// The recursive filter effect units: a resonant four-pole low-pass, the tracker
// formats' two-pole resonant low-pass, two cascaded one-pole low-passes, a two-pole
// high-pass and a peaking band filter. Set parameter only stores targets; a block
// that finds a target changed recomputes the coefficients before it runs, so set
// parameter needs no lock. No unit allocates.
#pragma once

#include "External/Src/Mixr/src/SoundPlugin.h"

// Each getter clears, fills and returns its unit type's one description record.
SoundDspDescription* SoundDspLowpassDescription();
SoundDspDescription* SoundDspItLowpassDescription();
SoundDspDescription* SoundDspLowpassSimpleDescription();
SoundDspDescription* SoundDspHighpassDescription();
SoundDspDescription* SoundDspParamEqDescription();

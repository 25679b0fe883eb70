// Speaker levels to a connection's level matrix: how a sound of n input channels is
// folded into fewer speakers or spread over more for the system's speaker mode.
// Levels and rows follow the speaker order FL, FR, C, LFE, BL, BR, SL, SR; the input
// channel orders are mono; L, R; FL, FR, BL, BR; FL, FR, C, LFE, BL, BR; and the six
// plus SL, SR.
#pragma once

#include "External/Src/Mixr/src/SoundResult.h"

#include <cstdint>

// Speaker modes.
enum SoundSpeakerMode : int32_t {
    SOUND_SPEAKERMODE_RAW = 0,
    SOUND_SPEAKERMODE_MONO = 1,
    SOUND_SPEAKERMODE_STEREO = 2,
    SOUND_SPEAKERMODE_QUAD = 3,
    SOUND_SPEAKERMODE_SURROUND = 4,
    SOUND_SPEAKERMODE_5POINT1 = 5,
    SOUND_SPEAKERMODE_7POINT1 = 6,
    SOUND_SPEAKERMODE_MATRIX = 7,  // Lt, Rt carrying matrix-encoded surround
};

// Speaker maps of a sound.
enum SoundSpeakerMap : int32_t {
    SOUND_SPEAKERMAP_DEFAULT = 0,
    SOUND_SPEAKERMAP_ALL_MONO = 1,    // every channel a mono signal for the centre
    SOUND_SPEAKERMAP_ALL_STEREO = 2,  // channels are left/right pairs
};

// Output rows of a speaker mode (0 for modes without a matrix).
int32_t SoundSpeakerModeRows(int32_t speakerMode);

// The matrix row of speaker (0..7, SoundSpeaker order) in a speaker mode, -1 when the
// mode has none: quad and the five-speaker mode pack their rows, the matrix mode keeps
// the 5.1 rows it folds into Lt and Rt; modes without a layout use the speaker as row.
int32_t SoundSpeakerRow(int32_t speakerMode, int32_t speaker);

// Writes the rows x inputs matrix (row-major, a row per output speaker, a column per
// input channel) and the number of columns the caller must use with it. The column
// count is 0, and nothing is written, for speaker modes 0 and above 7 and for input
// channel counts without a layout; the caller then leaves its connection as it is.
// Always SOUND_OK.
SoundResult SoundSpeakerMatrix(float fl, float fr, float c, float lfe, float bl, float br, float sl, float sr,
                               int32_t speakerMode, int32_t inputs, int32_t speakerMap, float* matrix,
                               int32_t* columns);

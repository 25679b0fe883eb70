// Samples of the OpenAL output: plain memory that the output's voices read through
// their own wave-table units, so they are software samples whose data lies 16-byte
// aligned between loop-padding areas of four frames. The bytes the padding hides are
// kept inside the object when they fit in 8 bytes, else in a block of their own.
#pragma once

#include "External/Src/Mixr/src/SoundPlugin.h"
#include "External/Src/Mixr/src/SoundSample.h"

struct SoundCodecWaveFormat;

inline constexpr uint32_t SOUND_SAMPLE_OPENAL_INLINE_PADDING = 8;

// Release (the clip's: it waits for loading and stops the voices first) frees the data
// and a separate padding block.
class SoundSampleOpenAL : public SoundSampleSoftware {
public:
    uint32_t m_padding = 0;  // bytes of four frames; 0 for compressed data
};

// The output's create-sample entry: format 0 or PCM 1..5 and the compressed formats
// 7 and 10 (kept as their compressed bytes, without padding); bits 0 for any other
// format gives FORMAT. With SOUND_MODE_OPEN_MEMORY_POINT the caller supplies the data.
SoundResult SoundOutputOpenALCreateSample(SoundOutputState* state, uint32_t mode, SoundCodecWaveFormat* format,
                                          SoundSample** sample);

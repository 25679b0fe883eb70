// Two small codecs whose format comes from the creator's extended record instead of
// a header: the raw codec plays headerless PCM from the file, the user reader backs
// sounds whose data the creator's read callback supplies (its file reads nothing).
#pragma once

#include "External/Src/Mixr/src/SoundCodec.h"

// The codec objects: the base, then their one wave format.
struct SoundCodecRaw : SoundCodec {
    SoundCodecWaveFormat waveFormat;
};

SoundCodecDescription* SoundCodecRawDescription();
SoundCodecDescription* SoundCodecUserDescription();

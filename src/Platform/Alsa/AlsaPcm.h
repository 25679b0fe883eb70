// What the wave devices that play through ALSA (WinMM's and DirectSound's) share: ALSA's
// own complaints kept off standard error, the PCMs a device list offers, and the ALSA
// sample format of a wave format record.
#pragma once

#include "Platform/WinMm/WaveFormat.h"

#include <alsa/asoundlib.h>

#include <string>
#include <vector>

struct AlsaPcmName {
    std::string name;         // what snd_pcm_open takes
    std::string description;  // its first line, for a device list
};

// Silences ALSA's error printing for the process (a dozen lines on a machine without a
// card); a PCM that does not open is logged by its caller instead.
void AlsaQuiet();
// ALSA's default PCM ("Default ALSA device") and the PCMs its hints name for the direction
// (but the null PCM), when the default PCM opens that way; else none.
std::vector<AlsaPcmName> AlsaPcms(snd_pcm_stream_t stream);
// The ALSA format of a wave format record's sample kind.
snd_pcm_format_t AlsaFormat(const WaveFormat& format);

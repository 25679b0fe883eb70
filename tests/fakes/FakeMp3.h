// A stand-in MP3 decoder for the decode thread's tests: its "MP3" data is the text
// "FAKE", a channel count byte, a little-endian sample rate and raw 16-bit PCM, cut
// into frames of the real decoder's sizes (1152 or 576 samples per channel). The
// magic may stand up to 16 bytes into the data, as a real frame may follow an "AMP"
// header.
// The 16-bit sample at byte i is (i / 2) % 0x7FFF + 1, never 0.
#pragma once

#include "Engine/Sound/SndThreadMp3.h"

#include <cstdint>
#include <string>

// The decoder table.
const SndMp3Decoder* FakeMp3Decoder();
// Data of the given PCM bytes, optionally behind an "AMP" header with trims.
std::string FakeMp3Data(uint32_t channels, uint32_t rate, uint32_t pcmBytes);
std::string FakeMp3DataAmp(uint32_t channels, uint32_t rate, uint32_t pcmBytes, uint32_t startTrim,
                           uint32_t endTrim);
// Small data behind an "AMP" header whose PCM of the given bytes is made while it
// decodes ("FAKG", then the PCM bytes as a little-endian word), for large sounds.
std::string FakeMp3Generated(uint32_t channels, uint32_t rate, uint32_t pcmBytes, uint32_t startTrim,
                             uint32_t endTrim);
// The PCM the data carries.
std::string FakeMp3Pcm(uint32_t pcmBytes);

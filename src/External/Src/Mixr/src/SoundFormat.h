// Sample formats, time units and the conversions between sample frames and bytes.
// Block-coded formats round up to whole blocks from frames to bytes and truncate from
// bytes to frames, so the two are not inverse. The opaque formats count bytes only
// and ignore the channel count. Arithmetic is unsigned 32-bit, as stored lengths are.
#pragma once

#include "External/Src/Mixr/src/SoundResult.h"

#include <cstdint>

enum SoundFormat : int32_t {
    SOUND_FORMAT_NONE = 0,
    SOUND_FORMAT_PCM8 = 1,      // signed 8-bit
    SOUND_FORMAT_PCM16 = 2,     // the default mixer format
    SOUND_FORMAT_PCM24 = 3,     // 3 bytes per sample
    SOUND_FORMAT_PCM32 = 4,     // 32-bit integer
    SOUND_FORMAT_PCMFLOAT = 5,  // 32-bit float, -1..1
    SOUND_FORMAT_BLOCK14 = 6,   // 8 bytes per 14 frames per channel
    SOUND_FORMAT_BLOCK64 = 7,   // 36 bytes per 64 frames per channel
    SOUND_FORMAT_BLOCK28 = 8,   // 16 bytes per 28 frames per channel
    SOUND_FORMAT_OPAQUE_A = 9,  // size known only in bytes
    SOUND_FORMAT_OPAQUE_B = 10,
};
inline constexpr int32_t SOUND_FORMAT_MAX = SOUND_FORMAT_OPAQUE_B;

// The rates a channel plays at, in Hz, and the most channels one sound may have (each
// plays on a real channel of its own): codecs refuse files that state others, since
// buffers are sized from them.
inline constexpr int32_t SOUND_FREQUENCY_MIN = 100;
inline constexpr int32_t SOUND_FREQUENCY_MAX = 1000000;
inline constexpr int32_t SOUND_MAX_SOUND_CHANNELS = 16;

// Time units; codecs announce the units they can seek in as a bit set of these.
enum SoundTimeUnit : uint32_t {
    SOUND_TIMEUNIT_MS = 1,
    SOUND_TIMEUNIT_PCM = 2,        // sample frames
    SOUND_TIMEUNIT_PCMBYTES = 4,   // bytes of decoded PCM
    SOUND_TIMEUNIT_RAWBYTES = 8,   // bytes as stored in the source
};

// Bits per sample (0 for the block-coded and opaque formats); FORMAT for codes
// above 10, with *bits untouched.
SoundResult SoundFormatGetBits(int32_t format, uint32_t* bits);
SoundResult SoundSamplesToBytes(uint32_t frames, uint32_t* bytes, uint32_t channels, int32_t format);
// 0 channels INVALID_PARAM, before the format is looked at.
SoundResult SoundBytesToSamples(uint32_t bytes, uint32_t* frames, uint32_t channels, int32_t format);

// Sound creation: a name, a memory block or a caller's PCM callbacks become a sound.
// The mode is normalised, a file back end chosen and opened, the registered codecs are
// offered the file in registry order until one accepts, and the codec's wave formats
// become samples (data decoded into memory, or the caller's memory played in place) or
// a stream (a small ring refilled by the stream thread). Everything built before a
// failure is released again; the first failure is returned. End of file while loading
// counts as success.
#pragma once

#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundResult.h"

#include <cstdint>

class SoundSystem;
class SoundSample;
struct SoundCodecWaveFormat;

// Mode bits that only steer creation (the others are the sound's, SoundClip.h).
inline constexpr uint32_t SOUND_MODE_CREATE_STREAM = 0x80;
inline constexpr uint32_t SOUND_MODE_CREATE_SAMPLE = 0x100;
inline constexpr uint32_t SOUND_MODE_OPEN_USER = 0x400;
inline constexpr uint32_t SOUND_MODE_OPEN_RAW = 0x1000;
inline constexpr uint32_t SOUND_MODE_OPEN_ONLY = 0x2000;
inline constexpr uint32_t SOUND_MODE_UNICODE = 0x1000000;
inline constexpr uint32_t SOUND_MODE_LOW_MEMORY = 0x8000000;

// Codec flag set on every codec creation opens: its length is known to the stream.
inline constexpr uint32_t SOUND_CODEC_FLAG_CREATED = 0x1;

// nameOrData: a path (16-bit with SOUND_MODE_UNICODE), a memory block of exInfo->length
// bytes, or null under SOUND_MODE_OPEN_USER. exInfo may be null; when given its size
// must be sizeof(SoundExInfo). With SOUND_MODE_NONBLOCKING *sound is a placeholder in
// load state 1 that the loader thread fills (SoundAsync.h).
SoundResult SoundSystemCreateSound(SoundSystem* system, const void* nameOrData, uint32_t mode, SoundExInfo* exInfo,
                                   SoundClip** sound);
// The creation itself (what the loader thread also runs); *sound is cleared first
// unless non-blocking, where it holds the placeholder to fill.
SoundResult SoundSystemCreateSoundNow(SoundSystem* system, const void* nameOrData, uint32_t mode,
                                      SoundExInfo* exInfo, bool fromLoader, SoundClip** sound);
// A sample (or a set of mono members) for a wave format; *sample is the result. A
// sample already in *sample (a non-blocking placeholder) is filled instead of made.
SoundResult SoundSystemCreateSample(SoundSystem* system, uint32_t mode, SoundCodecWaveFormat* format,
                                    SoundSample** sample);
// Reads length frames (raw bytes for a compressed sample) from the codec into the
// sample at offset, in locked pieces; *read gets the frames that arrived.
SoundResult SoundClipLoadData(SoundClip* sound, uint32_t offset, uint32_t length, uint32_t* read);
// Positions the sound's codec at a frame of a sub-sound and reads the position back.
SoundResult SoundClipSeekData(SoundClip* sound, int32_t subSound, uint32_t position);
// Writes silence over length frames from offset.
SoundResult SoundClipClearData(SoundClip* sound, uint32_t offset, uint32_t length);

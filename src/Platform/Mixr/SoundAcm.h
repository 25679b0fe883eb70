// The sound engine's stand-in for the compression manager that decodes compressed WAV
// data: a registry of converters, empty unless something registers one, each turning
// one WAV format tag into 16-bit PCM. The WAV codec asks it to suggest a PCM format,
// opens a stream, asks output sizes and converts block by block. Formats are the 18
// bytes of the "fmt " chunk's common part (tag, channels, rate, byte rate, block
// alignment, bits, extra size), little-endian.
#pragma once

#include "External/Src/Mixr/src/SoundResult.h"

#include <cstdint>

inline constexpr uint32_t SOUND_ACM_FORMAT_BYTES = 18;

struct SoundAcmConverter {
    uint16_t formatTag;
    // Writes the PCM format it decodes source to; false when it cannot.
    bool (*suggest)(const uint8_t* source, uint8_t* pcm);
    // PCM bytes that sourceBytes of compressed data decode to.
    uint32_t (*outputSize)(const uint8_t* source, const uint8_t* pcm, uint32_t sourceBytes);
    // Decodes whole blocks of source into at most destinationBytes; *used the bytes written.
    bool (*convert)(const uint8_t* source, const uint8_t* pcm, const void* data, uint32_t dataBytes,
                    void* destination, uint32_t destinationBytes, uint32_t* used);
};

struct SoundAcmStream;

// Adds a converter (the caller keeps the record alive until it unregisters it); a
// second one for the same tag replaces the first. At most 16.
SoundResult SoundAcmRegister(const SoundAcmConverter* converter);
SoundResult SoundAcmUnregister(const SoundAcmConverter* converter);

// The PCM format for a source format; FORMAT when no converter takes its tag.
SoundResult SoundAcmSuggest(const uint8_t* source, uint8_t* pcm);
SoundResult SoundAcmStreamOpen(const uint8_t* source, const uint8_t* pcm, SoundAcmStream** stream);
SoundResult SoundAcmStreamSize(SoundAcmStream* stream, uint32_t sourceBytes, uint32_t* outputBytes);
SoundResult SoundAcmStreamConvert(SoundAcmStream* stream, const void* data, uint32_t dataBytes, void* destination,
                                  uint32_t destinationBytes, uint32_t* used);
SoundResult SoundAcmStreamClose(SoundAcmStream* stream);

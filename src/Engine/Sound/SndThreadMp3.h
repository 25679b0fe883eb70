// The decode thread's MP3 side: the whole-file decode and stream tasks of MP3 data,
// and the decoder operations they use, as one table that tests may replace.
#pragma once

#include "Engine/Sound/Mp3/Mp3Api.h"

#include <cstdint>

// The MP3 decoder's operations (the Mp3Api functions).
struct SndMp3Decoder {
    void (*start)();
    int (*open)(Mp3State* mp, const void* data, uint32_t bytes, SndWaveFormat* wfx);
    int (*decode)(Mp3State* mp, uint8_t** dstPtr, uint32_t* dstBytes);
    uint32_t (*frameBytes)(uint32_t sampleRate, uint32_t channels, uint32_t bytesPerSample);
};

// Replaces the decoder (null: the MP3 decoder's own functions). Only while the decode thread is stopped.
void SndThreadSetDecoder(const SndMp3Decoder* decoder);
// Starts the MP3 decoder once (its tables).
void SndMp3Start();
// Counts whole-file decode tasks in and out.
void SndThreadCountDecode(int32_t change);

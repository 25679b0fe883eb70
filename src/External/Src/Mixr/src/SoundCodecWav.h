// The WAV codec: RIFF WAVE files holding PCM (8/16/24/32-bit), 32-bit float or
// extensible PCM/float. Files are outside input: every chunk is checked against its
// own size and the RIFF limit before anything is read from it.
#pragma once

#include "External/Src/Mixr/src/SoundCodec.h"

#include <cstdint>

struct SoundWavCuePoint {
    char* name;  // points at this record's own buffer
    uint32_t sampleOffset;
    uint32_t id;
    char nameBuffer[256];
};

// The codec object: the base, then the WAV codec's own fields (zeroed by the factory).
struct SoundCodecWav : SoundCodec {
    void* acmStream;
    uint8_t pcmFormat[40];  // the decoded format, extensible layout
    uint32_t cueCount;
    SoundWavCuePoint* cuePoints;
    uint8_t* fmtChunk;  // at least 40 bytes, zero past the chunk's own length
    uint32_t fmtChunkSize;
    uint32_t dataBytes;  // the "data" chunk's size, 0 until one is seen
    bool dataSeen;
};

SoundCodecDescription* SoundCodecWavDescription();
// Walks the chunks from the file's position up to limit bytes (counting from 4, as
// the RIFF size does), depth counting "LIST" nesting.
SoundResult SoundWavParseChunks(SoundCodecWav* codec, uint32_t limit, int depth);

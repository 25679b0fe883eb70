// Outputs that need no sound hardware: "Mixr NoSound Output" mixes in real time and
// throws the result away, paced by the millisecond clock through the polled mixer
// thread; "Mixr NoSound Output - Non real-time" and "Mixr WavWriter Output - Non
// real-time" mix one buffer per system update, as fast as the application calls it,
// and the writer keeps every buffer in a WAV file. The writer writes under a temporary
// name and renames the file at stop, so no half-written file ever carries the real
// name; without a given name it writes "mixroutput.wav" in the per-user data folder.
#pragma once

#include "External/Src/Mixr/src/SoundPlugin.h"

#include <cstdint>
#include <cstdio>

// The writer's header bytes before the sample data.
inline constexpr uint32_t SOUND_WAV_HEADER_BYTES = 68;

struct SoundNoSoundData {
    uint32_t ringBytes;
    uint8_t* ring;
};

struct SoundNoSoundNrtData {
    uint32_t bufferSamples;
    void* buffer;
};

struct SoundWavWriterData {
    char fileName[256];
    void* buffer;
    uint32_t bufferSamples;
    uint32_t bufferBytes;
    int32_t channels;
    int32_t rate;
    uint32_t bits;
    int32_t format;
    uint32_t dataBytes;  // written so far
    std::FILE* file;
    char16_t* tempPath;   // where the file is written until stop
    char16_t* finalPath;  // the name it takes at stop
};

const SoundOutputDescription* SoundOutputNoSoundDescription();
const SoundOutputDescription* SoundOutputNoSoundNrtDescription();
const SoundOutputDescription* SoundOutputWavWriterDescription();

// The two regions of a ring of bytes from offset (below ringBytes): the first up to the
// ring's end, the rest from its start.
void SoundRingLock(uint8_t* ring, uint32_t ringBytes, uint32_t offset, uint32_t length, void** ptr1, void** ptr2,
                   uint32_t* len1, uint32_t* len2);
// The 68-byte header for a format and data size (little-endian).
void SoundWavWriterMakeHeader(uint8_t header[SOUND_WAV_HEADER_BYTES], int32_t format, int32_t channels, int32_t rate,
                              uint32_t bits, uint32_t dataBytes);

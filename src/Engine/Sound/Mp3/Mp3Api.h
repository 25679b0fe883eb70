// The MP3 decoder: turns MPEG audio layer III data held in memory (MPEG-1, MPEG-2 and
// MPEG-2.5) into signed 16-bit little-endian PCM, one frame per call. Stereo is
// interleaved left, right.
// Policies:
// - Mp3ApiStart builds the shared tables once, before any other call; afterwards the
//   tables are only read, so any number of states decode at once without locks.
// - A state is a plain record the caller owns; it is used by one thread at a time.
// - The data is outside input: ID3v2 tags at its start are skipped by their stated size;
//   a frame must follow the previous one within 4096 bytes and repeat the first frame's
//   version and layer; a frame found after skipped bytes must be followed by another, so
//   a sync word in junk is not taken for one; a free-format frame's size is the distance
//   to the next header. A frame that yields no PCM (its main data is gone) is skipped; a
//   change of rate or channel count ends the stream with a log line, as the caller's
//   format is fixed. No read leaves the data or the state.
// - Opening a state again rewinds it to the start of its data (that is how a sound loops).
#pragma once

#include "Engine/Sound/SndDevice.h"

#include <cstddef>
#include <cstdint>

// The size of one decoder state.
inline constexpr size_t MP3_STATE_BYTES = 61440;

// One decoder's state; the caller allocates it (a decode task holds it inline) and
// Mp3ApiOpen clears and fills it.
struct alignas(16) Mp3State {
    unsigned char m_storage[MP3_STATE_BYTES];
};

// Mp3ApiDecode's results.
inline constexpr int MP3_DECODE_END = 0;         // no further frame, or the format changes
inline constexpr int MP3_DECODE_OK = 1;          // one frame's PCM copied
inline constexpr int MP3_DECODE_TOO_SMALL = -2;  // the frame's PCM is larger than the room left

// Builds the shared tables and chooses the processor's kernels; a second call does nothing.
void Mp3ApiStart();
// Frees the shared tables (at exit); Mp3ApiStart may build them again afterwards.
void Mp3ApiStop();
// Clears mp, attaches the data and finds the first frame from its start: 0 when no frame
// is found, else 1 and the PCM format in wfx when given. Fatal "s_mp3Started" before Start.
int Mp3ApiOpen(Mp3State* mp, const void* data, uint32_t bytes, SndWaveFormat* wfx);
// Decodes the next frame and copies its PCM to *dstPtr, which advances while *dstBytes
// shrinks; returns one of the MP3_DECODE_ results. Fatal "s_mp3Started", "mp", "dstPtr",
// "dstBytes" for a call before Start or a null argument.
int Mp3ApiDecode(Mp3State* mp, uint8_t** dstPtr, uint32_t* dstBytes);
// The PCM bytes of one frame: (576 below 32000 Hz, else 1152) x channels x 2. Fatal
// "channels==1 || channels==2" and "bytesPerSample == 2" for other formats.
uint32_t Mp3ApiFrameBytes(uint32_t sampleRate, uint32_t channels, uint32_t bytesPerSample);

// Codecs under test read from a memory file over the test's own bytes, as sound
// creation opens them.
#pragma once

#include "External/Src/Mixr/src/SoundCodec.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// Builds a codec of the description over a memory file of bytes (which must outlive
// it); the codec owns the file. Null when either cannot be made.
SoundCodec* SoundTestCodecOverMemory(SoundPluginFactory* factory, const SoundCodecDescription* description,
                                     const std::vector<uint8_t>& bytes);

// RIFF WAVE files built by the tests, little-endian.
using Bytes = std::vector<uint8_t>;
void Put32(Bytes& out, uint32_t v);
void Put16(Bytes& out, uint16_t v);
// Appends the bytes one by one: gcc 12 at -O3 takes a range insert at the end of a short
// vector for a write out of its bounds (-Warray-bounds, -Wstringop-overflow; false positives).
void PutBytes(Bytes& out, const std::string& bytes);
void PutBytes(Bytes& out, const Bytes& bytes);
// One chunk with its pad byte; size overrides the stated size.
Bytes Chunk(const char* id, const Bytes& body, int64_t size = -1);
// A "fmt " body at 22050 Hz.
Bytes Fmt(uint16_t tag, uint16_t channels, uint16_t bits, uint16_t blockAlign = 0);
Bytes Riff(std::initializer_list<Bytes> chunks, const char* wave = "WAVE");
// A "cue " body of (id, sample offset) points.
Bytes Cue(std::initializer_list<std::pair<uint32_t, uint32_t>> points);
Bytes Label(uint32_t id, const std::string& text);

// Codecs under test read from a memory file over the test's own bytes, as sound
// creation opens them.
#pragma once

#include "External/Src/Mixr/src/SoundCodec.h"

#include <cstdint>
#include <vector>

// Builds a codec of the description over a memory file of bytes (which must outlive
// it); the codec owns the file. Null when either cannot be made.
SoundCodec* SoundTestCodecOverMemory(SoundPluginFactory* factory, const SoundCodecDescription* description,
                                     const std::vector<uint8_t>& bytes);

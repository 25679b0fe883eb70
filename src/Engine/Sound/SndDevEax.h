// The EAX property blocks the output devices hand to their drivers, built from the
// environment records. Layouts are the drivers' own: packed 32-bit fields in a fixed
// order, so each block is checked for its size.
#pragma once

#include "Engine/Sound/SndEnv.h"
#include "Platform/DirectSound/DsEax.h"
#include "Platform/OpenAL/SndAlEfx.h"

#include <cstdint>

// A property-set identifier as the drivers take it.
struct SndGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
static_assert(sizeof(SndGuid) == 16);

// The EAX 3 (and 4) listener and per-source blocks, the EAX 2 listener and per-buffer
// blocks: the drivers' layouts.
using SndEaxListener3 = SoundEax3Listener;
using SndEaxSource3 = SoundEax3Source;
using SndEaxListener2 = SoundEax2Listener;
using SndEaxSource2 = SoundEax2Buffer;

SndEaxListener3 SndEaxListener3From(const SndEnvironment& env);
SndEaxListener2 SndEaxListener2From(const SndEnvironment& env);
// The drivers differ in the Doppler and air-absorption factors they are given.
SndEaxSource3 SndEaxSource3From(const SndSoundEnvironment& env, float dopplerFactor, float airAbsorptionFactor);
SndEaxSource2 SndEaxSource2From(const SndSoundEnvironment& env);


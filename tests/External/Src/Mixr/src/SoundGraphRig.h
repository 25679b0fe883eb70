// A system with its software mixer built (no output running) and test units whose
// read callbacks generate signals, pulled block by block through the sound-card unit
// as the output's mix step does.
#pragma once

#include "External/Src/Mixr/src/SoundDsp.h"
#include "External/Src/Mixr/src/SoundDspConnection.h"
#include "External/Src/Mixr/src/SoundDspSoundCard.h"
#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// What a generator unit produces: value(frame) = start + step x frame across blocks,
// or a single 1.0 at frame impulseAt.
struct SoundTestSignal {
    float start = 0.0f;
    float step = 0.0f;
    int64_t impulseAt = -1;
    int64_t frame = 0;  // frames produced so far
    int reads = 0;
};

// Uniform noise in -1..1 from a fixed seed.
std::vector<float> SoundTestNoise(size_t count);
// The engine's quarter-wave cosine lookup (x in turns), table in float, result in double.
double SoundTestRefCos(double x);
// Runs an interleaved signal through a unit's read callback in blocks of block frames.
std::vector<float> SoundTestRun(SoundDspUnit* unit, const std::vector<float>& in, int32_t channels,
                                uint32_t block = 256);

class SoundGraphRig : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the mixer with the given block length and output format.
    void Build(uint32_t blockLength, int32_t format);
    // A generator of channels outputs (fixed count) driven by signal.
    SoundDspUnit* Generator(SoundTestSignal* signal, int32_t channels = 1);
    // A unit without read callback: it only mixes its inputs.
    SoundDspUnit* Mixer();
    // Flushes queued commands and pulls one block through the sound-card unit.
    std::vector<int16_t> Block16(uint32_t length);
    std::vector<float> BlockFloat(uint32_t length);

    SoundSystem* m_system = nullptr;
    std::vector<SoundDspUnit*> m_units;
};

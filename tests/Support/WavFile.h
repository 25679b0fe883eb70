// WAV files that sound outputs under test write, read back, and OpenAL Soft pointed at
// its wave writer: the samples of the data chunk, the rate, and how long and loud the
// sound in them is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The 16-bit samples of the file's data chunk (empty when there is none).
std::vector<int16_t> WavReadSamples(const std::string& path);
// The sample rate of the format chunk at its usual place.
uint32_t WavReadRate(const std::string& path);

struct WavHeard {
    size_t frames = 0;  // from the first to the last stereo frame with a sample above the threshold
    int peak = 0;       // the loudest sample
};
WavHeard WavListen(const std::vector<int16_t>& stereo, int threshold = 1000);

// The left channel of the first frames of 16-bit stereo samples as a tone: its rising
// zero crossings (the cycles) and its RMS level in dB of one sample step.
struct WavTone {
    size_t rises = 0;
    double levelDb = 0.0;
};
WavTone WavToneOf(const int16_t* stereo, size_t frames);

// The time the energy of a response (samples at rate) takes to fall by 60 dB, from the
// slope of its backward-integrated energy between -5 and -25 dB; 0 when it never falls
// that far.
double WavDecayTime(const std::vector<float>& response, uint32_t rate);

// Makes OpenAL Soft, when it next loads, write 44.1 kHz 16-bit stereo to wavePath
// through a configuration written at confPath; and back to its silent output.
void AlsoftUseWaveWriter(const std::string& confPath, const std::string& wavePath);
void AlsoftUseNullOutput();

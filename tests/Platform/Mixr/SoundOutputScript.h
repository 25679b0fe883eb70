// A short script of two tones (start, a pan, a stop) that tests play on any output a
// block at a time, to compare what different outputs hand on with what the engine's WAV
// writer writes for the same script; and the samples of a written WAV file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SoundSystem;
class SoundSampleSoftware;

inline constexpr uint32_t SOUND_SCRIPT_BLOCK = 1024;  // frames per DSP block
inline constexpr int32_t SOUND_SCRIPT_BLOCKS = 4;     // blocks in the output's ring
inline constexpr int32_t SOUND_SCRIPT_LENGTH = 12;    // blocks the script runs

class CSoundScript {
public:
    // A stereo 44100 Hz 16-bit system of the output type, initialised without a stream
    // thread (extra: the output's driver data), and the script's two tones.
    CSoundScript(int32_t outputType, void* extra = nullptr);
    // Releases the system, then the tones.
    ~CSoundScript();
    CSoundScript(const CSoundScript&) = delete;
    CSoundScript& operator=(const CSoundScript&) = delete;

    // The script's actions before the update of block.
    void Before(int32_t block);

    SoundSystem* m_system = nullptr;

private:
    SoundSampleSoftware* m_tones[2] = {};
    uint32_t m_channels[2] = {};
};

// The 16-bit samples of a WAV file's data chunk (empty when there is none).
std::vector<int16_t> SoundWavFileSamples(const std::string& path);
// What the engine's WAV writer writes for the script's blocks (stereo samples).
std::vector<int16_t> SoundScriptReference();

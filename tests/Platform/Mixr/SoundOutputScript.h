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

// A stereo 16-bit system of the output type at the rate, on the output's driver (extra:
// the output's driver data), in the script's blocks,
// that plays a mono 1 kHz tone of SOUND_TONE_SECONDS once, from its first block: what
// the outputs' long tests compare with the WAV writer's mix of the same tone.
inline constexpr uint32_t SOUND_TONE_SECONDS = 10;
class CSoundToneScene {
public:
    CSoundToneScene(int32_t outputType, uint32_t initFlags, void* extra, uint32_t rate, int32_t driver = 0);
    ~CSoundToneScene();
    CSoundToneScene(const CSoundToneScene&) = delete;
    CSoundToneScene& operator=(const CSoundToneScene&) = delete;
    void Play();

    SoundSystem* m_system = nullptr;

private:
    SoundSampleSoftware* m_tone = nullptr;
    uint32_t m_channel = 0;
};
// The engine's mix of the tone scene as its WAV writer writes it: the left channel from
// the first sounding frame to the last, in full scale.
std::vector<float> SoundToneReference(uint32_t rate);
// The first channel of count interleaved frames from its first sound to its last.
std::vector<float> SoundSounding(const float* samples, size_t count, size_t channels);
// What an output passed on (sounding) is the reference frame for frame, to the 16-bit
// step (none lost, none repeated), at 1 kHz and the mix's level within 0.5 dB.
void SoundExpectToneArrived(const std::vector<float>& reference, const std::vector<float>& sounding, uint32_t rate);

// The 16-bit samples of a WAV file's data chunk (empty when there is none).
std::vector<int16_t> SoundWavFileSamples(const std::string& path);
// What the engine's WAV writer writes for the script's blocks (stereo samples).
std::vector<int16_t> SoundScriptReference();

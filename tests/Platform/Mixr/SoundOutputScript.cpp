/*
 * Plays fixed tones through the sound engine and collects the result, so that other outputs can be
 * compared with what the engine's WAV writer produces. Both scenes build a stereo 16-bit system
 * and sine samples made by hand, and the reference functions mix them with explicit updates. A WAV
 * file is read only after its scene has been destroyed, since closing the system still adds to the
 * file. The long tone is cut to its sounding part and then compared by frame, pitch and level.
 */
#include "SoundOutputScript.h"

#include "External/Src/Mixr/src/SoundApi.h"
#include "External/Src/Mixr/src/SoundCodec.h"
#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOutputSoftware.h"
#include "External/Src/Mixr/src/SoundSample.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include "Support/AudioServer.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// A stereo 16-bit system of the output type at the rate, in the script's blocks.
SoundSystem* SoundScriptSystem(int32_t outputType, uint32_t initFlags, void* extra, uint32_t rate, int32_t driver) {
    SoundSystem* system = nullptr;
    EXPECT_EQ(SOUND_OK, SoundSystemCreate(&system));
    system->m_outputRate = static_cast<int32_t>(rate);
    system->m_outputFormat = SOUND_FORMAT_PCM16;
    system->m_driver = driver;
    EXPECT_EQ(SOUND_OK, SoundSystemSetDspBufferSize(system, SOUND_SCRIPT_BLOCK, SOUND_SCRIPT_BLOCKS));
    EXPECT_EQ(SOUND_OK, SoundSystemSetOutput(system, outputType));
    EXPECT_EQ(SOUND_OK, SoundSystemInit(system, 8, initFlags, extra));
    return system;
}

// A mono 16-bit sine of the given frames played once at the rate: amplitude and period in
// frames (null when the sample cannot be made).
SoundSampleSoftware* SoundScriptSine(SoundSystem* system, uint32_t frames, double amplitude, double period,
                                     float rate) {
    SoundCodecWaveFormat format = {};
    format.format = SOUND_FORMAT_PCM16;
    format.channels = 1;
    format.lengthPcm = frames;
    SoundSample* sample = nullptr;
    EXPECT_EQ(SOUND_OK, SoundOutputSoftwareCreateSample(system->m_softwareOutput, 0, &format, &sample));
    if (!sample)
        return nullptr;
    auto* tone = static_cast<SoundSampleSoftware*>(sample);
    auto* pcm = reinterpret_cast<int16_t*>(tone->m_data);
    // With amplitude 12000 and period 100, frame 0 is 0, frame 25 is 12000 and frame 75 is -12000.
    // The amplitude must not exceed 32767, or the value would not fit 16 bits.
    for (uint32_t f = 0; f < frames; ++f)
        pcm[f] = static_cast<int16_t>(std::lround(amplitude * std::sin(f * 2.0 * M_PI / period)));
    sample->m_system = system;
    sample->m_mode = SOUND_MODE_SOFTWARE | SOUND_MODE_LOOP_OFF;
    sample->m_defaultFrequency = rate;
    return tone;
}

}  // namespace

CSoundScript::CSoundScript(int32_t outputType, void* extra) {
    m_system = SoundScriptSystem(outputType, SOUND_INIT_NO_STREAM_THREAD, extra, 44100, 0);
    // 7 blocks of a mono tone each, periods of 100 and 37 frames.
    m_tones[0] = SoundScriptSine(m_system, 7 * SOUND_SCRIPT_BLOCK, 12000.0, 100.0, 44100.0f);
    // At 32000 Hz these 7168 frames would last about 9.6 blocks of the 44100 Hz mix, so the tone
    // has to be resampled and is still sounding when the script stops it, four blocks after its
    // start.
    m_tones[1] = SoundScriptSine(m_system, 7 * SOUND_SCRIPT_BLOCK, 12000.0, 37.0, 32000.0f);
}

CSoundScript::~CSoundScript() {
    // The system goes first: its close can mix another block, and a channel may still read the
    // tones' data then.
    SoundSystemRelease(m_system);
    for (SoundSampleSoftware* tone : m_tones)
        if (tone)
            SOUND_DELETE(tone);
}

// Call this once per block in rising order, before that block's update: the pan and the stop use
// channel handles stored by the earlier starts. Tone 0 covers blocks 0 to 6 and tone 1 blocks 2 to
// 5; the rest of the script is silence.
void CSoundScript::Before(int32_t block) {
    switch (block) {
    case 0:
        EXPECT_EQ(SOUND_OK, SoundSystemPlaySound(m_system, -1, m_tones[0], false, &m_channels[0]));
        break;
    case 2:
        EXPECT_EQ(SOUND_OK, SoundSystemPlaySound(m_system, -1, m_tones[1], false, &m_channels[1]));
        break;
    case 4:
        EXPECT_EQ(SOUND_OK, SoundChannelSetPan(m_channels[0], -0.7f));
        break;
    case 6:
        EXPECT_EQ(SOUND_OK, SoundChannelStop(m_channels[1]));
        break;
    default:
        break;
    }
}

std::vector<int16_t> SoundWavFileSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size = 0;
        memcpy(&size, &bytes[at + 4], 4);
        if (!memcmp(&bytes[at], "data", 4)) {
            // A size that runs past the end of the file is cut to the bytes present, and size / 2
            // drops an odd last byte.
            size = static_cast<uint32_t>(std::min<size_t>(size, bytes.size() - at - 8));
            std::vector<int16_t> samples(size / 2);
            memcpy(samples.data(), &bytes[at + 8], samples.size() * 2);
            return samples;
        }
        // Chunks start on even offsets, so an odd size is followed by a pad byte: a 5-byte chunk
        // advances by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return {};
}

std::vector<int16_t> SoundScriptReference() {
    CTempFolder temp;
    const std::string path = temp.SysSub("engine.wav");
    {
        CSoundScript script(SOUND_OUTPUT_WAVWRITER_NRT, const_cast<char*>(path.c_str()));
        for (int32_t block = 0; block < SOUND_SCRIPT_LENGTH; ++block) {
            script.Before(block);
            SoundSystemUpdate(script.m_system);
        }
    }
    // The system's close mixes one block more, after the script.
    std::vector<int16_t> samples = SoundWavFileSamples(path);
    EXPECT_EQ(size_t{SOUND_SCRIPT_BLOCK} * 2 * (SOUND_SCRIPT_LENGTH + 1), samples.size());
    samples.resize(size_t{SOUND_SCRIPT_BLOCK} * 2 * SOUND_SCRIPT_LENGTH);
    return samples;
}

// The tone is made from m_system, which must therefore stay declared before m_tone. At 44100 Hz it
// gets 441000 frames with a period of 44.1, at half of full scale.
CSoundToneScene::CSoundToneScene(int32_t outputType, uint32_t initFlags, void* extra, uint32_t rate, int32_t driver)
    : m_system(SoundScriptSystem(outputType, initFlags, extra, rate, driver)),
      m_tone(SoundScriptSine(m_system, SOUND_TONE_SECONDS * rate, 16384.0, rate / 1000.0, static_cast<float>(rate))) {}

CSoundToneScene::~CSoundToneScene() {
    SoundSystemRelease(m_system);
    if (m_tone)
        SOUND_DELETE(m_tone);
}

void CSoundToneScene::Play() {
    EXPECT_EQ(SOUND_OK, SoundSystemPlaySound(m_system, -1, m_tone, false, &m_channel));
}

// Moves in from both ends while the first channel is zero, so zeros inside the sound are kept.
// Silent or empty input gives an empty vector.
std::vector<float> SoundSounding(const float* samples, size_t count, size_t channels) {
    size_t first = 0, last = count;
    while (first < last && samples[channels * first] == 0.0f)
        ++first;
    while (last > first && samples[channels * (last - 1)] == 0.0f)
        --last;
    std::vector<float> sounding;
    for (size_t i = first; i < last; ++i)
        sounding.push_back(samples[channels * i]);
    return sounding;
}

std::vector<float> SoundToneReference(uint32_t rate) {
    CTempFolder temp;
    const std::string path = temp.SysSub("tone.wav");
    {
        CSoundToneScene reference(SOUND_OUTPUT_WAVWRITER_NRT, SOUND_INIT_NO_STREAM_THREAD, const_cast<char*>(path.c_str()),
                                  rate);
        reference.Play();
        uint32_t block = 0;
        SoundSystemGetDspBufferSize(reference.m_system, &block, nullptr);
        // Mixes a second more than the tone lasts, so that its end is in the file: 474 updates for
        // 1024-frame blocks at 44100 Hz. A block size left at 0 skips the loop, which could not
        // end otherwise.
        for (uint32_t mixed = 0; block && mixed < (SOUND_TONE_SECONDS + 1) * rate; mixed += block)
            SoundSystemUpdate(reference.m_system);
    }
    std::vector<float> stereo;
    for (int16_t v : SoundWavFileSamples(path))
        stereo.push_back(static_cast<float>(v) / 32768.0f);
    std::vector<float> sounding = SoundSounding(stereo.data(), stereo.size() / 2, 2);
    // Frame 0 of the tone is sin 0 = 0 and is trimmed as silence, so a count up to two frames
    // short is accepted: 440998 of 441000 at 44100 Hz.
    EXPECT_GE(sounding.size() + 2, size_t{SOUND_TONE_SECONDS} * rate) << "the WAV writer's mix holds no whole tone";
    return sounding;
}

void SoundExpectToneArrived(const std::vector<float>& reference, const std::vector<float>& sounding, uint32_t rate) {
    ASSERT_EQ(reference.size(), sounding.size()) << "frames were lost or repeated on the way";
    // An output that takes 16-bit data passes the mix on to the bit; one that takes
    // floating point (ASIO) gets the mix before its rounding to 16 bits.
    size_t same = 0;
    // Allows one 16-bit step plus a little slack for float rounding. The loop stops at the first
    // frame outside it, so the count is also that frame's index.
    while (same < sounding.size() && std::fabs(sounding[same] - reference[same]) <= 1.0001f / 32768.0f)
        ++same;
    EXPECT_EQ(reference.size(), same) << "the output's tone parts from the engine's mix after " << same << " frames"
                                      << (same < sounding.size() ? ": " + std::to_string(sounding[same]) + " for " +
                                                                       std::to_string(reference[same])
                                                                 : std::string());
    const AudioReading reading = AudioMeasure(sounding.data(), sounding.size(), 1);
    // The match above would also hold if both mixes were wrong alike, so the pitch is checked by
    // itself: 10 s at 1 kHz should give 10000 rises.
    EXPECT_NEAR(1000.0 * SOUND_TONE_SECONDS, static_cast<double>(reading.rises), 2.0) << rate;
    const AudioReading mix = AudioMeasure(reference.data(), reference.size(), 1);
    EXPECT_NEAR(mix.level, reading.level, 0.5);
    // The tone is at half scale (about -9 dB of full scale as a meter reads it); the mix
    // keeps it, centre-panned, within the pan law's 6 dB.
    EXPECT_LT(mix.level, AudioToneLevel() + 0.5);
    EXPECT_GT(mix.level, AudioToneLevel() - 6.5);
}

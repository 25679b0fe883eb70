// Channels played through the whole engine into the WAV writer and read back with
// libsndfile: levels, 64-sample ramps and the truncation to 16 bits against a
// double-precision model of the chain.
#include "External/Src/Mixr/src/SoundChannel.h"

#include "External/Src/Mixr/src/SoundApi.h"
#include "External/Src/Mixr/src/SoundChannelGroup.h"
#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundChannelPool.h"
#include "External/Src/Mixr/src/SoundCodec.h"
#include "External/Src/Mixr/src/SoundCreate.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundGeometry.h"
#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOutputSoftware.h"
#include "External/Src/Mixr/src/SoundSample.h"
#include "External/Src/Mixr/src/SoundSpeakerMatrix.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include "Base/Os/Exe/ExeTime.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace SoundChannelMixTest_cpp {

namespace {

constexpr uint32_t BLOCK = 1024;
constexpr int32_t BLOCKS = 6;
constexpr double SOUND_CHANNEL_MIX_PI = 3.14159265358979323846;

uint32_t FakeTick() {
    return 1000;
}

// Runs before(block) ahead of each of the blocks' updates, closes the system (which mixes
// one block more, not compared) and reads the WAV writer's file back.
template <typename Sample>
std::vector<Sample> RenderToFile(SoundSystem* system, const std::string& file, int32_t blocks, int32_t channels,
                                 const std::function<void(int32_t)>& before) {
    for (int32_t b = 0; b < blocks; ++b) {
        before(b);
        EXPECT_EQ(SOUND_OK, SoundSystemUpdate(system));
    }
    EXPECT_EQ(SOUND_OK, SoundSystemClose(system, true));
    SF_INFO info = {};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    EXPECT_NE(nullptr, f) << sf_strerror(nullptr);
    if (!f)
        return {};
    EXPECT_EQ(channels, info.channels);
    std::vector<Sample> out(static_cast<size_t>(info.frames) * info.channels);
    if constexpr (std::is_same_v<Sample, float>) {
        EXPECT_EQ(info.frames, sf_readf_float(f, out.data(), info.frames));
    } else {
        EXPECT_EQ(info.frames, sf_readf_short(f, out.data(), info.frames));
    }
    sf_close(f);
    return out;
}

// Target gains per block: [block][output channel][input channel].
using Gains = std::vector<std::vector<std::vector<double>>>;

class SoundChannelMixTest : public ::testing::Test {
protected:
    void SetUp() override {
        ExeTimeSetTickSourceForTest(FakeTick);
        m_file = m_temp.SysSub("mixr-channel.wav");
        ASSERT_EQ(SOUND_OK, SoundSystemCreate(&m_system));
        m_system->m_outputRate = 44100;
        m_system->m_outputFormat = SOUND_FORMAT_PCM16;
        ASSERT_EQ(SOUND_OK, SoundSystemSetSpeakerMode(m_system, SOUND_SPEAKERMODE_STEREO));
        ASSERT_EQ(SOUND_OK, SoundSystemSetDspBufferSize(m_system, BLOCK, 4));
        ASSERT_EQ(SOUND_OK, SoundSystemSetSoftwareChannels(m_system, 4));
        ASSERT_EQ(SOUND_OK, SoundSystemSetOutput(m_system, SOUND_OUTPUT_WAVWRITER_NRT));
        ASSERT_EQ(SOUND_OK,
                  SoundSystemInit(m_system, 4, SOUND_INIT_NO_STREAM_THREAD, const_cast<char*>(m_file.c_str())));
    }
    void TearDown() override {
        SoundSystemRelease(m_system);
        for (SoundSampleSoftware* sample : m_samples)
            SOUND_DELETE(sample);
        m_samples.clear();
        ExeTimeSetTickSourceForTest(nullptr);
        std::remove(m_file.c_str());
    }

    // A looping 16-bit sample of channels channels, a different sine on each.
    SoundClip* Sample(int32_t channels, uint32_t mode) {
        constexpr uint32_t FRAMES = 4000;
        SoundCodecWaveFormat format = {};
        format.format = SOUND_FORMAT_PCM16;
        format.channels = channels;
        format.lengthPcm = FRAMES;
        SoundSample* sample = nullptr;
        EXPECT_EQ(SOUND_OK, SoundOutputSoftwareCreateSample(m_system->m_softwareOutput, 0, &format, &sample));
        auto* software = static_cast<SoundSampleSoftware*>(sample);
        m_samples.push_back(software);
        auto* pcm = reinterpret_cast<int16_t*>(software->m_data);
        m_pcm.assign(static_cast<size_t>(FRAMES) * channels, 0);
        for (uint32_t f = 0; f < FRAMES; ++f) {
            for (int32_t c = 0; c < channels; ++c) {
                // Frame 0 is not silent, so a voice stuck on it would show as an offset.
                const double v = 15000.0 * std::sin(f * (0.011 + 0.007 * c) + 1.0 + c) * std::cos(f * 0.0009);
                pcm[f * channels + c] = m_pcm[f * channels + c] = static_cast<int16_t>(std::lround(v));
            }
        }
        m_frames = FRAMES;
        m_channels = channels;
        sample->m_system = m_system;
        sample->m_mode = SOUND_MODE_SOFTWARE | SOUND_MODE_LOOP_NORMAL | mode;
        sample->m_loopStart = 0;
        sample->m_loopLength = FRAMES;
        sample->m_defaultFrequency = 44100.0f;
        return sample;
    }

    // The stereo run of a test starts on a system of its own.
    void FreshSystemFor(int32_t channels) {
        if (channels == 2) {
            TearDown();
            SetUp();
        }
    }

    // Voices of the software output in use.
    int32_t PlayingVoices() const {
        int32_t playing = 0;
        SoundOutput* output = m_system->m_softwareOutput;
        EXPECT_EQ(SOUND_OK, SoundChannelPoolGetPlayingCount(output->m_pool2d, &playing));
        return playing;
    }

    SoundChannel* Play(SoundClip* sound) {
        uint32_t handle = 0;
        EXPECT_EQ(SOUND_OK, SoundSystemPlaySound(m_system, -1, sound, false, &handle));
        SoundChannel* channel = nullptr;
        EXPECT_EQ(SOUND_OK, SoundChannelFromHandle(handle, &channel));
        return channel;
    }

    std::vector<int16_t> Render(const std::function<void(int32_t)>& before) {
        return RenderToFile<int16_t>(m_system, m_file, BLOCKS, 2, before);
    }

    // The model: each block's target gains, reached by a linear ramp over the first 64
    // frames from the previous block's, applied to the sample and truncated to 16 bits.
    void ExpectModel(const std::vector<int16_t>& out, const Gains& gains) {
        ASSERT_GE(out.size(), static_cast<size_t>(BLOCKS) * BLOCK * 2);
        std::vector<std::vector<double>> previous(2, std::vector<double>(m_channels, 0.0));
        int worst = 0;
        for (int32_t b = 0; b < BLOCKS; ++b) {
            for (uint32_t i = 0; i < BLOCK; ++i) {
                const uint32_t frame = b * BLOCK + i;
                const double ramp = i < 64 ? i / 64.0 : 1.0;
                for (int32_t o = 0; o < 2; ++o) {
                    double sum = 0.0;
                    for (int32_t c = 0; c < m_channels; ++c) {
                        const double g = previous[o][c] + (gains[b][o][c] - previous[o][c]) * ramp;
                        sum += m_pcm[(frame % m_frames) * m_channels + c] / 32768.0 * g;
                    }
                    const int expected = static_cast<int>(std::trunc(sum * 32768.0));
                    const int diff = std::abs(out[frame * 2 + o] - expected);
                    worst = std::max(worst, diff);
                    ASSERT_LE(diff, 1) << "block " << b << " frame " << i << " output " << o << " got "
                                       << out[frame * 2 + o] << " want " << expected;
                }
            }
            previous = gains[b];
        }
        EXPECT_LE(worst, 1);
    }

    CTempFolder m_temp;
    SoundSystem* m_system = nullptr;
    std::string m_file;
    std::vector<SoundSampleSoftware*> m_samples;
    std::vector<int16_t> m_pcm;
    uint32_t m_frames = 0;
    int32_t m_channels = 1;
};

// Stereo gains of a mono sound panned p; of a stereo sound panned p.
std::vector<std::vector<double>> MonoPan(double p, double volume) {
    const double b = (p + 1.0) / 2.0;
    return {{std::sqrt(1.0 - b) * volume}, {std::sqrt(b) * volume}};
}
std::vector<std::vector<double>> StereoPan(double p, double volume) {
    const double b = (p + 1.0) / 2.0;
    const double left = b > 0.5 ? 2.0 * (1.0 - b) : 1.0, right = b > 0.5 ? 1.0 : 2.0 * b;
    return {{left * volume, 0.0}, {0.0, right * volume}};
}

TEST_F(SoundChannelMixTest, AMonoSoundRampsUpFromSilence) {
    SoundChannel* channel = Play(Sample(1, SOUND_MODE_2D));
    ASSERT_NE(nullptr, channel);
    const std::vector<int16_t> out = Render([](int32_t) {});
    ASSERT_GE(out.size(), 2u * BLOCK);
    EXPECT_EQ(0, out[0]);
    EXPECT_EQ(0, out[1]);
    ExpectModel(out, Gains(BLOCKS, MonoPan(0.0, 1.0)));
}

TEST_F(SoundChannelMixTest, ALoneStereoSoundAtPanZeroPassesUnchanged) {
    SoundChannel* channel = Play(Sample(2, SOUND_MODE_2D));
    ASSERT_NE(nullptr, channel);
    // A stereo sample has no members: one voice plays both of its channels.
    EXPECT_EQ(1, channel->m_realCount);
    EXPECT_EQ(1, PlayingVoices());
    const std::vector<int16_t> out = Render([](int32_t) {});
    ASSERT_GE(out.size(), static_cast<size_t>(BLOCKS) * BLOCK * 2);
    // After the start ramp every sample is the sample's own.
    for (uint32_t frame = 64; frame < BLOCKS * BLOCK; ++frame) {
        for (int32_t c = 0; c < 2; ++c)
            ASSERT_EQ(m_pcm[(frame % m_frames) * 2 + c], out[frame * 2 + c]) << frame << " " << c;
    }
}

TEST_F(SoundChannelMixTest, SoundsAtVolumeZeroAreSilent) {
    for (int32_t channels : {1, 2}) {
        FreshSystemFor(channels);
        SoundChannel* channel = Play(Sample(channels, SOUND_MODE_2D));
        ASSERT_NE(nullptr, channel);
        ASSERT_EQ(SOUND_OK, channel->SetVolume(0.0f, false));
        const std::vector<int16_t> out = Render([](int32_t) {});
        ASSERT_GE(out.size(), static_cast<size_t>(BLOCKS) * BLOCK * 2);
        for (size_t i = 0; i < static_cast<size_t>(BLOCKS) * BLOCK * 2; ++i)
            ASSERT_EQ(0, out[i]) << channels << " channels, sample " << i;
    }
}

TEST_F(SoundChannelMixTest, PannedAndGroupMutedSoundsMatchTheModel) {
    for (int32_t channels : {1, 2}) {
        FreshSystemFor(channels);
        SoundChannel* channel = Play(Sample(channels, SOUND_MODE_2D));
        ASSERT_NE(nullptr, channel);
        SoundChannelGroup* group = nullptr;
        ASSERT_EQ(SOUND_OK, SoundSystemCreateChannelGroup(m_system, "muted", &group));
        ASSERT_EQ(SOUND_OK, channel->SetChannelGroup(group, true));
        const double pans[BLOCKS] = {-1.0, 0.0, 1.0, 1.0, 0.5, 0.5};
        const bool muted[BLOCKS] = {false, false, false, true, true, false};
        const std::vector<int16_t> out = Render([&](int32_t b) {
            channel->SetVolume(0.8f, false);
            channel->SetPan(static_cast<float>(pans[b]), true);
            group->mute = muted[b];
            channel->SetMute(false);
        });
        Gains gains;
        for (int32_t b = 0; b < BLOCKS; ++b) {
            const double volume = muted[b] ? 0.0 : 0.8;
            gains.push_back(channels == 1 ? MonoPan(pans[b], volume) : StereoPan(pans[b], volume));
        }
        ExpectModel(out, gains);
    }
}

TEST_F(SoundChannelMixTest, SoundsMovedAroundTheListenerMatchTheModel) {
    for (int32_t channels : {1, 2}) {
        FreshSystemFor(channels);
        SoundChannel* channel = Play(Sample(channels, SOUND_MODE_3D));
        ASSERT_NE(nullptr, channel);
        // Bearings whose speaker shares are exact: stereo speakers sit at 270 and 90.
        const double bearings[BLOCKS] = {90.0, 270.0, 0.0, 45.0, 180.0, 90.0};
        const double distances[BLOCKS] = {1.0, 1.0, 2.0, 1.0, 4.0, 1.0};
        const std::vector<int16_t> out = Render([&](int32_t b) {
            const double a = bearings[b] * SOUND_CHANNEL_MIX_PI / 180.0;
            const SoundVector at = {static_cast<float>(distances[b] * std::sin(a)), 0.0f,
                                    static_cast<float>(distances[b] * std::cos(a))};
            channel->Set3dAttributes(&at, nullptr);
        });
        Gains gains;
        for (int32_t b = 0; b < BLOCKS; ++b) {
            // Share between FL (270) and FR (90), then the inverse roll-off from distance 1.
            double a = bearings[b];
            double right;
            if (a >= 90.0 && a < 270.0)
                right = std::sqrt(1.0 - (a - 90.0) / 180.0);
            else
                right = std::sqrt(std::fmod(a + 360.0 - 270.0, 360.0) / 180.0);
            const double left = std::sqrt(1.0 - right * right);
            const double volume = 1.0 / distances[b];
            gains.push_back({std::vector<double>(channels, left * volume), std::vector<double>(channels, right * volume)});
        }
        ExpectModel(out, gains);
    }
}

TEST_F(SoundChannelMixTest, AVoiceBehindAWallPlaysAtTheWallsTransmission) {
    struct Case {
        const char* name;
        bool wall;
        uint32_t mode;
        double transmission;
    };
    const Case cases[] = {
        {"no geometry", false, 0, 1.0},
        {"behind a 0.5 wall", true, 0, 0.5},
        {"skipping geometry", true, SOUND_MODE_SKIP_GEOMETRY, 1.0},
    };
    std::vector<int16_t> unoccluded;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        SoundGeometry* geometry = nullptr;
        if (c.wall) {
            ASSERT_EQ(SOUND_OK, SoundSystemCreateGeometry(m_system, 1, 4, &geometry));
            const SoundVector wall[] = {{-1, -1, 1}, {-1, 1, 1}, {1, 1, 1}, {1, -1, 1}};
            ASSERT_EQ(SOUND_OK, SoundGeometryAddPolygon(geometry, 0.5f, 0.5f, true, 4, wall, nullptr));
        }
        SoundChannel* channel = Play(Sample(1, SOUND_MODE_3D | c.mode));
        ASSERT_NE(nullptr, channel);
        const SoundVector at = {0.0f, 0.0f, 2.0f};
        const std::vector<int16_t> out = Render([&](int32_t b) {
            if (b == 0)
                channel->Set3dAttributes(&at, nullptr);
        });
        if (geometry) {
            EXPECT_EQ(SOUND_OK, SoundGeometryRelease(geometry));
        }
        // Straight ahead at distance 2: half the level, shared equally by both speakers.
        const double g = std::sqrt(0.5) * 0.5 * c.transmission;
        ExpectModel(out, Gains(BLOCKS, {std::vector<double>(1, g), std::vector<double>(1, g)}));
        if (c.transmission == 1.0) {
            if (unoccluded.empty()) {
                unoccluded = out;
            } else {
                EXPECT_EQ(out, unoccluded);
            }
        }
    }
}

// Level ramps through the public entry points, read back as float samples from the
// WAV writer. The system has as many speakers as the sound has channels and the sound
// is panned so that each speaker carries its own channel at level 1 (a mono sound fully
// to its one speaker), so every output sample is its input times the ramp's level.
class SoundRampTest : public ::testing::Test {
protected:
    void SetUp() override {
        ExeTimeSetTickSourceForTest(FakeTick);
        m_file = m_temp.SysSub("mixr-ramp.wav");
    }
    void TearDown() override {
        Stop();
        ExeTimeSetTickSourceForTest(nullptr);
    }
    void Stop() {
        if (m_sound) {
            EXPECT_EQ(SOUND_OK, SoundRelease(m_sound));
        }
        m_sound = nullptr;
        if (m_system) {
            EXPECT_EQ(SOUND_OK, SoundSystemRelease(m_system));
        }
        m_system = nullptr;
        std::remove(m_file.c_str());
    }

    // Starts a float-output system for the channel count and plays a 16-bit noise sound
    // of that many channels on it, unpaused, at the pan that gives each speaker its channel.
    uint32_t Start(int32_t channels, uint32_t block) {
        Stop();
        const int32_t mode = channels == 1   ? SOUND_SPEAKERMODE_MONO
                             : channels == 2 ? SOUND_SPEAKERMODE_STEREO
                                             : SOUND_SPEAKERMODE_5POINT1;
        m_channels = channels;
        m_block = block;
        EXPECT_EQ(SOUND_OK, SoundSystemCreate(&m_system));
        m_system->m_outputRate = 44100;
        m_system->m_outputFormat = SOUND_FORMAT_PCMFLOAT;
        EXPECT_EQ(SOUND_OK, SoundSystemSetSpeakerMode(m_system, mode));
        EXPECT_EQ(SOUND_OK, SoundSystemSetDspBufferSize(m_system, block, 4));
        EXPECT_EQ(SOUND_OK, SoundSystemSetOutput(m_system, SOUND_OUTPUT_WAVWRITER_NRT));
        EXPECT_EQ(SOUND_OK,
                  SoundSystemInit(m_system, 4, SOUND_INIT_NO_STREAM_THREAD, const_cast<char*>(m_file.c_str())));
        // Never zero, so that a level shows in every sample.
        uint32_t seed = 12345;
        m_pcm.resize(static_cast<size_t>(FRAMES) * channels);
        for (int16_t& v : m_pcm) {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<int16_t>((seed >> 16) | 1);
        }
        SoundExInfo info = {};
        info.size = sizeof(SoundExInfo);
        info.length = static_cast<uint32_t>(m_pcm.size() * sizeof(int16_t));
        info.channels = channels;
        info.defaultFrequency = 44100;
        info.format = SOUND_FORMAT_PCM16;
        EXPECT_EQ(SOUND_OK, SoundSystemCreateSound(m_system, m_pcm.data(),
                                                   SOUND_MODE_OPEN_MEMORY | SOUND_MODE_OPEN_RAW | SOUND_MODE_SOFTWARE |
                                                       SOUND_MODE_2D | SOUND_MODE_LOOP_OFF,
                                                   &info, &m_sound));
        uint32_t handle = 0;
        EXPECT_EQ(SOUND_OK, SoundSystemPlaySound(m_system, -1, m_sound, false, &handle));
        if (channels == 1) {
            EXPECT_EQ(SOUND_OK, SoundChannelSetPan(handle, -1.0f));
        }
        return handle;
    }

    std::vector<float> Render(int32_t blocks, const std::function<void(int32_t)>& before) {
        std::vector<float> out = RenderToFile<float>(m_system, m_file, blocks, m_channels, before);
        EXPECT_GE(out.size(), static_cast<size_t>(blocks) * m_block * m_channels);
        out.resize(std::min(out.size(), static_cast<size_t>(blocks) * m_block * m_channels));
        return out;
    }

    // The levels each channel is set to, from a frame on.
    struct Change {
        uint32_t frame;
        std::vector<double> levels;
    };

    // The ramp law: from silence, each change moves the level from where it is to its
    // new value in 64 equal steps. Within a ramp the output is within 2e-6 of the model;
    // outside one it is the input times the level exactly.
    void ExpectRamps(const std::vector<float>& out, const std::vector<Change>& changes) {
        std::vector<double> level(m_channels, 0.0), step(m_channels, 0.0);
        std::vector<double> target(m_channels, 0.0);
        size_t next = 0;
        int32_t left = 0;
        for (uint32_t f = 0; f < out.size() / m_channels; ++f) {
            if (next < changes.size() && changes[next].frame == f) {
                target = changes[next++].levels;
                for (int32_t c = 0; c < m_channels; ++c)
                    step[c] = (target[c] - level[c]) / 64.0;
                left = 64;
            }
            for (int32_t c = 0; c < m_channels; ++c) {
                const float in = m_pcm[static_cast<size_t>(f) * m_channels + c] / 32768.0f;
                const float got = out[static_cast<size_t>(f) * m_channels + c];
                if (left > 0) {
                    ASSERT_NEAR(in * level[c], got, 2e-6) << "frame " << f << " channel " << c;
                } else {
                    ASSERT_EQ(in * static_cast<float>(level[c]), got) << "frame " << f << " channel " << c;
                }
            }
            if (left > 0 && --left == 0) {
                level = target;
            } else if (left > 0) {
                for (int32_t c = 0; c < m_channels; ++c)
                    level[c] += step[c];
            }
        }
    }

    static constexpr uint32_t FRAMES = 16384;
    CTempFolder m_temp;
    std::string m_file;
    SoundSystem* m_system = nullptr;
    SoundClip* m_sound = nullptr;
    std::vector<int16_t> m_pcm;
    int32_t m_channels = 1;
    uint32_t m_block = BLOCK;
};

TEST_F(SoundRampTest, ASoundStartsFromSilenceAndReachesItsVolumeIn64EqualSteps) {
    for (int32_t channels : {1, 2, 6}) {
        for (float volume : {1.0f, 0.5f}) {
            SCOPED_TRACE(testing::Message() << channels << " channels at volume " << volume);
            const uint32_t handle = Start(channels, BLOCK);
            ASSERT_EQ(SOUND_OK, SoundChannelSetVolume(handle, volume));
            const std::vector<float> out = Render(3, [](int32_t) {});
            ExpectRamps(out, {{0, std::vector<double>(channels, volume)}});
        }
    }
}

TEST_F(SoundRampTest, AVolumeChangeInMidPlayRampsFromTheOldLevelToTheNew) {
    for (int32_t channels : {1, 2, 6}) {
        for (auto [from, to] : {std::pair{1.0f, 0.5f}, std::pair{0.5f, 1.0f}}) {
            SCOPED_TRACE(testing::Message() << channels << " channels from " << from << " to " << to);
            const uint32_t handle = Start(channels, BLOCK);
            ASSERT_EQ(SOUND_OK, SoundChannelSetVolume(handle, from));
            const std::vector<float> out = Render(4, [&](int32_t b) {
                if (b == 2) {
                    ASSERT_EQ(SOUND_OK, SoundChannelSetVolume(handle, to));
                }
            });
            ExpectRamps(out, {{0, std::vector<double>(channels, from)}, {2 * BLOCK, std::vector<double>(channels, to)}});
        }
    }
}

// Blocks of 32 frames: the pan moves while the start ramp is half-way, and the new ramp
// starts from where the old one stood.
TEST_F(SoundRampTest, APanChangeDuringTheStartRampRampsOnFromWhereItStood) {
    const uint32_t handle = Start(2, 32);
    const std::vector<float> out = Render(6, [&](int32_t b) {
        if (b == 1) {
            ASSERT_EQ(SOUND_OK, SoundChannelSetPan(handle, 0.5f));
        }
    });
    // Pan 0.5 halves the left channel and keeps the right.
    ExpectRamps(out, {{0, {1.0, 1.0}}, {32, {0.5, 1.0}}});
}

}  // namespace

}  // namespace SoundChannelMixTest_cpp

// The OpenAL output's reverb on OpenAL Soft, which has no EAX but the effects extension:
// the output is opened on OpenAL Soft's loopback device, which renders into the test's
// buffer as fast as the test asks, and a click played on a voice of its own is measured.
#include "Platform/Mixr/SoundChannelOpenAL.h"
#include "Platform/Mixr/SoundOutputOpenAL.h"

#include "External/Src/Mixr/src/SoundChannel.h"
#include "External/Src/Mixr/src/SoundCodec.h"
#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundOutputPlatform.h"
#include "External/Src/Mixr/src/SoundSample.h"
#include "External/Src/Mixr/src/SoundSystem.h"
#include "Support/WavFile.h"

#include <AL/alext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace SoundOutputOpenALEfxTest_cpp {

namespace {

constexpr uint32_t RATE = SOUND_OPENAL_RATE;
constexpr uint32_t CLICK_FRAMES = 1024;

// The library's loopback entry points, and the device the output opened through them.
LPALCLOOPBACKOPENDEVICESOFT g_openLoopback = nullptr;
LPALCRENDERSAMPLESSOFT g_render = nullptr;
decltype(&alcCreateContext) g_createContext = nullptr;
ALCdevice* g_loopback = nullptr;

class SoundOutputOpenALEfxTest : public ::testing::Test {
protected:
    void SetUp() override {
        AlsoftUseNullOutput();
        SoundOpenALSetLibraryName(nullptr);
        ASSERT_EQ(SOUND_OK, SoundSystemCreate(&m_system));
        ASSERT_EQ(SOUND_OK, SoundSystemSetOutput(m_system, SOUND_OUTPUT_OPENAL));
        m_out = dynamic_cast<SoundOutputOpenAL*>(m_system->m_output);
        ASSERT_NE(nullptr, m_out);
        // The driver list loads the library; the output then opens its device through
        // the loopback entries, stereo floats at the output's rate.
        int32_t drivers = 0;
        ASSERT_EQ(SOUND_OK, m_out->m_description.getNumDrivers(SoundOutputCallState(m_out), &drivers));
        ASSERT_GE(drivers, 1);
        SoundOpenALFunctions& al = m_out->m_al;
        if (!al.alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback"))
            GTEST_SKIP() << "no loopback device";
        g_openLoopback =
            reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(al.alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        g_render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(al.alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        g_createContext = al.alcCreateContext;
        ASSERT_TRUE(g_openLoopback && g_render);
        al.alcOpenDevice = [](const ALCchar*) { return g_loopback = g_openLoopback(nullptr); };
        al.alcCreateContext = [](ALCdevice* device, const ALCint*) {
            const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                                         ALC_FLOAT_SOFT, ALC_FREQUENCY, static_cast<ALCint>(RATE), 0};
            return g_createContext(device, attributes);
        };
        ASSERT_EQ(SOUND_OK, SoundSystemInit(m_system, 32, SOUND_INIT_NO_STREAM_THREAD, nullptr));
        // The test moves the voices' blocks itself.
        ASSERT_EQ(SOUND_OK, SoundOutputTimerStop(m_out));
    }
    void TearDown() override {
        if (m_system) {
            EXPECT_EQ(SOUND_OK, SoundSystemClose(m_system, true));
            SoundSystemRelease(m_system);
        }
        for (SoundSample* sample : m_samples)
            SOUND_DELETE(static_cast<SoundSampleSoftware*>(sample));
        EXPECT_EQ(0, SoundOpenALModuleReferences());
        g_loopback = nullptr;
    }

    // The environment of reverb instance 0: a room of the given decay, the rest flat.
    void SetRoom(float decay) {
        SoundReverbProperties p = SoundSystemReverbOffProperties();
        p.instance = 0;
        p.environment = 0;
        p.room = p.roomHf = p.roomLf = 0;
        p.decayTime = decay;
        p.decayHfRatio = p.decayLfRatio = 1.0f;
        p.reverb = 0;
        ASSERT_EQ(SOUND_OK, SoundSystemSetReverbProperties(m_system, &p, true));
    }

    // A click played as a hardware sound on a voice of its own; the voice's send is
    // changed by change before its blocks are queued.
    template <class Change>
    SoundChannelOpenAL* PlayClick(Change change) {
        SoundCodecWaveFormat format = {};
        format.format = SOUND_FORMAT_PCM16;
        format.channels = 1;
        format.lengthPcm = CLICK_FRAMES;
        SoundSample* sample = nullptr;
        EXPECT_EQ(SOUND_OK, m_out->m_description.createSample(SoundOutputCallState(m_out), SOUND_MODE_HARDWARE,
                                                              &format, &sample));
        m_samples.push_back(sample);
        auto* pcm = reinterpret_cast<int16_t*>(static_cast<SoundSampleSoftware*>(sample)->m_data);
        std::fill(pcm, pcm + CLICK_FRAMES, int16_t{0});
        pcm[0] = 30000;
        sample->m_system = m_system;
        sample->m_mode = SOUND_MODE_HARDWARE | SOUND_MODE_2D | SOUND_MODE_LOOP_OFF;
        sample->m_defaultFrequency = static_cast<float>(RATE);
        uint32_t handle = 0;
        EXPECT_EQ(SOUND_OK, SoundSystemPlaySound(m_system, -1, sample, true, &handle));
        SoundChannelOpenAL* voice = nullptr;
        for (int32_t i = 0; i < m_out->m_channelCount && !voice; ++i)
            if (m_out->m_channels[i].m_sound == sample && m_out->m_channels[i].m_channel)
                voice = &m_out->m_channels[i];
        EXPECT_NE(nullptr, voice);
        if (!voice)
            return nullptr;
        change(voice);
        EXPECT_EQ(SOUND_OK, voice->m_channel->SetPaused(false));
        EXPECT_EQ(SOUND_OK, voice->Refill());
        return voice;
    }

    // The mono sum of what the device renders next.
    std::vector<float> Render(double seconds) {
        const auto frames = static_cast<size_t>(seconds * RATE);
        std::vector<float> stereo(frames * 2);
        g_render(g_loopback, stereo.data(), static_cast<ALCsizei>(frames));
        std::vector<float> mono(frames);
        for (size_t i = 0; i < frames; ++i)
            mono[i] = stereo[2 * i] + stereo[2 * i + 1];
        return mono;
    }

    SoundSystem* m_system = nullptr;
    SoundOutputOpenAL* m_out = nullptr;
    std::vector<SoundSample*> m_samples;
};

constexpr uint32_t TAIL = RATE / 10;  // after the click and the early reflections

double TailEnergy(const std::vector<float>& r) {
    double e = 0.0;
    for (size_t i = TAIL; i < r.size(); ++i)
        e += static_cast<double>(r[i]) * r[i];
    return e;
}

float Peak(const std::vector<float>& r) {
    float p = 0.0f;
    for (size_t i = 0; i < RATE / 200; ++i)
        p = std::max(p, std::fabs(r[i]));
    return p;
}

// An environment set on the system is heard on the voices: a click rings for the
// environment's decay time, the new decay once the environment changes, and not at all
// from a voice whose send is silent.
TEST_F(SoundOutputOpenALEfxTest, AClickRingsForTheEnvironmentsDecayTimeAndADrySendDoesNotRing) {
    ASSERT_EQ(SOUND_EAX_NONE, m_out->m_eaxLevel);
    ASSERT_TRUE(m_out->m_efx.on);
    ASSERT_NE(nullptr, dynamic_cast<SoundChannelOpenALEfx*>(&m_out->m_channels[0]));
    for (float decay : {1.0f, 2.5f}) {
        SCOPED_TRACE(decay);
        SetRoom(decay);
        const double seconds = decay * 1.5 + 0.3;
        ASSERT_NE(nullptr, PlayClick([](SoundChannelOpenAL*) {}));
        const std::vector<float> wet = Render(seconds);
        EXPECT_NEAR(decay, WavDecayTime(std::vector<float>(wet.begin() + TAIL, wet.end()), RATE), decay * 0.1);
        ASSERT_NE(nullptr, PlayClick([](SoundChannelOpenAL* voice) {
                      SoundReverbChannelProperties send = {};
                      ASSERT_EQ(SOUND_OK, voice->m_channel->GetReverbProperties(&send));
                      send.room = -10000;
                      ASSERT_EQ(SOUND_OK, voice->m_channel->SetReverbProperties(&send));
                  }));
        const std::vector<float> dry = Render(seconds);
        EXPECT_NEAR(Peak(wet), Peak(dry), Peak(wet) * 0.05f);  // the same direct sound
        EXPECT_LT(TailEnergy(dry), TailEnergy(wet) * 1e-6);
    }
}

// A voice's send through the filters: occlusion lowers the direct sound and the reverb,
// obstruction only the direct sound; the engine's occlusion of a voice takes the same way.
TEST_F(SoundOutputOpenALEfxTest, OcclusionMufflesBothPathsAndObstructionOnlyTheDirectOne) {
    ASSERT_TRUE(m_out->m_efx.on);
    SetRoom(1.0f);
    auto send = [](int32_t occlusion, int32_t obstruction) {
        return [=](SoundChannelOpenAL* voice) {
            SoundReverbChannelProperties p = {};
            ASSERT_EQ(SOUND_OK, voice->GetReverbProperties(&p));
            EXPECT_EQ(0x8u | 0x7u, p.flags);  // the defaults feed instance 0
            p.occlusion = occlusion;
            p.obstruction = obstruction;
            ASSERT_EQ(SOUND_OK, voice->SetReverbProperties(&p));
        };
    };
    ASSERT_NE(nullptr, PlayClick(send(0, 0)));
    const std::vector<float> open = Render(1.0);
    ASSERT_NE(nullptr, PlayClick(send(-3000, 0)));
    const std::vector<float> behindWall = Render(1.0);
    ASSERT_NE(nullptr, PlayClick(send(0, -3000)));
    const std::vector<float> behindPillar = Render(1.0);
    ASSERT_NE(nullptr, PlayClick([](SoundChannelOpenAL* voice) { ASSERT_EQ(SOUND_OK, voice->Set3dOcclusion(0.9f, 0.9f)); }));
    const std::vector<float> occluded = Render(1.0);
    struct Row {
        const char* name;
        const std::vector<float>& heard;
        bool directLower, reverbLower;
    } rows[] = {{"wall", behindWall, true, true}, {"pillar", behindPillar, true, false}, {"occluded", occluded, true, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.directLower, Peak(row.heard) < Peak(open) * 0.8f);
        EXPECT_EQ(row.reverbLower, TailEnergy(row.heard) < TailEnergy(open) * 0.8);
    }
    // More than two instances are more than a voice's sends can feed.
    SoundChannelOpenAL& voice = m_out->m_channels[0];
    SoundReverbChannelProperties three = {};
    three.flags = 0x8 | 0x10 | 0x20;
    EXPECT_EQ(SOUND_ERR_UNSUPPORTED, voice.SetReverbProperties(&three));
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, voice.SetReverbProperties(nullptr));
}

}  // namespace

}  // namespace SoundOutputOpenALEfxTest_cpp

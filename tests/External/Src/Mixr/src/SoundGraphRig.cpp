/*
 * Drives a DSP graph without a real output device and supplies known signals and reference values
 * to compare with. SetUp creates the system with a no-sound output, Build sets the block size and
 * format and starts the mixer, and the block methods then pull the sound card unit by hand.
 * Generators number their frames across blocks, so a signal continues from one pull to the next.
 * Units made through the rig belong to it and are released before the system.
 */
#include "SoundGraphRig.h"

#include "External/Src/Mixr/src/SoundPlugin.h"

#include <algorithm>
#include <cmath>

namespace {

SoundResult GeneratorRead(SoundDspState* state, float*, float* out, uint32_t length, int32_t, int32_t channels) {
    auto* signal = static_cast<SoundTestSignal*>(state->instance->m_userData);
    ++signal->reads;
    for (uint32_t f = 0; f < length; ++f) {
        int64_t frame = signal->frame + f;
        // With impulseAt at 0 or above, a single 1 sits at that frame and the rest is 0. Otherwise
        // the signal is a ramp: start 0.5 and step 0.25 give 1.0 at frame 2.
        float value = signal->impulseAt >= 0 ? (frame == signal->impulseAt ? 1.0f : 0.0f)
                                             : signal->start + signal->step * static_cast<float>(frame);
        for (int32_t c = 0; c < channels; ++c)
            out[f * channels + c] = value;
    }
    signal->frame += length;
    return SOUND_OK;
}

template <class T>
std::vector<T> Pull(SoundSystem* s, uint32_t length, int32_t format) {
    std::vector<T> block(static_cast<size_t>(length) * s->m_outputChannels);
    // Pending commands are flushed before the locks are taken. The DSP lock comes before the graph
    // lock, and they are released in reverse order.
    SoundDspFlushCommands(s, true);
    SoundSystemLockDsp(s);
    SoundCritEnter(s->m_dspGraphCrit);
    s->m_scratchIndex = 0;
    float* out = reinterpret_cast<float*>(block.data());
    uint32_t done = length;
    int32_t channels = 0;
    SoundResult result =
        s->m_soundCard->Execute(out, &out, &done, s->m_outputChannels, &channels, s->m_speakerMode);
    EXPECT_EQ(SOUND_OK, result);
    EXPECT_EQ(length, done);
    // Execute may point out at another buffer instead of filling the one it was given, so float
    // results are copied back in that case.
    if (format == SOUND_FORMAT_PCMFLOAT && out != reinterpret_cast<float*>(block.data()))
        memcpy(block.data(), out, sizeof(float) * done * channels);
    SoundDspClearProcessed(s->m_soundCard);
    SoundCritLeave(s->m_dspGraphCrit);
    SoundSystemUnlockDsp(s);
    return block;
}

}  // namespace

// Takes x in turns, cut to 32768 steps, and reads a quarter-wave table: the top two bits of the
// step pick the quadrant, which sets sign and direction. x = 0.5 is step 16384 and gives -table[0]
// = -1. Negative x is mirrored, as cosine is even.
double SoundTestRefCos(double x) {
    constexpr double kPi = 3.14159265358979323846;
    static std::vector<double> table = [] {
        std::vector<double> t(8192);
        for (int k = 0; k < 8192; ++k)
            t[k] = static_cast<float>(cos(k * 2 * kPi / 32768));
        return t;
    }();
    int64_t t = static_cast<int64_t>(x * 32768);
    int64_t b = (t < 0 ? -t : t) & 0x7FFF;
    switch (b >> 13) {
        case 0: return table[b];
        case 1: return -table[16383 - b];
        case 2: return -table[b - 16384];
        default: return table[32767 - b];
    }
}

std::vector<float> SoundTestNoise(size_t count) {
    std::vector<float> v(count);
    uint32_t seed = 12345;
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly and map to -1 up to just below 1. The fixed seed
        // gives the same noise on each call.
        x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    return v;
}

std::vector<float> SoundTestRun(SoundDspUnit* unit, const std::vector<float>& in, int32_t channels,
                                uint32_t block) {
    std::vector<float> out(in.size());
    uint32_t frames = static_cast<uint32_t>(in.size()) / static_cast<uint32_t>(channels);
    for (uint32_t f = 0; f < frames; f += block) {
        // The last block may be shorter: 1000 frames in blocks of 512 run as 512 and 488.
        uint32_t n = std::min(block, frames - f);
        unit->m_state.instance = unit;
        EXPECT_EQ(SOUND_OK, unit->m_description.read(&unit->m_state, const_cast<float*>(&in[f * channels]),
                                                     &out[f * channels], n, channels, channels));
    }
    return out;
}

void SoundGraphRig::SetUp() {
    ASSERT_EQ(SOUND_OK, SoundSystemCreate(&m_system));
    SoundOutputDescription output = {};
    output.name = "rig output";
    output.type = SOUND_OUTPUT_NOSOUND;
    ASSERT_EQ(SOUND_OK, SoundPluginRegisterBuiltins(m_system));
    ASSERT_EQ(SOUND_OK, SoundPluginRegisterOutput(m_system->m_plugins, &output, nullptr, nullptr));
    ASSERT_EQ(SOUND_OK, SoundSystemSetOutput(m_system, SOUND_OUTPUT_NOSOUND));
}

void SoundGraphRig::Build(uint32_t blockLength, int32_t format) {
    // Buffer size and format have to be in place before the mixer is initialised.
    ASSERT_EQ(SOUND_OK, SoundSystemSetDspBufferSize(m_system, blockLength, 4));
    m_system->m_outputFormat = format;
    ASSERT_EQ(SOUND_OK, SoundSystemInitMixer(m_system));
}

void SoundGraphRig::TearDown() {
    for (SoundDspUnit* unit : m_units)
        unit->Release(true);
    SoundSystemRelease(m_system);
    // Reset so that a test that forced scalar code does not affect the next one.
    SoundCpuForceScalar(false);
}

SoundDspUnit* SoundGraphRig::Generator(SoundTestSignal* signal, int32_t channels) {
    SoundDspDescription d = {};
    strcpy(d.name, "generator");
    d.channels = channels;
    d.read = GeneratorRead;
    SoundDspUnit* unit = nullptr;
    EXPECT_EQ(SOUND_OK, SoundSystemCreateDspShort(m_system, &d, &unit));
    // Only the pointer is kept, so the signal must outlive the unit's last read.
    unit->SetUserData(signal);
    unit->m_flags |= SOUND_DSP_FLAG_ACTIVE;
    m_units.push_back(unit);
    return unit;
}

SoundDspUnit* SoundGraphRig::Mixer() {
    SoundDspUnit* unit = nullptr;
    EXPECT_EQ(SOUND_OK, SoundSystemCreateDspByType(m_system, 1, &unit));
    unit->m_flags |= SOUND_DSP_FLAG_ACTIVE;
    m_units.push_back(unit);
    return unit;
}

std::vector<int16_t> SoundGraphRig::Block16(uint32_t length) {
    return Pull<int16_t>(m_system, length, SOUND_FORMAT_PCM16);
}

std::vector<float> SoundGraphRig::BlockFloat(uint32_t length) {
    return Pull<float>(m_system, length, SOUND_FORMAT_PCMFLOAT);
}

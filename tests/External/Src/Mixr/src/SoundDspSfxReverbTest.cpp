#include "SoundGraphRig.h"

#include "External/Src/Mixr/src/SoundDspEffect.h"

#include <cmath>

namespace {

class SoundDspSfxReverbTest : public SoundGraphRig {
protected:
    SoundDspUnit* Create() {
        SoundDspUnit* unit = nullptr;
        EXPECT_EQ(SOUND_OK, SoundSystemCreateDspByType(m_system, SOUND_DSP_ID_SFXREVERB, &unit));
        if (unit)
            m_units.push_back(unit);
        return unit;
    }
    static std::vector<float> Run(SoundDspUnit* unit, const std::vector<float>& in, int32_t channels) {
        std::vector<float> out(in.size());
        EXPECT_EQ(SOUND_OK, unit->m_description.read(&unit->m_state, const_cast<float*>(in.data()), out.data(),
                                                     static_cast<uint32_t>(in.size() / channels), channels,
                                                     channels));
        return out;
    }
    static float Get(SoundDspUnit* unit, int32_t index) {
        float v = 0;
        unit->GetParameter(index, &v, nullptr, 0);
        return v;
    }
};

TEST_F(SoundDspSfxReverbTest, MillibelsRoundHalfAwayAndShowAfterABlock) {
    SoundDspUnit* unit = Create();
    ASSERT_NE(nullptr, unit);
    std::vector<float> block(256 * 2, 0.0f);
    struct {
        int32_t index;
        float set;
        float stored;
    } rows[] = {{1, -1000.4f, -1000}, {1, -1000.5f, -1001}, {4, 20.0f, 20.0f}, {13, -0.5f, -1}};
    for (const auto& row : rows) {
        float before = Get(unit, row.index);
        ASSERT_EQ(SOUND_OK, unit->SetParameter(row.index, row.set));
        EXPECT_EQ(before, Get(unit, row.index));
        Run(unit, block, 2);
        EXPECT_EQ(row.stored, Get(unit, row.index));
    }
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, unit->m_description.setParameter(&unit->m_state, 15, 0.0f));
}

TEST_F(SoundDspSfxReverbTest, MaskOffAndOnClearsTheTail) {
    SoundDspUnit* unit = Create();
    ASSERT_NE(nullptr, unit);
    unit->SetParameter(0, -10000.0f);
    unit->SetParameter(1, 0.0f);
    unit->SetParameter(4, 5.0f);
    std::vector<float> impulse(512 * 2, 0.0f), zeros(512 * 2, 0.0f);
    impulse[0] = impulse[1] = 1.0f;
    Run(unit, impulse, 2);
    auto peak = [](const std::vector<float>& v) {
        float p = 0;
        for (float x : v)
            p = std::max(p, std::fabs(x));
        return p;
    };
    float tail = 0;
    for (int block = 0; block < 8; ++block)
        tail = std::max(tail, peak(Run(unit, zeros, 2)));
    EXPECT_GT(tail, 1e-3f);
    unit->m_state.channelMask = 0;
    EXPECT_EQ(zeros, Run(unit, zeros, 2));
    unit->m_state.channelMask = 0xFFFF;
    EXPECT_LT(peak(Run(unit, zeros, 2)), 1e-9f);
}

TEST_F(SoundDspSfxReverbTest, FreshUnitPassesTheDrySignal) {
    SoundDspUnit* unit = Create();
    ASSERT_NE(nullptr, unit);
    std::vector<float> in(512 * 2);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = std::sin(static_cast<float>(i) * 0.01f);
    std::vector<float> out = Run(unit, in, 2);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(in[i], out[i], 1e-4f);
}

TEST_F(SoundDspSfxReverbTest, ResetKeepsTheScratchAtLeastOneBlock) {
    uint32_t length = 0;
    int32_t count = 0;
    SoundSystemSetDspBufferSize(m_system, 2048, 4);
    SoundSystemGetDspBufferSize(m_system, &length, &count);
    SoundDspUnit* unit = Create();
    ASSERT_NE(nullptr, unit);
    EXPECT_EQ(SOUND_OK, unit->Reset());
    std::vector<float> in(length * 2, 0.5f);
    std::vector<float> out = Run(unit, in, 2);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(in[i], out[i], 1e-4f);
}

}  // namespace

/*
 * Checks the sound system's filter units against the same filters worked out in double precision.
 * A table of cases gives type, cutoff, resonance, gain and rate; each row both sets up a unit and
 * yields a chain of second-order sections, and the same input goes through both to be compared
 * sample by sample and, for a sine, by level. Further tests cover the ends of the cutoff range,
 * settings that leave the signal alone, and when a unit's memory is cleared. The output rate is
 * set on the shared system before a unit is made.
 */
#include "SoundGraphRig.h"

#include "External/Src/Mixr/src/SoundDspEffect.h"

#include <cmath>
#include <complex>

namespace SoundDspFilterUnitsTest_cpp {

namespace {

constexpr double kSoundDspFilterUnitsPi = 3.14159265358979323846;

// One second-order section in double: y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
struct Section {
    // The leading denominator coefficient is already divided out, so it counts as 1 here and in
    // Response.
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    // The old values move down before the new ones are stored; in the other order x2 would equal
    // x1 and the second delay would be lost.
    double Run(double x) {
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
    // Evaluates the transfer function on the unit circle, with w in radians per sample. It uses
    // only the coefficients, so the memory left by Run has no effect.
    std::complex<double> Response(double w) const {
        std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
        return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
    }
};

// The units' coefficient formulas, in double.
std::vector<Section> Reference(int32_t type, double f, double q, double gain, double r) {
    // The sections run in series, each feeding the next; both lowpass kinds but the IT one need
    // two.
    std::vector<Section> s;
    switch (type) {
        case SOUND_DSP_ID_HIGHPASS: {
            double w = f * 2 * kSoundDspFilterUnitsPi / r, sn = sin(w), co = cos(w);
            double a0 = 1 + sn / (2 * q);
            s.push_back({(co + 1) * 0.5 / a0, -(co + 1) / a0, (co + 1) * 0.5 / a0, -2 * co / a0,
                         (1 - sn / (2 * q)) / a0});
            break;
        }
        case SOUND_DSP_ID_PARAMEQ: {
            // Here q widens the band instead of sharpening it, as alpha grows with it. A gain of 1
            // makes numerator and denominator equal, so the section passes its input unchanged.
            double w = f * 2 * kSoundDspFilterUnitsPi / r, alpha = sin(w) / ((1 / q) * 2);
            double a0 = 1 + alpha / gain;
            s.push_back({(1 + alpha * gain) / a0, -2 * cos(w) / a0, (1 - alpha * gain) / a0, -2 * cos(w) / a0,
                         (1 - alpha / gain) / a0});
            break;
        }
        case SOUND_DSP_ID_ITLOWPASS: {
            double w = 2 * kSoundDspFilterUnitsPi / r * f;
            double d = static_cast<float>(2 * pow(10.0, q * 0.1875 * -0.05));
            // The cap bites only when (1 - d) * w passes 2. With q = 1, d is about 1.957 and e is
            // negative. At DC the section's gain is 1 / (m - h - e2), which is exactly 1.
            double e = std::min((1 - d) * w, 2.0), e2 = (d - e) / w, h = 1 / (w * w), m = h + e2 + 1;
            s.push_back({1 / m, 0, 0, -(2 * h + e2) / m, h / m});
            break;
        }
        case SOUND_DSP_ID_LOWPASS_SIMPLE: {
            double dt = 1 / r, m = r * 0.31830987;
            // The two branches meet at f = r / pi, where the lower one gives 1 / (1 + 0.5) = 2/3.
            // Above it k climbs in a straight line and reaches 1 at 22000 Hz; 18000 Hz at 44100
            // gives about 0.83.
            double k = f > m ? (f - m) / ((22000 - m) * 3) + 0.6666667 : dt / (dt + 1 / (f * 2 * kSoundDspFilterUnitsPi));
            s.push_back({k, 0, 0, -(1 - k), 0});
            s.push_back({k, 0, 0, -(1 - k), 0});
            break;
        }
        case SOUND_DSP_ID_LOWPASS: {
            const double b1s[2] = {0.7653670, 1.8477590};
            // The tangent makes up for the frequency warping of the bilinear transform. It runs to
            // infinity at half the rate, so the cutoff stops 10 Hz short of it.
            double wp = 2 * r * tan(kSoundDspFilterUnitsPi * std::min(f, r * 0.5 - 10) / r);
            for (double proto : b1s) {
                double b1 = proto / q / wp, b2 = 1 / (wp * wp);
                double bd = 4 * b2 * r * r + 2 * b1 * r + 1;
                double g = 1 / bd;
                // Direct form II section with its gain folded into the numerator.
                s.push_back({g * 1, g * 2, g * 1, (2 - 8 * b2 * r * r) / bd, (4 * b2 * r * r - 2 * b1 * r + 1) / bd});
            }
            break;
        }
    }
    return s;
}

// One row feeds both Set and Reference, so the unit and the reference get the same numbers.
struct FilterCase {
    int32_t type;
    float cutoff;  // or the EQ centre
    float q;       // resonance or octaves
    float gain;    // the EQ gain
    int32_t rate;
};

// The simple lowpass at 18000 Hz is the row that reaches the straight-line branch of its formula;
// its other two rows stay below rate / pi.
const FilterCase kCases[] = {
    {SOUND_DSP_ID_HIGHPASS, 200, 1, 0, 48000},        {SOUND_DSP_ID_HIGHPASS, 1000, 4, 0, 48000},
    {SOUND_DSP_ID_HIGHPASS, 12000, 1, 0, 44100},      {SOUND_DSP_ID_LOWPASS, 300, 1, 0, 48000},
    {SOUND_DSP_ID_LOWPASS, 2000, 3, 0, 48000},        {SOUND_DSP_ID_LOWPASS, 15000, 1, 0, 44100},
    {SOUND_DSP_ID_ITLOWPASS, 500, 1, 0, 48000},       {SOUND_DSP_ID_ITLOWPASS, 4000, 40, 0, 48000},
    {SOUND_DSP_ID_ITLOWPASS, 15000, 1, 0, 44100},     {SOUND_DSP_ID_LOWPASS_SIMPLE, 150, 0, 0, 48000},
    {SOUND_DSP_ID_LOWPASS_SIMPLE, 5000, 0, 0, 48000}, {SOUND_DSP_ID_LOWPASS_SIMPLE, 18000, 0, 0, 44100},
    {SOUND_DSP_ID_PARAMEQ, 400, 1, 2.5f, 48000},      {SOUND_DSP_ID_PARAMEQ, 3000, 0.5f, 0.2f, 48000},
    {SOUND_DSP_ID_PARAMEQ, 10000, 2, 1.5f, 44100},
};

class SoundDspFilterUnitsTest : public SoundGraphRig {
protected:
    SoundDspUnit* Create(int32_t type, int32_t rate) {
        m_system->m_outputRate = rate;
        SoundDspUnit* unit = nullptr;
        // An EXPECT rather than an ASSERT, because a function that returns a value cannot use
        // ASSERT.
        EXPECT_EQ(SOUND_OK, SoundSystemCreateDspByType(m_system, type, &unit));
        if (unit)
            m_units.push_back(unit);
        return unit;
    }
    void Set(SoundDspUnit* unit, const FilterCase& c) {
        ASSERT_EQ(SOUND_OK, unit->SetParameter(0, c.cutoff));
        // The simple lowpass gets its cutoff alone; the reference ignores q for it as well.
        if (c.type != SOUND_DSP_ID_LOWPASS_SIMPLE) {
            ASSERT_EQ(SOUND_OK, unit->SetParameter(1, c.q));
        }
        if (c.type == SOUND_DSP_ID_PARAMEQ) {
            ASSERT_EQ(SOUND_OK, unit->SetParameter(2, c.gain));
        }
    }
    static std::vector<float> Run(SoundDspUnit* unit, const std::vector<float>& in, int32_t channels) {
        return SoundTestRun(unit, in, channels);
    }
};

std::vector<float> Noise(size_t n) {
    return SoundTestNoise(n);
}

TEST_F(SoundDspFilterUnitsTest, MatchesTheDoubleReferenceOnNoiseAndSines) {
    const int32_t channels = 2;
    const uint32_t frames = 24000;
    for (const FilterCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " f " << c.cutoff << " rate " << c.rate);
        double sineHz = c.cutoff * 0.7;
        std::vector<float> noise = Noise(frames * channels), sine(frames * channels);
        for (uint32_t i = 0; i < frames; ++i)
            sine[i * 2] = sine[i * 2 + 1] = static_cast<float>(0.5 * sin(2 * kSoundDspFilterUnitsPi * sineHz * i / c.rate));
        for (const std::vector<float>* input : {&noise, &sine}) {
            // A new unit for each input, so the noise leaves no memory behind for the sine.
            SoundDspUnit* unit = Create(c.type, c.rate);
            Set(unit, c);
            std::vector<float> out = Run(unit, *input, channels);
            std::vector<Section> ref = Reference(c.type, c.cutoff, c.q, c.gain, c.rate);
            // Each channel needs its own copy, because Run changes a section's memory; ref itself
            // is never run.
            std::vector<std::vector<Section>> perChannel(channels, ref);
            double peak = 0, worst = 0;
            for (uint32_t i = 0; i < frames * channels; ++i) {
                double y = (*input)[i];
                for (Section& s : perChannel[i % channels])
                    y = s.Run(y);
                peak = std::max(peak, std::fabs(y));
                worst = std::max(worst, std::fabs(y - out[i]));
            }
            // The bound scales with the reference's own peak. It is wider for low cutoffs, where
            // the poles lie close to z = 1 and float rounding weighs more.
            EXPECT_LE(worst, (c.cutoff >= 1000 ? 1e-5 : 2e-2) * peak);
            if (input == &sine) {
                // Steady-state amplitude over the second half against |H| in double.
                double w = 2 * kSoundDspFilterUnitsPi * sineHz / c.rate, sc = 0, cc = 0;
                uint32_t from = frames / 2;
                for (uint32_t i = from; i < frames; ++i) {
                    // Correlating with sine and cosine and taking the hypotenuse gives the
                    // amplitude whatever phase shift the filter adds. For the 200 Hz highpass this
                    // covers 35 whole cycles of 140 Hz.
                    sc += out[i * 2] * sin(w * i);
                    cc += out[i * 2] * cos(w * i);
                }
                double amp = 2 * std::hypot(sc, cc) / (frames - from);
                std::complex<double> h = 1;
                for (const Section& s : ref)
                    h *= s.Response(w);
                EXPECT_NEAR(20 * log10(std::abs(h) * 0.5), 20 * log10(amp), 0.05);
            }
        }
    }
}

TEST_F(SoundDspFilterUnitsTest, HighpassAtTheTopIsSilentOrClampedBelowHalfTheRate) {
    struct {
        int32_t rate;
        float target;
        bool silent;
    } rows[] = {{44100, 22000, true}, {48000, 22000, true}, {32000, 15990, false}};
    std::vector<float> in = Noise(512 * 2), out;
    for (const auto& row : rows) {
        SoundDspUnit* unit = Create(SOUND_DSP_ID_HIGHPASS, row.rate);
        ASSERT_EQ(SOUND_OK, unit->SetParameter(0, 22000.0f));
        float value = 0;
        unit->GetParameter(0, &value, nullptr, 0);
        EXPECT_EQ(row.target, value);
        out = Run(unit, in, 2);
        double energy = 0;
        for (float v : out)
            energy += v * v;
        EXPECT_EQ(row.silent, energy == 0.0) << row.rate;
    }
}

TEST_F(SoundDspFilterUnitsTest, PassThroughCases) {
    std::vector<float> in = Noise(512 * 2);
    SoundDspUnit* high = Create(SOUND_DSP_ID_HIGHPASS, 48000);
    high->SetParameter(0, 1.5f);
    // Exact equality: at these two settings the samples must come back bit for bit, while the
    // equaliser below, left at its defaults, is allowed rounding.
    EXPECT_EQ(in, Run(high, in, 2));
    SoundDspUnit* simple = Create(SOUND_DSP_ID_LOWPASS_SIMPLE, 48000);
    simple->SetParameter(0, 22000.0f);
    EXPECT_EQ(in, Run(simple, in, 2));
    SoundDspUnit* eq = Create(SOUND_DSP_ID_PARAMEQ, 48000);
    std::vector<float> out = Run(eq, in, 2);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(in[i], out[i], 1e-5);
}

TEST_F(SoundDspFilterUnitsTest, HighpassClearsItsMemoryOnlyOnALargeJump) {
    struct {
        float to;
        bool cleared;
    } rows[] = {{6500, true}, {5900, false}, {4000, true}};
    std::vector<float> noise = Noise(256 * 2), zeros(256 * 2, 0.0f);
    for (const auto& row : rows) {
        SoundDspUnit* unit = Create(SOUND_DSP_ID_HIGHPASS, 48000);
        // No cutoff is set first, so the jump is measured from the unit's default.
        Run(unit, noise, 2);
        unit->SetParameter(0, row.to);
        // With zeros going in, whatever comes out is memory from the noise.
        std::vector<float> out = Run(unit, zeros, 2);
        double peak = 0;
        for (float v : out)
            peak = std::max(peak, static_cast<double>(std::fabs(v)));
        EXPECT_EQ(row.cleared, peak < 1e-15) << row.to << " peak " << peak;
    }
}

TEST_F(SoundDspFilterUnitsTest, LowpassAtOrAboveHalfTheRateStaysFinite) {
    // 22000 Hz lies above half of 32000, where the tangent of an uncapped cutoff would turn
    // negative.
    SoundDspUnit* unit = Create(SOUND_DSP_ID_LOWPASS, 32000);
    unit->SetParameter(0, 22000.0f);
    std::vector<float> out = Run(unit, Noise(1024 * 2), 2);
    for (float v : out)
        ASSERT_TRUE(std::isfinite(v));
}

TEST_F(SoundDspFilterUnitsTest, ResetClearsTheMemory) {
    std::vector<float> noise = Noise(256), zeros(256, 0.0f);
    for (int32_t type : {SOUND_DSP_ID_HIGHPASS, SOUND_DSP_ID_ITLOWPASS, SOUND_DSP_ID_LOWPASS_SIMPLE,
                         SOUND_DSP_ID_PARAMEQ}) {
        SoundDspUnit* unit = Create(type, 48000);
        Run(unit, noise, 1);
        EXPECT_EQ(SOUND_OK, unit->Reset());
        for (float v : Run(unit, zeros, 1))
            ASSERT_LT(std::fabs(v), 1e-15f) << type;
    }
    // The two-section lowpass is left out of the loop because it answers Reset with an error.
    EXPECT_EQ(SOUND_ERR_UNSUPPORTED, Create(SOUND_DSP_ID_LOWPASS, 48000)->Reset());
}

}  // namespace

}  // namespace SoundDspFilterUnitsTest_cpp

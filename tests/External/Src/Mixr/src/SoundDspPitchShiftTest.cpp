// The pitch shifter against a phase vocoder in double that takes the same steps (its
// transform and resynthesis through the quarter-wave table), and the spectrum
// analysis against direct sums.
#include "SoundGraphRig.h"

#include "Base/Rtl/Cpu.h"
#include "External/Src/Mixr/src/SoundDspEffect.h"
#include "External/Src/Mixr/src/SoundDspPitchShift.h"
#include "External/Src/Mixr/src/SoundDspAnalysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

namespace SoundDspPitchShiftTest_cpp {

namespace {

constexpr double kSoundDspPitchShiftPi = 3.14159265358979323846;


// In-place radix-2 transform over interleaved real and imaginary parts, so x holds 2n doubles. A
// sign of -1 goes forward and 1 goes back. Nothing is scaled: a round trip multiplies the data by
// n.
void RefFft(std::vector<double>& x, int log2n, double sign) {
    const int n = 1 << log2n;
    // Puts the input in bit-reversed order. The first and last index are their own reversal and
    // are skipped; for n = 8, index 1 (001) trades with 4 (100).
    for (int i = 1; i < n - 1; ++i) {
        int r = 0;
        for (int b = 0, v = i; b < log2n; ++b, v >>= 1)
            r = (r << 1) | (v & 1);
        // Swapping only when i is the smaller index does each pair once; without the test the
        // second visit would undo the first.
        if (i < r) {
            std::swap(x[2 * i], x[2 * r]);
            std::swap(x[2 * i + 1], x[2 * r + 1]);
        }
    }
    // le counts doubles, not complex values, so the first pass with le = 4 joins single neighbours
    // and the last one spans the whole array.
    for (int le = 4; le <= 2 * n; le *= 2) {
        int le2 = le / 2;
        double d = 1.0 / le2, wr = SoundTestRefCos(d), wi = sign * SoundTestRefCos(d - 0.25), ur = 1, ui = 0;
        for (int j = 0; j < le2; j += 2) {
            for (int i = j; i < 2 * n; i += le) {
                double tr = x[i + le2] * ur - x[i + le2 + 1] * ui, ti = x[i + le2] * ui + x[i + le2 + 1] * ur;
                x[i + le2] = x[i] - tr;
                x[i + le2 + 1] = x[i + 1] - ti;
                x[i] += tr;
                x[i + 1] += ti;
            }
            // The new real part waits in nr because the line for ui still needs the old ur.
            double nr = ur * wr - ui * wi;
            ui = ur * wi + ui * wr;
            ur = nr;
        }
    }
}

// One channel through the vocoder, silent blocks of block samples skipped.
std::vector<double> RefPitchShift(const std::vector<float>& in, int n, double pitch, double rate, uint32_t block) {
    // Four frames overlap at every point. For n = 1024 a frame starts every 256 samples and the
    // output runs 768 samples late.
    const int log2n = static_cast<int>(std::log2(n)), half = n / 2, v = 4, step = n / v, latency = n - step;
    const float* T = SoundDspPitchShiftHalfHann();
    std::vector<double> window(n);
    // The window is applied on the way in and again on the way out, so the division counts twice.
    // With v = 4, e is sqrt(n), and the two together cancel the factor n of the unscaled round
    // trip.
    double e = std::sqrt(n * v * 0.25);
    for (int i = 0; i < n; ++i) {
        // Places sample i on a window of 1024 points of which the table holds the rising half;
        // positions past 512 fold back. Of the sizes tested only 2048 falls between entries: i = 1
        // gives t = 0.5, halfway from T[0] to T[1].
        double t = i * (1024.0 / n), w;
        int dir = 1;
        if (t > 512) {
            t = 1024 - t;
            dir = -1;
        }
        int k = static_cast<int>(t);
        int next = k + dir < 0 ? 1 : k + dir;
        w = t == k ? T[k] : T[k] + (static_cast<double>(T[next]) - T[k]) * (t - k);
        window[i] = w / e;
    }
    // These carry over from frame to frame: the queues, each bin's last input phase, its running
    // output phase, and the overlap-add sum. The four spare entries past half are there because
    // the bin loops run to half + 3.
    std::vector<double> inFifo(n), outFifo(n), last(half + 4), sum(half + 4), acc(2 * n), ws(2 * n),
        anaF(n), anaM(n), synF(n), synM(n), out(in.size());
    // expct is the phase a tone at the centre of bin 1 gains in one step, a quarter turn with four
    // frames; bin k gains k times that.
    double bin = rate / n, expct = 2 * kSoundDspPitchShiftPi * step / n;
    int rover = 0;
    for (size_t from = 0; from < in.size(); from += block) {
        size_t to = std::min(in.size(), from + block);
        double level = 0;
        for (size_t i = from; i < to; ++i)
            level += std::fabs(in[i]);
        // The sum, not the mean, is compared, so the limit depends on block length. Skipping
        // leaves out at zero and does not move the queues or phases.
        if (level < 0.001)
            continue;
        // Zero means that no audible block has come yet. Starting at latency treats the samples
        // before the first one as zeros, so the first frame is ready after one step.
        if (rover == 0)
            rover = latency;
        for (size_t s = from; s < to; ++s) {
            inFifo[rover] = in[s];
            // The out queue holds the step produced by the previous frame, so the first n / 4
            // samples are zero.
            out[s] = outFifo[rover - latency];
            if (++rover < n)
                continue;
            rover = latency;
            for (int k = 0; k < n; ++k) {
                ws[2 * k] = inFifo[k] * window[k];
                ws[2 * k + 1] = 0;
            }
            RefFft(ws, log2n, -1);
            for (int k = 0; k <= half + 3; ++k) {
                double re = ws[2 * k], im = ws[2 * k + 1];
                // A zero imaginary part counts as phase 0 even when the real part is negative,
                // where atan2 would give pi.
                double phase = im == 0 ? 0 : re == 0 ? (im <= 0 ? -kSoundDspPitchShiftPi / 2 : kSoundDspPitchShiftPi / 2) : atan2(im, re);
                double d = phase - last[k];
                last[k] = phase;
                d -= k * expct;
                // Brings the difference into the range of plus or minus pi by taking off an even
                // number of half turns. For d = 4, q is 1, goes up to 2, and d becomes 4 - 6.283 =
                // -2.283.
                int64_t q = static_cast<int64_t>(d / kSoundDspPitchShiftPi);
                q = q >= 0 ? q + (q & 1) : q - (q & 1);
                d -= kSoundDspPitchShiftPi * q;
                // The leftover phase says how far the tone lies from the bin's centre: a quarter
                // turn per step is one whole bin.
                anaF[k] = k * bin + d * v * bin / (2 * kSoundDspPitchShiftPi);
                // Doubled because the upper half of the spectrum is zeroed before the way back.
                anaM[k] = 2 * std::sqrt(re * re + im * im);
            }
            std::fill(synF.begin(), synF.end(), 0.0);
            std::fill(synM.begin(), synM.end(), 0.0);
            for (int k = 0; k <= half; ++k) {
                // Rounds to the nearest target bin. At pitch 0.75 bins 2 and 3 both land on 2:
                // their magnitudes add up and the frequency of the later one stands. At 1.5
                // nothing lands on bin 4, which stays silent for that frame. Targets past half are
                // dropped.
                int j = static_cast<int>(k * pitch + 0.5);
                if (j <= half) {
                    synF[j] = pitch * anaF[k];
                    synM[j] += anaM[k];
                }
            }
            for (int k = 0; k <= half + 3; ++k) {
                sum[k] += k * expct + (synF[k] / bin - k) * 2 * kSoundDspPitchShiftPi / v;
                // Whole turns are removed so that the running phase does not grow and lose
                // precision. A sum of 7 becomes 0.717, but 4 stays as it is, so values can lie up
                // to a full turn from zero.
                if (sum[k] > kSoundDspPitchShiftPi || sum[k] < -kSoundDspPitchShiftPi)
                    sum[k] -= 2 * kSoundDspPitchShiftPi * std::trunc(sum[k] / (2 * kSoundDspPitchShiftPi));
                // The cosine reference takes its angle in turns, and a quarter turn less gives the
                // sine.
                double x = sum[k] / (2 * kSoundDspPitchShiftPi);
                ws[2 * k] = synM[k] * SoundTestRefCos(x);
                ws[2 * k + 1] = synM[k] * SoundTestRefCos(x - 0.25);
            }
            // Clears everything above bin half, including the three extra bins just written. The
            // real part of the result is then the signal, with the doubled magnitudes making up
            // for the missing half.
            std::fill(ws.begin() + n + 2, ws.end(), 0.0);
            RefFft(ws, log2n, 1);
            for (int k = 0; k < n; ++k)
                acc[k] += window[k] * ws[2 * k];
            // The first step samples have now received all their overlapping frames and can leave.
            // They must be copied out before the sum slides down over them; the freed tail is
            // zeroed for the next frame to add to.
            std::copy(acc.begin(), acc.begin() + step, outFifo.begin());
            std::copy(acc.begin() + step, acc.begin() + n, acc.begin());
            std::fill(acc.begin() + latency, acc.begin() + n, 0.0);
            std::copy(inFifo.begin() + step, inFifo.begin() + n, inFifo.begin());
        }
    }
    return out;
}

// The weights 0.7 and 0.3 add up to 1, so the signal stays within the given amplitude.
std::vector<float> Tones(size_t count, double rate, double amplitude = 0.5) {
    std::vector<float> s(count);
    for (size_t i = 0; i < count; ++i)
        s[i] = static_cast<float>(amplitude * (0.7 * sin(2 * kSoundDspPitchShiftPi * 523.25 * i / rate) +
                                               0.3 * sin(2 * kSoundDspPitchShiftPi * 1800 * i / rate + 0.3)));
    return s;
}

class SoundDspPitchShiftTest : public SoundGraphRig {
protected:
    SoundDspUnit* Create(int32_t rate = 48000, int32_t outputChannels = 1) {
        m_system->m_outputRate = rate;
        m_system->m_outputChannels = outputChannels;
        SoundDspUnit* unit = nullptr;
        EXPECT_EQ(SOUND_OK, SoundSystemCreateDspByType(m_system, SOUND_DSP_ID_PITCHSHIFT, &unit));
        if (unit)
            m_units.push_back(unit);
        return unit;
    }
};

TEST_F(SoundDspPitchShiftTest, MatchesTheDoubleVocoder) {
    struct {
        // The rows cover shifts up, down and none, and the 2048 row also exercises interpolation
        // between window entries.
        float pitch;
        int32_t size;
    } rows[] = {{1.5f, 1024}, {0.75f, 512}, {2.0f, 2048}, {1.0f, 256}};
    for (const auto& row : rows) {
        SoundDspUnit* unit = Create();
        unit->SetParameter(0, row.pitch);
        unit->SetParameter(1, static_cast<float>(row.size));
        // Continuous tones: after a silence the bins that held only rounding noise carry
        // their arbitrary running phases into the onset, so there float and double part.
        std::vector<float> in = Tones(48000, 48000);
        std::vector<float> out = SoundTestRun(unit, in, 1, 512);
        // The block length must equal the one given to the unit, since silence is judged block by
        // block.
        std::vector<double> ref = RefPitchShift(in, row.size, row.pitch, 48000, 512);
        double e = 0, r = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            e += (out[i] - ref[i]) * (out[i] - ref[i]);
            r += ref[i] * ref[i];
        }
        // Shows that the reference carries real signal; the ratio below would mean little over
        // near silence.
        EXPECT_GT(r, 100.0) << row.pitch;
        EXPECT_LE(std::sqrt(e / r), 1e-3) << row.pitch << " size " << row.size;
    }
}

TEST(SoundDspPitchShift, TransformMatchesTheDoubleOne) {
    float table[8192];
    SoundDspCosFill(table);
    for (int log2n : {8, 10, 12}) {
        int n = 1 << log2n;
        std::vector<float> x = SoundTestNoise(2 * n);
        std::vector<double> ref(x.begin(), x.end());
        // The data is not renewed between the signs, so the second pass takes the first one's
        // output back and its error includes both directions.
        for (float sign : {-1.0f, 1.0f}) {
            SoundDspPitchShiftFft(x.data(), log2n, sign, table);
            RefFft(ref, log2n, sign);
            double worst = 0;
            for (int i = 0; i < 2 * n; ++i)
                worst = std::max(worst, std::fabs(x[i] - ref[i]));
            EXPECT_LE(worst, 1e-4 * std::sqrt(n)) << n;
        }
    }
}

TEST_F(SoundDspPitchShiftTest, SizesOverlapLatencySilenceAndChannels) {
    SoundDspUnit* unit = Create();
    struct {
        float asked, size;
    } sizes[] = {{300, 512}, {1024, 1024}, {1025, 2048}, {5000, 4096}, {256, 256}};
    float value = 0;
    std::string text;
    for (const auto& s : sizes) {
        unit->SetParameter(1, s.asked);
        unit->GetParameter(1, &value, nullptr, 0);
        EXPECT_EQ(s.size, value) << s.asked;
    }
    // Whatever is asked here, 8 in this case, the unit reads back 4, as number and as text.
    unit->SetParameter(2, 8);
    char buffer[32] = {};
    unit->GetParameter(2, &value, buffer, sizeof(buffer));
    EXPECT_EQ(4.0f, value);
    EXPECT_STREQ("4", buffer);

    // The output runs N - N/4 samples late: the first N/4 are zero (the out queue
    // starts empty) and the rest of that stretch is the first frames' resynthesised
    // silence, small but not zero: the running phases start at 0, not at the input's.
    for (int32_t n : {256, 1024, 4096}) {
        SoundDspUnit* u = Create();
        u->SetParameter(1, static_cast<float>(n));
        // Blocks of 333 samples do not line up with the frames, so the delay is shown not to
        // depend on the block length.
        std::vector<float> out = SoundTestRun(u, Tones(3 * n, 48000), 1, 333);
        int32_t latency = n - n / 4;
        for (int32_t i = 0; i < n / 4; ++i)
            ASSERT_EQ(0.0f, out[i]) << n << " at " << i;
        double early = 0, late = 0;
        for (int32_t i = n / 4; i < latency; ++i)
            early = std::max(early, static_cast<double>(std::fabs(out[i])));
        for (int32_t i = latency; i < latency + n; ++i)
            late = std::max(late, static_cast<double>(std::fabs(out[i])));
        EXPECT_LT(early, late * 0.05) << n;
        EXPECT_GT(late, 0.01) << n;
    }

    // A silent block gives silence and leaves the queues: the signal after it continues
    // as if the block had not been there.
    std::vector<float> a = Tones(3000, 48000), silence(500, 0.0f), b = Tones(3000, 48000, 0.3);
    SoundDspUnit* with = Create();
    SoundDspUnit* without = Create();
    // Both units get the same start, and only one of them then gets the silence. Its 500 samples
    // are exactly one block, so none of it shares a block with sound.
    SoundTestRun(with, a, 1, 500);
    SoundTestRun(without, a, 1, 500);
    std::vector<float> quiet = SoundTestRun(with, silence, 1, 500);
    EXPECT_EQ(silence, quiet);
    EXPECT_EQ(SoundTestRun(without, b, 1, 500), SoundTestRun(with, b, 1, 500));

    // Max channels 1 on a stereo block: one state, the block is copied.
    SoundDspUnit* mono = Create(48000, 2);
    mono->SetParameter(3, 1);
    std::vector<float> stereo = SoundTestNoise(2 * 1024);
    EXPECT_EQ(stereo, SoundTestRun(mono, stereo, 2));
}

// A unit that plays a sine from its user data: {frequency, rate, phase index}.
SoundResult SineRead(SoundDspState* state, float*, float* out, uint32_t length, int32_t, int32_t channels) {
    auto* p = static_cast<double*>(state->instance->m_userData);
    for (uint32_t f = 0; f < length; ++f) {
        float v = static_cast<float>(0.8 * sin(2 * kSoundDspPitchShiftPi * p[0] * (p[2] + f) / p[1]));
        for (int32_t c = 0; c < channels; ++c)
            out[f * channels + c] = v;
    }
    // Moves the index on, so the next block continues the sine without a break in phase.
    p[2] += length;
    return SOUND_OK;
}

TEST_F(SoundDspPitchShiftTest, PitchTwoMovesTheSpectralPeakToTwiceTheFrequency) {
    m_system->m_outputRate = 48000;
    Build(1024, SOUND_FORMAT_PCMFLOAT);
    // The unit keeps only a pointer to this array, so it has to outlive all the blocks pulled
    // below.
    double sine[3] = {1500, 48000, 0};
    SoundDspDescription d = {};
    strcpy(d.name, "sine");
    d.channels = 1;
    d.read = SineRead;
    SoundDspUnit* source = nullptr;
    ASSERT_EQ(SOUND_OK, SoundSystemCreateDspShort(m_system, &d, &source));
    source->SetUserData(sine);
    source->m_flags |= SOUND_DSP_FLAG_ACTIVE;
    m_units.push_back(source);
    SoundDspUnit* shift = Create(48000, 2);
    shift->SetParameter(0, 2.0f);
    shift->m_flags |= SOUND_DSP_FLAG_ACTIVE;
    ASSERT_EQ(SOUND_OK, shift->AddInput(source, nullptr));
    ASSERT_EQ(SOUND_OK, m_system->m_soundCard->AddInput(shift, nullptr));
    std::vector<float> values(2048);
    ASSERT_EQ(SOUND_OK, SoundDspGetSpectrum(shift, values.data(), 2048, 0, 1, 3));
    // These 16384 frames far exceed the 4096 that one analysis spans, so the start-up of the
    // shifter is long past when the peak is read.
    for (int block = 0; block < 16; ++block)
        BlockFloat(1024);
    ASSERT_EQ(SOUND_OK, SoundDspGetSpectrum(shift, values.data(), 2048, 0, 1, 3));
    // The sine is mono, so the unit's history holds one channel.
    // Bins are 48000 / 4096 Hz wide: 1500 Hz is bin 128, 3000 Hz bin 256.
    std::vector<float> block = BlockFloat(1024);
    double energy = 0;
    for (float x : block)
        energy += x * x;
    EXPECT_GT(energy, 1.0);
    ASSERT_EQ(SOUND_OK, SoundDspGetSpectrum(shift, values.data(), 2048, 0, 1, 3));
    size_t peak = std::max_element(values.begin(), values.end()) - values.begin();
    EXPECT_NEAR(256.0, static_cast<double>(peak), 1.0);
    // The tone has to move, not merely gain an octave: its old bin may keep less than 5 percent of
    // the peak.
    EXPECT_LT(values[128], values[peak] * 0.05f);
}

// ---- Spectrum --------------------------------------------------------------------------------

double RefWindow(int window, int i, int n) {
    // Dividing by n rather than n - 1 makes the window periodic. The cases are the triangle,
    // Hamming, Hann, Blackman and Blackman-Harris shapes; other numbers mean no window.
    double u = static_cast<float>(i) / static_cast<float>(n);
    switch (window) {
        case 1: return 1 - std::fabs(2 * u - 1);
        case 2: return 0.54 - 0.46 * SoundTestRefCos(u);
        case 3: return 0.5 * (1 - SoundTestRefCos(u));
        case 4: return 0.42 - 0.5 * SoundTestRefCos(u) + 0.08 * SoundTestRefCos(2 * u);
        case 5: return 0.35875 - 0.48829 * SoundTestRefCos(u) + 0.14128 * SoundTestRefCos(2 * u) - 0.01168 * SoundTestRefCos(3 * u);
        default: return 1;
    }
}

TEST(SoundDspSpectrum, WindowsAndTransformAgainstDoubleReferences) {
    for (int window = 0; window <= 6; ++window) {
        for (int n : {128, 1024, 16384}) {
            for (int i = 0; i < n; i += 7)
                ASSERT_NEAR(RefWindow(window, i, n), SoundDspWindow(window, i, n), 1e-5) << window << " " << n;
        }
    }
    for (int log2n : {7, 10, 12}) {
        int n = 1 << log2n;
        // The transform does not scale, so its input is divided by n beforehand, just as the
        // direct sum below divides each term.
        std::vector<float> noise = SoundTestNoise(2 * n), x(2 * n);
        for (int i = 0; i < 2 * n; ++i)
            x[i] = noise[i] / n;
        SoundDspFft(x.data(), log2n);
        double worst = 0;
        for (int k = 0; k < n; ++k) {
            std::complex<double> sum = 0;
            for (int i = 0; i < n; ++i)
                sum += std::complex<double>(noise[2 * i], noise[2 * i + 1]) / static_cast<double>(n) *
                       std::polar(1.0, -2 * kSoundDspPitchShiftPi * k * i / n);
            // The result stays in bit-reversed order, so bin k has to be looked up at its reversed
            // index; with 128 points bin 1 sits at 64.
            int r = 0;
            for (int b = 0, v = k; b < log2n; ++b, v >>= 1)
                r = (r << 1) | (v & 1);
            worst = std::max(worst, std::abs(sum - std::complex<double>(x[2 * r], x[2 * r + 1])));
        }
        EXPECT_LE(worst, 1e-4) << n;
    }
}

// The AVX2 transforms give the scalar loops' bits at every size they take, for both
// directions of the pitch shifter's, and follow a change of its cosine table.
TEST(SoundDspSpectrum, VectorTransformsMatchTheScalarLoopsBitForBit) {
    const uint32_t saved = CpuLimitFeatures(~0u);
    if (!(CpuFeatures() & CPU_AVX2))
        GTEST_SKIP() << "no AVX2 on this processor";
    std::vector<float> table(SOUND_DSP_COS_ENTRIES), nudged(SOUND_DSP_COS_ENTRIES);
    SoundDspCosFill(table.data());
    nudged = table;
    // Moves every 64th entry by the smallest possible float step, enough to change result bits yet
    // not the shape.
    for (size_t k = 0; k < nudged.size(); k += 64)
        nudged[k] = std::nextafter(nudged[k], 2.0f);
    // Both paths' bits equal (a float comparison would take -0 for +0); the values start one
    // float into their buffers, as a unit's arrays need not be aligned further.
    auto same = [](auto transform, const std::vector<float>& in) {
        std::vector<float> x(in.size() + 1), y(in.size() + 1);
        std::copy(in.begin(), in.end(), x.begin() + 1);
        std::copy(in.begin(), in.end(), y.begin() + 1);
        // The same code runs first with all processor features allowed and then with none, which
        // selects the vector and the scalar path.
        CpuLimitFeatures(~0u);
        transform(x.data() + 1);
        CpuLimitFeatures(0);
        transform(y.data() + 1);
        return std::memcmp(x.data(), y.data(), x.size() * sizeof(float)) == 0;
    };
    for (int log2n = 3; log2n <= 14; ++log2n) {
        std::vector<float> in = SoundTestNoise(2 << log2n);
        in[1] = -0.0f;
        in[2] = 0.0f;
        auto spectrum = [log2n](float* x) { SoundDspFft(x, log2n); };
        EXPECT_TRUE(same(spectrum, in)) << "spectrum " << log2n;
        for (float sign : {-1.0f, 1.0f}) {
            // Going to the nudged table and back shows up any values kept from the table used
            // before.
            for (const std::vector<float>* cosines : {&table, &nudged, &table}) {
                auto pitch = [log2n, sign, cosines](float* x) {
                    SoundDspPitchShiftFft(x, log2n, sign, cosines->data());
                };
                ASSERT_TRUE(same(pitch, in)) << "pitch shift " << log2n << " sign " << sign;
            }
        }
    }
    CpuLimitFeatures(saved);
}

TEST(SoundDspSpectrum, SineAndSilence) {
    const int n = 1024;
    for (int k : {3, 100, 511}) {
        std::vector<float> history(n);
        // Exactly k cycles fit into n samples, so without a window the energy falls into bin k
        // alone.
        for (int i = 0; i < n; ++i)
            history[i] = static_cast<float>(sin(2 * kSoundDspPitchShiftPi * k * i / n));
        std::vector<float> values(n / 2), work(2 * n);
        SoundDspSpectrum(history.data(), 0, n, values.data(), n, 0, 1, 0, work.data());
        EXPECT_EQ(1.0f, values[k]) << k;
        // The index wraps to stay inside the n / 2 values: 511 + 50 becomes bin 49.
        EXPECT_LT(values[(k + 50) % (n / 2)], 1e-3f) << k;
    }
    std::vector<float> silence(4 * n, 0.0f), values(n), work(4 * n);
    for (int window = 0; window <= 5; ++window) {
        SoundDspSpectrum(silence.data(), 17, n, values.data(), 2 * n, 1, 2, window, work.data());
        // A NaN fails both comparisons, so this also catches a division by a silent peak.
        for (float v : values)
            ASSERT_TRUE(v >= 0.0f && v < 1e-4f) << window;
    }
}

class SoundDspSpectrumTest : public SoundGraphRig {};

TEST_F(SoundDspSpectrumTest, CountsWaveDataAndRingStart) {
    SoundDspUnit* unit = Mixer();
    std::vector<float> values(8192, 5.0f);
    struct {
        int32_t count;
        SoundResult result;
    } rows[] = {{32, SOUND_ERR_INVALID_PARAM}, {64, SOUND_OK},  {100, SOUND_ERR_INVALID_PARAM},
                {8192, SOUND_OK},           {16384, SOUND_ERR_INVALID_PARAM}};
    for (const auto& row : rows)
        EXPECT_EQ(row.result, SoundDspGetSpectrum(unit, values.data(), row.count, 0, 2, 0)) << row.count;
    // Filled with a value other than zero, so the zeros read next must have been written by the
    // call.
    std::fill(values.begin(), values.end(), 5.0f);
    ASSERT_EQ(SOUND_OK, SoundDspGetWaveData(unit, values.data(), 300, 1, 2));
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(0.0f, values[i]);
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundDspGetWaveData(unit, values.data(), 16385, 0, 2));
    // Wave data ends at the write position and wraps at the ring's start.
    float* history = nullptr;
    SoundDspGetHistory(unit, &history, nullptr, nullptr);
    // Only the second of the two interleaved channels gets the frame number, so reading the wrong
    // channel would show.
    for (uint32_t f = 0; f < SOUND_DSP_HISTORY_FRAMES; ++f)
        history[f * 2 + 1] = static_cast<float>(f);
    // The next write would go to frame 3, so the five latest frames are 2 and the four before it,
    // two of them from the ring's end.
    unit->m_historyPosition = 3;
    ASSERT_EQ(SOUND_OK, SoundDspGetWaveData(unit, values.data(), 5, 1, 2));
    EXPECT_EQ((std::vector<float>{16382, 16383, 0, 1, 2}), std::vector<float>(values.begin(), values.begin() + 5));
}

}  // namespace

}  // namespace SoundDspPitchShiftTest_cpp

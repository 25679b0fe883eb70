/*
 * Runs blocks straight through the reverb unit's read callback and checks rounding of parameters,
 * clearing of the tail, the dry path and the impulse response. For the response a second reverb in
 * double precision runs beside the unit. It takes over the unit's integer layout when constructed,
 * gets its targets from Set and then has to be fed the same blocks in the same order, because
 * filters, delay rings and crossfades carry over from block to block. A parameter change therefore
 * has to reach both before the same block.
 */
#include "SoundGraphRig.h"

#include "External/Src/Mixr/lib/sfx/reverb/SoundSfxReverb.h"
#include "External/Src/Mixr/src/SoundDspEffect.h"

#include <cmath>
#include <cstring>

namespace SoundDspSfxReverbTest_cpp {

namespace {


// The reverb's signal path in double precision, written from the algorithm: the same
// integer layout (ring sizes, taps, line lengths, copied from the unit before the
// first block) and the same per-block crossfades, with every gain and coefficient
// computed in double from the unit's properties.
class SoundDspSfxReverbRefReverb {
public:
    // Levels are in hundredths of a decibel: Set raises ten to the level times 0.0005, so 0
    // becomes 1 and -10000 becomes 1e-5. Diffusion and density are percentages, and decayHf is a
    // factor on decay.
    struct Props {
        double room = -10000, roomHf = 0, decay = 1.0, decayHf = 0.5, reflections = -10000, reverb = 0;
        double diffusion = 100, density = 100, hfReference = 5000, dry = 0;
    };

    explicit SoundDspSfxReverbRefReverb(const SoundSfxReverbState& f) {
        // Copies size, mask and write position but fills the ring with zeros, so the unit must not
        // have processed any signal before the reference is built from it.
        auto ring = [](Ring& r, const SoundSfxRing& from) {
            r.buffer.assign(static_cast<size_t>(from.size), 0.0);
            r.mask = from.mask;
            r.write = from.write;
        };
        for (int i = 0; i < 8; ++i) {
            ring(m_late[i].ring, f.late[i].ring);
            m_late[i].delay = f.late[i].delaySamples;
            m_late[i].previousDelay = f.late[i].previousDelaySamples;
            m_late[i].outputTap = f.late[i].outputTapSamples;
        }
        ring(m_pre, f.pre);
        ring(m_early, f.early);
        for (int k = 0; k < 9; ++k) {
            m_tap[k] = f.tapSamples[k];
            m_previousTap[k] = f.previousTapSamples[k];
        }
        // These are positions in the ring, not distances from the write index, so they match only
        // together with the write position copied above.
        for (int t = 0; t < 7; ++t)
            m_earlyRead[t] = f.earlyRead[t];
        for (int i = 0; i < 2; ++i) {
            ring(m_diffuser[i], f.diffusers[i].ring);
            m_diffuserRead[i] = f.diffusers[i].read;
        }
        // The values the library starts from, before any block ran.
        for (int i = 0; i < 8; ++i) {
            // The four numbers fill target, current, old and last. The first Start compares the
            // target with last, so a target other than 0.32 fades in from 0.32 over the first
            // block.
            m_gain[i] = {0.32, 0.32, 0.32, 0.32};
            m_damp[i] = {0.4, 0.4, 0.4, 0.4};
        }
        m_room = {0.98, 0.98, 0.98, 0.98};
        m_diffusion = {1, 1, 1, 1};
        // Here the target differs from last, so without a call to Set the first block would still
        // fade this factor from 1 to 0.25.
        m_norm = {0.25, 1, 1, 1};
        m_reverbGain = {0, 0, 0, 0};
        m_reflectionsGain = {0, 0, 0, 0};
    }

    // The targets the unit's property operations give.
    void Set(const Props& p) {
        const double R = 48000.0;
        // Finds the feedback r of a one-pole low-pass whose gain at freq is g. Setting its squared
        // response equal to g * g gives q*r*r + e*r + q = 0, and the smaller root is the stable
        // one. For g 0.5 at 5000 Hz, e is about 1.603 and q is -0.75, which gives r of about 0.69.
        // A gain of 1 makes q zero, so it returns before the division.
        auto coef = [R](double g, double freq) {
            g = std::min(g, 1.0);
            if (g == 1.0)
                return 0.0;
            double c = std::cos(2.0 * M_PI * freq / R), e = 2.0 * (1.0 - c * g * g), q = g * g - 1.0;
            double r = (std::sqrt(std::max(e * e - 4.0 * q * q, 0.0)) - e) / (2.0 * q);
            return std::min(std::max(r, 0.0), 0.99);
        };
        double a = p.density * 0.01;
        // Density scales the line times by its cube: 100 gives 1.0, 50 gives 0.2125 and 0 gives
        // 0.1.
        double s = std::clamp(a * a * a * 0.9 + 0.1, 0.1, 1.0);
        double r2 = 0.0;
        for (int i = 0; i < 8; ++i) {
            // Time of the line in seconds. At full density the first takes 61 ms, and the factor
            // 1.32 brings the eighth to about 426 ms.
            double t = s * 0.061 * std::pow(1.32, i);
            // One pass through the line loses its share of 60 dB per decay time: with a decay of 1
            // s, 61 ms cost 3.66 dB, a gain of about 0.656.
            m_gain[i].target = std::pow(10.0, -60.0 / p.decay * t * 0.05);
            // The extra loss at the high-frequency reference beyond the gain above. A decayHf of
            // 0.5 doubles the loss in decibels, so h equals the plain gain; a decayHf of 1 gives h
            // = 1 and no damping. Above 1, coef caps h, so the highs are never boosted.
            double h = std::pow(10.0, (-60.0 / (p.decayHf * p.decay) * t + 60.0 / p.decay * t) * 0.05);
            m_damp[i].target = 1.0 - coef(h, p.hfReference);
            r2 += m_gain[i].target * m_gain[i].target;
        }
        r2 /= 8.0;
        // This is 1 / (1 - r2), the sum of the energy of repeated passes with mean squared gain
        // r2; 0.5 gives 2. Dividing the late gain by its root evens out the level between short
        // and long decays. The test for 1 avoids a division by zero.
        double d = r2 != 1.0 ? r2 / (1.0 - r2) + 1.0 : 1.0;
        double b = std::pow(10.0, (p.room + p.reverb) * 0.0005);
        m_reverbGain.target = std::sqrt(0.125) * b / std::sqrt(d);
        m_reflectionsGain.target = std::sqrt(0.125) * std::pow(10.0, (p.room + p.reflections) * 0.0005);
        // The factor is half of the usual 0.0005 because Process runs two equal low-pass stages in
        // series, each taking half of the loss in decibels.
        m_room.target = 1.0 - coef(std::pow(10.0, p.roomHf * 0.00025), p.hfReference);
        double x = p.diffusion * 0.01 * 0.7853982;
        // Full diffusion gives an angle of 45 degrees and a mixing factor of 1; zero gives no
        // mixing. Each of the three mixing stages in Process raises the level by 1 / cos(x), so
        // the cubed cosine below cancels them and the decay is left to the line gains.
        m_diffusion.target = std::tan(x);
        m_norm.target = std::pow(std::cos(x), 3.0);
        // Not smoothed: a new dry level applies in full from the first frame of the next block.
        m_dry = std::pow(10.0, p.dry * 0.0005);
    }

    // Handles one interleaved block of c channels. Read positions and crossfades are settled once
    // up front, then the frame loop runs pre-delay, diffusers, early taps, the eight lines and the
    // output sum. A change fades across this block alone, so the block size shapes the result and
    // must equal the unit's.
    void Process(const std::vector<float>& in, std::vector<double>& out, int c) {
        const int n = static_cast<int>(in.size()) / c;
        const double fn = n;
        out.assign(in.size(), 0.0);
        std::vector<double> mono(static_cast<size_t>(n));
        for (int j = 0; j < n; ++j) {
            // The offset goes in once per channel, 2e-15 for stereo, and flips its sign with each
            // frame so that it does not build up to a constant.
            double offset = (j & 1) ? -1e-15 : 1e-15;
            for (int k = 0; k < c; ++k)
                mono[j] += in[j * c + k] + offset;
        }
        int tapRead[9], oldTapRead[9];
        bool tapChanged[9];
        for (int k = 0; k < 9; ++k) {
            // Positions are taken before the block's first write. The old position must be
            // computed before the previous tap is overwritten, which also ends the fade after one
            // block.
            tapRead[k] = Tap(m_pre, m_tap[k]);
            tapChanged[k] = m_tap[k] != m_previousTap[k];
            oldTapRead[k] = Tap(m_pre, m_previousTap[k]);
            m_previousTap[k] = m_tap[k];
        }
        int mainRead[8], oldMainRead[8], outRead[8];
        bool lengthChanged[8], gainChanged[8];
        for (int i = 0; i < 8; ++i) {
            Line& l = m_late[i];
            mainRead[i] = Tap(l.ring, l.delay);
            outRead[i] = Tap(l.ring, l.outputTap);
            lengthChanged[i] = l.delay != l.previousDelay;
            oldMainRead[i] = Tap(l.ring, l.previousDelay);
            l.previousDelay = l.delay;
            gainChanged[i] = Start(m_gain[i]);
            // The frame loop fades a line only when lengthChanged is set. A change of gain alone
            // therefore sets it too, with the old read position equal to the new one, so that just
            // the gain moves.
            if (gainChanged[i] && !lengthChanged[i]) {
                lengthChanged[i] = true;
                oldMainRead[i] = mainRead[i];
            }
            // Start leaves old alone when nothing changed, so it can hold a value from a much
            // earlier fade. A fade caused by length alone would use that stale gain without this
            // line.
            if (!gainChanged[i])
                m_gain[i].old = m_gain[i].current;
            Start(m_damp[i]);
        }
        for (Smoothed* v : {&m_room, &m_diffusion, &m_norm, &m_reverbGain, &m_reflectionsGain})
            Start(*v);
        // Weighs old against new by the frame: in a block of 4 the new value counts 0, 0.25, 0.5
        // and 0.75. Frame 0 is wholly old, and the new value is reached in full at the next block.
        auto at = [fn](const Smoothed& v, double j) { return v.changed ? ((fn - j) * v.old + j * v.current) / fn : v.current; };
        for (int j = 0; j < n; ++j) {
            const double fj = j;
            double E = at(m_room, fj), A = at(m_diffusion, fj), w = at(m_norm, fj);
            double G = at(m_reflectionsGain, fj), V = at(m_reverbGain, fj);
            // Two equal one-pole low-passes in series; a coefficient of 1 lets the signal through
            // unchanged.
            m_s1 = mono[j] * E + (1.0 - E) * m_s1;
            m_s2 = m_s1 * E + (1.0 - E) * m_s2;
            m_pre.write = (m_pre.write - 1) & m_pre.mask;
            m_pre.buffer[m_pre.write] = m_s2;
            // Tap 0 feeds the early reflections. It is read after the write, so a tap of 1 sample
            // gives the value just stored.
            tapRead[0] = (tapRead[0] - 1) & m_pre.mask;
            double S = G * m_pre.buffer[tapRead[0]];
            if (tapChanged[0]) {
                oldTapRead[0] = (oldTapRead[0] - 1) & m_pre.mask;
                S = (G * m_pre.buffer[oldTapRead[0]] * (fn - fj) + S * fj) / fn;
            }
            for (int i = 0; i < 2; ++i) {
                Ring& r = m_diffuser[i];
                r.write = (r.write - 1) & r.mask;
                m_diffuserRead[i] = (m_diffuserRead[i] - 1) & r.mask;
                // All-pass step: the delayed value minus 0.63 of the input goes out, and the input
                // plus 0.63 of that output goes back into the ring. This smears the signal in time
                // without changing its spectrum.
                double X = r.buffer[m_diffuserRead[i]] - S * 0.63;
                r.buffer[r.write] = S + X * 0.63;
                S = X;
            }
            double early[8];
            m_early.write = (m_early.write - 1) & m_early.mask;
            m_early.buffer[m_early.write] = S;
            early[0] = S;
            for (int t = 0; t < 7; ++t) {
                m_earlyRead[t] = (m_earlyRead[t] - 1) & m_early.mask;
                early[t + 1] = m_early.buffer[m_earlyRead[t]];
            }
            for (int i = 0; i < 8; ++i) {
                int k = i + 1;
                tapRead[k] = (tapRead[k] - 1) & m_pre.mask;
                double u = m_pre.buffer[tapRead[k]];
                if (tapChanged[k]) {
                    oldTapRead[k] = (oldTapRead[k] - 1) & m_pre.mask;
                    u = (m_pre.buffer[oldTapRead[k]] * (fn - fj) + u * fj) / fn;
                }
                // The late gain is applied after the tap fade, so it scales the old and the new
                // tap alike.
                u *= V;
                Line& l = m_late[i];
                mainRead[i] = (mainRead[i] - 1) & l.ring.mask;
                double v;
                if (lengthChanged[i]) {
                    oldMainRead[i] = (oldMainRead[i] - 1) & l.ring.mask;
                    v = (l.ring.buffer[mainRead[i]] * m_gain[i].current * fj +
                         l.ring.buffer[oldMainRead[i]] * m_gain[i].old * (fn - fj)) / fn;
                } else {
                    v = l.ring.buffer[mainRead[i]] * m_gain[i].current;
                }
                double Y = w * (u + v);
                double ad = at(m_damp[i], fj);
                m_z[i] = (1.0 - ad) * m_z[i] + ad * Y;
                // Only the write index moves here. The value is stored after the mixing below,
                // since what enters one line can depend on the outputs of all eight.
                l.ring.write = (l.ring.write - 1) & l.ring.mask;
            }
            double d[24];
            const double* z = m_z;
            // Mixes the eight outputs in three stages of pairs that lie 1, 2 and 4 apart: d[0..7],
            // d[8..15] and d[16..23]. Each pair is a rotation scaled by the root of 1 + A*A; with
            // A = 0 the values pass through unmixed.
            for (int p = 0; p < 4; ++p) {
                d[2 * p] = z[2 * p] + A * z[2 * p + 1];
                d[2 * p + 1] = z[2 * p + 1] - A * z[2 * p];
            }
            d[8] = d[0] + A * d[2];
            d[9] = d[1] + A * d[3];
            d[10] = d[2] - A * d[0];
            d[11] = d[3] - A * d[1];
            d[12] = d[4] + A * d[6];
            d[13] = d[5] + A * d[7];
            d[14] = d[6] - A * d[4];
            d[15] = d[7] - A * d[5];
            d[16] = d[8] + A * d[12];
            d[17] = d[9] + A * d[13];
            d[18] = d[10] + A * d[14];
            d[19] = d[11] + A * d[15];
            d[20] = d[12] - A * d[8];
            d[21] = d[13] - A * d[9];
            d[22] = d[14] - A * d[10];
            d[23] = d[15] - A * d[11];
            for (int i = 0; i < 7; ++i)
                m_late[i].ring.buffer[m_late[i].ring.write] = d[17 + i];
            m_late[7].ring.buffer[m_late[7].ring.write] = d[16];
            double tapValue[8];
            for (int i = 0; i < 8; ++i) {
                outRead[i] = (outRead[i] - 1) & m_late[i].ring.mask;
                tapValue[i] = m_late[i].ring.buffer[outRead[i]];
            }
            const int per = 8 / c;
            for (int k = 0; k < c; ++k) {
                double sum = m_dry * in[j * c + k];
                for (int m = 0; m < per; ++m)
                    sum += early[k + m * c] + tapValue[k + m * c];
                out[j * c + k] = sum;
            }
        }
    }

private:
    struct Ring {
        std::vector<double> buffer;
        int mask = 0, write = 0;
    };
    struct Line {
        Ring ring;
        int delay = 0, previousDelay = 0, outputTap = 0;
    };
    // last is the value of the previous block and old is where the running fade began. changed
    // holds for one block, until the next Start finds the target equal to last.
    struct Smoothed {
        double target, current, old, last;
        bool changed = false;
    };
    // The frame loop steps the index down before it reads, just as it does with the write index.
    // With write at 10 and 3 samples this gives 12; in the first frame the read is at 11 and the
    // write at 9, two slots apart.
    static int Tap(const Ring& r, int samples) { return (r.write + samples - 1) & r.mask; }
    // Block start: current = target; a change crossfades from the last value.
    static bool Start(Smoothed& v) {
        v.current = v.target;
        v.changed = v.current != v.last;
        if (v.changed) {
            v.old = v.last;
            v.last = v.current;
        }
        return v.changed;
    }

    Line m_late[8];
    Ring m_pre, m_early, m_diffuser[2];
    int m_tap[9], m_previousTap[9], m_earlyRead[7], m_diffuserRead[2];
    Smoothed m_gain[8], m_damp[8], m_room, m_diffusion, m_norm, m_reverbGain, m_reflectionsGain;
    double m_z[8] = {}, m_s1 = 0, m_s2 = 0, m_dry = 1;
};

// Returns a view into the unit and not a copy, so blocks run later change what it shows.
SoundSfxReverbState* Library(SoundDspUnit* unit) {
    unit->m_state.instance = unit;
    // The library state is the first of the unit's own fields.
    return static_cast<SoundSfxReverbState*>(SoundDspEffectOwn(&unit->m_state));
}

class SoundDspSfxReverbTest : public SoundGraphRig {
protected:
    SoundDspUnit* Create() {
        SoundDspUnit* unit = nullptr;
        EXPECT_EQ(SOUND_OK, SoundSystemCreateDspByType(m_system, SOUND_DSP_ID_SFXREVERB, &unit));
        if (unit)
            m_units.push_back(unit);
        return unit;
    }
    // Calls the read callback directly, with no graph or mixing in between. The input size must be
    // a multiple of the channel count, since frames are the quotient; the cast is there because
    // the callback takes a non-const input pointer.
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

// The rows share one unit, so each starts from the value the last one left. A set value must stay
// hidden from Get until a block has run.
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
    // Goes to the effect's own callback instead of SetParameter, so this checks the range test
    // inside the effect.
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, unit->m_description.setParameter(&unit->m_state, 15, 0.0f));
}

TEST_F(SoundDspSfxReverbTest, MaskOffAndOnClearsTheTail) {
    SoundDspUnit* unit = Create();
    ASSERT_NE(nullptr, unit);
    // The dry level is at its lowest, so what the peaks measure below comes from the reverb.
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
    // The input is silent again, so a tail that was only muted, not cleared, would come back in
    // this block.
    EXPECT_LT(peak(Run(unit, zeros, 2)), 1e-9f);
}

TEST_F(SoundDspSfxReverbTest, FreshUnitPassesTheDrySignal) {
    SoundDspUnit* unit = Create();
    ASSERT_NE(nullptr, unit);
    std::vector<float> in(512 * 2);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = std::sin(static_cast<float>(i) * 0.01f);
    std::vector<float> out = Run(unit, in, 2);
    // The tolerance leaves room for rounding and for a reverb share at a very low level.
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(in[i], out[i], 1e-4f);
}

TEST_F(SoundDspSfxReverbTest, ResetKeepsTheScratchAtLeastOneBlock) {
    uint32_t length = 0;
    int32_t count = 0;
    // The size is set before the unit exists and read back, so the block tested is as long as the
    // one the system reports.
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


// One second of impulse response against the double-precision path, for stereo and
// six channels (which routes each early tap and line to its own channel) and with a
// decay change mid-way (the lines' gains and dampings crossfade over that block).
TEST_F(SoundDspSfxReverbTest, ImpulseResponseMatchesTheDoublePrecisionPath) {
    struct Row {
        int channels;
        float decay;
        float laterDecay;  // set before block 10 when not 0
    } rows[] = {{2, 1.0f, 0.0f}, {2, 20.0f, 0.0f}, {6, 1.0f, 0.0f}, {2, 1.0f, 20.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.channels << " channels, decay " << row.decay << " then "
                                        << row.laterDecay);
        SoundDspUnit* unit = Create();
        ASSERT_NE(nullptr, unit);
        unit->SetParameter(0, -10000.0f);
        unit->SetParameter(1, 0.0f);
        unit->SetParameter(4, row.decay);
        unit->SetParameter(6, 0.0f);  // early reflections as loud as the late ones
        // Built after the parameters are set but before the first Run: a block would fill the
        // unit's rings and use up the tap and length changes that the reference has to copy.
        SoundDspSfxReverbRefReverb ref(*Library(unit));
        SoundDspSfxReverbRefReverb::Props props;
        props.dry = -10000;
        props.room = 0;
        props.decay = row.decay;
        props.reflections = 0;
        ref.Set(props);
        const int c = row.channels, block = 1024, frames = 48000;
        double error = 0.0, energy = 0.0;
        std::vector<double> expected;
        // 48000 frames need 47 blocks of 1024; of the last one 896 frames are counted.
        for (int done = 0, b = 0; done < frames; done += block, ++b) {
            if (b == 10 && row.laterDecay != 0.0f) {
                unit->SetParameter(4, row.laterDecay);
                props.decay = row.laterDecay;
                ref.Set(props);
            }
            std::vector<float> in(static_cast<size_t>(block) * c, 0.0f);
            if (done == 0)
                for (int k = 0; k < c; ++k)
                    in[k] = 1.0f;
            std::vector<float> out = Run(unit, in, c);
            ref.Process(in, expected, c);
            for (size_t i = 0; i < out.size() && done + static_cast<int>(i) / c < frames; ++i) {
                error += (out[i] - expected[i]) * (out[i] - expected[i]);
                energy += expected[i] * expected[i];
            }
        }
        // An empty expected signal would make the ratio below meaningless. The limit of 1e-4
        // allows an error 80 dB below the response.
        ASSERT_GT(energy, 1e-6);
        EXPECT_LT(std::sqrt(error / energy), 1e-4);
    }
}

// Two units with one history; one changes its decay. A one-frame block weighs only the
// old gains, so both networks agree after it; the new gains show from the next frame.
TEST_F(SoundDspSfxReverbTest, TheBlockAfterADecayChangeStartsOnTheOldGain) {
    SoundDspUnit* units[2] = {Create(), Create()};
    ASSERT_NE(nullptr, units[0]);
    ASSERT_NE(nullptr, units[1]);
    std::vector<float> impulse(512 * 2, 0.0f), zeros(512 * 2, 0.0f), one(2, 0.0f);
    impulse[0] = impulse[1] = 1.0f;
    for (SoundDspUnit* unit : units) {
        unit->SetParameter(1, 0.0f);
        Run(unit, impulse, 2);
        // Silence lets the impulse travel into the lines. With empty lines z would agree for any
        // gain and the comparison would prove nothing.
        for (int b = 0; b < 6; ++b)
            Run(unit, zeros, 2);
    }
    ASSERT_EQ(SOUND_OK, units[1]->SetParameter(4, 5.0f));
    for (SoundDspUnit* unit : units)
        Run(unit, one, 2);
    SoundSfxReverbState* a = Library(units[0]);
    SoundSfxReverbState* b = Library(units[1]);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(a->z[i], b->z[i]) << i;
        EXPECT_EQ(a->gain[i].current, b->gain[i].old) << i;
        EXPECT_GT(b->gain[i].current, a->gain[i].current) << i;
    }
    std::vector<float> next(64 * 2, 0.0f);
    Run(units[0], next, 2);
    Run(units[1], next, 2);
    EXPECT_NE(0, memcmp(a->z, b->z, sizeof(a->z)));
}

}  // namespace

}  // namespace SoundDspSfxReverbTest_cpp

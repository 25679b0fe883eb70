// The delay, modulation, dynamics and reverb units against references in double that
// follow the same steps (the 16-bit lines and the quarter-wave cosine table included).
#include "SoundGraphRig.h"

#include "External/Src/Mixr/src/SoundDspEffect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace SoundDspEffectUnitsTest_cpp {

namespace {

// Used for the generated sines and for the radian phase of the oscillator reference.
constexpr double kPi = 3.14159265358979323846;
// This is 1/32767 as a float and only then widened, so the references scale 16-bit samples by the
// rounded single-precision value. A stored 32767 comes back as about 1.0, and -32768 lands
// slightly beyond -1.0.
constexpr double kFrom16 = static_cast<double>(3.0518509e-05f);


// Clamps before the cast, because converting an out-of-range double to int16_t is undefined. The
// cast drops the fraction toward zero: 1234.9 stores 1234, -0.9 stores 0 and 40000 stores 32767.
int16_t Store16(double v) {
    return v < -32768 ? -32768 : v > 32767 ? 32767 : static_cast<int16_t>(v);
}

// A second of stereo: noise on the left, two sines on the right.
std::vector<float> Signal(int32_t rate, float scale = 0.8f) {
    // The result is interleaved and holds rate * 2 samples. The weights 0.6 and 0.4 add up to 1,
    // so the right channel never exceeds scale; callers pass a scale above 1 when they want input
    // past full scale.
    std::vector<float> noise = SoundTestNoise(static_cast<size_t>(rate));
    std::vector<float> s(static_cast<size_t>(rate) * 2);
    for (int32_t i = 0; i < rate; ++i) {
        s[i * 2] = scale * noise[i];
        s[i * 2 + 1] = static_cast<float>(scale * (0.6 * sin(2 * kPi * 440 * i / rate) +
                                                   0.4 * sin(2 * kPi * 3100 * i / rate)));
    }
    return s;
}

// Largest absolute difference over the whole run. The loop is bounded by out, so ref must hold at
// least as many samples.
double MaxError(const std::vector<float>& out, const std::vector<double>& ref) {
    double worst = 0;
    for (size_t i = 0; i < out.size(); ++i)
        worst = std::max(worst, std::fabs(out[i] - ref[i]));
    return worst;
}

// The error energy is divided by the reference energy, so the sample count cancels out and the
// result does not depend on loudness. The reference must not be silent: 0 / 0 gives NaN, which
// fails an EXPECT_LE.
double RelativeRms(const std::vector<float>& out, const std::vector<double>& ref) {
    double e = 0, r = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        e += (out[i] - ref[i]) * (out[i] - ref[i]);
        r += ref[i] * ref[i];
    }
    return std::sqrt(e / r);
}

// Adds unit creation and parameter reading to the rig. The reference models below are free
// functions and structs, so they share no state with the units under test.
class SoundDspEffectUnitsTest : public SoundGraphRig {
protected:
    // Rate and channel count are written to the shared system before the unit is created, so a
    // unit that sizes its line from them sees this call's values. Each call overwrites them again,
    // defaults included, so run a unit with a special rate before creating the next one with
    // another rate.
    SoundDspUnit* Create(int32_t type, int32_t rate = 48000, int32_t outputChannels = 2) {
        m_system->m_outputRate = rate;
        m_system->m_outputChannels = outputChannels;
        SoundDspUnit* unit = nullptr;
        // EXPECT_EQ does not end the test, hence the null check before the unit is added to the
        // list.
        EXPECT_EQ(SOUND_OK, SoundSystemCreateDspByType(m_system, type, &unit));
        if (unit)
            m_units.push_back(unit);
        return unit;
    }
    // The buffer starts zeroed, so text becomes an empty string if the unit writes nothing into
    // it. Pass text only when the display string matters as well as the value.
    static float Get(SoundDspUnit* unit, int32_t index, std::string* text = nullptr) {
        float value = 0;
        char buffer[32] = {};
        unit->GetParameter(index, &value, buffer, sizeof(buffer));
        if (text)
            *text = buffer;
        return value;
    }
};

// ---- Echo and IT echo ----------------------------------------------------------------------

std::vector<double> RefEcho(const std::vector<float>& in, int32_t c, uint32_t length, double dry, double wet,
                            double decay) {
    // One ring of length frames with the channels interleaved, starting silent, so the first
    // length frames of output hold only the dry part.
    std::vector<int16_t> line(length * c);
    std::vector<double> out(in.size());
    size_t frames = in.size() / c;
    uint32_t pos = 0;
    for (size_t f = 0; f < frames; ++f) {
        for (int32_t j = 0; j < c; ++j) {
            // The slot is read before it is overwritten below, which makes the delay exactly
            // length frames. Swapping the two steps would return the current sample instead of the
            // old one.
            double x = in[f * c + j], d = line[pos * c + j] * kFrom16;
            out[f * c + j] = x * dry + d * wet;
            double v = x + d * decay;
            // The scale is 32767 on both sides, so -1.0 stores -32767; only values below -1.0
            // reach -32768. Values within range are truncated toward zero, not rounded.
            line[pos * c + j] = v > 1.0 ? 32767 : v >= -1.0 ? static_cast<int16_t>(v * 32767) : -32768;
        }
        pos = (pos + 1) % length;
    }
    return out;
}

TEST_F(SoundDspEffectUnitsTest, EchoMatchesTheReference) {
    SoundDspUnit* unit = Create(SOUND_DSP_ID_ECHO);
    // Parameter 0 is the delay in milliseconds, 1 the decay, 3 the dry gain and 4 the wet gain. At
    // 48000 Hz, 37.5 ms is 37.5 * 48 = 1800 frames, the length given to the reference.
    unit->SetParameter(0, 37.5f);
    unit->SetParameter(1, 0.6f);
    unit->SetParameter(3, 0.7f);
    unit->SetParameter(4, 0.9f);
    std::vector<float> in = Signal(48000);
    // The gains are float literals widened to double, so the reference works with the same rounded
    // coefficients as the parameters set above.
    std::vector<double> ref = RefEcho(in, 2, 1800, 0.7f, 0.9f, 0.6f);
    // A 16-bit line step may land one step apart from the reference where the stored
    // value sits on a step boundary.
    EXPECT_LE(MaxError(SoundTestRun(unit, in, 2, 500), ref), 1e-5 + 4 * kFrom16);
    // An untouched unit must act as 500 ms (24000 frames at 48000 Hz), dry 1, wet 1 and decay 0.5.
    EXPECT_LE(RelativeRms(SoundTestRun(Create(SOUND_DSP_ID_ECHO), in, 2), RefEcho(in, 2, 24000, 1, 1, 0.5)), 1e-4);
}

TEST_F(SoundDspEffectUnitsTest, EchoLineLengthsChannelsAndStores) {
    // The last row covers the lower limit: 1 ms at 500 Hz is half a frame, and the line must still
    // hold one frame.
    struct {
        int32_t rate;
        float delay;
        uint32_t frames;
    } rows[] = {{48000, 500, 24000}, {44100, 500, 22050}, {500, 1, 1}};
    for (const auto& row : rows) {
        SoundDspUnit* unit = Create(SOUND_DSP_ID_ECHO, row.rate);
        unit->SetParameter(0, row.delay);
        // An impulse comes back after exactly the line length.
        std::vector<float> in(static_cast<size_t>(row.frames + 2) * 2, 0.0f);
        // The impulse is on the left only. With the default wet gain of 1 it returns as 16383 /
        // 32767, about 0.49998, because 0.5 * 32767 = 16383.5 is truncated; the tolerance of 1e-4
        // covers that.
        in[0] = 0.5f;
        std::vector<float> out = SoundTestRun(unit, in, 2);
        EXPECT_NEAR(0.5, out[row.frames * 2], 1e-4) << row.rate;
        // The frame before the echo must be silent. With a one-frame line that is frame 0, whose
        // left sample carries the dry impulse, so the right sample is checked there instead.
        EXPECT_EQ(0.0f, out[(row.frames - 1) * 2 + (row.frames == 1 ? 1 : 0)]) << row.rate;
    }
    // Max channels 1 on a stereo block copies it; a later decay takes the output's
    // channels again and clears the line.
    SoundDspUnit* unit = Create(SOUND_DSP_ID_ECHO);
    unit->SetParameter(0, 10);
    std::vector<float> in = Signal(48000);
    // 2000 samples are 1000 stereo frames, about two passes of the 480-frame line that 10 ms gives
    // at 48000 Hz.
    in.resize(2000);
    SoundTestRun(unit, in, 2);
    unit->SetParameter(2, 1);
    EXPECT_EQ(in, SoundTestRun(unit, in, 2));
    unit->SetParameter(1, 0.5f);
    // The parameter still reads 1 although the stereo run that follows echoes again: the reported
    // maximum and the channels in use are separate here.
    EXPECT_EQ(1.0f, Get(unit, 2));
    std::vector<float> out = SoundTestRun(unit, in, 2);
    // 960 samples are the 480 frames of the first delay. After that the echoes start, which the
    // inequality below confirms.
    for (size_t i = 0; i < 960; ++i)
        ASSERT_EQ(in[i], out[i]) << i;  // a cleared line adds nothing in the first delay
    EXPECT_NE(in, out);
    // 1.5 stores 32767 and -2.0 stores -32768: the echo comes back at full scale.
    SoundDspUnit* clip = Create(SOUND_DSP_ID_ECHO, 1000);
    // 2 ms at 1000 Hz is two frames, so frame 0 comes back in frame 2, at samples 4 and 5. A dry
    // gain of 0 leaves only the echo there.
    clip->SetParameter(0, 2);
    clip->SetParameter(3, 0);
    std::vector<float> pair = {1.5f, -2.0f, 0, 0, 0, 0};
    std::vector<float> back = SoundTestRun(clip, pair, 2);
    EXPECT_FLOAT_EQ(32767 * 3.0518509e-05f, back[4]);
    EXPECT_FLOAT_EQ(-32768 * 3.0518509e-05f, back[5]);
}

std::vector<double> RefItEcho(const std::vector<float>& in, int32_t c, const uint32_t length[2], double wet,
                              double feedback) {
    // Starting from a copy of the input lets channels from the third on pass through, since the
    // loop touches at most two.
    std::vector<double> out(in.begin(), in.end());
    size_t frames = in.size() / c;
    for (int32_t j = 0; j < std::min(c, 2); ++j) {
        // Each channel has its own line and its own length. The line holds doubles, with no 16-bit
        // step, which is why the comparison below can use a tighter limit than the one for the
        // plain echo.
        std::vector<double> line(length[j]);
        uint32_t pos = 0;
        for (size_t f = 0; f < frames; ++f) {
            double x = in[f * c + j], d = line[pos];
            // Wet is a crossfade, not an added gain: at 0.35 the input keeps 0.65. The line takes
            // the full input plus the fed-back echo, whatever the mix.
            out[f * c + j] = x * (1 - wet) + wet * d;
            line[pos] = x + d * feedback;
            pos = (pos + 1) % length[j];
        }
    }
    return out;
}

TEST_F(SoundDspEffectUnitsTest, ItEchoMatchesTheReferenceAndEchoesTwoChannels) {
    SoundDspUnit* unit = Create(SOUND_DSP_ID_ITECHO);
    // Mix and feedback are set in percent, so 35 and 70 become 0.35 and 0.7 in the reference. The
    // left and right delays are in milliseconds: 20 * 48 = 960 frames, and 33.3 * 48 = 1598.4 is
    // cut to 1598.
    unit->SetParameter(0, 35);
    unit->SetParameter(1, 70);
    unit->SetParameter(2, 20);
    unit->SetParameter(3, 33.3f);
    std::vector<float> in = Signal(48000);
    const uint32_t lengths[2] = {960, 1598};
    EXPECT_LE(MaxError(SoundTestRun(unit, in, 2, 300), RefItEcho(in, 2, lengths, 0.35f, 0.7f)), 1e-5);

    // Six channels: 0 and 1 echo, 2..5 pass through.
    std::vector<float> six(6 * 4000);
    for (size_t i = 0; i < six.size(); ++i)
        six[i] = in[i % in.size()];
    // The defaults are 24000 frames on both sides, longer than the 4000 frames run here, so no
    // echo returns: channels 0 and 1 come out at half level and the rest must be bit-exact.
    const uint32_t defaults[2] = {24000, 24000};
    std::vector<float> out = SoundTestRun(Create(SOUND_DSP_ID_ITECHO), six, 6);
    EXPECT_LE(MaxError(out, RefItEcho(six, 6, defaults, 0.5f, 0.5f)), 1e-6);
    for (size_t i = 0; i < six.size(); ++i) {
        if (i % 6 >= 2) {
            ASSERT_EQ(six[i], out[i]);
        }
    }
    std::string text;
    // Parameter 4 acts as a switch: 0.7 must read back as exactly 1 with the text "on".
    unit->SetParameter(4, 0.7f);
    EXPECT_EQ(1.0f, Get(unit, 4, &text));
    EXPECT_EQ("on", text);
    EXPECT_NEAR(35.0f, Get(unit, 0, &text), 1e-4);
    EXPECT_EQ("35.0", text);
}

TEST_F(SoundDspEffectUnitsTest, EchoesClearAColumnWhoseMaskBitChanges) {
    for (int32_t type : {SOUND_DSP_ID_ECHO, SOUND_DSP_ID_ITECHO, SOUND_DSP_ID_CHORUS}) {
        SoundDspUnit* unit = Create(type);
        // The delay has a different index in each type: 2 is the left delay of the IT echo, 4 the
        // chorus delay and 0 the echo delay. 10 ms is 480 frames.
        unit->SetParameter(type == SOUND_DSP_ID_ITECHO ? 2 : type == SOUND_DSP_ID_CHORUS ? 4 : 0, 10);
        std::vector<float> in = Signal(48000);
        // Two runs of 200 frames fill 400 of the echo's 480 frames. The silent run then covers
        // frames 400 to 599, so from frame 480 on it hears what the first run stored.
        in.resize(400);
        SoundTestRun(unit, in, 2);
        // Dropping bit 1 and setting it again changes the right channel's bit twice, while the
        // left bit stays set throughout. Only the right column may lose its history.
        unit->m_state.channelMask = 0x1;
        SoundTestRun(unit, in, 2);
        unit->m_state.channelMask = 0xFFFF;
        std::vector<float> silence(400, 0.0f);
        std::vector<float> out = SoundTestRun(unit, silence, 2);
        for (size_t f = 0; f < 200; ++f)
            ASSERT_EQ(0.0f, out[f * 2 + 1]) << type << " frame " << f;
        // The left sum must be above zero. It shows that the silent run lasts long enough to reach
        // stored signal, and that the left column was not cleared along with the right.
        double left = 0;
        for (size_t f = 0; f < 200; ++f)
            left += std::fabs(out[f * 2]);
        EXPECT_GT(left, 0.0) << type;
    }
}

// ---- Chorus and flange ---------------------------------------------------------------------

// The units keep their oscillator phase and taps in float between frames, and the
// references do the same (a double phase drifts a whole frame of delay from the float
// one within a second); each frame's arithmetic is double.
struct RefChorus {
    float depth = 0.03f, rate = 0.8f;
    double dry = 0.5, wet[3] = {0.5, 0.5, 0.5}, feedback = 0;
    // Must be set before Run, which takes positions modulo length. It is twice the nominal delay,
    // since the taps sweep from the middle of the line.
    uint32_t length = 0;
    std::vector<int16_t> line;
    // The taps start at 0 and are computed at the end of each frame, so frame 0 reads the oldest
    // slot. Run clears the line but not the taps or the phase, so use a fresh object for each
    // comparison.
    float taps[3] = {0, 0, 0}, phase = 0;

    std::vector<double> Run(const std::vector<float>& in, int32_t c, int32_t outputRate) {
        // One frame more than the ring: the extra frame repeats frame 0, so interpolation can read
        // p + 1 without wrapping when p is length - 1.
        line.assign((length + 1) * c, 0);
        std::vector<double> out(in.size());
        // A tap moves between half and half + 2 * span. For 40 ms at 48000 Hz and depth 0.03,
        // length is 3840, h 0.015 and span 57.6, so it sweeps from 1920 to 2035.2.
        float h = depth * 0.5f, half = static_cast<float>(length >> 1), span = static_cast<float>(length) * h;
        float increment = rate / static_cast<float>(outputRate);
        uint32_t pos = 0;
        for (size_t f = 0; f < in.size() / c; ++f) {
            for (int32_t j = 0; j < c; ++j) {
                double x = in[f * c + j], r[3];
                for (int k = 0; k < 3; ++k) {
                    // The tap counts forward from the write position, where the oldest frames lie,
                    // so the delay is length minus tap: a larger tap means a shorter delay. The
                    // fraction blends two neighbouring frames.
                    uint32_t i = static_cast<uint32_t>(taps[k]);
                    double fr = taps[k] - i;
                    uint32_t p = (i + pos) % length;
                    r[k] = line[p * c + j] * (1 - fr) + line[(p + 1) * c + j] * fr;
                }
                // The mix is done in 16-bit units, so the dry input is scaled by 32768 while the
                // taps already have that scale.
                double a = wet[0] * r[0] + dry * x * 32768 + wet[1] * r[1] + wet[2] * r[2];
                // The feedback takes the whole mix, dry part included, and the input enters at
                // 32767 here, not at the 32768 used for the mix. The taps were read above, before
                // this slot is replaced.
                line[pos * c + j] = Store16(a * feedback + x * 32767);
                out[f * c + j] = a * kFrom16;
            }
            // The extra frame has to be refreshed only when frame 0 has just been written. Without
            // this copy, interpolation across the end of the ring would blend in stale samples.
            if (pos == 0)
                std::copy(line.begin(), line.begin() + c, line.begin() + length * c);
            pos = (pos + 1) % length;
            // The phase counts in cycles, so the three taps run a quarter of a cycle apart. They
            // are computed from the phase before it advances and take effect in the next frame.
            taps[0] = half + span * (static_cast<float>(SoundTestRefCos(phase - 0.25f)) + 1.0f);
            taps[1] = half + span * (static_cast<float>(SoundTestRefCos(phase)) + 1.0f);
            taps[2] = half + span * (static_cast<float>(SoundTestRefCos(phase + 0.25f)) + 1.0f);
            phase += increment;
        }
        return out;
    }
};

TEST_F(SoundDspEffectUnitsTest, ChorusMatchesTheReference) {
    std::vector<float> in = Signal(48000);
    struct {
        float delay, rate, depth, feedback;
    } rows[] = {{40, 0.8f, 0.03f, 0}, {12.5f, 3.3f, 0.2f, 0.45f}};
    for (const auto& row : rows) {
        SoundDspUnit* unit = Create(SOUND_DSP_ID_CHORUS);
        // Parameters 4 to 7 are delay, rate, depth and feedback. The second row adds feedback, so
        // errors in the stored mix would come round again.
        unit->SetParameter(4, row.delay);
        unit->SetParameter(5, row.rate);
        unit->SetParameter(6, row.depth);
        unit->SetParameter(7, row.feedback);
        RefChorus ref;
        ref.depth = row.depth;
        ref.rate = row.rate;
        ref.feedback = row.feedback;
        // The delay is truncated to whole frames before it is doubled: 12.5 ms gives 600 and then
        // 1200. The minimum is 4 frames.
        ref.length = std::max<uint32_t>(4, 2 * static_cast<uint32_t>(row.delay * 48000.0f * 0.001f));
        std::vector<double> expect = ref.Run(in, 2, 48000);
        EXPECT_LE(MaxError(SoundTestRun(unit, in, 2), expect), 1e-5 + 4 * kFrom16) << row.delay;
    }
}

TEST_F(SoundDspEffectUnitsTest, ChorusLengthsAndFrozenTaps) {
    // 1 ms at 1000 Hz is one frame, doubled to 2 and raised to the minimum of 4.
    struct {
        int32_t rate;
        float delay;
        uint32_t length;
    } rows[] = {{48000, 40, 3840}, {1000, 1, 4}};
    for (const auto& row : rows) {
        SoundDspUnit* unit = Create(SOUND_DSP_ID_CHORUS, row.rate);
        unit->SetParameter(4, row.delay);
        unit->SetParameter(5, 0.0f);
        // With a zero rate only tap 1 at half + length x h (one step below the top of
        // its sweep) carries the impulse back; the wet taps 2 and 3 are silenced.
        unit->SetParameter(2, 0);
        unit->SetParameter(3, 0);
        unit->SetParameter(0, 0);
        std::vector<float> in(static_cast<size_t>(3 * row.length) * 2, 0.0f);
        in[2] = in[3] = 1.0f;  // frame 1, after the taps have settled at phase 0
        std::vector<float> out = SoundTestRun(unit, in, 2);
        // For 48000 Hz the tap rests near 1920 + 57.6 = 1977.6.
        double h = 0.03 * 0.5, tap = (row.length >> 1) + row.length * h * (SoundTestRefCos(-0.25) + 1);
        size_t peak = 0;
        for (size_t f = 0; f < out.size() / 2; ++f) {
            if (std::fabs(out[f * 2]) > std::fabs(out[peak * 2]))
                peak = f;
        }
        // The impulse was written at frame 1 and returns length minus tap frames later: 1 + 3840 -
        // 1977 = 1864. Interpolation splits it over two frames, and with a fraction of 0.6 the
        // larger part falls one frame earlier, hence the tolerance of 1.
        EXPECT_NEAR(static_cast<double>(peak), 1 + row.length - std::floor(tap), 1.0) << row.rate;
    }
}

struct RefFlange {
    float depth = 1, rate = 0.1f;
    double dry = 0.45f, wet = 0.55f;
    uint32_t length = 0;
    std::vector<double> Run(const std::vector<float>& in, int32_t c, int32_t outputRate) {
        // As in the chorus, one extra frame mirrors frame 0 for the interpolation.
        std::vector<int16_t> line((length + 1) * c);
        std::vector<double> out(in.size());
        float h = depth * 0.5f, tap = 0, phase = 0, increment = rate / static_cast<float>(outputRate);
        uint32_t pos = 0;
        for (size_t f = 0; f < in.size() / c; ++f) {
            // One tap serves all channels of a frame. It starts at 0, which is a delay of the full
            // line.
            uint32_t i = static_cast<uint32_t>(tap);
            double fr = tap - i;
            uint32_t p = (i + pos) % length;
            for (int32_t j = 0; j < c; ++j) {
                // Both neighbours are fetched before the store, because either of them can be the
                // slot at pos that is about to be replaced.
                double x = in[f * c + j], a = line[p * c + j], b = line[(p + 1) * c + j];
                // This line uses 32768 for storing and reading, unlike the chorus. An input of 1.0
                // is clamped to 32767, while the dry part of the output keeps the unclamped input.
                line[pos * c + j] = Store16(x * 32768);
                out[f * c + j] = wet * (a / 32768 * (1 - fr) + fr * b / 32768) + dry * x;
            }
            if (pos == 0)
                std::copy(line.begin(), line.begin() + c, line.begin() + length * c);
            pos = (pos + 1) % length;
            // At depth 1, h is 0.5 and the tap sweeps from 0 to length - 1, so the delay goes from
            // the full line down to one frame and never reaches zero.
            tap = (static_cast<float>(SoundTestRefCos(phase - 0.25f)) + 1.0f) * static_cast<float>(length - 1) * h;
            phase += increment;
        }
        return out;
    }
};

TEST_F(SoundDspEffectUnitsTest, FlangeMatchesTheReferenceAndClampsItsStore) {
    std::vector<float> in = Signal(44100, 1.3f);  // past full scale: stored clamped
    // The expected lengths follow the depth: 441 frames at depth 1, 441 * 0.37 = 163.17 cut to
    // 163, and 441 * 0.01 = 4.41 cut to 4.
    struct {
        float depth, rate;
        uint32_t length;
    } rows[] = {{1.0f, 0.1f, 441}, {0.01f, 5.0f, 4}, {0.37f, 2.2f, 163}};
    for (const auto& row : rows) {
        SoundDspUnit* unit = Create(SOUND_DSP_ID_FLANGE, 44100);
        unit->SetParameter(2, row.depth);
        unit->SetParameter(3, row.rate);
        RefFlange ref;
        ref.depth = row.depth;
        ref.rate = row.rate;
        ref.length = row.length;
        EXPECT_LE(MaxError(SoundTestRun(unit, in, 2), ref.Run(in, 2, 44100)), 1e-5) << row.depth;
    }
}

TEST_F(SoundDspEffectUnitsTest, ModulatedDelaysPassBlocksWiderThanTheirLine) {
    for (int32_t type : {SOUND_DSP_ID_CHORUS, SOUND_DSP_ID_FLANGE}) {
        SoundDspUnit* unit = Create(type, 48000, 2);
        // 512 frames of 16 channels go to units created for a two-channel output. The comparison
        // is exact, so no gain or mix may be applied.
        std::vector<float> in = SoundTestNoise(16 * 512);
        EXPECT_EQ(in, SoundTestRun(unit, in, 16)) << type;
    }
}

// ---- Compressor, normalizer, distortion, oscillator ----------------------------------------

TEST_F(SoundDspEffectUnitsTest, CompressorAndNormalizerMatchTheReference) {
    const double rate = 48000;
    std::vector<float> in = Signal(48000, 1.6f);
    SoundDspUnit* comp = Create(SOUND_DSP_ID_COMPRESSOR);
    // Parameters 0 to 3 are threshold in dB, attack and release in milliseconds, and make-up gain
    // in dB.
    comp->SetParameter(0, -12);
    comp->SetParameter(1, 20);
    comp->SetParameter(2, 300);
    comp->SetParameter(3, 6);
    {
        // The peak memory falls by 10 full scales per second. The smoothing factors are per frame:
        // 20 ms at 48000 Hz gives exp(-1 / 960). The threshold of -12 dB is about 0.251 and the
        // make-up of 6 dB about 1.995.
        double fall = 10 / rate, tg = pow(10.0, -12 * 0.05), ac = exp(-1000 / (20 * rate)),
               rc = exp(-1000 / (300 * rate)), mg = pow(10.0, 6 * 0.05), env = 1, peak[2] = {0, 0};
        std::vector<double> ref(in.size());
        for (size_t f = 0; f < in.size() / 2; ++f) {
            double l = 0;
            for (int j = 0; j < 2; ++j) {
                // The peak falls first and is then raised to the current sample, so it never drops
                // below the signal. The louder channel sets the level for both, which keeps the
                // stereo balance.
                peak[j] -= fall;
                peak[j] = std::max(peak[j], std::fabs(static_cast<double>(in[f * 2 + j])));
                l = std::max(l, peak[j]);
            }
            l /= tg;
            // After the division by the threshold, 1 means "at the threshold". The attack factor
            // applies while the level is above it and the release factor otherwise, whichever way
            // the envelope is moving.
            env = l + (l > 1 ? ac : rc) * (env - l);
            for (int j = 0; j < 2; ++j)
                ref[f * 2 + j] = env <= 1 ? in[f * 2 + j] * mg : in[f * 2 + j] * mg / env;
        }
        EXPECT_LE(MaxError(SoundTestRun(comp, in, 2), ref), 1e-5 * 4);  // outputs reach 4x full scale
    }
    SoundDspUnit* norm = Create(SOUND_DSP_ID_NORMALIZE);
    // Parameter 0 is the fade time in milliseconds; 250 ms at 48000 Hz lets the peak fall by
    // 1/12000 per frame, so going from 1 to the floor of 0.1 takes 10800 frames.
    norm->SetParameter(0, 250);
    std::vector<float> quiet = Signal(48000, 0.05f);
    for (size_t i = quiet.size() / 2; i < quiet.size() * 3 / 4; ++i)
        quiet[i] *= 12;  // a loud stretch drops the gain at once
    {
        // The peak memory is float between frames, as in the unit.
        float fall = 1.0f / (250.0f * static_cast<float>(rate) * 0.001f), peak = 1;
        std::vector<double> ref(quiet.size());
        for (size_t f = 0; f < quiet.size() / 2; ++f) {
            // The floor is applied before the samples are looked at, so the peak is never below
            // 0.1 and the gain never above 10; the limit of 20 in the gain below does not take
            // effect with this floor.
            peak = std::max(peak - fall, 0.1f);
            for (int j = 0; j < 2; ++j)
                peak = std::max(peak, std::fabs(quiet[f * 2 + j]));
            // The gain uses the peak of the current frame, so a sudden loud sample is already
            // scaled by its own level: a jump to 0.6 comes out at no more than 1.
            for (int j = 0; j < 2; ++j)
                ref[f * 2 + j] = quiet[f * 2 + j] * std::min(20.0, 1.0 / peak);
        }
        EXPECT_LE(MaxError(SoundTestRun(norm, quiet, 2), ref), 1e-5);
    }
}

TEST_F(SoundDspEffectUnitsTest, CompressorAndNormalizerEnvelopes) {
    // Threshold 0 dB: a steady 0.5 is passed at make-up gain; 2.0 is pulled toward 1.
    SoundDspUnit* comp = Create(SOUND_DSP_ID_COMPRESSOR);
    std::vector<float> half(48000 * 2, 0.5f), two(48000 * 2, 2.0f);
    std::vector<float> out = SoundTestRun(comp, half, 2);
    // The comparison can be exact because an envelope at or below 1 skips the division.
    EXPECT_EQ(0.5f, out.back());
    // The unit keeps its state from the 0.5 run, so the envelope starts low and climbs toward 2,
    // taking the output from near 2 down to 2 / 2 = 1.
    out = SoundTestRun(comp, two, 2);
    EXPECT_NEAR(1.0, out.back(), 1e-3);
    EXPECT_GT(out[2], 1.5f);  // the attack takes time
    // Silence settles the normalizer's gain at min(20, 1 / 0.1) = 10.
    SoundDspUnit* norm = Create(SOUND_DSP_ID_NORMALIZE);
    norm->SetParameter(0, 0);
    std::vector<float> tiny(2 * 8, 0.001f);
    out = SoundTestRun(norm, tiny, 2);
    EXPECT_FLOAT_EQ(0.01f, out.back());
    // Reset puts the peak back up. The single frame that follows must already have the full gain
    // of 10.
    EXPECT_EQ(SOUND_OK, norm->Reset());
    out = SoundTestRun(norm, std::vector<float>(2, 0.001f), 2);
    EXPECT_FLOAT_EQ(0.01f, out.back());  // fade 0: the reset peak falls at once
}

TEST_F(SoundDspEffectUnitsTest, DistortionPlainAndVectorPaths) {
    std::vector<float> in = Signal(48000, 1.2f);
    for (float level : {0.0f, 0.5f, 0.93f, 1.0f}) {
        SoundDspUnit* unit = Create(SOUND_DSP_ID_DISTORTION);
        unit->SetParameter(0, level);
        // Level 0.5 gives k = 2, so an input of 0.5 becomes 3 * 0.5 / 2 = 0.75, while 1.0 stays
        // 1.0. At level 1 the formula would divide by zero, so a fixed large factor takes its
        // place.
        double k = level < 1 ? 2.0 * level / (1 - level) : 19994.681640625;
        std::vector<double> ref(in.size());
        for (size_t i = 0; i < in.size(); ++i)
            ref[i] = (1 + k) * in[i] / (1 + k * std::fabs(in[i]));
        // The scalar path is forced only for this run and released before any assertion that could
        // leave the test, so the second run can choose the vector path.
        SoundCpuForceScalar(true);
        std::vector<float> plain = SoundTestRun(unit, in, 2);
        SoundCpuForceScalar(false);
        EXPECT_LE(MaxError(plain, ref), 1e-5) << level;
        // With k = 0 the curve is the identity, and the scalar path must return the input bit for
        // bit.
        if (level == 0.0f) {
            EXPECT_EQ(in, plain);
        }
        if (!SoundCpuHasSse())
            continue;
        std::vector<float> vec = SoundTestRun(unit, in, 2, 77);  // odd blocks reach the one-by-one tail
        // The bound is relative to the scalar sample, so small outputs are held to a
        // proportionally small error and a zero must stay exactly zero.
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_LE(std::fabs(vec[i] - plain[i]), std::fabs(plain[i]) * (1.0 / 2048)) << level << " at " << i;
    }
    SoundDspUnit* unit = Create(SOUND_DSP_ID_DISTORTION);
    unit->SetParameter(0, 1.0f);
    SoundCpuForceScalar(true);
    EXPECT_NEAR(0.99995, SoundTestRun(unit, {0.5f, 0.5f}, 2)[0], 1e-5);
}

TEST_F(SoundDspEffectUnitsTest, OscillatorWaveformsMatchTheReference) {
    // Waveforms 0 to 4 are sine, square, rising saw, falling saw and triangle. Noise, 5, has no
    // formula to compare with and is tested separately below.
    for (int waveform = 0; waveform <= 4; ++waveform) {
        SoundDspUnit* unit = Create(SOUND_DSP_ID_OSCILLATOR, 44100);
        unit->SetParameter(0, static_cast<float>(waveform));
        unit->SetParameter(1, 220);
        std::vector<float> in(44100, 0.0f);
        std::vector<float> out = SoundTestRun(unit, in, 1);
        // The phase is float between samples, as in the unit.
        float p = 0, inc = 220.0f / 44100.0f, step = inc * static_cast<float>(2 * kPi);
        // The sign of the square, and the slope of the triangle.
        int direction = 1;
        std::vector<double> ref(in.size());
        for (size_t i = 0; i < in.size(); ++i) {
            switch (waveform) {
                case 0:
                    ref[i] = sin(static_cast<double>(p));
                    p += step;
                    if (p >= static_cast<float>(2 * kPi))
                        p -= static_cast<float>(2 * kPi);
                    break;
                case 1:
                    // The sample is taken before the phase advances, so a flip shows from the next
                    // sample on. The remainder is kept at the wrap; resetting the phase to 0 would
                    // slowly shift the edges.
                    ref[i] = direction;
                    p += inc;
                    if (p >= 1) {
                        direction = -direction;
                        p -= 1;
                    }
                    break;
                case 2:
                case 3:
                    // A phase from 0 to 1 maps to -1 to 1 for the rising saw and to the mirror
                    // image for the falling one.
                    ref[i] = waveform == 2 ? 2 * p - 1 : 1 - 2 * p;
                    p += inc;
                    if (p >= 1)
                        p -= 1;
                    break;
                default: {
                    // Here p is the output itself and moves by twice the increment. A step that
                    // would leave the range from -1 to 1 only reverses the direction, so the value
                    // at each turn is repeated once.
                    ref[i] = p;
                    float next = p + static_cast<float>(direction) * inc * 2.0f;
                    if (next > 1 || next < -1)
                        direction = -direction;
                    else
                        p = next;
                }
            }
        }
        // The count tells a slow drift from a single misplaced edge, where one sample of a square
        // is off by 2.
        size_t differing = 0;
        double worst = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            double e = std::fabs(out[i] - ref[i]);
            if (e > 1e-5)
                ++differing;
            worst = std::max(worst, e);
        }
        EXPECT_EQ(0u, differing) << "waveform " << waveform << " worst " << worst;
    }
    // The square flips every 200.45 samples; saw up starts at -1.
    SoundDspUnit* square = Create(SOUND_DSP_ID_OSCILLATOR, 44100);
    square->SetParameter(0, 1);
    std::vector<float> out = SoundTestRun(square, std::vector<float>(44100, 0.0f), 1);
    int flips = 0;
    for (size_t i = 1; i < out.size(); ++i)
        flips += out[i] != out[i - 1];
    // Flip number n shows at the first sample not below n * 200.45. The 220th would fall on sample
    // 44100, one past the end of the run, which leaves 219.
    EXPECT_EQ(219, flips);
    SoundDspUnit* saw = Create(SOUND_DSP_ID_OSCILLATOR, 44100);
    saw->SetParameter(0, 2);
    EXPECT_EQ(-1.0f, SoundTestRun(saw, std::vector<float>(4, 0.0f), 1)[0]);
    // Noise comes from the engine's seeded generator: one seed, one sequence.
    SoundDspUnit* noise = Create(SOUND_DSP_ID_OSCILLATOR, 44100);
    noise->SetParameter(0, 5);
    std::string text;
    Get(noise, 0, &text);
    EXPECT_EQ("noise", text);
    // Seeding right before each run is what makes the two equal; other use of the generator in
    // between would shift the sequence.
    SoundRandSeed(7);
    std::vector<float> a = SoundTestRun(noise, std::vector<float>(1000, 0.0f), 1);
    SoundRandSeed(7);
    EXPECT_EQ(a, SoundTestRun(noise, std::vector<float>(1000, 0.0f), 1));
    for (float v : a)
        ASSERT_TRUE(v >= -1.0f && v < 1.0f);
}

// ---- Reverb --------------------------------------------------------------------------------

struct RefReverb {
    // A ring with its own position. The store is the memory of the damping filter and is touched
    // only by the combs.
    struct Line {
        std::vector<double> buffer;
        size_t index = 0;
        double store = 0;
    };
    // The defaults match an untouched unit: wet1 is 3 * 0.33 and dry is 2 * 0.66, where 0.33 and
    // 0.66 are what parameters 2 and 3 report. With wet2 at 0 neither side hears the other's
    // reverb.
    double gain = 0.015, feedback = 0.84, damp1 = 0.2, wet1 = 0.99, wet2 = 0, dry = 1.32;
    Line combs[2][8], allpasses[2][4];
    RefReverb() {
        // The right side's lines are 23 samples longer than the left's, so the same mono input
        // gives two different tails.
        const int comb[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617}, ap[4] = {556, 441, 341, 225};
        for (int s = 0; s < 2; ++s) {
            for (int i = 0; i < 8; ++i)
                combs[s][i].buffer.assign(comb[i] + 23 * s, 0.0);
            for (int i = 0; i < 4; ++i)
                allpasses[s][i].buffer.assign(ap[i] + 23 * s, 0.0);
        }
    }
    // Produces one sample and advances every line of that side by one step, so it must run exactly
    // once per frame for each active side.
    double Side(int s, double x) {
        double sum = 0;
        // The eight combs run in parallel on the same input and their delayed outputs are summed.
        // The feedback goes through a one-pole low-pass, so high frequencies die away sooner.
        for (Line& c : combs[s]) {
            double out = c.buffer[c.index];
            c.store = out * (1 - damp1) + c.store * damp1;
            c.buffer[c.index] = x + c.store * feedback;
            c.index = (c.index + 1) % c.buffer.size();
            sum += out;
        }
        // The four allpasses run in series. With an empty slot, an input of 1 stores 1 and gives
        // -1; the stored 1 comes back once the line has gone round.
        for (Line& a : allpasses[s]) {
            double b = a.buffer[a.index];
            a.buffer[a.index] = sum + b * 0.5;
            a.index = (a.index + 1) % a.buffer.size();
            sum = b - sum;
        }
        return sum;
    }
    std::vector<double> Run(const std::vector<float>& in, int32_t c, uint32_t mask) {
        // Channels outside the mask, and those from the third on, keep this copy of the input.
        std::vector<double> out(in.begin(), in.end());
        for (size_t f = 0; f < in.size() / c; ++f) {
            // Both sides are fed the same mono sum. With one channel the right input counts as 0,
            // so the sum is the left sample alone.
            double l = in[f * c], r = c > 1 ? in[f * c + 1] : 0, x = (r + l) * gain;
            // A side whose bit is off does not run: its lines stay as they are, and it adds 0 to
            // the other side through wet2.
            double L = (mask & 1) ? Side(0, x) : 0, R = (mask & 2) ? Side(1, x) : 0;
            if (mask & 1)
                out[f * c] = l * dry + R * wet2 + L * wet1;
            if (mask & 2)
                out[f * c + 1] = r * dry + R * wet1 + L * wet2;
        }
        return out;
    }
};

TEST_F(SoundDspEffectUnitsTest, ReverbMatchesTheReferenceInEveryLayout) {
    std::vector<float> stereo = Signal(48000);
    struct {
        int32_t channels;
        uint16_t mask;
        float width;
    } rows[] = {{2, 0xFFFF, 1.0f}, {2, 0x1, 1.0f}, {2, 0xFFFF, 0.0f}, {1, 0xFFFF, 1.0f}, {6, 0x2, 0.4f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.channels << " channels, mask " << row.mask);
        std::vector<float> in(stereo.size() / 2 * row.channels);
        for (size_t f = 0; f < in.size() / row.channels; ++f) {
            // Each channel gets its own level, 1, 0.9, 0.8 and so on, so a mix-up between channels
            // would show.
            for (int32_t j = 0; j < row.channels; ++j)
                in[f * row.channels + j] = stereo[f * 2 + j % 2] * (1 - 0.1f * j);
        }
        SoundDspUnit* unit = Create(SOUND_DSP_ID_REVERB);
        unit->SetParameter(4, row.width);
        unit->m_state.channelMask = row.mask;
        RefReverb ref;
        // The product is formed in float and then widened, to keep its single-precision rounding.
        double wet = static_cast<double>(0.33f * 3.0f);
        // Width 1 gives 0.99 and 0, width 0 gives 0.495 for both, and width 0.4 gives 0.693 and
        // 0.297. The two always add up to wet.
        ref.wet1 = wet * (row.width + 1) * 0.5;
        ref.wet2 = wet * (1 - row.width) * 0.5;
        // Limits the mask to the channels the reverb handles: both bits from two channels up, only
        // bit 0 for mono. Without this the reference would write a second channel that a mono
        // block lacks.
        uint32_t mask = row.mask & (row.channels > 1 ? 3u : 1u);
        std::vector<double> expect = ref.Run(in, row.channels, mask);
        std::vector<float> out = SoundTestRun(unit, in, row.channels);
        EXPECT_LE(RelativeRms(out, expect), 1e-4);
        for (size_t f = 0; f < in.size() / row.channels; ++f) {
            for (int32_t j = 0; j < row.channels; ++j) {
                // Untouched channels are compared exactly, so even a gain of 1 with rounding would
                // fail.
                if (j >= 2 || !(mask & (1u << j))) {
                    ASSERT_EQ(in[f * row.channels + j], out[f * row.channels + j]);
                }
            }
        }
        if (row.width == 0.0f) {
            // Both outputs carry the same reverb: their difference is the dry difference.
            for (size_t f = 0; f < 2000; ++f)
                ASSERT_NEAR(out[f * 2] - out[f * 2 + 1], (in[f * 2] - in[f * 2 + 1]) * 1.32, 1e-5);
        }
    }
}

TEST_F(SoundDspEffectUnitsTest, ReverbDefaultsAndFreeze) {
    SoundDspUnit* unit = Create(SOUND_DSP_ID_REVERB);
    std::string text;
    EXPECT_NEAR(0.5f, Get(unit, 0, &text), 1e-6);
    EXPECT_EQ("0.50", text);
    EXPECT_NEAR(0.33f, Get(unit, 2), 1e-6);
    EXPECT_NEAR(0.66f, Get(unit, 3), 1e-6);
    EXPECT_EQ(0.0f, Get(unit, 5, &text));
    EXPECT_EQ("NORMAL", text);
    // Two units with the same tail: frozen, new input is ignored and the tail keeps its
    // energy over seconds, while the normal unit's dies away.
    SoundDspUnit* normal = Create(SOUND_DSP_ID_REVERB);
    std::vector<float> in = Signal(48000);
    in.resize(2 * 8000);
    SoundTestRun(unit, in, 2);
    SoundTestRun(normal, in, 2);
    // 0.7 must read back as exactly 1, which makes parameter 5 a switch as well.
    unit->SetParameter(5, 0.7f);
    EXPECT_EQ(1.0f, Get(unit, 5, &text));
    EXPECT_EQ("FREEZE", text);
    // Parameter 3 is the dry gain. At 0 the output is the tail alone, so input cannot leak into
    // the comparison or the energies.
    for (SoundDspUnit* u : {unit, normal})
        u->SetParameter(3, 0);
    std::vector<float> silence(2 * 48000, 0.0f);
    auto energy = [](const std::vector<float>& v) {
        double e = 0;
        for (float x : v)
            e += x * x;
        return e;
    };
    // The twin goes through the same input and settings as the first unit, so both hold the same
    // frozen tail.
    SoundDspUnit* twin = Create(SOUND_DSP_ID_REVERB);
    SoundTestRun(twin, in, 2);
    twin->SetParameter(5, 1);
    twin->SetParameter(3, 0);
    std::vector<float> noisy = Signal(48000);
    // One unit gets noise and the other silence, and the outputs must be identical. Both advance
    // by one second here.
    EXPECT_EQ(SoundTestRun(twin, noisy, 2), SoundTestRun(unit, silence, 2));
    double frozenFirst = energy(SoundTestRun(unit, silence, 2)), normalFirst = energy(SoundTestRun(normal, silence, 2));
    for (int second = 0; second < 3; ++second) {
        SoundTestRun(unit, silence, 2);
        SoundTestRun(normal, silence, 2);
    }
    // Three more seconds have passed since the first measurement. The frozen tail must keep over
    // half its energy, and the normal one must fall below a thousandth of its own.
    EXPECT_GT(energy(SoundTestRun(unit, silence, 2)), frozenFirst * 0.5);
    EXPECT_LT(energy(SoundTestRun(normal, silence, 2)), normalFirst * 1e-3);
}

}  // namespace

}  // namespace SoundDspEffectUnitsTest_cpp

/*
 * Checks the resampling kernels against formulas written out here, once in float and once in
 * double. Source makes seeded sample data with guard frames on both sides and can give any element
 * as a number, which the formulas turn into the expected output. The scalar paths must match the
 * float formula to the bit; the SSE paths are then compared with the scalar ones, and the AVX2
 * loop with the four-frame one. The code path is picked by process-wide switches, so tests set
 * them before running a kernel and they are put back afterwards.
 */
#include "External/Src/Mixr/src/SoundResample.h"

#include "Base/Rtl/Cpu.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "Support/VectorState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace SoundResampleTest_cpp {

namespace {

// The position in this table is the method number used throughout: NAMES, TOLERANCE and the cases
// of both formulas follow the same order and must change together with it.
constexpr SoundResampleKernel KERNELS[] = {SoundResampleNone, SoundResampleLinear, SoundResampleCubic,
                                           SoundResampleSpline};
constexpr const char* NAMES[] = {"none", "linear", "cubic", "spline"};
// Bytes per element, indexed by the format constant itself, so the table depends on the values of
// those constants.
constexpr size_t BYTES[] = {0, 1, 2, 3, 4, 4};
// Needs to be at least 2, since the formulas look two frames back; the same number of frames
// follows the data for the three they look ahead.
constexpr int32_t GUARD = 8;  // frames before the source pointer

// Source data of one format: frames of channels elements, GUARD frames before the
// pointer handed to the kernels.
struct Source {
    int32_t format;
    int32_t channels;
    std::vector<uint8_t> bytes;

    Source(int32_t f, int32_t c, int32_t frames, uint32_t seed) : format(f), channels(c) {
        // The guard counts twice, before and after: 200 stereo 16-bit frames take (200 + 16) * 2 *
        // 2 = 864 bytes.
        bytes.resize(static_cast<size_t>(frames + 2 * GUARD) * c * BYTES[f]);
        std::mt19937 random(seed);
        // Floats are drawn as values because random bytes could form NaN or infinity. For the
        // integer formats any byte pattern is a valid sample, so random bytes cover the full
        // range, extremes included.
        if (f == SOUND_FORMAT_PCMFLOAT) {
            std::uniform_real_distribution<float> value(-1.0f, 1.0f);
            for (size_t i = 0; i < bytes.size(); i += 4) {
                float v = value(random);
                memcpy(&bytes[i], &v, 4);
            }
        } else {
            for (uint8_t& b : bytes)
                b = static_cast<uint8_t>(random());
        }
    }
    const void* Data() const { return bytes.data() + static_cast<size_t>(GUARD) * channels * BYTES[format]; }
    // Element i (relative to the data pointer) in double, by the conversion rules.
    double Value(ptrdiff_t i) const {
        // The index may be negative, down to -GUARD * channels, hence the signed element size.
        const uint8_t* p = static_cast<const uint8_t*>(Data()) + i * static_cast<ptrdiff_t>(BYTES[format]);
        switch (format) {
            case SOUND_FORMAT_PCM8:
                // Eight-bit samples are signed: byte 0x80 is -128 and gives -1.0.
                return static_cast<int8_t>(p[0]) / 128.0;
            case SOUND_FORMAT_PCM16: {
                int16_t v;
                // Copied rather than read through a cast pointer, as the bytes belong to a uint8_t
                // array.
                memcpy(&v, p, 2);
                return v / 32768.0;
            }
            case SOUND_FORMAT_PCM24:
                // Little-endian, with the sign taken from the top byte: 00 00 80 is -128 * 65536 =
                // -8388608 and gives -1.0. Multiplying avoids shifting a negative number left.
                return (p[0] | (p[1] << 8) | (static_cast<int8_t>(p[2]) * 65536)) / 8388608.0;
            case SOUND_FORMAT_PCM32: {
                int32_t v;
                memcpy(&v, p, 4);
                return v / 2147483648.0;
            }
            default: {
                float v;
                memcpy(&v, p, 4);
                return v;
            }
        }
    }
    // The same in float, as the kernels convert (the 32-bit integer rounds once).
    float FloatValue(ptrdiff_t i) const {
        // A 32-bit integer can need more than float's 24 significant bits, so the cast rounds;
        // scaling by a power of two adds no error. The narrower formats fit in a float exactly, so
        // going through Value loses nothing.
        if (format == SOUND_FORMAT_PCM32) {
            int32_t v;
            memcpy(&v, static_cast<const uint8_t*>(Data()) + i * 4, 4);
            return static_cast<float>(v) * (1.0f / 2147483648.0f);
        }
        return static_cast<float>(Value(i));
    }
};

// The formulas in float, term for term in their written order.
float FloatFormula(int method, const float* x, float t) {  // x[k + 2] is x(k)
    // The window runs from two frames before the current one to three after it. The lower methods
    // ignore the outer entries.
    float xm2 = x[0], xm1 = x[1], x0 = x[2], x1 = x[3], x2 = x[4], x3 = x[5];
    switch (method) {
        case 0:
            return x0;
        case 1:
            return x0 * (1.0f - t) + x1 * t;
        case 2:
            // Float addition is not associative, so regrouping these terms would change the last
            // bits and break the memcmp in the test that uses them.
            return x0 + t * ((x1 - xm1) / 2.0f +
                             t * (xm1 + 2.0f * x1 - (5.0f * x0 + x2) / 2.0f + t * (x2 + 3.0f * (x0 - x1) - xm1) / 2.0f));
        default:
            // The factor is 1/24 rounded to float. At t = 1 the weights of x1 sum to 24 and those
            // of x0 to -24, while the others cancel, so the curve ends on x1.
            return x0 + (t * 0.041666668f) *
                            (16.0f * (x1 - xm1) + 2.0f * (xm2 - x2) +
                             t * (16.0f * (xm1 + x1) - xm2 - 30.0f * x0 - x2 +
                                  t * (66.0f * x1 - 70.0f * x0 - 33.0f * x2 + 7.0f * x3 + 39.0f * xm1 - 9.0f * xm2 +
                                       t * (126.0f * x0 - 124.0f * x1 + 61.0f * x2 - 64.0f * xm1 - 12.0f * x3 +
                                            13.0f * xm2 +
                                            t * (25.0f * (xm1 - x2) + 50.0f * (x1 - x0) + 5.0f * (x3 - xm2))))));
    }
}

// The interpolating polynomials in double precision.
double DoubleFormula(int method, const double* x, double t) {
    double xm2 = x[0], xm1 = x[1], x0 = x[2], x1 = x[3], x2 = x[4], x3 = x[5];
    switch (method) {
        case 0:
            return x0;
        case 1:
            return x0 + (x1 - x0) * t;
        case 2: {
            // Cubic through x0 and x1 with slope (x1 - xm1) / 2 at x0. For samples -1, 0, 1, 2
            // this gives a = 0, b = 0 and c = 1, so the result is t itself.
            double a = (3 * (x0 - x1) - xm1 + x2) / 2;
            double b = 2 * x1 + xm1 - (5 * x0 + x2) / 2;
            double c = (x1 - xm1) / 2;
            return ((a * t + b) * t + c) * t + x0;
        }
        default: {
            double c1 = 16 * (x1 - xm1) + 2 * (xm2 - x2);
            double c2 = 16 * (xm1 + x1) - xm2 - 30 * x0 - x2;
            double c3 = 66 * x1 - 70 * x0 - 33 * x2 + 7 * x3 + 39 * xm1 - 9 * xm2;
            double c4 = 126 * x0 - 124 * x1 + 61 * x2 - 64 * xm1 - 12 * x3 + 13 * xm2;
            double c5 = 25 * (xm1 - x2) + 50 * (x1 - x0) + 5 * (x3 - xm2);
            // The same polynomial as the float one with its coefficients gathered first; in double
            // the grouping hardly matters, so this serves as the reference for accuracy.
            return x0 + t / 24 * ((((c5 * t + c4) * t + c3) * t + c2) * t + c1);
        }
    }
}

// None differs only where a 32-bit sample rounds to float (half a unit at 1.0).
constexpr double TOLERANCE[] = {2.99e-8, 5e-7, 2e-6, 1e-5};

// Turns frames into 32.32 fixed point, 2^32 units to a frame: 100.5 gets whole part 100 and
// fraction 0x80000000. Going through a signed integer keeps negative steps valid: -0.61 has -1 in
// its upper half and a fraction of 0.39 in its lower, so adding it steps backwards.
SoundFixed FixedOf(double frames) {
    return static_cast<SoundFixed>(static_cast<int64_t>(std::llround(frames * 4294967296.0)));
}

class SoundResampleTest : public testing::Test {
protected:
    // The scalar switch is global and would carry over into later tests. TearDown also runs after
    // a failed ASSERT, which leaves the test body early.
    void TearDown() override { SoundCpuForceScalar(false); }
};

}  // namespace

TEST_F(SoundResampleTest, EveryKernelFormatAndShapeFollowsItsFormula) {
    // Bit equality is asked of the scalar code; the SSE paths have their own test with a
    // tolerance.
    SoundCpuForceScalar(true);
    // Covers stretching, skipping, running backwards, a step just under one frame and a whole step
    // whose start still has a fraction.
    const double steps[] = {0.37, 1.7231, -0.61, 0.999999, 2.0, -1.3};
    const int32_t channelCounts[] = {1, 2, 3, 6, 8};
    constexpr uint32_t FRAMES = 37;  // four-frame blocks and a remainder
    for (int32_t format = SOUND_FORMAT_PCM8; format <= SOUND_FORMAT_PCMFLOAT; ++format) {
        for (int32_t channels : channelCounts) {
            Source source(format, channels, 200, static_cast<uint32_t>(format * 31 + channels));
            for (int method = 0; method < 4; ++method) {
                for (double step : steps) {
                    // Starts mid-source so that both directions fit: 36 steps of 2.0 reach frame
                    // 172 and 36 steps of -1.3 reach frame 53, so the window stays within the 200
                    // frames.
                    SoundFixed start = FixedOf(100.123456789);
                    SoundFixed position = start;
                    SoundFixed stepFixed = FixedOf(step);
                    // An output the kernel skipped stays NaN and fails the comparison below.
                    std::vector<float> out(FRAMES * channels, NAN);
                    KERNELS[method](out.data(), FRAMES, source.Data(), format, &position, stepFixed, channels);
                    // The kernel must leave the position on the frame after the last one written,
                    // exact in fixed point, so that consecutive blocks join up.
                    EXPECT_EQ(position, start + FRAMES * stepFixed);
                    SoundFixed at = start;
                    double worst = 0;
                    for (uint32_t n = 0; n < FRAMES; ++n, at += stepFixed) {
                        int32_t p = SoundFixedWhole(at);
                        // Scales by 2^-32 after the fraction is rounded to float, as the expected
                        // bits depend on that. A fraction of 0xFFFFFFFF rounds up and gives t = 1.
                        float t = static_cast<float>(SoundFixedFraction(at)) * 2.3283064e-10f;
                        double td = SoundFixedFraction(at) / 4294967296.0;
                        for (int32_t j = 0; j < channels; ++j) {
                            float xf[6];
                            double xd[6];
                            for (int k = -2; k <= 3; ++k) {
                                // Samples are interleaved: for frame 98 of six channels, channel 4
                                // is element 98 * 6 + 4 = 592.
                                ptrdiff_t i = static_cast<ptrdiff_t>(p + k) * channels + j;
                                xf[k + 2] = source.FloatValue(i);
                                xd[k + 2] = source.Value(i);
                            }
                            float got = out[n * channels + j];
                            float want = FloatFormula(method, xf, t);
                            // Compares bytes, which is stricter than ==, as it also tells -0 from
                            // +0.
                            ASSERT_EQ(memcmp(&got, &want, 4), 0)
                                << NAMES[method] << " format " << format << " channels " << channels << " step " << step
                                << " frame " << n << ": " << got << " vs " << want;
                            // Measured against the unrounded fraction and samples, so the error
                            // includes conversion, rounding of t and the arithmetic.
                            worst = std::max(worst, std::fabs(got - DoubleFormula(method, xd, td)));
                        }
                    }
                    EXPECT_LE(worst, TOLERANCE[method])
                        << NAMES[method] << " format " << format << " channels " << channels << " step " << step;
                }
            }
        }
    }
}

TEST_F(SoundResampleTest, SsePathsMatchTheScalarOnes) {
    if (!SoundCpuHasSse())
        GTEST_SKIP() << "no SSE here";
    const double steps[] = {0.37, 1.7231, -0.61, 0.5};
    for (int32_t channels : {1, 2}) {
        Source source(SOUND_FORMAT_PCM16, channels, 200, 77u + channels);
        for (double step : steps) {
            // No frames, fewer than a group of four, exactly one group, and ten groups with one
            // frame over.
            for (uint32_t frames : {0u, 3u, 4u, 41u}) {
                SoundFixed start = FixedOf(90.777);
                SoundFixed simdPos = start, scalarPos = start;
                // The extra last element holds 9, which samples within -1 to 1 cannot interpolate
                // to, so a write past the end shows.
                std::vector<float> simd(frames * channels + 1, 9.0f), scalar(frames * channels + 1, 9.0f);
                // Set before each run, since the previous pass of the loop left the scalar path
                // forced.
                SoundCpuForceScalar(false);
                SoundResampleLinear(simd.data(), frames, source.Data(), SOUND_FORMAT_PCM16, &simdPos, FixedOf(step),
                                    channels);
                SoundCpuForceScalar(true);
                SoundResampleLinear(scalar.data(), frames, source.Data(), SOUND_FORMAT_PCM16, &scalarPos,
                                    FixedOf(step), channels);
                EXPECT_EQ(simdPos, scalarPos);
                for (size_t i = 0; i < simd.size(); ++i)
                    ASSERT_NEAR(simd[i], scalar[i], 5e-7) << "channels " << channels << " step " << step << " at " << i;
                EXPECT_EQ(simd.back(), 9.0f);  // nothing past the frames asked for
            }
        }
    }
}

// The wide mono loop runs two four-frame groups at a time; each sample must be the one
// the four-frame loop gives, to the bit, whatever the count of groups and the remainder.
TEST_F(SoundResampleTest, WideAndFourFrameMonoLoopsAgreeToTheBit) {
    if (!SoundCpuHasSse() || !(CpuFeatures() & CPU_AVX2))
        GTEST_SKIP() << "no AVX2 here";
    Source source(SOUND_FORMAT_PCM16, 1, 400, 91u);
    // Keeps the earlier limit for the end of the test, as the fixture restores just the scalar
    // switch.
    const uint32_t saved = CpuLimitFeatures(~0u);
    for (double step : {0.37, 1.7231, -0.61, 1.0, 3.99}) {
        for (uint32_t frames : {3u, 8u, 13u, 16u, 45u, 64u}) {
            // Running backwards needs room below: 63 steps of -0.61 from 300.777 end near 262.
            // Forwards, 63 steps of 3.99 from 20.25 end near 272 of the 400 frames.
            const SoundFixed start = FixedOf(step < 0 ? 300.777 : 20.25);
            SoundFixed widePos = start, fourPos = start;
            std::vector<float> wide(frames + 1, 9.0f), four(frames + 1, 9.0f);
            CpuLimitFeatures(~0u);
            SoundResampleLinear(wide.data(), frames, source.Data(), SOUND_FORMAT_PCM16, &widePos, FixedOf(step), 1);
            // Clears the AVX2 bit alone, so the run falls back to the four-frame loop and not to
            // scalar code.
            CpuLimitFeatures(~uint32_t{CPU_AVX2});
            SoundResampleLinear(four.data(), frames, source.Data(), SOUND_FORMAT_PCM16, &fourPos, FixedOf(step), 1);
            EXPECT_EQ(widePos, fourPos) << "step " << step << " frames " << frames;
            // The size takes in the extra last element, so the two loops must also agree on what
            // lies past the frames asked for.
            EXPECT_EQ(memcmp(wide.data(), four.data(), wide.size() * sizeof(float)), 0)
                << "step " << step << " frames " << frames;
        }
    }
    // Reached even when a comparison fails, because the loop uses EXPECT; an ASSERT there would
    // return with AVX2 still masked.
    CpuLimitFeatures(saved);
}

// The wide mono loop hands the frames left over to the four-frame loop: the registers' upper
// halves must be left clear, or every later SSE instruction of the mixer's thread runs
// several times slower.
TEST_F(SoundResampleTest, TheWideMonoLoopLeavesTheVectorUpperHalvesClear) {
    if (!SoundCpuHasSse() || !(CpuFeatures() & CPU_AVX2) || !VectorStateReadable())
        GTEST_SKIP() << "no AVX2 or no register state report here";
    Source source(SOUND_FORMAT_PCM16, 1, 400, 91u);
    for (uint32_t frames : {16u, 45u}) {
        SoundFixed position = FixedOf(20.25);
        std::vector<float> out(frames);
        // The register state is read straight after this call. Code placed in between could use or
        // clear the upper halves and hide what the kernel left.
        SoundResampleLinear(out.data(), frames, source.Data(), SOUND_FORMAT_PCM16, &position, FixedOf(1.7231), 1);
        EXPECT_FALSE(VectorUpperHalvesInUse()) << frames << " frames";
    }
}

// With whole positions t is 0 and each formula reduces to x0, so the samples must come back
// unrounded on the SSE paths as well.
TEST_F(SoundResampleTest, WholeStepsReturnTheFramesExactly) {
    for (bool scalar : {false, true}) {
        SoundCpuForceScalar(scalar);
        for (int32_t format = SOUND_FORMAT_PCM8; format <= SOUND_FORMAT_PCMFLOAT; ++format) {
            for (int32_t channels : {1, 2, 5}) {
                Source source(format, channels, 40, 5u);
                for (int method = 0; method < 5; ++method) {  // 4: an unknown method
                    struct Run {
                        int32_t from;
                        int32_t step;
                        SoundResampleKernel kernel;
                    };
                    // Three ways in: the selected kernel for a step of one, the method's own
                    // kernel with that step, and a backward run. Method 4 has no kernel in the
                    // table, so linear or the selected one stands in.
                    const Run runs[] = {
                        {10, 1, SoundResampleSelect(method, SOUND_FIXED_ONE)},
                        {10, 1, method < 4 ? KERNELS[method] : SoundResampleLinear},
                        {5, -1, method < 4 ? KERNELS[method] : SoundResampleSelect(method, SoundFixedFromFrames(-1))},
                    };
                    for (const Run& run : runs) {
                        SoundFixed position = SoundFixedFromFrames(run.from);
                        float out[7 * 5];
                        run.kernel(out, 3, source.Data(), format, &position, SoundFixedFromFrames(run.step), channels);
                        // From frame 5 with step -1 the frames read are 5, 4 and 3, and the
                        // position ends on 2.
                        EXPECT_EQ(position, SoundFixedFromFrames(run.from + 3 * run.step));
                        for (int n = 0; n < 3; ++n) {
                            for (int32_t j = 0; j < channels; ++j) {
                                ptrdiff_t i = static_cast<ptrdiff_t>(run.from + n * run.step) * channels + j;
                                ASSERT_EQ(out[n * channels + j], source.FloatValue(i))
                                    << "method " << method << " format " << format << " channels " << channels;
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST_F(SoundResampleTest, SelectedKernels) {
    // A step of half a frame, so that interpolation is needed and the method decides the kernel.
    SoundFixed half = SoundFixedMake(0, 0x80000000u);
    EXPECT_EQ(SoundResampleSelect(SOUND_RESAMPLER_NOINTERP, half), SoundResampleNone);
    EXPECT_EQ(SoundResampleSelect(SOUND_RESAMPLER_LINEAR, half), SoundResampleLinear);
    EXPECT_EQ(SoundResampleSelect(SOUND_RESAMPLER_CUBIC, half), SoundResampleCubic);
    EXPECT_EQ(SoundResampleSelect(SOUND_RESAMPLER_SPLINE, half), SoundResampleSpline);
    // An unknown method falls back to linear.
    EXPECT_EQ(SoundResampleSelect(7, half), SoundResampleLinear);
    // A step of exactly one forward frame gives the plain copy whatever method is asked for; a
    // step of minus one does not take that shortcut.
    EXPECT_EQ(SoundResampleSelect(SOUND_RESAMPLER_SPLINE, SOUND_FIXED_ONE), SoundResampleNone);
    EXPECT_EQ(SoundResampleSelect(SOUND_RESAMPLER_SPLINE, SoundFixedFromFrames(-1)), SoundResampleSpline);
}

TEST_F(SoundResampleTest, SampleValues) {
    for (bool scalar : {false, true}) {
        SoundCpuForceScalar(scalar);
        // Linear halfway between 0 and 16384 (mono and stereo, through the SSE paths too).
        const int16_t mono[] = {0, 16384, 0, 0, 0, 0, 0, 0};
        // Left goes from 0 to 16384 and right from 16384 to 0, so halfway both are 8192 / 32768 =
        // 0.25.
        const int16_t stereo[] = {0, 16384, 16384, 0, 0, 0, 0, 0, 0, 0};
        float out[8];
        SoundFixed position = SoundFixedMake(0, 0x80000000u);
        // Step 0 reads the same point four times, which fills a whole four-frame group without
        // needing more data.
        SoundResampleLinear(out, 4, mono, SOUND_FORMAT_PCM16, &position, 0, 1);
        EXPECT_EQ(out[0], 0.25f);
        position = SoundFixedMake(0, 0x80000000u);
        SoundResampleLinear(out, 4, stereo, SOUND_FORMAT_PCM16, &position, 0, 2);
        EXPECT_EQ(out[0], 0.25f);
        EXPECT_EQ(out[1], 0.25f);
    }
    // Three little-endian samples: the lowest value, the highest, and a single unit.
    const uint8_t pcm24[] = {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x00};
    float out[3];
    SoundFixed position = 0;
    SoundResampleNone(out, 3, pcm24, SOUND_FORMAT_PCM24, &position, SOUND_FIXED_ONE, 1);
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(out[1], 8388607.0f / 8388608.0f);
    EXPECT_EQ(out[2], 1.0f / 8388608.0f);

    // An unknown source format writes nothing and leaves the position.
    float untouched[2] = {5.0f, 5.0f};
    position = SoundFixedFromFrames(3);
    // Frame 3 lies past the three samples of pcm24, so the kernel has to reject the format before
    // it reads the source.
    SoundResampleCubic(untouched, 2, pcm24, SOUND_FORMAT_BLOCK14, &position, SOUND_FIXED_ONE, 1);
    EXPECT_EQ(untouched[0], 5.0f);
    EXPECT_EQ(position, SoundFixedFromFrames(3));
}

TEST_F(SoundResampleTest, SplineKeepsAConstant) {
    std::vector<int16_t> constant(16, -12345);
    // Includes both ends of the fraction; the last one becomes t = 1 in float.
    for (uint32_t fraction : {0u, 1u, 0x12345678u, 0x80000000u, 0xFFFFFFFFu}) {
        SoundFixed position = SoundFixedMake(5, fraction);
        float out[4];
        SoundResampleSpline(out, 4, constant.data(), SOUND_FORMAT_PCM16, &position, SoundFixedMake(0, 0x10000000u), 1);
        // Equality holds because the weights in each spline coefficient sum to zero, for instance
        // 16 + 16 - 1 - 30 - 1. This sample times such small whole weights fits in a float
        // exactly, so the terms cancel without rounding and x0 is left.
        for (float value : out)
            EXPECT_EQ(value, -12345.0f / 32768.0f) << fraction;
    }
}

}  // namespace SoundResampleTest_cpp

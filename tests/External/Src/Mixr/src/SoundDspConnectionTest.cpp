/*
 * Checks how a connection mixes interleaved float frames from an input buffer into an output
 * buffer through a matrix of levels. The fixture supplies connections from its own pool, random
 * samples and a helper that sets levels and mixes silence until the ramp is over, so a test can
 * start from steady levels. Some tests then follow the ramp itself, across block borders and in
 * the mono loop, while others compare a settled mix with a double sum, with the generic mix or
 * between SIMD and scalar kernels. The mix adds to what the output already holds, so tests either
 * clear the buffer first or give both sides the same start. The rest cover panning, reading levels
 * back, volume zero and the identity query.
 */
#include "SoundGraphRig.h"

#include "Base/Rtl/Cpu.h"
#include "External/Src/Mixr/src/SoundConnectionPool.h"
#include "Support/VectorState.h"

#include <cmath>
#include <random>

namespace SoundDspConnectionTest_cpp {

namespace {

class SoundConnectionMix : public SoundGraphRig {
protected:
    // The base SetUp and Build come first because the pool is initialised with m_system. TearDown
    // goes the other way round and releases the pool before the rig goes down.
    void SetUp() override {
        SoundGraphRig::SetUp();
        Build(64, SOUND_FORMAT_PCMFLOAT);
        ASSERT_EQ(SOUND_OK, SoundConnectionPoolInit(&m_wide, m_system, 0, 8, 8));
    }
    void TearDown() override {
        SoundConnectionPoolRelease(&m_wide);
        SoundGraphRig::TearDown();
    }
    // A connection of up to 8 x 8 whose input unit belongs to the system.
    SoundDspConnection* Wide() {
        // Tests never hand a connection back: it stays in m_wide until TearDown releases the pool.
        // The input unit has to be set because SoundDspConnectionSetPan answers SOUND_ERR_INTERNAL
        // without one, as the end of PanLaw shows.
        SoundDspConnection* c = nullptr;
        EXPECT_EQ(SOUND_OK, SoundConnectionPoolAlloc(&m_wide, &c, false));
        c->m_inputUnit = m_system->m_channelGroupTarget;
        return c;
    }
    // Sets levels (8 rows x columns) and lets the ramp run out.
    void SetSettled(SoundDspConnection* c, const std::vector<float>& levels, int32_t columns) {
        // Levels lie row by row, with input i to output o at o * columns + i. With two columns,
        // the level from input 1 to output 1 is therefore at index 3. Eight rows are needed
        // whatever the output width of the later mix.
        ASSERT_EQ(SOUND_OK, SoundDspConnectionSetLevels(c, levels.data(), columns));
        // A ramp lasts 64 frames, so one block of 64 uses it up. The input is silent and the
        // output is thrown away: only the connection's m_current and m_rampCount matter
        // afterwards.
        std::vector<float> in(64 * columns, 0.0f), out(64 * 8, 0.0f);
        SoundDspConnectionMix(c, out.data(), in.data(), 8, columns, 64);
        ASSERT_EQ(0, c->m_rampCount);
    }
    SoundConnectionPool m_wide;
    // The fixed seed and a fresh fixture for each test make the values repeat from run to run.
    // They depend on the order of the Random calls, so adding a call shifts the values that later
    // calls in that test receive.
    std::mt19937 m_random{1234};
    std::vector<float> Random(size_t n, float low, float high) {
        std::uniform_real_distribution<float> value(low, high);
        std::vector<float> v(n);
        for (float& x : v)
            x = value(m_random);
        return v;
    }
};

TEST_F(SoundConnectionMix, VolumeRampSpansBlocksAndLandsExactly) {
    SoundDspConnection* c = Wide();
    std::vector<float> identity(8 * 2, 0.0f);
    // Index 0 is row 0, column 0 and index 3 is row 1, column 1 (1 * 2 + 1), so left goes to left
    // and right to right.
    identity[0] = identity[3] = 1.0f;
    SetSettled(c, identity, 2);
    ASSERT_EQ(SOUND_OK, SoundDspConnectionSetVolume(c, 0.5f));
    // The new volume starts a ramp of 64 frames. The first block takes 40 and leaves 24; the
    // second ends the ramp after those 24 and mixes its last 16 frames at the final levels.
    EXPECT_EQ(64, c->m_rampCount);
    std::vector<float> in(40 * 2, 1.0f), out(40 * 2, 0.0f);
    SoundDspConnectionMix(c, out.data(), in.data(), 2, 2, 40);
    EXPECT_EQ(24, c->m_rampCount);
    // Frame 39 is the last of the first block. A straight line from 1 to 0.5 over 64 frames is
    // still near 0.69 there, so the ramp must not have arrived yet.
    EXPECT_GT(out[2 * 39], 0.5f);
    // Without clearing, the second block would be added on top of the first and the exact checks
    // on the samples would fail.
    std::fill(out.begin(), out.end(), 0.0f);
    SoundDspConnectionMix(c, out.data(), in.data(), 2, 2, 40);
    EXPECT_EQ(0, c->m_rampCount);
    // Compared exactly, not nearly: once the count is 0 the current levels must be the target
    // itself, with no rounding left over from the steps.
    EXPECT_EQ(0.5f, c->m_current[0][0]);
    EXPECT_EQ(0.0f, c->m_current[0][1]);
    EXPECT_EQ(0.5f, c->m_current[1][1]);
    // The ramp's last 24 frames are 0 to 23 of this block, so from frame 24 on the output is input
    // 1 times level 0.5.
    for (uint32_t f = 24; f < 40; ++f) {
        EXPECT_EQ(0.5f, out[2 * f]) << f;
        EXPECT_EQ(0.5f, out[2 * f + 1]) << f;
    }
    EXPECT_EQ(SOUND_OK, SoundDspConnectionSetVolume(c, 3.0f));  // clamped
    EXPECT_EQ(1.0f, c->m_volume);
}

// A mono input ramping into two outputs has its own loop; it must give what the general
// ramp gives for the same levels with a second, silent input column, however the ramp is
// split between blocks.
TEST_F(SoundConnectionMix, MonoRampIntoStereoMatchesTheGeneralRamp) {
    // The splits put the end of the 64-frame ramp in different places: on the block's edge (64),
    // inside the second block (40 + 24), on the first frame of the third (1 + 62 leaves 1), and
    // inside a single block with 36 steady frames after it (100).
    const std::vector<std::vector<uint32_t>> splits = {{64}, {40, 40}, {1, 62, 17}, {100}};
    for (const std::vector<uint32_t>& blocks : splits) {
        SoundDspConnection* mono = Wide();
        SoundDspConnection* wide = Wide();
        std::vector<float> start = Random(8, -1.0f, 1.0f), target = Random(8, -1.0f, 1.0f);
        // Spreads a single column into two by writing row r to index 2 * r. The second column
        // stays 0, so it adds nothing to the sum but makes the connection take the two-input path.
        auto twoColumns = [](const std::vector<float>& one) {
            std::vector<float> two(16, 0.0f);
            for (size_t r = 0; r < 8; ++r)
                two[2 * r] = one[r];
            return two;
        };
        SetSettled(mono, start, 1);
        SetSettled(wide, twoColumns(start), 2);
        ASSERT_EQ(SOUND_OK, SoundDspConnectionSetLevels(mono, target.data(), 1));
        ASSERT_EQ(SOUND_OK, SoundDspConnectionSetLevels(wide, twoColumns(target).data(), 2));
        ASSERT_EQ(64, mono->m_rampCount);
        for (uint32_t frames : blocks) {
            std::vector<float> in = Random(frames, -1.0f, 1.0f), in2(2 * frames, 0.0f);
            for (uint32_t f = 0; f < frames; ++f)
                in2[2 * f] = in[f];
            // Both outputs start from the same random content rather than zeros, so a loop that
            // overwrites instead of adding is noticed as well. The memcmp then asks for equal
            // bits, not just close values.
            std::vector<float> out = Random(2 * frames, -1.0f, 1.0f), out2 = out;
            SoundDspConnectionMix(mono, out.data(), in.data(), 2, 1, frames);
            SoundDspConnectionMix(wide, out2.data(), in2.data(), 2, 2, frames);
            EXPECT_EQ(0, memcmp(out.data(), out2.data(), out.size() * sizeof(float))) << frames;
            EXPECT_EQ(mono->m_rampCount, wide->m_rampCount);
            EXPECT_EQ(mono->m_current[0][0], wide->m_current[0][0]);
            EXPECT_EQ(mono->m_current[1][0], wide->m_current[1][0]);
        }
    }
}

TEST_F(SoundConnectionMix, EqualMatrixStartsNoRamp) {
    SoundDspConnection* c = Wide();
    std::vector<float> levels = Random(8 * 2, -1.0f, 1.0f);
    SetSettled(c, levels, 2);
    ASSERT_EQ(SOUND_OK, SoundDspConnectionSetLevels(c, levels.data(), 2));
    EXPECT_EQ(0, c->m_rampCount);
    // Index 3 is row 1, column 1. One changed level out of sixteen is enough to start a full ramp.
    levels[3] += 0.01f;
    ASSERT_EQ(SOUND_OK, SoundDspConnectionSetLevels(c, levels.data(), 2));
    EXPECT_EQ(64, c->m_rampCount);
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundDspConnectionSetLevels(c, nullptr, 2));
    // Read back three columns wide, the same cell moves from index 3 to 1 * 3 + 1 = 4. Prefilling
    // with -1 shows that the 0 for the unset column was really written. The ramp still has 64
    // frames to go, so the call gives the level asked for and not the one reached so far.
    std::vector<float> back(8 * 3, -1.0f);
    ASSERT_EQ(SOUND_OK, SoundDspConnectionGetLevels(c, back.data(), 3));
    EXPECT_EQ(levels[3], back[1 * 3 + 1]);
    EXPECT_EQ(0.0f, back[2]);  // a column not set reads 0
}

TEST_F(SoundConnectionMix, VolumeZeroMixesNothing) {
    SoundDspConnection* c = Wide();
    std::vector<float> levels(8 * 2, 1.0f);
    SetSettled(c, levels, 2);
    // Going to volume 0 is a ramp too, and the first mix of 64 frames runs it out. Only the second
    // mix works with settled zero levels, and it must leave the preset output exactly as it was.
    SoundDspConnectionSetVolume(c, 0.0f);
    std::vector<float> in(64 * 2, 1.0f), out(64 * 2, 0.0f);
    SoundDspConnectionMix(c, out.data(), in.data(), 2, 2, 64);
    std::vector<float> preset(64 * 2, 0.3f);
    out = preset;
    SoundDspConnectionMix(c, out.data(), in.data(), 2, 2, 64);
    EXPECT_EQ(preset, out);
}

TEST_F(SoundConnectionMix, PanLaw) {
    // About 0.7071. In the centre both sides get this level, and h * h + h * h = 1 keeps the power
    // constant, where the linear mode shares out a sum of 1.
    const float h = std::sqrt(0.5f);
    struct Case {
        int32_t mode;
        int32_t inputs;
        float pan;
        std::vector<float> left, right;
    };
    // Linear mode at pan 0.5 gives right (1 + 0.5) / 2 = 0.75 and left 0.25. With several inputs
    // the pan turns down the side it moves away from: at -0.5 four inputs keep the left row and
    // halve the right one, 0.707 to 0.3535. The 5.1 case ignores its pan of 0.3, and the unknown
    // mode 99 yields silence.
    const Case cases[] = {
        {SOUND_SPEAKERMODE_STEREO, 1, -1.0f, {1}, {0}},
        {SOUND_SPEAKERMODE_STEREO, 1, 0.0f, {h}, {h}},
        {SOUND_SPEAKERMODE_STEREO_LINEAR, 1, 0.5f, {0.25f}, {0.75f}},
        {SOUND_SPEAKERMODE_STEREO, 2, 0.5f, {0.5f, 0}, {0, 1}},
        {SOUND_SPEAKERMODE_STEREO, 6, 0.0f, {1, 0, 0.707f, 0, -0.872f, -0.49f}, {0, 1, 0.707f, 0, 0.49f, 0.872f}},
        {SOUND_SPEAKERMODE_STEREO, 4, -0.5f, {1, 0, 0.707f, -0.707f}, {0, 0.5f, 0.3535f, -0.3535f}},
        {SOUND_SPEAKERMODE_STEREO, 8, 0.0f, {1, 0, 0.707f, 0, -0.872f, -0.49f, 1, 0},
         {0, 1, 0.707f, 0, 0.49f, 0.872f, 0, 1}},
        {SOUND_SPEAKERMODE_STEREO, 3, 0.0f, {1, 0, 0}, {0, 1, 0}},
        {SOUND_SPEAKERMODE_QUAD, 2, -0.5f, {1, 0}, {0, 0.5f}},
        {SOUND_SPEAKERMODE_7POINT1, 1, 1.0f, {0}, {1}},
        {SOUND_SPEAKERMODE_5POINT1, 6, 0.3f, {1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}},
        {SOUND_SPEAKERMODE_MONO, 1, 0.0f, {h}, {h}},  // one speaker still gets two rows
        {99, 1, 0.0f, {0}, {0}},
    };
    for (const Case& k : cases) {
        SoundDspConnection* c = Wide();
        int32_t rows = k.mode == SOUND_SPEAKERMODE_MONO ? 1 : 2;
        ASSERT_EQ(SOUND_OK, SoundDspConnectionSetPan(c, k.pan, rows, k.inputs, k.mode));
        EXPECT_EQ(1, c->m_levelsSet);
        for (int32_t i = 0; i < k.inputs; ++i) {
            // The values are read from m_levels, which holds what was set, so no mix is needed to
            // run out a ramp first.
            EXPECT_NEAR(k.left[i], c->m_levels[0][i], 1e-6) << k.mode << "/" << k.inputs << " column " << i;
            EXPECT_NEAR(k.right[i], c->m_levels[1][i], 1e-6) << k.mode << "/" << k.inputs << " column " << i;
        }
    }
    SoundDspConnection* lone = Wide();
    lone->m_inputUnit = nullptr;
    EXPECT_EQ(SOUND_ERR_INTERNAL, SoundDspConnectionSetPan(lone, 0.0f, 2, 1, SOUND_SPEAKERMODE_STEREO));
}

struct Shape {
    int32_t out, in;
};
// The list holds shapes that have kernels of their own in the tests below, such as 1 to 2 or 6 to
// 6, and uneven ones such as 5 to 3. No side may exceed 8, the size the fixture's pool is set up
// for.
constexpr Shape SHAPES[] = {{2, 1}, {2, 2}, {6, 1}, {6, 2}, {6, 6}, {8, 1}, {8, 2},
                            {8, 8}, {3, 5}, {1, 1}, {2, 6}, {4, 4}, {6, 8}};
enum LevelKind { FULL, FRONT_PAIR, IDENTITY };

// FULL returns the random matrix as it came. FRONT_PAIR keeps only the cells (0,0) and (1,1),
// which with two inputs are indices 0 and 3. IDENTITY replaces the lot with ones on the diagonal.
// The result has 8 rows of the given input count, as SetSettled expects.
std::vector<float> Levels(std::vector<float> random, int32_t in, LevelKind kind) {
    for (int32_t o = 0; o < 8; ++o) {
        for (int32_t i = 0; i < in; ++i) {
            if (kind == IDENTITY)
                random[o * in + i] = o == i ? 1.0f : 0.0f;
            else if (kind == FRONT_PAIR && !(o == i && o < 2))
                random[o * in + i] = 0.0f;
        }
    }
    return random;
}

TEST_F(SoundConnectionMix, MixesMatchADoublePrecisionReference) {
    const uint32_t frames = 37;
    for (const Shape& shape : SHAPES) {
        SoundDspConnection* c = Wide();
        std::vector<float> levels = Random(8 * shape.in, -1.0f, 1.0f);
        // The levels must have settled, as the reference below multiplies by constant levels for
        // the whole block.
        SetSettled(c, levels, shape.in);
        std::vector<float> in = Random(frames * shape.in, -1.0f, 1.0f);
        std::vector<float> out(frames * shape.out, 0.0f);
        SoundDspConnectionMix(c, out.data(), in.data(), shape.out, shape.in, frames);
        for (uint32_t f = 0; f < frames; ++f) {
            for (int32_t o = 0; o < shape.out; ++o) {
                double expected = 0.0;
                for (int32_t i = 0; i < shape.in; ++i)
                    expected += static_cast<double>(in[f * shape.in + i]) * levels[o * shape.in + i];
                // The tolerance leaves room for float rounding, and for a kernel that adds up its
                // products in another order than this loop.
                ASSERT_NEAR(expected, out[f * shape.out + o], 1e-5) << shape.out << "x" << shape.in;
            }
        }
    }
}

TEST_F(SoundConnectionMix, FastPathsAndKernelsEqualTheGenericMixBitForBit) {
    const uint32_t frames = 45;  // odd, so every kernel's tail runs
    for (const Shape& shape : SHAPES) {
        for (LevelKind kind : {FULL, FRONT_PAIR, IDENTITY}) {
            SoundDspConnection* c = Wide();
            SetSettled(c, Levels(Random(8 * shape.in, -1.0f, 1.0f), shape.in, kind), shape.in);
            // One float past the start: nothing relies on 16-byte alignment.
            std::vector<float> in = Random(frames * shape.in + 1, -1.0f, 1.0f);
            std::vector<float> start = Random(frames * shape.out + 1, -1.0f, 1.0f);
            // Takes the levels from m_current, the ones the connection really mixes with once
            // settled. Cells outside the shape stay 0.
            float m[SOUND_MAX_LEVEL_ROWS][SOUND_MAX_LEVEL_ROWS] = {};
            for (int32_t o = 0; o < shape.out; ++o)
                memcpy(m[o], c->m_current[o], sizeof(float) * shape.in);
            std::vector<float> generic = start;
            SoundMixGeneric(in.data() + 1, generic.data() + 1, frames, m, shape.out, shape.in);
            for (bool scalar : {false, true}) {
                SoundCpuForceScalar(scalar);
                std::vector<float> out = start;
                SoundDspConnectionMix(c, out.data() + 1, in.data() + 1, shape.out, shape.in, frames);
                // The comparison covers the whole vector, including the float in front of the
                // mixed range, so a write before the start would show up too.
                ASSERT_EQ(0, memcmp(generic.data(), out.data(), out.size() * sizeof(float)))
                    << shape.out << "x" << shape.in << " kind " << kind << (scalar ? " scalar" : " sse");
            }
            // The switch takes no connection and so outlasts this one. It is put back before the
            // next case sets its levels.
            SoundCpuForceScalar(false);
        }
    }
}

TEST_F(SoundConnectionMix, SseKernelsEqualTheirScalarTwins) {
    std::vector<float> levels = Random(8, -1.0f, 1.0f);
    // Lengths 0 to 20 cover the empty block, blocks shorter than one register, and every remainder
    // for registers of 4 and 8 floats.
    for (uint32_t frames = 0; frames < 21; ++frames) {
        std::vector<float> in = Random(frames * 8 + 1, -1.0f, 1.0f);
        std::vector<float> start = Random(frames * 8 + 1, -1.0f, 1.0f);
        // Runs both kernels on copies of the same start. The buffers are sized for 8 channels, so
        // with narrower kernels the memcmp also proves that nothing was written past their last
        // frame.
        auto check = [&](auto sse, auto scalar, const char* name) {
            std::vector<float> a = start, b = start;
            sse(in.data() + 1, a.data() + 1, frames);
            scalar(in.data() + 1, b.data() + 1, frames);
            EXPECT_EQ(0, memcmp(a.data(), b.data(), a.size() * sizeof(float))) << name << " " << frames;
        };
        const float* l = levels.data();
        check([&](const float* i, float* o, uint32_t n) { SoundMix1To2Sse(i, o, n, l[0], l[1]); },
              [&](const float* i, float* o, uint32_t n) { SoundMix1To2Scalar(i, o, n, l[0], l[1]); }, "1to2");
        // Calling the AVX2 kernel on a CPU without it would stop the program with an illegal
        // instruction.
        if (CpuFeatures() & CPU_AVX2)
            check([&](const float* i, float* o, uint32_t n) { SoundMix1To2Avx2(i, o, n, l[0], l[1]); },
                  [&](const float* i, float* o, uint32_t n) { SoundMix1To2Scalar(i, o, n, l[0], l[1]); },
                  "1to2 avx2");
        check([&](const float* i, float* o, uint32_t n) { SoundMix2To2DiagSse(i, o, n, l[0], l[1]); },
              [&](const float* i, float* o, uint32_t n) { SoundMix2To2DiagScalar(i, o, n, l[0], l[1]); }, "2to2");
        check([&](const float* i, float* o, uint32_t n) { SoundMix1To6Sse(i, o, n, l); },
              [&](const float* i, float* o, uint32_t n) { SoundMix1ToNScalar(i, o, n, l, 6); }, "1to6");
        check([&](const float* i, float* o, uint32_t n) { SoundMix6To6DiagSse(i, o, n, l); },
              [&](const float* i, float* o, uint32_t n) { SoundMixDiagScalar(i, o, n, l, 6); }, "6to6");
        check([&](const float* i, float* o, uint32_t n) { SoundMix1To8Sse(i, o, n, l); },
              [&](const float* i, float* o, uint32_t n) { SoundMix1ToNScalar(i, o, n, l, 8); }, "1to8");
        check([&](const float* i, float* o, uint32_t n) { SoundMix8To8DiagSse(i, o, n, l); },
              [&](const float* i, float* o, uint32_t n) { SoundMixDiagScalar(i, o, n, l, 8); }, "8to8");
    }
}

// The AVX2 kernel hands its last samples to the SSE one: the registers' upper halves must be
// left clear, or every later SSE instruction of the mixer's thread runs several times slower.
TEST_F(SoundConnectionMix, TheAvx2KernelLeavesTheVectorUpperHalvesClear) {
    if (!(CpuFeatures() & CPU_AVX2) || !VectorStateReadable())
        GTEST_SKIP() << "no AVX2 or no register state report here";
    // 16 frames fill whole registers of 8 floats, while 21 leave 5 samples for the SSE kernel, so
    // both ways out of the AVX2 loop are covered.
    for (uint32_t frames : {16u, 21u}) {
        std::vector<float> in = Random(frames, -1.0f, 1.0f), out(2 * frames, 0.0f);
        SoundMix1To2Avx2(in.data(), out.data(), frames, 0.7f, 0.6f);
        EXPECT_FALSE(VectorUpperHalvesInUse()) << frames << " frames";
    }
}

TEST_F(SoundConnectionMix, IdentityTest) {
    SoundDspConnection* c = Wide();
    // The identity query holds at once, with no mix in between. It fails for 6 by 2, where the
    // sides differ, and as soon as the volume is no longer 1, again without waiting for the ramp.
    SoundDspConnectionSetIdentity(c);
    EXPECT_EQ(SOUND_OK, SoundDspConnectionIsIdentity(c, 6, 6));
    EXPECT_EQ(SOUND_ERR_LEVELS_NOT_UNITY, SoundDspConnectionIsIdentity(c, 6, 2));
    SoundDspConnectionSetVolume(c, 0.9f);
    EXPECT_EQ(SOUND_ERR_LEVELS_NOT_UNITY, SoundDspConnectionIsIdentity(c, 6, 6));
}

}  // namespace

}  // namespace SoundDspConnectionTest_cpp

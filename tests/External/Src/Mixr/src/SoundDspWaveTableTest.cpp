/*
 * Checks the frames a SoundDspWaveTable produces against values worked out from the frame index.
 * Most tests fill m_sample, give the same loop to sample and voice, bind a unit to both and pull
 * blocks from it by hand, moving the mix clock after each one. MakeSample has to run before Loop,
 * because Loop writes guard frames into the buffer that MakeSample set up. One test sends the unit
 * through the mixer instead, another compares two samples made by the software output, and the
 * last ones play a sequence of part samples.
 */
#include "SoundGraphRig.h"

#include "External/Src/Mixr/src/SoundChannelReal.h"
#include "External/Src/Mixr/src/SoundCodec.h"
#include "External/Src/Mixr/src/SoundDspWaveTable.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundOutputSoftware.h"
#include "External/Src/Mixr/src/SoundSample.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace SoundDspWaveTableTest_cpp {

namespace {

// A unit gets plain pointers to m_sample and m_voice, and m_sample gets one to the storage of
// m_bytes. A test that makes its own sounds or voices has to keep them alive for as long as it
// pulls from their unit.
class SoundDspWaveTableTest : public SoundGraphRig {
protected:
    void SetUp() override {
        SoundGraphRig::SetUp();
        Build(256, SOUND_FORMAT_PCMFLOAT);
    }
    // A sample of frames frames (room for the guard after them) filled by value(frame, channel).
    template <class T, class F>
    void MakeSample(int32_t format, int32_t channels, uint32_t frames, F value) {
        // Assigning may move the storage, so SetBufferData comes last and a second MakeSample has
        // to set the pointer anew. The guard frames stay zero until WriteGuard runs.
        m_bytes.assign((frames + SOUND_SAMPLE_GUARD_FRAMES) * channels * sizeof(T), 0);
        T* data = reinterpret_cast<T*>(m_bytes.data());
        // Channels are interleaved: with two channels, frame 3 of channel 1 lands at index 3 * 2 +
        // 1 = 7.
        for (uint32_t f = 0; f < frames; ++f)
            for (int32_t c = 0; c < channels; ++c)
                data[f * channels + c] = value(f, c);
        m_sample.m_format = format;
        m_sample.m_channels = channels;
        // The length leaves out the guard frames, so they have room in the buffer but don't count
        // as part of the sound.
        m_sample.m_length = frames;
        m_sample.SetBufferData(m_bytes.data());
    }
    // The loop is stored twice because each copy has its own reader: the guard frames follow the
    // sample's loop, while playback follows the voice's. A count of -1 loops without end, and a
    // count of 1 jumps back to the loop start once.
    void Loop(uint32_t mode, uint32_t start, uint32_t length, int32_t count) {
        m_sample.m_mode = mode;
        m_sample.m_loopStart = start;
        m_sample.m_loopLength = length;
        // The guard copies frames from the loop start to just behind the loop end, so the loop
        // fields must be set before this call.
        m_sample.WriteGuard();
        m_voice.m_mode = mode;
        m_voice.m_loopStart = start;
        m_voice.m_loopLength = length;
        m_voice.m_loopCount = count;
    }
    // A unit playing sound (the fixture's sample by default) for voice.
    SoundDspWaveTable* Unit(float frequency = 48000.0f, SoundClip* sound = nullptr, SoundChannelReal* voice = nullptr) {
        SoundDspDescription d = SoundDspWaveTableDescription();
        SoundDspUnit* unit = nullptr;
        // The checks here and in Pull are EXPECT because gtest's ASSERT macros return without a
        // value and so can't be used in a function that returns one.
        EXPECT_EQ(SOUND_OK, SoundSystemCreateDsp(m_system, &d, &unit, true));
        m_units.push_back(unit);
        auto* table = static_cast<SoundDspWaveTable*>(unit);
        table->m_sound = sound ? sound : &m_sample;
        table->m_channel = voice ? voice : &m_voice;
        table->SetFrequency(frequency);
        return table;
    }
    // Reads one block straight from the unit. The scratch buffer starts at -9, a value no test
    // expects, so a frame the unit forgot to write can't pass for silence. The result follows the
    // channel count the unit reports, so a mono sample gives 256 floats for 256 frames, not 512.
    std::vector<float> Pull(SoundDspWaveTable* unit, uint32_t frames = 256) {
        std::vector<float> scratch(frames * 2, -9.0f);
        float* out = nullptr;
        int32_t channels = 0;
        EXPECT_EQ(SOUND_OK, unit->Read(scratch.data(), &out, &frames, 2, &channels, m_system->m_speakerMode));
        std::vector<float> block(out, out + frames * channels);
        // No mixer runs between pulls, so the clock is moved here. The stop clock test sets its
        // stop relative to this value.
        m_system->m_mixClock += frames;
        return block;
    }

    std::vector<uint8_t> m_bytes;
    SoundSampleSoftware m_sample;
    SoundChannelReal m_voice;
};

TEST_F(SoundDspWaveTableTest, AStereoSampleAtTheOutputRateComesOutBitIdentical) {
    // The rig was built for float output. The format is changed first and the mixer then closed
    // and opened again, so that it starts up with 16-bit output and the result can be compared
    // byte for byte.
    m_system->m_outputFormat = SOUND_FORMAT_PCM16;
    SoundSystemCloseMixer(m_system);
    ASSERT_EQ(SOUND_OK, SoundSystemInitMixer(m_system));
    // The unsigned arithmetic wraps and the cast brings it back into the 16-bit range. Frame 0
    // gives -32768 on the left and 104729 % 65536 - 32768 = 6425 on the right, so swapped channels
    // or a lost lowest value would show.
    MakeSample<int16_t>(SOUND_FORMAT_PCM16, 2, 1024, [](uint32_t f, int32_t c) {
        return static_cast<int16_t>((f * 7919u + c * 104729u) % 65536u - 32768);
    });
    Loop(SOUND_MODE_LOOP_OFF, 0, 1024, -1);
    SoundDspWaveTable* unit = Unit();
    // The unit is marked active by hand and then joined to the channel group target, so here the
    // blocks come out of the whole graph and not out of Pull.
    unit->m_flags |= SOUND_DSP_FLAG_ACTIVE;
    ASSERT_EQ(SOUND_OK, m_system->m_channelGroupTarget->AddInput(unit, nullptr));
    std::vector<int16_t> played;
    for (int block = 0; block < 4; ++block) {
        std::vector<int16_t> b = Block16(256);
        played.insert(played.end(), b.begin(), b.end());
    }
    // Four blocks of 256 stereo frames make 1024 frames of 4 bytes, which is the whole sample
    // without its guard.
    ASSERT_EQ(0, memcmp(played.data(), m_bytes.data(), 1024 * 4));
}

TEST_F(SoundDspWaveTableTest, ANormalLoopRunsRoundWithoutASilentFrame) {
    // The sample runs 200 frames past the loop, so a unit that misses the loop end plays values
    // that are too high. Dividing by 2048 is exact in float, which allows ASSERT_EQ, and the + 1
    // keeps frame 0 apart from silence.
    MakeSample<float>(SOUND_FORMAT_PCMFLOAT, 1, 1200, [](uint32_t f, int32_t) { return (f + 1) / 2048.0f; });
    Loop(SOUND_MODE_LOOP_NORMAL, 0, 1000, -1);
    SoundDspWaveTable* unit = Unit();
    // Eight blocks are 2048 frames, so the loop wraps twice, both times inside a block: at index
    // 232 of block 3 (768 + 232 = 1000) and at index 208 of block 7 (1792 + 208 = 2000).
    for (int block = 0; block < 8; ++block) {
        std::vector<float> out = Pull(unit);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(((block * 256 + i) % 1000 + 1) / 2048.0f, out[i]) << block << " " << i;
    }
    EXPECT_EQ(0u, unit->m_flags & SOUND_DSP_FLAG_FINISHED);
}

TEST_F(SoundDspWaveTableTest, LoopCountOnePlaysLoopsOnceAndFinishes) {
    MakeSample<float>(SOUND_FORMAT_PCMFLOAT, 1, 600, [](uint32_t f, int32_t) { return (f + 1) / 1024.0f; });
    Loop(SOUND_MODE_LOOP_NORMAL, 100, 200, 1);
    SoundDspWaveTable* unit = Unit();
    std::vector<float> played;
    for (int block = 0; block < 4; ++block) {
        std::vector<float> b = Pull(unit);
        played.insert(played.end(), b.begin(), b.end());
    }
    std::vector<float> expected;
    // First come frames 0 to 299, up to the loop end. After the single jump back to 100 the voice
    // runs on through the end of the sample, which adds 500 more frames.
    for (uint32_t f = 0; f < 300; ++f)
        expected.push_back((f + 1) / 1024.0f);
    // Past the last loop the sample still holds its guard: the four frames after the
    // loop end repeat the loop start.
    for (uint32_t f = 100; f < 600; ++f)
        expected.push_back(((f >= 300 && f < 304 ? f - 200 : f) + 1) / 1024.0f);
    // The sound is over after 300 + 500 = 800 frames, 32 frames into the fourth block, and the
    // remaining 224 must be silent.
    expected.resize(1024, 0.0f);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(expected[i], played[i]) << i;
    EXPECT_NE(0u, unit->m_flags & SOUND_DSP_FLAG_FINISHED);
    // The voice's own counter is used up by the jump, from 1 to 0.
    EXPECT_EQ(0, m_voice.m_loopCount);
}

TEST_F(SoundDspWaveTableTest, ABidirectionalLoopBouncesAtBothEnds) {
    // Each frame holds its own number, so the output shows directly which frame was played. The
    // loop covers frames 100 to 199.
    MakeSample<float>(SOUND_FORMAT_PCMFLOAT, 1, 300, [](uint32_t f, int32_t) { return static_cast<float>(f); });
    Loop(SOUND_MODE_LOOP_PINGPONG, 100, 100, -1);
    SoundDspWaveTable* unit = Unit();
    std::vector<float> played;
    for (int block = 0; block < 3; ++block) {
        std::vector<float> b = Pull(unit);
        played.insert(played.end(), b.begin(), b.end());
    }
    // Up to the loop end, down to the loop start, up again: three runs and two turns.
    int turns = 0;
    float top = 0, bottom = 1e9f;
    // The scan starts at output 200, after the first run up from frame 0, because the lead-in
    // below frame 100 would otherwise pull bottom under the loop start.
    for (size_t i = 200; i + 1 < played.size(); ++i) {
        top = std::max(top, played[i]);
        bottom = std::min(bottom, played[i]);
    }
    for (size_t i = 1; i + 1 < played.size(); ++i) {
        // One comparison is strict and the other isn't, so a turn that plays its end frame twice
        // counts once: in 198, 199, 199, 198 only the second 199 is a peak.
        bool peak = played[i] >= played[i - 1] && played[i] > played[i + 1];
        bool valley = played[i] <= played[i - 1] && played[i] < played[i + 1];
        turns += peak || valley;
    }
    EXPECT_EQ(199.0f, top);
    EXPECT_LE(bottom, 101.0f);
    EXPECT_GE(bottom, 100.0f);
    EXPECT_GE(turns, 3);
    EXPECT_EQ(0u, unit->m_flags & SOUND_DSP_FLAG_FINISHED);
}

TEST_F(SoundDspWaveTableTest, AStopClockMidBlockZeroesTheRestAndFinishes) {
    // The sample is far longer than the block and constant, so silence from frame 100 on can come
    // only from the stop clock and not from the end of the data.
    MakeSample<float>(SOUND_FORMAT_PCMFLOAT, 1, 5000, [](uint32_t, int32_t) { return 0.5f; });
    Loop(SOUND_MODE_LOOP_OFF, 0, 5000, -1);
    SoundDspWaveTable* unit = Unit();
    unit->m_stopClock = m_system->m_mixClock + 100;
    std::vector<float> out = Pull(unit);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(i < 100 ? 0.5f : 0.0f, out[i]) << i;
    EXPECT_NE(0u, unit->m_flags & SOUND_DSP_FLAG_FINISHED);
}

// At other speeds every block follows linear interpolation in double precision at the
// same fixed-point positions, wrapping at the loop end through the guard frames.
TEST_F(SoundDspWaveTableTest, OtherSpeedsFollowLinearInterpolation) {
    // The entries past 999 repeat the loop start, as the guard does. Without them x[whole + 1]
    // would have no value for positions between frame 999 and the wrap.
    std::vector<double> x(1004);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(static_cast<double>(i % 1000) * 0.0731);
    MakeSample<float>(SOUND_FORMAT_PCMFLOAT, 1, 1000, [&](uint32_t f, int32_t) { return static_cast<float>(x[f]); });
    Loop(SOUND_MODE_LOOP_NORMAL, 0, 1000, -1);
    m_system->m_resampleMethod = SOUND_RESAMPLER_LINEAR;
    // Against the 48000 output rate these are steps of 0.7 and about 1.46 source frames, so one
    // run repeats source frames and the other skips some.
    for (float frequency : {33600.0f, 70123.0f}) {
        SoundDspWaveTable* unit = Unit(frequency);
        uint64_t position = 0;
        for (int block = 0; block < 10; ++block) {
            std::vector<float> out = Pull(unit);
            for (int i = 0; i < 256; ++i) {
                // A position has the whole frame in its upper 32 bits and the fraction in its
                // lower 32: 0x180000000 is frame 1 with t = 0.5, halfway between x[1] and x[2].
                uint64_t whole = position >> 32;
                double t = static_cast<double>(position & 0xFFFFFFFFu) / 4294967296.0;
                double expected = x[whole] * (1.0 - t) + x[whole + 1] * t;
                ASSERT_NEAR(expected, out[i], 5e-7) << frequency << " " << block << " " << i;
                // The unit wraps as soon as a position reaches the loop end.
                position += unit->m_speed;
                // Taking off whole loop lengths keeps the fraction: position 1000.3 goes on at
                // 0.3.
                while ((position >> 32) >= 1000)
                    position -= uint64_t{1000} << 32;
            }
        }
    }
}

TEST_F(SoundDspWaveTableTest, GuardFramesCopyTheLoopStartAndLockPutsThemBack) {
    // Each value equals its index in the buffer. A frame is 4 bytes, so the sample is 400 bytes
    // long and frame 90 starts at byte 360.
    MakeSample<int16_t>(SOUND_FORMAT_PCM16, 2, 100, [](uint32_t f, int32_t c) { return static_cast<int16_t>(f * 2 + c); });
    auto* data = reinterpret_cast<int16_t*>(m_bytes.data());
    // The marker differs from the 180 this place held and from the 20 the guard puts there, so the
    // checks can tell the sample's own data from the guard.
    data[90 * 2] = 1234;  // frames 90..93 are overwritten by the guard below
    Loop(SOUND_MODE_LOOP_NORMAL, 10, 80, -1);
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    ASSERT_EQ(SOUND_OK, m_sample.LockRaw(0, 400, &p1, &p2, &l1, &l2));
    ASSERT_EQ(SOUND_OK, m_sample.UnlockRaw(p1, p2, l1, l2));
    for (int k = 0; k < 4 * 2; ++k)
        EXPECT_EQ(data[10 * 2 + k], data[90 * 2 + k]) << k;
    // A lock starting inside the guard gets the sample's own bytes back.
    ASSERT_EQ(SOUND_OK, m_sample.LockRaw(90 * 4, 8, &p1, &p2, &l1, &l2));
    EXPECT_EQ(1234, data[90 * 2]);
    // Offset 400 is the first byte after the sample. The refused lock must also reset the pointer
    // and length that the lock before it filled in.
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, m_sample.LockRaw(400, 4, &p1, &p2, &l1, &l2));
    EXPECT_EQ(nullptr, p1);
    EXPECT_EQ(0u, l1);
}

// A sample that plays the caller's memory in place writes nothing into it, not even
// the guard frames its loop needs, reads nothing outside it, and plays exactly as the
// same data held in an owned block with its overflow and guard frames.
TEST_F(SoundDspWaveTableTest, ASampleInTheCallersMemoryIsNeverWrittenAndPlaysAsAnOwnedOne) {
    const struct {
        const char* what;
        int32_t format;
        int32_t channels;
        uint32_t loop;
        uint32_t loopStart, loopLength;
        int32_t method;
        float frequency;
    } cases[] = {
        {"normal loop to the end", SOUND_FORMAT_PCM16, 2, SOUND_MODE_LOOP_NORMAL, 0, 700, SOUND_RESAMPLER_LINEAR,
         33600.0f},
        {"normal loop inside", SOUND_FORMAT_PCMFLOAT, 1, SOUND_MODE_LOOP_NORMAL, 100, 400, SOUND_RESAMPLER_CUBIC,
         70123.0f},
        {"loop shorter than the guard", SOUND_FORMAT_PCM16, 1, SOUND_MODE_LOOP_NORMAL, 697, 3, SOUND_RESAMPLER_SPLINE,
         2000.0f},
        {"bidirectional", SOUND_FORMAT_PCM16, 1, SOUND_MODE_LOOP_PINGPONG, 50, 600, SOUND_RESAMPLER_SPLINE, 41000.0f},
        {"bidirectional to the end", SOUND_FORMAT_PCM24, 2, SOUND_MODE_LOOP_PINGPONG, 0, 700, SOUND_RESAMPLER_CUBIC,
         90000.0f},
        {"no loop", SOUND_FORMAT_PCM8, 2, SOUND_MODE_LOOP_OFF, 0, 700, SOUND_RESAMPLER_SPLINE, 30000.0f},
    };
    constexpr uint32_t FRAMES = 700;
    // The scalar kernels give the same bits however a block is cut; the SSE ones round
    // their four-frame groups differently.
    for (bool scalar : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(scalar);
            SoundCpuForceScalar(scalar);
            SoundCodecWaveFormat format = {};
            format.format = c.format;
            format.channels = c.channels;
            format.lengthPcm = FRAMES;
            // For the 24-bit stereo case this comes to 700 * 2 * 3 = 4200 bytes, with no room for
            // guard frames.
            uint32_t bytes = 0;
            SoundSamplesToBytes(FRAMES, &bytes, static_cast<uint32_t>(c.channels), c.format);
            // Exactly the caller's bytes: any access outside them is caught.
            std::vector<uint8_t> caller(bytes);
            uint32_t seed = 99;
            for (uint8_t& b : caller)
                b = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
            // Random bytes read as floats can be NaN or infinite, and a NaN never equals itself,
            // so the float case gets real noise instead.
            if (c.format == SOUND_FORMAT_PCMFLOAT) {
                const std::vector<float> noise = SoundTestNoise(bytes / 4);
                memcpy(caller.data(), noise.data(), bytes);
            }
            const std::vector<uint8_t> given = caller;
            SoundSample* samples[2] = {};
            ASSERT_EQ(SOUND_OK, SoundOutputSoftwareCreateSample(nullptr, 0, &format, &samples[0]));
            ASSERT_EQ(SOUND_OK,
                      SoundOutputSoftwareCreateSample(nullptr, SOUND_MODE_OPEN_MEMORY_POINT, &format, &samples[1]));
            auto* owned = static_cast<SoundSampleSoftware*>(samples[0]);
            auto* inPlace = static_cast<SoundSampleSoftware*>(samples[1]);
            memcpy(owned->m_data, caller.data(), bytes);
            inPlace->SetBufferData(caller.data());
            SoundChannelReal voices[2];
            std::vector<float> played[2];
            for (int k = 0; k < 2; ++k) {
                auto* sample = static_cast<SoundSampleSoftware*>(samples[k]);
                // The sample starts with its loop off and gets the wanted loop through
                // SetLoopPoints and SetMode.
                sample->m_mode =
                    SOUND_MODE_SOFTWARE | SOUND_MODE_LOOP_OFF | (k ? uint32_t{SOUND_MODE_OPEN_MEMORY_POINT} : 0u);
                sample->m_loopLength = FRAMES;
                // Every call that writes the guard of an owned sample.
                ASSERT_EQ(SOUND_OK, sample->SetLoopPoints(c.loopStart, SOUND_TIMEUNIT_PCM,
                                                          c.loopStart + c.loopLength - 1, SOUND_TIMEUNIT_PCM));
                ASSERT_EQ(SOUND_OK, sample->SetMode(c.loop));
                void *p1 = nullptr, *p2 = nullptr;
                uint32_t l1 = 0, l2 = 0;
                ASSERT_EQ(SOUND_OK, sample->Lock(0, bytes, &p1, &p2, &l1, &l2));
                ASSERT_EQ(SOUND_OK, sample->Unlock(p1, p2, l1, l2));
                voices[k].m_mode = c.loop;
                voices[k].m_loopStart = c.loopStart;
                voices[k].m_loopLength = c.loopLength;
                voices[k].m_loopCount = -1;
                m_system->m_resampleMethod = c.method;
                SoundDspWaveTable* unit = Unit(c.frequency, sample, &voices[k]);
                // Twelve blocks at 33600 cover about 3072 * 0.7 = 2150 source frames, so the
                // 700-frame loop of the first case wraps three times.
                for (int block = 0; block < 12; ++block) {
                    std::vector<float> b = Pull(unit);
                    played[k].insert(played[k].end(), b.begin(), b.end());
                }
            }
            EXPECT_EQ(given, caller);
            ASSERT_EQ(played[0].size(), played[1].size());
            for (size_t i = 0; i < played[0].size(); ++i) {
                if (scalar)
                    ASSERT_EQ(played[0][i], played[1][i]) << i;
                else
                    ASSERT_NEAR(played[0][i], played[1][i], 1e-6) << i;
            }
            SOUND_DELETE(owned);
            SOUND_DELETE(inPlace);
        }
    }
    // The switch belongs to no system or fixture, so it is put back for the tests that follow.
    SoundCpuForceScalar(false);
}

TEST_F(SoundDspWaveTableTest, ASequenceWalksItsPartsAndWrapsToTheFirst) {
    // Two mono parts (100 and 60 frames) played as entries 0 and 1 of the sequence.
    std::vector<float> data[2];
    SoundSampleSoftware parts[2];
    const uint32_t lengths[2] = {100, 60};
    for (int p = 0; p < 2; ++p) {
        // Part 0 holds 1 to 100 and part 1 holds 1001 to 1060, so each output value names both its
        // part and its frame.
        data[p].assign(lengths[p] + SOUND_SAMPLE_GUARD_FRAMES, 0.0f);
        for (uint32_t f = 0; f < lengths[p]; ++f)
            data[p][f] = static_cast<float>(p * 1000 + f + 1);
        parts[p].m_format = SOUND_FORMAT_PCMFLOAT;
        parts[p].m_length = lengths[p];
        parts[p].SetBufferData(data[p].data());
    }
    SoundClip* slots[2] = {&parts[0], &parts[1]};
    SoundSequenceEntry sequence[2] = {{0, 100}, {1, 60}};
    auto expected = [](uint32_t frame) {
        // Frame 130 is frame 30 of part 1 and gives 1031; frame 170 wraps to frame 10 and gives
        // 11.
        frame %= 160;
        return static_cast<float>(frame < 100 ? frame + 1 : 1000 + frame - 100 + 1);
    };
    for (bool loop : {false, true}) {
        SCOPED_TRACE(loop);
        MakeSample<float>(SOUND_FORMAT_PCMFLOAT, 1, 160, [](uint32_t, int32_t) { return 0.0f; });
        // MakeSample is used here for the format and the length of 160 = 100 + 60. With its own
        // data taken away, the sample can sound only through its parts.
        m_sample.SetBufferData(nullptr);
        m_sample.m_subSounds = slots;
        m_sample.m_subSoundCount = 2;
        m_sample.m_sequence = sequence;
        m_sample.m_sequenceCount = 2;
        // The pass without a loop leaves the voice on entry 1, so the looping pass has to be set
        // back to the first entry.
        m_voice.m_subSound = 0;
        m_voice.m_mode = loop ? SOUND_MODE_LOOP_NORMAL : SOUND_MODE_LOOP_OFF;
        m_voice.m_loopStart = 0;
        m_voice.m_loopLength = 160;
        m_voice.m_loopCount = -1;
        SoundDspWaveTable* unit = Unit();
        std::vector<float> out = Pull(unit);
        for (uint32_t i = 0; i < 256; ++i)
            ASSERT_EQ(loop || i < 160 ? expected(i) : 0.0f, out[i]) << i;
        EXPECT_EQ(!loop, (unit->m_flags & SOUND_DSP_FLAG_FINISHED) != 0);
        // With the loop, 256 frames are one round of 160 and 96 more, which still lie in entry 0.
        // Without it the voice stays on the last entry.
        EXPECT_EQ(loop ? 0 : 1, m_voice.m_subSound);
        // The fixture's sample outlives these local arrays, so it must not keep pointers to them.
        m_sample.m_subSounds = nullptr;
        m_sample.m_sequence = nullptr;
    }
}

TEST_F(SoundDspWaveTableTest, AMissingSequencePartFailsTheBlock) {
    MakeSample<float>(SOUND_FORMAT_PCMFLOAT, 1, 10, [](uint32_t, int32_t) { return 0.0f; });
    // The entry's index 0 is within the count of 1, but its slot is null. Read is called directly
    // because Pull expects success and would copy from out, which may still be null here.
    SoundClip* slots[1] = {nullptr};
    SoundSequenceEntry sequence[1] = {{0, 10}};
    m_sample.m_subSounds = slots;
    m_sample.m_subSoundCount = 1;
    m_sample.m_sequence = sequence;
    m_sample.m_sequenceCount = 1;
    SoundDspWaveTable* unit = Unit();
    std::vector<float> scratch(512);
    float* out = nullptr;
    uint32_t frames = 256;
    int32_t channels = 0;
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, unit->Read(scratch.data(), &out, &frames, 2, &channels, m_system->m_speakerMode));
    m_sample.m_subSounds = nullptr;
    m_sample.m_sequence = nullptr;
}

}  // namespace

}  // namespace SoundDspWaveTableTest_cpp

/*
 * Tests how codec and resampler units turn a source into mix blocks of 256 frames. Most tests use
 * a decoder whose samples are their own frame numbers, so the output shows directly which source
 * position was played. The codec is pulled by hand, with the flag and the mix clock updated as a
 * running mix would; the resampler is instead placed in the graph and heard through the mixer. The
 * remaining test follows a codec unit with its own file from allocation to release.
 */
#include "SoundGraphRig.h"

#include "External/Src/Mixr/src/SoundDspResampler.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundPlugin.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace SoundDspResamplerTest_cpp {

namespace {

// A decoder whose frame f holds f (mono float); past its length it pads with zeros and
// reports the end.
struct Decoder {
    // Long enough never to end unless a test shortens it.
    int32_t length = 1 << 30;
    int32_t next = 0;
    // Counts calls, which shows when the unit refills its ring.
    int reads = 0;
};

SoundResult DecoderRead(SoundDspState* state, float*, float* out, uint32_t frames, int32_t, int32_t) {
    auto* d = static_cast<Decoder*>(state->instance->m_userData);
    ++d->reads;
    bool ended = false;
    for (uint32_t i = 0; i < frames; ++i) {
        // The end is reported only by a read that asks for a frame past it; one that stops exactly
        // at the length still returns OK. With length 300, the second read of 256 gives 44 real
        // frames, 212 zeros and the end.
        ended |= d->next >= d->length;
        out[i] = d->next < d->length ? static_cast<float>(d->next) : 0.0f;
        ++d->next;
    }
    return ended ? SOUND_ERR_FILE_EOF : SOUND_OK;
}

class SoundDspResamplerTest : public SoundGraphRig {
protected:
    void SetUp() override {
        SoundGraphRig::SetUp();
        Build(256, SOUND_FORMAT_PCMFLOAT);
    }
    SoundDspCodec* Codec(Decoder* decoder) {
        SoundDspDescription d = {};
        strcpy(d.name, "test decoder");
        d.channels = 1;
        d.category = SOUND_DSP_TYPE_CODEC;
        d.format = SOUND_FORMAT_PCMFLOAT;
        d.read = DecoderRead;
        SoundDspUnit* unit = nullptr;
        EXPECT_EQ(SOUND_OK, SoundSystemCreateDsp(m_system, &d, &unit, true));
        m_units.push_back(unit);
        // Only the pointer is handed over, so the decoder must outlive every pull.
        unit->SetUserData(decoder);
        auto* codec = dynamic_cast<SoundDspCodec*>(unit);
        codec->SetFrequency(48000.0f);
        return codec;
    }
    // One mix block of the codec, as its parent asks for it; the mix clock moves on.
    std::vector<float> Pull(SoundDspCodec* codec, uint32_t frames = 256) {
        // The filler is no sample that a test expects, so places left unwritten stand out.
        std::vector<float> scratch(frames * 2, -9.0f);
        float* out = nullptr;
        int32_t channels = 0;
        EXPECT_EQ(SOUND_OK, codec->Read(scratch.data(), &out, &frames, 1, &channels, m_system->m_speakerMode));
        EXPECT_EQ(1, channels);
        // Copied from out and not from scratch, because Read chooses where the block lies.
        std::vector<float> block(out, out + frames);
        // Clears the mark of having been processed in this mix, so that the next pull produces a
        // new block.
        codec->m_flags &= ~SOUND_DSP_FLAG_PROCESSED;
        m_system->m_mixClock += frames;
        return block;
    }
};

TEST_F(SoundDspResamplerTest, AtSpeedOneEachMixBlockReadsOneSourceBlock) {
    Decoder decoder;
    SoundDspCodec* codec = Codec(&decoder);
    for (int block = 0; block < 6; ++block) {
        std::vector<float> out = Pull(codec);
        // The ring starts with two blocks; then one block per mix block.
        EXPECT_EQ(block + 2, decoder.reads) << block;
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(static_cast<float>(block * 256 + i), out[i]) << block << " " << i;
    }
}

TEST_F(SoundDspResamplerTest, ASourceEndingMidBlockFinishesInThatBlock) {
    Decoder decoder;
    decoder.length = 300;
    SoundDspCodec* codec = Codec(&decoder);
    codec->m_length = 300;
    std::vector<float> first = Pull(codec);
    // The ring took in two blocks for this pull, so the decoder has already reported its end, but
    // 44 frames are still to be played and the unit must not be finished yet.
    EXPECT_EQ(0u, codec->m_flags & SOUND_DSP_FLAG_FINISHED);
    std::vector<float> second = Pull(codec);
    for (int i = 0; i < 44; ++i)
        ASSERT_EQ(static_cast<float>(256 + i), second[i]) << i;
    for (int i = 44; i < 256; ++i)
        ASSERT_EQ(0.0f, second[i]) << i;
    EXPECT_NE(0u, codec->m_flags & SOUND_DSP_FLAG_FINISHED);
    // A non-looping position after the end is the length.
    EXPECT_EQ(300, SoundFixedWhole(codec->m_sourcePosition));
}

TEST_F(SoundDspResamplerTest, ClocksGateTheOutput) {
    Decoder decoder;
    SoundDspCodec* codec = Codec(&decoder);
    codec->m_startClock = m_system->m_mixClock + 256;
    // The sound lasts 100 frames, from the start of the second block.
    codec->m_stopClock = m_system->m_mixClock + 256 + 100;
    std::vector<float> silent = Pull(codec);
    for (float v : silent)
        ASSERT_EQ(0.0f, v);
    // The sound begins with source frame 0, so the silent block used up nothing of the source.
    std::vector<float> sound = Pull(codec);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(static_cast<float>(i), sound[i]) << i;
    for (int i = 100; i < 256; ++i)
        ASSERT_EQ(0.0f, sound[i]) << i;
    EXPECT_NE(0u, codec->m_flags & SOUND_DSP_FLAG_FINISHED);
}

// A ramp is reproduced exactly by every interpolating kernel, so any slip at the block
// ends, the ring's wrap or its guard frames shows as an error.
TEST_F(SoundDspResamplerTest, OtherSpeedsFollowTheSourceAcrossTheRingWrap) {
    struct Row {
        int32_t method;
        float frequency;
    } rows[] = {{SOUND_RESAMPLER_LINEAR, 36000.0f}, {SOUND_RESAMPLER_LINEAR, 70000.0f},
                {SOUND_RESAMPLER_CUBIC, 30000.0f}, {SOUND_RESAMPLER_SPLINE, 61000.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.method << " at " << row.frequency);
        m_system->m_resampleMethod = row.method;
        Decoder decoder;
        SoundDspCodec* codec = Codec(&decoder);
        codec->SetFrequency(row.frequency);
        // The speed is a fixed-point number with 32 fraction bits; 36000 Hz gives a step of 0.75
        // source frames.
        const double step = static_cast<double>(codec->m_speed) / 4294967296.0;
        // Even the slowest row, with a step of 0.625, covers 1920 source frames and so goes round
        // the ring of 512 more than three times.
        for (int block = 0; block < 12; ++block) {
            std::vector<float> out = Pull(codec);
            for (int i = 0; i < 256; ++i) {
                double expected = std::floor((block * 256 + i) * static_cast<double>(codec->m_speed)) / 4294967296.0;
                // The first eight frames are left out, since a kernel that looks behind its
                // position finds no ramp before frame 0.
                if (block * 256 + i >= 8) {
                    ASSERT_NEAR(expected, out[i], 2e-3 * (1.0 + step)) << block << " " << i;
                }
            }
        }
    }
}

TEST_F(SoundDspResamplerTest, TheResamplerPlaysItsInputGraph) {
    // The ramp rises by 1/1024 per frame, so the four blocks stay below 1 and each value is exact
    // in float, which allows the equality test below.
    SoundTestSignal ramp{0.0f, 1.0f / 1024.0f};
    SoundDspUnit* source = Generator(&ramp, 2);
    SoundDspDescription d = {};
    strcpy(d.name, "resampler");
    d.category = SOUND_DSP_TYPE_RESAMPLER;
    SoundDspUnit* unit = nullptr;
    ASSERT_EQ(SOUND_OK, SoundSystemCreateDsp(m_system, &d, &unit, true));
    m_units.push_back(unit);
    auto* resampler = dynamic_cast<SoundDspResampler*>(unit);
    ASSERT_NE(nullptr, resampler);
    // Without a place in the graph there is no mix buffer to pull its inputs into.
    float scratch[512 * 2];
    float* out = nullptr;
    uint32_t frames = 256;
    int32_t channels = 0;
    EXPECT_EQ(SOUND_ERR_INTERNAL, resampler->Read(scratch, &out, &frames, 2, &channels, m_system->m_speakerMode));
    ASSERT_EQ(SOUND_OK, resampler->AddInputAndRewind(source));
    resampler->SetFrequency(48000.0f);
    resampler->m_flags |= SOUND_DSP_FLAG_ACTIVE;
    ASSERT_EQ(SOUND_OK, m_system->m_channelGroupTarget->AddInput(resampler, nullptr));
    for (int block = 0; block < 4; ++block) {
        std::vector<float> mixed = BlockFloat(256);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(static_cast<float>(block * 256 + i) / 1024.0f, mixed[i * 2]) << block << " " << i;
    }
    // A unit already feeding another is refused as the resampler's input; so is any
    // input of a codec unit.
    SoundTestSignal other;
    SoundDspUnit* shared = Generator(&other, 1);
    ASSERT_EQ(SOUND_OK, SoundDspAddInputNow(m_system->m_channelGroupTarget, shared, true, nullptr, nullptr, true));
    EXPECT_EQ(SOUND_ERR_DSP_CONNECTION, resampler->AddInputAndRewind(shared));
    Decoder decoder;
    EXPECT_EQ(SOUND_ERR_DSP_CONNECTION, Codec(&decoder)->AddInputAndRewind(source));
}

// A decoder that reads 16-bit mono PCM through the unit's own codec object and file.
SoundResult FileDecoderRead(SoundDspState* state, float*, float* out, uint32_t frames, int32_t, int32_t) {
    // The unit's format is 16-bit, so the bytes go into out as they are, two per frame, although
    // the pointer is typed as float. A short read counts as the end.
    auto* unit = static_cast<SoundDspCodec*>(state->instance);
    SoundCodecState* codec = &unit->m_codec.m_state;
    uint32_t got = 0;
    SoundResult result = codec->fileRead(codec->fileHandle, out, frames * 2, &got);
    return result == SOUND_OK && got == frames * 2 ? SOUND_OK : SOUND_ERR_FILE_EOF;
}

TEST_F(SoundDspResamplerTest, TheCodecUnitCarriesItsFileCodecAndRing) {
    std::vector<int16_t> pcm(1024);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(i * 16);
    SoundDspDescription d = {};
    strcpy(d.name, "file decoder");
    d.channels = 1;
    d.category = SOUND_DSP_TYPE_CODEC;
    d.format = SOUND_FORMAT_PCM16;
    d.resamplerBlockLength = 256;
    d.read = FileDecoderRead;
    // Taken before the unit exists, to be compared once it is gone.
    const int64_t before = SoundPoolGetCurrent();
    // Not added to m_units, because this test releases the unit itself.
    SoundDspUnit* unit = nullptr;
    ASSERT_EQ(SOUND_OK, SoundSystemCreateDsp(m_system, &d, &unit, true));
    auto* codec = static_cast<SoundDspCodec*>(unit);
    // One block holds the unit and its ring.
    EXPECT_EQ(nullptr, codec->m_ringRaw);
    const auto* base = reinterpret_cast<const uint8_t*>(codec);
    EXPECT_GE(codec->m_ring, base + sizeof(SoundDspCodec));
    // The ring is two blocks of 256 frames at two bytes each, 1024 bytes, and has to end within
    // the unit's allocation.
    EXPECT_LE(codec->m_ring + 2 * 256 * 2, base + codec->m_allocationBytes);
    EXPECT_EQ(&codec->m_file, codec->m_codec.m_file);
    // The file reads straight from the vector's memory, so pcm must stay in place until the unit
    // is released.
    codec->m_file.m_data = reinterpret_cast<const uint8_t*>(pcm.data());
    codec->m_file.m_fileSize = static_cast<uint32_t>(pcm.size() * 2);
    ASSERT_EQ(SOUND_OK, SoundFileOpen(&codec->m_file, nullptr, 0, false, nullptr));
    codec->SetFrequency(48000.0f);
    std::vector<float> out = Pull(codec);
    // Full scale is 32768, so the second sample, 16, comes out as 16 / 32768.
    for (int i = 0; i < 256; ++i)
        ASSERT_FLOAT_EQ(pcm[i] / 32768.0f, out[i]) << i;
    // Release closes the file and gives everything back.
    EXPECT_EQ(SOUND_OK, unit->Release(true));
    EXPECT_EQ(before, SoundPoolGetCurrent());
}

}  // namespace

}  // namespace SoundDspResamplerTest_cpp

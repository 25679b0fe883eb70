/*
 * Checks the WAV codec on files built chunk by chunk, on malformed ones, and on files that
 * libsndfile writes. The fixture's Open copies the bytes, puts a WAV codec over them and runs its
 * open callback; tests then look at the wave format, cue points and loops, or read the samples.
 * Compressed data is covered by a small converter that the test registers and removes again. One
 * further test checks the order in which the built-in codecs are registered. The allocation heap
 * and the converter registry are shared by the whole process, so a test that changes either puts
 * it back.
 */
#include "SoundCodecFixture.h"

#include "External/Src/Mixr/src/SoundCodecWav.h"

#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundFileBackends.h"
#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundSystem.h"
#include "Platform/Mixr/SoundAcm.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace SoundCodecWavTest_cpp {

namespace {

// Makes a "smpl" body of 60 bytes, a 36-byte header and room for one loop. The loop count sits at
// byte 28. The loop record starts at 36 and holds its start and end 8 bytes in, at 44 and 48. The
// room is there even with a count of 0, so a test can offer loop points that must be ignored.
Bytes Sampler(uint32_t loops, uint32_t start, uint32_t end) {
    Bytes out(60, 0);
    Bytes tail;
    Put32(tail, loops);
    std::copy(tail.begin(), tail.end(), out.begin() + 28);
    tail.clear();
    Put32(tail, start);
    Put32(tail, end);
    std::copy(tail.begin(), tail.end(), out.begin() + 44);
    return out;
}

// Keeps the factory, one codec and the bytes that codec reads. Open may be called repeatedly; each
// call releases the codec before it replaces the bytes.
class SoundCodecWavTest : public ::testing::Test {
protected:
    void SetUp() override { m_factory = SoundPluginFactoryCreate(); }
    void TearDown() override {
        Close();
        SoundPluginFactoryRelease(m_factory);
    }
    SoundResult Open(const Bytes& bytes) {
        Close();
        m_bytes = bytes;
        m_codec = SoundTestCodecOverMemory(m_factory, SoundCodecWavDescription(), m_bytes);
        EXPECT_NE(nullptr, m_codec);
        return m_codec->m_description.open(&m_codec->m_state, 0, nullptr);
    }
    void Close() {
        if (m_codec)
            SoundCodecRelease(m_codec);
        m_codec = nullptr;
    }
    // The cast holds because Open creates codecs from the WAV description alone.
    SoundCodecWav* Wav() { return static_cast<SoundCodecWav*>(m_codec); }
    const SoundCodecWaveFormat& Format() { return *m_codec->m_state.waveFormat; }
    // Everything the codec delivers, in pieces of the given size.
    Bytes ReadAll(uint32_t piece) {
        Bytes out;
        std::vector<uint8_t> buffer(piece);
        for (;;) {
            uint32_t got = 0;
            SoundResult result = SoundCodecRead(m_codec, buffer.data(), piece, &got);
            // The bytes are kept before the result is checked, because the last piece can arrive
            // together with an end-of-file result.
            out.insert(out.end(), buffer.begin(), buffer.begin() + got);
            // A successful read of nothing also ends the loop, which would otherwise never finish.
            if (result != SOUND_OK || got == 0)
                break;
        }
        return out;
    }
    SoundPluginFactory* m_factory = nullptr;
    SoundCodec* m_codec = nullptr;
    Bytes m_bytes;
};

TEST_F(SoundCodecWavTest, ChunkLayoutsAndFormats) {
    // The same 400 bytes serve each case, so the sample count follows from the frame size: 100 for
    // 16-bit stereo, 200 for 16-bit mono, 400 for 8-bit mono. 24-bit stereo has 6-byte frames,
    // which gives 66 and leaves 4 bytes over.
    const Bytes pcm16(400, 1);
    struct Case {
        const char* what;
        Bytes file;
        int32_t format;
        uint32_t lengthPcm;
    } cases[] = {
        {"plain", Riff({Chunk("fmt ", Fmt(1, 2, 16)), Chunk("data", pcm16)}), SOUND_FORMAT_PCM16, 100},
        {"data before fmt", Riff({Chunk("data", pcm16), Chunk("fmt ", Fmt(1, 2, 16))}), SOUND_FORMAT_PCM16, 100},
        {"odd chunk padded", Riff({Chunk("junk", Bytes(3, 9)), Chunk("fmt ", Fmt(1, 1, 16)), Chunk("data", pcm16)}),
         SOUND_FORMAT_PCM16, 200},
        {"in a LIST", Riff({Chunk("LIST", [] {
                                // The list's type is followed by a chunk of odd size, so the walk
                                // has to count the inner pad byte to reach the format chunk behind
                                // the list.
                                Bytes b{'I', 'N', 'F', 'O'};
                                Bytes c = Chunk("ISFT", Bytes(5, 'x'));
                                b.insert(b.end(), c.begin(), c.end());
                                return b;
                            }()),
                            Chunk("fmt ", Fmt(1, 1, 8)), Chunk("data", pcm16)}),
         SOUND_FORMAT_PCM8, 400},
        {"24-bit", Riff({Chunk("fmt ", Fmt(1, 2, 24)), Chunk("data", pcm16)}), SOUND_FORMAT_PCM24, 66},
        {"32-bit", Riff({Chunk("fmt ", Fmt(1, 1, 32)), Chunk("data", pcm16)}), SOUND_FORMAT_PCM32, 100},
        {"float", Riff({Chunk("fmt ", Fmt(3, 1, 32)), Chunk("data", pcm16)}), SOUND_FORMAT_PCMFLOAT, 100},
        {"fact overridden", Riff({Chunk("fmt ", Fmt(1, 2, 16)), Chunk("fact", Bytes{7, 0, 0, 0}), Chunk("data", pcm16)}),
         SOUND_FORMAT_PCM16, 100},
    };
    // The byte length stays 400 even where the last frame is incomplete. The "fact" case claims 7
    // samples, but the count must come from the data chunk.
    for (const Case& c : cases) {
        ASSERT_EQ(SOUND_OK, Open(c.file)) << c.what;
        EXPECT_EQ(c.format, Format().format) << c.what;
        EXPECT_EQ(c.lengthPcm, Format().lengthPcm) << c.what;
        EXPECT_EQ(400u, Format().lengthBytes) << c.what;
        EXPECT_EQ(22050, Format().frequency) << c.what;
        EXPECT_EQ(20, m_codec->m_soundType) << c.what;
    }
}

TEST_F(SoundCodecWavTest, MalformedFilesAreRefusedAsFormat) {
    const Bytes data = Chunk("data", Bytes(16, 0));
    // The count claims 2147483647 points and no point follows it.
    Bytes hugeCue;
    Put32(hugeCue, 0x7FFFFFFF);
    // A good format chunk wrapped in ten lists: what must be refused is the depth, not the
    // content.
    Bytes nested = Chunk("fmt ", Fmt(1, 1, 16));
    for (int i = 0; i < 10; ++i) {
        Bytes list{'I', 'N', 'F', 'O'};
        PutBytes(list, nested);
        nested = Chunk("LIST", list);
    }
    // The extensible form has a 40-byte body whose real format is named near its end. The zero
    // fill there names neither PCM nor float.
    Bytes extensibleOther = Fmt(0xFFFE, 1, 16);
    extensibleOther.resize(40, 0);
    // Most cases spoil one thing in an otherwise good file. The 12-bit and no-channel cases pass
    // an alignment of 2, because the derived one would be 1 or 0. The case without alignment
    // clears bytes 12 and 13 by hand, since Fmt takes 0 as a request to derive it.
    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"not RIFF", [] { Bytes b = Riff({}); b[0] = 'X'; return b; }()},
        {"not WAVE", Riff({Chunk("fmt ", Fmt(1, 1, 16)), data}, "AVI ")},
        {"too short", Bytes{'R', 'I', 'F', 'F'}},
        {"no fmt", Riff({data})},
        {"no data", Riff({Chunk("fmt ", Fmt(1, 1, 16))})},
        {"no channels", Riff({Chunk("fmt ", Fmt(1, 0, 16, 2)), data})},
        {"no block alignment", Riff({Chunk("fmt ", [] { Bytes f = Fmt(1, 1, 16); f[12] = f[13] = 0; return f; }()), data})},
        {"12-bit", Riff({Chunk("fmt ", Fmt(1, 1, 12, 2)), data})},
        {"16-bit float", Riff({Chunk("fmt ", Fmt(3, 1, 16)), data})},
        {"MPEG layer 3", Riff({Chunk("fmt ", Fmt(85, 1, 16)), data})},
        {"unknown tag", Riff({Chunk("fmt ", Fmt(0x1234, 1, 16)), data})},
        {"extensible of another kind", Riff({Chunk("fmt ", extensibleOther), data})},
        {"short fmt", Riff({Chunk("fmt ", Bytes(8, 1)), data})},
        {"fmt larger than the file", Riff({Chunk("fmt ", Fmt(1, 1, 16), 0x7FFFFFF0), data})},
        {"cue count past its chunk", Riff({Chunk("fmt ", Fmt(1, 1, 16)), Chunk("cue ", hugeCue), data})},
        {"LIST nested too deep", Riff({nested, data})},
        {"LIST without type", Riff({Chunk("fmt ", Fmt(1, 1, 16)), Chunk("LIST", Bytes{}), data})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SOUND_ERR_FORMAT, Open(c.file)) << c.what;
}

// A heap that refuses any block of a megabyte or more.
void* SmallAlloc(uint32_t size, uint32_t) { return size < (1u << 20) ? malloc(size) : nullptr; }
// A refusal leaves the old block valid, as a failed realloc does.
void* SmallRealloc(void* block, uint32_t size, uint32_t) { return size < (1u << 20) ? realloc(block, size) : nullptr; }
void SmallFree(void* block, uint32_t) { free(block); }

// Found by fuzzing: a "cue " chunk whose size and count claim far more than the file
// holds allocated room for every claimed point before reading any.
TEST_F(SoundCodecWavTest, ClaimedSizesAllocateNothingBeyondTheFile) {
    Bytes cue;
    Put32(cue, 2629748);  // points: 768 MB of records
    // Four bytes of count and 24 of one zeroed point are what the file really holds.
    cue.resize(28, 0);
    // At 24 bytes a point the claimed count needs about 63 million bytes, and the claimed chunk
    // size is about 402 million. The two agree with each other, so only a comparison with the real
    // file exposes them.
    const Bytes file = Riff({Chunk("fmt ", Fmt(1, 1, 16)), Chunk("cue ", cue, 0x18000600), Chunk("data", Bytes(8, 0))});
    const SoundPoolHeap small = {SmallAlloc, SmallRealloc, SmallFree};
    SoundPoolSetHeap(&small);
    // The result is kept and checked after the heap is put back, so the limit covers the open
    // alone. A request for a megabyte or more would come back null in here.
    const SoundResult result = Open(file);
    SoundPoolSetHeap(nullptr);
    EXPECT_EQ(SOUND_ERR_FORMAT, result);
}

TEST_F(SoundCodecWavTest, EightBitComesOutSignedAndReadsStopAtTheData) {
    // A trailing chunk after the data must never be read as samples.
    ASSERT_EQ(SOUND_OK, Open(Riff({Chunk("fmt ", Fmt(1, 1, 8)), Chunk("data", Bytes{0x80, 0xFF, 0x00}),
                                   Chunk("junk", Bytes(8, 0x55))})));
    uint8_t out[16] = {};
    uint32_t got = 0;
    // Asking for 16 bytes gives the 3 there are along with the end-of-file result, so a caller
    // must use the count even when the result is not OK.
    EXPECT_EQ(SOUND_ERR_FILE_EOF, SoundCodecRead(m_codec, out, 16, &got));
    ASSERT_EQ(3u, got);
    // WAV stores 8-bit samples unsigned around 0x80. Taking 128 off each gives 0, 127 and -128.
    EXPECT_EQ(0, static_cast<int8_t>(out[0]));
    EXPECT_EQ(127, static_cast<int8_t>(out[1]));
    EXPECT_EQ(-128, static_cast<int8_t>(out[2]));
    // Set to a wrong value first, to show that a read at the end writes a count of 0.
    got = 9;
    EXPECT_EQ(SOUND_ERR_FILE_EOF, SoundCodecRead(m_codec, out, 16, &got));
    EXPECT_EQ(0u, got);
    // The stored bytes differ from the delivered ones, so a sound cannot use the file's memory
    // directly. The 16-bit file in the next test can.
    EXPECT_EQ(SOUND_ERR_MEMORY_CANT_POINT, m_codec->m_description.canPoint(&m_codec->m_state));
}

TEST_F(SoundCodecWavTest, CuesLabelsAndLoops) {
    // Longer than the name field holds; the codec must cut it to 255 characters and still end it
    // with a zero.
    const std::string longLabel(400, 'L');
    ASSERT_EQ(SOUND_OK, Open(Riff({Chunk("fmt ", Fmt(1, 1, 16)), Chunk("cue ", Cue({{1, 10}, {2, 20}, {3, 30}})),
                                   Chunk("LIST", [&] {
                                       Bytes b{'a', 'd', 't', 'l'};
                                       // Label 2 is left out, so the third point gets its name
                                       // only if labels are matched by id and not by order.
                                       for (const Bytes& c : {Label(1, "intro"), Label(3, longLabel)})
                                           b.insert(b.end(), c.begin(), c.end());
                                       return b;
                                   }()),
                                   Chunk("smpl", Sampler(1, 5, 50)), Chunk("data", Bytes(200, 0))})));
    ASSERT_EQ(3u, Wav()->cueCount);
    EXPECT_STREQ("intro", Wav()->cuePoints[0].name);
    EXPECT_EQ(10u, Wav()->cuePoints[0].sampleOffset);
    EXPECT_STREQ("", Wav()->cuePoints[1].name);  // no label
    EXPECT_EQ(std::string(255, 'L'), Wav()->cuePoints[2].name);
    // The loop's start and end come from the sampler chunk unchanged, and having a loop sets the
    // loop mode.
    EXPECT_EQ(5, Format().loopStart);
    EXPECT_EQ(50, Format().loopEnd);
    EXPECT_EQ(static_cast<uint32_t>(SOUND_MODE_LOOP_NORMAL), Format().mode);
    EXPECT_EQ(SOUND_OK, m_codec->m_description.canPoint(&m_codec->m_state));

    // The loop points are the same as before, but a count of 0 means they must not be read.
    ASSERT_EQ(SOUND_OK, Open(Riff({Chunk("fmt ", Fmt(1, 1, 16)), Chunk("smpl", Sampler(0, 5, 50)),
                                   Chunk("data", Bytes(200, 0))})));
    EXPECT_EQ(0, Format().loopEnd);
    EXPECT_EQ(0u, Format().mode);
}

TEST_F(SoundCodecWavTest, SetPositionLandsOnTheSample) {
    // Each sample holds its own index, so the value read back names the position reached.
    Bytes samples;
    for (uint16_t i = 0; i < 100; ++i)
        Put16(samples, i);
    ASSERT_EQ(SOUND_OK, Open(Riff({Chunk("fmt ", Fmt(1, 1, 16)), Chunk("data", samples)})));
    for (uint32_t sample : {0u, 1u, 57u, 99u}) {
        ASSERT_EQ(SOUND_OK, SoundCodecSetPosition(m_codec, 0, sample, SOUND_TIMEUNIT_PCM));
        // Starts at -1, which no sample holds, so a read that delivers nothing fails the
        // comparison.
        int16_t value = -1;
        uint32_t got = 0;
        SoundCodecRead(m_codec, &value, 2, &got);
        EXPECT_EQ(static_cast<int16_t>(sample), value) << sample;
    }
    // Raw positions count bytes from the data's start: byte 20 is sample 10 at 2 bytes a sample.
    ASSERT_EQ(SOUND_OK, SoundCodecSetPosition(m_codec, 0, 20, SOUND_TIMEUNIT_RAWBYTES));
    int16_t value = -1;
    uint32_t got = 0;
    SoundCodecRead(m_codec, &value, 2, &got);
    EXPECT_EQ(10, value);
    // Data of no length: any sample is the data's start.
    ASSERT_EQ(SOUND_OK, Open(Riff({Chunk("fmt ", Fmt(1, 1, 16)), Chunk("data", Bytes{}), Chunk("junk", Bytes(4, 1))})));
    EXPECT_EQ(SOUND_OK, SoundCodecSetPosition(m_codec, 0, 5, SOUND_TIMEUNIT_PCM));
    uint32_t position = 0;
    // The position must be the data's start and not 10 bytes further on, where the next chunk
    // lies.
    SoundFileTell(m_codec->m_state.fileHandle, &position);
    EXPECT_EQ(m_codec->m_dataOffset, position);
}

// A made-up compressed format: one byte per sample, expanded to 16 bits.
bool ExpandSuggest(const uint8_t* source, uint8_t* pcm) {
    memcpy(pcm + 2, source + 2, 6);  // channels, rate
    pcm[0] = 1;
    pcm[12] = static_cast<uint8_t>(2 * source[2]);
    pcm[14] = 16;
    return true;
}
// Tells the output size for a number of source bytes: a block of 4 becomes 8.
uint32_t ExpandSize(const uint8_t*, const uint8_t*, uint32_t bytes) { return bytes * 2; }
bool ExpandConvert(const uint8_t*, const uint8_t*, const void* data, uint32_t bytes, void* out, uint32_t room,
                   uint32_t* used) {
    const auto* in = static_cast<const uint8_t*>(data);
    auto* samples = static_cast<int16_t*>(out);
    // Stops at whichever runs out first, source or output room; an odd byte of room stays unused.
    uint32_t n = std::min(bytes, room / 2);
    for (uint32_t i = 0; i < n; ++i)
        samples[i] = static_cast<int16_t>((in[i] - 128) * 256);
    *used = n * 2;
    return true;
}

TEST_F(SoundCodecWavTest, ARegisteredConverterDecodesItsFormatTag) {
    // The same object is passed to register and unregister, and its callbacks are called while a
    // file with this tag is open.
    static const SoundAcmConverter expand = {0x7777, ExpandSuggest, ExpandSize, ExpandConvert};
    // With blocks of 4 the 101 bytes make 25 full blocks and one of a single byte, so the short
    // last block is decoded too.
    Bytes source(101);
    // Values run from 128 to 228 and decode to i * 256, so the largest is 25600 and fits 16 bits.
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<uint8_t>(128 + i);
    const Bytes file =
        Riff({Chunk("fmt ", Fmt(0x7777, 1, 8, 4)), Chunk("data", source), Chunk("junk", Bytes(8, 0x55))});
    // The registry is empty until a converter is registered.
    EXPECT_EQ(SOUND_ERR_FORMAT, Open(file));
    ASSERT_EQ(SOUND_OK, SoundAcmRegister(&expand));
    ASSERT_EQ(SOUND_OK, Open(file));
    EXPECT_EQ(SOUND_FORMAT_PCM16, Format().format);
    EXPECT_EQ(101u, Format().lengthPcm);
    // The samples exist only after conversion, so there is nothing in the file to point at.
    EXPECT_EQ(SOUND_ERR_MEMORY_CANT_POINT, m_codec->m_description.canPoint(&m_codec->m_state));
    // A block decodes to 8 bytes, so pieces of 6 keep crossing block borders and the rest of a
    // block must survive between reads. The chunk after the data must not be decoded.
    const Bytes decoded = ReadAll(6);
    ASSERT_EQ(202u, decoded.size());
    for (size_t i = 0; i < 101; ++i)
        ASSERT_EQ(static_cast<int16_t>(i * 256), static_cast<int16_t>(decoded[2 * i] | (decoded[2 * i + 1] << 8))) << i;
    // A position inside a block seeks to the block and decodes up to the sample.
    ASSERT_EQ(SOUND_OK, SoundCodecSetPosition(m_codec, 0, 10, SOUND_TIMEUNIT_PCM));
    int16_t sample = 0;
    uint32_t got = 0;
    ASSERT_EQ(SOUND_OK, SoundCodecRead(m_codec, &sample, 2, &got));
    EXPECT_EQ(10 * 256, sample);
    // The registry is shared, and the check above that the tag is unknown at first holds again
    // only after this.
    SoundAcmUnregister(&expand);
}

TEST(SoundCodecWavRegistration, TheWavCodecIsRegisteredAndItsIndexKept) {
    SoundSystem* system = nullptr;
    ASSERT_EQ(SOUND_OK, SoundSystemCreate(&system));
    ASSERT_EQ(SOUND_OK, SoundPluginRegisterBuiltins(system));
    SoundCodecDescription* d = nullptr;
    // The index saved in the system has to lead back to the WAV codec, so code can pick it without
    // going through the list.
    ASSERT_EQ(SOUND_OK, SoundPluginGetCodec(system->m_plugins, system->m_wavCodecIndex, &d));
    EXPECT_STREQ("Mixr Wav Codec", d->name);
    EXPECT_EQ(20, d->type);
    // Sound creation tries them in this order: tag reader, WAV, raw, user reader.
    int32_t count = 0;
    SoundPluginGetNumCodecs(system->m_plugins, &count);
    std::vector<int32_t> types;
    for (int32_t i = 0; i < count; ++i) {
        SoundPluginGetCodec(system->m_plugins, i, &d);
        types.push_back(d->type);
    }
    // Registering a codec elsewhere in the list, or adding one, changes this order and moves the
    // saved WAV index checked below.
    EXPECT_EQ((std::vector<int32_t>{1000, 20, 16, 19}), types);
    EXPECT_EQ(1, system->m_wavCodecIndex);
    SoundSystemRelease(system);
}

// Files libsndfile writes read back sample for sample as libsndfile reads them.
TEST_F(SoundCodecWavTest, SamplesEqualLibsndfile) {
    // Pairs a libsndfile format with the one the codec should report. The two WAVEX rows cover the
    // extensible header, which the hand-built files test only for refusal.
    struct Case {
        int sfFormat;
        int channels;
        int32_t format;
    } cases[] = {
        {SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, SOUND_FORMAT_PCM8},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, SOUND_FORMAT_PCM16},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, SOUND_FORMAT_PCM24},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1, SOUND_FORMAT_PCM32},
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, SOUND_FORMAT_PCMFLOAT},
        {SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 2, SOUND_FORMAT_PCM16},
        {SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 1, SOUND_FORMAT_PCMFLOAT},
    };
    CTempFolder temp;
    const std::string file = temp.SysSub("codec-wav-fixture.wav");
    const char* path = file.c_str();
    // An odd number of frames gives the 8-bit mono file an odd data size, and the pieces of 37
    // frames read below end with one of 2.
    const int frames = 1001;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sfFormat);
        SF_INFO info = {};
        info.samplerate = 44100;
        info.channels = c.channels;
        info.format = c.sfFormat;
        SNDFILE* out = sf_open(path, SFM_WRITE, &info);
        ASSERT_NE(nullptr, out);
        std::vector<float> written(static_cast<size_t>(frames * c.channels));
        // A fixed seed makes the noise the same on each run, so a failing index can be looked up
        // again. The 16 bits taken give values from -1 up to just below 1.
        uint32_t seed = 12345;
        for (float& v : written) {
            seed = seed * 1103515245u + 12345u;
            v = static_cast<float>((seed >> 8) & 0xFFFF) / 32768.0f - 1.0f;
        }
        sf_writef_float(out, written.data(), frames);
        // Closing completes the header's sizes, so the file must not be read before this.
        sf_close(out);

        FILE* f = fopen(path, "rb");
        ASSERT_NE(nullptr, f);
        Bytes bytes;
        // The character is held as int so that a byte of 0xFF is not taken for the end of the
        // file.
        for (int ch; (ch = fgetc(f)) != EOF;)
            bytes.push_back(static_cast<uint8_t>(ch));
        fclose(f);

        // The expected values are read back through libsndfile and not taken from the written
        // floats, because storing them as integers rounds them.
        std::vector<int32_t> expectInt(written.size());
        std::vector<float> expectFloat(written.size());
        SF_INFO readInfo = {};
        SNDFILE* in = sf_open(path, SFM_READ, &readInfo);
        ASSERT_NE(nullptr, in);
        if (c.format == SOUND_FORMAT_PCMFLOAT)
            ASSERT_EQ(frames, sf_readf_float(in, expectFloat.data(), frames));
        else
            ASSERT_EQ(frames, sf_readf_int(in, expectInt.data(), frames));
        sf_close(in);
        std::remove(path);

        ASSERT_EQ(SOUND_OK, Open(bytes));
        ASSERT_EQ(c.format, Format().format);
        ASSERT_EQ(static_cast<uint32_t>(frames), Format().lengthPcm);
        ASSERT_EQ(c.channels, Format().channels);
        EXPECT_EQ(44100, Format().frequency);
        // Whole frames to a piece, so no read splits a sample.
        const Bytes decoded = ReadAll(static_cast<uint32_t>(Format().blockAlign) * 37);
        // Bytes per sample, not per frame: 24-bit gives 3.
        uint32_t width = 0;
        SoundFormatGetBits(c.format, &width);
        width /= 8;
        ASSERT_EQ(written.size() * width, decoded.size());
        for (size_t i = 0; i < written.size(); ++i) {
            const uint8_t* p = decoded.data() + i * width;
            if (c.format == SOUND_FORMAT_PCMFLOAT) {
                // Copied out, since the byte buffer need not be aligned for a float.
                float v;
                memcpy(&v, p, 4);
                // Exact equality is right here, as both sides only pass on the bits stored in the
                // file.
                ASSERT_EQ(expectFloat[i], v) << i;
                continue;
            }
            // Joins the little-endian bytes of one sample, starting from the lowest.
            uint32_t raw = 0;
            for (uint32_t b = 0; b < width; ++b)
                raw |= static_cast<uint32_t>(p[b]) << (8 * b);
            // libsndfile returns narrower samples in the top bits of an int, so the value is
            // shifted up to match: by 24 for 8 bits, 8 for 24 bits and 0 for 32. The sign bit then
            // falls into place without a separate extension. For 8 bits this works because the
            // codec already delivers signed samples.
            const int32_t leftJustified = static_cast<int32_t>(raw << (32 - 8 * width));
            ASSERT_EQ(expectInt[i], leftJustified) << i;
        }
    }
}

}  // namespace

}  // namespace SoundCodecWavTest_cpp

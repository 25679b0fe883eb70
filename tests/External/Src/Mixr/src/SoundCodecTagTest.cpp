/*
 * Checks the tag reader, the raw PCM codec and the user reader on files built byte by byte in
 * memory. The free functions build ID3v2 frames and tags, an ID3v1 block and a creation record.
 * The fixture's Open puts a fresh codec over a kept copy of the bytes and returns what the open
 * callback says, after which a test looks at the tags, the file's start offset or the samples. The
 * tag reader is expected to answer with a format error even when it has read tags, so the tests
 * judge it by what it leaves behind.
 */
#include "SoundCodecFixture.h"

#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundCodecRaw.h"
#include "External/Src/Mixr/src/SoundCodecTag.h"
#include "External/Src/Mixr/src/SoundFile.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundMetadata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace SoundCodecTagTest_cpp {

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

void Append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

// Writes 28 bits, seven to a byte with the highest first, so no byte has its top bit set. For
// example 1000 becomes 0, 0, 7, 0x68.
void Syncsafe(Bytes& out, uint32_t v) {
    for (int shift : {21, 14, 7, 0})
        out.push_back(static_cast<uint8_t>((v >> shift) & 0x7F));
}

// A frame of the 4-byte form (version 3 and up) or the 3-byte form (version 2).
Bytes Frame(int version, const std::string& id, const Bytes& data, int64_t size = -1) {
    Bytes out = Text(id);
    // A size of zero or more replaces the real length, which lets a test claim data that is not
    // there.
    const uint32_t n = size < 0 ? static_cast<uint32_t>(data.size()) : static_cast<uint32_t>(size);
    // Sizes are plain big-endian for version 4 too. The version 4 frames built below stay under
    // 128 bytes, where the syncsafe form has the same bytes.
    for (int i = version > 2 ? 3 : 2; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(n >> (8 * i)));
    // The longer header ends in two flag bytes, which the 3-byte form does not have.
    if (version > 2)
        out.insert(out.end(), 2, 0);
    Append(out, data);
    return out;
}

Bytes TextFrame(int version, const std::string& id, const std::string& text) {
    // The leading zero is the encoding byte, Latin-1 in ID3v2, and counts towards the frame's size
    // together with the closing zero.
    Bytes data{0};
    Append(data, Text(text));
    data.push_back(0);
    return Frame(version, id, data);
}

// An ID3v2 tag whose size field is size (frames padded with zeros to it), with a
// footer when asked.
Bytes Id3v2(int version, const std::vector<Bytes>& frames, uint32_t size, bool footer = false) {
    Bytes body;
    for (const Bytes& f : frames)
        Append(body, f);
    // The size covers the body without the 10-byte header or footer. Resizing also cuts, so frames
    // longer than size would lose their end.
    body.resize(size, 0);
    Bytes head = Text("ID3");
    head.push_back(static_cast<uint8_t>(version));
    head.push_back(0);
    // Bit 0x10 of the flags announces the footer.
    head.push_back(footer ? 0x10 : 0);
    Syncsafe(head, size);
    Bytes out = head;
    Append(out, body);
    if (footer) {
        Bytes foot = Text("3DI");
        // The footer repeats version, flags and size after the reversed mark, so a reader coming
        // from the end of the file can find where the tag begins.
        foot.insert(foot.end(), head.begin() + 3, head.end());
        Append(out, foot);
    }
    return out;
}

Bytes Id3v1(const std::string& title, const std::string& artist, uint8_t track, uint8_t genre) {
    Bytes out = Text("TAG");
    // Appends a field of fixed width, filled with zeros or cut to n bytes, so the block always
    // comes to 128 bytes.
    auto field = [&](const std::string& s, size_t n) {
        Bytes f(n, 0);
        memcpy(f.data(), s.data(), std::min(n, s.size()));
        Append(out, f);
    };
    field(title, 30);
    field(artist, 30);
    field("", 30);
    field("1999", 4);
    Bytes comment(30, 0);
    memcpy(comment.data(), "nice", 4);
    // With byte 28 left at zero, byte 29 of the comment is read as the track number.
    comment[29] = track;
    Append(out, comment);
    out.push_back(genre);
    return out;
}

// Holds one factory and at most one open codec. The codec must go before the factory that made it,
// and before the bytes its file points into.
class SoundCodecTagTest : public ::testing::Test {
protected:
    void SetUp() override { m_factory = SoundPluginFactoryCreate(); }
    void TearDown() override {
        Close();
        SoundPluginFactoryRelease(m_factory);
    }
    void Close() {
        if (m_codec)
            SoundCodecRelease(m_codec);
        m_codec = nullptr;
    }
    SoundResult Open(const SoundCodecDescription* d, const Bytes& bytes, uint32_t mode = 0,
                     SoundExInfo* info = nullptr) {
        Close();
        // The copy lives in the fixture because the codec's file reads it in place. Close has
        // already released the previous codec, so nothing still points at the bytes being
        // replaced.
        m_bytes = bytes;
        m_codec = SoundTestCodecOverMemory(m_factory, d, m_bytes);
        EXPECT_NE(nullptr, m_codec);
        return m_codec->m_description.open(&m_codec->m_state, mode, info);
    }
    // Every tag as (type, name, text up to its first zero).
    std::vector<std::string> Tags() {
        std::vector<std::string> out;
        if (!m_codec->m_tags)
            return out;
        SoundTag tag;
        // A null name matches any tag, and the first index past the list ends the loop.
        for (int32_t i = 0; SoundTagGet(m_codec->m_tags, nullptr, i, &tag) == SOUND_OK; ++i)
            out.push_back(std::to_string(tag.type) + " " + tag.name + "=" +
                          std::string(static_cast<const char*>(tag.data),
                                      strnlen(static_cast<const char*>(tag.data), tag.dataLength)));
        return out;
    }
    uint32_t StartOffset() {
        uint32_t start = 0;
        SoundFileGetStartOffset(m_codec->m_file, &start);
        return start;
    }

    SoundPluginFactory* m_factory = nullptr;
    SoundCodec* m_codec = nullptr;
    Bytes m_bytes;
};

TEST_F(SoundCodecTagTest, LeadingTagsMoveTheWindowAndTheFileIsHandedOn) {
    // The size field counts 1000 bytes after the 10-byte header, so the audio starts at 1010.
    Bytes file = Id3v2(3, {TextFrame(3, "TIT2", "Hello")}, 1000);
    Append(file, Text("RIFF-and-the-rest-of-the-audio"));
    EXPECT_EQ(SOUND_ERR_FORMAT, Open(SoundCodecTagDescription(), file));
    EXPECT_EQ(1010u, StartOffset());
    EXPECT_EQ((std::vector<std::string>{"2 TIT2=Hello"}), Tags());
    // Starts at a value the check cannot accept, so a Tell that fails to write would show.
    uint32_t position = 99;
    SoundFileTell(m_codec->m_file, &position);
    EXPECT_EQ(0u, position);
    // Told to ignore tags it reads nothing.
    EXPECT_EQ(SOUND_ERR_FORMAT, Open(SoundCodecTagDescription(), file, 0x2000000));
    EXPECT_EQ(0u, StartOffset());
    EXPECT_TRUE(Tags().empty());
}

TEST_F(SoundCodecTagTest, TrailingTagsOfBothKindsAndTheVersionTwoForm) {
    struct Case {
        Bytes file;
        std::vector<std::string> tags;
    } cases[] = {
        // Audio, an ID3v2 tag with footer, then an ID3v1 block.
        {[] {
             Bytes f(300, 0x55);
             // The tag takes 80 bytes: header 10, body 60, footer 10. It ends right where the
             // 128-byte ID3v1 block begins, so the reader has to step over that block to meet the
             // footer.
             Append(f, Id3v2(4, {TextFrame(4, "TPE1", "Band"), Frame(4, "PRIV", Text("xyz"))}, 60, true));
             Append(f, Id3v1("Song", "Artist", 7, 12));
             return f;
         }(),
         {"1 TITLE=Song", "1 ARTIST=Artist", "1 YEAR=1999", "1 COMMENT=nice", "1 TRACK=7", "1 GENRE=12",
          "2 TPE1=Band", "2 PRIV=xyz"}},
        // The 3-byte frame form at the start; a one-byte text frame, a frame of 1 MiB and
        // one with a control character in its name are skipped.
        {[] {
             Bytes f = Id3v2(2,
                             {TextFrame(2, "TT2", "Old"), Frame(2, "TP1", Bytes{0}), Frame(2, "BIG", Bytes{}, 0x100000),
                              Frame(2, "T\x01X", Text("bad"))},
                             200);
             f.resize(f.size() + 64, 0x11);
             return f;
         }(),
         {"2 TT2=Old"}},
        // An ID3v1 comment whose byte 28 is not zero has no track.
        {[] {
             Bytes f(200, 0x22);
             Bytes block = Id3v1("T", "", 9, 255);
             // The offset comes to 125, the byte before the track. The block still holds 9 as
             // track, yet no TRACK tag may appear; the empty artist gives no tag either.
             block[3 + 30 + 30 + 30 + 4 + 28] = 'x';
             Append(f, block);
             return f;
         }(),
         {"1 TITLE=T", "1 YEAR=1999", "1 COMMENT=nice", "1 GENRE=255"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SOUND_ERR_FORMAT, Open(SoundCodecTagDescription(), c.file));
        EXPECT_EQ(c.tags, Tags());
    }
}

TEST_F(SoundCodecTagTest, TruncatedTagsAreReadNoFurtherThanTheFile) {
    struct Case {
        Bytes file;
        uint32_t start;
    } cases[] = {
        {Text("ID3\x03"), 0},                                        // shorter than a header
        {Bytes{'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}, 0},  // size far past the file
        // A frame longer than the file ends its tag quietly; the audio after the tag's
        // stated end is still found.
        {[] {
             // The frame claims 500 bytes inside a body of 40. The start is still 50, the header's
             // 10 plus the stated 40, because it follows from the tag's size and not from its
             // frames.
             Bytes f = Id3v2(3, {Frame(3, "TIT2", Text("abc"), 500)}, 40);
             f.resize(f.size() + 20, 0);
             return f;
         }(),
         50},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SOUND_ERR_FORMAT, Open(SoundCodecTagDescription(), c.file));
        EXPECT_EQ(c.start, StartOffset());
        EXPECT_TRUE(Tags().empty());
    }
}

// Fills a creation record for sounds without a header; the fields not named here stay zero.
SoundExInfo Info(int32_t format, int32_t channels, uint32_t length = 0) {
    SoundExInfo info = {};
    info.size = sizeof(SoundExInfo);
    info.format = format;
    info.channels = channels;
    info.defaultFrequency = 44100;
    info.length = length;
    return info;
}

TEST_F(SoundCodecTagTest, RawPcmTakesItsFormatFromTheRecordAndSeeksOnWholeFrames) {
    Bytes pcm(4000);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<uint8_t>(i * 7);
    // 16-bit stereo makes a frame of 4 bytes, so 4000 bytes hold 1000 frames.
    SoundExInfo info = Info(SOUND_FORMAT_PCM16, 2);
    ASSERT_EQ(SOUND_OK, Open(SoundCodecRawDescription(), pcm, SOUND_MODE_SOFTWARE, &info));
    const SoundCodecWaveFormat& format = *m_codec->m_state.waveFormat;
    EXPECT_EQ(4000u, format.lengthBytes);
    EXPECT_EQ(1000u, format.lengthPcm);
    EXPECT_EQ(4, format.blockAlign);
    EXPECT_EQ(16, m_codec->m_soundType);
    // First, middle and last frame; sample 333 must land on byte 1332.
    for (uint32_t sample : {0u, 333u, 999u}) {
        ASSERT_EQ(SOUND_OK, SoundCodecSetPosition(m_codec, 0, sample, SOUND_TIMEUNIT_PCM));
        uint32_t position = 0;
        SoundFileTell(m_codec->m_file, &position);
        EXPECT_EQ(sample * 4, position);
        uint8_t frame[4] = {};
        uint32_t got = 0;
        ASSERT_EQ(SOUND_OK, SoundCodecRead(m_codec, frame, 4, &got));
        EXPECT_EQ(4u, got);
        EXPECT_EQ(0, memcmp(frame, pcm.data() + sample * 4, 4));
    }
    // What a software sample cannot hold is refused.
    SoundExInfo opaque = Info(SOUND_FORMAT_NONE, 2);
    EXPECT_EQ(SOUND_ERR_FORMAT, Open(SoundCodecRawDescription(), pcm, SOUND_MODE_SOFTWARE, &opaque));
    EXPECT_EQ(SOUND_ERR_FORMAT,
              Open(SoundCodecRawDescription(), pcm, SOUND_MODE_SOFTWARE | SOUND_MODE_COMPRESSED_SAMPLE, &info));
    // Zero channels would leave a frame with no size, so the open refuses it even without the
    // software mode.
    SoundExInfo none = Info(SOUND_FORMAT_PCM16, 0);
    EXPECT_EQ(SOUND_ERR_FORMAT, Open(SoundCodecRawDescription(), pcm, 0, &none));
    // Empty data: every position is its start.
    ASSERT_EQ(SOUND_OK, Open(SoundCodecRawDescription(), Bytes{}, 0, &info));
    EXPECT_EQ(SOUND_OK, SoundCodecSetPosition(m_codec, 0, 50, SOUND_TIMEUNIT_PCM));
}

TEST_F(SoundCodecTagTest, TheUserReaderCountsWhatTheSoundsCallbackFills) {
    // The length is in bytes: 8000 at 8 bytes for a float stereo frame gives 1000 samples.
    SoundExInfo info = Info(SOUND_FORMAT_PCMFLOAT, 2, 8000);
    ASSERT_EQ(SOUND_OK, Open(SoundCodecUserDescription(), Bytes{}, 0, &info));
    EXPECT_EQ(19, m_codec->m_soundType);
    EXPECT_EQ(1000u, m_codec->m_state.waveFormat->lengthPcm);
    uint8_t buffer[64];
    // The record sets no callback, so the read must report the full 64 bytes and leave the
    // buffer's contents as they were.
    memset(buffer, 0xAB, sizeof(buffer));
    uint32_t got = 0;
    EXPECT_EQ(SOUND_OK, SoundCodecRead(m_codec, buffer, 64, &got));
    EXPECT_EQ(64u, got);
    EXPECT_EQ(0xAB, buffer[10]);
    EXPECT_EQ(SOUND_OK, SoundCodecSetPosition(m_codec, 0, 500, SOUND_TIMEUNIT_PCM));
    // A format value the reader does not accept fails at open, although channels and length are
    // the same as above.
    SoundExInfo bad = Info(6, 2, 8000);
    EXPECT_EQ(SOUND_ERR_FORMAT, Open(SoundCodecUserDescription(), Bytes{}, 0, &bad));
}

}  // namespace

}  // namespace SoundCodecTagTest_cpp

/*
 * Checks the codec layer apart from real decoders: creation from a description, the default format
 * getter, position conversion, buffered reads and the tag list. The fixture builds a codec whose
 * callbacks write what they receive into one shared record, and the tests compare that record with
 * what they asked for. Since no open callback runs, the fixture sets the wave format by hand. The
 * tag list test stands alone and needs neither factory nor codec.
 */
#include "External/Src/Mixr/src/SoundCodec.h"
#include "External/Src/Mixr/src/SoundFileBackends.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace SoundCodecTest_cpp {

namespace {

// A codec whose callbacks record what reaches them.
struct Seen {
    // Starts at an index that no test passes, so a callback that was not reached cannot look like
    // subsound 0.
    int32_t subsound = -9;
    uint32_t position = 0, unit = 0;
    int reads = 0;
    bool closed = false;
};
// The callbacks are plain functions with no way to reach the fixture, so the record is global and
// SetUp clears it before each test.
Seen s_seen;

SoundResult SetPosition(SoundCodecState*, int32_t subsound, uint32_t position, uint32_t unit) {
    s_seen.subsound = subsound;
    s_seen.position = position;
    s_seen.unit = unit;
    return SOUND_OK;
}

// Decodes blocks of a counting byte pattern.
SoundResult Read(SoundCodecState*, void* buffer, uint32_t bytes, uint32_t* read) {
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t n = std::min<uint32_t>(bytes, 300);  // a decoder that gives less than asked
    // The pattern runs on across calls: byte i of call r is (300r + i) mod 256, so the second call
    // starts at 44. A lost or repeated byte at a join would shift everything after it.
    for (uint32_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(s_seen.reads * 300 + i);
    ++s_seen.reads;
    *read = n;
    return SOUND_OK;
}

SoundResult Close(SoundCodecState*) {
    s_seen.closed = true;
    return SOUND_OK;
}

class SoundCodecTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_seen = {};
        m_factory = SoundPluginFactoryCreate();
        ASSERT_NE(nullptr, m_factory);
        m_format = {};
        m_format.format = SOUND_FORMAT_PCM16;
        m_format.channels = 2;
        m_format.frequency = 44100;
        // At 4 bytes a frame this is 1000 frames, the figure the byte conversions below rest on.
        m_format.lengthBytes = 4000;
    }
    void TearDown() override { SoundPluginFactoryRelease(m_factory); }
    // Makes a codec that supports just the given time units. The caller releases it before the
    // test ends, as it points at the fixture's format.
    SoundCodec* Build(uint32_t units) {
        SoundCodecDescription d = {};
        d.name = "test codec";
        d.timeUnits = units;
        d.setPosition = SetPosition;
        d.read = Read;
        d.close = Close;
        SoundCodec* codec = nullptr;
        EXPECT_EQ(SOUND_OK, SoundPluginCreateCodec(m_factory, &d, &codec));
        codec->m_state.waveFormat = &m_format;
        return codec;
    }
    SoundPluginFactory* m_factory = nullptr;
    SoundCodecWaveFormat m_format;
};

TEST_F(SoundCodecTest, ARecordOfAnySizeBuildsAWholeZeroedCodec) {
    // Two sizes smaller than the codec itself, which must still give a whole one, and one that is
    // 100 bytes larger for a codec with fields of its own.
    for (uint32_t size : {0u, 16u, static_cast<uint32_t>(sizeof(SoundCodec)) + 100}) {
        SoundCodecDescription d = {};
        d.name = "sized";
        d.size = size;
        SoundCodec* codec = nullptr;
        ASSERT_EQ(SOUND_OK, SoundPluginCreateCodec(m_factory, &d, &codec));
        EXPECT_EQ(nullptr, codec->m_file);
        EXPECT_EQ(nullptr, codec->m_tags);
        EXPECT_EQ(0u, codec->m_dataOffset);
        // Callbacks receive only the state, so this back pointer is their way to the codec.
        EXPECT_EQ(codec, codec->m_state.codec);
        EXPECT_NE(nullptr, codec->m_state.fileRead);
        EXPECT_EQ(SoundCodecDefaultGetWaveFormat, codec->m_description.getWaveFormat);
        if (size > sizeof(SoundCodec)) {
            // The room past the base codec must be zeroed as well, since a larger codec type keeps
            // its own fields there.
            const uint8_t* tail = reinterpret_cast<const uint8_t*>(codec) + sizeof(SoundCodec);
            for (uint32_t i = 0; i < 100; ++i)
                ASSERT_EQ(0, tail[i]);
        }
        EXPECT_EQ(SOUND_OK, SoundCodecRelease(codec));
    }
    SoundCodec* codec = nullptr;
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundPluginCreateCodec(m_factory, nullptr, &codec));
}

TEST_F(SoundCodecTest, DefaultWaveFormatGetterIndexes) {
    SoundCodecWaveFormat table[3] = {};
    for (int i = 0; i < 3; ++i)
        table[i].frequency = 1000 * (i + 1);
    SoundCodecState state;
    SoundCodecWaveFormat out = {};
    // With no table set the getter reports an internal error, and not a bad parameter, although
    // index 0 is in range.
    EXPECT_EQ(SOUND_ERR_INTERNAL, SoundCodecDefaultGetWaveFormat(&state, 0, &out));
    state.waveFormat = table;
    struct {
        int32_t count, index;
        // A count of 0 stands for a single sound, so index 0 is valid there and 1 is not. With 3
        // subsounds the last valid index is 2.
        SoundResult result;
    } rows[] = {{0, 0, SOUND_OK},  {0, 1, SOUND_ERR_INVALID_PARAM}, {0, -1, SOUND_ERR_INVALID_PARAM},
                {3, 2, SOUND_OK},  {3, 3, SOUND_ERR_INVALID_PARAM}, {3, -1, SOUND_ERR_INVALID_PARAM}};
    for (const auto& row : rows) {
        state.numSubsounds = row.count;
        // Cleared for each row, so the frequency shows which table entry was copied: index 2 gives
        // 3000.
        out.frequency = 0;
        EXPECT_EQ(row.result, SoundCodecDefaultGetWaveFormat(&state, row.index, &out)) << row.count << row.index;
        if (row.result == SOUND_OK) {
            EXPECT_EQ(1000 * (row.index + 1), out.frequency);
        }
    }
}

TEST_F(SoundCodecTest, PositionsConvertToAUnitTheCodecSupports) {
    // At 44100 Hz and 4 bytes a frame, 1000 ms is 44100 samples, 4000 bytes is sample 1000, sample
    // 10 is byte 40 and sample 88200 is 2000 ms. A unit the codec supports goes through
    // unconverted. Raw bytes have no conversion here, so the call fails before the callback and
    // the recorded unit stays 0.
    struct {
        uint32_t units, position, unit, toPosition, toUnit;
        SoundResult result;
    } rows[] = {
        {SOUND_TIMEUNIT_PCM, 1000, SOUND_TIMEUNIT_MS, 44100, SOUND_TIMEUNIT_PCM, SOUND_OK},
        {SOUND_TIMEUNIT_PCM, 4000, SOUND_TIMEUNIT_PCMBYTES, 1000, SOUND_TIMEUNIT_PCM, SOUND_OK},
        {SOUND_TIMEUNIT_PCMBYTES, 10, SOUND_TIMEUNIT_PCM, 40, SOUND_TIMEUNIT_PCMBYTES, SOUND_OK},
        {SOUND_TIMEUNIT_MS, 88200, SOUND_TIMEUNIT_PCM, 2000, SOUND_TIMEUNIT_MS, SOUND_OK},
        {SOUND_TIMEUNIT_PCM | SOUND_TIMEUNIT_MS, 5, SOUND_TIMEUNIT_MS, 5, SOUND_TIMEUNIT_MS, SOUND_OK},
        {SOUND_TIMEUNIT_PCM, 5, SOUND_TIMEUNIT_RAWBYTES, 0, 0, SOUND_ERR_FORMAT},
    };
    for (const auto& row : rows) {
        SoundCodec* codec = Build(row.units);
        s_seen.unit = 0;
        // Subsound -1 means the current one, which is 0 on a new codec.
        EXPECT_EQ(row.result, SoundCodecSetPosition(codec, -1, row.position, row.unit));
        EXPECT_EQ(row.toUnit, s_seen.unit);
        if (row.result == SOUND_OK) {
            EXPECT_EQ(row.toPosition, s_seen.position);
            EXPECT_EQ(0, s_seen.subsound);
        }
        SoundCodecRelease(codec);
    }
    SoundCodec* codec = Build(SOUND_TIMEUNIT_PCM);
    codec->m_state.numSubsounds = 2;
    // The state's format pointer is read as a table once there are subsounds, so it needs one
    // entry for each of the two.
    SoundCodecWaveFormat two[2] = {m_format, m_format};
    codec->m_state.waveFormat = two;
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundCodecSetPosition(codec, 2, 0, SOUND_TIMEUNIT_PCM));
    EXPECT_EQ(SOUND_OK, SoundCodecSetPosition(codec, 1, 7, SOUND_TIMEUNIT_PCM));
    EXPECT_EQ(1, codec->m_currentSubsound);
    // The current subsound is now 1 from the call before, and -1 has to resolve to it before the
    // callback sees it.
    EXPECT_EQ(SOUND_OK, SoundCodecSetPosition(codec, -1, 7, SOUND_TIMEUNIT_PCM));
    EXPECT_EQ(1, s_seen.subsound);
    codec->m_description.setPosition = nullptr;
    EXPECT_EQ(SOUND_ERR_UNSUPPORTED, SoundCodecSetPosition(codec, 0, 7, SOUND_TIMEUNIT_PCM));
    SoundCodecRelease(codec);
    EXPECT_TRUE(s_seen.closed);
}

TEST_F(SoundCodecTest, ReadsThroughThePcmBlockAndLengthsAndRawPositions) {
    SoundCodec* codec = Build(SOUND_TIMEUNIT_PCM);
    std::vector<uint8_t> block(512);
    // The decoder is asked for a block of 512 and gives 300, so 1000 bytes take four calls and the
    // last one is used in part.
    codec->m_pcmBuffer = block.data();
    codec->m_pcmBufferSize = 512;
    std::vector<uint8_t> out(1000);
    uint32_t got = 0;
    EXPECT_EQ(SOUND_OK, SoundCodecRead(codec, out.data(), 1000, &got));
    EXPECT_EQ(1000u, got);
    for (uint32_t i = 0; i < got; ++i)
        ASSERT_EQ(static_cast<uint8_t>(i), out[i]) << i;  // blocks of 300 joined seamlessly
    uint32_t length = 0;
    EXPECT_EQ(SOUND_OK, SoundCodecGetLength(codec, &length, SOUND_TIMEUNIT_RAWBYTES));
    EXPECT_EQ(4000u, length);
    // The refused call also sets the output to 0, overwriting the 4000 left by the call before.
    EXPECT_EQ(SOUND_ERR_UNSUPPORTED, SoundCodecGetLength(codec, &length, SOUND_TIMEUNIT_PCM));
    EXPECT_EQ(0u, length);
    uint32_t position = 5;
    EXPECT_EQ(SOUND_ERR_UNSUPPORTED, SoundCodecGetPosition(codec, &position, SOUND_TIMEUNIT_PCM));
    // Raw positions are the file's, from the data's start.
    std::vector<uint8_t> data(500, 0);
    auto* file = SOUND_NEW(SoundFileMemory);
    file->m_data = data.data();
    file->m_fileSize = 500;
    ASSERT_EQ(SOUND_OK, SoundFileOpen(file, nullptr, 0, false, nullptr));
    // From here the codec owns the file, while the vector keeps owning the bytes under it.
    codec->m_file = file;
    codec->m_state.fileHandle = file;
    // The file stands at 144 and the data begins at 44, so the raw position is 100.
    codec->m_dataOffset = 44;
    ASSERT_EQ(SOUND_OK, codec->m_state.fileSeek(file, 144));
    EXPECT_EQ(SOUND_OK, SoundCodecGetPosition(codec, &position, SOUND_TIMEUNIT_RAWBYTES));
    EXPECT_EQ(100u, position);
    // The block belongs to the vector, so the codec has to let go of the pointer before it is
    // released.
    codec->m_pcmBuffer = nullptr;
    SoundCodecRelease(codec);  // closes and frees the file
}

TEST(SoundMetadata, AddGetAndMerge) {
    SoundTagNode* list = nullptr;
    ASSERT_EQ(SOUND_OK, SoundTagListCreate(&list));
    ASSERT_EQ(SOUND_OK, SoundTagAdd(list, SOUND_TAGTYPE_ID3V1, "TITLE", "hello", 5, SOUND_TAGDATA_STRING, false));
    ASSERT_EQ(SOUND_OK, SoundTagAdd(list, SOUND_TAGTYPE_ID3V2, "ARTIST", u"ab", 4, SOUND_TAGDATA_STRING_UTF16, true));
    const uint8_t bytes[3] = {1, 2, 3};
    ASSERT_EQ(SOUND_OK, SoundTagAdd(list, SOUND_TAGTYPE_ID3V2, "BIN", bytes, 3, SOUND_TAGDATA_BINARY, false));
    int32_t total = 0, updated = 0;
    SoundTagCount(list, &total, &updated);
    EXPECT_EQ(3, total);
    EXPECT_EQ(3, updated);
    SoundTag tag = {};
    // String data gets a closing zero that counts in its length, so 5 bytes come back as 6.
    // Reading a tag also clears its updated mark, which is why index -1 further down finds just
    // BIN.
    ASSERT_EQ(SOUND_OK, SoundTagGet(list, "TITLE", 0, &tag));
    EXPECT_EQ(6u, tag.dataLength);
    EXPECT_EQ(0, static_cast<const char*>(tag.data)[5]);
    EXPECT_STREQ("hello", static_cast<const char*>(tag.data));
    ASSERT_EQ(SOUND_OK, SoundTagGet(list, nullptr, 1, &tag));
    EXPECT_EQ(6u, tag.dataLength);  // two zero bytes after 16-bit text
    EXPECT_STREQ("ARTIST", tag.name);
    // Index -1 hands out each updated tag once.
    ASSERT_EQ(SOUND_OK, SoundTagGet(list, nullptr, -1, &tag));
    EXPECT_STREQ("BIN", tag.name);
    EXPECT_EQ(3u, tag.dataLength);
    EXPECT_EQ(SOUND_ERR_TAG_NOT_FOUND, SoundTagGet(list, nullptr, -1, &tag));
    // With a name given, the index counts among the tags of that name, and there is one TITLE.
    EXPECT_EQ(SOUND_ERR_TAG_NOT_FOUND, SoundTagGet(list, "TITLE", 1, &tag));
    // A unique tag added again with the same data is updated again in place.
    const void* before = nullptr;
    SoundTagGet(list, "ARTIST", 0, &tag);
    before = tag.data;
    // The length is the stored 6, closing zeros included, so the data compares equal. The pointer
    // must stay the same, as the source is the tag's own storage.
    ASSERT_EQ(SOUND_OK, SoundTagAdd(list, SOUND_TAGTYPE_ID3V2, "ARTIST", before, 6, SOUND_TAGDATA_STRING_UTF16, true));
    ASSERT_EQ(SOUND_OK, SoundTagGet(list, nullptr, -1, &tag));
    EXPECT_EQ(before, tag.data);
    SoundTagCount(list, &total, nullptr);
    EXPECT_EQ(3, total);

    // Merge: a unique namesake takes the new data (type not compared), others append.
    SoundTagNode* from = nullptr;
    ASSERT_EQ(SOUND_OK, SoundTagListCreate(&from));
    // ARTIST was added as unique with another type, so this one replaces its data and the list
    // grows by NEW alone: 4 tags, 2 of them updated.
    SoundTagAdd(from, 7, "ARTIST", "zz", 2, SOUND_TAGDATA_BINARY, true);
    SoundTagAdd(from, 7, "NEW", "q", 1, SOUND_TAGDATA_BINARY, false);
    ASSERT_EQ(SOUND_OK, SoundTagMerge(list, from));
    SoundTagCount(list, &total, &updated);
    EXPECT_EQ(4, total);
    EXPECT_EQ(2, updated);
    SoundTagGet(list, "ARTIST", 0, &tag);
    EXPECT_EQ(2u, tag.dataLength);
    EXPECT_EQ(0, memcmp("zz", tag.data, 2));
    // Merging moves the tags out and leaves the source list empty but still to be released.
    SoundTagCount(from, &total, nullptr);
    EXPECT_EQ(0, total);
    SoundTagListRelease(from);
    SoundTagListRelease(list);
}

}  // namespace

}  // namespace SoundCodecTest_cpp

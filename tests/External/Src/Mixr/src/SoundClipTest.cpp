/*
 * Checks SoundClip by writing its fields directly, calling a method and comparing the result code
 * and the fields left behind, so no playback system is needed. Small tables drive the mode, loop,
 * length and rolloff cases, with a fresh clip per row so that no state carries over. The release
 * tests build clips on the heap and watch the pool's byte count to see what was freed. The reading
 * tests attach a codec made by a plugin factory, one of them over an in-memory file, and there the
 * clip, the codec and the factory have to be torn down in that order of dependence.
 */
#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundCodec.h"
#include "External/Src/Mixr/src/SoundFileBackends.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundMetadata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace SoundClipTest_cpp {

namespace {

// Gives a heap clip of 1000 frames at 4 bytes each (two 16-bit channels). The caller must end it
// with Release(true), or with Release(false) followed by SOUND_DELETE.
SoundClip* NewClip() {
    SoundClip* clip = SOUND_NEW(SoundClip);
    clip->m_format = SOUND_FORMAT_PCM16;
    clip->m_channels = 2;
    clip->m_length = 1000;
    return clip;
}

// When the argument names two bits of one group, a fixed one wins: loop off over normal, normal
// over ping-pong, 2D over 3D, head over world relative, linear over custom rolloff. A group the
// argument doesn't name keeps its old bit, as when setting 2D leaves LOOP_NORMAL in place.
TEST(SoundClipTest, SetModeKeepsOneBitOfEachExclusiveGroup) {
    struct Case {
        uint32_t before, set, after;
    } cases[] = {
        {0, SOUND_MODE_LOOP_OFF | SOUND_MODE_LOOP_NORMAL, SOUND_MODE_LOOP_OFF},
        {SOUND_MODE_LOOP_OFF, SOUND_MODE_LOOP_NORMAL | SOUND_MODE_LOOP_PINGPONG, SOUND_MODE_LOOP_NORMAL},
        {SOUND_MODE_LOOP_NORMAL, SOUND_MODE_2D, SOUND_MODE_LOOP_NORMAL | SOUND_MODE_2D},
        {SOUND_MODE_3D, SOUND_MODE_2D | SOUND_MODE_3D, SOUND_MODE_2D},
        {SOUND_MODE_2D, SOUND_MODE_3D, SOUND_MODE_3D},
        // A hardware sample keeps its 2D or 3D bit.
        {SOUND_MODE_HARDWARE | SOUND_MODE_2D, SOUND_MODE_3D, SOUND_MODE_HARDWARE | SOUND_MODE_2D},
        {SOUND_MODE_HARDWARE | SOUND_MODE_3D, SOUND_MODE_2D, SOUND_MODE_HARDWARE | SOUND_MODE_3D},
        {SOUND_MODE_WORLD_RELATIVE, SOUND_MODE_HEAD_RELATIVE | SOUND_MODE_WORLD_RELATIVE, SOUND_MODE_HEAD_RELATIVE},
        {SOUND_MODE_ROLLOFF_CUSTOM, SOUND_MODE_ROLLOFF_LINEAR | SOUND_MODE_ROLLOFF_CUSTOM, SOUND_MODE_ROLLOFF_LINEAR},
        // The two carried bits follow the argument both ways; unnamed bits stay.
        {SOUND_MODE_SKIP_GEOMETRY | SOUND_MODE_OPEN_MEMORY, SOUND_MODE_VIRTUAL_RESTART,
         SOUND_MODE_VIRTUAL_RESTART | SOUND_MODE_OPEN_MEMORY},
    };
    for (const Case& c : cases) {
        SoundClip clip;
        // Written straight to the field, so the starting bits are exactly those of the row and
        // haven't been through SetMode's own rules.
        clip.m_mode = c.before;
        EXPECT_EQ(SOUND_OK, clip.SetMode(c.set));
        EXPECT_EQ(c.after, clip.m_mode) << std::hex << c.before << " + " << c.set;
    }
}

// The end point is inclusive, so length is end - start + 1: 100 to 199 gives 100 frames, and an
// end of 5000 is cut to frame 999, giving 900. Clamping comes before the order check, which is why
// start 1000 with end 500 succeeds as 0 to 500 while 600 with 500 is refused. Equal points are
// refused too.
TEST(SoundClipTest, LoopPointsClampToTheSoundAndRefuseAnEmptyLoop) {
    struct Case {
        uint32_t start, startUnit, end, endUnit;
        SoundResult result;
        uint32_t loopStart, loopLength;
    } cases[] = {
        {100, SOUND_TIMEUNIT_PCM, 199, SOUND_TIMEUNIT_PCM, SOUND_OK, 100, 100},
        {100, SOUND_TIMEUNIT_PCM, 0, SOUND_TIMEUNIT_PCM, SOUND_OK, 100, 900},     // end 0: last frame
        {100, SOUND_TIMEUNIT_PCM, 5000, SOUND_TIMEUNIT_PCM, SOUND_OK, 100, 900},  // beyond: last frame
        {1000, SOUND_TIMEUNIT_PCM, 500, SOUND_TIMEUNIT_PCM, SOUND_OK, 0, 501},    // start past the end: 0
        {400, SOUND_TIMEUNIT_PCMBYTES, 10, SOUND_TIMEUNIT_MS, SOUND_OK, 100, 2},  // 4-byte frames; 10 ms = 101
        {500, SOUND_TIMEUNIT_PCM, 500, SOUND_TIMEUNIT_PCM, SOUND_ERR_INVALID_PARAM, 7, 7},
        {600, SOUND_TIMEUNIT_PCM, 500, SOUND_TIMEUNIT_PCM, SOUND_ERR_INVALID_PARAM, 7, 7},
        {0, 8, 10, SOUND_TIMEUNIT_PCM, SOUND_ERR_FORMAT, 7, 7},
    };
    for (const Case& c : cases) {
        SoundClip clip;
        clip.m_format = SOUND_FORMAT_PCM16;
        clip.m_channels = 2;
        clip.m_length = 1000;
        clip.m_defaultFrequency = 10100.0f;  // 10 ms = 101 frames
        // Marker values: the failing rows expect 7 and 7 back, which shows that a refused call
        // leaves the old loop untouched.
        clip.m_loopStart = 7;
        clip.m_loopLength = 7;
        EXPECT_EQ(c.result, clip.SetLoopPoints(c.start, c.startUnit, c.end, c.endUnit)) << c.start << " " << c.end;
        EXPECT_EQ(c.loopStart, clip.m_loopStart) << c.start << " " << c.end;
        EXPECT_EQ(c.loopLength, clip.m_loopLength) << c.start << " " << c.end;
    }
    SoundClip clip;
    clip.m_format = SOUND_FORMAT_PCM16;
    clip.m_channels = 2;
    // Reading back reverses the stored start and length: the start is 100 frames x 4 bytes = 400,
    // and the inclusive end is 100 + 50 - 1 = 149. Each point is converted in its own unit.
    clip.m_loopStart = 100;
    clip.m_loopLength = 50;
    uint32_t start = 0, end = 0;
    EXPECT_EQ(SOUND_OK, clip.GetLoopPoints(&start, SOUND_TIMEUNIT_PCMBYTES, &end, SOUND_TIMEUNIT_PCM));
    EXPECT_EQ(400u, start);
    EXPECT_EQ(149u, end);
    EXPECT_EQ(SOUND_ERR_FORMAT, clip.GetLoopPoints(&start, 0x10, &end, SOUND_TIMEUNIT_PCM));
}

// Milliseconds use the clip's default rate, so 44100 frames come out as 1000 ms. An unknown length
// is passed on as 0xFFFFFFFF instead of being converted. A 24-bit mono frame takes 3 bytes, but a
// compressed sample is counted at 2 bytes per channel, hence 200 rather than 300 for 100 frames.
TEST(SoundClipTest, LengthInEachUnit) {
    struct Case {
        uint32_t length, mode, unit, expected;
        SoundResult result;
    } cases[] = {
        {44100, 0, SOUND_TIMEUNIT_MS, 1000, SOUND_OK},
        {SOUND_LENGTH_UNKNOWN, 0, SOUND_TIMEUNIT_MS, 0xFFFFFFFF, SOUND_OK},
        {SOUND_LENGTH_UNKNOWN, 0, SOUND_TIMEUNIT_PCM, 0xFFFFFFFF, SOUND_OK},
        {3000000, 0, SOUND_TIMEUNIT_MS, 68027, SOUND_OK},  // length x 1000 needs 64 bits
        {100, 0, SOUND_TIMEUNIT_PCMBYTES, 300, SOUND_OK},  // 24-bit mono
        {100, SOUND_MODE_COMPRESSED_SAMPLE, SOUND_TIMEUNIT_PCMBYTES, 200, SOUND_OK},
        {100, 0, SOUND_TIMEUNIT_SEQUENCE_ENTRIES, 3, SOUND_OK},
        {100, 0, SOUND_TIMEUNIT_RAWBYTES, 0, SOUND_ERR_FORMAT},  // no codec to ask
    };
    for (const Case& c : cases) {
        SoundClip clip;
        clip.m_format = SOUND_FORMAT_PCM24;
        clip.m_channels = 1;
        clip.m_length = c.length;
        clip.m_mode = c.mode;
        clip.m_sequenceCount = 3;
        // A nonzero start value shows that the output is written even on failure: the RAWBYTES row
        // expects 0, not 12345.
        uint32_t length = 12345;
        EXPECT_EQ(c.result, clip.GetLength(&length, c.unit)) << c.length << " unit " << c.unit;
        EXPECT_EQ(c.expected, length) << c.length << " unit " << c.unit;
    }
    SoundClip clip;
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, clip.GetLength(nullptr, SOUND_TIMEUNIT_PCM));
}

TEST(SoundClipTest, SettersClampAndOrderedRangesAreChecked) {
    SoundClip clip;
    // Volume, pan and priority are pulled into range without an error: 2 becomes 1, -3 becomes -1
    // and 999 becomes 256.
    EXPECT_EQ(SOUND_OK, clip.SetDefaults(-5.0f, 2.0f, -3.0f, 999));
    float frequency = 0, volume = 0, pan = 0;
    int32_t priority = 0;
    clip.GetDefaults(&frequency, &volume, &pan, &priority);
    EXPECT_EQ(-5.0f, frequency);  // stored unchecked
    EXPECT_EQ(1.0f, volume);
    EXPECT_EQ(-1.0f, pan);
    EXPECT_EQ(256, priority);
    EXPECT_EQ(SOUND_OK, clip.SetRandomSpread(5.0f, -1.0f, 0.5f));
    clip.GetRandomSpread(&frequency, &volume, &pan);
    EXPECT_EQ(5.0f, frequency);
    EXPECT_EQ(0.0f, volume);
    EXPECT_EQ(0.5f, pan);
    // Distances are refused, not clamped, when the minimum exceeds the maximum or is negative;
    // equal values are allowed.
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, clip.Set3dMinMaxDistance(5.0f, 4.0f));
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, clip.Set3dMinMaxDistance(-1.0f, 4.0f));
    EXPECT_EQ(SOUND_OK, clip.Set3dMinMaxDistance(4.0f, 4.0f));
    // Cone values are clamped one by one. The outside angle ends up below the inside one (0
    // against 360) and the call still succeeds, so their order is not enforced.
    EXPECT_EQ(SOUND_OK, clip.Set3dCone(400.0f, -10.0f, 3.0f));
    float inside = 0, outside = 0, outsideVolume = 0;
    clip.Get3dCone(&inside, &outside, &outsideVolume);
    EXPECT_EQ(360.0f, inside);
    EXPECT_EQ(0.0f, outside);
    EXPECT_EQ(1.0f, outsideVolume);
    // The loop count also drives the mode bits: 0 switches looping off, and 3 switches normal
    // looping on again.
    EXPECT_EQ(SOUND_OK, clip.SetLoopCount(0));
    EXPECT_EQ(SOUND_MODE_LOOP_OFF, clip.m_mode & SOUND_MODE_LOOP_BITS);
    EXPECT_EQ(SOUND_OK, clip.SetLoopCount(3));
    EXPECT_EQ(SOUND_MODE_LOOP_NORMAL, clip.m_mode & SOUND_MODE_LOOP_BITS);
    EXPECT_EQ(3, clip.m_loopCount);
    for (SoundResult r : {clip.GetReadPosition(nullptr), clip.GetSystem(nullptr), clip.GetNumSubSounds(nullptr),
                          clip.GetSoundGroup(nullptr), clip.GetMode(nullptr), clip.GetLoopCount(nullptr),
                          clip.GetUserData(nullptr), clip.GetName(nullptr, 10), clip.GetNumTags(nullptr, nullptr)})
        EXPECT_EQ(SOUND_ERR_INVALID_PARAM, r);
    // The clip has no codec here, and each call has its own answer to that; a tag lookup reports
    // "not found" rather than a missing plugin.
    EXPECT_EQ(SOUND_ERR_NOT_APPLICABLE, clip.Lock(0, 4, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(SOUND_ERR_FORMAT, clip.CodecHookA(1));
    EXPECT_EQ(SOUND_ERR_TAG_NOT_FOUND, clip.GetTag("TITLE", 0, nullptr));
}

// Points are triples with the distance first and the volume second. Two points at distance 0 fail,
// as does a volume of 1.5. No points at all is valid, but a negative count is not.
TEST(SoundClipTest, RolloffCurvePointsMustRiseInDistanceWithVolumesInRange) {
    const float rising[] = {0.0f, 1.0f, 0.0f, 10.0f, 0.5f, 0.0f, 20.0f, 0.0f, 0.0f};
    const float flat[] = {0.0f, 1.0f, 0.0f, 0.0f, 0.5f, 0.0f};
    const float loud[] = {0.0f, 1.0f, 0.0f, 10.0f, 1.5f, 0.0f};
    const float one[] = {5.0f, 7.0f, 0.0f};  // a single point: its volume is not checked
    struct Case {
        const float* points;
        int32_t count;
        SoundResult result;
    } cases[] = {
        {rising, 3, SOUND_OK}, {flat, 2, SOUND_ERR_INVALID_PARAM}, {loud, 2, SOUND_ERR_INVALID_PARAM},
        {one, 1, SOUND_OK},    {nullptr, 0, SOUND_OK},            {rising, -1, SOUND_ERR_INVALID_PARAM},
    };
    for (const Case& c : cases) {
        SoundClip clip;
        EXPECT_EQ(c.result, clip.Set3dRolloffCurve(c.points, c.count)) << c.count;
        // A non-null marker that is never dereferenced, so the null expected after a refused curve
        // must have been written by the getter.
        const float* kept = reinterpret_cast<const float*>(1);
        int32_t count = -9;
        clip.Get3dRolloffCurve(&kept, &count);
        // The very same pointer comes back: the clip keeps the caller's array and makes no copy,
        // so the array must outlive its use by the clip.
        EXPECT_EQ(c.result == SOUND_OK ? c.points : nullptr, kept);
        EXPECT_EQ(c.result == SOUND_OK ? c.count : 0, count);
    }
}

// A clip without a name reports "(null)". The size counts the terminator, so 5 bytes hold "foot"
// and a zero.
TEST(SoundClipTest, NameIsCutToTheCallersBuffer) {
    SoundClip clip;
    char buffer[8];
    EXPECT_EQ(SOUND_OK, clip.GetName(buffer, sizeof(buffer)));
    EXPECT_STREQ("(null)", buffer);
    clip.m_name = static_cast<char*>(SOUND_ALLOC_ZERO(256));
    strcpy(clip.m_name, "footsteps.wav");
    EXPECT_EQ(SOUND_OK, clip.GetName(buffer, 5));
    EXPECT_STREQ("foot", buffer);
    // This clip is never released, so the test frees the name itself and clears the pointer to
    // leave nothing dangling when the clip is destroyed.
    SOUND_FREE(clip.m_name);
    clip.m_name = nullptr;
}

TEST(SoundClipTest, ASecondReleaseAnswersInvalidHandleAndFreesNothing) {
    SoundClip* clip = NewClip();
    clip->m_name = static_cast<char*>(SOUND_ALLOC_ZERO(256));
    clip->m_sequence = static_cast<SoundSequenceEntry*>(SOUND_ALLOC_ZERO(sizeof(SoundSequenceEntry) * 2));
    SoundListNode list;
    clip->m_node.AddBefore(&list);
    // Taken after the allocations, so a lower count following the release proves that memory went
    // back to the pool.
    const int64_t before = SoundPoolGetCurrent();
    // Passing false frees what the clip holds and unlinks it from the list but keeps the object's
    // own memory, which is what makes the second call below possible.
    ASSERT_EQ(SOUND_OK, clip->Release(false));
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(nullptr, clip->m_name);
    EXPECT_LT(SoundPoolGetCurrent(), before);
    const int64_t released = SoundPoolGetCurrent();
    EXPECT_EQ(SOUND_ERR_INVALID_HANDLE, clip->Release(true));
    EXPECT_EQ(released, SoundPoolGetCurrent());
    // The refused second release did not free the object even though it was passed true, so it is
    // deleted here.
    SOUND_DELETE(clip);
}

TEST(SoundClipTest, ReleaseFreesChildrenAndEmptiesTheParentsSlot) {
    // Taken before anything is allocated, so equality at the end means the parent, its slot array
    // and both children were all freed.
    const int64_t before = SoundPoolGetCurrent();
    SoundClip* parent = NewClip();
    parent->m_subSounds = static_cast<SoundClip**>(SOUND_ALLOC_ZERO(sizeof(SoundClip*) * 3));
    parent->m_subSoundCount = 3;
    // Slot 1 stays null on purpose: releasing the parent has to step over gaps. The parent pointer
    // and index tie each child to the slot it must clear.
    for (int i : {0, 2}) {
        parent->m_subSounds[i] = NewClip();
        parent->m_subSounds[i]->m_parent = parent;
        parent->m_subSounds[i]->m_indexInParent = i;
    }
    parent->m_subSoundsInUse = 2;
    // A child released alone leaves an empty slot behind.
    ASSERT_EQ(SOUND_OK, parent->m_subSounds[2]->Release(true));
    EXPECT_EQ(nullptr, parent->m_subSounds[2]);
    EXPECT_EQ(1, parent->m_subSoundsInUse);
    ASSERT_EQ(SOUND_OK, parent->Release(true));
    EXPECT_EQ(before, SoundPoolGetCurrent());
}

// A codec over a memory file whose decoder hands out the file's bytes.
SoundResult ReadThrough(SoundCodecState* state, void* buffer, uint32_t bytes, uint32_t* read) {
    return state->fileRead(state->fileHandle, buffer, bytes, read);
}

// Kept at file level because the test's callback stores its record here without any context
// argument; a test must clear it before reading.
std::vector<std::pair<uint32_t, uint32_t>> s_callbacks;  // (first byte, bytes) per call

SoundResult ReadCallback(SoundClip*, void* data, uint32_t bytes) {
    // The data is only looked at when there is at least one byte.
    s_callbacks.emplace_back(bytes ? *static_cast<uint8_t*>(data) : 0, bytes);
    return SOUND_OK;
}

// Each byte holds its offset divided by 1000, so the first byte of a block tells where it began.
// Blocks are 16384 rounded down to a multiple of 6, which is 16380, so they start at 0, 16380 and
// 32760 (bytes 0, 16 and 32) and the last holds 40000 - 32760 = 7240.
TEST(SoundClipTest, ReadDataReadsThroughTheCodecInAlignedBlocksToTheEnd) {
    std::vector<uint8_t> bytes(40000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i / 1000);
    SoundPluginFactory* factory = SoundPluginFactoryCreate();
    SoundCodecDescription d = {};
    d.name = "through";
    d.read = ReadThrough;
    SoundCodec* codec = nullptr;
    ASSERT_EQ(SOUND_OK, SoundPluginCreateCodec(factory, &d, &codec));
    SoundCodecWaveFormat format = {};
    format.format = SOUND_FORMAT_PCM16;
    format.channels = 2;
    format.blockAlign = 6;  // 16384 is no multiple of 6: blocks of 16380 bytes
    // The codec only points at this local, so the format must stay alive until the codec is gone.
    codec->m_state.waveFormat = &format;
    auto* file = SOUND_NEW(SoundFileMemory);
    file->m_data = bytes.data();
    file->m_fileSize = static_cast<uint32_t>(bytes.size());
    ASSERT_EQ(SOUND_OK, SoundFileOpen(file, nullptr, 0, false, nullptr));
    codec->m_file = file;
    // ReadThrough passes this handle to fileRead, so it needs setting as well as m_file.
    codec->m_state.fileHandle = file;

    SoundClip* clip = NewClip();
    clip->m_length = 9000;  // fewer frames than the file holds: the position stops there
    clip->m_readCallback = ReadCallback;
    s_callbacks.clear();
    std::vector<uint8_t> out(50000, 0xEE);
    uint32_t read = 0;
    EXPECT_EQ(SOUND_ERR_PLUGIN_MISSING, clip->ReadData(out.data(), 10, &read));
    clip->m_codec = codec;
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, clip->ReadData(nullptr, 10, &read));
    // Asking for more than the file holds reports end of file but still delivers the 40000 bytes
    // and their count.
    EXPECT_EQ(SOUND_ERR_FILE_EOF, clip->ReadData(out.data(), 50000, &read));
    EXPECT_EQ(40000u, read);
    EXPECT_EQ(0, memcmp(out.data(), bytes.data(), bytes.size()));
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{0, 16380}, {16, 16380}, {32, 7240}}), s_callbacks);
    // 40000 bytes are 10000 frames of 4 bytes, yet the position is capped at the clip's length of
    // 9000.
    EXPECT_EQ(9000u, clip->m_readPosition);
    EXPECT_EQ(0u, clip->m_state & SOUND_CLIP_STATE_BUSY);
    // Seeking puts the codec (and the read position) back.
    EXPECT_EQ(SOUND_ERR_UNSUPPORTED, clip->SeekData(10));  // the codec cannot set positions
    // The clip goes before the factory that its codec was created from.
    ASSERT_EQ(SOUND_OK, clip->Release(true));
    SoundPluginFactoryRelease(factory);
}

// No codec and a codec without a file give different errors. Tags live in the codec, so they can
// be counted and fetched even when nothing can be read.
TEST(SoundClipTest, ReadDataNeedsACodecWithAFile) {
    SoundPluginFactory* factory = SoundPluginFactoryCreate();
    SoundCodecDescription d = {};
    d.name = "no file";
    SoundCodec* codec = nullptr;
    ASSERT_EQ(SOUND_OK, SoundPluginCreateCodec(factory, &d, &codec));
    SoundClip clip;
    uint8_t buffer[4];
    EXPECT_EQ(SOUND_ERR_PLUGIN_MISSING, clip.ReadData(buffer, 4, nullptr));
    clip.m_codec = codec;
    EXPECT_EQ(SOUND_ERR_UNSUPPORTED, clip.ReadData(buffer, 4, nullptr));
    int32_t tags = -1;
    EXPECT_EQ(SOUND_OK, clip.GetNumTags(&tags, nullptr));
    EXPECT_EQ(0, tags);
    // The size of 4 includes the terminator, which lets the data be compared as a C string below.
    SoundCodecAddTag(codec, SOUND_TAGTYPE_ID3V1, "TITLE", "abc", 4, SOUND_TAGDATA_STRING, false);
    int32_t updated = -1;
    EXPECT_EQ(SOUND_OK, clip.GetNumTags(&tags, &updated));
    EXPECT_EQ(1, tags);
    SoundTag tag = {};
    EXPECT_EQ(SOUND_OK, clip.GetTag("TITLE", 0, &tag));
    EXPECT_STREQ("abc", static_cast<const char*>(tag.data));
    // The clip is on the stack and never released, so the test releases the codec itself, then
    // clears the clip's pointer to it before the clip is destroyed.
    SoundCodecRelease(codec);
    clip.m_codec = nullptr;
    SoundPluginFactoryRelease(factory);
}

}  // namespace

}  // namespace SoundClipTest_cpp

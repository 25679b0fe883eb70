/*
 * Exercises sound creation and what follows from it: samples, streams, sub-sounds, markers, play
 * positions and mixed output. Most tests set a shared configuration, open a tiny in-memory file
 * through a made-up codec that computes its frames, and compare the decoded buffers with numbers
 * worked out by hand. Others feed WAV bytes, a file served by callbacks or bare PCM through the
 * same creation call. The fixture brings up a system without a stream thread, so the tests run the
 * stream and loader passes themselves and can look at the state between them. Settings must be in
 * place before a sound is created, since the codec copies most of them when it opens.
 */
#include "External/Src/Mixr/src/SoundCreate.h"

#include "External/Src/Mixr/src/SoundApi.h"
#include "External/Src/Mixr/src/SoundAsync.h"
#include "External/Src/Mixr/src/SoundChannel.h"
#include "External/Src/Mixr/src/SoundCodec.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundMetadata.h"
#include "External/Src/Mixr/src/SoundOutput.h"
#include "External/Src/Mixr/src/SoundPlugin.h"
#include "External/Src/Mixr/src/SoundSample.h"
#include "External/Src/Mixr/src/SoundStream.h"
#include "External/Src/Mixr/src/SoundSubSound.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include "SoundCodecFixture.h"
#include "SoundRecordingOutput.h"
#include "Support/Memory.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace SoundCreateTest_cpp {

namespace {

// A codec for made-up files that start with "TEST": up to four mono 16-bit sub-sounds
// whose frames count up from sub-sound × 1000.
struct TestCodecConfig {
    // With 0 the file counts as one plain sound, described by the first of the four formats.
    int32_t subSounds = 0;
    // In frames, one length for each possible sub-sound.
    uint32_t lengths[4] = {1000, 1000, 1000, 1000};
    int32_t frequency = 1000;
    // In bytes: 2 is a single mono 16-bit frame. Stream tests change it to steer the size of the
    // refill block.
    int32_t blockAlign = 2;
    // While this is empty the codec names its formats "entry 0" to "entry 3". Otherwise it leaves
    // those names alone and adds a title tag.
    std::string title;
    int32_t soundType = 500;
    int32_t format = SOUND_FORMAT_PCM16;
    uint32_t channelMask = 0;
    uint32_t dataOffset = 0;
    // Playing the caller's memory in place is refused unless a test changes this.
    SoundResult canPoint = SOUND_ERR_MEMORY_CANT_POINT;
};
// Shared by the codec callbacks and the tests. SetUp puts the defaults back, so a change made by
// one test does not reach the next.
TestCodecConfig s_config;

// The formats live inside the codec because the open callback hands out a pointer to them, which
// must stay valid for as long as the sound uses the codec.
struct TestCodec : SoundCodec {
    SoundCodecWaveFormat formats[4];
    uint32_t position;
};

// The downcast holds because TestDescription states sizeof(TestCodec) as the codec's size, which
// leaves room for the added fields.
TestCodec* Of(SoundCodecState* state) { return static_cast<TestCodec*>(state->codec); }

// Accepts a file only when its first four bytes can be read and spell TEST. Then it fills in the
// four formats from s_config, whatever the number of sub-sounds.
SoundResult TestOpen(SoundCodecState* state, uint32_t, SoundExInfo*) {
    char magic[4] = {};
    uint32_t got = 0;
    // The check depends on bytes 0 to 3, so the file position is set first instead of relying on
    // where it was left.
    state->fileSeek(state->fileHandle, 0);
    if (state->fileRead(state->fileHandle, magic, 4, &got) != SOUND_OK || got != 4 || memcmp(magic, "TEST", 4) != 0)
        return SOUND_ERR_FORMAT;
    TestCodec* codec = Of(state);
    codec->m_soundType = s_config.soundType;
    codec->m_dataOffset = s_config.dataOffset;
    state->numSubsounds = s_config.subSounds;
    for (int32_t i = 0; i < 4; ++i) {
        SoundCodecWaveFormat& f = codec->formats[i];
        if (s_config.title.empty())
            snprintf(f.name, sizeof(f.name), "entry %d", i);
        f.format = s_config.format;
        f.channels = 1;
        f.channelMask = s_config.channelMask;
        f.frequency = s_config.frequency;
        f.lengthPcm = s_config.lengths[i];
        // The byte length follows from the frame length and the format: 1000 mono frames of 16-bit
        // PCM make 2000 bytes.
        SoundSamplesToBytes(f.lengthPcm, &f.lengthBytes, 1, f.format);
        f.blockAlign = s_config.blockAlign;
    }
    state->waveFormat = codec->formats;
    // The title goes in as binary data with an explicit size, so no terminator is counted.
    if (!s_config.title.empty())
        state->addTag(state, SOUND_TAGTYPE_ID3V2, "TITLE", s_config.title.data(),
                      static_cast<uint32_t>(s_config.title.size()), SOUND_TAGDATA_BINARY, true);
    return SOUND_OK;
}

// Computes the frames instead of reading the file: each one is sub-sound * 1000 plus its position,
// so frame 5 of sub-sound 2 is 2005. A wrong entry or a wrong offset therefore shows up in the
// value itself.
SoundResult TestRead(SoundCodecState* state, void* buffer, uint32_t bytes, uint32_t* bytesRead) {
    TestCodec* codec = Of(state);
    const int32_t current = codec->m_currentSubsound;
    const uint32_t length = codec->formats[current].lengthPcm;
    // The inner min keeps the unsigned subtraction from wrapping when the position lies past the
    // end. With length 1000, position 990 and 64 bytes asked, 32 frames are wanted, 10 are left,
    // and 20 bytes are reported.
    const uint32_t frames = std::min(bytes / 2, length - std::min(codec->position, length));
    auto* out = static_cast<int16_t*>(buffer);
    for (uint32_t k = 0; k < frames; ++k)
        out[k] = static_cast<int16_t>(current * 1000 + codec->position + k);
    codec->position += frames;
    *bytesRead = frames * 2;
    // A short read still succeeds. End of file is reported only when not a single frame was left.
    return frames ? SOUND_OK : SOUND_ERR_FILE_EOF;
}

// Selects the sub-sound together with the position, so the next read continues in that entry. For
// PCM only these two fields change and the file is not touched.
SoundResult TestSetPosition(SoundCodecState* state, int32_t subsound, uint32_t position, uint32_t unit) {
    Of(state)->position = position;
    Of(state)->m_currentSubsound = subsound;
    // Compressed data is read from the file as it stands.
    if (unit == SOUND_TIMEUNIT_RAWBYTES)
        return state->fileSeek(state->fileHandle, Of(state)->m_dataOffset + position);
    return SOUND_OK;
}

SoundResult TestGetPosition(SoundCodecState* state, uint32_t* position, uint32_t) {
    *position = Of(state)->position;
    return SOUND_OK;
}

SoundResult TestClose(SoundCodecState*) { return SOUND_OK; }

// Read from s_config at the time of the call, not copied at opening like the other settings.
SoundResult TestCanPoint(SoundCodecState*) { return s_config.canPoint; }

SoundCodecDescription TestDescription() {
    SoundCodecDescription d = {};
    d.name = "Test Multi Codec";
    d.version = 1;
    // Raw bytes are listed beside PCM because TestSetPosition takes both units.
    d.timeUnits = SOUND_TIMEUNIT_PCM | SOUND_TIMEUNIT_RAWBYTES;
    d.open = TestOpen;
    d.close = TestClose;
    d.read = TestRead;
    d.setPosition = TestSetPosition;
    d.getPosition = TestGetPosition;
    d.canPoint = TestCanPoint;
    // The same number as the default soundType, which TestOpen writes into the opened codec. Tests
    // that need another kind of sound change only the latter.
    d.type = 500;
    d.size = sizeof(TestCodec);
    return d;
}

// A file the caller serves through the four file callbacks, over bytes the test holds.
struct CallbackFile {
    Bytes bytes;
    uint32_t position = 0;
    // Tests compare these counts to see that the file is opened once, is read, and is closed
    // exactly once.
    int32_t opens = 0, closes = 0, reads = 0;
    // Anything but SOUND_OK makes the open callback fail with that result.
    SoundResult openResult = SOUND_OK;
};
// The one file the callbacks serve. The fixture does not reset it, so a test that uses it starts
// by assigning a new one.
CallbackFile s_callbackFile;

SoundResult CallbackOpen(const void*, int32_t, uint32_t* fileSize, void** handle, void** userData) {
    // A refused open returns before it is counted and leaves the out parameters unwritten.
    if (s_callbackFile.openResult != SOUND_OK)
        return s_callbackFile.openResult;
    ++s_callbackFile.opens;
    s_callbackFile.position = 0;
    *fileSize = static_cast<uint32_t>(s_callbackFile.bytes.size());
    *handle = &s_callbackFile;
    *userData = nullptr;
    return SOUND_OK;
}

SoundResult CallbackClose(void* handle, void*) {
    ++static_cast<CallbackFile*>(handle)->closes;
    return SOUND_OK;
}

// Copies at most what remains after the position. For a file of 644 bytes, a request for 1000 from
// the start delivers 644 and returns end of file along with them.
SoundResult CallbackRead(void* handle, void* buffer, uint32_t bytes, uint32_t* bytesRead, void*) {
    auto* file = static_cast<CallbackFile*>(handle);
    ++file->reads;
    const uint32_t size = static_cast<uint32_t>(file->bytes.size());
    *bytesRead = std::min(bytes, size - std::min(file->position, size));
    memcpy(buffer, file->bytes.data() + file->position, *bytesRead);
    file->position += *bytesRead;
    // A partial read gives both the bytes and SOUND_ERR_FILE_EOF, so the caller has to look at the
    // count as well as the result.
    return *bytesRead < bytes ? SOUND_ERR_FILE_EOF : SOUND_OK;
}

SoundResult CallbackSeek(void* handle, uint32_t position, void*) {
    static_cast<CallbackFile*>(handle)->position = position;
    return SOUND_OK;
}

// The size field has to match the structure, otherwise creation refuses it with
// SOUND_ERR_INVALID_PARAM. Fields left at zero count as not given.
SoundExInfo ExInfo(uint32_t length) {
    SoundExInfo info = {};
    info.size = sizeof(SoundExInfo);
    info.length = length;
    return info;
}

// Holds an initialised system of 8 channels with the test codec registered, and keeps track of the
// sounds and files a test makes so that tear-down can remove them.
class SoundCreateTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_config = TestCodecConfig();
        ASSERT_EQ(SOUND_OK, SoundSystemCreate(&m_system));
        ASSERT_EQ(SOUND_OK, SoundSystemSetOutput(m_system, SOUND_OUTPUT_NOSOUND_NRT));
        // The output is chosen before the system is initialised. Without a stream thread, streams
        // are refilled only when a test asks for it, which makes the contents of the rings
        // predictable.
        ASSERT_EQ(SOUND_OK, SoundSystemInit(m_system, 8, SOUND_INIT_NO_STREAM_THREAD, nullptr));
        const SoundCodecDescription test = TestDescription();
        ASSERT_EQ(SOUND_OK, SoundPluginRegisterCodec(m_system->m_plugins, &test, nullptr, nullptr));
        // The magic and four bytes of padding. The codec computes its frames, so these 8 bytes can
        // stand for a sound of thousands of frames.
        m_testFile = Bytes{'T', 'E', 'S', 'T', 0, 0, 0, 0};
    }
    // Sounds are released while their system still exists. The system is closed next and then
    // freed, and the files on disk go last, when no stream has them open.
    void TearDown() override {
        for (SoundClip* sound : m_sounds)
            sound->Release(true);
        SoundSystemClose(m_system, true);
        SoundSystemRelease(m_system);
        for (const std::string& path : m_paths)
            std::remove(path.c_str());
    }
    // Records a successful sound for TearDown. A test that releases such a sound itself must first
    // take it out of m_sounds, or it would be released twice.
    SoundResult Create(const void* name, uint32_t mode, SoundExInfo* info, SoundClip** sound) {
        SoundResult result = SoundSystemCreateSound(m_system, name, mode, info, sound);
        if (result == SOUND_OK)
            m_sounds.push_back(*sound);
        return result;
    }
    // Opens m_testFile with the test codec. The extra info is copied and its length replaced by
    // the size of m_testFile, so the caller's structure stays as it was. A failed creation is
    // reported as a test failure and gives null.
    SoundClip* CreateTest(uint32_t mode, SoundExInfo* extra = nullptr) {
        SoundExInfo info = extra ? *extra : ExInfo(0);
        info.length = static_cast<uint32_t>(m_testFile.size());
        SoundClip* sound = nullptr;
        EXPECT_EQ(SOUND_OK, Create(m_testFile.data(), mode | SOUND_MODE_OPEN_MEMORY, &info, &sound));
        return sound;
    }
    // Writes the bytes under the temporary folder and notes the path for removal in TearDown.
    std::string WriteFile(const std::string& leaf, const Bytes& bytes) {
        const std::string path = m_temp.SysSub(leaf);
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        m_paths.push_back(path);
        return path;
    }

    SoundSystem* m_system = nullptr;
    std::vector<SoundClip*> m_sounds;
    CTempFolder m_temp;
    std::vector<std::string> m_paths;
    Bytes m_testFile;
};

// Raw samples carry no header, so channels, rate and format come from the extra info. The same
// data is created with different placement bits to see which single placement remains.
TEST_F(SoundCreateTest, RawMemoryBecomesASoftwareSampleOfThePlacementAsked) {
    std::vector<int16_t> pcm(500);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(i * 3);
    const uint32_t bytes = static_cast<uint32_t>(pcm.size() * 2);
    const struct {
        uint32_t placement;
        uint32_t expected;
    } cases[] = {
        {SOUND_MODE_2D, SOUND_MODE_2D},
        {SOUND_MODE_3D | SOUND_MODE_WORLD_RELATIVE, SOUND_MODE_3D},
        {SOUND_MODE_WORLD_RELATIVE, SOUND_MODE_3D},  // a 3D-only bit makes it 3D
    };
    for (const auto& c : cases) {
        SoundExInfo info = ExInfo(bytes);
        info.channels = 1;
        info.defaultFrequency = 22050;
        info.format = SOUND_FORMAT_PCM16;
        SoundClip* sound = nullptr;
        ASSERT_EQ(SOUND_OK, Create(pcm.data(),
                                   SOUND_MODE_OPEN_MEMORY | SOUND_MODE_OPEN_RAW | SOUND_MODE_SOFTWARE |
                                       SOUND_MODE_LOOP_NORMAL | c.placement,
                                   &info, &sound));
        EXPECT_FALSE(sound->IsStream());
        EXPECT_NE(nullptr, dynamic_cast<SoundSampleSoftware*>(sound));
        EXPECT_EQ(c.expected, sound->m_mode & (SOUND_MODE_2D | SOUND_MODE_3D));
        EXPECT_TRUE(sound->m_mode & SOUND_MODE_SOFTWARE);
        EXPECT_TRUE(sound->m_mode & SOUND_MODE_LOOP_NORMAL);
        EXPECT_EQ(bytes / 2, sound->m_length);
        EXPECT_EQ(22050.0f, sound->m_defaultFrequency);
        // Starts as "x" so that the empty string below shows GetName writing an empty name, not
        // leaving the buffer alone.
        char name[16] = "x";
        sound->GetName(name, sizeof(name));
        EXPECT_STREQ("", name);
        // Compares the first 200 bytes, which are 100 of the 500 frames.
        EXPECT_EQ(0, memcmp(static_cast<SoundSampleSoftware*>(sound)->m_data, pcm.data(), 200));
        EXPECT_EQ(SOUND_OPENSTATE_READY, sound->m_loadState);
    }
}

// Runs a table of creations that must fail. For each one the result code has to match and the
// caller's pointer has to come back null, and after them the allocated total must be unchanged.
TEST_F(SoundCreateTest, RefusedCreationsMakeNothing) {
    SoundExInfo small = ExInfo(8);
    // The size of the structure is part of the request and is checked; 100 is not the size of
    // SoundExInfo.
    small.size = 100;
    SoundExInfo raw = ExInfo(8);
    // The seek callback is left out. An incomplete set is ignored as a whole, and the name is
    // looked up on disk.
    SoundExInfo threeCallbacks = ExInfo(0);
    threeCallbacks.fileOpen = reinterpret_cast<void*>(&CallbackOpen);
    threeCallbacks.fileClose = reinterpret_cast<void*>(&CallbackClose);
    threeCallbacks.fileRead = reinterpret_cast<void*>(&CallbackRead);
    const struct {
        const char* what;
        const void* name;
        uint32_t mode;
        SoundExInfo* info;
        SoundResult expected;
    } cases[] = {
        {"ex-info of the wrong size", m_testFile.data(), SOUND_MODE_OPEN_MEMORY, &small, SOUND_ERR_INVALID_PARAM},
        {"raw without ex-info", "x.raw", SOUND_MODE_OPEN_RAW, nullptr, SOUND_ERR_INVALID_PARAM},
        {"raw without a format", m_testFile.data(), SOUND_MODE_OPEN_RAW | SOUND_MODE_OPEN_MEMORY, &raw,
         SOUND_ERR_INVALID_PARAM},
        {"upper-case secure network name", "HTTPS://example.invalid/a.wav", 0, nullptr, SOUND_ERR_UNSUPPORTED},
        {"backslash network name", "mms:\\\\example.invalid\\a", 0, nullptr, SOUND_ERR_UNSUPPORTED},
        {"a file whose name starts with http", "httpfile-that-does-not-exist.wav", 0, nullptr,
         SOUND_ERR_FILE_NOT_FOUND},
        {"memory played in place by hardware", m_testFile.data(),
         SOUND_MODE_OPEN_MEMORY_POINT | SOUND_MODE_HARDWARE, &raw, SOUND_ERR_NEEDS_SOFTWARE},
        {"three of the four file callbacks: the disk", "callback-file-that-does-not-exist.wav", 0, &threeCallbacks,
         SOUND_ERR_FILE_NOT_FOUND},
    };
    const int64_t before = SoundPoolGetCurrent();
    for (const auto& c : cases) {
        // A value that is not null, so the check below proves that the failed call cleared it.
        SoundClip* sound = reinterpret_cast<SoundClip*>(1);
        EXPECT_EQ(c.expected, SoundSystemCreateSound(m_system, c.name, c.mode, c.info, &sound)) << c.what;
        EXPECT_EQ(nullptr, sound) << c.what;
    }
    EXPECT_EQ(before, SoundPoolGetCurrent());
    // A wide name in mixed case is recognised as a network name just like the narrow upper-case
    // one in the table.
    const char16_t wide[] = u"Https://example.invalid/a.wav";
    SoundClip* sound = nullptr;
    EXPECT_EQ(SOUND_ERR_UNSUPPORTED, SoundSystemCreateSound(m_system, wide, SOUND_MODE_UNICODE, nullptr, &sound));
}

// Checks how the refill block and the ring follow from the codec's block alignment and the
// 17640-frame buffer. An alignment of 200 bytes is 100 frames, and the block is 300, the first
// multiple to reach 256. The ring takes the 58 whole blocks that fit in 17640, which is 17400
// frames.
TEST_F(SoundCreateTest, StreamBlocksAndRings) {
    s_config.frequency = 44100;  // the 400 ms decode buffer is 17640 frames
    const struct {
        // An alignment of 0 makes the whole buffer one block, and the ring holds two of them:
        // 35280 frames. An alignment of 2 is one frame, so the block is exactly 256, and 68 of
        // them give 17408.
        int32_t blockAlign;
        uint32_t block, ring;
    } cases[] = {{200, 300, 17400}, {0, 17640, 35280}, {2, 256, 17408}};
    for (const auto& c : cases) {
        s_config.blockAlign = c.blockAlign;
        auto* stream = static_cast<SoundStream*>(CreateTest(SOUND_MODE_CREATE_STREAM));
        ASSERT_NE(nullptr, stream);
        ASSERT_TRUE(stream->IsStream());
        EXPECT_EQ(c.block, stream->m_refillBlock) << c.blockAlign;
        EXPECT_EQ(c.ring, stream->Ring()->m_length) << c.blockAlign;
        EXPECT_TRUE(stream->m_mode & SOUND_MODE_SINGLE_BUFFER);
        // The list head comes just before the new stream, so each stream goes in at the front
        // although those of earlier cases are still listed.
        EXPECT_EQ(&m_system->m_streamSounds, stream->m_streamLink.prev);
    }
}

// Without a chosen first entry, a multi-sound stream gets the play order 0, 1, 2 and counts as one
// sound of 1000 + 400 + 1000 = 2400 frames.
TEST_F(SoundCreateTest, AStreamOfThreeSubSoundsPlaysThemInOrder) {
    s_config.subSounds = 3;
    s_config.lengths[1] = 400;
    SoundExInfo info = ExInfo(0);
    // The ring of 4096 frames is longer than the 2400 of the sequence, so the joins between
    // entries can be read from it without any refill.
    info.decodeBufferSize = 4096;
    auto* stream = static_cast<SoundStream*>(CreateTest(SOUND_MODE_CREATE_STREAM, &info));
    ASSERT_NE(nullptr, stream);
    ASSERT_EQ(3, stream->m_sequenceCount);
    ASSERT_EQ(4096u, stream->Ring()->m_length);
    for (int32_t e = 0; e < 3; ++e)
        EXPECT_EQ(e, stream->m_sequence[e].subSound);
    EXPECT_EQ(2400u, stream->m_length);
    // The flush filled the ring across the entries: 1000 frames of 0.., then 1..
    const auto* ring = static_cast<const int16_t*>(
        static_cast<const void*>(static_cast<SoundSampleSoftware*>(stream->Ring())->m_data));
    EXPECT_EQ(0, ring[0]);
    EXPECT_EQ(999, ring[999]);
    EXPECT_EQ(1000, ring[1000]);
    EXPECT_EQ(1399, ring[1399]);
    // Entry 1 has 400 frames, so it occupies ring frames 1000 to 1399, and frame 1400 is already
    // the first frame of entry 2.
    EXPECT_EQ(2000, ring[1400]);
    SoundClip* sub = nullptr;
    ASSERT_EQ(SOUND_OK, stream->GetSubSound(1, &sub));
    EXPECT_EQ(400u, sub->m_length);
    char name[32];
    sub->GetName(name, sizeof(name));
    EXPECT_STREQ("entry 1", name);
    // The entries here come from the codec of the file, so their slots cannot be changed from
    // outside.
    EXPECT_EQ(SOUND_ERR_SUBSOUND_PARENT, stream->SetSubSound(0, nullptr));
}

// A loader without a thread, listed first: the test runs its passes itself, one
// request at a time. The last system close releases it with the others.
SoundAsyncLoader* InlineLoader() {
    // Does by hand what is needed to list a loader, apart from starting a thread, so queued
    // requests wait until a test calls SoundAsyncLoaderPass.
    auto* loader = SOUND_NEW(SoundAsyncLoader);
    SoundAsyncLoaderConstruct(loader);
    EXPECT_EQ(SOUND_OK, SoundCritCreate(&loader->lock, false));
    loader->running = true;
    SoundGlobals* g = SoundGetGlobals();
    // The list of loaders is shared by the whole process, so it is changed only under its lock.
    // The lock is let go when the function returns.
    CSoundCritLock hold(g->loaderCrit);
    loader->node.AddAfter(&g->loaderList);
    return loader;
}

// Follows a non-blocking stream through two queued requests, first the opening and then a switch
// of sub-sound, and looks at the states before and after each loader pass.
TEST_F(SoundCreateTest, ANonBlockingStreamSwitchesSubSoundsOnTheLoader) {
    s_config.subSounds = 3;
    s_config.lengths[1] = 400;
    SoundAsyncLoader* loader = InlineLoader();
    SoundExInfo info = ExInfo(0);
    info.decodeBufferSize = 4096;
    auto* stream = static_cast<SoundStream*>(CreateTest(SOUND_MODE_CREATE_STREAM | SOUND_MODE_NONBLOCKING, &info));
    ASSERT_NE(nullptr, stream);
    EXPECT_EQ(SOUND_OPENSTATE_LOADING, stream->m_loadState.load());
    // The codec has not been opened yet, so there are no sub-sounds to ask for until the first
    // pass has run.
    EXPECT_EQ(nullptr, stream->m_subSounds);
    ASSERT_EQ(SOUND_OK, SoundAsyncLoaderPass(loader));
    ASSERT_EQ(SOUND_OPENSTATE_READY, stream->m_loadState.load());
    // The sequence 0, 1, 2 plays through: the ring holds the entries one after another.
    ASSERT_EQ(3, stream->m_sequenceCount);
    // This pointer is used again after the switch to entry 1: the same ring is refilled in place,
    // so frame 0 reads 0 at first and 1000 later.
    const auto* ring = reinterpret_cast<const int16_t*>(static_cast<SoundSampleSoftware*>(stream->Ring())->m_data);
    EXPECT_EQ(999, ring[999]);
    EXPECT_EQ(1000, ring[1000]);
    EXPECT_EQ(1399, ring[1399]);
    EXPECT_EQ(2000, ring[1400]);

    SoundClip* sub = nullptr;
    ASSERT_EQ(SOUND_OK, stream->GetSubSound(1, &sub));
    ASSERT_NE(nullptr, sub);
    // The sub-sound is handed out at once, but it and its parent both stay in the seeking state
    // until the loader has moved the stream.
    EXPECT_EQ(SOUND_OPENSTATE_SEEKING, sub->m_loadState.load());
    EXPECT_EQ(SOUND_OPENSTATE_SEEKING, stream->m_loadState.load());
    SoundClip* again = nullptr;
    // A second request during the switch is refused, even for the same entry, and gives no
    // pointer.
    EXPECT_EQ(SOUND_ERR_NOT_READY, stream->GetSubSound(1, &again));
    EXPECT_EQ(nullptr, again);
    ASSERT_EQ(SOUND_OK, SoundAsyncLoaderPass(loader));
    EXPECT_EQ(SOUND_OPENSTATE_READY, sub->m_loadState.load());
    EXPECT_EQ(SOUND_OPENSTATE_READY, stream->m_loadState.load());
    EXPECT_EQ(400u, sub->m_length);
    char name[32];
    sub->GetName(name, sizeof(name));
    EXPECT_STREQ("entry 1", name);
    // Restarted at 0 of entry 1 and refilled.
    EXPECT_EQ(1000, ring[0]);
    EXPECT_EQ(1399, ring[399]);
}

// A stream opened without being filled stands at the start of its first sub-sound:
// asking for that one is answered at once, with nothing queued for the loader.
TEST_F(SoundCreateTest, ANonBlockingStreamsCurrentSubSoundAtItsStartIsNotSwitchedAgain) {
    s_config.subSounds = 2;
    SoundAsyncLoader* loader = InlineLoader();
    SoundExInfo info = ExInfo(0);
    info.decodeBufferSize = 4096;
    // SOUND_MODE_OPEN_ONLY skips the first fill, which would have decoded frames and moved the
    // read position away from 0.
    auto* stream = static_cast<SoundStream*>(
        CreateTest(SOUND_MODE_CREATE_STREAM | SOUND_MODE_NONBLOCKING | SOUND_MODE_OPEN_ONLY, &info));
    ASSERT_NE(nullptr, stream);
    ASSERT_EQ(SOUND_OK, SoundAsyncLoaderPass(loader));
    ASSERT_EQ(SOUND_OPENSTATE_READY, stream->m_loadState.load());
    auto* first = static_cast<SoundStream*>(stream->m_subSounds[0]);
    // Both conditions matter for the shortcut: the entry asked for is the current one, and nothing
    // of it has been read.
    ASSERT_EQ(0, stream->m_subSoundIndex);
    ASSERT_EQ(0u, first->m_readPosition);
    SoundClip* sub = nullptr;
    ASSERT_EQ(SOUND_OK, stream->GetSubSound(0, &sub));
    EXPECT_EQ(first, sub);
    EXPECT_EQ(SOUND_OPENSTATE_READY, sub->m_loadState.load());
    EXPECT_EQ(SOUND_OPENSTATE_READY, stream->m_loadState.load());
    // An empty queue shows that the request was answered without the loader, not merely that the
    // states look ready.
    EXPECT_TRUE(loader->queue.IsEmpty());
    // The other one is switched to on the loader as usual.
    ASSERT_EQ(SOUND_OK, stream->GetSubSound(1, &sub));
    EXPECT_EQ(SOUND_OPENSTATE_SEEKING, stream->m_loadState.load());
    EXPECT_FALSE(loader->queue.IsEmpty());
    ASSERT_EQ(SOUND_OK, SoundAsyncLoaderPass(loader));
    EXPECT_EQ(SOUND_OPENSTATE_READY, stream->m_loadState.load());
}

// Shuts the loaders down while a creation is still queued. The sound must not stay in the loading
// state for ever: the request ends with an error that can be read from the sound.
TEST_F(SoundCreateTest, ARequestStillQueuedAtShutdownEndsAsAFailedLoad) {
    InlineLoader();
    SoundClip* sound = CreateTest(SOUND_MODE_NONBLOCKING | SOUND_MODE_SOFTWARE);
    ASSERT_NE(nullptr, sound);
    EXPECT_EQ(SOUND_OPENSTATE_LOADING, sound->m_loadState.load());
    ASSERT_EQ(SOUND_OK, SoundAsyncShutdown());
    // Set to -1 so that the check shows the state being written even though the call itself
    // returns the failure of the load.
    int32_t state = -1;
    EXPECT_EQ(SOUND_ERR_UNINITIALIZED, sound->GetLoadState(&state, nullptr, nullptr));
    EXPECT_EQ(SOUND_OPENSTATE_ERROR, state);
    // Its release (in the tear-down) goes on at once and frees the record with it.
}

// For samples each entry becomes a sound of its own with its own data, where a stream reaches the
// entries of its file through one ring.
TEST_F(SoundCreateTest, SamplesOfAMultiSoundFileAreChildrenOfOneParent) {
    s_config.subSounds = 3;
    // With 10 frames, data[9] is the last frame of entry 2, so the loop below reads no further
    // than index 9.
    s_config.lengths[2] = 10;
    SoundClip* parent = CreateTest(SOUND_MODE_SOFTWARE);
    ASSERT_NE(nullptr, parent);
    ASSERT_EQ(3, parent->m_subSoundCount);
    for (int32_t i = 0; i < 3; ++i) {
        SoundClip* child = parent->m_subSounds[i];
        ASSERT_NE(nullptr, child);
        EXPECT_EQ(parent, child->m_parent);
        const auto* data = reinterpret_cast<const int16_t*>(static_cast<SoundSampleSoftware*>(child)->m_data);
        EXPECT_EQ(i * 1000, data[0]);
        EXPECT_EQ(i * 1000 + 9, data[9]);
    }
    EXPECT_EQ(10u, parent->m_subSounds[2]->m_length);
}

// Compares the size a sound reports for itself with the change in the allocated total, and then
// checks that releasing it gives all of that back.
TEST_F(SoundCreateTest, TheMemorySizeIsWhatCreationLeftAllocated) {
    s_config.subSounds = 2;
    // The first stream starts the shared file thread, which stays.
    CreateTest(SOUND_MODE_CREATE_STREAM);
    for (uint32_t mode : {0u, static_cast<uint32_t>(SOUND_MODE_CREATE_STREAM)}) {
        const int64_t before = SoundPoolGetCurrent();
        SoundClip* sound = CreateTest(mode);
        ASSERT_NE(nullptr, sound);
        EXPECT_EQ(SoundPoolGetCurrent() - before, sound->m_memoryUsed) << mode;
        // Released here and not in TearDown, because the total has to be measured directly
        // afterwards.
        m_sounds.pop_back();
        sound->Release(true);
        EXPECT_EQ(before, SoundPoolGetCurrent()) << mode;
    }
}

// Opens a file whose title has 1000 characters to see where the name is cut.
TEST_F(SoundCreateTest, NamesComeFromTheTitleTagCutToTheBuffer) {
    s_config.title = std::string(1000, 'T');
    SoundClip* sound = CreateTest(0);
    ASSERT_NE(nullptr, sound);
    char name[300];
    sound->GetName(name, sizeof(name));
    // The buffer could take 299 characters, yet 255 come back, so the limit met here is not that
    // of the caller's buffer.
    EXPECT_EQ(std::string(255, 'T'), name);
}

// Loads a real WAV file whose cue points are listed out of order and whose labels refer to them by
// number. The markers must come out sorted by position with the right names.
TEST_F(SoundCreateTest, AWavFileFromDiskIsNamedByItsPathAndItsCuesBecomeMarkers) {
    Bytes data;
    for (int i = 0; i < 100; ++i)
        Put16(data, static_cast<uint16_t>(i * 7));
    const std::string path = WriteFile("mixr-create-tone.wav",
                                       Riff({Chunk("fmt ", Fmt(1, 1, 16)), Chunk("cue ", Cue({{1, 50}, {2, 10}, {3, 50}})),
                                             Chunk("LIST", [] {
                                                 // Labels sit in a LIST chunk of type adtl. Each one
                                                 // starts with the number of its cue point: 1 and 3
                                                 // lie at frame 50, and 2 lies at frame 10.
                                                 Bytes list{'a', 'd', 't', 'l'};
                                                 for (const Bytes& b : {Label(1, "late"), Label(2, "early"),
                                                                        Label(3, "later")})
                                                     list.insert(list.end(), b.begin(), b.end());
                                                 return list;
                                             }()),
                                             Chunk("data", data)}));
    SoundClip* sound = nullptr;
    ASSERT_EQ(SOUND_OK, Create(path.c_str(), SOUND_MODE_SOFTWARE, nullptr, &sound));
    char name[64];
    sound->GetName(name, sizeof(name));
    // Only the last part of the path becomes the name; the folder is dropped.
    EXPECT_STREQ("mixr-create-tone.wav", name);
    EXPECT_EQ(100u, sound->m_length);
    EXPECT_EQ(0, memcmp(static_cast<SoundSampleSoftware*>(sound)->m_data, data.data(), data.size()));
    int32_t count = 0;
    ASSERT_EQ(SOUND_OK, sound->GetNumMarkers(&count));
    ASSERT_EQ(3, count);
    // Cue 2 at frame 10 comes first. Cues 1 and 3 share frame 50 and keep the order in which the
    // file lists them.
    const char* expected[] = {"early", "late", "later"};
    for (int32_t i = 0; i < 3; ++i) {
        SoundMarker* marker = nullptr;
        ASSERT_EQ(SOUND_OK, sound->GetMarker(i, &marker));
        uint32_t offset = 0;
        ASSERT_EQ(SOUND_OK, sound->GetMarkerInfo(marker, name, sizeof(name), &offset, SOUND_TIMEUNIT_PCM));
        EXPECT_STREQ(expected[i], name);
        EXPECT_EQ(i, marker->ordinal);
    }
}

}  // namespace

namespace {

// Adds helpers that build single samples and parents with empty slots directly from PCM, without
// the test codec, so that entries can be combined freely.
class SoundSubSoundTest : public SoundCreateTest {
protected:
    // A software 16-bit mono sample of frames frames over memory the test keeps.
    SoundClip* Pcm(uint32_t frames, int32_t format = SOUND_FORMAT_PCM16, int32_t frequency = 1000) {
        // Four bytes per frame are enough for float samples. For 16-bit data only the first half
        // is passed on as the length.
        m_data.emplace_back(frames * 4, 0);
        SoundExInfo info = ExInfo(frames * (format == SOUND_FORMAT_PCM16 ? 2 : 4));
        info.channels = 1;
        info.defaultFrequency = frequency;
        info.format = format;
        SoundClip* sound = nullptr;
        // Does not go through Create, so the sample is not in m_sounds. The caller either gives it
        // to a parent or adds it to the list itself.
        EXPECT_EQ(SOUND_OK, SoundSystemCreateSound(m_system, m_data.back().data(),
                                                   SOUND_MODE_OPEN_MEMORY | SOUND_MODE_OPEN_RAW | SOUND_MODE_SOFTWARE,
                                                   &info, &sound));
        return sound;
    }
    // A parent of count empty slots but the first, which holds a sample of frames frames.
    SoundClip* Parent(int32_t count, uint32_t frames = 1000, int32_t frequency = 1000) {
        SoundExInfo info = ExInfo(frames * 2);
        info.channels = 1;
        info.defaultFrequency = frequency;
        info.format = SOUND_FORMAT_PCM16;
        info.numSubsounds = count;
        SoundClip* parent = nullptr;
        // The sound is created without a name or data, so length, rate and format come from the
        // extra info alone.
        EXPECT_EQ(SOUND_OK, Create(nullptr, SOUND_MODE_OPEN_USER | SOUND_MODE_SOFTWARE, &info, &parent));
        return parent;
    }
    // Creation is given pointers into the inner vectors. When the outer vector grows it moves
    // them, and a moved vector keeps its storage, so those addresses stay valid.
    std::vector<std::vector<uint8_t>> m_data;
    SoundChannel* m_channel = nullptr;
};

// Adds markers in several time units and checks that they are sorted by frame, that equal frames
// keep the order of adding, and that ordinals follow the sorted order.
TEST_F(SoundSubSoundTest, MarkersAtTheSameOffsetKeepTheirOrder) {
    SoundClip* sound = Pcm(1000);
    m_sounds.push_back(sound);
    // At 1000 Hz mono 16-bit, 10 ms is frame 10 and 20 bytes is also frame 10, so a, c and d meet
    // at the same place. The marker without a name goes to frame 0.
    const struct {
        uint32_t offset, unit;
        const char* name;
    } adds[] = {{10, SOUND_TIMEUNIT_PCM, "a"}, {5, SOUND_TIMEUNIT_PCM, "b"}, {10, SOUND_TIMEUNIT_MS, "c"},
                {20, SOUND_TIMEUNIT_PCMBYTES, "d"}, {0, SOUND_TIMEUNIT_PCM, nullptr}};
    for (const auto& add : adds)
        ASSERT_EQ(SOUND_OK, sound->AddMarker(add.offset, add.unit, add.name, nullptr, 0, true));
    // A position in raw file bytes is not accepted for a marker, and the count of 5 below shows
    // that nothing was added.
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, sound->AddMarker(1, SOUND_TIMEUNIT_RAWBYTES, "x", nullptr, 0, false));
    // The missing name reads back as an empty string.
    const char* order[] = {"", "b", "a", "c", "d"};
    const uint32_t offsets[] = {0, 5, 10, 10, 10};
    int32_t count = 0;
    ASSERT_EQ(SOUND_OK, sound->GetNumMarkers(&count));
    ASSERT_EQ(5, count);
    for (int32_t i = 0; i < count; ++i) {
        SoundMarker* marker = nullptr;
        ASSERT_EQ(SOUND_OK, sound->GetMarker(i, &marker));
        char name[8];
        uint32_t offset = 0;
        ASSERT_EQ(SOUND_OK, sound->GetMarkerInfo(marker, name, sizeof(name), &offset, SOUND_TIMEUNIT_PCM));
        EXPECT_STREQ(order[i], name);
        EXPECT_EQ(offsets[i], offset);
        EXPECT_EQ(i, marker->ordinal);
    }
    SoundMarker* marker = nullptr;
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, sound->GetMarker(5, &marker));
    // Index 1 is marker b at frame 5. Once it is gone, the markers behind it move up and d is at
    // index 3.
    ASSERT_EQ(SOUND_OK, sound->GetMarker(1, &marker));
    EXPECT_EQ(SOUND_OK, sound->DeleteMarker(marker));
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, sound->DeleteMarker(nullptr));
    sound->GetNumMarkers(&count);
    EXPECT_EQ(4, count);
    uint32_t ms = 0;
    ASSERT_EQ(SOUND_OK, sound->GetMarker(3, &marker));
    // The name may be left out when only the offset is wanted; frame 10 at 1000 Hz is 10 ms.
    EXPECT_EQ(SOUND_OK, sound->GetMarkerInfo(marker, nullptr, 0, &ms, SOUND_TIMEUNIT_MS));
    EXPECT_EQ(10u, ms);
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, sound->GetMarkerInfo(marker, nullptr, 0, nullptr, SOUND_TIMEUNIT_MS));
}

// Changes the entries of a parent step by step and checks its length, its loop and the number of
// filled slots after each change. Refused changes in between must leave the parent as it was.
TEST_F(SoundSubSoundTest, ReplacingAnEntryOfTheSequenceGrowsTheParent) {
    SoundClip* parent = Parent(3);
    ASSERT_NE(nullptr, parent);
    SoundClip* b = Pcm(1000);
    SoundClip* c = Pcm(1000);
    ASSERT_EQ(SOUND_OK, parent->SetSubSound(1, b));
    ASSERT_EQ(SOUND_OK, parent->SetSubSound(2, c));
    // Without a list the order is simply 0, 1, 2, and the length becomes the sum of the three
    // entries.
    ASSERT_EQ(SOUND_OK, parent->SetSubSoundSequence(nullptr, 3));
    EXPECT_EQ(3000u, parent->m_length);
    EXPECT_EQ(3, parent->m_subSoundsInUse);

    SoundClip* owned = Pcm(500);
    SoundClip* other = Parent(1);
    // The sample already in slot 0 is about to be replaced and would then belong to no parent, so
    // it is noted for release while it can still be reached.
    m_sounds.push_back(other->m_subSounds[0]);
    ASSERT_EQ(SOUND_OK, other->SetSubSound(0, owned));
    // A sample has at most one parent, and owned now belongs to other. The refusal leaves b in the
    // slot and the length at 3000.
    EXPECT_EQ(SOUND_ERR_SUBSOUND_OWNED, parent->SetSubSound(1, owned));
    EXPECT_EQ(b, parent->m_subSounds[1]);
    EXPECT_EQ(3000u, parent->m_length);

    SoundClip* wide = Pcm(1000, SOUND_FORMAT_PCMFLOAT);
    m_sounds.push_back(wide);
    // An entry must have the format of its parent, here 16-bit PCM and not float.
    EXPECT_EQ(SOUND_ERR_FORMAT, parent->SetSubSound(1, wide));
    // Three slots have the indices 0 to 2, so 3 is refused even when the slot would only be
    // emptied.
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, parent->SetSubSound(3, nullptr));

    SoundClip* twice = Pcm(2000);
    // Entry 1 grows from 1000 to 2000 frames, which makes 1000 + 2000 + 1000 = 4000. The stored
    // sequence length and the loop, which spans the whole sound, have to follow.
    ASSERT_EQ(SOUND_OK, parent->SetSubSound(1, twice));
    EXPECT_EQ(4000u, parent->m_length);
    EXPECT_EQ(2000u, parent->m_sequence[1].length);
    EXPECT_EQ(4000u, parent->m_loopLength);
    EXPECT_EQ(nullptr, b->m_parent);
    // The replaced sample has lost its parent, so from here on the test is responsible for
    // releasing it.
    m_sounds.push_back(b);
    // Emptying a slot that the sequence uses takes its 1000 frames out of the total and lowers the
    // number of filled slots to 2.
    EXPECT_EQ(SOUND_OK, parent->SetSubSound(2, nullptr));
    EXPECT_EQ(3000u, parent->m_length);
    EXPECT_EQ(2, parent->m_subSoundsInUse);
    m_sounds.push_back(c);

    // Index 3 does not exist in a parent of three slots. The second call fails on its count of 0.
    const int32_t outOfRange[] = {0, 3};
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, parent->SetSubSoundSequence(outOfRange, 2));
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, parent->SetSubSoundSequence(outOfRange, 0));
    // An entry may appear more than once and is counted each time: 2000 + 1000 + 2000 = 5000
    // frames. The sequence has three entries although only two slots are filled.
    const int32_t order[] = {1, 0, 1};
    ASSERT_EQ(SOUND_OK, parent->SetSubSoundSequence(order, 3));
    EXPECT_EQ(5000u, parent->m_length);
    uint32_t entries = 0;
    EXPECT_EQ(SOUND_OK, parent->GetLength(&entries, SOUND_TIMEUNIT_SEQUENCE_ENTRIES));
    EXPECT_EQ(3u, entries);
}

}  // namespace

namespace {

// Shortens the creation of streams over the test codec with a chosen ring size, and gives direct
// access to the decoded frames in the ring.
class SoundStreamTest : public SoundCreateTest {
protected:
    SoundStream* Stream(uint32_t mode, uint32_t decodeBuffer) {
        SoundExInfo info = ExInfo(0);
        info.decodeBufferSize = decodeBuffer;
        return static_cast<SoundStream*>(CreateTest(mode | SOUND_MODE_CREATE_STREAM, &info));
    }
    // Frame 0 here is the start of the ring, not of the sound. The two coincide only until the
    // first refill.
    static const int16_t* RingData(SoundStream* stream) {
        return reinterpret_cast<const int16_t*>(static_cast<SoundSampleSoftware*>(stream->Ring())->m_data);
    }
};

// Decodes a looped sound into a ring long enough for the whole run, so the loop logic can be
// compared frame by frame with a list built by hand.
TEST_F(SoundStreamTest, LoopCountTwoPlaysTheLoopThreeTimesThenRunsToTheEnd) {
    // Opened without filling, because the loop points and the count have to be set before the
    // first frame is decoded.
    SoundStream* stream = Stream(SOUND_MODE_LOOP_NORMAL | SOUND_MODE_OPEN_ONLY, 2048);
    ASSERT_NE(nullptr, stream);
    ASSERT_EQ(2048u, stream->Ring()->m_length);
    ASSERT_TRUE(stream->m_mode & SOUND_MODE_LOOP_NORMAL);
    // Both ends belong to the loop, so 100 to 199 is 100 frames. The qualified name calls the
    // version of the base class without virtual dispatch.
    ASSERT_EQ(SOUND_OK, stream->SoundClip::SetLoopPoints(100, SOUND_TIMEUNIT_PCM, 199, SOUND_TIMEUNIT_PCM));
    ASSERT_EQ(SOUND_OK, stream->SetLoopCount(2));
    ASSERT_EQ(SOUND_OK, stream->Flush());
    // Frames 0 to 199 contain the first pass through the loop, 100 to 199 the second, and the
    // third runs on to 999. That makes 200 + 100 + 900 = 1200 frames, and the remaining 848 are
    // silence.
    std::vector<int16_t> expected;
    for (int i = 0; i < 200; ++i)
        expected.push_back(static_cast<int16_t>(i));
    for (int i = 100; i < 200; ++i)
        expected.push_back(static_cast<int16_t>(i));
    for (int i = 100; i < 1000; ++i)
        expected.push_back(static_cast<int16_t>(i));
    expected.resize(2048, 0);
    EXPECT_EQ(expected, std::vector<int16_t>(RingData(stream), RingData(stream) + 2048));
    // The sound ended within the ring, so the stream is marked as finished and both repeats have
    // been used up.
    EXPECT_TRUE(stream->m_state & SOUND_STREAM_END);
    EXPECT_EQ(0, stream->m_loopsLeft);
}

// Moving to the start is allowed only while the stream still stands there. Once frames have been
// read, returning to 0 would need a seek that the file cannot do.
TEST_F(SoundStreamTest, ANonSeekableStreamOnlyStaysAtItsStart) {
    SoundStream* stream = Stream(SOUND_MODE_OPEN_ONLY, 512);
    ASSERT_NE(nullptr, stream);
    // The flag is cleared by hand because the memory file behind the test codec can seek.
    stream->m_codec->m_file->m_flags &= ~SOUND_FILE_FLAG_SEEKABLE;
    EXPECT_EQ(SOUND_OK, stream->SetPosition(0, SOUND_TIMEUNIT_PCM));
    EXPECT_EQ(SOUND_ERR_FILE_COULD_NOT_SEEK, stream->SetPosition(10, SOUND_TIMEUNIT_PCM));
    ASSERT_EQ(SOUND_OK, stream->Flush());
    EXPECT_EQ(SOUND_ERR_FILE_COULD_NOT_SEEK, stream->SetPosition(0, SOUND_TIMEUNIT_PCM));
    // The sound has frames 0 to 999. A position beyond them is reported as a bad argument, ahead
    // of any question of seeking.
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, stream->SetPosition(1000, SOUND_TIMEUNIT_PCM));
}

// Moves the play cursor by hand and watches which half of the ring is decoded anew. The ring is
// two blocks of 4096 frames and starts with frames 0 to 8191 of the sound.
TEST_F(SoundStreamTest, TheRingIsRefilledOneBlockBehindThePlayCursor) {
    s_config.lengths[0] = 30000;
    s_config.blockAlign = 8192;  // 4096 frames
    SoundStream* stream = Stream(0, 8192);
    ASSERT_NE(nullptr, stream);
    ASSERT_EQ(4096u, stream->m_refillBlock);
    ASSERT_EQ(8192u, stream->Ring()->m_length);
    SoundChannelStream* channel = stream->Channel();
    // Stands in for a mixer voice, so its position can be set freely. It lives on the stack, and
    // the Stop further down takes it out of the channel before it goes away.
    SoundChannelReal voice;
    channel->m_subChannels[0] = &voice;
    channel->m_subChannelCount = 1;
    ASSERT_EQ(SOUND_OK, channel->SetupForSound());
    EXPECT_EQ(&channel->m_streamChannelLink, m_system->m_streamChannels.next);
    EXPECT_EQ(stream->Ring(), voice.m_sound);
    const int16_t* ring = RingData(stream);
    // A block is refilled one tick after the cursor was first seen outside it. At 4096 nothing
    // happens yet, and at 4100 the first block receives frames 8192 to 12287. The first tick at
    // 100 sees the wrap, and only the second refills the other block.
    const struct {
        uint32_t cursor;
        uint32_t decoded;
        int16_t first;  // ring frame 0 after the tick
    } ticks[] = {{4000, 0, 0}, {4096, 0, 0}, {4100, 4096, 8192}, {8191, 4096, 8192}, {100, 4096, 8192}, {100, 8192, 8192}};
    for (const auto& t : ticks) {
        voice.m_position = t.cursor;
        ASSERT_EQ(SOUND_OK, channel->Spare());
        EXPECT_EQ(t.decoded, channel->m_samplesDecoded) << t.cursor;
        EXPECT_EQ(t.first, ring[0]) << t.cursor;
    }
    // The second block follows on from the first refill, which ended at frame 12287.
    EXPECT_EQ(static_cast<int16_t>(8192 + 4096), ring[4096]);
    // The position counts through the wrap of the ring: one full ring of 8192 frames plus the
    // cursor at 100.
    EXPECT_EQ(8292u, channel->m_playPosition);
    uint32_t ms = 0;
    EXPECT_EQ(SOUND_OK, channel->GetPosition(&ms, SOUND_CHANNEL_UNIT_MS));
    EXPECT_EQ(8292u, ms);  // 1000 Hz

    // A stop while the stream pass stands on the channel moves the pass on.
    m_system->m_streamCursor = &channel->m_streamChannelLink;
    EXPECT_EQ(SOUND_OK, channel->Stop(true, true));
    // The channel was the only one listed, so the next place for the pass is the list head.
    EXPECT_EQ(&m_system->m_streamChannels, m_system->m_streamCursor);
    EXPECT_TRUE(m_system->m_streamChannels.IsEmpty());
    EXPECT_EQ(nullptr, channel->m_subChannels[0]);
    bool playing = true;
    EXPECT_EQ(SOUND_OK, channel->IsPlaying(&playing));
    EXPECT_FALSE(playing);
    // No pass is really running, so the cursor is put back to null before the system is closed.
    m_system->m_streamCursor = nullptr;
}

}  // namespace

namespace {

// Calls the public functions with null, with handles that were never given out and with indices
// out of range. Each call has to fail with the matching code, and the valid calls in between have
// to succeed.
TEST_F(SoundCreateTest, EntryPointsCheckTheirHandles) {
    int dummy = 0;
    // The address of a plain int: not null, but not a system that was ever created either.
    auto* unlisted = reinterpret_cast<SoundSystem*>(&dummy);
    int32_t type = 0, count = 0;
    uint32_t channel = 7;
    SoundClip* sound = nullptr;
    EXPECT_EQ(SOUND_ERR_INVALID_HANDLE, SoundSystemGetOutput(unlisted, &type));
    EXPECT_EQ(SOUND_ERR_INVALID_HANDLE, SoundSystemGetNumDrivers(nullptr, &count));
    EXPECT_EQ(SOUND_ERR_INVALID_HANDLE, SoundSystemSetSpeakerMode(unlisted, 2));
    EXPECT_EQ(SOUND_ERR_INVALID_HANDLE, SoundSystemCreateSound(unlisted, "x.wav", 0, nullptr, &sound));
    EXPECT_EQ(SOUND_ERR_INVALID_HANDLE, SoundSystemGetChannel(unlisted, 0, &channel));
    EXPECT_EQ(SOUND_ERR_INVALID_HANDLE, SoundRelease(nullptr));
    EXPECT_EQ(SOUND_OK, SoundSystemGetOutput(m_system, &type));
    EXPECT_EQ(SOUND_OUTPUT_NOSOUND_NRT, type);
    char name[128] = {};
    EXPECT_EQ(SOUND_OK, SoundSystemGetDriverInfo(m_system, 0, name, sizeof(name), nullptr));

    EXPECT_EQ(SOUND_OK, SoundSystemGetChannel(m_system, 7, &channel));
    // A channel handle is built from the system's index, the channel number and a third part that
    // is still 0 for a channel that has not played.
    EXPECT_EQ(SoundChannelHandleMake(static_cast<uint32_t>(m_system->m_index), 7, 0), channel);
    // The system was initialised with 8 channels, so 7 is the last valid index.
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundSystemGetChannel(m_system, 8, &channel));
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundSystemGetChannel(m_system, -1, &channel));

    SoundClip* made = CreateTest(SOUND_MODE_SOFTWARE);
    ASSERT_NE(nullptr, made);
    void *ptr1 = nullptr, *ptr2 = nullptr;
    uint32_t len1 = 0, len2 = 0;
    // Set by hand to see that a sound that is still loading cannot be locked, whatever its data
    // looks like.
    made->m_loadState = SOUND_OPENSTATE_LOADING;
    EXPECT_EQ(SOUND_ERR_NOT_READY, SoundLock(made, 0, 16, &ptr1, &ptr2, &len1, &len2));
    made->m_loadState = SOUND_OPENSTATE_READY;
    ASSERT_EQ(SOUND_OK, SoundLock(made, 0, 16, &ptr1, &ptr2, &len1, &len2));
    // The 16 bytes lie in one piece inside the sample, so the first pointer covers them all. Frame
    // 1 has the value 1 because the codec counts up from 0.
    EXPECT_EQ(16u, len1);
    EXPECT_EQ(1, static_cast<int16_t*>(ptr1)[1]);
    EXPECT_EQ(SOUND_OK, SoundUnlock(made, ptr1, ptr2, len1, len2));
    EXPECT_EQ(SOUND_ERR_INVALID_HANDLE, SoundLock(nullptr, 0, 16, &ptr1, &ptr2, &len1, &len2));
    // SoundRelease frees the sound here, so TearDown must not see it again.
    m_sounds.pop_back();
    EXPECT_EQ(SOUND_OK, SoundRelease(made));
}

}  // namespace

namespace {

// Mixes blocks of the software output while sound plays on a fresh channel, running
// the stream pass after each block as the stream thread would.
std::vector<int16_t> MixWhilePlaying(SoundSystem* system, SoundClip* sound, int32_t blocks, uint32_t* handle) {
    // A channel number of -1 leaves the choice of the channel to the system, which reports it
    // through the handle.
    EXPECT_EQ(SOUND_OK, SoundSystemPlaySound(system, -1, sound, false, handle));
    std::vector<int16_t> out;
    // One block is 1024 frames of two channels, so the result grows by 2048 values per round.
    std::vector<int16_t> block(1024 * 2);
    for (int32_t b = 0; b < blocks; ++b) {
        EXPECT_EQ(SOUND_OK, SoundOutputMix(system->m_output, block.data(), 1024));
        out.insert(out.end(), block.begin(), block.end());
        // Comes after each block because the mixing has just moved the play cursor. The system has
        // no stream thread, so without this call the ring would not be refilled and would repeat.
        SoundSystemStreamPass(system);
    }
    return out;
}

// Plays the same file once as a stream and once as a loaded sample and requires identical output.
// The sample never needs a refill, so a difference points to the ring, its refills or the reading
// ahead.
TEST_F(SoundStreamTest, AWavStreamedFromDiskMixesAsTheSameFileLoadedAsASample) {
    Bytes data;
    uint32_t seed = 12345;
    for (int i = 0; i < 20000; ++i) {
        // A simple generator that relies on unsigned wrap-around. Its noise-like values make a
        // block that is repeated, skipped or shifted by one frame visible in the comparison.
        seed = seed * 1103515245u + 12345u;
        Put16(data, static_cast<uint16_t>(seed >> 16));
    }
    const std::string path = WriteFile("mixr-create-stream.wav", Riff({Chunk("fmt ", Fmt(1, 1, 16)), Chunk("data", data)}));
    SoundClip* stream = nullptr;
    ASSERT_EQ(SOUND_OK,
              Create(path.c_str(), SOUND_MODE_SOFTWARE | SOUND_MODE_2D | SOUND_MODE_CREATE_STREAM, nullptr, &stream));
    ASSERT_TRUE(stream->IsStream());
    ASSERT_NE(nullptr, stream->m_codec->m_file->m_fileThread);  // the file thread reads ahead

    // The sample plays in a system of its own, so that both start on fresh voices.
    SoundSystem* other = nullptr;
    ASSERT_EQ(SOUND_OK, SoundSystemCreate(&other));
    ASSERT_EQ(SOUND_OK, SoundSystemSetOutput(other, SOUND_OUTPUT_NOSOUND_NRT));
    ASSERT_EQ(SOUND_OK, SoundSystemInit(other, 8, SOUND_INIT_NO_STREAM_THREAD, nullptr));
    SoundClip* sample = nullptr;
    ASSERT_EQ(SOUND_OK, SoundSystemCreateSound(other, path.c_str(), SOUND_MODE_SOFTWARE | SOUND_MODE_2D, nullptr,
                                               &sample));
    uint32_t first = 0, second = 0;
    // 30 blocks are 30720 frames, or 61440 values, from each of the two systems.
    const std::vector<int16_t> expected = MixWhilePlaying(other, sample, 30, &first);
    const std::vector<int16_t> streamed = MixWhilePlaying(m_system, stream, 30, &second);
    sample->Release(true);
    SoundSystemRelease(other);
    SoundChannel* channel = nullptr;
    ASSERT_EQ(SOUND_OK, SoundChannelFromHandle(second, &channel));
    // A stream is played through the channel it owns, so that is what stands behind the public
    // handle.
    EXPECT_EQ(static_cast<SoundChannelStream*>(static_cast<SoundStream*>(stream)->Channel()), channel->m_reals[0]);
    // Guards against an empty success: two silent outputs would also be equal. More than 50000 of
    // the 61440 values must differ from one value picked out of the middle.
    EXPECT_GT(std::count_if(expected.begin(), expected.end(), [&](int16_t v) { return v != expected[1000]; }), 50000);
    EXPECT_EQ(expected, streamed);
    // More than 8192 decoded frames show that the ring was refilled during the run and not just
    // played from its first fill.
    EXPECT_GT(static_cast<SoundStream*>(stream)->Channel()->m_samplesDecoded, 8192u);
    ASSERT_EQ(SOUND_OK, channel->Stop());
    EXPECT_TRUE(m_system->m_streamChannels.IsEmpty());
}

}  // namespace

namespace {

// Callers may ignore the result code, so on a bad handle the outputs have to read as not playing
// and position zero.
TEST_F(SoundSubSoundTest, ChannelEntryPointsLeaveFalseAndZeroOnABadHandle) {
    // Three kinds of bad handle: zero, channel 100 in a system of 8 channels, and a system index
    // of 15 that belongs to no system made here.
    const uint32_t bad[] = {0, SoundChannelHandleMake(static_cast<uint32_t>(m_system->m_index), 100, 0),
                            SoundChannelHandleMake(15, 0, 0)};
    for (uint32_t handle : bad) {
        // Both outputs start with values that would be wrong, so the checks show that they are
        // overwritten and not left alone.
        bool playing = true;
        uint32_t position = 77;
        EXPECT_NE(SOUND_OK, SoundChannelIsPlaying(handle, &playing)) << handle;
        EXPECT_FALSE(playing);
        EXPECT_NE(SOUND_OK, SoundChannelGetPosition(handle, &position, SOUND_TIMEUNIT_PCMBYTES)) << handle;
        EXPECT_EQ(0u, position);
        EXPECT_NE(SOUND_OK, SoundChannelStop(handle));
    }
}

// Compares a position given within the current entry with one counted from the start of the whole
// sequence.
TEST_F(SoundSubSoundTest, APositionWithinTheEntryCountsFromThatEntrysStart) {
    SoundClip* parent = Parent(2, 44100, 44100);  // entries of 1000 ms at the parent's rate
    ASSERT_NE(nullptr, parent);
    ASSERT_EQ(SOUND_OK, parent->SetSubSound(1, Pcm(44100, SOUND_FORMAT_PCM16, 44100)));
    ASSERT_EQ(SOUND_OK, parent->SetSubSoundSequence(nullptr, 2));
    uint32_t handle = 0;
    // Started paused, so the only changes of position are those the test makes.
    ASSERT_EQ(SOUND_OK, SoundSystemPlaySound(m_system, -1, parent, true, &handle));
    ASSERT_EQ(SOUND_OK, SoundChannelFromHandle(handle, &m_channel));
    // Each entry lasts 1000 ms, so 1500 ms lies 500 ms into the second one.
    ASSERT_EQ(SOUND_OK, m_channel->SetPosition(1500, SOUND_TIMEUNIT_MS));  // the second entry plays
    ASSERT_EQ(SOUND_OK, m_channel->SetPosition(10, SOUND_CHANNEL_UNIT_SUB_MS));
    uint32_t ms = 0;
    ASSERT_EQ(SOUND_OK, SoundChannelGetPosition(handle, &ms, SOUND_TIMEUNIT_MS));
    // 10 ms within the second entry is 1000 + 10 ms from the start of the sound. Counted from the
    // start of the sequence, it would have been 10.
    EXPECT_EQ(1010u, ms);
    bool playing = false;
    EXPECT_EQ(SOUND_OK, SoundChannelIsPlaying(handle, &playing));
    EXPECT_TRUE(playing);
    EXPECT_EQ(SOUND_OK, SoundChannelStop(handle));
}

// Builds a parent stream out of three separate streams, plays it and releases an entry that is not
// the one playing. The slot must be emptied while the channel carries on.
TEST_F(SoundSubSoundTest, ANonCurrentEntryOfAStreamsOrderIsRemovedWithoutStoppingIt) {
    SoundExInfo info = ExInfo(2000);
    info.channels = 1;
    info.defaultFrequency = 1000;
    info.format = SOUND_FORMAT_PCM16;
    info.numSubsounds = 3;
    info.decodeBufferSize = 1024;
    SoundClip* parent = nullptr;
    ASSERT_EQ(SOUND_OK, Create(nullptr, SOUND_MODE_OPEN_USER | SOUND_MODE_SOFTWARE | SOUND_MODE_CREATE_STREAM, &info,
                               &parent));
    ASSERT_TRUE(parent->IsStream());
    SoundClip* entries[3] = {};
    for (int32_t i = 0; i < 3; ++i) {
        SoundExInfo one = ExInfo(static_cast<uint32_t>(m_testFile.size()));
        one.decodeBufferSize = 1024;
        // Created without going into m_sounds, because SetSubSound makes the parent their owner.
        ASSERT_EQ(SOUND_OK, SoundSystemCreateSound(m_system, m_testFile.data(),
                                                   SOUND_MODE_OPEN_MEMORY | SOUND_MODE_CREATE_STREAM, &one,
                                                   &entries[i]));
        ASSERT_EQ(SOUND_OK, parent->SetSubSound(i, entries[i]));
    }
    ASSERT_EQ(SOUND_OK, parent->SetSubSoundSequence(nullptr, 3));
    uint32_t handle = 0;
    ASSERT_EQ(SOUND_OK, SoundSystemPlaySound(m_system, -1, parent, false, &handle));
    // Playback has just begun with entry 0 of the order 0, 1, 2, so entry 2 is not in use by the
    // channel.
    ASSERT_EQ(SOUND_OK, entries[2]->Release(true));
    EXPECT_EQ(nullptr, parent->m_subSounds[2]);
    bool playing = false;
    EXPECT_EQ(SOUND_OK, SoundChannelIsPlaying(handle, &playing));
    EXPECT_TRUE(playing);
}

// Entries of one file share a stream, so asking for another entry moves that stream away from what
// is being played. The test shows that this stops the channel only when the call comes from the
// system's own thread.
TEST_F(SoundSubSoundTest, ASeekToAnEntryStopsWhatPlaysTheStreamOnlyOnTheSystemsThread) {
    s_config.subSounds = 3;
    s_config.lengths[2] = 300;
    SoundExInfo info = ExInfo(0);
    info.decodeBufferSize = 4096;
    info.initialSubsound = 1;  // a chosen start: no play order, the entries are reached one by one
    SoundClip* stream = CreateTest(SOUND_MODE_CREATE_STREAM, &info);
    ASSERT_NE(nullptr, stream);
    ASSERT_EQ(nullptr, stream->m_sequence);
    // The entries are played through the one sub-stream the codec's entries share.
    SoundClip* sub = nullptr;
    ASSERT_EQ(SOUND_OK, stream->GetSubSound(1, &sub));
    uint32_t handle = 0;
    ASSERT_EQ(SOUND_OK, SoundSystemPlaySound(m_system, -1, sub, false, &handle));
    // Another thread's seek only moves the stream to the entry.
    std::thread([&] { EXPECT_EQ(SOUND_OK, stream->GetSubSound(0, &sub)); }).join();
    EXPECT_EQ(1000u, sub->m_length);
    bool playing = false;
    EXPECT_EQ(SOUND_OK, SoundChannelIsPlaying(handle, &playing));
    EXPECT_TRUE(playing);
    // On the system's thread the channel playing the entries stops first.
    ASSERT_EQ(SOUND_OK, stream->GetSubSound(2, &sub));
    EXPECT_EQ(300u, sub->m_length);
    char name[32];
    sub->GetName(name, sizeof(name));
    // The shared sub-stream takes on the name and length of the entry it was moved to.
    EXPECT_STREQ("entry 2", name);
    // The handle taken before the switch no longer counts as playing, and no channel is left in
    // the stream list.
    EXPECT_NE(SOUND_OK, SoundChannelIsPlaying(handle, &playing));
    EXPECT_FALSE(playing);
    EXPECT_TRUE(m_system->m_streamChannels.IsEmpty());
}

}  // namespace

namespace {

// The calls the game's Mixr device makes, in its order and with its values, against
// the WAV writer; the file read back by libsndfile matches a double-precision
// reference of a looping 2D sound (volume in millibels, constant-power pan) within
// one step of 16-bit output, while a quiet 3D sound plays beside it.
TEST(SoundDeviceCalls, TheDevicesCallsMixWhatAReferencePredicts) {
    // Stands apart from the fixture because this system uses the WAV writer and its own settings.
    // Folder, system and sounds are therefore handled within the test.
    CTempFolder temp;
    const std::string path = temp.SysSub("mixr-device-calls.wav");
    // A tenth of a second at 48000 Hz. It is not a multiple of the 1024-frame block, so the loop
    // point falls inside blocks.
    constexpr uint32_t L = 4800;
    std::vector<int16_t> sine(L);
    for (uint32_t n = 0; n < L; ++n)
        sine[n] = static_cast<int16_t>(std::lround(16000.0 * std::sin(2.0 * M_PI * 441.0 * n / 48000.0)));

    SoundSystem* system = nullptr;
    ASSERT_EQ(SOUND_OK, SoundSystemCreate(&system));
    ASSERT_EQ(SOUND_OK, SoundSystemSetOutput(system, SOUND_OUTPUT_WAVWRITER_NRT));
    int32_t drivers = 0, speakerMode = 0, count2d = 0, count3d = 0, total = 0;
    uint32_t caps = 0;
    char name[128] = {};
    ASSERT_EQ(SOUND_OK, SoundSystemGetNumDrivers(system, &drivers));
    ASSERT_EQ(SOUND_OK, SoundSystemGetDriverInfo(system, 0, name, sizeof(name), nullptr));
    ASSERT_EQ(SOUND_OK, SoundSystemSetSoftwareChannels(system, 128));
    ASSERT_EQ(SOUND_OK, SoundSystemGetDriverCaps(system, 0, &caps, nullptr, nullptr, &speakerMode));
    ASSERT_EQ(SOUND_OK, SoundSystemSetSpeakerMode(system, SOUND_SPEAKERMODE_STEREO));
    ASSERT_EQ(SOUND_OK, SoundSystemSetDspBufferSize(system, 1024, 4));
    // For the WAV writer the last argument is the path of the file to write.
    ASSERT_EQ(SOUND_OK, SoundSystemInit(system, 128, 0, const_cast<char*>(path.c_str())));
    ASSERT_EQ(SOUND_OK, SoundSystemGetHardwareChannels(system, &count2d, &count3d, &total));
    ASSERT_EQ(SOUND_OK, SoundSystemSet3dSettings(system, 1.0f, 1.0f / 39.37f, 1.0f));
    const SoundVector origin = {0, 0, 0}, forward = {0, 0, 1}, up = {0, 0, -1}, away = {10, 0, 0};
    ASSERT_EQ(SOUND_OK, SoundSystemSet3dListenerAttributes(system, 0, &origin, &origin, &forward, &up));

    // Makes a looping sound the way the device does: created from zeros, then filled through a
    // lock. The vector of zeros ends with the lambda, and what is heard later was written through
    // the lock.
    auto create = [&](uint32_t mode) {
        SoundExInfo info = {};
        info.size = sizeof(SoundExInfo);
        info.length = L * 2;
        info.channels = 1;
        info.defaultFrequency = 48000;
        info.format = SOUND_FORMAT_PCM16;
        std::vector<uint8_t> zeros(L * 2, 0);
        SoundClip* sound = nullptr;
        EXPECT_EQ(SOUND_OK, SoundSystemCreateSound(system, zeros.data(), mode, &info, &sound));
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t l1 = 0, l2 = 0;
        EXPECT_EQ(SOUND_OK, SoundLock(sound, 0, L * 2, &p1, &p2, &l1, &l2));
        memcpy(p1, sine.data(), l1);
        // The second piece exists only when the locked range wraps round the end of the buffer. It
        // continues the sine after the l1 bytes already copied.
        if (p2)
            memcpy(p2, reinterpret_cast<const uint8_t*>(sine.data()) + l1, l2);
        EXPECT_EQ(SOUND_OK, SoundUnlock(sound, p1, p2, l1, l2));
        return sound;
    };
    SoundClip* flat = create(0x184A);
    // The sum is an addition with a carry, not a combination of bits: 0x4A + 0x08 is 0x52, which
    // clears bit 0x08 and sets bit 0x10. The two checks below confirm that the first sound is 2D
    // and the second 3D.
    SoundClip* placed = create(0x81852);  // the device adds 0x80008 to 0x184A
    ASSERT_TRUE(flat->m_mode & SOUND_MODE_2D);
    ASSERT_TRUE(placed->m_mode & SOUND_MODE_3D);

    // Hundredths of a decibel become a factor: -600 gives 10 to the power of -0.3, about 0.501.
    const float volume = static_cast<float>(std::pow(10.0, -600 / 2000.0));
    const float pan = 0.25f;
    uint32_t a = 0, b = 0;
    // Started paused, so volume, pan, loop count and frequency are in place before the first frame
    // is mixed. The same order is used for the 3D sound.
    ASSERT_EQ(SOUND_OK, SoundSystemPlaySound(system, -1, flat, true, &a));
    ASSERT_EQ(SOUND_OK, SoundChannelSetVolume(a, volume));
    ASSERT_EQ(SOUND_OK, SoundChannelSetLoopCount(a, -1));
    ASSERT_EQ(SOUND_OK, SoundChannelSetPan(a, pan));
    ASSERT_EQ(SOUND_OK, SoundChannelSetFrequency(a, 48000.0f));
    ASSERT_EQ(SOUND_OK, SoundChannelSetPaused(a, false));
    ASSERT_EQ(SOUND_OK, SoundSystemPlaySound(system, -1, placed, true, &b));
    // -10000 gives a factor of 0.00001. The sine peaks at 16000, so this sound adds at most 0.16
    // of an output step and stays within the tolerance.
    ASSERT_EQ(SOUND_OK, SoundChannelSetVolume(b, static_cast<float>(std::pow(10.0, -10000 / 2000.0))));
    ASSERT_EQ(SOUND_OK, SoundChannelSetLoopCount(b, -1));
    ASSERT_EQ(SOUND_OK, SoundChannelSet3dMinMaxDistance(b, 600.0f * 0.15f, 600.0f * 15.0f));
    ASSERT_EQ(SOUND_OK, SoundChannelSet3dAttributes(b, &away, &origin));
    ASSERT_EQ(SOUND_OK, SoundChannelSetPaused(b, false));
    // Each update writes one buffer of 1024 frames, so ten of them make 10240.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(SOUND_OK, SoundSystemUpdate(system));
    uint32_t bytes = 0;
    ASSERT_EQ(SOUND_OK, SoundChannelGetPosition(a, &bytes, SOUND_TIMEUNIT_PCMBYTES));
    // 10240 frames are two full loops of 4800 and 640 more, which is 1280 bytes of 16-bit mono.
    EXPECT_EQ((10240 % L) * 2, bytes);
    // Taken away in the middle of the third pass, the loop lets that pass finish, so the sound
    // ends at frame 3 * 4800 = 14400.
    ASSERT_EQ(SOUND_OK, SoundChannelSetLoopCount(a, 0));
    ASSERT_EQ(SOUND_OK, SoundChannelSetLoopCount(b, 0));
    // These bring the total to 20480 frames, well past the end at 14400, so the channel must have
    // stopped.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(SOUND_OK, SoundSystemUpdate(system));
    bool playing = true;
    SoundChannelIsPlaying(a, &playing);
    EXPECT_FALSE(playing);
    EXPECT_EQ(SOUND_OK, SoundRelease(flat));
    EXPECT_EQ(SOUND_OK, SoundRelease(placed));
    // Comes before the file is read, because closing the system completes it.
    ASSERT_EQ(SOUND_OK, SoundSystemRelease(system));

    SF_INFO info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(nullptr, file);
    ASSERT_EQ(2, info.channels);
    // Twenty updates and the one made on closing give 21504 frames.
    ASSERT_EQ(21 * 1024, info.frames);  // closing runs one more update
    std::vector<int16_t> mixed(static_cast<size_t>(info.frames) * 2);
    ASSERT_EQ(info.frames, sf_readf_short(file, mixed.data(), info.frames));
    sf_close(file);
    std::remove(path.c_str());
    // Pan runs from -1 to 1 and is mapped to 0 to 1: 0.25 becomes 0.625. The gains are the square
    // roots of 0.375 and 0.625, about 0.612 and 0.791, whose squares add up to 1.
    const double position = (static_cast<double>(pan) + 1.0) / 2.0;
    const double gains[2] = {std::sqrt(1.0 - position), std::sqrt(position)};
    int32_t worst = 0;
    // The first 64 frames are left out of the comparison.
    for (uint32_t n = 64; n < 21 * 1024; ++n) {
        // The reference loops the sine for three passes and is silent afterwards, so it also
        // checks that the sound ends at the right frame.
        const double source = n < 3 * L ? sine[n % L] / 32768.0 : 0.0;
        for (int c = 0; c < 2; ++c) {
            const double expected = source * volume * gains[c] * 32768.0;
            // Rounded up, so any deviation above one step counts as at least 2 and fails the check
            // below.
            worst = std::max(worst, static_cast<int32_t>(std::ceil(std::fabs(mixed[n * 2 + c] - expected))));
        }
    }
    EXPECT_LE(worst, 1);
}

}  // namespace

namespace {

// The cast is unchecked, so the sound has to be a SoundSampleSoftware and not a stream. For a
// stream, pass its ring.
const int16_t* Frames(SoundClip* sample) {
    return reinterpret_cast<const int16_t*>(static_cast<SoundSampleSoftware*>(sample)->m_data);
}

// Opens a file whose codec reports type 15. The result is a sound with a name, settings and user
// data but neither sample nor stream behind it, and playing it must fail cleanly.
TEST_F(SoundCreateTest, ASoundOfTypeFifteenHasNoDataAndPlayRefusesIt) {
    s_config.soundType = 15;
    // The second value, 2.0, shows up again in the distances of the new sound: 2 as the minimum
    // and 20000 as the maximum.
    ASSERT_EQ(SOUND_OK, SoundSystemSet3dSettings(m_system, 1.0f, 2.0f, 1.0f));
    int owner = 0;
    SoundExInfo info = ExInfo(0);
    info.userData = &owner;
    const int64_t before = SoundPoolGetCurrent();
    SoundClip* sound = CreateTest(SOUND_MODE_SOFTWARE, &info);
    ASSERT_NE(nullptr, sound);
    EXPECT_EQ(nullptr, dynamic_cast<SoundSample*>(sound));
    EXPECT_FALSE(sound->IsStream());
    EXPECT_EQ(15, sound->m_soundType);
    EXPECT_EQ(nullptr, sound->m_subSounds);
    EXPECT_EQ(0xFFFFFFFFu, sound->m_readPosition);
    ASSERT_NE(nullptr, sound->m_name);
    EXPECT_EQ(2.0f, sound->m_minDistance);
    EXPECT_EQ(20000.0f, sound->m_maxDistance);
    EXPECT_EQ(&owner, sound->m_userData);
    EXPECT_EQ(SOUND_OPENSTATE_READY, sound->m_loadState);
    // The value 77 must survive, since a refused play leaves the caller's handle untouched.
    uint32_t handle = 77;
    EXPECT_EQ(SOUND_ERR_FORMAT, SoundSystemPlaySound(m_system, -1, sound, false, &handle));
    EXPECT_EQ(77u, handle);
    m_sounds.pop_back();
    EXPECT_EQ(SOUND_OK, sound->Release(true));
    EXPECT_EQ(before, SoundPoolGetCurrent());
}

// Loads a file of three entries with a list that names only two of them. Slots keep the numbering
// of the file, so the entry that was not asked for leaves a gap.
TEST_F(SoundCreateTest, AnInclusionListLoadsOnlyTheEntriesItNames) {
    s_config.subSounds = 3;
    // Out of order on purpose: entry 2 still lands in slot 2 and entry 0 in slot 0.
    const int32_t list[] = {2, 0};
    const struct {
        int32_t soundType;
        const int32_t* list;
        bool fileKept;  // type 6 with a list keeps reading its file later
    } cases[] = {{500, list, false}, {6, list, true}, {6, nullptr, false}};
    for (const auto& c : cases) {
        s_config.soundType = c.soundType;
        SoundExInfo info = ExInfo(0);
        info.inclusionList = c.list;
        info.inclusionListCount = c.list ? 2 : 0;
        SoundClip* parent = CreateTest(SOUND_MODE_SOFTWARE, &info);
        ASSERT_NE(nullptr, parent);
        // The number of slots is that of the file. Only the number in use reflects the list.
        ASSERT_EQ(3, parent->m_subSoundCount);
        EXPECT_EQ(c.list ? 2 : 3, parent->m_subSoundsInUse);
        for (int32_t i = 0; i < 3; ++i) {
            SoundClip* child = parent->m_subSounds[i];
            if (c.list && i == 1) {
                EXPECT_EQ(nullptr, child);
                continue;
            }
            ASSERT_NE(nullptr, child) << i;
            // Frame 5 of entry i is i * 1000 + 5, so this proves that the right entry was decoded
            // into the slot.
            EXPECT_EQ(i * 1000 + 5, Frames(child)[5]) << i;
        }
        EXPECT_EQ(c.fileKept, parent->m_codec->m_file != nullptr) << c.soundType;
    }
}

// A speaker map of 0 keeps the mask from the codec, and the other two values replace it with a
// mask of their own. This is checked for samples and for streams.
TEST_F(SoundCreateTest, TheSpeakerMapReplacesTheCodecsChannelMask) {
    s_config.channelMask = 0x3;
    const struct {
        int32_t map;
        uint32_t mask;
    } cases[] = {{0, 0x3}, {1, 0x10000000}, {2, 0x20000000}};
    for (const auto& c : cases) {
        for (uint32_t mode : {0u, static_cast<uint32_t>(SOUND_MODE_CREATE_STREAM)}) {
            SoundExInfo info = ExInfo(0);
            info.speakerMap = c.map;
            info.decodeBufferSize = 1024;
            SoundClip* sound = CreateTest(mode | SOUND_MODE_SOFTWARE, &info);
            ASSERT_NE(nullptr, sound);
            EXPECT_EQ(c.mask, sound->m_speakerMask) << c.map << " " << mode;
            if (sound->IsStream()) {
                // A stream passes its mask on to the ring, which is the sound the mixer voice
                // actually plays.
                EXPECT_EQ(c.mask, static_cast<SoundStream*>(sound)->Ring()->m_speakerMask) << c.map;
            }
        }
    }
}

// Checks the address of the data rather than a copy of it: frame 0 of the sample must lie inside
// the caller's block, behind any leading bytes and the header.
TEST_F(SoundCreateTest, MemoryPlayedInPlaceStartsAtTheDataTheCodecFound) {
    Bytes data;
    for (int i = 0; i < 100; ++i)
        Put16(data, static_cast<uint16_t>(i * 7));
    const Bytes wav = Riff({Chunk("fmt ", Fmt(1, 1, 16)), Chunk("data", data)});
    // 16 foreign bytes, a 44-byte WAV header and 200 bytes of samples, 260 in total. The samples
    // start at 60.
    Bytes block(16, 0xEE);  // the caller's own bytes before the file
    PutBytes(block, wav);
    Bytes raw = data;
    const struct {
        const char* what;
        Bytes* bytes;
        uint32_t fileOffset;
        uint32_t mode;
        size_t at;  // where the sample's frame 0 lies in the block
    } cases[] = {
        {"a WAV file after other bytes", &block, 16, 0, 16 + 44},
        {"raw data", &raw, 0, SOUND_MODE_OPEN_RAW, 0},
        {"raw data at an offset", &block, 16 + 44, SOUND_MODE_OPEN_RAW, 16 + 44},
    };
    for (const auto& c : cases) {
        // The length covers the whole block, including what lies before the file offset. For raw
        // data at offset 60, the 260 bytes leave 200, which is 100 frames.
        SoundExInfo info = ExInfo(static_cast<uint32_t>(c.bytes->size()));
        info.fileOffset = c.fileOffset;
        info.channels = 1;
        info.defaultFrequency = 22050;
        info.format = SOUND_FORMAT_PCM16;
        SoundClip* sound = nullptr;
        ASSERT_EQ(SOUND_OK, Create(c.bytes->data(), SOUND_MODE_OPEN_MEMORY_POINT | SOUND_MODE_SOFTWARE | c.mode,
                                   &info, &sound))
            << c.what;
        // Equal addresses prove that nothing was copied.
        EXPECT_EQ(c.bytes->data() + c.at, static_cast<SoundSampleSoftware*>(sound)->m_data) << c.what;
        EXPECT_EQ(100u, sound->m_length) << c.what;
        EXPECT_EQ(7 * 99, Frames(sound)[99]) << c.what;
    }
    // Samples are read in place as whole 16-bit elements: an odd address cannot be played.
    SoundExInfo info = ExInfo(static_cast<uint32_t>(block.size()));
    // One byte past the start of the samples, which is an odd address.
    info.fileOffset = 16 + 44 + 1;
    info.channels = 1;
    info.defaultFrequency = 22050;
    info.format = SOUND_FORMAT_PCM16;
    SoundClip* sound = nullptr;
    EXPECT_EQ(SOUND_ERR_MEMORY_CANT_POINT,
              Create(block.data(), SOUND_MODE_OPEN_MEMORY_POINT | SOUND_MODE_SOFTWARE | SOUND_MODE_OPEN_RAW, &info,
                     &sound));
}

// Two things must hold before memory is used in place: the codec has to agree, and the length it
// states has to fit into the block.
TEST_F(SoundCreateTest, MemoryIsPlayedInPlaceOnlyWhenTheCodecAllowsItAndTheBlockHoldsTheData) {
    // With the data offset of 4, 60 of the 64 bytes remain for samples. That is exactly 30 frames;
    // 31 would need 62 bytes.
    m_testFile.resize(64);
    s_config.dataOffset = 4;
    const struct {
        const char* what;
        SoundResult canPoint;
        uint32_t frames;
        SoundResult expected;
    } cases[] = {
        {"the codec cannot point", SOUND_ERR_MEMORY_CANT_POINT, 2, SOUND_ERR_MEMORY_CANT_POINT},
        {"the data fills the block", SOUND_OK, 30, SOUND_OK},
        {"the data runs past the block", SOUND_OK, 31, SOUND_ERR_FILE_BAD},
    };
    for (const auto& c : cases) {
        s_config.canPoint = c.canPoint;
        s_config.lengths[0] = c.frames;
        SoundExInfo info = ExInfo(static_cast<uint32_t>(m_testFile.size()));
        const int64_t before = SoundPoolGetCurrent();
        SoundClip* sound = nullptr;
        ASSERT_EQ(c.expected, Create(m_testFile.data(), SOUND_MODE_OPEN_MEMORY_POINT | SOUND_MODE_SOFTWARE, &info,
                                     &sound))
            << c.what;
        if (c.expected != SOUND_OK) {
            EXPECT_EQ(nullptr, sound) << c.what;
            // A refused creation gives back what it had allocated up to that point.
            EXPECT_EQ(before, SoundPoolGetCurrent()) << c.what;
            continue;
        }
        EXPECT_EQ(m_testFile.data() + 4, static_cast<SoundSampleSoftware*>(sound)->m_data) << c.what;
    }
}

// A device's create-sample that keeps data of any format as bytes (software samples
// take PCM only, so compressed data lives in a device's samples).
SoundResult DeviceSample(SoundOutputState*, uint32_t, SoundCodecWaveFormat* format, SoundSample** sample) {
    // Uses the software sample class only as a container. The format is stored as given, and the
    // data is never mixed.
    auto* made = SOUND_NEW(SoundSampleSoftware);
    if (!made)
        return SOUND_ERR_MEMORY;
    made->m_format = format->format;
    made->m_channels = format->channels;
    made->m_length = format->lengthPcm;
    uint32_t bytes = 0;
    // The size comes from the format, so 640 frames take 360 bytes in one compressed format and
    // 640 in another.
    SoundSamplesToBytes(format->lengthPcm, &bytes, static_cast<uint32_t>(format->channels), format->format);
    // m_rawData is the allocation and m_data points into it. With no offset between them here, the
    // two are the same address.
    made->m_rawData = SOUND_ALLOC_ZERO(bytes);
    made->m_data = static_cast<uint8_t*>(made->m_rawData);
    *sample = made;
    return SOUND_OK;
}

// Asks for compressed samples in three formats. Two keep the bytes of the file as they are; PCM is
// decoded instead and loses the compressed flag.
TEST_F(SoundCreateTest, CompressedDataIsKeptOnlyForBlockAndOpaqueFormats) {
    SoundRecordingOutput device(2);
    device.Attach(m_system);
    // Put in after the recording output has been attached, because that is the output whose
    // description creation will use.
    m_system->m_output->m_description.createSample = DeviceSample;
    s_config.lengths[0] = 640;
    s_config.dataOffset = 4;
    // Adds 1000 bytes with a recognisable pattern behind the magic, more than the 640 that the
    // largest case keeps.
    for (int i = 0; i < 1000; ++i)
        m_testFile.push_back(static_cast<uint8_t>(i * 13));
    const struct {
        // For the block format, 640 frames are 10 blocks of 36 bytes, hence 360. The opaque format
        // takes one byte per frame.
        int32_t format;
        uint32_t kept;  // bytes of the file kept as they are, or 0 when decoded
    } cases[] = {
        {SOUND_FORMAT_BLOCK64, 360},  // 10 blocks of 64 frames
        {SOUND_FORMAT_OPAQUE_A, 640},
        {SOUND_FORMAT_PCM16, 0},
    };
    for (const auto& c : cases) {
        s_config.format = c.format;
        SoundClip* sound = CreateTest(SOUND_MODE_HARDWARE | SOUND_MODE_COMPRESSED_SAMPLE | SOUND_MODE_CREATE_SAMPLE);
        ASSERT_NE(nullptr, sound);
        EXPECT_EQ(c.kept != 0, (sound->m_mode & SOUND_MODE_COMPRESSED_SAMPLE) != 0) << c.format;
        // The request to create a sample is not kept in the mode of the finished sound.
        EXPECT_FALSE(sound->m_mode & SOUND_MODE_CREATE_SAMPLE) << c.format;
        if (c.kept)
            EXPECT_EQ(0, memcmp(Frames(sound), m_testFile.data() + 4, c.kept)) << c.format;
        else
            EXPECT_EQ(639, Frames(sound)[639]);  // decoded by the codec
    }
}

// Serves a WAV file through the callbacks, once for a sample and once for a stream, and counts the
// calls to see when the file is closed.
TEST_F(SoundCreateTest, TheFourFileCallbacksServeTheFile) {
    Bytes data;
    for (int i = 0; i < 300; ++i)
        Put16(data, static_cast<uint16_t>(i * 5));
    s_callbackFile = CallbackFile();
    s_callbackFile.bytes = Riff({Chunk("fmt ", Fmt(1, 1, 16)), Chunk("data", data)});
    SoundExInfo info = ExInfo(0);
    info.fileOpen = reinterpret_cast<void*>(&CallbackOpen);
    info.fileClose = reinterpret_cast<void*>(&CallbackClose);
    info.fileRead = reinterpret_cast<void*>(&CallbackRead);
    info.fileSeek = reinterpret_cast<void*>(&CallbackSeek);
    const struct {
        uint32_t mode;
        int32_t closedByCreation;  // a stream keeps reading its file
    } cases[] = {{0, 1}, {SOUND_MODE_CREATE_STREAM, 0}};
    for (const auto& c : cases) {
        s_callbackFile.opens = s_callbackFile.closes = s_callbackFile.reads = 0;
        SoundClip* sound = nullptr;
        ASSERT_EQ(SOUND_OK, Create("sounds/served.wav", c.mode | SOUND_MODE_SOFTWARE, &info, &sound));
        EXPECT_EQ(1, s_callbackFile.opens);
        EXPECT_LT(0, s_callbackFile.reads);
        // A sample has read everything by now and has closed its file. A stream still needs it.
        EXPECT_EQ(c.closedByCreation, s_callbackFile.closes);
        char name[32];
        sound->GetName(name, sizeof(name));
        EXPECT_STREQ("served.wav", name);
        EXPECT_EQ(300u, sound->m_length);
        // The frames of a stream are in its ring. The file has only 300, so the ring holds them
        // from its start.
        SoundClip* holder = sound->IsStream() ? static_cast<SoundStream*>(sound)->Ring() : sound;
        EXPECT_EQ(0, memcmp(Frames(holder), data.data(), data.size())) << c.mode;
        m_sounds.pop_back();
        ASSERT_EQ(SOUND_OK, sound->Release(true));
        // One close in both cases: the stream closes on release, and the sample does not close a
        // second time.
        EXPECT_EQ(1, s_callbackFile.closes);
    }
    // From here on the open callback itself refuses, and its result must reach the caller
    // unchanged with nothing left allocated.
    s_callbackFile.openResult = SOUND_ERR_FILE_NOT_FOUND;
    const int64_t before = SoundPoolGetCurrent();
    SoundClip* sound = reinterpret_cast<SoundClip*>(1);
    EXPECT_EQ(SOUND_ERR_FILE_NOT_FOUND,
              SoundSystemCreateSound(m_system, "sounds/missing.wav", SOUND_MODE_SOFTWARE, &info, &sound));
    EXPECT_EQ(nullptr, sound);
    EXPECT_EQ(before, SoundPoolGetCurrent());
}

// A data chunk that states more than the file holds gives a sample of what is there:
// its stated size once made creation zero gigabytes for a few hundred bytes of input.
TEST_F(SoundCreateTest, AWavWhoseDataRunsPastTheFileHoldsWhatTheFileHas) {
    Bytes data;
    for (int i = 0; i < 100; ++i)
        Put16(data, static_cast<uint16_t>(i));
    // The third argument is the size the chunk states for itself, far beyond the 200 bytes that
    // follow it.
    Bytes wav = Riff({Chunk("fmt ", Fmt(1, 2, 16)), Chunk("data", data, 0xFFFFFFB0)});
    // Both ways of using memory are tried, because playing in place depends on the corrected size
    // as much as copying does.
    for (uint32_t mode : {SOUND_MODE_OPEN_MEMORY, SOUND_MODE_OPEN_MEMORY_POINT}) {
        SoundExInfo info = ExInfo(static_cast<uint32_t>(wav.size()));
        SoundClip* sound = nullptr;
        ASSERT_EQ(SOUND_OK, Create(wav.data(), mode | SOUND_MODE_SOFTWARE, &info, &sound)) << mode;
        // 200 bytes of stereo 16-bit data are 50 frames.
        EXPECT_EQ(50u, sound->m_length) << mode;
        EXPECT_LT(sound->m_memoryUsed, 4096) << mode;
        // Index 99 counts single values, so it is the second channel of frame 49, the last value
        // in the file.
        EXPECT_EQ(99, Frames(sound)[99]) << mode;
    }
}

// A WAV's stated rate and channel count size a stream's ring: 8 KB stating a rate of
// 0x38000000 Hz once asked for 850 MB. Rates and channel counts no channel plays are
// refused as a bad file at a bounded cost; the highest and lowest rates a channel plays
// still stream.
TEST_F(SoundCreateTest, AWavStatingARateOrChannelsNoChannelPlaysIsRefusedWithinBoundedMemory) {
    const struct {
        const char* what;
        uint32_t rate;
        uint16_t channels;
        SoundResult expected;
    } cases[] = {
        {"rate 0x38000000", 0x38000000, 1, SOUND_ERR_FORMAT},
        {"rate below a channel's", SOUND_FREQUENCY_MIN - 1, 1, SOUND_ERR_FORMAT},
        {"more channels than a sound may have", 22050, SOUND_MAX_SOUND_CHANNELS + 1, SOUND_ERR_FORMAT},
        {"the highest rate", SOUND_FREQUENCY_MAX, 2, SOUND_OK},
        {"the lowest rate", SOUND_FREQUENCY_MIN, 1, SOUND_OK},
    };
    for (const auto& c : cases) {
        Bytes fmt = Fmt(1, c.channels, 16);
        // Bytes 4 to 7 of a WAV format chunk hold the sample rate, lowest byte first. 0x38000000
        // is stored as 00 00 00 38 over the rate that Fmt wrote.
        for (int i = 0; i < 4; ++i)
            fmt[4 + i] = static_cast<uint8_t>(c.rate >> (8 * i));
        // The 44 bytes of headers and 8148 bytes of silence make a file of exactly 8 KB.
        const Bytes wav = Riff({Chunk("fmt ", fmt), Chunk("data", Bytes(8 * 1024 - 44, 0))});
        ASSERT_EQ(8u * 1024, wav.size());
        for (uint32_t kind : {SOUND_MODE_CREATE_STREAM, SOUND_MODE_CREATE_SAMPLE}) {
            SoundExInfo info = ExInfo(static_cast<uint32_t>(wav.size()));
            SoundClip* sound = nullptr;
            SoundResult result = SOUND_OK;
            // Measures the peak while creation runs, since memory taken and freed again inside the
            // call would not show in a total read afterwards.
            const size_t peak = PeakBytesDuring(
                [&] { result = Create(wav.data(), SOUND_MODE_OPEN_MEMORY | SOUND_MODE_SOFTWARE | kind, &info, &sound); });
            EXPECT_EQ(c.expected, result) << c.what << " " << kind;
            // The limit of 64 MB is checked only in builds where the peak can be measured. The
            // result code is checked in every build.
            if (PEAK_BYTES_MEASURED) {
                EXPECT_LT(peak, size_t{64} << 20) << c.what << " " << kind;
            }
            if (result == SOUND_OK) {
                EXPECT_EQ(static_cast<float>(c.rate), sound->m_defaultFrequency) << c.what;
            }
        }
    }
}

// An empty file loops nothing: mixing it ends the sound instead of spinning in place
// (found by the creation fuzz target).
TEST_F(SoundCreateTest, AnEmptyLoopingSoundEndsAtOnce) {
    const Bytes wav = Riff({Chunk("fmt ", Fmt(1, 1, 16)), Chunk("data", {})});
    // Both kinds of loop are tried, as either could keep returning to a loop start that is also
    // its end.
    for (uint32_t loop : {SOUND_MODE_LOOP_NORMAL, SOUND_MODE_LOOP_PINGPONG}) {
        SoundExInfo info = ExInfo(static_cast<uint32_t>(wav.size()));
        SoundClip* sound = nullptr;
        ASSERT_EQ(SOUND_OK, Create(wav.data(), SOUND_MODE_OPEN_MEMORY | SOUND_MODE_SOFTWARE | loop, &info, &sound));
        ASSERT_EQ(0u, sound->m_length);
        uint32_t handle = 0;
        ASSERT_EQ(SOUND_OK, SoundSystemPlaySound(m_system, -1, sound, false, &handle));
        // Filled with ones, so the zeros expected below must have been written by the mix.
        std::vector<int16_t> block(1024 * 2, 1);
        ASSERT_EQ(SOUND_OK, SoundOutputMix(m_system->m_output, block.data(), 1024));
        EXPECT_EQ(std::vector<int16_t>(block.size(), 0), block) << loop;
        // One update follows the mix before the handle is asked whether the sound still plays.
        ASSERT_EQ(SOUND_OK, SoundSystemUpdate(m_system));
        bool playing = true;
        SoundChannelIsPlaying(handle, &playing);
        EXPECT_FALSE(playing) << loop;
    }
}

}  // namespace

}  // namespace SoundCreateTest_cpp

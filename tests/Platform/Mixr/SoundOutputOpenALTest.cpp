/*
 * Tests the OpenAL output, its voices and its EAX support, first against a fake OpenAL library and
 * then against OpenAL Soft. The fake logs calls as text and lets a test set devices, extensions,
 * source limits, processed buffers and failures, so most checks compare logged strings with the
 * output's fields. Outputs are driven through their description's callbacks, and voice tests stop
 * the timer and run refills by hand. Library name, module reference count and EAX slot records
 * outlive an output, so the fixtures set, check or reset them around a test. The closing tests run
 * OpenAL Soft on its null and wave drivers, the last one comparing recorded tones.
 */
#include "Platform/Mixr/SoundOutputOpenAL.h"

#include "Platform/Mixr/SoundChannelOpenAL.h"
#include "Platform/Mixr/SoundEax.h"

#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundOutputPlatform.h"
#include "External/Src/Mixr/src/SoundSystem.h"
#include "External/Src/Mixr/src/SoundChannel.h"
#include "External/Src/Mixr/src/SoundCodec.h"
#include "External/Src/Mixr/src/SoundOutputSoftware.h"
#include "External/Src/Mixr/src/SoundPlugin.h"
#include "External/Src/Mixr/src/SoundSample.h"
#include "Support/TempFolder.h"
#include "alfake/FakeOpenAL.h"
#include "SoundOutputScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace SoundOutputOpenALTest_cpp {

namespace {

// Frames in one block. The byte counts in the expected alBufferData strings follow from it: 1024
// frames of 16-bit stereo are 4096 bytes, of 16-bit mono 2048.
constexpr uint32_t BLOCK = 1024;
// Blocks in the ring and also buffers per source, so a full first fill queues four buffers and
// play positions wrap at 4 * 1024 = 4096 frames.
constexpr int32_t BLOCKS = 4;

// A system whose output is the OpenAL output, reached through its description's
// callbacks as the system reaches it.
class OpenALOutput {
public:
    // Uses EXPECT because the ASSERT macros return from the function, which a constructor does not
    // allow. A failed creation is therefore reported but does not end the test.
    OpenALOutput() {
        EXPECT_EQ(SOUND_OK, SoundSystemCreate(&m_system));
        EXPECT_EQ(SOUND_OK, SoundSystemSetOutput(m_system, SOUND_OUTPUT_OPENAL));
        m_output = dynamic_cast<SoundOutputOpenAL*>(m_system->m_output);
        EXPECT_NE(nullptr, m_output);
    }
    // The output belongs to the system, so it is closed while the system still exists. Tests may
    // have closed it already or may have failed Init; closing again must be harmless.
    ~OpenALOutput() {
        Close();
        SoundSystemRelease(m_system);
    }
    const SoundOutputDescription& D() const { return m_output->m_description; }
    // The state handed to each callback; it is made from the output, so it is usable before Init,
    // as the driver queries are.
    SoundOutputState* S() { return SoundOutputCallState(m_output); }
    // Calls the init callback directly, without SoundSystemInit. The rate and format go in as
    // 48000 Hz float, which the output does not deliver, so the checks after success prove that
    // init wrote back its own values.
    SoundResult Init(int32_t channels, int32_t driver = 0) {
        // SoundSystemInit would normally settle the channel count; here it has to be stored by
        // hand before the callback runs.
        m_system->m_outputChannels = channels;
        int32_t rate = 48000, format = SOUND_FORMAT_PCMFLOAT;
        SoundResult result = D().init(S(), driver, 0, &rate, channels, &format, BLOCK, BLOCKS, nullptr);
        if (result == SOUND_OK) {
            EXPECT_EQ(SOUND_OPENAL_RATE, rate);
            EXPECT_EQ(SOUND_FORMAT_PCM16, format);
        }
        return result;
    }
    void Close() { D().close(S()); }
    // The source that plays the engine's mix, the first of those kept back from the voices. Ask
    // for it after a successful Init, when the sources exist.
    uint32_t MixId() const { return m_output->m_sources[m_output->m_firstMixSource].id; }

    SoundSystem* m_system = nullptr;
    SoundOutputOpenAL* m_output = nullptr;
};

// Base fixture for tests on the fake library. It offers one working device by default; a test
// changes the fake before Init, because Init reads extensions and creates sources.
class SoundOutputOpenALFake : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixture holds its own handle until TearDown. The state behind m_al lives inside this
        // library and is still read after outputs have closed and dropped theirs.
        ASSERT_EQ(SOUND_OK, SoundLibraryLoad(KS_FAKE_OPENAL_PATH, &m_library));
        void* state = nullptr;
        ASSERT_EQ(SOUND_OK, SoundLibraryGetSymbol(m_library, "KsFakeAlState", &state));
        m_al = reinterpret_cast<KsFakeAlStateFn>(state)();
        // The state is shared by all tests that run in this process, so it starts over here. The
        // device list is filled after the reset, not before.
        m_al->Reset();
        m_al->devices = {{"Fake Device", "", true}};
        // The name is global to the process, and loads that are given no path use it. TearDown
        // puts it back to the default for the tests on OpenAL Soft.
        SoundOpenALSetLibraryName(KS_FAKE_OPENAL_PATH);
    }
    void TearDown() override {
        // Outputs local to the test body are destroyed by now, so a count above zero means that an
        // init or load was not matched by a close or unload.
        EXPECT_EQ(0, SoundOpenALModuleReferences());
        SoundOpenALSetLibraryName(nullptr);
        SoundLibraryFree(m_library);
    }

    HSoundLibrary m_library = nullptr;
    KsFakeAl* m_al = nullptr;
};

// Loading is all or nothing. With one name missing the load fails, the table is left empty and no
// module reference remains; an output's Init passes that failure on as an init error.
TEST_F(SoundOutputOpenALFake, TheOutputIsRegisteredAsOpenALAndOneMissingNameFailsInit) {
    const SoundOutputDescription* d = SoundOutputOpenALDescription();
    EXPECT_STREQ("Mixr OpenAL Output", d->name);
    EXPECT_EQ(0x10100u, d->version);
    EXPECT_EQ(1, d->polling);
    EXPECT_EQ(SOUND_OUTPUT_OPENAL, d->type);
    SoundOpenALFunctions table;
    EXPECT_EQ(SOUND_ERR_OUTPUT_INIT, SoundOpenALLoad(KS_FAKE_OPENAL_SHORT_PATH, &table));
    EXPECT_EQ(nullptr, table.alEnable);
    EXPECT_EQ(0, SoundOpenALModuleReferences());
    SoundOpenALSetLibraryName(KS_FAKE_OPENAL_SHORT_PATH);
    OpenALOutput o;
    EXPECT_EQ(SOUND_ERR_OUTPUT_INIT, o.Init(2));
    EXPECT_FALSE(o.m_output->m_libraryLoaded);
    // The complete library fills all 67 entries in order.
    SoundOpenALSetLibraryName(KS_FAKE_OPENAL_PATH);
    ASSERT_EQ(SOUND_OK, SoundOpenALLoad(nullptr, &table));
    // Walks the table as a plain array of pointers, which works as long as the struct holds
    // nothing but function pointers. A member of another kind would break this loop.
    void** slots = reinterpret_cast<void**>(&table);
    for (int32_t i = 0; i < SOUND_OPENAL_FUNCTION_COUNT; ++i)
        EXPECT_NE(nullptr, slots[i]) << i;
    EXPECT_EQ(1, SoundOpenALModuleReferences());
    // Gives back the reference taken by the direct load above; no output owns it, and TearDown
    // expects zero.
    SoundOpenALUnload();
}

// Drivers are listed by index, so the whole order is compared at once: an output added, dropped or
// moved changes the vector even when each output is still registered.
TEST(SoundOutputOpenALRegistration, ThePlatformOutputsComeInTheirOrderBeforeTheOutputsWithoutHardware) {
    SoundSystem* system = nullptr;
    ASSERT_EQ(SOUND_OK, SoundSystemCreate(&system));
    ASSERT_EQ(SOUND_OK, SoundPluginRegisterBuiltins(system));
    std::vector<int32_t> types;
    int32_t count = 0;
    SoundPluginGetNumOutputs(system->m_plugins, &count);
    for (int32_t i = 0; i < count; ++i) {
        SoundOutputDescription* d = nullptr;
        ASSERT_EQ(SOUND_OK, SoundPluginGetOutput(system->m_plugins, i, &d));
        types.push_back(d->type);
    }
    EXPECT_EQ((std::vector<int32_t>{SOUND_OUTPUT_DSOUND, SOUND_OUTPUT_WINMM, SOUND_OUTPUT_WASAPI, SOUND_OUTPUT_ASIO,
                                    SOUND_OUTPUT_OPENAL, SOUND_OUTPUT_WAVWRITER_NRT, SOUND_OUTPUT_NOSOUND_NRT,
                                    SOUND_OUTPUT_NOSOUND}),
              types);
    SoundSystemRelease(system);
}

TEST_F(SoundOutputOpenALFake, TheDriverListSkipsUnopenableDevicesKeepsNamesOnceAndStopsAt32) {
    // Broken cannot be opened, and Alias opens under the name First, which is already listed. Four
    // devices thus give two drivers: 0 is First and 1 is Second.
    m_al->devices = {{"Broken", "", false}, {"First", "", true}, {"Alias", "First", true}, {"Second", "", true}};
    {
        OpenALOutput o;
        int32_t count = 0;
        ASSERT_EQ(SOUND_OK, o.D().getNumDrivers(o.S(), &count));
        ASSERT_EQ(2, count);
        // Room for five letters and the terminator, one less than "Second" needs, so the copy must
        // be cut and still be terminated.
        char name[6];
        ASSERT_EQ(SOUND_OK, o.D().getDriverName(o.S(), 1, name, sizeof(name)));
        EXPECT_STREQ("Secon", name);  // cut to the buffer
        EXPECT_EQ(SOUND_ERR_INVALID_PARAM, o.D().getDriverName(o.S(), 2, name, sizeof(name)));
        EXPECT_EQ(SOUND_ERR_INVALID_PARAM, o.D().getNumDrivers(o.S(), nullptr));
        // Listing has to open devices to learn whether they work; each device and context opened
        // for that must be closed again before the call returns.
        EXPECT_EQ(0, m_al->openDevices);
        EXPECT_EQ(0, m_al->liveContexts);
        // Caps: a hardware device without EAX offers 8 voices of every kind.
        uint32_t caps = 0;
        int32_t low = 0, high = 0, mode = SOUND_SPEAKERMODE_STEREO, hw2d = 0, hw3d = 0, total = 0;
        ASSERT_EQ(SOUND_OK, o.D().getDriverCapsEx2(o.S(), 0, &caps, &low, &high, &mode, &hw2d, &hw3d, &total));
        EXPECT_EQ(0x11u, caps);
        EXPECT_EQ(44100, low);
        EXPECT_EQ(44100, high);
        EXPECT_EQ(8, hw2d);
        EXPECT_EQ(8, hw3d);
        EXPECT_EQ(8, total);
    }
    // Forty distinct, working devices: the list must end at 32 by its own limit, not because names
    // repeat or devices fail.
    m_al->devices.clear();
    for (int i = 0; i < 40; ++i)
        m_al->devices.push_back({"Device " + std::to_string(i), "", true});
    m_al->extensions = {"EAX3.0"};
    OpenALOutput o;
    int32_t count = 0;
    ASSERT_EQ(SOUND_OK, o.D().getNumDrivers(o.S(), &count));
    EXPECT_EQ(32, count);
    uint32_t caps = 0;
    int32_t low = 0, high = 0, mode = 0, hw2d = 0, hw3d = 0, total = 0;
    // Index 31 is the last driver that the limit of 32 leaves valid.
    ASSERT_EQ(SOUND_OK, o.D().getDriverCapsEx2(o.S(), 31, &caps, &low, &high, &mode, &hw2d, &hw3d, &total));
    // The base bits 0x11 plus 0x200, the bit an EAX 3 device adds; with that level the voice count
    // rises from 8 to 64.
    EXPECT_EQ(0x211u, caps);
    EXPECT_EQ(64, total);
}

// Follows one output through init, start, stop and close. Stereo keeps back two of the 30 sources,
// so voices use 0 to 27 and the mix has 28 and 29.
TEST_F(SoundOutputOpenALFake, ThirtySourcesInStereoLeaveTwentyEightVoicesAndTheFirstReservedOnePlaysTheMix) {
    m_al->extensions = {"EAX2.0"};
    m_al->sourceLimit = 30;
    OpenALOutput o;
    o.m_system->m_outputValues[3] = 1000;
    ASSERT_EQ(SOUND_OK, o.Init(2));
    SoundOutputOpenAL* out = o.m_output;
    EXPECT_EQ(SOUND_EAX2, out->m_eaxLevel);
    EXPECT_EQ(30, out->m_sourceCount);
    EXPECT_EQ(28, out->m_hardwareChannels);
    EXPECT_EQ(28, out->m_firstMixSource);
    // 0x1103 is 4355 in decimal, the format number that appears in the alBufferData string further
    // down.
    EXPECT_EQ(0x1103, out->m_mixFormat);
    EXPECT_EQ(BLOCK * 4, out->m_blockBytes);
    EXPECT_EQ((std::vector<std::string>{"alSpeedOfSound 340"}), m_al->Calls("alSpeedOfSound"));
    // Drops the calls made by Init, so that the counts below belong to start alone.
    m_al->calls.clear();
    ASSERT_EQ(SOUND_OK, o.D().start(o.S()));
    const std::string mix = std::to_string(o.MixId());
    // The space after the id matters because calls are matched by their beginning: without it,
    // source 2 would also match source 20. The total below is equal, so no other source had a
    // buffer queued.
    EXPECT_EQ(BLOCKS, static_cast<int32_t>(m_al->Calls("alSourceQueueBuffers " + mix + " ").size()));
    EXPECT_EQ(BLOCKS, static_cast<int32_t>(m_al->Calls("alSourceQueueBuffers").size()));
    EXPECT_EQ((std::vector<std::string>{"alSourcePlay " + mix}), m_al->Calls("alSourcePlay"));
    EXPECT_EQ(BLOCKS, static_cast<int32_t>(m_al->Calls("alBufferData").size()));
    EXPECT_EQ("alBufferData " + std::to_string(out->m_sources[28].buffers[0]) + " 4355 4096 44100",
              m_al->Calls("alBufferData")[0]);
    // Both kept-back sources are marked as taken although one of them plays. The mark is what
    // stops a voice from picking them up while the output runs.
    EXPECT_TRUE(out->m_sources[28].inUse && out->m_sources[29].inUse);
    EXPECT_FALSE(out->m_sources[27].inUse);
    EXPECT_TRUE(out->m_timerActive);
    // Stop ends the timer, stops the mix source and frees its mark, but leaves sources and device
    // in place; those go in Close.
    ASSERT_EQ(SOUND_OK, o.D().stop(o.S()));
    EXPECT_FALSE(out->m_timerActive);
    EXPECT_EQ((std::vector<std::string>{"alSourceStop " + mix}), m_al->Calls("alSourceStop"));
    EXPECT_FALSE(out->m_sources[28].inUse);
    o.Close();
    EXPECT_EQ(0, m_al->sources);
    EXPECT_EQ(0, m_al->openDevices);
    EXPECT_EQ(0, m_al->liveContexts);
}

TEST_F(SoundOutputOpenALFake, SourceShortagesAndUnsupportedChannelCountsFailInit) {
    // One source cannot cover the two that stereo keeps back, while two are just enough even
    // though no voice is left. Five channels fail with a driver call error and ten with an init
    // error, so the two codes must stay apart.
    struct Row {
        int32_t sourceLimit;
        int32_t channels;
        SoundResult result;
    } rows[] = {{1, 2, SOUND_ERR_OUTPUT_INIT}, {8, 5, SOUND_ERR_OUTPUT_DRIVER_CALL}, {8, 10, SOUND_ERR_OUTPUT_INIT},
                {2, 2, SOUND_OK}, {8, 6, SOUND_OK}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.channels);
        // The reset also undoes the device list of the fixture, which is why it is filled again
        // for each row.
        m_al->Reset();
        m_al->devices = {{"Fake Device", "", true}};
        m_al->sourceLimit = row.sourceLimit;
        OpenALOutput o;
        EXPECT_EQ(row.result, o.Init(row.channels));
        // Close after a failed Init has to find everything given back or give it back itself: no
        // source and no device may remain from the steps that succeeded.
        o.Close();
        EXPECT_EQ(0, m_al->sources);
        EXPECT_EQ(0, m_al->openDevices);
    }
    // A device whose speed of sound is refused.
    m_al->Reset();
    m_al->devices = {{"Fake Device", "", true}};
    // Makes the fake report a device error once the speed has been set. Init must look for the
    // error after that call and treat it as fatal.
    m_al->alcErrorAfterSpeed = ALC_INVALID_VALUE;
    OpenALOutput o;
    EXPECT_EQ(SOUND_ERR_OUTPUT_INIT, o.Init(2));
}

TEST_F(SoundOutputOpenALFake, ThePositionCountsProcessedBlocksAndReplaysADrySource) {
    OpenALOutput o;
    ASSERT_EQ(SOUND_OK, o.Init(2));
    SoundOutputOpenAL* out = o.m_output;
    const std::string mix = std::to_string(o.MixId());
    // The position is the cursor plus the processed blocks, wrapped at four. From block 3, one
    // processed gives (3 + 1) % 4 = 0 and three give 2. Nine are first limited to four, giving 3
    // and not (3 + 9) % 4 = 0. At four the source has run dry and is played again.
    out->m_playCursor = 3 * BLOCK;
    struct Row {
        int32_t processed;
        uint32_t position;
        bool replayed;
    } rows[] = {{0, 3 * BLOCK, false}, {1, 0, false}, {3, 2 * BLOCK, false}, {4, 3 * BLOCK, true},
                {9, 3 * BLOCK, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.processed);
        m_al->calls.clear();
        m_al->processed = row.processed;
        // A value no row expects, so a call that leaves the position unwritten cannot pass. The
        // cursor is not set again between rows, so the query must not move it.
        uint32_t position = 12345;
        ASSERT_EQ(SOUND_OK, SoundOutputOpenALGetPosition(o.S(), &position));
        EXPECT_EQ(row.position, position);
        // True for exactly one play call on the mix source; the row with three processed blocks
        // shows that one block still queued is enough to leave the source alone.
        EXPECT_EQ(row.replayed, m_al->Calls("alSourcePlay " + mix) == std::vector<std::string>{"alSourcePlay " + mix});
    }
}

TEST_F(SoundOutputOpenALFake, UnlockQueuesOneBufferPerWholeBlockAndRestartsAStoppedSource) {
    OpenALOutput o;
    ASSERT_EQ(SOUND_OK, o.Init(2));
    ASSERT_EQ(SOUND_OK, o.D().start(o.S()));
    SoundOutputTimerStop(o.m_output);  // the test drives the ring itself
    SoundOutputOpenAL* out = o.m_output;
    const std::string mix = std::to_string(o.MixId());
    // The second part starts out non-null with a length of 7, so the checks prove that Lock clears
    // it when the range does not wrap.
    void *p1 = nullptr, *p2 = reinterpret_cast<void*>(1);
    uint32_t l1 = 0, l2 = 7;
    // Starts at block 2 and is two blocks long, so it ends exactly at the end of the four-block
    // ring and fits in one part.
    ASSERT_EQ(SOUND_OK, SoundOutputOpenALLock(o.S(), 2 * out->m_blockBytes, 2 * out->m_blockBytes, &p1, &p2, &l1, &l2));
    EXPECT_EQ(out->m_ring + 2 * out->m_blockBytes, p1);
    EXPECT_EQ(nullptr, p2);
    EXPECT_EQ(2 * out->m_blockBytes, l1);
    EXPECT_EQ(0u, l2);
    m_al->calls.clear();
    m_al->sourceState = AL_STOPPED;
    out->m_playCursor = 3 * BLOCK;
    // Length 2 * 4096 + 100 = 8292 bytes holds two whole blocks; the 100 bytes left over must not
    // use up a third buffer.
    ASSERT_EQ(SOUND_OK, SoundOutputOpenALUnlock(o.S(), p1, p2, l1 + 100, l2));
    const std::string b0 = std::to_string(out->m_sources[out->m_firstMixSource].buffers[0]);
    const std::string b1 = std::to_string(out->m_sources[out->m_firstMixSource].buffers[1]);
    // The order is part of the check. OpenAL refuses new data for a buffer that is still queued,
    // so each one is taken off, filled and queued before the next. The single play call follows
    // the last buffer, when there is something to play again.
    EXPECT_EQ((std::vector<std::string>{"alSourceUnqueueBuffers " + mix + " " + b0,
                                        "alBufferData " + b0 + " 4355 4096 44100",
                                        "alSourceQueueBuffers " + mix + " " + b0,
                                        "alSourceUnqueueBuffers " + mix + " " + b1,
                                        "alBufferData " + b1 + " 4355 4096 44100",
                                        "alSourceQueueBuffers " + mix + " " + b1, "alSourcePlay " + mix}),
              m_al->calls);
    // The cursor moves by the blocks queued and wraps at the ring's end: (3 + 2) % 4 = 1.
    EXPECT_EQ(1 * BLOCK, out->m_playCursor);
    // A playing source is left alone; without a ring lock and unlock refuse.
    m_al->calls.clear();
    m_al->sourceState = AL_PLAYING;
    // Ten bytes are less than one block, so nothing is queued, and the playing source needs no
    // restart: the log stays empty.
    ASSERT_EQ(SOUND_OK, SoundOutputOpenALUnlock(o.S(), p1, nullptr, 10, 0));
    EXPECT_TRUE(m_al->calls.empty());
    o.D().stop(o.S());
    // Close frees the ring, which is what the two refusals below depend on.
    o.Close();
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundOutputOpenALLock(o.S(), 0, 16, &p1, &p2, &l1, &l2));
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundOutputOpenALUnlock(o.S(), p1, nullptr, 16, 0));
}

TEST_F(SoundOutputOpenALFake, TheUpdateSendsTheListenerAndTheSpeedOfSoundFromTheDistanceFactor) {
    OpenALOutput o;
    ASSERT_EQ(SOUND_OK, o.Init(2));
    SoundSystem* s = o.m_system;
    // The three settings are the Doppler factor, the distance factor and the roll-off. They come
    // back below as 0.5, as 340 * 2 = 680 for the speed of sound, and as 3.
    SoundSystemSet3dSettings(s, 0.5f, 2.0f, 3.0f);
    const SoundVector position = {1, 2, 3}, velocity = {0, 0, 4}, forward = {0, 0, 1}, up = {0, 1, 0};
    SoundSystemSet3dListenerAttributes(s, 0, &position, &velocity, &forward, &up);
    m_al->calls.clear();
    ASSERT_EQ(SOUND_OK, o.D().update(o.S()));
    // The engine's z axis points the other way from OpenAL's, so z is negated in position,
    // velocity and both orientation vectors. The -0 at the end is the negated zero of the up
    // vector.
    EXPECT_EQ((std::vector<std::string>{"alListenerfv 4100 1 2 -3", "alListenerfv 4102 0 0 -4",
                                        "alListenerfv 4111 0 0 -1 0 1 -0"}),
              m_al->Calls("alListenerfv"));
    // Without an EAX extension there are eight sources, and the roll-off goes to all of them,
    // those of the mix included.
    EXPECT_EQ(8u, m_al->Calls("alSourcef").size());  // roll-off on every source
    EXPECT_EQ("alSourcef " + std::to_string(o.m_output->m_sources[0].id) + " 4129 3", m_al->Calls("alSourcef")[0]);
    EXPECT_EQ((std::vector<std::string>{"alDopplerFactor 0.5"}), m_al->Calls("alDopplerFactor"));
    EXPECT_EQ((std::vector<std::string>{"alSpeedOfSound 680"}), m_al->Calls("alSpeedOfSound"));
    // Unchanged settings and a listener that has not moved send nothing.
    s->m_listeners[0].moved = s->m_listeners[0].turned = false;
    // With the listener's flags cleared above and the settings unchanged, the update compares
    // against what it last sent and makes no call.
    m_al->calls.clear();
    ASSERT_EQ(SOUND_OK, o.D().update(o.S()));
    EXPECT_TRUE(m_al->calls.empty());
    void* handle = nullptr;
    ASSERT_EQ(SOUND_OK, o.D().getHandle(o.S(), &handle));
    EXPECT_EQ(o.m_output->m_device, handle);
    EXPECT_EQ(16, o.D().getMaxChannelsPerSample(o.S(), 0, 0));
}

// The module is counted, not owned: two Inits make two references, and a close gives one back. An
// output must remember whether it holds one, or the second close of first would take the count
// below zero.
TEST_F(SoundOutputOpenALFake, TheModuleStaysLoadedUntilTheLastOutputCloses) {
    OpenALOutput first;
    OpenALOutput second;
    ASSERT_EQ(SOUND_OK, first.Init(2));
    ASSERT_EQ(SOUND_OK, second.Init(2));
    EXPECT_EQ(2, SoundOpenALModuleReferences());
    first.Close();
    EXPECT_EQ(1, SoundOpenALModuleReferences());
    // The other output still calls into the library.
    m_al->processed = 1;
    uint32_t position = 0;
    ASSERT_EQ(SOUND_OK, SoundOutputOpenALGetPosition(second.S(), &position));
    // The cursor is still 0, so one processed block puts the position at 1024.
    EXPECT_EQ(BLOCK, position);
    second.Close();
    EXPECT_EQ(0, SoundOpenALModuleReferences());
    first.Close();  // closing again gives nothing back twice
    EXPECT_EQ(0, SoundOpenALModuleReferences());
}

// OpenAL Soft itself on its null back end (no sound card is touched): no EAX, so 8
// sources, 6 of them voices in stereo; cycles of init and close leave nothing behind.
// Voices of an output with a few hardware sources, playing samples made by the output.
class SoundChannelOpenALFake : public SoundOutputOpenALFake {
protected:
    // The system has to go first: the base TearDown expects no module references and then frees
    // the library that closing still calls into.
    void TearDown() override {
        CloseSystem();
        SoundOutputOpenALFake::TearDown();
    }
    // Safe to call between cases and again from TearDown, as it clears what it has released.
    void CloseSystem() {
        if (m_system) {
            EXPECT_EQ(SOUND_OK, SoundSystemClose(m_system, true));
            SoundSystemRelease(m_system);
        }
        // Samples go after the system, since voices still point to them until it is closed. They
        // are deleted as the concrete type that the output's createSample made.
        for (SoundSample* sample : m_samples)
            SOUND_DELETE(static_cast<SoundSampleSoftware*>(sample));
        m_samples.clear();
        m_system = nullptr;
    }
    // A system on the fake device; its timer is stopped so that the test runs the refills.
    // eax: the device's EAX extension; none gives EAX 2's source count, but without
    // EAXGet: voices without EAX.
    void Open(int32_t sources, int32_t speakerMode, const char* eax = nullptr) {
        m_al->extensions = {eax ? eax : "EAX2.0"};
        m_al->hasEaxGet = eax != nullptr;
        // The limit must be set before SoundSystemInit, which is when the output creates its
        // sources.
        m_al->sourceLimit = sources;
        ASSERT_EQ(SOUND_OK, SoundSystemCreate(&m_system));
        ASSERT_EQ(SOUND_OK, SoundSystemSetOutput(m_system, SOUND_OUTPUT_OPENAL));
        ASSERT_EQ(SOUND_OK, SoundSystemSetSpeakerMode(m_system, speakerMode));
        ASSERT_EQ(SOUND_OK, SoundSystemInit(m_system, 32, 0, nullptr));
        m_out = dynamic_cast<SoundOutputOpenAL*>(m_system->m_output);
        ASSERT_NE(nullptr, m_out);
        ASSERT_EQ(SOUND_OK, SoundOutputTimerStop(m_out));
    }
    // Makes a silent-by-content test sample through the output's own callback, four blocks long.
    // Frequency and mode are filled in by hand because the system's sound creation is bypassed.
    // The fixture owns the result and deletes it in CloseSystem.
    SoundSample* Sample(int32_t channels) {
        SoundCodecWaveFormat format = {};
        format.format = SOUND_FORMAT_PCM16;
        format.channels = channels;
        format.lengthPcm = 4 * BLOCK;
        SoundSample* sample = nullptr;
        EXPECT_EQ(SOUND_OK, m_out->m_description.createSample(SoundOutputCallState(m_out), SOUND_MODE_HARDWARE,
                                                              &format, &sample));
        sample->m_defaultFrequency = 22050.0f;
        sample->m_mode = SOUND_MODE_LOOP_OFF;
        m_samples.push_back(sample);
        return sample;
    }
    // Voice v set up for a sound of the given channels (3D when is3d).
    SoundChannelOpenAL* Play(int32_t v, int32_t channels, bool is3d = false) {
        // Takes the voice by index rather than through the system's playback, so tests know which
        // one they have. It gets no parent channel; tests that need 3D data assign their own.
        SoundChannelOpenAL* voice = &m_out->m_channels[v];
        voice->m_sound = Sample(channels);
        voice->m_mode = is3d ? SOUND_MODE_3D : SOUND_MODE_2D;
        // Set-up reads the sound's channels and the mode, so both are stored first. It is also the
        // step that takes the sources.
        EXPECT_EQ(SOUND_OK, voice->SetupForSound());
        return voice;
    }
    // Usable while the voice holds its sources; after Stop its count is zero.
    std::string Id(const SoundChannelOpenAL* voice, int32_t i) const { return std::to_string(voice->m_sources[i]->id); }

    SoundSystem* m_system = nullptr;
    SoundOutputOpenAL* m_out = nullptr;
    std::vector<SoundSample*> m_samples;
};

TEST_F(SoundChannelOpenALFake, AVoiceTakesOneSourcePerChannelUpToTheSpeakerCountAndGivesThemBack) {
    struct Case {
        int32_t speakerMode, soundChannels, sources;
    };
    // The count is the smaller of sound channels and speakers: min(2, 6) = 2 for stereo on 5.1,
    // and min(6, 2) = 2 for the reverse.
    const Case cases[] = {
        {SOUND_SPEAKERMODE_5POINT1, 2, 2},  // a stereo sound on 5.1
        {SOUND_SPEAKERMODE_STEREO, 6, 2},   // a 5.1 sound on stereo: its first two channels
        {SOUND_SPEAKERMODE_STEREO, 1, 1},
        {SOUND_SPEAKERMODE_7POINT1, 8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.speakerMode << " channels " << c.soundChannels);
        Open(40, c.speakerMode);
        // The case uses voices 0, 1 and 2; the check stops the test before it would index past the
        // voices that remain after the mix sources are kept back.
        ASSERT_GE(m_out->m_channelCount, 3);
        SoundChannelOpenAL* first = Play(0, c.soundChannels);
        SoundChannelOpenAL* second = Play(1, c.soundChannels);
        ASSERT_EQ(c.sources, first->m_sourceCount);
        ASSERT_EQ(c.sources, second->m_sourceCount);
        // Free sources are handed out from the lowest index up. With two per voice, the first gets
        // 0 and 1 and the second gets 2 and 3.
        for (int32_t i = 0; i < c.sources; ++i) {
            EXPECT_EQ(&m_out->m_sources[i], first->m_sources[i]);
            EXPECT_EQ(&m_out->m_sources[c.sources + i], second->m_sources[i]);
            EXPECT_TRUE(m_out->m_sources[i].inUse);
        }
        m_al->calls.clear();
        // Stopping must stop every source the voice holds and clear its mark; a mark left behind
        // would take that source out of use for later voices.
        EXPECT_EQ(SOUND_OK, first->Stop(true, true));
        EXPECT_EQ(0, first->m_sourceCount);
        EXPECT_EQ(c.sources, static_cast<int32_t>(m_al->Calls("alSourceStop").size()));
        for (int32_t i = 0; i < c.sources; ++i)
            EXPECT_FALSE(m_out->m_sources[i].inUse);
        // The freed sources go to the next voice that plays.
        SoundChannelOpenAL* third = Play(2, c.soundChannels);
        EXPECT_EQ(&m_out->m_sources[0], third->m_sources[0]);
        CloseSystem();
    }
}

TEST_F(SoundChannelOpenALFake, TwoDimensionalVoicesSitAtFixedSpeakersAndPanAlongAnArcInFront) {
    Open(10, SOUND_SPEAKERMODE_STEREO);
    SoundChannelOpenAL* voice = Play(0, 2);
    m_al->calls.clear();
    ASSERT_EQ(SOUND_OK, voice->Start());
    const std::string a = Id(voice, 0), b = Id(voice, 1);
    // Left and right stand 30 degrees off centre on the unit circle: sin 30 is 0.5 and cos 30
    // about 0.866. Start uses the rounded 0.866, while SetPan works the value out, hence the
    // longer -0.866025 below.
    EXPECT_EQ((std::vector<std::string>{"alSourcefv " + a + " 4100 -0.5 0 -0.866",
                                        "alSourcefv " + b + " 4100 0.5 0 -0.866"}),
              m_al->Calls("alSourcefv"));
    for (const std::string& id : {a, b}) {
        EXPECT_EQ((std::vector<std::string>{"alSourcei " + id + " 514 1", "alSourcei " + id + " 4103 0"}),
                  m_al->Calls("alSourcei " + id + " "));
        EXPECT_EQ((std::vector<std::string>{"alSourcef " + id + " 4128 1", "alSourcef " + id + " 4131 1",
                                            "alSourcef " + id + " 4099 1"}),
                  m_al->Calls("alSourcef " + id + " "));
    }
    // Pan p sits at 30 degrees x p on the unit circle in front.
    m_al->calls.clear();
    // Pan 0.5 is 15 degrees: sin 15 = 0.258819 and cos 15 = 0.965926. Both channels of the sound
    // move to the same spot, so a panned stereo voice no longer has its width.
    ASSERT_EQ(SOUND_OK, voice->SetPan(0.5f, 0.0f));
    EXPECT_EQ((std::vector<std::string>{"alSourcefv " + a + " 4100 0.258819 0 -0.965926",
                                        "alSourcefv " + b + " 4100 0.258819 0 -0.965926"}),
              m_al->Calls("alSourcefv"));
    ASSERT_EQ(SOUND_OK, voice->SetPan(-1.0f, 0.0f));
    // Index 2, because the log still holds the two positions of the previous SetPan.
    EXPECT_EQ("alSourcefv " + a + " 4100 -0.5 0 -0.866025", m_al->Calls("alSourcefv")[2]);
    // Without EAX a 2D voice has no reverb properties; a 3D one refuses pan.
    EXPECT_EQ(SOUND_ERR_NEEDS_3D, voice->GetReverbProperties(nullptr));
    SoundChannelOpenAL* spatial = Play(1, 1, true);
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, spatial->SetPan(0.5f, 0.0f));
    EXPECT_EQ(SOUND_ERR_UNSUPPORTED, spatial->SetReverbProperties(nullptr));
}

TEST_F(SoundChannelOpenALFake, SpreadTurnsTheSourcesOfAThreeDimensionalVoiceAboutTheListenersUpAxis) {
    Open(10, SOUND_SPEAKERMODE_STEREO);
    SoundChannelOpenAL* voice = Play(0, 2, true);
    // Stands in for the engine channel from which a 3D voice reads position, distances and spread.
    SoundChannel parent;
    parent.m_position[2] = 10.0f;  // in front, left-handed: sent as z -10
    parent.m_minDistance = 2.0f;
    parent.m_maxDistance = 50.0f;
    voice->m_channel = &parent;
    SoundListener& listener = m_system->m_listeners[0];
    listener.position = {0, 0, 0};
    listener.up = {0, 1, 0};
    const std::string a = Id(voice, 0), b = Id(voice, 1);
    struct Case {
        float spread;
        std::vector<std::string> positions;
    };
    // At spread 90 the two sources turn 45 degrees to either side: 10 * sin 45 = 7.07107 sideways
    // and the same amount forward. At spread 0 they share one position.
    const Case cases[] = {
        {0.0f, {"alSourcefv " + a + " 4100 0 0 -10", "alSourcefv " + b + " 4100 0 0 -10"}},
        {90.0f, {"alSourcefv " + a + " 4100 -7.07107 0 -7.07107", "alSourcefv " + b + " 4100 7.07107 0 -7.07107"}},
    };
    for (const Case& c : cases) {
        parent.m_spreadAngle = c.spread;
        m_al->calls.clear();
        ASSERT_EQ(SOUND_OK, voice->Set3dAttributes());
        std::vector<std::string> positions = m_al->Calls("alSourcefv " + a + " 4100");
        for (const std::string& call : m_al->Calls("alSourcefv " + b + " 4100"))
            positions.push_back(call);
        EXPECT_EQ(c.positions, positions);
        // The minimum distance 2 and the maximum 50 go out unchanged, and to each source, whatever
        // the spread is.
        EXPECT_EQ((std::vector<std::string>{"alSourcef " + a + " 4128 2", "alSourcef " + a + " 4131 50"}),
                  m_al->Calls("alSourcef " + a + " "));
    }
    // The parent is a local object and ends with this test, while the voice lives until TearDown,
    // so the link is cut here.
    voice->m_channel = nullptr;
    // Set up as a 2D voice and without a parent, it has no 3D attributes to send and must refuse.
    Play(1, 1);
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, m_out->m_channels[1].Set3dAttributes());
}

TEST_F(SoundChannelOpenALFake, RefillsServeHalfTheVoicesAPassAndRestartDrySources) {
    // A pass serves two of the four voices and the next pass the other two. The passes below
    // therefore go 0 and 1, 2 and 3, 0 and 1, 2 and 3, 0 and 1; adding or removing a refill shifts
    // all later checks.
    Open(6, SOUND_SPEAKERMODE_STEREO);  // four voices
    ASSERT_EQ(4, m_out->m_channelCount);
    SoundChannelOpenAL* voices[4];
    for (int32_t v = 0; v < 4; ++v) {
        voices[v] = Play(v, 1);
        ASSERT_EQ(SOUND_OK, voices[v]->Start());
    }
    // Counts the buffers queued to the voice's one source since the log was last cleared.
    auto queued = [&](int32_t v) {
        return static_cast<int32_t>(m_al->Calls("alSourceQueueBuffers " + Id(voices[v], 0) + " ").size());
    };
    // First fill: every block of the first two voices' sources, then they play.
    m_al->calls.clear();
    ASSERT_EQ(SOUND_OK, SoundOutputOpenALRefill(m_out));
    EXPECT_EQ(BLOCKS, queued(0));
    EXPECT_EQ(BLOCKS, queued(1));
    EXPECT_EQ(0, queued(2));
    EXPECT_EQ((std::vector<std::string>{"alSourcePlayv " + Id(voices[0], 0), "alSourcePlayv " + Id(voices[1], 0)}),
              m_al->Calls("alSourcePlayv"));
    // One mono block: 1024 frames * 2 bytes = 2048.
    EXPECT_EQ("alBufferData " + std::to_string(voices[0]->m_sources[0]->buffers[0]) + " 4353 2048 44100",
              m_al->Calls("alBufferData")[0]);
    m_al->calls.clear();
    ASSERT_EQ(SOUND_OK, SoundOutputOpenALRefill(m_out));
    EXPECT_EQ(0, queued(0));
    EXPECT_EQ(BLOCKS, queued(2));
    EXPECT_EQ(BLOCKS, queued(3));
    // One block played: one buffer comes back and is queued again, the source plays on.
    m_al->processed = 1;
    // The fake reports the same processed count for every source, so the setting applies to
    // whichever voices have their turn.
    m_al->calls.clear();
    ASSERT_EQ(SOUND_OK, SoundOutputOpenALRefill(m_out));
    EXPECT_EQ(1, queued(0));
    EXPECT_EQ(1, static_cast<int32_t>(m_al->Calls("alSourceUnqueueBuffers " + Id(voices[0], 0) + " ").size()));
    // Three of the four buffers are still queued, so the source has not stopped and must not be
    // started again.
    EXPECT_TRUE(m_al->Calls("alSourcePlayv").empty());
    // Every block played: the sources ran dry and are started again after the refill.
    m_al->processed = BLOCKS;
    m_al->calls.clear();
    ASSERT_EQ(SOUND_OK, SoundOutputOpenALRefill(m_out));
    EXPECT_EQ(BLOCKS, queued(2));
    // With all four buffers played OpenAL has stopped the source, and queueing alone does not
    // start it; the play call has to follow.
    EXPECT_EQ((std::vector<std::string>{"alSourcePlayv " + Id(voices[2], 0), "alSourcePlayv " + Id(voices[3], 0)}),
              m_al->Calls("alSourcePlayv"));
    // A paused voice is not refilled.
    ASSERT_EQ(SOUND_OK, voices[0]->SetPaused(true));
    // This is the fifth pass, the turn of voices 0 and 1. Voice 1 is refilled, so voice 0 is left
    // out because of the pause and not because of the rotation.
    m_al->calls.clear();
    ASSERT_EQ(SOUND_OK, SoundOutputOpenALRefill(m_out));
    EXPECT_EQ(0, queued(0));
    EXPECT_EQ(BLOCKS, queued(1));
}

// ---- EAX ----------------------------------------------------------------------------------

std::string Key(const DsGuid& guid) {
    // The GUID's 16 raw bytes as a string, which can be used in map keys and compared in checks.
    return std::string(reinterpret_cast<const char*>(&guid), 16);
}

// The value's memory as it stands, to compare with the data of a logged property write. Two int32
// values in a pair give eight bytes in host order.
template <class T>
std::vector<uint8_t> Bytes(const T& value) {
    std::vector<uint8_t> bytes(sizeof(T));
    memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

TEST_F(SoundOutputOpenALFake, EaxIsFoundByExtensionWithItsFunctionsAndTheVersion5Session) {
    struct Row {
        std::set<std::string> extensions;
        bool hasGet;
        int32_t level;
        int32_t sources;
    };
    // The highest extension present decides, and a level counts only when the EAX get function is
    // found too. The third row lacks it: no EAX level, yet the 60 sources of version 4 are kept,
    // as the count follows the extension alone.
    const Row rows[] = {{{"EAX5.0", "EAX4.0"}, true, SOUND_EAX5, 128},
                        {{"EAX4.0"}, true, SOUND_EAX4, 60},
                        {{"EAX4.0"}, false, SOUND_EAX_NONE, 60},  // the source count stays
                        {{"EAX3.0"}, true, SOUND_EAX3, 60},
                        {{"EAX2.0", "EAX-RAM"}, true, SOUND_EAX2, 30},
                        {{}, true, SOUND_EAX_NONE, 8}};
    for (const Row& row : rows) {
        // Two rows differ only in level and others share nothing else readable, so sources and
        // level are joined into one number to tell the rows apart in a failure message.
        SCOPED_TRACE(row.sources * 10 + row.level);
        m_al->extensions = row.extensions;
        m_al->hasEaxGet = row.hasGet;
        // Each row has the session write fail; Init must succeed all the same, and the write must
        // still be attempted once at level 5.
        m_al->eaxFailing = {SOUND_EAX5_CONTEXT_SESSION};  // ignored
        m_al->eax.clear();
        m_al->calls.clear();
        OpenALOutput o;
        ASSERT_EQ(SOUND_OK, o.Init(2));
        EXPECT_EQ(row.level, o.m_output->m_eaxLevel);
        EXPECT_EQ(row.sources, o.m_output->m_sourceCount);
        const std::vector<KsFakeEaxCall> session = m_al->Eax(&SOUND_EAX5_CONTEXT, SOUND_EAX5_CONTEXT_SESSION);
        if (row.level == SOUND_EAX5) {
            ASSERT_EQ(1u, session.size());
            EXPECT_EQ(Bytes(std::pair<int32_t, int32_t>{6, 2}), session[0].data);
        } else {
            EXPECT_TRUE(session.empty());
        }
        // With EAX-RAM every buffer is kept where the program can reach it.
        const size_t modes = m_al->Calls("EAXSetBufferMode").size();
        // One call for each buffer: 30 sources * 4 buffers = 120. Without the extension there must
        // be none.
        EXPECT_EQ(row.extensions.count("EAX-RAM") ? size_t{30} * BLOCKS : 0u, modes);
        if (modes) {
            const std::string first = m_al->Calls("EAXSetBufferMode")[0];
            EXPECT_EQ(" 131075", first.substr(first.rfind(' ')));  // AL_STORAGE_ACCESSIBLE
        }
    }
}

TEST_F(SoundOutputOpenALFake, EaxCapsGiveVoicesAndTheVersion5SpeakerConfiguration) {
    struct Row {
        const char* extension;
        uint32_t caps;
        int32_t voices;
        bool readFails;
        int32_t mode;
    };
    // Level 5 reads the speaker configuration from the card and falls back to stereo when the read
    // fails. The lower levels leave the mode alone, so it keeps the RAW value it had before the
    // call.
    const Row rows[] = {{"EAX5.0", 0x800, 128, false, SOUND_SPEAKERMODE_5POINT1},
                        {"EAX5.0", 0x800, 128, true, SOUND_SPEAKERMODE_STEREO},
                        {"EAX4.0", 0x400, 64, false, SOUND_SPEAKERMODE_RAW},
                        {"EAX3.0", 0x200, 64, false, SOUND_SPEAKERMODE_RAW},
                        {"EAX2.0", 0x100, 32, false, SOUND_SPEAKERMODE_RAW}};
    for (const Row& row : rows) {
        // Adding the flag separates the first two rows, which have equal caps.
        SCOPED_TRACE(row.caps + row.readFails);
        m_al->extensions = {row.extension};
        // Stored for every row, so the lower levels show that they do not use the value even
        // though the fake could answer.
        m_al->eaxValues[{Key(SOUND_EAX5_CONTEXT), SOUND_EAX5_CONTEXT_SPEAKER_CONFIG}] = Bytes(int32_t{3});
        m_al->eaxFailing.clear();
        if (row.readFails)
            m_al->eaxFailing = {SOUND_EAX5_CONTEXT_SPEAKER_CONFIG};
        OpenALOutput o;
        uint32_t caps = 0;
        int32_t low = 0, high = 0, mode = SOUND_SPEAKERMODE_RAW, hw2d = 0, hw3d = 0, total = 0;
        ASSERT_EQ(SOUND_OK, o.D().getDriverCapsEx2(o.S(), 0, &caps, &low, &high, &mode, &hw2d, &hw3d, &total));
        EXPECT_EQ(row.caps | 0x11u, caps);
        EXPECT_EQ(row.voices, total);
        EXPECT_EQ(row.mode, mode);
    }
}

// Which slots have been loaded is remembered for the whole process, beyond any output. It is reset
// before a test and again after its outputs are gone, so that the order of the tests does not
// matter.
class SoundEaxOpenALFake : public SoundChannelOpenALFake {
protected:
    void SetUp() override {
        SoundChannelOpenALFake::SetUp();
        SoundEaxResetSlots();
    }
    void TearDown() override {
        SoundChannelOpenALFake::TearDown();
        SoundEaxResetSlots();
    }
    // The writes since the last look.
    std::vector<KsFakeEaxCall> Writes() {
        std::vector<KsFakeEaxCall> fresh;
        for (size_t i = m_seen; i < m_al->eax.size(); ++i)
            if (m_al->eax[i].set)
                fresh.push_back(m_al->eax[i]);
        // The mark moves past reads as well as writes. A call whose result is ignored is thus a
        // way to skip all that happened so far, which the tests use after Init.
        m_seen = m_al->eax.size();
        return fresh;
    }
    size_t m_seen = 0;
};

// The "off" properties with a room of -1000 and the environment at -1, a value that the listener
// record must turn into 0 before it is sent.
SoundReverbProperties Reverb(int32_t instance) {
    SoundReverbProperties p = SoundSystemReverbOffProperties();
    p.instance = instance;
    p.environment = -1;
    p.room = -1000;
    return p;
}

TEST_F(SoundEaxOpenALFake, TheFirstReverbSilencesTheMixSourcesThenTheListenerTakesTheRecord) {
    m_al->extensions = {"EAX3.0"};
    const SoundReverbProperties p = Reverb(0);
    {
        OpenALOutput o;
        ASSERT_EQ(SOUND_OK, o.Init(2));
        ASSERT_EQ(SOUND_EAX3, o.m_output->m_eaxLevel);
        ASSERT_EQ(SOUND_OK, o.D().setReverbProperties(o.S(), &p));
        std::vector<KsFakeEaxCall> writes = Writes();
        ASSERT_EQ(3u, writes.size());  // two mix sources, then the listener
        // The mix already carries the engine's own sound, so its sources are taken out of the
        // card's reverb by setting their room to -10000. This comes before the listener write, or
        // the mix would be heard with reverb in between.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(Key(SOUND_EAX3_BUFFER), writes[i].guid);
            EXPECT_EQ(uint32_t{SOUND_EAX3_BUFFER_ROOM}, writes[i].property);
            EXPECT_EQ(o.m_output->m_sources[o.m_output->m_firstMixSource + i].id, writes[i].source);
            EXPECT_EQ(Bytes(int32_t{-10000}), writes[i].data);
        }
        EXPECT_EQ(Key(SOUND_EAX3_LISTENER), writes[2].guid);
        EXPECT_EQ(Bytes(SoundEax3ListenerFrom(p)), writes[2].data);
        EXPECT_EQ(0u, SoundEax3ListenerFrom(p).environment);  // -1 is sent as 0
        // The mix sources were dealt with in the first call, so a second call writes the listener
        // record alone.
        ASSERT_EQ(SOUND_OK, o.D().setReverbProperties(o.S(), &p));
        EXPECT_EQ(1u, Writes().size());
        EXPECT_EQ(SOUND_ERR_INVALID_PARAM, o.D().setReverbProperties(o.S(), nullptr));
    }
    // A refused room: the mix would be heard with the card's reverb.
    m_al->eaxFailing = {SOUND_EAX3_BUFFER_ROOM};
    OpenALOutput o;
    ASSERT_EQ(SOUND_OK, o.Init(2));
    EXPECT_EQ(SOUND_ERR_INTERNAL, o.D().setReverbProperties(o.S(), &p));
}

TEST_F(SoundEaxOpenALFake, Eax5SlotsAreComparedWhenLockedAndLoadedOnceAProcessWhenNot) {
    // Any GUID other than the reverb effect's serves here: it makes slot 3 look locked with a
    // foreign effect.
    const DsGuid chorus = {0xDE6D6FE0, 0xAC79, 0x4CE6, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Slot 1 is locked but already holds a reverb, so it can be used as it is. Slot 3 is locked
    // with something else and cannot be changed, so instance 3 must fail. Slots 0 and 2 have no
    // lock value and are loaded on first use.
    m_al->eaxValues[{Key(SOUND_EAX5_SLOTS[1]), SOUND_EAX_SLOT_LOCK}] = Bytes(int32_t{1});
    m_al->eaxValues[{Key(SOUND_EAX5_SLOTS[1]), SOUND_EAX_SLOT_LOADED_EFFECT}] = Bytes(SOUND_EAX_REVERB_EFFECT);
    m_al->eaxValues[{Key(SOUND_EAX5_SLOTS[3]), SOUND_EAX_SLOT_LOCK}] = Bytes(int32_t{1});
    m_al->eaxValues[{Key(SOUND_EAX5_SLOTS[3]), SOUND_EAX_SLOT_LOADED_EFFECT}] = Bytes(chorus);
    m_al->extensions = {"EAX5.0"};
    // Held by pointer so that it can be destroyed in the middle of the test, before the second
    // output is made.
    auto o = std::make_unique<OpenALOutput>();
    ASSERT_EQ(SOUND_OK, o->Init(2));
    ASSERT_EQ(SOUND_EAX5, o->m_output->m_eaxLevel);
    SoundOutputState* state = o->S();
    struct Row {
        int32_t instance;
        SoundResult result;
        bool loads;
    };
    const Row rows[] = {{0, SOUND_OK, true}, {1, SOUND_OK, false}, {2, SOUND_OK, true},
                        {2, SOUND_OK, false}, {3, SOUND_ERR_REVERB_INSTANCE, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.instance);
        Writes();
        const SoundReverbProperties p = Reverb(row.instance);
        EXPECT_EQ(row.result, o->D().setReverbProperties(state, &p));
        std::vector<KsFakeEaxCall> writes = Writes();
        // In the first row the two room writes to the mix sources come ahead of the slot; they are
        // removed so that all rows can be checked alike.
        if (!writes.empty() && writes[0].property == SOUND_EAX3_BUFFER_ROOM)
            writes.erase(writes.begin(), writes.begin() + 2);  // the first call's mix sources
        const std::string slot = Key(SOUND_EAX5_SLOTS[row.instance]);
        if (row.result != SOUND_OK) {
            EXPECT_TRUE(writes.empty());
            continue;
        }
        // A slot that needs loading gets two writes, first the effect and then its parameters,
        // since the parameters belong to the loaded effect. Otherwise only the parameters are
        // written. A refused instance writes nothing.
        ASSERT_EQ(row.loads ? 2u : 1u, writes.size());
        if (row.loads) {
            EXPECT_EQ(slot, writes[0].guid);
            EXPECT_EQ(uint32_t{SOUND_EAX_SLOT_ALL}, writes[0].property);
            EXPECT_EQ(Bytes(SoundEax5Slot{SOUND_EAX_REVERB_EFFECT, 0, 1, 3, 0, 0.25f}), writes[0].data);
        }
        EXPECT_EQ(slot, writes.back().guid);
        EXPECT_EQ(uint32_t{SOUND_EAX_ALL_PARAMETERS}, writes.back().property);
        EXPECT_EQ(112u, writes.back().data.size());
    }
    o.reset();
    // Another output of the process loads no slot again.
    OpenALOutput again;
    // A new output, but the process's slot record survives the first one: slot 2 was loaded in the
    // rows above, so only parameters may be written now.
    ASSERT_EQ(SOUND_OK, again.Init(2));
    Writes();
    const SoundReverbProperties p = Reverb(2);
    ASSERT_EQ(SOUND_OK, again.D().setReverbProperties(again.S(), &p));
    for (const KsFakeEaxCall& w : Writes())
        EXPECT_NE(uint32_t{SOUND_EAX_SLOT_ALL}, w.property);
}

TEST_F(SoundEaxOpenALFake, Eax5VoicesWriteEverySourceFromTheirDefaults) {
    Open(10, SOUND_SPEAKERMODE_STEREO, "EAX5.0");
    Writes();
    SoundChannelOpenAL* voice = Play(0, 2, true);
    ASSERT_NE(nullptr, dynamic_cast<SoundChannelOpenALEax5*>(voice));
    ASSERT_EQ(2, voice->m_sourceCount);
    // Set-up writes the defaults to both sources.
    std::vector<KsFakeEaxCall> writes = Writes();
    // Three properties, each written to both sources before the next: source parameters at 0 and
    // 1, active slots at 2 and 3, speaker levels at 4 and 5.
    ASSERT_EQ(6u, writes.size());
    SoundEax5Source defaults = {};
    memcpy(&defaults, writes[0].data.data(), sizeof(defaults));
    EXPECT_EQ(0x17u, defaults.channel.flags);
    EXPECT_EQ(1.0f, defaults.macroFxFactor);
    EXPECT_EQ(1.5f, defaults.channel.occlusionRoomRatio);
    EXPECT_EQ(1.0f, defaults.channel.occlusionDirectRatio);
    EXPECT_EQ(uint32_t{SOUND_EAX_SOURCE_ACTIVE_SLOTS}, writes[2].property);
    // Four slot GUIDs of 16 bytes each.
    EXPECT_EQ(64u, writes[2].data.size());
    EXPECT_EQ(uint32_t{SOUND_EAX_SOURCE_SPEAKER_LEVELS}, writes[4].property);
    // Builds the expected speaker levels: eight pairs of speaker id and level, each an int32 with
    // its low byte first, all at -10000. The list of ids skips 6.
    std::vector<uint8_t> silent;
    for (int32_t id : {1, 2, 3, 4, 5, 7, 8, 9})
        for (int32_t v : {id, -10000})
            for (int b = 0; b < 4; ++b)
                silent.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * b)));
    EXPECT_EQ(silent, writes[4].data);
    EXPECT_EQ(voice->m_sources[1]->id, writes[5].source);

    // Sends: two instances at most; the source's flags with the card's bits of the record.
    m_al->eaxValues[{Key(SOUND_EAX5_SOURCE), SOUND_EAX_SOURCE_FLAGS}] = Bytes(uint32_t{0x30});
    SoundReverbChannelProperties send = {};
    send.direct = -500;
    // Bits 0x8, 0x10, 0x20 and 0x40 select reverb instances 0 to 3, so this asks for instances 1
    // and 3. The low bits 0x3 are meant for the card.
    send.flags = 0x10 | 0x40 | 0x3;
    ASSERT_EQ(SOUND_OK, voice->SetReverbProperties(&send));
    writes = Writes();
    ASSERT_EQ(4u, writes.size());
    // Active slots are filled from the front in order of instance, and the unused places hold the
    // "none" GUID.
    const DsGuid slots[4] = {SOUND_EAX5_SLOTS[1], SOUND_EAX5_SLOTS[3], SOUND_EAX_NONE_GUID, SOUND_EAX_NONE_GUID};
    std::vector<uint8_t> slotBytes(reinterpret_cast<const uint8_t*>(slots), reinterpret_cast<const uint8_t*>(slots) + 64);
    EXPECT_EQ(slotBytes, writes[0].data);
    SoundEax5Source sent = {};
    memcpy(&sent, writes[2].data.data(), sizeof(sent));
    // The card reports 0x30 and the record adds its low bits: 0x30 | 0x3 = 0x33. The instance bit
    // 0x40 must not show up here, as it selects a slot and is no flag of the source.
    EXPECT_EQ(0x33u, sent.channel.flags);
    EXPECT_EQ(-500, sent.channel.direct);
    SoundReverbChannelProperties back = {};
    ASSERT_EQ(SOUND_OK, voice->GetReverbProperties(&back));
    // Reading gives back the flags as the caller set them, instance bits included, and not the
    // 0x33 that went to the card.
    EXPECT_EQ(0x10u | 0x40u | 0x3u, back.flags);
    // Three instances, one more than a voice can feed, so the call is refused.
    send.flags = 0x8 | 0x10 | 0x20;
    EXPECT_EQ(SOUND_ERR_UNSUPPORTED, voice->SetReverbProperties(&send));
    // With the slot write failing, a valid request for one instance must report the driver's error
    // rather than succeed silently.
    m_al->eaxFailing = {SOUND_EAX_SOURCE_ACTIVE_SLOTS};
    send.flags = 0x8;
    EXPECT_EQ(SOUND_ERR_OUTPUT_DRIVER_CALL, voice->SetReverbProperties(&send));
    m_al->eaxFailing.clear();
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, voice->SetReverbProperties(nullptr));

    // Speaker levels come after the 3D pan flag.
    SoundChannel parent;
    parent.m_panLevel3d = 0.5f;
    voice->m_channel = &parent;
    Writes();
    // One gain per speaker, turned into hundredths of a decibel by 2000 * log10(gain): 0.5 gives
    // -602 and 0.25 gives -1204. A gain of 0 has no logarithm and is sent as the floor of -10000.
    const float levels[8] = {1.0f, 0.5f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.25f};
    ASSERT_EQ(SOUND_OK, voice->SetSpeakerMix(levels));
    writes = Writes();
    // The flags go to both sources first, then the levels to both.
    ASSERT_EQ(4u, writes.size());
    EXPECT_EQ(uint32_t{SOUND_EAX_SOURCE_FLAGS}, writes[0].property);
    EXPECT_EQ(Bytes(uint32_t{0x30}), writes[0].data);
    std::vector<uint8_t> mix;
    // Pairs of card speaker id and level, in the order of the engine's speakers. The ids are not
    // in rising order: speaker index 1 is id 3, and index 7 is id 4.
    const int32_t expected[8][2] = {{1, 0}, {3, -602}, {2, -10000}, {9, 0}, {7, 0}, {5, 0}, {8, 0}, {4, -1204}};
    for (const auto& pair : expected)
        for (int32_t v : pair)
            for (int b = 0; b < 4; ++b)
                mix.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * b)));
    EXPECT_EQ(mix, writes[2].data);
    // Bit 0x20 follows the pan level: at 0.5 it was kept, giving 0x30, and at 0.4 it is cleared,
    // giving 0x10. The card's other bits stay as read.
    parent.m_panLevel3d = 0.4f;
    const float centre[2] = {1.0f, 0.5f};
    // Here the two values belong to the sound's channels and not to speakers: source 0 gets 1.0
    // and source 1 gets 0.5, both for the centre speaker, whose id is 2.
    ASSERT_EQ(SOUND_OK, voice->SetSpeakerLevels(SOUND_SPEAKER_FRONT_CENTER, centre, 2));
    writes = Writes();
    ASSERT_EQ(4u, writes.size());
    EXPECT_EQ(Bytes(uint32_t{0x10}), writes[0].data);  // the flag cleared
    EXPECT_EQ(Bytes(std::pair<int32_t, int32_t>{2, 0}), writes[2].data);
    EXPECT_EQ(Bytes(std::pair<int32_t, int32_t>{2, -602}), writes[3].data);
    EXPECT_EQ(voice->m_sources[1]->id, writes[3].source);
    // Cuts the link to the local parent before it goes out of scope; the voice is closed later, in
    // TearDown.
    voice->m_channel = nullptr;
}

TEST(SoundOutputOpenALSoft, TheNullDeviceGivesEightSourcesAndCyclesCleanly) {
    // OpenAL Soft takes its driver choice from the environment, so the variable is set before the
    // library is first used in this test.
    setenv("ALSOFT_DRIVERS", "null", 1);
    SoundOpenALSetLibraryName(nullptr);
    // Several rounds, because a module reference or device left over from one round would show up
    // in the count at its end or in the next Init.
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        OpenALOutput o;
        int32_t count = 0;
        ASSERT_EQ(SOUND_OK, o.D().getNumDrivers(o.S(), &count));
        ASSERT_GE(count, 1);
        ASSERT_EQ(SOUND_OK, o.Init(2));
        EXPECT_EQ(SOUND_EAX_NONE, o.m_output->m_eaxLevel);
        EXPECT_EQ(8, o.m_output->m_sourceCount);
        // Eight sources less the two that stereo keeps for the mix.
        EXPECT_EQ(6, o.m_output->m_hardwareChannels);
        ASSERT_EQ(SOUND_OK, o.D().start(o.S()));
        uint32_t position = 0;
        // The device runs on its own clock here, so the call is checked for success but its
        // position cannot be predicted.
        EXPECT_EQ(SOUND_OK, SoundOutputOpenALGetPosition(o.S(), &position));
        EXPECT_EQ(SOUND_OK, o.D().stop(o.S()));
        o.Close();
        EXPECT_EQ(0, SoundOpenALModuleReferences());
    }
}

// The whole engine on OpenAL Soft: init starts the mix source and the timer, close
// stops and releases everything.
TEST(SoundOutputOpenALSoft, ASystemInitialisesMixesAndClosesOnTheNullDevice) {
    setenv("ALSOFT_DRIVERS", "null", 1);
    SoundOpenALSetLibraryName(nullptr);
    SoundSystem* system = nullptr;
    ASSERT_EQ(SOUND_OK, SoundSystemCreate(&system));
    ASSERT_EQ(SOUND_OK, SoundSystemSetOutput(system, SOUND_OUTPUT_OPENAL));
    ASSERT_EQ(SOUND_OK, SoundSystemInit(system, 32, 0, nullptr));
    auto* output = dynamic_cast<SoundOutputOpenAL*>(system->m_output);
    ASSERT_NE(nullptr, output);
    // The rate the output settled on must reach the system, which mixes at it.
    EXPECT_EQ(44100, system->m_outputRate);
    EXPECT_TRUE(output->m_timerActive);
    EXPECT_EQ(1, SoundOpenALModuleReferences());
    EXPECT_EQ(SOUND_OK, SoundSystemUpdate(system));
    EXPECT_EQ(SOUND_OK, SoundSystemClose(system, true));  // releases the output
    EXPECT_EQ(0, SoundOpenALModuleReferences());
    SoundSystemRelease(system);
}

// A 1 s, 441 Hz mono tone at half scale played once on a fresh stereo system of the
// given output; the system is returned running.
SoundSystem* PlayTone(int32_t type, void* extra, SoundSampleSoftware** tone, bool hardware = false) {
    SoundSystem* s = nullptr;
    EXPECT_EQ(SOUND_OK, SoundSystemCreate(&s));
    // Rate, format and block size are fixed before init, so that both outputs under comparison run
    // the engine with equal settings.
    s->m_outputRate = 44100;
    s->m_outputFormat = SOUND_FORMAT_PCM16;
    EXPECT_EQ(SOUND_OK, SoundSystemSetDspBufferSize(s, 1024, 8));
    EXPECT_EQ(SOUND_OK, SoundSystemSetOutput(s, type));
    // For the WAV writer, extra is the path of the file to write; the OpenAL output gets null.
    EXPECT_EQ(SOUND_OK, SoundSystemInit(s, 4, SOUND_INIT_NO_STREAM_THREAD, extra));
    SoundCodecWaveFormat format = {};
    format.format = SOUND_FORMAT_PCM16;
    format.channels = 1;
    format.lengthPcm = 44100;
    SoundSample* sample = nullptr;
    // A hardware sample comes from the output under test, so it can play on a source of its own. A
    // software sample comes from the software output and ends up in the mix.
    if (hardware)
        EXPECT_EQ(SOUND_OK, s->m_output->m_description.createSample(SoundOutputCallState(s->m_output),
                                                                    SOUND_MODE_HARDWARE, &format, &sample));
    else
        EXPECT_EQ(SOUND_OK, SoundOutputSoftwareCreateSample(s->m_softwareOutput, 0, &format, &sample));
    *tone = static_cast<SoundSampleSoftware*>(sample);
    // Fills the sample in place. The sine repeats every 100 frames, and 44100 / 100 gives 441 Hz;
    // its peak of 16384 is half the 16-bit range.
    auto* pcm = reinterpret_cast<int16_t*>((*tone)->m_data);
    for (uint32_t f = 0; f < 44100; ++f)
        pcm[f] = static_cast<int16_t>(std::lround(16384.0 * std::sin(f * 2.0 * 3.14159265358979 / 100.0)));
    // The sample was made by a callback and not by the system, so system, mode and frequency are
    // set here before it can be played. The caller deletes the tone, after releasing the system.
    sample->m_system = s;
    sample->m_mode = (hardware ? SOUND_MODE_HARDWARE | SOUND_MODE_2D : SOUND_MODE_SOFTWARE) | SOUND_MODE_LOOP_OFF;
    sample->m_defaultFrequency = 44100.0f;
    uint32_t handle = 0;
    EXPECT_EQ(SOUND_OK, SoundSystemPlaySound(s, -1, sample, false, &handle));
    return s;
}

// Frames from the first to the last loud one, and the loudest sample.
struct Heard {
    size_t frames = 0;
    int peak = 0;
};
// Takes interleaved stereo, so sample i belongs to frame i / 2. Only the first and the last loud
// frame count; the sine's passes through zero in between do not shorten the result.
Heard Listen(const std::vector<int16_t>& stereo) {
    Heard h;
    // Starts past any possible frame, so that the first loud sample lowers it through min.
    size_t first = stereo.size(), last = 0;
    for (size_t i = 0; i < stereo.size(); ++i) {
        // Widened before abs, because the magnitude of -32768 does not fit in 16 bits.
        const int v = std::abs(static_cast<int>(stereo[i]));
        h.peak = std::max(h.peak, v);
        if (v > 1000) {
            first = std::min(first, i / 2);
            last = i / 2;
        }
    }
    // Both ends count, hence the + 1: loud frames 10 to 12 make 3.
    h.frames = first <= last ? last - first + 1 : 0;
    return h;
}

// The tone through OpenAL Soft's wave writer (a file in a temporary folder, configured
// through a temporary configuration file) against the engine's own WAV writer.
TEST(SoundOutputOpenALSoft, AToneReachesTheWaveWriterAtTheEnginesLevelFromTheMixOrItsOwnVoice) {
    CTempFolder temp;
    const std::string conf = temp.SysSub("alsoft.conf"), wave = temp.SysSub("openal.wav"),
                      reference = temp.SysSub("engine.wav");
    // The stream is a temporary, closed at the end of the statement, so the settings are on disk
    // before the library reads them.
    std::ofstream(conf) << "[general]\nchannels = stereo\nsample-type = int16\nfrequency = 44100\n"
                           "dither = false\noutput-limiter = false\n[wave]\nfile = "
                        << wave << "\n";
    setenv("ALSOFT_CONF", conf.c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
    SoundOpenALSetLibraryName(nullptr);

    SoundSampleSoftware* tone = nullptr;
    SoundSystem* engine = PlayTone(SOUND_OUTPUT_WAVWRITER_NRT, const_cast<char*>(reference.c_str()), &tone);
    // The writer is not tied to real time, so each update mixes at once. 50 blocks of 1024 are
    // 51200 frames, more than the tone's 44100.
    for (int block = 0; block < 50; ++block)
        SoundSystemUpdate(engine);
    // Released first so that the file is finished before it is read, and so that nothing still
    // plays the tone when it is deleted.
    SoundSystemRelease(engine);
    SOUND_DELETE(tone);
    const Heard expected = Listen(SoundWavFileSamples(reference));
    // Without this, a silent reference would make the length check below pass for any recording.
    ASSERT_GT(expected.peak, 1000);

    // The tone in the engine's mix, then as a hardware sound on a voice of its own.
    for (const bool hardware : {false, true}) {
        SCOPED_TRACE(hardware ? "hardware" : "software");
        // Set inside the loop because each round ends by switching the driver to null.
        setenv("ALSOFT_DRIVERS", "wave", 1);
        SoundSystem* s = PlayTone(SOUND_OUTPUT_OPENAL, nullptr, &tone, hardware);
        auto* output = dynamic_cast<SoundOutputOpenAL*>(s->m_output);
        ASSERT_NE(nullptr, output);
        ASSERT_NE(nullptr, output->m_channels);
        // Shows which path the tone takes: a mono hardware sound holds one source on voice 0,
        // while the mixed one leaves that voice unused.
        EXPECT_EQ(hardware ? 1 : 0, output->m_channels[0].m_sourceCount);
        // The device plays in real time: the mix runs a ring of 8 blocks ahead of it, so
        // once this much more is mixed after play the tone has been played.
        const uint64_t played = s->m_mixClock.load();
        // Waits for 44100 + 12 * 1024 = 56388 frames: the tone, the eight blocks of the ring and
        // four blocks more. The clock is advanced by the output's timer, so this thread only has
        // to give way; there is no time limit.
        while (s->m_mixClock.load() < played + 44100 + 12 * 1024)
            std::this_thread::yield();
        // Closes the device, which ends the recording; the wave file is read afterwards.
        SoundSystemRelease(s);
        SOUND_DELETE(tone);
        setenv("ALSOFT_DRIVERS", "null", 1);
        const Heard heard = Listen(SoundWavFileSamples(wave));
        // All of the tone is heard, once, at the engine's level. (A timer starved for
        // longer than the ring lasts lets the source run dry, and the restarted source
        // plays its old blocks again: on a loaded machine the tone may be heard longer,
        // never shorter.)
        EXPECT_NEAR(44100.0, static_cast<double>(expected.frames), 1024.0);
        // A lower bound with one block of slack, for the reason given above: a longer recording is
        // accepted, a shorter one is not.
        EXPECT_GE(heard.frames + 1024, expected.frames);
        // The mix must match the reference peak within a tenth. A hardware voice is placed in
        // space by OpenAL, which sets its own level, so half the peak is allowed.
        EXPECT_NEAR(expected.peak, heard.peak, hardware ? expected.peak / 2 : expected.peak / 10);
        std::ifstream in(wave, std::ios::binary);
        // Enough of the WAV header to reach the sample rate: the "fmt " tag stands at byte 12 and
        // the rate takes bytes 24 to 27.
        char header[28] = {};
        in.read(header, sizeof(header));
        uint32_t rate = 0;
        memcpy(&rate, header + 24, 4);
        EXPECT_EQ(0, memcmp(header + 12, "fmt ", 4));
        EXPECT_EQ(44100u, rate);
    }
    // The configuration file lies in the temporary folder, so its path must not stay behind for
    // whatever runs next.
    unsetenv("ALSOFT_CONF");
}

}  // namespace

}  // namespace SoundOutputOpenALTest_cpp

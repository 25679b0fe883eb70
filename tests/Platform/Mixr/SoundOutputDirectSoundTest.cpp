/*
 * Exercises the DirectSound output from device listing and init through mixing, samples, voices
 * and capture to the EAX reverb properties. A test edits m_config, Output hands it to the device
 * layer and creates a system, and results are then read back with the DsInspect calls, call counts
 * and the list of property writes. Where exact data matters, the mixer thread is stopped and the
 * test alternates between moving the device clock and running a mixer pass. The EAX fixtures build
 * on the base fixture by giving the card property sets and keeping track of which writes were
 * already looked at. Device configuration and EAX slot use outlive a system, so both are reset
 * around a test.
 */
#include "Platform/Mixr/SoundOutputDirectSound.h"

#include "External/Src/Mixr/src/SoundChannel.h"
#include "External/Src/Mixr/src/SoundCodec.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOutputSoftware.h"
#include "External/Src/Mixr/src/SoundPlugin.h"
#include "External/Src/Mixr/src/SoundSpeakerMatrix.h"
#include "External/Src/Mixr/src/SoundSystem.h"
#include "Platform/DirectSound/DsApi.h"
#include "Support/AlsaFileConf.h"
#include "Support/LogCapture.h"
#include "Support/TempFolder.h"
#include "SoundOutputScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace SoundOutputDirectSoundTest_cpp {

namespace {

// The same block length and block count that the script uses, so one mixer pass matches one script
// block.
constexpr uint32_t L = SOUND_SCRIPT_BLOCK;
constexpr int32_t N = SOUND_SCRIPT_BLOCKS;
// One block of 1024 frames at 44100 Hz on the device clock, rounded up to whole
// microseconds: the cursors count bytes from the total time, so no block is lost.
constexpr uint64_t BLOCK_US = 23220;

DsGuid SoundOutputDirectSoundId(uint32_t n) {
    return {0xD5000000u + n, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
}

DsDeviceConfig SoundOutputDirectSoundDevice(uint32_t n, const std::string& name) {
    DsDeviceConfig d;
    d.id = SoundOutputDirectSoundId(n);
    d.description = name;
    return d;
}

// The two id types are declared apart, so they are compared by their 16 raw bytes.
bool SameId(const SoundGuid& a, const DsGuid& b) {
    return memcmp(a.bytes, &b, 16) == 0;
}

// A heap that refuses one allocation, counted from when it is armed.
int s_allocsLeft = -1;
void* FailingAlloc(uint32_t size, uint32_t) {
    // Refuses the call that finds the counter at 0: armed with 2, it lets two allocations through,
    // refuses the third and then goes on below zero, where later calls succeed.
    return s_allocsLeft-- == 0 ? nullptr : malloc(size);
}
void* PlainRealloc(void* block, uint32_t size, uint32_t) {
    return realloc(block, size);
}
void PlainFree(void* block, uint32_t) {
    free(block);
}

class SoundOutputDirectSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One playback device and one capture device, with a clock that moves only through DsStep,
        // so nothing depends on real time.
        m_config.devices = {SoundOutputDirectSoundDevice(1, "Card A")};
        m_config.captureDevices = {SoundOutputDirectSoundDevice(100, "Microphone A")};
        m_config.manualClock = true;
    }
    void TearDown() override {
        // The system has to let go of its devices and buffers before the device layer is reset.
        Close();
        DsReset();
    }
    // A system on the DirectSound output, not initialised.
    SoundOutputDirectSound* Output() {
        // Hands over m_config as it stands now. A later edit takes effect only with the next
        // Output or with a DsConfigure of the test's own.
        DsConfigure(m_config);
        EXPECT_EQ(SOUND_OK, SoundSystemCreate(&m_system));
        m_system->m_outputRate = 44100;
        m_system->m_outputFormat = SOUND_FORMAT_PCM16;
        EXPECT_EQ(SOUND_OK, SoundSystemSetDspBufferSize(m_system, L, N));
        EXPECT_EQ(SOUND_OK, SoundSystemSetOutput(m_system, SOUND_OUTPUT_DSOUND));
        m_output = dynamic_cast<SoundOutputDirectSound*>(m_system->m_output);
        EXPECT_NE(nullptr, m_output);
        return m_output;
    }
    // A running system whose mixer thread is stopped.
    void Started(uint32_t flags = 0, void* window = nullptr) {
        Output();
        ASSERT_EQ(SOUND_OK, SoundSystemInit(m_system, 8, SOUND_INIT_NO_STREAM_THREAD | flags, window));
        // The polled mixer would otherwise run passes of its own between the test's steps. From
        // here on mixing happens only when a test calls SoundOutputPolledPass.
        SoundThreadStop(&m_output->m_thread);
    }
    SoundOutputState* S() { return SoundOutputCallState(m_output); }
    const SoundOutputDescription& D() { return m_output->m_description; }
    // Calls the output's init directly and skips the system's own, so no mixer start is involved.
    // The rate is passed by value here, so what init writes back is dropped. A null window makes
    // the output use the desktop window.
    SoundResult Init(int32_t rate = 44100, uint32_t flags = 0, void* window = nullptr) {
        int32_t format = SOUND_FORMAT_PCM16, mode = SOUND_SPEAKERMODE_STEREO;
        return D().initEx(S(), 0, flags, &rate, 2, &format, &mode, L, N, nullptr, nullptr, window);
    }
    // A sample of the output, or null with the result in *result.
    SoundSampleDirectSound* Sample(uint32_t mode, int32_t format, int32_t channels, uint32_t frames,
                                   SoundResult* result = nullptr, uint32_t mask = 0) {
        SoundCodecWaveFormat info = {};
        info.format = format;
        info.channels = channels;
        info.lengthPcm = frames;
        info.channelMask = mask;
        SoundSample* sample = nullptr;
        const SoundResult r = D().createSample(S(), mode, &info, &sample);
        if (result)
            *result = r;
        auto* made = static_cast<SoundSampleDirectSound*>(sample);
        if (made) {
            // The system pointer is needed later: Release answers "uninitialized" without it. The
            // caller owns the sample and has to release it.
            made->m_system = m_system;
            made->m_defaultFrequency = 44100.0f;
        }
        return made;
    }
    void Close() {
        if (m_system)
            SoundSystemRelease(m_system);
        m_system = nullptr;
        m_output = nullptr;
    }

    DsConfig m_config;
    SoundSystem* m_system = nullptr;
    // Belongs to m_system and is valid only until Close.
    SoundOutputDirectSound* m_output = nullptr;
};

// There are 33 devices for a list of 32. The second run refuses memory for the third name, so Card
// 2 drops out, the later cards move up by one and Card 32 takes the last place.
TEST_F(SoundOutputDirectSoundTest, EnumerationSkipsThePrimaryEntryAndNamesThatCannotBeCopiedAndStopsAt32) {
    m_config.devices.clear();
    for (uint32_t i = 0; i < 33; ++i)
        m_config.devices.push_back(SoundOutputDirectSoundDevice(i, "Card " + std::to_string(i)));
    m_config.hasCreate8 = false;  // version 3: enumeration allocates nothing but the names
    for (bool failing : {false, true}) {
        SCOPED_TRACE(failing);
        Output();
        // Static because the pool is given its address and not a copy in the call, so the record
        // has to stay alive while it is in use.
        static const SoundPoolHeap heap = {FailingAlloc, PlainRealloc, PlainFree};
        if (failing) {
            s_allocsLeft = 2;  // the third name
            SoundPoolSetHeap(&heap);
        }
        int32_t count = 0;
        EXPECT_EQ(SOUND_OK, D().getNumDrivers(S(), &count));
        // Put back before the checks, so that nothing they allocate is counted or refused.
        SoundPoolSetHeap(nullptr);
        s_allocsLeft = -1;
        // 32 in both runs: once because the list is full, once because 33 devices less the refused
        // one are left.
        EXPECT_EQ(32, count);
        char name[64];
        SoundGuid guid = {};
        ASSERT_EQ(SOUND_OK, D().getDriverInfo(S(), 2, name, sizeof(name), &guid));
        EXPECT_STREQ(failing ? "Card 3" : "Card 2", name);
        EXPECT_TRUE(SameId(guid, SoundOutputDirectSoundId(failing ? 3 : 2)));
        // Five bytes hold "Card" and the terminator; the id still belongs to the whole entry.
        ASSERT_EQ(SOUND_OK, D().getDriverInfo(S(), 31, name, 5, &guid));
        EXPECT_STREQ("Card", name);
        EXPECT_TRUE(SameId(guid, SoundOutputDirectSoundId(failing ? 32 : 31)));
        EXPECT_EQ(SOUND_ERR_INVALID_PARAM, D().getDriverInfo(S(), 32, name, sizeof(name), &guid));
        EXPECT_EQ(SOUND_ERR_INVALID_PARAM, D().getNumDrivers(S(), nullptr));
        // Caps builds a whole device and closes everything again.
        uint32_t caps = 0;
        int32_t low = 0, high = 0, mode = 0, h2 = 0, h3 = 0, total = 0;
        ASSERT_EQ(SOUND_OK, D().getDriverCapsEx2(S(), 0, &caps, &low, &high, &mode, &h2, &h3, &total));
        // The caps query leaves nothing open and forgets the enumeration too, so a later call has
        // to list the devices again.
        EXPECT_EQ(nullptr, m_output->m_ds);
        EXPECT_FALSE(m_output->m_enumerated);
        EXPECT_EQ(0, m_output->m_driverCount);
        EXPECT_EQ(nullptr, m_output->m_device);
        Close();
    }
}

// Each row gives the card's own caps and what the output reports for them, with and without the
// version 9 library. Voice counts, rate range and caps bits are derived together, so they are
// checked together.
TEST_F(SoundOutputDirectSoundTest, CapsCountVoicesAndRatesByTheCardAndTheLibraryVersion) {
    CTempFolder system;
    // The mere presence of this file in the system directory makes the output count as version 9;
    // its content is a single letter.
    std::ofstream(system.SysSub("d3d9.dll")) << "x";
    struct Row {
        DsCaps card;
        bool version9;
        uint32_t caps;
        int32_t low, high, hw2d, hw3d;
    };
    // In a card record the flags come first and the rate range next. The fifth number comes back
    // as the 2D voice count and the seventh as the 3D count: 12 and 48 give a total of 60. An
    // emulated driver loses its 3D voices and its own rate range but keeps the 2D count.
    const Row rows[] = {
        // No free hardware buffers at all: 32 2D voices, no 3D, the emulated rate range.
        {{0, 8000, 48000, 0, 0, 0, 0}, false, 0x0, 100, 200000, 32, 0},
        // A card that claims more 3D buffers than any can have is taken to have none.
        {{0, 8000, 48000, 16, 16, 201, 64}, false, 0x0, 100, 200000, 16, 0},
        {{0, 8000, 96000, 16, 12, 64, 48}, false, 0x1, 8000, 96000, 12, 48},
        {{DSCAPS_EMULDRIVER, 8000, 96000, 16, 12, 64, 48}, false, 0x2, 100, 200000, 12, 0},
        {{0, 8000, 96000, 16, 12, 64, 48}, true, 0xFD, 8000, 96000, 12, 48},
    };
    for (const Row& row : rows) {
        // The first two rows share the caps value 0, so the 2D count is added to tell them apart
        // in a failure message.
        SCOPED_TRACE(row.caps * 1000 + static_cast<uint32_t>(row.hw2d));
        m_config.devices[0].caps = row.card;
        m_config.systemDirectory = row.version9 ? system.SysSub("") : "";
        Output();
        uint32_t caps = 0;
        int32_t low = 0, high = 0, mode = SOUND_SPEAKERMODE_STEREO, h2 = 0, h3 = 0, total = 0;
        ASSERT_EQ(SOUND_OK, D().getDriverCapsEx2(S(), 0, &caps, &low, &high, &mode, &h2, &h3, &total));
        EXPECT_EQ(row.caps, caps);
        EXPECT_EQ(row.low, low);
        EXPECT_EQ(row.high, high);
        EXPECT_EQ(row.hw2d, h2);
        EXPECT_EQ(row.hw3d, h3);
        EXPECT_EQ(row.hw2d + row.hw3d, total);
        Close();
    }
    // With no device at all the query fails, instead of answering with the emulated values.
    m_config.devices.clear();
    Output();
    uint32_t caps = 0;
    int32_t low = 0, high = 0, mode = 0, h2 = 0, h3 = 0, total = 0;
    EXPECT_EQ(SOUND_ERR_OUTPUT_INIT, D().getDriverCapsEx2(S(), 0, &caps, &low, &high, &mode, &h2, &h3, &total));
}

// The rows cover each configuration number from 0 to 9 and one with a value in the high word.
TEST_F(SoundOutputDirectSoundTest, TheSpeakerConfigurationChoosesTheSpeakerMode) {
    const std::pair<uint32_t, int32_t> rows[] = {
        {0, SOUND_SPEAKERMODE_RAW},  // left as it was
        {1, SOUND_SPEAKERMODE_STEREO},
        {2, SOUND_SPEAKERMODE_MONO},
        {3, SOUND_SPEAKERMODE_QUAD},
        {4, SOUND_SPEAKERMODE_STEREO},
        {5, SOUND_SPEAKERMODE_SURROUND},
        {6, SOUND_SPEAKERMODE_5POINT1},
        {7, SOUND_SPEAKERMODE_7POINT1},
        {8, SOUND_SPEAKERMODE_7POINT1},
        {9, SOUND_SPEAKERMODE_RAW},
        {0x00050006, SOUND_SPEAKERMODE_5POINT1},  // the geometry in the high word is not read
    };
    for (const auto& [config, expected] : rows) {
        SCOPED_TRACE(config);
        m_config.devices[0].speakerConfig = config;
        Output();
        uint32_t caps = 0;
        // The mode starts as RAW, so the rows for 0 and 9, which set nothing, can be seen to leave
        // the caller's value alone.
        int32_t low = 0, high = 0, mode = SOUND_SPEAKERMODE_RAW, h2 = 0, h3 = 0, total = 0;
        ASSERT_EQ(SOUND_OK, D().getDriverCapsEx2(S(), 0, &caps, &low, &high, &mode, &h2, &h3, &total));
        EXPECT_EQ(expected, mode);
        Close();
    }
}

// The device keeps its default caps here and the output emulates both kinds of voices. Three inits
// follow: a plain one, one with limits from the system, and one whose primary buffer has no
// listener.
TEST_F(SoundOutputDirectSoundTest, InitHoldsHalfASecondAndEmulatesWhatTheCardLacks) {
    Output();
    ASSERT_EQ(SOUND_OK, Init(48000));
    // 23 blocks would last only 490.7 ms, so 24 is the smallest count that reaches half a second.
    EXPECT_EQ(24, m_output->m_blockCount);  // 24 x 1024 x 1000 / 48000 = 512 ms
    EXPECT_EQ(20, m_output->m_extraBlocks);
    EXPECT_TRUE(m_output->m_emulated2d);
    EXPECT_TRUE(m_output->m_emulated3d);
    EXPECT_EQ(32, m_output->m_count2d);
    EXPECT_EQ(32, m_output->m_count3d);
    EXPECT_EQ(100.0f, m_output->m_minRate);
    EXPECT_EQ(200000.0f, m_output->m_maxRate);
    EXPECT_TRUE(m_output->m_desktopWindow);
    EXPECT_NE(nullptr, m_output->m_listener);
    // Closes through the description first; the fixture's Close then releases a system whose
    // output is already closed.
    EXPECT_EQ(SOUND_OK, D().close(S()));
    Close();

    // The system's limits: a count below the minimum is none, above the maximum the maximum.
    Output();
    // Value 0 is the minimum of 2D voices and value 3 the maximum of 3D voices. The 32 emulated 2D
    // voices miss the minimum of 40, so none are made; the 32 in 3D are cut to 8.
    m_system->m_outputValues[0] = 40;
    m_system->m_outputValues[3] = 8;
    // Only its address is used: a window that is not null switches the desktop window off.
    int dummy = 0;
    ASSERT_EQ(SOUND_OK, Init(44100, 0, &dummy));
    EXPECT_FALSE(m_output->m_desktopWindow);
    EXPECT_EQ(0, m_output->m_count2d);
    EXPECT_EQ(nullptr, m_output->m_pool2d);
    EXPECT_EQ(8, m_output->m_count3d);
    Close();

    // A primary buffer without a listener: no 3D voices.
    m_config.failCall = DsCall::GET_LISTENER;
    Output();
    ASSERT_EQ(SOUND_OK, Init());
    // Init still succeeds. Losing the listener costs the 3D pool and nothing else, so the 2D
    // voices below are all there.
    EXPECT_EQ(nullptr, m_output->m_listener);
    EXPECT_EQ(0, m_output->m_count3d);
    EXPECT_EQ(nullptr, m_output->m_pool3d);
    EXPECT_EQ(32, m_output->m_count2d);
}

// Each row breaks one step of init. Whatever the step, the device, listener, voice pool and driver
// list have to be gone afterwards, so that a later init starts from nothing.
TEST_F(SoundOutputDirectSoundTest, RefusalsLeaveTheOutputClosed) {
    struct Row {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*configure)(DsConfig&);
        SoundResult result;
    };
    const Row rows[] = {
        {"cooperative level", [](DsConfig& c) { c.refuseCooperativeLevel = true; }, SOUND_ERR_OUTPUT_BUSY},
        {"primary format", [](DsConfig& c) { c.refusePrimaryFormat = true; }, SOUND_ERR_OUTPUT_FORMAT},
        {"primary buffer", [](DsConfig& c) { c.failCall = DsCall::CREATE_BUFFER; }, SOUND_ERR_OUTPUT_ALLOCATED},
        {"device", [](DsConfig& c) { c.failCall = DsCall::CREATE_DEVICE; }, SOUND_ERR_OUTPUT_INIT},
        {"caps", [](DsConfig& c) { c.failCall = DsCall::GET_CAPS; }, SOUND_ERR_OUTPUT_INIT},
        {"no device", [](DsConfig& c) { c.devices.clear(); }, SOUND_ERR_OUTPUT_INIT},
        {"no library", [](DsConfig& c) { c.hasCreate8 = c.hasCreate = false; }, SOUND_ERR_OUTPUT_INIT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows edit the shared config in place, so it is put back afterwards to keep failures from
        // adding up.
        DsConfig saved = m_config;
        row.configure(m_config);
        Output();
        EXPECT_EQ(row.result, Init());
        EXPECT_EQ(nullptr, m_output->m_ds);
        EXPECT_EQ(nullptr, m_output->m_device);
        EXPECT_EQ(nullptr, m_output->m_listener);
        EXPECT_EQ(nullptr, m_output->m_pool2d);
        EXPECT_EQ(0, m_output->m_driverCount);
        Close();
        m_config = saved;
    }
}

// The script played by the polled mixer, one pass per block on the device's clock: the
// mix buffer plays its first blocks of silence, then exactly what the WAV writer writes.
TEST_F(SoundOutputDirectSoundTest, TheMixBufferPlaysWhatTheWavWriterWrites) {
    const std::vector<int16_t> expected = SoundScriptReference();

    // The script builds a system of its own instead of using Output, so the configuration has to
    // be handed over here.
    DsConfigure(m_config);
    std::vector<uint8_t> played;
    {
        CSoundScript script(SOUND_OUTPUT_DSOUND);
        auto* output = dynamic_cast<SoundOutputDirectSound*>(script.m_system->m_output);
        ASSERT_NE(nullptr, output);
        SoundThreadStop(&output->m_thread);  // the test runs the passes
        ASSERT_NE(nullptr, output->m_mixSample);
        DsBuffer* mix = output->m_mixSample->m_buffer;
        const DsBufferView started = DsInspectBuffer(mix);
        // In DirectSound's units 0 is full volume and, for the pan, the centre, so the device
        // passes the mix through unchanged.
        EXPECT_EQ(0, started.volume);
        EXPECT_EQ(0, started.pan);
        EXPECT_EQ(44100u, started.frequency);
        EXPECT_TRUE(started.playing);
        EXPECT_EQ(DSBPLAY_LOOPING, started.playFlags);
        EXPECT_EQ(uint32_t{DSBCAPS_GLOBALFOCUS}, started.flags & DSBCAPS_GLOBALFOCUS);  // the desktop window
        // At 44100 Hz, 22 blocks last 510.8 ms and 21 only 487.6, so 22 is the smallest count that
        // reaches half a second. A frame is 4 bytes, 16-bit stereo.
        EXPECT_EQ(22u * L * 4, started.bytes);
        for (int32_t block = 0; block < SOUND_SCRIPT_LENGTH; ++block) {
            script.Before(block);
            SoundSystemUpdate(script.m_system);
            // Moves the clock on by one block so that the pass after it finds one block to refill.
            // A step is 1024.002 frames, so 500 steps go by before the clock is a whole frame
            // ahead.
            DsStep(BLOCK_US);
            ASSERT_EQ(SOUND_OK, SoundOutputPolledPass(output));
        }
        // After the last pass N blocks are still queued. They have to play out, or the end of the
        // script would be missing from the data.
        DsStep(BLOCK_US * N);
        // Copied before stop, which gives up the mix sample and its buffer.
        played = DsInspectBuffer(mix).played;
        SoundOutputState* state = SoundOutputCallState(output);
        EXPECT_EQ(SOUND_OK, output->m_description.stop(state));
        EXPECT_EQ(nullptr, output->m_mixSample);
        EXPECT_EQ(SOUND_ERR_UNINITIALIZED, output->m_description.stop(state));
    }
    // N blocks of silence that were queued at the start, then the script's blocks, at 4 bytes a
    // frame.
    ASSERT_EQ(size_t{L} * 4 * (N + SOUND_SCRIPT_LENGTH), played.size());
    EXPECT_TRUE(std::all_of(played.begin(), played.begin() + L * 4 * N, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(0, memcmp(expected.data(), played.data() + L * 4 * N, expected.size() * 2));
}

// The same script on a device that plays through ALSA (the file plugin keeps what it
// is given; the device clock is the manual one, so the PCM takes one block per pass):
// the PCM receives the mix buffer's first blocks of silence, then exactly what the WAV
// writer writes. A device whose PCM does not open fails init with the output's own
// result and a log line, leaving the output closed.
TEST_F(SoundOutputDirectSoundTest, OnAnAlsaDeviceThePcmReceivesWhatTheWavWriterWrites) {
    const std::vector<int16_t> expected = SoundScriptReference();

    CAlsaFileConf alsa;
    m_config.devices = {SoundOutputDirectSoundDevice(1, "ALSA play"), SoundOutputDirectSoundDevice(2, "Absent")};
    // Only the first device plays through the file plugin; the second names a card that does not
    // exist and is used further down.
    m_config.devices[0].alsaName = "ksplay";
    m_config.devices[1].alsaName = "hw:CARD=KsNoSuchCard";
    DsConfigure(m_config);
    {
        CSoundScript script(SOUND_OUTPUT_DSOUND);
        auto* output = dynamic_cast<SoundOutputDirectSound*>(script.m_system->m_output);
        ASSERT_NE(nullptr, output);
        SoundThreadStop(&output->m_thread);  // the test runs the passes
        for (int32_t block = 0; block < SOUND_SCRIPT_LENGTH; ++block) {
            script.Before(block);
            SoundSystemUpdate(script.m_system);
            DsStep(BLOCK_US);
            ASSERT_EQ(SOUND_OK, SoundOutputPolledPass(output));
        }
        DsStep(BLOCK_US * N);
    }
    // Read after the script has gone out of scope, when the device is closed and all it was given
    // has been written.
    const std::vector<uint8_t> played = alsa.Played();
    ASSERT_EQ(size_t{L} * 4 * (N + SOUND_SCRIPT_LENGTH), played.size());
    EXPECT_TRUE(std::all_of(played.begin(), played.begin() + L * 4 * N, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(0, memcmp(expected.data(), played.data() + L * 4 * N, expected.size() * 2));

    Output();
    // Starts after Output, so the single line expected below can only come from the failed init.
    CLogCapture log;
    int32_t rate = 44100, format = SOUND_FORMAT_PCM16, mode = SOUND_SPEAKERMODE_STEREO;
    EXPECT_EQ(SOUND_ERR_OUTPUT_INIT, D().initEx(S(), 1, 0, &rate, 2, &format, &mode, L, N, nullptr, nullptr, nullptr));
    EXPECT_EQ(nullptr, m_output->m_device);
    const std::vector<std::string> lines = log.Take(LOG_TYPE_ERROR);
    ASSERT_EQ(1u, lines.size());
    // Only the start of the line is compared, because the text after it is the reason for the
    // failure and may differ from system to system.
    EXPECT_EQ(0u, lines[0].find("DirectSound: ALSA device 'hw:CARD=KsNoSuchCard' does not open: ")) << lines[0];
}

// Ten seconds of a 1 kHz tone the engine mixes reach the ALSA PCM exactly as the WAV
// writer writes the same mix, none lost, none repeated.
TEST_F(SoundOutputDirectSoundTest, TenSecondsOfAToneTheEngineMixesReachTheAlsaPcmFrameForFrame) {
    const std::vector<float> expected = SoundToneReference(44100);
    CAlsaFileConf alsa;
    m_config.devices[0].alsaName = "ksplay";
    DsConfigure(m_config);
    {
        CSoundToneScene scene(SOUND_OUTPUT_DSOUND, SOUND_INIT_NO_STREAM_THREAD, nullptr, 44100);
        auto* output = dynamic_cast<SoundOutputDirectSound*>(scene.m_system->m_output);
        ASSERT_NE(nullptr, output);
        SoundThreadStop(&output->m_thread);  // the test runs the passes
        scene.Play();
        // Runs for a second longer than the tone, so that the end of the tone leaves the queue of
        // blocks before the device closes.
        for (uint32_t mixed = 0; mixed < (SOUND_TONE_SECONDS + 1) * 44100; mixed += L) {
            SoundSystemUpdate(scene.m_system);
            DsStep(BLOCK_US);
            ASSERT_EQ(SOUND_OK, SoundOutputPolledPass(output));
        }
    }
    const std::vector<uint8_t> played = alsa.Played();
    std::vector<float> heard;
    // Joins two little-endian bytes to a signed 16-bit sample and scales it by 32768, so it can be
    // set against the reference's floats.
    for (size_t i = 0; i + 1 < played.size(); i += 2)
        heard.push_back(static_cast<float>(static_cast<int16_t>(played[i] | played[i + 1] << 8)) / 32768.0f);
    SoundExpectToneArrived(expected, SoundSounding(heard.data(), heard.size() / 2, 2), 44100);
}

// A plain PCM record is enough for mono or stereo 16-bit sound; six channels or float data take
// the extensible record. That one needs version 9, and without it such formats are refused. Each
// row also fixes which error a refused format gives.
TEST_F(SoundOutputDirectSoundTest, SamplesTakeTheFormatRecordTheirKindNeeds) {
    CTempFolder system;
    std::ofstream(system.SysSub("d3d9.dll")) << "x";
    struct Row {
        const char* name;
        bool version9;
        uint32_t mode;
        int32_t format;
        int32_t channels;
        SoundResult result;
        uint16_t tag;
        // Null for rows that expect the plain record, which has no sub-format or channel mask to
        // compare.
        const uint8_t* subFormat;
        uint32_t mask;
    };
    const Row rows[] = {
        {"3D with 4 channels", true, SOUND_MODE_3D, SOUND_FORMAT_PCM16, 4, SOUND_ERR_FORMAT, 0, nullptr, 0},
        {"3D float", true, SOUND_MODE_3D, SOUND_FORMAT_PCMFLOAT, 1, SOUND_ERR_FORMAT, 0, nullptr, 0},
        {"5.1 16-bit", true, SOUND_MODE_2D, SOUND_FORMAT_PCM16, 6, SOUND_OK, WAVE_TAG_EXTENSIBLE, WAVE_SUBFORMAT_PCM,
         0x3F},
        {"float stereo", true, SOUND_MODE_2D, SOUND_FORMAT_PCMFLOAT, 2, SOUND_OK, WAVE_TAG_EXTENSIBLE,
         WAVE_SUBFORMAT_FLOAT, 0x3F},
        {"16-bit stereo", true, SOUND_MODE_2D, SOUND_FORMAT_PCM16, 2, SOUND_OK, WAVE_TAG_PCM, nullptr, 0},
        {"3D mono", true, SOUND_MODE_3D, SOUND_FORMAT_PCM16, 1, SOUND_OK, WAVE_TAG_PCM, nullptr, 0},
        {"24-bit before version 9", false, SOUND_MODE_2D, SOUND_FORMAT_PCM24, 2, SOUND_ERR_FORMAT, 0, nullptr, 0},
        {"6 channels before version 9", false, SOUND_MODE_2D, SOUND_FORMAT_PCM16, 6, SOUND_ERR_FORMAT, 0, nullptr, 0},
        {"block format 7", true, SOUND_MODE_2D, SOUND_FORMAT_BLOCK64, 2, SOUND_ERR_NEEDS_SOFTWARE, 0, nullptr, 0},
        {"block format 10", true, SOUND_MODE_2D, SOUND_FORMAT_OPAQUE_B, 2, SOUND_ERR_NEEDS_SOFTWARE, 0, nullptr, 0},
        {"block format 6", true, SOUND_MODE_2D, SOUND_FORMAT_BLOCK14, 2, SOUND_ERR_FORMAT, 0, nullptr, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_config.systemDirectory = row.version9 ? system.SysSub("") : "";
        Output();
        // Set directly so that the mask can be traced: the float stereo row also expects 0x3F, so
        // the mask follows the system's speaker mode and not the sample's two channels.
        m_system->m_speakerMode = SOUND_SPEAKERMODE_5POINT1;
        ASSERT_EQ(SOUND_OK, Init());
        EXPECT_EQ(row.version9 ? 9 : 8, m_output->m_version);
        SoundResult result = SOUND_OK;
        SoundSampleDirectSound* sample = Sample(row.mode, row.format, row.channels, 100, &result);
        EXPECT_EQ(row.result, result);
        if (row.result == SOUND_OK && sample) {
            const DsBufferView view = DsInspectBuffer(sample->m_buffer);
            EXPECT_EQ(row.tag, view.format.tag);
            EXPECT_EQ(44100u, view.format.rate);
            // The buffer is 100 frames long: 1200 bytes for six 16-bit channels, 400 for stereo.
            EXPECT_EQ(100u * view.format.blockAlign, view.bytes);
            if (row.subFormat) {
                EXPECT_EQ(22, view.format.extraSize);
                EXPECT_EQ(view.format.bits, view.format.validBits);
                EXPECT_EQ(row.mask, view.format.channelMask);
                EXPECT_EQ(0, memcmp(row.subFormat, view.format.subFormat, 16));
            }
            // Desktop window: global focus; not single-buffered: deferred location.
            const uint32_t expected = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY |
                                      DSBCAPS_GLOBALFOCUS | DSBCAPS_LOCDEFER |
                                      ((row.mode & SOUND_MODE_3D) ? DSBCAPS_CTRL3D : DSBCAPS_CTRLPAN);
            // Where the buffer ended up is not part of this check, so the software-location flag
            // is masked out before comparing.
            EXPECT_EQ(expected, view.flags & ~uint32_t{DSBCAPS_LOCSOFTWARE});
            EXPECT_EQ(SOUND_OK, sample->Release(true));
        } else {
            EXPECT_EQ(nullptr, sample);
        }
        Close();
    }
}

// Follows two samples through memory counting, a wrapped lock with 8-bit data, a lost buffer and
// release.
TEST_F(SoundOutputDirectSoundTest, SampleMemoryEightBitDataAndLostBuffers) {
    Output();
    // 0x400 is the init flag that selects the light HRTF algorithm checked below.
    ASSERT_EQ(SOUND_OK, Init(44100, 0x400));
    SoundSampleDirectSound* a = Sample(SOUND_MODE_2D, SOUND_FORMAT_PCM16, 2, 1000);
    SoundSampleDirectSound* b = Sample(SOUND_MODE_3D, SOUND_FORMAT_PCM8, 1, 1000);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    // Emulated 3D takes the algorithm of the init flags.
    const DsGuid algorithm = DsInspectBuffer(b->m_buffer).algorithm;
    EXPECT_EQ(0, memcmp(&SOUND_DS_ALGORITHM_HRTF_LIGHT, &algorithm, 16));
    int32_t used = 0, peak = 0, total = -1;
    ASSERT_EQ(SOUND_OK, D().getHardwareSampleCounts(S(), &used, &peak, &total));
    // 1000 stereo 16-bit frames take 4000 bytes and 1000 mono 8-bit frames take 1000.
    EXPECT_EQ(5000, used);
    EXPECT_EQ(5000, peak);
    EXPECT_EQ(0, total);
    EXPECT_EQ(uint8_t{0x80}, DsInspectBuffer(b->m_buffer).data[0]);  // silence, unsigned

    void *p1 = nullptr, *p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    // The lock begins 2 bytes before the end of a 1000-byte buffer, so it comes back as two parts
    // of 2 bytes each.
    ASSERT_EQ(SOUND_OK, b->Lock(998, 4, &p1, &p2, &l1, &l2));
    ASSERT_EQ(2u, l1);
    ASSERT_EQ(2u, l2);
    // The caller writes signed samples and DirectSound keeps 8-bit data unsigned, so unlocking
    // shifts each byte by 128: -128 becomes 0, -1 becomes 127, 0 becomes 128 and 127 becomes 255.
    // The first two land at 998 and 999, the others at 0 and 1.
    const int8_t written[4] = {-128, -1, 0, 127};
    memcpy(p1, written, 2);
    memcpy(p2, written + 2, 2);
    ASSERT_EQ(SOUND_OK, b->Unlock(p1, p2, l1, l2));
    const std::vector<uint8_t> data = DsInspectBuffer(b->m_buffer).data;
    EXPECT_EQ((std::vector<uint8_t>{128, 255, 0, 127}), (std::vector<uint8_t>{data[0], data[1], data[998], data[999]}));

    // A lost buffer is restored, played again and locked once more.
    DsLoseBuffers();
    // The caller sees an ordinary successful lock; that the buffer had to be restored shows only
    // in the counters read below.
    ASSERT_EQ(SOUND_OK, a->Lock(0, 16, &p1, &p2, &l1, &l2));
    EXPECT_NE(nullptr, p1);
    EXPECT_EQ(16u, l1);
    const DsBufferView restored = DsInspectBuffer(a->m_buffer);
    EXPECT_EQ(1u, restored.restores);
    EXPECT_TRUE(restored.playing);
    EXPECT_EQ(DSBPLAY_LOOPING | DSBPLAY_LOCSOFTWARE, restored.playFlags);
    EXPECT_EQ(SOUND_OK, a->Unlock(p1, p2, l1, l2));
    // 4000 is the length of the buffer, so the first offset past its end is refused.
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, a->Lock(4000, 4, &p1, &p2, &l1, &l2));

    ASSERT_EQ(SOUND_OK, b->Release(true));
    ASSERT_EQ(SOUND_OK, D().getHardwareSampleCounts(S(), &used, &peak, nullptr));
    EXPECT_EQ(4000, used);
    // The peak stays at the highest use, while the current count drops by the released 1000 bytes.
    EXPECT_EQ(5000, peak);
    a->m_system = nullptr;
    // A refused release leaves the sample alive, so it can be released properly once its system is
    // back.
    EXPECT_EQ(SOUND_ERR_UNINITIALIZED, a->Release(true));
    a->m_system = m_system;
    EXPECT_EQ(SOUND_OK, a->Release(true));
}

// Three voices are set up by hand, one each for 16-bit, float and 3D samples, and the values that
// reach their buffers are read back.
TEST_F(SoundOutputDirectSoundTest, VoicesSendVolumesPansAndPositionsInDirectSoundsUnits) {
    CTempFolder system;
    std::ofstream(system.SysSub("d3d9.dll")) << "x";
    m_config.systemDirectory = system.SysSub("");  // version 9: float samples
    Started();
    SoundSampleDirectSound* flat = Sample(SOUND_MODE_2D, SOUND_FORMAT_PCM16, 1, 44100);
    SoundSampleDirectSound* floating = Sample(SOUND_MODE_2D, SOUND_FORMAT_PCMFLOAT, 1, 100);
    SoundSampleDirectSound* positioned = Sample(SOUND_MODE_3D, SOUND_FORMAT_PCM16, 1, 100);
    ASSERT_NE(nullptr, flat);
    ASSERT_NE(nullptr, floating);
    ASSERT_NE(nullptr, positioned);
    // Stands in for the channel that would own the voices. It lives on the stack, so the voices
    // have to be taken off it before the test ends.
    SoundChannel parent;
    SoundChannelDirectSound* voices[3] = {&m_output->m_channels2d[0], &m_output->m_channels2d[1],
                                          &m_output->m_channels3d[0]};
    SoundSampleDirectSound* sounds[3] = {flat, floating, positioned};
    for (int i = 0; i < 3; ++i) {
        // No play call is involved, so channel, sound and mode are linked here; SetupForSound
        // works from these three.
        voices[i]->m_channel = &parent;
        voices[i]->m_sound = sounds[i];
        voices[i]->m_mode = sounds[i]->m_mode;
        ASSERT_EQ(SOUND_OK, voices[i]->SetupForSound());
        // Each voice has a buffer apart from the sample's own, so its volume, pan and position do
        // not touch the sample or other voices.
        EXPECT_NE(sounds[i]->m_buffer, voices[i]->m_buffer);  // a duplicate
    }
    SoundChannelDirectSound& v = *voices[0];
    // DirectSound counts in hundredths of a decibel: 2000 * log10(0.5) is -602.06, sent as -602,
    // and 0.25 gives -1204. Zero has no logarithm and is sent as the lowest value, -10000.
    const std::pair<float, int32_t> volumes[] = {{1.0f, 0}, {0.5f, -602}, {0.25f, -1204}, {0.0f, -10000}};
    for (const auto& [volume, sent] : volumes) {
        ASSERT_EQ(SOUND_OK, v.SetVolume(volume));
        EXPECT_EQ(sent, DsInspectBuffer(v.m_buffer).volume) << volume;
    }
    ASSERT_EQ(SOUND_OK, voices[1]->SetVolume(0.0f));
    // On a float sample, silence is sent as -8000 and not as -10000.
    EXPECT_EQ(-8000, DsInspectBuffer(voices[1]->m_buffer).volume);
    // The sign names the side and the size is how far the other side is turned down: at half way
    // that side keeps 0.5, which is 602 hundredths of a decibel.
    const std::pair<float, int32_t> pans[] = {{0.0f, 0}, {-1.0f, -10000}, {1.0f, 10000}, {-0.5f, -602}, {0.5f, 602}};
    for (const auto& [pan, sent] : pans) {
        ASSERT_EQ(SOUND_OK, v.SetPan(pan, 1.0f));
        EXPECT_EQ(sent, DsInspectBuffer(v.m_buffer).pan) << pan;
    }
    // A 3D voice gets its place from its position, and its buffer was made without pan control.
    EXPECT_EQ(SOUND_ERR_FORMAT, voices[2]->SetPan(0.0f, 1.0f));

    // 500 ms of 16-bit mono at 44100 Hz.
    ASSERT_EQ(SOUND_OK, v.SetPosition(500, SOUND_CHANNEL_UNIT_MS));
    uint32_t at = 0;
    ASSERT_EQ(SOUND_OK, v.GetPosition(&at, SOUND_CHANNEL_UNIT_PCMBYTES));
    // 0.5 s at 44100 frames of 2 bytes each is 44100 bytes, or 22050 frames.
    EXPECT_EQ(44100u, at);
    ASSERT_EQ(SOUND_OK, v.GetPosition(&at, SOUND_CHANNEL_UNIT_PCM));
    EXPECT_EQ(22050u, at);
    ASSERT_EQ(SOUND_OK, v.GetPosition(&at, SOUND_CHANNEL_UNIT_MS));
    EXPECT_EQ(500u, at);
    ASSERT_EQ(SOUND_OK, v.SetPosition(1000, SOUND_CHANNEL_UNIT_PCM));
    ASSERT_EQ(SOUND_OK, v.GetPosition(&at, SOUND_CHANNEL_UNIT_PCMBYTES));
    EXPECT_EQ(2000u, at);
    ASSERT_EQ(SOUND_OK, v.SetPosition(6, SOUND_CHANNEL_UNIT_PCMBYTES));
    ASSERT_EQ(SOUND_OK, v.GetPosition(&at, SOUND_CHANNEL_UNIT_PCM));
    EXPECT_EQ(3u, at);
    // A unit that the voice does not know is refused for setting and for reading alike.
    EXPECT_EQ(SOUND_ERR_FORMAT, v.SetPosition(1, 3));
    EXPECT_EQ(SOUND_ERR_FORMAT, v.GetPosition(&at, 8));

    // Play, pause and stop.
    ASSERT_EQ(SOUND_OK, v.Start());
    // The looping flag is absent: this voice plays its sample once, unlike the buffers that the
    // output plays itself.
    EXPECT_EQ(DSBPLAY_LOCSOFTWARE, DsInspectBuffer(v.m_buffer).playFlags);
    ASSERT_EQ(SOUND_OK, v.SetPaused(true));
    EXPECT_FALSE(DsInspectBuffer(v.m_buffer).playing);
    ASSERT_EQ(SOUND_OK, v.SetPaused(false));
    EXPECT_TRUE(DsInspectBuffer(v.m_buffer).playing);
    bool playing = false;
    ASSERT_EQ(SOUND_OK, v.IsPlaying(&playing));
    EXPECT_TRUE(playing);
    for (SoundChannelDirectSound* voice : voices) {
        // Stopping gives up the voice's duplicate. The links are then cleared because the voice
        // stays in the output's pool after the parent and the samples are gone.
        ASSERT_EQ(SOUND_OK, voice->StopInternal(true, true));
        EXPECT_EQ(nullptr, voice->m_buffer);
        voice->m_channel = nullptr;
        voice->m_sound = nullptr;
    }
    for (SoundSampleDirectSound* sound : sounds)
        EXPECT_EQ(SOUND_OK, sound->Release(true));
}

// Follows one 3D voice. Changes to a voice that is not playing are held back and applied together
// by the commit in update, while a playing voice sends them at once. Commit and call counts show
// that an update without changes sends nothing.
TEST_F(SoundOutputDirectSoundTest, ThreeDimensionalChangesWaitForTheUpdatesOneCommitUnlessTheVoicePlays) {
    Started();
    SoundSampleDirectSound* positioned = Sample(SOUND_MODE_3D, SOUND_FORMAT_PCM16, 1, 100);
    ASSERT_NE(nullptr, positioned);
    SoundChannel parent;
    parent.m_position[0] = 1.0f;
    parent.m_position[1] = 2.0f;
    parent.m_position[2] = 3.0f;
    parent.m_dopplerLevel = 0.5f;
    parent.m_minDistance = 2.0f;
    parent.m_maxDistance = 50.0f;
    // The listener moves as well, because the velocity sent for a voice depends on both: listener
    // + level * (voice - listener).
    m_system->m_listeners[0].velocity = {2.0f, 0.0f, 4.0f};
    SoundChannelDirectSound& v = m_output->m_channels3d[0];
    v.m_channel = &parent;
    v.m_sound = positioned;
    v.m_mode = SOUND_MODE_3D;
    ASSERT_EQ(SOUND_OK, v.SetupForSound());
    DsBufferView view = DsInspectBuffer(v.m_buffer3d);
    EXPECT_EQ(2.0f, view.applied.minDistance);
    EXPECT_EQ(50.0f, view.applied.maxDistance);
    // Setup applies the distances directly and leaves nothing waiting for a commit.
    EXPECT_FALSE(view.pending);

    ASSERT_EQ(SOUND_OK, D().update(S()));  // the first update sends the listener
    DsListener* listener = m_output->m_listener;
    const uint32_t commits = DsInspectListener(listener).commits;
    const uint32_t listenerSets = DsCallCount(DsCall::LISTENER_SET_ALL);
    EXPECT_EQ(1u, listenerSets);
    EXPECT_FALSE(m_output->m_listenerDirty);
    // The update placed the voice too: its doppler level is not 1.
    EXPECT_EQ(2.0f, DsInspectBuffer(v.m_buffer3d).applied.velocity.z);

    // Not playing: deferred to the update, whose commit applies it once.
    parent.m_velocity[2] = 10.0f;
    ASSERT_EQ(SOUND_OK, v.Set3dAttributes());
    view = DsInspectBuffer(v.m_buffer3d);
    EXPECT_TRUE(view.pending);
    // The old z velocity is still in force: 4 + 0.5 * (0 - 4) = 2, from the first update, when the
    // voice itself stood still.
    EXPECT_EQ(2.0f, view.applied.velocity.z);
    ASSERT_EQ(SOUND_OK, D().update(S()));
    view = DsInspectBuffer(v.m_buffer3d);
    EXPECT_FALSE(view.pending);
    // Half the doppler level: halfway between the listener's velocity and the voice's.
    EXPECT_EQ(1.0f, view.applied.velocity.x);
    // z is 4 + 0.5 * (10 - 4) = 7; x above is 2 + 0.5 * (0 - 2) = 1.
    EXPECT_EQ(7.0f, view.applied.velocity.z);
    EXPECT_EQ(3.0f, view.applied.position.z);
    // Both update calls went through one commit each, and the first is already part of the count
    // taken above.
    EXPECT_EQ(commits + 1, DsInspectListener(listener).commits);
    // Nothing changed: nothing is sent.
    ASSERT_EQ(SOUND_OK, D().update(S()));
    EXPECT_EQ(commits + 1, DsInspectListener(listener).commits);
    EXPECT_EQ(listenerSets, DsCallCount(DsCall::LISTENER_SET_ALL));

    parent.m_minDistance = 3.0f;
    ASSERT_EQ(SOUND_OK, v.Set3dMinMaxDistance());
    EXPECT_TRUE(DsInspectBuffer(v.m_buffer3d).pending);
    ASSERT_EQ(SOUND_OK, D().update(S()));
    EXPECT_EQ(commits + 2, DsInspectListener(listener).commits);
    EXPECT_EQ(3.0f, DsInspectBuffer(v.m_buffer3d).applied.minDistance);

    // Playing: at once, and right-handed coordinates negate z.
    v.m_flags |= SOUND_REAL_PLAYING;
    // The flag was set by hand, which is enough to choose the immediate path; the buffer itself
    // was not started.
    parent.m_minDistance = 4.0f;
    ASSERT_EQ(SOUND_OK, v.Set3dMinMaxDistance());
    EXPECT_FALSE(DsInspectBuffer(v.m_buffer3d).pending);
    EXPECT_EQ(4.0f, DsInspectBuffer(v.m_buffer3d).applied.minDistance);
    // The flag is read when attributes are sent, so it works after init too. Position 3 and
    // velocity 7 are then sent as -3 and -7.
    m_system->m_initFlags |= SOUND_INIT_RIGHT_HANDED;
    ASSERT_EQ(SOUND_OK, v.Set3dAttributes());
    view = DsInspectBuffer(v.m_buffer3d);
    EXPECT_FALSE(view.pending);
    EXPECT_EQ(-3.0f, view.applied.position.z);
    EXPECT_EQ(-7.0f, view.applied.velocity.z);
    ASSERT_EQ(SOUND_OK, v.SetMode(SOUND_MODE_3D | SOUND_MODE_HEAD_RELATIVE));
    EXPECT_EQ(DS3DMODE_HEADRELATIVE, DsInspectBuffer(v.m_buffer3d).applied.mode);

    // Takes back the hand-set flag before stopping, so the voice goes back to the pool as it was.
    v.m_flags &= ~SOUND_REAL_PLAYING;
    ASSERT_EQ(SOUND_OK, v.StopInternal(true, true));
    v.m_channel = nullptr;
    v.m_sound = nullptr;
    EXPECT_EQ(SOUND_OK, positioned->Release(true));
}

// A record target: a software sound of 16-bit frames.
SoundSample* Target(SoundSystem* s, int32_t channels, uint32_t frames) {
    SoundCodecWaveFormat format = {};
    format.format = SOUND_FORMAT_PCM16;
    format.channels = channels;
    format.lengthPcm = frames;
    SoundSample* sample = nullptr;
    EXPECT_EQ(SOUND_OK, SoundOutputSoftwareCreateSample(s->m_softwareOutput, 0, &format, &sample));
    // Recording reads format, channels, length and frequency from the sample itself, so they are
    // set here by hand. The caller owns the result and deletes it.
    sample->m_format = SOUND_FORMAT_PCM16;
    sample->m_channels = channels;
    sample->m_length = frames;
    sample->m_defaultFrequency = 44100.0f;
    return sample;
}

// Records through the fake microphone: the capture format and length come from the target, and
// DsStep brings in source bytes whose values can be worked out from their position.
TEST_F(SoundOutputDirectSoundTest, RecordingFillsACaptureBufferOfTheTargetsLength) {
    Started();
    int32_t count = 0;
    ASSERT_EQ(SOUND_OK, D().recordGetNumDrivers(S(), &count));
    EXPECT_EQ(1, count);
    char name[32];
    SoundGuid guid = {};
    ASSERT_EQ(SOUND_OK, D().recordGetDriverInfo(S(), 0, name, sizeof(name), &guid));
    EXPECT_STREQ("Microphone A", name);
    EXPECT_TRUE(SameId(guid, SoundOutputDirectSoundId(100)));
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, D().recordGetDriverInfo(S(), 1, name, sizeof(name), &guid));

    SoundSample* target = Target(m_system, 2, 44100);
    ASSERT_EQ(SOUND_OK, D().recordStart(S(), 0, target, 1));
    const WaveFormat f = DsCaptureFormat(m_output->m_captureBuffer);
    EXPECT_EQ(WAVE_TAG_EXTENSIBLE, f.tag);
    EXPECT_EQ(22, f.extraSize);
    EXPECT_EQ(2, f.channels);
    EXPECT_EQ(44100u, f.rate);
    EXPECT_EQ(16, f.validBits);
    EXPECT_EQ(4, f.blockAlign);
    // 44100 frames of 4 bytes each.
    EXPECT_EQ(176400u, f.bytesPerSecond);
    EXPECT_EQ(0u, f.channelMask);
    EXPECT_EQ(0, memcmp(WAVE_SUBFORMAT_PCM, f.subFormat, 16));
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    // The buffer is as long as the target, 44100 frames * 4 bytes, so a lock of the whole of it
    // comes back in one part.
    ASSERT_EQ(SOUND_OK, D().recordLock(S(), 0, 176400, &p1, &p2, &l1, &l2));  // one second
    EXPECT_EQ(176400u, l1);
    EXPECT_EQ(0u, l2);
    EXPECT_EQ(SOUND_OK, D().recordUnlock(S(), p1, p2, l1, l2));

    DsStep(100000);  // 17640 bytes
    uint32_t position = 0;
    ASSERT_EQ(SOUND_OK, D().recordGetPosition(S(), &position));
    // 17640 bytes at 4 bytes a frame.
    EXPECT_EQ(4410u, position);
    // Reaches across the write position: the first 10 bytes were captured, up to byte 17639, and
    // the rest have not been written and read as zero.
    ASSERT_EQ(SOUND_OK, D().recordLock(S(), 17630, 20, &p1, &p2, &l1, &l2));
    const auto* bytes = static_cast<const uint8_t*>(p1);
    EXPECT_EQ(DsSourceByte(17630), bytes[0]);
    EXPECT_EQ(DsSourceByte(17639), bytes[9]);
    EXPECT_EQ(0, bytes[10]);
    D().recordUnlock(S(), p1, p2, l1, l2);
    // A target that no longer reaches the read position.
    target->m_length = 4410;
    // The read position is now 4410, equal to the shortened length, so it lies just past the last
    // valid frame. The position is also set to 0, so the caller gets no stale value.
    EXPECT_EQ(SOUND_ERR_OUTPUT_DRIVER_CALL, D().recordGetPosition(S(), &position));
    EXPECT_EQ(0u, position);
    EXPECT_EQ(SOUND_OK, D().recordStop(S()));
    EXPECT_EQ(nullptr, m_output->m_captureBuffer);
    EXPECT_EQ(nullptr, m_output->m_captureDevice);
    // After stop there is no capture buffer to ask, which gives the same result as a failing
    // device.
    EXPECT_EQ(SOUND_ERR_OUTPUT_DRIVER_CALL, D().recordGetPosition(S(), &position));
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, D().recordStart(S(), 0, nullptr, 1));
    SOUND_DELETE(target);
}

TEST_F(SoundOutputDirectSoundTest, RefusedRecordingsAnswerTheirResults) {
    struct Row {
        const char* name;
        void (*configure)(DsConfig&);
        SoundResult start;
        // Kept apart from the start result because the two can differ: when only starting fails,
        // the buffer already exists and can still be locked.
        SoundResult lock;
    };
    const Row rows[] = {
        {"no capture library", [](DsConfig& c) { c.hasCaptureCreate8 = false; }, SOUND_ERR_OUTPUT_DRIVER_CALL,
         SOUND_ERR_OUTPUT_DRIVER_CALL},
        {"capture device", [](DsConfig& c) { c.failCall = DsCall::CAPTURE_CREATE; }, SOUND_ERR_OUTPUT_DRIVER_CALL,
         SOUND_ERR_OUTPUT_DRIVER_CALL},
        {"capture buffer", [](DsConfig& c) { c.failCall = DsCall::CAPTURE_CREATE_BUFFER; }, SOUND_ERR_FORMAT,
         SOUND_ERR_OUTPUT_DRIVER_CALL},
        {"start", [](DsConfig& c) { c.failCall = DsCall::CAPTURE_START; }, SOUND_ERR_OUTPUT_DRIVER_CALL, SOUND_OK},
        {"lock", [](DsConfig& c) { c.failCall = DsCall::CAPTURE_LOCK; }, SOUND_OK, SOUND_ERR_OUTPUT_DRIVER_CALL},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DsConfig saved = m_config;
        row.configure(m_config);
        Started();
        SoundSample* target = Target(m_system, 1, 4410);
        EXPECT_EQ(row.start, D().recordStart(S(), 0, target, 0));
        // Starts out not null and not zero, so the checks show that a failed lock clears all four
        // outputs.
        void *p1 = reinterpret_cast<void*>(1), *p2 = reinterpret_cast<void*>(1);
        uint32_t l1 = 1, l2 = 1;
        EXPECT_EQ(row.lock, D().recordLock(S(), 0, 100, &p1, &p2, &l1, &l2));
        if (row.lock != SOUND_OK) {
            // The copier is handed nothing to read.
            EXPECT_EQ(nullptr, p1);
            EXPECT_EQ(nullptr, p2);
            EXPECT_EQ(0u, l1 + l2);
        }
        // Stop has to succeed after a recording that never got going too, and give up whatever was
        // opened.
        EXPECT_EQ(SOUND_OK, D().recordStop(S()));
        EXPECT_EQ(nullptr, m_output->m_captureDevice);
        SOUND_DELETE(target);
        Close();
        m_config = saved;
    }
}

// Each row lets init succeed and then breaks one step of making a sample: the buffer, its 3D
// interface, or the lock and unlock of its memory. No half-made sample may come back.
TEST_F(SoundOutputDirectSoundTest, ASampleThatCannotBeMadeWholeIsNotHandedOut) {
    struct Row {
        DsCall call;
        int32_t skip;  // the init's own calls of the kind
        uint32_t mode;
        SoundResult result;
    };
    const Row rows[] = {
        {DsCall::CREATE_BUFFER, 1, SOUND_MODE_2D, SOUND_ERR_OUTPUT_ALLOCATED},
        {DsCall::QUERY_3D, 0, SOUND_MODE_3D | SOUND_MODE_SINGLE_BUFFER, SOUND_ERR_OUTPUT_ALLOCATED},
        {DsCall::LOCK, 0, SOUND_MODE_2D, SOUND_ERR_OUTPUT_DRIVER_CALL},
        {DsCall::UNLOCK, 0, SOUND_MODE_2D, SOUND_ERR_OUTPUT_DRIVER_CALL},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.call));
        m_config.failCall = row.call;
        // The count lets init's own primary buffer through, so that the failure hits the sample's
        // buffer.
        m_config.failSkip = row.skip;
        Output();
        ASSERT_EQ(SOUND_OK, Init());
        SoundResult result = SOUND_OK;
        EXPECT_EQ(nullptr, Sample(row.mode, SOUND_FORMAT_PCM16, 1, 100, &result));
        EXPECT_EQ(row.result, result);
        int32_t used = -1, peak = -1;
        ASSERT_EQ(SOUND_OK, D().getHardwareSampleCounts(S(), &used, &peak, nullptr));
        // The memory counted for the sample is taken back when a later step fails.
        EXPECT_EQ(0, used);
        Close();
    }
}

// On the tick clock, with the mixer thread running: the automatic choice below
// operating-system version 6 inits, plays and closes again and again.
TEST(SoundOutputDirectSoundCycles, TheAutomaticChoiceOnAnOldSystemPlaysAndCloses) {
    DsReset();
    // The version is shared by the whole process and steers the automatic choice, so it is set
    // once for the three cycles and raised to 10 at the end.
    SoundSystemSetOsMajorVersion(5);
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        CSoundScript script(SOUND_OUTPUT_AUTO);
        int32_t chosen = -1;
        ASSERT_EQ(SOUND_OK, SoundSystemGetOutput(script.m_system, &chosen));
        EXPECT_EQ(SOUND_OUTPUT_DSOUND, chosen);
        // Only the script's first block is prepared and nothing is compared: this checks that
        // start and close work while the mixer thread is running.
        script.Before(0);
        EXPECT_EQ(SOUND_OK, SoundSystemUpdate(script.m_system));
    }
    SoundSystemSetOsMajorVersion(10);
}

// ---- EAX ----------------------------------------------------------------------------------

// Appends a value's little-endian bytes.
template <class T>
void Put(std::vector<uint8_t>& bytes, T value) {
    uint8_t raw[sizeof(T)];
    // Copying the bytes of one field at a time keeps padding out of the expected data, so it
    // describes the record's layout and not the compiler's.
    memcpy(raw, &value, sizeof(T));
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

// Takes a record as it lies in memory, padding included, so it suits records made up of fields
// without gaps.
template <class T>
std::vector<uint8_t> Bytes(const T& value) {
    std::vector<uint8_t> bytes(sizeof(T));
    memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

// A reverb record whose every field differs.
SoundReverbProperties Reverb(int32_t instance, int32_t environment) {
    SoundReverbProperties p = {};
    p.instance = instance;
    p.environment = environment;
    p.environmentSize = 7.5f;
    p.environmentDiffusion = 0.5f;
    p.room = -1000;
    p.roomHf = -100;
    p.roomLf = -10;
    p.decayTime = 1.5f;
    p.decayHfRatio = 0.8f;
    p.decayLfRatio = 1.1f;
    p.reflections = -2602;
    p.reflectionsDelay = 0.007f;
    p.reflectionsPan[0] = 0.1f;
    p.reflectionsPan[1] = 0.2f;
    p.reflectionsPan[2] = 0.3f;
    p.reverb = 200;
    p.reverbDelay = 0.011f;
    p.reverbPan[0] = 0.4f;
    p.reverbPan[1] = 0.5f;
    p.reverbPan[2] = 0.6f;
    p.echoTime = 0.25f;
    p.echoDepth = 0.1f;
    p.modulationTime = 0.3f;
    p.modulationDepth = 0.2f;
    p.airAbsorptionHf = -5.0f;
    p.hfReference = 5000.0f;
    p.lfReference = 250.0f;
    p.roomRolloff = 0.25f;
    p.diffusion = 100.0f;
    p.density = 90.0f;
    // Has a bit above the low six, so the tests can see that the cards' records keep only 0x3F of
    // it.
    p.flags = 0x13F;
    return p;
}

// The expected bytes are put together field by field in the card's order. A field that is moved,
// added or given another size then shows up, even if the struct and the conversion were changed
// together.
TEST(SoundEaxRecords, ListenerRecordsAreTheCardsLayoutsBuiltFromTheReverbRecord) {
    const SoundReverbProperties p = Reverb(0, -1);
    std::vector<uint8_t> eax2;
    Put(eax2, p.room);
    Put(eax2, p.roomHf);
    Put(eax2, p.roomRolloff);
    Put(eax2, p.decayTime);
    Put(eax2, p.decayHfRatio);
    Put(eax2, p.reflections);
    Put(eax2, p.reflectionsDelay);
    Put(eax2, p.reverb);
    Put(eax2, p.reverbDelay);
    Put(eax2, uint32_t{0});  // a negative environment
    Put(eax2, p.environmentSize);
    Put(eax2, p.environmentDiffusion);
    Put(eax2, p.airAbsorptionHf);
    // 0x13F from the reverb record, cut to the six flag bits.
    Put(eax2, uint32_t{0x3F});
    EXPECT_EQ(eax2, Bytes(SoundEax2ListenerFrom(p)));

    std::vector<uint8_t> eax3;
    Put(eax3, uint32_t{0});
    for (float f : {p.environmentSize, p.environmentDiffusion})
        Put(eax3, f);
    for (int32_t v : {p.room, p.roomHf, p.roomLf})
        Put(eax3, v);
    for (float f : {p.decayTime, p.decayHfRatio, p.decayLfRatio})
        Put(eax3, f);
    Put(eax3, p.reflections);
    for (float f : {p.reflectionsDelay, p.reflectionsPan[0], p.reflectionsPan[1], p.reflectionsPan[2]})
        Put(eax3, f);
    Put(eax3, p.reverb);
    for (float f : {p.reverbDelay, p.reverbPan[0], p.reverbPan[1], p.reverbPan[2], p.echoTime, p.echoDepth,
                    p.modulationTime, p.modulationDepth, p.airAbsorptionHf, p.hfReference, p.lfReference,
                    p.roomRolloff})
        Put(eax3, f);
    Put(eax3, uint32_t{0x3F});
    // 28 fields of 4 bytes each.
    ASSERT_EQ(112u, eax3.size());
    EXPECT_EQ(eax3, Bytes(SoundEax3ListenerFrom(p)));
    EXPECT_EQ(12u, SoundEax3ListenerFrom(Reverb(0, 12)).environment);
}

// Property sets of a card with EAX of a level: every listener or slot property and
// the buffer's or source's properties answer for both get and set.
std::vector<DsPropertySupport> EaxCard(int32_t level) {
    std::vector<DsPropertySupport> p;
    const uint32_t both = DS_PROPERTY_SUPPORT_GET_SET;
    if (level == SOUND_EAX2) {
        for (uint32_t id = 0; id < 16; ++id)
            p.push_back({SOUND_EAX2_LISTENER, id, both});
        p.push_back({SOUND_EAX2_BUFFER, SOUND_EAX_ALL_PARAMETERS, both});
    } else if (level == SOUND_EAX3) {
        // With all 26 ids answering, the probe ends with the low 26 bits set, 0x3FFFFFF.
        for (uint32_t id = 0; id < 26; ++id)
            p.push_back({SOUND_EAX3_LISTENER, id, both});
        p.push_back({SOUND_EAX3_BUFFER, SOUND_EAX_ALL_PARAMETERS, both});
    } else {
        p.push_back({SOUND_EAX4_CONTEXT, SOUND_EAX_ALL_PARAMETERS, both});
        // Four properties for each effect slot. A test takes away a single one of them to make the
        // whole level fail.
        for (const DsGuid& slot : SOUND_EAX4_SLOTS)
            for (uint32_t id : {uint32_t{SOUND_EAX_ALL_PARAMETERS}, uint32_t{SOUND_EAX3_LISTENER_ROOM},
                                uint32_t{SOUND_EAX_SLOT_ALL}, uint32_t{SOUND_EAX_SLOT_LOADED_EFFECT}})
                p.push_back({slot, id, both});
        for (uint32_t id : {uint32_t{SOUND_EAX_ALL_PARAMETERS}, uint32_t{SOUND_EAX_SOURCE_ACTIVE_SLOTS}})
            p.push_back({SOUND_EAX4_SOURCE, id, both});
    }
    return p;
}

// Compares the property set and the id only; the data and whether the card took the write are
// checked by the tests that care.
bool Names(const DsPropertyCall& call, const DsGuid& set, uint32_t id) {
    return memcmp(&call.set, &set, sizeof(DsGuid)) == 0 && call.id == id;
}

// A card with 48 free 3D buffers, so that voices are made in hardware and the caps carry bit 0x1.
constexpr DsCaps HARDWARE_3D = {0, 8000, 96000, 16, 16, 64, 48};
// The lowest level in hundredths of a decibel, which turns the room off.
constexpr int32_t SILENT = -10000;

class SoundEaxDirectSoundTest : public SoundOutputDirectSoundTest {
protected:
    void SetUp() override {
        // The base goes first, because it fills the device list that the caps are then written
        // into.
        SoundOutputDirectSoundTest::SetUp();
        SoundEaxResetSlots();
        m_config.devices[0].caps = HARDWARE_3D;
    }
    void TearDown() override {
        SoundOutputDirectSoundTest::TearDown();
        // Which slots were already used is remembered for the whole process, so it is cleared
        // after the output has closed and again before the next test.
        SoundEaxResetSlots();
    }
    // The writes since the last look.
    std::vector<DsPropertyCall> Writes() {
        std::vector<DsPropertyCall> all = DsPropertyWrites();
        // The list holds all writes since the device was configured, and m_seen is how many were
        // already returned. Configuring the device again starts a new list, so tests set m_seen to
        // 0 at that point.
        std::vector<DsPropertyCall> fresh(all.begin() + static_cast<std::ptrdiff_t>(m_seen), all.end());
        m_seen = all.size();
        return fresh;
    }
    size_t m_seen = 0;
};

TEST_F(SoundEaxDirectSoundTest, Eax2ProbingStopsAtTheFirstListenerPropertyTheCardLacks) {
    const uint32_t both = DS_PROPERTY_SUPPORT_GET_SET;
    // Ids 0, 1 and 11 can be read and written; 12 can only be read, which ends the probing. That
    // leaves bits 0, 1 and 11, or 0x803.
    m_config.devices[0].properties = {{SOUND_EAX2_LISTENER, 0, both},
                                      {SOUND_EAX2_LISTENER, 1, both},
                                      {SOUND_EAX2_LISTENER, 11, both},
                                      {SOUND_EAX2_LISTENER, 12, DS_PROPERTY_SUPPORT_GET},
                                      {SOUND_EAX2_LISTENER, 2, both}};
    Output();
    ASSERT_EQ(SOUND_OK, Init());
    EXPECT_EQ(SOUND_EAX2, m_output->m_eaxLevel);
    EXPECT_EQ(0x803u, m_output->m_eaxBits);
    // The failed EAX 4 probe cleared its slots 2 and 3; room (id 2, not reached) stays.
    const std::vector<DsPropertyCall> writes = Writes();
    // Nothing but the release of the EAX 4 probe has written so far; the EAX 2 listener itself was
    // only asked what it supports.
    ASSERT_EQ(2u, writes.size());
    EXPECT_TRUE(Names(writes[0], SOUND_EAX4_SLOTS[2], SOUND_EAX_ALL_PARAMETERS));
    EXPECT_TRUE(Names(writes[1], SOUND_EAX4_SLOTS[3], SOUND_EAX_ALL_PARAMETERS));
    EXPECT_EQ(Bytes(uint32_t{0}), writes[1].data);
    // The 3D voices take the level's class, the 2D ones stay plain.
    EXPECT_NE(nullptr, dynamic_cast<SoundChannelDirectSoundEax2*>(&m_output->m_channels3d[0]));
    EXPECT_EQ(nullptr, dynamic_cast<SoundChannelDirectSoundEax2*>(&m_output->m_channels2d[0]));
    // Property 1 takes the whole listener record.
    const SoundReverbProperties reverb = Reverb(0, 3);
    ASSERT_EQ(SOUND_OK, D().setReverbProperties(S(), &reverb));
    const std::vector<DsPropertyCall> sent = Writes();
    ASSERT_EQ(1u, sent.size());
    EXPECT_TRUE(Names(sent[0], SOUND_EAX2_LISTENER, SOUND_EAX_ALL_PARAMETERS));
    EXPECT_EQ(Bytes(SoundEax2ListenerFrom(reverb)), sent[0].data);
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, D().setReverbProperties(S(), nullptr));
    Close();
    // Without it no listener record can be sent.
    m_config.devices[0].properties.erase(m_config.devices[0].properties.begin() + 1);
    // The entry for id 1 was taken out, so probing already ends there and bit 0 alone is left.
    Output();
    ASSERT_EQ(SOUND_OK, Init());
    EXPECT_EQ(0x1u, m_output->m_eaxBits);
    EXPECT_EQ(SOUND_ERR_UNSUPPORTED, D().setReverbProperties(S(), &reverb));
}

// Each card is put through the caps query and a full init on the same output, which also shows
// that the query leaves the output ready to be initialised. After that, close is checked for the
// writes that release the level found.
TEST_F(SoundEaxDirectSoundTest, ProbesRunFromVersion4DownAndTheFirstThatPassesGivesTheCapsBit) {
    struct Row {
        const char* name;
        std::vector<DsPropertySupport> properties;
        int32_t level;
        uint32_t caps;
    };
    std::vector<DsPropertySupport> fiveOfSix = EaxCard(SOUND_EAX4);
    // Takes one property away from slot 3. EAX 4 is refused as a whole, and since the card has no
    // EAX 3 or 2 sets, no level is left.
    fiveOfSix.erase(std::remove_if(fiveOfSix.begin(), fiveOfSix.end(),
                                   [](const DsPropertySupport& p) {
                                       return memcmp(&p.set, &SOUND_EAX4_SLOTS[3], 16) == 0 &&
                                              p.id == SOUND_EAX_SLOT_ALL;
                                   }),
                    fiveOfSix.end());
    // Supports two levels at once, which shows that the higher one is tried first and wins.
    std::vector<DsPropertySupport> both = EaxCard(SOUND_EAX3);
    for (const DsPropertySupport& p : EaxCard(SOUND_EAX2))
        both.push_back(p);
    const Row rows[] = {{"EAX 4", EaxCard(SOUND_EAX4), SOUND_EAX4, 0x400},
                        {"EAX 4 without slot 3", fiveOfSix, SOUND_EAX_NONE, 0},
                        {"EAX 3 and 2", both, SOUND_EAX3, 0x200},
                        {"EAX 2", EaxCard(SOUND_EAX2), SOUND_EAX2, 0x100},
                        {"none", {}, SOUND_EAX_NONE, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_config.devices[0].properties = row.properties;
        Output();
        uint32_t caps = 0;
        int32_t low = 0, high = 0, mode = 0, h2 = 0, h3 = 0, total = 0;
        ASSERT_EQ(SOUND_OK, D().getDriverCapsEx2(S(), 0, &caps, &low, &high, &mode, &h2, &h3, &total));
        // Bit 0x1 stands for the card's hardware 3D voices and is there with or without EAX.
        EXPECT_EQ(row.caps | 0x1u, caps);
        ASSERT_EQ(SOUND_OK, Init());
        EXPECT_EQ(row.level, m_output->m_eaxLevel);
        // Drops the writes made by probing, so that the next look sees those of close alone.
        Writes();
        // Closing releases the probe: EAX 3 silences the room again, EAX 4 clears slots 2 and 3.
        EXPECT_EQ(SOUND_OK, D().close(S()));
        const std::vector<DsPropertyCall> writes = Writes();
        if (row.level == SOUND_EAX3) {
            ASSERT_EQ(1u, writes.size());
            EXPECT_TRUE(Names(writes[0], SOUND_EAX3_LISTENER, SOUND_EAX3_LISTENER_ROOM));
            EXPECT_EQ(Bytes(SILENT), writes[0].data);
        } else if (row.level == SOUND_EAX4) {
            ASSERT_EQ(2u, writes.size());
            EXPECT_TRUE(Names(writes[0], SOUND_EAX4_SLOTS[2], SOUND_EAX_ALL_PARAMETERS));
        }
        Close();
        m_seen = 0;
    }
    // Every failed probe is released: full EAX 3 support silences its room on probing.
    m_config.devices[0].properties = EaxCard(SOUND_EAX3);
    Output();
    ASSERT_EQ(SOUND_OK, Init());
    EXPECT_EQ(0x3FFFFFFu, m_output->m_eaxBits);
    bool silenced = false;
    // Looks through all writes for one that silences the room and was taken by the card, because
    // releasing the other probes adds writes of its own.
    for (const DsPropertyCall& w : Writes())
        silenced |= Names(w, SOUND_EAX3_LISTENER, SOUND_EAX3_LISTENER_ROOM) && w.data == Bytes(SILENT) && w.done;
    EXPECT_TRUE(silenced);
}

// On EAX 3 the record goes to the one listener. On EAX 4 the instance number picks an effect slot,
// and a slot may first need the reverb effect loaded.
TEST_F(SoundEaxDirectSoundTest, ReverbInstancesGoToTheListenerOrTheirEffectSlot) {
    m_config.devices[0].properties = EaxCard(SOUND_EAX3);
    Output();
    ASSERT_EQ(SOUND_OK, Init());
    Writes();
    const SoundReverbProperties reverb = Reverb(0, -1);
    ASSERT_EQ(SOUND_OK, D().setReverbProperties(S(), &reverb));
    std::vector<DsPropertyCall> writes = Writes();
    ASSERT_EQ(1u, writes.size());
    EXPECT_TRUE(Names(writes[0], SOUND_EAX3_LISTENER, SOUND_EAX_ALL_PARAMETERS));
    EXPECT_EQ(Bytes(SoundEax3ListenerFrom(reverb)), writes[0].data);
    Close();
    m_seen = 0;

    // EAX 4: instance 1 in slot 2, 2 in slot 3, others in slot 0; the first use of slot 2
    // loads the reverb effect, once for the whole process.
    m_config.devices[0].properties = EaxCard(SOUND_EAX4);
    // Slot 3 holds another effect.
    const DsGuid chorus = {0xDE6D6FE0, 0xAC79, 0x4CE6, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Preset so that slot 3 does not look as if it already held the reverb, which matters for the
    // failing case at the end.
    m_config.devices[0].values = {{SOUND_EAX4_SLOTS[3], SOUND_EAX_SLOT_LOADED_EFFECT, Bytes(chorus)}};
    Output();
    ASSERT_EQ(SOUND_OK, Init());
    ASSERT_EQ(SOUND_EAX4, m_output->m_eaxLevel);
    Writes();
    struct Row {
        int32_t instance;
        SoundResult result;
        std::vector<std::pair<int32_t, uint32_t>> writes;  // slot and property
    };
    // The first row loads the effect and then sends its parameters; the second sends the
    // parameters alone, because slot 2 has been used. Slot 0 is never loaded, and instance 3,
    // which has no slot of its own, ends up there too.
    const Row rows[] = {
        {1, SOUND_OK, {{2, SOUND_EAX_SLOT_ALL}, {2, SOUND_EAX_ALL_PARAMETERS}}},
        {1, SOUND_OK, {{2, SOUND_EAX_ALL_PARAMETERS}}},
        {0, SOUND_OK, {{0, SOUND_EAX_ALL_PARAMETERS}}},
        {3, SOUND_OK, {{0, SOUND_EAX_ALL_PARAMETERS}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.instance);
        const SoundReverbProperties p = Reverb(row.instance, 5);
        EXPECT_EQ(row.result, D().setReverbProperties(S(), &p));
        writes = Writes();
        ASSERT_EQ(row.writes.size(), writes.size());
        for (size_t i = 0; i < writes.size(); ++i)
            EXPECT_TRUE(Names(writes[i], SOUND_EAX4_SLOTS[row.writes[i].first], row.writes[i].second)) << i;
        if (row.writes.size() == 2) {
            EXPECT_EQ(Bytes(SoundEax4Slot{SOUND_EAX_REVERB_EFFECT, 0, 1, 1}), writes[0].data);  // 28 bytes
        }
        EXPECT_EQ(Bytes(SoundEax3ListenerFrom(p)), writes.back().data);
    }
    // The rows have used up the first use of slot 2.
    EXPECT_FALSE(SoundEaxSlotFirstUse(false, 2));
    // A slot that cannot be loaded and holds another effect.
    m_config.failCall = DsCall::PROPERTY_SET;
    // Changes the device under a running output: property writes fail from here on, and the list
    // of writes starts again.
    DsConfigure(m_config);
    m_seen = 0;
    const SoundReverbProperties second = Reverb(2, 5);
    EXPECT_EQ(SOUND_ERR_REVERB_INSTANCE, D().setReverbProperties(S(), &second));
    // The failed load has not used up slot 3's first use, so a later call will try to load the
    // effect again.
    EXPECT_TRUE(SoundEaxSlotFirstUse(false, 3));
}

// A channel record whose values differ.
SoundReverbChannelProperties Send(uint32_t flags) {
    // The values are listed in the record's field order, starting with direct, directHf, room and
    // roomHf; the flags come last and carry the instance bits.
    SoundReverbChannelProperties p = {-100, -200, -300, -400, -500, 0.1f, -600, 0.2f, 0.3f, 0.4f,
                                      -700, 0.5f, -800, 0.6f, 0.7f, 0.8f, 0.9f, flags};
    return p;
}

// A started system on a card of the level, and one of its 3D voices playing a 3D sample.
class SoundEaxVoiceTest : public SoundEaxDirectSoundTest {
protected:
    SoundChannelDirectSound* Voice(int32_t level, uint32_t mode = SOUND_MODE_3D) {
        // The properties have to be in the config before Started, because init probes for the EAX
        // level and chooses the class of the 3D voices by it.
        m_config.devices[0].properties = EaxCard(level);
        Started();
        EXPECT_EQ(level, m_output->m_eaxLevel);
        m_sample = Sample(mode, SOUND_FORMAT_PCM16, 1, 100);
        SoundChannelDirectSound* v = &m_output->m_channels3d[0];
        v->m_channel = &m_parent;
        v->m_sound = m_sample;
        v->m_mode = mode;
        EXPECT_EQ(SOUND_OK, v->SetupForSound());
        // Throws away the writes of probing and setup, so that a test sees only its own.
        Writes();
        return v;
    }
    // Stops the voice and releases its sample.
    void Drop() {
        // Safe to call after Close and when init failed, because then there is no output or no 3D
        // pool.
        if (m_output && m_output->m_channels3d) {
            SoundChannelDirectSound& v = m_output->m_channels3d[0];
            // The voice is stopped before the sample is released, and both go before the system
            // closes, because the voice points at m_parent and at the sample.
            v.StopInternal(true, true);
            v.m_channel = nullptr;
            v.m_sound = nullptr;
        }
        if (m_sample)
            m_sample->Release(true);
        m_sample = nullptr;
    }
    void TearDown() override {
        Drop();
        SoundEaxDirectSoundTest::TearDown();
    }
    // A member and not a local, so it outlives the voice that Drop takes off it.
    SoundChannel m_parent;
    SoundSampleDirectSound* m_sample = nullptr;
};

// Bits 0x8, 0x10 and 0x20 of the flags pick slots 0, 2 and 3. A source can feed two slots at a
// time, so three bits are refused; with no bit set, slot 0 is used.
TEST_F(SoundEaxVoiceTest, Eax4InstanceBitsChooseTheSourcesActiveSlots) {
    SoundChannelDirectSound* v = Voice(SOUND_EAX4);
    ASSERT_NE(nullptr, dynamic_cast<SoundChannelDirectSoundEax4*>(v));
    const DsGuid none = SOUND_EAX_NONE_GUID;
    struct Row {
        uint32_t flags;
        SoundResult result;
        DsGuid slots[2];
    };
    const Row rows[] = {{0x8 | 0x20 | 0x3, SOUND_OK, {SOUND_EAX4_SLOTS[0], SOUND_EAX4_SLOTS[3]}},
                        {0x20, SOUND_OK, {SOUND_EAX4_SLOTS[3], none}},
                        {0x10 | 0x20, SOUND_OK, {SOUND_EAX4_SLOTS[2], SOUND_EAX4_SLOTS[3]}},
                        {0, SOUND_OK, {SOUND_EAX4_SLOTS[0], none}},
                        {0x8 | 0x10 | 0x20, SOUND_ERR_UNSUPPORTED, {}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.flags);
        const SoundReverbChannelProperties send = Send(row.flags);
        EXPECT_EQ(row.result, v->SetReverbProperties(&send));
        const std::vector<DsPropertyCall> writes = Writes();
        if (row.result != SOUND_OK) {
            // The refusal comes before anything is sent, so the source keeps the slots it had.
            EXPECT_TRUE(writes.empty());
            continue;
        }
        ASSERT_EQ(2u, writes.size());
        EXPECT_TRUE(Names(writes[0], SOUND_EAX4_SOURCE, SOUND_EAX_SOURCE_ACTIVE_SLOTS));
        // The active-slot property takes two slot ids one after the other; an unused second place
        // holds the id for none.
        std::vector<uint8_t> slots = Bytes(row.slots[0]);
        const std::vector<uint8_t> second = Bytes(row.slots[1]);
        slots.insert(slots.end(), second.begin(), second.end());
        EXPECT_EQ(slots, writes[0].data);
        EXPECT_TRUE(Names(writes[1], SOUND_EAX4_SOURCE, SOUND_EAX_ALL_PARAMETERS));
        // The card takes the record without the instance bits.
        EXPECT_EQ(Bytes(Send(row.flags & 0x7)), writes[1].data);
        // Read back: the record, and the instance bits of the slots.
        SoundReverbChannelProperties back = {};
        ASSERT_EQ(SOUND_OK, v->GetReverbProperties(&back));
        // Flags of 0 read back as 0x8, because the bits are worked out from the active slots and
        // slot 0 was made active.
        EXPECT_EQ(Bytes(Send(row.flags == 0 ? 0x8 : row.flags)), Bytes(back));
    }
    // A failed active-slot write.
    m_config.failCall = DsCall::PROPERTY_SET;
    // The running device now refuses property writes, so the first step, the choice of slots,
    // fails.
    DsConfigure(m_config);
    m_seen = 0;
    const SoundReverbChannelProperties send = Send(0x8);
    EXPECT_EQ(SOUND_ERR_REVERB_INSTANCE, v->SetReverbProperties(&send));
}

TEST_F(SoundEaxVoiceTest, Eax2ReadsBackWhatItsRecordCarriesAndEax3ItsWholeRecord) {
    SoundChannelDirectSound* v = Voice(SOUND_EAX2);
    const SoundReverbChannelProperties send = Send(0x7);
    ASSERT_EQ(SOUND_OK, v->SetReverbProperties(&send));
    std::vector<DsPropertyCall> writes = Writes();
    ASSERT_EQ(1u, writes.size());
    EXPECT_TRUE(Names(writes[0], SOUND_EAX2_BUFFER, SOUND_EAX_ALL_PARAMETERS));
    // The EAX 2 buffer record in the card's order. It leaves out five fields of the engine's
    // record, so they cannot come back.
    std::vector<uint8_t> eax2;
    for (int32_t value : {send.direct, send.directHf, send.room, send.roomHf})
        Put(eax2, value);
    Put(eax2, send.roomRolloffFactor);
    Put(eax2, send.obstruction);
    Put(eax2, send.obstructionLfRatio);
    Put(eax2, send.occlusion);
    Put(eax2, send.occlusionLfRatio);
    Put(eax2, send.occlusionRoomRatio);
    Put(eax2, send.outsideVolumeHf);
    Put(eax2, send.airAbsorptionFactor);
    Put(eax2, send.flags);
    EXPECT_EQ(eax2, writes[0].data);
    SoundReverbChannelProperties back = {};
    ASSERT_EQ(SOUND_OK, v->GetReverbProperties(&back));
    SoundReverbChannelProperties expected = send;
    // These five are missing from the EAX 2 record and read back as zero; everything else has to
    // survive the round trip.
    expected.exclusion = 0;
    expected.exclusionLfRatio = 0.0f;
    expected.dopplerFactor = 0.0f;
    expected.rolloffFactor = 0.0f;
    expected.occlusionDirectRatio = 0.0f;
    EXPECT_EQ(Bytes(expected), Bytes(back));
    // The voice and its sample go before the system, and the write count starts over because the
    // next Voice configures the device again.
    Drop();
    Close();
    m_seen = 0;

    v = Voice(SOUND_EAX3);
    ASSERT_EQ(SOUND_OK, v->SetReverbProperties(&send));
    writes = Writes();
    ASSERT_EQ(1u, writes.size());
    EXPECT_TRUE(Names(writes[0], SOUND_EAX3_BUFFER, SOUND_EAX_ALL_PARAMETERS));
    // For EAX 3 the card's record and the engine's have the same layout, so the bytes are sent as
    // they are.
    EXPECT_EQ(Bytes(send), writes[0].data);
    ASSERT_EQ(SOUND_OK, v->GetReverbProperties(&back));
    EXPECT_EQ(Bytes(send), Bytes(back));
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, v->SetReverbProperties(nullptr));
}

// Follows the property set through a voice's life: it appears once the voice has its resources,
// carries occlusion while it exists, and is gone when the voice no longer has a 3D buffer.
TEST_F(SoundEaxVoiceTest, TheVoicesPropertySetComesWithItsResourcesAndItsThreeDimensionalBuffer) {
    SoundChannelDirectSound* v = Voice(SOUND_EAX3);
    // A paused voice on DirectSound 8 gets its resources before its property set.
    v->m_flags |= SOUND_REAL_PAUSED;
    const SoundReverbChannelProperties send = Send(0);
    ASSERT_EQ(SOUND_OK, v->SetReverbProperties(&send));
    EXPECT_EQ(1u, DsCallCount(DsCall::ACQUIRE));
    ASSERT_EQ(SOUND_OK, v->SetReverbProperties(&send));
    EXPECT_EQ(1u, DsCallCount(DsCall::ACQUIRE));  // taken once
    v->m_flags &= ~SOUND_REAL_PAUSED;

    // Occlusion goes through the send: a quarter of the direct level (rounded down) and
    // the reverb level as the room.
    ASSERT_EQ(SOUND_OK, v->Set3dOcclusion(0.5f, 0.25f));
    // Set3dOcclusion changes three fields of the last send: half occlusion is 2000 * log10(0.5) =
    // -602 for directHf, and a quarter of that is the direct level.
    SoundReverbChannelProperties back = {};
    ASSERT_EQ(SOUND_OK, v->GetReverbProperties(&back));
    EXPECT_EQ(-151, back.direct);  // -602 >> 2
    EXPECT_EQ(-602, back.directHf);
    // A reverb occlusion of 0.25 lets 0.75 through: 2000 * log10(0.75) is -249.9, cut to -249.
    EXPECT_EQ(-249, back.room);
    EXPECT_EQ(send.roomHf, back.roomHf);

    // A voice without a 3D buffer has no property set.
    v->StopInternal(true, true);
    // The stop has given up the 3D buffer, and in 2D mode there is none, so sending and reading
    // are both refused.
    v->m_mode = SOUND_MODE_2D;
    EXPECT_EQ(SOUND_ERR_UNSUPPORTED, v->SetReverbProperties(&send));
    SoundReverbChannelProperties none = {};
    EXPECT_EQ(SOUND_ERR_UNSUPPORTED, v->GetReverbProperties(&none));
}

}  // namespace

}  // namespace SoundOutputDirectSoundTest_cpp

/*
 * Drives the WinMM sound output against a scripted set of wave devices and checks what reaches
 * them, what comes back and how failures are reported. Most tests run on a manual clock: WinMmStep
 * moves the device forward by a number of frames, and the test then runs the mixer or record pass
 * itself, so the order of device and program work is fixed. The fixture offers two routes to a
 * device: Output() followed by Init() calls the driver's init callback alone, while Started()
 * brings up the whole system. Device settings live in m_config and take effect when Output() hands
 * them over, so a test must change them first. The last test leaves the fixture aside and goes
 * through the public calls with the default WinMM devices.
 */
#include "Platform/Mixr/SoundOutputWinMm.h"

#include "External/Src/Mixr/src/SoundCodec.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOutputSoftware.h"
#include "External/Src/Mixr/src/SoundPlugin.h"
#include "External/Src/Mixr/src/SoundSample.h"
#include "External/Src/Mixr/src/SoundSystem.h"
#include "Platform/Wasapi/Wasapi.h"
#include "Platform/WinMm/WinMm.h"
#include "SoundOutputScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace SoundOutputWinMmTest_cpp {

namespace {

// Block length in frames and number of blocks in the ring, both taken from the shared script so
// that the output played here can be compared byte for byte with the script's reference.
constexpr uint32_t SoundOutputWinMmL = SOUND_SCRIPT_BLOCK;
constexpr int32_t SoundOutputWinMmN = SOUND_SCRIPT_BLOCKS;

// Holds one system at a time. Tests that loop over rows call Output() or Started() and then
// Close() in each round, so a row never sees the device state of the one before.
class SoundOutputWinMmTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_config.outputs = {{"Wave Out A", WAVE_KIND_ALL, 8, WINMM_OK}};
        m_config.inputs = {{"Wave In A", WAVE_KIND_ALL, 2, WINMM_OK}};
        m_config.manualClock = true;
    }
    // The system goes first, while the configured devices are still there to be closed; only then
    // is the WinMM state reset for the next test.
    void TearDown() override {
        Close();
        WinMmReset();
    }
    // A system on the WinMM output, not initialised.
    SoundOutputWinMm* Output() {
        WinMmConfigure(m_config);
        // These checks are EXPECT rather than ASSERT because ASSERT returns without a value, which
        // a function returning a pointer cannot do. A failure here therefore does not stop the
        // calling test.
        EXPECT_EQ(SOUND_OK, SoundSystemCreate(&m_system));
        // Rate and format are written straight into the system before the output is chosen. Init()
        // passes its own rate and format, so these two matter to the tests that go through
        // SoundSystemInit.
        m_system->m_outputRate = 44100;
        m_system->m_outputFormat = SOUND_FORMAT_PCM16;
        EXPECT_EQ(SOUND_OK, SoundSystemSetDspBufferSize(m_system, SoundOutputWinMmL, SoundOutputWinMmN));
        EXPECT_EQ(SOUND_OK, SoundSystemSetOutput(m_system, SOUND_OUTPUT_WINMM));
        m_output = dynamic_cast<SoundOutputWinMm*>(m_system->m_output);
        EXPECT_NE(nullptr, m_output);
        return m_output;
    }
    // A running system on the WinMM output whose mixer thread is stopped: the device
    // reads the ring the mixer writes, and only the test's own passes may write it.
    void Started() {
        Output();
        // A failed ASSERT leaves Started() only; the calling test carries on with its next line.
        ASSERT_EQ(SOUND_OK, SoundSystemInit(m_system, 4, SOUND_INIT_NO_STREAM_THREAD, nullptr));
        SoundThreadStop(&m_output->m_thread);
    }
    SoundOutputState* S() { return SoundOutputCallState(m_output); }
    const SoundOutputDescription& D() { return m_output->m_description; }
    // Calls the init callback directly, without SoundSystemInit, so that its result code can be
    // checked for a given format. The channel count is stored in the system as well as passed,
    // keeping the two in agreement. Nothing is started: a test that wants playback calls start
    // itself.
    SoundResult Init(int32_t format, int32_t channels = 2) {
        int32_t rate = 44100;
        m_system->m_outputChannels = channels;
        return D().init(S(), 0, 0, &rate, channels, &format, SoundOutputWinMmL, SoundOutputWinMmN, nullptr);
    }
    void Close() {
        // The check and the cleared pointers make a second Close() harmless, as happens when
        // TearDown follows a test that already closed in its loop. m_output was read out of the
        // system, so it is cleared together with it.
        if (m_system)
            SoundSystemRelease(m_system);
        m_system = nullptr;
        m_output = nullptr;
    }

    WinMmConfig m_config;
    SoundSystem* m_system = nullptr;
    SoundOutputWinMm* m_output = nullptr;
};

TEST_F(SoundOutputWinMmTest, TheFormatRecordIsPlainPcmUpTo16BitStereoElseExtensible) {
    struct Row {
        int32_t format;
        int32_t channels;
        uint16_t tag;
        // Null marks a row that expects the plain record, for which the extensible fields are not
        // looked at.
        const uint8_t* subFormat;
        uint16_t blockAlign;
    };
    // The block align is bytes per sample times channels: 2 x 2 = 4, 3 x 2 = 6, 4 x 2 = 8 and 2 x
    // 6 = 12. The last row has plain 16-bit samples and becomes extensible through its channel
    // count alone.
    const Row rows[] = {{SOUND_FORMAT_PCM16, 2, WAVE_TAG_PCM, nullptr, 4},
                        {SOUND_FORMAT_PCM24, 2, WAVE_TAG_EXTENSIBLE, WAVE_SUBFORMAT_PCM, 6},
                        {SOUND_FORMAT_PCMFLOAT, 2, WAVE_TAG_EXTENSIBLE, WAVE_SUBFORMAT_FLOAT, 8},
                        {SOUND_FORMAT_PCM16, 6, WAVE_TAG_EXTENSIBLE, WAVE_SUBFORMAT_PCM, 12}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.format * 10 + row.channels);
        Output();
        ASSERT_EQ(SOUND_OK, Init(row.format, row.channels));
        const WaveFormat f = WinMmLastOpenFormat();
        EXPECT_EQ(row.tag, f.tag);
        EXPECT_EQ(row.blockAlign, f.blockAlign);
        EXPECT_EQ(44100u * row.blockAlign, f.bytesPerSecond);
        if (row.subFormat) {
            // The extension holds 2 bytes of valid bits, a 4-byte channel mask and the 16-byte
            // sub-format, 22 in all.
            EXPECT_EQ(22, f.extraSize);
            EXPECT_EQ(f.bits, f.validBits);
            EXPECT_EQ(0, memcmp(row.subFormat, f.subFormat, 16));
        }
        EXPECT_EQ(SoundOutputWinMmL * SoundOutputWinMmN * row.blockAlign, m_output->m_ringBytes);
        // One header covers the whole ring and is both the beginning and the end of the loop, so
        // the device plays the same memory round and round. The flags are compared exactly: after
        // init the header is prepared but not yet queued, since the write belongs to start.
        EXPECT_EQ(1, m_output->m_headerCount);
        EXPECT_EQ(uint32_t{WINMM_HEADER_BEGIN_LOOP | WINMM_HEADER_END_LOOP | WINMM_HEADER_PREPARED},
                  m_output->m_headers[0].flags);
        // The largest loop count a 32-bit field can hold, so that the ring keeps repeating until
        // it is stopped.
        EXPECT_EQ(0xFFFFFFFFu, m_output->m_headers[0].loops);
        Close();
    }
}

TEST_F(SoundOutputWinMmTest, CapsProbesOpenTheDeviceInSixFormats) {
    m_config.outputs = {{"Only 16-bit stereo", WAVE_KIND_PCM16, 2, WINMM_OK}, {"Everything", WAVE_KIND_ALL, 8, WINMM_OK}};
    Output();
    int32_t count = 0;
    ASSERT_EQ(SOUND_OK, D().getNumDrivers(S(), &count));
    EXPECT_EQ(2, count);
    uint32_t caps = 0;
    ASSERT_EQ(SOUND_OK, D().getDriverCaps(S(), 0, &caps));
    // The first device takes a single kind of format, so one bit comes back. The second takes them
    // all and gives 0xFC, which has six bits set, one for each format tried.
    EXPECT_EQ(0x10u, caps);
    caps = 0;
    ASSERT_EQ(SOUND_OK, D().getDriverCaps(S(), 1, &caps));
    EXPECT_EQ(0xFCu, caps);
}

// The names are cut to fit the caller's buffer and always terminated.
TEST_F(SoundOutputWinMmTest, DeviceNamesFitTheCallersBuffer) {
    m_config.outputs = {{"Loudspeakers of the Hall", WAVE_KIND_ALL, 2, WINMM_OK}};
    m_config.inputs = {{"Microphone Array", WAVE_KIND_ALL, 2, WINMM_OK}};
    Output();
    char name[8];
    // Filling the buffer with a letter first means a missing terminator would show up in the
    // comparison. With 8 bytes, 7 characters and the terminator fit: "Loudspe".
    memset(name, 'x', sizeof(name));
    ASSERT_EQ(SOUND_OK, D().getDriverName(S(), 0, name, sizeof(name)));
    EXPECT_STREQ("Loudspe", name);
    memset(name, 'x', sizeof(name));
    ASSERT_EQ(SOUND_OK, D().recordGetDriverInfo(S(), 0, name, sizeof(name), nullptr));
    EXPECT_STREQ("Microph", name);
    char whole[64];
    ASSERT_EQ(SOUND_OK, D().getDriverName(S(), 0, whole, sizeof(whole)));
    EXPECT_STREQ("Loudspeakers of the Hall", whole);
    // One output is configured, so index 0 is the last valid one and 1 is refused.
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, D().getDriverName(S(), 1, whole, sizeof(whole)));
    int32_t count = 0;
    ASSERT_EQ(SOUND_OK, D().recordGetNumDrivers(S(), &count));
    EXPECT_EQ(1, count);
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, D().recordGetNumDrivers(S(), nullptr));
}

TEST_F(SoundOutputWinMmTest, RefusalsOfTheDeviceMapToResults) {
    struct Row {
        uint32_t openResult;
        WinMmCall failCall;
        SoundResult init;
        // Only read when init succeeds; in the other rows it is a filler.
        SoundResult start;
    };
    // The first three rows fail at opening, the fourth at preparing the header. The last one
    // passes init and fails in start, because the header is not written to the device before that.
    const Row rows[] = {{WINMM_ERR_BAD_FORMAT, WinMmCall::NONE, SOUND_ERR_FORMAT, SOUND_OK},
                        {WINMM_ERR_ALLOCATED, WinMmCall::NONE, SOUND_ERR_OUTPUT_BUSY, SOUND_OK},
                        {WINMM_ERR_INVALID_HANDLE, WinMmCall::NONE, SOUND_ERR_OUTPUT_INIT, SOUND_OK},
                        {WINMM_OK, WinMmCall::OUT_PREPARE, SOUND_ERR_OUTPUT_ALLOCATED, SOUND_OK},
                        {WINMM_OK, WinMmCall::OUT_WRITE, SOUND_OK, SOUND_ERR_OUTPUT_DRIVER_CALL}};
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.openResult) * 10 + static_cast<int>(row.failCall));
        m_config.outputs[0].openResult = row.openResult;
        m_config.failCall = row.failCall;
        Output();
        EXPECT_EQ(row.init, Init(SOUND_FORMAT_PCM16));
        if (row.init != SOUND_OK) {
            // A failed init has to give back what it had acquired: in the OUT_PREPARE row the
            // device was already open when the failure came.
            EXPECT_EQ(nullptr, m_output->m_waveOut);
            EXPECT_EQ(nullptr, m_output->m_ring);
        } else {
            EXPECT_EQ(row.start, D().start(S()));
            // Stop is called although start has just failed, and must leave the output marked as
            // not playing.
            D().stop(S());
        }
        EXPECT_FALSE(m_output->m_playing);
        Close();
    }
}

TEST_F(SoundOutputWinMmTest, ThePositionCountsFramesOfTheSoftwareFormat) {
    Started();
    // No start call is needed here: SoundSystemInit starts the output as well as initialising it.
    EXPECT_TRUE(m_output->m_playing);
    WinMmStep(1000);
    uint32_t position = 0;
    ASSERT_EQ(SOUND_OK, D().getPosition(S(), &position));
    EXPECT_EQ(1000u, position);  // 4000 bytes x 8 / 16 bits / 2 channels
    void* handle = nullptr;
    ASSERT_EQ(SOUND_OK, D().getHandle(S(), &handle));
    EXPECT_EQ(m_output->m_waveOut, handle);
}

// The script played by the polled mixer, one pass per block on the device's clock: the
// device plays the ring's first round of silence, then exactly what the WAV writer
// writes.
TEST_F(SoundOutputWinMmTest, TheDevicePlaysWhatTheWavWriterWrites) {
    const std::vector<int16_t> expected = SoundScriptReference();
    // Guards against a reference that is silent, which would let the comparison below pass without
    // any sound having been played.
    ASSERT_TRUE(std::any_of(expected.begin(), expected.end(), [](int16_t v) { return v > 8000; }));

    // The script makes its own system, so the fixture's Output() is not used and the devices must
    // be configured here, before the script opens one.
    WinMmConfigure(m_config);
    {
        CSoundScript script(SOUND_OUTPUT_WINMM);
        auto* output = dynamic_cast<SoundOutputWinMm*>(script.m_system->m_output);
        ASSERT_NE(nullptr, output);
        SoundThreadStop(&output->m_thread);  // the test runs the passes
        for (int32_t block = 0; block < SOUND_SCRIPT_LENGTH; ++block) {
            script.Before(block);
            // The step lets the device play one block, and the pass then refills the space this
            // frees. With one step and one pass per round, the mixer writes exactly one block for
            // each block of the script.
            SoundSystemUpdate(script.m_system);
            WinMmStep(SoundOutputWinMmL);
            ASSERT_EQ(SOUND_OK, SoundOutputPolledPass(output));
        }
        // The device runs a whole ring behind the mixer, so after the last pass the ring still
        // holds the last blocks. Stepping through its full length plays them out.
        WinMmStep(SoundOutputWinMmL * SoundOutputWinMmN);
    }
    const std::vector<uint8_t> played = WinMmPlayed();
    // Frames are 4 bytes, 16-bit stereo. The loop stepped one block per script block and the final
    // step added a ring's worth, which gives the sum of both. The size must be right before the
    // offsets below may be used, hence ASSERT.
    ASSERT_EQ(size_t{SoundOutputWinMmL} * 4 * (SoundOutputWinMmN + SOUND_SCRIPT_LENGTH), played.size());
    EXPECT_TRUE(std::all_of(played.begin(), played.begin() + SoundOutputWinMmL * 4 * SoundOutputWinMmN, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(0, memcmp(expected.data(), played.data() + SoundOutputWinMmL * 4 * SoundOutputWinMmN, expected.size() * 2));
}

// A record target: a sound of the given format, at the given rate.
struct SoundOutputWinMmTarget {
    // The sample is made by the software output, and the fields that recording reads are then set
    // by hand. The rate goes into the default frequency, from which recordStart takes the
    // recording rate.
    SoundOutputWinMmTarget(SoundSystem* s, int32_t channels, float rate) {
        SoundCodecWaveFormat format = {};
        format.format = SOUND_FORMAT_PCM16;
        format.channels = channels;
        format.lengthPcm = 4410;
        SoundSample* made = nullptr;
        EXPECT_EQ(SOUND_OK, SoundOutputSoftwareCreateSample(s->m_softwareOutput, 0, &format, &made));
        sample = made;
        sample->m_format = SOUND_FORMAT_PCM16;
        sample->m_channels = channels;
        sample->m_length = 4410;
        sample->m_defaultFrequency = rate;
    }
    ~SoundOutputWinMmTarget() { SOUND_DELETE(sample); }
    SoundSample* sample = nullptr;
};

// Counts the record headers the device currently holds. Between passes this should be one less
// than the number of blocks.
int32_t Queued(const SoundOutputWinMm* o) {
    return static_cast<int32_t>(std::count_if(std::begin(o->m_recordHeaders), std::end(o->m_recordHeaders),
                                              [](const WinMmHeader& h) { return h.flags & WINMM_HEADER_IN_QUEUE; }));
}

TEST_F(SoundOutputWinMmTest, RecordingRecyclesBlocksOfFiveMillisecondsKeepingOneOut) {
    Started();
    uint32_t position = 0;
    EXPECT_EQ(SOUND_ERR_INTERNAL, D().recordGetPosition(S(), &position));  // nothing recorded yet
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, D().recordGetPosition(S(), nullptr));
    {
        SoundOutputWinMmTarget stereo(m_system, 2, 48000.0f);
        ASSERT_EQ(SOUND_OK, D().recordStart(S(), 0, stereo.sample, 1));
        // 5 ms at 48000 Hz are 240 frames, at 4 bytes each 960 bytes. The recording format is
        // extensible even for 16-bit stereo, which playback would open as plain PCM.
        EXPECT_EQ(960u, m_output->m_recordBlockBytes);
        EXPECT_EQ(WAVE_TAG_EXTENSIBLE, WinMmLastOpenFormat().tag);
        EXPECT_EQ(SOUND_OK, D().recordStop(S()));
    }
    SoundOutputWinMmTarget mono(m_system, 1, 44100.0f);
    ASSERT_EQ(SOUND_OK, D().recordStart(S(), 0, mono.sample, 1));
    SoundThreadStop(&m_output->m_recordThread);  // the test runs the passes
    // 5 ms at 44100 Hz are 220.5 frames, cut to 220, or 440 bytes in mono. 100 such blocks make
    // the 22000 frames of the record length.
    EXPECT_EQ(440u, m_output->m_recordBlockBytes);
    EXPECT_EQ(22000u, m_output->m_recordLength);
    EXPECT_EQ(44100, m_output->m_recordRate);
    EXPECT_EQ(99, Queued(m_output));
    // The last block starts outside the queue; it is the first to be handed over once the device
    // has filled block 0.
    EXPECT_FALSE(m_output->m_recordHeaders[99].flags & WINMM_HEADER_IN_QUEUE);
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    // The request is cut to the buffer, 22000 frames x 2 bytes = 44000. It starts at 0 and so does
    // not wrap, which leaves the second part empty.
    ASSERT_EQ(SOUND_OK, D().recordLock(S(), 0, 100000, &p1, &p2, &l1, &l2));
    EXPECT_EQ(44000u, l1);
    EXPECT_EQ(0u, l2);
    // An offset equal to the buffer size is already out of range. The refusal also clears the
    // pointer and length left over from the successful lock.
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, D().recordLock(S(), 44000, 10, &p1, &p2, &l1, &l2));
    EXPECT_EQ(nullptr, p1);
    EXPECT_EQ(0u, l1);
    // Block by block: the device fills one, reports it, the record pass recycles it.
    const auto* blocks = m_output->m_recordBlocks;
    // 250 blocks go round the 100-block buffer two and a half times, so reuse of blocks is covered
    // too.
    for (int32_t block = 0; block < 250; ++block) {
        WinMmStep(220);
        ASSERT_EQ(SOUND_OK, SoundOutputWinMmRecordPass(m_output));
        ASSERT_EQ(99, Queued(m_output)) << block;
        // The newest block stays readable, out of the device's queue.
        const int32_t newest = block % SOUND_WINMM_RECORD_BLOCKS;
        ASSERT_FALSE(m_output->m_recordHeaders[newest].flags & WINMM_HEADER_IN_QUEUE) << block;
        // Checks the last byte of the newest block against the device's running stream. For block
        // 120 the slot is 20: stream byte 440 x 120 + 439 = 53239 must lie at buffer byte 20 x 440
        // + 439 = 9239.
        ASSERT_EQ(WinMmSourceByte(uint64_t{440} * static_cast<uint32_t>(block) + 439), blocks[newest * 440 + 439])
            << block;
    }
    EXPECT_EQ(250u, m_output->m_blocksCompleted.load());
    ASSERT_EQ(SOUND_OK, D().recordGetPosition(S(), &position));
    // 250 x 220 = 55000 frames recorded, wrapped at 22000, leaves 11000.
    EXPECT_EQ(11000u, position);
    EXPECT_EQ(SOUND_OK, D().recordStop(S()));
    EXPECT_EQ(nullptr, m_output->m_waveIn);
    EXPECT_EQ(nullptr, m_output->m_recordBlocks);
}

TEST_F(SoundOutputWinMmTest, RefusedRecordingsLeaveNothingRunning) {
    struct Row {
        uint32_t openResult;
        WinMmCall failCall;
        SoundResult result;
    };
    // The codes differ from playback for the same device error: a bad format gives
    // SOUND_ERR_OUTPUT_FORMAT here and SOUND_ERR_FORMAT there, an invalid handle
    // SOUND_ERR_OUTPUT_ALLOCATED instead of SOUND_ERR_OUTPUT_INIT.
    const Row rows[] = {{WINMM_ERR_ALLOCATED, WinMmCall::NONE, SOUND_ERR_OUTPUT_BUSY},
                        {WINMM_ERR_BAD_FORMAT, WinMmCall::NONE, SOUND_ERR_OUTPUT_FORMAT},
                        {WINMM_ERR_INVALID_HANDLE, WinMmCall::NONE, SOUND_ERR_OUTPUT_ALLOCATED},
                        {WINMM_OK, WinMmCall::IN_PREPARE, SOUND_ERR_OUTPUT_ALLOCATED},
                        {WINMM_OK, WinMmCall::IN_ADD_BUFFER, SOUND_ERR_OUTPUT_ALLOCATED},
                        {WINMM_OK, WinMmCall::IN_START, SOUND_ERR_RECORD}};
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.openResult) * 10 + static_cast<int>(row.failCall));
        m_config.inputs[0].openResult = row.openResult;
        m_config.failCall = row.failCall;
        Started();
        SoundOutputWinMmTarget target(m_system, 1, 44100.0f);
        EXPECT_EQ(row.result, D().recordStart(S(), 0, target.sample, 1));
        EXPECT_FALSE(m_output->m_recordOn);
        // Stopping after a refused start counts as success, so callers need not remember whether
        // recording began.
        EXPECT_EQ(SOUND_OK, D().recordStop(S()));
        EXPECT_EQ(SOUND_ERR_INVALID_PARAM, D().recordStart(S(), 0, nullptr, 1));
        Close();
    }
}

// The device reports blocks on its own thread and the record thread recycles them.
TEST_F(SoundOutputWinMmTest, TheRecordThreadRecyclesWhatTheDeviceReports) {
    Started();
    SoundOutputWinMmTarget target(m_system, 1, 44100.0f);
    ASSERT_EQ(SOUND_OK, D().recordStart(S(), 0, target.sample, 1));
    std::thread device([] {
        for (int block = 0; block < 150; ++block)
            WinMmStep(220);
    });
    device.join();
    // After the join no more blocks are completed, so the count to catch up with is fixed and the
    // wait ends when the record thread reaches it.
    while (m_output->m_blocksRecycled.load() < m_output->m_blocksCompleted.load())
        std::this_thread::yield();
    EXPECT_EQ(SOUND_OK, D().recordStop(S()));
    // 99 blocks are queued at the start, so at least that many can be filled. Beyond that it
    // depends on how quickly the record thread hands blocks back, so the full 150 cannot be
    // demanded.
    EXPECT_GE(m_output->m_blocksCompleted.load(), 99u);
}

// The public path: each output type inits, plays and closes, three times over, on the
// default devices and the real clock.
TEST(SoundOutputPlatformCycles, WinMmWasapiAndAutoInitPlayAndClose) {
    WinMmReset();
    // WASAPI on stand-in endpoints: no audio server runs beside these tests.
    WasapiConfig wasapi;
    wasapi.endpoints.resize(2);
    wasapi.endpoints[0].id = u"{0.0.0.00000000}.{6B29FC40-CA47-1067-B31D-00DD010662DA}";
    wasapi.endpoints[1].id = u"{0.0.1.00000000}.{6B29FC41-CA47-1067-B31D-00DD010662DA}";
    wasapi.endpoints[1].dataFlow = WASAPI_CAPTURE;
    // The defaults are indices into the endpoint list: 0 for playback, 1 for the endpoint marked
    // as capture above.
    wasapi.defaultRender = 0;
    wasapi.defaultCapture = 1;
    WasapiConfigure(wasapi);
    for (const int32_t type : {SOUND_OUTPUT_WINMM, SOUND_OUTPUT_WASAPI, SOUND_OUTPUT_AUTO}) {
        for (int cycle = 0; cycle < 3; ++cycle) {
            SCOPED_TRACE(type * 10 + cycle);
            CSoundScript script(type);
            int32_t chosen = -1;
            ASSERT_EQ(SOUND_OK, SoundSystemGetOutput(script.m_system, &chosen));
            // Automatic choice must settle on WASAPI when both kinds of output are available; an
            // explicit type is kept as it is.
            EXPECT_EQ(type == SOUND_OUTPUT_AUTO ? SOUND_OUTPUT_WASAPI : type, chosen);
            script.Before(0);
            EXPECT_EQ(SOUND_OK, SoundSystemUpdate(script.m_system));
        }
    }
    WasapiReset();
}

}  // namespace

}  // namespace SoundOutputWinMmTest_cpp

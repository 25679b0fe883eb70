/*
 * Tests the WASAPI sound output against a simulated device whose endpoints, refusals and clock the
 * tests control. The fixture hands its configuration to the device, creates a system on the output
 * and calls the driver's callbacks directly with their state. In most of the playing and recording
 * tests the output's timer threads are stopped, and the test alternates device steps with timer
 * passes by hand, which makes each buffer level predictable. Results are read back from the
 * device's records, the output's fields and the locked record ring.
 */
#include "Platform/Mixr/SoundOutputWasapi.h"

#include "External/Src/Mixr/src/SoundCodec.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOutputSoftware.h"
#include "External/Src/Mixr/src/SoundPlugin.h"
#include "External/Src/Mixr/src/SoundSample.h"
#include "External/Src/Mixr/src/SoundSpeakerMatrix.h"
#include "External/Src/Mixr/src/SoundSystem.h"
#include "Platform/Wasapi/Wasapi.h"
#include "Support/TempFolder.h"
#include "SoundOutputScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace SoundOutputWasapiTest_cpp {

namespace {

// The ring holds 4 blocks of 1024 frames, 4096 in all. A stereo 16-bit frame takes 4 bytes, so L *
// 4 below is one block in bytes.
constexpr uint32_t L = SOUND_SCRIPT_BLOCK;
constexpr int32_t N = SOUND_SCRIPT_BLOCKS;

std::u16string Ascii(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// An endpoint whose id carries the GUID text of the given first field.
WasapiEndpointConfig Endpoint(int32_t n, int32_t flow = WASAPI_RENDER) {
    WasapiEndpointConfig e;
    char guid[40];
    // The endpoint number sits in the low digits of the first field, so endpoint 5 gives C0DE0005
    // and a test can tell from a GUID which endpoint it came from.
    snprintf(guid, sizeof(guid), "%08X-1A2B-3C4D-5E6F-0123456789AB", 0xC0DE0000u + static_cast<uint32_t>(n));
    e.id = Ascii(std::string("{0.0.0.00000000}.{") + guid + "}");
    e.description = Ascii("Speakers " + std::to_string(n));
    e.friendlyName = u"Test Audio";
    e.dataFlow = flow;
    e.mixRate = 44100;
    e.mixKind = WAVE_KIND_PCM16;
    return e;
}

class SoundOutputWasapiTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_config.endpoints = {Endpoint(0), Endpoint(1, WASAPI_CAPTURE)};
        m_config.defaultRender = 0;
        m_config.defaultCapture = 1;
        // Device time moves only when a test calls WasapiStep.
        m_config.manualClock = true;
    }
    void TearDown() override {
        // The system is released while the device it was opened on is still configured.
        Close();
        WasapiReset();
    }
    // A system on the WASAPI output, not initialised.
    SoundOutputWasapi* Output() {
        // The configuration is handed over here, so a test edits m_config before this call. A test
        // that calls it again must call Close first, because m_system is overwritten.
        WasapiConfigure(m_config);
        EXPECT_EQ(SOUND_OK, SoundSystemCreate(&m_system));
        EXPECT_EQ(SOUND_OK, SoundSystemSetOutput(m_system, SOUND_OUTPUT_WASAPI));
        m_output = dynamic_cast<SoundOutputWasapi*>(m_system->m_output);
        EXPECT_NE(nullptr, m_output);
        return m_output;
    }
    SoundOutputState* S() { return SoundOutputCallState(m_output); }
    const SoundOutputDescription& D() { return m_output->m_description; }
    // Calls the driver's init directly, without SoundSystemInit, so that its own result code can
    // be tested. The rate goes in and out: the caller sees the rate the driver settled on. The
    // format and mode are local copies, so changes to them are not seen.
    SoundResult Init(uint32_t flags, int32_t* rate, int32_t format = SOUND_FORMAT_PCM16) {
        int32_t mode = SOUND_SPEAKERMODE_STEREO;
        m_system->m_outputRate = *rate;
        m_system->m_outputFormat = format;
        return D().initEx(S(), 0, flags, rate, 2, &format, &mode, L, N, nullptr, nullptr, nullptr);
    }
    void Close() {
        if (m_system)
            SoundSystemRelease(m_system);
        // Clearing the pointers lets TearDown call this again after a test has closed the system
        // itself.
        m_system = nullptr;
        m_output = nullptr;
    }

    WasapiConfig m_config;
    SoundSystem* m_system = nullptr;
    SoundOutputWasapi* m_output = nullptr;
};

TEST_F(SoundOutputWasapiTest, TheDefaultEndpointComesFirstOnceAndTheListStopsAtThirtyTwo) {
    m_config.endpoints.clear();
    for (int32_t n = 0; n < 34; ++n)
        m_config.endpoints.push_back(Endpoint(n));
    m_config.endpoints[7].state = 4;  // not present: never listed
    m_config.defaultRender = 5;
    m_config.defaultCapture = -1;
    Output();
    int32_t count = 0;
    ASSERT_EQ(SOUND_OK, D().getNumDrivers(S(), &count));
    EXPECT_EQ(SOUND_WASAPI_MAX_DRIVERS, count);
    // The default, then 0..4, 6, 8..32 in order: 32 and 33 find no room.
    std::vector<int32_t> expected = {5, 0, 1, 2, 3, 4, 6};
    // The default, five from 0 to 4, then 6, then 25 from 8 to 32 make 32 entries, so of the 33
    // endpoints that are present only number 33 is left out.
    for (int32_t n = 8; n <= 32; ++n)
        expected.push_back(n);
    expected.resize(SOUND_WASAPI_MAX_DRIVERS);
    for (int32_t i = 0; i < count; ++i) {
        char name[64] = {};
        SoundGuid guid = {};
        ASSERT_EQ(SOUND_OK, D().getDriverInfo(S(), i, name, sizeof(name), &guid));
        const int32_t n = expected[static_cast<size_t>(i)];
        EXPECT_EQ("Speakers " + std::to_string(n) + " (Test Audio)", std::string(name)) << i;
        // The first three GUID fields are stored low byte first and the last eight bytes in text
        // order: C0DE0005 becomes 05 00 DE C0, and 1A2B becomes 2B 1A.
        const uint8_t want[16] = {static_cast<uint8_t>(n), 0, 0xDE, 0xC0, 0x2B, 0x1A, 0x4D, 0x3C,
                                  0x5E, 0x6F, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB};
        EXPECT_EQ(0, memcmp(want, guid.bytes, 16)) << i;
    }
    int32_t captures = -1;
    ASSERT_EQ(SOUND_OK, D().recordGetNumDrivers(S(), &captures));
    EXPECT_EQ(0, captures);
    char name[64];
    // The valid indexes are 0 to 31, so 32 is the first one refused.
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, D().getDriverInfo(S(), 32, name, sizeof(name), nullptr));
    // Without an enumerator nothing is listed.
    Close();
    m_config.failCall = WasapiCall::CREATE_ENUMERATOR;
    Output();
    EXPECT_EQ(SOUND_ERR_PLATFORM_OBJECT, D().getNumDrivers(S(), &count));
}

TEST_F(SoundOutputWasapiTest, CapsFollowTheMixFormat) {
    struct Row {
        uint16_t channels;
        int32_t speakerMode;
        uint32_t caps;
    };
    // The two masks differ only in bit 0x04, set for six channels and clear for two. Recording
    // must report the same mask, since the capture endpoint gets the same channel count.
    for (const Row& row : {Row{6, SOUND_SPEAKERMODE_5POINT1, 0xFC}, Row{2, SOUND_SPEAKERMODE_STEREO, 0xF8}}) {
        SCOPED_TRACE(row.channels);
        m_config.endpoints[0].mixChannels = row.channels;
        m_config.endpoints[0].mixRate = 96000;
        m_config.endpoints[1].mixChannels = row.channels;
        Output();
        uint32_t caps = 0;
        int32_t low = 0, high = 0, mode = 0;
        ASSERT_EQ(SOUND_OK, D().getDriverCapsEx(S(), 0, &caps, &low, &high, &mode));
        EXPECT_EQ(row.caps, caps);
        EXPECT_EQ(row.speakerMode, mode);
        EXPECT_EQ(96000, low);
        EXPECT_EQ(96000, high);
        ASSERT_EQ(SOUND_OK, D().recordGetDriverInfoEx(S(), 0, &caps, &low, &high));
        EXPECT_EQ(row.caps, caps);
        // Only the render endpoint was moved to 96000 Hz; the capture endpoint keeps the 44100 Hz
        // that Endpoint gave it.
        EXPECT_EQ(44100, low);
        Close();
    }
}

TEST_F(SoundOutputWasapiTest, ExclusiveModeTakesTheMinimumPeriodAndSharedModeNone) {
    for (const bool exclusive : {true, false}) {
        SCOPED_TRACE(exclusive);
        Output();
        int32_t rate = 44100;
        ASSERT_EQ(SOUND_OK, Init(exclusive ? SOUND_INIT_WASAPI_EXCLUSIVE : 0, &rate));
        const WasapiInitRecord r = WasapiLastInitialize();
        EXPECT_EQ(exclusive ? WASAPI_EXCLUSIVE : WASAPI_SHARED, r.shareMode);
        EXPECT_EQ(exclusive ? m_config.endpoints[0].minimumPeriod : 0, r.period);
        // The duration is in units of 100 ns: 4096 frames at 44100 Hz give 928798, about 93 ms.
        // The product passes 32 bits before the division, hence int64_t.
        EXPECT_EQ(int64_t{L} * N * 10000000 / 44100, r.duration);
        EXPECT_EQ(WAVE_TAG_EXTENSIBLE, r.format.tag);
        EXPECT_EQ(0, memcmp(WAVE_SUBFORMAT_PCM, r.format.subFormat, 16));
        EXPECT_EQ(L * N, m_output->m_bufferFrames);
        // The whole buffer was handed over once.
        uint32_t padding = 0;
        // Padding counts the frames queued but not yet played. The clock has not moved, so a full
        // buffer means that init itself filled it.
        ASSERT_EQ(WASAPI_OK, WasapiClientGetCurrentPadding(m_output->m_client, &padding));
        EXPECT_EQ(L * N, padding);
        Close();
    }
}

TEST_F(SoundOutputWasapiTest, ARefusedRateBecomesTheMixRateAndARefusedSampleFormatFailsInit) {
    Output();
    // The endpoint mixes at 44100 Hz, so 48000 is the rate that gets refused, and the system's own
    // field must follow the change.
    m_system->m_outputRate = 48000;
    m_system->m_outputFormat = SOUND_FORMAT_PCM16;
    ASSERT_EQ(SOUND_OK, SoundSystemInit(m_system, 4, SOUND_INIT_NO_STREAM_THREAD, nullptr));
    EXPECT_EQ(44100, m_system->m_outputRate);
    EXPECT_EQ(44100u, WasapiLastInitialize().format.rate);
    Close();
    // The device lacks float samples: the check refuses them, and so does Initialize.
    m_config.endpoints[0].accepts = WAVE_KIND_PCM16;
    Output();
    int32_t rate = 48000;
    EXPECT_EQ(SOUND_ERR_OUTPUT_FORMAT, Init(0, &rate, SOUND_FORMAT_PCMFLOAT));
    // The rate was already replaced when the sample format failed, and the caller sees that even
    // though init returns an error.
    EXPECT_EQ(44100, rate);
    EXPECT_FALSE(m_output->m_initialised);
    EXPECT_EQ(nullptr, m_output->m_client);
    // Other refusals of the device.
    for (const WasapiCall call : {WasapiCall::ACTIVATE, WasapiCall::DEVICE_PERIOD, WasapiCall::INITIALIZE,
                                  WasapiCall::SERVICE, WasapiCall::GET_BUFFER}) {
        Close();
        // The device accepts all formats again, so that the chosen failing call is the only reason
        // for init to fail.
        m_config.endpoints[0].accepts = WAVE_KIND_ALL;
        m_config.failCall = call;
        Output();
        rate = 44100;
        EXPECT_EQ(SOUND_ERR_OUTPUT_INIT, Init(0, &rate)) << static_cast<int>(call);
    }
}

TEST_F(SoundOutputWasapiTest, ALockForMoreFramesThanAreFreeTakesNothingAndADryDeviceMovesTheNextBlock) {
    Output();
    m_system->m_outputRate = 44100;
    m_system->m_outputFormat = SOUND_FORMAT_PCM16;
    ASSERT_EQ(SOUND_OK, SoundSystemSetDspBufferSize(m_system, L, N));
    ASSERT_EQ(SOUND_OK, SoundSystemInit(m_system, 4, SOUND_INIT_NO_STREAM_THREAD, nullptr));  // starts it
    SoundThreadStop(&m_output->m_timerThread);  // the test runs the ticks
    // Values that no lock would return, so the checks show that the outputs were cleared and not
    // just left alone.
    void *p1 = reinterpret_cast<void*>(1), *p2 = reinterpret_cast<void*>(1);
    uint32_t l1 = 7, l2 = 7;
    EXPECT_EQ(SOUND_OK, D().lock(S(), 0, L * 4, &p1, &p2, &l1, &l2));  // the buffer is full
    EXPECT_EQ(nullptr, p1);
    EXPECT_EQ(0u, l1);
    EXPECT_EQ(nullptr, p2);
    EXPECT_EQ(0u, l2);
    // One block played leaves exactly one block free: still not more than is free.
    WasapiStep(L);
    // 3072 frames are queued and 1024 are free. A lock needs more free frames than it asks for, so
    // this pass writes nothing.
    m_output->m_timerThread.RunPass();
    EXPECT_EQ(0, m_output->m_nextBlock);
    uint32_t padding = 0;
    WasapiClientGetCurrentPadding(m_output->m_client, &padding);
    EXPECT_EQ(L * (N - 1), padding);
    // A second block played: block 0 is written.
    WasapiStep(L);
    // Now 2048 frames are free, which is more than a block. The pass writes one, and the queue
    // goes from 2048 back to 3072.
    m_output->m_timerThread.RunPass();
    EXPECT_EQ(1, m_output->m_nextBlock);
    WasapiClientGetCurrentPadding(m_output->m_client, &padding);
    EXPECT_EQ(L * (N - 1), padding);
    // Played dry and on to 2.5 blocks into the ring: mixing goes on from block 3.
    WasapiStep(L * N + L / 2);
    uint32_t position = 0;
    ASSERT_EQ(SOUND_OK, D().getPosition(S(), &position));
    // The device has moved 2048 + 4096 + 512 = 6656 frames, which is 2560 in the ring, the middle
    // of block 2. No timer pass has run since the step, so it is the position query that moves the
    // next block to 3.
    EXPECT_EQ((2 * L + L * N + L / 2) % (L * N), position);
    EXPECT_EQ(3, m_output->m_nextBlock);
    // Failing calls while playing.
    m_config.failCall = WasapiCall::PADDING;
    // A changed m_config has to be handed over again to reach the device while the system is
    // running.
    WasapiConfigure(m_config);
    EXPECT_EQ(SOUND_ERR_OUTPUT_DRIVER_CALL, D().lock(S(), 0, L * 4, &p1, &p2, &l1, &l2));
    EXPECT_EQ(SOUND_ERR_OUTPUT_DRIVER_CALL, D().getPosition(S(), &position));
    m_config.failCall = WasapiCall::CLOCK;
    WasapiConfigure(m_config);
    EXPECT_EQ(SOUND_ERR_OUTPUT_DRIVER_CALL, D().getPosition(S(), &position));
}

// The script stepped block by block on the device's clock, one update per block: the
// device plays the ring's worth of silence handed over at init, then exactly what the
// WAV writer writes.
TEST_F(SoundOutputWasapiTest, TheDevicePlaysWhatTheWavWriterWrites) {
    CTempFolder temp;
    const std::string path = temp.SysSub("engine.wav");
    {
        CSoundScript script(SOUND_OUTPUT_WAVWRITER_NRT, const_cast<char*>(path.c_str()));
        for (int32_t block = 0; block < SOUND_SCRIPT_LENGTH; ++block) {
            script.Before(block);
            SoundSystemUpdate(script.m_system);
        }
    }
    // The system's close mixes one block more, after the script.
    std::vector<int16_t> expected = SoundWavFileSamples(path);
    ASSERT_EQ(size_t{L} * 2 * (SOUND_SCRIPT_LENGTH + 1), expected.size());
    expected.resize(size_t{L} * 2 * SOUND_SCRIPT_LENGTH);
    // Two silent streams would also compare equal, so the reference must be shown to hold sound.
    ASSERT_TRUE(std::any_of(expected.begin(), expected.end(), [](int16_t v) { return v > 8000; }));

    // CSoundScript creates and initialises its own system, so the device must be configured before
    // it and Output is not used.
    WasapiConfigure(m_config);
    {
        CSoundScript script(SOUND_OUTPUT_WASAPI);
        auto* output = dynamic_cast<SoundOutputWasapi*>(script.m_system->m_output);
        ASSERT_NE(nullptr, output);
        SoundThreadStop(&output->m_timerThread);  // the test runs the ticks
        // The first block played frees only one block, which is not enough to lock.
        WasapiStep(L);
        output->m_timerThread.RunPass();
        // Each round mixes a block, plays a block and lets the pass queue one: the queue falls
        // from 3072 to 2048 frames and returns to 3072. An extra pass or a missing step would
        // shift the blocks against the reference.
        for (int32_t block = 0; block < SOUND_SCRIPT_LENGTH; ++block) {
            script.Before(block);
            SoundSystemUpdate(script.m_system);
            WasapiStep(L);
            output->m_timerThread.RunPass();
        }
        // Plays the three blocks still queued. With the first step and the 12 rounds that makes 16
        // blocks: 4 of silence and 12 of script.
        WasapiStep(L * (N - 1));
    }
    const std::vector<uint8_t> played = WasapiPlayed();
    ASSERT_EQ(size_t{L} * 4 * (N + SOUND_SCRIPT_LENGTH), played.size());
    EXPECT_TRUE(std::all_of(played.begin(), played.begin() + L * 4 * N, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(0, memcmp(expected.data(), played.data() + L * 4 * N, expected.size() * 2));
}

// A record target: a sound with the given channels, 16-bit at 44100 Hz.
struct Target {
    Target(SoundSystem* s, int32_t channels, uint32_t frames) {
        SoundCodecWaveFormat format = {};
        format.format = SOUND_FORMAT_PCM16;
        format.channels = channels;
        format.lengthPcm = frames;
        SoundSample* made = nullptr;
        EXPECT_EQ(SOUND_OK, SoundOutputSoftwareCreateSample(s->m_softwareOutput, 0, &format, &made));
        sample = made;
        sample->m_format = SOUND_FORMAT_PCM16;
        sample->m_channels = channels;
        sample->m_length = frames;
        sample->m_defaultFrequency = 44100.0f;
    }
    // The sample belongs to the Target, a local of the test, and is deleted before TearDown
    // releases the system. A recording into it must be stopped by then.
    ~Target() { SOUND_DELETE(sample); }
    SoundSample* sample = nullptr;
};

TEST_F(SoundOutputWasapiTest, AMonoRecordingOfAStereoDeviceKeepsTheLeftChannelInAWrappingRing) {
    m_config.endpoints[1].mixChannels = 2;
    Output();
    ASSERT_EQ(SOUND_OK, SoundSystemInit(m_system, 4, SOUND_INIT_NO_STREAM_THREAD, nullptr));
    Target target(m_system, 1, 44100);
    ASSERT_EQ(SOUND_OK, D().recordStart(S(), 0, target.sample, 1));
    SoundThreadStop(&m_output->m_recordTimer);  // the test runs the pump
    EXPECT_TRUE(m_output->m_downmix);
    const uint32_t ring = m_output->m_recordLength;
    EXPECT_EQ(22050u, ring);  // 500 ms
    // Nothing is copied while the system does not record.
    WasapiStep(441);
    SoundOutputWasapiRecordTick(m_output);
    uint32_t position = 1;
    ASSERT_EQ(SOUND_OK, D().recordGetPosition(S(), &position));
    EXPECT_EQ(0u, position);
    m_output->m_recording = true;
    // The 441 frames captured before recording was switched on are still waiting in the device,
    // and this tick takes them; that is why they count in captured below.
    SoundOutputWasapiRecordTick(m_output);
    for (int step = 0; step < 6; ++step) {
        WasapiStep(4410);
        SoundOutputWasapiRecordTick(m_output);
    }
    const uint32_t captured = 441 + 6 * 4410;
    ASSERT_EQ(SOUND_OK, D().recordGetPosition(S(), &position));
    // 441 + 26460 = 26901 frames went into a ring of 22050, so the write position is 4851, in the
    // second lap.
    EXPECT_EQ(captured % ring, position);
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    ASSERT_EQ(SOUND_OK, D().recordLock(S(), 0, ring * 2 + 100, &p1, &p2, &l1, &l2));
    EXPECT_EQ(ring * 2, l1);  // cut to the ring
    const auto* frames = static_cast<const uint8_t*>(p1);
    // Frame f of the ring holds the left sample of the newest capture frame that landed
    // there: stereo 16-bit capture frames are 4 bytes of the source stream.
    for (uint32_t f : {0u, 1u, position - 1, position, ring - 1}) {
        const uint64_t frame = f < position ? ring + f : f;
        EXPECT_EQ(WasapiSourceByte(frame * 4), frames[f * 2]) << f;
        EXPECT_EQ(WasapiSourceByte(frame * 4 + 1), frames[f * 2 + 1]) << f;
    }
    // A lock that wraps, and one past the ring.
    ASSERT_EQ(SOUND_OK, D().recordLock(S(), ring * 2 - 40, 100, &p1, &p2, &l1, &l2));
    EXPECT_EQ(40u, l1);
    EXPECT_EQ(60u, l2);
    EXPECT_EQ(frames, p2);
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, D().recordLock(S(), ring * 2, 100, &p1, &p2, &l1, &l2));
    EXPECT_EQ(nullptr, p1);
    EXPECT_EQ(nullptr, p2);
    EXPECT_EQ(0u, l1 + l2);
    EXPECT_EQ(SOUND_OK, D().recordStop(S()));
    EXPECT_EQ(nullptr, m_output->m_captureClient);
    // A target without length, and none at all.
    Target empty(m_system, 1, 16);
    // The sample is made with 16 frames and its length is cleared afterwards, so only recordStart
    // meets the zero.
    empty.sample->m_length = 0;
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, D().recordStart(S(), 0, empty.sample, 1));
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, D().recordStart(S(), 0, nullptr, 1));
}

// The record timer and the device run on threads of their own while the test reads.
TEST_F(SoundOutputWasapiTest, RecordingRunsOnItsTimerWhileTheDeviceCaptures) {
    m_config.manualClock = false;
    Output();
    ASSERT_EQ(SOUND_OK, SoundSystemInit(m_system, 4, SOUND_INIT_NO_STREAM_THREAD, nullptr));
    Target target(m_system, 2, 44100);
    // Set before the start, so that the timer's first ticks already copy; the ticks copy nothing
    // while it is false.
    m_output->m_recording = true;
    ASSERT_EQ(SOUND_OK, D().recordStart(S(), 0, target.sample, 1));
    EXPECT_FALSE(m_output->m_downmix);
    uint32_t position = 0;
    // Ends when the first captured frames reach the ring or a position query fails; the yield
    // gives the other threads time to run.
    while (position == 0) {
        ASSERT_EQ(SOUND_OK, D().recordGetPosition(S(), &position));
        std::this_thread::yield();
    }
    EXPECT_EQ(SOUND_OK, D().recordStop(S()));
}

}  // namespace

}  // namespace SoundOutputWasapiTest_cpp

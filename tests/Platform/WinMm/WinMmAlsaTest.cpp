// The WinMM devices over ALSA, without sound hardware: ALSA's file plugin writes what a
// device plays to a file (its slave, the null PCM, takes every period at once) and
// feeds what it records from another, through a configuration the test writes.
#include "Platform/WinMm/WinMm.h"

#include "Support/AudioServer.h"
#include "Support/AlsaFileConf.h"
#include "Support/Descriptors.h"
#include "Support/LogCapture.h"
#include "Support/WavFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace WinMmAlsaTest_cpp {

namespace {

constexpr uint32_t RATE = 44100;
constexpr WaveFormat STEREO16 = {WAVE_TAG_PCM, 2, RATE, RATE * 4, 4, 16, 0, 0, 0, {}};

class WinMmAlsaTest : public ::testing::Test {
protected:
    void SetUp() override {
        WinMmConfig config;
        config.outputs = {{"ALSA play", WAVE_KIND_ALL, 2, WINMM_OK, "ksplay"},
                          {"Absent", WAVE_KIND_ALL, 2, WINMM_OK, "hw:CARD=KsNoSuchCard"}};
        config.inputs = {{"ALSA record", WAVE_KIND_ALL, 2, WINMM_OK, "ksrecord"}};
        WinMmConfigure(config);
    }
    void TearDown() override { WinMmReset(); }

    CAlsaFileConf m_alsa;
};

// A looping buffer of a 1 kHz tone plays through ALSA whole, period after period, with
// neither gap nor repeat, at its level.
TEST_F(WinMmAlsaTest, ALoopingToneReachesThePcmWhole) {
    // 100 ms: exactly 100 cycles, so the loop joins without a seam.
    std::vector<int16_t> tone(RATE / 10 * 2);
    for (size_t i = 0; i < tone.size() / 2; ++i)
        tone[2 * i] = tone[2 * i + 1] =
            static_cast<int16_t>(std::lround(16384.0 * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / RATE)));
    WinMmOut* out = nullptr;
    ASSERT_EQ(WINMM_OK, WinMmOutOpen(&out, 0, &STEREO16));
    WinMmHeader header = {};
    header.data = reinterpret_cast<uint8_t*>(tone.data());
    header.bufferLength = static_cast<uint32_t>(tone.size() * 2);
    header.flags = WINMM_HEADER_BEGIN_LOOP | WINMM_HEADER_END_LOOP;
    header.loops = ~0u;
    ASSERT_EQ(WINMM_OK, WinMmOutPrepareHeader(out, &header));
    ASSERT_EQ(WINMM_OK, WinMmOutWrite(out, &header));
    // Ten seconds of periods.
    const uint32_t tenSeconds = RATE * 4 * 10;
    uint32_t played = 0;
    while (played < tenSeconds) {
        std::this_thread::yield();
        ASSERT_EQ(WINMM_OK, WinMmOutGetPosition(out, &played));
    }
    ASSERT_EQ(WINMM_OK, WinMmOutReset(out));
    ASSERT_EQ(WINMM_OK, WinMmOutUnprepareHeader(out, &header));
    ASSERT_EQ(WINMM_OK, WinMmOutClose(out));

    const std::vector<uint8_t> written = m_alsa.Played();
    // The device plays silence from its opening until the buffer is queued: whole periods
    // of 10 ms, as many as the device's thread wrote before the write came (the null PCM
    // takes them at once, so a busy machine can make that many).
    const size_t period = RATE / 100 * 4;
    size_t start = 0;
    while (start + period <= written.size() &&
           std::all_of(written.begin() + static_cast<ptrdiff_t>(start),
                       written.begin() + static_cast<ptrdiff_t>(start + period), [](uint8_t b) { return b == 0; }))
        start += period;
    ASSERT_GE(written.size() - start, tenSeconds);
    const auto* loop = reinterpret_cast<const uint8_t*>(tone.data());
    size_t mismatches = 0;
    for (size_t i = 0; i < tenSeconds; ++i)
        mismatches += written[start + i] != loop[i % header.bufferLength];
    EXPECT_EQ(0u, mismatches);
    // Its frequency and level.
    const WavTone heard = WavToneOf(reinterpret_cast<const int16_t*>(written.data() + start), tenSeconds / 4);
    EXPECT_NEAR(10000.0, static_cast<double>(heard.rises), 2.0);
    EXPECT_NEAR(20.0 * std::log10(16384.0 / std::sqrt(2.0)), heard.levelDb, 0.5);
}

// Recording returns what the PCM captures, block after block, in order.
TEST_F(WinMmAlsaTest, RecordingReturnsTheCapturedSignal) {
    std::vector<uint8_t> fed(RATE * 4);
    for (size_t i = 0; i < fed.size(); ++i)
        fed[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
    m_alsa.Feed(fed);
    static std::atomic<int> s_blocks;
    s_blocks = 0;
    WinMmIn* in = nullptr;
    ASSERT_EQ(WINMM_OK, WinMmInOpen(&in, 0, &STEREO16, [](WinMmIn*, uint32_t message, void*) {
        if (message == WINMM_MSG_INPUT_DATA)
            ++s_blocks;
    }, nullptr));
    constexpr uint32_t BLOCK = 4410 * 4;
    std::vector<uint8_t> blocks(3 * BLOCK, 0x55);
    WinMmHeader headers[3] = {};
    for (int i = 0; i < 3; ++i) {
        headers[i].data = blocks.data() + i * BLOCK;
        headers[i].bufferLength = BLOCK;
        ASSERT_EQ(WINMM_OK, WinMmInPrepareHeader(in, &headers[i]));
        ASSERT_EQ(WINMM_OK, WinMmInAddBuffer(in, &headers[i]));
    }
    ASSERT_EQ(WINMM_OK, WinMmInStart(in));
    while (s_blocks.load() < 3)
        std::this_thread::yield();
    ASSERT_EQ(WINMM_OK, WinMmInReset(in));
    for (WinMmHeader& h : headers) {
        EXPECT_EQ(BLOCK, h.bytesRecorded);
        EXPECT_TRUE(h.flags & WINMM_HEADER_DONE);
        ASSERT_EQ(WINMM_OK, WinMmInUnprepareHeader(in, &h));
    }
    ASSERT_EQ(WINMM_OK, WinMmInClose(in));
    // The capture started with the file; the three blocks hold its first bytes.
    EXPECT_TRUE(std::equal(blocks.begin(), blocks.end(), fed.begin()));
}

// Opening and closing a device again and again leaves nothing behind; a PCM that does
// not exist is refused with the interface's own result and a log line.
TEST_F(WinMmAlsaTest, RestartsLeakNothingAndAnAbsentDeviceIsRefused) {
    std::vector<int16_t> silence(4410 * 2);
    WinMmOut* out = nullptr;
    // The first open loads ALSA's configuration and plugins once for the process.
    ASSERT_EQ(WINMM_OK, WinMmOutOpen(&out, 0, &STEREO16));
    ASSERT_EQ(WINMM_OK, WinMmOutClose(out));
    const size_t descriptors = OpenDescriptors();
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(WINMM_OK, WinMmOutOpen(&out, 0, &STEREO16));
        WinMmHeader header = {};
        header.data = reinterpret_cast<uint8_t*>(silence.data());
        header.bufferLength = static_cast<uint32_t>(silence.size() * 2);
        ASSERT_EQ(WINMM_OK, WinMmOutPrepareHeader(out, &header));
        ASSERT_EQ(WINMM_OK, WinMmOutWrite(out, &header));
        ASSERT_EQ(WINMM_OK, WinMmOutReset(out));
        ASSERT_EQ(WINMM_OK, WinMmOutUnprepareHeader(out, &header));
        ASSERT_EQ(WINMM_OK, WinMmOutClose(out));
    }
    EXPECT_EQ(descriptors, OpenDescriptors());

    CLogCapture log;
    EXPECT_EQ(WINMM_ERR_BAD_DEVICE, WinMmOutOpen(&out, 1, &STEREO16));
    EXPECT_EQ(nullptr, out);
    const std::vector<std::string> lines = log.Take(LOG_TYPE_ERROR);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(0u, lines[0].find("WinMM: ALSA device 'hw:CARD=KsNoSuchCard' does not open: ")) << lines[0];
}

}  // namespace

}  // namespace WinMmAlsaTest_cpp

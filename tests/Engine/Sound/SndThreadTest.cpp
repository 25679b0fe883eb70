/*
 * Drives the sound decode tasks through whole-file decodes, streams, fades and plugin streams,
 * checking what reaches a fake output device. Time moves when a test adds to the tick, and
 * decoding happens when it calls SndThreadRunTasks, so each pass and its returned wait can be
 * checked exactly. A task goes from creation through decode passes to a polled result, and stays
 * counted after it finishes until a reap inside SndUpdate destroys it. Buffers are reference
 * counted: the test releases the reference it polled, and the task's own goes at the reap.
 */
#include "Engine/Sound/SndThread.h"

#include "Base/Rtl/Log.h"
#include "Engine/Sound/SndUtility.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "SndTestSupport.h"

#include <cstring>

namespace SndThreadTest_cpp {

namespace {

// PCM bytes of one decoded stereo MP3 frame: 1152 samples x 2 channels x 2 bytes.
constexpr uint32_t STEREO_FRAME = 4608;
// The stream buffer is a whole number of frames, about 3.97 s at 44100 Hz stereo (700416 / 176400
// bytes per second).
constexpr uint32_t RING_BYTES = 152 * STEREO_FRAME;  // 700416

class SndThreadTest : public SndTest {
protected:
    void SetUp() override {
        SndTest::SetUp();
        // Has to follow the base SetUp, which registers the fake device that Start() expects to be
        // current.
        Start();
    }
    // Runs one pass; the data stays alive in m_data.
    HDecodeTask Create(const std::string& data, uint32_t flags) {
        m_data.push_back(data);
        return SndDecodeTaskCreate(nullptr, m_data.back().data(), static_cast<uint32_t>(m_data.back().size()),
                                   flags, nullptr);
    }
    // A non-null sound carries a reference that the test must release through the device.
    struct Result {
        bool ready;
        HSndBuffer sound;
        uint32_t bytes;
        SndWaveFormat format;
    };
    // Takes the handle's address because fetching a finished whole-file result closes the handle
    // and nulls it, while a stream's handle stays open.
    Result Poll(HDecodeTask* handle) {
        Result r{};
        r.ready = SndDecodeTaskGetResult(handle, &r.sound, &r.bytes, &r.format);
        return r;
    }
    // Frames until the reap may run again, then one more.
    void Reap() {
        // 200 ms is past the 166 ms between reaps, so this one update is enough to reap.
        Step(200);
    }
    std::vector<std::string> m_data;
};

TEST_F(SndThreadTest, WhatStreams) {
    std::string amp = FakeMp3DataAmp(2, 44100, 300000, 1105, 1000);
    std::string ampZero = FakeMp3DataAmp(2, 44100, 300000, 0, 0);
    std::string plain(300000, 'x');
    // Size decides first: 262144 bytes still decode whole and one more byte streams. Above that,
    // nonzero trims keep a looping sound whole, but an effect with the same trims streams, and a
    // loop whose trims are both zero streams too.
    struct Case {
        const std::string* data;
        uint32_t bytes;
        uint32_t flags;
        bool streams;
    } cases[] = {
        {&plain, 262144, 0, false},
        {&plain, 262145, 0, true},
        {&plain, 262145, SND_FLAG_LOOPING, true},
        {&amp, 300000, SND_TYPE_EFFECT, true},
        {&amp, 300000, SND_FLAG_LOOPING, false},  // a trimmed loop must decode whole
        {&amp, 300000, SND_FLAG_TIMED, false},
        {&amp, 262144, SND_FLAG_LOOPING, false},
        {&ampZero, 300000, SND_FLAG_LOOPING, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.streams, SndDecodeShouldStream(c.data->data(), c.bytes, c.flags)) << c.bytes << " " << c.flags;
}

TEST_F(SndThreadTest, WholeFileDecodeAppliesTheTrims) {
    // 47080 bytes, deliberately not a multiple of the frame size, so the last frame is partial.
    constexpr uint32_t PCM = 10 * STEREO_FRAME + 1000;
    std::string pcm = FakeMp3Pcm(PCM);
    // Each trim unit removes two bytes: 1105 drops 2210 at the front and 1000 drops 2000 at the
    // end, leaving 47080 - 4210 = 42870.
    struct Case {
        uint32_t startTrim, endTrim;
        uint32_t bytes, front;
    } cases[] = {
        {0, 0, PCM, 0},
        {1105, 1000, PCM - 4210, 2210},
        {1, 0, PCM - 2, 2},
    };
    for (const Case& c : cases) {
        std::string data = (c.startTrim || c.endTrim) ? FakeMp3DataAmp(2, 44100, PCM, c.startTrim, c.endTrim)
                                                      : FakeMp3DataAmp(2, 44100, PCM, 0, 0);
        HDecodeTask task = Create(data, SND_TYPE_EFFECT);
        EXPECT_EQ(1u, SndThreadCountDecodes());
        // An unfinished task reports not ready and leaves the handle open for the next poll.
        EXPECT_FALSE(Poll(&task).ready);
        Decode();
        Result r = Poll(&task);
        ASSERT_TRUE(r.ready);
        EXPECT_EQ(nullptr, task);  // a whole-file result closes the handle
        ASSERT_NE(nullptr, r.sound);
        EXPECT_EQ(c.bytes, r.bytes);
        EXPECT_EQ(2u, r.format.channels);
        EXPECT_EQ(44100u, r.format.samplesPerSec);
        std::string made = m_device.LastData();
        EXPECT_EQ(pcm.substr(c.front, c.bytes), made) << c.startTrim;
        m_device.ReleaseSound(r.sound);
        // The finished task is still counted until this reap, even though its handle is already
        // closed.
        Reap();
        EXPECT_EQ(0u, SndThreadCountDecodes());
    }
    EXPECT_EQ(0, m_device.m_buffers.load());
}

TEST_F(SndThreadTest, EmptyDecodesAreReadyWithoutASound) {
    CLogCapture log;
    // In the third case 1000 + 1000 units of two bytes equal the 4000 bytes exactly, so nothing
    // remains. In the fourth, 0xFFFFFFFF + 7 would wrap to 6 in 32 bits and pass for a trim of 12
    // bytes, so the sum must not wrap.
    std::string cases[] = {
        "not an mp3 file at all",                        // no frame
        FakeMp3DataAmp(2, 44100, 0, 0, 0),               // frames without PCM
        FakeMp3DataAmp(2, 44100, 4000, 1000, 1000),      // trims that reach the length
        FakeMp3DataAmp(2, 44100, 4000, 0xFFFFFFFF, 7),   // trims far past it
    };
    for (const std::string& data : cases) {
        HDecodeTask task = Create(data, SND_TYPE_EFFECT);
        Decode();
        Result r = Poll(&task);
        EXPECT_TRUE(r.ready);
        EXPECT_EQ(nullptr, r.sound);
        EXPECT_EQ(0u, r.bytes);
        EXPECT_EQ(nullptr, task);
    }
    EXPECT_EQ(2u, log.Take(LOG_TYPE_ERROR).size());  // the two over-trimmed files
    EXPECT_EQ(0u, m_device.m_created);
}

TEST_F(SndThreadTest, AStreamEndingMidBufferZeroFillsThenStopsLoopingOnce) {
    constexpr uint32_t PCM = 200000;
    HDecodeTask task = Create(FakeMp3Data(2, 44100, PCM), SND_TYPE_MUSIC | SND_FLAG_STREAMING);
    // One pass fills the ring once, which already makes a stream's result ready.
    SndThreadRunTasks();
    Result r = Poll(&task);
    ASSERT_TRUE(r.ready);
    ASSERT_NE(nullptr, r.sound);
    EXPECT_NE(nullptr, task);  // a stream keeps its handle
    EXPECT_EQ(RING_BYTES, r.bytes);
    std::vector<CFakeSndDevice::Unlock> unlocks = m_device.Unlocks();
    ASSERT_EQ(1u, unlocks.size());
    // 200000 bytes of sound are followed by 500416 zero bytes.
    EXPECT_EQ(RING_BYTES, unlocks[0].written);  // the rest of the ring is zeroed
    EXPECT_FALSE(unlocks[0].silent);
    SndInfo info;
    info.flags = SND_FLAG_STREAMING;
    m_device.PlaySound(info, &r.format, r.sound);

    int passes = 0;
    // The ring plays out in about 20 steps of 200 ms; the cap of 100 passes ends the loop if
    // looping is never stopped.
    while (SndThreadCountTasks() && m_device.m_stopLooping == 0 && passes++ < 100) {
        Step(200);
        SndThreadRunTasks();
    }
    EXPECT_EQ(1u, m_device.m_stopLooping.load());
    unlocks = m_device.Unlocks();
    ASSERT_GT(unlocks.size(), 2u);
    // The first fill covered the whole ring, so refills begin again at offset 0. The sum is not
    // wrapped, so a refill past the ring's end would fail the offset check.
    uint32_t expectOffset = 0;
    for (size_t i = 1; i < unlocks.size(); ++i) {
        EXPECT_TRUE(unlocks[i].silent) << i;  // the data ended in the first fill
        EXPECT_EQ(0u, unlocks[i].bytes % STEREO_FRAME) << i;
        EXPECT_EQ(expectOffset, unlocks[i].offset) << i;  // the write position moves on
        expectOffset += unlocks[i].bytes;
    }
    // Looping may stop only once silence has replaced the ring, give or take one frame; otherwise
    // old sound would be heard again.
    EXPECT_GE(expectOffset, RING_BYTES - STEREO_FRAME);
    // 5 s, longer than the ring, so the buffer that no longer loops reaches its end.
    for (int i = 0; i < 25; ++i) {
        Step(200);
        SndThreadRunTasks();
    }
    EXPECT_EQ(1u, m_device.m_stopLooping.load());  // once
    EXPECT_FALSE(m_device.IsPlaying(r.sound));  // played out to the end of the ring
    m_device.ReleaseSound(r.sound);
    HandleClose(task);
    Reap();
    EXPECT_EQ(0u, SndThreadCountTasks());
    EXPECT_EQ(0, m_device.m_buffers.load());
}

TEST_F(SndThreadTest, ALoopingStreamReopensItsDecoder) {
    // Whole frames, as a real decoder gives them.
    HDecodeTask task = Create(FakeMp3Data(2, 44100, 11 * STEREO_FRAME), SND_FLAG_LOOPING | SND_FLAG_STREAMING);
    // 152 ring frames are 13 turns of the 11-frame sound plus 9 frames, so the first fill already
    // has to reopen the decoder.
    SndThreadRunTasks();
    Result r = Poll(&task);
    ASSERT_NE(nullptr, r.sound);
    SndInfo info;
    info.flags = SND_FLAG_LOOPING | SND_FLAG_STREAMING;
    m_device.PlaySound(info, &r.format, r.sound);
    // 12 s is about three turns of the ring, and the tick, started 4096 ms before its wrap, passes
    // zero at the 21st step.
    for (int i = 0; i < 60; ++i) {
        Step(200);
        SndThreadRunTasks();
    }
    std::vector<CFakeSndDevice::Unlock> unlocks = m_device.Unlocks();
    ASSERT_GT(unlocks.size(), 10u);
    for (const CFakeSndDevice::Unlock& unlock : unlocks) {
        EXPECT_EQ(unlock.bytes, unlock.written);
        EXPECT_FALSE(unlock.silent);
    }
    EXPECT_EQ(0u, m_device.m_stopLooping.load());
    EXPECT_EQ(1u, SndThreadCountTasks());
    m_device.ReleaseSound(r.sound);
    HandleClose(task);
}

TEST_F(SndThreadTest, ClosingAStreamsHandleEndsItAndTheReapReleasesItsSound) {
    HDecodeTask task = Create(FakeMp3Data(2, 44100, 50000), SND_FLAG_LOOPING | SND_FLAG_STREAMING);
    // The returned wait is the stream period while a stream is pending.
    EXPECT_EQ(SND_PERIOD_STREAM, SndThreadRunTasks());
    Result r = Poll(&task);
    ASSERT_NE(nullptr, r.sound);
    m_device.ReleaseSound(r.sound);
    EXPECT_EQ(1, m_device.m_buffers.load());  // the task's own reference
    Reap();
    EXPECT_EQ(1u, SndThreadCountTasks());  // pending and owned
    HandleClose(task);
    EXPECT_EQ(0xFFFFFFFFu, SndThreadRunTasks());  // the pass finishes it: idle
    EXPECT_EQ(1u, SndThreadCountTasks());
    Step(100);  // within 166 ms of the last reap: nothing
    EXPECT_EQ(1u, SndThreadCountTasks());
    Reap();
    EXPECT_EQ(0u, SndThreadCountTasks());
    EXPECT_EQ(0, m_device.m_buffers.load());
}

// Callback that counts its runs in the int behind arg.
void Count(void* arg) {
    ++*static_cast<int*>(arg);
}

TEST_F(SndThreadTest, CallbacksRunAtTheReapOrAtOnceForAGoneTask) {
    int calls = 0;
    HDecodeTask task = Create(FakeMp3Data(2, 44100, 8000), SND_TYPE_EFFECT);
    // Polling closes the first handle, so the callback needs a second one to reach the task.
    HDecodeTask second = HandleDuplicate(task);
    Decode();
    Result r = Poll(&task);  // closes the first handle
    ASSERT_NE(nullptr, r.sound);
    m_device.ReleaseSound(r.sound);
    // The task is finished but not yet reaped, so the callback is held back.
    SndDecodeTaskSetCallback(second, Count, &calls);
    EXPECT_EQ(0, calls);
    Reap();
    EXPECT_EQ(1, calls);  // run on this thread by the reap that destroyed the task
    SndDecodeTaskSetCallback(second, Count, &calls);
    EXPECT_EQ(2, calls);  // the task is gone: at once
    SndDecodeTaskSetCallback(second, nullptr, nullptr);
    Result gone = Poll(&second);
    EXPECT_TRUE(gone.ready);
    EXPECT_EQ(nullptr, second);
}

TEST_F(SndThreadTest, StopDropsQueuedTasksWithoutCallbacks) {
    int calls = 0;
    HDecodeTask a = Create(FakeMp3Data(2, 44100, 8000), SND_TYPE_EFFECT);
    HDecodeTask b = Create(FakeMp3Data(2, 44100, 8000), SND_FLAG_STREAMING);
    SndDecodeTaskSetCallback(a, Count, &calls);
    SndDecodeTaskSetCallback(b, Count, &calls);
    EXPECT_EQ(2u, SndThreadCountTasks());
    SndThreadStop();
    EXPECT_EQ(0u, SndThreadCountTasks());
    EXPECT_EQ(0, calls);
    EXPECT_EQ(0u, SndThreadCountDecodes());
    EXPECT_TRUE(Poll(&a).ready);  // gone: ready, nothing
    EXPECT_TRUE(Poll(&b).ready);
    EXPECT_EQ(nullptr, a);
    EXPECT_EQ(nullptr, b);
    // Leaves the thread started again before TearDown shuts the sound down.
    SndThreadStart();
}

TEST_F(SndThreadTest, AFadeStepsToSilenceAndLetsGoOfItsSound) {
    SndWaveFormat format = {SND_WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    HSndBuffer sound = m_device.CreateSound(SND_TYPE_EFFECT, &format, 44100, nullptr);
    SndThreadFadeOut(sound, 1000, -500);
    EXPECT_EQ(SND_PERIOD_FADE, SndThreadRunTasks());
    // Moves the tick directly, since Step() would also run SndUpdate and its reap.
    g_sndTick += 500;
    EXPECT_EQ(SND_PERIOD_FADE, SndThreadRunTasks());
    g_sndTick += 500;
    EXPECT_EQ(0xFFFFFFFFu, SndThreadRunTasks());
    std::vector<std::pair<HSndBuffer, int32_t>> volumes = m_device.Volumes();
    ASSERT_EQ(3u, volumes.size());
    EXPECT_EQ(-500, volumes[0].second);
    // Halfway through, the amplitude is 0.5; its millibels are added to the starting -500.
    EXPECT_EQ(SndVolumeToMillibels(0.5f) - 500, volumes[1].second);
    EXPECT_EQ(-10000, volumes[2].second);
    // The creator's reference and the fade's, which is held until the reap although the fade has
    // ended.
    EXPECT_EQ(2, m_device.m_buffers.load());
    Reap();
    EXPECT_EQ(1, m_device.m_buffers.load());
    m_device.ReleaseSound(sound);
    EXPECT_FATAL(SndThreadFadeOut(nullptr, 10, 0), "buffer");
}

TEST_F(SndThreadTest, APluginStreamWithoutThePluginIsReadyWithoutASound) {
    HDecodeTask task = SndDecodeTaskCreatePlugin(7);
    SndThreadRunTasks();
    Result r = Poll(&task);
    EXPECT_TRUE(r.ready);
    EXPECT_EQ(nullptr, r.sound);
    EXPECT_EQ(nullptr, task);
    EXPECT_FATAL(SndDecodeTaskCreatePlugin(0), "m_context");
}

}  // namespace

}  // namespace SndThreadTest_cpp

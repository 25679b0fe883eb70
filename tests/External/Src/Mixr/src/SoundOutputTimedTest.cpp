/*
 * Tests an output that fills a ring buffer from a timer tick: how long the period is, which blocks
 * a tick mixes, and how a stop behaves while a tick is running. The mixing test calls the tick
 * function itself on the test's thread, while the other two start the real timer thread. Position,
 * lock and unlock callbacks work on a ring owned by the fixture and reached through a shared
 * pointer, so the timer has to be stopped before the ring goes away.
 */
#include "SoundGraphRig.h"

#include "External/Src/Mixr/src/SoundOutputTimed.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace SoundOutputTimedTest_cpp {

namespace {

// A ring of 4 blocks of 16-bit stereo that a timed output fills: its play position is
// set by the test, and locks and unlocks are recorded. The position entry can hold a
// tick open until the test lets it go.
struct SoundOutputTimedTimedRing {
    std::vector<int16_t> data;
    uint32_t position = 0;
    std::vector<uint32_t> locks;
    std::vector<uint32_t> unlocks;
    // Read by the timer thread without a lock, so it has to be set before the timer starts.
    bool hold = false;
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    std::atomic<bool> tickFinished{false};
};
SoundOutputTimedTimedRing* s_soundOutputTimedRing = nullptr;

SoundResult Position(SoundOutputState*, uint32_t* samples) {
    if (s_soundOutputTimedRing->hold) {
        std::unique_lock lock(s_soundOutputTimedRing->mutex);
        s_soundOutputTimedRing->entered = true;
        s_soundOutputTimedRing->changed.notify_all();
        // The condition also covers a release that came before the wait and wake-ups without a
        // cause. Since released stays true, later ticks pass straight through.
        s_soundOutputTimedRing->changed.wait(lock, [] { return s_soundOutputTimedRing->released; });
        // Set while the tick is still running, so a stop that returned too early would find it
        // false.
        s_soundOutputTimedRing->tickFinished = true;
        return SOUND_ERR_OUTPUT_FORMAT;  // nothing to mix
    }
    *samples = s_soundOutputTimedRing->position;
    return SOUND_OK;
}

SoundResult Lock(SoundOutputState*, uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1,
                 uint32_t* l2) {
    s_soundOutputTimedRing->locks.push_back(offset);
    *p1 = reinterpret_cast<uint8_t*>(s_soundOutputTimedRing->data.data()) + offset;
    *l1 = length;
    *p2 = nullptr;
    *l2 = 0;
    return SOUND_OK;
}

SoundResult Unlock(SoundOutputState*, void* p1, void*, uint32_t l1, uint32_t) {
    // The offset is worked out from the pointer, so it can be compared with the offset that was
    // locked.
    s_soundOutputTimedRing->unlocks.push_back(static_cast<uint32_t>(static_cast<uint8_t*>(p1) -
                                                    reinterpret_cast<uint8_t*>(s_soundOutputTimedRing->data.data())));
    // One block of 256 stereo frames at 4 bytes each, so this callback only suits tests built with
    // that block length.
    EXPECT_EQ(256u * 4, l1);
    return SOUND_OK;
}

class SoundOutputTimedTest : public SoundGraphRig {
protected:
    void SetUp() override {
        SoundGraphRig::SetUp();
        s_soundOutputTimedRing = &m_ring;
        // This output is a plain member that did not come from the plug-in factory, so its system
        // and callbacks are filled in by hand.
        m_output.m_system = m_system;
        m_output.m_description.name = "timed";
        m_output.m_description.getPosition = Position;
        m_output.m_description.lock = Lock;
        m_output.m_description.unlock = Unlock;
        SoundOutputCallState(&m_output);
    }
    void TearDown() override {
        // The timer goes first because its ticks use the system and the ring. Tests may have
        // stopped it already or never started it, so stopping has to work then too.
        SoundOutputTimerStop(&m_output);
        SoundGraphRig::TearDown();
        s_soundOutputTimedRing = nullptr;
    }

    SoundOutputTimedTimedRing m_ring;
    SoundOutputTimed m_output;
};

TEST_F(SoundOutputTimedTest, ThePeriodIsATenthOfTwentyMsOrAThirdOfTheBlock) {
    // Blocks of 20 ms or more get 10: 1024 / 44100 s is 23.2 ms, and 882 / 44100 s is exactly 20.
    // Below that it is a third of the block: 256 frames last 5.8 ms, giving 1.93 and a sleep of 1.
    // For 64 frames at 48000 a third would be 0.44, which is raised to 1.
    struct Row {
        uint32_t length;
        int32_t rate;
        float period;
        uint32_t ms;
    } rows[] = {{1024, 44100, 10.0f, 10}, {256, 44100, 256.0f * 1000.0f / 44100.0f / 3.0f, 1}, {64, 48000, 1.0f, 1},
                {882, 44100, 10.0f, 10}, {2048, 96000, 10.0f, 10}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.length);
        SoundSystemSetDspBufferSize(m_system, row.length, 4);
        m_system->m_outputRate = row.rate;
        ASSERT_EQ(SOUND_OK, SoundOutputTimerStart(&m_output));
        EXPECT_FLOAT_EQ(row.period, m_output.m_timerPeriod);
        EXPECT_EQ(row.ms, m_output.m_timerThread.m_sleepPeriod);
        EXPECT_STREQ("Mixr timer", m_output.m_timerThread.m_name);
        EXPECT_NE(0u, m_output.m_timerId);
        EXPECT_TRUE(m_output.m_timerActive);
        // Stopping clears the id, the active flag and the critical section, so each row starts
        // from the same state.
        ASSERT_EQ(SOUND_OK, SoundOutputTimerStop(&m_output));
        EXPECT_FALSE(m_output.m_timerActive);
        EXPECT_EQ(0u, m_output.m_timerId);
        EXPECT_EQ(nullptr, m_output.m_timerCrit);
    }
}

TEST_F(SoundOutputTimedTest, WholeBlocksAreMixedInOrderUpToTheOnePlaying) {
    Build(256, SOUND_FORMAT_PCM16);
    SoundTestSignal ramp{0.0f, 1.0f / 32768.0f};
    ASSERT_EQ(SOUND_OK, m_system->m_channelGroupTarget->AddInput(Generator(&ramp, 2), nullptr));
    m_ring.data.assign(4 * 256 * 2, -1);
    const uint32_t blockBytes = 256 * 4;
    // Not active: nothing at all, not even a position query.
    m_ring.position = 2 * 256;
    ASSERT_EQ(SOUND_OK, SoundOutputTimerMix(&m_output));
    EXPECT_TRUE(m_ring.locks.empty());
    // Set by hand instead of starting the timer, so ticks happen only where the test calls them.
    m_output.m_timerActive = true;
    m_output.m_nextBlock = 2;
    // The position has not left block 2: nothing is due.
    m_ring.position = 2 * 256 + 255;
    ASSERT_EQ(SOUND_OK, SoundOutputTimerMix(&m_output));
    EXPECT_TRUE(m_ring.locks.empty());
    EXPECT_TRUE(m_output.m_threadCharacteristicsSet);
    // Block 1 plays (3 blocks on, across the wrap): 2, 3, 0 are mixed in that order.
    m_ring.position = 5 * 256 + 3;
    // The position is 1283 frames, which is block 5, or 1 in a ring of 4. From next block 2 that
    // makes 1 - 2 + 4 = 3 blocks to mix.
    ASSERT_EQ(SOUND_OK, SoundOutputTimerMix(&m_output));
    EXPECT_EQ((std::vector<uint32_t>{2 * blockBytes, 3 * blockBytes, 0}), m_ring.locks);
    // Each block is unlocked with the pointer it was locked with, in the same order.
    EXPECT_EQ(m_ring.locks, m_ring.unlocks);
    EXPECT_EQ(1, m_output.m_nextBlock);
    EXPECT_EQ(0, m_ring.data[2 * 256 * 2]);
    EXPECT_EQ(256, m_ring.data[3 * 256 * 2]);
    // Ring block 0 was mixed third and holds frames 512 to 767; the ramp makes each value equal
    // its frame number.
    EXPECT_EQ(512 + 255, m_ring.data[0 + 510]);
    // Block 1 is the one playing, so it must not be written.
    EXPECT_EQ(-1, m_ring.data[1 * 256 * 2]);
    EXPECT_EQ(3u * 256, m_system->m_mixClock);
}

TEST_F(SoundOutputTimedTest, StopWaitsForATickInProgress) {
    SoundSystemSetDspBufferSize(m_system, 1024, 4);
    m_system->m_outputRate = 44100;
    m_ring.hold = true;
    ASSERT_EQ(SOUND_OK, SoundOutputTimerStart(&m_output));
    {
        std::unique_lock lock(m_ring.mutex);
        // Waits until the timer thread is inside the position callback, so the stop below surely
        // meets a running tick.
        m_ring.changed.wait(lock, [&] { return m_ring.entered; });
    }
    // The tick is inside the timer's section; stop is called while it is held and the
    // tick is let go only once stop has begun.
    std::thread releaser([&] {
        // The running flag turning false is the sign that stop has begun. Stop must therefore
        // clear it before it waits for the tick, or neither side would get any further.
        while (m_output.m_timerThread.m_running.load())
            std::this_thread::yield();
        // Taking the mutex keeps the notification from falling between the tick's check of the
        // condition and its wait.
        std::lock_guard lock(m_ring.mutex);
        m_ring.released = true;
        m_ring.changed.notify_all();
    });
    ASSERT_EQ(SOUND_OK, SoundOutputTimerStop(&m_output));
    // Checked before the join, so it is stop itself that must have waited for the tick to end.
    EXPECT_TRUE(m_ring.tickFinished.load());
    releaser.join();
    EXPECT_FALSE(m_output.m_timerActive);
}

}  // namespace

}  // namespace SoundOutputTimedTest_cpp

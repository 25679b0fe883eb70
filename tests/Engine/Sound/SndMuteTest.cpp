/*
 * Checks the silent device, which plays nothing but keeps buffer positions moving as if it did. A
 * fake tick drives SndUpdate, and UpdateListener then moves the playing buffers on by that
 * update's elapsed time, so both calls are needed, in that order. The tests cover stopping at the
 * end, looping, shared references, release from the list of buffers, locking, and use from a
 * second thread.
 */
#include "Engine/Sound/SndMute.h"

#include "Base/Os/Exe/ExeTime.h"
#include "Engine/Sound/SndMain.h"
#include "Support/Fatal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace SndMuteTest_cpp {

namespace {

// 44100 frames of 4 bytes make 176400 bytes a second, so 100 ms moves a position by 17640.
constexpr SndWaveFormat STEREO_44K = {SND_WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
constexpr uint32_t ONE_SECOND = 176400;

uint32_t s_tick;
uint32_t FakeTick() {
    return s_tick;
}

// The silent device on a stepped sound clock, started just below the tick wrap.
class SndMuteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 256 ms below the wrap: the third step of 100 ms crosses zero, so elapsed time has to be
        // an unsigned difference.
        s_tick = 0xFFFFFF00u;
        // Must be in place before SndUpdate, or the first elapsed time would be measured between
        // the real clock and the fake one.
        ExeTimeSetTickSourceForTest(FakeTick);
        SndUpdate();  // settles the clock; no buffer plays yet
        ASSERT_TRUE(m_device->Init());
    }
    void TearDown() override {
        m_device->Shutdown();
        ExeTimeSetTickSourceForTest(nullptr);
    }
    // One sound-system update of ms and the device's clock step.
    void Step(uint32_t ms) {
        s_tick += ms;
        SndUpdate();
        m_device->UpdateListener({0, 0, 0}, {0, 1, 0});
    }
    // The caller owns the returned buffer and has to release it. The flags go both to the creation
    // and to the play request.
    HSndBuffer Play(uint32_t flags, uint32_t bytes = ONE_SECOND) {
        HSndBuffer buffer = m_device->CreateSound(flags, &STEREO_44K, bytes, nullptr);
        SndInfo info;
        info.flags = flags;
        m_device->PlaySound(info, &STEREO_44K, buffer);
        return buffer;
    }
    uint32_t Position(HSndBuffer buffer) {
        uint32_t position = 0;
        EXPECT_TRUE(m_device->GetPosition(buffer, &position));
        return position;
    }

    CSndDevice* m_device = MuteDevice();
};

TEST_F(SndMuteTest, OneShotStopsAtItsLastByte) {
    HSndBuffer buffer = Play(SND_TYPE_EFFECT);
    for (int i = 0; i < 9; ++i)
        Step(100);
    EXPECT_TRUE(m_device->IsPlaying(buffer));
    EXPECT_EQ(9 * ONE_SECOND / 10, Position(buffer));
    Step(100);
    EXPECT_FALSE(m_device->IsPlaying(buffer));
    // The position is held at the last valid offset, 176399, instead of the size, so it stays
    // inside the buffer.
    EXPECT_EQ(ONE_SECOND - 1, Position(buffer));
    Step(100);  // a stopped buffer stays where it stopped
    EXPECT_EQ(ONE_SECOND - 1, Position(buffer));
    EXPECT_EQ(0u, m_device->ReleaseSound(buffer));
}

TEST_F(SndMuteTest, LoopingBuffersWrapUntilLoopingStops) {
    // Timed and streaming buffers wrap just as looping ones do; neither flag is combined with
    // SND_FLAG_LOOPING here.
    for (uint32_t flag : {SND_FLAG_LOOPING, SND_FLAG_TIMED, SND_FLAG_STREAMING}) {
        HSndBuffer buffer = Play(SND_TYPE_MUSIC | flag);
        // 1.5 s is 264600 bytes; less one turn of 176400 that leaves 88200. After StopLooping the
        // remaining 88200 bytes take five more steps, and the buffer then ends like a one-shot.
        for (int i = 0; i < 15; ++i)
            Step(100);
        EXPECT_TRUE(m_device->IsPlaying(buffer)) << flag;
        EXPECT_EQ(88200u, Position(buffer)) << flag;
        m_device->StopLooping(buffer);
        for (int i = 0; i < 5; ++i)
            Step(100);
        EXPECT_FALSE(m_device->IsPlaying(buffer)) << flag;
        EXPECT_EQ(ONE_SECOND - 1, Position(buffer)) << flag;
        m_device->ReleaseSound(buffer);
    }
}

TEST_F(SndMuteTest, ClockStepsAreTheUpdatesElapsedTimeCappedAt200) {
    HSndBuffer buffer = Play(SND_TYPE_EFFECT, 10 * ONE_SECOND);
    Step(5000);  // a stall moves the sound on by 200 ms only
    EXPECT_EQ(ONE_SECOND / 5, Position(buffer));
    Step(0);
    EXPECT_EQ(ONE_SECOND / 5, Position(buffer));
    m_device->PlaySound(SndInfo{}, &STEREO_44K, buffer);  // replay restarts from 0
    EXPECT_EQ(0u, Position(buffer));
    m_device->ReleaseSound(buffer);
}

TEST_F(SndMuteTest, DuplicateIsTheSameBufferAndStopsWithIt) {
    HSndBuffer buffer = Play(SND_TYPE_EFFECT | SND_FLAG_LOOPING);
    // Duplicating returns the same pointer with one more reference, so the two names share
    // position, looping and end.
    HSndBuffer copy = m_device->DuplicateSound(buffer);
    EXPECT_EQ(buffer, copy);
    Step(100);
    EXPECT_EQ(Position(buffer), Position(copy));
    m_device->StopLooping(copy);
    for (int i = 0; i < 10; ++i)
        Step(100);
    EXPECT_FALSE(m_device->IsPlaying(buffer));
    EXPECT_FALSE(m_device->IsPlaying(copy));
    // Create and duplicate hold two references and this adds a third. The calls return the count
    // that remains, so three releases are needed to reach 0.
    EXPECT_EQ(3u, m_device->AddRefSound(buffer));
    EXPECT_EQ(2u, m_device->ReleaseSound(copy));
    EXPECT_EQ(1u, m_device->ReleaseSound(buffer));
    EXPECT_EQ(0u, m_device->ReleaseSound(buffer));
}

TEST_F(SndMuteTest, ReleasingUnlinksOnlyThatBuffer) {
    HSndBuffer a = Play(SND_TYPE_EFFECT);
    HSndBuffer b = Play(SND_TYPE_EFFECT);
    HSndBuffer c = Play(SND_TYPE_EFFECT);
    m_device->ReleaseSound(b);  // from the middle of the list
    Step(100);
    EXPECT_EQ(ONE_SECOND / 10, Position(a));
    EXPECT_EQ(ONE_SECOND / 10, Position(c));
    m_device->ReleaseSound(c);  // the tail, then the head
    m_device->ReleaseSound(a);
    // With the list emptied, a new buffer must still be linked and advanced.
    HSndBuffer d = Play(SND_TYPE_EFFECT);
    Step(100);
    EXPECT_EQ(ONE_SECOND / 10, Position(d));
    m_device->ReleaseSound(d);
}

TEST_F(SndMuteTest, OneLockAtATimeOverScratchLargeEnough) {
    HSndBuffer buffer = m_device->CreateSound(SND_TYPE_MUSIC | SND_FLAG_STREAMING, &STEREO_44K, 8000000, nullptr);
    void* p1 = nullptr;
    // The second region starts with values that are not zero, to prove that the device clears it
    // when the lock does not wrap.
    void* p2 = &p1;
    uint32_t b1 = 0, b2 = 99;
    ASSERT_TRUE(m_device->LockSound(buffer, 0, 6000000, &p1, &b1, &p2, &b2));
    EXPECT_EQ(6000000u, b1);
    EXPECT_EQ(nullptr, p2);
    EXPECT_EQ(0u, b2);
    std::memset(p1, 0x5A, b1);  // the whole region is writable (ASan checks)
    EXPECT_FATAL(m_device->LockSound(buffer, 0, 16, &p1, &b1, nullptr, nullptr), "!s_bufferLocked");
    EXPECT_TRUE(m_device->UnlockSound(buffer, p1, b1, nullptr, 0, b1));
    EXPECT_FATAL(m_device->UnlockSound(buffer, p1, b1, nullptr, 0, b1), "s_bufferLocked");
    m_device->ReleaseSound(buffer);
}

TEST_F(SndMuteTest, CreateAndReleaseOnAnotherThreadWhileTheClockRuns) {
    HSndBuffer playing = Play(SND_TYPE_EFFECT | SND_FLAG_LOOPING);
    // Buffers come and go on this thread while the main thread walks the list of them, so linking
    // and stepping have to exclude each other. The thread uses the fixture through this and is
    // joined before the fixture is torn down.
    std::thread decoder([this] {
        for (int i = 0; i < 2000; ++i)
            m_device->ReleaseSound(m_device->CreateSound(SND_TYPE_EFFECT, &STEREO_44K, 64, nullptr));
    });
    for (int i = 0; i < 2000; ++i)
        m_device->UpdateListener({0, 0, 0}, {0, 1, 0});
    decoder.join();
    EXPECT_TRUE(m_device->IsPlaying(playing));
    m_device->ReleaseSound(playing);
}

}  // namespace

}  // namespace SndMuteTest_cpp

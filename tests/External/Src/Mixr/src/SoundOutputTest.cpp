/*
 * Tests how outputs pull sound from the mixer, both directly and through a polled output that
 * fills a plug-in's ring buffer. Generator units feed the system's target channel group with known
 * signals, so the samples that arrive tell which frames were mixed and where they went. The
 * plug-in callbacks report a position set by the test and hand out memory from its ring. They find
 * that ring through a shared pointer, which has to be set before a pass or the mixer thread runs.
 */
#include "SoundGraphRig.h"

#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOutput.h"
#include "External/Src/Mixr/src/SoundPlugin.h"

#include <cstring>
#include <vector>

namespace SoundOutputTest_cpp {

namespace {

// A polled plug-in's ring of 16-bit stereo blocks and what the mixer thread asked of it.
struct FakeRing {
    // The units differ: data is indexed by 16-bit value, position counts stereo frames and
    // lockOffsets are in bytes, so one frame is two values or four bytes.
    std::vector<int16_t> data;
    uint32_t position = 0;
    std::vector<uint32_t> lockOffsets;
    SoundResult lockResult = SOUND_OK;
    SoundResult positionResult = SOUND_OK;
};
FakeRing* s_ring = nullptr;
// The mix function found in the state at the last position query, kept so that a test can check
// what a plug-in gets to see.
SoundResult (*s_seenMixEntry)(SoundOutputState*, void*, uint32_t) = nullptr;

SoundResult RingPosition(SoundOutputState* state, uint32_t* samples) {
    s_seenMixEntry = state->readFromMixer;
    *samples = s_ring->position;
    return s_ring->positionResult;
}

SoundResult RingLock(SoundOutputState*, uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1,
                     uint32_t* l2) {
    // Recorded before the result is looked at, so a refused lock shows up as well.
    s_ring->lockOffsets.push_back(offset);
    if (s_ring->lockResult != SOUND_OK)
        return s_ring->lockResult;
    *p1 = reinterpret_cast<uint8_t*>(s_ring->data.data()) + offset;
    *l1 = length;
    *p2 = nullptr;
    *l2 = 0;
    // A whole block lies inside the ring, so the first part covers it and the second stays empty.
    return SOUND_OK;
}

SoundResult RingUnlock(SoundOutputState*, void*, void*, uint32_t, uint32_t) {
    return SOUND_OK;
}

class SoundOutputTest : public SoundGraphRig {
protected:
    void SetUp() override {
        SoundGraphRig::SetUp();
        s_ring = &m_ring;
    }
    void TearDown() override {
        if (m_polled) {
            // The output was created in pool memory, so it is destroyed by hand and then freed
            // with SOUND_FREE, while the system still exists.
            m_polled->~SoundOutput();
            SOUND_FREE(m_polled);
        }
        SoundGraphRig::TearDown();
        s_ring = nullptr;
    }
    // Creates the output through the system's plug-in factory; the cast checks that the polling
    // flag leads to the polled class. TearDown frees only the last output made, so a test should
    // call this once.
    SoundOutputPolled* Polled() {
        SoundOutputDescription d = {};
        d.name = "polled";
        d.polling = 1;
        d.getPosition = RingPosition;
        d.lock = RingLock;
        d.unlock = RingUnlock;
        SoundOutput* output = nullptr;
        EXPECT_EQ(SOUND_OK, SoundPluginCreateOutput(m_system->m_plugins, &d, &output));
        m_polled = dynamic_cast<SoundOutputPolled*>(output);
        EXPECT_NE(nullptr, m_polled);
        return m_polled;
    }

    FakeRing m_ring;
    SoundOutputPolled* m_polled = nullptr;
};

TEST_F(SoundOutputTest, MixFillsTheBufferAndAdvancesTheClocks) {
    Build(256, SOUND_FORMAT_PCM16);
    // A constant 0.5 becomes 0.5 x 32768 = 16384 in 16 bits.
    SoundTestSignal half{0.5f};
    ASSERT_EQ(SOUND_OK, m_system->m_channelGroupTarget->AddInput(Generator(&half, 2), nullptr));
    SoundOutput* output = m_system->m_output;
    // Filled with 7, so a value the mix leaves out would be noticed.
    std::vector<int16_t> buffer(600 * 2, 7);
    uint64_t clock = SoundGetGlobals()->updateClock;
    // Through the state's entry, as a plug-in reaches it; 600 frames take three pulls.
    SoundOutputState* state = SoundOutputCallState(output);
    // The pulls are 256 + 256 + 88 frames. The last is cut to what is missing, so clock and
    // generator both stand at 600 afterwards, not at 768.
    ASSERT_EQ(SOUND_OK, state->readFromMixer(state, buffer.data(), 600));
    for (int16_t v : buffer)
        ASSERT_EQ(16384, v);
    EXPECT_EQ(600u, m_system->m_mixClock);
    EXPECT_EQ(600, half.frame);
    // One block's duration per call, 256 / 48000 s in 32.32 milliseconds.
    EXPECT_EQ(static_cast<uint64_t>(256.0 / 48000.0 * 1000.0 * 4294967296.0), SoundGetGlobals()->updateClock - clock);
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundOutputMix(output, nullptr, 10));
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundOutputMix(output, buffer.data(), 0));
}

TEST_F(SoundOutputTest, WithoutASoundCardUnitThereIsNothingToMix) {
    int16_t buffer[4];
    // Build was not called, so the buffer and length are fine and the refusal comes from the
    // missing unit.
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundOutputMix(m_system->m_output, buffer, 2));
}

TEST_F(SoundOutputTest, APolledPassFillsThePlayedBlocksBehindTheExtraOnes) {
    Build(256, SOUND_FORMAT_PCM16);
    // With this step the 16-bit value of a sample equals its frame number, so the ring shows which
    // frames landed where.
    SoundTestSignal ramp{0.0f, 1.0f / 32768.0f};
    ASSERT_EQ(SOUND_OK, m_system->m_channelGroupTarget->AddInput(Generator(&ramp, 2), nullptr));
    SoundOutputPolled* output = Polled();
    ASSERT_NE(nullptr, output);
    output->m_extraBlocks = 1;  // a ring of 4 + 1 blocks
    m_ring.data.assign(5 * 256 * 2, -1);
    // The position is 529 frames, and 529 / 256 gives block 2.
    m_ring.position = 2 * 256 + 17;  // block 2 plays: blocks 0 and 1 of the count are due
    output->m_description.postMix = nullptr;
    ASSERT_EQ(SOUND_OK, SoundOutputPolledPass(output));
    const uint32_t blockBytes = 256 * 4;
    // Write block 0 is ring block 4 (0 - 1 + 5), write block 1 ring block 0.
    EXPECT_EQ((std::vector<uint32_t>{4 * blockBytes, 0}), m_ring.lockOffsets);
    EXPECT_EQ(2, output->m_writeBlock);
    EXPECT_EQ(0, m_ring.data[4 * 256 * 2]);
    // Frame 255 is the last of the block, and its left value is at index 2 x 255 = 510.
    EXPECT_EQ(255, m_ring.data[4 * 256 * 2 + 510]);
    EXPECT_EQ(256, m_ring.data[0]);
    // Ring block 1 was not due and still holds the filler.
    EXPECT_EQ(-1, m_ring.data[256 * 2]);
    EXPECT_EQ(SoundOutputReadFromMixer, s_seenMixEntry);
    // Nothing is due until the next block plays; a failing lock ends the pass.
    m_ring.lockOffsets.clear();
    ASSERT_EQ(SOUND_OK, SoundOutputPolledPass(output));
    EXPECT_TRUE(m_ring.lockOffsets.empty());
    // Blocks 2 and 3 are due now. The first lock fails, so the write block stays at 2 and the
    // error is returned.
    m_ring.position = 4 * 256;
    m_ring.lockResult = SOUND_ERR_OUTPUT_FORMAT;
    EXPECT_EQ(SOUND_ERR_OUTPUT_FORMAT, SoundOutputPolledPass(output));
    EXPECT_EQ(2, output->m_writeBlock);
}

TEST_F(SoundOutputTest, TheMixerThreadPeriodFollowsTheBlockTime) {
    struct Row {
        uint32_t length;
        bool eventDriven;
        uint32_t period;
    } rows[] = {{1024, false, 10}, {512, false, 3}, {256, false, 1}, {1024, true, 0}};
    // The ring has no memory in this test, so the running mixer thread must fail at the position
    // query and not get as far as a lock.
    m_ring.positionResult = SOUND_ERR_OUTPUT_FORMAT;  // passes do nothing
    for (const Row& row : rows) {
        SCOPED_TRACE(row.length);
        SoundSystemSetDspBufferSize(m_system, row.length, 4);
        // One output serves all rows, since the fixture keeps track of just one.
        SoundOutputPolled* output = m_polled ? m_polled : Polled();
        output->m_system = m_system;
        output->m_eventDriven = row.eventDriven;
        ASSERT_EQ(SOUND_OK, SoundOutputPolledStart(output));
        EXPECT_STREQ("Mixr mixer thread", output->m_thread.m_name);
        EXPECT_EQ(row.period, output->m_thread.m_sleepPeriod);
        // The semaphore exists only for an event-driven output, which has a sleep period of 0, and
        // only between start and stop.
        EXPECT_EQ(row.eventDriven, output->m_semaphore != nullptr);
        ASSERT_EQ(SOUND_OK, SoundOutputPolledStop(output));
        EXPECT_EQ(nullptr, output->m_semaphore);
    }
}

TEST_F(SoundOutputTest, EveryOutputCallbackSeesTheMixEntry) {
    SoundOutput* output = m_system->m_output;
    // Answers 1 only if the state carries the mix function at the moment of the call.
    output->m_description.getNumDrivers = [](SoundOutputState* state, int32_t* count) {
        *count = state->readFromMixer == SoundOutputReadFromMixer ? 1 : 0;
        return SOUND_OK;
    };
    // Cleared on purpose: the driver query has to put the entry back before it calls the plug-in.
    output->m_state.readFromMixer = nullptr;
    int32_t count = 0;
    ASSERT_EQ(SOUND_OK, SoundSystemGetNumDrivers(m_system, &count));
    EXPECT_EQ(1, count);
}

}  // namespace

}  // namespace SoundOutputTest_cpp

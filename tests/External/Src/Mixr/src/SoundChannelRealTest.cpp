/*
 * Drives the voice base class, the voice pool and the system and output calls that read the pool.
 * The fixture links one sound, one channel and one voice by hand, so tests that need no pool call
 * the voice directly and read the result from its fields or from the channel. RecordingVoice
 * catches the volume and pan that the base works out from speaker levels. Pool tests call MakePool
 * first, then often set voice flags by hand to make voices busy, idle or reserved before they
 * allocate.
 */
#include "SoundGraphRig.h"

#include "External/Src/Mixr/src/SoundChannel.h"
#include "External/Src/Mixr/src/SoundChannelPool.h"
#include "External/Src/Mixr/src/SoundChannelReal.h"
#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundOutput.h"
#include "External/Src/Mixr/src/SoundReverb.h"

#include <memory>
#include <vector>

namespace SoundChannelRealTest_cpp {

namespace {

// A voice that remembers the volume and pan the base hands it.
class RecordingVoice : public SoundChannelReal {
public:
    SoundResult SetVolume(float volume) override {
        m_volume = volume;
        return SOUND_OK;
    }
    SoundResult SetPan(float pan, float frontBack) override {
        m_pan = pan;
        m_frontBack = frontBack;
        return SOUND_OK;
    }
    // No test expects these starting values, so a base that never calls SetVolume or SetPan cannot
    // pass by chance.
    float m_volume = -1.0f, m_pan = -9.0f, m_frontBack = -9.0f;
};

class SoundChannelRealTest : public SoundGraphRig {
protected:
    void SetUp() override {
        // The base fixture has to run first, because the m_system copied into the voice below
        // comes from it.
        SoundGraphRig::SetUp();
        // The sound is 1000 frames of mono 16-bit PCM at 44100 Hz, so a frame is 2 bytes and 10 ms
        // are 441 frames. The loop and position tests count on these numbers.
        m_sound.m_length = 1000;
        m_sound.m_channels = 1;
        m_sound.m_format = SOUND_FORMAT_PCM16;
        m_sound.m_defaultFrequency = 44100.0f;
        m_voice.m_sound = &m_sound;
        m_voice.m_channel = &m_channel;
        m_voice.m_system = m_system;
    }
    void TearDown() override {
        // The pool goes before the base fixture takes down the system it was made with. The voices
        // outlive the pool, since m_voices is destroyed with the fixture object, after TearDown.
        if (m_pool)
            SoundChannelPoolRelease(m_pool);
        SoundGraphRig::TearDown();
    }
    // The voices are owned by m_voices, and the pool is handed bare pointers to them. A failed
    // ASSERT in here ends this helper, not the test that called it.
    void MakePool(int32_t count) {
        ASSERT_EQ(SOUND_OK, SoundChannelPoolInit(&m_pool, m_system, m_system->m_output, count));
        m_voices.clear();
        for (int32_t i = 0; i < count; ++i) {
            m_voices.push_back(std::make_unique<RecordingVoice>());
            ASSERT_EQ(SOUND_OK, SoundChannelPoolSetChannel(m_pool, i, m_voices.back().get(), nullptr));
        }
    }

    SoundClip m_sound;
    SoundChannel m_channel;
    RecordingVoice m_voice;
    SoundChannelPool* m_pool = nullptr;
    std::vector<std::unique_ptr<RecordingVoice>> m_voices;
};

TEST_F(SoundChannelRealTest, LoopPointsMustLieInsideTheSound) {
    // A loop may end exactly at the length: 999 + 1 = 1000 passes, 500 + 501 = 1001 does not. The
    // last row would wrap to 1 in 32 bits, and must still be refused.
    struct Row {
        uint32_t start, length;
        SoundResult result;
    } rows[] = {{1000, 0, SOUND_ERR_INVALID_PARAM}, {999, 1, SOUND_OK}, {500, 501, SOUND_ERR_INVALID_PARAM},
                {0, 1000, SOUND_OK}, {0xFFFFFFFF, 2, SOUND_ERR_INVALID_PARAM}};
    for (const Row& row : rows)
        EXPECT_EQ(row.result, m_voice.SetLoopPoints(row.start, row.length)) << row.start << "+" << row.length;
    // The last accepted row was 0+1000, so these values also show that the refused row after it
    // changed nothing.
    EXPECT_EQ(0u, m_voice.m_loopStart);
    EXPECT_EQ(1000u, m_voice.m_loopLength);
    m_voice.m_sound = nullptr;
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, m_voice.SetLoopPoints(0, 1));
}

TEST_F(SoundChannelRealTest, SetModeKeepsOneBitOfEachGroup) {
    // When two bits of one group are asked for, one wins: normal loop over ping-pong, loop off
    // over ping-pong. Asking for nothing keeps the old bit. In the last row the hardware voice
    // stays 2D although 3D is asked for.
    struct Row {
        uint32_t before, asked, after;
    } rows[] = {
        {0, SOUND_MODE_LOOP_NORMAL | SOUND_MODE_LOOP_PINGPONG, SOUND_MODE_LOOP_NORMAL},
        {SOUND_MODE_LOOP_NORMAL, SOUND_MODE_LOOP_OFF | SOUND_MODE_LOOP_PINGPONG, SOUND_MODE_LOOP_OFF},
        {SOUND_MODE_LOOP_PINGPONG, 0, SOUND_MODE_LOOP_PINGPONG},
        {SOUND_MODE_HEAD_RELATIVE, SOUND_MODE_WORLD_RELATIVE, SOUND_MODE_WORLD_RELATIVE},
        {SOUND_MODE_ROLLOFF_LINEAR, SOUND_MODE_ROLLOFF_CUSTOM, SOUND_MODE_ROLLOFF_CUSTOM},
        {SOUND_MODE_SKIP_GEOMETRY, SOUND_MODE_VIRTUAL_RESTART, SOUND_MODE_VIRTUAL_RESTART},
        {SOUND_MODE_3D, SOUND_MODE_2D, SOUND_MODE_2D},
        {SOUND_MODE_2D, SOUND_MODE_3D, SOUND_MODE_3D},
        {SOUND_MODE_HARDWARE | SOUND_MODE_2D, SOUND_MODE_3D, SOUND_MODE_HARDWARE | SOUND_MODE_2D},
    };
    for (const Row& row : rows) {
        m_voice.m_mode = row.before;
        // The 0.5 is put back for each row, so that a reset to 1.0 can be seen. The check below
        // expects that reset just where the mode ends as plain 2D; the hardware row keeps 0.5.
        m_channel.m_distanceVolume = 0.5f;
        ASSERT_EQ(SOUND_OK, m_voice.SetMode(row.asked));
        EXPECT_EQ(row.after, m_voice.m_mode) << std::hex << row.before << " + " << row.asked;
        EXPECT_EQ(row.after == SOUND_MODE_2D ? 1.0f : 0.5f, m_channel.m_distanceVolume) << std::hex << row.asked;
    }
}

TEST_F(SoundChannelRealTest, SpeakerMixesReduceToVolumeAndPan) {
    m_channel.m_volume = 0.8f;
    const float half[8] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    ASSERT_EQ(SOUND_OK, m_voice.SetSpeakerMix(half));
    EXPECT_EQ(0.8f, m_voice.m_volume);
    EXPECT_EQ(0.0f, m_voice.m_pan);
    // The levels 0.25 and 0.5 add up to 0.75, which scales the channel volume of 0.8 to 0.6.
    const float right[8] = {0, 0.25f, 0, 0, 0, 0, 0, 0.5f};
    ASSERT_EQ(SOUND_OK, m_voice.SetSpeakerMix(right));
    EXPECT_FLOAT_EQ(0.8f * 0.75f, m_voice.m_volume);
    EXPECT_EQ(0.75f, m_voice.m_pan);
    EXPECT_EQ(0.25f, m_voice.m_frontBack);
    // A stereo sound: voice 1 takes the front-right level, panned right.
    m_sound.m_channels = 2;
    // The expected volume is the bare level of 0.25; the channel's 0.8 is not multiplied in here,
    // or it would be 0.2.
    m_voice.m_subIndex = 1;
    ASSERT_EQ(SOUND_OK, m_voice.SetSpeakerMix(right));
    EXPECT_EQ(0.25f, m_voice.m_volume);
    EXPECT_EQ(1.0f, m_voice.m_pan);
}

TEST_F(SoundChannelRealTest, PositionsConvertAndStopAtTheLength) {
    // At 44100 Hz 10 ms are 441 frames, and 200 bytes at 2 bytes a frame are 100. A million
    // milliseconds lie far past the end and stop at 1000. The unknown unit 8 is refused and leaves
    // the 100 of the row before.
    struct Row {
        uint32_t position, unit, frames;
        SoundResult result;
    } rows[] = {{500, SOUND_CHANNEL_UNIT_PCM, 500, SOUND_OK},
                {10, SOUND_CHANNEL_UNIT_MS, 441, SOUND_OK},
                {1000000, SOUND_CHANNEL_UNIT_MS, 1000, SOUND_OK},
                {200, SOUND_CHANNEL_UNIT_PCMBYTES, 100, SOUND_OK},
                {7, 8, 100, SOUND_ERR_FORMAT}};
    for (const Row& row : rows) {
        EXPECT_EQ(row.result, m_voice.SetPosition(row.position, row.unit)) << row.position;
        EXPECT_EQ(row.frames, m_voice.m_position) << row.position;
    }
    uint32_t out = 0;
    // 882 frames are 20 ms or 1764 bytes. The buffered bit may stand beside the unit without
    // changing the answer.
    m_voice.m_position = 882;
    ASSERT_EQ(SOUND_OK, m_voice.GetPosition(&out, SOUND_CHANNEL_UNIT_MS | SOUND_CHANNEL_UNIT_BUFFERED));
    EXPECT_EQ(20u, out);
    ASSERT_EQ(SOUND_OK, m_voice.GetPosition(&out, SOUND_CHANNEL_UNIT_PCMBYTES));
    EXPECT_EQ(1764u, out);
    // Without a sequence there is no entry to measure from, so this unit is refused until one is
    // set below.
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, m_voice.GetPosition(&out, SOUND_CHANNEL_UNIT_SUB_PCM));
    // The first two entries cover 300 + 400 = 700 frames, so frame 882 lies 182 frames into the
    // third entry, index 2.
    SoundSequenceEntry sequence[] = {{0, 300}, {1, 400}, {0, 300}};
    m_sound.m_sequence = sequence;
    m_sound.m_sequenceCount = 3;
    ASSERT_EQ(SOUND_OK, m_voice.GetPosition(&out, SOUND_CHANNEL_UNIT_SUB_PCM));
    EXPECT_EQ(182u, out);
    ASSERT_EQ(SOUND_OK, m_voice.GetPosition(&out, SOUND_CHANNEL_UNIT_SEQUENCE_INDEX));
    EXPECT_EQ(2u, out);
    EXPECT_EQ(SOUND_ERR_FORMAT, m_voice.GetPosition(&out, 8));
    // The sequence is a local array and m_sound outlives the test body, so the pointer must not
    // stay behind.
    m_sound.m_sequence = nullptr;
}

TEST_F(SoundChannelRealTest, ReverbPropertiesGoToTheInstanceTheirFlagsChoose) {
    m_system->m_numChannels = 4;
    ASSERT_EQ(SOUND_OK, SoundReverbInit(&m_system->m_globalReverb, m_system));
    ASSERT_EQ(SOUND_OK, SoundReverbCreateUnit(&m_system->m_globalReverb, 2));
    // Channel index 3 is the last that fits the four channels set above, before the reverb was
    // initialised.
    m_channel.m_index = 3;
    SoundReverbChannelProperties p = SoundReverbStartChannelProperties();
    p.flags = 0x20;
    p.room = -700;
    ASSERT_EQ(SOUND_OK, m_voice.SetReverbProperties(&p));
    SoundReverbChannelProperties back = {};
    // Asking the reverb itself for instance 2 and channel 3 shows where flag 0x20 sent the values,
    // not merely that the voice's setter and getter agree.
    ASSERT_EQ(SOUND_OK, SoundReverbGetChannelSend(&m_system->m_globalReverb, 2, 3, &back, nullptr));
    EXPECT_EQ(-700, back.room);
    SoundReverbChannelProperties asked = {};
    asked.flags = 0x20;
    ASSERT_EQ(SOUND_OK, m_voice.GetReverbProperties(&asked));
    EXPECT_EQ(-700, asked.room);
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, m_voice.SetReverbProperties(nullptr));
    // Instance 1 has no send records yet.
    p.flags = 0x10;
    EXPECT_EQ(SOUND_ERR_REVERB_INSTANCE, m_voice.SetReverbProperties(&p));
}

TEST_F(SoundChannelRealTest, PoolTakesTheLowestIdleVoicesAndNothingWhenShort) {
    MakePool(8);
    for (auto& v : m_voices)
        v->m_flags |= SOUND_REAL_STARTED;  // playing
    m_voices[5]->m_flags = 0;
    SoundChannelReal* got[4] = {};
    int32_t found = -1;
    // Two voices are wanted and one is idle. The call fails but still reports the one it found,
    // and gives that voice back.
    EXPECT_EQ(SOUND_ERR_CHANNEL_ALLOC, SoundChannelPoolAllocate(m_pool, got, -1, 2, &found, false));
    EXPECT_EQ(1, found);
    EXPECT_EQ(SOUND_REAL_STOPPED, m_voices[5]->m_flags);  // idle again
    ASSERT_EQ(SOUND_OK, SoundChannelPoolAllocate(m_pool, got, -1, 1, &found, false));
    EXPECT_EQ(m_voices[5].get(), got[0]);
    EXPECT_EQ(SOUND_REAL_PLAYING | SOUND_REAL_TAKEN, m_voices[5]->m_flags);
    // By index: taken whatever it does; more than one by index is refused.
    ASSERT_EQ(SOUND_OK, SoundChannelPoolAllocate(m_pool, got, 3, 1, &found, false));
    EXPECT_EQ(m_voices[3].get(), got[0]);
    EXPECT_NE(0u, m_voices[3]->m_flags & SOUND_REAL_TAKEN);
    EXPECT_EQ(SOUND_ERR_CHANNEL_ALLOC, SoundChannelPoolAllocate(m_pool, got, 3, 2, &found, false));
    // Index 8 is one past the last of the eight voices.
    EXPECT_EQ(SOUND_ERR_CHANNEL_ALLOC, SoundChannelPoolAllocate(m_pool, got, 8, 1, &found, false));
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundChannelPoolAllocate(m_pool, nullptr, -1, 1, &found, false));
    EXPECT_EQ(0, found);
}

TEST_F(SoundChannelRealTest, ReservedVoicesNeedTheCallersLeave) {
    MakePool(3);
    m_voices[0]->m_flags = SOUND_REAL_RESERVED;
    m_voices[1]->m_flags = SOUND_REAL_STARTED;
    m_voices[2]->m_flags = SOUND_REAL_RESERVED;
    SoundChannelReal* got[2] = {};
    int32_t found = 0;
    EXPECT_EQ(SOUND_ERR_CHANNEL_ALLOC, SoundChannelPoolAllocate(m_pool, got, -1, 1, &found, false));
    // With the last argument true, reserved voices may be taken. The search skips the started
    // voice 1, fills the array in index order with 0 and 2, and clears the reserved mark.
    ASSERT_EQ(SOUND_OK, SoundChannelPoolAllocate(m_pool, got, -1, 2, &found, true));
    EXPECT_EQ(m_voices[0].get(), got[0]);
    EXPECT_EQ(m_voices[2].get(), got[1]);
    EXPECT_EQ(0u, m_voices[0]->m_flags & SOUND_REAL_RESERVED);
}

TEST_F(SoundChannelRealTest, PlayingCountFollowsSetupAndStop) {
    MakePool(2);
    int32_t playing = -1;
    m_voices[0]->SetupForSound();
    m_voices[1]->PlayDsp(nullptr);
    ASSERT_EQ(SOUND_OK, SoundChannelPoolGetPlayingCount(m_pool, &playing));
    EXPECT_EQ(2, playing);
    // The flags are written directly, which leaves the pool's count alone. Stop must still lower
    // it from 2 to 1 for a voice that is paused.
    m_voices[0]->m_flags = SOUND_REAL_PLAYING | SOUND_REAL_PAUSED;
    m_voices[0]->Stop(false, true);
    SoundChannelPoolGetPlayingCount(m_pool, &playing);
    EXPECT_EQ(1, playing);
    EXPECT_EQ(SOUND_REAL_STOPPED, m_voices[0]->m_flags);
    bool isPlaying = true;
    m_voices[0]->IsPlaying(&isPlaying);
    EXPECT_FALSE(isPlaying);
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, m_voices[0]->IsPlaying(nullptr));
}

TEST_F(SoundChannelRealTest, HardwareChannelsAfterInitAreThePoolCounts) {
    MakePool(5);
    SoundOutput* output = m_system->m_output;
    output->m_pool2d = m_pool;
    output->m_pool3d = m_pool;
    // The 99 differs from the pool's 5, so the answer shows which of the two is used once the
    // system counts as initialised.
    output->m_hardware2d = 99;
    m_system->m_initialised = true;
    int32_t count2d = 0, count3d = 0, total = 0;
    ASSERT_EQ(SOUND_OK, SoundSystemGetHardwareChannels(m_system, &count2d, &count3d, &total));
    // The flag was raised by hand, so it is lowered again before the fixture takes the system
    // down.
    m_system->m_initialised = false;
    EXPECT_EQ(5, count2d);
    EXPECT_EQ(5, count3d);
    // Each pool counts in full, even though both pointers name the same one: 5 + 5.
    EXPECT_EQ(10, total);
    SoundChannelReal* got[1] = {};
    int32_t found = 0;
    EXPECT_EQ(SOUND_OK, SoundOutputGetFreeChannels(output, SOUND_MODE_3D, got, 1, 0, &found, false));
    EXPECT_EQ(m_voices[0].get(), got[0]);
    // Clearing both pointers sets up the case without a pool, and keeps the output from pointing
    // at a pool that TearDown is about to release.
    output->m_pool2d = output->m_pool3d = nullptr;
    EXPECT_EQ(SOUND_ERR_CHANNEL_ALLOC, SoundOutputGetFreeChannels(output, 0, got, 1, 0, &found, false));
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundOutputGetFreeChannels(output, 0, nullptr, 1, 0, &found, false));
}

}  // namespace

}  // namespace SoundChannelRealTest_cpp

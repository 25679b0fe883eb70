/*
 * Plays sounds through a whole sound system and checks which channel and voice they get, what
 * their handles answer and how they move between real and emulated voices. Time comes from a fake
 * clock that moves when a test adds to it, and SoundSystemUpdate is the step that acts on it.
 * Tests call Start, make a hardware sound for the recording voices or a software sample for the
 * mixer, then play it and turn the handle into a channel. The recorder logs the calls its voices
 * receive, so tests can check their number, order and arguments.
 */
#include "External/Src/Mixr/src/SoundChannel.h"

#include "SoundRecordingOutput.h"

#include "External/Src/Mixr/src/SoundApi.h"
#include "External/Src/Mixr/src/SoundChannelEmulated.h"
#include "External/Src/Mixr/src/SoundChannelGroup.h"
#include "External/Src/Mixr/src/SoundChannelPool.h"
#include "External/Src/Mixr/src/SoundChannelSoftware.h"
#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundCodec.h"
#include "External/Src/Mixr/src/SoundDsp.h"
#include "External/Src/Mixr/src/SoundDspConnection.h"
#include "External/Src/Mixr/src/SoundGroup.h"
#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundOutputSoftware.h"
#include "External/Src/Mixr/src/SoundSample.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include "Base/Os/Exe/ExeTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <vector>

namespace SoundChannelTest_cpp {

namespace {

// The clock in milliseconds. It is shared by the tests in this namespace, so SetUp puts it back to
// 5000 and no test sees the time another one added.
std::atomic<uint32_t> s_tickMs{5000};

// The tick source is a plain function without a context argument, which is why the clock is not a
// fixture member.
uint32_t SoundChannelFakeTick() {
    return s_tickMs.load();
}

// Both modes are 2D and play once. They differ in the voices they lead to: the recorder's for
// hardware, the mixer's for software.
constexpr uint32_t HW_SOUND = SOUND_MODE_HARDWARE | SOUND_MODE_2D | SOUND_MODE_LOOP_OFF;
constexpr uint32_t SW_SOUND = SOUND_MODE_SOFTWARE | SOUND_MODE_2D | SOUND_MODE_LOOP_OFF;

// SetUp creates the system but does not initialise it. Each test calls Start with the channel and
// voice counts it needs, or leaves it out to see what an uninitialised system answers.
class SoundChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_tickMs = 5000;
        // The fake clock goes in before the system exists, so no part of the system starts out on
        // real time.
        ExeTimeSetTickSourceForTest(SoundChannelFakeTick);
        ASSERT_EQ(SOUND_OK, SoundSystemCreate(&m_system));
    }
    void TearDown() override {
        // The order matters. The close lets go of the channels while the recorder's voices and the
        // samples still exist; the samples are deleted once nothing plays them, and the system is
        // released last. Some tests have closed it already, so the result is not checked.
        SoundSystemClose(m_system, true);
        m_recorder.Detach();
        for (SoundSampleSoftware* sample : m_samples)
            SOUND_DELETE(sample);
        SoundSystemRelease(m_system);
        ExeTimeSetTickSourceForTest(nullptr);
    }
    // channels virtual channels, software voices, flags beyond the stream thread's.
    void Start(int32_t channels, int32_t software = 8, uint32_t flags = 0) {
        // Output and voice count are chosen before the init that uses them. With this output
        // SoundSystemUpdate does the mixing itself, so a test can read the result as soon as the
        // update returns.
        ASSERT_EQ(SOUND_OK, SoundSystemSetOutput(m_system, SOUND_OUTPUT_NOSOUND_NRT));
        ASSERT_EQ(SOUND_OK, SoundSystemSetSoftwareChannels(m_system, software));
        ASSERT_EQ(SOUND_OK, SoundSystemInit(m_system, channels, SOUND_INIT_NO_STREAM_THREAD | flags, nullptr));
        // The recorder is attached after the init and so has to be attached again after each new
        // Start.
        m_recorder.Attach(m_system);
    }
    // A sound that plays on recording voices.
    SoundClip* Hardware(int32_t priority = 128, int32_t channels = 1) {
        SoundSample* sound = m_recorder.Sound(HW_SOUND, channels);
        // A smaller number is more important: 0 comes first and 256 last.
        sound->m_defaultPriority = priority;
        return sound;
    }
    // A software sample of frames silent frames.
    SoundClip* Software(int32_t channels, int32_t priority = 128, uint32_t frames = 44100) {
        SoundCodecWaveFormat format = {};
        format.format = SOUND_FORMAT_PCM16;
        format.channels = channels;
        format.lengthPcm = frames;
        SoundSample* sample = nullptr;
        EXPECT_EQ(SOUND_OK, SoundOutputSoftwareCreateSample(m_system->m_softwareOutput, 0, &format, &sample));
        // The fixture owns the sample from here on and deletes it in TearDown, after the system is
        // closed.
        m_samples.push_back(static_cast<SoundSampleSoftware*>(sample));
        // The sample was created from a wave format alone, so the fields that playing relies on
        // are filled in by hand. The loop covers the whole sample.
        sample->m_system = m_system;
        sample->m_mode = SW_SOUND;
        sample->m_channels = channels;
        sample->m_loopLength = frames;
        sample->m_defaultPriority = priority;
        return sample;
    }
    SoundChannel* Channel(uint32_t handle) {
        SoundChannel* channel = nullptr;
        // A refused handle is reported as a test failure and gives null, but the calling test goes
        // on.
        EXPECT_EQ(SOUND_OK, SoundChannelFromHandle(handle, &channel));
        return channel;
    }
    uint32_t Play(SoundClip* sound, bool paused = false, int32_t index = -1) {
        uint32_t handle = 0;
        // Index -1 lets the system choose the channel, and 0 or more names one. The handle stays 0
        // if the play fails before writing it.
        EXPECT_EQ(SOUND_OK, SoundSystemPlaySound(m_system, index, sound, paused, &handle));
        return handle;
    }
    std::vector<SoundChannel*> PriorityOrder() const {
        std::vector<SoundChannel*> order;
        // The list is a ring whose head carries no channel, so the walk ends when it comes back to
        // the head. The most important channel comes first.
        for (SoundListNode* n = m_system->m_priorityList.next; n != &m_system->m_priorityList; n = n->next)
            order.push_back(static_cast<SoundChannel*>(n->owner));
        return order;
    }
    bool Virtual(SoundChannel* channel) {
        bool isVirtual = false;
        EXPECT_EQ(SOUND_OK, channel->IsVirtual(&isVirtual));
        return isVirtual;
    }

    SoundSystem* m_system = nullptr;
    // Four recording voices: enough for four mono or two stereo hardware sounds, since each
    // channel of such a sound takes its own voice.
    SoundRecordingOutput m_recorder{4};
    std::vector<SoundSampleSoftware*> m_samples;
};

// ---- Handles --------------------------------------------------------------------------------

TEST_F(SoundChannelTest, HandlesNameTheChannelByGeneration) {
    Start(4);
    const uint32_t handle = Play(Hardware());
    SoundChannel* channel = Channel(handle);
    ASSERT_NE(nullptr, channel);
    const uint32_t index = SoundChannelHandleIndex(handle);
    const uint32_t generation = SoundChannelHandleGeneration(handle);
    EXPECT_EQ(static_cast<uint32_t>(m_system->m_index), SoundChannelHandleSystem(handle));
    // Stopped once: the old handle is one behind; played again: two behind.
    ASSERT_EQ(SOUND_OK, channel->Stop());
    EXPECT_EQ(SOUND_OK, channel->Stop());  // the second stop answers at once
    // Generation 0 fits whatever generation the channel has, so this handle still finds it after
    // the stop.
    const uint32_t any = SoundChannelHandleMake(static_cast<uint32_t>(m_system->m_index), index, 0);
    SoundChannel* found = nullptr;
    EXPECT_EQ(SOUND_ERR_INVALID_HANDLE, SoundChannelFromHandle(handle, &found));
    EXPECT_EQ(SOUND_OK, SoundChannelFromHandle(any, &found));
    EXPECT_EQ(channel, found);
    const uint32_t again = Play(Hardware(), false, static_cast<int32_t>(index));
    // The stop moved the generation on by one and the new play by one more.
    EXPECT_EQ(generation + 2, SoundChannelHandleGeneration(again));
    // With g as the first generation the channel now stands at g + 2. A handle exactly one behind
    // is invalid, while one two behind, or one ahead at g + 3, is answered as stolen.
    struct Case {
        uint32_t generation;
        SoundResult expected;
    } cases[] = {
        {0, SOUND_OK},
        {generation + 2, SOUND_OK},
        {generation + 1, SOUND_ERR_INVALID_HANDLE},
        {generation, SOUND_ERR_CHANNEL_STOLEN},
        {generation + 3, SOUND_ERR_CHANNEL_STOLEN},
    };
    for (const Case& c : cases) {
        const uint32_t h = SoundChannelHandleMake(static_cast<uint32_t>(m_system->m_index), index, c.generation);
        EXPECT_EQ(c.expected, SoundChannelFromHandle(h, &found)) << c.generation;
    }
    bool playing = false;
    EXPECT_EQ(SOUND_OK, channel->IsPlaying(&playing));
    EXPECT_TRUE(playing);
}

TEST_F(SoundChannelTest, ALiveButUninitialisedSystemAnswersUninitialised) {
    SoundChannel* found = nullptr;
    // Start is not called here. The handle names a system that exists, so the refusal comes from
    // its missing init and not from a bad index.
    const uint32_t handle = SoundChannelHandleMake(static_cast<uint32_t>(m_system->m_index), 0, 1);
    EXPECT_EQ(SOUND_ERR_UNINITIALIZED, SoundChannelFromHandle(handle, &found));
    EXPECT_EQ(SOUND_ERR_UNINITIALIZED, SoundSystemUpdate(m_system));
}

TEST_F(SoundChannelTest, ReusingAPlayingChannelByItsHandleKeepsTheHandle) {
    Start(4);
    const uint32_t handle = Play(Hardware());
    uint32_t reused = handle;
    // Index -2 means the channel that the handle argument names, so reused is read as well as
    // written. That is why the null handle below is refused.
    ASSERT_EQ(SOUND_OK, SoundSystemPlaySound(m_system, -2, Hardware(), false, &reused));
    EXPECT_EQ(handle, reused);
    bool playing = false;
    EXPECT_EQ(SOUND_OK, Channel(handle)->IsPlaying(&playing));
    EXPECT_TRUE(playing);
    // Reuse needs the handle argument.
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundSystemPlaySound(m_system, -2, Hardware(), false, nullptr));
}

// ---- Allocation -----------------------------------------------------------------------------

TEST_F(SoundChannelTest, AnyChannelStealsTheLeastImportantWhenAllAreInUse) {
    Start(3);
    const uint32_t a = Play(Hardware(10));
    const uint32_t b = Play(Hardware(200));
    const uint32_t c = Play(Hardware(50));
    // With three channels in use the fourth play has to take one. Priority 200 is the least
    // important of 10, 200 and 50, so d lands on the channel of b.
    const uint32_t d = Play(Hardware(20));
    EXPECT_EQ(SoundChannelHandleIndex(b), SoundChannelHandleIndex(d));
    SoundChannel* found = nullptr;
    EXPECT_EQ(SOUND_ERR_INVALID_HANDLE, SoundChannelFromHandle(b, &found));
    EXPECT_EQ(SOUND_OK, SoundChannelFromHandle(a, &found));
    EXPECT_EQ(SOUND_OK, SoundChannelFromHandle(c, &found));
    // Priority order: 10, 20, 50.
    const std::vector<SoundChannel*> order = PriorityOrder();
    ASSERT_EQ(3u, order.size());
    EXPECT_EQ(Channel(a), order[0]);
    EXPECT_EQ(Channel(d), order[1]);
    EXPECT_EQ(Channel(c), order[2]);
}

TEST_F(SoundChannelTest, RefusedSoundsClearOrLeaveTheHandle) {
    Start(2);
    SoundClip* loading = Hardware();
    // The state is set by hand, so the sound stays in loading for the whole test.
    loading->m_loadState = SOUND_OPENSTATE_LOADING;
    SoundGroup* group = nullptr;
    ASSERT_EQ(SOUND_OK, SoundSystemCreateSoundGroup(m_system, "one", &group));
    group->maxAudible = 1;
    SoundClip* limited = Hardware();
    ASSERT_EQ(SOUND_OK, limited->SetSoundGroup(group));
    // This first play uses up the group's limit of one, so the play of the same sound in the table
    // is one too many.
    Play(limited);
    // The handle starts as 0x1234 to show whether it was written. A null or loading sound clears
    // it to 0, but a full group leaves the old value, so callers must go by the result and not by
    // the handle.
    struct Case {
        SoundClip* sound;
        SoundResult expected;
        uint32_t handleAfter;
    } cases[] = {
        {nullptr, SOUND_ERR_INVALID_PARAM, 0},
        {loading, SOUND_ERR_NOT_READY, 0},
        {limited, SOUND_ERR_MAX_AUDIBLE, 0x1234},
    };
    for (const Case& c : cases) {
        uint32_t handle = 0x1234;
        EXPECT_EQ(c.expected, SoundSystemPlaySound(m_system, -1, c.sound, false, &handle));
        EXPECT_EQ(c.handleAfter, handle);
    }
    EXPECT_EQ(SOUND_OK, SoundGroupRelease(group));
}

TEST_F(SoundChannelTest, AStereoSoftwareSoundPlaysOnOneVoiceAndWithoutOneStartsVirtual) {
    Start(4, 1);
    // A software sample has no members: its one voice plays both channels.
    SoundChannel* first = Channel(Play(Software(2)));
    EXPECT_FALSE(Virtual(first));
    EXPECT_EQ(1, first->m_realCount);
    // With a single software voice, the channel can hold no other than the mixer's first.
    EXPECT_EQ(&m_system->m_softwareOutput->m_channels[0], first->m_reals[0]);
    EXPECT_EQ(nullptr, first->m_reals[1]);
    // With the only voice taken the next one starts on one emulated voice.
    SoundChannel* channel = Channel(Play(Software(2)));
    EXPECT_TRUE(Virtual(channel));
    EXPECT_EQ(1, channel->m_realCount);
    // The mark tells that the channel still waits for a real voice. It is gone once an update has
    // promoted the channel.
    EXPECT_NE(0u, channel->m_flags & SOUND_CHANNEL_DEMOTED_PENDING);
}

TEST_F(SoundChannelTest, SortKeysFollowPriorityAndAudibilityAndKeepInsertionOrder) {
    Start(8);
    // The key is priority * 1001 + 1000 minus the volume in whole thousandths. Priority 10 at
    // 0.2501 gives 10010 + 1000 - 250 = 10760. The second part stays within 0 to 1000, so a quiet
    // sound never falls behind one of a less important priority.
    struct Case {
        int32_t priority;
        float volume;
        uint32_t key;
    } cases[] = {
        {0, 1.0f, 0},
        {128, 1.0f, 128 * 1001},
        {128, 0.5f, 128 * 1001 + 500},
        {256, 0.0f, 256 * 1001 + 1000},
        {10, 0.2501f, 10 * 1001 - 250 + 1000},
    };
    for (const Case& c : cases) {
        SoundClip* sound = Hardware(c.priority);
        sound->m_defaultVolume = c.volume;
        EXPECT_EQ(c.key, Channel(Play(sound))->m_sortKey) << c.priority << " " << c.volume;
    }
    // Closing and starting again gives an empty priority list, so that just the three sounds with
    // equal keys are in it. They must stay in the order they were played.
    ASSERT_EQ(SOUND_OK, SoundSystemClose(m_system, true));
    Start(4);
    SoundChannel* first = Channel(Play(Hardware(50)));
    SoundChannel* second = Channel(Play(Hardware(50)));
    SoundChannel* third = Channel(Play(Hardware(50)));
    EXPECT_EQ((std::vector<SoundChannel*>{first, second, third}), PriorityOrder());
}

TEST_F(SoundChannelTest, DefaultsSpreadWithTheEnginesGenerator) {
    Start(2);
    SoundClip* sound = Hardware(40);
    sound->m_defaultFrequency = 20000.0f;
    sound->m_defaultVolume = 0.5f;
    sound->m_defaultPan = 0.1f;
    sound->m_frequencySpread = 1000.0f;
    sound->m_volumeSpread = 0.25f;
    sound->m_panSpread = 0.2f;
    SoundRandSeed(1234);
    // The same seed is used twice: here to draw the three numbers by hand, then again so that Play
    // draws the same ones. This holds as long as Play draws frequency, volume and pan in that
    // order, with no other draw before or between.
    const float r[3] = {static_cast<float>(SoundRand() % 32768), static_cast<float>(SoundRand() % 32768),
                        static_cast<float>(SoundRand() % 32768)};
    SoundRandSeed(1234);
    SoundChannel* channel = Channel(Play(sound));
    EXPECT_EQ(40, channel->m_priority);
    // A draw runs from 0 to 32767, so r / 16384 - 1 runs from -1 to just under 1 and the frequency
    // from 19000 to just under 21000.
    EXPECT_FLOAT_EQ((r[0] / 16384.0f - 1.0f) * 1000.0f + 20000.0f, channel->m_frequency);
    EXPECT_FLOAT_EQ((r[1] / 16384.0f - 1.0f) * 0.25f + 0.5f, channel->m_volume);
    // Pan spreads twice as wide as the others, from -2 to just under 2 times 0.2. Around 0.1 that
    // is -0.3 to 0.5, so the clamp does not bite with these values.
    EXPECT_FLOAT_EQ(std::clamp((r[2] / 8192.0f - 2.0f) * 0.2f + 0.1f, -1.0f, 1.0f), channel->m_pan);
    // A speaker mask puts one level per set bit among the sound's channels, in order.
    SoundClip* masked = Hardware();
    masked->m_channels = 3;
    // Mask 0x5 has two bits set, so the first two entries become 1. They are packed together, not
    // placed at 0 and 2 where the bits are.
    masked->m_speakerMask = 0x5;
    channel = Channel(Play(masked));
    EXPECT_EQ(1, channel->m_speakerMode);
    EXPECT_EQ((std::vector<float>{1, 1, 0, 0, 0, 0, 0, 0}),
              std::vector<float>(channel->m_speakerMix, channel->m_speakerMix + 8));
}

// ---- Update ---------------------------------------------------------------------------------

TEST_F(SoundChannelTest, AnEndedChannelGoesBackToTheFreeListAtTheUpdate) {
    Start(2);
    const uint32_t handle = Play(Hardware());
    SoundChannel* channel = Channel(handle);
    ASSERT_EQ(SOUND_OK, SoundSystemUpdate(m_system));
    EXPECT_EQ(channel, m_system->m_usedChannels.next->owner);
    // The voice runs out by itself, without a Stop on the channel. The channel stays in use until
    // the next update notices.
    static_cast<SoundRecordingVoice*>(channel->m_reals[0])->End();
    s_tickMs += 16;
    ASSERT_EQ(SOUND_OK, SoundSystemUpdate(m_system));
    // The channel must be at the front of the free list again and gone from both the used and the
    // priority list.
    EXPECT_EQ(channel, m_system->m_freeChannels.next->owner);
    EXPECT_TRUE(m_system->m_usedChannels.IsEmpty());
    EXPECT_TRUE(m_system->m_priorityList.IsEmpty());
    SoundChannel* found = nullptr;
    EXPECT_EQ(SOUND_ERR_INVALID_HANDLE, SoundChannelFromHandle(handle, &found));
}


TEST_F(SoundChannelTest, TwoUpdatesInOneMillisecondRunEveryStepWithNoTime) {
    Start(2);
    Play(Hardware());
    ASSERT_EQ(SOUND_OK, SoundSystemUpdate(m_system));
    s_tickMs += 16;
    ASSERT_EQ(SOUND_OK, SoundSystemUpdate(m_system));
    // The third update runs in the same millisecond as the second. The moved mark must be cleared
    // all the same, which shows that an update with no time is not skipped.
    m_system->m_listeners[0].moved = true;
    ASSERT_EQ(SOUND_OK, SoundSystemUpdate(m_system));
    std::vector<float> elapsed;
    for (const SoundVoiceCall& call : m_recorder.Calls("Update"))
        elapsed.push_back(call.args[0]);
    // The clock stood still before the first update, so it passes 0. Then come the 16 ms added
    // above and 0 for the repeat.
    EXPECT_EQ((std::vector<float>{0, 16, 0}), elapsed);
    EXPECT_FALSE(m_system->m_listeners[0].moved);
}

TEST_F(SoundChannelTest, CpuUsageSumsTheMeters) {
    Start(1);
    // The meters are set by hand and no update runs before the query, so the sum can be exact: 1.5
    // + 0.25 + 2.0 = 3.75. Outputs passed as null are left out.
    m_system->m_dspMeter.reported = 1.5f;
    m_system->m_streamMeter.reported = 0.25f;
    m_system->m_updateMeter.reported = 2.0f;
    float dsp = 0, total = 0;
    ASSERT_EQ(SOUND_OK, SoundSystemGetCpuUsage(m_system, &dsp, nullptr, nullptr, &total));
    EXPECT_FLOAT_EQ(1.5f, dsp);
    EXPECT_FLOAT_EQ(3.75f, total);
}

// ---- Demotion and promotion -------------------------------------------------------------------

TEST_F(SoundChannelTest, UnpausingAChannelStartedPausedTestsItsAudibilityOnce) {
    Start(2, 8, SOUND_INIT_QUIET_GO_VIRTUAL);
    // The sound's volume of 0.05 lies under this threshold of 0.1, so it goes virtual as soon as
    // its audibility is tested.
    m_system->m_virtualVolumeThreshold = 0.1f;
    SoundClip* quiet = Hardware();
    quiet->m_defaultVolume = 0.05f;
    SoundChannel* channel = Channel(Play(quiet, true));
    EXPECT_FALSE(Virtual(channel));  // play-pending: no audibility test yet
    EXPECT_EQ(0u, m_recorder.Calls("Stop").size());
    // The first unpause runs the test that the paused start put off. The real voice is stopped
    // once, and the emulated voice that replaces it is running, not paused.
    ASSERT_EQ(SOUND_OK, channel->SetPaused(false));
    EXPECT_TRUE(Virtual(channel));
    EXPECT_NE(0u, channel->m_flags & SOUND_CHANNEL_VIRTUAL);
    EXPECT_EQ(1u, m_recorder.Calls("Stop").size());
    bool paused = true;
    channel->GetPaused(&paused);
    EXPECT_FALSE(paused);
    EXPECT_EQ(0u, channel->m_reals[0]->m_flags & SOUND_REAL_PAUSED);
    // Loud enough again: only the mark goes; the update brings the voice back.
    channel->m_volume = 1.0f;
    // This call clears the mark but does not look for a voice, so the channel is still on the
    // emulated one until the update below.
    ASSERT_EQ(SOUND_OK, channel->UpdateAudibility());
    EXPECT_EQ(0u, channel->m_flags & SOUND_CHANNEL_VIRTUAL);
    ASSERT_EQ(SOUND_OK, SoundSystemUpdate(m_system));
    EXPECT_FALSE(Virtual(channel));
}

TEST_F(SoundChannelTest, AChannelDemotedWhilePausedKeepsItsStateOnTheEmulatedVoice) {
    Start(2, 8, SOUND_INIT_QUIET_GO_VIRTUAL);
    m_system->m_virtualVolumeThreshold = 0.1f;
    SoundClip* sound = Hardware(30);
    sound->m_mode = SOUND_MODE_HARDWARE | SOUND_MODE_2D | SOUND_MODE_LOOP_NORMAL;
    sound->m_defaultFrequency = 22050.0f;
    sound->m_defaultPan = -0.5f;
    SoundChannel* channel = Channel(Play(sound));
    SoundChannelReal* voice = channel->m_reals[0];
    // Position, loop points and loop count are set on the voice itself and not on the channel, so
    // they survive the change of voice only if the demotion copies them.
    ASSERT_EQ(SOUND_OK, voice->SetPosition(1000, SOUND_CHANNEL_UNIT_PCM));
    ASSERT_EQ(SOUND_OK, voice->SetLoopPoints(100, 900));
    voice->SetLoopCount(3);
    ASSERT_EQ(SOUND_OK, channel->SetPaused(true));
    // The mute and the low volume are written as bare fields. Nothing acts on them until
    // UpdateAudibility, which finds 0.05 under the threshold and demotes the channel.
    channel->m_flags |= SOUND_CHANNEL_MUTED;
    channel->m_volume = 0.05f;
    ASSERT_EQ(SOUND_OK, channel->UpdateAudibility());
    ASSERT_TRUE(Virtual(channel));
    SoundChannelReal* emulated = channel->m_reals[0];
    EXPECT_NE(voice, emulated);
    // The old voice has let go of the channel and is no longer taken, so another sound can have
    // it.
    EXPECT_EQ(nullptr, voice->m_channel);
    EXPECT_EQ(0u, voice->m_flags & SOUND_REAL_TAKEN);
    bool paused = false;
    channel->GetPaused(&paused);
    EXPECT_TRUE(paused);
    EXPECT_NE(0u, emulated->m_flags & SOUND_REAL_PAUSED);
    uint32_t position = 0;
    ASSERT_EQ(SOUND_OK, emulated->GetPosition(&position, SOUND_CHANNEL_UNIT_PCM));
    EXPECT_EQ(1000u, position);
    EXPECT_EQ(sound->m_mode, emulated->m_mode);
    EXPECT_EQ(100u, emulated->m_loopStart);
    EXPECT_EQ(900u, emulated->m_loopLength);
    EXPECT_EQ(3, emulated->m_loopCount);
    EXPECT_EQ(channel, emulated->m_channel);
    EXPECT_FLOAT_EQ(0.05f, channel->m_volume);
    EXPECT_FLOAT_EQ(22050.0f, channel->m_frequency);
    EXPECT_FLOAT_EQ(-0.5f, channel->m_pan);
    // The mute was a bare flag set after the pause, so the effective mark can only have come from
    // UpdateAudibility and the demotion inside it.
    EXPECT_NE(0u, channel->m_flags & SOUND_CHANNEL_MUTED_EFFECTIVE);
    // Time passes on the emulated voice only while it plays.
    s_tickMs += 100;
    ASSERT_EQ(SOUND_OK, SoundSystemUpdate(m_system));
    emulated->GetPosition(&position, SOUND_CHANNEL_UNIT_PCM);
    // The emulated voice is paused, so the 100 ms that went by must not move it from frame 1000.
    EXPECT_EQ(1000u, position);
}

TEST_F(SoundChannelTest, APromotedChannelGetsItsStateBackOnTheNewVoices) {
    Start(4, 8);
    // The four recording voices go to quieter sounds, so the stereo one starts virtual.
    SoundChannel* low = Channel(Play(Hardware(200, 2)));
    SoundChannel* lower = Channel(Play(Hardware(210, 2)));
    SoundClip* sound = Hardware(10, 2);
    // The sound starts with loop off, so that bit is cleared as the normal loop is set. The two
    // belong to one group, in which one bit should stand.
    sound->m_mode |= SOUND_MODE_LOOP_NORMAL;
    sound->m_mode &= ~SOUND_MODE_LOOP_OFF;
    SoundChannel* channel = Channel(Play(sound));
    ASSERT_TRUE(Virtual(channel));
    // Both values are put on the emulated voice, the only place the update can take them from when
    // it fills the new voices.
    channel->m_reals[0]->SetPosition(4000, SOUND_CHANNEL_UNIT_PCM);
    channel->m_reals[0]->m_loopCount = 2;
    ASSERT_EQ(SOUND_OK, low->Stop());
    ASSERT_EQ(SOUND_OK, lower->Stop());
    // The log is emptied so that it holds the calls of the promoting update and none from the
    // plays and stops before it.
    m_recorder.Clear();
    ASSERT_EQ(SOUND_OK, SoundSystemUpdate(m_system));
    ASSERT_FALSE(Virtual(channel));
    ASSERT_EQ(2, channel->m_realCount);
    std::vector<std::string> ops;
    for (const SoundVoiceCall& call : m_recorder.m_calls) {
        // A stereo sound sets up two voices, each with its own calls. One voice is enough to check
        // the order, and the regular update calls would only blur it.
        if (call.voice == 0 && call.op != "Update" && call.op != "Update3d")
            ops.push_back(call.op);
    }
    // Set up, paused, started; then the state in the restoring order.
    const std::vector<std::string> expected = {"SetupForSound", "SetPaused", "Start",     "SetChannelGroup",
                                               "SetMode",       "SetVolume", "SetFrequency", "SetPan",
                                               "SetDelay",      "SetPosition", "SetLoopPoints", "SetLoopCount",
                                               "SetVolume",     "SetReverbProperties", "SetPaused"};
    // The voice is paused before it starts, and the closing SetPaused comes after position, loop
    // and volume are in place. In another order it could be heard for a moment at the wrong place
    // or level.
    EXPECT_EQ(expected, ops);
    uint32_t position = 0;
    // The second voice is read here, since the list above followed just the first. Both halves of
    // a stereo sound must go on from the same frame.
    ASSERT_EQ(SOUND_OK, channel->m_reals[1]->GetPosition(&position, SOUND_CHANNEL_UNIT_PCM));
    EXPECT_EQ(4000u, position);
    EXPECT_EQ(2, channel->m_reals[0]->m_loopCount);
    EXPECT_EQ(0u, channel->m_flags & SOUND_CHANNEL_DEMOTED_PENDING);
}

TEST_F(SoundChannelTest, FreeSoftwareVoicesPromoteAVirtualStereoChannelInOneUpdate) {
    Start(4, 1);
    SoundChannel* low = Channel(Play(Software(2, 200)));
    SoundChannel* high = Channel(Play(Software(2, 10)));
    ASSERT_FALSE(Virtual(low));
    ASSERT_TRUE(Virtual(high));
    // Stopping low frees the only software voice, so the next update has something to give and
    // needs no demotion first.
    ASSERT_EQ(SOUND_OK, low->Stop());
    ASSERT_EQ(SOUND_OK, SoundSystemUpdate(m_system));
    EXPECT_FALSE(Virtual(high));
    EXPECT_EQ(1, high->m_realCount);
    EXPECT_EQ(&m_system->m_softwareOutput->m_channels[0], high->m_reals[0]);
    EXPECT_EQ(nullptr, high->m_reals[1]);
}

TEST_F(SoundChannelTest, WithoutFreeVoicesOneUpdateDemotesAndTheNextPromotes) {
    Start(4, 1);
    SoundChannel* low = Channel(Play(Software(2, 200)));
    SoundChannel* high = Channel(Play(Software(2, 10)));
    ASSERT_TRUE(Virtual(high));
    // Both sounds want the one voice. This update takes it from low, the less important, but does
    // not yet hand it on, so for a moment both are virtual.
    ASSERT_EQ(SOUND_OK, SoundSystemUpdate(m_system));
    EXPECT_TRUE(Virtual(low));
    EXPECT_TRUE(Virtual(high));
    // The position is set on the emulated voice between the two updates, to show that the
    // promotion carries it over.
    ASSERT_EQ(SOUND_OK, high->m_reals[0]->SetPosition(5000, SOUND_CHANNEL_UNIT_PCM));
    s_tickMs += 10;
    ASSERT_EQ(SOUND_OK, SoundSystemUpdate(m_system));
    EXPECT_TRUE(Virtual(low));
    ASSERT_FALSE(Virtual(high));
    uint32_t position = 0;
    ASSERT_EQ(SOUND_OK, high->m_reals[0]->GetPosition(&position, SOUND_CHANNEL_UNIT_PCM));
    // The software voice took over at 5000 and the update's mix then played one block.
    const uint32_t block = static_cast<uint32_t>(m_system->m_dspBlockLength * 44100.0 / m_system->m_outputRate);
    EXPECT_EQ(5000u + block, position);
    EXPECT_EQ((std::vector<SoundChannel*>{high, low}), PriorityOrder());
}

// The first input of a unit, or null.
SoundDspUnit* FirstInput(SoundDspUnit* unit) {
    // The list node's owner is a connection, and the unit feeding this one sits at its far end.
    // Connections are queued, so the tests flush the commands before they look.
    return unit->m_inputs.IsEmpty() ? nullptr
                                    : static_cast<SoundDspConnection*>(unit->m_inputs.next->owner)->m_inputUnit;
}

TEST_F(SoundChannelTest, AnAddedUnitFollowsTheChannelOntoTheEmulatedVoiceAndBack) {
    Start(4, 1);
    SoundChannel* channel = Channel(Play(Software(1, 200)));
    SoundDspUnit* softwareHead = nullptr;
    ASSERT_EQ(SOUND_OK, channel->m_reals[0]->GetDspHead(&softwareHead));
    ASSERT_EQ(SOUND_OK, SoundDspFlushCommands(m_system, true));
    // This is what feeds the voice's head before a unit is added. It is kept to compare with at
    // the end, after the channel has been to an emulated voice and back.
    SoundDspUnit* source = FirstInput(softwareHead);
    ASSERT_NE(nullptr, source);
    SoundDspUnit* unit = nullptr;
    ASSERT_EQ(SOUND_OK, SoundSystemCreateDspByType(m_system, 1, &unit));
    ASSERT_EQ(SOUND_OK, channel->AddDsp(unit));
    // A louder sound takes the only software voice: the channel goes to an emulated voice.
    SoundChannel* other = Channel(Play(Software(1, 10)));
    ASSERT_EQ(SOUND_OK, SoundSystemUpdate(m_system));
    ASSERT_TRUE(Virtual(channel));
    SoundDspUnit* emulatedHead = nullptr;
    ASSERT_EQ(SOUND_OK, channel->m_reals[0]->GetDspHead(&emulatedHead));
    ASSERT_EQ(SOUND_OK, SoundDspFlushCommands(m_system, true));
    // The added unit moves with the channel: it now feeds the emulated voice's head and would
    // otherwise be lost with the old voice.
    EXPECT_EQ(unit, FirstInput(emulatedHead));
    // The voice is free again: the unit sits between the new head and the sound's source.
    ASSERT_EQ(SOUND_OK, other->Stop());
    s_tickMs += 10;
    ASSERT_EQ(SOUND_OK, SoundSystemUpdate(m_system));
    ASSERT_FALSE(Virtual(channel));
    ASSERT_EQ(SOUND_OK, channel->m_reals[0]->GetDspHead(&softwareHead));
    ASSERT_EQ(SOUND_OK, SoundDspFlushCommands(m_system, true));
    EXPECT_EQ(unit, FirstInput(softwareHead));
    EXPECT_EQ(source, FirstInput(unit));
    EXPECT_NE(0u, unit->m_flags & SOUND_DSP_FLAG_INSERTED);
    // The head must have the unit as its single input. If the source were still joined to it
    // directly as well, the sound would be heard twice.
    EXPECT_EQ(1, softwareHead->m_numInputs);
    unit->Release(true);
}

TEST_F(SoundChannelTest, AMutingGroupFadesItsChannelsBeyondTheLimit) {
    Start(4);
    SoundGroup* group = nullptr;
    ASSERT_EQ(SOUND_OK, SoundSystemCreateSoundGroup(m_system, "voices", &group));
    group->maxAudible = 2;
    // With the mute behaviour a play beyond the limit is accepted and silenced. The default
    // refuses it, as the test of refused sounds shows.
    group->behaviour = SOUND_GROUP_BEHAVIOUR_MUTE;
    group->fadeTime = 1.0f;
    SoundChannel* channels[3];
    const int32_t priorities[] = {200, 100, 50};
    for (int i = 0; i < 3; ++i) {
        SoundClip* sound = Hardware(priorities[i]);
        ASSERT_EQ(SOUND_OK, sound->SetSoundGroup(group));
        channels[i] = Channel(Play(sound));
    }
    // The third play starts silent; by priority it is the first of the three.
    EXPECT_FLOAT_EQ(0.0f, channels[2]->m_fadeScale);
    EXPECT_FLOAT_EQ(1.0f, channels[0]->m_fadeScale);
    // This update ranks the three channels without any time passing. Priorities 100 and 50 are
    // within the limit of two, so the channel at 200 is the one to fade out.
    ASSERT_EQ(SOUND_OK, SoundSystemUpdate(m_system));
    // A fade time of one second in steps of 100 ms changes the scale by 0.1 each. After step 3 the
    // least important channel stands at 0.7 and the most important at 0.3, while the middle one
    // stays at 1.
    for (int step = 1; step <= 10; ++step) {
        s_tickMs += 100;
        ASSERT_EQ(SOUND_OK, SoundSystemUpdate(m_system));
        const double expected = 1.0 - step / 10.0;
        EXPECT_NEAR(expected, channels[0]->m_fadeScale, 1e-5) << step;
        EXPECT_NEAR(1.0 - expected, channels[2]->m_fadeScale, 1e-5) << step;
        EXPECT_FLOAT_EQ(1.0f, channels[1]->m_fadeScale);
    }
    // The steps are compared with a tolerance, but the end is exact: the fade must land on its
    // target and not stop just short of it.
    EXPECT_EQ(0.0f, channels[0]->m_fadeScale);
    EXPECT_EQ(0.0f, channels[0]->m_fadeTarget);
    EXPECT_EQ(SOUND_OK, SoundGroupRelease(group));
}

// ---- What else stops or moves channels ------------------------------------------------------

TEST_F(SoundChannelTest, ReleasingASoundStopsItsChannels) {
    Start(3);
    SoundClip* sound = Hardware();
    const uint32_t a = Play(sound);
    const uint32_t b = Play(sound);
    const uint32_t other = Play(Hardware());
    ASSERT_EQ(2, sound->m_playingChannels);
    // Releasing the sound must stop its own two channels and bring its count to 0. The channel
    // playing another sound keeps its handle.
    ASSERT_EQ(SOUND_OK, sound->Release(false));
    EXPECT_EQ(0, sound->m_playingChannels);
    SoundChannel* found = nullptr;
    EXPECT_EQ(SOUND_ERR_INVALID_HANDLE, SoundChannelFromHandle(a, &found));
    EXPECT_EQ(SOUND_ERR_INVALID_HANDLE, SoundChannelFromHandle(b, &found));
    EXPECT_EQ(SOUND_OK, SoundChannelFromHandle(other, &found));
}

// A mono unit that counts its reads and produces a constant.
SoundResult CountingRead(SoundDspState* state, float*, float* out, uint32_t length, int32_t, int32_t channels) {
    // The counter belongs to the test and is reached through the unit's user data, which must be
    // set before the first mix.
    ++*static_cast<int*>(state->instance->m_userData);
    // The samples of the channels lie interleaved, so the buffer holds length * channels values.
    std::fill(out, out + static_cast<size_t>(length) * channels, 0.25f);
    return SOUND_OK;
}

TEST_F(SoundChannelTest, ReleasingAPlayedUnitStopsItsChannels) {
    Start(3);
    SoundDspDescription d = {};
    d.channels = 1;
    d.read = CountingRead;
    int reads = 0;
    SoundDspUnit* units[2] = {};
    SoundChannel* channels[2] = {};
    uint32_t handles[2] = {};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(SOUND_OK, SoundSystemCreateDsp(m_system, &d, &units[i], true));
        units[i]->m_userData = &reads;
        // The channel is fetched by hand with a software sample, so that it gets a mixer voice.
        // PlayDsp then puts the unit on it in place of the sample.
        ASSERT_EQ(SOUND_OK, SoundSystemGetFreeChannel(m_system, -1, Software(1), &channels[i]));
        ASSERT_EQ(SOUND_OK, channels[i]->PlayDsp(units[i], false, true, false));
        handles[i] = channels[i]->m_lastHandle = channels[i]->m_handle;  // as the play entry point leaves it
    }
    ASSERT_EQ(SOUND_OK, SoundSystemUpdate(m_system));
    ASSERT_GT(reads, 0);  // both units are pulled through their channels
    ASSERT_EQ(SOUND_OK, units[0]->Release(true));
    // It starts as true to show that the refused call below still writes false.
    bool playing = true;
    EXPECT_NE(SOUND_OK, SoundChannelIsPlaying(handles[0], &playing));
    EXPECT_FALSE(playing);
    EXPECT_EQ(nullptr, channels[0]->m_reals[0]);
    // The other channel plays on, and further mixing never reaches the released unit.
    EXPECT_EQ(SOUND_OK, SoundChannelIsPlaying(handles[1], &playing));
    EXPECT_TRUE(playing);
    const int before = reads;
    s_tickMs += 10;
    ASSERT_EQ(SOUND_OK, SoundSystemUpdate(m_system));
    EXPECT_GT(reads, before);
    // The counter lives on this test's stack, so the second unit is released here as well, before
    // the test ends and the fixture closes the system.
    ASSERT_EQ(SOUND_OK, units[1]->Release(true));
    EXPECT_NE(SOUND_OK, SoundChannelIsPlaying(handles[1], &playing));
}

TEST_F(SoundChannelTest, ReleasingAChannelGroupReappliesTheMasterGroupsValues) {
    Start(2);
    SoundChannel* channel = Channel(Play(Hardware()));
    SoundChannelGroup* group = nullptr;
    ASSERT_EQ(SOUND_OK, SoundSystemCreateChannelGroup(m_system, "fx", &group));
    ASSERT_EQ(SOUND_OK, channel->SetChannelGroup(group, false));
    EXPECT_EQ(1, group->channelCount);
    // The mute is written as a bare field, so no voice hears of it until releasing the group moves
    // the channel back and applies the master group's values.
    m_system->m_masterChannelGroup->mute = true;
    m_recorder.Clear();
    ASSERT_EQ(SOUND_OK, SoundChannelGroupRelease(group));
    EXPECT_EQ(m_system->m_masterChannelGroup, channel->m_group);
    const auto volumes = m_recorder.Calls("SetVolume");
    ASSERT_FALSE(volumes.empty());
    // The last volume the voice gets must be the muted one. An earlier call may carry another
    // value.
    EXPECT_EQ(0.0f, volumes.back().args[0]);
    EXPECT_EQ(1u, m_recorder.Calls("SetChannelGroup").size());
    m_system->m_masterChannelGroup->mute = false;
}

TEST_F(SoundChannelTest, ANewReverbInstanceReachesTheChannelsInUse) {
    Start(2);
    Play(Hardware());
    SoundReverbProperties room = SoundSystemReverbOffProperties();
    room.instance = 2;
    room.environment = 3;
    ASSERT_EQ(SOUND_OK, SoundSystemSetReverbProperties(m_system, &room, false));
    // One of the two channels is in use, so the new instance is sent to one voice. Setting the
    // same instance again changes its values but does not go round the channels.
    EXPECT_EQ(1u, m_recorder.Calls("SetReverbProperties").size());
    ASSERT_EQ(SOUND_OK, SoundSystemSetReverbProperties(m_system, &room, false));
    EXPECT_EQ(1u, m_recorder.Calls("SetReverbProperties").size());  // only a new instance
}

// A partial close frees the channels without stopping them while the voices under
// them go.
TEST_F(SoundChannelTest, APartialCloseLetsGoOfChannelsStillPlaying) {
    // Two software voices for three plays leave the third sound on an emulated voice, so the close
    // meets both kinds.
    Start(3, 2);
    const uint32_t handle = Play(Software(1));
    Play(Software(1));
    Play(Software(1));  // on an emulated voice
    ASSERT_EQ(SOUND_OK, SoundSystemUpdate(m_system));
    // With false the channels are not stopped first. They must still leave the used list, and
    // their handles must stop working.
    EXPECT_EQ(SOUND_OK, SoundSystemClose(m_system, false));
    // Only a full close counts the system out, and the fixture's close now finds it
    // closed.
    SoundGetGlobals()->initialisedSystems--;
    EXPECT_TRUE(m_system->m_usedChannels.IsEmpty());
    SoundChannel* channel = nullptr;
    EXPECT_NE(SOUND_OK, SoundChannelFromHandle(handle, &channel));
}

TEST_F(SoundChannelTest, CloseStopsEveryChannel) {
    Start(3);
    SoundClip* sound = Hardware();
    Play(sound);
    Play(sound);
    // Two channels play the one sound, so the close stops two voices and the sound's count falls
    // to 0. TearDown then closes the system a second time.
    ASSERT_EQ(SOUND_OK, SoundSystemClose(m_system, true));
    EXPECT_EQ(0, sound->m_playingChannels);
    EXPECT_EQ(2u, m_recorder.Calls("Stop").size());
}

}  // namespace

}  // namespace SoundChannelTest_cpp

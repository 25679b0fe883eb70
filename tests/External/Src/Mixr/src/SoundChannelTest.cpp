#include "External/Src/Mixr/src/SoundChannel.h"

#include "SoundRecordingOutput.h"

#include "External/Src/Mixr/src/SoundChannelEmulated.h"
#include "External/Src/Mixr/src/SoundChannelGroup.h"
#include "External/Src/Mixr/src/SoundChannelPool.h"
#include "External/Src/Mixr/src/SoundChannelSoftware.h"
#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundCodec.h"
#include "External/Src/Mixr/src/SoundGroup.h"
#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundOutputSoftware.h"
#include "External/Src/Mixr/src/SoundSample.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include "Base/Os/Exe/ExeTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <deque>
#include <vector>

namespace {

std::atomic<uint32_t> s_tickMs{5000};

uint32_t FakeTick() {
    return s_tickMs.load();
}

constexpr uint32_t HW_SOUND = SOUND_MODE_HARDWARE | SOUND_MODE_2D | SOUND_MODE_LOOP_OFF;
constexpr uint32_t SW_SOUND = SOUND_MODE_SOFTWARE | SOUND_MODE_2D | SOUND_MODE_LOOP_OFF;

class SoundChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_tickMs = 5000;
        ExeTimeSetTickSourceForTest(FakeTick);
        ASSERT_EQ(SOUND_OK, SoundSystemCreate(&m_system));
    }
    void TearDown() override {
        SoundSystemClose(m_system, true);
        m_recorder.Detach();
        for (SoundSampleSoftware* sample : m_samples)
            SOUND_DELETE(sample);
        SoundSystemRelease(m_system);
        ExeTimeSetTickSourceForTest(nullptr);
    }
    // channels virtual channels, software voices, flags beyond the stream thread's.
    void Start(int32_t channels, int32_t software = 8, uint32_t flags = 0) {
        ASSERT_EQ(SOUND_OK, SoundSystemSetOutput(m_system, SOUND_OUTPUT_NOSOUND_NRT));
        ASSERT_EQ(SOUND_OK, SoundSystemSetSoftwareChannels(m_system, software));
        ASSERT_EQ(SOUND_OK, SoundSystemInit(m_system, channels, SOUND_INIT_NO_STREAM_THREAD | flags, nullptr));
        m_recorder.Attach(m_system);
    }
    // A sound that plays on recording voices.
    SoundClip* Hardware(int32_t priority = 128, int32_t channels = 1) {
        SoundClip& sound = m_sounds.emplace_back();
        sound.m_system = m_system;
        sound.m_mode = HW_SOUND;
        sound.m_channels = channels;
        sound.m_length = 44100;
        sound.m_loopLength = 44100;
        sound.m_defaultPriority = priority;
        return &sound;
    }
    // A software sample of frames silent frames.
    SoundClip* Software(int32_t channels, int32_t priority = 128, uint32_t frames = 44100) {
        SoundCodecWaveFormat format = {};
        format.format = SOUND_FORMAT_PCM16;
        format.channels = channels;
        format.lengthPcm = frames;
        SoundSample* sample = nullptr;
        EXPECT_EQ(SOUND_OK, SoundOutputSoftwareCreateSample(m_system->m_softwareOutput, 0, &format, &sample));
        m_samples.push_back(static_cast<SoundSampleSoftware*>(sample));
        sample->m_system = m_system;
        sample->m_mode = SW_SOUND;
        sample->m_channels = channels;
        sample->m_loopLength = frames;
        sample->m_defaultPriority = priority;
        return sample;
    }
    SoundChannel* Channel(uint32_t handle) {
        SoundChannel* channel = nullptr;
        EXPECT_EQ(SOUND_OK, SoundChannelFromHandle(handle, &channel));
        return channel;
    }
    uint32_t Play(SoundClip* sound, bool paused = false, int32_t index = -1) {
        uint32_t handle = 0;
        EXPECT_EQ(SOUND_OK, SoundSystemPlaySound(m_system, index, sound, paused, &handle));
        return handle;
    }
    std::vector<SoundChannel*> PriorityOrder() const {
        std::vector<SoundChannel*> order;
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
    SoundRecordingOutput m_recorder{4};
    std::deque<SoundClip> m_sounds;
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
    const uint32_t any = SoundChannelHandleMake(static_cast<uint32_t>(m_system->m_index), index, 0);
    SoundChannel* found = nullptr;
    EXPECT_EQ(SOUND_ERR_INVALID_HANDLE, SoundChannelFromHandle(handle, &found));
    EXPECT_EQ(SOUND_OK, SoundChannelFromHandle(any, &found));
    EXPECT_EQ(channel, found);
    const uint32_t again = Play(Hardware(), false, static_cast<int32_t>(index));
    EXPECT_EQ(generation + 2, SoundChannelHandleGeneration(again));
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
    const uint32_t handle = SoundChannelHandleMake(static_cast<uint32_t>(m_system->m_index), 0, 1);
    EXPECT_EQ(SOUND_ERR_UNINITIALIZED, SoundChannelFromHandle(handle, &found));
    EXPECT_EQ(SOUND_ERR_UNINITIALIZED, SoundSystemUpdate(m_system));
}

TEST_F(SoundChannelTest, ReusingAPlayingChannelByItsHandleKeepsTheHandle) {
    Start(4);
    const uint32_t handle = Play(Hardware());
    uint32_t reused = handle;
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
    loading->m_loadState = SOUND_OPENSTATE_LOADING;
    SoundGroup* group = nullptr;
    ASSERT_EQ(SOUND_OK, SoundSystemCreateSoundGroup(m_system, "one", &group));
    group->maxAudible = 1;
    SoundClip* limited = Hardware();
    ASSERT_EQ(SOUND_OK, limited->SetSoundGroup(group));
    Play(limited);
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

TEST_F(SoundChannelTest, AStereoSoftwareSoundWithoutVoicesStartsVirtual) {
    Start(4, 1);
    const uint32_t handle = Play(Software(2));
    SoundChannel* channel = Channel(handle);
    EXPECT_TRUE(Virtual(channel));
    EXPECT_EQ(1, channel->m_realCount);
    EXPECT_NE(0u, channel->m_flags & SOUND_CHANNEL_DEMOTED_PENDING);
    // A mono one still finds the voice.
    EXPECT_FALSE(Virtual(Channel(Play(Software(1)))));
}

TEST_F(SoundChannelTest, SortKeysFollowPriorityAndAudibilityAndKeepInsertionOrder) {
    Start(8);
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
    ASSERT_EQ(SOUND_OK, SoundSystemClose(m_system, true));
    Start(4);
    SoundChannel* first = Channel(Play(Hardware(50)));
    SoundChannel* second = Channel(Play(Hardware(50)));
    SoundChannel* third = Channel(Play(Hardware(50)));
    EXPECT_EQ((std::vector<SoundChannel*>{first, second, third}), PriorityOrder());
}

// ---- Update ---------------------------------------------------------------------------------

TEST_F(SoundChannelTest, AnEndedChannelGoesBackToTheFreeListAtTheUpdate) {
    Start(2);
    const uint32_t handle = Play(Hardware());
    SoundChannel* channel = Channel(handle);
    ASSERT_EQ(SOUND_OK, SoundSystemUpdate(m_system));
    EXPECT_EQ(channel, m_system->m_usedChannels.next->owner);
    static_cast<SoundRecordingVoice*>(channel->m_reals[0])->End();
    s_tickMs += 16;
    ASSERT_EQ(SOUND_OK, SoundSystemUpdate(m_system));
    EXPECT_EQ(channel, m_system->m_freeChannels.next->owner);
    EXPECT_TRUE(m_system->m_usedChannels.IsEmpty());
    EXPECT_TRUE(m_system->m_priorityList.IsEmpty());
    SoundChannel* found = nullptr;
    EXPECT_EQ(SOUND_ERR_INVALID_HANDLE, SoundChannelFromHandle(handle, &found));
}

}  // namespace

/*
 * Runs the sound system through init, update, close and release with its silent and WAV-writing
 * outputs, and checks the parts that init builds. Time comes from a fake millisecond counter that
 * tests advance by hand, which also drives the real-time output's mixer thread. Leaks are found by
 * comparing the pool's current level before an init with the level after the matching close. Later
 * fixtures build on the first one: one drives an emulated voice by hand, the other writes a WAV
 * file and reads it back byte by byte or through libsndfile.
 */
#include "External/Src/Mixr/src/SoundSystem.h"

#include "External/Src/Mixr/src/SoundApi.h"
#include "External/Src/Mixr/src/SoundChannel.h"
#include "External/Src/Mixr/src/SoundChannelEmulated.h"
#include "External/Src/Mixr/src/SoundChannelGroup.h"
#include "External/Src/Mixr/src/SoundChannelPool.h"
#include "External/Src/Mixr/src/SoundChannelSoftware.h"
#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundCodec.h"
#include "External/Src/Mixr/src/SoundCreate.h"
#include "External/Src/Mixr/src/SoundDsp.h"
#include "External/Src/Mixr/src/SoundDspAnalysis.h"
#include "External/Src/Mixr/src/SoundDspConnection.h"
#include "External/Src/Mixr/src/SoundDspSoundCard.h"
#include "External/Src/Mixr/src/SoundGroup.h"
#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundOutput.h"
#include "External/Src/Mixr/src/SoundOutputNoSound.h"
#include "External/Src/Mixr/src/SoundOutputSoftware.h"
#include "External/Src/Mixr/src/SoundPlugin.h"
#include "External/Src/Mixr/src/SoundSample.h"

#include "Base/Os/Exe/ExeTime.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace SoundSystemInitTest_cpp {

namespace {

// Atomic because the mixer thread reads the clock while the test thread advances it.
std::atomic<uint32_t> s_tickMs{1000};

// Replaces the system's tick source during a test. Time stands still until a test adds to the
// counter, so elapsed milliseconds are exact.
uint32_t FakeTick() {
    return s_tickMs.load();
}

class SoundSystemInitTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake clock goes in before the system is created, so no real tick is mixed with the
        // fake ones.
        ExeTimeSetTickSourceForTest(FakeTick);
        ASSERT_EQ(SOUND_OK, SoundSystemCreate(&m_system));
        m_file = m_temp.SysSub("mixr.wav");
    }
    void TearDown() override {
        // The system is released before the fake clock is taken away, as releasing an initialised
        // system also closes it and may still run its mixer.
        SoundSystemRelease(m_system);
        ExeTimeSetTickSourceForTest(nullptr);
        std::remove(m_file.c_str());
    }
    // Selects the output first and returns its error without trying to init. The file name is
    // passed on to the WAV writer alone; the other outputs get null.
    SoundResult Init(int32_t type, int32_t maxChannels, uint32_t flags) {
        SoundResult result = SoundSystemSetOutput(m_system, type);
        if (result != SOUND_OK)
            return result;
        return SoundSystemInit(m_system, maxChannels, flags,
                               type == SOUND_OUTPUT_WAVWRITER_NRT ? const_cast<char*>(m_file.c_str()) : nullptr);
    }
    // A file that cannot be opened gives an empty vector, so the size checks in the tests report
    // it.
    std::vector<uint8_t> ReadFile() const {
        std::vector<uint8_t> bytes;
        if (std::FILE* f = std::fopen(m_file.c_str(), "rb")) {
            uint8_t buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
                bytes.insert(bytes.end(), buffer, buffer + n);
            std::fclose(f);
        }
        return bytes;
    }
    // Reads a little-endian number of up to four bytes: 0x44 followed by 0xAC gives 0xAC44 =
    // 44100. The caller has to make sure that the range lies inside the vector.
    static uint32_t Le(const std::vector<uint8_t>& b, size_t at, int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
        return v;
    }

    CTempFolder m_temp;
    SoundSystem* m_system = nullptr;
    std::string m_file;
};

TEST_F(SoundSystemInitTest, InitAndCloseCycleWithEveryOutputAndLeaveNothingBehind) {
    const int32_t outputs[] = {SOUND_OUTPUT_NOSOUND, SOUND_OUTPUT_NOSOUND_NRT, SOUND_OUTPUT_WAVWRITER_NRT};
    const uint32_t flags[] = {0, SOUND_INIT_NO_STREAM_THREAD, SOUND_INIT_NO_SOFTWARE_MIXER};
    SoundSystemSetSoftwareChannels(m_system, 8);
    ASSERT_EQ(SOUND_OK, SoundPluginRegisterBuiltins(m_system));
    // Read after the plugins are registered, since their memory outlives each close and must not
    // count as left over.
    const int64_t before = SoundPoolGetCurrent();
    const int32_t initialised = SoundGetGlobals()->initialisedSystems;
    for (int cycle = 0; cycle < 100; ++cycle) {
        // The output changes on every cycle and the flags on every third, so nine cycles cover all
        // nine pairs: cycle 5 takes output 2 with flag 1. A hundred cycles run each pair at least
        // 11 times.
        const int32_t type = outputs[cycle % 3];
        const uint32_t flag = flags[(cycle / 3) % 3];
        SCOPED_TRACE(testing::Message() << "type " << type << " flags " << flag);
        ASSERT_EQ(SOUND_OK, Init(type, 32, flag));
        SoundSystem* s = m_system;
        // This one flag decides whether the sound card unit, the mix target, the group's DSP head
        // and the reverb unit exist at all.
        const bool software = !(flag & SOUND_INIT_NO_SOFTWARE_MIXER);
        EXPECT_TRUE(s->m_initialised);
        EXPECT_EQ(initialised + 1, SoundGetGlobals()->initialisedSystems);
        EXPECT_EQ(software, s->m_soundCard != nullptr);
        EXPECT_EQ(software, s->m_channelGroupTarget != nullptr);
        ASSERT_NE(nullptr, s->m_masterChannelGroup);
        ASSERT_NE(nullptr, s->m_masterSoundGroup);
        EXPECT_STREQ("Mixr master group", s->m_masterChannelGroup->name);
        EXPECT_EQ(software, s->m_masterChannelGroup->dspHead != nullptr);
        // All channels start out in the master group, with or without a software mixer.
        EXPECT_EQ(32, s->m_masterChannelGroup->channelCount);
        EXPECT_EQ(software, s->m_globalReverb.m_instance[0].unit != nullptr);
        if (software) {
            // Init creates the reverb unit but leaves it inactive.
            EXPECT_EQ(0u, s->m_globalReverb.m_instance[0].unit->m_flags & SOUND_DSP_FLAG_ACTIVE);
            int32_t count = 0;
            SoundChannelPoolGetCount(s->m_softwareOutput->m_pool2d, &count);
            EXPECT_EQ(8, count);
        }
        ASSERT_NE(nullptr, s->m_emulatedOutput);
        int32_t emulated = 0;
        SoundChannelPoolGetCount(s->m_emulatedOutput->m_pool2d, &emulated);
        // The emulated pool has one voice for each of the 32 channels, while the software pool
        // above has the 8 set by SoundSystemSetSoftwareChannels.
        EXPECT_EQ(32, emulated);
        EXPECT_EQ(!(flag & SOUND_INIT_NO_STREAM_THREAD), s->m_streamThread.m_running.load());
        // The first free channel is the highest.
        EXPECT_EQ(31, static_cast<SoundChannel*>(s->m_freeChannels.next->owner)->m_index);
        EXPECT_EQ(SOUND_OK, SoundSystemUpdate(s));
        ASSERT_EQ(SOUND_OK, SoundSystemClose(s, true));
        EXPECT_FALSE(s->m_initialised);
        EXPECT_EQ(initialised, SoundGetGlobals()->initialisedSystems);
        EXPECT_EQ(nullptr, s->m_output);
        EXPECT_EQ(before, SoundPoolGetCurrent());
    }
}

// A second init of a running system starts it again with the new settings: its output is
// closed first (no second mixer thread, nothing of the first output left over) and sounds
// made before play on the new channels.
TEST_F(SoundSystemInitTest, InitOfAnInitialisedSystemStartsItAgainWithTheNewSettings) {
    const int32_t outputs[] = {SOUND_OUTPUT_NOSOUND, SOUND_OUTPUT_NOSOUND_NRT, SOUND_OUTPUT_WAVWRITER_NRT};
    SoundSystemSetSoftwareChannels(m_system, 4);
    ASSERT_EQ(SOUND_OK, SoundPluginRegisterBuiltins(m_system));
    const int64_t before = SoundPoolGetCurrent();
    const int32_t initialised = SoundGetGlobals()->initialisedSystems;
    std::vector<int16_t> pcm(4096, 1000);
    for (int32_t type : outputs) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        // The second init below calls SoundSystemInit directly, so it has to be given the file
        // name again.
        void* extra = type == SOUND_OUTPUT_WAVWRITER_NRT ? const_cast<char*>(m_file.c_str()) : nullptr;
        ASSERT_EQ(SOUND_OK, Init(type, 4, 0));
        ASSERT_EQ(4, m_system->m_numChannels);
        SoundExInfo info = {};
        info.size = sizeof(SoundExInfo);
        info.length = static_cast<uint32_t>(pcm.size() * sizeof(int16_t));
        info.channels = 1;
        info.defaultFrequency = 22050;
        info.format = SOUND_FORMAT_PCM16;
        SoundClip* sound = nullptr;
        ASSERT_EQ(SOUND_OK, SoundSystemCreateSound(m_system, pcm.data(),
                                                   SOUND_MODE_OPEN_MEMORY | SOUND_MODE_OPEN_RAW | SOUND_MODE_SOFTWARE |
                                                       SOUND_MODE_2D | SOUND_MODE_LOOP_NORMAL,
                                                   &info, &sound));
        uint32_t channel = 0;
        ASSERT_EQ(SOUND_OK, SoundSystemPlaySound(m_system, -1, sound, false, &channel));
        ASSERT_EQ(SOUND_OK, SoundSystemUpdate(m_system));

        // There is no close in between. The channel count goes from 4 to 8 and the stream thread
        // is dropped, so old and new settings can be told apart.
        ASSERT_EQ(SOUND_OK, SoundSystemInit(m_system, 8, SOUND_INIT_NO_STREAM_THREAD, extra));
        EXPECT_TRUE(m_system->m_initialised);
        EXPECT_EQ(initialised + 1, SoundGetGlobals()->initialisedSystems);
        EXPECT_EQ(uint32_t{SOUND_INIT_NO_STREAM_THREAD}, m_system->m_initFlags);
        EXPECT_EQ(8, m_system->m_numChannels);
        EXPECT_FALSE(m_system->m_streamThread.m_running.load());
        if (type == SOUND_OUTPUT_NOSOUND) {
            EXPECT_TRUE(static_cast<SoundOutputPolled*>(m_system->m_output)->m_thread.m_running.load());
        }
        // The sound itself is kept over the second init, but it is played anew and the old channel
        // handle is overwritten.
        ASSERT_EQ(SOUND_OK, SoundSystemPlaySound(m_system, -1, sound, false, &channel));
        uint32_t first = 0, later = 0;
        ASSERT_EQ(SOUND_OK, SoundChannelGetPosition(channel, &first, SOUND_TIMEUNIT_PCM));
        // Advances the clock and updates, so that both kinds of output get a chance to mix: one
        // watches the clock, the others follow the updates.
        for (int i = 0; i < 3; ++i) {
            s_tickMs += 50;
            ASSERT_EQ(SOUND_OK, SoundSystemUpdate(m_system));
        }
        bool playing = false;
        ASSERT_EQ(SOUND_OK, SoundChannelIsPlaying(channel, &playing));
        EXPECT_TRUE(playing);
        // The non-real-time outputs mix on the update; the real-time one on its thread.
        ASSERT_EQ(SOUND_OK, SoundChannelGetPosition(channel, &later, SOUND_TIMEUNIT_PCM));
        if (type != SOUND_OUTPUT_NOSOUND) {
            EXPECT_NE(first, later);
        }
        // Nothing of the first init's output, mixer and channels is left over.
        ASSERT_EQ(SOUND_OK, SoundRelease(sound));
        ASSERT_EQ(SOUND_OK, SoundSystemClose(m_system, true));
        EXPECT_EQ(initialised, SoundGetGlobals()->initialisedSystems);
        EXPECT_EQ(before, SoundPoolGetCurrent());
    }
}

// Reset by the test just before the update it measures, since earlier calls could have raised it.
int s_idleCalls = 0;
SoundResult CountIdle(SoundDspState*) {
    ++s_idleCalls;
    return SOUND_OK;
}
SoundResult CreateHosted(SoundDspState*) {
    return SOUND_OK;
}

TEST_F(SoundSystemInitTest, UnitsMadeBeforeInitGetNoIdleCalls) {
    ASSERT_EQ(SOUND_OK, SoundPluginRegisterBuiltins(m_system));
    uint32_t marked[2] = {0x56737450, 0};
    SoundDspDescription d = {};
    strcpy(d.name, "hosted");
    d.category = SOUND_DSP_TYPE_FILTER;
    d.create = CreateHosted;
    d.idle = CountIdle;
    d.pluginData = marked;
    SoundDspUnit* before = nullptr;
    ASSERT_EQ(SOUND_OK, SoundPluginCreateDsp(m_system->m_plugins, &d, &before));
    // Shows that the unit was on the idle list before init, so that the empty list afterwards
    // means init dropped it.
    ASSERT_FALSE(m_system->m_idleUnits.IsEmpty());
    ASSERT_EQ(SOUND_OK, Init(SOUND_OUTPUT_NOSOUND_NRT, 4, 0));
    EXPECT_TRUE(m_system->m_idleUnits.IsEmpty());
    SoundDspUnit* after = nullptr;
    ASSERT_EQ(SOUND_OK, SoundPluginCreateDsp(m_system->m_plugins, &d, &after));
    s_idleCalls = 0;
    ASSERT_EQ(SOUND_OK, SoundSystemUpdate(m_system));
    EXPECT_EQ(1, s_idleCalls);  // the unit made after init only
    // The first unit is no longer on the idle list at this point, so its release has to cope with
    // a node that is not linked.
    after->Release(true);
    before->Release(true);
    EXPECT_TRUE(m_system->m_idleUnits.IsEmpty());
}

TEST_F(SoundSystemInitTest, GraphEditsRunBesideTheMixerThread) {
    // The real-time silent output's mixer thread mixes whenever the clock passes a block
    // while this thread edits the graph and updates.
    ASSERT_EQ(SOUND_OK, SoundPluginRegisterBuiltins(m_system));
    const int64_t before = SoundPoolGetCurrent();
    ASSERT_EQ(SOUND_OK, Init(SOUND_OUTPUT_NOSOUND, 16, 0));
    auto* polled = static_cast<SoundOutputPolled*>(m_system->m_output);
    ASSERT_TRUE(polled->m_thread.m_running);
    for (int i = 0; i < 300; ++i) {
        // 300 passes of 7 ms make 2.1 seconds of fake time, so mixing keeps falling due between
        // the edits.
        s_tickMs += 7;
        SoundChannelGroup* group = nullptr;
        // Each pass creates a group and releases it again, so units are put into the graph and
        // taken out of it while the mixer may be walking it.
        ASSERT_EQ(SOUND_OK, SoundSystemCreateChannelGroup(m_system, "edit", &group));
        ASSERT_EQ(SOUND_OK, SoundSystemUpdate(m_system));
        ASSERT_EQ(SOUND_OK, SoundChannelGroupRelease(group));
    }
    ASSERT_EQ(SOUND_OK, SoundSystemClose(m_system, true));
    EXPECT_EQ(before, SoundPoolGetCurrent());
}

// The wave histories of the channel groups are freed by the close while the mixer thread
// still mixes: they go under the graph lock, out of the mixer's reach, and the close
// leaves nothing behind.
TEST_F(SoundSystemInitTest, ClosingBesideTheMixerFreesHistoriesOutOfItsReach) {
    ASSERT_EQ(SOUND_OK, SoundPluginRegisterBuiltins(m_system));
    const int64_t before = SoundPoolGetCurrent();
    for (int cycle = 0; cycle < 4; ++cycle) {
        ASSERT_EQ(SOUND_OK, Init(SOUND_OUTPUT_NOSOUND, 8, SOUND_INIT_NO_STREAM_THREAD));
        // The master group's unit and those of four new groups make five histories. The test does
        // not release the groups, so the close has to free them too.
        std::vector<SoundDspUnit*> units{m_system->m_masterChannelGroup->dspHead};
        for (int g = 0; g < 4; ++g) {
            SoundChannelGroup* group = nullptr;
            ASSERT_EQ(SOUND_OK, SoundSystemCreateChannelGroup(m_system, "history", &group));
            units.push_back(group->dspHead);
        }
        for (SoundDspUnit* unit : units)
            ASSERT_EQ(SOUND_OK, SoundDspEnableHistory(unit, SOUND_DSP_HISTORY_FRAMES));
        // Once the mixer has written every history, the clock jumps so that it has blocks
        // to mix while the close runs.
        auto written = [&] {
            CSoundCritLock lock(m_system->m_dspGraphCrit);
            return units.back()->m_historyPosition != 0;
        };
        // The number of tries is bounded, so a mixer that never runs fails the assertion below
        // instead of hanging the test. The yield gives the mixer thread time to act on the new
        // tick.
        for (int i = 0; i < 100000 && !written(); ++i) {
            s_tickMs += 5;
            std::this_thread::yield();
        }
        ASSERT_TRUE(written());
        s_tickMs += 1000;
        ASSERT_EQ(SOUND_OK, SoundSystemClose(m_system, true));
        EXPECT_EQ(before, SoundPoolGetCurrent());
    }
}

// The analysis readers take the history the mixer thread is writing: they read it under
// the graph lock (the thread sanitizer job reports any read outside it).
TEST_F(SoundSystemInitTest, WaveDataAndSpectrumAreReadBesideTheMixer) {
    ASSERT_EQ(SOUND_OK, SoundPluginRegisterBuiltins(m_system));
    ASSERT_EQ(SOUND_OK, Init(SOUND_OUTPUT_NOSOUND, 8, SOUND_INIT_NO_STREAM_THREAD));
    SoundDspUnit* head = m_system->m_masterChannelGroup->dspHead;
    std::vector<float> wave(1024), spectrum(512);
    // SoundDspEnableHistory is not called here, so the readers have to work without that step.
    // Each pass moves the clock by 5 ms to keep the mixer busy between the reads.
    for (int i = 0; i < 200; ++i) {
        s_tickMs += 5;
        ASSERT_EQ(SOUND_OK, SoundDspGetWaveData(head, wave.data(), 1024, 0, 2));
        ASSERT_EQ(SOUND_OK, SoundDspGetSpectrum(head, spectrum.data(), 512, 0, 2, 0));
        for (float v : wave)
            ASSERT_EQ(0.0f, v);  // nothing plays: the history stays silent
        for (float v : spectrum)
            ASSERT_LE(v, 1.0f);
    }
    // A request the history cannot hold fails without touching the output.
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM,
              SoundDspGetWaveData(head, wave.data(), SOUND_DSP_HISTORY_FRAMES + 1, 0, 2));
    // The readers' own memory is not compared with a pool level in this test; only the close's
    // result is checked.
    ASSERT_EQ(SOUND_OK, SoundSystemClose(m_system, true));
}

TEST_F(SoundSystemInitTest, UpdatesWakeAnEventDrivenMixerThread) {
    ASSERT_EQ(SOUND_OK, Init(SOUND_OUTPUT_NOSOUND, 4, SOUND_INIT_UPDATE_WAKES_MIXER | SOUND_INIT_NO_STREAM_THREAD));
    auto* polled = static_cast<SoundOutputPolled*>(m_system->m_output);
    EXPECT_TRUE(polled->m_eventDriven);
    // The thread has a semaphore and a sleep period of zero, so it is woken by a signal rather
    // than by polling at an interval.
    EXPECT_NE(nullptr, polled->m_thread.m_wakeSemaphore);
    EXPECT_EQ(0u, polled->m_thread.m_sleepPeriod);
    for (int i = 0; i < 20; ++i) {
        s_tickMs += 25;
        ASSERT_EQ(SOUND_OK, SoundSystemUpdate(m_system));
    }
    // The close also has to end the thread when it may be waiting on its semaphore.
    ASSERT_EQ(SOUND_OK, SoundSystemClose(m_system, true));
}

TEST_F(SoundSystemInitTest, ChannelCountsAndTheMissingMixer) {
    // Both counts are refused, and the system stays usable: the init with valid settings that
    // follows works on the same object.
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, Init(SOUND_OUTPUT_NOSOUND_NRT, 4096, 0));
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, Init(SOUND_OUTPUT_NOSOUND_NRT, -1, 0));
    // Zero channels are allowed. Code that runs on such a system has to expect null for both the
    // channel array and the emulated output.
    ASSERT_EQ(SOUND_OK, Init(SOUND_OUTPUT_NOSOUND_NRT, 0, 0));
    EXPECT_EQ(nullptr, m_system->m_channel);
    EXPECT_EQ(nullptr, m_system->m_emulatedOutput);
    ASSERT_EQ(SOUND_OK, SoundSystemClose(m_system, true));

    ASSERT_EQ(SOUND_OK, Init(SOUND_OUTPUT_NOSOUND_NRT, 4, SOUND_INIT_NO_SOFTWARE_MIXER));
    SoundDspDescription d = {};
    // Starts as a non-null value, so that the null found afterwards proves that the failing call
    // wrote to it. It is not a real unit and must not be used as one.
    SoundDspUnit* unit = reinterpret_cast<SoundDspUnit*>(&d);
    EXPECT_EQ(SOUND_ERR_NEEDS_SOFTWARE, SoundSystemCreateDspShort(m_system, &d, &unit));
    EXPECT_EQ(nullptr, unit);
    SoundChannelGroup* master = nullptr;
    ASSERT_EQ(SOUND_OK, SoundSystemGetMasterChannelGroup(m_system, &master));
    EXPECT_EQ(nullptr, master->dspHead);
    EXPECT_EQ(nullptr, m_system->m_softwareOutput);
    // The master group belongs to the system, so releasing it through the public call is refused
    // and the system keeps its pointer.
    EXPECT_EQ(SOUND_ERR_INVALID_HANDLE, SoundChannelGroupRelease(master));
    EXPECT_EQ(master, m_system->m_masterChannelGroup);
    // Without a mixer the update's clocks follow the millisecond timer.
    const uint64_t clock = m_system->m_mixClock;
    // This update comes without a tick change and adds nothing to the clock. The 10 ms that follow
    // are a hundredth of a second, which at a rate of 48000 would be 480 frames.
    EXPECT_EQ(SOUND_OK, SoundSystemUpdate(m_system));
    s_tickMs += 10;
    EXPECT_EQ(SOUND_OK, SoundSystemUpdate(m_system));
    EXPECT_EQ(clock + m_system->m_outputRate / 100, m_system->m_mixClock);
    // Releasing an initialised system closes it first.
    const int32_t initialised = SoundGetGlobals()->initialisedSystems;
    ASSERT_EQ(SOUND_OK, SoundSystemRelease(m_system));
    EXPECT_EQ(initialised - 1, SoundGetGlobals()->initialisedSystems);
    // Creates a fresh system, because TearDown releases m_system and the earlier one is already
    // gone.
    ASSERT_EQ(SOUND_OK, SoundSystemCreate(&m_system));
    EXPECT_EQ(SOUND_ERR_UNINITIALIZED, SoundSystemUpdate(m_system));
}

TEST_F(SoundSystemInitTest, ChannelGroups) {
    ASSERT_EQ(SOUND_OK, Init(SOUND_OUTPUT_NOSOUND_NRT, 4, SOUND_INIT_NO_STREAM_THREAD));
    SoundChannelGroup *music = nullptr, *other = nullptr, *longName = nullptr;
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundSystemCreateChannelGroup(m_system, "x", nullptr));
    // The name is compared exactly: "Music" does not become the software output's music group,
    // while "music" does.
    ASSERT_EQ(SOUND_OK, SoundSystemCreateChannelGroup(m_system, "Music", &other));
    EXPECT_EQ(nullptr, m_system->m_softwareOutput->m_musicGroup);
    ASSERT_EQ(SOUND_OK, SoundSystemCreateChannelGroup(m_system, "music", &music));
    EXPECT_EQ(music, m_system->m_softwareOutput->m_musicGroup);
    ASSERT_EQ(SOUND_OK, SoundSystemCreateChannelGroup(m_system, "abcdefghijklmnopqrstuvwxyz", &longName));
    // The 13 characters of the prefix and 18 letters of the name make 31 characters; the rest of
    // the name is cut off.
    EXPECT_STREQ("ChannelGroup:abcdefghijklmnopqr", longName->dspHead->m_description.name);
    EXPECT_STREQ("ChannelGroup:Music", other->dspHead->m_description.name);
    EXPECT_EQ(m_system->m_outputRate, static_cast<int32_t>(music->dspHead->m_defaultFrequency));

    // A released group hands its channels to the master group; the music reference goes.
    SoundChannel& channel = m_system->m_channel[2];
    // Moves channel 2 into the group by hand. The node, the group pointer and both groups' counts
    // have to change together, because the release below relies on them when it gives the channel
    // back.
    channel.m_groupNode.Remove();
    m_system->m_masterChannelGroup->channelCount--;
    channel.m_group = music;
    channel.m_groupNode.AddBefore(&music->channelList);
    music->channelCount = 1;
    EXPECT_EQ(SOUND_OK, SoundChannelGroupRelease(music));
    EXPECT_EQ(nullptr, m_system->m_softwareOutput->m_musicGroup);
    EXPECT_EQ(m_system->m_masterChannelGroup, channel.m_group);
    // One channel left the master group and came back: 4 - 1 + 1 = 4.
    EXPECT_EQ(4, m_system->m_masterChannelGroup->channelCount);

    // The chain rules: a paused parent pauses its children without touching their flag.
    SoundChannelGroup parent, child;
    child.parent = &parent;
    parent.paused = true;
    parent.volume = 0.5f;
    child.volume = 0.5f;
    // The parent is recombined before the child, so that its own volume is already in place: 0.5 *
    // 0.5 = 0.25 for the child.
    SoundChannelGroupRecombine(&parent);
    SoundChannelGroupRecombine(&child);
    EXPECT_TRUE(SoundChannelGroupChainPaused(&child));
    EXPECT_FALSE(child.paused);
    EXPECT_FALSE(SoundChannelGroupChainMuted(&child));
    EXPECT_FLOAT_EQ(0.25f, child.combinedVolume);
}

TEST_F(SoundSystemInitTest, SoundGroupsCountTheChannelsOfTheirSounds) {
    ASSERT_EQ(SOUND_OK, Init(SOUND_OUTPUT_NOSOUND_NRT, 4, SOUND_INIT_NO_STREAM_THREAD));
    SoundGroup* group = nullptr;
    ASSERT_EQ(SOUND_OK, SoundSystemCreateSoundGroup(m_system, "effects", &group));
    // A new group starts with -1 as its limit of audible sounds.
    EXPECT_EQ(-1, group->maxAudible);
    EXPECT_STREQ("effects", group->name);
    SoundClip sounds[3];
    const int32_t playing[] = {1, 1, 2};
    for (int i = 0; i < 3; ++i) {
        // These clips are not created through the system, so the pointer is set by hand. Without
        // it, a null group could not be turned into this system's master group.
        sounds[i].m_system = m_system;
        sounds[i].m_playingChannels = playing[i];
        ASSERT_EQ(SOUND_OK, sounds[i].SetSoundGroup(group));
    }
    int32_t count = 0;
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundGroupGetNumPlaying(group, nullptr));
    ASSERT_EQ(SOUND_OK, SoundGroupGetNumPlaying(group, &count));
    // The number is the sum over the group's sounds, 1 + 1 + 2 = 4, and not the number of sounds.
    // Moving the third sound away leaves 2.
    EXPECT_EQ(4, count);
    EXPECT_EQ(group, m_system->m_activeSoundGroups.next->owner);
    // Null is the master group.
    ASSERT_EQ(SOUND_OK, sounds[2].SetSoundGroup(nullptr));
    SoundGroup* got = nullptr;
    ASSERT_EQ(SOUND_OK, sounds[2].GetSoundGroup(&got));
    EXPECT_EQ(m_system->m_masterSoundGroup, got);
    SoundGroupGetNumPlaying(group, &count);
    EXPECT_EQ(2, count);
    // The group is released while two of the clips are still in it.
    EXPECT_EQ(SOUND_OK, SoundGroupRelease(group));
    // The clips are local variables, so their nodes have to leave the group lists before they go
    // out of scope. TearDown releases the system later and would otherwise meet nodes that no
    // longer exist.
    for (SoundClip& sound : sounds)
        sound.m_groupNode.Remove();
}

TEST_F(SoundSystemInitTest, SoftwareSamplesSitBetweenOverflowAreas) {
    ASSERT_EQ(SOUND_OK, Init(SOUND_OUTPUT_NOSOUND_NRT, 1, SOUND_INIT_NO_STREAM_THREAD));
    SoundCodecWaveFormat format = {};
    format.format = SOUND_FORMAT_PCM16;
    format.channels = 2;
    format.lengthPcm = 1000;
    SoundSample* sample = nullptr;
    ASSERT_EQ(SOUND_OK, SoundOutputSoftwareCreateSample(m_system->m_softwareOutput, 0, &format, &sample));
    auto* software = static_cast<SoundSampleSoftware*>(sample);
    // The pool keeps its header directly in front of the memory it hands out, so stepping back by
    // the header's size gives the size that was requested.
    const auto* header = reinterpret_cast<const SoundPoolHeader*>(static_cast<uint8_t*>(software->m_rawData) -
                                                                  SOUND_POOL_HEADER_BYTES);
    // 1000 frames of two 16-bit channels are 4000 bytes; the other 48 are for the overflow areas
    // and alignment.
    EXPECT_EQ(4000u + 48u, header->size);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(software->m_data) % 16);
    // At least 16 bytes have to lie in front of the first frame, in addition to its 16-byte
    // alignment.
    EXPECT_GE(software->m_data - static_cast<uint8_t*>(software->m_rawData), 16);
    EXPECT_EQ(1000u, sample->m_length);
    SOUND_DELETE(software);

    sample = nullptr;
    // In this mode the sample gets no buffer of its own, so m_data stays null until someone sets
    // it.
    ASSERT_EQ(SOUND_OK, SoundOutputSoftwareCreateSample(m_system->m_softwareOutput, SOUND_MODE_OPEN_MEMORY_POINT,
                                                        &format, &sample));
    EXPECT_EQ(nullptr, static_cast<SoundSampleSoftware*>(sample)->m_data);
    SOUND_DELETE(static_cast<SoundSampleSoftware*>(sample));
    format.format = SOUND_FORMAT_BLOCK14;
    sample = nullptr;
    EXPECT_EQ(SOUND_ERR_FORMAT, SoundOutputSoftwareCreateSample(m_system->m_softwareOutput, 0, &format, &sample));
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundOutputSoftwareCreateSample(m_system->m_softwareOutput, 0, &format, nullptr));
}

TEST_F(SoundSystemInitTest, TheSilentRingWrapsAtItsEnd) {
    // The output's functions are called directly with a hand-made state, so neither a system nor a
    // thread takes part.
    const SoundOutputDescription* d = SoundOutputNoSoundDescription();
    SoundNoSoundData data = {};
    std::vector<uint8_t> ring(1000);
    data.ring = ring.data();
    data.ringBytes = 1000;
    SoundOutputState state;
    state.pluginData = &data;
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    // The range ends at 1060 in a ring of 1000 bytes: 40 bytes remain up to the end and the other
    // 60 start again at the front.
    ASSERT_EQ(SOUND_OK, d->lock(&state, 960, 100, &p1, &p2, &l1, &l2));
    EXPECT_EQ(ring.data() + 960, p1);
    EXPECT_EQ(ring.data(), p2);
    EXPECT_EQ(40u, l1);
    EXPECT_EQ(60u, l2);
    // An offset past the ring is reduced first: 2100 modulo 1000 is 100. The range then fits in
    // one piece, so the second pointer and length are cleared.
    ASSERT_EQ(SOUND_OK, d->lock(&state, 2100, 100, &p1, &p2, &l1, &l2));
    EXPECT_EQ(ring.data() + 100, p1);
    EXPECT_EQ(nullptr, p2);
    EXPECT_EQ(100u, l1);
    EXPECT_EQ(0u, l2);
    // Drivers: one, named; caps gain the format bits.
    int32_t count = 0;
    // Seven bytes hold six characters and the terminator, so the driver's name is cut short but
    // still ends properly.
    char name[7];
    uint32_t caps = 1;
    d->getNumDrivers(&state, &count);
    d->getDriverName(&state, 0, name, sizeof(name));
    d->getDriverCaps(&state, 0, &caps);
    EXPECT_EQ(1, count);
    EXPECT_STREQ("NoSoun", name);
    EXPECT_EQ(0xFDu, caps);
}

// ---- Emulated voices ---------------------------------------------------------------------

class SoundEmulatedTest : public SoundSystemInitTest {
protected:
    void SetUp() override {
        SoundSystemInitTest::SetUp();
        ASSERT_EQ(SOUND_OK, Init(SOUND_OUTPUT_NOSOUND_NRT, 2, SOUND_INIT_NO_STREAM_THREAD));
        SoundChannelReal* got = nullptr;
        int32_t found = 0;
        // Takes one voice straight from the emulated pool instead of playing a sound, so each test
        // controls its flags, position and loop itself.
        ASSERT_EQ(SOUND_OK, SoundOutputGetFreeChannels(m_system->m_emulatedOutput, 0, &got, 1, 0, &found, true));
        m_voice = static_cast<SoundChannelEmulated*>(got);
        m_sound.m_length = 10000;
        // The voice reads its frequency from the channel and its length from the sound, so both
        // have to be set before the first update.
        m_voice->m_channel = &m_system->m_channel[0];
        m_voice->m_sound = &m_sound;
        m_voice->m_flags |= SOUND_REAL_STARTED;
    }
    // Sets up the frequency and the loop only. Position, direction and flags stay as they are, so
    // a test that plays twice has to reset the position itself.
    void Play(float frequency, uint32_t mode, uint32_t loopStart, uint32_t loopLength, int32_t loopCount) {
        m_voice->m_channel->m_frequency = frequency;
        m_voice->m_mode = mode;
        m_voice->m_loopStart = loopStart;
        m_voice->m_loopLength = loopLength;
        m_voice->m_loopCount = loopCount;
    }
    bool Started() const { return (m_voice->m_flags & SOUND_REAL_STARTED) != 0; }

    SoundChannelEmulated* m_voice = nullptr;
    SoundClip m_sound;
};

TEST_F(SoundEmulatedTest, PositionsAdvanceWithElapsedTime) {
    bool isVirtual = false;
    m_voice->IsVirtual(&isVirtual);
    EXPECT_TRUE(isVirtual);
    SoundDspUnit* head = nullptr;
    m_voice->GetDspHead(&head);
    EXPECT_STREQ("EmulatedChannel DSPHead Unit", head->m_description.name);
    Play(44100.0f, SOUND_MODE_LOOP_OFF, 0, 10000, -1);
    // 44100 frames per second for 10 ms are 441 frames.
    m_voice->Update(10);
    EXPECT_EQ(441u, m_voice->m_position);
    Play(22050.0f, SOUND_MODE_LOOP_OFF, 0, 10000, -1);
    m_voice->m_position = 0;
    // 22050 frames per second for 1 ms are 22.05 frames, of which 22 count.
    m_voice->Update(1);
    EXPECT_EQ(22u, m_voice->m_position);
    // Paused voices stand still; the end stops the voice at the length.
    m_voice->m_flags |= SOUND_REAL_PAUSED;
    m_voice->Update(1000);
    EXPECT_EQ(22u, m_voice->m_position);
    m_voice->m_flags &= ~SOUND_REAL_PAUSED;
    // The step of 22050 frames would lead to 22072, so the position is held at the length of
    // 10000.
    m_voice->Update(1000);
    EXPECT_EQ(10000u, m_voice->m_position);
    EXPECT_FALSE(Started());
}

TEST_F(SoundEmulatedTest, LoopsWrapCountAndEnd) {
    // 1000 frames per second over a 300-frame loop at 100: two wraps, then the end.
    Play(1000.0f, SOUND_MODE_LOOP_NORMAL, 100, 300, 2);
    m_voice->m_position = 100;
    m_voice->Update(350);  // 450 -> 150
    EXPECT_EQ(150u, m_voice->m_position);
    EXPECT_EQ(1, m_voice->m_loopCount);
    m_voice->Update(300);  // 450 -> 150
    EXPECT_EQ(150u, m_voice->m_position);
    EXPECT_EQ(0, m_voice->m_loopCount);
    EXPECT_TRUE(Started());
    // No wraps are left: 150 + 300 = 450 passes the loop end at 100 + 300 = 400, so the voice is
    // set to 400 and stopped.
    m_voice->Update(300);
    EXPECT_EQ(400u, m_voice->m_position);
    EXPECT_FALSE(Started());
}

TEST_F(SoundEmulatedTest, BidirectionalLoopsTurnAndCount) {
    Play(1000.0f, SOUND_MODE_LOOP_PINGPONG, 0, 500, 3);
    m_voice->m_position = 400;
    m_voice->Update(200);  // passes 500: turns back, the step undone
    EXPECT_EQ(400u, m_voice->m_position);
    // A direction of 1 means that the voice runs backwards. The turn also uses up one of the three
    // loops.
    EXPECT_EQ(1, m_voice->m_direction);
    EXPECT_EQ(2, m_voice->m_loopCount);
    m_voice->Update(100);  // backwards now
    EXPECT_EQ(300u, m_voice->m_position);
    EXPECT_TRUE(Started());
}

TEST_F(SoundEmulatedTest, NegativeFrequenciesPlayBackToTheLoopStart) {
    // The sign of the frequency gives the direction here, so the voice moves down from 450 towards
    // the loop start at 200.
    Play(-1000.0f, SOUND_MODE_LOOP_NORMAL, 200, 300, 0);
    m_voice->m_position = 450;
    m_voice->Update(100);
    EXPECT_EQ(350u, m_voice->m_position);
    EXPECT_TRUE(Started());
    // 350 - 200 = 150 lies below the loop start, so the voice is held at 200 and ends there
    // instead of wrapping, although the mode is a normal loop.
    m_voice->Update(200);
    EXPECT_EQ(200u, m_voice->m_position);
    EXPECT_FALSE(Started());
}

TEST_F(SoundEmulatedTest, AnOutputWithoutVoicesHasNoPool) {
    SoundOutputEmulated* output = nullptr;
    // This output is separate from the one the system owns, so the test has to close it itself.
    ASSERT_EQ(SOUND_OK, SoundOutputEmulatedCreate(m_system, &output));
    ASSERT_EQ(SOUND_OK, SoundOutputEmulatedInit(output, 0));
    EXPECT_EQ(nullptr, output->m_pool2d);
    SoundChannelReal* got = nullptr;
    int32_t found = 0;
    // With no pool the request has to fail with an error rather than reach for a null pool.
    EXPECT_EQ(SOUND_ERR_CHANNEL_ALLOC, SoundOutputGetFreeChannels(output, 0, &got, 1, 0, &found, true));
    EXPECT_EQ(SOUND_OK, SoundOutputEmulatedClose(output));
}

// ---- The WAV writer as the real output ------------------------------------------------------

class SoundWavWriterTest : public SoundSystemInitTest {
protected:
    // One update's worth of frames.
    static constexpr uint32_t BLOCK = 4410;

    // Everything here has to be set before init, which builds the mixer and opens the file with
    // these values. At 44100 Hz a block of 4410 frames lasts a tenth of a second, so ten blocks
    // make one second.
    void Start(int32_t format, int32_t speakerMode) {
        m_system->m_outputRate = 44100;
        m_system->m_outputFormat = format;
        SoundSystemSetSpeakerMode(m_system, speakerMode);
        SoundSystemSetDspBufferSize(m_system, BLOCK, 4);
        SoundSystemSetSoftwareChannels(m_system, 4);
        ASSERT_EQ(SOUND_OK, Init(SOUND_OUTPUT_WAVWRITER_NRT, 4, SOUND_INIT_NO_STREAM_THREAD));
    }
};

TEST_F(SoundWavWriterTest, OneSecondOfStereoSixteenBit) {
    Start(SOUND_FORMAT_PCM16, SOUND_SPEAKERMODE_STEREO);
    for (int i = 0; i < 9; ++i)
        ASSERT_EQ(SOUND_OK, SoundSystemUpdate(m_system));
    // Until stop the file exists only under its temporary name.
    EXPECT_FALSE(std::filesystem::exists(m_file));
    EXPECT_TRUE(std::filesystem::exists(m_file + ".part"));
    ASSERT_EQ(SOUND_OK, SoundSystemClose(m_system, true));  // its update is the tenth block
    EXPECT_FALSE(std::filesystem::exists(m_file + ".part"));
    std::vector<uint8_t> b = ReadFile();
    // 44100 frames of 4 bytes are 176400 bytes, after a header of 68.
    ASSERT_EQ(68u + 176400u, b.size());
    EXPECT_EQ(0, memcmp(b.data(), "RIFF", 4));
    // The RIFF size leaves out its own tag and size field: 68 - 8 = 60 bytes of header plus the
    // data.
    EXPECT_EQ(176400u + 60u, Le(b, 4, 4));
    EXPECT_EQ(0, memcmp(b.data() + 8, "WAVEfmt ", 8));
    // The format chunk has 40 bytes even for plain PCM, which puts the data tag at 20 + 40 = 60.
    EXPECT_EQ(40u, Le(b, 16, 4));
    EXPECT_EQ(1u, Le(b, 20, 2));
    EXPECT_EQ(2u, Le(b, 22, 2));
    EXPECT_EQ(44100u, Le(b, 24, 4));
    EXPECT_EQ(176400u, Le(b, 28, 4));
    EXPECT_EQ(4u, Le(b, 32, 2));
    EXPECT_EQ(16u, Le(b, 34, 2));
    EXPECT_EQ(0u, Le(b, 36, 2));
    EXPECT_EQ(0, memcmp(b.data() + 60, "data", 4));
    EXPECT_EQ(176400u, Le(b, 64, 4));
    // The finished file can be read and written by its owner and by nobody else.
    EXPECT_EQ(0600u, static_cast<unsigned>(std::filesystem::status(m_file).permissions()) & 0777u);
}

TEST_F(SoundWavWriterTest, DataStopsBeforeTheRiffSizeOverflows) {
    Start(SOUND_FORMAT_PCM16, SOUND_SPEAKERMODE_STEREO);
    auto* d = static_cast<SoundWavWriterData*>(m_system->m_output->m_state.pluginData);
    const uint32_t room = d->bufferBytes;  // exactly one more buffer fits
    // Sets the writer's count by hand close to the limit, so that no gigabytes have to be written.
    // After one more buffer, the count plus the 60 header bytes is exactly the largest 32-bit
    // number.
    d->dataBytes = 0xFFFFFFFFu - 60u - room;
    ASSERT_EQ(SOUND_OK, SoundSystemUpdate(m_system));
    EXPECT_EQ(0xFFFFFFFFu - 60u, d->dataBytes);
    ASSERT_EQ(SOUND_OK, SoundSystemUpdate(m_system));  // the next one would pass 2^32 - 1
    EXPECT_EQ(0xFFFFFFFFu - 60u, d->dataBytes);
    ASSERT_EQ(SOUND_OK, SoundSystemClose(m_system, true));
    std::vector<uint8_t> b = ReadFile();
    // The count was only pretended, so the file really holds the one buffer that fitted. The
    // second update and the one made by the close add no data.
    ASSERT_EQ(68u + room, b.size());
    EXPECT_EQ(0xFFFFFFFFu, Le(b, 4, 4));
}

TEST_F(SoundWavWriterTest, SixChannelFloatIsExtensible) {
    Start(SOUND_FORMAT_PCMFLOAT, SOUND_SPEAKERMODE_5POINT1);
    ASSERT_EQ(6, m_system->m_outputChannels);
    ASSERT_EQ(SOUND_OK, SoundSystemClose(m_system, true));
    std::vector<uint8_t> b = ReadFile();
    // No update is made by the test, so the one block comes from the close. Each frame has 6
    // channels of 4 bytes, which is 24.
    ASSERT_EQ(68u + BLOCK * 24u, b.size());
    // This tag marks the extensible WAV format, where the sample type moves into the sub-format
    // field at offset 44.
    EXPECT_EQ(0xFFFEu, Le(b, 20, 2));
    EXPECT_EQ(22u, Le(b, 36, 2));
    EXPECT_EQ(32u, Le(b, 38, 2));
    const uint8_t floatGuid[16] = {3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    EXPECT_EQ(0, memcmp(b.data() + 44, floatGuid, 16));
    // Reads the file with an independent library as well, so that the header is not judged by the
    // test's own offsets alone.
    SF_INFO info = {};
    SNDFILE* f = sf_open(m_file.c_str(), SFM_READ, &info);
    ASSERT_NE(nullptr, f) << sf_strerror(nullptr);
    EXPECT_EQ(6, info.channels);
    EXPECT_EQ(static_cast<sf_count_t>(BLOCK), info.frames);
    EXPECT_EQ(SF_FORMAT_FLOAT, info.format & SF_FORMAT_SUBMASK);
    sf_close(f);
}

TEST_F(SoundWavWriterTest, WithoutANameTheFileGoesToTheUserDataFolder) {
    const std::filesystem::path folder = m_temp.SysSub("wav-user-data");
    std::filesystem::create_directories(folder);
    const char* old = std::getenv("XDG_DATA_HOME");
    // The value is copied, because the pointer from getenv may no longer be valid after setenv.
    // Afterwards the old pointer serves only to tell whether the variable was set.
    const std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    ASSERT_EQ(SOUND_OK, SoundSystemSetOutput(m_system, SOUND_OUTPUT_WAVWRITER_NRT));
    // Called directly because the fixture's Init would supply a file name.
    ASSERT_EQ(SOUND_OK, SoundSystemInit(m_system, 1, SOUND_INIT_NO_STREAM_THREAD, nullptr));
    ASSERT_EQ(SOUND_OK, SoundSystemClose(m_system, true));
    // The environment belongs to the whole process, so later tests need the old value back, or no
    // variable at all if there was none.
    if (old)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    EXPECT_TRUE(std::filesystem::exists(folder / "mixroutput.wav"));
    EXPECT_FALSE(std::filesystem::exists("mixroutput.wav"));
    std::filesystem::remove_all(folder);
}

TEST_F(SoundWavWriterTest, ASoftwareVoiceReadsBackAsTheReferenceMix) {
    Start(SOUND_FORMAT_PCM16, SOUND_SPEAKERMODE_STEREO);
    SoundSystem* s = m_system;
    // A mono 16-bit sample that stops mid-block.
    constexpr uint32_t FRAMES = 7000;
    SoundCodecWaveFormat format = {};
    format.format = SOUND_FORMAT_PCM16;
    format.channels = 1;
    format.lengthPcm = FRAMES;
    SoundSample* sample = nullptr;
    ASSERT_EQ(SOUND_OK, SoundOutputSoftwareCreateSample(s->m_softwareOutput, 0, &format, &sample));
    auto* software = static_cast<SoundSampleSoftware*>(sample);
    auto* pcm = reinterpret_cast<int16_t*>(software->m_data);
    // The amplitude stays within 28000, so the signal fits into 16 bits. The two waves keep
    // changing it, so a shifted or repeated stretch would show in the comparison.
    for (uint32_t f = 0; f < FRAMES; ++f)
        pcm[f] = static_cast<int16_t>(std::lround(28000.0 * std::sin(f * 0.013) * std::cos(f * 0.0007)));
    sample->m_mode = SOUND_MODE_LOOP_OFF;
    sample->m_defaultFrequency = 44100.0f;

    SoundChannelReal* got = nullptr;
    int32_t found = 0;
    ASSERT_EQ(SOUND_OK, SoundOutputGetFreeChannels(s->m_softwareOutput, SOUND_MODE_SOFTWARE, &got, 1, 0, &found, true));
    auto* voice = static_cast<SoundChannelSoftware*>(got);
    // Does by hand what playing a sound would arrange: the voice needs its channel, its sound and
    // its loop length before SetupForSound.
    voice->m_channel = &s->m_channel[0];
    voice->m_sound = sample;
    voice->m_mode = SOUND_MODE_LOOP_OFF;
    voice->m_loopLength = FRAMES;
    ASSERT_EQ(SOUND_OK, voice->SetupForSound());
    ASSERT_EQ(SOUND_OK, voice->m_waveTable->SetFrequency(44100.0f));
    // Graph changes are queued, so the queue is carried out here before the head connection is
    // used.
    SoundDspFlushCommands(s, true);
    ASSERT_NE(nullptr, voice->m_headConnection);
    const float pan = 0.5f;
    ASSERT_EQ(SOUND_OK, SoundDspConnectionSetPan(voice->m_headConnection, pan, 2, 1, s->m_speakerMode));
    ASSERT_EQ(SOUND_OK, voice->Start());
    voice->m_flags &= ~SOUND_REAL_PLAYING;
    // Two blocks are 8820 frames, more than the 7000 of the sample, so it ends 2590 frames into
    // the second block.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(SOUND_OK, SoundSystemUpdate(s));
    bool playing = true;
    ASSERT_EQ(SOUND_OK, voice->IsPlaying(&playing));
    EXPECT_FALSE(playing);  // the sample ended in the second block
    ASSERT_EQ(SOUND_OK, voice->Stop(true, true));
    ASSERT_EQ(SOUND_OK, SoundSystemClose(s, true));

    SF_INFO info = {};
    SNDFILE* f = sf_open(m_file.c_str(), SFM_READ, &info);
    ASSERT_NE(nullptr, f) << sf_strerror(nullptr);
    EXPECT_EQ(SF_FORMAT_WAV, info.format & SF_FORMAT_TYPEMASK);
    EXPECT_EQ(SF_FORMAT_PCM_16, info.format & SF_FORMAT_SUBMASK);
    EXPECT_EQ(44100, info.samplerate);
    ASSERT_EQ(2, info.channels);
    // Two updates and the one made by the close write three blocks, 13230 frames.
    ASSERT_EQ(static_cast<sf_count_t>(3 * BLOCK), info.frames);
    std::vector<int16_t> out(static_cast<size_t>(info.frames) * 2);
    ASSERT_EQ(info.frames, sf_readf_short(f, out.data(), info.frames));
    sf_close(f);

    // The reference: the linear-ramp start of the levels over 64 frames, the square-root
    // pan law, and the truncation to 16 bits.
    const double b = (pan + 1.0) / 2.0;
    const double level[2] = {std::sqrt(1.0 - b), std::sqrt(b)};
    int worst = 0;
    for (uint32_t frame = 0; frame < 3 * BLOCK; ++frame) {
        // Past the sample's last frame the output has to be silent, which covers the rest of the
        // second block and all of the third.
        const double x = frame < FRAMES ? pcm[frame] / 32768.0 : 0.0;
        const double ramp = frame < 64 ? frame / 64.0 : 1.0;
        for (int c = 0; c < 2; ++c) {
            const double expected = std::trunc(x * level[c] * ramp * 32768.0);
            // One step of difference is allowed, because the mixer's rounding can fall on the
            // other side of a whole number than this calculation in double precision.
            const int diff = std::abs(out[frame * 2 + c] - static_cast<int>(expected));
            worst = std::max(worst, diff);
            ASSERT_LE(diff, 1) << frame << " " << c;
        }
    }
    EXPECT_LE(worst, 1);
    // The comparison above reads the reference from the sample's own buffer, so the sample has to
    // live until here.
    SOUND_DELETE(software);
}

TEST_F(SoundWavWriterTest, SoftwareVoicePositionsSendsAndStop) {
    Start(SOUND_FORMAT_PCM16, SOUND_SPEAKERMODE_STEREO);
    SoundSystem* s = m_system;
    SoundReverbProperties room = SoundSystemReverbOffProperties();
    room.instance = 1;
    room.environment = 3;
    ASSERT_EQ(SOUND_OK, SoundSystemSetReverbProperties(s, &room, false));
    ASSERT_NE(nullptr, s->m_globalReverb.m_instance[1].unit);
    // Carries out the queued connections, so that the reverb's output can be looked up.
    SoundDspFlushCommands(s, true);
    SoundDspUnit* under = nullptr;
    SoundDspConnection* wet = nullptr;
    ASSERT_EQ(SOUND_OK, s->m_globalReverb.m_instance[1].unit->GetOutput(0, &under, &wet, true));
    EXPECT_EQ(s->m_channelGroupTarget, under);
    EXPECT_EQ(1.0f, wet->m_volume);
    // Instance 4 is out of range and gets an error of its own.
    room.instance = 4;
    EXPECT_EQ(SOUND_ERR_REVERB_INSTANCE, SoundSystemSetReverbProperties(s, &room, false));

    SoundCodecWaveFormat format = {};
    format.format = SOUND_FORMAT_PCMFLOAT;
    format.channels = 1;
    format.lengthPcm = 100;
    SoundSample* sample = nullptr;
    ASSERT_EQ(SOUND_OK, SoundOutputSoftwareCreateSample(s->m_softwareOutput, 0, &format, &sample));
    sample->m_mode = SOUND_MODE_LOOP_OFF;
    SoundChannelReal* got = nullptr;
    int32_t found = 0;
    ASSERT_EQ(SOUND_OK, SoundOutputGetFreeChannels(s->m_softwareOutput, SOUND_MODE_SOFTWARE, &got, 1, 0, &found, true));
    auto* voice = static_cast<SoundChannelSoftware*>(got);
    voice->m_channel = &s->m_channel[1];
    voice->m_sound = sample;
    ASSERT_EQ(SOUND_OK, voice->SetupForSound());
    SoundDspFlushCommands(s, true);
    // The wave table feeds the head and every reverb instance that has a unit: the
    // global reverb's 0 and 1 and the ambient reverb's 0.
    int32_t outputs = 0;
    voice->m_waveTable->GetNumOutputs(&outputs, true);
    EXPECT_EQ(4, outputs);
    SoundDspConnection* send = nullptr;
    SoundReverbGetChannelSend(&s->m_globalReverb, 1, 1, nullptr, &send);
    EXPECT_NE(nullptr, send);

    // With 100 frames the last valid position is 99; the length itself is already refused.
    EXPECT_EQ(SOUND_OK, voice->SetPosition(99, SOUND_CHANNEL_UNIT_PCM));
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, voice->SetPosition(100, SOUND_CHANNEL_UNIT_PCM));
    EXPECT_EQ(SOUND_ERR_FORMAT, voice->SetPosition(1, 8));
    uint32_t position = 0;
    ASSERT_EQ(SOUND_OK, voice->GetPosition(&position, SOUND_CHANNEL_UNIT_PCM));
    // The refused calls left the position at 99.
    EXPECT_EQ(99u, position);
    float wave[4];
    // The sample is mono, so channel 0 is the only one that can be read.
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, voice->GetWaveData(wave, 4, 1));
    EXPECT_EQ(SOUND_OK, voice->GetWaveData(wave, 4, 0));

    ASSERT_EQ(SOUND_OK, voice->Stop(true, true));
    // The update gives the stopped voice's disconnections a chance to be carried out; after it,
    // neither the wave table nor the head has an output left.
    ASSERT_EQ(SOUND_OK, SoundSystemUpdate(s));
    voice->m_waveTable->GetNumOutputs(&outputs, true);
    EXPECT_EQ(0, outputs);
    voice->m_head->GetNumOutputs(&outputs, true);
    EXPECT_EQ(0, outputs);
    EXPECT_EQ(SOUND_REAL_STOPPED, voice->m_flags & SOUND_REAL_STOPPED);
    ASSERT_EQ(SOUND_OK, SoundSystemClose(s, true));
    SOUND_DELETE(static_cast<SoundSampleSoftware*>(sample));
}

}  // namespace

}  // namespace SoundSystemInitTest_cpp

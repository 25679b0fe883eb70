/*
 * Checks the life of single sounds: how a request is accepted, how it gets a voice, how its volume
 * is built up, and how it fades or ends. Requests go through SndPlay, SndPlay3d or SndCreateSound;
 * Settle lets the decoding finish, Step runs updates, and the fake device's record shows what
 * really started. Voices are limited twice, by a category's MaxSounds and by the voice queue, so
 * several tests load a category profile before Start to decide which limit applies. The last test
 * covers envelope arithmetic alone and needs no device.
 */
#include "Engine/Sound/SndSound.h"

#include "Support/Fatal.h"
#include "SndTestSupport.h"

#include <algorithm>

namespace SndSoundTest_cpp {

namespace {

class SndSoundTest : public SndTest {
protected:
    void SetUp() override {
        SndTest::SetUp();
        m_mono = Put(0x300, FakeMp3Data(1, 22050, 20 * 1152));  // about 1 s
        m_stereo = Put(0x301, FakeMp3Data(2, 44100, 20 * 4608));
    }
    // Fills in SndInfo directly, because SndPlay3d has no parameter for a category.
    HSound Play3d(const std::u16string& name, uint32_t flags, Coord3f position, float range, uint32_t category) {
        SndInfo info;
        info.flags = flags | SND_FLAG_3D | SND_FLAG_RANGED | SND_FLAG_CATEGORY;
        info.position = position;
        info.range = range;
        info.category = category;
        return Keep(SndCreateSound(name.c_str(), info));
    }
    // Takes the plays from index from onward, so a test can look at just those that came after a
    // certain moment. Sorted, because the order in which voices start is not what is checked.
    std::vector<float> PlayedX(size_t from) {
        std::vector<float> xs;
        std::vector<CFakeSndDevice::Play> plays = m_device.Plays();
        for (size_t i = from; i < plays.size(); ++i)
            xs.push_back(plays[i].position.x);
        std::sort(xs.begin(), xs.end());
        return xs;
    }

    std::u16string m_mono, m_stereo;
};

TEST_F(SndSoundTest, RequestsThatAreProgrammingErrors) {
    Start();
    // Without a handle the caller would have nothing to stop the loop with.
    EXPECT_FATAL(SndPlay(m_mono.c_str(), SND_FLAG_NO_HANDLE | SND_FLAG_LOOPING),
                 "(info.flags & SND_FLAG_LOOPING) == 0");
    // These flags go with data or decisions that SndPlay's parameters do not carry, so passing
    // them is refused outright.
    for (uint32_t flag : {SND_FLAG_PAN, SND_FLAG_3D, SND_FLAG_HAS_VOLUME, SND_FLAG_STREAMING})
        EXPECT_FATAL(SndPlay(m_mono.c_str(), flag), "! (flags & NOT_ALLOWED)");
    EXPECT_FATAL(SndPlay3d(m_mono.c_str(), SND_FLAG_PAN, {0, 0, 0}, 1), "! (flags & NOT_ALLOWED)");
    HSound handle = Keep(SndPlay(m_mono.c_str(), SND_TYPE_EFFECT));
    EXPECT_FATAL(SndSetSoundVolume(handle, 1.5f), "volume <= SND_MAX_VOLUME");
    // Just the sound behind handle is alive: the refused requests left nothing behind.
    EXPECT_EQ(0u, SndSoundCountLive() - 1);
    EXPECT_EQ(nullptr, SndPlay(m_mono.c_str(), SND_TYPE_EFFECT | SND_FLAG_NO_HANDLE));
}

TEST_F(SndSoundTest, RangeAndChannelsDecideHowA3dSoundPlays) {
    Start();
    // The last argument is the range. With 0 the default audible distance applies and the range
    // flag is dropped; with 2 the sound carries twice as far, to 38400.
    Keep(SndPlay3d(m_mono.c_str(), SND_TYPE_EFFECT, {100, 0, 0}, 0));
    Keep(SndPlay3d(m_mono.c_str(), SND_TYPE_EFFECT, {100, 0, 0}, 2));
    Keep(SndPlay3d(m_stereo.c_str(), SND_TYPE_EFFECT | SND_FLAG_MOVING, {100, 0, 0}, 2));
    // Beyond the default audible distance of 19200, but within twice it.
    HSound far0 = Keep(SndPlay3d(m_mono.c_str(), SND_TYPE_EFFECT, {30000, 0, 0}, 0));
    HSound far2 = Keep(SndPlay3d(m_mono.c_str(), SND_TYPE_EFFECT, {30000, 0, 0}, 2));
    Settle();
    std::vector<uint32_t> played;
    // Only the flags that concern positioning are compared. The stereo file loses both its 3D and
    // its moving flag, since it is played without a position.
    for (const CFakeSndDevice::Play& play : m_device.Plays())
        played.push_back(play.flags & (SND_FLAG_3D | SND_FLAG_RANGED | SND_FLAG_MOVING));
    // Starts may come in any order, so the flags are sorted to match the ascending list below.
    std::sort(played.begin(), played.end());
    // Range 0 without its range, the stereo file unpositioned, the two ranged ones.
    EXPECT_EQ((std::vector<uint32_t>{SND_FLAG_3D, SND_FLAG_RANGED, SND_FLAG_3D | SND_FLAG_RANGED,
                                     SND_FLAG_3D | SND_FLAG_RANGED}),
              played);
    // Both lie at 30000: past 19200 the sound with range 0 is not started, while the one with
    // range 2 is. That makes four plays out of five requests.
    EXPECT_FALSE(SndIsPlaying(far0));
    EXPECT_TRUE(SndIsPlaying(far2));
}

TEST_F(SndSoundTest, AFullVoiceQueueGivesWayToMoreImportantSoundsOnly) {
    // The category limit is set high so that the voice queue is the limit the test runs into.
    SndLoadCategories(PutProfile(u"many.ini", u"[Many]\nMinSounds=400\nMaxSounds=400\n").c_str());
    Start();
    SndInfo info;
    info.flags = SND_TYPE_BACKGROUND | SND_FLAG_CATEGORY;
    info.category = SndPackName("Many");
    std::vector<HSound> background;
    for (uint32_t i = 0; i < SND_VOICE_QUEUE_MAX; ++i)
        background.push_back(Keep(SndCreateSound(m_mono.c_str(), info)));
    Settle();
    EXPECT_EQ(SND_VOICE_QUEUE_MAX, SndSoundCountQueued());
    // An effect outranks background sounds and takes the place of one. The next background sound
    // meets a queue with nothing less important than itself and is refused, though its handle is
    // still valid to query.
    info.flags = SND_TYPE_EFFECT | SND_FLAG_CATEGORY;
    HSound effect = Keep(SndCreateSound(m_mono.c_str(), info));
    info.flags = SND_TYPE_BACKGROUND | SND_FLAG_CATEGORY;
    HSound refused = Keep(SndCreateSound(m_mono.c_str(), info));
    EXPECT_TRUE(SndIsPlaying(effect));
    EXPECT_FALSE(SndIsPlaying(refused));
    uint32_t playing = 0;
    // SndIsPlaying adds 1 for a sound that still plays. One less than the maximum, plus the
    // effect, fills the queue exactly.
    for (HSound handle : background)
        playing += SndIsPlaying(handle);
    EXPECT_EQ(SND_VOICE_QUEUE_MAX - 1, playing);  // one background sound made room
    EXPECT_EQ(SND_VOICE_QUEUE_MAX, SndSoundCountQueued());
}

TEST_F(SndSoundTest, AStartThatPushesOutTheNextWaitingSoundOfItsFile) {
    SndLoadCategories(PutProfile(u"many.ini", u"[Many]\nMinSounds=400\nMaxSounds=400\n").c_str());
    Start();
    SndInfo info;
    info.flags = SND_TYPE_EFFECT | SND_FLAG_CATEGORY;
    info.category = SndPackName("Many");
    // Leaves one free place, which the interface sound will take.
    for (uint32_t i = 0; i < SND_VOICE_QUEUE_MAX - 1; ++i)
        Keep(SndCreateSound(m_mono.c_str(), info));
    Settle();
    // Both wait for the stereo file; the interface sound starts first and pushes out
    // the background sound behind it.
    info.flags = SND_TYPE_UI | SND_FLAG_CATEGORY;
    HSound ui = Keep(SndCreateSound(m_stereo.c_str(), info));
    info.flags = SND_TYPE_BACKGROUND | SND_FLAG_CATEGORY;
    HSound background = Keep(SndCreateSound(m_stereo.c_str(), info));
    Settle();
    EXPECT_TRUE(SndIsPlaying(ui));
    EXPECT_FALSE(SndIsPlaying(background));
    // The effects and the interface sound fill the queue. The start of the waiting sounds has to
    // survive the removal of the one it would have handled next.
    EXPECT_EQ(SND_VOICE_QUEUE_MAX, SndSoundCountQueued());
}

TEST_F(SndSoundTest, ThreeDLoopsGetTheVoicesOfTheirCategoryByDistance) {
    SndLoadCategories(PutProfile(u"two.ini", u"[Two]\nMinSounds=2\nMaxSounds=2\n").c_str());
    Start();
    std::vector<HSound> loops;
    // Created out of order of distance, so that taking the first two requests would give 100 and
    // 300 instead of 100 and 200.
    for (float x : {300.0f, 100.0f, 500.0f, 200.0f, 400.0f})
        loops.push_back(Play3d(m_mono, SND_TYPE_BACKGROUND | SND_FLAG_LOOPING, {x, 0, 0}, 0, SndPackName("Two")));
    Settle();
    Step(200);  // the reap lets go of the decode task's reference
    // From index 0, so this also shows that the three farther loops were never started on the
    // device.
    EXPECT_EQ((std::vector<float>{100, 200}), PlayedX(0));
    for (HSound handle : loops)
        EXPECT_TRUE(SndIsPlaying(handle));  // voice-lost loops live on
    EXPECT_EQ(2, m_device.m_buffers.load() - 1);  // and the entry's own buffer
    size_t before = m_device.Plays().size();
    // From x = 600 the nearest loops are 500 and 400, at distances 100 and 200. One update must
    // take the voices from the old pair and give them to these.
    m_listener = {600, 0, 0};  // walk past them all
    Step(100);
    EXPECT_EQ((std::vector<float>{400, 500}), PlayedX(before));
    // Still two voices: the loops that lost theirs also gave up their buffers.
    EXPECT_EQ(2, m_device.m_buffers.load() - 1);
}

TEST_F(SndSoundTest, ClosingAHandleEndsALoopButNotAOneShot) {
    Start();
    HSound shot = SndPlay(m_mono.c_str(), SND_TYPE_EFFECT);
    HSound loop = SndPlay(m_mono.c_str(), SND_TYPE_EFFECT | SND_FLAG_LOOPING);
    Settle();
    EXPECT_EQ(2u, SndSoundCountLive());
    // A loop has no end of its own, so closing its handle ends it at once. A one-shot will end by
    // itself and may finish without a handle.
    HandleClose(loop);
    EXPECT_EQ(1u, SndSoundCountLive());
    HandleClose(shot);
    EXPECT_EQ(1u, SndSoundCountLive());  // plays to its end
    // Ten updates of 200 ms are 2 s, enough for the sound to end and be reaped.
    for (int i = 0; i < 10; ++i)
        Step(200);
    EXPECT_EQ(0u, SndSoundCountLive());
}

TEST_F(SndSoundTest, EffectiveVolumeSumsTypeCategoryAndOwnVolume) {
    SndLoadCategories(PutProfile(u"vol.ini", u"[Quiet]\nVolume=-1000\nMaxSounds=8\n").c_str());
    Start();
    SndSetVolume(SND_TYPE_EFFECT, 0.5f);  // -602
    SndInfo info;
    info.flags = SND_TYPE_EFFECT | SND_FLAG_CATEGORY | SND_FLAG_LOOPING;
    info.category = SndPackName("Quiet");
    HSound handle = Keep(SndCreateSound(m_mono.c_str(), info));
    Settle();
    ASSERT_EQ(1u, m_device.Plays().size());
    // Volumes in millibels are added, which multiplies the scales: -602 for the type and -1000 for
    // the category.
    EXPECT_EQ(-1602, m_device.Plays()[0].volume);
    SndSetSoundVolume(handle, 0.5f);
    // The sound's own 0.5 adds another -602 to the -1602.
    EXPECT_EQ(-2204, m_device.Volumes().back().second);
    SndSetActive(false);
    EXPECT_EQ(-10000, m_device.Volumes().back().second);
    // With global focus set, losing activation no longer mutes, and the volume returns to the full
    // sum.
    SndSetGlobalFocus(true);
    SndSetActive(false);
    EXPECT_EQ(-2204, m_device.Volumes().back().second);
}

TEST_F(SndSoundTest, AStopWithAFadeFadesTheBufferOnTheDecodeThread) {
    Start();
    HSound handle = Keep(SndPlay(m_mono.c_str(), SND_TYPE_EFFECT | SND_FLAG_LOOPING));
    Settle();
    Step(200);  // the reap lets go of the decode task's reference
    ASSERT_TRUE(SndIsPlaying(handle));
    SndSetVolume(SND_TYPE_EFFECT, 0.5f);  // -602 reaches the playing sound
    EXPECT_EQ(-602, m_device.Volumes().back().second);
    SndStop(handle, 400);
    // The sound itself is gone as soon as SndStop returns. What still fades is its buffer, kept
    // alive by a decode task with a reference of its own.
    EXPECT_FALSE(SndIsPlaying(handle));
    EXPECT_EQ(0u, SndSoundCountLive());
    EXPECT_EQ(2, m_device.m_buffers.load());  // the entry's and the fade's
    // The task runs before the tick moves, so the three passes happen 0, 200 and 400 ms into the
    // fade. Their volumes are the last three recorded.
    for (int i = 0; i < 3; ++i) {
        SndThreadRunTasks();
        g_sndTick += 200;
    }
    std::vector<std::pair<HSndBuffer, int32_t>> volumes = m_device.Volumes();
    ASSERT_GE(volumes.size(), 3u);
    EXPECT_EQ(-602, volumes[volumes.size() - 3].second);
    EXPECT_EQ(-1204, volumes[volumes.size() - 2].second);  // halfway: -602 more
    EXPECT_EQ(-10000, volumes.back().second);
    Step(200);
    // The finished fade has released its buffer, which leaves the one that belongs to the loaded
    // file.
    EXPECT_EQ(1, m_device.m_buffers.load());
}

TEST_F(SndSoundTest, EnvelopesAndFiltersStepWithTheUpdate) {
    Start();
    SndInfo info;
    info.flags = SND_TYPE_EFFECT | SND_FLAG_LOOPING | SND_FLAG_PAN | SND_FLAG_PAN_ENVELOPE | SND_FLAG_FREQUENCY |
                 SND_FLAG_FREQUENCY_ENVELOPE | SND_FLAG_FILTER;
    SndEnvelopeAdd(&info.panEnvelope, -1.0f, 0);
    SndEnvelopeAdd(&info.panEnvelope, 1.0f, 400);
    SndEnvelopeAdd(&info.frequencyEnvelope, 1.0f, 0);
    SndEnvelopeAdd(&info.frequencyEnvelope, 2.0f, 800);
    HSound handle = Keep(SndCreateSound(m_mono.c_str(), info));
    Settle();
    ASSERT_TRUE(SndIsPlaying(handle));  // its envelopes have run 100 ms
    // 300 ms in all: the pan is -1 + 2 x 300/400 = 0.5.
    Step(200);
    EXPECT_FLOAT_EQ(0.5f, m_device.m_pan);
    // The filter measured the decoded data; its level follows the sound's time.
    EXPECT_GT(SndGetLevel(handle), 0.0f);
    Step(200);
    EXPECT_FLOAT_EQ(1.0f, m_device.m_pan);
    // After 500 of 800 ms the factor is 1.625, and 35831.25 is cut to a whole number.
    EXPECT_EQ(35831u, m_device.m_frequency);  // 1.625 x 22050
    // Overwrites the fake's record, so that a further pan call from the ended envelope would be
    // noticed.
    m_device.m_pan = 0.5f;
    for (int i = 0; i < 5; ++i)
        Step(200);
    EXPECT_FLOAT_EQ(0.5f, m_device.m_pan);  // the ended envelope steps no more
    // By now 1500 ms have passed, so the frequency envelope has ended as well, at 2 x 22050.
    EXPECT_EQ(44100u, m_device.m_frequency);
    EXPECT_EQ(0.0f, SndGetLevel(handle));  // past the measured data
}

TEST(SndEnvelope, KeysInterpolateAndStopAtTheLast) {
    SndEnvelope<int32_t> volume;
    // The first key lies at 100 ms, so one with the same value is put in at 0. That is why three
    // accepted calls give four keys.
    EXPECT_TRUE(SndEnvelopeAdd(&volume, 0, 100));  // a key at 0 comes first
    EXPECT_TRUE(SndEnvelopeAdd(&volume, -1000, 200));
    // Times must ascend: 150 comes after 200 and is refused, which leaves the envelope unchanged.
    EXPECT_FALSE(SndEnvelopeAdd(&volume, 5, 150));
    EXPECT_TRUE(SndEnvelopeAdd(&volume, -500, 400));
    ASSERT_EQ(4u, volume.keys.Count());
    struct Step {
        uint32_t elapsed;
        int32_t value;
    } steps[] = {{50, 0}, {100, -500}, {50, -1000}, {75, -812}, {100, -562}, {300, -500}, {10, -500}};
    // The times are added up, so the steps fall at 50, 150, 200, 275, 375, 675 and 685 ms. At 275
    // the value is -1000 + 500 x 75/200 = -812.5, cut toward zero to -812. Past 400 it stays at
    // the last key.
    for (const Step& s : steps)
        EXPECT_EQ(s.value, SndEnvelopeAdvance(&volume, s.elapsed)) << volume.elapsed;
    SndEnvelope<float> pan;
    SndEnvelopeAdd(&pan, -1.0f, 0);
    SndEnvelopeAdd(&pan, 1.0f, 100);
    // A quarter of the way from -1 to 1. The next step overshoots the last key and must not
    // extrapolate beyond 1.
    EXPECT_FLOAT_EQ(-0.5f, SndEnvelopeAdvance(&pan, 25));
    EXPECT_FLOAT_EQ(1.0f, SndEnvelopeAdvance(&pan, 200));
    SndEnvelope<float> empty;
    // An envelope needs at least one key before it is advanced.
    EXPECT_FATAL(SndEnvelopeAdvance(&empty, 1), "m_keys.Count()");
}

}  // namespace

}  // namespace SndSoundTest_cpp

// Virtual channel properties and 3D results: what is stored, what reaches the
// recording voices, and the roll-off, cone and doppler values against double-precision
// references.
#include "External/Src/Mixr/src/SoundChannel.h"

#include "SoundRecordingOutput.h"

#include "External/Src/Mixr/src/SoundChannelGroup.h"
#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundSample.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include "Base/Os/Exe/ExeTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

namespace SoundChannelPropsTest_cpp {

namespace {

// The tests call a channel's methods and then look in two places: the fields the channel keeps,
// and the calls that arrived at voices which only record them. The base fixture creates the
// system, and each test calls Start, or Spatial for 3D, before Play hands it a channel with an
// empty log. The 3D fixture adds At, which places the sound, runs the computation and returns the
// distance volume. Many tests write channel, voice, group or system fields directly, so a
// recomputation has to be triggered before the new values count.
constexpr double SOUND_CHANNEL_PROPS_TOLERANCE = 1e-6;
// A two-channel sound played with this mode is split over two voices, which the pan test relies
// on.
constexpr uint32_t HW_2D = SOUND_MODE_HARDWARE | SOUND_MODE_2D | SOUND_MODE_LOOP_OFF;
constexpr uint32_t HW_3D = SOUND_MODE_HARDWARE | SOUND_MODE_3D | SOUND_MODE_LOOP_OFF;

// Time stands still during a test, so nothing that depends on the tick source can vary between
// runs.
uint32_t SoundChannelPropsFakeTick() {
    return 5000;
}

class SoundChannelPropsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before the system is created, so the system never sees the real clock;
        // TearDown puts the default source back last.
        ExeTimeSetTickSourceForTest(SoundChannelPropsFakeTick);
        ASSERT_EQ(SOUND_OK, SoundSystemCreate(&m_system));
    }
    void TearDown() override {
        // The order matters: the system closes with the recorder still attached, and the recorder
        // lets go before the system it was attached to is released.
        SoundSystemClose(m_system, true);
        m_recorder.Detach();
        SoundSystemRelease(m_system);
        ExeTimeSetTickSourceForTest(nullptr);
    }
    // Kept apart from SetUp so that a test can pick its speaker mode. Mode and output are chosen
    // before SoundSystemInit, and the recorder is attached to the initialised system.
    void Start(int32_t speakerMode = SOUND_SPEAKERMODE_STEREO) {
        ASSERT_EQ(SOUND_OK, SoundSystemSetSpeakerMode(m_system, speakerMode));
        ASSERT_EQ(SOUND_OK, SoundSystemSetOutput(m_system, SOUND_OUTPUT_NOSOUND_NRT));
        ASSERT_EQ(SOUND_OK, SoundSystemInit(m_system, 4, SOUND_INIT_NO_STREAM_THREAD, nullptr));
        m_recorder.Attach(m_system);
    }
    // A channel playing a sound of the given mode and channels on recording voices.
    SoundChannel* Play(uint32_t mode, int32_t channels = 1) {
        SoundSample* sound = m_recorder.Sound(mode, channels);
        uint32_t handle = 0;
        // EXPECT instead of ASSERT, because a fatal gtest assertion can only be used in a function
        // returning void.
        EXPECT_EQ(SOUND_OK, SoundSystemPlaySound(m_system, -1, sound, false, &handle));
        SoundChannel* channel = nullptr;
        EXPECT_EQ(SOUND_OK, SoundChannelFromHandle(handle, &channel));
        // Drops whatever starting the sound sent to the voices, so that Calls() lists only what
        // the test itself causes.
        m_recorder.Clear();
        return channel;
    }
    // The recorded calls as "voice:op(args)".
    std::vector<std::string> Calls() const {
        std::vector<std::string> out;
        for (const SoundVoiceCall& call : m_recorder.m_calls) {
            std::string text = std::to_string(call.voice) + ":" + call.op + "(";
            for (size_t i = 0; i < call.args.size(); ++i) {
                char value[32];
                // %g keeps six significant digits, so expected strings must be written the same
                // way: 1.0f appears as "1", 0.5f as "0.5". A call recorded without arguments gives
                // "op()".
                std::snprintf(value, sizeof(value), "%s%g", i ? "," : "", call.args[i]);
                text += value;
            }
            out.push_back(text + ")");
        }
        return out;
    }

    SoundSystem* m_system = nullptr;
    // As many voices as Start asks SoundSystemInit for channels.
    SoundRecordingOutput m_recorder{4};
};

using CallList = std::vector<std::string>;

TEST_F(SoundChannelPropsTest, VolumeAndFrequencyAreClampedAndSent) {
    Start();
    SoundChannel* c = Play(HW_2D);
    // The frequency limits are read from the voice itself, so the expected clamps follow whatever
    // range it has.
    const SoundChannelReal* voice = c->m_reals[0];
    struct Case {
        float volume, storedVolume, frequency, storedFrequency;
    };
    const Case cases[] = {
        {1.5f, 1.0f, 1e9f, voice->m_maxFrequency},
        {-0.5f, 0.0f, -1e9f, voice->m_minFrequency},
        {0.25f, 0.25f, 22050.0f, 22050.0f},
    };
    // Each case checks the clamped value twice, through the getter and in the voice's log. Volume
    // 1.5 must come back as 1 and also be sent as 1.
    for (const Case& k : cases) {
        m_recorder.Clear();
        ASSERT_EQ(SOUND_OK, c->SetVolume(k.volume, false));
        ASSERT_EQ(SOUND_OK, c->SetFrequency(k.frequency));
        float volume = -1.0f, frequency = -1.0f;
        ASSERT_EQ(SOUND_OK, c->GetVolume(&volume));
        ASSERT_EQ(SOUND_OK, c->GetFrequency(&frequency));
        EXPECT_EQ(k.storedVolume, volume);
        EXPECT_EQ(k.storedFrequency, frequency);
        char sent[2][64];
        // Formatted with %g as in Calls(), so a large frequency is rounded alike on both sides of
        // the comparison.
        std::snprintf(sent[0], sizeof(sent[0]), "0:SetVolume(%g)", k.storedVolume);
        std::snprintf(sent[1], sizeof(sent[1]), "0:SetFrequency(%g)", k.storedFrequency);
        EXPECT_EQ((CallList{sent[0], sent[1]}), Calls());
    }
}

TEST_F(SoundChannelPropsTest, PanReachesOnly2dVoicesAndSplitSoundsGetTheirSides) {
    Start();
    // A 3D channel stores its pan but sends nothing to its voice.
    SoundChannel* spatial = Play(HW_3D);
    ASSERT_EQ(SOUND_OK, spatial->SetPan(0.5f, true));
    EXPECT_EQ(0.5f, spatial->m_pan);
    EXPECT_EQ(CallList{}, Calls());
    SoundChannel* stereo = Play(HW_2D, 2);
    ASSERT_EQ(2, stereo->CountReals());
    ASSERT_EQ(SOUND_OK, stereo->SetPan(0.3f, true));
    // The 3D sound is still playing, so the indices of the two stereo voices are read from the
    // pool instead of being assumed.
    const std::string first = std::to_string(stereo->m_reals[0]->m_poolIndex);
    const std::string second = std::to_string(stereo->m_reals[1]->m_poolIndex);
    // The pan of 0.3 does not reach the voices as a position: each half of the split sound is sent
    // to its own side, -1 and 1.
    EXPECT_EQ((CallList{first + ":SetPan(-1,1)", second + ":SetPan(1,1)"}), Calls());
    m_recorder.Clear();
    ASSERT_EQ(SOUND_OK, stereo->SetPan(3.0f, false));  // stored clamped, not sent
    EXPECT_EQ(1.0f, stereo->m_pan);
    EXPECT_EQ(CallList{}, Calls());
}

TEST_F(SoundChannelPropsTest, SpeakerLevelsInQuadUseTheModesRows) {
    Start(SOUND_SPEAKERMODE_QUAD);
    SoundChannel* c = Play(HW_2D);
    const float levels[2] = {0.5f, 1.5f};
    // The second level, 1.5, is above the range and must be both stored and sent as 1.
    ASSERT_EQ(SOUND_OK, c->SetSpeakerLevels(SOUND_SPEAKER_BACK_LEFT, levels, 2, true));
    ASSERT_NE(nullptr, c->m_levels);
    // m_levels is a flat table with one row of m_maxInputChannels entries per speaker. In quad the
    // back left speaker has row 2, so its levels start at 2 * columns.
    const int32_t columns = m_system->m_maxInputChannels;
    EXPECT_EQ(0.5f, c->m_levels[2 * columns]);
    EXPECT_EQ(1.0f, c->m_levels[2 * columns + 1]);
    EXPECT_EQ(2, c->m_speakerMode);
    EXPECT_EQ((CallList{"0:SetSpeakerLevels(2,0.5,1)"}), Calls());
    float back[2] = {};
    ASSERT_EQ(SOUND_OK, c->GetSpeakerLevels(SOUND_SPEAKER_BACK_LEFT, back, 2));
    EXPECT_EQ(0.5f, back[0]);
    struct Case {
        int32_t speaker, count;
        SoundResult expected;
    };
    // Quad has no front centre or side speakers, so those are refused as invalid speakers, while 8
    // is refused as a bad parameter. One level more than a row holds is too many channels.
    const Case cases[] = {
        {SOUND_SPEAKER_FRONT_CENTER, 1, SOUND_ERR_INVALID_SPEAKER},
        {SOUND_SPEAKER_SIDE_LEFT, 1, SOUND_ERR_INVALID_SPEAKER},
        {8, 1, SOUND_ERR_INVALID_PARAM},
        {SOUND_SPEAKER_FRONT_LEFT, columns + 1, SOUND_ERR_TOO_MANY_CHANNELS},
    };
    float many[16] = {};
    for (const Case& k : cases)
        EXPECT_EQ(k.expected, c->SetSpeakerLevels(k.speaker, many, k.count, true)) << k.speaker;
}

TEST_F(SoundChannelPropsTest, AMutedGroupSendsSilenceAndKeepsTheChannelsVolume) {
    Start();
    SoundChannel* c = Play(HW_2D);
    SoundChannelGroup* group = nullptr;
    ASSERT_EQ(SOUND_OK, SoundSystemCreateChannelGroup(m_system, "g", &group));
    ASSERT_EQ(SOUND_OK, c->SetChannelGroup(group, false));
    ASSERT_EQ(SOUND_OK, c->SetVolume(0.75f, false));
    m_recorder.Clear();
    // Writing the group's flag tells the channel nothing. The SetMute(false) that follows makes it
    // work out its effective mute again, here and after the group is unmuted.
    group->mute = true;
    ASSERT_EQ(SOUND_OK, c->SetMute(false));
    EXPECT_EQ(0.75f, c->m_volume);
    EXPECT_TRUE(c->m_flags & SOUND_CHANNEL_MUTED_EFFECTIVE);
    ASSERT_EQ(SOUND_OK, c->SetVolume(0.5f, false));  // stored, still silent
    group->mute = false;
    ASSERT_EQ(SOUND_OK, c->SetMute(false));
    // The first zero comes from SetMute, the second from SetVolume(0.5) while the group is muted.
    // The stored 0.5 is sent only once the group is audible again.
    EXPECT_EQ((CallList{"0:SetVolume(0)", "0:SetVolume(0)", "0:SetVolume(0.5)"}), Calls());
    bool mute = true;
    ASSERT_EQ(SOUND_OK, c->GetMute(&mute));
    EXPECT_FALSE(mute);
}

TEST_F(SoundChannelPropsTest, DelaysLoopsAndModesReachEveryVoice) {
    Start();
    SoundChannel* c = Play(HW_2D);
    // The first argument selects the delay: 0 stores the end delay from the second argument, 1
    // stores the start delay as a high and a low word.
    ASSERT_EQ(SOUND_OK, c->SetDelay(0, 250, 0));
    EXPECT_EQ(250u, c->m_endDelay);
    ASSERT_EQ(SOUND_OK, c->SetDelay(1, 7, 9));
    EXPECT_EQ(7u, c->m_startDelayHigh);
    EXPECT_EQ(9u, c->m_startDelayLow);
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, c->SetDelay(3, 0, 0));
    // Loop ends are inclusive: 100 to 199 reaches the voice as start 100 and length 100. The end
    // must lie after the start, so 200 to 200 is refused.
    ASSERT_EQ(SOUND_OK, c->SetLoopPoints(100, SOUND_CHANNEL_UNIT_PCM, 199, SOUND_CHANNEL_UNIT_PCM));
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, c->SetLoopPoints(200, SOUND_CHANNEL_UNIT_PCM, 200, SOUND_CHANNEL_UNIT_PCM));
    EXPECT_EQ(SOUND_ERR_FORMAT, c->SetLoopPoints(0, 8, 10, SOUND_CHANNEL_UNIT_PCM));
    uint32_t start = 0, end = 0;
    ASSERT_EQ(SOUND_OK, c->GetLoopPoints(&start, SOUND_CHANNEL_UNIT_PCM, &end, SOUND_CHANNEL_UNIT_PCM));
    EXPECT_EQ(100u, start);
    EXPECT_EQ(199u, end);
    ASSERT_EQ(SOUND_OK, c->SetLoopCount(3));
    int32_t count = 0;
    ASSERT_EQ(SOUND_OK, c->GetLoopCount(&count));
    EXPECT_EQ(3, count);
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, c->SetPosition(44100, SOUND_CHANNEL_UNIT_PCM));
    ASSERT_EQ(SOUND_OK, c->SetPosition(500, SOUND_CHANNEL_UNIT_MS));
    // Refused calls leave no entry. The two accepted SetDelay calls leave just one between them.
    EXPECT_EQ((CallList{"0:SetDelay()", "0:SetLoopPoints(100,100)", "0:SetLoopCount(3)", "0:SetPosition(500,1)"}),
              Calls());
}

TEST_F(SoundChannelPropsTest, PositionsWithinASequenceEntryCountFromItsStart) {
    Start();
    SoundClip parts[2];
    SoundClip* partList[2] = {&parts[0], &parts[1]};
    // Entry 0 covers frames 0 to 44099 and entry 1 the next 22050, which gives the owner's length
    // of 66150.
    SoundSequenceEntry sequence[2] = {{0, 44100}, {1, 22050}};
    SoundChannel* c = Play(HW_2D);
    SoundClip* owner = c->m_reals[0]->m_sound;
    owner->m_subSounds = partList;
    owner->m_subSoundCount = 2;
    owner->m_sequence = sequence;
    owner->m_sequenceCount = 2;
    owner->m_length = 66150;
    c->m_reals[0]->m_subSound = 1;  // the second entry plays; the first lasts 1000 ms
    // 10 ms into entry 1 is sent as 1010 ms from the start of the whole sound, because entry 0
    // takes 1000 ms. Selecting entry 1 by index sends its first frame, 44100.
    ASSERT_EQ(SOUND_OK, c->SetPosition(10, SOUND_CHANNEL_UNIT_SUB_MS));
    EXPECT_EQ(1, c->m_reals[0]->m_subSound);
    ASSERT_EQ(SOUND_OK, c->SetPosition(1, SOUND_CHANNEL_UNIT_SEQUENCE_INDEX));
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, c->SetPosition(2, SOUND_CHANNEL_UNIT_SEQUENCE_INDEX));
    // 22050 frames last 500 ms, so 500 is the first position outside the entry.
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, c->SetPosition(500, SOUND_CHANNEL_UNIT_SUB_MS));  // beyond the entry
    EXPECT_EQ((CallList{"0:SetPosition(1010,1)", "0:SetPosition(44100,2)"}), Calls());
    // The arrays live on this test's stack, while the owner is still there when TearDown closes
    // the system, so its pointers to them are cleared.
    owner->m_subSounds = nullptr;
    owner->m_sequence = nullptr;
}

TEST_F(SoundChannelPropsTest, WithoutAVoiceEveryOperationAnswersInvalidHandle) {
    Start();
    SoundChannel* c = Play(HW_2D);
    // The channel object remains usable after Stop but has no voice left, and setters and getters
    // alike must report that.
    ASSERT_EQ(SOUND_OK, c->Stop());
    const float mix[8] = {};
    uint32_t position = 0;
    const SoundResult results[] = {
        c->SetVolume(0.5f, false), c->SetFrequency(100.0f),          c->SetPan(0.0f, true),
        c->SetSpeakerMix(mix, true), c->SetMute(true),               c->GetPosition(&position, 2),
        c->SetLoopCount(1),         c->SetMode(SOUND_MODE_LOOP_NORMAL), c->Set3dMinMaxDistance(1.0f, 2.0f),
    };
    for (SoundResult result : results)
        EXPECT_EQ(SOUND_ERR_INVALID_HANDLE, result);
}

// ---- 3D -------------------------------------------------------------------------------------

class SoundChannel3dTest : public SoundChannelPropsTest {
protected:
    SoundChannel* Spatial() {
        Start();
        SoundChannel* c = Play(HW_3D);
        // With the listener's moved flag cleared, only a movement of the sound itself can cause a
        // recomputation.
        m_system->m_listeners[0].moved = false;
        return c;
    }
    // Places the sound, runs the 3D computation and returns the distance volume.
    static float At(SoundChannel* c, float x, float y, float z, uint32_t elapsed = 0) {
        const SoundVector position = {x, y, z};
        EXPECT_EQ(SOUND_OK, c->Set3dAttributes(&position, nullptr));
        // Set3dAttributes does not count an unchanged position as movement. Setting the flag here
        // forces the computation even when a test changed only distances, cones or curves.
        c->m_flags |= SOUND_CHANNEL_MOVED_3D;
        EXPECT_EQ(SOUND_OK, c->Compute3d(elapsed));
        return c->m_distanceVolume;
    }
};

TEST_F(SoundChannel3dTest, RollOffModels) {
    SoundChannel* c = Spatial();
    struct Case {
        uint32_t model;
        float distance, min, max, scale;
        double expected;
    };
    // Inverse is min / (min + scale * (distance - min)): for 4, 2 and 0.5 that is 2 / 3. Distance
    // is first limited to the maximum, so 500 counts as 100 and gives 2 / 100. Linear falls from 1
    // at min to 0 at max, and equal limits give 1.
    const Case cases[] = {
        {SOUND_MODE_ROLLOFF_INVERSE, 0.0f, 1.0f, 100.0f, 1.0f, 1.0},
        {SOUND_MODE_ROLLOFF_INVERSE, 2.0f, 1.0f, 100.0f, 1.0f, 0.5},
        {SOUND_MODE_ROLLOFF_INVERSE, 4.0f, 2.0f, 100.0f, 0.5f, 2.0 / 3.0},
        {SOUND_MODE_ROLLOFF_INVERSE, 500.0f, 2.0f, 100.0f, 1.0f, 0.02},
        {SOUND_MODE_ROLLOFF_LINEAR, 7.0f, 5.0f, 5.0f, 1.0f, 1.0},
        {SOUND_MODE_ROLLOFF_LINEAR, 30.0f, 10.0f, 50.0f, 1.0f, 0.5},
        {SOUND_MODE_ROLLOFF_LINEAR, 90.0f, 10.0f, 50.0f, 1.0f, 0.0},
    };
    for (const Case& k : cases) {
        // The linear bit is cleared first, so that a case does not inherit the model of the one
        // before.
        c->m_reals[0]->m_mode = (c->m_reals[0]->m_mode & ~SOUND_MODE_ROLLOFF_LINEAR) | k.model;
        c->m_minDistance = k.min;
        c->m_maxDistance = k.max;
        m_system->m_rolloffScale = k.scale;
        EXPECT_NEAR(k.expected, At(c, 0.0f, 0.0f, k.distance), SOUND_CHANNEL_PROPS_TOLERANCE) << k.distance;
        // The limit applies only to the volume; the stored distance stays the real one, 500 in the
        // fourth case.
        EXPECT_FLOAT_EQ(k.distance, c->m_distance);
    }
}

TEST_F(SoundChannel3dTest, CustomCurvesInterpolateBetweenTheirPoints) {
    SoundChannel* c = Spatial();
    c->m_reals[0]->m_mode |= SOUND_MODE_ROLLOFF_CUSTOM;
    // Each point is three floats, distance, volume and an unused zero. The channel is given a
    // pointer to this array, so it must outlive the calls to At.
    const float points[] = {2.0f, 1.0f, 0.0f, 10.0f, 0.5f, 0.0f, 20.0f, 0.1f, 0.0f};
    c->m_rolloffPoints = points;
    c->m_rolloffPointCount = 3;
    struct Case {
        float distance;
        double expected;
    };
    // Distance 12.5 is a quarter of the way from 10 to 20, giving 0.4. Before the first point and
    // after the last, the end values hold.
    const Case cases[] = {{1.0f, 1.0}, {2.0f, 1.0}, {6.0f, 0.75}, {12.5f, 0.5 * 0.75 + 0.1 * 0.25}, {20.0f, 0.1}, {99.0f, 0.1}};
    for (const Case& k : cases)
        EXPECT_NEAR(k.expected, At(c, k.distance, 0.0f, 0.0f), SOUND_CHANNEL_PROPS_TOLERANCE) << k.distance;
    // A custom curve without points means full volume at any distance.
    c->m_rolloffPointCount = 0;
    EXPECT_EQ(1.0f, At(c, 30.0f, 0.0f, 0.0f));
}

TEST_F(SoundChannel3dTest, ConesBlendBetweenTheirAngles) {
    SoundChannel* c = Spatial();
    c->m_coneInsideAngle = 60.0f;
    c->m_coneOutsideAngle = 240.0f;
    c->m_coneOutsideVolume = 0.2f;
    const double pi = 3.14159265358979323846;
    // The source sits at +z; theta is how far its orientation turns from facing the listener.
    for (double theta : {0.0, 30.0, 60.0, 90.0, 110.0, 150.0, 180.0}) {
        const double t = theta * pi / 180.0;
        c->m_coneOrientation[0] = static_cast<float>(std::sin(t));
        c->m_coneOrientation[1] = 0.0f;
        c->m_coneOrientation[2] = static_cast<float>(-std::cos(t));
        At(c, 0.0f, 0.0f, 5.0f);
        // The angle compared with the cone is linear in the cosine, not in theta: 60 degrees gives
        // 90, and 110 gives about 242, already outside. At 90 degrees it is 180, two thirds of the
        // way from 60 to 240, so the volume is about 0.467.
        const double angle = (1.0 - std::cos(t)) * 180.0;
        const double expected = angle < 60.0    ? 1.0
                                : angle >= 240.0 ? 0.2
                                                 : (1.0 - (angle - 60.0) / 180.0) + (angle - 60.0) / 180.0 * 0.2;
        EXPECT_NEAR(expected, c->m_coneVolume, SOUND_CHANNEL_PROPS_TOLERANCE) << theta;
    }
}

TEST_F(SoundChannel3dTest, DopplerUsesTheElapsedSecondsOrOne) {
    SoundChannel* c = Spatial();
    // Straight away at 34 units per second: 0.9 whatever the interval.
    const SoundVector away = {0.0f, 0.0f, 34.0f};
    ASSERT_EQ(SOUND_OK, c->Set3dAttributes(nullptr, &away));
    // In 250 ms the sound moved 8.5 units, from 91.5 to 100, which is 34 per second, and (340 -
    // 34) / 340 is 0.9.
    At(c, 0.0f, 0.0f, 100.0f, 250);
    EXPECT_NEAR(0.9, c->m_dopplerPitch, SOUND_CHANNEL_PROPS_TOLERANCE);
    // Across the line of sight the interval matters.
    const SoundVector across = {0.0f, 0.0f, 34.0f};
    ASSERT_EQ(SOUND_OK, c->Set3dAttributes(nullptr, &across));
    // 0, 1001 and 5000 lie outside 1 to 1000 ms and are treated as one second.
    for (uint32_t elapsed : {0u, 1u, 500u, 1000u, 1001u, 5000u}) {
        At(c, 10.0f, 0.0f, 0.0f, elapsed);
        const double s = elapsed >= 1 && elapsed <= 1000 ? elapsed * 0.001 : 1.0;
        // The distance one interval ago, found by stepping back along the velocity. For one second
        // it is about 35.44, so the sound closed in by 25.44 and the pitch is about 1.075.
        const double previous = std::sqrt(100.0 + (34.0 * s) * (34.0 * s));
        // The wider tolerance is needed for 1 ms, where a tiny difference of two float distances
        // near 10 is divided by 0.001 and its rounding error grows a thousandfold.
        EXPECT_NEAR((340.0 - (10.0 - previous) / s) / 340.0, c->m_dopplerPitch, 1e-5) << elapsed;
    }
}

TEST_F(SoundChannel3dTest, WithTwoListenersTheNearerDecidesAndThereIsNoDoppler) {
    SoundChannel* c = Spatial();
    m_system->m_numListeners = 2;
    // The sound at z 10 is 10 units from the first listener but 2 from this one, so the volume is
    // 1 / 2. The pitch stays 1 despite the velocity.
    m_system->m_listeners[1].position = {0.0f, 0.0f, 8.0f};
    const SoundVector velocity = {0.0f, 0.0f, 34.0f};
    ASSERT_EQ(SOUND_OK, c->Set3dAttributes(nullptr, &velocity));
    c->m_minDistance = 1.0f;
    EXPECT_NEAR(0.5, At(c, 0.0f, 0.0f, 10.0f), SOUND_CHANNEL_PROPS_TOLERANCE);
    EXPECT_EQ(2.0f, c->m_distance);
    EXPECT_EQ(1.0f, c->m_dopplerPitch);
}

TEST_F(SoundChannel3dTest, NothingIsRecomputedWhileNothingMoves) {
    SoundChannel* c = Spatial();
    At(c, 0.0f, 0.0f, 4.0f);
    ASSERT_EQ(SOUND_OK, c->Update(16));  // clears the moved flag
    // A marker value no roll-off here would produce: if it survives an Update, the volume was not
    // computed again.
    c->m_distanceVolume = 0.123f;
    ASSERT_EQ(SOUND_OK, c->Update(16));
    EXPECT_EQ(0.123f, c->m_distanceVolume);
    const SoundVector same = {0.0f, 0.0f, 4.0f};
    ASSERT_EQ(SOUND_OK, c->Set3dAttributes(&same, nullptr));
    ASSERT_EQ(SOUND_OK, c->Update(16));
    EXPECT_EQ(0.123f, c->m_distanceVolume);
    // A listener that moved is enough to trigger the computation, although the sound stayed put:
    // distance 4 gives 1 / 4.
    m_system->m_listeners[0].moved = true;
    ASSERT_EQ(SOUND_OK, c->Update(16));
    EXPECT_NEAR(0.25, c->m_distanceVolume, SOUND_CHANNEL_PROPS_TOLERANCE);
    SoundChannel* flat = Play(HW_2D);
    EXPECT_EQ(SOUND_ERR_NEEDS_3D, flat->Set3dAttributes(&same, nullptr));
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, c->Set3dMinMaxDistance(5.0f, 1.0f));
}

}  // namespace

}  // namespace SoundChannelPropsTest_cpp

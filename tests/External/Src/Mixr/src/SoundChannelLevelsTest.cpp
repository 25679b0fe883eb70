// Software voice levels: what the head connection and the reverb sends carry for a
// voice's volume, pan, speaker mix, 3D place and reverb settings, against references
// computed here in double precision.
#include "External/Src/Mixr/src/SoundChannel.h"
#include "External/Src/Mixr/src/SoundChannelGroup.h"
#include "External/Src/Mixr/src/SoundChannelSoftware.h"
#include "External/Src/Mixr/src/SoundCodec.h"
#include "External/Src/Mixr/src/SoundDsp.h"
#include "External/Src/Mixr/src/SoundDspConnection.h"
#include "External/Src/Mixr/src/SoundGroup.h"
#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOutput.h"
#include "External/Src/Mixr/src/SoundOutputSoftware.h"
#include "External/Src/Mixr/src/SoundReverb.h"
#include "External/Src/Mixr/src/SoundSample.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace SoundChannelLevelsTest_cpp {

namespace {

// Absolute limit. The levels under test are floats of at most about 1, which are good to roughly
// 6e-8 there, so this leaves room for a few rounded steps.
constexpr double TOLERANCE = 1e-6;
constexpr double PI = 3.14159265358979323846;

// Wires software voices by hand to virtual channel 0 instead of playing sounds, so a test can set
// each channel field directly and read the resulting levels. Start comes first, then Voice;
// TearDown undoes both.
class SoundChannelLevelsTest : public ::testing::Test {
protected:
    // Voices are stopped while their system still exists, and samples are deleted last because the
    // voices point at them. With empty lists and a null system it does nothing, so tests that call
    // it themselves can leave gtest to call it again.
    void TearDown() override {
        for (SoundChannelSoftware* voice : m_voices)
            voice->Stop(true, true);
        if (m_system) {
            SoundSystemClose(m_system, true);
            SoundSystemRelease(m_system);
        }
        for (SoundSample* sample : m_samples)
            SOUND_DELETE(static_cast<SoundSampleSoftware*>(sample));
    }

    void Start(int32_t speakerMode, uint32_t flags = 0) {
        ASSERT_EQ(SOUND_OK, SoundSystemCreate(&m_system));
        ASSERT_EQ(SOUND_OK, SoundSystemSetSpeakerMode(m_system, speakerMode));
        ASSERT_EQ(SOUND_OK, SoundSystemSetSoftwareChannels(m_system, 4));
        ASSERT_EQ(SOUND_OK, SoundSystemSetOutput(m_system, SOUND_OUTPUT_NOSOUND_NRT));
        ASSERT_EQ(SOUND_OK, SoundSystemInit(m_system, 4, flags | SOUND_INIT_NO_STREAM_THREAD, nullptr));
        // Raised by hand so that the eight-channel voices of the spread test fit.
        m_system->m_maxInputChannels = 8;
    }

    // A voice playing an n-channel sample of the given mode on virtual channel 0.
    SoundChannelSoftware* Voice(int32_t channels, uint32_t mode, uint32_t speakerMask = 0) {
        SoundCodecWaveFormat format = {};
        format.format = SOUND_FORMAT_PCMFLOAT;
        format.channels = channels;
        format.lengthPcm = 1000;
        SoundSample* sample = nullptr;
        EXPECT_EQ(SOUND_OK, SoundOutputSoftwareCreateSample(m_system->m_softwareOutput, 0, &format, &sample));
        // Kept for TearDown, since the test owns the sample and not the system.
        m_samples.push_back(sample);
        sample->m_mode = SOUND_MODE_LOOP_OFF | mode;
        sample->m_speakerMask = speakerMask;
        SoundChannelReal* got = nullptr;
        int32_t found = 0;
        EXPECT_EQ(SOUND_OK,
                  SoundOutputGetFreeChannels(m_system->m_softwareOutput, SOUND_MODE_SOFTWARE, &got, 1, 0, &found, true));
        auto* voice = static_cast<SoundChannelSoftware*>(got);
        m_voices.push_back(voice);
        // All voices hang on the same virtual channel, so fields a test sets there carry over to
        // the next voice in that test.
        voice->m_channel = &m_system->m_channel[0];
        voice->m_sound = sample;
        voice->m_mode = SOUND_MODE_LOOP_OFF | SOUND_MODE_SOFTWARE | mode;
        // Covers the whole 1000-frame sample.
        voice->m_loopLength = 1000;
        // Needs the sound, channel and mode assigned above. The flush after it carries out queued
        // changes to the DSP graph before levels are read.
        EXPECT_EQ(SOUND_OK, voice->SetupForSound());
        SoundDspFlushCommands(m_system, true);
        return voice;
    }

    SoundChannel& Channel() { return m_system->m_channel[0]; }

    // Places the virtual channel's sound at bearing degrees (clockwise from ahead) and
    // distance 3 from the listener at the origin.
    void PlaceAt(double degrees) {
        // Ahead is +z and right is +x: 0 degrees gives (0, 0, 3) and 90 degrees gives (3, 0, 0).
        const double a = degrees * PI / 180.0;
        Channel().m_position[0] = static_cast<float>(3.0 * std::sin(a));
        Channel().m_position[1] = 0.0f;
        Channel().m_position[2] = static_cast<float>(3.0 * std::cos(a));
    }

    // Rows are output speakers, columns the sample's input channels.
    static float Level(SoundChannelSoftware* voice, int32_t row, int32_t column) {
        return voice->m_headConnection->m_levels[row][column];
    }

    SoundSystem* m_system = nullptr;
    std::vector<SoundSample*> m_samples;
    std::vector<SoundChannelSoftware*> m_voices;
};

// The speakers a bearing falls between and their levels, from the system's pan order.
std::vector<double> ReferenceSpeakerLevels(const SoundSystem* s, int32_t bearing) {
    std::vector<double> levels(8, 0.0);
    int32_t listed = 0;
    // The list ends at a null entry or after 8; the bound is tested first so the entry past the
    // end is not read.
    while (listed < 8 && s->m_panOrder[listed])
        ++listed;
    for (int32_t k = 0; k < listed; ++k) {
        const SoundSpeakerRecord* a = s->m_panOrder[k];
        const SoundSpeakerRecord* b = s->m_panOrder[(k + 1) % listed];
        // The last speaker is paired with the first, one full turn further on. If that pair stood
        // at 300 and 30 degrees, it would span 300 to 390.
        const int32_t b1 = a->angle, b2 = b->angle + (k + 1 == listed ? 360 : 0);
        // A bearing outside the span is tried one turn later: with 300 to 390, bearing 10 becomes
        // 370 and lies 70/90 of the way along.
        const int32_t at = bearing >= b1 && bearing < b2 ? bearing : bearing + 360;
        // The first test skips a pair with no width, which would divide by zero below.
        if (b1 < b2 && at >= b1 && at < b2) {
            // The squares of the two levels add up to 1, so the power stays the same between
            // speakers; halfway, each gets about 0.7071.
            const double f = static_cast<double>(at - b1) / (b2 - b1);
            levels[a->speaker] = std::sqrt(1.0 - f);
            levels[b->speaker] = std::sqrt(f);
            break;
        }
    }
    return levels;
}

// What the head connection's rows hold for a mono sound given speaker levels l.
std::vector<double> ReferenceMonoRows(int32_t mode, const std::vector<double>& l, double lfe) {
    switch (mode) {
        case SOUND_SPEAKERMODE_STEREO:
            // Folds by power: each side gets half the power of entry 2 and a quarter of its own
            // rear entry. Entry 2 alone at 1 gives sqrt(0.5), about 0.7071, on both sides.
            return {std::sqrt(l[0] * l[0] + l[2] * l[2] * 0.5 + l[4] * l[4] * 0.25),
                    std::sqrt(l[1] * l[1] + l[2] * l[2] * 0.5 + l[5] * l[5] * 0.25)};
        // There is no centre row, so entry 2 is added in full to both front rows.
        case SOUND_SPEAKERMODE_QUAD: return {l[0] + l[2], l[1] + l[2], l[4], l[5]};
        case SOUND_SPEAKERMODE_SURROUND: return {l[0], l[1], l[2], l[4], l[5]};
        // The low-frequency row sits at index 3 and takes its level from the speaker mix, not from
        // the bearing.
        case SOUND_SPEAKERMODE_5POINT1: return {l[0], l[1], l[2], lfe, l[4], l[5]};
        case SOUND_SPEAKERMODE_7POINT1: return {l[0], l[1], l[2], lfe, l[4], l[5], l[6], l[7]};
        case SOUND_SPEAKERMODE_MATRIX: {
            // Rounds to float before squaring, to follow the single-precision levels that the
            // mixer works from.
            auto q = [&](int i) { return static_cast<double>(static_cast<float>(l[i])) * static_cast<float>(l[i]); };
            // The rear entries enter left and right with opposite signs. Entry 4 alone at 1 gives
            // -0.872 on the left and 0.49 on the right.
            return {q(0) + 0.707 * q(2) - 0.872 * q(4) - 0.49 * q(5), q(1) + 0.707 * q(2) + 0.49 * q(4) + 0.872 * q(5)};
        }
        // An unlisted mode gives no rows, which the row count check in the bearing test turns into
        // a failure.
        default: return {};
    }
}

TEST_F(SoundChannelLevelsTest, PanGivesTheSquareRootLawForMonoAndTheLinearLawForStereo) {
    Start(SOUND_SPEAKERMODE_STEREO);
    SoundChannelSoftware* mono = Voice(1, SOUND_MODE_2D);
    for (float pan : {-1.0f, -0.3f, 0.0f, 0.5f, 1.0f}) {
        ASSERT_EQ(SOUND_OK, mono->SetPan(pan, 1.0f));
        // Maps pan from -1..1 to 0..1. Pan 0.5 gives b = 0.75, so left is sqrt(0.25) = 0.5 and
        // right sqrt(0.75), about 0.866.
        const double b = (pan + 1.0) / 2.0;
        EXPECT_NEAR(std::sqrt(1.0 - b), Level(mono, 0, 0), TOLERANCE) << pan;
        EXPECT_NEAR(std::sqrt(b), Level(mono, 1, 0), TOLERANCE) << pan;
    }
    mono->Stop(true, true);
    // Already stopped, so it must leave the list or TearDown would stop it again; its sample stays
    // in m_samples to be deleted.
    m_voices.clear();
    SoundChannelSoftware* stereo = Voice(2, SOUND_MODE_2D);
    for (float pan : {-1.0f, -0.3f, 0.0f, 0.5f, 1.0f}) {
        ASSERT_EQ(SOUND_OK, stereo->SetPan(pan, 1.0f));
        const double b = (pan + 1.0) / 2.0;
        // Only the side being panned away from is lowered. Pan 0.5 gives left 0.5 and right 1, pan
        // -0.3 gives left 1 and right 0.7, and the centre leaves both at 1.
        const double left = b > 0.5 ? 2.0 * (1.0 - b) : 1.0, right = b > 0.5 ? 1.0 : 2.0 * b;
        EXPECT_NEAR(left, Level(stereo, 0, 0), TOLERANCE) << pan;
        // The off-diagonal levels stay at zero: panning does not move one input channel into the
        // other speaker.
        EXPECT_NEAR(0.0, Level(stereo, 0, 1), TOLERANCE) << pan;
        EXPECT_NEAR(0.0, Level(stereo, 1, 0), TOLERANCE) << pan;
        EXPECT_NEAR(right, Level(stereo, 1, 1), TOLERANCE) << pan;
    }
}

TEST_F(SoundChannelLevelsTest, HeadVolumeIsTheProductOfEveryFactor) {
    Start(SOUND_SPEAKERMODE_STEREO);
    SoundChannelSoftware* voice = Voice(1, SOUND_MODE_3D);
    SoundGroup group;
    group.volume = 0.8f;
    m_samples[0]->m_soundGroup = &group;
    SoundChannel& c = Channel();
    c.m_fadeScale = 0.9f;
    c.m_directLevel = 0.7f;
    c.m_distanceVolume = 0.5f;
    c.m_coneVolume = 0.25f;
    c.m_occlusionGain = 0.6f;
    m_system->m_masterChannelGroup->combinedVolume = 0.75f;
    for (float l : {1.0f, 0.5f, 0.0f}) {
        // Scales the distance and cone volumes only, each as 1 - l + l * v. At l = 0.5 they count
        // as 0.75 and 0.625; at 0 they drop out.
        c.m_panLevel3d = l;
        ASSERT_EQ(SOUND_OK, voice->SetVolume(0.95f));
        // At l = 1 the product comes to about 0.0269.
        const double expected = 0.95 * 0.9 * 0.7 * (1.0 - l + l * 0.5) * 0.75 * (1.0 - l + l * 0.25) * 0.8 * 0.6;
        EXPECT_NEAR(expected, voice->m_headConnection->m_volume, TOLERANCE) << l;
    }
    // The group is a local and is gone before TearDown deletes the sample that points at it.
    m_samples[0]->m_soundGroup = nullptr;
}

TEST_F(SoundChannelLevelsTest, SpeakerLevelsFollowTheBearingAllAroundInEveryMode) {
    // Relies on the speaker mode constants from stereo to matrix being consecutive.
    for (int32_t mode = SOUND_SPEAKERMODE_STEREO; mode <= SOUND_SPEAKERMODE_MATRIX; ++mode) {
        Start(mode);
        SoundChannelSoftware* voice = Voice(1, SOUND_MODE_3D);
        Channel().m_speakerMix[SOUND_SPEAKER_LOW_FREQUENCY] = 0.3f;
        for (int32_t degrees = 0; degrees < 360; degrees += 5) {
            // The half degree avoids angles where rounding decides the result: at exactly 30
            // degrees sin(a) * 256 is 128 on paper, and the last bit would choose between 127 and
            // 128 after truncation.
            PlaceAt(degrees + 0.5);
            ASSERT_EQ(SOUND_OK, voice->Update3d());
            const double a = (degrees + 0.5) * PI / 180.0;
            // Works on the unit direction in whole 1/256 steps, cut toward zero, so the distance
            // of 3 plays no part. At 0.5 degrees the arguments are 2 and 255.
            const int32_t bearing = SoundSpeakerAngle(static_cast<int32_t>(std::sin(a) * 256.0),
                                                      static_cast<int32_t>(std::cos(a) * 256.0));
            const std::vector<double> rows = ReferenceMonoRows(mode, ReferenceSpeakerLevels(m_system, bearing), 0.3);
            // An ASSERT, because the loop below indexes the voice's levels by this count.
            ASSERT_EQ(static_cast<size_t>(SoundSpeakerModeRows(mode)), rows.size());
            for (size_t r = 0; r < rows.size(); ++r)
                EXPECT_NEAR(rows[r], Level(voice, static_cast<int32_t>(r), 0), TOLERANCE)
                    << "mode " << mode << " bearing " << degrees << " row " << r;
        }
        // Each mode needs a system of its own. Emptying the members afterwards keeps the next
        // round, and gtest's final TearDown, from touching what is already gone.
        TearDown();
        m_voices.clear();
        m_samples.clear();
        m_system = nullptr;
    }
}

TEST_F(SoundChannelLevelsTest, HalfwayBetweenNeighboursEachGetsTheSquareRootOfAHalf) {
    struct Case {
        int32_t mode;
        float x, z;
        int32_t row1, row2;  // the two speakers' rows
    };
    // The last two numbers are rows of the mode's own layout, not speaker numbers: the rear pair
    // is rows 2 and 3 in quad, while in 5.1 the right rear is row 5.
    const Case cases[] = {
        {SOUND_SPEAKERMODE_STEREO, 0.0f, 1.0f, 0, 1},   // between FL and FR
        {SOUND_SPEAKERMODE_5POINT1, 1.0f, 0.0f, 1, 5},  // between FR and BR
        {SOUND_SPEAKERMODE_QUAD, 0.0f, -1.0f, 2, 3},    // between BL and BR
    };
    for (const Case& k : cases) {
        Start(k.mode);
        SoundChannelSoftware* voice = Voice(1, SOUND_MODE_3D);
        // With no low-frequency mix, the only non-zero rows expected are the two neighbours.
        Channel().m_speakerMix[SOUND_SPEAKER_LOW_FREQUENCY] = 0.0f;
        Channel().m_position[0] = 4.0f * k.x;
        Channel().m_position[2] = 4.0f * k.z;
        ASSERT_EQ(SOUND_OK, voice->Update3d());
        for (int32_t r = 0; r < SoundSpeakerModeRows(k.mode); ++r) {
            const double expected = r == k.row1 || r == k.row2 ? std::sqrt(0.5) : 0.0;
            EXPECT_NEAR(expected, Level(voice, r, 0), TOLERANCE) << k.mode << " row " << r;
        }
        TearDown();
        m_voices.clear();
        m_samples.clear();
        m_system = nullptr;
    }
}

TEST_F(SoundChannelLevelsTest, ASoundAtTheListenerIsSharedByEverySpeaker) {
    Start(SOUND_SPEAKERMODE_5POINT1);
    SoundChannelSoftware* voice = Voice(1, SOUND_MODE_3D);
    Channel().m_speakerMix[SOUND_SPEAKER_LOW_FREQUENCY] = 0.4f;
    // No position is set: the channel still stands at the origin, where the listener is, so there
    // is no direction to pan by.
    ASSERT_EQ(SOUND_OK, voice->Update3d());
    // About 0.2828 for each of the five speakers other than the low-frequency one, which keeps its
    // mix level of 0.4.
    const double shared = std::sqrt(2.0) / 5.0;
    const double expected[6] = {shared, shared, shared, 0.4, shared, shared};
    for (int32_t r = 0; r < 6; ++r)
        EXPECT_NEAR(expected[r], Level(voice, r, 0), TOLERANCE) << r;
}

TEST_F(SoundChannelLevelsTest, PanLevelZeroGivesExactlyTheFlatPan) {
    Start(SOUND_SPEAKERMODE_STEREO);
    for (int32_t channels : {1, 2}) {
        SoundChannelSoftware* voice = Voice(channels, SOUND_MODE_3D);
        Channel().m_panLevel3d = 0.0f;
        // A place well off to the right, which would change the levels if the 3D position still
        // had an influence.
        PlaceAt(100.0);
        for (float pan : {-1.0f, -0.25f, 0.0f, 0.6f, 1.0f}) {
            // SetPan below is called on the voice directly, so the channel's own pan is set by
            // hand for Update3d to find.
            Channel().m_pan = pan;
            Channel().m_speakerMode = 0;
            ASSERT_EQ(SOUND_OK, voice->SetPan(pan, 1.0f));
            float flat[2][2];
            for (int r = 0; r < 2; ++r)
                for (int c = 0; c < 2; ++c)
                    flat[r][c] = Level(voice, r, c);
            ASSERT_EQ(SOUND_OK, voice->Update3d());
            // Compares floats exactly, so the 3D path has to arrive at the very same values as the
            // flat pan. A mono voice has only column 0 to compare.
            for (int r = 0; r < 2; ++r)
                for (int c = 0; c < channels; ++c)
                    EXPECT_EQ(flat[r][c], Level(voice, r, c)) << channels << " " << pan << " " << r << c;
        }
        voice->Stop(true, true);
        m_voices.clear();
        // Channel 0 is shared, so the next voice would otherwise be set up with the 3D level still
        // at zero.
        Channel().m_panLevel3d = 1.0f;
    }
}

TEST_F(SoundChannelLevelsTest, MultiChannelSoundsReachTheBackRowsOfQuad) {
    // Quad's rows are FL, FR, BL, BR: a sound behind the listener is heard in rows 2 and 3.
    Start(SOUND_SPEAKERMODE_QUAD);
    // No spread is set, so both input channels lie at the same bearing and each reaches both rear
    // rows equally.
    SoundChannelSoftware* voice = Voice(2, SOUND_MODE_3D);
    Channel().m_position[2] = -3.0f;
    ASSERT_EQ(SOUND_OK, voice->Update3d());
    for (int32_t r = 0; r < 4; ++r) {
        for (int32_t c = 0; c < 2; ++c)
            EXPECT_NEAR(r >= 2 ? std::sqrt(0.5) : 0.0, Level(voice, r, c), TOLERANCE) << r << " " << c;
    }
}

TEST_F(SoundChannelLevelsTest, ListenerVectorsOfLengthTwoAreRefused) {
    Start(SOUND_SPEAKERMODE_STEREO);
    SoundChannelSoftware* voice = Voice(1, SOUND_MODE_3D);
    const SoundVector forward = {0.0f, 0.0f, 2.0f}, up = {0.0f, 2.0f, 0.0f};
    // Setting the vectors succeeds; the refusal comes from Update3d, when they are used.
    ASSERT_EQ(SOUND_OK, SoundSystemSet3dListenerAttributes(m_system, 0, nullptr, nullptr, &forward, &up));
    PlaceAt(0.0);
    EXPECT_EQ(SOUND_ERR_INVALID_VECTOR, voice->Update3d());
    // At right angles the projection on the forward vector is zero whatever its length, and the
    // error is still expected.
    PlaceAt(90.0);
    EXPECT_EQ(SOUND_ERR_INVALID_VECTOR, voice->Update3d());
}

TEST_F(SoundChannelLevelsTest, SpreadFansTheInputChannelsOut) {
    Start(SOUND_SPEAKERMODE_7POINT1);
    // The sample's channel count decides which table of offsets applies, so each count gets its
    // own voice.
    for (int32_t n : {4, 6, 8}) {
        SoundChannelSoftware* voice = Voice(n, SOUND_MODE_3D);
        Channel().m_spreadAngle = 90.0f;
        Channel().m_speakerMix[SOUND_SPEAKER_LOW_FREQUENCY] = 0.0f;
        PlaceAt(10.0);
        ASSERT_EQ(SOUND_OK, voice->Update3d());
        const double a0 = 10.0 * PI / 180.0;
        const double x0 = std::sin(a0), z0 = std::cos(a0);
        // Place of each input channel within the fan, from -1 at its left edge to 1 at its right;
        // channels with 0 stay at the sound's own bearing.
        const double four[] = {-1, 1, 0, 0}, six[] = {-0.5, 0.5, 0, 0, -1, 1};
        const double eight[] = {-0.333, 0.333, 0, 0, -1, 1, -0.667, 0.667};
        for (int32_t i = 0; i < n; ++i) {
            const double o = n == 4 ? four[i] : n == 6 ? six[i] : eight[i];
            // Half the spread either way: offset -1 turns the direction 45 degrees to the left,
            // from bearing 10 to 325, and offset 1 turns it to 55.
            const double a = o * (90.0 * PI / 180.0) * -0.5;
            const double x = std::cos(a) * x0 - std::sin(a) * z0, z = std::sin(a) * x0 + std::cos(a) * z0;
            const int32_t bearing =
                SoundSpeakerAngle(static_cast<int32_t>(x * 256.0), static_cast<int32_t>(z * 256.0));
            const std::vector<double> levels = ReferenceSpeakerLevels(m_system, bearing);
            // The low-frequency row is expected to stay silent for all inputs, since its mix was
            // set to zero.
            for (int32_t r = 0; r < 8; ++r)
                EXPECT_NEAR(r == SOUND_SPEAKER_LOW_FREQUENCY ? 0.0 : levels[r], Level(voice, r, i), TOLERANCE)
                    << n << " channel " << i << " row " << r;
        }
        voice->Stop(true, true);
        m_voices.clear();
    }
}

TEST_F(SoundChannelLevelsTest, TheAngleLowPassClosesBehindTheListener) {
    // The voice gets a low-pass unit with this init flag, which the check on m_lowpass confirms.
    Start(SOUND_SPEAKERMODE_STEREO, SOUND_INIT_SOFTWARE_OCCLUSION);
    SoundChannelSoftware* voice = Voice(1, SOUND_MODE_3D);
    ASSERT_NE(nullptr, voice->m_lowpass);
    for (double degrees : {0.0, 60.0, 90.0, 120.0, 150.0, 180.0, 240.0, 300.0}) {
        PlaceAt(degrees);
        ASSERT_EQ(SOUND_OK, voice->Update3d());
        // Left and right count alike: 240 folds to 120 and 300 to 60.
        double g = std::acos(std::cos(degrees * PI / 180.0)) * 180.0 / PI;  // folded to 0..180
        // Open up to 90 degrees, then falling linearly to 4000 straight behind. At 120 degrees a
        // third of the way is gone, giving about 16033.
        const double cutoff = g <= 90.0 ? 22050.0 : g >= 180.0 ? 4000.0 : 4000.0 + (1.0 - (g - 90.0) / 90.0) * 18050.0;
        // A fully open filter is expected to be bypassed rather than run, so there is no cutoff to
        // read.
        if (cutoff >= 22050.0) {
            EXPECT_TRUE(voice->m_lowpass->m_flags & SOUND_DSP_FLAG_BYPASS) << degrees;
            continue;
        }
        EXPECT_FALSE(voice->m_lowpass->m_flags & SOUND_DSP_FLAG_BYPASS) << degrees;
        float value = 0.0f;
        ASSERT_EQ(SOUND_OK, voice->m_lowpass->GetParameter(0, &value, nullptr, 0));
        // The tolerance is relative to the largest cutoff, about 0.022.
        EXPECT_NEAR(cutoff, value, 22050.0 * 1e-6) << degrees;
    }
}

TEST_F(SoundChannelLevelsTest, AListenerJustBeyondUnitLengthGivesAFiniteCutoff) {
    Start(SOUND_SPEAKERMODE_STEREO, SOUND_INIT_SOFTWARE_OCCLUSION);
    SoundChannelSoftware* voice = Voice(1, SOUND_MODE_3D);
    // With the sound straight ahead, the projection on this vector is 1.005, outside the domain of
    // acos. The angle must still come out as 0 and not as NaN.
    const SoundVector forward = {0.0f, 0.0f, 1.005f};
    ASSERT_EQ(SOUND_OK, SoundSystemSet3dListenerAttributes(m_system, 0, nullptr, nullptr, &forward, nullptr));
    PlaceAt(0.0);
    ASSERT_EQ(SOUND_OK, voice->Update3d());
    EXPECT_EQ(0.0f, voice->m_angle3d);
    Channel().m_occlusionGain = 0.5f;  // the low-pass engages, at the occlusion's cutoff
    // The gain was written straight into the channel field, so a volume call is needed to bring
    // the filter up to date.
    ASSERT_EQ(SOUND_OK, voice->SetVolume(1.0f));
    float value = 0.0f;
    ASSERT_EQ(SOUND_OK, voice->m_lowpass->GetParameter(0, &value, nullptr, 0));
    // The cutoff follows the square of the occlusion gain: 0.5 * 0.5 * 22050 = 5512.5.
    EXPECT_NEAR(0.25 * 22050.0, value, 1e-2);
}

TEST_F(SoundChannelLevelsTest, ReverbSendsPerInstance) {
    Start(SOUND_SPEAKERMODE_STEREO);
    SoundReverbProperties room = SoundSystemReverbOffProperties();
    // Gives the global reverb a second instance, so that each voice has two sends to keep apart.
    room.instance = 1;
    room.environment = 3;
    ASSERT_EQ(SOUND_OK, SoundSystemSetReverbProperties(m_system, &room, false));
    struct Case {
        uint32_t mode;
        int32_t room0, room1;
    };
    // Room levels are in hundredths of a decibel: -1000 is a factor of about 0.316, -2000 is 0.1
    // and 0 is 1.
    const Case cases[] = {{SOUND_MODE_2D, -1000, -300}, {SOUND_MODE_3D, -2000, 0}};
    for (const Case& k : cases) {
        SoundChannelSoftware* voice = Voice(1, k.mode);
        SoundChannel& c = Channel();
        c.m_fadeScale = 0.8f;
        c.m_distanceVolume = 0.5f;
        c.m_reverbOcclusion = 0.25f;
        c.m_volume = 0.9f;
        m_system->m_masterChannelGroup->combinedVolume = 0.6f;
        SoundReverbChannelProperties p = SoundReverbStartChannelProperties();
        p.room = k.room1;
        // This flag picks instance 1; flags of 0 address instance 0.
        p.flags = 0x10;
        ASSERT_EQ(SOUND_OK, voice->SetReverbProperties(&p));
        p.room = k.room0;
        p.flags = 0;
        // Set after instance 1, so the read-back below shows that writing one instance leaves the
        // other alone.
        ASSERT_EQ(SOUND_OK, voice->SetReverbProperties(&p));
        SoundReverbChannelProperties back = SoundReverbStartChannelProperties();
        back.flags = 0x10;
        ASSERT_EQ(SOUND_OK, voice->GetReverbProperties(&back));
        EXPECT_EQ(k.room1, back.room);
        // The channel factors above were written directly into fields; this call works them into
        // the sends.
        ASSERT_EQ(SOUND_OK, voice->SetVolume(0.9f));
        SoundDspFlushCommands(m_system, true);
        const bool is3d = k.mode == SOUND_MODE_3D;
        // Returns -1 when there is no connection, which cannot match an expected level of zero or
        // more.
        auto send = [&](SoundReverb* reverb, int32_t instance) {
            SoundDspConnection* connection = nullptr;
            SoundReverbGetChannelSend(reverb, instance, 0, nullptr, &connection);
            return connection ? connection->m_volume : -1.0f;
        };
        for (int32_t instance : {0, 1}) {
            const double r = std::pow(10.0, (instance ? k.room1 : k.room0) / 2000.0);
            // The 0.75 is 1 minus the reverb occlusion of 0.25; the rest are fade, distance,
            // master and voice volume, together 0.162. A 2D voice uses only the last two, 0.54, so
            // room -1000 gives about 0.171.
            const double general = r * 0.75 * 0.8 * 0.5 * 0.6 * 0.9;
            EXPECT_NEAR(is3d ? general : r * 0.6 * 0.9, send(&m_system->m_globalReverb, instance), TOLERANCE)
                << k.mode << " instance " << instance;
        }
        // The ambient reverb is fed by 3D voices only, with the room level of its instance 0.
        const double ambient = std::pow(10.0, k.room0 / 2000.0) * 0.75 * 0.8 * 0.5 * 0.6 * 0.9;
        // A 2D voice may have a send here, but it has to carry zero.
        EXPECT_NEAR(is3d ? ambient : 0.0, send(&m_system->m_ambientReverb, 0), TOLERANCE) << k.mode;
        voice->Stop(true, true);
        m_voices.clear();
        // Put back so that the next case sets up its voice with the master volume at 1.
        m_system->m_masterChannelGroup->combinedVolume = 1.0f;
    }
}

}  // namespace

}  // namespace SoundChannelLevelsTest_cpp

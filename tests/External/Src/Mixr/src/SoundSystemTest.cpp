/*
 * Exercises a sound system that has been created but not initialised: choice of output, driver
 * queries, buffer size, speaker layout, listeners and 3D settings. Tests call the setters and then
 * check both the result code and the fields of the system, so they depend on its member names. The
 * fixture gives each test a new system with the built-in plugins registered, and two stub
 * callbacks supply known driver data to outputs that a test registers itself. Tests raise
 * m_initialised by hand to see calls refused, and lower it again before teardown releases the
 * system.
 */
#include "External/Src/Mixr/src/SoundSystem.h"

#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundOutput.h"
#include "External/Src/Mixr/src/SoundPlugin.h"

#include <gtest/gtest.h>

namespace SoundSystemTest_cpp {

namespace {

// With two drivers, index 1 is the last valid one and 2 the first that the caps query must refuse.
SoundResult TwoDrivers(SoundOutputState*, int32_t* count) {
    *count = 2;
    return SOUND_OK;
}

// Gives the same answer for either driver, with distinct channel counts so that swapped
// out-parameters show up in the test: 3 and 4, total 7.
SoundResult CapsWithCounts(SoundOutputState*, int32_t, uint32_t* caps, int32_t* minRate, int32_t* maxRate,
                           int32_t* mode, int32_t* hw2d, int32_t* hw3d, int32_t* total) {
    *caps = 0x300;
    *minRate = 8000;
    *maxRate = 96000;
    *mode = SOUND_SPEAKERMODE_5POINT1;
    *hw2d = 3;
    *hw3d = 4;
    *total = 7;
    return SOUND_OK;
}

// An output type that no built-in output has.
constexpr int32_t NOT_BUILT_IN = 1;

class SoundSystemSetup : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SOUND_OK, SoundSystemCreate(&m_system));
        ASSERT_EQ(SOUND_OK, SoundPluginRegisterBuiltins(m_system));
    }
    void TearDown() override {
        // The version is set without a system argument, so a test that sets it to 5 would
        // otherwise pass that on to the tests after it.
        SoundSystemSetOsMajorVersion(10);
        SoundSystemRelease(m_system);
    }
    // Zeroing the description leaves every callback but these two null. A failed ASSERT in here
    // ends only this helper; the calling test goes on.
    void AddOutput(int32_t type) {
        SoundOutputDescription d = {};
        d.name = "test output";
        d.type = type;
        d.getNumDrivers = TwoDrivers;
        d.getDriverCapsEx2 = CapsWithCounts;
        ASSERT_EQ(SOUND_OK, SoundPluginRegisterOutput(m_system->m_plugins, &d, nullptr, nullptr));
    }
    // Flattens the panning order to speaker ids and drops null entries, so tests can compare it
    // with a short list whatever the size of m_panOrder.
    std::vector<int32_t> PanOrder() const {
        std::vector<int32_t> order;
        for (SoundSpeakerRecord* entry : m_system->m_panOrder) {
            if (entry)
                order.push_back(entry->speaker);
        }
        return order;
    }
    SoundSystem* m_system = nullptr;
};

TEST_F(SoundSystemSetup, SameOutputTypeTwiceKeepsTheFirstObject) {
    AddOutput(SOUND_OUTPUT_NOSOUND);
    ASSERT_EQ(SOUND_OK, SoundSystemSetOutput(m_system, SOUND_OUTPUT_NOSOUND));
    // The pointer is kept to show that choosing the same type again leaves the output object in
    // place.
    SoundOutput* first = m_system->m_output;
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(SOUND_OK, SoundSystemSetOutput(m_system, SOUND_OUTPUT_NOSOUND));
    EXPECT_EQ(first, m_system->m_output);
    // NOT_BUILT_IN is not registered in this test. The failed switch leaves no output at all: it
    // does not fall back to the previous one.
    EXPECT_EQ(SOUND_ERR_PLUGIN_MISSING, SoundSystemSetOutput(m_system, NOT_BUILT_IN));
    EXPECT_EQ(nullptr, m_system->m_output);
    // Only the flag is set, as nothing was really initialised; it has to be cleared again before
    // teardown releases the system.
    m_system->m_initialised = true;
    EXPECT_EQ(SOUND_ERR_INITIALIZED, SoundSystemSetOutput(m_system, SOUND_OUTPUT_NOSOUND));
    m_system->m_initialised = false;
}

TEST_F(SoundSystemSetup, AutoFollowsTheOperatingSystemVersion) {
    AddOutput(SOUND_OUTPUT_WASAPI);
    ASSERT_EQ(SOUND_OK, SoundSystemSetOutput(m_system, SOUND_OUTPUT_AUTO));
    // m_outputType holds the type that AUTO resolved to, not AUTO itself, and the next call
    // resolves it afresh for version 5.
    EXPECT_EQ(SOUND_OUTPUT_WASAPI, m_system->m_outputType);
    SoundSystemSetOsMajorVersion(5);
    ASSERT_EQ(SOUND_OK, SoundSystemSetOutput(m_system, SOUND_OUTPUT_AUTO));
    EXPECT_EQ(SOUND_OUTPUT_DSOUND, m_system->m_outputType);
}

TEST_F(SoundSystemSetup, DriversAndCapsComeFromTheOutput) {
    int32_t count = -1;
    SoundSystemSetOsMajorVersion(5);  // the automatic choice is DirectSound: the stand-in's one device
    EXPECT_EQ(SOUND_OK, SoundSystemGetNumDrivers(m_system, &count));
    EXPECT_EQ(1, count);
    AddOutput(NOT_BUILT_IN);
    ASSERT_EQ(SOUND_OK, SoundSystemSetOutput(m_system, NOT_BUILT_IN));
    ASSERT_EQ(SOUND_OK, SoundSystemGetNumDrivers(m_system, &count));
    EXPECT_EQ(2, count);
    uint32_t caps = 0;
    int32_t low = 0, high = 0, mode = 0;
    // Two drivers give the valid indexes 0 and 1, so 2 is refused.
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundSystemGetDriverCaps(m_system, 2, &caps, &low, &high, &mode));
    ASSERT_EQ(SOUND_OK, SoundSystemGetDriverCaps(m_system, 1, &caps, &low, &high, &mode));
    EXPECT_EQ(0x300u, caps);
    EXPECT_EQ(96000, high);
    EXPECT_EQ(SOUND_SPEAKERMODE_5POINT1, mode);
    int32_t h2 = 0, h3 = 0, total = 0;
    // No driver index is passed here; the counts still come from the CapsWithCounts stub.
    ASSERT_EQ(SOUND_OK, SoundSystemGetHardwareChannels(m_system, &h2, &h3, &total));
    EXPECT_EQ(3, h2);
    EXPECT_EQ(4, h3);
    EXPECT_EQ(7, total);
    m_system->m_initialised = true;
    // Index 0 is valid, so the refusal can only come from the initialised flag.
    EXPECT_EQ(SOUND_ERR_INITIALIZED, SoundSystemGetDriverCaps(m_system, 0, &caps, &low, &high, &mode));
    m_system->m_initialised = false;
}

TEST_F(SoundSystemSetup, DspBufferSize) {
    struct Case {
        uint32_t length;
        int32_t count;
        SoundResult result;
        uint32_t total;
    };
    // The order of rows matters: the refused ones run first and must leave the starting total of
    // 4096 alone. Accepted ones store length times count, so 1024 * 10 gives 10240 and 256 * 2
    // gives 512.
    const Case cases[] = {{1024, 1, SOUND_ERR_INVALID_PARAM, 4096},
                          {0, 4, SOUND_ERR_INVALID_PARAM, 4096},
                          {1024, 10, SOUND_OK, 10240},
                          {256, 2, SOUND_OK, 512}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, SoundSystemSetDspBufferSize(m_system, c.length, c.count)) << c.length << "," << c.count;
        EXPECT_EQ(c.total, m_system->m_dspBufferTotal);
    }
    uint32_t length = 0;
    int32_t count = 0;
    // The getter returns the pair from the last accepted row.
    SoundSystemGetDspBufferSize(m_system, &length, &count);
    EXPECT_EQ(256u, length);
    EXPECT_EQ(2, count);
}

TEST_F(SoundSystemSetup, SpeakerAngles) {
    struct Case {
        int32_t x, z, angle;
    };
    // Angles are whole degrees clockwise from +z, with +x at 90, and stay below 360: (256, -256)
    // is 135 and (-256, 0) is 270 rather than -90. The origin has no direction and gives 0.
    const Case cases[] = {{0, 0, 0},       {0, 256, 0},      {256, 256, 45},  {256, 0, 90},
                          {256, -256, 135}, {-256, -256, 225}, {-256, 0, 270}, {-256, 256, 315},
                          // Far beyond what 32-bit products hold.
                          {3000000, 3000000, 45}, {-3000000, 0, 270}};
    for (const Case& c : cases)
        EXPECT_EQ(c.angle, SoundSpeakerAngle(c.x, c.z)) << c.x << "," << c.z;
}

TEST_F(SoundSystemSetup, PanningOrders) {
    using V = std::vector<int32_t>;
    EXPECT_EQ(V({SOUND_SPEAKER_FRONT_RIGHT, SOUND_SPEAKER_FRONT_LEFT}), PanOrder());  // the default, stereo
    struct Case {
        int32_t mode;
        int32_t channels;
        V order;
    };
    // Orders run clockwise from the front, starting at the centre speaker where it takes part. 7.1
    // has eight channels but seven entries, since id 3 is left out; raw mode has channels but no
    // panning order.
    const Case cases[] = {
        {SOUND_SPEAKERMODE_QUAD, 4, {1, 5, 4, 0}},
        {SOUND_SPEAKERMODE_7POINT1, 8, {2, 1, 7, 5, 4, 6, 0}},
        // All six placed slots, so back-right is reached.
        {SOUND_SPEAKERMODE_SURROUND, 5, {2, 1, 5, 4, 0}},
        {SOUND_SPEAKERMODE_STEREO, 2, {1, 0}},
        {SOUND_SPEAKERMODE_RAW, 2, {}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(SOUND_OK, SoundSystemSetSpeakerMode(m_system, c.mode));
        EXPECT_EQ(c.channels, m_system->m_outputChannels) << c.mode;
        EXPECT_EQ(c.order, PanOrder()) << c.mode;
    }
    // Quad keeps centre and low-frequency out although both are active.
    SoundSystemSetSpeakerMode(m_system, SOUND_SPEAKERMODE_QUAD);
    // Being active and being in the panning order are separate: a speaker can have the first
    // without the second.
    EXPECT_TRUE(m_system->m_speakers[SOUND_SPEAKER_FRONT_CENTER].active);
    EXPECT_TRUE(m_system->m_speakers[SOUND_SPEAKER_LOW_FREQUENCY].active);
    // A speaker moved or switched off reorders.
    ASSERT_EQ(SOUND_OK, SoundSystemSetSpeakerPosition(m_system, SOUND_SPEAKER_BACK_LEFT, 0.0f, -1.0f, false));
    // Quad was {1, 5, 4, 0}; switching off back-left removes id 4 and keeps the rest in order.
    EXPECT_EQ(V({1, 5, 0}), PanOrder());
    // Speaker ids run from 0 to 7, so 8 is the first one refused.
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundSystemSetSpeakerPosition(m_system, 8, 0, 0, true));
    m_system->m_initialised = true;
    EXPECT_EQ(SOUND_ERR_INITIALIZED, SoundSystemSetSpeakerMode(m_system, SOUND_SPEAKERMODE_MONO));
    m_system->m_initialised = false;
}

TEST_F(SoundSystemSetup, ListenerFlags) {
    const SoundVector forward = {0, 0, 1}, up = {0, 1, 0}, position = {1, 2, 3};
    SoundListener* l = nullptr;
    // The pointer refers to the system's own listener, so the checks below see later changes
    // through it.
    ASSERT_EQ(SOUND_OK, SoundSystemGetListener(m_system, 0, &l));
    // Listeners start facing +z with +y up and +x to the right.
    EXPECT_EQ(1.0f, l->forward.z);
    EXPECT_EQ(1.0f, l->up.y);
    EXPECT_EQ(1.0f, l->right.x);
    const SoundVector aside = {1, 0, 0}, tilted = {0, 0, -1};
    // Turns the listener away first. It already starts facing +z, so setting that direction
    // straight away would be no change and would not raise the turned flag.
    ASSERT_EQ(SOUND_OK, SoundSystemSet3dListenerAttributes(m_system, 0, nullptr, nullptr, &aside, &tilted));
    ASSERT_EQ(SOUND_OK, SoundSystemSet3dListenerAttributes(m_system, 0, &position, nullptr, &forward, &up));
    EXPECT_TRUE(l->moved);
    EXPECT_TRUE(l->turned);
    EXPECT_FLOAT_EQ(1.0f, l->right.x);  // up x forward
    l->moved = l->turned = false;
    // The same forward vector leaves the flag as it was.
    SoundSystemSet3dListenerAttributes(m_system, 0, &position, nullptr, &forward, nullptr);
    EXPECT_FALSE(l->turned);
    EXPECT_FALSE(l->moved);
    const SoundVector left = {-1, 0, 0};
    // A null argument leaves that vector as it was, so only forward changes here.
    SoundSystemSet3dListenerAttributes(m_system, 0, nullptr, nullptr, &left, nullptr);
    EXPECT_TRUE(l->turned);
    m_system->m_initFlags = SOUND_INIT_RIGHT_HANDED;
    SoundSystemSet3dListenerAttributes(m_system, 0, nullptr, nullptr, &forward, nullptr);
    // With forward +z and up +y, the right-handed flag reverses the product and right points to
    // -x.
    EXPECT_FLOAT_EQ(-1.0f, l->right.x);
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundSystemSet3dListenerAttributes(m_system, 4, nullptr, nullptr, nullptr, nullptr));
    // The setter is tried with index 4, but the getter already refuses 1 here.
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundSystemGetListener(m_system, 1, &l));
}

TEST_F(SoundSystemSetup, ThreeDSettingsRefuseOutOfRange) {
    // The first and third settings may be zero but not negative; the second must be above zero.
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundSystemSet3dSettings(m_system, -0.1f, 1, 1));
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundSystemSet3dSettings(m_system, 1, 0, 1));
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundSystemSet3dSettings(m_system, 1, 1, -1));
    EXPECT_EQ(SOUND_OK, SoundSystemSet3dSettings(m_system, 0, 2, 0));
    // r starts at 1 so that reading 0 proves the getter wrote it.
    float d = 0, f = 0, r = 1;
    SoundSystemGet3dSettings(m_system, &d, &f, &r);
    EXPECT_EQ(2.0f, f);
    EXPECT_EQ(0.0f, r);
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundSystemSetSoftwareChannels(m_system, -1));
}

}  // namespace

}  // namespace SoundSystemTest_cpp

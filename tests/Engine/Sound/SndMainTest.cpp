/*
 * Checks the central sound controls through the shared fixture and its fake device: type volumes
 * and fades, the choice of device, listener updates, stored values, callbacks and the ways sound
 * gets turned off. A test sets volumes or a device preference, brings the system up with Start or
 * SndInitialize, moves time on with Step, then reads the result from the Snd getters or from
 * counters in m_device. This state is global to the sound system, so a test that replaces a device
 * registration puts the old one back itself.
 */
#include "Engine/Sound/SndMain.h"

#include "Base/Os/Exe/ExeThread.h"
#include "Base/Rtl/Log.h"
#include "Engine/Sound/SndMute.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "SndTestSupport.h"

namespace SndMainTest_cpp {

namespace {

using SndMainTest = SndTest;

TEST_F(SndMainTest, TypeVolumesAreStoredInMillibels) {
    struct Case {
        float volume;
        int32_t millibels;
        float readBack;
    } cases[] = {
        {0.8f, -193, 0.80076f},
        {0.005f, -10000, 0.00001f},
        {1.0f, 0, 1.0f},
        {1.5f, 0, 1.0f},       // clamped to 0..1
        {-2.0f, -10000, 0.00001f},
    };
    // Millibels are 2000 x log10(volume) cut toward zero: 0.8 gives -193.8, stored as -193, which
    // reads back as 10^(-193/2000) = 0.80076. By that formula 0.005 would be -4602, but it is
    // stored as the minimum, so very quiet settings count as silence.
    for (const Case& c : cases) {
        SndSetVolume(SND_TYPE_EFFECT, c.volume);
        EXPECT_EQ(c.millibels, SndGetTypeMillibels(SND_TYPE_EFFECT)) << c.volume;
        EXPECT_NEAR(c.readBack, SndGetVolume(SND_TYPE_EFFECT), 1e-5f) << c.volume;
    }
    EXPECT_FATAL(SndSetVolume(5, 0.5f), "(unsigned)type < arrsize(s_volume)");
    EXPECT_FATAL(SndFadeTypeVolume(SND_TYPE_UI, 1.5f, 10), "scale >= 0.0f && scale <= 1.0f");
    EXPECT_FATAL(SndSet3dSettings(11.0f, 0.3f, 40.0f, 480.0f), "rolloff <= 10");
}

TEST_F(SndMainTest, TypeFadesStepAtTheTypeInterval) {
    Start();
    // From 1.0 to 0.5 over 400 ms. The scale is interpolated linearly and then converted, so
    // halfway is 2000 x log10(0.75) = -249, not half of -602.
    SndFadeTypeVolume(SND_TYPE_MUSIC, 0.5f, 400);
    Step(200);  // halfway: 0.75
    EXPECT_EQ(-249, SndGetTypeMillibels(SND_TYPE_MUSIC));
    Step(20);  // inside the 40 ms step of quality 2: unchanged
    EXPECT_EQ(-249, SndGetTypeMillibels(SND_TYPE_MUSIC));
    Step(200);
    EXPECT_EQ(-602, SndGetTypeMillibels(SND_TYPE_MUSIC));
    // The music type stands at 0.5, so the master makes it 0.25, or -1204. The effect type was
    // never faded and gets the master's -602 alone.
    SndSetMasterVolume(0.5f);
    Step(200);  // the master scale multiplies the target
    EXPECT_EQ(-1204, SndGetTypeMillibels(SND_TYPE_MUSIC));
    EXPECT_EQ(-602, SndGetTypeMillibels(SND_TYPE_EFFECT));
}

TEST_F(SndMainTest, TheNullPreferenceStartsNothing) {
    // Manual mode is switched off so that a thread started by SndInitialize would show in the
    // count compared below.
    SndThreadSetManualForTest(false);
    int32_t threads = ExeThreadCountStarted();
    SndSetDevice(SND_DEVICE_NULL);
    SndInitialize(0);
    EXPECT_TRUE(SndIsOff());
    EXPECT_EQ(threads, ExeThreadCountStarted());
    EXPECT_EQ(0u, m_device.m_inits);
    HSound handle = SndPlay(u"anything", SND_TYPE_EFFECT);  // a handle without a sound
    ASSERT_NE(nullptr, handle);
    EXPECT_FALSE(SndIsPlaying(handle));
    HandleClose(handle);
}

TEST_F(SndMainTest, HardwareThreeDReinitialisesTheSilentDeviceOntoOpenAL) {
    // Where hardware 3D would take DirectSound, OpenAL plays: DirectSound is silent here.
    CSndDevice* builtIn = SndDeviceRegister(SND_DEVICE_OPENAL, &m_device);
    SndSetDevice(SND_DEVICE_MUTE);
    SndInitialize(1);
    EXPECT_EQ(MuteDevice(), SndCurrentDevice());
    EXPECT_EQ(SND_3D_MODE_SOFTWARE, SndGet3dMode());
    // Changing the 3D preference on a running system re-initialises it at once, without another
    // SndInitialize; the fake in the OpenAL slot counts that as its first init.
    SndSetHardware3d(true);
    EXPECT_EQ(&m_device, SndCurrentDevice());
    EXPECT_EQ(1u, m_device.m_inits);
    // The mode was taken from the silent device, which has no hardware voices.
    EXPECT_EQ(1u, SndGet3dMode());
    CLogCapture log;
    // Software 3D on the silent preference: the Mixr device, which has no window here.
    SndSetHardware3d(false);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR),
              (std::vector<std::string>{"Unable to initialize Mixr.", "Sound failed to re-initialize"}));
    EXPECT_TRUE(SndIsOff());
    // The registration outlives the test, so the built-in device must go back before m_device is
    // destroyed.
    SndDeviceRegister(SND_DEVICE_OPENAL, builtIn);
}

TEST_F(SndMainTest, SmallListenerMovesAreDropped) {
    Start();
    struct Case {
        Coord3f position;
        Coord3f forward;
        Coord3f stored;
    } cases[] = {
        {{20, 0, 0}, {0, 1, 0}, {0, 0, 0}},      // 400 <= 576 at quality 2
        {{25, 0, 0}, {0, 1, 0}, {25, 0, 0}},     // 625
        {{25, 0, 5}, {0.2f, 0.98f, 0}, {25, 0, 0}},  // turned by less than 12 degrees
        {{25, 0, 5}, {0.5f, 0.866f, 0}, {25, 0, 5}},  // 30 degrees
    };
    // The order of the cases matters, because a move is measured from the stored position, not
    // from the last one passed in. The first move is dropped, so the second is 25 from the origin
    // (625 > 576); had 20 been stored, it would be a move of 5 and be dropped too.
    for (const Case& c : cases) {
        SndSetListener(c.position, c.forward);
        Coord3f at = SndGetListenerPosition();
        EXPECT_EQ(c.stored.x, at.x) << c.position.x;
        EXPECT_EQ(c.stored.z, at.z) << c.position.z;
    }
}

int g_calls[2];
void First(void* data) {
    // The data pointer carries the index of the counter, so one function can stand for two
    // registrations and still show which of them ran.
    ++g_calls[*static_cast<int*>(data)];
}

TEST_F(SndMainTest, ValuesAndCallbacks) {
    EXPECT_EQ(0, SndGetValue(0x1234));
    EXPECT_EQ(7, SndSetValue(0x1234, 7));
    SndSetValue(0x1234, 9);
    EXPECT_EQ(9, SndGetValue(0x1234));
    g_calls[0] = g_calls[1] = 0;
    int first = 0, second = 1;
    SndRegisterCallback(First, 0x55, &first);
    SndRegisterCallback(First, 0x55, &second);
    // Two registrations share the id, and one invoke runs just the older of them. The second is
    // reached once the first is unregistered.
    SndInvokeCallback(0x55);
    EXPECT_EQ(1, g_calls[0]);
    EXPECT_EQ(0, g_calls[1]);
    SndUnregisterCallback(0x55);  // removes the first
    SndInvokeCallback(0x55);
    EXPECT_EQ(1, g_calls[1]);
    SndUnregisterCallback(0x55);
    SndInvokeCallback(0x55);
    // The sum is still 2, one call from each registration, so invoking an id with nothing left
    // under it does nothing.
    EXPECT_EQ(1, g_calls[0] + g_calls[1] - 1);
    EXPECT_FATAL(SndRegisterCallback(nullptr, 1, nullptr), "fn");
    SndRegisterCallback(First, 0x66, &first);
    Start();
    SndShutdown();  // frees values and callbacks
    EXPECT_EQ(0, SndGetValue(0x1234));
    SndInvokeCallback(0x66);
    EXPECT_EQ(1, g_calls[0]);
}

TEST_F(SndMainTest, FailuresTurnSoundOff) {
    // One capture spans both failures, a refused init and an error raised while playing, so the
    // final check also fixes the order of their messages.
    CLogCapture log;
    m_device.m_initResult = false;
    SndInitialize(1);
    EXPECT_TRUE(SndIsOff());
    m_device.m_initResult = true;
    Start();
    m_device.m_errorFlag = 1;
    Step(100);
    EXPECT_TRUE(SndIsOff());
    EXPECT_EQ(0u, m_device.m_errorFlag.load());  // cleared before the shutdown
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), (std::vector<std::string>{"Sound failed to init",
                                                                  "A serious sound error occurred, turning off sound."}));
}

TEST_F(SndMainTest, ReinitialisationAndShutdownLeaveNothingBehind) {
    Start();
    std::u16string shot = Put(0x200, FakeMp3Data(2, 44100, 8 * 4608));
    std::u16string loop = Put(0x201, FakeMp3Data(1, 22050, 4 * 2304));
    std::u16string stream = Put(0x202, FakeMp3Data(2, 44100, 300000));
    // The first round ends in a re-initialisation, which leaves the system running for the second
    // round without a new Start. The second ends in a shutdown. Both must release the same things.
    for (int round = 0; round < 2; ++round) {
        std::vector<HSound> handles = {
            SndPlay(shot.c_str(), SND_TYPE_EFFECT),
            SndPlay(loop.c_str(), SND_TYPE_BACKGROUND | SND_FLAG_LOOPING),
            SndPlay3d(loop.c_str(), SND_TYPE_EFFECT | SND_FLAG_LOOPING, {10, 0, 0}, 0),
            SndPlay(stream.c_str(), SND_TYPE_MUSIC),
        };
        Settle();
        for (HSound handle : handles)
            EXPECT_TRUE(SndIsPlaying(handle));
        EXPECT_EQ(1u, SndGetCount(SND_COUNT_STREAMS));
        EXPECT_GT(m_device.m_buffers.load(), 3);
        if (round == 0)
            SndReinitialize();
        else
            SndShutdown();
        // Handles outlive their sounds: after the teardown they can still be queried, and the test
        // still has to close them.
        for (HSound handle : handles) {
            EXPECT_FALSE(SndIsPlaying(handle));
            HandleClose(handle);
        }
        EXPECT_EQ(0u, SndSoundCountLive());
        EXPECT_EQ(0u, SndThreadCountTasks());
        EXPECT_EQ(0u, SndCacheCountEntries());
        EXPECT_EQ(0u, SndCacheGetBytes());
        EXPECT_EQ(0u, SndGetCount(SND_COUNT_STREAMS));
        EXPECT_EQ(0, m_device.m_buffers.load());
    }
    EXPECT_TRUE(SndIsOff());
    // One device shutdown came from the re-initialisation and one from SndShutdown.
    EXPECT_EQ(2u, m_device.m_shutdowns);
}

}  // namespace

}  // namespace SndMainTest_cpp

#include "Engine/Sound/SndScript.h"

#include "Engine/Sound/SndMusic.h"
#include "Engine/Sound/SndUtility.h"
#include "SndTestSupport.h"

#include <set>

namespace SndScriptTest_cpp {

namespace {

// Values the scripts report through SndSetValue.
constexpr uint32_t KEY_OUT = 0x11110001;
constexpr uint32_t KEY_OUT2 = 0x11110002;
constexpr uint32_t KEY_OWN = 0x22220001;

class SndScriptTest : public SndTest {
protected:
    void SetUp() override {
        SndTest::SetUp();
        m_sound = Put(0x300, FakeMp3Data(1, 22050, 20 * 1152));  // about 1 s
    }
    // Stores the script under a fresh file id and plays it; the script has run once
    // when this returns.
    HSound Play(CScriptAsm& script) {
        std::u16string path = Put(m_nextId++, script.Build());
        HSound handle = Keep(SndPlay(path.c_str(), SND_TYPE_EFFECT));
        Step(1);
        return handle;
    }

    std::u16string m_sound;
    uint32_t m_nextId = 0x400;
};

TEST_F(SndScriptTest, AFirstWaitOfZeroEndsTheScriptAndItsSoundAMillisecondLater) {
    Start();
    CScriptAsm script;
    script.Wait(0).SetValue(KEY_OUT, 1);
    HSound handle = Play(script);
    EXPECT_TRUE(SndIsPlaying(handle));
    EXPECT_EQ(1u, SndGetCount(SND_COUNT_SCRIPTS));
    Step(0);
    EXPECT_TRUE(SndIsPlaying(handle));  // not due yet
    Step(1);
    EXPECT_FALSE(SndIsPlaying(handle));
    EXPECT_EQ(0, SndGetValue(KEY_OUT));  // nothing after the bad wait ran
    EXPECT_EQ(0u, SndGetCount(SND_COUNT_SCRIPTS));
}

TEST_F(SndScriptTest, AvoidingRandomNeverGivesTheAvoidedValue) {
    Start();
    CScriptAsm script;
    script.Push(2).Push(3).Push(1).Op(39).Push(static_cast<int32_t>(KEY_OUT)).Op(46).Wait(1).Jump(9, 0);
    Play(script);
    std::set<int32_t> seen;
    for (int i = 0; i < 200; ++i) {
        seen.insert(SndGetValue(KEY_OUT));
        Step(1);
    }
    EXPECT_EQ((std::set<int32_t>{1, 3}), seen);
}

TEST_F(SndScriptTest, RandomRangesCoverTheirEndsWithoutOverflow) {
    Start();
    // Opcode 12 over the whole 32-bit range, and 39 over [INT32_MIN, INT32_MAX] avoiding
    // INT32_MIN: the arithmetic spans 2^32 values.
    CScriptAsm script;
    script.Push(INT32_MIN).Push(INT32_MAX).Op(12).Push(static_cast<int32_t>(KEY_OUT)).Op(46);
    script.Push(INT32_MIN).Push(INT32_MIN).Push(INT32_MAX).Op(39).Push(static_cast<int32_t>(KEY_OUT2)).Op(46);
    script.Push(5).Push(7).Op(12).Push(static_cast<int32_t>(KEY_OWN)).Op(46);
    Play(script);
    EXPECT_NE(INT32_MIN, SndGetValue(KEY_OUT2));
    EXPECT_GE(SndGetValue(KEY_OWN), 5);
    EXPECT_LE(SndGetValue(KEY_OWN), 7);
}

TEST_F(SndScriptTest, AValueSetWhileWaitingIsSeenByTheNextRead) {
    Start();
    CScriptAsm script;
    script.Wait(100).Push(static_cast<int32_t>(KEY_OWN)).Op(45).Push(static_cast<int32_t>(KEY_OUT)).Op(46);
    HSound handle = Play(script);
    SndSetScriptValue(handle, KEY_OWN, 77);
    Step(50);
    EXPECT_EQ(0, SndGetValue(KEY_OUT));
    Step(50);
    EXPECT_EQ(77, SndGetValue(KEY_OUT));
}

TEST_F(SndScriptTest, ReinitialisationRestartsWithAnEmptyStackAndZeroVariables) {
    Start();
    // First pass (own value absent): leave 5 on the stack, set variable 0 and the own
    // value, wait. A pass from the start with the own value set reports variable 0 and
    // then pops what lies on the stack: nothing after a reset, so the script ends.
    CScriptAsm script;
    script.Push(static_cast<int32_t>(KEY_OWN)).Op(45);
    uint16_t branch = script.Here();
    script.Jump(7, 0);
    script.Var(0, 0).Push(static_cast<int32_t>(KEY_OUT2)).Op(46);
    script.Push(static_cast<int32_t>(KEY_OUT)).Op(46).Wait(100);
    uint16_t fresh = script.Here();
    script.Push(5).Push(9).Var(1, 0).Op(3).Push(1).Push(static_cast<int32_t>(KEY_OWN)).Op(44).Wait(100).Jump(9, 0);
    script.Code()[branch + 1] = static_cast<uint8_t>(fresh);
    script.Code()[branch + 2] = static_cast<uint8_t>(fresh >> 8);
    HSound handle = Play(script);
    SndSetValue(KEY_OUT, -1);
    SndSetValue(KEY_OUT2, -1);

    SndReinitialize();
    Step(100);
    EXPECT_EQ(0, SndGetValue(KEY_OUT2));  // variable 0 was cleared
    EXPECT_EQ(0, SndGetValue(KEY_OUT));   // the 5 was gone: the pop found nothing
    EXPECT_FALSE(SndIsPlaying(handle));   // and ended the script
}

TEST_F(SndScriptTest, AScriptThatNeverWaitsStopsAfterTheRunBound) {
    Start();
    CScriptAsm script;  // seven instructions per loop: count the loops
    script.Push(static_cast<int32_t>(KEY_OUT)).Op(47).Push(1).Op(4).Push(static_cast<int32_t>(KEY_OUT)).Op(46).Jump(9, 0);
    HSound handle = Play(script);
    EXPECT_EQ(static_cast<int32_t>(SND_SCRIPT_RUN_MAX / 7), SndGetValue(KEY_OUT));
    Step(100);
    EXPECT_FALSE(SndIsPlaying(handle));
}

TEST_F(SndScriptTest, TheWorkingInfoReachesOnePlayOnly) {
    Start();
    CScriptAsm script;
    script.File(m_sound).Push(50).Op(15).Push(0).Op(13).Push(0).Op(13).Op(27).SetValue(KEY_OUT, 1);
    HSound handle = Play(script);
    Settle();
    std::vector<CFakeSndDevice::Play> plays = m_device.Plays();
    ASSERT_EQ(2u, plays.size());
    EXPECT_LT(plays[0].volume, plays[1].volume);
    EXPECT_TRUE(SndIsPlaying(handle));
    EXPECT_EQ(0, SndGetValue(KEY_OUT));  // waiting for its sounds
    for (int i = 0; i < 20 && SndGetValue(KEY_OUT) == 0; ++i)
        Step(500);
    EXPECT_EQ(1, SndGetValue(KEY_OUT));
}

TEST_F(SndScriptTest, EveryArgumentErrorEndsTheScriptWhileEarlierSoundsPlayOn) {
    // File 0 plays first, then the faulty instruction; the report after it never runs.
    struct Case {
        const char* what;
        void (*fault)(CScriptAsm&);
    };
    const Case cases[] = {
        {"wait too long", [](CScriptAsm& s) { s.Wait(300001); }},
        {"pan", [](CScriptAsm& s) { s.Push(101).Op(14); }},
        {"volume", [](CScriptAsm& s) { s.Push(-1).Op(15); }},
        {"frequency", [](CScriptAsm& s) { s.Push(19).Op(16); }},
        {"volume key", [](CScriptAsm& s) { s.Push(0).Push(-10001).Op(20); }},
        {"pan key", [](CScriptAsm& s) { s.Push(0).Push(-101).Op(21); }},
        {"frequency key", [](CScriptAsm& s) { s.Push(0).Push(201).Op(22); }},
        {"underflow", [](CScriptAsm& s) { s.Push(1).Op(4); }},
        {"empty discard", [](CScriptAsm& s) { s.Op(18); }},
        {"empty store", [](CScriptAsm& s) { s.Var(1, 0); }},
        {"variable index", [](CScriptAsm& s) { s.Var(0, 32); }},
        {"opcode", [](CScriptAsm& s) { s.Op(48); }},
        {"missing file", [](CScriptAsm& s) { s.Push(9).Op(13); }},
        {"absolute name", [](CScriptAsm& s) { s.Push(1).Op(13); }},
        {"climbing name", [](CScriptAsm& s) { s.Push(2).Op(13); }},
        {"long name", [](CScriptAsm& s) { s.Push(3).Op(13); }},
        {"fade type", [](CScriptAsm& s) { s.Push(0).Push(50).Push(5).Op(41); }},
        {"fade scale", [](CScriptAsm& s) { s.Push(0).Push(101).Push(1).Op(41); }},
        {"occlusion level", [](CScriptAsm& s) { s.Push(0).Push(-1).Op(42); }},
        {"jump outside", [](CScriptAsm& s) { s.Jump(9, 0xFFFF); }},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t before = m_device.Plays().size();
        CScriptAsm script;
        script.File(m_sound).File(u"/etc/sound").File(u"a\\..\\..\\sound").File(std::u16string(261, u'a'));
        script.Push(0).Op(13);
        c.fault(script);
        script.SetValue(KEY_OUT, 1).Wait(100).Jump(9, 0);
        HSound handle = Play(script);
        Settle();
        EXPECT_EQ(before + 1, m_device.Plays().size());
        EXPECT_EQ(0, SndGetValue(KEY_OUT));
        EXPECT_TRUE(SndIsPlaying(handle));  // its sound plays on
        SndStop(handle, 0);
    }
}

TEST_F(SndScriptTest, TheOwnerSteersAndStopsTheScriptsSounds) {
    Start();
    CScriptAsm script;
    script.File(m_sound).Push(0).Op(19).Push(0).Op(13).Wait(100000);  // a loop, then wait
    HSound handle = Play(script);
    Settle();
    std::vector<CFakeSndDevice::Play> plays = m_device.Plays();
    ASSERT_EQ(1u, plays.size());
    EXPECT_TRUE(plays[0].flags & SND_FLAG_LOOPING);
    SndSetSoundVolume(handle, 0.5f);
    ASSERT_FALSE(m_device.Volumes().empty());
    EXPECT_EQ(plays[0].buffer, m_device.Volumes().back().first);
    EXPECT_EQ(SndVolumeToMillibels(0.5f), m_device.Volumes().back().second);
    EXPECT_EQ(2u, SndSoundCountLive());
    SndStop(handle, 0);
    EXPECT_EQ(0u, SndSoundCountLive());  // the loop went with its owner
}

TEST_F(SndScriptTest, AScriptThatPlaysItselfWaitsForTheNextPassToRunAgain) {
    Start();
    char16_t self[FILE_ID_PATH_CHARS];
    FileMakeIdPath(m_nextId, self);
    CScriptAsm script;
    script.File(self).Push(0).Op(13).Wait(1000);
    Play(script);
    EXPECT_EQ(2u, SndGetCount(SND_COUNT_SCRIPTS));  // the copy it started has not run yet
    Step(1);
    // A pass runs as many scripts as were queued when it began: two copies ran, each
    // starting one more, and the pass ended instead of chasing them.
    EXPECT_EQ(4u, SndGetCount(SND_COUNT_SCRIPTS));
}

TEST_F(SndScriptTest, AnOperandPastTheEndEndsTheScript) {
    Start();
    CScriptAsm script;
    script.SetValue(KEY_OUT, 1).Op(2).Op(1);  // an immediate cut short by the end
    HSound handle = Play(script);
    EXPECT_EQ(1, SndGetValue(KEY_OUT));
    Step(100);
    EXPECT_FALSE(SndIsPlaying(handle));
}

TEST_F(SndScriptTest, ScriptsSteerTheMusicAndTheValues) {
    Start();
    CScriptAsm script;
    script.Push(6).Op(32);                                           // music state 6
    script.Op(25).Push(static_cast<int32_t>(KEY_OUT)).Op(46);        // read it back
    script.Push(3).Op(35).Push(static_cast<int32_t>(KEY_OUT2)).Op(46);  // id bit 3
    HSound handle = Play(script);
    EXPECT_EQ(6, SndGetMusicState());
    EXPECT_EQ(6, SndGetValue(KEY_OUT));
    EXPECT_EQ(0, SndGetValue(KEY_OUT2));
    SndSetMusicState(1, 0x8);
    CScriptAsm again;
    again.Push(3).Op(35).Push(static_cast<int32_t>(KEY_OUT2)).Op(46);
    Play(again);
    EXPECT_EQ(8, SndGetValue(KEY_OUT2));
    Step(100);
    EXPECT_FALSE(SndIsPlaying(handle));
}

}  // namespace

}  // namespace SndScriptTest_cpp

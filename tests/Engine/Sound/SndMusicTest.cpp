/*
 * Checks how music requests are queued, faded, dropped and replaced, and how the music plug-in
 * takes over from files. Request creates a piece, Pump alternates clock steps with decode passes,
 * and the tests read the outcome from the fake device's record of plays and volume changes. A new
 * request normally fades out the playing piece, and the newest one waiting follows it. The plug-in
 * fixture adds a fake library, whose counters show whether it was asked and with which parameters.
 */
#include "Engine/Sound/SndMusic.h"

#include "Base/Os/OsAnsi.h"
#include "Base/Os/OsLibrary.h"
#include "Base/Os/OsReg.h"
#include "Engine/Sound/Artistry/Artistry.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "Support/TempHome.h"
#include "SndTestSupport.h"

namespace SndMusicTest_cpp {

namespace {

constexpr uint32_t LONG_PCM = 400000;  // plays as long as the 4 s ring
constexpr uint32_t SHORT_PCM = 100000;

class SndMusicTest : public SndTest {
protected:
    void SetUp() override {
        SndTest::SetUp();
        m_long = Put(0x600, FakeMp3Data(2, 44100, LONG_PCM));
    }
    // Kept out of SetUp because several tests need no more than m_long. Call it before requesting
    // m_long2, m_long3 or m_short, which are empty names until then.
    void PutMore() {
        m_long2 = Put(0x601, FakeMp3Data(2, 44100, LONG_PCM));
        m_long3 = Put(0x602, FakeMp3Data(2, 44100, LONG_PCM));
        m_short = Put(0x603, FakeMp3Data(2, 44100, SHORT_PCM));
    }
    // Extra flags are added to the music type, for example SND_FLAG_MUSIC_FINISH to let a piece
    // play out.
    HMusic Request(const std::u16string& name, uint32_t flags = 0) {
        SndInfo info;
        info.flags = SND_TYPE_MUSIC | flags;
        return Keep(SndMusicCreate(name.c_str(), info));
    }
    // Frames of ms, each with a decode pass.
    void Pump(int frames, uint32_t ms = 100) {
        for (int i = 0; i < frames; ++i) {
            // The clock moves first, so the decode pass that follows works at the new time.
            Step(ms);
            SndThreadRunTasks();
        }
    }
    // Frames until the device played count pieces (at most about a minute).
    bool PumpUntilPlays(size_t count) {
        // 300 frames of 200 ms make the minute. The result demands exactly count plays, so a frame
        // that starts two pieces at once makes this return false instead of hiding the extra one.
        for (int i = 0; i < 300 && m_device.Plays().size() < count; ++i)
            Pump(1, 200);
        return m_device.Plays().size() == count;
    }
    // Keeps the order of the calls, so back() is the volume set last. An empty result means the
    // volume was not changed after the play began; the starting volume is recorded with the play,
    // not here.
    std::vector<int32_t> VolumesOf(HSndBuffer buffer) {
        std::vector<int32_t> out;
        for (const auto& [b, volume] : m_device.Volumes()) {
            if (b == buffer)
                out.push_back(volume);
        }
        return out;
    }

    std::u16string m_long, m_long2, m_long3, m_short;
};

TEST_F(SndMusicTest, TheNewestOfSeveralRequestsFollowsAFadedPiece) {
    PutMore();
    HMusic off = Request(m_long);
    // The request still returns a handle that can be queried; it just has no active piece behind
    // it.
    EXPECT_FALSE(SndMusicIsActive(off));  // no music while sound is off
    Start();
    HMusic first = Request(m_long);
    Pump(3);
    ASSERT_EQ(1u, m_device.Plays().size());
    HSndBuffer firstBuffer = m_device.Plays()[0].buffer;
    EXPECT_TRUE(SndMusicIsActive(first));
    // Both are requested while the first still plays, so all three count as live until its fade
    // has finished.
    HMusic second = Request(m_long2);
    HMusic third = Request(m_long3);
    EXPECT_EQ(3u, SndMusicCount());
    ASSERT_TRUE(PumpUntilPlays(2));
    EXPECT_FALSE(SndMusicIsActive(first));
    EXPECT_FALSE(SndMusicIsActive(second));  // dropped, never played
    EXPECT_TRUE(SndMusicIsActive(third));
    EXPECT_EQ(1u, SndMusicCount());
    std::vector<int32_t> faded = VolumesOf(firstBuffer);
    ASSERT_FALSE(faded.empty());
    EXPECT_EQ(SND_VOLUME_MIN, faded.back());  // faded, not cut
    SndInfo noHandle;
    // Music without a handle is a programming error, not a request that fails quietly.
    noHandle.flags = SND_FLAG_NO_HANDLE;
    EXPECT_FATAL(SndMusicCreate(m_long.c_str(), noHandle), "!(info.flags & SND_FLAG_NO_HANDLE)");
}

TEST_F(SndMusicTest, APieceThatMustFinishPlaysToItsEndBeforeTheNewest) {
    PutMore();
    Start();
    // With this flag later requests must not start a fade. They wait, and of the two waiting the
    // older is dropped once the newest takes over.
    HMusic first = Request(m_short, SND_FLAG_MUSIC_FINISH);
    Pump(3);
    ASSERT_EQ(1u, m_device.Plays().size());
    HMusic second = Request(m_long2);
    HMusic third = Request(m_long3);
    Pump(5);
    EXPECT_TRUE(SndMusicIsActive(first));
    EXPECT_EQ(1u, m_device.Plays().size());
    ASSERT_TRUE(PumpUntilPlays(2));
    EXPECT_FALSE(SndMusicIsActive(first));
    EXPECT_FALSE(SndMusicIsActive(second));
    EXPECT_TRUE(SndMusicIsActive(third));
    EXPECT_TRUE(VolumesOf(m_device.Plays()[0].buffer).empty());  // ended, not faded
}

TEST_F(SndMusicTest, FadeOutAllIsCappedAtThreeAndAHalfSeconds) {
    Start();
    Request(m_long, SND_FLAG_MUSIC_FINISH);  // a request does not stop it
    Pump(3);
    ASSERT_EQ(1u, m_device.Plays().size());
    HSndBuffer buffer = m_device.Plays()[0].buffer;
    Request(m_long);  // queued, dropped by the fade
    EXPECT_EQ(2u, SndMusicCount());
    // The flag that protects the piece from other requests does not protect it from this call. The
    // waiting request goes at once, while the fading piece still counts.
    SndMusicFadeOutAll(10000);
    EXPECT_EQ(1u, SndMusicCount());
    // The tick is moved by hand and only the decode tasks run, so the fade advances without a
    // frame update. At 3400 ms the piece is still audible; at 3500 ms it is at the minimum, though
    // 10000 was asked for.
    g_sndTick += 3400;
    SndThreadRunTasks();
    EXPECT_GT(VolumesOf(buffer).back(), SND_VOLUME_MIN);
    g_sndTick += 100;
    SndThreadRunTasks();
    EXPECT_EQ(SND_VOLUME_MIN, VolumesOf(buffer).back());
    Pump(5);
    EXPECT_EQ(0u, SndMusicCount());
}

TEST_F(SndMusicTest, UnplayableFilesEndTheirPieceAndTheNextPlays) {
    CScriptAsm script;
    script.Wait(100);
    std::u16string scriptFile = Put(0x610, script.Build());
    std::u16string empty = Put(0x611, "");
    char16_t missing[FILE_ID_PATH_CHARS];
    FileMakeIdPath(0x777, missing);
    struct Case {
        std::u16string name;
        std::vector<std::string> log;
    };
    // A script and an empty file end their piece without a log entry; a missing file logs one
    // error.
    const Case cases[] = {
        {scriptFile, {}},
        {empty, {}},
        {missing, {"Music '0x000777' failed to open (2)"}},
    };
    Start();
    for (const Case& c : cases) {
        // A fresh capture for each case keeps one file's messages out of the next comparison.
        CLogCapture log;
        HMusic music = Request(c.name);
        Pump(3);
        EXPECT_FALSE(SndMusicIsActive(music));
        EXPECT_EQ(0u, SndMusicCount());
        EXPECT_EQ(c.log, log.Take(LOG_TYPE_ERROR));
    }
    EXPECT_TRUE(m_device.Plays().empty());
    // A failed piece must not block the queue: a good file requested afterwards starts normally.
    HMusic good = Request(m_long);
    Pump(3);
    EXPECT_TRUE(SndMusicIsActive(good));
    EXPECT_EQ(1u, m_device.Plays().size());
}

TEST_F(SndMusicTest, AVolumeEnvelopeStepsEveryFiftyMillisecondsAndStopsAtItsLastKey) {
    Start();
    SndInfo info;
    info.flags = SND_TYPE_MUSIC | SND_FLAG_HAS_VOLUME | SND_FLAG_VOLUME_ENVELOPE;
    // Keys are a value and a time in ms. The volume falls by 1000 millibels in each 200 ms.
    SndEnvelopeAdd(&info.volumeEnvelope, 0, 0);
    SndEnvelopeAdd(&info.volumeEnvelope, -1000, 200);
    SndEnvelopeAdd(&info.volumeEnvelope, -2000, 400);
    Keep(SndMusicCreate(m_long.c_str(), info));
    Pump(3);
    ASSERT_EQ(1u, m_device.Plays().size());
    HSndBuffer buffer = m_device.Plays()[0].buffer;
    std::vector<uint32_t> changedAt;
    // The pump has already let the envelope run for a while, so changes are counted from here on.
    size_t seen = VolumesOf(buffer).size();
    // Steps of 10 ms are finer than the 50 ms interval, so an envelope that set the volume on
    // every update would show gaps of 10.
    for (uint32_t ms = 10; ms <= 1000; ms += 10) {
        Step(10);
        size_t now = VolumesOf(buffer).size();
        if (now != seen)
            changedAt.push_back(ms);
        seen = now;
    }
    ASSERT_GE(changedAt.size(), 3u);
    for (size_t i = 1; i < changedAt.size(); ++i)
        EXPECT_GE(changedAt[i] - changedAt[i - 1], 50u);
    // The last key is at 400 ms, and the step that reaches it can come up to 50 ms later.
    EXPECT_LE(changedAt.back(), 450u);  // nothing after the last key
    EXPECT_EQ(-2000, VolumesOf(buffer).back());
}

// The music plug-in installed: a fake that streams what it is configured with.
class SndMusicPluginTest : public SndMusicTest {
protected:
    void SetUp() override {
        SndMusicTest::SetUp();
        char16_t folder[1024];
        ASSERT_TRUE(OsPathFromSystem(KS_FAKE_ARTISTRY_DIR, folder, 1024));
        // The plug-in is found through this registry value, so it must be written before a test
        // calls Start.
        HOsRegKey key = OsRegCreateKey(OS_REG_ROOT_USER, u"Software\\Artistry", OS_REG_ALL_ACCESS);
        ASSERT_TRUE(key);
        ASSERT_TRUE(OsRegSetString(key, u"MusicPath", folder));
        OsRegClose(key);
        // Loading a library that is already loaded yields the same module, so the settings and
        // counters reached from here are those of the copy the engine uses.
        m_fake = OsLibraryLoad((std::u16string(folder) + u"/ar_Kesterun.so").c_str());
        ASSERT_TRUE(m_fake);
        using ConfigureFn = void (*)(int32_t, uint32_t, uint16_t, uint16_t, uint32_t, uint16_t);
        using CountsFn = const uint32_t* (*)();
        // The casts must match the exported functions exactly, since neither compiler nor loader
        // checks them.
        reinterpret_cast<ConfigureFn>(OsLibraryGetProc(m_fake, "FakeArtistryConfigure"))(1, 100000, 1, 2, 44100, 16);
        m_counts = reinterpret_cast<CountsFn>(OsLibraryGetProc(m_fake, "FakeArtistryCounts"))();
    }
    void TearDown() override {
        // The sound system comes down before the test gives up its hold on the library. m_counts
        // was handed out by the library and must not be read afterwards.
        SndMusicTest::TearDown();
        OsLibraryFree(m_fake);
    }

    CTempHome m_home;
    HOsLibrary m_fake = nullptr;
    const uint32_t* m_counts = nullptr;
};

// Indexes into m_counts: the number of starts, and the first of the ARTISTRY_PARAM_WORDS words
// passed with the last start.
enum { COUNT_START = 2, COUNT_PARAMS = 5 };

TEST_F(SndMusicPluginTest, GameMusicAsksThePluginAndScriptMusicPlaysItsFile) {
    Start();
    ASSERT_EQ(ARTISTRY_STATE_LOADED, SndGetMusicPluginState());
    // The 5 goes to the plug-in as a parameter, while the 9 is the id that SndMusicGetId reports
    // below.
    SndSetMusicState(5, 9);
    SndSetMusicContext(4);
    SndMusicSetScriptParams(6, 7, 8);
    CLogCapture log;
    // The name cannot be opened, so an attempt to read it would leave an error in the log, which
    // is checked to be empty at the end.
    HMusic game = Request(u"no such file");
    Pump(3);
    EXPECT_EQ(1u, m_counts[COUNT_START]);
    const uint32_t params[ARTISTRY_PARAM_WORDS] = {1, 5, 4, 6, 7, 8};
    for (uint32_t i = 0; i < ARTISTRY_PARAM_WORDS; ++i)
        EXPECT_EQ(params[i], m_counts[COUNT_PARAMS + i]) << i;
    EXPECT_TRUE(SndMusicIsActive(game));  // the file was never opened
    EXPECT_EQ(1u, m_device.Plays().size());
    EXPECT_EQ(9, SndMusicGetId());

    // The script flag bypasses the plug-in: the named file plays after the game music, and the
    // start count stays at 1.
    HMusic script = Request(m_long, SND_FLAG_SCRIPT_MUSIC);
    ASSERT_TRUE(PumpUntilPlays(2));
    EXPECT_TRUE(SndMusicIsActive(script));
    EXPECT_EQ(1u, m_counts[COUNT_START]);  // the plug-in was not asked again
    EXPECT_TRUE(log.Take(LOG_TYPE_ERROR).empty());
}

}  // namespace

}  // namespace SndMusicTest_cpp

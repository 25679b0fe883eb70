/*
 * Drives the sound cache through the public play, stop and volume calls, with a scripted device
 * and mostly with fake MP3 data whose decoded size is known. A request looks up or makes a cache
 * entry, decoding fills it, and the sound then plays or fails; the tests look at entry counts,
 * cached bytes, log lines and what reached the device. Settings that decide how the engine starts,
 * such as the device or a real decode thread, are made before it starts. The second fixture swaps
 * the fake decoder for the real one and skips without lame.
 */
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndMain.h"

#include "Base/Rtl/Log.h"
#include "Support/Mp3Oracle.h"
#include "Support/LogCapture.h"
#include "SndTestSupport.h"

#include <thread>

namespace SndCacheTest_cpp {

namespace {

using SndCacheTest = SndTest;

TEST(SndCacheBudget, ByMemoryAndDevice) {
    // Each memory threshold is tested on both sides: 271 is still small and 272 medium, 399 still
    // medium and 400 large. The last row shows that OpenAL keeps the small budget even with 8192.
    struct Case {
        uint32_t mb, device, budget;
    } cases[] = {
        {271, SND_DEVICE_AUTO, SND_CACHE_BUDGET_SMALL},  {272, SND_DEVICE_AUTO, SND_CACHE_BUDGET_MEDIUM},
        {399, SND_DEVICE_MUTE, SND_CACHE_BUDGET_MEDIUM}, {400, SND_DEVICE_AUTO, SND_CACHE_BUDGET_LARGE},
        {8192, SND_DEVICE_OPENAL, SND_CACHE_BUDGET_SMALL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.budget, SndCacheBudgetFor(c.mb, c.device)) << c.mb;
}

TEST_F(SndCacheTest, OneEntryPerNameIgnoringCaseAndPerCapabilities) {
    Start();
    std::string data = FakeMp3Data(1, 22050, 4 * 1152);
    std::string sys = m_temp.SysSub("Boom.mp3");
    FILE* file = fopen(sys.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fwrite(data.data(), 1, data.size(), file);
    fclose(file);
    // The clock is never stepped here, so the counts describe entries made by the request itself,
    // before any decoding result is taken.
    Keep(SndPlay(m_temp.Sub(u"Boom.mp3").c_str(), SND_TYPE_EFFECT));
    Keep(SndPlay(m_temp.Sub(u"BOOM.MP3").c_str(), SND_TYPE_EFFECT));
    EXPECT_EQ(1u, SndCacheCountEntries());
    SndInfo info;
    // The pan flag asks for another capability, so the same file gets a second entry and a second
    // miss. The upper-case request before it was a hit.
    info.flags = SND_TYPE_EFFECT | SND_FLAG_PAN;
    Keep(SndCreateSound(m_temp.Sub(u"boom.mp3").c_str(), info));
    EXPECT_EQ(2u, SndCacheCountEntries());
    // The performance figures: two requests found no entry; the cache's bytes.
    EXPECT_EQ(2u, SndGetPerfValue(SND_PERF_CACHE_MISSES));
    EXPECT_EQ(SndCacheGetBytes(), SndGetPerfValue(SND_PERF_MEMORY));
    EXPECT_EQ(0u, SndGetPerfValue(5));
}

TEST_F(SndCacheTest, AnInaudibleOneShotIsNeverDecoded) {
    Start();
    std::u16string name = Put(0x400, FakeMp3Data(1, 22050, 4 * 1152));
    SndSetVolume(SND_TYPE_EFFECT, 0.0f);
    HSound shot = Keep(SndPlay(name.c_str(), SND_TYPE_EFFECT));
    // The request at zero volume still has to pass through the decode stage; that no buffer was
    // created shows the work was dropped there. The entry must stay reusable, since the audible
    // request later finds or remakes it and ends with one entry, not two.
    Settle();
    EXPECT_FALSE(SndIsPlaying(shot));
    EXPECT_EQ(0u, m_device.m_created);
    // The file that was dropped loads again once it is heard.
    SndSetVolume(SND_TYPE_EFFECT, 1.0f);
    HSound again = Keep(SndPlay(name.c_str(), SND_TYPE_EFFECT));
    Settle();
    EXPECT_TRUE(SndIsPlaying(again));
    EXPECT_EQ(1u, SndCacheCountEntries());
}

TEST_F(SndCacheTest, SingleMakesNoSecondSoundWhileTheFirstPlays) {
    Start();
    // The third argument counts bytes: 20 * 1152 = 23040 bytes of 16-bit mono at 22050 Hz last
    // about 0.52 seconds. Ten steps of 200 ms therefore outlast the first sound, and the single
    // flag lets the third one through.
    std::u16string name = Put(0x401, FakeMp3Data(1, 22050, 20 * 1152));
    HSound first = Keep(SndPlay(name.c_str(), SND_TYPE_EFFECT));
    Settle();
    HSound second = Keep(SndPlay(name.c_str(), SND_TYPE_EFFECT | SND_FLAG_SINGLE));
    EXPECT_TRUE(SndIsPlaying(first));
    EXPECT_FALSE(SndIsPlaying(second));
    EXPECT_EQ(1u, SndSoundCountLive());
    for (int i = 0; i < 10; ++i)
        Step(200);
    EXPECT_FALSE(SndIsPlaying(first));
    HSound third = Keep(SndPlay(name.c_str(), SND_TYPE_EFFECT | SND_FLAG_SINGLE));
    EXPECT_TRUE(SndIsPlaying(third));
}

TEST_F(SndCacheTest, UnusedEntriesStayUntilTheBudgetIsReached) {
    // The OpenAL preference has the smallest budget, 16 MiB.
    CSndDevice* builtIn = SndDeviceRegister(SND_DEVICE_OPENAL, &m_device);
    SndSetDevice(SND_DEVICE_OPENAL);
    SndInitialize(1);
    SndUpdate();
    // Trimmed loops decode whole whatever their size.
    constexpr uint32_t PCM = 5 * 1024 * 1024;
    for (uint32_t i = 0; i < 4; ++i) {
        std::u16string name = Put(0x500 + i, FakeMp3Generated(2, 44100, PCM, 1, 0));
        HSound handle = SndPlay(name.c_str(), SND_TYPE_MUSIC | SND_FLAG_LOOPING);
        Settle();
        ASSERT_TRUE(SndIsPlaying(handle)) << i;
        // Stopping and closing the handle leaves the entry without a user, which makes it a
        // candidate for removal without forcing it out.
        SndStop(handle, 0);
        HandleClose(handle);
        Step(100);
        // Three entries take just under 15 MiB and fit the 16 MiB budget. A fourth would make
        // nearly 20 MiB, so one unused entry goes and the count stays at 3.
        EXPECT_EQ(std::min(i + 1, 3u), SndCacheCountEntries()) << i;
    }
    EXPECT_EQ(3 * (PCM - 2), SndCacheGetBytes());  // a trim of one 16-bit value
    // The engine has to let go of the fake device before the registration changes back.
    SndShutdown();
    SndDeviceRegister(SND_DEVICE_OPENAL, builtIn);
}

TEST_F(SndCacheTest, AMissingFileIsLoggedOnceAndItsSoundsFail) {
    Start();
    CLogCapture log;
    char16_t missing[FILE_ID_PATH_CHARS];
    FileMakeIdPath(0x777, missing);
    HSound a = Keep(SndPlay(missing, SND_TYPE_EFFECT));
    // Looping is not part of what tells entries apart, so both sounds wait on one entry. Its
    // single failed load fails both and gives one log line, and the failed entry still counts.
    HSound b = Keep(SndPlay(missing, SND_TYPE_EFFECT | SND_FLAG_LOOPING));
    Settle();
    EXPECT_FALSE(SndIsPlaying(a));
    EXPECT_FALSE(SndIsPlaying(b));
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), (std::vector<std::string>{"Sound '0x000777' not found"}));
    EXPECT_EQ(1u, SndCacheCountEntries());
    EXPECT_EQ(0u, SndSoundCountLive());
}

TEST_F(SndCacheTest, BadDataPlaysNothingOrLessAndIsLogged) {
    Start();
    CLogCapture log;
    std::u16string junk = Put(0x600, "this is no sound file");
    // Trims count 16-bit values, not bytes: 400 + 100 values cut 1000 of the 46080 bytes and leave
    // plenty to play. In the next file the same trims use up all 1000 bytes, and reaching the
    // length exactly already counts as nothing left.
    std::u16string trimmed = Put(0x601, FakeMp3DataAmp(1, 22050, 40 * 1152, 400, 100));
    std::u16string over = Put(0x602, FakeMp3DataAmp(1, 22050, 1000, 400, 100));
    std::string truncatedData = FakeMp3Data(1, 22050, 40 * 1152);
    // Losing the last 700 bytes costs only the end of the sound. It plays and logs nothing, so
    // three lines are expected from four files.
    std::u16string truncated = Put(0x603, truncatedData.substr(0, truncatedData.size() - 700));
    HSound a = Keep(SndPlay(junk.c_str(), SND_TYPE_EFFECT));
    HSound b = Keep(SndPlay(trimmed.c_str(), SND_TYPE_EFFECT));
    HSound c = Keep(SndPlay(over.c_str(), SND_TYPE_EFFECT));
    HSound d = Keep(SndPlay(truncated.c_str(), SND_TYPE_EFFECT));
    Settle();
    EXPECT_FALSE(SndIsPlaying(a));
    EXPECT_TRUE(SndIsPlaying(b));
    EXPECT_FALSE(SndIsPlaying(c));
    EXPECT_TRUE(SndIsPlaying(d));
    std::vector<std::string> lines = log.Take(LOG_TYPE_ERROR);
    ASSERT_EQ(3u, lines.size());
    // The trims are seen while decoding, before the cache takes the results.
    EXPECT_EQ("Sound: trims 400 and 100 reach the decoded length of 1000 bytes", lines[0]);
    EXPECT_EQ("Sound '0x000600' has nothing to play", lines[1]);
    EXPECT_EQ("Sound '0x000602' has nothing to play", lines[2]);
    std::vector<CFakeSndDevice::Play> plays = m_device.Plays();
    EXPECT_EQ(2u, plays.size());
}

TEST_F(SndCacheTest, ASoundDecodesOnTheDecodeThreadPlaysAndIsReaped) {
    // The real thread has to be chosen before the engine starts. The wait below steps by 0 ms, so
    // the sound cannot run out while the thread is still decoding, and the loop limit keeps a
    // failure from hanging the test.
    SndThreadSetManualForTest(false);
    Start();
    std::u16string name = Put(0x700, FakeMp3Data(2, 44100, 40 * 4608));
    HSound handle = Keep(SndPlay(name.c_str(), SND_TYPE_EFFECT));
    // Wait for the thread's work without moving the clock.
    for (int i = 0; i < 1000000 && m_device.Plays().empty(); ++i) {
        std::this_thread::yield();
        Step(0);
    }
    ASSERT_EQ(1u, m_device.Plays().size());
    EXPECT_TRUE(SndIsPlaying(handle));
    for (int i = 0; i < 7; ++i)
        Step(200);  // a second of sound, and the update that reaps it
    EXPECT_FALSE(SndIsPlaying(handle));
    EXPECT_EQ(0u, SndSoundCountLive());
}

}  // namespace

namespace {

// The MP3 decoder itself, on data made by lame.
class SndCacheMp3Test : public SndCacheTest {
protected:
    void SetUp() override {
        SndCacheTest::SetUp();
        SndThreadSetDecoder(nullptr);
        LameOptions options;
        std::vector<uint8_t> mp3 = LameEncode(LameTestSignal(44100, 2, 0.5), options);
        // Stays empty when there is no encoder to run, and the tests take that as their sign to
        // skip.
        m_mp3.assign(mp3.begin(), mp3.end());
    }
    std::string m_mp3;
};

TEST_F(SndCacheMp3Test, AnArchiveMp3DecodesOnTheDecodeThreadPlaysAndIsReaped) {
    if (m_mp3.empty())
        GTEST_SKIP() << "no lame";
    SndThreadSetManualForTest(false);
    Start();
    HSound handle = Keep(SndPlay(Put(0x800, m_mp3).c_str(), SND_TYPE_EFFECT));
    for (int i = 0; i < 1000000 && m_device.Plays().empty(); ++i) {
        std::this_thread::yield();
        Step(0);
    }
    ASSERT_EQ(1u, m_device.Plays().size());
    std::string pcm = m_device.LastData();
    EXPECT_GE(pcm.size(), 44100u * 4 / 2);  // at least the half second of stereo
    EXPECT_EQ(0u, pcm.size() % 4);
    for (int i = 0; i < 6; ++i)
        Step(200);
    EXPECT_FALSE(SndIsPlaying(handle));
    EXPECT_EQ(0u, SndSoundCountLive());
}

TEST_F(SndCacheMp3Test, TrimsCutTheDecodedPcm) {
    if (m_mp3.empty())
        GTEST_SKIP() << "no lame";
    Start();
    // The trim header is the letters AMP followed by two 32-bit numbers, low byte first: the
    // values to drop at the front, then at the end.
    std::string amp = "AMP";
    for (uint32_t trim : {1105u, 1000u})
        for (int i = 0; i < 4; ++i)
            amp.push_back(static_cast<char>(trim >> (8 * i)));
    Keep(SndPlay(Put(0x801, m_mp3).c_str(), SND_TYPE_EFFECT));
    Settle();
    std::string whole = m_device.LastData();
    Keep(SndPlay(Put(0x802, amp + m_mp3).c_str(), SND_TYPE_EFFECT));
    Settle();
    std::string trimmed = m_device.LastData();
    // Guards the unsigned subtraction below. The trims count single 16-bit values even in stereo:
    // 1105 values are 2210 bytes at the front, 1000 are 2000 at the end, 4210 together.
    ASSERT_GT(whole.size(), 4210u);
    EXPECT_EQ(whole.size() - 4210, trimmed.size());
    EXPECT_TRUE(whole.substr(2210, whole.size() - 4210) == trimmed);
    EXPECT_EQ(2u, m_device.Plays().size());
}

}  // namespace

}  // namespace SndCacheTest_cpp

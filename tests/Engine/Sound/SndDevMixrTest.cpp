/*
 * Tests the Mixr sound device in two ways. The first half gives it a scripted function table that
 * stands for the engine, so that driver lists, failing outputs and the recorded set-up calls are
 * under the test's control. The second half wraps the real engine's table, notes selected
 * arguments and passes the calls on, and ends by measuring tones written to wave files. The device
 * is one shared object, so a table has to be set before Init, and the fixture shuts the device
 * down before it puts the saved table back.
 */
#include "Engine/Sound/SndDevMixr.h"

#include "Base/Rtl/Log.h"
#include "Engine/Sound/SndMain.h"
#include "External/Src/Mixr/src/SoundApiTable.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "Support/TempFolder.h"
#include "Support/WavFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace SndDevMixrTest_cpp {

namespace {

// 16-bit mono at 44100 Hz: 2 bytes a block and 88200 bytes a second.
constexpr SndWaveFormat SND_DEV_MIXR_MONO_44K = {SND_WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
// The engine's output type for its wave file writer, put in place of the type the device asks for
// when a test wants a file.
constexpr int32_t WAVWRITER_NRT = 5;

// ---- A scripted engine: drivers and failures by the test, every set-up call recorded ----

struct FakeDriver {
    std::string name;
    uint32_t caps;
    int32_t minRate, maxRate, speakerMode;
};
// The first members and the list of failing outputs are the script; the others are the record of
// what the device did.
struct FakeEngine {
    std::vector<FakeDriver> drivers;
    bool outputMissing = false;
    std::vector<int32_t> failing;  // outputs whose init fails
    std::vector<int32_t> outputs;
    std::vector<int32_t> dspCounts;
    std::vector<int32_t> speakerModes;
    int32_t released = 0;
};
FakeEngine g_fake;
// A handle that only has to be non-null and recognisable. The scripted entries ignore it and reach
// the state through the global.
SoundSystem* const FAKE_SYSTEM = reinterpret_cast<SoundSystem*>(&g_fake);

// Captureless lambdas convert to the table's plain function pointers, so their state lives in
// g_fake. Entries not set here stay null, which limits this table to starting, querying and
// releasing the engine. An entry returns 0 for success and 60 for a scripted failure.
constexpr SndMixrApi FakeTable() {
    SndMixrApi t = {};
    t.systemCreate = [](SoundSystem** s) -> int32_t { return *s = FAKE_SYSTEM, 0; };
    t.systemRelease = [](SoundSystem*) -> int32_t { return ++g_fake.released, 0; };
    t.setOutput = [](SoundSystem*, int32_t type) -> int32_t {
        // Noted before the result is chosen, so refused outputs appear in the record too.
        g_fake.outputs.push_back(type);
        return g_fake.outputMissing ? 60 : 0;
    };
    t.getNumDrivers = [](SoundSystem*, int32_t* count) -> int32_t {
        return *count = static_cast<int32_t>(g_fake.drivers.size()), 0;
    };
    t.getDriverInfo = [](SoundSystem*, int32_t index, char* name, int32_t capacity) -> int32_t {
        // The index is not checked: it has to be below the count that getNumDrivers gave.
        const std::string& driver = g_fake.drivers[static_cast<size_t>(index)].name;
        std::snprintf(name, static_cast<size_t>(capacity), "%s", driver.c_str());
        return 0;
    };
    t.getDriverCaps = [](SoundSystem*, int32_t index, uint32_t* caps, int32_t* minRate, int32_t* maxRate,
                         int32_t* mode) -> int32_t {
        const FakeDriver& d = g_fake.drivers[static_cast<size_t>(index)];
        // The device may pass null for what it does not need, so each result is written only where
        // there is a place for it.
        if (caps)
            *caps = d.caps;
        if (minRate)
            *minRate = d.minRate;
        if (maxRate)
            *maxRate = d.maxRate;
        if (mode)
            *mode = d.speakerMode;
        return 0;
    };
    t.setSoftwareChannels = [](SoundSystem*, int32_t) -> int32_t { return 0; };
    t.setDspBufferSize = [](SoundSystem*, uint32_t length, int32_t count) -> int32_t {
        EXPECT_EQ(1024u, length);
        return g_fake.dspCounts.push_back(count), 0;
    };
    t.setSpeakerMode = [](SoundSystem*, int32_t mode) -> int32_t { return g_fake.speakerModes.push_back(mode), 0; };
    t.init = [](SoundSystem*, int32_t channels, uint32_t flags, void* extra) -> int32_t {
        EXPECT_EQ(128, channels);
        EXPECT_EQ(0u, flags);
        EXPECT_EQ(nullptr, extra);
        const std::vector<int32_t>& f = g_fake.failing;
        // Whether init fails depends on the output chosen last, so setOutput has to come first;
        // with no output recorded there would be no last element to read.
        return std::find(f.begin(), f.end(), g_fake.outputs.back()) != f.end() ? 60 : 0;
    };
    // Two different counts, so that a mix-up of 2D and 3D channels would show in the device's
    // getters.
    t.getHardwareChannels = [](SoundSystem*, int32_t* count2d, int32_t* count3d, int32_t*) -> int32_t {
        *count2d = 12;
        *count3d = 34;
        return 0;
    };
    return t;
}
constexpr SndMixrApi FAKE_TABLE = FakeTable();

// Sets the device up as the start-up would and puts everything back after the test.
class SndDevMixrTest : public ::testing::Test {
protected:
    void SetUp() override {
        AlsoftUseNullOutput();
        g_fake = FakeEngine();
        // One plain stereo driver without capabilities, which the tests change or replace as they
        // need.
        g_fake.drivers = {{"Primary Sound Driver", 0, 0, 0, 2}};
        m_saved = MixrDeviceGetApi();
        // Init fails without a window, as the first test shows. The value 1 only has to be
        // non-null and is no real window.
        SndSetWindow(reinterpret_cast<void*>(uintptr_t{1}));
    }
    void TearDown() override {
        // Comes first, so that the engine is released through the same table that created it. The
        // resets after it matter because the device and the sound settings outlive the fixture and
        // would leak into the next test.
        m_device->Shutdown();
        m_device->SetOptimizeStereo(false);
        m_device->SetEaxLimit(3);
        MixrDeviceSetApi(m_saved);
        SndSetWindow(nullptr);
        SndSetQuality(2);
        SndShutdown();  // frees the values the tests set
    }

    CSndDevice* m_device = MixrDevice();
    const SndMixrApi* m_saved = nullptr;
};

TEST_F(SndDevMixrTest, TheSwitchesAndTheQualityChooseTheOutputAndTheDspBuffers) {
    MixrDeviceSetApi(&FAKE_TABLE);
    struct Case {
        uint32_t quality;
        uint32_t value;  // the switch's sound value set, or 0
        uint32_t caps;   // of driver 0
        int32_t output;
        // The counts in the order they were set. Quality 0, 2 and 4 give 8, 6 and 4; the fast
        // buffer switch forces 4, but a driver with caps 4 gets 10 even then. WinMM has two
        // entries because the count from the quality is set first and then replaced by 10.
        std::vector<int32_t> dspCounts;
    } cases[] = {
        {0, 0, 0, 8, {8}},
        {2, 0, 0, 8, {6}},
        {4, 0, 0, 8, {4}},
        {0, SND_VALUE_SNDFASTBUF, 0, 8, {4}},
        {0, SND_VALUE_SNDFASTBUF, 4, 8, {10}},  // caps bit 2 comes first
        {0, SND_VALUE_SNDWINMM, 0, 7, {8, 10}},  // WinMM ends at ten whatever the quality
        {4, SND_VALUE_SNDWINMM, 0, 7, {4, 10}},
        {2, SND_VALUE_SNDASIO, 0, 10, {6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.quality << " " << std::hex << c.value);
        g_fake.outputs.clear();
        g_fake.dspCounts.clear();
        g_fake.drivers[0].caps = c.caps;
        SndSetQuality(c.quality);
        // The value is set before Init, which reads it, and cleared after the shutdown so that the
        // next row starts without it.
        if (c.value)
            SndSetValue(c.value, 1);
        ASSERT_TRUE(m_device->Init());
        EXPECT_EQ(std::vector<int32_t>{c.output}, g_fake.outputs);
        EXPECT_EQ(c.dspCounts, g_fake.dspCounts);
        m_device->Shutdown();
        if (c.value)
            SndSetValue(c.value, 0);
    }
    // A missing output (a stand-in not built) fails Init cleanly.
    g_fake.outputMissing = true;
    CLogCapture log;
    EXPECT_FALSE(m_device->Init());
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"Unable to initialize Mixr."});
    // Now the output works again and the missing window alone makes Init fail, with the same
    // message.
    SndSetWindow(nullptr);
    g_fake.outputMissing = false;
    EXPECT_FALSE(m_device->Init());
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"Unable to initialize Mixr."});
}

// An output that does not come up (no server, no device) gives way to the next in the
// order; the log says once which one plays.
TEST_F(SndDevMixrTest, AnOutputThatDoesNotComeUpGivesWayToTheNextInOrder) {
    MixrDeviceSetApi(&FAKE_TABLE);
    struct Case {
        uint32_t value;  // the switch's sound value set, or 0
        // The preferred output is tried first, then the others in the order 7, 9, 10, 8, leaving
        // out the one already tried. With 8 preferred and 8 and 7 failing, the device tries 8, 7
        // and 9 and stops there.
        std::vector<int32_t> failing;
        std::vector<int32_t> tried;
        // An empty list means that no output comes up: Init must fail and the log must hold the
        // general error instead.
        std::vector<std::string> said;
    } cases[] = {
        {0, {8, 7}, {8, 7, 9}, {"Mixr plays through the WASAPI output."}},
        {SND_VALUE_SNDASIO, {10}, {10, 7}, {"Mixr plays through the WinMM output."}},
        {SND_VALUE_SNDWINMM, {7, 9, 10}, {7, 9, 10, 8}, {"Mixr plays through the OpenAL output."}},
        {0, {7, 8, 9, 10}, {8, 7, 9, 10}, {}},
    };
    CLogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.value << " " << c.tried.size());
        g_fake.outputs.clear();
        g_fake.failing = c.failing;
        if (c.value)
            SndSetValue(c.value, 1);
        EXPECT_EQ(!c.said.empty(), m_device->Init());
        EXPECT_EQ(c.tried, g_fake.outputs);
        // The whole log is compared, so an attempt that fails on the way must not leave a line of
        // its own.
        EXPECT_EQ(c.said.empty() ? std::vector<std::string>{"Unable to initialize Mixr."} : c.said, log.TakeAll());
        // Also runs after the row whose Init failed, so shutting down a device that never started
        // has to be harmless.
        m_device->Shutdown();
        if (c.value)
            SndSetValue(c.value, 0);
    }
}

TEST_F(SndDevMixrTest, TheFirstDriverWithThePrimarysCapabilitiesNamesTheDevice) {
    MixrDeviceSetApi(&FAKE_TABLE);
    struct Case {
        // The first entry is the reference and is not itself the answer. In the first row Other
        // Card differs only in its highest rate, 44100 against 48000, so Sound Card A is taken,
        // and Sound Card B, an equal match, comes too late.
        std::vector<FakeDriver> drivers;
        uint32_t eaxLimit;
        const char* name;
        // Follows from the caps and the limit together: 0x204 gives 3 and 0x100 gives 2 under a
        // limit of 5, and 0x500 gives 3 under a limit of 3.
        uint32_t eax;
        // The device's own numbering, not the engine's: speaker mode 5 becomes 3 and 6 becomes 4,
        // while 2 and 3 both become 0.
        uint32_t speakers;
    } cases[] = {
        {{{"Primary Sound Driver", 0x204, 8000, 48000, 5},
          {"Other Card", 0x204, 8000, 44100, 5},
          {"Sound Card A", 0x204, 8000, 48000, 5},
          {"Sound Card B", 0x204, 8000, 48000, 5}},
         5, "Sound Card A", 3, 3},
        {{{"Primary Sound Driver", 0x500, 0, 0, 6}, {"Card", 0x500, 0, 0, 6}}, 3, "Card", 3, 4},
        {{{"Primary Sound Driver", 0x100, 0, 0, 3}, {"Card", 0x100, 0, 0, 3}}, 5, "Card", 2, 0},
        // Without a primary the reference is no caps in stereo.
        {{{"OpenAL Soft", 0, 0, 0, 2}}, 5, "OpenAL Soft", 0, 0},
        {{{"OpenAL Soft", 1, 0, 0, 2}}, 5, "Unknown Device", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_fake.drivers = c.drivers;
        m_device->SetEaxLimit(c.eaxLimit);
        ASSERT_TRUE(m_device->Init());
        EXPECT_STREQ(c.name, m_device->GetDeviceName());
        EXPECT_STREQ("Unknown Vendor", m_device->GetVendorName());
        EXPECT_EQ(c.eax, m_device->GetEaxVersion());
        EXPECT_EQ(c.speakers, m_device->GetSpeakerConfig());
        EXPECT_EQ(12u, m_device->GetNum2dChannels());
        EXPECT_EQ(34u, m_device->GetNum3dChannels());
        m_device->Shutdown();
    }
    // Stereo optimisation asks for stereo whatever driver 0 has.
    g_fake.drivers = {{"Primary Sound Driver", 0, 0, 0, 6}};
    // The rows above have recorded modes as well, so the list is emptied before the two starts
    // that count.
    g_fake.speakerModes.clear();
    m_device->SetOptimizeStereo(true);
    ASSERT_TRUE(m_device->Init());
    m_device->SetOptimizeStereo(false);
    m_device->Shutdown();
    ASSERT_TRUE(m_device->Init());
    // The first start asks for stereo, 2, and the second, without the option, passes on the 6 of
    // driver 0.
    EXPECT_EQ((std::vector<int32_t>{2, 6}), g_fake.speakerModes);
}

// ---- The real engine ------------------------------------------------------------------------

// What the wrapped entries saw.
struct Seen {
    std::vector<uint32_t> modes;
    std::vector<float> volumes;
    // The types as the device asked for them, before any swap for the wave file writer.
    std::vector<int32_t> outputs;
    bool wavWriter = false;  // the device's type 8 becomes the engine's WAV writer
    // Has to be set before Init and to stay unchanged while the engine runs, since init gets a
    // pointer into this string.
    std::string wavPath;
};
Seen g_seen;
// Starts from the real table, so whatever is not replaced goes straight to the engine. The
// replaced entries note an argument and then call the real table, not this one, which would
// recurse.
SndMixrApi RecordingTable() {
    SndMixrApi t = *SoundApiTable();
    t.createSound = [](SoundSystem* s, const void* data, uint32_t mode, const SndMixrSoundInfo* info,
                       SoundClip** sound) -> int32_t {
        g_seen.modes.push_back(mode);
        return SoundApiTable()->createSound(s, data, mode, info, sound);
    };
    t.channelSetVolume = [](uint32_t channel, float volume) -> int32_t {
        g_seen.volumes.push_back(volume);
        return SoundApiTable()->channelSetVolume(channel, volume);
    };
    t.setOutput = [](SoundSystem* s, int32_t type) -> int32_t {
        g_seen.outputs.push_back(type);
        return SoundApiTable()->setOutput(s, g_seen.wavWriter && type == 8 ? WAVWRITER_NRT : type);
    };
    t.init = [](SoundSystem* s, int32_t channels, uint32_t flags, void* extra) -> int32_t {
        // The writer takes its file name through the extra argument, so the path replaces what the
        // device passed.
        return SoundApiTable()->init(s, channels, flags, g_seen.wavWriter ? g_seen.wavPath.data() : extra);
    };
    return t;
}

class SndDevMixrEngineTest : public SndDevMixrTest {
protected:
    void SetUp() override {
        SndDevMixrTest::SetUp();
        g_seen = Seen();
        // The device is given a pointer to this member, so the table has to live as long as the
        // fixture uses it.
        m_table = RecordingTable();
        MixrDeviceSetApi(&m_table);
    }
    void TearDown() override {
        // Buffers go before the base class shuts down the engine they belong to.
        for (HSndBuffer buffer : m_buffers)
            m_device->ReleaseSound(buffer);
        SndDevMixrTest::TearDown();
    }
    // For buffers that should last until the end of the test; one released by hand must not be
    // kept, or it would be released twice.
    HSndBuffer Keep(HSndBuffer buffer) {
        EXPECT_NE(nullptr, buffer);
        m_buffers.push_back(buffer);
        return buffer;
    }
    // A tone of ms at half scale.
    static std::vector<int16_t> Tone(uint32_t ms) {
        // 100 ms make 4410 values. One period is 100 values, so the tone is 441 Hz, and its peak
        // of 16384 is half of the 16-bit range.
        std::vector<int16_t> pcm(44100 * ms / 1000);
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = static_cast<int16_t>(std::lround(16384.0 * std::sin(static_cast<double>(i) * 2.0 * M_PI / 100.0)));
        return pcm;
    }

    SndMixrApi m_table{};
    std::vector<HSndBuffer> m_buffers;
};

TEST_F(SndDevMixrEngineTest, ModesVolumesAndSharedSoundsOnTheEngine) {
    ASSERT_TRUE(m_device->Init());
    EXPECT_EQ(std::vector<int32_t>{8}, g_seen.outputs);
    struct Case {
        uint32_t flags;
        // 3D turns 0x1849 into 0x81851, and looping changes the last digit, as in 0x81851 and
        // 0x81852. Timed and streaming sounds get the looping mode 0x184A although their flags do
        // not ask for a loop.
        uint32_t mode;
    } cases[] = {
        {SND_TYPE_EFFECT, 0x1849},
        {SND_TYPE_EFFECT | SND_FLAG_3D, 0x81851},
        {SND_TYPE_EFFECT | SND_FLAG_LOOPING | SND_FLAG_3D, 0x81852},
        {SND_TYPE_EFFECT | SND_FLAG_TIMED, 0x184A},
        {SND_TYPE_MUSIC | SND_FLAG_STREAMING, 0x184A},
    };
    std::vector<int16_t> pcm = Tone(100);
    for (const Case& c : cases) {
        // A stream starts without data, as it is filled later through locking, but still gets its
        // full size.
        const void* data = (c.flags & SND_FLAG_STREAMING) ? nullptr : pcm.data();
        Keep(m_device->CreateSound(c.flags, &SND_DEV_MIXR_MONO_44K, static_cast<uint32_t>(pcm.size() * 2), data));
        EXPECT_EQ(c.mode, g_seen.modes.back()) << std::hex << c.flags;
    }
    // Volumes are linear, held to full and 10^-5.
    HSndBuffer buffer = m_buffers[0];
    SndInfo info;
    ASSERT_EQ(0, m_device->PlaySound(info, &SND_DEV_MIXR_MONO_44K, buffer));
    EXPECT_TRUE(m_device->IsPlaying(buffer));
    // Millibels become a factor of 10^(mB / 2000): -2000 gives 0.1. 500 would exceed full volume
    // and is held to 1, and -20000 would give 10^-10 and is held to 10^-5.
    for (int32_t millibels : {500, -20000, -2000}) {
        g_seen.volumes.clear();
        EXPECT_EQ(0, m_device->SetVolume(buffer, millibels));
        ASSERT_EQ(1u, g_seen.volumes.size());
        EXPECT_FLOAT_EQ(millibels == 500 ? 1.0f : millibels == -2000 ? 0.1f : 1e-5f, g_seen.volumes[0]);
    }
    // A duplicate shares the sound but has no channel until it plays.
    HSndBuffer copy = Keep(m_device->DuplicateSound(buffer));
    EXPECT_FALSE(m_device->IsPlaying(copy));
    uint32_t position = 0;
    // Asking for the position without a channel is an ordinary no, whereas setting the pan is a
    // broken precondition and ends in a fatal assertion.
    EXPECT_FALSE(m_device->GetPosition(copy, &position));
    EXPECT_FATAL(m_device->SetPan(copy, 0.5f), "mixrsound && mixrsound->GetChannel()");
    ASSERT_EQ(0, m_device->PlaySound(info, &SND_DEV_MIXR_MONO_44K, copy));
    EXPECT_TRUE(m_device->IsPlaying(copy));
    // None of the refusals above may leave the error flag set.
    EXPECT_EQ(0u, m_device->GetErrorFlag());
}

TEST_F(SndDevMixrEngineTest, AStreamLongerThanTheScratchBlockStartsSilentOnABlockOfItsOwn) {
    ASSERT_TRUE(m_device->Init());
    // The two sizes lie on either side of the limit: the first just fits the shared scratch block,
    // the second is 4 bytes too long for it.
    for (uint32_t bytes : {SND_MIXR_SCRATCH_BYTES, SND_MIXR_SCRATCH_BYTES + 4}) {
        HSndBuffer stream = Keep(m_device->CreateSound(SND_TYPE_MUSIC | SND_FLAG_STREAMING, &SND_DEV_MIXR_MONO_44K, bytes, nullptr));
        void* p1 = nullptr;
        uint32_t b1 = 0;
        // Locks 128 bytes beginning 64 before the end. There is no place given for a second part,
        // so just the 64 bytes up to the end come back, and they must be silent.
        ASSERT_TRUE(m_device->LockSound(stream, bytes - 64, 128, &p1, &b1, nullptr, nullptr));
        EXPECT_EQ(64u, b1);
        std::vector<uint8_t> zeros(64);
        EXPECT_EQ(0, std::memcmp(zeros.data(), p1, 64));
        EXPECT_TRUE(m_device->UnlockSound(stream, p1, b1, nullptr, 0, 0));
    }
}

TEST_F(SndDevMixrEngineTest, AToneLeavesTheWavWriterAtItsLengthAndLevel) {
    CTempFolder temp;
    // Both settings are read while the device starts, so they have to be in place before Init.
    g_seen.wavWriter = true;
    g_seen.wavPath = temp.SysSub("mixr.wav");
    ASSERT_TRUE(m_device->Init());
    std::vector<int16_t> pcm = Tone(1000);
    // Not handed to Keep, because it is released below, before the shutdown that has to come ahead
    // of reading the file.
    HSndBuffer buffer = m_device->CreateSound(SND_TYPE_EFFECT, &SND_DEV_MIXR_MONO_44K, static_cast<uint32_t>(pcm.size() * 2),
                                              pcm.data());
    ASSERT_NE(nullptr, buffer);
    SndInfo info;
    // 10^(-602 / 2000) is very nearly 0.5.
    info.effectiveVolume = -602;  // half
    ASSERT_EQ(0, m_device->PlaySound(info, &SND_DEV_MIXR_MONO_44K, buffer));
    // Each update of the writer mixes one block.
    for (int i = 0; i < 60 && m_device->IsPlaying(buffer); ++i)
        m_device->Update();
    EXPECT_FALSE(m_device->IsPlaying(buffer));
    m_device->ReleaseSound(buffer);
    m_device->Shutdown();
    uint32_t rate = WavReadRate(g_seen.wavPath);
    EXPECT_EQ(48000u, rate);  // the engine mixes at its own rate
    WavHeard heard = WavListen(WavReadSamples(g_seen.wavPath));
    // The tone went in at 44100 Hz and comes out at 48000 Hz but must still last one second, give
    // or take 100 frames.
    EXPECT_NEAR(rate, static_cast<double>(heard.frames), 100.0);
    // Half of 16384, spread over both loudspeakers of the centre.
    EXPECT_NEAR(16384.0 * 0.5 * std::sqrt(0.5), heard.peak, 16384.0 * 0.02);
}

TEST_F(SndDevMixrEngineTest, AToneIsHeardThroughTheOpenALOutput) {
    CTempFolder temp;
    const std::string wave = temp.SysSub("openal.wav");
    // OpenAL Soft has to be pointed at the wave file before Init opens its output.
    AlsoftUseWaveWriter(temp.SysSub("alsoft.conf"), wave);
    ASSERT_TRUE(m_device->Init());
    std::vector<int16_t> pcm = Tone(500);
    HSndBuffer buffer = m_device->CreateSound(SND_TYPE_EFFECT, &SND_DEV_MIXR_MONO_44K, static_cast<uint32_t>(pcm.size() * 2),
                                              pcm.data());
    ASSERT_NE(nullptr, buffer);
    SndInfo info;
    ASSERT_EQ(0, m_device->PlaySound(info, &SND_DEV_MIXR_MONO_44K, buffer));
    // The output's timer mixes in real time; the update only steers.
    while (m_device->IsPlaying(buffer)) {
        m_device->Update();
        std::this_thread::yield();
    }
    m_device->ReleaseSound(buffer);
    m_device->Shutdown();
    // The choice of output is not tied to the fixture, so the silent one is put back for whatever
    // runs next.
    AlsoftUseNullOutput();
    // Just a lower bound, well under the tone's level: the check is that sound reached the file,
    // not how loud it is.
    EXPECT_GT(WavListen(WavReadSamples(wave)).peak, 1000);
}

}  // namespace

}  // namespace SndDevMixrTest_cpp

#include "Engine/Sound/Ds/SndDevDs.h"

#include "Base/Rtl/Log.h"
#include "Engine/Sound/SndDevEax.h"
#include "Engine/Sound/SndEnv.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndTestSupport.h"
#include "Support/AlsaFileConf.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace SndDevDsTest_cpp {

namespace {

// ---- A scripted DirectSound: hardware voices, failures and faults set by the test ----

struct FakeBuffer {
    // Creation and duplication both hand out one reference. A buffer whose count reaches 0 is not
    // freed, so a test can still read its fields.
    uint32_t refs = 1;
    uint32_t flags = 0;
    std::vector<uint8_t> data;
    DsWaveFormat format{};
    int32_t volume = 0, pan = 0;
    uint32_t frequency = 0;
};
struct FakeDs {
    uint32_t hardwareVoices = 64;      // hardware buffers that can exist at once
    bool hardwareLockFails = false;    // a lock of a hardware buffer fails
    DsResult duplicateResult = DS_OK;
    DsResult statusResult = DS_OK;
    DsResult createResult = DS_OK;     // for buffers that carry data
    int commitFaults = 0;              // commits that throw
    // Raised when a buffer is created with DSBCAPS_LOCHARDWARE and lowered when such a buffer
    // loses its last reference; createBuffer refuses hardware once it reaches hardwareVoices.
    uint32_t liveHardware = 0;
    // Counts calls of duplicateBuffer, refused ones included, so an unchanged count proves that
    // the device did not even try.
    uint32_t duplicates = 0;
    // Hardware buffers of more than 16 bytes, in order of creation. The pointers are borrowed from
    // all.
    std::vector<FakeBuffer*> hardwareMade;
    // Owns the buffers until the next SetUp replaces g_ds. Holding them by pointer keeps the
    // handles valid while the vector grows.
    std::vector<std::unique_ptr<FakeBuffer>> all;
};
FakeDs g_ds;

// The property sets' Set calls, and what they answer.
struct SetCall {
    FakeBuffer* target;
    DsGuid set;
    uint32_t id;
    std::vector<uint8_t> block;
};
// Filled by the propertySet lambda of the EAX test, refused calls included, since it records
// before it answers g_setResult.
std::vector<SetCall> g_sets;
DsResult g_setResult = DS_OK;

FakeBuffer* Of(DsBuffer* b) {
    return reinterpret_cast<FakeBuffer*>(b);
}
DsBuffer* As(FakeBuffer* b) {
    return reinterpret_cast<DsBuffer*>(b);
}

DsApi FakeApi() {
    DsApi a = *DsLibrary();  // object, listener and report calls stay the stand-in's
    a.createBuffer = [](DsObject*, const DsBufferDesc* desc, DsBuffer** out) -> DsResult {
        *out = nullptr;
        bool hardware = desc->flags & DSBCAPS_LOCHARDWARE;
        // Checked before createResult, so a request for hardware beyond the limit gets
        // DSERR_GENERIC whatever other failure is scripted.
        if (hardware && g_ds.liveHardware >= g_ds.hardwareVoices)
            return DSERR_GENERIC;
        // Requests of 16 bytes or less get past the scripted failure; the 4096-byte effects of
        // these tests meet it.
        if (desc->bytes > 16 && g_ds.createResult != DS_OK)
            return g_ds.createResult;
        auto b = std::make_unique<FakeBuffer>();
        b->flags = desc->flags;
        b->data.resize(desc->bytes);
        if (desc->format)
            b->format = *desc->format;
        if (hardware) {
            g_ds.liveHardware += 1;
            if (desc->bytes > 16)
                g_ds.hardwareMade.push_back(b.get());
        }
        *out = As(b.get());
        g_ds.all.push_back(std::move(b));
        return DS_OK;
    };
    a.duplicateBuffer = [](DsObject*, DsBuffer* original, DsBuffer** out) -> DsResult {
        g_ds.duplicates += 1;
        if (g_ds.duplicateResult != DS_OK)
            return g_ds.duplicateResult;
        // Copies the whole fake, samples, flags and format included, so writing to the original
        // later does not change the duplicate.
        auto b = std::make_unique<FakeBuffer>(*Of(original));
        // The copy also took over the original's count; the duplicate starts with one reference of
        // its own.
        b->refs = 1;
        *out = As(b.get());
        g_ds.all.push_back(std::move(b));
        return DS_OK;
    };
    a.bufferAddRef = [](DsBuffer* b) -> uint32_t { return ++Of(b)->refs; };
    a.bufferRelease = [](DsBuffer* b) -> uint32_t {
        uint32_t left = --Of(b)->refs;
        if (left == 0 && (Of(b)->flags & DSBCAPS_LOCHARDWARE))
            g_ds.liveHardware -= 1;
        return left;
    };
    a.bufferGetCaps = [](DsBuffer* b, uint32_t* flags, uint32_t* bytes) -> DsResult {
        if (flags)
            *flags = Of(b)->flags;
        if (bytes)
            *bytes = static_cast<uint32_t>(Of(b)->data.size());
        return DS_OK;
    };
    a.bufferGetFormat = [](DsBuffer* b, DsWaveFormat* format) -> DsResult { return *format = Of(b)->format, DS_OK; };
    a.bufferSetFormat = [](DsBuffer*, const DsWaveFormat*) -> DsResult { return DS_OK; };
    // Gives one region that stops at the end of the data and never wraps: 200 bytes at offset 4000
    // of 4096 yield 96. The offset must not exceed the size, or the unsigned subtraction wraps
    // around.
    a.bufferLock = [](DsBuffer* b, uint32_t offset, uint32_t bytes, void** p1, uint32_t* b1, void** p2, uint32_t* b2,
                      uint32_t) -> DsResult {
        FakeBuffer* f = Of(b);
        if (g_ds.hardwareLockFails && (f->flags & DSBCAPS_LOCHARDWARE))
            return DSERR_GENERIC;
        *p1 = f->data.data() + offset;
        *b1 = std::min<uint32_t>(bytes, static_cast<uint32_t>(f->data.size()) - offset);
        if (p2)
            *p2 = nullptr;
        if (b2)
            *b2 = 0;
        return DS_OK;
    };
    a.bufferUnlock = [](DsBuffer*, void*, uint32_t, void*, uint32_t) -> DsResult { return DS_OK; };
    a.bufferPlay = [](DsBuffer*, uint32_t) -> DsResult { return DS_OK; };
    // A fake buffer counts as playing for as long as statusResult is DS_OK, even if it was never
    // started, so time alone does not end a sound here.
    a.bufferGetStatus = [](DsBuffer*, uint32_t* status) -> DsResult {
        *status = g_ds.statusResult == DS_OK ? DSBSTATUS_PLAYING : 0;
        return g_ds.statusResult;
    };
    a.bufferSetVolume = [](DsBuffer* b, int32_t volume) -> DsResult { return Of(b)->volume = volume, DS_OK; };
    a.bufferSetPan = [](DsBuffer* b, int32_t pan) -> DsResult { return Of(b)->pan = pan, DS_OK; };
    a.bufferSetFrequency = [](DsBuffer* b, uint32_t hz) -> DsResult { return Of(b)->frequency = hz, DS_OK; };
    a.buffer3dSetPosition = [](DsBuffer*, float, float, float, uint32_t) -> DsResult { return DS_OK; };
    a.buffer3dSetMinDistance = [](DsBuffer*, float, uint32_t) -> DsResult { return DS_OK; };
    a.buffer3dSetMaxDistance = [](DsBuffer*, float, uint32_t) -> DsResult { return DS_OK; };
    // The listener is only a non-null address that nothing reads through; the listener calls the
    // device may make on it are replaced below.
    a.getListener = [](DsBuffer*, DsListener** listener) -> DsResult {
        static int fakeListener;
        *listener = reinterpret_cast<DsListener*>(&fakeListener);
        return DS_OK;
    };
    a.listenerRelease = [](DsListener*) -> uint32_t { return 0; };
    // The fake's listener is no stand-in object: its settings go nowhere.
    a.listenerSetPosition = [](DsListener*, float, float, float, uint32_t) -> DsResult { return DS_OK; };
    a.listenerSetOrientation = [](DsListener*, float, float, float, float, float, float, uint32_t) -> DsResult {
        return DS_OK;
    };
    a.listenerSetDistanceFactor = [](DsListener*, float, uint32_t) -> DsResult { return DS_OK; };
    a.listenerSetRolloffFactor = [](DsListener*, float, uint32_t) -> DsResult { return DS_OK; };
    // Nor are its buffers: no EAX unless a test scripts it.
    a.getPropertySet = [](DsBuffer*, DsPropertySet** set) -> DsResult { return *set = nullptr, DSERR_UNSUPPORTED; };
    // A C++ exception plays the part of a crash inside the driver. The countdown lets a test say
    // how many commits in a row fail before they work again.
    a.listenerCommitDeferredSettings = [](DsListener*) -> DsResult {
        if (g_ds.commitFaults > 0) {
            --g_ds.commitFaults;
            throw std::runtime_error("driver fault");
        }
        return DS_OK;
    };
    return a;
}

// 22050 frames of 2 bytes make 44100 bytes a second, so the 4096 bytes used below are 2048 frames,
// or about 93 ms.
constexpr SndWaveFormat MONO_22K = {SND_WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};

// The device on the fake, with the sound system running on it so that the 3D mode is
// the one the fake's voices give.
class SndDevDsTest : public SndTest {
protected:
    void SetUp() override {
        SndTest::SetUp();
        g_ds = FakeDs();
        g_sets.clear();
        g_setResult = DS_OK;
        m_api = FakeApi();
        // The device gets the address of the fixture's table, which is how a test can still
        // replace entries in m_api after SetUp.
        DsDeviceSetApi(&m_api);
        SndDeviceRegister(SND_DEVICE_DS, DsDevice());
        SndSetWindow(reinterpret_cast<void*>(uintptr_t{1}));
    }
    void TearDown() override {
        for (HSndBuffer buffer : m_buffers)
            m_device->ReleaseSound(buffer);
        m_buffers.clear();
        SndTest::TearDown();
        m_device->Shutdown();  // after the tests that start the device alone
        // The device object is shared by the tests, so limits changed by one would carry over into
        // the next.
        m_device->SetMaxHardwareBuffers(256);
        m_device->SetEaxLimit(5);
        // Detaches the device from m_api, which is destroyed with the fixture.
        DsDeviceSetApi(nullptr);
        SndSetWindow(nullptr);
    }
    // Starts sound with hardware 3D on the fake's voices.
    void StartHardware(uint32_t voices) {
        g_ds.hardwareVoices = voices;
        SndSetHardware3d(true);
        SndInitialize(1);
        ASSERT_EQ(m_device, SndCurrentDevice());
    }
    // Hands the buffer to TearDown for release. Null passes through unrecorded, so a test can
    // check the result itself. A test that releases a kept buffer must also take it out of
    // m_buffers, or it is released twice.
    HSndBuffer Keep(HSndBuffer buffer) {
        if (buffer)
            m_buffers.push_back(buffer);
        return buffer;
    }
    HSndBuffer Make(uint32_t flags) {
        return Keep(m_device->CreateSound(SND_TYPE_EFFECT | flags, &MONO_22K, 4096, m_pcm.data()));
    }

    CSndDevice* m_device = DsDevice();
    DsApi m_api{};
    std::vector<HSndBuffer> m_buffers;
    std::vector<uint8_t> m_pcm = std::vector<uint8_t>(4096, 0x5A);
};

TEST_F(SndDevDsTest, FewHardwareVoicesDuplicateTwoDimensionalBuffersAndCopyThreeDimensionalOnes) {
    StartHardware(20);
    ASSERT_EQ(1u, SndGet3dMode());
    HSndBuffer flat = Make(SND_FLAG_PAN);
    HSndBuffer positioned = Make(SND_FLAG_3D);
    ASSERT_NE(nullptr, flat);
    ASSERT_NE(nullptr, positioned);
    EXPECT_NE(nullptr, Keep(m_device->DuplicateSound(flat)));
    EXPECT_EQ(1u, g_ds.duplicates);
    EXPECT_EQ(0u, m_device->GetNumHardwareBuffers());

    // With room for one hardware buffer, the first copy of the 3D sound takes it and the second
    // request has to fall back.
    m_device->SetMaxHardwareBuffers(1);
    HSndBuffer copy = Keep(m_device->DuplicateSound(positioned));
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(1u, g_ds.duplicates);  // copied, not duplicated
    ASSERT_EQ(1u, g_ds.hardwareMade.size());
    EXPECT_EQ(m_pcm, g_ds.hardwareMade[0]->data);
    // Masks the flags down to placement and 3D control, so the check also proves the software bit
    // is absent and ignores unrelated flags.
    constexpr uint32_t PLACE = DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE | DSBCAPS_CTRL3D;
    EXPECT_EQ(DSBCAPS_LOCHARDWARE | DSBCAPS_CTRL3D, g_ds.hardwareMade[0]->flags & PLACE);
    EXPECT_EQ(1u, m_device->GetNumHardwareBuffers());
    // No hardware buffer left: a duplicate in software.
    EXPECT_NE(nullptr, Keep(m_device->DuplicateSound(positioned)));
    EXPECT_EQ(2u, g_ds.duplicates);
    // The copy's release gives its hardware buffer back.
    m_buffers.erase(std::find(m_buffers.begin(), m_buffers.end(), copy));
    EXPECT_EQ(0u, m_device->ReleaseSound(copy));
    EXPECT_EQ(0u, m_device->GetNumHardwareBuffers());
}

TEST_F(SndDevDsTest, EnoughHardwareVoicesAnswerNothingWhenTheCopyFails) {
    StartHardware(64);
    ASSERT_EQ(0u, SndGet3dMode());
    HSndBuffer flat = Make(SND_FLAG_PAN);
    ASSERT_NE(nullptr, flat);
    HSndBuffer copy = Keep(m_device->DuplicateSound(flat));  // every voice is copied in mode 0
    EXPECT_NE(nullptr, copy);
    EXPECT_EQ(1u, m_device->GetNumHardwareBuffers());
    CLogCapture log;
    // The hardware buffer for the copy is still created, but filling it fails. The count staying
    // at 1 shows that the device gives that buffer back.
    g_ds.hardwareLockFails = true;
    EXPECT_EQ(nullptr, m_device->DuplicateSound(flat));
    EXPECT_EQ(0u, g_ds.duplicates);  // no software fallback
    EXPECT_EQ(1u, m_device->GetNumHardwareBuffers());
    EXPECT_EQ(log.Take(LOG_TYPE_DEBUG), std::vector<std::string>{"DsDev::DsLock() failed 0x80004005"});
    // A stream in mode 0 is a hardware buffer of its own.
    HSndBuffer stream = Keep(m_device->CreateSound(SND_TYPE_MUSIC | SND_FLAG_STREAMING, &MONO_22K, 8192, nullptr));
    ASSERT_NE(nullptr, stream);
    EXPECT_EQ(2u, m_device->GetNumHardwareBuffers());
}

// Volume passes through unchanged down to the floor of -10000, where -12000 is clamped; anything
// above 0 is fatal. Pan is a fraction of 10000, so 0.33333 gives 3333.
TEST_F(SndDevDsTest, VolumesAndPansAreHundredthsOfADecibel) {
    ASSERT_TRUE(m_device->Init());
    HSndBuffer buffer = Make(SND_FLAG_PAN | SND_FLAG_FREQUENCY);
    ASSERT_NE(nullptr, buffer);
    // The engine's handle is the DirectSound buffer pointer itself, which lets the test look at
    // the fake behind it.
    FakeBuffer* fake = Of(reinterpret_cast<DsBuffer*>(buffer));
    EXPECT_FATAL(m_device->SetVolume(buffer, 1), "volume <= DSBVOLUME_MAX");
    struct Case {
        int32_t millibels, volume;
    } volumes[] = {{-12000, -10000}, {-2500, -2500}, {0, 0}};
    for (const Case& c : volumes) {
        m_device->SetVolume(buffer, c.millibels);
        EXPECT_EQ(c.volume, fake->volume) << c.millibels;
    }
    struct PanCase {
        float pan;
        int32_t set;
    } pans[] = {{-0.5f, -5000}, {1.0f, 10000}, {0.33333f, 3333}};
    for (const PanCase& c : pans) {
        m_device->SetPan(buffer, c.pan);
        EXPECT_EQ(c.set, fake->pan) << c.pan;
    }
    SndInfo info;
    info.flags = SND_FLAG_FREQUENCY;
    info.frequency = 1.5f;
    EXPECT_EQ(0, m_device->PlaySound(info, &MONO_22K, buffer));
    // 1.5 times the 22050 Hz of the format.
    EXPECT_EQ(33075u, fake->frequency);
}

TEST_F(SndDevDsTest, TheSecondFaultingCommitRaisesTheErrorFlag) {
    ASSERT_TRUE(m_device->Init());
    CLogCapture log;
    // One fault for each of the two updates. Were the first update to commit again after its
    // fault, it would use up both and the second would pass.
    g_ds.commitFaults = 2;
    m_device->UpdateListener({1, 2, 3}, {0, 1, 0});
    EXPECT_EQ(0u, m_device->GetErrorFlag());
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"DirectSound initialization exception caught"});
    m_device->UpdateListener({1, 2, 3}, {0, 1, 0});
    EXPECT_EQ(1u, m_device->GetErrorFlag());
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR),
              (std::vector<std::string>{"DirectSound initialization exception caught",
                                        "DsDevice::UpdateListener(): Unhandled exception in CommitDeferredSettings()."}));
    // The flag lives in the shared device and would otherwise still be set for the next test.
    m_device->ClearErrorFlag();
}

TEST_F(SndDevDsTest, NoDriverTurnsSoundOff) {
    SndInitialize(1);
    ASSERT_EQ(m_device, SndCurrentDevice());
    Step(100);
    HSndBuffer buffer = Make(SND_FLAG_PAN);
    ASSERT_NE(nullptr, buffer);
    CLogCapture log;
    // The failing status query makes IsPlaying answer false and marks the error; sound is turned
    // off only at the following Step.
    g_ds.statusResult = DSERR_NODRIVER;
    EXPECT_FALSE(m_device->IsPlaying(buffer));
    m_device->ReleaseSound(buffer);
    m_buffers.clear();
    Step(100);
    EXPECT_TRUE(SndIsOff());
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"A serious sound error occurred, turning off sound."});
    // Creation fails the same way, with its message.
    ASSERT_TRUE(m_device->Init());
    g_ds.createResult = DSERR_NODRIVER;
    EXPECT_EQ(nullptr, m_device->CreateSound(SND_TYPE_EFFECT, &MONO_22K, 4096, m_pcm.data()));
    EXPECT_EQ(1u, m_device->GetErrorFlag());
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"DsDevice::CreateSound() failed 0x88780078"});
    m_device->ClearErrorFlag();
    m_device->Shutdown();
}

TEST_F(SndDevDsTest, EaxThreeBlocksGoThroughThePropertySetsUntilOneFails) {
    // Hands out the buffer itself as its property set, so the recorded target tells which buffer a
    // call was meant for.
    m_api.getPropertySet = [](DsBuffer* b, DsPropertySet** set) -> DsResult {
        *set = reinterpret_cast<DsPropertySet*>(b);
        return DS_OK;
    };
    m_api.propertySetRelease = [](DsPropertySet*) -> uint32_t { return 0; };
    m_api.propertyQuerySupport = [](DsPropertySet*, const DsGuid* set, uint32_t, uint32_t* support) -> DsResult {
        // EAX 2 and 3 only.
        bool known = false;
        for (const DsGuid& offered : {DS_EAX3_LISTENER, DS_EAX3_BUFFER, DS_EAX2_LISTENER, DS_EAX2_BUFFER})
            known = known || !std::memcmp(set, &offered, sizeof offered);
        *support = known ? DS_PROPERTY_SUPPORT_GET_SET : 0;
        return DS_OK;
    };
    m_api.propertySet = [](DsPropertySet* target, const DsGuid* set, uint32_t id, const void* data,
                           uint32_t bytes) -> DsResult {
        const auto* from = static_cast<const uint8_t*>(data);
        // Copies the block, since the caller's memory need not outlast the call.
        g_sets.push_back({reinterpret_cast<FakeBuffer*>(target), *set, id, std::vector<uint8_t>(from, from + bytes)});
        return g_setResult;
    };
    // The limit is an upper bound, and the version is settled at Init. With 5 allowed but nothing
    // above 3 offered the device settles on 3, and a limit of 1 leaves no version to use.
    struct Case {
        uint32_t limit, version;
    } limits[] = {{5, 3}, {3, 3}, {2, 2}, {1, 0}};
    for (const Case& c : limits) {
        m_device->SetEaxLimit(c.limit);
        ASSERT_TRUE(m_device->Init());
        EXPECT_EQ(c.version, m_device->GetEaxVersion()) << c.limit;
        m_device->Shutdown();
    }
    m_device->SetEaxLimit(5);
    StartHardware(64);
    SndEnvironment env = SND_ENV_DEFAULT;
    // Drops whatever was set during start-up, so the counts below begin at zero.
    g_sets.clear();
    m_device->SetEnvironment(&env);
    ASSERT_EQ(1u, g_sets.size());
    EXPECT_EQ(0, std::memcmp(&DS_EAX3_LISTENER, &g_sets[0].set, sizeof(DsGuid)));
    EXPECT_EQ(112u, g_sets[0].block.size());
    // Only a hardware 3D buffer takes a block.
    HSndBuffer positioned = Make(SND_FLAG_3D);
    HSndBuffer copy = Keep(m_device->DuplicateSound(positioned));
    SndSoundEnvironment sound;
    SndSoundEnvGetDefault(&sound);
    // The original lies in software and its call sends nothing; only the hardware copy adds a
    // record, which makes two.
    m_device->SetSoundEnvironment(positioned, &sound);
    m_device->SetSoundEnvironment(copy, &sound);
    ASSERT_EQ(2u, g_sets.size());
    EXPECT_EQ(0, std::memcmp(&DS_EAX3_BUFFER, &g_sets[1].set, sizeof(DsGuid)));
    // Has to stop the test on a mismatch, because the memcpy below reads a whole SndEaxSource3
    // from the block.
    ASSERT_EQ(72u, g_sets[1].block.size());
    SndEaxSource3 block;
    std::memcpy(&block, g_sets[1].block.data(), sizeof block);
    EXPECT_EQ(1.5f, block.occlusionRoomRatio);
    EXPECT_EQ(0.0f, block.dopplerFactor);
    EXPECT_EQ(1.0f, block.airAbsorptionFactor);
    EXPECT_EQ(7u, block.flags);
    // A failing set turns EAX off without a word.
    g_setResult = DSERR_GENERIC;
    m_device->SetEnvironment(&env);
    // Sets would succeed again from here, so the two calls that follow prove that EAX stays off.
    // The third record is the failed set itself.
    g_setResult = DS_OK;
    m_device->SetEnvironment(&env);
    m_device->SetSoundEnvironment(copy, &sound);
    EXPECT_EQ(3u, g_sets.size());
}

// Over a DirectSound device that plays through ALSA (the file plugin keeps what it is
// given; the device clock is the manual one): a sound reaches the PCM whole, stretched
// from its rate to the device's, and ends with silence.
TEST_F(SndDevDsTest, OnAnAlsaDeviceASoundReachesThePcmWhole) {
    CAlsaFileConf alsa;
    DsConfig config;
    config.devices.resize(1);
    config.devices[0].description = "ALSA play";
    config.devices[0].alsaName = "ksplay";
    config.manualClock = true;
    DsConfigure(config);
    // Runs DsReset on an early return from an ASSERT too. Being declared after alsa, it is
    // destroyed first, while the ALSA configuration still exists.
    struct Reset {
        ~Reset() { DsReset(); }
    } reset;
    DsDeviceSetApi(nullptr);
    ASSERT_TRUE(m_device->Init());
    std::vector<int16_t> ramp(2048);
    // The ramp ends at 2047 * 8 = 16376, inside the 16-bit range, and its step of 8 puts the
    // halfway points on whole numbers.
    for (size_t k = 0; k < ramp.size(); ++k)
        ramp[k] = static_cast<int16_t>(k * 8);
    HSndBuffer buffer = m_device->CreateSound(SND_TYPE_EFFECT | SND_FLAG_PAN, &MONO_22K, 4096, ramp.data());
    ASSERT_NE(nullptr, buffer);
    SndInfo info;
    ASSERT_EQ(0, m_device->PlaySound(info, &MONO_22K, buffer));
    DsStep(100000);  // 4410 frames at 44100 Hz: the sound's 4096, then silence
    EXPECT_FALSE(m_device->IsPlaying(buffer));
    m_device->ReleaseSound(buffer);
    m_device->Shutdown();  // the PCM hands the file what it still holds

    const std::vector<uint8_t> bytes = alsa.Played();
    // 4 bytes a frame: 16-bit samples for two channels.
    ASSERT_EQ(size_t{4410} * 4, bytes.size());
    std::vector<int16_t> played(bytes.size() / 2);
    memcpy(played.data(), bytes.data(), bytes.size());
    size_t wrong = 0;
    for (size_t f = 0; f < 4410; ++f) {
        // Each frame of the sound, then the point halfway to the next (the last is held).
        const size_t k = f / 2;
        // The rate doubles, so source frame k lands on output frame 2k. Output frame 3 lies
        // between ramp[1] = 8 and ramp[2] = 16 and should be 12; frame 4095 has no successor and
        // repeats 16376.
        const double want = f >= 4096 ? 0.0 : f % 2 == 0 || k == 2047 ? ramp[k] : (ramp[k] + ramp[k + 1]) / 2.0;
        // Counts a frame as wrong if the left sample is off by more than rounding or the right one
        // differs from the left, since the mono sound must reach both sides alike.
        wrong += std::abs(played[2 * f] - want) > 0.5 || played[2 * f + 1] != played[2 * f];
    }
    EXPECT_EQ(0u, wrong);
}

TEST_F(SndDevDsTest, TheStandInPlaysSilentlyAtTheBuffersPace) {
    DsDeviceSetApi(nullptr);
    ASSERT_TRUE(m_device->Init());
    EXPECT_EQ(0u, m_device->GetNum2dChannels());  // no hardware voices
    EXPECT_EQ(0u, m_device->GetEaxVersion());
    HSndBuffer buffer = Make(SND_FLAG_PAN);
    ASSERT_NE(nullptr, buffer);
    SndInfo info;
    ASSERT_EQ(0, m_device->PlaySound(info, &MONO_22K, buffer));
    // Starts at a value other than the expected 0, so the check shows that GetPosition wrote it.
    uint32_t position = 1;
    ASSERT_TRUE(m_device->GetPosition(buffer, &position));
    EXPECT_EQ(0u, position);
    g_sndTick += 20;  // 882 bytes at 44100 bytes a second
    ASSERT_TRUE(m_device->GetPosition(buffer, &position));
    EXPECT_EQ(882u, position);
    EXPECT_TRUE(m_device->IsPlaying(buffer));
    // 100 ms in total would be 4410 bytes.
    g_sndTick += 80;  // past the end of 4096 bytes: a one-shot stops
    EXPECT_FALSE(m_device->IsPlaying(buffer));
    m_device->Shutdown();
}

}  // namespace

}  // namespace SndDevDsTest_cpp

/*
 * Runs the OpenAL sound device against the real OpenAL Soft library and compares what reaches it,
 * and what is heard, with expected values. Calls go through a copy of the library's function table
 * in which a few entries record sources, queue sizes and EAX blocks, or hand back a forced error.
 * The records and the library pointer are globals, so a test resets the first and loads the second
 * before it builds a table and initialises the device. Output is silent for the state checks,
 * rendered on request through a loopback device for the reverb checks, and written to a wave file
 * for the length checks.
 */
#include "Engine/Sound/OpenAL/SndDevOpenAL.h"

#include "Base/Rtl/Log.h"
#include "Engine/Sound/SndEnv.h"
#include "Engine/Sound/SndMain.h"
#include "Support/LogCapture.h"
#include "Support/Mp3Oracle.h"
#include "Support/TempFolder.h"
#include "Support/WavFile.h"
#include "Engine/Sound/SndTestSupport.h"

#include <dlfcn.h>
#include <AL/alext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace SndDevOpenALTest_cpp {

namespace {

// The rate fields must agree with each other: 44100 frames of one 2-byte sample make 88200 bytes
// per second, and 4-byte stereo frames make 176400.
constexpr SndWaveFormat MONO_44K = {SND_WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
constexpr SndWaveFormat STEREO_44K = {SND_WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};

// What the wrapped entries saw, and the error the next check is to read.
struct EaxCall {
    SndGuid set;
    ALuint property;
    ALuint source;
    // A copy of the bytes passed, so a test can inspect the block after the call has returned.
    std::vector<uint8_t> block;
};
struct Recorded {
    std::vector<ALuint> sources;
    // Holds the buffer count of each queueing call, so a call that queues two buffers adds a
    // single entry of 2.
    std::vector<ALsizei> queued;
    std::vector<EaxCall> eax;
    // Used once: the next error check takes it and resets it. AL_NO_ERROR lets the library's own
    // result through.
    ALenum forcedError = AL_NO_ERROR;
    // Set it before Init, as the EAX test does, so that the entry is there when the device looks
    // it up.
    bool offerEaxSetDirect = false;
};
// Global because the wrapped entries are plain function pointers, and the lambdas behind them
// cannot capture a fixture.
Recorded g_recorded;
// Set from OpenALApiLoad before WrappedApi runs, which copies the table it points to. The wrappers
// also forward through it at call time.
const SndAlApi* g_library = nullptr;

ALenum RecordEaxSetDirect(ALCcontext*, const SndGuid* set, ALuint property, ALuint source, ALvoid* value,
                          ALuint size) {
    // The block is read as raw bytes, so one recorder serves both the listener and the source
    // layouts.
    const auto* bytes = static_cast<const uint8_t*>(value);
    g_recorded.eax.push_back({*set, property, source, std::vector<uint8_t>(bytes, bytes + size)});
    return AL_NO_ERROR;
}

// The library's table with a few entries that record, fail or add EAXSetDirect.
SndAlApi WrappedApi() {
    // Copied by value, which leaves the library's own table unchanged for the wrappers to call.
    // Entries not replaced below go straight to the library.
    SndAlApi api = *g_library;
    api.alGenSources = [](ALsizei n, ALuint* sources) {
        // The library goes first because it fills in the names that are then recorded.
        g_library->alGenSources(n, sources);
        g_recorded.sources.insert(g_recorded.sources.end(), sources, sources + n);
    };
    api.alSourceQueueBuffers = [](ALuint source, ALsizei n, const ALuint* buffers) {
        g_recorded.queued.push_back(n);
        g_library->alSourceQueueBuffers(source, n, buffers);
    };
    api.alGetError = []() -> ALenum {
        // The real error is read even when a forced one is returned, because reading clears it in
        // the library; otherwise it would turn up at a later check.
        ALenum real = g_library->alGetError();
        return g_recorded.forcedError ? std::exchange(g_recorded.forcedError, AL_NO_ERROR) : real;
    };
    api.alGetProcAddress = [](const ALchar* name) -> void* {
        // Needed because OpenAL Soft does not offer this entry itself; other names still get the
        // library's answer.
        if (g_recorded.offerEaxSetDirect && std::strcmp(name, "EAXSetDirect") == 0)
            return reinterpret_cast<void*>(&RecordEaxSetDirect);
        return g_library->alGetProcAddress(name);
    };
    return api;
}

// Getters the device does not need, read straight from the library.
template <class F>
F LibraryEntry(const char* name) {
    // RTLD_NOLOAD yields a handle only if the library is already in the process, so a lookup
    // before OpenALApiLoad returns null instead of loading it with the wrong configuration.
    void* library = dlopen("libopenal.so.1", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    F entry = library ? reinterpret_cast<F>(dlsym(library, name)) : nullptr;
    // Gives back only the reference taken by the dlopen above; the entry is usable for as long as
    // the device's own load keeps the library in place.
    if (library)
        dlclose(library);
    return entry;
}

// The device on OpenAL Soft's silent output, through the wrapped table.
class SndDevOpenALTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before the load, since the library reads its configuration when it loads.
        AlsoftUseNullOutput();
        // The records outlive a test, and the checks count entries from zero.
        g_recorded = Recorded();
        g_library = OpenALApiLoad();
        ASSERT_NE(nullptr, g_library) << "libopenal.so.1";
        m_api = WrappedApi();
        // Installed by address: derived fixtures and tests change m_api after this and rely on the
        // device seeing the change at Init.
        OpenALSetApi(&m_api);
        // The device object is shared between tests, so the distances that the range cases expect
        // are set here explicitly.
        m_device->Set3dSettings(SND_3D_SETTINGS_DEFAULT.rolloff, SND_3D_SETTINGS_DEFAULT.minDistanceFactor,
                                SND_3D_SETTINGS_DEFAULT.maxDistanceFactor, SND_3D_SETTINGS_DEFAULT.defaultRange);
    }
    // Google Test runs this even when SetUp failed or skipped, hence the null check on g_library.
    // Sounds go before the device, and the table is taken away before the library its pointers
    // lead into is unloaded.
    void TearDown() override {
        for (HSndBuffer buffer : m_buffers)
            m_device->ReleaseSound(buffer);
        m_device->Shutdown();
        // Undoes the limits of 1 and 0 set by the EAX test, which would otherwise carry over to
        // the next test.
        m_device->SetEaxLimit(5);
        OpenALSetApi(nullptr);
        if (g_library)
            OpenALApiUnload();
    }
    // Hands the sound to TearDown for release, so a test that uses this must not release it as
    // well.
    HSndBuffer Keep(HSndBuffer buffer) {
        EXPECT_NE(nullptr, buffer);
        m_buffers.push_back(buffer);
        return buffer;
    }
    HSndBuffer Tone(uint32_t flags) {
        // A constant level of 4410 frames, a tenth of a second at 44100 Hz; its 2-byte samples
        // make 8820 bytes.
        std::vector<int16_t> pcm(4410, 8000);
        return Keep(m_device->CreateSound(flags, &MONO_44K, static_cast<uint32_t>(pcm.size() * 2), pcm.data()));
    }
    // Reads the source made last. A static sound gets its source when first played, so call this
    // after PlaySound; with no source recorded, back() has nothing to return.
    float SourceFloat(ALenum param) {
        static auto get = LibraryEntry<void (*)(ALuint, ALenum, ALfloat*)>("alGetSourcef");
        ALfloat value = -1.0f;
        get(g_recorded.sources.back(), param, &value);
        return value;
    }
    Coord3f SourceVector(ALenum param) {
        static auto get = LibraryEntry<void (*)(ALuint, ALenum, ALfloat*, ALfloat*, ALfloat*)>("alGetSource3f");
        Coord3f v = {};
        get(g_recorded.sources.back(), param, &v.x, &v.y, &v.z);
        return v;
    }
    ALint SourceInt(ALenum param) {
        // Starts at a value the tests do not expect, so a getter that writes nothing shows up as a
        // mismatch.
        ALint value = -1;
        g_library->alGetSourcei(g_recorded.sources.back(), param, &value);
        return value;
    }

    CSndDevice* m_device = OpenALDevice();
    SndAlApi m_api{};
    std::vector<HSndBuffer> m_buffers;
};

// Follows the default path: EAXSetDirect is absent, so the device reports version 5 through EFX.
// It then checks that a duplicate plays independently of the sound it was made from.
TEST_F(SndDevOpenALTest, OpenALSoftWithoutEaxSetDirectTakesEnvironmentsThroughEfx) {
    CLogCapture log, errors;
    ASSERT_TRUE(m_device->Init());
    EXPECT_TRUE(errors.Take(LOG_TYPE_ERROR).empty());  // the usual case here: no error
    std::vector<std::string> efx;
    // Keeps just the EFX lines, so other debug output of the device does not affect the
    // comparison.
    for (const std::string& line : log.Take(LOG_TYPE_DEBUG))
        if (line.find("EFX") != std::string::npos)
            efx.push_back(line);
    EXPECT_EQ(efx, (std::vector<std::string>{"OpenAL: environments through the EFX EAX reverb"}));
    EXPECT_EQ(5u, m_device->GetEaxVersion());
    EXPECT_STRNE(SND_DEVICE_NAME_UNKNOWN, m_device->GetDeviceName());
    EXPECT_GT(std::strlen(m_device->GetVendorName()), 0u);
    EXPECT_EQ(28u, m_device->GetNum2dChannels());
    EXPECT_EQ(28u, m_device->GetNum3dChannels());
    SndEnvironment env = SND_ENV_DEFAULT;
    m_device->SetEnvironment(&env);
    EXPECT_EQ(0u, m_device->GetErrorFlag());
    HSndBuffer buffer = Tone(SND_TYPE_EFFECT);
    EXPECT_EQ(1u, m_device->GetNumHardwareBuffers());
    HSndBuffer copy = Keep(m_device->DuplicateSound(buffer));
    EXPECT_TRUE(g_recorded.sources.empty());  // sources are made on first use
    SndInfo info;
    EXPECT_EQ(0, m_device->PlaySound(info, &MONO_44K, copy));
    EXPECT_EQ(1u, g_recorded.sources.size());
    EXPECT_TRUE(m_device->IsPlaying(copy));
    // Playing belongs to the handle: starting the duplicate leaves the original idle, although
    // both count as hardware buffers.
    EXPECT_FALSE(m_device->IsPlaying(buffer));
    EXPECT_EQ(2u, m_device->GetNumHardwareBuffers());
}

// Tries each format with data and with a null pointer, because a sound may be created empty. A
// refused format must return null and log its message both times.
TEST_F(SndDevOpenALTest, OnlyEightOrSixteenBitMonoOrStereoIsAccepted) {
    ASSERT_TRUE(m_device->Init());
    struct Case {
        uint16_t channels, bits;
        const char* logged;
    } cases[] = {
        {2, 24, "COpenALDevice::CreateSound() failed (unsupported bitrate 24)"},
        {1, 32, "COpenALDevice::CreateSound() failed (unsupported bitrate 32)"},
        {3, 16, "COpenALDevice::CreateSound() failed (unsupported channel count 3)"},
        {1, 8, nullptr},
        {2, 16, nullptr},
    };
    std::vector<uint8_t> data(4096);
    for (const Case& c : cases) {
        // Only the channel and bit counts change, so the block size and byte rate stay those of
        // 16-bit stereo; acceptance must rest on the two changed fields.
        SndWaveFormat format = STEREO_44K;
        format.channels = c.channels;
        format.bitsPerSample = c.bits;
        CLogCapture log;
        // The casts give both list entries the same type, which the loop needs to deduce it.
        for (const void* bytes : {static_cast<const void*>(data.data()), static_cast<const void*>(nullptr)}) {
            HSndBuffer buffer = m_device->CreateSound(SND_TYPE_EFFECT, &format, 4096, bytes);
            EXPECT_EQ(c.logged == nullptr, buffer != nullptr) << c.channels << " " << c.bits;
            if (buffer)
                m_device->ReleaseSound(buffer);
        }
        std::vector<std::string> expected;
        // One message for each of the two attempts; an accepted format leaves the list empty and
        // so must log nothing.
        if (c.logged)
            expected.assign(2, c.logged);
        EXPECT_EQ(expected, log.Take(LOG_TYPE_ERROR));
    }
    EXPECT_EQ(0u, m_device->GetNumHardwareBuffers());
}

// Pan turns into a point on a unit circle around the listener: full left is 30 degrees, giving x =
// -sin 30 = -0.5 and z = cos 30 = 0.866. Volume in hundredths of a decibel becomes a gain of
// 10^(v/2000), so -2000 gives 0.1 and -10000 gives 0.00001.
TEST_F(SndDevOpenALTest, PanVolumeAndRangePlaceTheSource) {
    ASSERT_TRUE(m_device->Init());
    struct Case {
        uint32_t flags;
        float pan, range;
        int32_t millibels;
        Coord3f position;  // as the source has it
        float gain, reference, maximum;
        // Panned sounds are placed relative to the listener, 3D sounds in world coordinates.
        ALint relative;
    } cases[] = {
        {SND_FLAG_PAN, -1.0f, 0, 0, {-0.5f, 0.0f, 0.8660254f}, 1.0f, 1.0f, FLT_MAX, AL_TRUE},
        {SND_FLAG_PAN, 0.0f, 0, -2000, {0.0f, 0.0f, 1.0f}, 0.1f, 1.0f, FLT_MAX, AL_TRUE},
        {SND_FLAG_PAN, 1.0f, 0, -10000, {0.5f, 0.0f, 0.8660254f}, 1e-5f, 1.0f, FLT_MAX, AL_TRUE},
        // 3D: the default range 480 gives 144 and 19200; a range of its own 30 and 4000.
        {SND_FLAG_3D, 0, 100.0f, 0, {10.0f, 20.0f, 30.0f}, 1.0f, 144.0f, 19200.0f, AL_FALSE},
        {SND_FLAG_3D | SND_FLAG_RANGED, 0, 100.0f, 0, {10.0f, 20.0f, 30.0f}, 1.0f, 30.0f, 4000.0f, AL_FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        HSndBuffer buffer = Tone(SND_TYPE_EFFECT | c.flags);
        SndInfo info;
        info.flags = SND_TYPE_EFFECT | c.flags;
        info.pan = c.pan;
        // Takes effect only with SND_FLAG_RANGED. The distances are 0.3 and 40 times the range:
        // 480 gives 144 and 19200, and 100 gives 30 and 4000. The unranged 3D case also passes 100
        // and must still get the default's distances.
        info.range = c.range;
        info.effectiveVolume = c.millibels;
        info.position = c.position;
        ASSERT_EQ(0, m_device->PlaySound(info, &MONO_44K, buffer));
        Coord3f at = SourceVector(AL_POSITION);
        EXPECT_NEAR(c.position.x, at.x, 1e-6f);
        EXPECT_NEAR(c.position.y, at.y, 1e-6f);
        EXPECT_NEAR(c.position.z, at.z, 1e-6f);
        EXPECT_FLOAT_EQ(c.gain, SourceFloat(AL_GAIN));
        EXPECT_FLOAT_EQ(c.reference, SourceFloat(AL_REFERENCE_DISTANCE));
        EXPECT_FLOAT_EQ(c.maximum, SourceFloat(AL_MAX_DISTANCE));
        EXPECT_EQ(c.relative, SourceInt(AL_SOURCE_RELATIVE));
        EXPECT_EQ(AL_FALSE, SourceInt(AL_LOOPING));
    }
    // Frequencies are pitches against the buffer's own rate.
    m_device->SetFrequency(m_buffers.back(), 22050);
    EXPECT_FLOAT_EQ(0.5f, SourceFloat(AL_PITCH));
}

// The ring holds 8192 bytes. A lock of 4096 at 6144 would end at 10240, 2048 past the end, so it
// is split into 2048 at the tail and 2048 at the start. What gets queued depends on the bytes
// written, not on the bytes locked.
TEST_F(SndDevOpenALTest, AnUnlockThatWrapsTheRingQueuesTwoBuffersElseOne) {
    ASSERT_TRUE(m_device->Init());
    HSndBuffer stream = Keep(m_device->CreateSound(SND_TYPE_MUSIC | SND_FLAG_STREAMING, &STEREO_44K, 8192, nullptr));
    struct Case {
        uint32_t offset, bytes, written;
        uint32_t first, second;  // the regions' sizes
        std::vector<ALsizei> queued;
    } cases[] = {
        {0, 8192, 8192, 8192, 0, {1}},
        {2048, 4096, 4096, 4096, 0, {1}},
        {6144, 4096, 4096, 2048, 2048, {2}},
        {6144, 4096, 2048, 2048, 2048, {1}},  // nothing written past the end
        {6144, 4096, 0, 2048, 2048, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        // Cleared for each case, so the list holds just the calls made by this unlock.
        g_recorded.queued.clear();
        void* p1 = nullptr;
        void* p2 = nullptr;
        uint32_t b1 = 0, b2 = 0;
        ASSERT_TRUE(m_device->LockSound(stream, c.offset, c.bytes, &p1, &b1, &p2, &b2));
        EXPECT_EQ(c.first, b1);
        EXPECT_EQ(c.second, b2);
        // A lock that does not wrap must leave the second pointer null, which the fill below
        // relies on.
        EXPECT_EQ(c.second != 0, p2 != nullptr);
        std::memset(p1, 0x11, b1);
        if (p2)
            std::memset(p2, 0x11, b2);
        ASSERT_TRUE(m_device->UnlockSound(stream, p1, b1, p2, b2, c.written));
        EXPECT_EQ(c.queued, g_recorded.queued);
    }
    // The sum of the cases above: 1 + 1 + 2 + 1 + 0. The stream already has its source here,
    // before any PlaySound.
    EXPECT_EQ(5, SourceInt(AL_BUFFERS_QUEUED));  // nothing played yet
    // Starts at a wrong value, so the zero below proves that the call wrote it.
    uint32_t position = 1;
    EXPECT_TRUE(m_device->GetPosition(stream, &position));
    EXPECT_EQ(0u, position);
}

// Separates the source's state from the device's answer: a stream that has run out counts as
// playing until StopLooping, and after that it ends once its queue is empty.
TEST_F(SndDevOpenALTest, AStarvedStreamRestartsWithItsNextDataAndAStoppedOnePlaysItsTail) {
    ASSERT_TRUE(m_device->Init());
    HSndBuffer stream = Keep(m_device->CreateSound(SND_TYPE_MUSIC | SND_FLAG_STREAMING, &STEREO_44K, 8192, nullptr));
    // Locks a region and reports all of it as written without filling it, since these checks
    // concern state and not sound. An ASSERT inside leaves just the lambda, not the test.
    auto write = [&](uint32_t offset, uint32_t bytes) {
        void* p1 = nullptr;
        void* p2 = nullptr;
        uint32_t b1 = 0, b2 = 0;
        ASSERT_TRUE(m_device->LockSound(stream, offset, bytes, &p1, &b1, &p2, &b2));
        ASSERT_TRUE(m_device->UnlockSound(stream, p1, b1, p2, b2, bytes));
    };
    // At 4 bytes a frame this is 256 frames, about 6 ms.
    write(0, 1024);
    SndInfo info;
    info.flags = SND_FLAG_STREAMING;
    ASSERT_EQ(0, m_device->PlaySound(info, &STEREO_44K, stream));
    // The output plays in real time: 256 frames run dry at once.
    while (SourceInt(AL_SOURCE_STATE) == AL_PLAYING)
        std::this_thread::yield();
    EXPECT_TRUE(m_device->IsPlaying(stream));  // starved, not ended
    // The unlock itself must restart the source; PlaySound is not called again.
    write(1024, 2048);
    EXPECT_EQ(AL_PLAYING, SourceInt(AL_SOURCE_STATE));
    // From here on an empty queue means the end, not starvation, so later data must not restart
    // the source.
    m_device->StopLooping(stream);
    EXPECT_TRUE(m_device->IsPlaying(stream));  // the queued tail plays on
    while (SourceInt(AL_SOURCE_STATE) == AL_PLAYING)
        std::this_thread::yield();
    EXPECT_FALSE(m_device->IsPlaying(stream));
    write(3072, 1024);  // nothing starts it again
    EXPECT_EQ(AL_STOPPED, SourceInt(AL_SOURCE_STATE));
}

TEST_F(SndDevOpenALTest, EaxSetDirectTakesTheListenerAndThreeDimensionalSourceBlocks) {
    // Both settings must come before Init, which looks up the entry and works out the version.
    g_recorded.offerEaxSetDirect = true;
    m_device->SetEaxLimit(1);
    CLogCapture log;
    ASSERT_TRUE(m_device->Init());
    EXPECT_TRUE(log.Take(LOG_TYPE_ERROR).empty());
    EXPECT_EQ(3u, m_device->GetEaxVersion());  // the larger of the limit and 3

    SndEnvironment env = SND_ENV_DEFAULT;
    env.decayTime = 50.0f;  // clamped to 20.1
    m_device->SetEnvironment(&env);
    ASSERT_EQ(1u, g_recorded.eax.size());
    // This reference lasts until the next recorded call, since the vector may move its elements as
    // it grows; finish with it before sources are played.
    const EaxCall& listener = g_recorded.eax[0];
    EXPECT_EQ(0, std::memcmp(&SND_EAX_LISTENER_SET, &listener.set, sizeof(SndGuid)));
    EXPECT_EQ(1u, listener.property);
    // Listener properties belong to no source, so the name passed is 0.
    EXPECT_EQ(0u, listener.source);
    ASSERT_EQ(112u, listener.block.size());
    // Copied out rather than cast, because a byte vector gives no typed object to read. The size
    // check above keeps the copy within the block.
    SndEaxListener3 l;
    std::memcpy(&l, listener.block.data(), sizeof l);
    EXPECT_EQ(0u, l.environment);
    EXPECT_EQ(7.5f, l.environmentSize);
    EXPECT_EQ(env.roomEffect, l.room);
    EXPECT_EQ(20.1f, l.decayTime);
    EXPECT_EQ(env.reverb, l.reverb);
    EXPECT_EQ(env.reverbPan[0], l.reverbPan[0]);
    EXPECT_EQ(5000.0f, l.hfReference);
    EXPECT_EQ(250.0f, l.lfReference);
    EXPECT_EQ(env.roomRolloffFactor, l.roomRolloffFactor);
    EXPECT_EQ(0x20u, l.flags);

    SndSoundEnvironment sound;
    SndSoundEnvGetDefault(&sound);
    sound.occlusion = -1500;
    // The 3D sound plays first, so its source is sources[0]. The panned sound gets the same call
    // and must add nothing, leaving the listener's block and one source block.
    for (uint32_t flags : {SND_FLAG_3D, SND_FLAG_PAN}) {
        HSndBuffer buffer = Tone(SND_TYPE_EFFECT | flags);
        SndInfo info;
        info.flags = SND_TYPE_EFFECT | flags;
        ASSERT_EQ(0, m_device->PlaySound(info, &MONO_44K, buffer));
        m_device->SetSoundEnvironment(buffer, &sound);
    }
    ASSERT_EQ(2u, g_recorded.eax.size());  // a 2D sound takes no block
    const EaxCall& source = g_recorded.eax[1];
    EXPECT_EQ(0, std::memcmp(&SND_EAX_SOURCE_SET, &source.set, sizeof(SndGuid)));
    EXPECT_EQ(g_recorded.sources[0], source.source);
    ASSERT_EQ(72u, source.block.size());
    SndEaxSource3 s;
    std::memcpy(&s, source.block.data(), sizeof s);
    EXPECT_EQ(-1500, s.occlusion);
    EXPECT_EQ(sound.occlusionLfRatio, s.occlusionLfRatio);
    EXPECT_EQ(1.5f, s.occlusionRoomRatio);
    EXPECT_EQ(1.0f, s.occlusionDirectRatio);
    EXPECT_EQ(1.0f, s.dopplerFactor);
    EXPECT_EQ(0.0f, s.airAbsorptionFactor);
    EXPECT_EQ(7u, s.flags);

    // Limit 0 leaves EFX alone.
    m_device->Shutdown();
    // EAXSetDirect is still offered here, so the version of 0 comes from the limit alone. The
    // device is shut down first because the limit is applied at Init.
    m_device->SetEaxLimit(0);
    ASSERT_TRUE(m_device->Init());
    EXPECT_EQ(0u, m_device->GetEaxVersion());
}

// OpenAL Soft renders into the test's buffer through its loopback device: 48 kHz
// stereo floats, as fast as the test asks.
constexpr uint32_t LOOPBACK_RATE = 48000;
// Set when the device opens and used by Render, so Init must come before any rendering.
ALCdevice* g_loopback = nullptr;

SndAlApi LoopbackApi() {
    SndAlApi api = WrappedApi();
    api.alcOpenDevice = [](const ALCchar*) -> ALCdevice* {
        static auto open = LibraryEntry<ALCdevice* (*)(const ALCchar*)>("alcLoopbackOpenDeviceSOFT");
        // A missing loopback entry gives null, which the device sees as a failure to open.
        return g_loopback = open ? open(nullptr) : nullptr;
    };
    // Ignores the attributes the device asks for: a loopback context has to be told its channel
    // layout, sample type and rate, in a list ended by 0.
    api.alcCreateContext = [](ALCdevice* device, const ALCint*) -> ALCcontext* {
        const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                     ALC_FREQUENCY, static_cast<ALCint>(LOOPBACK_RATE), 0};
        return g_library->alcCreateContext(device, attributes);
    };
    return api;
}

// The mono sum of frames rendered frames.
std::vector<float> Render(uint32_t frames) {
    static auto render = LibraryEntry<void (*)(ALCdevice*, ALCvoid*, ALCsizei)>("alcRenderSamplesSOFT");
    std::vector<float> stereo(static_cast<size_t>(frames) * 2);
    // Time on a loopback device moves only through this call, so each render carries on exactly
    // where the last one stopped, with any ringing still in it.
    render(g_loopback, stereo.data(), static_cast<ALCsizei>(frames));
    std::vector<float> mono(frames);
    for (uint32_t i = 0; i < frames; ++i)
        mono[i] = stereo[2 * i] + stereo[2 * i + 1];
    // The channels are added, not averaged, so levels can reach twice those of one channel; the
    // tests compare them only with each other.
    return mono;
}

// Swaps the silent output for the loopback device, so reverb can be measured sample by sample and
// without waiting in real time.
class SndDevOpenALEfxTest : public SndDevOpenALTest {
protected:
    void SetUp() override {
        SndDevOpenALTest::SetUp();
        // Assigned in place after the base SetUp, which loads the library and installs this
        // member's address. It has to happen before Init opens the device.
        m_api = LoopbackApi();
        if (!LibraryEntry<void*>("alcLoopbackOpenDeviceSOFT"))
            GTEST_SKIP() << "no loopback device";
    }
    // The response to a click played as a 3D sound at the listener, with the sound's
    // environment record.
    std::vector<float> Response(const SndSoundEnvironment& sound, double seconds) {
        constexpr SndWaveFormat MONO_48K = {SND_WAVE_FORMAT_PCM, 1, 48000, 96000, 2, 16, 0};
        // One loud sample followed by silence, 4800 frames or 0.1 s in all, at the output's own
        // rate so that it needs no resampling.
        std::vector<int16_t> click(4800, 0);
        click[0] = 30000;
        HSndBuffer buffer =
            Keep(m_device->CreateSound(SND_TYPE_EFFECT | SND_FLAG_3D, &MONO_48K, static_cast<uint32_t>(click.size() * 2),
                                       click.data()));
        SndInfo info;
        info.flags = SND_TYPE_EFFECT | SND_FLAG_3D;
        info.position = {0.0f, 0.0f, 1.0f};
        EXPECT_EQ(0, m_device->PlaySound(info, &MONO_48K, buffer));
        // Set after PlaySound, which gives the sound its source. Nothing is mixed until Render, so
        // the click is heard with this record from its first sample.
        m_device->SetSoundEnvironment(buffer, &sound);
        return Render(static_cast<uint32_t>(seconds * LOOPBACK_RATE));
    }
};

// A room's reverb is heard: a click rings for the environment's decay time, the dry
// click does not ring, and occlusion muffles the direct sound.
TEST_F(SndDevOpenALEfxTest, AnEnvironmentRingsForItsDecayTime) {
    ASSERT_TRUE(m_device->Init());
    ASSERT_EQ(5u, m_device->GetEaxVersion());
    SndSoundEnvironment sound;
    SndSoundEnvGetDefault(&sound);
    // 4800 frames, or 0.1 s.
    const uint32_t tail = LOOPBACK_RATE / 10;  // after the click and the early reflections
    auto tailEnergy = [&](const std::vector<float>& r) {
        double e = 0.0;
        for (size_t i = tail; i < r.size(); ++i)
            e += static_cast<double>(r[i]) * r[i];
        return e;
    };
    for (float decay : {1.0f, 2.5f}) {
        SCOPED_TRACE(decay);
        SndEnvironment env = SND_ENV_DEFAULT;
        // Full room level, and equal decay in the high and low bands, so that one measured time
        // describes the whole signal.
        env.roomEffect = 0;
        env.decayTime = decay;
        env.decayHfRatio = 1.0f;
        env.decayLfRatio = 1.0f;
        env.reverb = 0;
        m_device->SetEnvironment(&env);
        // Renders 1.8 s for a decay of 1 s and 4.05 s for 2.5 s. Decay time is the time to fall 60
        // dB, so at least 90 dB is gone before the next click; a shorter render would leak into
        // the dry response and its strict limit.
        const std::vector<float> wet = Response(sound, decay * 1.5 + 0.3);
        const std::vector<float> late(wet.begin() + tail, wet.end());
        EXPECT_NEAR(decay, WavDecayTime(late, LOOPBACK_RATE), decay * 0.1);
        SndSoundEnvironment dry = sound;
        // Turns off this sound's send to the reverb, by 100 dB, while the environment itself stays
        // set.
        dry.room = -10000;
        const std::vector<float> still = Response(dry, decay * 1.5 + 0.3);
        EXPECT_LT(tailEnergy(still), tailEnergy(wet) * 1e-6);
    }
    EXPECT_EQ(0u, m_device->GetErrorFlag());

    // Occlusion lowers the direct path and the send; obstruction only the direct path.
    SndSoundEnvironment occluded = sound, obstructed = sound;
    // Minus 30 dB. The limits below are much looser, asking for just a 20 percent drop.
    occluded.occlusion = -3000;
    obstructed.obstruction = -3000;
    auto peak = [](const std::vector<float>& r) {
        float p = 0.0f;
        // The first 240 frames, or 5 ms, where the direct click dominates.
        for (size_t i = 0; i < LOOPBACK_RATE / 200; ++i)
            p = std::max(p, std::fabs(r[i]));
        return p;
    };
    // The 2.5 s environment of the last pass is still set. One second of it falls 60 / 2.5 = 24
    // dB, so each response starts with a little of the previous ring, which the energy limits have
    // to allow for.
    const std::vector<float> open = Response(sound, 1.0);
    const std::vector<float> behindWall = Response(occluded, 1.0);
    const std::vector<float> behindPillar = Response(obstructed, 1.0);
    EXPECT_LT(peak(behindWall), peak(open) * 0.8f);
    EXPECT_LT(peak(behindPillar), peak(open) * 0.8f);
    EXPECT_LT(tailEnergy(behindWall), tailEnergy(open) * 0.8);
    // Obstruction leaves the send alone, so the tail must stay within 10 percent.
    EXPECT_NEAR(tailEnergy(behindPillar), tailEnergy(open), tailEnergy(open) * 0.1);
}

// Without the filter functions the device plays without environments and says so.
TEST_F(SndDevOpenALTest, WithoutTheEfxFiltersEnvironmentsAreLeftOut) {
    // Hides a single function. That is enough to fail the EFX setup as a whole, although the other
    // names still resolve.
    m_api.alGetProcAddress = [](const ALchar* name) -> void* {
        return std::strcmp(name, "alGenFilters") == 0 ? nullptr : g_library->alGetProcAddress(name);
    };
    CLogCapture log;
    ASSERT_TRUE(m_device->Init());
    std::vector<std::string> efx;
    for (const std::string& line : log.Take(LOG_TYPE_DEBUG))
        if (line.find("EFX") != std::string::npos)
            efx.push_back(line);
    // Both lines are expected in this order, the failed setup and then the conclusion drawn from
    // it.
    EXPECT_EQ(efx, (std::vector<std::string>{"OpenAL: failed to set up the EFX reverb",
                                             "OpenAL: EFX not supported on this device"}));
    EXPECT_EQ(0u, m_device->GetEaxVersion());
    SndEnvironment env = SND_ENV_DEFAULT;
    m_device->SetEnvironment(&env);  // nothing to send it to
    EXPECT_EQ(0u, m_device->GetErrorFlag());
}

// A failed OpenAL call on the running sound system turns sound off; it never stops the
// program.
using SndDevOpenALSystemTest = SndTest;

// Runs the whole sound system over the wrapped table. A clean step comes first, so sound going off
// can be put down to the forced error.
TEST_F(SndDevOpenALSystemTest, AFailedCallTurnsSoundOff) {
    AlsoftUseNullOutput();
    g_recorded = Recorded();
    g_library = OpenALApiLoad();
    ASSERT_NE(nullptr, g_library);
    // A local table, so it has to be uninstalled before the test returns.
    SndAlApi api = WrappedApi();
    OpenALSetApi(&api);
    SndSetDevice(SND_DEVICE_OPENAL);
    SndInitialize(1);
    ASSERT_EQ(OpenALDevice(), SndCurrentDevice());
    Step(100);
    EXPECT_FALSE(SndIsOff());
    CLogCapture log;
    // Armed after start-up and the clean step, so the first error check of the next step takes it.
    g_recorded.forcedError = AL_INVALID_OPERATION;
    m_listener = {500.0f, 0.0f, 0.0f};
    Step(100);
    EXPECT_TRUE(SndIsOff());
    // 0xa004 is AL_INVALID_OPERATION, the value forced above.
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR),
              (std::vector<std::string>{"result != AL_NO_ERROR, result = 0xa004",
                                        "A serious sound error occurred, turning off sound."}));
    OpenALSetApi(nullptr);
    OpenALApiUnload();
}

// ---- OpenAL Soft's wave writer -----------------------------------------------------------

// OpenAL Soft writes what it plays to a file named by a temporary configuration; the
// library reads it when it loads, so the device's own load is the first.
class SndDevOpenALWaveTest : public SndTest {
protected:
    void SetUp() override {
        SndTest::SetUp();
        m_wave = m_temp.SysSub("openal.wav");
        // Written before anything loads the library, which would otherwise miss it.
        AlsoftUseWaveWriter(m_temp.SysSub("alsoft.conf"), m_wave);
    }
    void TearDown() override {
        SndTest::TearDown();
        // Later loads go back to silent output instead of writing to this test's file.
        AlsoftUseNullOutput();
    }
    std::string m_wave;
};

TEST_F(SndDevOpenALWaveTest, AStaticSoundIsHeardForItsLength) {
    CSndDevice* device = OpenALDevice();
    ASSERT_TRUE(device->Init());
    // A quarter of a second at 44100 Hz; a period of 100 frames makes the tone 441 Hz.
    std::vector<int16_t> pcm(11025);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(std::lround(16000.0 * std::sin(static_cast<double>(i) * 2.0 * M_PI / 100.0)));
    HSndBuffer buffer = device->CreateSound(SND_TYPE_EFFECT, &MONO_44K, static_cast<uint32_t>(pcm.size() * 2),
                                            pcm.data());
    ASSERT_NE(nullptr, buffer);
    SndInfo info;
    ASSERT_EQ(0, device->PlaySound(info, &MONO_44K, buffer));
    // The device plays in real time.
    while (device->IsPlaying(buffer))
        std::this_thread::yield();
    device->ReleaseSound(buffer);
    device->Shutdown();  // closes the file
    // The file is read only after Shutdown has closed it. The allowance of 256 frames is about 6
    // ms.
    EXPECT_NEAR(11025.0, static_cast<double>(WavListen(WavReadSamples(m_wave)).frames), 256.0);
}

// Takes the full path from an archive entry through the decode thread and the streaming ring to
// the output, then compares the length heard with a separate decode of the same data.
TEST_F(SndDevOpenALWaveTest, AnArchiveMp3StreamedByTheDecodeThreadIsHeardForItsLength) {
    std::vector<uint8_t> mp3 = LameEncode(LameTestSignal(44100, 2, 1.0), LameOptions());
    if (mp3.empty())
        GTEST_SKIP() << "no lame";
    // Decoded before the data is padded, so the reference covers the encoded signal alone.
    std::vector<int16_t> pcm = Mpg123Decode(mp3);
    // Files this large stream; zeros after the last frame make a short sound one of them.
    mp3.resize(262145 + 1024);
    g_recorded = Recorded();
    g_library = OpenALApiLoad();
    ASSERT_NE(nullptr, g_library);
    // The wrapped table is needed for its record of sources, which the loop below uses to follow
    // the playback position.
    SndAlApi api = WrappedApi();
    OpenALSetApi(&api);
    SndThreadSetDecoder(nullptr);
    SndThreadSetManualForTest(false);
    SndSetDevice(SND_DEVICE_OPENAL);
    SndInitialize(1);
    ASSERT_EQ(OpenALDevice(), SndCurrentDevice());
    SndUpdate();
    HSound handle = Keep(SndPlay(Put(0x900, std::string(mp3.begin(), mp3.end())).c_str(), SND_TYPE_MUSIC));
    // Also ends if the sound stops without ever streaming, so a failure reaches the check below
    // instead of looping forever.
    while (SndGetCount(SND_COUNT_STREAMS) == 0 && SndIsPlaying(handle)) {
        std::this_thread::yield();
        Step(0);
    }
    ASSERT_EQ(1u, SndGetCount(SND_COUNT_STREAMS));
    // The ring plays silence after the end of the data; the test stops once the sound
    // has been heard.
    const ALint heard = static_cast<ALint>(pcm.size() / 2 + 4096);
    ALint offset = 0;
    while (offset < heard && SndIsPlaying(handle)) {
        std::this_thread::yield();
        // Keeps the sound system updated while the output runs in real time.
        Step(1);
        g_library->alGetSourcei(g_recorded.sources.back(), AL_SAMPLE_OFFSET, &offset);
    }
    // Must come before the table is removed and the library unloaded, since shutting down still
    // calls OpenAL.
    SndShutdown();  // closes the file
    OpenALSetApi(nullptr);
    OpenALApiUnload();
    // Both sides go through the same measurement, so silence is judged alike in the reference and
    // in the recording. The allowance of 2048 frames is about 46 ms at 44100 Hz.
    EXPECT_NEAR(static_cast<double>(WavListen(pcm).frames),
                static_cast<double>(WavListen(WavReadSamples(m_wave)).frames), 2048.0);
}

}  // namespace

}  // namespace SndDevOpenALTest_cpp

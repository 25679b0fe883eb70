/*
 * Plays sounds through the Mixr engine, reached only through a table of functions set from
 * outside. Init creates the engine's system and tries outputs until one works; CreateSound then
 * makes a clip, DuplicateSound shares it, and PlaySound gives a buffer the channel on which
 * volume, pan, pitch and position act. The system, settings and names are file statics, so there
 * is one device, and engine calls are made under one lock. The device registers itself when the
 * program's statics are initialised.
 */
#include "Engine/Sound/SndDevMixr.h"

#include "Base/Os/Assert.h"
#include "Base/Os/OsCritSect.h"
#include "Base/Rtl/Log.h"
#include "Engine/Sound/SndMain.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr uint32_t NAME_CHARS = 48;
constexpr int32_t DRIVER_NAME_CHARS = 128;
constexpr int32_t CHANNELS = 128;
constexpr uint32_t DSP_LENGTH = 1024;
constexpr uint32_t EAX_LIMIT_DEFAULT = 3;
constexpr int32_t SPEAKER_STEREO = 2;
constexpr uint32_t TIME_UNIT_PCM_BYTES = 4;
constexpr int32_t FORMAT_PCM16 = 2;
// Sound modes: raw 16-bit PCM copied from memory into a software sample, 2D, played
// once or looping; 3D adds world-relative placement (turning the 2D bit into 3D).
constexpr uint32_t MODE_ONE_SHOT = 0x1849;
constexpr uint32_t MODE_LOOPING = 0x184A;
constexpr uint32_t MODE_ADD_3D = 0x80008;
// 1 / 39.37 in single precision: game units are inches.
constexpr float DISTANCE_FACTOR = 1.0f / 39.37f;
constexpr Coord3f ZERO = {0.0f, 0.0f, 0.0f};
constexpr Coord3f UP = {0.0f, 0.0f, -1.0f};
constexpr char PRIMARY_DRIVER[] = "Primary Sound Driver";
// Indexed by the value of EaxKindOf, which does not return 1; that slot only keeps the positions
// aligned.
constexpr const char* EAX_NAMES[] = {"None", "None", "EAX 2", "EAX 3", "EAX 4"};

// An engine sound shared by a buffer and its duplicates.
struct CSharedSound {
    std::atomic<uint32_t> refs{1};
    SoundClip* sound = nullptr;
};

// Stands behind each HSndBuffer. It has a count of its own for AddRefSound, while CSharedSound
// counts the duplicates that use the same clip, so every duplicate can play on its own channel.
struct CMixrBuffer {
    std::atomic<uint32_t> refs{1};
    CSharedSound* shared = nullptr;
    uint32_t channel = 0;
    bool hasChannel = false;

    SoundClip* GetSound() const { return shared ? shared->sound : nullptr; }
    // Tells that the buffer has been played at some time, not that it is audible now; IsPlaying
    // asks the engine for that.
    bool GetChannel() const { return hasChannel; }
};

const SndMixrApi* s_api = nullptr;
// Null before Init and after Shutdown; CreateSound checks it and returns null then.
SoundSystem* s_system = nullptr;
Snd3dSettings s_settings = {1.0f, 0.15f, 15.0f, 600.0f};
uint32_t s_eaxLimit = EAX_LIMIT_DEFAULT;
bool s_optimizeStereo = false;
// The kind is what the driver offers and the version is the kind capped by s_eaxLimit, so a new
// limit takes effect at the next Init.
uint32_t s_eaxKind = 0;
uint32_t s_eaxVersion = 0;
int32_t s_driverCount = 0;
int32_t s_hardware2d = 0;
int32_t s_hardware3d = 0;
uint32_t s_speakerConfig = 0;
char s_deviceName[NAME_CHARS] = "Unknown Device";
char s_vendorName[NAME_CHARS] = "Unknown Vendor";
bool s_reported = false;
std::unique_ptr<uint8_t[]> s_scratch;

// Set up once, on first use. The lock must let its holder enter again, because PlaySound calls
// SetVolume while holding it.
OsCritSect* Crit() {
    static OsCritSect* crit = [] {
        static OsCritSect storage;
        OsCritSectInit(&storage);
        return &storage;
    }();
    return crit;
}

CMixrBuffer* BufferOf(HSndBuffer buffer) {
    return reinterpret_cast<CMixrBuffer*>(buffer);
}

uint32_t SpeakerConfigOf(int32_t mode) {
    switch (mode) {
        case 4: return 2;
        case 5: return 3;
        case 6: return 4;
        default: return 0;
    }
}

// The highest bit wins, so caps of 0x300 give 3 and not 2.
uint32_t EaxKindOf(uint32_t caps) {
    if (caps & 0x400)
        return 4;
    if (caps & 0x200)
        return 3;
    if (caps & 0x100)
        return 2;
    return 0;
}

// Cuts a longer name to 47 characters and a terminator; driver names are read into 128.
void CopyName(char* out, const char* name) {
    std::snprintf(out, NAME_CHARS, "%s", name);
}

// The buffer a channel operation needs: one that has been played.
CMixrBuffer* Played(HSndBuffer buffer) {
    CMixrBuffer* mixrsound = BufferOf(buffer);
    ASSERTMSG(mixrsound && mixrsound->GetChannel(), "mixrsound && mixrsound->GetChannel()");
    return mixrsound;
}

class CMixrDevice final : public CSndDevice {
public:
    uint32_t AddRefSound(HSndBuffer buffer) override {
        CMixrBuffer* mixrsound = BufferOf(buffer);
        ASSERT(mixrsound);
        return mixrsound->refs.fetch_add(1) + 1;
    }

    HSndBuffer CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t bytes, const void* data) override {
        uint32_t mode = (flags & SND_FLAG_LOOP_ANY) ? MODE_LOOPING : MODE_ONE_SHOT;
        // Added rather than combined with OR, because the sum has to carry: 0x1849 + 0x80008 =
        // 0x81851 clears the 2D bit 8 and sets 0x10, while OR would leave bit 8 set.
        if (flags & SND_FLAG_3D)
            mode += MODE_ADD_3D;
        SndMixrSoundInfo info = {bytes, format->channels, static_cast<int32_t>(format->samplesPerSec), FORMAT_PCM16};
        COsCritSectLock lock(Crit());
        if (!s_system)
            return nullptr;
        // A stream starts silent; one longer than the shared block gets a block of its own.
        std::unique_ptr<uint8_t[]> own;
        if (!data) {
            if (bytes <= SND_MIXR_SCRATCH_BYTES) {
                if (!s_scratch)
                    s_scratch = std::make_unique<uint8_t[]>(SND_MIXR_SCRATCH_BYTES);
                // Cleared before each use, and only as far as this sound reaches. One block can
                // serve all streams because the engine copies the data while the sound is created.
                std::memset(s_scratch.get(), 0, bytes);
                data = s_scratch.get();
            } else {
                // Zeroed by make_unique, and kept alive by own until createSound has returned.
                own = std::make_unique<uint8_t[]>(bytes);
                data = own.get();
            }
        }
        SoundClip* sound = nullptr;
        if (s_api->createSound(s_system, data, mode, &info, &sound) != 0)
            return nullptr;
        // The caller receives the first reference to both the buffer and the clip, and gives them
        // back with ReleaseSound.
        auto* buffer = new CMixrBuffer;
        buffer->shared = new CSharedSound;
        buffer->shared->sound = sound;
        return reinterpret_cast<HSndBuffer>(buffer);
    }

    void Shutdown() override {
        COsCritSectLock lock(Crit());
        if (s_system) {
            s_api->systemRelease(s_system);
            s_system = nullptr;
        }
        s_scratch.reset();
    }

    // Copies no sample data: the new buffer shares the clip and starts without a channel. It does
    // not return null, so the cache entry's reload after a failed duplication does not arise with
    // this device.
    HSndBuffer DuplicateSound(HSndBuffer buffer) override {
        CMixrBuffer* mixrsound = BufferOf(buffer);
        ASSERT(mixrsound);
        auto* copy = new CMixrBuffer;
        copy->shared = mixrsound->shared;
        copy->shared->refs.fetch_add(1);
        return reinterpret_cast<HSndBuffer>(copy);
    }

    uint32_t GetErrorFlag() override { return 0; }
    void ClearErrorFlag() override {}
    uint32_t GetNumHardwareBuffers() override { return 0; }
    const char* GetDeviceName() override { return s_deviceName; }
    const char* GetVendorName() override { return s_vendorName; }
    uint32_t GetEaxVersion() override { return s_eaxVersion; }
    uint32_t GetNum2dChannels() override { return static_cast<uint32_t>(s_hardware2d); }
    uint32_t GetNum3dChannels() override { return static_cast<uint32_t>(s_hardware3d); }
    uint32_t GetSpeakerConfig() override { return s_speakerConfig; }

    // Before the first play there is no channel to ask, so it returns false and leaves the
    // position unwritten.
    bool GetPosition(HSndBuffer buffer, uint32_t* position) override {
        CMixrBuffer* mixrsound = BufferOf(buffer);
        ASSERT(mixrsound);
        COsCritSectLock lock(Crit());
        if (!mixrsound->GetChannel())
            return false;
        return s_api->channelGetPosition(mixrsound->channel, position, TIME_UNIT_PCM_BYTES) == 0;
    }

    bool Init() override;

    bool LockSound(HSndBuffer buffer, uint32_t offset, uint32_t bytes, void** pointer1, uint32_t* bytes1,
                   void** pointer2, uint32_t* bytes2) override {
        CMixrBuffer* mixrsound = BufferOf(buffer);
        ASSERTMSG(mixrsound && mixrsound->GetSound(), "mixrsound && mixrsound->GetSound()");
        // The engine is given room for a second part even when the caller passes null for it, so
        // callers that expect one part may omit both pointers.
        void* second = nullptr;
        uint32_t secondBytes = 0;
        COsCritSectLock lock(Crit());
        bool ok = s_api->soundLock(mixrsound->GetSound(), offset, bytes, pointer1, &second, bytes1, &secondBytes) == 0;
        if (pointer2)
            *pointer2 = second;
        if (bytes2)
            *bytes2 = secondBytes;
        return ok;
    }

    bool UnlockSound(HSndBuffer buffer, void* pointer1, uint32_t bytes1, void* pointer2, uint32_t bytes2,
                     uint32_t) override {
        CMixrBuffer* mixrsound = BufferOf(buffer);
        ASSERTMSG(mixrsound && mixrsound->GetSound(), "mixrsound && mixrsound->GetSound()");
        COsCritSectLock lock(Crit());
        // The engine takes both pointers first and then both sizes, unlike this method's own
        // parameter order.
        return s_api->soundUnlock(mixrsound->GetSound(), pointer1, pointer2, bytes1, bytes2) == 0;
    }

    int32_t PlaySound(const SndInfo& info, const SndWaveFormat* format, HSndBuffer buffer) override;

    bool IsPlaying(HSndBuffer buffer) override {
        CMixrBuffer* mixrsound = BufferOf(buffer);
        bool playing = false;
        COsCritSectLock lock(Crit());
        // A buffer that was never played has no channel and counts as not playing.
        if (mixrsound->GetChannel())
            s_api->channelIsPlaying(mixrsound->channel, &playing);
        return playing;
    }

    // Works in two stages. The last reference to the buffer stops its channel, and the last buffer
    // on a clip frees the clip. With an original and two duplicates the shared count is 3, so the
    // clip goes with the third buffer, in whatever order they are released.
    uint32_t ReleaseSound(HSndBuffer buffer) override {
        CMixrBuffer* mixrsound = BufferOf(buffer);
        ASSERT(mixrsound);
        COsCritSectLock lock(Crit());
        uint32_t left = mixrsound->refs.fetch_sub(1) - 1;
        if (left > 0)
            return left;
        // The channel stops before its sound can go.
        if (mixrsound->hasChannel)
            s_api->channelStop(mixrsound->channel);
        CSharedSound* shared = mixrsound->shared;
        // fetch_sub returns the count before the subtraction, so 1 means that this was the last
        // user.
        if (shared->refs.fetch_sub(1) == 1) {
            s_api->soundRelease(shared->sound);
            delete shared;
        }
        delete mixrsound;
        return 0;
    }

    void SetEaxLimit(uint32_t version) override { s_eaxLimit = version; }
    void SetOptimizeStereo(bool on) override { s_optimizeStereo = on; }
    void SetMaxHardwareBuffers(uint32_t) override {}
    void SetEnvironment(const SndEnvironment*) override {}
    void SetSoundEnvironment(HSndBuffer, const SndSoundEnvironment*) override {}

    void Set3dSettings(float rolloff, float minDistanceFactor, float maxDistanceFactor, float defaultRange) override {
        ASSERT(s_system);
        // Only the rolloff goes to the engine. The other values are kept for PlaySound, which
        // works out distances from them, so sounds already playing keep the distances they started
        // with.
        s_settings = {rolloff, minDistanceFactor, maxDistanceFactor, defaultRange};
        COsCritSectLock lock(Crit());
        s_api->set3dSettings(s_system, 1.0f, DISTANCE_FACTOR, rolloff);
    }

    void StopLooping(HSndBuffer buffer) override {
        CMixrBuffer* mixrsound = Played(buffer);
        COsCritSectLock lock(Crit());
        // Takes back the endless loop count of -1 that PlaySound set.
        s_api->channelSetLoopCount(mixrsound->channel, 0);
    }

    void Update() override {
        ASSERT(s_system);
        COsCritSectLock lock(Crit());
        s_api->update(s_system);
    }

    // Takes an absolute rate in samples per second, whereas the frequency in SndInfo is a factor
    // on the format's rate.
    void SetFrequency(HSndBuffer buffer, uint32_t samplesPerSec) override {
        CMixrBuffer* mixrsound = Played(buffer);
        COsCritSectLock lock(Crit());
        s_api->channelSetFrequency(mixrsound->channel, static_cast<float>(samplesPerSec));
    }

    void UpdateListener(const Coord3f& position, const Coord3f& forward) override {
        ASSERT(s_system);
        COsCritSectLock lock(Crit());
        // The velocity is zero here and for each sound, so the engine is given no motion from
        // which to derive a Doppler shift.
        s_api->set3dListenerAttributes(s_system, 0, &position, &ZERO, &forward, &UP);
    }

    void SetPan(HSndBuffer buffer, float pan) override {
        CMixrBuffer* mixrsound = Played(buffer);
        COsCritSectLock lock(Crit());
        s_api->channelSetPan(mixrsound->channel, pan);
    }

    void Set3dPosition(HSndBuffer buffer, const Coord3f& position) override {
        ASSERT(s_system);
        CMixrBuffer* mixrsound = Played(buffer);
        COsCritSectLock lock(Crit());
        s_api->channelSet3dAttributes(mixrsound->channel, &position, &ZERO);
    }

    // Converts hundredths of a decibel to linear amplitude: 0 gives 1.0, -600 about 0.5 and -2000
    // gives 0.1. The clamp comes first, so a value out of range cannot amplify beyond the maximum.
    int32_t SetVolume(HSndBuffer buffer, int32_t millibels) override {
        CMixrBuffer* mixrsound = Played(buffer);
        float clamped = static_cast<float>(std::clamp(millibels, SND_VOLUME_MIN, SND_VOLUME_MAX));
        COsCritSectLock lock(Crit());
        return s_api->channelSetVolume(mixrsound->channel, std::pow(10.0f, clamped / 2000.0f));
    }
};

// Returns 0 on success and otherwise the engine's error code, in which case the buffer's channel
// fields are left as they were.
int32_t CMixrDevice::PlaySound(const SndInfo& info, const SndWaveFormat* format, HSndBuffer buffer) {
    CMixrBuffer* mixrsound = BufferOf(buffer);
    ASSERTMSG(mixrsound && mixrsound->GetSound(), "mixrsound && mixrsound->GetSound()");
    COsCritSectLock lock(Crit());
    uint32_t channel = 0;
    // Started paused on a channel the engine picks, so that everything below is in place before
    // the first sample is heard.
    if (int32_t result = s_api->playSound(s_system, -1, mixrsound->GetSound(), true, &channel); result != 0)
        return result;
    mixrsound->channel = channel;
    // Must be set before SetVolume, which asserts that the buffer has a channel.
    mixrsound->hasChannel = true;
    SetVolume(buffer, info.effectiveVolume);
    // A streamed buffer loops even if the sound itself is a one-shot.
    if (info.flags & (SND_FLAG_LOOPING | SND_FLAG_STREAMING))
        s_api->channelSetLoopCount(channel, -1);
    if (info.flags & SND_FLAG_PAN)
        s_api->channelSetPan(channel, info.pan);
    // A factor of 1.5 on a 22050 Hz format plays at 33075 Hz.
    if (info.flags & SND_FLAG_FREQUENCY)
        s_api->channelSetFrequency(channel, info.frequency * static_cast<float>(format->samplesPerSec));
    if (info.flags & SND_FLAG_3D) {
        Snd3dDistances distances = SndDevice3dDistances(info, s_settings);
        s_api->channelSet3dMinMaxDistance(channel, distances.minDistance, distances.maxDistance);
        s_api->channelSet3dAttributes(channel, &info.position, &ZERO);
    }
    s_api->channelSetPaused(channel, false);
    return 0;
}

// The engine's output of the type, set up and initialised; false when any step fails.
bool InitOutput(int32_t output) {
    if (s_api->setOutput(s_system, output) != 0)
        return false;
    // Cleared on each attempt, since Init may call this for several outputs and results of a
    // failed one must not remain.
    s_driverCount = 0;
    s_eaxKind = 0;
    s_eaxVersion = 0;
    s_api->getNumDrivers(s_system, &s_driverCount);

    // The real device behind the primary driver has the primary's capabilities.
    struct Caps {
        uint32_t caps = 0;
        int32_t minRate = 0, maxRate = 0, speakerMode = SPEAKER_STEREO;
        bool operator==(const Caps&) const = default;
    } reference;
    for (int32_t index = 0; index < s_driverCount; ++index) {
        char name[DRIVER_NAME_CHARS] = {};
        s_api->getDriverInfo(s_system, index, name, DRIVER_NAME_CHARS);
        Caps caps;
        s_api->getDriverCaps(s_system, index, &caps.caps, &caps.minRate, &caps.maxRate, &caps.speakerMode);
        if (std::strcmp(name, PRIMARY_DRIVER) == 0) {
            // Remembers the primary's capabilities for the entries that follow. The first other
            // driver with equal capabilities gives the device its name, so the primary has to be
            // listed before it.
            reference = caps;
        } else if (caps == reference) {
            CopyName(s_deviceName, name);
            s_eaxKind = EaxKindOf(caps.caps);
            // A kind of 4 with the default limit of 3 gives version 3.
            s_eaxVersion = std::min(s_eaxKind, s_eaxLimit);
            break;
        }
    }
    if (s_api->setSoftwareChannels(s_system, CHANNELS) != 0)
        return false;
    uint32_t caps = 0;
    int32_t speakerMode = 0;
    if (s_api->getDriverCaps(s_system, 0, &caps, nullptr, nullptr, &speakerMode) != 0)
        return false;
    s_speakerConfig = SpeakerConfigOf(speakerMode);
    s_api->setSpeakerMode(s_system, s_optimizeStereo ? SPEAKER_STEREO : speakerMode);

    uint32_t quality = SndGetQuality();
    // The first condition that holds decides: the capability bit outranks the fast-buffer setting,
    // and that outranks quality. At quality 2 this makes 6 blocks of 1024 samples, or 6144 in all.
    // More blocks add delay but give more slack against dropouts.
    int32_t count = (caps & 4)                             ? 10
                    : SndGetValue(SND_VALUE_SNDFASTBUF)    ? 4
                    : quality < 2                          ? 8
                    : quality == 2                         ? 6
                                                           : 4;
    s_api->setDspBufferSize(s_system, DSP_LENGTH, count);
    // Replaces the count just set: this output gets 10 blocks whatever the settings say.
    if (output == SND_MIXR_OUTPUT_WINMM)
        s_api->setDspBufferSize(s_system, DSP_LENGTH, 10);
    // Runs last, after the output, channels, speaker mode and buffers have been set.
    return s_api->init(s_system, CHANNELS, 0, nullptr) == 0 &&
           s_api->getHardwareChannels(s_system, &s_hardware2d, &s_hardware3d, nullptr) == 0;
}

const char* OutputName(int32_t output) {
    switch (output) {
    case SND_MIXR_OUTPUT_WINMM:
        return "WinMM";
    case SND_MIXR_OUTPUT_WASAPI:
        return "WASAPI";
    case SND_MIXR_OUTPUT_ASIO:
        return "ASIO";
    default:
        return "OpenAL";
    }
}

bool CMixrDevice::Init() {
    COsCritSectLock lock(Crit());
    auto fail = [] {
        LogMsgAnsi(LOG_TYPE_ERROR, "Unable to initialize Mixr.");
        return false;
    };
    if (!s_api || !SndGetWindow() || s_api->systemCreate(&s_system) != 0)
        return fail();
    // Reset before the outputs are tried, so that a machine where no driver matches the primary
    // reports the unknown name and not one from an earlier Init.
    CopyName(s_deviceName, SND_DEVICE_NAME_UNKNOWN);
    CopyName(s_vendorName, SND_VENDOR_NAME_UNKNOWN);
    // The output is chosen first, so that the drivers listed are the ones it plays on.
    // An output whose server or device is absent fails its init; the others follow in
    // the engine's order, so that a machine without that server still plays.
    const int32_t chosen = SndGetValue(SND_VALUE_SNDWINMM) ? SND_MIXR_OUTPUT_WINMM
                           : SndGetValue(SND_VALUE_SNDASIO) ? SND_MIXR_OUTPUT_ASIO
                                                            : SND_MIXR_OUTPUT_OPENAL;
    int32_t output = chosen;
    bool ready = InitOutput(output);
    // The chosen output is skipped because it has already been tried, and after a success the loop
    // does nothing more. The assignment inside the call keeps output equal to the one that worked,
    // for the log line below.
    for (int32_t next : SND_MIXR_OUTPUT_ORDER)
        if (!ready && next != chosen)
            ready = InitOutput(output = next);
    if (!ready)
        return fail();
    LogMsgAnsi(LOG_TYPE_DEBUG, "Mixr plays through the %s output.", OutputName(output));
    // The report is written once per program run, even if Init is called again.
    if (!s_reported) {
        s_reported = true;
        SndDeviceWriteReport("", static_cast<uint32_t>(s_hardware3d), static_cast<uint32_t>(s_hardware2d),
                             EAX_NAMES[std::min<uint32_t>(s_eaxKind, 4)], static_cast<uint32_t>(s_driverCount));
    }
    return true;
}

CMixrDevice s_mixr;

// The comma expression runs the registration for its effect while statics are initialised. It
// stands after s_mixr, because objects in one source file are built from top to bottom.
[[maybe_unused]] const bool s_registered = (SndDeviceRegister(SND_DEVICE_MIXR, &s_mixr), true);

}  // namespace

CSndDevice* MixrDevice() {
    return &s_mixr;
}

// Has to be called before Init, which fails on a null table. Only the pointer is kept, so the
// table must outlive the device's use of it.
void MixrDeviceSetApi(const SndMixrApi* api) {
    s_api = api;
}

const SndMixrApi* MixrDeviceGetApi() {
    return s_api;
}

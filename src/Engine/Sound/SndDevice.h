// The sound output device interface. Every sound the game plays reaches the
// loudspeakers through exactly one current device, an object of a class derived from
// CSndDevice; the sound system chooses, initialises and replaces it, and every other
// sound module talks to it only through the operations below.
// Policies:
// - Each device kind is one static object returned by its getter; there is no
//   creation or destruction, only Init and Shutdown.
// - Device buffers are opaque handles, reference counted by their device; no buffer
//   outlives the Shutdown of the device that made it.
// - Volumes are millibels: 0 is full volume, -10000 silent.
// - Each device makes its own operations safe for the interactive thread and the
//   decode thread.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"

#include <cstddef>
#include <cstdint>

// Sound types (bits 0-3 of the flags).
inline constexpr uint32_t SND_TYPE_MASK = 0x0000000F;
inline constexpr uint32_t SND_TYPE_BACKGROUND = 0;
inline constexpr uint32_t SND_TYPE_EFFECT = 1;
inline constexpr uint32_t SND_TYPE_UI = 2;
inline constexpr uint32_t SND_TYPE_MUSIC = 3;
inline constexpr uint32_t SND_TYPE_DIALOG = 4;

// Sound flags. Bits 0x00020000 and 0x00400000..0x08000000 mean nothing here and are
// carried along unchanged.
inline constexpr uint32_t SND_FLAG_LOOPING = 0x00000010;
inline constexpr uint32_t SND_FLAG_SINGLE = 0x00000020;
inline constexpr uint32_t SND_FLAG_NO_HANDLE = 0x00000040;
inline constexpr uint32_t SND_FLAG_HAS_VOLUME = 0x00000080;
inline constexpr uint32_t SND_FLAG_PAN = 0x00000100;
inline constexpr uint32_t SND_FLAG_FREQUENCY = 0x00000200;
inline constexpr uint32_t SND_FLAG_3D = 0x00000400;
inline constexpr uint32_t SND_FLAG_MOVING = 0x00000800;
inline constexpr uint32_t SND_FLAG_RANGED = 0x00001000;
inline constexpr uint32_t SND_FLAG_PRIORITY = 0x00002000;
inline constexpr uint32_t SND_FLAG_TIMED = 0x00004000;
inline constexpr uint32_t SND_FLAG_MUSIC_FINISH = 0x00008000;
inline constexpr uint32_t SND_FLAG_FILTER = 0x00010000;
inline constexpr uint32_t SND_FLAG_CATEGORY = 0x00040000;
inline constexpr uint32_t SND_FLAG_VOLUME_ENVELOPE = 0x00080000;
inline constexpr uint32_t SND_FLAG_FREQUENCY_ENVELOPE = 0x00100000;
inline constexpr uint32_t SND_FLAG_PAN_ENVELOPE = 0x00200000;
inline constexpr uint32_t SND_FLAG_SCRIPT_MUSIC = 0x10000000;
inline constexpr uint32_t SND_FLAG_COUNTED = 0x20000000;
inline constexpr uint32_t SND_FLAG_STREAMING = 0x40000000;
inline constexpr uint32_t SND_FLAG_UNOWNED = 0x80000000;
// The capability bits: a buffer made without one of them cannot use that control.
inline constexpr uint32_t SND_FLAG_CAPABILITIES = SND_FLAG_PAN | SND_FLAG_FREQUENCY | SND_FLAG_3D;
// Any of these makes a buffer play in a loop.
inline constexpr uint32_t SND_FLAG_LOOP_ANY = SND_FLAG_LOOPING | SND_FLAG_TIMED | SND_FLAG_STREAMING;

// Volume limits in millibels.
inline constexpr int32_t SND_VOLUME_MAX = 0;
inline constexpr int32_t SND_VOLUME_MIN = -10000;

// The wave format record as stored and exchanged: 18 bytes, packed, little-endian.
inline constexpr uint16_t SND_WAVE_FORMAT_PCM = 1;
#pragma pack(push, 1)
struct SndWaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};
#pragma pack(pop)
static_assert(sizeof(SndWaveFormat) == 18);
static_assert(offsetof(SndWaveFormat, samplesPerSec) == 4);
static_assert(offsetof(SndWaveFormat, avgBytesPerSec) == 8);
static_assert(offsetof(SndWaveFormat, blockAlign) == 12);
static_assert(offsetof(SndWaveFormat, bitsPerSample) == 14);
static_assert(offsetof(SndWaveFormat, extraSize) == 16);

// A key of an envelope: its value and its time in milliseconds since the start.
template <class V>
struct SndEnvelopeKey {
    V value;
    uint32_t time;
};

// An envelope: keys in increasing time order, the current key and the time elapsed
// since the envelope started.
inline constexpr uint32_t SND_ENVELOPE_GROWTH = 32;
template <class V>
struct SndEnvelope {
    TArray<SndEnvelopeKey<V>> keys{SND_ENVELOPE_GROWTH};
    uint32_t current = 0;
    uint32_t elapsed = 0;
};

// The description of one sound, built by the sound system's caller and read by the
// device in PlaySound.
struct SndInfo {
    uint32_t flags = 0;
    int32_t envelopeVolume = 0;   // mB; valid with SND_FLAG_HAS_VOLUME
    int32_t volume = 0;           // mB; the sound's own volume
    int32_t effectiveVolume = 0;  // mB, -10000..0; what the device applies
    float pan = 0.0f;             // -1 left .. 1 right
    float frequency = 0.0f;       // factor of the format's sample rate
    float range = 0.0f;           // with SND_FLAG_RANGED
    uint32_t timeLimit = 0;       // ms, with SND_FLAG_TIMED
    Coord3f position{};           // world position of a 3D sound
    uint32_t category = 0;        // with SND_FLAG_CATEGORY
    SndEnvelope<int32_t> volumeEnvelope;
    SndEnvelope<float> frequencyEnvelope;
    SndEnvelope<float> panEnvelope;
};

// The 3D settings handed to Set3dSettings, and the sound system's defaults.
struct Snd3dSettings {
    float rolloff;             // 0..10
    float minDistanceFactor;
    float maxDistanceFactor;
    float defaultRange;
};
inline constexpr Snd3dSettings SND_3D_SETTINGS_DEFAULT = {1.5f, 0.3f, 40.0f, 480.0f};

// The distances of a 3D buffer: the base range is the info's range with
// SND_FLAG_RANGED, else the default range; the factors of the settings scale it.
struct Snd3dDistances {
    float minDistance;
    float maxDistance;
};
Snd3dDistances SndDevice3dDistances(const SndInfo& info, const Snd3dSettings& settings);

// The volume a device applies for a requested one: below -10000 is taken as -10000.
// A value above 0 is the caller's error; each device treats it as it must.
int32_t SndDeviceVolume(int32_t millibels);

// Records of the environment computation, read by the device during the call.
struct SndEnvironment;
struct SndSoundEnvironment;

// A playable sound of a device.
struct SndDeviceBuffer;
using HSndBuffer = SndDeviceBuffer*;

// Writes the device report of the crash log ("DirectSound Device Info"): head, then
// the voice counts, the EAX support and the devices found.
void SndDeviceWriteReport(const char* head, uint32_t channels3d, uint32_t channels2d, const char* eax,
                          uint32_t devices);

// The text a device gives for a name it does not know.
inline constexpr const char SND_DEVICE_NAME_UNKNOWN[] = "Unknown Device";
inline constexpr const char SND_VENDOR_NAME_UNKNOWN[] = "Unknown Vendor";

// The device interface; the declaration order is the slot order.
class CSndDevice {
public:
    // Adds a reference; the new count.
    virtual uint32_t AddRefSound(HSndBuffer buffer) = 0;
    // A buffer of bytes in format with the controls of the capability bits, streaming
    // with SND_FLAG_STREAMING; data (may be null) is copied in. Null on failure.
    virtual HSndBuffer CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t bytes,
                                   const void* data) = 0;
    // Releases every device resource; Init may run again later.
    virtual void Shutdown() = 0;
    // A second buffer sharing the data; null when the device cannot make one.
    virtual HSndBuffer DuplicateSound(HSndBuffer buffer) = 0;
    // Nonzero once the device failed in a way that ends sound.
    virtual uint32_t GetErrorFlag() = 0;
    // Buffers held in hardware now.
    virtual uint32_t GetNumHardwareBuffers() = 0;
    // The device's name, SND_DEVICE_NAME_UNKNOWN when unknown.
    virtual const char* GetDeviceName() = 0;
    // EAX version in use, 0..5.
    virtual uint32_t GetEaxVersion() = 0;
    // Hardware 2D and 3D voices.
    virtual uint32_t GetNum2dChannels() = 0;
    virtual uint32_t GetNum3dChannels() = 0;
    // The play position in bytes.
    virtual bool GetPosition(HSndBuffer buffer, uint32_t* position) = 0;
    // The speaker configuration code.
    virtual uint32_t GetSpeakerConfig() = 0;
    // The vendor's name, SND_VENDOR_NAME_UNKNOWN when unknown.
    virtual const char* GetVendorName() = 0;
    // Opens the output.
    virtual bool Init() = 0;
    // Locks bytes at offset of a circular buffer for writing; the second region is the
    // wrapped part (pointer2 and bytes2 may be null when not wanted).
    virtual bool LockSound(HSndBuffer buffer, uint32_t offset, uint32_t bytes, void** pointer1,
                           uint32_t* bytes1, void** pointer2, uint32_t* bytes2) = 0;
    // Applies the info's volume, pan, frequency and 3D settings and starts the buffer
    // from its start, looping with any of SND_FLAG_LOOP_ANY. 0 on success.
    virtual int32_t PlaySound(const SndInfo& info, const SndWaveFormat* format, HSndBuffer buffer) = 0;
    // Nonzero while the buffer plays.
    virtual bool IsPlaying(HSndBuffer buffer) = 0;
    // Drops a reference; the references left.
    virtual uint32_t ReleaseSound(HSndBuffer buffer) = 0;
    // Caps the EAX version used.
    virtual void SetEaxLimit(uint32_t version) = 0;
    // Caps the buffers held in hardware.
    virtual void SetMaxHardwareBuffers(uint32_t count) = 0;
    // Stereo optimisation; given before Init.
    virtual void SetOptimizeStereo(bool on) = 0;
    // Stores the 3D settings; the rolloff reaches the listener at once.
    virtual void Set3dSettings(float rolloff, float minDistanceFactor, float maxDistanceFactor,
                               float defaultRange) = 0;
    // Resets the error flag.
    virtual void ClearErrorFlag() = 0;
    // A looping buffer plays on to its end once and stops.
    virtual void StopLooping(HSndBuffer buffer) = 0;
    // Per-frame work.
    virtual void Update() = 0;
    // Playback rate in samples per second.
    virtual void SetFrequency(HSndBuffer buffer, uint32_t samplesPerSec) = 0;
    // Moves and turns the listener and commits pending 3D changes.
    virtual void UpdateListener(const Coord3f& position, const Coord3f& forward) = 0;
    // Global reverb parameters.
    virtual void SetEnvironment(const SndEnvironment* environment) = 0;
    // Pan, -1 left .. 1 right.
    virtual void SetPan(HSndBuffer buffer, float pan) = 0;
    virtual void Set3dPosition(HSndBuffer buffer, const Coord3f& position) = 0;
    // Per-sound reverb send and occlusion.
    virtual void SetSoundEnvironment(HSndBuffer buffer, const SndSoundEnvironment* environment) = 0;
    // Volume in millibels (see SndDeviceVolume). 0 on success.
    virtual int32_t SetVolume(HSndBuffer buffer, int32_t millibels) = 0;
    // Ends a LockSound; written counts the bytes filled in the two regions.
    virtual bool UnlockSound(HSndBuffer buffer, void* pointer1, uint32_t bytes1, void* pointer2,
                             uint32_t bytes2, uint32_t written) = 0;

protected:
    // Devices are static objects, never deleted through the interface.
    ~CSndDevice() = default;
};

// Device preference ids (the value the sound options store).
inline constexpr uint32_t SND_DEVICE_AUTO = 0;  // Mixr without hardware 3D, else OpenAL
inline constexpr uint32_t SND_DEVICE_MIXR = 1;
inline constexpr uint32_t SND_DEVICE_DS = 2;
inline constexpr uint32_t SND_DEVICE_MUTE = 3;
inline constexpr uint32_t SND_DEVICE_NULL = 4;  // sound off; never initialised
inline constexpr uint32_t SND_DEVICE_OPENAL = 5;
// The 3D mode without hardware 3D, where the automatic choice takes the Mixr device.
inline constexpr uint32_t SND_3D_MODE_SOFTWARE = 2;

// The device for a preference id: an id above the last keeps current; when that gives
// no device (or the device's output is not built in), the null device.
CSndDevice* SndDeviceFromPreference(uint32_t id, uint32_t mode3d, CSndDevice* current);
// Makes an output device (SND_DEVICE_MIXR, SND_DEVICE_DS or SND_DEVICE_OPENAL) the
// one its preference id gives; null takes it out again. The built-in outputs register
// themselves at start-up. The device registered before.
CSndDevice* SndDeviceRegister(uint32_t id, CSndDevice* device);

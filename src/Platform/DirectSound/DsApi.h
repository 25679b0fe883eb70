// DirectSound as the DirectSound sound device uses it, under our own names: one table
// of the calls it makes on the sound object, its buffers, the 3D listener and the EAX
// property sets. Linux has no DirectSound; the built-in table is a silent stand-in
// that keeps buffers in memory and plays them at their own pace against the tick
// clock, with no hardware voices, no listener faults and no EAX. Tests swap in a fake.
#pragma once

#include <cstddef>
#include <cstdint>

// Results: 0 success, failures negative as DirectSound gives them.
using DsResult = int32_t;
inline constexpr DsResult DS_OK = 0;
inline constexpr DsResult DSERR_GENERIC = static_cast<DsResult>(0x80004005);
inline constexpr DsResult DSERR_UNSUPPORTED = static_cast<DsResult>(0x80004001);
inline constexpr DsResult DSERR_NODRIVER = static_cast<DsResult>(0x88780078);
inline constexpr DsResult DSERR_BUFFERLOST = static_cast<DsResult>(0x88780096);

// Buffer capability flags.
inline constexpr uint32_t DSBCAPS_PRIMARYBUFFER = 0x1;
inline constexpr uint32_t DSBCAPS_LOCHARDWARE = 0x4;
inline constexpr uint32_t DSBCAPS_LOCSOFTWARE = 0x8;
inline constexpr uint32_t DSBCAPS_CTRL3D = 0x10;
inline constexpr uint32_t DSBCAPS_CTRLFREQUENCY = 0x20;
inline constexpr uint32_t DSBCAPS_CTRLPAN = 0x40;
inline constexpr uint32_t DSBCAPS_CTRLVOLUME = 0x80;
inline constexpr uint32_t DSBCAPS_GLOBALFOCUS = 0x8000;
inline constexpr uint32_t DSBCAPS_GETCURRENTPOSITION2 = 0x10000;
inline constexpr uint32_t DSBCAPS_MUTE3DATMAXDISTANCE = 0x20000;
// Play flags and status bits.
inline constexpr uint32_t DSBPLAY_LOOPING = 0x1;
inline constexpr uint32_t DSBSTATUS_PLAYING = 0x1;
inline constexpr uint32_t DSBSTATUS_LOOPING = 0x4;
// Volumes and pans in hundredths of a decibel.
inline constexpr int32_t DSBVOLUME_MAX = 0;
inline constexpr int32_t DSBVOLUME_MIN = -10000;
// Cooperative levels, 3D application and speaker configurations.
inline constexpr uint32_t DSSCL_NORMAL = 1;
inline constexpr uint32_t DSSCL_PRIORITY = 2;
inline constexpr uint32_t DS3D_IMMEDIATE = 0;
inline constexpr uint32_t DS3D_DEFERRED = 1;
inline constexpr uint32_t DSSPEAKER_STEREO = 4;
// Property-set support bits.
inline constexpr uint32_t DS_PROPERTY_SUPPORT_GET_SET = 3;

struct DsGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
static_assert(sizeof(DsGuid) == 16);

// The wave format as DirectSound takes it: 18 bytes, packed.
#pragma pack(push, 1)
struct DsWaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};
#pragma pack(pop)
static_assert(sizeof(DsWaveFormat) == 18);

// A buffer description; size is 36, or 20 for the old form without the 3D algorithm.
struct DsBufferDesc {
    uint32_t size;
    uint32_t flags;
    uint32_t bytes;
    const DsWaveFormat* format;
    DsGuid algorithm;
};

struct DsObject;
struct DsBuffer;
struct DsListener;
struct DsPropertySet;

// Told of each output device; false stops the enumeration.
using DsEnumCallback = bool (*)(const DsGuid* id, const char* description, const char* module, void* context);

struct DsApi {
    DsResult (*create)(DsObject** ds);
    uint32_t (*release)(DsObject* ds);
    DsResult (*getSpeakerConfig)(DsObject* ds, uint32_t* config);
    DsResult (*setSpeakerConfig)(DsObject* ds, uint32_t config);
    DsResult (*setCooperativeLevel)(DsObject* ds, void* window, uint32_t level);
    DsResult (*createBuffer)(DsObject* ds, const DsBufferDesc* desc, DsBuffer** buffer);
    DsResult (*duplicateBuffer)(DsObject* ds, DsBuffer* original, DsBuffer** buffer);

    uint32_t (*bufferAddRef)(DsBuffer* buffer);
    // The references left.
    uint32_t (*bufferRelease)(DsBuffer* buffer);
    DsResult (*bufferGetCaps)(DsBuffer* buffer, uint32_t* flags, uint32_t* bytes);
    DsResult (*bufferGetFormat)(DsBuffer* buffer, DsWaveFormat* format);
    DsResult (*bufferSetFormat)(DsBuffer* buffer, const DsWaveFormat* format);
    DsResult (*bufferLock)(DsBuffer* buffer, uint32_t offset, uint32_t bytes, void** pointer1, uint32_t* bytes1,
                           void** pointer2, uint32_t* bytes2, uint32_t flags);
    DsResult (*bufferUnlock)(DsBuffer* buffer, void* pointer1, uint32_t bytes1, void* pointer2, uint32_t bytes2);
    DsResult (*bufferRestore)(DsBuffer* buffer);
    DsResult (*bufferPlay)(DsBuffer* buffer, uint32_t flags);
    DsResult (*bufferGetStatus)(DsBuffer* buffer, uint32_t* status);
    DsResult (*bufferGetCurrentPosition)(DsBuffer* buffer, uint32_t* play, uint32_t* write);
    DsResult (*bufferSetVolume)(DsBuffer* buffer, int32_t volume);
    DsResult (*bufferSetPan)(DsBuffer* buffer, int32_t pan);
    DsResult (*bufferSetFrequency)(DsBuffer* buffer, uint32_t frequency);
    // 3D control; fails on a buffer made without DSBCAPS_CTRL3D.
    DsResult (*buffer3dSetPosition)(DsBuffer* buffer, float x, float y, float z, uint32_t apply);
    DsResult (*buffer3dSetMinDistance)(DsBuffer* buffer, float distance, uint32_t apply);
    DsResult (*buffer3dSetMaxDistance)(DsBuffer* buffer, float distance, uint32_t apply);

    // The listener of a primary buffer made with DSBCAPS_CTRL3D.
    DsResult (*getListener)(DsBuffer* primary, DsListener** listener);
    uint32_t (*listenerRelease)(DsListener* listener);
    DsResult (*listenerSetPosition)(DsListener* listener, float x, float y, float z, uint32_t apply);
    DsResult (*listenerSetOrientation)(DsListener* listener, float fx, float fy, float fz, float tx, float ty,
                                       float tz, uint32_t apply);
    DsResult (*listenerSetDistanceFactor)(DsListener* listener, float factor, uint32_t apply);
    DsResult (*listenerSetRolloffFactor)(DsListener* listener, float factor, uint32_t apply);
    // A faulting driver throws from here.
    DsResult (*listenerCommitDeferredSettings)(DsListener* listener);

    // The EAX access point of a buffer.
    DsResult (*getPropertySet)(DsBuffer* buffer, DsPropertySet** set);
    uint32_t (*propertySetRelease)(DsPropertySet* set);
    DsResult (*propertyQuerySupport)(DsPropertySet* set, const DsGuid* property, uint32_t id, uint32_t* support);
    DsResult (*propertySet)(DsPropertySet* set, const DsGuid* property, uint32_t id, const void* data,
                            uint32_t bytes);

    DsResult (*enumerate)(DsEnumCallback callback, void* context);
    // The id of the default playback device.
    DsResult (*getDefaultDeviceId)(DsGuid* id);
    // The version words of a driver module and its company; false when unknown.
    bool (*getDriverVersion)(const char* module, uint32_t* versionMs, uint32_t* versionLs, char* company,
                             size_t companyChars);
};

// The silent stand-in.
const DsApi* DsStandIn();

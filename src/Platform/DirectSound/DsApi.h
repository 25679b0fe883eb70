// DirectSound as the game's DirectSound device and the sound engine's DirectSound
// output use it, under our own names: one table of the calls made on the sound object,
// its buffers, the 3D listener and buffers, the EAX property sets and capture. Linux
// has no DirectSound; the built-in table keeps buffers in memory and plays them through
// ALSA or silently. A device named for an ALSA PCM opens it for mmap access and a thread
// of its own mixes every playing secondary buffer of the device into the PCM's ring,
// period by period, with its volume, pan and frequency (3D buffers play unpositioned):
// a buffer's write cursor is where the mix has taken it to, its play cursor lies behind
// that by what the PCM holds beyond its hardware pointer. A capture device named for an
// ALSA PCM fills its looping buffer from the PCM the same way. The other devices are
// silent: their cursors move at the buffer's pace against the tick clock. With a manual
// device clock (for tests) cursors move only in DsStep, on the caller's thread, an ALSA
// device's mix and capture included, and what a silent buffer plays is kept for the
// test. By default the devices are ALSA's default PCM and the PCMs its hints name, when
// the default PCM opens; else one silent device each way without hardware voices or
// EAX. A PCM that does not open is refused with DSERR_NODRIVER and a log line. The
// caps, speaker configuration, entry points, refusals and per-call faults are set by
// DsConfigure; the game's device tests may still swap in a table of their own.
#pragma once

#include "Platform/WinMm/WaveFormat.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Results: 0 success, failures negative as DirectSound gives them.
using DsResult = int32_t;
inline constexpr DsResult DS_OK = 0;
inline constexpr DsResult DSERR_GENERIC = static_cast<DsResult>(0x80004005);
inline constexpr DsResult DSERR_UNSUPPORTED = static_cast<DsResult>(0x80004001);
inline constexpr DsResult DSERR_NODRIVER = static_cast<DsResult>(0x88780078);
inline constexpr DsResult DSERR_BUFFERLOST = static_cast<DsResult>(0x88780096);
inline constexpr DsResult DSERR_INVALIDPARAM = static_cast<DsResult>(0x80070057);
inline constexpr DsResult DSERR_OUTOFMEMORY = static_cast<DsResult>(0x8007000E);
inline constexpr DsResult DSERR_ALLOCATED = static_cast<DsResult>(0x8878000A);
inline constexpr DsResult DSERR_BADFORMAT = static_cast<DsResult>(0x88780064);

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
inline constexpr uint32_t DSBCAPS_LOCDEFER = 0x40000;
// Play flags and status bits.
inline constexpr uint32_t DSBPLAY_LOOPING = 0x1;
inline constexpr uint32_t DSBPLAY_LOCHARDWARE = 0x2;
inline constexpr uint32_t DSBPLAY_LOCSOFTWARE = 0x4;
inline constexpr uint32_t DSBSTATUS_BUFFERLOST = 0x2;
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
inline constexpr uint32_t DS3DMODE_NORMAL = 0;
inline constexpr uint32_t DS3DMODE_HEADRELATIVE = 1;
inline constexpr uint32_t DS3DMODE_DISABLE = 2;
inline constexpr uint32_t DSSPEAKER_STEREO = 4;
// Device caps flags.
inline constexpr uint32_t DSCAPS_EMULDRIVER = 0x20;
// Capture start flags.
inline constexpr uint32_t DSCBSTART_LOOPING = 0x1;
// Property-set support bits.
inline constexpr uint32_t DS_PROPERTY_SUPPORT_GET = 1;
inline constexpr uint32_t DS_PROPERTY_SUPPORT_SET = 2;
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
// The format's record is 40 bytes (a WaveFormat) when its tag is extensible.
struct DsBufferDesc {
    uint32_t size;
    uint32_t flags;
    uint32_t bytes;
    const DsWaveFormat* format;
    DsGuid algorithm;
};

// The EAX 2 and 3 property sets of the listener and of a buffer.
inline constexpr DsGuid DS_EAX3_LISTENER = {
    0xA8FA6882, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}};
inline constexpr DsGuid DS_EAX3_BUFFER = {
    0xA8FA6881, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}};
inline constexpr DsGuid DS_EAX2_LISTENER = {
    0x0306A6A8, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};
inline constexpr DsGuid DS_EAX2_BUFFER = {
    0x0306A6A7, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};

// The fields of a device's caps record that callers read.
struct DsCaps {
    uint32_t flags;
    uint32_t minSecondaryRate;
    uint32_t maxSecondaryRate;
    uint32_t maxHwMixingStreamingBuffers;
    uint32_t freeHwMixingStreamingBuffers;
    uint32_t maxHw3dAllBuffers;
    uint32_t freeHw3dStreamingBuffers;
};

struct DsVector {
    float x, y, z;
};

// All parameters of a 3D buffer.
struct Ds3dBufferParams {
    DsVector position;
    DsVector velocity;
    uint32_t insideConeAngle;
    uint32_t outsideConeAngle;
    DsVector coneOrientation;
    int32_t coneOutsideVolume;
    float minDistance;
    float maxDistance;
    uint32_t mode;
};

// All parameters of the listener.
struct DsListenerParams {
    DsVector position;
    DsVector velocity;
    DsVector forward;
    DsVector top;
    float distanceFactor;
    float rolloffFactor;
    float dopplerFactor;
};
static_assert(sizeof(DsListenerParams) == 60);

// A capture buffer description; format points at a wave format record (40 bytes when
// its tag is extensible).
struct DsCaptureBufferDesc {
    uint32_t size;
    uint32_t flags;
    uint32_t bytes;
    const WaveFormat* format;
};

struct DsObject;
struct DsBuffer;
struct DsListener;
struct DsPropertySet;
struct DsCapture;
struct DsCaptureBuffer;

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

    // Whether the library offers an entry point ("DirectSoundCreate8", "DirectSoundCreate",
    // "DirectSoundEnumerateA", "DirectSoundCaptureCreate8", "DirectSoundCaptureCreate",
    // "DirectSoundCaptureEnumerateA").
    bool (*hasEntry)(const char* name);
    // The system folder (UTF-8, '/' separated); a "d3d9.dll" file in it marks version 9.
    const char* (*systemDirectory)();
    // The handle of the desktop window.
    void* (*desktopWindow)();
    // The device of an enumerated id; null: the default device.
    DsResult (*createDevice)(const DsGuid* id, DsObject** ds);
    DsResult (*getCaps)(DsObject* ds, DsCaps* caps);
    DsResult (*bufferStop)(DsBuffer* buffer);
    DsResult (*bufferSetCurrentPosition)(DsBuffer* buffer, uint32_t position);
    // The 3D interface of a buffer made with DSBCAPS_CTRL3D: the buffer itself with one
    // more reference (given back by bufferRelease).
    DsResult (*bufferQuery3d)(DsBuffer* buffer, DsBuffer** buffer3d);
    DsResult (*buffer3dGetAll)(DsBuffer* buffer, Ds3dBufferParams* params);
    DsResult (*buffer3dSetAll)(DsBuffer* buffer, const Ds3dBufferParams* params, uint32_t apply);
    DsResult (*buffer3dSetMode)(DsBuffer* buffer, uint32_t mode, uint32_t apply);
    DsResult (*listenerSetAll)(DsListener* listener, const DsListenerParams* params, uint32_t apply);

    // Capture: devices as for output, a looping buffer filled at the format's rate.
    DsResult (*captureEnumerate)(DsEnumCallback callback, void* context);
    DsResult (*captureCreate)(const DsGuid* id, DsCapture** capture);
    uint32_t (*captureRelease)(DsCapture* capture);
    DsResult (*captureCreateBuffer)(DsCapture* capture, const DsCaptureBufferDesc* desc, DsCaptureBuffer** buffer);
    uint32_t (*captureBufferRelease)(DsCaptureBuffer* buffer);
    DsResult (*captureBufferStart)(DsCaptureBuffer* buffer, uint32_t flags);
    DsResult (*captureBufferStop)(DsCaptureBuffer* buffer);
    DsResult (*captureBufferGetPosition)(DsCaptureBuffer* buffer, uint32_t* capture, uint32_t* read);
    DsResult (*captureBufferLock)(DsCaptureBuffer* buffer, uint32_t offset, uint32_t bytes, void** pointer1,
                                  uint32_t* bytes1, void** pointer2, uint32_t* bytes2, uint32_t flags);
    DsResult (*captureBufferUnlock)(DsCaptureBuffer* buffer, void* pointer1, uint32_t bytes1, void* pointer2,
                                    uint32_t bytes2);

    // Reads a property into data (bytes at most); returned gets the bytes read.
    DsResult (*propertyGet)(DsPropertySet* set, const DsGuid* property, uint32_t id, void* data, uint32_t bytes,
                            uint32_t* returned);
    // Gives a deferred buffer its resources before it plays (flags as the location flags of play).
    DsResult (*bufferAcquireResources)(DsBuffer* buffer, uint32_t flags);
};

// The stand-in.
const DsApi* DsLibrary();

// ---- The configuration ---------------------------------------------------

// A property a card's property sets answer for (support: DS_PROPERTY_SUPPORT_... bits), and
// a value a property holds before anything is written.
struct DsPropertySupport {
    DsGuid set;
    uint32_t id;
    uint32_t support;
};
struct DsPropertyValue {
    DsGuid set;
    uint32_t id;
    std::vector<uint8_t> data;
};

struct DsDeviceConfig {
    DsGuid id;
    std::string description;
    std::string module = "none";
    DsCaps caps = {0, 100, 200000, 0, 0, 0, 0};
    uint32_t speakerConfig = DSSPEAKER_STEREO;
    // EAX: without a supported property the card offers no property sets.
    std::vector<DsPropertySupport> properties;
    std::vector<DsPropertyValue> values;
    std::string alsaName;  // the ALSA PCM it plays or records through; empty: silent
};

// Calls that can be made to fail.
enum class DsCall : int32_t {
    NONE,
    CREATE_DEVICE,
    GET_CAPS,
    COOPERATIVE_LEVEL,
    CREATE_BUFFER,
    SET_FORMAT,
    GET_LISTENER,
    DUPLICATE,
    QUERY_3D,
    LOCK,
    UNLOCK,
    PLAY,
    STOP,
    SET_VOLUME,
    SET_PAN,
    SET_FREQUENCY,
    SET_POSITION,
    GET_POSITION,
    GET_STATUS,
    SET_ALL_3D,
    SET_MODE_3D,
    LISTENER_SET_ALL,
    COMMIT,
    CAPTURE_CREATE,
    CAPTURE_CREATE_BUFFER,
    CAPTURE_START,
    CAPTURE_POSITION,
    CAPTURE_LOCK,
    GET_PROPERTY_SET,
    QUERY_SUPPORT,
    PROPERTY_GET,
    PROPERTY_SET,
    ACQUIRE,
    COUNT,
};

struct DsConfig {
    std::vector<DsDeviceConfig> devices;  // the default device is the first
    std::vector<DsDeviceConfig> captureDevices;
    bool listPrimary = true;  // enumeration first tells of the primary device (null id)
    bool hasCreate8 = true;
    bool hasCreate = true;
    bool hasCaptureCreate8 = true;
    bool hasCaptureEnumerate = true;
    std::string systemDirectory;  // empty: none
    bool manualClock = false;
    bool refuseCooperativeLevel = false;
    bool refusePrimaryFormat = false;
    DsCall failCall = DsCall::NONE;
    int32_t failSkip = 0;  // calls of that kind that succeed before the failures start
    DsResult failResult = DSERR_GENERIC;
};

// What a buffer is and has been asked (for tests).
struct DsBufferView {
    uint32_t flags;
    uint32_t bytes;
    WaveFormat format;  // the first 18 bytes unless the tag is extensible
    DsGuid algorithm;
    int32_t volume;
    int32_t pan;
    uint32_t frequency;
    bool playing;
    uint32_t playFlags;
    uint32_t restores;
    Ds3dBufferParams applied;   // the 3D parameters in effect
    bool pending;               // deferred 3D parameters wait for a commit
    uint32_t immediateSets;     // 3D parameter changes made at once
    uint32_t deferredSets;
    std::vector<uint8_t> data;
    std::vector<uint8_t> played;  // manual clock, silent device: every byte the play cursor passed
};

// A property write (failed ones too).
struct DsPropertyCall {
    DsGuid set;
    uint32_t id;
    std::vector<uint8_t> data;
    bool done;
};

struct DsListenerView {
    DsListenerParams applied;
    bool pending;
    uint32_t commits;
};

// Replaces the configuration (objects already made keep their device's); DsReset goes
// back to the default, and both clear the call counts and the manual clock.
void DsConfigure(const DsConfig& config);
void DsReset();
// Moves the manual clock: every playing buffer plays, every started capture buffer
// receives, the bytes of that time at its rate (an ALSA device mixes that time into its
// PCM, an ALSA capture buffer reads it from its PCM, before DsStep returns).
void DsStep(uint64_t microseconds);
// Marks every buffer made so far lost: its locks fail until it is restored, and it stops.
void DsLoseBuffers();
// Calls made of a kind since the last configuration, failed ones included.
uint32_t DsCallCount(DsCall call);
// Every property write since the last configuration, in order.
std::vector<DsPropertyCall> DsPropertyWrites();
DsBufferView DsInspectBuffer(DsBuffer* buffer);
DsListenerView DsInspectListener(DsListener* listener);
// The format a capture buffer was made with, and the value of byte i of the capture source.
WaveFormat DsCaptureFormat(DsCaptureBuffer* buffer);
uint8_t DsSourceByte(uint64_t i);

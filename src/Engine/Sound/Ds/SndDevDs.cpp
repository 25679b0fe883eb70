/*
 * Plays game sounds through a table of DirectSound calls, behind one device object that registers
 * itself when the program starts. Init picks the table, opens the interfaces, counts hardware
 * voices and settles the EAX level; after that, sounds are created, copied, played and released by
 * handles that are plain buffer pointers. The interfaces and settings are file-level variables
 * shared by the methods, and the listener pointer doubles as the test for whether 3D works.
 * Shutdown has to come before another Init, because Init writes over the held pointers. 3D changes
 * are mostly deferred and take effect together when UpdateListener commits them.
 */
#include "Engine/Sound/Ds/SndDevDs.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Sound/SndDevEax.h"
#include "Engine/Sound/SndMain.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr uint32_t NAME_CHARS = 48;
// The two sizes differ by 36 - 20 = 16 bytes, the length of the GUID that names the 3D algorithm.
// A buffer made with the old size therefore carries no algorithm choice.
constexpr uint32_t DESC_SIZE = 36;
constexpr uint32_t DESC_SIZE_OLD = 20;
constexpr uint32_t MAX_HARDWARE_DEFAULT = 256;
constexpr uint32_t EAX_LIMIT_DEFAULT = 5;
constexpr uint32_t EAX_LEVEL_MAX = 3;
constexpr uint32_t PROBE_MAX = 256;
constexpr uint32_t MODE_HARDWARE = 0;
// DirectSound takes this as metres per world unit, so 39.37 units make one metre.
constexpr float DISTANCE_FACTOR = 1.0f / 39.37f;

constexpr DsGuid ALGORITHM_DEFAULT = {0, 0, 0, {0, 0, 0, 0xC0, 0, 0, 0, 0}};
constexpr DsGuid ALGORITHM_NO_VIRTUALIZATION = {
    0xC241333F, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};
// 16-bit mono takes 2 bytes per sample frame, so 44100 * 2 = 88200 bytes per second. The stereo
// format below has 4-byte frames and so 176400. The rate, frame size and byte rate have to be
// changed together.
constexpr DsWaveFormat PROBE_FORMAT = {1, 1, 44100, 88200, 2, 16, 0};
constexpr DsWaveFormat PRIMARY_FORMAT = {1, 2, 44100, 176400, 4, 16, 0};

// The sets each EAX level needs, all supported through the probe buffer's property set.
struct EaxProbe {
    DsGuid set;
    uint32_t id;
};
constexpr EaxProbe EAX5_SETS[] = {
    {{0x57E13437, 0xB932, 0x4AB2, {0xB8, 0xBD, 0x52, 0x66, 0xC1, 0xA8, 0x87, 0xEE}}, 1},
    {{0x91F9590F, 0xC388, 0x407A, {0x84, 0xB0, 0x1B, 0xAE, 0x0E, 0xF7, 0x1A, 0xBC}}, 0x10001},
    {{0x8F5F7ACA, 0x9608, 0x4965, {0x81, 0x37, 0x82, 0x13, 0xC7, 0xB9, 0xD9, 0xDE}}, 0x10001},
    {{0x3C0F5252, 0x9834, 0x46F0, {0xA1, 0xD8, 0x5B, 0x95, 0xC4, 0xA0, 0x0A, 0x30}}, 0x10001},
    {{0xE2EB0EAA, 0xE806, 0x45E7, {0x9F, 0x86, 0x06, 0xC1, 0x57, 0x1A, 0x6F, 0xA3}}, 0x10001},
    {{0x5EDF82F0, 0x24A7, 0x4F38, {0x8E, 0x64, 0x2F, 0x09, 0xCA, 0x05, 0xDE, 0xE1}}, 1},
};
constexpr EaxProbe EAX4_SETS[] = {
    {{0x1D4870AD, 0x0DEF, 0x43C0, {0xA4, 0x0C, 0x52, 0x36, 0x32, 0x29, 0x63, 0x42}}, 1},
    {{0xC4D79F1E, 0xF1AC, 0x436B, {0xA8, 0x1D, 0xA7, 0x38, 0xE7, 0x04, 0x54, 0x69}}, 0x10001},
    {{0x08C00E96, 0x74BE, 0x4491, {0x93, 0xAA, 0xE8, 0xAD, 0x35, 0xA4, 0x91, 0x17}}, 0x10001},
    {{0x1D433B88, 0xF0F6, 0x4637, {0x91, 0x9F, 0x60, 0xE7, 0xE0, 0x6B, 0x5E, 0xDD}}, 0x10001},
    {{0xEFFF08EA, 0xC7D8, 0x44AB, {0x93, 0xAD, 0x6D, 0xBD, 0x5F, 0x91, 0x00, 0x64}}, 0x10001},
    {{0x1B86B823, 0x22DF, 0x4EAE, {0x8B, 0x3C, 0x12, 0x78, 0xCE, 0x54, 0x42, 0x27}}, 1},
};
constexpr EaxProbe EAX3_SETS[] = {{DS_EAX3_LISTENER, 1}, {DS_EAX3_BUFFER, 1}};
constexpr EaxProbe EAX2_SETS[] = {{DS_EAX2_LISTENER, 1}, {DS_EAX2_BUFFER, 1}};
struct EaxLevel {
    uint32_t level;
    const EaxProbe* sets;
    size_t count;
};
// Ordered from the highest level down, because DetectEax returns the first level whose sets are
// all supported.
constexpr EaxLevel EAX_LEVELS[] = {{5, EAX5_SETS, std::size(EAX5_SETS)},
                                   {4, EAX4_SETS, std::size(EAX4_SETS)},
                                   {3, EAX3_SETS, std::size(EAX3_SETS)},
                                   {2, EAX2_SETS, std::size(EAX2_SETS)}};
// Indexed directly by s_eaxVersion, so a new level in EAX_LEVELS needs a name here at its own
// number.
constexpr const char* EAX_NAMES[] = {"None", "EAX 1", "EAX 2", "EAX 3", "EAX 4", "EAX 5"};

// Kept apart from s_api so that a swap between Init and Shutdown doesn't send live interfaces to a
// different table. Init alone copies it over.
const DsApi* s_swappedApi = nullptr;
const DsApi* s_api = nullptr;
DsObject* s_ds = nullptr;
DsBuffer* s_primary = nullptr;
DsListener* s_listener = nullptr;
DsBuffer* s_probe = nullptr;
DsPropertySet* s_probeSet = nullptr;
// Starts at the full size on each Init and drops to the old size once CreateBuffer finds that only
// the old one is accepted.
uint32_t s_descSize = DESC_SIZE;
// Raised when a call reports no driver or when commits keep throwing. It stays up, even across
// Init, until ClearErrorFlag.
std::atomic<bool> s_errorFlag{false};
std::mutex s_hardwareMutex;
// Counts hardware streams from CreateSound and hardware copies from DuplicateSound, under
// s_hardwareMutex. The buffers Init makes for probing are not in it.
uint32_t s_hardwareBuffers = 0;
uint32_t s_maxHardwareBuffers = MAX_HARDWARE_DEFAULT;
uint32_t s_eaxLimit = EAX_LIMIT_DEFAULT;
bool s_optimizeStereo = false;
Snd3dSettings s_settings = {1.0f, 0.15f, 15.0f, 600.0f};
// The version is what detection found and what gets reported. The level below is what the device
// drives, at most EAX_LEVEL_MAX, and it falls to 0 if setting an environment fails.
uint32_t s_eaxVersion = 0;
uint32_t s_eaxLevel = 0;
uint32_t s_hardware2d = 0;
uint32_t s_hardware3d = 0;
uint32_t s_speakerConfig = 0;
char s_deviceName[NAME_CHARS] = "Unknown Device";
char s_vendorName[NAME_CHARS] = "Unknown Vendor";
uint32_t s_deviceCount = 0;
bool s_reported = false;
uint32_t s_commitExceptions = 0;

DsBuffer* Dsb(HSndBuffer buffer) {
    auto* dsb = reinterpret_cast<DsBuffer*>(buffer);
    ASSERT(dsb);
    return dsb;
}

// The output must have room for NAME_CHARS characters. Longer names are cut to 47 characters and
// the terminating null.
void CopyName(char* out, const char* name) {
    std::snprintf(out, NAME_CHARS, "%s", name);
}

void NoteNoDriver(DsResult result) {
    if (result == DSERR_NODRIVER)
        s_errorFlag = true;
}

// The low byte alone selects the code; the higher bits are masked off. For example 0x00050003
// gives 3 and so code 1, and a value without a case gives 0.
uint32_t SpeakerCodeOf(uint32_t config) {
    switch (config & 0xFF) {
        case 3: return 1;
        case 5: return 2;
        case 6: return 3;
        case 7: return 4;
        default: return 0;
    }
}

// Creates a buffer with the descriptor's size, falling back to the old 20-byte form
// for good when only that is accepted.
DsResult CreateBuffer(DsBufferDesc desc, DsBuffer** out) {
    desc.size = s_descSize;
    DsResult result = s_api->createBuffer(s_ds, &desc, out);
    // A failure for another reason, such as no free voice, also gets this second try, but the size
    // changes for good only if the try succeeds. The descriptor is a by-value copy, so the
    // caller's stays as it was.
    if (result != DS_OK && s_descSize == DESC_SIZE) {
        desc.size = DESC_SIZE_OLD;
        result = s_api->createBuffer(s_ds, &desc, out);
        if (result == DS_OK)
            s_descSize = DESC_SIZE_OLD;
    }
    return result;
}

void Release(DsBuffer*& buffer) {
    if (buffer)
        s_api->bufferRelease(buffer);
    buffer = nullptr;
}

// Hardware voices: buffers of the kind made one after another until none is left.
uint32_t ProbeVoices(bool check3D, bool check2D) {
    ASSERT(check3D || check2D);
    DsBufferDesc desc = {};
    desc.flags = check3D ? 0x100B4 : 0x100E4;
    desc.bytes = 16;
    desc.format = &PROBE_FORMAT;
    DsBuffer* made[PROBE_MAX] = {};
    uint32_t count = 0;
    while (count < PROBE_MAX && CreateBuffer(desc, &made[count]) == DS_OK)
        ++count;
    for (uint32_t i = 0; i < count; ++i)
        s_api->bufferRelease(made[i]);
    return count;
}

uint32_t DetectEax() {
    for (const EaxLevel& level : EAX_LEVELS) {
        // Skips levels above the limit: with a limit of 3, levels 5 and 4 are passed over and 3 is
        // the first one tried.
        if (s_eaxLimit <= level.level - 1)
            continue;
        // Without a probe property set this starts false, so no query is made, every level fails
        // and the result is 0.
        bool all = s_probeSet != nullptr;
        for (size_t i = 0; all && i < level.count; ++i) {
            uint32_t support = 0;
            // A set counts only when it can be both read and written; support for one of the two
            // is not enough.
            all = s_api->propertyQuerySupport(s_probeSet, &level.sets[i].set, level.sets[i].id, &support) == DS_OK &&
                  (support & DS_PROPERTY_SUPPORT_GET_SET) == DS_PROPERTY_SUPPORT_GET_SET;
        }
        if (all)
            return level.level;
    }
    return 0;
}

struct ReportState {
    DsGuid defaultId;
    std::string text;
};

// Called once per enumerated device; returning true keeps the enumeration going. Each device with
// an id adds to the count, but only the one matching the default id supplies the names and the
// report text.
bool ReportDevice(const DsGuid* id, const char* description, const char* module, void* context) {
    auto* report = static_cast<ReportState*>(context);
    if (!id || !description || !module)
        return true;
    s_deviceCount += 1;
    if (std::memcmp(id, &report->defaultId, sizeof(DsGuid)) != 0)
        return true;
    CopyName(s_deviceName, description);
    uint32_t ms = 0, ls = 0;
    char company[256] = {};
    // Without version information the device keeps its description as name, while the vendor name
    // stays at the unknown default and the report text stays empty.
    if (!s_api->getDriverVersion(module, &ms, &ls, company, sizeof company))
        return true;
    char line[512];
    std::snprintf(line, sizeof line,
                  "Description  = %s\r\nModule       = %s\r\nVersion (MS) = 0x%08x\r\nVersion (LS) = 0x%08x\r\n",
                  description, module, ms, ls);
    report->text += line;
    if (company[0]) {
        std::snprintf(line, sizeof line, "Company      = %s\r\n", company);
        report->text += line;
        CopyName(s_vendorName, company);
    }
    return true;
}

void WriteReport() {
    // The defaults go in first, because ReportDevice overwrites them only if it meets the default
    // device.
    CopyName(s_deviceName, SND_DEVICE_NAME_UNKNOWN);
    CopyName(s_vendorName, SND_VENDOR_NAME_UNKNOWN);
    ReportState report{};
    s_api->getDefaultDeviceId(&report.defaultId);
    s_api->enumerate(ReportDevice, &report);
    SndDeviceWriteReport(report.text.c_str(), s_hardware3d, s_hardware2d, EAX_NAMES[s_eaxVersion], s_deviceCount);
}

// Forgets every interface without calling into a driver that faulted.
void Forget() {
    s_ds = nullptr;
    s_primary = nullptr;
    s_listener = nullptr;
    s_probe = nullptr;
    s_probeSet = nullptr;
}

class CDsDevice final : public CSndDevice {
public:
    uint32_t AddRefSound(HSndBuffer buffer) override { return s_api->bufferAddRef(Dsb(buffer)); }

    HSndBuffer CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t bytes, const void* data) override;

    // Interfaces go in the reverse of the order they were obtained: the property set before its
    // probe buffer, the listener before the primary buffer, and the DirectSound object last. Each
    // pointer is cleared, so a second call does nothing. s_api is null until the first Init, hence
    // the early return.
    void Shutdown() override {
        if (!s_api)
            return;
        if (s_probeSet)
            s_api->propertySetRelease(s_probeSet);
        s_probeSet = nullptr;
        Release(s_probe);
        if (s_listener)
            s_api->listenerRelease(s_listener);
        s_listener = nullptr;
        Release(s_primary);
        if (s_ds)
            s_api->release(s_ds);
        s_ds = nullptr;
    }

    HSndBuffer DuplicateSound(HSndBuffer buffer) override;

    uint32_t GetErrorFlag() override { return s_errorFlag ? 1 : 0; }
    void ClearErrorFlag() override { s_errorFlag = false; }
    uint32_t GetNumHardwareBuffers() override {
        std::lock_guard<std::mutex> lock(s_hardwareMutex);
        return s_hardwareBuffers;
    }
    const char* GetDeviceName() override { return s_deviceName; }
    const char* GetVendorName() override { return s_vendorName; }
    uint32_t GetEaxVersion() override { return s_eaxVersion; }
    uint32_t GetNum2dChannels() override { return s_hardware2d; }
    uint32_t GetNum3dChannels() override { return s_hardware3d; }
    uint32_t GetSpeakerConfig() override { return s_speakerConfig; }
    void Update() override {}

    bool GetPosition(HSndBuffer buffer, uint32_t* position) override {
        return s_api->bufferGetCurrentPosition(Dsb(buffer), position, nullptr) == DS_OK;
    }

    bool Init() override;

    bool LockSound(HSndBuffer buffer, uint32_t offset, uint32_t bytes, void** pointer1, uint32_t* bytes1,
                   void** pointer2, uint32_t* bytes2) override {
        DsBuffer* dsb = Dsb(buffer);
        DsResult result = s_api->bufferLock(dsb, offset, bytes, pointer1, bytes1, pointer2, bytes2, 0);
        // A lost buffer is restored and locked once more. Restoring brings back the memory but not
        // the sound in it, so the caller has to write its data again. A second failure is returned
        // as false.
        if (result == DSERR_BUFFERLOST) {
            s_api->bufferRestore(dsb);
            result = s_api->bufferLock(dsb, offset, bytes, pointer1, bytes1, pointer2, bytes2, 0);
        }
        return result == DS_OK;
    }

    bool UnlockSound(HSndBuffer buffer, void* pointer1, uint32_t bytes1, void* pointer2, uint32_t bytes2,
                     uint32_t) override {
        return s_api->bufferUnlock(Dsb(buffer), pointer1, bytes1, pointer2, bytes2) == DS_OK;
    }

    int32_t PlaySound(const SndInfo& info, const SndWaveFormat* format, HSndBuffer buffer) override;

    bool IsPlaying(HSndBuffer buffer) override {
        uint32_t status = 0;
        DsResult result = s_api->bufferGetStatus(Dsb(buffer), &status);
        // A missing driver counts as not playing and raises the error flag. For other failures the
        // status is still 0 unless the call wrote it, which also reads as not playing.
        if (result == DSERR_NODRIVER) {
            s_errorFlag = true;
            return false;
        }
        return (status & DSBSTATUS_PLAYING) != 0;
    }

    uint32_t ReleaseSound(HSndBuffer buffer) override {
        DsBuffer* dsb = Dsb(buffer);
        uint32_t flags = 0;
        // The flags are read before the release, since the buffer may no longer exist afterwards.
        // The hardware slot is given back only when the last reference goes; with references left,
        // the buffer still occupies it.
        s_api->bufferGetCaps(dsb, &flags, nullptr);
        uint32_t left = s_api->bufferRelease(dsb);
        if ((flags & DSBCAPS_LOCHARDWARE) && left == 0) {
            std::lock_guard<std::mutex> lock(s_hardwareMutex);
            s_hardwareBuffers -= 1;
        }
        return left;
    }

    // Read during Init, both in detection and in choosing the level, so a change has no effect on
    // a running device.
    void SetEaxLimit(uint32_t version) override { s_eaxLimit = version; }
    void SetMaxHardwareBuffers(uint32_t count) override { s_maxHardwareBuffers = count; }
    void SetOptimizeStereo(bool on) override { s_optimizeStereo = on; }

    void Set3dSettings(float rolloff, float minDistanceFactor, float maxDistanceFactor, float defaultRange) override {
        // The rolloff goes to a live listener at once, while the other three values are picked up
        // by the next 3D sound in PlaySound. Without a listener, Init applies the stored rolloff
        // later.
        s_settings = {rolloff, minDistanceFactor, maxDistanceFactor, defaultRange};
        if (s_listener)
            s_api->listenerSetRolloffFactor(s_listener, rolloff, DS3D_IMMEDIATE);
    }

    // Playing a buffer again without the looping flag doesn't restart it; DirectSound lets it run
    // on to its end and stop there.
    void StopLooping(HSndBuffer buffer) override { s_api->bufferPlay(Dsb(buffer), 0); }

    void SetFrequency(HSndBuffer buffer, uint32_t samplesPerSec) override {
        s_api->bufferSetFrequency(Dsb(buffer), samplesPerSec);
    }

    void UpdateListener(const Coord3f& position, const Coord3f& forward) override {
        if (!s_listener)
            return;
        // Position and orientation are deferred, so that they and the sound positions set since
        // the last commit change in one step. Set3dPosition has to be called before this for a
        // move to show in the same update.
        s_api->listenerSetPosition(s_listener, position.x, position.y, position.z, DS3D_DEFERRED);
        s_api->listenerSetOrientation(s_listener, forward.x, forward.y, forward.z, 0.0f, 0.0f, -1.0f, DS3D_DEFERRED);
        try {
            s_api->listenerCommitDeferredSettings(s_listener);
        } catch (...) {
            LogMsgAnsi(LOG_TYPE_ERROR, "DirectSound initialization exception caught");
            // The count runs from Init and isn't reset by a commit that works, so the first
            // exception is tolerated and the second, however much later, raises the error flag.
            if (++s_commitExceptions >= 2) {
                s_errorFlag = true;
                LogMsgAnsi(LOG_TYPE_ERROR,
                           "DsDevice::UpdateListener(): Unhandled exception in CommitDeferredSettings().");
            }
        }
    }

    // Reverb belongs to the listener, but EAX properties are reached through a 3D buffer, which is
    // why the probe buffer and its property set are kept after Init.
    void SetEnvironment(const SndEnvironment* environment) override {
        if (!s_listener || !s_probeSet)
            return;
        DsResult result = DS_OK;
        if (s_eaxLevel == 2) {
            SndEaxListener2 block = SndEaxListener2From(*environment);
            result = s_api->propertySet(s_probeSet, &DS_EAX2_LISTENER, 1, &block, sizeof block);
        } else if (s_eaxLevel == 3) {
            SndEaxListener3 block = SndEaxListener3From(*environment);
            result = s_api->propertySet(s_probeSet, &DS_EAX3_LISTENER, 1, &block, sizeof block);
        } else {
            return;
        }
        if (result != DS_OK) {
            // EAX goes quietly until the next Init.
            s_api->propertySetRelease(s_probeSet);
            s_probeSet = nullptr;
            Release(s_probe);
            // Level 0 also makes SetSoundEnvironment return early, so per-sound reverb stops
            // together with the listener's.
            s_eaxLevel = 0;
        }
    }

    void SetPan(HSndBuffer buffer, float pan) override {
        // DirectSound pan is in hundredths of a decibel from -10000 to 10000, so pan must lie
        // within -1 to 1. For example 0.5 becomes 5000, which lowers the left channel by 50 dB.
        s_api->bufferSetPan(Dsb(buffer), static_cast<int32_t>(pan * 10000.0f));
    }

    void Set3dPosition(HSndBuffer buffer, const Coord3f& position) override {
        if (s_listener)
            s_api->buffer3dSetPosition(Dsb(buffer), position.x, position.y, position.z, DS3D_DEFERRED);
    }

    void SetSoundEnvironment(HSndBuffer buffer, const SndSoundEnvironment* environment) override {
        DsBuffer* dsb = Dsb(buffer);
        if (!s_eaxLevel)
            return;
        uint32_t flags = 0;
        s_api->bufferGetCaps(dsb, &flags, nullptr);
        // Both flags are needed: a software buffer or one without 3D control is left alone.
        if ((flags & (DSBCAPS_CTRL3D | DSBCAPS_LOCHARDWARE)) != (DSBCAPS_CTRL3D | DSBCAPS_LOCHARDWARE))
            return;
        DsPropertySet* set = nullptr;
        if (s_api->getPropertySet(dsb, &set) != DS_OK || !set)
            return;
        if (s_eaxLevel == 2) {
            SndEaxSource2 block = SndEaxSource2From(*environment);
            s_api->propertySet(set, &DS_EAX2_BUFFER, 1, &block, sizeof block);
        } else if (s_eaxLevel == 3) {
            SndEaxSource3 block = SndEaxSource3From(*environment, 0.0f, 1.0f);
            s_api->propertySet(set, &DS_EAX3_BUFFER, 1, &block, sizeof block);
        }
        // The property set is asked for anew on each call and released here, so it doesn't keep
        // the sound's buffer referenced.
        s_api->propertySetRelease(set);
    }

    int32_t SetVolume(HSndBuffer buffer, int32_t millibels) override {
        ASSERTMSG(millibels <= DSBVOLUME_MAX, "volume <= DSBVOLUME_MAX");
        return s_api->bufferSetVolume(Dsb(buffer), SndDeviceVolume(millibels));
    }
};

HSndBuffer CDsDevice::CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t bytes, const void* data) {
    DsBufferDesc desc = {};
    desc.flags = DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME;
    desc.bytes = bytes;
    DsWaveFormat dsFormat;
    // Copies raw bytes, so SndWaveFormat must begin with the same layout as DsWaveFormat. The copy
    // has to outlive the CreateBuffer call below, since the descriptor points to it.
    std::memcpy(&dsFormat, format, sizeof dsFormat);
    desc.format = &dsFormat;
    bool hardwareStream = false;
    if (flags & SND_FLAG_STREAMING) {
        desc.flags |= DSBCAPS_GETCURRENTPOSITION2;
        if (SndGet3dMode() == MODE_HARDWARE) {
            desc.flags |= DSBCAPS_LOCHARDWARE;
            desc.algorithm = ALGORITHM_DEFAULT;
            hardwareStream = true;
        } else {
            desc.flags |= DSBCAPS_LOCSOFTWARE;
        }
    } else {
        desc.flags |= DSBCAPS_LOCSOFTWARE;
    }
    if (flags & SND_FLAG_FREQUENCY)
        desc.flags |= DSBCAPS_CTRLFREQUENCY;
    // DirectSound refuses 3D and pan control on one buffer, so pan is the alternative. When there
    // is no listener, a 3D sound becomes a flat one and gets pan control if its flags ask for it.
    if ((flags & SND_FLAG_3D) && s_listener) {
        desc.flags |= DSBCAPS_CTRL3D | DSBCAPS_MUTE3DATMAXDISTANCE;
        if (!hardwareStream)
            desc.algorithm = SndGetQuality() < 3 ? ALGORITHM_NO_VIRTUALIZATION : ALGORITHM_DEFAULT;
    } else if (flags & SND_FLAG_PAN) {
        desc.flags |= DSBCAPS_CTRLPAN;
    }
    DsBuffer* dsb = nullptr;
    if (DsResult result = CreateBuffer(desc, &dsb); result != DS_OK) {
        NoteNoDriver(result);
        LogMsgAnsi(LOG_TYPE_ERROR, "DsDevice::CreateSound() failed %#x", static_cast<uint32_t>(result));
        return nullptr;
    }
    // With null data the buffer is returned unfilled, for the caller to write through LockSound.
    if (data) {
        void* p1 = nullptr;
        void* p2 = nullptr;
        uint32_t b1 = 0, b2 = 0;
        if (DsResult result = s_api->bufferLock(dsb, 0, bytes, &p1, &b1, &p2, &b2, 0); result != DS_OK) {
            LogMsgAnsi(LOG_TYPE_ERROR, "DsDev::CreateSound() lock failed %#x", static_cast<uint32_t>(result));
            s_api->bufferRelease(dsb);
            return nullptr;
        }
        // Locking the whole buffer from offset 0 never wraps, so the first region holds everything
        // and the second is empty.
        std::memcpy(p1, data, b1);
        if (DsResult result = s_api->bufferUnlock(dsb, p1, b1, p2, b2); result != DS_OK)
            LogMsgAnsi(LOG_TYPE_DEBUG, "DsDev::CreateSound() unlock failed %#x", static_cast<uint32_t>(result));
    }
    // Counted last, so the failure returns above have no slot to give back. The maximum isn't
    // checked here, but a stream counted here leaves one slot fewer for DuplicateSound.
    if (hardwareStream) {
        std::lock_guard<std::mutex> lock(s_hardwareMutex);
        s_hardwareBuffers += 1;
    }
    return reinterpret_cast<HSndBuffer>(dsb);
}

// Software mode goes straight to a DirectSound duplicate. Hardware mode tries a hardware copy for
// every sound and returns null if that fails. In the other modes only 3D sounds try hardware, and
// they fall back to a duplicate.
HSndBuffer CDsDevice::DuplicateSound(HSndBuffer buffer) {
    ASSERTMSG(buffer, "old_dsb");
    DsBuffer* old = reinterpret_cast<DsBuffer*>(buffer);
    uint32_t flags = 0, bytes = 0;
    s_api->bufferGetCaps(old, &flags, &bytes);
    uint32_t mode = SndGet3dMode();
    if (mode != SND_3D_MODE_SOFTWARE && (mode == MODE_HARDWARE || (flags & DSBCAPS_CTRL3D))) {
        // A slot is taken before the copy, so that the two threads never pass the maximum.
        bool room = false;
        {
            std::lock_guard<std::mutex> lock(s_hardwareMutex);
            // With a maximum of 256 and 255 in use, this call takes the last slot and the next one
            // finds no room. The lock is dropped before the slow buffer calls.
            if (s_hardwareBuffers < s_maxHardwareBuffers) {
                s_hardwareBuffers += 1;
                room = true;
            }
        }
        DsBuffer* copy = nullptr;
        if (room) {
            DsWaveFormat format{};
            s_api->bufferGetFormat(old, &format);
            DsBufferDesc desc = {};
            // The two location flags exclude each other, so the software one is removed before the
            // hardware one is added. The other abilities of the source carry over.
            desc.flags = (flags & ~DSBCAPS_LOCSOFTWARE) | DSBCAPS_LOCHARDWARE;
            desc.bytes = bytes;
            desc.format = &format;
            if (CreateBuffer(desc, &copy) == DS_OK) {
                void* to1 = nullptr;
                void* to2 = nullptr;
                void* from1 = nullptr;
                void* from2 = nullptr;
                uint32_t toBytes1 = 0, toBytes2 = 0, fromBytes1 = 0, fromBytes2 = 0;
                DsResult result = s_api->bufferLock(copy, 0, bytes, &to1, &toBytes1, &to2, &toBytes2, 0);
                if (result == DS_OK) {
                    // If the source can't be locked, the copy is unlocked first, and the branch
                    // below then releases it.
                    result = s_api->bufferLock(old, 0, bytes, &from1, &fromBytes1, &from2, &fromBytes2, 0);
                    if (result != DS_OK)
                        s_api->bufferUnlock(copy, to1, toBytes1, to2, toBytes2);
                }
                if (result != DS_OK) {
                    LogMsgAnsi(LOG_TYPE_DEBUG, "DsDev::DsLock() failed %#x", static_cast<uint32_t>(result));
                    s_api->bufferRelease(copy);
                    copy = nullptr;
                } else {
                    // The smaller of the two sizes is copied, so that neither buffer is overrun
                    // should they differ.
                    std::memcpy(to1, from1, std::min(toBytes1, fromBytes1));
                    DsResult a = s_api->bufferUnlock(old, from1, fromBytes1, from2, fromBytes2);
                    DsResult b = s_api->bufferUnlock(copy, to1, toBytes1, to2, toBytes2);
                    if (a != DS_OK || b != DS_OK)
                        LogMsgAnsi(LOG_TYPE_DEBUG, "DsUnlock failed %#x", static_cast<uint32_t>(a != DS_OK ? a : b));
                }
            } else {
                copy = nullptr;
            }
            // Covers both a refused buffer and a failed lock: the slot taken in advance is
            // returned.
            if (!copy) {
                std::lock_guard<std::mutex> lock(s_hardwareMutex);
                s_hardwareBuffers -= 1;
            }
        }
        if (copy)
            return reinterpret_cast<HSndBuffer>(copy);
    }
    if (mode == MODE_HARDWARE)
        return nullptr;
    DsBuffer* duplicate = nullptr;
    // A DirectSound duplicate shares the sample memory of its source, so nothing is copied, and
    // writing to one changes the other.
    DsResult result = s_api->duplicateBuffer(s_ds, old, &duplicate);
    NoteNoDriver(result);
    return result == DS_OK ? reinterpret_cast<HSndBuffer>(duplicate) : nullptr;
}

int32_t CDsDevice::PlaySound(const SndInfo& info, const SndWaveFormat* format, HSndBuffer buffer) {
    DsBuffer* dsb = Dsb(buffer);
    SetVolume(buffer, info.effectiveVolume);
    if (info.flags & SND_FLAG_PAN)
        SetPan(buffer, info.pan);
    if (info.flags & SND_FLAG_FREQUENCY) {
        // The sound's frequency is a factor on the format's rate: 22050 Hz with 1.5 plays at 33075
        // Hz. The format is read only for sounds with this flag.
        float hz = static_cast<float>(format->samplesPerSec) * info.frequency;
        s_api->bufferSetFrequency(dsb, static_cast<uint32_t>(hz));
    }
    uint32_t flags = 0;
    s_api->bufferGetCaps(dsb, &flags, nullptr);
    // The buffer's own flags are checked too, because a sound marked 3D may have been created
    // without 3D control when there was no listener.
    if (!s_errorFlag && (info.flags & SND_FLAG_3D) && s_listener && (flags & DSBCAPS_CTRL3D)) {
        Snd3dDistances distances = SndDevice3dDistances(info, s_settings);
        s_api->buffer3dSetMinDistance(dsb, distances.minDistance, DS3D_DEFERRED);
        s_api->buffer3dSetMaxDistance(dsb, distances.maxDistance, DS3D_DEFERRED);
        s_api->buffer3dSetPosition(dsb, info.position.x, info.position.y, info.position.z, DS3D_DEFERRED);
    }
    DsResult result = s_api->bufferPlay(dsb, (info.flags & SND_FLAG_LOOP_ANY) ? DSBPLAY_LOOPING : 0);
    NoteNoDriver(result);
    return result;
}

// Returns false if there is no window, if DirectSound can't be opened or if no primary buffer can
// be made. Lacking 3D, hardware voices or EAX is not a failure; the device then runs without them.
bool CDsDevice::Init() {
    s_api = s_swappedApi ? s_swappedApi : DsLibrary();
    try {
        s_deviceCount = 0;
        {
            std::lock_guard<std::mutex> lock(s_hardwareMutex);
            s_hardwareBuffers = 0;
        }
        void* window = SndGetWindow();
        if (!window || s_api->create(&s_ds) != DS_OK) {
            s_ds = nullptr;
            return false;
        }
        s_descSize = DESC_SIZE;
        uint32_t config = 0;
        // Read before the stereo override below, so s_speakerConfig holds the setup found and not
        // the one forced.
        s_api->getSpeakerConfig(s_ds, &config);
        s_speakerConfig = SpeakerCodeOf(config);
        if (s_optimizeStereo)
            s_api->setSpeakerConfig(s_ds, DSSPEAKER_STEREO);
        bool priority = s_api->setCooperativeLevel(s_ds, window, DSSCL_PRIORITY) == DS_OK;
        if (!priority)
            s_api->setCooperativeLevel(s_ds, window, DSSCL_NORMAL);

        DsBufferDesc primary = {};
        primary.flags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
        if (CreateBuffer(primary, &s_primary) != DS_OK) {
            // A primary buffer without 3D control is still usable, but it gives no listener, so
            // s_listener stays null and sounds play flat.
            primary.flags = DSBCAPS_PRIMARYBUFFER;
            if (CreateBuffer(primary, &s_primary) != DS_OK) {
                s_primary = nullptr;
                Shutdown();
                return false;
            }
        } else if (s_api->getListener(s_primary, &s_listener) == DS_OK && s_listener) {
            s_api->listenerSetDistanceFactor(s_listener, DISTANCE_FACTOR, DS3D_DEFERRED);
            s_api->listenerSetRolloffFactor(s_listener, s_settings.rolloff, DS3D_DEFERRED);
        } else {
            s_listener = nullptr;
        }
        // DirectSound lets the primary format be set only at priority level or above.
        if (priority)
            s_api->bufferSetFormat(s_primary, &PRIMARY_FORMAT);
        // Keeps the mixer running between sounds, so that it doesn't stop and start again with
        // each one.
        s_api->bufferPlay(s_primary, DSBPLAY_LOOPING);

        // Voices are counted before the probe buffer below is made, as that one holds a hardware
        // buffer itself and would lower the result.
        s_hardware3d = ProbeVoices(true, false);
        s_hardware2d = ProbeVoices(false, true);

        DsBufferDesc probe = {};
        probe.flags = DSBCAPS_CTRL3D | DSBCAPS_LOCHARDWARE;
        probe.bytes = 16;
        probe.format = &PROBE_FORMAT;
        if (CreateBuffer(probe, &s_probe) == DS_OK) {
            if (s_api->getPropertySet(s_probe, &s_probeSet) != DS_OK || !s_probeSet) {
                s_probeSet = nullptr;
                Release(s_probe);
            }
        } else {
            s_probe = nullptr;
        }
        s_eaxVersion = DetectEax();
        if (!s_reported) {
            s_reported = true;
            WriteReport();
        }
        // With version 5 and limit 5 this gives 3, the highest level SetEnvironment can write;
        // with version 0 it gives 0 and EAX stays off.
        s_eaxLevel = std::min({s_eaxVersion, s_eaxLimit, EAX_LEVEL_MAX});
        s_commitExceptions = 0;
        return true;
    } catch (...) {
        LogMsgAnsi(LOG_TYPE_ERROR, "DirectSound initialization exception caught");
        Forget();
        return false;
    }
}

CDsDevice s_dsDevice;

// Runs during static initialization. It has to stay below s_dsDevice, since objects in one source
// file are constructed in the order they are defined.
[[maybe_unused]] const bool s_registered = (SndDeviceRegister(SND_DEVICE_DS, &s_dsDevice), true);

}  // namespace

CSndDevice* DsDevice() {
    return &s_dsDevice;
}

void DsDeviceSetApi(const DsApi* api) {
    s_swappedApi = api;
}

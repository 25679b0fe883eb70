/*
 * Plays the engine's software mix through a looping DirectSound buffer, offers pools of 2D and 3D
 * voices, and records through a capture buffer. Calls go through the table in m_ds, which Load
 * sets on first use; the enumerations then fill the device lists that driver indices refer to.
 * InitEx creates the device, listener and pools, and undoes them with Close on failure. Start
 * makes the mix sample that Lock, Unlock and GetPosition work on, and Stop releases it. Update
 * sends listener changes to the card. Close returns the output to its unloaded state, so the next
 * call loads and enumerates afresh.
 */
#include "Platform/Mixr/SoundOutputDirectSound.h"

#include "External/Src/Mixr/src/SoundChannel.h"
#include "External/Src/Mixr/src/SoundChannelPool.h"
#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundCodec.h"
#include "External/Src/Mixr/src/SoundFileBackends.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOutputPlatform.h"
#include "External/Src/Mixr/src/SoundSpeakerMatrix.h"
#include "External/Src/Mixr/src/SoundString.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr int32_t MAX_CHANNELS_2D = 8;
constexpr uint32_t MIN_BUFFER_MS = 500;
// One of these bits in the init flags is enough for Load to note the 3D library.
constexpr uint32_t INIT_3D_LIBRARY = 0x200 | 0x400 | 0x800;
constexpr uint32_t MAX_USABLE_3D_BUFFERS = 200;

// Caps bits.
constexpr uint32_t CAPS_HARDWARE = 0x1;
constexpr uint32_t CAPS_EMULATED = 0x2;
constexpr uint32_t CAPS_OUTPUT_FORMATS = 0xFC;

// The EAX levels probed, best first, with their caps bits.
struct EaxProbe {
    int32_t level;
    uint32_t caps;
};
constexpr EaxProbe EAX_PROBES[] = {{SOUND_EAX4, 0x400}, {SOUND_EAX3, 0x200}, {SOUND_EAX2, 0x100}};

// The primary buffer's format: 16-bit stereo at 44100 Hz.
constexpr DsWaveFormat PRIMARY_FORMAT = {WAVE_TAG_PCM, 2, 44100, 176400, 4, 16, 0};

SoundOutputDirectSound* OutputOf(SoundOutputState* state) {
    return static_cast<SoundOutputDirectSound*>(state->output);
}

// The library: its presence, its version and the entry points it offers.
SoundResult Load(SoundOutputDirectSound* o) {
    // The table pointer doubles as the loaded mark. It is set as the last step, so a failed load
    // is tried again by the next call.
    if (o->m_ds)
        return SOUND_OK;
    const DsApi* ds = DsLibrary();
    // The 3D library is only kept loaded; nothing in it is called.
    o->m_has3dLibrary = (o->m_initFlags & INIT_3D_LIBRARY) != 0;
    // Works upwards from the oldest version: 3 with DirectSoundCreate alone, 8 with
    // DirectSoundCreate8, and 9 if d3d9.dll is found as well. With neither entry point the load
    // fails.
    int32_t version = 3;
    if (ds->hasEntry("DirectSoundCreate8"))
        version = 8;
    else if (!ds->hasEntry("DirectSoundCreate"))
        return SOUND_ERR_OUTPUT_INIT;
    if (version >= 8) {
        const std::string path = std::string(ds->systemDirectory()) + "\\d3d9.dll";
        // Without memory for the file object the version simply stays at 8.
        SoundFileDisk* file = SOUND_NEW(SoundFileDisk);
        if (file) {
            file->m_system = o->m_system;
            // Opened only to learn that the library exists, and closed again at once.
            if (SoundFileOpen(file, path.c_str(), 0, false, nullptr) == SOUND_OK) {
                SoundFileClose(file);
                version = 9;
            }
            SOUND_DELETE(file);
        }
    }
    // Missing capture entry points do not fail the load, since playback works without them.
    // RecordStart checks the first flag and EnumerateRecord the second.
    o->m_hasCaptureCreate = ds->hasEntry("DirectSoundCaptureCreate8");
    o->m_hasCaptureEnumerate = ds->hasEntry("DirectSoundCaptureEnumerateA");
    o->m_version = version;
    o->m_ds = ds;
    return SOUND_OK;
}

// Points straight at the output's own arrays and count, so one callback serves both the playback
// and the capture list.
struct DriverList {
    int32_t* count;
    char** names;
    DsGuid* ids;
};

// Keeps up to 32 devices, never the primary entry (no id); a name that cannot be
// copied skips its device. Always asks for more.
bool ListDevice(const DsGuid* id, const char* description, const char*, void* context) {
    auto* list = static_cast<DriverList*>(context);
    // The primary entry is left out because it is reached another way: a negative index makes
    // CreateDevice ask for the default device.
    if (*list->count >= SOUND_DSOUND_MAX_DRIVERS || !id)
        return true;
    const uint32_t bytes = SoundStrLen(description) + 1;
    char* copy = static_cast<char*>(SOUND_ALLOC(bytes));
    if (!copy)
        return true;
    memcpy(copy, description, bytes);
    // Name and id share an index, and the count goes up after both are stored.
    list->names[*list->count] = copy;
    list->ids[*list->count] = *id;
    *list->count += 1;
    return true;
}

// Goes over every slot and not just the counted ones; empty slots are null and are skipped.
void FreeNames(char** names, int32_t* count) {
    for (int32_t i = 0; i < SOUND_DSOUND_MAX_DRIVERS; ++i) {
        if (names[i])
            SOUND_FREE(names[i]);
        names[i] = nullptr;
    }
    *count = 0;
}

// Runs once until Close clears the flag, so indices keep their meaning between calls. Load must
// come first because the enumeration is a call into the library.
SoundResult Enumerate(SoundOutputDirectSound* o) {
    if (o->m_enumerated)
        return SOUND_OK;
    SoundResult result = Load(o);
    if (result != SOUND_OK)
        return result;
    // Sets the count back to 0, from where ListDevice appends.
    FreeNames(o->m_driverNames, &o->m_driverCount);
    DriverList list = {&o->m_driverCount, o->m_driverNames, o->m_driverIds};
    o->m_ds->enumerate(ListDevice, &list);
    // Set even if no device was found; an empty list is a valid outcome, and the callers check the
    // count.
    o->m_enumerated = true;
    return SOUND_OK;
}

SoundResult EnumerateRecord(SoundOutputDirectSound* o) {
    if (o->m_recordEnumerated)
        return SOUND_OK;
    SoundResult result = Load(o);
    if (result != SOUND_OK)
        return result;
    FreeNames(o->m_recordDriverNames, &o->m_recordDriverCount);
    // Without the capture enumeration the list stays empty and the call still succeeds.
    // RecordStart can then use the default device.
    if (o->m_hasCaptureEnumerate) {
        DriverList list = {&o->m_recordDriverCount, o->m_recordDriverNames, o->m_recordDriverIds};
        o->m_ds->captureEnumerate(ListDevice, &list);
    }
    o->m_recordEnumerated = true;
    return SOUND_OK;
}

// Shared by the playback and recording lists. Name and GUID are both optional, so a caller may ask
// for either alone.
SoundResult CopyInfo(int32_t index, int32_t count, char* const* names, const DsGuid* ids, char* name,
                     int32_t capacity, SoundGuid* guid) {
    if (index < 0 || index >= count)
        return SOUND_ERR_INVALID_PARAM;
    // The last character is set to 0 whatever was copied: a capacity of 4 leaves room for three
    // characters and the terminator.
    if (name && capacity > 0) {
        SoundStrCopyN(name, names[index], static_cast<uint32_t>(capacity - 1));
        name[capacity - 1] = 0;
    }
    if (guid)
        memcpy(guid->bytes, &ids[index], sizeof(guid->bytes));
    return SOUND_OK;
}

// The 3D voices a card offers: none when it reports no 3D buffers or more than it can
// have, or is an emulated driver.
int32_t Usable3d(const DsCaps& caps) {
    // With 64 buffers in total and 32 free for streaming the answer is 32; with 201 in total it is
    // 0.
    if (caps.maxHw3dAllBuffers == 0 || caps.maxHw3dAllBuffers > MAX_USABLE_3D_BUFFERS ||
        (caps.flags & DSCAPS_EMULDRIVER))
        return 0;
    // This is the free count and can itself be 0, which callers treat like a card without 3D
    // voices.
    return static_cast<int32_t>(caps.freeHw3dStreamingBuffers);
}

// Needs a loaded library if anything is held, which is why its callers test m_ds first. With
// nothing held it only clears the fields.
void ReleaseCapture(SoundOutputDirectSound* o) {
    // The buffer is stopped and released before the device that made it.
    if (o->m_captureBuffer) {
        o->m_ds->captureBufferStop(o->m_captureBuffer);
        o->m_ds->captureBufferRelease(o->m_captureBuffer);
    }
    o->m_captureBuffer = nullptr;
    o->m_recordTarget = nullptr;
    if (o->m_captureDevice)
        o->m_ds->captureRelease(o->m_captureDevice);
    o->m_captureDevice = nullptr;
}

// The voices were built by placement new in one raw block, so each destructor is called by hand
// before the block is freed. BuildPool sets the count once all are constructed, and both are reset
// here for a repeated Close.
void FreeChannels(SoundChannelDirectSound** channels, int32_t* count) {
    if (*channels) {
        for (int32_t i = 0; i < *count; ++i)
            (*channels)[i].~SoundChannelDirectSound();
        SOUND_FREE(*channels);
    }
    *channels = nullptr;
    *count = 0;
}

// The first EAX level the card passes; its caps bit.
uint32_t DetectEax(SoundOutputDirectSound* o) {
    // The probes run on the current device, so it must have been created. A level that passes
    // keeps what its probe set up until Close releases it.
    for (const EaxProbe& probe : EAX_PROBES) {
        if (SoundDirectSoundProbeEax(o, probe.level)) {
            o->m_eaxLevel = probe.level;
            return probe.caps;
        }
        // Drops what the failed probe may have left before the next level is tried.
        SoundDirectSoundReleaseEax(o, probe.level);
    }
    o->m_eaxLevel = SOUND_EAX_NONE;
    return 0;
}

// Takes things down from the top: EAX, pools, voices, capture, listener, device, and the library
// table last, because the releases go through it. Each field is cleared, so it can follow a
// partial init and can run again.
SoundResult Close(SoundOutputState* state) {
    SoundOutputDirectSound* o = OutputOf(state);
    SoundDirectSoundReleaseEax(o, o->m_eaxLevel);
    o->m_eaxLevel = SOUND_EAX_NONE;
    // The pools go before the voices because they hold pointers to them.
    if (o->m_pool2d)
        SoundChannelPoolRelease(o->m_pool2d);
    if (o->m_pool3d)
        SoundChannelPoolRelease(o->m_pool3d);
    o->m_pool2d = o->m_pool3d = nullptr;
    FreeChannels(&o->m_channels2d, &o->m_count2d);
    FreeChannels(&o->m_channels3d, &o->m_count3d);
    // Null if Load never succeeded, and then there is no device or capture to release.
    if (o->m_ds) {
        ReleaseCapture(o);
        if (o->m_listener)
            o->m_ds->listenerRelease(o->m_listener);
        if (o->m_device)
            o->m_ds->release(o->m_device);
    }
    o->m_listener = nullptr;
    o->m_device = nullptr;
    // With the table gone, the next Load finds the entry points again.
    o->m_ds = nullptr;
    o->m_has3dLibrary = false;
    FreeNames(o->m_driverNames, &o->m_driverCount);
    FreeNames(o->m_recordDriverNames, &o->m_recordDriverCount);
    // The names were just freed, so the lists have to be built anew before an index can be used.
    o->m_enumerated = o->m_recordEnumerated = false;
    return SOUND_OK;
}

// The device of a driver index (negative: the default device), with COM noted once.
SoundResult CreateDevice(SoundOutputDirectSound* o, int32_t index) {
    // Compares with the enumerated count, so Enumerate must have run before.
    if (index >= o->m_driverCount)
        return SOUND_ERR_OUTPUT_INIT;
    // COM needs nothing here; the first use is only noted.
    o->m_comInitialised = true;
    // DirectSound takes a null id as the default device.
    const DsGuid* id = index < 0 ? nullptr : &o->m_driverIds[index];
    return o->m_ds->createDevice(id, &o->m_device) == DS_OK ? SOUND_OK : SOUND_ERR_OUTPUT_INIT;
}

// The count is written even when the enumeration fails, so the caller gets a defined value along
// with the error.
SoundResult GetNumDrivers(SoundOutputState* state, int32_t* count) {
    if (!count)
        return SOUND_ERR_INVALID_PARAM;
    SoundOutputDirectSound* o = OutputOf(state);
    SoundResult result = Enumerate(o);
    *count = o->m_driverCount;
    return result;
}

SoundResult GetDriverInfo(SoundOutputState* state, int32_t index, char* name, int32_t capacity, SoundGuid* guid) {
    SoundOutputDirectSound* o = OutputOf(state);
    SoundResult result = Enumerate(o);
    if (result != SOUND_OK)
        return result;
    return CopyInfo(index, o->m_driverCount, o->m_driverNames, o->m_driverIds, name, capacity, guid);
}

int32_t SpeakerModeOf(uint32_t config, int32_t mode) {
    // The upper half of the value carries extra settings and is masked off: 0x00140004 is treated
    // as 4 and gives stereo. A value without a case keeps the mode passed in.
    switch (config & 0xFFFF) {
    case 1:
    case 4:
        return SOUND_SPEAKERMODE_STEREO;
    case 2:
        return SOUND_SPEAKERMODE_MONO;
    case 3:
        return SOUND_SPEAKERMODE_QUAD;
    case 5:
        return SOUND_SPEAKERMODE_SURROUND;
    case 6:
        return SOUND_SPEAKERMODE_5POINT1;
    case 7:
    case 8:
        return SOUND_SPEAKERMODE_7POINT1;
    default:
        return mode;
    }
}

// Creates a device just for the questions and ends in Close, which also drops pools, lists and the
// library table. It therefore belongs before InitEx and not on a running output. Pointers to the
// results must be valid; they are written without a check.
SoundResult GetDriverCaps(SoundOutputState* state, int32_t index, uint32_t* caps, int32_t* minRate, int32_t* maxRate,
                          int32_t* speakerMode, int32_t* hardware2d, int32_t* hardware3d, int32_t* hardwareTotal) {
    SoundOutputDirectSound* o = OutputOf(state);
    SoundResult result = Enumerate(o);
    if (result != SOUND_OK)
        return result;
    if (o->m_driverCount == 0)
        return SOUND_ERR_OUTPUT_INIT;
    DsCaps c = {};
    if (CreateDevice(o, index) != SOUND_OK || o->m_ds->getCaps(o->m_device, &c) != DS_OK) {
        Close(state);
        return SOUND_ERR_OUTPUT_INIT;
    }
    *minRate = static_cast<int32_t>(c.minSecondaryRate);
    *maxRate = static_cast<int32_t>(c.maxSecondaryRate);
    *hardware2d = c.freeHwMixingStreamingBuffers ? static_cast<int32_t>(c.freeHwMixingStreamingBuffers)
                                                 : SOUND_DSOUND_EMULATED_VOICES;
    *hardware3d = Usable3d(c);
    // Bits are added to what the caller passed in, so the caps should start at 0.
    if (c.flags & DSCAPS_EMULDRIVER)
        *caps |= CAPS_EMULATED;
    // Without hardware 3D voices the rate range is the software one, 100 to 200000, in place of
    // the driver's own figures. InitDevice chooses its range the same way.
    if (*hardware3d) {
        *caps |= CAPS_HARDWARE;
    } else {
        *minRate = 100;
        *maxRate = 200000;
    }
    *hardwareTotal = *hardware2d + *hardware3d;
    if (o->m_version == 9)
        *caps |= CAPS_OUTPUT_FORMATS;
    // EAX belongs to hardware 3D voices, so other cards are not probed. The level found is
    // released by the Close below.
    if (*hardware3d)
        *caps |= DetectEax(o);
    // If the query fails, the caller's speaker mode stays as it was.
    uint32_t config = 0;
    if (o->m_ds->getSpeakerConfig(o->m_device, &config) == DS_OK)
        *speakerMode = SpeakerModeOf(config, *speakerMode);
    Close(state);
    return SOUND_OK;
}

// A pool of count voices of a class.
template <class Channel>
SoundResult BuildPool(SoundOutputDirectSound* o, int32_t count, SoundChannelPool** pool,
                      SoundChannelDirectSound** channels, int32_t* built) {
    // The block is indexed with the base class as element type, which is only right while the EAX
    // classes add no data of their own.
    static_assert(sizeof(Channel) == sizeof(SoundChannelDirectSound));
    // No voices means no pool: the pointers stay null and this counts as success.
    if (count <= 0)
        return SOUND_OK;
    SoundResult result = SoundChannelPoolInit(pool, o->m_system, o, count);
    if (result != SOUND_OK)
        return result == SOUND_ERR_INVALID_PARAM ? SOUND_ERR_MEMORY : result;
    // If this fails, the pool made above stays in *pool, where Close finds and releases it.
    void* block = SOUND_ALLOC_ZERO(static_cast<uint32_t>(sizeof(Channel) * count));
    if (!block)
        return SOUND_ERR_MEMORY;
    // The classes differ only in their operations, so the block is one array of voices.
    *channels = static_cast<SoundChannelDirectSound*>(block);
    for (int32_t i = 0; i < count; ++i)
        new (&(*channels)[i]) Channel;
    *built = count;
    // The built count is already set here, so if the pool refuses a voice, Close still destroys
    // all of them.
    for (int32_t i = 0; i < count; ++i)
        if ((result = SoundChannelPoolSetChannel(*pool, i, &(*channels)[i], nullptr)) != SOUND_OK)
            return result;
    return SOUND_OK;
}

// Returns at the first failure and undoes nothing itself; InitEx calls Close for that. The steps
// depend on each other: voice counts need the device's caps, the EAX probes need the device, and
// the class of the 3D voices needs the EAX level.
SoundResult InitDevice(SoundOutputDirectSound* o, int32_t driver, uint32_t flags, int32_t* rate, int32_t bufferLength,
                       int32_t bufferCount, void* window) {
    SoundResult result = Enumerate(o);
    if (result != SOUND_OK)
        return result;
    if (o->m_driverCount == 0)
        return SOUND_ERR_OUTPUT_INIT;
    o->m_initFlags = flags;
    if ((result = CreateDevice(o, driver)) != SOUND_OK)
        return result;
    const DsApi* ds = o->m_ds;
    o->m_desktopWindow = window == nullptr;
    if (!window)
        window = ds->desktopWindow();
    // DirectSound ties the cooperative level to a window, hence the desktop window as a fallback.
    // Priority level is what permits setting the primary buffer's format below.
    if (ds->setCooperativeLevel(o->m_device, window, DSSCL_PRIORITY) != DS_OK)
        return SOUND_ERR_OUTPUT_BUSY;
    SoundSystem* s = o->m_system;
    o->m_speakerMode = s ? s->m_speakerMode : SOUND_SPEAKERMODE_STEREO;
    DsCaps c = {};
    if (ds->getCaps(o->m_device, &c) != DS_OK)
        return SOUND_ERR_OUTPUT_INIT;
    o->m_minRate = static_cast<float>(c.minSecondaryRate);
    o->m_maxRate = static_cast<float>(c.maxSecondaryRate);
    // A card without free streaming voices gets the fixed number of emulated ones, and the flag
    // records the difference.
    int32_t count2d = static_cast<int32_t>(c.freeHwMixingStreamingBuffers);
    o->m_emulated2d = count2d == 0;
    if (o->m_emulated2d)
        count2d = SOUND_DSOUND_EMULATED_VOICES;
    int32_t count3d = Usable3d(c);
    o->m_emulated3d = count3d == 0;
    if (o->m_emulated3d) {
        o->m_minRate = 100.0f;
        o->m_maxRate = 200000.0f;
        count3d = SOUND_DSOUND_EMULATED_VOICES;
    }
    if (s) {
        // With a minimum of 16 and a maximum of 32, a card with 8 voices gets none, one with 20
        // keeps 20 and one with 64 is cut to 32. The limits apply to emulated voices too.
        const int32_t* limits = s->m_outputValues;  // minimum and maximum 2D, then 3D
        count2d = count2d < limits[0] ? 0 : std::min(count2d, limits[1]);
        count3d = count3d < limits[2] ? 0 : std::min(count3d, limits[3]);
    }
    // The buffer always holds at least half a second; the blocks added lie between the
    // block the mixer fills and the cursor.
    o->m_blockLength = static_cast<uint32_t>(bufferLength);
    o->m_blockCount = bufferCount;
    // A rate of zero or less becomes 1, which keeps the division below defined.
    const uint64_t r = *rate > 0 ? static_cast<uint64_t>(*rate) : 1;
    // With blocks of 1024 frames, 4 blocks and 48000 Hz the buffer lasts 85 ms. Blocks are added
    // up to 24, since 23 give 490 ms and 24 give 512, so 20 are extra. The product is taken in 64
    // bits so it cannot overflow, and a block length of 0 ends the loop, which could otherwise not
    // finish.
    while (uint64_t{o->m_blockLength} * static_cast<uint64_t>(o->m_blockCount) * 1000 / r < MIN_BUFFER_MS &&
           o->m_blockLength > 0)
        o->m_blockCount += 1;
    o->m_extraBlocks = o->m_blockCount - bufferCount;

    DsBufferDesc primaryDesc = {};
    // The size field tells the library which layout of the description it gets; versions before 8
    // expect the shorter one.
    primaryDesc.size = o->m_version < 8 ? 20 : 36;
    // The 3D listener can only be had from a primary buffer created with 3D control.
    primaryDesc.flags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    DsBuffer* primary = nullptr;
    if (ds->createBuffer(o->m_device, &primaryDesc, &primary) != DS_OK)
        return SOUND_ERR_OUTPUT_ALLOCATED;
    if (ds->bufferSetFormat(primary, &PRIMARY_FORMAT) != DS_OK) {
        ds->bufferRelease(primary);
        return SOUND_ERR_OUTPUT_FORMAT;
    }
    // Without a listener no 3D voices are made. The 2D voices and the software mix go on, and
    // Update has nothing to do.
    if (ds->getListener(primary, &o->m_listener) != DS_OK) {
        o->m_listener = nullptr;
        count3d = 0;
    }
    // The primary buffer was needed for its format and for the listener, which holds its own
    // reference.
    ds->bufferRelease(primary);
    // Emulated voices cannot carry EAX, so the probes are for hardware voices, and not if the
    // listener failed.
    if (count3d && !o->m_emulated3d)
        DetectEax(o);

    if ((result = BuildPool<SoundChannelDirectSound>(o, count2d, &o->m_pool2d, &o->m_channels2d, &o->m_count2d)) !=
        SOUND_OK)
        return result;
    // The level found picks the class of the 3D voices; the 2D pool always uses the plain class.
    switch (o->m_eaxLevel) {
    case SOUND_EAX4:
        result = BuildPool<SoundChannelDirectSoundEax4>(o, count3d, &o->m_pool3d, &o->m_channels3d, &o->m_count3d);
        break;
    case SOUND_EAX3:
        result = BuildPool<SoundChannelDirectSoundEax3>(o, count3d, &o->m_pool3d, &o->m_channels3d, &o->m_count3d);
        break;
    case SOUND_EAX2:
        result = BuildPool<SoundChannelDirectSoundEax2>(o, count3d, &o->m_pool3d, &o->m_channels3d, &o->m_count3d);
        break;
    default:
        result = BuildPool<SoundChannelDirectSound>(o, count3d, &o->m_pool3d, &o->m_channels3d, &o->m_count3d);
        break;
    }
    if (result != SOUND_OK)
        return result;
    o->m_memoryUsed = o->m_memoryPeak = 0;
    // Stands for nothing sent yet: usual settings differ from -1, so the first Update sends the
    // whole listener.
    o->m_lastDoppler = o->m_lastDistanceFactor = o->m_lastRolloff = -1.0f;
    return SOUND_OK;
}

// Clears the EAX and listener state first, because DetectEax sets the level during InitDevice and
// Close reads it if the init fails.
SoundResult InitEx(SoundOutputState* state, int32_t driver, uint32_t flags, int32_t* rate, int32_t, int32_t*,
                   int32_t*, int32_t bufferLength, int32_t bufferCount, void*, void*, void* extraDriverData) {
    SoundOutputDirectSound* o = OutputOf(state);
    o->m_eaxLevel = SOUND_EAX_NONE;
    o->m_eaxBits = 0;
    o->m_eaxProbe = nullptr;
    o->m_eaxSet = nullptr;
    o->m_listenerDirty = false;
    // The extra driver data is used as the window for the cooperative level; null stands for the
    // desktop.
    SoundResult result = InitDevice(o, driver, flags, rate, bufferLength, bufferCount, extraDriverData);
    if (result != SOUND_OK)
        Close(state);
    return result;
}

// Needs a successful InitEx, which sets the block sizes and the device. If a step after the
// sample's creation fails, m_mixSample stays set and Stop or the destructor disposes of it.
SoundResult Start(SoundOutputState* state) {
    SoundOutputDirectSound* o = OutputOf(state);
    SoundSystem* s = o->m_system;
    if (!s || !o->m_ds)
        return SOUND_ERR_UNINITIALIZED;
    int32_t rate = 0, format = 0, channels = 0;
    SoundSystemGetSoftwareFormat(s, &rate, &format, &channels, nullptr, nullptr, nullptr);
    SoundCodecWaveFormat info = {};
    info.format = format;
    info.channels = channels;
    info.frequency = rate;
    // Covers the extra blocks too: 24 blocks of 1024 frames make 24576 frames.
    info.lengthPcm = o->m_blockLength * static_cast<uint32_t>(o->m_blockCount);
    SoundSample* sample = nullptr;
    SoundResult result = SoundOutputDirectSoundCreateSample(
        state, SOUND_MODE_LOOP_NORMAL | SOUND_MODE_2D | SOUND_MODE_HARDWARE | SOUND_MODE_SINGLE_BUFFER, &info, &sample);
    if (result != SOUND_OK)
        return result;
    auto* mix = static_cast<SoundSampleDirectSound*>(sample);
    mix->m_defaultFrequency = static_cast<float>(rate);
    mix->m_format = format;
    mix->m_channels = channels;
    mix->m_system = s;
    // Stored before the polled start, because Lock, Unlock and GetPosition refuse to work without
    // a mix sample.
    o->m_mixSample = mix;
    if ((result = SoundOutputPolledStart(o)) != SOUND_OK)
        return result;
    const DsApi* ds = o->m_ds;
    // Playing is the last call, so volume, rate and pan are in place when sound begins. The buffer
    // loops while the polled mixer keeps refilling it behind the cursor.
    if (ds->bufferSetVolume(mix->m_buffer, DSBVOLUME_MAX) != DS_OK ||
        ds->bufferSetFrequency(mix->m_buffer, static_cast<uint32_t>(rate)) != DS_OK ||
        ds->bufferSetPan(mix->m_buffer, 0) != DS_OK || ds->bufferPlay(mix->m_buffer, DSBPLAY_LOOPING) != DS_OK)
        return SOUND_ERR_OUTPUT_DRIVER_CALL;
    return SOUND_OK;
}

// First halts the buffer, then the polling, and releases the sample last, because the polling
// locks it.
SoundResult Stop(SoundOutputState* state) {
    SoundOutputDirectSound* o = OutputOf(state);
    SoundSampleDirectSound* mix = o->m_mixSample;
    if (!mix)
        return SOUND_ERR_UNINITIALIZED;
    if (mix->m_buffer)
        o->m_ds->bufferStop(mix->m_buffer);
    SoundResult result = SoundOutputPolledStop(o);
    // If polling could not be stopped, the sample is kept, since it may still be in use.
    if (result != SOUND_OK)
        return result;
    result = mix->Release(true);
    // Forgotten only after a successful release; otherwise the pointer stays for another Stop or
    // for the destructor.
    if (result == SOUND_OK)
        o->m_mixSample = nullptr;
    return result;
}

SoundResult Update(SoundOutputState* state) {
    SoundOutputDirectSound* o = OutputOf(state);
    SoundSystem* s = o->m_system;
    // Without a hardware listener or a 3D pool there is nothing to send, and that is not an error.
    if (!o->m_listener || !o->m_pool3d || !s)
        return SOUND_OK;
    int32_t listeners = 0;
    SoundSystemGetNumListeners(s, &listeners);
    // These defaults, the origin looking along +z with +y up, are what the card gets when there is
    // not exactly one listener. With several, the voices are placed one by one further down.
    SoundVector position = {0, 0, 0}, velocity = {0, 0, 0}, forward = {0, 0, 1}, up = {0, 1, 0};
    bool changed = false;
    if (listeners == 1) {
        SoundSystemGet3dListenerAttributes(s, 0, &position, &velocity, &forward, &up);
        changed = s->m_listeners[0].moved || s->m_listeners[0].turned;
    }
    float doppler = 0.0f, distanceFactor = 0.0f, rolloff = 0.0f;
    SoundSystemGet3dSettings(s, &doppler, &distanceFactor, &rolloff);
    if (doppler != o->m_lastDoppler || distanceFactor != o->m_lastDistanceFactor || rolloff != o->m_lastRolloff ||
        changed) {
        // DirectSound's axes are left-handed, so right-handed coordinates have their z negated in
        // all four vectors.
        const float z = (o->m_initFlags & SOUND_INIT_RIGHT_HANDED) ? -1.0f : 1.0f;
        DsListenerParams p = {};
        p.position = {position.x, position.y, position.z * z};
        p.velocity = {velocity.x, velocity.y, velocity.z * z};
        p.forward = {forward.x, forward.y, forward.z * z};
        p.top = {up.x, up.y, up.z * z};
        // DirectSound uses the reciprocal of the engine's factor: 4 becomes 0.25.
        p.distanceFactor = 1.0f / distanceFactor;
        p.rolloffFactor = rolloff;
        p.dopplerFactor = doppler;
        // Deferred, so the card takes these values together with the voices' changes at the commit
        // below and not halfway through.
        if (o->m_ds->listenerSetAll(o->m_listener, &p, DS3D_DEFERRED) != DS_OK)
            return SOUND_ERR_OUTPUT_DRIVER_CALL;
        // Remembered only after the card accepted them, so after a failure changed settings are
        // sent again by the next Update.
        o->m_lastDoppler = doppler;
        o->m_lastDistanceFactor = distanceFactor;
        o->m_lastRolloff = rolloff;
        o->m_listenerDirty = true;
        // The listener alone does not settle each voice. With several listeners, linear or custom
        // rolloff, or a Doppler level other than 1, the voice's own values are worked out again;
        // the others follow the card's listener.
        for (int32_t i = 0; i < o->m_count3d; ++i) {
            SoundChannelReal* real = nullptr;
            if (SoundChannelPoolGetChannel(o->m_pool3d, i, &real) != SOUND_OK || !real)
                return SOUND_ERR_INTERNAL;
            const SoundChannel* parent = real->m_channel;
            if (listeners > 1 || (real->m_mode & (SOUND_MODE_ROLLOFF_LINEAR | SOUND_MODE_ROLLOFF_CUSTOM)) ||
                (parent && parent->m_dopplerLevel != 1.0f))
                real->Set3dAttributes();
        }
    }
    // Tested apart from the change above: a commit that failed leaves the flag set, and the next
    // Update tries again even if nothing moved.
    if (o->m_listenerDirty) {
        if (o->m_ds->listenerCommitDeferredSettings(o->m_listener) != DS_OK)
            return SOUND_ERR_OUTPUT_DRIVER_CALL;
        o->m_listenerDirty = false;
    }
    return SOUND_OK;
}

// The handle is the DirectSound device, null before InitEx and after Close.
SoundResult GetHandle(SoundOutputState* state, void** handle) {
    if (!handle)
        return SOUND_ERR_INVALID_PARAM;
    *handle = OutputOf(state)->m_device;
    return SOUND_OK;
}

// Gives the cursor in frames within the looping mix buffer, so it falls back to 0 at the buffer's
// end.
SoundResult GetPosition(SoundOutputState* state, uint32_t* samples) {
    SoundOutputDirectSound* o = OutputOf(state);
    SoundSampleDirectSound* mix = o->m_mixSample;
    if (!mix || !samples)
        return SOUND_ERR_INVALID_PARAM;
    uint32_t play = 0, write = 0;
    if (o->m_ds->bufferGetCurrentPosition(mix->m_buffer, &play, &write) != DS_OK)
        return SOUND_ERR_OUTPUT_DRIVER_CALL;
    // With extra blocks the write cursor is reported, without them the play cursor. A cursor at
    // byte 8192 in 16-bit stereo is frame 2048.
    return SoundBytesToSamples(o->m_extraBlocks ? write : play, samples, static_cast<uint32_t>(mix->m_channels),
                               mix->m_format);
}

SoundResult Lock(SoundOutputState* state, uint32_t offset, uint32_t length, void** ptr1, void** ptr2, uint32_t* len1,
                 uint32_t* len2) {
    SoundSampleDirectSound* mix = OutputOf(state)->m_mixSample;
    if (!mix)
        return SOUND_ERR_INVALID_PARAM;
    // Offset and length are in bytes. A range that runs past the buffer's end comes back as two
    // parts, and both go to Unlock.
    return mix->LockRaw(offset, length, ptr1, ptr2, len1, len2);
}

SoundResult Unlock(SoundOutputState* state, void* ptr1, void* ptr2, uint32_t len1, uint32_t len2) {
    SoundSampleDirectSound* mix = OutputOf(state)->m_mixSample;
    if (!mix)
        return SOUND_ERR_INVALID_PARAM;
    return mix->UnlockRaw(ptr1, ptr2, len1, len2);
}

// DirectSound's 3D buffers must be mono, hence one channel in 3D mode.
int32_t MaxChannelsPerSample(SoundOutputState*, uint32_t mode, int32_t) {
    return (mode & SOUND_MODE_3D) ? 1 : MAX_CHANNELS_2D;
}

// Reports the memory counters, current and highest, and a total of 0. Each pointer may be null.
SoundResult GetHardwareSampleCounts(SoundOutputState* state, int32_t* used, int32_t* peak, int32_t* total) {
    SoundOutputDirectSound* o = OutputOf(state);
    if (used)
        *used = static_cast<int32_t>(o->m_memoryUsed);
    if (peak)
        *peak = static_cast<int32_t>(o->m_memoryPeak);
    if (total)
        *total = 0;
    return SOUND_OK;
}

SoundResult SetReverbProperties(SoundOutputState* state, const SoundReverbProperties* properties) {
    return SoundDirectSoundSetReverb(OutputOf(state), properties);
}

// ---- Recording ---------------------------------------------------------------------------

SoundResult RecordGetNumDrivers(SoundOutputState* state, int32_t* count) {
    if (!count)
        return SOUND_ERR_INVALID_PARAM;
    // Goes by the capture list, which is separate from the playback list; an index from one means
    // nothing in the other.
    SoundOutputDirectSound* o = OutputOf(state);
    SoundResult result = EnumerateRecord(o);
    *count = o->m_recordDriverCount;
    return result;
}

SoundResult RecordGetDriverInfo(SoundOutputState* state, int32_t index, char* name, int32_t capacity,
                                SoundGuid* guid) {
    SoundOutputDirectSound* o = OutputOf(state);
    SoundResult result = EnumerateRecord(o);
    if (result != SOUND_OK)
        return result;
    return CopyInfo(index, o->m_recordDriverCount, o->m_recordDriverNames, o->m_recordDriverIds, name, capacity,
                    guid);
}

// The clip decides the capture format, rate and length. When a step after captureCreate fails, the
// device stays recorded in m_captureDevice, and RecordStop or Close releases it.
SoundResult RecordStart(SoundOutputState* state, int32_t driver, SoundClip* sound, int32_t loop) {
    SoundOutputDirectSound* o = OutputOf(state);
    if (!sound)
        return SOUND_ERR_INVALID_PARAM;
    SoundResult result = Load(o);
    if (result != SOUND_OK)
        return result;
    if (!o->m_hasCaptureCreate)
        return SOUND_ERR_OUTPUT_DRIVER_CALL;
    if ((result = EnumerateRecord(o)) != SOUND_OK)
        return result;
    // An index in the list picks that device. A negative one, or 0 with an empty list, leaves the
    // id null and so means the default device; a higher index past the end is refused.
    const DsGuid* id = driver >= 0 && driver < o->m_recordDriverCount ? &o->m_recordDriverIds[driver] : nullptr;
    if (driver >= o->m_recordDriverCount && driver > 0)
        return SOUND_ERR_OUTPUT_DRIVER_CALL;
    if (o->m_ds->captureCreate(id, &o->m_captureDevice) != DS_OK) {
        o->m_captureDevice = nullptr;
        return SOUND_ERR_OUTPUT_DRIVER_CALL;
    }
    o->m_recordTarget = sound;
    o->m_recordFormat = sound->m_format;
    o->m_recordLength = sound->m_length;
    o->m_recordRate = static_cast<int32_t>(sound->m_defaultFrequency);
    // Formats without a fixed sample size are turned away here, as the wave format below cannot be
    // filled in for them.
    uint32_t bits = 0;
    if ((result = SoundFormatGetBits(sound->m_format, &bits)) != SOUND_OK)
        return result;
    WaveFormat f = {};
    // The extensible layout carries 22 bytes beyond the basic header, and its subformat tells
    // float samples from integer ones.
    f.tag = WAVE_TAG_EXTENSIBLE;
    f.extraSize = 22;
    f.channels = static_cast<uint16_t>(sound->m_channels);
    f.rate = static_cast<uint32_t>(o->m_recordRate);
    f.bits = f.validBits = static_cast<uint16_t>(bits);
    // For 16-bit stereo this is 2 * 16 / 8 = 4 bytes a frame, so 44100 Hz comes to 176400 bytes a
    // second.
    f.blockAlign = static_cast<uint16_t>(f.channels * bits / 8);
    f.bytesPerSecond = f.rate * f.blockAlign;
    memcpy(f.subFormat, sound->m_format == SOUND_FORMAT_PCMFLOAT ? WAVE_SUBFORMAT_FLOAT : WAVE_SUBFORMAT_PCM, 16);
    // The capture buffer is as long as the clip, so a position in one is the same position in the
    // other.
    DsCaptureBufferDesc desc = {28, 0, f.blockAlign * o->m_recordLength, &f};
    if (o->m_ds->captureCreateBuffer(o->m_captureDevice, &desc, &o->m_captureBuffer) != DS_OK) {
        o->m_captureBuffer = nullptr;
        return SOUND_ERR_FORMAT;
    }
    // Without looping the capture stops by itself at the end of the buffer.
    if (o->m_ds->captureBufferStart(o->m_captureBuffer, loop ? DSCBSTART_LOOPING : 0) != DS_OK)
        return SOUND_ERR_OUTPUT_DRIVER_CALL;
    return SOUND_OK;
}

// Succeeds even if nothing was being recorded. The library table is null before the first load and
// after Close, and then no capture can be held.
SoundResult RecordStop(SoundOutputState* state) {
    SoundOutputDirectSound* o = OutputOf(state);
    if (o->m_ds)
        ReleaseCapture(o);
    return SOUND_OK;
}

SoundResult RecordGetPosition(SoundOutputState* state, uint32_t* position) {
    SoundOutputDirectSound* o = OutputOf(state);
    // The read cursor is asked for and not the capture cursor, because data is complete only up to
    // the read cursor.
    uint32_t read = 0;
    if (!o->m_captureBuffer || !position ||
        o->m_ds->captureBufferGetPosition(o->m_captureBuffer, nullptr, &read) != DS_OK)
        return SOUND_ERR_OUTPUT_DRIVER_CALL;
    const SoundClip* target = o->m_recordTarget;
    uint32_t bits = 0;
    // Bits and channels are divisors below, so zero is refused here along with a missing target.
    if (!target || SoundFormatGetBits(target->m_format, &bits) != SOUND_OK || bits == 0 || target->m_channels <= 0)
        return SOUND_ERR_OUTPUT_DRIVER_CALL;
    // The clip's length in bytes bounds the cursor. A cursor at byte 8192 in 16-bit stereo becomes
    // 8192 * 8 / 16 / 2 = 2048 frames.
    uint32_t length = 0;
    SoundSamplesToBytes(target->m_length, &length, static_cast<uint32_t>(target->m_channels), target->m_format);
    if (read >= length) {
        *position = 0;
        return SOUND_ERR_OUTPUT_DRIVER_CALL;
    }
    *position = read * 8 / bits / static_cast<uint32_t>(target->m_channels);
    return SOUND_OK;
}

SoundResult RecordLock(SoundOutputState* state, uint32_t offset, uint32_t length, void** ptr1, void** ptr2,
                       uint32_t* len1, uint32_t* len2) {
    SoundOutputDirectSound* o = OutputOf(state);
    // A refused lock hands back empty regions and says so: the copier must not read
    // regions the platform did not fill in.
    if (!o->m_captureBuffer ||
        o->m_ds->captureBufferLock(o->m_captureBuffer, offset, length, ptr1, len1, ptr2, len2, 0) != DS_OK) {
        *ptr1 = *ptr2 = nullptr;
        *len1 = *len2 = 0;
        return SOUND_ERR_OUTPUT_DRIVER_CALL;
    }
    return SOUND_OK;
}

// Succeeds even if the capture buffer was released since the lock, because the regions went with
// it.
SoundResult RecordUnlock(SoundOutputState* state, void* ptr1, void* ptr2, uint32_t len1, uint32_t len2) {
    SoundOutputDirectSound* o = OutputOf(state);
    if (o->m_captureBuffer)
        o->m_ds->captureBufferUnlock(o->m_captureBuffer, ptr1, len1, ptr2, len2);
    return SOUND_OK;
}

}  // namespace

// Polling ends first, so nothing locks the mix sample while it is deleted. The sample goes before
// Close because Close clears the library table and releases the device its buffer came from.
SoundOutputDirectSound::~SoundOutputDirectSound() {
    SoundOutputPolledStop(this);
    if (m_mixSample)
        SOUND_DELETE(m_mixSample);
    m_mixSample = nullptr;
    // Close finds this object through m_state.output, so that pointer must still be set here.
    Close(&m_state);
}

// Filled in once, on the first call. The caps and init functions go into the extended slots, which
// carry the block sizes and voice counts.
const SoundOutputDescription* SoundOutputDirectSoundDescription() {
    static const SoundOutputDescription s_description = [] {
        SoundOutputDescription d = {};
        d.name = "Mixr DirectSound Output";
        d.version = 0x10100;
        // The engine polls this output: it asks for the position and locks the part of the buffer
        // to refill.
        d.polling = 1;
        d.type = SOUND_OUTPUT_DSOUND;
        d.size = static_cast<uint32_t>(sizeof(SoundOutputDirectSound));
        d.getNumDrivers = GetNumDrivers;
        d.getDriverInfo = GetDriverInfo;
        d.getDriverCapsEx2 = GetDriverCaps;
        d.initEx = InitEx;
        d.close = Close;
        d.update = Update;
        d.getHandle = GetHandle;
        d.getPosition = GetPosition;
        d.lock = Lock;
        d.unlock = Unlock;
        d.getMaxChannelsPerSample = MaxChannelsPerSample;
        d.start = Start;
        d.stop = Stop;
        d.createSample = SoundOutputDirectSoundCreateSample;
        d.getHardwareSampleCounts = GetHardwareSampleCounts;
        d.setReverbProperties = SetReverbProperties;
        d.recordGetNumDrivers = RecordGetNumDrivers;
        d.recordGetDriverInfo = RecordGetDriverInfo;
        d.recordStart = RecordStart;
        d.recordStop = RecordStop;
        d.recordGetPosition = RecordGetPosition;
        d.recordLock = RecordLock;
        d.recordUnlock = RecordUnlock;
        return d;
    }();
    return &s_description;
}

// The number of bytes to set aside before calling SoundOutputDirectSoundConstruct.
uint32_t SoundOutputDirectSoundObjectBytes() {
    return static_cast<uint32_t>(sizeof(SoundOutputDirectSound));
}

// Constructs in place, in a block the caller provides, sized and aligned for the class. Ending the
// object takes a destructor call, after which the caller frees the block.
SoundOutput* SoundOutputDirectSoundConstruct(void* block) {
    return new (block) SoundOutputDirectSound;
}

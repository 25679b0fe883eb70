/*
 * Holds the set-up half of the engine's root object, and builds and tears down its software mixer.
 * Before init, setters store the output type, block size, speaker mode and listener vectors in
 * SoundSystem, while driver queries create the output object when they need one to ask. Speaker
 * changes share one path: place a record, compute its bearing, then sort the pan order again.
 * SoundSystemInitMixer turns the stored settings into locks, command records, buffers and the
 * first two graph units. SoundSystemCloseMixer undoes that, and the destructor calls it after
 * releasing the reverbs and before destroying the output.
 */
#include "External/Src/Mixr/src/SoundSystem.h"

#include "External/Src/Mixr/src/SoundApi.h"
#include "External/Src/Mixr/src/SoundChannelPool.h"
#include "External/Src/Mixr/src/SoundDsp.h"
#include "External/Src/Mixr/src/SoundDspConnection.h"
#include "External/Src/Mixr/src/SoundDspSoundCard.h"
#include "External/Src/Mixr/src/SoundGeometry.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundOutput.h"
#include "External/Src/Mixr/src/SoundPlugin.h"
#include "External/Src/Mixr/src/SoundString.h"

#include "Base/Rtl/RtlMath.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// One value for the whole process, read when auto output is resolved. Relaxed access is enough
// because no other data is published through it.
std::atomic<int32_t> s_osMajorVersion{10};

struct SpeakerPlace {
    int32_t speaker;
    float x, z;
};

// The speakers each mode places (index, x, z); mode 0 and 1 place none.
constexpr SpeakerPlace PLACE_STEREO[] = {{0, -1, 0}, {1, 1, 0}};
// The back pair uses slots 4 and 5, not 2 and 3, so four channels do not mean the first four
// slots.
constexpr SpeakerPlace PLACE_QUAD[] = {{0, -1, 1}, {1, 1, 1}, {4, -1, -1}, {5, 1, -1}};
// Slot 3, the low-frequency speaker, is left out because it has no direction to pan towards.
constexpr SpeakerPlace PLACE_FIVE[] = {{0, -1, 1}, {1, 1, 1}, {2, 0, 1}, {4, -1, -1}, {5, 1, -1}};
constexpr SpeakerPlace PLACE_SEVEN[] = {{0, -1, 1}, {1, 1, 1}, {2, 0, 1}, {4, -1, -1},
                                        {5, 1, -1}, {6, -1, 0}, {7, 1, 0}};

// Overwrites the record in place, so the pointers in m_panOrder stay valid but their order may
// not: follow each group of calls with RebuildPanOrder. The index is not checked here. The angle
// is taken from x and z in 1/256 units, so an x of -1 is passed on as -256.
void PlaceSpeaker(SoundSystem* system, int32_t speaker, float x, float z, bool active) {
    SoundSpeakerRecord& record = system->m_speakers[speaker];
    record.speaker = speaker;
    record.x = x;
    record.y = 0.0f;
    record.z = z;
    record.active = active;
    record.angle = SoundSpeakerAngle(MathTruncSaturate<int32_t>(x * 256.0f), MathTruncSaturate<int32_t>(z * 256.0f));
}

// A selection sort of the active speakers by rising angle, clockwise from straight ahead. With
// five-speaker placement in 5.1 mode the order becomes slots 2, 1, 5, 4, 0 at 0, 45, 135, 225 and
// 315 degrees, and the remaining entries stay null. It reads m_speakerMode, so that field must be
// set before the call.
void RebuildPanOrder(SoundSystem* system) {
    for (SoundSpeakerRecord*& entry : system->m_panOrder)
        entry = nullptr;
    int32_t mode = system->m_speakerMode;
    if (mode == SOUND_SPEAKERMODE_RAW)
        return;
    // Quad and matrix place the back pair beyond their channel count; the five-speaker
    // mode places back-right as its sixth slot, so it examines six slots too.
    int32_t n = system->m_outputChannels;
    if (mode == SOUND_SPEAKERMODE_QUAD || mode == SOUND_SPEAKERMODE_MATRIX || mode == SOUND_SPEAKERMODE_SURROUND)
        n = 6;
    // Keeps the slot index inside the eight-entry arrays whatever channel count is stored.
    n = std::clamp(n, 0, SOUND_MAX_SPEAKERS);
    bool taken[SOUND_MAX_SPEAKERS] = {};
    for (int32_t k = 0; k < n; ++k) {
        int32_t best = -1;
        for (int32_t slot = 0; slot < n; ++slot) {
            const SoundSpeakerRecord& s = system->m_speakers[slot];
            if (!s.active || taken[slot] || slot == SOUND_SPEAKER_LOW_FREQUENCY)
                continue;
            // The constructor leaves all eight records active, and choosing a mode does not switch
            // any off. Without this test the front centre would join the quad order.
            if (mode == SOUND_SPEAKERMODE_QUAD && slot == SOUND_SPEAKER_FRONT_CENTER)
                continue;
            // The strict comparison keeps the lower slot when two speakers share an angle.
            if (best < 0 || s.angle < system->m_speakers[best].angle)
                best = slot;
        }
        // Fewer usable speakers than slots is normal, since the low-frequency slot is skipped; the
        // entries from k on were cleared above.
        if (best < 0)
            break;
        taken[best] = true;
        system->m_panOrder[k] = &system->m_speakers[best];
    }
}

// Sets the channel count and default positions for a mode. Placing a speaker also makes it active
// again, so this overrides an earlier SoundSystemSetSpeakerPosition for the speakers in the mode's
// table; the other records keep what they had.
void ApplySpeakerMode(SoundSystem* system, int32_t mode) {
    const SpeakerPlace* places = nullptr;
    size_t count = 0;
    // A value of -1 means that the stored channel count stays, as it does for raw and for unknown
    // modes.
    int32_t channels = -1;
    switch (mode) {
        case SOUND_SPEAKERMODE_RAW: break;
        case SOUND_SPEAKERMODE_MONO: channels = 1; break;
        case SOUND_SPEAKERMODE_STEREO: channels = 2, places = PLACE_STEREO, count = std::size(PLACE_STEREO); break;
        case SOUND_SPEAKERMODE_QUAD: channels = 4, places = PLACE_QUAD, count = std::size(PLACE_QUAD); break;
        case SOUND_SPEAKERMODE_SURROUND: channels = 5, places = PLACE_FIVE, count = std::size(PLACE_FIVE); break;
        case SOUND_SPEAKERMODE_5POINT1: channels = 6, places = PLACE_FIVE, count = std::size(PLACE_FIVE); break;
        case SOUND_SPEAKERMODE_7POINT1: channels = 8, places = PLACE_SEVEN, count = std::size(PLACE_SEVEN); break;
        // Matrix places five speakers but outputs two channels, so the pan order covers more
        // speakers than there are channels.
        case SOUND_SPEAKERMODE_MATRIX: channels = 2, places = PLACE_FIVE, count = std::size(PLACE_FIVE); break;
        default: break;
    }
    if (channels > 0)
        system->m_outputChannels = channels;
    for (size_t i = 0; i < count; ++i)
        PlaceSpeaker(system, places[i].speaker, places[i].x, places[i].z, true);
    RebuildPanOrder(system);
}

// The object's memory goes back through SOUND_FREE, so its destructor has to be run by hand first.
// Clearing the pointer makes a second call harmless.
void DestroyOutput(SoundSystem* system) {
    if (!system->m_output)
        return;
    system->m_output->~SoundOutput();
    SOUND_FREE(system->m_output);
    system->m_output = nullptr;
}

// Selects the current output type before init, as the driver queries do.
SoundResult SelectOutput(SoundSystem* system) {
    return SoundSystemSetOutput(system, system->m_outputType);
}

// An exact comparison: the smallest change counts as different, and a NaN component differs even
// from itself.
bool Differs(const SoundVector& a, const SoundVector& b) {
    return a.x != b.x || a.y != b.y || a.z != b.z;
}

// Returns zeroed floats on a 16-byte boundary. The caller must keep *raw, since that is the
// pointer to free, not the returned one. On failure both are null.
float* AlignedFloats(void** raw, size_t floats) {
    *raw = SOUND_ALLOC_ZERO(static_cast<uint32_t>(floats * sizeof(float) + 16));
    if (!*raw)
        return nullptr;
    // Rounds up to the next multiple of 16: 0x1008 becomes 0x1010, and 0x1010 stays. The shift is
    // at most 15 bytes, which the 16 extra bytes cover.
    uintptr_t address = (reinterpret_cast<uintptr_t>(*raw) + 15) & ~uintptr_t{15};
    return reinterpret_cast<float*>(address);
}

}  // namespace

SoundSystem::SoundSystem() {
    // Lists link nodes rather than systems, so the owner pointer is the way back from a node to
    // its system.
    m_node.owner = this;
    const SpeakerPlace initial[] = {{0, -1, 1}, {1, 1, 1},  {2, 0, 1},  {3, 0, 0},
                                    {4, -1, -1}, {5, 1, -1}, {6, -1, 0}, {7, 1, 0}};
    for (const SpeakerPlace& place : initial)
        PlaceSpeaker(this, place.speaker, place.x, place.z, true);
    // Moves the front pair from 45 to 90 degrees on either side, sets two output channels and
    // builds the first pan order. The other six records keep the places given above.
    ApplySpeakerMode(this, SOUND_SPEAKERMODE_STEREO);
    // Listeners face +z with +y up; 3D panning reads these vectors before any set.
    for (SoundListener& l : m_listeners) {
        l.up = l.lastUp = {0.0f, 1.0f, 0.0f};
        l.forward = l.lastForward = {0.0f, 0.0f, 1.0f};
        l.right = {1.0f, 0.0f, 0.0f};
    }
    m_ambientRecord = SoundSystemReverbOffProperties();
}

// Teardown runs from the users of a resource to its holder. The loop relies on each geometry
// release unlinking its node from m_geometries, or it would not end. The plug-in factory goes
// last, after the units and the output created through it.
SoundSystem::~SoundSystem() {
    // Geometries the user did not release go with the system.
    while (!m_geometries.IsEmpty())
        SoundGeometryRelease(static_cast<SoundGeometry*>(m_geometries.next->owner));
    // The reverbs' units go before the mixer that holds their locks.
    SoundReverbRelease(&m_ambientReverb, false);
    SoundReverbRelease(&m_globalReverb, false);
    SoundSystemCloseMixer(this);
    DestroyOutput(this);
    if (m_plugins)
        SoundPluginFactoryRelease(m_plugins);
}

namespace {
SoundCrit* s_engineCrit = nullptr;
}  // namespace

SoundCrit* SoundSystemEngineCrit() { return s_engineCrit; }

// Only stores the pointer. It neither makes a lock nor deletes the previous one, so the caller
// handles both.
void SoundSystemSetEngineCrit(SoundCrit* crit) { s_engineCrit = crit; }

// Takes the reverb start values and changes just diffusion and density, so any change to the start
// values carries over to this record.
SoundReverbProperties SoundSystemReverbOffProperties() {
    SoundReverbProperties r = SoundReverbStartProperties();
    r.diffusion = 100.0f;
    r.density = 100.0f;
    return r;
}

void SoundSystemSetOsMajorVersion(int32_t major) {
    s_osMajorVersion.store(major, std::memory_order_relaxed);
}

// Approximates an arctangent in integers: r is a ratio scaled by 1024, and t is an angle in which
// 804 is 45 degrees and 3216 is 180. For (256, 256), r is 0, t is 804 and d is 804 * 180 / 3216 =
// 45. For (-256, 256), t turns negative and -45 wraps to 315.
int32_t SoundSpeakerAngle(int32_t x, int32_t z) {
    // The centre has no bearing, and without this return the divisor below would be (1 + 0) >> 10,
    // which is zero. For other positions the sum is at least 1025, so the divisor is at least 1.
    if (x == 0 && z == 0)
        return 0;
    // 64-bit throughout: the 32-bit form overflows for positions beyond 8192 units.
    int64_t a = std::llabs(static_cast<int64_t>(x) * 1024) + 1;
    int64_t zs = static_cast<int64_t>(z) * 1024;
    int64_t t;
    if (z >= 0) {
        int64_t r = (zs - a) / ((a + zs) >> 10);
        t = 804 - ((r * 804) >> 10);
    } else {
        // Behind the listener the ratio is mirrored and counted from 2412, which is 135 degrees:
        // (256, -256) gives r = 0 and an angle of 135.
        int64_t r = (a + zs) / ((a - zs) >> 10);
        t = 2412 - ((r * 804) >> 10);
    }
    // Only the size of x was used so far; its sign now picks the left half of the circle.
    if (x < 0)
        t = -t;
    int64_t d = t * 180 / 3216;
    if (d < 0)
        d += 360;
    if (d >= 360)
        d -= 360;
    return static_cast<int32_t>(d);
}

// Replaces the output object and can be called only before init. After a failure there is no
// output object, yet m_outputType keeps its earlier value, so the next driver query tries that
// type again.
SoundResult SoundSystemSetOutput(SoundSystem* system, int32_t type) {
    if (SoundResult checked = SoundSystemCheckHandle(system); checked != SOUND_OK)
        return checked;
    if (system->m_initialised)
        return SOUND_ERR_INITIALIZED;
    // The stored type is the resolved one. Asking for auto again therefore does not match here and
    // builds a new object, while SelectOutput passes the resolved type and keeps the present one.
    if (system->m_output && system->m_outputType == type)
        return SOUND_OK;
    DestroyOutput(system);
    // Registration has to come before the search below, which reads the factory's list of outputs.
    if (!system->m_pluginsRegistered) {
        SoundResult result = SoundPluginRegisterBuiltins(system);
        if (result != SOUND_OK)
            return result;
    }
    // WASAPI arrived with Windows Vista, major version 6, so earlier systems get DirectSound.
    if (type == SOUND_OUTPUT_AUTO)
        type = s_osMajorVersion.load(std::memory_order_relaxed) < 6 ? SOUND_OUTPUT_DSOUND : SOUND_OUTPUT_WASAPI;
    int32_t count = 0;
    SoundPluginGetNumOutputs(system->m_plugins, &count);
    for (int32_t index = 0; index < count; ++index) {
        SoundOutputDescription* description;
        // The first registered output of the type is used. If creating it fails, the search ends
        // with that error and does not try a later one.
        if (SoundPluginGetOutput(system->m_plugins, index, &description) != SOUND_OK || description->type != type)
            continue;
        SoundOutput* output;
        SoundResult result = SoundPluginCreateOutput(system->m_plugins, description, &output);
        if (result != SOUND_OK)
            return result;
        // Index and type are stored together with the object, only once creation has succeeded, so
        // they describe a real output.
        system->m_output = output;
        system->m_outputIndex = index;
        system->m_outputType = type;
        return SOUND_OK;
    }
    return SOUND_ERR_PLUGIN_MISSING;
}

SoundResult SoundSystemGetOutput(SoundSystem* system, int32_t* type) {
    if (SoundResult checked = SoundSystemCheckHandle(system); checked != SOUND_OK)
        return checked;
    if (!type)
        return SOUND_ERR_INVALID_PARAM;
    *type = system->m_outputType;
    return SOUND_OK;
}

// Before init this creates the output if there is none, so a plain count query can fail with an
// output-selection error. An output without a count callback reports zero drivers and success.
SoundResult SoundSystemGetNumDrivers(SoundSystem* system, int32_t* count) {
    if (SoundResult checked = SoundSystemCheckHandle(system); checked != SOUND_OK)
        return checked;
    if (!count)
        return SOUND_ERR_INVALID_PARAM;
    if (!system->m_initialised) {
        SoundResult result = SelectOutput(system);
        if (result != SOUND_OK) {
            *count = 0;
            return result;
        }
    }
    SoundOutput* output = system->m_output;
    bool changed = false;
    // The flags must be cleared before the callback is asked, so that a device change is visible
    // to this very count.
    SoundDevicesChanged(&changed);
    if (changed) {
        output->m_enumerated = false;
        output->m_recordEnumerated = false;
    }
    *count = 0;
    if (output->m_description.getNumDrivers)
        return output->m_description.getNumDrivers(SoundOutputCallState(output), count);
    return SOUND_OK;
}

SoundResult SoundSystemGetDriverInfo(SoundSystem* system, int32_t index, char* name, int32_t capacity,
                                     SoundGuid* guid) {
    if (SoundResult checked = SoundSystemCheckHandle(system); checked != SOUND_OK)
        return checked;
    int32_t count = 0;
    // This call does two jobs: it makes sure that m_output exists and it gives the bound for the
    // index. With zero drivers every index is refused.
    SoundResult result = SoundSystemGetNumDrivers(system, &count);
    if (result != SOUND_OK)
        return result;
    if (index < 0 || index >= count)
        return SOUND_ERR_INVALID_PARAM;
    SoundOutput* output = system->m_output;
    // Gives the callback somewhere to write when the caller does not want the identifier.
    SoundGuid unused = {};
    if (output->m_description.getDriverInfo)
        return output->m_description.getDriverInfo(SoundOutputCallState(output), index, name, capacity,
                                                   guid ? guid : &unused);
    // This fallback fills in only the name; guid is left as the caller had it.
    if (output->m_description.getDriverName)
        return output->m_description.getDriverName(SoundOutputCallState(output), index, name, capacity);
    return SOUND_OK;
}

// Gathers everything in locals and copies it out only after the callbacks succeed, so a failed
// query changes neither the caller's variables nor the stored hardware counts. An output with none
// of the callbacks reports zeros and stereo.
SoundResult SoundSystemGetDriverCaps(SoundSystem* system, int32_t index, uint32_t* caps, int32_t* minRate,
                                     int32_t* maxRate, int32_t* speakerMode) {
    if (SoundResult checked = SoundSystemCheckHandle(system); checked != SOUND_OK)
        return checked;
    if (system->m_initialised)
        return SOUND_ERR_INITIALIZED;
    int32_t count = 0;
    SoundResult result = SoundSystemGetNumDrivers(system, &count);
    if (result != SOUND_OK)
        return result;
    if (index < 0 || index >= count)
        return SOUND_ERR_INVALID_PARAM;
    SoundOutput* output = system->m_output;
    const SoundOutputDescription& d = output->m_description;
    uint32_t c = 0;
    int32_t low = 0, high = 0, mode = SOUND_SPEAKERMODE_STEREO;
    int32_t hw2d = 0, hw3d = 0, hwTotal = 0;
    if (d.getDriverCapsEx2)
        result = d.getDriverCapsEx2(SoundOutputCallState(output), index, &c, &low, &high, &mode, &hw2d, &hw3d, &hwTotal);
    if (result == SOUND_OK) {
        if (d.getDriverCapsEx)
            result = d.getDriverCapsEx(SoundOutputCallState(output), index, &c, &low, &high, &mode);
        else if (d.getDriverCaps)
            result = d.getDriverCaps(SoundOutputCallState(output), index, &c);
    }
    if (result != SOUND_OK)
        return result;
    // SoundSystemGetHardwareChannels returns these counts before init, so they reflect the driver
    // asked about last.
    output->m_hardware2d = hw2d;
    output->m_hardware3d = hw3d;
    output->m_hardwareTotal = hwTotal;
    if (caps)
        *caps = c;
    if (minRate)
        *minRate = low;
    if (maxRate)
        *maxRate = high;
    if (speakerMode)
        *speakerMode = mode;
    return SOUND_OK;
}

SoundResult SoundSystemGetDriver(SoundSystem* system, int32_t* driver) {
    if (SoundResult checked = SoundSystemCheckHandle(system); checked != SOUND_OK)
        return checked;
    if (!driver)
        return SOUND_ERR_INVALID_PARAM;
    *driver = system->m_driver;
    return SOUND_OK;
}

// The source depends on the state: after init the sizes of the output's channel pools, with a
// missing pool counted as zero; before init the counts left on the output object by
// SoundSystemGetDriverCaps.
SoundResult SoundSystemGetHardwareChannels(SoundSystem* system, int32_t* count2d, int32_t* count3d,
                                           int32_t* total) {
    if (SoundResult checked = SoundSystemCheckHandle(system); checked != SOUND_OK)
        return checked;
    if (system->m_initialised) {
        SoundOutput* output = system->m_output;
        int32_t pool2d = 0, pool3d = 0;
        if (output && output->m_pool2d)
            SoundChannelPoolGetCount(output->m_pool2d, &pool2d);
        if (output && output->m_pool3d)
            SoundChannelPoolGetCount(output->m_pool3d, &pool3d);
        if (count2d)
            *count2d = pool2d;
        if (count3d)
            *count3d = pool3d;
        if (total)
            *total = pool2d + pool3d;
        return SOUND_OK;
    }
    SoundResult result = SelectOutput(system);
    if (result != SOUND_OK)
        return result;
    if (count2d)
        *count2d = system->m_output->m_hardware2d;
    if (count3d)
        *count3d = system->m_output->m_hardware3d;
    if (total)
        *total = system->m_output->m_hardwareTotal;
    return SOUND_OK;
}

SoundResult SoundSystemSetSoftwareChannels(SoundSystem* system, int32_t count) {
    if (SoundResult checked = SoundSystemCheckHandle(system); checked != SOUND_OK)
        return checked;
    if (count < 0)
        return SOUND_ERR_INVALID_PARAM;
    if (system->m_initialised)
        return SOUND_ERR_INITIALIZED;
    // Zero is accepted. The mixer sizes its connection pool from this number, which is why it is
    // fixed once init has run.
    system->m_numSoftwareChannels = count;
    return SOUND_OK;
}

SoundResult SoundSystemSetDspBufferSize(SoundSystem* system, uint32_t length, int32_t count) {
    if (SoundResult checked = SoundSystemCheckHandle(system); checked != SOUND_OK)
        return checked;
    if (system->m_initialised)
        return SOUND_ERR_INITIALIZED;
    // A zero length must be refused because SoundSystemGetDspBufferSize divides by it.
    if (length == 0 || count < 2)
        return SOUND_ERR_INVALID_PARAM;
    system->m_dspBlockLength = length;
    // Only the total is kept, and the count is recovered by division: 1024 frames in 4 blocks are
    // stored as 4096, and 4096 / 1024 gives 4 again.
    system->m_dspBufferTotal = length * static_cast<uint32_t>(count);
    return SOUND_OK;
}

SoundResult SoundSystemGetDspBufferSize(SoundSystem* system, uint32_t* length, int32_t* count) {
    if (length)
        *length = system->m_dspBlockLength;
    if (count)
        *count = static_cast<int32_t>(system->m_dspBufferTotal / system->m_dspBlockLength);
    return SOUND_OK;
}

SoundResult SoundSystemSetSpeakerMode(SoundSystem* system, int32_t mode) {
    if (SoundResult checked = SoundSystemCheckHandle(system); checked != SOUND_OK)
        return checked;
    if (system->m_initialised)
        return SOUND_ERR_INITIALIZED;
    // The mode has to be stored first, because rebuilding the pan order reads the field and not
    // the argument.
    system->m_speakerMode = mode;
    ApplySpeakerMode(system, mode);
    return SOUND_OK;
}

// Works after init as well, since it touches only the record and the pan order, not the channel
// count. Choosing a speaker mode later resets the speakers that the mode places.
SoundResult SoundSystemSetSpeakerPosition(SoundSystem* system, int32_t speaker, float x, float z, bool active) {
    if (speaker < 0 || speaker >= SOUND_MAX_SPEAKERS)
        return SOUND_ERR_INVALID_PARAM;
    PlaceSpeaker(system, speaker, x, z, active);
    RebuildPanOrder(system);
    return SOUND_OK;
}

SoundResult SoundSystemGetSoftwareFormat(SoundSystem* system, int32_t* rate, int32_t* format,
                                         int32_t* outputChannels, int32_t* maxInputChannels,
                                         int32_t* resampleMethod, uint32_t* bits) {
    if (rate)
        *rate = system->m_outputRate;
    if (format)
        *format = system->m_outputFormat;
    if (outputChannels)
        *outputChannels = system->m_outputChannels;
    if (maxInputChannels)
        *maxInputChannels = system->m_maxInputChannels;
    if (resampleMethod)
        *resampleMethod = system->m_resampleMethod;
    // The bit depth is not stored but derived from the format, and its result becomes the return
    // value. The other outputs are already written if it fails.
    if (bits)
        return SoundFormatGetBits(system->m_outputFormat, bits);
    return SOUND_OK;
}

SoundResult SoundSystemSet3dSettings(SoundSystem* system, float doppler, float distanceFactor, float rolloff) {
    if (SoundResult checked = SoundSystemCheckHandle(system); checked != SOUND_OK)
        return checked;
    // The distance factor must be above zero, while zero is allowed for doppler and rolloff. All
    // three are checked before any is stored, so a refused call changes nothing.
    if (doppler < 0.0f || distanceFactor <= 0.0f || rolloff < 0.0f)
        return SOUND_ERR_INVALID_PARAM;
    system->m_dopplerScale = doppler;
    system->m_distanceFactor = distanceFactor;
    system->m_rolloffScale = rolloff;
    return SOUND_OK;
}

SoundResult SoundSystemGet3dSettings(SoundSystem* system, float* doppler, float* distanceFactor, float* rolloff) {
    if (doppler)
        *doppler = system->m_dopplerScale;
    if (distanceFactor)
        *distanceFactor = system->m_distanceFactor;
    if (rolloff)
        *rolloff = system->m_rolloffScale;
    return SOUND_OK;
}

SoundResult SoundSystemSet3dListenerAttributes(SoundSystem* system, int32_t listener, const SoundVector* position,
                                               const SoundVector* velocity, const SoundVector* forward,
                                               const SoundVector* up) {
    if (SoundResult checked = SoundSystemCheckHandle(system); checked != SOUND_OK)
        return checked;
    // The bound is the array size, not m_numListeners, so a listener can be prepared before it is
    // counted in. SoundSystemGetListener is stricter.
    if (listener < 0 || listener >= SOUND_MAX_LISTENERS)
        return SOUND_ERR_INVALID_PARAM;
    SoundListener& l = system->m_listeners[listener];
    if (position) {
        if (Differs(*position, l.lastPosition))
            l.moved = true;
        l.position = *position;
        l.lastPosition = *position;
    }
    if (velocity) {
        if (Differs(*velocity, l.velocity))
            l.moved = true;
        // The previous velocity is shifted on every call that passes one, even an equal one, so
        // after two equal calls both fields match. Forward and up below keep their previous value
        // until a real change.
        l.lastVelocity = l.velocity;
        l.velocity = *velocity;
    }
    if (forward && Differs(*forward, l.forward)) {
        l.turned = true;
        l.lastForward = l.forward;
        l.forward = *forward;
    }
    if (up && Differs(*up, l.up)) {
        l.turned = true;
        l.lastUp = l.up;
        l.up = *up;
    }
    // The mirroring for right-handed coordinates works on copies, so the getter returns the
    // vectors as the caller gave them.
    SoundVector u = l.up;
    SoundVector f = l.forward;
    if (system->m_initFlags & SOUND_INIT_RIGHT_HANDED) {
        u.z = -u.z;
        f.z = -f.z;
    }
    // The cross product of up and forward: (0, 1, 0) and (0, 0, 1) give (1, 0, 0). It is not
    // normalised, so it has unit length only if the two are perpendicular unit vectors.
    l.right = {u.y * f.z - u.z * f.y, u.z * f.x - u.x * f.z, u.x * f.y - u.y * f.x};
    return SOUND_OK;
}

SoundResult SoundSystemGet3dListenerAttributes(SoundSystem* system, int32_t listener, SoundVector* position,
                                               SoundVector* velocity, SoundVector* forward, SoundVector* up) {
    if (listener < 0 || listener >= SOUND_MAX_LISTENERS)
        return SOUND_ERR_INVALID_PARAM;
    const SoundListener& l = system->m_listeners[listener];
    if (position)
        *position = l.position;
    if (velocity)
        *velocity = l.velocity;
    if (forward)
        *forward = l.forward;
    if (up)
        *up = l.up;
    return SOUND_OK;
}

SoundResult SoundSystemGetNumListeners(SoundSystem* system, int32_t* count) {
    if (!count)
        return SOUND_ERR_INVALID_PARAM;
    *count = system->m_numListeners;
    return SOUND_OK;
}

// Hands out the live record, not a copy. Writing through the pointer bypasses the moved and turned
// flags and the update of the right vector.
SoundResult SoundSystemGetListener(SoundSystem* system, int32_t index, SoundListener** listener) {
    if (!listener || index < 0 || index >= system->m_numListeners)
        return SOUND_ERR_INVALID_PARAM;
    *listener = &system->m_listeners[index];
    return SOUND_OK;
}

// ---- The software mixer -------------------------------------------------------------

SoundResult SoundSystemInitMixer(SoundSystem* s) {
    SoundResult result;
    SoundCrit** crits[] = {&s->m_dspGraphCrit, &s->m_dspCommandCrit, &s->m_dspConnectionCrit, &s->m_sampleCrit};
    for (SoundCrit** crit : crits) {
        if ((result = SoundCritCreate(crit, false)) != SOUND_OK)
            return result;
    }
    void* block = SOUND_ALLOC_ZERO(sizeof(SoundDspCommand) * SOUND_DSP_COMMANDS);
    if (!block)
        return SOUND_ERR_MEMORY;
    s->m_dspCommands = static_cast<SoundDspCommand*>(block);
    for (int32_t i = 0; i < SOUND_DSP_COMMANDS; ++i) {
        new (&s->m_dspCommands[i]) SoundDspCommand;
        // The owner leads from a list node back to its record once the record moves between the
        // free and pending lists.
        s->m_dspCommands[i].node.owner = &s->m_dspCommands[i];
        s->m_dspCommands[i].node.AddBefore(&s->m_dspCommandFree);
    }
    // Raises the stored limit where the speaker mode needs more: 7.1 lifts the default 6 to 8, and
    // each mix buffer then holds 8 * 1024 = 8192 floats at the default block length.
    s->m_maxInputChannels = std::max(s->m_maxInputChannels, s->m_outputChannels);
    size_t floats = static_cast<size_t>(std::max(s->m_maxInputChannels, s->m_outputChannels)) * s->m_dspBlockLength;
    for (int k = 0; k < 2; ++k) {
        if (!(s->m_mixBuffer[k] = AlignedFloats(&s->m_mixBufferRaw[k], floats)))
            return SOUND_ERR_MEMORY;
    }
    // With the default 64 software channels this asks for 64 * 2 + 1 = 129 connections. The output
    // side has room for two channels even in mono.
    result = SoundConnectionPoolInit(&s->m_connectionPool, s, s->m_numSoftwareChannels * 2 + 1,
                                     std::max(s->m_outputChannels, 2), s->m_maxInputChannels);
    if (result != SOUND_OK)
        return result;

    SoundDspDescription card = {};
    SoundStrCopy(card.name, "Mixr SoundCard Unit");
    card.version = 0x10100;
    card.channels = s->m_outputChannels;
    card.format = s->m_outputFormat;
    card.category = SOUND_DSP_TYPE_SOUNDCARD;
    SoundDspUnit* unit = nullptr;
    // The full form is used because the short one forces the float format and drops the category.
    // The cast below depends on that category producing a SoundDspSoundCard.
    if ((result = SoundSystemCreateDsp(s, &card, &unit, true)) != SOUND_OK)
        return result;
    s->m_soundCard = static_cast<SoundDspSoundCard*>(unit);
    s->m_soundCard->m_flags |= SOUND_DSP_FLAG_ACTIVE;

    SoundDspDescription target = {};
    SoundStrCopy(target.name, "Mixr ChannelGroup Target Unit");
    target.version = 0x10100;
    if ((result = SoundSystemCreateDspShort(s, &target, &s->m_channelGroupTarget)) != SOUND_OK)
        return result;
    s->m_channelGroupTarget->SetDefaults(static_cast<float>(s->m_outputRate), -1.0f, -1.0f, -1);
    s->m_channelGroupTarget->m_flags |= SOUND_DSP_FLAG_ACTIVE;
    // Makes the target an input of the sound card, so whatever is mixed into the target reaches
    // the output through the card.
    if ((result = s->m_soundCard->AddInput(s->m_channelGroupTarget, nullptr)) != SOUND_OK)
        return result;
    s->m_levelPool.system = s;
    // Runs graph edits that are still queued, so the link between the two units is in place before
    // the first block.
    return SoundDspFlushCommands(s, true);
}

// The units go first, while the locks and the connection pool they may use still exist; the locks
// are deleted after the buffers and commands. Each pointer is tested and then cleared, so this
// also works on a partly built mixer and when called twice.
SoundResult SoundSystemCloseMixer(SoundSystem* s) {
    if (s->m_channelGroupTarget) {
        s->m_channelGroupTarget->Release(true);
        s->m_channelGroupTarget = nullptr;
    }
    if (s->m_soundCard) {
        s->m_soundCard->Release(true);
        s->m_soundCard = nullptr;
    }
    for (int k = 0; k < 2; ++k) {
        if (s->m_mixBufferRaw[k])
            SOUND_FREE(s->m_mixBufferRaw[k]);
        // The aligned pointer lies inside the raw block, so both must be cleared together.
        s->m_mixBufferRaw[k] = nullptr;
        s->m_mixBuffer[k] = nullptr;
    }
    SoundConnectionPoolRelease(&s->m_connectionPool);
    for (int32_t d = 0; d < SOUND_DSP_DEPTHS; ++d) {
        if (s->m_dspBufferRaw[d])
            SOUND_FREE(s->m_dspBufferRaw[d]);
        s->m_dspBufferRaw[d] = nullptr;
        s->m_dspBuffer[d] = nullptr;
    }
    if (s->m_dspCommands) {
        // A record may sit in the free or the pending list. Unlinking each one keeps the list
        // heads in the system from pointing into the freed block.
        for (int32_t i = 0; i < SOUND_DSP_COMMANDS; ++i)
            s->m_dspCommands[i].node.Remove();
        SOUND_FREE(s->m_dspCommands);
        s->m_dspCommands = nullptr;
    }
    SoundCrit** crits[] = {&s->m_dspGraphCrit, &s->m_dspCommandCrit, &s->m_dspConnectionCrit, &s->m_sampleCrit};
    for (SoundCrit** crit : crits) {
        if (*crit)
            SoundCritDelete(*crit);
        *crit = nullptr;
    }
    SoundLevelPoolRelease(&s->m_levelPool);
    return SOUND_OK;
}

SoundResult SoundSystemCreateDsp(SoundSystem* system, const SoundDspDescription* description, SoundDspUnit** unit,
                                 bool clear) {
    // Clearing comes before the checks, so callers that pass clear see null after any failure.
    // Without clear, *unit is input and must survive.
    if (unit && clear)
        *unit = nullptr;
    if (!description || !unit)
        return SOUND_ERR_INVALID_PARAM;
    if (system->m_initFlags & SOUND_INIT_NO_SOFTWARE_MIXER)
        return SOUND_ERR_NEEDS_SOFTWARE;
    if (!system->m_plugins)
        return SOUND_ERR_UNINITIALIZED;
    // The two fields are dropped in a copy, so the caller's description stays unchanged and the
    // unit is created without a library or idle callback.
    SoundDspDescription d = *description;
    d.library = nullptr;
    d.idle = nullptr;
    return SoundPluginCreateDsp(system->m_plugins, &d, unit);
}

SoundResult SoundSystemCreateDspShort(SoundSystem* system, const SoundDspDescription* description,
                                      SoundDspUnit** unit) {
    if (unit)
        *unit = nullptr;
    if (!description || !unit)
        return SOUND_ERR_INVALID_PARAM;
    // Fields not copied below, such as the category and the type, stay zero. The bound on the name
    // leaves the last byte of the zeroed array as its terminator.
    SoundDspDescription d = {};
    SoundStrCopyN(d.name, description->name, sizeof(d.name) - 1);
    d.version = description->version;
    d.channels = description->channels;
    d.create = description->create;
    d.release = description->release;
    d.reset = description->reset;
    d.read = description->read;
    d.setPosition = description->setPosition;
    d.numParameters = description->numParameters;
    d.paramDesc = description->paramDesc;
    d.setParameter = description->setParameter;
    d.getParameter = description->getParameter;
    d.configDialog = description->configDialog;
    d.configWidth = description->configWidth;
    d.configHeight = description->configHeight;
    d.userData = description->userData;
    // The caller's format is ignored: units made this way work in float.
    d.format = SOUND_FORMAT_PCMFLOAT;
    return SoundSystemCreateDsp(system, &d, unit, true);
}

SoundResult SoundSystemCreateDspByType(SoundSystem* system, int32_t type, SoundDspUnit** unit) {
    if (!system->m_plugins)
        return SOUND_ERR_UNINITIALIZED;
    if (!unit)
        return SOUND_ERR_INVALID_PARAM;
    // The mixer unit is built here from a description without callbacks and marked through
    // m_mixer, so it needs no registered record.
    if (type == 1) {
        SoundDspDescription mixer = {};
        SoundStrCopy(mixer.name, "Mixr Mixer unit");
        mixer.version = 0x10100;
        SoundResult result = SoundSystemCreateDspShort(system, &mixer, unit);
        if (result == SOUND_OK)
            (*unit)->m_mixer = true;
        return result;
    }
    int32_t count = 0;
    SoundPluginGetNumDsps(system->m_plugins, &count);
    for (int32_t index = 0; index < count; ++index) {
        SoundDspDescription* description;
        // The first registered record of the type decides, and its creation result is returned
        // even if it is an error.
        if (SoundPluginGetDsp(system->m_plugins, index, &description) == SOUND_OK && description->dspType == type)
            return SoundSystemCreateDsp(system, description, unit, true);
    }
    *unit = nullptr;
    return SOUND_ERR_PLUGIN_MISSING;
}

SoundResult SoundSystemGetSoundCardUnit(SoundSystem* system, SoundDspUnit** unit) {
    if (!unit)
        return SOUND_ERR_INVALID_PARAM;
    *unit = system->m_soundCard;
    // Before the mixer is built, and after it is closed, this writes null and reports an internal
    // error.
    return system->m_soundCard ? SOUND_OK : SOUND_ERR_INTERNAL;
}

// The lock exists only between SoundSystemInitMixer and SoundSystemCloseMixer. It is the outer one
// in the mixer's lock order, so take it before the graph lock, and hold it briefly because the
// mixer needs it for each block.
SoundResult SoundSystemLockDsp(SoundSystem* system) {
    return SoundCritEnter(system->m_dspCommandCrit);
}

SoundResult SoundSystemUnlockDsp(SoundSystem* system) {
    return SoundCritLeave(system->m_dspCommandCrit);
}

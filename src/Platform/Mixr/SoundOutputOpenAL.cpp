/*
 * Plays the software mix and the hardware voices through OpenAL, whose functions are looked up at
 * run time and kept in a table per output. The mix lives in a ring of blocks in plain memory:
 * Start queues the blocks on one reserved source, the position comes from the buffers that source
 * has finished, and Lock and Unlock write new blocks and queue them again. Init lists the devices
 * if needed, opens one, chooses EAX or EFX reverb and splits the sources between voices and mix.
 * Close undoes this, while the library stays loaded as long as another output holds a reference.
 */
#include "Platform/Mixr/SoundOutputOpenAL.h"

#include "Platform/Mixr/SoundChannelOpenAL.h"
#include "Platform/Mixr/SoundSampleOpenAL.h"

#include "External/Src/Mixr/src/SoundChannelPool.h"

#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundOutputPlatform.h"
#include "External/Src/Mixr/src/SoundSpeakerMatrix.h"
#include "External/Src/Mixr/src/SoundString.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// The macro list turned into strings; the order matters, since SoundOpenALLoad stores the address
// of name i in pointer i of the table.
constexpr const char* FUNCTION_NAMES[] = {
#define SOUND_OPENAL_NAME(name) #name,
    SOUND_OPENAL_FUNCTIONS(SOUND_OPENAL_NAME)
#undef SOUND_OPENAL_NAME
};
static_assert(std::size(FUNCTION_NAMES) == SOUND_OPENAL_FUNCTION_COUNT);
// SoundOpenALLoad fills the struct as an array of void*, so it must hold exactly one pointer per
// name and nothing else; another member would shift the slots or be overwritten.
static_assert(sizeof(SoundOpenALFunctions) == SOUND_OPENAL_FUNCTION_COUNT * sizeof(void*));

constexpr char DEFAULT_LIBRARY[] = "libopenal.so.1";
constexpr int32_t MAX_CHANNELS_PER_SAMPLE = 16;
constexpr float SPEED_OF_SOUND = 340.0f;

// Caps bits.
constexpr uint32_t CAPS_HARDWARE = 0x1;
constexpr uint32_t CAPS_EMULATED = 0x2;
constexpr uint32_t CAPS_OUTPUT_16BIT = 0x10;
constexpr uint32_t CAPS_EAX5 = 0x800;
constexpr uint32_t CAPS_EAX4 = 0x400;
constexpr uint32_t CAPS_EAX3 = 0x200;
constexpr uint32_t CAPS_EAX2 = 0x100;

// The process-wide module and its references.
std::mutex s_moduleMutex;
// Outside the lock this is non-null exactly while s_moduleReferences is above zero.
HSoundLibrary s_module = nullptr;
int32_t s_moduleReferences = 0;
// Empty means DEFAULT_LIBRARY. It is read only when a load finds no module, so a change has no
// effect on a library already in use.
char s_libraryName[256] = {};

// The last 3D settings sent, kept for the whole process.
float s_lastDoppler = 0.0f;
float s_lastDistanceFactor = 0.0f;
float s_lastRolloff = 0.0f;

// The cast is unchecked: the state must belong to an OpenAL output.
SoundOutputOpenAL* OutputOf(SoundOutputState* state) {
    return static_cast<SoundOutputOpenAL*>(state->output);
}

// The EAX generation an extension list offers, with its source count and caps bit.
struct EaxRow {
    const char* extension;
    int32_t level;
    // Both counts include the sources the mix needs; InitDevice takes those off before it sizes
    // the voice pool.
    int32_t sources;  // at init
    int32_t voices;   // in driver caps
    uint32_t caps;
};
// Ordered from the highest generation down, because DetectEax stops at the first match and a
// device may offer several of them.
constexpr EaxRow EAX_ROWS[] = {{"EAX5.0", SOUND_EAX5, 128, 128, CAPS_EAX5},
                               {"EAX4.0", SOUND_EAX4, 60, 64, CAPS_EAX4},
                               {"EAX3.0", SOUND_EAX3, 60, 64, CAPS_EAX3},
                               {"EAX2.0", SOUND_EAX2, 30, 32, CAPS_EAX2}};
constexpr int32_t NO_EAX_SOURCES = 8;

// Needs a current context, since extensions are asked of the context and not of the library. The
// result points into the constant table, so it stays valid after the context is closed; null means
// no EAX.
const EaxRow* DetectEax(const SoundOpenALFunctions& al) {
    for (const EaxRow& row : EAX_ROWS)
        if (al.alIsExtensionPresent(row.extension))
            return &row;
    return nullptr;
}

using EaxCall = ALenum (*)(const DsGuid*, ALuint, ALuint, ALvoid*, ALuint);

// A device with a current context of its own; false (everything released) when any
// step fails.
bool OpenWithContext(const SoundOpenALFunctions& al, const char* name, ALCdevice** device, ALCcontext** context) {
    *device = al.alcOpenDevice(name);
    *context = nullptr;
    if (!*device)
        return false;
    *context = al.alcCreateContext(*device, nullptr);
    // Each step runs only if the one before it succeeded, so a failed create is never made
    // current.
    bool ok = *context && al.alcGetError(*device) == ALC_NO_ERROR;
    ok = ok && al.alcMakeContextCurrent(*context) && al.alcGetError(*device) == ALC_NO_ERROR;
    if (!ok) {
        // Undone in reverse: the context must not be current when it is destroyed, and the device
        // cannot be closed while it still has a context.
        if (*context) {
            al.alcMakeContextCurrent(nullptr);
            al.alcDestroyContext(*context);
        }
        al.alcCloseDevice(*device);
        *device = nullptr;
        *context = nullptr;
    }
    return ok;
}

void CloseWithContext(const SoundOpenALFunctions& al, ALCdevice* device, ALCcontext* context) {
    al.alcMakeContextCurrent(nullptr);
    al.alcDestroyContext(context);
    al.alcCloseDevice(device);
}

// Walks the whole array instead of trusting the count, and clears each entry, so a second call
// finds nothing to free.
void FreeNames(SoundOutputOpenAL* o) {
    for (char*& name : o->m_driverNames) {
        if (name)
            SOUND_FREE(name);
        name = nullptr;
    }
    o->m_driverCount = 0;
}

// Takes at most one module reference per output; the flag pairs it with the single
// SoundOpenALUnload in Close. A failed load leaves the flag clear, so the next call tries again.
SoundResult LoadLibraryOnce(SoundOutputOpenAL* o) {
    if (o->m_libraryLoaded)
        return SOUND_OK;
    if (SoundOpenALLoad(nullptr, &o->m_al) != SOUND_OK)
        return SOUND_ERR_OUTPUT_INIT;
    o->m_libraryLoaded = true;
    return SOUND_OK;
}

// Fills the name list once and then answers from it until Close clears m_listed. Each device is
// really opened, so one that cannot be opened gets no index, and driver indices count the kept
// names and not the entries OpenAL reports.
SoundResult BuildDriverList(SoundOutputOpenAL* o) {
    if (o->m_listed)
        return SOUND_OK;
    SoundResult result = LoadLibraryOnce(o);
    if (result != SOUND_OK)
        return result;
    FreeNames(o);
    const SoundOpenALFunctions& al = o->m_al;
    const ALCchar* list = al.alcGetString(nullptr, ALC_DEVICE_SPECIFIER);
    // OpenAL returns the names back to back, each with its terminator, and an empty string ends
    // the list. For "A", "BC" the entries start at offsets 0 and 2, and the zero at offset 5 stops
    // the loop.
    for (const ALCchar* entry = list; entry && *entry && o->m_driverCount < SOUND_OPENAL_MAX_DRIVERS;
         entry += strlen(entry) + 1) {
        ALCdevice* device = nullptr;
        ALCcontext* context = nullptr;
        if (!OpenWithContext(al, entry, &device, &context))
            continue;
        ALCint major = 0, minor = 0;
        al.alcGetIntegerv(device, ALC_MAJOR_VERSION, 4, &major);
        al.alcGetIntegerv(device, ALC_MINOR_VERSION, 4, &minor);
        // Drops an error the version queries may have left on the device.
        al.alcGetError(device);
        if (major >= 1 && minor >= 1) {
            const ALCchar* name = al.alcGetString(device, ALC_DEVICE_SPECIFIER);
            // The opened device's own name is stored, which can differ from the entry it was
            // opened by, so two entries may lead to the same name and only the first is kept. A
            // null name counts as already kept and is skipped.
            bool kept = !name;
            for (int32_t i = 0; i < o->m_driverCount && !kept; ++i)
                kept = strcmp(o->m_driverNames[i], name) == 0;
            if (!kept) {
                const uint32_t bytes = static_cast<uint32_t>(strlen(name)) + 1;
                char* copy = static_cast<char*>(SOUND_ALLOC(bytes));
                if (!copy) {
                    // The partial list is thrown away and m_listed stays false, so a later call
                    // starts again from an empty list.
                    CloseWithContext(al, device, context);
                    FreeNames(o);
                    return SOUND_ERR_MEMORY;
                }
                memcpy(copy, name, bytes);
                o->m_driverNames[o->m_driverCount++] = copy;
            }
        }
        CloseWithContext(al, device, context);
    }
    o->m_listed = true;
    return SOUND_OK;
}

SoundResult GetNumDrivers(SoundOutputState* state, int32_t* count) {
    if (!count)
        return SOUND_ERR_INVALID_PARAM;
    SoundOutputOpenAL* o = OutputOf(state);
    SoundResult result = BuildDriverList(o);
    *count = result == SOUND_OK ? o->m_driverCount : 0;
    return result;
}

// The index is checked even when no name is wanted, so a null buffer or a zero capacity still
// tells whether the driver exists.
SoundResult GetDriverName(SoundOutputState* state, int32_t index, char* name, int32_t capacity) {
    SoundOutputOpenAL* o = OutputOf(state);
    SoundResult result = BuildDriverList(o);
    if (result != SOUND_OK)
        return result;
    if (index < 0 || index >= o->m_driverCount)
        return SOUND_ERR_INVALID_PARAM;
    if (name && capacity > 0) {
        SoundStrCopyN(name, o->m_driverNames[index], static_cast<uint32_t>(capacity - 1));
        // Ends the string whatever the copy did: a capacity of 4 leaves room for three characters.
        name[capacity - 1] = 0;
    }
    return SOUND_OK;
}

// Opens the device for a moment, as its EAX extensions show only with a current context. The bits
// are added to what caps already holds, and speakerMode is left as the caller set it unless the
// device has EAX 5.
SoundResult GetDriverCaps(SoundOutputState* state, int32_t index, uint32_t* caps, int32_t* minRate, int32_t* maxRate,
                          int32_t* speakerMode, int32_t* hardware2d, int32_t* hardware3d, int32_t* hardwareTotal) {
    SoundOutputOpenAL* o = OutputOf(state);
    SoundResult result = BuildDriverList(o);
    if (result != SOUND_OK)
        return result;
    if (index < 0 || index >= o->m_driverCount)
        return SOUND_ERR_INVALID_PARAM;
    const char* name = o->m_driverNames[index];
    // Software devices are told apart by these exact names; other names count as hardware.
    const bool emulated = !strcmp(name, "Generic Software") || !strcmp(name, "DirectSound") || !strcmp(name, "MMSYSTEM");
    *caps |= (emulated ? CAPS_EMULATED : CAPS_HARDWARE) | CAPS_OUTPUT_16BIT;
    *minRate = *maxRate = SOUND_OPENAL_RATE;
    const SoundOpenALFunctions& al = o->m_al;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    if (!OpenWithContext(al, name, &device, &context))
        return SOUND_ERR_OUTPUT_INIT;
    const EaxRow* eax = DetectEax(al);
    const int32_t voices = eax ? eax->voices : NO_EAX_SOURCES;
    *hardware2d = *hardware3d = *hardwareTotal = voices;
    if (eax)
        *caps |= eax->caps;
    if (eax && eax->level == SOUND_EAX5) {
        auto get = reinterpret_cast<EaxCall>(al.alGetProcAddress("EAXGet"));
        int32_t config = 0;
        *speakerMode = SOUND_SPEAKERMODE_STEREO;
        // A value below 2 gives stereo, 2 to 5 index the table (3 gives 5.1), and a larger one
        // keeps the stereo set above, as does a failed query. The range test also keeps the index
        // inside the six entries.
        if (get && get(&SOUND_EAX5_CONTEXT, SOUND_EAX5_CONTEXT_SPEAKER_CONFIG, 0, &config, sizeof(config)) == AL_NO_ERROR) {
            static constexpr int32_t MODES[] = {SOUND_SPEAKERMODE_STEREO, SOUND_SPEAKERMODE_STEREO,
                                                SOUND_SPEAKERMODE_QUAD, SOUND_SPEAKERMODE_5POINT1,
                                                SOUND_SPEAKERMODE_RAW, SOUND_SPEAKERMODE_7POINT1};
            *speakerMode = config < 2 ? SOUND_SPEAKERMODE_STEREO : config <= 5 ? MODES[config] : *speakerMode;
        }
    }
    CloseWithContext(al, device, context);
    return SOUND_OK;
}

// The EFX reverb on a device without EAX that has the effects extension; without it
// (or when an object cannot be made) the output plays without hardware reverb.
void StartEfx(SoundOutputOpenAL* o) {
    const SoundOpenALFunctions& al = o->m_al;
    SoundOpenALEfx& e = o->m_efx;
    // Cleared first, so that StopEfx sees a null table and zero ids if the binding below is not
    // reached.
    e = {};
    if (!al.alcIsExtensionPresent(o->m_device, "ALC_EXT_EFX") || !SndEfxBind(al.alGetProcAddress, &e.api))
        return;
    al.alcGetIntegerv(o->m_device, ALC_MAX_AUXILIARY_SENDS, 1, &e.sends);
    // OpenAL holds on to the first error until it is read; clearing it here makes the check at the
    // end speak for these objects only.
    al.alGetError();
    e.api.genEffects(1, &e.effect);
    e.api.effectI(e.effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
    e.api.genSlots(SOUND_OPENAL_EFX_SLOTS, e.slots);
    e.api.genFilters(1, &e.filter);
    e.api.filterI(e.filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
    // One check covers the whole setup. When it fails, the objects that were made keep their ids
    // in e and are deleted by StopEfx; only the voices go without EFX.
    e.on = al.alGetError() == AL_NO_ERROR && al.alcGetError(o->m_device) == ALC_NO_ERROR && e.sends > 0;
}

// After the sources: a slot still fed by a source cannot be deleted.
void StopEfx(SoundOutputOpenAL* o) {
    SoundOpenALEfx& e = o->m_efx;
    // Null when the functions were never bound, in which case there is nothing to delete.
    // Otherwise each id is tested by itself, since StartEfx may have made only some of the
    // objects.
    if (e.api.deleteFilters) {
        if (e.filter)
            e.api.deleteFilters(1, &e.filter);
        for (ALuint& slot : e.slots)
            if (slot)
                e.api.deleteSlots(1, &slot);
        if (e.effect)
            e.api.deleteEffects(1, &e.effect);
        o->m_al.alGetError();
    }
    e = {};
}

// Deletes every source and its buffers, the EFX objects, the ring and the context;
// keeps the list.
void ReleaseDevice(SoundOutputOpenAL* o) {
    const SoundOpenALFunctions& al = o->m_al;
    if (o->m_sources) {
        for (int32_t i = 0; i < o->m_sourceCount; ++i) {
            SoundOpenALSource& source = o->m_sources[i];
            // The source goes before its buffers: OpenAL refuses to delete a buffer that is still
            // attached to a source.
            al.alDeleteSources(1, &source.id);
            if (source.buffers) {
                // Covers the full block count even if fewer buffers were made; the rest of the
                // array is zero, and OpenAL ignores buffer name 0 when deleting.
                al.alDeleteBuffers(o->m_blockCount, source.buffers);
                SOUND_FREE(source.buffers);
            }
        }
        SOUND_FREE(o->m_sources);
    }
    o->m_sources = nullptr;
    o->m_sourceCount = 0;
    StopEfx(o);
    if (o->m_ring)
        SOUND_FREE(o->m_ring);
    o->m_ring = nullptr;
    if (o->m_context) {
        al.alcMakeContextCurrent(nullptr);
        al.alcDestroyContext(o->m_context);
    }
    o->m_context = nullptr;
    if (o->m_device)
        al.alcCloseDevice(o->m_device);
    o->m_device = nullptr;
}

// Also the way out of a failed Init, so it must cope with missing pieces. It drops the driver list
// and the library reference as well; the next query or Init loads and lists again.
SoundResult Close(SoundOutputState* state) {
    SoundOutputOpenAL* o = OutputOf(state);
    // The timer's ticks reach the ring and the sources: they end first.
    SoundOutputTimerStop(o);
    // The voices give their sources back before the sources go.
    SoundChannelPoolCloseVoices<SoundChannelOpenAL>(o);
    o->m_channelCount = 0;
    o->m_refillNext = 0;
    // Without a loaded library the function table is empty and there can be no device to release.
    if (o->m_libraryLoaded) {
        ReleaseDevice(o);
        FreeNames(o);
        SoundOpenALUnload();
    }
    // The pointers may lead into an unloaded library from here on, so none are kept.
    o->m_al = {};
    o->m_initialised = o->m_libraryLoaded = o->m_listed = o->m_reverbSourcesSilenced = false;
    o->m_driverCount = 0;
    return SOUND_OK;
}

// Looked up by name at run time, since the formats above stereo are extensions a device may lack.
// A count without a case, such as 3 or 5, gives 0, which Init reports as an error.
ALenum MixFormat(const SoundOpenALFunctions& al, int32_t channels) {
    switch (channels) {
    case 1:
        return al.alGetEnumValue("AL_FORMAT_MONO16");
    case 2:
        return al.alGetEnumValue("AL_FORMAT_STEREO16");
    case 4:
        return al.alGetEnumValue("AL_FORMAT_QUAD16");
    case 6:
        return al.alGetEnumValue("AL_FORMAT_51CHN16");
    case 7:
        return al.alGetEnumValue("AL_FORMAT_61CHN16");
    case 8:
        return al.alGetEnumValue("AL_FORMAT_71CHN16");
    default:
        return 0;
    }
}

// Opens the device and makes the ring and the sources. It frees nothing on failure: what it made
// is recorded in the output, and Init calls Close. The caller's rate and format are overwritten
// with the fixed rate and 16-bit PCM.
SoundResult InitDevice(SoundOutputOpenAL* o, int32_t driver, int32_t* rate, int32_t channels, int32_t* format,
                       int32_t bufferLength, int32_t bufferCount) {
    SoundResult result = BuildDriverList(o);
    if (result != SOUND_OK)
        return result;
    if (o->m_driverCount == 0 || driver < 0 || driver >= o->m_driverCount || bufferLength <= 0 || bufferCount <= 0)
        return SOUND_ERR_OUTPUT_INIT;
    const SoundOpenALFunctions& al = o->m_al;
    o->m_outputChannels = channels;
    *rate = o->m_rate = SOUND_OPENAL_RATE;
    *format = o->m_format = SOUND_FORMAT_PCM16;
    o->m_blockCount = bufferCount;
    o->m_blockLength = static_cast<uint32_t>(bufferLength);
    // Two bytes per 16-bit sample: stereo with 1024 samples per block gives 4096 bytes.
    o->m_blockBytes = 2u * static_cast<uint32_t>(channels) * o->m_blockLength;
    if (!OpenWithContext(al, o->m_driverNames[driver], &o->m_device, &o->m_context))
        return SOUND_ERR_OUTPUT_INIT;
    al.alSpeedOfSound(SPEED_OF_SOUND);
    if (al.alcGetError(o->m_device) != ALC_NO_ERROR)
        return SOUND_ERR_OUTPUT_INIT;
    const EaxRow* eax = DetectEax(al);
    o->m_eaxLevel = eax ? eax->level : SOUND_EAX_NONE;
    o->m_sourceLimit = eax ? eax->sources : NO_EAX_SOURCES;
    if (eax) {
        o->m_eaxGet = al.alGetProcAddress("EAXGet");
        o->m_eaxSet = al.alGetProcAddress("EAXSet");
        // EAX cannot be used without both entry points, so the device is then treated as one
        // without it; the source limit of its row still applies.
        if (!o->m_eaxGet || !o->m_eaxSet)
            o->m_eaxLevel = SOUND_EAX_NONE;
    }
    if (al.alIsExtensionPresent("EAX-RAM")) {
        o->m_eaxGetBufferMode = al.alGetProcAddress("EAXGetBufferMode");
        o->m_eaxSetBufferMode = al.alGetProcAddress("EAXSetBufferMode");
    }
    if (o->m_eaxLevel == SOUND_EAX5) {
        int32_t session[2] = {6, 2};  // version, maximum active sends; refused is fine
        reinterpret_cast<EaxCall>(o->m_eaxSet)(&SOUND_EAX5_CONTEXT, SOUND_EAX5_CONTEXT_SESSION, 0, session, sizeof(session));
    }
    // Tested after the fallback above, so a device that names EAX but lacks its functions can
    // still get the EFX reverb.
    if (o->m_eaxLevel == SOUND_EAX_NONE)
        StartEfx(o);
    // Errors left by optional features, such as a refused session, must not be taken for failures
    // of the steps that follow.
    al.alGetError();
    al.alcGetError(o->m_device);
    SoundSystem* s = o->m_system;
    if (s)
        o->m_sourceLimit = std::min(o->m_sourceLimit, s->m_outputValues[3]);
    if (o->m_sourceLimit - channels < 0)
        return SOUND_ERR_OUTPUT_INIT;
    // Zeroed, so the blocks Start queues first are silence. The zeroed source array below likewise
    // lets ReleaseDevice tell which sources have buffers.
    o->m_ring = static_cast<uint8_t*>(SOUND_ALLOC_ZERO(o->m_blockBytes * static_cast<uint32_t>(bufferCount)));
    o->m_sources = static_cast<SoundOpenALSource*>(
        SOUND_ALLOC_ZERO(static_cast<uint32_t>(sizeof(SoundOpenALSource) * static_cast<uint32_t>(o->m_sourceLimit))));
    if (!o->m_ring || !o->m_sources)
        return SOUND_ERR_MEMORY;
    using BufferMode = ALboolean (*)(ALsizei, const ALuint*, ALint);
    auto setBufferMode = reinterpret_cast<BufferMode>(o->m_eaxSetBufferMode);
    // Sources are made until OpenAL runs out; a source keeps the buffers it got.
    for (int32_t i = 0; i < o->m_sourceLimit; ++i) {
        al.alGetError();
        SoundOpenALSource& source = o->m_sources[i];
        al.alGenSources(1, &source.id);
        // Running out is not an error here; the count reached so far is judged after the loop.
        if (al.alGetError() != AL_NO_ERROR)
            break;
        source.inUse = false;
        // Counted before its buffers are allocated, so that ReleaseDevice deletes this source even
        // if the allocation fails.
        o->m_sourceCount = i + 1;
        source.buffers = static_cast<ALuint*>(SOUND_ALLOC_ZERO(static_cast<uint32_t>(sizeof(ALuint) * bufferCount)));
        if (!source.buffers)
            return SOUND_ERR_MEMORY;
        for (int32_t b = 0; b < bufferCount; ++b) {
            al.alGenBuffers(1, &source.buffers[b]);
            if (al.alGetError() != AL_NO_ERROR)
                break;
            if (setBufferMode) {
                setBufferMode(1, &source.buffers[b], al.alGetEnumValue("AL_STORAGE_ACCESSIBLE"));
                if (al.alGetError() != AL_NO_ERROR)
                    break;
            }
            // Gives each buffer one block of 16-bit mono silence. At two bytes per sample this
            // reads no more than the first block of the ring.
            al.alBufferData(source.buffers[b], AL_FORMAT_MONO16, o->m_ring, static_cast<ALsizei>(2 * o->m_blockLength),
                            SOUND_OPENAL_RATE);
            if (al.alGetError() != AL_NO_ERROR)
                break;
        }
    }
    if (o->m_sourceCount < channels)
        return SOUND_ERR_OUTPUT_INIT;
    // The last sources, one per output channel, are set aside for the mix and the ones before them
    // become voices. With 8 sources and stereo output, 0 to 5 are voices, 6 and 7 are reserved,
    // and the mix plays on 6.
    o->m_hardwareChannels = o->m_firstMixSource = o->m_sourceCount - channels;
    return SOUND_OK;
}

// Resets the device fields before anything can fail, as Close reads them to decide what to
// release. The function table and the driver list are left alone, since an earlier driver query
// may have filled them.
SoundResult Init(SoundOutputState* state, int32_t driver, uint32_t, int32_t* rate, int32_t channels, int32_t* format,
                 int32_t bufferLength, int32_t bufferCount, void*) {
    SoundOutputOpenAL* o = OutputOf(state);
    o->m_device = nullptr;
    o->m_context = nullptr;
    o->m_ring = nullptr;
    o->m_sources = nullptr;
    o->m_sourceCount = 0;
    o->m_eaxGet = o->m_eaxSet = o->m_eaxGetBufferMode = o->m_eaxSetBufferMode = nullptr;
    o->m_efx = {};
    o->m_reverbSourcesSilenced = false;
    SoundResult result = InitDevice(o, driver, rate, channels, format, bufferLength, bufferCount);
    if (result != SOUND_OK) {
        Close(state);
        return result;
    }
    o->m_mixFormat = MixFormat(o->m_al, channels);
    if (!o->m_mixFormat) {
        o->m_initialised = true;
        return SOUND_ERR_OUTPUT_DRIVER_CALL;
    }
    // The voice class must match the reverb the device ended up with, after the fallbacks in
    // InitDevice; plain voices are used when neither EAX nor EFX is on.
    switch (o->m_eaxLevel) {
    case SOUND_EAX5:
        result = SoundChannelPoolInitVoices<SoundChannelOpenALEax5>(o, o->m_hardwareChannels, nullptr);
        break;
    case SOUND_EAX4:
        result = SoundChannelPoolInitVoices<SoundChannelOpenALEax4>(o, o->m_hardwareChannels, nullptr);
        break;
    case SOUND_EAX3:
        result = SoundChannelPoolInitVoices<SoundChannelOpenALEax3>(o, o->m_hardwareChannels, nullptr);
        break;
    case SOUND_EAX2:
        result = SoundChannelPoolInitVoices<SoundChannelOpenALEax2>(o, o->m_hardwareChannels, nullptr);
        break;
    default:
        if (o->m_efx.on)
            result = SoundChannelPoolInitVoices<SoundChannelOpenALEfx>(o, o->m_hardwareChannels, nullptr);
        else
            result = SoundChannelPoolInitVoices<SoundChannelOpenAL>(o, o->m_hardwareChannels, nullptr);
        break;
    }
    if (result != SOUND_OK) {
        Close(state);
        return result;
    }
    o->m_initialised = true;
    return SOUND_OK;
}

// Valid only after InitDevice has succeeded, which guarantees at least as many sources as output
// channels.
SoundOpenALSource& MixSource(SoundOutputOpenAL* o) {
    return o->m_sources[o->m_firstMixSource];
}

// Queues the whole ring in order, so the head of the queue is ring block 0, matching a play cursor
// of 0. The timer starts before playback, and if it cannot start, the source is not played.
SoundResult Start(SoundOutputState* state) {
    SoundOutputOpenAL* o = OutputOf(state);
    if (!o->m_initialised)
        return SOUND_ERR_UNINITIALIZED;
    const SoundOpenALFunctions& al = o->m_al;
    o->m_playCursor = 0;
    o->m_nextBlock = 0;
    for (int32_t i = o->m_firstMixSource; i < o->m_sourceCount; ++i)
        o->m_sources[i].inUse = true;
    SoundOpenALSource& mix = MixSource(o);
    for (int32_t b = 0; b < o->m_blockCount; ++b) {
        al.alBufferData(mix.buffers[b], o->m_mixFormat, o->m_ring + static_cast<size_t>(b) * o->m_blockBytes,
                        static_cast<ALsizei>(o->m_blockBytes), SOUND_OPENAL_RATE);
        al.alSourceQueueBuffers(mix.id, 1, &mix.buffers[b]);
    }
    SoundResult result = SoundOutputTimerStart(o);
    if (result != SOUND_OK)
        return result;
    al.alSourcef(mix.id, AL_GAIN, 1.0f);
    al.alSourcef(mix.id, AL_PITCH, 1.0f);
    // A looping source never reports its buffers as processed, and both the position and the
    // refill depend on that count.
    al.alSourcei(mix.id, AL_LOOPING, AL_FALSE);
    al.alSourcePlay(mix.id);
    return SOUND_OK;
}

// The timer ends first, so no tick can refill or restart the source while it is being stopped.
SoundResult Stop(SoundOutputState* state) {
    SoundOutputOpenAL* o = OutputOf(state);
    if (!o->m_initialised)
        return SOUND_OK;
    SoundOutputTimerStop(o);
    const SoundOpenALFunctions& al = o->m_al;
    SoundOpenALSource& mix = MixSource(o);
    al.alSourceStop(mix.id);
    // Empties the queue in one go, which OpenAL allows only on a source that is not playing. The
    // buffers themselves survive and are queued again by the next Start.
    al.alSourcei(mix.id, AL_BUFFER, 0);
    for (int32_t i = o->m_firstMixSource; i < o->m_sourceCount; ++i)
        o->m_sources[i].inUse = false;
    return SOUND_OK;
}

// Sends the 3D state only when a setting differs from the last one sent or, with exactly one
// listener, when that listener moved or turned. With several listeners, movement alone sends
// nothing.
SoundResult Update(SoundOutputState* state) {
    SoundOutputOpenAL* o = OutputOf(state);
    SoundSystem* s = o->m_system;
    if (!o->m_initialised || !s)
        return SOUND_OK;
    int32_t listeners = 0;
    SoundSystemGetNumListeners(s, &listeners);
    float doppler = 0.0f, distanceFactor = 0.0f, rolloff = 0.0f;
    SoundSystemGet3dSettings(s, &doppler, &distanceFactor, &rolloff);
    const SoundListener& l = s->m_listeners[0];
    const bool changed = listeners == 1 && (l.moved || l.turned);
    if (doppler == s_lastDoppler && distanceFactor == s_lastDistanceFactor && rolloff == s_lastRolloff && !changed)
        return SOUND_OK;
    const SoundOpenALFunctions& al = o->m_al;
    // OpenAL's coordinates are right-handed, so z is negated unless the system is right-handed
    // already: (1, 2, 3) is sent as (1, 2, -3). Position, velocity and both orientation vectors
    // must be flipped alike.
    const float z = (s->m_initFlags & SOUND_INIT_RIGHT_HANDED) ? 1.0f : -1.0f;
    const float position[3] = {l.position.x, l.position.y, l.position.z * z};
    const float velocity[3] = {l.velocity.x, l.velocity.y, l.velocity.z * z};
    const float orientation[6] = {l.forward.x, l.forward.y, l.forward.z * z, l.up.x, l.up.y, l.up.z * z};
    al.alListenerfv(AL_POSITION, position);
    al.alListenerfv(AL_VELOCITY, velocity);
    al.alListenerfv(AL_ORIENTATION, orientation);
    // OpenAL keeps the rolloff on each source and not on the listener, so every source has to be
    // told.
    for (int32_t i = 0; i < o->m_sourceCount; ++i)
        al.alSourcef(o->m_sources[i].id, AL_ROLLOFF_FACTOR, rolloff);
    al.alDopplerFactor(doppler);
    // Scales the speed to the game's units: a distance factor of 2 gives 680 units per second.
    al.alSpeedOfSound(distanceFactor * SPEED_OF_SOUND);
    s_lastDoppler = doppler;
    s_lastDistanceFactor = distanceFactor;
    s_lastRolloff = rolloff;
    return SOUND_OK;
}

SoundResult GetHandle(SoundOutputState* state, void** handle) {
    if (!handle)
        return SOUND_ERR_INVALID_PARAM;
    *handle = OutputOf(state)->m_device;
    return SOUND_OK;
}

int32_t MaxChannelsPerSample(SoundOutputState*, uint32_t, int32_t) {
    return MAX_CHANNELS_PER_SAMPLE;
}

// After every mix the voices' sources get their next blocks.
SoundResult PostMix(SoundOutputState* state) {
    return SoundOutputOpenALRefill(OutputOf(state));
}

SoundResult SetReverbProperties(SoundOutputState* state, const SoundReverbProperties* properties) {
    return SoundOpenALSetReverb(OutputOf(state), properties);
}

}  // namespace

// The position in samples within the ring, in whole blocks: the cursor of blocks already taken
// back plus the blocks finished but still queued. With four blocks of 1024, a cursor of 3072 and 2
// finished, 5120 wraps to 1024.
SoundResult SoundOutputOpenALGetPosition(SoundOutputState* state, uint32_t* samples) {
    SoundOutputOpenAL* o = OutputOf(state);
    if (!o->m_sources || !samples)
        return SOUND_ERR_INVALID_PARAM;
    const SoundOpenALFunctions& al = o->m_al;
    SoundOpenALSource& mix = MixSource(o);
    ALint processed = 0;
    al.alGetSourcei(mix.id, AL_BUFFERS_PROCESSED, &processed);
    if (processed >= o->m_blockCount) {
        // The queue ran dry: play it again from the cursor.
        al.alSourcePlay(mix.id);
        // Playing a stopped source starts its queue from the front, so no buffer counts as
        // finished any more.
        processed = 0;
    }
    const uint32_t ring = o->m_blockLength * static_cast<uint32_t>(o->m_blockCount);
    *samples = (static_cast<uint32_t>(processed) * o->m_blockLength + o->m_playCursor) % ring;
    return SOUND_OK;
}

// The ring is ordinary memory, so locking only turns a byte offset into a pointer. The second
// piece is always empty, so a range has to end within the ring. The data reaches OpenAL in
// SoundOutputOpenALUnlock.
SoundResult SoundOutputOpenALLock(SoundOutputState* state, uint32_t offset, uint32_t length, void** ptr1, void** ptr2,
                                  uint32_t* len1, uint32_t* len2) {
    SoundOutputOpenAL* o = OutputOf(state);
    if (!o->m_ring || offset >= o->m_blockBytes * static_cast<uint32_t>(o->m_blockCount))
        return SOUND_ERR_INVALID_PARAM;
    *ptr1 = o->m_ring + offset;
    *len1 = length;
    *ptr2 = nullptr;
    *len2 = 0;
    return SOUND_OK;
}

// Sends the written range block by block: the oldest finished buffer is taken off the queue,
// filled and put at the end. Only whole blocks are sent, and each one needs a finished buffer to
// take.
SoundResult SoundOutputOpenALUnlock(SoundOutputState* state, void* ptr1, void*, uint32_t len1, uint32_t) {
    SoundOutputOpenAL* o = OutputOf(state);
    if (!o->m_ring)
        return SOUND_ERR_INVALID_PARAM;
    const SoundOpenALFunctions& al = o->m_al;
    SoundOpenALSource& mix = MixSource(o);
    auto* at = static_cast<uint8_t*>(ptr1);
    const uint32_t ring = o->m_blockLength * static_cast<uint32_t>(o->m_blockCount);
    while (len1 >= o->m_blockBytes) {
        ALuint buffer = 0;
        al.alSourceUnqueueBuffers(mix.id, 1, &buffer);
        al.alBufferData(buffer, o->m_mixFormat, at, static_cast<ALsizei>(o->m_blockBytes), SOUND_OPENAL_RATE);
        al.alSourceQueueBuffers(mix.id, 1, &buffer);
        // Keeps the reported position steady: taking a buffer back lowers the finished count by
        // one while the cursor gains a block. With blocks of 1024, cursor 1024 and 2 finished is
        // 3072, as is cursor 2048 and 1 finished.
        o->m_playCursor = (o->m_playCursor + o->m_blockLength) % ring;
        at += o->m_blockBytes;
        len1 -= o->m_blockBytes;
    }
    ALint playState = 0;
    al.alGetSourcei(mix.id, AL_SOURCE_STATE, &playState);
    // A source stops by itself when its queue runs dry, and new buffers do not start it again.
    if (playState != AL_PLAYING)
        al.alSourcePlay(mix.id);
    return SOUND_OK;
}

// The first load opens the module and later ones share it, whatever name they pass. The name
// argument goes before the one set by SoundOpenALSetLibraryName, and the default comes last. On
// failure the table is all null and no reference is taken, so the caller must not unload.
SoundResult SoundOpenALLoad(const char* name, SoundOpenALFunctions* table) {
    *table = {};
    std::lock_guard lock(s_moduleMutex);
    if (!s_module) {
        const char* file = name ? name : s_libraryName[0] ? s_libraryName : DEFAULT_LIBRARY;
        if (SoundLibraryLoad(file, &s_module) != SOUND_OK) {
            s_module = nullptr;
            return SOUND_ERR_OUTPUT_INIT;
        }
    }
    void** slots = reinterpret_cast<void**>(table);
    for (int32_t i = 0; i < SOUND_OPENAL_FUNCTION_COUNT; ++i) {
        if (SoundLibraryGetSymbol(s_module, FUNCTION_NAMES[i], &slots[i]) != SOUND_OK) {
            *table = {};
            // A module that was opened just for this call is closed again; one that others hold
            // stays.
            if (s_moduleReferences == 0) {
                SoundLibraryFree(s_module);
                s_module = nullptr;
            }
            return SOUND_ERR_OUTPUT_INIT;
        }
    }
    ++s_moduleReferences;
    return SOUND_OK;
}

// A call without a matching load does nothing and still returns OK. When the last reference goes,
// function tables filled earlier become invalid.
SoundResult SoundOpenALUnload() {
    std::lock_guard lock(s_moduleMutex);
    if (s_moduleReferences == 0)
        return SOUND_OK;
    if (--s_moduleReferences == 0) {
        SoundLibraryFree(s_module);
        s_module = nullptr;
    }
    return SOUND_OK;
}

int32_t SoundOpenALModuleReferences() {
    std::lock_guard lock(s_moduleMutex);
    return s_moduleReferences;
}

// Null or an empty name brings back the default library. A long name is cut to 255 characters.
void SoundOpenALSetLibraryName(const char* name) {
    std::lock_guard lock(s_moduleMutex);
    s_libraryName[0] = 0;
    if (name)
        SoundStrCopyN(s_libraryName, name, sizeof(s_libraryName) - 1);
    s_libraryName[sizeof(s_libraryName) - 1] = 0;
}

// Built once, on the first call, and shared from then on. Callbacks not set here stay null from
// the empty initialiser.
const SoundOutputDescription* SoundOutputOpenALDescription() {
    static const SoundOutputDescription s_description = [] {
        SoundOutputDescription d = {};
        d.name = "Mixr OpenAL Output";
        d.version = 0x10100;
        d.polling = 1;
        d.type = SOUND_OUTPUT_OPENAL;
        // The size of the full derived class, because SoundOutputOpenALConstruct builds that
        // object in place in a block the caller provides.
        d.size = static_cast<uint32_t>(sizeof(SoundOutputOpenAL));
        d.getNumDrivers = GetNumDrivers;
        d.getDriverName = GetDriverName;
        d.getDriverCapsEx2 = GetDriverCaps;
        d.init = Init;
        d.close = Close;
        d.update = Update;
        d.getHandle = GetHandle;
        d.getPosition = SoundOutputOpenALGetPosition;
        d.lock = SoundOutputOpenALLock;
        d.unlock = SoundOutputOpenALUnlock;
        d.getMaxChannelsPerSample = MaxChannelsPerSample;
        d.start = Start;
        d.stop = Stop;
        d.setReverbProperties = SetReverbProperties;
        d.createSample = SoundOutputOpenALCreateSample;
        d.postMix = PostMix;
        return d;
    }();
    return &s_description;
}

uint32_t SoundOutputOpenALObjectBytes() {
    return static_cast<uint32_t>(sizeof(SoundOutputOpenAL));
}

// The block must be suitably aligned and hold at least SoundOutputOpenALObjectBytes() bytes. Its
// memory still belongs to the caller, so the object is ended through its destructor and not with
// delete.
SoundOutput* SoundOutputOpenALConstruct(void* block) {
    return new (block) SoundOutputOpenAL;
}

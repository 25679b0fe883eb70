/*
 * Keeps copies of codec, DSP and output descriptions in three circular lists and builds the
 * objects such descriptions call for. One set of templates serves all three lists, and the public
 * functions pick the list and the type. An index is a record's current position, not a fixed id,
 * so removing a record lowers the index of those behind it. The create functions take a
 * description, not an index, and hand the factory's system to what they build, so the system
 * should be set before they are called.
 */
#include "External/Src/Mixr/src/SoundPlugin.h"

#include "External/Src/Mixr/src/SoundCodecRaw.h"
#include "External/Src/Mixr/src/SoundCodecTag.h"
#include "External/Src/Mixr/src/SoundCodecWav.h"
#include "External/Src/Mixr/src/SoundDspChorusUnits.h"
#include "External/Src/Mixr/src/SoundDspDynamicsUnits.h"
#include "External/Src/Mixr/src/SoundDspEchoUnits.h"
#include "External/Src/Mixr/src/SoundDspFilterUnits.h"
#include "External/Src/Mixr/src/SoundDspPitchShift.h"
#include "External/Src/Mixr/src/SoundDspReverb.h"
#include "External/Src/Mixr/src/SoundDspSfxReverb.h"

#include "External/Src/Mixr/src/SoundDsp.h"
#include "External/Src/Mixr/src/SoundDspResampler.h"
#include "External/Src/Mixr/src/SoundDspWaveTable.h"
#include "External/Src/Mixr/src/SoundDspSoundCard.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundOutput.h"
#include "External/Src/Mixr/src/SoundOutputNoSound.h"
#include "External/Src/Mixr/src/SoundOutputPlatform.h"
#include "External/Src/Mixr/src/SoundString.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Plug-in data whose first word is this belongs to a hosted plug-in with an idle call.
constexpr uint32_t PLUGIN_DATA_MARK = 0x56737450;

// A list node and the description copy share one allocation. The owner pointer leads from a node
// found in a walk back to its record.
template <class Description>
struct Record {
    SoundListNode node;  // owner = this record
    Description description;
};

// The copy is shallow: callbacks, strings, tables and library handles that the description points
// to stay shared with the caller and must outlive the record.
template <class Description>
SoundResult Register(SoundListNode* list, const Description* description, int32_t kindValue, int32_t* kind,
                     int32_t* index) {
    if (!description)
        return SOUND_ERR_INVALID_PARAM;
    void* block = SOUND_ALLOC_ZERO(sizeof(Record<Description>));
    if (!block)
        return SOUND_ERR_MEMORY;
    // Placement new constructs the node inside the raw block. Unregister mirrors this with an
    // explicit destructor call followed by SOUND_FREE.
    auto* record = new (block) Record<Description>;
    record->node.owner = record;
    record->description = *description;
    // In a circular list, inserting before the head means appending at the end, which keeps
    // registration order.
    record->node.AddBefore(list);
    if (kind)
        *kind = kindValue;
    if (index) {
        // The index is the number of records in front of the new one, so a third record gets 2.
        int32_t position = 0;
        for (SoundListNode* node = list->next; node != &record->node; node = node->next)
            ++position;
        *index = position;
    }
    return SOUND_OK;
}

// The head is only a marker and is not counted; a list whose head points to itself gives 0.
int32_t Count(const SoundListNode* list) {
    int32_t count = 0;
    for (const SoundListNode* node = list->next; node != list; node = node->next)
        ++count;
    return count;
}

// Returns null for a negative index as well as for one past the end, so callers need no range
// check of their own.
template <class Description>
Record<Description>* Find(SoundListNode* list, int32_t index) {
    int32_t position = 0;
    for (SoundListNode* node = list->next; node != list && index >= 0; node = node->next, ++position) {
        if (position == index)
            return static_cast<Record<Description>*>(node->owner);
    }
    return nullptr;
}

// Hands out a pointer into the record itself, not a copy. Changes made through it alter the
// registry, and it dangles once the record is unregistered.
template <class Description>
SoundResult Get(SoundListNode* list, int32_t index, Description** description) {
    if (!description)
        return SOUND_ERR_INVALID_PARAM;
    Record<Description>* record = Find<Description>(list, index);
    *description = record ? &record->description : nullptr;
    return record ? SOUND_OK : SOUND_ERR_PLUGIN_MISSING;
}

// Takes the record out of its list and frees it. Records behind it move down by one, so indexes a
// caller has stored may then name a different record.
template <class Description>
SoundResult Unregister(SoundListNode* list, int32_t index, bool dsp) {
    Record<Description>* record = Find<Description>(list, index);
    if (!record)
        return SOUND_ERR_PLUGIN_MISSING;
    // The description lives inside the record, so whatever is needed from it has to be read before
    // the record is freed.
    Description* description = &record->description;
    if (description->library)
        SoundLibraryFree(description->library);
    // Codec and output descriptions have no paramDesc member; the compile-time test drops this
    // branch for them, where a plain if would not compile.
    if constexpr (std::is_same_v<Description, SoundDspDescription>) {
        // A hosted plug-in's parameter table was built by the engine when it was loaded.
        if (dsp && description->pluginData && description->paramDesc)
            SOUND_FREE(description->paramDesc);
    }
    record->node.Remove();
    record->~Record<Description>();
    SOUND_FREE(record);
    return SOUND_OK;
}

// Allocates the larger of the class size and the record's size, so a record can ask for room
// beyond the object while a size of 0 still yields a whole one. Returns null when memory runs out.
template <class Unit>
SoundDspUnit* NewUnit(uint32_t recordSize) {
    void* block = SOUND_ALLOC_ZERO(std::max<uint32_t>(sizeof(Unit), recordSize));
    return block ? new (block) Unit : nullptr;
}

}  // namespace

SoundPluginFactory* SoundPluginFactoryCreate() {
    return SOUND_NEW(SoundPluginFactory);
}

void SoundPluginFactorySetSystem(SoundPluginFactory* factory, SoundSystem* system) {
    factory->system = system;
}

// Empties each list through SoundPluginUnregister, so libraries and parameter tables are released
// by the same rules as a single removal. The factory is freed even when a removal failed.
SoundResult SoundPluginFactoryRelease(SoundPluginFactory* factory) {
    if (!factory)
        return SOUND_ERR_INVALID_PARAM;
    SoundResult first = SOUND_OK;
    // The two arrays run in parallel: kinds[k] must name the list in lists[k], or the loop would
    // test one list and remove from another.
    const int32_t kinds[] = {SOUND_PLUGIN_CODEC, SOUND_PLUGIN_DSP, SOUND_PLUGIN_OUTPUT};
    SoundListNode* lists[] = {&factory->codecs, &factory->dsps, &factory->outputs};
    for (int k = 0; k < 3; ++k) {
        while (!lists[k]->IsEmpty()) {
            // Index 0 every time, because the next record moves to the front after each removal.
            SoundResult result = SoundPluginUnregister(factory, kinds[k], 0);
            if (result != SOUND_OK) {
                if (first == SOUND_OK)
                    first = result;
                // A record that cannot be removed would stay at index 0, and trying again would
                // never end.
                break;
            }
        }
    }
    SOUND_DELETE(factory);
    return first;
}

SoundResult SoundPluginRegisterCodec(SoundPluginFactory* factory, const SoundCodecDescription* description,
                                     int32_t* kind, int32_t* index) {
    return Register(&factory->codecs, description, SOUND_PLUGIN_CODEC, kind, index);
}

SoundResult SoundPluginRegisterDsp(SoundPluginFactory* factory, const SoundDspDescription* description,
                                   int32_t* kind, int32_t* index) {
    // Tested here as well as in Register, because the description is dereferenced before that
    // call.
    if (!description)
        return SOUND_ERR_INVALID_PARAM;
    SoundDspDescription copy = *description;
    // The DSP name is an array inside the description, so it is rebuilt in a local copy: cleared
    // first, then filled with a limit of 31 for its 32 bytes, which keeps a terminating zero at
    // the end.
    memset(copy.name, 0, sizeof(copy.name));
    SoundStrCopyN(copy.name, description->name, sizeof(copy.name) - 1);
    return Register(&factory->dsps, &copy, SOUND_PLUGIN_DSP, kind, index);
}

SoundResult SoundPluginRegisterOutput(SoundPluginFactory* factory, const SoundOutputDescription* description,
                                      int32_t* kind, int32_t* index) {
    return Register(&factory->outputs, description, SOUND_PLUGIN_OUTPUT, kind, index);
}

// An index means something only together with its kind, since each list counts from 0. The flag is
// true for DSP records alone and allows their parameter table to be freed.
SoundResult SoundPluginUnregister(SoundPluginFactory* factory, int32_t kind, int32_t index) {
    switch (kind) {
        case SOUND_PLUGIN_OUTPUT: return Unregister<SoundOutputDescription>(&factory->outputs, index, false);
        case SOUND_PLUGIN_CODEC: return Unregister<SoundCodecDescription>(&factory->codecs, index, false);
        case SOUND_PLUGIN_DSP: return Unregister<SoundDspDescription>(&factory->dsps, index, true);
        default: return SOUND_ERR_INVALID_PARAM;
    }
}

SoundResult SoundPluginGetNumCodecs(SoundPluginFactory* factory, int32_t* count) {
    if (!count)
        return SOUND_ERR_INVALID_PARAM;
    *count = Count(&factory->codecs);
    return SOUND_OK;
}

SoundResult SoundPluginGetNumDsps(SoundPluginFactory* factory, int32_t* count) {
    if (!count)
        return SOUND_ERR_INVALID_PARAM;
    *count = Count(&factory->dsps);
    return SOUND_OK;
}

SoundResult SoundPluginGetNumOutputs(SoundPluginFactory* factory, int32_t* count) {
    if (!count)
        return SOUND_ERR_INVALID_PARAM;
    *count = Count(&factory->outputs);
    return SOUND_OK;
}

// The description type, and with it the record type, is deduced from the out pointer, so the list
// passed here must be the one that holds that type.
SoundResult SoundPluginGetCodec(SoundPluginFactory* factory, int32_t index, SoundCodecDescription** description) {
    return Get(&factory->codecs, index, description);
}

SoundResult SoundPluginGetDsp(SoundPluginFactory* factory, int32_t index, SoundDspDescription** description) {
    return Get(&factory->dsps, index, description);
}

SoundResult SoundPluginGetOutput(SoundPluginFactory* factory, int32_t index, SoundOutputDescription** description) {
    return Get(&factory->outputs, index, description);
}

// Works in three stages: obtain the unit, run Setup on it, then call the description's create
// callback if there is one. *unit must be initialised by the caller, because null asks for a new
// unit and anything else is used as an existing one.
SoundResult SoundPluginCreateDsp(SoundPluginFactory* factory, const SoundDspDescription* description,
                                 SoundDspUnit** unit) {
    if (!factory || !description || !unit)
        return SOUND_ERR_INVALID_PARAM;
    // Remembers who supplied the unit. Only one built here is destroyed and cleared on failure; a
    // caller's unit is left in the caller's hands.
    bool owned = !*unit;
    if (owned) {
        SoundDspUnit* built;
        switch (description->category) {
            case SOUND_DSP_TYPE_FILTER: built = NewUnit<SoundDspFilter>(description->size); break;
            // These categories are refused with a format error, unlike unknown values, which count
            // as an invalid parameter.
            case 1:
            case 2:
            case 3: return SOUND_ERR_FORMAT;
            case SOUND_DSP_TYPE_SOUNDCARD: built = NewUnit<SoundDspSoundCard>(description->size); break;
            case SOUND_DSP_TYPE_CODEC: {
                // Its ring lives in the same block, after the object.
                const uint32_t bytes =
                    std::max(description->size, SoundDspCodec::AllocationBytes(factory->system, description));
                // The size is worked out before construction because object and ring come from a
                // single allocation. The final byte count is then stored in the unit.
                built = NewUnit<SoundDspCodec>(bytes);
                if (built)
                    static_cast<SoundDspCodec*>(built)->m_allocationBytes = bytes;
                break;
            }
            case SOUND_DSP_TYPE_RESAMPLER: built = NewUnit<SoundDspResampler>(description->size); break;
            case SOUND_DSP_TYPE_WAVETABLE: built = NewUnit<SoundDspWaveTable>(description->size); break;
            default: return SOUND_ERR_INVALID_PARAM;
        }
        if (!built)
            return SOUND_ERR_MEMORY;
        *unit = built;
    }
    SoundDspUnit* created = *unit;
    // Assigned before Setup, so the unit already has its system while it is being set up.
    created->m_system = factory->system;
    SoundResult result = created->Setup(description);
    if (result != SOUND_OK) {
        // The create callback has not run yet, so Free is used here; after a failed create the
        // unit goes through Release instead.
        if (owned) {
            created->Free();
            *unit = nullptr;
        }
        return result;
    }
    if (!description->create)
        return SOUND_OK;
    // When plug-in data is given together with a create callback, its first four bytes are read as
    // a number, so it must point to at least that much readable memory.
    const void* data = description->pluginData;
    if (data && *static_cast<const uint32_t*>(data) == PLUGIN_DATA_MARK && factory->system) {
        created->m_state.pluginData = description->pluginData;
        // The node puts the unit on the system's idle list. If it cannot be allocated, the unit is
        // still created but is not on that list.
        created->m_idleNode = SOUND_NEW(SoundListNode);
        if (created->m_idleNode) {
            created->m_idleNode->owner = created;
            created->m_idleNode->AddBefore(&factory->system->m_idleUnits);
        }
    }
    // Set before the call, so the create callback can reach its unit through the state.
    created->m_state.instance = created;
    result = description->create(&created->m_state);
    if (result != SOUND_OK && owned) {
        created->Release(true);
        *unit = nullptr;
    }
    return result;
}

// Two routes: a type found in the table gets its own platform class, and any other gets one of the
// two general classes, chosen by the polling field. Neither calls the description's init here. On
// lack of memory *output is set to null.
SoundResult SoundPluginCreateOutput(SoundPluginFactory* factory, const SoundOutputDescription* description,
                                    SoundOutput** output) {
    if (!factory || !description || !output)
        return SOUND_ERR_INVALID_PARAM;
    // The platform outputs carry classes of their own (the OpenAL and WASAPI outputs are
    // timer-driven, not polled by the mixer thread).
    struct PlatformClass {
        // Size and constructor come as functions, so this code can allocate and build a platform
        // output without its class definition.
        int32_t type;
        uint32_t (*bytes)();
        SoundOutput* (*construct)(void*);
    };
    static constexpr PlatformClass CLASSES[] = {
        {SOUND_OUTPUT_DSOUND, SoundOutputDirectSoundObjectBytes, SoundOutputDirectSoundConstruct},
        {SOUND_OUTPUT_WINMM, SoundOutputWinMmObjectBytes, SoundOutputWinMmConstruct},
        {SOUND_OUTPUT_WASAPI, SoundOutputWasapiObjectBytes, SoundOutputWasapiConstruct},
        {SOUND_OUTPUT_ASIO, SoundOutputAsioObjectBytes, SoundOutputAsioConstruct},
        {SOUND_OUTPUT_OPENAL, SoundOutputOpenALObjectBytes, SoundOutputOpenALConstruct},
    };
    const PlatformClass* platform = nullptr;
    for (const PlatformClass& c : CLASSES)
        if (c.type == description->type)
            platform = &c;
    // The type alone decides here; the description's size and polling fields are not consulted on
    // this route.
    if (platform) {
        void* block = SOUND_ALLOC_ZERO(platform->bytes());
        *output = block ? platform->construct(block) : nullptr;
        if (!block)
            return SOUND_ERR_MEMORY;
        (*output)->m_description = *description;
        (*output)->m_system = factory->system;
        SoundOutputCallState(*output);
        return SOUND_OK;
    }
    bool polled = description->polling != 0;
    // A plug-in's own fields follow the object, 16-byte aligned, when its size says so.
    size_t size = ((polled ? sizeof(SoundOutputPolled) : sizeof(SoundOutput)) + 15) & ~size_t{15};
    // The description's size covers the whole object, not just the extra part. If the rounded base
    // is 48 and the description says 64, the block is 64 bytes and the plug-in's 16 bytes start at
    // offset 48.
    void* block = SOUND_ALLOC_ZERO(static_cast<uint32_t>(std::max<size_t>(size, description->size)));
    if (!block) {
        *output = nullptr;
        return SOUND_ERR_MEMORY;
    }
    SoundOutput* built = polled ? new (block) SoundOutputPolled : new (block) SoundOutput;
    built->m_description = *description;
    built->m_system = factory->system;
    // This route fills in the back pointer and the mixer entry itself, so callbacks can pull
    // blocks from the mixer through their state.
    built->m_state.output = built;
    built->m_state.readFromMixer = SoundOutputReadFromMixer;
    // Without extra room pluginData is not pointed at the block, so a plug-in that keeps fields
    // there must give a size above the rounded base.
    if (description->size > size)
        built->m_state.pluginData = static_cast<uint8_t*>(block) + size;
    *output = built;
    return SOUND_OK;
}

// Meant to run once per system: an existing factory is kept, and another run would append the
// whole set again behind the first.
SoundResult SoundPluginRegisterBuiltins(SoundSystem* system) {
    if (!system->m_plugins) {
        system->m_plugins = SoundPluginFactoryCreate();
        if (!system->m_plugins)
            return SOUND_ERR_MEMORY;
        // Codec units need the system for their allocation size, and marked plug-ins need it for
        // the idle list.
        SoundPluginFactorySetSystem(system->m_plugins, system);
    }
    // The built-ins register here, in this order, as each one exists (results unchecked):
    // outputs DirectSound, WinMM, WASAPI, ASIO, OpenAL, WavWriter NRT, NoSound NRT,
    // NoSound; codecs tag reader, WAV (its index kept), raw; the sixteen effect units;
    // then the user reader codec.
    SoundPluginFactory* f = system->m_plugins;
    // A null description is refused by the registration and adds nothing, in which case the ones
    // after it take lower indexes.
    SoundPluginRegisterOutput(f, SoundOutputDirectSoundDescription(), nullptr, nullptr);
    SoundPluginRegisterOutput(f, SoundOutputWinMmDescription(), nullptr, nullptr);
    SoundPluginRegisterOutput(f, SoundOutputWasapiDescription(), nullptr, nullptr);
    SoundPluginRegisterOutput(f, SoundOutputAsioDescription(), nullptr, nullptr);
    SoundPluginRegisterOutput(f, SoundOutputOpenALDescription(), nullptr, nullptr);
    SoundPluginRegisterOutput(f, SoundOutputWavWriterDescription(), nullptr, nullptr);
    SoundPluginRegisterOutput(f, SoundOutputNoSoundNrtDescription(), nullptr, nullptr);
    SoundPluginRegisterOutput(f, SoundOutputNoSoundDescription(), nullptr, nullptr);
    SoundPluginRegisterCodec(f, SoundCodecTagDescription(), nullptr, nullptr);
    // In a new factory this index is 1, since the tag reader took 0. It holds only while no codec
    // in front of it is unregistered.
    SoundPluginRegisterCodec(f, SoundCodecWavDescription(), nullptr, &system->m_wavCodecIndex);
    SoundPluginRegisterCodec(f, SoundCodecRawDescription(), nullptr, nullptr);
    // In a new factory the effect units take DSP indexes 0 to 15 in the order of these calls, so
    // moving a line changes the index under which a unit is found.
    SoundPluginRegisterDsp(f, SoundDspOscillatorDescription(), nullptr, nullptr);
    SoundPluginRegisterDsp(f, SoundDspLowpassDescription(), nullptr, nullptr);
    SoundPluginRegisterDsp(f, SoundDspItLowpassDescription(), nullptr, nullptr);
    SoundPluginRegisterDsp(f, SoundDspLowpassSimpleDescription(), nullptr, nullptr);
    SoundPluginRegisterDsp(f, SoundDspHighpassDescription(), nullptr, nullptr);
    SoundPluginRegisterDsp(f, SoundDspEchoDescription(), nullptr, nullptr);
    SoundPluginRegisterDsp(f, SoundDspFlangeDescription(), nullptr, nullptr);
    SoundPluginRegisterDsp(f, SoundDspDistortionDescription(), nullptr, nullptr);
    SoundPluginRegisterDsp(f, SoundDspNormalizeDescription(), nullptr, nullptr);
    SoundPluginRegisterDsp(f, SoundDspParamEqDescription(), nullptr, nullptr);
    SoundPluginRegisterDsp(f, SoundDspPitchShiftDescription(), nullptr, nullptr);
    SoundPluginRegisterDsp(f, SoundDspChorusDescription(), nullptr, nullptr);
    SoundPluginRegisterDsp(f, SoundDspReverbDescription(), nullptr, nullptr);
    SoundPluginRegisterDsp(f, SoundDspItEchoDescription(), nullptr, nullptr);
    SoundPluginRegisterDsp(f, SoundDspCompressorDescription(), nullptr, nullptr);
    SoundPluginRegisterDsp(f, SoundDspSfxReverbDescription(), nullptr, nullptr);
    // Registered after the other built-in codecs, so a search in registry order reaches it last of
    // them.
    SoundPluginRegisterCodec(f, SoundCodecUserDescription(), nullptr, nullptr);
    // Marks that the pass has run, not that each registration succeeded.
    system->m_pluginsRegistered = true;
    return SOUND_OK;
}

// EAX on the OpenAL output: the reverb instances as listener or effect-slot properties
// and the voices' reverb sends as the properties of each of their sources, through the
// EAXGet and EAXSet functions of the library, each call checked with alGetError. A
// device without EAX that has OpenAL's effects extension takes the same records through
// EFX: an instance's reverb in an auxiliary effect slot, a voice's send as the filters
// and auxiliary sends of its sources.
#include "Platform/Mixr/SoundChannelOpenAL.h"
#include "Platform/Mixr/SoundOutputOpenAL.h"

#include "External/Src/Mixr/src/SoundChannel.h"

#include <algorithm>
#include <cstring>

namespace {

using EaxCall = ALenum (*)(const DsGuid* set, ALuint property, ALuint source, ALvoid* value, ALuint size);

// The quietest level that gets written, in hundredths of a decibel (-10000 is -100 dB). It serves
// both as a source's room send and as a speaker level.
constexpr int32_t SILENT_ROOM = -10000;
constexpr uint32_t CHANNEL_FLAGS = 0x1 | 0x2 | 0x4;  // the bits the card takes from a send
constexpr uint32_t EAX5_PAN_3D_FLAG = 0x20;
// Speaker ids of FL, FR, C, LFE, BL, BR, SL, SR; then of the engine's speaker numbers.
constexpr int32_t MIX_SPEAKER_IDS[8] = {1, 3, 2, 9, 7, 5, 8, 4};
// Indexed by speaker number, 0 to 10. The first eight entries repeat MIX_SPEAKER_IDS, numbers 8
// and 9 both go to id 1, and 10 goes to id 6. SetSpeakerLevels takes its range check from this
// array's size, so a new entry widens the accepted range by itself.
constexpr int32_t LEVEL_SPEAKER_IDS[11] = {1, 3, 2, 9, 7, 5, 8, 4, 1, 1, 6};
// The same eight ids as MIX_SPEAKER_IDS in ascending order, with 6 absent. The order is free here
// because a reset gives each of them the same level.
constexpr int32_t SILENT_SPEAKER_IDS[8] = {1, 2, 3, 4, 5, 7, 8, 9};

// One speaker's level.
struct SpeakerLevel {
    int32_t id;
    int32_t level;
};
// Arrays of this struct are handed to EAXSet as raw bytes, so padding would shift each pair after
// the first; eight speakers must come to 64 bytes.
static_assert(sizeof(SpeakerLevel) == 8);

// The function's own return value is dropped; success is judged by alGetError, which also resets
// the error state for the next call. One signature serves reading and writing, hence the
// const_cast: EAXGet fills the buffer, while EAXSet is given the caller's const data. The function
// pointer must not be null, which the callers establish first.
ALenum Call(const SoundOutputOpenAL* o, void* function, const DsGuid& set, uint32_t property, ALuint source,
            const void* value, uint32_t size) {
    reinterpret_cast<EaxCall>(function)(&set, property, source, const_cast<void*>(value), size);
    return o->m_al.alGetError();
}

ALenum Set(const SoundOutputOpenAL* o, const DsGuid& set, uint32_t property, ALuint source, const void* value,
           uint32_t size) {
    return Call(o, o->m_eaxSet, set, property, source, value, size);
}

ALenum Get(const SoundOutputOpenAL* o, const DsGuid& set, uint32_t property, ALuint source, void* value,
           uint32_t size) {
    return Call(o, o->m_eaxGet, set, property, source, value, size);
}

bool SameGuid(const DsGuid& a, const DsGuid& b) {
    return memcmp(&a, &b, sizeof(DsGuid)) == 0;
}

// The property set and room property of a source of a level.
const DsGuid& SourceSetOf(int32_t level) {
    // The default branch answers for EAX 5, so a caller must already have ruled out
    // SOUND_EAX_NONE, as SoundOpenALSetReverb does.
    switch (level) {
    case SOUND_EAX2:
        return SOUND_EAX2_BUFFER;
    case SOUND_EAX3:
        return SOUND_EAX3_BUFFER;
    case SOUND_EAX4:
        return SOUND_EAX4_SOURCE;
    default:
        return SOUND_EAX5_SOURCE;
    }
}

// Loads the reverb effect into a slot the process has not used yet: a slot locked by
// another user must already hold it.
SoundResult LoadSlot(const SoundOutputOpenAL* o, bool eax5, int32_t slot) {
    // Loading is done once per slot. The slot is marked as used only at the end, so a failure on
    // the way leaves it unmarked and the next reverb call tries again.
    if (!SoundEaxSlotFirstUse(eax5, slot))
        return SOUND_OK;
    const DsGuid& set = (eax5 ? SOUND_EAX5_SLOTS : SOUND_EAX4_SLOTS)[slot];
    int32_t locked = 0;
    // Slot properties belong to no source, so the source argument is 0 in these calls.
    if (Get(o, set, SOUND_EAX_SLOT_LOCK, 0, &locked, sizeof(locked)) != AL_NO_ERROR)
        return SOUND_ERR_REVERB_INSTANCE;
    // A locked slot cannot be given another effect. It is accepted only if the reverb is what it
    // holds; otherwise the parameters written later would go to some other effect.
    if (locked) {
        DsGuid loaded = {};
        if (Get(o, set, SOUND_EAX_SLOT_LOADED_EFFECT, 0, &loaded, sizeof(loaded)) != AL_NO_ERROR ||
            !SameGuid(loaded, SOUND_EAX_REVERB_EFFECT))
            return SOUND_ERR_REVERB_INSTANCE;
    } else {
        ALenum error;
        if (eax5) {
            // The EAX 5 slot record has two fields more than the EAX 4 one, so each generation
            // needs its own struct and size even though both load the same effect.
            const SoundEax5Slot load = {SOUND_EAX_REVERB_EFFECT, 0, 1, 3, 0, 0.25f};
            error = Set(o, set, SOUND_EAX_SLOT_ALL, 0, &load, sizeof(load));
        } else {
            const SoundEax4Slot load = {SOUND_EAX_REVERB_EFFECT, 0, 1, 1};
            error = Set(o, set, SOUND_EAX_SLOT_ALL, 0, &load, sizeof(load));
        }
        if (error != AL_NO_ERROR)
            return SOUND_ERR_REVERB_INSTANCE;
    }
    SoundEaxMarkSlotUsed(eax5, slot);
    return SOUND_OK;
}

// An instance's reverb as the EAX reverb effect loaded into the instance's slot (the
// slot keeps its own copy of the settings).
SoundResult SetEfxReverb(const SoundOutputOpenAL* o, const SoundReverbProperties& p) {
    // The settings go through two conversions, from the engine's record to the EAX 3 listener and
    // from that to EFX reverb values. One effect object serves all the instances: it is rewritten
    // for each call and then attached to the slot. The attachment has to be repeated after each
    // change, because a slot does not follow later edits of the effect.
    const SoundOpenALEfx& e = o->m_efx;
    // Drops any error left by earlier calls, so that the check at the end speaks only for the
    // writes in between.
    o->m_al.alGetError();
    SndEfxWriteReverb(e.api, e.effect, SndEfxReverbFrom(SoundEax3ListenerFrom(p)));
    // The mask wraps the instance into four slots: instance 5 uses slot 1.
    e.api.slotI(e.slots[p.instance & 3], AL_EFFECTSLOT_EFFECT, static_cast<ALint>(e.effect));
    return o->m_al.alGetError() == AL_NO_ERROR ? SOUND_OK : SOUND_ERR_OUTPUT_DRIVER_CALL;
}

}  // namespace

// Picks the path by the device's EAX level: EFX without EAX, the single listener for EAX 2 and 3,
// an effect slot per instance for EAX 4 and 5. The order of the early checks matters: a device
// with no reverb at all reports success even for a null record, and the EFX path leaves before the
// EAX functions are required.
SoundResult SoundOpenALSetReverb(SoundOutputOpenAL* o, const SoundReverbProperties* p) {
    const int32_t level = o->m_eaxLevel;
    if (level == SOUND_EAX_NONE && !o->m_efx.on)
        return SOUND_OK;
    if (!p)
        return SOUND_ERR_INVALID_PARAM;
    if (level == SOUND_EAX_NONE)
        return SetEfxReverb(o, *p);
    if (!o->m_eaxSet || !o->m_eaxGet)
        return SOUND_ERR_UNSUPPORTED;
    // Done once per output, before the first EAX reverb is set. The flag is raised only after all
    // the sources from m_firstMixSource on have been silenced, so a failure part way repeats the
    // whole loop on the next call.
    if (!o->m_reverbSourcesSilenced) {
        // The engine's own mix carries its reverb already.
        const int32_t room = SILENT_ROOM;
        // EAX 2 has its own room property id; the levels above it share the EAX 3 id and differ
        // only in the property set that SourceSetOf returns.
        const uint32_t property = level == SOUND_EAX2 ? SOUND_EAX2_BUFFER_ROOM : SOUND_EAX3_BUFFER_ROOM;
        for (int32_t i = o->m_firstMixSource; i < o->m_sourceCount; ++i)
            if (Set(o, SourceSetOf(level), property, o->m_sources[i].id, &room, sizeof(room)) != AL_NO_ERROR)
                return SOUND_ERR_INTERNAL;
        o->m_reverbSourcesSilenced = true;
    }
    // EAX 2 has one listener with its own record layout, so no slot is chosen from the instance
    // number.
    if (level == SOUND_EAX2) {
        const SoundEax2Listener l = SoundEax2ListenerFrom(*p);
        return Set(o, SOUND_EAX2_LISTENER, SOUND_EAX_ALL_PARAMETERS, 0, &l, sizeof(l)) == AL_NO_ERROR
                   ? SOUND_OK
                   : SOUND_ERR_OUTPUT_DRIVER_CALL;
    }
    // This record is used for EAX 3, 4 and 5 alike: written to the listener for EAX 3, and to the
    // slot's reverb effect for the other two.
    const SoundEax3Listener l = SoundEax3ListenerFrom(*p);
    if (level == SOUND_EAX3)
        return Set(o, SOUND_EAX3_LISTENER, SOUND_EAX_ALL_PARAMETERS, 0, &l, sizeof(l)) == AL_NO_ERROR
                   ? SOUND_OK
                   : SOUND_ERR_OUTPUT_DRIVER_CALL;
    const bool eax5 = level == SOUND_EAX5;
    // EAX 5 wraps the instance into four slots, so instance 6 uses slot 2. EAX 4 leaves the choice
    // to SoundEax4SlotOf.
    const int32_t slot = eax5 ? (p->instance & 3) : SoundEax4SlotOf(p->instance);
    // The effect must be in the slot before its parameters are written, since the parameter write
    // addresses whatever effect the slot holds.
    SoundResult result = LoadSlot(o, eax5, slot);
    if (result != SOUND_OK)
        return result;
    const DsGuid& set = (eax5 ? SOUND_EAX5_SLOTS : SOUND_EAX4_SLOTS)[slot];
    return Set(o, set, SOUND_EAX_ALL_PARAMETERS, 0, &l, sizeof(l)) == AL_NO_ERROR ? SOUND_OK
                                                                                : SOUND_ERR_OUTPUT_DRIVER_CALL;
}

// ---- Voices ------------------------------------------------------------------------------

namespace {

// The voice's preconditions: UNINITIALIZED without an output, INVALID_PARAM without a record.
SoundResult Check(const SoundChannelOpenAL* v, const void* record) {
    // Both functions are required even for a plain write, because SetSend and SetPanFlag read the
    // source flags before they write them. A missing output is reported ahead of a missing record.
    if (!v->m_openal || !v->m_openal->m_eaxSet || !v->m_openal->m_eaxGet)
        return SOUND_ERR_UNINITIALIZED;
    return record ? SOUND_OK : SOUND_ERR_INVALID_PARAM;
}

// Writes a property to every source of the voice.
SoundResult SetAll(const SoundChannelOpenAL* v, const DsGuid& set, uint32_t property, const void* value,
                   uint32_t size) {
    // Stops at the first source that fails; the sources before it keep the new value. A voice
    // without sources succeeds without any call, whereas GetFirst reports an error for it.
    for (int32_t i = 0; i < v->m_sourceCount; ++i)
        if (Set(v->m_openal, set, property, v->m_sources[i]->id, value, size) != AL_NO_ERROR)
            return SOUND_ERR_OUTPUT_DRIVER_CALL;
    return SOUND_OK;
}

// Reads a property of the voice's first source.
SoundResult GetFirst(const SoundChannelOpenAL* v, const DsGuid& set, uint32_t property, void* value, uint32_t size) {
    // One source can answer for the voice because SetAll gives the same value to each of them.
    if (v->m_sourceCount < 1)
        return SOUND_ERR_OUTPUT_DRIVER_CALL;
    return Get(v->m_openal, set, property, v->m_sources[0]->id, value, size) == AL_NO_ERROR
               ? SOUND_OK
               : SOUND_ERR_OUTPUT_DRIVER_CALL;
}

// The EAX 4 or 5 send: active slots, then the record with the source's own flags and
// the card's bits of the record's.
SoundResult SetSend(const SoundChannelOpenAL* v, const SoundReverbChannelProperties* p, bool eax5) {
    SoundResult result = Check(v, p);
    if (result != SOUND_OK)
        return result;
    DsGuid slots[4];
    // Turns the instance bits of the flags into slot GUIDs. This comes before any write, so a
    // refused combination leaves the sources as they were.
    if ((result = SoundEaxActiveSlots(p->flags, eax5, slots)) != SOUND_OK)
        return result;
    const DsGuid& set = eax5 ? SOUND_EAX5_SOURCE : SOUND_EAX4_SOURCE;
    // EAX 5 sources take four active slots and EAX 4 sources two; the rest of the array is not
    // sent for EAX 4.
    const uint32_t slotBytes = static_cast<uint32_t>(sizeof(DsGuid)) * (eax5 ? 4 : 2);
    if ((result = SetAll(v, set, SOUND_EAX_SOURCE_ACTIVE_SLOTS, slots, slotBytes)) != SOUND_OK)
        return result;
    uint32_t flags = 0;
    // The current flags are fetched because the full record written below replaces the flags word,
    // which would wipe the bits the voice does not own, such as the 3D pan flag.
    if ((result = GetFirst(v, set, SOUND_EAX_SOURCE_FLAGS, &flags, sizeof(flags))) != SOUND_OK)
        return result;
    // The EAX 5 record is the channel record followed by one float. The same variable serves EAX 4
    // by passing only the size of the leading part.
    SoundEax5Source record = {*p, 1.0f};
    // With source flags 0x27 and requested flags 0x9 the result is 0x20 | 0x1 = 0x21. The instance
    // bit 0x8 is masked off, having already become a slot. Without the mask, instance bit 0x20
    // would be taken for EAX5_PAN_3D_FLAG.
    record.channel.flags = (flags & ~CHANNEL_FLAGS) | (p->flags & CHANNEL_FLAGS);
    return SetAll(v, set, SOUND_EAX_ALL_PARAMETERS, &record,
                  eax5 ? sizeof(SoundEax5Source) : sizeof(SoundReverbChannelProperties));
}

SoundResult GetSend(const SoundChannelOpenAL* v, SoundReverbChannelProperties* p, bool eax5) {
    SoundResult result = Check(v, p);
    if (result != SOUND_OK)
        return result;
    const DsGuid& set = eax5 ? SOUND_EAX5_SOURCE : SOUND_EAX4_SOURCE;
    // Both reads go into locals, so the caller's record stays untouched unless both succeed.
    SoundEax5Source record = {};
    DsGuid slots[4] = {};
    const int32_t count = eax5 ? 4 : 2;
    if ((result = GetFirst(v, set, SOUND_EAX_ALL_PARAMETERS, &record,
                           eax5 ? sizeof(SoundEax5Source) : sizeof(SoundReverbChannelProperties))) != SOUND_OK ||
        (result = GetFirst(v, set, SOUND_EAX_SOURCE_ACTIVE_SLOTS, slots,
                           static_cast<uint32_t>(sizeof(DsGuid)) * static_cast<uint32_t>(count))) != SOUND_OK)
        return result;
    *p = record.channel;
    // The inverse of SetSend: only the three card bits are kept from the source's flags, and the
    // instance bits are rebuilt from the slots that are active now. Other source flags stay hidden
    // from the caller.
    p->flags = (p->flags & CHANNEL_FLAGS) | SoundEaxInstanceBits(slots, count, eax5);
    return SOUND_OK;
}


// Sets or clears the 3D pan flag of every source as the voice's 3D pan level asks,
// before speaker levels are written.
SoundResult SetPanFlag(const SoundChannelOpenAL* v) {
    // Reads the flags, changes one bit and writes them back, so the send's flags survive. A level
    // of exactly 0.5 sets the bit; a voice with no channel attached has it cleared.
    uint32_t flags = 0;
    SoundResult result = GetFirst(v, SOUND_EAX5_SOURCE, SOUND_EAX_SOURCE_FLAGS, &flags, sizeof(flags));
    if (result != SOUND_OK)
        return result;
    if (v->m_channel && v->m_channel->m_panLevel3d >= 0.5f)
        flags |= EAX5_PAN_3D_FLAG;
    else
        flags &= ~EAX5_PAN_3D_FLAG;
    return SetAll(v, SOUND_EAX5_SOURCE, SOUND_EAX_SOURCE_FLAGS, &flags, sizeof(flags));
}

}  // namespace

SoundResult SoundChannelOpenALEax2::SetReverbProperties(const SoundReverbChannelProperties* p) {
    SoundResult result = Check(this, p);
    if (result != SOUND_OK)
        return result;
    // EAX 2 buffers have their own record, so the engine's record is converted on the way in and
    // converted back in GetReverbProperties.
    const SoundEax2Buffer b = SoundEax2BufferFrom(*p);
    return SetAll(this, SOUND_EAX2_BUFFER, SOUND_EAX_ALL_PARAMETERS, &b, sizeof(b));
}

SoundResult SoundChannelOpenALEax2::GetReverbProperties(SoundReverbChannelProperties* p) {
    SoundResult result = Check(this, p);
    if (result != SOUND_OK)
        return result;
    SoundEax2Buffer b = {};
    if ((result = GetFirst(this, SOUND_EAX2_BUFFER, SOUND_EAX_ALL_PARAMETERS, &b, sizeof(b))) != SOUND_OK)
        return result;
    *p = SoundEax2BufferTo(b);
    return SOUND_OK;
}

SoundResult SoundChannelOpenALEax2::ResetReverbProperties() {
    // Fields not named below stay zero. The flags value 7 is the same three bits as CHANNEL_FLAGS.
    SoundEax2Buffer b = {};
    b.occlusionLfRatio = 0.25f;
    b.occlusionRoomRatio = 0.5f;
    b.airAbsorptionFactor = 1.0f;
    b.flags = 7;
    return SetAll(this, SOUND_EAX2_BUFFER, SOUND_EAX_ALL_PARAMETERS, &b, sizeof(b));
}

SoundResult SoundChannelOpenALEax3::SetReverbProperties(const SoundReverbChannelProperties* p) {
    SoundResult result = Check(this, p);
    if (result != SOUND_OK)
        return result;
    // The engine's channel record is passed as it stands, without conversion, so its layout has to
    // remain that of the EAX 3 source record.
    return SetAll(this, SOUND_EAX3_BUFFER, SOUND_EAX_ALL_PARAMETERS, p, sizeof(*p));
}

SoundResult SoundChannelOpenALEax3::GetReverbProperties(SoundReverbChannelProperties* p) {
    SoundResult result = Check(this, p);
    if (result != SOUND_OK)
        return result;
    return GetFirst(this, SOUND_EAX3_BUFFER, SOUND_EAX_ALL_PARAMETERS, p, sizeof(*p));
}

SoundResult SoundChannelOpenALEax3::ResetReverbProperties() {
    const SoundReverbChannelProperties p = SoundEaxSourceDefaults(7);
    return SetAll(this, SOUND_EAX3_BUFFER, SOUND_EAX_ALL_PARAMETERS, &p, sizeof(p));
}

SoundResult SoundChannelOpenALEax4::SetReverbProperties(const SoundReverbChannelProperties* p) {
    return SetSend(this, p, false);
}

SoundResult SoundChannelOpenALEax4::GetReverbProperties(SoundReverbChannelProperties* p) {
    return GetSend(this, p, false);
}

SoundResult SoundChannelOpenALEax4::ResetReverbProperties() {
    const SoundReverbChannelProperties p = SoundEaxSourceDefaults(7);
    // After a reset the sources feed slot 0 alone; the empty GUID turns the second send off.
    const DsGuid slots[2] = {SOUND_EAX4_SLOTS[0], SOUND_EAX_NONE_GUID};
    SoundResult result = SetAll(this, SOUND_EAX4_SOURCE, SOUND_EAX_ALL_PARAMETERS, &p, sizeof(p));
    if (result != SOUND_OK)
        return result;
    return SetAll(this, SOUND_EAX4_SOURCE, SOUND_EAX_SOURCE_ACTIVE_SLOTS, slots, sizeof(slots));
}

SoundResult SoundChannelOpenALEax5::SetReverbProperties(const SoundReverbChannelProperties* p) {
    return SetSend(this, p, true);
}

SoundResult SoundChannelOpenALEax5::GetReverbProperties(SoundReverbChannelProperties* p) {
    return GetSend(this, p, true);
}

SoundResult SoundChannelOpenALEax5::ResetReverbProperties() {
    // 0x17 is the usual 7 plus bit 0x10. Bit 0x20 is absent, so a reset also takes the sources out
    // of 3D panning until SetPanFlag decides again.
    const SoundEax5Source p = {SoundEaxSourceDefaults(0x17), 1.0f};
    const DsGuid slots[4] = {SOUND_EAX5_SLOTS[0], SOUND_EAX_NONE_GUID, SOUND_EAX_NONE_GUID, SOUND_EAX_NONE_GUID};
    // The speaker levels are a property of their own, outside the full record, so they have to be
    // silenced by a separate write.
    SpeakerLevel levels[8];
    for (int32_t i = 0; i < 8; ++i)
        levels[i] = {SILENT_SPEAKER_IDS[i], SILENT_ROOM};
    // The three writes form a chain: the first failure skips those after it and is the result
    // returned.
    SoundResult result = SetAll(this, SOUND_EAX5_SOURCE, SOUND_EAX_ALL_PARAMETERS, &p, sizeof(p));
    if (result == SOUND_OK)
        result = SetAll(this, SOUND_EAX5_SOURCE, SOUND_EAX_SOURCE_ACTIVE_SLOTS, slots, sizeof(slots));
    if (result == SOUND_OK)
        result = SetAll(this, SOUND_EAX5_SOURCE, SOUND_EAX_SOURCE_SPEAKER_LEVELS, levels, sizeof(levels));
    return result;
}

SoundResult SoundChannelOpenALEax5::SetSpeakerMix(const float levels[8]) {
    if (!m_openal || !m_openal->m_eaxSet || !m_openal->m_eaxGet)
        return SOUND_ERR_UNINITIALIZED;
    // The pan flag is brought up to date before the levels; if that fails, no level is sent.
    SoundResult result = SetPanFlag(this);
    if (result != SOUND_OK)
        return result;
    SpeakerLevel sent[8];
    // Pairs each level with its speaker's id by position: levels[2] is the centre and goes to id
    // 2, levels[3] is the LFE and goes to id 9. Each source of the voice receives the same eight
    // pairs.
    for (int32_t i = 0; i < 8; ++i)
        sent[i] = {MIX_SPEAKER_IDS[i], SoundEaxMillibels(levels[i])};
    return SetAll(this, SOUND_EAX5_SOURCE, SOUND_EAX_SOURCE_SPEAKER_LEVELS, sent, sizeof(sent));
}

// Sets one output speaker, with a separate level for each input channel, unlike SetSpeakerMix,
// which gives all sources the same set. Sources beyond count are left alone, levels beyond the
// number of sources are ignored, and a count of zero or less changes only the pan flag.
SoundResult SoundChannelOpenALEax5::SetSpeakerLevels(int32_t speaker, const float* levels, int32_t count) {
    if (!m_openal || !m_openal->m_eaxSet || !m_openal->m_eaxGet)
        return SOUND_ERR_UNINITIALIZED;
    if (!levels || speaker < 0 || speaker >= static_cast<int32_t>(std::size(LEVEL_SPEAKER_IDS)))
        return SOUND_ERR_INVALID_PARAM;
    SoundResult result = SetPanFlag(this);
    if (result != SOUND_OK)
        return result;
    // One input channel per source.
    for (int32_t i = 0; i < m_sourceCount && i < count; ++i) {
        const SpeakerLevel sent = {LEVEL_SPEAKER_IDS[speaker], SoundEaxMillibels(levels[i])};
        if (Set(m_openal, SOUND_EAX5_SOURCE, SOUND_EAX_SOURCE_SPEAKER_LEVELS, m_sources[i]->id, &sent,
                sizeof(sent)) != AL_NO_ERROR)
            return SOUND_ERR_OUTPUT_DRIVER_CALL;
    }
    return SOUND_OK;
}

// ---- Voices through EFX ------------------------------------------------------------------

// A voice feeds the slots of its instance bits as an EAX 5 voice feeds its active slots
// (at most two), through the send filter; its direct path goes through the direct
// filter. EFX reads nothing back: the voice keeps the record it wrote.
SoundResult SoundChannelOpenALEfx::SetReverbProperties(const SoundReverbChannelProperties* p) {
    if (!m_openal || !m_openal->m_efx.on)
        return SOUND_ERR_UNINITIALIZED;
    if (!p)
        return SOUND_ERR_INVALID_PARAM;
    // The EAX 5 slot GUIDs serve here only as names for slots: the shared flag decoding yields
    // GUIDs, and the loop below turns them back into indexes of the EFX slots.
    DsGuid active[4];
    SoundResult result = SoundEaxActiveSlots(p->flags, true, active);
    if (result != SOUND_OK)
        return result;
    // -1 marks a send that feeds nothing. If the two active GUIDs are those of slots 2 and 0,
    // slots becomes {2, 0} and instances becomes 0x20 | 0x8 = 0x28.
    int32_t slots[2] = {-1, -1};
    uint32_t instances = 0;
    for (int32_t k = 0; k < 2; ++k)
        for (int32_t s = 0; s < SOUND_OPENAL_EFX_SLOTS; ++s)
            if (SameGuid(active[k], SOUND_EAX5_SLOTS[s])) {
                slots[k] = s;
                instances |= 0x8u << s;
            }
    SoundEax3Source block;
    static_assert(sizeof(block) == sizeof(*p));
    // The two records are distinct types with one layout; the copy avoids a pointer cast, and the
    // assertion above catches a change in the size of either.
    memcpy(&block, p, sizeof(block));
    const SndEfxSource f = SndEfxSourceFrom(block);
    const SoundOpenALFunctions& al = m_openal->m_al;
    const SoundOpenALEfx& e = m_openal->m_efx;
    al.alGetError();
    // One filter object serves both paths. A source copies the filter's values when it is
    // attached, so the direct values must be attached to all sources before the object is
    // overwritten with the send values.
    e.api.filterF(e.filter, AL_LOWPASS_GAIN, f.direct.gain);
    e.api.filterF(e.filter, AL_LOWPASS_GAINHF, f.direct.gainHf);
    for (int32_t i = 0; i < m_sourceCount; ++i)
        al.alSourcei(m_sources[i]->id, AL_DIRECT_FILTER, static_cast<ALint>(e.filter));
    e.api.filterF(e.filter, AL_LOWPASS_GAIN, f.send.gain);
    e.api.filterF(e.filter, AL_LOWPASS_GAINHF, f.send.gainHf);
    // A device may offer fewer than two auxiliary sends, so the loop stops at what it has. Sends
    // without a slot are written too, with the null slot and null filter, to undo a connection
    // made by an earlier call.
    for (int32_t i = 0; i < m_sourceCount; ++i)
        for (int32_t k = 0; k < std::min(2, e.sends); ++k) {
            const bool feeds = slots[k] >= 0;
            e.api.source3i(m_sources[i]->id, AL_AUXILIARY_SEND_FILTER,
                           static_cast<ALint>(feeds ? e.slots[slots[k]] : AL_EFFECTSLOT_NULL), k,
                           static_cast<ALint>(feeds ? e.filter : AL_FILTER_NULL));
        }
    // A single check covers the whole batch, since OpenAL holds on to an error until it is read.
    // On failure m_efxSend keeps the previous record.
    if (al.alGetError() != AL_NO_ERROR)
        return SOUND_ERR_OUTPUT_DRIVER_CALL;
    m_efxSend = *p;
    // Only the instances found among the first two active slots are remembered, so a later read
    // may show fewer instance bits than were asked for.
    m_efxSend.flags = (p->flags & CHANNEL_FLAGS) | instances;
    return SOUND_OK;
}

SoundResult SoundChannelOpenALEfx::GetReverbProperties(SoundReverbChannelProperties* p) {
    if (!m_openal || !m_openal->m_efx.on)
        return SOUND_ERR_UNINITIALIZED;
    if (!p)
        return SOUND_ERR_INVALID_PARAM;
    *p = m_efxSend;
    return SOUND_OK;
}

SoundResult SoundChannelOpenALEfx::ResetReverbProperties() {
    // Going through SetReverbProperties also puts the defaults into m_efxSend, so a read after a
    // reset returns them.
    const SoundReverbChannelProperties p = SoundEaxSourceDefaults(7);
    return SetReverbProperties(&p);
}

// The output keeps its voices in one array of the plain class's size.
static_assert(sizeof(SoundChannelOpenALEax2) == sizeof(SoundChannelOpenAL));
// A derived voice class therefore cannot grow by a field of its own: state for one level has to
// live in the shared base class, or indexing the array would land in the middle of an object.
static_assert(sizeof(SoundChannelOpenALEax3) == sizeof(SoundChannelOpenAL));
static_assert(sizeof(SoundChannelOpenALEax4) == sizeof(SoundChannelOpenAL));
static_assert(sizeof(SoundChannelOpenALEax5) == sizeof(SoundChannelOpenAL));
static_assert(sizeof(SoundChannelOpenALEfx) == sizeof(SoundChannelOpenAL));

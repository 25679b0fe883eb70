// EAX on the DirectSound output: the probes that find the card's level, the reverb
// instances as listener or effect-slot properties, and the voices' reverb sends as
// buffer or source properties, all through the property sets of 3D buffers.
#include "Platform/Mixr/SoundOutputDirectSound.h"

#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundCodec.h"
#include "External/Src/Mixr/src/SoundMemory.h"

#include <cstring>

namespace {

// The value SoundEaxMillibels gives for a level of 0.
constexpr int32_t SILENT_ROOM = -10000;
constexpr uint32_t PROBE_FRAMES = 1024;
// The order matters, because ProbeListener stops at the first property the card lacks and never
// asks for those after it. Every id has to stay below 32 to fit the bit mask.
constexpr uint32_t EAX2_PROBE_IDS[] = {0, 1, 11, 12, 13, 2, 3, 5, 6, 7, 8, 9, 10, 14, 4, 15};
constexpr uint32_t EAX3_PROPERTIES = 26;
constexpr uint32_t CHANNEL_FLAGS = 0x1 | 0x2 | 0x4;  // the bits the card takes

bool SameGuid(const DsGuid& a, const DsGuid& b) {
    return memcmp(&a, &b, sizeof(DsGuid)) == 0;
}

bool Supports(const DsApi* ds, DsPropertySet* set, const DsGuid& property, uint32_t id) {
    uint32_t support = 0;
    // A property that can only be read, or only be written, counts as missing.
    return ds->propertyQuerySupport(set, &property, id, &support) == DS_OK &&
           (support & DS_PROPERTY_SUPPORT_GET_SET) == DS_PROPERTY_SUPPORT_GET_SET;
}

// Asks for the listener properties in order, stopping at the first the card lacks; the
// bits of those it has.
uint32_t ProbeListener(const DsApi* ds, DsPropertySet* set, const DsGuid& listener, const uint32_t* ids,
                       uint32_t count) {
    uint32_t bits = 0;
    // With the EAX 2 list, a card that lacks property 11 ends with bits 0 and 1, so 0x3, even if
    // it has property 2.
    for (uint32_t i = 0; i < count && Supports(ds, set, listener, ids[i]); ++i)
        bits |= 1u << ids[i];
    return bits;
}

void SilenceRoom(const DsApi* ds, DsPropertySet* set, const DsGuid& listener, uint32_t id) {
    const int32_t room = SILENT_ROOM;
    ds->propertySet(set, &listener, id, &room, sizeof(room));
}

// Any level but EAX 2 gets the EAX 3 set, so callers check for EAX 2 or 3 first.
const DsGuid& ListenerOf(int32_t level) {
    return level == SOUND_EAX2 ? SOUND_EAX2_LISTENER : SOUND_EAX3_LISTENER;
}

uint32_t RoomIdOf(int32_t level) {
    return level == SOUND_EAX2 ? SOUND_EAX2_LISTENER_ROOM : SOUND_EAX3_LISTENER_ROOM;
}

}  // namespace

// With SOUND_EAX_NONE this only frees the property set and the probe sample, which is how a new
// probe drops the former one. EAX 2, 3 and 4 write to the card first, while the set still exists.
// Both pointers end null, so a second call finds nothing to free.
void SoundDirectSoundReleaseEax(SoundOutputDirectSound* o, int32_t level) {
    const DsApi* ds = o->m_ds;
    if (o->m_eaxSet && ds) {
        // The room is written only if the probe found that property; the bits come from the last
        // SoundDirectSoundProbeEax.
        if ((level == SOUND_EAX2 || level == SOUND_EAX3) && (o->m_eaxBits & (1u << RoomIdOf(level))))
            SilenceRoom(ds, o->m_eaxSet, ListenerOf(level), RoomIdOf(level));
        if (level == SOUND_EAX4) {
            // What these do on a given driver is its own affair; the results are not read.
            const uint32_t zero = 0;
            ds->propertySet(o->m_eaxSet, &SOUND_EAX4_SLOTS[2], SOUND_EAX_ALL_PARAMETERS, &zero, sizeof(zero));
            ds->propertySet(o->m_eaxSet, &SOUND_EAX4_SLOTS[3], SOUND_EAX_ALL_PARAMETERS, &zero, sizeof(zero));
        }
        // The set was taken from the probe sample's 3D buffer, so it is released before that
        // sample is deleted.
        ds->propertySetRelease(o->m_eaxSet);
    }
    o->m_eaxSet = nullptr;
    if (o->m_eaxProbe)
        SOUND_DELETE(o->m_eaxProbe);
    o->m_eaxProbe = nullptr;
}

// Tests one EAX level on a small 3D sample made for the purpose. On success the sample and its
// property set stay alive, since SoundDirectSoundSetReverb writes through that set. A failed probe
// can leave them in place too; the next SoundDirectSoundReleaseEax frees them.
bool SoundDirectSoundProbeEax(SoundOutputDirectSound* o, int32_t level) {
    // This has to come before the members are overwritten below, or the former sample and set
    // would leak.
    SoundDirectSoundReleaseEax(o, SOUND_EAX_NONE);
    o->m_eaxBits = 0;
    const DsApi* ds = o->m_ds;
    // The property set is reached through a 3D buffer, and DirectSound takes only mono sounds for
    // those. 1024 frames at 44100 Hz are about 23 ms.
    SoundCodecWaveFormat info = {};
    info.format = SOUND_FORMAT_PCM16;
    info.channels = 1;
    info.frequency = 44100;
    info.lengthPcm = PROBE_FRAMES;
    SoundSample* sample = nullptr;
    if (SoundOutputDirectSoundCreateSample(&o->m_state, SOUND_MODE_3D | SOUND_MODE_SINGLE_BUFFER, &info, &sample) !=
        SOUND_OK)
        return false;
    o->m_eaxProbe = static_cast<SoundSampleDirectSound*>(sample);
    o->m_eaxProbe->m_system = o->m_system;
    if (!o->m_eaxProbe->m_buffer3d || ds->getPropertySet(o->m_eaxProbe->m_buffer3d, &o->m_eaxSet) != DS_OK) {
        // Cleared so that a later release does not act on whatever a failed call left here.
        o->m_eaxSet = nullptr;
        return false;
    }
    DsPropertySet* set = o->m_eaxSet;
    switch (level) {
    case SOUND_EAX2:
    case SOUND_EAX3: {
        // Sized for the longer EAX 3 list of 26; the EAX 2 list has 16 entries.
        uint32_t ids[EAX3_PROPERTIES];
        uint32_t count = EAX3_PROPERTIES;
        if (level == SOUND_EAX2) {
            count = static_cast<uint32_t>(std::size(EAX2_PROBE_IDS));
            std::copy(std::begin(EAX2_PROBE_IDS), std::end(EAX2_PROBE_IDS), ids);
        } else {
            for (uint32_t i = 0; i < count; ++i)
                ids[i] = i;
        }
        o->m_eaxBits = ProbeListener(ds, set, ListenerOf(level), ids, count);
        // The room property may be absent even when others were found, since it comes sixth in
        // both probe orders.
        if (o->m_eaxBits & (1u << RoomIdOf(level)))
            SilenceRoom(ds, set, ListenerOf(level), RoomIdOf(level));
        // One property is enough to pass here, but SoundDirectSoundSetReverb also needs bit 1: a
        // card with bits 0x1 passes the probe and then gets UNSUPPORTED for each reverb.
        return o->m_eaxBits != 0;
    }
    case SOUND_EAX4: {
        bool all = Supports(ds, set, SOUND_EAX4_CONTEXT, SOUND_EAX_ALL_PARAMETERS) &&
                   Supports(ds, set, SOUND_EAX4_SOURCE, SOUND_EAX_ALL_PARAMETERS);
        // Once one query has failed, the remaining slots are not asked.
        for (const DsGuid& slot : SOUND_EAX4_SLOTS)
            all = all && Supports(ds, set, slot, SOUND_EAX_SLOT_ALL);
        const int32_t room = SILENT_ROOM;
        // Silencing slot 0 is part of the test: the level counts as present only if the card takes
        // the write. m_eaxBits stays 0 for EAX 4, and the reverb entry does not consult it at that
        // level.
        return all && ds->propertySet(set, &SOUND_EAX4_SLOTS[0], SOUND_EAX3_LISTENER_ROOM, &room, sizeof(room)) ==
                          DS_OK;
    }
    default:
        // EAX 5 ends here as well, so this output never reports it.
        return false;
    }
}

// The output's reverb entry: an instance's record as the listener's (EAX 2, 3) or an
// effect slot's (EAX 4) properties.
SoundResult SoundDirectSoundSetReverb(SoundOutputDirectSound* o, const SoundReverbProperties* p) {
    // Having no EAX counts as success, and is tested before the pointer, so even a null record
    // returns SOUND_OK then.
    if (o->m_eaxLevel == SOUND_EAX_NONE)
        return SOUND_OK;
    if (!p)
        return SOUND_ERR_INVALID_PARAM;
    const DsApi* ds = o->m_ds;
    DsPropertySet* set = o->m_eaxSet;
    if (!ds || !set)
        return SOUND_ERR_UNSUPPORTED;
    if (o->m_eaxLevel == SOUND_EAX2 || o->m_eaxLevel == SOUND_EAX3) {
        // The record is sent whole in one write, so the card needs the property that takes all
        // parameters.
        if (!(o->m_eaxBits & (1u << SOUND_EAX_ALL_PARAMETERS)))
            return SOUND_ERR_UNSUPPORTED;
        DsResult result;
        if (o->m_eaxLevel == SOUND_EAX2) {
            const SoundEax2Listener l = SoundEax2ListenerFrom(*p);
            result = ds->propertySet(set, &SOUND_EAX2_LISTENER, SOUND_EAX_ALL_PARAMETERS, &l, sizeof(l));
        } else {
            const SoundEax3Listener l = SoundEax3ListenerFrom(*p);
            result = ds->propertySet(set, &SOUND_EAX3_LISTENER, SOUND_EAX_ALL_PARAMETERS, &l, sizeof(l));
        }
        return result == DS_OK ? SOUND_OK : SOUND_ERR_INVALID_PARAM;
    }
    // Instances other than 1 and 2 share slot 0, where the last record written replaces the one
    // before.
    const int32_t slot = SoundEax4SlotOf(p->instance);
    const DsGuid& slotSet = SOUND_EAX4_SLOTS[slot];
    if (slot != 0 && SoundEaxSlotFirstUse(false, slot)) {
        const SoundEax4Slot load = {SOUND_EAX_REVERB_EFFECT, 0, 1, 1};
        if (ds->propertySet(set, &slotSet, SOUND_EAX_SLOT_ALL, &load, sizeof(load)) != DS_OK) {
            // Another user may have loaded it already: only the reverb will do.
            DsGuid loaded = {};
            uint32_t got = 0;
            // The size is compared too, so that a short answer cannot pass for the reverb effect.
            if (ds->propertyGet(set, &slotSet, SOUND_EAX_SLOT_LOADED_EFFECT, &loaded, sizeof(loaded), &got) != DS_OK ||
                got != sizeof(loaded) || !SameGuid(loaded, SOUND_EAX_REVERB_EFFECT))
                return SOUND_ERR_REVERB_INSTANCE;
        }
        // Marked only after the load worked or the effect was found in place; after a failure the
        // next call tries again.
        SoundEaxMarkSlotUsed(false, slot);
    }
    // An effect slot's reverb takes the same record as the EAX 3 listener.
    const SoundEax3Listener l = SoundEax3ListenerFrom(*p);
    return ds->propertySet(set, &slotSet, SOUND_EAX_ALL_PARAMETERS, &l, sizeof(l)) == DS_OK ? SOUND_OK
                                                                                            : SOUND_ERR_INVALID_PARAM;
}

// ---- Voices ------------------------------------------------------------------------------

SoundResult SoundChannelDirectSound::EaxPrepare() {
    if (!m_dsOutput || !m_dsOutput->m_ds)
        return SOUND_ERR_UNINITIALIZED;
    if (!m_buffer3d)
        return SOUND_ERR_UNSUPPORTED;
    // The set is fetched once and kept, so later calls skip the resource step below.
    if (m_eaxSet)
        return SOUND_OK;
    const DsApi* ds = m_dsOutput->m_ds;
    // A voice that has not played yet may not have its resources: the card's property
    // set comes with them.
    if ((m_flags & SOUND_REAL_PAUSED) && m_dsOutput->m_version >= 8)
        ds->bufferAcquireResources(m_buffer, DSBPLAY_LOCHARDWARE);
    // The result of acquiring resources is not read; whether the set can be had decides.
    if (ds->getPropertySet(m_buffer3d, &m_eaxSet) != DS_OK) {
        // Left null so that the next call tries again instead of taking the early return above.
        m_eaxSet = nullptr;
        return SOUND_ERR_UNSUPPORTED;
    }
    return SOUND_OK;
}

namespace {

// The common entry check of the getters and setters below. Write and Read use the output, its
// interface and the property set without testing them, so this has to succeed first.
SoundResult Prepare(SoundChannelDirectSound* v, const void* properties) {
    if (!v->m_dsOutput || !v->m_dsOutput->m_ds)
        return SOUND_ERR_UNINITIALIZED;
    if (!properties)
        return SOUND_ERR_INVALID_PARAM;
    return v->EaxPrepare();
}

SoundResult Write(SoundChannelDirectSound* v, const DsGuid& set, uint32_t id, const void* data, uint32_t bytes) {
    return v->m_dsOutput->m_ds->propertySet(v->m_eaxSet, &set, id, data, bytes) == DS_OK ? SOUND_OK
                                                                                         : SOUND_ERR_INVALID_PARAM;
}

SoundResult Read(SoundChannelDirectSound* v, const DsGuid& set, uint32_t id, void* data, uint32_t bytes) {
    uint32_t got = 0;
    // An answer of any other size than asked for is an error, so a record is never accepted half
    // filled.
    return v->m_dsOutput->m_ds->propertyGet(v->m_eaxSet, &set, id, data, bytes, &got) == DS_OK && got == bytes
               ? SOUND_OK
               : SOUND_ERR_UNSUPPORTED;
}

}  // namespace

SoundResult SoundChannelDirectSoundEax2::SetReverbProperties(const SoundReverbChannelProperties* p) {
    SoundResult result = Prepare(this, p);
    if (result != SOUND_OK)
        return result;
    const SoundEax2Buffer b = SoundEax2BufferFrom(*p);
    return Write(this, SOUND_EAX2_BUFFER, SOUND_EAX_ALL_PARAMETERS, &b, sizeof(b));
}

SoundResult SoundChannelDirectSoundEax2::GetReverbProperties(SoundReverbChannelProperties* p) {
    SoundResult result = Prepare(this, p);
    if (result != SOUND_OK)
        return result;
    // Read into a local first, so the caller's record is untouched if the read fails.
    SoundEax2Buffer b = {};
    if ((result = Read(this, SOUND_EAX2_BUFFER, SOUND_EAX_ALL_PARAMETERS, &b, sizeof(b))) != SOUND_OK)
        return result;
    *p = SoundEax2BufferTo(b);
    return SOUND_OK;
}

SoundResult SoundChannelDirectSoundEax3::SetReverbProperties(const SoundReverbChannelProperties* p) {
    SoundResult result = Prepare(this, p);
    if (result != SOUND_OK)
        return result;
    // The channel record is itself the card's 72-byte record, so it goes out unconverted; changing
    // its layout would change what the card receives.
    return Write(this, SOUND_EAX3_BUFFER, SOUND_EAX_ALL_PARAMETERS, p, sizeof(*p));
}

SoundResult SoundChannelDirectSoundEax3::GetReverbProperties(SoundReverbChannelProperties* p) {
    SoundResult result = Prepare(this, p);
    if (result != SOUND_OK)
        return result;
    // This reads straight into the caller's record, without the local copy the EAX 2 and EAX 4
    // getters use.
    return Read(this, SOUND_EAX3_BUFFER, SOUND_EAX_ALL_PARAMETERS, p, sizeof(*p));
}

SoundResult SoundChannelDirectSoundEax4::SetReverbProperties(const SoundReverbChannelProperties* p) {
    SoundResult result = Prepare(this, p);
    if (result != SOUND_OK)
        return result;
    DsGuid slots[2];
    // Too many instance bits are refused here, before anything is written to the card.
    if ((result = SoundEaxActiveSlots(p->flags, false, slots)) != SOUND_OK)
        return result;
    // The slots go first; if the card refuses them, the other properties are not sent.
    if (Write(this, SOUND_EAX4_SOURCE, SOUND_EAX_SOURCE_ACTIVE_SLOTS, slots, sizeof(slots)) != SOUND_OK)
        return SOUND_ERR_REVERB_INSTANCE;
    SoundReverbChannelProperties sent = *p;
    // The instance bits travel as slot identifiers instead. Flags 0x1F give slots 0 and 2 above
    // and leave 0x7 to send.
    sent.flags &= ~SOUND_EAX_INSTANCE_BITS;
    return Write(this, SOUND_EAX4_SOURCE, SOUND_EAX_ALL_PARAMETERS, &sent, sizeof(sent));
}

SoundResult SoundChannelDirectSoundEax4::GetReverbProperties(SoundReverbChannelProperties* p) {
    SoundResult result = Prepare(this, p);
    if (result != SOUND_OK)
        return result;
    SoundReverbChannelProperties got = {};
    DsGuid slots[2] = {};
    if ((result = Read(this, SOUND_EAX4_SOURCE, SOUND_EAX_ALL_PARAMETERS, &got, sizeof(got))) != SOUND_OK ||
        (result = Read(this, SOUND_EAX4_SOURCE, SOUND_EAX_SOURCE_ACTIVE_SLOTS, slots, sizeof(slots))) != SOUND_OK)
        return result;
    // Undoes the split made when setting: card flags 0x7 with slots 0 and 2 give 0x7 | 0x18, so
    // 0x1F again.
    got.flags = (got.flags & CHANNEL_FLAGS) | SoundEaxInstanceBits(slots, 2, false);
    *p = got;
    return SOUND_OK;
}

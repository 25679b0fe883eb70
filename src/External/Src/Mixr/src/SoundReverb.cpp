/*
 * Keeps clamped reverb records for four instances and brings an effect unit, and for the global
 * reverb the output's own reverb, in step with them. SoundReverbInit comes first: it tears down
 * old state, stores the system and writes start records. SoundReverbCreateUnit can then add a unit
 * to an instance, and the next SoundReverbSetProperties sends that unit the whole record, later
 * ones just what differs. The per-channel send calls need an array that Init makes for instance 0
 * and SoundReverbCreateUnit for the others. Releasing a reverb can also put the system's ambient
 * reverb back to built-in behaviour.
 */
#include "External/Src/Mixr/src/SoundReverb.h"

#include "External/Src/Mixr/src/SoundDsp.h"
#include "External/Src/Mixr/src/SoundDspEffect.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOutput.h"
#include "External/Src/Mixr/src/SoundPlugin.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <algorithm>

namespace {

bool ValidInstance(int32_t instance) {
    return instance >= 0 && instance < SOUND_REVERB_INSTANCES;
}

// Starts from a full copy, so the fields without a range here, the pans and the flags, pass
// through unchanged. Values out of range are pulled to the nearest bound, not refused: a decayTime
// of 25 is stored as 20, an environment of 40 as 25.
SoundReverbProperties Clamped(const SoundReverbProperties& r) {
    SoundReverbProperties c = r;
    c.instance = std::clamp(r.instance, 0, 3);
    c.environment = std::clamp(r.environment, -1, 25);
    c.environmentSize = std::clamp(r.environmentSize, 1.0f, 100.0f);
    c.environmentDiffusion = std::clamp(r.environmentDiffusion, 0.0f, 1.0f);
    c.room = std::clamp(r.room, -10000, 0);
    c.roomHf = std::clamp(r.roomHf, -10000, 0);
    c.roomLf = std::clamp(r.roomLf, -10000, 0);
    c.decayTime = std::clamp(r.decayTime, 0.1f, 20.0f);
    c.decayHfRatio = std::clamp(r.decayHfRatio, 0.1f, 2.0f);
    c.decayLfRatio = std::clamp(r.decayLfRatio, 0.1f, 2.0f);
    c.reflections = std::clamp(r.reflections, -10000, 1000);
    c.reflectionsDelay = std::clamp(r.reflectionsDelay, 0.0f, 0.3f);
    c.reverb = std::clamp(r.reverb, -10000, 2000);
    c.reverbDelay = std::clamp(r.reverbDelay, 0.0f, 0.1f);
    c.echoTime = std::clamp(r.echoTime, 0.075f, 0.25f);
    c.echoDepth = std::clamp(r.echoDepth, 0.0f, 1.0f);
    c.modulationTime = std::clamp(r.modulationTime, 0.04f, 4.0f);
    c.modulationDepth = std::clamp(r.modulationDepth, 0.0f, 1.0f);
    c.airAbsorptionHf = std::clamp(r.airAbsorptionHf, -100.0f, 0.0f);
    c.hfReference = std::clamp(r.hfReference, 1000.0f, 20000.0f);
    c.lfReference = std::clamp(r.lfReference, 20.0f, 1000.0f);
    c.roomRolloff = std::clamp(r.roomRolloff, 0.0f, 10.0f);
    c.diffusion = std::clamp(r.diffusion, 0.0f, 100.0f);
    c.density = std::clamp(r.density, 0.0f, 100.0f);
    return c;
}

// The unit's parameters in sending order, as read from a record.
void UnitValues(const SoundReverbProperties& r, float values[15]) {
    // The array index is the unit's parameter number. Entry 0 is left unset, so readers must start
    // at 1; SoundReverbCreateUnit sets that parameter itself. Echo, modulation, environment size
    // and the pans have no entry, so a change to them sends the unit nothing.
    values[1] = static_cast<float>(r.room);
    values[2] = static_cast<float>(r.roomHf);
    values[3] = r.roomRolloff;
    values[4] = r.decayTime;
    values[5] = r.decayHfRatio;
    values[6] = static_cast<float>(r.reflections);
    values[7] = r.reflectionsDelay;
    values[8] = static_cast<float>(r.reverb);
    values[9] = r.reverbDelay;
    values[10] = r.diffusion;
    values[11] = r.density;
    values[12] = r.hfReference;
    values[13] = static_cast<float>(r.roomLf);
    values[14] = r.lfReference;
}

SoundResult AllocateSends(SoundReverb* reverb, SoundReverbInstance* slot) {
    // An existing array is kept, so making a unit later does not wipe the channel settings stored
    // before it.
    if (slot->sends)
        return SOUND_OK;
    int32_t channels = std::max(reverb->m_system ? reverb->m_system->m_numChannels : 0, 0);
    // Never a zero-byte request: a system without channels still gets a (unused) array.
    uint32_t count = static_cast<uint32_t>(std::max(channels, 1));
    auto* sends = static_cast<SoundReverbChannelSend*>(SOUND_ALLOC(sizeof(SoundReverbChannelSend) * count));
    if (!sends)
        return SOUND_ERR_MEMORY;
    // The entries are filled before the array is attached to the slot, so a slot that has sends
    // has start values in all of them.
    for (uint32_t i = 0; i < count; ++i)
        sends[i] = {SoundReverbStartChannelProperties(), nullptr, 0.0f};
    slot->sends = sends;
    return SOUND_OK;
}

SoundResult ReleaseSlotUnit(SoundReverbInstance* slot) {
    if (!slot->unit)
        return SOUND_OK;
    SoundDspUnit* unit = slot->unit;
    // The slot lets go of the unit before the teardown, so a later set finds no unit to write to.
    // unitCurrent falls with it, because the next unit will need the whole record.
    slot->unit = nullptr;
    slot->unitCurrent = false;
    SoundResult result = SoundDspDisconnectAll(unit, false, true, true);
    if (result != SOUND_OK)
        return result;
    return unit->Release(true);
}

// Guards the indexing in the four send functions. The instance is tested before its slot is read,
// and a slot without an array gets the same error as a number outside 0..3. With 32 channels,
// channel 31 passes and 32 is refused.
SoundResult SendCheck(SoundReverb* reverb, int32_t instance, int32_t channel) {
    if (!ValidInstance(instance) || !reverb->m_instance[instance].sends)
        return SOUND_ERR_REVERB_INSTANCE;
    if (!reverb->m_system || channel < 0 || channel >= reverb->m_system->m_numChannels)
        return SOUND_ERR_INVALID_PARAM;
    return SOUND_OK;
}

// Goes through all slots even when one fails and returns the first error, so one failing unit does
// not keep the others from being released. Slots without an array or unit are passed over, which
// lets SoundReverbInit call this on a new object.
SoundResult ReleaseAll(SoundReverb* reverb) {
    SoundResult first = SOUND_OK;
    for (SoundReverbInstance& slot : reverb->m_instance) {
        if (slot.sends)
            SOUND_FREE(slot.sends);
        slot.sends = nullptr;
        SoundResult result = ReleaseSlotUnit(&slot);
        if (first == SOUND_OK)
            first = result;
    }
    // The node has to leave the list before the test for an empty list below, or a 3D reverb would
    // still count itself.
    reverb->m_node.Remove();
    SoundSystem* system = reverb->m_system;
    // No object of this system gives 3D reverbs a kind: an empty list stands for none of
    // either kind remaining.
    if (system && system->m_reverbs3d.IsEmpty()) {
        // Setting the flag alone would not be enough: the active state of a unit is worked out in
        // SoundReverbSetProperties, which this call runs for each instance.
        SoundReverbReapply(&system->m_ambientReverb, true);
        system->m_ambientOverride = false;
    }
    return first;
}

}  // namespace

SoundReverbProperties SoundReverbStartProperties() {
    // The empty initializer zeroes the pans, which are not named below. The ranged values all lie
    // within the limits in Clamped, so storing this record does not alter it.
    SoundReverbProperties r = {};
    r.instance = 0;
    r.environment = -1;
    r.environmentSize = 7.5f;
    r.environmentDiffusion = 1.0f;
    r.room = -10000;
    r.roomHf = -10000;
    r.roomLf = 0;
    r.decayTime = 1.0f;
    r.decayHfRatio = 1.0f;
    r.decayLfRatio = 1.0f;
    r.reflections = -2602;
    r.reflectionsDelay = 0.007f;
    r.reverb = 200;
    r.reverbDelay = 0.011f;
    r.echoTime = 0.25f;
    r.echoDepth = 0.0f;
    r.modulationTime = 0.25f;
    r.modulationDepth = 0.0f;
    r.airAbsorptionHf = -5.0f;
    r.hfReference = 5000.0f;
    r.lfReference = 250.0f;
    r.roomRolloff = 0.0f;
    r.diffusion = 0.0f;
    r.density = 0.0f;
    r.flags = 0x33F;
    return r;
}

SoundReverbChannelProperties SoundReverbStartChannelProperties() {
    // Fields not named below stay zero from the empty initializer.
    SoundReverbChannelProperties p = {};
    p.occlusionLfRatio = 0.25f;
    p.occlusionRoomRatio = 1.5f;
    p.occlusionDirectRatio = 1.0f;
    p.exclusionLfRatio = 1.0f;
    p.airAbsorptionFactor = 1.0f;
    p.flags = 0xF;
    return p;
}

SoundResult SoundReverbInit(SoundReverb* reverb, SoundSystem* system) {
    SoundReverbProperties start = SoundReverbStartProperties();
    // This runs while m_system still names the earlier system, because ReleaseAll uses it to reach
    // that system's ambient reverb. On a new object the pointer is null and that step is skipped.
    ReleaseAll(reverb);
    reverb->m_system = system;
    // A built-in reverb is recognised by its address: it is one of the two members embedded in the
    // system.
    reverb->m_builtIn = system && (reverb == &system->m_globalReverb || reverb == &system->m_ambientReverb);
    for (int32_t i = 0; i < SOUND_REVERB_INSTANCES; ++i) {
        // The record's own instance field chooses the slot, so it changes on each turn. ReleaseAll
        // has just emptied the unit pointers, so no unit is sent anything here.
        start.instance = i;
        SoundReverbSetProperties(reverb, &start);
    }
    // Instances 1..3 get no array yet, so the send functions refuse them until
    // SoundReverbCreateUnit has run. The returned result covers this allocation alone.
    return AllocateSends(reverb, &reverb->m_instance[0]);
}

SoundResult SoundReverbRelease(SoundReverb* reverb, bool freeObject) {
    SoundResult result = ReleaseAll(reverb);
    // Pass true just for a reverb allocated on its own; the two embedded in the system are freed
    // with it.
    if (freeObject)
        SOUND_DELETE(reverb);
    return result;
}

SoundResult SoundReverbCreateUnit(SoundReverb* reverb, int32_t instance) {
    if (!ValidInstance(instance))
        return SOUND_ERR_REVERB_INSTANCE;
    SoundSystem* system = reverb->m_system;
    if (!system)
        return SOUND_ERR_DSP_MISSING;
    SoundReverbInstance& slot = reverb->m_instance[instance];
    SoundResult result = AllocateSends(reverb, &slot);
    // With a unit already in place this returns SOUND_OK, so a repeated call neither makes a
    // second unit nor resets the first.
    if (result != SOUND_OK || slot.unit)
        return result;
    // Without a plugin table the count stays 0, the loop is skipped and the result is
    // SOUND_ERR_PLUGIN_MISSING.
    int32_t count = 0;
    if (system->m_plugins)
        SoundPluginGetNumDsps(system->m_plugins, &count);
    for (int32_t index = 0; index < count; ++index) {
        SoundDspDescription* found = nullptr;
        if (SoundPluginGetDsp(system->m_plugins, index, &found) != SOUND_OK || found->dspType != SOUND_DSP_ID_SFXREVERB)
            continue;
        // The channel count is changed on a copy, so the registered description stays as it was
        // for other users.
        SoundDspDescription description = *found;
        description.channels = system->m_outputChannels;
        SoundDspUnit* unit = nullptr;
        if ((result = SoundSystemCreateDsp(system, &description, &unit, true)) != SOUND_OK)
            return result;
        // The slot takes the unit before the parameter is set, so SoundReverbReleaseUnit can still
        // free it if that last call fails.
        slot.unit = unit;
        slot.unitCurrent = false;
        return unit->SetParameter(0, -10000.0f);
    }
    return SOUND_ERR_PLUGIN_MISSING;
}

SoundResult SoundReverbReleaseUnit(SoundReverb* reverb, int32_t instance) {
    if (!ValidInstance(instance))
        return SOUND_ERR_REVERB_INSTANCE;
    return ReleaseSlotUnit(&reverb->m_instance[instance]);
}

SoundResult SoundReverbSetProperties(SoundReverb* reverb, const SoundReverbProperties* properties) {
    if (!properties)
        return SOUND_ERR_INVALID_PARAM;
    if (!ValidInstance(properties->instance))
        return SOUND_ERR_REVERB_INSTANCE;
    SoundReverbInstance& slot = reverb->m_instance[properties->instance];
    // Taken before the store, since the loop below compares old with new values.
    const SoundReverbProperties previous = slot.properties;
    slot.properties = Clamped(*properties);
    SoundSystem* system = reverb->m_system;
    if (SoundDspUnit* unit = slot.unit) {
        bool active = !reverb->m_builtIn || slot.properties.environment != -1 || (system && system->m_ambientOverride);
        if (active) {
            unit->m_flags |= SOUND_DSP_FLAG_ACTIVE;
        } else {
            unit->m_flags &= ~SOUND_DSP_FLAG_ACTIVE;
            unit->Reset();
        }
        float before[15], after[15];
        UnitValues(previous, before);
        UnitValues(slot.properties, after);
        // A new unit still holds its own defaults, so it is sent the whole record once.
        bool all = !slot.unitCurrent;
        // Both sides are clamped values: with a stored decayTime of 20, asking for 25 gives 20
        // again and nothing is sent. The loop starts at 1 because UnitValues leaves entry 0 unset.
        for (int32_t index = 1; index < 15; ++index) {
            if (!all && before[index] == after[index])
                continue;
            SoundResult result = unit->SetParameter(index, after[index]);
            if (result != SOUND_OK)
                return result;
        }
        slot.unitCurrent = true;
    }
    // The output gets the clamped record whole, whichever instance was set and whether or not that
    // instance has a unit.
    if (system && reverb == &system->m_globalReverb && system->m_output &&
        system->m_output->m_description.setReverbProperties) {
        SoundOutput* output = system->m_output;
        return output->m_description.setReverbProperties(SoundOutputCallState(output), &slot.properties);
    }
    return SOUND_OK;
}

SoundResult SoundReverbGetProperties(SoundReverb* reverb, SoundReverbProperties* properties) {
    if (!properties)
        return SOUND_ERR_INVALID_PARAM;
    if (!ValidInstance(properties->instance))
        return SOUND_ERR_REVERB_INSTANCE;
    *properties = reverb->m_instance[properties->instance].properties;
    return SOUND_OK;
}

SoundResult SoundReverbReapply(SoundReverb* reverb, bool builtIn) {
    reverb->m_builtIn = builtIn;
    SoundResult first = SOUND_OK;
    for (int32_t i = 0; i < SOUND_REVERB_INSTANCES; ++i) {
        SoundReverbProperties again = reverb->m_instance[i].properties;
        // A slot that was never set holds a zeroed record with instance 0, so without this line
        // its values would land in slot 0.
        again.instance = i;
        SoundResult result = SoundReverbSetProperties(reverb, &again);
        if (first == SOUND_OK)
            first = result;
    }
    return first;
}

SoundResult SoundReverbGetChannelSend(SoundReverb* reverb, int32_t instance, int32_t channel,
                                      SoundReverbChannelProperties* properties, SoundDspConnection** connection) {
    SoundResult result = SendCheck(reverb, instance, channel);
    if (result != SOUND_OK)
        return result;
    const SoundReverbChannelSend& send = reverb->m_instance[instance].sends[channel];
    if (properties)
        *properties = send.properties;
    if (connection)
        *connection = send.connection;
    return SOUND_OK;
}

SoundResult SoundReverbSetChannelSend(SoundReverb* reverb, int32_t instance, int32_t channel,
                                      const SoundReverbChannelProperties* properties, SoundDspConnection* connection) {
    SoundResult result = SendCheck(reverb, instance, channel);
    if (result != SOUND_OK)
        return result;
    SoundReverbChannelSend& send = reverb->m_instance[instance].sends[channel];
    // A null argument keeps what is stored, so this call cannot be used to clear a connection.
    if (properties)
        send.properties = *properties;
    if (connection)
        send.connection = connection;
    return SOUND_OK;
}

SoundResult SoundReverbSetChannelWet(SoundReverb* reverb, int32_t instance, int32_t channel, float wet) {
    SoundResult result = SendCheck(reverb, instance, channel);
    if (result == SOUND_OK)
        reverb->m_instance[instance].sends[channel].wet = wet;
    return result;
}

SoundResult SoundReverbGetChannelWet(SoundReverb* reverb, int32_t instance, int32_t channel, float* wet) {
    SoundResult result = SendCheck(reverb, instance, channel);
    if (result != SOUND_OK)
        return result;
    // The send is checked first, so a bad instance or channel is reported even when wet is null.
    if (!wet)
        return SOUND_ERR_INVALID_PARAM;
    *wet = reverb->m_instance[instance].sends[channel].wet;
    return SOUND_OK;
}

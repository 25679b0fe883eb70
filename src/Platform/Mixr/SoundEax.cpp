/*
 * Converts the engine's reverb records to the packed records a card takes, and maps reverb
 * instances to effect slots and back. The conversions depend only on their arguments; the one
 * piece of shared state is a process-wide table of loaded slots. Testing a slot and marking it are
 * separate calls, so that a caller can load the effect in between and mark the slot only once that
 * has worked.
 */
#include "Platform/Mixr/SoundEax.h"

#include "Base/Rtl/RtlMath.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace {

// The slots whose reverb effect the process has loaded: EAX 4, then EAX 5.
std::atomic<bool> s_slotUsed[2][4];

// The instance each slot of a generation serves (-1: none).
constexpr int32_t EAX4_SLOT_INSTANCE[4] = {0, -1, 1, 2};

bool SameGuid(const DsGuid& a, const DsGuid& b) {
    return memcmp(&a, &b, sizeof(DsGuid)) == 0;
}

// A plain cast would turn -1 into 4294967295, so negatives are caught first.
uint32_t Environment(int32_t environment) {
    return environment < 0 ? 0u : static_cast<uint32_t>(environment);
}

}  // namespace

SoundEax2Listener SoundEax2ListenerFrom(const SoundReverbProperties& p) {
    // The values fill the record by position, so their order has to follow the fields of
    // SoundEax2Listener. Only the low byte of the flags is sent: 0x13F goes out as 0x3F.
    return {p.room,
            p.roomHf,
            p.roomRolloff,
            p.decayTime,
            p.decayHfRatio,
            p.reflections,
            p.reflectionsDelay,
            p.reverb,
            p.reverbDelay,
            Environment(p.environment),
            p.environmentSize,
            p.environmentDiffusion,
            p.airAbsorptionHf,
            p.flags & 0xFF};
}

SoundEax3Listener SoundEax3ListenerFrom(const SoundReverbProperties& p) {
    SoundEax3Listener l = {};
    l.environment = Environment(p.environment);
    l.environmentSize = p.environmentSize;
    l.environmentDiffusion = p.environmentDiffusion;
    l.room = p.room;
    l.roomHf = p.roomHf;
    l.roomLf = p.roomLf;
    l.decayTime = p.decayTime;
    l.decayHfRatio = p.decayHfRatio;
    l.decayLfRatio = p.decayLfRatio;
    l.reflections = p.reflections;
    l.reflectionsDelay = p.reflectionsDelay;
    std::copy(std::begin(p.reflectionsPan), std::end(p.reflectionsPan), l.reflectionsPan);
    l.reverb = p.reverb;
    l.reverbDelay = p.reverbDelay;
    std::copy(std::begin(p.reverbPan), std::end(p.reverbPan), l.reverbPan);
    l.echoTime = p.echoTime;
    l.echoDepth = p.echoDepth;
    l.modulationTime = p.modulationTime;
    l.modulationDepth = p.modulationDepth;
    l.airAbsorptionHf = p.airAbsorptionHf;
    l.hfReference = p.hfReference;
    l.lfReference = p.lfReference;
    l.roomRolloffFactor = p.roomRolloff;
    l.flags = p.flags & 0xFF;
    return l;
}

SoundEax2Buffer SoundEax2BufferFrom(const SoundReverbChannelProperties& p) {
    return {p.direct,           p.directHf,          p.room,
            p.roomHf,           p.roomRolloffFactor, p.obstruction,
            p.obstructionLfRatio, p.occlusion,       p.occlusionLfRatio,
            p.occlusionRoomRatio, p.outsideVolumeHf, p.airAbsorptionFactor,
            p.flags};
}

SoundReverbChannelProperties SoundEax2BufferTo(const SoundEax2Buffer& b) {
    SoundReverbChannelProperties p = {};
    p.direct = b.direct;
    p.directHf = b.directHf;
    p.room = b.room;
    p.roomHf = b.roomHf;
    p.roomRolloffFactor = b.roomRolloffFactor;
    p.obstruction = b.obstruction;
    p.obstructionLfRatio = b.obstructionLfRatio;
    p.occlusion = b.occlusion;
    p.occlusionLfRatio = b.occlusionLfRatio;
    p.occlusionRoomRatio = b.occlusionRoomRatio;
    p.outsideVolumeHf = b.outsideVolumeHf;
    p.airAbsorptionFactor = b.airAbsorptionFactor;
    p.flags = b.flags;
    return p;
}

// The inverse of EAX4_SLOT_INSTANCE; the two have to change together, or a voice's sends would
// read back as another instance.
int32_t SoundEax4SlotOf(int32_t instance) {
    return instance == 1 ? 2 : instance == 2 ? 3 : 0;
}

SoundResult SoundEaxActiveSlots(uint32_t flags, bool eax5, DsGuid* slots) {
    const int32_t count = eax5 ? 4 : 2;
    // On EAX 4 three bits are looked at but slots has two entries; bit 0x40 is ignored there.
    const int32_t instances = eax5 ? 4 : 3;
    int32_t chosen[4] = {};
    int32_t found = 0;
    for (int32_t instance = 0; instance < instances; ++instance) {
        if (!(flags & (0x8u << instance)))
            continue;
        // A third set bit ends the call before slots is written, so the caller's array is
        // unchanged on failure. On EAX 4, flags 0x38 name instances 0, 1 and 2 and fail here.
        if (found == 2)
            return SOUND_ERR_UNSUPPORTED;
        chosen[found++] = eax5 ? instance : SoundEax4SlotOf(instance);
    }
    const DsGuid* table = eax5 ? SOUND_EAX5_SLOTS : SOUND_EAX4_SLOTS;
    for (int32_t i = 0; i < count; ++i)
        slots[i] = SOUND_EAX_NONE_GUID;
    if (found == 0)
        slots[0] = table[0];
    // Flags 0x30 on EAX 4 choose instances 1 and 2, so slots becomes table entries 2 and 3.
    for (int32_t i = 0; i < found; ++i)
        slots[i] = table[chosen[i]];
    return SOUND_OK;
}

uint32_t SoundEaxInstanceBits(const DsGuid* slots, int32_t count, bool eax5) {
    const DsGuid* table = eax5 ? SOUND_EAX5_SLOTS : SOUND_EAX4_SLOTS;
    uint32_t bits = 0;
    for (int32_t i = 0; i < count; ++i) {
        for (int32_t slot = 0; slot < 4; ++slot) {
            // EAX 4 slot 1 serves no instance; its -1 has to be skipped before the shift below.
            const int32_t instance = eax5 ? slot : EAX4_SLOT_INSTANCE[slot];
            if (instance >= 0 && SameGuid(slots[i], table[slot]))
                bits |= 0x8u << instance;
        }
    }
    // A voice sent with no instance bit was given slot 0, so it reads back as 0x8, not 0.
    return bits ? bits : 0x8u;
}

bool SoundEaxSlotFirstUse(bool eax5, int32_t slot) {
    return !s_slotUsed[eax5 ? 1 : 0][slot & 3].load();
}

void SoundEaxMarkSlotUsed(bool eax5, int32_t slot) {
    s_slotUsed[eax5 ? 1 : 0][slot & 3] = true;
}

void SoundEaxResetSlots() {
    for (auto& generation : s_slotUsed)
        for (std::atomic<bool>& used : generation)
            used = false;
}

int32_t SoundEaxMillibels(float level) {
    // The lower bound keeps log10 away from zero: level 0 gives -10000, and 0.5 gives -602.06, cut
    // to -602.
    return MathTruncSaturate<int32_t>(2000.0 * std::log10(static_cast<double>(std::max(level, 0.00001f))));
}

SoundReverbChannelProperties SoundEaxSourceDefaults(uint32_t flags) {
    // Fields not set below stay zero.
    SoundReverbChannelProperties p = {};
    p.occlusionLfRatio = 0.25f;
    p.occlusionRoomRatio = 1.5f;
    p.occlusionDirectRatio = 1.0f;
    p.exclusionLfRatio = 1.0f;
    p.airAbsorptionFactor = 1.0f;
    p.flags = flags;
    return p;
}

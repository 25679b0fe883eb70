/*
 * Builds the internal output, gives it its pool of software voices and creates the samples those
 * voices play. Create must come first, since Init reads the system stored there to find the unit
 * the voices feed; Close undoes both and ends the object's life. Sample creation uses nothing of
 * the output object: it works on the mode, the wave format and the sample passed in.
 */
#include "External/Src/Mixr/src/SoundOutputSoftware.h"

#include "External/Src/Mixr/src/SoundChannelGroup.h"
#include "External/Src/Mixr/src/SoundChannelPool.h"
#include "External/Src/Mixr/src/SoundChannelSoftware.h"
#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundCodec.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundSample.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <new>

namespace {

constexpr int32_t MAX_CHANNELS_PER_SAMPLE = 16;

int32_t MaxChannelsPerSample(SoundOutputState*, uint32_t, int32_t) {
    return MAX_CHANNELS_PER_SAMPLE;
}

}  // namespace

const SoundOutputDescription* SoundOutputSoftwareDescription() {
    static const SoundOutputDescription s_description = [] {
        SoundOutputDescription d = {};
        d.name = "Mixr Software Output";
        d.version = 0x10100;
        d.type = SOUND_OUTPUT_TYPE_SOFTWARE;
        d.getMaxChannelsPerSample = MaxChannelsPerSample;
        return d;
    }();
    return &s_description;
}

SoundResult SoundOutputSoftwareCreate(SoundSystem* system, SoundOutputSoftware** output) {
    SoundOutputSoftware* made = SOUND_NEW(SoundOutputSoftware);
    *output = made;
    if (!made)
        return SOUND_ERR_MEMORY;
    made->m_description = *SoundOutputSoftwareDescription();
    made->m_system = system;
    // Called for its side effect, setting the state's mix entry; the returned state is not needed
    // here.
    SoundOutputCallState(made);
    return SOUND_OK;
}

SoundResult SoundOutputSoftwareInit(SoundOutputSoftware* output, int32_t count) {
    SoundSystem* s = output->m_system;
    // Null without a system or a master group, and the pool is then set up without a target unit.
    SoundDspUnit* target = s && s->m_masterChannelGroup ? s->m_masterChannelGroup->dspHead : nullptr;
    return SoundChannelPoolInitVoices<SoundChannelSoftware>(output, count, target);
}

SoundResult SoundOutputSoftwareClose(SoundOutputSoftware* output) {
    if (!output)
        return SOUND_ERR_INVALID_PARAM;
    // The voices go first because the pool hangs on the object. The object is deleted even if this
    // fails, so the caller must drop its pointer whatever the result.
    SoundResult result = SoundChannelPoolCloseVoices<SoundChannelSoftware>(output);
    SOUND_DELETE(output);
    return result;
}

SoundResult SoundOutputSoftwareCreateSample(SoundOutputSoftware*, uint32_t mode, const SoundCodecWaveFormat* format,
                                            SoundSample** sample) {
    if (!sample)
        return SOUND_ERR_INVALID_PARAM;
    if (format && (format->format < SOUND_FORMAT_NONE || format->format > SOUND_FORMAT_PCMFLOAT))
        return SOUND_ERR_FORMAT;
    // Set only for a sample created here, so that a later failure deletes that one and never the
    // caller's.
    SoundSampleSoftware* made = nullptr;
    auto* target = static_cast<SoundSampleSoftware*>(*sample);
    if (!target) {
        made = SOUND_NEW(SoundSampleSoftware);
        if (!made)
            return SOUND_ERR_MEMORY;
        target = made;
    }
    // Without a format both stay 0, and the block below is just the 16 spare bytes.
    uint32_t bytes = 0, overflow = 0;
    if (format) {
        target->m_format = format->format;
        target->m_channels = format->channels;
        SoundSamplesToBytes(format->lengthPcm, &bytes, static_cast<uint32_t>(format->channels), format->format);
        SoundSamplesToBytes(SOUND_SAMPLE_GUARD_FRAMES, &overflow, static_cast<uint32_t>(format->channels),
                            format->format);
    }
    if (!(mode & SOUND_MODE_OPEN_MEMORY_POINT)) {
        // No secondary memory pool exists here: every sample comes from the normal one.
        void* block = SOUND_ALLOC_ZERO(bytes + 2 * overflow + 16);
        if (!block) {
            if (made)
                SOUND_DELETE(made);
            return SOUND_ERR_MEMORY;
        }
        // The old block is freed only once the new one exists, so a failed allocation leaves the
        // sample its data.
        if (target->m_rawData)
            SOUND_FREE(target->m_rawData);
        target->m_rawData = block;
        // Leaves room for the front overflow, then rounds up to 16: a block at 1000 with 16
        // overflow bytes puts the data at 1024. Rounding adds at most 15 bytes, which the 16 spare
        // ones cover, so the rear overflow still fits. m_rawData keeps the unrounded address
        // because that is the one to free.
        uintptr_t at = (reinterpret_cast<uintptr_t>(block) + overflow + 15) & ~uintptr_t{15};
        target->m_data = reinterpret_cast<uint8_t*>(at);
    }
    if (format)
        target->m_length = format->lengthPcm;
    *sample = target;
    return SOUND_OK;
}

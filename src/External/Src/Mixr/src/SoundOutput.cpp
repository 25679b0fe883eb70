#include "External/Src/Mixr/src/SoundOutput.h"

#include "External/Src/Mixr/src/SoundDsp.h"
#include "External/Src/Mixr/src/SoundDspSoundCard.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <cstring>

SoundResult SoundOutputMix(SoundOutput* output, void* buffer, uint32_t length) {
    if (!output || !buffer || length == 0)
        return SOUND_ERR_INVALID_PARAM;
    SoundSystem* s = output->m_system;
    if (!s || !s->m_soundCard)
        return SOUND_ERR_INVALID_PARAM;
    int32_t rate = 0, format = 0, channels = 0;
    SoundSystemGetSoftwareFormat(s, &rate, &format, &channels, nullptr, nullptr, nullptr);
    uint32_t frameBytes = 0;
    SoundResult result = SoundSamplesToBytes(1, &frameBytes, static_cast<uint32_t>(channels), format);
    if (result != SOUND_OK)
        return result;
    SoundDspFlushCommands(s, false);
    SoundSystemLockDsp(s);
    SoundCritEnter(s->m_dspGraphCrit);
    auto* bytes = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < length && result == SOUND_OK) {
        s->m_mixing = true;
        s->m_scratchIndex = 0;
        uint8_t* at = bytes + static_cast<size_t>(done) * frameBytes;
        float* out = reinterpret_cast<float*>(at);
        uint32_t part = length - done;
        int32_t outChannels = 0;
        result = s->m_soundCard->Execute(out, &out, &part, channels, &outChannels, s->m_speakerMode);
        if (result == SOUND_OK && reinterpret_cast<uint8_t*>(out) != at)
            memcpy(at, out, static_cast<size_t>(part) * frameBytes);
        s->m_mixing = false;
        SoundDspClearProcessed(s->m_soundCard);
        if (part == 0)
            break;
        done += part;
    }
    if (output->m_description.postMix)
        output->m_description.postMix(&output->m_state);
    SoundCritLeave(s->m_dspGraphCrit);
    SoundSystemUnlockDsp(s);
    s->m_mixClock += done;
    SoundGlobals* globals = SoundGetGlobals();
    globals->updateClock += static_cast<uint64_t>(static_cast<double>(s->m_dspBlockLength) /
                                                  static_cast<double>(rate) * 1000.0 * 4294967296.0);
    uint32_t now = 0;
    SoundTimeGetMs(&now);
    globals->lastTimerMs = now;
    return result;
}

SoundResult SoundOutputReadFromMixer(SoundOutputState* state, void* buffer, uint32_t length) {
    if (!state)
        return SOUND_ERR_INVALID_PARAM;
    return SoundOutputMix(state->output, buffer, length);
}

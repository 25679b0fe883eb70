/*
 * Mixes sound from a dedicated thread. Start creates the critical section and then the thread;
 * each tick takes the section and runs the mix pass, which fills ring blocks from m_nextBlock up
 * to the one playing. Stop goes the other way and ends the thread before it deletes the section
 * that the ticks lock. The destructor runs the same stop.
 */
#include "External/Src/Mixr/src/SoundOutputTimed.h"

#include "External/Src/Mixr/src/SoundCpuMeter.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundSystem.h"

SoundOutputTimed::~SoundOutputTimed() {
    SoundOutputTimerStop(this);
}

// The output needs its system set beforehand, and that system a positive software rate, since the
// period is derived from block length and rate.
SoundResult SoundOutputTimerStart(SoundOutputTimed* output) {
    SoundSystem* s = output->m_system;
    if (!s)
        return SOUND_ERR_UNINITIALIZED;
    uint32_t length = 0;
    int32_t count = 0, rate = 0;
    SoundSystemGetDspBufferSize(s, &length, &count);
    SoundSystemGetSoftwareFormat(s, &rate, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (rate <= 0)
        return SOUND_ERR_INVALID_PARAM;
    output->m_timerPeriod = SoundOutputBlockPeriod(length, rate);
    // Set before the thread starts, because a tick that finds it false returns without mixing.
    output->m_timerActive = true;
    // The section has to exist before the thread does, as the very first tick locks it.
    SoundResult result = SoundCritCreate(&output->m_timerCrit, false);
    if (result != SOUND_OK)
        return result;
    output->m_threadCharacteristicsSet = false;
    result = SoundThreadStart(&output->m_timerThread, "Mixr timer", SoundOutputTimerTick, output,
                              SOUND_THREAD_PRIORITY_TIME_CRITICAL, 0, 0, false,
                              static_cast<uint32_t>(output->m_timerPeriod));
    output->m_timerId = result == SOUND_OK ? 1u : 0u;
    return output->m_timerId ? SOUND_OK : SOUND_ERR_OUTPUT_INIT;
}

SoundResult SoundOutputTimerStop(SoundOutputTimed* output) {
    // Ending the thread waits for a tick in progress; the section is entered as well so
    // that a tick made by any other caller is finished before it goes.
    SoundThreadStop(&output->m_timerThread);
    output->m_timerActive = false;
    output->m_timerId = 0;
    // Null after the first stop, so a later one, such as the destructor's, skips a section that is
    // already gone.
    if (output->m_timerCrit) {
        SoundCritEnter(output->m_timerCrit);
        SoundCritLeave(output->m_timerCrit);
        SoundCritDelete(output->m_timerCrit);
        output->m_timerCrit = nullptr;
    }
    return SOUND_OK;
}

SoundResult SoundOutputTimerTick(void* user) {
    auto* output = static_cast<SoundOutputTimed*>(user);
    CSoundCritLock lock(output->m_timerCrit);
    return SoundOutputTimerMix(output);
}

SoundResult SoundOutputTimerMix(SoundOutputTimed* output) {
    if (!output->m_timerActive)
        return SOUND_OK;
    if (!output->m_threadCharacteristicsSet) {
        // Best effort: a refused request leaves the thread as it is, and is not retried.
        SoundThreadOsProAudio();
        output->m_threadCharacteristicsSet = true;
    }
    SoundSystem* s = output->m_system;
    const SoundOutputDescription& d = output->m_description;
    if (!s || !d.lock)
        return SOUND_ERR_INVALID_PARAM;
    SoundCpuMeterStart(&s->m_dspMeter);
    uint32_t length = 0;
    int32_t count = 0, format = 0, channels = 0;
    SoundSystemGetDspBufferSize(s, &length, &count);
    SoundSystemGetSoftwareFormat(s, nullptr, &format, &channels, nullptr, nullptr, nullptr);
    SoundResult result = SOUND_OK;
    uint32_t position = 0;
    if (d.getPosition)
        result = d.getPosition(SoundOutputCallState(output), &position);
    // Both values are divisors below, so zero has to be refused first.
    if (result == SOUND_OK && (length == 0 || count <= 0))
        result = SOUND_ERR_INVALID_PARAM;
    if (result == SOUND_OK) {
        // With 1024-sample blocks and a count of 4, position 5000 gives 5000 / 1024 = 4, and 4 % 4
        // is block 0.
        const int32_t playing = static_cast<int32_t>((position / length) % static_cast<uint32_t>(count));
        uint32_t blockBytes = 0;
        result = SoundSamplesToBytes(length, &blockBytes, static_cast<uint32_t>(channels), format);
        // The playing block itself is not filled. With 4 blocks, next 2 and playing 0, blocks 2
        // and 3 are mixed and m_nextBlock ends at 0; equal indexes leave nothing to do.
        while (result == SOUND_OK && output->m_nextBlock != playing) {
            void *ptr1 = nullptr, *ptr2 = nullptr;
            uint32_t len1 = 0, len2 = 0;
            result = d.lock(SoundOutputCallState(output), static_cast<uint32_t>(output->m_nextBlock) * blockBytes,
                            blockBytes, &ptr1, &ptr2, &len1, &len2);
            if (result != SOUND_OK)
                break;
            uint32_t frames = 0;
            SoundBytesToSamples(len1, &frames, static_cast<uint32_t>(channels), format);
            if ((result = SoundOutputMix(output, ptr1, frames)) != SOUND_OK)
                break;
            if (d.unlock && (result = d.unlock(SoundOutputCallState(output), ptr1, ptr2, len1, len2)) != SOUND_OK)
                break;
            // Advances only once mix and unlock have succeeded, so a block that failed is tried
            // again on the next tick.
            output->m_nextBlock = (output->m_nextBlock + 1) % count;
        }
    }
    // Errors leave the loop by break, not return, so the meter started above is stopped on those
    // paths too.
    SoundCpuMeterStop(&s->m_dspMeter, SOUND_CPU_MIXER_SMOOTHING);
    return result;
}

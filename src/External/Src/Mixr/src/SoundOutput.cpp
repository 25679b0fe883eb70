/*
 * Fills an output's buffers from the engine's mixing graph. An output either asks for data through
 * the mix entry in its state, or has a thread here that follows the play position round a ring of
 * blocks and fills those that have come free. Both ways end in SoundOutputMix, which runs the
 * sound card unit under two locks and then advances the clocks. A polled output's description
 * supplies the position, lock and unlock callbacks, and its thread must be stopped before the
 * output goes away.
 */
#include "External/Src/Mixr/src/SoundOutput.h"

#include "External/Src/Mixr/src/SoundChannelPool.h"
#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundDsp.h"
#include "External/Src/Mixr/src/SoundDspSoundCard.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <algorithm>
#include <cstring>

// Mixes length frames, not bytes, into buffer. Execute may deliver fewer frames than asked, so the
// loop repeats with the remainder until the buffer is full.
SoundResult SoundOutputMix(SoundOutput* output, void* buffer, uint32_t length) {
    if (!output || !buffer || length == 0)
        return SOUND_ERR_INVALID_PARAM;
    SoundSystem* s = output->m_system;
    if (!s || !s->m_soundCard)
        return SOUND_ERR_INVALID_PARAM;
    int32_t rate = 0, format = 0, channels = 0;
    SoundSystemGetSoftwareFormat(s, &rate, &format, &channels, nullptr, nullptr, nullptr);
    uint32_t frameBytes = 0;
    // The size of one frame: two channels of 4-byte floats give 8. It turns frame counts into byte
    // offsets below.
    SoundResult result = SoundSamplesToBytes(1, &frameBytes, static_cast<uint32_t>(channels), format);
    if (result != SOUND_OK)
        return result;
    SoundDspFlushCommands(s, false);
    // The DSP lock comes first and the graph lock second, released in reverse. Other code that
    // takes both must keep this order, or two threads can block each other.
    SoundSystemLockDsp(s);
    SoundCritEnter(s->m_dspGraphCrit);
    auto* bytes = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < length && result == SOUND_OK) {
        s->m_mixing = true;
        s->m_scratchIndex = 0;
        uint8_t* at = bytes + static_cast<size_t>(done) * frameBytes;
        float* out = reinterpret_cast<float*>(at);
        // Goes in as the frames still wanted and comes back as the frames delivered.
        uint32_t part = length - done;
        int32_t outChannels = 0;
        result = s->m_soundCard->Execute(out, &out, &part, channels, &outChannels, s->m_speakerMode);
        // Execute may point out at a buffer of its own instead of filling the one passed; only
        // then is a copy needed.
        if (result == SOUND_OK && reinterpret_cast<uint8_t*>(out) != at)
            memcpy(at, out, static_cast<size_t>(part) * frameBytes);
        s->m_mixing = false;
        SoundDspClearProcessed(s->m_soundCard);
        // Without this, a unit that delivers nothing but reports success would keep the loop
        // running forever with both locks held.
        if (part == 0)
            break;
        done += part;
    }
    // Runs once per call and with both locks held, so the callback must not wait for a thread that
    // needs either of them.
    if (output->m_description.postMix)
        output->m_description.postMix(&output->m_state);
    SoundCritLeave(s->m_dspGraphCrit);
    SoundSystemUnlockDsp(s);
    s->m_mixClock += done;
    SoundGlobals* globals = SoundGetGlobals();
    // A fixed-point clock with whole milliseconds in the upper 32 bits. A block of 1024 at 48000
    // Hz adds 21.33 ms times 2^32, so the fraction is not lost from block to block.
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

SoundOutput::SoundOutput() {
    // The state holds this object's own address, which is how a callback given only the state
    // finds its way back to the output.
    m_state.output = this;
    m_state.readFromMixer = SoundOutputReadFromMixer;
}

// Every call hands the callbacks a state naming the output and the mix entry. The mixer
// and timer threads take it while the system's thread calls into the output too, so it
// is written only when something changed it (filled at construction, it never is).
SoundOutputState* SoundOutputCallState(SoundOutput* output) {
    if (output->m_state.output != output)
        output->m_state.output = output;
    if (output->m_state.readFromMixer != SoundOutputReadFromMixer)
        output->m_state.readFromMixer = SoundOutputReadFromMixer;
    return &output->m_state;
}

float SoundOutputBlockPeriod(uint32_t blockLength, int32_t rate) {
    const float blockMs = static_cast<float>(blockLength) * 1000.0f / static_cast<float>(rate);
    return blockMs >= 20.0f ? 10.0f : std::max(1.0f, blockMs / 3.0f);
}

// ---- Polled outputs --------------------------------------------------------------------

namespace {

SoundResult PolledThreadPass(void* userData) {
    return SoundOutputPolledPass(static_cast<SoundOutputPolled*>(userData));
}

}  // namespace

// A derived output's own fields are already destroyed when this runs. If its callbacks use them,
// it must stop the thread in its own destructor.
SoundOutputPolled::~SoundOutputPolled() {
    SoundOutputPolledStop(this);
}

SoundResult SoundOutputPolledStart(SoundOutputPolled* output) {
    SoundSystem* s = output->m_system;
    if (!s)
        return SOUND_ERR_UNINITIALIZED;
    uint32_t length = 0;
    int32_t count = 0, rate = 0;
    SoundSystemGetDspBufferSize(s, &length, &count);
    SoundSystemGetSoftwareFormat(s, &rate, nullptr, nullptr, nullptr, nullptr, nullptr);
    uint32_t period = 0;
    if (output->m_eventDriven) {
        // Made before the thread starts, because each pass looks at it when it ends.
        SoundResult result = SoundSemaphoreCreate(&output->m_semaphore);
        if (result != SOUND_OK)
            return result;
    } else {
        // The fraction is cut off, so 3.56 becomes 3; the lower limit of 1 keeps the period from
        // reaching 0.
        period = static_cast<uint32_t>(SoundOutputBlockPeriod(length, rate));
    }
    return SoundThreadStart(&output->m_thread, "Mixr mixer thread", PolledThreadPass, output,
                            SOUND_THREAD_PRIORITY_TIME_CRITICAL, 0x4000, 0, output->m_eventDriven, period);
}

SoundResult SoundOutputPolledStop(SoundOutputPolled* output) {
    // The thread goes first, since a pass still running may signal the semaphore freed below.
    SoundResult result = SoundThreadStop(&output->m_thread);
    if (output->m_semaphore) {
        SoundSemaphoreFree(output->m_semaphore);
        output->m_semaphore = nullptr;
    }
    return result;
}

// One round of the mixer thread: finds the block being played and mixes block after block until
// the write index has caught up with it. If playback has not left its block since the last
// complete pass, nothing is mixed.
SoundResult SoundOutputPolledPass(SoundOutputPolled* output) {
    SoundSystem* s = output->m_system;
    const SoundOutputDescription& d = output->m_description;
    // A ring that needs no unlock (plain memory) may leave the callback out.
    if (!s || !d.getPosition || !d.lock)
        return SOUND_ERR_INVALID_PARAM;
    uint32_t length = 0;
    int32_t count = 0, format = 0, channels = 0;
    SoundSystemGetDspBufferSize(s, &length, &count);
    SoundSystemGetSoftwareFormat(s, nullptr, &format, &channels, nullptr, nullptr, nullptr);
    const int32_t ring = count + output->m_extraBlocks;
    if (ring <= 0 || length == 0)
        return SOUND_ERR_INVALID_PARAM;
    uint32_t position = 0;
    SoundResult result = d.getPosition(SoundOutputCallState(output), &position);
    if (result != SOUND_OK)
        return result;
    // From here on errors leave the loop by break and not by return, so that the meter is stopped
    // on every path.
    SoundCpuMeterStart(&s->m_dspMeter);
    // Position counts frames: 5000 with blocks of 1024 and a ring of 6 is block 4.
    const int32_t playing = static_cast<int32_t>((position / length) % static_cast<uint32_t>(ring));
    uint32_t blockBytes = 0;
    SoundSamplesToBytes(length, &blockBytes, static_cast<uint32_t>(channels), format);
    while (output->m_writeBlock != playing) {
        // The write index follows the play position, but the data goes m_extraBlocks further back,
        // wrapped round the ring. With a ring of 6 and 2 extra blocks, index 1 gives -1 and so
        // block 5.
        int32_t block = output->m_writeBlock - output->m_extraBlocks;
        if (block < 0)
            block += ring;
        void *ptr1 = nullptr, *ptr2 = nullptr;
        uint32_t len1 = 0, len2 = 0;
        result = d.lock(SoundOutputCallState(output), static_cast<uint32_t>(block) * blockBytes, blockBytes, &ptr1,
                        &ptr2, &len1, &len2);
        if (result != SOUND_OK)
            break;
        uint32_t frames = 0;
        SoundBytesToSamples(len1, &frames, static_cast<uint32_t>(channels), format);
        result = SoundOutputMix(output, ptr1, frames);
        if (result != SOUND_OK)
            break;
        if (d.unlock && (result = d.unlock(SoundOutputCallState(output), ptr1, ptr2, len1, len2)) != SOUND_OK)
            break;
        // Moves on only after the block was mixed and unlocked, so a block that failed is tried
        // again in the next pass.
        output->m_writeBlock = (output->m_writeBlock + 1) % ring;
    }
    // Signalled once per pass, however many blocks were mixed, and also when the loop ended with
    // an error, so a waiting thread is not left hanging.
    if (output->m_semaphore)
        SoundSemaphoreSignal(output->m_semaphore);
    SoundCpuMeterStop(&s->m_dspMeter, SOUND_CPU_MIXER_SMOOTHING);
    return result;
}

// The 3D bit of mode alone decides which pool serves the request; an output without that pool
// answers SOUND_ERR_CHANNEL_ALLOC and does not fall back to the other. The unnamed parameter is
// ignored.
SoundResult SoundOutputGetFreeChannels(SoundOutput* output, uint32_t mode, SoundChannelReal** channels, int32_t wanted,
                                       int32_t, int32_t* found, bool allowReserved) {
    if (!channels)
        return SOUND_ERR_INVALID_PARAM;
    SoundChannelPool* pool = (mode & SOUND_MODE_3D) ? output->m_pool3d : output->m_pool2d;
    if (!pool)
        return SOUND_ERR_CHANNEL_ALLOC;
    return SoundChannelPoolAllocate(pool, channels, -1, wanted, found, allowReserved);
}

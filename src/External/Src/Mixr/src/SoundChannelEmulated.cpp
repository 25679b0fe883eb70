/*
 * Keeps the playback position of silent voices running and their head units linked into the
 * channel's group. Init creates the head only where there is a software mixer, so the other
 * methods test m_head and a voice without one still counts time. SetupForSound relinks the head
 * for a new sound, Update moves m_position and clears the started flag at the end, and Stop
 * detaches the head before the base class completes the stop. The functions at the end create,
 * fill and destroy the output that holds such voices.
 */
#include "External/Src/Mixr/src/SoundChannelEmulated.h"

#include "External/Src/Mixr/src/SoundChannel.h"
#include "External/Src/Mixr/src/SoundChannelGroup.h"
#include "External/Src/Mixr/src/SoundChannelPool.h"
#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundString.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <new>

SoundResult SoundChannelEmulated::Init(int32_t index, SoundSystem* system, SoundOutput* output, SoundDspUnit* target) {
    SoundResult result = SoundChannelReal::Init(index, system, output, target);
    // Without the software mixer this is a success too, with m_head left null.
    if (result != SOUND_OK || (system->m_initFlags & SOUND_INIT_NO_SOFTWARE_MIXER))
        return result;
    SoundDspDescription d = {};
    SoundStrCopy(d.name, "EmulatedChannel DSPHead Unit");
    d.version = 0x10100;
    d.format = SOUND_FORMAT_PCMFLOAT;
    SoundDspUnit* unit = &m_headUnit;
    if ((result = SoundSystemCreateDsp(system, &d, &unit, false)) != SOUND_OK)
        return result;
    // Set only after the unit was created, so a non-null m_head means a usable unit.
    m_head = &m_headUnit;
    // Admits negative frequencies, with which Update moves the position backwards.
    m_minFrequency = -m_maxFrequency;
    return SOUND_OK;
}

// Unlinks from the old group before linking to the new one, so the head never feeds both. A null
// group leaves it unlinked from either.
SoundResult SoundChannelEmulated::SetChannelGroup(SoundChannelGroup* old, SoundChannelGroup* group) {
    if (old == group || !m_head)
        return SOUND_OK;
    if (old && old->dspHead)
        SoundDspQueueDisconnect(old->dspHead, m_head);
    if (!group || !group->dspHead)
        return SOUND_OK;
    return group->dspHead->AddInput(m_head, nullptr);
}

SoundResult SoundChannelEmulated::Close() {
    // Stopping comes first because it still uses the head unit. The release happens even if the
    // stop failed, and the cleared pointer keeps a second Close from releasing again.
    SoundResult result = StopInternal(true, true);
    if (m_head) {
        m_head->Release(false);
        m_head = nullptr;
    }
    return result;
}

SoundResult SoundChannelEmulated::SetupForSound() {
    SoundResult result = SoundChannelReal::SetupForSound();
    if (result != SOUND_OK || !m_head)
        return result;
    // Drops links left from the voice's previous use, so that the head is not added to a group
    // twice.
    SoundDspQueueDisconnectAll(m_head, true, true);
    const SoundChannelGroup* group = m_channel ? m_channel->m_group : nullptr;
    if (group && group->dspHead)
        return group->dspHead->AddInput(m_head, nullptr);
    return SOUND_OK;
}

SoundResult SoundChannelEmulated::Update(uint32_t elapsedMs) {
    if ((m_flags & SOUND_REAL_PAUSED) || !(m_flags & SOUND_REAL_STARTED) || (m_mode & SOUND_MODE_VIRTUAL_RESTART))
        return SOUND_OK;
    const SoundChannel* channel = m_channel;
    if (channel) {
        if (channel->m_flags & 0x4)
            return SOUND_OK;
        // The start time is a 64-bit mixer clock in two halves: high 1 and low 0 mean 4294967296.
        // The position stands still until the clock reaches it.
        const uint64_t start = (static_cast<uint64_t>(channel->m_startDelayHigh) << 32) | channel->m_startDelayLow;
        if (m_system && start > m_system->m_mixClock)
            return SOUND_OK;
    }
    const float frequency = channel ? channel->m_frequency : 0.0f;
    const float doppler = channel ? channel->m_dopplerPitch : 1.0f;
    const int64_t rate = static_cast<int32_t>(doppler * frequency);
    // The product is formed in 64 bits because milliseconds times rate can exceed 32. Frequency
    // 48000 with doppler 0.5 gives rate 24000, and 20 ms then move 480 samples.
    int64_t step = static_cast<int64_t>(elapsedMs) * rate / 1000;
    if (m_direction)
        step = -step;
    // Signed arithmetic lets a backward step fall below zero and be caught, where the unsigned
    // field would wrap to a huge position.
    int64_t position = static_cast<int64_t>(m_position) + step;
    if (position < 1)
        position = 0;
    m_position = static_cast<uint32_t>(position);
    if (!m_sound)
        return SOUND_OK;
    const int64_t loopStart = m_loopStart, loopLength = m_loopLength;
    bool ended = false;
    // A normal loop with no repeats left still enters here and ends at the loop's end; a ping-pong
    // loop with none left plays on to the end of the sound.
    if ((m_mode & SOUND_MODE_LOOP_NORMAL) || ((m_mode & SOUND_MODE_LOOP_PINGPONG) && m_loopCount != 0)) {
        for (;;) {
            if ((frequency > 0.0f && position < loopStart + loopLength) || frequency == 0.0f ||
                (frequency < 0.0f && position > loopStart))
                break;
            if (m_loopCount == 0) {
                ended = true;
                break;
            }
            if (m_mode & SOUND_MODE_LOOP_NORMAL) {
                // One update may span several rounds: with loop start 1000, length 500 and
                // position 2100, two passes lead to 1600 and then 1100, using up two repeats.
                position += frequency > 0.0f ? -loopLength : loopLength;
            } else {
                m_direction ^= 1;
                position -= step;
            }
            // Only positive counts run down, so a negative count repeats without end.
            if (m_loopCount > 0)
                m_loopCount--;
        }
        if (ended)
            position = (m_direction || frequency <= 0.0f) ? loopStart : loopStart + loopLength;
    } else if (position >= static_cast<int64_t>(m_sound->m_length)) {
        position = m_sound->m_length;
        ended = true;
    }
    m_position = static_cast<uint32_t>(position);
    // Later updates return at their first test, so the position stays where the sound ended.
    if (ended)
        m_flags &= ~SOUND_REAL_STARTED;
    return SOUND_OK;
}

SoundResult SoundChannelEmulated::Stop(bool reset, bool passThrough) {
    // Streams tell their stream object here once streams exist.
    if (m_head) {
        m_head->m_flags &= ~(SOUND_DSP_FLAG_ACTIVE | SOUND_DSP_FLAG_PROCESSED);
        SoundDspQueueDisconnectAll(m_head, false, true);
        m_head->m_flags |= SOUND_DSP_FLAG_FINISHED;
        *m_head->m_finishedRequest = 0;
    }
    // Names the base class explicitly: this class's StopInternal forwards to Stop, so a virtual
    // call here would recurse forever.
    return SoundChannelReal::StopInternal(reset, passThrough);
}

SoundResult SoundChannelEmulated::StopInternal(bool reset, bool passThrough) {
    return Stop(reset, passThrough);
}

SoundResult SoundChannelEmulated::IsVirtual(bool* isVirtual) {
    if (!isVirtual)
        return SOUND_ERR_INVALID_PARAM;
    *isVirtual = true;
    return SOUND_OK;
}

// Succeeds with a null head when the voice was set up without the software mixer.
SoundResult SoundChannelEmulated::GetDspHead(SoundDspUnit** head) {
    if (!head)
        return SOUND_ERR_INVALID_PARAM;
    *head = m_head;
    return SOUND_OK;
}

// ---- The emulated output ---------------------------------------------------------------

SoundResult SoundOutputEmulatedCreate(SoundSystem* system, SoundOutputEmulated** output) {
    SoundOutputEmulated* made = SOUND_NEW(SoundOutputEmulated);
    *output = made;
    if (!made)
        return SOUND_ERR_MEMORY;
    made->m_description = {};
    made->m_system = system;
    SoundOutputCallState(made);
    return SOUND_OK;
}

SoundResult SoundOutputEmulatedInit(SoundOutputEmulated* output, int32_t count) {
    return SoundChannelPoolInitVoices<SoundChannelEmulated>(output, count, nullptr);
}

SoundResult SoundOutputEmulatedClose(SoundOutputEmulated* output) {
    if (!output)
        return SOUND_ERR_INVALID_PARAM;
    // The output is deleted even if closing the voices failed, so the caller must drop its pointer
    // whatever the result.
    SoundResult result = SoundChannelPoolCloseVoices<SoundChannelEmulated>(output);
    SOUND_DELETE(output);
    return result;
}

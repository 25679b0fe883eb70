/*
 * Supplies the default behaviour that voice classes inherit or call back into: calls here change
 * only stored state and the pool's count, and no audio moves. Speaker mixes, level matrices and
 * occlusion all end in the virtual SetVolume and SetPan, so a derived voice that overrides those
 * two is reached by each of these paths. PlayDsp and SetupForSound raise the pool's playing count
 * and StopInternal lowers it, so starts and stops have to pair up. Position and loop points are
 * kept in sample frames of the current sound, and other units are converted on the way in and out.
 */
#include "External/Src/Mixr/src/SoundChannelReal.h"

#include "External/Src/Mixr/src/SoundChannel.h"
#include "External/Src/Mixr/src/SoundChannelPool.h"
#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundDsp.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundOutput.h"
#include "External/Src/Mixr/src/SoundReverb.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include "Base/Rtl/RtlMath.h"

#include <algorithm>
#include <cmath>

// A sequence entry is looked up in two steps: m_subSound picks the entry, and its subSound number
// picks the clip. If either index is out of range or the clip is null, the outer sound's own
// channel count is used.
int32_t SoundChannelRealSourceChannels(const SoundChannelReal* r) {
    const SoundClip* sound = r->m_sound;
    if (sound) {
        if (sound->m_sequence && sound->m_subSounds && r->m_subSound >= 0 && r->m_subSound < sound->m_sequenceCount) {
            int32_t index = sound->m_sequence[r->m_subSound].subSound;
            if (index >= 0 && index < sound->m_subSoundCount && sound->m_subSounds[index])
                return sound->m_subSounds[index]->m_channels;
        }
        return sound->m_channels;
    }
    if (r->m_dspSource)
        return r->m_dspSource->m_description.channels;
    return 0;
}

// Bits are tested from low to high, so the lowest one wins: flags 0x60 give 2, not 3. Other bits
// are ignored.
int32_t SoundChannelRealReverbInstance(uint32_t flags) {
    if (flags & 0x10)
        return 1;
    if (flags & 0x20)
        return 2;
    if (flags & 0x40)
        return 3;
    return 0;
}

namespace {

// The first of a bit group present in mode, or the old bits when none is.
uint32_t Exclusive(uint32_t old, uint32_t mode, const uint32_t* bits, int count) {
    // Order in the array is priority. With bits {1, 2, 4}, old 0x12 and mode 0x5, all becomes 7
    // and bit 1 is found first, so the result is (0x12 & ~7) | 1 = 0x11.
    uint32_t all = 0;
    for (int i = 0; i < count; ++i)
        all |= bits[i];
    for (int i = 0; i < count; ++i) {
        if (mode & bits[i])
            return (old & ~all) | bits[i];
    }
    return old;
}

}  // namespace

// Resets playback state and binds the voice to its system, output and pool slot. The pool,
// channel, sub-index and loop points are left as they were, so they have to be set elsewhere.
SoundResult SoundChannelReal::Init(int32_t index, SoundSystem* system, SoundOutput* output, SoundDspUnit*) {
    m_loopCount = -1;
    m_sound = nullptr;
    m_flags = 0;
    m_mode = 0;
    m_position = 0;
    m_direction = 0;
    m_output = output;
    m_system = system;
    m_poolIndex = index;
    m_initialised = 1;
    return SOUND_OK;
}

// StopInternal is virtual, so a derived voice's own teardown runs from here as well.
SoundResult SoundChannelReal::Close() {
    return StopInternal(true, true);
}

// The unit is not stored here; a derived voice that plays it must keep the pointer itself.
SoundResult SoundChannelReal::PlayDsp(SoundDspUnit*) {
    if (m_pool)
        m_pool->playingCount++;
    m_position = 0;
    return SOUND_OK;
}

SoundResult SoundChannelReal::SetupForSound() {
    if (m_pool)
        m_pool->playingCount++;
    m_position = 0;
    return SOUND_OK;
}

SoundResult SoundChannelReal::Stop(bool reset, bool passThrough) {
    return StopInternal(reset, passThrough);
}

// With passThrough false only the pool count drops and the flags stay, so IsPlaying still answers
// as before. The reset argument has no effect at this level.
SoundResult SoundChannelReal::StopInternal(bool, bool passThrough) {
    if (m_pool)
        m_pool->playingCount--;
    if (passThrough) {
        // Only the play state is replaced; the taken, reserved and no-reverb bits survive. For
        // example 0x850 (playing, started, no reverb) becomes 0x880.
        m_flags &= ~(SOUND_REAL_PLAYING | SOUND_REAL_PAUSED | SOUND_REAL_STARTED);
        m_flags |= SOUND_REAL_STOPPED;
    }
    return SOUND_OK;
}

SoundResult SoundChannelReal::SetPaused(bool paused) {
    m_flags = paused ? (m_flags | SOUND_REAL_PAUSED) : (m_flags & ~SOUND_REAL_PAUSED);
    return SOUND_OK;
}

SoundResult SoundChannelReal::GetPaused(bool* paused) {
    if (!paused)
        return SOUND_ERR_INVALID_PARAM;
    *paused = (m_flags & SOUND_REAL_PAUSED) != 0;
    return SOUND_OK;
}

// A source with fewer than two channels folds the eight levels into one volume and pan. A source
// with more is split over several voices, each taking the level at its own m_subIndex.
SoundResult SoundChannelReal::SetSpeakerMix(const float l[8]) {
    const float volume = m_channel ? m_channel->m_volume : 1.0f;
    if (SoundChannelRealSourceChannels(this) < 2) {
        float sum = l[0] + l[1] + l[2] + l[3] + l[4] + l[5] + l[6] + l[7];
        // Right speakers (1, 5, 7) pull towards +1 and left ones (0, 4, 6) towards -1; centre and
        // LFE count only in the sum. Levels of 0.5 on FL and FR give sum 1 and pan 0.
        float pan = std::clamp(l[7] + l[5] + l[1] - l[0] - l[4] - l[6], -1.0f, 1.0f);
        float frontBack = std::clamp(l[0] + l[1] + l[2] - l[4] - l[5], -1.0f, 1.0f);
        SoundResult result = SetVolume(volume * std::min(1.0f, sum));
        if (result != SOUND_OK)
            return result;
        return SetPan(pan, frontBack);
    }
    // The mix has eight entries, so a voice with an index outside 0 to 7 has no level to read and
    // is left unchanged.
    if (m_subIndex < 0 || m_subIndex > 7)
        return SOUND_OK;
    // Even voices go hard left and odd ones hard right, matching the left and right pairs in the
    // level order.
    SoundResult result = SetPan((m_subIndex & 1) ? 1.0f : -1.0f, 1.0f);
    if (result != SOUND_OK)
        return result;
    return SetVolume(l[m_subIndex]);
}

// The arguments are ignored: the volume and pan are worked out again from the channel's stored
// matrix, so new levels must already be in m_channel->m_levels.
SoundResult SoundChannelReal::SetSpeakerLevels(int32_t, const float*, int32_t) {
    return SetVolumeWithLevels(m_channel ? m_channel->m_volume : 1.0f);
}

// The matrix holds one row per output speaker and m_maxInputChannels entries per row; this voice
// reads the column m_subIndex. Levels of 0.6 left and 0.2 right give a volume factor of 0.8 and a
// pan of -0.4.
SoundResult SoundChannelReal::SetVolumeWithLevels(float volume) {
    if (!m_channel || !m_channel->m_levels || !m_system)
        return SOUND_OK;
    const int32_t columns = m_system->m_maxInputChannels;
    const int32_t rows = m_system->m_outputChannels;
    float sum = 0.0f, pan = 0.0f;
    for (int32_t s = 0; s < rows && s < 8; ++s) {
        // A negative level inverts the phase but is just as loud, so its magnitude is what counts.
        float level = std::fabs(m_channel->m_levels[s * columns + m_subIndex]);
        sum += level;
        if (s == 0 || s == 4 || s == 6)
            pan -= level;
        else if (s == 1 || s == 5 || s == 7)
            pan += level;
    }
    SoundResult result = SetVolume(volume * std::min(1.0f, sum));
    if (result != SOUND_OK)
        return result;
    return SetPan(std::clamp(pan, -1.0f, 1.0f), 1.0f);
}

// The unit is checked before the sound, so a bad unit fails even on a voice that has no sound.
SoundResult SoundChannelReal::SetPosition(uint32_t position, uint32_t unit) {
    if (unit != SOUND_CHANNEL_UNIT_MS && unit != SOUND_CHANNEL_UNIT_PCM && unit != SOUND_CHANNEL_UNIT_PCMBYTES)
        return SOUND_ERR_FORMAT;
    if (!m_sound)
        return SOUND_OK;
    uint32_t frames = position;
    if (unit == SOUND_CHANNEL_UNIT_MS) {
        // Doubles hold every 32-bit position exactly, and the saturating cast keeps a huge product
        // from wrapping. At 44100 Hz, 500 ms becomes frame 22050.
        frames = MathTruncSaturate<uint32_t>(static_cast<double>(position) *
                                             static_cast<double>(m_sound->m_defaultFrequency) * 0.001);
    } else if (unit == SOUND_CHANNEL_UNIT_PCMBYTES) {
        SoundResult result = SoundBytesToSamples(position, &frames, static_cast<uint32_t>(m_sound->m_channels),
                                                 m_sound->m_format);
        if (result != SOUND_OK)
            return result;
    }
    // A position past the end is pulled back to the length instead of being refused.
    m_position = std::min(frames, m_sound->m_length);
    return SOUND_OK;
}

SoundResult SoundChannelReal::GetPosition(uint32_t* out, uint32_t unit) {
    if (!out || !m_sound)
        return SOUND_ERR_INVALID_PARAM;
    // The buffered bit is removed because the switch below compares whole values; two units
    // combined would match no case and give a format error.
    unit &= ~static_cast<uint32_t>(SOUND_CHANNEL_UNIT_BUFFERED);
    const SoundClip* sound = m_sound;
    uint32_t position = m_position;
    int32_t parts = 0;
    const uint32_t sequenceUnits = SOUND_CHANNEL_UNIT_SUB_MS | SOUND_CHANNEL_UNIT_SUB_PCM |
                                   SOUND_CHANNEL_UNIT_SUB_PCMBYTES | SOUND_CHANNEL_UNIT_SUB_INDEX |
                                   SOUND_CHANNEL_UNIT_SEQUENCE_INDEX;
    if (unit & sequenceUnits) {
        if (!sound->m_sequence)
            return SOUND_ERR_INVALID_PARAM;
        // Whole parts are subtracted until the position falls inside one. With lengths 100 and 50,
        // position 120 leaves 20 in part 1, and position 100 is already the start of part 1.
        for (int32_t i = 0; i < sound->m_sequenceCount && position >= sound->m_sequence[i].length; ++i) {
            position -= sound->m_sequence[i].length;
            ++parts;
        }
    }
    switch (unit) {
        case SOUND_CHANNEL_UNIT_MS:
        case SOUND_CHANNEL_UNIT_SUB_MS:
            *out = MathTruncSaturate<uint32_t>(static_cast<double>(position) /
                                               static_cast<double>(sound->m_defaultFrequency) * 1000.0);
            return SOUND_OK;
        case SOUND_CHANNEL_UNIT_PCM:
        case SOUND_CHANNEL_UNIT_SUB_PCM: *out = position; return SOUND_OK;
        case SOUND_CHANNEL_UNIT_PCMBYTES:
        case SOUND_CHANNEL_UNIT_SUB_PCMBYTES:
            return SoundSamplesToBytes(position, out, static_cast<uint32_t>(sound->m_channels), sound->m_format);
        case SOUND_CHANNEL_UNIT_SUB_INDEX:
        case SOUND_CHANNEL_UNIT_SEQUENCE_INDEX: *out = static_cast<uint32_t>(parts); return SOUND_OK;
        default: return SOUND_ERR_FORMAT;
    }
}

SoundResult SoundChannelReal::SetLoopPoints(uint32_t start, uint32_t length) {
    // The sum is taken in 64 bits: start 10 with length 0xFFFFFFFF would wrap to 9 in 32 bits and
    // pass the test. A refused pair leaves the old loop points in place.
    if (!m_sound || start >= m_sound->m_length || static_cast<uint64_t>(start) + length > m_sound->m_length)
        return SOUND_ERR_INVALID_PARAM;
    m_loopStart = start;
    m_loopLength = length;
    return SOUND_OK;
}

SoundResult SoundChannelReal::SetLoopCount(int32_t count) {
    m_loopCount = count;
    return SOUND_OK;
}

SoundResult SoundChannelReal::Set3dOcclusion(float, float) {
    return SetVolume(m_channel ? m_channel->m_volume : 1.0f);
}

SoundResult SoundChannelReal::SetReverbProperties(const SoundReverbChannelProperties* properties) {
    if (!properties || !m_system)
        return SOUND_ERR_INVALID_PARAM;
    // Sends are stored per channel index; a voice without a channel uses its pool index instead.
    return SoundReverbSetChannelSend(&m_system->m_globalReverb, SoundChannelRealReverbInstance(properties->flags),
                                     m_channel ? m_channel->m_index : m_poolIndex, properties, nullptr);
}

// The flags field is input: the caller sets it to choose the reverb instance before the structure
// is filled.
SoundResult SoundChannelReal::GetReverbProperties(SoundReverbChannelProperties* properties) {
    if (!properties || !m_system)
        return SOUND_ERR_INVALID_PARAM;
    return SoundReverbGetChannelSend(&m_system->m_globalReverb, SoundChannelRealReverbInstance(properties->flags),
                                     m_channel ? m_channel->m_index : m_poolIndex, properties, nullptr);
}

// Pausing does not count as stopping, so a paused voice still reports that it is playing.
SoundResult SoundChannelReal::IsPlaying(bool* playing) {
    if (!playing)
        return SOUND_ERR_INVALID_PARAM;
    *playing = (m_flags & (SOUND_REAL_PLAYING | SOUND_REAL_STARTED)) != 0;
    return SOUND_OK;
}

SoundResult SoundChannelReal::IsVirtual(bool* isVirtual) {
    if (!isVirtual)
        return SOUND_ERR_INVALID_PARAM;
    *isVirtual = false;
    return SOUND_OK;
}

SoundResult SoundChannelReal::GetDspHead(SoundDspUnit** head) {
    if (head)
        *head = nullptr;
    return SOUND_ERR_NEEDS_SOFTWARE;
}

// A group with no bit in mode keeps its earlier setting, so callers can change one aspect at a
// time.
SoundResult SoundChannelReal::SetMode(uint32_t mode) {
    static const uint32_t loops[] = {SOUND_MODE_LOOP_OFF, SOUND_MODE_LOOP_NORMAL, SOUND_MODE_LOOP_PINGPONG};
    static const uint32_t relative[] = {SOUND_MODE_HEAD_RELATIVE, SOUND_MODE_WORLD_RELATIVE};
    static const uint32_t rolloff[] = {SOUND_MODE_ROLLOFF_INVERSE, SOUND_MODE_ROLLOFF_LINEAR, SOUND_MODE_ROLLOFF_CUSTOM};
    m_mode = Exclusive(m_mode, mode, loops, 3);
    m_mode = Exclusive(m_mode, mode, relative, 2);
    m_mode = Exclusive(m_mode, mode, rolloff, 3);
    // These two bits follow mode both ways: leaving them out clears them, unlike the groups above.
    const uint32_t carried = SOUND_MODE_SKIP_GEOMETRY | SOUND_MODE_VIRTUAL_RESTART;
    m_mode = (m_mode & ~carried) | (mode & carried);
    // Voices with the hardware bit keep their 2D or 3D choice, whatever mode asks for.
    if (m_mode & SOUND_MODE_HARDWARE)
        return SOUND_OK;
    // 2D wins when both dimension bits are given.
    if (mode & SOUND_MODE_2D) {
        m_mode = (m_mode & ~SOUND_MODE_3D) | SOUND_MODE_2D;
        if (m_channel) {
            // These gains multiply into the volume of a software voice, so values left from 3D use
            // would keep a 2D sound attenuated.
            m_channel->m_distanceVolume = 1.0f;
            m_channel->m_coneVolume = 1.0f;
            m_channel->m_occlusionGain = 1.0f;
            m_channel->m_directLevel = 1.0f;
        }
    } else if (mode & SOUND_MODE_3D) {
        m_mode = (m_mode & ~SOUND_MODE_2D) | SOUND_MODE_3D;
    }
    return SOUND_OK;
}

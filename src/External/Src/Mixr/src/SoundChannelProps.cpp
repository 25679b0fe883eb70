// The virtual channel's properties: each is stored in the channel, clamped where it has
// a range, and pushed to the channel's voices, so that a move to other voices can apply
// it again.
#include "External/Src/Mixr/src/SoundChannel.h"

#include "External/Src/Mixr/src/SoundChannelGroup.h"
#include "External/Src/Mixr/src/SoundChannelReal.h"
#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundConnectionPool.h"
#include "External/Src/Mixr/src/SoundDsp.h"
#include "External/Src/Mixr/src/SoundDspConnection.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundOutputSoftware.h"
#include "External/Src/Mixr/src/SoundSpeakerMatrix.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <algorithm>

namespace {

// A 3D mode change carrying one of these bits makes SetMode work out the 3D state again on outputs
// other than the software one.
constexpr uint32_t ROLLOFF_BITS = SOUND_MODE_ROLLOFF_INVERSE | SOUND_MODE_ROLLOFF_LINEAR | SOUND_MODE_ROLLOFF_CUSTOM;
// Units that count within a sequence of sub-sounds; SetPosition turns them into plain units before
// the voices see them.
constexpr uint32_t SEQUENCE_UNITS = SOUND_CHANNEL_UNIT_SUB_MS | SOUND_CHANNEL_UNIT_SUB_PCM |
                                    SOUND_CHANNEL_UNIT_SUB_PCMBYTES | SOUND_CHANNEL_UNIT_SEQUENCE_INDEX;
// The speaker mask value of a sound made of stereo pairs.
constexpr uint32_t STEREO_PAIRS_MASK = 0x20000000;

// Keeps the first failure while the caller goes on, so one failing voice does not stop the others
// from getting the value.
void Keep(SoundResult* first, SoundResult result) {
    if (*first == SOUND_OK)
        *first = result;
}

// The mode is read from the voice, so without a voice the answer is false.
bool Is3d(const SoundChannelReal* real) {
    return real && (real->m_mode & SOUND_MODE_3D);
}

// Compares for equality, so a combination of unit bits is refused.
bool IsPlainUnit(uint32_t unit) {
    return unit == SOUND_CHANNEL_UNIT_MS || unit == SOUND_CHANNEL_UNIT_PCM || unit == SOUND_CHANNEL_UNIT_PCMBYTES;
}

// The sound whose frames a sequence entry counts (the entry's sub-sound, else the parent).
const SoundClip* EntrySound(const SoundClip* owner, int32_t entry) {
    // A missing or out-of-range sub-sound falls back to the owner, so the caller gets a sound to
    // convert with.
    const int32_t index = owner->m_sequence[entry].subSound;
    if (owner->m_subSounds && index >= 0 && index < owner->m_subSoundCount && owner->m_subSounds[index])
        return owner->m_subSounds[index];
    return owner;
}

}  // namespace

// Counts the leading filled slots, at most m_realCount. The loops over voices below rely on this,
// as they use m_reals[k] without a null check.
int32_t SoundChannel::CountReals() const {
    int32_t n = 0;
    while (n < m_realCount && n < SOUND_CHANNEL_MAX_REALS && m_reals[n])
        ++n;
    return n;
}

// The wanted volume is stored even while the channel is muted, and the voices get 0 instead.
// SetMute can thus bring it back by calling this with m_volume.
SoundResult SoundChannel::SetVolume(float volume, bool force) {
    if (!m_reals[0])
        return SOUND_ERR_INVALID_HANDLE;
    volume = std::clamp(volume, 0.0f, 1.0f);
    const bool changed = volume != m_volume;
    m_volume = volume;
    const float sent = (m_flags & SOUND_CHANNEL_MUTED_EFFECTIVE) ? 0.0f : volume;
    const int32_t n = CountReals();
    for (int32_t k = 0; k < n; ++k) {
        // Several voices with a level matrix need their volume combined with the levels, so they
        // take the other call.
        if (n > 1 && m_levels)
            m_reals[k]->SetVolumeWithLevels(sent);
        else
            m_reals[k]->SetVolume(sent);
    }
    // With force, audibility is worked out even for an unchanged volume, for when something else
    // that it depends on has changed.
    if (changed || force)
        return UpdateAudibility();
    return SOUND_OK;
}

SoundResult SoundChannel::GetVolume(float* volume) {
    if (!volume)
        return SOUND_ERR_INVALID_PARAM;
    *volume = m_volume;
    return SOUND_OK;
}

SoundResult SoundChannel::SetFrequency(float frequency) {
    const SoundChannelReal* first = m_reals[0];
    if (!first)
        return SOUND_ERR_INVALID_HANDLE;
    // The range comes from the first voice, and the other voices get that same clamped value.
    m_frequency = std::clamp(frequency, first->m_minFrequency, first->m_maxFrequency);
    SoundResult result = SOUND_OK;
    for (int32_t k = 0; k < CountReals(); ++k)
        Keep(&result, m_reals[k]->SetFrequency(m_frequency));
    return result;
}

SoundResult SoundChannel::GetFrequency(float* frequency) {
    if (!frequency)
        return SOUND_ERR_INVALID_PARAM;
    *frequency = m_frequency;
    return SOUND_OK;
}

SoundResult SoundChannel::SetPan(float pan, bool apply) {
    if (!m_reals[0])
        return SOUND_ERR_INVALID_HANDLE;
    m_pan = std::clamp(pan, -1.0f, 1.0f);
    // m_speakerMode records which setting came last: 0 pan, 1 speaker mix, 2 speaker levels.
    // ReapplyLevels uses it to choose what to send again. It is set even when nothing is sent, as
    // for a 3D sound.
    m_speakerMode = 0;
    if (Is3d(m_reals[0]) || !apply)
        return SOUND_OK;
    const int32_t n = CountReals();
    const SoundClip* sound = m_reals[0]->m_sound;
    // A sound split over voices by channel pairs: each voice is a side. Software voices
    // are not split that way: the first one mixes every channel of the sound.
    const bool software = m_reals[0]->m_output == reinterpret_cast<SoundOutput*>(m_system->m_softwareOutput);
    // With two voices, voice 0 gets -1 and voice 1 gets 1, whatever m_pan is. With more voices
    // this holds only for a sound marked as stereo pairs, where even voices go left and odd ones
    // right.
    const bool sides = n > 1 && !software && (n == 2 || (sound && sound->m_speakerMask == STEREO_PAIRS_MASK));
    SoundResult result = SOUND_OK;
    for (int32_t k = 0; k < n; ++k)
        Keep(&result, m_reals[k]->SetPan(sides ? ((k & 1) ? 1.0f : -1.0f) : m_pan, 1.0f));
    return result;
}

// Kind 0 is only stored. Kinds 1 and 2 store a start or end delay in two halves and then notify
// the voices, whose SetDelay takes no value; the fields must therefore be set before the loop.
SoundResult SoundChannel::SetDelay(int32_t kind, uint32_t value, uint32_t value2) {
    switch (kind) {
        case 0: m_endDelay = value; return SOUND_OK;
        case 1:
            m_startDelayHigh = value;
            m_startDelayLow = value2;
            break;
        case 2:
            m_endDelayHigh = value;
            m_endDelayLow = value2;
            break;
        default: return SOUND_ERR_INVALID_PARAM;
    }
    SoundResult result = SOUND_OK;
    for (int32_t k = 0; k < CountReals(); ++k)
        Keep(&result, m_reals[k]->SetDelay());
    return result;
}

// Clamps and stores eight levels, then sends the stored copy. A 3D sound, or a call without apply,
// keeps them for ReapplyLevels.
SoundResult SoundChannel::SetSpeakerMix(const float levels[8], bool apply) {
    if (!levels)
        return SOUND_ERR_INVALID_PARAM;
    if (!m_reals[0])
        return SOUND_ERR_INVALID_HANDLE;
    for (int32_t i = 0; i < 8; ++i)
        m_speakerMix[i] = std::clamp(levels[i], 0.0f, 1.0f);
    m_speakerMode = 1;
    if (Is3d(m_reals[0]) || !apply)
        return SOUND_OK;
    SoundResult result = SOUND_OK;
    for (int32_t k = 0; k < CountReals(); ++k)
        Keep(&result, m_reals[k]->SetSpeakerMix(m_speakerMix));
    return result;
}

// Sets one speaker's row of the channel's level matrix, one level per input channel of the sound.
// The voices are given the row, which may differ from the speaker number because it depends on the
// system's speaker mode.
SoundResult SoundChannel::SetSpeakerLevels(int32_t speaker, const float* levels, int32_t count, bool apply) {
    if (!m_reals[0])
        return SOUND_ERR_INVALID_HANDLE;
    SoundSystem* s = m_system;
    if (count > s->m_maxInputChannels)
        return SOUND_ERR_TOO_MANY_CHANNELS;
    if (!levels || count < 0 || speaker < 0 || speaker >= SOUND_MAX_SPEAKERS)
        return SOUND_ERR_INVALID_PARAM;
    const int32_t row = SoundSpeakerRow(s->m_speakerMode, speaker);
    if (row < 0)
        return SOUND_ERR_INVALID_SPEAKER;
    // Modes without a layout take the speaker as its row; the matrix has no more rows.
    if (row >= SoundLevelPoolRows(s))
        return SOUND_ERR_INVALID_PARAM;
    // The matrix is taken from the system's pool on first use, so a channel that only uses pan
    // does not hold one.
    if (!m_levels && SoundLevelPoolAlloc(&s->m_levelPool, &m_levels) != SOUND_OK) {
        m_levels = nullptr;
        return SOUND_ERR_MEMORY;
    }
    // Rows lie one after another, each m_maxInputChannels wide: with 16 input channels, row 2
    // starts at element 32. Only the first count levels are written; the rest of the row keeps its
    // values.
    float* stored = m_levels + row * s->m_maxInputChannels;
    for (int32_t i = 0; i < count; ++i)
        stored[i] = std::clamp(levels[i], 0.0f, 1.0f);
    m_speakerMode = 2;
    if (Is3d(m_reals[0]) || !apply)
        return SOUND_OK;
    SoundResult result = SOUND_OK;
    for (int32_t k = 0; k < CountReals(); ++k)
        Keep(&result, m_reals[k]->SetSpeakerLevels(row, stored, count));
    return result;
}

// Reads the stored matrix and not the voices. Without a matrix, for a speaker that has no row, or
// past the matrix width, the levels come back as 0 and the call still succeeds.
SoundResult SoundChannel::GetSpeakerLevels(int32_t speaker, float* levels, int32_t count) {
    if (!levels || count <= 0 || speaker < 0 || speaker >= SOUND_MAX_SPEAKERS)
        return SOUND_ERR_INVALID_PARAM;
    if (!m_reals[0])
        return SOUND_ERR_INVALID_HANDLE;
    const SoundSystem* s = m_system;
    const int32_t row = SoundSpeakerRow(s->m_speakerMode, speaker);
    const bool stored = m_levels && row >= 0 && row < SoundLevelPoolRows(s);
    for (int32_t i = 0; i < count; ++i)
        levels[i] = stored && i < s->m_maxInputChannels ? m_levels[row * s->m_maxInputChannels + i] : 0.0f;
    return SOUND_OK;
}

// Sends the setting made last to the voices again. Modes 0 and 1 go through their setters with the
// stored values.
SoundResult SoundChannel::ReapplyLevels() {
    switch (m_speakerMode) {
        case 0: return SetPan(m_pan, true);
        case 1: return SetSpeakerMix(m_speakerMix, true);
        default: break;
    }
    // Speaker levels are sent straight from the matrix, row by row, since SetSpeakerLevels would
    // take speakers and not rows. A 3D sound is left alone.
    if (!m_levels || Is3d(m_reals[0]))
        return SOUND_OK;
    const int32_t columns = m_system->m_maxInputChannels;
    SoundResult result = SOUND_OK;
    for (int32_t row = 0; row < SoundLevelPoolRows(m_system); ++row) {
        for (int32_t k = 0; k < CountReals(); ++k)
            Keep(&result, m_reals[k]->SetSpeakerLevels(row, m_levels + row * columns, columns));
    }
    return result;
}

// Two flags are kept: MUTED is the channel's own setting, MUTED_EFFECTIVE also covers the groups
// above it. Unmuting a channel under a muted group clears only the first, and the voices stay at
// 0.
SoundResult SoundChannel::SetMute(bool mute) {
    if (!m_reals[0])
        return SOUND_ERR_INVALID_HANDLE;
    m_flags = mute ? (m_flags | SOUND_CHANNEL_MUTED) : (m_flags & ~SOUND_CHANNEL_MUTED);
    if (!mute && !SoundChannelGroupChainMuted(m_group)) {
        // Has to be cleared before SetVolume, which sends 0 as long as it is set.
        m_flags &= ~SOUND_CHANNEL_MUTED_EFFECTIVE;
        return SetVolume(m_volume, false);
    }
    // The voices are silenced directly, so m_volume keeps the value to return to.
    m_flags |= SOUND_CHANNEL_MUTED_EFFECTIVE;
    SoundResult result = SOUND_OK;
    for (int32_t k = 0; k < CountReals(); ++k)
        Keep(&result, m_reals[k]->SetVolume(0.0f));
    return result;
}

// Reports the channel's own setting, so a channel silent only through its group gives false.
SoundResult SoundChannel::GetMute(bool* mute) {
    if (!mute)
        return SOUND_ERR_INVALID_PARAM;
    *mute = (m_flags & SOUND_CHANNEL_MUTED) != 0;
    return SOUND_OK;
}

// Brings the position into a plain unit counted from the start of the whole sound, finds the
// sequence entry it falls in, and then sends it to the voices. Without a sound on the first voice
// the position goes to the voices unchecked.
SoundResult SoundChannel::SetPosition(uint32_t position, uint32_t unit) {
    SoundChannelReal* first = m_reals[0];
    if (!first)
        return SOUND_ERR_INVALID_HANDLE;
    if (first->m_sound) {
        const SoundClip* owner = first->m_sound->m_subSoundOwner ? first->m_sound->m_subSoundOwner : first->m_sound;
        if (unit & SEQUENCE_UNITS) {
            if (!owner->m_sequence || owner->m_sequenceCount <= 0)
                return SOUND_ERR_INVALID_PARAM;
            if (unit == SOUND_CHANNEL_UNIT_SEQUENCE_INDEX) {
                if (position >= static_cast<uint32_t>(owner->m_sequenceCount))
                    return SOUND_ERR_INVALID_PARAM;
                uint32_t start = 0;
                // An entry's start is the sum of the lengths before it. With entries of 1000, 500
                // and 800 frames, index 2 becomes frame 1500.
                for (uint32_t e = 0; e < position; ++e)
                    start += owner->m_sequence[e].length;
                position = start;
                unit = SOUND_CHANNEL_UNIT_PCM;
            } else {
                const uint32_t plain = unit >> 16;  // 0x10000 -> 1 and so on
                if (!IsPlainUnit(plain))
                    return SOUND_ERR_INVALID_PARAM;
                // Sub-units count within the entry now playing. The clamp keeps the voice's entry
                // number inside the sequence before it is used as an index.
                const int32_t now = std::clamp(first->m_subSound, 0, owner->m_sequenceCount - 1);
                auto length = [&](int32_t e) {
                    return SoundClipFromFrames(EntrySound(owner, e), owner->m_sequence[e].length, plain);
                };
                // The position must lie inside the current entry; it cannot run on into the next.
                if (position >= length(now))
                    return SOUND_ERR_INVALID_PARAM;
                // Adds the entries before the current one to get a position in the whole sound.
                // With the lengths above and entry 1 playing, position 200 becomes 1200.
                for (int32_t e = 0; e < now; ++e)
                    position += length(e);
                unit = plain;
            }
        } else if (IsPlainUnit(unit) && position >= SoundClipFromFrames(owner, owner->m_length, unit)) {
            return SOUND_ERR_INVALID_PARAM;
        }
        if (owner->m_subSounds && owner->m_sequence && IsPlainUnit(unit)) {
            // Takes whole entries off until the rest fits: frame 1600 leaves 600 after entry 0 and
            // 100 after entry 1, so entry 2 is chosen. The loop stops at the last entry at the
            // latest.
            uint32_t frames = SoundClipToFrames(owner, position, unit);
            int32_t entry = 0;
            while (entry + 1 < owner->m_sequenceCount && frames >= owner->m_sequence[entry].length)
                frames -= owner->m_sequence[entry++].length;
            // The voices learn their entry before SetPosition runs on them. They still get the
            // position in the whole sound, not the rest left within the entry.
            for (int32_t k = 0; k < CountReals(); ++k)
                m_reals[k]->m_subSound = entry;
        }
    }
    for (int32_t k = 0; k < CountReals(); ++k) {
        SoundResult result = m_reals[k]->SetPosition(position, unit);
        // A voice that answers INVALID_PARAM is passed over and the others are still moved;
        // another error ends the loop at once.
        if (result != SOUND_OK && result != SOUND_ERR_INVALID_PARAM)
            return result;
    }
    return SOUND_OK;
}

// The first voice speaks for the channel.
SoundResult SoundChannel::GetPosition(uint32_t* position, uint32_t unit) {
    if (!position)
        return SOUND_ERR_INVALID_PARAM;
    if (!m_reals[0])
        return SOUND_ERR_INVALID_HANDLE;
    return m_reals[0]->GetPosition(position, unit);
}

// Both ends belong to the loop, and they may be given in different units because both are turned
// into frames first.
SoundResult SoundChannel::SetLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit) {
    if (!IsPlainUnit(startUnit) || !IsPlainUnit(endUnit))
        return SOUND_ERR_FORMAT;
    if (!m_reals[0])
        return SOUND_ERR_INVALID_HANDLE;
    const SoundClip* sound = m_reals[0]->m_sound;
    if (!sound)
        return SOUND_ERR_INVALID_PARAM;
    start = SoundClipToFrames(sound, start, startUnit);
    end = SoundClipToFrames(sound, end, endUnit);
    // Checked after the conversion, since only frames can be compared. Equal ends are refused, so
    // a loop has at least two frames.
    if (start >= end)
        return SOUND_ERR_INVALID_PARAM;
    SoundResult result = SOUND_OK;
    // The voices take a start and a length: frames 100 to 199 give a length of 100, hence the
    // added 1.
    for (int32_t k = 0; k < CountReals(); ++k)
        Keep(&result, m_reals[k]->SetLoopPoints(start, end - start + 1));
    return result;
}

// Either output may be null, and its unit is then not checked.
SoundResult SoundChannel::GetLoopPoints(uint32_t* start, uint32_t startUnit, uint32_t* end, uint32_t endUnit) {
    if ((start && !IsPlainUnit(startUnit)) || (end && !IsPlainUnit(endUnit)))
        return SOUND_ERR_FORMAT;
    const SoundChannelReal* first = m_reals[0];
    if (!first)
        return SOUND_ERR_INVALID_HANDLE;
    if (!first->m_sound)
        return SOUND_ERR_INVALID_PARAM;
    if (start)
        *start = SoundClipFromFrames(first->m_sound, first->m_loopStart, startUnit);
    // Undoes the length: start 100 and length 100 give 199 as the last frame.
    if (end)
        *end = SoundClipFromFrames(first->m_sound, first->m_loopStart + first->m_loopLength - 1, endUnit);
    return SOUND_OK;
}

// The count is not kept in the channel; GetLoopCount reads it back from the first voice.
SoundResult SoundChannel::SetLoopCount(int32_t count) {
    if (!m_reals[0])
        return SOUND_ERR_INVALID_HANDLE;
    SoundResult result = SOUND_OK;
    for (int32_t k = 0; k < CountReals(); ++k)
        Keep(&result, m_reals[k]->SetLoopCount(count));
    return result;
}

SoundResult SoundChannel::GetLoopCount(int32_t* count) {
    if (!count)
        return SOUND_ERR_INVALID_PARAM;
    if (!m_reals[0])
        return SOUND_ERR_INVALID_HANDLE;
    *count = m_reals[0]->m_loopCount;
    return SOUND_OK;
}

// Changes the voices first and then sends again what the new mode makes relevant: levels or a
// place on the software output, distance effects on others.
SoundResult SoundChannel::SetMode(uint32_t mode) {
    SoundChannelReal* first = m_reals[0];
    if (!first)
        return SOUND_ERR_INVALID_HANDLE;
    // Read before the loop, which changes the voice's mode. The tests for a newly set bit need the
    // old value.
    const uint32_t before = first->m_mode;
    SoundResult result = SOUND_OK;
    for (int32_t k = 0; k < CountReals(); ++k)
        Keep(&result, m_reals[k]->SetMode(mode));
    if (result != SOUND_OK)
        return result;
    SoundSystem* s = m_system;
    const bool software = s && first->m_output && first->m_output == reinterpret_cast<SoundOutput*>(s->m_softwareOutput);
    if (software) {
        // Only a change into 2D counts. While the sound was 3D, pan and levels were stored without
        // being sent, so they go out now.
        if (!(before & SOUND_MODE_2D) && (mode & SOUND_MODE_2D)) {
            SetVolume(m_volume, false);
            const SoundClip* sound = first->m_sound;
            // Only the low 20 bits name speakers. The stereo pairs value lies above them, so such
            // a sound has a mask of 0 here and takes the ReapplyLevels branch.
            const uint32_t mask = sound ? (sound->m_speakerMask & 0xFFFFF) : 0;
            if (mask) {
                // The sound's channels go, in order, to the speakers its mask names.
                float row[SOUND_MAX_LEVEL_ROWS] = {};
                int32_t k = 0;
                for (int32_t speaker = 0; speaker < s->m_outputChannels && k < sound->m_channels &&
                                          k < SOUND_MAX_LEVEL_ROWS;
                     ++speaker) {
                    if (!(mask & (1u << speaker)))
                        continue;
                    // The row is cleared for each speaker so that it holds a single 1. With mask
                    // 0x3 and a stereo sound, speaker 0 gets 1, 0 and speaker 1 gets 0, 1.
                    std::fill(row, row + SOUND_MAX_LEVEL_ROWS, 0.0f);
                    row[k++] = 1.0f;
                    SetSpeakerLevels(speaker, row, std::min(sound->m_channels, s->m_maxInputChannels), true);
                }
            } else {
                ReapplyLevels();
            }
        }
        if (!(before & SOUND_MODE_3D) && (mode & SOUND_MODE_3D)) {
            // Moved by one so that the same place counts as a change.
            const SoundVector position = {m_position[0], m_position[1], m_position[2]};
            const SoundVector velocity = {m_velocity[0], m_velocity[1], m_velocity[2]};
            m_position[0] += 1.0f;
            return Set3dAttributes(&position, &velocity);
        }
        return SOUND_OK;
    }
    // On other outputs the 3D state is worked out again only if the new mode names a rolloff.
    if ((mode & SOUND_MODE_3D) && (mode & ROLLOFF_BITS)) {
        const SoundVector position = {m_position[0], m_position[1], m_position[2]};
        const SoundVector velocity = {m_velocity[0], m_velocity[1], m_velocity[2]};
        Set3dAttributes(&position, &velocity);
        // Set before Update(0), so that the update sees the channel as moved although its position
        // is the same; the volume is sent after that.
        m_flags |= SOUND_CHANNEL_MOVED_3D;
        Update(0);
        return SetVolume(m_volume, false);
    }
    return SOUND_OK;
}

SoundResult SoundChannel::GetMode(uint32_t* mode) {
    if (!mode)
        return SOUND_ERR_INVALID_PARAM;
    if (!m_reals[0])
        return SOUND_ERR_INVALID_HANDLE;
    *mode = m_reals[0]->m_mode;
    return SOUND_OK;
}

// Inserts a unit, or a chain of inserted units, directly below the first voice's head: head to old
// source becomes head to unit to old source. Other voices are not touched.
SoundResult SoundChannel::AddDsp(SoundDspUnit* unit) {
    if (!unit)
        return SOUND_ERR_INVALID_PARAM;
    // A unit with several inputs, or one already inserted, is refused before the graph is changed.
    if (unit->m_numInputs > 1)
        return SOUND_ERR_DSP_IN_USE;
    if (unit->m_flags & SOUND_DSP_FLAG_INSERTED)
        return SOUND_ERR_DSP_CONNECTION;
    if (!m_reals[0])
        return SOUND_ERR_INVALID_HANDLE;
    SoundDspUnit* head = nullptr;
    SoundResult result = m_reals[0]->GetDspHead(&head);
    if (result != SOUND_OK)
        return result;
    if (!head)
        return SOUND_ERR_DSP_MISSING;
    SoundDspUnit* old = nullptr;
    // A head without inputs has no source to move, and the unit is then simply connected to it.
    if (!head->m_inputs.IsEmpty()) {
        old = static_cast<SoundDspConnection*>(head->m_inputs.next->owner)->m_inputUnit;
        if ((result = SoundDspQueueDisconnect(head, old)) != SOUND_OK)
            return result;
    }
    if ((result = SoundDspAddInput(head, unit, false, nullptr, nullptr, true)) != SOUND_OK)
        return result;
    if (old) {
        // The old source goes below the last unit of an inserted chain.
        SoundDspUnit* last = unit;
        // Follows first inputs for as long as the unit below is marked as inserted. For a single
        // unit the loop ends at once and the old source goes right below it.
        while (!last->m_inputs.IsEmpty()) {
            SoundDspUnit* below = static_cast<SoundDspConnection*>(last->m_inputs.next->owner)->m_inputUnit;
            if (!below || !(below->m_flags & SOUND_DSP_FLAG_INSERTED))
                break;
            last = below;
        }
        if ((result = SoundDspAddInput(last, old, false, nullptr, nullptr, true)) != SOUND_OK)
            return result;
    }
    unit->Reset();
    // The INSERTED mark is what the check above and the walk down a chain look for in later calls.
    unit->m_flags |= SOUND_DSP_FLAG_INSERTED | SOUND_DSP_FLAG_ACTIVE;
    m_flags |= SOUND_CHANNEL_DSP_ADDED;
    return SOUND_OK;
}

// The properties go to the voices and are not stored in the channel.
SoundResult SoundChannel::SetReverbProperties(const SoundReverbChannelProperties* properties) {
    if (!m_reals[0])
        return SOUND_ERR_INVALID_HANDLE;
    SoundResult result = SOUND_OK;
    for (int32_t k = 0; k < CountReals(); ++k)
        Keep(&result, m_reals[k]->SetReverbProperties(properties));
    return result;
}

// The voices are handed the same structure in turn, so what a later voice writes replaces what an
// earlier one wrote there.
SoundResult SoundChannel::GetReverbProperties(SoundReverbChannelProperties* properties) {
    if (!m_reals[0])
        return SOUND_ERR_INVALID_HANDLE;
    SoundResult result = SOUND_OK;
    for (int32_t k = 0; k < CountReals(); ++k)
        Keep(&result, m_reals[k]->GetReverbProperties(properties));
    return result;
}

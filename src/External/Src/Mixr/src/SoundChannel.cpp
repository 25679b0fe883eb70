/*
 * Carries a channel through play, pause, stop and the move onto other voices, keeping its
 * properties in the channel record and pushing them to the voices in m_reals. A play fills in each
 * voice, starts it held paused, and tests audibility only at the first unpause. That test sets the
 * channel's place in the system's priority list and may swap its voices for one emulated voice, by
 * saving the state, stopping, playing the source again and restoring. The voices must already be
 * in m_reals before a play. A settling stop empties those slots, puts the channel on the free list
 * and takes it off the priority list.
 */
#include "External/Src/Mixr/src/SoundChannel.h"

#include "External/Src/Mixr/src/SoundChannelEmulated.h"
#include "External/Src/Mixr/src/SoundChannelGroup.h"
#include "External/Src/Mixr/src/SoundChannelReal.h"
#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundConnectionPool.h"
#include "External/Src/Mixr/src/SoundDsp.h"
#include "External/Src/Mixr/src/SoundDspConnection.h"
#include "External/Src/Mixr/src/SoundGroup.h"
#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundOutput.h"
#include "External/Src/Mixr/src/SoundSample.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include "Base/Rtl/RtlMath.h"

namespace {

// The largest 32-bit key, so a channel that has ended sorts behind the playing ones. StopEx also
// reads it as the sign that the voice slots may be emptied.
constexpr uint32_t NOT_PLAYING_KEY = 0xFFFFFFFF;

// Lets a loop go on over the remaining voices after a failure and still report the first error;
// later errors are dropped.
void Keep(SoundResult* first, SoundResult result) {
    if (*first == SOUND_OK)
        *first = result;
}

// Also false when there is no voice, so callers may pass an empty m_reals[0].
bool Is3d(const SoundChannelReal* real) {
    return real && (real->m_mode & SOUND_MODE_3D);
}

// A fresh rand() value as the C library gives it, 0..32767.
float RandomUnit(float scale) {
    // A scale of 16384 gives 0 to just under 2, and 8192 gives 0 to just under 4; ApplyDefaults
    // subtracts 1 or 2 to centre these on zero.
    return static_cast<float>(SoundRand() % 32768) / scale;
}

// Forgets the voice's source and its link to the channel (the stream lock guards a
// stream's sound against the stream thread).
void Detach(SoundSystem* s, SoundChannelReal* real) {
    // The lock has to be chosen before m_sound is cleared, because the choice reads the sound. A
    // voice without a stream takes no lock.
    SoundCrit* lock = (real->m_sound && real->m_sound->IsStream() && s) ? s->m_streamCrit[0] : nullptr;
    if (lock)
        SoundCritEnter(lock);
    real->m_sound = nullptr;
    real->m_dspSource = nullptr;
    real->m_channel = nullptr;
    if (lock)
        SoundCritLeave(lock);
}


}  // namespace

// ---- Play --------------------------------------------------------------------------------

// Back to a fresh channel's state for a new play: the master group, no pause, mute or
// delays, full input levels, and the 3D settings of the sound (or the defaults for a
// DSP unit).
void SoundChannel::ResetForPlay(const SoundClip* sound) {
    SoundSystem* s = m_system;
    // Runs before anything is pushed, so a channel left in another group starts its new play in
    // the master group. No reapply is asked for, since the defaults are sent later by BeginPlay.
    if (m_group != s->m_masterChannelGroup)
        SetChannelGroup(nullptr, false);
    m_flags &= ~(SOUND_CHANNEL_PAUSED | SOUND_CHANNEL_MUTED | SOUND_CHANNEL_MUTED_EFFECTIVE | SOUND_CHANNEL_VIRTUAL |
                 SOUND_CHANNEL_MOVED_3D);
    for (float& level : m_inputLevels)
        level = 1.0f;
    m_endDelay = 0;
    m_endDelayLow = m_endDelayHigh = 0;
    // The start time is the present mixer clock, split into halves: a clock of 0x100000005 gives
    // low 5 and high 1.
    m_startDelayLow = static_cast<uint32_t>(s->m_mixClock);
    m_startDelayHigh = static_cast<uint32_t>(s->m_mixClock >> 32);
    m_distanceVolume = m_coneVolume = m_dopplerPitch = m_occlusionGain = m_directLevel = 1.0f;
    if (sound) {
        m_minDistance = sound->m_minDistance;
        m_maxDistance = sound->m_maxDistance;
        m_coneInsideAngle = sound->m_coneInsideAngle;
        m_coneOutsideAngle = sound->m_coneOutsideAngle;
        m_coneOutsideVolume = sound->m_coneOutsideVolume;
        // Only the pointer is taken, so the channel reads the sound's own rolloff table, which
        // must stay in place while the channel uses it.
        m_rolloffPoints = sound->m_rolloffPoints;
        m_rolloffPointCount = sound->m_rolloffPointCount;
    } else {
        m_minDistance = 1.0f;
        m_maxDistance = 10000.0f;
        m_coneInsideAngle = m_coneOutsideAngle = 360.0f;
        m_coneOutsideVolume = 1.0f;
        m_rolloffPoints = nullptr;
        m_rolloffPointCount = 0;
    }
    m_distance = 0.0f;
    m_coneOrientation[0] = m_coneOrientation[1] = 0.0f;
    m_coneOrientation[2] = 1.0f;
    m_panLevel3d = m_dopplerLevel = 1.0f;
}

// The voices are set up: held paused, given the defaults on a reset play, then started.
SoundResult SoundChannel::BeginPlay(bool reset, bool startSilent) {
    // The pending flag goes up before any property is pushed. While it is set UpdateAudibility
    // returns at once, so the volume set by ApplyDefaults can't move the channel onto another
    // voice halfway through its play.
    m_flags |= SOUND_CHANNEL_PLAY_PENDING;
    SetPaused(true);
    SoundResult result;
    // Without reset the fade, the defaults and the position are left alone; Rejoin plays this way
    // and restores the saved values itself.
    if (reset) {
        m_fadeScale = m_fadeTarget = startSilent ? 0.0f : 1.0f;
        if ((result = ApplyDefaults()) != SOUND_OK)
            return result;
        SetPosition(0, SOUND_CHANNEL_UNIT_PCM);
    }
    return StartReals();
}

// Needs voices in m_reals. It points each at its source, starts them paused through BeginPlay,
// moves the playing count, and unpauses last if asked, so the first audibility test sees the
// finished channel.
SoundResult SoundChannel::PlaySound(SoundClip* sound, bool paused, bool reset, bool startSilent) {
    if (!sound)
        return SOUND_ERR_INVALID_PARAM;
    if (!m_reals[0])
        return SOUND_ERR_INVALID_HANDLE;
    // A sound that holds sub-sounds plays as a whole only through a sequence with some length;
    // otherwise the caller must pick one of its sub-sounds.
    if (sound->m_subSoundCount > 0 && sound->m_subSounds && (!sound->m_sequence || sound->m_length == 0))
        return SOUND_ERR_SUBSOUND_CANT_PLAY;
    SoundSystem* s = m_system;
    if (reset)
        ResetForPlay(sound);
    SoundResult result;
    for (int32_t k = 0; k < m_realCount && k < SOUND_CHANNEL_MAX_REALS; ++k) {
        SoundChannelReal* real = m_reals[k];
        if (!real)
            break;
        SoundClip* played = sound;
        if (!sound->IsStream() && m_realCount > 1) {
            // A set plays member k on voice k; a plain sample has no members.
            auto* set = dynamic_cast<SoundSample*>(sound);
            // With two members on two voices, voice 0 gets m_members[0] and voice 1 gets
            // m_members[1]. A voice with no member of its own plays the sound passed in.
            if (set && set->m_memberCount > k && set->m_members[k])
                played = set->m_members[k];
        }
        real->m_sound = played;
        real->m_subIndex = k;
        real->m_dspSource = nullptr;
        // Mode, loop and length come from the sound passed to play, not from the member, so the
        // voices of a set share the same settings.
        real->m_mode = sound->m_mode;
        real->m_loopStart = sound->m_loopStart;
        real->m_loopLength = sound->m_loopLength;
        real->m_loopCount = sound->m_loopCount;
        real->m_length = sound->m_length;
        real->m_channel = this;
        real->m_flags |= SOUND_REAL_ASSIGNED;
        if ((result = real->SetupForSound()) != SOUND_OK)
            return result;
    }
    if ((result = BeginPlay(reset, startSilent)) != SOUND_OK)
        return result;
    // The channel holds at most one count. The old sound is let go before the new one is counted,
    // so playing the same sound again leaves its total unchanged.
    if (m_countedSound)
        m_countedSound->m_playingChannels--;
    m_countedSound = sound;
    sound->m_playingChannels++;
    if (SoundGroup* group = sound->m_soundGroup) {
        // The engine lock guards the shared list of active groups. Removing the node first keeps a
        // group that is already active from being linked twice.
        CSoundCritLock lock(SoundSystemEngineCrit());
        group->node.Remove();
        group->node.AddAfter(&s->m_activeSoundGroups);
    }
    if (reset) {
        // A 3D channel starts at the first listener's position and at rest, until the caller gives
        // it a place.
        if (Is3d(m_reals[0])) {
            const SoundVector& at = s->m_listeners[0].position;
            m_position[0] = at.x;
            m_position[1] = at.y;
            m_position[2] = at.z;
            m_velocity[0] = m_velocity[1] = m_velocity[2] = 0.0f;
        }
        if (s->m_masterChannelGroup && s->m_masterChannelGroup->mute)
            SetMute((m_flags & SOUND_CHANNEL_MUTED) != 0);
    }
    if (!paused)
        return SetPaused(false);
    return SOUND_OK;
}

// Follows PlaySound, but each voice plays the same unit as an endlessly looping 2D software
// source, and no sound's playing count is raised.
SoundResult SoundChannel::PlayDsp(SoundDspUnit* unit, bool paused, bool reset, bool startSilent) {
    if (!unit)
        return SOUND_ERR_INVALID_PARAM;
    if (!m_reals[0])
        return SOUND_ERR_INVALID_HANDLE;
    SoundSystem* s = m_system;
    if (reset)
        ResetForPlay(nullptr);
    SoundResult result;
    for (int32_t k = 0; k < m_realCount && k < SOUND_CHANNEL_MAX_REALS; ++k) {
        SoundChannelReal* real = m_reals[k];
        if (!real)
            break;
        real->m_subIndex = k;
        real->m_sound = nullptr;
        real->m_dspSource = unit;
        real->m_loopStart = 0;
        real->m_loopLength = 0xFFFFFFFF;
        real->m_loopCount = -1;
        real->m_mode = SOUND_MODE_SOFTWARE | SOUND_MODE_2D;
        real->m_channel = this;
        real->m_flags |= SOUND_REAL_ASSIGNED;
        if ((result = real->PlayDsp(unit)) != SOUND_OK)
            return result;
    }
    if ((result = BeginPlay(reset, startSilent)) != SOUND_OK)
        return result;
    if (reset && s->m_masterChannelGroup && s->m_masterChannelGroup->mute)
        SetMute((m_flags & SOUND_CHANNEL_MUTED) != 0);
    if (!paused)
        return SetPaused(false);
    return SOUND_OK;
}

// One voice's failure doesn't hold back the others: each is started and marked started, and the
// first error is returned. Clearing the end-delay flag keeps an earlier waiting stop from carrying
// over into this play.
SoundResult SoundChannel::StartReals() {
    SoundResult first = SOUND_OK;
    for (int32_t k = 0; k < m_realCount && k < SOUND_CHANNEL_MAX_REALS && m_reals[k]; ++k) {
        SoundChannelReal* real = m_reals[k];
        SoundResult result = real->Start();
        real->m_flags = (real->m_flags & ~(SOUND_REAL_STOPPED | SOUND_REAL_PLAYING)) | SOUND_REAL_STARTED;
        Keep(&first, result);
    }
    m_flags &= ~SOUND_CHANNEL_END_DELAYED;
    return first;
}

// Reads the source from the first voice, so for a set spread over several voices the defaults are
// those of the member on voice 0. A voice with neither sound nor unit is an internal error.
SoundResult SoundChannel::ApplyDefaults() {
    SoundChannelReal* real = m_reals[0];
    if (!real)
        return SOUND_ERR_INVALID_HANDLE;
    float volume, frequency, pan;
    // The spreads stay zero for a DSP unit, which therefore gets its exact defaults.
    float frequencySpread = 0.0f, volumeSpread = 0.0f, panSpread = 0.0f;
    int32_t priority, channels = 1;
    uint32_t mask = 0;
    if (const SoundClip* sound = real->m_sound) {
        volume = sound->m_defaultVolume;
        frequency = sound->m_defaultFrequency;
        pan = sound->m_defaultPan;
        priority = sound->m_defaultPriority;
        frequencySpread = sound->m_frequencySpread;
        volumeSpread = sound->m_volumeSpread;
        panSpread = sound->m_panSpread;
        channels = sound->m_channels;
        mask = sound->m_speakerMask;
    } else if (const SoundDspUnit* unit = real->m_dspSource) {
        volume = unit->m_defaultVolume;
        frequency = unit->m_defaultFrequency;
        pan = unit->m_defaultPan;
        priority = unit->m_defaultPriority;
    } else {
        return SOUND_ERR_INTERNAL;
    }
    m_priority = priority;
    m_directOcclusion = m_reverbOcclusion = 0.0f;
    // A frequency of 44100 with a spread of 1000 gives 43100 for a random value of 0, 44100 for
    // 16384 and just under 45100 for 32767.
    if (frequencySpread > 0.0f)
        frequency = (RandomUnit(16384.0f) - 1.0f) * frequencySpread + frequency;
    if (volumeSpread > 0.0f)
        volume = (RandomUnit(16384.0f) - 1.0f) * volumeSpread + volume;
    // The random factor runs from -2 to just under 2 here, so a pan of 0 with a spread of 0.25
    // lands between -0.5 and 0.5.
    if (panSpread > 0.0f)
        pan = (RandomUnit(8192.0f) - 2.0f) * panSpread + pan;
    SetFrequency(frequency);
    SetVolume(volume, false);
    // A speaker mask in the low 20 bits replaces the default pan; the channel gets one or the
    // other, not both.
    if (mask & 0xFFFFF) {
        float levels[8] = {};
        int32_t next = 0;
        for (int32_t bit = 0; bit < channels && bit < 32 && next < 8; ++bit) {
            if (mask & (1u << bit))
                levels[next++] = 1.0f;
        }
        SetSpeakerMix(levels, true);
    } else {
        SetPan(pan, true);
    }
    return SOUND_OK;
}

// ---- Stop ----------------------------------------------------------------------------------

SoundResult SoundChannel::Stop() {
    return StopEx(true, true, true, true, true, true, false, false);
}

// Flags and group are reset while the voices are still in m_reals, because both steps walk that
// array. Then the voices stop, the playing count is given back and the channel's own links are
// cleared. A voice that fails to stop ends the work there with its error.
SoundResult SoundChannel::StopEx(bool advance, bool settle, bool, bool resetFlags, bool, bool resetGroup,
                                 bool passThrough, bool endDelay) {
    // A channel already stopped has given its voices back (they may play for another
    // channel now): it is as stopped as a first voice with its stopped flag.
    if (!m_reals[0])
        return m_sortKey == NOT_PLAYING_KEY && m_sortNode.next == &m_sortNode ? SOUND_OK : SOUND_ERR_INVALID_HANDLE;
    if (m_reals[0]->m_flags & SOUND_REAL_STOPPED)
        return SOUND_OK;
    // With a delay set, the stop is only noted in the flag and the voices go on playing; nothing
    // below runs.
    if (endDelay && m_endDelay) {
        m_flags |= SOUND_CHANNEL_END_DELAYED;
        return SOUND_OK;
    }
    const int32_t count = m_realCount < SOUND_CHANNEL_MAX_REALS ? m_realCount : SOUND_CHANNEL_MAX_REALS;
    // Clearing the started flag here is what makes the later loop detach the voices. Without
    // resetFlags, a started voice keeps its source and its channel link.
    if (resetFlags) {
        for (int32_t k = 0; k < count && m_reals[k]; ++k)
            m_reals[k]->m_flags = (m_reals[k]->m_flags & ~(SOUND_REAL_TAKEN | SOUND_REAL_PLAYING | SOUND_REAL_STARTED |
                                                           SOUND_REAL_PAUSED)) |
                                  SOUND_REAL_STOPPED;
    }
    if (resetGroup)
        SetChannelGroup(nullptr, false);
    for (int32_t k = 0; k < count && m_reals[k]; ++k) {
        SoundChannelReal* real = m_reals[k];
        SoundResult result = real->Stop(resetFlags, passThrough);
        if (result != SOUND_OK)
            return result;
    }
    // The count play raised, once, on the sound play was given (not per voice: the voices
    // of a multi-channel set play its members).
    if (m_countedSound) {
        m_countedSound->m_playingChannels--;
        m_countedSound = nullptr;
    }
    SoundSystem* s = m_system;
    // SetVirtual passes false here, so a channel changing voices keeps its delays and its sort
    // place and doesn't appear on the free list.
    if (settle) {
        m_endDelay = 0;
        m_startDelayLow = m_startDelayHigh = 0;
        m_freeNode.Remove();
        m_freeNode.AddAfter(&s->m_freeChannels);
        m_sortKey = NOT_PLAYING_KEY;
        // The removed node links to itself, which is how a repeated stop recognises this channel
        // as already stopped.
        m_sortNode.Remove();
        m_flags &= ~SOUND_CHANNEL_DEMOTED_PENDING;
    }
    m_flags &= ~(SOUND_CHANNEL_DSP_ADDED | SOUND_CHANNEL_INPUT_MIX | SOUND_CHANNEL_PLAY_PENDING);
    for (int32_t k = 0; k < count && m_reals[k]; ++k) {
        if (!(m_reals[k]->m_flags & SOUND_REAL_STARTED))
            Detach(s, m_reals[k]);
    }
    // True after a settling stop, and also when IsPlaying had already found the channel ended.
    if (m_sortKey == NOT_PLAYING_KEY) {
        for (SoundChannelReal*& real : m_reals)
            real = nullptr;
        // The next generation is counted from m_lastHandle, so m_handle no longer matches it and
        // IsPlaying answers CHANNEL_STOLEN for the finished play.
        if (advance)
            m_handle = SoundChannelHandleMake(static_cast<uint32_t>(s->m_index), static_cast<uint32_t>(m_index),
                                              SoundChannelNextGeneration(SoundChannelHandleGeneration(m_lastHandle)));
    }
    // The matrix goes back to the system's pool unless SaveState has taken it, in which case
    // m_levels is already null.
    if (m_levels) {
        SoundLevelPoolFree(&s->m_levelPool, m_levels);
        m_levels = nullptr;
    }
    return SOUND_OK;
}

// ---- Pause, state queries ------------------------------------------------------------------

SoundResult SoundChannel::SetPaused(bool paused) {
    if (paused) {
        m_flags |= SOUND_CHANNEL_PAUSED;
    } else {
        // Cleared before the audibility test: if that test moves the channel to an emulated voice,
        // SaveState must record it as unpaused or it would come back paused.
        m_flags &= ~SOUND_CHANNEL_PAUSED;
        if (m_flags & SOUND_CHANNEL_PLAY_PENDING) {
            // The pending flag must be down first, or UpdateAudibility would return without doing
            // anything.
            m_flags &= ~SOUND_CHANNEL_PLAY_PENDING;
            UpdateAudibility();
            if (Is3d(m_reals[0]))
                Update(0);
        }
    }
    // A paused group overrides what the voices are told but not the channel's own flag. An unpause
    // inside a paused group is therefore remembered, while the voices stay paused.
    if (SoundChannelGroupChainPaused(m_group))
        paused = true;
    SoundResult first = SOUND_OK;
    // Reads m_reals only now, since the audibility test above may have replaced the voices.
    for (int32_t k = 0; k < m_realCount && k < SOUND_CHANNEL_MAX_REALS && m_reals[k]; ++k) {
        SoundChannelReal* real = m_reals[k];
        Keep(&first, real->SetPaused(paused));
        real->m_flags = paused ? (real->m_flags | SOUND_REAL_PAUSED) : (real->m_flags & ~SOUND_REAL_PAUSED);
    }
    return first;
}

// Answers with the channel's own request; a pause that comes from its group does not show here.
SoundResult SoundChannel::GetPaused(bool* paused) {
    if (!paused)
        return SOUND_ERR_INVALID_PARAM;
    *paused = (m_flags & SOUND_CHANNEL_PAUSED) != 0;
    return SOUND_OK;
}

SoundResult SoundChannel::IsPlaying(bool* playing) {
    // A stale handle is reported before the arguments are looked at.
    if (m_handle != m_lastHandle)
        return SOUND_ERR_CHANNEL_STOLEN;
    if (!playing)
        return SOUND_ERR_INVALID_PARAM;
    *playing = false;
    SoundChannelReal* real = m_reals[0];
    if (!real)
        return SOUND_ERR_INVALID_HANDLE;
    if (real->m_flags & SOUND_REAL_STOPPED)
        return SOUND_OK;
    bool now = false;
    SoundResult result = real->IsPlaying(&now);
    if (result != SOUND_OK)
        return result;
    // The voice has run out but the end delay has not, so the channel still counts as playing and
    // is flagged for the delay to be served.
    if (!now && m_endDelay) {
        m_flags |= SOUND_CHANNEL_END_DELAYED;
        now = true;
    }
    if (!now) {
        // Added before the list head, the node becomes the last of the circular list. The voices
        // stay assigned until the channel is stopped.
        m_sortKey = NOT_PLAYING_KEY;
        m_sortNode.Remove();
        m_sortNode.AddBefore(&m_system->m_priorityList);
    }
    *playing = now;
    return SOUND_OK;
}

// Asks the voice, not the channel's flag. The two can differ, because SetVirtual(false) clears the
// flag while the emulated voice is still in place.
SoundResult SoundChannel::IsVirtual(bool* isVirtual) {
    if (!isVirtual)
        return SOUND_ERR_INVALID_PARAM;
    *isVirtual = false;
    if (!m_reals[0])
        return SOUND_ERR_INVALID_HANDLE;
    return m_reals[0]->IsVirtual(isVirtual);
}

SoundResult SoundChannel::GetCurrentSound(SoundClip** sound) {
    if (!sound)
        return SOUND_ERR_INVALID_PARAM;
    *sound = nullptr;
    if (!m_reals[0])
        return SOUND_ERR_INVALID_HANDLE;
    // Gives the owner, not the sound on the voice. A channel playing a DSP unit returns OK with a
    // null sound.
    if (m_reals[0]->m_sound)
        *sound = m_reals[0]->m_sound->m_subSoundOwner;
    return SOUND_OK;
}

SoundResult SoundChannel::GetCurrentDsp(SoundDspUnit** unit) {
    if (!unit)
        return SOUND_ERR_INVALID_PARAM;
    *unit = nullptr;
    if (!m_reals[0])
        return SOUND_ERR_INVALID_HANDLE;
    *unit = m_reals[0]->m_dspSource;
    return SOUND_OK;
}

// ---- Audibility and the priority list ------------------------------------------------------

SoundResult SoundChannel::GetAudibility(float* audibility, bool includeFade) {
    if (!audibility)
        return SOUND_ERR_INVALID_PARAM;
    if (!m_reals[0])
        return SOUND_ERR_INVALID_HANDLE;
    // A volume of 0.5 in a group at 0.5 gives 0.25; in 3D with cone 1 and distance 0.4 that
    // becomes 0.1. The channel's own mute flag plays no part.
    float a = m_volume * (m_group ? m_group->combinedVolume : 1.0f);
    if (Is3d(m_reals[0]))
        a = a * m_coneVolume * m_distanceVolume;
    if (includeFade)
        a *= m_fadeScale;
    *audibility = a;
    return SOUND_OK;
}

SoundResult SoundChannel::UpdateAudibility() {
    if (m_flags & SOUND_CHANNEL_PLAY_PENDING)
        return SOUND_OK;
    float a = 0.0f;
    SoundResult result = GetAudibility(&a, false);
    if (result != SOUND_OK)
        return result;
    const SoundSystem* s = m_system;
    // Both conditions are needed: without the init flag a silent channel keeps its voice. The fade
    // is left out of the test, so a channel that starts its fade at 0 is not taken for a quiet
    // one.
    const bool quiet = a <= s->m_virtualVolumeThreshold && (s->m_initFlags & SOUND_INIT_QUIET_GO_VIRTUAL);
    result = SetVirtual(quiet);
    // Placed after the possible voice change, and run even if that failed, so the sort key follows
    // the present volume either way.
    UpdatePriority();
    return result;
}

void SoundChannel::UpdatePriority() {
    float a = 0.0f;
    if (GetAudibility(&a, false) != SOUND_OK)
        return;
    // Lower keys matter more. Priority 128 gives 128128 at audibility 1 and 129128 at 0, while
    // priority 129 at full volume gives 129129, so loudness only orders channels of equal
    // priority. The 64-bit product avoids overflow before the cast.
    const int64_t key = static_cast<int64_t>(m_priority) * 1001 - MathTruncSaturate<int32_t>(a * 1000.0f) + 1000;
    SetSortKey(static_cast<uint32_t>(key));
}

void SoundChannel::SetSortKey(uint32_t key) {
    SoundListNode* head = &m_system->m_priorityList;
    const bool listed = m_sortNode.next != &m_sortNode;
    // An unlisted channel goes on even with an unchanged key, because it still has to be linked.
    if (listed && key == m_sortKey)
        return;
    m_sortKey = key;
    m_sortNode.Remove();
    // After every node whose key is not above this one: equal keys keep their order.
    SoundListNode* at = head->next;
    // The head is tested first because it is no channel. If no higher key is found the walk ends
    // at the head, and adding before it puts the node last.
    while (at != head && static_cast<SoundChannel*>(at->owner)->m_sortKey <= key)
        at = at->next;
    m_sortNode.AddBefore(at);
}

SoundResult SoundChannel::SetVirtual(bool isVirtual) {
    if (!isVirtual) {
        // Only the mark is dropped; the channel goes on with the voice it has until the system
        // gives it a real one.
        m_flags &= ~SOUND_CHANNEL_VIRTUAL;
        return SOUND_OK;
    }
    if (m_flags & SOUND_CHANNEL_VIRTUAL)
        return SOUND_OK;
    bool already = false;
    SoundChannelReal* first = m_reals[0];
    if (first)
        first->IsVirtual(&already);
    m_flags |= SOUND_CHANNEL_VIRTUAL;
    if (already || !first)
        return SOUND_OK;
    SoundSystem* s = m_system;
    if (!s->m_emulatedOutput)
        return SOUND_ERR_CHANNEL_ALLOC;
    SoundChannelReal* emulated = nullptr;
    int32_t found = 0;
    // The emulated voice is obtained before anything is stopped, so if none is free the channel
    // keeps playing on its old voices.
    SoundResult result =
        SoundOutputGetFreeChannels(s->m_emulatedOutput, first->m_mode, &emulated, 1, 0, &found, false);
    if (result != SOUND_OK)
        return result;
    // Pending flag, state and group are all read before StopEx, which clears the flag, detaches
    // the voices and returns the channel to the master group.
    const bool pending = (m_flags & SOUND_CHANNEL_PLAY_PENDING) != 0;
    SoundChannelState state;
    SaveState(&state);
    SoundChannelGroup* group = m_group;
    // The handle isn't advanced, so the caller's handle stays valid through the change.
    StopEx(false, false, false, true, false, true, false, false);
    for (SoundChannelReal*& real : m_reals)
        real = nullptr;
    // One emulated voice stands in for the whole set, however many voices the channel had.
    m_realCount = 1;
    m_reals[0] = emulated;
    return Rejoin(&state, group, pending);
}

SoundResult SoundChannel::Rejoin(const SoundChannelState* state, SoundChannelGroup* group, bool pending) {
    SoundResult result = state->dsp && !state->sound ? PlayDsp(state->dsp, true, false, false)
                                                     : PlaySound(state->sound, true, false, false);
    // The group comes back before the state, so the volume, frequency and mute that RestoreState
    // pushes are worked out with the right group.
    SetChannelGroup(group, false);
    SoundResult restored = RestoreState(state);
    if (result == SOUND_OK)
        result = restored;
    // Cleared so that the unpause below doesn't run another audibility test, which could lead back
    // into SetVirtual from inside the move.
    m_flags &= ~SOUND_CHANNEL_PLAY_PENDING;
    SetPaused(state->paused);
    // Remembers that the channel had not yet been unpaused, since the pending flag itself has just
    // been given up.
    if (pending)
        m_flags |= SOUND_CHANNEL_DEMOTED_PENDING;
    return result;
}

// ---- Group membership ------------------------------------------------------------------------

SoundResult SoundChannel::SetChannelGroup(SoundChannelGroup* group, bool reapply) {
    if (m_group && m_groupNode.next == &m_groupNode)
        return SOUND_OK;
    SoundChannelGroup* old = m_group;
    // Null stands for the master group. The counts follow the lists: the old group loses one and
    // the target gains one.
    SoundChannelGroup* target = group ? group : m_system->m_masterChannelGroup;
    if (old)
        old->channelCount--;
    m_groupNode.Remove();
    m_group = target;
    if (target) {
        m_groupNode.AddBefore(&target->channelList);
        target->channelCount++;
    }
    if (reapply && m_reals[0]) {
        SetMute((m_flags & SOUND_CHANNEL_MUTED) != 0);
        SetPaused((m_flags & SOUND_CHANNEL_PAUSED) != 0);
        SetVolume(m_volume, false);
        // A 3D channel is left out, as its levels do not come from the pan.
        if (!Is3d(m_reals[0]))
            ReapplyLevels();
        SetFrequency(m_frequency);
    }
    SoundResult first = SOUND_OK;
    for (int32_t k = 0; k < m_realCount && k < SOUND_CHANNEL_MAX_REALS && m_reals[k]; ++k)
        Keep(&first, m_reals[k]->SetChannelGroup(old, target));
    return first;
}

// ---- Saved state -------------------------------------------------------------------------------

SoundResult SoundChannel::SaveState(SoundChannelState* state) {
    if (!state)
        return SOUND_ERR_INVALID_PARAM;
    SoundChannelReal* real = m_reals[0];
    if (!real)
        return SOUND_ERR_INVALID_HANDLE;
    *state = SoundChannelState{};
    // The matrix travels with the state: the stop that follows must not give it back.
    state->levels = m_levels;
    // Ownership passes to the state, and RestoreState hands the matrix back to the channel.
    m_levels = nullptr;
    if (real->m_sound)
        real->GetPosition(&state->position, SOUND_CHANNEL_UNIT_PCM);
    state->loopStart = real->m_loopStart;
    // The end is inclusive: a start of 100 and a length of 50 give 149.
    state->loopEnd = real->m_loopStart + real->m_loopLength - 1;
    // Saving the owner lets a voice that plays one member bring the whole set back on the next
    // play.
    state->sound = real->m_sound ? real->m_sound->m_subSoundOwner : nullptr;
    state->dsp = real->m_dspSource;
    state->mode = real->m_mode;
    state->loopCount = real->m_loopCount;
    state->mute = (m_flags & SOUND_CHANNEL_MUTED) != 0;
    state->paused = (m_flags & SOUND_CHANNEL_PAUSED) != 0;
    real->GetReverbProperties(&state->reverb);
    if (m_flags & SOUND_CHANNEL_DSP_ADDED) {
        SoundDspUnit* head = nullptr;
        // Only the unit feeding the head directly is looked at, and only if it was inserted; it is
        // recorded here but not unlinked.
        if (real->GetDspHead(&head) == SOUND_OK && head && !head->m_inputs.IsEmpty()) {
            SoundDspUnit* added = static_cast<SoundDspConnection*>(head->m_inputs.next->owner)->m_inputUnit;
            if (added && (added->m_flags & SOUND_DSP_FLAG_INSERTED))
                state->addedDsp = added;
        }
    }
    return SOUND_OK;
}

SoundResult SoundChannel::RestoreState(const SoundChannelState* state) {
    if (!state)
        return SOUND_ERR_INVALID_PARAM;
    if (!m_reals[0])
        return SOUND_ERR_INVALID_HANDLE;
    // The mode comes first because the 3D test further down depends on it, and play has just given
    // the voices the sound's own mode.
    SoundResult first = SetMode(state->mode);
    // Volume and frequency are not part of the saved state: the channel record kept them, and they
    // only need sending to the new voices.
    SetVolume(m_volume, false);
    SetFrequency(m_frequency);
    m_levels = state->levels;
    ReapplyLevels();
    if (Is3d(m_reals[0])) {
        const SoundVector position = {m_position[0], m_position[1], m_position[2]};
        const SoundVector velocity = {m_velocity[0], m_velocity[1], m_velocity[2]};
        Set3dAttributes(&position, &velocity);
    }
    SetDelay(1, m_startDelayHigh, m_startDelayLow);
    // Position and loop points apply to a sound only; for a DSP unit SaveState left the position
    // at 0.
    if (state->sound) {
        SetPosition(state->position, SOUND_CHANNEL_UNIT_PCM);
        SetLoopPoints(state->loopStart, SOUND_CHANNEL_UNIT_PCM, state->loopEnd, SOUND_CHANNEL_UNIT_PCM);
    }
    SetLoopCount(state->loopCount);
    SetMute(state->mute);
    SoundReverbChannelProperties reverb = state->reverb;
    SetReverbProperties(&reverb);
    if (state->addedDsp) {
        // The old voice's chain still holds the unit; it must let go before the new chain takes it.
        if (state->addedDsp->m_flags & SOUND_DSP_FLAG_INSERTED)
            state->addedDsp->Remove();
        Keep(&first, AddDsp(state->addedDsp));
    }
    // No time passes in this update; it brings the new voices up to date at once.
    Keep(&first, Update(0));
    return first;
}

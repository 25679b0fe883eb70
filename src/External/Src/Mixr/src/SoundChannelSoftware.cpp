/*
 * Plays a voice by wiring units into the mixer's graph: a wave table for a sound, or a resampler
 * fed by a given unit, leads to the voice's head unit, and the head feeds the channel group. A
 * sound also passes through a low-pass unit when the system was set up for one. Init builds the
 * lasting units, SetupForSound or PlayDsp connects them while inactive, and Start lets them run.
 * Volume and speaker levels are written to m_headConnection, while m_sendSource is the point from
 * which reverbs are fed. One voice carries all channels of the source, so most setters do nothing
 * when m_subIndex is above 0.
 */
#include "External/Src/Mixr/src/SoundChannelSoftware.h"

#include "External/Src/Mixr/src/SoundChannel.h"
#include "External/Src/Mixr/src/SoundChannelGroup.h"
#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundDspAnalysis.h"
#include "External/Src/Mixr/src/SoundDspConnection.h"
#include "External/Src/Mixr/src/SoundDspFilterUnits.h"
#include "External/Src/Mixr/src/SoundDspResampler.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundGroup.h"
#include "External/Src/Mixr/src/SoundReverb.h"
#include "External/Src/Mixr/src/SoundString.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include "Base/Rtl/RtlMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr int32_t LOWPASS_SIMPLE_TYPE = 19;

// The flag alone is not enough: while the value behind m_finishedRequest is non-zero, the unit
// still counts as unfinished.
bool IsFinished(const SoundDspUnit* unit) {
    return (unit->m_flags & SOUND_DSP_FLAG_FINISHED) && !*unit->m_finishedRequest;
}

// Null is accepted here and in the next helper, so callers can pass optional units such as the
// low-pass or the send source untested.
void Deactivate(SoundDspUnit* unit) {
    if (unit)
        unit->m_flags &= ~SOUND_DSP_FLAG_ACTIVE;
}

void Activate(SoundDspUnit* unit) {
    if (unit)
        unit->m_flags |= SOUND_DSP_FLAG_ACTIVE;
}

// Queues the removal of every output connection of the unit's inputs' outputs: the
// unit leaves whatever it fed.
void QueueOutputs(SoundDspUnit* unit) {
    if (unit)
        SoundDspQueueDisconnectAll(unit, false, true);
}

}  // namespace

// A channel without a group of its own feeds the master group. The result is null when neither
// group nor head unit exists, and callers then leave the head unconnected.
SoundDspUnit* SoundChannelSoftware::GroupUnit() const {
    const SoundChannelGroup* group = m_channel ? m_channel->m_group : nullptr;
    if (!group && m_system)
        group = m_system->m_masterChannelGroup;
    return group ? group->dspHead : nullptr;
}

SoundResult SoundChannelSoftware::Init(int32_t index, SoundSystem* system, SoundOutput* output, SoundDspUnit* target) {
    SoundResult result = SoundChannelReal::Init(index, system, output, target);
    if (result != SOUND_OK)
        return result;
    SoundDspDescription head = {};
    SoundStrCopy(head.name, "Mixr Channel DSPHead Unit");
    head.version = 0x10100;
    head.format = SOUND_FORMAT_PCMFLOAT;
    // The unit is a member of the voice, so its address is passed in together with false. Close
    // releases it with false too, unlike the low-pass and the resampler, which are released with
    // true.
    SoundDspUnit* unit = &m_headUnit;
    if ((result = SoundSystemCreateDsp(system, &head, &unit, false)) != SOUND_OK)
        return result;
    m_head = &m_headUnit;
    // An idle voice must read as finished, or IsPlaying would report it as running before anything
    // was set up.
    SoundDspSetFinished(m_head, true, true);
    // Without either option m_lowpass stays null, and UpdateVolume applies occlusion as plain gain
    // instead of as a filter.
    if (system->m_initFlags & (SOUND_INIT_SOFTWARE_LOWPASS | SOUND_INIT_SOFTWARE_OCCLUSION)) {
        if ((result = SoundSystemCreateDspByType(system, LOWPASS_SIMPLE_TYPE, &m_lowpass)) != SOUND_OK)
            return result;
    }
    SoundDspDescription table = SoundDspWaveTableDescription();
    table.channels = target ? target->m_description.channels : 0;
    table.format = target ? target->m_description.format : SOUND_FORMAT_PCMFLOAT;
    table.userData = this;
    unit = &m_waveTableUnit;
    if ((result = SoundSystemCreateDsp(system, &table, &unit, false)) != SOUND_OK)
        return result;
    m_waveTable = &m_waveTableUnit;
    SoundDspSetFinished(m_waveTable, true, true);
    const float rate = target ? target->m_defaultFrequency : static_cast<float>(system->m_outputRate);
    // The rate travels as an integer inside the pointer value; it is no address, and its fraction
    // is cut off.
    m_waveTable->SetUserData(reinterpret_cast<void*>(static_cast<intptr_t>(rate)));
    // A negative lower limit lets SetFrequency pass negative rates on to the wave table; PlayDsp
    // narrows the range to zero and up.
    m_minFrequency = -m_maxFrequency;
    return SOUND_OK;
}

SoundResult SoundChannelSoftware::Close() {
    // Stopping comes first because it queues the disconnection of units that are released right
    // after it.
    SoundResult result = StopEx(true, true, false);
    if (m_waveTable) {
        m_waveTable->Release(false);
        m_waveTable = nullptr;
    }
    if (m_head) {
        m_head->Release(false);
        m_head = nullptr;
    }
    if (m_resampler) {
        m_resampler->Release(true);
        m_resampler = nullptr;
    }
    if (m_lowpass) {
        m_lowpass->Release(true);
        m_lowpass = nullptr;
    }
    m_codec = nullptr;
    return result;
}

// The key under which this voice's sends are stored in each reverb; storing and looking up must
// use the same number.
int32_t SoundChannelSoftware::ChannelNumber() const {
    return m_channel ? m_channel->m_index : m_poolIndex;
}

// An instance without a unit is not in use, which is a success with nothing to connect. Otherwise
// the send source becomes an input of the reverb unit and the new connection is recorded, so that
// UpdateReverbSends can find it later.
SoundResult SoundChannelSoftware::ConnectReverb(SoundReverb* reverb, int32_t instance) {
    SoundReverbInstance& slot = reverb->m_instance[instance];
    if (!slot.unit)
        return SOUND_OK;
    // A source already chosen by the setup is kept. Otherwise the tap is the head if the system
    // asks for it, else the first existing unit among codec, resampler and wave table.
    if (!m_sendSource) {
        if (m_system->m_initFlags & SOUND_INIT_REVERB_FROM_HEAD)
            m_sendSource = m_head;
        else if (m_codec)
            m_sendSource = reinterpret_cast<SoundDspUnit*>(m_codec);
        else if (m_resampler)
            m_sendSource = m_resampler;
        else
            m_sendSource = m_waveTable;
        if (!m_sendSource)
            return SOUND_OK;
    }
    SoundDspConnection* connection = nullptr;
    SoundResult result = SoundDspAddInput(slot.unit, m_sendSource, false, nullptr, &connection, true);
    if (result != SOUND_OK)
        return result;
    if (slot.sends)
        SoundReverbSetChannelSend(reverb, instance, ChannelNumber(), nullptr, connection);
    return SOUND_OK;
}

// Requires m_sendSource to be set; without it nothing is connected and the call still succeeds.
// The first failure ends the work, leaving earlier connections in place.
SoundResult SoundChannelSoftware::ConnectReverbs() {
    SoundSystem* s = m_system;
    if (!s || !m_sendSource)
        return SOUND_OK;
    auto connect = [&](SoundReverb* reverb) -> SoundResult {
        for (int32_t i = 0; i < SOUND_REVERB_INSTANCES; ++i) {
            SoundResult result = ConnectReverb(reverb, i);
            if (result != SOUND_OK)
                return result;
        }
        return SOUND_OK;
    };
    SoundResult result = connect(&s->m_globalReverb);
    if (result == SOUND_OK)
        result = connect(&s->m_ambientReverb);
    // The list is circular, so the walk ends when it returns to the list head, which owns no
    // reverb.
    for (SoundListNode* n = s->m_reverbs3d.next; n != &s->m_reverbs3d && result == SOUND_OK; n = n->next)
        result = connect(static_cast<SoundReverb*>(n->owner));
    return result;
}

// Old connections are queued for removal, the chain is rebuilt from the group down to the wave
// table, and the units are left ready but inactive.
SoundResult SoundChannelSoftware::SetupForSound() {
    SoundResult result = SoundChannelReal::SetupForSound();
    m_angle3d = 0.0f;
    if (result != SOUND_OK)
        return result;
    // Nothing in this voice creates a codec unit, so a sound kept in compressed form cannot be
    // played.
    if (m_sound && (m_sound->m_mode & SOUND_MODE_COMPRESSED_SAMPLE))
        return SOUND_ERR_FORMAT;
    if (!m_waveTable)
        return SOUND_ERR_INTERNAL;
    // The units are reused from one sound to the next; without this step they would stay wired
    // into the graph of the previous one.
    SoundDspQueueDisconnectAll(m_head, true, true);
    if (m_lowpass)
        SoundDspQueueDisconnectAll(m_lowpass, true, true);
    SoundDspQueueDisconnectAll(m_waveTable, true, true);
    SoundDspUnit* group = GroupUnit();
    // This connection is kept because volume, pan and speaker levels are all written to it.
    if (group && (result = SoundDspAddInput(group, m_head, false, nullptr, &m_headConnection, true)) != SOUND_OK)
        return result;
    // Each call adds an input to its first argument, so the audio runs from wave table to low-pass
    // to head.
    if (m_lowpass) {
        if ((result = SoundDspAddInput(m_head, m_lowpass, false, nullptr, nullptr, true)) != SOUND_OK ||
            (result = SoundDspAddInput(m_lowpass, m_waveTable, false, nullptr, nullptr, true)) != SOUND_OK)
            return result;
    } else if ((result = SoundDspAddInput(m_head, m_waveTable, false, nullptr, nullptr, true)) != SOUND_OK) {
        return result;
    }
    if (!(m_flags & SOUND_REAL_NO_REVERB)) {
        // Tapped at the wave table, the reverb hears the sound before the low-pass; tapped at the
        // head, it hears the filtered result.
        m_sendSource = (m_system->m_initFlags & SOUND_INIT_REVERB_FROM_HEAD) ? m_head : m_waveTable;
        if ((result = ConnectReverbs()) != SOUND_OK)
            return result;
    }
    // The sound's own loop replaces the points left by an earlier one; SetPosition takes its upper
    // bound from them when looping.
    if (m_sound)
        SetLoopPoints(m_sound->m_loopStart, m_sound->m_loopLength);
    // The voice may have played a unit before, which set the lower limit to zero.
    m_minFrequency = -m_maxFrequency;
    // A mixer thread may be reading these units (and changing their flags) right now.
    CSoundCritLock lock(m_system ? m_system->m_dspGraphCrit : nullptr);
    m_waveTable->m_position = 0;
    m_waveTable->m_startClock = 0;
    m_waveTable->m_stopClock = 0;
    m_waveTable->m_direction = 0;
    m_waveTable->m_channel = this;
    m_waveTable->m_sound = m_sound;
    // The graph lock is already held, so the last argument tells the call not to take it. Clearing
    // the finished state while the units are inactive leaves the voice silent until Start.
    SoundDspSetFinished(m_head, false, false);
    SoundDspSetFinished(m_waveTable, false, false);
    Deactivate(m_head);
    Deactivate(m_waveTable);
    return SOUND_OK;
}

// Plays an existing unit instead of a sound. A resampler made for this one playback stands where
// the wave table would be, and StopEx releases it again.
SoundResult SoundChannelSoftware::PlayDsp(SoundDspUnit* unit) {
    SoundResult result = SoundChannelReal::PlayDsp(unit);
    if (result != SOUND_OK)
        return result;
    m_dspSource = unit;
    SoundDspDescription d = {};
    SoundStrCopy(d.name, "Mixr Resampler Unit");
    d.version = 0x10100;
    d.category = SOUND_DSP_TYPE_RESAMPLER;
    SoundDspUnit* made = nullptr;
    if ((result = SoundSystemCreateDsp(m_system, &d, &made, true)) != SOUND_OK)
        return result;
    m_resampler = static_cast<SoundDspResampler*>(made);
    m_resampler->m_description.userData = this;
    SoundDspUnit* group = GroupUnit();
    // The resampler has to deliver at the rate of the unit it ends up in: the group's rate, or the
    // system output rate when there is no group.
    m_resampler->m_outputRate = group ? static_cast<int32_t>(group->m_defaultFrequency) : m_system->m_outputRate;
    // A unit produces its signal as it runs, so negative rates are shut out here.
    m_minFrequency = 0.0f;
    SoundDspQueueDisconnectAll(m_head, true, true);
    if (m_lowpass)
        SoundDspQueueDisconnectAll(m_lowpass, true, true);
    SoundDspQueueDisconnectAll(m_waveTable, true, true);
    // The head takes the resampler as input and the resampler takes the given unit. A null unit is
    // allowed and leaves the resampler without input.
    if ((result = SoundDspAddInput(m_head, m_resampler, false, nullptr, nullptr, true)) != SOUND_OK ||
        (unit && (result = m_resampler->AddInputAndRewind(unit)) != SOUND_OK))
        return result;
    if (group && (result = SoundDspAddInput(group, m_head, false, nullptr, &m_headConnection, true)) != SOUND_OK)
        return result;
    if (!(m_flags & SOUND_REAL_NO_REVERB)) {
        m_sendSource = (m_system->m_initFlags & SOUND_INIT_REVERB_FROM_HEAD) ? m_head
                                                                               : static_cast<SoundDspUnit*>(m_resampler);
        if ((result = ConnectReverbs()) != SOUND_OK)
            return result;
    }
    // The resampler works from its own copies, so these fields must hold their final values before
    // this point.
    m_resampler->m_length = static_cast<int32_t>(m_length);
    m_resampler->m_loopStart = static_cast<int32_t>(m_loopStart);
    m_resampler->m_loopLength = static_cast<int32_t>(m_loopLength);
    m_resampler->m_loopCount = m_loopCount;
    m_resampler->m_mode = m_mode;
    m_resampler->m_startClock = 0;
    m_resampler->m_stopClock = 0;
    // The wave table is out of the chain now; clearing its sound keeps it from holding on to the
    // previous one.
    m_waveTable->m_sound = nullptr;
    SoundDspUnit* units[] = {m_head, m_resampler, unit};
    for (SoundDspUnit* u : units) {
        // The given unit may be null, as above.
        if (!u)
            continue;
        SoundDspSetFinished(u, false, false);
        Deactivate(u);
    }
    return SOUND_OK;
}

// Units that supply audio are activated before the head, so the chain is ready when the head
// begins to draw on it.
SoundResult SoundChannelSoftware::Start() {
    // A voice that plays a unit leaves the wave table idle.
    if (m_sound)
        Activate(m_waveTable);
    Activate(m_resampler);
    Activate(m_lowpass);
    Activate(reinterpret_cast<SoundDspUnit*>(m_codec));
    Activate(m_dspSource);
    // Starting in the paused state leaves the head inactive, as the setup left it. The send source
    // may have been activated just above, so it is switched off again, or the reverb would still
    // hear the voice.
    if (m_flags & SOUND_REAL_PAUSED)
        Deactivate(m_sendSource);
    else
        Activate(m_head);
    return SOUND_OK;
}

// Ends all units of the voice and takes them out of whatever they feed. lockGraph tells
// SoundDspSetFinished whether to take the graph lock: Stop passes true, while Close and
// StopInternal pass false.
SoundResult SoundChannelSoftware::StopEx(bool reset, bool passThrough, bool lockGraph) {
    if (m_head) {
        SoundDspSetFinished(m_head, true, lockGraph);
        Deactivate(m_head);
        QueueOutputs(m_head);
    }
    if (m_resampler) {
        SoundDspSetFinished(m_resampler, true, lockGraph);
        Deactivate(m_resampler);
        QueueOutputs(m_resampler);
        // A resampler lasts for one playback, and the next PlayDsp makes its own. Its outputs have
        // to be queued for removal before it is let go.
        m_resampler->Release(true);
        m_resampler = nullptr;
    }
    if (m_waveTable) {
        SoundDspSetFinished(m_waveTable, true, lockGraph);
        Deactivate(m_waveTable);
        QueueOutputs(m_waveTable);
        m_waveTable->m_flags &= ~SOUND_DSP_FLAG_PROCESSED;
    }
    // The played unit came from outside, so it is only disconnected and not released.
    if (m_dspSource)
        QueueOutputs(m_dspSource);
    // The send source may have been the resampler released above. Clearing it also makes the next
    // setup choose a fresh tap.
    m_sendSource = nullptr;
    // The call names the base class on purpose: the virtual StopInternal leads back into this
    // method and would recurse.
    return SoundChannelReal::StopInternal(reset, passThrough);
}

SoundResult SoundChannelSoftware::Stop(bool reset, bool passThrough) {
    return StopEx(reset, passThrough, true);
}

SoundResult SoundChannelSoftware::StopInternal(bool reset, bool passThrough) {
    return StopEx(reset, passThrough, false);
}

// The head controls the direct path and the send source the reverb path. The tap can sit below the
// head, so switching off the head alone would leave the reverb running. The base records the
// state, which Start reads.
SoundResult SoundChannelSoftware::SetPaused(bool paused) {
    if (paused) {
        Deactivate(m_head);
        Deactivate(m_sendSource);
    } else {
        Activate(m_head);
        Activate(m_sendSource);
    }
    return SoundChannelReal::SetPaused(paused);
}

// Converts to sample frames, checks the range and moves the unit that reads the source: the wave
// table for a sound, otherwise the resampler.
SoundResult SoundChannelSoftware::SetPosition(uint32_t position, uint32_t unit) {
    if (m_subIndex > 0)
        return SOUND_OK;
    if (unit != SOUND_CHANNEL_UNIT_MS && unit != SOUND_CHANNEL_UNIT_PCM && unit != SOUND_CHANNEL_UNIT_PCMBYTES)
        return SOUND_ERR_FORMAT;
    // A unit delivers float samples, so this default format stands unless a sound replaces it.
    int32_t format = SOUND_FORMAT_PCMFLOAT, channels = 0;
    float frequency = 0.0f;
    if (m_sound) {
        format = m_sound->m_format;
        channels = m_sound->m_channels;
        frequency = m_sound->m_defaultFrequency;
    } else if (m_resampler) {
        channels = m_resampler->m_channels;
        frequency = m_resampler->m_defaultFrequency;
    } else {
        return SOUND_ERR_INVALID_HANDLE;
    }
    uint32_t frames = position;
    if (unit == SOUND_CHANNEL_UNIT_MS) {
        frames = MathTruncSaturate<uint32_t>(static_cast<double>(position) * static_cast<double>(frequency) * 0.001);
    } else if (unit == SOUND_CHANNEL_UNIT_PCMBYTES) {
        SoundResult result = SoundBytesToSamples(position, &frames, static_cast<uint32_t>(channels), format);
        if (result != SOUND_OK)
            return result;
    }
    if (m_sound) {
        // A looping sound must not start beyond its loop end: with loop start 1000 and length 500,
        // frame 1499 is accepted and 1500 refused. Signed 64-bit values let a length of zero give
        // -1, which refuses every position.
        const int64_t last = (m_sound->m_mode & SOUND_MODE_LOOP_OFF)
                                 ? static_cast<int64_t>(m_sound->m_length) - 1
                                 : static_cast<int64_t>(m_loopStart) + m_loopLength - 1;
        if (static_cast<int64_t>(frames) > last)
            return SOUND_ERR_INVALID_PARAM;
        return m_waveTable->SetPosition(frames, false);
    }
    return (m_resampler ? static_cast<SoundDspUnit*>(m_resampler) : m_head)->SetPosition(frames, true);
}

SoundResult SoundChannelSoftware::GetPosition(uint32_t* out, uint32_t unit) {
    if (!out)
        return SOUND_ERR_INVALID_PARAM;
    // The wave table advances its own fixed-point position while mixing; the whole frames are
    // copied here so that the base converts an up-to-date value.
    if (m_sound && m_waveTable)
        m_position = static_cast<uint32_t>(SoundFixedWhole(m_waveTable->m_position));
    else if (!m_resampler)
        return SOUND_ERR_INVALID_HANDLE;
    if (m_sound)
        return SoundChannelReal::GetPosition(out, unit);
    unit &= ~static_cast<uint32_t>(SOUND_CHANNEL_UNIT_BUFFERED);
    // Sequence units have no meaning for a played unit, so they fall through to the format error.
    switch (unit) {
        case SOUND_CHANNEL_UNIT_MS:
            *out = MathTruncSaturate<uint32_t>(static_cast<double>(m_position) /
                                               static_cast<double>(m_resampler->m_defaultFrequency) * 1000.0);
            return SOUND_OK;
        case SOUND_CHANNEL_UNIT_PCM: *out = m_position; return SOUND_OK;
        case SOUND_CHANNEL_UNIT_PCMBYTES:
            return SoundSamplesToBytes(m_position, out, static_cast<uint32_t>(m_resampler->m_channels),
                                       SOUND_FORMAT_PCMFLOAT);
        default: return SOUND_ERR_FORMAT;
    }
}

SoundResult SoundChannelSoftware::SetLoopPoints(uint32_t start, uint32_t length) {
    // The codec unit would take them too; this system has none.
    return SoundChannelReal::SetLoopPoints(start, length);
}

// The clocks are 64-bit values stored as two halves: high 1 and low 5 make 4294967301.
// SetupForSound zeroes both clocks, so delays have to be applied after it.
SoundResult SoundChannelSoftware::SetDelay() {
    if (!m_channel || !m_waveTable)
        return SOUND_OK;
    m_waveTable->m_startClock =
        (static_cast<uint64_t>(m_channel->m_startDelayHigh) << 32) | m_channel->m_startDelayLow;
    m_waveTable->m_stopClock = (static_cast<uint64_t>(m_channel->m_endDelayHigh) << 32) | m_channel->m_endDelayLow;
    return SOUND_OK;
}

// Answers from the playing flag if it is set, and otherwise asks the units whether they have
// finished. The query also changes state: once everything has finished it clears the flags.
SoundResult SoundChannelSoftware::IsPlaying(bool* playing) {
    if (!playing)
        return SOUND_ERR_INVALID_PARAM;
    if (m_flags & SOUND_REAL_PLAYING) {
        *playing = true;
        return SOUND_OK;
    }
    bool unfinished = false;
    if (m_resampler) {
        // One unfinished input is enough to keep the voice alive; a resampler without inputs
        // counts as finished.
        for (SoundListNode* n = m_resampler->m_inputs.next; n != &m_resampler->m_inputs; n = n->next) {
            if (!IsFinished(static_cast<SoundDspConnection*>(n->owner)->m_inputUnit))
                unfinished = true;
        }
    } else if (m_sound && m_waveTable) {
        unfinished = !IsFinished(m_waveTable);
    } else if (m_head) {
        unfinished = !IsFinished(m_head);
    }
    *playing = unfinished;
    // Clearing both flags makes later queries and the base class agree that the voice has ended.
    if (!unfinished)
        m_flags &= ~(SOUND_REAL_PLAYING | SOUND_REAL_STARTED);
    return SOUND_OK;
}

// Samples are read at the head, but the valid range of channelOffset comes from the source: a
// stereo sound accepts 0 and 1.
SoundResult SoundChannelSoftware::GetWaveData(float* values, int32_t count, int32_t channelOffset) {
    if (m_subIndex > 0)
        return SOUND_OK;
    if (!m_head)
        return SOUND_ERR_DSP_MISSING;
    int32_t channels = 0;
    if (m_sound)
        channels = m_sound->m_channels;
    else if (m_dspSource)
        channels = m_dspSource->m_description.channels;
    else
        return SOUND_ERR_INVALID_HANDLE;
    if (!values || channelOffset < 0 || channelOffset >= channels)
        return SOUND_ERR_INVALID_PARAM;
    return SoundDspGetWaveData(m_head, values, count, channelOffset, channels);
}

SoundResult SoundChannelSoftware::GetDspHead(SoundDspUnit** head) {
    if (!head)
        return SOUND_ERR_INVALID_PARAM;
    *head = m_head;
    return SOUND_OK;
}

// Moves the head from one group's unit to another. When the new group is null or has no unit, the
// voice ends up disconnected, not in the master group.
SoundResult SoundChannelSoftware::SetChannelGroup(SoundChannelGroup* old, SoundChannelGroup* group) {
    if (old == group || !m_head)
        return SOUND_OK;
    if (old && old->dspHead)
        SoundDspQueueDisconnect(old->dspHead, m_head);
    if (!group || !group->dspHead)
        return SOUND_OK;
    // The present connection is handed in and the resulting one stored in the same field, so later
    // volume and level calls reach the link to the new group.
    return SoundDspAddInput(group->dspHead, m_head, false, m_headConnection, &m_headConnection, true);
}

// ---- Levels, reverb sends and 3D panning ----------------------------------------------

namespace {

// The cut-off in Hz that counts as fully open; at or above it, and with no occlusion, the low-pass
// is bypassed.
constexpr float FULL_CUTOFF = 22050.0f;
constexpr uint32_t CHANNEL_MUTED = 0x8;         // muted in effect (own or a group's mute)
constexpr uint32_t CHANNEL_INPUT_LEVELS = 0x80;  // input levels scale speaker mixes
constexpr float SQRT2 = 1.4142135f;

// The sound's speaker map, carried in its speaker mask.
int32_t SpeakerMapOf(const SoundClip* sound) {
    // If both map bits are set, all-mono wins, since it is tested first.
    if (!sound)
        return SOUND_SPEAKERMAP_DEFAULT;
    if (sound->m_speakerMask & 0x10000000)
        return SOUND_SPEAKERMAP_ALL_MONO;
    if (sound->m_speakerMask & 0x20000000)
        return SOUND_SPEAKERMAP_ALL_STEREO;
    return SOUND_SPEAKERMAP_DEFAULT;
}

struct PanLayout {
    int32_t speakers;  // P: the speakers a sound at the listener is shared between
    int32_t rows;      // R: the rows the levels are sent for
};

// In 5.1 the LFE channel has a row but takes no share of the panning, hence 5 speakers and 6 rows.
// A mode not listed gives zero rows, and Update3d then skips panning altogether.
PanLayout PanLayoutOf(int32_t mode) {
    switch (mode) {
        case SOUND_SPEAKERMODE_STEREO: return {2, 2};
        case SOUND_SPEAKERMODE_QUAD: return {4, 4};
        case SOUND_SPEAKERMODE_SURROUND: return {5, 5};
        case SOUND_SPEAKERMODE_5POINT1:
        case SOUND_SPEAKERMODE_MATRIX: return {5, 6};
        case SOUND_SPEAKERMODE_7POINT1: return {7, 8};
        default: return {0, 0};
    }
}

// The pan law's left and right gains for pan position b = (pan + 1) / 2.
void PanGains(float b, float* left, float* right) {
    *left = b > 0.5f ? 2.0f * (1.0f - b) : 1.0f;
    *right = b > 0.5f ? 1.0f : 2.0f * b;
}

// Eight speaker levels of the pan law for a sound of n > 1 channels.
void PanLevels(float b, int32_t n, int32_t map, float out[8]) {
    // The louder side stays at full level while the other fades: pan 0.5 gives b = 0.75, left 0.5
    // and right 1. Centre b = 0.5 leaves both at 1.
    float left, right;
    PanGains(b, &left, &right);
    // A stereo sound uses only the front pair. Wider sounds, and stereo mapped as all mono, get
    // the left gain on 0, 4 and 6, the right gain on 1, 5 and 7, and full centre and LFE.
    if (n == 2 && map != SOUND_SPEAKERMAP_ALL_MONO) {
        const float l[8] = {left, right, 0, 0, 0, 0, 0, 0};
        for (int i = 0; i < 8; ++i)
            out[i] = l[i];
    } else {
        const float l[8] = {left, right, 1, 1, left, right, left, right};
        for (int i = 0; i < 8; ++i)
            out[i] = l[i];
    }
}

// Can return null when there is no master group either, so callers test the result and use a
// neutral factor of 1.
SoundChannelGroup* GroupOf(const SoundChannel* channel, const SoundSystem* system) {
    return channel->m_group ? channel->m_group : system->m_masterChannelGroup;
}

float SoundGroupVolume(const SoundClip* sound) {
    return sound && sound->m_soundGroup ? sound->m_soundGroup->volume : 1.0f;
}

// Each input channel's spread offset for n channels.
float SpreadOffset(int32_t n, int32_t i) {
    // Offsets run from -1 (far left) to 1 (far right), with 0 for channels that stay in the
    // source's direction. The default spaces the channels evenly, so three give -1, 0 and 1. It
    // divides by n - 1, so n must be at least 2.
    static constexpr float FOUR[] = {-1.0f, 1.0f, 0.0f, 0.0f};
    static constexpr float SIX[] = {-0.5f, 0.5f, 0.0f, 0.0f, -1.0f, 1.0f};
    static constexpr float EIGHT[] = {-0.333f, 0.333f, 0.0f, 0.0f, -1.0f, 1.0f, -0.667f, 0.667f};
    switch (n) {
        case 4: return FOUR[i];
        case 6: return SIX[i];
        case 8: return EIGHT[i];
        default: return 2.0f * static_cast<float>(i) / static_cast<float>(n - 1) - 1.0f;
    }
}

// The angle routine takes integers; scaling by 256 keeps the direction's fraction, so 0.5 becomes
// 128.
int32_t Bearing(float x, float z) {
    return SoundSpeakerAngle(MathTruncSaturate<int32_t>(x * 256.0f), MathTruncSaturate<int32_t>(z * 256.0f));
}

}  // namespace

// Multiplies all gains of the direct path into one volume for the head connection. Occlusion goes
// to the low-pass when there is one, and into the volume otherwise.
SoundResult SoundChannelSoftware::UpdateVolume(float v) {
    if (m_subIndex > 0 || !m_channel || !m_system)
        return SOUND_OK;
    // The mixer reads the head connection and the low-pass unit under this lock.
    CSoundCritLock lock(m_system->m_dspCommandCrit);
    const SoundChannel* ch = m_channel;
    const SoundChannelGroup* group = GroupOf(ch, m_system);
    // This weight blends 2D and 3D: at 0 distance and cone have no effect, at 1 they apply in
    // full. With 0.5 and a distance volume of 0.2 the factor is 0.5 + 0.1 = 0.6.
    const float l = ch->m_panLevel3d;
    float b = v * ch->m_fadeScale * ch->m_directLevel * (1.0f - l + l * ch->m_distanceVolume) *
              (group ? group->combinedVolume : 1.0f) * (1.0f - l + l * ch->m_coneVolume);
    if (m_sound && m_sound->m_soundGroup)
        b *= m_sound->m_soundGroup->volume;
    const float c = (group ? group->directGain : 1.0f) * ch->m_occlusionGain;
    if (m_lowpass) {
        float d = FULL_CUTOFF;
        if (m_system->m_initFlags & SOUND_INIT_SOFTWARE_OCCLUSION) {
            // The two angles are stored as full cone widths, while g is measured from the axis,
            // hence the halves.
            const float inner = m_system->m_softwareChannelValues[0] * 0.5f;
            const float outer = m_system->m_softwareChannelValues[1] * 0.5f;
            const float cutoff = m_system->m_softwareChannelValues[2];
            float g = m_angle3d;
            // Angles past 180 are folded to the other side, so 270 counts as 90.
            if (g > 180.0f)
                g = 360.0f - g;
            if (g <= inner)
                d = FULL_CUTOFF;
            else if (g >= outer)
                d = cutoff;
            else
                d = cutoff + (1.0f - (g - inner) / (outer - inner)) * (FULL_CUTOFF - cutoff);
        }
        const float a = l * d + (1.0f - l) * FULL_CUTOFF;
        // Bypassing spares the filter's work when it would let everything through.
        if (c >= 1.0f && a >= FULL_CUTOFF) {
            m_lowpass->m_flags |= SOUND_DSP_FLAG_BYPASS;
        } else {
            m_lowpass->m_flags &= ~SOUND_DSP_FLAG_BYPASS;
            // The stronger of the two limits applies. The gain is squared, so occlusion closes the
            // filter quickly: c = 0.5 gives 0.25 * 22050 = 5512.5 Hz.
            m_lowpass->SetParameter(0, std::min(a, c * c * FULL_CUTOFF));
        }
    } else {
        b *= c;
    }
    if (m_headConnection)
        SoundDspConnectionSetVolume(m_headConnection, b);
    return SOUND_OK;
}

// Works out, for each instance of one reverb that is in use, how much of this voice it receives,
// and writes it to the connection made by ConnectReverb.
SoundResult SoundChannelSoftware::UpdateReverbSends(SoundReverb* reverb, float v) {
    if (m_subIndex > 0 || !m_channel || !m_system)
        return SOUND_OK;
    CSoundCritLock lock(m_system->m_dspCommandCrit);
    const SoundChannel* ch = m_channel;
    const SoundChannelGroup* group = GroupOf(ch, m_system);
    const float groupVolume = group ? group->combinedVolume : 1.0f;
    const bool is3d = (m_mode & SOUND_MODE_3D) != 0;
    for (int32_t i = 0; i < SOUND_REVERB_INSTANCES; ++i) {
        if (!reverb->m_instance[i].unit)
            continue;
        SoundReverbChannelProperties properties = {};
        SoundDspConnection* connection = nullptr;
        if (SoundReverbGetChannelSend(reverb, i, ChannelNumber(), &properties, &connection) != SOUND_OK ||
            !connection)
            break;
        // The room level is in hundredths of a decibel: 0 gives a gain of 1 and -2000 gives 0.1.
        const float room = std::pow(10.0f, static_cast<float>(properties.room) / 2000.0f);
        const float general = room * (1.0f - ch->m_reverbOcclusion) * (group ? group->reverbGain : 1.0f) *
                              ch->m_fadeScale * ch->m_distanceVolume * groupVolume * SoundGroupVolume(m_sound) * v;
        // Stays 0 for a reverb that is neither global nor ambient, and for the global one when a
        // 3D voice has 3D reverbs to feed.
        float send = 0.0f;
        if (reverb == &m_system->m_globalReverb) {
            // Once 3D reverbs are in use they take over 3D voices' sends.
            if (!is3d)
                send = room * groupVolume * v;
            else if (m_system->m_reverbs3d.IsEmpty())
                send = general;
        } else if (reverb == &m_system->m_ambientReverb) {
            // The ambient reverb hears 3D voices only; a 2D voice is silenced there.
            send = is3d ? general : 0.0f;
        }
        SoundDspConnectionSetVolume(connection, send);
    }
    return SOUND_OK;
}

// Updates the direct path first, then the sends to the global and ambient reverbs, as both depend
// on the same volume.
SoundResult SoundChannelSoftware::SetVolume(float volume) {
    if (m_subIndex > 0)
        return SOUND_OK;
    SoundResult result = UpdateVolume(volume);
    if (result != SOUND_OK || (m_flags & SOUND_REAL_NO_REVERB) || !m_system)
        return result;
    if ((result = UpdateReverbSends(&m_system->m_globalReverb, volume)) != SOUND_OK)
        return result;
    return UpdateReverbSends(&m_system->m_ambientReverb, volume);
}

SoundResult SoundChannelSoftware::SetFrequency(float frequency) {
    if (m_subIndex > 0 || !m_channel || !m_system)
        return SOUND_OK;
    const SoundChannelGroup* group = GroupOf(m_channel, m_system);
    const float l = m_channel->m_panLevel3d;
    // Doppler is weighted like the other 3D effects: a pitch of 1.2 at weight 0.5 gives 1.1, so
    // 44100 becomes 48510 before the group's pitch. The clamp comes last, so the product of all
    // factors stays within the voice's limits.
    float r = frequency * (m_channel->m_dopplerPitch * l + (1.0f - l)) * (group ? group->combinedPitch : 1.0f);
    r = std::clamp(r, m_minFrequency, m_maxFrequency);
    // A resampler exists only while a unit is played, and then it sets the speed instead of the
    // wave table.
    if (m_resampler)
        return m_resampler->SetFrequency(r);
    return m_waveTable ? m_waveTable->SetFrequency(r) : SOUND_OK;
}

SoundResult SoundChannelSoftware::SetPan(float pan, float) {
    if (m_subIndex > 0)
        return SOUND_OK;
    const int32_t n = SoundChannelRealSourceChannels(this);
    if (n <= 0)
        return SOUND_ERR_INVALID_HANDLE;
    // Maps -1..1 to 0..1. A pan outside that range would lead to the square root of a negative
    // number below.
    const float b = (pan + 1.0f) / 2.0f;
    float levels[8] = {};
    if (n == 1) {
        // Mono uses equal power: the squares of the two gains add up to 1, so the loudness holds
        // across the sweep. In the centre both are about 0.707.
        levels[0] = std::sqrt(1.0f - b);
        levels[1] = std::sqrt(b);
    } else {
        PanLevels(b, n, SpeakerMapOf(m_sound), levels);
    }
    return SetSpeakerMix(levels);
}

// Expands the eight levels to a matrix with k columns, k being set by SoundSpeakerMatrix, and
// writes it to the head connection.
SoundResult SoundChannelSoftware::SetSpeakerMix(const float l[8]) {
    if (m_subIndex > 0 || !m_system)
        return SOUND_OK;
    const int32_t n = SoundChannelRealSourceChannels(this);
    float matrix[SOUND_MAX_LEVEL_ROWS * SOUND_MAX_LEVEL_ROWS] = {};
    int32_t k = 0;
    SoundSpeakerMatrix(l[0], l[1], l[2], l[3], l[4], l[5], l[6], l[7], m_system->m_speakerMode,
                       std::min(n, static_cast<int32_t>(SOUND_MAX_LEVEL_ROWS)), SpeakerMapOf(m_sound), matrix, &k);
    // With k still 0 no matrix was made, and without a connection there is nowhere to put one.
    if (k == 0 || !m_headConnection)
        return SOUND_OK;
    CSoundCritLock lock(m_system->m_dspCommandCrit);
    if (m_channel && (m_channel->m_flags & CHANNEL_INPUT_LEVELS)) {
        const int32_t rows = std::min(m_system->m_outputChannels, static_cast<int32_t>(SOUND_MAX_LEVEL_ROWS));
        for (int32_t r = 0; r < rows; ++r) {
            // Each column belongs to one input channel, so its input level scales that column in
            // every row.
            for (int32_t c = 0; c < k; ++c)
                matrix[r * k + c] *= m_channel->m_inputLevels[c];
        }
    }
    return SoundDspConnectionSetLevels(m_headConnection, matrix, k);
}

// Changes one speaker's row and keeps the rest: the whole matrix is read from the connection,
// edited and written back.
SoundResult SoundChannelSoftware::SetSpeakerLevels(int32_t speaker, const float* levels, int32_t count) {
    if (m_subIndex > 0)
        return SOUND_OK;
    if (!levels || !m_headConnection)
        return SOUND_ERR_INVALID_PARAM;
    constexpr int32_t COLUMNS = SOUND_MAX_LEVEL_ROWS;
    if (speaker < 0 || speaker >= m_headConnection->m_rows || count < 0 || count > COLUMNS)
        return SOUND_ERR_INVALID_PARAM;
    float matrix[SOUND_MAX_LEVEL_ROWS * COLUMNS] = {};
    // The lock covers both reading and writing, so the mixer cannot see or alter the levels
    // halfway.
    CSoundCritLock lock(m_system ? m_system->m_dspCommandCrit : nullptr);
    SoundDspConnectionGetLevels(m_headConnection, matrix, COLUMNS);
    for (int32_t c = 0; c < count; ++c)
        matrix[speaker * COLUMNS + c] = levels[c] * (m_channel ? m_channel->m_inputLevels[c] : 1.0f);
    return SoundDspConnectionSetLevels(m_headConnection, matrix, COLUMNS);
}

SoundResult SoundChannelSoftware::Set3dOcclusion(float direct, float reverb) {
    if (m_subIndex > 0 || !m_channel)
        return SOUND_OK;
    m_channel->m_directOcclusion = direct;
    m_channel->m_reverbOcclusion = reverb;
    // Occlusion is a loss and the gain is what remains: 0.3 gives 0.7. UpdateVolume uses the gain,
    // so it must be stored first.
    m_channel->m_occlusionGain = 1.0f - direct;
    // Only 3D reverbs take the reverb occlusion at once; this system makes none.
    return UpdateVolume(m_channel->m_volume);
}

SoundResult SoundChannelSoftware::SetReverbProperties(const SoundReverbChannelProperties* properties) {
    if (!properties)
        return SOUND_ERR_INVALID_PARAM;
    if (m_subIndex > 0 || !m_system || !m_channel)
        return SOUND_OK;
    // The value is in hundredths of a decibel, and 0.0005 is 1/2000: -2000 gives a gain of 0.1.
    const float direct = std::pow(10.0f, static_cast<float>(properties->direct) * 0.0005f);
    // The volume is worked out again only if the direct level really changed.
    if (direct != m_channel->m_directLevel) {
        m_channel->m_directLevel = direct;
        UpdateVolume(m_channel->m_volume);
    }
    auto store = [&](SoundReverb* reverb, int32_t instance) -> SoundResult {
        SoundResult result = SoundReverbSetChannelSend(reverb, instance, ChannelNumber(), properties, nullptr);
        if (result != SOUND_OK)
            return result;
        if (reverb->m_instance[instance].unit && !(m_flags & SOUND_REAL_NO_REVERB)) {
            SoundDspConnection* connection = nullptr;
            SoundReverbGetChannelSend(reverb, instance, ChannelNumber(), nullptr, &connection);
            // The voice may have been set up before this reverb instance had a unit, so a missing
            // connection is made here, before its level is set.
            if (!connection && (result = ConnectReverb(reverb, instance)) != SOUND_OK)
                return result;
            return UpdateReverbSends(reverb, m_channel->m_volume);
        }
        return SOUND_OK;
    };
    // The flags choose an instance of the global reverb only; the ambient one takes the same
    // properties at instance 0.
    SoundResult result = store(&m_system->m_globalReverb, SoundChannelRealReverbInstance(properties->flags));
    if (result != SOUND_OK)
        return result;
    return store(&m_system->m_ambientReverb, 0);
}

SoundResult SoundChannelSoftware::GetReverbProperties(SoundReverbChannelProperties* properties) {
    if (!properties || !m_system)
        return SOUND_ERR_INVALID_PARAM;
    return SoundReverbGetChannelSend(&m_system->m_globalReverb, SoundChannelRealReverbInstance(properties->flags),
                                     ChannelNumber(), properties, nullptr);
}

// Finds the direction of each source channel, shares it between the two neighbouring speakers,
// blends the result with the 2D mix and sends it to the connection. Frequency comes before that
// and volume last, as both depend on 3D values.
SoundResult SoundChannelSoftware::Update3d() {
    if (m_subIndex > 0 || !(m_mode & SOUND_MODE_3D) || !m_channel || !m_system)
        return SOUND_OK;
    const int32_t n = std::min(SoundChannelRealSourceChannels(this), static_cast<int32_t>(SOUND_MAX_LEVEL_ROWS));
    if (n <= 0)
        return SOUND_ERR_INVALID_HANDLE;
    SoundChannel* ch = m_channel;
    SoundSystem* s = m_system;
    float x[SOUND_MAX_LEVEL_ROWS] = {}, z[SOUND_MAX_LEVEL_ROWS] = {};
    float x0 = 0.0f, z0 = 0.0f;
    int32_t bearing = 0;
    // Panning by direction needs exactly one listener. Otherwise x and z stay zero, and each
    // channel is shared equally between the speakers further down.
    if (s->m_numListeners == 1) {
        const SoundListener& listener = s->m_listeners[0];
        SoundVector r = {ch->m_position[0], ch->m_position[1], ch->m_position[2]};
        SoundVector forward = listener.forward, right = listener.right;
        // A head-relative position is already measured from the listener, so fixed axes replace
        // the listener's and nothing is subtracted.
        if (m_mode & SOUND_MODE_HEAD_RELATIVE) {
            forward = {0.0f, 0.0f, 1.0f};
            right = {1.0f, 0.0f, 0.0f};
        } else {
            r = {r.x - listener.position.x, r.y - listener.position.y, r.z - listener.position.z};
        }
        // Position and forward are mirrored together, so both end up in the same handedness.
        if (s->m_initFlags & SOUND_INIT_RIGHT_HANDED) {
            r.z = -r.z;
            forward.z = -forward.z;
        }
        const float length = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
        // A source exactly at the listener has no direction; the zero vector avoids a division by
        // zero and leads to the equal share.
        const SoundVector u = length > 0.0f ? SoundVector{r.x / length, r.y / length, r.z / length}
                                            : SoundVector{0.0f, 0.0f, 0.0f};
        x0 = u.x * right.x + u.y * right.y + u.z * right.z;
        z0 = u.x * forward.x + u.y * forward.y + u.z * forward.z;
        // Unit vectors keep both products within -1..1, so a larger value means that the
        // listener's vectors are not normalised. The margin allows for rounding.
        if (x0 < -1.01f || x0 > 1.01f || z0 < -1.01f || z0 > 1.01f)
            return SOUND_ERR_INVALID_VECTOR;
        bearing = Bearing(x0, z0);
        // Vectors within the tolerance may put z0 just beyond 1: clamp before acos.
        m_angle3d = std::acos(std::clamp(z0, -1.0f, 1.0f)) * 57.295776f;
        const float spread = ch->m_spreadAngle * 0.017453292f;
        for (int32_t i = 0; i < n; ++i) {
            if (spread == 0.0f || n == 1) {
                x[i] = x0;
                z[i] = z0;
            } else {
                // Each channel is turned away from the source's direction by up to half the
                // spread. With a stereo source straight ahead and a spread of 90 degrees, a is +45
                // and -45, which puts x at about -0.707 and +0.707: left channel left, right
                // channel right.
                const float a = SpreadOffset(n, i) * spread * -0.5f;
                x[i] = std::cos(a) * x0 - std::sin(a) * z0;
                z[i] = std::sin(a) * x0 + std::cos(a) * z0;
            }
        }
    }
    SoundResult result = SetFrequency(ch->m_frequency);
    if (result != SOUND_OK)
        return result;
    const int32_t mode = s->m_speakerMode;
    const PanLayout layout = PanLayoutOf(mode);
    if (layout.rows > 0) {
        // E: a row per speaker, a column per input channel.
        float e[SOUND_MAX_SPEAKERS][SOUND_MAX_LEVEL_ROWS] = {};
        // Low frequencies are not panned; each input channel gets the same level, or none if the
        // speaker is inactive.
        const float lfe = s->m_speakers[SOUND_SPEAKER_LOW_FREQUENCY].active ? ch->m_speakerMix[SOUND_SPEAKER_LOW_FREQUENCY]
                                                                             : 0.0f;
        for (int32_t i = 0; i < SOUND_MAX_LEVEL_ROWS; ++i)
            e[SOUND_SPEAKER_LOW_FREQUENCY][i] = lfe;
        int32_t listed = 0;
        // The pan order ends at its first null entry or at the end of the array.
        while (listed < SOUND_MAX_SPEAKERS && s->m_panOrder[listed])
            ++listed;
        const float l = ch->m_panLevel3d;
        if (l > 0.0f) {
            for (int32_t i = 0; i < n; ++i) {
                if (x[i] == 0.0f && z[i] == 0.0f) {
                    // With no direction, all listed speakers get an equal share: about 0.707 each
                    // for stereo and 0.354 for quad.
                    for (int32_t k = 0; k < listed; ++k)
                        e[s->m_panOrder[k]->speaker][i] = SQRT2 / static_cast<float>(layout.speakers);
                    continue;
                }
                // A channel that was not turned reuses the source's bearing instead of computing
                // it again.
                const int32_t a = (x[i] == x0 && z[i] == z0) ? bearing : Bearing(x[i], z[i]);
                if (listed == 1) {
                    e[s->m_panOrder[0]->speaker][i] = 1.0f;
                    continue;
                }
                // Neighbours in the pan order form pairs around the circle, so the order must
                // follow rising angles. The last pair wraps to the first speaker plus 360.
                for (int32_t k = 0; k < listed; ++k) {
                    const SoundSpeakerRecord* s1 = s->m_panOrder[k];
                    const SoundSpeakerRecord* s2 = s->m_panOrder[(k + 1) % listed];
                    const int32_t b1 = s1->angle;
                    const int32_t b2 = s2->angle + (k + 1 == listed ? 360 : 0);
                    if (b1 >= b2)
                        continue;
                    int32_t at = -1;
                    // The bearing is tried as it is and one full turn higher, for the pair that
                    // crosses zero. With speakers at 330 and 30, the pair spans 330 to 390, and
                    // bearing 0 is found as 360.
                    if (a >= b1 && a < b2)
                        at = a;
                    else if (a + 360 >= b1 && a + 360 < b2)
                        at = a + 360;
                    if (at < 0)
                        continue;
                    // f is the position between the two speakers, and the square roots keep the
                    // power constant: bearing 360 between 330 and 390 gives 0.5, so about 0.707
                    // each.
                    const float f = static_cast<float>(at - b1) / static_cast<float>(b2 - b1);
                    e[s1->speaker][i] = std::sqrt(1.0f - f);
                    e[s2->speaker][i] = std::sqrt(f);
                    break;
                }
            }
        }
        const float b = (ch->m_pan + 1.0f) / 2.0f;
        auto rowOf = [mode](int32_t speaker) { return SoundSpeakerRow(mode, speaker); };
        const int32_t columns = s->m_maxInputChannels;
        if (n == 1) {
            // Below full 3D weight each speaker's level is blended with its 2D level, taken from
            // the pan, the speaker mix or the level matrix according to m_speakerMode.
            if (l < 1.0f) {
                for (int32_t sp = 0; sp < SOUND_MAX_SPEAKERS; ++sp) {
                    if (sp == SOUND_SPEAKER_LOW_FREQUENCY && ch->m_speakerMode != 0)
                        continue;
                    float flat = 0.0f;
                    if (ch->m_speakerMode == 0)
                        flat = sp == 0 ? std::sqrt(1.0f - b) : sp == 1 ? std::sqrt(b) : 0.0f;
                    else if (ch->m_speakerMode == 1)
                        flat = ch->m_speakerMix[sp];
                    else if (ch->m_levels && rowOf(sp) >= 0)
                        flat = ch->m_levels[rowOf(sp) * columns];
                    if (ch->m_speakerMode == 0 && sp > 1)
                        e[sp][0] *= l;
                    else
                        e[sp][0] = l * e[sp][0] + (1.0f - l) * flat;
                }
            }
            // The LFE level is taken straight from the channel's mix, not from the blended values.
            const float mix[8] = {e[0][0], e[1][0], e[2][0], ch->m_speakerMix[SOUND_SPEAKER_LOW_FREQUENCY],
                                  e[4][0], e[5][0], e[6][0], e[7][0]};
            if ((result = SetSpeakerMix(mix)) != SOUND_OK)
                return result;
        } else {
            // O: E moved to the connection's rows.
            float o[SOUND_MAX_SPEAKERS][SOUND_MAX_LEVEL_ROWS] = {};
            for (int32_t sp = 0; sp < SOUND_MAX_SPEAKERS; ++sp) {
                // A negative row means that the speaker has no row in this mode, and its levels
                // are dropped.
                if (rowOf(sp) >= 0) {
                    for (int32_t i = 0; i < n; ++i)
                        o[rowOf(sp)][i] = e[sp][i];
                }
            }
            const int32_t lfeRow = rowOf(SOUND_SPEAKER_LOW_FREQUENCY);
            if (l < 1.0f) {
                float flat[SOUND_MAX_LEVEL_ROWS * SOUND_MAX_LEVEL_ROWS] = {};
                int32_t k = 0, flatRows = 0;
                const float* source = flat;
                // In mode 2 the channel's own matrix is the 2D mix, with m_maxInputChannels
                // entries per row. In the other modes a matrix is built, and k returns its row
                // width.
                if (ch->m_speakerMode == 2) {
                    source = ch->m_levels;
                    k = columns;
                    flatRows = layout.rows;
                } else {
                    float levels[8];
                    if (ch->m_speakerMode == 0)
                        PanLevels(b, n, SpeakerMapOf(m_sound), levels);
                    else
                        std::copy(ch->m_speakerMix, ch->m_speakerMix + 8, levels);
                    SoundSpeakerMatrix(levels[0], levels[1], levels[2], levels[3], levels[4], levels[5], levels[6],
                                       levels[7], mode, n, SOUND_SPEAKERMAP_DEFAULT, flat, &k);
                    flatRows = SoundSpeakerModeRows(mode);
                }
                for (int32_t row = 0; row < layout.rows; ++row) {
                    // The LFE row holds an unpanned level already, so there is nothing to blend.
                    if (row == lfeRow)
                        continue;
                    for (int32_t i = 0; i < n; ++i) {
                        // Cells outside the source matrix, or a null one, count as silence, so the
                        // 2D part fades out there.
                        const float m = source && row < flatRows && i < k ? source[row * k + i] : 0.0f;
                        o[row][i] = l * o[row][i] + (1.0f - l) * m;
                    }
                }
            }
            // This mode carries surround in two channels: each input column is folded into rows 0
            // and 1. Rows 2, 4 and 5 are then cleared so that their share is not sent twice.
            if (mode == SOUND_SPEAKERMODE_MATRIX) {
                for (int32_t i = 0; i < n; ++i) {
                    float folded[2] = {};
                    int32_t k = 0;
                    SoundSpeakerMatrix(o[0][i], o[1][i], o[2][i], o[3][i], o[4][i], o[5][i], 0.0f, 0.0f, mode, 1,
                                       SOUND_SPEAKERMAP_DEFAULT, folded, &k);
                    o[0][i] = folded[0];
                    o[1][i] = folded[1];
                    o[2][i] = o[4][i] = o[5][i] = 0.0f;
                }
            }
            for (int32_t row = 0; row < layout.rows; ++row) {
                // Rows are written one at a time, and SetSpeakerLevels scales them by the
                // channel's input levels, so that must not be done here.
                if ((result = SetSpeakerLevels(row, o[row], n)) != SOUND_OK)
                    return result;
            }
        }
    }
    // Volume is applied last because it reads the angle worked out above. A muted channel is sent
    // zero while its stored volume stays intact for unmuting.
    return SetVolume((ch->m_flags & CHANNEL_MUTED) ? 0.0f : ch->m_volume);
}

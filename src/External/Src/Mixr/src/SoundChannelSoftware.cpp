#include "External/Src/Mixr/src/SoundChannelSoftware.h"

#include "External/Src/Mixr/src/SoundChannel.h"
#include "External/Src/Mixr/src/SoundChannelGroup.h"
#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundDspAnalysis.h"
#include "External/Src/Mixr/src/SoundDspConnection.h"
#include "External/Src/Mixr/src/SoundDspFilterUnits.h"
#include "External/Src/Mixr/src/SoundDspResampler.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundReverb.h"
#include "External/Src/Mixr/src/SoundString.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include "Base/Rtl/RtlMath.h"

#include <cstdint>

namespace {

constexpr int32_t LOWPASS_SIMPLE_TYPE = 19;

bool IsFinished(const SoundDspUnit* unit) {
    return (unit->m_flags & SOUND_DSP_FLAG_FINISHED) && !*unit->m_finishedRequest;
}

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
    SoundDspUnit* unit = &m_headUnit;
    if ((result = SoundSystemCreateDsp(system, &head, &unit, false)) != SOUND_OK)
        return result;
    m_head = &m_headUnit;
    SoundDspSetFinished(m_head, true, true);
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
    m_waveTable->SetUserData(reinterpret_cast<void*>(static_cast<intptr_t>(rate)));
    m_minFrequency = -m_maxFrequency;
    return SOUND_OK;
}

SoundResult SoundChannelSoftware::Close() {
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

SoundResult SoundChannelSoftware::ConnectReverbs() {
    SoundSystem* s = m_system;
    SoundDspUnit* source = m_sendSource;
    if (!s || !source)
        return SOUND_OK;
    const int32_t number = m_channel ? m_channel->m_index : m_poolIndex;
    auto connect = [&](SoundReverb* reverb) -> SoundResult {
        for (int32_t i = 0; i < SOUND_REVERB_INSTANCES; ++i) {
            SoundReverbInstance& instance = reverb->m_instance[i];
            if (!instance.unit)
                continue;
            SoundDspConnection* connection = nullptr;
            SoundResult result = SoundDspAddInput(instance.unit, source, false, nullptr, &connection, true);
            if (result != SOUND_OK)
                return result;
            if (instance.sends)
                SoundReverbSetChannelSend(reverb, i, number, nullptr, connection);
        }
        return SOUND_OK;
    };
    SoundResult result = connect(&s->m_globalReverb);
    if (result == SOUND_OK)
        result = connect(&s->m_ambientReverb);
    for (SoundListNode* n = s->m_reverbs3d.next; n != &s->m_reverbs3d && result == SOUND_OK; n = n->next)
        result = connect(static_cast<SoundReverb*>(n->owner));
    return result;
}

SoundResult SoundChannelSoftware::SetupForSound() {
    SoundResult result = SoundChannelReal::SetupForSound();
    m_angle3d = 0.0f;
    if (result != SOUND_OK)
        return result;
    if (m_sound && (m_sound->m_mode & SOUND_MODE_COMPRESSED_SAMPLE))
        return SOUND_ERR_FORMAT;
    if (!m_waveTable)
        return SOUND_ERR_INTERNAL;
    SoundDspQueueDisconnectAll(m_head, true, true);
    if (m_lowpass)
        SoundDspQueueDisconnectAll(m_lowpass, true, true);
    SoundDspQueueDisconnectAll(m_waveTable, true, true);
    SoundDspUnit* group = GroupUnit();
    if (group && (result = SoundDspAddInput(group, m_head, false, nullptr, &m_headConnection, true)) != SOUND_OK)
        return result;
    if (m_lowpass) {
        if ((result = SoundDspAddInput(m_head, m_lowpass, false, nullptr, nullptr, true)) != SOUND_OK ||
            (result = SoundDspAddInput(m_lowpass, m_waveTable, false, nullptr, nullptr, true)) != SOUND_OK)
            return result;
    } else if ((result = SoundDspAddInput(m_head, m_waveTable, false, nullptr, nullptr, true)) != SOUND_OK) {
        return result;
    }
    if (!(m_flags & SOUND_REAL_NO_REVERB)) {
        m_sendSource = (m_system->m_initFlags & SOUND_INIT_REVERB_FROM_HEAD) ? m_head : m_waveTable;
        if ((result = ConnectReverbs()) != SOUND_OK)
            return result;
    }
    if (m_sound)
        SetLoopPoints(m_sound->m_loopStart, m_sound->m_loopLength);
    m_minFrequency = -m_maxFrequency;
    m_waveTable->m_position = 0;
    m_waveTable->m_startClock = 0;
    m_waveTable->m_stopClock = 0;
    m_waveTable->m_direction = 0;
    m_waveTable->m_channel = this;
    m_waveTable->m_sound = m_sound;
    SoundDspSetFinished(m_head, false, false);
    SoundDspSetFinished(m_waveTable, false, false);
    Deactivate(m_head);
    Deactivate(m_waveTable);
    return SOUND_OK;
}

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
    m_resampler->m_outputRate = group ? static_cast<int32_t>(group->m_defaultFrequency) : m_system->m_outputRate;
    m_minFrequency = 0.0f;
    SoundDspQueueDisconnectAll(m_head, true, true);
    if (m_lowpass)
        SoundDspQueueDisconnectAll(m_lowpass, true, true);
    SoundDspQueueDisconnectAll(m_waveTable, true, true);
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
    m_resampler->m_length = static_cast<int32_t>(m_length);
    m_resampler->m_loopStart = static_cast<int32_t>(m_loopStart);
    m_resampler->m_loopLength = static_cast<int32_t>(m_loopLength);
    m_resampler->m_loopCount = m_loopCount;
    m_resampler->m_mode = m_mode;
    m_resampler->m_startClock = 0;
    m_resampler->m_stopClock = 0;
    m_waveTable->m_sound = nullptr;
    SoundDspUnit* units[] = {m_head, m_resampler, unit};
    for (SoundDspUnit* u : units) {
        if (!u)
            continue;
        SoundDspSetFinished(u, false, false);
        Deactivate(u);
    }
    return SOUND_OK;
}

SoundResult SoundChannelSoftware::Start() {
    if (m_sound)
        Activate(m_waveTable);
    Activate(m_resampler);
    Activate(m_lowpass);
    Activate(reinterpret_cast<SoundDspUnit*>(m_codec));
    Activate(m_dspSource);
    if (m_flags & SOUND_REAL_PAUSED)
        Deactivate(m_sendSource);
    else
        Activate(m_head);
    return SOUND_OK;
}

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
        m_resampler->Release(true);
        m_resampler = nullptr;
    }
    if (m_waveTable) {
        SoundDspSetFinished(m_waveTable, true, lockGraph);
        Deactivate(m_waveTable);
        QueueOutputs(m_waveTable);
        m_waveTable->m_flags &= ~SOUND_DSP_FLAG_PROCESSED;
    }
    if (m_dspSource)
        QueueOutputs(m_dspSource);
    m_sendSource = nullptr;
    return SoundChannelReal::StopInternal(reset, passThrough);
}

SoundResult SoundChannelSoftware::Stop(bool reset, bool passThrough) {
    return StopEx(reset, passThrough, true);
}

SoundResult SoundChannelSoftware::StopInternal(bool reset, bool passThrough) {
    return StopEx(reset, passThrough, false);
}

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

SoundResult SoundChannelSoftware::SetPosition(uint32_t position, uint32_t unit) {
    if (m_subIndex > 0)
        return SOUND_OK;
    if (unit != SOUND_CHANNEL_UNIT_MS && unit != SOUND_CHANNEL_UNIT_PCM && unit != SOUND_CHANNEL_UNIT_PCMBYTES)
        return SOUND_ERR_FORMAT;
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
    if (m_sound && m_waveTable)
        m_position = static_cast<uint32_t>(SoundFixedWhole(m_waveTable->m_position));
    else if (!m_resampler)
        return SOUND_ERR_INVALID_HANDLE;
    if (m_sound)
        return SoundChannelReal::GetPosition(out, unit);
    unit &= ~static_cast<uint32_t>(SOUND_CHANNEL_UNIT_BUFFERED);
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

SoundResult SoundChannelSoftware::SetDelay() {
    if (!m_channel || !m_waveTable)
        return SOUND_OK;
    m_waveTable->m_startClock =
        (static_cast<uint64_t>(m_channel->m_startDelayHigh) << 32) | m_channel->m_startDelayLow;
    m_waveTable->m_stopClock = (static_cast<uint64_t>(m_channel->m_endDelayHigh) << 32) | m_channel->m_endDelayLow;
    return SOUND_OK;
}

SoundResult SoundChannelSoftware::IsPlaying(bool* playing) {
    if (!playing)
        return SOUND_ERR_INVALID_PARAM;
    if (m_flags & SOUND_REAL_PLAYING) {
        *playing = true;
        return SOUND_OK;
    }
    bool unfinished = false;
    if (m_resampler) {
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
    if (!unfinished)
        m_flags &= ~(SOUND_REAL_PLAYING | SOUND_REAL_STARTED);
    return SOUND_OK;
}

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

SoundResult SoundChannelSoftware::SetChannelGroup(SoundChannelGroup* old, SoundChannelGroup* group) {
    if (old == group || !m_head)
        return SOUND_OK;
    if (old && old->dspHead)
        SoundDspQueueDisconnect(old->dspHead, m_head);
    if (!group || !group->dspHead)
        return SOUND_OK;
    return SoundDspAddInput(group->dspHead, m_head, false, m_headConnection, &m_headConnection, true);
}

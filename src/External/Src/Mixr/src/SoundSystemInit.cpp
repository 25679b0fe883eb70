// Init and close of a system, the update's steps and the stream pass, the reverb
// instance setters and stop-recording.
#include "External/Src/Mixr/src/SoundChannel.h"
#include "External/Src/Mixr/src/SoundChannelEmulated.h"
#include "External/Src/Mixr/src/SoundChannelGroup.h"
#include "External/Src/Mixr/src/SoundDsp.h"
#include "External/Src/Mixr/src/SoundFile.h"
#include "External/Src/Mixr/src/SoundGroup.h"
#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundOutput.h"
#include "External/Src/Mixr/src/SoundOutputSoftware.h"
#include "External/Src/Mixr/src/SoundPlugin.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <new>

namespace {

constexpr int32_t MAX_CHANNELS = 4095;
constexpr int32_t STREAM_THREAD_PRIORITY = SOUND_THREAD_PRIORITY_HIGHEST;
constexpr uint32_t STREAM_THREAD_PERIOD_MS = 10;
constexpr char MASTER_GROUP_NAME[] = "Mixr master group";

SoundResult StreamThreadPass(void* system) {
    return SoundSystemStreamPass(static_cast<SoundSystem*>(system));
}

SoundOutputPolled* PolledOf(SoundOutput* output) {
    return output && output->m_description.polling ? static_cast<SoundOutputPolled*>(output) : nullptr;
}

void DeleteCrit(SoundCrit** crit) {
    if (*crit)
        SoundCritDelete(*crit);
    *crit = nullptr;
}

void Keep(SoundResult* first, SoundResult result) {
    if (*first == SOUND_OK)
        *first = result;
}

SoundResult InitOutput(SoundSystem* s, uint32_t flags, void* extra) {
    SoundOutput* output = s->m_output;
    const SoundOutputDescription& d = output->m_description;
    uint32_t length = 0;
    int32_t count = 0;
    SoundSystemGetDspBufferSize(s, &length, &count);
    int32_t rate = s->m_outputRate, format = s->m_outputFormat;
    SoundResult result = SOUND_OK;
    if (d.initEx) {
        int32_t mode = s->m_speakerMode;
        result = d.initEx(SoundOutputCallState(output), s->m_driver, flags, &rate, s->m_outputChannels, &format, &mode,
                          static_cast<int32_t>(length), count, nullptr, nullptr, extra);
        if (result == SOUND_OK && mode != s->m_speakerMode)
            SoundSystemSetSpeakerMode(s, mode);
    } else if (d.init) {
        result = d.init(SoundOutputCallState(output), s->m_driver, flags, &rate, s->m_outputChannels, &format,
                        static_cast<int32_t>(length), count, extra);
    }
    if (result != SOUND_OK)
        return result;
    s->m_outputRate = rate;
    s->m_outputFormat = format;
    if (SoundOutputPolled* polled = PolledOf(output); polled && (flags & SOUND_INIT_UPDATE_WAKES_MIXER))
        polled->m_eventDriven = true;
    return SOUND_OK;
}

SoundResult StartOutput(SoundSystem* s) {
    SoundOutput* output = s->m_output;
    if (output->m_description.start)
        return output->m_description.start(SoundOutputCallState(output));
    if (SoundOutputPolled* polled = PolledOf(output))
        return SoundOutputPolledStart(polled);
    return SOUND_OK;
}

SoundResult BuildChannels(SoundSystem* s, int32_t count) {
    void* block = SOUND_ALLOC_ZERO(static_cast<uint32_t>(sizeof(SoundChannel) * count));
    if (!block)
        return SOUND_ERR_MEMORY;
    s->m_channel = static_cast<SoundChannel*>(block);
    s->m_numChannels = count;
    SoundChannelGroup* master = s->m_masterChannelGroup;
    for (int32_t i = 0; i < count; ++i) {
        SoundChannel* c = new (&s->m_channel[i]) SoundChannel;
        c->m_index = i;
        c->m_system = s;
        c->m_freeNode.AddAfter(&s->m_freeChannels);
        if (master) {
            c->m_group = master;
            c->m_groupNode.AddBefore(&master->channelList);
            master->channelCount++;
        }
    }
    return SOUND_OK;
}

void FreeChannels(SoundSystem* s) {
    if (s->m_channel) {
        for (int32_t i = 0; i < s->m_numChannels; ++i) {
            SoundChannel& c = s->m_channel[i];
            c.m_freeNode.Remove();
            c.m_groupNode.Remove();
            if (c.m_levels)
                SoundLevelPoolFree(&s->m_levelPool, c.m_levels);
            c.~SoundChannel();
        }
        SOUND_FREE(s->m_channel);
    }
    s->m_channel = nullptr;
    s->m_numChannels = 0;
    while (!s->m_freeChannels.IsEmpty())
        s->m_freeChannels.next->Remove();
}

// The instance's unit on first use, connected under the channel-group target unit.
SoundResult SetReverb(SoundSystem* s, SoundReverb* reverb, int32_t instance, const SoundReverbProperties* p,
                      bool force) {
    SoundReverbInstance& slot = reverb->m_instance[instance];
    if (!slot.unit && (force || p->environment != -1)) {
        SoundResult result = SoundReverbCreateUnit(reverb, instance);
        if (result != SOUND_OK)
            return result;
        if (!s->m_channelGroupTarget)
            return SOUND_ERR_UNINITIALIZED;
        if ((result = s->m_channelGroupTarget->AddInput(slot.unit, nullptr)) != SOUND_OK)
            return result;
        // Channels in use get their send (instance bit 0x8 << instance) here once
        // virtual channels play.
        slot.unit->m_flags |= SOUND_DSP_FLAG_ACTIVE;
    }
    return SoundReverbSetProperties(reverb, p);
}

}  // namespace

SoundResult SoundSystemInit(SoundSystem* s, int32_t maxChannels, uint32_t flags, void* extraDriverData) {
    if (maxChannels < 0 || maxChannels > MAX_CHANNELS)
        return SOUND_ERR_INVALID_PARAM;
    SoundResult result = SoundSystemClose(s, false);
    if (result != SOUND_OK)
        return result;
    s->m_initFlags = flags;
    SoundThreadGetCurrentId(&s->m_threadId);
    if ((result = SoundSystemSetOutput(s, s->m_outputType)) != SOUND_OK)
        return result;
    if ((result = InitOutput(s, flags, extraDriverData)) != SOUND_OK)
        return result;
    auto fail = [s](SoundResult failure) {
        SoundSystemClose(s, true);
        return failure;
    };
    const bool software = !(flags & SOUND_INIT_NO_SOFTWARE_MIXER);
    if (software) {
        if ((result = SoundOutputSoftwareCreate(s, &s->m_softwareOutput)) != SOUND_OK ||
            (result = SoundSystemInitMixer(s)) != SOUND_OK)
            return fail(result);
    }
    if ((result = SoundSystemCreateChannelGroup(s, MASTER_GROUP_NAME, &s->m_masterChannelGroup)) != SOUND_OK ||
        (result = SoundSystemCreateSoundGroup(s, MASTER_GROUP_NAME, &s->m_masterSoundGroup)) != SOUND_OK)
        return fail(result);
    if (software) {
        if ((result = SoundOutputSoftwareInit(s->m_softwareOutput, s->m_numSoftwareChannels)) != SOUND_OK ||
            (result = StartOutput(s)) != SOUND_OK)
            return fail(result);
    }
    if (maxChannels >= 1) {
        if ((result = SoundOutputEmulatedCreate(s, &s->m_emulatedOutput)) != SOUND_OK ||
            (result = SoundOutputEmulatedInit(s->m_emulatedOutput, maxChannels)) != SOUND_OK)
            return fail(result);
        if ((result = BuildChannels(s, maxChannels)) != SOUND_OK)
            return fail(result);
    }
    SoundGlobals* g = SoundGetGlobals();
    if (!SoundSystemEngineCrit()) {
        SoundCrit* engine = nullptr;
        if ((result = SoundCritCreate(&engine, false)) != SOUND_OK)
            return fail(result);
        SoundSystemSetEngineCrit(engine);
    }
    if ((result = SoundCritCreate(&s->m_systemCrit, false)) != SOUND_OK ||
        (result = SoundCritCreate(&s->m_readCrit, false)) != SOUND_OK)
        return fail(result);
    if ((result = SoundFileStartup()) != SOUND_OK)
        return fail(result);
    if (!s->m_streamThread.m_running && !(flags & SOUND_INIT_NO_STREAM_THREAD)) {
        for (SoundCrit*& crit : s->m_streamCrit) {
            if ((result = SoundCritCreate(&crit, false)) != SOUND_OK)
                return fail(result);
        }
        result = SoundThreadStart(&s->m_streamThread, "Mixr stream thread", StreamThreadPass, s,
                                  STREAM_THREAD_PRIORITY, 0, 0, false, STREAM_THREAD_PERIOD_MS);
        if (result != SOUND_OK)
            return fail(result);
    }
    if (!g->loaderCrit && (result = SoundCritCreate(&g->loaderCrit, false)) != SOUND_OK)
        return fail(result);
    // A system without the software mixer has no unit for the reverbs: their records
    // are kept all the same.
    SoundReverbProperties off = SoundSystemReverbOffProperties();
    SoundReverbInit(&s->m_globalReverb, s);
    SoundSystemSetReverbProperties(s, &off, true);
    SoundReverbInit(&s->m_ambientReverb, s);
    SoundSystemSetAmbientReverbProperties(s, &off, true);
    // The profiler (init flag 0x20) has no server in this system.
    s->m_levelPool.system = s;
    s->m_initialised = true;
    g->initialisedSystems++;
    return SOUND_OK;
}

SoundResult SoundSystemClose(SoundSystem* s, bool full) {
    SoundResult first = SOUND_OK;
    SoundGlobals* g = SoundGetGlobals();
    SoundSystemStopRecording(s);
    if (full) {
        // Nothing plays on the channels before virtual channels exist: no stop is due.
        if (s->m_initialised)
            SoundSystemUpdate(s);
        SoundThreadStop(&s->m_streamThread);
        for (SoundCrit*& crit : s->m_streamCrit)
            DeleteCrit(&crit);
        if (s->m_initialised && g->initialisedSystems == 1) {
            DeleteCrit(&g->loaderCrit);
            SoundCrit* engine = SoundSystemEngineCrit();
            DeleteCrit(&engine);
            SoundSystemSetEngineCrit(nullptr);
            Keep(&first, SoundFileShutdown());
        }
    }
    if (s->m_masterChannelGroup)
        Keep(&first, SoundChannelGroupReleaseInternal(s->m_masterChannelGroup));
    while (!s->m_channelGroups.IsEmpty())
        Keep(&first, SoundChannelGroupReleaseInternal(static_cast<SoundChannelGroup*>(s->m_channelGroups.next->owner)));
    if (s->m_masterSoundGroup)
        Keep(&first, SoundGroupRelease(s->m_masterSoundGroup));
    if (full && s->m_output) {
        SoundOutput* output = s->m_output;
        if (output->m_description.stop)
            output->m_description.stop(SoundOutputCallState(output));
        else if (SoundOutputPolled* polled = PolledOf(output))
            SoundOutputPolledStop(polled);
        s->m_ambientOverride = false;
        while (!s->m_reverbs3d.IsEmpty())
            SoundReverbRelease(static_cast<SoundReverb*>(s->m_reverbs3d.next->owner), true);
        SoundReverbRelease(&s->m_ambientReverb, false);
        SoundReverbRelease(&s->m_globalReverb, false);
        if (output->m_description.close)
            output->m_description.close(SoundOutputCallState(output));
        output->~SoundOutput();
        SOUND_FREE(output);
        s->m_output = nullptr;
    }
    if (s->m_softwareOutput)
        Keep(&first, SoundOutputSoftwareClose(s->m_softwareOutput));
    s->m_softwareOutput = nullptr;
    if (s->m_emulatedOutput)
        Keep(&first, SoundOutputEmulatedClose(s->m_emulatedOutput));
    s->m_emulatedOutput = nullptr;
    FreeChannels(s);
    SoundSystemCloseMixer(s);
    DeleteCrit(&s->m_systemCrit);
    DeleteCrit(&s->m_readCrit);
    s->m_threadId = 0;
    if (full && s->m_initialised)
        g->initialisedSystems--;
    s->m_initialised = false;
    s->m_lastUpdateSet = false;
    return first;
}

SoundResult SoundSystemStopRecording(SoundSystem* s) {
    if (!s->m_initialised)
        return SOUND_ERR_UNINITIALIZED;
    SoundOutput* output = s->m_output;
    if (!output)
        return SOUND_OK;
    SoundSystemLockDsp(s);
    output->m_recording = false;
    SoundSystemUnlockDsp(s);
    SoundResult result = SOUND_OK;
    if (output->m_description.recordStop)
        result = output->m_description.recordStop(SoundOutputCallState(output));
    for (void*& buffer : output->m_recordBuffer) {
        if (buffer)
            SOUND_FREE(buffer);
        buffer = nullptr;
    }
    return result;
}

// ---- The update and the stream pass ------------------------------------------------------

SoundResult SoundSystemUpdate(SoundSystem* s) {
    if (!s->m_initialised)
        return SOUND_ERR_UNINITIALIZED;
    SoundCpuMeterStart(&s->m_updateMeter);
    uint32_t now = 0;
    SoundTimeGetMs(&now);
    if (!s->m_lastUpdateSet) {
        s->m_lastUpdateMs = now;
        s->m_lastUpdateSet = true;
    }
    const uint32_t elapsed = now >= s->m_lastUpdateMs ? now - s->m_lastUpdateMs : now;
    s->m_lastUpdateMs = now;
    // The channel pass and the sound-group fade pass run here once virtual channels play.
    if (!s->m_softwareOutput) {
        SoundGlobals* g = SoundGetGlobals();
        g->updateClock += static_cast<uint64_t>(elapsed) << 32;
        g->lastTimerMs = now;
        s->m_mixClock += static_cast<uint64_t>(s->m_outputRate) * elapsed / 1000;
    }
    SoundOutput* output = s->m_output;
    if (output && output->m_description.update) {
        SoundCpuMeterPause(&s->m_updateMeter, true);
        SoundResult result = output->m_description.update(SoundOutputCallState(output));
        SoundCpuMeterPause(&s->m_updateMeter, false);
        if (result != SOUND_OK)
            return result;
    }
    for (SoundListener& listener : s->m_listeners)
        listener.moved = listener.turned = false;
    s->m_geometryChanged = false;
    // Non-blocking loads are retired here once the loader exists.
    SoundCpuMeterStop(&s->m_updateMeter, SOUND_CPU_MIXER_SMOOTHING);
    if (s->m_initFlags & SOUND_INIT_NO_STREAM_THREAD)
        SoundSystemStreamPass(s);
    if (s->m_initFlags & SOUND_INIT_UPDATE_WAKES_MIXER) {
        if (SoundOutputPolled* polled = PolledOf(output))
            SoundThreadWake(&polled->m_thread);
    }
    for (SoundListNode* n = s->m_idleUnits.next; n != &s->m_idleUnits;) {
        SoundListNode* next = n->next;
        auto* unit = static_cast<SoundDspUnit*>(n->owner);
        if (unit->m_description.idle)
            unit->m_description.idle(&unit->m_state);
        n = next;
    }
    return SOUND_OK;
}

SoundResult SoundSystemStreamPass(SoundSystem* s) {
    SoundCpuMeterStart(&s->m_streamMeter);
    // Stream channels join m_streamChannels and refill here once streams exist; the
    // cursor lets a channel leave the list while the pass runs.
    for (SoundListNode* n = s->m_streamChannels.next; n != &s->m_streamChannels;) {
        SoundCritEnter(s->m_streamCrit[2]);
        s->m_streamCursor = n->next;
        SoundCritLeave(s->m_streamCrit[2]);
        n = s->m_streamCursor;
    }
    s->m_streamCursor = nullptr;
    SoundCpuMeterStop(&s->m_streamMeter, SOUND_CPU_MIXER_SMOOTHING);
    return SOUND_OK;
}

// ---- Reverb instances and the ambient record ---------------------------------------------

SoundResult SoundSystemSetReverbProperties(SoundSystem* s, const SoundReverbProperties* p, bool force) {
    if (!p)
        return SOUND_ERR_INVALID_PARAM;
    if (p->instance < 0 || p->instance >= SOUND_REVERB_INSTANCES)
        return SOUND_ERR_REVERB_INSTANCE;
    return SetReverb(s, &s->m_globalReverb, p->instance, p, force);
}

SoundResult SoundSystemSetAmbientReverbProperties(SoundSystem* s, const SoundReverbProperties* p, bool force) {
    if (!p)
        return SOUND_ERR_INVALID_PARAM;
    // The instance is not the caller's to choose wrongly: out of range indexes nothing.
    if (p->instance < 0 || p->instance >= SOUND_REVERB_INSTANCES)
        return SOUND_ERR_REVERB_INSTANCE;
    return SetReverb(s, &s->m_ambientReverb, p->instance, p, force);
}

SoundResult SoundSystemSetAmbientOverride(SoundSystem* s, bool on) {
    s->m_ambientOverride = on;
    return SOUND_OK;
}

SoundResult SoundSystemGetAmbientOverride(SoundSystem* s, bool* on) {
    if (!on)
        return SOUND_ERR_INVALID_PARAM;
    *on = s->m_ambientOverride;
    return SOUND_OK;
}

SoundResult SoundSystemSetAmbientRecord(SoundSystem* s, const SoundReverbProperties* record) {
    if (!record)
        return SOUND_ERR_INVALID_PARAM;
    s->m_ambientRecord = *record;
    if (record->environment != -1)
        s->m_ambientOverride = true;
    return SOUND_OK;
}

SoundResult SoundSystemGetAmbientRecord(SoundSystem* s, SoundReverbProperties* record) {
    if (!record)
        return SOUND_ERR_INVALID_PARAM;
    *record = s->m_ambientRecord;
    return SOUND_OK;
}

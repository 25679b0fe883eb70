// Init and close of a system, the update's steps and the stream pass, the reverb
// instance setters and stop-recording.
#include "External/Src/Mixr/src/SoundApi.h"
#include "External/Src/Mixr/src/SoundChannel.h"
#include "External/Src/Mixr/src/SoundChannelEmulated.h"
#include "External/Src/Mixr/src/SoundChannelGroup.h"
#include "External/Src/Mixr/src/SoundChannelPool.h"
#include "External/Src/Mixr/src/SoundChannelReal.h"
#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundDsp.h"
#include "External/Src/Mixr/src/SoundDspConnection.h"
#include "External/Src/Mixr/src/SoundFile.h"
#include "External/Src/Mixr/src/SoundGroup.h"
#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundOutput.h"
#include "External/Src/Mixr/src/SoundProfile.h"
#include "External/Src/Mixr/src/SoundOutputSoftware.h"
#include "External/Src/Mixr/src/SoundPlugin.h"
#include "External/Src/Mixr/src/SoundSample.h"
#include "External/Src/Mixr/src/SoundStream.h"
#include "External/Src/Mixr/src/SoundSystem.h"
#include "External/Src/Mixr/src/SoundAsync.h"

#include <algorithm>
#include <new>

namespace {

// Upper bound that SoundSystemInit checks maxChannels against. Zero is accepted too and gives a
// system without channels.
constexpr int32_t MAX_CHANNELS = 4095;
constexpr int32_t STREAM_THREAD_PRIORITY = SOUND_THREAD_PRIORITY_HIGHEST;
constexpr uint32_t STREAM_THREAD_PERIOD_MS = 10;
constexpr char MASTER_GROUP_NAME[] = "Mixr master group";

// Adapts the stream pass to the thread's void pointer callback. SoundSystemInit passes the system
// as the argument, so the system must outlive the thread; SoundSystemClose stops the thread before
// it deletes the stream locks.
SoundResult StreamThreadPass(void* system) {
    return SoundSystemStreamPass(static_cast<SoundSystem*>(system));
}

SoundOutputPolled* PolledOf(SoundOutput* output) {
    // Timer-driven outputs are polled too, but by their own timer, not the mixer thread.
    return output && output->m_description.polling ? dynamic_cast<SoundOutputPolled*>(output) : nullptr;
}

// Takes the address of the pointer so that it can be cleared: a second close, or a close after a
// half-done init, then finds null and skips the delete.
void DeleteCrit(SoundCrit** crit) {
    if (*crit)
        SoundCritDelete(*crit);
    *crit = nullptr;
}

SoundChannel* ChannelOf(SoundListNode* node) {
    return static_cast<SoundChannel*>(node->owner);
}

// Keeps the earliest failure. This lets the close run its remaining steps after one fails and
// still report what went wrong first.
void Keep(SoundResult* first, SoundResult result) {
    if (*first == SOUND_OK)
        *first = result;
}

// Opens the driver through its initEx callback, or through init when there is no initEx; an output
// with neither counts as opened. Rate and format go in as requests and may come back changed, so
// they are passed as local copies and stored in the system only on success.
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
        // The driver may settle on another speaker mode than the one asked for. The system then
        // takes over the driver's mode, before the software mixer is built.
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
    // With this flag SoundSystemUpdate wakes the mixer thread at the end of each successful
    // update; the two places must test the same flag.
    if (SoundOutputPolled* polled = PolledOf(output); polled && (flags & SOUND_INIT_UPDATE_WAKES_MIXER))
        polled->m_eventDriven = true;
    return SOUND_OK;
}

// The driver's own start callback comes first. Without one, a polled output gets its mixer thread
// started, and an output that is neither has nothing to start. SoundSystemClose chooses between
// the stop callback and the polled stop in the same order.
SoundResult StartOutput(SoundSystem* s) {
    SoundOutput* output = s->m_output;
    if (output->m_description.start)
        return output->m_description.start(SoundOutputCallState(output));
    if (SoundOutputPolled* polled = PolledOf(output))
        return SoundOutputPolledStart(polled);
    return SOUND_OK;
}

// Places the channels in one zeroed block, constructed one by one, which is why FreeChannels calls
// their destructors by hand before it frees the block. The count must be at least 1;
// SoundSystemInit skips the call for zero.
SoundResult BuildChannels(SoundSystem* s, int32_t count) {
    void* block = SOUND_ALLOC_ZERO(static_cast<uint32_t>(sizeof(SoundChannel) * count));
    if (!block)
        return SOUND_ERR_MEMORY;
    // Pointer and count are stored together, because FreeChannels walks the block by this count.
    s->m_channel = static_cast<SoundChannel*>(block);
    s->m_numChannels = count;
    SoundChannelGroup* master = s->m_masterChannelGroup;
    for (int32_t i = 0; i < count; ++i) {
        SoundChannel* c = new (&s->m_channel[i]) SoundChannel;
        c->m_index = i;
        c->m_system = s;
        c->m_handle = SoundChannelHandleMake(static_cast<uint32_t>(s->m_index), static_cast<uint32_t>(i), 1);
        // Each channel goes in right behind the list head, so the free list runs from the highest
        // index down: a count of 3 gives 2, 1, 0.
        c->m_freeNode.AddAfter(&s->m_freeChannels);
        // Channels start out as members of the master group, so that group has to be created
        // before this runs. Its count is kept in step with its list by hand.
        if (master) {
            c->m_group = master;
            c->m_groupNode.AddBefore(&master->channelList);
            master->channelCount++;
        }
    }
    return SOUND_OK;
}

// Unlinks each channel from its lists before the block goes, since the list heads and neighbouring
// nodes outside the block would otherwise point into freed memory. Mix levels go back to the
// system's pool, so the pool must still be there. Calling this with no channels is harmless: it
// then only empties the lists.
void FreeChannels(SoundSystem* s) {
    if (s->m_channel) {
        for (int32_t i = 0; i < s->m_numChannels; ++i) {
            SoundChannel& c = s->m_channel[i];
            c.m_freeNode.Remove();
            c.m_sortNode.Remove();
            c.m_groupNode.Remove();
            if (c.m_levels)
                SoundLevelPoolFree(&s->m_levelPool, c.m_levels);
            c.~SoundChannel();
        }
        SOUND_FREE(s->m_channel);
    }
    s->m_channel = nullptr;
    s->m_numChannels = 0;
    // Leaves the three heads empty, ready for the next init to build on.
    for (SoundListNode* list : {&s->m_freeChannels, &s->m_usedChannels, &s->m_priorityList}) {
        while (!list->IsEmpty())
            list->next->Remove();
    }
}

// The instance's unit on first use, connected under the channel-group target unit.
SoundResult SetReverb(SoundSystem* s, SoundReverb* reverb, int32_t instance, const SoundReverbProperties* p,
                      bool force) {
    // The unit is made only once per instance. A record with environment -1 does not bring one
    // into being unless the caller forces it, but its properties are still passed on at the end.
    SoundReverbInstance& slot = reverb->m_instance[instance];
    if (!slot.unit && (force || p->environment != -1)) {
        SoundResult result = SoundReverbCreateUnit(reverb, instance);
        if (result != SOUND_OK)
            return result;
        if (!s->m_channelGroupTarget)
            return SOUND_ERR_UNINITIALIZED;
        SoundDspConnection* wet = nullptr;
        if ((result = s->m_channelGroupTarget->AddInput(slot.unit, &wet)) != SOUND_OK)
            return result;
        // The instance is heard at full level; the sends set how much reaches it.
        SoundDspConnectionSetVolume(wet, 1.0f);
        slot.unit->m_flags |= SOUND_DSP_FLAG_ACTIVE;
        // Channels already playing get their send to the new instance.
        const uint32_t instanceBit = reverb == &s->m_globalReverb ? 0x8u << instance : 0u;
        // The send flags carry a bit for the global reverb's instance: instance 0 gives 0x8,
        // instance 2 gives 0x20. The ambient reverb uses 0.
        for (SoundListNode* n = s->m_usedChannels.next; n != &s->m_usedChannels; n = n->next) {
            SoundChannel* c = ChannelOf(n);
            for (int32_t k = 0; k < c->CountReals(); ++k) {
                // The flags are set before the read to say which instance is meant, and again
                // before the write because the read fills the same struct and may have changed
                // them.
                SoundReverbChannelProperties send = {};
                send.flags = instanceBit;
                c->m_reals[k]->GetReverbProperties(&send);
                send.flags = instanceBit;
                c->m_reals[k]->SetReverbProperties(&send);
            }
        }
    }
    return SoundReverbSetProperties(reverb, p);
}

}  // namespace

// Brings a system up in dependency order: output, software mixer, master groups, channels, locks,
// stream thread, reverbs, profiler. Failures up to opening the output return directly; later ones
// go through the fail helper, which closes what was built. The system counts as initialised only
// once the last step that can fail is done.
SoundResult SoundSystemInit(SoundSystem* s, int32_t maxChannels, uint32_t flags, void* extraDriverData) {
    if (SoundResult checked = SoundSystemCheckHandle(s); checked != SOUND_OK)
        return checked;
    if (maxChannels < 0 || maxChannels > MAX_CHANNELS)
        return SOUND_ERR_INVALID_PARAM;
    // A live system starts again with the new settings. Its output is closed first:
    // bringing it up again over the running one would leak the output's state and start
    // a second mixer thread, and the partial close would free the connection pool under
    // the units it keeps.
    SoundResult result = SoundSystemClose(s, s->m_initialised);
    if (result != SOUND_OK)
        return result;
    s->m_initFlags = flags;
    // The calling thread becomes the system's own thread, the one SoundSystemOnOwnThread compares
    // against.
    SoundThreadGetCurrentId(&s->m_threadId);
    // After a full close there is no output object left, so the output is set again from the
    // remembered type before it is opened.
    if ((result = SoundSystemSetOutput(s, s->m_outputType)) != SOUND_OK)
        return result;
    // Must come before the mixer is created, because the driver may change the rate, format and
    // speaker mode.
    if ((result = InitOutput(s, flags, extraDriverData)) != SOUND_OK)
        return result;
    // Runs a full close but returns the original failure, not the close's result. The system is
    // not yet marked initialised here, so the close skips stopping channels, shutting down the
    // shared services and lowering the count of live systems, none of which this init has earned
    // yet.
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
    // The master groups come before the channels, since BuildChannels links each channel into the
    // master channel group.
    if ((result = SoundSystemCreateChannelGroup(s, MASTER_GROUP_NAME, &s->m_masterChannelGroup)) != SOUND_OK ||
        (result = SoundSystemCreateSoundGroup(s, MASTER_GROUP_NAME, &s->m_masterSoundGroup)) != SOUND_OK)
        return fail(result);
    // The output starts only after the mixer and the master groups exist. Without the software
    // mixer it is opened but not started here.
    if (software) {
        if ((result = SoundOutputSoftwareInit(s->m_softwareOutput, s->m_numSoftwareChannels)) != SOUND_OK ||
            (result = StartOutput(s)) != SOUND_OK)
            return fail(result);
    }
    // Zero channels is a valid setup: no emulated output is made and the channel array stays null,
    // which ChannelPass and the close both allow for.
    if (maxChannels >= 1) {
        if ((result = SoundOutputEmulatedCreate(s, &s->m_emulatedOutput)) != SOUND_OK ||
            (result = SoundOutputEmulatedInit(s->m_emulatedOutput, maxChannels)) != SOUND_OK)
            return fail(result);
        if ((result = BuildChannels(s, maxChannels)) != SOUND_OK)
            return fail(result);
    }
    SoundGlobals* g = SoundGetGlobals();
    // This lock is shared between systems. The first init creates it and the full close of the
    // last live system deletes it, so a later init finds null and makes a new one.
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
        // The locks must exist before the thread starts, because its very first pass takes them.
        // With SOUND_INIT_NO_STREAM_THREAD no thread is started and SoundSystemUpdate runs the
        // pass itself.
        for (SoundCrit*& crit : s->m_streamCrit) {
            if ((result = SoundCritCreate(&crit, false)) != SOUND_OK)
                return fail(result);
        }
        result = SoundThreadStart(&s->m_streamThread, "Mixr stream thread", StreamThreadPass, s,
                                  STREAM_THREAD_PRIORITY, 0, 0, false, STREAM_THREAD_PERIOD_MS);
        if (result != SOUND_OK)
            return fail(result);
    }
    // Lives in the globals and is made once, by whichever system comes first.
    if (!g->loaderCrit && (result = SoundCritCreate(&g->loaderCrit, false)) != SOUND_OK)
        return fail(result);
    // A system without the software mixer has no unit for the reverbs: their records
    // are kept all the same.
    SoundReverbProperties off = SoundSystemReverbOffProperties();
    SoundReverbInit(&s->m_globalReverb, s);
    // Forced, so the instance gets its unit whatever environment the off record holds. The result
    // is left unread on purpose: without a target unit SetReverb returns an error, and that must
    // not fail the init.
    SoundSystemSetReverbProperties(s, &off, true);
    SoundReverbInit(&s->m_ambientReverb, s);
    SoundSystemSetAmbientReverbProperties(s, &off, true);
    if (flags & SOUND_INIT_PROFILER) {
        if ((result = SoundProfileInit(s->m_profilePort)) != SOUND_OK)
            return fail(result);
        // Set before the two collectors start, so that a failure in either still makes the close
        // release the profiler.
        s->m_profiling = true;
        if ((result = SoundProfileDspInit()) != SOUND_OK || (result = SoundProfileCpuInit()) != SOUND_OK)
            return fail(result);
    }
    // Units made before init no longer get idle calls.
    while (!s->m_idleUnits.IsEmpty())
        s->m_idleUnits.next->Remove();
    s->m_levelPool.system = s;
    // Nothing after this point can fail, so the flag and the count of live systems always rise
    // together.
    s->m_initialised = true;
    g->initialisedSystems++;
    return SOUND_OK;
}

// Takes a system down and carries on past failures, returning the first one kept. A partial close
// leaves the stream thread, the output and the reverbs in place and drops the groups, channels,
// mixer and locks; a full close takes those too. It also copes with a system that was never, or
// only partly, initialised.
SoundResult SoundSystemClose(SoundSystem* s, bool full) {
    SoundResult first = SOUND_OK;
    SoundGlobals* g = SoundGetGlobals();
    // The result is ignored because an uninitialised system answers with an error here, which is
    // normal for a close.
    SoundSystemStopRecording(s);
    if (full) {
        if (s->m_initialised) {
            // Stops channels through their handles, with 0 as the handle's last part to address
            // them by index. One more update then runs while the stream thread and the output
            // still exist.
            for (int32_t i = 0; i < s->m_numChannels; ++i) {
                SoundChannel* c = nullptr;
                if (SoundChannelFromHandle(SoundChannelHandleMake(static_cast<uint32_t>(s->m_index),
                                                                  static_cast<uint32_t>(i), 0),
                                           &c) == SOUND_OK)
                    c->Stop();
            }
            SoundSystemUpdate(s);
        }
        // The thread has to end before its locks are deleted, as its pass takes them.
        SoundThreadStop(&s->m_streamThread);
        for (SoundCrit*& crit : s->m_streamCrit)
            DeleteCrit(&crit);
        // Only the last live system shuts down what the systems share: the async loader, the
        // engine lock and the file layer. With two systems alive the count is 2, and closing one
        // leaves these running for the other.
        if (s->m_initialised && g->initialisedSystems == 1) {
            Keep(&first, SoundAsyncShutdown());
            SoundCrit* engine = SoundSystemEngineCrit();
            DeleteCrit(&engine);
            SoundSystemSetEngineCrit(nullptr);
            Keep(&first, SoundFileShutdown());
        }
    }
    // Channels still in use (a partial close of a live system) are freed below without
    // being stopped: releasing the units of their voices must not find them and reach
    // voices that are already gone.
    while (!s->m_usedChannels.IsEmpty())
        s->m_usedChannels.next->Remove();
    if (s->m_masterChannelGroup)
        Keep(&first, SoundChannelGroupReleaseInternal(s->m_masterChannelGroup));
    // The loop ends only because releasing a group takes it off this list; a release that left it
    // linked would spin here.
    while (!s->m_channelGroups.IsEmpty())
        Keep(&first, SoundChannelGroupReleaseInternal(static_cast<SoundChannelGroup*>(s->m_channelGroups.next->owner)));
    if (s->m_masterSoundGroup)
        Keep(&first, SoundGroupRelease(s->m_masterSoundGroup));
    // The output is stopped before the reverbs are released, so mixing has ended when their units
    // go, and it is closed after them.
    if (full && s->m_output) {
        SoundOutput* output = s->m_output;
        if (output->m_description.stop)
            output->m_description.stop(SoundOutputCallState(output));
        else if (SoundOutputPolled* polled = PolledOf(output))
            SoundOutputPolledStop(polled);
        s->m_ambientOverride = false;
        // The 3D reverbs are reached through the list, while the ambient and global ones are
        // members of the system itself and so pass false.
        while (!s->m_reverbs3d.IsEmpty())
            SoundReverbRelease(static_cast<SoundReverb*>(s->m_reverbs3d.next->owner), true);
        SoundReverbRelease(&s->m_ambientReverb, false);
        SoundReverbRelease(&s->m_globalReverb, false);
        if (output->m_description.close)
            output->m_description.close(SoundOutputCallState(output));
        // The destructor is called by hand because the memory goes back through SOUND_FREE, not
        // delete. Clearing the pointer makes a repeated close skip this block.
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
    if (s->m_profiling) {
        SoundProfileCpuRelease();
        SoundProfileDspRelease();
        SoundProfileRelease();
        s->m_profiling = false;
    }
    DeleteCrit(&s->m_systemCrit);
    DeleteCrit(&s->m_readCrit);
    s->m_threadId = 0;
    // A failed init never raised the count, so its close must not lower it. This is why the flag
    // is tested before it is cleared.
    if (full && s->m_initialised)
        g->initialisedSystems--;
    s->m_initialised = false;
    // Makes the first update after a new init start from zero elapsed time instead of counting the
    // time the system was closed.
    s->m_lastUpdateSet = false;
    return first;
}

// A null system, or one with no recorded thread (before init or after close), counts as being on
// its own thread, so callers are not turned away then.
bool SoundSystemOnOwnThread(const SoundSystem* s) {
    if (!s || !s->m_threadId)
        return true;
    uint32_t id = 0;
    SoundThreadGetCurrentId(&id);
    return id == s->m_threadId;
}

SoundResult SoundSystemStopRecording(SoundSystem* s) {
    if (!s->m_initialised)
        return SOUND_ERR_UNINITIALIZED;
    SoundOutput* output = s->m_output;
    if (!output)
        return SOUND_OK;
    // The flag changes under the DSP lock, so the mixer does not see it change in the middle of a
    // locked pass. The driver's recording is stopped next and the buffers are freed last, even if
    // the driver reports a failure.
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

namespace {

// Which voices a mode competes for: 2 software; hardware 2D (1) and 3D (0) only when the
// output keeps them in separate pools.
int32_t VoiceKind(const SoundSystem* s, uint32_t mode) {
    const SoundOutput* output = s->m_output;
    if (mode & SOUND_MODE_SOFTWARE)
        return 2;
    // When one pool serves both, 2D and 3D hardware sounds get the same kind, 0, and may take
    // voices from each other. With separate pools a 2D sound gets 1 and competes only with other
    // 2D sounds.
    if (output && output->m_pool2d != output->m_pool3d && !(mode & SOUND_MODE_3D))
        return 1;
    return 0;
}

// Gives a virtual channel real voices again, or takes them from less important channels
// (which move onto emulated voices) for a later pass to find free.
SoundResult Promote(SoundSystem* s) {
    // The list runs from the most important channel at the front to the least important at the
    // back. Candidates are therefore taken from the front and voices stolen from the back.
    SoundListNode* head = &s->m_priorityList;
    // The steal cursors start past the least important channel and move up one channel
    // per candidate; the scan never passes one.
    SoundListNode* steal[3] = {head, head, head};
    for (SoundListNode* scan = head->next;;) {
        SoundChannel* c = nullptr;
        for (; scan != head; scan = scan->next) {
            // Meeting a steal cursor means the channels from here on have already been searched
            // for voices, so no less important channel is left to take from.
            if (scan == steal[0] || scan == steal[1] || scan == steal[2])
                return SOUND_OK;
            bool isVirtual = false;
            if (ChannelOf(scan)->IsVirtual(&isVirtual) != SOUND_OK)
                return SOUND_OK;
            // Channels carrying SOUND_CHANNEL_VIRTUAL are passed over; only those that are virtual
            // without that flag are given voices here.
            if (isVirtual && !(ChannelOf(scan)->m_flags & SOUND_CHANNEL_VIRTUAL)) {
                c = ChannelOf(scan);
                break;
            }
        }
        if (!c)
            return SOUND_OK;
        SoundChannelReal* first = c->m_reals[0];
        SoundClip* sound = first->m_sound;
        SoundDspUnit* dsp = first->m_dspSource;
        if (!sound && !dsp)
            return SOUND_ERR_INTERNAL;
        // A sound may need several voices, one channel being played by more than one real; a DSP
        // unit needs one.
        const int32_t n = sound ? SoundSampleVoiceCount(sound) : 1;
        const uint32_t mode = first->m_mode;
        SoundChannelReal* voices[SOUND_CHANNEL_MAX_REALS] = {};
        int32_t found = 0;
        SoundResult result = SOUND_ERR_CHANNEL_ALLOC;
        if (mode & SOUND_MODE_HARDWARE) {
            if (dsp)
                return SOUND_ERR_INTERNAL;
            if (s->m_output)
                result = SoundOutputGetFreeChannels(s->m_output, mode, voices, n, sound->m_channels, &found, true);
        } else if (!(mode & SOUND_MODE_COMPRESSED_SAMPLE) && s->m_softwareOutput) {
            result = SoundOutputGetFreeChannels(s->m_softwareOutput, mode, voices, n, sound ? sound->m_channels : 1,
                                                &found, true);
        }
        // Voices found free count towards the need and stealing has to cover the rest: with n = 2
        // and one free voice, one victim with one real is enough.
        int32_t got = result == SOUND_OK ? found : 0;
        SoundChannel* victims[SOUND_CHANNEL_MAX_REALS] = {};
        int32_t victimCount = 0;
        const int32_t kind = VoiceKind(s, mode);
        SoundListNode*& cursor = steal[kind];
        // The cursor stays where it stopped between candidates, so a channel once examined for
        // this kind is not examined again in this pass. It stops short of the candidate itself, so
        // nothing more important is robbed.
        while (got < n && cursor->prev != scan && cursor->prev != head) {
            cursor = cursor->prev;
            SoundChannel* candidate = ChannelOf(cursor);
            bool isVirtual = false;
            candidate->IsVirtual(&isVirtual);
            // A virtual channel has no real voice to give.
            if (isVirtual) {
                candidate->m_flags &= ~SOUND_CHANNEL_DEMOTED_PENDING;
                continue;
            }
            const SoundChannelReal* theirs = candidate->m_reals[0];
            if (!theirs || VoiceKind(s, theirs->m_mode) != kind)
                continue;
            // A compressed sample can use only a voice that is already playing a compressed sample
            // of the same format.
            if (kind == 2 && (mode & SOUND_MODE_COMPRESSED_SAMPLE) &&
                (!(theirs->m_mode & SOUND_MODE_COMPRESSED_SAMPLE) || !theirs->m_sound || !sound ||
                 theirs->m_sound->m_format != sound->m_format))
                continue;
            victims[victimCount++] = candidate;
            got += candidate->CountReals();
        }
        // Not enough even with the victims. They have only been noted so far, not stopped, so
        // dropping the attempt leaves them playing.
        if (got < n) {
            c->m_flags &= ~SOUND_CHANNEL_DEMOTED_PENDING;
            scan = scan->next;
            continue;
        }
        // The free voices cover the whole need. State and group are read before the stop, because
        // Rejoin needs them afterwards to carry the sound on with its new voices.
        if (victimCount == 0) {
            SoundChannelState state;
            c->SaveState(&state);
            SoundChannelGroup* group = c->m_group;
            c->StopEx(false, false, false, true, false, false, true, false);
            c->m_flags &= ~SOUND_CHANNEL_DEMOTED_PENDING;
            if (state.sound && state.sound->IsStream() && static_cast<SoundStream*>(state.sound)->Channel()) {
                // The stream channel takes the voices and becomes the channel's one voice.
                SoundChannelStream* streamChannel = static_cast<SoundStream*>(state.sound)->Channel();
                SoundChannelStreamAttach(streamChannel, voices, n);
                for (SoundChannelReal*& real : c->m_reals)
                    real = nullptr;
                c->m_realCount = 1;
                c->m_reals[0] = streamChannel;
            } else {
                c->m_realCount = n;
                // Slots past the count are cleared so that no stale voice remains. With n = 2,
                // slots 0 and 1 get the voices with sub-index 0 and 1, and the others become null.
                for (int32_t k = 0; k < SOUND_CHANNEL_MAX_REALS; ++k) {
                    c->m_reals[k] = k < n ? voices[k] : nullptr;
                    if (k < n)
                        voices[k]->m_subIndex = k;
                }
            }
            // The scan is not advanced, so the same channel is tested again before the search
            // moves on.
            c->Rejoin(&state, group, false);
            continue;
        }
        // The free voices are not used now: the channel takes all it needs next pass.
        for (int32_t k = 0; k < found && result == SOUND_OK; ++k)
            voices[k]->m_flags = (voices[k]->m_flags & ~(SOUND_REAL_PLAYING | SOUND_REAL_PAUSED | SOUND_REAL_STARTED |
                                                         SOUND_REAL_TAKEN)) |
                                 SOUND_REAL_STOPPED;
        // Each victim goes through the same save, stop and rejoin as a promoted channel, but ends
        // up on a single emulated voice however many reals it had.
        for (int32_t v = 0; v < victimCount; ++v) {
            SoundChannel* victim = victims[v];
            SoundChannelState state;
            victim->SaveState(&state);
            SoundChannelGroup* group = victim->m_group;
            victim->StopEx(false, false, false, true, false, false, false, false);
            SoundChannelReal* emulated = nullptr;
            int32_t one = 0;
            SoundResult r = s->m_emulatedOutput
                                ? SoundOutputGetFreeChannels(s->m_emulatedOutput, mode, &emulated, 1, 0, &one, false)
                                : SOUND_ERR_CHANNEL_ALLOC;
            if (r != SOUND_OK)
                return r;
            for (SoundChannelReal*& real : victim->m_reals)
                real = nullptr;
            victim->m_realCount = 1;
            victim->m_reals[0] = emulated;
            victim->Rejoin(&state, group, false);
            if (scan != head)
                scan = scan->next;
        }
    }
}

SoundResult ChannelPass(SoundSystem* s, uint32_t elapsed) {
    // The next node is read first, since stopping a channel can take it out of the list being
    // walked.
    for (SoundListNode* n = s->m_usedChannels.next; n != &s->m_usedChannels;) {
        SoundListNode* next = n->next;
        SoundChannel* c = ChannelOf(n);
        bool playing = false;
        // Asked again after the update, because the update itself may bring the channel to its
        // end; it is then stopped in the same pass.
        if (c->IsPlaying(&playing) == SOUND_OK && playing) {
            c->Update(elapsed);
            c->IsPlaying(&playing);
        }
        if (!playing)
            c->StopEx(true, true, true, true, true, true, false, true);
        n = next;
    }
    SoundOutputEmulated* emulated = s->m_emulatedOutput;
    // Promotion is worth trying only while some emulated voice is playing, as otherwise no channel
    // is waiting for a real one.
    if (emulated && emulated->m_pool2d && emulated->m_pool2d->playingCount != 0)
        return Promote(s);
    return SOUND_OK;
}

// Channels beyond a muting group's audible count fade out, the others back in.
SoundResult FadePass(SoundSystem* s, uint32_t elapsed) {
    bool any = false;
    {
        CSoundCritLock lock(SoundSystemEngineCrit());
        // Sorts the active groups: those that mute and have something playing stay, the others
        // move back to the plain group list. Counters are reset here because the walk below uses
        // them to rank channels.
        for (SoundListNode* n = s->m_activeSoundGroups.next; n != &s->m_activeSoundGroups;) {
            SoundListNode* next = n->next;
            auto* group = static_cast<SoundGroup*>(n->owner);
            group->playingCounter = 0;
            int32_t playing = 0;
            if (group->behaviour == SOUND_GROUP_BEHAVIOUR_MUTE)
                SoundGroupGetNumPlaying(group, &playing);
            if (playing > 0) {
                any = true;
            } else {
                group->node.Remove();
                group->node.AddAfter(&s->m_soundGroups);
            }
            n = next;
        }
    }
    if (!any)
        return SOUND_OK;
    // Walking in priority order is what makes the most important channels of a group the audible
    // ones.
    for (SoundListNode* n = s->m_priorityList.next; n != &s->m_priorityList; n = n->next) {
        SoundChannel* c = ChannelOf(n);
        const SoundChannelReal* first = c->m_reals[0];
        SoundGroup* group = first && first->m_sound ? first->m_sound->m_subSoundOwner->m_soundGroup : nullptr;
        if (!group)
            continue;
        // With maxAudible 2, the first two channels of the group count 1 and 2 and aim for full
        // volume; the third counts 3 and aims for silence. A negative limit leaves the target as
        // it is.
        if (group->behaviour == SOUND_GROUP_BEHAVIOUR_MUTE && group->maxAudible >= 0)
            c->m_fadeTarget = ++group->playingCounter > group->maxAudible ? 0.0f : 1.0f;
        if (c->m_fadeScale == c->m_fadeTarget)
            continue;
        // A fade time near zero jumps straight to the target, which also keeps the division below
        // away from zero.
        if (group->fadeTime < 0.001f) {
            c->m_fadeScale = c->m_fadeTarget;
        } else {
            // The fade time is in seconds and elapsed in milliseconds: 20 ms of a 2 second fade
            // moves the scale by 20 / 2000 = 0.01. Clamping to the target stops the last step from
            // overshooting.
            const float step = static_cast<float>(elapsed) / (group->fadeTime * 1000.0f);
            if (c->m_fadeScale < c->m_fadeTarget)
                c->m_fadeScale = std::min(c->m_fadeTarget, c->m_fadeScale + step);
            else
                c->m_fadeScale = std::max(c->m_fadeTarget, c->m_fadeScale - step);
        }
        // The channel's own volume does not change; it is set again so that the new fade scale
        // takes effect.
        c->SetVolume(c->m_volume, false);
    }
    return SOUND_OK;
}

}  // namespace

// Runs one step of the system: channels first, then group fades, the driver's update, finished
// loaders, and last the optional stream pass, mixer wake-up, profiler and idle calls. A failure in
// an earlier step returns at once and skips the later ones.
SoundResult SoundSystemUpdate(SoundSystem* s) {
    if (SoundResult checked = SoundSystemCheckHandle(s); checked != SOUND_OK)
        return checked;
    if (!s->m_initialised)
        return SOUND_ERR_UNINITIALIZED;
    SoundCpuMeterStart(&s->m_updateMeter);
    uint32_t now = 0;
    SoundTimeGetMs(&now);
    // The first update has no earlier time to measure from, so it runs with zero elapsed.
    if (!s->m_lastUpdateSet) {
        s->m_lastUpdateMs = now;
        s->m_lastUpdateSet = true;
    }
    // If the millisecond timer has wrapped, the new reading itself is taken as the elapsed time:
    // from 4294967290 to 10 counts as 10. This avoids a huge or negative step.
    const uint32_t elapsed = now >= s->m_lastUpdateMs ? now - s->m_lastUpdateMs : now;
    s->m_lastUpdateMs = now;
    SoundResult result = ChannelPass(s, elapsed);
    if (result != SOUND_OK || (result = FadePass(s, elapsed)) != SOUND_OK) {
        SoundCpuMeterStop(&s->m_updateMeter, SOUND_CPU_MIXER_SMOOTHING);
        return result;
    }
    // With no software mixer to advance the clocks, they are moved on from the timer. At 48000 Hz,
    // 20 ms adds 48000 * 20 / 1000 = 960 samples to the mix clock. The update clock holds
    // milliseconds in its upper 32 bits.
    if (!s->m_softwareOutput) {
        SoundGlobals* g = SoundGetGlobals();
        g->updateClock += static_cast<uint64_t>(elapsed) << 32;
        g->lastTimerMs = now;
        s->m_mixClock += static_cast<uint64_t>(s->m_outputRate) * elapsed / 1000;
    }
    SoundOutput* output = s->m_output;
    if (output && output->m_description.update) {
        // The meter is paused so that time spent in the driver is not counted as update cost.
        SoundCpuMeterPause(&s->m_updateMeter, true);
        result = output->m_description.update(SoundOutputCallState(output));
        SoundCpuMeterPause(&s->m_updateMeter, false);
        if (result != SOUND_OK)
            return result;
    }
    // These marks are cleared only after the channel pass, so a change made since the last update
    // is still visible to the channels once.
    for (SoundListener& listener : s->m_listeners)
        listener.moved = listener.turned = false;
    s->m_geometryChanged = false;
    if ((result = SoundAsyncRetireLoaders()) != SOUND_OK)
        return result;
    SoundCpuMeterStop(&s->m_updateMeter, SOUND_CPU_MIXER_SMOOTHING);
    // Runs after the update meter has stopped, because the pass has its own meter and its time
    // would otherwise count twice in the total.
    if (s->m_initFlags & SOUND_INIT_NO_STREAM_THREAD)
        SoundSystemStreamPass(s);
    if (s->m_initFlags & SOUND_INIT_UPDATE_WAKES_MIXER) {
        if (SoundOutputPolled* polled = PolledOf(output))
            SoundThreadWake(&polled->m_thread);
    }
    // A diagnostic: its viewers' troubles do not fail the update.
    if (s->m_profiling)
        SoundProfileUpdate(s, elapsed);
    // The next node is kept because an idle callback may take its own unit off the list.
    for (SoundListNode* n = s->m_idleUnits.next; n != &s->m_idleUnits;) {
        SoundListNode* next = n->next;
        auto* unit = static_cast<SoundDspUnit*>(n->owner);
        if (unit->m_description.idle)
            unit->m_description.idle(&unit->m_state);
        n = next;
    }
    return SOUND_OK;
}

// Lets each stream channel do its work, then marks the streams whose channel is stopping as ended.
// Lock 3 guards the lists and lock 2 the channel's work; they are swapped, not nested, so a
// channel working for long does not block access to the lists.
SoundResult SoundSystemStreamPass(SoundSystem* s) {
    SoundCpuMeterStart(&s->m_streamMeter);
    // The cursor lets a channel leave the list (a stop) while the pass runs.
    SoundStreamLock(s, 3);
    for (SoundListNode* n = s->m_streamChannels.next; n != &s->m_streamChannels;) {
        s->m_streamCursor = n->next;
        SoundStreamUnlock(s, 3);
        auto* channel = static_cast<SoundChannelStream*>(n->owner);
        // The stopping mark is read under the same lock that covers the work, so a channel seen as
        // stopping is left alone.
        SoundStreamLock(s, 2);
        if (!channel->m_stopping)
            channel->Spare();
        SoundStreamUnlock(s, 2);
        SoundStreamLock(s, 3);
        // Read back from the system only after lock 3 is held again, because a stop in the
        // meantime may have moved the cursor past a channel that left the list.
        n = s->m_streamCursor;
    }
    // A null cursor shows that no walk is under way. The walk over the sounds below needs none, as
    // lock 3 is held throughout.
    s->m_streamCursor = nullptr;
    for (SoundListNode* n = s->m_streamSounds.next; n != &s->m_streamSounds; n = n->next) {
        auto* stream = static_cast<SoundStream*>(n->owner);
        SoundChannelStream* channel = stream->Channel();
        // The end mark goes to the parent stream as well, so whoever reads from the parent sees
        // the end too.
        if (channel && channel->m_stopping) {
            stream->m_state |= SOUND_STREAM_END;
            if (stream->m_parent)
                stream->m_parent->m_state |= SOUND_STREAM_END;
        }
    }
    SoundStreamUnlock(s, 3);
    SoundCpuMeterStop(&s->m_streamMeter, SOUND_CPU_MIXER_SMOOTHING);
    return SOUND_OK;
}

// ---- Reverb instances and the ambient record ---------------------------------------------

SoundResult SoundSystemSetReverbProperties(SoundSystem* s, const SoundReverbProperties* p, bool force) {
    // The instance is checked before it is used, since SetReverb indexes the instance array with
    // it directly. A bad index has its own error code, apart from a null record.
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
    // Only stores the record; no reverb unit is touched here. An environment other than -1 also
    // turns the ambient override on, while -1 leaves the override as it was instead of turning it
    // off.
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

// Walks the whole list on each call, so the cost grows with the number of 3D reverbs.
int32_t SoundSystemCount3dReverbs(const SoundSystem* s, int32_t kind) {
    int32_t count = 0;
    for (const SoundListNode* n = s->m_reverbs3d.next; n != &s->m_reverbs3d; n = n->next)
        count += static_cast<const SoundReverb*>(n->owner)->m_kind == kind ? 1 : 0;
    return count;
}

// Any output pointer may be null. A meter that cannot be read reports 0 and adds nothing, and the
// total is the sum of the three meters even when the caller asks for only some of them.
SoundResult SoundSystemGetCpuUsage(SoundSystem* s, float* dsp, float* stream, float* update, float* total) {
    const SoundCpuMeter* meters[] = {&s->m_dspMeter, &s->m_streamMeter, &s->m_updateMeter};
    float* outs[] = {dsp, stream, update};
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        float usage = 0.0f;
        if (SoundCpuMeterGet(meters[i], &usage) == SOUND_OK)
            sum += usage;
        if (outs[i])
            *outs[i] = usage;
    }
    if (total)
        *total = sum;
    return SOUND_OK;
}

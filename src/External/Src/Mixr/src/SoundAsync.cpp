/*
 * Loads sounds in the background. SoundAsyncCreateSound gives the caller a placeholder clip at
 * once and queues a record of the request on a loader; the loader's thread takes the record, does
 * the blocking load or seek, and sets the clip to READY or ERROR. The loaders sit in a global list
 * guarded by loaderCrit, while each loader's own lock guards its queue and its list of periodic
 * calls. A loader is started before it is listed, and its thread is stopped before its lock and
 * memory go.
 */
#include "External/Src/Mixr/src/SoundAsync.h"

#include "External/Src/Mixr/src/SoundCreate.h"
#include "External/Src/Mixr/src/SoundGroup.h"
#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOutput.h"
#include "External/Src/Mixr/src/SoundOutputSoftware.h"
#include "External/Src/Mixr/src/SoundPlugin.h"
#include "External/Src/Mixr/src/SoundSample.h"
#include "External/Src/Mixr/src/SoundStream.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <cstring>

namespace {

// 32 KiB, shared by the load itself, the sound's callback and the periodic calls, which all run on
// this thread.
constexpr uint32_t LOADER_STACK_BYTES = 0x8000;

SoundResult LoaderThreadPass(void* loader) { return SoundAsyncLoaderPass(static_cast<SoundAsyncLoader*>(loader)); }

SoundResult EnsureListLock() {
    SoundGlobals* g = SoundGetGlobals();
    // Made on first use. SoundAsyncShutdown sets the pointer back to null, so a later call makes a
    // new lock.
    if (g->loaderCrit)
        return SOUND_OK;
    return SoundCritCreate(&g->loaderCrit, false);
}

// The switch of a non-blocking stream to the sub-sound recorded in it: positioned at the
// entry, restarted at 0 and its ring refilled.
SoundResult SeekOnLoader(SoundClip* sound) {
    if (!sound->IsStream())
        return SOUND_OK;
    auto* stream = static_cast<SoundStream*>(sound);
    SoundResult result = stream->TakeSubSound(stream->m_subSoundIndex);
    if (result != SOUND_OK)
        return result;
    if ((result = stream->SetPosition(0, SOUND_TIMEUNIT_PCM)) != SOUND_OK)
        return result;
    return stream->Flush();
}

// The clip's load state says what was asked for: LOADING creates the sound, SEEKING switches a
// stream's sub-sound, and any other state counts as already served.
SoundResult Serve(SoundAsyncRecord* record, SoundClip* s) {
    switch (s->m_loadState) {
        case SOUND_OPENSTATE_LOADING: {
            const bool memory = s->m_mode & (SOUND_MODE_OPEN_MEMORY | SOUND_MODE_OPEN_MEMORY_POINT);
            const void* what = memory ? record->memory : static_cast<const void*>(record->name);
            // Starts as the placeholder, so the create call is given the clip the caller already
            // holds.
            SoundClip* filled = s;
            return SoundSystemCreateSoundNow(s->m_system, what, s->m_mode, record->exInfoGiven ? &record->exInfo : nullptr,
                                             true, &filled);
        }
        case SOUND_OPENSTATE_SEEKING: return SeekOnLoader(s);
        default: return SOUND_OK;
    }
}

}  // namespace

void SoundAsyncLoaderConstruct(SoundAsyncLoader* loader) {
    // Stays null until SoundAsyncLoaderStart makes it, which tells SoundAsyncGetLoader after a
    // failed start whether there is a lock to delete.
    loader->lock = nullptr;
    loader->running = false;
    loader->doneWhenIdle = false;
    loader->busy = false;
    loader->done = false;
    EnsureListLock();
}

SoundResult SoundAsyncLoaderStart(SoundAsyncLoader* loader, bool doneWhenIdle) {
    loader->doneWhenIdle = doneWhenIdle;
    // The lock must exist before the thread does, because every running pass enters it.
    SoundResult result = SoundCritCreate(&loader->lock, false);
    if (result != SOUND_OK)
        return result;
    // running is set before the thread can make its first pass.
    loader->running = true;
    result = SoundThreadStart(&loader->thread, "Mixr thread for MIXR_NONBLOCKING", LoaderThreadPass, loader,
                              SOUND_THREAD_PRIORITY_ABOVE_NORMAL, LOADER_STACK_BYTES, 0, true, 0);
    if (result != SOUND_OK) {
        loader->running = false;
        return result;
    }
    SoundGlobals* g = SoundGetGlobals();
    CSoundCritLock hold(g->loaderCrit);
    // Listed only once the thread has started, so after a failure the loader is in no list and the
    // caller frees it.
    loader->node.AddBefore(&g->loaderList);
    return SOUND_OK;
}

void SoundAsyncLoaderMarkDone(SoundAsyncLoader* loader) {
    // Lets SoundAsyncRetireLoaders collect the loader. Those made by SoundAsyncGetLoader start
    // with doneWhenIdle false and so are not marked here.
    if (loader->doneWhenIdle)
        loader->done = true;
}

// One pass serves at most one queued request and then runs every periodic call, stopping early at
// the first call that fails.
SoundResult SoundAsyncLoaderPass(SoundAsyncLoader* loader) {
    if (!loader->running)
        return SOUND_OK;
    SoundAsyncRecord* record = nullptr;
    {
        CSoundCritLock hold(loader->lock);
        if (!loader->queue.IsEmpty()) {
            SoundListNode* first = loader->queue.next;
            first->Remove();
            // The node's owner is the clip, not the record, so the record is found by stepping
            // back from its embedded link.
            record = reinterpret_cast<SoundAsyncRecord*>(reinterpret_cast<char*>(first) -
                                                         offsetof(SoundAsyncRecord, link));
            loader->busy = true;
        }
    }
    if (record) {
        auto* s = static_cast<SoundClip*>(record->link.owner);
        // Served with the lock released, so other threads can queue more requests during a long
        // load.
        const SoundResult result = Serve(record, s);
        record->loader = nullptr;
        record->result = result;
        // BUSY covers the gap between the new load state and the end of the callback, when the
        // clip already looks finished but is still in use here.
        s->m_state |= SOUND_CLIP_STATE_BUSY;
        const int32_t state = result != SOUND_OK ? SOUND_OPENSTATE_ERROR : SOUND_OPENSTATE_READY;
        s->m_loadState = state;
        if (s->m_parent)
            s->m_parent->m_loadState = state;
        loader->busy = false;
        if (record->exInfoGiven && record->exInfo.nonBlockCallback) {
            // Set before the callback, so that it can read its own data from the clip.
            s->m_userData = record->exInfo.userData;
            record->exInfo.nonBlockCallback(s, result);
        }
        s->m_state &= ~SOUND_CLIP_STATE_BUSY;
        SoundAsyncLoaderMarkDone(loader);
    }
    CSoundCritLock hold(loader->lock);
    for (SoundListNode* n = loader->calls.next; n != &loader->calls; n = n->next) {
        auto* call = static_cast<SoundAsyncCall*>(n->owner);
        // The lock is dropped around each function and taken again before n->next is read or the
        // pass returns, so the holder's final release stays balanced. A call must still be linked
        // when its function returns.
        SoundCritLeave(loader->lock);
        const SoundResult result = call->function(call->userData);
        SoundCritEnter(loader->lock);
        if (result != SOUND_OK)
            return result;
    }
    return SOUND_OK;
}

SoundResult SoundAsyncQueue(SoundAsyncRecord* record, SoundClip* sound) {
    SoundAsyncLoader* loader = record->loader;
    // Set before linking, since the loader may take the record as soon as it is in the queue.
    record->link.owner = sound;
    {
        CSoundCritLock hold(loader->lock);
        record->link.AddBefore(&loader->queue);
    }
    return SoundThreadWake(&loader->thread);
}

// Reuses the first listed loader or starts a new one. A null record just makes sure that a loader
// exists.
SoundResult SoundAsyncGetLoader(SoundAsyncRecord* record) {
    SoundResult result = EnsureListLock();
    if (result != SOUND_OK)
        return result;
    SoundGlobals* g = SoundGetGlobals();
    SoundAsyncLoader* loader = nullptr;
    {
        CSoundCritLock hold(g->loaderCrit);
        if (!g->loaderList.IsEmpty()) {
            loader = static_cast<SoundAsyncLoader*>(g->loaderList.next->owner);
            // A loader in the middle of taking a request has finished with its queue.
            SoundCritEnter(loader->lock);
            SoundCritLeave(loader->lock);
        }
    }
    if (!loader) {
        // The list lock has been released by now, because SoundAsyncLoaderStart takes it to add
        // the loader.
        loader = SOUND_NEW(SoundAsyncLoader);
        if (!loader)
            return SOUND_ERR_MEMORY;
        SoundAsyncLoaderConstruct(loader);
        if ((result = SoundAsyncLoaderStart(loader, false)) != SOUND_OK) {
            if (loader->lock)
                SoundCritDelete(loader->lock);
            SOUND_DELETE(loader);
            return result;
        }
    }
    if (record)
        record->loader = loader;
    return SOUND_OK;
}

SoundResult SoundAsyncRetireLoaders() {
    SoundGlobals* g = SoundGetGlobals();
    if (!g->loaderCrit)
        return SOUND_OK;
    CSoundCritLock hold(g->loaderCrit);
    for (SoundListNode* n = g->loaderList.next; n != &g->loaderList;) {
        auto* loader = static_cast<SoundAsyncLoader*>(n->owner);
        // Step on first: releasing the loader frees the node that n pointed to.
        n = n->next;
        if (loader->done)
            SoundAsyncReleaseLoader(loader);
    }
    return SOUND_OK;
}

// Both callers hold the list lock, which the node's removal needs.
SoundResult SoundAsyncReleaseLoader(SoundAsyncLoader* loader) {
    {
        CSoundCritLock hold(loader->lock);
        // The records belong to their sounds, which free them: here they only leave the
        // queue, and their sounds end as failed loads so that their release can go on.
        while (!loader->queue.IsEmpty()) {
            SoundListNode* first = loader->queue.next;
            auto* record = reinterpret_cast<SoundAsyncRecord*>(reinterpret_cast<char*>(first) -
                                                               offsetof(SoundAsyncRecord, link));
            first->Remove();
            record->loader = nullptr;
            record->result = SOUND_ERR_UNINITIALIZED;
            auto* sound = static_cast<SoundClip*>(record->link.owner);
            sound->m_loadState = SOUND_OPENSTATE_ERROR;
            if (sound->m_parent)
                sound->m_parent->m_loadState = SOUND_OPENSTATE_ERROR;
        }
    }
    loader->node.Remove();
    loader->running = false;
    // The thread has to stop before the lock it enters is deleted.
    SoundThreadStop(&loader->thread);
    while (!loader->calls.IsEmpty())
        loader->calls.next->Remove();
    SoundCritDelete(loader->lock);
    SOUND_DELETE(loader);
    return SOUND_OK;
}

SoundResult SoundAsyncShutdown() {
    SoundGlobals* g = SoundGetGlobals();
    if (!g->loaderCrit)
        return SOUND_OK;
    {
        // The inner block ends the hold before the lock itself is deleted.
        CSoundCritLock hold(g->loaderCrit);
        while (!g->loaderList.IsEmpty())
            SoundAsyncReleaseLoader(static_cast<SoundAsyncLoader*>(g->loaderList.next->owner));
    }
    SoundCritDelete(g->loaderCrit);
    g->loaderCrit = nullptr;
    return SOUND_OK;
}

// Only unlinks: no thread is stopped, nothing is freed and no lock is taken, so it must not run
// while loaders are in use.
void SoundAsyncInitList() {
    SoundGlobals* g = SoundGetGlobals();
    while (!g->loaderList.IsEmpty())
        g->loaderList.next->Remove();
}

SoundAsyncLoader* SoundAsyncFirstLoader() {
    SoundGlobals* g = SoundGetGlobals();
    if (!g->loaderCrit)
        return nullptr;
    CSoundCritLock hold(g->loaderCrit);
    // The list lock no longer protects the loader once this returns, so the caller must know it is
    // not being released.
    return g->loaderList.IsEmpty() ? nullptr : static_cast<SoundAsyncLoader*>(g->loaderList.next->owner);
}

SoundResult SoundAsyncCreateSound(SoundSystem* s, const void* nameOrData, uint32_t mode, SoundExInfo* exInfo,
                                  SoundClip** sound) {
    // Taken before the first allocation, so that m_memoryUsed takes in both the placeholder and
    // the record.
    const int64_t snapshot = SoundMemorySnapshotTake();
    SoundClip* placeholder = nullptr;
    if (mode & SOUND_MODE_CREATE_STREAM) {
        placeholder = SOUND_NEW(SoundStream);
        if (!placeholder)
            return SOUND_ERR_MEMORY;
    } else {
        SoundSample* sample = nullptr;
        SoundOutput* output = s->m_output;
        int32_t count2d = 0, count3d = 0;
        SoundSystemGetHardwareChannels(s, &count2d, &count3d, nullptr);
        SoundResult result = SOUND_OK;
        // Hardware needs the mode flag, at least one hardware channel and an output that can
        // create samples. With counts of 0 and 0 the request falls through to the software output
        // even if the flag is set.
        if ((mode & SOUND_MODE_HARDWARE) && (count2d > 0 || count3d > 0) && output &&
            output->m_description.createSample)
            result = output->m_description.createSample(SoundOutputCallState(output), mode, nullptr, &sample);
        else if (s->m_softwareOutput)
            result = SoundOutputSoftwareCreateSample(s->m_softwareOutput, mode, nullptr, &sample);
        else
            result = SOUND_ERR_NEEDS_SOFTWARE;
        if (result != SOUND_OK)
            return result;
        if (!sample)
            return SOUND_ERR_MEMORY;
        placeholder = sample;
    }
    *sound = placeholder;
    auto* record = SOUND_NEW(SoundAsyncRecord);
    if (!record) {
        placeholder->Release(true);
        *sound = nullptr;
        return SOUND_ERR_MEMORY;
    }
    placeholder->m_asyncRecord = record;
    if (mode & (SOUND_MODE_OPEN_MEMORY | SOUND_MODE_OPEN_MEMORY_POINT)) {
        // Only the pointer is kept, so the caller's data must stay valid until the loader has
        // served the request.
        record->memory = nameOrData;
    } else if (nameOrData && (mode & SOUND_MODE_UNICODE)) {
        const auto* text = static_cast<const char16_t*>(nameOrData);
        uint32_t i = 0;
        // Stops at SOUND_ASYNC_NAME_MAX characters, cutting a longer name; the terminator may then
        // land at that very index, so the array needs one element more.
        for (; i < SOUND_ASYNC_NAME_MAX && text[i]; ++i)
            record->wideName[i] = text[i];
        record->wideName[i] = 0;
    } else if (nameOrData) {
        const size_t n = strnlen(static_cast<const char*>(nameOrData), SOUND_ASYNC_NAME_MAX);
        memcpy(record->name, nameOrData, n);
        record->name[n] = '\0';
    }
    placeholder->m_mode = mode;
    placeholder->m_system = s;
    placeholder->m_loadState = SOUND_OPENSTATE_LOADING;
    placeholder->m_memoryUsed = SoundMemorySnapshotDelta(snapshot);
    if (exInfo) {
        record->exInfo = *exInfo;
        record->exInfoGiven = true;
        if (exInfo->initialSoundGroup)
            placeholder->SetSoundGroup(exInfo->initialSoundGroup);
    }
    SoundResult result = SoundAsyncGetLoader(record);
    if (result != SOUND_OK) {
        // Marked as failed first, so the release does not take the clip for one still loading.
        placeholder->m_loadState = SOUND_OPENSTATE_ERROR;
        placeholder->Release(true);
        *sound = nullptr;
        return result;
    }
    return SoundAsyncQueue(record, placeholder);
}

// Non-blocking sound creation. A creation with SOUND_MODE_NONBLOCKING returns at once
// with a placeholder sound in load state 1; one loader thread per process ("Mixr thread
// for MIXR_NONBLOCKING") opens, probes and loads it, and performs the sub-sound switches
// of non-blocking streams (load state 5). Each placeholder owns a request record that is
// queued on the loader under the loader's lock; the loader list has its own lock, which
// is taken alone. The loader is started by the first request and lives until the last
// initialised system closes. Its per-wake work is SoundAsyncLoaderPass, which tests call.
#pragma once

#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundList.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundResult.h"
#include "External/Src/Mixr/src/SoundThread.h"

#include <atomic>
#include <cstdint>

class SoundSystem;
struct SoundAsyncLoader;

// At most this many bytes (narrow) or 16-bit characters (SOUND_MODE_UNICODE) of a name
// are kept for the loader.
inline constexpr uint32_t SOUND_ASYNC_NAME_MAX = 256;

// A placeholder's request. The queue link's owner is the sound the loader works on.
struct SoundAsyncRecord {
    SoundAsyncRecord() { link.owner = nullptr; }
    SoundListNode link;
    union {
        char name[SOUND_ASYNC_NAME_MAX + 1];
        char16_t wideName[SOUND_ASYNC_NAME_MAX + 1];
    };
    const void* memory = nullptr;  // the caller's block for the memory modes
    SoundExInfo exInfo = {};
    bool exInfoGiven = false;
    SoundAsyncLoader* loader = nullptr;
    std::atomic<SoundResult> result{SOUND_OK};
};

// A function the loader calls on every wake, after the request it served.
struct SoundAsyncCall {
    SoundAsyncCall() { link.owner = this; }
    SoundListNode link;
    SoundResult (*function)(void* userData) = nullptr;
    void* userData = nullptr;
};

struct SoundAsyncLoader {
    SoundAsyncLoader() { node.owner = this; }
    SoundListNode node;  // in the process-wide loader list
    SoundThread thread;
    std::atomic<bool> running{false};
    SoundListNode queue;  // SoundAsyncRecord links
    SoundCrit* lock = nullptr;
    bool doneWhenIdle = false;
    std::atomic<bool> busy{false};
    std::atomic<bool> done{false};
    SoundListNode calls;  // SoundAsyncCall links
};

// Empty lists, no lock, flags clear; makes the loader-list lock when there is none.
void SoundAsyncLoaderConstruct(SoundAsyncLoader* loader);
// Makes the loader's lock, starts its thread and lists it.
SoundResult SoundAsyncLoaderStart(SoundAsyncLoader* loader, bool doneWhenIdle);
// Serves the first queued request (if any), then calls every function of calls.
SoundResult SoundAsyncLoaderPass(SoundAsyncLoader* loader);
void SoundAsyncLoaderMarkDone(SoundAsyncLoader* loader);
// Appends the record (owned by sound) to its loader's queue and wakes the loader.
SoundResult SoundAsyncQueue(SoundAsyncRecord* record, SoundClip* sound);

// Makes sure a loader exists and links the record (may be null) to it.
SoundResult SoundAsyncGetLoader(SoundAsyncRecord* record);
// Releases every listed loader whose done flag is set.
SoundResult SoundAsyncRetireLoaders();
// Frees the records still queued, unlists, stops and frees the loader.
SoundResult SoundAsyncReleaseLoader(SoundAsyncLoader* loader);
// Releases every loader and deletes the loader-list lock.
SoundResult SoundAsyncShutdown();
// Empties the loader list (without releasing what it held).
void SoundAsyncInitList();
// The first listed loader, or null.
SoundAsyncLoader* SoundAsyncFirstLoader();

// The non-blocking branch of creation: a placeholder in load state 1, queued.
SoundResult SoundAsyncCreateSound(SoundSystem* system, const void* nameOrData, uint32_t mode, SoundExInfo* exInfo,
                                  SoundClip** sound);

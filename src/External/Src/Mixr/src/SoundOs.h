// The sound engine's only way to the operating system: plain file reads, the
// microsecond and millisecond clocks, sleeping, thread identity, recursive critical
// sections, dynamic libraries and the audio-device change check. Everything above
// this layer is platform-neutral; the implementation lives in the engine's platform
// folder and turns system errors into SoundResult values here and nowhere else.
// Every function may be called from any engine thread.
#pragma once

#include "External/Src/Mixr/src/SoundResult.h"

#include <cstdint>

// ---- Files ---------------------------------------------------------------------

// An open file; SOUND_FILE_INVALID when there is none.
using HSoundFile = intptr_t;
inline constexpr HSoundFile SOUND_FILE_INVALID = -1;

// Opens an existing file for reading. name is UTF-8 text, or UTF-16 (char16_t) when
// wide is set; '\' and '/' both separate. *handle is written in every case
// (SOUND_FILE_INVALID on failure); *size receives the size's low 32 bits. A missing
// file or folder and an invalid name give SOUND_ERR_FILE_NOT_FOUND, every other
// failure (a folder, a device, no permission) SOUND_ERR_FILE_BAD.
SoundResult SoundFileOsOpen(const void* name, uint32_t reserved, bool wide, uint32_t* size, HSoundFile* handle);
// Closes; SOUND_FILE_INVALID gives SOUND_ERR_FILE_BAD.
SoundResult SoundFileOsClose(HSoundFile handle);
// Reads up to count bytes; *read receives the bytes read. SOUND_ERR_FILE_EOF when
// fewer than count arrived, SOUND_ERR_FILE_BAD when the read failed.
SoundResult SoundFileOsRead(HSoundFile handle, void* buffer, uint32_t count, uint32_t* read);
// Moves to position bytes from the start; SOUND_ERR_FILE_BAD on failure.
SoundResult SoundFileOsSeek(HSoundFile handle, uint32_t position);

// ---- Time, sleep, threads --------------------------------------------------------

// Microseconds of the high-resolution counter, low 32 bits (wraps after ~71 minutes).
SoundResult SoundTimeGetUs(uint32_t* time);
// The system's millisecond tick clock.
SoundResult SoundTimeGetMs(uint32_t* time);
SoundResult SoundSleep(uint32_t ms);
// The calling thread's system id (never 0).
SoundResult SoundThreadGetCurrentId(uint32_t* id);

// ---- Critical sections -------------------------------------------------------------

// A recursive lock: the owning thread may enter again and leaves as often as it entered.
struct SoundCrit;

// A new critical section from the pool, or with useStatic the one static record (for
// the memory pool, whose lock cannot come from the pool). Null out: INVALID_PARAM.
SoundResult SoundCritCreate(SoundCrit** crit, bool useStatic);
// Deletes it and, unless it is the static record, frees it. Null: INVALID_PARAM.
SoundResult SoundCritDelete(SoundCrit* crit);
SoundResult SoundCritEnter(SoundCrit* crit);
SoundResult SoundCritLeave(SoundCrit* crit);

// Scope guard for a critical section.
class CSoundCritLock {
public:
    explicit CSoundCritLock(SoundCrit* crit) : m_crit(crit) { SoundCritEnter(m_crit); }
    ~CSoundCritLock() { SoundCritLeave(m_crit); }
    CSoundCritLock(const CSoundCritLock&) = delete;
    CSoundCritLock& operator=(const CSoundCritLock&) = delete;

private:
    SoundCrit* m_crit;
};

// ---- Libraries ---------------------------------------------------------------------

using HSoundLibrary = void*;

// Loads a library; null argument INVALID_PARAM, failure FILE_NOT_FOUND.
SoundResult SoundLibraryLoad(const char* name, HSoundLibrary* library);
// A symbol's address; null handle or out INVALID_PARAM, a missing one SOUND_ERR_FORMAT
// with *address null.
SoundResult SoundLibraryGetSymbol(HSoundLibrary library, const char* name, void** address);
// Unloads; a null handle or a failing unload INVALID_PARAM.
SoundResult SoundLibraryFree(HSoundLibrary library);

// ---- Audio devices -------------------------------------------------------------------

// Counts the wave output plus input devices; *changed is true when a count was seen
// before and this one differs. The first call after start (or a reset) reports no change.
SoundResult SoundDevicesChanged(bool* changed);
// Forgets the last seen count, as at start.
void SoundDevicesReset();

// ---- Platform details for the engine's own modules ------------------------------------

// True when the processor's SSE paths may be used.
bool SoundCpuHasSse();
// Forces the scalar paths (true) or restores the processor's answer (false).
void SoundCpuForceScalar(bool force);

// The engine's stand-in for the C library's rand: 0..32767 from one engine-wide
// sequence that tests restart with SoundRandSeed.
int32_t SoundRand();
void SoundRandSeed(uint32_t seed);

// Asks the scheduler to treat the calling thread as a real-time audio thread ("Pro
// Audio"); best effort, INVALID_PARAM when the system refuses.
SoundResult SoundThreadOsProAudio();

// Names the calling thread (the system keeps at most 15 bytes) and sets its priority
// by code (-2 lowest .. 3 time critical), as far as the system allows the process.
void SoundThreadOsSetup(const char* name, int32_t priority);

// The sound cache: turns a request (file name and flags) into an entry that holds the
// file's playable form: a decoded device buffer that every sound of the entry
// duplicates, the means to open a stream per sound for long compressed data, or a
// sound script's code. Entries no sound uses wait in a least-recently-used list that is
// trimmed to a byte budget.
// Policies: all on the interactive thread. One entry per name (ignoring case) and
// capability bits. A missing file is logged once and leaves an unusable entry whose
// sounds fail to start. One-shot sounds are shed when decoding is busy or their type
// is inaudible. Entries in use are never trimmed.
#pragma once

#include "Engine/Sound/SndDevice.h"

#include <cstdint>

class CSoundHandle;

// Budgets by physical memory.
inline constexpr uint32_t SND_CACHE_BUDGET_SMALL = 0x1000000;
inline constexpr uint32_t SND_CACHE_BUDGET_MEDIUM = 0x2000000;
inline constexpr uint32_t SND_CACHE_BUDGET_LARGE = 0x4000000;

// Finds or loads the entry of a file and creates the request's sound in it.
void SndCacheRequest(const char16_t* name, CSoundHandle* handle, uint32_t flags, const SndInfo& info);
// Sets the budget from the machine's memory and the device preference.
void SndCacheInit();
// The budget for physical memory in MB and a device preference.
uint32_t SndCacheBudgetFor(uint32_t physicalMb, uint32_t devicePreference);
// Loads every pending entry (per update).
void SndCacheLoadPending();
// Destroys unused entries, least recently used first, while the bytes reach the budget.
void SndCacheTrim();
// Every sound of every entry recomputes its volume for a type change.
void SndCacheApplyTypeVolume(uint32_t type);
// Destroys every entry that is not a sound script (re-initialisation).
void SndCacheDropDeviceData();
// Destroys every entry.
void SndCacheShutdown();
// Bytes counted, entries alive (diagnostics and tests).
uint32_t SndCacheGetBytes();
uint32_t SndCacheCountEntries();
// Requests that found no entry of their own and made one, since start.
uint32_t SndCacheCountMisses();

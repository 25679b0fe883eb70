// Two allocators that keep the mixer from allocating while it runs. The speaker-level
// pool lends each virtual channel one level matrix (speakers x maximum input
// channels floats) and keeps the memory when it comes back. The connection pool hands
// out DSP connections in blocks of whole 128s, each with its level memory attached,
// and takes them back onto a free list; it grows by whole blocks, up to 128 blocks.
#pragma once

#include "External/Src/Mixr/src/SoundList.h"
#include "External/Src/Mixr/src/SoundResult.h"

#include <cstdint>

class SoundSystem;
class SoundDspConnection;

struct SoundLevelPoolEntry {
    uint8_t inUse;
    float* matrix;
};

struct SoundLevelPool {
    SoundSystem* system = nullptr;
    SoundLevelPoolEntry* entries = nullptr;  // one per virtual channel, made on first use
    int32_t count = 0;
};

// Rows of a channel's matrix (its row length is the system's maximum input channels).
int32_t SoundLevelPoolRows(const SoundSystem* system);
// A zeroed matrix for a channel; MEMORY when memory runs out.
SoundResult SoundLevelPoolAlloc(SoundLevelPool* pool, float** matrix);
// Marks the entry holding matrix free (its memory stays); unknown pointers are ignored.
SoundResult SoundLevelPoolFree(SoundLevelPool* pool, float* matrix);
// Frees every matrix and the entries.
SoundResult SoundLevelPoolRelease(SoundLevelPool* pool);

inline constexpr int32_t SOUND_CONNECTION_BLOCKS = 128;

struct SoundConnectionPool {
    SoundSystem* system = nullptr;
    SoundDspConnection* blocks[SOUND_CONNECTION_BLOCKS] = {};
    void* rawBlocks[SOUND_CONNECTION_BLOCKS] = {};
    SoundListNode* nodeArrays[SOUND_CONNECTION_BLOCKS] = {};
    float* levelMemory[SOUND_CONNECTION_BLOCKS] = {};
    int32_t maxInputs = 0;
    int32_t maxOutputs = 0;
    int32_t perBlock = 0;
    SoundListNode usedList;  // nodes' owners are the connections
    SoundListNode freeList;
};

// Builds block 0 for count connections (rounded up to whole 128s, above count).
SoundResult SoundConnectionPoolInit(SoundConnectionPool* pool, SoundSystem* system, int32_t count,
                                    int32_t maxOutputs, int32_t maxInputs);
// A connection with empty links; with lock, under the system's connection lock.
SoundResult SoundConnectionPoolAlloc(SoundConnectionPool* pool, SoundDspConnection** connection, bool lock);
// Unlinks the connection from its units and puts it back.
SoundResult SoundConnectionPoolFree(SoundConnectionPool* pool, SoundDspConnection* connection, bool lock);
SoundResult SoundConnectionPoolRelease(SoundConnectionPool* pool);

/*
 * Lends out level matrices and DSP connections from memory that is kept until the pool is
 * released. The level pool searches a flat array of entries and allocates a matrix only when no
 * returned one is waiting. The connection pool moves each connection's list node between a free
 * and a used list, and builds another block when the free list runs dry. It must be initialised
 * before use and can lock around its lists, whereas the level pool takes no lock.
 */
#include "External/Src/Mixr/src/SoundConnectionPool.h"

#include "External/Src/Mixr/src/SoundDspConnection.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <algorithm>
#include <cstring>
#include <new>

// Matrix speaker mode gets six rows whatever the number of output channels.
int32_t SoundLevelPoolRows(const SoundSystem* system) {
    return system->m_speakerMode == SOUND_SPEAKERMODE_MATRIX ? 6 : system->m_outputChannels;
}

namespace {

// Rows and columns of each connection's matrices. A one-speaker output still gets two
// rows: the pan law always writes left and right.
int32_t Rows(const SoundConnectionPool* pool) {
    return std::max(pool->maxOutputs, 2);
}
int32_t Columns(const SoundConnectionPool* pool) {
    return std::max(Rows(pool), pool->maxInputs);
}

// Builds one block of connections with their nodes and level memory, and puts them all on the free
// list. The slot is written only after all three allocations succeed, so a failure leaves it empty
// for another try.
SoundResult BuildBlock(SoundConnectionPool* pool, int32_t slot) {
    int32_t n = pool->perBlock;
    // Three matrices per connection. With 6 outputs and 2 inputs there are 6 rows and 6 columns,
    // so 108 floats for each connection.
    size_t cells = static_cast<size_t>(Rows(pool)) * Columns(pool) * 3;
    void* raw = SOUND_ALLOC(static_cast<uint32_t>(sizeof(SoundDspConnection) * n + 16));
    auto* nodes = static_cast<SoundListNode*>(SOUND_ALLOC(static_cast<uint32_t>(sizeof(SoundListNode) * n)));
    auto* levels = static_cast<float*>(SOUND_ALLOC_ZERO(static_cast<uint32_t>(cells * n * sizeof(float))));
    if (!raw || !nodes || !levels) {
        if (raw)
            SOUND_FREE(raw);
        if (nodes)
            SOUND_FREE(nodes);
        if (levels)
            SOUND_FREE(levels);
        return SOUND_ERR_MEMORY;
    }
    // Rounds up to a 16-byte boundary, 0x1008 becoming 0x1010; the 16 spare bytes in the
    // allocation make room for it. The raw pointer is kept because it is the one that must be
    // freed.
    auto* block = reinterpret_cast<SoundDspConnection*>((reinterpret_cast<uintptr_t>(raw) + 15) & ~uintptr_t{15});
    pool->rawBlocks[slot] = raw;
    pool->blocks[slot] = block;
    pool->nodeArrays[slot] = nodes;
    pool->levelMemory[slot] = levels;
    float* cursor = levels;
    for (int32_t i = 0; i < n; ++i) {
        SoundDspConnection* connection = new (&block[i]) SoundDspConnection;
        // The cursor is passed by address so that each connection takes its own share of the
        // block's level memory.
        SoundDspConnectionAttach(connection, &cursor, Rows(pool), Columns(pool));
        SoundDspConnectionReset(connection);
        SoundListNode* node = new (&nodes[i]) SoundListNode;
        node->owner = connection;
        // Node and connection point at each other: allocation goes from the node to its
        // connection, and freeing goes the other way.
        connection->m_poolNode = node;
        node->AddAfter(&pool->freeList);
    }
    return SOUND_OK;
}

}  // namespace

SoundResult SoundLevelPoolAlloc(SoundLevelPool* pool, float** matrix) {
    SoundSystem* system = pool->system;
    // The row count and maximum input channels must not change while the pool holds matrices,
    // since a returned matrix is cleared with the size worked out now.
    uint32_t bytes = static_cast<uint32_t>(SoundLevelPoolRows(system) * system->m_maxInputChannels * sizeof(float));
    if (!pool->entries) {
        int32_t count = system->m_numChannels;
        if (count > 0)
            pool->entries = static_cast<SoundLevelPoolEntry*>(SOUND_ALLOC_ZERO(count * sizeof(SoundLevelPoolEntry)));
        if (!pool->entries)
            return SOUND_ERR_MEMORY;
        // Set only once the array exists, so the loops here never run over a null array.
        pool->count = count;
    }
    // Remembers the first entry that has no matrix yet, used only if the search finds no returned
    // matrix.
    int32_t empty = -1;
    for (int32_t i = 0; i < pool->count; ++i) {
        SoundLevelPoolEntry& entry = pool->entries[i];
        if (!entry.inUse && entry.matrix) {
            memset(entry.matrix, 0, bytes);
            entry.inUse = 1;
            *matrix = entry.matrix;
            return SOUND_OK;
        }
        if (!entry.matrix && empty < 0)
            empty = i;
    }
    // Every entry's matrix is lent out; the pool does not grow beyond one per channel.
    if (empty < 0)
        return SOUND_ERR_MEMORY;
    float* made = static_cast<float*>(SOUND_ALLOC_ZERO(bytes));
    if (!made)
        return SOUND_ERR_MEMORY;
    pool->entries[empty].matrix = made;
    pool->entries[empty].inUse = 1;
    *matrix = made;
    return SOUND_OK;
}

SoundResult SoundLevelPoolFree(SoundLevelPool* pool, float* matrix) {
    for (int32_t i = 0; i < pool->count; ++i) {
        if (pool->entries[i].matrix == matrix)
            pool->entries[i].inUse = 0;
    }
    return SOUND_OK;
}

SoundResult SoundLevelPoolRelease(SoundLevelPool* pool) {
    for (int32_t i = 0; i < pool->count; ++i) {
        if (pool->entries[i].matrix)
            SOUND_FREE(pool->entries[i].matrix);
    }
    if (pool->entries)
        SOUND_FREE(pool->entries);
    // With the array pointer cleared, the next allocation builds the pool anew.
    pool->entries = nullptr;
    pool->count = 0;
    return SOUND_OK;
}

SoundResult SoundConnectionPoolInit(SoundConnectionPool* pool, SoundSystem* system, int32_t count,
                                    int32_t maxOutputs, int32_t maxInputs) {
    if (count < 0)
        return SOUND_ERR_INVALID_PARAM;
    pool->system = system;
    // Forgets the old pointers without freeing them, so a pool already in use must be released
    // before it is initialised again.
    for (int32_t i = 0; i < SOUND_CONNECTION_BLOCKS; ++i) {
        pool->blocks[i] = nullptr;
        pool->rawBlocks[i] = nullptr;
        pool->nodeArrays[i] = nullptr;
        pool->levelMemory[i] = nullptr;
    }
    // Always rounds to above count: 0 and 127 give 128, while 128 gives 256.
    pool->perBlock = ((count + 128) / 128) * 128;
    pool->maxOutputs = maxOutputs;
    pool->maxInputs = maxInputs;
    pool->usedList.Remove();
    pool->freeList.Remove();
    return BuildBlock(pool, 0);
}

SoundResult SoundConnectionPoolAlloc(SoundConnectionPool* pool, SoundDspConnection** connection, bool lock) {
    if (!pool->system)
        return SOUND_ERR_UNINITIALIZED;
    if (!connection)
        return SOUND_ERR_INVALID_PARAM;
    SoundCrit* crit = pool->system->m_dspConnectionCrit;
    // With lock false nothing here guards the lists, so the caller must.
    if (lock)
        SoundCritEnter(crit);
    SoundResult result = SOUND_OK;
    if (pool->freeList.IsEmpty()) {
        int32_t slot = 0;
        while (slot < SOUND_CONNECTION_BLOCKS && pool->blocks[slot])
            ++slot;
        // Building happens under the same lock as the list change. Once all 128 slots are filled,
        // the result is SOUND_ERR_INTERNAL.
        result = slot < SOUND_CONNECTION_BLOCKS ? BuildBlock(pool, slot) : SOUND_ERR_INTERNAL;
    }
    if (result == SOUND_OK) {
        SoundListNode* node = pool->freeList.next;
        auto* taken = static_cast<SoundDspConnection*>(node->owner);
        taken->m_inputNode.Remove();
        taken->m_outputNode.Remove();
        node->Remove();
        node->AddAfter(&pool->usedList);
        *connection = taken;
    }
    if (lock)
        SoundCritLeave(crit);
    return result;
}

SoundResult SoundConnectionPoolFree(SoundConnectionPool* pool, SoundDspConnection* connection, bool lock) {
    if (!connection)
        return SOUND_ERR_INVALID_PARAM;
    SoundCrit* crit = pool->system ? pool->system->m_dspConnectionCrit : nullptr;
    if (lock && crit)
        SoundCritEnter(crit);
    // The links and units are cleared before the node joins the free list, so that a waiting
    // connection is tied to no unit.
    connection->m_inputNode.Remove();
    connection->m_outputNode.Remove();
    connection->m_inputUnit = nullptr;
    connection->m_outputUnit = nullptr;
    connection->m_poolNode->Remove();
    connection->m_poolNode->AddAfter(&pool->freeList);
    if (lock && crit)
        SoundCritLeave(crit);
    return SOUND_OK;
}

SoundResult SoundConnectionPoolRelease(SoundConnectionPool* pool) {
    for (int32_t i = 0; i < SOUND_CONNECTION_BLOCKS; ++i) {
        if (pool->rawBlocks[i])
            SOUND_FREE(pool->rawBlocks[i]);
        if (pool->nodeArrays[i])
            SOUND_FREE(pool->nodeArrays[i]);
        if (pool->levelMemory[i])
            SOUND_FREE(pool->levelMemory[i]);
        pool->blocks[i] = nullptr;
        pool->rawBlocks[i] = nullptr;
        pool->nodeArrays[i] = nullptr;
        pool->levelMemory[i] = nullptr;
    }
    // The lists pointed into the freed blocks.
    new (&pool->usedList) SoundListNode;
    // The heads are constructed afresh rather than unlinked, as unlinking would write to
    // neighbouring nodes that are already freed.
    new (&pool->freeList) SoundListNode;
    // Makes further allocations fail with SOUND_ERR_UNINITIALIZED until the pool is initialised
    // again.
    pool->system = nullptr;
    return SOUND_OK;
}

/*
 * Grows, trims and frees the byte-level ring buffer under TFifo. FifoSetCount4 first drops the
 * oldest elements if the count shrinks, then enlarges the storage, and raises the count last. A
 * push then stores at m_write, so the pointers must describe the old content correctly at each
 * stage.
 */
#include "Base/Rtl/Fifo.h"

#include <cstring>

#include "Base/Os/Exe/ExeHeapCliRelease.h"

// Small buffers double; large ones grow by their step, so a queue that keeps
// growing does not overshoot, and a request far above the size is met exactly.
static uint32_t FifoCalcAlloc(CFifoRaw* fifo, uint32_t minAlloc) {
    uint32_t alloc = fifo->m_alloc;
    if (alloc >= minAlloc)
        return alloc;
    uint32_t doubled = 2 * alloc;
    // An empty buffer or a big request gets exactly what it asks for: 16 elements asked for 40
    // become 40, while asked for 17 they become 32.
    if (!alloc || minAlloc >= (doubled > fifo->m_step ? doubled : fifo->m_step))
        return minAlloc;
    if (fifo->m_step || minAlloc >= 64) {
        if (!fifo->m_step)
            fifo->m_step = 64;
        uint32_t step = fifo->m_step;
        if (alloc + step >= minAlloc)
            return alloc + step;
        // Rounds up to whole steps: with step 10, a need of 145 gives 150.
        return (minAlloc + step - 1) / step * step;
    }
    return doubled;
}

void FifoSetCount4(CFifoRaw* fifo, uint32_t elementBytes, uint32_t minAlloc, uint32_t count) {
    uint32_t newAlloc = FifoCalcAlloc(fifo, minAlloc);

    if (count < fifo->m_count) {
        fifo->m_read += size_t{fifo->m_count - count} * elementBytes;
        if (fifo->m_read >= fifo->m_end)
            fifo->m_read -= fifo->m_end - fifo->m_start;
        fifo->m_count = count;
    }

    if (newAlloc != fifo->m_alloc) {
        size_t newBytes = size_t{newAlloc} * elementBytes;
        // The content wraps when the write position has come round to (or
        // before) the read position.
        bool wraps = fifo->m_count && fifo->m_write <= fifo->m_read;
        void* grown = fifo->m_start ? MEMREALLOC(fifo->m_start, newBytes, MEM_FLAG_INPLACE) : nullptr;
        if (grown) {
            uint8_t* newEnd = fifo->m_start + newBytes;
            if (wraps) {
                // The older part runs to the storage end, so it moves to the new end: growing 8
                // bytes to 12 with the read position at 6 moves two bytes to 10.
                size_t headBytes = fifo->m_end - fifo->m_read;
                std::memmove(newEnd - headBytes, fifo->m_read, headBytes);
                fifo->m_read = newEnd - headBytes;
            }
            fifo->m_end = newEnd;
        } else {
            auto* block = static_cast<uint8_t*>(MEMALLOC(newBytes, 0));
            size_t bytes = size_t{fifo->m_count} * elementBytes;
            if (bytes) {
                size_t headBytes = wraps ? static_cast<size_t>(fifo->m_end - fifo->m_read) : bytes;
                std::memcpy(block, fifo->m_read, headBytes);
                std::memcpy(block + headBytes, fifo->m_start, bytes - headBytes);
            }
            MEMFREE(fifo->m_start);
            fifo->m_start = block;
            fifo->m_read = block;
            fifo->m_write = block + bytes;
            fifo->m_end = block + newBytes;
        }
        fifo->m_alloc = newAlloc;
    }

    // Raised only now, because the new slots hold nothing yet and must not be copied above.
    if (count > fifo->m_count)
        fifo->m_count = count;
}

void FifoDestroy(CFifoRaw* fifo) {
    MEMFREE(fifo->m_start);
    // Survives the reset, so a reused buffer keeps its growth step.
    uint32_t step = fifo->m_step;
    *fifo = CFifoRaw{};
    fifo->m_step = step;
}

// Ring buffers of plain elements of one size.
// Elements live in [read, storage end) and then [storage start, write) when the
// content wraps. Growth keeps the content in order, first trying to enlarge the
// block in place. Ring buffers do not lock: their owners do.
#pragma once

#include <cstdint>
#include <type_traits>

#include "Base/Os/Assert.h"

struct CFifoRaw {
    uint8_t* m_start = nullptr;
    uint32_t m_alloc = 0;  // elements allocated
    uint32_t m_step = 0;   // growth step in elements; 0 = none yet
    uint32_t m_count = 0;
    uint8_t* m_read = nullptr;
    uint8_t* m_write = nullptr;
    uint8_t* m_end = nullptr;
};

// Grows the storage to at least minAlloc elements (growth rule) and sets the
// count: a smaller count drops the oldest elements; a larger one only raises
// the count, for a push that stores at the write position next.
void FifoSetCount4(CFifoRaw* fifo, uint32_t elementBytes, uint32_t minAlloc, uint32_t count);
// Frees the storage and empties the buffer.
void FifoDestroy(CFifoRaw* fifo);

template <class T>
class TFifo : public CFifoRaw {
    static_assert(std::is_trivially_copyable_v<T>, "elements are moved as bytes");

public:
    explicit TFifo(uint32_t growthStep = 0) { m_step = growthStep; }
    ~TFifo() { FifoDestroy(this); }
    TFifo(const TFifo&) = delete;
    TFifo& operator=(const TFifo&) = delete;

    uint32_t Count() const { return m_count; }
    uint32_t Alloc() const { return m_alloc; }
    // FifoSetCount4 for elements of T.
    void SetCount(uint32_t minAlloc, uint32_t count) { FifoSetCount4(this, sizeof(T), minAlloc, count); }

    // Appends an element as the newest.
    void Push(const T& value) {
        SetCount(m_count + 1, m_count + 1);
        *reinterpret_cast<T*>(m_write) = value;
        m_write += sizeof(T);
        if (m_write == m_end)
            m_write = m_start;
    }
    // Removes and returns the oldest element.
    T Pop() {
        ASSERT(m_count);
        T value = *reinterpret_cast<const T*>(m_read);
        m_read += sizeof(T);
        if (m_read == m_end)
            m_read = m_start;
        --m_count;
        return value;
    }
};

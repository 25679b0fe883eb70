// Reader/writer lock whose whole state is one 32-bit word changed by
// compare-and-swap: taking and releasing it for reading costs one atomic
// operation while no writer is about. Blocked readers sleep on a counting
// semaphore, a blocked writer on an auto-reset event. Writers have priority: a
// reader that arrives while a writer waits queues behind it. Not re-entrant for
// a reader that would have to wait behind a writer.
#pragma once

#include <atomic>
#include <cstdint>

// m_status: bits 0-9 readers holding, 10-19 readers waiting, 20-29 writers
// waiting, bit 31 a writer holds the lock; bit 30 is unused.
inline constexpr uint32_t CLOCK_READERS_HOLDING = 0x000003FF;
inline constexpr uint32_t CLOCK_READERS_WAITING = 0x000FFC00;
inline constexpr uint32_t CLOCK_WRITERS_WAITING = 0x3FF00000;
inline constexpr uint32_t CLOCK_WRITER_HOLDS = 0x80000000;
inline constexpr uint32_t CLOCK_READER_WAIT = 1 << 10;
inline constexpr uint32_t CLOCK_WRITER_WAIT = 1 << 20;

// Bytes of the reader semaphore and of the writer event (an auto-reset event: one
// signal releases one waiter, or the next to wait); their layouts are the system's.
inline constexpr uint32_t CLOCK_SEMAPHORE_BYTES = 32;
inline constexpr uint32_t CLOCK_EVENT_BYTES = 96;

class CLock {
public:
    CLock();
    // Nobody may hold or wait for the lock any more. (May throw only when a
    // test turns the fatal assertion into an exception.)
    ~CLock() noexcept(false);
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;

    std::atomic<uint32_t> m_status;
    alignas(8) unsigned char m_readerSemaphore[CLOCK_SEMAPHORE_BYTES];
    alignas(8) unsigned char m_writerEvent[CLOCK_EVENT_BYTES];
};

// Takes the lock for reading; returns when held.
void CLockReaderLock(CLock* lock);
// Releases a read hold.
void CLockReaderUnlock(CLock* lock);
// Takes the lock for writing; returns when held alone.
void CLockWriterLock(CLock* lock);
// Releases the write hold: to the next waiting writer, else to every waiting reader.
void CLockWriterUnlock(CLock* lock);

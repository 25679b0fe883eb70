/*
 * Tests the reader-writer lock through its status word, which adds up the holding readers, the
 * waiting readers and writers, and a mark for a holding writer. Tests that need a certain queue
 * start a thread and then wait until the word shows it queued, so the order of arrival is fixed
 * without sleeping. Only then is the lock released and the hand-over checked. Most tests end by
 * expecting the word back at 0, which shows that no count was lost.
 */
#include "Base/Os/OsLock.h"

#include "Support/Fatal.h"

#include <atomic>
#include <new>
#include <thread>
#include <vector>

namespace OsLockTest_cpp {

// Spins until the lock word shows the state a test is waiting for.
static void AwaitStatus(const CLock& lock, uint32_t status) {
    // There is no time limit: if the lock does not reach this state, the test hangs instead of
    // failing.
    while (lock.m_status.load() != status)
        std::this_thread::yield();
}

TEST(CLock, ReadersAloneShareTheLockWithoutWaiting) {
    CLock lock;
    CLockReaderLock(&lock);
    CLockReaderLock(&lock);
    EXPECT_EQ(lock.m_status.load(), 2u);
    // Another reader gets in at once; had it waited on the semaphore, nobody would wake it.
    std::thread([&] {
        CLockReaderLock(&lock);
        CLockReaderUnlock(&lock);
    }).join();
    CLockReaderUnlock(&lock);
    CLockReaderUnlock(&lock);
    EXPECT_EQ(lock.m_status.load(), 0u);
    int semaphoreCount = -1;
    sem_getvalue(reinterpret_cast<sem_t*>(lock.m_readerSemaphore), &semaphoreCount);
    // A post left over in the semaphore would later let a reader through that ought to wait.
    EXPECT_EQ(semaphoreCount, 0);
}

TEST(CLock, WaitingWriterGoesBeforeLaterReaders) {
    CLock lock;
    std::vector<int> order;  // appended only while holding the lock
    CLockReaderLock(&lock);

    std::thread writer([&] {
        CLockWriterLock(&lock);
        order.push_back(1);
        CLockWriterUnlock(&lock);
    });
    // The writer must be queued before the reader starts. Otherwise the reader could join the one
    // already holding the lock and finish first.
    AwaitStatus(lock, 1 + CLOCK_WRITER_WAIT);
    std::thread reader([&] {
        CLockReaderLock(&lock);
        order.push_back(2);
        CLockReaderUnlock(&lock);
    });
    AwaitStatus(lock, 1 + CLOCK_WRITER_WAIT + CLOCK_READER_WAIT);
    EXPECT_TRUE(order.empty());

    CLockReaderUnlock(&lock);  // the last reader hands over to the writer
    writer.join();
    reader.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(lock.m_status.load(), 0u);
}

TEST(CLock, WriterHandsOverToWaitingWriterThenToAllReaders) {
    CLock lock;
    std::atomic<int> readersIn{0};
    CLockWriterLock(&lock);
    EXPECT_EQ(lock.m_status.load(), CLOCK_WRITER_HOLDS);

    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            CLockReaderLock(&lock);
            ++readersIn;
            CLockReaderUnlock(&lock);
        });
    }
    AwaitStatus(lock, CLOCK_WRITER_HOLDS + 3 * CLOCK_READER_WAIT);
    // Starts as true so that the test also fails if the writer does not get to store its answer.
    bool secondWriterSawReaders = true;
    std::thread writer([&] {
        CLockWriterLock(&lock);
        secondWriterSawReaders = readersIn.load() != 0;
        CLockWriterUnlock(&lock);
    });
    AwaitStatus(lock, CLOCK_WRITER_HOLDS + 3 * CLOCK_READER_WAIT + CLOCK_WRITER_WAIT);

    // This one release starts the whole chain: the waiting writer goes first although the three
    // readers queued earlier, and its own unlock lets them in.
    CLockWriterUnlock(&lock);
    writer.join();
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_FALSE(secondWriterSawReaders);
    EXPECT_EQ(readersIn.load(), 3);
    EXPECT_EQ(lock.m_status.load(), 0u);
}

TEST(CLock, ReadersAndWritersExcludeEachOther) {
    CLock lock;
    std::atomic<int> readersActive{0}, writersActive{0};
    std::atomic<bool> broken{false};
    int counter = 0;  // written by writers only, under the lock
    constexpr int kThreads = 4, kRounds = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // The thread number shifts the pattern so that writers and readers mix. Each
                // thread writes in 500 / 4 = 125 rounds, which makes 4 * 125 = 500 in total, the
                // count checked at the end.
                if ((i + t) % 4 == 0) {
                    CLockWriterLock(&lock);
                    if (++writersActive != 1 || readersActive.load())
                        broken = true;
                    ++counter;
                    --writersActive;
                    CLockWriterUnlock(&lock);
                } else {
                    CLockReaderLock(&lock);
                    // Each side raises its own counter before reading the other's, so if a reader
                    // and a writer overlap, at least one of them sees it.
                    ++readersActive;
                    if (writersActive.load())
                        broken = true;
                    --readersActive;
                    CLockReaderUnlock(&lock);
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(broken.load());
    EXPECT_EQ(counter, kThreads * kRounds / 4);
    EXPECT_EQ(lock.m_status.load(), 0u);
}

TEST(CLock, MisuseIsFatal) {
    CLock lock;
    EXPECT_FATAL(CLockReaderUnlock(&lock), "CLock: reader not owned");
    EXPECT_FATAL(CLockWriterUnlock(&lock), "CLock: writer not owned");
    CLockWriterLock(&lock);
    // Held for writing does not count as held for reading, so the status is not 0 here and the
    // call must still be refused.
    EXPECT_FATAL(CLockReaderUnlock(&lock), "CLock: reader not owned");
    CLockWriterUnlock(&lock);

    // Destroying a lock that is held, for reading or for writing.
    void (*const takes[])(CLock*) = {CLockReaderLock, CLockWriterLock};
    for (auto take : takes) {
        // Raw storage keeps the compiler from adding a destructor call at the end of the scope,
        // which would hit the same check again outside EXPECT_FATAL.
        alignas(CLock) unsigned char storage[sizeof(CLock)];
        CLock* held = new (storage) CLock;
        take(held);
        EXPECT_FATAL(held->~CLock(), "!m_status");
    }
}

}  // namespace OsLockTest_cpp

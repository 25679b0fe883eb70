#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/Prop.h"

#include "Support/Fatal.h"

#include <cstring>
#include <string>
#include <unistd.h>
#include <thread>

namespace ExeHeapTest_cpp {

TEST(Heap, ZeroByteBlockIsValidAndFreeable) {
    void* p = MEMALLOC(0, MEM_FLAG_ZERO);
    ASSERT_NE(p, nullptr);
    MEMFREE(p);
    MEMFREE(nullptr);
}

TEST(Heap, OversizeRequestIsFatal) {
    EXPECT_FATAL(MEMALLOC(0x7FFFFFFF, 0), "bytes < MAX_ALLOC");
    void* p = MEMALLOC(8, 0);
    EXPECT_FATAL(MEMREALLOC(p, 0x7FFFFFFF, 0), "bytes < MAX_ALLOC");
    MEMFREE(p);
}

TEST(Heap, ReallocKeepsContentAndDoesNotZeroGrowth) {
    auto* p = static_cast<unsigned char*>(MEMREALLOC(nullptr, 16, MEM_FLAG_ZERO));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(p[i], 0);
    std::memset(p, 0xAB, 16);
    p = static_cast<unsigned char*>(MEMREALLOC(p, 4096, MEM_FLAG_ZERO));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(p[i], 0xAB);
    MEMFREE(p);
}

TEST(Heap, InPlaceResizeFailsWithoutMovingTheBlock) {
    auto* p = static_cast<unsigned char*>(MEMALLOC(32, 0));
    std::memset(p, 0x5A, 32);
    EXPECT_EQ(MEMREALLOC(p, 1 << 20, MEM_FLAG_INPLACE), nullptr);
    EXPECT_EQ(p[31], 0x5A);
    EXPECT_EQ(MEMREALLOC(p, 16, MEM_FLAG_INPLACE), p);
    EXPECT_GE(MemSize(p), 16u);
    MEMFREE(p);
}

TEST(Heap, PropertyContextIsPerThread) {
    auto* mine = reinterpret_cast<PropContext*>(0x1000);
    PropContextSet(mine);
    PropContext* seen = mine;
    std::thread([&] { seen = PropContextGet(); }).join();
    EXPECT_EQ(seen, nullptr);
    EXPECT_EQ(PropContextGet(), mine);
    PropContextSet(nullptr);
}

// Where the blocks made below go, so that the optimiser cannot drop a new-expression with its
// delete (which it may) and leave nothing to count.
static void* volatile s_kept = nullptr;

TEST(Heap, TheThreadsHeapCallsAreCountedNewAndContainersIncluded) {
    const uint64_t start = MemGetThreadAllocCount();
    void* p = MEMALLOC(32, 0);
    p = MEMREALLOC(p, 16, MEM_FLAG_INPLACE);  // fits where it is: no heap call
    p = MEMREALLOC(p, 1 << 16, 0);
    MEMFREE(p);
    EXPECT_EQ(MemGetThreadAllocCount() - start, 2u);
    auto* object = new int(5);
    s_kept = object;
    std::string text(100, 'x');
    s_kept = text.data();
    delete object;
    EXPECT_EQ(MemGetThreadAllocCount() - start, 4u);
    // Another thread's calls are its own: starting one that allocates costs this thread as
    // much as starting one that does not.
    uint64_t seen = 0;
    auto started = [&](uint32_t allocations) {
        const uint64_t before = MemGetThreadAllocCount();
        std::thread([&] {
            const uint64_t mine = MemGetThreadAllocCount();
            for (uint32_t i = 0; i < allocations; ++i) {
                auto* block = new int(1);
                s_kept = block;
                delete block;
            }
            seen = MemGetThreadAllocCount() - mine;
        }).join();
        return MemGetThreadAllocCount() - before;
    };
    const uint64_t quiet = started(0);
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(started(100), quiet);
    EXPECT_EQ(seen, 100u);
}

TEST(Heap, SystemStatusIsPlausible) {
    MemStatus status{};
    MemGetSystemStatus(&status);
    EXPECT_GT(status.totalPhysMb, 0u);
    EXPECT_LE(status.availPhysMb, status.totalPhysMb);
    EXPECT_LE(status.memoryLoad, 100u);
}

TEST(HeapDeath, OutOfMemoryIsReportedOnceAndWritesNoHeapReport) {
    // Exit codes of the child: 0 all as expected, 2 wrong report, 3 the second thread
    // went on, 4 a heap report file appeared.
    EXPECT_EXIT(
        {
            std::string folder = ::testing::TempDir() + "KsHeapXXXXXX";
            if (!mkdtemp(folder.data()) || chdir(folder.c_str()) != 0)
                _exit(5);
            try {
                MemOutOfMemory("Caller.cpp", 42);
            } catch (const FatalError& error) {
                if (std::string(error.what()) != "Out of memory" || error.file != "Caller.cpp" ||
                    error.line != 42)
                    _exit(2);
            }
            // Only the first thread reports; a later one just ends.
            bool wentOn = false;
            std::thread([&] {
                MemOutOfMemory("Other.cpp", 7);
                wentOn = true;
            }).join();
            int code = wentOn ? 3 : access("MemErr.log", F_OK) == 0 ? 4 : 0;
            if (chdir("/") != 0 || rmdir(folder.c_str()) != 0)
                code = 4;  // something was left in the folder
            _exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace ExeHeapTest_cpp

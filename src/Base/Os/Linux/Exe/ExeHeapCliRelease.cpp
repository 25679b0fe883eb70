#include "Base/Os/Exe/ExeHeapCliRelease.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Prop.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>

static std::atomic<bool> s_outOfMemory{false};
static std::atomic<bool> s_leakReportDisabled{false};
static thread_local uint64_t s_threadAllocs = 0;

// The heap-report hook (file name, one message box per block). Heap walks are a
// debugging aid this system does not carry, so it is bound to the empty function:
// no "MemErr.log" or "MemLeak.log" is ever written.
static void (*const s_heapReport)(...) = EmptyFunction;

void* MemAlloc(size_t bytes, uint32_t flags, const char* file, int line) {
    ASSERT(bytes < MAX_ALLOC);
    ++s_threadAllocs;
    void* block = std::malloc(bytes ? bytes : 1);
    if (!block)
        MemOutOfMemory(file, line);
    if (flags & MEM_FLAG_ZERO)
        std::memset(block, 0, bytes);
    return block;
}

void* MemAllocCopy(const void* source, size_t bytes, uint32_t flags, const char* file, int line) {
    void* block = MemAlloc(bytes, flags, file, line);
    if (bytes)
        std::memcpy(block, source, bytes);
    return block;
}

void MemFree(void* block) {
    std::free(block);
}

void* MemRealloc(void* block, size_t bytes, uint32_t flags, const char* file, int line) {
    ASSERT(bytes < MAX_ALLOC);
    if (!block)
        return MemAlloc(bytes, flags, file, line);
    if (flags & MEM_FLAG_INPLACE) {
        // The C heap cannot grow a block in place; what it already holds is the limit.
        return malloc_usable_size(block) >= bytes ? block : nullptr;
    }
    ++s_threadAllocs;
    void* moved = std::realloc(block, bytes ? bytes : 1);
    if (!moved)
        MemOutOfMemory(file, line);
    return moved;
}

uint64_t MemGetThreadAllocCount() {
    return s_threadAllocs;
}

size_t MemSize(const void* block) {
    return malloc_usable_size(const_cast<void*>(block));
}

void MemOutOfMemory(const char* file, int line) {
    if (s_outOfMemory.exchange(true)) {
        // Only the first thread to run out reports it.
        pthread_exit(reinterpret_cast<void*>(1));
    }
    s_heapReport("MemErr.log", 0);
    ErrAssertFail("Out of memory", file, line);
}

static uint32_t ToMb(uint64_t bytes) {
    uint64_t mb = bytes >> 20;
    return mb > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(mb);
}

void MemGetSystemStatus(MemStatus* status) {
    struct sysinfo info {};
    sysinfo(&info);
    uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    uint64_t totalPhys = info.totalram * unit;
    uint64_t availPhys = (info.freeram + info.bufferram) * unit;
    status->totalPhysMb = ToMb(totalPhys);
    status->availPhysMb = ToMb(availPhys);
    status->totalPageFileMb = ToMb(totalPhys + info.totalswap * unit);
    status->availPageFileMb = ToMb(availPhys + info.freeswap * unit);

    // The address space is bounded by the process limit when one is set.
    uint64_t totalVirtual = uint64_t{1} << 47;
    struct rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        totalVirtual = limit.rlim_cur;
    struct mallinfo2 heap = mallinfo2();
    uint64_t used = heap.arena + heap.hblkhd;
    status->totalVirtualMb = ToMb(totalVirtual);
    status->availVirtualMb = ToMb(totalVirtual > used ? totalVirtual - used : 0);
    status->memoryLoad =
        totalPhys ? static_cast<uint32_t>((totalPhys - availPhys) * 100 / totalPhys) : 0;
}

void MemDisableLeakReport() {
    s_leakReportDisabled = true;
}

bool MemIsLeakReportDisabled() {
    return s_leakReportDisabled;
}

void MemExitReport() {
    if (!s_leakReportDisabled)
        s_heapReport("MemLeak.log", 1);
    EmptyFunction();
}

namespace {
// Runs the leak report when the process exits normally (a crash report ends the
// process without exit handlers, and disables it besides).
struct CHeapExit {
    ~CHeapExit() { MemExitReport(); }
};
}  // namespace

static CHeapExit s_heapExit;

// The property context is per-thread state like the allocation count; Prop.h reads it inline.
constinit thread_local PropContext* g_propContextCurrent = nullptr;

void PropContextSet(PropContext* context) {
    g_propContextCurrent = context;
}

void EmptyFunction(...) {}

void EmptyFunction2(void*, void*) {}

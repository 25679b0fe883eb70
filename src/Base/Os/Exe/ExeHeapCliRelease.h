// Tagged heap.
// Every allocation names its source file and line; running out of memory never
// returns to the caller but ends in the assertion handler with "Out of memory".
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t MAX_ALLOC = 0x7FFFFFFF;
inline constexpr uint32_t MEM_FLAG_INPLACE = 1;  // MemRealloc only: resize in place or fail
inline constexpr uint32_t MEM_FLAG_ZERO = 2;     // zero-fill a new block

struct MemStatus {
    uint32_t totalPhysMb;
    uint32_t availPhysMb;
    uint32_t totalPageFileMb;
    uint32_t availPageFileMb;
    uint32_t totalVirtualMb;
    uint32_t availVirtualMb;
    uint32_t memoryLoad;  // percent in use
};

// A new block of at least bytes; zero-filled with MEM_FLAG_ZERO; never null.
void* MemAlloc(size_t bytes, uint32_t flags, const char* file, int line);
// MemAlloc followed by a copy of bytes from source.
void* MemAllocCopy(const void* source, size_t bytes, uint32_t flags, const char* file, int line);
// Releases a block of MemAlloc/MemRealloc; null is ignored.
void MemFree(void* block);
// Resizes a block (moving it) or, with MEM_FLAG_INPLACE, in place or returns null.
void* MemRealloc(void* block, size_t bytes, uint32_t flags, const char* file, int line);
// Blocks made or resized (MemAlloc, MemRealloc, and so every global new) on the calling
// thread since it started: lets tests hold steady per-frame work to no heap calls.
uint64_t MemGetThreadAllocCount();
// Usable size of a block as the runtime heap reports it.
size_t MemSize(const void* block);
// Reports exhaustion through the assertion handler; only the first thread reports.
[[noreturn]] void MemOutOfMemory(const char* file, int line);
// Fills the memory status record in MiB.
void MemGetSystemStatus(MemStatus* status);
// Skips the at-exit leak report.
void MemDisableLeakReport();
bool MemIsLeakReportDisabled();
// The at-exit heap report: offers the heap to the (empty) report hook unless disabled.
void MemExitReport();

// The shared do-nothing debugging hooks.
void EmptyFunction(...);
void EmptyFunction2(void*, void*);

#define MEMALLOC(bytes, flags) MemAlloc((bytes), (flags), __FILE__, __LINE__)
#define MEMREALLOC(block, bytes, flags) MemRealloc((block), (bytes), (flags), __FILE__, __LINE__)
#define MEMFREE(block) MemFree(block)

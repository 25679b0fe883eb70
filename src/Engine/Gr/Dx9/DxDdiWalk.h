// The entry walk both device back ends make over a command buffer: the first calling
// thread owns the back end until no device context remains (another thread meanwhile is
// fatal), the FPU runs in single precision for the walk, every record is dispatched in
// turn, and the status of the last one is returned. A record that would not advance the
// walk or would leave the buffer is fatal: the renderer core never writes one.
#pragma once

#include "Engine/Gr/GrDdi.h"

#include <cstdint>
#include <thread>
#include <vector>

struct DxDdiOwner {
    std::thread::id thread;  // default-constructed: no thread bound
};

// Dispatches one record; bytes receives how far the walk advances.
using DxDdiDispatchFn = int32_t (*)(void* arg, const DdiCmdRecord* record, uint32_t* bytes);

// Binds the calling thread (fatal "s_threadId == threadId" when another one owns the back
// end) and walks the buffer. With lostIsDone, statuses 2 and 3 are reported as 0.
int32_t DxDdiWalk(DxDdiOwner* owner, uint32_t byteCount, const void* buffer, DxDdiDispatchFn dispatch, void* arg,
                  bool lostIsDone);

// Drops the table's trailing empty slots; with none left the thread binding ends.
template <class T>
void DxDdiTrim(std::vector<T*>* table, DxDdiOwner* owner) {
    while (!table->empty() && !table->back())
        table->pop_back();
    if (table->empty())
        owner->thread = std::thread::id();
}

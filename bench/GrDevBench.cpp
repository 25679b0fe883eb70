// The device command stream: appending records to a queue and walking them in a back
// end, against the same work on a plain std::vector<std::byte>. Steady state must not
// allocate: the "regrowths" counter reports how often the queue's storage moved while
// measuring (0 expected).
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDevInt.h"

#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kRecords = 1024;
uint64_t s_walked;

// A back end that walks every record and does nothing else.
int32_t WalkingEntry(uint32_t, uint32_t byteCount, const void* buffer) {
    const auto* at = static_cast<const uint8_t*>(buffer);
    const uint8_t* end = at + byteCount;
    uint64_t sum = 0;
    for (; at < end; at += DdiCmdStep(reinterpret_cast<const DdiCmdRecord*>(at)))
        sum += reinterpret_cast<const DdiCmdRecord*>(at)->cmd;
    s_walked += sum;
    return DDI_STATUS_OK;
}

constexpr GrDdiEntryTable kWalking = {{nullptr, WalkingEntry, WalkingEntry, WalkingEntry}};

void BM_GrDevQueueAppendWalk(benchmark::State& state) {
    const GrDdiEntryTable* old = GrDevSetEntryTable(&kWalking);
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
    CGrDevice* devicePtr = GrDevFromHandle(device);
    const void* storage = nullptr;
    int64_t regrowths = -1;  // the first fill grows the queue once
    for (auto _ : state) {
        for (uint32_t i = 0; i < kRecords; ++i) {
            if (i & 1) {
                auto* draw = static_cast<DdiCmdBatchDraw*>(GrDevCommandAlloc(device, GR_QUEUE_RENDER, sizeof(DdiCmdBatchDraw)));
                draw->hdr.cmd = DDI_CMD_BATCH_DRAW_GEOSET;
                draw->modelId = i;
            } else {
                auto* apply = static_cast<DdiCmdFlag*>(GrDevCommandAlloc(device, GR_QUEUE_RENDER, sizeof(DdiCmdFlag)));
                apply->hdr.cmd = DDI_CMD_APPLY_STATE;
                apply->value = i;
            }
        }
        if (devicePtr->m_queue[GR_QUEUE_RENDER].Ptr() != storage) {
            storage = devicePtr->m_queue[GR_QUEUE_RENDER].Ptr();
            ++regrowths;
        }
        GrDevFlush(device);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.counters["regrowths"] = static_cast<double>(regrowths);
    HandleClose(device);
    GrDevSetEntryTable(old);
}
BENCH_CASE(BM_GrDevQueueAppendWalk);

void BM_VectorBytesAppendWalk(benchmark::State& state) {
    std::vector<std::byte> queue;
    for (auto _ : state) {
        for (uint32_t i = 0; i < kRecords; ++i) {
            size_t size = DdiCmdSize((i & 1) ? sizeof(DdiCmdBatchDraw) : sizeof(DdiCmdFlag));
            size_t at = queue.size();
            queue.resize(at + size);
            DdiCmdRecord hdr{static_cast<uint32_t>(size), (i & 1) ? DDI_CMD_BATCH_DRAW_GEOSET : DDI_CMD_APPLY_STATE};
            std::memcpy(queue.data() + at, &hdr, sizeof(hdr));
            std::memcpy(queue.data() + at + sizeof(hdr), &i, sizeof(i));
        }
        WalkingEntry(0, static_cast<uint32_t>(queue.size()), queue.data());
        queue.clear();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCH_CASE(BM_VectorBytesAppendWalk);

}  // namespace

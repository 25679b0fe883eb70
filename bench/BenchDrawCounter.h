// A back end that only counts the geoset draws in the batches it is sent, so a benchmark
// measures the front end's own cost and can check that everything was drawn.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "BenchRatio.h"

inline uint64_t g_benchDraws = 0;

inline int32_t BenchCountingEntry(uint32_t, uint32_t byteCount, const void* buffer) {
    const auto* at = static_cast<const uint8_t*>(buffer);
    const uint8_t* end = at + byteCount;
    while (at < end) {
        const auto* record = reinterpret_cast<const DdiCmdRecord*>(at);
        if (record->cmd == DDI_CMD_DRAW_BATCH) {
            // Walk the batch's own records.
            const uint8_t* inner = at + record->size;
            const uint8_t* batchEnd = at + DdiCmdStep(record);
            for (; inner < batchEnd; inner += reinterpret_cast<const DdiCmdRecord*>(inner)->size)
                g_benchDraws += reinterpret_cast<const DdiCmdRecord*>(inner)->cmd == DDI_CMD_BATCH_DRAW_GEOSET;
        }
        at += DdiCmdStep(record);
    }
    return DDI_STATUS_OK;
}

inline constexpr GrDdiEntryTable kBenchCounting = {{nullptr, BenchCountingEntry, BenchCountingEntry, BenchCountingEntry}};

// Times one 16 ms UI frame (update and render) per iteration on the counting back end, checks
// that every frame drew and reports the draws a frame made.
inline void BenchTickFrames(benchmark::State& state) {
    uint32_t rendered = 0;
    g_benchDraws = 0;
    uint64_t frames = 0;
    for (auto _ : state) {
        FrTickUpdate(16);
        FrTickRender(&rendered);
        ++frames;
    }
    BenchCheck(g_benchDraws >= frames, "a frame drew nothing");
    state.counters["draws/frame"] = frames ? double(g_benchDraws) / double(frames) : 0;
}

// The counting back end as the frame ticks' device at 1280 x 1024, under a frame system that
// start brings up (the frame system alone, or with the services a screen needs); going, it
// shuts the frame system down and puts the previous back end back.
class BenchFrameDevice {
public:
    explicit BenchFrameDevice(void (*start)() = FrameStartup) : m_oldTable(GrDevSetEntryTable(&kBenchCounting)) {
        m_device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        if (!m_device)
            GrDevSetEntryTable(m_oldTable);
        BenchCheck(m_device != nullptr, "no counting device");
        GrDeviceSetDefault(m_device);  // other cases may keep a device of their own
        FrTickReset(m_device);
        start();
        FrTickClientSize(1280, 1024);
    }
    ~BenchFrameDevice() {
        FrameShutdown();
        FrameReleaseModels();
        FrTickReset(nullptr);
        HandleClose(m_device);
        GrDevSetEntryTable(m_oldTable);
    }
    BenchFrameDevice(const BenchFrameDevice&) = delete;
    BenchFrameDevice& operator=(const BenchFrameDevice&) = delete;

private:
    const GrDdiEntryTable* m_oldTable;
    HGrDevice m_device = nullptr;
};

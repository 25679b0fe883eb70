// The performance monitor: a diagnostic overlay of the game view with a line of renderer
// and network figures, refreshed once a second, and a graph of the sound engine's figures
// fed every frame.
// Policies:
// - Every monitor shares one graph and one refresh timer, which live from the first
//   monitor's creation to the last one's end.
// - The text lags the figures by its decoding: a monitor paints nothing before its first
//   decoded text.
// - Interactive thread only.
#pragma once

#include <cstdint>

#include "Engine/Event/EvtDispatch.h"
#include "Engine/Frame/FrApi.h"

struct HandleRec;

inline constexpr uint32_t GM_PERF_TEXT = 1115;
inline constexpr uint32_t GM_PERF_SERIES = 5;
inline constexpr float GM_PERF_REFRESH_SECONDS = 1.0f;

// What the monitors read and keep: the refresh timer (an event timer), the graph, and the
// figures of the renderer, the network and the sound engine.
struct GmPerfOps {
    void (*timerCreate)(float seconds, EvtHandler handler);
    void (*timerDestroy)(EvtHandler handler);
    HandleRec* (*graphCreate)(const char16_t* title, uint32_t seriesCount, const char16_t* const* names,
                              const uint32_t* colours, const float range[2]);
    void (*graphUpdate)(HandleRec* graph, const float* values);
    void (*graphClose)(HandleRec* graph);
    uint32_t (*rendererCounter)(uint32_t counter, uint32_t period);
    uint32_t (*netRate)(uint32_t counter);
    uint32_t (*soundValue)(uint32_t kind);
};
const GmPerfOps* GmPerfGetOps();
// Replaces the table (null restores the program's own).
void GmPerfSetOps(const GmPerfOps* ops);

// A plain frame procedure (no base).
uintptr_t GmPerfProc(const FrameMsgHdr* hdr, void* data, void* result);
// The refresh: the figures' text to every monitor, and the timer again in a second.
void GmPerfUpdateText(const EvtMsgHdr* hdr, const void* data);

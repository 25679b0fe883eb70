// Performance counters and graphs.
// The renderer counts what it does in GR_COUNTERS running totals (never reset) and keeps a
// snapshot of them at every present of the last second, so that queries can answer per
// frame, per second or in total. Back ends add their own counts through GrPerfAddCounter
// (callback slot 20); the renderer's modules add to the others with IGrPerfAddCounter.
// A performance graph holds a few named, coloured series whose latest values a back end
// draws over the picture; every device owns one, the frame-time graph.
// Counters, snapshots and graphs are used on the device thread only.
#pragma once

#include "Base/Rtl/Handle.h"

#include <cstdint>

using HGrPerfGraph = HandleRec*;

enum : uint32_t {
    GR_COUNTER_RENDER_CALLS = 0,
    GR_COUNTER_MODEL_VALUE = 1,   // model collection's per-model size value
    GR_COUNTER_DRAW_CALLS = 2,
    GR_COUNTER_FONT_VALUE = 3,    // font upkeep, once per present
    GR_COUNTER_FRAMES = 4,
    GR_COUNTER_LIGHT_VALUE = 5,   // light module, once per present
    GR_COUNTER_MATERIALS = 6,
    GR_COUNTER_MATERIAL_PASSES = 7,
    GR_COUNTER_MODELS = 8,
    GR_COUNTER_CULL_VALUE = 9,    // culling module
    GR_COUNTER_SUBMODELS = 10,
    GR_COUNTER_SUBMODELS_DRAWN = 11,
    GR_COUNTER_TRIANGLES = 12,
    GR_COUNTER_VERTICES = 13,
    GR_COUNTER_VERTICES_HARDWARE_TRANSFORM = 14,
    GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM = 15,
    GR_COUNTER_VIDMEM_RESOURCES = 16,
    GR_COUNTER_VIDMEM_TOTAL = 17,
    GR_COUNTERS = 18,
};

enum : uint32_t {
    GR_PERIOD_FRAME_AVERAGE = 0,  // per frame over the last second, rounded
    GR_PERIOD_CURRENT_FRAME = 1,  // added since the last present
    GR_PERIOD_LAST_FRAME = 2,     // added between the last two presents
    GR_PERIOD_LAST_SECOND = 3,    // added over the frames of the last second
    GR_PERIOD_TOTAL = 4,          // total at the last present
    GR_PERIODS = 5,
};

// Adds to a counter the back ends own (draw calls, materials, passes, hardware and software
// vertices, video memory); any other counter is fatal. Callback slot 20.
void GrPerfAddCounter(uint32_t counter, uint32_t amount);
// Adds to any counter; for the renderer's own modules.
void IGrPerfAddCounter(uint32_t counter, uint32_t amount);
// A counter over a period.
uint32_t GrPerfGetCounter(uint32_t counter, uint32_t period);
// The present's step: one more frame, a snapshot stamped now, snapshots over 1 s old dropped
// (keeping the first one that still spans the second).
void IGrPerfFrameStep();
// Number of snapshots kept (for diagnostics and tests).
uint32_t IGrPerfGetSnapshotCount();
// Counters to 0 and one snapshot of zeros stamped now, as at start-up.
void GrPerfInit();
// Frees the snapshots.
void GrPerfShutdown();

// ---- Graphs ----
// A graph with a title, seriesCount (> 0) named and coloured series, a value range
// {minimum, maximum} and at most 32 named toggles (all on). Strings are copied.
HGrPerfGraph GrPerfGraphCreate(const char16_t* title, uint32_t seriesCount, const char16_t* const* seriesNames,
                               const uint32_t* seriesColors, const float range[2], uint32_t toggleCount,
                               const char16_t* const* toggleNames);
// Stores one value per series and queues DDI_CMD_PERF_GRAPH on the default device.
void GrPerfGraphUpdate(HGrPerfGraph graph, const float* values);
// Everything a back end needs to draw a graph; for an absent id only the two counts are
// written, as 0. Callback slot 21.
void IGrPerfGraphGetInfo(uint32_t graphId, const char16_t** title, uint32_t* seriesCount,
                         const char16_t* const** seriesNames, const uint32_t** seriesColors, float* range,
                         uint32_t* toggleCount, const char16_t* const** toggleNames, uint32_t* toggleBits);
// Stores the toggle bits the back end's graph window chose. Callback slot 22.
void IGrPerfGraphSetToggles(uint32_t graphId, uint32_t bits);

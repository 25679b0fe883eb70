// The performance overlay: the renderer core's performance graphs (DDI type 6) drawn over
// the frame at present, one graph at a time, with a legend, the graph's toggles and axis
// labels. The window's Tab key cycles through the live graphs; letters and digits go to
// the shown graph as key numbers.
#pragma once

#include <cstdint>

struct Dx9Context;
struct Dx9PerfHud;
struct DdiCmdPerfGraph;

// An overlay for the device, on and without graphs.
Dx9PerfHud* Dx9PerfHudCreate(Dx9Context* context);
void Dx9PerfHudSetEnabled(Dx9PerfHud* hud, bool on);
// Releases every graph's textures and the overlay.
void Dx9PerfHudFree(Dx9PerfHud* hud);
// DDI_CMD_PERF_GRAPH: adds a sample per series, making the graph on its first sample.
int32_t Dx9PerfGraphUpdate(Dx9Context* context, const DdiCmdPerfGraph* cmd);
// DDI_CMD_RELEASE of a graph: a shown graph hands over to the next live one.
void Dx9PerfGraphRelease(Dx9Context* context, uint32_t graphId);
// The next (backwards: previous) live graph, wrapping; stays when there is none.
void Dx9PerfHudSelect(Dx9PerfHud* hud, bool backwards);
// '0'-'9' give key numbers 0-9, 'a'-'z' (c + 9) mod 32, to the shown graph.
void Dx9PerfHudKey(Dx9PerfHud* hud, uint32_t character);
// Draws the shown graph when on (choosing one first when none is shown).
void Dx9PerfHudDraw(Dx9PerfHud* hud, Dx9Context* context);

// The shown graph's id (0: none).
uint32_t Dx9PerfHudShown(const Dx9PerfHud* hud);

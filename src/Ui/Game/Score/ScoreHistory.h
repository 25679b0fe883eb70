// The score history graph of the score chart: one translucent thick curve per team of the
// character client's score history for one score kind, over a time axis with a grid and
// time labels every 30 seconds, scrolled horizontally by its chart.
// Policies: curves are rebuilt at most once per drawn frame (on the prepare pass, only when
// something changed) and only over the visible slices; labels are made once per time and
// kept for the window's life. Score values beyond 255 draw at the top; a team whose colour
// id is not a team colour draws in colour 7.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>
#include <vector>

// Control messages.
enum : uint32_t {
    SCORE_HISTORY_MSG_ENABLE = 84,      // data: const ScoreHistoryEnable*
    SCORE_HISTORY_MSG_SET_KIND = 85,    // data: the score kind (0..2)
    SCORE_HISTORY_MSG_SCROLL = 86,      // data: the scroll position (>= 0)
    SCORE_HISTORY_MSG_GET_STATE = 87,   // result: ScoreHistoryState*
};
// Raised with the part of the time axis that does not fit (graph units).
inline constexpr uint32_t SCORE_HISTORY_NOTIFY_EXTENT = 7;

struct ScoreHistoryEnable {
    uint32_t series, enable;
};
// What the graph shows now: its kind, scroll position, size and, per team (in the order of
// the score history's columns), the column, whether it is drawn and its curve's vertices.
struct ScoreHistoryTeam {
    uint32_t series;
    bool enabled;
    uint32_t vertices;
};
struct ScoreHistoryState {
    uint32_t kind, scroll;
    float width, height;
    bool dirty;
    std::vector<ScoreHistoryTeam> teams;
};

// A vertex of the graph's geometry (position, colour, one texture coordinate pair).
struct ScoreVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};

// The curve of values[0..count) for a graph of width x height scrolled to scroll: the
// triangles of a line 3 units thick through the visible slices from scroll / 2 on. Fewer
// than two visible slices give no geometry. Returns the vertex count.
uint32_t ScoreHistoryBuildCurve(const uint32_t* values, uint32_t count, uint32_t scroll, float width, float height,
                                std::vector<ScoreVertex>* vertices, std::vector<uint16_t>* indices);

uintptr_t ScoreHistoryProc(const FrameMsgHdr* hdr, void* data, void* result);

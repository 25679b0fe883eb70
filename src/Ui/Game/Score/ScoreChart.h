// The score chart, a floating dialog of the game view: a list of the team score kinds, the
// score history graph of the chosen kind and a scroll bar over the graph's time axis. The
// kind shown last is kept for the program's run. While the view shows the newest data it
// follows new slices; scrolled back, new data only extends the range.
#pragma once

#include "Engine/Frame/FrApi.h"

inline constexpr int32_t SCORE_CHART_CHILD_HISTORY = 0;
inline constexpr int32_t SCORE_CHART_CHILD_KINDS = 1;
inline constexpr int32_t SCORE_CHART_CHILD_SCROLL = 2;
// Control message: data const ScoreHistoryEnable*, handed to the graph.
inline constexpr uint32_t SCORE_CHART_MSG_ENABLE = 84;

uintptr_t ScoreChartProc(const FrameMsgHdr* hdr, void* data, void* result);
// The kind a new chart shows (the one chosen last; 2 in a fresh program). Reset puts 2 back.
uint32_t ScoreChartGetLastKind();
void ScoreChartReset();

// The mission progress meters: one panel per progress record the mission module keeps
// (a meter and a label, with a tooltip). Panels fade in when a record is added and out
// when it is removed, and stack away from the nearest screen corner: a column of
// horizontal meters in a wide host, a row of vertical ones in a tall host. On one map the
// meters ease toward each new value instead of jumping.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

inline constexpr uint32_t MISSION_PROGRESS_ORIENTATIONS = 2;  // 0 horizontal, 1 vertical
inline constexpr int32_t MISSION_PROGRESS_PANEL_CHILD_METER = 0;
inline constexpr int32_t MISSION_PROGRESS_PANEL_CHILD_LABEL = 1;
inline constexpr int32_t MISSION_PROGRESS_METER_CHILD_BAR = 0;
inline constexpr uint32_t MISSION_PROGRESS_RANGE = 2048;
// The map whose meters ease.
inline constexpr uint32_t MISSION_PROGRESS_SMOOTH_MAP = 467;
inline constexpr float MISSION_PROGRESS_FADE_IN = 0.2f, MISSION_PROGRESS_FADE_OUT = 0.4f;

// Control message of the panel and the meter: the orientation.
inline constexpr uint32_t MISSION_PROGRESS_MSG_SET_ORIENTATION = 84;

uintptr_t GmMissionProgressHostProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmMissionProgressPanelProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmMissionProgressBarProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmMissionProgressLabelProc(const FrameMsgHdr* hdr, void* data, void* result);

// A fill of 0..1 as the meter's value: 2048ths to the nearest, negative as empty.
uint32_t GmMissionProgressFillValue(float fill);

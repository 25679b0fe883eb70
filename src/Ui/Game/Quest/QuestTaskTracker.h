// The quest task tracker (HUD child 123 of the game view): what to do next, as the current
// map's first open mission objective or, without objectives, the active quest's name with
// its first open tasks (three lines at most), beside an icon that sits on the side of the
// screen half the tracker is in. Below it the gamepad input guide, while the gamepad is on.
// Policies: interface thread only; it follows the character client's quest broadcasts and
// asks the server once for a tracked quest's missing description.
#pragma once

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    QUEST_TRACKER_CHILD_LABEL = 0,
    QUEST_TRACKER_CHILD_HINT = 1000,
};
enum : int32_t {
    QUEST_LABEL_CHILD_ICON = 0,
    QUEST_LABEL_CHILD_TEXT = 1,
};
// Window preferences: the label, the gamepad hint.
inline constexpr uint32_t QUEST_TRACKER_PREF_LABEL = 35;
inline constexpr uint32_t QUEST_TRACKER_PREF_HINT = 14;
inline constexpr uint32_t QUEST_TRACKER_ICON_DEFAULT = 164483;
inline constexpr float QUEST_TRACKER_TEXT_OFFSET = 42;

uintptr_t QuestTaskTrackerProc(const FrameMsgHdr* hdr, void* data, void* result);
// Create parameter: the tracked index plus one, itself.
uintptr_t QuestTrackerLabelProc(const FrameMsgHdr* hdr, void* data, void* result);

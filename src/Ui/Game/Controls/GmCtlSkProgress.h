// The skill progress control: one skill in use, its icon (unless style
// CTL_SKILL_PROGRESS_STYLE_NO_ICON) and how its activation goes. The monitors that show
// skills in use create one per activation and drive it with the control messages below.
// For now it keeps what it is told and lays out the icon; the progress bar and the flashes
// come with the skill widgets (until then it raises no CTL_SKILL_PROGRESS_NOTIFY_FILLED).
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

// Control messages.
enum : uint32_t {
    CTL_SKILL_PROGRESS_MSG_STOPPED = 84,    // the activation was cut short
    CTL_SKILL_PROGRESS_MSG_DONE = 85,       // the activation completed (full bar)
    CTL_SKILL_PROGRESS_MSG_NO_TIME = 86,    // an instant use: nothing fills
    CTL_SKILL_PROGRESS_MSG_GET_SKILL = 87,  // result: uint32_t skill id (required)
    CTL_SKILL_PROGRESS_MSG_SET_SKILL = 88,  // the skill id itself
    CTL_SKILL_PROGRESS_MSG_SET_TIME = 89,   // const float*: seconds to fill
};
// Notifications to the parent: the bar filled; a mouse button went down on a child (the
// data and result of the child's FRAME_NOTIFY_MOUSE_DOWN).
enum : uint32_t {
    CTL_SKILL_PROGRESS_NOTIFY_FILLED = 7,
    CTL_SKILL_PROGRESS_NOTIFY_MOUSE_DOWN = 8,
};
inline constexpr uint32_t CTL_SKILL_PROGRESS_STYLE_NO_ICON = 0x1000;
inline constexpr int32_t CTL_SKILL_PROGRESS_CHILD_ICON = 0;

enum ECtlSkillProgressPhase : uint32_t {
    CTL_SKILL_PROGRESS_IDLE = 0,
    CTL_SKILL_PROGRESS_FILLING = 1,  // SET_TIME
    CTL_SKILL_PROGRESS_INSTANT = 2,  // NO_TIME
    CTL_SKILL_PROGRESS_DONE = 3,
    CTL_SKILL_PROGRESS_STOPPED = 4,
};

// What the control was last told.
struct GmCtlSkProgressState {
    uint32_t skillId;
    float seconds;
    uint32_t phase;  // ECtlSkillProgressPhase
};

uintptr_t GmCtlSkProgressProc(const FrameMsgHdr* hdr, void* data, void* result);
// The state of a skill progress control (fatal for another frame).
const GmCtlSkProgressState* GmCtlSkProgressGetState(FrameId frameId);

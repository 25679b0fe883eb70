// The skill progress control: one skill in use, its icon (unless style
// CTL_SKILL_PROGRESS_STYLE_NO_ICON) with a bar that fills over the activation time, a flash
// when the use starts and one when it ends. The monitors that show skills in use create one
// per activation and drive it with the control messages below: the skill, the time, the
// start, then the end (cut short, or complete with a full bar). The bar goes on the side of
// the icon that faces the middle of the screen (over it in the lower half).
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

// Control messages.
enum : uint32_t {
    CTL_SKILL_PROGRESS_MSG_STOPPED = 84,    // finish: the finish flash, the bar as it stands
    CTL_SKILL_PROGRESS_MSG_DONE = 85,       // finish with a full bar
    CTL_SKILL_PROGRESS_MSG_NO_TIME = 86,    // start: the bar stops, the start flashes
    CTL_SKILL_PROGRESS_MSG_GET_SKILL = 87,  // result: uint32_t skill id (required)
    CTL_SKILL_PROGRESS_MSG_SET_SKILL = 88,  // the skill id itself
    CTL_SKILL_PROGRESS_MSG_SET_TIME = 89,   // const float*: seconds to fill
};
// Notifications to the parent: the bar's notification 7; a mouse button went down on a
// child (the data and result of the child's FRAME_NOTIFY_MOUSE_DOWN).
enum : uint32_t {
    CTL_SKILL_PROGRESS_NOTIFY_FILLED = 7,
    CTL_SKILL_PROGRESS_NOTIFY_MOUSE_DOWN = 8,
};
inline constexpr uint32_t CTL_SKILL_PROGRESS_STYLE_NO_ICON = 0x1000;
enum : int32_t {
    CTL_SKILL_PROGRESS_CHILD_ICON = 0,
    CTL_SKILL_PROGRESS_CHILD_FINISH_FLASH = 1,
    CTL_SKILL_PROGRESS_CHILD_START_FLASH = 2,
    CTL_SKILL_PROGRESS_CHILD_START_FLASH_2 = 3,
    CTL_SKILL_PROGRESS_CHILD_BAR = 4,
};
// The bar's looks (action bar skins).
enum : uint32_t {
    CTL_SKILL_PROGRESS_LOOK_STARTED = 0,
    CTL_SKILL_PROGRESS_LOOK_FINISHED = 2,
    CTL_SKILL_PROGRESS_LOOK_FILLING = 3,
};
// Width over height above which the bar stands beside the icon instead of under or over it.
inline constexpr float CTL_SKILL_PROGRESS_SIDE_RATIO = 1.2f;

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
    bool farSide;    // the bar goes over the icon (the control sits in the screen's lower half)
};

// Create parameter of a flash: its art, the nine-grid borders, and how it fades in to its
// opacity and out again (fadeOut +infinity: it stays).
struct GmCtlSkProgressFlash {
    uint32_t artworkStaticFilename;
    Coord2f artDims;
    float borders[4];
    float fadeIn, opacity, fadeOut;
};

uintptr_t GmCtlSkProgressProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmCtlSkProgressFlashProc(const FrameMsgHdr* hdr, void* data, void* result);
// The state of a skill progress control (fatal for another frame).
const GmCtlSkProgressState* GmCtlSkProgressGetState(FrameId frameId);

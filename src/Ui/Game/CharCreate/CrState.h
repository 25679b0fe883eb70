// The creation screen's pages that belong to no single step: the step bar (six step
// buttons that mark the steps passed and jump to any step, and that choose the pre-game
// scene's camera for the step), the step title, the Next, Back, first-step Back and Create
// buttons, and the camera help of the name step. Each takes the creation context as its
// create parameter; the screen handles the buttons' clicks.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t CR_STEPS = 6;
inline constexpr uint32_t CR_STATE_LAYOUT_TYPES = 3;
enum : uint32_t {
    CR_STATE_BUTTON_MSG_STEP = 84,  // data: the current step
};
inline constexpr int32_t CR_STATE_BUTTON_CHILD_LABEL = 1;
enum : int32_t { CR_HELP_CHILD_TEXT = 0, CR_HELP_CHILD_IMAGE = 1 };
// Text ids of the step labels, by step.
inline constexpr uint32_t CR_STEP_LABELS[CR_STEPS] = {348, 349, 351, 346, 347, 350};
inline constexpr uint32_t CR_STATE_ICON_NOT_CURRENT = 2, CR_STATE_ICON_PASSED = 1;

// A step button's create parameter.
struct CrStateButtonParam {
    uint32_t index;
    uint32_t step;
    uint32_t layoutType;
};

// The step bar (create parameter: the context).
uintptr_t CrStateProc(const FrameMsgHdr* hdr, void* data, void* result);
// A step button of the bar (create parameter: CrStateButtonParam).
uintptr_t CrStateButtonProc(const FrameMsgHdr* hdr, void* data, void* result);
// The buttons and the title, game-styled controls whose create parameter is the context.
uintptr_t CrStateNextProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t CrStatePrevProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t CrStateCreateProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t CrStateTitleProc(const FrameMsgHdr* hdr, void* data, void* result);
// The camera help of the name step.
uintptr_t CrCameraHelpProc(const FrameMsgHdr* hdr, void* data, void* result);

// The pre-game camera mode for a step; *closeSeen is set by the steps that come close to
// the character and keeps the earlier steps on the standard camera afterwards.
uint32_t CrStateCameraMode(uint32_t step, bool* closeSeen);
// The eight vertices of the highlight strip behind the current step's label on a button
// of width x height whose label measures labelWidth: the top row, then the bottom row.
struct FrModelVertex;
void CrStateStripVertices(float width, float height, float labelWidth, FrModelVertex out[8]);

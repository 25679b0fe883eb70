// Selection and targeting of the agent views: the manual target the player chose, the
// automatic target proposed from where the player looks or moves, the selected agent and
// the cycling list (nearest, next, previous, right and left on the screen). Every change of
// the targets goes through one place, which marks the views, tells the interface
// (UI_MSG_TARGET_CHANGED) and the server (the character client's target notice), and sends
// nothing when the pair is unchanged.
// Policies: interactive thread only. Targets and selection exist only for agents with
// views; while the views are hidden both are none and changes are ignored.
#pragma once

#include <cstdint>

#include "Engine/Map/MapOverlay.h"

struct AgentPoint;

namespace IAgentView {
class CView;
}

// The automatic-target sources: mouse and camera, or the gamepad's movement input.
enum EAvAutoTargetMode : uint32_t {
    AV_AUTO_TARGET_MOUSE = 0,
    AV_AUTO_TARGET_GAMEPAD = 1,
    AV_AUTO_TARGET_MODES = 2,
};

// UI_MSG_TARGET_CHANGED: each target and whether it changed.
struct AvUiTargetChanged {
    uint32_t shown;
    uint32_t shownChanged;
    uint32_t autoTarget;
    uint32_t autoChanged;
    uint32_t manual;
    uint32_t manualChanged;
};

// The manual target, else the automatic one.
uint32_t AvSelectGetTarget();
uint32_t AvSelectGetAutoTarget();
uint32_t AvSelectGetManualTarget();
uint32_t AvSelectGetSelected();
// Makes the agent (0: none) the manual target; the automatic one stays.
void AvSelectSetTarget(uint32_t agentId);
// Moves the selected flag to the agent's view (0: none).
void AvSelectSetSelected(uint32_t agentId);
// One cycling step over the views the kind mask accepts; its result (or none) becomes the
// manual target and is answered.
uint32_t AvSelectNearest(uint32_t mask);
uint32_t AvSelectNext(uint32_t mask);
uint32_t AvSelectPrevious(uint32_t mask);
// Through the camera: the nearest view to that side of the current one on the screen, else
// round to the farthest on the other side, else the current one.
uint32_t AvSelectScreenRight(uint32_t mask);
uint32_t AvSelectScreenLeft(uint32_t mask);
// Forgets the cycling, clears the manual target and the selection.
void AvSelectClear();
// Bits mixed into the automatic-target masks: flags = set | (flags & ~mask).
void AvSelectSetFlags(uint32_t set, uint32_t mask);
// While on, a near manual target does not stop the gamepad's search.
void AvSelectSetLock(bool on);
// The two automatic-target sources; a change runs one update at once.
void AvSelectUseFacing(bool on);
void AvSelectUseNearest(bool on);
// The movement input (x, y); below a length of 0.2 it counts as none.
void AvSelectSetMoveInput(float x, float y);
void AvSelectSetAutoTargetMode(uint32_t mode);
// Whether the gamepad's automatic target is held for the interface.
bool AvSelectIsAutoHeld();

// Circle arts: dashed, double, single.
inline constexpr uint32_t SELECT_ART = 3;
// Their textures (archive file ids, read with the first circle) and the cursor's model.
inline constexpr uint32_t AV_SELECT_TEXTURE_FILE = 9089;
inline constexpr uint32_t AV_SELECT_TEXTURE_DASHED_FILE = 9091;
inline constexpr uint32_t AV_SELECT_CURSOR_FILE = 9097;
// A selection circle of an art as a square map overlay of that half size (a map is loaded).
HMapOverlay SelectMarkerCreate(float radius, uint32_t art);
// Marks the clicked ground point (x, y, plane) with the cursor model, in place of the last
// mark; nothing is shown while the views are hidden.
void AvSetTargetCursor(const AgentPoint& point);
// The aim indicator along a direction (x, y); a squared length below 0.04 hides it.
void AvSetAimDirection(const float direction[2]);
// Whether the aim indicator shows, and its unit direction.
bool AvGetAimDirection(float out[2]);
// Whether a ground cursor stands.
bool AvSelectHasTargetCursor();

void SelectInit();
void SelectShutdown();
// Every frame; the automatic target is recomputed on every second one.
void SelectUpdate(float dt);
// A character view was made for the agent (a manual target it lost comes back).
void SelectOnCharViewCreated(uint32_t agentId);
// The agent's view is going (wasChar: it was a character view).
void SelectOnViewRemoved(uint32_t agentId, bool wasChar);
// The view's presentation was rebuilt: its marks are set again.
void SelectRefreshAgent(uint32_t agentId);
// The views are hidden: the manual target and selection are saved and cleared; shown
// again: restored (the automatic target is not).
void SelectSaveAndClear();
void SelectRestore();
// A view in the cycling list leaves it.
void CycleForget(IAgentView::CView* view);

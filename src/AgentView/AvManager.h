// The agent-view manager: owns every agent view in one array indexed by agent id, keeps
// them in a spatial partition of the map, runs their per-frame update, collects their
// models for drawing, picks the view under the mouse, enumerates views by kind mask, holds
// the view agent the camera rules centre on, and counts the nested hides of all views.
// Policies: interactive thread only, no locks. Lookups of an id without a view (or beyond
// the array) answer null; the module API decides whether that is allowed. Model handles a
// view releases are closed at the start of the next update. The scratch arrays assert that
// they are empty on entry, so queries are not re-entrant.
#pragma once

#include <cstdint>
#include <vector>

#include "AgentView/AvView.h"

struct CPartition;

// Manager flags.
enum : uint32_t {
    AV_MANAGER_FULL_OPACITY = 0x1,
    AV_MANAGER_NO_HOVER = 0x2,
    AV_MANAGER_OBSERVING = 0x4,
};

// Partition cells are this many map tiles on a side.
inline constexpr uint32_t AV_PARTITION_TILES = 8;

// Creates the partition over the current map's rectangle and resets the state.
void ManagerInit();
// Removes every view, closes every held model, frees the arrays and the partition.
void ManagerShutdown();
// Registers a newly constructed view (one per agent id).
void ManagerAdd(IAgentView::CView* view);
// Unregisters and destroys a view.
void ManagerRemove(IAgentView::CView* view);
IAgentView::CView* ManagerFindAgent(uint32_t agentId);
IAgentView::CView* ManagerFindChar(uint32_t agentId);
IAgentView::CView* ManagerFindGadget(uint32_t agentId);
IAgentView::CView* ManagerFindItem(uint32_t agentId);
// Slots in the view array (one past the highest agent id with a view).
uint32_t ManagerGetViewCount();
// Every view's Update, then its partition circle, in agent-id order.
void ManagerUpdate(float dt);
// Appends this frame's models of every view (each a duplicate the caller closes).
void ManagerCollectModels(float time, AvModelList* out);
// The view under the screen point (normalised device coordinates), or null.
IAgentView::CView* ManagerPick(uint32_t mask, const float screenPoint[2]);
// Clears the hover flag on every hovered view.
void AvClearHover();
// Agent ids of the views of the kind, in agent-id order.
void ManagerEnumKind(uint32_t mask, std::vector<uint32_t>* out);
// Agent ids of the views of the kind in the partition cells a rectangle (x0, y0, x1, y1) covers.
void ManagerQueryRect(const float rect[4], uint32_t mask, std::vector<uint32_t>* out);
// The character views and the other views, in the order they were added.
void ManagerEnumChars(std::vector<IAgentView::CView*>* out);
void ManagerShow();
void ManagerHide();
bool ManagerIsShown();
uint32_t ManagerGetViewAgent();
void AvSetViewAgent(uint32_t agentId);
// Centres the views on a map marker, which must exist (the view agent is none).
void ManagerSetViewMarker(uint32_t markerId);
uint32_t ManagerGetViewMarker();
// The view position the near flag measures from.
const float* ManagerGetViewPos();
void ManagerSetViewPos(const float pos[3]);
void ManagerSetFlags(uint32_t bits);
void ManagerClearFlags(uint32_t bits);
uint32_t ManagerTestFlags(uint32_t bits);
bool ManagerIsObserving();
// Highlight kind masks (0: off); flags 0x400 / 0x1000 follow them on every view.
void ManagerSetHighlightA(uint32_t mask);
void ManagerSetHighlightB(uint32_t mask);
// Gives a view its highlight flags from the current masks.
void ManagerApplyHighlights(IAgentView::CView* view);
// Closes the model at the start of the next update.
void ManagerDeferModelClose(HModel model);
void ManagerAlertAdd();
void ManagerAlertRelease();
bool ManagerIsAlert();
void ManagerSetTextMode(uint32_t mode);
uint32_t ManagerGetTextMode();
// The partition the views live in (null outside ManagerInit .. ManagerShutdown).
CPartition* ManagerGetPartition();

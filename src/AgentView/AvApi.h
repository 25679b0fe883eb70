// The agent views' flat API: the character, gadget and item clients create and feed views
// from the server's messages, the game view sets the camera, drives the per-frame update
// and collects the models, and the windows ask for positions, kinds and the view agent.
// Every entry finds the view of an agent id through the manager and forwards to it.
// Policies: interactive thread only; the views exist between AvInitAll and AvShutdownAll.
// Without a view an entry that only presents something does nothing, one that changes what
// the server reports about a character writes the character record, and one that may only
// be called for an agent with a view is fatal. The character client's answers and the
// makers of the gadget and item views come in through tables their owners install.
#pragma once

#include <cstdint>
#include <vector>

#include "AgentView/AvView.h"

// What the agent views ask the character client; the default answers 0 (no client).
struct AvCharQueries {
    // The agent of the player's own character (0: none).
    uint32_t (*ownAgent)();
    uint32_t (*agentGetRelation)(uint32_t agentId);
    // The position of a map marker; false when there is no such marker.
    bool (*markerGetPosition)(uint32_t markerId, AgentPoint* position);
};

// UI_MSG_VIEW_MARKER: the marker the views are centred on and its position.
struct AvUiViewMarker {
    uint32_t markerId;
    AgentPoint position;
};
// Installs the queries; null restores the defaults.
void AvSetCharQueries(const AvCharQueries* queries);
const AvCharQueries& AvGetCharQueries();

// Makers of the views of the gadget and item clients (each constructs, nothing more); a
// null maker makes no view.
struct AvViewMakers {
    IAgentView::CView* (*gadget)(uint32_t agentId, uint32_t gadgetId);
    IAgentView::CView* (*item)(uint32_t agentId, uint32_t itemId);
};
void AvSetViewMakers(const AvViewMakers* makers);

// ---- Module ----
// Starts the agent views (when the player enters a map).
void AvInitAll();
// Destroys every agent and stops the agent views, leaving every pool empty.
void AvShutdownAll();
// The per-frame update; nothing when dt is 0.
void AvUpdate(float dt);
// Appends this frame's models; first and count tell the views' own among them.
void AvCollectModels(float time, AvModelList* models, uint32_t* first, uint32_t* count);
void AvSetCamera(const float eye[3], const float target[3]);
// The camera eye.
const float* AgentViewPoint();
// The camera's horizontal direction (unit x, y).
const float* AvGetCameraDir2();
float AvCameraDistance(const float point[3]);
// Full-opacity mode while a cinematic runs: views hidden, shadows at quality 1.
void AvCinematicBegin();
void AvCinematicEnd();
uint32_t AvIsFullOpacity();
void AvLogSaved();

// ---- Views in general ----
uint32_t AvValidate(uint32_t agentId);
uint32_t AvGetType(uint32_t agentId);
void AvGetPosition(float out[3], uint32_t agentId);
float AvGetHeight(uint32_t agentId);
void AvGetFacing(float out[2], uint32_t agentId);
void AvGetVelocity(float out[3], uint32_t agentId);
void AvSetBaseOpacity(uint32_t agentId, uint32_t opacity);
uint32_t AvTestKind(uint32_t agentId, uint32_t mask);
void AvEnumAgents(uint32_t mask, std::vector<uint32_t>* ids);
void AvQueryRect(const float rect[4], uint32_t mask, std::vector<uint32_t>* ids);
// The agent under a screen point (normalised device coordinates), 0 for none.
uint32_t AvPick(uint32_t mask, const float screenPoint[2]);
uint32_t AvGetViewAgent();
uint32_t AvGetViewMarker();
void AvGetViewPos(float out[3]);
// Centres the views on the agent and tells the windows (UI_MSG_VIEW_AGENT).
void AvWatchAgent(uint32_t agentId);
// Centres the views on a map marker, which must exist, and tells the windows (UI_MSG_VIEW_MARKER).
void AvWatchMarker(uint32_t markerId);
void AvSetHighlightA(uint32_t mask);
void AvSetHighlightB(uint32_t mask);
void AvSetTextMode(uint32_t mode);
void AvHideAll();
void AvShowAll();

// ---- Creation and removal ----
// A character view (UI_MSG_AV_CHAR_CREATED); its allegiance comes from the character client.
// Nothing while the views are stopped (no map): the agent's record still takes what the
// server reports.
void AvCreateCharView(uint32_t agentId, uint32_t classId);
void AvCreatePlayerView(uint32_t agentId, uint32_t classId, uint32_t playerId);
// Removes the character view when there is one; UI_MSG_AV_CHAR_RELEASED in any case.
void AvCharRelease(uint32_t agentId);
void AvForgetCharData(uint32_t agentId);
// Fatal when the agent already has a view.
void AvCreateGadgetView(uint32_t agentId, uint32_t gadgetId);
void AvReleaseGadgetView(uint32_t agentId);
// Replaces any view the agent has (logged).
void AvCreateItemView(uint32_t agentId, uint32_t itemId);

// ---- Character views ----
// The allegiance byte; 7 without a character view.
uint32_t AvCharGetAllegiance(uint32_t agentId);
// The level presented, or the record's (255 when there is none).
uint32_t AvCharGetLevel(uint32_t agentId);
void AvCharSetLevel(uint32_t agentId, uint32_t level);
uint32_t AvCharGetPlayerId(uint32_t agentId);
uint32_t AvCharIsPlayer(uint32_t agentId);
uint32_t AvCharGetStatus(uint32_t agentId);
// 1 with a view; without one, whether a record exists whose status is not all ones.
uint32_t AvCharValidate(uint32_t agentId);
IAgentView::CView* AvCharFind(uint32_t agentId);
// The allegiance presented (after a team change); nothing without a view.
void AvCharSetRelation(uint32_t agentId, uint32_t relation);
// The agent's professions, in the record and the presented copy (UI_MSG_AV_CHAR_PROFESSIONS).
void AvSetCharProfessions(uint32_t agentId, uint32_t primary, uint32_t secondary);
// The character is shown as another class (a monster class id) and back; fatal without a view.
void AvCharTransform(uint32_t agentId, uint32_t classId);
void AvCharTransformEnd(uint32_t agentId);
// Runs callback(argument) once the character actions queued in the agent's view are done:
// at once when none is queued.
void AvCallAfterActions(uint32_t agentId, void (*callback)(void* argument), void* argument);

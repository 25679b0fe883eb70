// Ghosts: effect models (spell flashes, auras, beams, water rings, map flags, the target
// cursor) placed at a point or on an agent for a while. A ghost plays one sequence, may
// face or span to a second agent, and goes in two timed steps: its emitters stop, then, once
// its last particle has died, its model is released. Records live on one of three lists
// (live, released this frame, free) and are reused.
// Policies: interactive thread only. A record released during a frame is reused only after
// the next update pass, so triggers and callers of that frame still see a valid record. A
// missing agent view skips placement or facing for the frame; the ghost keeps its last place.
#pragma once

#include <cstdint>

#include "AgentView/AvView.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/RtlMath.h"

namespace IAgentView {
struct CTrigger;
}

enum : uint32_t {
    GHOST_FLAG_CENTER_ON_BODY = 0x1,
    GHOST_FLAG_NO_PRELOAD = 0x2,
    GHOST_FLAG_MODEL_OPTION = 0x4,
    GHOST_FLAG_WATER_EFFECT = 0x8,
    GHOST_FLAG_DESTROYING = 0x10,
    GHOST_FLAG_LINK_TARGET = 0x20,
    GHOST_FLAG_ORIENT = 0x40,
    GHOST_FLAG_FOLLOW_AGENT = 0x80,
    GHOST_FLAG_FACE_TARGET = 0x100,
};
// The action a sequence-change trigger carries (args[0]: the sequence id).
inline constexpr uint32_t ACTION_GHOST_CHANGE_SEQUENCE = 28;

struct CGhost;
using GhostDestroyCallback = void (*)(CGhost* ghost);

struct CGhost {
    uint32_t followAgent;
    uint32_t linkPoint;
    GhostDestroyCallback destroyCallback;  // called when the emitters are told to stop
    float dir[2];
    uint32_t m_flags;
    HModel model;
    uint32_t targetAgent;
    Coord3f position;
    TList<IAgentView::CTrigger> triggers;
    TLink listLink;
};

CGhost* AvGhostCreateAt(HModel model, uint32_t sequenceId, float duration, const Coord3f& position, uint32_t flags);
// At the agent view's position (the origin without a view).
CGhost* AvGhostCreateOnAgent(HModel model, uint32_t sequenceId, float duration, uint32_t agentId, uint32_t flags);
// Null while the file is still loading, unless GHOST_FLAG_NO_PRELOAD.
CGhost* AvGhostCreateFromFile(const char16_t* fileName, uint32_t sequenceId, float duration,
                              const Coord3f& position, uint32_t flags);
void AvGhostFollowAgent(CGhost* ghost, uint32_t agentId);
void AvGhostLinkToAgent(CGhost* ghost, uint32_t agentId);
void AvGhostFaceAgent(CGhost* ghost, uint32_t agentId);
void AvGhostSetDirection(CGhost* ghost, float x, float y);
// 0 leaves the scale.
void AvGhostSetScale(CGhost* ghost, float scale);
void AvGhostSetColor(CGhost* ghost, uint32_t colorId);
void AvGhostPlaySequence(CGhost* ghost, uint32_t sequenceId);
// The water-effect ghost following the agent, or null.
CGhost* AvGhostFindWaterEffect(uint32_t agentId);
// Starts the two-step removal after delay seconds.
void AvGhostDestroyAfter(CGhost* ghost, float delay);
// Releases the ghost now.
void AvGhostDestroy(CGhost* ghost);
// Places and advances every live ghost and appends its models (each a handle the list's
// holder closes); whether any was appended.
bool AvGhostUpdateAll(float elapsed, AvModelList* renderList);
void AvGhostShutdown();
// Records on the live list.
uint32_t AvGhostGetLive();

// Weapon streaks: the fading ribbon a swung weapon or a flying projectile leaves. Each frame
// a streak samples two attachment points of its source model, lays textured quads between
// the previous and the new pair (several along a curve after a long frame), and fades every
// quad out over its class's fade time; it is retired once every quad has faded or the source
// points become invalid. One of 22 classes gives segment count, fade, texture and colour.
// Policies: interactive thread only; fire and forget (the module's list holds a reference,
// a handle holds another). Faded quad slots are reused before the vertex store grows, and
// the vertices of all slots are locked at once. A duration of 60 s or more is clamped just
// below 60 s with an Error line: server times set it.
#pragma once

#include <cstdint>

#include "AgentView/AvView.h"

struct HandleRec;
using HModel = HandleRec*;
using HStreak = HandleRec*;

inline constexpr uint32_t STREAK_CLASSES = 22;
// The attachment id of a source model's two streak points.
inline constexpr uint32_t STREAK_POINT_ID = 0x5D820664;

// One vertex of a quad: position, colour (only the alpha, in the top byte, is written), u, v.
#pragma pack(push, 1)
struct AvStreakVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
#pragma pack(pop)
static_assert(sizeof(AvStreakVertex) == 24);

// Starts a streak of the class on the source's points for duration seconds; a handle when
// bit 0 of flags is clear, else null. Null too, drawing nothing, without a source or a
// positive duration, without the points (unless allowFallback: a vertical 10-unit segment at
// the model's attachment point 0), or when the second point is invalid.
HStreak AvStreakCreate(uint32_t streakClass, HModel source, float duration, uint32_t flags, uint32_t allowFallback);
// Advances every streak, retires the finished ones and appends the others' models (each a
// handle the list's holder closes); whether any was appended.
bool AvStreakUpdateAll(float elapsed, AvModelList* renderList);
void AvStreakShutdown();
// Streaks on the live list.
uint32_t AvStreakGetLive();
// What a streak has written: its vertices (6 per slot) as of the last update, the slot count
// and the quads laid so far.
const AvStreakVertex* AvStreakGetVertices(HStreak streak, uint32_t* slotCount, uint32_t* laid);

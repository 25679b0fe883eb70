// Projectiles: models (arrows, bolts, thrown rocks) flying from a start point to an end point
// in a given time along a parabola that clears the terrain profile between them, optionally
// trailing a streak, and sounding their impact on arrival. The flight is solved once at
// creation; each frame only evaluates it. Map z grows downward, so gravity is positive.
// Policies: interactive thread only. Every refusal answers null and shows nothing. Records
// are reused through a free list and freed only at shutdown. A projectile updated more than
// a second after its arrival time goes silently.
#pragma once

#include <cstdint>

#include "AgentView/AvView.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/RtlMath.h"

inline constexpr float PROJ_DEFAULT_GRAVITY = 720.0f;
inline constexpr float PROJ_MAX_GRAVITY = 7200.0f;
inline constexpr float PROJ_MAX_VERTICAL_SPEED = 5000.0f;
// The model's flight sequence and the sound event of its impact.
inline constexpr uint32_t PROJ_FLIGHT_SEQUENCE = 0xF60D3909;

// Flag bit 0: the model is oriented against its motion.
struct CProjectile {
    HModel model;
    Coord3f start;
    Coord3f end;
    float duration;
    float velocity[3];  // horizontal speed and initial vertical speed
    uint32_t flags;
    float elapsed;
    float gravity;  // z(t) = start.z + vz t + g t^2
    uint32_t streakClass;
    TLink listLink;
};

// Null when the duration is 0, the file is still loading, an end is not finite, the points
// are not 12 to 5000 units apart horizontally, or no flight clears the ground.
CProjectile* AvProjCreate(const char16_t* fileName, const Coord3f& start, const Coord3f& end, float duration,
                          uint32_t flags);
// The streak trailing the projectile from its first update (0: none).
void AvProjSetStreakClass(CProjectile* projectile, uint32_t streakClass);
// Moves every live projectile, lands the arrived ones and appends the models drawn (each a
// handle the list's holder closes).
bool AvProjUpdateAll(float elapsed, AvModelList* renderList);
void AvProjShutdown();
uint32_t AvProjGetLive();

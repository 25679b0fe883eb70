// Streaks: fading ribbons behind moving pairs of points (a swung weapon's trail). Each
// emitter is fed every frame with its two edge points and their velocities; it drops a
// cross-section at a fixed period of time (or of distance moved), moves the dropped ones
// with their velocities, fades them over a lifetime and always ends the ribbon at the
// current points. A CIGrDynObject (GrDyn.h); vertices stay in the object's space. Each
// emitter's ring of drops is allocated once. Device thread only; misuse is fatal.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"

#include <cstdint>

using HGrStreak = HandleRec*;

enum : uint32_t {
    GR_STREAK_FULL_ALPHA = 0x1,     // alpha always 255 instead of fade x colour alpha
    GR_STREAK_ABSOLUTE_U = 0x2,     // texture u follows the absolute drop time
    GR_STREAK_BY_DISTANCE = 0x4,    // periods and lifetimes measure the distance point A moved
};

HGrStreak GrStreakCreate(uint32_t transformIndex);
// An emitter whose drops fade over lifeTime and are made every period (both > 0); the
// texture repeats textureScale times over one lifeTime. Its index.
uint32_t GrStreakAddEmitter(HGrStreak streak, float lifeTime, float period, float textureScale, uint32_t flags);
// Advances an emitter by dt with its edge points now and their velocities.
void GrStreakUpdateEmitter(HGrStreak streak, uint32_t emitter, float dt, const Coord3f* pointA,
                           const Coord3f* velocityA, const Coord3f* pointB, const Coord3f* velocityB);
// The bound becomes the union of the emitters' boxes (empty without emitters).
void GrStreakUpdateBound(HGrStreak streak);
// ARGB colour of an emitter's ribbon (0xFFFFFFFF at first).
void GrStreakSetColor(HGrStreak streak, uint32_t emitter, const uint32_t* color);

// Lightning: short-lived jagged bolts fired by sources at a fixed period toward a random
// allowed target, each a camera-facing ribbon along a midpoint-displaced zigzag, re-jagged
// at the flicker rate, coloured by a ramp over its age and textured with a scrolling
// texture. A CIGrDynObject (GrDyn.h) drawn as a submodel's geometry; vertices stay in the
// object's space. Draws come from the runtime generator (RandRuntime). Device thread only;
// misuse is fatal. Point arrays of dead bolts are recycled, so steady firing allocates nothing.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"

#include <cstdint>

using HGrLightning = HandleRec*;

// Bolts of a lightning object address at most this many targets (mask bits).
inline constexpr uint32_t GR_LIGHTNING_MAX_TARGETS = 32;

// lifetime {min, max} seconds; flickerRate re-jaggings per second (0 never); numSegments
// interior points (at least 1); scrollRate texture repeats per second; textureLength world
// units per repeat; halfWidth world units; displacement a fraction of the bolt length;
// flags bit 0 adds each bolt's random phase to its texture u.
HGrLightning GrLightningCreate(uint32_t transformIndex, const float lifetime[2], float flickerRate,
                               uint32_t numSegments, float scrollRate, float textureLength, float halfWidth,
                               float displacement, uint32_t flags);
// A source of shape 0 (ring), 1 (hemisphere) or 2 (ball) firing every period seconds (at
// least 0.01) at the targets of targetMask; its timer starts at a random point of its period.
uint32_t GrLightningAddSource(HGrLightning lightning, uint32_t shape, float period, const float extent[2],
                              const Coord3f* position, uint32_t targetMask);
// Fatal once GR_LIGHTNING_MAX_TARGETS exist.
void GrLightningAddTarget(HGrLightning lightning, uint32_t shape, const float extent[2], const Coord3f* position);
// Replaces a source; its live bolts' starts move with it.
void GrLightningSetSource(HGrLightning lightning, uint32_t index, uint32_t shape, float period,
                          const float extent[2], const Coord3f* position, uint32_t targetMask);
// Replaces a target; the ends of live bolts aimed at it move with it.
void GrLightningSetTarget(HGrLightning lightning, uint32_t index, uint32_t shape, const float extent[2],
                          const Coord3f* position);
// Advances by dt (at most 1 s): ages bolts, flickers, fires the sources of sourceMask at the
// targets of targetMask. Whether bolts live.
bool GrLightningUpdate(HGrLightning lightning, float dt, uint32_t sourceMask, uint32_t targetMask);
// Bakes the colour keys over the maximum lifetime (at most 16 entries).
void GrLightningSetColorRamp(HGrLightning lightning, uint32_t keyCount, const float* keyTimes,
                             const uint32_t* keyColors);

// The clock sweep: a translucent dark fan over a rectangle that shrinks clockwise from the
// top as time passes, leaving the part of the time not yet elapsed covered. A plain object
// with one model (not a frame); every clock shares one solid material, made with the first
// clock and closed with the last. Interface thread only; misuse is fatal.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

struct GmClock;

// One vertex of the fan: position, colour, texture coordinates.
struct GmClockVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
// Three vertices per triangle, at most five triangles.
inline constexpr uint32_t GM_CLOCK_MAX_VERTICES = 15;
inline constexpr uint32_t GM_CLOCK_COLOR = 0xA0000000;

// The fan of elapsed / total over rect into out; the vertex count, 0 when the clock draws
// nothing new (the angle has reached a full turn or is not a number).
uint32_t GmClockBuildFan(float elapsedSeconds, float seconds, const FrameRect& rect,
                         GmClockVertex out[GM_CLOCK_MAX_VERTICES]);

// A clock of total seconds, elapsed 0, over the empty rectangle.
GmClock* GmClockCreate(float seconds);
void GmClockDestroy(GmClock* clock);
// Stores the rectangle and rebuilds; a new model of the clock on model layer 6 (the caller's).
HGrModel GmClockSetRect(GmClock* clock, const FrameRect& rect);
// elapsedSeconds <= seconds (fatal otherwise).
void GmClockSetTimes(GmClock* clock, float elapsedSeconds, float seconds);
// Moves the elapsed time on (up to the total) and rebuilds; whether the clock still runs.
bool GmClockAdvance(GmClock* clock, float seconds);
// The elapsed and total seconds.
void GmClockGetTimes(const GmClock* clock, float* elapsedSeconds, float* seconds);
// Clocks alive now (the shared material exists while it is above 0).
uint32_t GmClockGetCount();

// Pieces shared by the CPU-written effects (particle clouds, lightning, streaks): float
// ranges and random vectors drawn from the runtime generator (RandRuntime, so a seed
// reproduces every effect), colour and scale ramps baked into per-age tables, and the
// vertex every effect writes (position, colour, one texture coordinate set).
#pragma once

#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrFvf.h"

#include <cstdint>
#include <vector>

// A range kept as minimum and span (maximum - minimum).
struct GrEffectRange {
    float min;
    float span;
};

// Position, ARGB colour and (u, v).
struct GrEffectVertex {
    static constexpr uint32_t Fvf = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORDS(1);
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(GrEffectVertex) == 24);

// From {min, max}; fatal "range.min <= range.max" when max is below min.
GrEffectRange GrEffectRangeFrom(const float minMax[2]);
// min + RandRuntime() * span / 32767, exactly min for a span of 0.
float GrEffectRangeDraw(const GrEffectRange& range);
// A vector whose length is drawn from the range (min non-zero), or a point of the ball of
// radius span (min 0), or zero (both 0).
Coord3f GrEffectRandomVector(const GrEffectRange& range);
// A random vector turned to the side of normal.
Coord3f GrEffectHemisphereVector(const GrEffectRange& range, const Coord3f& normal);

// Entries of a table baked at 60 per second of maxLifetime (floor + 1), at most maxEntries.
uint32_t GrEffectRampEntries(float maxLifetime, uint32_t maxEntries);
// Table entries per second of age for a table of entries over maxLifetime.
float GrEffectRampRate(uint32_t entries, float maxLifetime);
// Bakes keys (times ascending) into entries colours, entry i at age i / rate: the first
// colour before the first key, channels blended linearly (truncated) between keys, the last
// colour after the last.
void GrEffectBakeColors(std::vector<uint32_t>* table, uint32_t entries, float rate, uint32_t keyCount,
                        const float* keyTimes, const uint32_t* keyColors);
// The same for floats.
void GrEffectBakeScales(std::vector<float>* table, uint32_t entries, float rate, uint32_t keyCount,
                        const float* keyTimes, const float* keyScales);
// The colour dimmed by draw flag 0x2000: every channel halved.
inline uint32_t GrEffectHalveColor(uint32_t color) {
    return (color >> 1) & 0x7F7F7F7F;
}

/*
 * Draws random floats and vectors and bakes keyed ramps into tables. Random results come from
 * RandRuntime, so the number and order of draws matter: one extra call shifts later results of the
 * same seed. The ramp functions chain: GrEffectRampEntries gives the entry count, GrEffectRampRate
 * turns it into entries per second, and a bake function uses both to find each entry's age and
 * blend the keys around it.
 */
#include "Engine/Gr/GrEffect.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Random.h"

#include <algorithm>

namespace {

// A component in [-1, 1].
float DrawUnit() {
    return static_cast<float>(RandRuntime()) * 2.0f / 32767.0f - 1.0f;
}

// Where age tau falls among the keys: value = v[k] + (v[next] - v[k]) * f.
void Locate(uint32_t keyCount, const float* keyTimes, float tau, uint32_t* k, uint32_t* next, float* f) {
    *f = 0;
    if (tau < keyTimes[0]) {
        *k = *next = 0;
        return;
    }
    uint32_t i = 0;
    // The comparison includes equality, so an age exactly on a key takes that key with f 0, and
    // among keys of equal time the last wins.
    while (i + 1 < keyCount && keyTimes[i + 1] <= tau)
        ++i;
    *k = i;
    if (i + 1 >= keyCount) {
        *next = i;
        return;
    }
    *next = i + 1;
    float length = keyTimes[i + 1] - keyTimes[i];
    if (length > 0)
        *f = std::min(1.0f, (tau - keyTimes[i]) / length);
}

// A rate of 0 puts every entry at age 0, which also avoids the division.
float EntryAge(uint32_t i, float rate) {
    return rate > 0 ? static_cast<float>(i) / rate : 0.0f;
}

}  // namespace

GrEffectRange GrEffectRangeFrom(const float minMax[2]) {
    ASSERTMSG(minMax[0] <= minMax[1], "range.min <= range.max");
    return {minMax[0], minMax[1] - minMax[0]};
}

// A span of 0 returns without drawing, so it leaves the random sequence untouched.
float GrEffectRangeDraw(const GrEffectRange& range) {
    if (range.span == 0)
        return range.min;
    return range.min + static_cast<float>(RandRuntime()) * range.span / 32767.0f;
}

Coord3f GrEffectRandomVector(const GrEffectRange& range) {
    if (range.min != 0) {
        for (;;) {
            float z = DrawUnit();
            float y = DrawUnit();
            float x = DrawUnit();
            float lengthSq = x * x + y * y + z * z;
            // Rejecting points outside the unit ball keeps directions even; a zero vector has no
            // direction and would divide by zero below.
            if (lengthSq == 0 || lengthSq > 1)
                continue;
            float scale = GrEffectRangeDraw(range) / MathSqrt(lengthSq);
            return {x * scale, y * scale, z * scale};
        }
    }
    if (range.span == 0)
        return {0, 0, 0};
    float span = range.span;
    for (;;) {
        float x = static_cast<float>(RandRuntime()) * 2.0f * span / 32767.0f - span;
        float y = static_cast<float>(RandRuntime()) * 2.0f * span / 32767.0f - span;
        float z = static_cast<float>(RandRuntime()) * 2.0f * span / 32767.0f - span;
        // Points fill the ball evenly by volume, so long vectors prevail: only about one in eight
        // is shorter than half the span.
        if (x * x + y * y + z * z <= span * span)
            return {x, y, z};
    }
}

Coord3f GrEffectHemisphereVector(const GrEffectRange& range, const Coord3f& normal) {
    Coord3f v = GrEffectRandomVector(range);
    if (v.x * normal.x + v.y * normal.y + v.z * normal.z < 0)
        v = {-v.x, -v.y, -v.z};
    return v;
}

uint32_t GrEffectRampEntries(float maxLifetime, uint32_t maxEntries) {
    // A lifetime of 0.5 gives 30 + 1 = 31 entries, and a zero or negative one gives 1.
    uint32_t n = MathFloorToUnsigned(std::max(0.0f, maxLifetime * 60.0f)) + 1;
    return std::min(n, maxEntries);
}

float GrEffectRampRate(uint32_t entries, float maxLifetime) {
    // The last entry falls on maxLifetime, hence entries - 1: 31 entries over 0.5 seconds give 60
    // per second.
    return maxLifetime > 0 ? static_cast<float>(entries - 1) / maxLifetime : 0.0f;
}

void GrEffectBakeColors(std::vector<uint32_t>* table, uint32_t entries, float rate, uint32_t keyCount,
                        const float* keyTimes, const uint32_t* keyColors) {
    table->resize(entries);
    for (uint32_t i = 0; i < entries; ++i) {
        uint32_t k, next;
        float f;
        Locate(keyCount, keyTimes, EntryAge(i, rate), &k, &next, &f);
        uint32_t a = keyColors[k], b = keyColors[next], out = 0;
        for (uint32_t shift = 0; shift < 32; shift += 8) {
            float ca = static_cast<float>((a >> shift) & 0xFF);
            float cb = static_cast<float>((b >> shift) & 0xFF);
            // Each byte is blended alone so nothing carries into its neighbour; 0 to 255 at f 0.5
            // gives 127.
            out |= (MathTruncSaturate<uint32_t>(ca + (cb - ca) * f) & 0xFF) << shift;
        }
        (*table)[i] = out;
    }
}

void GrEffectBakeScales(std::vector<float>* table, uint32_t entries, float rate, uint32_t keyCount,
                        const float* keyTimes, const float* keyScales) {
    table->resize(entries);
    for (uint32_t i = 0; i < entries; ++i) {
        uint32_t k, next;
        float f;
        Locate(keyCount, keyTimes, EntryAge(i, rate), &k, &next, &f);
        (*table)[i] = keyScales[k] + (keyScales[next] - keyScales[k]) * f;
    }
}

/*
 * Keeps each pool as a value plus the time it held, doing arithmetic only on request. Advance
 * alone applies the rate. A change of maximum or rate first stores the advanced value, so elapsed
 * time counts at the old settings.
 */
#include "Char/CharPool.h"

#include "Base/Os/Assert.h"

namespace {

// The value reached at now, limited by the maximum and the lower bound of the old value.
float Advance(const CharPool* pool, uint32_t now) {
    // The signed cast survives clock wrap: time 0xFFFFFF00 and now 0x100 give 512 ms.
    int32_t elapsed = static_cast<int32_t>(now - pool->time);
    float value = pool->value + pool->rate * static_cast<float>(elapsed) * 0.001f;
    if (value > pool->maximum)
        return pool->maximum;
    // Value 5 at rate -2 after 4000 ms would be -3 and returns 0; a value already at -3 holds
    // there.
    float bound = pool->value > 0.0f ? 0.0f : pool->value;
    return value < bound ? bound : value;
}

}  // namespace

void CharPoolInit(CharPool* pool) {
    *pool = {1.0f, 1.0f, 0.0f, 0};
}

float CharPoolUpdate(CharPool* pool, uint32_t now) {
    pool->value = Advance(pool, now);
    pool->time = now;
    return pool->value;
}

float CharPoolValueAt(const CharPool* pool, uint32_t now) {
    return Advance(pool, now);
}

float CharPoolAdjust(CharPool* pool, uint32_t now, float base, float delta, bool clampLow) {
    pool->time = now;
    float value = base + delta;
    if (value > pool->maximum) {
        value = pool->maximum;
    } else if (clampLow) {
        float bound = base > 0.0f ? 0.0f : base;
        if (value < bound)
            value = bound;
    }
    pool->value = value;
    return value;
}

void CharPoolSetFraction(CharPool* pool, uint32_t now, float fraction) {
    ASSERTMSG(fraction <= 1.0f, "fraction <= 1.0f");
    pool->time = now;
    pool->value = fraction * pool->maximum;
}

void CharPoolSetValue(CharPool* pool, uint32_t now, float value) {
    pool->value = value < pool->maximum ? value : pool->maximum;
    pool->time = now;
}

uint32_t CharPoolSetMax(CharPool* pool, uint32_t now, uint32_t range, bool grow) {
    ASSERTMSG(range > 0, "range > 0");
    float maximum = static_cast<float>(range);
    if (pool->maximum == maximum)
        return 0;
    CharPoolUpdate(pool, now);
    float change = maximum - pool->maximum;
    pool->maximum = maximum;
    // Without grow, a value above a smaller maximum stays stored until the next advance limits it.
    if (grow) {
        float value = pool->value + change;
        // Shrinking 100 to 60 moves 80 to 40. No limit is needed then, as the update above kept
        // the value within the old maximum.
        pool->value = change > 0.0f && value > maximum ? maximum : value;
    }
    return 1;
}

uint32_t CharPoolSetRate(CharPool* pool, uint32_t now, float rate) {
    if (pool->rate == rate)
        return 0;
    CharPoolUpdate(pool, now);
    pool->rate = rate;
    return 1;
}

// Regenerating value pools of agents (health, energy and the like): a value below a maximum
// that changes at a rate per second, advanced lazily to the time a caller passes. A pool
// never regenerates past its maximum, and decay never takes a positive value below 0 nor a
// non-positive value further down. Times are ms of whatever clock the caller uses,
// compared by signed difference.
#pragma once

#include <cstdint>

struct CharPool {
    float value;
    float maximum;
    float rate;  // change per second
    uint32_t time;
};

// Value 1.0 of 1.0, rate 0, time 0.
void CharPoolInit(CharPool* pool);
// Advances the value to now and stores it; returns it.
float CharPoolUpdate(CharPool* pool, uint32_t now);
// The value CharPoolUpdate would give, without storing it.
float CharPoolValueAt(const CharPool* pool, uint32_t now);
// value := base + delta at now, at most the maximum; with clampLow not below the lower
// bound of base (0 for a positive base, else base itself). Returns the value.
float CharPoolAdjust(CharPool* pool, uint32_t now, float base, float delta, bool clampLow);
// value := fraction (at most 1) of the maximum at now.
void CharPoolSetFraction(CharPool* pool, uint32_t now, float fraction);
// value := min(value, maximum) at now.
void CharPoolSetValue(CharPool* pool, uint32_t now, float value);
// A new maximum (non-zero) at now; with grow the value moves by the change (never above the
// new maximum). 0 when the maximum is unchanged, else 1.
uint32_t CharPoolSetMax(CharPool* pool, uint32_t now, uint32_t range, bool grow);
// A new rate from now on; 0 when unchanged, else 1.
uint32_t CharPoolSetRate(CharPool* pool, uint32_t now, float rate);

// What share of wall-clock time a recurring piece of work takes, as a smoothed
// percentage. The work is bracketed by start and stop; stretches inside it that should
// not count are bracketed by pause and resume. Times are the engine's 32-bit
// microsecond clock; a wrap inside a measurement leaves only the decayed usage.
#pragma once

#include "External/Src/Mixr/src/SoundResult.h"

#include <cstdint>

struct SoundCpuMeter {
    uint32_t startTime = 0;
    uint32_t stopTime = 0;
    uint32_t pauseStart = 0;
    uint32_t pauseEnd = 0;
    uint32_t previousStop = 0;
    float usage = 0.0f;     // smoothed, per cent before output scaling
    float period = 0.0f;    // smoothed interval between stops, µs
    float reported = 0.0f;  // the value handed out
    bool pausedFlag = false;
    uint32_t excluded = 0;  // paused µs inside the current measurement
    int32_t pauseDepth = 0;
    bool running = false;
};

// The mixer's smoothing, per cent.
inline constexpr int32_t SOUND_CPU_MIXER_SMOOTHING = 95;

void SoundCpuMeterStart(SoundCpuMeter* meter);
// Ends a measurement; smoothing is the per cent of the old values kept.
void SoundCpuMeterStop(SoundCpuMeter* meter, int32_t smoothing);
// Enters (true) or leaves (false) a pause; nothing while no measurement is open.
void SoundCpuMeterPause(SoundCpuMeter* meter, bool enter);
// The reported usage; null out INVALID_PARAM.
SoundResult SoundCpuMeterGet(const SoundCpuMeter* meter, float* usage);

/*
 * Works out what percentage of the time between two stops was spent between start and stop,
 * smoothed over earlier rounds. Time inside pauses is collected in excluded and taken off at the
 * stop, which also resets it for the next round.
 */
#include "External/Src/Mixr/src/SoundCpuMeter.h"

#include "External/Src/Mixr/src/SoundOs.h"

static uint32_t Now() {
    uint32_t now = 0;
    SoundTimeGetUs(&now);
    return now;
}

void SoundCpuMeterStart(SoundCpuMeter* meter) {
    meter->startTime = Now();
    meter->running = true;
}

void SoundCpuMeterStop(SoundCpuMeter* meter, int32_t smoothing) {
    float f = static_cast<float>(smoothing) * 0.01f;
    uint32_t now = Now();
    meter->stopTime = now;
    uint32_t interval = now >= meter->previousStop ? now - meter->previousStop : 0;
    // Both period and usage are decaying sums, and the factor 1 - f scales them back to averages.
    // With smoothing 0, 2000 us busy in a 10000 us interval report 20.
    meter->period = f * meter->period + static_cast<float>(interval);
    float old = meter->usage;
    meter->usage = old * f;
    if (now > meter->startTime) {
        meter->usage = (static_cast<float>(now - meter->excluded - meter->startTime) * 100.0f) /
                           ((1.0f - f) * meter->period) +
                       old * f;
    }
    meter->previousStop = now;
    meter->excluded = 0;
    meter->pauseDepth = 0;
    meter->running = false;
    meter->reported = meter->usage * (1.0f - f);
}

void SoundCpuMeterPause(SoundCpuMeter* meter, bool enter) {
    if (!meter->running)
        return;
    if (enter) {
        // Pauses nest: only the outermost pair is timed.
        if (meter->pauseDepth == 0)
            meter->pauseStart = Now();
        ++meter->pauseDepth;
    } else {
        if (--meter->pauseDepth == 0) {
            meter->pauseEnd = Now();
            if (meter->pauseEnd > meter->pauseStart)
                meter->excluded += meter->pauseEnd - meter->pauseStart;
        }
    }
    meter->pausedFlag = enter;
}

SoundResult SoundCpuMeterGet(const SoundCpuMeter* meter, float* usage) {
    if (!usage)
        return SOUND_ERR_INVALID_PARAM;
    *usage = meter->reported;
    return SOUND_OK;
}

// The sound system: the current device and the clock of the per-frame update.
// Policies: all state is module-level; the current device is the null device from
// program start. Only the clock of the update is built so far: the device choice,
// options, type volumes and the driving of sounds, cache and music come with the
// modules they drive.
#pragma once

#include <cstdint>

// The per-frame update: steps the clock (now, and the time since the previous update,
// at most 200 ms; 0 on the first update).
void SndUpdate();
// True while the current device is the null device.
bool SndIsOff();
// The millisecond clock of the last update.
uint32_t SndGetTime();
// Milliseconds between the last two updates, at most 200.
uint32_t SndGetElapsed();

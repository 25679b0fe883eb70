// The two devices without output.
// - The null device is the device of a sound system that is off: it makes nothing and
//   answers every query with 0. It is current from program start.
// - The silent device accepts every buffer and "plays" it without output: play positions
//   advance with the sound system's clock on each UpdateListener, looping buffers wrap,
//   one-shot buffers stop at their end, and LockSound hands out one shared scratch
//   array, so sounds, music and streams behave as with a real device. Its buffer list
//   is locked, since both the interactive and the decode thread create and release
//   buffers while the interactive thread walks them.
#pragma once

#include "Engine/Sound/SndDevice.h"

// The static null device.
CSndDevice* NullDevice();
// The static silent device.
CSndDevice* MuteDevice();

// The graphics device the event layer holds for the run: the frame system's start-up
// hands it over, and the exit callback of the interactive context lets it go, so the
// device outlives every handler that draws with it.
#pragma once

#include "Engine/Gr/GrDev.h"

// Keeps a duplicate of device, releases it at context exit and validates it.
void EvtGrSetDevice(HGrDevice device);
// Closes the held duplicate.
void EvtGrReleaseDevice();

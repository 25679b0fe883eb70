// The Direct3D 9 device back end's entry (interface 1 of the renderer core): walks one
// buffer of command records for a device index and returns the last record's status
// (2 and 3 count as 0). On Linux it runs over the platform layer's in-memory stand-in,
// which reports no Direct3D 9 unless a test configures it.
#pragma once

#include <cstdint>

int32_t Dx9DdiEntry(uint32_t deviceIndex, uint32_t byteCount, const void* buffer);

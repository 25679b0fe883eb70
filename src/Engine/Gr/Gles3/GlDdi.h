// The OpenGL ES 3 device back end (interface GR_INTERFACE_GLES3): one entry that walks
// the device command stream of GrDdi.h and carries every record out with EGL and
// OpenGL ES 3.0 on the calling thread. The first thread that calls the entry owns the
// back end until the last device is gone; any other thread is a programming error.
// Statuses: 0 success, 4 no device, 5 no EGL display, 6 no such display mode, 7 object
// not usable for the request, 8 texture without a GL texture, 9 not implemented; a
// buffer's status is that of its last record.
#pragma once

#include <cstdint>

// Runs the records in order; the status of the last one (0 for an empty buffer).
int32_t GlDdiEntry(uint32_t deviceIndex, uint32_t byteCount, const void* buffer);

// Which device holds which DDI ids, and the commands that follow from it.
// Each device keeps, per DDI type, a bit array of the ids its back end holds a resource
// for (set by the back end through callback slot 18), and a preload bit array of texture
// ids to make resident at its next flush. Releasing an id queues DDI_CMD_RELEASE on every
// device that holds it; a changed texture area queues DDI_CMD_UPDATE_TEXTURE likewise.
// The records and flags have no lock: they are used on the device thread only.
#pragma once

#include <cstdint>

// When the object under (type, id) took its id, in a count over the process that is never
// reused (0 for an id never taken): the model renderer orders its keys by it.
uint64_t IGrIdMadeAt(uint32_t type, uint32_t id);
// The back end of a device now holds (type, id). Callback slot 18.
void IGrIdMarkHeld(uint32_t device, uint32_t type, uint32_t id);
// Queues DDI_CMD_RELEASE (type, id) on the release queue of every device that holds it
// and clears those bits.
void IGrIdRelease(uint32_t type, uint32_t id);
// Queues DDI_CMD_UPDATE_TEXTURE (id, rectangle) on the update queue of every device that
// holds the texture; the held bits stay.
void IGrIdSendTextureUpdate(uint32_t textureId, const uint32_t rect[4]);
// Marks texture ids for preload on a device: every id but DDI_INVALID_ID when count is 32 or
// more, else those whose bit of mask is set (bit i for entry i). depth must be at least 0.
void IGrIdPreload(uint32_t device, uint32_t count, const uint32_t* ids, uint32_t mask, float depth);
// Queues DDI_CMD_PRELOAD with the whole preload bit array once it has any words.
void IGrIdSendPreloads(uint32_t device);
// Clears every preload bit, keeping the array's length.
void IGrIdClearPreloads(uint32_t device);
// Frees the device's bit arrays (its destruction).
void IGrIdDeviceFree(uint32_t device);

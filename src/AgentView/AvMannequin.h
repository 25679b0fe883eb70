// Mannequins and placement flags: models in the world with no agent behind them. A
// mannequin is a frozen figure — a player composite dressed with given items, standing at a
// set place and facing, drawn in a fixed pose at 2.5 times normal size when the viewpoint
// is near. Placement flags are up to eight ghosts planted on the ground, each living until
// it is moved or removed.
// Policies: interactive thread only. Slot numbers must be below AV_MANNEQUINS and flag
// numbers below AV_FLAGS (callers that take them from a server check them first).
#pragma once

#include <cstdint>

#include "AgentView/AvView.h"
#include "Base/Rtl/RtlMath.h"

inline constexpr uint32_t AV_MANNEQUINS = 64;
inline constexpr uint32_t AV_FLAGS = 8;
inline constexpr uint32_t AV_MANNEQUIN_SEQ_POSE = 0x8985FC38;
inline constexpr float AV_MANNEQUIN_SCALE = 2.5f;
// Items' files are asked for with this download flag.
inline constexpr uint32_t AV_MANNEQUIN_DOWNLOAD_FLAGS = 16;

// Where the slot's figure stands (taking effect at its next dressing); a new slot is made.
void AvMannequinSetPosition(uint32_t slot, const Coord3f& position, const float facing[2]);
// Dresses the slot's figure anew with count items.
void AvMannequinDress(uint32_t slot, uint32_t appearance, uint32_t count, const uint32_t* itemIds,
                      const uint32_t* colours, const uint32_t* colourIndices);
// Empties the slot (one beyond the table is ignored).
void AvMannequinClear(uint32_t slot);
// Queues every figure nearer than 5000 units to the viewpoint, in its fixed pose.
void AvMannequinDrawAll(const float viewpoint[3], float elapsed, AvModelList* out);
void AvMannequinShutdown();

// The model file of a flag.
uint32_t AvFlagModelFile(uint32_t flag);
// Plants the flag at the ground point of a map position (moves it when planted); nothing
// while the views are hidden.
void AvFlagPlace(uint32_t flag, float x, float y, uint32_t plane);
void AvFlagRemove(uint32_t flag);
// Whether the flag stands, and where.
bool AvFlagGetPosition(uint32_t flag, Coord3f* position);
void AvFlagShutdown();

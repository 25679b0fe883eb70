// The compass dial: one square model of three texture stages over the minimap; the first
// stage turns with the compass, the other two stay put.
#pragma once

#include "Base/Rtl/RtlMath.h"
#include "Engine/Frame/FrApi.h"

#include <cstdint>

struct CompassModel;

inline constexpr uint32_t COMPASS_DIAL_ART[3] = {143016, 143015, 143017};

CompassModel* CompassModelCreate(const FrameRect& rect);
void CompassModelPlace(CompassModel* dial, const FrameRect& rect);
// The dial goes to content layer 5.
void CompassModelAddContent(CompassModel* dial, FrameId frameId);
// Turns the first stage by the rotation vector.
void CompassModelTurn(CompassModel* dial, Coord2f rotation);
void CompassModelDestroy(CompassModel* dial);
HGrModel CompassModelGetModel(const CompassModel* dial);

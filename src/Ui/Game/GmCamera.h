// The game camera's settings that the interface's start-up pushes. The camera itself
// comes with the game view; for now it keeps the two settings.
#pragma once

#include "Base/Rtl/RtlMath.h"

void GmCameraSetFieldOfView(float degrees);
void GmCameraSetRotationSpeed(float speed);
float GmCameraGetFieldOfView();
float GmCameraGetRotationSpeed();

// The point at f (0..1) of the curve through previous, current and next that leaves current
// at f = 0 and reaches next at f = 1, its tangents set by the neighbouring points.
void InterpolateCurvePoint(float f, const Coord3f& previous, const Coord3f& current, const Coord3f& next,
                           Coord3f* out);

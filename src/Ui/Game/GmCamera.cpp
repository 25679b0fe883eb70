/*
 * Keeps two camera settings in file-level variables that read zero until set, and blends three
 * neighbouring points into one point on a curve.
 */
#include "Ui/Game/GmCamera.h"

namespace {

float s_fieldOfView;
float s_rotationSpeed;

}  // namespace

void GmCameraSetFieldOfView(float degrees) {
    s_fieldOfView = degrees;
}

void GmCameraSetRotationSpeed(float speed) {
    s_rotationSpeed = speed;
}

float GmCameraGetFieldOfView() {
    return s_fieldOfView;
}

float GmCameraGetRotationSpeed() {
    return s_rotationSpeed;
}

void InterpolateCurvePoint(float f, const Coord3f& previous, const Coord3f& current, const Coord3f& next,
                           Coord3f* out) {
    const float f2 = f * f;
    const float f3 = f2 * f;
    // The three weights add up to 1 for every f: at f = 0.5 they are -0.09375, 0.6875 and 0.40625.
    const float w0 = 0.75f * f2 - 0.25f * f3 - 0.5f * f;
    const float w1 = 1.0f - 1.5f * f2 + 0.5f * f3;
    const float w2 = 0.75f * f2 - 0.25f * f3 + 0.5f * f;
    out->x = w0 * previous.x + w1 * current.x + w2 * next.x;
    out->y = w0 * previous.y + w1 * current.y + w2 * next.y;
    out->z = w0 * previous.z + w1 * current.z + w2 * next.z;
}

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

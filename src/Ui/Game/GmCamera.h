// The game camera's settings that the interface's start-up pushes. The camera itself
// comes with the game view; for now it keeps the two settings.
#pragma once

void GmCameraSetFieldOfView(float degrees);
void GmCameraSetRotationSpeed(float speed);
float GmCameraGetFieldOfView();
float GmCameraGetRotationSpeed();

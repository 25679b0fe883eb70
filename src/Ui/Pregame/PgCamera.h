// The pre-game scene's camera: the pose from pitch, yaw, distance and the target offset,
// the four camera modes and what the mouse may do in each, and the framing rule that keeps
// the character's head in view. Plain 32-bit float maths, so that tests recompute it.
#pragma once

#include <cstdint>

#include "Base/Rtl/RtlMath.h"

enum : uint32_t {
    PREGAME_CAMERA_OVERVIEW = 0,
    PREGAME_CAMERA_WIDE = 1,
    PREGAME_CAMERA_CLOSE = 2,
    PREGAME_CAMERA_STANDARD = 3,
    PREGAME_CAMERA_MODES = 4,
};

inline constexpr float PG_FOV_WIDE = 1.3089970f;   // 75 degrees
inline constexpr float PG_FOV_CLOSE = 0.8726647f;  // 50 degrees
inline constexpr float PG_PITCH_STANDARD = 0.0190058f;
inline constexpr float PG_PITCH_MIN = -0.24504423f, PG_PITCH_MAX = 0.9424778f;
inline constexpr float PG_DISTANCE_MIN = 85, PG_DISTANCE_MAX = 250;
inline constexpr float PG_RADIANS_PER_UNIT = 0.0013962634f;  // 0.08 degrees per mouse unit
inline constexpr float PG_FAR = 48000;
inline constexpr float PG_HEIGHT_DEFAULT = 70;
inline constexpr Coord2f PG_OFFSET_OVERVIEW{-50, 75};

struct PgCameraRights {
    bool pitch, yaw, zoom;
};
const PgCameraRights& PgCameraGetRights(uint32_t mode);
// The wide mode's distance: the float just above 120.
float PgCameraWideDistance();

struct PgCameraPose {
    Coord3f eye, target;
};
PgCameraPose PgCameraComputePose(const Coord3f& center, float pitch, float yaw, float distance, const Coord2f& offset);
// Yaw kept in (-pi, pi].
float PgCameraWrapYaw(float yaw);
// The target offset's height that frames a character of heights {height, lower, upper}
// when V is the world height the screen spans at the character's distance.
float PgCameraFrameHeight(uint32_t mode, float span, const float heights[3]);

/*
 * Computes camera poses and framing heights from its arguments alone, with no state kept between
 * calls; PgCameraGetRights looks up what a mode allows.
 */
#include "Ui/Pregame/PgCamera.h"

#include <bit>
#include <cmath>
#include <numbers>

#include "Base/Os/Assert.h"

namespace {

// Indexed by mode, each row in the order pitch, yaw, zoom.
constexpr PgCameraRights kRights[PREGAME_CAMERA_MODES] = {
    {false, false, false}, {false, true, false}, {true, true, true}, {true, true, true}};

constexpr float kPi = std::numbers::pi_v<float>;

}  // namespace

const PgCameraRights& PgCameraGetRights(uint32_t mode) {
    ASSERTMSG(mode < PREGAME_CAMERA_MODES, "mode < PREGAME_CAMERA_MODES");
    return kRights[mode];
}

float PgCameraWideDistance() {
    return std::bit_cast<float>(0x42F00001u);
}

PgCameraPose PgCameraComputePose(const Coord3f& center, float pitch, float yaw, float distance, const Coord2f& offset) {
    const float sy = std::sin(yaw), cy = std::cos(yaw), sp = std::sin(pitch), cp = std::cos(pitch);
    PgCameraPose pose;
    // Smaller z is higher, so a positive offset.y raises the target.
    pose.target = {center.x + offset.x * sy, center.y + offset.x * cy, center.z - offset.y};
    pose.eye = {pose.target.x + distance * cp * sy, pose.target.y + distance * cp * cy, pose.target.z - distance * sp};
    return pose;
}

// Corrects by one turn at most, so yaw must already lie within three pi of zero. 3.5 becomes about
// -2.78.
float PgCameraWrapYaw(float yaw) {
    if (yaw > kPi)
        return yaw - 2 * kPi;
    if (yaw < -kPi)
        return yaw + 2 * kPi;
    return yaw;
}

float PgCameraFrameHeight(uint32_t mode, float span, const float heights[3]) {
    if (mode == PREGAME_CAMERA_WIDE) {
        const float upper = heights[2];
        // With upper 70 and span 50 the result is 50, so the view ends at 75, a tenth of the span
        // above upper.
        return 0.8f * span < upper ? upper - 0.4f * span : 0.5f * upper;
    }
    const float height = heights[0];
    return height > span ? height - 0.5f * span : 0.5f * height;
}

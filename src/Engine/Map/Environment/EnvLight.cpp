/*
 * Keeps the map's directional lights in step with the blended environment. EnvLightInit derives
 * the sun direction from the group's angle, creates the lights and the two zones, and stores their
 * handles in CEnvLight. EnvLightUpdate compares two parameter sets and sends the renderer the
 * differences, while the view light follows the view by its own calculation. The stored
 * sunDirection is shared with the sky, which reads it through EnvGetSunDirection, so the update
 * has to run first. EnvLightDestroy takes the zones out of use as the default before it closes
 * them.
 */
#include "Engine/Map/Environment/EnvLight.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Map/Environment/EnvData.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint8_t WHITE[3] = {255, 255, 255};
// The view light's share of the sun's intensity.
constexpr float VIEW_LIGHT_SHARE = 0.35f;

// The sun moves in the x-z plane. With z pointing down, angle 0 shines along +x and pi/2 shines
// straight down, (0, 0, 1).
Coord3f SunDirection(float angle) {
    return {std::cos(angle), 0.0f, std::sin(angle)};
}

void SetDirection(HGrLight light, const Coord3f& direction) {
    const float v[3] = {direction.x, direction.y, direction.z};
    GrLightSetDirection(light, v, false);
}

// A sun takes the group's colours and intensities and the stored direction.
void DressSun(HGrLight sun, const EnvParams& group, const Coord3f& direction) {
    GrLightSetColor(sun, group.light.sun, group.light.sunIntensity);
    SetDirection(sun, direction);
    GrLightSetSecondaryColor(sun, group.light.secondary, group.light.secondaryIntensity);
}

}  // namespace

void EnvLightInit(CEnvLight* light, const float rect[4], const EnvParams& group) {
    light->sunDirection = SunDirection(group.lightAngle);
    light->sun = GrLightCreate(GR_LIGHT_DIRECTIONAL, group.light.sun, group.light.sunIntensity);
    DressSun(light->sun, group, light->sunDirection);
    light->zoneA = GrLightZoneCreate(0);
    // The view light gets a colour but no direction here; the first comes from an EnvLightUpdate
    // whose view is not vertical.
    light->viewLight =
        GrLightCreateInZone(light->zoneA, GR_LIGHT_DIRECTIONAL, WHITE, VIEW_LIGHT_SHARE * group.light.sunIntensity);
    light->zoneB = GrLightZoneCreate(GR_LIGHTZONE_EXCLUSIVE);
    light->sunB = GrLightCreateInZone(light->zoneB, GR_LIGHT_DIRECTIONAL, group.light.sun, group.light.sunIntensity);
    DressSun(light->sunB, group, light->sunDirection);
    GrLightZoneSetPartition(nullptr, {rect[0], rect[1], rect[2], rect[3]}, 32);
}

void EnvLightUpdate(CEnvLight* light, const Coord3f& view, const EnvParams& previous, const EnvParams& next) {
    // The previous set has to be the one the lights were last given. A change that does not show
    // in this comparison is not sent, and the lights keep the old value.
    const auto& was = previous.light;
    const auto& now = next.light;
    light->sunDirection = SunDirection(next.lightAngle);
    if (std::memcmp(was.sun, now.sun, sizeof(now.sun)) || was.sunIntensity != now.sunIntensity) {
        GrLightSetColor(light->sun, now.sun, now.sunIntensity);
        GrLightSetColor(light->sunB, now.sun, now.sunIntensity);
        GrLightSetColor(light->viewLight, WHITE, VIEW_LIGHT_SHARE * now.sunIntensity);
    }
    if (std::memcmp(was.secondary, now.secondary, sizeof(now.secondary)) ||
        was.secondaryIntensity != now.secondaryIntensity) {
        GrLightSetSecondaryColor(light->sun, now.secondary, now.secondaryIntensity);
        GrLightSetSecondaryColor(light->sunB, now.secondary, now.secondaryIntensity);
    }
    if (previous.lightAngle != next.lightAngle) {
        SetDirection(light->sun, light->sunDirection);
        SetDirection(light->sunB, light->sunDirection);
    }
    // The view light comes from behind the viewer, turned by a sixth of a turn about the
    // horizontal axis across the view. A view straight up or down has no such axis: the
    // light keeps the direction it had.
    const float horizontal = std::sqrt(view.x * view.x + view.y * view.y);
    if (horizontal == 0.0f)
        return;
    // The axis k has unit length and lies level, at right angles to the view. A view of (1, 0, 0)
    // gives k = (0, -1), and w = (-1, 0, 0) turns into (-0.5, 0, 0.866).
    const float kx = view.y / horizontal, ky = -view.x / horizontal;
    const float c = 0.5f, s = std::sqrt(3.0f) / 2.0f, t = 1.0f - c;
    const float wx = -view.x, wy = -view.y, wz = -view.z;
    // The rotation's matrix with k.z = 0.
    const Coord3f out = {(c + kx * kx * t) * wx + kx * ky * t * wy - ky * s * wz,
                         ky * kx * t * wx + (c + ky * ky * t) * wy + kx * s * wz,
                         ky * s * wx - kx * s * wy + c * wz};
    SetDirection(light->viewLight, out);
}

void EnvSelectLightZone(CEnvLight* light, uint32_t zone) {
    switch (zone) {
        case 0: GrLightZoneResetDefault(); break;
        case 1: GrLightZoneSetDefault(light->zoneA); break;
        case 2: GrLightZoneSetDefault(light->zoneB); break;
        default: ASSERTMSG(false, "No valid case for switch variable 'zone'");
    }
}

Coord3f EnvGetSunDirection(const CEnvLight* light) {
    return light->sunDirection;
}

void EnvLightDestroy(CEnvLight* light) {
    // A zone of ours left as the default must not outlive its handle there.
    for (HGrLightZone zone : {light->zoneA, light->zoneB})
        if (zone && GrLightZoneGetDefault() == IGrLightZoneFromHandle(zone))
            GrLightZoneResetDefault();
    for (HandleRec** handle : {&light->sun, &light->zoneA, &light->viewLight, &light->zoneB, &light->sunB}) {
        HandleCloseSafe(*handle);
        *handle = nullptr;
    }
}

// The environment's lights: one directional sun in the renderer's default zone whose
// colours and direction follow the blended environment, and two zones of the
// environment's own: zone A with a weak white light from the viewer's side, and zone B
// with only a copy of the sun (for the sky, cloud planes and fireworks, which the map
// lights apart from the scene).
#pragma once

#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrLight.h"

#include <cstdint>

struct EnvParams;

struct CEnvLight {
    HGrLight viewLight = nullptr;  // in zone A
    HGrLightZone zoneA = nullptr;
    HGrLight sun = nullptr;  // in the default zone
    Coord3f sunDirection{};
    HGrLight sunB = nullptr;  // in zone B
    HGrLightZone zoneB = nullptr;
};

// Creates the lights and zones from an environment's light group; the renderer's default
// zone gets a light partition over the map rectangle.
void EnvLightInit(CEnvLight* light, const float rect[4], const EnvParams& group);
// Per frame: lights change only where the light group did; the view light turns with the
// view direction every frame.
void EnvLightUpdate(CEnvLight* light, const Coord3f& view, const EnvParams& previous, const EnvParams& next);
// 0: the renderer's own default zone; 1: zone A; 2: zone B; any other value is fatal.
void EnvSelectLightZone(CEnvLight* light, uint32_t zone);
Coord3f EnvGetSunDirection(const CEnvLight* light);
// Closes the lights and zones; the default zone is the renderer's own again.
void EnvLightDestroy(CEnvLight* light);

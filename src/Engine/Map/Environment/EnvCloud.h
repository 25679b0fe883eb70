// Cloud planes: horizontal layers of cloud at fixed altitudes, drawn as a disc that follows
// the camera while its texture stays fixed to the world and drifts with the wind. Where the
// terrain reaches up to a layer, an alpha texture computed from the terrain at load fades
// it (at most five distinct heights); a layer also fades as the camera's altitude nears it.
// At most two settings show at once, weighted by the zones around the focus point.
#pragma once

#include <cstdint>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/MapWorld.h"

struct CEnvironment;
struct CTerrain;

inline constexpr uint32_t CLOUD_ALPHA_TEXTURES = 5;
inline constexpr float CLOUD_DISC_DIAMETER = 56144.0f;

struct CCloudPlanes {
    struct Alpha {
        HandleRec* texture = nullptr;
        float height = 0.0f;
    } alpha[CLOUD_ALPHA_TEXTURES];
    int64_t selectKey = -2;
    float scroll[2] = {};
    CEnvironment* m_env = nullptr;
    HandleRec* disc = nullptr;
    struct Plane {
        HandleRec* model = nullptr;
        bool alpha = false;
    } planes[2];
};

// Empty state.
void CloudPlaneInit(CCloudPlanes* clouds);
// Closes the disc, the alpha textures and the plane models.
void CloudPlaneDestroy(CCloudPlanes* clouds);
// The alpha textures of the base and of every zone, from the terrain (through the map's
// neighbour table).
void CloudPlaneBuildAlphaTextures(CCloudPlanes* clouds, CTerrain* terrain);
// The models are rebuilt at the next update.
void CloudPlaneInvalidate(CCloudPlanes* clouds);
// Per frame: the two heaviest settings, the models when the selection changed, the drift.
void CloudPlaneUpdate(CCloudPlanes* clouds, float dt, const float windDirection[3]);
// Texture transforms, the camera fade and the altitude of each plane, queued in list order.
void CloudPlaneQueueModels(CCloudPlanes* clouds, const Coord3f& camera, MapModelList* models);

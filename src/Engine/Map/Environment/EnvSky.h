// The sky: a dome centred on the camera carrying a colour ramp from the horizon to the
// zenith and a first cloud layer, a slightly smaller cloud dome with a second, and a sun
// billboard. At most two environments' skies show at once, weighted by the zones around the
// focus point. With shader support the blend and the scroll run in programs fed by five
// named constants; without, a layered material, the dome colour and a texture transform do
// the same with less. Materials are rebuilt only when the selected environments change.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/MapWorld.h"

struct CEnvironment;
struct EnvParams;
struct EnvSelect;

inline constexpr uint32_t SKY_MAX_LAYERS = 2;
inline constexpr int32_t SKY_KEY_INVALID = -2;

struct CSky {
    uint32_t skyBlendWeights0 = 0, skyBlendWeights1 = 0, skyCloudScroll1 = 0, skyCloudScroll2 = 0, skyHazeScale = 0;
    bool hasSecondClouds = true;
    CEnvironment* m_env = nullptr;
    float m_farDist = 0.0f;
    bool created = false;
    HandleRec* dome = nullptr;
    HandleRec* cloudDome = nullptr;
    HandleRec* domeMaterial = nullptr;
    HandleRec* cloudMaterial = nullptr;
    HandleRec* pixelPrograms[4] = {};  // dome 1 and 2 layers, cloud dome 1 and 2 layers
    HandleRec* vertexPrograms[2] = {};  // cloud dome, dome
    HandleRec* m_placeHolderTexture = nullptr;
    std::map<std::u16string, HandleRec*> rampCache;
    std::vector<HandleRec*> layerTextures;  // what the current materials sample
    float cloudScroll[2] = {};
    int64_t selectKey = SKY_KEY_INVALID;
    uint32_t layerCount = 0;
    HandleRec* sun = nullptr;
    float sunSize = 0.0f, lightAngle = 0.0f;
    const char16_t* sunTexture = nullptr;
    bool m_useShaders = false;
};

// Empty state; select key invalid; the second cloud position at pi/2.
void SkyInit(CSky* sky);
// Builds the domes, programs, constants and sun, and preloads the environments' ramps.
void SkyCreate(CSky* sky, float farDistance, const EnvParams& blended, const Coord3f& sunDirection);
// Per frame after the blend: the sun, the select list (the two heaviest, reweighted), the
// materials when the selection changed, the blend weights and the cloud scroll.
void SkyUpdate(CSky* sky, float dt, CEnvironment* environment, const EnvParams& blended);
// Per-frame constants or texture transform, then queues the dome, the cloud dome and the sun.
void SkyQueueModels(CSky* sky, const EnvParams& blended, MapModelList* models);
// Materials are rebuilt at the next update.
void SkyInvalidate(CSky* sky);
// Puts a sky ramp texture into the cache (null or cached: nothing).
void SkyPreloadRamp(CSky* sky, const char16_t* name);
// Releases everything.
void SkyDestroy(CSky* sky);

// Timed decals of the agent views: ground overlays that are revealed, grow, fade in, fade
// out and expire as they age on the agent-view clock. Two classes; nothing of the agent
// views adds decals yet, the list is only aged and emptied here.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"

struct HandleRec;
using HMapOverlay = HandleRec*;
using HGrTexture = HandleRec*;

enum : uint32_t {
    AV_DECAL_REVEAL = 0x1,
    AV_DECAL_FADE_IN = 0x2,
    AV_DECAL_FADE_OUT = 0x4,
    AV_DECAL_GROWTH = 0x8,
};
inline constexpr uint32_t AV_DECAL_CLASSES = 2;

struct AvDecal {
    uint32_t decalClass;
    HMapOverlay overlay;  // owned
    float age;
    uint32_t flags;  // AV_DECAL_*: the steps still running
};

struct AvDecalClass {
    float revealTime, lifetime;
    float growthStart, growthEnd;
    float fadeInStart, fadeInEnd;
    float fadeOutStart, fadeOutEnd;
    float startScale, endScale;
    uint8_t colour[4];  // the fourth is the alpha
    const char16_t* textureFile;  // null: none
    HGrTexture texture;
};

// Loads the texture of each class that names a file.
void AvDecalInit();
// Ages every decal by dt seconds; expired ones are closed and dropped.
void AvDecalUpdate(float dt);
// Closes every decal's overlay, empties the list and releases the class textures.
void AvDecalShutdown();
// The live decals, in list order.
TArray<AvDecal>& AvDecalGetList();
const AvDecalClass& AvDecalGetClass(uint32_t decalClass);

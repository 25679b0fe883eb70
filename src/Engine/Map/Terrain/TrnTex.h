// The terrain's texture object and lighting parameters: sun elevation and light direction,
// ambient and diffuse levels, the shadow colour (RGB 565 in both halves), the texture quality
// with the shared layer flags of the terrain materials, the shiny material's constants, the
// display mode and overlay texture, and the light texture of a chunk. Every light setter
// asks for a relight of the active rectangle; display changes rebuild it between two flushes.
// Graphics members exist only in an interactive context.
#pragma once

#include <cstdint>

#include "Engine/Map/Terrain/TrnTerrain.h"

inline constexpr float TRN_DEFAULT_AMBIENT = 0.55f;
inline constexpr float TRN_DEFAULT_DIFFUSE = 0.7f;
inline constexpr float TRN_DEFAULT_SUN_ELEVATION = 0.6981317f;  // 40°
// cos and sin of exactly 40°.
inline constexpr float TRN_DEFAULT_LIGHT_X = 0.76604444f;
inline constexpr float TRN_DEFAULT_LIGHT_Z = 0.64278764f;
inline constexpr uint32_t TRN_LIGHT_BUFFER_BYTES = 65536;
inline constexpr uint32_t TRN_LAYER_FLAGS = 0x180;
inline constexpr uint32_t TRN_LAYER_FLAGS_HI = 0x2180;

void TrnTexInit(CTrnTex* tex);
void TrnTexDestroy(CTrnTex* tex);
// Frees the work images of an abandoned texture task.
void TrnTexAbandon(CTrnTex* tex);

void TrnTexSetAmbient(CTrnTex* tex, CTerrain* terrain, float ambient);
void TrnTexSetDiffuse(CTrnTex* tex, CTerrain* terrain, float diffuse);
// Angle in radians; the light direction becomes (cos, 0, sin).
void TrnTexSetSunElevation(CTrnTex* tex, CTerrain* terrain, float angle);
void TrnTexSetShadowColor(CTrnTex* tex, CTerrain* terrain, uint16_t color565);
// Bytes blue, green, red; colours brighter than 0.15 are scaled down to it.
void TrnTexSetShadowColorRgb(CTrnTex* tex, CTerrain* terrain, const uint8_t bgr[3]);
void TrnTexSetQuality(CTrnTex* tex, uint32_t quality);
// Layer flags of the terrain's layered materials (one value for all terrains).
uint32_t TrnTexGetLayerFlags();
void TrnTexSetMaterialVariant(CTrnTex* tex, CTerrain* terrain, uint32_t value);
// Shiny material parameters; sets the device constants when a device exists.
void TrnTexSetShiny(CTrnTex* tex, const char16_t* textureName, float strength, float scale, float nScale,
                    float height);
// Loads a terrain's tile list (names in order; an empty list gives one white tile) into the
// atlas (TrnTile.h, TrnAtlas.h); tileColors gets one colour per name. Names past the 63rd are
// refused with a log line.
void TrnTexLoadTiles(CTrnTex* tex, const char16_t* const* names, uint32_t count);

// Device constants lightAmbient and lightDiffusePlusAmbient from colour bytes (blue, green, red).
void TrnSetLightColors(CTerrain* terrain, const uint8_t diffuse[3], float diffuseScale, const uint8_t ambient[3],
                       float ambientScale, const Coord3f& sunDirection);
void TrnSetDisplayMode(CTerrain* terrainPtr, uint32_t mode);
void TrnSetOverlayTexture(CTerrain* terrainPtr, HandleRec* texture);
const uint16_t* TrnGetTileColors(CTerrain* terrainPtr, uint32_t* count);
void TrnToggleChunkGrid(CTerrain* terrain);
// A duplicate of the light texture of the tile's chunk (null without one); *level its texture level.
HandleRec* TrnGetLightTexture(CTerrain* terrainPtr, Coord2u coord, int32_t* level);

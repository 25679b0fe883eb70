// Texture phase 5: a chunk's images become renderer textures, and the chunk gets its light
// texture and its material. High-detail chunks draw three atlas layers, others their own
// low-quality texture; both carry the light texture. The material follows the display mode,
// the shiny condition (a cube-map reflection over ground below the shiny height) and what the
// device can draw: devices without shader programs get the built-in material files; with
// them, the program material and then the multi-pass material are each validated on the
// device once, and a refused one is not tried again for the rest of the run.
#pragma once

#include <cstdint>

#include "Engine/Map/Terrain/TrnTerrain.h"

// Capability bits of the device metric GR_METRIC_CAPS.
inline constexpr uint32_t TRN_CAP_PROGRAMS = 0x200;
inline constexpr uint32_t TRN_CAP_PROGRAM_A = 0x8000;
inline constexpr uint32_t TRN_CAP_PROGRAM_B = 0x1000000;
inline constexpr uint32_t TRN_CAP_SHINY = 0x2008000;
inline constexpr int32_t TRN_FINISH_HI_COST = 500;

// Phase 5 of a high-detail chunk (texture level 0); false when the allowance is short.
bool TrnTexFinishHi(CTrnTex* tex, CTerrain* terrain, int32_t* allowance);
// Phase 5 of any other chunk: needs min(cost, 1000) and spends the level's whole cost.
bool TrnTexFinishLo(CTrnTex* tex, CTerrain* terrain, int32_t* allowance);

// Where shiny chunks take their cube texture (borrowed) for a point; null restores the map's
// nearest cube map (none without a map).
using TrnCubeSource = HandleRec* (*)(const Coord3f& point);
void TrnTexSetCubeSource(TrnCubeSource source);

// Materials (one reference for the caller).
HandleRec* TrnTexMaterialHi(CTrnTex* tex, HandleRec* light);
HandleRec* TrnTexMaterialHiShiny(CTrnTex* tex, HandleRec* light, HandleRec* cube);
HandleRec* TrnTexMaterialLo(CTrnTex* tex, HandleRec* low, HandleRec* light);
HandleRec* TrnTexMaterialLoShiny(CTrnTex* tex, HandleRec* low, HandleRec* light, HandleRec* cube);

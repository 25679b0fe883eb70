// Cube textures: six square faces of one format (+x, -x, +y, -y, +z, -z), with mip levels,
// for environment reflections. They come from caller bits or from a DDS cube file read in the
// background and decoded a little per frame (at most about 64 KiB of file per frame, each
// pending file retried every 10 frames); a back end that needs one at once forces its load.
// Files are shared per (name ignoring case, mip request). Missing or bad files show a 4 x 4
// DXT1 placeholder cube. Cube textures are never modified. Device thread only.
#pragma once

#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrTex.h"

#include <cstdint>

using HGrTextureCube = HandleRec*;

// A cube of format and dims from cube bits (image-library cube layout when ownership is
// transferred; otherwise six faces of levels are copied).
HGrTextureCube GrTextureCubeCreate(const void* bits, uint32_t format, const Coord2u& dims, uint32_t levels,
                                   uint32_t flags);
// A cube over the cached or newly loading texture of a DDS cube file.
HGrTextureCube GrTextureCubeCreateFromFile(const char16_t* filename, uint32_t flags);
// Per-present upkeep: polls pending cube files within the frame's byte budget.
void GrTexCubeFrameStep();
// Callback slot 33: one level of one face converted into a back end's memory.
void DdiTextureCubeBlt(uint32_t textureId, uint32_t face, void* dest, uint32_t destFormat, uint32_t destPitch,
                       uint32_t level);
// Live cube data objects and pending cube files.
uint32_t IGrTextureCubeGetCount();
uint32_t IGrTextureCubeGetPendingCount();

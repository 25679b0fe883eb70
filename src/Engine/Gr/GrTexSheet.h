// Texture sheets: one 2D texture whose surface is handed out in rectangles. Each rectangle
// comes back as a texture object over the sheet's texture together with its position, and
// returns to the sheet when that object dies. Free space is a binary tree of rectangles,
// split on allocation and merged on release; a request larger than the free texels is
// refused before any walk. Model impostors use the public handles; fonts keep their glyph
// pages in sheets through the internal functions. Device thread only.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrTex.h"

#include <cstdint>

using HGrTextureSheet = HandleRec*;

class CIGrTextureSheet;
struct GrSheetRect;

// A sheet of ARGB 8888 render-target texture.
HGrTextureSheet GrTextureSheetCreate(const Coord2u& dims);
// A rectangle of dims (rect receives left, top, right, bottom), or null when it does not fit.
HGrTexture GrTextureSheetAlloc(HGrTextureSheet sheet, const Coord2u& dims, uint32_t rect[4]);
// Whether a rectangle of dims may be allocated (a large one may still fail to place).
bool GrTextureSheetCanFit(HGrTextureSheet sheet, const Coord2u& dims);
// A texture handle over the whole sheet.
HGrTexture GrTextureSheetGetTexture(HGrTextureSheet sheet);
// No free texel left.
bool GrTextureSheetIsFull(HGrTextureSheet sheet);

// ---- Internal (fonts) ----
// A sheet owned by the caller, without reference counting.
CIGrTextureSheet* IGrTextureSheetCreate(const Coord2u& dims, uint32_t format, uint32_t flags);
// A rectangle of dataDims filled with the top-left dataDims of an image (bits of format, dims
// and levels); the texture object carries one reference for the caller; null when it does
// not fit. *record receives the rectangle's record for IGrTextureSheetFreeRect.
CIGrTexture* IGrTextureSheetAllocData(CIGrTextureSheet* sheet, const Coord2u& dataDims, const void* const* bits,
                                      uint32_t format, const Coord2u& dims, uint32_t levels, uint32_t rect[4],
                                      GrSheetRect** record);
// Returns a rectangle at once (as its texture object's death would).
void IGrTextureSheetFreeRect(GrSheetRect* record);
// Destroys a sheet made by IGrTextureSheetCreate (null: nothing); live rectangles stay valid.
void IGrTextureSheetDestroy(CIGrTextureSheet* sheet);
// Free texels of a sheet.
uint32_t IGrTextureSheetGetFreeTexels(const CIGrTextureSheet* sheet);
// The sheet object behind a handle.
CIGrTextureSheet* IGrTextureSheetFromHandle(HGrTextureSheet sheet);
// Nodes of the sheet's tree (splits included).
uint32_t IGrTextureSheetGetNodeCount(const CIGrTextureSheet* sheet);

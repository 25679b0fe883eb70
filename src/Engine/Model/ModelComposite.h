// Composite models: one skeleton file and several geometry files (the parts of a character
// or a composite item) combined into one model. The model owns a private copy of the
// skeleton, because combining rewrites the skeleton in place, and a private geometry that
// only combining fills. Setting a new list of parts rebuilds the model and keeps its links
// (by attachment id), deformers, translucency, blit textures and effect state.
// Policies: game thread only. A part that cannot be read, or a skeleton that cannot be
// used, leaves the model a placeholder; links and sequences survive that.
#pragma once

#include <cstdint>

#include "Base/Rtl/RtlMath.h"

struct HandleRec;
class CMdlSkeleton;
using HModel = HandleRec*;
using HGrTexture = HandleRec*;

// A composite model of the skeleton file, without parts yet (a placeholder); blitTextures
// is null or six textures (each may be null).
HModel ModelCreateSkeleton(const char16_t* skelFileName, const Coord3f& position, uint32_t flags,
                           const HGrTexture* blitTextures);
// Combines the geometry files into the model and rebuilds it; partResults (null or count
// words) receives each part's class flag word, 0 for a part left out.
void ModelSetGeometryFiles(HModel model, uint32_t count, const char16_t* const* geomFileNames, uint32_t* partResults);
// ModelSetGeometryFiles with archive file ids.
void ModelSetGeometryFileIds(HModel model, uint32_t count, const uint32_t* fileIds, uint32_t* partResults);

// A private copy of a shared skeleton (pointing into the shared one's data) and of its
// lineage; it holds a reference on the shared records.
CMdlSkeleton* ModelSkelClone(CMdlSkeleton* shared);
// Throws away what a combination changed in a private skeleton: its data is the shared
// skeleton's again. Reference counts are the same after.
void ModelSkelRefresh(CMdlSkeleton* skeleton);

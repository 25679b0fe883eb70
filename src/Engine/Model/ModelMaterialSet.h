// Material sets of a model: the renderer materials its submodels draw with, one per
// material index of the geometry, as an opaque set (type 0) and a translucent set used
// while the model fades (type 1). Minimal body until the model materials land: every
// index gets a solid material (white, or half-transparent white for the translucent set);
// sets are not cached between models.
#pragma once

#include <cstdint>
#include <vector>

struct HandleRec;
using HGrMaterial = HandleRec*;
using HGrTexture = HandleRec*;
class CMdlGeometry;

enum : uint32_t { MODEL_MATERIAL_SET_OPAQUE = 0, MODEL_MATERIAL_SET_TRANSLUCENT = 1 };

struct CModelMaterialSet {
    uint32_t type;
    std::vector<HGrMaterial> mtls;  // shader materials, then binary materials
};

// A set of the type for the geometry (released with ModelMaterialSetRelease).
CModelMaterialSet* ModelMaterialSetAcquire(CMdlGeometry* geometry, const HGrTexture* blitTextures,
                                           uint32_t vectorTrackCount, uint32_t type, uint32_t flags);
void ModelMaterialSetRelease(CModelMaterialSet* set);

// The model object, its submodel records and its combiner, shared by the model sources.
#pragma once

#include "Base/Os/Assert.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/grint.h"

#include <cmath>
#include <limits>
#include <vector>

class CGrFrustum;
class CGrGeoset;
class CIGrDynObject;

struct GrSubmodel {
    uint32_t modelId;
    uint32_t index;
    uint32_t dynasetId;  // DDI_INVALID_ID: the geometry is a geoset
    uint32_t geosetId;
    uint32_t sortOrder;
    float depth;         // normalised depth of the last submission, never negative
    uint32_t shaderId;
    uint32_t stateFlags;
    uint32_t collageId;
    uint32_t materialFlags;
    uint32_t frustumId;  // DDI_INVALID_ID until submitted
    uint32_t colour;     // ARGB
    void* lightZone;     // at the last submission, not counted
    void* localLightZone;
    GrBound bound;       // world space, kept by the combiner
    uint32_t lightSet;   // written by the device at every render call
    std::vector<GrDdiParam> params;  // sorted by key
    CIGrDynObject* dynaset;  // one reference, or null
    CGrGeoset* geoset;     // one reference, or null
    CGrGeoset* rayGeoset;  // a second reference on the same geoset
    CIGrMaterial* material;  // one reference
    uint32_t visible;
};

// Per-group transforms and bounds of a model's submodels.
// A dynaset submodel's first group, whose bound follows the dynaset's live bound.
struct GrDynasetLink {
    CIGrDynObject* dynaset;
    uint32_t group;
};

struct GrCombiner {
    std::vector<GrDynasetLink> m_dynasetToBound;
    std::vector<GrBound> m_combinedBound;  // per group, model space
    bool m_combinedDirty = true;
    std::vector<uint32_t> m_groupRange;    // submodel count + 1 offsets
    std::vector<GrMatrix> m_combinedTransform;
    std::vector<GrSphere> m_combinedTransformedBound;
    std::vector<uint32_t> m_instruction;
    std::vector<uint32_t> m_worldToCombined;
};

class CGrModel : public CIGrIdObject {
public:
    CGrModel() : CIGrIdObject(DDI_TYPE_MODEL) {}
    ~CGrModel() override;

    uint32_t m_cachedCount = 0;
    GrCombiner m_combiner;
    uint32_t m_ownerTag = 0;
    CGrFrustum* m_frustum = nullptr;  // one reference
    void* m_lightZone = nullptr;
    void* m_localLightZone = nullptr;
    uint32_t m_layer = 0;
    std::vector<GrMatrix> m_texTransform2;
    uint32_t m_renderRefCount = 0;
    std::vector<GrSubmodel> m_submodel;
    std::vector<GrMatrix> m_texTransform;
};

// ---- The combiner (GrModelCombine.cpp) ----
// Rebuilds every array from the submodels' geometry; dirty afterwards.
void GrCombinerBuild(CGrModel* model);
// Runs the instructions when dirty, then refreshes the bounds.
void GrCombinerCombine(CGrModel* model);
// Whether bounds must be refreshed before use (dirty, or a dynaset can move).
bool GrCombinerNeedsCombine(const CGrModel* model);
// World slot index := matrix (after the bad-transform check); dirty. Inline: a pose stores one
// slot a node, and the check of a good matrix costs less than the call.
void IGrCombinerSetBadWorld(CGrModel* model, uint32_t index, const GrMatrix& matrix);
inline void GrCombinerSetWorld(CGrModel* model, uint32_t index, const GrMatrix& matrix) {
    GrCombiner& c = model->m_combiner;
    ASSERT(index < c.m_worldToCombined.size());
    ASSERT(!(matrix.flags & GR_MATRIX_SHEAR));
    // Refused: an infinite row length, a translation of a million or more, and a
    // not-a-number element (it would poison bounds and back ends as much as an infinite
    // one). One in the first three columns makes the length not-a-number, and neither
    // comparison holds for a not-a-number, so the two comparisons cover all of it.
    bool bad = false;
    for (const float* row : matrix.m) {
        const float length = row[0] * row[0] + row[1] * row[1] + row[2] * row[2];
        const bool finite = length <= std::numeric_limits<float>::max() && std::fabs(row[3]) < 1000000.0f;
        bad |= !finite;
    }
    if (bad) [[unlikely]] {
        IGrCombinerSetBadWorld(model, index, matrix);
        return;
    }
    c.m_combinedTransform[c.m_worldToCombined[index]] = matrix;
    c.m_combinedDirty = true;
}
// Keeps the world transforms across a rebuild.
void GrCombinerSave(CGrModel* model);
void GrCombinerRestore(CGrModel* model);

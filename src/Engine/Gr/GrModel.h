// Models: what game code and the interface draw. A model is an ordered list of submodels,
// each one geoset drawn with one material, plus world-transform slots (combined per vertex
// group, GrModelCombine), texture-transform slots, a render layer and the frustum snapshot
// it was placed in. GrDeviceRenderModels queues models per device, culls their submodels
// against their snapshots into the GR_SORTS sort groups, sorts each group (stable) and
// writes the groups as draw batches. While queued (until the device's sub-frame ends) a
// model's geometry, materials and frustum must not change and it must not be destroyed.
// Back ends reach models only by DDI id (type 5) through callback slots 19 and 38-43.
// Device thread only; bad arguments are fatal.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"

#include <cstdint>
#include <vector>

using HGrModel = HandleRec*;
using HGrGeoset = HandleRec*;

class CGrModel;
class CIGrIdObject;
struct GrMatrix;
struct GrSubmodel;

// ---- Creation (interactive context only) ----
// count submodels of geometry[i] drawn with material[i]; visible and colour may be null
// (1 and 0xFFFFFFFF).
HGrModel GrModelCreate(uint32_t count, const HGrGeoset* geometry, const HGrMaterial* material,
                       const uint32_t* visible, const uint32_t* colour);
// The object form for the renderer's own users: one reference for the caller.
CGrModel* IGrModelCreate(uint32_t count, CIGrIdObject* const* geometry, CIGrMaterial* const* material,
                         const uint32_t* visible, const uint32_t* colour);
// count geosets, each placed by its world rows (4 floats each) and texture rows (3 floats
// each), merged into one geoset drawn with one material. texCoordOps: a 4-bit field per
// texture-coordinate set (1: the world x, y translation as (u, v); 2: (0, 0)). Null (logged)
// when the merge would not fit 16-bit indices.
HGrModel GrModelCreateTransformed(uint32_t count, const HGrGeoset* geoset, HGrMaterial material,
                                  const float (*xWorldTransform)[4], const float (*yWorldTransform)[4],
                                  const float (*zWorldTransform)[4], const float (*xTextureTransform)[3],
                                  const float (*yTextureTransform)[3], uint32_t texCoordOps);
// A new model sharing the source's geometry and materials (owner tag and layer 0).
HGrModel GrModelClone(HGrModel model);
// The model of a handle (type-checked).
CGrModel* IGrModelFromHandle(HGrModel model);

// ---- Counters, tags, layer ----
void GrModelCache(uint32_t count, const HGrModel* models);
void GrModelUncache(uint32_t count, const HGrModel* models);
void GrModelSetOwnerTag(HGrModel model, uint32_t tag);
uint32_t IGrModelGetOwnerTag(const CGrModel* model);
void GrModelSetLayer(HGrModel model, uint32_t layer);
// Light zones of models not queued for render (a counted reference; null: none).
void GrModelSetLightZone(uint32_t count, const HGrModel* models, HandleRec* zone);
// Each model gets the default light zone.
void GrModelSetDefaultLightZone(uint32_t count, const HGrModel* models);
void IGrModelSetLayer(CGrModel* model, uint32_t layer);

// ---- Submodels ----
void GrModelSetColor(HGrModel model, uint32_t colour);
void GrModelSetAlpha(HGrModel model, uint32_t alpha);
void GrModelSetSubmodelColor(HGrModel model, uint32_t index, uint32_t colour);
void GrModelSetVisible(HGrModel model, uint32_t visible);
void GrModelSetSubmodelVisible(HGrModel model, uint32_t index, uint32_t visible);
// Geometry and materials: not while queued.
void GrModelSetSubmodelGeometry(HGrModel model, uint32_t index, HGrGeoset geometry);
void GrModelSetGeosets(HGrModel model, uint32_t count, const HGrGeoset* geometry);
void GrModelSetSubmodelMaterial(HGrModel model, uint32_t index, HGrMaterial material);
void GrModelSetMaterial(HGrModel model, HGrMaterial material);
// A keyed parameter of four values; keys stay sorted and unique.
void GrModelSetSubmodelParam(HGrModel model, uint32_t index, uint32_t key, const float values[4]);

// ---- Placement ----
// Takes the current frustum snapshot (not while queued).
void GrModelCaptureFrustum(HGrModel model);
void GrModelCaptureFrustumArray(uint32_t count, const HGrModel* models);
// Copies the current world transform into world slot index (a bad matrix becomes identity).
void GrModelSetWorldTransform(HGrModel model, uint32_t index);
void IGrModelResetWorldTransform(CGrModel* model, uint32_t index);
// Loads world slot index into the world transform.
void GrModelLoadWorldTransform(HGrModel model, uint32_t index);
// Copies the current texture (texture 2) transform into that slot array, grown as needed.
void GrModelSetTextureTransform(HGrModel model, uint32_t index);
void GrModelSetTextureTransform2(HGrModel model, uint32_t index);

// ---- Queries of the renderer ----
const GrSubmodel* IGrModelGetSubmodel(const CGrModel* model, uint32_t index);
uint32_t IGrModelGetSubmodelCount(const CGrModel* model);
// The submodel's combined transforms (combining first when needed).
void IGrModelGetTransforms(CGrModel* model, uint32_t submodel, uint32_t* count, const GrMatrix** first);
CIGrIdObject* IGrModelGetSubmodelGeometry(const CGrModel* model, uint32_t index);
const GrMatrix* IGrModelGetWorldMatrix(const CGrModel* model, uint32_t index);
// The groups' transformed spheres (4 floats each), combining first when needed.
void IGrModelGetGroupBounds(CGrModel* model, uint32_t* count, const float** spheres);
// The widest horizontal reach of the models' bounding spheres from (x, y), and their lowest
// and highest z (zRange {0, 0} and radius 0 without a sphere).
void GrModelsGetExtent(uint32_t count, const HGrModel* models, float x, float y, float* radius, float zRange[2]);
void IGrModelGetTexTransform(const CGrModel* model, uint32_t* count, const GrMatrix** slots);
void IGrModelGetTexTransform2(const CGrModel* model, uint32_t* count, const GrMatrix** slots);

// ---- Render path ----
// Queues the model on a device and adds its visible, unculled submodels to sortGroups.
// layerTriangles has layerCount entries; sortGroups GR_SORTS arrays.
void IGrModelQueueForRender(uint32_t deviceId, CGrModel* model, float* layerTriangles, uint32_t layerCount,
                            uint32_t layerMask, uint32_t flags, std::vector<GrSubmodel*>* sortGroups);
// Drops the render references a device's queue holds (end of its sub-frame).
void IGrModelReleaseRenderQueue(uint32_t deviceId);
// Draws models: flags 0x1 keep the previous nearest depths, 0x2 only sort order 16 (else
// it is skipped), 0x4 only sort orders 1-3, 0x8 no sort orders 1-3.
void GrDeviceRenderModels(HGrDevice device, uint32_t count, const HGrModel* models, uint32_t flags);

// ---- Ray tests ----
// Nonzero when the ray (slope 0) or cone hits a visible geoset submodel nearer than
// *distance, which is lowered; options 1 skips submodels of state bit 0x4000000.
uint32_t GrModelIntersectRay(HGrModel model, const float origin[3], const float direction[3], float slope,
                             float* distance, uint32_t options);

// ---- Callback slots 19 and 38-43, and their direct forms ----
uint32_t IGrModelGetValue(uint32_t modelId);
void IGrTransGetFrustumMatrices(uint32_t frustumId, float* view, float* projection, float* eye);
void IGrTransGetFrustumModelTransforms(uint32_t frustumId, uint32_t modelId, uint32_t submodel,
                                       const float** buffer);
void IGrTransGetModelTransform(uint32_t modelId, uint32_t submodel, const GrMatrix** first);
void IGrTransGetSubmodelPalette4x4(uint32_t modelId, uint32_t submodel, uint32_t* count, const float** buffer);
void IGrTransGetModelPalette2x2(uint32_t modelId, uint32_t count, const uint32_t* indices, const float** buffer);
void IGrTransGetModelPalette4x4(uint32_t modelId, uint32_t count, const uint32_t* indices, bool fullFlags,
                                const float** buffer);
void IGrTransGetModelPalette3x4(uint32_t modelId, uint32_t submodel, uint32_t* count, const float** buffer);

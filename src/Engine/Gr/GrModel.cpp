// Models: creation, clones, merged models, submodel and placement setters, queueing for
// render, ray tests and the owner-tag callback.
#include "Engine/Gr/GrModel.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrGeoInt.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMatInt.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/GrDevInt.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// HandleCreate stamps a model handle with this tag and IGrModelFromHandle looks it up with the
// same one, so the two uses must stay in step.
constexpr uint32_t MODEL_TAG = FourCC("grmd");
constexpr uint32_t GEOSET_TAG = FourCC("grgm");

// One row per device id: the models queued on it.
std::vector<std::vector<CGrModel*>>& RenderQueue() {
    // Allocated once and never deleted, so the rows still exist if a model is destroyed during
    // program exit, when ~CGrModel may walk them.
    static auto* s_rows = new std::vector<std::vector<CGrModel*>>;
    return *s_rows;
}

CGrModel* Model(HGrModel model) {
    return IGrModelFromHandle(model);
}

// The reference points into m_submodel and holds only until that vector is resized.
GrSubmodel& Submodel(CGrModel* model, uint32_t index) {
    ASSERTMSG(index < model->m_submodel.size(), "index < m_submodel.Count()");
    return model->m_submodel[index];
}

// Guards the setters that swap geometry, materials, light zones or the frustum. A queued model has
// pointers to its submodels in the sort groups, and releasing what those submodels refer to would
// pull it from under the renderer.
void CheckNotQueued(const CGrModel* model) {
    ASSERTMSG(model->m_renderRefCount == 0, "m_renderRefCount == 0");
}

void GrowSlots(std::vector<GrMatrix>* slots, uint32_t count) {
    if (slots->size() < count) {
        // A default GrMatrix is the identity, but the explicit empty braces make all twelve
        // elements 0, so a slot that was grown and not yet set holds a zero matrix. Slots are
        // never shrunk, and those already set keep their values.
        const GrMatrix zero{{}, 0};
        slots->resize(count, zero);
    }
}

// Takes the references for the new geometry but does not release the old, so the submodel must be
// fresh or have gone through ReleaseGeometry first. Exactly one of dynaset and geoset ends up
// non-null, and the id of the other kind becomes DDI_INVALID_ID.
void SetGeometry(GrSubmodel* submodel, CIGrIdObject* geometry) {
    if (geometry->m_type != DDI_TYPE_GEOSET) {
        auto* dynaset = static_cast<CIGrDynObject*>(geometry);
        IGrIdObjectAddRef(dynaset);
        submodel->dynaset = dynaset;
        submodel->geoset = submodel->rayGeoset = nullptr;
        submodel->dynasetId = dynaset->m_id;
        submodel->geosetId = DDI_INVALID_ID;
        return;
    }
    auto* geoset = static_cast<CGrGeoset*>(geometry);
    submodel->dynaset = nullptr;
    // Two references, because geoset and rayGeoset are separate owners of the same object and
    // ReleaseGeometry releases each on its own.
    IGrIdObjectAddRef(geoset);
    IGrIdObjectAddRef(geoset);
    submodel->geoset = geoset;
    submodel->rayGeoset = geoset;
    submodel->geosetId = geoset->m_id;
    submodel->dynasetId = DDI_INVALID_ID;
}

// Nulls the pointers so that a second call releases nothing. The two id fields are left as they
// were, and SetGeometry overwrites them.
void ReleaseGeometry(GrSubmodel* submodel) {
    if (submodel->dynaset)
        IGrIdObjectRelease(submodel->dynaset);
    submodel->dynaset = nullptr;
    if (submodel->geoset)
        IGrIdObjectRelease(submodel->geoset);
    if (submodel->rayGeoset)
        IGrIdObjectRelease(submodel->rayGeoset);
    submodel->geoset = submodel->rayGeoset = nullptr;
}

// Takes no reference: the caller adds one first. The shader, state, collage, flag and sort words
// are copies that the render path and the ray test read without asking the material again, so they
// must be refreshed whenever the material changes.
void SetMaterialWords(GrSubmodel* submodel, CIGrMaterial* material) {
    submodel->material = material;
    IGrMaterialGetRenderInfo(material, &submodel->shaderId, &submodel->stateFlags, &submodel->collageId,
                             &submodel->materialFlags, &submodel->sortOrder);
}

// Texture-transform slots the materials need.
void SizeSlots(CGrModel* model, CIGrMaterial* material) {
    // Both slot arrays are sized by the same range, but the second grows only for materials whose
    // state has GR_SHADER_OP_23. The other render words are fetched into a throwaway variable.
    uint32_t range = IGrMaterialGetTexTransformRange(material);
    GrowSlots(&model->m_texTransform, range);
    uint32_t state, unused;
    IGrMaterialGetRenderInfo(material, &unused, &state, &unused, &unused, &unused);
    if (state & GR_SHADER_OP_23)
        GrowSlots(&model->m_texTransform2, range);
}

// Drops the reference that IGrModelCreate and GrModelClone add for their caller, once the handle
// exists.
HGrModel MakeHandle(CGrModel* model) {
    HGrModel handle = HandleCreate(model, "HGrModel", MODEL_TAG, nullptr, nullptr);
    IGrIdObjectRelease(model);
    return handle;
}

// Geosets and dynasets share one handle tag, so the result may be either. Code that needs a
// particular kind has to test m_type, as SetGeometry and GrModelCreateTransformed do.
CIGrIdObject* GeometryFromHandle(HGrGeoset handle) {
    return static_cast<CIGrIdObject*>(HandleGetObject(handle, GEOSET_TAG));
}

void CombineIfDirty(CGrModel* model) {
    if (model->m_combiner.m_combinedDirty)
        GrCombinerCombine(model);
}

}  // namespace

// ---- Creation and destruction ----

CGrModel* IGrModelCreate(uint32_t count, CIGrIdObject* const* geometry, CIGrMaterial* const* material,
                         const uint32_t* visible, const uint32_t* colour) {
    // The model comes back with one reference added for the caller, who must release it or pass
    // the model to MakeHandle. The geometry and material arrays must hold count valid entries,
    // while visible and colour may be null.
    ASSERT(count);
    auto* model = new CGrModel;
    model->m_submodel.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        GrSubmodel& submodel = model->m_submodel[i];
        submodel.modelId = model->m_id;
        submodel.index = i;
        SetGeometry(&submodel, geometry[i]);
        RefObjectAddRef(material[i]);
        SetMaterialWords(&submodel, material[i]);
        // Without the optional arrays a submodel starts visible and opaque white.
        submodel.visible = visible ? visible[i] : 1;
        submodel.colour = colour ? colour[i] : 0xFFFFFFFF;
        submodel.frustumId = DDI_INVALID_ID;
        SizeSlots(model, material[i]);
    }
    // Built only after the loop, when each submodel has its geometry.
    GrCombinerBuild(model);
    IGrIdObjectAddRef(model);
    return model;
}

HGrModel GrModelCreate(uint32_t count, const HGrGeoset* geometry, const HGrMaterial* material,
                       const uint32_t* visible, const uint32_t* colour) {
    ASSERT(PropIsInteractive());
    ASSERTMSG(geometry, "geoset");
    ASSERTMSG(material, "material");
    // The handles are resolved and checked before the model is created, so no half-filled model
    // exists if one of them is bad.
    std::vector<CIGrIdObject*> geometries(count);
    std::vector<CIGrMaterial*> materials(count);
    for (uint32_t i = 0; i < count; ++i) {
        geometries[i] = GeometryFromHandle(geometry[i]);
        materials[i] = static_cast<CIGrMaterial*>(HandleGetObject(material[i], FourCC("grmt")));
        ASSERTMSG(geometries[i] && materials[i], "result");
    }
    return MakeHandle(IGrModelCreate(count, geometries.data(), materials.data(), visible, colour));
}

HGrModel GrModelCreateTransformed(uint32_t count, const HGrGeoset* geoset, HGrMaterial material,
                                  const float (*xWorldTransform)[4], const float (*yWorldTransform)[4],
                                  const float (*zWorldTransform)[4], const float (*xTextureTransform)[3],
                                  const float (*yTextureTransform)[3], uint32_t texCoordOps) {
    // Bakes the count geosets into one: each is appended with its own world and texture transform,
    // and the result is a model with a single submodel and one material. The parts cannot be moved
    // separately afterwards.
    ASSERT(PropIsInteractive());
    ASSERTMSG(geoset, "geoset");
    ASSERT(xWorldTransform);
    ASSERT(yWorldTransform);
    ASSERT(zWorldTransform);
    ASSERT(xTextureTransform);
    ASSERT(yTextureTransform);
    auto* materialPtr = static_cast<CIGrMaterial*>(HandleGetObject(material, FourCC("grmt")));
    ASSERTMSG(materialPtr, "result");
    std::vector<CGrGeoset*> geosets(count);
    std::vector<GrMatrix> worlds(count), textures(count);
    uint32_t vertexCount = 0, indexCount = 0;
    for (uint32_t i = 0; i < count; ++i) {
        auto* object = GeometryFromHandle(geoset[i]);
        ASSERTMSG(object && object->m_type == DDI_TYPE_GEOSET, "result");
        geosets[i] = static_cast<CGrGeoset*>(object);
        ASSERTMSG(IGrGeosetGetGroupCount(geosets[i]) <= 1, "IGrGeosetGetGroupCount(**geosetCurr) <= 1");
        GrMatrixFromRows(&worlds[i], xWorldTransform[i], yWorldTransform[i], zWorldTransform[i]);
        GrMatrixFromRows2d(&textures[i], xTextureTransform[i], yTextureTransform[i]);
        // These totals size the merged buffers exactly, and the offsets are checked against them
        // once the geosets have been appended.
        vertexCount += IGrGeosetGetVertexCount(geosets[i]);
        indexCount += IGrGeosetGetIndexCount(geosets[i]);
    }
    // Indices are 16-bit: a larger merge would wrap them.
    if (vertexCount > 65536) {
        // Exactly 65536 vertices still pass, since the highest index is then 65535.
        LogMsgAnsi(LOG_TYPE_ERROR, "Merged model of %u vertices exceeds 65536.", vertexCount);
        return nullptr;
    }
    // texCoordOps holds four bits per texture coordinate set, lowest set first. For 0x120 the
    // highest set bit lies in the third group, giving 3 sets: set 0 has op 0, set 1 has op 2 and
    // set 2 has op 1. Zero has no highest bit and is handled apart.
    uint32_t sets = texCoordOps ? MathHighBitPos(texCoordOps) / 4 + 1 : 0;
    uint32_t stride = 0;
    // The vertex format gets enough texture coordinate sets for both the ops and the material,
    // whichever asks for more.
    uint32_t fvf = GrFvfBuild(true, std::max(sets, IGrMaterialGetTexArrayRange(materialPtr)), 1, &stride);
    // Widened before multiplying so that the byte count is not computed in 32 bits.
    std::vector<uint8_t> vertices(size_t{stride} * vertexCount);
    std::vector<uint16_t> indices(indexCount);
    uint32_t vertexOffset = 0, indexOffset = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Remembered before IGrGeosetAppend moves vertexOffset on, so that the ops below touch
        // only the vertices this geoset added.
        uint32_t first = vertexOffset;
        // A failure here can simply return null: the buffers are local vectors, and no merged
        // geoset or model has been created yet.
        if (!IGrGeosetAppend(geosets[i], vertices.data(), fvf, indices.data(), &vertexOffset, &indexOffset, &worlds[i],
                             &textures[i]))
            return nullptr;
        uint8_t* appended = vertices.data() + size_t{stride} * first;
        for (uint32_t j = 0; j < sets; ++j) {
            // Op 1 fills set j using the x and y of this geoset's world translation, op 2 clears
            // the set, and other values leave what the append wrote.
            uint32_t op = (texCoordOps >> (4 * j)) & 0xF;
            if (op == 1)
                IGrGeosetFillTexCoord(geosets[i], appended, fvf, stride, worlds[i].m[0][3], worlds[i].m[1][3], j);
            else if (op == 2)
                IGrGeosetClearTexCoord(geosets[i], appended, fvf, stride, j);
        }
    }
    ASSERT(vertexOffset == vertexCount);
    ASSERT(indexOffset == indexCount);
    CGrGeoset* merged =
        IGrGeosetCreate(vertexCount, fvf, vertices.data(), indexCount, indices.data(), 1, nullptr, 0, nullptr, 0);
    CIGrIdObject* geometry = merged;
    CIGrMaterial* materials[1] = {materialPtr};
    CGrModel* model = IGrModelCreate(1, &geometry, materials, nullptr, nullptr);
    // The submodel took its own two references in SetGeometry, so the one from creation can go.
    IGrIdObjectRelease(merged);
    return MakeHandle(model);
}

HGrModel GrModelClone(HGrModel source) {
    ASSERT(PropIsInteractive());
    CGrModel* from = Model(source);
    auto* model = new CGrModel;
    // Combiner and texture slots are copied, so the clone starts with the placements of its
    // source. The owner tag, layer, render count and cache count are not carried over, so a clone
    // of a queued or cached model is itself neither.
    model->m_combiner = from->m_combiner;
    model->m_texTransform = from->m_texTransform;
    model->m_texTransform2 = from->m_texTransform2;
    model->m_submodel = from->m_submodel;
    // Copying the vector copied bare pointers. Each needs a reference of its own here, or
    // destroying both models would release the same one twice.
    for (GrSubmodel& submodel : model->m_submodel) {
        submodel.modelId = model->m_id;
        if (submodel.dynaset)
            IGrIdObjectAddRef(submodel.dynaset);
        if (submodel.geoset)
            IGrIdObjectAddRef(submodel.geoset);
        if (submodel.rayGeoset)
            IGrIdObjectAddRef(submodel.rayGeoset);
        RefObjectAddRef(submodel.material);
    }
    if (from->m_frustum) {
        IGrTransAddRefFrustum(from->m_frustum);
        model->m_frustum = from->m_frustum;
    }
    // The clone's own zone is a copy: moving a light of one model's zone leaves the other's.
    model->m_localLightZone = GrLightZoneCopy(static_cast<CIGrLightZone*>(from->m_localLightZone));
    // Unlike the local zone, this one is shared with the source and only gains a reference.
    model->m_lightZone = from->m_lightZone;
    IGrLightZoneAddRef(static_cast<CIGrLightZone*>(model->m_lightZone));
    IGrIdObjectAddRef(model);
    return MakeHandle(model);
}

CGrModel::~CGrModel() {
    // A queued model still has an entry in a render row, so IGrModelReleaseRenderQueue must run
    // for that device before the last reference goes.
    if (m_renderRefCount) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Model 0x%x closed while queued for render.\n", m_ownerTag);
        // Leave no dangling entry behind for a caller that survives the check (tests).
        for (std::vector<CGrModel*>& row : RenderQueue())
            std::erase(row, this);
        FATAL("Model closed while in render queue");
    }
    // Each GrModelCache must be matched by a GrModelUncache before the model is destroyed.
    if (m_cachedCount) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Model 0x%x closed while cached.\n", m_ownerTag);
        FATAL("Model closed while cached");
    }
    for (size_t i = m_submodel.size(); i-- > 0;) {
        RefObjectRelease(m_submodel[i].material);
        ReleaseGeometry(&m_submodel[i]);
    }
    if (m_frustum)
        IGrTransReleaseFrustum(m_frustum);
    IGrLightZoneRelease(static_cast<CIGrLightZone*>(m_lightZone));
    IGrLightZoneRelease(static_cast<CIGrLightZone*>(m_localLightZone));
}

CGrModel* IGrModelFromHandle(HGrModel model) {
    return static_cast<CGrModel*>(IGrIdObjectFromHandle(model, MODEL_TAG, DDI_TYPE_MODEL));
}

// ---- Counters, tags, layer ----

void GrModelCache(uint32_t count, const HGrModel* models) {
    // A count and not a flag: a model cached twice has to be uncached twice.
    for (uint32_t i = 0; i < count; ++i)
        ++Model(models[i])->m_cachedCount;
}

void GrModelUncache(uint32_t count, const HGrModel* models) {
    for (uint32_t i = 0; i < count; ++i) {
        CGrModel* model = Model(models[i]);
        // Catches an uncache without a matching cache before the unsigned count would wrap.
        ASSERT(model->m_cachedCount);
        --model->m_cachedCount;
    }
}

void GrModelSetOwnerTag(HGrModel model, uint32_t tag) {
    Model(model)->m_ownerTag = tag;
}

uint32_t IGrModelGetOwnerTag(const CGrModel* model) {
    return model->m_ownerTag;
}

namespace {

void SetLightZone(uint32_t count, const HGrModel* models, CIGrLightZone* zone) {
    for (uint32_t i = 0; i < count; ++i) {
        CGrModel* model = Model(models[i]);
        CheckNotQueued(model);
        // The new zone gains its reference before the old one loses its own, because both may be
        // the same zone and the release could otherwise be its last.
        IGrLightZoneAddRef(zone);
        IGrLightZoneRelease(static_cast<CIGrLightZone*>(model->m_lightZone));
        model->m_lightZone = zone;
    }
}

}  // namespace

void GrModelSetLightZone(uint32_t count, const HGrModel* models, HGrLightZone zone) {
    SetLightZone(count, models, zone ? IGrLightZoneFromHandle(zone) : nullptr);
}

void GrModelSetDefaultLightZone(uint32_t count, const HGrModel* models) {
    SetLightZone(count, models, GrLightZoneGetDefault());
}

void GrModelSetLayer(HGrModel model, uint32_t layer) {
    // The value is not range checked here. The render path masks it to 0 to 31 for the layer test
    // and compares it with the layer count before adding triangles.
    Model(model)->m_layer = layer;
}

void IGrModelSetLayer(CGrModel* model, uint32_t layer) {
    model->m_layer = layer;
}

// ---- Submodels ----

void GrModelSetColor(HGrModel model, uint32_t colour) {
    // Colour can change while the model is queued: the sort groups hold pointers to these
    // submodels, so a later reader sees the new value.
    for (GrSubmodel& submodel : Model(model)->m_submodel)
        submodel.colour = colour;
}

void GrModelSetAlpha(HGrModel model, uint32_t alpha) {
    // Only the low eight bits of alpha survive the shift: 0x80 turns 0xFF112233 into 0x80112233,
    // and so would 0x180.
    for (GrSubmodel& submodel : Model(model)->m_submodel)
        submodel.colour = (submodel.colour & 0x00FFFFFF) | (alpha << 24);
}

void GrModelSetSubmodelColor(HGrModel model, uint32_t index, uint32_t colour) {
    Submodel(Model(model), index).colour = colour;
}

void GrModelSetVisible(HGrModel model, uint32_t visible) {
    // Read when the model is queued and when a ray is tested, so hiding a submodel after queueing
    // does not take it out of the sort groups.
    for (GrSubmodel& submodel : Model(model)->m_submodel)
        submodel.visible = visible;
}

void GrModelSetSubmodelVisible(HGrModel model, uint32_t index, uint32_t visible) {
    Submodel(Model(model), index).visible = visible;
}

namespace {

// Replaces the first count submodels and leaves the others alone. The caller must have checked
// count against the submodel count.
void ReplaceGeometry(CGrModel* model, uint32_t count, const HGrGeoset* geometry) {
    CheckNotQueued(model);
    // A first pass resolves the handles, so a bad one is caught before existing geometry is
    // released.
    std::vector<CIGrIdObject*> objects(count);
    for (uint32_t i = 0; i < count; ++i) {
        objects[i] = GeometryFromHandle(geometry[i]);
        ASSERTMSG(objects[i], "geometryPtr");
    }
    for (uint32_t i = 0; i < count; ++i) {
        ReleaseGeometry(&model->m_submodel[i]);
        SetGeometry(&model->m_submodel[i], objects[i]);
    }
    // The order matters: Save runs before the rebuild and Restore after it, so that what was saved
    // is put back into the combiner built for the new geometry.
    GrCombinerSave(model);
    GrCombinerBuild(model);
    GrCombinerRestore(model);
    IGrIdRelease(DDI_TYPE_MODEL, model->m_id);
}

void ReplaceMaterial(CGrModel* model, uint32_t index, HGrMaterial material) {
    CheckNotQueued(model);
    GrSubmodel& submodel = Submodel(model, index);
    auto* materialPtr = static_cast<CIGrMaterial*>(HandleGetObject(material, FourCC("grmt")));
    ASSERT(materialPtr);
    // Added before the old material is released, since both may be the same object.
    RefObjectAddRef(materialPtr);
    RefObjectRelease(submodel.material);
    SetMaterialWords(&submodel, materialPtr);
    // Slots only grow, so texture transforms already set survive a change to a material that needs
    // fewer.
    SizeSlots(model, materialPtr);
    IGrIdRelease(DDI_TYPE_MODEL, model->m_id);
}

}  // namespace

void GrModelSetSubmodelGeometry(HGrModel model, uint32_t index, HGrGeoset geometry) {
    CGrModel* ptr = Model(model);
    // Called only for its range check, since the indexing below is unchecked.
    Submodel(ptr, index);
    CheckNotQueued(ptr);
    CIGrIdObject* object = GeometryFromHandle(geometry);
    ASSERTMSG(object, "geometryPtr");
    ReleaseGeometry(&ptr->m_submodel[index]);
    SetGeometry(&ptr->m_submodel[index], object);
    // One rebuild per call. To change several submodels, GrModelSetGeosets does it with a single
    // rebuild.
    GrCombinerSave(ptr);
    GrCombinerBuild(ptr);
    GrCombinerRestore(ptr);
    IGrIdRelease(DDI_TYPE_MODEL, ptr->m_id);
}

void GrModelSetGeosets(HGrModel model, uint32_t count, const HGrGeoset* geometry) {
    CGrModel* ptr = Model(model);
    ASSERT(count);
    ASSERTMSG(geometry, "geoset");
    // A count below the submodel count is allowed, and the remaining submodels keep their
    // geometry.
    ASSERTMSG(count <= ptr->m_submodel.size(), "count <= m_submodel.Count()");
    ReplaceGeometry(ptr, count, geometry);
}

void GrModelSetSubmodelMaterial(HGrModel model, uint32_t index, HGrMaterial material) {
    ReplaceMaterial(Model(model), index, material);
}

void GrModelSetMaterial(HGrModel model, HGrMaterial material) {
    CGrModel* ptr = Model(model);
    for (auto index = static_cast<uint32_t>(ptr->m_submodel.size()); index-- > 0;)
        ReplaceMaterial(ptr, index, material);
}

void GrModelSetSubmodelParam(HGrModel model, uint32_t index, uint32_t key, const float values[4]) {
    std::vector<GrDdiParam>& params = Submodel(Model(model), index).params;
    // params is kept sorted by key with no duplicates, which the binary search depends on. With
    // keys 2 and 5, setting 4 finds the entry for 5 and inserts before it, while setting 5
    // overwrites its value.
    auto at = std::lower_bound(params.begin(), params.end(), key,
                               [](const GrDdiParam& param, uint32_t k) { return param.key < k; });
    // The iterator is taken again from insert, because growing the vector can invalidate the old
    // one.
    if (at == params.end() || at->key != key)
        at = params.insert(at, GrDdiParam{key, {}});
    std::memcpy(at->value, values, sizeof(at->value));
}

// ---- Placement ----

void GrModelCaptureFrustumArray(uint32_t count, const HGrModel* models) {
    // One snapshot of the current frustum is shared by the whole array. A model needs a captured
    // frustum before it is queued on a layer that gets drawn, as IGrModelQueueForRender asserts
    // it.
    CGrFrustum* snapshot = IGrTransGetFrustum();
    for (uint32_t i = 0; i < count; ++i) {
        CGrModel* model = Model(models[i]);
        CheckNotQueued(model);
        // The reference is added first because the model may already hold this same snapshot.
        IGrTransAddRefFrustum(snapshot);
        if (model->m_frustum)
            IGrTransReleaseFrustum(model->m_frustum);
        model->m_frustum = snapshot;
    }
}

void GrModelCaptureFrustum(HGrModel model) {
    GrModelCaptureFrustumArray(1, &model);
}

void GrModelSetWorldTransform(HGrModel model, uint32_t index) {
    // Takes the world matrix current at the time of the call, so the transform stack must be set
    // up beforehand.
    GrCombinerSetWorld(Model(model), index, *GrTransGetMatrix(GR_TRANSFORM_WORLD));
}

void IGrModelResetWorldTransform(CGrModel* model, uint32_t index) {
    // index is the caller's world index, which m_worldToCombined maps to the matrix's place in the
    // combined array.
    GrCombiner& c = model->m_combiner;
    ASSERTMSG(index < c.m_worldToCombined.size(), "index < m_worldToCombined.Count()");
    GrMatrixIdentity(&c.m_combinedTransform[c.m_worldToCombined[index]]);
    // Without this the combiner would keep the bounds worked out from the old matrix.
    c.m_combinedDirty = true;
}

void GrModelLoadWorldTransform(HGrModel model, uint32_t index) {
    // The reverse of GrModelSetWorldTransform: loads the stored matrix into the current world
    // transform and leaves the model unchanged.
    const GrCombiner& c = Model(model)->m_combiner;
    ASSERTMSG(index < c.m_worldToCombined.size(), "index < m_worldToCombined.Count()");
    GrTransLoadMatrix(GR_TRANSFORM_WORLD, c.m_combinedTransform[c.m_worldToCombined[index]]);
}

void GrModelSetTextureTransform(HGrModel model, uint32_t index) {
    CGrModel* ptr = Model(model);
    // An index past the end grows the array. Setting slot 3 of a one-slot model gives four slots,
    // with 1 and 2 zero until they are set.
    GrowSlots(&ptr->m_texTransform, index + 1);
    ptr->m_texTransform[index] = *GrTransGetMatrix(GR_TRANSFORM_TEXTURE);
}

void GrModelSetTextureTransform2(HGrModel model, uint32_t index) {
    CGrModel* ptr = Model(model);
    GrowSlots(&ptr->m_texTransform2, index + 1);
    ptr->m_texTransform2[index] = *GrTransGetMatrix(GR_TRANSFORM_TEXTURE2);
}

// ---- Queries ----

const GrSubmodel* IGrModelGetSubmodel(const CGrModel* model, uint32_t index) {
    ASSERTMSG(index < model->m_submodel.size(), "index < m_submodel.Count()");
    return &model->m_submodel[index];
}

uint32_t IGrModelGetSubmodelCount(const CGrModel* model) {
    return static_cast<uint32_t>(model->m_submodel.size());
}

void IGrModelGetTransforms(CGrModel* model, uint32_t submodel, uint32_t* count, const GrMatrix** first) {
    ASSERTMSG(submodel < model->m_submodel.size(), "submodel < m_submodel.Count()");
    // Must come before the arrays are read, since a changed placement leaves them out of date. The
    // returned pointer leads into the combiner and does not outlive a rebuild.
    CombineIfDirty(model);
    const GrCombiner& c = model->m_combiner;
    // m_groupRange holds running offsets, one more than there are submodels. With {0, 2, 5},
    // submodel 1 starts at matrix 2 and has 3 of them.
    uint32_t offset = c.m_groupRange[submodel];
    *count = c.m_groupRange[submodel + 1] - offset;
    ASSERT(offset + *count <= c.m_combinedBound.size());
    *first = &c.m_combinedTransform[offset];
}

CIGrIdObject* IGrModelGetSubmodelGeometry(const CGrModel* model, uint32_t index) {
    const GrSubmodel* submodel = IGrModelGetSubmodel(model, index);
    // A dynaset comes first, and SetGeometry leaves the geoset pointers null beside it. The ray
    // geoset is only the last resort.
    if (submodel->dynaset)
        return submodel->dynaset;
    return submodel->geoset ? submodel->geoset : submodel->rayGeoset;
}

const GrMatrix* IGrModelGetWorldMatrix(const CGrModel* model, uint32_t index) {
    const GrCombiner& c = model->m_combiner;
    ASSERTMSG(index < c.m_worldToCombined.size(), "index < m_worldToCombined.Count()");
    return &c.m_combinedTransform[c.m_worldToCombined[index]];
}

void IGrModelGetGroupBounds(CGrModel* model, uint32_t* count, const float** spheres) {
    // Brings the bounds up to date before handing out a pointer into them. There must be at least
    // one bound, as the address is taken from the first.
    if (GrCombinerNeedsCombine(model))
        GrCombinerCombine(model);
    *count = static_cast<uint32_t>(model->m_combiner.m_combinedTransformedBound.size());
    *spheres = &model->m_combiner.m_combinedTransformedBound[0].x;
}

void GrModelsGetExtent(uint32_t count, const HGrModel* models, float x, float y, float* radius, float zRange[2]) {
    float reach = 0.0f, low = 0.0f, high = 0.0f;
    // Lets the first sphere set the z range instead of widening 0 to 0: a lone sphere at z 10 with
    // radius 2 gives 8 to 12, not 0 to 12. With no spheres the radius and both ends stay 0.
    bool any = false;
    for (uint32_t i = 0; i < count; ++i) {
        CGrModel* model = Model(models[i]);
        if (GrCombinerNeedsCombine(model))
            GrCombinerCombine(model);
        for (const auto& s : model->m_combiner.m_combinedTransformedBound) {
            // The reach is measured in the xy plane only, to the far side of the sphere. From (0,
            // 0), a sphere at (3, 4) with radius 2 gives 5 + 2 = 7.
            const float dx = s.x - x, dy = s.y - y;
            reach = std::max(reach, std::sqrt(dx * dx + dy * dy) + s.radius);
            low = any ? std::min(low, s.z - s.radius) : s.z - s.radius;
            high = any ? std::max(high, s.z + s.radius) : s.z + s.radius;
            any = true;
        }
    }
    *radius = reach;
    zRange[0] = low;
    zRange[1] = high;
}

void IGrModelGetTexTransform(const CGrModel* model, uint32_t* count, const GrMatrix** slots) {
    *count = static_cast<uint32_t>(model->m_texTransform.size());
    *slots = model->m_texTransform.data();
}

void IGrModelGetTexTransform2(const CGrModel* model, uint32_t* count, const GrMatrix** slots) {
    *count = static_cast<uint32_t>(model->m_texTransform2.size());
    *slots = model->m_texTransform2.data();
}

uint32_t IGrModelGetValue(uint32_t modelId) {
    // The result is used unchecked, so the id must belong to an existing model.
    return static_cast<CGrModel*>(IGrIdObjectDeref(DDI_TYPE_MODEL, modelId))->m_ownerTag;
}

// ---- Render path ----

void IGrModelQueueForRender(uint32_t deviceId, CGrModel* model, float* layerTriangles, uint32_t layerCount,
                            uint32_t layerMask, uint32_t flags, std::vector<GrSubmodel*>* sortGroups) {
    // Counted and queued before the layer test and the culling, so a model that draws nothing
    // still has its row entry, and IGrModelReleaseRenderQueue can undo exactly one count per
    // entry.
    ++model->m_renderRefCount;
    std::vector<std::vector<CGrModel*>>& rows = RenderQueue();
    if (rows.size() <= deviceId)
        rows.resize(deviceId + 1);
    rows[deviceId].push_back(model);
    // The mask keeps the shift within 32 bits, so layer 33 is tested with bit 1. A masked-out
    // model returns here and adds nothing to the counters.
    if (!((layerMask >> (model->m_layer & 31)) & 1))
        return;
    if (GrCombinerNeedsCombine(model))
        GrCombinerCombine(model);
    ASSERT(model->m_frustum);
    uint32_t frustumId, occluderPlaneCount;
    const Plane3f* planes;
    const Plane3f* occluderPlanes;
    float depth;
    IGrTransGetFrustumCullData(model->m_frustum, &frustumId, &planes, &depth, &occluderPlaneCount, &occluderPlanes);
    uint32_t quality = IGrDeviceGetShaderQuality(deviceId);
    uint32_t submitted = 0;
    for (GrSubmodel& submodel : model->m_submodel) {
        if (!submodel.visible || !IGrMaterialIsReadyObject(submodel.material))
            continue;
        // Occluder planes come as one flat array with GR_OCCLUDER_PLANES per occluder, hence the
        // division. The call also writes the submodel's depth, which the preload below uses.
        if (!GrBoundCullView(submodel.bound, planes, depth, occluderPlaneCount / GR_OCCLUDER_PLANES, occluderPlanes,
                             &submodel.depth))
            continue;
        if (!(submodel.depth >= 0.0f))  // negative or not a number
            submodel.depth = 0.0f;
        uint32_t sort = submodel.sortOrder;
        // Flag 0x2 selects between two disjoint passes: with it only sort order 16 goes through,
        // without it everything else does.
        if ((flags & 0x2) ? sort != 16 : sort == 16)
            continue;
        // Sort orders 1 to 3 form a group that flag 0x4 keeps alone and flag 0x8 leaves out. Sort
        // 2 with 0x8 is skipped, and with both flags set nothing passes.
        bool firstThree = sort >= 1 && sort <= 3;
        if (((flags & 0x4) && !firstThree) || ((flags & 0x8) && firstThree))
            continue;
        uint32_t triangles, vertices;
        if (submodel.dynaset) {
            vertices = submodel.dynaset->GetVertexCount();
            uint32_t indices = submodel.dynaset->GetIndexCount();
            // A dynaset without indices draws its vertices in order, so it must have some. Either
            // way three make a triangle: 36 indices give 12.
            if (!indices)
                ASSERTMSG(vertices, "vertexCount");
            triangles = (indices ? indices : vertices) / 3;
        } else {
            vertices = IGrGeosetGetVertexCount(submodel.geoset);
            triangles = IGrGeosetGetIndexCount(submodel.geoset) / 3;
        }
        if (!triangles)
            continue;
        // The zones are stored without references. The model's own keep them alive, and
        // SetLightZone refuses a queued model.
        submodel.frustumId = frustumId;
        submodel.lightZone = model->m_lightZone;
        submodel.localLightZone = model->m_localLightZone;
        ASSERTMSG(submodel.sortOrder < GR_SORTS, "submodel->sortOrder < GR_SORTS");
        // A pointer into m_submodel, so the vector must not be resized and the model must not be
        // destroyed until the sort groups are done with.
        sortGroups[sort].push_back(&submodel);
        IGrMaterialPreload(submodel.material, deviceId, quality, submodel.depth);
        // The device keeps fewer layers than a model may name.
        if (model->m_layer < layerCount)
            layerTriangles[model->m_layer] += static_cast<float>(triangles);
        IGrPerfAddCounter(GR_COUNTER_TRIANGLES, triangles);
        IGrPerfAddCounter(GR_COUNTER_VERTICES, vertices);
        ++submitted;
    }
    // Counts the submodels of a model that passed the layer test, including those skipped above;
    // the next counter has only those submitted.
    IGrPerfAddCounter(GR_COUNTER_SUBMODELS, static_cast<uint32_t>(model->m_submodel.size()));
    IGrPerfAddCounter(GR_COUNTER_SUBMODELS_DRAWN, submitted);
    IGrPerfAddCounter(GR_COUNTER_MODEL_VALUE, static_cast<uint32_t>(model->m_texTransform.size() +
                                                                    model->m_combiner.m_worldToCombined.size()));
}

void IGrModelReleaseRenderQueue(uint32_t deviceId) {
    std::vector<std::vector<CGrModel*>>& rows = RenderQueue();
    // A device on which nothing was ever queued may have no row yet.
    if (deviceId >= rows.size())
        return;
    for (CGrModel* model : rows[deviceId]) {
        // A model queued twice has two entries and loses two counts. It can be changed or
        // destroyed again only when its count over the rows of all devices is 0.
        ASSERT(model->m_renderRefCount);
        --model->m_renderRefCount;
    }
    rows[deviceId].clear();
}

// ---- Ray tests ----

uint32_t GrModelIntersectRay(HGrModel model, const float origin[3], const float direction[3], float slope,
                             float* distance, uint32_t options) {
    // Compares the squared length, which spares a square root, so the tolerance is about one
    // percent of length: 1.005 squares to 1.010 and passes, 1.02 squares to 1.040 and is fatal.
    float squared = direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2];
    if (std::fabs(squared - 1.0f) > 0.02f) {
        LogMsgAnsi(LOG_TYPE_ERROR, "(%g, %g, %g) magnitude %g", static_cast<double>(direction[0]),
                   static_cast<double>(direction[1]), static_cast<double>(direction[2]),
                   static_cast<double>(std::sqrt(squared)));
        FATAL("Invalid unit vector");
    }
    CGrModel* ptr = Model(model);
    // The bounds in the loop are read directly, so they must be current first.
    CombineIfDirty(ptr);
    const Coord3f from{origin[0], origin[1], origin[2]};
    const Coord3f along{direction[0], direction[1], direction[2]};
    uint32_t result = 0;
    for (auto index = static_cast<uint32_t>(ptr->m_submodel.size()); index-- > 0;) {
        const GrSubmodel& submodel = ptr->m_submodel[index];
        // Submodels with a dynaset have no ray geoset and are never hit. Option bit 0 also leaves
        // out those whose material state has 0x4000000.
        if (!submodel.visible || !submodel.rayGeoset || ((submodel.stateFlags & 0x4000000) && (options & 1)))
            continue;
        // A zero slope means a plain ray, and a bound no nearer than *distance is skipped. The
        // caller must therefore set *distance to the farthest hit wanted. Other slopes test a cone
        // against the bound, without that limit.
        if (slope == 0.0f) {
            if (!(GrBoundRayDistance(submodel.bound, from, along) < *distance))
                continue;
        } else if (!GrBoundTouchesCone(submodel.bound, from, along, slope)) {
            continue;
        }
        uint32_t count;
        const GrMatrix* first;
        IGrModelGetTransforms(ptr, index, &count, &first);
        // The loop goes on after a hit, as another submodel may also be struck; the result stays 1
        // from the first hit on.
        if (IGrGeosetIntersectRay(submodel.rayGeoset, first, from, along, slope, distance))
            result = 1;
    }
    return result;
}

/*
 * Answers questions about a live model and changes how it looks, and also reads a collision
 * container straight from a file without any model. Entry points taking a handle resolve it with
 * ModelFromHandle and then read the skeleton or geometry records, or change the model and mark it
 * dirty. The three collision queries push the model's root transform, work on the position-only
 * meshes and pop it again, so the caller's world transform survives. The container readers share
 * one path: lock the file, check its type, check counts against chunk sizes, then copy. Several
 * functions reuse static buffers, so they must not be entered twice at once.
 */
#include "Engine/Model/ModelIface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Riff.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/ModelBloat.h"
#include "Engine/Model/ModelEffect.h"
#include "Engine/Model/ModelMaterialSet.h"
#include "Engine/Gr/GrTexMod.h"
#include "Engine/Model/ModelObj.h"

namespace {

// Probes start this far above the queried point (up is -z).
constexpr float kProbeHeight = 12000.0f;
const Coord3f kDown = {0.0f, 0.0f, 1.0f};
// The error code printed for a collision container that does not add up.
constexpr uint32_t kDamagedCollision = 13;

// Scratch storage for ModelGetCollisionPatch, here the corners and below the indices. Both outlive
// the call and are emptied at the start of the next one, so no pointer into them may be kept.
TArray<Coord3f>& Corners() {
    static TArray<Coord3f> corners;
    return corners;
}
TArray<uint16_t>& Indices() {
    static TArray<uint16_t> indices;
    return indices;
}

// Attachment queries and the opacity, material mode and impostor distance setters do nothing while
// this bit is clear. ModelSetBlitTexture instead stores the texture in its slot without touching
// materials.
bool Valid(const CModel* model) {
    return (model->m_flags & MODEL_FLAG_VALID) != 0;
}

// Loads the root transform on a pushed world transform; PopWorld restores the caller's.
void PushRoot(CModel* model) {
    // The push must come first, because ModelLoadRootTransform overwrites the current matrix. Each
    // call needs one PopWorld on every way out.
    GrTransPush(GR_TRANSFORM_WORLD);
    ModelLoadRootTransform(model);
}
void PopWorld() {
    GrTransPop(GR_TRANSFORM_WORLD, 1);
}

// Copies the bit pattern, so the patch checksum reacts to the smallest change of a coordinate;
// even 0.0 and -0.0 differ.
uint32_t Bits(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

// The collision container of an open file, checked: null when its type is not 2 or a
// record count runs past its chunk.
HRiff OpenCollision(HFile file, const void** data, bool* damaged) {
    uint32_t bytes = 0;
    *data = FileLock(file, &bytes);
    *damaged = false;
    // A container of another type is unlocked here, which leaves the caller nothing to release.
    // When a riff is returned the file stays locked, and the caller closes the riff and then
    // unlocks with *data.
    if (RiffGetType(bytes, *data) != MDL_RIFF_MODEL) {
        FileUnlock(file, *data);
        return nullptr;
    }
    return RiffOpen(0, bytes, *data);
}

// Appends the records of a versioned count chunk ({version, n, n x 16 bytes}) to out (null:
// only checks); nothing when it is absent or of another version, and *damaged when it does
// not hold its records. With nonEmpty a count of 0 also gives nothing.
void CountChunk(HRiff riff, uint32_t id, uint32_t version, bool nonEmpty, TArray<uint8_t>* out, bool* damaged) {
    uint32_t bytes = 0;
    // From here on the chunk is locked, so the checks below set *damaged instead of returning
    // early and all of them reach the unlock.
    const auto* data = static_cast<const uint8_t*>(RiffChunkLock(riff, id, &bytes));
    if (!data)
        return;
    // Eight bytes hold the version and the count. A 40-byte chunk leaves 32 for records, so a
    // count of 2 passes and 3 sets *damaged. The product is taken in 64 bits because a count of
    // 0x10000000 would wrap to 0 in 32 bits and pass.
    if (bytes >= 8 && MdlLoad32(data) == version) {
        const uint32_t n = MdlLoad32(data + 4);
        if (16ull * n > bytes - 8)
            *damaged = true;
        else if (out && (n || !nonEmpty))
            out->AppendRun(data + 8, 16 * n);
    }
    RiffChunkUnlock(riff, id);
}

}  // namespace

// Replaces the current world matrix, so a caller that still needs the old one pushes before
// calling. An oriented model gets a full basis, any other one a plain translation, and the scale
// is applied last.
void ModelLoadRootTransform(CModel* model) {
    GrTransIdentity(GR_TRANSFORM_WORLD);
    if (model->m_flags & MODEL_FLAG_ORIENTED) {
        const Coord3f f = model->m_forward, u = model->m_up, p = model->m_position;
        // The side axis is forward x up. With forward (0, 1, 0) and up (0, 0, -1) it is (-1, 0,
        // 0), and the signs in the rows below turn the three axes into the identity: an unrotated
        // model faces +y with its top towards -z.
        const Coord3f c = {f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x};
        const float r0[4] = {-c.x, c.y, -c.z, p.x}, r1[4] = {-f.x, f.y, -f.z, p.y}, r2[4] = {-u.x, u.y, -u.z, p.z};
        GrTransMultiply(GR_TRANSFORM_WORLD, r0, r1, r2);
    } else {
        const float p[3] = {model->m_position.x, model->m_position.y, model->m_position.z};
        GrTransTranslate(GR_TRANSFORM_WORLD, p);
    }
    if (model->m_scale != 1.0f)
        GrTransScaleUniform(GR_TRANSFORM_WORLD, model->m_scale);
}

// The skeleton holds three cylinders and entry picks one. The impostor code sizes its pictures
// from entry 0, so that slot also decides how a distant model is framed.
void ModelGetBounds(HModel handle, uint32_t entry, float* a, float* b, float* c) {
    const CMdlSkeleton* s = ModelFromHandle(handle)->m_skel;
    ASSERTMSG(entry < 3, "entry < 3");
    *a = s->m_cylinders[entry][0];
    *b = s->m_cylinders[entry][1];
    *c = s->m_cylinders[entry][2];
}

void ModelGetFileName(HModel handle, uint32_t chars, char16_t* fileName) {
    const CModel* model = ModelFromHandle(handle);
    ASSERTMSG(fileName, "filename");
    StrCopy(fileName, model->m_skel->m_name.c_str(), chars);
}

// Geometry and skeleton carry separate class flags; this returns the geometry's, and
// ModelGetSkeletonFlags the skeleton's.
uint32_t ModelGetFileFlags(HModel handle) {
    return ModelFromHandle(handle)->m_geom->m_classFlags;
}

uint32_t ModelGetSkeletonFlags(HModel handle) {
    return ModelFromHandle(handle)->m_skel->m_classFlags;
}

float ModelGetFileScale(HModel handle) {
    const float scale = ModelFromHandle(handle)->m_skel->m_fileScale;
    return scale == 0.0f ? 1.0f : scale;
}

uint32_t ModelGetLinkPoint(HModel handle) {
    return ModelFromHandle(handle)->m_skel->m_linkPoint;
}

void ModelGetActionPointIds(HModel handle, TArray<uint32_t>* ids) {
    const CMdlSkeleton* s = ModelFromHandle(handle)->m_skel;
    ids->Grow(ids->Count() + s->m_attachCount, ids->Count());
    // The id is the first word of each MDL_ATTACH_BYTES record. Ids are added behind whatever the
    // array already holds, and repeated ids are kept.
    for (uint32_t i = 0; i < s->m_attachCount; ++i)
        ids->Append(MdlLoad32(s->m_attachments + MDL_ATTACH_BYTES * i));
}

namespace {

void ActionPoints(const CModel* model, uint32_t attachId, TArray<Coord3f>* positions, TArray<Coord3f>* directions) {
    if (!Valid(model))
        return;
    // Until this bit is set the states hold no computed values, so the model's own position and
    // forward direction stand in for them. The number of results is the same either way, and
    // positions and directions stay in step.
    const bool computed = (model->m_flags & 0x2000000) != 0;
    for (const ModelAttachState& state : model->m_actionPoints) {
        if (state.attachId != attachId)
            continue;
        positions->Append(computed ? state.position : model->m_position);
        if (directions)
            directions->Append(computed ? state.direction : model->m_forward);
    }
}

}  // namespace

void ModelGetActionPoints(HModel handle, uint32_t attachId, TArray<Coord3f>* positions, TArray<Coord3f>* directions) {
    ActionPoints(ModelFromHandle(handle), attachId, positions, directions);
}

bool ModelGetBoundPoint(HModel handle, uint32_t kind, Coord3f* position, float* radius) {
    const CModel* model = ModelFromHandle(handle);
    if (kind != 2)
        return false;
    // Kept between calls to save the allocation, and emptied below because ActionPoints appends.
    static TArray<Coord3f> points;
    points.SetCount(points.Count(), 0);
    ActionPoints(model, MODEL_BOUND_POINT_ID, &points, nullptr);
    // Zero or several matching attachments give no answer, and the outputs are then left
    // untouched. Before the point states are computed, a single match still succeeds and reports
    // the model's position.
    if (points.Count() != 1)
        return false;
    *position = points[0];
    *radius = model->m_skel->m_radius;
    return true;
}

// Finds the first entry of the sequence by binary search and then walks the run of equal ids,
// which needs the entries sorted by the id at byte 8. The appended pointers refer to the
// skeleton's own strings and must not outlive it.
void ModelGetSequenceSounds(HModel handle, uint32_t sequenceId, TArray<const char16_t*>* files) {
    const CMdlSkeleton* s = ModelFromHandle(handle)->m_skel;
    ASSERTMSG(files, "files");
    auto idOf = [s](uint32_t i) { return MdlLoad32(s->m_soundEntries + MDL_SOUND_ENTRY_BYTES * i + 8); };
    uint32_t lo = 0, hi = s->m_soundEntryCount;
    // With ids 3, 5, 5, 9 and a search for 5, hi drops to 2 and then 1, lo rises to 1, and the
    // loop ends on the first 5. An id that does not occur ends where it would be inserted, so the
    // walk below adds nothing.
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (idOf(mid) < sequenceId)
            lo = mid + 1;
        else
            hi = mid;
    }
    // The first word of an entry is an index into m_soundNames.
    for (uint32_t i = lo; i < s->m_soundEntryCount && idOf(i) == sequenceId; ++i)
        files->Append(s->m_soundNames[MdlLoad32(s->m_soundEntries + MDL_SOUND_ENTRY_BYTES * i)].c_str());
}

void ModelGetBlitTextures(HModel handle, uint32_t blitId, HGrTexture* current, HGrTexture* defaultTexture) {
    const CModel* model = ModelFromHandle(handle);
    ASSERTMSG(blitId < MODEL_NUM_TEX_BLITIDS, "blitTexId < MODEL_NUM_TEX_BLITIDS");
    // Either output may be null if the caller does not want it. An empty slot is passed on as null
    // and not duplicated.
    if (current)
        *current = model->m_blitTextures[blitId] ? HandleDuplicate(model->m_blitTextures[blitId]) : nullptr;
    if (defaultTexture) {
        HGrTexture texture = model->m_geom->m_defaultBlitTexs[blitId];
        *defaultTexture = texture ? HandleDuplicate(texture) : nullptr;
    }
}

bool ModelHasPointStates(HModel handle) {
    return (ModelFromHandle(handle)->m_flags & 0x2000000) != 0;
}

bool ModelIntersectRay(HModel handle, const Coord3f& start, const Coord3f& direction, float radius, float* distance,
                       uint32_t* layer) {
    CModel* model = ModelFromHandle(handle);
    ASSERTMSG(distance, "dist");
    ASSERTMSG(layer, "layer");
    const std::vector<MdlPosMesh>& meshes = model->m_geom->m_posMeshes;
    // The intersection call writes through distance, so the caller's range is kept here, given
    // afresh to each layer and put back when nothing is hit.
    const float limit = *distance;
    PushRoot(model);
    bool hit = false;
    *layer = 0;
    // The loop stops at the first layer that is hit, even if a later layer has a nearer surface.
    // Layers are reported from 1 because 0 means no hit.
    for (uint32_t i = 0; i < meshes.size() && !hit; ++i) {
        *distance = limit;
        if (GrGeosetIntersectCylinder(meshes[i].geoset, start, direction, radius, distance)) {
            hit = true;
            *layer = i + 1;
        }
    }
    PopWorld();
    if (!hit)
        *distance = limit;
    return hit;
}

bool ModelQueryAltitude(HModel handle, const Coord3f& point, uint32_t layer, float radius, float* height) {
    CModel* model = ModelFromHandle(handle);
    ASSERTMSG(height, "height");
    ASSERTMSG(layer, "layer");
    const std::vector<MdlPosMesh>& meshes = model->m_geom->m_posMeshes;
    // Layers count from 1, so a value equal to the mesh count is the last valid one. A larger
    // value is an ordinary miss, while 0 stops at the assertion.
    if (layer > meshes.size())
        return false;
    const Coord3f start = {point.x, point.y, point.z - kProbeHeight};
    float distance = std::numeric_limits<float>::max();
    PushRoot(model);
    const bool hit = GrGeosetIntersectCylinder(meshes[layer - 1].geoset, start, kDown, radius, &distance);
    PopWorld();
    // The probe runs along +z, so its distance adds directly to z. For a point at z = -500 the
    // start is -12500, and a hit 12300 further on gives a height of -200. On a miss *height keeps
    // its old value.
    if (hit)
        *height = start.z + distance;
    return hit;
}

// Gathers the triangles under the point, moves them to world space and rebuilds the geoset if
// their checksum differs from the caller's. The caller must keep geoset and checksum together
// between calls, since a matching checksum means the old geoset is left as it is.
bool ModelGetCollisionPatch(HModel handle, const Coord3f& point, uint32_t layer, float radius, HGrGeoset* geoset,
                            uint32_t* checksum, bool* changed) {
    CModel* model = ModelFromHandle(handle);
    ASSERTMSG(layer, "layer");
    ASSERTMSG(geoset, "geoset");
    ASSERTMSG(checksum, "checksum");
    ASSERTMSG(changed, "geosetChanged");
    const std::vector<MdlPosMesh>& meshes = model->m_geom->m_posMeshes;
    ASSERTMSG(layer - 1 < meshes.size(), "layer < m_collisionCount");
    TArray<Coord3f>& corners = Corners();
    TArray<uint16_t>& indices = Indices();
    corners.SetCount(corners.Count(), 0);
    indices.SetCount(indices.Count(), 0);
    const Coord3f start = {point.x, point.y, point.z - kProbeHeight};
    PushRoot(model);
    GrGeosetCollectTriangles(meshes[layer - 1].geoset, start, kDown, radius, &corners);
    bool result = true;
    // With no triangles the old geoset is released and the result is still "changed", on repeated
    // empty calls as well.
    if (!corners.Count()) {
        *checksum = 0;
        HandleCloseSafe(*geoset);
        *geoset = nullptr;
    } else {
        // The corners come back in model space. Moving them before the checksum is taken makes a
        // model that moved count as changed, although its mesh is the same.
        GrTransTransformPoints(GR_TRANSFORM_WORLD, false, corners.Count(),
                               reinterpret_cast<float(*)[3]>(corners.Ptr()));
        // Starting from the count and shifting before each corner makes both number and order
        // matter. Three corners at (0, 0, 0) with positive zeros give 3, 0x30, 0x300 and finally
        // 0x3000.
        uint32_t c = corners.Count();
        for (const Coord3f& p : corners)
            c = (c << 4) ^ Bits(p.z) ^ Bits(p.y) ^ Bits(p.x);
        if (c == *checksum) {
            result = false;
        } else {
            // A patch has at most a mesh's worth of corners; past 16-bit indices it is cut.
            const uint32_t n = std::min<uint32_t>(corners.Count(), 65535 - 65535 % 3);
            // The limit 65535 is itself divisible by 3, so a cut patch still ends on a whole
            // triangle and its highest index is 65534.
            indices.Grow(n, n);
            for (uint32_t i = 0; i < n; ++i)
                indices[i] = uint16_t(i);
            HandleCloseSafe(*geoset);
            *geoset = GrGeosetCreate(n, GR_FVF_POSITION, corners.Ptr(), n, indices.Ptr(), 0);
            *checksum = c;
        }
    }
    PopWorld();
    *changed = result;
    return result;
}

void ModelSetRenderGroup(HModel handle, uint32_t group) {
    // The model and its effect model have separate render objects; either may be absent, and both
    // are kept in the same layer.
    CModel* model = ModelFromHandle(handle);
    if (model->m_grModel)
        GrModelSetLayer(model->m_grModel, group);
    if (model->m_grEffectModel)
        GrModelSetLayer(model->m_grEffectModel, group);
}

// Handles two values: m_opacity is what was asked for, m_alpha what is drawn while an impostor
// takes over part of it. The value goes down to linked models that carry
// MODEL_FLAG_PARENT_OPACITY; a child without that flag ends the descent on its branch.
void ModelPassOpacity(CModel* model, uint32_t value, bool requested) {
    if (!Valid(model))
        return;
    if (requested) {
        // An unchanged request ends here and its children are not visited. An unchanged applied
        // alpha still marks the model dirty and goes on to the children.
        if (value == model->m_opacity)
            return;
        model->m_opacity = value;
    } else if (value != model->m_alpha) {
        // The material set depends on whether the model is fully opaque, so it is swapped when 255
        // is entered or left. Going from 255 to 254 swaps; going from 200 to 100 does not.
        const bool swap = model->m_alpha == 255 || value == 255;
        model->m_alpha = value;
        if (swap)
            ModelApplyMaterialSet(model, !(model->m_flags & MODEL_FLAG_TINT_VIEW) && value < 255);
    }
    model->m_flags |= MODEL_FLAG_COLOURS_DIRTY | MODEL_FLAG_POSE_DIRTY;
    for (ModelAttachState& state : model->m_actionPoints)
        if (state.children)
            for (CModel* child : *state.children)
                if (child->m_flags & MODEL_FLAG_PARENT_OPACITY)
                    ModelPassOpacity(child, value, requested);
}

void ModelSetOpacity(HModel handle, uint32_t opacity) {
    CModel* model = ModelFromHandle(handle);
    // Just the low byte counts, so 0x1FF means 255. The comparison has to use the masked value, or
    // such a request would look like a change each time.
    const uint32_t value = opacity & 0xFF;
    if (!Valid(model) || value == model->m_opacity)
        return;
    model->m_opacity = value;
    model->m_flags |= MODEL_FLAG_COLOURS_DIRTY | MODEL_FLAG_POSE_DIRTY;
    for (ModelAttachState& state : model->m_actionPoints)
        if (state.children)
            for (CModel* child : *state.children)
                if (child->m_flags & MODEL_FLAG_PARENT_OPACITY)
                    ModelPassOpacity(child, value, true);
}

void ModelSetBlitTexture(HModel handle, uint32_t blitId, HGrTexture texture) {
    CModel* model = ModelFromHandle(handle);
    ASSERTMSG(blitId < MODEL_NUM_TEX_BLITIDS, "blitTexId < MODEL_NUM_TEX_BLITIDS");
    // A valid model with materials goes through ModelBlitTextureSet. Otherwise the slot alone is
    // updated: its old handle is closed and a duplicate stored, so the caller still owns the
    // handle it passed.
    if (Valid(model) && model->m_materials) {
        ModelBlitTextureSet(model, blitId, texture);
        return;
    }
    HandleCloseSafe(model->m_blitTextures[blitId]);
    model->m_blitTextures[blitId] = texture ? HandleDuplicate(texture) : nullptr;
}

void ModelResetBlitTexture(HModel handle, uint32_t blitId) {
    CModel* model = ModelFromHandle(handle);
    ASSERTMSG(blitId < MODEL_NUM_TEX_BLITIDS, "blitTexId < MODEL_NUM_TEX_BLITIDS");
    HGrTexture source = model->m_geom->m_resetSources[blitId];
    // Needs both a texture in the slot and a reset source in the file. The pixels are copied into
    // the existing texture, so the slot's handle does not change.
    if (!model->m_blitTextures[blitId] || !source)
        return;
    const uint32_t origin[2] = {0, 0};
    GrTextureBltWhole(model->m_blitTextures[blitId], origin, source, 0);
}

void ModelSetMaterialMode(HModel handle, uint32_t mode) {
    CModel* model = ModelFromHandle(handle);
    if (Valid(model))
        ModelMaterialModeSet(model, mode);
}

void ModelEnableEffect(HModel handle, uint32_t effectId) {
    ModelEffectAdd(ModelFromHandle(handle), effectId);
}

void ModelDisableEffect(HModel handle, uint32_t effectId) {
    ModelEffectRemove(ModelFromHandle(handle), effectId);
}

void ModelSetImpostorDistance(HModel handle, float distance) {
    CModel* model = ModelFromHandle(handle);
    // Without the skeleton's impostor flag or a valid model the call has no effect.
    if (!(model->m_skel->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR) || !Valid(model))
        return;
    if (distance == 0.0f)
        distance = model->m_skel->m_impostorDistance;
    // Squares the distance but keeps its sign, to match the squared camera distance in
    // ImpostorUpdate. 100 becomes 10000; -100 becomes -10000, which any camera distance exceeds,
    // so the model then counts as far at once.
    model->m_impostorDistSq = distance * std::fabs(distance);
    // Infinity turns the impostor off and marks the pose dirty so the model is updated again. A
    // finite distance turns it on unless MODEL_FLAG_NO_IMPOSTOR forbids it.
    if (distance >= std::numeric_limits<float>::infinity()) {
        model->m_flags &= ~MODEL_FLAG_IMPOSTOR;
        model->m_flags |= MODEL_FLAG_POSE_DIRTY;
    } else if (!(model->m_flags & MODEL_FLAG_NO_IMPOSTOR)) {
        model->m_flags |= MODEL_FLAG_IMPOSTOR;
    }
}

void ModelSetMaterialParam(HModel handle, uint32_t index, const uint32_t values[4]) {
    ModelMaterialParamSet(ModelFromHandle(handle), index, values);
}

HFile ModelLoadCollision(const char16_t* fileName, uint32_t* error) {
    FileDisplayName display;
    FileDisplayNameInit(&display, fileName);
    const uint32_t fileId = ExtractArchiveFileId(fileName, nullptr);
    const MdlFileOps* ops = MdlDecompFileOps();
    HFile file = nullptr;
    // A name with an archive id is opened by stream; any other name is treated as a path and has
    // no stored stream to rebuild from.
    if (fileId) {
        file = ops->openArchive(fileId, MDL_STREAM_COLLISION, FILE_OPEN_READ);
        if (!file) {
            if (HFile stored = ops->openArchive(fileId, MDL_STREAM_STORED, FILE_OPEN_READ)) {
                LogMsg(LOG_TYPE_PERF, u"missing collision data for model file '%s'.  Rebloating.", display.text);
                uint32_t bytes = 0;
                const void* data = FileLock(stored, &bytes);
                ModelBloatFile(fileId, bytes, data, nullptr);
                FileUnlock(stored, data);
                HandleClose(stored);
                // The rebuild may not have produced the stream, so it is opened again, and a null
                // here falls through to the error report below.
                file = ops->openArchive(fileId, MDL_STREAM_COLLISION, FILE_OPEN_READ);
            }
        }
    } else {
        file = ops->openPath(fileName, FILE_OPEN_READ);
    }
    uint32_t code = file ? 0 : FILE_ERR_NOT_IN_ARCHIVE;
    if (file) {
        // Counts that run past their chunks: the container is damaged and refused whole.
        const void* data = nullptr;
        bool damaged = false;
        // A trial run with null outputs that looks at nothing but the counts. A container of
        // another type skips it and is still returned; the readers test the type again and then
        // give nothing.
        if (HRiff riff = OpenCollision(file, &data, &damaged)) {
            CountChunk(riff, MDL_CHUNK_X_COLLISION, 2, false, nullptr, &damaged);
            CountChunk(riff, MDL_CHUNK_X_CYLINDERS, 1, true, nullptr, &damaged);
            HandleClose(riff);
            FileUnlock(file, data);
        }
        if (damaged) {
            HandleClose(file);
            file = nullptr;
            code = kDamagedCollision;
        }
    }
    // Written on success as well, where it is 0.
    if (error)
        *error = code;
    if (!file)
        LogMsg(LOG_TYPE_ERROR, u"Model: collision data for model file '%s' could not be opened (%u)", display.text,
               code);
    return file;
}

void ModelReadCollisionInfo(HFile file, uint32_t* wordA, uint32_t* wordB, TArray<uint8_t>* records,
                            TArray<uint8_t>* cylinders) {
    if (!file)
        return;
    const void* data = nullptr;
    bool damaged = false;
    HRiff riff = OpenCollision(file, &data, &damaged);
    if (!riff)
        return;
    // Cleared once the container is open, so a chunk that is absent, short or of another version
    // reads as 0. With a null file or another container type the outputs are not written at all.
    if (wordA)
        *wordA = 0;
    if (wordB)
        *wordB = 0;
    uint32_t bytes = 0;
    if (const auto* flags = static_cast<const uint8_t*>(RiffChunkLock(riff, MDL_CHUNK_X_CLASS_FLAGS, &bytes))) {
        // The two words are stored in the opposite order to the parameters: A is at byte 8 and B
        // at byte 4.
        if (bytes >= 12 && MdlLoad32(flags) == 1) {
            if (wordA)
                *wordA = MdlLoad32(flags + 8);
            if (wordB)
                *wordB = MdlLoad32(flags + 4);
        }
        RiffChunkUnlock(riff, MDL_CHUNK_X_CLASS_FLAGS);
    }
    if (records)
        CountChunk(riff, MDL_CHUNK_X_COLLISION, 2, false, records, &damaged);
    if (cylinders)
        CountChunk(riff, MDL_CHUNK_X_CYLINDERS, 1, true, cylinders, &damaged);
    HandleClose(riff);
    FileUnlock(file, data);
}

void ModelReadCollisionPlanes(HFile file, TArray<uint8_t>* flags, TArray<uint32_t>* planeCounts,
                              TArray<uint8_t>* planes) {
    ASSERTMSG(flags, "flags");
    ASSERTMSG(planeCounts, "planeCounts");
    ASSERTMSG(planes, "planes");
    if (!file)
        return;
    const void* data = nullptr;
    bool damaged = false;
    HRiff riff = OpenCollision(file, &data, &damaged);
    if (!riff)
        return;
    uint32_t bytes = 0;
    if (const auto* chunk = static_cast<const uint8_t*>(RiffChunkLock(riff, MDL_CHUNK_X_HULLS, &bytes))) {
        if (bytes >= 8 && MdlLoad32(chunk) == 1) {
            static constexpr uint8_t kFlags[] = {12, 13, 14, 4, 8};
            // The offset is 64-bit so that adding a large section cannot wrap it. In a 64-byte
            // chunk a section at 8 with 2 planes needs 32 of the 48 bytes left and moves the
            // offset to 48, where a header still fits but no plane does.
            uint64_t at = 8;
            for (uint32_t s = 0, n = MdlLoad32(chunk + 4); s < n && at + 8 <= bytes; ++s) {
                const uint32_t kind = MdlLoad32(chunk + at), count = MdlLoad32(chunk + at + 4);
                // A section of an unknown kind or whose planes run past the chunk ends the reading.
                if (kind >= sizeof(kFlags) || 16ull * count > bytes - at - 8)
                    break;
                // The three outputs grow together: one flag and one count per section, with the
                // planes laid end to end. Sections read before a bad one stay in the outputs.
                flags->Append(kFlags[kind]);
                planeCounts->Append(count);
                planes->AppendRun(chunk + at + 8, 16 * count);
                at += 8 + 16ull * count;
            }
        }
        RiffChunkUnlock(riff, MDL_CHUNK_X_HULLS);
    }
    HandleClose(riff);
    FileUnlock(file, data);
}

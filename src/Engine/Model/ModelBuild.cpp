// The build of a model: its renderer model, clouds, lights and loop sounds, and the work
// done once per geometry for every later model of the file (renderer geosets with their
// reduced levels, bindings of materials and textures to the skeleton's tracks).
#include <algorithm>
#include <cstring>

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrLightning.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrStreak.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/ModelCloth.h"
#include "Engine/Model/ModelEffect.h"
#include "Engine/Model/ModelMaterial.h"
#include "Engine/Model/ModelMaterialSet.h"
#include "Engine/Model/ModelObj.h"
#include "Engine/Model/ModelOverlay.h"
#include "Engine/Model/ModelSeq.h"
#include "Engine/Model/ModelTrack.h"

namespace {

// Copies the bytes instead of casting the pointer, because records can start at any alignment.
float F32(const uint8_t* p, uint32_t offset) {
    float v;
    std::memcpy(&v, p + offset, 4);
    return v;
}
uint32_t U32(const uint8_t* p, uint32_t offset) {
    return MdlLoad32(p + offset);
}
Coord3f V3(const uint8_t* p, uint32_t offset) {
    return {F32(p, offset), F32(p, offset + 4), F32(p, offset + 8)};
}

// 1-based position of the first keyed track with the key, or 0.
uint32_t TrackPosition(const std::vector<const uint8_t*>& tracks, uint32_t key) {
    // Key 0 means that no track is wanted. Since 0 is also the answer for a missing track, callers
    // test for nonzero and subtract one before indexing.
    if (!key)
        return 0;
    for (size_t i = 0; i < tracks.size(); ++i)
        if (U32(tracks[i], 0) == key)
            return uint32_t(i + 1);
    return 0;
}

// Index of the first texture transform track with the key (its value word), or 0.
uint32_t VectorTrack(const CMdlSkeleton* s, uint32_t key) {
    // Zero-based, unlike TrackPosition, because the result is used directly as a texture transform
    // slot.
    for (size_t i = 0; i < s->m_texTracks.size(); ++i)
        if (U32(s->m_texTracks[i].header, 16) == key)
            return uint32_t(i);
    return 0;
}

// Binds the geometry's materials and textures to the skeleton's tracks, once per file.
void BindGeometry(CMdlGeometry* g, const CMdlSkeleton* s) {
    // The geometry is shared by the models of a file, so the flag keeps later builds from
    // repeating the work.
    g->m_bound = true;
    const uint32_t n = uint32_t(s->m_texTracks.size());
    // Texture transform slots run: the n tracks, then the identity slot if reserved, then the
    // projection slot. With 3 tracks the projection is slot 4 when the identity is reserved and
    // slot 3 otherwise. ModelBuild fills the slots by the same rule, so the two must change
    // together.
    const uint32_t projectionSlot = n + ((g->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM) ? 1 : 0);
    for (MdlShaderMaterial& m : g->m_shaderMtls)
        m.colourTrack = TrackPosition(s->m_tracks40, m.animId);
    for (MdlBinaryMaterial& m : g->m_binaryMtls)
        m.colourTrack = TrackPosition(s->m_tracks40, m.animId);
    for (MdlLayer& layer : g->m_layers) {
        // A named track wins over the projection. Layers that match neither case keep the slot
        // they were loaded with.
        if (layer.transformHash)
            layer.transformSlot = VectorTrack(s, layer.transformHash);
        else if (layer.coordSource < 0 && !(layer.texFlags & 0x800))
            layer.transformSlot = projectionSlot;
    }
    // Kind bits 0x2 and 0x4 choose the list: both bytes, 0x2 scalars, 0x4 colours, neither
    // four floats.
    auto kindTrack = [s](const uint32_t value[2]) {
        // The first word holds the kind bits and the second the track key. A kind of 0x7 masks to
        // 0x6 and so searches m_tracks2000.
        const uint32_t kind = value[0] & 0x6;
        const auto& list = kind == 0x6 ? s->m_tracks2000
                           : kind == 0x2 ? s->m_tracks800
                           : kind == 0x4 ? s->m_tracks40
                                         : s->m_tracks1000;
        return TrackPosition(list, value[1]);
    };
    for (MdlConstant& c : g->m_constants)
        c.track = kindTrack(c.value);
    for (MdlParam& p : g->m_params)
        p.track = kindTrack(p.value);
}

}  // namespace

// Fills m_grGeosets with three runs of equal length: the full geosets, then the first reduced
// level, then the second. With 5 geosets, geoset 2 has its levels at 2, 7 and 12. A filled list
// means that an earlier model of the file has done this.
void ModelGeomCreateGeosets(CMdlGeometry* g) {
    if (!g->m_grGeosets.empty())
        return;
    const size_t count = g->m_geosets.size();
    g->m_grGeosets.assign(3 * count, nullptr);
    for (size_t i = 0; i < count; ++i) {
        const MdlGeoset& s = g->m_geosets[i];
        // The records sit at any alignment in the file bytes: hand the renderer copies.
        std::vector<uint32_t> groups(s.groupCount), transforms(s.transformCount);
        std::memcpy(groups.data(), s.groupTransforms, 4 * groups.size());
        std::memcpy(transforms.data(), s.transforms, 4 * transforms.size());
        std::vector<uint16_t> indices(s.indexCount);
        std::memcpy(indices.data(), s.indices, 2 * indices.size());
        // Stored as words to give the renderer aligned data, with the byte size rounded up: 30
        // bytes take 8 words. Only the real byte count is copied below, so the source is not read
        // past its end.
        std::vector<uint32_t> vertices((size_t{s.vertexCount} * GrFvfGetVertexSize(s.grFvf) + 3) / 4);
        std::memcpy(vertices.data(), s.vertices, size_t{s.vertexCount} * GrFvfGetVertexSize(s.grFvf));
        HGrGeoset full = GrGeosetCreateGrouped(s.vertexCount, s.grFvf, vertices.data(), s.indexCount, indices.data(),
                                               s.groupCount, groups.data(), s.transformCount, transforms.data(), 0);
        g->m_grGeosets[i] = full;
        // Makes one reduced level. When its index count equals that of the level above, it is
        // taken to be the same list and that level's handle is duplicated; otherwise the full
        // geoset is copied with the shorter index list.
        auto level = [&](uint32_t n, const uint16_t* list, HGrGeoset same, bool equal) {
            if (equal)
                return HandleDuplicate(same);
            std::vector<uint16_t> copy(n);
            std::memcpy(copy.data(), list, 2 * copy.size());
            return GrGeosetCopy(full, n, copy.data(), 0);
        };
        // The first level is compared with the full geoset and the second with the first. With
        // 300, 300 and 120 indices, level one is a duplicate of the full geoset and level two a
        // copy with 120 indices.
        g->m_grGeosets[count + i] = level(s.reduced1, s.indices1, full, s.reduced1 == s.indexCount);
        g->m_grGeosets[2 * count + i] =
            level(s.reduced2, s.indices2, g->m_grGeosets[count + i], s.reduced2 == s.reduced1);
    }
}

namespace {

struct ColourRamp {
    std::vector<float> times;  // seconds
    std::vector<uint32_t> colours;
};

// The colour keys of a cloud's or lightning's material, when its flags ask for them and it
// has a colour track.
bool MaterialColourRamp(const CMdlGeometry* g, const CMdlSkeleton* s, uint32_t mtl, ColourRamp* ramp) {
    // Material indices count the shader materials first and the binary ones after them: with 4
    // shader materials, index 5 is binary material 1.
    const uint32_t shaderCount = uint32_t(g->m_shaderMtls.size());
    if (mtl >= shaderCount)
        ASSERTMSG(mtl - shaderCount < g->m_binaryMtls.size(), "mtlIndex<m_binaryMtls.mtlCount");
    const uint32_t colourFlags = mtl < shaderCount ? g->m_shaderMtls[mtl].flags[0] : g->m_binaryMtls[mtl - shaderCount].flags[0];
    const uint32_t colourTrack =
        mtl < shaderCount ? g->m_shaderMtls[mtl].colourTrack : g->m_binaryMtls[mtl - shaderCount].colourTrack;
    // The track position was stored by BindGeometry, so that has to run before any ramp is built.
    if (!(colourFlags & 0x80) || !colourTrack)
        return false;
    // The stored position is 1-based. The track is a key word, a count, all the times and then all
    // the colours: with 3 keys the times are at bytes 8, 12 and 16 and the colours at 20, 24 and
    // 28.
    const uint8_t* t = s->m_tracks40[colourTrack - 1];
    const uint32_t keys = U32(t, 4);
    if (!keys)
        return false;
    ramp->times.resize(keys);
    ramp->colours.resize(keys);
    for (uint32_t k = 0; k < keys; ++k) {
        // Times are whole ticks of 1/100000 second, so 250000 becomes 2.5 seconds.
        ramp->times[k] = float(double(int32_t(U32(t, 8 + 4 * k))) * 0.00001);
        ramp->colours[k] = U32(t, 8 + 4 * keys + 4 * k);
    }
    return true;
}

// Creates one cloud per record and then hands the emitters to them. The clouds are appended to
// components in record order, which ModelGeomSubmodelMaterial relies on to find each cloud's
// material.
void BuildClouds(CModel* model, std::vector<HGrGeoset>* components) {
    CMdlGeometry* g = model->m_geom;
    const CMdlSkeleton* s = model->m_skel;
    for (uint32_t c = 0; c < g->m_cloudCount; ++c) {
        const uint8_t* r = g->m_clouds + MDL_CLOUD_BYTES * c;
        const float scale = F32(r, 20);
        ASSERTMSG(scale >= 0, "m_sClouds[i].scale >= 0");
        // A cloud without a node uses the slot just past the last node, which ModelBuild sets to
        // the identity for geometries with the unattached flag.
        const uint32_t node = U32(r, 4) == 0xFFFFFFFFu ? g->m_nodeCount : U32(r, 4);
        const Coord3f force = V3(r, 28), acceleration = V3(r, 40);
        const float lifetime[2] = {F32(r, 52), F32(r, 56)};
        // Only these two flag bits of the record are passed on to the renderer.
        HGrCloud cloud = GrCloudCreate(node, scale, &force, &acceleration, F32(r, 24), lifetime, 0.0f, nullptr,
                                       U32(r, 0) & (GR_CLOUD_QUAD_GEOMETRY | GR_CLOUD_FLAT_QUADS));
        const uint32_t scaleKey = U32(r, 12);
        // Key 0 means a constant scale. A key without a track is logged once and the cloud keeps
        // its constant scale too; a track without keys is passed over silently.
        if (scaleKey) {
            const uint32_t track = TrackPosition(s->m_tracks400, scaleKey);
            if (track) {
                const uint8_t* t = s->m_tracks400[track - 1];
                const uint32_t keys = U32(t, 4);
                if (keys) {
                    std::vector<float> times(keys), values(keys);
                    for (uint32_t k = 0; k < keys; ++k) {
                        times[k] = float(double(int32_t(U32(t, 8 + 4 * k))) * 0.00001);
                        // The values follow all the times, in the same layout as the colour
                        // tracks.
                        values[k] = F32(t, 8 + 4 * keys + 4 * k);
                    }
                    GrCloudSetScaleRamp(cloud, keys, times.data(), values.data());
                }
            } else {
                FileDisplayName display;
                FileDisplayNameInit(&display, s->m_name.c_str());
                LogMsgOnce(LOG_TYPE_ERROR, __FILE__, __LINE__, u"%s: missing cloud scale anim", display.text);
            }
        }
        // A zero in the first flipbook word means that the cloud has no flipbook.
        if (U32(r, 60))
            GrCloudSetFlipbook(cloud, U32(r, 60), U32(r, 64), U32(r, 68), U32(r, 72), F32(r, 76));
        ColourRamp ramp;
        if (MaterialColourRamp(g, s, U32(r, 8), &ramp))
            GrCloudSetColorRamp(cloud, uint32_t(ramp.times.size()), ramp.times.data(), ramp.colours.data());
        model->m_clouds.push_back({1, cloud});
        components->push_back(cloud);
    }
    // Runs after all clouds exist, since an emitter record finds its cloud through m_emitterOwner,
    // an index into m_clouds.
    for (uint32_t e = 0; e < g->m_emitterCount; ++e) {
        const uint8_t* r = g->m_emitters + MDL_EMITTER_BYTES * e;
        const float extent[2] = {F32(r, 28), F32(r, 32)};
        const Coord3f velocity = V3(r, 36);
        const float inherit[2] = {F32(r, 48), F32(r, 52)}, radial[2] = {F32(r, 56), F32(r, 60)},
                    jitter[2] = {F32(r, 64), F32(r, 68)}, mass[2] = {F32(r, 72), F32(r, 76)};
        GrCloudAddEmitter(model->m_clouds[g->m_emitterOwner[e]].cloud, ModelEmitterShape(U32(r, 0)), F32(r, 24), extent,
                          &velocity, inherit, radial, jitter, mass);
    }
}

// Creates the renderer cloths with their constraints, reduced level and soft locks. Collision
// shapes are left to AddClothShapes, because they refer to transform slots that are known only
// once the renderer model has been created.
void BuildCloths(CModel* model, std::vector<HGrGeoset>* components) {
    ASSERTMSG(model->m_iCloths.empty(), "!m_iCloths");
    const CMdlGeometry* g = model->m_geom;
    if (g->m_cloths.empty())
        return;
    // Devices that renormalise vertex normals themselves get the cloth's normals as they are.
    const uint32_t normalize = (ModelDeviceCaps() & 0x100) ? 0u : uint32_t{GR_CLOTH_NORMALIZE};
    // One reader result serves all the records; ModelClothRead refills it for each.
    ModelClothData c;
    for (const MdlCloth& record : g->m_cloths) {
        const bool read = ModelClothRead(record.record, record.bytes, &c);
        ASSERTMSG(read, "ModelClothRead");  // the loader refused the file otherwise
        const ModelClothHeader& h = c.header;
        const uint32_t flags = normalize | ((h.flags & MODEL_CLOTH_RENDER) ? uint32_t{GR_CLOTH_DOUBLE_SIDED} : 0u) |
                               ((h.flags & MODEL_CLOTH_ALL_GROUPS) ? uint32_t{GR_CLOTH_SOFT_LOCK} : 0u);
        HGrCloth cloth = GrClothCreate(h.texCoordSets, h.vertexCount, c.vertices.data(), h.indexCount,
                                       c.indices.data(), h.lockCount, c.vertexGroups.data(), h.groupCount,
                                       c.groups.data(), h.transCount, c.transforms.data(), flags);
        ASSERTMSG(cloth, "iCloths[i]");
        // Constraints belong to a level: 0 is the full cloth and 1 the reduced one, which must be
        // added before its own constraints.
        GrClothAddConstraints(cloth, 0, h.constraintCount, c.constraints.data(), c.restLengths.data());
        if (!(h.flags & MODEL_CLOTH_NO_REDUCED)) {
            GrClothAddLod(cloth, h.reducedVertexCount, h.reducedIndexCount, c.reducedIndices.data(),
                          c.transitionWeights.data(), c.transitionVertices.data());
            GrClothAddConstraints(cloth, 1, h.reducedConstraintCount, c.reducedConstraints.data(),
                                  c.reducedRestLengths.data());
        }
        // Soft locks cover the vertices that are not fully locked: 100 vertices with 12 locked
        // need 88 entries. They are set only with the all-groups flag, the same flag that asked
        // for GR_CLOTH_SOFT_LOCK at creation.
        if (h.softLockCount && (h.flags & MODEL_CLOTH_ALL_GROUPS)) {
            ASSERTMSG(h.softLockCount == h.vertexCount - h.lockCount,
                      "pCloth->softLockCount == pCloth->vertexCount - pCloth->lockCount");
            GrClothSetSoftLock(cloth, h.softLockCount, c.softLocks.data());
        }
        model->m_iCloths.push_back(cloth);
        components->push_back(cloth);
    }
}

// The cloths' shapes, once the renderer model knows its transform slots: a shape on a slot
// the model does not have is left out.
void AddClothShapes(CModel* model) {
    const CMdlGeometry* g = model->m_geom;
    // The slot count comes from the renderer model, so this works only after GrModelCreate.
    const uint32_t slots = uint32_t(IGrModelFromHandle(model->m_grModel)->m_combiner.m_worldToCombined.size());
    ModelClothData c;
    for (size_t i = 0; i < model->m_iCloths.size(); ++i) {
        // The same record was read and asserted in BuildCloths, so the result is not checked
        // again.
        ModelClothRead(g->m_cloths[i].record, g->m_cloths[i].bytes, &c);
        for (uint32_t k = 0; k < c.header.shapeCount; ++k) {
            const uint8_t* shape = c.shapes.data() + MODEL_CLOTH_SHAPE_BYTES * k;
            const uint32_t transform = U32(shape, 0);
            if (transform >= slots) {
                LogMsgOnce(LOG_TYPE_ERROR, __FILE__, __LINE__, u"Model: cloth shape on missing node %u", transform);
                continue;
            }
            // A shape record holds the transform slot at byte 0, a word for the collider call at
            // 4, the centre at 8, the axis at 20 and one float at 32.
            const Coord3f centre = V3(shape, 8), axis = V3(shape, 20);
            GrClothAddCollider(model->m_iCloths[i], U32(shape, 4), transform, &centre, &axis, F32(shape, 32));
        }
    }
}

// The sources of all lightnings lie in one array and the targets in another, without offsets. The
// two pointers therefore run on across the outer loop: if the first lightning has 2 sources, the
// second starts at source record 2. Skipping a lightning without advancing them would shift all
// later ones.
void BuildLightnings(CModel* model, std::vector<HGrGeoset>* components) {
    const CMdlGeometry* g = model->m_geom;
    const uint8_t* source = g->m_lightningSources;
    const uint8_t* target = g->m_lightningTargets;
    for (uint32_t i = 0; i < g->m_lightningCount; ++i) {
        const uint8_t* r = g->m_lightnings + MDL_LIGHTNING_BYTES * i;
        const float lifetime[2] = {F32(r, MDL_LIGHTNING_LIFETIME), F32(r, MDL_LIGHTNING_LIFETIME + 4)};
        // Lightnings have no node of their own and use the slot just past the last node. The last
        // argument is bit 0x4 of the record's flags.
        HGrLightning lightning = GrLightningCreate(
            g->m_nodeCount, lifetime, F32(r, MDL_LIGHTNING_FLICKER), U32(r, MDL_LIGHTNING_SEGMENTS),
            F32(r, MDL_LIGHTNING_SCROLL), F32(r, MDL_LIGHTNING_TEXTURE_LENGTH), F32(r, MDL_LIGHTNING_HALF_WIDTH),
            F32(r, MDL_LIGHTNING_DISPLACEMENT), (U32(r, MDL_LIGHTNING_FLAGS) >> 2) & 1);
        ASSERTMSG(lightning, "iLightnings[i]");
        for (uint32_t k = 0, n = U32(r, MDL_LIGHTNING_SOURCE_COUNT); k < n; ++k, source += MDL_LIGHTNING_SOURCE_BYTES) {
            const Coord3f point = V3(source, 8);
            const float extent[2] = {0.0f, F32(source, 20)};
            GrLightningAddSource(lightning, ModelLightningShape(source[0]), F32(source, 4), extent, &point,
                                 0xFFFFFFFFu);
        }
        for (uint32_t k = 0, n = U32(r, MDL_LIGHTNING_TARGET_COUNT); k < n; ++k, target += MDL_LIGHTNING_TARGET_BYTES) {
            const Coord3f point = V3(target, 4);
            const float extent[2] = {0.0f, 0.0f};
            GrLightningAddTarget(lightning, ModelLightningShape(target[0]), extent, &point);
        }
        ColourRamp ramp;
        if (MaterialColourRamp(g, model->m_skel, U32(r, MDL_LIGHTNING_MATERIAL), &ramp))
            GrLightningSetColorRamp(lightning, uint32_t(ramp.times.size()), ramp.times.data(), ramp.colours.data());
        model->m_iLightnings.push_back(lightning);
        components->push_back(lightning);
    }
}

// Creates the streaks first and then their emitters, since each streak vertex names its streak by
// index. Every streak vertex gets one entry in m_streakInfo at the same index.
void BuildStreaks(CModel* model, std::vector<HGrGeoset>* components) {
    ASSERTMSG(model->m_streaks.empty(), "iStreaks&&!*iStreaks");
    const CMdlGeometry* g = model->m_geom;
    for (uint32_t i = 0; i < g->m_streakCount; ++i) {
        const int32_t node = int32_t(U32(g->m_streaks + MDL_STREAK_BYTES * i, MDL_STREAK_SET_NODE));
        // A negative node stands for none and selects the slot just past the last node.
        HGrStreak streak = GrStreakCreate(node < 0 ? g->m_nodeCount : uint32_t(node));
        ASSERTMSG(streak, "grStreaks[i]");
        model->m_streaks.push_back(streak);
        components->push_back(streak);
    }
    model->m_streakInfo.assign(g->m_streakVertexCount, ModelStreakInfo{});
    for (uint32_t v = 0; v < g->m_streakVertexCount; ++v) {
        const uint8_t* r = g->m_streakVertices + MDL_STREAK_VERTEX_BYTES * v;
        ModelStreakInfo& info = model->m_streakInfo[v];
        // Only the low three flag bits go to the renderer. The returned emitter is kept so that it
        // can be reached again for this vertex.
        info.emitter = GrStreakAddEmitter(model->m_streaks[U32(r, MDL_STREAK_SET)], F32(r, MDL_STREAK_LIFE_TIME),
                                          F32(r, MDL_STREAK_PERIOD), F32(r, MDL_STREAK_TEXTURE_SCALE),
                                          U32(r, MDL_STREAK_FLAGS) & 0x7);
        // Again a 1-based position, with 0 for a vertex without a colour track.
        info.colourTrack = TrackPosition(model->m_skel->m_tracks40, U32(r, MDL_STREAK_COLOUR_KEY));
    }
}

void BuildLights(CModel* model) {
    const CMdlGeometry* g = model->m_geom;
    for (uint32_t i = 0; i < g->m_lightCount; ++i) {
        const uint8_t* r = g->m_lights + MDL_LIGHT_BYTES * i;
        const uint32_t type = r[0] == 1 ? 0 : 1;  // directional, else omni
        // The colour bytes follow the type byte directly, which is why r + 1 is passed.
        HGrLight light = GrLightCreate(type, r + 1, F32(r, 4));
        // A range bounds an omni light only; a directional light's record may still carry one.
        if (type != 0 && F32(r, 12) != 0.0f)
            GrLightSetRange(light, F32(r, 8), F32(r, 12));
        model->m_lights.push_back(light);
    }
}

// The skeleton's sounds that belong to no sequence start with the model.
void StartSounds(CModel* model) {
    const CMdlSkeleton* s = model->m_skel;
    // Leaving here also leaves MODEL_FLAG_LIVE_SOUNDS unset.
    if ((model->m_flags & MODEL_FLAG_NO_SOUNDS) || !s->m_soundEventCount)
        return;
    // Sorts indices and not the records, which stay untouched in the file bytes. The stable sort
    // keeps sounds of equal sequence number in file order.
    std::vector<uint32_t> order(s->m_soundEventCount);
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [s](uint32_t a, uint32_t b) {
        return U32(s->m_soundSequences, 4 * a) < U32(s->m_soundSequences, 4 * b);
    });
    const Coord3f f = model->m_forward, u = model->m_up;
    const Coord3f c = {f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x};
    // Turns a local offset into a world position, with the position in the last column. For
    // forward (0, 1, 0) and up (0, 0, 1) the cross product is (1, 0, 0), so offset (10, 20, 30) on
    // a model at (100, 0, 0) lands at (90, 20, -30).
    const float rows[3][4] = {{-c.x, c.y, -c.z, model->m_position.x},
                              {-f.x, f.y, -f.z, model->m_position.y},
                              {-u.x, u.y, -u.z, model->m_position.z}};
    const bool archived = ExtractArchiveFileId(s->m_name.c_str(), nullptr) != 0;
    for (uint32_t e : order) {
        // A number inside the sequence table means that the sound belongs to that sequence and is
        // not started here.
        if (U32(s->m_soundSequences, 4 * e) < s->m_sequences.size())
            continue;
        const uint8_t* r = s->m_soundEvents + MDL_SOUND_EVENT_BYTES * e;
        const std::u16string& name = s->m_soundNames[U32(r, 4)];
        char16_t path[260];
        if (!ExtractArchiveFileId(name.c_str(), nullptr) && archived) {
            // An archived model names its sounds by file id; a plain name would reach local files.
            LogMsg(LOG_TYPE_ERROR, u"Model: sound '%s' refused", name.c_str());
            continue;
        }
        StrCopy(path, name.c_str(), 260);
        // For a model loaded from a plain path, a relative sound name is taken from the model's
        // own directory. If the model's path has no directory, the name is used as it is.
        if (!archived && PathIsRelative(name.c_str())) {
            char16_t dir[260];
            PathGetDirectory(dir, s->m_name.c_str(), 260);
            if (dir[0])
                PathCombine(path, dir, name.c_str(), 260);
        }
        // The offset is three signed 16-bit values starting at byte 12 of the event.
        int16_t offset[3];
        std::memcpy(offset, r + 12, 6);
        const Coord3f local = {float(offset[0]), float(offset[1]), float(offset[2])};
        const Coord3f world = {
            rows[0][0] * local.x + rows[0][1] * local.y + rows[0][2] * local.z + rows[0][3],
            rows[1][0] * local.x + rows[1][1] * local.y + rows[1][2] * local.z + rows[1][3],
            rows[2][0] * local.x + rows[2][1] * local.y + rows[2][2] * local.z + rows[2][3]};
        HSound sound = ModelSoundOpsGet()->play3d(path, 0x811, world, F32(r, 8));
        // Script values already stored on the model are applied to each new sound, so values set
        // before the build take effect as well.
        for (const auto& [key, value] : model->m_soundValues)
            ModelSoundOpsGet()->setScriptValue(sound, key, value);
        // The local offset is kept, not the world position, which holds only for the model's
        // present placement.
        model->m_loopSounds.push_back({sound, local});
    }
    // Set even when every sound above was skipped, so the flag does not prove that m_loopSounds
    // has entries.
    model->m_flags |= MODEL_FLAG_LIVE_SOUNDS;
}

}  // namespace

// Kinds 0 to 2 pass through unchanged; any other kind becomes shape 0.
uint32_t ModelLightningShape(uint32_t kind) {
    return kind < 3 ? kind : 0;
}

// Submodels are numbered geosets, clouds, cloths, lightnings, streaks, the order in which
// ModelBuild fills its component list. With 4 geosets, 2 clouds, 1 cloth and 3 lightnings, clouds
// start at 4, cloths at 6, lightnings at 7 and streaks at 10. A change of order must be made in
// both places.
uint32_t ModelGeomFirstCloud(const CMdlGeometry* g) {
    return uint32_t(g->m_geosets.size());
}

uint32_t ModelGeomFirstCloth(const CMdlGeometry* g) {
    return ModelGeomFirstCloud(g) + g->m_cloudCount;
}

uint32_t ModelGeomFirstLightning(const CMdlGeometry* g) {
    return ModelGeomFirstCloth(g) + uint32_t(g->m_cloths.size());
}

uint32_t ModelGeomFirstStreak(const CMdlGeometry* g) {
    return ModelGeomFirstLightning(g) + g->m_lightningCount;
}

// Tests the ranges in rising order, so each test needs only an upper bound; the remainder after
// the range start is the record index. With 4 geosets and 2 clouds, submodel 5 is cloud 1.
uint32_t ModelGeomSubmodelMaterial(const CMdlGeometry* g, uint32_t i) {
    if (i < ModelGeomFirstCloud(g))
        return g->m_geosets[i].material;
    if (i < ModelGeomFirstCloth(g))
        return U32(g->m_clouds + MDL_CLOUD_BYTES * (i - ModelGeomFirstCloud(g)), 8);
    if (i < ModelGeomFirstLightning(g))
        return MdlLoad32(g->m_cloths[i - ModelGeomFirstCloth(g)].record + 8);
    if (i < ModelGeomFirstStreak(g))
        return U32(g->m_lightnings + MDL_LIGHTNING_BYTES * (i - ModelGeomFirstLightning(g)), MDL_LIGHTNING_MATERIAL);
    ASSERTMSG(i < g->PieceCount(), "submodel < PieceCount()");
    return U32(g->m_streaks + MDL_STREAK_BYTES * (i - ModelGeomFirstStreak(g)), MDL_STREAK_SET_MATERIAL);
}

uint32_t ModelEmitterShape(uint32_t kind) {
    // Kinds 3 and 4 trade places, and an unknown kind is treated like kind 3 and gives shape 4.
    static constexpr uint32_t kShapes[] = {0, 1, 2, 4, 3};
    return kind < 5 ? kShapes[kind] : 4;
}

// Switches every submodel to the normal or the fade materials. Does nothing before the renderer
// model exists or when the wanted set was not acquired, as with the placeholder.
void ModelApplyMaterialSet(CModel* model, bool translucent) {
    CModelMaterialSet* set = translucent ? model->m_fadeMaterials : model->m_materials;
    if (!set || !model->m_grModel)
        return;
    const CMdlGeometry* g = model->m_geom;
    for (uint32_t i = 0, n = g->PieceCount(); i < n; ++i)
        GrModelSetSubmodelMaterial(model->m_grModel, i, set->mtls[ModelGeomSubmodelMaterial(g, i)]);
}

// Lets the child's model-shaped emitters emit from the parent's geosets, or clears that link when
// attach is false. Attaching to a parent that has no renderer model yet does nothing; ModelBuild
// calls this again for its children once the model is there.
void ModelLinkClouds(CModel* parent, CModel* child, bool attach) {
    const CMdlGeometry* pg = parent->m_geom;
    const CMdlGeometry* cg = child->m_geom;
    const uint32_t n = uint32_t(pg->m_geosets.size());
    if (!n || child->m_clouds.empty() || (attach && !parent->m_grModel))
        return;
    // Geosets come first in the submodel numbering, so 0 to n - 1 names exactly them and leaves
    // out clouds, cloths and the rest.
    std::vector<uint32_t> submodels(n);
    for (uint32_t i = 0; i < n; ++i)
        submodels[i] = i;
    for (uint32_t e = 0; e < cg->m_emitterCount; ++e)
        if (ModelEmitterShape(U32(cg->m_emitters + MDL_EMITTER_BYTES * e, 0)) == GR_CLOUD_SHAPE_MODEL)
            GrCloudSetEmitterModel(child->m_clouds[cg->m_emitterOwner[e]].cloud, cg->m_emitterRank[e],
                                   attach ? parent->m_grModel : nullptr, attach ? n : 0,
                                   attach ? submodels.data() : nullptr);
}

// Builds in an order that its steps depend on: bind tracks, create shared geosets, create this
// model's own pieces, acquire materials, create the renderer model, then add what needs that
// model, namely cloth shapes, transforms, lights, sounds and links to children. It must run once
// per model, as the assertion demands.
void ModelBuild(CModel* model) {
    ASSERTMSG(!model->m_grModel, "!m_grModel");
    CMdlGeometry* g = model->m_geom;
    CMdlSkeleton* s = model->m_skel;
    // An unusable skeleton or a geometry without pieces gives a white cylinder as placeholder. The
    // build ends there: the model has no material sets, lights or sounds, and the valid flag is
    // cleared.
    if (!s->IsValid() || !g->PieceCount()) {
        model->m_flags &= ~MODEL_FLAG_VALID;
        HGrMaterial material = GrMaterialCreateSolid(0xFFFFFFFFu);
        const float centre[2] = {0.0f, 0.0f}, heights[2] = {-72.0f, 0.0f};
        model->m_grModel = GrBuildModelCylinder(centre, 36.0f, heights, 4, material);
        HandleClose(material);
        return;
    }
    model->m_flags |= MODEL_FLAG_VALID;
    // Any one of these makes the model animated. Colour tracks and binary materials do so as well,
    // and set a flag of their own besides.
    if ((s->m_skeletonFlags & MODEL_SKELETON_FLAG_ANIMATED) || (g->m_geometryFlags & MODEL_GEOMETRY_FLAG_ANIMATED_EFFECTS) ||
        g->m_lightCount || !g->m_keyedColours.empty() || !g->m_cloths.empty() || !s->m_texTracks.empty() ||
        g->m_streakVertexCount)
        model->m_flags |= MODEL_FLAG_ANIMATED;
    if (!s->m_tracks40.empty())
        model->m_flags |= MODEL_FLAG_ANIMATED | MODEL_FLAG_COLOUR_TRACKS;
    if (!g->m_binaryMtls.empty())
        model->m_flags |= MODEL_FLAG_ANIMATED | MODEL_FLAG_BINARY_MATERIALS;
    // Must come before the clouds, lightnings and streaks, whose colour ramps read the track
    // positions stored here.
    if (!g->m_bound)
        BindGeometry(g, s);
    ModelGeomCreateGeosets(g);

    // Pieces are appended in the submodel order: geosets, clouds, cloths, lightnings, streaks. The
    // geosets are the shared full-detail ones, the first run of m_grGeosets; the other kinds are
    // created for this model alone.
    std::vector<HGrGeoset> components;
    components.reserve(g->PieceCount());
    for (size_t i = 0; i < g->m_geosets.size(); ++i)
        components.push_back(g->m_grGeosets[i]);
    BuildClouds(model, &components);
    BuildCloths(model, &components);
    BuildLightnings(model, &components);
    BuildStreaks(model, &components);

    const uint32_t tracks = uint32_t(s->m_texTracks.size());
    ModelPrepareTextures(g, (model->m_flags & 0x80) != 0, model->m_blitTextures, model->m_flags);
    ModelMaterialSetAcquire(g, int32_t(ModelEffectKey(model)), model->m_blitTextures, tracks, &model->m_materials,
                            &model->m_flags);
    // Acquiring a set can change the flags it is given. The fade set works on a copy, so that only
    // the normal set affects the model's flags.
    uint32_t flagCopy = model->m_flags;
    ModelMaterialSetAcquire(g, MODEL_MATERIAL_SET_FADE, model->m_blitTextures, tracks, &model->m_fadeMaterials,
                            &flagCopy);
    const std::vector<HGrMaterial>& mtls = model->m_materials->mtls;
    std::vector<HGrMaterial> componentMtls;
    auto addMaterial = [&](uint32_t index) {
        ASSERTMSG(index < mtls.size(), "mtlIndex < mtlCount");
        ASSERTMSG(mtls[index], "mtls[mtlIndex]");
        componentMtls.push_back(mtls[index]);
    };
    // The component index equals the submodel number here, which is what makes the lookup valid.
    for (uint32_t i = 0; i < components.size(); ++i)
        addMaterial(ModelGeomSubmodelMaterial(g, i));
    ASSERTMSG(componentMtls.size() == components.size(), "grCompMtls.Count() == components.Count()");

    // Packs alpha, red, green and blue from the top byte down, truncating each channel: alpha 255
    // with colour (1, 0.5, 0) gives 0xFFFF7F00. The mask keeps a channel above 1 from spilling
    // into its neighbour, at the price of wrapping it.
    const uint32_t colour = (model->m_alpha << 24) |
                            (uint32_t(MathTruncSaturate<int32_t>(model->m_colour[0] * 255.0f)) & 0xFF) << 16 |
                            (uint32_t(MathTruncSaturate<int32_t>(model->m_colour[1] * 255.0f)) & 0xFF) << 8 |
                            (uint32_t(MathTruncSaturate<int32_t>(model->m_colour[2] * 255.0f)) & 0xFF);
    std::vector<uint32_t> colours(components.size(), colour);
    model->m_grModel = GrModelCreate(uint32_t(components.size()), components.data(), componentMtls.data(), nullptr,
                                     colours.data());
    AddClothShapes(model);
    // The renderer model was created with the normal materials, so a model that is not fully
    // opaque changes to the fade set at once.
    if (model->m_alpha != 255)
        ModelApplyMaterialSet(model, true);
    model->m_flags2 |= 0x1;
    if (model->m_flags & MODEL_FLAG_DRAW_UNREADY)
        model->m_flags2 |= 0x20;
    // The top four bits tell whether the geometry has a name, and the archive file id is merged in
    // below them.
    GrModelSetOwnerTag(model->m_grModel, ExtractArchiveFileId(s->m_name.c_str(), nullptr) |
                                             (g->m_name.empty() ? 0xE0000000u : 0xF0000000u));

    // The first slot after the texture tracks, following the layout that BindGeometry used. It
    // moves on only when the identity slot is reserved, so the projection lands on the slot that
    // the layers were given.
    uint32_t slot = tracks;
    if (g->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM) {
        GrTransPush(GR_TRANSFORM_TEXTURE);
        GrTransIdentity(GR_TRANSFORM_TEXTURE);
        GrModelSetTextureTransform(model->m_grModel, slot++);
        GrTransPop(GR_TRANSFORM_TEXTURE, 1);
    }
    if (g->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM) {
        GrTransPush(GR_TRANSFORM_TEXTURE);
        GrTransIdentity(GR_TRANSFORM_TEXTURE);
        // Half scale with y flipped, and an offset of one half. With the scale applied to a
        // coordinate before the offset, the range -1 to 1 becomes 0 to 1, and y = 1 lands on 0.
        const float half[3] = {0.5f, 0.5f, 0.0f}, flip[3] = {0.5f, -0.5f, 1.0f};
        GrTransTranslate(GR_TRANSFORM_TEXTURE, half);
        GrTransScale(GR_TRANSFORM_TEXTURE, flip);
        GrModelSetTextureTransform(model->m_grModel, slot);
        GrTransPop(GR_TRANSFORM_TEXTURE, 1);
    }
    // Sets both slot 0 and the slot just past the last node to the identity; the latter is where
    // pieces without a node were placed. The push and pop leave the world transform stack as it
    // was.
    if (g->m_geometryFlags & MODEL_GEOMETRY_FLAG_UNATTACHED) {
        GrTransPush(GR_TRANSFORM_WORLD);
        GrTransIdentity(GR_TRANSFORM_WORLD);
        GrModelSetWorldTransform(model->m_grModel, g->m_nodeCount);
        GrModelSetWorldTransform(model->m_grModel, 0);
        GrTransPop(GR_TRANSFORM_WORLD, 1);
    }
    BuildLights(model);
    StartSounds(model);
    ModelOverlayEffectRebuild(model);
    // Children attached before this build could not be linked, because the parent had no renderer
    // model then; their emitters are linked now.
    for (ModelAttachState& state : model->m_actionPoints)
        if (state.children)
            for (CModel* child : *state.children)
                ModelLinkClouds(model, child, true);
    ModelSeqSpawnAtBuild(model);
}

/*
 * Keeps the model clock and turns a model's animation tracks into the matrices, visibility and
 * render list of a frame. ModelUpdate advances the shared clock; ModelAnimateModel then settles
 * impostor and level of detail, and either appends a resting model as it stands or hands it to
 * UpdateFrame. UpdateFrame advances the sequences, handles fading, has ComputeTransforms walk the
 * skeleton, refreshes the other tracks, and recurses through UpdateLinks into linked models. Poses
 * are built on the world transform stack, so pushes and pops must balance, and reach the renderer
 * through numbered slots. A linked model takes its root from slot 0 of its own renderer model,
 * which the parent's pose fills beforehand.
 */
#include "Engine/Model/ModelAnim.h"

#include <algorithm>
#include <cstring>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Model/ModelImpostor.h"
#include "Engine/Model/ModelKey.h"
#include "Engine/Model/ModelMaterialSet.h"
#include "Engine/Model/ModelObj.h"
#include "Engine/Model/ModelPreload.h"
#include "Engine/Model/ModelSeq.h"
#include "Engine/Model/ModelTrack.h"
#include "Engine/Model/ModelViewStack.h"

namespace {

// Shared by looping texture tracks and the fade-in, so both run on module time and not on a
// model's own play time.
int64_t s_modelClock;
// Ticks since the last purge; it restarts from zero, so the overshoot of a purge frame is dropped.
int64_t s_modelPurgeTicks;

// The NODE_ values apply to MdlNodeAnim::flags and the TEX_ values to MdlTexAnim::flags; the two
// sets are separate although they share one enum.
enum : uint32_t {
    NODE_POP_MASK = 0xFF,
    NODE_LIGHT = 0x4000000,
    NODE_NO_SLOT = 0x10000000,
    NODE_BILLBOARD = 0x40000000,
    NODE_VERTICAL_BILLBOARD = 0x80000000,
    TEX_LOOP = 0x8000000,
    TEX_FLIP = 0x20000000,
    // The state bits that send a model down the full per-frame path.
    MODEL_FLAGS_ACTIVE = 0xFC000000,
};

// Five bits, so a node carries at most 31 attachment points. For example, flags 0x0302 hold a
// count of 3 above a pop count of 2.
uint32_t AttachCountOf(uint32_t nodeFlags) {
    return (nodeFlags >> 8) & 0x1F;
}

void Multiply(uint32_t transform, const ModelMatrix34& m) {
    GrTransMultiply(transform, m.m[0], m.m[1], m.m[2]);
}

void Translate(uint32_t transform, const Coord3f& v) {
    const float t[3] = {v.x, v.y, v.z};
    GrTransTranslate(transform, t);
}

// Scales by v; a file may scale a node to nothing (or mirror it), which the checked
// scale refuses, so such a scale goes in as a plain product.
void Scale(uint32_t transform, const Coord3f& v) {
    const float s[3] = {v.x, v.y, v.z};
    // The texture transform takes this branch whatever the signs, which is how the -0.5 scale of a
    // flipped track gets here.
    if ((v.x > 0.0f && v.y > 0.0f && v.z > 0.0f) || transform == GR_TRANSFORM_TEXTURE) {
        GrTransScale(transform, s);
        return;
    }
    const float r0[4] = {v.x, 0, 0, 0}, r1[4] = {0, v.y, 0, 0}, r2[4] = {0, 0, v.z, 0};
    GrTransMultiply(transform, r0, r1, r2);
}

// Callers test keys.count first, because an absent track means something different to each of
// them: no offset for a translation, a factor of one for a scale.
Coord3f Vec(const MdlKeys& keys, int32_t t) {
    Coord3f v;
    ModelVec3KeysEval(keys.keys, keys.count, t, &v);
    return v;
}

ModelQuat Quat(const MdlKeys& keys, int32_t t) {
    // No keys means the identity rotation, so a blend between a keyed and an unkeyed source turns
    // towards the unrotated pose.
    if (!keys.count)
        return {0.0f, 0.0f, 0.0f, 1.0f};
    ModelQuat q;
    ModelQuatKeysEval(keys.keys, keys.count, t, &q);
    return q;
}

Coord3f Pivot(const MdlNodeAnim& node) {
    return {node.pivot[0], node.pivot[1], node.pivot[2]};
}

Coord3f Lerp3(const Coord3f& a, const Coord3f& b, float x) {
    return {(1.0f - x) * a.x + x * b.x, (1.0f - x) * a.y + x * b.y, (1.0f - x) * a.z + x * b.z};
}

// Turns a node to face the camera: its rotation becomes axis scales, then the view's turn.
void Billboard(uint32_t nodeFlags) {
    // One comparison covers both billboard bits, since they are the two highest of the word.
    if (nodeFlags <= 0x3FFFFFFF)
        return;
    GrTransStrip(GR_TRANSFORM_WORLD, GR_STRIP_ROTATION);
    const ModelView& view = ModelViewGet();
    // The vertical matrix wins when a node has both bits set.
    const float(*m)[4] = (nodeFlags & NODE_VERTICAL_BILLBOARD) ? view.verticalBillboard : view.billboard;
    GrTransMultiply(GR_TRANSFORM_WORLD, m[0], m[1], m[2]);
}

// A node's pose at a time: its translation, its rotation (when either source has rotation
// keys) and its scale (when either source has scale keys).
struct NodePose {
    // The pivot plus the translation keys. The pivot has to be taken back out once the pose is
    // applied and whatever hangs on the node is placed.
    Coord3f v;
    bool rotated;
    ModelQuat q;
    bool scaled;
    Coord3f s;
};

NodePose PoseOf(int32_t t, const MdlNodeAnim& node) {
    // q and s hold neutral values when their tracks are empty, and ApplyPose skips them through
    // the two flags. A pivot of (1,0,0) with a translation key of (0,2,0) gives v = (1,2,0).
    NodePose p{Pivot(node), node.r.count != 0, Quat(node.r, t), node.s.count != 0, {1, 1, 1}};
    if (node.t.count) {
        const Coord3f d = Vec(node.t, t);
        p.v = {p.v.x + d.x, p.v.y + d.y, p.v.z + d.z};
    }
    if (p.scaled)
        p.s = Vec(node.s, t);
    return p;
}

// The blend at x of n1 at t1 and n2 at t2.
NodePose BlendPoseOf(int32_t t1, int32_t t2, float x, const MdlNodeAnim& n1, const MdlNodeAnim& n2) {
    // The pivot comes from n1 alone; n2 contributes keys only. Rotation and scale count as present
    // when one source has them, the other standing in with identity or ones.
    NodePose p{Pivot(n1), n1.r.count || n2.r.count, {}, n1.s.count || n2.s.count, {}};
    // Each source adds its own weighted share, so one without translation keys counts as zero: at
    // x = 0.25, an offset of 4 in n1 alone yields 3.
    if (n1.t.count) {
        const Coord3f a = Vec(n1.t, t1);
        p.v = {p.v.x + (1.0f - x) * a.x, p.v.y + (1.0f - x) * a.y, p.v.z + (1.0f - x) * a.z};
    }
    if (n2.t.count) {
        const Coord3f b = Vec(n2.t, t2);
        p.v = {p.v.x + x * b.x, p.v.y + x * b.y, p.v.z + x * b.z};
    }
    if (p.rotated)
        ModelQuatNlerp(Quat(n1.r, t1), Quat(n2.r, t2), x, &p.q);
    if (p.scaled)
        p.s = Lerp3(n1.s.count ? Vec(n1.s, t1) : Coord3f{1, 1, 1}, n2.s.count ? Vec(n2.s, t2) : Coord3f{1, 1, 1}, x);
    return p;
}

// Applies the pose's translation and rotation, the billboard and the scale.
void ApplyPose(uint32_t transform, const NodePose& p, uint32_t flags) {
    // The order matters: the billboard strips rotation, so it must follow the rotation, and the
    // scale comes last so that it acts along the axes the billboard leaves. Billboard works on the
    // world transform whatever the argument, so billboard flags belong with that transform.
    if (p.rotated) {
        ModelMatrix34 m;
        ModelQuatToMatrix(p.q, p.v, &m);
        Multiply(transform, m);
    } else {
        Translate(transform, p.v);
    }
    Billboard(flags);
    if (p.scaled)
        Scale(transform, p.s);
}

// The common node: rotated, not scaled, and nothing that needs the world transform between
// its pose and the pivot taken back out (billboard, light, attachment points).
bool IsPlainPose(const NodePose& p, uint32_t nodeFlags) {
    // A node that passes skips the light and attachment steps in ComputeTransforms. A new per-node
    // feature that reads the world transform between pose and pivot must be excluded here too.
    return p.rotated && !p.scaled && nodeFlags <= 0x3FFFFFFF && !(nodeFlags & NODE_LIGHT) && !AttachCountOf(nodeFlags);
}

// A plain pose and the pivot taken back out in one product on the world transform: the same
// arithmetic as ApplyPose and the translation by -pivot.
void ApplyPlainPose(const NodePose& p, const MdlNodeAnim& node) {
    ModelMatrix34 m;
    ModelQuatToMatrix(p.q, p.v, &m);
    const float back[3] = {-node.pivot[0], -node.pivot[1], -node.pivot[2]};
    GrTransMultiplyTranslate(GR_TRANSFORM_WORLD, m.m[0], m.m[1], m.m[2], back);
}

// The merged skeleton that poses node i of a sequence's source, or the model's own when the
// source lacks it.
const MdlNodeAnim& NodeOf(const CMdlSkeleton* source, const CMdlSkeleton* own, size_t i) {
    // The index must lie within own, which holds because ComputeTransforms loops over own's nodes;
    // a source may have fewer.
    return i < source->m_nodes.size() ? source->m_nodes[i] : own->m_nodes[i];
}

uint32_t WorldSlotCount(HGrModel model) {
    return model ? uint32_t(IGrModelFromHandle(model)->m_combiner.m_worldToCombined.size()) : 0;
}

// Stores the world matrix in a slot of a renderer model already found from its handle (a
// pose stores one a node: the handle is looked up once a pose, not twice a node).
void StoreSlot(CGrModel* model, uint32_t slot) {
    // A slot beyond the renderer model's table is ignored, so a skeleton with more nodes than
    // slots does not write past the end.
    if (model && slot < model->m_combiner.m_worldToCombined.size())
        GrCombinerSetWorld(model, slot, *GrTransGetMatrix(GR_TRANSFORM_WORLD));
}

void StoreSlot(HGrModel model, uint32_t slot) {
    StoreSlot(model ? IGrModelFromHandle(model) : nullptr, slot);
}

// The node's world matrix into its slot of the model and of its mirror (when given), unless
// the node has none.
void StoreSlots(CGrModel* model, CGrModel* mirror, uint32_t* slot, uint32_t nodeFlags) {
    // The counter stays put for a node without a slot, so slots are packed: if node 1 of nodes 0
    // to 2 has none, node 2 writes slot 1.
    if (nodeFlags & NODE_NO_SLOT)
        return;
    StoreSlot(model, *slot);
    if (mirror)
        StoreSlot(mirror, *slot);
    ++*slot;
}

Coord3f PointThroughWorld(const Coord3f& p, bool vector) {
    float v[1][3] = {{p.x, p.y, p.z}};
    if (vector)
        GrTransTransformVectors(GR_TRANSFORM_WORLD, false, 1, v);
    else
        GrTransTransformPoints(GR_TRANSFORM_WORLD, false, 1, v);
    return {v[0][0], v[0][1], v[0][2]};
}

// Deformers aimed at node i, in their sorted order, each applying its whole transform.
void ApplyDeformers(CModel* m, size_t* next, uint32_t i, const CMdlSkeleton* mainSource) {
    // The cursor is shared across the node walk and moves forward only, which relies on
    // m_deformers being sorted by node. Each deformer blends from the main sequence's pose at the
    // play time towards its own player's pose, by its weight.
    const MdlNodeAnim& base = NodeOf(mainSource, m->m_skel, i);
    while (*next < m->m_deformers.size() && m->m_deformers[*next].node == i) {
        const ModelDeformer& d = m->m_deformers[(*next)++];
        const CMdlSkeleton* source = ModelSeqSource(m, d.player.sequence);
        const MdlNodeAnim& def = NodeOf(source, m->m_skel, i);
        ModelNodeTransformBlend(GR_TRANSFORM_WORLD, m->m_playTime, d.player.time, d.weight, base, def);
    }
}

// The attachment points hanging on the current node.
void UpdateAttachments(CModel* m, uint32_t count, uint32_t* attach, uint32_t* emitter) {
    const CMdlSkeleton* s = m->m_skel;
    const CMdlGeometry* g = m->m_geom;
    // The attachment cursor also runs on from node to node, so points belong to nodes by order:
    // counts of 2 and then 1 give points 0 and 1 to the first node and point 2 to the second.
    for (uint32_t n = 0; n < count && *attach < s->m_attachCount; ++n, ++*attach) {
        const uint8_t* def = s->m_attachments + MDL_ATTACH_BYTES * *attach;
        // The offset sits after the four-byte id of the record and is relative to the node's
        // pivot, so this must run before the pivot is taken back out.
        Coord3f o;
        std::memcpy(&o, def + 4, 12);
        ModelAttachState& state = m->m_actionPoints[*attach];
        if (state.children)
            for (CModel* child : *state.children) {
                // A world-space link receives a position and two directions and is marked dirty so
                // that it is posed again. UpdateLinks skips such children.
                if (child->m_flags & MODEL_FLAG_WORLD_SPACE_LINK) {
                    child->m_position = PointThroughWorld(o, false);
                    child->m_forward = PointThroughWorld({0.0f, 1.0f, 0.0f}, true);
                    child->m_up = PointThroughWorld({0.0f, 0.0f, -1.0f}, true);
                    child->m_flags |= MODEL_FLAG_POSE_DIRTY | MODEL_FLAG_ORIENTED;
                    ImpostorSetPosition(child->m_impostor, child->m_position, child->m_forward, child->m_up);
                } else {
                    // Other children get the full matrix in slot 0 of their own renderer model,
                    // where UpdateLinks picks it up as their root later in the same update.
                    GrTransPush(GR_TRANSFORM_WORLD);
                    Translate(GR_TRANSFORM_WORLD, o);
                    StoreSlot(child->m_grModel, 0);
                    GrTransPop(GR_TRANSFORM_WORLD, 1);
                    child->m_position = o;
                }
            }
        state.position = PointThroughWorld(o, false);
        state.attachId = MdlLoad32(def);
        // Emitters are sorted by the attachment point they hang on.
        while (*emitter < g->m_emitterCount && g->m_emitters[MDL_EMITTER_BYTES * *emitter + 16] == *attach) {
            const uint32_t owner = g->m_emitterOwner[*emitter];
            const int32_t node = int32_t(MdlLoad32(g->m_clouds + MDL_CLOUD_BYTES * owner + 4));
            // A cloud with a negative node index refers to the slot numbered m_nodeCount.
            const uint32_t slot = node < 0 ? g->m_nodeCount : uint32_t(node);
            GrTransPush(GR_TRANSFORM_WORLD);
            Translate(GR_TRANSFORM_WORLD, o);
            // The emitter is expressed relative to its cloud's slot by applying the inverse of
            // that slot's stored matrix. GrTransPopInverse uses up the inner push, so the single
            // pop below balances the outer one.
            if (slot < WorldSlotCount(m->m_grModel)) {
                GrTransPush(GR_TRANSFORM_WORLD);
                GrModelLoadWorldTransform(m->m_grModel, slot);
                GrTransPopInverse(GR_TRANSFORM_WORLD);
            }
            GrCloudSetEmitterTransform(m->m_clouds[owner].cloud, g->m_emitterRank[*emitter]);
            GrTransPop(GR_TRANSFORM_WORLD, 1);
            ++*emitter;
        }
        // Streaks starting at this point take their edge velocities into world space.
        for (uint32_t v = 0; v < g->m_streakVertexCount && v < m->m_streakInfo.size(); ++v) {
            // Both velocities of a record are turned by the node carrying its first attachment
            // point. They are transformed as vectors, since a velocity has no position.
            const uint8_t* r = g->m_streakVertices + MDL_STREAK_VERTEX_BYTES * v;
            if (MdlLoad32(r + MDL_STREAK_ATTACH_A) != *attach)
                continue;
            for (uint32_t k = 0; k < 2; ++k) {
                Coord3f velocity;
                std::memcpy(&velocity, r + (k ? MDL_STREAK_VELOCITY_B : MDL_STREAK_VELOCITY_A), 12);
                m->m_streakInfo[v].velocity[k] = PointThroughWorld(velocity, true);
            }
        }
        state.direction = PointThroughWorld({0.0f, 1.0f, 0.0f}, true);
    }
}

void TextureTransforms(CModel* m, float x) {
    const CMdlSkeleton* s = m->m_skel;
    // One pushed level serves the whole loop, and each track starts from identity, so tracks do
    // not build on one another.
    GrTransPush(GR_TRANSFORM_TEXTURE);
    for (size_t j = 0; j < s->m_texAnims.size(); ++j) {
        const MdlTexAnim& track = s->m_texAnims[j];
        GrTransIdentity(GR_TRANSFORM_TEXTURE);
        if ((track.flags & TEX_LOOP) || !MathTruncSaturate<int32_t>(x)) {
            int32_t time = m->m_playTime;
            if (track.flags & TEX_LOOP) {
                // The loop length is the later of the two tracks' last keys, and the module clock
                // wraps in it: with last keys at 3000 and 5000, clock 12000 gives time 2000. A
                // length of zero uses time 0, which avoids a division by zero.
                const int32_t last = std::max(track.t.count ? track.t.Times()[track.t.count - 1] : 0,
                                              track.s.count ? track.s.Times()[track.s.count - 1] : 0);
                time = last > 0 ? int32_t(s_modelClock % last) : 0;
            }
            Coord3f v = {track.base[0], track.base[1], track.base[2]};
            if (track.t.count) {
                const Coord3f d = Vec(track.t, time);
                v = {v.x + d.x, v.y + d.y, v.z + d.z};
            }
            Translate(GR_TRANSFORM_TEXTURE, v);
            if (track.s.count)
                Scale(GR_TRANSFORM_TEXTURE, Vec(track.s, time));
        } else {
            ModelVectorTrackTransformBlend(GR_TRANSFORM_TEXTURE, m->m_playTime, m->m_blend.time, x, track);
        }
        Translate(GR_TRANSFORM_TEXTURE, {-0.5f, -0.5f, 0.0f});
        // The first shift cancels the -0.5 shift above; the track is then halved in both
        // directions and mirrored in the second.
        if (track.flags & TEX_FLIP) {
            Translate(GR_TRANSFORM_TEXTURE, {0.5f, 0.5f, 0.0f});
            Scale(GR_TRANSFORM_TEXTURE, {0.5f, -0.5f, 1.0f});
        }
        GrModelSetTextureTransform(m->m_grModel, uint32_t(j));
    }
    GrTransPop(GR_TRANSFORM_TEXTURE, 1);
}

// Walks the nodes in file order, composing each on the world transform stack and storing the
// results in slots. x is the weight of the m_blend sequence; at zero the current sequence is used
// alone. The slot, light, attachment, emitter and deformer cursors advance with the nodes, so node
// order decides which record goes with which node.
void ComputeTransforms(CModel* m, float x) {
    const CMdlSkeleton* own = m->m_skel;
    const CMdlSkeleton* source1 = ModelSeqSource(m, m->m_curSequence);
    const CMdlSkeleton* source2 = x != 0.0f ? ModelSeqSource(m, m->m_blend.sequence) : source1;
    ASSERTMSG(source1 && source2, "skel1&&skel2");
    // Without this flag the effect model keeps its own slots untouched by the node walk.
    const bool mirror = m->m_grEffectModel && (m->m_flags & 0x400);
    CGrModel* const grModel = m->m_grModel ? IGrModelFromHandle(m->m_grModel) : nullptr;
    CGrModel* const grMirror = mirror ? IGrModelFromHandle(m->m_grEffectModel) : nullptr;
    uint32_t slot = 0, light = 0, attach = 0, emitter = 0;
    size_t deformer = 0;
    const IGrTrans::GrTransStack& stack = IGrTrans::g_stacks[GR_TRANSFORM_WORLD];
    GrTransPush(GR_TRANSFORM_WORLD);
    // Taken after the push, so the difference from m_pushIndex counts just the levels the nodes
    // added. With three such levels, a pop count of 5 is cut to 3 and the root level survives.
    const uint32_t base = stack.m_pushIndex;
    for (size_t i = 0; i < own->m_nodes.size(); ++i) {
        const MdlNodeAnim& node = NodeOf(source1, own, i);
        // The file's pop counts stay within the levels its nodes pushed, and a chain deeper
        // than the stack holds ends the pose there.
        const uint32_t pop = std::min(node.flags & NODE_POP_MASK, stack.m_pushIndex - base);
        // A count of zero nests the node under the one before it; a larger count goes back that
        // many levels first.
        if (pop) {
            GrTransRestore(GR_TRANSFORM_WORLD, pop);
        } else if (stack.m_pushIndex + 4 < IGrTrans::PUSH_COUNT) {
            GrTransPush(GR_TRANSFORM_WORLD);
        } else {
            LogMsgOnce(LOG_TYPE_ERROR, __FILE__, __LINE__, u"Model: skeleton of '%s' nests too deep",
                       own->m_name.c_str());
            break;
        }
        // Deformers replace the node's normal pose, so the x blend does not reach this node.
        if (deformer < m->m_deformers.size() && m->m_deformers[deformer].node == i) {
            ApplyDeformers(m, &deformer, uint32_t(i), source1);
        } else {
            const NodePose p = x != 0.0f ? BlendPoseOf(m->m_playTime, m->m_blend.time, x, node, NodeOf(source2, own, i))
                                         : PoseOf(m->m_playTime, node);
            // The combined product already holds the pivot step, so the rest of the loop body must
            // be skipped or the pivot would be taken out twice.
            if (IsPlainPose(p, node.flags)) {
                ApplyPlainPose(p, node);
                StoreSlots(grModel, grMirror, &slot, node.flags);
                continue;
            }
            ApplyPose(GR_TRANSFORM_WORLD, p, node.flags);
        }
        // Lights are matched to nodes by order. The first byte of the record chooses between
        // direction and position, and the vector is read while the pivot is still the local
        // origin.
        if ((node.flags & NODE_LIGHT) && light < m->m_lights.size()) {
            const uint8_t* r = m->m_geom->m_lights + MDL_LIGHT_BYTES * light;
            float v[3];
            std::memcpy(v, r + 16, 12);
            if (r[0])
                GrLightSetDirection(m->m_lights[light], v, true);
            else
                GrLightSetPosition(m->m_lights[light], v, true);
            ++light;
        }
        if (AttachCountOf(node.flags))
            UpdateAttachments(m, AttachCountOf(node.flags), &attach, &emitter);
        // Taking the pivot out leaves a matrix that works on model-space points. A node with pivot
        // (2,0,0) and no keys moves by +2 and then -2, so it adds nothing to its parent, and child
        // pivots stay in the same model space.
        Translate(GR_TRANSFORM_WORLD, {-node.pivot[0], -node.pivot[1], -node.pivot[2]});
        StoreSlots(grModel, grMirror, &slot, node.flags);
    }
    // Back to the root: the level pushed above and whatever the nodes left.
    GrTransPop(GR_TRANSFORM_WORLD, stack.m_pushIndex - base + 1);
    TextureTransforms(m, x);
}

void SetSubmodelsVisible(CModel* m, uint32_t first, uint32_t count, bool visible) {
    for (uint32_t i = 0; i < count; ++i) {
        GrModelSetSubmodelVisible(m->m_grModel, first + i, visible);
        if (m->m_grEffectModel && (m->m_flags & 0x400))
            GrModelSetSubmodelVisible(m->m_grEffectModel, first + i, visible);
    }
}

void SelectLod(CModel* m, uint32_t flags) {
    if (!(m->m_flags & MODEL_FLAG_VALID))
        return;
    const CMdlGeometry* g = m->m_geom;
    const uint32_t parts = uint32_t(g->m_geosets.size());
    // With flag 2 the current level stays, but the hiding rules further down still apply.
    if (!(flags & 0x2)) {
        const Coord3f e = ModelViewGet().eye;
        const float dx = m->m_position.x - e.x, dy = m->m_position.y - e.y, dz = m->m_position.z - e.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        const float* cylinder = m->m_skel->m_cylinders[0];
        // The larger of the cylinder's height and diameter scales the squared distance, so big
        // models keep detail further out. At size 72 the factor is 1 and the limits fall at
        // distances 500 and 1250; at size 288 they fall at 1000 and 2500.
        const float size = std::max(cylinder[1] - cylinder[2], 2.0f * cylinder[0]);
        const float metric = d2 * (72.0f / size);
        uint32_t level = metric < 250000.0f ? 1 : metric < 1562500.0f ? 2 : 4;
        if (ModelGetSuppressLod() || (m->m_flags & MODEL_FLAG_NO_LOD_DROP))
            level = 1;
        // The level, stored as 1, 2 or 4, is remembered in m_flags2, so the renderer is touched
        // only when it changes.
        if (level != (m->m_flags2 & MODEL_FLAG2_LOD_MASK)) {
            // Parts with this flag disappear at the coarsest level and return at the other two.
            for (uint32_t i = 0; i < parts; ++i)
                if (g->m_geosets[i].partFlags & 0x1)
                    GrModelSetSubmodelVisible(m->m_grModel, i, level != 4);
            if (parts) {
                // The geoset handles lie in three consecutive runs of one entry per part. With 5
                // parts, level 4 selects list 2, which starts at entry 10.
                const uint32_t list = level == 1 ? 0 : level == 2 ? 1 : 2;
                GrModelSetGeosets(m->m_grModel, parts, g->m_grGeosets.data() + size_t{list} * parts);
            }
            m->m_flags |= MODEL_FLAG_POSE_DIRTY;
            m->m_flags2 = (m->m_flags2 & ~MODEL_FLAG2_LOD_MASK) | level;
        }
    }
    // Changes the local copy only; the caller's flags are not affected.
    if (m->m_flags & MODEL_FLAG_EMISSION_STOPPED)
        flags |= 0x10;
    // Cloud submodels are numbered after the parts, hence the start index. The hidden bit records
    // that they were switched off, so they are switched on again once and not every frame.
    if (flags & 0x4) {
        SetSubmodelsVisible(m, parts, g->m_cloudCount, false);
        m->m_flags2 |= MODEL_FLAG2_CLOUDS_HIDDEN;
    } else if (m->m_flags2 & MODEL_FLAG2_CLOUDS_HIDDEN) {
        SetSubmodelsVisible(m, parts, g->m_cloudCount, true);
        m->m_flags2 &= ~MODEL_FLAG2_CLOUDS_HIDDEN;
    }
    if (flags & 0x10) {
        SetSubmodelsVisible(m, 0, parts, false);
        m->m_flags2 |= MODEL_FLAG2_PARTS_HIDDEN;
    } else if (m->m_flags2 & MODEL_FLAG2_PARTS_HIDDEN) {
        SetSubmodelsVisible(m, 0, parts, true);
        m->m_flags2 &= ~MODEL_FLAG2_PARTS_HIDDEN;
    }
}

// A fully transparent model is left out, but its effect model is judged separately and still goes
// in.
void Append(CModel* m, TArray<HGrModel>* list) {
    if (m->m_alpha)
        list->Append(m->m_grModel);
    if (m->m_grEffectModel)
        list->Append(m->m_grEffectModel);
}

// The path for models at rest: appends the tree of linked models without advancing or posing it.
// Children on a hidden attachment point are skipped together with everything linked below them.
void CollectRenderModels(CModel* m, TArray<HGrModel>* list) {
    Append(m, list);
    if (!(m->m_flags & MODEL_FLAG_VALID) || !m->m_linkCount)
        return;
    for (ModelAttachState& state : m->m_actionPoints)
        if (state.visible && state.children)
            for (CModel* child : *state.children)
                CollectRenderModels(child, list);
}

void LoadRootTransform(CModel* m, bool store) {
    ModelLoadRootTransform(m);
    // A model advanced without a render list writes nothing to the renderer.
    if (store) {
        StoreSlot(m->m_grModel, 0);
        StoreSlot(m->m_grEffectModel, 0);
    }
}

uint32_t UpdateFrame(CModel* m, int32_t ticks, TArray<HGrModel>* list, uint32_t flags);

// Must follow ComputeTransforms, which refreshes the children's slot 0 and the attachment points.
// It updates each linked model on the world transform of its point and reports their activity
// through the parent's flags.
void UpdateLinks(CModel* m, int32_t ticks, TArray<HGrModel>* list, uint32_t flags) {
    uint32_t accumulated = 0;
    for (ModelAttachState& state : m->m_actionPoints) {
        if (!state.children)
            continue;
        // A one-shot child may unlink itself from this array: walk a copy.
        const std::vector<CModel*> children = *state.children;
        for (CModel* child : children) {
            const uint32_t classFlags = child->m_skel->m_classFlags;
            // A hidden point stops its children from being updated unless the child's link flag or
            // class bit 0x4 exempts it.
            if (!state.visible && !(child->m_flags & MODEL_FLAG_SHOW_HIDDEN_LINK) && !(classFlags & 0x4))
                continue;
            if (child->m_flags & MODEL_FLAG_WORLD_SPACE_LINK)
                continue;
            uint32_t childFlags = flags;
            // While clouds are hidden, models of these classes are still animated but do not
            // append themselves when posed.
            if ((flags & 0x4) && (classFlags & 0xF2))
                childFlags |= 0x8;
            // The matrix left by the parent's pose becomes the root that the child's nodes are
            // composed on, with the child's own scale on top.
            GrModelLoadWorldTransform(child->m_grModel, 0);
            if (child->m_scale != 1.0f)
                GrTransScaleUniform(GR_TRANSFORM_WORLD, child->m_scale);
            child->m_position = m->m_position;
            // Replaces the root by the parent's position alone, dropping its rotation and the
            // child's scale.
            if (classFlags & 0x40) {
                GrTransIdentity(GR_TRANSFORM_WORLD);
                Translate(GR_TRANSFORM_WORLD, m->m_position);
                StoreSlot(child->m_grModel, 0);
            }
            // Replaces the root by the parent's placement at scale 1. It comes second, so it wins
            // over the case above when a class has both bits.
            if (classFlags & 0x80) {
                float r0[4], r1[4], r2[4];
                ModelBuildPlacement(m->m_position, m->m_forward, m->m_up, 1.0f, r0, r1, r2);
                GrTransIdentity(GR_TRANSFORM_WORLD);
                GrTransMultiply(GR_TRANSFORM_WORLD, r0, r1, r2);
                StoreSlot(child->m_grModel, 0);
            }
            SelectLod(child, childFlags);
            // Kept for the assertion below: a one-shot child that is about to be unlinked must not
            // have put itself in the render list.
            const uint32_t before = list ? list->Count() : 0;
            const uint32_t r = UpdateFrame(child, ticks, list, childFlags);
            // UpdateFrame returns a one-shot with the dirty bit clear once its sequence has
            // stopped asking for updates and its emitters have run out; then it can go.
            if ((child->m_flags & MODEL_FLAG_ONE_SHOT_LINK) && !(r & MODEL_FLAG_POSE_DIRTY)) {
                ASSERTMSG(!list || before == list->Count(), "oldQueueCount==grModels->Count()");
                ModelUnlinkAttach(m, state.attachId, child);
            } else {
                accumulated |= r;
            }
        }
    }
    // Keeps the parent on the full path while a child is active; otherwise ModelAnimateModel would
    // take the resting path and stop updating the child.
    if (accumulated & MODEL_FLAGS_ACTIVE)
        m->m_flags |= MODEL_FLAG_POSE_DIRTY;
}

uint32_t UpdateFrame(CModel* m, int32_t ticks, TArray<HGrModel>* list, uint32_t flags) {
    if (m->m_flags & MODEL_FLAG_LIVE_SOUNDS)
        ModelTrackUpdateSoundPositions(m);
    if ((m->m_flags & MODEL_FLAG_VALID) && (m->m_flags & (MODEL_FLAG_POSE_DIRTY | MODEL_FLAG_ANIMATED))) {
        // Cleared before the update, so whatever sets it from here on asks for another pose next
        // frame. Without a list no pose is made, so the request has to stay.
        if (list)
            m->m_flags &= ~MODEL_FLAG_POSE_DIRTY;
        const float x = ModelSeqAdvance(m, ticks);
        if ((m->m_flags & MODEL_FLAG_ONE_SHOT_LINK) && !(m->m_flags & MODEL_FLAG_POSE_DIRTY)) {
            // The sequence is over, but remaining emission keeps the one-shot alive: it counts as
            // dirty until ModelTrackStopEmitters returns zero.
            if (ModelTrackStopEmitters(m, true) == 0.0f)
                return m->m_flags;
            m->m_flags |= MODEL_FLAG_POSE_DIRTY;
        }
        // Without a render list only time advances; pose, fading and linked models wait for an
        // update that draws.
        if (!list)
            return m->m_flags;
        if (!(m->m_flags2 & MODEL_FLAG2_READY)) {
            m->m_flags |= MODEL_FLAG_DRAW_UNREADY;
            // A model that is ready at the first check appears at once. One that has to wait gets
            // the fading bit, and its fade starts from the moment the materials arrive.
            if (ModelMaterialsReady(m)) {
                m->m_readyTime = s_modelClock;
                m->m_flags2 |= MODEL_FLAG2_READY;
            } else {
                m->m_flags2 |= MODEL_FLAG2_FADING_IN;
            }
        }
        // Ramps linearly from the ready time: with opacity 255 and 10000 of the 40000 ticks gone,
        // a is 0.25 and the value passed is 63. Once the time is up, the full opacity is passed
        // and the bit cleared.
        if (m->m_readyTime && (m->m_flags2 & MODEL_FLAG2_FADING_IN)) {
            float a = float(m->m_opacity) / 255.0f;
            if (s_modelClock < m->m_readyTime + MODEL_FADE_IN_TICKS)
                a = a * float(s_modelClock - m->m_readyTime) / float(MODEL_FADE_IN_TICKS);
            else
                m->m_flags2 &= ~MODEL_FLAG2_FADING_IN;
            ModelPassOpacity(m, MathTruncSaturate<uint32_t>(a * 255.0f), false);
        } else if (m->m_opacity != m->m_alpha && (!m->m_impostor || ImpostorGetFade(m->m_impostor) == -1)) {
            ModelPassOpacity(m, m->m_opacity, false);
        }
        // A model still waiting for its materials is posed all the same, but stays out of the
        // list.
        if (!(flags & 0x8) && (m->m_flags2 & MODEL_FLAG2_READY))
            Append(m, list);
        ComputeTransforms(m, x);
        m->m_flags |= MODEL_FLAG_POINTS_COMPUTED;
        ModelTrackUpdateColours(m);
        ModelTrackUpdateMaterialParams(m);
        ModelTrackUpdateVisibility(m);
        if (ModelTrackUpdateClouds(m, ticks))
            m->m_flags |= MODEL_FLAG_LIVE_PARTICLES;
        else
            m->m_flags &= ~MODEL_FLAG_LIVE_PARTICLES;
        ModelTrackUpdateCloths(m, ticks, !(flags & 0x2));
        ModelTrackUpdateLightnings(m, ticks);
        ModelTrackUpdateStreaks(m, ticks);
        ModelTrackUpdateLights(m, m->m_playTime);
        // Comes after the pose because the children's roots are read from the slots it has just
        // filled.
        if (m->m_linkCount)
            UpdateLinks(m, ticks, list, flags);
    } else if (list) {
        // Nothing to animate, so the current world transform goes straight into slot 0, which
        // places a linked model by its parent's point.
        StoreSlot(m->m_grModel, 0);
        Append(m, list);
    }
    return m->m_flags;
}

}  // namespace

int32_t ModelSecondsToTicks(float seconds) {
    // For example, 0.5 seconds gives 50000 ticks. The fraction of a tick is dropped and not
    // carried to the next call.
    return MathTruncSaturate<int32_t>(seconds * float(MODEL_TICKS_PER_SECOND));
}

void ModelUpdate(float seconds) {
    // Impostors see the clock as it was before this frame's step.
    ImpostorsUpdate(s_modelClock);
    const int32_t ticks = ModelSecondsToTicks(seconds);
    s_modelClock += ticks;
    ModelPreloadUpdate();
    s_modelPurgeTicks += ticks;
    if (s_modelPurgeTicks >= MODEL_PURGE_TICKS) {
        s_modelPurgeTicks = 0;
        ModelPurgeUnused();
    }
    ModelMaterialSetsUpdate(ticks);
}

int64_t ModelGetClock() {
    return s_modelClock;
}

void ModelAnimResetClock() {
    s_modelClock = 0;
    s_modelPurgeTicks = 0;
}

// Entry point for a root model; linked models are reached from here through UpdateLinks.
// ModelUpdate should have advanced the clock for the frame already.
uint32_t ModelAnimateModel(CModel* m, int32_t ticks, TArray<HGrModel>* list, uint32_t flags) {
    if ((m->m_flags & MODEL_FLAG_IMPOSTOR) && m->m_impostor && ImpostorsAvailable()) {
        if (!ModelGetSuppressImpostors()) {
            // Returning here skips the level of detail, the sequence advance and the linked models
            // for this frame.
            if (ModelUpdateImpostor(m, list, flags))
                return 1;  // the impostor alone stands for the model
        } else if (m->m_alpha != m->m_opacity) {
            // With impostors suppressed no cross-fade runs, so an alpha left part-way is set to
            // the wanted opacity.
            ModelPassOpacity(m, m->m_opacity, false);
        }
    }
    // Runs before the flags are tested because a change of level marks the pose dirty.
    SelectLod(m, flags);
    if (!(m->m_flags & MODEL_FLAGS_ACTIVE)) {
        if (list)
            CollectRenderModels(m, list);
        return m->m_flags;
    }
    // The root transform and the children's roots overwrite this level; the pop gives the caller
    // its world transform back.
    GrTransPush(GR_TRANSFORM_WORLD);
    LoadRootTransform(m, list != nullptr);
    const uint32_t result = UpdateFrame(m, ticks, list, flags);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
    return result;
}

void ModelBuildPlacement(const Coord3f& p, const Coord3f& f, const Coord3f& u, float s, float row0[4], float row1[4],
                         float row2[4]) {
    // The third axis is the cross product of f and u. Nothing is normalised, so their lengths
    // carry into the result. With f = (0,1,0), u = (0,0,1) and s = 2, the rows begin (-2,0,0),
    // (0,2,0) and (0,0,-2), each followed by a component of p.
    const Coord3f c = {f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x};
    const float rows[3][4] = {{-s * c.x, s * c.y, -s * c.z, p.x},
                              {-s * f.x, s * f.y, -s * f.z, p.y},
                              {-s * u.x, s * u.y, -s * u.z, p.z}};
    std::memcpy(row0, rows[0], 16);
    std::memcpy(row1, rows[1], 16);
    std::memcpy(row2, rows[2], 16);
}

void ModelNodeTransform(uint32_t transform, int32_t t, const MdlNodeAnim& node) {
    // The pivot stays in the transform; a caller that wants model-space points must translate by
    // -pivot afterwards.
    ApplyPose(transform, PoseOf(t, node), node.flags);
}

void ModelNodeTransformBlend(uint32_t transform, int32_t t1, int32_t t2, float x, const MdlNodeAnim& n1,
                             const MdlNodeAnim& n2) {
    // Billboarding follows n1's flags, whatever n2 says and however large x is.
    ApplyPose(transform, BlendPoseOf(t1, t2, x, n1, n2), n1.flags);
}

void ModelVectorTrackTransformBlend(uint32_t transform, int32_t t1, int32_t t2, float x, const MdlTexAnim& track) {
    // The base offset is not weighted; only the keyed offsets at t1 and t2 are blended. Both times
    // read the same track.
    Coord3f v = {track.base[0], track.base[1], track.base[2]};
    if (track.t.count) {
        const Coord3f a = Vec(track.t, t1), b = Vec(track.t, t2);
        v = {v.x + (1.0f - x) * a.x + x * b.x, v.y + (1.0f - x) * a.y + x * b.y, v.z + (1.0f - x) * a.z + x * b.z};
    }
    Translate(transform, v);
    // Without scale keys the scale step is left out, which equals a factor of one.
    if (track.s.count)
        Scale(transform, Lerp3(Vec(track.s, t1), Vec(track.s, t2), x));
}

// Cloth: capes, banners and skirts animated on a model's mesh by a position-based particle
// simulation at a fixed 30 steps per second. Every vertex is a particle; the first ones are
// locked to the model's skinning transforms, distance constraints hold the mesh together,
// simple colliders keep it out of the body, and wind plus the inertia of the moving model
// push it. Between steps the output blends the last two states, so it moves smoothly at any
// frame rate; a jump of the model of over 40 units moves the cloth along instead of
// stretching it. A CIGrDynObject (GrDyn.h) with several vertex groups; vertices are written
// in world space by one of eight registered writers (texture coordinate sets 1-4, front or
// back side). A global switch turns all cloth off (nothing stepped or drawn).
// Device thread only; misuse is fatal. Inner loops use the table reciprocals of RtlMath.h.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/RtlMath.h"

#include <cstdint>

using HGrCloth = HandleRec*;
using HGrModel = HandleRec*;

enum : uint32_t {
    GR_CLOTH_DOUBLE_SIDED = 0x1,    // a back copy of every vertex with opposite normals
    GR_CLOTH_NORMALIZE = 0x2,       // normals scaled to about unit length
    GR_CLOTH_SOFT_LOCK = 0x4,       // every vertex has a group; free ones pulled toward their skinning
};

enum : uint32_t {
    GR_CLOTH_COLLIDER_HALF_CYLINDER = 0,
    GR_CLOTH_COLLIDER_PLANE = 1,
    GR_CLOTH_COLLIDER_SPHERE = 2,
};

// texSets (1-4 for output) coordinate sets; vertices are a position and texSets (u, v) each.
// The first lockedCount vertices follow the skinning of their vertexGroups entries (all
// vertexCount with GR_CLOTH_SOFT_LOCK; null: group 0). The last four arguments build the
// vertex groups (GrDyn.h).
HGrCloth GrClothCreate(uint32_t texSets, uint32_t vertexCount, const void* vertices, uint32_t indexCount,
                       const uint16_t* indices, uint32_t lockedCount, const uint32_t* vertexGroups,
                       uint32_t groupCount, const uint32_t* groupTransformCounts, uint32_t minTransformIndexCount,
                       const uint32_t* transformIndices, uint32_t flags);
// Replaces a level's constraints (pairs of vertex indices, rest lengths).
void GrClothAddConstraints(HGrCloth cloth, uint32_t level, uint32_t count, const uint16_t* pairs,
                           const float* restLengths);
// A collider of a kind placed by the model's world transform transformIndex.
void GrClothAddCollider(HGrCloth cloth, uint32_t kind, uint32_t transformIndex, const Coord3f* centre,
                        const Coord3f* axis, float radius);
// The reduced level: the first vertexCount vertices with their own triangles; every further
// vertex is rebuilt from three of them (weights, sources: three per vertex) on the way back.
void GrClothAddLod(HGrCloth cloth, uint32_t vertexCount, uint32_t indexCount, const uint16_t* indices,
                   const float* weights, const uint16_t* sources);
// Selects a level (clamped to those present); a change steps at the next update.
void GrClothSetLod(HGrCloth cloth, uint32_t level);
// Per free vertex, its 0..1 pull toward its skinned position at output; sets GR_CLOTH_SOFT_LOCK.
void GrClothSetSoftLock(HGrCloth cloth, uint32_t count, const float* weights);
// Advances by dt (at most one step of 1/30 s per call) against the submodel's transforms,
// with iterations constraint and collider passes, a wind acceleration and an inertia that
// scales how much the cloth lags behind the moving model.
void GrClothUpdate(HGrCloth cloth, float dt, uint32_t iterations, HGrModel model, uint32_t submodel,
                   const Coord3f* wind, float inertia);
// The global switch (on at start).
void GrClothEnable(uint32_t on);

// ---- Output writers ----
// Writes count vertices: position, normal (negated for the back side) and the record's
// texture coordinate sets (texSets x 2 floats per vertex in texCoords).
using GrClothWriteFunc = void (*)(void* out, const Coord3f* positions, const Coord3f* normals,
                                  const float* texCoords, uint32_t count);

struct GrClothWriter {
    HashLink m_link;
    uint32_t m_texSets = 0;
    uint32_t m_backSide = 0;
    GrClothWriteFunc m_func = nullptr;
};

// Links a writer (its m_func set) into the registry, keyed texSets << (backSide ? 1 : 0).
void GrClothOutputRegister(GrClothWriter* writer, uint32_t texSets, uint32_t backSide);
// The writer of (texSets, side), or null.
const GrClothWriter* IGrClothFindWriter(uint32_t texSets, uint32_t backSide);
// The eight start-up registrations (sets 1-4 front, then 1-4 back), and emptying the registry.
void IGrClothRegisterWriters();
void IGrClothUnregisterWriters();

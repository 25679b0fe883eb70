// Model animation: the model clock and the per-frame update of the whole module, and the
// per-frame path of each drawn model: level of detail, fade-in once its materials are ready,
// the render list, its linked models, and the pose (the world transforms of the renderer
// model's slots from the skeleton's node tracks at the playing sequences' times, with
// blends, deformers, billboards, attachment points and texture transforms).
// Policies: interactive thread only. Model time is counted in ticks of 1/100000 second;
// seconds become ticks truncated toward zero. The clock and the purge counter are 64-bit,
// so hours of play never wrap them. Static models (no state bit at or above 0x4000000) cost
// a flag test and the append.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"

class CModel;
struct MdlNodeAnim;
struct MdlTexAnim;
struct HandleRec;
using HGrModel = HandleRec*;

inline constexpr int32_t MODEL_TICKS_PER_SECOND = 100000;
// Model time between purges of unused model files.
inline constexpr int64_t MODEL_PURGE_TICKS = 1000000;
// How long a model whose materials were late fades in.
inline constexpr int64_t MODEL_FADE_IN_TICKS = 40000;

// Seconds as ticks, truncated toward zero (saturated).
int32_t ModelSecondsToTicks(float seconds);
// Once per frame before the frame's ModelAnimate calls: advances the clock, the preload
// cache and the material sets' ageing, and purges unused model files every ten seconds.
void ModelUpdate(float seconds);
// The model clock in ticks.
int64_t ModelGetClock();
// Back to a stopped clock (shutdown).
void ModelAnimResetClock();

// Advances the model by ticks and appends what must be drawn to renderList (when given).
// Animate flags: 2 keep the level of detail and cloths; 4 hide the particle clouds (linked
// models of effect classes are not drawn); 8 do not append this model; 0x10 hide the parts.
// The result is the model's flags (no impostor stands in for it yet).
uint32_t ModelAnimateModel(CModel* model, int32_t ticks, TArray<HGrModel>* renderList, uint32_t flags);

// The 3x4 placement of position, facing and uniform scale (rows with the translation last).
void ModelBuildPlacement(const Coord3f& position, const Coord3f& forward, const Coord3f& up, float scale,
                         float row0[4], float row1[4], float row2[4]);
// Multiply a transform by a node's pose at t, by the blend of two sources' poses of one node,
// or (texture transforms) by the blend of a vector track at two times.
void ModelNodeTransform(uint32_t transform, int32_t t, const MdlNodeAnim& node);
void ModelNodeTransformBlend(uint32_t transform, int32_t t1, int32_t t2, float x, const MdlNodeAnim& node1,
                             const MdlNodeAnim& node2);
void ModelVectorTrackTransformBlend(uint32_t transform, int32_t t1, int32_t t2, float x, const MdlTexAnim& track);

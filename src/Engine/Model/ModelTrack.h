// Model effect tracks: what a model animates besides its node transforms (submodel colours,
// material parameters, visibility of parts, lights, clouds and attachment points, light
// colours and ranges), the stepping of its particle clouds, cloths, lightnings and streaks,
// the positions of its sounds, the
// sound values set on it and the stopping of its emission; and the module's wind.
// The sounds a model starts go through one table of operations that tests replace.
// Policies: interactive thread only; called by the per-frame update after the pose.
#pragma once

#include <cstdint>

#include "Base/Rtl/RtlMath.h"

class CModel;
struct HandleRec;
using HModel = HandleRec*;
using HSound = HandleRec*;

// Clouds are stepped in chunks of at least this many ticks.
inline constexpr int32_t MODEL_CLOUD_STEP_TICKS = 500;

struct ModelSoundOps {
    HSound (*play3d)(const char16_t* name, uint32_t flags, const Coord3f& position, float range);
    // False once the sound has ended.
    bool (*setPosition)(HSound sound, const Coord3f& position);
    void (*setScriptValue)(HSound sound, uint32_t key, int32_t value);
};
// Replaces the sound operations (null: the sound core's); the previous table.
const ModelSoundOps* ModelSetSoundOps(const ModelSoundOps* ops);
const ModelSoundOps* ModelSoundOpsGet();

// The wind every model's clouds and cloths feel.
void ModelSetWind(const Coord3f& wind);
const Coord3f& ModelGetWind();
// Stores a sound value and hands it to the model's sounds (once per change).
void ModelSetSoundValue(HModel model, uint32_t key, uint32_t value);
// Stops the emission of the model and its linked models (stop: also hide the parts); the
// longest remaining particle life in seconds.
float ModelStopEmitters(HModel model, uint32_t stop);

// ---- Per frame, in this order, from the model update ----
void ModelTrackUpdateColours(CModel* model);
void ModelTrackUpdateMaterialParams(CModel* model);
void ModelTrackUpdateVisibility(CModel* model);
// Whether any emitter is enabled or any particle lives.
bool ModelTrackUpdateClouds(CModel* model, int32_t ticks);
// Steps the cloths; with resetAllowed a change between full and reduced detail resets them.
void ModelTrackUpdateCloths(CModel* model, int32_t ticks, bool resetAllowed);
void ModelTrackUpdateLightnings(CModel* model, int32_t ticks);
void ModelTrackUpdateStreaks(CModel* model, int32_t ticks);
void ModelTrackUpdateLights(CModel* model, int32_t time);
void ModelTrackUpdateSoundPositions(CModel* model);
float ModelTrackStopEmitters(CModel* model, bool stop);
// The position of a model-local offset through the placement (no scale).
Coord3f ModelPlaceOffset(const CModel* model, const Coord3f& offset);

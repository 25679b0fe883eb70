// Overlay views of a model: a second renderer model (m_grEffectModel) drawn with the model
// to show data of its file that is normally invisible, chosen by a kind number. Built here:
// the bounding cylinders (7, 8), the lights marker (9) and the sound positions (10); the
// kinds drawn from collision data, paths, normals and skin weights (1 to 6) build nothing
// yet. Interactive thread only.
#pragma once

#include <cstdint>

struct HandleRec;
using HModel = HandleRec*;
class CModel;

// Replaces the model's overlay by one of the kind (0: none).
void ModelOverlayEffectSet(CModel* model, uint32_t kind);
// Builds the stored kind again (after the model's own build).
void ModelOverlayEffectRebuild(CModel* model);
// Builds one kind into m_grEffectModel, which must be empty.
void ModelOverlayEffectBuild(CModel* model, uint32_t kind);
// The overlay kind of a model handle (ModelOverlayEffectSet).
void ModelSetOverlayEffect(HModel model, uint32_t kind);

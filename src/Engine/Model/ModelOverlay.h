// Overlay views of a model: a second renderer model (m_grEffectModel) drawn with the model
// to show data of its file that is normally invisible, chosen by a kind number: 1 collision
// hulls, 2 collision meshes and path walls, 3 both, 4 path ribbons, 5 normals, 6 skin
// weights, 7 and 8 bounding cylinders, 9 the lights marker, 10 sound positions.
// The geometry built from the file's collision data and parts is cached on the geometry
// and shared by every model of the file. Collision data comes from downloaded files: a
// path that breaks off or leaves the coordinate range is drawn up to there (one Error line),
// a hull plane without a unit normal or out of range is left out and a body's work is
// bounded. Interactive thread only.
#pragma once

#include <cstdint>

struct HandleRec;
using HModel = HandleRec*;
class CModel;
class CMdlGeometry;

// Replaces the model's overlay by one of the kind (0: none).
void ModelOverlayEffectSet(CModel* model, uint32_t kind);
// Builds the stored kind again (after the model's own build).
void ModelOverlayEffectRebuild(CModel* model);
// Builds one kind into m_grEffectModel, which must be empty.
void ModelOverlayEffectBuild(CModel* model, uint32_t kind);
// The overlay kind of a model handle (ModelOverlayEffectSet).
void ModelSetOverlayEffect(HModel model, uint32_t kind);
// Closes the views cached on a geometry (when its data is freed).
void ModelOverlayFreeCache(CMdlGeometry* geometry);

// What the map, props, agents and interface do with a model once it exists: queries of its
// file data (bounds, names, class flags, attachment and bound points, sounds, file scale),
// ray and altitude tests against its collision layers (the position-only meshes), the
// render group, opacity, blit textures and impostor distance; and the readers of a model
// file's collision container (stream 11), which need no model.
// Policies: interactive thread only; a null or stale handle is fatal ("iModel"). A
// placeholder model answers with what its empty records hold. The collision container comes
// from the archive: counts or offsets running past its chunks are refused with an Error
// line (the reader then gives nothing), never read.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"

struct HandleRec;
using HModel = HandleRec*;
using HGrTexture = HandleRec*;
using HGrGeoset = HandleRec*;
using HFile = HandleRec*;
class CModel;

// The attachment id of a model's bound point.
inline constexpr uint32_t MODEL_BOUND_POINT_ID = 0x64B0B3FA;

// ---- The model file ----
// Bounding-cylinder slot entry of the skeleton (radius, height, third value).
void ModelGetBounds(HModel model, uint32_t entry, float* a, float* b, float* c);
// The file name, cut to chars characters and terminated.
void ModelGetFileName(HModel model, uint32_t chars, char16_t* fileName);
// Class flags of the geometry and of the skeleton header.
uint32_t ModelGetFileFlags(HModel model);
uint32_t ModelGetSkeletonFlags(HModel model);
// The file's scale (1.0 for a stored 0).
float ModelGetFileScale(HModel model);
// The attachment id at which the model links to a parent (0: none).
uint32_t ModelGetLinkPoint(HModel model);
// Appends the id of every attachment point, in order.
void ModelGetActionPointIds(HModel model, TArray<uint32_t>* ids);
// Appends position (and direction when asked) of every attachment point with the id.
void ModelGetActionPoints(HModel model, uint32_t attachId, TArray<Coord3f>* positions, TArray<Coord3f>* directions);
// Kind 2 only: the position of the one bound point and the skeleton's radius.
bool ModelGetBoundPoint(HModel model, uint32_t kind, Coord3f* position, float* radius);
// Appends the sound file names of the sequence's sound entries.
void ModelGetSequenceSounds(HModel model, uint32_t sequenceId, TArray<const char16_t*>* files);
// Duplicates (closed by the caller) of the slot's texture and of the file's default one, or null.
void ModelGetBlitTextures(HModel model, uint32_t blitId, HGrTexture* current, HGrTexture* defaultTexture);
// Whether the attachment states hold computed positions.
bool ModelHasPointStates(HModel model);

// ---- Collision layers (1-based) ----
// The first layer in layer order the ray or swept radius hits within *distance: true, the
// layer and its hit distance; false and layer 0 when none.
bool ModelIntersectRay(HModel model, const Coord3f& start, const Coord3f& direction, float radius, float* distance,
                       uint32_t* layer);
// The height of the layer under the point, probed from 12000 above; false when none.
bool ModelQueryAltitude(HModel model, const Coord3f& point, uint32_t layer, float radius, float* height);
// The layer's triangles under the point as a world-space geoset; true ("changed") unless the
// triangles match the caller's checksum. No triangle: null geoset, checksum 0, changed.
bool ModelGetCollisionPatch(HModel model, const Coord3f& point, uint32_t layer, float radius, HGrGeoset* geoset,
                            uint32_t* checksum, bool* changed);
// Loads the model's placement and scale as the current world transform.
void ModelLoadRootTransform(CModel* model);

// ---- Appearance ----
void ModelSetRenderGroup(HModel model, uint32_t group);
// Requested opacity (low byte), passed to linked models that take their parent's.
void ModelSetOpacity(HModel model, uint32_t opacity);
// Requested (or, with requested false, applied) opacity of a model and its linked models.
void ModelPassOpacity(CModel* model, uint32_t value, bool requested);
// Replaces a blit slot's texture with a duplicate of texture (or none) and rebuilds the
// model's material sets.
void ModelSetBlitTexture(HModel model, uint32_t blitId, HGrTexture texture);
// Copies the file's reset source of the slot over the model's blit texture of that slot.
void ModelResetBlitTexture(HModel model, uint32_t blitId);
// 0 normal, 1 mip-level view, 2 complexity view (pieces coloured white to red).
void ModelSetMaterialMode(HModel model, uint32_t mode);
// Adds or removes an effect id (0..255) and rebuilds the model's opaque material set.
void ModelEnableEffect(HModel model, uint32_t effectId);
void ModelDisableEffect(HModel model, uint32_t effectId);
// From which distance the impostor is drawn (0: the skeleton's; +inf: never).
void ModelSetImpostorDistance(HModel model, float distance);
// Material parameter vector 0..3 (3: the part colour).
void ModelSetMaterialParam(HModel model, uint32_t index, const uint32_t values[4]);

// ---- The collision container ----
// Path point records (chunk 4004, 16 bytes): byte 1 holds these flags, byte 2 the kind, then
// x, y, z floats. A path runs up to and including a point marked as its end.
enum : uint8_t {
    MODEL_FLAG_COLLISION_SINGLE = 0x1,
    MODEL_FLAG_COLLISION_END = 0x2,
};
// Stream 11 of a model file (rebuilt from the stored file when missing), or null with an
// Error line.
HFile ModelLoadCollision(const char16_t* fileName, uint32_t* error);
// Class flags (chunk 4012: A the skeleton's, B the geometry's), collision records (4004) and
// bounding cylinders (4007); each output may be null.
void ModelReadCollisionInfo(HFile file, uint32_t* wordA, uint32_t* wordB, TArray<uint8_t>* records,
                            TArray<uint8_t>* cylinders);
// Plane sections of chunk 4011: a flag byte and a plane count per section, the 16-byte planes.
void ModelReadCollisionPlanes(HFile file, TArray<uint8_t>* flags, TArray<uint32_t>* planeCounts,
                              TArray<uint8_t>* planes);

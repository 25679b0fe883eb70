// Combining the part geometries of a composite model into one geometry: every piece that
// uses the same material, textures and visibility track becomes one geoset (one draw per
// distinct material); texture and material file names are merged; vertices are copied into
// one buffer per material set with their vertex groups rebuilt and the seams between parts
// welded; the skeleton is pruned to the transforms in use and its attachment points merged
// with those of the parts' emitters.
// Policies: parts come from the archive, so a part whose data cannot be combined (lights,
// lightnings, streaks, an unsupported visibility object, indices or counts that do not add
// up, a vertex layout other than position, group, normal and texture pairs, a transform
// with too many attachment points) is left out with one error line naming it and gets 0 as
// its result; the others are combined. Sorts are stable so a combination is the same run to
// run. Runs on the thread that builds the model; keeps nothing between calls.
#pragma once

#include <cstdint>

class CMdlGeometry;
class CMdlSkeleton;
struct HandleRec;
using HGrTexture = HandleRec*;

// Geometry flags of a combination: set by the caller to leave out geometry whose blit
// texture is missing (and the skeleton's own attachment points).
inline constexpr uint32_t MODEL_GEOMETRY_FLAG_BLIT_REQUIRED = 0x10;
// Most transforms that blend one vertex.
inline constexpr uint32_t MDL_COMBINE_MAX_TRANSFORMS = 4;

// Combines count parts into the empty geometry dst and prunes skeleton in place;
// blitTextures holds six slots (null: none provided); partResults receives one word per
// part (its class flags, 0 when left out).
void ModelCombineGeometry(CMdlGeometry* dst, uint32_t count, CMdlGeometry* const* parts, CMdlSkeleton* skeleton,
                          const HGrTexture* blitTextures, uint32_t* partResults);

// The preload cache and model clusters. Agents and character code ask early for the model
// files they will need (ModelPreload): the expanded file is read in the background and a
// model of it made once it is in, keeping up to 32 finished files alive, least recently used
// going first. Clusters turn the member files of a map zone cluster into one geoset, one
// texture index and a flag word per member, with the distinct textures shared.
// Policies: interactive thread only; entries still loading are never trimmed. The file
// operations (and whether a file is read yet) come from the model file table
// (MdlDecompFileOps), so tests hold reads back deterministically.
#pragma once

#include <cstdint>

struct HandleRec;
using HGrGeoset = HandleRec*;
using HGrTexture = HandleRec*;
class CMdlSkeleton;

// Most finished entries the cache keeps.
inline constexpr uint32_t MODEL_PRELOAD_MAX = 32;

// True when nothing needs loading or the file's model exists; false while it loads.
bool ModelPreload(const char16_t* fileName);
// Finishes the entries whose files came in and trims the cache.
void ModelPreloadUpdate();
// Frees every entry.
void ModelPreloadShutdown();
// Entries in the cache.
uint32_t ModelPreloadCount();

// Cluster member count -> per member a geoset (null when unusable), texture index and flags
// (bit 0 the geometry has flag 0x20, bit 1 second or third texture set), the distinct
// textures and their count.
void ModelGetClusterInfo(uint32_t count, const char16_t* const* fileNames, HGrGeoset* geosets,
                         uint32_t* textureIndices, HGrTexture* textures, uint32_t* clusterFlags,
                         uint32_t* textureCount);

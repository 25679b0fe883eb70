// The map's cube-map samples: points of the world, each with a cube texture for the
// reflections of what stands near it. Asked for the sample nearest a point; a map
// without samples answers with one solid grey cube made on first need.
// Policies:
// - The chunk is downloaded data: a bound failure refuses the chunk (null); a sample
//   whose cube file does not decode is logged and shows solid white, and still counts.
#pragma once

#include <cstdint>

#include "Base/Rtl/RtlMath.h"

struct CCubeMapSet;
struct HandleRec;

inline constexpr uint32_t CUBEMAP_SIGNATURE = 0x45425543;  // "CUBE"
inline constexpr uint32_t CUBEMAP_VERSION = 2;
inline constexpr uint32_t CUBEMAP_FALLBACK_COLOUR = 0xFF808080;
inline constexpr uint32_t CUBEMAP_BROKEN_COLOUR = 0xFFFFFFFF;
// Sample flag: the first sample may be handed out by CubeMapGetFirst.
inline constexpr uint32_t CUBEMAP_FLAG_LOADED = 0x1;

// An empty set (a map without the chunk).
CCubeMapSet* CubeMapCreate();
// The set of a chunk, or null when the chunk is malformed; names are not used.
CCubeMapSet* CubeMapImport(uint32_t bytes, const void* data, const char16_t* names);
// Closes every texture and frees the set.
void CubeMapDestroy(CCubeMapSet* set);
// The cube texture of the nearest sample (the earlier of equals), or the grey fallback
// without samples; the set keeps the reference.
HandleRec* CubeMapGetNearest(CCubeMapSet* set, const Coord3f& point);
// A new reference to the first sample's cube when selector is 1 and that sample is
// marked loaded; else null (also for a null set).
HandleRec* CubeMapGetFirst(CCubeMapSet* set, uint32_t selector);

// The terrain chunk's two stages. The Stripped stage (compressed heights, packed lists,
// optional shadow and shine) is expanded once into the Bloated stage, whose heights, tile
// map and intensity lie in the 32 × 32 blocks of the terrain's grids, so the import is a
// chain of block copies. Both refuse data that does not fit the map rectangle or the
// terrain's limits, and the import refuses tile bytes beyond the tile table.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"

struct CTerrain;
struct MsProgress;

inline constexpr uint32_t TRN_DATA_SIGNATURE = 0x87821134;
inline constexpr uint32_t TRN_DATA_VERSION = 17;
inline constexpr uint32_t TRN_HEADER_BYTES = 26;
inline constexpr uint32_t TRN_SHINE_BYTES = 17;
inline constexpr float TRN_MAX_SUN_ELEVATION = 1.5707963705062866f;

enum : uint8_t {
    TRN_TAG_HEADER = 0,
    TRN_TAG_HEIGHTS = 1,
    TRN_TAG_TILE_MAP = 2,
    TRN_TAG_VARIANTS = 3,  // also the shine record, after the shadow
    TRN_TAG_PRIORITIES = 4,
    TRN_TAG_KINDS = 5,
    TRN_TAG_SHADOW = 7,
    TRN_TAG_INTENSITY = 9,
    TRN_TAG_END = 255,
};

// Appends the Bloated stream of a Stripped one; false when it is corrupt (output may then
// hold part of a stream, which the caller drops).
bool TrnDataBloat(const float mapRect[4], uint32_t stripDataLength, const void* stripData, MsProgress* progress,
                  TArray<uint8_t>* buffer);
// A terrain from a Bloated stream, or null when it is corrupt. names: the dependency list
// (null: none).
CTerrain* TrnDataImport(const float mapRect[4], uint32_t flags, uint32_t dataLength, const void* data,
                        const char16_t* names, MsProgress* progress);

// The operations the map file and the map's queries take from the terrain, ground-cover
// zones, props, path, sight and path-engine subsystems, as one table. The default entries
// are those subsystems' own functions; tests install a scripted table.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"

// Named only, since the table passes these by pointer; including this header pulls in none of the
// subsystems.
struct CTerrain;
struct CZones;
struct CProps;
struct CPath;
struct CSight;
struct CPathEngine;
struct CEnvironment;
struct MapCollision;
struct MapParams;
struct MapConversionState;
struct MsProgress;

// MapParts.cpp fills this by position: a new entry goes at the same place in both. An entry left
// out there shifts the later ones and leaves the last null.
struct MapPartOps {
    CTerrain* (*trnCreate)(const MapParams* params, uint32_t flags);
    CTerrain* (*trnImport)(const MapParams* params, uint32_t flags, uint32_t bytes, const void* data,
                           const char16_t* names, MsProgress* progress);
    // The bloat entries take chunk bytes and an output array but no terrain object, so a caller
    // needs no loaded terrain for them.
    bool (*trnBloat)(MapConversionState* state, uint32_t bytes, const void* data, MsProgress* progress,
                     TArray<uint8_t>* output);
    // A part must go back to the destroy entry of the table that made it, so a table is best
    // swapped while no part is alive.
    void (*trnDestroy)(CTerrain* terrain);
    bool (*trnBloatTexture)(uint32_t bytes, const void* data, TArray<uint8_t>* output);
    bool (*trnQueryAltitude)(CTerrain* terrain, const Coord3f& point, float* altitude, Coord3f* normal);
    bool (*trnQueryIntersect)(CTerrain* terrain, const Coord3f& start, const Coord3f& direction, float* t);
    // The ground's polyline under a segment appended to *points; 0 when the terrain has none.
    int (*trnQueryLine)(CTerrain* terrain, Coord2f from, Coord2f to, TArray<Coord3f>* points);

    CZones* (*znCreate)(const MapParams* params, uint32_t flags);
    CZones* (*znImport)(const MapParams* params, uint32_t flags, uint32_t bytes, const void* data,
                        const char16_t* names);
    bool (*znStrip)(MapConversionState* state, uint32_t flags, uint32_t bytes, const void* data,
                    TArray<uint8_t>* output);
    void (*znDestroy)(CZones* zones);
    // The zones are created without a terrain or environment, so these two calls supply them
    // afterwards.
    void (*znSetTerrain)(CZones* zones, CTerrain* terrain);
    void (*znSetEnvironment)(CZones* zones, CEnvironment* environment);

    CProps* (*prCreate)(const MapParams* params);
    CProps* (*prImport)(const MapParams* params, uint32_t bytes, const void* data, const char16_t* names,
                        uint32_t bloated);
    bool (*prBloat)(uint32_t bytes, const void* data, const char16_t* names, MsProgress* progress,
                    TArray<uint8_t>* output);
    void (*prDestroy)(CProps* props);

    // The words are those of MapParams. The compiler does not check the size 4, as an array
    // parameter is a plain pointer, so a caller must pass four.
    CPath* (*pathCreate)(const uint32_t words[4], uint32_t startCount, const Coord2f* starts);
    CPath* (*pathImport)(const uint32_t words[4], uint32_t bytes, const void* data, MsProgress* progress);
    // Unlike the other strips this takes the terrain, props, zones and collision together, so a
    // converter needs those before it reaches the path.
    bool (*pathStrip)(uint32_t level, MapConversionState* state, uint32_t flags, uint32_t bytes, const void* data,
                      CTerrain* terrain, CProps* props, CZones* zones, MapCollision* collision,
                      MsProgress* progress, TArray<uint8_t>* output);
    void (*pathDestroy)(CPath* path);

    CSight* (*stCreate)(const uint32_t words[4], const float rect[4]);
    CSight* (*stImport)(const uint32_t words[4], const float rect[4], uint32_t bytes, const void* data);
    // The sight is stripped with props and zones at hand, but neither terrain nor collision.
    bool (*stStrip)(MapConversionState* state, uint32_t flags, uint32_t bytes, const void* data, CProps* props,
                    CZones* zones, MsProgress* progress, TArray<uint8_t>* output);
    void (*stDestroy)(CSight* sight);

    CPathEngine* (*peCreate)();
    CPathEngine* (*peCreateFromData)(uint32_t bytes, const void* data);
    void (*peDestroy)(CPathEngine* engine);
    bool (*peHasMesh)(const CPathEngine* engine);
};

// Installs a table (copied); null restores the subsystems' own functions.
void MapSetPartOps(const MapPartOps* ops);
// The table in use.
const MapPartOps* MapGetPartOps();

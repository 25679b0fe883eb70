// The loaded map and its files. A map is a record of the objects the chunk handlers
// build (MapData.h). Map files live in the content archive: stream 0 holds the file as
// downloaded (Stripped), stream 1 the Bloated file built from it on the client, the only
// one loaded; a stream 1 that does not load is rebuilt from stream 0 once per load.
// Policies:
// - Map files are outside input: a file that does not load or convert is refused with
//   a log line and a null or false result, never a fatal assertion.
// - The archive is reached through one table of operations (MapSetFileOps), so tests
//   can make an open fail.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Map/MapMission.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/Services/MsProgress.h"

struct HandleRec;
struct MapLocations;
struct MapCollision;
struct MapLight;
struct CPath;
struct CPathEngine;
struct CProps;
struct CSight;
struct CTerrain;
struct CZones;
struct CCubeMapSet;
struct CEnvironment;
struct COccluderSet;
struct CShore;
struct CMapSound;
struct CMapVisData;
struct CMapWater;

// The objects of a loaded map, each built by its chunk's handler. The per-frame state
// (camera, render lists, overlays) comes with the map module's update and render.
struct CMap {
    uint32_t type;
    MapParams parameters;
    MapLocations* locations;
    MapMission mission;
    CPath* path;
    CPathEngine* pathEngine;
    CProps* props;
    CSight* sight;
    CTerrain* terrain;
    MapCollision* collision;
    CCubeMapSet* cubeMap;
    CEnvironment* environment;
    MapLight* light;
    COccluderSet* occluders;
    CShore* shore;
    CMapSound* sound;
    CMapVisData* visData;
    CMapWater* water;
    CZones* zones;
};

// How the map reaches the archive: a stream of an archive file, or a plain path.
struct MapFileOps {
    HandleRec* (*openArchive)(uint32_t fileId, uint8_t stream, uint32_t flags);
    HandleRec* (*openPath)(const char16_t* path, uint32_t flags);
};
// Installs a table (copied); null restores the file layer's.
void MapSetFileOps(const MapFileOps* ops);

// Converts a stored map to Bloated and writes it to stream 1 of its archive file;
// output receives the Bloated file.
bool MapBloatToFile(uint32_t fileId, uint32_t type, uint32_t bytes, const void* data, TArray<uint8_t>* output,
                    MsProgress* progress);
// The download's expansion of a client map (container type 3); output may be null.
bool MapBloat(uint32_t fileId, uint32_t bytes, const void* data, TArray<uint8_t>* output, MsProgressProc callback,
              void* user);
// The download's expansion of a terrain texture ("ATTX"); output stays empty when it
// is kept as received.
bool MapBloatTerrainTexture(uint32_t bytes, const void* data, TArray<uint8_t>* output);
// Loads a map file (a coded archive path, a plain path or "(null)" for the default map)
// from buffer when it holds bytes, else from the file, rebuilding stream 1 once when it
// does not load; buffer (may be null) receives the bytes read. Null (logged) on failure.
CMap* MapLoadFile(const char16_t* filename, uint32_t type, TArray<uint8_t>* buffer, MsProgress* progress);

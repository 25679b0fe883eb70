// A scripted stand-in for the map's neighbours (MapWorldOps): every operation that acts
// is traced by its table name ("envUpdate", "trnUpdateFrame 1", "setOccluders 2"), queue
// operations append named marker models, and getters and queries answer from the script.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Gr/GrCull.h"
#include "Engine/Map/MapWorld.h"

struct FakeMapWorld {
    std::vector<std::string> trace;
    // Script.
    bool reflection = false;  // a reflecting cell is visible
    bool visChanged = false;
    uint32_t waterFeedback = 0;
    uint32_t waterFlags = 0;
    float waterHeight = 0.0f;
    float waterValue0 = 0.0f;
    MapLightGroup light = {{1, 1, 1}, 1, {1, 1, 1}, 1};
    Coord3f sun = {0, 0, 1};
    float propHit = -1.0f;  // ray parameter of a prop hit (prop 7, layer 2); negative: none
    float propAltitude = 0.0f;
    bool propAltitudeFound = true;
    // Props: how many, the prop index of id 7, and per prop the ray parameter of its bounds
    // and of its drawn models (negative: missed).
    uint32_t propCount = 0;
    int32_t propOfId7 = -1;
    std::vector<std::pair<float, float>> propPicks;
    bool propMapMissing = false;  // the path has no plane for any prop layer
    bool pathInSync = true;  // the path data matches the server's
    float terrainSegment = -1.0f;  // negative: the terrain does not cut the segment
    uint32_t waterMode = 0;
    // The terrain tile's type bits under any point, its tile colours, and the prop's model.
    uint32_t tileKind = 0;
    bool tileKindFound = true;
    std::vector<uint16_t> texData;
    bool propModel = false;
    uint32_t propModelFlags = 0;
    // The prop's model handed out (a reference for the caller; null: none), and the prop
    // layer of every prop plane (prop 7).
    HandleRec* propModelHandle = nullptr;
    uint32_t propLayer = 2;
    // The terrain's samples: a rectangle and a ramp along x (altitude base + slope x).
    uint32_t sampleRect[4] = {0, 0, 65, 65};
    float rampBase = 0.0f, rampSlope = 0.0f;
    // The terrain's vertex heights (z values) read a rectangle at a time (null: all 0), and
    // the number of rectangles read.
    float (*height)(uint32_t x, uint32_t y) = nullptr;
    uint32_t heightReads = 0;
    // The terrain's tile texture indices (null: all 0).
    uint8_t (*tile)(uint32_t x, uint32_t y) = nullptr;
    // Ground geometry queries under overlays: each gives a new one-triangle geoset (a
    // renderer device is needed) unless noGround is set.
    uint32_t geoQueries = 0;
    bool noGround = false;
    // The terrain's installation count.
    uint32_t installs = 0;
    // The frustum's footprint in grid cells: columns and rows first .. end - 1.
    int32_t frustum[4] = {-1000000, -1000000, 1000000, 1000000};
    uint32_t sightBlocked = 0;
    float sightDistance = 1.0f;
    std::vector<MapPosition> route;  // what a route search returns
    std::vector<MapPosition> walk;   // what a straight walk returns
    Coord2u tileDims = {3, 5};       // the path's tile map
    std::vector<uint8_t> tiles = std::vector<uint8_t>(15, 1);
    // Results.
    std::vector<std::string> reflected;  // the list handed to the water reflection
    std::vector<std::string> rendered;   // the list a render from another camera drew
};

// Installs the scripted table with an empty script; Remove restores the real one.
FakeMapWorld& FakeMapWorldInstall();
void FakeMapWorldRemove();
// A marker model standing for a queued part ("props", "sky"…), and the names of a list.
HandleRec* FakeMapModel(const char* name);
std::vector<std::string> FakeMapModelNames(const MapModelList& models);

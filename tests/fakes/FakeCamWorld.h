// The game camera's neighbours as a scripted world: agents with positions, facings and
// heights, the controlled character's facing, a terrain height field over a square grid
// of 96-unit cells, a blocking wall for the sight test, a cinematic camera and a queue of
// random values. Installing it replaces the camera's operation table; Remove restores
// the defaults.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "Ui/Game/GmCam.h"

struct FakeCamAgent {
    Coord3f position{0.0f, 0.0f, 0.0f};
    Coord2f facing{1.0f, 0.0f};
    float height = 100.0f;
    uint32_t status = 0;
    uint32_t statsFlags = 0;
    uint32_t team = 0;
    uint32_t kindMask = 0x88;
};

struct FakeCamWorld {
    std::map<uint32_t, FakeCamAgent> agents;
    uint32_t viewAgent = 0;
    std::vector<std::pair<uint32_t, uint32_t>> alphaCalls;  // (agent, alpha)
    bool viewInside = false;
    Coord2f charFacing{1.0f, 0.0f};
    std::vector<Coord2f> charFacings;  // every facing the camera gave the character
    bool turnedRecently = false;
    std::map<uint32_t, Coord2f> markers;
    // Cinematic camera.
    Coord3f cinePosition{0.0f, 0.0f, -100.0f};
    Coord3f cineTarget{100.0f, 0.0f, -100.0f};
    float cineFov = 1.0f;
    uint32_t cineFlags = 0;
    uint32_t mapId = 1;
    // The map: without hasMap every map query answers "nothing".
    bool hasMap = false;
    float rect[4] = {0.0f, 0.0f, 9600.0f, 9600.0f};
    // Terrain height (z) at a world point; vertex heights and profiles sample it.
    std::function<float(float x, float y)> height = [](float, float) { return 0.0f; };
    // Profile samples per query (with the end points); a test may script the points instead.
    uint32_t profileSamples = 33;
    std::function<bool(const Coord2f&, const Coord2f&, TArray<Coord3f>*)> profile;
    // Sight: a block at this fraction of every segment (1 or more: never blocked).
    float sightFraction = 2.0f;
    uint32_t sightQueries = 0;
    std::deque<float> randoms;  // consumed front first; 0.5 when empty
    std::vector<uint32_t> terrainBudgets;
};

FakeCamWorld& FakeCamWorldInstall();
void FakeCamWorldRemove();
FakeCamWorld& FakeCamWorldGet();

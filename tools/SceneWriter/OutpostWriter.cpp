#include "OutpostWriter.h"

#include "Base/Rtl/File.h"
#include "Engine/Map/MapData.h"
#include "MapWriter/EnvWriter.h"
#include "MapWriter/MapWriter.h"
#include "MapWriter/PathWriter.h"
#include "MapWriter/PropWriter.h"
#include "MapWriter/TrnWriter.h"
#include "MapWriter/ZnWriter.h"
#include "SceneTextures.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr uint32_t OUTPOST_TILE_FILE = 0x2401, OUTPOST_SKY_FILE = 0x2402, OUTPOST_CLOUD_FILE = 0x2403;
constexpr uint32_t OUTPOST_TILES = 64;  // a side, 96 units each: the map's two chunks

std::u16string IdPath(uint32_t id) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(id, path);
    return path;
}

// Grass in a checker of two greens, flat around the start point and rolling gently (a
// person walks every slope of it) further out.
TrnWriterTerrain OutpostGround() {
    TrnWriterTerrain t = TrnWriterMakeTerrain(OUTPOST_TILES, OUTPOST_TILES, false);
    const double middle = OUTPOST_TILES / 2.0;
    for (uint32_t y = 0; y < OUTPOST_TILES; ++y)
        for (uint32_t x = 0; x < OUTPOST_TILES; ++x) {
            const double away = std::clamp((std::hypot(x - middle, y - middle) - 6.0) / 10.0, 0.0, 1.0);
            // Smaller z is higher ground.
            const double z = -60.0 * away * (1.0 + std::sin(x * 0.31) * std::cos(y * 0.23));
            t.heights[size_t{y} * OUTPOST_TILES + x] = float(std::lround(z));
        }
    t.tileMap.assign(t.tileMap.size(), 0);
    t.variants.assign(t.variants.size(), 0);
    t.kinds = {1, 1, 1};
    // No shadow on it, said in so many words: the terrain's lighting reads every chunk's runs.
    t.shadow = true;
    const uint32_t chunks = OUTPOST_TILES / 32 * (OUTPOST_TILES / 32);
    t.shadowRuns.assign(chunks, TrnWriterClearShadowRuns());
    t.shadowSummaries.assign(chunks, std::vector<uint8_t>(128, 0));
    return t;
}

// The outpost is dry: its water lies far under the lowest ground. Water at the ground's own
// height would be drawn over the flat ground around the start point and fight with it.
constexpr float OUTPOST_WATER_LEVEL = -1000.0f;  // the water surface's z is its negation

// A blue sky ramp with a thin cloud plane, a light haze far out and the water under the ground.
EnvWriterBytes OutpostSky() {
    EnvWriterLayout env;
    EnvWriterAddDefaults(&env);
    const uint16_t sky[4] = {0, 0xFFFF, 0xFFFF, 0xFFFF};
    env.tables[5].push_back(EnvWriterSky(128, sky, 0, 32768, 32768, 0, false, 0));
    env.tables[0].push_back(EnvWriterCloud(120, 128, 1500, 8, 0, 1));
    const uint8_t haze[3] = {0xC8, 0xD8, 0xE8};
    env.tables[2].push_back(EnvWriterFog(haze, 5000, 30000, 0, 0));
    const float water[10] = {OUTPOST_WATER_LEVEL};
    const uint8_t grey[4] = {128, 128, 128, 128};
    env.tables[6].push_back(EnvWriterWater(1, 7, water, grey, grey, 0xFFFF, 0xFFFF));
    env.baseRow[0] = 1, env.baseRow[2] = 1, env.baseRow[5] = 1, env.baseRow[6] = 1;
    return EnvWriterBuild(env);
}

}  // namespace

std::vector<std::pair<uint32_t, std::vector<uint8_t>>> OutpostWriterFiles() {
    const float rect[4] = {-3072.0f, -3072.0f, 3072.0f, 3072.0f};
    const uint32_t words[4] = {1, 2, 3, 4};
    // Its start points: the player's at the middle, two more around it.
    CMapWriter writer(MAP_STAGE_STRIP);
    writer.Header()
        .Params(rect, 1, words, IdPath(OUTPOST_MAP_FILE))
        // No props and no ground cover, but the chunks the ground and the paths are built with.
        .Chunk(MAP_CHUNK_PROPS, PropWriterStrip({}, {}))
        .Dependencies(MAP_CHUNK_PROPS, {})
        .Chunk(MAP_CHUNK_ZONES, ZnWriterStripped({}))
        .Dependencies(MAP_CHUNK_ZONES, {})
        .Chunk(MAP_CHUNK_TERRAIN, TrnWriterStripped(OutpostGround()))
        .Dependencies(MAP_CHUNK_TERRAIN, {IdPath(OUTPOST_TILE_FILE)})
        .Chunk(MAP_CHUNK_ENVIRONMENT, OutpostSky())
        .Dependencies(MAP_CHUNK_ENVIRONMENT, {IdPath(OUTPOST_SKY_FILE), IdPath(OUTPOST_CLOUD_FILE)})
        .Chunk(MAP_CHUNK_PATH, PathWriterStripped(1, {{0.0f, 0.0f}, {300.0f, 200.0f}}, 0))
        .Locations({{0.0f, 0.0f, 0, 0}, {300.0f, 200.0f, 64, 0}}, {});
    return {{OUTPOST_MAP_FILE, writer.Bytes()},
            {OUTPOST_TILE_FILE, SceneTileSource(0x4C87, 0x3DE6)},
            {OUTPOST_SKY_FILE, SceneGradient(0xFF9CC4EC, 0xFF3A6EB4)},
            {OUTPOST_CLOUD_FILE, SceneGradient(0x00FFFFFF, 0x90FFFFFF)}};
}

std::vector<uint32_t> OutpostWriterManifestWords() {
    std::vector<uint32_t> ids;
    for (const auto& file : OutpostWriterFiles())
        ids.push_back(file.first);
    std::sort(ids.begin(), ids.end());
    std::vector<uint8_t> bytes = {uint8_t(ids.size()), uint8_t(ids.size() >> 8)};
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(uint8_t(ids[0] >> shift));
    for (size_t i = 1; i < ids.size(); ++i)
        bytes.push_back(uint8_t(ids[i] - ids[i - 1] - 1));  // the outpost's ids lie close together
    std::vector<uint32_t> words = {uint32_t(bytes.size())};
    for (size_t at = 0; at < bytes.size(); at += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4 && at + k < bytes.size(); ++k)
            word |= uint32_t(bytes[at + k]) << (8 * k);
        words.push_back(word);
    }
    return words;
}

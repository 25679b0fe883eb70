// Writes Zones chunks for tests, fuzzing and benchmarks: definitions with their layers and
// variants, the sprite texture list and the zone polygons, in the Stripped stage (as map
// files carry it) or the Bloated stage with coverage given by the caller. The variant file
// names travel in the chunk's Dependencies list, in definition, layer and variant order.
// Layouts are written here from the file format, independently of the client's reader.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct ZnWriterLayer {
    uint32_t fadeClass = 0;
    float size = 20.0f;
    float clearance = 0.0f;
    float density = 1.0f;
    float scale = 0.0f;  // variance
    uint8_t pattern = 4;
    std::vector<float> cumulative = {1.0f};  // per variant
    std::vector<uint32_t> flags = {0};       // per variant
    std::vector<std::u16string> files = {u"Model.mdl"};
};

struct ZnWriterDef {
    uint32_t id = 1;
    std::u16string name = u"Def";  // Stripped stage only
    std::vector<ZnWriterLayer> layers;
};

struct ZnWriterZone {
    uint32_t defId = 1;
    uint8_t seed = 0;
    uint16_t quantHeight = 32768;  // Stripped: height = q x 0.762939453125 - 25000
    float height = 0.0f;           // Bloated
    std::vector<std::array<float, 2>> vertices;
    uint32_t coverageOffset = 0;                  // Bloated
    std::array<int32_t, 4> coverageRect = {};     // Bloated
};

struct ZnWriterTexture {
    uint32_t nameIndex;  // into the Dependencies list
    uint8_t sizeCode;    // 0 8 x 8 .. 15 2048 x 1024
};

struct ZnWriterChunk {
    std::vector<ZnWriterDef> defs;
    std::vector<ZnWriterTexture> textures;
    std::vector<ZnWriterZone> zones;
    std::vector<uint8_t> coverage;  // Bloated
};

// The chunk in the Stripped stage (no coverage).
std::vector<uint8_t> ZnWriterStripped(const ZnWriterChunk& chunk);
// The chunk in the Bloated stage.
std::vector<uint8_t> ZnWriterBloated(const ZnWriterChunk& chunk);
// The variant file names in the order the chunk consumes them.
std::vector<std::u16string> ZnWriterNames(const ZnWriterChunk& chunk);
// The same packed one after another, closed by an empty name.
std::u16string ZnWriterPackedNames(const ZnWriterChunk& chunk);
// The quantised height nearest above or at a height.
uint16_t ZnWriterQuantise(float height);

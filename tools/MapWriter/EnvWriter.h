// Writes Environment chunks for tests, fuzzing and benchmarks: value tables, the base row, zone
// rows, tags and zone polygons, in the chunk's record order with one tag byte per record. Table
// entries are given as raw bytes made by the Entry helpers, so tests can also write values the
// reader must refuse.
#pragma once

#include <cstdint>
#include <vector>

using EnvWriterBytes = std::vector<uint8_t>;

struct EnvWriterZone {
    uint16_t row[8] = {};  // cloud plane, post, fog, light, name, sky, water, wind
    int32_t x = 0, y = 0;
    uint32_t inner = 0, outer = 0;
};

struct EnvWriterTag {
    uint16_t tag, index;  // index 0xFFFF: the base
    uint8_t flags;
};

struct EnvWriterPolygon {
    uint16_t zone;
    std::vector<float> points;  // x, y pairs
};

struct EnvWriterLayout {
    uint32_t version = 16;         // high half nonzero: 16-byte sky entries
    std::vector<EnvWriterBytes> tables[8];
    uint16_t baseRow[8] = {};
    uint8_t baseAngle = 32;
    std::vector<EnvWriterZone> zones;
    std::vector<EnvWriterTag> tags;
    std::vector<EnvWriterPolygon> polygons;
    bool writePolygons = false;
};

EnvWriterBytes EnvWriterCloud(uint8_t intensity, uint8_t fade, uint32_t height, uint8_t tiling, uint8_t speed,
                              uint16_t texture);
EnvWriterBytes EnvWriterPost(uint8_t bloom, uint8_t amountB, uint8_t amountA, const uint8_t tint[3]);
EnvWriterBytes EnvWriterFog(const uint8_t colour[3], uint32_t start, uint32_t end, int32_t heightStart, int32_t heightEnd);
EnvWriterBytes EnvWriterLight(const uint8_t secondary[3], uint8_t secondaryIntensity, const uint8_t sun[3],
                              uint8_t sunIntensity);
EnvWriterBytes EnvWriterName(uint16_t string);
// hazeOffset is written only for 16-byte entries (wide).
EnvWriterBytes EnvWriterSky(uint8_t domeScale, const uint16_t strings[4], uint8_t hazeDistance, uint16_t scroll1,
                            uint16_t scroll2, uint8_t sunSize, bool wide, uint8_t hazeOffset);
EnvWriterBytes EnvWriterWater(uint8_t mode, uint8_t flags, const float values[10], const uint8_t colourA[4],
                              const uint8_t colourB[4], uint16_t textureA, uint16_t textureB);
EnvWriterBytes EnvWriterWind(uint8_t direction, uint8_t elevation, uint8_t gust, uint8_t speed);
// One plain entry in every table (so that rows of zeros are valid).
void EnvWriterAddDefaults(EnvWriterLayout* layout);
// The whole chunk.
EnvWriterBytes EnvWriterBuild(const EnvWriterLayout& layout);

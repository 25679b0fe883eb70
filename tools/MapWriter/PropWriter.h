// Writes props chunks (map chunk 4) for tests, fuzz seeds and benchmarks: the Stripped
// stage as designers place props (angle and scale bytes, outline points relative to the
// prop) and the Bloated stage with vectors, scales, radii and path data as given. Written
// from the chunk format, independently of the client's reader.
#pragma once

#include <array>
#include <string>
#include <cstdint>
#include <utility>
#include <vector>

struct PropWriterStripped {
    uint16_t name = 0;
    std::array<float, 3> position{};
    std::array<uint8_t, 3> angles{};
    uint8_t scale = 128;
    uint8_t flags = 0;
    std::vector<std::array<int16_t, 2>> points;
};

struct PropWriterBloated {
    uint16_t name = 0;
    std::array<float, 3> position{}, up{0.0f, 0.0f, -1.0f}, forward{0.0f, 1.0f, 0.0f};
    float scale = 1.0f, radius = 0.0f;
    uint8_t flags = 0;
    std::vector<std::array<float, 2>> points;
};

// A path vertex of tag 1.
struct PropWriterPathVertex {
    float x, y, z;
    uint32_t plane, flags;
    uint16_t portal, portalPlane;
};

struct PropWriterChunk {
    uint8_t version = 17;
    std::vector<std::pair<uint16_t, uint16_t>> ids;       // {id, prop index}
    bool withTextures = false;
    std::vector<std::pair<uint16_t, uint16_t>> textures;  // {prop index, name index}
};

// The Stripped chunk: header, tag 0, tag 4, tag 6 (when asked), end.
std::vector<uint8_t> PropWriterStrip(const std::vector<PropWriterStripped>& props, const PropWriterChunk& chunk);
// The Bloated chunk: header, tags 0 to 4, tag 6 (when asked), end.
std::vector<uint8_t> PropWriterBloat(const std::vector<PropWriterBloated>& props,
                                     const std::vector<PropWriterPathVertex>& vertices,
                                     const std::vector<uint16_t>& planeTable,
                                     const std::vector<std::array<float, 2>>& portals, const PropWriterChunk& chunk);
// A names block: the names, each zero-terminated, then an empty one.
std::vector<char16_t> PropWriterNames(const std::vector<std::u16string>& names);

// Writes Bloated sight chunks (map chunk 17) for tests, fuzz seeds and benchmarks from a
// laid-out k-d tree of placements of convex-solid models. Nodes are written in index order
// (node 0 the root at offset 0), children by index. Written from the chunk format,
// independently of the client's reader.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

struct SightWriterSolid {
    uint32_t flags = 0xC;                       // 1, 2 state; 4, 8 categories
    std::vector<std::array<float, 4>> planes;   // inside where n . p + d <= 0
};

struct SightWriterModel {
    std::vector<SightWriterSolid> solids;
};

struct SightWriterPlacement {
    uint32_t model = 0;
    std::array<std::array<float, 4>, 3> toModel{};  // world to model rows (a, b, c, t)
    uint32_t id = 0xFFFFFFFF;
};

struct SightWriterNode {
    int32_t child0 = -1, child1 = -1;  // node indices, -1 none
    float split = 0.0f;
    std::vector<uint32_t> placements;
};

struct SightWriterLayout {
    std::vector<SightWriterNode> nodes;
    std::vector<SightWriterPlacement> placements;
    std::vector<SightWriterModel> models;
};

// The world-to-model rows of a model placed at position with scale (no rotation).
std::array<std::array<float, 4>, 3> SightWriterPlace(const std::array<float, 3>& position, float scale);
// An axis-aligned box solid from lo to hi.
SightWriterSolid SightWriterBox(const std::array<float, 3>& lo, const std::array<float, 3>& hi, uint32_t flags = 0xC);
// The Stripped chunk: the header and the end record.
std::vector<uint8_t> SightWriterStripped();
// The Bloated chunk.
std::vector<uint8_t> SightWriterBloat(const SightWriterLayout& layout);
// count cubes of side 2 * half (model 0) placed by a fixed-seed generator over a square of
// side extent around the origin (z from -2 * half to 0), in a tree split at the middle of
// each node's range until a node holds at most 4 placements; the positions are returned.
SightWriterLayout SightWriterScatter(uint32_t count, float extent, float half, uint32_t seed,
                                     std::vector<std::array<float, 3>>* positions);

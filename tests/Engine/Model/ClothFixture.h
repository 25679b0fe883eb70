// Stored cloth records for model tests, field by field, and a hanging grid to fill them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Engine/Model/ModelCloth.h"

namespace ClothFixture {

using Vertex = std::array<float, 5>;  // position and one texture pair

// A stored cloth record as the model file holds it.
struct Stored {
    std::vector<uint32_t> groups = {1};
    std::vector<uint32_t> transforms = {7};
    uint32_t material = 3;
    uint8_t flags = 0;
    float weight = 2.5f;
    uint8_t rigidness = 5;
    uint8_t bending = 0;
    uint8_t texCoordSets = 1;
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    uint16_t lockCount = 0;
    std::vector<uint32_t> groupIndices;  // 100 + i when left empty
    uint8_t shapeCount = 0;
    std::vector<std::pair<uint16_t, uint8_t>> softLocks;

    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> b;
        auto put = [&](const void* p, size_t n) {
            b.insert(b.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
        };
        auto u32 = [&](uint32_t v) { put(&v, 4); };
        auto u16 = [&](uint16_t v) { put(&v, 2); };
        auto u8 = [&](uint8_t v) { put(&v, 1); };
        u32(static_cast<uint32_t>(groups.size()));
        u32(static_cast<uint32_t>(transforms.size()));
        u32(material);
        u8(flags);
        put(&weight, 4);
        u8(rigidness);
        u8(bending);
        u8(texCoordSets);
        u16(static_cast<uint16_t>(vertices.size()));
        u32(static_cast<uint32_t>(indices.size()));
        u16(lockCount);
        u8(shapeCount);
        u16(static_cast<uint16_t>(softLocks.size()));
        for (uint32_t g : groups)
            u32(g);
        for (uint32_t t : transforms)
            u32(t);
        size_t groupCount = (flags & MODEL_CLOTH_ALL_GROUPS) ? vertices.size() : lockCount;
        for (size_t i = 0; i < groupCount; ++i)
            u32(groupIndices.empty() ? static_cast<uint32_t>(100 + i) : groupIndices[i]);
        for (const Vertex& v : vertices) {
            put(v.data(), texCoordSets ? 20 : 12);
            for (uint32_t k = 1; k < texCoordSets; ++k)
                put(std::array<float, 2>{}.data(), 8);
        }
        for (uint16_t i : indices)
            u16(i);
        for (uint32_t s = 0; s < shapeCount; ++s) {
            uint8_t shape[MODEL_CLOTH_SHAPE_BYTES];
            for (uint32_t k = 0; k < sizeof(shape); ++k)
                shape[k] = static_cast<uint8_t>(s * 40 + k);
            put(shape, sizeof(shape));
        }
        for (auto [v, w] : softLocks) {
            u16(v);
            u8(w);
        }
        return b;
    }
};

// A cloth hanging from its top row: a w x h grid of quads, the top row's w + 1 vertices
// locked and first.
inline Stored Hanging(int w, int h, float xOffset = 0.0f) {
    Stored s;
    auto index = [&](int x, int y) { return static_cast<uint16_t>(y * (w + 1) + x); };
    for (int y = 0; y <= h; ++y) {
        for (int x = 0; x <= w; ++x)
            s.vertices.push_back({xOffset + float(x), float(y), 0.1f * float(x * y % 3), float(x) / float(w),
                                  float(y) / float(h)});
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            s.indices.insert(s.indices.end(), {index(x, y), index(x + 1, y), index(x, y + 1)});
            s.indices.insert(s.indices.end(), {index(x + 1, y), index(x + 1, y + 1), index(x, y + 1)});
        }
    }
    s.lockCount = static_cast<uint16_t>(w + 1);
    return s;
}

// An expanded 4 x 4 hanging cloth on transform 0, with a reduced level unless the stored
// flags ask for none; empty when the expansion fails.
inline std::vector<uint8_t> ExpandedHanging(uint8_t flags = 0, uint32_t material = 0) {
    Stored stored = Hanging(4, 4);
    stored.transforms = {0};
    stored.groupIndices.assign(stored.vertices.size(), 0);
    stored.material = material;
    stored.flags = flags;
    const std::vector<uint8_t> bytes = stored.Bytes();
    TArray<uint8_t> out;
    if (!ModelClothExpand(1, bytes.data(), uint32_t(bytes.size()), &out))
        return {};
    return std::vector<uint8_t>(out.begin(), out.end());
}

}  // namespace ClothFixture

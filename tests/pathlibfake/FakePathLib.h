// The stand-in path-finding plug-in's mesh format ("tok"): u32 FAKE_PATH_LIB_MAGIC, u32 cell
// count, then per cell u32 corner count, the corners counter-clockwise as i32 (x, y) and
// the f32 height of its floor. Cells are convex; cells that share an edge are walked
// across, every other edge is a wall. Shapes are taken as points.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

inline constexpr uint32_t FAKE_PATH_LIB_MAGIC = 0x4D50534B;

struct FakePathLibCell {
    std::vector<std::pair<int32_t, int32_t>> corners;
    float height;
};

inline std::vector<uint8_t> FakePathLibMesh(const std::vector<FakePathLibCell>& cells) {
    std::vector<uint8_t> out;
    // Byte by byte: gcc 12 at -O3 takes a range insert into the empty vector for a write
    // past its end (-Wstringop-overflow, a false positive).
    auto put = [&](const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i)
            out.push_back(static_cast<const uint8_t*>(p)[i]);
    };
    const uint32_t head[2] = {FAKE_PATH_LIB_MAGIC, uint32_t(cells.size())};
    put(head, sizeof(head));
    for (const FakePathLibCell& cell : cells) {
        const uint32_t n = uint32_t(cell.corners.size());
        put(&n, 4);
        for (const auto& c : cell.corners) {
            put(&c.first, 4);
            put(&c.second, 4);
        }
        put(&cell.height, 4);
    }
    return out;
}

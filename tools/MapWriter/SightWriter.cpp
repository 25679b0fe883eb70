/*
 * Flattens a tree of placements and their convex models into a chunk whose parts refer to each
 * other by byte offset. SightWriterScatter makes a layout from generated positions, with Build
 * sorting them into nodes, and SightWriterBloat turns the layout's indices into offsets. Nodes and
 * solids are referred to before their place is known, so their offset fields are reserved first
 * and patched with PutAt.
 */
#include "SightWriter.h"

#include <cstring>

namespace {

using Bytes = std::vector<uint8_t>;

template <typename T>
void Put(Bytes* out, T value) {
    uint8_t b[sizeof(T)];
    std::memcpy(b, &value, sizeof(T));
    // Byte by byte: gcc 12 at -O3 takes a range insert into a small vector for an access
    // out of bounds (-Warray-bounds, a false positive in the standard header).
    for (uint8_t byte : b)
        out->push_back(byte);
}

// Overwrites bytes that must already exist, as it doesn't grow the buffer. The address is taken
// anew on each call, so earlier growth does no harm.
template <typename T>
void PutAt(Bytes* out, size_t at, T value) {
    std::memcpy(out->data() + at, &value, sizeof(T));
}

void Record(Bytes* out, uint8_t tag, const Bytes& body) {
    Put<uint8_t>(out, tag);
    Put<uint32_t>(out, uint32_t(body.size()));
    out->insert(out->end(), body.begin(), body.end());
}

// The ground range a node covers. It serves to choose the split; placements aren't clipped to it.
struct Rect {
    float x0, y0, x1, y1;
};

// Splits on x at even depths and on y at odd ones, at the middle of the node's range.
// A placement whose box crosses the split stays in the node.
int32_t Build(SightWriterLayout* layout, const std::vector<std::array<float, 3>>& at, float half,
              std::vector<uint32_t> items, Rect r, uint32_t depth) {
    // Taking the index before recursing puts a parent ahead of its subtree, so the first call
    // makes node 0. Nodes are reached by index because recursion grows the vector and can move its
    // elements.
    const int32_t index = int32_t(layout->nodes.size());
    layout->nodes.emplace_back();
    const bool onX = depth % 2 == 0;
    const float split = onX ? (r.x0 + r.x1) * 0.5f : (r.y0 + r.y1) * 0.5f;
    layout->nodes[index].split = split;
    // The depth limit ends the recursion for placements that splitting can't separate, such as
    // several at one point. A leaf keeps its child indices at -1.
    if (items.size() <= 4 || depth > 24) {
        layout->nodes[index].placements = items;
        return index;
    }
    std::vector<uint32_t> low, high, kept;
    // With split 0 and half 1, a centre at -1 goes low since its box just touches the split, 1
    // stays in the node, and 1.5 goes high.
    for (uint32_t i : items) {
        const float c = onX ? at[i][0] : at[i][1];
        (c + half <= split ? low : c - half > split ? high : kept).push_back(i);
    }
    layout->nodes[index].placements = kept;
    Rect lowRect = r, highRect = r;
    (onX ? lowRect.x1 : lowRect.y1) = split;
    (onX ? highRect.x0 : highRect.y0) = split;
    // Both children are made even when their lists are empty, so an inner node has two. The whole
    // low subtree is numbered before the high child.
    const int32_t child0 = Build(layout, at, half, low, lowRect, depth + 1);
    const int32_t child1 = Build(layout, at, half, high, highRect, depth + 1);
    layout->nodes[index].child0 = child0;
    layout->nodes[index].child1 = child1;
    return index;
}

}  // namespace

// Each row computes (world - position) / scale. For position 10 and scale 2, world 14 maps to 7 -
// 5 = 2. The scale must not be zero.
std::array<std::array<float, 4>, 3> SightWriterPlace(const std::array<float, 3>& position, float scale) {
    std::array<std::array<float, 4>, 3> rows{};
    for (int i = 0; i < 3; ++i) {
        rows[i][i] = 1.0f / scale;
        rows[i][3] = -position[i] / scale;
    }
    return rows;
}

// Each axis gives two planes, x - hi and lo - x. From 1 to 3, x = 2 gives -1 for both and is
// inside, while x = 4 gives 1 for the first and is outside.
SightWriterSolid SightWriterBox(const std::array<float, 3>& lo, const std::array<float, 3>& hi, uint32_t flags) {
    SightWriterSolid solid;
    solid.flags = flags;
    for (int axis = 0; axis < 3; ++axis) {
        std::array<float, 4> up{}, down{};
        up[axis] = 1.0f;
        up[3] = -hi[axis];
        down[axis] = -1.0f;
        down[3] = lo[axis];
        solid.planes.push_back(up);
        solid.planes.push_back(down);
    }
    return solid;
}

std::vector<uint8_t> SightWriterStripped() {
    Bytes out;
    Put<uint32_t>(&out, 0x53474854);
    Put<uint32_t>(&out, 2);
    // The end record here is a bare tag without a length, unlike the one SightWriterBloat writes.
    Put<uint8_t>(&out, 255);
    return out;
}

std::vector<uint8_t> SightWriterBloat(const SightWriterLayout& layout) {
    Bytes nodes, placements, models;
    std::vector<uint32_t> offsets;
    for (const SightWriterNode& n : layout.nodes) {
        offsets.push_back(uint32_t(nodes.size()));
        // Room for the two child offsets, filled in below once the later nodes have their places.
        // A node takes 16 bytes plus 4 per placement, so after a root with two placements node 1
        // starts at 24.
        nodes.resize(nodes.size() + 8);
        Put(&nodes, n.split);
        Put<uint32_t>(&nodes, uint32_t(n.placements.size()));
        for (uint32_t p : n.placements)
            Put(&nodes, p);
    }
    for (size_t i = 0; i < layout.nodes.size(); ++i) {
        const SightWriterNode& n = layout.nodes[i];
        // Offset 0 is the root, which is nobody's child in a tree, so it can stand for no child.
        PutAt<uint32_t>(&nodes, offsets[i], n.child0 < 0 ? 0 : offsets[n.child0]);
        PutAt<uint32_t>(&nodes, offsets[i] + 4, n.child1 < 0 ? 0 : offsets[n.child1]);
    }
    // Models are laid out before the placements, which need their offsets, although the placements
    // record comes first in the chunk.
    std::vector<uint32_t> modelOffsets;
    for (const SightWriterModel& m : layout.models) {
        const size_t at = models.size();
        modelOffsets.push_back(uint32_t(at));
        Put<uint32_t>(&models, uint32_t(m.solids.size()));
        // A table of solid offsets follows the count, measured from the start of the models body.
        // With a single solid in the first model, that solid starts at 8.
        models.resize(models.size() + 4 * m.solids.size());
        for (size_t s = 0; s < m.solids.size(); ++s) {
            PutAt<uint32_t>(&models, at + 4 + 4 * s, uint32_t(models.size()));
            Put(&models, m.solids[s].flags);
            Put<uint32_t>(&models, uint32_t(m.solids[s].planes.size()));
            for (const auto& p : m.solids[s].planes)
                for (float f : p)
                    Put(&models, f);
        }
    }
    for (const SightWriterPlacement& p : layout.placements) {
        // An index past the model list is written unchanged instead of as an offset.
        Put<uint32_t>(&placements, p.model < modelOffsets.size() ? modelOffsets[p.model] : p.model);
        for (const auto& row : p.toModel)
            for (float f : row)
                Put(&placements, f);
        Put(&placements, p.id);
    }
    Bytes out;
    Put<uint32_t>(&out, 0x53474854);
    Put<uint32_t>(&out, 2);
    Record(&out, 0, nodes);
    Record(&out, 1, placements);
    Record(&out, 2, models);
    Record(&out, 255, {});
    return out;
}

SightWriterLayout SightWriterScatter(uint32_t count, float extent, float half, uint32_t seed,
                                     std::vector<std::array<float, 3>>* positions) {
    SightWriterLayout layout;
    layout.models.push_back({{SightWriterBox({-half, -half, -2.0f * half}, {half, half, 0.0f})}});
    // A zero state would stay zero under multiplication, so seed 0 is replaced by 1.
    uint64_t state = seed ? seed : 1;
    auto next = [&state] {
        state = state * 48271 % 2147483647;
        return float(state) / 2147483647.0f;
    };
    std::vector<std::array<float, 3>> at;
    std::vector<uint32_t> items;
    for (uint32_t i = 0; i < count; ++i) {
        // Elements of a braced list are evaluated left to right, so x is drawn before y and a seed
        // gives the same positions again.
        at.push_back({(next() - 0.5f) * extent, (next() - 0.5f) * extent, 0.0f});
        SightWriterPlacement p;
        p.toModel = SightWriterPlace(at.back(), 1.0f);
        layout.placements.push_back(p);
        items.push_back(i);
    }
    const float h = extent * 0.5f;
    Build(&layout, at, half, items, {-h, -h, h, h}, 0);
    if (positions)
        *positions = at;
    return layout;
}

/*
 * Loads sight chunks, answers segment queries on them and builds new chunks from stripped ones. An
 * import copies the three records into CSight, then checks models through the placements and nodes
 * against the placement count. Queries afterwards follow raw byte offsets without further checks,
 * so these arrays must not change after import. A query walks the tree, and each node it reaches
 * hands its placements to a solid test that lowers one shared fraction. It writes the counter,
 * stamps and stack in CSight, so two queries on one object must not overlap.
 */
#include "Engine/Map/Sight/StApi.h"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Sight/StBuild.h"
#include "Engine/Map/Services/MsChunk.h"

namespace {

// Bytes before a node's placement list: the offsets of child 0 and child 1, the split as a float,
// and the number of placements. Indices follow, four bytes each, so a node with 3 placements takes
// 28 bytes.
constexpr uint32_t kNodeHeader = 16;

// One placement exactly as stored, which lets Import fill the array with one memcpy. model is a
// byte offset into CSight::models, not an index.
struct StPlacement {
    uint32_t model;
    float transform[3][4];  // world to model, rows (a, b, c, t)
    uint32_t id;
};
static_assert(sizeof(StPlacement) == SIGHT_PLACEMENT_BYTES);

// One sub-segment waiting to be walked through a node.
struct Visit {
    uint32_t node;
    // Nodes do not store their axis: the root splits x (0) and each level flips it, so the walk
    // carries it along.
    uint32_t axis;
    Coord3f s, e;
};

template <typename T>
T Load(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

}  // namespace

struct CSight {
    std::vector<uint8_t> nodes;
    std::vector<StPlacement> placements;
    std::vector<uint8_t> models;
    // From placement id to index; ids of 0xFFFFFFFF are left out.
    std::unordered_map<uint32_t, uint32_t> ids;
    std::vector<uint32_t> stamps;
    // 0 after import, so solids with a state flag do not block until StSetPlacementState is
    // called.
    std::vector<uint32_t> states;
    uint32_t counter = 0;
    std::vector<Visit> stack;  // sized at import (a node is visited once a query): a query allocates nothing
};

namespace {

bool Refuse(const char16_t* what, uint32_t value) {
    LogMsg(LOG_TYPE_ERROR, u"StImport: %s (%u)", what, value);
    return false;
}

bool ReadRecord(const uint8_t** cursor, const uint8_t* end, uint32_t tag, std::vector<uint8_t>* out) {
    uint32_t bytes = 0;
    if (!MsChunkReadRecord(MAP_STAGE_BLOAT, cursor, end, tag, &bytes))
        return false;
    out->assign(*cursor, *cursor + bytes);
    *cursor += bytes;
    return true;
}

// A model offset holds its solid table, and every solid its planes.
bool CheckModel(const std::vector<uint8_t>& models, uint32_t offset) {
    const uint64_t size = models.size();
    // Summed in 64 bits so that a huge offset or count cannot wrap round and pass.
    if (uint64_t(offset) + 4 > size)
        return false;
    const uint32_t solids = Load<uint32_t>(&models[offset]);
    if (offset + 4 + 4ull * solids > size)
        return false;
    for (uint32_t s = 0; s < solids; ++s) {
        const uint32_t at = Load<uint32_t>(&models[offset + 4 + 4 * s]);
        if (uint64_t(at) + 8 > size)
            return false;
        const uint32_t planes = Load<uint32_t>(&models[at + 4]);
        if (at + 8 + 16ull * planes > size)
            return false;
    }
    return true;
}

// The nodes form a tree from offset 0: each node lies inside the bytes, lists placements
// that exist, and has children past itself that no other node names.
bool CheckNodes(CSight* sight) {
    const std::vector<uint8_t>& nodes = sight->nodes;
    if (nodes.empty())
        return true;
    const uint64_t size = nodes.size();
    std::vector<bool> seen(size, false);
    std::vector<uint32_t> pending{0};
    seen[0] = true;
    uint32_t count = 0;
    while (!pending.empty()) {
        const uint32_t at = pending.back();
        pending.pop_back();
        ++count;
        if (uint64_t(at) + kNodeHeader > size)
            return Refuse(u"node past the node bytes", at);
        const uint32_t n = Load<uint32_t>(&nodes[at + 12]);
        if (at + kNodeHeader + 4ull * n > size)
            return Refuse(u"node placements past the node bytes", at);
        for (uint32_t i = 0; i < n; ++i)
            if (Load<uint32_t>(&nodes[at + kNodeHeader + 4 * i]) >= sight->placements.size())
                return Refuse(u"placement index past the placements", at);
        for (uint32_t c = 0; c < 2; ++c) {
            // Offsets that must grow rule out cycles, and seen rules out two parents; together
            // they bound the walk in StQuery. Offset 0 is the root, which is nobody's child, so it
            // can stand for no child.
            const uint32_t child = Load<uint32_t>(&nodes[at + 4 * c]);
            if (!child)
                continue;
            if (child <= at || child >= size || seen[child])
                return Refuse(u"bad child offset", child);
            seen[child] = true;
            pending.push_back(child);
        }
    }
    sight->stack.resize(count + 1);
    return true;
}

bool Import(CSight* sight, uint32_t bytes, const uint8_t* data) {
    const uint8_t* cursor = data;
    const uint8_t* end = data + bytes;
    if (bytes < 8 || Load<uint32_t>(data) != SIGHT_MAGIC || Load<uint32_t>(data + 4) != SIGHT_VERSION)
        return false;
    cursor += 8;
    std::vector<uint8_t> placements;
    if (!ReadRecord(&cursor, end, 0, &sight->nodes) || !ReadRecord(&cursor, end, 1, &placements) ||
        placements.size() % SIGHT_PLACEMENT_BYTES || !ReadRecord(&cursor, end, 2, &sight->models))
        return false;
    const uint32_t count = uint32_t(placements.size() / SIGHT_PLACEMENT_BYTES);
    sight->placements.resize(count);
    if (count)
        std::memcpy(sight->placements.data(), placements.data(), placements.size());
    for (uint32_t i = 0; i < count; ++i) {
        if (!CheckModel(sight->models, sight->placements[i].model))
            return Refuse(u"placement of a bad model offset", i);
        if (sight->placements[i].id != 0xFFFFFFFF)
            sight->ids.emplace(sight->placements[i].id, i);
    }
    if (!CheckNodes(sight))
        return false;
    // StQuery raises the counter before using it, so a stamp of 0 does not match the first query's
    // 1.
    sight->stamps.assign(count, 0);
    sight->states.assign(count, 0);
    std::vector<uint8_t> none;
    return ReadRecord(&cursor, end, 255, &none);
}

Coord3f ToModel(const float m[3][4], const Coord3f& p) {
    return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
            m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
            m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
}

// The entry fraction of the segment into the solid (grown by radius), or false.
bool Clip(const uint8_t* planes, uint32_t count, const Coord3f& s, const Coord3f& e, float radius, float* f) {
    // g is the latest entry and h the earliest exit so far, as fractions of the segment; g stays
    // at -1 until a plane is entered. For a slab from x = 2 to 3 and a segment from 0 to 4, the
    // near plane gives t = 2, u = -2, g = 0.5 and the far one t = -3, u = 1, h = 0.75; g < h, so
    // the result is 0.5.
    float g = -1.0f, h = 1.0f;
    bool startOut = false, endOut = false;
    const Coord3f dir{e.x - s.x, e.y - s.y, e.z - s.z};
    for (uint32_t i = 0; i < count; ++i) {
        float p[4];
        std::memcpy(p, planes + 16 * i, 16);
        // A point is inside a plane when n . p + d <= 0, so a smaller d moves the plane outward.
        const float d = p[3] - radius;
        const float t = p[0] * s.x + p[1] * s.y + p[2] * s.z + d;
        const float u = p[0] * e.x + p[1] * e.y + p[2] * e.z + d;
        if (t > 0.0f && u > 0.0f)
            return false;
        if (t > 0.0f)
            startOut = true;
        // With a radius only planes the segment runs against are clipped, so exits do not lower h.
        const bool facing = radius <= 0.0f || p[0] * dir.x + p[1] * dir.y + p[2] * dir.z < 0.0f;
        // Both ends inside leave the limits alone. Without a radius, a segment lying in the plane
        // (t = u = 0) divides to +infinity, which fmin ignores.
        if (facing && !(t < 0.0f && u < 0.0f)) {
            if (t > u)
                g = std::fmax(g, (t - 1e-8f) / (t - u));
            else
                h = std::fmin(h, (t + 1e-8f) / (t - u));
        }
        if (u > 0.0f)
            endOut = true;
    }
    if (radius > 0.0f) {
        if (!startOut) {
            *f = 0.0f;  // starting inside the grown solid
            return true;
        }
        if ((h <= g && endOut) || g <= -1.0f)
            return false;
        *f = std::fmax(g, 0.0f);
        return true;
    }
    // Without a radius a start inside the solid does not block, unlike above. g < h is required
    // only when the end lies outside.
    if (!(startOut && g > -1.0f && (g < h || !endOut)))
        return false;
    *f = std::fmax(g, 0.0f);
    return true;
}

// Lowers *fraction to the nearest entry among the node's placements this query has not met yet. It
// takes the whole segment, not the piece in the node: the stamp skips the placement in later
// nodes, and fractions of one common segment stay comparable because an affine transform keeps
// them.
void TestPlacements(CSight* sight, uint32_t node, const Coord3f& from, const Coord3f& to, uint32_t mask, float radius,
                    float* fraction) {
    const uint8_t* n = &sight->nodes[node];
    const uint32_t count = Load<uint32_t>(n + 12);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t index = Load<uint32_t>(n + kNodeHeader + 4 * i);
        if (sight->stamps[index] == sight->counter)
            continue;
        sight->stamps[index] = sight->counter;
        const StPlacement& placement = sight->placements[index];
        const Coord3f s = ToModel(placement.transform, from), e = ToModel(placement.transform, to);
        const uint8_t* model = &sight->models[placement.model];
        const uint32_t solids = Load<uint32_t>(model);
        const uint32_t state = sight->states[index];
        for (uint32_t k = 0; k < solids; ++k) {
            const uint8_t* solid = &sight->models[Load<uint32_t>(model + 4 + 4 * k)];
            const uint32_t flags = Load<uint32_t>(solid);
            if (!(flags & mask & SIGHT_SOLID_CATEGORY))
                continue;
            // A solid with both state flags never counts, as the state cannot be 1 and 2 at once.
            if (((flags & SIGHT_SOLID_STATE1) && state != 1) || ((flags & SIGHT_SOLID_STATE2) && state != 2))
                continue;
            float f = 1.0f;
            if (Clip(solid + 8, Load<uint32_t>(solid + 4), s, e, radius, &f))
                *fraction = std::fmin(*fraction, f);
        }
    }
}

float Axis(const Coord3f& p, uint32_t axis) {
    return axis ? p.y : p.x;
}

}  // namespace

CSight* StCreate(const uint32_t*, const float*) {
    return new CSight;
}

CSight* StImport(const uint32_t*, const float*, uint32_t bytes, const void* data) {
    ASSERTMSG(data || !bytes, "bloatData || !bloatDataLength");
    auto* sight = new CSight;
    if (data && Import(sight, bytes, static_cast<const uint8_t*>(data)))
        return sight;
    delete sight;
    return nullptr;
}

// Checks the header and the end record before anything is appended, so a refusal leaves output as
// it was.
bool StStrip(MapConversionState* state, uint32_t, uint32_t bytes, const void* data, CProps* props, CZones* zones,
             MsProgress*, TArray<uint8_t>* output) {
    ASSERTMSG(data || !bytes, "stripData || !stripDataLength");
    ASSERTMSG(output, "buffer");
    const auto* at = static_cast<const uint8_t*>(data);
    if (!data || bytes < 8 || Load<uint32_t>(at) != SIGHT_MAGIC || Load<uint32_t>(at + 4) != SIGHT_VERSION) {
        LogMsg(LOG_TYPE_ERROR, u"StStrip: header missing or of another kind");
        return false;
    }
    const uint8_t* cursor = at + 8;
    if (!MsChunkReadRecord(MAP_STAGE_STRIP, &cursor, at + bytes, 255, nullptr)) {
        LogMsg(LOG_TYPE_ERROR, u"StStrip: end record missing");
        return false;
    }
    static const float kNoRect[4] = {0, 0, 0, 0};
    TArray<uint8_t> records[3];
    StBuild(props, zones, state ? state->params.rect : kNoRect, &records[0], &records[1], &records[2]);
    // The header is carried over, and the records go out in the order Import reads them: nodes,
    // placements, models, then an empty 255.
    output->AppendRun(at, 8);
    for (uint32_t tag = 0; tag < 3; ++tag) {
        MsChunkBeginRecord(MAP_STAGE_BLOAT, tag, records[tag].Count(), nullptr, output);
        output->AppendRun(records[tag].Ptr(), records[tag].Count());
    }
    MsChunkBeginRecord(MAP_STAGE_BLOAT, 255, 0, nullptr, output);
    return true;
}

void StDestroy(CSight* sight) {
    delete sight;
}

void StSetPlacementState(CSight* sight, uint32_t id, uint32_t state) {
    ASSERTMSG(sight, "sight");
    auto found = sight->ids.find(id);
    if (found != sight->ids.end())
        sight->states[found->second] = state;
}

// Does not stop at the first hit: nodes are not visited in order of distance, so the nearest
// fraction is known only once the stack is empty. An entry at exactly 1 counts as not blocked.
uint32_t StQuery(CSight* sight, const Coord3f& from, const Coord3f& to, uint32_t mask, float* fraction,
                 float radius) {
    ASSERTMSG(sight, "sight");
    if (sight->nodes.empty())
        return 0;
    if (!mask)
        mask = 8;
    *fraction = 1.0f;
    ++sight->counter;
    // Every node is reached from its one parent, so the stack never holds more than the nodes.
    Visit* stack = sight->stack.data();
    size_t depth = 0;
    stack[depth++] = {0, 0, from, to};
    while (depth) {
        const Visit v = stack[--depth];
        TestPlacements(sight, v.node, from, to, mask, radius, fraction);
        const uint8_t* n = &sight->nodes[v.node];
        const uint32_t child0 = Load<uint32_t>(n), child1 = Load<uint32_t>(n + 4);
        const float split = Load<float>(n + 8);
        const uint32_t next = v.axis ^ 1;
        const float m = Axis(v.s, v.axis) - split, l = Axis(v.e, v.axis) - split;
        if (radius > 0.0f) {
            // Within the radius of the split the grown solids of either side can block:
            // both children take the whole sub-segment.
            if (child1 && !(m <= -radius && l <= -radius))
                stack[depth++] = Visit{child1, next, v.s, v.e};
            if (child0 && !(m > radius && l > radius))
                stack[depth++] = Visit{child0, next, v.s, v.e};
            continue;
        }
        if (m > 0.0f && l > 0.0f) {
            if (child1)
                stack[depth++] = Visit{child1, next, v.s, v.e};
        } else if (m <= 0.0f && l <= 0.0f) {
            if (child0)
                stack[depth++] = Visit{child0, next, v.s, v.e};
        } else {
            // The ends lie on different sides, so m - l is not 0. With x from 2 to 10 and the
            // split at 4, m = -2, l = 6 and t = 0.25, which puts c at x = 4; as m < l, child 0
            // gets s to c.
            const float t = m / (m - l);
            const Coord3f c{v.s.x + t * (v.e.x - v.s.x), v.s.y + t * (v.e.y - v.s.y), v.s.z + t * (v.e.z - v.s.z)};
            // Child 0 takes the part at or below the split.
            if (child1)
                stack[depth++] = m < l ? Visit{child1, next, c, v.e} : Visit{child1, next, v.s, c};
            if (child0)
                stack[depth++] = m < l ? Visit{child0, next, v.s, c} : Visit{child0, next, c, v.e};
        }
    }
    return *fraction < 1.0f ? 1 : 0;
}

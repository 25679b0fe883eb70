// Population of one level cell: five fixed slots, each filled by the first layer whose
// seeded draws, pattern, zone containment, coarser placements and ground tests allow it.
// Every draw comes from a generator seeded by the cell, the level and the zone seed, in a
// fixed order per slot, so a cell always receives the same placements.
#include <cmath>

#include "Base/Os/Assert.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Zones/ZnInternal.h"

namespace {

// Fills a cell with placements. ZnPopulateCell asks the partition for nearby zones, keeps their
// layers of this level and passes them to PopulateSlots, which tries them in order on the slots
// still free. A candidate that passes the density draw and the zone, overlap and ground tests
// becomes a record in ZnCreateProp, and the records go to ZnLevelStoreCell. The reusable arrays in
// CZoneSet carry the layers between the steps and are empty between calls. With m_target set, the
// same path reports placements in place of creating models.
constexpr float kSlots[IZones::SLOTS_PER_CHUNK][2] = {{0.6f, 0.8f}, {0.8f, 0.2f}, {0.4f, 0.4f}, {0.0f, 0.6f}, {0.2f, 0.0f}};
constexpr float kTwoPi = 6.2831854820251465f;
constexpr float kTile = 96.0f;

uint64_t CellKey(uint32_t L, int32_t x, int32_t y) {
    return uint64_t(L) << 60 | (uint64_t(uint32_t(x)) & 0x3FFFFFFF) << 30 | (uint64_t(uint32_t(y)) & 0x3FFFFFFF);
}

float DistSq(const Coord2f& p, const Coord3f& q) {
    float dx = p.x - q.x, dy = p.y - q.y;
    return dx * dx + dy * dy;
}

bool OverlapsPlacement(const Coord2f& p, float r, const IZones::Prop& prop) {
    float reach = prop.layer->clearance + r;
    return DistSq(p, prop.position) < reach * reach;
}

// Whether the candidate comes too close to a placement of a coarser level.
bool OverlapsCoarser(CZones* zones, uint32_t L, int32_t x, int32_t y, const Coord2f& p, float r) {
    for (uint32_t coarse = L + 1; coarse < ZONE_LEVEL_COUNT; ++coarse) {
        // The quarter of the coarser cell that this cell fills, taken before the halving: cell (5,
        // 2) is quarter 1 of coarser cell (2, 1).
        uint32_t q = uint32_t(x & 1) + 2 * uint32_t(y & 1);
        x >>= 1;
        y >>= 1;
        uint32_t count, mask;
        IZones::Prop* props = ZnLevelGetCell(zones, coarse, x, y, &count, &mask);
        for (uint32_t i = 0; i < count; ++i)
            if (OverlapsPlacement(p, r, props[i]))
                return true;
        const int32_t* map = zones->grid.m_levels[coarse].mapRect;
        // Slot 0 spans 0.6 to 1.0 of a cell in x and 0.8 to 1.2 in y, so it can reach into quarter
        // 1 of the cell at y + 1. Slot 1 reaches into quarter 0 of the cell at x + 1 in the same
        // way.
        if (q == 1 && y > map[1]) {
            props = ZnLevelGetCell(zones, coarse, x, y - 1, &count, &mask);
            if ((mask & 1) && OverlapsPlacement(p, r, props[0]))
                return true;
        }
        if (q == 0 && x > map[0]) {
            props = ZnLevelGetCell(zones, coarse, x - 1, y, &count, &mask);
            if ((mask & 2) && OverlapsPlacement(p, r, props[(mask & 1) ? 1 : 0]))
                return true;
        }
    }
    return false;
}

}  // namespace

// Returns 2 to reject, 0 to accept, and 1 to accept a prop whose model is created with flag 0x40.
// The normal is written just for FLAT and STEEP variants; otherwise the caller's zero vector
// stays, and ZnOrientProp queries the normal itself if it needs one.
uint32_t ZnGroundTest(CZones* zones, const Coord2f& p, float r, float zoneHeight, uint32_t flags, Coord3f* normal) {
    CTerrain* terrain = zones->zones.m_terrain;
    const float* m = zones->grid.m_mapRect;
    if (!(m[0] < p.x && p.x < m[2] && m[1] < p.y && p.y < m[3]))
        return 2;
    if (!terrain)
        return 2;  // no ground to stand on
    // Columns count from the left edge and rows from the top, so the larger y gives the smaller
    // row. The far bounds take one more tile: with m[0] = 0, x 100 and r 10, the circle touches
    // tiles 0 and 1 and the columns run from 0 to 2.
    int32_t c0 = MathFloorToInt((MathMax(m[0], p.x - r) - m[0]) / kTile);
    int32_t c1 = MathCeilToInt((MathMin(m[2], p.x + r + kTile) - m[0]) / kTile);
    int32_t r0 = MathFloorToInt((m[3] - MathMin(m[3], p.y + r)) / kTile);
    int32_t r1 = MathCeilToInt((m[3] - MathMax(m[1], p.y - r - kTile)) / kTile);
    ASSERTMSG(c1 >= c0 && r1 >= r0, "MathRectIsValid(rect)");
    TrnRect vertices;
    TrnGetVertexRect(&vertices, terrain);
    TrnRect rect = {uint32_t(std::max(c0, 0)), uint32_t(std::max(r0, 0)),
                    std::min(uint32_t(std::max(c1, 0)), vertices.x1), std::min(uint32_t(std::max(r1, 0)), vertices.y1)};
    if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1)
        return 0;
    uint32_t cells = (rect.x1 - rect.x0) * (rect.y1 - rect.y0);
    uint32_t kindCount = 0;
    const uint32_t* kinds = TrnMapGetTileKinds(terrain, &kindCount);
    CTrnMapIter iter;
    TrnMapIterInitRect(&iter, terrain, rect);
    for (uint32_t i = 0; i < cells; ++i, TrnMapIterNext(&iter)) {
        uint32_t type = iter.Byte();
        ASSERTMSG(type < kindCount, "ptr.Curr() < flagCount");
        uint32_t f = kinds[type];
        if ((f & 0x2) && !(flags & IZones::VARIANT_ON_BLOCKED_TILES))
            return 2;
        if ((flags & IZones::VARIANT_ONLY_MARKED_TILES) && !(f & 0x40))
            return 2;
    }
    if (!(flags & IZones::VARIANT_NO_HEIGHT_TEST)) {
        TrnMapIterInit(&iter, terrain, rect);
        for (uint32_t i = 0; i < cells; ++i, TrnMapIterNext(&iter)) {
            float h = iter.Height();
            // One sample out of range rejects the spot, and DEEP takes precedence over the other
            // flags. For a zone height of 100, Height() must be at least 220 with DEEP, at least
            // 100 with AT_ZONE_HEIGHT or AT_OR_BELOW, and at most 84 otherwise.
            if (flags & IZones::VARIANT_DEEP) {
                if (h < zoneHeight + 120.0f)
                    return 2;
            } else if (flags & (IZones::VARIANT_AT_ZONE_HEIGHT | IZones::VARIANT_AT_OR_BELOW)) {
                if (h < zoneHeight)
                    return 2;
            } else if (h > zoneHeight - 16.0f) {
                return 2;
            }
        }
    }
    if (flags & IZones::VARIANT_FLAT) {
        TrnQueryGroundNormalAt(terrain, {p.x, p.y, 0.0f}, normal);
        // Compares squared slopes, so the normal needs no unit length. 2.9929 is 1.73 squared,
        // which rejects ground tilted more than about 30 degrees; STEEP uses 0.577 squared and
        // rejects ground tilted less than about 60.
        if ((normal->x * normal->x + normal->y * normal->y) * 2.9929001331329346f > normal->z * normal->z)
            return 2;
    } else if (flags & IZones::VARIANT_STEEP) {
        TrnQueryGroundNormalAt(terrain, {p.x, p.y, 0.0f}, normal);
        if ((normal->x * normal->x + normal->y * normal->y) * 0.332929f < normal->z * normal->z)
            return 2;
    }
    if (r <= 76.8f && TrnQueryLightAlphaFull(terrain, {p.x, p.y, 0.0f}))
        return 1;
    return 0;
}

namespace {

void ZnOrientProp(CZones* zones, uint32_t flags, Coord3f normal, const Coord2f& p, float yaw, IZones::Prop* prop) {
    prop->up = {0.0f, 0.0f, -1.0f};
    prop->forward = {std::cos(yaw), std::sin(yaw), 0.0f};
    if (!(flags & (IZones::VARIANT_STEEP | IZones::VARIANT_FOLLOW_NORMAL | IZones::VARIANT_PART_NORMAL)))
        return;
    if (normal.z == 0.0f && zones->zones.m_terrain)
        TrnQueryGroundNormalAt(zones->zones.m_terrain, {p.x, p.y, 0.0f}, &normal);
    // A STEEP prop stays upright and faces along the horizontal part of the normal; if that part
    // is zero, it keeps the direction of the yaw.
    if (flags & IZones::VARIANT_STEEP) {
        if (normal.x != 0.0f || normal.y != 0.0f)
            MathNormalize(&prop->forward, {normal.x, normal.y, 0.0f});
        return;
    }
    Coord3f g = normal;
    // PART_NORMAL mixes 35 percent of the ground normal with 65 percent of the default up vector
    // (0, 0, -1).
    if (!(flags & IZones::VARIANT_FOLLOW_NORMAL))
        MathNormalize(&g, {0.35f * normal.x, 0.35f * normal.y, 0.35f * normal.z - 0.65f});
    Coord3f side;
    MathNormalize(&side, MathVec3Cross(g, prop->forward));
    if (side.x == 0.0f && side.y == 0.0f && side.z == 0.0f)
        return;
    Coord3f fw;
    MathNormalize(&fw, MathVec3Cross(side, g));
    prop->forward = {fw.y, side.y, g.y};
    prop->up = {fw.z, side.z, g.z};
}

struct CellRun {
    uint32_t L;
    int32_t x, y;
    bool collecting;
    bool seen;
};

void ZnCreateProp(CZones* zones, const CellRun& cell, const IZones::LayerEntry& entry, uint32_t variant, const Coord2f& p,
                uint32_t ground, const Coord3f& normal, RandGen* gen, IZones::Prop* prop) {
    ASSERTMSG(variant < 256, "modelIndex < 256");
    const IZones::Layer& layer = *entry.layer;
    uint32_t flags = layer.flags[variant];
    float scale = 1.0f;
    float z = entry.zone->height;
    if (!(flags & IZones::VARIANT_AT_ZONE_HEIGHT) && zones->zones.m_terrain)
        TrnQueryAltitude(zones->zones.m_terrain, {p.x, p.y, 0.0f}, &z, nullptr);
    *prop = {};
    prop->position = {p.x, p.y, z};
    prop->fadeTimer = 1.5f;
    prop->opacity = 1.0f;
    prop->mipLevel = uint8_t(cell.L);
    prop->variant = uint8_t(variant);
    prop->layer = &layer;
    prop->frame = ~0u;
    // Level 0 props are sprites: the handle is a texture slot, no model exists, and the early
    // return also leaves out the scale draw and the report.
    if (cell.L == 0) {
        ZnOrientProp(zones, flags, normal, p, RandGenFloat(gen) * kTwoPi, prop);
        auto* texture = static_cast<const IZones::TextureInfo*>(layer.loaded[variant]);
        prop->handle = texture ? texture->slot : 0;
        return;
    }
    const ZnOps* ops = ZnGetOps();
    HandleRec* model = nullptr;
    // Collecting leaves out the model but takes the same random draws, so the reported placements
    // match the created ones.
    if (!cell.collecting) {
        const float at[3] = {p.x, p.y, z};
        model = ops->modelCreate(layer.names[variant], at, ground == 1 ? 0x40 : 0);
        if (model)
            ops->modelSetRenderGroup(model, 8);
        prop->handle = reinterpret_cast<uintptr_t>(model);
    }
    ZnOrientProp(zones, flags, normal, p, RandGenFloat(gen) * kTwoPi, prop);
    if (layer.scale != 0.0f) {
        // Scale varies around 1, or just downwards with SHRINK_ONLY, in steps of 1/250. With
        // layer.scale 0.2 and a draw of 0.8, u is 1.6 and the scale 1.12; with SHRINK_ONLY, u is
        // 0.8 and the scale 0.96.
        float r = RandGenFloat(gen);
        float u = (flags & IZones::VARIANT_SHRINK_ONLY) ? r : 2.0f * r;
        scale = float(MathRoundToInt((1.0f + layer.scale * (u - 1.0f)) * 250.0f)) * 0.004f;
    }
    prop->opacity = ZnPropFade(zones, *prop);
    // The model is null when collecting or when modelCreate gave none; the record is kept either
    // way and still blocks finer placements.
    if (model) {
        ops->modelSetPosition(model, prop->position, prop->forward, prop->up);
        ops->modelSetScale(model, scale);
        ops->modelSetDrawDistance(model, layer.drawDistance[variant]);
        ops->modelSetOpacity(model, uint32_t(MathRoundToInt(prop->opacity * 255.0f)));
    }
    IZones::CZoneSet& set = zones->zones;
    if (cell.collecting && !cell.seen && !(flags & IZones::VARIANT_NOT_REPORTED)) {
        auto* info = static_cast<const IZones::ModelInfo*>(layer.loaded[variant]);
        float radius = info->radius * scale;
        if (!set.m_skipZero || radius != 0.0f)
            set.m_target->Append({layer.names[variant], prop->position, prop->forward, prop->up, radius, scale});
    }
}

void PopulateSlots(CZones* zones, uint32_t L, int32_t x, int32_t y) {
    IZones::CZoneSet& set = zones->zones;
    float s = float(IZones::CELL_SIZE[L]);
    float jitter = 0.4f * s;
    CellRun cell = {L, x, y, set.m_target != nullptr, false};
    uint64_t key = CellKey(L, x, y);
    if (cell.collecting)
        cell.seen = set.m_seenCells.count(key) != 0;
    IZones::Prop records[IZones::SLOTS_PER_CHUNK];
    uint32_t count = 0, occupied = 0;
    float cellX = float(x) * s, cellY = float(y) * s;
    for (const IZones::LayerEntry& entry : set.m_reusableLayerArray) {
        const IZones::Layer& layer = *entry.layer;
        if (!layer.variantCount)
            continue;
        RandGen gen;
        // The seed mixes cell, level and zone but not the layer, so layers of one zone start from
        // the same sequence. An added draw, or one out of turn, would shift the placements of the
        // slots after it.
        uint32_t seed = ((((uint32_t(x) << 4) ^ uint32_t(y)) << 8 ^ L) << 12) ^ entry.zone->seed;
        RandGenSeed(&gen, seed);
        // Keeps the circle inside the slot's box of 0.4 cells: in a cell of 192 with size 10 the
        // box is 76.8, free is 56.8, and draws from 0 to 1 give offsets from 10 to 66.8.
        float free = jitter - 2.0f * layer.size;
        int32_t nx = x ^ int32_t(entry.zone->seed), ny = y ^ int32_t(entry.zone->seed);
        for (uint32_t k = 0; k < IZones::SLOTS_PER_CHUNK; ++k) {
            if (occupied & (1u << k))
                continue;
            float factor;
            switch (layer.pattern) {
            case 0:
                factor = RandGenFloat(&gen);
                break;
            case 1:
                factor = ZnNoise(nx, ny, 0.5f) + ZnNoise(nx, ny, 0.125f);
                break;
            case 2:
                factor = 2.0f * ZnNoise(nx, ny, 0.5f);
                break;
            case 3:
                factor = 2.5f * ZnNoise(nx, ny, 0.5f);
                break;
            case 4:
                factor = 1.0f;
                break;
            default:
                FATAL("No valid case for switch variable 'pattern'");
                return;
            }
            // Noise does not depend on k, so with patterns 1 to 3 the slots of a cell share one
            // factor. A factor above 1 leaves the slot empty, which cuts holes at the noise peaks:
            // pattern 2 needs noise of at most 0.5, pattern 3 at most 0.4.
            if (factor > 1.0f)
                continue;
            if (RandGenFloat(&gen) > layer.density * factor)
                continue;
            float dx, dy;
            if (layer.pattern == 4) {
                dx = dy = free + layer.size;
            } else {
                dx = RandGenFloat(&gen) * free + layer.size;
                dy = RandGenFloat(&gen) * free + layer.size;
            }
            Coord2f p = {cellX + kSlots[k][0] * s + dx, cellY + kSlots[k][1] * s + dy};
            if (entry.kind != 3 && !ZnZoneContainsCircle(zones, entry.zone, p, layer.size))
                continue;
            if (L < ZONE_LEVEL_COUNT - 1 && OverlapsCoarser(zones, L, x, y, p, layer.size))
                continue;
            float r = RandGenFloat(&gen);
            // The last variant stands if r lies above the whole cumulative table. With 0.3, 0.8
            // and 1.0, a draw of 0.5 picks variant 1.
            uint32_t variant = layer.variantCount - 1;
            for (uint32_t v = 0; v < layer.variantCount; ++v)
                if (r <= layer.cumulative[v]) {
                    variant = v;
                    break;
                }
            Coord3f normal = {0.0f, 0.0f, 0.0f};
            uint32_t ground = ZnGroundTest(zones, p, layer.size, entry.zone->height, layer.flags[variant], &normal);
            if (ground == 2)
                continue;
            // The lookup result is kept in the layer, so later cells that pick this variant reuse
            // it.
            if (!layer.loaded[variant]) {
                if (L >= 1) {
                    const IZones::ModelInfo* info = ZnModelInfoFind(zones, layer.names[variant]);
                    layer.loaded[variant] = info;
                    layer.drawDistance[variant] = MathMin(layer.fadeStart, info->viewDistance);
                } else {
                    layer.loaded[variant] = ZnTextureFind(zones, layer.names[variant]);
                }
            }
            ZnCreateProp(zones, cell, entry, variant, p, ground, normal, &gen, &records[count++]);
            // The bit is set after the tests, so a slot refused by one layer stays open to the
            // next. One record per bit keeps count within SLOTS_PER_CHUNK.
            occupied |= 1u << k;
        }
    }
    if (cell.collecting && !cell.seen)
        set.m_seenCells.insert(key);
    if (count)
        ZnLevelStoreCell(zones, L, x, y, count, occupied, records);
}

}  // namespace

// Blends four neighbouring entries of a 16 by 16 table that repeats in both directions; the mask
// wraps negative indices too, as -1 & 15 is 15. At frequency 0.5, ix 3 gives u 1.5, halfway
// between columns 1 and 2.
float ZnNoise(int32_t ix, int32_t iy, float frequency) {
    float u = float(ix) * frequency, v = float(iy) * frequency;
    float fi = MathFloor(u), fj = MathFloor(v);
    int32_t i = MathFloorToInt(u), j = MathFloorToInt(v);
    float a = g_znNoiseTable[(i & 15) + 16 * (j & 15)];
    float b = g_znNoiseTable[((i + 1) & 15) + 16 * (j & 15)];
    float c = g_znNoiseTable[(i & 15) + 16 * ((j + 1) & 15)];
    float d = g_znNoiseTable[((i + 1) & 15) + 16 * ((j + 1) & 15)];
    float wu = u - fi, wv = v - fj;
    float top = a + (b - a) * wu;
    float bottom = c + (d - c) * wu;
    return top + (bottom - top) * wv;
}

void ZnPopulateCell(CZones* zones, uint32_t L, int32_t x, int32_t y) {
    IZones::CZoneSet& set = zones->zones;
    ASSERTMSG(set.m_reusableZoneArray.empty(), "!m_reusableZoneArray.Count()");
    ASSERTMSG(set.m_reusableLayerArray.empty(), "!m_reusableLayerArray.Count()");
    if (!set.m_hasPartition)
        return;
    const IZones::Level& level = zones->grid.m_levels[L];
    // Turns the cell into a partition square 16 ground cells a side, with rows counted from the
    // top. On level 1 the shift is 3: with a mapRect of 0 to 64, cell (10, 0) gives px 1 and py 63
    // >> 3 = 7.
    int32_t px = (x - level.mapRect[0]) >> (4 - L), py = (level.mapRect[3] - y - 1) >> (4 - L);
    if (px < 0 || py < 0)
        return;
    CPartition* partition = &set.m_partition;
    PartitionQueryCells(partition, {uint32_t(px), uint32_t(py), uint32_t(px) + 1, uint32_t(py) + 1});
    uint32_t stamp = partition->m_queryCount;
    PartitionForEachResult(partition, [&](void* object) {
        // A zone that the query returns twice is taken once, because its stamp then equals
        // m_queryCount. This relies on the count changing from query to query.
        IZones::Zone* zone = static_cast<IZones::ZoneLink*>(object)->owner;
        if (zone->queryStamp != stamp) {
            zone->queryStamp = stamp;
            set.m_reusableZoneArray.push_back(zone);
        }
    });
    for (IZones::Zone* zone : set.m_reusableZoneArray) {
        if (!zone->def)
            continue;
        uint32_t kind = ZnZoneCoverageKind(zones, zone, L, x, y);
        if (!kind)
            continue;
        for (const IZones::Layer& layer : zone->def->layers)
            if (layer.level == L)
                set.m_reusableLayerArray.push_back({zone, &layer, kind});
    }
    if (!set.m_reusableLayerArray.empty())
        PopulateSlots(zones, L, x, y);
    // The asserts of the next call need both arrays empty; the early returns above come before
    // they are filled.
    set.m_reusableZoneArray.clear();
    set.m_reusableLayerArray.clear();
}

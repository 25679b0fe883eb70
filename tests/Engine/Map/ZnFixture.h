// Ground-cover tests: a recording table of the model and visibility services (handles are
// numbers, never models), a flat default terrain, and zones made from writer chunks.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Engine/Map/MapParams.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Zones/ZnApi.h"
#include "Engine/Map/Zones/ZnInternal.h"
#include "MapWriter/ZnWriter.h"

struct ZnRecorder {
    uintptr_t next = 1;
    std::map<uintptr_t, std::u16string> live;  // open models and their files
    uint32_t created = 0, closed = 0;
    std::map<uintptr_t, uint32_t> opacity;      // the last opacity set per model
    std::map<uintptr_t, uint32_t> createFlags;
    std::map<uintptr_t, float> drawDistance;  // the last draw distance set per model
    std::map<std::u16string, std::vector<uint8_t>> radiusEntries;  // per file; absent: no collision data
    std::map<std::u16string, uint32_t> fileFlags;
    std::set<uintptr_t> blocking;  // models a view ray hits
    std::vector<std::pair<uintptr_t, uint32_t>> animated;  // model, flags
    std::vector<float> animateTimes;
    uint32_t visCalls = 0;
    std::vector<std::vector<const char16_t*>> spriteLoads;  // the names of each sprite load
    std::vector<uint32_t> vis[2][5];

    // Every cell of both views visible (or none of a view).
    void SetVisible(uint32_t view, bool visible) {
        for (uint32_t mip = 0; mip < 5; ++mip) {
            uint32_t words = ((400u >> mip) + 31) / 32;
            vis[view][mip].assign(size_t(words) * (400u >> mip), visible ? ~0u : 0u);
        }
    }
    static HandleRec* Handle(uintptr_t n) { return reinterpret_cast<HandleRec*>(n << 4); }
    static uintptr_t Number(HandleRec* h) { return reinterpret_cast<uintptr_t>(h) >> 4; }
};

inline ZnRecorder* g_znRecorder = nullptr;

// A radius entry: kind, a, b and four spare bytes.
inline std::vector<uint8_t> ZnRadiusEntry(uint32_t kind, float a, float b) {
    std::vector<uint8_t> out(16, 0);
    std::memcpy(out.data(), &kind, 4);
    std::memcpy(out.data() + 4, &a, 4);
    std::memcpy(out.data() + 8, &b, 4);
    return out;
}

inline const ZnOps kZnRecordingOps = {
    [](const char16_t* file, const float*, uint32_t flags) {
        uintptr_t n = g_znRecorder->next++;
        g_znRecorder->live[n] = file;
        g_znRecorder->createFlags[n] = flags;
        ++g_znRecorder->created;
        return ZnRecorder::Handle(n);
    },
    [](HandleRec* model) {
        EXPECT_EQ(g_znRecorder->live.erase(ZnRecorder::Number(model)), 1u);
        ++g_znRecorder->closed;
    },
    [](HandleRec*, uint32_t group) { EXPECT_EQ(group, 8u); },
    [](HandleRec*, const Coord3f&, const Coord3f&, const Coord3f&) {},
    [](HandleRec*, float) {},
    [](HandleRec* model, float distance) { g_znRecorder->drawDistance[ZnRecorder::Number(model)] = distance; },
    [](HandleRec* model, uint32_t opacity) { g_znRecorder->opacity[ZnRecorder::Number(model)] = opacity; },
    [](HandleRec* model, float seconds, MapModelList* list, uint32_t flags) {
        g_znRecorder->animated.push_back({ZnRecorder::Number(model), flags});
        g_znRecorder->animateTimes.push_back(seconds);
        list->Append(model);
    },
    [](const char16_t* file, uint32_t* flags, TArray<uint8_t>* entries) {
        auto found = g_znRecorder->radiusEntries.find(file);
        if (found == g_znRecorder->radiusEntries.end())
            return false;
        *flags = g_znRecorder->fileFlags[file];
        entries->AppendRun(found->second.data(), uint32_t(found->second.size()));
        return true;
    },
    [](HandleRec* model, const Coord3f&, const Coord3f&, float*) {
        return g_znRecorder->blocking.count(ZnRecorder::Number(model)) != 0;
    },
    [](uint32_t view, uint32_t level, const uint32_t** end) -> const uint32_t* {
        ++g_znRecorder->visCalls;
        std::vector<uint32_t>& bits = g_znRecorder->vis[view][level];
        *end = bits.data() + bits.size();
        return bits.data();
    },
    [](uint32_t count, const char16_t* const* names, HandleRec** geosets, uint32_t*, HandleRec**, uint32_t*,
       uint32_t* textureCount) {
        g_znRecorder->spriteLoads.emplace_back(names, names + count);
        for (uint32_t i = 0; i < count; ++i)
            geosets[i] = nullptr;
        *textureCount = 0;
    },
};

class ZnTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_znRecorder = &m_rec;
        m_rec.SetVisible(0, true);
        m_rec.SetVisible(1, true);
        ZnSetOps(&kZnRecordingOps);
        ZnSetDetailLevel(1);
        MapParamsInitDefault(&m_params, 4 * 3072.0f, 4 * 3072.0f);  // (-6144, -6144) .. (6144, 6144)
    }
    void TearDown() override {
        if (m_zones)
            ZnDestroy(m_zones);
        if (m_terrain)
            TrnDestroy(m_terrain);
        EXPECT_TRUE(m_rec.live.empty()) << "models left open";
        ZnSetOps(nullptr);
        ZnSetDetailLevel(1);
        g_znRecorder = nullptr;
    }

    // Zones from a Stripped writer chunk over the map, standing on the flat default terrain
    // (z -100).
    CZones* Load(const ZnWriterChunk& chunk) {
        std::vector<uint8_t> stripped = ZnWriterStripped(chunk);
        TArray<uint8_t> bloated(256);
        EXPECT_TRUE(ZnStripRect(m_params.rect, uint32_t(stripped.size()), stripped.data(), &bloated));
        std::u16string names = ZnWriterPackedNames(chunk);
        m_zones = ZnImport(&m_params, 0, bloated.Count(), bloated.Ptr(), names.c_str());
        EXPECT_NE(m_zones, nullptr);
        if (!m_terrain)
            m_terrain = TrnCreateTerrain(&m_params, 0);
        if (m_zones)
            ZnSetTerrain(m_zones, m_terrain);
        return m_zones;
    }

    // The placements of a cell of the grid's window.
    std::vector<IZones::Prop> Cell(uint32_t level, int32_t x, int32_t y) {
        uint32_t count, mask;
        IZones::Prop* props = ZnLevelGetCell(m_zones, level, x, y, &count, &mask);
        return std::vector<IZones::Prop>(props, props + count);
    }

    ZnRecorder m_rec;
    MapParams m_params{};
    CZones* m_zones = nullptr;
    CTerrain* m_terrain = nullptr;
};

// A rectangular zone, clockwise (y up) so that the interior lies in front of every edge.
inline std::vector<std::array<float, 2>> ZnSquare(float x0, float y0, float x1, float y1) {
    return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
}

// A layer of trees 25 apart at density 0.7 (pattern 0), all of one model file.
inline ZnWriterLayer ZnTreeLayer(const std::u16string& file) {
    ZnWriterLayer trees;
    trees.size = 25.0f;
    trees.pattern = 0;
    trees.density = 0.7f;
    trees.clearance = 25.0f;
    trees.files = {file};
    return trees;
}

// One definition of one layer.
inline ZnWriterChunk ZnOneLayer(const ZnWriterLayer& layer, std::vector<std::array<float, 2>> polygon,
                                uint16_t quantHeight = 32768) {
    ZnWriterChunk chunk;
    chunk.defs.push_back({1, u"Def", {layer}});
    ZnWriterZone zone;
    zone.defId = 1;
    zone.quantHeight = quantHeight;
    zone.vertices = std::move(polygon);
    chunk.zones.push_back(zone);
    return chunk;
}

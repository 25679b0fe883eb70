// Map rows and character state of the map tests' own: a mission table, chapter ports and
// world map lists handed to the map code through the constant rows and GmMapOps tables,
// and the geometry of a model or geoset read back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <vector>

#include "Char/Cli/ChCliMap.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrGeoInt.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrModelInt.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Game/Map/GmMapHelpers.h"
#include "Ui/Services/UiConstRows.h"

namespace GmMapTest {

inline constexpr float kInf = std::numeric_limits<float>::infinity();

struct State {
    std::array<ConstMissionRec, MISSIONS> maps{};
    ConstChapterData chapters[GM_MAP_CHAPTERS]{};
    std::vector<uint32_t> worldMaps[WORLDS];
    CBitArray known;
    bool pvp = false, observer = false;
    uint32_t frontierValue = 0, questMap = MISSIONS, mapKind = MISSION_MAP_GAME, region = 0;
    float mapRect[4] = {0, 0, 0, 0};
    std::map<uint32_t, GuildCliMapGuild> guilds;  // by the map they hold
};
inline State* s_state = nullptr;

inline const UiConstRows kRows = [] {
    UiConstRows rows = *UiConstRowsDefault();
    rows.mission = [](uint32_t id) { return static_cast<const ConstMissionRec*>(&s_state->maps.at(id)); };
    rows.chapter = [](uint32_t c) { return static_cast<const ConstChapterData*>(&s_state->chapters[c]); };
    rows.worldMissions = [](uint32_t world, uint32_t* count) {
        *count = static_cast<uint32_t>(s_state->worldMaps[world].size());
        return static_cast<const uint32_t*>(s_state->worldMaps[world].data());
    };
    return rows;
}();

inline const GmMapOps kOps = {
    .knownMaps = [] { return static_cast<const CBitArray*>(&s_state->known); },
    .isPvpCharacter = [] { return s_state->pvp; },
    .isObserver = [] { return s_state->observer; },
    .frontierValue = [] { return s_state->frontierValue; },
    .questMap = [] { return s_state->questMap; },
    .mapKind = [] { return s_state->mapKind; },
    .mapRegion = [] { return s_state->region; },
    .mapRect = [](float rect[4]) { std::copy_n(s_state->mapRect, 4, rect); },
    .mapGuild = [](uint32_t mapId) -> const GuildCliMapGuild* {
        const auto at = s_state->guilds.find(mapId);
        return at == s_state->guilds.end() ? nullptr : &at->second;
    },
};

// Installs the rows and state for a test's life.
class Rows {
public:
    Rows() {
        s_state = &m_state;
        for (auto& c : m_state.chapters)
            c.mapId[0] = MISSIONS;
        for (auto& m : m_state.maps)
            m.word[GM_MAP_WORD_SUCCESSOR] = MISSIONS;
        UiConstRowsSet(&kRows);
        GmMapSetOps(&kOps);
    }
    ~Rows() {
        GmMapSetOps(nullptr);
        UiConstRowsSet(nullptr);
        s_state = nullptr;
    }
    State& operator*() { return m_state; }
    State* operator->() { return &m_state; }
    // A map of a world at a world-map position.
    uint32_t* Map(uint32_t id, uint32_t world, uint32_t x = 0, uint32_t y = 0) {
        uint32_t* w = m_state.maps[id].word;
        w[GM_MAP_WORD_WORLD] = world;
        w[GM_MAP_WORD_POSITION] = x;
        w[GM_MAP_WORD_POSITION + 1] = y;
        return w;
    }

private:
    State m_state;
};

// The explored-map transfer the game server sends for a grid of x * y cells (x a multiple
// of 32): per band of 16 rows a 16-bit length and its runs, alternately clear and set,
// each a byte, 255 continuing a run.
inline std::vector<uint8_t> ExploredTransfer(uint32_t x, uint32_t y, const std::function<bool(uint32_t, uint32_t)>& set) {
    std::vector<uint8_t> data;
    for (uint32_t band = 0; band < y / 16; ++band) {
        std::vector<uint8_t> runs;
        bool state = false;
        uint32_t run = 0;
        auto flush = [&runs, &run] {
            for (; run >= 255; run -= 255)
                runs.push_back(255);
            runs.push_back(static_cast<uint8_t>(run));
            run = 0;
        };
        for (uint32_t row = band * 16; row < band * 16 + 16; ++row)
            for (uint32_t col = 0; col < x; ++col) {
                if (set(col, row) != state) {
                    flush();
                    state = !state;
                }
                ++run;
            }
        flush();
        EXPECT_LE(runs.size(), 0xFFFFu) << "band " << band << " too long";
        data.push_back(static_cast<uint8_t>(runs.size()));
        data.push_back(static_cast<uint8_t>(runs.size() >> 8));
        data.insert(data.end(), runs.begin(), runs.end());
    }
    return data;
}

// Gives the character the explored map as the game server does: the transfer announced
// (message 138), then its words in chunks (137). An empty grid clears it.
inline void SeedExplored(uint32_t x, uint32_t y, const std::function<bool(uint32_t, uint32_t)>& set) {
    const std::vector<uint8_t> data = ExploredTransfer(x, y, set);
    std::vector<uint32_t> words((data.size() + 3) / 4, 0);
    if (!data.empty())
        std::memcpy(words.data(), data.data(), data.size());
    CharCliExploredInitBegin(x, y, static_cast<uint32_t>(data.size()));
    constexpr size_t kChunk = 1024;
    for (size_t at = 0; at < words.size(); at += kChunk)
        CharCliExploredInitChunk(static_cast<uint32_t>(std::min(kChunk, words.size() - at)), words.data() + at);
}

template <class V>
std::vector<V> GeosetVertices(uint32_t geosetId) {
    uint32_t count = 0, fvf = 0;
    const void* data = nullptr;
    IGrGeosetGetVertices(geosetId, &count, &data, &fvf);
    const auto* v = static_cast<const V*>(data);
    return std::vector<V>(v, v + count);
}
inline std::vector<uint16_t> GeosetIndices(uint32_t geosetId) {
    uint32_t count = 0, active = 0;
    const uint16_t* data = nullptr;
    IGrGeosetGetIndices(geosetId, &count, &data, &active);
    return std::vector<uint16_t>(data, data + count);
}
inline uint32_t GeosetId(HGrGeoset g) {
    return IGrGeosetFromHandle(g)->m_id;
}
inline const GrSubmodel* Submodel(HGrModel model, uint32_t i = 0) {
    return IGrModelGetSubmodel(IGrModelFromHandle(model), i);
}
inline uint32_t SubmodelCount(HGrModel model) {
    return IGrModelGetSubmodelCount(IGrModelFromHandle(model));
}

}  // namespace GmMapTest

// Props tests: a recording stand-in for what the props take from the models and the
// renderer (every call logged as a line, models with scripted bounds, blit textures,
// renderer models and ray hits, collision files from the model writer's bytes), installed
// for each test, and chunk builders.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/Props/PrApi.h"
#include "MapWriter/PropWriter.h"
#include "ModelWriter/ModelWriter.h"
#include "Support/LogCapture.h"

namespace PrTest {

// Routes the props' model, texture, visibility and collision calls to one FakeWorld per test. A
// test scripts that world's files, blockers, ray layers and maps, runs the props code, and then
// reads back the logged lines and the state of each model. The functions in the table reach the
// world through s_world, so SetUp sets that pointer before installing the table, and TearDown
// removes the table before closing handles and clearing the pointer. Files are looked up by name
// with operator[], so an unlisted name answers with the FakeFile defaults.
struct FakeObject : CRefObject {};

inline HandleRec* NewHandle(const char* type) {
    return HandleCreate(new FakeObject, type, 0, nullptr, nullptr);
}

// What a fake model file answers.
struct FakeFile {
    float radius = 100.0f, upper = 50.0f, lower = 0.0f;
    uint32_t fileFlags = 0;
    uint32_t grCount = 1;        // renderer models appended per animation
    bool blit1 = false, blit2 = false;
    MdlBytes collision;          // the collision container (empty: none)
};

// Leaves lower at 0 and the rest at the defaults, so such a file still gives one renderer model
// and has no collision.
inline FakeFile Bounds(float radius, float upper, uint32_t fileFlags = 0) {
    FakeFile file;
    file.radius = radius, file.upper = upper, file.fileFlags = fileFlags;
    return file;
}

// Keyed by the handle that create returned, not by the object behind it, so a duplicate of that
// handle is not found here. Collision file handles get an entry too, with only the name filled in.
struct FakeModel {
    std::u16string name;
    std::vector<HGrModel> grModels;
    // The seconds of each animate call in order, zero steps included.
    std::vector<float> times;
    // Index 0 is blit slot 1 and index 1 is slot 2.
    HGrTexture blit[2] = {};
};

struct FakeWorld {
    std::vector<std::string> calls;
    std::map<std::u16string, FakeFile> files;
    std::map<HModel, FakeModel> models;
    std::set<HGrModel> blockers;   // renderer models a ray hits
    std::set<uint32_t> archive;    // coded ids the archive holds
    // Holds the renderer models that animate makes.
    std::vector<HandleRec*> owned; // closed after the test
    // Handed out as it is, while cubeMap is handed out as a duplicate; the test keeps and closes
    // both.
    HGrTexture target = nullptr;
    HGrTexture cubeMap = nullptr;
    std::map<HModel, uint32_t> rayLayers;  // collision ray hits (layer) at distance 10 * layer
    std::vector<uint32_t> vis[2];          // the level-3 visibility maps (normal, reflection); empty: none
    std::vector<uint32_t> visLevels;       // the levels asked for

    void Log(std::string line) { calls.push_back(std::move(line)); }
    // The calls made since the last Take.
    std::vector<std::string> Take() {
        // The swap leaves the log empty, so a second Take with no calls between answers an empty
        // list.
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
    // Narrows each unit to one char, so only ASCII names come out readable.
    static std::string Utf8(const std::u16string& s) { return std::string(s.begin(), s.end()); }
};

inline FakeWorld* s_world = nullptr;

inline std::string Name(HandleRec* h) {
    auto found = s_world->models.find(h);
    return found == s_world->models.end() ? "?" : FakeWorld::Utf8(found->second.name);
}

inline const PrModelOps kFakeOps = {
    .create = [](const char16_t* name, const float p[3], uint32_t flags, const HGrTexture* textures) -> HModel {
        HModel model = NewHandle("HModel");
        FakeModel& m = s_world->models[model];
        // Clears an entry left under the same handle value, which would otherwise lend its
        // renderer models and times to the new model.
        m = FakeModel{};
        m.name = name;
        std::string slots;
        // One character per texture slot: "---3-5" means that only slots 3 and 5 got a texture.
        for (int i = 0; i < 6; ++i)
            slots += textures[i] ? char('0' + i) : '-';
        const FakeFile& file = s_world->files[name];
        if (file.blit1)
            m.blit[0] = NewHandle("HGrTexture");
        if (file.blit2)
            m.blit[1] = NewHandle("HGrTexture");
        // The x coordinate tells apart props that share a model name; it is cut to a whole number.
        s_world->Log("create " + FakeWorld::Utf8(name) + " " + std::to_string(int(p[0])) + " flags " +
                     std::to_string(flags) + " slots " + slots);
        return model;
    },
    .animate = [](HModel model, float seconds, TArray<HGrModel>* list, uint32_t flags) {
        FakeModel& m = s_world->models[model];
        m.times.push_back(seconds);
        // The renderer models are made on the first animation and reused later, so a test can put
        // them into blockers after one frame and rely on them in the next ones.
        if (m.grModels.empty())
            for (uint32_t i = 0; i < s_world->files[m.name].grCount; ++i) {
                m.grModels.push_back(NewHandle("HGrModel"));
                s_world->owned.push_back(m.grModels.back());
            }
        for (HGrModel g : m.grModels)
            list->Append(g);
        (void)flags;
    },
    .playSequence = [](HModel model, uint32_t sequence, uint32_t flags) {
        s_world->Log("sequence " + Name(model) + " " + std::to_string(sequence) + " " + std::to_string(flags));
    },
    .setPosition = [](HModel model, const Coord3f& p, const Coord3f&, const Coord3f&) {
        s_world->Log("position " + Name(model) + " " + std::to_string(int(p.x)));
    },
    .setScale = [](HModel model, float scale) { s_world->Log("scale " + Name(model) + " " + std::to_string(scale)); },
    .setRenderGroup = [](HModel model, uint32_t group) {
        s_world->Log("group " + Name(model) + " " + std::to_string(group));
    },
    .setOpacity = [](HModel model, uint32_t opacity) {
        s_world->Log("opacity " + Name(model) + " " + std::to_string(opacity));
    },
    .setDrawDistance = [](HModel model, float distance) {
        s_world->Log("distance " + Name(model) + " " + std::to_string(distance));
    },
    .setDebugEffect = [](HModel model, uint32_t effect) {
        s_world->Log("effect " + Name(model) + " " + std::to_string(effect));
    },
    .setDebugTexture = [](HModel model, uint32_t mode) {
        s_world->Log("texdebug " + Name(model) + " " + std::to_string(mode));
    },
    .getBounds = [](HModel model, uint32_t entry, float* radius, float* upper, float* lower) {
        const FakeFile& file = s_world->files[s_world->models[model].name];
        EXPECT_EQ(entry, 0u);
        *radius = file.radius, *upper = file.upper, *lower = file.lower;
        s_world->Log("bounds " + Name(model));
    },
    .getFileFlags = [](HModel model) { return s_world->files[s_world->models[model].name].fileFlags; },
    .getBlitTextures = [](HModel model, uint32_t slot, HGrTexture* current, HGrTexture* original) {
        // Slots other than 1 and 2 have no texture. The caller gets a duplicate, so the model's
        // own handle stays valid until TearDown.
        HGrTexture t = slot == 1 || slot == 2 ? s_world->models[model].blit[slot - 1] : nullptr;
        *current = t ? HandleDuplicate(t) : nullptr;
        if (original)
            *original = nullptr;
    },
    .setBlitTexture = [](HModel model, uint32_t slot, HGrTexture texture) {
        s_world->Log("blit " + Name(model) + " " + std::to_string(slot) + (texture ? " set" : " none"));
    },
    .resetBlitTexture = [](HModel model, uint32_t slot) {
        s_world->Log("reset " + Name(model) + " " + std::to_string(slot));
    },
    .intersectRay = [](HModel model, const Coord3f&, const Coord3f&, float* distance, uint32_t* layer) {
        auto found = s_world->rayLayers.find(model);
        // Only a strictly nearer hit counts, and it shortens the distance for the next model.
        // Starting from 25, layer 3 (30) misses and layer 2 (20) hits.
        if (found == s_world->rayLayers.end() || 10.0f * float(found->second) >= *distance)
            return false;
        *distance = 10.0f * float(found->second);
        *layer = found->second;
        return true;
    },
    .queryAltitude = [](HModel model, const Coord3f& point, uint32_t layer, float height, float* altitude) {
        // The answer is the point's z less the layer, so z 10 on layer 2 gives 8 and shows which
        // layer was asked for.
        s_world->Log("altitude " + Name(model) + " layer " + std::to_string(layer) + " height " +
                     std::to_string(int(height)));
        *altitude = point.z - float(layer);
        return true;
    },
    .grIntersectRay = [](HGrModel model, const Coord3f&, const Coord3f&, float* distance) {
        // A hit halves the distance, which makes it easy to recognise: 1000 becomes 500.
        if (!s_world->blockers.count(model))
            return false;
        *distance *= 0.5f;
        return true;
    },
    .textureAdjust = [](HGrTexture, const float v[5]) { s_world->Log("adjust " + std::to_string(int(v[0]))); },
    .textureFromFile = [](const char16_t* name) -> HGrTexture {
        s_world->Log("texture " + FakeWorld::Utf8(name));
        return NewHandle("HGrTexture");
    },
    .nearestCubeMap = [](const Coord3f&) -> HGrTexture {
        return s_world->cubeMap ? HandleDuplicate(s_world->cubeMap) : nullptr;
    },
    .renderTarget = [](uint32_t index) -> HGrTexture {
        EXPECT_EQ(index, 6u);
        return s_world->target;
    },
    .visBits = [](uint32_t view, uint32_t level) -> const uint32_t* {
        // The level is only recorded; each view has one map whatever level is asked for.
        s_world->visLevels.push_back(level);
        return s_world->vis[view].empty() ? nullptr : s_world->vis[view].data();
    },
    .loadCollision = [](const char16_t* name) -> HFile {
        const FakeFile& file = s_world->files[name];
        if (file.collision.empty())
            return nullptr;
        HFile h = NewHandle("HFile");
        // getCollision gets only the handle, so the name is kept here to find the file again.
        s_world->models[h].name = name;
        return h;
    },
    .getCollision = [](HFile file, TArray<uint8_t>* vertices, TArray<uint8_t>* radii) {
        for (const auto& [id, bytes] : ModelWriterReadChunks(s_world->files[s_world->models[file].name].collision)) {
            // Only chunks 4004 and 4007 are passed on, each without its first 8 bytes; a chunk of
            // 8 bytes or fewer adds nothing.
            TArray<uint8_t>* out = id == 4004 ? vertices : id == 4007 ? radii : nullptr;
            if (out && bytes.size() > 8)
                out->AppendRun(bytes.data() + 8, uint32_t(bytes.size() - 8));
        }
    },
    .fileExists = [](uint32_t fileId) { return s_world->archive.count(fileId) != 0; },
};

// Installs the fake for the test; closes every handle it made afterwards.
class PropsFixture : public ::testing::Test {
protected:
    // The detail level outlives a test, so it is set here and again in TearDown. The map is a
    // square of 6144 units around the origin.
    void SetUp() override {
        s_world = &m_world;
        PrSetModelOps(&kFakeOps);
        PrSetDetailLevel(1);
        m_params.rect[0] = -3072.0f, m_params.rect[1] = -3072.0f, m_params.rect[2] = 3072.0f,
        m_params.rect[3] = 3072.0f;
    }
    // The test must have destroyed its props by now, since the table goes first and the handles
    // after it.
    void TearDown() override {
        PrSetModelOps(nullptr);
        PrSetDetailLevel(1);
        for (auto& [h, m] : m_world.models) {
            // The blit handles are null unless the file asked for them, hence the Safe form.
            HandleCloseSafe(m.blit[0]);
            HandleCloseSafe(m.blit[1]);
        }
        for (HandleRec* h : m_world.owned)
            HandleClose(h);
        for (HandleRec* h : m_extra)
            HandleCloseSafe(h);
        s_world = nullptr;
    }

    // Bloated chunk bytes of the props (no path data, no ids unless given).
    CProps* Import(const std::vector<PropWriterBloated>& props, const PropWriterChunk& chunk = {},
                   uint32_t keep = 0) {
        // Answers null when the import refuses the chunk; otherwise the test must destroy the
        // result.
        const std::vector<uint8_t> bytes = PropWriterBloat(props, {}, {}, {}, chunk);
        return PrImport(&m_params, uint32_t(bytes.size()), bytes.data(), m_names.data(), keep);
    }
    // Sets z to 0 and leaves the direction vectors and own points to the writer's defaults.
    static PropWriterBloated At(float x, float y, uint16_t name = 0, uint8_t flags = 0, float scale = 1.0f) {
        PropWriterBloated p;
        p.name = name;
        p.position = {x, y, 0.0f};
        p.flags = flags;
        p.scale = scale;
        return p;
    }

    FakeWorld m_world;
    MapParams m_params{};
    // Name indices 0 to 2 are valid; 3 is the first one past the end, which the bad name cases
    // use.
    std::vector<char16_t> m_names = PropWriterNames({u"house.mdl", u"tree.mdl", u"wall.mdl"});
    // Handles that a test makes itself, such as render targets, to be closed in TearDown.
    std::vector<HandleRec*> m_extra;
    CLogCapture m_log;
};

}  // namespace PrTest

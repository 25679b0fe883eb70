// The current map: load with the default-map fallback, the ordered update, the render
// entries, preferences and cinematic mode, with the neighbours scripted and the game
// sound recorded.
#include "Engine/Map/Map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapCore.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "MapWriter/MapWriter.h"
#include "MapWriter/PathWriter.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "Support/TempFolder.h"
#include "fakes/FakeMapSound.h"
#include "fakes/FakeMapWorld.h"

namespace MapApiTest_cpp {

namespace {

using Lines = std::vector<std::string>;

// Gives each test a scripted world, whose calls are recorded as lines in world->trace, and a sound
// recorder. Both records are emptied when they are taken, so a check sees what happened since the
// one before.
class MapApiTest : public testing::Test {
protected:
    void SetUp() override { world = &FakeMapWorldInstall(); }
    void TearDown() override {
        // Unloading still calls into the world operations (it records visFree), so the map has to
        // go before the fake is removed. It also runs after tests that have already unloaded their
        // map.
        MapUnload();
        FakeMapWorldRemove();
    }
    // Drops what loading itself recorded, so that the first check of a test starts from empty
    // records.
    void Load() {
        ASSERT_TRUE(MapLoad(u"(null)", nullptr, nullptr));
        world->trace.clear();
        sound.Take();
    }
    Lines Trace() {
        Lines trace;
        // Swapping hands over the recorded lines and leaves an empty list behind in one step.
        trace.swap(world->trace);
        return trace;
    }
    FakeMapWorld* world;
    CFakeMapSound sound;
};

TEST_F(MapApiTest, TheUpdateRunsItsStepsInOrderAndARepeatedCameraInvalidatesOnce) {
    Load();
    const Coord3f eye = {0, 0, -100}, target = {0, 100, -100}, up = {0, 0, -1};
    Coord3f direction;
    // The first update after a load has no matching stored camera, so it runs the full sequence,
    // with the overlays invalidated last.
    MapUpdate(0.1f, eye, target, up, &direction);
    EXPECT_EQ(Trace(), (Lines{"envUpdate", "shoreUpdate", "visUpdate", "visSetAllVisible", "deviceRefresh",
                              "trnSetLighting", "shoreSetLighting", "trnUpdateFrame 1", "prUpdate", "znUpdate",
                              "overlayInvalidate"}));
    EXPECT_EQ(sound.Take(), (Lines{"listener 0 0 -100 0 1 0", "update"}));
    // Same camera, and the visibility changed: no overlay, refresh or all-visible, and
    // the terrain does no queued work this frame.
    world->visChanged = true;
    // visChanged stays set for the rest of the test, so the later updates differ from this one
    // just by the mesh count and the camera.
    MapUpdate(0.1f, eye, target, up, &direction);
    EXPECT_EQ(Trace(), (Lines{"envUpdate", "shoreUpdate", "visUpdate", "trnSetLighting", "shoreSetLighting",
                              "trnUpdateFrame 0", "prUpdate", "znUpdate"}));
    // Same camera, and the terrain installed a new mesh: the overlays follow the ground.
    ++world->installs;
    // The map has to notice that the install count moved since its last update, as the camera
    // alone would not invalidate the overlays here.
    MapUpdate(0.1f, eye, target, up, &direction);
    EXPECT_EQ(Trace().back(), "overlayInvalidate");
    // A NaN never equals the stored camera.
    const Coord3f nan = {0, 0, std::nanf("")};
    MapUpdate(0.1f, eye, target, nan, &direction);
    EXPECT_EQ(Trace().back(), "overlayInvalidate");
    EXPECT_EQ(MapGet()->updateCount, 4u);
}

TEST_F(MapApiTest, TheListenerStandsAtTheEyeWithin360UnitsElse360FromTheTarget) {
    Load();
    struct Case {
        Coord3f eye, target;
        bool cinematic;
        const char* listener;
    };
    // The listener line holds the position, then the direction. At exactly 360 units it still
    // stands at the eye; at 1000 it moves to 1000 - 360 = 640, and in cinematic mode it stays at
    // the eye at that same distance. The last row expects the direction 1 0 0 left by the row
    // before it, so the order of the rows matters.
    const Case cases[] = {
        {{0, 0, 0}, {0, 200, 0}, false, "listener 0 0 0 0 1 0"},
        {{0, 0, 0}, {0, 360, 0}, false, "listener 0 0 0 0 1 0"},
        {{0, 0, 0}, {1000, 0, 0}, false, "listener 640 0 0 1 0 0"},
        {{0, 0, 0}, {1000, 0, 0}, true, "listener 0 0 0 1 0 0"},
        // Target on the eye: the direction keeps its last value.
        {{5, 5, 5}, {5, 5, 5}, false, "listener 5 5 5 1 0 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listener);
        if (c.cinematic)
            MapBeginCinematic();
        // A new variable in each round, so the direction kept in the last row cannot come from the
        // caller's output.
        Coord3f direction;
        MapUpdate(0.0f, c.eye, c.target, {0, 0, -1}, &direction);
        EXPECT_EQ(sound.Take(), (Lines{c.listener, "update"}));
        if (c.cinematic)
            MapEndCinematic();
        // Empties the sound record after cinematic mode has ended, so that nothing carries over
        // into the next row.
        sound.Take();
    }
}

TEST_F(MapApiTest, ReflectionQualityZeroQueuesOnlyOccludersAndSkyQualityThreeEverything) {
    Load();
    world->reflection = true;
    world->waterFeedback = 1;
    Coord3f direction;
    // The update comes after the reflection switch is set, both here and at the end of the test,
    // and before the render that depends on it.
    MapUpdate(0.0f, {0, 0, -100}, {0, 100, -50}, {0, 0, -1}, &direction);
    Trace();
    HandleRec* extra = FakeMapModel("extra");
    struct Case {
        uint32_t quality, flags;
        Lines reflected;
    };
    // Quality 0 leaves just the sky even with all three water flag bits set, and quality 3 takes
    // everything even with none set. In between, bit 2 (value 4) brings in the terrain, and bits 0
    // and 1 (value 3) bring in the caller's models, the props and the zones. The order of the
    // parts stays the same throughout.
    const Case cases[] = {
        {0, 7, {"sky"}},
        {1, 4, {"terrain", "sky"}},
        {2, 3, {"extra", "props", "zones", "sky"}},
        {3, 0, {"extra", "props", "zones", "terrain", "sky"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        MapSetPref(MAP_PREF_REFLECTIONS, c.quality);
        world->waterFlags = c.flags;
        world->reflected.clear();
        // Throws away what the preference change recorded, so that the trace below belongs to the
        // render alone.
        Trace();
        MapRenderReflection(0.0f, 1, &extra);
        EXPECT_EQ(world->reflected, c.reflected);
        Lines trace = Trace();
        // The occluders are set at each quality, 0 included. The closing popView gives the
        // caller's camera back.
        EXPECT_NE(std::find(trace.begin(), trace.end(), "setOccluders 0"), trace.end());
        EXPECT_EQ(trace.back(), "popView");
        // The shared model list has to be empty again, or the next render would start with the
        // models of this one.
        EXPECT_EQ(MapGet()->renderModels.Count(), 0u);
    }
    // Without a visible reflection nothing is rendered.
    world->reflection = false;
    MapUpdate(0.0f, {0, 0, -100}, {0, 100, -50}, {0, 0, -1}, &direction);
    Trace();
    MapRenderReflection(0.0f, 1, &extra);
    EXPECT_EQ(Trace(), Lines{});
    // Preferences are not part of the map and survive its unloading, so the test puts back a value
    // that later tests can work with.
    MapSetPref(MAP_PREF_REFLECTIONS, 2);
}

TEST_F(MapApiTest, TheSceneQueuesThePartsThenTheSkyAndClearsToTheFogWithAReflection) {
    Load();
    world->reflection = true;
    Coord3f direction;
    MapUpdate(0.0f, {10, 20, -100}, {10, 120, -50}, {0, 0, -1}, &direction);
    Trace();
    TArray<HandleRec*> models;
    // Starts at 9, a value the call does not produce, so that the 1 below must have been written
    // by it.
    uint32_t clear = 9, colour = 0;
    MapRenderScene(0.0f, &models, nullptr, &clear, &colour);
    // The sky follows the parts of the world, and the water comes last, after the sky.
    EXPECT_EQ(FakeMapModelNames(models), (Lines{"props", "zones", "overlays", "terrain", "shore", "sky", "water"}));
    // The sky camera is the map camera moved sideways onto the origin, with its height and view
    // direction kept: eye (10, 20, -100) and target (10, 120, -50) become (0, 0, -100) and (0,
    // 100, -50). It is set between pushView and popView, so the caller's view is unaffected.
    EXPECT_EQ(Trace(), (Lines{"prQueueModels", "znQueueModels", "overlayRender", "trnQueueModels", "shoreRender",
                              "pathQueueDebugModels", "setOccluders 0", "captureFrustum 5", "pushView",
                              "lookAt (0,0,-100) (0,100,-50) (0,0,-1)", "envQueueModels", "waterAddModel",
                              "captureFrustum 2", "envSelectLightZone", "setDefaultLightZone", "envSelectLightZone",
                              "popView"}));
    EXPECT_EQ(clear, 1u);
    EXPECT_EQ(colour, 0xFF123456u);
    // A caller that asks for the clear flag has to take the colour as well.
    EXPECT_FATAL(MapRenderScene(0.0f, &models, nullptr, &clear, nullptr), "!clear || clearColor");
}

TEST_F(MapApiTest, ARenderFromAnotherCameraLeavesOutOverlaysAndRestoresTheCamera) {
    Load();
    Coord3f direction;
    MapUpdate(0.0f, {1, 2, 3}, {1, 50, 3}, {0, 0, -1}, &direction);
    Trace();
    // The map's own camera is replaced for this one render and has to be back afterwards, as the
    // eye and target checks show.
    MapRenderFromCamera({100, 0, 0}, {100, 100, 0}, {0, 0, -1}, nullptr);
    // Compared with the full scene, the overlays, the shore and the water are missing.
    EXPECT_EQ(world->rendered, (Lines{"props", "zones", "terrain", "sky"}));
    const CMap* map = MapGet();
    EXPECT_EQ(map->eye.x, 1.0f);
    EXPECT_EQ(map->target.y, 50.0f);
    EXPECT_EQ(map->renderModels.Count(), 0u);
    // The overlay bit is switched off just for the duration of the call; if it stayed off, later
    // scenes would lose their overlays.
    EXPECT_TRUE(map->renderFlags & MAP_RENDER_OVERLAYS);
    Lines trace = Trace();
    Lines switches;
    // rfind with position 0 tests whether the line begins with the text, which lets the argument
    // after the name vary.
    for (const std::string& line : trace)
        if (line.rfind("modelSuppressImpostors", 0) == 0 || line == "modelSetInstantMaterials")
            switches.push_back(line);
    // The switches have to come in pairs: impostors are suppressed before the render and allowed
    // again after it, with the instant material call made each time.
    EXPECT_EQ(switches, (Lines{"modelSuppressImpostors 1", "modelSetInstantMaterials", "modelSuppressImpostors 0",
                               "modelSetInstantMaterials"}));
}

TEST_F(MapApiTest, MaximumDetailActsOnChangeOnlyAndReflectionsAreCheckedByTheTerrain) {
    Load();
    // One preference fans out to the environment, the zones, the props, the terrain and the
    // models. The lists are compared in order, so a new receiver or a changed order has to be
    // reflected in both.
    const Lines on = {"envSetFactor 1.55", "znSetDetailLevel 2",     "prSetDetailLevel 2",
                      "trnSetDetail 2 10", "modelSuppressLod 1",     "modelSuppressImpostors 1"};
    const Lines off = {"envSetFactor 1",   "znSetDetailLevel 1", "prSetDetailLevel 1",
                       "trnSetDetail 1 1", "modelSuppressLod 0", "modelSuppressImpostors 0"};
    // A value other than 0 or 1 also switches maximum detail on. Setting the same value again must
    // do nothing, which spares the parts a needless change of detail.
    MapSetPref(MAP_PREF_MAX_DETAIL, 5);
    EXPECT_EQ(Trace(), on);
    MapSetPref(MAP_PREF_MAX_DETAIL, 5);
    EXPECT_EQ(Trace(), Lines{});
    MapSetPref(MAP_PREF_MAX_DETAIL, 0);
    EXPECT_EQ(Trace(), off);
    EXPECT_FATAL(MapSetPref(MAP_PREF_REFLECTIONS, 4), "s_prefs.reflections < MAP_PREF_REFLECTIONS_TERM");
    // The failed check names the stored s_prefs.reflections, so a valid value is set again before
    // the preference is read back.
    MapSetPref(MAP_PREF_REFLECTIONS, 2);
    EXPECT_EQ(MapGetPref(MAP_PREF_REFLECTIONS), 2u);
    EXPECT_EQ(MapGetPref(MAP_PREF_TEX_QUALITY), 3u);
    EXPECT_FATAL(MapGetPref(4), "No valid case for switch variable 'pref'");
}

TEST_F(MapApiTest, EnvironmentEntriesForwardToTheMapsEnvironment) {
    Load();
    MapFadeEnvironment(3, 9, 0.25f);
    // The two tags arrive in the order in which they were given; the third argument does not
    // appear in the trace.
    EXPECT_EQ(Trace(), Lines{"envFade 3 9"});
    world->waterMode = 2;
    EXPECT_EQ(MapGetWaterMode(), 2u);
    MapUnload();
    // Without a map there is no environment to ask, and the call is fatal instead of returning a
    // default.
    EXPECT_FATAL(MapGetWaterMode(), "map");
}

TEST_F(MapApiTest, CinematicModeSwitchesTheTerrainPropsAndZones) {
    Load();
    MapBeginCinematic();
    // The terrain takes 1 for cinematic mode, while the props and zones take 0: their argument has
    // the opposite sense. Ending the mode reverses all three and adds a terrain flag.
    EXPECT_EQ(Trace(), (Lines{"trnSetBudget 1", "prSetCinematic 0", "znSetCinematic 0"}));
    MapEndCinematic();
    EXPECT_EQ(Trace(), (Lines{"trnSetBudget 0", "trnSetFlag", "prSetCinematic 1", "znSetCinematic 1"}));
    MapUnload();
    MapEndCinematic();  // no map: nothing
    // The one line comes from MapUnload; ending cinematic mode without a map adds nothing to it.
    EXPECT_EQ(Trace(), Lines{"visFree"});
}

TEST_F(MapApiTest, ThePathTileDebugTextureTogglesOnTheTerrain) {
    Load();
    MapTogglePathTileDebug();
    // Switching on builds the tile map and hands over the texture before it is shown; switching
    // off just hides it, with no rebuild.
    EXPECT_EQ(Trace(), (Lines{"pathBuildTileMap", "trnSetDebugTexture", "trnShowDebugTexture 1"}));
    MapTogglePathTileDebug();
    EXPECT_EQ(Trace(), (Lines{"trnShowDebugTexture 0"}));
}

TEST_F(MapApiTest, TerrainVerticesAndTheChunkGridGoToTheMapsTerrain) {
    const float world[4] = {-250.0f, -100.0f, 250.0f, 130.0f};
    TrnRect rect{};
    // Both calls are made before Load, so the map check has to come first, ahead of any look at
    // the arguments.
    EXPECT_FATAL(MapTerrainQueryVertices(world, 4, &rect, nullptr, nullptr), "map");
    EXPECT_FATAL(MapToggleTerrainDebug(), "map");
    Load();
    // The expected answers come from asking this same terrain directly, so the test checks the
    // forwarding and not the geometry.
    CTerrain* terrain = MapGet()->terrain;
    for (uint32_t alignment : {1u, 4u, 32u}) {
        // Both rectangles start zeroed, so a member that neither call writes still compares equal
        // in the memcmp.
        TrnRect expected{}, got{};
        Coord2u expectedOrigin{}, origin{}, expectedSize{}, size{};
        int answer = TrnQueryVertexRect(terrain, world, alignment, &expected, &expectedOrigin, &expectedSize);
        EXPECT_EQ(MapTerrainQueryVertices(world, alignment, &got, &origin, &size), answer);
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << alignment;
        EXPECT_EQ(origin.x, expectedOrigin.x);
        EXPECT_EQ(origin.y, expectedOrigin.y);
        EXPECT_EQ(size.x, expectedSize.x);
        EXPECT_EQ(size.y, expectedSize.y);
    }
    EXPECT_FATAL(MapTerrainQueryVertices(world, 1, nullptr, nullptr, nullptr), "vertexRect");
    // Shown first and hidden second: the grid is off after a load, and each call flips it.
    for (uint32_t shown : {1u, 0u}) {
        MapToggleTerrainDebug();
        EXPECT_EQ(terrain->showChunkGrid, shown);
    }
}

// A mask's covered fraction in red steps: equal sizes copy, larger sizes average.
TEST(MapApi, MasksUpsampleToTheCoveredFraction) {
    struct Case {
        Coord2u src;
        std::vector<uint8_t> bytes;
        Coord2u dst;
        std::vector<uint16_t> pixels;
    };
    // Full coverage is 15 steps, placed at bit 11.
    constexpr uint16_t F = 15 << 11;
    // In the 3 to 4 case each output pixel spans 3 / 4 of a source column. Pixel 1 runs from 0.75
    // to 1.5, with 0.25 on the set column 0 and 0.5 on the clear column 1, so a third is covered:
    // 15 / 3 = 5 steps.
    const Case cases[] = {
        {{2, 2}, {1, 0, 0, 1}, {2, 2}, {F, 0, 0, F}},
        {{1, 1}, {1}, {2, 2}, {F, F, F, F}},
        // 3 columns into 4: a third of pixel 1 lies on column 0 (set), two thirds on column 1.
        {{3, 1}, {1, 0, 1}, {4, 1}, {F, uint16_t(5 << 11), uint16_t(5 << 11), F}},
        {{2, 1}, {0, 1}, {4, 2}, {0, 0, F, F, 0, 0, F, F}},
    };
    for (const Case& c : cases) {
        // Filled with 0xFFFF, which appears in no expected result, so a pixel left unwritten shows
        // up.
        std::vector<uint16_t> out(c.dst.x * c.dst.y, 0xFFFF);
        MapUpsampleMask(c.src, c.bytes.data(), c.dst, out.data());
        EXPECT_EQ(out, c.pixels);
    }
    uint16_t pixel;
    const uint8_t one = 1;
    // 3 is large enough for the source but not a power of two. The next line uses 2, a power of
    // two but smaller than the source, so each call breaks just one rule.
    EXPECT_FATAL(MapUpsampleMask({1, 1}, &one, {3, 1}, &pixel), "MathIsPow2(dstDims.x) && MathIsPow2(dstDims.y)");
    EXPECT_FATAL(MapUpsampleMask({4, 1}, &one, {2, 1}, &pixel), "dstDims.x >= srcDims.x && dstDims.y >= srcDims.y");
}

// The sky pass and the mirrored camera of the reflection each see from their own camera,
// whatever camera the caller set; the pop gives the caller's back.
TEST(MapApi, APassesLookAtReplacesTheCallersCameraUntilThePop) {
    // This test does not use the fixture, so no fake is installed and the operations act on the
    // real transform stack.
    const MapWorldOps& w = *MapGetWorldOps();
    // The test works on its own stack entry and pops it at the end, leaving the view as it found
    // it.
    GrTransPush(GR_TRANSFORM_VIEW);
    GrTransIdentity(GR_TRANSFORM_VIEW);
    const float eye[3] = {0, -3000, -1500}, target[3] = {0, 0, -700}, up[3] = {0, 0, -1};
    GrTransLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    // A copy and not the pointer, so that it keeps the caller's view while the passes change the
    // current one.
    const GrMatrix caller = *GrTransGetMatrix(GR_TRANSFORM_VIEW);
    struct Case {
        Coord3f eye, target;
    };
    // The sky camera over the map's origin, and the camera mirrored under water at z 0.
    const Case cases[] = {{{0, 0, -1500}, {0, 3000, 800}}, {{0, -3000, 1500}, {0, 0, 700}}};
    for (const Case& c : cases) {
        w.pushView();
        // lookAt has to replace the view that pushView left on top. Multiplied onto the caller's
        // matrix instead, the pass's eye would not land on the origin.
        w.lookAt(c.eye, c.target, {0, 0, -1});
        const float dx = c.target.x - c.eye.x, dy = c.target.y - c.eye.y, dz = c.target.z - c.eye.z;
        // Scales the view vector to length 100, so the second point lies 100 units in front of the
        // eye and has to come out at (0, 0, 100).
        const float k = 100.0f / std::sqrt(dx * dx + dy * dy + dz * dz);
        float points[2][3] = {{c.eye.x, c.eye.y, c.eye.z}, {c.eye.x + k * dx, c.eye.y + k * dy, c.eye.z + k * dz}};
        GrTransTransformPoints(GR_TRANSFORM_VIEW, false, 2, points);
        const float want[2][3] = {{0, 0, 0}, {0, 0, 100}};  // the eye at the origin, the view along z
        for (int p = 0; p < 2; ++p)
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(points[p][i], want[p][i], 0.01f) << "eye z " << c.eye.z << " point " << p << " axis " << i;
        w.popView();
        // Compared byte for byte: the pop has to bring back the stored matrix itself, not one
        // close to it.
        EXPECT_EQ(std::memcmp(GrTransGetMatrix(GR_TRANSFORM_VIEW), &caller, sizeof caller), 0);
    }
    GrTransPop(GR_TRANSFORM_VIEW, 1);
}

TEST(MapApi, ElementSizesNeedNoMap) {
    // A precondition: the tests before this one have to have unloaded their map.
    ASSERT_EQ(MapGet(), nullptr);
    Coord2f size;
    MapGetElementSize(&size, 1);
    EXPECT_EQ(size.x, 96.0f);
    EXPECT_EQ(size.y, 96.0f);
    MapGetElementSize(&size, 0);
    // One element of kind 0 is 32 elements of kind 1 wide: 3072 / 96 = 32.
    EXPECT_EQ(size.x, 3072.0f);
    EXPECT_FATAL(MapGetElementSize(&size, 2), "element < MAP_ELEMENTS");
    // Unlike the calls that are fatal without a map, this one answers null.
    EXPECT_EQ(MapGetCubeMapTexture(1), nullptr);
}

// Writer-made maps: good Occluders, CubeMap and Sound chunks load; a damaged one gives the
// default map with the chunk named in the log; unloading fades every sound out.
TEST_F(MapApiTest, AMapThatDoesNotLoadGivesTheDefaultMapAndUnloadFadesTheSounds) {
    CTempFolder temp;
    const float rect[4] = {-3072, -6144, 3072, 6144};
    const uint32_t words[4] = {1, 2, 3, 4};
    // Writes a map file and returns the name to load it by. Both variants have the same contents
    // apart from one flipped byte at the start of the occluder data, so a failure can be traced to
    // that chunk.
    auto write = [&](const char16_t* name, bool damaged) {
        std::vector<uint8_t> occluders =
            CMapWriter::OccludersData({{1, {{0, 0, 0}, {10, 0, 0}, {10, 0, -10}, {0, 0, -10}}}});
        if (damaged)
            occluders[0] ^= 0xFF;
        CMapWriter writer(MAP_STAGE_BLOAT);
        writer.Header()
            .Params(rect, 1, words, temp.Sub(name))
            .Chunk(MAP_CHUNK_OCCLUDERS, occluders)
            .CubeMaps({})
            .Sounds(0, 0xFFFF, {})
            .Dependencies(MAP_CHUNK_SOUND, {u"wind.wav"});
        const std::vector<uint8_t> bytes = writer.Bytes();
        std::string sys = temp.Sys() + "/" + U8(name);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before any load opens it.
        std::ofstream(sys, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return temp.Sub(name);
    };
    const std::u16string good = write(u"good.map", false), bad = write(u"bad.map", true);
    CLogCapture log;
    std::vector<float> positions;
    // Captures nothing, so that it can be passed as a plain callback; the vector travels through
    // the user pointer.
    auto progress = [](uint32_t, void* user, float position) {
        static_cast<std::vector<float>*>(user)->push_back(position);
    };

    ASSERT_TRUE(MapLoad(good.c_str(), progress, &positions));
    float got[4];
    MapGetRect(got);
    EXPECT_EQ(got[3], 6144.0f);
    // Loading alone starts no sound. The sound begins with the first update, which plays it and
    // sets its volume before moving the listener.
    EXPECT_EQ(sound.Take(), Lines{});
    Coord3f direction;
    MapUpdate(0.0f, {0, 0, 0}, {0, 1, 0}, {0, 0, -1}, &direction);
    EXPECT_EQ(sound.Take(), (Lines{"play wind.wav 0 #1", "volume #1 1", "listener 0 0 0 0 1 0", "update"}));
    EXPECT_NE(MapGetNearestCubeMap({0, 0, 0}), nullptr);

    // Drops the positions of the first load, so that the checks below count just those of the
    // second.
    positions.clear();
    ASSERT_TRUE(MapLoad(bad.c_str(), progress, &positions));
    Lines errors = log.Take(LOG_TYPE_ERROR);
    ASSERT_GE(errors.size(), 2u);
    // The first error names the damaged chunk and the last announces the fallback; other lines may
    // stand between them. MapLoad still returns true, so the log is what tells the caller's map
    // from the default one.
    EXPECT_NE(errors.front().find("Occluders"), std::string::npos) << errors.front();
    EXPECT_EQ(errors.back(), "Creating default map");
    MapGetRect(got);
    // The loaded map reached 6144 in y, so the square of 3072 each way shows that the default map
    // has taken its place.
    EXPECT_EQ(std::vector<float>(got, got + 4), (std::vector<float>{-3072, -3072, 3072, 3072}));
    // The default map reports from 0 to the whole range.
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(std::count(positions.begin(), positions.end(), 0.0f), 1);
    EXPECT_FLOAT_EQ(positions.back(), 1.0f);
    // The first map's sound was closed with it, without a fade (MapUnload fades first).
    EXPECT_EQ(sound.Take(), Lines{"close #1"});
    MapUnload();
    // The fade was asked for here and not by the load above, which closed its sound at once.
    EXPECT_EQ(sound.Take(), Lines{"stopAll 500"});
    EXPECT_EQ(MapGet(), nullptr);
}

// The path chunk of a map answers the map's walking questions; a damaged one gives the
// default map with the chunk named in the log.
TEST_F(MapApiTest, APathChunkAnswersWalkingQuestionsAndADamagedOneIsNamed) {
    CTempFolder temp;
    const float rect[4] = {-3072, -3072, 3072, 3072};
    const uint32_t words[4] = {1, 2, 3, 4};
    PathWriterLayout room = PathWriterLRoom();
    // Marks the path data as out of sync, which MapIsPathInSync has to report after the load.
    room.outOfSync = 1;
    auto write = [&](const char16_t* name, std::vector<uint8_t> path) {
        CMapWriter writer(MAP_STAGE_BLOAT);
        writer.Header().Params(rect, 1, words, temp.Sub(name)).Chunk(MAP_CHUNK_PATH, path);
        const std::vector<uint8_t> bytes = writer.Bytes();
        std::string sys = temp.Sys() + "/" + U8(name);
        std::ofstream(sys, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return temp.Sub(name);
    };
    std::vector<uint8_t> damaged = PathWriterBloated(room);
    // One byte short, so the damage is at the very end and everything before it is intact.
    damaged.resize(damaged.size() - 1);
    const std::u16string good = write(u"room.map", PathWriterBloated(room)), bad = write(u"bad.map", damaged);
    // Drops the fixture's scripted world before the loads, as its answers would otherwise stand in
    // for those of the path chunk.
    MapSetWorldOps(nullptr);  // the path maps' own answers
    CLogCapture log;
    ASSERT_TRUE(MapLoad(good.c_str(), nullptr, nullptr));
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), Lines{});
    EXPECT_FALSE(MapIsPathInSync());
    const MapPosition a = {50, 50, 0, 0}, b = {350, 350, 0, 0};
    // Around the corner (100, 300): twice |(50, 250)|.
    const float around = 2.0f * std::sqrt(50.0f * 50.0f + 250.0f * 250.0f);
    EXPECT_NEAR(MapGetPathDistance(a, b, 1000.0f, false), around, 1e-3f);
    EXPECT_EQ(MapGetPathDistance(a, b, 1000.0f, false), MapGetPathDistance(b, a, 1000.0f, false));
    // The walk of about 510 units is longer than the limit of 100; the answer is then the limit
    // plus 1, which a caller can tell from a real distance.
    EXPECT_EQ(MapGetPathDistance(a, b, 100.0f, false), 101.0f);
    // The same point is on the path map but not clear, so the two questions are not
    // interchangeable; (50, 50) is clear.
    EXPECT_TRUE(MapIsPointOnPathMap({140, 50, 0, 0}));
    EXPECT_FALSE(MapIsPointClear({140, 50, 0, 0}));
    EXPECT_TRUE(MapIsPointClear({50, 50, 0, 0}));

    ASSERT_TRUE(MapLoad(bad.c_str(), nullptr, nullptr));
    Lines errors = log.Take(LOG_TYPE_ERROR);
    // Three errors at least: the path import reports its failure first, then the chunk is named,
    // and the switch to the default map comes last.
    ASSERT_GE(errors.size(), 3u);
    EXPECT_EQ(errors.front().rfind("Path: import failed", 0), 0u) << errors.front();
    EXPECT_NE(errors[1].find("Path"), std::string::npos) << errors[1];
    EXPECT_EQ(errors.back(), "Creating default map");
    EXPECT_TRUE(MapIsPathInSync());  // the default map's path maps are made, not imported
}

}  // namespace

}  // namespace MapApiTest_cpp

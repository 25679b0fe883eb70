// Shows a map in the game window on the real device: loads a map file (or the default
// map), then per frame runs the map's update, its reflection and scene renders and the
// post-processed scene render from a camera circling the map's centre. With a model it
// shows the model at the map's centre from a fixed camera instead.
//   KsView [MAP] [--frames N] [--shot FILE] [--shot-frame N] [--write-sample FILE]
//          [--model FILE] [--sequence ID] [--time T] [--link FILE ID] [--write-model FILE]
//          [--composite SKELETON PART...] [--write-composite DIR] [--impostors] [--views N]
//          [--write-scene FILE] [--player APPEARANCE --archive FILE [--items ID,...] [--blits]] [--shadows]
//          [--write-terrain FILE [--move-chunk]] [--effects DIR]
//          [--script FILE --archive FILE [--ground] [--prints FILE] [--follow AGENT]]
// MAP is a map file path (none: the default map). --write-sample writes a writer-made map
// with occluders, cube maps and sounds to FILE and shows it. --write-scene writes a 6144²
// map whose terrain ramps up from under the water to the north, with a sky ramp, a cloud
// plane the ramp pierces, water and a shore chain along the waterline, with its textures
// beside it, and shows it from a fixed camera with two overlays on the ground. --write-terrain
// writes a 4 × 4-chunk map of hills in three tile textures with a block of shadow, a prop with
// a deck, and a zone of posts over a field of sprites, with their files beside it, and shows
// it from a fixed camera once the terrain's work is done (again one chunk east with
// --move-chunk). --model shows an expanded
// model file playing sequence ID (default: its first) advanced by T seconds, with the
// model FILE linked at attachment point ID when --link is given. --write-model writes a
// writer-made textured model with three nodes bending over sequence 1 to FILE, with
// its texture and a child model (linked at point 5) beside it, and shows them. --shot
// writes frame N (default: the last) as PNG. --composite shows the composite of the skeleton
// file with the part files (expanded files); --write-composite writes a writer-made skeleton
// of three bending transforms and three box parts, one per transform, whose meeting
// vertices carry seam keys, into DIR and shows their composite. --impostors puts a second
// model of the same file beside the first, drawn as its impostor picture, and advances
// model time by 0.75 s a frame after the first so that the picture fades in (the sample
// written by --write-model then allows impostors). --player writes the composite writer's
// sample character into the content archive FILE and shows the player composite of the
// appearance word, wearing the items: composite item ids go on their components (dyed),
// other ids are model files linked as a weapon. --blits also gives the player a guild tabard
// (its pattern, shape and emblem files written into the archive) and shows, instead of the
// model, its three blit textures flat on the screen: skin (top left), tabard (bottom left)
// and the face, hair and dye texture (right). --views N stands N agents in a row, each
// with an agent view of the model (--model or --write-model), farther and farther from a
// camera that backs away over the frames, so the far ones fade out as the agent views fade
// what is drawn beyond 4750 units. --shadows (with --write-scene, --write-model and
// --archive) writes a blob and a print texture into the archive FILE, stands a walker with
// the model on the scene's ramp at full shadow quality, so that its silhouette is rendered
// from the sun into a shadow texture each frame and laid on the ground, and lays a walk of
// prints behind it. --effects DIR writes into DIR a flat map with a wall, the sample model with
// two streak points on its top segment and an archive with the streak texture; once the
// ground is in, the model swings trailing a textured weapon streak, a second one is fired as
// a projectile over the wall 0.45 s later, all on a fixed 1/30 s step, and the shot is taken
// half way through the flight. --script plays the timed server script FILE (a bare name: one
// of tools/KsView/scripts) over the game channel's loopback into the agent, character and
// agent view modules, one fixed 1/30 s frame at a time, with the composite writer's sample
// character content written into the archive FILE, seen from a fixed camera south of the
// ground the scripts walk on; a script's call steps may move the camera and announce an item
// leaving its carrier (see KsViewGadgets.h); with --ground, on a writer-made flat map whose
// ground shows the selection and target circles and the ground cursor the script's input
// (select, target, cursor) makes; --prints writes to FILE a line "frame N prints M" for each
// frame in which the prints laid so far grew to M; --follow (with --write-scene) sees the
// scene through the game camera following the script's agent AGENT instead, ticked and
// projected each frame as the game view does. Exits 1 when anything was logged as an error.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "SceneWriter/SceneTextures.h"
#include "AgentView/AvApi.h"
#include "AgentView/AvCharAnim.h"
#include "AgentView/AvFootprint.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvProj.h"
#include "AgentView/AvSeq.h"
#include "AgentView/AvStreak.h"
#include "AgentView/AvUtil.h"
#include "AgentView/AvShadow.h"
#include "AgentView/AvView.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Agent/AgAgent.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDdiIds.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrPost.h"
#include "Engine/Gr/GrStartup.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Services/Riff.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTexMod.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapCore.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Props/PrApi.h"
#include "Engine/Map/Services/MsProgress.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Map/Zones/ZnApi.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/ModelAnim.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelComposite.h"
#include "Engine/Model/ModelEffect.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Model/ModelImpostor.h"
#include "Engine/Model/ModelObj.h"
#include "Engine/Model/ModelPreload.h"
#include "Engine/Model/ModelSeq.h"
#include "Engine/Model/ModelViewStack.h"
#include "Engine/Map/MapOverlay.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmViewLoop.h"
#include "MapWriter/EnvWriter.h"
#include "Char/Composite/CpsApi.h"
#include "Char/Composite/CpsBase.h"
#include "Char/Composite/CpsTex.h"
#include "Const/ConstApi.h"
#include "Engine/Frame/FrModel.h"
#include "Engine/Gr/GrMat.h"
#include "Char/Composite/Data/CpsData.h"
#include "CompositeWriter/CpsSampleWriter.h"
#include "ModelWriter/StageWriter.h"
#include "MapWriter/MapWriter.h"
#include "MapWriter/PropWriter.h"
#include "MapWriter/TrnWriter.h"
#include "MapWriter/ZnWriter.h"
#include "ModelWriter/ModelWriter.h"
#include "ModelWriter/ModelWriterFile.h"
#include "KsViewGadgets.h"
#include "KsViewInput.h"
#include "KsViewScript.h"

#include <stb/stb_image_write.h>

namespace {

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;

std::u16string Wide(const char* text) {
    std::u16string out;
    for (; *text; ++text)
        out += char16_t(static_cast<unsigned char>(*text));
    return out;
}

bool WriteSample(const char* path) {
    const float rect[4] = {-3072.0f, -3072.0f, 3072.0f, 3072.0f};
    const uint32_t words[4] = {1, 2, 3, 4};
    CMapWriter writer(MAP_STAGE_BLOAT);
    writer.Header()
        .Params(rect, 1, words, Wide(path))
        .Occluders({{1, {{-100, 500, 0}, {100, 500, 0}, {100, 500, -300}, {-100, 500, -300}}}})
        .CubeMaps({{0, 0, -100.0f, 1, MapWriterDdsCube(4, 0xFF2080C0)}})
        .Sounds(0, 1, {{0, 1, 0, 0, 500, 2000, 1000}})
        .Dependencies(MAP_CHUNK_SOUND, {u"ambient.wav", u"theme.mp3"});
    const std::vector<uint8_t> bytes = writer.Bytes();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// ---- The scene ----

std::u16string WideString(const std::string& text) {
    return Wide(text.c_str());
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}


bool WriteScene(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string ramp = dir + "ramp.dds", cloud = dir + "cloud.dds", foam = dir + "foam.dds",
                      noise = dir + "noise.dds";
    if (!WriteFileBytes(ramp, SceneGradient(0xFF80B0E0, 0xFF10307A)) ||
        !WriteFileBytes(cloud, SceneGradient(0x00FFFFFF, 0xC0FFFFFF)) ||
        !WriteFileBytes(foam, SceneGradient(0xFFFFFFFF, 0x40FFFFFF)) || !WriteFileBytes(noise, SceneGradient(0xFF808080, 0xFFA0A0A0)))
        return false;

    // Terrain: z 200 (under the water at z 0) in the south rising to z -900 in the north.
    TrnWriterTerrain terrain = TrnWriterMakeTerrain(64, 64, false);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            terrain.heights[y * 64 + x] = float(std::lround(-900.0 + 1100.0 * y / 63.0));
    terrain.tileMap.assign(terrain.tileMap.size(), 0);
    terrain.priorities = {0};
    terrain.kinds = {1};

    // Environment: the base row of every table, with the sky ramp, the cloud plane at z -400
    // and the water at level 0 with every strength 0.
    EnvWriterLayout env;
    EnvWriterAddDefaults(&env);
    const uint16_t sky[4] = {0, 0xFFFF, 0xFFFF, 0xFFFF};
    env.tables[5].push_back(EnvWriterSky(128, sky, 0, 32768, 32768, 0, false, 0));
    env.tables[0].push_back(EnvWriterCloud(200, 128, 400, 8, 0, 1));
    const float water[10] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.5f};
    const uint8_t colourA[4] = {0x60, 0x40, 0x10, 0xC0}, colourB[4] = {0xA0, 0x90, 0x80, 0x60};
    env.tables[6].push_back(EnvWriterWater(1, 7, water, colourA, colourB, 0xFFFF, 0xFFFF));
    const uint8_t haze[3] = {0xC0, 0xB0, 0xA0};
    env.tables[2].push_back(EnvWriterFog(haze, 4000, 30000, 0, 0));
    env.baseRow[0] = 1, env.baseRow[2] = 1, env.baseRow[5] = 1, env.baseRow[6] = 1;


    std::vector<std::u16string> noises(32, WideString(noise));
    const uint8_t waterChunk[5] = {1, 0, 0, 0, 1};
    // The waterline: z 0 lies 200 / 1100 of the way up from the south edge.
    const float shoreY = -3072.0f + 6144.0f * 200.0f / 1100.0f;
    MapWriterShoreChain shore = {0, -20.0f, 0.8f, 0.0f, {{-2500, shoreY}, {0, shoreY + 60}, {2500, shoreY}}, 0};

    const float rect[4] = {-3072.0f, -3072.0f, 3072.0f, 3072.0f};
    const uint32_t words[4] = {1, 2, 3, 4};
    CMapWriter writer(MAP_STAGE_BLOAT);
    writer.Header()
        .Params(rect, 1, words, WideString(path))
        .Chunk(MAP_CHUNK_TERRAIN, TrnWriterBloated(terrain))
        .Dependencies(MAP_CHUNK_TERRAIN, {})
        .Chunk(MAP_CHUNK_ENVIRONMENT, EnvWriterBuild(env))
        .Dependencies(MAP_CHUNK_ENVIRONMENT, {WideString(ramp), WideString(cloud)})
        .Chunk(MAP_CHUNK_WATER, std::vector<uint8_t>(waterChunk, waterChunk + 5))
        .Dependencies(MAP_CHUNK_WATER, noises)
        .Shores({shore}, {WideString(foam)});
    return WriteFileBytes(path, writer.Bytes());
}

// Two overlays on the ground in front of the scene's camera: a ring of half size 300 and a
// turned rectangle.
void AddSceneOverlays(std::vector<HMapOverlay>* overlays) {
    HandleRec* texture = GrTextureCreateSolid(0xFFFFFFFFu);
    // The layer takes the overlay's colour with its texture only with the factor flag, as the
    // selection circles and shadows set it.
    const uint32_t tinted = MAP_OVERLAY_LAYER_ALT_TEXFLAGS;
    overlays->push_back(MapOverlayCreate(300.0f, 1, &texture, &tinted));
    MapOverlayMove(overlays->back(), {-600.0f, 800.0f, 0, 0}, {0.0f, 1.0f});
    MapOverlaySetColor(overlays->back(), 0xFFFF4020u);
    const float rect[4] = {-200.0f, -500.0f, 200.0f, 500.0f};
    overlays->push_back(MapOverlayCreateRect(rect, 1, &texture, &tinted));
    MapOverlayMove(overlays->back(), {700.0f, 600.0f, 0, 0}, {0.70710678f, 0.70710678f});
    MapOverlaySetColor(overlays->back(), 0xFF20FF40u);
    HandleClose(texture);
}

// ---- The terrain ----

constexpr float kChunk = 3072.0f;  // a terrain chunk's side

bool WriteTileSource(const std::string& path, uint16_t a, uint16_t b) {
    const std::vector<uint8_t> file = SceneTileSource(a, b);
    return !file.empty() && WriteFileBytes(path, file);
}

// Shadow runs of one chunk whose tiles [x0, x1) × [y0, y1) lie wholly in shadow: the
// chunk's bitmap has a border of 8 bits and 8 × 8 bits per tile.
std::vector<uint8_t> ShadowRuns(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    std::vector<uint8_t> runs;
    auto run = [&](uint32_t n) {  // n bits of one value, then the other
        for (; n > 254; n -= 254)
            runs.push_back(255);
        runs.push_back(uint8_t(n));
    };
    for (uint32_t row = 0; row < 272; ++row) {
        if (row >= 8 + 8 * y0 && row < 8 + 8 * y1) {
            run(8 + 8 * x0);
            run(8 * (x1 - x0));
            run(272 - 8 - 8 * x1);
        } else {
            runs.insert(runs.end(), {255, 18});
        }
    }
    return runs;
}

bool WriteChecker(const std::string& path, uint32_t a, uint32_t b);

// A textured model of one box of half width w from z 0 up to z top (negative), drawn with its
// texture, as the terrain map's post and prop.
MdlBytes BoxModel(float w, float top, const std::u16string& texture) {
    ModelWriterGeometry geometry;
    ModelWriterLayer layer;
    layer.texFlags = 0x9;  // the texture, combined with the diffuse colour
    geometry.materials = {ModelWriterMaterial{0, 0, 0, 0, {layer}}};
    geometry.geosets = {ModelWriterBox(w, 0.0f, top, 0)};
    ModelWriterSkeleton skeleton;
    skeleton.cylinders = {{}};
    const float height = -top;
    std::memcpy(&skeleton.cylinders[0][4], &w, 4);
    std::memcpy(&skeleton.cylinders[0][8], &height, 4);
    skeleton.sequences = {{1, 0, 100000}};
    skeleton.nodeTracks.resize(1);
    return CModelWriter().Geometry(geometry).Skeleton(skeleton).Names(MDL_CHUNK_TEXTURES, {texture}).Bytes(MDL_RIFF_MODEL);
}

// A 32 × 32 blade texture: green blades on a clear ground, so sprites show their cut-outs.
std::vector<uint8_t> BladeTexture() {
    std::vector<uint32_t> argb(32 * 32);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x)
            argb[y * 32 + x] = (x % 8 < 3 && y >= 4 + 3 * (x / 8)) ? 0xFF60C040u : 0x0060C040u;
    return ModelWriterDds(32, 32, argb);
}

// The ground under a point of the writer's terrain (its nearest height).
float GroundAt(const TrnWriterTerrain& terrain, float x, float y) {
    const uint32_t tx = std::min(uint32_t(std::max(0.0f, (x + 2 * kChunk) / 96.0f)), terrain.dimsX - 1);
    const uint32_t ty = std::min(uint32_t(std::max(0.0f, (2 * kChunk - y) / 96.0f)), terrain.dimsY - 1);
    return terrain.heights[ty * terrain.dimsX + tx];
}

// A 4 × 4-chunk map of hills in three tile textures, with a block of shadow on the slope
// in front of the camera; near the camera a prop with a deck (a platform whose top is its
// walkable layer) and a zone of posts (a model layer) over a field of blade sprites (a
// sprite layer), as the map's props and ground cover.
bool WriteTerrainMap(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string tiles[3] = {dir + "grass.dds", dir + "rock.dds", dir + "sand.dds"};
    if (!WriteTileSource(tiles[0], 0x3CE7, 0x2C43) || !WriteTileSource(tiles[1], 0x8410, 0x5AEB) ||
        !WriteTileSource(tiles[2], 0xE6CE, 0xCDEA))
        return false;
    const std::string prop = dir + "deck.mdl", post = dir + "post.mdl", blades = dir + "blades.mdl";
    if (!WriteChecker(dir + "deck.dds", 0xE0E0E0, 0xC02020) || !WriteChecker(dir + "post.dds", 0x8040FF, 0x301060) ||
        !WriteFileBytes(dir + "blades.dds", BladeTexture()) ||
        !ModelWriterWriteExpanded(prop, BoxModel(100.0f, -50.0f, u"deck.dds"), ModelWriterPropCollision()) ||
        !ModelWriterWriteExpanded(post, BoxModel(12.0f, -200.0f, u"post.dds")) ||
        !ModelWriterWriteExpanded(blades, ModelWriterSprite(100.0f, 80.0f, u"blades.dds")))
        return false;
    TrnWriterTerrain terrain = TrnWriterMakeTerrain(128, 128, true);
    for (uint32_t y = 0; y < 128; ++y)
        for (uint32_t x = 0; x < 128; ++x)
            terrain.tileMap[y * 128 + x] = uint8_t((x / 20 + y / 28) % 3);
    terrain.kinds = {1, 1, 1};  // no tile blocks the ground cover
    terrain.viewChunks = 2;
    terrain.shadow = true;
    for (uint32_t c = 0; c < 16; ++c) {
        std::vector<uint8_t> summary(128, 0);
        if (c == 9) {  // chunk (1, 2): tiles 8..20 × 6..18
            terrain.shadowRuns.push_back(ShadowRuns(8, 6, 20, 18));
            for (uint32_t ty = 6; ty < 18; ++ty)
                for (uint32_t tx = 8; tx < 20; ++tx)
                    summary[4 * ty + tx / 8] |= uint8_t(0x80 >> tx % 8);
        } else {
            terrain.shadowRuns.push_back(ShadowRuns(0, 0, 0, 0));
        }
        terrain.shadowSummaries.push_back(summary);
    }
    const float rect[4] = {-2 * kChunk, -2 * kChunk, 2 * kChunk, 2 * kChunk};

    // The prop, twice its size, stands on the highest ground under it.
    PropWriterStripped deck;
    deck.position = {-400.0f, -3500.0f, 0.0f};
    for (float dy : {-200.0f, 0.0f, 200.0f})
        for (float dx : {-200.0f, 0.0f, 200.0f})
            deck.position[2] = std::min(deck.position[2], GroundAt(terrain, deck.position[0] + dx, deck.position[1] + dy));
    deck.scale = 255;
    const std::vector<char16_t> propNames = PropWriterNames({WideString(prop)});
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    const std::vector<uint8_t> strippedProps = PropWriterStrip({deck}, {});
    TArray<uint8_t> props(256);
    if (!PrBloat(uint32_t(strippedProps.size()), strippedProps.data(), propNames.data(), &progress, &props))
        return false;

    // Posts 60 apart over blades in the band the camera looks down on.
    ZnWriterLayer posts;
    posts.size = 30.0f;
    posts.pattern = 0;
    posts.density = 0.15f;
    posts.files = {WideString(post)};
    ZnWriterLayer field;
    field.size = 5.0f;
    field.pattern = 4;
    field.files = {WideString(blades)};
    ZnWriterChunk cover;
    cover.defs.push_back({1, u"Field", {posts, field}});
    ZnWriterZone zone;
    zone.quantHeight = ZnWriterQuantise(3000.0f);  // cover grows on ground above the zone's height
    zone.vertices = {{-2400.0f, -4600.0f}, {-2400.0f, -3000.0f}, {3600.0f, -3000.0f}, {3600.0f, -4600.0f}};
    cover.zones.push_back(zone);
    cover.textures = {{1, 4}};  // the blades' file, 32 × 32
    const std::vector<uint8_t> strippedCover = ZnWriterStripped(cover);
    TArray<uint8_t> zones(256);
    if (!ZnStripRect(rect, uint32_t(strippedCover.size()), strippedCover.data(), &zones))
        return false;

    const uint32_t words[4] = {1, 2, 3, 4};
    CMapWriter writer(MAP_STAGE_BLOAT);
    writer.Header()
        .Params(rect, 1, words, WideString(path))
        .Chunk(MAP_CHUNK_TERRAIN, TrnWriterBloated(terrain))
        .Dependencies(MAP_CHUNK_TERRAIN, {WideString(tiles[0]), WideString(tiles[1]), WideString(tiles[2])})
        .Chunk(MAP_CHUNK_PROPS, std::vector<uint8_t>(props.begin(), props.end()))
        .Dependencies(MAP_CHUNK_PROPS, {WideString(prop)})
        .Chunk(MAP_CHUNK_ZONES, std::vector<uint8_t>(zones.begin(), zones.end()))
        .Dependencies(MAP_CHUNK_ZONES, ZnWriterNames(cover));
    return WriteFileBytes(path, writer.Bytes());
}

// ---- The sample model ----

constexpr uint32_t kSampleAttachId = 5;

bool WriteBytes(const std::string& path, const void* data, size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), std::streamsize(bytes));
    return bool(out);
}

// With streakPoints the top segment carries the two points a weapon streak is drawn between.
MdlBytes SampleModel(bool body, bool impostor, bool streakPoints = false) {
    ModelWriterGeometry geometry;
    ModelWriterLayer layer;
    layer.texFlags = 0x9;  // the texture, combined with the diffuse colour
    geometry.materials = {ModelWriterMaterial{0, 0, 0, 0, {layer}}};
    ModelWriterSkeleton skeleton;
    if (impostor)
        skeleton.sections = 0x2;  // the model may stand in as a picture far away
    skeleton.cylinders = {{}};
    const float radius = body ? 20.0f : 10.0f, height = body ? 120.0f : 20.0f;
    std::memcpy(&skeleton.cylinders[0][4], &radius, 4);
    std::memcpy(&skeleton.cylinders[0][8], &height, 4);
    skeleton.sequences = {{1, 0, 100000}};
    if (!body) {
        geometry.geosets = {ModelWriterBox(10.0f, 0.0f, -20.0f, 0)};
        skeleton.nodeTracks.resize(1);
    } else {
        // Three segments of 40, each bending 60 degrees about x over the sequence.
        skeleton.nodeTracks.resize(3);
        for (uint8_t k = 0; k < 3; ++k) {
            geometry.geosets.push_back(ModelWriterBox(15.0f - 3.0f * k, -40.0f * k, -40.0f * (k + 1), k));
            ModelWriterNodeTrack& node = skeleton.nodeTracks[k];
            node.pivot = {0.0f, 0.0f, -40.0f * k};
            if (k) {
                node.rotationTimes = {0, 100000};
                node.rotationWords = {{ModelWriterAngleWord(0), ModelWriterAngleWord(0), ModelWriterAngleWord(0)},
                                      {ModelWriterAngleWord(1.0471976f), ModelWriterAngleWord(0), ModelWriterAngleWord(0)}};
            }
        }
        skeleton.nodeTracks[2].flags = 1 << 8;  // the attachment point hangs on the top segment
        skeleton.attachments = {{kSampleAttachId, {0.0f, 0.0f, -40.0f}}};  // from the node's pivot
        if (streakPoints) {
            skeleton.nodeTracks[2].flags = 3 << 8;
            skeleton.attachments.push_back({STREAK_POINT_ID, {0.0f, 0.0f, -5.0f}});
            skeleton.attachments.push_back({STREAK_POINT_ID, {0.0f, 0.0f, -40.0f}});
        }
    }
    return CModelWriter()
        .Geometry(geometry)
        .Skeleton(skeleton)
        .Names(MDL_CHUNK_TEXTURES, {body ? u"skin.dds" : u"child.dds"})
        .Bytes(MDL_RIFF_MODEL);
}

// A checker of two colours, 16 x 16 in cells of 4.
MdlBytes Checker(uint32_t a, uint32_t b) {
    std::vector<uint32_t> argb(16 * 16);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            argb[y * 16 + x] = 0xFF000000u | (((x / 4) ^ (y / 4)) & 1 ? a : b);
    return ModelWriterDds(16, 16, argb);
}
bool WriteChecker(const std::string& path, uint32_t a, uint32_t b) {
    const MdlBytes dds = Checker(a, b);
    return WriteBytes(path, dds.data(), dds.size());
}

// Writes the sample beside path; the child's path.
bool WriteSampleModel(const std::string& path, bool impostor, std::string* child, bool streakPoints = false) {
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    *child = dir + "child.mdl";
    return WriteChecker(dir + "skin.dds", 0xD0A060, 0x604020) && WriteChecker(dir + "child.dds", 0x40C0F0, 0x2060A0) &&
           ModelWriterWriteExpanded(path, SampleModel(true, impostor, streakPoints)) &&
           ModelWriterWriteExpanded(*child, SampleModel(false, false));
}

// ---- The sample composite ----

constexpr uint32_t kCompositeParts = 3;

// Writes the sample composite into dir: the skeleton's path first, then the parts'.
bool WriteSampleComposite(const std::string& dir, std::vector<std::string>* files) {
    files->push_back(dir + "/skeleton.mdl");
    bool ok = WriteChecker(dir + "/skin.dds", 0xD0A060, 0x604020) && ModelWriterWriteExpanded(files->back(), ModelWriterCompositeSkeleton(kCompositeParts));
    for (uint32_t k = 0; ok && k < kCompositeParts; ++k) {
        files->push_back(dir + "/part" + std::to_string(k) + ".mdl");
        ok = ModelWriterWriteExpanded(files->back(), ModelWriterCompositePart(k, kCompositeParts));
    }
    return ok;
}

// ---- The sample player ----

constexpr uint32_t kPlayerItemColour = 0x4C9A;  // a dye of the bit-field form
constexpr uint32_t kWeaponSlot = 0;
constexpr uint8_t kWeaponType = 5;  // shown at link 0

// Viewer items: a composite item id is the item's composite, any other id a weapon model file.
CpsSlotItemData ViewerItem(uint32_t itemId) {
    if (CpsIsItem(itemId))
        return {itemId, 0, 0, uint16_t(kPlayerItemColour), 0, CPS_ITEM_COMPOSITE};
    return {itemId, kWeaponType, 0, 0, 0, CPS_ITEM_TABLE_COLOUR};  // undyed
}
uint32_t ViewerConfig(const char*, uint32_t defaultValue) {
    return defaultValue;
}
constexpr CpsBaseOps kViewerItems = {ViewerItem, ViewerConfig};

// Writes the files into a new archive that becomes the default one.
HArchive WriteArchive(const char* path, const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& files) {
    std::remove(path);
    uint32_t error = 0;
    HArchive archive = FileArchiveOpen(Wide(path).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (!archive)
        return nullptr;
    FileSetDefaultArchive(archive);
    for (const auto& [fileId, bytes] : files) {
        HFile file = FileOpenArchiveId(archive, fileId, 0, FILE_OPEN_WRITE, nullptr);
        if (!file) {
            HandleClose(archive);
            return nullptr;
        }
        FileWrite(file, bytes.data(), uint32_t(bytes.size()));
        HandleClose(file);
    }
    return archive;
}

// The viewer's guild tabard: shape 0, pattern 2, emblem 3, no effect.
const CpsTabard kViewerTabard = {ConstColorPackGuild({3, 4}), ConstColorPackGuild({5, 6}), ConstColorPackGuild({7, 8}),
                                 0, 2, 3, 0};

// A DXT5 picture (the guild art's format) of the size whose texels are the colour where the
// shape holds, else clear.
template <typename Shape>
std::vector<uint8_t> ShapeDds(uint32_t width, uint32_t height, uint32_t colour, Shape inside) {
    std::vector<uint32_t> argb(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            argb[size_t(y) * width + x] = inside(x, y) ? colour : 0u;
    const Coord2u dims{width, height};
    void** dxt = GrImageAlloc(GR_FORMAT_DXT5, dims, 1, nullptr);
    const void* source[1] = {argb.data()};
    GrImageBltAll(dxt, nullptr, GR_FORMAT_DXT5, source, nullptr, GR_FORMAT_ARGB8888, dims, 1, 0);
    TArray<uint8_t> sink;
    GrImageWriteMemory(&sink, u"art.dds", dxt, nullptr, GR_FORMAT_DXT5, dims, 1);
    GrImageFree(dxt);
    return std::vector<uint8_t>(sink.begin(), sink.end());
}

// The tabard's files: a light background with a darker band at its foot, diagonal stripes
// for the pattern, and a ring for the emblem.
void AddTabardFiles(std::vector<std::pair<uint32_t, std::vector<uint8_t>>>* files) {
    const uint32_t* shape = ConstGuildGetTabardPatternFiles(kViewerTabard.shape);
    files->emplace_back(shape[0], ShapeDds(256, 128, 0xFFE0E0E0u, [](uint32_t, uint32_t) { return true; }));
    files->emplace_back(shape[1], ShapeDds(256, 128, 0xFF808080u, [](uint32_t, uint32_t y) { return y > 96; }));
    files->emplace_back(ConstGuildGetTabardFile(kViewerTabard.pattern),
                        ShapeDds(256, 128, 0xFFFFFFFFu, [](uint32_t x, uint32_t y) { return (x + y) / 16 % 2; }));
    files->emplace_back(ConstGuildGetEmblemFileId(kViewerTabard.emblem),
                        ShapeDds(64, 64, 0xFFFFFFFFu, [](uint32_t x, uint32_t y) {
                            const int dx = int(x) - 32, dy = int(y) - 32;
                            return dx * dx + dy * dy < 28 * 28 && dx * dx + dy * dy > 16 * 16;
                        }));
}

// Writes the sample character (with the tabard's files when asked, and the more files given)
// into a new archive that becomes the default one.
HArchive WriteSamplePlayer(const char* path, bool tabard,
                           const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& more = {},
                           const CpsSampleMoves& moves = {}) {
    CpsSampleFiles sample = CpsWriterSampleCharacter(1, true, moves);
    sample.files.emplace_back(CPS_DATA_FILE_ID, CpsWriterBuild(sample.data));
    if (tabard)
        AddTabardFiles(&sample.files);
    sample.files.insert(sample.files.end(), more.begin(), more.end());
    return WriteArchive(path, sample.files);
}

// Quads in window pixels (y up) showing the model's blit textures 0, 2 and 1.
std::vector<HGrModel> BlitQuads(HModel model) {
    const FrameRect rects[3] = {{0, 120, 160, 200}, {160, 40, 320, 200}, {0, 20, 160, 100}};
    std::vector<HGrModel> quads;
    for (uint32_t blit = 0; blit < 3; ++blit) {
        HGrTexture texture = nullptr;
        ModelGetBlitTextures(model, blit, &texture, nullptr);
        if (!texture)
            continue;
        const uint32_t op = 0, layerFlags = 0x192;
        HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, 0x20003e0, 0);
        HandleClose(texture);
        quads.push_back(FrModelCreateQuad(rects[blit], {0, 0}, {1, 1}, material));
        HandleClose(material);
    }
    return quads;
}

// One unit a pixel over the whole window, origin at its bottom left, one unit in front.
void PixelTransforms() {
    GrTransIdentity(GR_TRANSFORM_PROJECTION);
    GrTransIdentity(GR_TRANSFORM_VIEW);
    float nearPoint[3];
    GrTransScreenToWorld(nearPoint, 0, 0, 0);
    const float z = nearPoint[2];
    const float scale[3] = {2.0f / float(kWidth) * z, 2.0f / float(kHeight) * z, z};
    const float offset[3] = {-float(kWidth) / 2 * scale[0], -float(kHeight) / 2 * scale[1], 0};
    GrTransScaleTranslate(GR_TRANSFORM_PROJECTION, scale, offset);
    const float front[3] = {0, 0, 1};
    GrTransTranslate(GR_TRANSFORM_VIEW, front);
}

// Polls the texture files as frames do until every read has landed and what waits on them
// (blits, tints) is applied: the first frame then shows the textures whole.
// A file the archive lacks never lands: the wait gives up and says so, once.
void LoadTextureFiles() {
    static bool told = false;
    int i = 0;
    for (; i < 5000 && (IGrTextureFileGetPendingCount() || IGrTextureGetPendingCount()); ++i) {
        IGrTextureFrameUpdate();
        IoSleep(1);
    }
    if (i == 5000 && !told) {
        told = true;
        std::fprintf(stderr, "KsView: %u texture files still pending after the wait\n", IGrTextureFileGetPendingCount());
    }
}

// ---- The views ----

// A view that shows its own instance of a model, fading it with the camera distance as
// every agent view does.
class CShowView : public IAgentView::CView {
public:
    CShowView(uint32_t agentId, HModel model, uint32_t type) : CView(agentId, type) {
        SetModel(model);
        HandleClose(model);
    }
    ~CShowView() override { HandleCloseSafe(m_shadow); }
    // Casts a shadow from now on, as a character's view does, and stands on the ground.
    void CastShadow() { m_casts = true; }
    int CollectModels(int, float, AvModelList* out) override {
        UpdateFade();
        if (m_casts) {
            const Coord3f at = {m_pos[0], m_pos[1], MapGetAltitude({m_pos[0], m_pos[1], 0, 0}, 0.0f)};
            ModelSetPositionOnly(m_model, at);
            if (!m_shadow)
                m_shadow = AvShadowCreate(m_model, at, 1);
            const Coord3f d = MathVec3Sub(at, s_viewsEye);
            AvShadowUpdate(m_shadow, m_model, at, 0, 1.0f / 30.0f, 1.0f, std::sqrt(MathVec3Dot(d, d)));
        }
        // The model's pose carries its opacity to the renderer; the parts come borrowed.
        const uint32_t first = out->Count();
        ModelAnimate(m_model, 0.0f, out, 0);
        for (uint32_t i = first; i < out->Count(); ++i)
            (*out)[i] = HandleDuplicate((*out)[i]);
        return out->Count() != first;
    }
    static inline Coord3f s_viewsEye{};

private:
    bool m_casts = false;
    HShadow m_shadow = nullptr;
};

void NoNotify(const AgentNotify*) {}
void ShowFactory(uint32_t, uint32_t, uint32_t, AgentNotifyFunc* notifyFunc, void** notifyParam, float*, uint32_t*) {
    *notifyFunc = NoNotify;
    *notifyParam = nullptr;
}

constexpr float kViewsNear = 4600.0f;  // the nearest view's distance from the last camera
constexpr float kViewsSpan = 500.0f;   // the farthest is this much farther
constexpr float kViewsBack = 1000.0f;  // how far the camera backs away over the frames

// Stands count agents in a row beyond the centre, each with a view of its own instance of
// the model file, and starts the agent views.
bool StartViews(const char* modelPath, uint32_t count, const Coord3f& centre, uint32_t type = AV_TYPE_GADGET) {
    AgentRegisterDef(KS_AGENTDEF_GADGET, ShowFactory);
    AgentSetWorldBounds(centre.x - 6000.0f, centre.y - 6000.0f, centre.x + 6000.0f, centre.y + 6000.0f);
    AvInitAll();
    for (uint32_t i = 0; i < count; ++i) {
        const float step = count > 1 ? float(i) / float(count - 1) : 0.0f;
        AgentCreateParams p{};
        p.agentId = i + 1;
        p.agentDef = KS_AGENTDEF_GADGET;
        p.point = {centre.x + step * kViewsSpan, centre.y + (float(i) - float(count - 1) / 2.0f) * 90.0f, 0, 0};
        p.facing[0] = 1.0f;
        p.boundingRadius = 20.0f;
        p.targetPoint = p.segmentPoint = AGENT_INVALID_POSITION;
        if (!AgAgentCreate(p))
            return false;
        const float at[3] = {p.point.x, p.point.y, 0.0f};
        HModel model = ModelCreate(Wide(modelPath).c_str(), at, 0, nullptr);
        if (!model)
            return false;
        ManagerAdd(new CShowView(p.agentId, model, type));
    }
    AgentUpdate(0);
    return true;
}

// ---- Shadows and prints ----

// The textures the shadows and the prints read from the archive: a soft round blob (white
// where the shadow falls, as the silhouettes are drawn) and a print (a dark sole with a
// heel, opaque inside and clear outside), both 32 x 32.
// Prints laid so far on the chunks around the scene's centre (the written maps span two
// chunks each way of it; the few prints of a script never fill a chunk's ring).
uint32_t PrintsLaid() {
    uint32_t laid = 0;
    for (int32_t y = -4; y <= 4; ++y)
        for (int32_t x = -4; x <= 4; ++x)
            if (const AvFootprintChunk* chunk = AvFootprintFindChunk(x, y))
                laid += uint32_t(chunk->queue.size());
    return laid;
}

constexpr float kWalkerY = -500.0f;  // where the walker stands, on the scene's ramp above the water

// Lays a walk of prints up to the walker from the west, left and right in turn.
void LayPrints(const Coord3f& walker) {
    const float heading[2] = {1.0f, 0.0f};
    for (uint32_t k = 0; k < 8; ++k) {
        const float x = walker.x - 40.0f - 24.0f * float(k);
        const float y = walker.y + (k & 1 ? -9.0f : 9.0f);
        const MapPosition at = {x, y, 0, 0};
        AvFootprintAdd(at, {x, y, MapGetAltitude(at, 0.0f)}, heading, 1.5f, k & 1);
    }
}

// ---- Effects ----

constexpr uint32_t kEffectStreakClass = 15;   // 128 segments fading over 1 s, textured, brightened
constexpr uint32_t kEffectStreakTexture = 9192;  // that class's texture file
constexpr float kEffectStep = 1.0f / 30.0f;   // the effects' fixed frame step
constexpr float kSwingSeconds = 1.0f;         // the streak lasts one swing
constexpr float kFlightSeconds = 0.9f;  // short enough that the wall raises the arc
constexpr float kSwingLead = 0.45f;     // the swing's start before the shot is fired
constexpr Coord3f kSwingAt = {-170.0f, -420.0f, 0.0f};
constexpr Coord3f kShotFrom = {-420.0f, 0.0f, -30.0f}, kShotTo = {520.0f, 0.0f, 0.0f};

// A 2 × 2-chunk flat map in one checker tile with a short wall across the x axis: its top
// 250 high from x 0 to 96 and y -192 to 192, its sides sloping down over one tile (without
// the wall: the flat ground alone).
bool WriteWallMap(const std::string& path, bool wall = true) {
    const size_t slash = path.find_last_of('/');
    const std::string tile = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "ground.dds";
    if (!WriteTileSource(tile, 0x6C8A, 0x5328))
        return false;
    TrnWriterTerrain terrain = TrnWriterMakeTerrain(64, 64, false);
    for (uint32_t y = 30; y < 35 && wall; ++y)
        for (uint32_t x = 32; x < 34; ++x)
            terrain.heights[y * 64 + x] = -250.0f;
    terrain.tileMap.assign(terrain.tileMap.size(), 0);
    const float rect[4] = {-kChunk, -kChunk, kChunk, kChunk};
    const uint32_t words[4] = {1, 2, 3, 4};
    CMapWriter writer(MAP_STAGE_BLOAT);
    writer.Header()
        .Params(rect, 1, words, WideString(path))
        .Chunk(MAP_CHUNK_TERRAIN, TrnWriterBloated(terrain))
        .Dependencies(MAP_CHUNK_TERRAIN, {WideString(tile)});
    return WriteFileBytes(path, writer.Bytes());
}

// The streak class's texture: a checker of white and yellow, bright over the dark ground.
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> EffectFiles() {
    return {{kEffectStreakTexture, Checker(0xFFFFFF, 0xFFE040)}};
}

bool Shot(HGrDevice device, const char* path) {
    const uint32_t dims[2] = {kWidth, kHeight};
    std::vector<uint8_t> rgb(size_t{kWidth} * kHeight * 3);
    if (!GrDeviceReadPixels(device, GR_FORMAT_RGB888, dims, rgb.data()))
        return false;
    // The device gives B, G, R bytes.
    for (size_t i = 0; i < rgb.size(); i += 3)
        std::swap(rgb[i], rgb[i + 2]);
    return stbi_write_png(path, int(kWidth), int(kHeight), 3, rgb.data(), int(kWidth) * 3) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* mapPath = nullptr;
    const char* shotPath = nullptr;
    const char* samplePath = nullptr;
    const char* scenePath = nullptr;
    const char* terrainPath = nullptr;
    const char* effectsDir = nullptr;
    const char* scriptPath = nullptr;
    const char* printsPath = nullptr;
    uint32_t follow = 0;  // the agent the game camera follows
    bool moveChunk = false, ground = false;
    const char* modelPath = nullptr;
    const char* linkPath = nullptr;
    const char* writeModel = nullptr;
    const char* writeComposite = nullptr;
    const char* archivePath = nullptr;
    const char* playerItems = "";
    uint32_t appearance = 0;
    bool player = false, blits = false;
    std::vector<std::string> compositeFiles;  // the skeleton, then the parts
    uint32_t sequence = 0, linkId = 0;
    bool playSequence = false, impostors = false, shadows = false;
    uint32_t views = 0;
    float seconds = 0.0f;
    int frames = 10, shotFrame = -1;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
            frames = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--shot") && i + 1 < argc)
            shotPath = argv[++i];
        else if (!std::strcmp(argv[i], "--shot-frame") && i + 1 < argc)
            shotFrame = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--write-sample") && i + 1 < argc)
            samplePath = argv[++i];
        else if (!std::strcmp(argv[i], "--write-scene") && i + 1 < argc)
            scenePath = argv[++i];
        else if (!std::strcmp(argv[i], "--write-terrain") && i + 1 < argc)
            terrainPath = argv[++i];
        else if (!std::strcmp(argv[i], "--effects") && i + 1 < argc)
            effectsDir = argv[++i];
        else if (!std::strcmp(argv[i], "--script") && i + 1 < argc)
            scriptPath = argv[++i];
        else if (!std::strcmp(argv[i], "--ground"))
            ground = true;
        else if (!std::strcmp(argv[i], "--prints") && i + 1 < argc)
            printsPath = argv[++i];
        else if (!std::strcmp(argv[i], "--follow") && i + 1 < argc)
            follow = uint32_t(std::strtoul(argv[++i], nullptr, 0));
        else if (!std::strcmp(argv[i], "--move-chunk"))
            moveChunk = true;
        else if (!std::strcmp(argv[i], "--model") && i + 1 < argc)
            modelPath = argv[++i];
        else if (!std::strcmp(argv[i], "--sequence") && i + 1 < argc)
            sequence = uint32_t(std::strtoul(argv[++i], nullptr, 0)), playSequence = true;
        else if (!std::strcmp(argv[i], "--time") && i + 1 < argc)
            seconds = std::strtof(argv[++i], nullptr);
        else if (!std::strcmp(argv[i], "--link") && i + 2 < argc)
            linkPath = argv[i + 1], linkId = uint32_t(std::strtoul(argv[i + 2], nullptr, 0)), i += 2;
        else if (!std::strcmp(argv[i], "--write-model") && i + 1 < argc)
            writeModel = argv[++i];
        else if (!std::strcmp(argv[i], "--impostors"))
            impostors = true;
        else if (!std::strcmp(argv[i], "--shadows"))
            shadows = true;
        else if (!std::strcmp(argv[i], "--views") && i + 1 < argc)
            views = uint32_t(std::strtoul(argv[++i], nullptr, 0));
        else if (!std::strcmp(argv[i], "--write-composite") && i + 1 < argc)
            writeComposite = argv[++i];
        else if (!std::strcmp(argv[i], "--player") && i + 1 < argc)
            appearance = uint32_t(std::strtoul(argv[++i], nullptr, 0)), player = true;
        else if (!std::strcmp(argv[i], "--archive") && i + 1 < argc)
            archivePath = argv[++i];
        else if (!std::strcmp(argv[i], "--items") && i + 1 < argc)
            playerItems = argv[++i];
        else if (!std::strcmp(argv[i], "--blits"))
            blits = true;
        else if (!std::strcmp(argv[i], "--composite") && i + 2 < argc) {
            compositeFiles.clear();
            while (i + 1 < argc && argv[i + 1][0] != '-')
                compositeFiles.push_back(argv[++i]);
        }
        else if (argv[i][0] != '-')
            mapPath = argv[i];
        else {
            std::fprintf(stderr, "usage: KsView [MAP] [--frames N] [--shot FILE] [--shot-frame N] "
                                 "[--write-sample FILE] [--model FILE] [--sequence ID] [--time T] "
                                 "[--link FILE ID] [--write-model FILE] [--composite SKELETON PART...] "
                                 "[--write-composite DIR] [--impostors] [--views N] [--write-scene FILE] "
                                 "[--write-terrain FILE [--move-chunk]] [--effects DIR] "
                                 "[--player APPEARANCE --archive FILE [--items ID,...] [--blits]] [--shadows] "
                                 "[--script FILE --archive FILE [--ground] [--prints FILE] [--follow AGENT]]\n");
            return 2;
        }
    }
    if (frames < 1)
        frames = 1;
    if (shotFrame < 0 || shotFrame >= frames)
        shotFrame = frames - 1;
    if (samplePath) {
        if (!WriteSample(samplePath)) {
            std::fprintf(stderr, "KsView: cannot write %s\n", samplePath);
            return 1;
        }
        mapPath = samplePath;
    }
    if (scenePath) {
        if (!WriteScene(scenePath)) {
            std::fprintf(stderr, "KsView: cannot write %s\n", scenePath);
            return 1;
        }
        mapPath = scenePath;
    }
    if (terrainPath) {
        if (!WriteTerrainMap(terrainPath)) {
            std::fprintf(stderr, "KsView: cannot write %s\n", terrainPath);
            return 1;
        }
        mapPath = terrainPath;
    }
    std::string sampleChild, effectsMap, effectsModel, effectsArchive;
    if (effectsDir) {
        if (mapPath || modelPath || writeModel || views || shadows || player || impostors || !compositeFiles.empty() ||
            writeComposite) {
            std::fprintf(stderr, "KsView: --effects stands alone\n");
            return 2;
        }
        effectsMap = std::string(effectsDir) + "/wall.map";
        effectsModel = std::string(effectsDir) + "/body.mdl";
        effectsArchive = std::string(effectsDir) + "/content.dat";
        if (!WriteWallMap(effectsMap) || !WriteSampleModel(effectsModel, false, &sampleChild, true)) {
            std::fprintf(stderr, "KsView: cannot write into %s\n", effectsDir);
            return 1;
        }
        mapPath = effectsMap.c_str();
    }
    if (writeModel) {
        if (!WriteSampleModel(writeModel, impostors, &sampleChild)) {
            std::fprintf(stderr, "KsView: cannot write %s\n", writeModel);
            return 1;
        }
        modelPath = writeModel;
        linkPath = sampleChild.c_str();
        linkId = kSampleAttachId;
    }

    if (writeComposite) {
        compositeFiles.clear();
        if (!WriteSampleComposite(writeComposite, &compositeFiles)) {
            std::fprintf(stderr, "KsView: cannot write %s\n", writeComposite);
            return 1;
        }
    }
    if (player && !archivePath) {
        std::fprintf(stderr, "KsView: --player needs --archive\n");
        return 2;
    }
    if (blits && !player) {
        std::fprintf(stderr, "KsView: --blits needs --player\n");
        return 2;
    }
    if (compositeFiles.size() == 1) {
        std::fprintf(stderr, "KsView: --composite needs a skeleton and parts\n");
        return 2;
    }
    if (shadows && (!scenePath || !writeModel || !archivePath || player || views)) {
        std::fprintf(stderr, "KsView: --shadows needs --write-scene, --write-model and --archive alone\n");
        return 2;
    }
    if (scriptPath && (!archivePath || player || views || shadows || modelPath || effectsDir || mapPath != scenePath)) {
        std::fprintf(stderr, "KsView: --script needs --archive, and --write-scene or nothing else\n");
        return 2;
    }
    if (ground && (!scriptPath || mapPath)) {
        std::fprintf(stderr, "KsView: --ground needs --script and no map\n");
        return 2;
    }
    std::string groundMap;
    if (ground) {
        const std::string archiveAt = archivePath ? archivePath : "";
        groundMap = archiveAt.substr(0, archiveAt.find_last_of('/') + 1) + "ground.map";
        if (!WriteWallMap(groundMap, false)) {
            std::fprintf(stderr, "KsView: cannot write %s\n", groundMap.c_str());
            return 1;
        }
        mapPath = groundMap.c_str();
    }
    if (views && !modelPath) {
        std::fprintf(stderr, "KsView: --views needs --model or --write-model\n");
        return 2;
    }
    if (follow && (!scriptPath || !scenePath)) {
        std::fprintf(stderr, "KsView: --follow needs --script and --write-scene\n");
        return 2;
    }

    // Only the script runs the character client: the other modes' views get the default
    // answers, not the client's (which read the game's contexts).
    if (!scriptPath)
        AvSetCharQueries(nullptr);
    // The script's world lives in a context of its own, made before everything in it; the
    // content archive is the process's default, set in the default context before.
    ViewScript* script = nullptr;
    HArchive archive = nullptr;
    if (scriptPath) {
        // The characters' shadows and prints read their textures from it: a file the archive
        // lacks stays pending for good, and every frame would wait for it. So do the circles,
        // the ground cursor and the gadgets' files. The characters stand and walk with the
        // skeleton's own sequences.
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> files = SceneShadowFiles(), gadgets = ViewGadgetFiles();
        files.insert(files.end(), gadgets.begin(), gadgets.end());
        ViewInputAddFiles(&files);
        archive = WriteSamplePlayer(archivePath, false, files, StageWriterCharacterMoves());
        if (!archive) {
            std::fprintf(stderr, "KsView: cannot write %s\n", archivePath);
            return 1;
        }
        std::string error;
        script = ViewScriptStart(scriptPath, &error);
        if (!script) {
            std::fprintf(stderr, "KsView: %s\n", error.c_str());
            HandleClose(archive);  // an archive left open at the exit stops the program
            return 1;
        }
    }
    LogQueue* log = LogQueueCreate(0);
    GrStartupInit();
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
    if (!device) {
        std::fprintf(stderr, "KsView: no device\n");
        return 1;
    }
    GrDeviceSetTitle(device, u"KsView");
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, int32_t(kWidth));
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, int32_t(kHeight));
    bool ok = GrDeviceValidate(device);

    MapLoad(mapPath ? Wide(mapPath).c_str() : u"(null)", nullptr, nullptr);
    float rect[4];
    MapGetRect(rect);
    const Coord3f centre = {(rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2, 0.0f};
    const Coord3f up = {0.0f, 0.0f, -1.0f};
    std::vector<HMapOverlay> overlays;
    if (scenePath)
        AddSceneOverlays(&overlays);
    HModel model = nullptr, link = nullptr, far = nullptr;
    // The game view's projection for the maps (the model views set their own below).
    GrTransIdentity(GR_TRANSFORM_PROJECTION);
    GrTransPerspectiveFovViewport(GR_TRANSFORM_PROJECTION, 1.0f, 48000.0f, GR_PERSPECTIVE_VERTICAL);
    HArchive printArchive = nullptr;
    HCompositePlayer composite = nullptr;
    HModel swing = nullptr;
    int effectsStart = -1;  // the frame the swing's streak and the shot start
    if (effectsDir) {
        printArchive = WriteArchive(effectsArchive.c_str(), EffectFiles());
        if (!printArchive) {
            std::fprintf(stderr, "KsView: cannot write %s\n", effectsArchive.c_str());
            ok = false;
        }
        ModelSetInstantMaterials(true);
        const float at[3] = {kSwingAt.x, kSwingAt.y, kSwingAt.z};
        swing = ModelCreate(Wide(effectsModel.c_str()).c_str(), at, 0, nullptr);
        ModelSetPositionForward(swing, kSwingAt, {1.0f, 0.0f, 0.0f});  // it swings across the view
        ModelPlaySequence(swing, 1, MODEL_PLAY_CUT);
        // The projectile (the same file) is ready before it is fired.
        const std::u16string child = Wide(effectsModel.c_str());
        for (int i = 0; i < 5000 && !ModelPreload(child.c_str()); ++i) {
            ModelUpdate(0.0f);
            IoSleep(1);
        }
        LoadTextureFiles();
    }
    if (shadows) {
        printArchive = WriteArchive(archivePath, SceneShadowFiles());
        if (!printArchive) {
            std::fprintf(stderr, "KsView: cannot write %s\n", archivePath);
            ok = false;
        }
    }
    if (scriptPath) {
        CpsInitialize();
        CpsBaseSetOps(&kViewerItems);
    }
    if (player) {
        archive = WriteSamplePlayer(archivePath, blits);
        if (!archive) {
            std::fprintf(stderr, "KsView: cannot write %s\n", archivePath);
            ok = false;
        } else {
            CpsInitialize();
            CpsBaseSetOps(&kViewerItems);
        }
    }
    if (script) {
        ModelSetInstantMaterials(true);
        if (!ViewScriptConnect(script)) {
            std::fprintf(stderr, "KsView: no game channel\n");
            ok = false;
        }
        if (scenePath) {
            // On the ground the characters cast shadows at full quality, seen with the map's view.
            AvShadowSetQuality(4);
        } else {
            GrTransIdentity(GR_TRANSFORM_PROJECTION);
            GrTransPerspectiveFovViewport(GR_TRANSFORM_PROJECTION, 0.9f, 4000.0f, GR_PERSPECTIVE_VERTICAL);
        }
    }
    if ((archive && player) || modelPath || !compositeFiles.empty()) {
        // Materials count as ready at once and the textures are in before the first frame,
        // so the first frame shows the model whole.
        ModelSetInstantMaterials(true);
        const float at[3] = {centre.x, centre.y, centre.z};
        if (archive) {
            composite = CpsCreatePlayer(0, 0, appearance, centre, &model, nullptr);
            for (const char* item = playerItems; *item;) {
                char* end = nullptr;
                const uint32_t id = uint32_t(std::strtoul(item, &end, 0));
                if (end == item)
                    break;
                if (CpsIsItem(id))
                    CpsSetItem(composite, id, kPlayerItemColour, 0);
                else
                    CpsSetSlotItem(composite, kWeaponSlot, id, 0);
                item = *end == ',' ? end + 1 : end;
            }
            if (blits)
                CpsSetTabard(composite, &kViewerTabard, 0);
            // Every queued blit and tint lands before the first frame.
            GrTextureSetModifyBudget(0);
            CpsUpdate();
        } else if (shadows) {
            // One walker at full shadow quality: its silhouette is rendered from the sun. It
            // is drawn among the character views, which get the screen back after they drew
            // into their textures.
            ok = ok && StartViews(modelPath, 1, {0.0f, kWalkerY, 0.0f}, AV_TYPE_CHAR);
            if (ok) {
                AvShadowSetQuality(4);
                static_cast<CShowView*>(ManagerFindAgent(1))->CastShadow();
            }
            linkPath = nullptr;
        } else if (views) {
            ok = ok && StartViews(modelPath, views, centre);
            linkPath = nullptr;
        } else if (modelPath) {
            model = ModelCreate(Wide(modelPath).c_str(), at, 0, nullptr);
        } else {
            model = ModelCreateSkeleton(Wide(compositeFiles[0].c_str()).c_str(), centre, 0, nullptr);
            std::vector<std::u16string> parts;
            for (size_t p = 1; p < compositeFiles.size(); ++p)
                parts.push_back(Wide(compositeFiles[p].c_str()));
            std::vector<const char16_t*> names;
            for (const std::u16string& part : parts)
                names.push_back(part.c_str());
            ModelSetGeometryFiles(model, uint32_t(names.size()), names.data(), nullptr);
        }
        if (linkPath) {
            link = ModelCreate(Wide(linkPath).c_str(), at, 0, nullptr);
            ModelLink(model, linkId, link, 0);
        }
        if (playSequence)
            ModelPlaySequence(model, sequence, MODEL_PLAY_CUT);
        if (impostors && modelPath) {
            ImpostorsCreateGraphics();
            const float beside[3] = {centre.x + 80.0f, centre.y + 60.0f, centre.z};
            far = ModelCreate(Wide(modelPath).c_str(), beside, 0, nullptr);
            ModelSetImpostorDistance(far, 1.0f);  // the camera is always beyond it
            if (playSequence)
                ModelPlaySequence(far, sequence, MODEL_PLAY_CUT);
        }
        LoadTextureFiles();
        // Nothing else sets a projection yet (the walker is seen with the map's).
        if (!shadows)
            GrTransIdentity(GR_TRANSFORM_PROJECTION);
        if (views)  // a long lens: the views stand some 5000 units away
            GrTransPerspectiveFovViewport(GR_TRANSFORM_PROJECTION, 0.12f, 8000.0f, GR_PERSPECTIVE_VERTICAL);
        else if (!shadows)
            GrTransPerspectiveFovViewport(GR_TRANSFORM_PROJECTION, 0.9f, 4000.0f, GR_PERSPECTIVE_VERTICAL);
    }
    // The game camera follows the agent from the frame the script makes it in.
    if (follow)
        GmCamSetAgent(follow);
    // The terrain map's shot waits until its work queues are dry (after the move, when asked).
    bool moved = false, settled = false;
    uint32_t printsSeen = 0;
    std::string printsTrace;
    std::vector<HGrModel> quads;
    for (int frame = 0; ok && frame < frames && !settled; ++frame) {
        float angle = float(frame) * 0.1f;
        Coord3f eye = {centre.x + 2000.0f * std::cos(angle), centre.y + 2000.0f * std::sin(angle), -800.0f};
        Coord3f target = centre;
        if (model) {
            eye = {centre.x + 160.0f, centre.y - 220.0f, centre.z - 120.0f};
            target = {centre.x, centre.y, centre.z - 70.0f};
        } else if (shadows) {
            // Close behind the walker's right, looking down on it and the prints it left.
            const float z = MapGetAltitude({0.0f, kWalkerY, 0, 0}, 0.0f);
            eye = {260.0f, kWalkerY - 300.0f, z - 220.0f};
            target = {-50.0f, kWalkerY, z - 40.0f};
        } else if (script && ground) {
            // Nearer and lower, onto the ground around the scripts' characters.
            eye = {150.0f, -170.0f, -130.0f};
            target = {150.0f, -10.0f, -25.0f};
        } else if (script) {
            // From the south, above the ground the scripts walk on (0 to 300 east, 0 to 150 north),
            // unless the script chose its own camera.
            const float z = scenePath ? MapGetAltitude({150.0f, 60.0f, 0, 0}, 0.0f) : 0.0f;
            eye = {150.0f, -420.0f, z - 260.0f};
            target = {150.0f, 60.0f, z - 40.0f};
            float e[3], t[3];
            if (ViewScriptCamera(e, t))
                eye = {e[0], e[1], e[2]}, target = {t[0], t[1], t[2]};
        } else if (scenePath) {
            // From high over the water in the south, down toward the waterline and the ramp beyond.
            eye = {0.0f, -3000.0f, -1500.0f};
            target = {0.0f, -500.0f, 0.0f};
        } else if (effectsDir) {
            // From the south-west, the swing near and the wall and the shot's arc beyond.
            eye = {-150.0f, -750.0f, -170.0f};
            target = {0.0f, 0.0f, -150.0f};
        } else if (terrainPath) {
            // From the south over the hills, toward the shadowed slope; a chunk east once moved.
            const float east = moved ? kChunk : 0.0f;
            eye = {-1000.0f + east, -5400.0f, -900.0f};
            target = {-1000.0f + east, -1500.0f, 0.0f};
        } else if (views) {
            // The camera backs away along -x and stops kViewsNear short of the first view.
            const float left = frames > 1 ? 1.0f - float(frame) / float(frames - 1) : 0.0f;
            eye = {centre.x - kViewsNear + kViewsBack * left, centre.y, centre.z - 60.0f};
            target = {centre.x + 1000.0f, centre.y, centre.z - 60.0f};
        }
        if (follow) {
            // Behind the followed agent once it stands, through the view's projection.
            float fov = 0.0f;
            GmCamUpdate(1.0f / 30.0f, &eye, &target, &fov);
            if (fov != 0.0f) {
                GrTransIdentity(GR_TRANSFORM_PROJECTION);
                GrTransPerspectiveFovViewport(
                    GR_TRANSFORM_PROJECTION,
                    GrTransConvertFov(fov, 4.0f / 3.0f, GR_PERSPECTIVE_DIAGONAL, GR_PERSPECTIVE_VERTICAL), GMVIEW_FAR,
                    GR_PERSPECTIVE_VERTICAL);
            }
        }
        Coord3f direction;
        const bool mapView = !model && !views && (!script || ground || scenePath);
        if (mapView) {
            // The camera is the main view before the map culls and draws with it.
            const float e[3] = {eye.x, eye.y, eye.z}, t[3] = {target.x, target.y, target.z}, u[3] = {up.x, up.y, up.z};
            GrTransIdentity(GR_TRANSFORM_VIEW);
            GrTransLookAt(GR_TRANSFORM_VIEW, e, t, u);
        }
        MapUpdate(1.0f / 30.0f, eye, target, up, &direction);
        if (mapView) {
            ModelViewSet(direction, eye);
            // The textures the update asked for are in before the frame is drawn.
            LoadTextureFiles();
        }
        TArray<HGrModel> models;
        uint32_t clear = 0, colour = 0;
        // The model views draw with their own projection, which the map's ground does not
        // share: only the map's own view draws its scene.
        if (mapView) {
            MapRenderReflection(1.0f / 30.0f, 0, nullptr);
            MapRenderScene(1.0f / 30.0f, &models, nullptr, &clear, &colour);
        }
        uint32_t viewsFirst = 0, viewsCount = 0;
        const uint32_t collected = models.Count();  // what the agent views add starts here
        if (script && !ViewScriptStep(script)) {
            std::fprintf(stderr, "KsView: the client refused the script's frame %d\n", frame);
            ok = false;
        }
        if (views || shadows || script) {
            const float e[3] = {eye.x, eye.y, eye.z}, t[3] = {target.x, target.y, target.z}, u[3] = {up.x, up.y, up.z};
            GrTransIdentity(GR_TRANSFORM_VIEW);
            GrTransLookAt(GR_TRANSFORM_VIEW, e, t, u);
            ModelViewSet(direction, eye);
            AvSetCamera(e, t);
            AvUpdate(1.0f / 30.0f);
            if (script) {
                // The composites the script's characters made are whole before they are drawn.
                GrTextureSetModifyBudget(0);
                CpsUpdate();
                LoadTextureFiles();
            }
            CShowView::s_viewsEye = eye;
            // The ground is built over the first frames: the walk is laid on it once it is in.
            if (shadows && frame == frames - 3)
                LayPrints({0.0f, kWalkerY, 0.0f});
            AvCollectModels(1.0f / 30.0f, &models, &viewsFirst, &viewsCount);
            GrModelCaptureFrustumArray(models.Count() - collected, models.begin() + collected);
            if (printsPath) {
                const uint32_t laid = PrintsLaid();
                if (laid > printsSeen)
                    printsTrace += "frame " + std::to_string(frame) + " prints " + std::to_string(laid) + "\n";
                printsSeen = laid;
            }
        } else if (blits) {
            if (quads.empty())
                quads = BlitQuads(model);
            PixelTransforms();
            GrModelCaptureFrustumArray(uint32_t(quads.size()), quads.data());
            for (HGrModel quad : quads)
                models.Append(quad);
        } else if (model) {
            // The map leaves the main view to its caller.
            const float e[3] = {eye.x, eye.y, eye.z}, t[3] = {target.x, target.y, target.z}, u[3] = {up.x, up.y, up.z};
            GrTransIdentity(GR_TRANSFORM_VIEW);
            GrTransLookAt(GR_TRANSFORM_VIEW, e, t, u);
            ModelViewSet(direction, eye);
            const float step = frame ? (far ? 0.75f : 0.0f) : seconds;
            ModelUpdate(step);
            const uint32_t first = models.Count();
            ModelAnimate(model, step, &models, 0);
            if (far)
                ModelAnimate(far, step, &models, 0);
            GrModelCaptureFrustumArray(models.Count() - first, models.begin() + first);
        } else if (swing) {
            // Once the ground is in, the swing starts its streak and the shot is fired; from
            // then on every frame is one fixed step.
            if (frame == effectsStart) {
                AvStreakCreate(kEffectStreakClass, swing, kSwingSeconds, 1, 0);
                LoadTextureFiles();
            }
            if (frame == effectsStart + int(std::lround(kSwingLead / kEffectStep)))
                ok = ok && AvProjCreate(Wide(effectsModel.c_str()).c_str(), kShotFrom, kShotTo, kFlightSeconds, 0);
            const float step = effectsStart >= 0 && frame >= effectsStart ? kEffectStep : 0.0f;
            ModelUpdate(step);
            AvAnimateInto(swing, step, &models);
            GrModelCaptureFrustumArray(models.Count() - collected, models.begin() + collected);
            if (step > 0.0f) {
                AvStreakUpdateAll(step, &models);
                const uint32_t shot = models.Count();
                AvProjUpdateAll(step, &models);
                GrModelCaptureFrustumArray(models.Count() - shot, models.begin() + shot);
            }
        }
        // Nothing draws sky or ground yet: the frame is cleared to a known colour.
        PostProcRenderScene(&models, nullptr, true, clear ? &colour : &(colour = 0xFF405060));
        if (terrainPath && frame > 0 && MapGet()->terrain && !MapGet()->terrain->taskMgr.taskCount) {
            if (moveChunk && !moved)
                moved = true;
            else
                settled = true, shotFrame = frame;
        } else if (swing && effectsStart < 0 && frame > 0 && MapGet()->terrain &&
                   !MapGet()->terrain->taskMgr.taskCount) {
            // The shot is taken half way through the flight.
            effectsStart = frame + 1;
            shotFrame = effectsStart + int(std::lround((kSwingLead + kFlightSeconds / 2.0f) / kEffectStep)) - 1;
            frames = shotFrame + 1;
        } else if ((terrainPath || (swing && effectsStart < 0)) && frame == frames - 1) {
            std::fprintf(stderr, "KsView: the terrain's work did not finish in %d frames\n", frames);
            ok = false;
        }
        if (shotPath && frame == shotFrame && !Shot(device, shotPath)) {
            std::fprintf(stderr, "KsView: cannot write %s\n", shotPath);
            ok = false;
        }
        GrDevicePresent(device);
        // What the agent views add (their models, the prints' chunks) comes duplicated; the
        // model's own parts are borrowed.
        for (uint32_t i = collected; (views || shadows || swing || script) && i < models.Count(); ++i)
            HandleClose(models[i]);
    }
    for (HMapOverlay overlay : overlays)
        HandleClose(overlay);
    for (HGrModel quad : quads)
        HandleClose(quad);
    if (views || shadows)
        AvShutdownAll();
    if (follow)
        GmCamReset();
    if (script)
        ViewScriptDisconnect(script);
    if (printsPath && !WriteBytes(printsPath, printsTrace.data(), printsTrace.size())) {
        std::fprintf(stderr, "KsView: cannot write %s\n", printsPath);
        ok = false;
    }
    if (swing) {
        AvStreakShutdown();
        AvProjShutdown();
        AvUtilShutdown();
    }
    HandleCloseSafe(swing);
    HandleCloseSafe(far);
    HandleCloseSafe(link);
    HandleCloseSafe(model);
    HandleCloseSafe(composite);
    if (archive) {
        CpsReleaseAll();
        CpsBaseSetOps(nullptr);
        CpsDataReset();
    }
    ModelShutdown();
    MapUnload();
    HandleClose(device);
    GrDevShutdown();
    if (!script)  // the script's is closed in the default context, where it was set
        HandleCloseSafe(archive);
    HandleCloseSafe(printArchive);

    uint32_t errors = 0, severity = 0;
    while (const char16_t* text = LogQueueGet(log, &severity)) {
        if (severity >= LOG_TYPE_ERROR) {
            char line[1024];
            StrToUtf8(line, text, sizeof line);
            std::fprintf(stderr, "KsView: %s\n", line);
            ++errors;
        }
    }
    LogQueueDestroy(log);
    if (script) {
        ViewScriptStop(script);
        HandleClose(archive);
    }
    return ok && !errors ? 0 : 1;
}

/*
 * Stands in for the world around a map: environment, water, shore, terrain, props, zones, paths,
 * sight and drawing. The table's lambdas capture nothing, so they convert to plain function
 * pointers and reach the test's script through one static object. Many ops append a line to its
 * trace, and queries answer from its fields or with constants. Ops that queue models append
 * made-up handles from FakeMapModel, and the drawing ops turn the list they receive back into
 * names, so a test can check what was drawn and in what order.
 */
#include "fakes/FakeMapWorld.h"

#include <cstdio>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Map/Terrain/TrnApi.h"

namespace {

FakeMapWorld s_fake;
// A model's handle is its position here plus 1, so FakeMapModel and FakeMapModelNames must both
// read this one table.
const char* const kModels[] = {"props", "zones", "overlays", "terrain", "shore", "sky", "water", "extra"};

// %g keeps trace lines short: 0.5f reads "0.5" and 2.0f reads "2", at up to six significant
// digits.
std::string Text(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Written without spaces, so a vector stays one word within a trace line: "(1,2.5,0)".
std::string Text(const Coord3f& value) {
    return "(" + Text(value.x) + "," + Text(value.y) + "," + Text(value.z) + ")";
}

// Shared by the circle and quad queries. The caller owns the geoset and passes the old one back
// in, so it is closed here before being replaced. The query number serves as the checksum, so it
// differs on each call and changed is set each time.
void FakeGround(HandleRec** geoset, uint32_t* checksum, bool* changed) {
    ++s_fake.geoQueries;
    if (*geoset)
        HandleClose(*geoset);
    *geoset = nullptr;
    *changed = true;
    *checksum = s_fake.geoQueries;
    // The old geoset is already closed and nulled by now, so a test without ground gets null
    // together with changed set, and the query still counts.
    if (s_fake.noGround)
        return;
    // One triangle in the z = 0 plane, with its right angle at the origin and legs of 96 along x
    // and y.
    const float vertices[9] = {0, 0, 0, 96, 0, 0, 0, 96, 0};
    const uint16_t indices[3] = {0, 1, 2};
    *geoset = GrGeosetCreate(3, GR_FVF_POSITION, vertices, 3, indices, 0);
}

// clang-format off
constexpr MapWorldOps kFakeOps = {
    .envUpdate = [](CEnvironment*, CMapWater*, float, const Coord3f&, const Coord3f&) -> void {
        s_fake.trace.push_back("envUpdate");
    },
    .envGetWaterValue0 = [](CEnvironment*) -> float {
        return s_fake.waterValue0;
    },
    .envGetLight = [](CEnvironment*, uint32_t, MapLightGroup* a2) -> void {
        *a2 = s_fake.light;
    },
    .envGetSunDirection = [](CEnvironment*) -> Coord3f {
        return s_fake.sun;
    },
    .envGetVisibleDistance = [](CEnvironment*) -> float {
        // A constant, not part of the script; a test that depends on the visible distance has to
        // work with 5000.
        return 5000.0f;
    },
    .envGetWindStrength = [](CEnvironment*) -> float {
        return 0.5f;
    },
    .envQueueModels = [](CEnvironment*, const Coord3f&, MapModelList* a2) -> void {
        s_fake.trace.push_back("envQueueModels");
        // The handle only marks that this op ran and where in the list; there is no model behind
        // it.
        a2->Append(FakeMapModel("sky"));
    },
    .envSelectLightZone = [](CEnvironment*, uint32_t) -> void {
        s_fake.trace.push_back("envSelectLightZone");
    },
    .envGetFogColor = [](CEnvironment*) -> uint32_t {
        return 0x123456;
    },
    .envGetWaterFeedback = [](CEnvironment*) -> uint32_t {
        return s_fake.waterFeedback;
    },
    .envGetWaterFlags = [](CEnvironment*) -> uint32_t {
        return s_fake.waterFlags;
    },
    .envSetFactor = [](float a0) -> void {
        s_fake.trace.push_back("envSetFactor");
        // The argument is added to the line just pushed, so the trace gains one entry, such as
        // "envSetFactor 0.5", and not two.
        s_fake.trace.back() += " " + Text(a0);
    },
    .envStartFireworks = [](CEnvironment*, const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                            const char16_t*, const char16_t*, uint32_t a7) -> void {
        // Only the number is traced; the six strings are dropped.
        s_fake.trace.push_back("envStartFireworks " + std::to_string(a7));
    },
    .envStopFireworks = [](CEnvironment*) -> void {
        s_fake.trace.push_back("envStopFireworks");
    },
    .envFade = [](CEnvironment*, uint32_t a1, uint32_t a2) -> void {
        s_fake.trace.push_back("envFade " + std::to_string(a1) + " " + std::to_string(a2));
    },
    .envGetWaterMode = [](CEnvironment*) -> uint32_t {
        return s_fake.waterMode;
    },
    .waterGetHeight = [](CMapWater*) -> float {
        return s_fake.waterHeight;
    },
    .waterAddModel = [](CMapWater*, MapModelList* a1) -> void {
        s_fake.trace.push_back("waterAddModel");
        a1->Append(FakeMapModel("water"));
    },
    .waterRenderReflection = [](CMapWater*, MapModelList* a1) -> void {
        s_fake.trace.push_back("waterRenderReflection");
        // Keeps the names of the list as it stands at this call; a later reflection pass
        // overwrites them.
        s_fake.reflected = FakeMapModelNames(*a1);
    },
    .shoreUpdate = [](CShore*, float, float, const Coord3f&) -> void {
        s_fake.trace.push_back("shoreUpdate");
    },
    .shoreSetLighting = [](CShore*, const Coord3f&, const MapLightGroup&) -> void {
        s_fake.trace.push_back("shoreSetLighting");
    },
    .shoreRender = [](CShore*, MapModelList* a1) -> void {
        s_fake.trace.push_back("shoreRender");
        a1->Append(FakeMapModel("shore"));
    },
    .visReset = []() -> void {
        s_fake.trace.push_back("visReset");
    },
    .visFree = []() -> void {
        s_fake.trace.push_back("visFree");
    },
    .visUpdate = [](const Coord3f&, float, bool* a2) -> bool {
        // Two separate answers: the reflection flag goes out through the pointer, while the return
        // value tells whether visibility changed.
        s_fake.trace.push_back("visUpdate");
        *a2 = s_fake.reflection;
        return s_fake.visChanged;
    },
    .visSetAllVisible = []() -> void {
        s_fake.trace.push_back("visSetAllVisible");
    },
    .visDebugUpdate = []() -> void {
        s_fake.trace.push_back("visDebugUpdate");
    },
    .visAddDebugModel = [](MapModelList*) -> void {
        s_fake.trace.push_back("visAddDebugModel");
    },
    .visAddDebugTexture = [](MapModelList*) -> void {
        s_fake.trace.push_back("visAddDebugTexture");
    },
    .overlayInvalidate = [](CMap*) -> void {
        s_fake.trace.push_back("overlayInvalidate");
    },
    .overlayRender = [](CMap*, float, MapModelList* a2) -> void {
        s_fake.trace.push_back("overlayRender");
        a2->Append(FakeMapModel("overlays"));
    },
    .trnSetLighting = [](CTerrain*, const MapLightGroup&, const Coord3f&) -> void {
        s_fake.trace.push_back("trnSetLighting");
    },
    .trnUpdateFrame = [](CTerrain*, const Coord3f&, const Coord3f&, uint32_t a3) -> void {
        s_fake.trace.push_back("trnUpdateFrame");
        // The number joins the line already pushed, giving for example "trnUpdateFrame 3".
        s_fake.trace.back() += " " + std::to_string(a3);
    },
    .trnGetInstallCount = [](const CTerrain*) -> uint32_t { return s_fake.installs; },
    .trnQueueModels = [](CTerrain*, uint32_t, MapModelList* a2) -> void {
        s_fake.trace.push_back("trnQueueModels");
        a2->Append(FakeMapModel("terrain"));
    },
    .trnSetBudget = [](CTerrain*, uint32_t a1) -> void {
        s_fake.trace.push_back("trnSetBudget");
        s_fake.trace.back() += " " + std::to_string(a1);
    },
    .trnGetPref = [](uint32_t a0) -> uint32_t {
        // Fixed answers: preference 2 reads as 3 and the others as 0, whatever trnSetPref was
        // given before.
        return a0 == 2 ? 3 : 0;
    },
    .trnSetPref = [](uint32_t a0, uint32_t a1) -> void {
        s_fake.trace.push_back("trnSetPref");
        s_fake.trace.back() += " " + std::to_string(a0) + " " + std::to_string(a1);
        // The values are also passed on to TrnSetPref, so this op reaches beyond the fake's own
        // script.
        TrnSetPref(a0, a1);
    },
    .trnApplyPrefs = [](CTerrain*) -> void {
        s_fake.trace.push_back("trnApplyPrefs");
    },
    .trnSetDetail = [](CTerrain*, uint32_t a1, float a2) -> void {
        s_fake.trace.push_back("trnSetDetail");
        s_fake.trace.back() += " " + std::to_string(a1) + " " + Text(a2);
    },
    .trnSetFlag = [](CTerrain*, bool) -> void {
        s_fake.trace.push_back("trnSetFlag");
    },
    .trnSetDebugTexture = [](CTerrain*, HandleRec* a1) -> void {
        // The handle itself is not printed, only whether one was given, as its value would differ
        // between runs.
        s_fake.trace.push_back(a1 ? "trnSetDebugTexture" : "trnSetDebugTexture null");
    },
    .trnShowDebugTexture = [](CTerrain*, bool a1) -> void {
        s_fake.trace.push_back(std::string("trnShowDebugTexture ") + (a1 ? "1" : "0"));
    },
    .trnQueryGround = [](CTerrain*, const Coord3f&, Coord3f* a2) -> bool {
        // The answer is the fixed vector (0, 0, -1) with success, wherever the question was asked.
        s_fake.trace.push_back("trnQueryGround");
        *a2 = {0.0f, 0.0f, -1.0f};
        return true;
    },
    .trnQuerySegment = [](CTerrain*, const Coord3f&, const Coord3f&, float* a3) -> bool {
        s_fake.trace.push_back("trnQuerySegment");
        // A negative value scripts a miss and leaves the caller's float as it was. Unlike
        // prIntersectRay, a hit is not compared with the incoming value.
        if (s_fake.terrainSegment < 0.0f)
            return false;
        *a3 = s_fake.terrainSegment;
        return true;
    },
    .trnGetSampleRect = [](CTerrain*, uint32_t* a1) -> void {
        // Copies the four scripted numbers as they are; the caller's array must have room for all
        // of them.
        for (int i = 0; i < 4; ++i)
            a1[i] = s_fake.sampleRect[i];
    },
    .trnGetSampleAltitude = [](CTerrain*, uint32_t a1, uint32_t) -> float {
        // A ramp along the first index, the second being ignored: with base 10 and slope 2, index
        // 3 gives 16.
        return s_fake.rampBase + s_fake.rampSlope * float(a1);
    },
    .trnReadHeights = [](CTerrain*, const uint32_t* a1, float* a2) -> void {
        // The rect is x0, y0, x1, y1 with the far edges left out, and values are written row by
        // row without gaps. {2, 5, 4, 7} writes four: (2,5), (3,5), (2,6), (3,6). The buffer must
        // hold (x1 - x0) * (y1 - y0) floats; without a height function they are 0.
        ++s_fake.heightReads;
        for (uint32_t y = a1[1]; y < a1[3]; ++y)
            for (uint32_t x = a1[0]; x < a1[2]; ++x)
                *a2++ = s_fake.height ? s_fake.height(x, y) : 0.0f;
    },
    .trnReadTiles = [](CTerrain*, const uint32_t* a1, uint8_t* a2) -> void {
        // Same rect and order as trnReadHeights, one byte per tile, but these reads are not
        // counted.
        for (uint32_t y = a1[1]; y < a1[3]; ++y)
            for (uint32_t x = a1[0]; x < a1[2]; ++x)
                *a2++ = s_fake.tile ? s_fake.tile(x, y) : 0;
    },
    .trnQueryGeoCircle = [](CTerrain*, const Coord3f&, HandleRec** a1, uint32_t* a2, bool* a3) -> void {
        // The position and size are ignored, so the circle and quad queries return the same
        // triangle.
        FakeGround(a1, a2, a3);
    },
    .trnQueryGeoQuad = [](CTerrain*, const Coord2f*, HandleRec** a1, uint32_t* a2, bool* a3) -> void {
        FakeGround(a1, a2, a3);
    },
    .trnGetTileKind = [](CTerrain*, const Coord3f&, uint32_t* a2) -> bool {
        *a2 = s_fake.tileKind;
        // The scripted kind is written even when the answer is false.
        return s_fake.tileKindFound;
    },
    .trnGetTexData = [](CTerrain*, uint32_t* a1) -> const uint16_t* {
        *a1 = uint32_t(s_fake.texData.size());
        // Points into the script's own storage, so it is valid only until the test changes texData
        // or installs the fake again.
        return s_fake.texData.data();
    },
    .prGetPropModel = [](CProps*, uint32_t a1) -> HandleRec* {
        s_fake.trace.push_back("prGetPropModel " + std::to_string(a1));
        // The caller gets a handle of its own to close; the script keeps the original, so repeated
        // calls can each be answered.
        return s_fake.propModelHandle ? HandleDuplicate(s_fake.propModelHandle) : nullptr;
    },
    .prGetPropModelFlags = [](CProps*, uint32_t a1, uint32_t* a2) -> bool {
        s_fake.trace.push_back("prGetPropModelFlags " + std::to_string(a1));
        *a2 = s_fake.propModelFlags;
        // The flags are written in either case; only the return value says whether the prop has a
        // model.
        return s_fake.propModel;
    },
    .prUpdate = [](CProps*, const Coord3f&, const Coord3f&, float) -> void {
        s_fake.trace.push_back("prUpdate");
    },
    .prQueueModels = [](CProps*, uint32_t, float, uint32_t, MapModelList* a4, MapModelList*) -> void {
        s_fake.trace.push_back("prQueueModels");
        // Props go into the first of the two lists; the second stays as it was.
        a4->Append(FakeMapModel("props"));
    },
    .prSetCinematic = [](CProps*, uint32_t a1) -> void {
        s_fake.trace.push_back("prSetCinematic");
        s_fake.trace.back() += " " + std::to_string(a1);
    },
    .prSetDetailLevel = [](uint32_t a0) -> void {
        s_fake.trace.push_back("prSetDetailLevel");
        s_fake.trace.back() += " " + std::to_string(a0);
    },
    .prIntersectRay = [](CProps*, const Coord3f&, const Coord3f&, float* a3, uint32_t* a4, uint32_t* a5) -> bool {
        s_fake.trace.push_back("prIntersectRay");
        // A hit counts only if it is nearer than the distance passed in. With propHit 50, an
        // incoming 100 becomes 50, while an incoming 50 is a miss and leaves the outputs alone.
        // The 7 reported on a hit is also the id that prFindProp knows and pathGetProp returns.
        if (s_fake.propHit < 0.0f || s_fake.propHit >= *a3)
            return false;
        *a3 = s_fake.propHit;
        *a4 = 7;
        *a5 = 2;
        return true;
    },
    .prQueryAltitude = [](CProps*, uint32_t, uint32_t, const Coord3f&, float, float* a5) -> bool {
        s_fake.trace.push_back("prQueryAltitude");
        *a5 = s_fake.propAltitude;
        // The altitude is written even when the answer is false, so callers must go by the return
        // value.
        return s_fake.propAltitudeFound;
    },
    .prFindProp = [](CProps*, uint32_t id) -> int32_t { return id == 7 ? s_fake.propOfId7 : -1; },
    .prGetCount = [](CProps*) { return s_fake.propCount; },
    .prIntersectBounds = [](CProps*, uint32_t prop, const Coord3f&, const Coord3f&, float* t) -> bool {
        s_fake.trace.push_back("prIntersectBounds " + std::to_string(prop));
        // Each pick pairs a bounds distance with a model distance. A prop past the end of the list
        // gets -1, which the next line treats as a miss.
        const float hit = prop < s_fake.propPicks.size() ? s_fake.propPicks[prop].first : -1.0f;
        if (hit < 0.0f || hit >= *t)
            return false;
        *t = hit;
        return true;
    },
    .prIntersectModels = [](CProps*, uint32_t prop, const Coord3f&, const Coord3f&, float* t) -> bool {
        // The incoming limit is traced too, cut to a whole number (42.7 reads 42), so a test can
        // see how far earlier hits had narrowed the search.
        s_fake.trace.push_back("prIntersectModels " + std::to_string(prop) + " " + std::to_string(int(*t)));
        // The second half of the pick, so a prop can be scripted to hit by its bounds and still
        // miss by its models.
        const float hit = prop < s_fake.propPicks.size() ? s_fake.propPicks[prop].second : -1.0f;
        if (hit < 0.0f || hit >= *t)
            return false;
        *t = hit;
        return true;
    },
    .prGetPropName = [](CProps*, uint32_t) -> const char16_t* { return nullptr; },
    .znUpdate = [](CZones*, const Coord3f&, const Coord3f&) -> void {
        s_fake.trace.push_back("znUpdate");
    },
    .znQueueModels = [](CZones*, uint32_t, float, float, uint32_t, MapModelList* a5) -> void {
        s_fake.trace.push_back("znQueueModels");
        // As with the other queueing ops, the zones' place in the drawn list shows when this ran
        // relative to them.
        a5->Append(FakeMapModel("zones"));
    },
    .znSetCinematic = [](CZones*, uint32_t a1) -> void {
        s_fake.trace.push_back("znSetCinematic");
        s_fake.trace.back() += " " + std::to_string(a1);
    },
    .znSetDetailLevel = [](uint32_t a0) -> void {
        s_fake.trace.push_back("znSetDetailLevel");
        s_fake.trace.back() += " " + std::to_string(a0);
    },
    .pathQueueDebugModels = [](CPath*, MapModelList*) -> void {
        s_fake.trace.push_back("pathQueueDebugModels");
    },
    .pathToggleDebugDraw = [](CPath*, uint32_t a1) -> void {
        s_fake.trace.push_back("pathToggleDebugDraw " + std::to_string(a1));
    },
    .pathBuildTileMap = [](CPath*, TArray<uint8_t>* a1, Coord2u* a2) -> void {
        s_fake.trace.push_back("pathBuildTileMap");
        *a2 = s_fake.tileDims;
        // The size and the tiles are scripted separately and not compared here, so a test must
        // keep them in step.
        a1->Assign(s_fake.tiles.data(), uint32_t(s_fake.tiles.size()));
    },
    .pathGetProp = [](CPath*, uint32_t, uint32_t* a2, uint32_t* a3) -> void {
        *a2 = 7;
        *a3 = s_fake.propLayer;
    },
    .pathGetPropMap = [](CPath*, uint32_t a1, uint32_t a2) -> uint32_t {
        // Both arguments can be read back from the result: 2 and 3 give 100 + 20 + 3 = 123. When
        // the map is scripted as missing, the result is 0, which the formula does not give for
        // small arguments.
        return s_fake.propMapMissing ? 0 : 100 + a1 * 10 + a2;
    },
    .pathSetPlaneEnabled = [](CPath*, uint32_t plane, bool enabled) -> void {
        // The flag prints as 1 or 0, for example "pathSetPlaneEnabled 4 0".
        s_fake.trace.push_back("pathSetPlaneEnabled " + std::to_string(plane) + " " + std::to_string(enabled));
    },
    .pathFindRoute = [](CPath*, const MapPosition&, const MapPosition&, float, uint32_t a4, uint32_t* a5, MapPosition* a6) -> void {
        s_fake.trace.push_back("pathFindRoute");
        *a5 = 0;
        // Copies the scripted route up to the caller's capacity and counts what was written: five
        // points with room for three give the first three and a count of 3. The end points asked
        // for play no part.
        for (const MapPosition& p : s_fake.route)
            if (*a5 < a4)
                a6[(*a5)++] = p;
    },
    .pathFindDir = [](CPath*, const MapPosition&, const Coord2f&, float, uint32_t, uint32_t a5, uint32_t* a6, MapPosition* a7) -> void {
        s_fake.trace.push_back("pathFindDir");
        *a6 = 0;
        // Same capacity rule as pathFindRoute, but from its own list, so a test can tell which of
        // the two searches was used.
        for (const MapPosition& p : s_fake.walk)
            if (*a6 < a5)
                a7[(*a6)++] = p;
    },
    .pathIsPointClear = [](CPath*, const float*, const MapPosition&) -> bool {
        return true;
    },
    .pathIsPointOnMap = [](CPath*, const MapPosition&) -> bool {
        return true;
    },
    .pathIsDataInSync = [](CPath*) -> bool {
        return s_fake.pathInSync;
    },
    .stQuery = [](CSight*, const Coord3f&, const Coord3f&, uint32_t, float* a4, float) -> uint32_t {
        s_fake.trace.push_back("stQuery");
        *a4 = s_fake.sightDistance;
        // The distance is filled in whether or not the sight is blocked; the two are scripted
        // independently.
        return s_fake.sightBlocked;
    },
    .pathQueryObstacle = [](CPath*, const float*, const MapPosition&, const Coord2f&, float, uint32_t, Coord2f* a6, float* a7) -> float {
        s_fake.trace.push_back("pathQueryObstacle");
        *a6 = {1.0f, 2.0f};
        *a7 = 3.0f;
        // The centre, radius and result are fixed, so a test checks that they are passed on, not
        // how they were found.
        return 0.5f;
    },
    .peQueryAltitude = [](CPathEngine*, const MapPosition&, float* a2) -> bool {
        s_fake.trace.push_back("peQueryAltitude");
        *a2 = 5.0f;
        return true;
    },
    .peFindPath = [](CPathEngine*, const MapPosition&, const Coord2f&, uint32_t, uint32_t, uint32_t* a5, MapPosition*) -> void {
        // Reports an empty path; the point buffer is not written.
        s_fake.trace.push_back("peFindPath");
        *a5 = 0;
    },
    .peQueryCollision = [](CPathEngine*, const MapPosition&, const MapPosition&, uint32_t, float, uint32_t, uint32_t* a6, MapPosition*) -> uint32_t {
        s_fake.trace.push_back("peQueryCollision");
        *a6 = 0;
        return 0;
    },
    .cullRows = [](float, int32_t a1, int32_t a2, GrGridSpan* a3) -> void {
        // The scripted frustum is a box x0, y0, x1, y1 with the far row left out. One span is
        // written per row from a1 up to but not including a2: with {2, 1, 6, 3} and rows 0 to 4,
        // the result is {0, 0}, {2, 6}, {2, 6}, {0, 0}.
        const int32_t* f = s_fake.frustum;
        for (int32_t row = a1; row < a2; ++row)
            *a3++ = row >= f[1] && row < f[3] ? GrGridSpan{f[0], f[2]} : GrGridSpan{0, 0};
    },
    .deviceRefresh = []() -> void {
        s_fake.trace.push_back("deviceRefresh");
    },
    .setOccluders = [](uint32_t a0, const OccluderQuad*) -> void {
        s_fake.trace.push_back("setOccluders");
        // Only the count is kept; the quads are not read.
        s_fake.trace.back() += " " + std::to_string(a0);
    },
    .captureFrustum = [](uint32_t a0, HandleRec* const*) -> void {
        s_fake.trace.push_back("captureFrustum");
        s_fake.trace.back() += " " + std::to_string(a0);
    },
    .setDefaultLightZone = [](uint32_t, HandleRec* const*) -> void {
        s_fake.trace.push_back("setDefaultLightZone");
    },
    .pushView = []() -> void {
        s_fake.trace.push_back("pushView");
    },
    .lookAt = [](const Coord3f& a0, const Coord3f& a1, const Coord3f& a2) -> void {
        s_fake.trace.push_back("lookAt");
        // The three vectors follow in argument order, separated by spaces, so a camera setup can
        // be compared as one string.
        s_fake.trace.back() += " " + Text(a0) + " " + Text(a1) + " " + Text(a2);
    },
    .popView = []() -> void {
        s_fake.trace.push_back("popView");
    },
    .modelViewSet = [](const Coord3f&, const Coord3f&) -> void {
        s_fake.trace.push_back("modelViewSet");
    },
    .modelSuppressImpostors = [](uint32_t a0) -> void {
        s_fake.trace.push_back("modelSuppressImpostors");
        s_fake.trace.back() += " " + std::to_string(a0);
    },
    .modelSuppressLod = [](uint32_t a0) -> void {
        s_fake.trace.push_back("modelSuppressLod");
        s_fake.trace.back() += " " + std::to_string(a0);
    },
    .modelSetInstantMaterials = [](uint32_t) -> void {
        s_fake.trace.push_back("modelSetInstantMaterials");
    },
    .renderToScreen = [](MapModelList* a0, bool, uint32_t) -> void {
        s_fake.trace.push_back("renderToScreen");
        // Taken while the list is still in the caller's hands. Drawing to a target writes the same
        // field, so it holds the names from the latest draw of either kind; the trace tells which
        // kind that was.
        s_fake.rendered = FakeMapModelNames(*a0);
    },
    .renderToTarget = [](HandleRec*, MapModelList* a1, uint32_t) -> void {
        s_fake.trace.push_back("renderToTarget");
        s_fake.rendered = FakeMapModelNames(*a1);
    },
};
// clang-format on

}  // namespace

FakeMapWorld& FakeMapWorldInstall() {
    // Replacing the whole script also clears the counters, so the geometry checksums start again
    // at 1. The returned reference stays valid, but its contents are replaced by the next Install.
    s_fake = FakeMapWorld{};
    MapSetWorldOps(&kFakeOps);
    return s_fake;
}

void FakeMapWorldRemove() {
    // Only the table is taken out; the trace and the last drawn names can still be read until the
    // next Install.
    MapSetWorldOps(nullptr);
}

HandleRec* FakeMapModel(const char* name) {
    // The + 1 keeps the first model apart from null: "props" is 1 and "water" 7. An unknown name
    // gives null. These handles are bare numbers and must not be closed or dereferenced.
    for (uintptr_t i = 0; i < sizeof kModels / sizeof *kModels; ++i)
        if (std::string(kModels[i]) == name)
            return reinterpret_cast<HandleRec*>(i + 1);
    return nullptr;
}

std::vector<std::string> FakeMapModelNames(const MapModelList& models) {
    std::vector<std::string> names;
    for (HandleRec* model : models) {
        uintptr_t i = reinterpret_cast<uintptr_t>(model);
        // Undoes the + 1 of FakeMapModel. Null, or a handle outside 1 to 8 such as one to a real
        // object, is listed as "?", so the result has one name per entry and keeps the list's
        // order.
        names.push_back(i >= 1 && i <= sizeof kModels / sizeof *kModels ? kModels[i - 1] : "?");
    }
    return names;
}

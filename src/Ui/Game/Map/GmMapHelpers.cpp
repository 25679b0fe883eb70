/*
 * Answers the map windows' questions from constant map rows and live client state, and builds the
 * small models they draw. Live state is read through the s_gmMapOps table, which GmMapSetOps can
 * swap and which is the only mutable state kept here; rows come straight from UiConstRowsGet. The
 * marker lookup falls back on the rectangle lookup, and building and updating the edge fade share
 * one geoset builder. The model builders create geometry, hand it to a model and close their own
 * handles; a returned model belongs to the caller.
 */
#include "Ui/Game/Map/GmMapHelpers.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Char/Cli/ChCliMap.h"
#include "Char/Cli/ChCliQuest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Map.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Guild/GuCliApi.h"
#include "Ui/Game/Controls/GmCtlLocation.h"
#include "Ui/Game/Map/GmMapWorld.h"
#include "Ui/Services/UiConstRows.h"

#include <cmath>
#include <limits>

namespace {

// The entries are positional and must follow the field order of GmMapOps. Several fields share the
// signature uint32_t(), so swapping two of those would still compile.
const GmMapOps kDefaultOps = {
    CharCliGetProgressSet4, CharCliIsPvpCharacter, MissionCliIsObserver, GuildCliGetFrontierValue,
    GmMapGetQuestMap,       MissionCliGetMap,      MissionCliGetMapRegion, MapGetRect,
    GuildCliFindMapGuild,
};
const GmMapOps* s_gmMapOps = &kDefaultOps;

const uint32_t* Words(uint32_t mapId) {
    return UiConstRowsGet()->mission(mapId)->word;
}

// A missing set of known maps counts as knowing no map.
bool Knows(uint32_t mapId) {
    const CBitArray* known = s_gmMapOps->knownMaps();
    return known && BitArrayTest(known, mapId);
}

// Inverted rectangles count as empty too: {10, 10, 10, 40} has no width and {20, 0, 10, 5} runs
// backwards.
bool RectEmpty(const uint32_t r[4]) {
    return !(r[0] < r[2] && r[1] < r[3]);
}

constexpr float kInfinity = std::numeric_limits<float>::infinity();

}  // namespace

const GmMapOps* GmMapGetOps() {
    return s_gmMapOps;
}

void GmMapSetOps(const GmMapOps* ops) {
    s_gmMapOps = ops ? ops : &kDefaultOps;
}

void GmMapGetPortList(uint32_t sourceWorld, TArray<uint32_t>* portList) {
    ASSERTMSG(sourceWorld < WORLDS, "sourceWorld < WORLDS");
    ASSERTMSG(portList, "portList");
    portList->Grow(0, 0);
    // An observer gets no ports at all.
    if (s_gmMapOps->isObserver())
        return;
    portList->GrowBy(5);
    const UiConstRows* rows = UiConstRowsGet();
    const uint32_t chapter0 = rows->chapter(0)->mapId[0];
    if (!s_gmMapOps->isPvpCharacter()) {
        // Chapters are listed from the last down to 1; a row holding MISSIONS has no port to
        // offer.
        for (uint32_t c = GM_MAP_CHAPTERS - 1; c >= 1; --c) {
            const uint32_t port = rows->chapter(c)->mapId[0];
            if (port != MISSIONS && Knows(port))
                portList->Append(port);
        }
        // Chapter 0's port skips the Knows test but needs another port in the list first, so a
        // character who knows no later chapter port is offered nothing here.
        if (portList->Count() && chapter0 != MISSIONS)
            portList->Append(chapter0);
    } else if (chapter0 != MISSIONS && sourceWorld != GM_MAP_PVP_NO_PORT_WORLD) {
        // A PvP character is offered chapter 0's port alone, known or not.
        portList->Append(chapter0);
    }
    if (!Knows(GM_MAP_PORT_LATE))
        return;
    const uint32_t world = Words(GM_MAP_PORT_LATE)[GM_MAP_WORD_WORLD];
    // The late port joins when a listed port shares its world. Returning right after the append
    // keeps it from being added twice, and an empty list skips the loop.
    for (uint32_t i = portList->Count(); i-- > 0;)
        if (Words((*portList)[i])[GM_MAP_WORD_WORLD] == world) {
            portList->Append(GM_MAP_PORT_LATE);
            return;
        }
}

uint32_t GmMapGetFrontierGroup(uint32_t mapId) {
    const uint32_t* w = Words(mapId);
    if (w[GM_MAP_WORD_WORLD] != GM_MAP_FRONTIER_WORLD)
        return GM_MAP_FRONTIER_NONE;
    // A group fixed in the row wins over the guild value; GM_MAP_FRONTIER_NONE in this word means
    // that none is fixed.
    if (w[GM_MAP_WORD_FRONTIER_GROUP] != GM_MAP_FRONTIER_NONE)
        return w[GM_MAP_WORD_FRONTIER_GROUP];
    if (!w[GM_MAP_WORD_FRONTIER_THRESHOLD])
        return GM_MAP_FRONTIER_NONE;
    // The threshold itself belongs to side 0: with a threshold of 5, a value of 4 gives 1 and a
    // value of 5 gives 0.
    return s_gmMapOps->frontierValue() < w[GM_MAP_WORD_FRONTIER_THRESHOLD] ? 1 : 0;
}

uint32_t GmMapGetFrontierTint(uint32_t group) {
    return group == 0 ? 1 : group == 1 ? 2 : 5;
}

uint32_t GmMapGetMapStatus(uint32_t mapId) {
    const uint32_t* w = Words(mapId);
    // From here on the successor stands in completely: its kind, flags, known state and quest
    // match decide. Only one step is taken, so a successor's own successor flag is not followed.
    if (w[GM_MAP_WORD_FLAGS] & GM_MAP_FLAG_SHOWN_BY_SUCCESSOR) {
        mapId = w[GM_MAP_WORD_SUCCESSOR];
        ASSERTMSG(mapId != MISSIONS, "MISSIONS != testMissionData.successor");
        w = Words(mapId);
    }
    // The kind decides which parts a map can have at all; the hidden test below can only take
    // parts away.
    bool name = true, tag = true, click = true;
    switch (w[GM_MAP_WORD_KIND]) {
    case GM_MAP_KIND_NAME_ONLY:
        tag = click = false;
        break;
    case GM_MAP_KIND_HIDDEN:
        name = tag = click = false;
        break;
    case GM_MAP_KIND_TAG_ONLY_A:
    case GM_MAP_KIND_TAG_ONLY_B:
        name = click = false;
        break;
    default:
        break;
    }
    const uint32_t flags = w[GM_MAP_WORD_FLAGS];
    // The position test covers only kinds with a tag, so a name-only map at (0, 0) can still show
    // its name.
    const bool hidden = (flags & GM_MAP_FLAG_NEVER_SHOWN) || (!(flags & GM_MAP_FLAG_ALWAYS_KNOWN) && !Knows(mapId)) ||
                        (tag && !w[GM_MAP_WORD_POSITION] && !w[GM_MAP_WORD_POSITION + 1]);
    uint32_t status = 0;
    if (click && !hidden)
        status |= GM_MAP_STATUS_CLICK;
    if (tag && !hidden)
        status |= GM_MAP_STATUS_TAG;
    // The active quest's map keeps its name even when hidden, provided that its kind has a name.
    if (name && (mapId == s_gmMapOps->questMap() || !hidden))
        status |= GM_MAP_STATUS_NAME;
    return status;
}

void GmMapGetMapRect(uint32_t out[4], uint32_t mapId) {
    const uint32_t* w = Words(mapId);
    const uint32_t* outpost = w + GM_MAP_WORD_OUTPOST_RECT;
    const uint32_t* game = w + GM_MAP_WORD_GAME_RECT;
    const uint32_t* first = s_gmMapOps->mapKind() == MISSION_MAP_OUTPOST ? outpost : game;
    // A rectangle of four zeros counts as absent, and the other one is used. When both are absent
    // the result is all zeros, which GmMapGetMarkerPoint tests for.
    const uint32_t* chosen = (first[0] | first[1] | first[2] | first[3]) ? first : first == outpost ? game : outpost;
    for (int i = 0; i < 4; ++i)
        out[i] = chosen[i];
}

uint32_t GmMapGetQuestMap() {
    uint32_t mapId = MISSIONS;
    if (!CharCliQuestGetActive(nullptr, nullptr, &mapId))
        return MISSIONS;
    return mapId;
}

void GmMapPointFromWorld(Coord2f* out, const uint32_t area[4], const float position[2]) {
    if (RectEmpty(area)) {
        *out = {static_cast<float>(area[0]), static_cast<float>(area[1])};
        return;
    }
    // Game y grows upward and map y downward, so y is measured from the map's top edge. With the
    // area at (100, 200), a map rectangle with x0 = -960 and y1 = 1920 puts position (0, 0) at
    // (110, 220).
    float mapRect[4];
    s_gmMapOps->mapRect(mapRect);
    out->x = static_cast<float>(area[0]) + (position[0] - mapRect[0]) / GM_MAP_UNITS_PER_PIXEL;
    out->y = static_cast<float>(area[1]) + (mapRect[3] - position[1]) / GM_MAP_UNITS_PER_PIXEL;
}

void GmMapGetMarkerPoint(Coord2f* out, const uint32_t rect[4], uint32_t mapId) {
    *out = {kInfinity, kInfinity};
    // The passed rectangle is only a gate: an empty one gives no marker, but its coordinates do
    // not enter the result.
    if (mapId == MISSIONS || RectEmpty(rect))
        return;
    const uint32_t* w = Words(mapId);
    if (w[GM_MAP_WORD_WORLD] != s_gmMapOps->mapRegion())
        return;
    // An explicit position beats the rectangle's centre. Subtracting 35 moves the marker up, since
    // map y grows downward.
    if (w[GM_MAP_WORD_POSITION] || w[GM_MAP_WORD_POSITION + 1]) {
        *out = {static_cast<float>(w[GM_MAP_WORD_POSITION]), static_cast<float>(w[GM_MAP_WORD_POSITION + 1]) - 35.0f};
        return;
    }
    uint32_t r[4];
    GmMapGetMapRect(r, mapId);
    // The centre is taken in whole pixels: {100, 50, 201, 90} gives (150, 70). With no rectangle
    // the point stays infinite.
    if (r[0] | r[1] | r[2] | r[3])
        *out = {static_cast<float>((r[0] + r[2]) >> 1), static_cast<float>((r[1] + r[3]) >> 1)};
}

bool GmMapShowsTrail(uint32_t mapKind, uint32_t mapFlags) {
    return mapKind != MISSION_MAP_OUTPOST && !(mapFlags & GM_MAP_FLAG_NO_TRAIL);
}

// ---- Models ----

void GmMapAddCallout(FrameId frame, const FrameRect& r, Coord2f a, uint32_t layer) {
    const float ix0 = r.x0 + 5, iy0 = r.y0 + 4, ix1 = r.x1 - 4, iy1 = r.y1 + 3;
    const bool outY = a.y > iy1 || a.y < iy0;
    const bool outX = a.x > ix1 || a.x < ix0;
    if (!outX && !outY)
        return;
    // The near corner (ex, ey) faces the point; fx and fy are the opposite sides, so vertices 1-2
    // span the near horizontal edge and 1-3 the near vertical one.
    const bool left = a.x < (r.x0 + r.x1) / 2, low = a.y < (r.y0 + r.y1) / 2;
    const float ex = left ? ix0 : ix1, fx = left ? ix1 : ix0;
    const float ey = low ? iy0 : iy1, fy = low ? iy1 : iy0;
    const float v[4][3] = {{a.x, a.y, 0}, {ex, ey, 0}, {fx, ey, 0}, {ex, fy, 0}};
    uint16_t indices[6];
    uint32_t count = 0;
    auto triangle = [&](uint16_t i0, uint16_t i1, uint16_t i2) {
        indices[count++] = i0;
        indices[count++] = i1;
        indices[count++] = i2;
    };
    // A point diagonally off a corner gets both triangles, which share the edge from the point to
    // the near corner; a point straight below gets one.
    if (outY)
        triangle(0, 2, 1);
    if (outX)
        triangle(0, 1, 3);
    HGrGeoset geoset = GrGeosetCreate(4, 1, v, count, indices, 0);
    HGrTexture texture = GrTextureCreateSolid(GM_MAP_CALLOUT_COLOUR);
    const uint32_t op = 7, flags = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, GM_MAP_MATERIAL_FLAGS, 0);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    GmMapSetIdentityWorld(model);
    FrameAddContentModels(frame, 1, &model, layer);
    HandleClose(model);
    HandleClose(material);
    HandleClose(texture);
    HandleClose(geoset);
}

void GmMapSetIdentityWorld(HGrModel model) {
    // GrModelSetWorldTransform is given no matrix, so the identity goes onto the transform stack
    // first; push and pop leave the caller's transform in place.
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(model, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
}

HGrGeoset GmMapBuildEdgeFadeGeoset(const float inner[4], float w, const float outer[4], uint32_t textureSize) {
    const float n = static_cast<float>(textureSize);
    // Coordinates stop at texel centres, half a texel in: for 32 texels, d is 0.015625 and e is
    // 0.984375.
    const float d = 0.5f / n, e = (n - 0.5f) / n;
    const float x0 = inner[0], y0 = inner[1], x1 = inner[2], y1 = inner[3];
    const float X0 = outer[0], Y0 = outer[1], X1 = outer[2], Y1 = outer[3];
    const GmMapVertex5 v[16] = {
        {x0, y1, 0, d, d},         {x0 + w, y1, 0, e, e},     {x0, y0, 0, d, d},         {x0 + w, y0, 0, e, e},
        {x1 - w, y1, 0, e, e},     {x1, y1, 0, d, d},         {x1 - w, y0, 0, e, e},     {x1, y0, 0, d, d},
        {x0, y1 - w, 0, e, e},     {x1, y1 - w, 0, e, e},     {x0, y0 + w, 0, e, e},     {x1, y0 + w, 0, e, e},
        {X0, Y1, 0, d, d},         {X1, Y1, 0, d, d},         {X0, Y0, 0, d, d},         {X1, Y0, 0, d, d},
    };
    // The first 24 indices are the four fade strips, d on the inner rectangle's border and e at
    // depth w. The rest form the ring, whose corners all use d. Strips run the full side, so two
    // overlap in a w by w square at each corner.
    static constexpr uint16_t kIndices[48] = {0,  1, 3, 0,  3,  2, 4,  5,  7, 4,  7, 6,  0, 5, 9, 0, 9, 8, 10, 11, 7, 10, 7, 2,
                                              12, 0, 2, 12, 2, 14, 13, 15, 5, 5, 15, 7, 12, 13, 5, 12, 5, 0, 14, 2, 15, 2, 7, 15};
    return GrGeosetCreate(16, GM_MAP_FVF_TEX1, v, 48, kIndices, 0);
}

HGrModel GmMapBuildEdgeFade(const float inner[4], float w, const float outer[4]) {
    const Coord2u dims{GM_MAP_EDGE_FADE_SIZE, GM_MAP_EDGE_FADE_SIZE};
    void** bits = GrImageAlloc(GR_FORMAT_L8, dims, 1, nullptr);
    auto* texels = static_cast<uint8_t*>(bits[0]);
    // Each row has one value, falling from 255 in row 0 through 132 in row 15 to 0 in row 31. The
    // indexing relies on rows packed without padding.
    for (uint32_t r = 0; r < GM_MAP_EDGE_FADE_SIZE; ++r)
        for (uint32_t c = 0; c < GM_MAP_EDGE_FADE_SIZE; ++c)
            texels[r * GM_MAP_EDGE_FADE_SIZE + c] = static_cast<uint8_t>(255 - r * 255 / (GM_MAP_EDGE_FADE_SIZE - 1));
    HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_L8, dims, 1, 0x20);
    GrImageFree(bits);
    const uint32_t op = 15, layerFlags = 154;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, GM_MAP_MATERIAL_FLAGS, 15);
    HGrGeoset geoset = GmMapBuildEdgeFadeGeoset(inner, w, outer, GM_MAP_EDGE_FADE_SIZE);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    GmMapSetIdentityWorld(model);
    HandleClose(texture);
    HandleClose(material);
    HandleClose(geoset);
    return model;
}

void GmMapUpdateEdgeFade(HGrModel model, const float inner[4], float w, const float outer[4]) {
    // Only submodel 0's geometry is replaced; material, texture and transform stay as
    // GmMapBuildEdgeFade set them.
    HGrGeoset geoset = GmMapBuildEdgeFadeGeoset(inner, w, outer, GM_MAP_EDGE_FADE_SIZE);
    GrModelSetSubmodelGeometry(model, 0, geoset);
    HandleClose(geoset);
}

HGrModel GmMapBuildTileGrid(const float rect[4], uint32_t cx, uint32_t cy, uint32_t tw, uint32_t th,
                            bool sharedEdges, const HGrMaterial* materials) {
    // The texel size comes from the width alone and also sets tile height; rect[1] is not read.
    // With shared edges each tile covers one texel less: a width of 1024 with two 512-texel tiles
    // gives steps of 511, ending at 1022.
    const float texel = (rect[2] - rect[0]) / static_cast<float>(tw * cx);
    const float s = sharedEdges ? 1.0f : 0.0f;
    const float w = (static_cast<float>(tw) - s) * texel, h = (static_cast<float>(th) - s) * texel;
    const float du = 0.5f / static_cast<float>(tw), dv = 0.5f / static_cast<float>(th);
    static constexpr uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};
    TArray<HGrGeoset> geosets;
    geosets.Grow(cx * cy, 0);
    float y = rect[3];
    // Tiles are appended row by row, so materials must hold cx * cy entries, with tile (i, j) at j
    // * cx + i.
    for (uint32_t j = 0; j < cy; ++j, y -= h) {
        float x = rect[0];
        for (uint32_t i = 0; i < cx; ++i, x += w) {
            const GmMapVertex5 v[4] = {{x, y, 0, du, dv},
                                  {x, y - h, 0, du, 1 - dv},
                                  {x + w, y, 0, 1 - du, dv},
                                  {x + w, y - h, 0, 1 - du, 1 - dv}};
            geosets.Append(GrGeosetCreate(4, GM_MAP_FVF_TEX1, v, 6, kIndices, 0));
        }
    }
    HGrModel model = GrModelCreate(cx * cy, geosets.Ptr(), materials, nullptr, nullptr);
    for (HGrGeoset g : geosets)
        HandleClose(g);
    return model;
}

CListRaw* ListInit48(CListRaw* list, uint32_t linkOffset) {
    ASSERTMSG(!(reinterpret_cast<uintptr_t>(list) & 3), "!((unsigned_ptr)this & 3)");
    ListHeadInit(list);
    ListSetLinkOffset(list, linkOffset);
    return list;
}

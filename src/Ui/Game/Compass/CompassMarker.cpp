/*
 * Draws map markers as textured quads and finds the marker under a point or near a world position.
 * CompassMarkerUpdateEntry keeps one entry per marker id, decides its visibility and copies its
 * icon into an atlas cell; CompassMarkerUpdate turns the visible entries into vertices and uploads
 * them atlas by atlas. The hit test uses the positions stored by that update, so it finds nothing
 * before the first one. The exploration window is set at creation, before the first visibility
 * test reads it.
 */
#include "Ui/Game/Compass/CompassMarker.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliMap.h"
#include "Const/ConstApi.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexMod.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Game/Compass/CompassInt.h"
#include "Ui/Game/Map/GmMapWindow.h"
#include "Ui/Game/Map/GmMapWorld.h"
#include "Ui/UiArt.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr uint32_t MARKER_LAYER = 9, ATLAS_SIDE = 128, CELL_SIDE = 32, CELLS_PER_ROW = 4;
constexpr uint32_t TINT_FIRST = 1, TINT_LAST = 7;
// HIT_REACH_SQ is 0.046875 squared, so both searches use the same reach in their own units: parts
// of the layer's height for the hit test (12 in 256), disc units for the world search.
constexpr float TEXEL = 96, HIT_REACH_SQ = 0.002197265625f, NEAR_REACH = 0.046875f;


// Nothing here closes the handles, so an atlas can move within its vector; CompassMarkerDestroy
// closes all three.
struct Atlas {
    std::vector<CompassVertex> vertices;
    HGrDynaset vertexSet = nullptr;
    HGrModel model = nullptr;
    HGrTexture texture = nullptr;
};

// The marker record's words this layer reads.
uint32_t TintOf(const CharMarker& m) {
    return m.value[0];
}
uint32_t FlagsOf(const CharMarker& m) {
    return m.value[1];
}
uint32_t IconOf(const CharMarker& m) {
    return m.value[2];
}

}  // namespace

struct CompassMarker {
    FrameRect rect{};
    // Left, top, right, bottom; all zero when there is no map record. With an empty window Visible
    // tests the window's corner instead of the marker's own place.
    uint32_t window[4] = {};  // exploration window in world-map texels
    std::vector<CompassMarkerEntry> entries;
    std::vector<Atlas> atlases;
    uint32_t nextCell = 0;
    uint32_t hover = 0;
};

namespace {

CompassMarkerEntry* Find(CompassMarker* c, uint32_t markerId) {
    for (CompassMarkerEntry& e : c->entries)
        if (e.markerId == markerId)
            return &e;
    return nullptr;
}

// Without the shown flag a marker is hidden whatever else holds. The always flag, a mission image
// or an empty explored grid then shows it; only what remains is looked up in the explored bits.
bool Visible(const CompassMarker* c, const CharMarker& m) {
    const uint32_t flags = FlagsOf(m);
    if (!(flags & COMPASS_MARKER_FLAG_SHOWN))
        return false;
    if ((flags & COMPASS_MARKER_FLAG_ALWAYS) || GmMapUsesMissionImage())
        return true;
    const Coord2u dims = CharCliGetExploredMapDims();
    if (!dims.x)
        return true;
    float mapRect[4];
    CompassGetMapRect(mapRect);
    const uint32_t* w = c->window;
    double tx = w[0], ty = w[1];
    if (w[0] < w[2] && w[1] < w[3]) {
        // World y grows upward and texel y downward, hence the subtraction from the map's upper
        // edge. A marker 4800 units right of the left edge, in a window starting at 64, lands on
        // texel 4800 / 96 + 64 = 114, which is block 3.
        tx = (m.position.x - mapRect[0]) / TEXEL + w[0];
        ty = (mapRect[3] - m.position.y) / TEXEL + w[1];
    }
    const double bx = std::floor(tx / 32), by = std::floor(ty / 32);
    // Tested in floating point because a negative or oversized value would not survive the casts
    // below; the negated form makes NaN fail too.
    if (!(bx >= 0 && by >= 0 && bx < dims.x && by < dims.y)) {
        LogMsgAnsi(2, "CompassMarker (marker %u): blockPos.x < mapDims.x && blockPos.y < mapDims.y", m.markerId);
        return false;
    }
    // One bit per block of 32 x 32 texels, row by row: block (3, 1) in a grid 20 wide is bit 23 of
    // word 0. A word beyond the array counts as unexplored.
    const uint64_t bit = static_cast<uint64_t>(bx) + static_cast<uint64_t>(by) * dims.x;
    const CBitArray* bits = CharCliGetExploredMapBits();
    return bits && bit / 32 < bits->Count() && ((*bits)[static_cast<uint32_t>(bit / 32)] >> (bit % 32) & 1);
}

void NewAtlas(CompassMarker* c) {
    Atlas atlas;
    atlas.texture = GrTextureCreateEmpty(GR_FORMAT_ARGB8888, Coord2u{ATLAS_SIDE, ATLAS_SIDE}, 0,
                                         GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_NO_MIPS);
    HGrMaterial material = CompassVertexColorMaterial(atlas.texture);
    atlas.vertexSet = CompassCreateVertexSet();
    HGrGeoset geometry = atlas.vertexSet;
    atlas.model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    HandleClose(material);
    GrModelSetLayer(atlas.model, COMPASS_MODEL_LAYER);
    CompassSetIdentity(atlas.model);
    c->atlases.push_back(std::move(atlas));
}

// Overwrites the entry's cell, whose atlas must already exist. If the icon gives no texture, the
// cell keeps what it held.
void PlaceIcon(CompassMarker* c, const CompassMarkerEntry& e, const CharMarker& m) {
    HGrTexture icon =
        GrTextureCreateFromFile(UiArtName(IconOf(m)), GR_TEXTURE_BLIT_SOURCE | GR_TEXTURE_ENABLE_MODIFICATION);
    if (!icon)
        return;
    const uint32_t tint = TintOf(m);
    if (tint >= TINT_FIRST && tint <= TINT_LAST) {
        float t[5];
        ConstColorGetTint(tint, t);
        GrTextureAdjust(icon, t[0], t[1], t[2], t[3], t[4]);
    }
    const auto cell = static_cast<uint32_t>(e.cell);
    // Cell 21 lies in atlas 1 at column 1, row 1, so its icon goes to texel (32, 32).
    const uint32_t at[2] = {cell % CELLS_PER_ROW * CELL_SIDE, cell / CELLS_PER_ROW % CELLS_PER_ROW * CELL_SIDE};
    GrTextureBltWhole(c->atlases[cell / COMPASS_MARKER_CELLS].texture, at, icon, 0);
    HandleClose(icon);
}

}  // namespace

// Rises from 0 at the centre to 158 at 0.1015625, stays flat up to 0.328125, then climbs toward
// 191 at the rim. For example, 0.05078125 gives 79 and 0.3671875 gives 174.
uint32_t CompassMarkerAlpha(float g) {
    if (g > COMPASS_RADIUS)
        return 191;
    if (g > 0.328125f)
        return static_cast<uint32_t>(std::floor((g - 0.328125f) / 0.078125f * 33.15f + 158.1f));
    if (g < 0.1015625f)
        return static_cast<uint32_t>(std::floor(g * 158.1f / 0.1015625f));
    return 158;
}

CompassMarker* CompassMarkerCreate(const FrameRect& rect) {
    auto* c = new CompassMarker;
    if (GmMapUsesMissionImage()) {
        float mapRect[4];
        CompassGetMapRect(mapRect);
        c->window[2] = MathTruncSaturate<uint32_t>(std::floor((mapRect[2] - mapRect[0]) / TEXEL));
        c->window[3] = MathTruncSaturate<uint32_t>(std::floor((mapRect[3] - mapRect[1]) / TEXEL));
    } else if (const ConstMissionRec* map = CompassGetMapRecord()) {
        const uint32_t first =
            MissionCliGetMap() == MISSION_MAP_OUTPOST ? GM_MAP_WORD_OUTPOST_RECT : GM_MAP_WORD_GAME_RECT;
        for (uint32_t i = 0; i < 4; ++i)
            c->window[i] = map->word[first + i];
    }
    CompassMarkerPlace(c, rect);
    CharMarker marker;
    for (uint32_t it = 0; CharCliMarkerEnum(&it, &marker);)
        CompassMarkerUpdateEntry(c, marker);
    return c;
}

void CompassMarkerPlace(CompassMarker* c, const FrameRect& rect) {
    c->rect = rect;
}

// Adds the atlases that exist at the time of the call; one made by a later
// CompassMarkerUpdateEntry needs another call.
void CompassMarkerAddContent(CompassMarker* c, FrameId frameId) {
    for (const Atlas& atlas : c->atlases)
        FrameAddContentModels(frameId, 1, &atlas.model, MARKER_LAYER);
}

void CompassMarkerUpdateEntry(CompassMarker* c, const CharMarker& m) {
    CompassMarkerEntry* e = Find(c, m.markerId);
    if (!e) {
        // The infinite position keeps the hit test off the entry until it is drawn. The pointer is
        // taken after the insertion, which may move the whole vector.
        c->entries.push_back({m.markerId, false, -1, {INF, INF}, 0});
        e = &c->entries.back();
    }
    e->visible = Visible(c, m);
    // A marker hidden only by unexplored ground goes on and gets its icon now, so
    // CompassMarkerExploredChanged has just a flag to change. One without the shown flag takes no
    // cell yet.
    if (!e->visible && !(FlagsOf(m) & COMPASS_MARKER_FLAG_SHOWN))
        return;
    if (e->cell < 0) {
        e->cell = static_cast<int32_t>(c->nextCell++);
        if (e->cell % COMPASS_MARKER_CELLS == 0)
            NewAtlas(c);
    }
    PlaceIcon(c, *e, m);
}

void CompassMarkerExploredChanged(CompassMarker* c) {
    CharMarker marker;
    for (CompassMarkerEntry& e : c->entries)
        if (CharCliMarkerGet(e.markerId, &marker))
            e.visible = Visible(c, marker);
}

void CompassMarkerSetHover(CompassMarker* c, uint32_t markerId) {
    c->hover = markerId;
}

uint32_t CompassMarkerHitTest(const CompassMarker* c, Coord2f point, Coord2f* at) {
    const float h = c->rect.y1 - c->rect.y0;
    uint32_t found = 0;
    float best = HIT_REACH_SQ;
    for (const CompassMarkerEntry& e : c->entries) {
        if (!e.visible || std::isinf(e.at.x))
            continue;
        const float dx = e.at.x - point.x, dy = e.at.y - point.y;
        // Dividing by the squared height makes the reach independent of the layer's size. The
        // strict comparison keeps the earlier entry on a tie, and *at stays untouched when nothing
        // is found.
        const float d = (dx * dx + dy * dy) / (h * h);
        if (d < best) {
            best = d;
            found = e.markerId;
            if (at)
                *at = e.at;
        }
    }
    return found;
}

uint32_t CompassMarkerFindNear(const CompassMarker* c, Coord2f world) {
    uint32_t found = 0;
    float best = NEAR_REACH;
    CharMarker marker;
    for (const CompassMarkerEntry& e : c->entries) {
        if (!e.visible || !CharCliMarkerGet(e.markerId, &marker))
            continue;
        // Uses the marker's current record, not its drawn place, so it also works before the first
        // draw and for markers held on the rim. A tie goes to the later entry.
        const Coord2f o = CompassOffset({marker.position.x, marker.position.y}, world);
        const float d = std::sqrt(o.x * o.x + o.y * o.y);
        if (d <= best) {
            best = d;
            found = e.markerId;
        }
    }
    return found;
}

void CompassMarkerUpdate(CompassMarker* c, Coord2f centre, Coord2f rotation) {
    const FrameRect& r = c->rect;
    ASSERTMSG(r.x1 >= r.x0 && r.y1 >= r.y0, "MathRectIsValid(rect)");
    // h is half an icon: 16 at a side of 256, which makes the icon 32 across, one unit per atlas
    // texel.
    const float s = CompassSide(r), h = s * 16 / 256;
    CharMarker marker;
    for (CompassMarkerEntry& e : c->entries) {
        if (!e.visible || !e.markerId || e.cell < 0 || !CharCliMarkerGet(e.markerId, &marker))
            continue;
        Coord2f o = CompassOffset({marker.position.x, marker.position.y}, centre);
        // Taken before the clamp: afterwards no distance would exceed the radius, and the alpha of
        // 191 for markers beyond it would be lost.
        const float g = std::sqrt(o.x * o.x + o.y * o.y);
        o = CompassClamp(o, COMPASS_RADIUS);
        e.alpha = e.markerId == c->hover ? 255 : CompassMarkerAlpha(g);
        e.at = CompassToLayer(CompassRotate(o, rotation), s, s, r.y0);
        const auto cell = static_cast<uint32_t>(e.cell);
        const float u0 = static_cast<float>(cell % CELLS_PER_ROW * CELL_SIDE) / ATLAS_SIDE;
        const float v0 = static_cast<float>(cell / CELLS_PER_ROW % CELLS_PER_ROW * CELL_SIDE) / ATLAS_SIDE;
        constexpr float SPAN = static_cast<float>(CELL_SIDE) / ATLAS_SIDE;
        const uint32_t color = e.alpha << 24 | 0xFFFFFF;
        std::vector<CompassVertex>& list = c->atlases[cell / COMPASS_MARKER_CELLS].vertices;
        // The icon's top edge takes the cell's top row.
        list.push_back({e.at.x - h, e.at.y - h, 0, color, u0, v0 + SPAN});
        list.push_back({e.at.x + h, e.at.y - h, 0, color, u0 + SPAN, v0 + SPAN});
        list.push_back({e.at.x - h, e.at.y + h, 0, color, u0, v0});
        list.push_back({e.at.x + h, e.at.y + h, 0, color, u0 + SPAN, v0});
    }
    std::vector<uint16_t> indices;
    for (Atlas& atlas : c->atlases) {
        const auto count = static_cast<uint32_t>(atlas.vertices.size());
        auto* out = static_cast<CompassVertex*>(GrDynasetLockVertices(atlas.vertexSet, count));
        for (uint32_t i = 0; i < count; ++i)
            out[i] = atlas.vertices[i];
        const Coord3f low{r.x0 - h, r.y0 - h, 0}, high{r.x1 + h, r.y1 + h, 0};
        GrDynasetUnlockVertices(atlas.vertexSet, &low, &high);
        indices.clear();
        // Four vertices make a quad, so an atlas holds at most 16 x 4 = 64 and 16-bit indices are
        // enough.
        for (uint32_t v = 0; v < count; v += 4)
            for (uint32_t k : QUAD_CORNERS)
                indices.push_back(static_cast<uint16_t>(v + k));
        GrDynasetSetIndices(atlas.vertexSet, static_cast<uint32_t>(indices.size()), indices.data());
        // The next update appends to this list, so old quads left here would be drawn again.
        atlas.vertices.clear();
    }
}

const CompassMarkerEntry* CompassMarkerGetEntries(const CompassMarker* c, uint32_t* count) {
    *count = static_cast<uint32_t>(c->entries.size());
    return c->entries.data();
}

uint32_t CompassMarkerGetAtlasCount(const CompassMarker* c) {
    return static_cast<uint32_t>(c->atlases.size());
}

void CompassMarkerDestroy(CompassMarker* c) {
    for (Atlas& atlas : c->atlases) {
        HandleClose(atlas.model);
        HandleClose(atlas.vertexSet);
        HandleClose(atlas.texture);
    }
    delete c;
}

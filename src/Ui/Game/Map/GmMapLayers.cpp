/*
 * Draws the contents of a map view as separate layers: a live world or a tiled picture for the
 * ground, plus markers, hero flags and the observer's agent dots. The layers share one camera,
 * which turns game points into map pixels; drawing negates the map's y, and sizes given in screen
 * pixels are divided by the zoom so they look the same at any scale. Constructors read the current
 * client state and UI messages then bring the changes. Update prepares geometry, and Render must
 * apply the camera's view transforms before it draws.
 */
#include "Ui/Game/Map/GmMapLayers.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliMap.h"
#include "Char/Cli/ChCliQuest.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Const/ConstApi.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTexMod.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Game/Compass/CompassInt.h"
#include "Ui/Game/Map/GmMapHelpers.h"
#include "Ui/Game/Map/GmMapWorld.h"
#include "Ui/Services/UiConstRows.h"
#include "Ui/UiArt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// An infinite coordinate stands for "no point" in this code, so a quest or flag without a place
// needs no separate flag.
constexpr float INF = std::numeric_limits<float>::infinity();
constexpr uint32_t OVERLAY_LAYER = 6;
constexpr uint32_t ICON_SIDE = 32, PAGE_SIDE = 128, PAGE_COLUMNS = 4;
constexpr float MARKER_HIT = 13.0f, DOT_SIZE = 7.0f;
constexpr float EXPLORED_SQUARE = 52.083332f;  // 5000 game units around the focus, in map pixels
// Compared with a squared distance, which saves the root: 384 * 384 = 147456.
constexpr float FLAG_NEAR_SQ = 147456.0f;      // 384 game units
// DXT1 packs 4 by 4 texels into 8 bytes, so a 256 texel tile is 64 blocks wide and takes 64 * 64 *
// 8 = 32768 bytes.
constexpr uint32_t DXT1_BLOCK_BYTES = 8, TILE_BLOCKS = 64, TILE_BYTES = TILE_BLOCKS * TILE_BLOCKS * DXT1_BLOCK_BYTES;
constexpr float FADE_BAND = 32.0f;
constexpr uint32_t HERO_FLAG_IMAGES = 8;
constexpr float DOT_V = 0.484375f;
// Both colours keep full red, green and blue and differ in alpha alone, so hiding a marker changes
// its vertices' colour but not the number of quads.
constexpr uint32_t COLOUR_VISIBLE = 0xFFFFFFFF, COLOUR_HIDDEN = 0x00FFFFFF;

// The agent groups of the observer's dots, in drawing order: the mask the agent views are
// enumerated with, dimmed (0x1) and the second dot shape (0x2).
constexpr uint32_t GROUP_DIM = 0x1, GROUP_SECOND_SHAPE = 0x2;
// A row's position matters: the observer layer pairs row g with the g-th group end it records, and
// quads of later rows follow those of earlier ones in the same buffer.
constexpr uint32_t AGENT_GROUPS[][2] = {
    {0x00FC0008, GROUP_DIM}, {0x00140900, GROUP_DIM}, {0x00040001, GROUP_DIM}, {0x0001F8D0, GROUP_SECOND_SHAPE},
    {0x0001F808, 0},         {0x0005F900, 0},         {0x00000801, 0},
};

// The marker record's words the layers read.
uint32_t TintOf(const CharMarker& m) {
    return m.value[0];
}
uint32_t FlagsOf(const CharMarker& m) {
    return m.value[1];
}
uint32_t IconOf(const CharMarker& m) {
    return m.value[2];
}
constexpr uint32_t MARKER_FLAG_ALWAYS = 0x1;

// Corners go in as (r0,r1), (r2,r1), (r0,r3), (r2,r3), the order QuadIndices relies on. r[1] is
// the edge that receives uv[1], so callers put the drawn top there.
void AppendQuad(std::vector<GmMapVertex6>* v, const float r[4], uint32_t colour, const float uv[4]) {
    v->push_back({r[0], r[1], 0, colour, uv[0], uv[1]});
    v->push_back({r[2], r[1], 0, colour, uv[2], uv[1]});
    v->push_back({r[0], r[3], 0, colour, uv[0], uv[3]});
    v->push_back({r[2], r[3], 0, colour, uv[2], uv[3]});
}

// Two triangles per quad, sharing the edge between corners 1 and 2; quad 1 gives 4, 5, 6, 6, 5, 7.
// Sixteen-bit indices can address at most 16384 quads in one list.
std::vector<uint16_t> QuadIndices(uint32_t quads) {
    std::vector<uint16_t> indices;
    for (uint32_t q = 0; q < quads; ++q)
        for (uint16_t i : {0, 1, 2, 2, 1, 3})
            indices.push_back(static_cast<uint16_t>(4 * q + i));
    return indices;
}

// Callers close their own texture handle once the material exists, so a texture stays in use only
// through the material.
HGrMaterial OneLayerMaterial(HGrTexture texture, uint32_t op, uint32_t flags) {
    return GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, GM_MAP_MATERIAL_FLAGS, 0);
}

// A unit square model on an art file, in the overlay layer.
HGrModel RectModel(uint32_t art, uint32_t op, uint32_t flags) {
    HGrTexture texture = GrTextureCreateFromFile(UiArtName(art), GR_TEXTURE_NO_MIPS);
    HGrMaterial material = OneLayerMaterial(texture, op, flags);
    // The square has side 1 and is centred on the origin, so the scale given to PlaceModel is the
    // drawn side length in map pixels and the point is its middle.
    const float rect[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
    HGrModel model = GrBuildModelRect(rect, 0, 0, material);
    if (texture)
        HandleClose(texture);
    HandleClose(material);
    GrModelSetLayer(model, OVERLAY_LAYER);
    return model;
}

// Translate (x, -y) of a map point, then a uniform scale, as the model's world transform.
void PlaceModel(HGrModel model, Coord2f mapPoint, float scale) {
    // The transform is built on a pushed stack entry and popped again, so placing a model leaves
    // the caller's world transform as it was.
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    const float at[3] = {mapPoint.x, -mapPoint.y, 0};
    GrTransTranslate(GR_TRANSFORM_WORLD, at);
    GrTransScaleUniform(GR_TRANSFORM_WORLD, scale);
    GrModelSetWorldTransform(model, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
}

// The frustum is captured at the moment of the call, which is why the camera's view transforms
// have to be applied first.
void Draw(uint32_t count, const HGrModel* models) {
    GrModelCaptureFrustumArray(count, models);
    GmMapViewGetOps()->render(count, models);
}

bool IsInfinite(Coord2f p) {
    return std::isinf(p.x) && std::isinf(p.y);
}

// A marker whose point cannot be drawn is kept hidden.
bool MarkerVisible(const CGmMapCamera* camera, const CharMarker& m) {
    // An unplaceable point hides the marker whatever its flags say. Otherwise one of three is
    // enough: the always flag, a mission image in use, or an explored cell under the point.
    const Coord2f p = camera->GameToMap(m.position.x, m.position.y);
    return GmMapPointPlaceable(p) && ((FlagsOf(m) & MARKER_FLAG_ALWAYS) || GmMapUsesMissionImage() || GmMapIsExplored(p));
}

// Shows a tip beside the mouse for a hit with a text; clears the shown one otherwise.
void UpdateTip(const CGmMapCamera* camera, uint32_t hit, const char16_t* text, uint32_t* shown, Coord2f mouse) {
    // The same hit again changes nothing, so the tip is not rebuilt on each mouse move and stays
    // where it first appeared.
    if (hit == *shown)
        return;
    // A hit without text falls to the other branch and leaves *shown at 0, so a later move over
    // the same target tries again once a text exists.
    if (hit && text) {
        *shown = hit;
        FrameSetTip(camera->m_frame, 0, UiCtlTipProc, const_cast<char16_t*>(text), StrBytes(text));
        const float w = camera->m_size.x, h = camera->m_size.y;
        // The mouse runs from -1 to 1 and is scaled to the frame: at width 800 and mouse.x 0 the
        // tip goes to 400 + 32 = 432. The vertical value has the height subtracted, so at height
        // 600 and mouse.y 0 it is 300 - 600 - 32 = -332.
        FrameSetTipPlacement(camera->m_frame, 10, 10, {w * (mouse.x + 1) / 2 + 32, h * (mouse.y + 1) / 2 - h - 32});
    } else if (*shown) {
        *shown = 0;
        FrameClearTip(camera->m_frame);
    }
}

}  // namespace

bool GmMapIsExplored(Coord2f point) {
    const Coord2u dims = CharCliGetExploredMapDims();
    // Without explored dimensions there is nothing to hide, so the whole map counts as explored.
    if (!dims.x || !dims.y)
        return true;
    // Rounding down instead of truncating keeps a point just left of or above the map out of cell
    // 0: -0.5 becomes -1 and is refused below.
    const double bx = std::floor(point.x / GM_MAP_CELL_PIXELS), by = std::floor(point.y / GM_MAP_CELL_PIXELS);
    // Written as a negated test so that a NaN coordinate, for which each comparison is false, is
    // refused too. The casts below depend on this range.
    if (!(bx >= 0 && by >= 0 && bx < dims.x && by < dims.y))
        return false;
    // Cells are numbered row by row. With 40 columns, cell (3, 2) is bit 3 + 2 * 40 = 83, found in
    // word 2 at bit 19.
    const uint64_t bit = static_cast<uint64_t>(bx) + static_cast<uint64_t>(by) * dims.x;
    const CBitArray* bits = CharCliGetExploredMapBits();
    // A missing bit array, or one shorter than the dimensions promise, reads as unexplored.
    return bits && bit / 32 < bits->Count() && ((*bits)[static_cast<uint32_t>(bit / 32)] >> (bit % 32) & 1);
}

// ---- World layer ----

CGmMapWorldLayer::CGmMapWorldLayer(CGmMapCamera* camera) : CGmMapLayer(camera), m_view(camera->m_world, 0) {
    m_view.SetMapRect(camera->m_area);
    const float bounds[4] = {static_cast<float>(camera->m_bounds[0]), static_cast<float>(camera->m_bounds[1]),
                             static_cast<float>(camera->m_bounds[2]), static_cast<float>(camera->m_bounds[3])};
    m_view.SetBounds(bounds);
    const uint32_t mapId = MissionCliGetMapId();
    // The id is checked against the table size before the lookup; without a record the trail
    // choice is made with flags of 0.
    const ConstMissionRec* rec = mapId < MISSIONS ? UiConstRowsGet()->mission(mapId) : nullptr;
    m_view.ShowTrail(GmMapShowsTrail(GmMapGetOps()->mapKind(), rec ? rec->word[GM_MAP_WORD_FLAGS] : 0));
    m_view.SetZoomFade(1.0f);
    m_view.SetTransparency(1.0f);
    uint32_t quest = 0;
    AgentPoint point{};
    // The quest messages handled below report changes, so the marker of a quest that is already
    // active has to be fetched here.
    if (CharCliQuestGetActive(&quest, &point, nullptr))
        SetQuestMarker(quest, {point.x, point.y});
}

// Infinite points skip the conversion, and unplaceable ones become infinite as well. The quest id
// is passed on even then, so that a later removal can be matched by MarkerId.
void CGmMapWorldLayer::SetQuestMarker(uint32_t quest, Coord2f point) {
    Coord2f p = std::isinf(point.x) ? point : m_camera->GameToMap(point.x, point.y);
    if (!GmMapPointPlaceable(p))
        p = {INF, INF};
    m_view.SetMarkers(static_cast<int32_t>(quest), {INF, INF}, p);
}

void CGmMapWorldLayer::Update(float elapsed) {
    const float zoom = m_camera->GetZoom();
    Coord2f size = m_camera->m_size, centre = m_camera->m_centre.value;
    // The visible extent is taken before FitToScreen may rewrite size and centre; after it, only
    // the fitted centre is used. At 800 pixels, zoom 2 and centre 1000, the view spans 800 to 1200
    // in x.
    const float vw = size.x / zoom, vh = size.y / zoom;
    m_camera->FitToScreen(&size, &centre);
    const float r[4] = {centre.x - vw / 2, centre.y - vh / 2, centre.x + vw / 2, centre.y + vh / 2};
    m_view.SetViewRect(r);
    m_view.ExtendFrameRect(r);
    const Coord2f f = m_camera->GetFocusPoint();
    // The view rectangle and the player position are handed over before the view's own Update, so
    // that step works with this frame's camera.
    m_view.SetPlayerPosition(f.x, f.y);
    m_view.Update(elapsed);
}

void CGmMapWorldLayer::OnUiMessage(uint32_t msgId, const void* data) {
    switch (msgId) {
        case UI_MSG_EXPLORED_MARKED: {
            const Coord2f f = m_camera->GetFocusPoint();
            // Only the square around the focus is reported as changed, which spares the view a
            // refresh of the whole map.
            const float r[4] = {f.x - EXPLORED_SQUARE, f.y - EXPLORED_SQUARE, f.x + EXPLORED_SQUARE,
                                f.y + EXPLORED_SQUARE};
            m_view.OnExploredChanged(r);
            break;
        }
        case UI_MSG_GUILD_LIST: m_view.RefreshFrontier(); break;
        case UI_MSG_QUEST_UPDATED:
        case UI_MSG_QUEST_MARKER:
        case UI_MSG_QUEST_ACTIVATED:
        case UI_MSG_QUEST_MARKER_FLAGGED: {
            const auto* notice = static_cast<const CharUiQuestNotice*>(data);
            if (!notice)
                break;
            uint32_t active = 0;
            // A notice moves the marker when no quest is active or when it concerns the active
            // one. News about other quests must not replace the active quest's marker.
            if (!CharCliQuestGetActive(&active, nullptr, nullptr) || active == notice->questId)
                SetQuestMarker(notice->questId, {notice->marker.x, notice->marker.y});
            break;
        }
        case UI_MSG_QUEST_REMOVED: {
            const auto* quest = static_cast<const uint32_t*>(data);
            // The removed quest clears the marker only if it is the one being shown.
            if (quest && static_cast<int32_t>(*quest) == m_view.MarkerId())
                m_view.ClearMarkers();
            break;
        }
        case UI_MSG_QUEST_SELECT_NONE: m_view.ClearMarkers(); break;
        default: break;
    }
}

// ---- Image layer ----

void GmMapCutDxt1Tiles(const uint8_t* blocks, Coord2u dims, uint32_t* columns, uint32_t* rows,
                       std::vector<uint8_t>* tiles) {
    *columns = (dims.x + 255) >> 8;
    *rows = (dims.y + 255) >> 8;
    // Tile counts are rounded up while source blocks are whole 4 by 4 groups: a 600 by 300 picture
    // makes 3 by 2 tiles from 150 by 75 blocks.
    const uint32_t srcColumns = dims.x / 4, srcRows = dims.y / 4;
    // Tiles start zeroed because those on the right and bottom edges may be only partly covered by
    // the picture.
    tiles->assign(static_cast<size_t>(*columns) * *rows * TILE_BYTES, 0);
    uint8_t* out = tiles->data();
    for (uint32_t i = 0; i < *rows; ++i)
        for (uint32_t j = 0; j < *columns; ++j) {
            uint8_t* tile = out + (static_cast<size_t>(i) * *columns + j) * TILE_BYTES;
            const uint32_t firstColumn = TILE_BLOCKS * j;
            // The inner minimum stops the unsigned subtraction from wrapping when a tile begins
            // past the last source block. For 150 blocks, tile column 2 begins at block 128 and
            // copies 22.
            const uint32_t count = std::min(TILE_BLOCKS, srcColumns - std::min(srcColumns, firstColumn));
            // The row test ends the copy at the picture's last block row: with 75 rows, tile row 1
            // takes rows 64 to 74, which is 11.
            for (uint32_t b = 0; b < TILE_BLOCKS && TILE_BLOCKS * i + b < srcRows && count; ++b) {
                const size_t src = (static_cast<size_t>(TILE_BLOCKS * i + b) * srcColumns + firstColumn) * DXT1_BLOCK_BYTES;
                // The destination advances by a full tile row even when fewer blocks are copied,
                // which keeps narrow edge tiles aligned.
                std::memcpy(tile + static_cast<size_t>(b) * TILE_BLOCKS * DXT1_BLOCK_BYTES, blocks + src,
                            count * DXT1_BLOCK_BYTES);
            }
        }
}

CGmMapImageLayer::CGmMapImageLayer(CGmMapCamera* camera) : CGmMapLayer(camera) {
    const uint32_t mapId = MissionCliGetMapId();
    const ConstMissionRec* rec = mapId < MISSIONS ? UiConstRowsGet()->mission(mapId) : nullptr;
    const uint32_t file = rec ? rec->word[GM_MAP_WORD_MINIMAP] : 0;
    void** bits = nullptr;
    uint32_t* palette = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims{};
    if (file && GrImageReadFile(UiArtName(file), &bits, &palette, &format, &dims, &levels)) {
        // Tiles are cut by copying compressed blocks, so another format cannot be used. m_tiles
        // then stays null and Render draws nothing.
        if (format == GR_FORMAT_DXT1 && dims.x && dims.y) {
            uint32_t columns = 0, rows = 0;
            std::vector<uint8_t> tiles;
            GmMapCutDxt1Tiles(static_cast<const uint8_t*>(bits[0]), dims, &columns, &rows, &tiles);
            std::vector<HGrMaterial> materials;
            const Coord2u tileDims{256, 256};
            // Materials are made in the row by row order in which the tiles were cut, since the
            // grid receives them as one flat array.
            for (uint32_t t = 0; t < columns * rows; ++t) {
                HGrTexture texture =
                    GrTextureCreate(tiles.data() + static_cast<size_t>(t) * TILE_BYTES, GR_FORMAT_DXT1, tileDims, 1, 32);
                materials.push_back(OneLayerMaterial(texture, 7, 410));
                if (texture)
                    HandleClose(texture);
            }
            // The picture hangs below the origin: its y runs from -rows * GM_MAP_TILE_TEXELS up to
            // 0, matching the negated y used for drawing.
            const float rect[4] = {0, -static_cast<float>(rows) * GM_MAP_TILE_TEXELS,
                                   static_cast<float>(columns) * GM_MAP_TILE_TEXELS, 0};
            m_tiles = GmMapBuildTileGrid(rect, columns, rows, 256, 256, false, materials.data());
            GmMapSetIdentityWorld(m_tiles);
            for (HGrMaterial m : materials)
                if (m)
                    HandleClose(m);
        }
        // The picture is freed once the read succeeded, whether or not its format was accepted,
        // and only after the tiles have been cut from it.
        GrImageFree(bits);
    }
    Update(0);
}

CGmMapImageLayer::~CGmMapImageLayer() {
    if (m_tiles)
        HandleClose(m_tiles);
    if (m_edgeFade)
        HandleClose(m_edgeFade);
}

// Fits the fade around the map's edge to the visible area, and does so only when the view leaves
// the rectangle the fade was last made for. Panning or zooming in within that rectangle costs
// nothing.
void CGmMapImageLayer::Update(float) {
    const float zoom = m_camera->GetZoom();
    const Coord2f c = m_camera->m_centre.value;
    const float vw = m_camera->m_size.x / zoom, vh = m_camera->m_size.y / zoom;
    // Both rectangles are in drawn space, where y is negated: centre y 300 with a visible height
    // of 200 gives -400 to -200.
    const float outer[4] = {c.x - vw / 2, -c.y - vh / 2, c.x + vw / 2, vh / 2 - c.y};
    const float* last = m_lastOuter;
    if (outer[0] >= last[0] && outer[1] >= last[1] && outer[2] <= last[2] && outer[3] <= last[3])
        return;
    std::copy_n(outer, 4, m_lastOuter);
    const uint32_t* b = m_camera->m_bounds;
    // Negating y swaps the two vertical bounds, so b[3] supplies the lower edge: bounds 0, 0, 800,
    // 600 become 0, -600, 800, 0.
    const float inner[4] = {static_cast<float>(b[0]), -static_cast<float>(b[3]), static_cast<float>(b[2]),
                            -static_cast<float>(b[1])};
    // The model is built the first time and changed in place afterwards, so there is one handle
    // for the destructor to close.
    if (m_edgeFade)
        GmMapUpdateEdgeFade(m_edgeFade, inner, FADE_BAND, outer);
    else
        m_edgeFade = GmMapBuildEdgeFade(inner, FADE_BAND, outer);
}

void CGmMapImageLayer::Render() {
    if (!m_tiles)
        return;
    m_camera->ApplyViewTransforms();
    Draw(1, &m_tiles);
    // The fade comes after the tiles so that it covers their edges.
    if (m_edgeFade)
        Draw(1, &m_edgeFade);
}

// ---- Marker layer ----

CGmMapMarkerLayer::CGmMapMarkerLayer(CGmMapCamera* camera) : CGmMapLayer(camera) {
    m_ring = RectModel(GM_MAP_ART_MARKER_RING, 4, 0);
    CharMarker marker;
    // Markers that already exist are entered one by one here; their quads are made later, in
    // Update, where the missing geosets are noticed.
    for (uint32_t it = 0; CharCliMarkerEnum(&it, &marker);)
        UpdateMarker(marker.markerId);
    FrameRegisterBroadcast(camera->m_frame, UI_MSG_MARKER_CHANGED);
}

CGmMapMarkerLayer::~CGmMapMarkerLayer() {
    for (uint32_t i = 0; i < m_pages.Count(); ++i) {
        GmMapMarkerPage& page = m_pages[i];
        // Any of the three can be null; a page's geoset, for one, is missing between DropGeoset
        // and the next Update.
        for (HandleRec* h : {static_cast<HandleRec*>(page.geoset), static_cast<HandleRec*>(page.material),
                             static_cast<HandleRec*>(page.texture)})
            if (h)
                HandleClose(h);
    }
    if (m_pageModel)
        HandleClose(m_pageModel);
    if (m_ring)
        HandleClose(m_ring);
}

// Takes an image number, not a page number. The null geoset it leaves behind is the signal for
// Update to build that page's quads again.
void CGmMapMarkerLayer::DropGeoset(uint32_t image) {
    GmMapMarkerPage& page = m_pages[image / MARKER_PAGE_IMAGE_COUNT];
    if (page.geoset)
        HandleClose(page.geoset);
    page.geoset = nullptr;
}

void CGmMapMarkerLayer::UpdateMarker(uint32_t index) {
    // Entries are indexed by marker id, so the array grows to reach it: id 5 with 2 entries
    // present adds 4 blank ones. A markerId of 0 marks an entry not yet used.
    if (m_entries.Count() <= index) {
        const uint32_t added = index + 1 - m_entries.Count();
        std::fill_n(m_entries.AllocTail(added), added, GmMapMarkerEntry{});
    }
    GmMapMarkerEntry& e = m_entries[index];
    CharMarker m;
    // A marker that is gone is hidden but keeps its entry and its image cell, so it takes up the
    // same cell if it comes back.
    if (!CharCliMarkerGet(index, &m)) {
        if (e.markerId) {
            e.visible = 0;
            DropGeoset(e.image);
        }
        return;
    }
    const uint32_t visible = MarkerVisible(m_camera, m) ? 1 : 0;
    if (!e.markerId) {
        // Image numbers are given out in sequence and never returned. When one falls on a page
        // boundary, the page it belongs to must be added first, because DropGeoset and the copy
        // below index m_pages by it.
        if (m_nextImage % MARKER_PAGE_IMAGE_COUNT == 0) {
            GmMapMarkerPage page{};
            page.texture = GrTextureCreateEmpty(GR_FORMAT_ARGB8888, Coord2u{PAGE_SIDE, PAGE_SIDE}, 0, 0x70);
            page.material = OneLayerMaterial(page.texture, 7, 0x42);
            m_pages.Append(page);
            // Another page means another submodel, which swapping a geometry cannot add, so the
            // whole model has to be made again.
            m_rebuildModel = true;
        }
        e = {index, m_nextImage++, visible};
        DropGeoset(e.image);
    } else if (e.visible != visible) {
        // Visibility is stored in the vertex colours, so a change requires new quads for the page.
        e.visible = visible;
        DropGeoset(e.image);
    }
    // The icon is copied into its cell on each call, for known markers too, so a changed icon or
    // tint shows up. The quads can stay because the cell does not move.
    HGrTexture icon = GrTextureCreateFromFile(UiArtName(IconOf(m)), 0x70);
    if (!icon)
        return;
    // A tint of 0 leaves the icon's own colours.
    if (const uint32_t tint = TintOf(m)) {
        float t[5];
        ConstColorGetTint(tint, t);
        GrTextureAdjust(icon, t[0], t[1], t[2], t[3], t[4]);
    }
    const uint32_t cell = e.image % MARKER_PAGE_IMAGE_COUNT;
    // Cells fill the page row by row: cell 6 is column 2 of row 1, at texel (64, 32).
    const uint32_t at[2] = {ICON_SIDE * (cell % PAGE_COLUMNS), ICON_SIDE * (cell / PAGE_COLUMNS)};
    if (HGrTexture page = m_pages[e.image / MARKER_PAGE_IMAGE_COUNT].texture)
        GrTextureBltWhole(page, at, icon, 0);
    HandleClose(icon);
}

// Rebuilds the quads of pages without a geoset, then the model if pages were added, then places
// the ring. The order matters: the model needs a geoset for every page.
void CGmMapMarkerLayer::Update(float) {
    const uint32_t pageCount = m_pages.Count();
    bool anyMissing = false;
    for (uint32_t p = 0; p < pageCount; ++p)
        anyMissing |= !m_pages[p].geoset;
    if (anyMissing) {
        std::vector<std::vector<GmMapVertex6>> lists(pageCount);
        // Half the icon's 32 screen pixels in map pixels: 8 at zoom 2.
        const float half = ICON_SIDE / (2 * m_camera->GetZoom());
        for (uint32_t i = 0; i < m_entries.Count(); ++i) {
            const GmMapMarkerEntry& e = m_entries[i];
            if (!e.markerId)
                continue;
            const uint32_t page = e.image / MARKER_PAGE_IMAGE_COUNT, cell = e.image % MARKER_PAGE_IMAGE_COUNT;
            const float ua = static_cast<float>(cell % PAGE_COLUMNS * ICON_SIDE) / PAGE_SIDE;
            const float va = static_cast<float>(cell / PAGE_COLUMNS * ICON_SIDE) / PAGE_SIDE;
            std::vector<GmMapVertex6>& list = lists[page];
            ASSERTMSG(list.size() <= 4 * (MARKER_PAGE_IMAGE_COUNT - 1), "vertices->Count() <= 4 * (MARKER_PAGE_IMAGE_COUNT - 1)");
            CharMarker m;
            Coord2f p{0, 0};
            // A marker without a usable point still gets a quad, at the origin, so a page's list
            // holds one quad for each cell in use.
            if (CharCliMarkerGet(e.markerId, &m))
                p = m_camera->GameToMap(m.position.x, m.position.y);
            if (!GmMapPointPlaceable(p))
                p = {0, 0};
            const float r[4] = {p.x - half, -p.y + half, p.x + half, -p.y - half};
            const float uv[4] = {ua, va, ua + 0.25f, va + 0.25f};
            AppendQuad(&list, r, e.visible ? COLOUR_VISIBLE : COLOUR_HIDDEN, uv);
        }
        for (uint32_t p = pageCount; p-- > 0;) {
            GmMapMarkerPage& page = m_pages[p];
            // Lists were collected for all pages, but a page that still has its geoset keeps it.
            if (page.geoset)
                continue;
            const std::vector<GmMapVertex6>& list = lists[p];
            // A page is only added together with its first entry, and entries are never blanked
            // afterwards, so its list cannot be empty.
            ASSERTMSG(!list.empty(), "vertices->Count()");
            ASSERTMSG(list.size() % 4 == 0, "0 == (vertices->Count() % 4)");
            const std::vector<uint16_t> indices = QuadIndices(static_cast<uint32_t>(list.size() / 4));
            page.geoset = GrGeosetCreate(static_cast<uint32_t>(list.size()), GM_MAP_FVF_COLOR_TEX1, list.data(),
                                         static_cast<uint32_t>(indices.size()), indices.data(), 0);
            // With a rebuild pending the swap is skipped, since the model made below takes the new
            // geosets anyway.
            if (m_pageModel && !m_rebuildModel)
                GrModelSetSubmodelGeometry(m_pageModel, p, page.geoset);
        }
    }
    if (m_rebuildModel) {
        std::vector<HGrGeoset> geosets;
        std::vector<HGrMaterial> materials;
        for (uint32_t p = 0; p < pageCount; ++p) {
            ASSERTMSG(m_pages[p].geoset, "page->geoset");
            ASSERTMSG(m_pages[p].material, "page->material");
            geosets.push_back(m_pages[p].geoset);
            materials.push_back(m_pages[p].material);
        }
        if (m_pageModel)
            HandleClose(m_pageModel);
        m_pageModel = GrModelCreate(pageCount, geosets.data(), materials.data(), nullptr, nullptr);
        GmMapSetIdentityWorld(m_pageModel);
        GrModelSetLayer(m_pageModel, OVERLAY_LAYER);
        m_rebuildModel = false;
        ++m_modelBuilds;
    }
    // A view marker the server removed has no point: its ring is hidden rather than placed.
    CharMarker m;
    m_ringShown = false;
    // The ring is placed on each update, not only when the marker changes, because its size
    // depends on the zoom and the viewed marker can change at any time.
    if (const uint32_t viewMarker = CompassGetOps()->viewMarker(); viewMarker && CharCliMarkerGet(viewMarker, &m)) {
        const Coord2f p = m_camera->GameToMap(m.position.x, m.position.y);
        if (GmMapPointPlaceable(p)) {
            PlaceModel(m_ring, p, ICON_SIDE / m_camera->GetZoom());
            m_ringShown = true;
        }
    }
    GrModelSetVisible(m_ring, m_ringShown ? 1 : 0);
}

// The ring is drawn before the icon pages so that the icons lie on top of it.
void CGmMapMarkerLayer::Render() {
    const bool ring = m_ringShown;
    if (!m_pageModel && !ring)
        return;
    m_camera->ApplyViewTransforms();
    if (ring)
        Draw(1, &m_ring);
    if (m_pageModel)
        Draw(1, &m_pageModel);
}

// Quad sizes contain the zoom, so all pages are dropped. p * MARKER_PAGE_IMAGE_COUNT is the first
// image of page p, which is what DropGeoset expects.
void CGmMapMarkerLayer::OnZoomChanged() {
    for (uint32_t p = 0; p < m_pages.Count(); ++p)
        DropGeoset(p * MARKER_PAGE_IMAGE_COUNT);
}

uint32_t CGmMapMarkerLayer::HitTest(Coord2f p) const {
    const Coord2f at = m_camera->NormalizedToMap(p);
    // The reach is 13 screen pixels at any scale, which is 6.5 map pixels at zoom 2.
    const float reach = MARKER_HIT / m_camera->GetZoom();
    float best = reach * reach;
    uint32_t hit = 0;
    for (uint32_t i = 0; i < m_entries.Count(); ++i) {
        const GmMapMarkerEntry& e = m_entries[i];
        CharMarker m;
        if (!e.markerId || !e.visible || !CharCliMarkerGet(e.markerId, &m))
            continue;
        const Coord2f q = m_camera->GameToMap(m.position.x, m.position.y);
        const float d = (q.x - at.x) * (q.x - at.x) + (q.y - at.y) * (q.y - at.y);
        // The strict comparison picks the nearest marker inside the reach; at equal distance the
        // lower id wins. A result of 0 means no hit.
        if (d < best) {
            best = d;
            hit = e.markerId;
        }
    }
    return hit;
}

bool CGmMapMarkerLayer::OnMouseDown(const FrameMouseMsg& mouse) {
    const uint32_t hit = HitTest({mouse.x, mouse.y});
    if (!hit)
        return false;
    if (GmMapGetOps()->isObserver())
        CharCliMarkerSelect(hit);
    // A click on a marker is used up even when the player is not an observer and nothing gets
    // selected.
    return true;
}

void CGmMapMarkerLayer::OnMouseMove(const FrameMouseMsg& mouse) {
    const uint32_t hit = HitTest({mouse.x, mouse.y});
    CharMarker m;
    const char16_t* name = hit && CharCliMarkerGet(hit, &m) ? m.name : nullptr;
    UpdateTip(m_camera, hit, name, &m_tipMarker, {mouse.x, mouse.y});
}

void CGmMapMarkerLayer::OnUiMessage(uint32_t msgId, const void* data) {
    if (msgId == UI_MSG_MARKER_CHANGED) {
        // For this message the data pointer is itself the marker index and must not be
        // dereferenced.
        const auto index = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
        // UpdateMarker grows its array up to the index it is given, so an index beyond the cap has
        // to be stopped here.
        if (ConstCapAllows(CONST_CAP_MARKER, index))
            UpdateMarker(index);
    } else if (msgId == UI_MSG_EXPLORED_MARKED) {
        CharMarker marker;
        // Newly explored ground can reveal markers, so the visibility of each one is worked out
        // again.
        for (uint32_t it = 0; CharCliMarkerEnum(&it, &marker);)
            UpdateMarker(marker.markerId);
    }
}

// ---- Hero flag layer ----

HGrGeoset GmMapBuildFlagQuad(uint32_t k, bool highlighted) {
    // The flag's number picks a quarter of the width and the highlight picks the second half of
    // the height: flag 2 highlighted uses u 0.5 to 0.75 and v 0.5 to 1.
    const float u0 = static_cast<float>(k) * 0.25f, v0 = highlighted ? 0.5f : 0.0f;
    std::vector<GmMapVertex6> v;
    // The quad is 32 units wide around the origin; Place scales it by 1 / zoom, which makes it 32
    // screen pixels.
    const float r[4] = {-16, 16, 16, -16}, uv[4] = {u0, v0, u0 + 0.25f, v0 + 0.5f};
    AppendQuad(&v, r, COLOUR_VISIBLE, uv);
    const std::vector<uint16_t> indices = QuadIndices(1);
    return GrGeosetCreate(4, GM_MAP_FVF_COLOR_TEX1, v.data(), 6, indices.data(), 0);
}

CGmMapHeroFlagLayer::CGmMapHeroFlagLayer(CGmMapCamera* camera) : CGmMapLayer(camera) {
    HFrameImageList list = FrameImageListCreateFromArt(17, 7, 18, Coord2u{32, 32}, Coord2u{128, 64},
                                                       UiArtName(GM_MAP_ART_HERO_FLAGS), HERO_FLAG_IMAGES);
    for (uint32_t k = 0; k < GM_MAP_HERO_FLAGS; ++k) {
        HGrGeoset geoset = GmMapBuildFlagQuad(k, false);
        Coord2f texDims, texPos;
        HGrMaterial material = list ? FrameImageListGetImage(list, k, &texDims, &texPos) : nullptr;
        // The model keeps the image list's material from here on, while SetFlag replaces the plain
        // geoset with one that shows the right highlight.
        m_flags[k] = {GrModelCreate(1, &geoset, &material, nullptr, nullptr), {INF, INF}, false};
        HandleClose(geoset);
        if (material)
            HandleClose(material);
    }
    AgentPoint all;
    CharCliCompassPointGet(&all);
    // Flag 0 is the shared compass point and the later ones follow the active heroes in
    // enumeration order. Places without a hero stay infinite, and SetFlag hides them.
    Coord2f points[GM_MAP_HERO_FLAGS] = {{all.x, all.y}, {INF, INF}, {INF, INF}, {INF, INF}};
    uint32_t it = 0;
    for (uint32_t k = 1; k < GM_MAP_HERO_FLAGS; ++k)
        if (const CharHeroActive* hero = CharCliHeroEnumActive(&it))
            points[k] = {hero->commandPoint.x, hero->commandPoint.y};
    for (uint32_t k = 0; k < GM_MAP_HERO_FLAGS; ++k)
        SetFlag(k, points[k]);
    if (list)
        HandleClose(list);
}

CGmMapHeroFlagLayer::~CGmMapHeroFlagLayer() {
    for (Flag& f : m_flags)
        if (f.model)
            HandleClose(f.model);
}

// Expects a point that can be placed; both callers check that first.
void CGmMapHeroFlagLayer::Place(uint32_t k) {
    Flag& f = m_flags[k];
    PlaceModel(f.model, m_camera->GameToMap(f.point.x, f.point.y), 1.0f / m_camera->GetZoom());
}

void CGmMapHeroFlagLayer::SetFlag(uint32_t k, Coord2f point) {
    Flag& f = m_flags[k];
    // The point is stored even if it ends up hidden, because OnZoomChanged looks at it to decide
    // which flags to place again.
    f.point = point;
    if (IsInfinite(point) || !GmMapPointPlaceable(m_camera->GameToMap(point.x, point.y))) {
        GrModelSetVisible(f.model, 0);
        return;
    }
    GrModelSetVisible(f.model, 1);
    f.highlighted = false;
    CharMarker m;
    // The search ends at the first visible marker closer than 384 game units. The highlight is
    // settled when the flag is set; a zoom change moves and scales the flag but leaves it.
    for (uint32_t it = 0; !f.highlighted && CharCliMarkerEnum(&it, &m);) {
        const float dx = m.position.x - point.x, dy = m.position.y - point.y;
        f.highlighted = MarkerVisible(m_camera, m) && dx * dx + dy * dy < FLAG_NEAR_SQ;
    }
    HGrGeoset geoset = GmMapBuildFlagQuad(k, f.highlighted);
    GrModelSetGeosets(f.model, 1, &geoset);
    HandleClose(geoset);
    Place(k);
}

void CGmMapHeroFlagLayer::OnUiMessage(uint32_t msgId, const void* data) {
    if (!data)
        return;
    if (msgId == UI_MSG_COMPASS_POINT) {
        const auto* p = static_cast<const AgentPoint*>(data);
        SetFlag(0, {p->x, p->y});
    } else if (msgId == UI_MSG_HERO_COMMAND_POINT) {
        // A hero that is not active moves no flag.
        const auto* ui = static_cast<const CharUiHeroPoint*>(data);
        // k counts active heroes from 1 in the same order as the constructor, so a hero's position
        // in the enumeration is its flag number.
        uint32_t it = 0, k = 1;
        for (const CharHeroActive* hero; (hero = CharCliHeroEnumActive(&it)) && k < GM_MAP_HERO_FLAGS; ++k)
            if (hero->agent == ui->agent) {
                SetFlag(k, {ui->point.x, ui->point.y});
                return;
            }
    }
}

void CGmMapHeroFlagLayer::OnZoomChanged() {
    // Applies the same tests as SetFlag, so flags hidden for want of a usable point are left
    // alone.
    for (uint32_t k = 0; k < GM_MAP_HERO_FLAGS; ++k)
        if (!IsInfinite(m_flags[k].point) && GmMapPointPlaceable(m_camera->GameToMap(m_flags[k].point.x, m_flags[k].point.y)))
            Place(k);
}

void CGmMapHeroFlagLayer::Render() {
    m_camera->ApplyViewTransforms();
    HGrModel models[GM_MAP_HERO_FLAGS];
    // Hidden flags are passed along too; the visibility set on each model keeps them off the
    // screen.
    for (uint32_t k = 0; k < GM_MAP_HERO_FLAGS; ++k)
        models[k] = m_flags[k].model;
    Draw(GM_MAP_HERO_FLAGS, models);
}

// ---- Observer layer ----

CGmMapObserverLayer::CGmMapObserverLayer(CGmMapCamera* camera) : CGmMapLayer(camera) {
    m_dynaset = GrDynasetCreate(GM_MAP_FVF_COLOR_TEX1, 0);
    HGrTexture dots = GrTextureCreateFromFile(UiArtName(GM_MAP_ART_OBSERVER_DOTS), GR_TEXTURE_NO_MIPS);
    HGrMaterial material = OneLayerMaterial(dots, 7, 0x1E2);
    // The model draws straight from the dynamic set, so rewriting that buffer in Update changes
    // the dots without touching the model.
    HGrGeoset geoset = m_dynaset;
    m_dots = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    GrModelSetLayer(m_dots, OVERLAY_LAYER);
    GmMapSetIdentityWorld(m_dots);
    if (dots)
        HandleClose(dots);
    HandleClose(material);
    m_highlight = RectModel(GM_MAP_ART_OBSERVER_HIGHLIGHT, 4, 0x99A);
    // The highlight starts with colour 0 and gets a visible one only when Update finds the viewed
    // agent among the dots.
    GrModelSetColor(m_highlight, 0);
    GrTransPush(GR_TRANSFORM_TEXTURE);
    GrTransIdentity(GR_TRANSFORM_TEXTURE);
    const float half[3] = {0.5f, 0.5f, 1};
    // The dot texture holds two shapes side by side, so halving the coordinates makes the unit
    // square show one of them.
    GrTransScale(GR_TRANSFORM_TEXTURE, half);
    GrModelSetTextureTransform(m_highlight, 0);
    GrTransPop(GR_TRANSFORM_TEXTURE, 1);
    FrameRegisterBroadcast(camera->m_frame, UI_MSG_VIEW_AGENT);
}

CGmMapObserverLayer::~CGmMapObserverLayer() {
    HandleClose(m_dots);
    HandleClose(m_highlight);
    HandleClose(m_dynaset);
}

// Works in two passes: the first collects agents and points from all groups, because the buffer
// must be locked for a known count, and the second writes the quads. HitTest later reads the lists
// left by the first pass.
void CGmMapObserverLayer::Update(float) {
    const CompassOps* ops = CompassGetOps();
    // The box starts inside out, so the first dot's edges replace both corners.
    Coord3f lo{INF, INF, 0}, hi{-INF, -INF, 0};
    const uint32_t viewAgent = ops->viewAgent();
    GrModelSetColor(m_highlight, 0);
    m_agents.Grow(0, 0);
    m_points.Grow(0, 0);
    std::vector<uint32_t> groupEnds;
    std::vector<uint32_t> ids;
    for (const auto& group : AGENT_GROUPS) {
        ids.clear();
        ops->enumAgents(group[0], &ids);
        for (uint32_t agent : ids) {
            const Coord2f g = ops->agentPoint(agent);
            Coord2f p = m_camera->GameToMap(g.x, g.y);
            // The agent is kept at the origin instead of being dropped, so m_agents and m_points
            // keep matching indices.
            if (!GmMapPointPlaceable(p))
                p = {0, 0};
            m_agents.Append(agent);
            // Points are stored with y already negated, as they are drawn; HitTest has to convert
            // the mouse the same way.
            m_points.Append({p.x, -p.y});
        }
        // These are running totals: groups of 3, 0 and 2 agents give 3, 3 and 5. The index i
        // carries on from group to group in the loop below.
        groupEnds.push_back(m_agents.Count());
    }
    const uint32_t count = m_agents.Count();
    auto* start = static_cast<GmMapVertex6*>(GrDynasetLockVertices(m_dynaset, 4 * count));
    GmMapVertex6* v = start;
    // This is half the dot's side, so a dot is 14 screen pixels wide.
    const float s = DOT_SIZE / m_camera->GetZoom();
    uint32_t i = 0;
    for (size_t g = 0; g < groupEnds.size(); ++g) {
        const uint32_t flags = AGENT_GROUPS[g][1];
        const float u0 = (flags & GROUP_SECOND_SHAPE) ? 0.5f : 0.0f;
        for (; i < groupEnds[g]; ++i) {
            const uint32_t agent = m_agents[i];
            const Coord2f p = m_points[i];
            uint32_t c = ops->nameColor(agent);
            // Halves red, green and blue at once; the mask removes the bit each channel would pass
            // to the one below. 0xFFC08040 becomes 0xFF604020, with alpha unchanged.
            if (flags & GROUP_DIM)
                c = (c & 0xFF000000) | ((c >> 1) & 0x7F7F7F);
            const float r[4] = {p.x - s, p.y + s, p.x + s, p.y - s}, uv[4] = {u0, 0, u0 + 0.5f, DOT_V};
            const GmMapVertex6 quad[4] = {{r[0], r[1], 0, c, uv[0], uv[1]},
                                          {r[2], r[1], 0, c, uv[2], uv[1]},
                                          {r[0], r[3], 0, c, uv[0], uv[3]},
                                          {r[2], r[3], 0, c, uv[2], uv[3]}};
            std::copy_n(quad, 4, v);
            v += 4;
            lo = {std::min(lo.x, p.x - s), std::min(lo.y, p.y - s), 0};
            hi = {std::max(hi.x, p.x + s), std::max(hi.y, p.y + s), 0};
            if (agent == viewAgent) {
                const float at[3] = {p.x, p.y, 0};
                GrTransPush(GR_TRANSFORM_WORLD);
                GrTransIdentity(GR_TRANSFORM_WORLD);
                GrTransTranslate(GR_TRANSFORM_WORLD, at);
                // The highlight square is 3 * s wide against the dot's 2 * s, so it shows half as
                // much again around it.
                GrTransScaleUniform(GR_TRANSFORM_WORLD, 3 * s);
                GrModelSetWorldTransform(m_highlight, 0);
                GrTransPop(GR_TRANSFORM_WORLD, 1);
                GrTransPush(GR_TRANSFORM_TEXTURE);
                GrTransIdentity(GR_TRANSFORM_TEXTURE);
                // Shifting by the dot's own u0 gives the highlight the same shape as the dot it
                // surrounds.
                const float shift[3] = {u0, 0, 0}, half[3] = {0.5f, 0.5f, 1};
                GrTransTranslate(GR_TRANSFORM_TEXTURE, shift);
                GrTransScale(GR_TRANSFORM_TEXTURE, half);
                GrModelSetTextureTransform(m_highlight, 0);
                GrTransPop(GR_TRANSFORM_TEXTURE, 1);
                GrModelSetColor(m_highlight, 0xFFFFFF00);
            }
        }
    }
    // The last group end equals the agent count, so each locked vertex has been written exactly
    // once by now.
    ASSERTMSG(v == start + 4 * count, "v == vertex + targetCount * 4");
    GrDynasetUnlockVertices(m_dynaset, &lo, &hi);
    uint16_t* indices = GrDynasetLockIndices(m_dynaset, 6 * count);
    const std::vector<uint16_t> all = QuadIndices(count);
    std::copy(all.begin(), all.end(), indices);
    GrDynasetUnlockIndices(m_dynaset);
}

void CGmMapObserverLayer::Render() {
    m_camera->ApplyViewTransforms();
    const HGrModel models[2] = {m_dots, m_highlight};
    Draw(2, models);
}

uint32_t CGmMapObserverLayer::HitTest(Coord2f p) const {
    Coord2f at = m_camera->NormalizedToMap(p);
    // Negated to match m_points, which are kept in drawn space.
    at.y = -at.y;
    const float reach = DOT_SIZE / m_camera->GetZoom();
    float best = reach * reach;
    uint32_t hit = 0;
    for (uint32_t i = 0; i < m_agents.Count() && i < m_points.Count(); ++i) {
        const Coord2f q = m_points[i];
        const float d = (q.x - at.x) * (q.x - at.x) + (q.y - at.y) * (q.y - at.y);
        // The lists date from the last Update, so an agent may have gone since. Checking before it
        // is accepted lets a valid one a little farther away still be hit.
        if (d < best && CompassGetOps()->agentValid(m_agents[i])) {
            best = d;
            hit = m_agents[i];
        }
    }
    return hit;
}

bool CGmMapObserverLayer::OnMouseDown(const FrameMouseMsg& mouse) {
    const uint32_t hit = HitTest({mouse.x, mouse.y});
    if (!hit)
        return false;
    // Must be set before the broadcast, since the pick can lead to a view change message that
    // OnUiMessage has to recognise as the user's own.
    m_pickedByUser = true;
    GmMapObserveAgent pick{(mouse.flags & 0x1) ? GM_MAP_OBSERVE_DOUBLE_CLICK : GM_MAP_OBSERVE_CLICK, hit};
    FrameBroadcast(UI_MSG_OBSERVE_AGENT, &pick, nullptr);
    return true;
}

void CGmMapObserverLayer::OnMouseMove(const FrameMouseMsg& mouse) {
    const uint32_t hit = HitTest({mouse.x, mouse.y});
    UpdateTip(m_camera, hit, hit ? CharCliAgentGetName(hit) : nullptr, &m_tipAgent, {mouse.x, mouse.y});
}

void CGmMapObserverLayer::OnUiMessage(uint32_t msgId, const void*) {
    if (msgId != UI_MSG_VIEW_AGENT)
        return;
    // When the viewed agent changes for another reason, the map centres on the focus. After the
    // user's own pick it stays put, and the mark is cleared so it excuses just one change.
    if (!m_pickedByUser)
        m_camera->SetCentre(m_camera->GetFocusPoint(), false);
    else
        m_pickedByUser = false;
}

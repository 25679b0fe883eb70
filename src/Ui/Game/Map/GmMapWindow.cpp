/*
 * Runs the window procedure of a map frame, turning frame messages into pans, zooms and layer
 * calls on the CGmMapWindow kept in the frame's parameter slot. Creation picks one camera and a
 * list of layers for the kind of area, and the layers and the player arrow all work through that
 * camera. Each prepare message advances the centre's spring, then aims it at the focus point
 * unless a drag or the delay after it holds that back, and last updates the layers and the arrow.
 * The free camera's zoom lives in the shared game-UI context, so a zoom change is written there
 * before the centre is clamped again.
 */
#include "Ui/Game/Map/GmMapWindow.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliMap.h"
#include "Char/Cli/ChCliRequest.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Frame/FrCursor.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Ui/Game/Compass/CompassInt.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/Map/GmMapHelpers.h"
#include "Ui/Game/Map/GmMapWorld.h"
#include "Ui/Game/Map/GmMapLayers.h"
#include "Ui/Services/UiConstRows.h"
#include "Ui/UiArt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {

constexpr uint32_t ART_DRAG_CURSOR = 0x10160DC;
constexpr uint32_t ART_OBSERVER_ARROW = 0x1026E16;
// Squared distance in map pixels: the focus has to shift by more than 0.02 between two prepares to
// count as movement, so tiny jitter does not pull the map back.
constexpr float MOVED_SQ = 0.0004f;
// The delays are how long OnPrepare leaves the centre alone after a drag. The margin is a share of
// the shorter visible side.
constexpr float DRAG_DELAY = 1.0f, OBSERVER_DRAG_DELAY = 6.0f, OBSERVER_MARGIN = 0.125f;
// A wheel amount of 120 changes the zoom by 0.5. A middle drag over the full window height, which
// is 2 in normalised units, also gives 2 * 0.25 = 0.5.
constexpr float WHEEL_PER_ZOOM = 240.0f, MIDDLE_DRAG_ZOOM = 0.25f;
// The middle button too: its drag zooms.
constexpr uint32_t MOUSE_FLAGS = FRAME_MOUSE_MIDDLE | FRAME_MOUSE_RIGHT | FRAME_MOUSE_WHEEL | FRAME_MOUSE_HWHEEL;
constexpr uint32_t GAMEPAD_FLAGS = FRAME_GAMEPAD_TARGET;
// While the map is the gamepad's target its shoulder buttons zoom out and in.
constexpr FrameGamepadOverride GAMEPAD_KEYS[] = {{7, GM_MAP_KEY_ZOOM_OUT}, {8, GM_MAP_KEY_ZOOM_IN}};
constexpr uint32_t MOD_CONTROL = 0x2, MOD_SHIFT = 0x4;
constexpr uint32_t SCROLL_FROM_GAMEPAD = 0x2;

// OnCreate registers the frame for these broadcasts and the default case of MapWindowProc passes
// them to the layers. A layer that needs another broadcast gets it only once it is listed here.
constexpr uint32_t UI_MESSAGES[] = {
    UI_MSG_EXPLORED_MARKED,      UI_MSG_HERO_COMMAND_POINT, UI_MSG_COMPASS_POINT,   UI_MSG_GUILD_LIST,
    UI_MSG_QUEST_UPDATED,        UI_MSG_QUEST_SELECT_NONE,  UI_MSG_QUEST_MARKER,    UI_MSG_QUEST_ACTIVATED,
    UI_MSG_QUEST_REMOVED,        UI_MSG_QUEST_MARKER_FLAGGED,
};

// Gives null when the current map id lies outside the mission table, so callers test the result
// before reading words from it.
const ConstMissionRec* CurrentRecord() {
    const uint32_t mapId = MissionCliGetMapId();
    return mapId < MISSIONS ? UiConstRowsGet()->mission(mapId) : nullptr;
}

// A rectangle collapsed to a point, such as {5, 5, 5, 5}, counts as empty. The camera's
// constructor makes such areas for maps that have a position but no rectangle.
bool RectEmpty(const uint32_t r[4]) {
    return r[0] >= r[2] || r[1] >= r[3];
}

float CurrentZoom() {
    return GmContextGet()->worldMapZoom;
}

// The camera that can be panned and zoomed. Its zoom is read from the game-UI context on each
// call, so free cameras share one value and a new window starts with the last one.
class CFreeCamera : public CGmMapCamera {
public:
    using CGmMapCamera::CGmMapCamera;
    void FitToScreen(Coord2f*, Coord2f*) override {}
    float GetZoom() const override { return CurrentZoom(); }
    bool IsFree() const override { return true; }
    // Without immediate only the target moves, and the spring in OnPrepare carries the value there
    // over the next frames. The point is clamped first, so the glide never aims at a place outside
    // the bounds.
    void SetCentre(Coord2f point, bool immediate) override {
        m_centre.target = ClampCentre(point);
        if (immediate)
            m_centre.value = m_centre.target;
    }
};

// Zoom 1 on the area; a frame cut by the screen's edges keeps the area where the whole
// frame would have shown it.
class CInsetCamera : public CGmMapCamera {
public:
    using CGmMapCamera::CGmMapCamera;
    // The centre moves by half of the hidden part, toward the part still on screen. With a size of
    // 400 and 300 visible, a cut at the left adds 100 and then takes off 50, giving +50; a cut at
    // the right gives just -50. The vertical signs are reversed because map y runs down while
    // frame y runs up.
    void FitToScreen(Coord2f* size, Coord2f* centre) override {
        FrameRect r;
        FrameGetOuterRect(m_frame, &r);
        const float w = r.x1 - r.x0, h = r.y1 - r.y0;
        const Coord2f s0 = *size;
        *size = {w, h};
        if (r.x0 < 1)
            centre->x += s0.x - w;
        if (w < s0.x)
            centre->x += (w - s0.x) * 0.5f;
        if (r.y0 < 1)
            centre->y -= s0.y - h;
        if (h < s0.y)
            centre->y += (s0.y - h) * 0.5f;
    }
    float GetZoom() const override { return 1.0f; }
    // Ignores both arguments and puts value and target on the middle of the area. Dragging and
    // following therefore call it on an inset without moving the view away.
    void SetCentre(Coord2f, bool) override {
        const Coord2f c{static_cast<float>((m_area[0] + m_area[2]) / 2), static_cast<float>((m_area[1] + m_area[3]) / 2)};
        m_centre.target = m_centre.value = ClampCentre(c);
    }
};

// Reads the slot without a test. MapWindowProc calls it only after checking that the slot exists
// and is filled.
CGmMapWindow* Get(const FrameMsgHdr* hdr) {
    return static_cast<CGmMapWindow*>(*hdr->param);
}

// Runs one layer method over the list in the order the layers were appended, which is also their
// drawing order.
void ForLayers(CGmMapWindow* w, void (CGmMapLayer::*op)()) {
    for (uint32_t i = 0; i < w->layers.Count(); ++i)
        (w->layers[i]->*op)();
}

// The layers are told even when the clamp in SetZoom left the zoom as it was, so their
// OnZoomChanged has to cope with an unchanged value.
void ChangeZoom(CGmMapWindow* w, float delta) {
    w->camera->SetZoom(w->camera->GetZoom() + delta);
    ForLayers(w, &CGmMapLayer::OnZoomChanged);
}

// Places the arrow at the focus point, or for an observer at the eye of the game camera, and turns
// it along the view direction. For a view along +y the rows r0 and r1 form the identity; for a
// view along +x they carry the arrow's up direction (0, 1) to (1, 0).
void UpdateArrow(CGmMapWindow* w) {
    CGmMapCamera* cam = w->camera;
    const bool observer = MissionCliIsObserver();
    Coord2f pos;
    if (observer) {
        Coord3f eye, target;
        float fov;
        GmCamGetView(&eye, &target, &fov);
        pos = cam->GameToMap(eye.x, eye.y);
    } else {
        pos = cam->GetFocusPoint();
    }
    Coord3f view;
    GmCamGetViewVector(&view, observer ? 1 : 0);
    const float lengthSq = view.x * view.x + view.y * view.y;
    // A view with no horizontal part has length 0, and the reciprocal root is skipped for it.
    const float inv = lengthSq > 0 ? MathFastRecipSqrt(lengthSq) : 0;
    const float dx = view.x * inv, dy = view.y * inv;
    cam->ApplyViewTransforms();
    GrModelCaptureFrustumArray(1, &w->arrow);
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    const float at[3] = {pos.x, -pos.y, 0};
    GrTransTranslate(GR_TRANSFORM_WORLD, at);
    const float r0[4] = {dy, dx, 0, 0}, r1[4] = {-dx, dy, 0, 0}, r2[4] = {0, 0, 1, 0};
    GrTransMultiply(GR_TRANSFORM_WORLD, r0, r1, r2);
    // Undoes the zoom so that the arrow keeps its size on screen. At zoom 2 the projection covers
    // half as many map pixels, so the 32 unit quad is drawn 16 units wide.
    GrTransScaleUniform(GR_TRANSFORM_WORLD, 1.0f / cam->GetZoom());
    GrModelSetWorldTransform(w->arrow, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
    // Combines the arrow's own opacity with the frame's. The value is capped at 255 because a
    // larger one would lose its high bits in the shift into the top byte.
    const uint32_t alpha = MathFloorToUnsigned(w->arrowOpacity * 255.0f * FrameGetOpacity(w->frame));
    GrModelSetColor(w->arrow, (std::min(alpha, 255u) << 24) | 0xFFFFFF);
}

// Builds the arrow model once per window. The local texture, geoset and material handles are
// closed here, which leaves the caller with just the model's handle; Destroy closes that one.
HGrModel BuildArrow() {
    const uint32_t art = MissionCliIsObserver() ? ART_OBSERVER_ARROW : GM_MAP_ART_ARROW;
    HGrTexture texture = GrTextureCreateFromFile(UiArtName(art), 0x10);
    const uint32_t op = 7, flags = 0x192;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, GM_MAP_MATERIAL_FLAGS, 0);
    if (texture)
        HandleClose(texture);
    constexpr float lo = 1.0f / 64, hi = 63.0f / 64;
    // The quad is 32 by 32 but reaches from -11.5 to 20.5 in y, so the origin it turns about lies
    // 4.5 units below its centre. The texture coordinates stop 1/64 short of each edge.
    const GmMapVertex5 v[4] = {{-16, 20.5f, 0, lo, lo}, {16, 20.5f, 0, hi, lo}, {-16, -11.5f, 0, lo, hi},
                               {16, -11.5f, 0, hi, hi}};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset geoset = GrGeosetCreate(4, GM_MAP_FVF_TEX1, v, 6, indices, 0);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    HandleClose(material);
    return model;
}

// The order of the appends matters. Layers draw from first to last, so the image or world layer
// has to come first as the backdrop, and OnMouseDown asks them from last to first.
void Construct(CGmMapWindow* w, FrameId frame) {
    w->frame = frame;
    if (FrameTestStyles(frame, GM_MAP_WINDOW_INSET))
        w->camera = new CInsetCamera(frame);
    else
        w->camera = new CFreeCamera(frame);
    if (GmMapUsesMissionImage()) {
        // Image maps begin at 2.5, replacing the zoom kept in the context. SetZoom also sets the
        // centre, which at this point is clamped with a size of zero because no layout has arrived
        // yet.
        w->camera->SetZoom(GM_MAP_ZOOM_IMAGE);
        w->layers.Append(new CGmMapImageLayer(w->camera));
    } else {
        w->layers.Append(new CGmMapWorldLayer(w->camera));
    }
    // The hero flag layer is made when the window is created and not added later. It needs a map
    // that is no outpost, and either a party led by the player that has heroes or at least one
    // active hero.
    const bool outpost = GmMapGetOps()->mapKind() == MISSION_MAP_OUTPOST;
    const bool partyHeroes = PartyCliIsLeader() && PartyCliGetHeroCount(PartyCliGetPlayerParty()) != 0;
    if (!outpost && (partyHeroes || CharCliHeroGetActiveCount() != 0))
        w->layers.Append(new CGmMapHeroFlagLayer(w->camera));
    w->layers.Append(new CGmMapMarkerLayer(w->camera));
    if (GmMapGetOps()->isObserver())
        w->layers.Append(new CGmMapObserverLayer(w->camera));
    FrameSetMouseFlags(frame, MOUSE_FLAGS, 0);
    FrameSetGamepadFlags(frame, GAMEPAD_FLAGS, 0);
    FrameGamepadSetOverrides(frame, static_cast<uint32_t>(std::size(GAMEPAD_KEYS)), GAMEPAD_KEYS);
}

void OnCreate(CGmMapWindow* w) {
    const ConstMissionRec* rec = CurrentRecord();
    FrameSetTitle(w->frame, GmMapWindowTitle(rec ? rec->word[GM_MAP_WORD_NAME] : 0));
    FrameSetMouseFlags(w->frame, FRAME_MOUSE_DROP, 0);
    FrameRegisterBroadcast(w->frame, FRAME_MSG_PREPARE);
    for (uint32_t msgId : UI_MESSAGES)
        FrameRegisterBroadcast(w->frame, msgId);
    FrameRegisterHotkey(w->frame, GM_MAP_KEY_ZOOM_IN, 0);
    FrameRegisterHotkey(w->frame, GM_MAP_KEY_ZOOM_OUT, 0);
    // The arrow has to exist before UpdateArrow, which writes its transform and colour into the
    // model.
    w->arrow = BuildArrow();
    UpdateArrow(w);
    // Jumps to the focus at once, so that the window does not open with a glide from (0, 0). The
    // first layout clamps this centre again with the real size.
    w->camera->SetCentre(w->camera->GetFocusPoint(), true);
}

// The layers go before the camera because each of them holds a pointer to it.
void Destroy(CGmMapWindow* w) {
    if (w->arrow)
        HandleClose(w->arrow);
    for (uint32_t i = 0; i < w->layers.Count(); ++i)
        delete w->layers[i];
    delete w->camera;
    delete w;
}

void OnMouseDown(CGmMapWindow* w, const FrameMouseMsg& mouse) {
    const Coord2f p{mouse.x, mouse.y};
    // With Control and Shift held, a privileged user's click moves the character to the clicked
    // game point, and neither the layers nor the drag sees that click.
    if (MissionCliIsPrivileged() && (mouse.modifiers & MOD_CONTROL) && (mouse.modifiers & MOD_SHIFT)) {
        const Coord2f g = w->camera->MapToGame(w->camera->NormalizedToMap(p));
        CharCliMoveToPoint({g.x, g.y, 0, 0});
        return;
    }
    // Asks the layer drawn last first, and the first one to return true keeps the click and
    // prevents a drag. The test comes before the decrement, so an empty list ends the unsigned
    // loop at once.
    for (uint32_t i = w->layers.Count(); i-- > 0;)
        if (w->layers[i]->OnMouseDown(mouse))
            return;
    // Whichever button was pressed starts the drag. OnMouseDrag decides from the button state
    // whether it pans, zooms or does nothing.
    w->dragging = true;
    w->lastMouse = p;
    FrameSetCursorArt(w->frame, UiArtName(ART_DRAG_CURSOR), Coord2u{6, 6});
}

// Until a drag begins, moves go to the layers as hovering; during a drag they are kept from the
// layers.
void OnMouseDrag(CGmMapWindow* w, const FrameMouseMsg& mouse) {
    const Coord2f p{mouse.x, mouse.y};
    if (!w->dragging) {
        for (uint32_t i = 0; i < w->layers.Count(); ++i)
            w->layers[i]->OnMouseMove(mouse);
        return;
    }
    CGmMapCamera* cam = w->camera;
    if (mouse.buttonState & FRAME_MOUSE_LEFT) {
        // Both points are converted with the same centre and zoom, so the map point under the
        // cursor stays under it. In a window 400 wide at zoom 2, a move of 0.5 to the right is 50
        // map pixels and shifts the centre 50 to the left.
        const Coord2f from = cam->NormalizedToMap(w->lastMouse), to = cam->NormalizedToMap(p);
        cam->SetCentre({cam->m_centre.value.x + (from.x - to.x), cam->m_centre.value.y + (from.y - to.y)}, true);
    } else if (mouse.buttonState & FRAME_MOUSE_MIDDLE) {
        // Normalised y points up, so dragging upward zooms in.
        ChangeZoom(w, (p.y - w->lastMouse.y) * MIDDLE_DRAG_ZOOM);
    }
    w->lastMouse = p;
}

void OnScroll(CGmMapWindow* w, uint32_t msgId, const FrameMouseMsg& mouse) {
    float amount;
    static_assert(sizeof amount == sizeof mouse.button);
    std::memcpy(&amount, &mouse.button, sizeof amount);
    // The amount is a float carried in the button word: bits that are no number move nothing
    // (a NaN would pass the zoom's clamp and reach the transforms).
    if (!std::isfinite(amount))
        return;
    CGmMapCamera* cam = w->camera;
    const Coord2f c = cam->m_centre.value;
    // Gamepad scrolling pans by the amount in map pixels, whatever the zoom. A positive vertical
    // amount lowers y, which moves the view toward the top of the map.
    if (mouse.flags & SCROLL_FROM_GAMEPAD) {
        cam->SetCentre(msgId == FRAME_MSG_MOUSE_WHEEL ? Coord2f{c.x, c.y - amount} : Coord2f{c.x + amount, c.y}, true);
        return;
    }
    // A mouse's horizontal wheel ends here without effect, because just the vertical one zooms.
    if (msgId == FRAME_MSG_MOUSE_WHEEL) {
        cam->SetZoom(cam->GetZoom() + amount / WHEEL_PER_ZOOM);
        ForLayers(w, &CGmMapLayer::OnZoomChanged);
    }
}

// Whether a normalised point of the window lies on the current map; its game point.
bool GamePointAt(const CGmMapWindow* w, Coord2f p, Coord2f* game) {
    *game = w->camera->MapToGame(w->camera->NormalizedToMap(p));
    return CGmMapCamera::InsideMap(*game);
}

// Advances the window by one frame: detect movement of the focus, run down the follow delay, move
// the spring, choose a new target, and then update what depends on the centre.
void OnPrepare(CGmMapWindow* w, float elapsed) {
    CGmMapCamera* cam = w->camera;
    const Coord2f f = cam->GetFocusPoint();
    // lastFocus starts at (0, 0), so the first prepare normally sees movement and aims the centre
    // at the focus.
    const float dx = f.x - w->lastFocus.x, dy = f.y - w->lastFocus.y;
    const bool moved = dx * dx + dy * dy > MOVED_SQ;
    w->lastFocus = f;
    // The max ends the countdown at exactly 0, which the comparison with 0 before recentring
    // relies on.
    if (w->followDelay != 0)
        w->followDelay = std::max(0.0f, w->followDelay - elapsed);
    // The spring runs before a new target is chosen, so a target set below starts to act at the
    // next prepare.
    MathSmoothDamp2(&cam->m_centre, elapsed);
    const bool observer = GmMapGetOps()->isObserver();
    // A drag by an observer renews the delay on every prepare. Otherwise it is renewed just while
    // the focus moves, so a player who stands still can look around, and the map returns when they
    // walk on.
    if (w->dragging) {
        if (observer)
            w->followDelay = OBSERVER_DRAG_DELAY;
        else if (moved)
            w->followDelay = DRAG_DELAY;
    } else {
        bool recentre = moved;
        if (observer) {
            const float zoom = cam->GetZoom();
            const float vw = cam->m_size.x / zoom, vh = cam->m_size.y / zoom;
            // An observer's map recentres when the focus leaves an inner box. For a visible 400 by
            // 200 the margin is 200 * 0.125 = 25, so the focus may stray up to 175 sideways and 75
            // up or down from the centre.
            const float margin = std::min(vw, vh) * OBSERVER_MARGIN;
            const Coord2f c = cam->m_centre.value;
            recentre = !(c.x - vw / 2 + margin < f.x && f.x < c.x + vw / 2 - margin && c.y - vh / 2 + margin < f.y &&
                         f.y < c.y + vh / 2 - margin);
        }
        if (recentre && w->followDelay == 0)
            cam->SetCentre(f, false);
    }
    // Runs after the spring has moved, so the layers see the centre that this frame is drawn with.
    for (uint32_t i = 0; i < w->layers.Count(); ++i)
        w->layers[i]->Update(elapsed);
    UpdateArrow(w);
}

// Two passes over the layers: what RenderTop draws lies above the Render output of every layer,
// whichever came first. The arrow goes last, and is left out when the area has no extent.
void OnRender(CGmMapWindow* w) {
    ForLayers(w, &CGmMapLayer::Render);
    ForLayers(w, &CGmMapLayer::RenderTop);
    if (!RectEmpty(w->camera->m_area))
        GmMapViewGetOps()->render(1, &w->arrow);
}

// The inset's translucent wedge from the window toward its anchor, on the sides where the
// anchor lies outside the window.
void PaintCallout(CGmMapWindow* w, const FramePaintMsg& paint) {
    if (w->camera->IsFree() || !(paint.layerMask & 0x1))
        return;
    Coord2f a;
    // The anchor is stored in the parent's coordinates, so it is converted into this frame's
    // coordinates before the callout is added.
    FrameMapPoint(&a, FrameGetParent(w->frame), w->anchor, w->frame);
    GmMapAddCallout(w->frame, paint.outer, a, 0);
}

}  // namespace

// ---- Camera ----

CGmMapCamera::CGmMapCamera(FrameId frame) : m_frame(frame) {
    // Without a record the area stays all zero, and the overlap test below then makes the bounds
    // zero too.
    const ConstMissionRec* rec = CurrentRecord();
    m_world = rec ? rec->word[GM_MAP_WORD_WORLD] : 0;
    if (!GmMapUsesMissionImage()) {
        if (rec)
            GmMapGetMapRect(m_area, MissionCliGetMapId());
        // A map with a position but no rectangle becomes a point: the area counts as empty, yet
        // the focus still starts at the right place.
        if (!(m_area[0] | m_area[1] | m_area[2] | m_area[3]) && rec) {
            m_area[0] = m_area[2] = rec->word[GM_MAP_WORD_POSITION];
            m_area[1] = m_area[3] = rec->word[GM_MAP_WORD_POSITION + 1];
        }
        const ConstWorldRec* world = m_world < WORLDS ? UiConstRowsGet()->world(m_world) : nullptr;
        if (world)
            std::copy_n(world->word + 8, 4, m_bounds);
        // Clamping to the world would keep an area outside it out of view forever, so such an area
        // becomes its own bounds. The comparisons are strict, which means that an area collapsed
        // to a point also counts as not overlapping.
        const bool overlap = std::max(m_bounds[0], m_area[0]) < std::min(m_bounds[2], m_area[2]) &&
                             std::max(m_bounds[1], m_area[1]) < std::min(m_bounds[3], m_area[3]);
        if (!overlap)
            std::copy_n(m_area, 4, m_bounds);
    } else {
        // An image map has its own coordinates: the area starts at (0, 0) and its size is the map
        // file's rectangle in whole pixels, rounded down.
        float m[4];
        GmMapGetOps()->mapRect(m);
        // The map file's rectangle: an inverted or unbounded one gives an empty or clamped area.
        m_area[2] = MathTruncSaturate<uint32_t>(std::floor((m[2] - m[0]) / GM_MAP_UNITS_PER_PIXEL));
        m_area[3] = MathTruncSaturate<uint32_t>(std::floor((m[3] - m[1]) / GM_MAP_UNITS_PER_PIXEL));
        std::copy_n(m_area, 4, m_bounds);
    }
    m_focus = {static_cast<float>((m_area[0] + m_area[2]) / 2), static_cast<float>((m_area[1] + m_area[3]) / 2)};
}

// The context is written first because SetCentre clamps with GetZoom, which the free camera reads
// from there. Passing the target as immediate ends a glide that is still under way.
void CGmMapCamera::SetZoom(float zoom) {
    if (std::isnan(zoom))
        return;  // the clamp below would keep a NaN
    GmContextGet()->worldMapZoom = std::clamp(zoom, GM_MAP_ZOOM_MIN, GM_MAP_ZOOM_MAX);
    SetCentre(m_centre.target, true);
}

// With the centre at (1000, 500), a size of 400 by 200 and zoom 2, the corner (1, 1) gives (1100,
// 450). The y term is subtracted because normalised y runs up and map y runs down.
Coord2f CGmMapCamera::NormalizedToMap(Coord2f p) const {
    const float zoom = GetZoom();
    return {m_centre.value.x + p.x * (m_size.x / zoom) / 2, m_centre.value.y - p.y * (m_size.y / zoom) / 2};
}

// The top left corner of the area stands for the game point (m[0], m[3]). Map y grows downward
// from there while game y falls.
Coord2f CGmMapCamera::MapToGame(Coord2f p) const {
    float m[4];
    GmMapGetOps()->mapRect(m);
    return {m[0] + (p.x - static_cast<float>(m_area[0])) * GM_MAP_UNITS_PER_PIXEL,
            m[3] - (p.y - static_cast<float>(m_area[1])) * GM_MAP_UNITS_PER_PIXEL};
}

Coord2f CGmMapCamera::GameToMap(float x, float y) const {
    const float position[2] = {x, y};
    Coord2f out;
    GmMapPointFromWorld(&out, m_area, position);
    return out;
}

bool CGmMapCamera::InsideMap(Coord2f game) {
    float m[4];
    GmMapGetOps()->mapRect(m);
    // The left and lower edges belong to the map, the right and upper ones do not.
    return m[0] <= game.x && game.x < m[2] && m[1] <= game.y && game.y < m[3];
}

// An agent that is missing or no longer valid falls through to the marker. A marker that cannot be
// fetched leaves the earlier focus, which is why the result is stored in m_focus and the method is
// not const.
Coord2f CGmMapCamera::GetFocusPoint() {
    const CompassOps* ops = CompassGetOps();
    Coord2f found = m_focus;
    if (const uint32_t agent = ops->viewAgent(); agent && ops->agentValid(agent)) {
        const Coord2f at = ops->agentPoint(agent);
        found = GameToMap(at.x, at.y);
    } else if (const uint32_t markerId = ops->viewMarker()) {
        CharMarker marker;
        if (CharCliMarkerGet(markerId, &marker))
            found = GameToMap(marker.position.x, marker.position.y);
    }
    // A point that cannot be drawn leaves the focus where it was.
    if (GmMapPointPlaceable(found))
        m_focus = found;
    return m_focus;
}

// A NaN fails both comparisons and an infinity exceeds the limit, so neither needs a test of its
// own.
bool GmMapPointPlaceable(Coord2f p) {
    constexpr float LIMIT = 1e6f;
    return std::fabs(p.x) <= LIMIT && std::fabs(p.y) <= LIMIT;
}

void CGmMapCamera::ApplyViewTransforms() {
    const float zoom = GetZoom();
    Coord2f size = m_size, centre = m_centre.value;
    const float vw = size.x / zoom, vh = size.y / zoom;
    FitToScreen(&size, &centre);
    GrTransIdentity(GR_TRANSFORM_VIEW);
    // Moves the lower left corner of the view to the origin. With the centre at (1000, 500) and a
    // view of 200 by 100, that corner is model point (900, -550) and the offset is (-900, 550).
    const float offset[3] = {-(centre.x - vw / 2), centre.y + vh / 2, 0};
    GrTransTranslate(GR_TRANSFORM_VIEW, offset);
    GrTransIdentity(GR_TRANSFORM_PROJECTION);
    const float screen[4] = {0, 0, vw, vh};
    GrTransOrtho(GR_TRANSFORM_PROJECTION, screen, 1.0f);
}

// Keeps half the visible size between the centre and each bound. For bounds 0 to 1000 and 400
// visible, the centre stays within 200 to 800. Where the bounds are no larger than the view that
// range would be inverted, so the middle is used.
Coord2f CGmMapCamera::ClampCentre(Coord2f p) const {
    const float zoom = GetZoom();
    auto axis = [](float v, float size, uint32_t b0, uint32_t b1) {
        const float lo = static_cast<float>(b0), hi = static_cast<float>(b1);
        if (hi - lo <= size)
            return (lo + hi) / 2;
        return std::max(lo + size / 2, std::min(v, hi - size / 2));
    };
    return {axis(p.x, m_size.x / zoom, m_bounds[0], m_bounds[2]), axis(p.y, m_size.y / zoom, m_bounds[1], m_bounds[3])};
}

// ---- Window ----

bool GmMapUsesMissionImage() {
    const GmMapOps* ops = GmMapGetOps();
    // Tested before the record is looked up, so an observer gets the image even when the current
    // map has no record.
    if (ops->isObserver())
        return true;
    const ConstMissionRec* rec = CurrentRecord();
    return rec && rec->word[GM_MAP_WORD_MINIMAP] && (MissionCliGetMapFlags() & GM_MAP_FLAG_ALL_MARKERS) &&
           ops->mapKind() != MISSION_MAP_OUTPOST;
}

const char16_t* GmMapWindowTitle(uint32_t nameId) {
    if (!nameId)
        return TextEncodeId(GM_MAP_TEXT_TITLE);
    return TextEncode(GM_MAP_TEXT_TITLE_NAMED, TEXT_PARAM_CODED1, TextEncodeId(GM_MAP_TEXT_TITLE), TEXT_PARAM_CODED2,
                      TextEncodeId(nameId), TEXT_PARAM_END);
}

// The result stays null if nothing answers. GmMapWorldProc answers the same message id with a
// different type, so the caller must know that the frame is a map window.
CGmMapWindow* GmMapWindowGet(FrameId frame) {
    CGmMapWindow* w = nullptr;
    FrameSendMsg(frame, GM_MAP_WINDOW_MSG_GET, nullptr, &w);
    return w;
}

// Cases that return have dealt with the message themselves; cases that break go on to the base
// procedure at the end.
uintptr_t MapWindowProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Arrives without needing a window object, so it is handled before the slot is looked at. The
    // style makes mouse positions come in as -1 to 1, which the camera's conversions expect.
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *static_cast<FrameClassCreateMsg*>(data)->styles |= FRAME_STYLE_NORMALIZED;
        return FrameCallBaseProc(hdr, data, result);
    }
    // Without a slot, or with an empty one before creation or after destruction, the base
    // procedure takes the message. The cases below can therefore use w without testing it.
    if (!hdr->param || (hdr->msgId != FRAME_MSG_CREATE && !*hdr->param))
        return FrameCallBaseProc(hdr, data, result);
    CGmMapWindow* w = hdr->msgId == FRAME_MSG_CREATE ? nullptr : Get(hdr);
    const auto* mouse = static_cast<const FrameMouseMsg*>(data);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            w = new CGmMapWindow;
            *hdr->param = w;
            Construct(w, hdr->frameId);
            OnCreate(w);
            break;
        case FRAME_MSG_DESTROY:
            // The slot is cleared next, so that a later message takes the early exit above and
            // does not reach the deleted object.
            Destroy(w);
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_PAINT:
            PaintCallout(w, *static_cast<const FramePaintMsg*>(data));
            break;
        case FRAME_MSG_KEY_DOWN: {
            const uint32_t key = static_cast<const FrameKeyMsg*>(data)->key;
            if (key == GM_MAP_KEY_ZOOM_IN || key == GM_MAP_KEY_ZOOM_OUT) {
                ChangeZoom(w, key == GM_MAP_KEY_ZOOM_IN ? GM_MAP_ZOOM_STEP : -GM_MAP_ZOOM_STEP);
                // Returning 1 reports the key as used; other keys go on to the base procedure.
                return 1;
            }
            break;
        }
        case FRAME_MSG_MOUSE_DOWN: OnMouseDown(w, *mouse); return 0;
        case FRAME_MSG_MOUSE_MOVE: OnMouseDrag(w, *mouse); return 0;
        case FRAME_MSG_MOUSE_UP:
            // The release of any button ends the drag, even if another one is still held.
            if (w->dragging) {
                w->dragging = false;
                FrameClearCursor(w->frame);
            }
            return 0;
        case FRAME_MSG_MOUSE_WHEEL:
        case FRAME_MSG_MOUSE_HWHEEL: OnScroll(w, hdr->msgId, *mouse); return 0;
        case FRAME_MSG_DROP: {
            const auto* drop = static_cast<const FrameDropMsg*>(data);
            Coord2f game;
            if (GamePointAt(w, {drop->x, drop->y}, &game))
                FrameNotifyParent(w->frame, GM_MAP_NOTIFY_DROP, &game, nullptr);
            return 0;
        }
        case FRAME_MSG_DRAG_OVER: {
            const auto* over = static_cast<const FrameDropMsg*>(data);
            Coord2f game;
            // Other types of dragged item leave the accepted flag as it was.
            if (over->type == 0 && over->accepted)
                *over->accepted = GamePointAt(w, {over->x, over->y}, &game) ? 1 : 0;
            return 0;
        }
        case FRAME_MSG_RENDER_3D: OnRender(w); return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* layout = static_cast<const FrameLayoutMsg*>(data);
            // The size has to be stored before SetCentre, which clamps with it. A resize jumps to
            // the target and cuts a running glide short.
            w->size = w->camera->m_size = {layout->width, layout->height};
            w->camera->SetCentre(w->camera->m_centre.target, true);
            break;
        }
        case FRAME_MSG_PREPARE: OnPrepare(w, data ? *static_cast<const float*>(data) : 0.0f); return 0;
        case GM_MAP_WINDOW_MSG_ANCHOR: {
            const auto* p = static_cast<const float*>(data);
            w->anchor = {p[0], p[1]};
            FrameInvalidate(w->frame);
            return 0;
        }
        case GM_MAP_WINDOW_MSG_GET: *static_cast<CGmMapWindow**>(result) = w; return 0;
        default:
            // UI messages up to UI_MSG_OBSERVE_AGENT go to every layer and end here; ids outside
            // that range go to the base procedure.
            if (hdr->msgId >= FRAME_UI_MSG && hdr->msgId <= UI_MSG_OBSERVE_AGENT) {
                for (uint32_t i = 0; i < w->layers.Count(); ++i)
                    w->layers[i]->OnUiMessage(hdr->msgId, data);
                return 0;
            }
            break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

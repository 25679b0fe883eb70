/*
 * Runs the full world map as a set of states, from the whole world through animated zooms to the
 * zoomed view and dragging. A blend of 0 shows the whole world and 1 the surroundings of the
 * centre, and the visible rectangle computed from it is cached and shared by all conversions
 * between map and frame. Update messages advance the spring and the transitions, then refresh what
 * depends on them. Location tags, arrow, inset and info pane are child frames found by code, and
 * their notices come back through OnChildNotify. Whatever changes centre, size or blend must drop
 * the cached rectangle first.
 */
#include "Ui/Game/Map/GmMapWorld.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Char/Cli/ChCliQuest.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrCursor.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Guild/GuCliApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Game/Compass/CompassInt.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/Help/GmInputGuide.h"
#include "Ui/Game/Map/GmMapCtlLocationTag.h"
#include "Ui/Game/Map/GmMapHelpers.h"
#include "Ui/Game/Map/GmMapInfo.h"
#include "Ui/Game/Map/GmMapView.h"
#include "Ui/Game/Map/GmMapWindow.h"
#include "Ui/Services/UiConstRows.h"
#include "Ui/UiApi.h"
#include "Ui/UiArt.h"
#include "Ui/UiGame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Stands for "none" in points: no mouse position seen yet, or no quest marker to show.
constexpr float INF = std::numeric_limits<float>::infinity();
constexpr uint32_t ART_CURSOR_ZOOMED = 0x100CF3A, ART_CURSOR_WHOLE = 0x100CF38, ART_CURSOR_DRAG = 0x10160DC;
constexpr Coord2u CURSOR_HOT_SPOT{11, 11}, DRAG_HOT_SPOT{6, 6};
constexpr uint32_t CLOSE_STYLES = 0x42100, BUTTON_STYLES = 0x40100, INSET_STYLES = 0x1300, TITLE_STYLES = 0x4100;
constexpr uint32_t TAG_STYLES = 0x100;
constexpr uint32_t TEXT_CLOSE = 40, TEXT_LEAVE_HALL = 512, TEXT_INSET = 699, TEXT_TITLE = 688,
                   TEXT_TITLE_OBSERVER = 689, TEXT_SEPARATOR = 2, TEXT_TITLE_TAIL = 698, TEXT_NONE = 100298;
constexpr uint32_t TITLE_TEXT_STYLE = 8, GUIDE_WORLD_MAP = 2, INSET_DIALOG_CLASS = 7;
constexpr uint32_t MAP_KIND_GUILD_HALL = 4, HALL_ONLY_WORLD = 3;
constexpr uint32_t MOUSE_FLAGS = 0x75, GAMEPAD_FLAGS = 8;
constexpr uint32_t MOD_CONTROL = 0x2, MOD_SHIFT = 0x4, SCROLL_FROM_GAMEPAD = 0x2;
constexpr uint32_t GM_MOVE_HOTKEY_FLAGS = 0x29, INSET_HOTKEY_FLAGS = 4;
constexpr uint32_t BUTTON_PLACE_FLAGS = 137;
// A tag's child code is the first tag code plus its map id. That gives each map one possible tag
// and lets a code range tell tags from the other children.
constexpr int32_t TAG_LAST = GM_MAP_WORLD_CHILD_TAG_FIRST + static_cast<int32_t>(MISSIONS) - 1;
// SIDE is the gap between a map's point and the inset or pane beside it. The cull sizes are in
// frame units and keep labels alive a little beyond the edge, so that they do not pop in while the
// map is panned.
constexpr float SIDE = 28.0f, CULL_X = 200.0f, CULL_Y = 100.0f, EXPLORED_HALF = 52.083332f;
// TRANSITION is the full length of a zoom, during which w->time runs from 0 to 1. DRAG_SQ is the
// square of 3 frame units, the distance a press may wander before it becomes a drag.
constexpr float TRANSITION = 0.4f, HOLD = 0.2f, CLOSE_DELAY = 0.5f, DRAG_SQ = 9.0f;
// These match the phase limits in the zoom steps: 0.4 of a 0.4 second transition is 0.16 seconds
// and 0.2 of it is 0.08. A change to TRANSITION or to a limit has to be carried over here, or the
// labels change their look while still visible.
constexpr float TAG_FADE_SLOW = 0.16f, TAG_FADE_FAST = 0.08f;
constexpr FrameGamepadOverride GAMEPAD_KEYS[] = {{8, GM_MAP_WORLD_KEY_ZOOM}};

// Holds the frame's own update message besides the UI broadcasts. OnUpdate, and with it every
// animation here, runs on that registration.
constexpr uint32_t UI_MESSAGES[] = {
    FRAME_MSG_UPDATE,     UI_MSG_EXPLORED_MARKED, UI_MSG_GUILD_JOINED, UI_MSG_GUILD_CLEARED,
    UI_MSG_GUILD_HALL_MAP, UI_MSG_GUILD_LIST,     UI_MSG_QUEST_UPDATED, UI_MSG_QUEST_SELECT_NONE,
    UI_MSG_QUEST_MARKER,  UI_MSG_QUEST_ACTIVATED, UI_MSG_QUEST_REMOVED,
};

// The player's last known map point; (0, 0) is none.
Coord2f s_playerPoint{0, 0};
// An optional millisecond clock. While it is null, OnUpdate uses the time given in the update
// message.
uint32_t (*s_clock)() = nullptr;

// Does not check the id or the record, so callers must pass an id below MISSIONS.
const uint32_t* Words(uint32_t mapId) {
    return UiConstRowsGet()->mission(mapId)->word;
}

uint32_t CurrentMap() {
    return MissionCliGetMapId();
}

bool RectValid(const uint32_t r[4]) {
    return r[0] < r[2] && r[1] < r[3];
}

float Smoothstep(float x) {
    // Rounded in float, the curve comes out a hair above 1 just below its end (the zoom-out's
    // first step after a sub-millisecond frame): the view takes only blends within [0, 1].
    return std::clamp(3 * x * x - 2 * x * x * x, 0.0f, 1.0f);
}

// Several children exist just in some cases, such as the button to leave a hall or the guide, so
// callers test the result before using it.
FrameId Child(const CGmMapWorld* w, int32_t code) {
    return FrameGetChild(w->frame, code);
}

void ShowChild(const CGmMapWorld* w, int32_t code, uint32_t show) {
    if (const FrameId child = Child(w, code))
        FrameShow(child, show);
}

void FadeChild(const CGmMapWorld* w, int32_t code, float from, float to, float seconds, uint32_t flags) {
    if (const FrameId child = Child(w, code))
        FrameFadeOpacity(child, from, to, seconds, flags);
}

// The record point of a map.
Coord2f RecordPoint(uint32_t mapId) {
    const uint32_t* words = Words(mapId);
    return {static_cast<float>(words[GM_MAP_WORD_POSITION]), static_cast<float>(words[GM_MAP_WORD_POSITION + 1])};
}

void SetCursor(CGmMapWorld* w, uint32_t art, Coord2u hotSpot) {
    FrameSetCursorArt(w->frame, UiArtName(art), hotSpot);
}

// Has to follow every change of centre value, frame size or blend. Otherwise
// GmMapWorldGetVisibleRect goes on returning the old rectangle.
void Invalidate(CGmMapWorld* w) {
    w->visibleValid = false;
}

// Works at the zoomed-in scale, where one map pixel takes one frame unit. For bounds 0 to 4096 and
// a frame 1000 wide the centre stays within 500 to 3596; a world narrower than the frame is
// centred. It does not drop the cached rectangle, which is left to the callers.
void ClampCentre(CGmMapWorld* w, bool immediate) {
    auto axis = [](float v, float side, uint32_t b0, uint32_t b1) {
        const float lo = static_cast<float>(b0), hi = static_cast<float>(b1);
        if (hi - lo <= side)
            return (lo + hi) / 2;
        return std::min(std::max(lo + side / 2, v), hi - side / 2);
    };
    Coord2f& t = w->centre.target;
    t = {axis(t.x, w->frameSize.x, w->bounds[0], w->bounds[2]), axis(t.y, w->frameSize.y, w->bounds[1], w->bounds[3])};
    if (immediate)
        w->centre.value = t;
}

// Moves both centres to a point at once.
void JumpTo(CGmMapWorld* w, Coord2f p) {
    // Nothing changes when the value is already there, so the cached rectangle can stay.
    if (p.x == w->centre.value.x && p.y == w->centre.value.y)
        return;
    w->centre.value = w->centre.target = p;
    Invalidate(w);
    ClampCentre(w, true);
}

// Map pixels per frame unit, capped at 1. With 512 map pixels across a frame of 1024 it is 0.5;
// zoomed in, and wherever the view covers more map than the frame has units, it is 1.
float MarkerScale(CGmMapWorld* w) {
    const float* v = GmMapWorldGetVisibleRect(w);
    return std::min(1.0f, (v[2] - v[0]) / w->frameSize.x);
}

// Visits the live tags and passes over those being destroyed. The next sibling is looked up from
// the current one after f has run, so f must not destroy the tag it is given.
template <class F>
void ForTags(const CGmMapWorld* w, F f) {
    for (FrameId c = FrameGetRelative(w->frame, FRAME_RELATION_CHILD_FIRST, 0); c;
         c = FrameGetRelative(w->frame, FRAME_RELATION_CHILD_NEXT, c)) {
        const int32_t code = FrameGetChildCode(c);
        if (code >= GM_MAP_WORLD_CHILD_TAG_FIRST && code <= TAG_LAST && !FrameIsDestroying(c))
            f(c);
    }
}

// Mode 1 is for the whole world, mode 0 for the zoomed view. The phase counts down from 2 when
// zooming in and up to 2 when zooming out, so that the mode changes while the labels are faded
// out.
uint32_t TagMode(const CGmMapWorld* w) {
    const bool whole = w->state == GM_MAP_WORLD_WHOLE || (w->state == GM_MAP_WORLD_ZOOMING_IN && w->phase == 2) ||
                       (w->state == GM_MAP_WORLD_ZOOMING_OUT && (w->phase == 1 || w->phase == 2));
    return whole ? 1 : 0;
}

// Tags are switched off while the map is dragged or zooming, when they move about under the
// cursor.
uint32_t TagsEnabled(const CGmMapWorld* w) {
    return w->state == GM_MAP_WORLD_ZOOMED_IN || w->state == GM_MAP_WORLD_WHOLE || w->state == GM_MAP_WORLD_CREATED;
}

// The mode travels as the value of the data pointer itself, not as an address to read from.
void TellTag(const CGmMapWorld* w, FrameId tag) {
    FrameSendMsg(tag, GM_MAP_TAG_MSG_SET_MODE, reinterpret_cast<void*>(uintptr_t{TagMode(w)}), nullptr);
    FrameEnable(tag, TagsEnabled(w));
}

void TellTags(const CGmMapWorld* w) {
    ForTags(w, [w](FrameId tag) { TellTag(w, tag); });
}

void FadeTags(const CGmMapWorld* w, float from, float to, float seconds) {
    ForTags(w, [=](FrameId tag) { FrameFadeOpacity(tag, from, to, seconds, 0); });
}

// The result is preset to MISSIONS, so a tag that does not answer yields an id that callers
// reject.
uint32_t TagMission(FrameId tag) {
    uint32_t mapId = MISSIONS;
    FrameSendMsg(tag, GM_MAP_TAG_MSG_GET_MISSION, nullptr, &mapId);
    return mapId;
}

void PlaceTag(CGmMapWorld* w, FrameId tag) {
    const uint32_t mapId = TagMission(tag);
    if (mapId >= MISSIONS)
        return;
    const Coord2f p = GmMapWorldMapToFrame(w, GmMapWorldGetAreaPoint(mapId));
    Coord2f size;
    FrameGetPreferredSize(&size, tag);
    FrameSetRect(tag, {p.x - size.x / 2, p.y - size.y / 2}, size);
}

void PlaceTags(CGmMapWorld* w) {
    ForTags(w, [w](FrameId tag) { PlaceTag(w, tag); });
}

// Decides whether a map gets no label. The record and status tests come first, and the position is
// looked at last and just when culling.
bool HiddenTag(uint32_t mapId, bool cull, const float cullRect[4], uint32_t hall, bool ports,
               bool hallsOnly) {
    const uint32_t* words = Words(mapId);
    // A record with nothing but zeros from its position to the end of its game rectangle has no
    // place on the map.
    if (std::all_of(words + GM_MAP_WORD_POSITION, words + GM_MAP_WORD_GAME_RECT + 4, [](uint32_t v) { return v == 0; }))
        return true;
    const uint32_t kind = words[GM_MAP_WORD_KIND];
    if ((words[GM_MAP_WORD_FLAGS] & GM_MAP_FLAG_ALWAYS_KNOWN) && !ports)
        return true;
    if (hallsOnly && kind != MAP_KIND_GUILD_HALL)
        return true;
    // Of the guild halls, just the one of the player's own guild is shown.
    if (kind == MAP_KIND_GUILD_HALL && mapId != hall)
        return true;
    if (!(GmMapGetMapStatus(mapId) & (GM_MAP_STATUS_TAG | GM_MAP_STATUS_NAME)))
        return true;
    if (cull) {
        const Coord2f p = GmMapWorldGetAreaPoint(mapId);
        if (!(cullRect[0] < p.x && p.x < cullRect[2] && cullRect[1] < p.y && p.y < cullRect[3]))
            return true;
    }
    return false;
}

// Brings the tag children in line with HiddenTag: destroys those now hidden and creates those
// missing. Tags that already exist are not moved, so callers that changed the view follow up with
// PlaceTags.
void RefreshTags(CGmMapWorld* w, bool cull) {
    const float W = w->frameSize.x, H = w->frameSize.y;
    // Before the first layout there is no size to divide by, and no label could be placed.
    if (W == 0 || H == 0)
        return;
    const float* v = GmMapWorldGetVisibleRect(w);
    // Turns the cull margin from frame units into map pixels. With 800 map pixels across a frame
    // of 1600, the margin of 200 becomes 100.
    const float dx = CULL_X * (v[2] - v[0]) / W, dy = CULL_Y * (v[3] - v[1]) / H;
    const float cullRect[4] = {v[0] - dx, v[1] - dy, v[2] + dx, v[3] + dy};
    const uint32_t hall = GuildCliGetHallMap();
    TArray<uint32_t> portList;
    GmMapGetPortList(w->world, &portList);
    const bool ports = portList.Count() != 0;
    const bool hallsOnly = w->world == HALL_ONLY_WORLD && !GmMapGetOps()->isPvpCharacter() && !ports;
    uint32_t count = 0;
    const uint32_t* maps = UiConstRowsGet()->worldMissions(w->world, &count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t mapId = maps[i];
        if (mapId >= MISSIONS)
            continue;
        const int32_t code = GM_MAP_WORLD_CHILD_TAG_FIRST + static_cast<int32_t>(mapId);
        FrameId tag = Child(w, code);
        if (HiddenTag(mapId, cull, cullRect, hall, ports, hallsOnly)) {
            if (tag)
                FrameDestroy(tag);
            continue;
        }
        if (tag)
            continue;
        // The tag learns its map from the id passed by address, which is why mapId is not const.
        tag = FrameCreate(w->frame, TAG_STYLES, code, GmMapCtlLocationLabelProc, &mapId, nullptr);
        FrameSetDepth(tag, 0);
        // A new tag may appear in the middle of a transition, so it is given the current mode and
        // enabled state at once.
        TellTag(w, tag);
        PlaceTag(w, tag);
    }
}

void SetViewRect(CGmMapWorld* w) {
    const float* v = GmMapWorldGetVisibleRect(w);
    w->view->SetViewRect(v);
    w->view->ExtendFrameRect(v);
}

// ---- Player arrow and inset ----

Coord2f PlayerPoint(CGmMapWorld* w) {
    // An observer has no player point, and (0, 0) says so. In an area off the world the map's own
    // point stands in for the character. Otherwise the controlled agent's last placeable point is
    // used; it is kept in a static, so a window opened later still has it when no agent is valid.
    if (GmMapGetOps()->isObserver())
        return {0, 0};
    if (w->areaOffWorld)
        return GmMapWorldGetAreaPoint(CurrentMap());
    const CompassOps* ops = CompassGetOps();
    if (const uint32_t agent = CharCliAgentGetControlled(); agent && ops->agentValid(agent)) {
        const Coord2f at = ops->agentPoint(agent);
        const float position[2] = {at.x, at.y};
        Coord2f p;
        GmMapPointFromWorld(&p, w->area, position);
        if (GmMapPointPlaceable(p))
            s_playerPoint = p;
    }
    return s_playerPoint;
}

void UpdateArrow(CGmMapWorld* w) {
    const Coord2f p = PlayerPoint(w);
    Coord3f view{};
    GmCamGetViewVector(&view, 0);
    const float lengthSq = view.x * view.x + view.y * view.y;
    const float inv = lengthSq > 0 ? MathFastRecipSqrt(lengthSq) : 0;
    const float dx = view.x * inv, dy = view.y * inv;
    // The view gets the position even when the area has no extent and the arrow child is left
    // alone.
    w->view->SetPlayerPosition(p.x, p.y);
    if (!RectValid(w->area))
        return;
    const FrameId arrow = Child(w, GM_MAP_WORLD_CHILD_ARROW);
    if (!arrow)
        return;
    const Coord2f f = GmMapWorldMapToFrame(w, p);
    // Half of the arrow's 32 by 32, so that its centre lies on the player's point.
    FrameMove(arrow, {f.x - 16, f.y - 16});
    // Turns the image about its centre toward the view. A texture transform takes its
    // offset in the fourth column (as a translation of (u, v, 0, 1)): in the third it would
    // turn the image about its corner, off the quad but for a sliver.
    const CtlImgTransform turn{0, {{dy, dx, 0, (1 - dy - dx) / 2}, {-dx, dy, 0, (1 - dy + dx) / 2}, {0, 0, 1, 0}}};
    // The offsets keep the middle of the image fixed. For dx 1 and dy 0 they are 0 and 1, and
    // (0.5, 0.5) maps onto itself.
    const CtlImgTransformsMsg msg{1, &turn};
    FrameSendMsg(arrow, CTL_IMG_MSG_SET_TRANSFORMS, const_cast<CtlImgTransformsMsg*>(&msg), nullptr);
}

// Gives the inset's rectangle in map pixels, at the size of the map file's area, on the side of
// the map's point that has more room. With bounds from 0 to 4000, a point at x 3000 and an inset
// 500 wide, it starts at 3000 - 500 - 28 = 2472.
void InsetRect(CGmMapWorld* w, float r[4]) {
    const Coord2f p = RecordPoint(CurrentMap());
    float m[4];
    GmMapGetOps()->mapRect(m);
    const float iw = (m[2] - m[0]) / GM_MAP_UNITS_PER_PIXEL, ih = (m[3] - m[1]) / GM_MAP_UNITS_PER_PIXEL;
    const float halfW = static_cast<float>(w->bounds[2] - w->bounds[0]) / 2;
    const float halfH = static_cast<float>(w->bounds[3] - w->bounds[1]) / 2;
    const float x0 = p.x >= halfW ? p.x - iw - SIDE : p.x + SIDE;
    const float y0 = p.y >= halfH ? p.y - ih - SIDE : p.y + SIDE;
    r[0] = x0;
    r[1] = y0;
    r[2] = x0 + iw;
    r[3] = y0 + ih;
}

// Does nothing when no inset is open, so the update and transition code can call it freely.
void PlaceInset(CGmMapWorld* w) {
    const FrameId inset = Child(w, GM_MAP_WORLD_CHILD_INSET);
    if (!inset)
        return;
    float r[4];
    InsetRect(w, r);
    const Coord2f anchor = GmMapWorldMapToFrame(w, RecordPoint(CurrentMap()));
    float anchorWords[2] = {anchor.x, anchor.y};
    // The anchor is in this frame's coordinates, which are the parent coordinates the inset's
    // window expects.
    FrameSendMsg(inset, GM_MAP_WINDOW_MSG_ANCHOR, anchorWords, nullptr);
    // Map y runs down and frame y runs up, so the inset's lower map edge r[3] supplies the origin
    // of the frame rectangle and r[1] the opposite corner.
    const Coord2f a = GmMapWorldMapToFrame(w, {r[0], r[3]}), b = GmMapWorldMapToFrame(w, {r[2], r[1]});
    FrameSetRect(inset, a, {b.x - a.x, b.y - a.y});
    FrameInvalidate(inset);
}

void OpenInset(CGmMapWorld* w) {
    // The inset's map window draws an arrow of its own, so this one is hidden while it is open.
    ShowChild(w, GM_MAP_WORLD_CHILD_ARROW, 0);
    // INSET_STYLES contains the GM_MAP_WINDOW_INSET bit, which makes MapWindowProc choose the
    // inset camera.
    const FrameId inset = FrameCreate(w->frame, INSET_STYLES, GM_MAP_WORLD_CHILD_INSET, MapWindowProc, nullptr, nullptr);
    FrameAddClass(inset, UiCtlDlgProc, INSET_DIALOG_CLASS);
    FrameSetDepth(inset, 1);
    PlaceInset(w);
    // Remembered in the preferences, so that OnCreate opens the inset again next time.
    PrefSetFlag(PREF_FLAG_MAP_INSET_OPEN, 1);
    float r[4];
    InsetRect(w, r);
    const Coord2f c{(r[0] + r[2]) / 2, (r[1] + r[3]) / 2};
    const float* v = GmMapWorldGetVisibleRect(w);
    const bool inside = v[0] < c.x && c.x < v[2] && v[1] < c.y && c.y < v[3];
    // When the middle of the inset is out of sight the map glides toward it. Just the target is
    // set, and the spring in OnUpdate does the moving.
    if (!inside && (c.x != w->centre.value.x || c.y != w->centre.value.y)) {
        w->centre.target = c;
        Invalidate(w);
        ClampCentre(w, false);
    }
}

// Closing here has to bring back the arrow and clear the preference itself. OnChildNotify does the
// same two steps when the inset reports its own closing.
void ToggleInset(CGmMapWorld* w) {
    if (const FrameId inset = Child(w, GM_MAP_WORLD_CHILD_INSET)) {
        FrameDestroy(inset);
        ShowChild(w, GM_MAP_WORLD_CHILD_ARROW, 1);
        PrefSetFlag(PREF_FLAG_MAP_INSET_OPEN, 0);
        return;
    }
    OpenInset(w);
}

// ---- Quest marker and travel ----

Coord2f ToMap(const CGmMapWorld* w, Coord2f game) {
    // Infinity already means that there is no point, so it is passed on without conversion.
    if (std::isinf(game.x) || std::isinf(game.y))
        return {INF, INF};
    const float position[2] = {game.x, game.y};
    Coord2f p;
    GmMapPointFromWorld(&p, w->area, position);
    // A point the renderer cannot place (server data) shows no marker.
    return GmMapPointPlaceable(p) ? p : Coord2f{INF, INF};
}

// A quest that leads to another map gets two points: p0 where to go within the current area and p1
// on the target map. One for this map, or with MISSIONS as its map, has p1 alone and leaves p0
// infinite.
void SetQuestMarker(CGmMapWorld* w, uint32_t quest, uint32_t mapId, Coord2f game) {
    Coord2f p0{INF, INF}, p1;
    if (mapId != MISSIONS && mapId != CurrentMap()) {
        p0 = ToMap(w, game);
        GmMapGetMarkerPoint(&p1, w->area, mapId < MISSIONS ? mapId : MISSIONS);
    } else {
        p1 = ToMap(w, game);
    }
    w->view->SetMarkers(static_cast<int32_t>(quest), p0, p1);
    RefreshTags(w, false);
}

// Broadcasts the travel request and starts the timer that closes the map. Ids out of range and
// maps flagged as always known return before that, so the map stays open for them.
void Travel(CGmMapWorld* w, uint32_t mapId, int32_t territory, int32_t language, uint32_t district) {
    if (mapId >= MISSIONS)
        return;
    const uint32_t* words = Words(mapId);
    if (words[GM_MAP_WORD_FLAGS] & GM_MAP_FLAG_ALWAYS_KNOWN)
        return;
    if (words[GM_MAP_WORD_KIND] == MAP_KIND_GUILD_HALL) {
        // Without a guild the key is all zero: the request goes without a record, which the
        // game frame ignores, rather than asking for the hall of no guild.
        const uint8_t* key = GuildCliGetPlayerRecord();
        if (key && std::all_of(key, key + 16, [](uint8_t b) { return b == 0; }))
            key = nullptr;
        FrameBroadcast(UI_MSG_TRAVEL_GUILD_HALL, const_cast<uint8_t*>(key), nullptr);
    } else {
        UiMsgTravelDistrict d{mapId, territory, language, district};
        FrameBroadcast(UI_MSG_TRAVEL_DISTRICT, &d, nullptr);
    }
    // The close waits for half a second after the request; the timer case of GmMapWorldProc
    // carries it out.
    FrameSetTimer(w->frame, GM_MAP_WORLD_TIMER_CLOSE, CLOSE_DELAY);
}

// Replaces a map that is shown by its successor with that successor. It takes one step and does
// not follow a chain.
uint32_t Successor(uint32_t mapId) {
    if (mapId >= MISSIONS || !(Words(mapId)[GM_MAP_WORD_FLAGS] & GM_MAP_FLAG_SHOWN_BY_SUCCESSOR))
        return mapId;
    const uint32_t next = Words(mapId)[GM_MAP_WORD_SUCCESSOR];
    ASSERTMSG(next != MISSIONS, "MISSIONS != testMissionData.successor");
    return next;
}

void OpenPane(CGmMapWorld* w, uint32_t mapId) {
    // One info pane at a time: the old one gives up the child code before the new one is created.
    if (const FrameId old = Child(w, GM_MAP_WORLD_CHILD_INFO))
        FrameDestroy(old);
    const Coord2f p = GmMapWorldMapToFrame(w, RecordPoint(mapId));
    const GmMapInfoCreate create{mapId, MathTruncSaturate<uint32_t>(p.x), MathTruncSaturate<uint32_t>(p.y)};
    const FrameId pane = FrameCreate(w->frame, 0, GM_MAP_WORLD_CHILD_INFO, GmMapInfoProc,
                                     const_cast<GmMapInfoCreate*>(&create), nullptr);
    FrameSetDepth(pane, 3);
    Coord2f size;
    FrameGetPreferredSize(&size, pane);
    // The pane opens toward the middle of the frame. In a frame 1000 wide, with the point at x 600
    // and a pane 200 wide, it starts at 600 - 200 - 28 = 372.
    const float x = p.x >= w->frameSize.x / 2 ? p.x - size.x - SIDE : p.x + SIDE;
    const float y = p.y >= w->frameSize.y / 2 ? p.y - size.y - SIDE : p.y + SIDE;
    FrameSetRect(pane, {x, y}, size);
}

// Sorts notices by the child's code: first the range of tags, then the fixed children.
void OnChildNotify(CGmMapWorld* w, const FrameNotifyMsg& n) {
    if (n.childCode >= GM_MAP_WORLD_CHILD_TAG_FIRST && n.childCode <= TAG_LAST) {
        if (n.notifyId != GM_MAP_TAG_NOTIFY_CLICK && n.notifyId != GM_MAP_TAG_NOTIFY_DOUBLE_CLICK)
            return;
        const uint32_t mapId = TagMission(n.frameId);
        // The status is asked for again at the click, since a tag may be shown for its name
        // without being clickable.
        if (mapId >= MISSIONS || !(GmMapGetMapStatus(mapId) & GM_MAP_STATUS_CLICK))
            return;
        if (n.notifyId == GM_MAP_TAG_NOTIFY_CLICK) {
            OpenPane(w, mapId);
            return;
        }
        int32_t territory = 0;
        uint32_t language = 0;
        UiGetPreferredDistrict(mapId, &territory, &language);
        // A double click skips the pane and travels to the preferred district. A single click
        // above opens the pane.
        Travel(w, Successor(mapId), territory, static_cast<int32_t>(language), 0);
        return;
    }
    switch (n.childCode) {
        case GM_MAP_WORLD_CHILD_CLOSE:
            if (n.notifyId == 7)
                FrameNotifyParent(w->frame, GM_MAP_WORLD_NOTIFY_CLOSE, nullptr, nullptr);
            break;
        case GM_MAP_WORLD_CHILD_LEAVE_HALL:
            if (n.notifyId == 7)
                FrameBroadcast(UI_MSG_TRAVEL_RETURN, nullptr, nullptr);
            break;
        case GM_MAP_WORLD_CHILD_INSET_TOGGLE:
            if (n.notifyId == 7)
                ToggleInset(w);
            break;
        case GM_MAP_WORLD_CHILD_TRAVEL_DIALOG:
            if (n.notifyId == GM_MAP_WORLD_DIALOG_NOTIFY_TRAVEL) {
                // MISSIONS marks an unanswered request, which the assertion below would catch.
                GmMapWorldDialogTravel t{MISSIONS, 0, 0, 0};
                FrameSendMsg(n.frameId, GM_MAP_WORLD_DIALOG_MSG_GET, nullptr, &t);
                ASSERTMSG(t.mapId != MISSIONS, "MISSIONS != dialogMission.mission");
                Travel(w, t.mapId, t.territory, t.language, t.district);
            }
            break;
        case GM_MAP_WORLD_CHILD_INFO:
            if (n.notifyId == GM_MAP_INFO_NOTIFY_TRAVEL) {
                GmMapTravelDestination d{0, 0, MISSIONS, 0};
                FrameSendMsg(n.frameId, GM_MAP_INFO_MSG_GET_DESTINATION, nullptr, &d);
                if (d.mapId >= MISSIONS)
                    return;
                // The broadcast in Travel can lead to the map being closed and w being deleted.
                // The frame id is copied beforehand, and the pane is destroyed just if that frame
                // still exists.
                const FrameId frame = w->frame;
                Travel(w, Successor(d.mapId), d.territory, d.language, static_cast<uint32_t>(d.district));
                if (FrameIsValid(frame))
                    FrameDestroy(n.frameId);
            }
            break;
        case GM_MAP_WORLD_CHILD_INSET:
            // The inset has closed itself, so what is left is to show the arrow and forget the
            // preference.
            if (n.notifyId == 1) {
                ShowChild(w, GM_MAP_WORLD_CHILD_ARROW, 1);
                PrefSetFlag(PREF_FLAG_MAP_INSET_OPEN, 0);
            }
            break;
        default: break;
    }
}

// ---- Transitions ----

void EndStep(CGmMapWorld* w, float oldBlend) {
    // Must come first, because the marker scale, the tags, the arrow and the inset below are all
    // placed from the visible rectangle.
    if (w->blend != oldBlend)
        Invalidate(w);
    w->view->SetZoomFade(w->blend);
    w->view->SetMarkerScale(MarkerScale(w));
    PlaceTags(w);
    UpdateArrow(w);
    PlaceInset(w);
    w->view->ExtendFrameRect(GmMapWorldGetVisibleRect(w));
}

// Starts at phase 2, in which the tags keep their whole-world look while they fade out.
void BeginZoomIn(CGmMapWorld* w, Coord2f q) {
    w->time = 0;
    w->state = GM_MAP_WORLD_ZOOMING_IN;
    w->phase = 2;
    TellTags(w);
    // The click is converted while the whole world is still shown. At blend 0 the centre has no
    // weight in the visible rectangle, so the jump cannot be seen.
    JumpTo(w, GmMapWorldFrameToMap(w, q));
    // The view loads the detail of where the zoom ends.
    const Coord2f c = w->centre.value;
    const float target[4] = {c.x - w->frameSize.x / 2, c.y - w->frameSize.y / 2, c.x + w->frameSize.x / 2,
                             c.y + w->frameSize.y / 2};
    w->view->SetViewRect(target);
    FadeTags(w, 1, 0, TAG_FADE_SLOW);
}

// The inset is hidden and not destroyed, so ZoomInStep can show it again. Starts at phase 0, where
// the tags still have the zoomed look.
void BeginZoomOut(CGmMapWorld* w) {
    w->state = GM_MAP_WORLD_ZOOMING_OUT;
    ShowChild(w, GM_MAP_WORLD_CHILD_INSET, 0);
    ShowChild(w, GM_MAP_WORLD_CHILD_INSET_TOGGLE, 0);
    w->time = 0;
    w->phase = 0;
    // Refreshed without culling, because every part of the world is about to come into view.
    RefreshTags(w, false);
    TellTags(w);
    FadeTags(w, 1, 0, TAG_FADE_FAST);
    FadeChild(w, GM_MAP_WORLD_CHILD_ARROW, 1, 0, TAG_FADE_FAST, 0);
    if (const FrameId pane = Child(w, GM_MAP_WORLD_CHILD_INFO)) {
        FrameFadeOpacity(pane, 1, 0, TAG_FADE_FAST, 1);
        FrameEnable(pane, 0);
    }
}

// Advances a zoom in: labels fade out until 0.4, change their mode unseen, and return from 0.8.
// The phase tests stand one after the other, so a long frame that passes both limits still runs
// both changes in order.
void ZoomInStep(CGmMapWorld* w) {
    const float old = w->blend;
    if (w->phase == 2 && w->time >= 0.4f) {
        w->phase = 1;
        TellTags(w);
    }
    if (w->phase == 1 && w->time >= 0.8f) {
        w->phase = 0;
        FadeTags(w, 0, 1, TAG_FADE_FAST);
        FadeChild(w, GM_MAP_WORLD_CHILD_ARROW, 0, 1, TAG_FADE_FAST, 0);
        TellTags(w);
    }
    // OnUpdate caps the time at 1, so the end of the transition is met exactly and handled once.
    if (w->time < 1) {
        w->blend = Smoothstep(w->time);
    } else {
        w->state = GM_MAP_WORLD_ZOOMED_IN;
        ShowChild(w, GM_MAP_WORLD_CHILD_INSET, 1);
        ShowChild(w, GM_MAP_WORLD_CHILD_INSET_TOGGLE, 1);
        w->blend = 1;
        Invalidate(w);
        // Labels outside the view are destroyed now. This needs the blend of 1 and the dropped
        // rectangle from just above, or it would cull against the previous step's view.
        RefreshTags(w, true);
        TellTags(w);
        SetCursor(w, ART_CURSOR_ZOOMED, CURSOR_HOT_SPOT);
    }
    EndStep(w, old);
}

// The mirror of ZoomInStep, with the blend running from 1 to 0. At time 0.25 the curve is taken at
// 0.75 and gives 0.84375. The labels fade out by 0.2 and return after 0.6, when more of the world
// is in view.
void ZoomOutStep(CGmMapWorld* w) {
    const float old = w->blend;
    if (w->phase == 0 && w->time >= 0.2f) {
        w->phase = 1;
        TellTags(w);
    }
    if (w->phase == 1 && w->time > 0.6f) {
        w->phase = 2;
        FadeTags(w, 0, 1, TAG_FADE_SLOW);
        TellTags(w);
    }
    if (w->time < 1) {
        w->blend = Smoothstep(1 - w->time);
    } else {
        w->state = GM_MAP_WORLD_WHOLE;
        TellTags(w);
        SetCursor(w, ART_CURSOR_WHOLE, CURSOR_HOT_SPOT);
        w->blend = 0;
    }
    EndStep(w, old);
}

// ---- Input ----

void StartDrag(CGmMapWorld* w) {
    // The pane was placed beside a point of the frame, which is about to move away from under it.
    if (const FrameId pane = Child(w, GM_MAP_WORLD_CHILD_INFO))
        FrameDestroy(pane);
    w->state = GM_MAP_WORLD_DRAGGING;
    // Comes after the state change, because TagsEnabled reads the state to switch the tags off.
    TellTags(w);
    SetCursor(w, ART_CURSOR_DRAG, DRAG_HOT_SPOT);
}

// After a move of the centre: the view, labels, arrow and inset follow at once.
void Refresh(CGmMapWorld* w) {
    SetViewRect(w);
    RefreshTags(w, true);
    PlaceTags(w);
    UpdateArrow(w);
    PlaceInset(w);
}

void PanBy(CGmMapWorld* w, Coord2f delta) {
    // The delta is subtracted so that the map follows the hand. Setting the target to the same
    // point stops any glide that would pull the map back.
    w->centre.value = {w->centre.value.x - delta.x, w->centre.value.y - delta.y};
    w->centre.target = w->centre.value;
    Invalidate(w);
    ClampCentre(w, true);
    Refresh(w);
}

Coord2f NormalizedToFrame(const CGmMapWorld* w, float x, float y) {
    // Turns -1 to 1 into 0 to the frame's size: x 0 in a frame 800 wide gives 400.
    return {w->frameSize.x * (x + 1) / 2, w->frameSize.y * (y + 1) / 2};
}

// A click on the whole world zooms in at that point. In the zoomed view the left button has two
// uses, and the hold timer decides between them.
void OnMouseDown(CGmMapWorld* w, const FrameMouseMsg& m) {
    const Coord2f p = NormalizedToFrame(w, m.x, m.y);
    if (w->state == GM_MAP_WORLD_ZOOMED_IN) {
        if (m.button == 0) {
            if (w->zoomable && !FrameIsGamepadActive()) {
                // If no drag starts within 0.2 seconds the timer zooms out. Releasing the button
                // does not stop the timer, so a short click zooms out too.
                FrameSetTimer(w->frame, GM_MAP_WORLD_TIMER_HOLD, HOLD);
                w->pressPoint = p;
            }
        } else if (m.button == 2) {
            StartDrag(w);
        }
    } else if (w->state == GM_MAP_WORLD_WHOLE && m.button == 0) {
        BeginZoomIn(w, p);
    }
}

void OnMouseDrag(CGmMapWorld* w, const FrameMouseMsg& m) {
    const Coord2f p = NormalizedToFrame(w, m.x, m.y);
    // The first move has no earlier position to compare with. Taking the current one for both
    // keeps infinity out of the distance and the pan.
    if (std::isinf(w->lastMouse.x))
        w->pressPoint = w->lastMouse = p;
    if (w->state == GM_MAP_WORLD_ZOOMED_IN && (m.buttonState & FRAME_MOUSE_LEFT)) {
        const float dx = p.x - w->pressPoint.x, dy = p.y - w->pressPoint.y;
        if (dx * dx + dy * dy >= DRAG_SQ) {
            // The timer has to be stopped here, or it would be left to fire during or after the
            // drag.
            FrameKillTimer(w->frame, GM_MAP_WORLD_TIMER_HOLD);
            StartDrag(w);
        }
    }
    // A separate test, so that the move which starts a drag already pans the map.
    if (w->state == GM_MAP_WORLD_DRAGGING) {
        // Both points are converted before PanBy changes the visible rectangle; their difference
        // is how far the map has to travel.
        const Coord2f a = GmMapWorldFrameToMap(w, p), b = GmMapWorldFrameToMap(w, w->lastMouse);
        PanBy(w, {a.x - b.x, a.y - b.y});
    }
    w->lastMouse = p;
}

// Whether the key was the map's own.
bool OnKeyDown(CGmMapWorld* w, const FrameKeyMsg& k) {
    if (k.key == GM_MAP_WORLD_KEY_GM_MOVE && MissionCliIsGameMaster() && (k.modifiers & MOD_CONTROL) &&
        (k.modifiers & MOD_SHIFT) && !GmMapGetOps()->isObserver()) {
        // The mouse has not been over the map yet, so there is no target, but the key still counts
        // as used.
        if (std::isinf(w->lastMouse.x))
            return true;
        const Coord2f p = GmMapWorldFrameToMap(w, w->lastMouse);
        float m[4];
        GmMapGetOps()->mapRect(m);
        uint32_t r[4];
        GmMapGetMapRect(r, CurrentMap());
        // The same conversion as in CGmMapCamera::MapToGame: the top left corner of the map's
        // rectangle is the game point (m[0], m[3]).
        CharCliMoveToPoint({m[0] + (p.x - static_cast<float>(r[0])) * GM_MAP_UNITS_PER_PIXEL,
                            m[3] - (p.y - static_cast<float>(r[1])) * GM_MAP_UNITS_PER_PIXEL, 0, 0});
        return true;
    }
    // The map's keys are used up even in states where they do nothing, so they do not reach the
    // base procedure.
    if (k.key == GM_MAP_WORLD_KEY_INSET) {
        if (w->state == GM_MAP_WORLD_ZOOMED_IN)
            ToggleInset(w);
        return true;
    }
    if (k.key == GM_MAP_WORLD_KEY_ZOOM) {
        // Does nothing during a drag or a running transition. Zooming in without a known mouse
        // position goes to the middle of the frame.
        if (w->state == GM_MAP_WORLD_ZOOMED_IN && w->zoomable)
            BeginZoomOut(w);
        else if (w->state == GM_MAP_WORLD_WHOLE)
            BeginZoomIn(w, std::isinf(w->lastMouse.x) ? Coord2f{w->frameSize.x / 2, w->frameSize.y / 2} : w->lastMouse);
        return true;
    }
    return false;
}

// ---- Creation, layout and update ----

void SetTitle(CGmMapWorld* w, uint32_t titleId, uint32_t nameId) {
    CTextWords text;
    if (nameId == TEXT_NONE || nameId == 0)
        TextEncodeIdInto(&text, titleId);
    else
        TextEncodeInto(&text, titleId, TEXT_PARAM_CODED1, TextEncodeId(nameId), TEXT_PARAM_END);
    TextAppendIdInto(&text, TEXT_SEPARATOR);
    TextAppendIdInto(&text, TEXT_TITLE_TAIL);
    const FrameId title = FrameCreate(w->frame, TITLE_STYLES, GM_MAP_WORLD_CHILD_TITLE, CtlTextProc, nullptr, nullptr);
    FrameAddClass(title, UiCtlTipProc, 0);
    FrameSetDepth(title, 2);
    FrameSetTextStyle(title, TITLE_TEXT_STYLE);
    CtlTextSetCodedText(title, text.Ptr());
}

FrameId Button(CGmMapWorld* w, uint32_t styles, int32_t code, uint32_t text) {
    const FrameId b =
        FrameCreate(w->frame, styles, code, UiCtlBtnProc, const_cast<char16_t*>(TextEncodeId(text)), nullptr);
    FrameSetDepth(b, 2);
    return b;
}

// Works out the area and the first state, then creates the children, then registers keys and
// broadcasts. The order matters, since the marker, the arrow and the inset depend on the area and
// the centre set first.
void OnCreate(CGmMapWorld* w) {
    FrameSetMouseDisableable(w->frame, 0);
    const uint32_t mapId = CurrentMap();
    const bool observer = GmMapGetOps()->isObserver();
    const bool known = mapId < MISSIONS;
    bool trail = false, offerInset = false;
    uint32_t titleId = TEXT_TITLE_OBSERVER, nameId = TEXT_NONE;
    if (!observer && known) {
        const uint32_t* words = Words(mapId);
        GmMapGetMapRect(w->area, mapId);
        // Without a rectangle the area shrinks to the record's point. RectValid then fails, which
        // hides the arrow.
        if (!(w->area[0] | w->area[1] | w->area[2] | w->area[3])) {
            w->area[0] = w->area[2] = words[GM_MAP_WORD_POSITION];
            w->area[1] = w->area[3] = words[GM_MAP_WORD_POSITION + 1];
        }
        trail = GmMapGetOps()->mapKind() != MISSION_MAP_OUTPOST && !(words[GM_MAP_WORD_FLAGS] & GM_MAP_FLAG_NO_TRAIL);
        titleId = TEXT_TITLE;
        nameId = words[GM_MAP_WORD_NAME];
        uint32_t r[4];
        GmMapGetMapRect(r, mapId);
        // The area begins below the lower edge of the world, so the player cannot be shown on it.
        // The inset is offered just if the record has a point for it to be anchored to.
        if (w->bounds[3] < r[1]) {
            w->areaOffWorld = true;
            offerInset = words[GM_MAP_WORD_POSITION] != 0 || words[GM_MAP_WORD_POSITION + 1] != 0;
        }
    }
    // A world of at most 2048 map pixels on both sides has no zoom and stays in the zoomed state.
    w->zoomable = !(w->bounds[2] - w->bounds[0] < 2049 && w->bounds[3] - w->bounds[1] < 2049);

    const Coord2f start = observer ? Coord2f{0, 0} : PlayerPoint(w);
    // PlayerPoint gives (0, 0) for none. Both coordinates have to differ from 0, so a point on
    // either axis counts as unknown as well.
    const bool startKnown = std::fabs(start.x) >= 0.0001f && std::fabs(start.y) >= 0.0001f;
    // A zoomable world without a known start opens whole. One that cannot zoom opens on the middle
    // of its bounds.
    if (!w->zoomable || startKnown) {
        w->state = GM_MAP_WORLD_ZOOMED_IN;
        w->blend = 1;
        const Coord2f c = startKnown ? start
                                     : Coord2f{static_cast<float>(w->bounds[0] + w->bounds[2]) / 2,
                                               static_cast<float>(w->bounds[1] + w->bounds[3]) / 2};
        JumpTo(w, c);
        if (w->zoomable)
            SetCursor(w, ART_CURSOR_ZOOMED, CURSOR_HOT_SPOT);
    } else {
        w->state = GM_MAP_WORLD_WHOLE;
        w->blend = 0;
        SetCursor(w, ART_CURSOR_WHOLE, CURSOR_HOT_SPOT);
    }
    w->view->SetZoomFade(w->blend);
    w->view->SetMarkerScale(MarkerScale(w));
    w->view->SetMapRect(w->area);
    w->view->ShowTrail(trail);
    uint32_t quest = 0, questMap = MISSIONS;
    AgentPoint point{};
    // Comes after the area is set, because SetQuestMarker converts the game point with it.
    if (CharCliQuestGetActive(&quest, &point, &questMap))
        SetQuestMarker(w, quest, questMap, {point.x, point.y});

    HGrMaterial material = UiArtFileMaterial(GM_MAP_ART_ARROW, 0x10, 7, 0x992, 0);
    const FrameId arrow = FrameCreate(w->frame, 0, GM_MAP_WORLD_CHILD_ARROW, CtlImgProc, nullptr, nullptr);
    FrameSetDepth(arrow, 1);
    CtlImgSetImage(arrow, material, {32, 32}, {1, 1}, {0, 0});
    if (material)
        HandleClose(material);
    FrameSetSize(arrow, {32, 32});
    UpdateArrow(w);
    FrameShow(arrow, RectValid(w->area) ? 1 : 0);

    SetTitle(w, titleId, nameId);
    Button(w, CLOSE_STYLES, GM_MAP_WORLD_CHILD_CLOSE, TEXT_CLOSE);
    if (MissionCliGetMapKind() == MAP_KIND_GUILD_HALL)
        Button(w, BUTTON_STYLES, GM_MAP_WORLD_CHILD_LEAVE_HALL, TEXT_LEAVE_HALL);
    if (w->zoomable) {
        const FrameId guide = FrameCreate(w->frame, 0, GM_MAP_WORLD_CHILD_GUIDE, GmInputGuideProc,
                                          reinterpret_cast<void*>(uintptr_t{GUIDE_WORLD_MAP}), nullptr);
        FrameSetDepth(guide, 3);
    }
    if (MissionCliIsGameMaster())
        FrameRegisterHotkey(w->frame, GM_MAP_WORLD_KEY_GM_MOVE, GM_MOVE_HOTKEY_FLAGS);
    if (w->zoomable)
        FrameRegisterHotkey(w->frame, GM_MAP_WORLD_KEY_ZOOM, 0);
    for (uint32_t msgId : UI_MESSAGES)
        FrameRegisterBroadcast(w->frame, msgId);
    // Has to run after the arrow's own FrameShow above, because OpenInset hides the arrow again.
    if (w->areaOffWorld && offerInset) {
        FrameRegisterHotkey(w->frame, GM_MAP_WORLD_KEY_INSET, INSET_HOTKEY_FLAGS);
        Button(w, BUTTON_STYLES, GM_MAP_WORLD_CHILD_INSET_TOGGLE, TEXT_INSET);
        if (PrefGetFlag(PREF_FLAG_MAP_INSET_OPEN))
            OpenInset(w);
    }
    FrameSetGamepadFlags(w->frame, GAMEPAD_FLAGS, 0);
    FrameGamepadSetOverrides(w->frame, 1, GAMEPAD_KEYS);
}

void OnLayout(CGmMapWorld* w, float W, float H) {
    // A layout without size is ignored, since the visible rectangle divides by both sides.
    if (W == 0 || H == 0)
        return;
    const bool resized = W != w->frameSize.x || H != w->frameSize.y;
    if (resized) {
        w->frameSize = {W, H};
        Invalidate(w);
        ClampCentre(w, true);
    }
    const float* v = GmMapWorldGetVisibleRect(w);
    w->view->ExtendFrameRect(v);
    w->view->SetMarkerScale(MarkerScale(w));
    // Labels are culled just in the zoomed states; the whole world and the transitions need all of
    // them.
    const bool cull = w->state == GM_MAP_WORLD_DRAGGING || w->state == GM_MAP_WORLD_ZOOMED_IN;
    // A new size gives the view its rectangle in every state: the whole world opened at
    // creation would otherwise be drawn into an empty rectangle until its first zoom.
    if (cull || resized)
        w->view->SetViewRect(v);
    RefreshTags(w, cull);
    PlaceTags(w);

    FrameRect margins{0, 0, W, H};
    FrameMarginsShrink(4, FRAME_MARGINS_RIGHT, &margins);
    float b = 0;
    // The buttons are placed one after the other along the same margins, and b keeps the height of
    // the taller one for the title below.
    for (int32_t code : {GM_MAP_WORLD_CHILD_CLOSE, GM_MAP_WORLD_CHILD_LEAVE_HALL})
        if (const FrameId button = Child(w, code)) {
            FrameMarginsParams params{FrameMarginsParams::INPUT_MIN_WIDTH, 120.0f, 0, 0, 0, 0, 0};
            FramePlaceInMargins(button, BUTTON_PLACE_FLAGS, &margins, &params);
            b = std::max(b, params.resultHeight);
        }
    if (const FrameId title = Child(w, GM_MAP_WORLD_CHILD_TITLE)) {
        Coord2f size;
        FrameMeasure(&size, title, {W, H});
        const float x = (W - size.x) / 2;
        // The title is centred and moves off the button row just when it would run into it. In a
        // frame 1000 wide, a title of 400 ends at 700; if the buttons leave room up to 650, its y
        // becomes b.
        FrameSetRect(title, {x, x + size.x > margins.x1 ? b : 0}, size);
    }
    if (const FrameId toggle = Child(w, GM_MAP_WORLD_CHILD_INSET_TOGGLE)) {
        Coord2f size;
        FrameGetPreferredSize(&size, toggle);
        FrameSetRect(toggle, {4, 4}, {std::max(120.0f, size.x), size.y});
    }
    if (const FrameId guide = Child(w, GM_MAP_WORLD_CHILD_GUIDE))
        FrameSetRect(guide, {10, (H - 300) / 2}, {250, 300});
}

void OnUpdate(CGmMapWorld* w, float dt) {
    if (s_clock) {
        const uint32_t now = s_clock();
        // The unsigned difference read as signed survives a wrap of the clock: from 0xFFFFFFF0 to
        // 0x10 is 32 milliseconds, or 0.032 seconds.
        dt = static_cast<float>(static_cast<int32_t>(now - w->lastClockMs)) / 1000;
        w->lastClockMs = now;
    }
    MathSmoothState2& c = w->centre;
    // Compared before the spring moves, because that step may bring the value onto the target and
    // the rectangle would still be out of date.
    if (c.target.x != c.value.x || c.target.y != c.value.y)
        Invalidate(w);
    MathSmoothDamp2(&c, dt);
    // Catches up on whatever dropped the rectangle since the last update. SetViewRect computes it
    // anew, so the tags that follow are placed from current values.
    if (!w->visibleValid) {
        SetViewRect(w);
        RefreshTags(w, w->state == GM_MAP_WORLD_DRAGGING || w->state == GM_MAP_WORLD_ZOOMED_IN);
        PlaceTags(w);
    }
    if (w->state == GM_MAP_WORLD_ZOOMED_IN) {
        UpdateArrow(w);
        PlaceInset(w);
    } else if (w->state == GM_MAP_WORLD_ZOOMING_IN || w->state == GM_MAP_WORLD_ZOOMING_OUT) {
        // Expressed as a share of the transition: a frame of 0.1 seconds adds 0.25. The cap lets
        // the steps recognise the end and the curve stay within its range.
        w->time = std::min(1.0f, w->time + dt / TRANSITION);
        if (w->state == GM_MAP_WORLD_ZOOMING_IN)
            ZoomInStep(w);
        else
            ZoomOutStep(w);
    }
    w->view->Update(dt);
    w->view->SetTransparency(FrameGetOpacity(w->frame));
}

void OnUiMessage(CGmMapWorld* w, uint32_t msgId, const void* data) {
    switch (msgId) {
        case UI_MSG_EXPLORED_MARKED: {
            const Coord2f p = PlayerPoint(w);
            // Reports just a square around the player as changed, not the whole map.
            const float r[4] = {p.x - EXPLORED_HALF, p.y - EXPLORED_HALF, p.x + EXPLORED_HALF, p.y + EXPLORED_HALF};
            w->view->OnExploredChanged(r);
            break;
        }
        case UI_MSG_GUILD_JOINED:
        case UI_MSG_GUILD_CLEARED:
        case UI_MSG_GUILD_HALL_MAP: RefreshTags(w, false); break;
        case UI_MSG_GUILD_LIST: w->view->RefreshFrontier(); break;
        case UI_MSG_QUEST_UPDATED:
        case UI_MSG_QUEST_MARKER:
        case UI_MSG_QUEST_ACTIVATED: {
            const auto* notice = static_cast<const CharUiQuestNotice*>(data);
            if (!notice)
                break;
            uint32_t active = 0;
            // A notice about some other quest must not take over the marker of the active one.
            // With no active quest any notice may set it.
            if (!CharCliQuestGetActive(&active, nullptr, nullptr) || active == notice->questId)
                SetQuestMarker(w, notice->questId, notice->mapId, {notice->marker.x, notice->marker.y});
            break;
        }
        case UI_MSG_QUEST_SELECT_NONE: w->view->ClearMarkers(); break;
        case UI_MSG_QUEST_REMOVED: {
            const auto* quest = static_cast<const uint32_t*>(data);
            // Removing a quest whose marker is not on the map leaves the shown one alone.
            if (quest && static_cast<int32_t>(*quest) == w->view->MarkerId())
                w->view->ClearMarkers();
            break;
        }
        default: break;
    }
}

// Builds the object without touching child frames; OnCreate does that once the frame's slot is
// filled.
CGmMapWorld* Create(FrameId frame, uint32_t world) {
    ASSERTMSG(world < WORLDS, "world < WORLDS");
    auto* w = new CGmMapWorld;
    w->frame = frame;
    w->world = world;
    // Infinity marks that no mouse move has been seen yet.
    w->pressPoint = w->lastMouse = {INF, INF};
    const uint32_t* words = UiConstRowsGet()->world(world)->word;
    w->worldSize[0] = words[1] * 512;
    w->worldSize[1] = words[2] * 512;
    std::copy_n(words + 8, 4, w->bounds);
    w->view = new CGmMapView(world, GM_MAP_VIEW_ANIMATED);
    // Read now so that the first update measures from the creation of the window and not from 0.
    w->lastClockMs = s_clock ? s_clock() : 0;
    return w;
}

}  // namespace

// Mixes two views by the blend: the whole world, fitted by height in a frame at least as wide as
// tall and else by width, and one map pixel per frame unit around the centre. For a world 2048
// high in a frame of 1024 by 1024, the width is 2048 at blend 0, 1536 at 0.5 and 1024 at 1.
const float* GmMapWorldGetVisibleRect(CGmMapWorld* w) {
    if (w->visibleValid)
        return w->visible;
    const uint32_t* B = w->bounds;
    const float W = w->frameSize.x, H = w->frameSize.y, t = w->blend;
    const float bw = static_cast<float>(B[2] - B[0]), bh = static_cast<float>(B[3] - B[1]);
    const float k = H <= W ? bh / H : bw / W;
    const Coord2f c = w->centre.value;
    const float cx = c.x * t + static_cast<float>(B[0] + B[2]) / 2 * (1 - t);
    const float cy = c.y * t + static_cast<float>(B[1] + B[3]) / 2 * (1 - t);
    const float hw = (W * k * (1 - t) + W * t) / 2, hh = (H * k * (1 - t) + H * t) / 2;
    w->visible[0] = cx - hw;
    w->visible[1] = cy - hh;
    w->visible[2] = cx + hw;
    w->visible[3] = cy + hh;
    w->visibleValid = true;
    return w->visible;
}

// Frame y runs up and map y runs down, hence the 1 - y. With {100, 200, 300, 400} visible, the
// frame's origin gives (100, 400).
Coord2f GmMapWorldFrameToMap(CGmMapWorld* w, Coord2f f) {
    const float* v = GmMapWorldGetVisibleRect(w);
    ASSERTMSG(v[0] <= v[2] && v[1] <= v[3], "MathRectIsValid(rect)");
    return {v[0] + f.x / w->frameSize.x * (v[2] - v[0]), v[1] + (1 - f.y / w->frameSize.y) * (v[3] - v[1])};
}

// The inverse of GmMapWorldFrameToMap. It divides by the visible extent, so the frame must have a
// size by then. Points outside the view give results outside the frame.
Coord2f GmMapWorldMapToFrame(CGmMapWorld* w, Coord2f m) {
    const float* v = GmMapWorldGetVisibleRect(w);
    ASSERTMSG(v[0] <= v[2] && v[1] <= v[3], "MathRectIsValid(rect)");
    return {(m.x - v[0]) / (v[2] - v[0]) * w->frameSize.x, (1 - (m.y - v[1]) / (v[3] - v[1])) * w->frameSize.y};
}

// The record's own point comes first, and (0, 0) there means none; then the middle of the map's
// rectangle is used. The id must be below MISSIONS.
Coord2f GmMapWorldGetAreaPoint(uint32_t mapId) {
    const Coord2f p = RecordPoint(mapId);
    if (p.x != 0 || p.y != 0)
        return p;
    uint32_t r[4];
    GmMapGetMapRect(r, mapId);
    return {static_cast<float>(r[0] + r[2]) / 2, static_cast<float>(r[1] + r[3]) / 2};
}

// Passing null goes back to the time from the update messages.
void GmMapWorldSetClock(uint32_t (*nowMs)()) {
    s_clock = nowMs;
}

// Forgets the player's point, which otherwise outlives the windows. A zoomable map opened next
// without a valid agent then starts with the whole world.
void GmMapWorldReset() {
    s_playerPoint = {0, 0};
}

CGmMapWorld* GmMapWorldGet(FrameId frame) {
    // The class is checked before asking, because MapWindowProc answers the same message with a
    // CGmMapWindow.
    if (!frame || !FrameHasClass(frame, GmMapWorldProc))
        return nullptr;
    CGmMapWorld* w = nullptr;
    FrameSendMsg(frame, GM_MAP_WINDOW_MSG_GET, nullptr, &w);
    return w;
}

uintptr_t GmMapWorldProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *static_cast<FrameClassCreateMsg*>(data)->styles |= FRAME_STYLE_NORMALIZED;
        return FrameCallBaseProc(hdr, data, result);
    }
    // Without an object, before creation or after destruction, the base procedure takes the
    // message, so the cases below need no test of w.
    if (!hdr->param || (hdr->msgId != FRAME_MSG_CREATE && !*hdr->param))
        return FrameCallBaseProc(hdr, data, result);
    CGmMapWorld* w = hdr->msgId == FRAME_MSG_CREATE ? nullptr : static_cast<CGmMapWorld*>(*hdr->param);
    const auto* mouse = static_cast<const FrameMouseMsg*>(data);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The creation data is a pointer whose value is the world's number, not the address of
            // one.
            const auto world = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*static_cast<void* const*>(data)));
            w = Create(hdr->frameId, world);
            *hdr->param = w;
            OnCreate(w);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete w->view;
            delete w;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_KEY_DOWN:
            if (data && OnKeyDown(w, *static_cast<const FrameKeyMsg*>(data)))
                return 1;
            break;
        case FRAME_MSG_MOUSE_DOWN: OnMouseDown(w, *mouse); return 0;
        case FRAME_MSG_MOUSE_MOVE: OnMouseDrag(w, *mouse); return 0;
        case FRAME_MSG_MOUSE_UP:
            // Unlike the small map window, a drag goes on until both the left and the right button
            // are up.
            if (w->state == GM_MAP_WORLD_DRAGGING && !(mouse->buttonState & (FRAME_MOUSE_LEFT | FRAME_MOUSE_RIGHT))) {
                w->state = GM_MAP_WORLD_ZOOMED_IN;
                TellTags(w);
                // The zoom cursor would promise something a world that cannot zoom does not do, so
                // there the cursor is cleared.
                if (w->zoomable)
                    SetCursor(w, ART_CURSOR_ZOOMED, CURSOR_HOT_SPOT);
                else
                    FrameClearCursor(w->frame);
            }
            return 0;
        case FRAME_MSG_MOUSE_WHEEL:
        case FRAME_MSG_MOUSE_HWHEEL:
            // Just a gamepad scrolls, and just the zoomed view; wheel messages from a mouse are
            // used up without effect. PanBy subtracts its delta, so a positive horizontal amount
            // moves the view to the right.
            if ((mouse->flags & SCROLL_FROM_GAMEPAD) && w->state == GM_MAP_WORLD_ZOOMED_IN) {
                float amount;
                std::memcpy(&amount, &mouse->button, sizeof amount);
                PanBy(w, hdr->msgId == FRAME_MSG_MOUSE_WHEEL ? Coord2f{0, amount} : Coord2f{-amount, 0});
            }
            return 0;
        case FRAME_MSG_CHILD_NOTIFY:
            if (data)
                OnChildNotify(w, *static_cast<const FrameNotifyMsg*>(data));
            return 0;
        case FRAME_MSG_RENDER_3D:
            w->view->Draw();
            w->view->DrawMarker();
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* layout = static_cast<const FrameLayoutMsg*>(data);
            OnLayout(w, layout->width, layout->height);
            return 0;
        }
        // Asks for all the space it is offered.
        case FRAME_MSG_MEASURE: {
            const auto* m = static_cast<const FrameMeasureMsg*>(data);
            *m->size = {m->width, m->height};
            return 0;
        }
        case FRAME_MSG_TIMER: {
            const uint32_t timer = static_cast<const FrameTimerMsg*>(data)->timerId;
            if (timer == GM_MAP_WORLD_TIMER_CLOSE) {
                // Both timers are meant to fire once, so each is stopped as it arrives.
                FrameKillTimer(w->frame, timer);
                // Closing goes through the close button, so it takes the same way as a press on
                // it.
                if (const FrameId close = Child(w, GM_MAP_WORLD_CHILD_CLOSE))
                    FrameSendMsg(close, FRAME_MSG_EX, nullptr, nullptr);
            } else if (timer == GM_MAP_WORLD_TIMER_HOLD) {
                FrameKillTimer(w->frame, timer);
                // The state may have changed since the press, for example through the zoom key, so
                // it is tested again.
                if (w->state == GM_MAP_WORLD_ZOOMED_IN && w->zoomable)
                    BeginZoomOut(w);
            }
            return 0;
        }
        case FRAME_MSG_UPDATE: OnUpdate(w, data ? static_cast<const FrameUpdateMsg*>(data)->smoothed : 0.0f); return 0;
        case FRAME_MSG_EX:
            // The data pointer acts as a switch: anything but null turns mouse and gamepad input
            // on, null turns it off.
            if (data) {
                FrameSetMouseFlags(w->frame, MOUSE_FLAGS, 0);
                FrameSetGamepadFlags(w->frame, GAMEPAD_FLAGS, 0);
            } else {
                FrameSetMouseFlags(w->frame, 0, MOUSE_FLAGS);
                FrameSetGamepadFlags(w->frame, 0, GAMEPAD_FLAGS);
            }
            return 0;
        case GM_MAP_WINDOW_MSG_GET: *static_cast<CGmMapWorld**>(result) = w; return 0;
        default:
            // Every UI message ends here, including ids that OnUiMessage does not know.
            if (hdr->msgId >= FRAME_UI_MSG) {
                OnUiMessage(w, hdr->msgId, data);
                return 0;
            }
            break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

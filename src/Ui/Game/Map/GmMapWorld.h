// The world travel map: the game view's full-window map of one world (its child 145). It
// shows the world zoomed in (one map pixel per frame unit, dragged with the mouse) or whole,
// with a 0.4 s smoothstep transition between the two; a location label on every area the
// character may see, the info pane of a clicked area, the player's arrow, a title, buttons,
// the gamepad guide and, for an area below the world's drawn bounds, an inset map beside it.
// Travel leaves as UI messages to the game frame; the map closes itself 0.5 s later.
// Policies:
// - Map points are map pixels of the world (x right, y down); frame points are the frame's
//   own units (y up from the bottom). The visible rectangle is cached and recomputed only
//   when the centre, the size or the blend changed.
// - Labels outside the visible rectangle widened by 200 x 100 frame units are destroyed, not
//   hidden; they are disabled while dragging and during transitions.
// - The player's last map point outlives the window (the next opening starts there).
// - Travel never goes to a map that is always known (flag 0x10000), and a guild hall is
//   travelled to with the player's guild record.
// Interface thread only.
#pragma once

#include "Base/Rtl/RtlMath.h"
#include "Engine/Frame/FrApi.h"

#include <cstdint>

class CGmMapView;

uintptr_t GmMapWorldProc(const FrameMsgHdr* hdr, void* data, void* result);

// Mission client data words of a map: its rectangle inside the world map, in world-map
// texels (x0, y0, x1, y1), while in an outpost and in a game map, and its own minimap image.
inline constexpr uint32_t GM_MAP_WORD_OUTPOST_RECT = 18;
inline constexpr uint32_t GM_MAP_WORD_GAME_RECT = 22;
inline constexpr uint32_t GM_MAP_WORD_MINIMAP = 26;
inline constexpr uint32_t GM_MAP_FLAG_ALL_MARKERS = 0x40000;

// The player's arrow (art file) of the world map and the map window.
inline constexpr uint32_t GM_MAP_ART_ARROW = 0x1005E3A;

// Children by child code; a map's label is GM_MAP_WORLD_CHILD_TAG_FIRST + its map id.
enum : int32_t {
    GM_MAP_WORLD_CHILD_CLOSE = 0,
    GM_MAP_WORLD_CHILD_LEAVE_HALL = 1,
    GM_MAP_WORLD_CHILD_INSET_TOGGLE = 2,
    GM_MAP_WORLD_CHILD_TRAVEL_DIALOG = 3,
    GM_MAP_WORLD_CHILD_ARROW = 4,
    GM_MAP_WORLD_CHILD_INFO = 5,
    GM_MAP_WORLD_CHILD_GUIDE = 6,
    GM_MAP_WORLD_CHILD_INSET = 7,
    GM_MAP_WORLD_CHILD_TITLE = 8,
    GM_MAP_WORLD_CHILD_TAG_FIRST = 9,
};

enum : uint32_t {
    GM_MAP_WORLD_DRAGGING = 0,
    GM_MAP_WORLD_ZOOMED_IN = 2,
    GM_MAP_WORLD_WHOLE = 3,
    GM_MAP_WORLD_ZOOMING_IN = 4,
    GM_MAP_WORLD_ZOOMING_OUT = 5,
    GM_MAP_WORLD_CREATED = 6,
};

inline constexpr uint32_t GM_MAP_WORLD_KEY_GM_MOVE = 84;  // with Control and Shift
inline constexpr uint32_t GM_MAP_WORLD_KEY_INSET = 182;
inline constexpr uint32_t GM_MAP_WORLD_KEY_ZOOM = 314;
inline constexpr uint32_t GM_MAP_WORLD_TIMER_CLOSE = 0;
inline constexpr uint32_t GM_MAP_WORLD_TIMER_HOLD = 1;
inline constexpr float GM_MAP_WORLD_ZOOMABLE_BEYOND = 2048.0f;  // map pixels
inline constexpr uint32_t GM_MAP_WORLD_NOTIFY_CLOSE = 7;         // to the game view
// Asks the travel dialog (child 3) for its {map id, territory, language, district}.
inline constexpr uint32_t GM_MAP_WORLD_DIALOG_MSG_GET = 94;
inline constexpr uint32_t GM_MAP_WORLD_DIALOG_NOTIFY_TRAVEL = 12;

struct GmMapWorldDialogTravel {
    uint32_t mapId;
    int32_t territory;
    int32_t language;
    uint32_t district;
};

// The window's object, read by its tests.
struct CGmMapWorld {
    FrameId frame = 0;
    uint32_t world = 0;
    bool zoomable = false;
    Coord2f pressPoint;
    MathSmoothState2 centre{0.25f, {}, {}, {}};
    Coord2f frameSize{1.0f, 1.0f};
    float blend = 0;  // 1 zoomed in, 0 the whole world
    float visible[4] = {};
    bool visibleValid = false;
    uint32_t worldSize[2] = {};
    uint32_t bounds[4] = {};
    Coord2f lastMouse;
    CGmMapView* view = nullptr;
    bool areaOffWorld = false;
    uint32_t state = GM_MAP_WORLD_CREATED;
    float time = 1.0f;  // 0..1 through a transition
    uint32_t area[4] = {};
    uint32_t phase = 3;
    uint32_t lastClockMs = 0;
};

// The window object of the frame; null for another frame.
CGmMapWorld* GmMapWorldGet(FrameId frame);
// The visible rectangle of map pixels (x0, y0, x1, y1), recomputed when invalid.
const float* GmMapWorldGetVisibleRect(CGmMapWorld* w);
Coord2f GmMapWorldFrameToMap(CGmMapWorld* w, Coord2f framePoint);
Coord2f GmMapWorldMapToFrame(CGmMapWorld* w, Coord2f mapPoint);
// A map's point on the world: its record point, else the centre of its rectangle.
Coord2f GmMapWorldGetAreaPoint(uint32_t mapId);
// The window steps its transitions by this clock's milliseconds between updates instead of
// the update's own elapsed time (null: the update's time).
void GmMapWorldSetClock(uint32_t (*nowMs)());
// Forgets the player's remembered map point (start-up state).
void GmMapWorldReset();

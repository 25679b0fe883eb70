// The map window: the player's surroundings on the world map (or on the area's own map
// image), centred on the player and following them, with the character's map markers, the
// hero flags and, for observers, a dot per agent drawn by layers over one camera. The free
// window (the start menu's) pans and zooms between 1 and 3.5 and keeps its zoom in the
// game-UI context; the inset (style GM_MAP_WINDOW_INSET, the world travel map's child for
// areas off the world's bounds) stays at zoom 1 on the area and draws a callout toward its
// anchor.
// Policies: mouse points are normalised (-1..1, y up); map points are map pixels (x right,
// y down), placed at model point (x, -y). The centre glides on a spring of 1 s toward its
// target; user actions move it at once. The visible area never leaves the camera's bounds.
// Interface thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

inline constexpr uint32_t GM_MAP_WINDOW_INSET = 0x1000;  // frame style: the inset variant
inline constexpr float GM_MAP_ZOOM_MIN = 1.0f;
inline constexpr float GM_MAP_ZOOM_MAX = 3.5f;
inline constexpr float GM_MAP_ZOOM_IMAGE = 2.5f;
inline constexpr float GM_MAP_ZOOM_STEP = 0.5f;
inline constexpr uint32_t GM_MAP_KEY_ZOOM_IN = 313;
inline constexpr uint32_t GM_MAP_KEY_ZOOM_OUT = 314;
inline constexpr uint32_t GM_MAP_NOTIFY_DROP = 7;  // to the parent, data: the game point (2 floats)
inline constexpr uint32_t GM_MAP_TEXT_TITLE = 699;
inline constexpr uint32_t GM_MAP_TEXT_TITLE_NAMED = 55784;

// Messages of the window: FRAME_MSG_EX takes the anchor point (two floats in the parent's
// coordinates) the inset's callout points at; GM_MAP_WINDOW_MSG_GET answers the window object.
inline constexpr uint32_t GM_MAP_WINDOW_MSG_ANCHOR = FRAME_MSG_EX;
inline constexpr uint32_t GM_MAP_WINDOW_MSG_GET = FRAME_MSG_EX + 1;

// Broadcast when an observer picks an agent on the map: {mode 3 double click, else 6; agent}.
// (Moves to the UI message registry.)
inline constexpr uint32_t UI_MSG_OBSERVE_AGENT = FRAME_UI_MSG + 0x169;
struct GmMapObserveAgent {
    uint32_t mode, agent;
};
inline constexpr uint32_t GM_MAP_OBSERVE_CLICK = 6;
inline constexpr uint32_t GM_MAP_OBSERVE_DOUBLE_CLICK = 3;

// The view transform of a map window and what it shows: the area's rectangle on the world
// map (map pixels), the bounds the visible area stays in, and the centre's spring.
class CGmMapCamera {
public:
    explicit CGmMapCamera(FrameId frame);
    virtual ~CGmMapCamera() = default;
    CGmMapCamera(const CGmMapCamera&) = delete;
    CGmMapCamera& operator=(const CGmMapCamera&) = delete;

    // The size and centre the view transform uses.
    virtual void FitToScreen(Coord2f* size, Coord2f* centre) = 0;
    virtual float GetZoom() const = 0;
    virtual bool IsFree() const { return false; }
    virtual void SetCentre(Coord2f point, bool immediate) = 0;

    // Clamps to [1, 3.5], keeps it in the game-UI context and re-clamps the centre.
    void SetZoom(float zoom);
    Coord2f NormalizedToMap(Coord2f p) const;
    Coord2f MapToGame(Coord2f p) const;
    Coord2f GameToMap(float x, float y) const;
    // The view agent's (else the view marker's) point; the last one found when neither exists.
    Coord2f GetFocusPoint();
    // Projection and view transform for drawing in model space.
    void ApplyViewTransforms();
    Coord2f ClampCentre(Coord2f p) const;
    // True when the game point lies inside the current map's rectangle.
    static bool InsideMap(Coord2f game);

    Coord2f m_focus{};
    FrameId m_frame;
    Coord2f m_size{};
    MathSmoothState2 m_centre{1.0f, {}, {}, {}};
    uint32_t m_bounds[4] = {};
    uint32_t m_world = 0;
    uint32_t m_area[4] = {};
};

// A drawing layer of the map window; the base does nothing.
class CGmMapLayer {
public:
    explicit CGmMapLayer(CGmMapCamera* camera) : m_camera(camera) {}
    virtual ~CGmMapLayer() = default;
    CGmMapLayer(const CGmMapLayer&) = delete;
    CGmMapLayer& operator=(const CGmMapLayer&) = delete;

    virtual void Update(float) {}
    virtual bool OnMouseDown(const FrameMouseMsg&) { return false; }
    virtual void OnMouseMove(const FrameMouseMsg&) {}
    virtual void OnUiMessage(uint32_t, const void*) {}
    virtual void OnZoomChanged() {}
    virtual void Render() {}
    virtual void RenderTop() {}

protected:
    CGmMapCamera* m_camera;
};

struct CGmMapWindow {
    Coord2f size{};
    bool dragging = false;
    Coord2f lastMouse{};
    FrameId frame = 0;
    Coord2f lastFocus{};
    TArray<CGmMapLayer*> layers{64};
    float arrowOpacity = 1.0f;
    HGrModel arrow = nullptr;
    float followDelay = 0;
    CGmMapCamera* camera = nullptr;
    Coord2f anchor{};
};

// Whether a map point can be drawn: finite and within a million map pixels of the origin.
// Points from the server beyond that (a marker at 1e30) are not placed: the renderer's
// bounds cannot hold them.
bool GmMapPointPlaceable(Coord2f p);

uintptr_t MapWindowProc(const FrameMsgHdr* hdr, void* data, void* result);
// The window's coded title: text 699, named after the area when it has a name text.
const char16_t* GmMapWindowTitle(uint32_t nameId);
// The window object of a map window frame.
CGmMapWindow* GmMapWindowGet(FrameId frame);
// Whether the current area shows its own map image instead of the world map: always for an
// observer, else in a game map whose record names an image and whose flags have 0x40000.
bool GmMapUsesMissionImage();

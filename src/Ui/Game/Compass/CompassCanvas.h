// The compass layer on which the party communicates: pings (a ring pulsing three times with
// an icon, three seconds long), the icons of the placed command flags (the party's and seven
// heroes'), and freehand drawings that are sent to the party as knots and fade over five
// seconds. A click without movement becomes a ping that the party sees too.
// Policies: at most COMPASS_MAX_PINGS pings at once (more are dropped). Local knots are taken
// at most every 25 ms and sent every 250 ms in messages of at most 16 knots. Remote drawings
// are capped per sender and in points overall, so no peer can grow the table (or the 16-bit
// ribbon indices) without end; what goes beyond is dropped with a log line. Time comes from
// the canvas clock (TimeGetMs unless a test sets its own).
#pragma once

#include "Base/Rtl/RtlMath.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Frame/FrApi.h"
#include "Ui/Game/Compass/CompassInt.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct CompassCanvas;
using HFrameImageList = HandleRec*;

inline constexpr uint32_t COMPASS_MAX_PINGS = 8;
inline constexpr uint32_t COMPASS_PING_RED = 0xFFFF0000;
inline constexpr uint32_t COMPASS_PING_ICON_ART = 50468, COMPASS_PING_RING_ART = 49225, COMPASS_DRAWING_ART = 50465;
inline constexpr uint32_t COMPASS_PING_SOUND = 63533, COMPASS_FLAG_SOUND = 50466;
inline constexpr float COMPASS_PING_RADIUS = 0.375f;  // pings and drawings stay inside it
inline constexpr uint32_t COMPASS_KNOT_MS = 25, COMPASS_SEND_MS = 250;
inline constexpr float COMPASS_KNOT_UNITS = 96;  // world units of one knot step
inline constexpr float COMPASS_DRAWING_LIFE = 5;  // seconds of a point
inline constexpr uint32_t COMPASS_REMOTE_DRAWINGS_PER_PLAYER = 8, COMPASS_REMOTE_POINTS = 4096;
inline constexpr uint32_t COMPASS_PREVIEW_PLAYER = 0xFFFFFFFF, COMPASS_PREVIEW_COLOR = 0xFFFFFF20;

struct CompassPingView {
    uint32_t agent;
    Coord2f world;
    Coord2f iconAt;    // in the frame
    float ringRadius;  // of the full disc
    uint32_t ringAlpha, iconAlpha;
    bool sound;
};
struct CompassFlagView {
    bool shown;
    Coord2f world;
    Coord2f at;  // in the frame
    uint32_t image;
};
struct CompassDrawingView {
    uint32_t player, id, color;
    std::vector<Coord2f> world;
    std::vector<float> age;
};
// What the canvas holds after its last update.
struct CompassCanvasView {
    std::vector<CompassPingView> pings;
    CompassFlagView flags[8];
    std::vector<CompassDrawingView> drawings;
    std::vector<Coord2f> points;  // the last tick's drawn points and their intensities
    std::vector<float> intensities;
    uint32_t vertices, indices;
    uint32_t localId;
    size_t outgoing;  // knots waiting to be sent
};

CompassCanvas* CompassCanvasCreate(FrameId compass, const FrameRect& rect, HFrameImageList flagImages);
void CompassCanvasPlace(CompassCanvas* canvas, const FrameRect& rect);
// Drawings to content layer 4; pings (ring, then icon) and flag icons to 8.
void CompassCanvasAddContent(CompassCanvas* canvas, FrameId frameId);
bool CompassCanvasHitTest(const CompassCanvas* canvas, Coord2f point);
void CompassCanvasAddPing(CompassCanvas* canvas, Coord2f world, uint32_t color);
// A ping at a point in knot units (96 world units each).
void CompassCanvasAddPingAt96(CompassCanvas* canvas, int32_t x, int32_t y, uint32_t color);
// A red ping that follows the agent while it exists (agent 0 is ignored).
void CompassCanvasAddAgentPing(CompassCanvas* canvas, uint32_t agent);
// A flag moved: agent 0 is the party flag, else an active hero's; a position with no finite
// coordinate and plane 0 clears it.
void CompassCanvasFlagMoved(CompassCanvas* canvas, uint32_t agent, const AgentPoint& position, bool onMarker);
// The tick: pings, flags, then the drawings' sending and ribbons.
void CompassCanvasUpdate(CompassCanvas* canvas, Coord2f centre, Coord2f rotation);
// Local drawing with the mouse, at points of the frame.
void CompassCanvasDrawBegin(CompassCanvas* canvas, Coord2f point);
void CompassCanvasDrawContinue(CompassCanvas* canvas, Coord2f point);
void CompassCanvasDrawEnd(CompassCanvas* canvas, Coord2f point);
// A party member's knots (signed 16-bit x, y pairs as 32-bit words).
void CompassCanvasAddKnots(CompassCanvas* canvas, uint32_t player, uint32_t id, uint32_t count, const int32_t* knots);
// Replaces the preview drawing with these world points.
void CompassCanvasSetPreview(CompassCanvas* canvas, uint32_t count, const Coord2f* world);
const CompassCanvasView& CompassCanvasGetView(const CompassCanvas* canvas);
void CompassCanvasDestroy(CompassCanvas* canvas);

// The canvas clock in ms (null: TimeGetMs).
void CompassCanvasSetClock(uint32_t (*nowMs)());

// The ribbons of drawings: counts[d] points of drawing d (each at least 2) in order, with an
// intensity per point and a colour per drawing; vertex pairs along a Catmull-Rom spline kept
// within the 0.375 circle of rect, and two triangles per pair after each drawing's first.
void CompassRibbonBuild(const Coord2f* points, const float* intensities, const uint32_t* colors,
                        const uint32_t* counts, uint32_t drawings, const FrameRect& rect,
                        std::vector<CompassVertex>* vertices, std::vector<uint16_t>* indices);

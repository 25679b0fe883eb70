// The compass: the round minimap of the game HUD (child 14 of the game view). It shows the
// ground 4500 world units around the viewed character (or the observed one, or the marker
// the views are centred on), the map markers, nearby agents, the target, the active quest
// and a dial, turning with the camera unless the compass is locked north-up. The frame owns
// its layers (CompassMap, CompassMarker, CompassTarget, CompassModel), made on the first
// paint, and answers the control messages below for other frames.
#pragma once

#include "Base/Rtl/RtlMath.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"

#include <cstdint>

struct CompassMap;
struct CompassMarker;
struct CompassModel;
struct CompassTarget;
struct CompassAIControl;
struct CompassCanvas;

// Command flags: 0 the party's, 1..7 the active heroes'; AI_COMMAND_FLAGS none.
inline constexpr uint32_t AI_COMMAND_FLAGS = 8;

// Control messages (FRAME_MSG_EX on).
enum : uint32_t {
    COMPASS_MSG_PLACE_FLAG_AT_SCREEN = FRAME_MSG_EX,  // data: screen point; result: 1 when a flag was armed
    COMPASS_MSG_PLACE_FLAG_AT_POINT,                  // data: world point (x, y)
    COMPASS_MSG_IS_FLAG_ARMED,                        // result: 1 when a flag is armed
    COMPASS_MSG_SET_PREVIEW_STROKE,                   // data: CompassPreviewStroke
    COMPASS_MSG_ARM_FLAG,                             // data: flag 0..8
    COMPASS_MSG_CLEAR_FLAGS,
    COMPASS_MSG_GET_ARMED_FLAG,                       // result: the armed flag
    COMPASS_MSG_IS_FLAG_PLACED,                       // data: the flag; result: 1 when on the ground
    COMPASS_MSG_GET_STATE,                            // result: CompassState (tests and the game view)
};

// Data of COMPASS_MSG_SET_PREVIEW_STROKE: world points of the preview drawing.
struct CompassPreviewStroke {
    uint32_t count;
    const Coord2f* points;
};
// Bit of a drop's double-click word that asks to clear the flag instead of placing it.
inline constexpr uint32_t COMPASS_DROP_CLEAR = 0x1;

// What the compass shows now.
struct CompassState {
    FrameRect rect;      // the layers' rectangle
    Coord2f centre;      // the world point at the middle
    Coord2f rotation;    // (0, 1) when locked, else the view direction
    Coord2f viewDir;
    uint32_t armedFlag;
    CompassMap* map;     // each null until the first paint
    CompassMarker* markers;
    CompassTarget* target;
    CompassModel* dial;
    CompassAIControl* ai;  // null until the player commands heroes in a game map
    CompassCanvas* canvas;
};

uintptr_t CompassProc(const FrameMsgHdr* hdr, void* data, void* result);
void CompassGetState(FrameId compass, CompassState* out);
// Sends a placed flag (0..7) back to nowhere; AI_COMMAND_FLAGS clears every placed flag.
void CompassFlagClear(uint32_t flag);

// The compass's hero-command buttons: an arc along the bottom of the disc with the party's
// flag, the flags of the first three active heroes and a button that clears every placed
// flag. The control draws the buttons in their states, tells which one lies under a point,
// tracks the hovered one and keeps its tooltip; the compass turns its answers into arming,
// placing and clearing flags. Heroes 4..7 have flags but no button.
#pragma once

#include "Base/Rtl/RtlMath.h"
#include "Engine/Frame/FrApi.h"

#include <cstdint>

struct CompassAIControl;
using HFrameImageList = HandleRec*;

inline constexpr uint32_t COMPASS_AI_BUTTONS = 4;
inline constexpr uint32_t COMPASS_AI_NONE = 8;  // no button (or the clear button, with clear set)
inline constexpr uint32_t COMPASS_AI_TIP_NONE = 7;
inline constexpr uint32_t COMPASS_AI_RING_ART = 256680;

// Images of the button image list by state (index into the list).
inline constexpr uint32_t COMPASS_AI_IMAGE_PLACED = 8, COMPASS_AI_IMAGE_HOVER = 4, COMPASS_AI_IMAGE_HOVER_SET = 12;
inline constexpr uint32_t COMPASS_AI_IMAGE_ARMED = 16, COMPASS_AI_IMAGE_UNAVAILABLE = 20;
inline constexpr uint32_t COMPASS_AI_IMAGE_CLEAR = 24, COMPASS_AI_IMAGE_CLEAR_HOVER = 25;
inline constexpr uint32_t COMPASS_AI_IMAGE_CLEAR_OFF = 26;

// What the control drew last (tests and the golden's checks).
struct CompassAIControlView {
    uint32_t images[COMPASS_AI_BUTTONS];
    uint32_t clearImage;
    uint32_t hover;  // 0..3 or COMPASS_AI_NONE
    bool clearHover;
    uint32_t tipState;  // 0..7
};

// The control of square size (a, a); takes a handle of its own on the button images.
CompassAIControl* CompassAIControlCreate(Coord2f size, HFrameImageList buttonImages);
void CompassAIControlResize(CompassAIControl* control, Coord2f size);
// Ring, buttons and clear button to the compass frame's content, then the tooltip.
void CompassAIControlPaint(CompassAIControl* control, FrameId compass);
// Whether a flag (0 party, 1..7 heroes) can be commanded in this map with these heroes.
bool CompassAIControlFlagAvailable(uint32_t flag);
// Whether any flag 0..7 stands on the ground (asked of the compass).
bool CompassAIControlAnyFlagPlaced(FrameId compass);
// The button under a point of the frame: 0..3, or COMPASS_AI_NONE (*clear set for the
// clear button, which counts only while a flag is placed).
uint32_t CompassAIControlButtonAt(const CompassAIControl* control, FrameId compass, Coord2f point, bool* clear);
// True over a hovered button or on the lower half of the button band.
bool CompassAIControlHitTest(const CompassAIControl* control, FrameId compass, Coord2f point);
void CompassAIControlHover(CompassAIControl* control, FrameId compass, Coord2f point);
// The button under the point; *unavailable when its flag cannot be commanded (or, for the
// clear button, when nothing is placed).
uint32_t CompassAIControlClick(const CompassAIControl* control, FrameId compass, Coord2f point, bool* clear,
                               bool* unavailable);
// The mouse left (entered false): no hover.
void CompassAIControlLeave(CompassAIControl* control, FrameId compass, bool entered);
const CompassAIControlView& CompassAIControlGetView(const CompassAIControl* control);
void CompassAIControlDestroy(CompassAIControl* control);

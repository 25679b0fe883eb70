// The game's progress bars, four subclasses of the standard progress bar (CtlProgressProc):
// - action bars (loading, casting): four skins with a cross-fade, a frame and a flash;
// - the mission meter: a fill in a fading colour with a marker, a fading frame colour and
//   rate arrows;
// - the pulse bar: a plain fill that lights up and settles back on a critically damped spring;
// - stat bars (health, energy): skins and team colours with a cross-fade, a frame, the
//   number, rate arrows, a highlighted stretch and hover and target overlays.
// The base asks for drawing with CTL_PROGRESS_MSG_DRAW, whose mask names the content layers
// to build (0x10 fill, 0x20 second fill, 0x40 layer 6, 0x100 layer 8, 0x200 layer 9).
// Policies:
// - Fills are cut from shared fill images: a body stretched up to the value, the fill's end
//   at the value and a tail beyond it, clipped to the bar. A bar without a fill image (stat
//   skin 9, a team colour off skin 5, action skin 4) shows a magenta placeholder.
// - Fades run on FRAME_MSG_UPDATE, registered while one runs.
// - Rate arrows never cover the bar's text nor leave the bar.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

inline constexpr uint32_t UI_CTL_PROGRESS_ACTION_SKINS = 4;  // skin 4: none
inline constexpr uint32_t UI_CTL_PROGRESS_STAT_SKINS = 9;    // skin 9: no fill
inline constexpr uint32_t UI_CTL_PROGRESS_COLOR_IDS = 8;     // team colour 8: none
// Stat fill images: 0..9 by skin, then the team-coloured health fills; 18 none.
inline constexpr uint32_t FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST = 10;
inline constexpr uint32_t FILL_SOURCE_INDEX_TEAM_HEALTH_TERM = 18;
inline constexpr uint32_t FILL_SOURCE_INDICES = 18;

// Stat bar styles.
inline constexpr uint32_t UI_CTL_PROGRESS_STAT_STYLE_TEXT_OVERFLOW = 0x8000;
inline constexpr uint32_t UI_CTL_PROGRESS_STAT_STYLE_SLIM_FRAME = 0x10000;
inline constexpr uint32_t UI_CTL_PROGRESS_STAT_STYLE_FAINT = 0x20000;
inline constexpr uint32_t UI_CTL_PROGRESS_STAT_STYLE_CUT_LEFT = 0x40000;
inline constexpr uint32_t UI_CTL_PROGRESS_STAT_STYLE_CUT_RIGHT = 0x80000;

// Control messages (the base's 84..93 are CtlProgress.h's).
enum : uint32_t {
    UI_CTL_PROGRESS_ACTION_MSG_FLASH_0 = 94,
    UI_CTL_PROGRESS_ACTION_MSG_FLASH_1 = 95,
    UI_CTL_PROGRESS_ACTION_MSG_SET_SKIN = 96,  // data: the skin 0..4
    UI_CTL_PROGRESS_METER_MSG_FILL_COLOR = 94,    // data: const uint32_t* ARGB
    UI_CTL_PROGRESS_METER_MSG_BORDER_COLOR = 95,  // data: const uint32_t* ARGB
    UI_CTL_PROGRESS_METER_MSG_ARROWS = 96,        // data: the signed arrow count
    UI_CTL_PROGRESS_PULSE_MSG_PULSE = 94,
    UI_CTL_PROGRESS_PULSE_MSG_SET_COLOR = 95,  // data: the ARGB word
    UI_CTL_PROGRESS_STAT_MSG_HOVER = 94,       // data: on/off (overlay bit 0x1)
    UI_CTL_PROGRESS_STAT_MSG_HIGHLIGHT = 95,   // data: the value from which the highlight runs
    UI_CTL_PROGRESS_STAT_MSG_ARROWS = 96,      // data: the signed arrow count
    UI_CTL_PROGRESS_STAT_MSG_TARGET = 97,      // data: on/off (overlay bit 0x2)
    UI_CTL_PROGRESS_STAT_MSG_SET_SKIN = 98,    // data: the skin 0..9
    UI_CTL_PROGRESS_STAT_MSG_SET_COLOR = 99,   // data: the team colour id 0..8
};

uintptr_t UiCtlProgressActionProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t UiCtlProgressMeterProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t UiCtlProgressPulseProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t UiCtlProgressStatProc(const FrameMsgHdr* hdr, void* data, void* result);

// ---- The pieces, for the bars and their tests ----

// 1 when length <= 0, else with c = 1 - left / length, 3c^2 - 2c^3 clamped to 0..1.
float UiCtlProgressSmoothstep(float left, float length);
// from at left 0.5, to at left 0; between, each channel eased with the smoothstep, rounded.
uint32_t UiCtlProgressColorFade(uint32_t from, uint32_t to, float left);
// The stat fill image of a skin and team colour; FILL_SOURCE_INDICES for none.
uint32_t UiCtlProgressStatFillSource(uint32_t skin, uint32_t colorId);

// A fill laid over a bar: up to three quads side by side (body, end, tail) from x[0] to
// x[quads], with their horizontal texel positions in the fill image.
struct UiCtlProgressFillShape {
    uint32_t quads;
    float x[4];
    float texel[4];
};
// The shape of a fill image imageWidth texels wide with end widths end0 and end1 for value
// of maximum over x0..x1; no quads when nothing of it lies inside the bar.
void UiCtlProgressFillShapeOf(float x0, float x1, float imageWidth, float end0, float end1, float value,
                              float maximum, UiCtlProgressFillShape* out);

// The rate arrows' rectangles in rect (count = |arrows|, each arrowHeight high and 10/16 of
// it wide, right for arrows > 0): those that lie inside rect and outside the gap kept
// around the centre (textWidth + 2 arrow widths with a text, else 3). Returns how many were
// written (at most max).
uint32_t UiCtlProgressRateArrowRects(const FrameRect& rect, int32_t arrows, float arrowHeight, float textWidth,
                                     bool text, FrameRect* out, uint32_t max);

// One step of a critically damped spring towards target with smoothing time tau.
struct UiCtlProgressSpring {
    float value, target, velocity;
};
void UiCtlProgressSpringStep(UiCtlProgressSpring* spring, float tau, float dt);

// What a stat bar shows now (false when the frame is no stat bar).
struct UiCtlProgressStatState {
    uint32_t skin, colorId;
    uint32_t source, previousSource;
    float fadeLeft;
    uint32_t overlay;
    int32_t arrows;
    int32_t highlight;
};
bool UiCtlProgressStatGetState(FrameId frameId, UiCtlProgressStatState* out);
// What an action bar shows now (false when the frame is no action bar).
struct UiCtlProgressActionState {
    uint32_t skin, previousSkin;
    float fadeLeft;
    uint32_t flashState;
    float flashAlpha;
};
bool UiCtlProgressActionGetState(FrameId frameId, UiCtlProgressActionState* out);
// The pulse bar's spring (false when the frame is no pulse bar).
bool UiCtlProgressPulseGetState(FrameId frameId, UiCtlProgressSpring* out);

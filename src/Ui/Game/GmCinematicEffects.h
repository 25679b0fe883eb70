// The cinematic effects layer: the screen layer over the game view that dresses a running
// cinematic with two black letterbox bars, a skip button with the count of skip votes,
// subtitles, a title label and full-screen colour fades. The cinematic client drives it
// with UI messages; the only request it sends back is the skip. A privileged player can
// toggle the bars with Ctrl+Shift+B.
//
// Policies:
// - The layer itself takes no mouse hits; its children are made when first needed.
// - A start while a cinematic is shown, an end or a skip count without one are ignored
//   with a log line (the cinematic client's order is not the layer's to enforce).
// - A fade time that is negative or not finite counts as 0.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

// The bars on or off; data: const uint32_t* flag. It moves to the registry of UI message
// ids with the next change there.
inline constexpr uint32_t UI_MSG_CINEMATIC_BARS = 0x10000078;

// Styles of the layer: 0x1000 makes it start fully black.
inline constexpr uint32_t GM_CINEMATIC_STYLE_START_BLACK = 0x1000;

// Children.
enum : int32_t {
    GM_CINEMATIC_CHILD_BUTTON_SKIP = 0,
    GM_CINEMATIC_CHILD_IMAGE_BAR_BOTTOM = 1,
    GM_CINEMATIC_CHILD_IMAGE_BAR_TOP = 2,
    GM_CINEMATIC_CHILD_IMAGE_FADE = 3,
    GM_CINEMATIC_CHILD_LABEL = 4,
    GM_CINEMATIC_CHILD_TEXT_SKIP_COUNT = 5,
    GM_CINEMATIC_CHILD_TEXT_SUBTITLE = 6,
};

// Texts: the skip button's, the skip count's ({count} of {total}) and the title label's
// while a cinematic loads.
inline constexpr uint32_t GM_CINEMATIC_TEXT_SKIP = 755;
inline constexpr uint32_t GM_CINEMATIC_TEXT_SKIP_COUNT = 756;
inline constexpr uint32_t GM_CINEMATIC_TEXT_LOADING_TITLE = 47340;
inline constexpr uint32_t GM_CINEMATIC_TEXT_LOADING_SUBTITLE = 47341;

// The layer's record: its frame and the data word of the last start (0: started before the
// script was loaded, 1: a loaded script).
struct CGmCinematicEffects {
    FrameId m_frameId = 0;
    uintptr_t m_startParam = 0;
};

uintptr_t GmCinematicEffectsProc(const FrameMsgHdr* hdr, void* data, void* result);
// The record of the layer a message is for (fatal "ptr" when it has none).
CGmCinematicEffects* GmCinematicEffectsGet(const FrameMsgHdr* hdr);
// The height of each bar on a screen of that size: what the screen has beyond a 1.85 : 1
// picture, split in two, each at least H / 16 and at most H / 4.
float GmCinematicBarHeight(Coord2f screen);
// The margins windows keep their content inside while bars may show: x0 left, y0 bottom,
// x1 right, y1 top (the bar height of the current screen above and below).
void GmCinematicGetBarMargins(FrameRect* margins);

// The skip button (base: the game button): clicks on key action 302 and, with a gamepad,
// shows that key's glyph left of itself.
uintptr_t GmCinematicSkipBtnProc(const FrameMsgHdr* hdr, void* data, void* result);

// The game-styled standard controls: small subclasses that give the standard button, drop
// list, list, slider, scroll bar, scroll view and static text the game's art. Each names the
// standard procedure as its base, draws art for the content elements the base asks for,
// answers the insets and the metric messages, and leaves the behaviour to the base. None
// keeps an instance; art is named by archive file ids.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

// Button styles and class flags.
inline constexpr uint32_t UI_BTN_STYLE_SKINNED = 0x40000;  // art background and insets
inline constexpr uint32_t UI_BTN_STYLE_ART_A = 0x800000;   // with 0x4000: the first art pair
inline constexpr uint32_t UI_BTN_STYLE_ART_A2 = 0x4000;
inline constexpr uint32_t UI_BTN_STYLE_ART_B = 0x8000;     // the second art pair
inline constexpr uint32_t UI_BTN_CLASS_CHECK_SKIN = 0x1;
inline constexpr uint32_t UI_BTN_CLASS_WIDTH_100 = 0x2;
inline constexpr uint32_t UI_BTN_CLASS_WIDTH_120 = 0x4;

// Images of the shared check-box list: unchecked, pressed, checked, checked pressed, checked
// disabled, unchecked disabled.
enum : uint32_t {
    UI_BTN_CHECK_OFF = 0,
    UI_BTN_CHECK_OFF_PUSHED = 1,
    UI_BTN_CHECK_ON = 2,
    UI_BTN_CHECK_ON_PUSHED = 3,
    UI_BTN_CHECK_ON_DISABLED = 4,
    UI_BTN_CHECK_OFF_DISABLED = 5,
};

// The game button (base CtlBtnProc): its check image for a state.
uintptr_t UiCtlBtnProc(const FrameMsgHdr* hdr, void* data, void* result);
uint32_t UiCtlBtnCheckImage(bool enabled, bool pushed, bool checked);
// The art of the button's background for its styles, class flags and state.
uint32_t UiCtlBtnArt(uint32_t styles, uint32_t classFlags, bool enabled, bool lit);

// The game drop list (base CtlDropListProc) and its drop-down (base UiCtlListProc).
uintptr_t UiCtlDropListProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t UiCtlDropListItemProc(const FrameMsgHdr* hdr, void* data, void* result);
// The art of the drop list's box: the open art wins over the disabled one.
uint32_t UiCtlDropListArt(bool open, bool enabled);
// The game list (base CtlListProc).
uintptr_t UiCtlListProc(const FrameMsgHdr* hdr, void* data, void* result);
// The game slider (base CtlSliderProc).
uintptr_t UiCtlSliderProc(const FrameMsgHdr* hdr, void* data, void* result);
// The game scroll bar (base CtlScrollProc).
uintptr_t UiCtlScrollProc(const FrameMsgHdr* hdr, void* data, void* result);
// The game scroll view (base CtlViewProc): its bars are game scroll bars.
uintptr_t UiCtlViewProc(const FrameMsgHdr* hdr, void* data, void* result);
// Text on a field (base CtlTextProc).
uintptr_t UiCtlTextBoxProc(const FrameMsgHdr* hdr, void* data, void* result);

// The background panel: a class that windows add under their own procedure (no base).
// Its class flags choose the art; the overlay panel draws on layer 9 only and leaves the
// insets to the window.
inline constexpr uint32_t UI_PANEL_FLAG_OVERLAY = 0x1;
inline constexpr uint32_t UI_PANEL_FLAG_2 = 0x2;
inline constexpr uint32_t UI_PANEL_FLAG_4 = 0x4;
inline constexpr uint32_t UI_PANEL_FLAG_WIDE = 0x8;
inline constexpr uint32_t UI_PANEL_FLAG_10 = 0x10;
inline constexpr uint32_t UI_PANEL_FLAG_TINT = 0x20;
struct UiCtlPanelArtChoice {
    uint32_t art, operation, layer;
};
uintptr_t UiCtlPanelProc(const FrameMsgHdr* hdr, void* data, void* result);
UiCtlPanelArtChoice UiCtlPanelArt(uint32_t classFlags);

// The framed check box (base UiCtlTipProc): a check-skinned game button as child 0 made
// with the frame's styles above 0xfff plus 0x280 and the frame's create parameter; it
// passes control messages and the child's notifications from FRAME_NOTIFY_EX on, and
// takes no mouse hits while disabled.
uintptr_t UiCtlCheckFrameProc(const FrameMsgHdr* hdr, void* data, void* result);

// The triangular button (base CtlBtnProc): it hits only on one side of a diagonal. It asks
// itself for its shape with UI_TRIANGLE_MSG_GET_SHAPE (result: UiCtlTriangleShape, preset
// to direction 0 and fraction 0.5); the direction (0-3) picks the half of the rectangle,
// the fraction moves the diagonal.
inline constexpr uint32_t UI_TRIANGLE_MSG_GET_SHAPE = 95;
struct UiCtlTriangleShape {
    uint32_t direction;
    float fraction;
};
uintptr_t UiCtlTriangleBtnProc(const FrameMsgHdr* hdr, void* data, void* result);
// Whether a point of the inner area (y up) hits a triangle of that shape.
bool UiCtlTriangleHit(uint32_t direction, float fraction, float x, float y, float width, float height);

// Text colours of the family.
inline constexpr uint32_t UI_CTL_TEXT_ENABLED = 0xffffffff;
inline constexpr uint32_t UI_CTL_TEXT_DISABLED = 0xffa0a0a0;

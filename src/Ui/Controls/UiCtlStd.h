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

// Text colours of the family.
inline constexpr uint32_t UI_CTL_TEXT_ENABLED = 0xffffffff;
inline constexpr uint32_t UI_CTL_TEXT_DISABLED = 0xffa0a0a0;

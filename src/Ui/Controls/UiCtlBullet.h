// Small classes that put the game's look on standard controls: a two-state bullet image,
// the auto-complete edit field and its drop-down list, the tabbed page control with its
// tab buttons and page body, a text label, and a panel that brightens while the mouse is
// over it. Each names a standard procedure as its base or is added over one.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

// The bullet (base CtlImageListProc): image 0 while set, 1 while not; always 10 x 10.
enum : uint32_t {
    UI_BULLET_MSG_SET_STATE = 88,  // data: the flag itself
};
uintptr_t UiCtlBulletProc(const FrameMsgHdr* hdr, void* data, void* result);
// An item of a selectable frame list (create parameter: the coded text). For now the game's
// selectable text row itself: the game's controls give a bullet item no look beyond its text.
uintptr_t UiCtlBulletItemProc(const FrameMsgHdr* hdr, void* data, void* result);

// The auto-complete field (base CtlEditAutoCompleteProc, the game edit box added over it)
// and its list (base UiCtlViewProc), whose art turns over when it opens above the field.
uintptr_t UiCtlAutoCompleteEditProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t UiCtlAutoCompleteListProc(const FrameMsgHdr* hdr, void* data, void* result);
// Whether a list opens above its field: its middle lies above the field's.
bool UiCtlAutoCompleteOpensUp(FrameId list);

// The tabbed page control (base CtlPageProc); the page control adds the tab button class
// over each tab and the page body class over each page.
uintptr_t UiCtlPageProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t UiCtlTabBtnProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t UiCtlPageBodyProc(const FrameMsgHdr* hdr, void* data, void* result);

// The label (base CtlTextProc): text style 8; style UI_LABEL_STYLE_PADDED adds half a line
// above and below.
inline constexpr uint32_t UI_LABEL_STYLE_PADDED = 0x20000;
uintptr_t UiCtlLabelProc(const FrameMsgHdr* hdr, void* data, void* result);

// The hover panel: added over a frame (class flags 0), followed by UiCtlPanelProc; at 70 %
// opacity, fading to full over 0.2 s while the mouse is over it or anything inside it.
uintptr_t UiCtlHoverPanelProc(const FrameMsgHdr* hdr, void* data, void* result);

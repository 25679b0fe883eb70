// Two small buttons on the game button: the expand button, a check button drawn as a
// plus (closed) or minus (open) icon that checks itself on click, used by group headers;
// and the small button, a compact push button that shows a mark while checked, used by
// the input-method page buttons.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

// The expand button (base UiCtlBtnProc, styles CTL_BTN_STYLE_CHECK | CTL_BTN_STYLE_CLICK_ON_DOWN added).
uintptr_t UiCtlBtnExpandProc(const FrameMsgHdr* hdr, void* data, void* result);
// Its icon: 0 closed, 1 closed hovered, 2 open, 3 open hovered.
uint32_t UiCtlBtnExpandImage(bool checked, bool hovered);

// The small button (base UiCtlBtnProc): a background only while pushed or hovered.
uintptr_t UiCtlSmallBtnProc(const FrameMsgHdr* hdr, void* data, void* result);
// Its insets while pushed or not (x0, y0, x1, y1 sides).
void UiCtlSmallBtnInsets(bool pushed, float insets[4]);

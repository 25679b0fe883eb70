// The animated selection frame: a moving border inside a frame marking the selected item.
// For now a plain frame (its border model and timer come later); the colour picker's
// swatches already show and hide it.
#pragma once

#include "Engine/Frame/FrApi.h"

uintptr_t UiCtlAnimSelectionProc(const FrameMsgHdr* hdr, void* data, void* result);

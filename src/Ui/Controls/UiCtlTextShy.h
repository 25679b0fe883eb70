// The shy text: a static text (base CtlTextProc) that gets out of the way. It fades to
// 20 % opacity over 0.2 s while the mouse is over a chosen sibling frame or anything inside
// it, and back to full opacity over 0.6 s when the mouse leaves. Nothing is watched until
// a sibling is chosen.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

enum : uint32_t {
    UI_TEXT_SHY_MSG_SET_WATCHED = 92,  // data: the watched sibling's child code itself (-1: none)
};

uintptr_t UiCtlTextShyProc(const FrameMsgHdr* hdr, void* data, void* result);

// The character type choice, child 2 of the pre-game scene. For now a minimal body, an empty
// frame; the scene already answers its notifications 7 (back) and 8 (a type chosen).
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : uint32_t {
    CHTYPE_NOTIFY_BACK = 7,
    CHTYPE_NOTIFY_CHOSEN = 8,  // data: the chosen type
};

uintptr_t UiChTypeProc(const FrameMsgHdr* hdr, void* data, void* result);

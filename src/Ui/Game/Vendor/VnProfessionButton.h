// The filter buttons of the unlock pages (and the traders'): 32 x 32 check buttons, one per
// item type or per profession, each drawn from its class's art (a background image per value,
// the next image while pushed, a check mark while checked, a highlight while hovered) with the
// value's name as its tip.
// Policies:
// - A new button stands for no value (item type VN_FILTER_NO_ITEM_TYPE, profession
//   VN_FILTER_NO_PROFESSION) until it is given one; values outside the tables are programming
//   errors.
// - Each class makes its three image lists with its first use and frees them at shutdown.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t VN_FILTER_NO_ITEM_TYPE = 46, VN_FILTER_NO_PROFESSION = 11;
inline constexpr float VN_FILTER_BUTTON_SIZE = 32;

enum : uint32_t {
    VN_FILTER_MSG_GET_VALUE = 95,  // result: uintptr_t, the item type or profession
    VN_FILTER_MSG_SET_VALUE = 96,  // data: the item type or profession (its tip follows)
};

// The background image of an item type, and of a profession (fatal outside the tables).
uint32_t VnItemTypeImageIndex(uint32_t itemType);
uint32_t VnProfessionImageIndex(uint32_t profession);

uintptr_t VnItemTypeButtonProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t VnProfessionButtonProc(const FrameMsgHdr* hdr, void* data, void* result);

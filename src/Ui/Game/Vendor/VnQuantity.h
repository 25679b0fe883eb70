// The merchant pages' quantity control: a label, a numeric edit and a spinner choosing how
// many to buy, craft or sell, in multiples of a step up to a maximum.
// Policies:
// - Every value goes through one clamp: at or above the maximum gives the maximum (not rounded);
//   else below the step gives the step; else rounded down to a multiple of the step.
// - Only the player's changes (typing, spinner) are told to the parent; the page's own
//   settings change the value silently.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Optional create parameter.
struct VnQuantityParam {
    uint32_t step, maximum, value;
};
enum : uint32_t {
    VN_QUANTITY_MSG_GET_VALUE = 84,    // result: uintptr_t
    VN_QUANTITY_MSG_SET_STEP = 85,     // data: the step (the value is not clamped again)
    VN_QUANTITY_MSG_SET_MAXIMUM = 86,  // data: the maximum
    VN_QUANTITY_MSG_SET_VALUE = 87,    // data: the value
};
inline constexpr uint32_t VN_QUANTITY_NOTIFY_CHANGED = 7;  // data: the new value
enum : int32_t {
    VN_QUANTITY_CHILD_EDIT = 0,
    VN_QUANTITY_CHILD_SPINNER = 1,
    VN_QUANTITY_CHILD_LABEL = 2,
};

// The clamp of a candidate value.
uint32_t VnQuantityClamp(uint32_t value, uint32_t step, uint32_t maximum);

uintptr_t VnQuantityProc(const FrameMsgHdr* hdr, void* data, void* result);

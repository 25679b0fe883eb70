// The unlock pages' points and cost line. With VN_REWARD_POINTS_STYLE_SHOW_POINTS it shows the
// character's reward points (stat 11); otherwise the cost of the page's selection: one
// allowance of the kind that pays for it when one is left (VnAccountFeaturesSummary.h), else
// its price in reward points, and it answers whether the selection can be paid.
// Policies:
// - With VN_REWARD_POINTS_STYLE_COLOR the text turns red when the cost cannot be paid (or,
//   showing points, when there are none).
// - The cost messages are programming errors on a control that shows points.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t VN_REWARD_POINTS_STYLE_COLOR = 0x1000;
inline constexpr uint32_t VN_REWARD_POINTS_STYLE_SHOW_POINTS = 0x2000;
// Character stat holding the reward points.
inline constexpr uint32_t VN_REWARD_POINTS_STAT = 11;
inline constexpr uint32_t VN_REWARD_POINTS_COLOR = 0xFFFFEAB8, VN_REWARD_POINTS_COLOR_SHORT = 0xFFFC423B;

enum : uint32_t {
    VN_REWARD_POINTS_MSG_AFFORDABLE = 84,   // result: uintptr_t
    VN_REWARD_POINTS_MSG_SET_COST = 85,     // data: the cost in points
    VN_REWARD_POINTS_MSG_SET_UNLOCK = 86,   // data: the unlock type
};
enum : int32_t {
    VN_REWARD_POINTS_CHILD_TEXT = 0,
};

// Whether an unlock of the type and cost can be paid now (an allowance, else the points).
bool VnUnlockAffordable(uint32_t unlockType, uint32_t cost);

uintptr_t VnRewardPointsProc(const FrameMsgHdr* hdr, void* data, void* result);

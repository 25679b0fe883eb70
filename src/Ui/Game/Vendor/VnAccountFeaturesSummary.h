// The unlock pages' summary of the account's unlock allowances: counted, consumable free
// unlocks of five kinds that the account module keeps. It lists the kinds that have some
// left (kind 4 first) in one sentence and marks the kind that would pay for the page's
// current selection.
// Also here: which allowance kind pays for an unlock of a given type, shared with the cost
// control (VnRewardPoints.h).
// Policies:
// - The counts are read from the account module each time the text is built; the summary
//   rebuilds when a feature changes.
// - The control must be created with VN_ACCOUNT_SUMMARY_STYLE_UNLOCKS (a missing style is a
//   programming error).
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t VN_ACCOUNT_SUMMARY_STYLE_UNLOCKS = 0x1000;

// What an unlock is, as far as paying for it goes.
enum : uint32_t {
    VN_UNLOCK_TYPE_COMPONENT = 0,        // an upgrade component for item type 0
    VN_UNLOCK_TYPE_COMPONENT_OTHER = 1,  // a component for one of the other unlockable types
    VN_UNLOCK_TYPE_SKILL = 2,
    VN_UNLOCK_TYPE_ELITE_SKILL = 3,
    VN_UNLOCK_TYPE_NONE = 4,  // nothing payable
};
// Allowance kinds 0..4; VN_UNLOCK_KINDS matches none.
inline constexpr uint32_t VN_UNLOCK_KINDS = 5;

enum : uint32_t {
    VN_ACCOUNT_SUMMARY_MSG_DEPLETED = 84,    // result: uintptr_t, 1 when no kind has any left
    VN_ACCOUNT_SUMMARY_MSG_SET_UNLOCK = 85,  // data: the unlock type to mark
};
enum : int32_t {
    VN_ACCOUNT_SUMMARY_CHILD_TEXT = 0,
};

// The allowance kind that pays for an unlock of the type (VN_UNLOCK_KINDS for none).
uint32_t VnUnlockKindFor(uint32_t unlockType);
// The coded summary text with the kind paying for unlockType marked.
const char16_t* VnAccountSummaryText(uint32_t unlockType);

uintptr_t VnAccountFeaturesSummaryProc(const FrameMsgHdr* hdr, void* data, void* result);

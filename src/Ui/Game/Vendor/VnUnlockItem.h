// The merchant page that unlocks upgrade components for the whole account (service
// CHAR_TRANSACTION_UNLOCK_ITEM). A row of item-type buttons asks the server for its offers;
// they arrive as one list and are shown in groups: the components for other item types in
// one group, the rest by profession. The selected offer is shown in detail with its cost,
// paid with an allowance or reward points (VnAccountFeaturesSummary.h, VnRewardPoints.h).
// Create parameter: the service record (CharUiServiceHead first).
// Policies:
// - One unlock outstanding at a time; a request the character client did not send leaves
//   the page usable.
// - Offers the item module does not know in detail, that are not components, whose
//   profession is out of range or that are listed twice are logged and left out; a component
//   for a type outside the unlock table is shown but costs as nothing payable.
// - An offer that is already unlocked (cost 0) is tagged and can never be unlocked again.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    VN_UNLOCK_ITEM_CHILD_SUMMARY = 0,
    VN_UNLOCK_ITEM_CHILD_ACCEPT = 1,
    VN_UNLOCK_ITEM_CHILD_CANCEL = 2,
    VN_UNLOCK_ITEM_CHILD_ERROR = 3,
    VN_UNLOCK_ITEM_CHILD_DETAIL = 4,
    VN_UNLOCK_ITEM_CHILD_GROUPS = 5,  // a scroll view; its page lists the groups
    VN_UNLOCK_ITEM_CHILD_POINTS = 6,
    VN_UNLOCK_ITEM_CHILD_COST = 7,
    VN_UNLOCK_ITEM_CHILD_HELP = 8,
    VN_UNLOCK_ITEM_CHILD_TYPE_FIRST = 9,  // 9..20: the item-type buttons
    VN_UNLOCK_ITEM_CHILD_TYPE_LAST = 20,
};
// The group of components for other item types (and of profession-less offers).
inline constexpr int32_t VN_UNLOCK_GROUP_SHARED = 0;
// A group created with this parameter has no header.
inline constexpr uint32_t VN_UNLOCK_GROUP_NO_HEADER = 11;
inline constexpr uint32_t VN_UNLOCK_ITEM_SOUND_DONE = 144759;

// The item group: a header (unless created with VN_UNLOCK_GROUP_NO_HEADER) over a list of
// unlock item widgets keyed by item id. Create parameter: the profession (the parameter itself).
enum : int32_t {
    VN_UNLOCK_GROUP_CHILD_HEADER = 0,
    VN_UNLOCK_GROUP_CHILD_LIST = 1,
};
enum : uint32_t {
    VN_UNLOCK_GROUP_MSG_CLEAR_SELECTION = 84,
    VN_UNLOCK_GROUP_MSG_ADD_ITEM = 86,       // data: the item id
    VN_UNLOCK_GROUP_MSG_GET_SELECTED = 88,   // result: uint32_t, the item id or 0
};
enum : uint32_t {
    VN_UNLOCK_GROUP_NOTIFY_SELECT = 8,      // asks the outer list to select the group
    VN_UNLOCK_GROUP_NOTIFY_ACTIVATE = 9,    // an item was double-clicked
    VN_UNLOCK_GROUP_NOTIFY_DESELECTED = 10,
    VN_UNLOCK_GROUP_NOTIFY_SELECTED = 11,   // data: the item id
};
// The unlock item widget's tag child ("unlocked").
inline constexpr int32_t VN_UNLOCK_ITEM_CHILD_TAG = 4;

// An offer's cost in reward points (0: already unlocked or unknown).
uint32_t VnUnlockItemCost(uint32_t itemId);
// An offer's unlock type (VnAccountFeaturesSummary.h).
uint32_t VnUnlockItemType(uint32_t itemId);

// The unlock pages' middle band, from the bottom of margins: the allowance summary (while
// any allowance is left) and the detail (when wanted; null for none), each left out, the
// summary first, when less than minListHeight would remain above them.
void VnUnlockLayoutPanels(FrameId summary, FrameId detail, bool detailWanted, float minListHeight, FrameRect* margins);

uintptr_t VnUnlockItemProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t VnUnlockItemGroupProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t VnUnlockItemWidgetProc(const FrameMsgHdr* hdr, void* data, void* result);

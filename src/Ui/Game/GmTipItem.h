// The tooltips that describe items, handed to FrameSetTip by whatever shows an item: the
// item's coded name over its description as the item module's text builder composes them
// (text 1 when it has none), rebuilt at once when the item changes while shown. Variants: a
// crafting element, one item of each kind, two items one over the other, an item with a
// given quantity, and an item with a line counting its stacks. Width at most 400 units.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Create parameters (copied by FrameSetTip).
struct GmTipItemParam {
    uint32_t index;  // item id (kind 0) or table index (kinds 1 and 2)
    uint32_t textFlags;
};
struct GmTipItemCompareParam {
    uint32_t itemA, itemB, textFlags;
};
struct GmTipItemQuantityParam {
    uint32_t itemId, quantity, textFlags;
};
struct GmTipItemStackParam {
    uint32_t itemId, stackSize, textFlags;
};

// Children: the name over the description; the two-item tooltip's second pair; the stack line.
enum : int32_t {
    GM_TIP_ITEM_CHILD_DESCRIPTION = 0,
    GM_TIP_ITEM_CHILD_NAME = 1,
    GM_TIP_ITEM_CHILD_DESCRIPTION_B = 2,
    GM_TIP_ITEM_CHILD_STACK = 2,
    GM_TIP_ITEM_CHILD_NAME_B = 3,
};
// A tip frame style: the item is shown as worn by somebody (its owner's value goes into the text).
inline constexpr uint32_t GM_TIP_ITEM_STYLE_WORN = 0x1000;
inline constexpr float GM_TIP_ITEM_MAX_WIDTH = 400;

// Create parameter: the element index (below 41) as the pointer's value.
uintptr_t GmTipItemElementProc(const FrameMsgHdr* hdr, void* data, void* result);
// GmTipItemParam: an item of the item module, a PvP item, a PvP unlock.
uintptr_t GmTipItemProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmTipItemPvpProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmTipItemUnlockProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmTipItemCompareProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmTipItemQuantityProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmTipItemStackProc(const FrameMsgHdr* hdr, void* data, void* result);

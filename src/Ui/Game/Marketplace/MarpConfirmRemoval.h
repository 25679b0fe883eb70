// The question before one of the player's items is removed: a reason text naming the item
// and two buttons. The dialog tells its parent the answer (7 confirm, 8 cancel, with the
// item to remove as the data), then destroys itself; a close request only tells 8. The
// caller may park what the action needs (an agent, an inventory slot) in the dialog and read
// it back with the answer.
// Policies:
// - The text may name another item than the one removed (the display item).
// - A parked value lives as long as the dialog; parking again replaces it.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t MARKETPLACE_CONFIRM_REMOVAL_REASONS = 10;

// Create parameter (required).
struct MarpConfirmRemovalParam {
    uint32_t targetItemId;   // not 0
    uint32_t displayItemId;  // 0: the target item
    uint32_t reason;         // below MARKETPLACE_CONFIRM_REMOVAL_REASONS, not 1
};
// An inventory slot as the caller parks it.
struct MarpInventorySlot {
    uint32_t word[2];
};

enum : uint32_t {
    MARP_CONFIRM_MSG_GET_ITEM = 84,   // result: uint32_t*
    MARP_CONFIRM_MSG_GET_AGENT = 85,  // result: uint32_t*
    MARP_CONFIRM_MSG_GET_SLOT = 86,   // result: MarpInventorySlot*
    MARP_CONFIRM_MSG_SET_AGENT = 87,  // data: the agent id
    MARP_CONFIRM_MSG_SET_SLOT = 88,   // data: const MarpInventorySlot*
};
enum : uint32_t {
    MARP_CONFIRM_NOTIFY_CONFIRM = 7,  // data: the target item id
    MARP_CONFIRM_NOTIFY_CANCEL = 8,
};
enum : int32_t {
    MARP_CONFIRM_CHILD_CONFIRM = 0,
    MARP_CONFIRM_CHILD_CANCEL = 1,
    MARP_CONFIRM_CHILD_TEXT = 2,
};

// What is about to happen to the item (the reason of the question).
enum : uint32_t {
    MARP_REMOVAL_DESTROY = 0,  // thrown into the trash
    MARP_REMOVAL_SALVAGE = 2,  // salvaged with a kit
    MARP_REMOVAL_USE = 3,      // used up
    MARP_REMOVAL_UPGRADE = 4,  // built into another item as its upgrade
    MARP_REMOVAL_DYE = 6,      // a dye poured onto another item
};

// When the question is needed, opens it as the parent's child (replacing one of that code)
// and answers its frame; else 0, and the caller goes ahead. The answer reaches the parent as
// MARP_CONFIRM_NOTIFY_CONFIRM or _CANCEL with the target item.
FrameId MarpConfirmRemovalOpen(FrameId parent, int32_t childCode, uint32_t targetItemId, uint32_t displayItemId,
                               uint32_t reason);

// The reason's text id (fatal for reason 1, which has none).
uint32_t MarpConfirmRemovalText(uint32_t reason);

uintptr_t MarpConfirmRemovalProc(const FrameMsgHdr* hdr, void* data, void* result);

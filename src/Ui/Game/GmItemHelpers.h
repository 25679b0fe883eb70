// The rules every item window follows when the player drags an item somewhere: into a bag
// slot, onto a character, out of an equipment slot. Each gesture becomes exactly one
// request to the item or character module, or none; the mirror changes only when the
// server answers. The stack split dialog asks how many of a stack to take.
// Policies:
// - Bad arguments are the caller's errors (fatal); an item the client no longer holds (the
//   server may have just taken it) sends nothing, with a log line.
// - A gesture the rules refuse (a bag with contents, a split larger than the stack) sends
//   nothing.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t EQUIP_MASK_ALL = 0x1ff;

bool GmItemIsArmorMask(uint32_t equipMask);
bool GmItemIsWeaponMask(uint32_t equipMask);
// The agent whose inventory it is (the controlled character or an active hero); 0 for none.
uint32_t GmItemGetInventoryAgent(uint32_t inventoryId);
// The inventory of the controlled character or an active hero; 0 for any other agent.
uint32_t GmItemGetInventory(uint32_t agentId);
// Whether the player may dye the item: not undyeable (item flag 0x200), not a dye itself,
// and carried in the player's own inventory.
bool GmItemIsDyeable(uint32_t itemId);
// Equips the item on the controlled character (48) or an active hero (49).
void GmItemEquipOnAgent(uint32_t sourceItemId, uint32_t targetAgentId);
// Moves quantity of the item into a bag slot: whole stacks 114, part of one 117, a placed
// empty bag 125, an equipped item as GmItemUnequip.
void GmItemMove(uint32_t sourceItemId, uint32_t quantity, uint32_t targetBag, uint32_t targetSlot);
// Takes what the agent wears in equipmentSlot into a bag slot of the player's (79, 80).
void GmItemUnequip(uint32_t sourceAgentId, uint32_t equipmentSlot, uint32_t targetBag, uint32_t targetSlot);
// The cursor while an item or coins are dragged over a target: the drop art where the
// target takes them, else the refusal art and cursor.
void GmItemDragCursor(FrameId frameId, bool accepted);
// The same with the art of another kind of drag: dropArt over a frame that takes it, else
// noDropArt with the cursor file noDropFile.
void GmDragCursor(FrameId frameId, bool accepted, uint32_t dropArt, uint32_t noDropArt, uint32_t noDropFile);

// ---- The stack split dialog ----
// Created by its parent with the create parameter below (the parent adds UiCtlDlgProc);
// notifies the parent with GM_ITEM_SPLIT_NOTIFY_OK {item, count} and closes on OK.
struct GmItemSplitParam {
    uint32_t itemId;
    const char16_t* okText;      // coded
    const char16_t* promptText;  // coded
};
struct GmItemSplitResult {
    uint32_t itemId;
    int32_t count;
};
struct GmItemSplitTarget {
    uint32_t bag, slot;
};
enum : uint32_t {
    GMITEMSPLIT_MSG_GET_TARGET = 84,  // result: GmItemSplitTarget* (required)
    GMITEMSPLIT_MSG_SET_TARGET = 85,  // data: const GmItemSplitTarget*
};
inline constexpr uint32_t GM_ITEM_SPLIT_NOTIFY_OK = 7;
enum : int32_t {
    GM_ITEM_SPLIT_CHILD_PROMPT = 0,
    GM_ITEM_SPLIT_CHILD_EDIT = 1,
    GM_ITEM_SPLIT_CHILD_SPINNER = 2,
    GM_ITEM_SPLIT_CHILD_OK = 3,
    GM_ITEM_SPLIT_CHILD_MAX = 4,
    GM_ITEM_SPLIT_CHILD_CANCEL = 5,
};
uintptr_t GmItemSplitProc(const FrameMsgHdr* hdr, void* data, void* result);

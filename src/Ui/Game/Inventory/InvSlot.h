// The item slot: one cell that can hold an item (a bag button, a bag slot, an equipment
// slot). It draws its background, shows its item through the item image, and is the source
// and the target of every item drag of the inventory windows: it decides which drags it
// accepts and tells its parent what happened; the parent turns that into requests.
// Policies: every action on an empty slot or with the slot's own item is ignored; a drag
// whose item the server removes is cancelled.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Drag kinds of the item windows (FrameDragBegin type) and the answers of the targets.
enum : uint32_t {
    INV_DRAG_PAGED_ITEM = 1,   // {item, page}
    INV_DRAG_GOLD = 3,
    INV_DRAG_ITEM = 5,         // the item
    INV_DRAG_BAG = 6,          // a bag item
    INV_DRAG_UPGRADE = 11,     // an upgrade component
    INV_DRAG_DYE = 12,         // a dye
    INV_DRAG_TOOL = 13,        // a tool
    INV_DRAG_KIT = 14,         // a salvage kit
    INV_DRAG_TYPE_21 = 15,     // an item of type 21; no slot takes it
};
// The drag data of the kinds that carry one item (all but 1 and 3): the kind, then the item,
// as the game view's world reads a dropped item.
struct InvDragItem {
    uint32_t kind;
    uint32_t item;
};
// The item of a drag's data (0 for kind 1 and missing data).
uint32_t InvDragGetItem(uint32_t kind, const void* data);

enum : uint32_t {
    INV_ANSWER_REFUSE = 0,
    INV_ANSWER_UPGRADE = 2,
    INV_ANSWER_MOVE = 3,
    INV_ANSWER_TRASH = 4,
    INV_ANSWER_TAB = 5,
    INV_ANSWER_EQUIP = 6,
    INV_ANSWER_DYE = 7,
    INV_ANSWER_BAG_BUTTON = 8,  // over a bag button: nothing is dropped
    INV_ANSWER_SALVAGE = 11,
    INV_ANSWER_SALVAGE_2 = 12,
    INV_ANSWER_TOOL = 13,
};

// Slot flags (INV_SLOT_MSG_SET_FLAGS replaces the word).
enum : uint32_t {
    INV_SLOT_TAKES_EMPTY_BAGS = 0x1,
    INV_SLOT_TAKES_FULL_BAGS = 0x2,
    INV_SLOT_TAKES_ITEMS = 0x4,
    INV_SLOT_DIMMED = 0x8,
    INV_SLOT_SET_MEMBER = 0x20,
    INV_SLOT_SHOWN_40 = 0x40,
    INV_SLOT_WEAPON = 0x80,
    INV_SLOT_LOCKED = 0x100,
    INV_SLOT_REFUSES_EQUIPPED = 0x200,
    INV_SLOT_HIGHLIGHTED = 0x400,
    INV_SLOT_SHOWN_20 = 0x800,
    INV_SLOT_DRAGGING = 0x1000,  // internal
};

// Background kinds (images of the shared background list).
inline constexpr uint32_t INV_SLOT_KIND_OPEN_BAG = 13, INV_SLOT_KIND_NONE = 15, INV_SLOT_KIND_OCCUPIED = 16;
inline constexpr uint32_t INV_SLOT_BACKGROUNDS = 20;

// Control messages.
enum : uint32_t {
    INV_SLOT_MSG_TARGETED_DRAG = 91,  // data: const InvSlotTargetedDrag*
    INV_SLOT_MSG_SET_KIND = 92,       // data: the background kind
    INV_SLOT_MSG_SET_EQUIP_MASK = 93,  // data: the equipment-slot mask
    INV_SLOT_MSG_SET_FLAGS = 94,      // data: the slot flags
    INV_SLOT_MSG_SET_KEY = 95,        // data: the hot key (0 none)
    INV_SLOT_MSG_SET_ITEM = 96,       // data: the item id
    INV_SLOT_MSG_SET_MARKED = 97,     // data: 0 or 1
};
struct InvSlotTargetedDrag {
    uint32_t kind;
    uint32_t cursorArt;  // art file shown as the cursor while it lasts, 0 none
};

// Notifications to the parent.
enum : uint32_t {
    INV_SLOT_NOTIFY_PAGED_DROP = 7,  // data: the drop's {item, page}
    INV_SLOT_NOTIFY_CLICK = 8,       // data: const Coord2f* in the parent's units
    INV_SLOT_NOTIFY_DOUBLE_CLICK = 9,  // data: const Coord2f* in the parent's units
    INV_SLOT_NOTIFY_HOVERED = 10,    // data: the slot's item id
    INV_SLOT_NOTIFY_DROPPED = 11,    // data: const InvSlotDrop*
    INV_SLOT_NOTIFY_EQUIP = 12,      // data: the item id
    INV_SLOT_NOTIFY_DRAG_ENDED = 13,
};
// The market's removal question, while a drop waits for it.
inline constexpr int32_t INV_SLOT_CHILD_MARKET = 1;
struct InvSlotDrop {
    uint32_t item;
    uint32_t askQuantity;
};

inline constexpr float INV_SLOT_HOVER_SECONDS = 0.5f;
inline constexpr float INV_SLOT_DRAG_START = 3;  // units the pointer moves before a drag starts

// Whether an inventory UI message is about the player's own inventory (the windows show no
// other).
struct UiMsgInventory;
bool InvIsOwnInventory(const UiMsgInventory* msg);

// The state word the slot sends its item image.
uint32_t InvSlotImageState(uint32_t flags, uint32_t kind, bool empty, bool hover, bool marked);

// Asks for the upgrade of target with component (sound by the component's upgrade kind).
void InvSlotRequestUpgrade(uint32_t component, uint32_t target);

uintptr_t InvSlotProc(const FrameMsgHdr* hdr, void* data, void* result);

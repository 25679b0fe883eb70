// The rows of the PvP equipment window's lists: which entries of the PvP item and unlock
// tables a list offers for an agent's profession, a page and an equipment slot, and the
// order they are shown in (the equipped row first, usable items before the rest; owned
// upgrades before locked ones).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

inline constexpr uint32_t PVP_PAGES = 8;
inline constexpr uint32_t PVP_PROFESSION_ANY = 11;
inline constexpr uint32_t PVP_ITEM_TYPE_ANY = 46;
inline constexpr uint32_t PVP_MASK_ITEMS = 0xffffffff;
inline constexpr uint32_t PVP_UPGRADE_FLAGS[3] = {0x10000, 0x100000, 0x4000000};

// The page an item type belongs to; PVP_PAGES for none.
uint32_t PvpItemPageOfType(uint32_t type);
// The equipment slot of a page's items.
uint32_t PvpPageGetSlot(uint32_t page);
// The item type standing for an equipment slot whose record entry names no item.
uint32_t PvpSlotDefaultType(uint32_t slot);
// Whether an unlock made for target type d fits an item of type t.
bool PvpUpgradeFitsType(uint32_t t, uint32_t d);
// Whether the account does not own the unlock.
bool PvpUnlockIsLocked(uint32_t unlock);

// The PvP item indexes a list of the page offers, in table order.
std::vector<uint32_t> PvpItemListRows(uint32_t profession, uint32_t page, uint32_t slot);
// The unlock indexes an upgrade list of the mask offers for items of the type, in table order.
std::vector<uint32_t> PvpUpgradeListRows(uint32_t profession, uint32_t itemType, uint32_t mask);

// Orders item rows (code 0 the equipped row): the equipped row, then the items whose
// requirement the agent meets, then the rest, each by index.
void PvpItemListSort(std::vector<uint32_t>* rows, const std::function<bool(uint32_t)>& meets);
// Orders upgrade rows (code 0 the none row): owned before locked, each by the sort key.
void PvpUpgradeListSort(std::vector<uint32_t>* rows, const std::function<bool(uint32_t)>& locked);

// ---- The list control -------------------------------------------------------------------
// A titled list of rows (row code = PvP item or unlock index, 0 for the special row: the
// item now equipped in the slot, or "no upgrade"), one kept selected. Create parameter
// (required): PvpListParam.
#include "Engine/Frame/FrApi.h"

struct PvpListParam {
    uint32_t agent;
    uint32_t mask;  // PVP_MASK_ITEMS or an upgrade flag
    uint32_t kind;  // 0 items, 1 upgrades
};
struct PvpListFill {
    uint32_t agent, page, itemType, profession, slot;
};

enum : uint32_t {
    PVP_LIST_MSG_GET_SELECTED = 84,  // result: intptr_t code, -1 for none
    PVP_LIST_MSG_HAS_ROWS = 85,      // result: uintptr_t
    PVP_LIST_MSG_SELECT = 86,        // data: the code (no notification)
    PVP_LIST_MSG_FILL = 87,          // data: const PvpListFill*
    PVP_LIST_MSG_SORT = 88,
};
inline constexpr uint32_t PVP_LIST_NOTIFY_SELECTED = 7;  // data: the code
inline constexpr int32_t PVP_LIST_CHILD_TITLE = 0, PVP_LIST_CHILD_ROWS = 1;

uintptr_t PvpItemListProc(const FrameMsgHdr* hdr, void* data, void* result);

// The lists of the PvP equipment window: which entries of the PvP item and unlock tables a
// list offers for an agent's profession, a page and an equipment slot, the order they are
// shown in (the equipped row first, usable items before the rest; owned upgrades before
// locked ones), and the list control that shows them as rows, keeps one selected and
// reports the choice.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Engine/Frame/FrApi.h"
#include "Ui/Game/PvpItem/PvpItemInt.h"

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

// The PvP item indexes a list of the page offers, in table order.
std::vector<uint32_t> PvpItemListRows(uint32_t profession, uint32_t page, uint32_t slot);
// The unlock indexes an upgrade list of the mask offers for items of the type, in table order.
std::vector<uint32_t> PvpUpgradeListRows(uint32_t profession, uint32_t itemType, uint32_t mask);

// Whether item row a comes after item row b (code 0 the equipped row), by whether the
// agent can use each: the equipped row, then the usable items, then the rest, each by index.
bool PvpItemRowIsAfter(uint32_t a, bool aUsable, uint32_t b, bool bUsable);
// The same for upgrade rows (code 0 the none row): owned before locked, each by sort key.
bool PvpUpgradeRowIsAfter(uint32_t a, uint32_t b);
// Orders a list of item or upgrade rows by the rules above.
void PvpItemListSort(std::vector<uint32_t>* rows, const std::function<bool(uint32_t)>& usable);
void PvpUpgradeListSort(std::vector<uint32_t>* rows);

// ---- The list control -------------------------------------------------------------------
// A titled, scrolled list of rows (row code = PvP item or unlock index, 0 for the special
// row: the item now equipped in the slot, or "no upgrade"), one kept selected. Create
// parameter (required): PvpListParam.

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
// The title and the scroll view, whose page is the frame list of rows.
inline constexpr int32_t PVP_LIST_CHILD_TITLE = 0, PVP_LIST_CHILD_ROWS = 1;
// The timer that scrolls the selected row into view once every row has its texts.
inline constexpr uint32_t PVP_LIST_TIMER_SCROLL = 1;
inline constexpr float PVP_LIST_SCROLL_SECONDS = 0.25f;

uintptr_t PvpItemListProc(const FrameMsgHdr* hdr, void* data, void* result);
// The frame list holding a list's rows.
FrameId PvpItemListGetRows(FrameId list);

// Money in the game windows: one number of gold pieces, shown and entered split into
// thousands (the platinum coin) and units (the gold coin). The display shows an amount,
// optionally the player's carried or stored gold as it changes, optionally red when the
// player cannot pay it; the entry edits an amount between a minimum and a maximum that may
// follow the player's gold; the amount dialog wraps an entry to drop gold or move it into
// and out of storage. A character carries at most GOLD_CARRIED_MAX, the storage holds at
// most GOLD_STORAGE_MAX.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t GOLD_CARRIED_MAX = 100000;
inline constexpr uint32_t GOLD_STORAGE_MAX = 1000000;

// Gold that can be taken out of storage now, and put into it now.
// The gold the player carries (0 without an inventory).
uint32_t GmGoldGetCarried();
uint32_t GmGoldGetWithdrawable();
uint32_t GmGoldGetDepositable();

// ---- The display ----
inline constexpr uint32_t GMGOLD_STYLE_LEFT = 0x1000;
inline constexpr uint32_t GMGOLD_STYLE_ALWAYS_THOUSANDS = 0x2000;
inline constexpr uint32_t GMGOLD_STYLE_NO_DRAG = 0x4000;
inline constexpr uint32_t GMGOLD_STYLE_CARRIED = 0x8000;
inline constexpr uint32_t GMGOLD_STYLE_STORAGE = 0x10000;
inline constexpr uint32_t GMGOLD_STYLE_AFFORDABILITY = 0x20000;
inline constexpr uint32_t GMGOLD_STYLE_AFFORDABILITY_WITH_ACCOUNT = 0x40000;
inline constexpr uint32_t GMGOLD_STYLE_SINGLE = 0x80000;
inline constexpr uint32_t GMGOLD_MSG_SET_AMOUNT = 84;  // data: the amount
inline constexpr uint32_t GMGOLD_COLOR_NORMAL = 0xFFFFEAB8, GMGOLD_COLOR_UNAFFORDABLE = 0xFFFC423B;
enum : int32_t {
    GMGOLD_CHILD_GOLD_ICON = 0,
    GMGOLD_CHILD_PLAT_ICON = 1,
    GMGOLD_CHILD_UNITS = 2,
    GMGOLD_CHILD_THOUSANDS = 3,
    GMGOLD_CHILD_LABEL = 4,
};
uintptr_t GmGoldProc(const FrameMsgHdr* hdr, void* data, void* result);
// A coin: create parameter a CtlImageListImage (image 0 platinum, 1 gold). Styles 0x1000 and
// 0x2000 let the player drag carried or stored gold off it (drag types below, data
// GMGOLD_DRAG_DATA); the display passes the drag's end on to its parent as notification 7
// (data: the FrameDragMsg).
inline constexpr uint32_t GMGOLD_DRAG_CARRIED = 3, GMGOLD_DRAG_STORED = 4;
inline constexpr uint32_t GMGOLD_NOTIFY_DRAG_END = 7;
// A dragged coin carries the leading word the game view's drop reads as gold.
inline constexpr uint32_t GMGOLD_DRAG_DATA[2] = {5, 0};
uintptr_t GmGoldIconProc(const FrameMsgHdr* hdr, void* data, void* result);

// ---- The entry ----
inline constexpr uint32_t GMGOLDEDIT_STYLE_DEPOSIT = 0x1000;
inline constexpr uint32_t GMGOLDEDIT_STYLE_WITHDRAW = 0x2000;
inline constexpr uint32_t GMGOLDEDIT_STYLE_CARRIED = 0x4000;
enum : uint32_t {
    GMGOLDEDIT_MSG_REGISTER = 84,     // data: non-zero follows the player's gold, 0 stops
    GMGOLDEDIT_MSG_GET_VALUE = 85,    // result: uintptr_t
    GMGOLDEDIT_MSG_GET_MAXIMUM = 86,  // result: uintptr_t
    GMGOLDEDIT_MSG_SET_VALUE = 87,    // data: the value (clamped)
    GMGOLDEDIT_MSG_SET_TO_MAXIMUM = 88,
    GMGOLDEDIT_MSG_SET_MAXIMUM = 89,  // data: the maximum
    GMGOLDEDIT_MSG_SET_MINIMUM = 90,  // data: the minimum
};
// Notifications to the parent: the user changed the value (data: the value as the pointer's
// value); the gold-following maximum changed (data: the maximum); it fell below the minimum.
enum : uint32_t {
    GMGOLDEDIT_NOTIFY_VALUE = 7,
    GMGOLDEDIT_NOTIFY_MAXIMUM = 8,
    GMGOLDEDIT_NOTIFY_BELOW_MINIMUM = 9,
};
enum : int32_t {
    GMGOLDEDIT_CHILD_EDIT_GOLD = 0,
    GMGOLDEDIT_CHILD_EDIT_PLAT = 1,
    GMGOLDEDIT_CHILD_ICON_GOLD = 2,
    GMGOLDEDIT_CHILD_ICON_PLAT = 3,
    GMGOLDEDIT_CHILD_SPIN_GOLD = 4,
    GMGOLDEDIT_CHILD_SPIN_PLAT = 5,
};
uintptr_t GmGoldEditProc(const FrameMsgHdr* hdr, void* data, void* result);

// ---- The amount dialog ----
// Create parameter; frame styles 0x1000 and 0x2000 make it a deposit or withdrawal, else it
// asks for carried gold. Notifies the parent with GMGOLDSPLIT_NOTIFY_OK (data: the amount as
// the pointer's value) and closes on OK; closes when the gold falls below its minimum.
struct GmGoldSplitParam {
    const char16_t* promptText;  // coded
    const char16_t* okText;      // coded
};
inline constexpr uint32_t GMGOLDSPLIT_NOTIFY_OK = 7;
enum : int32_t {
    GMGOLDSPLIT_CHILD_PROMPT = 0,
    GMGOLDSPLIT_CHILD_EDIT = 1,
    GMGOLDSPLIT_CHILD_MAX = 2,
    GMGOLDSPLIT_CHILD_OK = 3,
    GMGOLDSPLIT_CHILD_CANCEL = 4,
};
uintptr_t GmGoldSplitProc(const FrameMsgHdr* hdr, void* data, void* result);
